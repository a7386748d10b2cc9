// The goalie pull and the late-game push. A team the computer plays that
// trails by one or two in the last seconds of the third period, or any team
// about to get a power play (a delayed penalty against the other side while
// it has the puck), replaces its goalie with an extra attacker; a team that
// does not lead in the last ten minutes of the third period (or in overtime)
// plays with a push that lifts its players and changes its line choice.
#pragma once
#include <cstdint>

struct Actor;
struct MatchPlayer;

// Every tick from the team tick of a team in attack mode.
void PULL_AttackTick(int side);
void PULL_Tick(int side);
// Both teams when play stops (the stoppage phase).
void PULL_ReviewAtStoppage(int side);
bool PULL_IsLateGameSituation(int side);
bool PULL_IsDelayedPenaltySituation(int side);
// The seconds at which the late pull starts: 4.5 clock ticks a second,
// rounded half to even (22 at 5 ticks a second, 68 at 15).
int PULL_LateSeconds(int ticksPerSecond);

// Worked out anew at match set-up and at every stop of play.
void PUSH_Update();
bool PUSH_IsOn(int side);
bool PUSH_IsEffective(int side);
bool ACTOR_HasClutchBoost(const Actor* actor);

// The team's on-ice players but the given one whose zone flags meet the
// mask, into out (up to 7); their count.
int TEAM_ListTeammatesWithFlags(uint32_t mask, const MatchPlayer* player, int side, MatchPlayer** out);

// Pulls and returns counted for the tests and the summary.
struct PullCounts {
    int late[2], delayed[2], faceoff[2], returns[2];
};
const PullCounts& PULL_GetCounts();
void PULL_ResetCounts();
