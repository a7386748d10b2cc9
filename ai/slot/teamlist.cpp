/*
 * Builds the list of teams a menu can offer and answers small questions about team codes.
 * TEAMLIST_Build fills the codes first, then looks up a text for each, then marks the home side's
 * team from the match setup record. The caller owns the returned block, while the texts are
 * pointers obtained from the text and database lookups.
 */
#include "ai/slot/teamlist.h"

#include "shell/text/text.h"
#include "match/state/state.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "sys/mem/mem.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

namespace {

bool league_team(int code) {
    return code >= 34 && code <= 53 && DB_GetRoster(code) != nullptr;
}

int compare_city(int a, int b) {
    const char* x = DB_GetTeamText(a, 0);
    const char* y = DB_GetTeamText(b, 0);
    for (;; ++x, ++y) {
        // The cast matters because tolower is undefined for negative char values, which accented
        // letters can have.
        int cx = std::tolower(static_cast<unsigned char>(*x)), cy = std::tolower(static_cast<unsigned char>(*y));
        if (cx != cy || !cx) return cx - cy;
    }
}

// Codes beyond TEAMLIST_MAX are dropped silently.
void add(TeamList* l, int code) {
    if (l->count < TEAMLIST_MAX) l->codes[l->count++] = code;
}

} // namespace

TeamList* TEAMLIST_Build(int kind, int, int extras) {
    auto* l = static_cast<TeamList*>(MEM_alloc("RSUTIL", int(sizeof(TeamList)), 0));
    if (!l) return nullptr;
    std::memset(l, 0, sizeof *l);
    if (extras & 0x100) add(l, 256);
    if (extras & 0x200) add(l, 512);
    if (kind == 1) {
        for (int code : {3, 7, 9, 10}) add(l, code);
    } else {
        for (int code : {23, 7}) add(l, code);
    }
    // The run from the first to the last league team, sorted by city.
    int first = -1, last = -1;
    for (int i = 0; i < l->count; ++i)
        if (league_team(l->codes[i])) {
            if (first < 0) first = i;
            last = i;
        }
    for (int i = first + 1; first >= 0 && i <= last; ++i)
        for (int j = i; j > first && compare_city(l->codes[j], l->codes[j - 1]) < 0; --j) {
            int t = l->codes[j];
            l->codes[j] = l->codes[j - 1];
            l->codes[j - 1] = t;
        }
    for (int i = 0; i < l->count; ++i) {
        const int code = l->codes[i];
        l->texts[i] = code == 256 ? TXT_Get(0, 510) : code == 512 ? TXT_Get(0, 1406) : DB_GetTeamText(code, 2);
    }
    // Six bits hold 0 to 63, so the extra entries 256 and 512 can never be marked as current.
    // Without a match, current keeps the 0 from the memset.
    const int home = int(MATCH_SetupRecord().team[0].word0 & 0x3F);
    for (int i = 0; i < l->count; ++i)
        if (l->codes[i] == home) l->current = i;
    return l;
}

// A result of 0 can mean the first entry, an absent code or a null list.
int TEAMLIST_IndexOf(const TeamList* list, int code) {
    for (int i = 0; list && i < list->count; ++i)
        if (list->codes[i] == code) return i;
    return 0;
}

int DB_CountTeamPlayers(int code) {
    int n = 0;
    for (int i = 0; i < DB_PLAYERS; ++i)
        if (DB_GetPlayerTeam(i) == code) ++n;
    return n;
}
