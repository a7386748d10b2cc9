// The play checks' tick and the goal: the facts the rules need, gathered from
// the actors, the possession record, the on-ice lists and the rules word.
#include "ai/team/team.h"
#include "match/control/control.h"
#include "broadcast/services.h"
#include "match/gevent/gevent.h"
#include "match/goalie/goalie.h"
#include "match/penalty/penalty.h"
#include "match/play/play.h"
#include "match/puck/puck.h"
#include "match/records/records.h"
#include "match/referee/referee.h"
#include "match/rink/rink.h"
#include "match/state/state.h"
#include "match/stoppage/stoppage.h"
#include "shell/league/setup.h"
#include "shell/options/options.h"
#include "match/run/runstate.h"
#include "match/move/celebration.h"

#include <cmath>

namespace {

// Side 1 attacks +y until the ends are swapped, then side 0 does. MATCH_AwardGoal and
// MATCH_DecideGoal rely on the same parity and must change with it.
bool attacks_plus_y(int side) {
    return ((side == 1) != (gMatch.endsSwapped != 0));
}

// The side's on-ice players (the team AI's list) with their attack y and
// position codes.
struct SideList {
    int count = 0;
    int attackY[ONICE_SLOTS];
    int code[ONICE_SLOTS];
    bool holder[ONICE_SLOTS];
    MatchPlayer* players[ONICE_SLOTS];
};

// Null entries are skipped and the rest packed, so one index means the same player in all four
// arrays but may differ from his index in onIce. A side outside 0..1, such as callSide before the
// first possession, gives an empty list.
void gather(int side, SideList* out) {
    out->count = 0;
    if (side < 0 || side > 1) return;
    const TeamAIRecord& t = gTeamAI[side];
    const MatchPlayer* carrier = MATCH_GetCarrier();
    for (int i = 0; i < t.onIceCount && out->count < ONICE_SLOTS; ++i) {
        MatchPlayer* p = t.onIce[i];
        if (!p) continue;
        int n = out->count++;
        out->players[n] = p;
        out->attackY[n] = gPlayerAI[p->index].attackY;
        out->code[n] = p->positionCode;
        out->holder[n] = p == carrier;
    }
}

MatchPlayer* goalie_on_ice(int side) {
    MatchPlayer* g = gTeamAI[side].slots[0];
    // Slot 0 can be filled by somebody other than a goalie, so the roster place decides.
    return g && PLAYER_Place(g) >= 18 ? g : nullptr;
}

} // namespace

float PLAY_AttackY(int side, float y) {
    // Mirrors y for the side attacking -y: a puck at -1500 is at +1500 for that side, past the
    // blue line it attacks.
    return attacks_plus_y(side) ? y : -y;
}

MatchPlayer* PLAY_OnDeflection(MatchPlayer* player) {
    if (MatchPlayer* c = MATCH_GetCarrier()) return c;
    if (!player || player->index >= 40) return nullptr;
    // Possession comes first because it sets callSide to the toucher's side, which the release
    // below then works on. It may itself stop play, as when the touch completes an icing.
    PLAY_MakeStop(PLAY_OnPossession(player, gMatch.clockHeld != 0, gPossession.lastCarrier));
    // Takes back the touch that PLAY_OnPossession has just counted, so a deflection alone does not
    // start the attempt's timers.
    if (gMatch.clockHeld && gPlayCheck.attemptTouches > 0) --gPlayCheck.attemptTouches;
    const float y = gPuck && gPuck->trajectory ? gPuck->trajectory->Y() : 0.0f;
    PLAY_OnRelease(1, PLAY_AttackY(PLAYER_Side(player), y));
    return nullptr;
}

void PLAY_MakeStop(const PlayStop& stop) {
    if (!stop.due) return;
    // Any side other than 0 or 1 is passed on as no team.
    MATCH_StopWithSpot(stop.side == 0 || stop.side == 1 ? &gTeams[stop.side] : nullptr, stop.reason);
}

void PLAY_Check() {
    if (!gActors || !gPuck || !gPuck->trajectory) return;
    const GameSetupRecord& setup = MATCH_SetupRecord();
    const uint32_t rules = setup.rules;
    const float px = gPuck->trajectory->X(), py = gPuck->trajectory->Y();
    MatchPlayer* carrier = MATCH_GetCarrier();

    PlayFacts f;
    f.halted = gMatch.stopped != 0;
    f.clockZero = gMatch.clockSeconds == 0 && gMatch.clockTicks == 0;
    f.attempt = gMatch.clockHeld != 0;
    f.looseNow = gPuck->holder < 0;
    f.caughtNow = carrier && carrier->index < 40 && PLAYER_Place(carrier) >= 18;
    f.carrierExists = carrier != nullptr;
    f.gameMode4 = setup.gameMode == 4;
    f.live = MATCH_IsPlayLive();
    // With the puck loose after a shot there is no carrier, so the last one supplies the side
    // charged with the attempt's end.
    f.attemptShooter = carrier ? carrier : gPossession.lastCarrier;
    f.slot17Player = -1;

    // The pass is judged for callSide, while offside and icing below use possSide. The two can
    // differ, since an attempt's touch changes only callSide.
    const int passSide = gPlayCheck.callSide;
    SideList passers;
    gather(passSide, &passers);
    f.pass.passOn = (rules & 0x800) != 0;
    f.pass.gameMode4 = f.gameMode4;
    f.pass.puckY = passSide == 0 || passSide == 1 ? PLAY_AttackY(passSide, py) : py;
    f.pass.count = passers.count;
    // The facts only point at these arrays, so passers, and attackers below, must stay in scope
    // until PLAY_CheckFacts returns.
    f.pass.attackY = passers.attackY;
    f.pass.positionCode = passers.code;

    // A goalie carrying the puck is timed by the puck.
    for (int side = 0; side < 2; ++side) {
        f.freeze.goalie[side] = goalie_on_ice(side);
        f.freeze.cover[side] = GOALIE_CoveredCount(side);
    }
    // The time is filled in only for a goalie; a skater's long carry must not reach the freeze
    // check.
    if (carrier && carrier->index < 40 && PLAYER_Place(carrier) >= 18) {
        f.freeze.carrier = carrier;
        f.freeze.carriedTicks = PUCK_GetCarriedTicks();
    }

    // The mask keeps the value a valid index into the two sides.
    const int attackSide = gPlayCheck.possSide & 1;
    SideList attackers;
    gather(attackSide, &attackers);
    f.offside.offsideOn = (rules & 0x200) != 0;
    f.offside.option4 = gGameOptionFlags.IsSet(4);
    f.offside.carried = carrier != nullptr;
    f.offside.puckY = PLAY_AttackY(attackSide, py);
    f.offside.attackSide = attackSide;
    f.offside.count = attackers.count;
    f.offside.attackY = attackers.attackY;
    f.offside.isHolder = attackers.holder;
    f.offside.players = attackers.players;
    MatchPlayer* lastToucher = PLAYER_ByIndex(MATCH_GetLastTouchId());
    f.offside.carrierOrLastToucher = carrier ? carrier : lastToucher;
    f.offside.lastToucher = lastToucher;

    const int icingSide = gPlayCheck.possSide & 1;
    f.icing.icingOn = (rules & 0x400) != 0;
    f.icing.live = f.live;
    f.icing.carried = carrier != nullptr;
    f.icing.noTouch = PLAY_NoTouchIcing(rules, setup.gameMode, setup.homeTeam);
    f.icing.puckY = PLAY_AttackY(icingSide, py);
    f.icing.puckX = px;
    // The net is the one in the puck's half of the rink. Distance is measured in rink coordinates,
    // unlike puckY, which is relative to the side's attack.
    const float netY = py > 0 ? float(gRink.goalLineY) : -float(gRink.goalLineY);
    f.icing.distanceToNet = std::sqrt(px * px + (py - netY) * (py - netY));
    f.icing.defendingGoalieOnIce = goalie_on_ice(1 - icingSide) != nullptr;
    f.icing.releaser = gPossession.lastCarrier ? gPossession.lastCarrier : lastToucher;

    bool armUp = false;
    PlayStop stop = PLAY_CheckFacts(f, &armUp);
    // The arm is set from scratch each tick, so it drops as soon as no delayed call, pending
    // offside or icing asks for it.
    if (armUp)
        REFEREE_RaiseArm(0);
    else
        REFEREE_LowerArm();
    // Stopped is read again because f.halted was taken before the checks ran.
    if (stop.due && !gMatch.stopped) PLAY_MakeStop(stop);
}

// A puck entering the net while play is stopped changes nothing. Otherwise the goal is decided and
// its events raised, then the penalty code is told, and the stoppage is called after that.
void MATCH_AwardGoal(int end) {
    if (MATCH_IsPlayStopped()) return;
    gPlayCheck.goalFlag = 0;
    // Worked out ahead of MATCH_DecideGoal because that call needs the scoring side's last toucher
    // and fifth slot and the other side's slot 0.
    const int side = end != gMatch.endsSwapped ? 1 : 0;
    const TeamAIRecord& own = gTeamAI[side];
    const TeamAIRecord& other = gTeamAI[1 - side];
    MatchPlayer* carrier = MATCH_GetCarrier();
    const MatchPlayer* fifth = own.slots[4];
    const MatchPlayer* inGoal = other.slots[0];
    // -1 marks a missing player, which lets the scorer fall through from carrier to last toucher
    // to fifth slot. With no carrier, last toucher 7 gets the goal even if the fifth slot is
    // filled.
    GoalAward g = MATCH_DecideGoal(end, gMatch.endsSwapped, carrier ? carrier->index : -1, gTeams[side].lastTouch,
                                   fifth ? fifth->index : -1, inGoal ? inGoal->index : -1);
    MatchPlayer* scorer = PLAYER_ByIndex(g.scorer);
    MatchPlayer* goalie = PLAYER_ByIndex(g.goalie);
    MATCH_SetGoalScorer(PLAYER_Actor(scorer));
    PUCK_RaiseShotOnGoalFor(1, 0, goalie);
    GEVENT_Raise(6, scorer, goalie, 1, 0);
    GEVENT_Raise(12, scorer, goalie, 0, 0);
    PRACTICE_NoteGoal();
    PENALTY_OnGoal(side);
    PENALTY_NotePowerPlayGoal(side);
    MATCH_CallStoppage(PLAYER_Actor(scorer), 7);
    gGoalCelebration.SetScorer(PLAYER_Actor(scorer));
}
