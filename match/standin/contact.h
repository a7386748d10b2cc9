// What a hit asks of the pieces not built yet: the fight check, the penalty
// rating of a hit and the injury check. Each records what reached it, for
// tests, and decides nothing: no fight starts, no penalty is called, nobody
// is hurt.
#pragma once

struct MatchPlayer;

struct ContactHookLog {
    int fightChecks = 0, penaltyRatings = 0, injuryChecks = 0;
    int lastChecker = -1, lastTarget = -1, lastPower = 0, lastCheckType = 0;
    int fromBehind = 0; // penalty ratings of hits from behind
};
const ContactHookLog& CONTACT_HookLog();
void CONTACT_ResetHookLog();

// True when the hit starts a fight.
bool FIGHT_CheckHit(MatchPlayer* checker, MatchPlayer* target, int power);
// The penalty check rates the hit (it may call a penalty).
void PENALTY_RateHit(MatchPlayer* checker, MatchPlayer* target, int power, int checkType, bool fromBehind);
// The injury check of a reaction that puts the target down.
void INJURY_CheckHit(MatchPlayer* target, int power);
// The player's injury level (0 none).
int INJURY_Level(const MatchPlayer* player);
