// The puck carrier's decision: from his role's situation kind (0..14) the
// carrier values a pass to each teammate, a shot and a dump (scores out of
// 1000, each on its own period of ticks) and draws against them whether to
// pass, shoot (near the net sometimes deke), dump or keep skating. Also the
// per-tick bookkeeping that feeds it (the decision clock, the pressure
// masks round the carrier, one teammate's support counts a tick, the
// carrier's pressure score) and the goalie's outlet pass.
//
// Every chance draws RAND_Next in the order written below; nothing else
// draws here.
#pragma once
#include <cstdint>

struct Actor;
struct MatchPlayer;
struct MatchTeam;
struct PlayerAIRecord;

struct DecisionState {
    int32_t clock;         // ticks since the carrier took the puck
    int32_t outletCounter; // the goalie's outlet pass waits on it
    uint8_t nearMask;      // opponents round the carrier by direction class, within 384
    uint8_t wideMask;      // and within 720
    MatchPlayer* support;  // the teammate whose counts were refreshed this tick
};
extern DecisionState gDecision;

enum : int { DECIDE_NOTHING = 0, DECIDE_PASS = 2, DECIDE_SHOT = 4, DECIDE_DUMP = 5 };

int AI_DecidePuckCarrier(int kind, PlayerAIRecord* ai, MatchPlayer* mp, Actor* actor);
void AI_DecisionTick();
void AI_CarrierPressureStep();
void AI_ResetDecisionClock();
// Match set-up: the clock, counters and masks cleared.
void AI_ResetDecision();
int AI_GoalieOutletPass(PlayerAIRecord* ai, MatchPlayer* goalie, MatchTeam* team);

// The kind's periods (pass, shot, dump); 0 never evaluated.
void AI_DecisionPeriods(int kind, int periods[3]);
// The value functions as the decision runs them, for the carrier's current
// masks (tests read them one by one).
int AI_BestPassValue(int kind, MatchPlayer* carrier, MatchPlayer** receiver);
int AI_ShotValue(int kind, MatchPlayer* carrier);
int AI_DumpValue(int kind, MatchPlayer* carrier);
// Steps 3 and 4 of the decision: below the blue line pressure ahead or to
// the sides raises every value by half and the tendencies move the pass
// value; at or above it the zone penalties come off non-zero values; the
// pass and shot values are kept at 0 or more.
void AI_AdjustValues(MatchPlayer* carrier, int* P, int* S, int* D);
// The draws: 2 pass, 4 shot, 5 dump, 0 nothing; a pass is tried first when
// P >= S.
int AI_DrawDecision(int P, int S, int D);
// The zone penalties of a carrier at or above the blue line.
void AI_ZonePenalties(MatchPlayer* carrier, int* passPenalty, int* shotPenalty);

// The tendency values A and B (0..16, neutral 8) and the handling class the
// decision reads from a player (neutral: 8, 8 and 2).
int AI_TendencyA(const MatchPlayer* p);
int AI_TendencyB(const MatchPlayer* p);
int AI_HandlingClass(const MatchPlayer* p);

// Counting helpers of the team layer. Opponents are skaters of the other
// team's on-ice list; positions in the player's attacking frame.
// out[0] teammates and out[1] opponents within 240 of the player's path to
// the goal he attacks, out[2] both, out[3] opponents within 720.
void TEAM_CountPressure(const MatchPlayer* player, const MatchTeam* team, int out[4]);
// out[1] (and out[2]) opponents of team within 288 of the passer, the
// receiver or the path between them.
void TEAM_CountPathDefenders(const MatchPlayer* from, const MatchPlayer* to, const MatchTeam* team, int out[3]);
// Opponents within range on both axes; out (4 quadrant counts) when given.
int TEAM_CountOpponentsNear(const MatchPlayer* player, int range, uint8_t out[4]);
