// The SND container: the header reader on hand-made headers, the chunk
// stream written and read back, its check words and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "fixture.h"
#include "soundlib/error/error.h"
#include "soundlib/samplerep/samplerep.h"
#include "soundlib/snd/snd.h"
#include "sys/mem/mem.h"

namespace snd_test {

namespace {

using soundtest::Bytes;

// Format rows the tests read as.
constexpr int PCBANK = 7, PCPATCH = 8, PCSTREAM = 9, PSXSTREAM = 12, MACSTREAM = 16, PS2STREAM = 20, GCSTREAM = 22,
              XBOXSTREAM = 24;

// Adds nothing to the fixture; it gives the tests below the suite name SoundSnd.
class SoundSnd : public soundtest::SoundTest {};

// An open read instance over bytes; frees everything on leaving.
struct Reader {
    // Owned by this struct. A test may use it directly, for instance to identify the stream, but
    // must not close it.
    FSTREAM* s;
    SINSTANCE* in = nullptr;
    SINFO* info = nullptr;
    // The checks here are EXPECT because the fatal ASSERT macros of gtest return from the
    // function, which a constructor can't do.
    Reader(const Bytes& bytes, int format) {
        s = soundtest::openbytes(bytes);
        EXPECT_EQ(SONDROI_patchopen(&in, s), 1);
        // Set after the open, so the tests choose the format row themselves, whether the bytes are
        // a patch or a stream.
        in->format = format;
    }
    ~Reader() {
        // Stays null when a header is refused or a stream has none. The instance goes before the
        // stream it was opened on.
        if (info) SONDRO_freesinfo(info);
        SONDROI_freeinstance(in);
        FSTREAM_close(s);
    }
    // Fills the member info, so the destructor frees whatever the header reader hands out.
    int header(int platform, int bigendian = 0, int64_t at = 0) {
        return SONDROI_readheader(in, &info, platform, bigendian, at);
    }
};

// Builds a bare header: the letters PT, a platform byte, a flags byte, then the tags as given.
// Flag bit 2 puts four extra bytes in front of the tags. No end byte is added, so a case that
// needs 255 must list it, and one about a missing end can leave it out.
Bytes pt(int platform, std::initializer_list<int> tags, int flags = 0) {
    Bytes b = {'P', 'T', (uint8_t)platform, (uint8_t)flags};
    for (int i = 0; i < ((flags & 2) ? 4 : 0); i++) b.push_back(9);
    for (int t : tags) b.push_back((uint8_t)t);
    return b;
}

TEST_F(SoundSnd, HeaderVectors) {
    {   // Tags after the four extra bytes; a long-form length; sign extension.
        // One byte 0xFF must widen to -1. Length 255 means the real length follows in four bytes,
        // high byte first, here 2, and 0x8000 then gives -32768. 0x5622 is 22050. The frame count
        // 0x008000 has three bytes, and its leading zero keeps it at +32768 where two bytes would
        // have been negative.
        Reader r(pt(0, {16, 1, 0xFF, 17, 255, 0, 0, 0, 2, 0x80, 0x00, 132, 2, 0x56, 0x22, 133, 3, 0x00, 0x80, 0x00,
                        255},
                    2),
                 PCPATCH);
        ASSERT_EQ(r.header(0), 1) << SONDRO_geterror();
        SSOUND* t = r.info->tracks[0];
        int16_t v[2];
        // Tags 16 and 17 land next to each other as two 16-bit values, four bytes into the
        // playback array.
        std::memcpy(v, t->playback + 4, 4);
        EXPECT_EQ(v[0], -1);
        EXPECT_EQ(v[1], -32768);
        EXPECT_EQ(t->samplerate, 22050);
        EXPECT_EQ(t->numframes, 32768);
        EXPECT_EQ(t->samplerep, SONDRO_S16L_INT);
        EXPECT_EQ(t->numchannels, 1);
        EXPECT_EQ(r.info->numtracks, 1);
    }
    {   // Length 0 is the value 0: no table is looked for.
        Reader r(pt(0, {18, 0, 25, 0, 132, 0, 255}), PCPATCH);
        ASSERT_EQ(r.header(0), 1) << SONDRO_geterror();
        EXPECT_EQ(r.info->tracks[0]->block[0], nullptr);
        // The tag is present, so its 0 replaces the 22050 that a PC track gets with no rate tag.
        EXPECT_EQ(r.info->tracks[0]->samplerate, 0);
    }
    {   // No version or samplerep tag and 8 bits on a PC patch.
        // Tag 129 gives the bit count, and it alone has to lead to the signed 8-bit
        // representation.
        Reader r(pt(0, {129, 1, 8, 255}), PCPATCH);
        ASSERT_EQ(r.header(0), 1) << SONDRO_geterror();
        EXPECT_EQ(r.info->tracks[0]->samplerep, SONDRO_S8_INT);
    }
    {   // A version-0 PSX header is VAG whatever its samplerep tag says.
        Reader r(pt(1, {160, 1, 0, 253, 255}), PSXSTREAM);
        ASSERT_EQ(r.header(1), 1) << SONDRO_geterror();
        EXPECT_EQ(r.info->tracks[0]->samplerep, SONDRO_VAG_BLK);
    }
    {   // A versioned header takes tag 160; GC takes it at version 0 as well.
        Reader r(pt(0, {128, 1, 1, 160, 1, 13, 255}), PCPATCH);
        ASSERT_EQ(r.header(0), 1);
        EXPECT_EQ(r.info->tracks[0]->samplerep, SONDRO_DVI_INT);
        // Tag 128 with length 0 makes this version 0. The bytes carry no tag 160, so the two
        // checks below pin the defaults of platform 6: big-endian 16-bit blocks at 24000 Hz,
        // against 22050 on platform 0.
        Reader g(pt(6, {128, 0, 255}), GCSTREAM);
        ASSERT_EQ(g.header(6), 1);
        EXPECT_EQ(g.info->tracks[0]->samplerep, SONDRO_S16B_BLK);
        EXPECT_EQ(g.info->tracks[0]->samplerate, 24000);
    }
    {   // Two tracks: the timbre is reset after 254; tag 36 goes to the element.
        // 0x3E80 is 16000. Byte 254 begins the second track, which must not inherit the two
        // channels or the rate of the first. 252 stands alone, without length or value, and is
        // skipped.
        Reader r(pt(0, {130, 1, 2, 132, 2, 0x3E, 0x80, 254, 36, 2, 0x12, 0x34, 252, 252, 255}), PCBANK);
        ASSERT_EQ(r.header(0), 1) << SONDRO_geterror();
        ASSERT_EQ(r.info->numtracks, 2);
        EXPECT_EQ(r.info->tracks[0]->numchannels, 2);
        EXPECT_EQ(r.info->tracks[0]->samplerate, 16000);
        EXPECT_EQ(r.info->tracks[1]->numchannels, 1);
        EXPECT_EQ(r.info->tracks[1]->samplerate, 22050);
        EXPECT_EQ(r.info->container, 0x1234);
    }
    {   // Playback word and legacy flags (PC: bit 7 then bit 5, the last wins).
        Reader r(pt(0, {161, 1, 0x21, 255}), PCPATCH);
        ASSERT_EQ(r.header(0), 1);
        EXPECT_EQ(r.info->tracks[0]->spatialize, SONDRO_SPATIAL_DS3D);
        EXPECT_EQ(r.info->tracks[0]->playlocflag, SONDRO_PLAYFLAG_STATIC);
        // The value 0x0245 is split three ways: 0x204 under the mask 0x31C goes to playloc, bit 0
        // to playlocflag and 0x40 to spatialize.
        Reader w(pt(0, {140, 2, 0x02, 0x45, 255}), PCPATCH);
        ASSERT_EQ(w.header(0), 1);
        EXPECT_EQ(w.info->tracks[0]->playloc, 0x204 & 0x31C);
        EXPECT_EQ(w.info->tracks[0]->playlocflag, 1);
        EXPECT_EQ(w.info->tracks[0]->spatialize, 0x40);
    }
}

TEST_F(SoundSnd, HeaderEnvelopeTablesAndUserData) {
    // Tag 25's value counts from its own first byte to the pairs; tag 18's
    // likewise to a 128-byte table.
    Bytes b = pt(0, {9, 1, 2, 25, 1, 0, 18, 1, 0, 20, 3, 'a', 'b', 'c', 255});
    size_t env = 9, table = 12; // positions of the two values
    // Two pairs of little-endian 32-bit words, (1, 2) and (3, -1), matching the count of 2 in tag
    // 9.
    Bytes pairs = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    // The next append begins at b.size(), so each offset has to be patched just before its data is
    // added. Here the size is 19, which gives 19 - 9 = 10. After the 16 bytes of pairs it is 35,
    // and the table offset becomes 35 - 12 = 23.
    b[env] = (uint8_t)(b.size() - env);
    b.insert(b.end(), pairs.begin(), pairs.end());
    b[table] = (uint8_t)(b.size() - table);
    for (int i = 0; i < 128; i++) b.push_back((uint8_t)i);
    Reader r(b, PCPATCH);
    ASSERT_EQ(r.header(0), 1) << SONDRO_geterror();
    SSOUND* t = r.info->tracks[0];
    // Tag 9, the number of envelope pairs, is kept in this playback slot.
    EXPECT_EQ(t->playback[19], 2);
    EXPECT_EQ(t->envelope[0][0], 1);
    EXPECT_EQ(t->envelope[0][1], 2);
    EXPECT_EQ(t->envelope[1][0], 3);
    EXPECT_EQ(t->envelope[1][1], -1);
    ASSERT_NE(t->block[0], nullptr);
    // Checking the last entry shows that the read reached the end of the 128 bytes.
    EXPECT_EQ(t->block[0][127], 127);
    ASSERT_NE(t->userdata[0], nullptr);
    EXPECT_EQ(t->usersize[0], 3);
    EXPECT_EQ(std::memcmp(t->userdata[0], "abc", 3), 0);
}

TEST_F(SoundSnd, HeaderRefusals) {
    // Both tags point to a table: the first at 6 + 4 = 10, the second at 9 + 2 = 11. The 140 bytes
    // added next keep both 128-byte tables inside the file, so the refusal must come from the
    // second allocation and not from a short read.
    Bytes twice = pt(0, {18, 1, 4, 18, 1, 2, 255});
    twice.resize(twice.size() + 140);
    Bytes tracks33 = {'P', 'T', 0, 0};
    // A header starts with one track and each 254 adds another, so 32 of them ask for 33.
    for (int i = 0; i < 32; i++) tracks33.push_back(254);
    tracks33.push_back(255);
    // The exact message matters, since it shows which check refused the header. A few values:
    // 0xFFFFFFFE is -2 frames; the envelope offset 100 counts from byte 9 of an 11-byte file; the
    // table at 6 + 2 = 8 finds 3 bytes where 128 are needed.
    struct Case {
        const char* what;
        Bytes bytes;
        int platform;
        const char* message;
    } cases[] = {
        {"five channels", pt(0, {130, 1, 5, 255}), 0, "Bad channel count in SND header."},
        {"no channels", pt(0, {130, 0, 255}), 0, "Bad channel count in SND header."},
        {"33 tracks", tracks33, 0, "Too many tracks in SND header."},
        {"envelope count -1", pt(0, {9, 1, 0xFF, 255}), 0, "Envelope array to small for storage."},
        {"envelope count 9", pt(0, {9, 1, 9, 255}), 0, "Envelope array to small for storage."},
        {"negative frames", pt(0, {133, 4, 0xFF, 0xFF, 0xFF, 0xFE, 255}), 0, "Bad frame count in SND header."},
        {"no end byte", pt(0, {132, 2, 0x56, 0x22}), 0, "Couldn't read from file."},
        {"value past the end", pt(0, {132, 4, 0x56}), 0, "Couldn't read from file."},
        {"long length past the end", pt(0, {20, 255, 0x7F, 0xFF, 0xFF, 0xFF, 1, 255}), 0,
         "Couldn't read from file."},
        {"truncated start", Bytes{'P', 'T', 0}, 0, "Couldn't read from file."},
        {"unknown platform", pt(4, {255}), 4, "Platform not supported in resettimbre."},
        {"unknown compression", pt(0, {131, 1, 3, 255}), 0, "Couldn't convert bits/compression to samplerep."},
        {"envelope outside the file", pt(0, {9, 1, 1, 25, 1, 100, 255}), 0, "Couldn't seek to envelope offset."},
        {"table outside the file", pt(0, {18, 1, 2, 255, 1, 2, 3}), 0, "Couldn't read scaling table."},
        {"table twice", twice, 0, "Scaling table is already allocated."},
    };
    for (auto& c : cases) {
        Reader r(c.bytes, PCPATCH);
        EXPECT_EQ(r.header(c.platform), 0) << c.what;
        // A failure must not leave a partly built SINFO behind for the caller to use or free.
        EXPECT_EQ(r.info, nullptr) << c.what;
        EXPECT_STREQ(SONDRO_geterror(), c.message) << c.what;
    }
}

// The check word as the writer must compute it: CRC-16, reflected
// polynomial 0xA001 from 0xFBEA, over the chunk with the word itself 0.
uint16_t crc16(const Bytes& b, size_t from, size_t n) {
    uint16_t crc = 0xFBEA;
    for (size_t i = 0; i < n; i++) {
        // The id and the size take bytes 0 to 7 of a chunk, so the check word is bytes 8 to 11.
        // The index counts from the chunk's start, not from the start of the buffer.
        uint8_t x = (i >= 8 && i < 12) ? 0 : b[from + i];
        crc ^= x;
        // Reflected form: the lowest bit is tested and the word shifts right.
        for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// start is the position of the id. size is the stored value and covers the whole chunk with its id
// and size words, so start + size is where the next chunk begins.
struct Chunk {
    std::string id;
    size_t start, size;
};

uint32_t le32(const Bytes& b, size_t at) {
    // Only the top byte needs the cast: as a plain int, a value of 0x80 or more shifted by 24
    // would run into the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
// For fields that follow the platform's byte order, such as the frame and chunk counts. Chunk
// sizes and check words are read with le32 on every platform.
uint32_t word(const Bytes& b, size_t at, bool big) {
    return big ? (uint32_t)b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3] : le32(b, at);
}

std::vector<Chunk> chunks(const Bytes& b) {
    std::vector<Chunk> out;
    // A size that runs past the end is still recorded and then ends the loop, since at leaves the
    // buffer.
    for (size_t at = 0; at + 8 <= b.size();) {
        size_t size = le32(b, at + 4);
        out.push_back({std::string(b.begin() + at, b.begin() + at + 4), at, size});
        // Without this a size of 0 would keep the walk in place forever. The odd chunk is still in
        // the result.
        if (size < 8) break;
        at += size;
    }
    return out;
}

// A sound of one track whose samples are a tone.
struct Sound {
    SINFO* info;
    // Borrowed from info, which the destructor frees with its track; don't free it separately.
    SSOUND* t;
    Sound(int rep, int channels, int frames, int rate = 22050) {
        info = (SINFO*)MEM_malloc(sizeof(SINFO));
        SONDRO_initsinfo(info);
        t = info->tracks[0];
        t->samplerep = (uint8_t)rep;
        t->numchannels = (uint8_t)channels;
        t->numframes = frames;
        t->samplerate = rate;
        // The count of channels and frames must be set before this call. It returns 0 on success,
        // unlike the SONDROI calls here that return 1.
        EXPECT_EQ(SONDROI_allocsamples(t), 0);
        // Each channel gets its own frequency, and the later ones a small sawtooth as well, so
        // swapped or mixed-up channels would fail a comparison.
        for (int c = 0; c < channels; c++)
            for (int i = 0; i < frames; i++)
                t->samples[c][i] = (int16_t)(8000 * std::sin(i * 0.05 * (c + 1)) + (i % 7) * c);
    }
    ~Sound() { SONDRO_freesinfo(info); }
};

// Returns the bytes the writer produced. Without a result pointer the write is expected to
// succeed; with one the return code is passed out unchecked, which is how the refusal tests see a
// 0.
Bytes writestream(Sound& s, int platform, int bigendian, int options, int checkwords, int* result = nullptr) {
    return soundtest::written([&](FSTREAM* f) {
        // A zeroed instance on the stack with just the stream set is enough for writing, so there
        // is nothing to free.
        SINSTANCE in = {};
        in.stream = f;
        int r = SONDROI_streamwrite(&in, s.info, bigendian, platform, options, checkwords);
        if (result) *result = r;
        else EXPECT_EQ(r, 1) << SONDRO_geterror();
    });
}

// Each row's platform, byte order and check words (the stream rows).
struct StreamRow {
    int format, platform, bigendian, checkwords, options, rep;
};
// The columns are in the order of the struct. Only the PSX row has check words, and only the Mac
// and GC rows are big-endian.
const StreamRow streamrows[] = {
    {PCSTREAM, 0, 0, 0, 101, SONDRO_S16L_INT},    {PSXSTREAM, 1, 0, 1, 37, SONDRO_VAG_BLK},
    {MACSTREAM, 3, 1, 0, 102, SONDRO_S16B_INT},   {PS2STREAM, 5, 0, 0, 101, SONDRO_S16L_INT},
    {GCSTREAM, 6, 1, 0, 102, SONDRO_S16B_BLK},    {XBOXSTREAM, 7, 0, 0, 101, SONDRO_S16L_INT},
};

TEST_F(SoundSnd, StreamsOfEveryPlatformRoundTrip) {
    for (const StreamRow& row : streamrows) {
        SCOPED_TRACE(row.format);
        // The VAG row is tested in mono, the others in stereo.
        int channels = row.rep == SONDRO_VAG_BLK ? 1 : 2;
        Sound s(row.rep, channels, 22050);
        Bytes b = writestream(s, row.platform, row.bigendian, row.options, row.checkwords);
        auto cs = chunks(b);
        // The smallest valid layout: SCHl, SCCl, one SCDl, SCEl.
        ASSERT_GE(cs.size(), 4u);
        EXPECT_EQ(cs.front().id, "SCHl");
        EXPECT_EQ(cs[1].id, "SCCl");
        EXPECT_EQ(cs.back().id, "SCEl");
        // The content of a chunk begins after id and size, 8 bytes, or 12 when a check word
        // follows them.
        size_t head = row.checkwords ? 12 : 8;
        // SCCl holds the number of data chunks, which is all chunks less the header, the count and
        // the end.
        EXPECT_EQ(word(b, cs[1].start + head, row.bigendian), cs.size() - 3);
        size_t total = 0;
        for (const Chunk& c : cs) {
            EXPECT_EQ(c.size % 4, 0u) << c.id;
            if (row.checkwords) {
                EXPECT_EQ(le32(b, c.start + 8), crc16(b, c.start, c.size)) << c.id;
            }
            // The first word of a data chunk is its frame count per channel.
            if (c.id == "SCDl") total += word(b, c.start + head, row.bigendian);
        }
        EXPECT_EQ(cs.back().start + cs.back().size, b.size());
        EXPECT_EQ(b[head], 'P');
        EXPECT_EQ(b[head + 2], row.platform);
        // VAG packs 28 frames to a block, so the total is rounded up: 22050 becomes 788 * 28 =
        // 22064.
        EXPECT_EQ(total, row.rep == SONDRO_VAG_BLK ? (22050 + 27) / 28 * 28 : 22050u);

        Reader r(b, row.format);
        // Identifying runs on the same stream that is read next, so streaminfo has to find the
        // header again by itself afterwards. 100 is a match and 0 none; the platform after this
        // one must not match.
        ASSERT_EQ(SONDROI_streamidentify(r.s, row.platform, row.checkwords), 100);
        EXPECT_EQ(SONDROI_streamidentify(r.s, (row.platform + 1) % 8, row.checkwords), 0);
        ASSERT_EQ(SONDROI_streaminfo(r.in, &r.info, row.platform, row.bigendian, row.checkwords), 1)
            << SONDRO_geterror();
        ASSERT_NE(r.info, nullptr);
        SSOUND* t = r.info->tracks[0];
        EXPECT_EQ(t->samplerep, row.rep);
        EXPECT_EQ(t->numchannels, channels);
        EXPECT_EQ(t->samplerate, 22050);
        ASSERT_EQ(SONDROI_streamread(r.in, r.info, row.bigendian, row.checkwords), 1) << SONDRO_geterror();
        // At least, not exactly, because of the rounding up to whole VAG blocks.
        ASSERT_GE(t->numframes, 22050);
        for (int c = 0; c < channels; c++) {
            if (row.rep == SONDRO_VAG_BLK) {
                double err = 0, sig = 0;
                for (int i = 0; i < 22050; i++) {
                    double d = t->samples[c][i] - s.t->samples[c][i];
                    err += d * d;
                    sig += (double)s.t->samples[c][i] * s.t->samples[c][i];
                }
                // VAG is lossy, so the error is measured instead: above 20 dB the noise energy is
                // less than a hundredth of the signal's. The other representations must come back
                // bit for bit.
                EXPECT_GT(10 * std::log10(sig / err), 20.0);
            } else {
                EXPECT_EQ(std::memcmp(t->samples[c], s.t->samples[c], 22050 * 2), 0) << c;
            }
        }
    }
}

TEST_F(SoundSnd, StreamChunkSizes) {
    {   // A second at 22050 Hz and 15 blocks a second: 15 chunks of 1470.
        Sound s(SONDRO_S16L_INT, 1, 22050);
        Bytes b = writestream(s, 0, 0, 101, 0);
        int n = 0;
        for (const Chunk& c : chunks(b))
            if (c.id == "SCDl") {
                // No check words and platform 0, so the count is little-endian at offset 8.
                EXPECT_EQ(le32(b, c.start + 8), 1470u);
                n++;
            }
        EXPECT_EQ(n, 15);
    }
    {   // Speech: multiples of 432 except the last.
        Sound s(SONDRO_TX_BLK, 1, 5000);
        Bytes b = writestream(s, 0, 0, 101, 0);
        std::vector<uint32_t> counts;
        for (const Chunk& c : chunks(b))
            if (c.id == "SCDl") counts.push_back(le32(b, c.start + 8));
        ASSERT_GT(counts.size(), 1u);
        uint32_t total = 0;
        for (size_t i = 0; i < counts.size(); i++) {
            // 5000 is 11 * 432 + 248, so the last chunk can't be a whole multiple and is left out
            // of this check.
            if (i + 1 < counts.size()) {
                EXPECT_EQ(counts[i] % 432, 0u);
            }
            total += counts[i];
        }
        EXPECT_EQ(total, 5000u);
    }
    {   // Chunk boundaries past 2^31 of rate x chunk number: 48 kHz at 1000
        // blocks a second passes it after 44.7 s; every chunk stays 48 frames.
        Sound s(SONDRO_S16L_INT, 1, 48000 * 46, 48000);
        // 48000 / 1000 gives 48 frames a chunk, and 46 seconds give 46000 chunks. From chunk 44740
        // on, 48000 times the number is above 2147483648, so the writer needs more than 32 signed
        // bits there.
        s.info->blockrate = 1000;
        Bytes b = writestream(s, 0, 0, 101, 0);
        size_t n = 0, wrong = 0;
        for (const Chunk& c : chunks(b))
            if (c.id == "SCDl") {
                n++;
                // Counted and checked once after the loop, so a fault doesn't print thousands of
                // failures.
                wrong += le32(b, c.start + 8) != 48;
            }
        EXPECT_EQ(n, 46000u);
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(SoundSnd, StreamRefusals) {
    {
        Sound s(SONDRO_S16L_INT, 1, 100);
        s.t->loopstart = 0;
        s.t->loopend = 50;
        // Starts at -1, so a 0 afterwards must have come from the writer.
        int r = -1;
        writestream(s, 0, 0, 101, 0, &r);
        EXPECT_EQ(r, 0);
        EXPECT_STREQ(SONDRO_geterror(), "SND streams cannot contain loop points.");
    }
    for (int rate : {0, -22050}) {
        Sound s(SONDRO_S16L_INT, 1, 100, rate);
        int r = -1;
        writestream(s, 0, 0, 101, 0, &r);
        EXPECT_EQ(r, 0);
        EXPECT_STREQ(SONDRO_geterror(), "Sample rates must be above 0 to write an SND stream.");
    }
    {
        Sound s(SONDRO_S16L_INT, 1, 100);
        int r = -1;
        // Platform 2 is not among the stream rows; the sound itself is valid, so only the platform
        // can be the cause.
        writestream(s, 2, 1, 0, 0, &r);
        EXPECT_EQ(r, 0);
        EXPECT_STREQ(SONDRO_geterror(), "Unsupported stream platform in writeheaderchunk.");
    }
}

TEST_F(SoundSnd, DamagedStreams) {
    Sound s(SONDRO_S16L_INT, 2, 3000);
    Bytes good = writestream(s, 0, 0, 101, 0);
    {   // A header chunk in 48 bytes is not identified.
        Bytes small(good.begin(), good.begin() + 48);
        Reader r(small, PCSTREAM);
        EXPECT_EQ(SONDROI_streamidentify(r.s, 0, 0), 0);
    }
    {   // No header chunk: success without a SINFO, and a read refuses it.
        Bytes none = {'S', 'C', 'E', 'l', 8, 0, 0, 0};
        Reader r(none, PCSTREAM);
        // Success alone doesn't mean there is a header: callers have to test info before they use
        // it.
        ASSERT_EQ(SONDROI_streaminfo(r.in, &r.info, 0, 0, 0), 1);
        EXPECT_EQ(r.info, nullptr);
        EXPECT_EQ(SONDROI_streamread(r.in, nullptr, 0, 0), 0);
    }
    {   // A chunk smaller than its own header stops the walk.
        Bytes bad = good;
        // The low byte of the first chunk's size, which follows its four-letter id.
        bad[4] = 4;
        Reader r(bad, PCSTREAM);
        EXPECT_EQ(SONDROI_findheaderchunk(r.s, 0), 0);
        EXPECT_EQ(SONDROI_streamidentify(r.s, 0, 0), 0);
    }
    {   // Data chunks never fill more than the header's frame count.
        Reader r(good, PCSTREAM);
        ASSERT_EQ(SONDROI_streaminfo(r.in, &r.info, 0, 0, 0), 1);
        // The stream still carries 3000 frames, so the read has to drop the other 2000 and yet
        // succeed. The 2000 bytes compared below are the 1000 frames kept, at two bytes each.
        r.info->tracks[0]->numframes = 1000;
        EXPECT_EQ(SONDROI_streamread(r.in, r.info, 0, 0), 1) << SONDRO_geterror();
        EXPECT_EQ(std::memcmp(r.info->tracks[0]->samples[1], s.t->samples[1], 2000), 0);
    }
    {   // Cut short: no end chunk is a failure, not a crash.
        // The cuts take the last 8 bytes, half the stream, and all but 60 bytes. The header chunk
        // survives in each, so streaminfo succeeds and the failure has to come from streamread.
        for (size_t cut : {good.size() - 8, good.size() / 2, (size_t)60}) {
            Bytes part(good.begin(), good.begin() + cut);
            Reader r(part, PCSTREAM);
            ASSERT_EQ(SONDROI_streaminfo(r.in, &r.info, 0, 0, 0), 1);
            ASSERT_NE(r.info, nullptr);
            EXPECT_EQ(SONDROI_streamread(r.in, r.info, 0, 0), 0) << cut;
        }
    }
}

TEST_F(SoundSnd, PatchesReadTheirData) {
    // A PC patch: header, then 16-bit samples at the position of tag 136.
    Bytes b = pt(0, {130, 1, 2, 133, 1, 3, 136, 1, 0, 255});
    // The value byte of tag 136, just before the end byte 255.
    size_t pos = b.size() - 2;
    // Unlike tags 18 and 25, this offset counts from the start of the file: 14 here. One byte
    // holds it, so the header must stay under 256 bytes.
    b[pos] = (uint8_t)b.size();
    for (int v : {1, 2, 3, 4, 5, 6}) {
        b.push_back((uint8_t)v);
        b.push_back(0);
    }
    Reader r(b, PCPATCH);
    EXPECT_EQ(SONDROI_patchidentify(r.s, 0), 100);
    EXPECT_EQ(SONDROI_patchidentify(r.s, 1), 0);
    ASSERT_EQ(SONDROI_patchinfo(r.in, &r.info, 0, 0), 1) << SONDRO_geterror();
    ASSERT_EQ(SONDROI_patchread(r.in, r.info, 0), 1) << SONDRO_geterror();
    SSOUND* t = r.info->tracks[0];
    EXPECT_EQ(t->samples[0][0], 1);
    // Samples are interleaved: 1, 3, 5 belong to channel 0 and 2, 4, 6 to channel 1.
    EXPECT_EQ(t->samples[1][0], 2);
    EXPECT_EQ(t->samples[1][2], 6);
    EXPECT_EQ(SONDROI_patchread(r.in, nullptr, 0), 0);
}

} // namespace

namespace {

// A little-endian version-4 bank by hand: three elements, the middle one
// empty, each header followed by its 16-bit samples.
Bytes handbank(int version = 4) {
    // The directory begins at byte 12 in version 2 and at 20 otherwise. It has three entries of
    // four bytes, and the resize below leaves them 0, which is what marks element 1 as empty.
    size_t dir = version == 2 ? 12 : 20;
    Bytes b = {'B', 'N', 'K', 'l', (uint8_t)version, 0, 3, 0};
    b.resize(dir + 12);
    for (int e : {0, 2}) {
        size_t entry = dir + 4 * e;
        size_t at = b.size();
        // An entry counts from its own position. In version 4, element 0 lies at 32 and its entry
        // at 20, giving 12; element 2 lies at 47 and its entry at 28, giving 19.
        b[entry] = (uint8_t)(at - entry);
        Bytes h = pt(0, {133, 1, 2, 136, 1, 0, 255});
        // The sample position is absolute in the bank, not relative to the element's header.
        h[h.size() - 2] = (uint8_t)(at + h.size());
        b.insert(b.end(), h.begin(), h.end());
        for (int v : {e + 1, 0, e + 2, 0}) b.push_back((uint8_t)v);
    }
    return b;
}

TEST_F(SoundSnd, BanksRead) {
    for (int version : {2, 4}) {
        Bytes b = handbank(version);
        FSTREAM* s = soundtest::openbytes(b);
        EXPECT_EQ(SONDROI_bankidentify(s, 0, 0), 100);
        EXPECT_EQ(SONDROI_bankidentify(s, 1, 0), 0);
        EXPECT_EQ(SONDROI_bankidentify(s, 0, 1), 0);
        SINSTANCE* in = nullptr;
        // Returns the number of elements, not 1.
        ASSERT_EQ(SONDROI_bankopen(&in, s, 0), 3);
        in->format = PCBANK;
        for (int e : {0, 2}) {
            SINFO* info = nullptr;
            ASSERT_EQ(SONDROI_bankinfo(in, &info, e, 0, 0), 1) << SONDRO_geterror();
            ASSERT_NE(info, nullptr);
            ASSERT_EQ(SONDROI_bankread(in, info, e, 0), 1) << SONDRO_geterror();
            EXPECT_EQ(info->tracks[0]->samples[0][0], e + 1);
            EXPECT_EQ(info->tracks[0]->samples[0][1], e + 2);
            SONDRO_freesinfo(info);
        }
        for (int e : {1, 3, -1}) { // empty, the count itself, negative
            SINFO* info = nullptr;
            EXPECT_EQ(SONDROI_bankelementoffset(in, e, 0), 0);
            // An empty element or an index out of range is not an error here: the call succeeds
            // and leaves info null. Only the read refuses.
            EXPECT_EQ(SONDROI_bankinfo(in, &info, e, 0, 0), 1);
            EXPECT_EQ(info, nullptr);
            EXPECT_EQ(SONDROI_bankread(in, nullptr, e, 0), 0);
            EXPECT_STREQ(SONDRO_geterror(), "Can't read empty bank element.");
        }
        // A bank instance is closed with bankclose, while the stream stays with whoever opened it
        // and is closed afterwards.
        EXPECT_EQ(SONDROI_bankclose(in), 1);
        FSTREAM_close(s);
    }
    {   // Wrong version, no elements, a directory entry pointing outside.
        Bytes bad = handbank();
        bad[4] = 3;
        FSTREAM* s = soundtest::openbytes(bad);
        EXPECT_EQ(SONDROI_bankidentify(s, 0, 0), 0);
        FSTREAM_close(s);
        Bytes empty = handbank();
        empty[6] = 0;
        s = soundtest::openbytes(empty);
        SINSTANCE* in = nullptr;
        EXPECT_EQ(SONDROI_bankopen(&in, s, 0), 0);
        SONDROI_bankclose(in);
        FSTREAM_close(s);
        Bytes far = handbank();
        // The top byte of element 0's little-endian entry, which turns 12 into 0x7F00000C.
        // Identifying follows the entry and refuses; opening still returns the count, and bankinfo
        // then fails with 0, unlike the 1 for an empty element.
        far[23] = 0x7F;
        s = soundtest::openbytes(far);
        EXPECT_EQ(SONDROI_bankidentify(s, 0, 0), 0);
        ASSERT_EQ(SONDROI_bankopen(&in, s, 0), 3);
        SINFO* info = nullptr;
        EXPECT_EQ(SONDROI_bankinfo(in, &info, 0, 0, 0), 0);
        EXPECT_EQ(info, nullptr);
        SONDROI_bankclose(in);
        FSTREAM_close(s);
    }
}

TEST_F(SoundSnd, Split) {
    Sound s(SONDRO_S16L_INT, 3, 10);
    SINFO* out = nullptr;
    // Saved before the split, which clears the slot.
    int16_t* last = s.t->samples[2];
    ASSERT_EQ(SONDROI_splitsinfo(s.info, &out), 1);
    EXPECT_EQ(s.t->numchannels, 2);
    EXPECT_EQ(s.t->samples[2], nullptr);
    EXPECT_EQ(out->tracks[0]->numchannels, 1);
    // The buffer itself changes hands and is not copied. The source must lose its pointer, or both
    // SINFOs would free the same samples.
    EXPECT_EQ(out->tracks[0]->samples[0], last);
    EXPECT_EQ(out->tracks[0]->numframes, 10);
    SONDRO_freesinfo(out);

    Sound mono(SONDRO_S16L_INT, 1, 10);
    EXPECT_EQ(SONDROI_splitsinfo(mono.info, &out), 0);
    EXPECT_STREQ(SONDRO_geterror(), "Can't split a sample with 1 channel or less.");
    // The first track still has one channel, yet the message below is the one about tracks, so the
    // track count is checked before the channels.
    SONDROI_allocssound(mono.info, 1);
    mono.info->numtracks = 2;
    EXPECT_EQ(SONDROI_splitsinfo(mono.info, &out), 0);
    EXPECT_STREQ(SONDRO_geterror(), "Can't split a multi-timbral source.");
    // out still held the address freed above, so null shows that a refused split clears it.
    EXPECT_EQ(out, nullptr);
}

} // namespace

namespace {

TEST_F(SoundSnd, HeaderChunkCarriesTheTrack) {
    Sound s(SONDRO_S16L_INT, 2, 100, 44100);
    SSOUND* t = s.t;
    t->playback[16] = 72;  // tag 7
    t->playback[8] = 20;   // tag 12
    t->playback[11] = 90;  // tag 14
    // -5 tests the sign and 300 needs a second byte.
    int16_t v16[2] = {-5, 300};
    std::memcpy(t->playback + 4, v16, 4);
    t->fxbus0 = 33;
    t->playloc = SONDRO_PLAYLOC_DS3DHW;
    t->playlocflag = SONDRO_PLAYFLAG_STATIC;
    t->spatialize = SONDRO_SPATIAL_DOLBY;
    ASSERT_EQ(SONDROI_adduserdata(t, 5, "hello"), 1);
    s.info->blockrate = 20;
    Bytes b = writestream(s, 0, 0, 101 | SONDRO_STREAM_OLDFORM, 1);
    auto cs = chunks(b);
    ASSERT_EQ(cs[0].id, "SCHl");
    EXPECT_EQ(cs[0].size % 4, 0u);
    EXPECT_EQ(le32(b, 8), crc16(b, 0, cs[0].size));
    // 12 bytes of chunk header with its check word and 4 bytes of PT header come first.
    size_t tag20 = 16; // filler to 2 modulo 4, then the user data
    while (b[tag20] == 252) tag20++;
    // Tag and length take two bytes, so the user data itself starts on a multiple of 4.
    EXPECT_EQ(tag20 % 4, 2u);
    EXPECT_EQ(b[tag20], 20);

    Reader r(b, PCSTREAM);
    ASSERT_EQ(SONDROI_streaminfo(r.in, &r.info, 0, 0, 1), 1) << SONDRO_geterror();
    SSOUND* u = r.info->tracks[0];
    EXPECT_EQ(u->playback[16], 72);
    EXPECT_EQ(u->playback[8], 20);
    EXPECT_EQ(u->playback[11], 90);
    EXPECT_EQ(std::memcmp(u->playback + 4, v16, 4), 0);
    EXPECT_EQ(u->fxbus0, 33);
    // The 101 given in the writer's options comes back as the priority, without the OLDFORM flag.
    EXPECT_EQ(u->priority, 101);
    EXPECT_EQ(u->numchannels, 2);
    EXPECT_EQ(u->samplerate, 44100);
    EXPECT_EQ(u->numframes, 100);
    EXPECT_EQ(u->playloc, SONDRO_PLAYLOC_DS3DHW);
    EXPECT_EQ(u->playlocflag, SONDRO_PLAYFLAG_STATIC);
    EXPECT_EQ(u->spatialize, SONDRO_SPATIAL_DOLBY);
    EXPECT_EQ(u->playback[12], 1); // header version
    ASSERT_EQ(u->usersize[0], 5);
    EXPECT_EQ(std::memcmp(u->userdata[0], "hello", 5), 0);
    // 100 frames at 44100 Hz and 20 blocks a second fit one data chunk.
    int data = 0;
    // A block would hold 44100 / 20 = 2205 frames, far more than 100.
    for (const Chunk& c : cs) data += c.id == "SCDl";
    EXPECT_EQ(data, 1);
}

} // namespace

}  // namespace snd_test
