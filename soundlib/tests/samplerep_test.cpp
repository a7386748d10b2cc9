// Sample representations: the names and preference rows, the import
// dispatcher's readers and the exporters, and round trips of every
// representation the converters can write, through streams and memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "soundlib/console/console.h"
#include "soundlib/error/error.h"
#include "soundlib/mpeg/mpeg.h"
#include "soundlib/mpegenc/mpegenc.h"
#include "soundlib/samplerep/samplerep.h"
#include "soundlib/tests/fixture.h"
#include "sys/mem/mem.h"

#if HOCKEY_HAVE_TWOLAME
#include <twolame.h>
#endif

namespace samplerep_test {

namespace {

using soundtest::Bytes;
using Samples = std::vector<int16_t>;

// A one-track element to export from and import into.
struct Sound {
    // info owns the element and t borrows its first track, so both end with the destructor.
    SINFO* info;
    SSOUND* t;
    Sound(int rep, int channels, int frames, int rate = 22050) {
        info = (SINFO*)MEM_malloc(sizeof(SINFO));
        SONDRO_initsinfo(info);
        t = info->tracks[0];
        t->samplerep = (uint8_t)rep;
        t->numchannels = (uint8_t)channels;
        t->numframes = frames;
        t->samplerate = rate;
        // The fields are set first because the allocator gets nothing but the track to size the
        // buffers from. The samples themselves are left for the caller to fill.
        EXPECT_EQ(SONDROI_allocsamples(t), 0);
    }
    ~Sound() { SONDRO_freesinfo(info); }
    Samples channel(int c) const { return Samples(t->samples[c], t->samples[c] + t->numframes); }
};

// A tone mix with a little noise, different per channel.
void fill(SSOUND* t, int amplitude = 9000) {
    // The fixed seed gives the same samples on each run, so a signal-to-noise floor that holds
    // once holds again.
    std::mt19937 rng(7);
    for (int c = 0; c < t->numchannels; c++)
        for (int i = 0; i < t->numframes; i++) {
            // The weights 0.7 and 0.3 add up to 1, so a sample stays within the amplitude plus 100
            // of noise: at most 9100 for the default.
            double x = std::sin(i * 0.031 * (c + 1)) * 0.7 + std::sin(i * 0.0071 + c) * 0.3;
            // The remainder is made an int before 100 is taken off. Left unsigned, a value below
            // 100 would wrap to a huge number.
            t->samples[c][i] = (int16_t)(amplitude * x + (int)(rng() % 200) - 100);
        }
}

// Holds one codec state for each of the four possible channels and frees them at the end of the
// scope. Calls that share one object continue the same history; a new object starts afresh.
struct States {
    SCODECSTATE* s[4];
    States() {
        EXPECT_EQ(SONDROI_alloccodecstates(s), 0);
    }
    ~States() { SONDROI_freecodecstates(s); }
};

// Gives the signal's power over the power of the difference in dB, with got read delay samples
// later than ref. It stops at the shorter of the two. An error of a tenth of the amplitude gives
// 20 dB, and an exact match gives a very large number, as the error is then taken as 1e-9.
double snr(const Samples& ref, const Samples& got, size_t delay = 0) {
    double s = 0, e = 0;
    for (size_t i = 0; i + delay < got.size() && i < ref.size(); i++) {
        s += (double)ref[i] * ref[i];
        e += (double)(ref[i] - got[i + delay]) * (ref[i] - got[i + delay]);
    }
    return 10 * std::log10(s / (e > 0 ? e : 1e-9));
}

// A format table whose rows export the given lists.
std::vector<std::vector<uint8_t>> g_lists;
SABOUT* aboutn(int n) {
    SABOUT* a = (SABOUT*)MEM_malloc(sizeof(SABOUT));
    std::memset(a, 0, sizeof *a);
    // The whole array is filled with the end mark before the list is copied over its start, so the
    // list is terminated wherever it stops. A list must be shorter than the array to leave one
    // mark.
    std::memset(a->exportsamplereps, SONDRO_LISTEND, sizeof a->exportsamplereps);
    for (size_t i = 0; i < g_lists[n].size(); i++) a->exportsamplereps[i] = g_lists[n][i];
    return a;
}
// The table holds plain function pointers without arguments, so the row number cannot be passed
// in. Each row gets its own function, which reads its list from g_lists.
SABOUT* about0() { return aboutn(0); }
SABOUT* about1() { return aboutn(1); }
SABOUT* about2() { return aboutn(2); }
// Puts a small table in place of the library's for as long as the object lives. The destructor
// restores the old pointer, also when an assertion leaves the test early. Rows without a list have
// a null about.
struct FakeFormats {
    SFORMAT rows[SONDRO_FORMATS] = {};
    const SFORMAT* saved;
    explicit FakeFormats(std::vector<std::vector<uint8_t>> lists) {
        g_lists = std::move(lists);
        // There are three functions, so a test may pass at most three lists.
        SABOUT* (*abouts[])() = {about0, about1, about2};
        for (size_t i = 0; i < g_lists.size(); i++) rows[i].about = abouts[i];
        saved = SONDROI_formattable;
        SONDROI_formattable = rows;
    }
    ~FakeFormats() { SONDROI_formattable = saved; }
};

class SoundSamplerep : public soundtest::SoundTest {};

TEST_F(SoundSamplerep, KeywordsDescriptionsAndNames) {
    EXPECT_STREQ(SONDRO_samplerepkeyword(0), "s16l_int");
    EXPECT_STREQ(SONDRO_samplerepkeyword(18), "gcadpcm");
    // The representations run from 0 to 18. The numbers on both sides of that range give "Unknown"
    // and do not index the table.
    EXPECT_STREQ(SONDRO_samplerepkeyword(19), "Unknown");
    EXPECT_STREQ(SONDRO_samplerepkeyword(-1), "Unknown");
    EXPECT_STREQ(SONDRO_samplerepkeyword(17), "");
    EXPECT_STREQ(SONDRO_samplerepdescription(5), "Sony VAG Block (3.5:1)");
    EXPECT_STREQ(SONDRO_samplerepdescription(99), "Unknown");

    // The name depends on what else the format can write. Format 0 lists one signed 16-bit kind
    // and needs no byte order in the name, while format 1 lists both 0 and 1, so they are told
    // apart as Intel and Motorola.
    FakeFormats f({{0, 11}, {0, 1, 2, 11}, {5}});
    const struct {
        int format, rep;
        const char* name;
    } names[] = {{0, 0, "PCM 16 bit Signed"}, {0, 11, "PCM 8 bit Unsigned"}, {1, 1, "PCM 16 bit Signed Motorola"},
                 {1, 2, "PCM 8 bit Signed"},  {1, 0, "PCM 16 bit Signed Intel"}, {2, 5, "VAG"}};
    for (const auto& n : names) EXPECT_STREQ(SONDRO_samplerepname(n.format, n.rep), n.name) << n.rep;
    // A representation the format does not list gives a null pointer, unlike the keyword and
    // description calls, which return "Unknown".
    EXPECT_EQ(SONDRO_samplerepname(2, 0), nullptr);
}

TEST_F(SoundSamplerep, NearestRows) {
    // The first two lists are equal, yet representation 4 goes to 1 in format 0 and to 13 in
    // format 1, so the format's number counts as well as its list. With the single entry of format
    // 2 there is nothing else to choose.
    FakeFormats f({{1, 2, 13}, {1, 2, 13}, {6}});
    Sound s(SONDRO_TX_BLK, 1, 1);
    const struct {
        int from, format, expected;
    } cases[] = {{4, 0, 1}, {4, 1, 13}, {13, 0, 13}, {0, 1, 1}, {9, 1, 2}, {5, 2, 6}, {18, 2, 6}};
    for (const auto& c : cases) {
        s.t->samplerep = (uint8_t)c.from;
        EXPECT_EQ(SONDRO_closestsamplerepsound(s.t, c.format), 1);
        EXPECT_EQ(s.t->samplerep, c.expected) << c.from << " for format " << c.format;
    }
    s.t->samplerep = 0;
    // Row 5 has no about function and so no list to search. The call fails and does not go through
    // the null pointer.
    EXPECT_EQ(SONDRO_closestsamplerepsound(s.t, 5), 0);
    EXPECT_STREQ(SONDRO_geterror(), "Couldn't find appropriate samplerep in SONDRO_closestsamplerepsound.");
    // Every row holds all 19 samplereps, its own first.
    for (int r = 0; r < SONDRO_SAMPLEREPS; r++) {
        const uint8_t* row = SONDROI_samplerepnearest(r);
        EXPECT_EQ(row[0], r);
        // One bit is set for each number met. The row has 19 entries, so all 19 bits can be set
        // only if no number is missing or repeated.
        int seen = 0;
        for (int i = 0; i < SONDRO_SAMPLEREPS; i++) seen |= 1 << row[i];
        EXPECT_EQ(seen, (1 << SONDRO_SAMPLEREPS) - 1);
    }
}

// Imports from the bytes; returns the dispatcher's result, the stream's
// position after it in *consumed.
int import(const Bytes& bytes, int rep, int channels, int32_t first, int32_t count, SSOUND* t, int32_t diskstart = 0,
           const int32_t* positions = nullptr, int64_t* consumed = nullptr, SCODECSTATE** states = nullptr) {
    FSTREAM* s = soundtest::openbytes(bytes);
    // Unless a test gives positions, the data of each channel is taken to start at byte 0.
    int32_t zero[4] = {};
    // These states serve a single call. A test that reads in several calls or looks at the loop
    // points afterwards must pass its own.
    States own;
    int r = SONDROI_importsamples(s, positions ? positions : zero, diskstart, first, count, channels, rep, nullptr,
                                  states ? states : own.s, t->samples, t);
    // The position has to be taken before the stream is closed.
    if (consumed) *consumed = FSTREAM_tell(s);
    FSTREAM_close(s);
    return r;
}

// Interleaved 16-bit PCM of one to four channels in both byte orders, long
// enough to cross the reader's blocks and starting at an odd place, read
// after a header has filled the stream's own buffer; then the stream goes
// on where the samples end.
TEST_F(SoundSamplerep, Interleaved16BitRunsOfEveryWidth) {
    // Seven filler bytes make the samples start at an odd offset, and the large count that is no
    // multiple of a block leaves a part block at the end.
    const int frames = 600001, at = 7;
    for (int channels = 1; channels <= 4; channels++)
        for (int big = 0; big < 2; big++) {
            Bytes file(at, 0xAA);
            for (int i = 0; i < frames; i++)
                for (int c = 0; c < channels; c++) {
                    // The value changes with the frame and with the channel and is cut to 16 bits,
                    // so a skipped frame, a swapped channel or a wrong byte order shows up.
                    uint16_t v = (uint16_t)(i * 7 + c * 12345);
                    file.push_back(big ? (uint8_t)(v >> 8) : (uint8_t)v);
                    file.push_back(big ? (uint8_t)v : (uint8_t)(v >> 8));
                }
            file.insert(file.end(), {0x5A, 0xA5});
            FSTREAM* s = soundtest::openbytes(file);
            uint8_t head[3];
            // Reads three of the seven filler bytes, so the import starts with data already
            // buffered and has to move forward to byte 7 itself.
            ASSERT_EQ(FSTREAM_read(s, head, 3), 3);
            Sound t(big ? SONDRO_S16B_INT : SONDRO_S16L_INT, channels, frames + 1);
            States st;
            int32_t pos[4] = {at};
            // The import begins at frame 1 of the track, for which the buffers have one frame more
            // than is read. The comparison below is shifted by the same one.
            ASSERT_EQ(SONDROI_importsamples(s, pos, 0, 1, frames, channels, t.t->samplerep, nullptr, st.s, t.t->samples,
                                            t.t),
                      1);
            // One flag takes the place of up to 2.4 million single checks, and the loop stops at
            // the first difference.
            bool same = true;
            for (int i = 0; i < frames && same; i++)
                for (int c = 0; c < channels; c++) same &= t.t->samples[c][1 + i] == (int16_t)(uint16_t)(i * 7 + c * 12345);
            EXPECT_TRUE(same) << channels << " channels, big " << big;
            uint8_t tail[2];
            EXPECT_EQ(FSTREAM_read(s, tail, 2), 2);
            EXPECT_EQ(tail[0], 0x5A);
            // A seek back into the samples reads them again.
            ASSERT_TRUE(FSTREAM_seek(s, (uint32_t)(file.size() - 4), 0));
            EXPECT_EQ(FSTREAM_read(s, tail, 2), 2);
            EXPECT_EQ(tail[0], file[file.size() - 4]);
            FSTREAM_close(s);
        }
}

TEST_F(SoundSamplerep, ImportVectors) {
    Sound s(SONDRO_S16L_INT, 2, 8);
    Bytes pcm = {1, 0, 0xFF, 0xFF, 0, 1, 0, 0xFF, 0x12, 0x34, 0x56, 0x78, 9, 9, 9, 9};
    EXPECT_EQ(import(pcm, SONDRO_S16L_INT, 2, 0, 5, s.t, 2), 0);
    EXPECT_STREQ(SONDRO_geterror(), "Unsupported sample representation for computing startframedisk.");
    // Samplerep 1 skips 2 frames x 2 channels x 2 bytes first.
    EXPECT_EQ(import(pcm, SONDRO_S16B_INT, 2, 0, 2, s.t, 2), 1);
    // After 8 skipped bytes the frames are 12 34 56 78 and 09 09 09 09, high byte first, so the
    // first channel starts with 0x1234 and the second frame of channel 1 is 0x0909.
    EXPECT_EQ(s.t->samples[0][0], 0x1234);
    EXPECT_EQ(s.t->samples[1][1], 0x0909);
    // Five frames of 2 channels x 2 bytes need 20 bytes and the data has 16, so a short read is a
    // failure and not a partly filled success.
    EXPECT_EQ(import(pcm, SONDRO_S16B_INT, 2, 0, 5, s.t), 0);
    EXPECT_STREQ(SONDRO_geterror(), "Couldn't read 16-bit samples from file.");

    Sound u(SONDRO_U8_INT, 1, 3);
    EXPECT_EQ(import({0, 128, 255}, SONDRO_U8_INT, 1, 0, 3, u.t), 1);
    // An unsigned byte v becomes (v - 128) x 256: 0 gives -32768, 128 gives 0 and 255 gives 127 x
    // 256 = 32512, short of the 16-bit maximum.
    EXPECT_EQ(u.channel(0), (Samples{-32768, 0, 32512}));

    // Readers read exactly the bytes of the frames asked for.
    const struct {
        int rep, channels, frames;
        // A unit of 28 frames is 15 bytes, one header and 14 of nibbles. Mono with 29 frames needs
        // 15 + 1 + 1 = 17, with 31 frames 15 + 1 + 2 = 18. Stereo with 29 needs 30 for the whole
        // units and 3 for the frame left over.
        int64_t bytes;
    } reads[] = {{SONDRO_QVXA_INT, 1, 29, 17}, {SONDRO_QVXA_INT, 1, 31, 18}, {SONDRO_QVXA_INT, 1, 28, 15},
                 {SONDRO_QVXA_INT, 2, 29, 33}, {SONDRO_DVI_INT, 1, 3, 2},     {SONDRO_DVI_INT, 2, 3, 3}};
    for (const auto& r : reads) {
        Sound q(r.rep, r.channels, r.frames);
        int64_t consumed = 0;
        // 200 bytes are far more than any row needs, so a reader that takes too much is not
        // stopped by the end of the data, and the position gives it away.
        EXPECT_EQ(import(Bytes(200, 0x11), r.rep, r.channels, 0, r.frames, q.t, 0, nullptr, &consumed), 1);
        EXPECT_EQ(consumed, r.bytes) << r.rep << " " << r.frames;
    }
    // The third DVI frame comes from the second byte's high nibble.
    Sound d(SONDRO_DVI_INT, 1, 3);
    import({0x00, 0x70}, SONDRO_DVI_INT, 1, 0, 3, d.t);
    // The two zero codes of the first byte add nothing, and the step index cannot go below 0, so
    // the step is still 7 when the third code comes.
    EXPECT_EQ(d.t->samples[0][2], 11); // step 7, code 7: 7 + 7/2 + 7/4 -> 7 x 11 / 8 ... predictor 0 + 11
    // These have no reader in the dispatcher. The round trips below therefore decode the first two
    // with this file's own decoders.
    for (int rep : {(int)SONDRO_N64_BLK, (int)SONDRO_GCADPCM, 19}) {
        EXPECT_EQ(import(pcm, rep, 1, 0, 1, d.t), 0);
        EXPECT_STREQ(SONDRO_geterror(), "Unsupported sample import format.");
    }
    EXPECT_EQ(import(pcm, SONDRO_CDXA, 3, 0, 1, d.t), 0);
    // Samplerep 17 without a hook reads nothing; with one it is called.
    EXPECT_EQ(import(pcm, SONDRO_HOOKREP, 1, 0, 1, d.t), 1);
    // A lambda has to be free of captures to become a plain function pointer, so the counter must
    // be static. It is reset because a static keeps its value if the test runs again.
    static int calls;
    calls = 0;
    SONDRO_importhook = [](FSTREAM*, const int32_t*, int32_t, int32_t, int32_t count, int, int, void*, SCODECSTATE**,
                           int16_t**, SSOUND*) { return calls += count, 1; };
    EXPECT_EQ(import(pcm, SONDRO_HOOKREP, 1, 0, 3, d.t), 1);
    // The hook is global to the library. Left set, it would be called by later tests that import
    // this representation.
    SONDRO_importhook = nullptr;
    EXPECT_EQ(calls, 3);
}

// Returns the bytes that reached the stream and puts the exporter's own return value in *result,
// so that a test can check one against the other.
Bytes exportstream(SSOUND* t, int32_t first, int32_t count, int flags, SCODECSTATE** st, int32_t* offsets,
                   int64_t* result) {
    return soundtest::written([&](FSTREAM* s) { *result = SONDRO_exportstream(s, first, count, flags, st, offsets, t); });
}

TEST_F(SoundSamplerep, ExportVectors) {
    Sound s(SONDRO_S16L_INT, 2, 2);
    s.t->samples[0][0] = 1, s.t->samples[1][0] = -1, s.t->samples[0][1] = 256, s.t->samples[1][1] = -256;
    int64_t r = 0;
    EXPECT_EQ(exportstream(s.t, 0, 2, 0, nullptr, nullptr, &r), (Bytes{1, 0, 0xFF, 0xFF, 0, 1, 0, 0xFF}));
    // For plain PCM the result is 1 for success, not a byte count; the VAG export below returns
    // its 64 bytes. An export of no frames also succeeds and writes nothing.
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(exportstream(s.t, 0, 0, 0, nullptr, nullptr, &r).empty());
    EXPECT_EQ(r, 1);

    Sound u(SONDRO_U8_INT, 1, 3);
    u.t->samples[0][0] = -32768, u.t->samples[0][1] = 32767, u.t->samples[0][2] = -1;
    // A sample gives its high byte plus 128. The low byte is dropped downwards, so -1 has the high
    // byte -1 and becomes 127.
    EXPECT_EQ(exportstream(u.t, 0, 3, 0, nullptr, nullptr, &r), (Bytes{0, 255, 127}));

    Sound d(SONDRO_DVI_INT, 1, 3);
    // Three 4-bit codes take one and a half bytes, and the open half is written out as a whole
    // byte.
    EXPECT_EQ(exportstream(d.t, 0, 3, 0, nullptr, nullptr, &r).size(), 2u);

    Sound v(SONDRO_VAG_BLK, 1, 30);
    fill(v.t);
    Bytes vag = exportstream(v.t, 0, 30, 0, nullptr, nullptr, &r);
    // 30 frames fill two units of 28, and the silent block in front and the end block behind make
    // 4 x 16 = 64 bytes.
    EXPECT_EQ(vag.size(), 64u);
    EXPECT_EQ(r, 64);
    EXPECT_EQ(SONDROI_exportsize(30, v.t), 64);
    EXPECT_EQ(vag[16 * 3 + 1], 1); // the end block

    Sound x(SONDRO_CDXA, 1, 100);
    uint8_t* block = nullptr;
    EXPECT_EQ(SONDRO_exportmemory(&block, 100, 0, nullptr, nullptr, x.t), 0);
    EXPECT_STREQ(SONDRO_geterror(), "Unsupported sample format in isexportsamples.");
    MEM_mfree(block);

    Sound q(SONDRO_QVXA_BLK, 1, 29);
    // 29 frames need two units, 2 x 15 = 30 bytes.
    EXPECT_EQ(SONDROI_exportsize(29, q.t), 30);
    q.t->samplerep = SONDRO_GCADPCM;
    // GameCube frames hold 14 samples in 8 bytes, so 29 frames take three of them, 24 bytes.
    EXPECT_EQ(SONDROI_exportsize(29, q.t), 24);
    q.t->samplerep = SONDRO_QVXA_INT;
    EXPECT_EQ(SONDROI_exportsize(29, q.t), 30);
    q.t->samplerep = 17;
    EXPECT_EQ(SONDROI_exportsize(29, q.t), 0);
    EXPECT_STREQ(SONDRO_geterror(), "Unsupported compression type in memory exporter.");
    q.t->samplerep = 20;
    EXPECT_EQ(exportstream(q.t, 0, 1, 0, nullptr, nullptr, &r).size(), 0u);
    EXPECT_STREQ(SONDRO_geterror(), "Unsupported samplerep in export samples.");
    q.t->samplerep = SONDRO_QVXA_INT;
    // The size of this representation can be asked for, as the 30 above shows, but it cannot be
    // written: the exporter refuses it with a message.
    exportstream(q.t, 0, 1, 0, nullptr, nullptr, &r);
    EXPECT_STREQ(SONDRO_geterror(), "Unsupported sample format in isexportsamples.");
}

// Independent decoders of the unit layouts.
int nibble(int v) { return (v & 15) >= 8 ? (v & 15) - 16 : v & 15; }

Samples refdvi(const Bytes& data, int n, int channels, int channel) {
    static const int steps[89] = {
        7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
        31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
        130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
        544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
        2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
        9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    static const int adjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    Samples out;
    int pred = 0, index = 0;
    for (int i = 0; i < n; i++) {
        // Mono packs two frames to a byte, the earlier one in the high half. Stereo uses one byte
        // per frame, channel 0 in the high half and channel 1 in the low.
        int code = channels == 1 ? (i & 1 ? data[i / 2] & 15 : data[i / 2] >> 4)
                                 : (channel == 0 ? data[i] >> 4 : data[i] & 15);
        // The step is added up from shifted parts, each cut on its own, and the cuts are part of
        // the format. Step 16 with code 5 gives 2 + 16 + 4 = 22.
        int step = steps[index], diff = step >> 3;
        if (code & 4) diff += step;
        if (code & 2) diff += step >> 1;
        if (code & 1) diff += step >> 2;
        pred += code & 8 ? -diff : diff;
        pred = std::clamp(pred, -32768, 32767);
        // The codes 0 to 3 lower the index by one and 4 to 7 raise it by 2 to 8. The clamp keeps
        // it inside the 89 steps.
        index = std::clamp(index + adjust[code & 7], 0, 88);
        out.push_back((int16_t)pred);
    }
    return out;
}

// The XA-family filters: QV XA in integer steps of 1/256, VAG in floats.
const int C1[5] = {0, 240, 460, 392, 0}, C2[5] = {0, 0, -208, -220, 0};
// The first four rows equal the integer tables divided by 256: 240 / 256 = 0.9375 and 460 / 256 =
// 1.796875. The fifth row has weights here alone, as the integer tables hold 0 for it.
const float K1[5] = {0.0f, 0.9375f, 1.796875f, 1.53125f, 1.90625f};
const float K2[5] = {0.0f, 0.0f, -0.8125f, -0.859375f, -0.9375f};

Samples refqvxa(const uint8_t* data, int n) {
    Samples out;
    int32_t s1 = 0, s2 = 0;
    for (int i = 0; i < n; i++) {
        const uint8_t* u = data + (i / 28) * 15;
        int m = i % 28, f = u[0] >> 4, shift = u[0] & 15;
        // Byte 0 is the header, so the samples start at byte 1, the earlier one in the high half.
        int v = nibble(m % 2 == 0 ? u[1 + m / 2] >> 4 : u[1 + m / 2]);
        // The sum is kept in 1/256 of a sample. Shift 0 multiplies the code by 2^20, so code 7 is
        // worth 7 x 4096 = 28672 once the 256 is taken out.
        int32_t t = (f < 5 ? C1[f] * s1 + C2[f] * s2 : 0) + v * (1 << (20 - shift));
        // The limits are 32768 x 256 on both sides, tested before the division. The floor rounds
        // negative values down, so -1/256 gives -1 where an integer division would give 0.
        int32_t x = t < -8388608 ? -32768 : t >= 8388608 ? 32767 : (int32_t)std::floor(t / 256.0);
        s2 = s1;
        s1 = x;
        out.push_back((int16_t)x);
    }
    return out;
}

Samples refvag(const uint8_t* data, int n) {
    Samples out;
    int32_t s1 = 0, s2 = 0;
    for (int i = 0; i < n; i++) {
        const uint8_t* b = data + (i / 28) * 16;
        int m = i % 28, f = b[0] >> 4, shift = b[0] & 15;
        // Here byte 1 holds the block's flags, so the samples start at byte 2, and the earlier
        // sample sits in the low half, the reverse of the QV XA units.
        int v = nibble(m % 2 == 0 ? b[2 + m / 2] : b[2 + m / 2] >> 4);
        float t = f < 5 ? (float)s1 * K1[f] + (float)s2 * K2[f] : 0.0f;
        t += (float)v * std::ldexp(1.0f, 12 - shift);
        t = std::clamp(t, -32768.0f, 32767.0f);
        s2 = s1;
        // The history takes the clamped value cut to an integer, not the float, or the rounding
        // would drift away from what the importer computes.
        s1 = (int32_t)t;
        out.push_back((int16_t)s1);
    }
    return out;
}

// GameCube decoding from the coefficient block.
Samples refgc(const uint8_t* data, const uint8_t* coefbytes, int n) {
    int16_t coef[16];
    // The 32 bytes are eight pairs of 16-bit weights in the byte order of the machine, so they are
    // copied without a swap. The high half of each frame's first byte picks the pair.
    std::memcpy(coef, coefbytes, 32);
    Samples out;
    int y1 = 0, y2 = 0;
    for (int f = 0; (int)out.size() < n; f++) {
        const uint8_t* b = data + f * 8;
        int p = b[0] >> 4, scale = b[0] & 15;
        // A frame is one header byte and seven bytes of two samples each. The second condition
        // ends in the middle of a frame when n is no multiple of 14.
        for (int k = 0; k < 14 && (int)out.size() < n; k++) {
            int nib = nibble(k & 1 ? b[1 + k / 2] : b[1 + k / 2] >> 4);
            // The weights have 11 fraction bits, so the code is brought to the same scale by 2048,
            // and adding 1024 before the shift rounds to the nearest sample.
            int v = (nib * (1 << scale) * 2048 + coef[2 * p] * y1 + coef[2 * p + 1] * y2 + 1024) >> 11;
            v = std::clamp(v, -32768, 32767);
            out.push_back((int16_t)v);
            y2 = y1;
            y1 = v;
        }
    }
    return out;
}

// N64 decoding: the stored big-endian codebook expanded by the library;
// row k of the expanded table weighs the two history samples and the
// quantised errors before sample k of a half frame.
Samples refn64(const uint8_t* data, const uint8_t* codebook, int n) {
    int16_t book[64];
    for (int i = 0; i < 64; i++) book[i] = (int16_t)(codebook[2 * i] << 8 | codebook[2 * i + 1]);
    // The library allocates the expanded table, so it must go back through SONDROI_n64freecodebook
    // below.
    int32_t* table = SONDROI_n64expandcodebook(book);
    Samples out;
    int32_t h0 = 0, h1 = 0;
    for (int f = 0; (int)out.size() < n; f++) {
        const uint8_t* b = data + f * 9;
        int scale = b[0] >> 4, p = b[0] & 15;
        // A frame of 9 bytes holds 16 samples in two halves of 8. The second half starts from the
        // last two outputs of the first, which is why h0 and h1 are updated within this loop.
        for (int half = 0; half < 2; half++) {
            int32_t v[10] = {h0, h1};
            int32_t y[8];
            for (int i = 0; i < 8; i++) {
                int k = 8 * half + i;
                int nib = nibble(k & 1 ? b[1 + k / 2] : b[1 + k / 2] >> 4);
                const int32_t* row = table + 80 * p + 10 * i;
                int64_t s = 0;
                for (int j = 0; j < i + 2; j++) s += (int64_t)row[j] * v[j];
                // Divides by 2048 and rounds down for either sign. A sum of -1 gives -(2048 /
                // 2048) = -1, where a plain division would give 0.
                int32_t pred = (int32_t)(s >= 0 ? s / 2048 : -((-s + 2047) / 2048));
                v[2 + i] = nib * (1 << scale);
                y[i] = pred + v[2 + i];
                // Just the stored sample is clamped. The history below keeps the unclamped value.
                out.push_back((int16_t)std::clamp(y[i], -32768, 32767));
            }
            h0 = y[6];
            h1 = y[7];
        }
    }
    SONDROI_n64freecodebook(table);
    // The loop adds whole frames of 16 samples, so up to 15 beyond n are cut off here.
    out.resize(n);
    return out;
}

struct Case {
    int rep, channels;
    double floor; // dB; 0 for exact
};

TEST_F(SoundSamplerep, RoundTripsThroughStreamAndMemory) {
    const Case cases[] = {
        {SONDRO_S16L_INT, 2, 0}, {SONDRO_S16B_INT, 3, 0}, {SONDRO_S8_INT, 2, 0},  {SONDRO_U8_INT, 1, 0},
        {SONDRO_S16B_BLK, 2, 0}, {SONDRO_S16L_BLK, 2, 0}, {SONDRO_S8_BLK, 4, 0},  {SONDRO_QVXA_BLK, 2, 25},
        {SONDRO_VAG_BLK, 2, 25}, {SONDRO_DVI_INT, 1, 25}, {SONDRO_DVI_INT, 2, 25}, {SONDRO_TX_BLK, 1, 3},
        {SONDRO_N64_BLK, 2, 20}, {SONDRO_GCADPCM, 2, 25},
    };
    const int frames = 5000;
    for (const Case& k : cases) {
        // Three of the block representations have a second layout for the IOP, so they are run
        // twice and the others once.
        for (int iop = 0; iop < (k.rep == SONDRO_S16L_BLK || k.rep == SONDRO_QVXA_BLK || k.rep == SONDRO_S8_BLK ? 2 : 1);
             iop++) {
            SCOPED_TRACE(testing::Message() << SONDRO_samplerepkeyword(k.rep) << " x" << k.channels << " iop " << iop);
            Sound src(k.rep, k.channels, frames);
            fill(src.t, k.rep == SONDRO_TX_BLK ? 3000 : 9000);
            if (iop) src.t->playloc = SONDRO_PLAYLOC_IOPCPU;
            int32_t offsets[4] = {}, moffsets[4] = {};
            int64_t r = 0;
            Bytes stream;
            {
                // Both exports start from new codec states. With shared ones the second would
                // continue the first one's history, and the comparison of the bytes would fail.
                States st;
                stream = exportstream(src.t, 0, frames, 0, st.s, offsets, &r);
            }
            // Success is 1 or a byte count, depending on the representation, so the check is for
            // anything but 0.
            ASSERT_NE(r, 0) << SONDRO_geterror();
            uint8_t* block = nullptr;
            int64_t size;
            {
                States st;
                size = SONDRO_exportmemory(&block, frames, 0, st.s, moffsets, src.t);
            }
            ASSERT_GT(size, 0) << SONDRO_geterror();
            Bytes memory(block, block + size);
            MEM_mfree(block);
            EXPECT_EQ(memory, stream);
            // The size is an upper bound and need not be met exactly.
            EXPECT_LE((int64_t)stream.size(), SONDROI_exportsize(frames, src.t));
            EXPECT_EQ(std::memcmp(offsets, moffsets, sizeof offsets), 0);
            if (iop && k.rep != SONDRO_QVXA_BLK) {
                // Channel 1 starts at a multiple of 4 with its header.
                EXPECT_EQ(offsets[1] % 4, 0);
                // Besides the representation in byte 1, the header holds the frame count in bytes
                // 12 to 15, low byte first.
                EXPECT_EQ(stream[offsets[1] + 1], k.rep);
                EXPECT_EQ(FSTREAM_getlittleendian(&stream[offsets[1] + 12], 4), (uint32_t)frames);
            }

            std::vector<Samples> got(k.channels);
            if (k.rep == SONDRO_N64_BLK || k.rep == SONDRO_GCADPCM) {
                // The dispatcher has no reader for these two, so they are decoded here with the
                // tables the export left in side[0], one for each channel.
                for (int c = 0; c < k.channels; c++)
                    got[c] = k.rep == SONDRO_GCADPCM ? refgc(&stream[offsets[c]], src.t->side[0].data[c], frames)
                                                     : refn64(&stream[offsets[c]], src.t->side[0].data[c], frames);
            } else {
                // VAG files begin each channel with a silent block.
                int lead = k.rep == SONDRO_VAG_BLK ? 28 : 0;
                Sound dst(k.rep, k.channels, frames + lead);
                // The layout of the stream depends on where the sound plays, so the importing
                // track must have the same setting as the exporting one.
                dst.t->playloc = src.t->playloc;
                int32_t pos[4];
                // The offsets the export reported are the start positions the import needs, which
                // tests the two against each other.
                for (int c = 0; c < 4; c++) pos[c] = offsets[c];
                ASSERT_EQ(import(stream, k.rep, k.channels, 0, frames + lead, dst.t, 0, pos), 1) << SONDRO_geterror();
                for (int c = 0; c < k.channels; c++) {
                    Samples all = dst.channel(c);
                    for (int i = 0; i < lead; i++) EXPECT_EQ(all[i], 0);
                    got[c].assign(all.begin() + lead, all.end());
                }
            }
            for (int c = 0; c < k.channels; c++) {
                Samples want = src.channel(c);
                // Eight-bit kinds keep just the high byte, rounded down, so the expected sample is
                // x with its low byte cleared: 300 becomes 256 and -1 becomes -256.
                if (k.rep == SONDRO_S8_INT || k.rep == SONDRO_S8_BLK || k.rep == SONDRO_U8_INT)
                    for (auto& x : want) x = (int16_t)((x >> 8) * 256);
                if (k.floor == 0) {
                    EXPECT_EQ(got[c], want) << "channel " << c;
                    continue;
                }
                double db = snr(want, got[c]);
                EXPECT_GE(db, k.floor) << "channel " << c;
                // The independent decoders read the bytes alike.
                if (k.rep == SONDRO_DVI_INT) {
                    EXPECT_EQ(refdvi(stream, frames, k.channels, c), got[c]);
                }
                if (k.rep == SONDRO_QVXA_BLK) {
                    // The IOP layout puts a 16-byte header before the units, and the reference
                    // decoder must start behind it. VAG below skips its silent block of 16 bytes
                    // in the same way.
                    const int header = iop ? 16 : 0;
                    EXPECT_EQ(refqvxa(&stream[offsets[c] + header], frames), got[c]);
                }
                if (k.rep == SONDRO_VAG_BLK) {
                    EXPECT_EQ(refvag(&stream[offsets[c] + 16], frames), got[c]);
                }
            }
        }
    }
}

// The decoder run directly over a whole stream: interleaved samples.
Samples decodeall(const Bytes& data) {
    Samples out;
    CMpegMemoryDecoder dec;
    if (dec.Open(data.data(), (int)data.size()) != 0) return out;
    // Room for the largest frame, 1152 samples on two channels. Decode counts in bytes both ways,
    // hence the factor and the division by 2.
    std::vector<int16_t> buf(1152 * 2);
    for (;;) {
        int n = dec.Decode(buf.data(), (int)(buf.size() * 2));
        // The end of the data and a decoding error both stop the loop, so a broken stream gives
        // the samples found before the break, and one that cannot be opened gives none.
        if (n <= 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + n / 2);
    }
    return out;
}

// The best SNR over the coder's delays up to the limit.
double bestsnr(const Samples& ref, const Samples& got, size_t limit) {
    // The end of ref is shortened by the limit, so that each delay is judged on the same samples
    // while got has enough left. ref must be at least limit samples long.
    double best = -100;
    for (size_t d = 0; d <= limit; d++) best = std::max(best, snr(Samples(ref.begin(), ref.end() - limit), got, d));
    return best;
}

TEST_F(SoundSamplerep, MpegRoundTrips) {
    const struct {
        int rep, channels, frames, bitrate;
        // A floor of 0 means that no ratio is checked for the row, unlike in the table of the
        // other round trips, where it asks for exact samples.
        double floor;
    } cases[] = {{SONDRO_LAYER2, 2, 20000, 192000, 40}, {SONDRO_LAYER1, 1, 9000, 192000, 40},
                 {SONDRO_LAYER2, 1, 100, 128000, 0},    {SONDRO_LAYER1, 2, 100, 128000, 0},
                 {SONDRO_LAYER1, 1, 768, 64000, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "layer " << k.rep - 13 << " x" << k.channels << " " << k.frames);
        Sound src(k.rep, k.channels, k.frames, 44100);
        src.t->bitrate = k.bitrate;
        fill(src.t);
        int64_t r = 0;
        // The entries start at -1 so that a 0 proves the export wrote them. The channels share the
        // coded frames, so both start at the same place.
        int32_t offsets[4] = {-1, -1, -1, -1};
        Bytes stream = exportstream(src.t, 0, k.frames, 0, nullptr, offsets, &r);
        EXPECT_EQ(offsets[0], 0);
        EXPECT_EQ(offsets[1], 0);
        ASSERT_GT(r, 0) << SONDRO_geterror();
        EXPECT_EQ(r, (int64_t)stream.size());
        // Whole frames, layer 1 with its closing frame; the memory block
        // holds them all (a short sound's one frame is larger than 3 bytes
        // a frame would allow).
        int spf = k.rep == SONDRO_LAYER1 ? 384 : 1152;
        int framebytes = SONDROI_mpegframebytes(k.rep - 13, 44100, k.bitrate, nullptr);
        // Rounds up to whole frames. Layer 1 with 9000 frames takes 24 x 384 and the closing one,
        // 25 in all, and 768 frames, an exact fit, still get a third.
        int64_t frames = (k.frames + spf - 1) / spf + (k.rep == SONDRO_LAYER1 ? 1 : 0);
        EXPECT_EQ((int64_t)stream.size(), frames * framebytes);
        EXPECT_EQ(SONDROI_exportsize(k.frames, src.t), frames * framebytes);
        uint8_t* block = nullptr;
        int64_t size = SONDRO_exportmemory(&block, k.frames, 0, nullptr, nullptr, src.t);
        ASSERT_EQ(size, (int64_t)stream.size());
        EXPECT_EQ(Bytes(block, block + size), stream); // the encoder starts afresh each time
        MEM_mfree(block);

        // Imported as the decoder decodes it.
        Samples all = decodeall(stream);
        Sound dst(k.rep, k.channels, k.frames, 44100);
        ASSERT_EQ(import(stream, k.rep, k.channels, 0, k.frames, dst.t), 1) << SONDRO_geterror();
        for (int c = 0; c < k.channels; c++) {
            Samples want;
            for (int i = 0; i < k.frames; i++) want.push_back(all[(size_t)i * k.channels + c]);
            EXPECT_EQ(dst.channel(c), want);
        }
        if (k.floor > 0) {
            // Layer 1's closing frame brings out the sound's last samples:
            // the whole sound is there after the coder's delay.
            Samples mono0;
            for (size_t i = 0; i < all.size() / k.channels; i++) mono0.push_back(all[i * k.channels]);
            EXPECT_GE(bestsnr(src.channel(0), mono0, 600), k.floor);
            // The decoded sound has to run on past the source, as the coder's delay moves the last
            // samples towards the end of the output.
            EXPECT_GE(mono0.size(), (size_t)k.frames + 64);
        }
    }
}

TEST_F(SoundSamplerep, MpegImportRefusesBrokenStreams) {
    Sound src(SONDRO_LAYER2, 1, 5000, 44100);
    src.t->bitrate = 128000;
    fill(src.t);
    int64_t r = 0;
    Bytes good = exportstream(src.t, 0, 5000, 0, nullptr, nullptr, &r);
    Sound dst(SONDRO_LAYER2, 1, 5000, 44100);
    Bytes cut(good.begin(), good.end() - 10); // the last frame ends early
    EXPECT_EQ(import(cut, SONDRO_LAYER2, 1, 0, 5000, dst.t), 0);
    EXPECT_STREQ(SONDRO_geterror(), "Couldn't read MPEG samples.");
    Bytes bad = good;
    // A frame at this rate is 144 x 128000 / 44100 = 417.96 bytes, 418 with padding, so this is
    // the first sync byte of the second frame. The first frame alone is intact, which is too
    // little for 5000 frames.
    bad[418] = 0; // the second header
    EXPECT_EQ(import(bad, SONDRO_LAYER2, 1, 0, 5000, dst.t), 0);
    Bytes changed = good;
    // These two bits of the third header byte select the sampling rate. The header still has its
    // sync, so the change itself must be noticed.
    changed[418 + 2] ^= 0x0C; // the second frame changes its rate
    EXPECT_EQ(import(changed, SONDRO_LAYER2, 1, 0, 5000, dst.t), 0);
    Sound stereo(SONDRO_LAYER2, 2, 100, 44100);
    EXPECT_EQ(import(good, SONDRO_LAYER2, 2, 0, 100, stereo.t), 0); // mono data, stereo track
    // The unharmed stream is read last, into the same track, to show that the failures above come
    // from the data and not from the track or the rate.
    EXPECT_EQ(import(good, SONDRO_LAYER2, 1, 0, 5000, dst.t), 1);
}

#if HOCKEY_HAVE_TWOLAME
TEST_F(SoundSamplerep, PeerLayer2FileImportsAsTheDecoderDecodesIt) {
    const int count = 11025;
    // This track only supplies the samples. The stream comes from the other encoder, which takes
    // its bit rate in kbit/s: 96 here, where bitrate in a track is in bit/s.
    Sound src(SONDRO_LAYER2, 2, count, 22050);
    fill(src.t);
    twolame_options* o = twolame_init();
    twolame_set_num_channels(o, 2);
    twolame_set_in_samplerate(o, 22050);
    twolame_set_out_samplerate(o, 22050);
    twolame_set_bitrate(o, 96);
    twolame_set_mode(o, TWOLAME_STEREO);
    twolame_set_verbosity(o, 0);
    ASSERT_EQ(twolame_init_params(o), 0);
    Bytes peer(200000);
    int n = twolame_encode_buffer(o, src.t->samples[0], src.t->samples[1], count, peer.data(), (int)peer.size());
    // The encoder holds back samples until a frame is full. The flush writes them behind the n
    // bytes already there, and without it the end of the sound would be lost.
    n += twolame_encode_flush(o, peer.data() + n, (int)peer.size() - n);
    twolame_close(&o);
    peer.resize(n);
    Samples all = decodeall(peer);
    ASSERT_GE(all.size(), (size_t)count * 2);
    Sound dst(SONDRO_LAYER2, 2, count, 22050);
    ASSERT_EQ(import(peer, SONDRO_LAYER2, 2, 0, count, dst.t), 1) << SONDRO_geterror();
    // Every 97th frame must match exactly. As the decoder is the same on both sides, this tests
    // how the import feeds it and separates the channels.
    for (int c = 0; c < 2; c++)
        for (int i = 0; i < count; i += 97) ASSERT_EQ(dst.t->samples[c][i], all[(size_t)i * 2 + c]) << i;
}
#endif

TEST_F(SoundSamplerep, CdxaThroughStreamsInWholeSectors) {
    for (int channels : {1, 2}) {
        const int frames = 5000; // a sector and a part
        Sound src(SONDRO_CDXA, channels, frames);
        fill(src.t);
        States st;
        // The rate of the XA data is taken from the first codec state, so it must be set before
        // the export.
        st.s[0]->xarate = 37800;
        int64_t r = 0;
        Bytes stream = exportstream(src.t, 0, frames, 0, st.s, nullptr, &r);
        EXPECT_EQ(r, 1);
        // A sector holds 4032 samples over its channels. The 5000 frames take two sectors in mono
        // and, at 2016 frames each, three in stereo.
        const int per = 4032 / channels;
        EXPECT_EQ(stream.size(), (size_t)((frames + per - 1) / per * SONDRO_XASECTORSIZE));
        EXPECT_EQ(stream[3], channels == 2 ? 1 : 0);
        // Into buffers of exactly the frames asked for.
        Sound dst(SONDRO_CDXA, channels, frames);
        ASSERT_EQ(import(stream, SONDRO_CDXA, channels, 0, frames, dst.t), 1);
        for (int c = 0; c < channels; c++) EXPECT_GE(snr(src.channel(c), dst.channel(c)), 25) << channels;
        Sound shorter(SONDRO_CDXA, channels, frames);
        // One missing byte makes the last sector incomplete, and the reader refuses it as a whole.
        Bytes cut(stream.begin(), stream.end() - 1);
        EXPECT_EQ(import(cut, SONDRO_CDXA, channels, 0, frames, shorter.t), 0);
        EXPECT_STREQ(SONDRO_geterror(), "Couldn't read XA samples.");
    }
}

TEST_F(SoundSamplerep, QvxaInterleavedMonoReadsTheBlockUnits) {
    // 1792 is 64 units of 28, so the remaining 108 frames come from a second read, which must go
    // on with the history of the first.
    const int frames = 1900; // more than one read of 1792 frames
    Sound src(SONDRO_QVXA_BLK, 1, frames);
    fill(src.t);
    int64_t r = 0;
    Bytes stream = exportstream(src.t, 0, frames, 0, nullptr, nullptr, &r);
    Sound a(SONDRO_QVXA_BLK, 1, frames), b(SONDRO_QVXA_INT, 1, frames);
    ASSERT_EQ(import(stream, SONDRO_QVXA_BLK, 1, 0, frames, a.t), 1);
    // With a single channel the interleaved layout is the same as the block layout, so the same
    // bytes must give the same samples.
    ASSERT_EQ(import(stream, SONDRO_QVXA_INT, 1, 0, frames, b.t), 1);
    EXPECT_EQ(a.channel(0), b.channel(0));
    EXPECT_GE(snr(src.channel(0), a.channel(0)), 25);
}

TEST_F(SoundSamplerep, QvxaCodecHeaderAndFlags) {
    Sound src(SONDRO_QVXA_BLK, 2, 28);
    fill(src.t);
    States st;
    // The history goes into the codec header, so the values are chosen to show the byte order and
    // the sign: 0x1234 is written as 12 34 and -2 as FF FE.
    st.s[0]->xa.hist[0] = 0x1234, st.s[0]->xa.hist[1] = -2;
    int64_t r = 0;
    int32_t offsets[4] = {};
    Bytes be = exportstream(src.t, 0, 28, SONDRO_EXPORT_CODECHEADER | SONDRO_EXPORT_BIGENDIANHEADER, st.s, offsets, &r);
    // Per channel: 4 header bytes, one unit, one pad byte to an even count.
    EXPECT_EQ(be.size(), 2u * 20);
    EXPECT_EQ(r, 40);
    EXPECT_EQ(offsets[1], 20);
    EXPECT_EQ((Bytes{be[0], be[1], be[2], be[3]}), (Bytes{0x12, 0x34, 0xFF, 0xFE}));
    EXPECT_EQ(be[19], 0);
    uint8_t* block = nullptr;
    // The export moves the history in its states forward, so the second one gets new states. The
    // byte order of the header does not alter the size of 40.
    States st2;
    EXPECT_EQ(SONDRO_exportmemory(&block, 28, SONDRO_EXPORT_CODECHEADER, st2.s, nullptr, src.t), 40);
    MEM_mfree(block);
}

TEST_F(SoundSamplerep, VagLoopFlagsReachTheImport) {
    const int frames = 28 * 10;
    Sound src(SONDRO_VAG_BLK, 1, frames);
    fill(src.t);
    States st;
    st.s[0]->loopstart = 56;
    // 279 is the last of the 280 frames, so the loop ends in unit 9, and it starts in unit 56 / 28
    // = 2.
    st.s[0]->loopend = 279;
    int64_t r = 0;
    Bytes stream = exportstream(src.t, 0, frames, 0, st.s, nullptr, &r);
    EXPECT_EQ(stream.size(), 16u * 11); // lead-in, no end block
    // The first 16 skips the silent block. Inside the sound the flag is 2, to which the unit of
    // the loop start adds 4 and the last unit adds 1.
    EXPECT_EQ(stream[16 + 16 * 2 + 1], 6);
    EXPECT_EQ(stream[16 + 16 * 9 + 1], 3);
    EXPECT_EQ(stream[16 + 16 * 0 + 1], 2);
    Sound dst(SONDRO_VAG_BLK, 1, frames + 28);
    States in;
    int32_t pos[4] = {};
    ASSERT_EQ(import(stream, SONDRO_VAG_BLK, 1, 0, frames + 28, dst.t, 0, pos, nullptr, in.s), 1);
    // The silent block is imported as 28 ordinary frames, so the loop points come back 28 later
    // than they were given.
    EXPECT_EQ(in.s[0]->loopstart, 56 + 28);
    EXPECT_EQ(in.s[0]->loopend, 279 + 28);
}

TEST_F(SoundSamplerep, TenvoxSilenceAndImportInSeveralCalls) {
    // Silent frames: a 15-bit header, then 45 bytes a frame, the same bits
    // for every frame after silence (ternary mode, zero coefficients).
    Sound quiet(SONDRO_TX_BLK, 1, 432 * 3);
    std::memset(quiet.t->samples[0], 0, 432 * 3 * 2);
    int64_t r = 0;
    Bytes q = exportstream(quiet.t, 0, 432 * 3, 0, nullptr, nullptr, &r);
    // Header 15 bits + 3 x 360 bits = 1095 bits: 137 bytes and the closing 0.
    ASSERT_EQ(q.size(), 138u);
    EXPECT_EQ(r, 138);
    // Frame 2's bits equal frame 3's: both start at a bit offset of 15 mod 8.
    auto bits = [&](size_t from, size_t n) {
        std::string b;
        // The coder fills each byte from its lowest bit, so bit i of the stream is bit i mod 8 of
        // byte i / 8.
        for (size_t i = from; i < from + n; i++) b += (q[i / 8] >> (i % 8) & 1) ? '1' : '0';
        return b;
    };
    std::string f2 = bits(15 + 360, 360), f3 = bits(15 + 720, 360);
    EXPECT_EQ(f2, f3);
    // k0 code 32 and k1..k3 32 (6 bits each, least significant first), k4..k11 16 (5 bits).
    std::string expect = "000001000001000001000001";
    for (int i = 0; i < 8; i++) expect += "00001";
    // Each subframe: pitch 0 (8 bits), pitch gain 15 (4), fixed gain 0 (6), h 0, z ?, 54 zeros.
    EXPECT_EQ(f2.substr(0, 64), expect);
    EXPECT_EQ(f2.substr(64, 18), "000000001111000000");
    EXPECT_EQ(q.back(), 0);

    const int frames = 3000;
    Sound src(SONDRO_TX_BLK, 1, frames);
    fill(src.t, 3000);
    Bytes stream = exportstream(src.t, 0, frames, 0, nullptr, nullptr, &r);
    Sound one(SONDRO_TX_BLK, 1, frames), pieces(SONDRO_TX_BLK, 1, frames);
    ASSERT_EQ(import(stream, SONDRO_TX_BLK, 1, 0, frames, one.t), 1);
    FSTREAM* s = soundtest::openbytes(stream);
    States st;
    int32_t pos[4] = {};
    for (int32_t first = 0; first < frames;) {
        // Neither 100 nor 777 is a multiple of the 432 samples in a frame, so the calls end inside
        // frames. The rest must wait in st, which is why the stream and the states are kept for
        // the whole loop.
        int32_t n = std::min(first == 0 ? 100 : 777, frames - first);
        ASSERT_EQ(SONDROI_importsamples(s, pos, 0, first, n, 1, SONDRO_TX_BLK, nullptr, st.s, pieces.t->samples,
                                        pieces.t), 1) << first;
        first += n;
    }
    FSTREAM_close(s);
    EXPECT_EQ(one.channel(0), pieces.channel(0));
    // A loud tone in noise: the memory block of the worst case holds it, and
    // the export returns the bytes written.
    Sound noise(SONDRO_TX_BLK, 2, 4000);
    std::mt19937 rng(3);
    for (int c = 0; c < 2; c++)
        for (int i = 0; i < 4000; i++)
            noise.t->samples[c][i] = (int16_t)std::clamp(30000 * std::sin(i * 0.05) + (int)(rng() % 20001) - 10000, -32768.0, 32767.0);
    uint8_t* block = nullptr;
    // Without states from the caller the export has to begin from a fresh history on its own.
    int64_t size = SONDRO_exportmemory(&block, 4000, SONDRO_EXPORT_CODECHEADER, nullptr, nullptr, noise.t);
    EXPECT_GT(size, 2 * 4000 / 10) << SONDRO_geterror();
    // The size for the worst case is larger than what was written, so the returned size, and not
    // SONDROI_exportsize, tells how much of the block is valid.
    EXPECT_LT(size, SONDROI_exportsize(4000, noise.t)); // moved into a block of the written size
    EXPECT_LE(size, SONDROI_exportsize(4000, noise.t));
    MEM_mfree(block);

    // Data that ends early is refused.
    Bytes cut(stream.begin(), stream.begin() + 100);
    EXPECT_EQ(import(cut, SONDRO_TX_BLK, 1, 0, frames, one.t), 0);
    EXPECT_STREQ(SONDRO_geterror(), "Couldn't read Ten-vox samples.");
}

} // namespace

}  // namespace samplerep_test
