/*
 * Turns a reason code into a whistle call, assesses the penalty that goes with it, and finds the
 * moment when a delayed call falls due. MATCH_CallStoppage notes the touch count when a new
 * delayed whistle begins to stand. MATCH_CheckDelayedPenalty later weighs that count, the whistle
 * in gPlayCheck and the puck's carrier to see whether the offending side has gained the puck. It
 * then just lowers the whistle to 1, so it has to run before the play checks of the same tick. In
 * a shootout with the clock held it ends the attempt instead.
 */
#include "match/stoppage/stoppage.h"

#include "ai/team/team.h"
#include "broadcast/services.h"
#include "match/flow/flow.h"
#include "match/gevent/gevent.h"
#include "match/log/matchlog.h"
#include "match/penalty/penalty.h"
#include "match/play/play.h"
#include "match/records/records.h"
#include "match/referee/referee.h"
#include "match/run/runstate.h"
#include "match/state/state.h"
#include "match/traj/traj.h"

#include <cstdio>

namespace {
// The puck touches counted when the standing delayed call was made: a loose
// puck the penalised side plays after it is theirs.
uint32_t g_touchesAtCall;
int g_delayedWhistles;

// The loose puck travels toward the end the side attacks (its attack
// direction is its actors').
bool puck_heads_up_ice(int side) {
    if (!gPuck || !gPuck->trajectory || !gActors) return false;
    const float vy = gPuck->trajectory->m_velocity.z;
    // Actors lie twenty to a side, so side * 20 is the side's first actor; side must be 0 or 1.
    const bool plusY = gActors[side * 20].attackDir != 0;
    // The 0.5 margin makes a puck that is nearly still, or sliding across the ice, count for
    // neither direction: 0.3 fails both tests.
    return plusY ? vy > 0.5f : vy < -0.5f;
}

void attempt_over() {
    const int defending = 1 - (gMatch.shooterSide & 1);
    const MatchPlayer* carrier = MATCH_GetCarrier();
    bool over;
    // A puck held by the shooting side keeps the attempt open. A loose one needs a counted touch
    // first, so a puck nobody has played yet cannot end it.
    if (carrier)
        over = carrier->index < 40 && PLAYER_Side(carrier) == defending;
    else
        over = gPlayCheck.attemptTouches > 0 && puck_heads_up_ice(defending);
    if (!over) return;
    // If the defending side carried last, there is no shooter to name, and the call and both
    // events go out with null.
    MatchPlayer* shooter = gPossession.lastCarrier && PLAYER_Side(gPossession.lastCarrier) != defending
                               ? gPossession.lastCarrier
                               : nullptr;
    MatchPlayer* goalie = gTeamAI[defending].slots[0];
    STORY_NoteEventPositions(6, shooter ? shooter->index : -1, goalie ? goalie->index : -1, 0, 0);
    MATCH_CallStoppage(shooter ? PLAYER_Actor(shooter) : nullptr, 3);
    GEVENT_Raise(182, shooter, goalie, 0, 0);
    GEVENT_Raise(175, shooter, goalie, 0, 0);
}
} // namespace

void MATCH_CallStoppage(Actor* actor, int reason, int flags) {
    MatchPlayer* p = actor && actor->index < 40 ? actor->player : nullptr;
    const int side = p ? PLAYER_Side(p) : -1;
    gMatch.stoppageReason = uint8_t(reason);
    const int before = gPlayCheck.whistle;
    PLAY_RecordCall(side, reason);
    // The count is taken only when the whistle changes to a delayed state. A second call that
    // leaves it at 2 keeps the first count, so touches since the first call still tell.
    if (gPlayCheck.whistle >= 2 && gPlayCheck.whistle != before) g_touchesAtCall = MATCH_GetTouchCount();
    // Everything below needs a player, so a call without one ends here, whatever its reason.
    if (reason <= 16 || reason == 37 || !p) return;
    PENALTY_NoteCalled(p);
    MATCH_SetLastPenalized(actor);
    GEVENT_Raise(49, p, nullptr, reason, flags);
    const int slot = PLAYER_Place(p);
    // Flags of 18, for example, are assessed once as 2 and once as 16.
    if (flags & 16) {
        PENALTY_Assess(side, slot, reason, flags & ~16);
        PENALTY_Assess(side, slot, reason, 16);
        STORY_PostEvent(44, p->index, 0);
    } else {
        PENALTY_Assess(side, slot, reason, flags);
    }
    if (reason == 31 || reason == 32) return;
    REFEREE_RaiseArm(flags);
    GEVENT_Raise(gPlayCheck.whistle != 1 && MATCH_IsPlayLive() ? 139 : 140, p, nullptr, reason, flags);
}

void MATCH_StopWithSpot(MatchTeam* team, int code) {
    FACEOFF_ChooseSpot(team, code);
    MATCH_StopPlay(code);
    REFEREE_OnStop(code);
    if (code > 16) GEVENT_Raise(52, nullptr, nullptr, code, 0);
}

void MATCH_CheckDelayedPenalty() {
    if (MATCH_IsPlayStopped() || MATCH_IsPlayHalted() || !gPuck) return;
    if (gMatch.clockHeld && MATCH_InShootout()) {
        attempt_over();
        return;
    }
    const int w = gPlayCheck.whistle;
    if (w < 2 || gPlayCheck.whistleReason <= 16 || gPlayCheck.whistleReason == PEN_SHOT) return;
    // Whistle 2 stands against side 0 and 3 against side 1.
    const int side = w - 2;
    const MatchPlayer* carrier = MATCH_GetCarrier();
    bool gained;
    if (carrier) {
        gained = carrier->index < 40 && PLAYER_Side(carrier) == side;
    } else {
        const MatchPlayer* last = PLAYER_ByIndex(MATCH_GetLastTouchId());
        // The last touch may date from before the call, so the count must have moved on since
        // then.
        gained = last && last->index < 40 && PLAYER_Side(last) == side && MATCH_GetTouchCount() != g_touchesAtCall &&
                 puck_heads_up_ice(side);
    }
    if (!gained) return;
    const MatchPlayer* penalised = nullptr;
    if (const Actor* a = MATCH_GetLastPenalized(); a && a->player && a->index < 40 && PLAYER_Side(a->player) == side)
        penalised = a->player;
    // The last penalised actor may belong to the other side; the first pending penalty of this
    // side then names the player.
    for (int i = 0; i < gPenalty.pendingCount && !penalised; ++i)
        if (gPenalty.pending[i].side == side) penalised = &gPlayers[side * 20 + gPenalty.pending[i].slot];
    STORY_NoteEventPositions(3, penalised ? penalised->index : -1, -1, 0, 0);
    // The standing call is made now, with its own reason: the play checks
    // of this tick stop play.
    gPlayCheck.whistle = 1;
    ++g_delayedWhistles;
    if (MATCHLOG_IsOpen()) {
        char text[48];
        std::snprintf(text, sizeof text, "delayed %d %d %s", side, gPlayCheck.whistleReason, carrier ? "held" : "loose");
        MATCHLOG_Text(gMatch.tick, text);
    }
}

int MATCH_DelayedWhistleCount() {
    return g_delayedWhistles;
}
