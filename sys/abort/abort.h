// The fatal-error path of the whole library, the process-exit wrappers and a
// few small utilities every module may call.
#pragma once
#include <cstdint>
// The C library's system-call numbers (pulled in by <atomic> among others)
// define SYS_exit as a macro; take it first and drop that name so ours stands
// whatever is included later.
#include <sys/syscall.h>
#undef SYS_exit

struct LOCK;

using SYS_ABORTHOOK = int (*)(const char* format, ...);

// Every library module reports a fatal error through this hook with a message
// that starts with the function's name and a dash. It holds SYS_abort from the
// start; tests put a recorder in it.
extern SYS_ABORTHOOK SYS_aborthook;

// Shows the message and ends the process with a non-zero status; returns 1
// when an abort is already in progress.
int SYS_abort(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SYS_initabort();
[[noreturn]] void SYS_exit();
int SYS_atexit(void (*fn)());
void SYS_debugbreak();

// Called by SYS_abort before it shows its box (for example to leave a video
// mode). It returns null or a lock it has entered; SYS_abort leaves that lock
// after the box. Null clears the hook.
using SYS_PREBOXHOOK = LOCK* (*)();
void SYS_setpreboxhook(SYS_PREBOXHOOK hook);
SYS_PREBOXHOOK SYS_getpreboxhook();

// The library's debug switch: SYS_debugbreak does nothing while it is 0.
// Start-up sets it to 0.
extern int SYS_debugswitch;

// Sorts two parallel arrays by key, largest key first; values follow their keys.
void SYS_shellsort(int count, int32_t* keys, int32_t* values);
