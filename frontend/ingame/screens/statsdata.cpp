/*
 * Supplies the statistics tables with bank texts and with the names, positions and jersey numbers
 * held in gGameSetup. A player index is split into side (index / 20) and place (index % 20) in one
 * helper, and an index outside 0 to 39 yields an empty name or 0. Names are copied into static
 * buffers, one per team or player, so a returned pointer stays valid while the next call for the
 * same index rewrites its text.
 */
#include "frontend/ingame/screens/statsdata.h"
#include "shell/league/setup.h"
#include "shell/text/text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace gmstats {

namespace {

constexpr int kNameBytes = 16;

// Texts of the set-up cut to their fields: the record's own texts need not
// end inside them.
char g_first[40][kNameBytes + 1], g_last[40][kNameBytes + 1];
char g_team[2][sizeof(SetupTeamBlock::city) + 1], g_short[2][sizeof(SetupTeamBlock::shortName) + 1];

const SetupPlayerEntry* entry(int player) {
    if (player < 0 || player >= 40) return nullptr;
    return &gGameSetup.setup.team[player / 20].entries[player % 20];
}

const char* name_at(int player, int offset, char (*out)[kNameBytes + 1]) {
    const SetupPlayerEntry* e = entry(player);
    if (!e) return "";
    char* s = out[player];
    std::memcpy(s, e->player + offset, kNameBytes);
    s[kNameBytes] = 0;
    return s;
}

} // namespace

const char* Text(int n) {
    return TXT_Get(0, n);
}

const char* TeamName(int team) {
    team &= 1;
    const SetupTeamBlock& t = gGameSetup.setup.team[team];
    std::snprintf(g_team[team], sizeof g_team[team], "%.*s", int(sizeof t.city), t.city);
    return g_team[team];
}

const char* TeamShortName(int team) {
    team &= 1;
    const SetupTeamBlock& t = gGameSetup.setup.team[team];
    std::snprintf(g_short[team], sizeof g_short[team], "%.*s", int(sizeof t.shortName), t.shortName);
    return g_short[team];
}

const char* FirstName(int player) {
    return name_at(player, 12, g_first);
}

const char* LastName(int player) {
    // The last name follows the first name's 16 bytes: 12 + 16 = 28.
    return name_at(player, 28, g_last);
}

int Position(int player) {
    const SetupPlayerEntry* e = entry(player);
    if (!e) return 0;
    uint32_t w;
    std::memcpy(&w, e->player, 4);
    // Three bits give 0 to 7, more than the six known positions, so users of the value clamp it.
    return int((w >> 12) & 7);
}

int Jersey(int player) {
    const SetupPlayerEntry* e = entry(player);
    return e ? int((e->flags >> 1) & 0x7F) : 0;
}

} // namespace gmstats
