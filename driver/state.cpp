// The state table, the host's states and hooks, and the defaults a window
// opens with. The render states proper answer "not supported" (0) for now.
#include "driver/drv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

DRVSTATE initialState() {
    DRVSTATE s{};
    s.tmus = 1;
    s.palettetype = 2;
    s.version = VORTEL_VERSION;
    s.sink = DRV_defaultsink;
    s.stride = VORTELVERTEX_SIZE;
    s.renderbuffer = 1;
    return s;
}

struct Range {
    uint32_t first, last;
};
constexpr Range kRanges[] = {{0, 70}, {100, 110}, {200, 215}, {300, 315}, {400, 405}};

float bitsfloat(intptr_t value) {
    const uint32_t bits = uint32_t(value);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Gamma for the board's library through its environment, and at once when a
// window is open.
intptr_t setgamma(intptr_t value) {
    static const char* const kNames[] = {"SST_RGAMMA",   "SST_GGAMMA",   "SST_BGAMMA",   "SST_GAMMA",
                                         "SSTV2_RGAMMA", "SSTV2_GGAMMA", "SSTV2_BGAMMA", "SSTV2_GAMMA"};
    const float g = bitsfloat(value);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(g));
    // setenv copies; a "%s=%s" string handed to putenv would have to live
    // for the rest of the process.
    for (const char* name : kNames) setenv(name, text, 1);
    if (DRV_state.windows[DRV_state.display] && DRV_glide.guGammaCorrectionRGB)
        DRV_glide.guGammaCorrectionRGB(g, g, g);
    return 1;
}

void takehost(const VORTELHOST* host) {
    DRVSTATE& s = DRV_state;
    if (!host) {
        s.gethwnd = nullptr;
        s.sethandler = nullptr;
        s.lockhook = nullptr;
        s.sink = nullptr;
        return;
    }
    s.gethwnd = host->gethwnd;
    s.sethandler = host->setmessagehandler;
    s.lockhook = host->globallock;
    s.sink = host->message;
}

// The host and bookkeeping states: each is stored and accepted.
intptr_t hoststate(uint32_t number, intptr_t& value) {
    DRVSTATE& s = DRV_state;
    switch (number) {
    case 18:
        s.windowed = int(value);
        return 1;
    case 19:
        takehost(reinterpret_cast<const VORTELHOST*>(value));
        return 1;
    case 25:
        s.hwnd = reinterpret_cast<void*>(value);
        return 1;
    case 26:
        s.sink = reinterpret_cast<DRVSINK>(value);
        return 1;
    case 27:
        s.sethandler = reinterpret_cast<DRVSETHANDLER>(value);
        return 1;
    case 28:
        s.lockhook = reinterpret_cast<DRVLOCKHOOK>(value);
        return 1;
    case 30:
        s.stride = int(value);
        return 1;
    case 31:
        if (value < 104 || value > 107) value = VORTEL_VERSION;
        s.version = uint32_t(value);
        if (DRV_info.signature) DRV_info.version = s.version;
        return 1;
    case 32:
        s.alloc = reinterpret_cast<DRVALLOC>(value);
        return 1;
    case 33:
        s.free = reinterpret_cast<DRVFREE>(value);
        return 1;
    case 39:
        s.statecallback = reinterpret_cast<VORTELSTATECALLBACK>(value);
        return 1;
    case 55:
    case 58:
    case 59:
    case 61:
    case 62:
        return 1;
    default:
        return 0;
    }
}

} // namespace

DRVSTATE DRV_state = initialState();
intptr_t DRV_statetable[DRV_STATEROWS][DRV_STAGES];

intptr_t DRV_floatbits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return intptr_t(bits);
}

int DRV_stateindex(uint32_t number) {
    int row = 0;
    for (const Range& r : kRanges) {
        if (number >= r.first && number <= r.last) return row + int(number - r.first);
        row += int(r.last - r.first + 1);
    }
    return -1;
}

void DRV_storestate(uint32_t id, intptr_t value) {
    const uint32_t number = id & VS_STATEMASK;
    const int row = DRV_stateindex(number);
    if (row >= 0) DRV_statetable[row][(id >> VS_STAGESHIFT) & 7] = value;
    if (DRV_state.statecallback) DRV_state.statecallback(number, value);
}

void DRV_cleartable() {
    DRV_fill(DRV_statetable, 0, sizeof DRV_statetable);
}

intptr_t VORTEL_setstate(uint32_t id, intptr_t value) {
    const uint32_t number = id & VS_STATEMASK;
    intptr_t result;
    switch (number) {
    case 1:
        return VORTEL_settexture(value); // stores state 1 itself
    case 2:
        // The driver culls for itself (drawing comes with the render states).
        result = value >= 0 && value <= 2;
        break;
    case 29:
        return 0; // the driver's own display description
    case 46:
    case 101:
        result = setgamma(value);
        break;
    default:
        result = hoststate(number, value);
        break;
    }
    if (result) DRV_storestate(id, value);
    return result;
}

intptr_t VORTEL_getstate(uint32_t id) {
    const int row = DRV_stateindex(id & VS_STATEMASK);
    if (row < 0) return -1;
    return DRV_statetable[row][(id >> VS_STAGESHIFT) & 7];
}

void DRV_setdefaults(int mode, int buffers, int depth, const char* id) {
    DRV_detectcpu();
    auto set = [](uint32_t state, intptr_t value) { return VORTEL_setstate(state, value); };
    auto opt = [id](intptr_t fallback, const char* key) { return DRV_getoption(fallback, id, key); };
    set(304, opt(0, "HINT"));
    set(1, 0);
    set(2, opt(1, "CULL"));
    set(7, opt(1, "FILTER"));
    set(6, opt(1, "SHADE"));
    set(10, opt(2, "TRANSPARENCY"));
    set(36, opt(16, "ALPHATEST"));
    set(11, opt(1, "MIPMAP"));
    set(3, opt(0, "BACKGROUNDCOLOUR"));
    set(12, opt(0, "CHROMACOLOUR"));
    set(5, opt(1, "DITHER"));
    set(20, 0);
    set(21, opt(0, "FOGMODE"));
    set(14, opt(0, "FOGDENSITY"));
    set(22, opt(0, "STATE_FOGZNEAR"));
    set(23, opt(1, "FOGZFAR"));
    set(15, opt(-1, "FOGCOLOUR"));
    set(56, opt(0, "ALPHA"));
    set(13, opt(0, "TEXTURECLAMP"));
    set(46, DRV_floatbits(1.0f));
    set(24, opt(0, "DEPTHBIAS"));
    set(8, 0);
    set(109, opt(buffers > 2 ? buffers - 2 : 0, "MAXPENDING"));
    set(42, 0);
    set(41, 0);
    set(41 | (1u << VS_STAGESHIFT), 2);
    set(43, opt(1, "BACKBUFFERTYPE"));
    set(17, opt(1, "FLATFANS"));
    set(16, opt(1, "LINEWIDTH"));
    set(47, opt(0, "STENCILBUFFER"));
    set(58, opt(mode, "DISPLAYMODE"));
    set(305, opt(0, "LINEDOUBLE"));
    set(59, 0);
    set(67, DRV_floatbits(1.0f));
    set(60, opt(1, "FLIPRATE"));
    set(61, opt(0, "SHAMELESSPLUG"));
    const intptr_t depthbuffer = opt(depth ? 2 : 0, "DEPTHBUFFER");
    if (!set(4, depthbuffer) && depthbuffer == 2) set(4, 1);
    set(40, opt(3, "DEPTHCMP"));
}
