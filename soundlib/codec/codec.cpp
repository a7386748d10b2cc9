/*
 * Manages the four codec states of a conversion: allocation gives all four or none, and a reset
 * clears everything but the Tenvox resume position.
 */
#include "soundlib/codec/codec.h"

#include <cstring>

#include "soundlib/error/error.h"
#include "sys/mem/mem.h"

void SONDROI_initcodecstate(SCODECSTATE* s) {
    int32_t resume = s->txresume;
    std::memset(s, 0, sizeof *s);
    s->loopstart = -1;
    s->loopend = -1;
    s->txresume = resume;
}

int SONDROI_alloccodecstates(SCODECSTATE* states[4]) {
    for (int i = 0; i < 4; i++) {
        states[i] = (SCODECSTATE*)MEM_malloc(sizeof(SCODECSTATE));
        if (!states[i]) {
            for (int j = 0; j < i; j++) {
                MEM_mfree(states[j]);
                states[j] = nullptr;
            }
            SONDROI_seterror("Couldn't allocate memory for compression state info.");
            return -1;
        }
        // The reset reads txresume to keep it, so fresh memory needs a value there first.
        states[i]->txresume = 0;
        SONDROI_initcodecstate(states[i]);
    }
    return 0;
}

void SONDROI_freecodecstates(SCODECSTATE* states[4]) {
    for (int i = 0; i < 4; i++) {
        // Nulling the entries leaves no stale pointers in the caller's array.
        MEM_mfree(states[i]);
        states[i] = nullptr;
    }
}
