// Process life and diagnostics: exit paths, at-exit handlers, the message box,
// the debugger check and the program's own folder.
#pragma once
#include <cstdint>

namespace plat {

// Registers a handler with the C library's at-exit list; later ones run first.
int atexit(void (*fn)());
// Ends the process through the C library exit: at-exit handlers run.
[[noreturn]] void exit(int status);
// Ends the process at once; no at-exit handler runs.
[[noreturn]] void exit_process(int status);

// Writes title and text to stderr, always; shows an SDL box as well only when a
// real display exists. Never blocks when headless.
void message_box(const char* title, const char* text);

// Whether the program has somewhere to show its window: a desktop (DISPLAY or
// WAYLAND_DISPLAY), or a video driver asked for by name (SDL_VIDEODRIVER, such
// as "dummy" for a headless run).
bool display_reachable();

bool debugger_present();
void debug_break();

// argv[0] as main received it; the folder holding the program (no trailing slash).
void set_program_path(const char* argv0);
const char* program_path();
const char* program_dir();

}  // namespace plat
