/*
 * Puts action records back to zero, for one actor or the whole table.
 */
#include "match/action/action.h"

#include "match/records/records.h"

void CHOREO_ResetActionState(Actor* actor) {
    if (actor && actor->actionState) *actor->actionState = ActionState{};
}

void ACTION_ResetAll() {
    for (ActionState& s : gActionStates) s = ActionState{};
}
