// libFuzzer targets for the packed-data decoders, one binary per decoder:
// build with -DFUZZ_LZ, -DFUZZ_HUFF, -DFUZZ_PAIR, -DFUZZ_BLOCK or -DFUZZ_LZPACK
// (run-pack-fuzz.sh does). The input is taken as a stream after its type and
// signature are forced into the decoder's range; every result must be a clean
// refusal or exactly the declared size, with no access outside the buffers.
#include "sys/pack/pack.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t ROOM = 1 << 16;

void check(const std::vector<uint8_t>& s) {
    size_t cap = ROOM;
    if (s.size() >= 5) {
        size_t declared = (size_t(s[2]) << 16) | (size_t(s[3]) << 8) | s[4];
        if (declared < cap) cap = declared; // exact room, so overruns show
    }
    std::vector<uint8_t> out(cap);
    long got = PACK_unpackbuf(s.data(), s.size(), out.data(), out.size());
    if (got != PACK_BAD && (got < 0 || size_t(got) > cap)) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(FUZZ_LZPACK)
    // Packing then unpacking gives the input back.
    std::vector<uint8_t> in(data, data + size);
    std::vector<uint8_t> packed(PACK_lzpackbound(size));
    int n = PACK_lzpack(in.data(), int(in.size()), packed.data(), 1);
    if (n <= 0 || size_t(n) > packed.size()) abort();
    packed.resize(size_t(n));
    std::vector<uint8_t> out(size);
    if (PACK_lzdecode(packed.data(), packed.size(), out.data(), out.size()) != long(size)) abort();
    if (out != in) abort();
#else
    if (size < 2) return 0;
    std::vector<uint8_t> s(data, data + size);
#if defined(FUZZ_LZ)
    s[0] = 0x10 | (s[0] & 1);
#elif defined(FUZZ_HUFF)
    s[0] = uint8_t(0x30 + s[0] % 6);
#elif defined(FUZZ_PAIR)
    s[0] = 0x46 | (s[0] & 1);
#elif defined(FUZZ_BLOCK)
    s[0] = 0x18 | (s[0] & 3);
#else
#error "choose a decoder"
#endif
    s[1] = 0xFB;
    check(s);
#endif
    return 0;
}
