// STAND-INS, to be removed when the real screens arrive: the replay screen
// shows nothing and goes straight back to the pause menu; a replay is active while the replay
// object views one (mode 4).
#include "arena/replay/replay.h"
#include "frontend/ingame/screens.h"

namespace {

void back_to_pause(MenuTaskRecord* context) {
    MenuTaskRecord back{2, 0, 0, context ? context->value3 : 0};
    GMReopenPauseMenu(&back);
}

} // namespace

void GMOpenReplayScreen(MenuTaskRecord* context) {
    back_to_pause(context);
}
bool GMIsReplayActive() {
    return gReplay.mode == 4;
}
