// What the steering asks of pieces not built yet: the behaviour slot's busy
// flags, the set-play lock, the breakaway-defender role test, the receiver of
// a pass in flight and the game-play option word. Each is a weak definition,
// so the piece that builds it replaces it simply by defining the name.
#pragma once
#include <cstdint>

struct Actor;
struct MatchPlayer;

// The behaviour flags of the actor's behaviour slot: 0x1 busy for a
// human-controlled actor, 0x2 for an AI-controlled one.
int AI_GetBehaviourFlags(const Actor* actor);
// A set play drives the players.
bool AI_IsSetPlayLocked();
// The player's role stack holds the breakaway defender.
bool AI_IsBreakawayDefender(const MatchPlayer* player);
// The receiver of the pass in flight, null when none.
Actor* PASS_GetReceiver();
// The game-play option bits (low two bits: the game-play level; 0x40000000:
// the sprint option).
uint32_t AI_GetGameplayOptions();
void AI_SetGameplayOptions(uint32_t bits);
