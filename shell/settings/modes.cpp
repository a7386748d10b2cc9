// The display modes the match can run in and the detail levels a machine of
// a given speed starts with. They belong to the arena's machine ratings; the
// settings need them before the arena exists.
#include "shell/settings/settings.h"

#include "sys/cpu/cpu.h"

namespace {

constexpr int kWidth[5] = {640, 800, 1024, 1280, 1600};
constexpr int kHeight[5] = {480, 600, 768, 1024, 1200};

int machine_mhz() {
    return int(CPU_identify() / 1000000);
}

} // namespace

int RMGetModeWidth(int mode) {
    return mode >= 0 && mode < 5 ? kWidth[mode] : kWidth[0];
}

int RMGetModeHeight(int mode) {
    return mode >= 0 && mode < 5 ? kHeight[mode] : kHeight[0];
}

int RMDefaultDetailForMHz(int mhz, int which) {
    // Rows: below 280, 280-379, 380-479, 480-579, 580 and above.
    static const int table[5][3] = {{64, 0, 32}, {192, 64, 128}, {255, 128, 192}, {255, 196, 255}, {255, 240, 255}};
    int row = mhz < 280 ? 0 : mhz < 380 ? 1 : mhz < 480 ? 2 : mhz < 580 ? 3 : 4;
    if (which < 0 || which > 2) which = 0;
    return table[row][which];
}

int RMDefaultOffplayDetail() {
    return RMDefaultDetailForMHz(machine_mhz(), 0);
}

int RMDefaultOnplayPlayerDetail() {
    return RMDefaultDetailForMHz(machine_mhz(), 1);
}

int RMDefaultOnplayArenaDetail() {
    return RMDefaultDetailForMHz(machine_mhz(), 2);
}
