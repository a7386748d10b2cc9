// STAND-INS, to be removed when the real screens arrive: the three-stars
// screen, the statistics menu and the replay screen show nothing and go
// straight back to the pause menu; a replay is active while the replay
// object views one (mode 4).
#include "arena/replay/replay.h"
#include "frontend/ingame/screens.h"

namespace {

void back_to_pause(MenuTaskRecord* context) {
    MenuTaskRecord back{2, 0, 0, context ? context->value3 : 0};
    GMReopenPauseMenu(&back);
}

} // namespace

void GMOpenStarsScreen(MenuTaskRecord* context) {
    back_to_pause(context);
}
void GMOpenStatsMenu(MenuTaskRecord* context) {
    back_to_pause(context);
}
void GMOpenReplayScreen(MenuTaskRecord* context) {
    back_to_pause(context);
}
bool GMIsReplayActive() {
    return gReplay.mode == 4;
}
