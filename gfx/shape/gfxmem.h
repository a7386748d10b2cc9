// The memory calls the shape and palette modules use. They are the memory
// manager's; until it is part of the tree, the same calls stand in over the C
// library (each block remembers its size so MEM_blocksize answers).
#pragma once
#if __has_include("sys/mem/mem.h")
#include "sys/mem/mem.h"
#else
#define GFX_MEMSTANDIN 1
void* MEM_alloc(const char* name, int size, int flags);
void* MEM_allocaligned(const char* name, int size, int alignment, int offset, int flags);
int MEM_free(void* data);
int MEM_blocksize(const void* data);
int MEM_getdefaultflags();
#endif
