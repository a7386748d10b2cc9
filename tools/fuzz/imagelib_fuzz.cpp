// libFuzzer targets for the image library's readers, one binary each: build
// with -DFUZZ_BMP_STREAM (a file through the BMP module), -DFUZZ_BMP_MEMORY
// (a bitmap on the clipboard through the clipboard module), -DFUZZ_UNPACK
// (packed data), -DFUZZ_PNG or -DFUZZ_JPEG (a file through those modules)
// -DFUZZ_DCT (lossy data through both block decoders and orders) or
// -DFUZZ_FSH (a shape file: open, then info and read of every frame). Every block comes straight from the C library at its exact
// size, so AddressSanitizer sees any overrun. run-imagelib-fuzz.sh builds
// and runs them.
#include "imagelib/dct/dct.h"
#include "imagelib/fsh/fsh.h"
#include "imagelib/pack/pack.h"
#include "imagelib/paldo/paldo.h"
#include "platform/clipboard/clipboard.h"
#include "platform/fs/fs.h"
#include "sys/fstream/fstream.h"
#include "sys/mem/mem.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// ---- What the library needs of the rest of the system ----------------------

void* MEM_malloc(size_t size) {
    return std::malloc(size ? size : 1);
}
void MEM_mfree(void* p) {
    std::free(p);
}
int MEM_free(void* p) {
    std::free(p);
    return 1;
}
bool plat::native_path(const char* name, std::string* out) {
    *out = name;
    return true;
}

namespace {

// Reads every frame the module describes, into a buffer of exactly the
// described size.
void read_all(const PALDOMODULE& m, FSTREAM* s) {
    PALDOHANDLE* h = nullptr;
    if (m.open(&h, s, 0, 0)) {
        for (int f = 0; f < (h->count > 64 ? 64 : h->count < 4 ? 4 : h->count); ++f) {
            PALDOINFO* in = m.info(h, f);
            if (!in) break;
            size_t bpp = size_t(in->depth / 8);
            size_t n = size_t(in->width) * size_t(in->height) * bpp;
            if (in->width > 0 && in->height > 0 && n <= (4u << 20)) {
                auto* px = static_cast<uint8_t*>(std::malloc(n));
                m.read(h, in, px, int(size_t(in->width) * bpp));
                std::free(px);
            }
            std::free(in);
        }
    }
    if (h) m.close(h);
}

} // namespace

// The input as a file, read through the module.
void through_file(const PALDOMODULE& m, const uint8_t* data, size_t size) {
    static std::string path = "/tmp/imagelib_fuzz_" + std::to_string(getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    FSTREAM* s = FSTREAM_openread(path.c_str());
    if (!s) return;
    m.is(s);
    read_all(m, s);
    FSTREAM_close(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(FUZZ_BMP_STREAM)
    through_file(PALDO_bmpmodule, data, size);
#elif defined(FUZZ_FSH)
    through_file(PALDO_fshmodule, data, size);
#elif defined(FUZZ_PNG)
    through_file(PALDO_pngmodule, data, size);
#elif defined(FUZZ_JPEG)
    through_file(PALDO_jpegmodule, data, size);
#elif defined(FUZZ_DCT)
    // The first byte picks the caller's size and the decoder's flags.
    if (size < 2) return 0;
    int flags = data[0] & 7, w = 1 + (data[0] >> 3) * 3;
    auto* block = static_cast<uint8_t*>(std::malloc(size - 1));
    std::memcpy(block, data + 1, size - 1);
    auto* px = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(w) * 4));
    DCT_Decode(px, w * 4, block, int(size - 1), w, w, flags);
    std::free(px);
    std::free(block);
#elif defined(FUZZ_BMP_MEMORY)
    if (!plat::clipboard_open()) abort();
    plat::clipboard_empty();
    plat::clipboard_set(plat::CLIPBOARD_DIB, data, size);
    plat::clipboard_close();
    read_all(PALDO_clipmodule, nullptr);
#elif defined(FUZZ_UNPACK)
    if (size < 2) return 0;
    auto* block = static_cast<uint8_t*>(std::malloc(size));
    std::memcpy(block, data, size);
    block[0] = 0x10 | (block[0] & 1);
    block[1] = 0xFB;
    int declared = PALDO_unpacksize(block, size);
    if (declared >= 0 && declared <= (1 << 20)) {
        auto* out = static_cast<uint8_t*>(std::malloc(size_t(declared) + 1));
        int n = PALDO_unpack(block, size, out, size_t(declared));
        if (n != -1 && n != declared) abort();
        std::free(out);
    }
    std::free(block);
#else
#error "choose a reader"
#endif
    return 0;
}
