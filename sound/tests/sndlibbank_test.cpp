// The engine's readers on files the sound-file conversion library writes:
// the sample-bank reader on the data builder's bank, and a stream voice
// playing a chunk stream.
#include "vesk_fixture.h"
#include "sys/tests/test_pool.h"

#include "sound/vesk/vesk.h"
#include "soundlib/model/model.h"
#include "soundlib/samplerep/samplerep.h"
#include "sys/fstream/fstream.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/sndfiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

// Round-trips sounds through files: the conversion library writes them, readfile loads them whole,
// and the engine's readers work on the bytes in memory. The bank test compares each zone with the
// constants the data builder used and then the tone's raw samples. The stream test writes a tone
// as a chunk stream, queues it on a stream voice and compares the mixed output with the source.
// Both take their paths from scratch and delete the file once it is loaded.
std::vector<uint8_t> readfile(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened reads as empty, which the caller has to notice by the size.
    if (!f) return out;
    // An int, because EOF must stay distinct from the byte 0xFF.
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
}

// The process id keeps test programs running side by side apart, and the suffix separates the
// files within one process. An empty environment variable counts as unset.
std::string scratch(const char* suffix) {
    const char* tmp = std::getenv("HOCKEY_TEST_TMP");
    std::filesystem::path dir = tmp && *tmp ? tmp : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(dir);
    return (dir / ("sndlib-" + std::to_string(::getpid()) + suffix)).string();
}

TEST(LibraryBank, TheEngineReadsEveryZone) {
    std::string path = scratch(".bnk");
    std::string error;
    ASSERT_TRUE(mkdata::write_snd_pc_bank(path, &error)) << error;
    std::vector<uint8_t> bank = readfile(path);
    // Deleted before the checks, since a failing ASSERT would leave the test and the file behind.
    std::filesystem::remove(path);
    ASSERT_GT(bank.size(), 20u);
    // The bank's header words give its whole size.
    ASSERT_EQ(VESK_samplebankbytes(bank.data()), bank.size());

    // loopend is the last frame inside the loop, so looping the whole tone ends at its frame count
    // less 1. A pair of -1 means no loop.
    struct Want {
        int element, codec, frames, loopstart, loopend;
    } wants[] = {
        {mkdata::SNDBANK_TONE, 8, mkdata::SNDBANK_TONEFRAMES, 0, mkdata::SNDBANK_TONEFRAMES - 1},
        {mkdata::SNDBANK_NOISE, 10, mkdata::SNDBANK_NOISEFRAMES, -1, -1},
        {mkdata::SNDBANK_VOWEL, 4, mkdata::SNDBANK_VOWELFRAMES, -1, -1},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.element);
        const uint8_t* h = VESK_samplebankheader(bank.data(), w.element);
        ASSERT_NE(h, nullptr);
        VeskZone z;
        z.header = h;
        const uint8_t* cur = h + 4;
        EXPECT_EQ(VESK_parsezone(&cur, &z, bank.data(), uint32_t(bank.size())), 0); // one zone
        EXPECT_TRUE(z.valid);
        EXPECT_EQ(z.codec, w.codec);
        EXPECT_EQ(z.channels, 1);
        EXPECT_EQ(z.rate, uint32_t(mkdata::SNDFILE_RATE));
        EXPECT_EQ(z.length, w.frames);
        EXPECT_EQ(z.loopstart, w.loopstart);
        EXPECT_EQ(z.loopend, w.loopend);
        ASSERT_LT(z.dataoffset[0], bank.size());
    }
    // The tone's 16-bit samples sit where its zone says.
    VeskZone z;
    // The loop above has already asserted that this header exists.
    z.header = VESK_samplebankheader(bank.data(), mkdata::SNDBANK_TONE);
    const uint8_t* cur = z.header + 4;
    VESK_parsezone(&cur, &z, bank.data(), uint32_t(bank.size()));
    std::vector<int16_t> tone = mkdata::snd_tone(mkdata::SNDBANK_TONEFRAMES);
    // Keeps the comparison below from reading past the bank.
    ASSERT_LE(z.dataoffset[0] + tone.size() * 2, bank.size());
    EXPECT_EQ(std::memcmp(bank.data() + z.dataoffset[0], tone.data(), tone.size() * 2), 0);
}

class LibraryStream : public vesktest::Engine {};

TEST_F(LibraryStream, AStreamVoicePlaysItSampleForSample) {
    ASSERT_EQ(start(), 0);
    std::vector<uint8_t> block(VESK_streamvoicesize(4, 40) + 65536, 0);
    int v = VESK_openstreamvoice(nullptr, 4, 40, block.data(), block.size());
    ASSERT_GE(v, 0);

    // A mono PC stream of 16-bit blocks, 15 chunks a second, written in the
    // library's memory pool (once for the process).
    TEST_MemPool();
    std::vector<int16_t> x = mkdata::snd_tone(10000);
    SINFO* info = static_cast<SINFO*>(MEM_malloc(sizeof(SINFO)));
    SONDRO_initsinfo(info);
    SSOUND* t = info->tracks[0];
    // The format and frame count go in first: SONDROI_allocsamples gets only the track, so it has
    // to size the buffer from them.
    t->samplerep = SONDRO_S16L_BLK;
    t->numframes = int32_t(x.size());
    t->samplerate = mkdata::SNDFILE_RATE;
    // Success is 0 here but 1 for the create, write and close calls below.
    ASSERT_EQ(SONDROI_allocsamples(t), 0);
    std::memcpy(t->samples[0], x.data(), x.size() * 2);
    std::string path = scratch(".asf");
    FSTREAM* s = FSTREAM_openwrite(path.c_str());
    ASSERT_NE(s, nullptr);
    SINSTANCE* in = nullptr;
    ASSERT_EQ(SONDRO_create(s, &in, 9), 1);
    EXPECT_EQ(SONDRO_write(in, info, 0), 1);
    // The writer is closed before the stream under it, and both before the file is read back, so
    // that nothing is still buffered.
    EXPECT_EQ(SONDRO_wclose(in), 1);
    FSTREAM_close(s);
    SONDRO_freesinfo(info);
    std::vector<uint8_t> asf = readfile(path);
    std::filesystem::remove(path);

    ASSERT_GT(VESK_queuestreammem(v, 0, asf.data(), uint32_t(asf.size())), 0);
    std::vector<int16_t> out;
    // 42 passes of 256 make 10752 frames, which leaves room for 1752 frames of lead-in before the
    // 9000 compared. The feeder is called by hand ahead of each render.
    for (int at = 0; at < 10500; at += 256) {
        VESK_streamfeeder();
        auto part = vesktest::render(256);
        out.insert(out.end(), part.begin(), part.end());
    }
    size_t first = 0;
    while (first < out.size() / 2 && out[2 * first] == 0) ++first;
    ASSERT_LT(first, size_t(2048));
    // The tone fades in from 0: its first sample may be silent.
    if (first > 0 && x[0] == 0) --first;
    ASSERT_LE(2 * (first + 9000), out.size());
    for (size_t i = 0; i < 9000; ++i) {
        // The voice plays at about 0.742 of full scale, so a source value of 10000 is expected
        // near 7421; the tolerance of 1 covers rounding. The mono source must reach both channels
        // equally.
        ASSERT_NEAR(out[2 * (first + i)], x[i] * 24318.0 / 32767.0, 1.0) << i;
        ASSERT_EQ(out[2 * (first + i) + 1], out[2 * (first + i)]);
    }
    VESK_closestreamvoice(v);
}

}  // namespace
