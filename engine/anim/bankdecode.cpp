/*
 * Unpacks a compressed animation record into rows of floats, one row a frame. ANCheckAnim vets the
 * counts and offsets first; ANDecodeAnim then runs two bit readers, one for channels 0 to 2 and
 * one for the rest, and keeps each channel's running value between frames. Most values accumulate,
 * so frames are decoded in order from 0.
 */
#include "engine/anim/bankdecode.h"

#include <cstring>

namespace {

// Copied rather than cast, so the address need not be aligned.
uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t u16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

struct Channel {
    int width;
    int32_t bias;
    float value;
    float half; // of the previous frame's delta (smoothed body channels)
};

// Reads a stream's header for channels [first, last): width, start, bias.
void header(AnimBitReader& r, Channel* ch, int first, int last, bool single) {
    for (int c = first; c < last; c++) {
        // The order matters: the bias is as wide as the width just read. A single-frame record
        // holds start values alone, from -512 to 511.
        ch[c].width = single ? 0 : int(r.Read(4));
        ch[c].value = float(int32_t(r.Read(10)) - 512);
        ch[c].bias = single ? 0 : int32_t(r.Read(ch[c].width));
        ch[c].half = 0;
    }
}

} // namespace

uint32_t AnimBitReader::Read(int width) {
    if (width <= 0) return 0;
    // A field that does not fit moves on whole: at bit 28 a width of 10 would end at 38, so it is
    // read from bit 0 of the next word.
    if (bit + width > 32) {
        word++;
        bit = 0;
    }
    if (word < 0 || word >= words) {
        failed = true;
        return 0;
    }
    uint32_t v = u32(data + 4 * size_t(word)) >> bit;
    // Shifting by 32 is undefined, so a full word skips the mask.
    if (width < 32) v &= (1u << width) - 1;
    bit += width;
    return v;
}

uint16_t AnimRecord::Flags() const {
    return u16(base + 16);
}
uint16_t AnimRecord::FrameTime() const {
    return u16(base + 18);
}
int AnimRecord::Channels() const {
    return base[20];
}
int AnimRecord::Frames() const {
    return u16(base + 22);
}
int AnimRecord::LayerSlot() const {
    return base[30];
}
int AnimRecord::EventCount() const {
    return base[31];
}
uint32_t AnimRecord::Field(int offset) const {
    return u32(base + offset);
}
bool AnimRecord::Event(int i, AnimEvent* out) const {
    if (i < 0 || i >= EventCount()) return false;
    // Summed in 64 bits, so a large offset cannot wrap past the bounds test.
    const int64_t at = int64_t(Field(60)) + 8 * int64_t(i);
    if (at + 8 > available) return false;
    const uint8_t* e = base + at;
    *out = AnimEvent{e[0] | e[1] << 8, e[2] | e[3] << 8, e[4] | e[5] << 8, int16_t(uint16_t(e[6] | e[7] << 8))};
    return true;
}

int ANCheckAnim(const AnimRecord& r, const char** why) {
    auto fail = [&](const char* text) {
        if (why) *why = text;
        return 0;
    };
    if (!r.base || r.available < AN_RECORDSIZE) return fail("a record cut short");
    int c = r.Channels(), frames = r.Frames();
    if (c < 3 || c > AN_MAXCHANNELS) return fail("a channel count out of range");
    if (frames < 1) return fail("no frames");
    auto within = [&](uint32_t offset, int64_t bytes) {
        return offset <= uint32_t(r.available) && int64_t(offset) + bytes <= r.available;
    };
    if (!within(r.Field(48), 2 * int64_t(frames))) return fail("a key table outside the bank");
    // Only the starts are tested here; the readers notice a stream that runs out.
    if (!within(r.Field(52), 0) || !within(r.Field(56), 0)) return fail("a stream outside the bank");
    if (!within(r.Field(60), 8 * int64_t(r.EventCount()))) return fail("events outside the bank");
    // Keys must not go back, or a segment would be read before the first.
    const uint8_t* keys = r.base + r.Field(48);
    // Starts at 2 because key 0 is never used: blocks count from key 1.
    for (int n = 2; n < frames; n++)
        if (int16_t(u16(keys + 2 * n)) < int16_t(u16(keys + 2 * (n - 1)))) return fail("key indexes going back");
    return 1;
}

int ANDecodeAnim(const AnimRecord& r, float* rows, bool smoothing) {
    if (!ANCheckAnim(r, nullptr)) return 0;
    const int c = r.Channels(), frames = r.Frames();
    const bool single = frames == 1;
    const bool smooth = smoothing || (r.Flags() & ANF_SMOOTHED);
    const uint32_t o1 = r.Field(52), o2 = r.Field(56);
    AnimBitReader s1{r.base + o1, int((r.available - int(o1)) / 4), 0, 0, false};
    AnimBitReader s2{r.base + o2, int((r.available - int(o2)) / 4), 0, 0, false};
    Channel ch[AN_MAXCHANNELS];
    header(s1, ch, 0, 3, single);
    header(s2, ch, 3, c, single);
    const uint32_t head1 = r.Field(32), perframe = r.Field(36);
    const uint32_t head2 = r.Field(40), perblock = r.Field(44);
    const uint8_t* keys = r.base + r.Field(48);
    const int key1 = frames > 1 ? int16_t(u16(keys + 2)) : 0;
    for (int n = 0; n < frames; n++) {
        if (n > 0) {
            // Offsets are in bits: with head1 96 and perframe 40, frame 3 starts at bit 176, which
            // is word 5, bit 16.
            s1.Seek(head1 + uint32_t(n - 1) * perframe);
            for (int k = 0; k < 3; k++) {
                int32_t delta = int32_t(s1.Read(ch[k].width)) - ch[k].bias;
                ch[k].value = k == 1 ? float(delta) : ch[k].value + float(delta);
            }
            int block = int16_t(u16(keys + 2 * n)) - key1;
            // Frames sharing a key reread one block and repeat its delta: keys 4, 4, 5 from frame
            // 1 on pick blocks 0, 0, 1.
            s2.Seek(head2 + uint32_t(block) * perblock);
            for (int k = 3; k < c; k++) {
                float delta = float(int32_t(s2.Read(ch[k].width)) - ch[k].bias);
                if (smooth) {
                    // Each step is half the previous delta plus half of this one: deltas 4, 4, 8
                    // move the value by 2, 4, 6.
                    float half = delta / 2;
                    ch[k].value += ch[k].half + half;
                    ch[k].half = half;
                } else {
                    ch[k].value += delta;
                }
            }
        }
        float* row = rows + size_t(n) * AN_MAXCHANNELS;
        for (int k = 0; k < AN_MAXCHANNELS; k++) row[k] = k < c ? ch[k].value : 0.0f;
    }
    // A reader's failure is reported only after every row is written, so on 0 the rows may hold
    // wrong values.
    return s1.failed || s2.failed ? 0 : 1;
}
