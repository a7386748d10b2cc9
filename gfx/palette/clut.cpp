// Palette attachments decoded into 32-bit, 565 and 565-with-alpha lookups.
#include "gfx/palette/palette.h"
#include "gfx/palette/palint.h"

#include "gfx/shape/shape.h"
#include "sys/abort/abort.h"

#include <algorithm>
#include <cstring>

namespace {

// Copying bytes allows palette data at an odd address, which a direct 16-bit read would not.
uint16_t rd16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Entries a palette record holds, at most the 256 a lookup takes.
int entries(const SHAPE* clut) {
    // Bit 7 of the type is not part of the format code. The 555 form counts as 256 entries
    // whatever its width field says.
    int n = (clut->type & 0x7F) == SHAPE_CLUT555 ? 256 : clut->width;
    return n < 0 ? 0 : n > 256 ? 256 : n;
}

const uint8_t* data(const SHAPE* clut) {
    return SHAPE_pixels(clut);
}

// The record's own entries when they can serve in place: a full, aligned table.
bool inplace(const SHAPE* clut, size_t align) {
    // Callers read a full 256 entries through the returned pointer, so a shorter record has to be
    // copied into a zeroed buffer instead.
    return clut->width >= 256 && reinterpret_cast<uintptr_t>(data(clut)) % align == 0;
}

// Repeating the top bits at the bottom makes the range reach both ends: 0 stays 0, 16 becomes 132
// and 31 becomes 255.
uint32_t widen5(uint32_t c) {
    return (c << 3) | (c >> 2);
}
uint32_t widen6(uint32_t c) {
    return (c << 2) | (c >> 4);
}

// Leaves the alpha byte 0; the caller adds its own.
uint32_t from565(uint32_t v) {
    return (widen5((v >> 11) & 31) << 16) | (widen6((v >> 5) & 63) << 8) | widen5(v & 31);
}
uint32_t from555(uint32_t v) {
    return (widen5((v >> 10) & 31) << 16) | (widen5((v >> 5) & 31) << 8) | widen5(v & 31);
}
// Green gains a sixth bit by repeating its top bit, so 31 becomes 63 and 0x7FFF becomes 0xFFFF.
// Bit 15 is dropped.
uint16_t to565from1555(uint32_t v) {
    uint32_t g = (v >> 5) & 31;
    return uint16_t((((v >> 10) & 31) << 11) | (((g << 1) | (g >> 4)) << 5) | (v & 31));
}

} // namespace

// In this form 0 means transparent. Alpha below 64 gives 0, and a more opaque colour that packs to
// 0, such as black, becomes 1, the faintest blue, so that it still draws.
uint32_t palint::to565tp(uint32_t c) {
    if ((c >> 24) < 64) return 0;
    uint32_t v = COLOUR_to565(c);
    return v ? v : 1;
}

uint32_t palint::to555tp(uint32_t c) {
    return (c >> 24) < 64 ? 0 : COLOUR_to555(c);
}

// Keeps the top four bits of each channel without rounding: 0xFF8040C0 becomes 0xF84C.
uint32_t palint::to4444(uint32_t c) {
    return ((c >> 28) << 12) | (((c >> 20) & 15) << 8) | (((c >> 12) & 15) << 4) | ((c >> 4) & 15);
}

// The result may be the current palette, the record's own entries or buf, which must hold 256
// entries. Callers must use the returned pointer, since buf is filled only in the last case, and
// writing through it can change the palette or the shape.
uint32_t* palint::clut32(const SHAPE* clut, uint32_t* buf, const char* caller) {
    if (!clut) return PALETTE_current();
    int code = clut->type & 0x7F, n = entries(clut);
    const uint8_t* p = data(clut);
    if (code == SHAPE_CLUT8888 && inplace(clut, 4))
        return reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(p));
    // Entries the record does not hold read as 0.
    std::memset(buf, 0, 256 * 4);
    switch (code) {
    case SHAPE_CLUT666:
    case SHAPE_CLUT888:
        for (int i = 0; i < n && i < 255; ++i, p += 3) {
            uint32_t r = p[0], g = p[1], b = p[2];
            if (code == SHAPE_CLUT666) {
                // Scales 0..63 to 0..255 with rounding, 32 becoming (8160 + 32) / 63 = 130; the
                // clamp catches bytes above 63.
                r = std::min<uint32_t>((r * 255 + 32) / 63, 255);
                g = std::min<uint32_t>((g * 255 + 32) / 63, 255);
                b = std::min<uint32_t>((b * 255 + 32) / 63, 255);
            }
            buf[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
        break;          // entry 255 stays transparent black
    case SHAPE_CLUT555: // blue in the high field: an opaque 555 palette
        for (int i = 0; i < n; ++i, p += 2) {
            uint32_t v = rd16(p);
            // Swaps the outer fields so that from555 finds red on top: 0x7C00 becomes 0x001F and
            // ends as 0xFF0000FF, pure blue.
            v = ((v & 31) << 10) | (v & 0x3E0) | ((v >> 10) & 31);
            buf[i] = 0xFF000000u | from555(v);
        }
        break;
    case SHAPE_CLUT565:
        for (int i = 0; i < n; ++i, p += 2) {
            uint32_t v = rd16(p);
            // A stored 0 is the transparent entry; other values are opaque, so 1 becomes
            // 0xFF000008.
            buf[i] = v ? 0xFF000000u | from565(v) : 0;
        }
        break;
    case SHAPE_CLUT1555:
        for (int i = 0; i < n; ++i, p += 2) {
            uint32_t v = rd16(p);
            // Bit 15 decides the alpha: 0x8000 is opaque black, while 0x7FFF keeps its white but
            // with alpha 0.
            buf[i] = v ? ((v & 0x8000) ? 0xFF000000u : 0) | from555(v) : 0;
        }
        break;
    case SHAPE_CLUT8888:
        for (int i = 0; i < n; ++i, p += 4) buf[i] = rd32(p);
        break;
    case SHAPE_CLUT565A:
        for (int i = 0; i < n; ++i, p += 4) {
            // Alpha sits in the top byte and the colour in the low half: 0x8000F800 becomes
            // 0x80FF0000.
            uint32_t v = rd32(p);
            buf[i] = (v & 0xFF000000u) | from565(v & 0xFFFF);
        }
        break;
    case SHAPE_CLUT555A:
        for (int i = 0; i < n; ++i, p += 4) {
            uint32_t v = rd32(p);
            buf[i] = (v & 0xFF000000u) | from555(v & 0x7FFF);
        }
        break;
    default:
        // If the hook returns, the caller gets the zeroed buffer, all entries transparent.
        SYS_aborthook("%s - UNSUPPORTED CLUT TYPE 0x%x\n", caller, clut->type);
        break;
    }
    return buf;
}

uint32_t* getclutptr(const SHAPE* shape, uint32_t* buffer) {
    return palint::clut32(SHAPE_clut(shape), buffer, "getclutptr");
}

// Gives 256 values of 565 in which 0 is transparent. As with clut32, the result may point into the
// record, leaving buffer untouched.
uint16_t* getclut16ptr(const SHAPE* shape, uint16_t* buffer) {
    const SHAPE* clut = SHAPE_clut(shape);
    uint32_t wide[256];
    if (!clut) {
        const uint32_t* cur = PALETTE_current();
        for (int i = 0; i < 256; ++i) buffer[i] = uint16_t(palint::to565tp(cur[i]));
        return buffer;
    }
    int code = clut->type & 0x7F, n = entries(clut);
    const uint8_t* p = data(clut);
    if (code == SHAPE_CLUT565 && inplace(clut, 2))
        return reinterpret_cast<uint16_t*>(const_cast<uint8_t*>(p));
    std::memset(buffer, 0, 256 * 2);
    switch (code) {
    case SHAPE_CLUT666:
    case SHAPE_CLUT888:
    case SHAPE_CLUT8888:
    case SHAPE_CLUT555: {
        // Going through 32 bits lets to565tp apply its alpha threshold and keep opaque black apart
        // from the transparent 0.
        const uint32_t* c = palint::clut32(clut, wide, "getclut16ptr");
        for (int i = 0; i < 256; ++i) buffer[i] = uint16_t(palint::to565tp(c[i]));
        break;
    }
    case SHAPE_CLUT565:
        for (int i = 0; i < n; ++i, p += 2) buffer[i] = rd16(p);
        break;
    case SHAPE_CLUT1555:
        for (int i = 0; i < n; ++i, p += 2) buffer[i] = to565from1555(rd16(p));
        break;
    case SHAPE_CLUT565A:
        // Entries are 4 bytes apart, and only the low half, the 565 colour, is read; the alpha is
        // dropped.
        for (int i = 0; i < n; ++i, p += 4) buffer[i] = rd16(p);
        break;
    case SHAPE_CLUT555A:
        for (int i = 0; i < n; ++i, p += 4) buffer[i] = to565from1555(rd16(p) & 0x7FFF);
        break;
    default:
        SYS_aborthook("getclut16ptr - UNSUPPORTED CLUT TYPE 0x%x\n", clut->type);
        break;
    }
    return buffer;
}

uint32_t* getclut16aptr(const SHAPE* shape, uint32_t* buffer) {
    const SHAPE* clut = SHAPE_clut(shape);
    // This record type already has the output layout, alpha in the top byte over a 565 colour, so
    // a full aligned table is returned without copying.
    if (clut && (clut->type & 0x7F) == SHAPE_CLUT565A && inplace(clut, 4))
        return reinterpret_cast<uint32_t*>(SHAPE_pixels(clut));
    uint32_t wide[256];
    const uint32_t* c = palint::clut32(clut, wide, "getclut16aptr");
    // The whole alpha byte survives here, so black needs no substitute value as it does in
    // to565tp.
    for (int i = 0; i < 256; ++i) buffer[i] = COLOUR_to565(c[i]) | (c[i] & 0xFF000000u);
    return buffer;
}
