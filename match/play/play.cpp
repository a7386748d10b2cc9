/*
 * Decides when play must stop without a foul, and who is credited with a goal. The checks take
 * their facts as arguments, keep what must last between ticks in gPlayCheck, and return any stop
 * they want as a PlayStop for the caller to make. A release arms the icing and two-line pass
 * watches, PLAY_CheckFacts moves them on each tick, and the next possession ends them with a stop
 * or a wave-off. Possession must be reported before the release that follows it, because the
 * release reads the callSide that possession wrote. Stoppage calls enter through PLAY_RecordCall
 * and wait in whistle for the tick.
 */
#include "match/play/play.h"

#include "broadcast/services.h"
#include "match/gevent/gevent.h"
#include "match/records/records.h"
#include "match/rink/rink.h"

#include <cmath>
#include <cstring>

PlayCheckState gPlayCheck;

namespace {

int index_of(const MatchPlayer* p) {
    return p ? p->index : -1;
}

PlayStop stop(int side, int reason, bool chooseSpot) {
    PlayStop s;
    s.due = true;
    s.side = side;
    s.reason = reason;
    s.chooseSpot = chooseSpot;
    return s;
}

} // namespace

void PLAY_Init() {
    std::memset(&gPlayCheck, 0, sizeof gPlayCheck);
    // Zero is a real side, so the cleared block would name side 0; -1 keeps PLAY_OnRelease from
    // arming a watch before anyone has had the puck.
    gPlayCheck.callSide = -1;
    gPlayCheck.callTeam = -1;
}

void PLAY_Reset() {
    // The signals go off through PLAY_SetSignal, not by clearing the bits, so that a signal still
    // showing raises its off event.
    PLAY_SetSignal(1, false);
    PLAY_SetSignal(2, false);
    gPlayCheck.offsidePending = 0;
    gPlayCheck.icingState = 0;
    gPlayCheck.passState = 0;
    gPlayCheck.offsideMask = 0;
    gPlayCheck.whistle = 0;
    gPlayCheck.attemptLooseTicks = 0;
    gPlayCheck.attemptHeldTicks = 0;
}

bool PLAY_IsIcingWatched() {
    return gPlayCheck.icingState != 0;
}

int PLAY_GetWhistle() {
    return gPlayCheck.whistle;
}

// A null player or a code outside 0..7 gives 0, which matches nothing in offsideMask. Players
// sharing a position code share a bit.
uint32_t PLAY_PositionBit(const MatchPlayer* player) {
    int code = player ? player->positionCode : -1;
    return code >= 0 && code < 8 ? 1u << code : 0u;
}

void PLAY_SetSignal(int kind, bool on) {
    uint8_t bit = kind == 1 ? 1 : 2;
    // The tick asks for the same state again and again; without this test every request would
    // raise an event.
    if (((gPlayCheck.signals & bit) != 0) == on) return;
    int id = kind == 1 ? (on ? 100 : 101) : (on ? 98 : 99);
    GEVENT_Raise(id, nullptr, nullptr, 0, 0);
    if (on)
        gPlayCheck.signals |= bit;
    else
        gPlayCheck.signals &= uint8_t(~bit);
}

bool PLAY_PuckBeyond(float y, int line, bool strict) {
    // The 9 widens the line's 22 to a margin of 31. At the blue line, 1412, strict needs y above
    // 1443 and loose y above 1381; the band between keeps a puck on the line from flipping the
    // result.
    return strict ? y - 9.0f > float(line + 22) : y + 9.0f > float(line - 22);
}

bool PLAY_PlayerBeyond(int attackY, int line, bool strict) {
    return strict ? attackY > line + 22 : attackY > line - 22;
}

bool PLAY_NoTouchIcing(uint32_t rules, int gameMode, int side0Team) {
    // Only bits 26-27 count: 0x04000000 gives 1 and always plays without a touch, 0x08000000 gives
    // 2 and asks the rink. Values 0 and 3 need the touch.
    switch ((rules >> 26) & 3) {
    case 1:
        return true;
    case 2:
        return RINK_IsInternational(rules, gameMode, side0Team);
    default:
        return false;
    }
}

// The newest call always replaces the reason and team. A first penalty on side 1 sets whistle to
// 3, and another on side 1 leaves it at 3, but one on side 0 turns it into 1, an immediate stop.
// Once at 1 it stays there until reset.
void PLAY_RecordCall(int side, int code) {
    gPlayCheck.whistleReason = uint8_t(code);
    gPlayCheck.callTeam = side;
    bool delayed = (code > 16 && code != 37) || code == 15;
    if (delayed && side >= 0 && (gPlayCheck.whistle == 0 || gPlayCheck.whistle == side + 2))
        gPlayCheck.whistle = uint8_t(side + 2);
    else
        gPlayCheck.whistle = 1;
}

// With touches back at 0 neither attempt timer in PLAY_CheckFacts runs until the puck is first
// taken.
void PLAY_StartAttempt() {
    gPlayCheck.attemptTouches = 0;
    gPlayCheck.attemptLooseTicks = 0;
    gPlayCheck.attemptHeldTicks = 0;
}

void PLAY_OnRelease(int kind, float puckY) {
    PlayCheckState& s = gPlayCheck;
    s.icingState = 0;
    s.passState = 0;
    s.attemptLooseTicks = 0;
    if (s.callSide < 0 || s.callSide > 1) return;
    s.zoneFlag[s.callSide] = 0;
    // Past the red line (y above 31) neither watch can apply, and a release of kind 1 is not a
    // deliberate play, so both stay off.
    if (kind == 1 || PLAY_PuckBeyond(puckY, 0, true)) return;
    s.zoneFlag[s.callSide] = 1;
    // A side with a lower skater limit than its opponent may shoot the puck down the ice, so its
    // release never arms icing.
    if (gTeams[s.callSide].onIceLimit >= gTeams[1 - s.callSide].onIceLimit) s.icingState = 1;
    // The pass watch needs a release from the side's own zone, y at or below -1381 with the blue
    // line at 1412.
    if (!PLAY_PuckBeyond(puckY, -RINK_BLUE_LINE, true)) {
        s.passState = 1;
        s.zoneFlag[s.callSide] = 2;
    }
}

PlayStop PLAY_CheckPassReceiver(MatchPlayer* player, MatchPlayer* lastToucher) {
    PlayCheckState& s = gPlayCheck;
    PlayStop result;
    if (player && PLAYER_Side(player) == s.callSide && (s.offsideMask & PLAY_PositionBit(player))) {
        GEVENT_Raise(50, lastToucher, nullptr, 6, 0);
        result = stop(s.callSide, 6, true);
        STORY_PostEvent(27, index_of(lastToucher), index_of(player));
    }
    // The first reception settles the pass whether or not it was offside, so a later one cannot be
    // judged on the old mask.
    s.offsideMask = 0;
    s.passState = 0;
    return result;
}

PlayStop PLAY_OnPossession(MatchPlayer* player, bool attempt, MatchPlayer* lastToucher) {
    PlayCheckState& s = gPlayCheck;
    PlayStop result;
    if (!player || player->teamSide < 0) return result;
    const int side = PLAYER_Side(player);
    s.zoneFlag[side] = 0;
    // Set before the pass check below, which compares the receiver's side with callSide, and kept
    // for this player's own release.
    s.callSide = side;
    // During an attempt a touch is only counted; possSide and the icing, offside and pass state
    // are left alone.
    if (attempt) {
        ++s.attemptTouches;
        return result;
    }
    // possSide still holds the previous side here, which tells a team-mate's reception from a
    // change of possession; it is updated only at the end.
    if (side == s.possSide) {
        result = PLAY_CheckPassReceiver(player, lastToucher);
        if (s.icingState == 2) GEVENT_Raise(32, player, nullptr, 0, 0);
        s.icingState = 0;
    } else {
        s.offsidePending = 0;
        s.passState = 0;
        s.offsideMask = 0;
        if (s.icingState == 2) {
            // On touch icing, the opponent's first skater to reach the puck completes the call
            // against the side that released it.
            if (player->positionCode != 0) {
                int icingSide = 1 - side;
                GEVENT_Raise(32, player, nullptr, 0, 0);
                GEVENT_Raise(50, player, nullptr, 4, 0);
                result = stop(icingSide, 4, true);
                STORY_PostEvent(26, player->index, gTeams[icingSide].lastTouch);
            } else {
                s.icingState = 0; // the defending goalie plays it: no icing
            }
        }
    }
    s.possSide = uint8_t(side);
    return result;
}

PlayStop PLAY_CheckIcing(const IcingFacts& f) {
    PlayCheckState& s = gPlayCheck;
    PlayStop result;
    if (!f.icingOn || !f.live) {
        s.icingState = 0;
        return result;
    }
    if (f.carried) s.icingState = 0;
    if (s.icingState == 1) {
        // A puck near a manned net counts as playable and ends the watch. With x at 100 and the
        // puck 240 short of the line, the distance is 260, inside both limits.
        if (f.defendingGoalieOnIce && f.distanceToNet <= 288.0f && std::fabs(f.puckX) < 192.0f)
            s.icingState = 0;
        else if (f.puckY - 9.0f > float(RINK_GOAL_LINE + 4))
            s.icingState = 2;
    }
    // Tested separately from state 1 so that a puck crossing the goal line is acted on in the same
    // tick. Touch icing only shows the signal here and leaves the stop to PLAY_OnPossession.
    if (s.icingState == 2) {
        if (f.noTouch) {
            int icingSide = s.possSide;
            GEVENT_Raise(32, nullptr, nullptr, 0, 0);
            GEVENT_Raise(50, f.releaser, nullptr, 4, 0);
            result = stop(icingSide, 4, true);
            STORY_PostEvent(26, 0, 0);
        } else {
            PLAY_SetSignal(1, true);
        }
    } else {
        PLAY_SetSignal(1, false);
    }
    return result;
}

PlayStop PLAY_CheckOffside(const OffsideFacts& f) {
    PlayCheckState& s = gPlayCheck;
    PlayStop result;
    if (!f.offsideOn || f.option4) {
        PLAY_SetSignal(2, false);
        s.offsidePending = 0;
        return result;
    }
    const bool beyond = PLAY_PuckBeyond(f.puckY, RINK_BLUE_LINE, true);
    int ahead = 0;
    MatchPlayer* onlyAhead = nullptr;
    for (int i = 0; i < f.count; ++i) {
        // The puck's holder may cross ahead of it, so he is not counted.
        if (f.isHolder[i] || !PLAY_PlayerBeyond(f.attackY[i], RINK_BLUE_LINE, true)) continue;
        ++ahead;
        onlyAhead = f.players ? f.players[i] : nullptr;
    }
    // While the puck is outside, a team-mate ahead arms the offside, but only with y at or below
    // 1381; between there and 1443 an armed one is kept and no new one starts. It lapses when
    // everyone is back, and the puck going in while it is armed makes the call.
    if (!beyond) {
        if (ahead == 0)
            s.offsidePending = 0;
        else if (!s.offsidePending)
            s.offsidePending = !PLAY_PuckBeyond(f.puckY, RINK_BLUE_LINE, false);
    } else if (s.offsidePending) {
        GEVENT_Raise(50, f.carrierOrLastToucher, nullptr, 5, 0);
        result = stop(f.attackSide, 5, true);
        // The story names the offside player only when there is exactly one; otherwise it names
        // the last toucher.
        STORY_PostEvent(28, ahead == 1 ? index_of(onlyAhead) : index_of(f.lastToucher), 0);
        return result;
    } else {
        s.offsidePending = 0;
    }
    PLAY_SetSignal(2, f.carried && s.offsidePending);
    return result;
}

void PLAY_CheckTwoLinePass(const PassFacts& f) {
    PlayCheckState& s = gPlayCheck;
    if (!f.passOn) {
        s.passState = 0;
        return;
    }
    if (f.gameMode4) return;
    if (s.passState == 1) {
        // The mask is a snapshot taken as the puck crosses the red line, so players who cross
        // later are onside. Codes 2 and 4 ahead give 4 + 16 = 20.
        s.offsideMask = 0;
        if (!PLAY_PuckBeyond(f.puckY, 0, true)) return;
        for (int i = 0; i < f.count; ++i)
            if (PLAY_PlayerBeyond(f.attackY[i], 0, true) && f.positionCode[i] >= 0 && f.positionCode[i] < 8)
                s.offsideMask |= uint8_t(1u << f.positionCode[i]);
        s.passState = s.offsideMask ? 2 : 0;
    } else if (s.passState == 2) {
        // Beyond the goal line the mask is frozen. Before that, a player who gets back to -22 or
        // lower loses his bit: code 2 returning turns 20 into 16, and an empty mask ends the
        // watch.
        if (PLAY_PuckBeyond(f.puckY, RINK_GOAL_LINE, true)) return;
        for (int i = 0; i < f.count; ++i)
            if (!PLAY_PlayerBeyond(f.attackY[i], 0, false) && f.positionCode[i] >= 0 && f.positionCode[i] < 8)
                s.offsideMask &= uint8_t(~(1u << f.positionCode[i]));
        if (!s.offsideMask) s.passState = 0;
    }
}

PlayStop PLAY_CheckGoalieFreeze(const FreezeFacts& f) {
    int pick = -1;
    // The larger count wins and a tie goes to side 0. Counts of 25 and 30 pick side 1; if the pick
    // is not above 20, the carrying goalie's time is tried instead.
    for (int side = 0; side < 2; ++side)
        if (f.goalie[side] && f.cover[side] > 0 && (pick < 0 || f.cover[side] > f.cover[pick])) pick = side;
    MatchPlayer* goalie = nullptr;
    if (pick >= 0 && f.cover[pick] > 20)
        goalie = f.goalie[pick];
    else if (f.carrier && f.carriedTicks > 80)
        goalie = f.carrier;
    PlayStop result;
    if (!goalie) return result;
    GEVENT_Raise(50, goalie, nullptr, 9, 0);
    result = stop(PLAYER_Side(goalie), 9, true);
    STORY_PostEvent(39, goalie->index, 0);
    return result;
}

PlayStop PLAY_CheckFacts(const PlayFacts& f, bool* armUp) {
    PlayCheckState& s = gPlayCheck;
    PlayStop result;
    *armUp = false;
    if (f.halted) return result;
    // A shot the goalie caught is as dead as one lying loose: with the clock
    // at 0:00.00 no freeze would end the attempt.
    if (f.attempt && s.attemptTouches > 0 && (f.looseNow || f.caughtNow) && ++s.attemptLooseTicks > 90)
        return stop(f.attemptShooter ? PLAYER_Side(f.attemptShooter) : -1, 3, false);
    // A shooter who keeps the puck without shooting would hold the attempt
    // (and the shootout) open for ever: after ATTEMPT_HOLD_LIMIT ticks it
    // ends as a miss.
    if (f.attempt && s.attemptTouches > 0 && !f.looseNow && !f.caughtNow &&
        ++s.attemptHeldTicks > ATTEMPT_HOLD_LIMIT)
        return stop(f.attemptShooter ? PLAYER_Side(f.attemptShooter) : -1, 3, false);
    // At 0:00.00 the rule checks are skipped, but a recorded whistle below is still honoured.
    if (!f.clockZero) {
        PLAY_CheckTwoLinePass(f.pass);
        result = PLAY_CheckGoalieFreeze(f.freeze);
        if (result.due) return result;
        if (s.whistle != 1 && !f.gameMode4 && !f.attempt) {
            result = PLAY_CheckOffside(f.offside);
            if (!result.due) result = PLAY_CheckIcing(f.icing);
            if (result.due) return result;
        }
    }
    // A delayed call waits until the offending side has the puck: whistle 3 stops play once
    // callSide is 1 and somebody carries it.
    if (s.whistle == 1 || (s.whistle > 1 && s.whistle == s.callSide + 2 && f.carrierExists)) {
        if (s.whistleReason == 10) STORY_PostEvent(25, f.slot17Player, 0);
        return stop(s.callTeam, s.whistleReason, false);
    }
    *armUp = f.live && (s.offsidePending || s.icingState == 2 || s.passState == 3 || s.whistle > 1);
    return result;
}

GoalAward MATCH_DecideGoal(int end, int endsSwapped, int holderPlayer, int lastTouch, int fifthSlotPlayer,
                           int goalieSlotPlayer) {
    GoalAward g;
    // With the ends unswapped, a goal in net 1 belongs to side 1; after the swap it belongs to
    // side 0.
    g.side = end != endsSwapped ? 1 : 0;
    g.scorer = holderPlayer >= 0 ? holderPlayer : lastTouch >= 0 ? lastTouch : fifthSlotPlayer;
    g.goalie = goalieSlotPlayer;
    // Each side has 20 indices with its goalies at places 18 and 19. Index 38 is place 18, a
    // goalie; index 25 is place 5, so the net counts as empty although goalie still carries that
    // index.
    int place = goalieSlotPlayer >= 0 ? goalieSlotPlayer % 20 : -1;
    g.emptyNet = place != 18 && place != 19;
    return g;
}
