// Off-play moves: idles while play waits and goal celebrations. Each plays
// one of a few animations at double rate, chosen by the game's generator,
// and holds it (uninterruptible) until it ends; a request while one of them
// plays leaves it alone unless the caller asks for a restart.
#pragma once
#include <cstdint>

struct Actor;
struct AnimState;

constexpr int32_t MOVE_IDLES[5] = {0x120011, 0x12003B, 0x120016, 0x12003A, 0x120031};
constexpr int32_t MOVE_CELEBRATIONS[3] = {0x150020, 0x15003A, 0x15003E};

// 0 for a frozen actor, else 1. The idle stops the actor and sets his idle
// byte (the posing treats him as frozen until his re-initialisation).
int MOVE_PlayOffPlayIdle(Actor* actor, bool restart);
int MOVE_PlayCelebration(Actor* actor);
// The moves' callback: at the end the move may be interrupted again.
void MOVE_IdleFrame(AnimState* state);
