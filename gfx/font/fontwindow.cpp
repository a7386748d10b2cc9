// The software font driver's view of the current draw target. Until the
// draw targets exist there is no window to draw into.
#include "gfx/font/fontwindow.h"

void FONT_gettarget(FONTTARGET* target) {
    *target = FONTTARGET{};
}
uint32_t FONT_targetcolour(uint32_t) {
    return 0;
}
void FONT_targetplot(int, int, uint32_t) {}
void FONT_targetblend565(uint8_t*, uint32_t) {}
void FONT_targetblend1555(uint8_t*, uint32_t) {}
