#include "game/entry/entry.h"
#include "soundlib/mpeg/mpeg.h"

// The MPEG decoder picks its number path during static initialisation, as
// the program starts; naming it here keeps its object in the program.
[[maybe_unused]] static const int kMpegStarted = (MpegStartup(), 1);

int main(int argc, char** argv) { return hockey_main(argc, argv); }
