// Texture units: memory, downloads, sources, palettes and per-unit settings.
// Each unit is a flat byte array addressed from 0; levels of a texture lie
// from the largest to the smallest, each rounded up to 8 bytes.
#include "platform/glide3/export.h"
#include "platform/glide3/state.h"

#include <algorithm>
#include <cstring>

namespace plat::glide3 {

// The formats the rasteriser samples; any other is refused.
int texelBytes(int format) {
    switch (format) {
    case kTexP8:
    case kTexAlphaIntensity44:
        return 1;
    case kTexRgb565:
    case kTexArgb1555:
    case kTexArgb4444:
    case kTexAp88:
        return 2;
    default:
        return 0;
    }
}

bool levelSize(int lod, int aspect, int& w, int& h) {
    // Sizes above 256 texels a side do not exist here. The larger side is 1 << lod and aspect
    // shortens the other one: positive aspect makes the texture wide, negative makes it tall. With
    // lod 8 and aspect 2 the level is 256 by 64; with lod 1 and aspect -3 the width would go below
    // one texel, so max holds it at 1 and the level is 1 by 2.
    if (lod < 0 || lod > 8 || aspect < -3 || aspect > 3) return false;
    w = 1 << (aspect >= 0 ? lod : std::max(lod + aspect, 0));
    h = 1 << (aspect >= 0 ? std::max(lod - aspect, 0) : lod);
    return true;
}

namespace {
// One count for all units, raised before pages are stamped, so a page stamp of 0 means the page
// was never written.
uint64_t g_writes = 0;
}

uint64_t textureWrites() {
    return g_writes;
}

// Copies expanded from memory remember the count at expansion; a page
// written later makes them stale.
void touchTexture(Tmu& t, uint32_t start, uint32_t bytes) {
    // With start and bytes both 0, the last-page sum below would wrap and the loop would run far
    // past the stamps.
    if (bytes == 0) return;
    finishDrawing(); // queued triangles read texture memory as it is now
    if (t.pageStamp.empty()) t.pageStamp.assign(kTmuMemory >> kPageShift, 0);
    ++g_writes;
    // The last page comes from the last byte written, so a write that ends exactly on a page
    // boundary leaves the next page's stamp alone. Callers check the range first; nothing here
    // does.
    for (uint32_t p = start >> kPageShift; p <= (start + bytes - 1) >> kPageShift; ++p)
        t.pageStamp[p] = g_writes;
}

namespace {

// Reports a bad unit number itself, so callers only have to return on null.
Tmu* tmuOf(int tmu, const char* who) {
    State& s = state();
    if (tmu < 0 || tmu >= s.tmus) {
        report(who, "no such texture unit");
        return nullptr;
    }
    return &s.tmu[tmu];
}

// Adding 7 and clearing the low three bits rounds up: 1 gives 8, 8 stays 8, 9 gives 16.
uint32_t round8(uint32_t n) {
    return (n + 7u) & ~7u;
}

// Bytes of levels largeLod down to (not including) stopLod; 0 when invalid.
uint32_t levelBytes(int stopLod, int largeLod, int aspect, int format) {
    const int bpp = texelBytes(format);
    // A stopLod of -1 takes in level 0, and stopLod equal to largeLod is valid and gives 0 bytes.
    // For largeLod 2, stopLod -1, aspect 0 and two-byte texels the levels take 32, 8 and 2 rounded
    // up to 8 bytes, 48 in all.
    if (!bpp || stopLod < -1 || stopLod > largeLod) return 0;
    uint32_t total = 0;
    for (int lod = largeLod; lod > stopLod; --lod) {
        int w = 1, h = 1;
        if (!levelSize(lod, aspect, w, h)) return 0;
        total += round8(uint32_t(w * h * bpp));
    }
    return total;
}

// Refusal text for a description that is not drawn.
const char* whyBad(const TexInfo* info) {
    // A null description falls through to the general text, so callers can pass on what infoValid
    // refused without a check of their own.
    if (info && texelBytes(info->format) == 0) return "unsupported texture format";
    return "bad texture description";
}

bool infoValid(const TexInfo* info) {
    // The null test must stay first, as everything after it reads through the pointer. Lods grow
    // with size, so smallLod is the lower number.
    return info && info->smallLod >= 0 && info->smallLod <= info->largeLod && info->largeLod <= 8 &&
           info->aspect >= -3 && info->aspect <= 3 && texelBytes(info->format) != 0;
}

uint8_t* tmuMemory(Tmu& t) {
    // A unit's memory is allocated, filled with zeros, when the first download asks for it.
    if (t.memory.empty()) t.memory.assign(kTmuMemory, 0);
    return t.memory.data();
}

} // namespace
} // namespace plat::glide3

using namespace plat::glide3;

GLIDE3_EXPORT(uint32_t, grTexMinAddress, 4, int tmu) {
    (void)tmuOf(tmu, "grTexMinAddress");
    // The answer is 0 for a bad unit too; the lookup is made only for its report.
    return 0;
}

GLIDE3_EXPORT(uint32_t, grTexMaxAddress, 4, int tmu) {
    // This is the address of the last byte, not the size.
    return tmuOf(tmu, "grTexMaxAddress") ? kTmuMemory - 1 : 0;
}

GLIDE3_EXPORT(uint32_t, grTexCalcMemRequired, 16, int smallLod, int largeLod, int aspect, int format) {
    const TexInfo info{smallLod, largeLod, aspect, format, nullptr};
    if (!infoValid(&info)) {
        report("grTexCalcMemRequired", whyBad(&info));
        return 0;
    }
    // levelBytes leaves out its stop level, so one less than smallLod is passed to count smallLod
    // itself.
    return levelBytes(smallLod - 1, largeLod, aspect, format);
}

GLIDE3_EXPORT(void, grTexDownloadMipMap, 16, int tmu, uint32_t start, uint32_t evenOdd, const TexInfo* info) {
    (void)evenOdd;
    Tmu* t = tmuOf(tmu, "grTexDownloadMipMap");
    if (!t) return;
    if (!infoValid(info) || !info->data) {
        report("grTexDownloadMipMap", whyBad(info));
        return;
    }
    const uint32_t size = levelBytes(info->smallLod - 1, info->largeLod, info->aspect, info->format);
    // Comparing size with the room left avoids start + size, which could wrap round and pass. The
    // test of start comes first so that the subtraction cannot wrap either.
    if (start > kTmuMemory || size > kTmuMemory - start) {
        report("grTexDownloadMipMap", "texture outside texture memory");
        return;
    }
    // This has to come before the copy, since it draws the queued triangles while the old texels
    // are still in place.
    touchTexture(*t, start, size);
    uint8_t* dst = tmuMemory(*t) + start;
    const auto* src = static_cast<const uint8_t*>(info->data);
    const int bpp = texelBytes(info->format);
    for (int lod = info->largeLod; lod >= info->smallLod; --lod) {
        int w = 1, h = 1;
        levelSize(lod, info->aspect, w, h);
        // The caller's levels are packed without gaps while those in memory are rounded up, so the
        // two pointers advance differently: a 1 by 1 level of two-byte texels moves src by 2 and
        // dst by 8.
        const size_t n = size_t(w) * size_t(h) * size_t(bpp);
        std::memcpy(dst, src, n);
        src += n;
        dst += round8(uint32_t(n));
    }
}

GLIDE3_EXPORT(void, grTexDownloadMipMapLevelPartial, 40, int tmu, uint32_t start, int thisLod, int largeLod,
              int aspect, int format, uint32_t evenOdd, const void* data, int firstRow, int lastRow) {
    (void)evenOdd;
    Tmu* t = tmuOf(tmu, "grTexDownloadMipMapLevelPartial");
    if (!t) return;
    int w = 1, h = 1;
    // thisLod stands in as the smallest level, so infoValid also checks that it is not above
    // largeLod.
    const TexInfo info{thisLod, largeLod, aspect, format, data};
    if (!infoValid(&info) || !data || !levelSize(thisLod, aspect, w, h) || firstRow < 0 || lastRow >= h ||
        firstRow > lastRow) {
        report("grTexDownloadMipMapLevelPartial", "bad texture description");
        return;
    }
    const uint32_t rowBytes = uint32_t(w * texelBytes(format));
    // Skips the levels larger than thisLod, then the rows before firstRow. With largeLod 8,
    // thisLod 7, aspect 0, one-byte texels and firstRow 2, that is 65536 + 256 bytes past start.
    const uint32_t at = start + levelBytes(thisLod, largeLod, aspect, format) + uint32_t(firstRow) * rowBytes;
    const uint32_t n = uint32_t(lastRow - firstRow + 1) * rowBytes;
    // start is tested on its own because a huge one could wrap the sum in at round to a small
    // address that looks valid.
    if (start > kTmuMemory || at > kTmuMemory || n > kTmuMemory - at) {
        report("grTexDownloadMipMapLevelPartial", "texture outside texture memory");
        return;
    }
    touchTexture(*t, at, n);
    // data points at the texels of firstRow, not at the top of the level.
    std::memcpy(tmuMemory(*t) + at, data, n);
}

GLIDE3_EXPORT(void, grTexSource, 16, int tmu, uint32_t start, uint32_t evenOdd, const TexInfo* info) {
    Tmu* t = tmuOf(tmu, "grTexSource");
    if (!t) return;
    // The order matters: the description is checked before it is read, and start before it is
    // subtracted.
    if (!infoValid(info) || start >= kTmuMemory ||
        levelBytes(info->smallLod - 1, info->largeLod, info->aspect, info->format) > kTmuMemory - start) {
        // Drawing goes on without a texture rather than with the last one.
        t->sourceSet = false;
        report("grTexSource", whyBad(info));
        return;
    }
    t->sourceSet = true;
    t->sourceStart = start;
    t->sourceEvenOdd = evenOdd;
    // The description is copied, so the caller's structure need not outlive the call.
    t->source = *info;
    t->source.data = nullptr; // texels are read from texture memory
}

GLIDE3_EXPORT(void, grTexDownloadTable, 8, int type, const void* data) {
    if (!data) return;
    if (type != kTablePalette) {
        report("grTexDownloadTable", "unsupported table");
        return;
    }
    // Entries are 0x00RRGGBB; texels from the table are opaque.
    uint32_t table[256];
    // The alpha bits are set in a local copy, which leaves the caller's table unchanged.
    std::memcpy(table, data, sizeof table);
    for (uint32_t& e : table) e |= 0xFF000000u;
    finishDrawing(); // queued triangles read the table in force
    // The call names no unit, so every unit in the state gets the same palette.
    for (Tmu& t : state().tmu) std::memcpy(t.palette, table, sizeof table);
}

GLIDE3_EXPORT(void, grTexFilterMode, 12, int tmu, int minFilter, int magFilter) {
    // The modes are stored as given, without a range check; a bad unit is reported and nothing
    // changes.
    if (Tmu* t = tmuOf(tmu, "grTexFilterMode")) t->minFilter = minFilter, t->magFilter = magFilter;
}

GLIDE3_EXPORT(void, grTexClampMode, 12, int tmu, int s, int tc) {
    // The second mode is named tc because t is already the unit here.
    if (Tmu* t = tmuOf(tmu, "grTexClampMode")) t->clampS = s, t->clampT = tc;
}

GLIDE3_EXPORT(void, grTexMipMapMode, 12, int tmu, int mode, int lodBlend) {
    if (Tmu* t = tmuOf(tmu, "grTexMipMapMode")) t->mipmapMode = mode, t->lodBlend = lodBlend != 0;
}

GLIDE3_EXPORT(void, grTexLodBiasValue, 8, int tmu, float bias) {
    if (Tmu* t = tmuOf(tmu, "grTexLodBiasValue")) t->lodBias = bias;
}

GLIDE3_EXPORT(void, grTexCombine, 28, int tmu, int rgbFunc, int rgbFactor, int alphaFunc, int alphaFactor,
              int rgbInvert, int alphaInvert) {
    // All six settings are replaced together, so nothing from an earlier combine remains.
    if (Tmu* t = tmuOf(tmu, "grTexCombine"))
        t->combine = TexCombine{rgbFunc, rgbFactor, alphaFunc, alphaFactor, rgbInvert != 0, alphaInvert != 0};
}
