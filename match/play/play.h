// The rules that stop play without a foul: the delayed offside at the blue
// line, icing (touch, or without a touch on the international style), the
// two-line pass, a goalie holding the puck, the time limit of a penalty-shot
// or shootout attempt; and the whistle state every stoppage call sets.
//
// Positions here are attack-relative y values of the side concerned: its
// blue line to cross at +1412, the red line at 0, the opponent's goal line at
// +4272. Each check is a function of the facts it needs and answers the stop
// it asks for; the tick gathers the facts from the actors and makes the call.
#pragma once
#include <cstdint>

struct MatchPlayer;

// Ticks an attempt's shooter may carry the puck before the attempt ends as
// a miss.
constexpr int32_t ATTEMPT_HOLD_LIMIT = 600;

struct PlayCheckState {
    uint8_t possSide;        // the side that last had the puck
    uint8_t offsidePending;
    uint8_t zoneFlag[2];     // where the side last released the puck: 0 attacking half, 1 own half, 2 own zone
    uint8_t icingState;      // 0 none, 1 possible icing, 2 icing
    uint8_t passState;       // two-line pass: 0 none, 1 watching, 2 players offside
    uint8_t offsideMask;     // position bits of the players caught over the red line
    uint8_t whistle;         // 0 none, 1 call now, side + 2 a delayed call against that side
    uint8_t whistleReason;
    uint8_t signals;         // bit 0 icing signal, bit 1 offside signal
    uint8_t attemptTouches;
    int32_t attemptLooseTicks;
    int32_t attemptHeldTicks; // ticks the attempt's puck was carried since it was taken
    uint8_t goalFlag;
    int32_t callSide;        // the side of the pending call / that released the puck
    int32_t callTeam;        // the team (side) of the pending call, -1 none
};
extern PlayCheckState gPlayCheck;

// A stop the rules ask for: against side (its team), with the reason; the
// faceoff spot chosen by the rule when chooseSpot is set.
struct PlayStop {
    bool due = false;
    int side = -1;
    int reason = 0;
    bool chooseSpot = false;
};

// Everything cleared, possSide 0, callSide and callTeam -1 (match set-up).
void PLAY_Init();
// Both signals off; pending offside, icing, pass watch, offside mask, whistle
// and the attempt's loose ticks cleared.
void PLAY_Reset();
// A penalty-shot or shootout attempt goes live: its touches, loose ticks and
// carried ticks start from 0.
void PLAY_StartAttempt();
bool PLAY_IsIcingWatched();
int PLAY_GetWhistle();
uint32_t PLAY_PositionBit(const MatchPlayer* player);
// Kind 1 icing (events 100 on, 101 off), kind 2 offside (98 on, 99 off): an
// event only when the signal changes.
void PLAY_SetSignal(int kind, bool on);

// The puck beyond line L: y - 9 > L + 22 (strict) or y + 9 > L - 22 (loose).
bool PLAY_PuckBeyond(float y, int line, bool strict);
// A player beyond L: his attack y above L + 22 (strict) or L - 22 (loose).
bool PLAY_PlayerBeyond(int attackY, int line, bool strict);
// Icing without a touch: rules style (bits 26-27) 1, or 2 on an
// international rink by the rules word, the game mode or side 0's team.
bool PLAY_NoTouchIcing(uint32_t rules, int gameMode, int side0Team);

// The whistle state of a stoppage call: code 37 and the plain codes stop now;
// a penalty (code above 16) or an injury (15) is a delayed call against the
// player's side unless another call stands. side -1: no offending team.
void PLAY_RecordCall(int side, int code);

// The puck left its carrier: kind 1 a loss at a stoppage or a deflection,
// else a shot or a pass; puckY attack-relative for the releasing side
// (callSide). Starts the icing watch (unless the side is short-handed) and
// the two-line pass watch.
void PLAY_OnRelease(int kind, float puckY);
// A player took the puck (attempt: a penalty-shot or shootout attempt runs;
// lastToucher: the possession record's, for a two-line pass call).
PlayStop PLAY_OnPossession(MatchPlayer* player, bool attempt, MatchPlayer* lastToucher);
// A touch without possession (a save's rebound, a deflection): the holder
// when somebody holds the puck; else the touch counts as a possession and a
// release of kind 1 (an attempt's touches do not count).
MatchPlayer* PLAY_OnDeflection(MatchPlayer* player);
// A two-line pass caught at its reception.
PlayStop PLAY_CheckPassReceiver(MatchPlayer* player, MatchPlayer* lastToucher);

struct IcingFacts {
    bool icingOn = true, live = true, carried = false, noTouch = false;
    float puckY = 0;                // attack-relative for the releasing side
    float puckX = 0;
    float distanceToNet = 1e9f;     // to the net the puck travels toward
    bool defendingGoalieOnIce = true;
    MatchPlayer* releaser = nullptr;
};
PlayStop PLAY_CheckIcing(const IcingFacts& f);

struct OffsideFacts {
    bool offsideOn = true, option4 = false, carried = false;
    float puckY = 0;                  // attack-relative for the attacking side
    int attackSide = 0;
    int count = 0;                    // the attacking side's players on the ice
    const int* attackY = nullptr;     // their attack y
    const bool* isHolder = nullptr;
    MatchPlayer* const* players = nullptr;
    MatchPlayer* carrierOrLastToucher = nullptr;
    MatchPlayer* lastToucher = nullptr;
};
PlayStop PLAY_CheckOffside(const OffsideFacts& f);

struct PassFacts {
    bool passOn = true, gameMode4 = false;
    float puckY = 0;                  // attack-relative for callSide
    int count = 0;                    // callSide's players on the ice
    const int* attackY = nullptr;
    const int* positionCode = nullptr;
};
void PLAY_CheckTwoLinePass(const PassFacts& f);

// The goalie freeze: the larger cover count of the two goalies (0 ignored)
// above 20, or a goalie carrying the puck for more than 80 ticks.
struct FreezeFacts {
    int cover[2] = {0, 0};
    MatchPlayer* goalie[2] = {nullptr, nullptr};
    MatchPlayer* carrier = nullptr;   // when a goalie carries it
    int carriedTicks = 0;
};
PlayStop PLAY_CheckGoalieFreeze(const FreezeFacts& f);

// One tick of the play checks on its facts (the tick's PLAY_Check gathers
// them from the actors, the possession record and the lines). halted: play
// is halted; clockZero: the clock shows 0:00.00; attempt: an attempt runs;
// looseNow: the puck is loose; caughtNow: a goalie holds it; carrierExists:
// somebody carries it. armUp receives the referee's arm.
struct PlayFacts {
    bool halted = false, clockZero = false, attempt = false, looseNow = true, caughtNow = false, carrierExists = false;
    bool gameMode4 = false, live = true;
    MatchPlayer* attemptShooter = nullptr;
    int slot17Player = -1; // side 0's line record, 17th slot: named with a net knocked off (reason 10)
    PassFacts pass;
    FreezeFacts freeze;
    OffsideFacts offside;
    IcingFacts icing;
};
PlayStop PLAY_CheckFacts(const PlayFacts& f, bool* armUp);

// The goal: the scoring side of a net's end, the scorer (the holder, else the
// side's last toucher, else its fifth on-ice slot) and the goalie of the
// other side (none in an empty net).
struct GoalAward {
    int side = -1;
    int scorer = -1, goalie = -1;
    bool emptyNet = false;
};
GoalAward MATCH_DecideGoal(int end, int endsSwapped, int holderPlayer, int lastTouch, int fifthSlotPlayer,
                           int goalieSlotPlayer);

// Makes the stop the rules asked for (against side's team, none for -1).
void PLAY_MakeStop(const PlayStop& stop);

// The tick's play checks: gathers the facts from the actors, the possession
// record, the lines and the rules word, runs PLAY_CheckFacts and makes the
// stop it asks for (the whistle a stoppage call set included).
void PLAY_Check();
// The attack-relative y of a rink y for a side (its attack direction).
float PLAY_AttackY(int side, float y);

// A goal into the net at end (1 the net at +y, 0 at -y): nothing while play
// is stopped; else the scorer and goalie are decided, events 5 (a = 1), 6
// and 12 are raised and the stoppage of reason 7 is called for the scorer.
void MATCH_AwardGoal(int end);
