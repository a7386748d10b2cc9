/*
 * Packs per-frame integer channels into a bit-packed animation record and joins such records into
 * banks. encode_anim refuses what it cannot code by returning no bytes, groups the frames into
 * segments of constant body step, and has choose fix one width and bias per channel. Two
 * BitWriters collect the root channels, one block per frame, and the body channels, one block per
 * segment; both land behind a 68-byte header of sizes and offsets.
 */
#include "tools/mkdata/lib/anims.h"

#include <algorithm>
#include <cstring>

namespace mkdata {

namespace {

// Fills 32-bit words from the low bit up and never splits a value: with 30 bits used, a 4-bit
// value opens a new word and the top 2 bits stay zero. count() includes that padding.
struct BitWriter {
    std::vector<uint32_t> words{0};
    int bit = 0;
    void put(uint32_t v, int width) {
        if (width <= 0) return;
        if (bit + width > 32) words.push_back(0), bit = 0;
        words.back() |= (v & ((1u << width) - 1)) << bit;
        bit += width;
    }
    uint32_t count() const { return uint32_t(32 * (words.size() - 1) + bit); }
};

int bits_for(uint32_t v) {
    int w = 0;
    while (w < 32 && (v >> w)) w++;
    return w;
}

// Width and bias that code every delta as delta + bias in w bits.
bool choose(const std::vector<int>& deltas, int* width, int* bias) {
    // Both limits start at 0, so the bias is never negative. Deltas -3..4 give bias 3 and codes
    // 0..7, hence 3 bits; all-zero deltas give width 0 and take no space.
    int lo = 0, hi = 0;
    if (!deltas.empty()) lo = *std::min_element(deltas.begin(), deltas.end()), hi = *std::max_element(deltas.begin(), deltas.end());
    *bias = lo < 0 ? -lo : 0;
    *width = std::max(bits_for(uint32_t(hi + *bias)), bits_for(uint32_t(*bias)));
    // The head stores the width itself in 4 bits, so 15 is the largest.
    return *width <= 15;
}

void put32(Bytes& b, size_t at, uint32_t v) {
    std::memcpy(&b[at], &v, 4);
}

} // namespace

Bytes encode_anim(const AnimSource& s) {
    const int frames = int(s.frames.size());
    if (frames < 1 || frames > 0xFFFF) return {};
    const int c = int(s.frames[0].size());
    if (c < 3 || c > 80) return {};
    for (const auto& f : s.frames)
        if (int(f.size()) != c) return {};
    for (int v : s.frames[0])
        if (v < -512 || v > 511) return {};
    const bool single = frames == 1;
    // Key segments: frame n (n >= 2) opens a new one when a body step changes.
    std::vector<int16_t> keys(size_t(frames), 0);
    std::vector<int> segfirst; // the first frame of each segment
    if (frames > 1) segfirst.push_back(1);
    // Each step is compared with the one that opened the segment. Channel values 0, 2, 4, 5 have
    // steps 2, 2, 1, so keys become 0, 0, 0, 1 and segfirst {1, 3}.
    for (int n = 2; n < frames; n++) {
        bool same = true;
        for (int k = 3; k < c && same; k++)
            same = s.frames[n][k] - s.frames[n - 1][k] == s.frames[segfirst.back()][k] - s.frames[segfirst.back() - 1][k];
        keys[size_t(n)] = int16_t(keys[size_t(n - 1)] + (same ? 0 : 1));
        if (!same) segfirst.push_back(n);
    }
    for (int n = 2; n < frames; n++)
        for (int k = 3; k < c; k++) { // a segment's frames must all share its step
            int seg = keys[size_t(n)];
            int f0 = segfirst[size_t(seg)];
            if (s.frames[n][k] - s.frames[n - 1][k] != s.frames[f0][k] - s.frames[f0 - 1][k]) return {};
        }
    std::vector<int> width(size_t(c), 0), bias(size_t(c), 0);
    for (int k = 0; k < c && !single; k++) {
        std::vector<int> d;
        if (k < 3) {
            // Root channel 1 is coded as its own value, the other two as the change from the frame
            // before; the writing loop below must make the same choice.
            for (int n = 1; n < frames; n++) d.push_back(k == 1 ? s.frames[n][k] : s.frames[n][k] - s.frames[n - 1][k]);
        } else {
            for (int f0 : segfirst) d.push_back(s.frames[f0][k] - s.frames[f0 - 1][k]);
        }
        if (!choose(d, &width[size_t(k)], &bias[size_t(k)])) return {};
    }
    BitWriter s1, s2;
    auto head = [&](BitWriter& w, int k) {
        // A single frame has no deltas, so its head is only the 10-bit start, with -512..511
        // stored as 0..1023.
        if (!single) w.put(uint32_t(width[size_t(k)]), 4);
        w.put(uint32_t(s.frames[0][k] + 512), 10);
        if (!single) w.put(uint32_t(bias[size_t(k)]), width[size_t(k)]);
    };
    for (int k = 0; k < 3; k++) head(s1, k);
    for (int k = 3; k < c; k++) head(s2, k);
    // Each frame block and each segment block starts a word of its own, so
    // that every block has the same size whatever bit it would begin at.
    auto block_bits = [&](int from, int to) {
        // Putting zeros counts the padding too. Five widths of 12 add up to 60 bits, but only two
        // fit a word, so the block needs 76 bits and rounds up to 96.
        BitWriter probe;
        for (int k = from; k < to; k++) probe.put(0, width[size_t(k)]);
        return ((probe.count() + 31) / 32) * 32;
    };
    uint32_t perframe = single ? 0 : block_bits(0, 3), perblock = single ? 0 : block_bits(3, c);
    auto align = [](BitWriter& w) {
        if (w.bit) w.words.push_back(0), w.bit = 0;
    };
    align(s1);
    align(s2);
    uint32_t head1 = s1.count(), head2 = s2.count();
    for (int n = 1; n < frames; n++) {
        for (int k = 0; k < 3; k++) {
            int d = k == 1 ? s.frames[n][k] : s.frames[n][k] - s.frames[n - 1][k];
            s1.put(uint32_t(d + bias[size_t(k)]), width[size_t(k)]);
        }
        align(s1);
        // With all widths 0 align had nothing to close, so a blank word stands in for the block.
        // The size becomes 32 only after both loops, which test for 0.
        if (perframe == 0) s1.words.push_back(0);
    }
    for (int f0 : segfirst) {
        for (int k = 3; k < c; k++) s2.put(uint32_t(s.frames[f0][k] - s.frames[f0 - 1][k] + bias[size_t(k)]), width[size_t(k)]);
        align(s2);
        if (perblock == 0) s2.words.push_back(0);
    }
    if (perframe == 0 && !single) perframe = 32;
    if (perblock == 0 && !single) perblock = 32;

    Bytes r(68, 0);
    std::memcpy(r.data(), s.name.data(), std::min<size_t>(s.name.size(), 15));
    r[16] = uint8_t(s.flags), r[17] = uint8_t(s.flags >> 8);
    r[18] = uint8_t(s.frameTime), r[19] = uint8_t(s.frameTime >> 8);
    r[20] = uint8_t(c);
    r[22] = uint8_t(frames), r[23] = uint8_t(frames >> 8);
    put32(r, 32, head1), put32(r, 36, perframe), put32(r, 40, head2), put32(r, 44, perblock);
    // Pads r to a multiple of 4, adds the data and returns its offset in the record. An empty list
    // still gets an offset but copies nothing, as r[at] would lie past the end.
    auto append = [&](const void* p, size_t n) {
        while (r.size() % 4) r.push_back(0);
        size_t at = r.size();
        r.resize(at + n);
        if (n) std::memcpy(&r[at], p, n);
        return uint32_t(at);
    };
    put32(r, 48, append(keys.data(), 2 * keys.size()));
    put32(r, 52, append(s1.words.data(), 4 * s1.words.size()));
    put32(r, 56, append(s2.words.data(), 4 * s2.words.size()));
    put32(r, 24, uint32_t(4 * (s1.words.size() + s2.words.size())));
    if (s.events.size() > 255) return {};
    std::vector<uint8_t> events;
    for (const AnimSource::Event& e : s.events) {
        const uint16_t f[4] = {e.frame, e.channel, e.a, uint16_t(e.b)};
        for (uint16_t v : f) events.push_back(uint8_t(v)), events.push_back(uint8_t(v >> 8));
    }
    put32(r, 60, append(events.data(), events.size()));
    put32(r, 64, append(s.phases.data(), 4 * s.phases.size()));
    r[30] = s.layerSlot;
    r[31] = uint8_t(s.events.size());
    // Flag 0x0200 lies in the high byte, so only r[17] is written again.
    if (!s.phases.empty()) r[17] = uint8_t((s.flags | 0x0200) >> 8);
    return r;
}

// Offsets count from the start of the bank. With records of 70 and 80 bytes the table ends at 24,
// the first record runs from there to 94, and the second starts at 96.
Bytes make_bank(const std::vector<Bytes>& records) {
    Bytes b(16 + 4 * records.size(), 0);
    uint32_t n = uint32_t(records.size());
    std::memcpy(&b[12], &n, 4);
    for (size_t k = 0; k < records.size(); k++) {
        while (b.size() % 4) b.push_back(0);
        uint32_t at = uint32_t(b.size());
        std::memcpy(&b[16 + 4 * k], &at, 4);
        b.insert(b.end(), records[k].begin(), records[k].end());
    }
    return b;
}

// Each row has 16 bytes of name and 4 of flags; cutting a name at 15 bytes keeps a zero after it.
Bytes make_bank_list(const std::vector<std::pair<std::string, uint32_t>>& banks) {
    Bytes l(4 + 20 * banks.size(), 0);
    uint32_t n = uint32_t(banks.size());
    std::memcpy(&l[0], &n, 4);
    for (size_t i = 0; i < banks.size(); i++) {
        std::memcpy(&l[4 + 20 * i], banks[i].first.data(), std::min<size_t>(banks[i].first.size(), 15));
        std::memcpy(&l[20 + 20 * i], &banks[i].second, 4);
    }
    return l;
}

} // namespace mkdata
