#include "engine/anim/playback.h"

#include "shell/loader/tagged.h"
#include "sys/mem/mem.h"

#include <cstring>

namespace {

AnimPool g_pool{};
AnimPool g_saved{};
AnimState* g_saveArea = nullptr;
bool g_isSaved = false;
CClock* g_advanceClock = nullptr;
CClock* g_poseClock = nullptr;

size_t poolBytes(int capacity) {
    return size_t(capacity) * sizeof(AnimState);
}

} // namespace

bool ANInit(int n, int memoryFlags, CClock* advanceClock, CClock* poseClock) {
    if (n <= 0) n = 100;
    ANShutdown();
    const int capacity = n + 1;
    const size_t bytes = poolBytes(capacity);
    auto* states = static_cast<AnimState*>(MEM_alloc("ANIMSTAT", int(bytes), memoryFlags));
    auto* save = static_cast<AnimState*>(MEM_alloc("ANIMSAVE", int(bytes), memoryFlags));
    if (!states || !save) {
        if (states) MEM_free(states);
        if (save) MEM_free(save);
        return false;
    }
    std::memset(static_cast<void*>(states), 0, bytes);
    std::memset(static_cast<void*>(save), 0, bytes);
    g_pool = AnimPool{capacity, 0, 0, nullptr, nullptr, states};
    g_saveArea = save;
    ANInitFreeList();
    ANSetDefaultClocks(advanceClock, poseClock);
    g_isSaved = false;
    return true;
}

void ANShutdown() {
    if (g_pool.states) MEM_free(g_pool.states);
    if (g_saveArea) MEM_free(g_saveArea);
    g_pool = AnimPool{};
    g_saved = AnimPool{};
    g_saveArea = nullptr;
    g_isSaved = false;
}

void ANInitFreeList() {
    AnimState* s = g_pool.states;
    for (int i = 0; i < g_pool.capacity; i++) {
        s[i].animation = AnimRecord{nullptr, 0};
        s[i].status = 0;
        s[i].previous = i > 0 ? &s[i - 1] : nullptr;
        s[i].next = i + 1 < g_pool.capacity ? &s[i + 1] : nullptr;
    }
    g_pool.freeCount = g_pool.lowestFree = g_pool.capacity;
    g_pool.freeHead = g_pool.capacity ? &s[0] : nullptr;
    g_pool.freeTail = g_pool.capacity ? &s[g_pool.capacity - 1] : nullptr;
}

void ANSetDefaultClocks(CClock* advanceClock, CClock* poseClock) {
    g_advanceClock = advanceClock;
    g_poseClock = poseClock;
}

const AnimPool& ANPool() {
    return g_pool;
}

AnimState* NewAnimState() {
    // One record always stays free, so the free list is never empty.
    if (g_pool.freeCount <= 1 || !g_pool.freeHead) {
        FatalError("NewAnimState: no free animstates.\n");
        return nullptr;
    }
    AnimState* s = g_pool.freeHead;
    g_pool.freeHead = s->next;
    if (g_pool.freeHead) g_pool.freeHead->previous = nullptr;
    else g_pool.freeTail = nullptr;
    g_pool.freeCount--;
    if (g_pool.freeCount < g_pool.lowestFree) g_pool.lowestFree = g_pool.freeCount;
    s->next = s->previous = nullptr;
    s->flags = 0;
    s->status = ANST_INUSE;
    return s;
}

AnimState* ANFreeState(AnimState** chain, AnimState* state) {
    if (!state || !(state->status & ANST_INUSE)) return nullptr;
    AnimState* following = state->next;
    if (state->previous) state->previous->next = following;
    if (following) following->previous = state->previous;
    if (chain && *chain == state) *chain = following;
    state->animation = AnimRecord{nullptr, 0};
    state->status = 0;
    state->next = nullptr;
    state->previous = g_pool.freeTail;
    if (g_pool.freeTail) g_pool.freeTail->next = state;
    else g_pool.freeHead = state;
    g_pool.freeTail = state;
    g_pool.freeCount++;
    return following;
}

void ANSetFlags(AnimState* state, uint16_t bits) {
    if (state) state->flags = uint16_t(state->flags | bits);
}
void ANClearFlags(AnimState* state, uint16_t bits) {
    if (state) state->flags = uint16_t(state->flags & ~bits);
}
void ANSetStatus(AnimState* state, uint16_t bits) {
    if (state) state->status = uint16_t(state->status | bits);
}

int ANSaveStates() {
    if (g_isSaved) {
        FatalError("ANSaveStates: state has already been saved without being restored");
        return 0;
    }
    if (!g_pool.states) return 0;
    g_saved = g_pool;
    std::memcpy(static_cast<void*>(g_saveArea), g_pool.states, poolBytes(g_pool.capacity));
    g_isSaved = true;
    return 1;
}

int ANRestoreStates() {
    if (!g_isSaved) {
        FatalError("ANRestoreStates: state has not been saved or has already been restored");
        return 0;
    }
    g_pool = g_saved;
    std::memcpy(static_cast<void*>(g_pool.states), g_saveArea, poolBytes(g_pool.capacity));
    g_isSaved = false;
    return 1;
}
