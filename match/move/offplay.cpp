/*
 * Starts a random animation from a fixed set and marks the actor uninterruptible while it runs.
 * play_one sets the flag, and MOVE_IdleFrame, called back with the animation's state, clears it at
 * the end so that the next request can start another.
 */
#include "match/move/offplay.h"

#include "match/action/action.h"
#include "match/choreo/choreo.h"
#include "match/rand/rand.h"
#include "match/records/records.h"

#include <algorithm>
#include <iterator>

namespace {

template <size_t N>
bool one_of(int32_t id, const int32_t (&ids)[N]) {
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

template <size_t N>
int play_one(Actor* a, const int32_t (&ids)[N], bool restart) {
    if (!a || a->frozen || !a->actionState) return 0;
    ActionState& st = *a->actionState;
    // A flag left by some other animation doesn't count: it is cleared, so the test below holds
    // only for one of this set.
    if (restart || !one_of(CHOREO_CurrentId(a), ids)) st.flags &= ~uint32_t(ACT_UNINTERRUPTIBLE);
    if (st.flags & ACT_UNINTERRUPTIBLE) return 1; // one of them plays on
    const int32_t id = ids[RAND_Next(int(N))];
    if (CHOREO_StartAnim(a, id, 0x10, 2.0f, 0, false, true, MOVE_IdleFrame, CHOREO_StepClamped))
        st.flags |= ACT_UNINTERRUPTIBLE;
    // Also 1 when the start failed; the flag then stays clear.
    return 1;
}

} // namespace

int MOVE_PlayOffPlayIdle(Actor* a, bool restart) {
    if (!a || a->frozen) return 0;
    ACTOR_SetSpeed(a, 0.0f);
    a->idle = 1;
    return play_one(a, MOVE_IDLES, restart);
}

int MOVE_PlayCelebration(Actor* a) {
    return play_one(a, MOVE_CELEBRATIONS, false);
}

void MOVE_IdleFrame(AnimState* state) {
    Actor* a = CHOREO_ActorOf(state);
    if (!a || a->frozen || !state || !(state->flags & ANS_ENDED)) return;
    if (a->actionState) a->actionState->flags &= ~uint32_t(ACT_UNINTERRUPTIBLE);
    CHOREO_AnimDone(state);
}
