/*
 * Checks the library's low-level I/O helpers against byte vectors worked out by hand and against
 * slower reference code written in the tests. Writers run on a memory buffer or on a scratch
 * stream that is read back and compared whole, so a stray extra byte fails as surely as a wrong
 * one. Stream readers get a scratch file and are judged by their return value and by where they
 * leave the position. Random input comes from fixed seeds, so a failure repeats on the next run.
 */
#include <cstring>
#include <random>
#include <string>

#include "fixture.h"
#include "soundlib/io/io.h"

namespace {

using soundtest::Bytes;
using soundtest::SoundTest;
using soundtest::written;

// A sink with a null stream writes at its cursor and moves it. Five bytes need three zeros to
// reach a multiple of 4, and a second align adds nothing. The 0xEE fill shows that the padding is
// really written and that byte 8, just past it, stays untouched.
TEST_F(SoundTest, SinkWritesToMemoryOrAStreamAndAligns) {
    alignas(4) uint8_t mem[16];
    std::memset(mem, 0xEE, sizeof mem);
    SSINK sink = {nullptr, mem};
    EXPECT_EQ(SONDROI_sinkwrite(&sink, "abcde", 5), 5);
    EXPECT_EQ(SONDROI_sinkalign(&sink), 3);
    EXPECT_EQ(SONDROI_sinkalign(&sink), 0);
    EXPECT_EQ(sink.cursor, mem + 8);
    EXPECT_EQ(Bytes(mem, mem + 9), (Bytes{'a', 'b', 'c', 'd', 'e', 0, 0, 0, 0xEE}));

    // With a stream set, the same calls must give the same padding: 2 bytes plus 2 zeros, then 4
    // bytes that need none.
    Bytes out = written([](FSTREAM* s) {
        SSINK sk = {s, nullptr};
        EXPECT_EQ(SONDROI_sinkwrite(&sk, "xy", 2), 2);
        EXPECT_EQ(SONDROI_sinkalign(&sk), 2);
        EXPECT_EQ(SONDROI_sinkwrite(&sk, "abcd", 4), 4);
        EXPECT_EQ(SONDROI_sinkalign(&sk), 0);
    });
    EXPECT_EQ(out, (Bytes{'x', 'y', 0, 0, 'a', 'b', 'c', 'd'}));
}

// The header is written only when playloc has the IOP bit; otherwise the call returns 0 and the
// cursor stays. Its 16 bytes are a zero, samplerep, two zeros, then loopstart, loopend and
// numframes with the low byte first, so 0x01020304 comes out as 4, 3, 2, 1.
TEST_F(SoundTest, IopHeaderOnlyForTheIoProcessor) {
    SSOUND t;
    SONDROI_initssound(&t);
    t.samplerep = 5;
    t.loopstart = 28;
    t.loopend = -1;
    t.numframes = 0x01020304;
    alignas(4) uint8_t mem[32] = {};
    SSINK sink = {nullptr, mem};
    EXPECT_EQ(SONDROI_putiopheader(&sink, &t), 0);
    EXPECT_EQ(sink.cursor, mem);
    t.playloc = SONDRO_PLAYLOC_IOPCPU;
    EXPECT_EQ(SONDROI_putiopheader(&sink, &t), 16);
    EXPECT_EQ(Bytes(mem, mem + 16), (Bytes{0, 5, 0, 0, 28, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}));

    Bytes file(64, 0);
    FSTREAM* s = soundtest::openbytes(file);
    ASSERT_NE(s, nullptr);
    // Skipping first rounds the position up to a multiple of 4, so 5 becomes 8; starting at 8
    // gives the same end. Without the IOP bit the call still succeeds but must not even align,
    // which is why 5 stays 5 further down.
    FSTREAM_seek(s, 5, 0);
    EXPECT_EQ(SONDROI_skipiopheader(s, &t), 1);
    EXPECT_EQ(FSTREAM_tell(s), 24); // 8, then 16 further
    FSTREAM_seek(s, 8, 0);
    SONDROI_skipiopheader(s, &t);
    EXPECT_EQ(FSTREAM_tell(s), 24);
    t.playloc = SONDRO_PLAYLOC_SPU;
    FSTREAM_seek(s, 5, 0);
    EXPECT_EQ(SONDROI_skipiopheader(s, &t), 1);
    EXPECT_EQ(FSTREAM_tell(s), 5);
    // From 60 the header would end at 76 in a 64-byte file, so the skip has to report failure.
    t.playloc = SONDRO_PLAYLOC_IOPCPU | SONDRO_PLAYLOC_SPU; // the bit counts
    FSTREAM_seek(s, 60, 0);
    EXPECT_EQ(SONDROI_skipiopheader(s, &t), 0); // past the end
    FSTREAM_close(s);
}

// A tag is its number, a length byte and the value with the high byte first, in as few bytes as
// keep the sign. 200 is 0xC8, which alone would read as negative, so it takes 00 C8. A value equal
// to the default writes nothing, while a zero that differs from its default is written with length
// 0.
TEST_F(SoundTest, TagWritersVectors) {
    struct Case {
        int32_t def, value;
        Bytes want;
    } cases[] = {
        {0, 200, {7, 2, 0x00, 0xC8}},
        {0, -1, {7, 1, 0xFF}},
        {5, 0, {7, 0}},
        {9, 9, {}},
        {0, 127, {7, 1, 0x7F}},
        {0, -128, {7, 1, 0x80}},
        {0, 128, {7, 2, 0x00, 0x80}},
        {0, -129, {7, 2, 0xFF, 0x7F}},
        {0, 32767, {7, 2, 0x7F, 0xFF}},
        {0, 32768, {7, 3, 0x00, 0x80, 0x00}},
        {0, -32769, {7, 3, 0xFF, 0x7F, 0xFF}},
        {0, 8388352, {7, 3, 0x7F, 0xFF, 0x00}},
        {0, 8388353, {7, 4, 0x00, 0x7F, 0xFF, 0x01}},
        {0, -8388608, {7, 3, 0x80, 0x00, 0x00}},
        {0, -8388609, {7, 4, 0xFF, 0x7F, 0xFF, 0xFF}},
        {-1, 22050, {7, 2, 0x56, 0x22}},
    };
    for (const Case& c : cases) {
        Bytes out = written([&](FSTREAM* s) { EXPECT_EQ(SONDROI_puttag(s, 7, c.def, c.value), 0); });
        EXPECT_EQ(out, c.want) << c.value;
    }
    // The fixed-width form keeps all four bytes even for a value of 1, but still drops a value
    // equal to its default.
    EXPECT_EQ(written([](FSTREAM* s) { SONDROI_puttagn(s, 130, 0, 1, 4); }), (Bytes{130, 4, 0, 0, 0, 1}));
    EXPECT_EQ(written([](FSTREAM* s) { SONDROI_puttagn(s, 130, 1, 1, 4); }), Bytes{});
    EXPECT_EQ(written([](FSTREAM* s) { SONDROI_putbyte(s, 0x1FF); }), Bytes{0xFF});

    Bytes block(300);
    for (size_t i = 0; i < block.size(); i++) block[i] = (uint8_t)i;
    // Length byte 255 marks a long block whose real size follows in four bytes, high byte first:
    // 300 is 00 00 01 2C. So 254 is the largest size that fits in the length byte, and 255 itself
    // must take the long form.
    Bytes out = written([&](FSTREAM* s) { SONDROI_puttagdata(s, 20, block.data(), 300); });
    Bytes want = {20, 255, 0x00, 0x00, 0x01, 0x2C};
    want.insert(want.end(), block.begin(), block.end());
    EXPECT_EQ(out, want);
    out = written([&](FSTREAM* s) { SONDROI_puttagdata(s, 20, block.data(), 254); });
    EXPECT_EQ(out.size(), 256u);
    EXPECT_EQ(out[1], 254);
    out = written([&](FSTREAM* s) { SONDROI_puttagdata(s, 20, block.data(), 255); });
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{20, 255, 0, 0, 0, 255}));
    // A null pointer or a zero size leaves the stream empty, without even a tag byte.
    EXPECT_EQ(written([&](FSTREAM* s) { SONDROI_puttagdata(s, 20, nullptr, 10); }), Bytes{});
    EXPECT_EQ(written([&](FSTREAM* s) { SONDROI_puttagdata(s, 20, block.data(), 0); }), Bytes{});
}

TEST(SoundBits, ReaderVectorAndAgainstABitByBitReader) {
    // The bits are 1010 0101 0000 1111, read from the high end: 1010 is 10, 0101 0000 crosses the
    // byte border as 0x50, and 1111 is 15. Afterwards the reader must stand at bit 0 of the next
    // byte, not at bit 8 of the last.
    const uint8_t v[] = {0xA5, 0x0F};
    SBITREADER r;
    SONDROI_bitreaderinit(&r, v);
    EXPECT_EQ(SONDROI_getbits(&r, 4), 10u);
    EXPECT_EQ(SONDROI_getbits(&r, 8), 0x50u);
    EXPECT_EQ(SONDROI_getbits(&r, 4), 15u);
    EXPECT_EQ(r.p, v + 2);
    EXPECT_EQ(r.bit, 0);

    std::mt19937 rng(11);
    Bytes data(4096);
    for (uint8_t& b : data) b = (uint8_t)rng();
    SONDROI_bitreaderinit(&r, data.data());
    size_t pos = 0;
    // Reads are 1 to 25 bits wide; 25 bits starting at bit 7 of a byte span exactly four bytes.
    // The loop stops early enough to leave the last 32 bits of the data unread.
    while (pos + 25 <= data.size() * 8 - 32) {
        int n = 1 + (int)(rng() % 25);
        uint32_t want = 0;
        for (int i = 0; i < n; i++, pos++) want = (want << 1) | ((data[pos / 8] >> (7 - pos % 8)) & 1);
        ASSERT_EQ(SONDROI_getbits(&r, n), want) << pos << " " << n;
        // pos has already moved past the n bits, so this compares the positions after the read.
        ASSERT_EQ((size_t)(r.p - data.data()) * 8 + r.bit, pos);
    }
}

// ---- MPEG frame headers ----

// The standard's tables, by MPEG-1 / MPEG-2 and layer.
const int KBPS[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1}},
};
// Sample rates by the same version row as KBPS; -1 fills the reserved index, which the test below
// skips before it looks anything up.
const int HZ[2][4] = {{44100, 48000, 32000, -1}, {22050, 24000, 16000, -1}};

TEST(SoundMpeg, HeaderVectors) {
    SMPEGHEADER h;
    // 144 * 128000 / 44100 is 417 after the cut, and the result leaves out the 4 header bytes:
    // 413. The padding bit in the next word adds one byte.
    ASSERT_EQ(SONDROI_mpegheader(0xFFFB9064, &h), 413);
    EXPECT_EQ(h.samples, 1152);
    EXPECT_EQ(h.channels, 2);
    EXPECT_EQ(h.bitrate, 128);
    EXPECT_EQ(h.samplerate, 44100);
    EXPECT_EQ(h.version, 3);
    EXPECT_EQ(h.layer, 3);
    EXPECT_EQ(h.mode, 1);
    EXPECT_EQ(h.modeext, 2);
    EXPECT_EQ(h.crc, 0);
    EXPECT_EQ(h.bodylength, 413);
    EXPECT_EQ(SONDROI_mpegheader(0xFFFB9264, &h), 414);
    EXPECT_EQ(h.padding, 1);
    EXPECT_EQ(SONDROI_mpegheader(0xFFE39064, &h), 0); // 11-bit sync (the 2.5 extension)
    EXPECT_EQ(SONDROI_mpegheader(0x7FFB9064, &h), 0);
}

TEST(SoundMpeg, EveryHeaderWordAgainstTheStandardsTables) {
    int usable = 0;
    // The upper 12 sync bits stay set and the other 20 run through every combination, so refused
    // headers are compared as well as usable ones.
    for (uint32_t low = 0; low < (1u << 20); low++) {
        uint32_t word = 0xFFF00000u | low;
        int version = (word >> 19) & 1 ? 1 : 2; // MPEG-1 or MPEG-2
        int layercode = (word >> 17) & 3;
        int brindex = (word >> 12) & 15, srindex = (word >> 10) & 3, pad = (word >> 9) & 1, mode = (word >> 6) & 3;
        int want = 0, samples = 0;
        // Layer code 0, sample rate index 3 and bit rate indexes 0 and 15 must give 0; for these,
        // want keeps its initial value.
        if (layercode != 0 && brindex != 0 && brindex != 15 && srindex != 3) {
            int layer = 4 - layercode;
            int kbps = KBPS[version - 1][layer - 1][brindex];
            int hz = HZ[version - 1][srindex];
            int bytes;
            if (layer == 1) {
                samples = 384;
                // Layer 1 counts in slots of 4 bytes, so the division is cut before the
                // multiplication. 32 kbit/s at 44100 Hz gives 8 slots, or 32 bytes, and padding
                // adds a whole slot to make 36.
                bytes = (12 * kbps * 1000 / hz + pad) * 4;
            } else if (layer == 2 || version == 1) {
                samples = 1152;
                bytes = 144 * kbps * 1000 / hz + pad;
            } else {
                samples = 576;
                bytes = 72 * kbps * 1000 / hz + pad;
            }
            want = bytes - 4;
        }
        SMPEGHEADER h = {};
        int got = SONDROI_mpegheader(word, &h);
        ASSERT_EQ(got, want) << std::hex << word;
        if (!want) continue;
        usable++;
        ASSERT_EQ(h.samples, samples) << std::hex << word;
        ASSERT_EQ(h.samplerate, HZ[version - 1][srindex]);
        ASSERT_EQ(h.bitrate, KBPS[version - 1][3 - layercode][brindex]);
        ASSERT_EQ(h.channels, mode == 3 ? 1 : 2);
        // The header bit is inverted: a set bit means that no checksum follows.
        ASSERT_EQ(h.crc, ((word >> 16) & 1) ? 0 : 1);
        ASSERT_EQ(h.version, version == 1 ? 3 : 2);
        ASSERT_EQ(h.samplerateindex, srindex);
        ASSERT_EQ(h.bitrateindex, brindex);
        ASSERT_EQ(h.bodylength, want);
    }
    // The product is 516096. Without this count, a decoder and a reference that both refused too
    // much would still agree.
    EXPECT_EQ(usable, 2 * 3 * 14 * 3 * 2 * 1024); // version, layer, bit rate, rate, protection, bits 0-9
}

// n frames of the header word with zero bodies.
Bytes frames(uint32_t word, int n) {
    SMPEGHEADER h;
    // The body length excludes the header, so four header bytes plus body zeros place the next
    // header exactly where the search expects it.
    int body = SONDROI_mpegheader(word, &h);
    Bytes out;
    for (int i = 0; i < n; i++) {
        out.push_back((uint8_t)(word >> 24));
        out.push_back((uint8_t)(word >> 16));
        out.push_back((uint8_t)(word >> 8));
        out.push_back((uint8_t)word);
        out.insert(out.end(), (size_t)body, 0);
    }
    return out;
}

// A match needs seven headers, each found at the distance given by the one before. Six are too
// few, while three of layer 2 followed by four of layer 1 count, so the layer may change within
// the run.
TEST_F(SoundTest, SyncSearchFindsSevenFramesInARow) {
    std::mt19937 rng(5);
    Bytes junk(777);
    for (uint8_t& b : junk) b = (uint8_t)rng();
    junk[100] = 0xFF, junk[101] = 0xFB, junk[102] = 0x90, junk[103] = 0x64; // one lone header in the junk
    struct Case {
        const char* name;
        Bytes data;
        int64_t want;
    } cases[] = {
        {"frames", frames(0xFFFB9064, 7), 0},
        {"junk then frames", junk, 777},
        {"six then garbage", frames(0xFFFB9064, 6), -1},
        {"empty", {}, -1},
        {"mixed layers", frames(0xFFFD9004, 3), 0},
    };
    // Appended here because the table rows hold only the first part of their data; the frames then
    // start at 777, the length of the junk.
    Bytes more = frames(0xFFFB9264, 10);
    cases[1].data.insert(cases[1].data.end(), more.begin(), more.end());
    Bytes garbage(5000, 0x11);
    cases[2].data.insert(cases[2].data.end(), garbage.begin(), garbage.end());
    Bytes l1 = frames(0xFFFF1800, 4); // layer 1 frames after layer 2 ones
    cases[4].data.insert(cases[4].data.end(), l1.begin(), l1.end());
    for (const Case& c : cases) {
        FSTREAM* s = soundtest::openbytes(c.data);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(SONDROI_mpegsync(s), c.want) << c.name;
        FSTREAM_close(s);
    }
}

// ---- CD-XA sectors ----

TEST(SoundXa, SectorsPackAndUnpackForBothLayoutsAndRates) {
    std::mt19937 rng(9);
    for (int channels : {1, 2})
        for (int rate : {18900, 37800}) {
            Bytes units(SONDRO_XAUNITS * SONDRO_XAUNITSIZE);
            for (uint8_t& b : units) b = (uint8_t)rng();
            // The fill makes the zero check on bytes 2312 to 2335 meaningful. Those bytes follow
            // the 8-byte header and 18 groups of 128 bytes.
            Bytes sector(SONDRO_XASECTORSIZE, 0xEE);
            SONDROI_xainterleave(units.data(), sector.data(), channels, rate);
            uint8_t coding = (uint8_t)((rate == 18900 ? 4 : 0) + (channels == 2));
            EXPECT_EQ(Bytes(sector.begin(), sector.begin() + 8), (Bytes{1, 1, 0x64, coding, 1, 1, 0x64, coding}));
            for (int i = 2312; i < 2336; i++) EXPECT_EQ(sector[i], 0) << i;
            // Every sample and parameter byte where the layout puts it.
            for (int g = 0; g < 18; g++) {
                const uint8_t* group = &sector[8 + g * 128];
                for (int u = 0; u < 8; u++) {
                    const uint8_t* unit = &units[(g * 8 + u) * 16];
                    // A unit is two parameter bytes and 14 bytes of samples. Unit 5 has its
                    // parameters at group bytes 9 and 13.
                    EXPECT_EQ(group[(u / 4) * 8 + u % 4], unit[0]);
                    EXPECT_EQ(group[(u / 4) * 8 + 4 + u % 4], unit[1]);
                    for (int m = 0; m < 28; m++) {
                        // Samples are 4 bits, low half first. Sample 3 of unit 5 moves from the
                        // high half of unit byte 3 to the high half of group byte 30.
                        int want = (unit[2 + m / 2] >> (4 * (m & 1))) & 15;
                        int have = (group[16 + m * 4 + u / 2] >> (4 * (u & 1))) & 15;
                        ASSERT_EQ(have, want) << g << " " << u << " " << m;
                    }
                }
            }
            Bytes back(units.size(), 0xCC);
            SONDROI_xadeinterleave(sector.data(), back.data());
            EXPECT_EQ(back, units);
        }
}

TEST(SoundName, NameBufferWalksStringsAndRefusesLongPaths) {
    const char run[] = "first.wav\0second.aif\0";
    // The return value points past the terminator, so a run of names can be walked: 9 characters
    // plus one gives 10, then 11 more give 21.
    const char* next = SONDROI_setname(run);
    EXPECT_STREQ(SONDROI_name(), "first.wav");
    EXPECT_EQ(next, run + 10);
    next = SONDROI_setname(next);
    EXPECT_STREQ(SONDROI_name(), "second.aif");
    EXPECT_EQ(next, run + 21);

    std::string fits(511, 'a'), toolong(512, 'b');
    SONDROI_setname(fits.c_str());
    EXPECT_EQ(std::string(SONDROI_name()), fits);
    // 511 characters are the longest name kept. A longer one is refused, yet the pointer still
    // moves past it, so a walk can go on.
    EXPECT_EQ(SONDROI_setname(toolong.c_str()), toolong.c_str() + 513);
    EXPECT_STREQ(SONDROI_name(), ""); // opening it fails instead of opening a cut name
}

} // namespace

TEST(SoundCrc, CheckValueWholeAndInPieces) {
    const char* text = "123456789";
    EXPECT_EQ(SONDROI_crc16(text, 9), 0x28C4);
    // Feeding the result of one piece into the next must equal one pass over the whole text, and
    // zero bytes must return the start value unchanged.
    uint16_t crc = SONDRO_CRC16START;
    crc = SONDROI_crc16update(text, 4, crc);
    crc = SONDROI_crc16update(text + 4, 5, crc);
    EXPECT_EQ(crc, 0x28C4);
    EXPECT_EQ(SONDROI_crc16(text, 0), SONDRO_CRC16START);
}
