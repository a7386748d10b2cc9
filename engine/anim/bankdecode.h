// Decoding the compressed animations of a bank: per channel a 10-bit start
// value and per frame a biased delta of the channel's bit width, packed into
// 32-bit words read from the least significant bit up. Ground-plane root
// motion accumulates, root height is absolute, and the body channels move
// linearly within key segments.
//
// An animation record is read where it lies, through its offsets (relative
// to the record's start); every read is kept inside the bytes given.
#pragma once
#include <cstdint>

constexpr int AN_MAXCHANNELS = 80;
constexpr int AN_RECORDSIZE = 68;

enum : uint16_t {
    ANF_FREEFLAGGED = 0x0001,
    ANF_CYCLIC = 0x0010,
    ANF_HOLD = 0x0020,
    ANF_PHASES = 0x0200,
    ANF_DECODEATLOAD = 0x0400,
    ANF_DECODED = 0x0800,
    ANF_SMOOTHED = 0x1000,
};

// A bit stream over 32-bit little-endian words, read from bit 0 up; a field
// never straddles two words. Reads past the last word give 0 and mark the
// reader failed.
struct AnimBitReader {
    const uint8_t* data;
    int words; // words available
    int word, bit;
    bool failed;

    void Seek(uint32_t count) {
        word = int(count >> 5);
        bit = int(count & 31);
    }
    uint32_t Read(int width);
};

// One entry of a record's event table.
struct AnimEvent {
    int frame, channel, type, value;
};

// The fields of a record (little-endian), read from its bytes.
struct AnimRecord {
    const uint8_t* base;
    int available; // bytes from base to the end of the bank

    uint16_t Flags() const;
    uint16_t FrameTime() const;
    int Channels() const;
    int Frames() const;
    int LayerSlot() const;
    int EventCount() const;
    uint32_t Field(int offset) const;
    // Event i of the record's table (frame, channel, type, value); false
    // past the count or past the bytes available.
    bool Event(int i, AnimEvent* out) const;
};

// Decodes every frame into consecutive rows of 80 floats (channels past the
// record's count are 0). smoothing forces the smoothed body channels (the
// record's own flag applies too). 1 done; 0 when the record is damaged (a
// count out of range, an offset or a stream outside the bytes given).
int ANDecodeAnim(const AnimRecord& record, float* rows, bool smoothing = false);
// Checks a record without decoding: 1 sound, 0 damaged, with the reason.
int ANCheckAnim(const AnimRecord& record, const char** why);
