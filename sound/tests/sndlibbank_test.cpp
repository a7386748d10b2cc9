// The engine's sample-bank reader on the bank the data builder writes with
// the sound-file conversion library.
#include "sound/vesk/vesk.h"
#include "tools/mkdata/lib/sndfiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

std::vector<uint8_t> readfile(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
}

TEST(LibraryBank, TheEngineReadsEveryZone) {
    const char* tmp = std::getenv("HOCKEY_TEST_TMP");
    std::filesystem::path dir = tmp && *tmp ? tmp : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(dir);
    std::string path = (dir / ("sndlib-" + std::to_string(::getpid()) + ".bnk")).string();
    std::string error;
    ASSERT_TRUE(mkdata::write_snd_pc_bank(path, &error)) << error;
    std::vector<uint8_t> bank = readfile(path);
    std::filesystem::remove(path);
    ASSERT_GT(bank.size(), 20u);
    // The bank's header words give its whole size.
    ASSERT_EQ(VESK_samplebankbytes(bank.data()), bank.size());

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
    z.header = VESK_samplebankheader(bank.data(), mkdata::SNDBANK_TONE);
    const uint8_t* cur = z.header + 4;
    VESK_parsezone(&cur, &z, bank.data(), uint32_t(bank.size()));
    std::vector<int16_t> tone = mkdata::snd_tone(mkdata::SNDBANK_TONEFRAMES);
    ASSERT_LE(z.dataoffset[0] + tone.size() * 2, bank.size());
    EXPECT_EQ(std::memcmp(bank.data() + z.dataoffset[0], tone.data(), tone.size() * 2), 0);
}

}  // namespace
