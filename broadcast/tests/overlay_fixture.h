// What the overlay and caption tests share: the memory pool, once a program.
#pragma once
#include "sys/mem/mem.h"

inline void overlay_memory() {
    static const bool made = (MEM_init(32 << 20), true);
    (void)made;
}
