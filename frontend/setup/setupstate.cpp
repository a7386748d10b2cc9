/*
 * Keeps the set-up screen's state in one global, gSetupState, and carries the exhibition settings
 * into the game set-up. A reset clears the state first, then copies the settings, because the team
 * numbers to mark come from them, and marks both rosters before GAMESETUP_FillTeams runs. Loading
 * a single team follows the same order of mark, fill and flag.
 */
#include "frontend/setup/setupstate.h"

#include "frontend/menu/machine.h"
#include "frontend/setup/userrec.h"
#include "shell/league/db.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "sound/speech/memory.h"

#include <cstring>

SetupState gSetupState{};

namespace {

int star_rating(int32_t slotword, int type) {
    return DB_GetPlayerRating(int(slotword & 0xFFF), type, 0, 1);
}

} // namespace

// Works on a copy: the slot words go into a StarRoster, AUD_MarkStarPlayers gets it with
// star_rating as its source of ratings, and just the ROSTER_STAR bit is merged back, so the slots'
// other bits survive. A missing slot is passed as 0 and skipped on writing.
void SETUPSTATE_MarkStars(int team) {
    StarRoster roster{};
    roster.team = team;
    for (int s = 0; s < ROSTER_SCORED_SLOTS; ++s) {
        const uint32_t* w = DB_GetRosterSlot(team, s);
        roster.slots[s] = w ? int32_t(DB_Get32(reinterpret_cast<const uint8_t*>(w))) : 0;
    }
    if (!DB_GetRoster(team)) return;
    AUD_MarkStarPlayers(&roster, star_rating);
    for (int s = 0; s < ROSTER_SCORED_SLOTS; ++s)
        if (uint32_t* w = DB_GetRosterSlot(team, s)) {
            uint8_t* b = reinterpret_cast<uint8_t*>(w);
            const uint32_t old = DB_Get32(b);
            DB_Put32(b, 0, (old & ~uint32_t(ROSTER_STAR)) | (uint32_t(roster.slots[s]) & uint32_t(ROSTER_STAR)));
        }
}

void SETUPSTATE_LoadTeam(GameSetupRecord* setup, int side, int team) {
    SETUPSTATE_MarkStars(team);
    (side ? setup->awayTeam : setup->homeTeam) = uint8_t(team);
    GAMESETUP_FillTeams(setup);
    gSetupState.teamChanged[side & 1] = 1;
}

void SETUPSTATE_ApplyTypeDefaults(GameSetupRecord* setup) {
    USERREC_LoadEntries();
    const uint8_t* x = gExhibitionSettings;
    setup->rules = DB_Get32(x, 0);
    setup->teamWords[0] = DB_Get32(x, 4);
    setup->teamWords[1] = DB_Get32(x, 8);
    setup->homeTeam = x[140];
    setup->awayTeam = x[141];
    setup->machine = 1;
    // Bits 16-27 are replaced by the low 12 bits of the settings word at 144; the other bits stay.
    setup->slotFlags = (setup->slotFlags & ~(0xFFFu << 16)) | (DB_Get32(x, 144) & 0xFFFu) << 16;
}

void SETUPSTATE_SetState(int state) {
    SetupState& s = gSetupState;
    s.previousState = s.state, s.previousSubState = s.subState;
    s.state = state, s.subState = 0;
}

void SETUPSTATE_Reset(int) {
    SetupState& s = gSetupState;
    s = SetupState{};
    s.machine = 1;
    GameSetupRecord* setup = &gGameSetup.setup;
    SETUPSTATE_ApplyTypeDefaults(setup);
    SETUPSTATE_MarkStars(setup->homeTeam);
    SETUPSTATE_MarkStars(setup->awayTeam);
    GAMESETUP_FillTeams(setup);
    s.teamChanged[0] = s.teamChanged[1] = 1;
    for (int n = 0; n < CONSET_SLOTS; ++n) s.slots[n] = SETUPSTATE_EmptySlot(n);
    SETUPSTATE_SetState(SETUPSTATE_WAITING);
}
