// The 49 story conditions a script's decisions name. Each reads a StoryFacts
// record, the match as the stories see it, for a target side s (0 or 1) and
// player slot k (0-19, -1 for a team), so that every rule can be checked on
// any situation without a match behind it.
#pragma once
#include <cstdint>

constexpr int STORY_CONDITIONS = 49;
constexpr int STORY_RATINGS = 17;

struct StoryPlayerFacts {
    // What the stories count of a player this match.
    int seconds = 0;          // seconds played
    int shotsFaced = 0;
    int goalsAgainst = 0;
    int consecutiveSaves = 0;
    int shotsThisPlay = 0;    // shots faced since the last stoppage
    int hitsThisShift = 0;    // 5 bits
    int checkPartner = -1;    // the player he last hit, -1 none
    // From the match.
    int status = 0;           // 3 in the penalty box
    bool gone = false;        // out of the match
    bool onIce = false;
    int milestone = -1;       // the milestone his goal or point reaches, -1 none
    int ratings[STORY_RATINGS] = {};
};

struct StoryFacts {
    int goals[2] = {}, shots[2] = {}, shootoutGoals[2] = {};
    int secondsLeft = 1200;
    int period = 0;           // 0-2, 3 overtime, 255 shootout-only game
    int periodStarts = 0;     // period starts so far, 0 during the first
    int goalie[2] = {-1, -1}; // current goalies (player numbers), -1 empty net
    int goon[2] = {-1, -1};
    bool attacksDown[2] = {}; // the side attacks toward -y
    int faceoffY = 0;
    int lastToucher = -1;     // player number, -1 none
    int pendingPenalties[2] = {};
    bool releasedOnGoal[2] = {};
    int gameType = 2;         // 2 quick game, 3 shootout
    uint32_t rules = 0;       // overtime kind in bits 19-21
    int firstTeamKind = 0;
    bool trophyGame = false;
    bool gameOver = false;
    StoryPlayerFacts player[2][20];
    const StoryPlayerFacts& of(int side, int slot) const;
};

struct StoryCondition {
    const char* name;
    bool takesParameter;
    bool (*test)(const StoryFacts& f, int s, int k, int p);
};

// The conditions in registry order (0-48).
const StoryCondition* STORY_Condition(int index);
const StoryCondition* STORY_FindCondition(const char* name); // null when unknown
