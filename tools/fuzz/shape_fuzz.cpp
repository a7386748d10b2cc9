// libFuzzer target for the shape-file reader: the input is a file image
// (plain or packed). An image the loader accepts must survive every reader
// over it -- look-ups, attachments, unpacking, conversion, mirror and flip --
// with no access outside its block. Blocks come straight from the C library
// (shape_stubs.cpp), each of its exact size, so AddressSanitizer sees every
// overrun.
#include "gfx/palette/palette.h"
#include "gfx/shape/shape.h"
#include "gfx/window/window.h"
#include "sys/abort/abort.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// ---- The target ------------------------------------------------------------------

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SHAPEFILE* f = SHAPE_loadimage("fuzz", data, size, 0, 0);
    if (!f) return 0;
    size_t block = size_t(MEM_blocksize(f));
    for (int i = 0; i < SHAPE_count(f); ++i) {
        SHAPE* s = SHAPE_get(f, i);
        char name[4];
        SHAPE_entryname(f, i, name);
        SHAPE_gethotspots(s);
        if (const char* l = SHAPE_getlongname(s)) {
            if (SHAPE_locate(f, l) == nullptr) abort(); // found by its own name
        }
        SHAPE_datasize(s);
        SHAPE_textureformat(s);
        int depth = SHAPE_bitdepth(s);
        if (!depth) continue;
        SHAPE_clut(s);
        uint32_t pal[256];
        uint16_t pal16[256];
        getclutptr(s, pal);
        getclut16ptr(s, pal16);
        getclut16aptr(s, pal);
        SHAPE* u = SHAPE_unpack(s);
        if (!u) abort(); // the loader checked that it unpacks
        if (int64_t(u->width) * u->height <= 4096) {
            for (int type : {'{', '}', 'x'}) {
                if (SHAPE* t = SHAPE_converttype(u, type, 0, 1)) MEM_free(t);
            }
            if (u == s) {
                // Mirror and flip change pixels: on a copy of the block.
                auto* copy = static_cast<uint8_t*>(MEM_alloc("copy", int(block), 0));
                std::memcpy(copy, f, block);
                auto* c = reinterpret_cast<SHAPE*>(
                    copy + (reinterpret_cast<uint8_t*>(s) - reinterpret_cast<uint8_t*>(f)));
                SHAPE_mirror(c);
                SHAPE_flip(c);
                MEM_free(copy);
            }
        }
        if (u != s) MEM_free(u);
    }
    MEM_free(f);
    return 0;
}
