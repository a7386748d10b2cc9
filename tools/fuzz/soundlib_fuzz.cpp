// libFuzzer target for the sound library's sample decoders.
//
// Byte 0 chooses the decoder (QV XA mono and stereo, CD-XA units, VAG
// blocks, DVI, Tenvox) and, for Tenvox, the biased-output flag; the rest is
// the data, copied into a buffer of its exact size so that any read past it
// is seen by the address sanitizer. Each decoder is given as many frames as
// the data holds.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "soundlib/adpcm/adpcm.h"
#include "soundlib/tenvox/tenvox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1) return 0;
    const int choice = input[0];
    const size_t n = size - 1;
    std::unique_ptr<uint8_t[]> data(new uint8_t[n ? n : 1]);
    if (n) std::memcpy(data.get(), input + 1, n);
    const uint8_t* d = data.get();

    switch (choice % 6) {
    case 0: { // QV XA, one channel: whole units, then a short one
        size_t r = n % SONDRO_QVXAUNIT;
        int frames = (int)(n / SONDRO_QVXAUNIT) * 28 + (r >= 2 ? (int)(2 * (r - 1)) : 0);
        if (r >= 2 && 2 * (r - 1) > 27) frames -= (int)(2 * (r - 1)) - 27;
        std::vector<int16_t> out(frames + 1);
        int32_t s1 = 0, s2 = 0;
        SONDROI_qvxadecode(frames, &s1, &s2, d, out.data());
        break;
    }
    case 1: { // QV XA, two channels
        size_t r = n % SONDRO_QVXASTEREOUNIT;
        int frames = (int)(n / SONDRO_QVXASTEREOUNIT) * 28 + (r >= 3 ? (int)(r - 2) : 0);
        std::vector<int16_t> l(frames + 1), rr(frames + 1);
        int32_t a = 0, b = 0, c = 0, e = 0;
        SONDROI_qvxadecodestereo(frames, &a, &b, &c, &e, d, l.data(), rr.data());
        break;
    }
    case 2: { // CD-XA units
        int32_t s1 = 0, s2 = 0;
        int16_t out[28];
        for (size_t u = 0; u + SONDRO_CDXAUNIT <= n; u += SONDRO_CDXAUNIT) SONDROI_cdxadecodeunit(&s2, &s1, d + u, out);
        break;
    }
    case 3: { // VAG blocks, the last one short by the top bits of byte 0
        int blocks = (int)(n / SONDRO_VAGBLOCK);
        int frames = blocks * 28 - (blocks ? (choice >> 3) % 28 : 0);
        std::vector<int16_t> out(frames + 1);
        int32_t s1 = 0, s2 = 0, ls, le;
        SONDROI_vagdecode(frames, &s2, &s1, d, out.data(), &ls, &le);
        break;
    }
    case 4: { // DVI nibbles, with an encoder following the decoded samples
        int32_t dec[2] = {0, 0}, enc[2] = {0, 0};
        for (size_t i = 0; i < n; i++) {
            int x = SONDROI_dvidecode(d[i] >> 4, dec);
            SONDROI_dviencode(x, enc);
            x = SONDROI_dvidecode(d[i], dec);
            SONDROI_dviencode(x ^ 0x5555, enc);
        }
        break;
    }
    case 5: { // Tenvox with its length
        auto s = std::make_unique<STXDECODER>();
        if (!SONDROI_txdecodestart(d, (uint32_t)n, s.get())) break;
        for (int f = 0; f < 64 && SONDROI_txdecodeframe(s.get(), (choice >> 3) & 1); f++) {
        }
        break;
    }
    }
    return 0;
}
