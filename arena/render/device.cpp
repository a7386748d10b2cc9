/*
 * Brings up the display for a match, rates the machine and answers which display modes the driver
 * can show. RMStartDevice settles the driver's name, has RMSetUpDevice choose the mode and set the
 * fixed render states, then has RMRateMachine fill gMachineRatings, which the detail ranking reads
 * later. The fill test draws into the back buffer, so it has to come after the device is set up.
 * Entries of the VORTEL function table may be null, so each one is tested before it is called.
 */
#include "arena/render/device.h"

#include "arena/render/debugout.h"
#include "arena/render/detail.h"
#include "arena/render/setup.h"
#include "engine/plissen/renderer.h"
#include "engine/rendercaps/rendercaps.h"
#include "engine/texpage/texpage.h"
#include "gfx/clip/clip.h"
#include "gfx/dtex/dtex.h"
#include "gfx/vortel/vortel.h"
#include "platform/env/env.h"
#include "shell/focus/focus.h"
#include "shell/settings/settings.h"
#include "sys/cpu/cpu.h"
#include "sys/graph/graph.h"
#include "sys/mem/mem.h"
#include "sys/timer/timer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>
#include <vector>

MachineRatings gMachineRatings;
int gScreenWidth = 640, gScreenHeight = 480;

namespace {

int g_screenWipes = 1;

float clamp01(double v) {
    return float(v < 0 ? 0 : v > 1 ? 1 : v);
}

const VORTELINFO* driver_info() {
    return VORTEL.about ? VORTEL.about() : nullptr;
}

void set_state(uint32_t state, intptr_t value) {
    if (VORTEL.setstate) VORTEL.setstate(state, value);
}

// Periodic tasks keep running while the window is not the active one.
void wait_for_activation() {
    while (APP_CheckActivation(gGameSettings.hardwareAcceleration) != 0) {
        TIMER_polltasks(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

// 24,000,000 bytes or less rate 0 and 64,000,000 or more rate 1; 44,000,000 give 0.5.
float RMRateRAM(double bytes) {
    return clamp01((bytes - 24000000.0) * 0.000000025);
}

// The scale runs from 166 MHz at 0 to 500 MHz at 1, so 333 MHz gives 0.5.
float RMRateCPU(double hz) {
    return clamp01((hz - 166000000.0) * 0.0000000029940119);
}

// 2,000,000 bytes or less rate 0, 4,000,000 or more rate 1.
float RMRateVRAM(double bytes) {
    return clamp01((bytes - 2000000.0) * 0.0000005);
}

// Fewer ticks are better: up to 220 rate 1, 560 rate 0.5, and 900 or more rate 0.
float RMRatePolypixel(double ticks) {
    return clamp01(1.0 - (ticks - 220.0) / 680.0);
}

int RMFindDriverModeIn(const VORTELINFO* info, int mode) {
    if (!info || !info->modes || mode < 0 || mode > 4) return -1;
    // The driver's modes are counted from 1 up to and including modecount. The index returned is
    // the one setvideomode takes, so it must not be shifted to start at 0.
    for (uint32_t i = 1; i <= info->modecount; ++i) {
        const VORTELMODE& m = info->modes[i];
        if (int(m.width) == RMGetModeWidth(mode) && int(m.height) == RMGetModeHeight(mode) &&
            (m.bpp == 16 || m.bpp == 15))
            return int(i);
    }
    return -1;
}

int RMFindDriverMode(int mode) {
    return RMFindDriverModeIn(driver_info(), mode);
}

bool RMIsModeSupportedBy(const VORTELINFO* info, const char* driverSetting, int mode) {
    if (mode == 0) return true;
    if (mode < 0 || mode > 4 || !info) return false;
    // Only the first six letters are compared, without regard to case, so a longer name with this
    // beginning matches too.
    if (driverSetting && strncasecmp(driverSetting, "brenka", 6) == 0 && info->subtype == 1) return false;
    int i = RMFindDriverModeIn(info, mode);
    if (i < 0) return false;
    // A software driver is held to modes 0 and 1 and needs two buffers without depth; other
    // drivers need two buffers together with a depth buffer.
    if (info->flags & VORTELINFO_SOFTWARE) return mode <= 1 && info->modes[i].buffers >= 2;
    return info->modes[i].buffersdepth >= 2;
}

bool RMIsModeSupported(int mode) {
    return RMIsModeSupportedBy(driver_info(), gGameSettings.driverName, mode);
}

int RMCheckResolution(int mode) {
    if (mode < 0 || mode > 4) {
        RM_Debug("RMSetUpDevice: resolution %d is not a display mode; 640x480 is used\n", mode);
        return 0;
    }
    if (!RMIsModeSupported(mode)) {
        RM_Debug("RMSetUpDevice: the driver cannot show %dx%d; 640x480 is used\n", RMGetModeWidth(mode),
                 RMGetModeHeight(mode));
        return 0;
    }
    return mode;
}

void RMSetUpDevice(RenderSetup* setup) {
    // The environment variable takes precedence over the name already in the setup.
    if (const char* env = plat::getenv("VORTEL_DRIVERNAME"))
        std::snprintf(setup->driverName, sizeof setup->driverName, "%s", env);
    const VORTELINFO* info = driver_info();
    for (char* p = setup->driverName; *p && p < setup->driverName + sizeof setup->driverName; ++p)
        *p = char(std::toupper(uint8_t(*p)));
    // The default driver at 640 x 480 runs at 800 x 600 where the board shows it.
    if (std::strncmp(setup->driverName, "TSK", 3) == 0 && info && info->subtype == 20 && RMIsModeSupported(1) &&
        setup->resolution == 0)
        setup->resolution = 1;
    // The raised resolution passes through the same check as a requested one. The screen size is
    // taken only afterwards, so it matches the mode really used.
    setup->resolution = RMCheckResolution(setup->resolution);
    gScreenWidth = RMGetModeWidth(setup->resolution);
    gScreenHeight = RMGetModeHeight(setup->resolution);
    // The system keys stay trapped during the mode switch and the waits; a return added before the
    // release at the end would leave them trapped.
    GRAPH_trapsyskeys(1, nullptr);
    // Blocks for as long as the window is not active, here and once more after the mode switch.
    wait_for_activation();
    // Resolution 0 requests no mode: DisplayRequest and the current mode stay as they are.
    if (setup->resolution != 0) {
        if (VORTEL.flushwindow) VORTEL.flushwindow();
        DisplayRequest.width = gScreenWidth;
        DisplayRequest.height = gScreenHeight;
        DisplayRequest.bpp = 16;
        DisplayRequest.buffers = 2;
        DisplayRequest.depth = 1;
        int m = RMFindDriverMode(setup->resolution);
        if (m >= 0 && VORTEL.setvideomode) VORTEL.setvideomode(m, 2, 1);
    }
    wait_for_activation();
    set_state(VS_FLIPRATE, 0);
    set_state(VS_DEPTHBUFFER, 0);
    set_state(VS_FILTER, 1);
    set_state(VS_CHROMACOLOUR, 0);
    set_state(VS_TEXTURECLAMP, 1);
    set_state(VS_TRANSPARENCY, 2);
    set_state(VS_ALPHA, 0);
    // The capabilities are probed under the states set just above, with the depth buffer off; it
    // is switched on only after the probe.
    RenderCaps_Probe(&gRenderCaps);
    set_state(VS_DEPTHBUFFER, 1);
    set_state(VS_BACKGROUNDCOLOUR, intptr_t(0xFF202020u));
    set_state(VS_FOGCOLOUR, intptr_t(0xFFB0B0E0u));
    RENDER_setvertexformat(0);
    GRAPH_releasesyskeys();
}

// Times the drawing of one textured triangle over and over. It covers half of a 100 by 100 square,
// 5,000 pixels, so a batch of 100 fills 500,000 pixels and the full 500 batches fill 250 million.
float RMMeasureFillRate() {
    VORTELVERTEX v[3] = {};
    const float xy[3][4] = {{0, 0, 0, 0}, {100, 0, 1, 0}, {100, 100, 1, 1}};
    for (int i = 0; i < 3; ++i) {
        v[i].x = xy[i][0], v[i].y = xy[i][1];
        v[i].z = 0.99998f, v[i].rhw = 0.000015259022f;
        v[i].colour = 0x00FFFFFF;
        v[i].u = xy[i][2], v[i].v = xy[i][3];
    }
    std::vector<uint32_t> indices(300);
    // The indices repeat 0, 1, 2 a hundred times, so three vertices serve the whole batch.
    for (int i = 0; i < 300; ++i) indices[size_t(i)] = uint32_t(i % 3);
    std::vector<uint8_t> texels(64 * 64 * 2, 0xFF);
    DTEXTURE* t = DTEX_create(64, 64, 3, 0, 0, "canrgb");
    if (t) DTEX_setdata(t, texels.data(), nullptr);
    DTEX_allocslots();
    if (VORTEL.window) VORTEL.window(VORTELBUFFER_BACK);
    if (VORTEL.clearwindow) VORTEL.clearwindow();
    if (t) DTEX_select(t);
    uint32_t t0 = TIMER_getticks(), t1 = t0;
    for (int i = 0; i < 500; ++i) {
        // The clock is read after every 16th batch, which lets a slow machine stop early without a
        // timer call per batch.
        if (VORTEL.drawtrimesh) VORTEL.drawtrimesh(100, v, indices.data());
        // Past 900 ticks the rating is 0 whatever follows.
        if ((i & 15) == 15 && TIMER_getticks() - t0 >= 900) break;
    }
    // The flush comes before the end time is read, so its cost is part of the result; the sync
    // after it is not.
    if (VORTEL.flushwindow) VORTEL.flushwindow();
    t1 = TIMER_getticks();
    if (VORTEL.sync) VORTEL.sync(0);
    DTEX_select(nullptr);
    DTEX_reset();
    // The unsigned difference read as signed stays right when the tick counter wraps: from
    // 0xFFFFFFF0 to 0x10 is 32 ticks.
    return RMRatePolypixel(double(int32_t(t1 - t0)));
}

void RMRateMachine() {
    gMachineRatings.ram = RMRateRAM(double(MEM_totalphys()));
    gMachineRatings.cpu = RMRateCPU(double(CPU_identify()));
    const VORTELINFO* info = driver_info();
    // Without driver information the texture memory counts as 0 bytes, which rates 0.
    gMachineRatings.vram = RMRateVRAM(info ? double(info->textureramsize) : 0.0);
    gMachineRatings.polypixel = RMMeasureFillRate();
    RM_Debug("\n=====================\nMACHINE RATINGS\n=====================\n");
    RM_Debug("   RAM Rating:       %.4f\n", double(gMachineRatings.ram));
    RM_Debug("   CPU Rating:       %.4f\n", double(gMachineRatings.cpu));
    RM_Debug("   VRAM Rating:      %.4f\n", double(gMachineRatings.vram));
    RM_Debug("   POLYPIXEL Rating: %.4f\n\n", double(gMachineRatings.polypixel));
}

void RMStartDevice(RenderSetup* setup) {
    // The default goes in before RMSetUpDevice, which turns the name into capitals; "TSKZ" then
    // meets its test for names beginning with "TSK".
    if (setup->driverName[0] == 0) std::snprintf(setup->driverName, sizeof setup->driverName, "tskz");
    RMSetUpDevice(setup);
    RMRateMachine();
    CDETAIL_Register("ScreenWipes", &g_screenWipes, 0.04f, 0.0f, 0.1f, 0.05f, 0.0f, 0);
}

void RMFillViewBackground(float x0, float y0, float x1, float y1) {
    VORTELVERTEX v[4] = {};
    const float xy[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 4; ++i) {
        v[i].x = xy[i][0], v[i].y = xy[i][1];
        v[i].z = 0.99998f, v[i].rhw = 0.000015259022f;
        v[i].colour = 0xFF000000;
    }
    gTexPageManager.Unbind();
    // The depth comparison is pushed and popped around the quad, so the view drawn next finds the
    // state it had before.
    gRenderStateDevice.Push(RSD_DEPTHCMP, 1);
    if (VORTEL.drawquad) VORTEL.drawquad(&v[0], &v[1], &v[2], &v[3]);
    gRenderStateDevice.Pop(RSD_DEPTHCMP);
}

int RMScreenWipesOn() {
    return g_screenWipes;
}
