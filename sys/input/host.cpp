#include "sys/input/host.h"

#include "sys/timer/timer.h"

INPUTHOSTLINK INPUT_host{};

// The window thread's module is not part of the library yet: its entries stay
// empty, and the keyboard and mouse run on their windowless paths.
void INPUT_bindhost() {
    static bool bound = false;
    if (bound) return;
    bound = true;
    INPUT_host.polltasks = TIMER_polltasks;
    INPUT_host.getticks = TIMER_getticks;
    INPUT_host.deadlinepassed = TIMER_deadlinepassed;
}
