// The fatal-error path of the whole library and the process-exit wrappers.
#pragma once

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
