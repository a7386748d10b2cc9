// The memory manager: up to 16 heaps of blocks with 16-byte headers, the
// library's memory copy and fill, whole pages from the system, the pool of
// LOCK records and the machine's memory status.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sys/mem/lock.h"

// Allocation and block flags.
enum : int {
    MEM_HEAPMASK = 0x000F,   // heap index 0-15 (1 is the same heap as 0)
    MEM_HIGHEND = 0x0010,    // placed from the high end; set on the HIGH block
    MEM_LARGEST = 0x0020,    // placed in the largest free block
    MEM_ALIGNLARGE = 0x0040, // the heap's large alignment when none is given
    MEM_NAMED = 0x0100,      // the block's name follows its trailer
    MEM_SENTINEL = 0x0200,   // 'B' 'E' 'N' 'D' follow the data
    MEM_CALLFILE = 0x0400,   // trailer bytes 4-7 and 8-11: source file and line
    MEM_CLEARWORD = 0x0800,  // trailer word at bytes 12-15 cleared when made
    MEM_ONFREELIST = 0x4000, // the block is on the free list
    MEM_BOUNDARY = 0x8000,   // LOW or HIGH block: never freed, never merged
};

constexpr int MEM_HEAPS = 16;
constexpr int MEM_HEADERSIZE = 16;

// Stored with the heap, never called here.
using MEMCALLBACK = void*;

// The pool of heap 0 ("RAM"): taken from the C library, freed at exit.
int MEM_init(int poolsize);
int MEM_initheap(void* area, int size);
void MEM_initdefault();
void MEM_exit();

// Returns the span of the first free block, 0 when the area cannot hold a heap.
int MEM_createheap(int flags, const char* name, void* area, int size, int alignment, int largealignment,
                   int trailersize, int sentinel, int ignored, int names, int lock, MEMCALLBACK callback);
int MEM_removeheap(int index);
int MEM_freeheapindex();
int MEM_resetheaps();

// The heap selected by MEM_malloc and the statistics without a heap argument.
void MEM_setdefaultflags(int flags);
int MEM_getdefaultflags();

void* MEM_allocaligned(const char* name, int size, int alignment, int offset, int flags);
void* MEM_alloc(const char* name, int size, int flags);
void* MEM_reserve(const char* name, int size, int flags);
int MEM_free(void* data);
// In place: -1 asks for all the room up to the next used block. Read the size
// obtained with MEM_blocksize.
void* MEM_resize(void* data, int size);
void MEM_freeall(int index);
void* MEM_malloc(size_t size);
void MEM_mfree(void* p);

int MEM_blocksize(const void* data);
unsigned MEM_blockflags(const void* data);
const char* MEM_blockname(const void* data);
int MEM_trailersize(const char* name, int flags);
int MEM_heaptrailer(int index);
int MEM_largestfree();
int MEM_heaplargestfree(int index);
int MEM_totalfree();

void MEM_listheap(int index, const char* lineformat, const char* fileformat, int channel);
void MEM_listheapchannel(int index);
void MEM_listdefault();
// Opens the memory viewer on the library's own display.
void MEM_view();

// Byte counts; a count of 0 or less does nothing.
void MEM_copy(void* dst, const void* src, int count);
void MEM_move(void* dst, const void* src, int count);
void MEM_bcopy(const void* src, void* dst, int count);
void MEM_fill(void* dst, uint32_t pattern, int count);
void MEM_fill8(void* dst, int count, int value);
void MEM_fill16(void* dst, int count, int value);
void MEM_fill32(void* dst, int count, uint32_t value);
void MEM_clear(void* dst, int count);
void MEM_copymmx(void* dst, const void* src, int count);
void MEM_copyfpu(void* dst, const void* src, int count);
void MEM_copystream(void* dst, const void* src, int count);
void MEM_copydwords(void* dst, const void* src, int count);
void MEM_fillmmx(void* dst, uint32_t pattern, int count);
void MEM_fillstream(void* dst, uint32_t pattern, int count);

// Whole pages, zeroed; *size is rounded up to pages and written back.
void* SYS_allocpages(size_t* size);
void SYS_freepages(void* p);

uint32_t MEM_availpagefile();
uint32_t MEM_totalphys();
uint32_t MEM_availphys();
uint32_t MEM_usablephys();
