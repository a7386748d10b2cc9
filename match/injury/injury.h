// Injuries: a hard hit may hurt the player hit. The roll decides whether he
// plays on, whether the referee waits for his team's touch (stoppage 15) or
// stops play at once (12); the injury is written to the player's set-up
// entry (kept after the match), and once every ten clock seconds the injury
// clocks run down: a player with a minor injury comes back to his bench.
#pragma once
#include <cstdint>

struct Actor;
struct MatchPlayer;

struct InjuryRecord {
    int32_t mustLeave[40]; // 0 none, 1 minor, 2 serious, 3 severe
    int32_t handling[40];  // 1 play on, 2 delayed whistle, 3 stop now
    int32_t time[40];      // in steps of ten clock seconds
    int32_t part[40];      // the body part, 0..31
    int32_t state;         // the last injury's handling kind, 0 after the drop
    int32_t injuredFlag;
    int32_t captionVictim, captionHitter, captionType, captionPart;
    int32_t injuries;      // counted for the match's summary
};
extern InjuryRecord gInjury;

void INJURY_Init();
// The roll of a hit: the severity (0 none). Draws: the rating test, the rate
// test, the severity.
int INJURY_Roll(MatchPlayer* hit, int strength);
// 1 when the hit injured the player.
int INJURY_CheckHit(Actor* hitter, Actor* hit, int strength);
void INJURY_Tick();
// The puck was dropped: another injury may happen.
void INJURY_OnDrop();
int INJURY_GetInjuredFlag();
void INJURY_ClearInjuredFlag();
void INJURY_SetCaption(int victim, int hitter, int type, int part);
void INJURY_ClearCaption();
// The player's must-leave severity.
int INJURY_IsMustLeave(const MatchPlayer* player);
// The persistent injury bits of a player's set-up entry: part in bits
// 20-24, kind in 25-27.
uint32_t INJURY_PersistentWord(const MatchPlayer* player);
constexpr uint32_t INJURY_PERSISTENT_BITS = 0xFFu << 20;
