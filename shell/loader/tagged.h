// Memory for the game's class objects and arrays: blocks of the memory pool
// named after the code that asked for them, so that the memory viewer and a
// leak hunt can tell whose block is whose. Also the internal-error stop.
#pragma once
#include <cstddef>

// A block named "0x%x" after the caller's address; makes the pool (48 MB)
// when none exists yet. Null when there is no room.
void* TaggedNew(size_t size);
// The same, without the pool test.
void* TaggedNewArray(size_t size);
// Frees a non-null block.
void TaggedDelete(void* block);
// The name TaggedNew gives a block asked for from address (tests).
void TaggedName(const void* address, char* out, size_t size);

// An internal consistency failure: the formatted message (at most 255
// characters) stops an attached debugger; without one it goes through the
// abort hook, which ends the program.
void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
