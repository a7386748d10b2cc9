/*
 * Serialises sound data into byte vectors that the caller stores; nothing here writes to disk.
 * Streams are built from the inside out: SoundTags gathers a tag list, snd_header_chunk wraps it,
 * data chunks follow, and an end chunk closes the stream. sample_bank uses the same tag lists but
 * must place all headers before it knows where the sample data lands, so it patches the offsets
 * afterwards. qvxa_encode carries its prediction history from block to block, and snd_qvxa_stream
 * carries it on from chunk to chunk. TenvoxWriter collects single bits in call order and packs
 * them only in bytes().
 */
#include "tools/mkdata/lib/sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace mkdata {

namespace {

void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Overwrites four bytes that must already exist; it never grows the vector.
void set32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Big-endian two's complement in the fewest of 1-4 bytes.
Bytes be_value(int64_t v) {
    // The ranges are signed, so a positive value whose top bit would be set takes one more byte:
    // 200 becomes 00 C8, and 33075 becomes 00 81 33. Anything wider than 32 bits keeps only its
    // low four bytes.
    int n = 4;
    if (v >= -128 && v <= 127) n = 1;
    else if (v >= -32768 && v <= 32767) n = 2;
    else if (v >= -8388608 && v <= 8388607) n = 3;
    Bytes b;
    for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(uint64_t(v) >> (8 * i)));
    return b;
}

}  // namespace

SoundTags& SoundTags::value(int tag, int64_t v) { return payload(tag, be_value(v)); }

SoundTags& SoundTags::payload(int tag, const Bytes& bytes) {
    out_.push_back(uint8_t(tag));
    // A length byte of 255 announces the long form, so a payload of exactly 255 bytes must use it
    // too; 254 is the longest that fits the short form.
    if (long_ || bytes.size() >= 255) {
        out_.push_back(255);
        uint32_t n = uint32_t(bytes.size());
        for (int i = 3; i >= 0; --i) out_.push_back(uint8_t(n >> (8 * i)));
    } else {
        out_.push_back(uint8_t(bytes.size()));
    }
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
}

// Must mirror the choice of length form in payload(): with short lengths and an empty list, a
// 4-byte payload starts at 2, with long lengths at 6.
size_t SoundTags::payload_at(uint32_t length) const {
    return out_.size() + 1 + ((long_ || length >= 255) ? 5 : 1);
}

SoundTags& SoundTags::pad(int count) {
    // Fillers and the zone separator are bare bytes with no length after them, unlike the tags
    // written by payload().
    for (int i = 0; i < count; ++i) out_.push_back(252);
    return *this;
}

SoundTags& SoundTags::next_zone() {
    out_.push_back(254);
    return *this;
}

// Works on a copy, so the list itself stays open and can still be extended or finished again.
Bytes SoundTags::finish() const {
    Bytes b = out_;
    b.push_back(255);
    return b;
}

Bytes snd_chunk(const char* tag, const Bytes& body) {
    Bytes b(tag, tag + 4);
    // The stored size counts the tag and the size field as well, so an empty body gives 8.
    put32(b, uint32_t(body.size() + 8));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes snd_header_chunk(const SoundTags& tags, int platform, int flags) {
    Bytes body{'P', 'T', uint8_t(platform), uint8_t(flags)};
    // The four extra bytes go between the flags and the tag list, and are written as zeros.
    if (flags & 2) body.insert(body.end(), 4, 0);
    Bytes t = tags.finish();
    body.insert(body.end(), t.begin(), t.end());
    while (body.size() % 4) body.push_back(0);
    return snd_chunk("SCHl", body);
}

Bytes snd_count_chunk(uint32_t chunks) {
    Bytes b;
    put32(b, chunks);
    return snd_chunk("SCCl", b);
}

Bytes snd_data_chunk(uint32_t frames, const std::vector<Bytes>& channels) {
    Bytes b;
    put32(b, frames);
    // Reserves one zero word per channel, filled in below once each channel's start is known. With
    // two channels of 4096 bytes the offsets become 0 and 4096.
    size_t offsets = b.size();
    for (size_t i = 0; i < channels.size(); ++i) put32(b, 0);
    size_t base = b.size();
    for (size_t i = 0; i < channels.size(); ++i) {
        set32(b, offsets + 4 * i, uint32_t(b.size() - base));
        b.insert(b.end(), channels[i].begin(), channels[i].end());
    }
    while ((b.size() + 8) % 4) b.push_back(0);
    // The padding follows the last channel only; the channels themselves are packed without gaps.
    // It is counted in the chunk's size.
    return snd_chunk("SCDl", b);
}

Bytes snd_end_chunk() { return snd_chunk("SCEl", {}); }

Bytes pcm16(const std::vector<int16_t>& samples) {
    Bytes b;
    for (int16_t s : samples) {
        b.push_back(uint8_t(uint16_t(s)));
        b.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return b;
}

Bytes snd_pcm_stream(const std::vector<std::vector<int16_t>>& channels, const PcmStreamOptions& o) {
    // The first channel sets the length for all of them. The others must be at least as long,
    // because the same range is cut from each.
    size_t frames = channels.empty() ? 0 : channels[0].size();
    SoundTags t;
    t.value(130, int64_t(channels.size())).value(132, o.rate).value(133, int64_t(frames)).value(160, 7);
    for (auto& [tag, v] : o.extra) t.value(tag, v);
    Bytes out = snd_header_chunk(t);
    size_t per = size_t(o.frames_per_chunk > 0 ? o.frames_per_chunk : 2048);
    if (o.count_chunk) {
        // Rounds up so that a short last chunk is counted: 33075 frames at 2048 per chunk give 17
        // chunks, the last of 307 frames. The count must match the loop below.
        Bytes c = snd_count_chunk(uint32_t((frames + per - 1) / per));
        out.insert(out.end(), c.begin(), c.end());
    }
    for (size_t at = 0; at < frames; at += per) {
        size_t n = std::min(per, frames - at);
        std::vector<Bytes> data;
        for (auto& ch : channels)
            data.push_back(pcm16(std::vector<int16_t>(ch.begin() + long(at), ch.begin() + long(at + n))));
        Bytes d = snd_data_chunk(uint32_t(n), data);
        out.insert(out.end(), d.begin(), d.end());
    }
    Bytes e = snd_end_chunk();
    out.insert(out.end(), e.begin(), e.end());
    return out;
}

Bytes sample_bank(const std::vector<BankSample>& samples, const BankOptions& o) {
    // Headers first (data offsets are patched once the data is placed).
    size_t count = samples.size();
    // The fixed header takes 20 bytes, followed by one 4-byte directory slot per sample.
    size_t dir = 20;
    size_t headers_at = dir + 4 * count;
    Bytes head(headers_at, 0);
    std::memcpy(head.data(), "BNKl", 4);
    head[4] = 4; // version
    head[6] = uint8_t(count);
    head[7] = uint8_t(count >> 8);
    // Positions are kept as indexes into head, not pointers, because head is still growing while
    // patches are collected.
    struct Patch {
        size_t at;      // where the 4-byte value goes in head
        size_t sample, zone, channel;
    };
    std::vector<Patch> patches;
    for (size_t s = 0; s < count; ++s) {
        // The slot stays zero, so later samples keep their numbers.
        if (samples[s].zones.empty()) continue;
        while (head.size() % 4) head.push_back(0);
        // The offset counts from the slot itself, not from the start of the bank. With two samples
        // the first header lies at 28 and its slot at 20, so the slot holds 8.
        set32(head, dir + 4 * s, uint32_t(head.size() - (dir + 4 * s)));
        head.insert(head.end(), 4, 0); // the header's own word before its list
        size_t list = head.size();
        SoundTags t(o.long_lengths);
        for (size_t z = 0; z < samples[s].zones.size(); ++z) {
            const BankZone& zone = samples[s].zones[z];
            if (z) t.next_zone();
            t.pad(o.padding);
            for (auto& [tag, v] : zone.tags) t.value(tag, v);
            for (auto& [tag, b] : zone.payloads) t.payload(tag, b);
            static const int offtags[4] = {136, 137, 148, 149};
            // At most four channels are placed, one for each offset tag; further ones are ignored.
            for (size_t c = 0; c < zone.channels.size() && c < 4; ++c) {
                // A full 4-byte value, patched below.
                t.payload(offtags[c], Bytes{0x7F, 0, 0, 0});
                // The payload was just appended, so its value is the last four bytes of the list,
                // whichever length form is in use. Going through payload() rather than value()
                // fixes the width at four bytes, so patching cannot shift anything.
                patches.push_back(Patch{list + t.bytes().size() - 4, s, z, c});
            }
        }
        Bytes l = t.finish();
        head.insert(head.end(), l.begin(), l.end());
    }
    while (head.size() % 4) head.push_back(0);
    // From here head keeps its size until the data is appended, which is what makes the offsets
    // computed from head.size() valid.
    Bytes data;
    for (const Patch& p : patches) {
        while ((head.size() + data.size()) % 4) data.push_back(0);
        uint32_t off = uint32_t(head.size() + data.size());
        // Offsets count from the start of the bank and are big-endian like other tag values, while
        // the header fields around them are little-endian.
        for (int i = 0; i < 4; ++i) head[p.at + size_t(i)] = uint8_t(off >> (8 * (3 - i)));
        const Bytes& ch = samples[p.sample].zones[p.zone].channels[p.channel];
        data.insert(data.end(), ch.begin(), ch.end());
    }
    // Both sizes must be stored before the data is joined on, since head.size() would then include
    // it. The data size includes the alignment bytes between channels.
    set32(head, 8, uint32_t(head.size()));
    set32(head, 12, uint32_t(data.size()));
    head.insert(head.end(), data.begin(), data.end());
    return head;
}

}  // namespace mkdata

namespace mkdata {

Bytes qvxa_encode(const std::vector<int16_t>& samples, float* h1p, float* h2p) {
    static const float c1[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
    static const float c2[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};
    float h1 = h1p ? *h1p : 0.0f, h2 = h2p ? *h2p : 0.0f;
    Bytes out;
    // A short last block is filled up with zeros and still takes 15 bytes. Input split over
    // several calls should therefore break at multiples of 28, or the padding lands inside the
    // sound.
    for (size_t at = 0; at < samples.size(); at += 28) {
        float x[28];
        for (int i = 0; i < 28; ++i) x[i] = at + size_t(i) < samples.size() ? float(samples[at + size_t(i)]) : 0.0f;
        // A negative value means that no candidate has been tried yet.
        double best = -1;
        uint8_t block[15] = {};
        float bh1 = 0, bh2 = 0;
        for (int k = 0; k < 4; ++k)
            for (int s = 0; s <= 12; ++s) {
                // Tries all 52 pairs of filter and shift, each starting from the same history. The
                // first byte holds the filter in its high half and the shift in its low half.
                uint8_t b[15] = {uint8_t(k << 4 | s)};
                float y1 = h1, y2 = h2;
                double err = 0;
                for (int i = 0; i < 28; ++i) {
                    float pred = c1[k] * y1 + c2[k] * y2;
                    // One step is worth 4096 >> s. At shift 4 that is 256, so a residual of 1000
                    // gives 3.9, rounds to 4 and decodes as 1024. Small shifts reach large
                    // residuals coarsely, large shifts give fine steps but clamp sooner.
                    double want = (double(x[i]) - pred) * double(1 << s) / 4096.0;
                    long v = std::lround(want);
                    v = v < -8 ? -8 : v > 7 ? 7 : v;
                    float y = pred + float((int(v) * 4096) >> s);
                    err += (double(y) - x[i]) * (double(y) - x[i]);
                    // The earlier sample of each pair takes the high half of the byte.
                    if (i & 1) b[1 + i / 2] |= uint8_t(v & 15);
                    else b[1 + i / 2] |= uint8_t((v & 15) << 4);
                    y2 = y1;
                    y1 = y;
                }
                if (best < 0 || err < best) {
                    best = err;
                    std::memcpy(block, b, 15);
                    bh1 = y1;
                    bh2 = y2;
                }
            }
        out.insert(out.end(), block, block + 15);
        // The next block predicts from the winner's decoded samples, not from those of the last
        // candidate tried.
        h1 = bh1;
        h2 = bh2;
    }
    if (h1p) *h1p = h1;
    if (h2p) *h2p = h2;
    return out;
}

}  // namespace mkdata

namespace mkdata {

Bytes stretch_table(const std::vector<int16_t>& x, int h) {
    int L = 2 * h;
    uint32_t frames = uint32_t(x.size());
    // The header holds h in one byte, so h must be from 1 to 255; zero would also divide by zero
    // below.
    Bytes t{0, uint8_t(h), uint8_t(frames >> 24), uint8_t(frames >> 16), uint8_t(frames >> 8), uint8_t(frames)};
    // Leaves out the last whole segment, so that the longest splice, 2h frames on, still compares
    // real samples. 1000 frames with h = 100 give 4 segments; input shorter than two segments
    // gives a bare header.
    long segments = long(frames) / L - 1;
    for (long s = 0; s < segments; ++s) {
        size_t at = size_t(s) * size_t(L);
        int best = 0;
        double bestc = -1e300;
        for (int lag = 0; lag <= h; ++lag) {
            int R = h + lag;
            // Only the energy of the shifted part is divided out, as that of the segment is the
            // same for every lag. The tiny start value avoids dividing by zero on silence, where
            // lag 0 wins.
            double c = 0, e = 1e-9;
            for (int k = 0; k < L; ++k) {
                size_t i = at + size_t(k), j = at + size_t(k + R);
                double a = x[i], b = j < x.size() ? x[j] : 0.0;
                c += a * b;
                e += b * b;
            }
            c /= std::sqrt(e);
            if (c > bestc) {
                bestc = c;
                best = lag;
            }
        }
        t.push_back(uint8_t(best));
    }
    return t;
}

}  // namespace mkdata

namespace mkdata {

void TenvoxWriter::bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bits_.push_back(uint8_t((value >> i) & 1));
}

void TenvoxWriter::code(const char* s) {
    // Any character other than '1' counts as a zero bit.
    for (; *s; ++s) bits_.push_back(*s == '1');
}

void TenvoxWriter::header(int flag, int tcode, int bcode, int rcode) {
    bits(uint32_t(flag), 1);
    bits(uint32_t(tcode), 4);
    bits(uint32_t(bcode), 4);
    bits(uint32_t(rcode), 6);
}

void TenvoxWriter::frame(const TenvoxFrame& f, int threshold, bool fullband) {
    bits(uint32_t(f.k[0]), 6);
    for (int i = 1; i < 4; ++i) bits(uint32_t(f.k[i]), 6);
    // These eight indexes are stored less 16, so only 16 to 47 fit in the five bits.
    for (int i = 4; i < 12; ++i) bits(uint32_t(f.k[i] - 16), 5);
    // The threshold is not remembered from header(); the caller must pass the one that goes with
    // the tcode written there, since it selects how the values below are coded.
    bool multipulse = f.k[0] < threshold;
    for (const TenvoxSubframe& s : f.sub) {
        bits(uint32_t(s.lag), 8);
        bits(uint32_t(s.pitchgain), 4);
        bits(uint32_t(s.gain), 6);
        if (!fullband) {
            bits(uint32_t(s.grid), 1);
            bits(uint32_t(s.quiet), 1);
        }
        size_t count = fullband ? 108 : 54;
        std::vector<int> v = s.values;
        // A list that is too short is filled up with zeros and one that is too long is cut, so
        // each subframe codes a fixed number of values.
        v.resize(count, 0);
        if (!multipulse) {
            // Only the sign survives in this mode: 5 and 1 are both written as "11".
            for (int x : v) code(x == 0 ? "0" : x < 0 ? "10" : "11");
            continue;
        }
        // Set after a value of magnitude 2 or more, cleared after a smaller one or a zero run. It
        // selects between two code sets, so it must be updated exactly as the codes are emitted.
        // Each subframe starts with it clear.
        bool b = false; // context B
        for (size_t i = 0; i < v.size();) {
            int x = v[i];
            size_t run = 0;
            while (i + run < v.size() && v[i + run] == 0 && run < 70) ++run;
            // Runs of 7 to 70 zeros fit the six-bit count; a run of 54 stores 47. Shorter runs are
            // written zero by zero.
            if (run >= 7) {
                code(b ? "1111111" : "11111111");
                bits(uint32_t(run - 7), 6);
                b = false;
                i += run;
                continue;
            }
            int m = x < 0 ? -x : x;
            if (m >= 7) {
                code(b ? "1111110" : "11111110");
                // Continues in unary from 7: a 9 in context A is "11111110", "11", "0", then "1"
                // for the sign.
                for (int k = 7; k < m; ++k) code("1");
                code("0");
                code(x > 0 ? "1" : "0");
                b = true;
            } else if (m <= 1 && !b) {
                code(x == 0 ? "00" : x < 0 ? "01" : "10");
            } else if (m <= 1) {
                // In context B a leading 1 already means a larger value, so -1 and 1 need three
                // bits here instead of two.
                code(x == 0 ? "00" : x < 0 ? "010" : "011");
                b = false;
            } else {
                // Context A: "11" + (m - 2) ones + "0" + sign; B: "1" + (m - 2) ones + "0" + sign.
                code(b ? "1" : "11");
                for (int k = 2; k < m; ++k) code("1");
                code("0");
                code(x > 0 ? "1" : "0");
                b = true;
            }
            if (m <= 1) b = false;
            ++i;
        }
    }
}

Bytes TenvoxWriter::bytes() const {
    // The first bit written becomes the lowest bit of the first byte, and unused high bits of the
    // last byte stay zero. A header alone, 15 bits, takes two bytes.
    Bytes out((bits_.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits_.size(); ++i)
        if (bits_[i]) out[i / 8] |= uint8_t(1 << (i % 8));
    return out;
}

}  // namespace mkdata

namespace mkdata {

Bytes snd_qvxa_stream(const std::vector<std::vector<int16_t>>& channels, int rate, int per) {
    size_t frames = channels.empty() ? 0 : channels[0].size();
    SoundTags t;
    t.value(130, int64_t(channels.size())).value(132, rate).value(133, int64_t(frames)).value(160, 10);
    Bytes out = snd_header_chunk(t);
    // Whole blocks per chunk keep zero padding out of every chunk but the last. The default 2016
    // frames are 72 blocks, or 1080 bytes per channel plus 4 of history.
    per = per / 28 * 28;
    if (per <= 0) per = 28;
    std::vector<float> h1(channels.size(), 0.0f), h2(channels.size(), 0.0f);
    for (size_t at = 0; at < frames; at += size_t(per)) {
        size_t n = std::min(size_t(per), frames - at);
        std::vector<Bytes> data;
        for (size_t c = 0; c < channels.size(); ++c) {
            int16_t hist[2] = {int16_t(std::lround(h1[c])), int16_t(std::lround(h2[c]))};
            Bytes d(4);
            std::memcpy(d.data(), hist, 4);
            // The decoder starts each chunk from the stored (rounded) history.
            float a = hist[0], b = hist[1];
            Bytes blocks = qvxa_encode(std::vector<int16_t>(channels[c].begin() + long(at),
                                                            channels[c].begin() + long(at + n)),
                                       &a, &b);
            // The exact values are kept here; they are rounded only when the next chunk stores
            // them.
            h1[c] = a;
            h2[c] = b;
            d.insert(d.end(), blocks.begin(), blocks.end());
            data.push_back(d);
        }
        Bytes chunk = snd_data_chunk(uint32_t(n), data);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    Bytes e = snd_end_chunk();
    out.insert(out.end(), e.begin(), e.end());
    return out;
}

Bytes effect_data(const std::vector<FxFilter>& s0, const std::vector<FxFilter>& s1, const std::vector<FxFilter>& s2,
                  int decay) {
    // The filters follow as one run with no separators, so the three counts alone tell where each
    // stage ends. Each count must fit in a byte.
    Bytes b{'F', 'X', 0, 0, uint8_t(s0.size()), uint8_t(s1.size()), uint8_t(s2.size()), uint8_t(decay)};
    for (const auto* stage : {&s0, &s1, &s2})
        for (const FxFilter& f : *stage) {
            // Four bytes per filter, the delay big-endian: {100, 64, 0} becomes 00 64 40 00.
            b.push_back(uint8_t(uint16_t(f.ms) >> 8));
            b.push_back(uint8_t(f.ms));
            b.push_back(uint8_t(int8_t(f.g)));
            b.push_back(uint8_t(int8_t(f.x)));
        }
    return b;
}

}  // namespace mkdata
