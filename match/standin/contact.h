// What a hit asks of the fights, penalties and injuries: the body-check
// and stick moves call these with what they know of the hit; each turns it
// into the fight check, the infraction the referee judges and the injury
// roll. Each also records what reached it (CONTACT_HookLog), for tests.
#pragma once

struct MatchPlayer;

struct ContactHookLog {
    int fightChecks = 0, penaltyRatings = 0, injuryChecks = 0;
    int lastChecker = -1, lastTarget = -1, lastPower = 0, lastCheckType = 0;
    int fromBehind = 0; // penalty ratings of hits from behind
};
const ContactHookLog& CONTACT_HookLog();
void CONTACT_ResetHookLog();

// True when the hit starts a fight (hard hits only).
bool FIGHT_CheckHit(MatchPlayer* checker, MatchPlayer* target, int power);
// The referee judges the hit: power is the hit's power for a body check,
// and 0 for a stick check (check type 7).
void PENALTY_RateHit(MatchPlayer* checker, MatchPlayer* target, int power, int checkType, bool fromBehind);
// The injury check of a reaction that puts the target down.
void INJURY_CheckHit(MatchPlayer* target, int power);
// The player's injury level (0 none, 1 minor, 2 serious, 3 severe).
int INJURY_Level(const MatchPlayer* player);
