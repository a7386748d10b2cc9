// Stand-ins of the team AI parts not built yet, used by the role engine, the
// role tree and the puck-carrier decision, each replaced by its own code:
//
//  - The roles of the defence, forecheck, neutral-zone, zone, penalty-kill
//    and off-play families share one behaviour (the offence's are
//    ai/offence's): a carrier skates at the net he attacks and asks the
//    carrier decision (kind 6); the head of his team's puck-distance list
//    (no goalie) chases a loose puck; the others hold spots of a fixed
//    formation around the puck (defenders between the puck and their net);
//    against a carrier the head of the list skates at him and checks him at
//    240, and defenders near a shot block it; off-play roles face the puck.
//    Their enter handlers and exit tests do nothing.
//  - The team systems' values: the defence system's state follows the
//    puck (1 in the team's own zone, 2 in the neutral zone, 3 forecheck in
//    the other zone); the rush flag, rush ranks, the breakaway flag, the
//    no-release count, the ticks since the faceoff and the neutral-zone group
//    are neutral; tactics bytes are 0; every balance factor is 1.
//  - The deke the decision asks for records the call and starts nothing.
#pragma once
#include <cstdint>

struct Actor;
struct MatchPlayer;
struct MatchTeam;
struct RoleAgent;

int AISTANDIN_RoleUpdate(int id, RoleAgent* agent, void* data);
int AISTANDIN_RoleEnter(int id, RoleAgent* agent, void* data);
int AISTANDIN_RoleExitTest(int id, RoleAgent* agent, void* data);

int AISTANDIN_DefenceState(const MatchTeam* team);
int AISTANDIN_RushFlag();
int AISTANDIN_RushRank(const MatchPlayer* player);
int AISTANDIN_BreakawayFlag(const MatchPlayer* player);
int AISTANDIN_NoReleaseTicks(const MatchTeam* team);
int AISTANDIN_TicksSinceFaceoff();
int AISTANDIN_FormationSpotY(const MatchPlayer* player);
bool AISTANDIN_InNeutralZoneGroup(const MatchPlayer* player);
bool AISTANDIN_PuckPastDefensiveLine(const MatchTeam* team);
bool AISTANDIN_PuckHold();
int AISTANDIN_TacticsByte(const MatchTeam* team, int n);
// The tactics depth entry (0..4) of the goalie's outlet pass: 2.
int AISTANDIN_TacticsDepth(const MatchTeam* team);
float AISTANDIN_BalanceFactor(const MatchPlayer* player);
