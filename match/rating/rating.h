// Player ratings: 17 base ratings loaded from the line-up at match start and
// the effective ratings the simulation reads, recomputed from the base
// through eleven trait bytes and two side-wide modifiers (momentum is one);
// trait votes; the five-category team strength of the selection screens.
#pragma once
#include <cstdint>

struct Actor;
struct MatchPlayer;
struct MatchTeam;
struct SetupPlayerEntry;

int RATING_Get(const MatchPlayer* p, int index, int useBase);
int RATING_GetOfActor(const Actor* a, int index, int useBase);
int RATING_GetSquared(const MatchPlayer* p, int index);
int RATING_GetScaled(const MatchPlayer* p, int index);
void RATING_SetTrait(MatchPlayer* p, int trait, int assign, int value);
void RATING_SetSideModifier(MatchTeam* t, int index, int assign, int value, int now);
bool RATING_HasTrait(const MatchPlayer* p, int trait);
void RATING_Recompute(MatchPlayer* p);
// One player a call, players 0..39 in turn, recomputed when marked dirty.
void RATING_RecomputeNext();
int RATING_NextCursor();
// Back to player 0, as at the match's start.
void RATING_ResetCursor();
// Base and effective ratings of all 40 players from the set-up's line-ups.
void RATING_LoadAll();
bool RATING_IsStarPlayer(const MatchPlayer* p);

// The late-game clutch boost (trait 2) holds for the player.
bool RATING_ClutchHolds(const MatchPlayer* p);

bool ACTOR_IsPhysicalPlayer(const Actor* a);
bool ACTOR_HasHardShot(const Actor* a);
bool ACTOR_HasAccurateShot(const Actor* a);
int ACTOR_ShotStrength(const Actor* a);
bool ACTOR_HasAnyTrait(const Actor* a);

// Five categories 0..100 into out[0..4] and their mean into out[5] (when out
// is given); returns the mean.
int TEAM_GetStrength(int side, int fromSetup, int* out);

// A 6-bit field of a line-up entry: word (0..17) and first bit.
int RATING_EntryField(const SetupPlayerEntry& e, int word, int bit);
