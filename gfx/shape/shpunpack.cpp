// Packed shapes: sizes, unpacking (mip levels of the 4x4 block code
// included) and the check the loader makes of packed data in a file.
#include "gfx/shape/shape.h"
#include "gfx/shape/shpint.h"

#include "sys/mem/mem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sys/pack/pack.h"

namespace {

uint32_t be24(const uint8_t* p) {
    return (uint32_t(p[0]) << 16) | (p[1] << 8) | p[2];
}

bool hasmips(const SHAPE* s) {
    const uint8_t* d = SHAPE_pixels(s);
    return d[0] == 0x18 && d[1] == 0xFB && SHAPE_miplevels(s) != 0;
}

// Level i's header, made from level 0's: the unpacked size divided by 4^i and
// the width by 2^i.
void levelheader(const uint8_t* h0, int i, uint8_t out[8]) {
    std::memcpy(out, h0, 8);
    uint32_t size = be24(h0 + 2) >> (2 * i);
    uint32_t w = ((uint32_t(h0[6]) << 8) | h0[7]) >> i;
    out[2] = uint8_t(size >> 16);
    out[3] = uint8_t(size >> 8);
    out[4] = uint8_t(size);
    out[6] = uint8_t(w >> 8);
    out[7] = uint8_t(w);
}

// Unpacks every level of a mip chain of avail bytes into out (capacity bytes)
// or, with out null, only checks it. The bytes written, or -1.
long mips(const uint8_t* d, size_t avail, int levels, uint8_t* out, size_t capacity) {
    if (avail < 8) return -1;
    uint32_t size0 = be24(d + 2);
    size_t in = 8, done = 0;
    uint8_t* scratch = nullptr;
    long result = -1;
    for (int i = 0; i <= levels; ++i) {
        uint32_t size = size0 >> (2 * i);
        size_t body = size / 4;
        if (in > avail || body > avail - in) goto out;
        {
            // A level's header and body side by side, so the source is read only.
            auto* tmp = static_cast<uint8_t*>(std::malloc(8 + body));
            if (!tmp) goto out;
            levelheader(d, i, tmp);
            std::memcpy(tmp + 8, d + in, body);
            uint8_t* dst = out ? out + done : nullptr;
            size_t room = out ? capacity - done : size;
            if (!out) {
                std::free(scratch);
                scratch = static_cast<uint8_t*>(std::malloc(size ? size : 1));
                dst = scratch;
            }
            long got = dst && size <= room ? PACK_blockdecode(tmp, 8 + body, dst, room) : PACK_BAD;
            std::free(tmp);
            if (got != long(size)) goto out;
        }
        in += body;
        done += size;
    }
    result = out ? long(done) : long(size0);
out:
    std::free(scratch);
    return result;
}

} // namespace

long shpint::packedsize(const void* data, size_t length) {
    return PACK_unpacksizebuf(data, length);
}

long shpint::unpackbuf(const void* data, size_t length, void* out, size_t capacity) {
    long got = PACK_unpackbuf(data, length, out, capacity);
    return got == PACK_BAD ? -1 : got;
}

long shpint::checkpacked(const SHAPE* s, size_t avail) {
    const uint8_t* d = SHAPE_pixels(s);
    if (avail < 2) return -1;
    if (hasmips(s)) return mips(d, avail, SHAPE_miplevels(s), nullptr, 0);
    long size = PACK_unpacksizebuf(d, avail);
    if (size < 0) return -1;
    auto* buf = static_cast<uint8_t*>(std::malloc(size ? size_t(size) : 1));
    if (!buf) return -1;
    long got = PACK_unpackbuf(d, avail, buf, size_t(size));
    std::free(buf);
    // A block that is not packed at all reads as size 0 and does not unpack.
    return got == size && (size > 0 || (avail >= 5 && d[1] == 0xFB)) ? size : -1;
}

int SHAPE_datasize(const SHAPE* shape) {
    if (shape->type & SHAPE_PACKED) {
        int u = PACK_unpacksize(SHAPE_pixels(shape));
        return u ? u + int(sizeof(SHAPE)) : 0;
    }
    int bytes = SHAPE_rowbytes(shape) * (shape->height > 0 ? shape->height : 0);
    return bytes ? bytes + int(sizeof(SHAPE)) : 0;
}

SHAPE* SHAPE_unpack(SHAPE* shape) {
    if (!(shape->type & SHAPE_PACKED)) return shape;
    const uint8_t* d = SHAPE_pixels(shape);
    bool levels = hasmips(shape);
    long size0 = PACK_unpacksize(d);
    long total = levels ? 2 * (size0 + long(sizeof(SHAPE))) : size0 + long(sizeof(SHAPE));
    auto* copy = static_cast<SHAPE*>(MEM_alloc("unshp", int(total), MEM_getdefaultflags()));
    if (!copy) return nullptr;
    std::memcpy(copy, shape, sizeof(SHAPE));
    uint8_t* out = SHAPE_pixels(copy);
    size_t room = size_t(total) - sizeof(SHAPE);
    bool ok;
    if (levels) {
        // The source's length is not known here; the loader checked it.
        ok = mips(d, SIZE_MAX, SHAPE_miplevels(shape), out, room) >= 0;
    } else {
        ok = size0 == 0 || PACK_unpack(d, out) == size0;
        if (d[0] == 0x1A && d[1] == 0xFB) copy->type = SHAPE_TYPE565;
    }
    if (!ok) {
        MEM_free(copy);
        return nullptr;
    }
    copy->type &= 0x7F;
    SHAPE_setnextdistance(copy, 0);
    if (SHAPE* first = SHAPE_next(shape)) {
        intptr_t dist = reinterpret_cast<uint8_t*>(first) - reinterpret_cast<uint8_t*>(copy);
        if (dist >= -0x800000 && dist < 0x800000) SHAPE_setnextdistance(copy, int(dist));
    }
    return copy;
}
