// The state table, every render state the host may set (each accepted or
// refused, applied to the board and reported back), the host's states and
// hooks, and the defaults a window opens with.
#include "driver/drv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Takes each state the host sets, applies it to DRV_state and the board, and remembers the
// accepted ones. VORTEL_setstate offers a number first to the host states and then to the render
// states; a non-zero result goes on to DRV_storestate, which writes the table and tells the host's
// callback. VORTEL_getstate reads that table, not the board, so a refused value leaves the earlier
// one visible. DRV_setdefaults sends a window's opening values down the same path, so they are
// recorded and reported like the host's own.
DRVSTATE initialState() {
    DRVSTATE s{};
    s.tmus = 1;
    s.palettetype = 2;
    s.version = VORTEL_VERSION;
    s.sink = DRV_defaultsink;
    s.stride = VORTELVERTEX_SIZE;
    s.renderbuffer = 1;
    s.boardtmus = 1;
    s.depthcmp = plat::glide3::kCmpLequal;
    s.texturing = -1;
    s.fogtype = 4;
    s.fogfar = 65536.0f;
    s.halfwidth = 0.5f;
    s.fliprate = 1;
    s.depthclear = 0xFFFF;
    s.cull = 1;
    return s;
}

struct Range {
    uint32_t first, last;
};
// Both ends are included. Laid end to end the ranges start at rows 0, 71, 82, 98 and 114 of the
// state table, 120 rows in all.
constexpr Range kRanges[] = {{0, 70}, {100, 110}, {200, 215}, {300, 315}, {400, 405}};

// Gamma for the board's library through its environment, and at once when a
// window is open.
intptr_t setgamma(intptr_t value) {
    static const char* const kNames[] = {"SST_RGAMMA",   "SST_GGAMMA",   "SST_BGAMMA",   "SST_GAMMA",
                                         "SSTV2_RGAMMA", "SSTV2_GGAMMA", "SSTV2_BGAMMA", "SSTV2_GAMMA"};
    const float g = DRV_bitsfloat(value);
    char text[32];
    // Two decimals are kept, so 1.0 is written as "1.00" and finer steps are lost to the
    // environment, though the direct call below gets the full value.
    std::snprintf(text, sizeof text, "%.2f", double(g));
    // setenv copies; a "%s=%s" string handed to putenv would have to live
    // for the rest of the process.
    for (const char* name : kNames) setenv(name, text, 1);
    // Without an open window on the current display the value only waits in the environment.
    if (DRV_state.windows[DRV_state.display] && DRV_glide.guGammaCorrectionRGB)
        DRV_glide.guGammaCorrectionRGB(g, g, g);
    return 1;
}

using namespace plat::glide3;

// The texture unit a stage addresses: stage 1 is unit 1 on a board that has
// it; every other stage is unit 0.
int unitOf(uint32_t id) {
    return ((id >> VS_STAGESHIFT) & 7) == 1 && DRV_state.tmus >= 2 ? 1 : 0;
}

// Clamp codes of the interface to the board's: 0 clamp, 1 wrap, 2 mirror.
int clampmode(intptr_t value) {
    switch (value) {
    case 0:
        return 1;
    case 1:
        return 0;
    case 2:
        // Mirroring needs the extension found by DRV_fillinfo; without it the value is refused
        // rather than replaced by wrapping.
        return DRV_state.mirror ? 2 : -1;
    default:
        return -1;
    }
}

// Sets one or both axes of a unit. The library takes both modes in one call, so the axis that is
// not being changed is sent again from DRV_state.
intptr_t setclamp(uint32_t id, intptr_t value, bool s, bool t) {
    const int mode = clampmode(value);
    // Refuse before storing, so that a bad value leaves both the kept modes and the board alone.
    if (mode < 0) return 0;
    const int unit = unitOf(id);
    if (s) DRV_state.clamps[unit] = mode;
    if (t) DRV_state.clampt[unit] = mode;
    DRV_GR(grTexClampMode, unit, DRV_state.clamps[unit], DRV_state.clampt[unit]);
    return 1;
}

// Computes a table from the kept fog values and sends it. Type 2 is linear, 8 squared exponential,
// and every other type, including the initial 4, plain exponential.
void fogtable(int type) {
    DRVSTATE& s = DRV_state;
    uint8_t table[DRV_FOGENTRIES];
    if (type == 2)
        DRV_fogtablelinear(s.fognear, s.fogfar, table);
    else if (type == 8)
        DRV_fogtableexp2(s.fogdensity, table);
    else
        DRV_fogtableexp(s.fogdensity, table);
    DRV_setfogtable(table);
}

// Only the colour factors vary; the alpha channel takes the source alpha unchanged.
void blend(int src, int dst) {
    DRV_GR(grAlphaBlendFunction, src, dst, kBlendOne, kBlendZero);
}

// The render states proper. 0 refuses the value and changes nothing.
intptr_t renderstate(uint32_t id, intptr_t value) {
    DRVSTATE& s = DRV_state;
    const uint32_t number = id & VS_STATEMASK;
    const uint32_t stage = (id >> VS_STAGESHIFT) & 7;
    switch (number) {
    case 2:
        switch (value) {
        case 0:
            // These are the internal codes for the three cull settings; 1 is also what
            // initialState starts with.
            s.cull = 1;
            return 1;
        case 1:
            s.cull = 0x80000000u;
            return 1;
        case 2:
            s.cull = 0;
            return 1;
        default:
            return 0;
        }
    case 3:
        s.background = uint32_t(value);
        return 1;
    case 4:
        switch (value) {
        case 0:
            // Depth off is made of a test that always passes and a closed write mask, so the
            // buffer keeps its contents.
            DRV_GR(grDepthBufferFunction, kCmpAlways);
            DRV_GR(grDepthMask, 0);
            break;
        case 1:
        case 2:
            DRV_GR(grDepthBufferMode, value == 1 ? kDepthZ : kDepthW);
            // Uses the comparison last chosen through state 40, so turning depth off and on again
            // does not lose it.
            DRV_GR(grDepthBufferFunction, s.depthcmp);
            DRV_GR(grDepthMask, 1);
            break;
        default:
            return 0;
        }
        s.depthmode = int(value);
        return 1;
    case 5:
        // 1 4x4, 2 2x2, 3 and 0 off; anything else is no dither mode.
        if (value < 0 || value > 3) return 0;
        // The xor swaps the codes: 1 becomes 2, 2 becomes 1 and 3 becomes 0. Value 0 has to be
        // caught first because it would become 3.
        DRV_GR(grDitherMode, value == 0 ? kDitherOff : int(value ^ 3));
        return 1;
    case 6:
        s.shade = int(value);
        DRV_setcombine(s.shade, s.texturing);
        return 1;
    // On a one-unit board a filter for stage 1 is accepted but not applied: unitOf would turn it
    // into unit 0 and overwrite the filter set there.
    case 7:
        // The board knows point (0) and bilinear (1); any other filter is
        // taken as the smoother one.
        if (stage != 1 || s.tmus >= 2) {
            const int f = value ? 1 : 0;
            DRV_GR(grTexFilterMode, unitOf(id), f, f);
        }
        return 1;
    case 8: {
        const float bias = DRV_bitsfloat(value);
        // The stage in the id is ignored: both units get the same bias.
        DRV_GR(grTexLodBiasValue, 0, bias);
        if (s.tmus >= 2) DRV_GR(grTexLodBiasValue, 1, bias);
        return 1;
    }
    case 9:
        // Any non-zero value draws through the anti-aliased routines; only 1
        // (ordered anti-aliasing) is a value the driver takes as its own, so
        // 0 and the others switch the routines but report a refusal.
        s.aa = value != 0;
        // Values other than 0 and 1 leave the board's own ordered setting as it was.
        if (value == 1)
            DRV_GR(grEnable, GR_AA_ORDERED);
        else if (value == 0)
            DRV_GR(grDisable, GR_AA_ORDERED);
        DRV_selectprimitives();
        return value == 1 ? 1 : 0;
    // Two independent bits: 1 turns on the chroma key, 2 the alpha test. Value 2 gives the alpha
    // test alone, 3 gives both.
    case 10:
        if (value < 0 || value > 3) return 0;
        DRV_GR(grChromakeyMode, int(value & 1));
        DRV_GR(grAlphaTestFunction, (value & 2) ? kCmpGreater : kCmpAlways);
        return 1;
    case 11:
        if (value < 0 || value > 2) return 0;
        DRV_selectprimitives();
        DRV_GR(grTexMipMapMode, 0, int(value), 0);
        if (s.tmus >= 2) DRV_GR(grTexMipMapMode, 1, int(value), 0);
        return 1;
    case 12:
        DRV_GR(grChromakeyValue, uint32_t(value));
        return 1;
    case 13:
        return setclamp(id, value, true, true);
    case 65:
        return setclamp(id, value, true, false);
    case 66:
        return setclamp(id, value, false, true);
    case 14:
        // Whole numbers from 1 to 4095 are read as reciprocals, so 100 means a density of 0.01;
        // other values are the bits of a float. The table is then rebuilt with the curve last
        // chosen by state 21.
        s.fogdensity = DRV_fogdensity(value);
        fogtable(s.fogtype);
        return 1;
    case 15:
        DRV_GR(grFogColorValue, uint32_t(value));
        return 1;
    case 16:
        if (value < 0) return 0;
        // Kept as half the width: 3 becomes 1.5.
        s.halfwidth = float(int32_t(value)) * 0.5f;
        return 1;
    case 20:
    case 105:
        // The host's table must hold DRV_FOGENTRIES bytes. A null pointer is accepted and leaves
        // the board's table as it is.
        if (value) DRV_setfogtable(reinterpret_cast<const uint8_t*>(value));
        return 1;
    case 21:
        switch (value) {
        case 0:
            DRV_GR(grFogMode, kFogOff);
            return 1;
        case 1:
            DRV_GR(grFogMode, kFogTableOnQ);
            return 1;
        case 2:
        case 4:
        case 8:
            // Only picks the curve; nothing is sent until state 14 rebuilds the table, so a host
            // sets the type before the density.
            s.fogtype = int(value);
            return 1;
        default:
            return 0;
        }
    case 22:
        // Distances come in units of 65536, so a far value of 1 is 65536, the value initialState
        // also uses. Near and far each rebuild a linear table whatever fogtype says, so the second
        // of the pair to arrive completes it.
        s.fognear = float(int32_t(value)) * 65536.0f;
        fogtable(2);
        return 1;
    case 23:
        s.fogfar = float(int32_t(value)) * 65536.0f;
        fogtable(2);
        return 1;
    case 24:
    case 102:
        DRV_GR(grDepthBiasLevel, int32_t(value));
        return 1;
    case 36:
        // State 10 programs the same alpha test function, so whichever of the two is set last
        // decides. A value of 16 passes alpha 16 and above; 0 passes everything.
        if (value == 0) {
            DRV_GR(grAlphaTestFunction, kCmpAlways);
        } else {
            DRV_GR(grAlphaTestFunction, kCmpGequal);
            DRV_GR(grAlphaTestReferenceValue, uint32_t(value));
        }
        return 1;
    case 40:
        if (value < 0 || value > 7) return 0;
        s.depthcmp = int(value);
        DRV_GR(grDepthBufferFunction, s.depthcmp);
        return 1;
    case 41:
        switch (value) {
        case 0: {
            DRV_GR(grTexCombine, unitOf(id), kFuncLocal, kFactorZero, kFuncLocal, kFactorZero, 0, 0);
            DRV_setcombine(s.shade, s.texturing);
            s.combine41 = 0;
            return 1;
        }
        case 1:
        case 3:
            s.combine41 = int(value);
            // While tex1 is not set the choice is only remembered in combine41.
            if (s.tex1) DRV_applycombine41(s.combine41);
            return 1;
        default:
            return 0;
        }
    case 42:
        if (value == 1) {
            // The stride moves first: a host that goes on to send 40-byte
            // vertices is read right even where a one-unit board refuses.
            VORTEL_setstate(30, VORTELVERTEX_SIZE2);
            // Sent through VORTEL_setstate rather than written directly, so that the table and the
            // host's callback learn of the changed stride and layouts too.
            VORTEL_setstate(68, 0);
            VORTEL_setstate(68 | (1u << VS_STAGESHIFT), 1);
            // secondcoords keeps its old value here, although the stride has already moved.
            if (s.tmus < 2) return 0;
        } else if (value == 0) {
            VORTEL_setstate(30, VORTELVERTEX_SIZE);
            VORTEL_setstate(68, 0);
            if (s.tmus >= 2) VORTEL_setstate(68 | (1u << VS_STAGESHIFT), 0);
        } else {
            return 0;
        }
        s.secondcoords = int(value);
        return 1;
    case 44:
        if (!value) return 0;
        DRV_GR(grTexDownloadTable, s.palettetype, reinterpret_cast<const void*>(value));
        return 1;
    case 46:
    case 101:
        return setgamma(value);
    case 56:
    case 104:
        switch (value) {
        case 0:
            // With a source alpha of 0.25 this gives a quarter of the new colour and three
            // quarters of the old.
            blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha);
            return 1;
        case 1:
            blend(kBlendSrcAlpha, kBlendOne);
            return 1;
        case 2:
            blend(kBlendZero, kBlendOneMinusSrcAlpha);
            return 1;
        case 3:
            blend(kBlendColour, kBlendZero);
            return 1;
        default:
            return 0;
        }
    case 57:
    case 106:
        DRV_GR(grDepthMask, value ? 1 : 0);
        return 1;
    case 60:
    case 103:
        s.fliprate = int(value);
        return 1;
    case 67: {
        const double d = double(DRV_bitsfloat(value)) * 65535.0;
        // The limits are tested before the conversion, because a float outside the integer's range
        // has no defined result. 0.5 gives 32767, anything from 1.0 up gives 65535, and negative
        // values and NaN give 0.
        s.depthclear = d >= 65535.0 ? 0xFFFFu : (d > 0.0 ? uint32_t(d) : 0u);
        return 1;
    }
    case 68: {
        if (stage == 1 && s.tmus < 2) return 0;
        // Other coordinate sets are accepted and recorded, but the layout stays as it is.
        if (value != 0 && value != 1) return 1;
        // Byte offset of the coordinate pair in a vertex. The second set starts at 32 and so needs
        // the 40-byte stride that state 42 selects.
        const int32_t offset = value ? 32 : 24;
        DRV_GR(grVertexLayout, stage == 1 ? kParamST1 : kParamST0, offset, kParamEnable);
        return 1;
    }
    case 107:
        if (s.integrated) return 0;
        s.ddrawflag = value != 0;
        return 1;
    case 108:
        if (s.integrated) return 0;
        if (value)
            DRV_GR(grDisable, GR_PASSTHRU);
        else
            DRV_GR(grEnable, GR_PASSTHRU);
        return 1;
    case 109:
        s.maxpending = int(value);
        return 1;
    case 110:
        if (!value) return 0;
        *reinterpret_cast<void**>(value) = DRV_glide.lib;
        return 1;
    case 111:
        if (value == 0) return 1;
        // Measured against boardtmus, not tmus, so that a count lowered to 1 on a two-unit board
        // can be raised to 2 again.
        if (value < 1 || value > s.boardtmus) return 0;
        s.tmus = int(value);
        return 1;
    case 112:
        // The name is only there once DRV_fillinfo has run for interface version 106 or later;
        // until then the state is refused.
        if (std::strcmp(DRV_info.hardware, "Brenka Banshee") != 0) return 0;
        DRV_closewindow();
        return 1;
    default:
        return 0;
    }
}

// Copies the four hooks out of the host's record, so the record itself is not needed afterwards. A
// null host removes them all, and with no sink DRV_glideerror drops its messages.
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
        // The value is a reference, so VORTEL_setstate records the corrected version and not the
        // one the host asked for.
        if (value < 104 || value > 107) value = VORTEL_VERSION;
        s.version = uint32_t(value);
        // A record that is already filled is patched; an empty one takes the version from
        // DRV_state when DRV_fixedinfo runs.
        if (DRV_info.signature) DRV_info.version = s.version;
        return 1;
    case 32:
        // DRV_alloc and DRV_free each look at their own hook, so this state and 33 belong together
        // and should change only while no block is held: a block must go back to the side that
        // gave it.
        s.alloc = reinterpret_cast<DRVALLOC>(value);
        return 1;
    case 33:
        s.free = reinterpret_cast<DRVFREE>(value);
        return 1;
    case 39:
        // Takes effect before the state is stored, so a new callback is first told of its own
        // arrival.
        s.statecallback = reinterpret_cast<VORTELSTATECALLBACK>(value);
        return 1;
    case 55:
    case 58:
    case 59:
    case 61:
    case 62:
        // Nothing acts on these here; accepting them puts the value in the table for
        // VORTEL_getstate.
        return 1;
    default:
        return 0;
    }
}

} // namespace

DRVSTATE DRV_state = initialState();
intptr_t DRV_statetable[DRV_STATEROWS][DRV_STAGES];

// Sends a table of DRV_FOGENTRIES fractions, stretched when the board's table is larger. Returns
// 1, or 2 when the board has more than 1024 entries and the tail had to be padded: with 2048,
// entries 1024 to 2047 all repeat the last fraction.
int DRV_setfogtable(const uint8_t table[DRV_FOGENTRIES]) {
    const int size = DRV_state.fogtablesize;
    if (size <= DRV_FOGENTRIES) {
        DRV_GR(grFogTable, table);
        return 1;
    }
    // A larger table on the board: the 64 entries spread over it, as far as
    // 1024 entries go.
    // The board reads its whole table: entries past 1024 repeat the last.
    std::vector<uint8_t> big(size_t(size), table[DRV_FOGENTRIES - 1]);
    DRV_stretchfog(table, big.data(), size < 1024 ? size : 1024);
    DRV_GR(grFogTable, big.data());
    return size > 1024 ? 2 : 1;
}

// Packs the scattered state numbers into table rows. State 304 passes the first three ranges (71,
// 11 and 16 rows) and lands on row 98 + 4 = 102; 111 lies in no range and gives -1.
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
    // The callback hears of accepted states that have no row as well, such as 111, and gets the
    // number without its stage.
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
        result = DRV_bindtexture(value);
        break;
    case 29:
        return 0; // the driver's own display description
    case 63:
        // A query: the coordinate limits, nothing stored.
        if (!value) return 0;
        {
            const float limits[4] = {-2047.0f, 2047.0f, -2047.0f, 2047.0f};
            std::memcpy(reinterpret_cast<void*>(value), limits, sizeof limits);
        }
        return value;
    default:
        // Host states go first, and 0 from there means the number is not one of them. It may also
        // correct the value, which is why the store below uses the variable.
        result = hoststate(number, value);
        if (!result) result = renderstate(id, value);
        break;
    }
    if (result) DRV_storestate(id, value);
    return result;
}

// Answers -1 for a number without a row, but -1 can also be a stored value, such as the default
// fog colour.
intptr_t VORTEL_getstate(uint32_t id) {
    const int row = DRV_stateindex(id & VS_STATEMASK);
    if (row < 0) return -1;
    return DRV_statetable[row][(id >> VS_STAGESHIFT) & 7];
}

// Brings a new window to a known start, each value open to an environment option. The order
// counts: state 36 comes after 10 because both program the alpha test, and the fog distances come
// after the density, so the linear table is the one left on the board. A number that nothing
// handles is refused and not recorded.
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
    // A window asked to have depth gets mode 2, the W buffer, and otherwise none, unless the
    // option says differently.
    const intptr_t depthbuffer = opt(depth ? 2 : 0, "DEPTHBUFFER");
    if (!set(4, depthbuffer) && depthbuffer == 2) set(4, 1);
    set(40, opt(3, "DEPTHCMP"));
}
