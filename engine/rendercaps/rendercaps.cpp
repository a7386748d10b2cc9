/*
 * Finds out what the renderer does by drawing triangles through the VORTEL function table, reading
 * one pixel back after each and turning the results into two capability bytes. RenderCaps_Probe
 * drives it all: it settles the screen's pixel layout first, since the colour comparison depends
 * on it, then runs the colour probe and the texture probes. The probes share the board's state, so
 * each sets its own background and texture, and the probe run puts blending and background back at
 * the end. Table entries are tested before each call, so a driver may leave some null.
 */
#include "engine/rendercaps/rendercaps.h"

#include "gfx/dtex/dtex.h"
#include "gfx/vortel/vortel.h"

#include <cstdlib>
#include <vector>

RenderCaps gRenderCaps;

namespace {

void (*g_hook)(uint16_t);

// Depth 0.999985 and 1 / w of 1 / 65535, as the probes' vertices carry.
constexpr float PROBE_Z = 0.999985f, PROBE_RHW = 1.0f / 65535.0f;

VORTELVERTEX vertex(float x, float y, uint32_t colour, float u = 0, float v = 0) {
    VORTELVERTEX p{};
    p.x = x, p.y = y, p.z = PROBE_Z, p.rhw = PROBE_RHW;
    p.colour = colour;
    p.u = u, p.v = v;
    return p;
}

// Gives 0 when the driver has no readrect.
uint16_t readPixel(int x, int y) {
    if (VORTEL.sync) VORTEL.sync(0); // the board finishes first
    uint16_t pixel = 0;
    if (VORTEL.readrect) VORTEL.readrect(x, y, 1, 1, &pixel);
    return pixel;
}

void clearBack(uint32_t background) {
    if (VORTEL.window) VORTEL.window(VORTELBUFFER_BACK);
    if (VORTEL.setstate) VORTEL.setstate(VS_BACKGROUNDCOLOUR, intptr_t(background));
    if (VORTEL.clearwindow) VORTEL.clearwindow();
}

bool formatAllocatable(int format) {
    const VORTELINFO* info = VORTEL.about ? VORTEL.about() : nullptr;
    return info && info->formats && uint32_t(format) < info->formatcount &&
           (info->formats[format] & VORTELFORMAT_USABLE);
}

} // namespace

void RenderCaps_SetProbeHook(void (*hook)(uint16_t)) {
    g_hook = hook;
}

// Channels are widened by shifting alone, so full white in 5-6-5 becomes 248, 252, 248 and lies 17
// away from 0xFFFFFF.
int RenderCaps_ColourDistance(uint16_t p, uint32_t colour, bool screen565) {
    int r, g, b;
    if (screen565)
        r = (p >> 8) & 0xF8, g = (p >> 3) & 0xFC, b = (p & 0x1F) << 3;
    else
        r = (p >> 7) & 0xF8, g = (p >> 3) & 0x7C, b = (p & 0x1F) << 3;
    return std::abs(r - int((colour >> 16) & 0xFF)) + std::abs(g - int((colour >> 8) & 0xFF)) +
           std::abs(b - int(colour & 0xFF));
}

bool RenderCaps_IsScreen565() {
    if (!VORTEL.window || !VORTEL.lockwindow || !VORTEL.unlockwindow) return false;
    VORTEL.window(VORTELBUFFER_FRONT);
    VORTELLOCK* lock = VORTEL.lockwindow();
    const bool is565 = lock && lock->format == 4;
    if (lock) VORTEL.unlockwindow(lock);
    // The back buffer is selected again even when the lock failed, so later drawing does not land
    // on the front.
    VORTEL.window(VORTELBUFFER_BACK);
    return is565;
}

uint16_t RenderCaps_TestColour(uint32_t colour) {
    clearBack(0xFFAA0000);
    DTEX_select(nullptr);
    if (VORTEL.settexture) VORTEL.settexture(0);
    VORTELVERTEX a = vertex(100, 0, colour), b = vertex(100, 100, colour), c = vertex(0, 100, colour);
    if (VORTEL.drawtri) VORTEL.drawtri(&a, &b, &c);
    // (99, 99) lies just inside the triangle's right-angled corner.
    uint16_t pixel = readPixel(99, 99);
    if (g_hook) g_hook(pixel);
    return pixel;
}

bool RenderCaps_TestTexture(int format, uint32_t vertexColour, uint16_t fill, uint32_t background) {
    DTEXTURE* t = DTEX_create(64, 64, format, 0, 0, "canrgb");
    if (!t) return false;
    std::vector<uint16_t> texels(64 * 64, fill);
    DTEX_setdata(t, texels.data(), nullptr);
    DTEX_allocslots();
    clearBack(background);
    DTEX_select(t);
    VORTELVERTEX a = vertex(0, 0, vertexColour, 0, 0), b = vertex(100, 0, vertexColour, 1, 0),
                 c = vertex(0, 100, vertexColour, 0, 1);
    if (VORTEL.drawtri) VORTEL.drawtri(&a, &b, &c);
    // (50, 10) is inside the triangle, because 50 + 10 is below 100.
    uint16_t pixel = readPixel(50, 10);
    DTEX_select(nullptr);
    DTEX_reset();
    // Bit 15 is ignored, so 0x0000 and 0x8000 both count as black.
    return (pixel & 0x7FFF) == 0;
}

void RenderCaps_Probe(RenderCaps* caps) {
    uint8_t b0 = 0, b1 = 0;
    const bool is565 = RenderCaps_IsScreen565();
    // Blue 170 read back as 5-6-5 gives 168, a distance of 2. The untouched red background would
    // give 168 + 170 = 338, well over the limit.
    if (RenderCaps_ColourDistance(RenderCaps_TestColour(0xFF0000AA), 0x0000AA, is565) <= 65) b0 |= RCAPS_COLOUR;
    if (VORTEL.setstate) VORTEL.setstate(VS_BACKGROUNDCOLOUR, intptr_t(0xFF000000));
    if (is565) b0 |= RCAPS_SCREEN565;
    const bool f3 = formatAllocatable(3), f4 = formatAllocatable(4), f7 = formatAllocatable(7);
    if (f3) b0 |= RCAPS_FORMAT3;
    if (f4) b0 |= RCAPS_FORMAT4;
    if (f7) b0 |= RCAPS_FORMAT7;
    // The texels have every colour bit set and only the top bit clear, so a pixel that stays black
    // shows they were not drawn.
    if (f3 && RenderCaps_TestTexture(3, 0xFFFFFFFF, 0x7FFF, 0xFF000000)) b0 |= RCAPS_TEXALPHA3;
    if (f3 && RenderCaps_TestTexture(3, 0x00FFFFFF, 0xFFFF, 0xFF000000)) b0 |= RCAPS_VERTEXALPHA3;
    if (f4 && RenderCaps_TestTexture(4, 0x00FFFFFF, 0xFFFF, 0xFF000000)) b0 |= RCAPS_VERTEXALPHA4;
    if (f7 && RenderCaps_TestTexture(7, 0x00FFFFFF, 0xFFFF, 0xFF000000)) b1 |= RCAPS_VERTEXALPHA7;
    if (VORTEL.setstate) VORTEL.setstate(VS_ALPHA, 1);
    // Here the sense is reversed: black texels over white leave white when they are added, and
    // black when they replace it.
    if (!RenderCaps_TestTexture(3, 0xFFFFFFFF, 0x8000, 0xFFFFFFFF)) b1 |= RCAPS_ADDITIVE;
    if (VORTEL.setstate) {
        VORTEL.setstate(VS_ALPHA, 0);
        VORTEL.setstate(VS_BACKGROUNDCOLOUR, intptr_t(0xFF000000));
    }
    caps->bits[0] = b0, caps->bits[1] = b1;
}
