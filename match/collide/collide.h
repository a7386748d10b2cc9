// Skaters against each other and against the rink, once a tick after the
// puck: bodies are kept apart (one stays, the other is pushed clear),
// opposing skaters running into each other slow down, bodies and stick
// blades stay out of the boards, the corner arcs and the goal cages, a fast
// skater can knock a net off its moorings and a head-on crash shakes the
// glass.
//
// Beside it, the puck carrier's balance (0..600,000): body contact, checks,
// pokes, hooks and dekes drain it, his rating 8 restores it each tick, and a
// hit that empties it knocks the puck loose.
#pragma once
#include <cstdint>

struct Actor;
struct MatchPlayer;

// Separation sizes: bodies within D in x and in y are pushed to D + 4.
constexpr float COLLIDE_SIZE = 144.0f;
constexpr float COLLIDE_SIZE_CHECKING = 108.0f;

// The per-tick pass over the on-ice actors (the referee first).
void COLLIDE_Skaters();
// Ticks the pass has run (no reader in the match; tests).
uint32_t COLLIDE_TickCount();
void COLLIDE_Pair(Actor* a, Actor* b);
void COLLIDE_Separate(Actor* a, Actor* b, float offset);
void COLLIDE_BodySlowdown(Actor* a, Actor* b);
// The cosine between a's direction of travel and the direction from a to b.
float COLLIDE_Closing(const Actor* a, const Actor* b);
// With d = weight(a) - weight(b): 0 above 100, else 1 - (max(d, -100) + 100) x 0.005.
float COLLIDE_MassFactor(const Actor* a, const Actor* b);
float COLLIDE_MassFactorOf(int weightA, int weightB);
// A player's weight code (bits 10-19 of the first word of his line-up entry).
int MOVE_PlayerWeight(const MatchPlayer* p);

// The rink tests of one actor; each answers whether it acted.
bool COLLIDE_Corners(Actor* actor);
bool COLLIDE_Boards(Actor* actor);
// wallDegrees: the direction into the wall (0 +y, 90 +x, 180 -y, 270 -x).
void COLLIDE_BoardBump(Actor* actor, float wallDegrees);
bool COLLIDE_NetCage(Actor* actor);
bool COLLIDE_StickNet(Actor* actor);
// During live play a skater faster than 40 outside a shot attempt knocks the
// net at his end off (1 in 200), stoppage 10 and event 50.
void COLLIDE_KnockNetOff(Actor* skater);
// The actor index of the last skater who knocked a net off (the cut-scene's cast), -1 none.
int COLLIDE_NetCrasher();

// What the glass was asked to do (the arena's shake): count and last strength.
struct GlassHits {
    int count = 0;
    float x = 0, y = 0, strength = 0;
};
const GlassHits& COLLIDE_GlassHits();
// A glass or board hit at (x, y) of the strength (a crash into the boards).
void COLLIDE_NoteGlass(float x, float y, float strength);
// The counters, the glass requests and the net crasher.
void COLLIDE_ResetCounters();

// ---- Balance ----
enum {
    BALANCE_DEKE = 0,
    BALANCE_PROTECT,
    BALANCE_HIT,
    BALANCE_BIGHIT,
    BALANCE_HOOK,
    BALANCE_POKE,
    BALANCE_CONTACT,
};
constexpr int32_t BALANCE_MAX = 600000;
extern const int32_t BALANCE_COSTS[7];

// Every change of possession: the balance starts from the passer's rating 6
// (x 600,000 / 200) when a pass is on, else 100,000.
void BALANCE_Reset(MatchPlayer* carrier);
// Each tick while a team has the puck: the carrier gains rating 8 squared;
// the two nearest opponents within 480 drain it by distance and rating 11.
void BALANCE_Tick();
// Loses the cost of the index; may knock the puck loose.
void BALANCE_Hit(int costIndex);
void BALANCE_Lose(int32_t amount, bool knockLoose);
void BALANCE_Gain(int32_t amount);
// 1 for a goaltender; else balance / 600,000 x the tuning's board slider, at most 1.
float PLAYER_GetBalanceFactor(const MatchPlayer* p);
// The carrier the balance belongs to, null when none.
MatchPlayer* BALANCE_Carrier();
// The loss one opponent at distance d with rating 11 r causes (a goaltender: q 10,000).
int32_t BALANCE_NearLoss(float d, int rating11, bool goaltender);
