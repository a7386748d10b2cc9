#include "match/control/control.h"

#include "arena/services.h"
#include "frontend/services.h"
#include "ai/team/team.h"
#include "match/flow/flow.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "match/stoppage/stoppage.h"
#include "match/fight/fight.h"
#include "match/bench/bench.h"
#include "match/penalty/penalty.h"
#include "match/lineup/lineup.h"
#include "match/snapshot/snapshot.h"
#include "match/log/matchlog.h"
#include "match/momentum/momentum.h"
#include "match/tuning/tuning.h"
#include "shell/ctrl/ctrl.h"
#include "shell/insamp/insamp.h"
#include "shell/league/setup.h"

#include <cstdio>
#include <cstring>

PracticeRecord gPractice;

namespace {

constexpr int kHeader = 4;

GameSetupRecord& setup() {
    return gGameSetup.setup;
}

int32_t read32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void apply_pause(int32_t level) {
    // A replay or a highlight on the screen keeps the pause for the end of
    // the next play tick.
    const int mode = REPLAY_GetMode();
    if ((mode >= 2 && mode <= 5) || HIGHLIGHT_Running()) {
        MATCH_PostPause(level);
        return;
    }
    // The pause key again while its pause holds and no in-game menu took it:
    // play resumes, so that a match without the menu is never stuck.
    if (level > 0 && gFlow.hold == level && !(gCtrlHooks.menuUp && gCtrlHooks.menuUp())) {
        MATCH_Resume();
        return;
    }
    MATCH_PostPause(0);
    MATCH_Hold(level);
}

// The line-change modes (bits 8-9 of the side words) follow the users: a side
// without users against one with them changes lines by itself (2) when the
// users' side does; both without users both do; none unless the rules allow.
void set_line_change_modes(GameSetupRecord& s) {
    const bool u0 = USER_GetSideUserCount(0) > 0, u1 = USER_GetSideUserCount(1) > 0;
    auto mode = [&s](int side) { return (s.teamWords[side] >> 8) & 3; };
    auto set = [&s](int side, uint32_t v) { s.teamWords[side] = (s.teamWords[side] & ~(3u << 8)) | v << 8; };
    if (u0 && !u1)
        set(1, mode(0) ? 2 : 0);
    else if (u1 && !u0)
        set(0, mode(1) ? 2 : 0);
    else if (!u0 && !u1)
        set(0, 2), set(1, 2);
    if (!(s.rules & (1u << 28))) set(0, 0), set(1, 0);
}

void apply_controllers(const uint8_t* payload) {
    GameSetupRecord& s = setup();
    std::memcpy(s.slotUsers, payload, 12);
    std::memcpy(s.slotMachines, payload + 12, 12);
    uint32_t flags = 0;
    std::memcpy(&flags, payload + 24, 4);
    s.slotFlags = flags;
    CTRL_AssignControllers(1);
    USER_RecountSideUsers();
    set_line_change_modes(s);
    FE_ActivateProfiles();
}

// Applies one message of a side; false for a type the match does not act on.
bool apply(int side, uint8_t type, const uint8_t* payload, int length) {
    if ((type >= CTRLMSG_LINE0 && type <= CTRLMSG_LINE4) || type == CTRLMSG_CONTROLLERS) {
        char text[32];
        std::snprintf(text, sizeof text, "message %d %d", side, int(type));
        MATCHLOG_Text(gMatch.tick, text);
    }
    if (type >= CTRLMSG_LINE0 && type <= CTRLMSG_LINE4) {
        MATCH_TakeLineMessage(side, type - CTRLMSG_LINE0);
        return true;
    }
    switch (type) {
    case CTRLMSG_PAUSE:
        if (length < 4) return false;
        apply_pause(read32(payload));
        return true;
    case CTRLMSG_RESUME:
        MATCH_Resume();
        return true;
    case CTRLMSG_RESTART:
        MATCH_ResumeForRestart();
        return true;
    case CTRLMSG_RULES:
        if (length < 4) return false;
        setup().rules = uint32_t(read32(payload));
        return true;
    case CTRLMSG_CONTROLLERS:
        if (length < 28) return false;
        apply_controllers(payload);
        return true;
    case CTRLMSG_JERSEYS:
        if (length < 4) return false;
        std::memcpy(&setup().offplayScript, payload, 4);
        return true;
    case CTRLMSG_PRACTICE: {
        if (length < 16) return false;
        PracticeCommand c;
        c.kind = read32(payload);
        c.mask[0] = uint32_t(read32(payload + 4));
        c.mask[1] = uint32_t(read32(payload + 8));
        c.on = read32(payload + 12);
        PRACTICE_Apply(c);
        return true;
    }
    default:
        return false;
    }
}

bool live() {
    return MATCH_IsPlayLive();
}

// A command that takes a player off or puts a penalty on stops live play;
// one given while play is stopped lets the break go by.
void stop_or_skip() {
    if (live())
        MATCH_CallStoppage(nullptr, 8);
    else
        MATCH_SkipBreak();
}

void apply_to_player(const PracticeCommand& c, int side, MatchPlayer* p, bool on) {
    switch (c.kind) {
    case PRACTICE_REMOVE:
        if (on) {
            stop_or_skip();
            p->removed = 1;
        } else {
            p->removed = 0;
            p->aiState = 1;
            // Back from out of play: he sits on his bench again.
            if (p->presence == 3) {
                p->presence = 1;
                p->seatState = 1;
                Actor* a = PLAYER_Actor(p);
                if (a && !SLOT_IsOnIce(p)) BENCH_SeatPlayer(a, true);
            }
            if (PlayerAIRecord* ai = PLAYER_AI(p); ai && ai->lineChangeStep == 4) ai->lineChangeStep = 0;
        }
        break;
    case PRACTICE_MOMENTUMLOCK:
        MOMENTUM_SetLock(side, on ? 1000 : 0);
        break;
    case PRACTICE_MOMENTUMCAP:
        MOMENTUM_SetCap(side, on ? 300 : 0);
        break;
    case PRACTICE_SHOTOVERRIDE:
        gPractice.shotOverride[side] = on ? gPractice.shotOverride[side] + 5 : 0;
        break;
    case PRACTICE_ADDPENALTY:
        stop_or_skip();
        gPractice.penaltyAdded[side] = on ? 1 : 0;
        // A skater fewer (or back) now and at the faceoff the save point sets up.
        SNAPSHOT_AdjustOnIceLimit(side, on);
        if (on)
            TEAM_RemoveSkater(side);
        else
            TEAM_AddSkater(side);
        break;
    case PRACTICE_SLOWCLOCK:
        gMatch.slowClock = on ? 1 : 0;
        if (!on) gMatch.clockTicks = 0;
        break;
    case PRACTICE_FIGHT: {
        MatchPlayer* a = gTeamAI[0].slots[4];
        MatchPlayer* b = gTeamAI[1].slots[4];
        if (a && b && FIGHT_Begin(PLAYER_Actor(a), PLAYER_Actor(b))) gMatch.clockHeld = 1;
        break;
    }
    case PRACTICE_STOPAFTERGOAL:
        gPractice.stopAfterGoal = on ? 1 : 0;
        gPractice.goalWhileArmed = 0;
        break;
    case PRACTICE_PLACEBYTE:
        gPractice.placeBytes[p->index % 20] = on ? 1 : 0;
        break;
    default:
        if (c.kind >= PRACTICE_TRAIT0 && c.kind < PRACTICE_TRAIT0 + 8) RATING_SetTrait(p, 3 + c.kind, 1, on ? 1 : 0);
        break;
    }
}

} // namespace

int MATCH_ApplyControlMessages(const InputFrame* frame) {
    if (!frame || !(frame->flags & INFRAME_MESSAGE)) return 0;
    const uint8_t* chain = frame->message;
    int at = 0, applied = 0;
    for (;;) {
        // A record shorter than its header or running past the frame ends
        // the walk: nothing beyond it can be trusted.
        if (at + kHeader > CTRLQ_MAXCHAIN) break;
        const uint8_t* m = chain + at;
        const int length = m[0];
        if (length < kHeader || at + length > CTRLQ_MAXCHAIN) break;
        if (m[1] & 3)
            if (apply((m[1] & 3) == 2 ? 1 : 0, m[2], m + kHeader, length - kHeader)) ++applied;
        if (!(m[1] & CTRLQ_MORE)) break;
        at += length;
    }
    return applied;
}

void MATCH_ApplyFrameMessages(const InputFrame* frame) {
    MATCH_ApplyControlMessages(frame);
}

// ---- Practice ---------------------------------------------------------------------

void PRACTICE_Apply(const PracticeCommand& c) {
    if (c.kind < 0 || c.kind > PRACTICE_PLACEBYTE) return;
    const bool on = (c.on & 0xFF) != 0;
    for (int side = 0; side < 2; ++side)
        for (int place = 0; place < 20; ++place)
            if (c.mask[side] & (1u << place)) apply_to_player(c, side, &gPlayers[side * 20 + place], on);
}

void PRACTICE_Reset() {
    gPractice.penaltyAdded[0] = gPractice.penaltyAdded[1] = 0;
    gPractice.shotOverride[0] = gPractice.shotOverride[1] = 0;
    gPractice.stopAfterGoal = gPractice.goalWhileArmed = 0;
    gMatch.slowClock = 0;
}

bool PRACTICE_ConsumeShotOverride(int side, bool take) {
    if (side < 0 || side > 1 || gPractice.shotOverride[side] <= 0) return false;
    if (take) --gPractice.shotOverride[side];
    return true;
}

int PRACTICE_GetPlaceByte(int place) {
    return place >= 0 && place < 20 ? gPractice.placeBytes[place] : 0;
}
bool PRACTICE_IsSlowClock() {
    return gMatch.slowClock != 0;
}
bool PRACTICE_IsStopAfterGoal() {
    return gPractice.stopAfterGoal && gPractice.goalWhileArmed;
}
void PRACTICE_NoteGoal() {
    if (gPractice.stopAfterGoal) gPractice.goalWhileArmed = 1;
}
