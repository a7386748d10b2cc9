// Screenshots: the clip rectangle of the current window as a Targa file,
// written by the whole-file save, through a temporary file and a rename, so
// that a crash never leaves a half-written picture under the real name.
#include "gfx/draw2d/draw2d.h"

#include "gfx/palette/palette.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/spans.h"
#include "gfx/vortel/vortel.h"
#include "gfx/window/window.h"
#include "platform/fs/fs.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int HEADER = 18;

struct AREA {
    int x0, y0, width, height;
};

// The clip rectangle limited to the window; empty when inverted.
AREA area() {
    const WINDOW& w = WINDOW_current;
    int x0 = std::max(w.minx, 0), y0 = std::max(w.miny, 0);
    int x1 = std::min(w.maxx, w.width), y1 = std::min(w.maxy, w.height);
    return AREA{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

int roundedbits(int bpp) {
    return (bpp + 7) / 8 * 8;
}

void put16(uint8_t* p, int v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

} // namespace

int SCREEN_filesize() {
    const WINDOW& w = WINDOW_current;
    AREA a = area();
    int size = a.width * a.height * (roundedbits(w.bpp) / 8) + HEADER;
    if (w.bpp && w.bpp <= 8) size += 768;
    return size;
}

int SCREEN_save(const char* name) {
    if (!name) return 0;
    const WINDOW& w = WINDOW_current;
    int size = SCREEN_filesize();
    auto* file = static_cast<uint8_t*>(MEM_alloc("SCREEN_save", size, MEM_getdefaultflags()));
    if (!file) return 0;
    AREA a = area();
    bool mapped = w.bpp && w.bpp <= 8;
    std::memset(file, 0, HEADER);
    file[1] = mapped ? 1 : 0;
    file[2] = mapped ? 1 : 2;
    put16(file + 5, mapped ? 256 : 0);
    file[7] = mapped ? 24 : 0;
    put16(file + 8, a.x0);
    put16(file + 10, w.height - (a.y0 + a.height));
    put16(file + 12, a.width);
    put16(file + 14, a.height);
    file[16] = uint8_t(roundedbits(w.bpp));
    file[17] = 0x20;
    uint8_t* out = file + HEADER;
    if (mapped) {
        const uint32_t* pal = PALETTE_current();
        for (int i = 0; i < 256; ++i, out += 3) {
            out[0] = uint8_t(pal[i]);
            out[1] = uint8_t(pal[i] >> 8);
            out[2] = uint8_t(pal[i] >> 16);
        }
    }
    // The pixels: a driver buffer that is not locked is locked once for the
    // whole picture.
    const uint8_t* pixels = w.pixels;
    int stride = w.stride, bpp = w.bpp;
    VORTELLOCK* lock = nullptr;
    if (!WINDOW_software() && VORTEL.lockwindow && VORTEL.unlockwindow) {
        lock = VORTEL.lockwindow();
        if (lock) {
            pixels = static_cast<const uint8_t*>(lock->pixels);
            stride = lock->stride;
            bpp = SHAPE_typedepth(SHAPE_typefromformat(int(lock->format)));
            if (int64_t(a.x0) + a.width > int64_t(lock->width) ||
                int64_t(a.y0) + a.height > int64_t(lock->height))
                pixels = nullptr;
        }
    }
    int bytes = roundedbits(w.bpp) / 8;
    for (int y = a.y0; y < a.y0 + a.height; ++y) {
        const uint8_t* row = pixels ? pixels + int64_t(y) * stride : nullptr;
        for (int x = a.x0; x < a.x0 + a.width; ++x, out += bytes) {
            uint32_t v = row ? spans::ldpixel(row, x, bpp) : 0;
            if (w.bpp == 16) {
                if (w.type == SHAPE_TYPE4444)
                    v = COLOUR_to555(WINDOW_tocolour(v));
                else
                    v = v ? 0x8000 | ((v >> 1) & 0x7FE0) | (v & 0x1F) : 0;
            }
            for (int b = 0; b < bytes; ++b) out[b] = uint8_t(v >> (8 * b));
        }
    }
    if (lock) VORTEL.unlockwindow(lock);
    // No driver lock is held while the file is written.
    WINDOWSAVE saved;
    WINDOW_save(&saved);
    WINDOW_deselect();
    // The file write's result: 1, or 0 with the failure reported by it.
    int result = FILE_save(name, file, size);
    WINDOW_restore(&saved);
    MEM_free(file);
    return result;
}

int SCREEN_capture(int flags, const char* name) {
    if (!(flags & 1)) return 0;
    char shot[32];
    if (!name) {
        if (!SCREEN_claimname(shot, int(sizeof shot))) return 0;
        name = shot;
    }
    return SCREEN_save(name);
}

namespace {

// The first free numbered name; with `claim` it is taken by creating it, so
// that two programs saving at once in one game folder never pick the same
// one (a failure other than the name being taken is left to the save).
int numbered_name(char* buffer, int size, bool claim) {
    if (!buffer || size < 17) return 0;
    if (plat::file_attributes("USER") == plat::FILE_ATTR_INVALID) plat::create_directory("USER");
    for (int n = 0; n < 1000; ++n) {
        std::snprintf(buffer, size_t(size), "USER\\KRV%03d.TGA", n);
        if (plat::file_attributes(buffer) != plat::FILE_ATTR_INVALID) continue;
        if (!claim) return 1;
        if (plat::File f = plat::file_open(buffer, plat::FILE_ACCESS_WRITE, 0, plat::FILE_CREATE_NEW, 0)) {
            plat::file_close(f);
            return 1;
        }
        if (plat::file_attributes(buffer) == plat::FILE_ATTR_INVALID) return 1;
    }
    buffer[0] = 0;
    return 0;
}

} // namespace

int SCREEN_nextname(char* buffer, int size) {
    return numbered_name(buffer, size, false);
}

int SCREEN_claimname(char* buffer, int size) {
    return numbered_name(buffer, size, true);
}
