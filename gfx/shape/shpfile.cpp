// Shape files: loading and the soundness check every file image passes before
// anyone reads it. A shape file is outside input: every offset, chain distance
// and pixel run is bounded by the block, and chains may not loop.
#include "gfx/shape/shape.h"
#include "gfx/shape/shpint.h"

#include "sys/mem/mem.h"
#include "sys/fileload/fileload.h"
#include "sys/abort/abort.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Multi-byte fields go through memcpy because a record may start at any byte, where a plain load
// could be misaligned.
int16_t rd16s(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

int clutentrybytes(int code) {
    switch (code) {
    case SHAPE_CLUT666:
    case SHAPE_CLUT888:
        return 3;
    case SHAPE_CLUT555:
    case SHAPE_CLUT565:
    case SHAPE_CLUT1555:
        return 2;
    case SHAPE_CLUT8888:
    case SHAPE_CLUT565A:
    case SHAPE_CLUT555A:
        return 4;
    default:
        return 0;
    }
}

// file() checks the directory and calls chain() for each shape; chain() follows the distances and
// has record() check what each code needs; record() sends pixel types to pixels(). The first
// failure ends the whole check, and nothing in the block is changed.
struct Checker {
    const uint8_t* b;
    size_t n;
    std::vector<uint8_t> state; // per byte: 0 not seen, 1 on the chain being walked, 2 checked
    const char* why = nullptr;

    bool fail(const char* w) {
        if (!why) why = w;
        return false;
    }

    // Comparing with n - pos once pos <= n holds keeps a sum from wrapping. With n = 100 and pos =
    // 90, 10 bytes fit and 16 do not.
    bool has(size_t pos, uint64_t bytes) const { return pos <= n && bytes <= n - pos; }

    // The caller must already have shown that the 16-byte header at pos fits, since n - pos -
    // sizeof(SHAPE) would wrap otherwise.
    bool pixels(size_t pos) {
        auto* s = reinterpret_cast<const SHAPE*>(b + pos);
        if (s->width < 0 || s->height < 0) return fail("negative size");
        uint64_t bytes = uint64_t(SHAPE_rowbytes(s)) * uint64_t(s->height);
        if (s->type & SHAPE_PACKED) {
            // This block code unpacks to 565 rows whatever the header's type
            // (the unpacked copy takes that type), so it must fill those.
            const uint8_t* d = b + pos + sizeof(SHAPE);
            if (n - pos - sizeof(SHAPE) >= 2 && d[0] == 0x1A && d[1] == 0xFB)
                bytes = uint64_t(s->width) * 2 * uint64_t(s->height);
            long got = shpint::checkpacked(s, n - pos - sizeof(SHAPE));
            if (got < 0) return fail("packed data do not unpack");
            if (uint64_t(got) < bytes) return fail("packed data too short for the shape");
            return true;
        }
        if (!has(pos + sizeof(SHAPE), bytes)) return fail("pixels outside the file");
        return true;
    }

    // One record of a chain, by its code.
    bool record(size_t pos, bool root) {
        // Four bytes are enough for an attachment's type and distance; larger needs are tested
        // further down by code, while a shape from the directory needs its full header at once.
        if (!has(pos, 4)) return fail("record outside the file");
        int code = b[pos] & 0x7F;
        bool packed = b[pos] & SHAPE_PACKED;
        if (root && !has(pos, sizeof(SHAPE))) return fail("shape header outside the file");
        if (int eb = clutentrybytes(code)) {
            if (!has(pos, sizeof(SHAPE))) return fail("palette header outside the file");
            int w = rd16s(b + pos + 4);
            if (w < 0) return fail("negative palette size");
            // A CLUT555 palette takes 256 entries, so 512 bytes, whatever its width says; the
            // others take width entries, so a CLUT8888 of width 16 needs 64 bytes. Width 0 passes
            // with no entries.
            uint64_t entries = code == SHAPE_CLUT555 ? 256 : uint64_t(w);
            if (!has(pos + sizeof(SHAPE), entries * eb)) return fail("palette outside the file");
        } else if (code == SHAPE_LONGNAME) {
            // The name begins right after the header word, where other records keep their width. A
            // zero byte before the block's end keeps string reads inside it.
            if (!std::memchr(b + pos + 4, 0, n - pos - 4)) return fail("long name without an end");
        } else if (code == SHAPE_HOTSPOTS) {
            if (!has(pos, 16)) return fail("hot spots outside the file");
        }
        if (SHAPE_typedepth(code) > 0) {
            if (!has(pos, sizeof(SHAPE))) return fail("shape header outside the file");
            return pixels(pos);
        }
        // Roots without a pixel depth get here. SHAPE_unpack decides by the packed bit alone, so
        // their data must unpack too, though there is no pixel size to compare with.
        if (root && packed &&
            shpint::checkpacked(reinterpret_cast<const SHAPE*>(b + pos), n - pos - sizeof(SHAPE)) < 0)
            return fail("packed data do not unpack");
        return true;
    }

    // The start is checked as a root even when an earlier chain already passed it, because as an
    // attachment it may have been held only to the 4-byte header word.
    bool chain(size_t start) {
        if (!record(start, true)) return false;
        std::vector<size_t> path;
        size_t pos = start;
        bool ok = true;
        for (;;) {
            // Two shapes may share a palette: the first walk leaves it at 2 and the second stops
            // there. Meeting a 1 means this walk has come back to its own path.
            if (state[pos] == 2) break; // joins a chain already checked
            if (state[pos] == 1) {
                ok = fail("attachment chain loops");
                break;
            }
            if (pos != start && !record(pos, false)) {
                ok = false;
                break;
            }
            state[pos] = 1;
            path.push_back(pos);
            int d = SHAPE_nextdistance(reinterpret_cast<const SHAPE*>(b + pos));
            if (!d) break;
            // The distance may be negative, so the sum is made in signed 64 bits. The four-byte
            // test also keeps pos a valid index into state.
            int64_t q = int64_t(pos) + d;
            if (q < 0 || !has(size_t(q), 4)) {
                ok = fail("attachment outside the file");
                break;
            }
            pos = size_t(q);
        }
        for (size_t p : path) state[p] = ok ? 2 : 0;
        return ok;
    }

    bool file() {
        if (n < sizeof(SHAPEFILE)) return fail("shorter than its header");
        uint32_t sig = (uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
        if (sig != 0x53485049 && sig != 0x53485053) return fail("no shape file signature");
        int32_t count = int32_t(rd32(b + 8));
        if (count < 0) return fail("negative shape count");
        // The count is widened before the multiplication. Three shapes need 16 + 3 * 8 = 40 bytes;
        // a count of 0 passes with an empty directory.
        if (!has(sizeof(SHAPEFILE), uint64_t(count) * 8)) return fail("directory outside the file");
        try {
            state.assign(n, 0);
        } catch (const std::bad_alloc&) {
            return fail("out of memory");
        }
        for (int32_t i = 0; i < count; ++i) {
            uint32_t off = rd32(b + sizeof(SHAPEFILE) + size_t(i) * 8 + 4);
            if (!has(off, sizeof(SHAPE))) return fail("shape offset outside the file");
            if (!chain(off)) return false;
        }
        return true;
    }
};

void report_unable(const char* name, int report) {
    if (report) SYS_aborthook("SHAPE_loadfile - UNABLE TO LOAD FILE %s\n", name);
}

// Checks an owned block holding a whole (unpacked) shape file; returns it, or
// null with the block freed.
SHAPEFILE* check(const char* name, uint8_t* block, size_t size, int report) {
    // A block under four bytes gets signature 0 and so takes the unrecognized branch, where only
    // the bytes it has are copied into the zeroed buffer.
    uint32_t sig = size >= 4 ? (uint32_t(block[0]) << 24) | (block[1] << 16) | (block[2] << 8) | block[3] : 0;
    if (sig != 0x53485049 && sig != 0x53485053) {
        if (report) {
            char found[5] = {};
            std::memcpy(found, block, size < 4 ? size : 4);
            SYS_aborthook("SHAPE_loadfile - '%s' UNRECOGNIZED SHAPEFILE SIGNATURE.\nFOUND '%4.4s'. REQUIRES "
                          "'%s'.  USE PQ TO CONVERT?  ie PQ %s -fsh\n",
                          name, found, "SHPI", name);
        }
        MEM_free(block);
        return nullptr;
    }
    const char* why = nullptr;
    if (!SHAPE_checkfile(block, size, &why)) {
        if (report) SYS_aborthook("SHAPE_loadfile - '%s' IS A CORRUPT SHAPEFILE (%s).\n", name, why);
        MEM_free(block);
        return nullptr;
    }
    return reinterpret_cast<SHAPEFILE*>(block);
}

// Takes an owned block holding a file image: unpacks it when packed, checks
// it, and returns the block that holds the shape file (or null, block freed).
SHAPEFILE* finish(const char* name, uint8_t* block, size_t size, int flags, int report) {
    long unpacked = shpint::packedsize(block, size);
    if (unpacked > 0) {
        auto* u = static_cast<uint8_t*>(MEM_alloc(name, int(unpacked), flags));
        long got = u ? shpint::unpackbuf(block, size, u, size_t(unpacked)) : -1;
        // The packed block is done with whether unpacking worked or not, so it is freed before the
        // test. A failed allocation shows as -1 and ends in the same branch as a wrong length.
        MEM_free(block);
        if (got != unpacked) {
            if (u) MEM_free(u);
            report_unable(name, report);
            return nullptr;
        }
        block = u;
        size = size_t(unpacked);
    }
    return check(name, block, size, report);
}

} // namespace

int SHAPE_checkfile(const void* block, size_t size, const char** why) {
    Checker c{static_cast<const uint8_t*>(block), size, {}};
    bool ok = c.file();
    if (why) *why = ok ? nullptr : c.why;
    return ok ? 1 : 0;
}

SHAPEFILE* SHAPE_loadimage(const char* name, const void* data, size_t size, int flags, int report) {
    if (size > 0x7FFFFFF0u) {
        report_unable(name, report);
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(MEM_alloc(name, int(size), flags));
    if (!block) {
        report_unable(name, report);
        return nullptr;
    }
    if (size) std::memcpy(block, data, size);
    return finish(name, block, size, flags, report);
}

SHAPEFILE* SHAPE_loadfile(const char* name, int flags, int report) {
    char full[128];
    size_t len = std::strlen(name);
    bool ext = false;
    // Scans back from the end and stops at a separator, so a dot in a directory name does not
    // count: "art.v2/tiles" gets .fsh added, "tiles.bin" stays.
    for (size_t i = len; i-- > 0;) {
        char c = name[i];
        if (c == '\\' || c == '/' || c == ':') break;
        if (c == '.') {
            ext = true;
            break;
        }
    }
    // 127 characters and the terminator fill the buffer: without an extension a name of 123
    // characters still fits and one of 124 is refused.
    if (len + (ext ? 0 : 4) > 127) {
        report_unable(name, report);
        return nullptr;
    }
    std::memcpy(full, name, len + 1);
    if (!ext) std::memcpy(full + len, ".fsh", 5);

    // The whole-file loader finds the file on disk or in a mounted archive
    // and unpacks a packed one; its block is exactly the file's size.
    auto* block = static_cast<uint8_t*>(FILE_loadunpack(full, flags));
    if (!block) {
        report_unable(full, report);
        return nullptr;
    }
    return check(full, block, size_t(MEM_blocksize(block)), report);
}

SHAPEFILE* SHAPE_load(const char* name, int flags) {
    return SHAPE_loadfile(name, flags, 1);
}
SHAPEFILE* SHAPE_tryload(const char* name, int flags) {
    return SHAPE_loadfile(name, flags, 0);
}
