// The SND rows of the format table: banks of every platform written through
// the dispatchers and read back, the sharing and the PS2 order of the bank
// writer, its refusals, the platform rules, the rows' SABOUT values and
// identify, the stream rows' element rules and the raw VAG stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "soundlib/error/error.h"
#include "soundlib/samplerep/samplerep.h"
#include "soundlib/snd/snd.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/sndfiles.h"

namespace sndbank_test {

namespace {

using soundtest::Bytes;

class SoundBank : public soundtest::SoundTest {};

// Indexes into SONDROI_formats, which SONDRO_create and SONDRO_open take and SONDRO_identify
// returns. AboutTable pins the same numbers to their short names, so a reordered format table
// shows up there first.
constexpr int PCBANK = 7, PCPATCH = 8, PCSTREAM = 9, PSXBANK = 10, PSXSTREAM = 12, N64BANK = 13, MACBANK = 15,
              VAGSTREAM = 17, OLDSTREAM = 18, PS2BANK = 19, PS2STREAM = 20, GCBANK = 21, XBOXBANK = 23;

// One element of one track whose channels hold distinct tones.
SINFO* sound(int rep, int channels, int frames, int seed = 0, int rate = 22050) {
    // The SINFO comes from MEM_malloc and belongs to the caller; the tests wrap it in Owned, which
    // hands it to SONDRO_freesinfo. SONDRO_initsinfo has to run before tracks[0] is touched.
    SINFO* info = (SINFO*)MEM_malloc(sizeof(SINFO));
    SONDRO_initsinfo(info);
    SSOUND* t = info->tracks[0];
    t->samplerep = (uint8_t)rep;
    t->numchannels = (uint8_t)channels;
    t->numframes = frames;
    t->samplerate = rate;
    // Frame and channel counts are set before this call, since the track is all it gets to size
    // the buffers from. The SONDROI_alloc helpers return 0 for success, unlike the dispatchers' 1.
    EXPECT_EQ(SONDROI_allocsamples(t), 0);
    // Channel c runs at a rate of c + 1 + seed and is shifted by 13 * seed. Seed 1 channel 1 and
    // seed 2 channel 0 thus share a frequency but still differ, by an offset of 13 against 26, so
    // a mixed-up channel or element fails the comparison.
    for (int c = 0; c < channels; c++)
        for (int i = 0; i < frames; i++)
            t->samples[c][i] = (int16_t)(7000 * std::sin(i * 0.03 * (c + 1 + seed)) + 13 * seed);
    return info;
}

// One Owned per element: a copy would free the same SINFO twice, so the tests pass these by
// pointer or reference. A pointer taken from t() is good only while the Owned lives.
struct Owned { // frees the element on leaving
    SINFO* info;
    explicit Owned(SINFO* i) : info(i) {}
    ~Owned() { SONDRO_freesinfo(info); }
    SSOUND* t(int k = 0) const { return info->tracks[k]; }
};

// Writes the elements through the dispatchers; the result of wclose.
Bytes writebank(int row, const std::vector<std::pair<int, SINFO*>>& elements, int* result = nullptr) {
    // An ASSERT in this lambda leaves only the lambda, so writebank still returns whatever bytes
    // were written and the test goes on with them.
    return soundtest::written([&](FSTREAM* f) {
        SINSTANCE* in = nullptr;
        ASSERT_EQ(SONDRO_create(f, &in, row), 1) << SONDRO_geterror();
        for (auto& [e, info] : elements) EXPECT_EQ(SONDRO_write(in, info, e), 1) << e << ": " << SONDRO_geterror();
        int r = SONDRO_wclose(in);
        // A caller that passes result judges the close itself; without it anything but 1 fails the
        // test here.
        if (result) *result = r;
        else EXPECT_EQ(r, 1) << SONDRO_geterror();
    });
}

// Reads n bytes as an unsigned number in either byte order: the bytes 12 34 (hex) with n = 2 give
// 0x1234 big-endian and 0x3412 little-endian. There is no range check, so at + n must lie within
// b.
uint32_t word(const Bytes& b, size_t at, bool big, int n = 4) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v |= (uint32_t)b[at + i] << (8 * (big ? n - 1 - i : i));
    return v;
}

// The tags of a header, per track: value (lengths 0-4) and where the value starts.
struct Tag {
    // Sign-extended from its stored length, so file offsets held in it are cast to uint32_t before
    // they are compared. It stays 0 for values longer than 4 bytes, which are read through at.
    int32_t value;
    size_t at;
    size_t length;
};
using Tags = std::map<int, Tag>;
// Walks the tag list that starts 4 bytes after "PT" and returns one map per track. A tag byte is
// followed by a length byte and that many value bytes, so 133 1 2 reads as tag 133 with the value
// 2. A tag repeated within a track keeps its last value.
std::vector<Tags> headertags(const Bytes& b, size_t at) {
    std::vector<Tags> tracks(1);
    EXPECT_EQ(b[at], 'P');
    EXPECT_EQ(b[at + 1], 'T');
    size_t p = at + 4;
    while (p < b.size()) {
        int tag = b[p++];
        // 252 and 253 stand alone: reading a length after them would put the walk out of step with
        // all that follows.
        if (tag == 252 || tag == 253) continue;
        if (tag == 255) return tracks;
        // 254 closes the current track; the tags after it go to a new map, so an element of two
        // tracks yields two maps.
        if (tag == 254) {
            tracks.emplace_back();
            continue;
        }
        size_t n = b[p++];
        // A length byte of 255 says that the true length follows as a 4-byte big-endian number,
        // for values too long for one byte.
        if (n == 255) {
            n = word(b, p, true);
            p += 4;
        }
        int32_t v = 0;
        // Tag values are big-endian even in little-endian banks. Shifting the value to the top of
        // the word and back extends its sign: the single byte FF becomes FF000000 and then -1, and
        // with 4 bytes the shift is 0.
        if (n >= 1 && n <= 4) {
            uint32_t u = word(b, p, true, (int)n);
            int shift = 32 - 8 * (int)n;
            v = (int32_t)(u << shift) >> shift;
        }
        tracks.back()[tag] = {v, p, n};
        p += n;
    }
    // Reached when the bytes run out before tag 255; the tracks found so far are still returned so
    // that the caller can go on.
    ADD_FAILURE() << "header without its end";
    return tracks;
}

// The bank's header words and each element's header position.
struct BankView {
    // Held by reference, so the bytes must outlive the view. A temporary from writebank lasts only
    // to the end of the full expression, which is why N64Headers takes the tags out in the same
    // statement.
    const Bytes& b;
    bool big;
    explicit BankView(const Bytes& bytes, bool bigendian) : b(bytes), big(bigendian) {}
    int count() const { return (int)word(b, 6, big, 2); }
    uint32_t at(int offset) const { return word(b, offset, big); }
    // Slot e lies at 20 + 4 * e and holds a distance from the slot itself: a 60 in slot 5, at byte
    // 40, puts the header at byte 100. A zero slot is an empty element and gives 0, so tags() is
    // only for elements that were written.
    size_t element(int e) const {
        uint32_t o = at(20 + 4 * e);
        return o ? 20 + 4 * e + o : 0;
    }
    Tags tags(int e, int track = 0) const { return headertags(b, element(e))[track]; }
};

// Signal-to-noise ratio in decibels over n samples. Noise with a hundredth of the signal's power
// gives 20, the bar set for VAG below. An exact match returns 999 instead of dividing by zero.
double snr(const int16_t* got, const int16_t* want, int n) {
    double err = 0, sig = 0;
    for (int i = 0; i < n; i++) {
        double d = got[i] - want[i];
        err += d * d;
        sig += (double)want[i] * want[i];
    }
    return err == 0 ? 999 : 10 * std::log10(sig / err);
}

// An open bank or file read through the dispatchers.
struct Opened {
    // Stays open for the life of the object because the instance reads from it.
    FSTREAM* s;
    SINSTANCE* in = nullptr;
    int count = 0;
    // A failed open is not reported here: count holds the result of SONDRO_open, and the tests
    // check it before they ask for elements.
    Opened(const Bytes& b, int row) {
        s = soundtest::openbytes(b, "read.bin");
        count = SONDRO_open(s, &in, row);
    }
    // The instance goes before the stream it was opened on, and is skipped when the open left
    // none.
    ~Opened() {
        if (in) SONDRO_close(in);
        FSTREAM_close(s);
    }
    // Info and read of one element; null for an empty one.
    SINFO* element(int e) {
        // Starts as null so that an empty element, for which SONDRO_info succeeds without giving a
        // SINFO, can be told from a filled one. The caller owns what is returned.
        SINFO* info = nullptr;
        EXPECT_EQ(SONDRO_info(in, &info, e), 1) << SONDRO_geterror();
        if (info) {
            EXPECT_EQ(SONDRO_read(in, info, e), 1) << SONDRO_geterror();
        }
        return info;
    }
};

// What one bank row must produce: the platform byte of its element headers, its byte order, its
// bank version, the alignment of its data, and the sample representation and channel count to test
// it with.
struct BankRow {
    int row, platform;
    bool big;
    int version, unit, rep, channels;
};
// The GameCube row is the one with 32-byte alignment; the others use 16. Versions 4 and 5 are what
// AboutTable expects in the rows' lists of written bank versions.
const BankRow bankrows[] = {
    {PCBANK, 0, false, 4, 16, SONDRO_S16L_BLK, 2},  {PSXBANK, 1, false, 4, 16, SONDRO_VAG_BLK, 1},
    {N64BANK, 2, true, 4, 16, SONDRO_S16B_BLK, 1},  {MACBANK, 3, true, 4, 16, SONDRO_S16B_BLK, 2},
    {PS2BANK, 5, false, 5, 16, SONDRO_VAG_BLK, 2},  {GCBANK, 6, true, 5, 32, SONDRO_S16B_BLK, 2},
    {XBOXBANK, 7, false, 5, 16, SONDRO_S16L_BLK, 4},
};

// Writes elements 0 and 5 to each bank row, checks the raw layout through BankView and then reads
// the file back through the dispatchers. The raw checks matter because a writer and a reader with
// the same mistake would still agree with each other.
TEST_F(SoundBank, BanksOfEveryPlatformRoundTrip) {
    for (const BankRow& r : bankrows) {
        SCOPED_TRACE(r.row);
        // The gap between 0 and 5 makes empty slots. The second element is mono at another rate,
        // so values carried over from the first would show.
        Owned a(sound(r.rep, r.channels, 1000, 1)), b(sound(r.rep, 1, 333, 2, 16000));
        if (r.row != N64BANK) { // the N64 header keeps its loop elsewhere
            // Frames 280 to 839, both included, are 20 VAG blocks of 28 starting on a block edge.
            // The end at 840 is a multiple of 28 and of 4, so both ways of cutting a looped track
            // keep exactly 840 frames.
            a.t()->loopstart = 280;
            a.t()->loopend = 839;
        }
        Bytes file = writebank(r.row, {{0, a.info}, {5, b.info}});
        BankView v(file, r.big);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), r.big ? "BNKb" : "BNKl");
        EXPECT_EQ(file[4], r.version);
        EXPECT_EQ(file[5], 0);
        // The count is the highest element plus one, not the number written: two elements, the
        // last being 5, give 6.
        ASSERT_EQ(v.count(), 6);
        for (int e = 1; e <= 4; e++) EXPECT_EQ(v.at(20 + 4 * e), 0u) << e;
        // Word 8 is where the data starts and word 12 how long it is, up to the end of the file
        // including the padding. Word 16 is non-zero only when a bank holds I/O processor data, as
        // in Ps2OrderAndParts.
        uint32_t datastart = v.at(8);
        EXPECT_EQ(datastart % r.unit, 0u);
        EXPECT_EQ(v.at(12), file.size() - datastart);
        EXPECT_EQ(v.at(16), 0u);
        EXPECT_EQ(file.size() % r.unit, 0u);
        for (int e : {0, 5}) {
            size_t h = v.element(e);
            EXPECT_EQ(h % 4, 0u);
            EXPECT_EQ(file[h + 2], r.platform);
            Tags t = v.tags(e);
            // Presence is asserted first because operator[] on the map would add a missing tag
            // with zeros and hide the fault.
            ASSERT_TRUE(t.count(136));
            EXPECT_EQ(t[136].length, 4u);
            // Tag 136 is an absolute file offset, unlike the offsets of tables and envelopes, and
            // it takes 4 bytes even when the number is small.
            EXPECT_GE((uint32_t)t[136].value, datastart);
            EXPECT_EQ(((uint32_t)t[136].value - datastart) % r.unit, 0u);
            if (r.row == PS2BANK || r.row == PSXBANK || r.row == GCBANK) {
                EXPECT_EQ(t[138].at % 4, 0u); // tag 138's value is 4-byte aligned
            }
        }

        Opened o(file, r.row);
        ASSERT_EQ(o.count, 6) << SONDRO_geterror();
        {
            FSTREAM* s = soundtest::openbytes(file, "identify.bin");
            EXPECT_EQ(SONDRO_identify(s), r.row);
            FSTREAM_close(s);
        }
        // 1 and 4 are empty slots and 6 is past the count; a bank answers all three with success
        // and no SINFO. The non-null start value proves that the call really stores the null.
        for (int e : {1, 4, 6}) {
            SINFO* none = (SINFO*)1;
            EXPECT_EQ(SONDRO_info(o.in, &none, e), 1);
            EXPECT_EQ(none, nullptr);
        }
        for (auto [e, src] : {std::pair{0, a.info}, std::pair{5, b.info}}) {
            Owned got(o.element(e));
            ASSERT_NE(got.info, nullptr);
            const SSOUND* want = src->tracks[0];
            SSOUND* t = got.t();
            EXPECT_EQ(t->numchannels, want->numchannels);
            EXPECT_EQ(t->samplerate, want->samplerate);
            if (r.rep == SONDRO_VAG_BLK) {
                EXPECT_EQ(t->samplerep, SONDRO_VAG_BLK);
                // A looped track is cut after its loop end (at 28 frames); the
                // loop comes back from the blocks' flags.
                int frames = want->loopend > 0 ? 840 : want->numframes;
                if (want->loopend > 0) {
                    EXPECT_EQ(t->loopstart, 280);
                    EXPECT_GE(t->loopend, 839);
                }
                // Blocks hold 28 frames, so an unlooped track may come back longer: 333 frames
                // fill 12 blocks, or 336 frames. The assertion also keeps snr() within the decoded
                // buffer.
                ASSERT_GE(t->numframes, frames);
                for (int c = 0; c < t->numchannels; c++)
                    EXPECT_GT(snr(t->samples[c], want->samples[c], frames), 20.0) << c;
            } else {
                // PCM must survive bit for bit, so it is compared with memcmp and not against a
                // noise level.
                EXPECT_EQ(t->samplerep, r.rep);
                if (r.row != N64BANK) {
                    EXPECT_EQ(t->loopstart, want->loopstart);
                    EXPECT_EQ(t->loopend, want->loopend);
                }
                // A looped track is cut after its loop end (at 4 frames).
                int frames = want->loopend > 0 ? (want->loopend + 1 + 3) / 4 * 4 : want->numframes;
                ASSERT_EQ(t->numframes, frames);
                for (int c = 0; c < t->numchannels; c++)
                    EXPECT_EQ(std::memcmp(t->samples[c], want->samples[c], 2 * (size_t)frames), 0) << c;
            }
        }
    }
}

TEST_F(SoundBank, TablesEnvelopesAndDataAreStoredOnce) {
    // a and b share seed 3 and hence their samples; c has seed 4, so its data must get a block of
    // its own.
    Owned a(sound(SONDRO_S16L_BLK, 1, 500, 3)), b(sound(SONDRO_S16L_BLK, 1, 500, 3)), c(sound(SONDRO_S16L_BLK, 1, 500, 4));
    uint8_t table[128];
    for (int i = 0; i < 128; i++) table[i] = (uint8_t)(i * 3);
    // The first table is the same on all three tracks, while the second matches on a and b only.
    // Sharing has to go by content, since every track has its own allocation.
    for (const Owned* o : {&a, &b, &c}) {
        o->t()->block[0] = (uint8_t*)MEM_malloc(128);
        std::memcpy(o->t()->block[0], table, 128);
        o->t()->block2[1] = (uint8_t*)MEM_malloc(128);
        std::memset(o->t()->block2[1], o == &c ? 9 : 7, 128);
    }
    for (const Owned* o : {&a, &b}) { // a two-pair envelope on a and b; c keeps the default
        // playback[19] counts the envelope pairs in use; two pairs of two 32-bit numbers make the
        // 16 bytes counted below.
        o->t()->playback[19] = 2;
        int32_t pairs[2][2] = {{100, 50}, {-1, 0}};
        std::memcpy(o->t()->envelope, pairs, sizeof pairs);
    }
    Bytes file = writebank(PCBANK, {{0, a.info}, {1, b.info}, {2, c.info}});
    BankView v(file, false);
    Tags ta = v.tags(0), tb = v.tags(1), tc = v.tags(2);
    // Tables and envelopes are stored as distances from the place of the tag's own value. Two
    // tracks that share one therefore hold different values, and only the resulting positions can
    // be compared.
    auto target = [](const Tag& t) { return t.at + (size_t)t.value; };
    // Same data, one block; other data, another.
    EXPECT_EQ(ta[136].value, tb[136].value);
    EXPECT_NE(ta[136].value, tc[136].value);
    // One table for the three tracks' first block; two for the fourth block.
    EXPECT_EQ(target(ta[18]), target(tb[18]));
    EXPECT_EQ(target(ta[18]), target(tc[18]));
    EXPECT_EQ(target(ta[32]), target(tb[32]));
    EXPECT_NE(target(ta[32]), target(tc[32]));
    EXPECT_EQ(std::memcmp(&file[target(ta[18])], table, 128), 0);
    // One envelope for a and b; none for c (the default single pair).
    ASSERT_TRUE(ta.count(25));
    EXPECT_EQ(target(ta[25]), target(tb[25]));
    EXPECT_EQ(target(ta[25]) % 4, 0u);
    EXPECT_EQ(tc.count(25), 0u);
    // Three tables, one envelope of 16 bytes and two data blocks of 1000 bytes.
    uint32_t datastart = v.at(8);
    // The envelope is the last thing before the data: its end is rounded up to 16 to give the data
    // start.
    EXPECT_EQ(datastart, (target(ta[25]) + 16 + 15) / 16 * 16);
    // Each block of 500 frames is 1000 bytes, padded to 1008, the next multiple of 16. Three
    // elements leave two blocks, because a and b share one.
    EXPECT_EQ(file.size() - datastart, 2 * 1008u);

    Opened o(file, PCBANK);
    // Element 1 is the one whose data, tables and envelope were all found already stored, so
    // reading it follows the shared offsets.
    Owned got(o.element(1));
    SSOUND* t = got.t();
    ASSERT_NE(t->block[0], nullptr);
    EXPECT_EQ(std::memcmp(t->block[0], table, 128), 0);
    ASSERT_NE(t->block2[1], nullptr);
    EXPECT_EQ(t->block2[1][5], 7);
    EXPECT_EQ(t->envelope[0][0], 100);
    EXPECT_EQ(t->envelope[1][0], -1);
    EXPECT_EQ(std::memcmp(t->samples[0], b.t()->samples[0], 1000), 0);
    // The callers' elements still hold their samples and tables.
    EXPECT_NE(b.t()->samples[0], nullptr);
    EXPECT_NE(b.t()->block[0], nullptr);
}

TEST_F(SoundBank, MultiTrackElementsAndPlaybackValues) {
    Owned e(sound(SONDRO_S16L_BLK, 1, 200, 5));
    // Allocating the second track does not count it; numtracks is raised by hand on the next line.
    ASSERT_EQ(SONDROI_allocssound(e.info, 1), 0);
    e.info->numtracks = 2;
    SSOUND* second = e.t(1);
    second->samplerep = SONDRO_S8_BLK;
    second->numframes = 64;
    second->samplerate = 11025;
    ASSERT_EQ(SONDROI_allocsamples(second), 0);
    // Samples are 16-bit in memory even for an 8-bit representation. With the low byte zero
    // nothing is lost in storage, so the memcmp at the end can ask for an exact match.
    for (int i = 0; i < 64; i++) second->samples[0][i] = (int16_t)(i << 8);
    e.info->container = 0x1234;
    SSOUND* first = e.t();
    first->priority = 77;
    first->fxbus0 = 20;
    first->playback[16] = 50; // tag 7
    first->playback[20] = 3;  // tag 8
    first->extra[0] = 5;      // tag 30
    first->playloc = SONDRO_PLAYLOC_DS3DHW;
    first->spatialize = SONDRO_SPATIAL_DS3D;
    first->angle[0] = 1000;
    ASSERT_EQ(SONDROI_adduserdata(first, 6, "abcdef"), 1);
    Bytes file = writebank(PCBANK, {{0, e.info}});

    Opened o(file, PCBANK);
    Owned got(o.element(0));
    ASSERT_EQ(got.info->numtracks, 2);
    EXPECT_EQ(got.info->container, 0x1234);
    SSOUND* t = got.t();
    EXPECT_EQ(t->priority, 77);
    EXPECT_EQ(t->fxbus0, 20);
    EXPECT_EQ(t->playback[16], 50);
    EXPECT_EQ(t->playback[20], 3);
    EXPECT_EQ(t->extra[0], 5);
    EXPECT_EQ(t->playloc, SONDRO_PLAYLOC_DS3DHW);
    EXPECT_EQ(t->spatialize, SONDRO_SPATIAL_DS3D);
    EXPECT_EQ(t->playback[12], 1); // header version
    ASSERT_EQ(t->usersize[0], 6);
    EXPECT_EQ(std::memcmp(t->userdata[0], "abcdef", 6), 0);
    // Looks at the tag in the file itself, to show that the angle was written and not merely set
    // by the reader.
    EXPECT_EQ(BankView(file, false).tags(0)[156].value, 1000);
    EXPECT_EQ(std::memcmp(t->samples[0], first->samples[0], 400), 0);
    SSOUND* u = got.t(1);
    EXPECT_EQ(u->samplerep, SONDRO_S8_BLK);
    EXPECT_EQ(u->samplerate, 11025);
    // The second track was never given a priority, so 77 here would mean that the first track's
    // values leak into the next.
    EXPECT_EQ(u->priority, 0);
    EXPECT_EQ(std::memcmp(u->samples[0], second->samples[0], 128), 0);
}

// Stores one element per play location in an order unlike that of the file. The data must come out
// as main memory, I/O processor, then sound processor, whatever the element numbers say.
TEST_F(SoundBank, Ps2OrderAndParts) {
    Owned spu(sound(SONDRO_VAG_BLK, 1, 300, 1)), main(sound(SONDRO_S16L_BLK, 1, 300, 2)),
        iop(sound(SONDRO_S16L_BLK, 1, 300, 3)), plain(sound(SONDRO_QVXA_BLK, 1, 300, 4));
    spu.t()->playloc = SONDRO_PLAYLOC_SPU;
    main.t()->playloc = SONDRO_PLAYLOC_MAINCPU;
    iop.t()->playloc = SONDRO_PLAYLOC_IOPCPU;
    Bytes file = writebank(PS2BANK, {{0, spu.info}, {1, main.info}, {2, iop.info}, {3, plain.info}});
    BankView v(file, false);
    size_t datastart = 0;
    {   // The lowest data offset is the data start.
        // The smallest tag 136 is used because header word 8 does not mark the first data here: it
        // skips the main memory part. Starting from the file size lets the first offset win.
        datastart = file.size();
        for (int e = 0; e < 4; e++) datastart = std::min<size_t>(datastart, (uint32_t)v.tags(e)[136].value);
    }
    uint32_t m = (uint32_t)v.tags(1)[136].value - (uint32_t)datastart; // main memory first
    // 600 bytes round up to 608. The I/O processor block, with 16 bytes of header in front, is 616
    // bytes and rounds up to 624.
    uint32_t mainsize = (600 + 15) / 16 * 16;
    uint32_t iopsize = (16 + 600 + 15) / 16 * 16; // with its channel header
    EXPECT_EQ(m, 0u);
    EXPECT_EQ((uint32_t)v.tags(2)[136].value, datastart + mainsize);
    EXPECT_EQ((uint32_t)v.tags(0)[136].value, datastart + mainsize + iopsize);
    EXPECT_GT((uint32_t)v.tags(3)[136].value, (uint32_t)v.tags(0)[136].value);
    // Word 8 points past the main memory data to the I/O processor part, word 16 gives the size of
    // that part, and word 12 covers the sound processor data that fills the rest of the file.
    EXPECT_EQ(v.at(8), datastart + mainsize);
    EXPECT_EQ(v.at(16), iopsize);
    EXPECT_EQ(v.at(12), file.size() - iopsize - mainsize - datastart);

    // The default location became the sound processor, and VAG.
    Opened o(file, PS2BANK);
    Owned got(o.element(3));
    EXPECT_EQ(got.t()->playloc, SONDRO_PLAYLOC_SPU);
    EXPECT_EQ(got.t()->samplerep, SONDRO_VAG_BLK);
    EXPECT_EQ(plain.t()->samplerep, SONDRO_QVXA_BLK); // the caller's element is unchanged
    Owned io(o.element(2));
    EXPECT_EQ(io.t()->playloc, SONDRO_PLAYLOC_IOPCPU);
    EXPECT_EQ(io.t()->samplerep, SONDRO_S16L_BLK);
    EXPECT_EQ(std::memcmp(io.t()->samples[0], iop.t()->samples[0], 600), 0);
}

TEST_F(SoundBank, Ps2BlocksOfOtherLocationsAreWritten) {
    // Locations 16 and 512 are none of the four sweeps': they still get a place.
    Owned a(sound(SONDRO_S16L_BLK, 1, 100, 1)), b(sound(SONDRO_S16L_BLK, 1, 100, 2));
    a.t()->playloc = SONDRO_PLAYLOC_DSP;
    b.t()->playloc = SONDRO_PLAYLOC_DS3DHW;
    Bytes file = soundtest::written([&](FSTREAM* f) {
        SINSTANCE* in = nullptr;
        // Goes straight to the bank writer instead of through SONDRO_create and SONDRO_write, so
        // no row's own write handles the elements before wclosebank places them.
        ASSERT_EQ(SONDROI_bankcreate(&in, f), 1);
        EXPECT_EQ(SONDROI_envaddsinfo(SONDROI_bankwriter(in), a.info, 0), 1);
        EXPECT_EQ(SONDROI_envaddsinfo(SONDROI_bankwriter(in), b.info, 1), 1);
        EXPECT_EQ(wclosebank(in, 0, SONDRO_SND_PS2), 1) << SONDRO_geterror();
    });
    BankView v(file, false);
    uint32_t p0 = (uint32_t)v.tags(0)[136].value, p1 = (uint32_t)v.tags(1)[136].value;
    EXPECT_NE(p0, p1);
    // Both bounds are asserted before the memcmp calls, which read 200 bytes, 100 frames of 2, at
    // offsets taken from the file.
    ASSERT_LE(p1 + 200, file.size());
    ASSERT_LE(p0 + 200, file.size());
    EXPECT_EQ(std::memcmp(&file[p0], a.t()->samples[0], 200), 0);
    EXPECT_EQ(std::memcmp(&file[p1], b.t()->samples[0], 200), 0);
}

TEST_F(SoundBank, PlatformRules) {
    // Each case writes one element at a given location. A message means that SONDRO_write must
    // refuse it with exactly that text.
    struct Case {
        const char* what;
        int row, rep, playloc;
        bool loop;
        const char* message; // null: written
    } cases[] = {
        {"PS2 main processor VAG", PS2BANK, SONDRO_VAG_BLK, SONDRO_PLAYLOC_MAINCPU, false,
         "SND PS2 bank files with maincpu play location can't use VAG samplerep."},
        {"PS2 I/O processor speech", PS2BANK, SONDRO_TX_BLK, SONDRO_PLAYLOC_IOPCPU, false,
         "SND PS2 bank files with iopcpu play location can only use 16-bit and XA use samplerep's."},
        {"PS2 I/O processor QV XA", PS2BANK, SONDRO_QVXA_BLK, SONDRO_PLAYLOC_IOPCPU, false, nullptr},
        {"GC looped ADPCM", GCBANK, SONDRO_GCADPCM, 0, true, "Looped GameCube ADPCM samples not supported at this time."},
        {"GC looped PCM", GCBANK, SONDRO_S16B_BLK, 0, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Owned s(sound(c.rep, 1, 560, 1));
        s.t()->playloc = (uint16_t)c.playloc;
        if (c.loop) {
            s.t()->loopstart = 0;
            s.t()->loopend = 400;
        }
        // -1 is neither result, so a create that fails inside the lambda still shows up in the
        // checks after it.
        int wrote = -1, closed = -1;
        soundtest::written([&](FSTREAM* f) {
            SINSTANCE* in = nullptr;
            ASSERT_EQ(SONDRO_create(f, &in, c.row), 1);
            wrote = SONDRO_write(in, s.info, 0);
            // The error text is read straight after the refusal, before SONDRO_wclose can replace
            // it with its own.
            if (!wrote) {
                EXPECT_STREQ(SONDRO_geterror(), c.message);
            }
            closed = SONDRO_wclose(in);
        });
        EXPECT_EQ(wrote, c.message ? 0 : 1) << SONDRO_geterror();
        EXPECT_EQ(closed, c.message ? 0 : 1); // a bank with nothing in it is not written
        // The caller's element must come back as it was given, whether it was written or refused.
        EXPECT_EQ(s.t()->playloc, c.playloc);
        EXPECT_EQ(s.t()->samplerep, c.rep);
    }
}

TEST_F(SoundBank, GameCubeAdpcmCarriesItsCoefficients) {
    Owned s(sound(SONDRO_GCADPCM, 2, 1400, 2));
    Bytes file = writebank(GCBANK, {{0, s.info}});
    BankView v(file, true);
    Tags t = v.tags(0);
    // One coefficient tag per channel: 143 for the first and 144 for the second.
    for (int tag : {143, 144}) {
        ASSERT_TRUE(t.count(tag)) << tag;
        EXPECT_EQ(t[tag].length, 33u);
    }
    EXPECT_EQ(t.count(140), 0u); // the DSP became the location, the default
    EXPECT_EQ(t[160].value, SONDRO_GCADPCM);
    // The coefficients big-endian: the first is the encoder's, read both ways.
    int16_t first = (int16_t)word(file, t[143].at, true, 2);
    EXPECT_NE(first, 0);
}

TEST_F(SoundBank, N64Headers) {
    {
        Owned s(sound(SONDRO_TX_BLK, 1, 864, 1));
        // The bank bytes are a temporary, which is enough because the tags are copied out before
        // the statement ends.
        Tags t = BankView(writebank(N64BANK, {{0, s.info}}), true).tags(0);
        EXPECT_EQ(t[131].value, 9);
        EXPECT_EQ(t[140].value, 864 * 2);
    }
    {
        Owned s(sound(SONDRO_N64_BLK, 1, 320, 1));
        s.t()->loopstart = 32;
        s.t()->loopend = 300;
        Bytes file = writebank(N64BANK, {{0, s.info}});
        Tags t = BankView(file, true).tags(0);
        EXPECT_EQ(t.count(131), 0u); // the default 5
        ASSERT_TRUE(t.count(143));
        // Two 4-byte words, the order and the count, come before 128 bytes of table: 2 orders x 4
        // predictors x 8 values of 2 bytes.
        EXPECT_EQ(t[143].length, 128u + 8);
        // The tag and length bytes sit at 6 and 7 modulo 8, which puts the value itself on an
        // 8-byte boundary.
        EXPECT_EQ((t[143].at - 2) % 8, 6u);
        EXPECT_EQ(word(file, t[143].at, true), 2u);     // predictor order
        EXPECT_EQ(word(file, t[143].at + 4, true), 4u); // predictor count
        ASSERT_TRUE(t.count(141));
        // The first 12 bytes are three big-endian words: loop start, loop end and a loop count of
        // all ones.
        EXPECT_EQ(t[141].length, 12u + 32);
        EXPECT_EQ(word(file, t[141].at, true), 32u);
        EXPECT_EQ(word(file, t[141].at + 4, true), 300u);
        EXPECT_EQ(word(file, t[141].at + 8, true), 0xFFFFFFFFu);
        // The loop end is cut at 16 frames: 304 frames, 19 units of 9 bytes.
        EXPECT_EQ(t[140].value, 19 * 9);
        EXPECT_EQ(t[133].value, 304);
    }
}

TEST_F(SoundBank, WriterRefusals) {
    Owned s(sound(SONDRO_S16L_BLK, 1, 100));
    // Two channels against a mono-only render mode. The write accepts this and the refusal comes
    // at wclose, hence the -1 in its case.
    Owned dolby(sound(SONDRO_VAG_BLK, 2, 100));
    dolby.t()->spatialize = SONDRO_SPATIAL_DOLBY;
    Owned envelope(sound(SONDRO_S16L_BLK, 1, 100));
    envelope.t()->playback[19] = 9;
    struct Case {
        const char* what;
        int row;
        std::vector<std::pair<int, SINFO*>> elements;
        int failing; // the write that fails; -1: wclose fails
        const char* message;
    } cases[] = {
        {"element 512", PCBANK, {{512, s.info}}, 0, "SND bank valid elements are 0..511. 512 is invalid."},
        {"element -1", PCBANK, {{-1, s.info}}, 0, "SND bank valid elements are 0..511. -1 is invalid."},
        {"the same element twice", PCBANK, {{3, s.info}, {3, s.info}}, 1,
         "An attempt to write to the same sinfo index was made."},
        {"nine envelope pairs", PCBANK, {{0, envelope.info}}, 0, "Envelope array to small for storage."},
        {"a stereo Dolby track", PSXBANK, {{0, dolby.info}}, -1, "Forced Dolby or DS3D render mode requires mono samples."},
        {"an empty bank", PCBANK, {}, -1, "No patches in bank to write."},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        soundtest::written([&](FSTREAM* f) {
            SINSTANCE* in = nullptr;
            ASSERT_EQ(SONDRO_create(f, &in, c.row), 1);
            for (size_t i = 0; i < c.elements.size(); i++) {
                int r = SONDRO_write(in, c.elements[i].second, c.elements[i].first);
                // Writes before the failing one must succeed: with the same element twice, index 0
                // gives 1 and index 1 gives 0.
                EXPECT_EQ(r, (int)i == c.failing ? 0 : 1);
                if (!r) {
                    EXPECT_STREQ(SONDRO_geterror(), c.message);
                }
            }
            int closed = SONDRO_wclose(in);
            // The close is judged only where it is the step that fails. After a refused write its
            // result depends on what else the bank holds, so it is left alone.
            if (c.failing < 0) {
                EXPECT_EQ(closed, 0);
                EXPECT_STREQ(SONDRO_geterror(), c.message);
            }
        });
    }
}

// Works on a bare writer with no stream behind it. Each list is filled to its limit with items
// that all differ, since equal ones would be shared and take no further place.
TEST_F(SoundBank, ListLimits) {
    SNDBANKWRITER* w = SONDROI_envcreate();
    ASSERT_NE(w, nullptr);
    // Tables: 511 of them, four to a track; the 512th is refused.
    int element = 0, added = 0;
    // 127 elements take four tables each, 508 in all, and the next one takes the last three.
    // element is then 128, a free index for the refusal.
    for (; added < 511; element++) {
        Owned s(sound(SONDRO_S16L_BLK, 1, 4));
        for (int k = 0; k < 4 && added < 511; k++, added++) {
            // The four tables of a track are block[0], block[1], block2[0] and block2[1].
            uint8_t*& b = k < 2 ? s.t()->block[k] : s.t()->block2[k - 2];
            b = (uint8_t*)MEM_malloc(128);
            std::memset(b, 0, 128);
            // Its running number at the front makes each table unique.
            std::memcpy(b, &added, sizeof added);
        }
        // The element is freed at the end of this pass while the writer lives on, so the writer
        // must have taken what it needs by the time the call returns.
        ASSERT_EQ(SONDROI_envaddsinfo(w, s.info, element), 1) << SONDRO_geterror();
    }
    {
        Owned s(sound(SONDRO_S16L_BLK, 1, 4));
        s.t()->block[0] = (uint8_t*)MEM_malloc(128);
        // Unlike any table so far, which are all zero after the first 4 bytes; an equal one would
        // be shared and accepted.
        std::memset(s.t()->block[0], 0xEE, 128);
        EXPECT_EQ(SONDROI_envaddsinfo(w, s.info, element), 0);
        EXPECT_STREQ(SONDRO_geterror(), "Out of table pointer space in addtable.");
    }
    SONDROI_envfree(w);

    // Data blocks and envelopes: 4096 of each; then the element is refused.
    for (bool envelopes : {false, true}) {
        SCOPED_TRACE(envelopes);
        w = SONDROI_envcreate();
        Owned e(sound(SONDRO_S16L_BLK, 1, 4));
        for (int k = 1; k < 32; k++) {
            ASSERT_EQ(SONDROI_allocssound(e.info, k), 0);
            *e.t(k) = *e.t(0);
            // The struct copy above also copied track 0's sample pointer. It is cleared so that
            // the track gets a buffer of its own and track 0's is not written through or freed
            // twice.
            e.t(k)->samples[0] = nullptr;
            ASSERT_EQ(SONDROI_allocsamples(e.t(k)), 0);
        }
        e.info->numtracks = 32;
        int n = 0;
        // n runs on across calls: elements 0 to 127 use up 0 to 4095, and the call for element 128
        // starts at 4096, one past the limit.
        auto fill = [&](int element) {
            for (int k = 0; k < 32; k++, n++) {
                SSOUND* t = e.t(k);
                // Envelope mode keeps all samples zero, so the tracks share one data block and
                // only the envelope list fills. Data mode puts n into the first two samples and
                // leaves the envelopes alone.
                if (envelopes) {
                    t->playback[19] = 1;
                    t->envelope[0][0] = n;
                    std::memset(t->samples[0], 0, 8);
                } else {
                    std::memcpy(t->samples[0], &n, 4);
                }
            }
            return SONDROI_envaddsinfo(w, e.info, element);
        };
        for (int el = 0; el < 128; el++) ASSERT_EQ(fill(el), 1) << el;
        EXPECT_EQ(fill(128), 0);
        EXPECT_STREQ(SONDRO_geterror(), envelopes ? "Out of envelope space in SONDROI_envaddsinfo."
                                                  : "Out of sample data space in SONDROI_envaddsinfo.");
        SONDROI_envfree(w);
    }
}

TEST_F(SoundBank, VagStream) {
    struct Case {
        int frames;
        size_t total;
    } cases[] = {{28, 2048}, {3556, 4096}, {0, 2048}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        Owned s(sound(SONDRO_VAG_BLK, 1, c.frames));
        int wrote = 0;
        Bytes b = soundtest::written([&](FSTREAM* f) {
            SINSTANCE* in = nullptr;
            ASSERT_EQ(SONDRO_create(f, &in, VAGSTREAM), 1);
            // For this row the write returns the bytes written, not 1.
            wrote = SONDRO_write(in, s.info, 0);
            EXPECT_EQ(SONDRO_wclose(in), 1);
        });
        size_t data = (size_t)(c.frames + 27) / 28 * 16;
        EXPECT_EQ(b.size(), c.total);
        EXPECT_EQ((size_t)wrote, c.total);
        // The first word is the length of the sound blocks alone, little-endian, without header or
        // padding; the other 12 header bytes are zero.
        EXPECT_EQ(word(b, 0, false), data);
        for (int i = 4; i < 16; i++) EXPECT_EQ(b[i], 0);
        for (size_t at = 16; at < 16 + data; at += 16) EXPECT_EQ(b[at + 1], 2); // stream blocks
        // The padding consists of whole blocks too, with the flag byte 2 and a zero first byte.
        for (size_t at = 16 + data; at < b.size(); at += 16) {
            EXPECT_EQ(b[at + 1], 2);
            EXPECT_EQ(b[at], 0);
        }
    }
    Owned stereo(sound(SONDRO_VAG_BLK, 2, 28));
    soundtest::written([&](FSTREAM* f) {
        SINSTANCE* in = nullptr;
        ASSERT_EQ(SONDRO_create(f, &in, VAGSTREAM), 1);
        EXPECT_EQ(SONDRO_write(in, stereo.info, 0), 0);
        EXPECT_STREQ(SONDRO_geterror(), "QVRS VAG stream files can only be mono.");
        // Both rules are broken here, and the message shows that the element number is checked
        // before the channel count.
        EXPECT_EQ(SONDRO_write(in, stereo.info, 1), 0);
        EXPECT_STREQ(SONDRO_geterror(), "QVRS VAG stream files can only contain element 0.");
        // Refused writes do not make the close of a stream row fail, unlike a bank that was left
        // empty.
        EXPECT_EQ(SONDRO_wclose(in), 1);
    });
}

TEST_F(SoundBank, StreamRowsElementRules) {
    Owned pcm(sound(SONDRO_S16L_BLK, 1, 2000));
    Owned vag(sound(SONDRO_VAG_BLK, 1, 2000));
    // Creates, writes once and closes. The write's result goes out through the pointer because the
    // bytes are the return value; the close must succeed either way.
    auto stream = [&](int row, SINFO* info, int element, int* result) {
        return soundtest::written([&](FSTREAM* f) {
            SINSTANCE* in = nullptr;
            ASSERT_EQ(SONDRO_create(f, &in, row), 1);
            *result = SONDRO_write(in, info, element);
            EXPECT_EQ(SONDRO_wclose(in), 1);
        });
    };
    int r = -1;
    stream(PCSTREAM, pcm.info, 1, &r);
    EXPECT_EQ(r, 0);
    EXPECT_STREQ(SONDRO_geterror(), "SND PC stream files can only contain element 0.");
    stream(OLDSTREAM, vag.info, 2, &r);
    EXPECT_EQ(r, 0);
    EXPECT_STREQ(SONDRO_geterror(), "QVN PSX stream files can only contain element 0.");

    for (int row : {PCSTREAM, PS2STREAM}) {
        Bytes b = stream(row, pcm.info, 0, &r);
        ASSERT_EQ(r, 1) << SONDRO_geterror();
        FSTREAM* s = soundtest::openbytes(b, "identify.bin");
        EXPECT_EQ(SONDRO_identify(s), row);
        FSTREAM_close(s);
        Opened o(b, row);
        ASSERT_EQ(o.count, 1);
        SINFO* info = nullptr;
        // Both rows refuse info for another element, where a bank would succeed and give null.
        EXPECT_EQ(SONDRO_info(o.in, &info, 3), 0);
        EXPECT_STREQ(SONDRO_geterror(), "An attempt to get info from an element other than 0 was made.");
        ASSERT_EQ(SONDRO_info(o.in, &info, 0), 1);
        // Takes ownership before the read, so the SINFO is freed even if a check fails; read fills
        // the same SINFO.
        Owned got(info);
        // Element 3 of a PS2 stream is the stream's sound; a PC stream refuses it.
        EXPECT_EQ(SONDRO_read(o.in, info, 3), row == PS2STREAM ? 1 : 0);
        if (row == PS2STREAM) {
            EXPECT_EQ(std::memcmp(got.t()->samples[0], pcm.t()->samples[0], 4000), 0);
        } else {
            EXPECT_STREQ(SONDRO_geterror(), "An attempt to read from an element other than 0 was made.");
        }
    }

    // The legacy stream: PSX, check words, tag 0 = 2; the PSX stream row reads it.
    Bytes old = stream(OLDSTREAM, vag.info, 0, &r);
    ASSERT_EQ(r, 1) << SONDRO_geterror();
    // The element header starts at byte 12 in this format, against byte 8 in a PC stream.
    Tags t = headertags(old, 12)[0];
    EXPECT_EQ(t.count(0), 1u);
    EXPECT_EQ(t[0].value, 2);
    // The legacy row is an exporter with no open of its own, so another row has to read its file.
    Opened o(old, PSXSTREAM);
    Owned got(o.element(0));
    ASSERT_NE(got.info, nullptr);
    EXPECT_GT(snr(got.t()->samples[0], vag.t()->samples[0], 2000), 20.0);
}

TEST_F(SoundBank, PatchesAndIdentify) {
    // A PC patch by hand; a 48-byte stream start; a bank of another platform.
    Bytes patch = {'P', 'T', 0, 0, 133, 1, 2, 136, 1, 12, 255, 0, 1, 0, 2, 0};
    FSTREAM* s = soundtest::openbytes(patch, "identify.bin");
    EXPECT_EQ(SONDRO_identify(s), PCPATCH);
    FSTREAM_close(s);
    Opened o(patch, PCPATCH);
    ASSERT_EQ(o.count, 1);
    Owned got(o.element(0));
    EXPECT_EQ(got.t()->samples[0][1], 2);
    SINFO* none = nullptr;
    // A patch holds one sound and refuses element 1, where a bank gives success and null.
    EXPECT_EQ(SONDRO_info(o.in, &none, 1), 0);
    EXPECT_STREQ(SONDRO_geterror(), "An attempt to get info from an element other than 0 was made.");

    Owned pcm(sound(SONDRO_S16L_BLK, 1, 2000));
    Bytes st = soundtest::written([&](FSTREAM* f) {
        SINSTANCE* in = nullptr;
        ASSERT_EQ(SONDRO_create(f, &in, PCSTREAM), 1);
        EXPECT_EQ(SONDRO_write(in, pcm.info, 0), 1);
        EXPECT_EQ(SONDRO_wclose(in), 1);
    });
    // StreamRowsElementRules shows that a full PC stream is recognized; its first 48 bytes alone
    // must match no row.
    Bytes small(st.begin(), st.begin() + 48);
    s = soundtest::openbytes(small, "identify.bin");
    EXPECT_EQ(SONDRO_identify(s), -1);
    FSTREAM_close(s);
}

// What each SND row says of itself.
TEST_F(SoundBank, AboutTable) {
    // Bits 0 and 1 of caps say whether the row can import and export. The lists are compared entry
    // by entry up to their end mark.
    struct Row {
        int row;
        const char* shortname;
        const char* longname;
        int32_t elements, tracks, channels;
        uint32_t caps, caps2;
        std::vector<int> imports, exports, bankread, bankwritten, headerread, headerwritten;
    };
    const std::vector<int> zero = {-1}; // the list is left all zero
    const Row rows[] = {
        {7, "pcbank", "SND PC bank", 65535, 32, 4, 0xD36FFFFB, 0x17, {8, 9, 10, 4, 0, 2, 3, 14, 15, 5},
         {8, 9, 10, 4, 14, 15, 5}, {2, 4}, {4}, {0, 1}, {1}},
        {8, "pcpatch", "SND PC patch", 1, 32, 4, 0x006FFFF9, 0, {2, 9, 0, 8, 3, 10, 4}, zero, {}, {}, {0, 1}, {}},
        {9, "pcstream", "SND PC stream", 1, 1, 4, 0x538A6CFB, 0x17, {2, 9, 0, 8, 3, 10, 4, 14, 15},
         {9, 8, 10, 4, 14, 15}, {}, {}, {0, 1}, {1}},
        {10, "psxbank", "SND PSX bank", 65535, 32, 2, 0x006FFFFB, 0x0E, {5}, {5}, {2, 4}, {4}, {0}, {0}},
        {11, "psxpatch", "SND PSX patch", 1, 32, 2, 0x006FFFF9, 0, {5}, zero, {}, {}, {0}, {}},
        {12, "psxstream", "SND PSX stream", 1, 1, 2, 0x008A6CFB, 0x0E, {5}, {5}, {}, {}, {0}, {0}},
        {13, "n64bank", "SND N64 bank", 65535, 32, 2, 0x006FFFFB, 0, {7, 4}, {7, 6, 4}, {2, 4}, {4}, {0}, {0}},
        {14, "n64patch", "SND N64 patch", 1, 32, 2, 0x006FFFF9, 0, {7, 6, 4}, zero, {}, {}, {0}, {}},
        {15, "macbank", "SND MAC bank", 65535, 32, 2, 0x007FFFFB, 0, {9, 7, 10, 4, 0}, {9, 7, 10, 4, 5}, {}, {4},
         {1}, {1}},
        {16, "macstream", "SND MAC stream", 1, 1, 2, 0x008A60FB, 0, {9, 7, 10, 4}, {9, 7, 10, 4}, {}, {}, {1}, {1}},
        {17, "qvrsvagstream", "QVRS VAG stream", 1, 1, 1, 0x2, 0, {}, {5}, {}, {}, {}, {}},
        {18, "oldpsstream", "Obsolete legacy PS stream", 1, 1, 2, 0x008A6CFA, 0, {5}, {5}, {}, {}, {0}, {0}},
        {19, "ps2bank", "SND PS2 bank", 65535, 32, 4, 0x0E6FFFFB, 0x0E, {5, 10, 4, 8, 14, 15}, {5, 10, 4, 8, 14, 15},
         {4}, {4}, {1, 2}, {2}},
        {20, "ps2stream", "SND PS2 stream", 1, 1, 4, 0x00880003, 0x0E, {10, 4, 8, 14, 15}, {10, 4, 8, 14, 15}, {},
         {}, {1, 2}, {2}},
        {21, "gcbank", "SND GC bank", 65535, 32, 2, 0x206FFFFB, 0x0E, {7}, {7, 18}, {5}, {5}, {2}, {2}},
        {22, "gcstream", "SND GC stream", 1, 1, 2, 0x20880003, 0x0E, {7}, {7}, {}, {}, {2}, {2}},
        {23, "xboxbank", "SND XBOX bank", 65535, 32, 4, 0x436FFFFB, 0x06, {8}, {8}, {5}, {5}, {2, 0}, {2}},
        {24, "xboxstream", "SND XBOX stream", 1, 1, 4, 0x03880003, 0x06, {8}, {8}, {}, {}, {2}, {2}},
    };
    // A list ends with 255, so an empty want expects 255 in the first place. The patch rows'
    // export lists are the exception: they are left zero and have no end mark.
    auto list = [&](const uint8_t* got, size_t size, const std::vector<int>& want, const char* what) {
        if (want == zero) {
            for (size_t i = 0; i < size; i++) EXPECT_EQ(got[i], 0) << what;
            return;
        }
        for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]) << what << " " << i;
        EXPECT_EQ(got[want.size()], 255) << what;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        SABOUT* a = SONDRO_about(r.row);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(sizeof *a, 144u);
        EXPECT_STREQ(a->shortname, r.shortname);
        EXPECT_STREQ(a->longname, r.longname);
        EXPECT_EQ(a->maxelements, r.elements);
        EXPECT_EQ(a->maxtracks, r.tracks);
        EXPECT_EQ(a->maxchannels, r.channels);
        EXPECT_EQ(a->caps, r.caps);
        EXPECT_EQ(a->caps2, r.caps2);
        list(a->importsamplereps, 16, r.imports, "imports");
        list(a->exportsamplereps, 16, r.exports, "exports");
        list(a->bankversionsread, 8, r.bankread, "bank read");
        list(a->bankversionswritten, 8, r.bankwritten, "bank written");
        list(a->headerversionsread, 8, r.headerread, "header read");
        list(a->headerversionswritten, 8, r.headerwritten, "header written");
        // SONDRO_about allocates the SABOUT and leaves it to the caller to free.
        MEM_mfree(a);

        // Importers fill about to close, exporters about and create to wclose.
        const SFORMAT& f = SONDROI_formats[r.row];
        bool imports = r.caps & 1, exports = r.caps & 2;
        EXPECT_EQ(f.identify != nullptr, imports);
        // The pair of checks with && and || means all or none: a row with only some of its
        // functions filled in fails one of them.
        EXPECT_EQ(f.open && f.info && f.read && f.close, imports);
        EXPECT_EQ(f.open || f.info || f.read || f.close, imports);
        EXPECT_EQ(f.create && f.write && f.wclose, exports);
        EXPECT_EQ(f.create || f.write || f.wclose, exports);
    }
}

// Stream headers carry each channel's angle less the default for the count.
TEST_F(SoundBank, StreamChannelAngles) {
    // Writes a PC stream and parses the header at byte 8; a stream has one track, so its first map
    // is the whole header.
    auto tags = [](SINFO* info) {
        Bytes b = soundtest::written([&](FSTREAM* f) {
            SINSTANCE* in = nullptr;
            ASSERT_EQ(SONDRO_create(f, &in, PCSTREAM), 1);
            EXPECT_EQ(SONDRO_write(in, info, 0), 1) << SONDRO_geterror();
            EXPECT_EQ(SONDRO_wclose(in), 1);
        });
        return headertags(b, 8)[0];
    };
    Owned unset(sound(SONDRO_S16L_BLK, 2, 100));
    Tags t = tags(unset.info);
    // An angle at its default has a difference of 0 and no tag is written.
    EXPECT_EQ(t.count(156), 0u);
    EXPECT_EQ(t.count(157), 0u);
    Owned set(sound(SONDRO_S16L_BLK, 2, 100));
    set.t()->angle[0] = 0;
    set.t()->angle[1] = 32768;
    t = tags(set.info);
    // The defaults for two channels are 57344 and 8192. The differences, -57344 and 24576, are
    // stored as they are and not wrapped to 16 bits.
    EXPECT_EQ(t[156].value, 0 - 57344);
    EXPECT_EQ(t[157].value, 32768 - 8192);
    EXPECT_EQ(set.t()->angle[0], 0); // the caller's track keeps its angles
}

// The data builder's fixtures: a PC bank and a PC stream read back.
TEST_F(SoundBank, BuilderFixtures) {
    std::string bankpath = soundtest::scratch("fixture.bnk"), streampath = soundtest::scratch("fixture.asf");
    std::string error;
    ASSERT_TRUE(mkdata::write_snd_pc_bank(bankpath, &error)) << error;
    ASSERT_TRUE(mkdata::write_snd_pc_stream(streampath, &error)) << error;
    {
        Bytes file = soundtest::getfile(bankpath);
        FSTREAM* s = soundtest::openbytes(file, "identify.bin");
        EXPECT_EQ(SONDRO_identify(s), PCBANK);
        FSTREAM_close(s);
        Opened o(file, PCBANK);
        ASSERT_EQ(o.count, 3);
        struct Want {
            int element, rep, frames;
            std::vector<int16_t> samples;
            // The bars are low for the lossy representations, 10 for the noise and 3 for the
            // vowel, so this checks that the right sound came back rather than its quality.
            double snr; // 0: exact
        } wants[] = {
            {mkdata::SNDBANK_TONE, SONDRO_S16L_BLK, mkdata::SNDBANK_TONEFRAMES, mkdata::snd_tone(mkdata::SNDBANK_TONEFRAMES), 0},
            {mkdata::SNDBANK_NOISE, SONDRO_QVXA_BLK, mkdata::SNDBANK_NOISEFRAMES,
             mkdata::snd_noiseburst(mkdata::SNDBANK_NOISEFRAMES), 10},
            {mkdata::SNDBANK_VOWEL, SONDRO_TX_BLK, mkdata::SNDBANK_VOWELFRAMES, mkdata::snd_vowel(mkdata::SNDBANK_VOWELFRAMES), 3},
        };
        for (const Want& w : wants) {
            SCOPED_TRACE(w.element);
            Owned got(o.element(w.element));
            ASSERT_NE(got.info, nullptr);
            SSOUND* t = got.t();
            EXPECT_EQ(t->samplerep, w.rep);
            EXPECT_EQ(t->samplerate, mkdata::SNDFILE_RATE);
            ASSERT_EQ(t->numframes, w.frames);
            if (w.snr == 0) {
                EXPECT_EQ(std::memcmp(t->samples[0], w.samples.data(), 2 * (size_t)w.frames), 0);
                EXPECT_EQ(t->loopstart, 0);
                // The tone loops over its whole length; loopend is the last frame itself, hence
                // the minus one.
                EXPECT_EQ(t->loopend, w.frames - 1);
            } else {
                EXPECT_GT(snr(t->samples[0], w.samples.data(), w.frames), w.snr);
            }
        }
    }
    {
        Bytes file = soundtest::getfile(streampath);
        FSTREAM* s = soundtest::openbytes(file, "identify.bin");
        EXPECT_EQ(SONDRO_identify(s), PCSTREAM);
        FSTREAM_close(s);
        Opened o(file, PCSTREAM);
        Owned got(o.element(0));
        ASSERT_NE(got.info, nullptr);
        ASSERT_EQ(got.t()->numchannels, 2);
        // Both counts are asserted before the memcmp calls, which read SNDSTREAM_FRAMES samples
        // from each of two channels.
        ASSERT_EQ(got.t()->numframes, mkdata::SNDSTREAM_FRAMES);
        for (int c = 0; c < 2; c++)
            EXPECT_EQ(std::memcmp(got.t()->samples[c], mkdata::snd_streamchannel(c).data(), 2 * mkdata::SNDSTREAM_FRAMES), 0);
    }
}

} // namespace

}  // namespace sndbank_test
