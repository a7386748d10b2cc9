#include "sys/input/winlink.h"

INPUTWINDOWLINK INPUT_window{};

// The window thread's module is not part of the library yet: the link stays
// empty, and the keyboard and mouse run on their windowless paths.
void INPUT_bindwindow() {}
