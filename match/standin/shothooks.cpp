/*
 * Answers passing's questions about the shot and records its calls. The weak functions can be
 * replaced one by one at link time. A one-timer that begins sets the kind and row that the getters
 * then report; firing does not clear them, only the reset does.
 */
#include "match/standin/shothooks.h"

#include "engine/anim/playback.h"
#include "match/choreo/choreo.h"
#include "match/records/records.h"
#include "match/shot/shot.h"

namespace {
ShotHookCalls g_calls;
int g_kind;
bool g_row;

int index_of(const Actor* a) {
    return a ? a->index : -1;
}
} // namespace

__attribute__((weak)) bool SHOT_IsActive() {
    return false;
}
__attribute__((weak)) bool SHOT_IsPuckReleased() {
    return false;
}
__attribute__((weak)) Actor* SHOT_GetShooter() {
    return nullptr;
}
__attribute__((weak)) bool SHOT_HasRow() {
    return g_row;
}
__attribute__((weak)) int SHOT_GetKind() {
    return g_kind;
}
__attribute__((weak)) void SHOT_ReleaseWindup(Actor* actor) {
    ++g_calls.releaseWindup;
    g_calls.lastActor = index_of(actor);
}
// The kind goes to the call log only, so SHOT_GetKind does not change.
__attribute__((weak)) void SHOT_Setup(Actor* actor, int kind, int, int) {
    ++g_calls.setup;
    g_calls.lastActor = index_of(actor);
    g_calls.lastKind = kind;
}
// A null row or an animation that fails to start returns 0 before anything is recorded, so the
// earlier kind and row stand.
__attribute__((weak)) int SHOT_BeginOneTimer(Actor* actor, const ShotMoveRow* row, int kind, float) {
    // The row's animation plays, so that its contact frame meets the puck.
    if (!row || !CHOREO_StartAnim(actor, int32_t(row->anim), ANS_CALLEACHFRAME | ANS_HOLD, 1.0f, 0, false, false,
                                  nullptr, nullptr))
        return 0;
    ++g_calls.begin;
    g_calls.lastActor = index_of(actor);
    g_kind = kind;
    g_row = true;
    return 1;
}
__attribute__((weak)) void SHOT_FireOneTimer(Actor* actor, int noSetup) {
    ++(noSetup ? g_calls.fireNoSetup : g_calls.fire);
    g_calls.lastActor = index_of(actor);
}
__attribute__((weak)) void SHOT_FireOneTimerOnContact(Actor* actor) {
    ++g_calls.onContact;
    g_calls.lastActor = index_of(actor);
}

ShotHookCalls SHOTHOOK_Calls() {
    return g_calls;
}
void SHOTHOOK_Reset() {
    g_calls = ShotHookCalls{};
    // The cleared record holds 0 here, which would read as an actor's index; -1 means none.
    g_calls.lastActor = -1;
    g_kind = 0;
    g_row = false;
}
