// Byte helpers and a QuickTime movie builder shared by the movie import's
// tests and the damaged-file corpus.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace soundtest {

using Bytes = std::vector<uint8_t>; // as in fixture.h

// Copies the parts in list order into a new buffer. Movies are built from the inside out with it,
// so a body is complete before atom() takes its size.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Gives the low n bytes of v, highest first, and drops the bits above them: be(0x1234, 2) is 12
// 34, be(0x1234, 1) is 34.
inline Bytes be(uint64_t v, int n) {
    Bytes b;
    for (int i = n - 1; i >= 0; i--) b.push_back((uint8_t)(v >> (8 * i)));
    return b;
}
// The size counts its own eight header bytes, so an empty body gives 8. The type must have four
// characters, because text() copies whatever length it gets.
inline Bytes atom(const char* type, const Bytes& body) { return cat({be(body.size() + 8, 4), text(type), body}); }

struct MovieLayout {
    const char* format = "sowt";
    int channels = 2, bits = 16, version = 0;
    const char* handler = "soun";
    bool co64 = false, moovfirst = true;
};

// A movie of one track whose frames are split over three chunks; the
// frames are the bytes given.
inline Bytes makemovie(const MovieLayout& m, const Bytes& samples, int frames) {
    const int bpf = m.channels * m.bits / 8;
    const int split[3] = {frames / 3, frames / 3, frames - 2 * (frames / 3)};
    // Takes the file position of the first sample byte. That position changes the chunk offsets
    // but not their width, so the atom's size is the same for any value.
    auto build = [&](uint64_t dataat) {
        Bytes desc = cat({Bytes(6, 0), be(1, 2), be(m.version, 2), be(0, 2), be(0, 4), be(m.channels, 2),
                          be(m.bits, 2), be(0, 2), be(0, 2), be(22050u << 16, 4)});
        if (m.version == 1) desc = cat({desc, be(1, 4), be(bpf / m.channels, 4), be(bpf, 4), be(m.bits / 8, 4)});
        desc = cat({be(desc.size() + 8, 4), text(m.format), desc});
        Bytes stsd = atom("stsd", cat({be(0, 4), be(1, 4), desc}));
        Bytes stts = atom("stts", cat({be(0, 4), be(1, 4), be(frames, 4), be(1, 4)}));
        // Two runs describe three chunks: one from chunk 1 that also covers chunk 2, one from
        // chunk 3. This needs split[0] and split[1] to be equal.
        Bytes stsc = atom("stsc", cat({be(0, 4), be(2, 4), be(1, 4), be(split[0], 4), be(1, 4), be(3, 4),
                                       be(split[2], 4), be(1, 4)}));
        Bytes stsz = atom("stsz", cat({be(0, 4), be(1, 4), be(frames, 4)}));
        Bytes offsets = cat({be(0, 4), be(3, 4)});
        uint64_t at = dataat;
        for (int c = 0; c < 3; c++) {
            offsets = cat({offsets, be(at, m.co64 ? 8 : 4)});
            // Must step exactly as the loop that fills the data does, or the offsets miss their
            // chunks.
            at += (uint64_t)split[c] * bpf + 5; // five bytes of something else between chunks
        }
        Bytes stco = atom(m.co64 ? "co64" : "stco", offsets);
        Bytes hdlr = atom("hdlr", cat({be(0, 4), text("mhlr"), text(m.handler), Bytes(12, 0)}));
        Bytes minf = atom("minf", atom("stbl", cat({stsd, stts, stsc, stsz, stco})));
        Bytes trak = atom("trak", atom("mdia", cat({atom("mdhd", Bytes(24, 0)), hdlr, minf})));
        return atom("moov", cat({atom("mvhd", Bytes(100, 0)), trak}));
    };
    Bytes data;
    size_t at = 0;
    for (int c = 0; c < 3; c++) {
        data = cat({data, Bytes(samples.begin() + (long)at, samples.begin() + (long)(at + (size_t)split[c] * bpf)),
                    Bytes(5, 0xEE)});
        at += (size_t)split[c] * bpf;
    }
    Bytes mdat = atom("mdat", data);
    if (m.moovfirst) {
        // The first build gives just the size; the second places the samples behind moov and the
        // eight-byte mdat header.
        size_t moovsize = build(0).size();
        return cat({build(moovsize + 8), mdat});
    }
    return cat({atom("wide", {}), mdat, build(8 + 8)});
}

} // namespace soundtest
