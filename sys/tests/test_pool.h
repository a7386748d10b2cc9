// The memory pool of a test program. The memory manager makes one pool a
// process and leaves it as it is when asked again, so the first test to run
// would fix its size for every test after it: each test asks for this one.
#pragma once
#include "sys/mem/mem.h"

constexpr int kTestPoolSize = 64 << 20;

inline int TEST_MemPool() {
    return MEM_init(kTestPoolSize);
}
