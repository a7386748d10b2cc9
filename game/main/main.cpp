#include "game/entry/entry.h"
#include "platform/process/signals.h"
#include "soundlib/mpeg/mpeg.h"

// Ctrl+C and SIGTERM are caught before any static initialisation runs, so
// that one sent while the program is still loading ends it in order too.
__attribute__((constructor(101))) static void catch_signals_first() {
    plat::catch_termination_signals();
}

// The MPEG decoder picks its number path during static initialisation, as
// the program starts; naming it here keeps its object in the program.
[[maybe_unused]] static const int kMpegStarted = (MpegStartup(), 1);

int main(int argc, char** argv) { return hockey_main(argc, argv); }
