/*
 * Supplies weak goaltending defaults, which the linker drops for any ordinary definition of the
 * same name.
 */
#include "match/standin/savehooks.h"

#include "match/records/records.h"

__attribute__((weak)) void GOALIE_PlanSave(Actor*, int, int, int32_t, const int32_t*, bool) {}
__attribute__((weak)) void GOALIE_ClearPlan(Actor*) {}
__attribute__((weak)) void GOALIE_Cover(Actor*, int) {}
__attribute__((weak)) void GOALIE_SlideLeft(Actor*) {}
__attribute__((weak)) void GOALIE_SlideRight(Actor*) {}
// A null goalie counts as not under AI; otherwise a negative user means no human controls him.
__attribute__((weak)) bool GOALIE_IsUnderAI(const Actor* goalie) {
    return goalie && goalie->user < 0;
}
__attribute__((weak)) int GOALIE_GetState(const Actor*) {
    return 0;
}
