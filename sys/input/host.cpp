#include "sys/input/host.h"

INPUTHOSTLINK INPUT_host{};

// The window thread's and the timer's modules are not part of the library yet:
// the link stays empty, and the keyboard and mouse run on their windowless
// paths.
void INPUT_bindhost() {}
