// Shot resolution at the goal mouth: whether a shot at goal misses by
// itself, whether the goaltender saves it, the zone of the goal line it is
// sent into, the goaltender reach tables' indexing and the spot rules, and
// the goaltender's confidence. Rules as functions of their facts; the
// caller makes the draws and hands them in.
#pragma once
#include <cstdint>

struct MatchTeam;

// The largest miss value: a shooter without balance always misses.
constexpr int32_t SHOT_MISS_MAX = 0x7FFFFFFF;

// The miss value m from the distance puck - net, the shooter's rating 5,
// his balance factor and the user's slap power (doubles above 90).
int32_t SHOT_MissValue(int32_t distance, int rating5, float balance, int slapPower);
// A natural miss for a draw out of 100 and the tuning's aim slider.
bool SHOT_MissesFrom(int32_t missValue, int aimSlider, int draw100);

// The save decision's terms. Goalie states: 0 and 3 the set stances.
int SHOT_SaveRatingIndex(int goalieState, float plannedX, float plannedHeight, bool mirrorHanded, int attackDir);
int SHOT_SaveGoalieTerm(int rating);
// Type slots: 0 one-timer, 1 near (within 960), 2 far; -1 for other states.
int SHOT_SaveTypeSlot(bool oneTimer, int goalieState, bool near);
// T from the team's counters; the used counter gains 20, the others lose 10.
int SHOT_SaveTypeTerm(int32_t counters[3], int slot);
int SHOT_SaveChanceTerm(int chance, float balance, uint32_t rulesWord);
int SHOT_SaveProbability(int aimFactor, int S, int T, int G, int lead);

struct SaveFacts {
    bool goalie;            // the defending side has a goaltender
    int goalieSide;         // 0 or 1
    int shootoutAttempts;   // the shootout attempt counter
    int chance;             // the shot chance byte
    int goalieState;
    float plannedX, plannedHeight;
    bool mirrorHanded;
    int attackDir;          // the goaltender's
    int rating;             // his rating of the chosen index (by SHOT_SaveRatingIndex)
    bool oneTimer, near;
    float balance;          // the shooter's
    uint32_t rulesWord;
    int aimFactor;          // the tuning's aim factor of the goaltender's side
    int lead;               // the goaltender's team's lead (negative trailing)
};
// True when saved; counters are the goaltender's team's shot-type counters.
bool SHOT_DecideSaveFrom(const SaveFacts& f, int32_t counters[3], int draw100);

// The zone of the goal line a shot is sent into.
struct ShotZone {
    int32_t x0, x1, h0, h1;
    int32_t cx, ch; // its centre
};
// onTarget: the shot goes into the mouth (saved or scored), else a miss;
// forced misses go 96 wider; wideRight picks the side of a middle miss (the
// caller's 50 in 100 draw).
ShotZone SHOT_BuildZone(float plannedX, float plannedHeight, bool fineAim, bool onTarget, bool forced,
                        bool wideRight);
// A miss of chance 0 is not steered: a point of the mouth from two draws.
void SHOT_UnsteeredMiss(int draw288, int draw192, float out[2]);

// Reach tables: a lateral column 0..39 and a height row 0..19, -1 where the
// spot lies outside the table (skipped).
int SHOT_ReachColumn(int32_t lateral);
int SHOT_ReachRow(int32_t height);
// The goaltender's slack in ticks from his rating 2; -1 unlimited.
int SHOT_ReachSlack(int rating2);
// An entry reaches the spot when its ticks are below arrival - 1, or, while
// no spot was chosen, below arrival + slack; 0 and 100 never reach.
bool SHOT_EntryReaches(int ticks, int arrival, bool chosen, int slack);

// The goaltender's confidence 0..100 from his team's counters.
int SHOT_ConfidenceFrom(int32_t nearCount, int32_t oneTimerCount);
