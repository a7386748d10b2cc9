// Texture memory and binding: an upward allocator per texture unit over the
// board's address range (a texture never straddles a 2 MB boundary), level
// downloads, palettes, and the combine that makes drawing textured or not.
#include "driver/drv.h"

using namespace plat::glide3;

namespace {

constexpr uint32_t kPageMask = 0xFFE00000u; // 2 MB pages

// log2 of a power of two from 1 to 256, else -1.
int levelOf(int32_t side) {
    if (side < 1 || side > 256 || (side & (side - 1))) return -1;
    int l = 0;
    while ((1 << l) < side) ++l;
    return l;
}

// Host texture format numbers to the board's; -1 for the ones it cannot
// draw.
int glideformat(int32_t format) {
    switch (format) {
    case 2: // TEXTURE_INDEX_8
        return kTexP8;
    case 3: // TEXTURE_ARGB_1555
        return kTexArgb1555;
    case 4: // TEXTURE_RGB_565
        return kTexRgb565;
    case 7: // TEXTURE_ARGB_4444
        return kTexArgb4444;
    case 8: // TEXTURE_ALPHAINTENSITY_44
        return kTexAlphaIntensity44;
    case 9: // TEXTURE_ALPHAINDEX_88
        return kTexAp88;
    default:
        return -1;
    }
}

// The unit a texture lives on: a one-unit board keeps everything on unit 0.
int unitOf(const VORTELTEXTURE* t) {
    return DRV_state.tmus >= 2 ? t->tmu : 0;
}

bool known(const VORTELTEXTURE* t) {
    for (const VORTELTEXTURE* p = DRV_state.textures; p; p = p->next)
        if (p == t) return true;
    return false;
}

void freetexture(VORTELTEXTURE* t) {
    DRV_free(t->palette);
    DRV_free(t);
}

void texcombine(int tmu, int func, int factor) {
    DRV_GR(grTexCombine, tmu, func, factor, func, factor, 0, 0);
}

} // namespace

// The local colour is the vertices' in every shade mode. Flat shading (0)
// is one colour a primitive: the drawing flattens each primitive to its
// first vertex's colour (draw.cpp), so the host's fills and translucent
// shape draws, which carry their colour in the vertices, keep it. The board's
// constant colour is never set and never read.
void DRV_setcombine(int shade, int texturing) {
    const int local = kLocalIterated;
    if (texturing > 0) {
        if (shade == 3) {
            DRV_GR(grColorCombine, kFuncScaleOtherAddLocalAlpha, kFactorLocal, local, kOtherTexture, 0);
            DRV_GR(grAlphaCombine, kFuncScaleOther, kFactorOne, local, kOtherTexture, 0);
        } else {
            DRV_GR(grColorCombine, kFuncScaleOther, kFactorLocal, local, kOtherTexture, 0);
            DRV_GR(grAlphaCombine, kFuncScaleOther, kFactorLocal, local, kOtherTexture, 0);
        }
    } else {
        DRV_GR(grColorCombine, kFuncLocal, kFactorZero, local, kOtherTexture, 0);
        DRV_GR(grAlphaCombine, kFuncLocal, kFactorZero, local, kOtherTexture, 0);
    }
}

void DRV_applycombine41(int value) {
    if (value == 1) {
        texcombine(0, kFuncScaleOtherAddLocal, kFactorOne);
    } else {
        DRV_GR(grTexCombine, 0, kFuncScaleOther, kFactorLocal, kFuncScaleOther, kFactorLocalAlpha, 0, 0);
    }
    DRV_GR(grTexCombine, 1, kFuncLocal, kFactorZero, kFuncLocal, kFactorOne, 0, 0);
    DRV_GR(grColorCombine, kFuncScaleOther, kFactorOne, kLocalIterated, kOtherTexture, 0);
}

VORTELTEXTURE* VORTEL_talloc(int32_t width, int32_t height, int32_t format, int32_t, int32_t flags) {
    DRVSTATE& s = DRV_state;
    const int lw = levelOf(width), lh = levelOf(height), gformat = glideformat(format);
    const uint32_t tmu = uint32_t(flags) >> 16;
    // Sides the board cannot describe are refused, not guessed at.
    if (lw < 0 || lh < 0 || lw - lh > 3 || lh - lw > 3 || gformat < 0 || tmu > 1) return nullptr;
    if (!DRV_glide.grTexCalcMemRequired || !DRV_glide.grTexMinAddress || !DRV_glide.grTexMaxAddress)
        return nullptr;
    const int unit = s.tmus >= 2 ? int(tmu) : 0;
    const int large = lw > lh ? lw : lh;
    const int levels = flags & 0xFFFF;
    const int small = levels >= large ? 0 : large - levels;
    const int aspect = lw - lh;
    const uint32_t size = DRV_glide.grTexCalcMemRequired(small, large, aspect, gformat);
    if (size == 0) return nullptr;

    const uint32_t min = DRV_glide.grTexMinAddress(unit);
    uint32_t& next = s.texnext[unit];
    if (next < min) next = min;
    const uint64_t first = uint64_t(next - min), last = first + size - 1;
    if ((first & kPageMask) != (last & kPageMask)) next = min + uint32_t(last & kPageMask);
    const uint64_t top = (uint64_t(DRV_glide.grTexMaxAddress(unit)) + 15) & ~uint64_t(15);
    if (top < next || top - next < size) return nullptr;

    auto* t = static_cast<VORTELTEXTURE*>(DRV_alloc(sizeof(VORTELTEXTURE)));
    if (!t) return nullptr;
    t->tmu = int32_t(tmu);
    t->info = TexInfo{small, large, aspect, gformat, nullptr};
    t->start = next;
    t->evenodd = int32_t(kEvenOddBoth);
    t->palette = nullptr;
    t->next = s.textures;
    s.textures = t;
    next += size;
    return t;
}

VORTELTEXTURE* VORTEL_tupdate(VORTELTEXTURE* texture, const void* pixels, const uint32_t* palette) {
    if (!texture || !known(texture)) return nullptr;
    if (pixels) {
        texture->info.data = pixels;
        DRV_GR(grTexDownloadMipMap, unitOf(texture), texture->start, uint32_t(texture->evenodd),
               &texture->info);
        if (palette) {
            if (!texture->palette) texture->palette = static_cast<uint32_t*>(DRV_alloc(256 * 4));
            if (texture->palette) std::memcpy(texture->palette, palette, 256 * 4);
        }
    } else if (palette) {
        DRV_GR(grTexDownloadTable, DRV_state.palettetype, palette);
    }
    return texture;
}

intptr_t VORTEL_tfree(VORTELTEXTURE* texture) {
    for (VORTELTEXTURE** p = &DRV_state.textures; *p; p = &(*p)->next)
        if (*p == texture) {
            *p = texture->next;
            freetexture(texture);
            return 1;
        }
    return 0;
}

void DRV_freetextures() {
    while (VORTELTEXTURE* t = DRV_state.textures) {
        DRV_state.textures = t->next;
        freetexture(t);
    }
}

intptr_t VORTEL_treset() {
    DRVSTATE& s = DRV_state;
    for (int t = 0; t < 2; ++t)
        s.texnext[t] = (DRV_glide.grTexMinAddress && t < s.tmus) ? DRV_glide.grTexMinAddress(t) : 0;
    DRV_freetextures();
    VORTEL_setstate(55, VORTEL_getstate(55) + 1);
    VORTEL_setstate(1, 0);
    return 1;
}

intptr_t DRV_bindtexture(intptr_t value) {
    DRVSTATE& s = DRV_state;
    if (value > 16) {
        auto* t = reinterpret_cast<VORTELTEXTURE*>(value);
        // Only the driver's own live records: a stale handle binds nothing.
        if (!known(t)) return 0;
        const int unit = unitOf(t);
        if (unit == 0) {
            s.tex1 = 0;
        } else {
            s.tex1 = 1;
            if (s.combine41) DRV_applycombine41(s.combine41);
        }
        DRV_GR(grTexSource, unit, t->start, uint32_t(t->evenodd), &t->info);
        if (t->palette) DRV_GR(grTexDownloadTable, s.palettetype, t->palette);
        if (s.texturing != 1) {
            s.texturing = 1;
            DRV_setcombine(s.shade, 1);
        }
        return 1;
    }
    if (value < 0) return 0;
    if (s.texturing != 0) {
        s.texturing = 0;
        DRV_setcombine(s.shade, 0);
        s.tex1 = 0;
    }
    if (value == 1 || value == 2) {
        const bool two = s.tmus >= 2;
        if (value == 1) {
            texcombine(0, kFuncScaleOther, kFactorOne);
            if (two) texcombine(1, kFuncLocal, kFactorZero);
        } else {
            texcombine(0, kFuncLocal, kFactorZero);
            if (two) texcombine(1, kFuncScaleOther, kFactorOne);
        }
        DRV_GR(grAlphaCombine, kFuncScaleOther, kFactorOne, kLocalConstant, kOtherTexture, 0);
        DRV_GR(grColorCombine, kFuncScaleOther, kFactorOne, kLocalIterated, kOtherTexture, 0);
        // These draw with the texture units: the next untextured bind must
        // set the plain combine again.
        s.texturing = -1;
    }
    return 1;
}

intptr_t VORTEL_settexture(intptr_t texture) {
    const intptr_t r = DRV_bindtexture(texture);
    if (r) DRV_storestate(1, texture);
    return r;
}
