// Animation records made for the codec and bank tests.
#pragma once
#include "engine/anim/bankdecode.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace animtest {

// Fields packed by the codec's rule: a field that would cross a word starts
// the next one.
struct BitWriter {
    std::vector<uint32_t> words{0};
    int bit = 0;
    void put(uint32_t v, int width) {
        if (width <= 0) return;
        if (bit + width > 32) words.push_back(0), bit = 0;
        words.back() |= (v & (width < 32 ? (1u << width) - 1 : ~0u)) << bit;
        bit += width;
    }
    uint32_t count() const { return uint32_t(32 * (words.size() - 1) + bit); }
    void align() { // to the start of the next word, as the writer of a new block
        if (bit) words.push_back(0), bit = 0;
    }
};

struct Built {
    std::vector<uint8_t> bytes;
    AnimRecord record() const { return AnimRecord{bytes.data(), int(bytes.size())}; }
};

// A record followed by its key table and two streams.
inline Built build(int channels, int frames, uint16_t flags, const std::vector<int16_t>& keys,
            const std::vector<uint32_t>& s1, uint32_t head1, uint32_t perframe, const std::vector<uint32_t>& s2,
            uint32_t head2, uint32_t perblock) {
    Built b;
    auto& f = b.bytes;
    f.assign(AN_RECORDSIZE, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
    std::memcpy(f.data(), "test", 4);
    f[16] = uint8_t(flags), f[17] = uint8_t(flags >> 8);
    f[18] = 74, f[19] = 1; // 330 units a frame
    f[20] = uint8_t(channels);
    f[22] = uint8_t(frames), f[23] = uint8_t(frames >> 8);
    put32(32, head1), put32(36, perframe), put32(40, head2), put32(44, perblock);
    auto append = [&](const void* p, size_t n) {
        size_t at = f.size();
        f.resize(at + n);
        std::memcpy(&f[at], p, n);
        return uint32_t(at);
    };
    put32(48, append(keys.data(), 2 * keys.size()));
    while (f.size() % 4) f.push_back(0);
    put32(52, append(s1.data(), 4 * s1.size()));
    put32(56, append(s2.data(), 4 * s2.size()));
    put32(60, uint32_t(f.size()));
    put32(64, uint32_t(f.size()));
    return b;
}

// Body channels through key segments: one delta block per segment.
inline Built segments(uint16_t flags) {
    BitWriter s1;
    for (int k = 0; k < 3; k++) s1.put(0, 4), s1.put(512, 10);
    uint32_t head1 = s1.count();
    BitWriter s2;
    s2.put(6, 4), s2.put(512 + 100, 10), s2.put(32, 6); // width 6, start 100, bias 32
    uint32_t head2 = s2.count();
    for (int d : {4, -2, 10}) s2.put(uint32_t(d + 32), 6);
    return build(4, 6, flags, {0, 0, 0, 1, 1, 2}, s1.words, head1, 0, s2.words, head2, 6);
}

} // namespace animtest
