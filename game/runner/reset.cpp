/*
 * Puts a match back to its starting state and keeps a table of pointers to the character set's
 * figures. MATCH_ResetAll runs the whole chain: MATCH_ResetState clears the match block and run
 * state, MATCH_ResetModules resets the subsystems and ends with the actors, and then controllers
 * and hotkeys are set up. The actor step puts referee, puck and nets on the ice through the
 * placement records. The figure table has a separate lifetime, from AllocateCAIPlayers to
 * FreeCAIPlayers, and lookups outside it give null.
 */
#include "game/runner/reset.h"

#include "ai/dist/dist.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "match/rink/rink.h"
#include "arena/render/setup.h"
#include "engine/anim/banks.h"
#include "match/records/records.h"
#include "match/shot/play.h"
#include "match/control/control.h"
#include "match/flow/flow.h"
#include "match/run/runstate.h"
#include "match/momentum/momentum.h"
#include "match/hotkeys/hotkeys.h"
#include "match/lineup/lineup.h"
#include "match/choreo/choreo.h"
#include "match/play/play.h"
#include "match/puck/puck.h"
#include "match/clock/clock.h"
#include "match/bench/bench.h"
#include "match/line/line.h"
#include "match/fight/fight.h"
#include "match/user/user.h"
#include "sound/services.h"
#include "match/state/state.h"
#include "shell/ctrl/ctrl.h"
#include "shell/league/setup.h"
#include "shell/control/control.h"
#include "arena/replay/targetcue.h"
#include "game/runner/frameloop.h"
#include "game/runner/runner.h"
#include "sys/mem/mem.h"

#include <cstdio>
#include <cstring>

MatchPlacement gPlacements[47];
uint8_t gMatchTeamBytes[2];
CAIPlayer* gPuckRecord = nullptr;
CAIPlayer* gNet45Record = nullptr;
CAIPlayer* gNet44Record = nullptr;

namespace {

CAIPlayer** g_records = nullptr;
int g_recordCount = 0;
// The state word of each actor slot's attached object (bit 1: running).
uint32_t g_objectState[ACTOR_COUNT];

// The record's y is a position along the ice, so it goes in as the trajectory's third coordinate
// and the middle one stays 0. An actor without a trajectory is not moved but is still marked on
// the ice.
void place(int n) {
    const MatchPlacement& p = gPlacements[n];
    if (!gActors || p.actor < 0 || p.actor >= ACTOR_COUNT) return;
    Actor* a = &gActors[p.actor];
    if (AI_TRAJ* t = a->trajectory) {
        t->TRAJ_SetPosition3(p.x, 0.0f, p.y);
        t->m_facing = CAngle(p.angle);
        // Follows both the position and the facing, so what it stores comes from the new values.
        t->TRAJ_StoreRounded();
    }
    ACTOR_MarkOnIce(a);
}

} // namespace

// Fills a record but moves nobody; place() does that. A number outside 0-46 is dropped, and flags
// and spare keep what they held.
void MATCH_SetPlacement(int n, int actor, float x, float y, float value, float angle) {
    if (n < 0 || n >= 47) return;
    MatchPlacement& p = gPlacements[n];
    p.actor = actor;
    p.word = -1;
    p.x = x;
    p.y = y;
    p.value = value;
    p.angle = angle;
}

void MATCH_ResetState() {
    RUNNER_Trace("MATCH_ResetState");
    // The match block is cleared with the game's random seed kept.
    MATCH_ResetBlock();
    MATCH_ResetRunState();
    REPLAY_HideTargetCue();
    MATCH_ResetModules();
    // Written after the run state and the modules are reset, so that neither reset can undo these
    // two values.
    gMatchFrame.clockSkip = 1;
    gMatchQuit = 0;
}

void MATCH_ResetModules() {
    RUNNER_Trace("MATCH_ResetModules");
    MATCH_ResetGlobals();
    SFX_ResetMatch();
    STEER_Reset();
    PLAY_Init();
    SHOT_Reset();
    USER_ResetRecords();
    PUCK_Reset();
    FIGHT_Reset();
    MATCH_ResetActorsMaybe(0);
}

int MATCH_ResetAll() {
    RUNNER_Trace("MATCH_ResetAll");
    MATCH_ResetState();
    MATCH_ClearHold();
    PLAY_Reset();
    RUNNER_Trace("CTRL_Init");
    // Set before CTRL_Init, so the hook is already there when the controller layer starts.
    gCtrlHooks.cameraHeading = MATCH_CameraHeading;
    CTRL_Init();
    LINE_InitHotkeys();
    MATCH_RegisterViewHotkeys();
    // The flow's flags only: the set-up above has started the opening.
    MATCH_ResetFlowState();
    CLOCK_UpdateScoreboard(1);
    // Takes bits 4-7 of each side's word: 0x1A5 shifted right by 4 is 0x1A, and the mask leaves
    // 0xA, so the byte is 10.
    for (int side = 0; side < 2; ++side) gMatchTeamBytes[side] = uint8_t((gGameSetup.setup.teamWords[side] >> 4) & 0xF);
    return 0;
}

void MATCH_ResetPlayers() {
    for (MatchPlayer& p : gPlayers) p.energy = 4096;
    MATCH_ResetActorsMaybe(1);
}

// Period 0 gets the full actor reset with line-up and placements. From period 1 on the actors are
// not initialised or placed again.
void MATCH_ResetActorsMaybe(int) {
    for (MatchPlayer& p : gPlayers) p.energy = 4096;
    ACTOR_ResetUpdateState();
    if (gMatch.period <= 0) { // before or in the first period
        MATCH_ResetActors();
    } else if (gActors) {
        // Once a period has started only the reference actor goes back on
        // the ice: the referee.
        ACTOR_MarkOnIce(&gActors[ACTOR_REFEREE]);
    }
}

void MATCH_ResetActors() {
    RUNNER_Trace("MATCH_ResetActors");
    BENCH_Reset();
    if (gActors) {
        for (int i = 0; i < ACTOR_COUNT; ++i) ActorInit(&gActors[i], i);
    }
    MOMENTUM_Reset();
    TEAM_ResetLineup();
    CHOREO_ResetActors();
    // The nets stand on opposite goal lines, facing by their own end's angle: a goal line of 90
    // puts net 0 at -90 and net 1 at +90.
    int goal = RINK_GetGoalLine();
    float end0 = ARENA_GetEndAngle(0), end1 = ARENA_GetEndAngle(1);
    MATCH_SetPlacement(0, ACTOR_REFEREE, 0, 0, 0, end0);
    MATCH_SetPlacement(1, ACTOR_PUCK, 0, 0, 0, end0);
    MATCH_SetPlacement(2, ACTOR_NET0, 0, float(-goal), 0, end0);
    MATCH_SetPlacement(3, ACTOR_NET1, 0, float(goal), 0, end1);
    for (int n = 0; n < 4; ++n) place(n);
    ACTOR_RefreshOnIce();
    RUNNER_Trace("MATCH_Setup");
    MATCH_Setup();
}

// Sets or clears only bit 1 of each slot's word and leaves the other bits alone. The puck is
// passed over, so it keeps the running state it got in AllocateCAIPlayers.
void MATCH_SetPlayersRunning(int flag) {
    for (int n = 0; n < ACTOR_COUNT; ++n) {
        if (n == ACTOR_PUCK) continue;
        if (flag)
            g_objectState[n] |= 2u;
        else
            g_objectState[n] &= ~2u;
    }
}

void AllocateCAIPlayers() {
    // Drops any earlier table first, so a repeated call does not leak it.
    FreeCAIPlayers();
    int count = gCharacterSet.Count();
    g_records = static_cast<CAIPlayer**>(MEM_alloc("CAIPLAYERS", count * int(sizeof(CAIPlayer*)), 0));
    if (!g_records) {
        std::fprintf(stderr, "AllocateCAIPlayers - no room for %d character records\n", count);
        return;
    }
    // Set only once the array exists; after a failed allocation the count stays 0 and
    // CAIPLAYER_Get returns null for any number.
    g_recordCount = count;
    // The default animation: standing (bank 23, animation 17). Without it the
    // characters keep no animation rather than starting a missing one.
    constexpr uint32_t kDefaultAnim = 23u << 16 | 17u;
    bool haveAnim = gAnimBanks.GetAnim(kDefaultAnim).base != nullptr;
    // Static, so the message appears once in the life of the program, not at each match.
    static bool reported = false;
    if (!haveAnim && !reported) {
        std::fprintf(stderr, "AllocateCAIPlayers - the default animation 23:17 is not loaded\n");
        reported = true;
    }
    for (int j = 0; j < count; ++j) {
        CAIPlayer* c = CHARSET_GetFigure(j);
        g_records[j] = c;
        if (c) c->anim.anim = haveAnim ? int32_t(kDefaultAnim) : 0;
    }
    // A record with index n exists only when the count is above n; a smaller character set leaves
    // the pointer null instead of reading past the array.
    gPuckRecord = count > ACTOR_PUCK ? g_records[ACTOR_PUCK] : nullptr;
    gNet45Record = count > ACTOR_NET1 ? g_records[ACTOR_NET1] : nullptr;
    gNet44Record = count > ACTOR_NET0 ? g_records[ACTOR_NET0] : nullptr;
    for (uint32_t& s : g_objectState) s = 2u;
}

// Frees the pointer array alone, not the figures it points to. The three shortcut pointers are
// cleared with it, so none outlives the table.
void FreeCAIPlayers() {
    if (g_records) MEM_free(g_records);
    g_records = nullptr;
    g_recordCount = 0;
    gPuckRecord = gNet45Record = gNet44Record = nullptr;
}

int CAIPLAYER_Count() {
    return g_recordCount;
}

CAIPlayer* CAIPLAYER_Get(int n) {
    return n >= 0 && n < g_recordCount ? g_records[n] : nullptr;
}
