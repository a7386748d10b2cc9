// The device as a listener meets it: a tone played through the null device
// and its WAVE file, the SDL period against the first lead, the lead after a
// stall, and capture.
#include "vesk_fixture.h"

#include "tools/mkdata/lib/sound.h"

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace device_test {

namespace {

using vesktest::Engine;
namespace ds = plat::dsound;

// A looped tone of 50-frame cycles (441 Hz at 22050 Hz), a whole number of
// cycles long, so the loop joins without a seam.
constexpr int kCycle = 50;
int16_t tone(int64_t i) { return int16_t(std::lround(12000.0 * std::sin(2 * M_PI * double(i % kCycle) / kCycle))); }

class Listening : public Engine {
  protected:
    std::string wav;
    mkdata::Bytes bank;
    void SetUp() override {
        Engine::SetUp();
        std::filesystem::create_directories(std::getenv("HOCKEY_TEST_TMP"));
        wav = (std::filesystem::path(std::getenv("HOCKEY_TEST_TMP")) / "listening.wav").string();
        ds::set_backend(ds::Backend::null);
        ds::null_set_wave_file(wav.c_str());
    }
    void TearDown() override {
        Engine::TearDown();
        ds::null_set_wave_file(nullptr);
    }
    // Moves the manual clock by ms and waits for the service step it wakes.
    bool advance(uint32_t ms) {
        uint32_t steps = VESK_servicesteps();
        plat::clock_advance(ms);
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (VESK_servicesteps() == steps && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
        return VESK_servicesteps() != steps;
    }
};

TEST_F(Listening, ATonePlaysTenSecondsWithoutAGapOrAJump) {
    ASSERT_EQ(start(), 0);
    const int length = kCycle * 40;
    std::vector<int16_t> x(length);
    for (int i = 0; i < length; ++i) x[size_t(i)] = tone(i);
    mkdata::BankZone z{{{133, length}, {160, 7}, {132, 22050}, {134, 0}, {135, length - 1}}, {}, {mkdata::pcm16(x)}};
    bank = mkdata::sample_bank({mkdata::BankSample{{z}}});
    int slot = -1;
    ASSERT_EQ(VESK_registersamplebank(&slot, bank.data()), 8);
    VESK_lock();
    ASSERT_GE(VESK_startsample(slot, 0, nullptr), 0);
    VESK_unlock();
    // Ten seconds of engine time, one service period at a time.
    for (int ms = 0; ms < 10000; ms += 10) ASSERT_TRUE(advance(10)) << "at " << ms << " ms";
    VESK_releasesamplebank(-1);
    VESK_shutdown(); // the device writes what its cursor passed

    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(info.channels, 2);
    ASSERT_EQ(info.samplerate, 22050);
    std::vector<int16_t> got(size_t(info.frames) * 2);
    ASSERT_EQ(sf_readf_short(f, got.data(), info.frames), info.frames);
    sf_close(f);
    // The cursor passed ten seconds of frames, within a frame's rounding.
    ASSERT_NEAR(double(info.frames), 220500.0, 1.0);
    // The tone starts in the first period and every frame after its start is
    // the tone at the centre's panner gain (24318 / 32767), to a unit.
    int64_t first = 0;
    while (first < info.frames && got[2 * size_t(first)] == 0) ++first;
    ASSERT_LT(first, 441);
    // The frame holding the tone's first non-zero sample is sample 1.
    for (int64_t i = first; i < info.frames; ++i) {
        double want = tone(i - first + 1) * 24318.0 / 32767.0;
        ASSERT_NEAR(got[2 * size_t(i)], want, 1.0) << "frame " << i;
        ASSERT_NEAR(got[2 * size_t(i) + 1], want, 1.0) << "frame " << i;
    }
}

// On the manual clock a step has run when the advance that falls on it
// returns. An advance made under the engine's lock hands its step to the
// service thread, which runs it once the lock is let go; no step is lost or
// run twice, and the steps after it run within their advances again.
TEST_F(Engine, ManualStepsRunWithinTheAdvanceOrOnTheServiceThreadUnderTheLock) {
    ASSERT_EQ(start(), 0);
    VeskConfig c{};
    ASSERT_EQ(VESK_getconfig(&c), 0);
    const uint32_t period = c.set.period;
    ASSERT_GT(period, 0u);
    uint32_t steps = VESK_servicesteps();
    for (uint32_t i = 1; i <= 50; ++i) {
        plat::clock_advance(period);
        ASSERT_EQ(VESK_servicesteps(), steps + i);
    }
    steps = VESK_servicesteps();
    VESK_lock();
    plat::clock_advance(period);
    EXPECT_EQ(VESK_servicesteps(), steps);
    VESK_unlock();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (VESK_servicesteps() == steps && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    ASSERT_EQ(VESK_servicesteps(), steps + 1);
    for (uint32_t i = 2; i <= 10; ++i) {
        plat::clock_advance(period);
        ASSERT_EQ(VESK_servicesteps(), steps + i);
    }
}

TEST_F(Engine, TheLeadComesBackToItsFloorAfterAStall) {
    ASSERT_EQ(start(), 0);
    const VeskRing* g = VESK_ring();
    // Steady output, 224 frames a step; then a stall of 150 ms; then steady
    // again for 80 s of steps. The floor: the first lead, a step's frames
    // and the 16 frames of margin the shrinking keeps.
    const int floor = 432 + 224 + 16;
    int p = 0;
    for (int i = 0; i < 200; ++i) step_at(p = (p + 224) % g->L);
    EXPECT_GE(g->D, floor);
    step_at(p = (p + 3308) % g->L);
    EXPECT_GT(g->D, 3000);
    int lowest = g->D;
    for (int i = 0; i < 8000; ++i) {
        step_at(p = (p + 224) % g->L);
        lowest = std::min(lowest, g->D);
        ASSERT_NE(g->C, 0) << "an underrun while steady, step " << i;
    }
    EXPECT_EQ(lowest, floor);
    EXPECT_EQ(g->D, floor);
}

// A test of the SDL backend (its dummy driver here).
struct SdlEngine : Engine {
    void SetUp() override {
        Engine::SetUp();
        ds::set_backend(ds::Backend::sdl);
    }
};

TEST_F(SdlEngine, TheDevicesPeriodIsWithinTheFirstLead) {
    for (int rate : {11025, 22050, 44100, 48000}) {
        SCOPED_TRACE(rate);
        if (start([rate](VeskConfig& c) { c.set.rate = uint16_t(rate); }) != 0) GTEST_SKIP() << "no SDL audio";
        auto bufs = ds::manual::buffers();
        ASSERT_GE(bufs.size(), 2u);
        uint32_t period = ds::buffer_period(bufs[1]);
        EXPECT_GT(period, 0u);
        EXPECT_LE(int(period), (rate / 50) & ~15);
        EXPECT_GE(int(period) * 2, (rate / 50) & ~15); // not needlessly short
        VESK_shutdown();
    }
}

TEST_F(Engine, NullCaptureGivesSilenceInBlocks) {
    ds::set_backend(ds::Backend::null);
    for (int bits : {16, 8}) {
        SCOPED_TRACE(bits);
        ASSERT_EQ(VESK_capturestart(441, bits, 22050), 0);
        EXPECT_EQ(VESK_capturestart(441, bits, 22050), -18);
        std::vector<uint8_t> block(441 * 2 + 8, 0x55);
        EXPECT_EQ(VESK_captureread(block.data()), -1); // nothing yet
        plat::clock_advance(30); // 661 frames: one block
        ASSERT_EQ(VESK_captureread(block.data()), 0);
        EXPECT_EQ(VESK_captureread(block.data()), -1);
        size_t bytes = 441 * size_t(bits / 8);
        for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(block[i], bits == 8 ? 0x80 : 0) << i;
        for (size_t i = bytes; i < block.size(); ++i) ASSERT_EQ(block[i], 0x55) << i; // no more than a block
        // A reader far behind gets the blocks the buffer still holds.
        plat::clock_advance(300);
        int blocks = 0;
        while (VESK_captureread(block.data()) == 0) ++blocks;
        EXPECT_GE(blocks, 2);
        EXPECT_LE(blocks, 15);
        VESK_capturestop();
    }
    EXPECT_EQ(VESK_captureread(nullptr), -1);
    EXPECT_EQ(VESK_capturestart(0, 16, 22050), -1);
    EXPECT_EQ(VESK_capturestart(441, 12, 22050), -1);
}

TEST_F(SdlEngine, CaptureOpensTheRecordingDeviceOrSaysThereIsNone) {
    int r = VESK_capturestart(512, 16, 22050);
    EXPECT_TRUE(r == 0 || r == -10) << r;
    if (r == 0) {
        EXPECT_EQ(VESK_capturestart(512, 16, 22050), -18);
        VESK_capturestop();
    }
    EXPECT_EQ(VESK_capturestart(512, 16, 22050), r); // stopped: it opens again
    VESK_capturestop();
}

} // namespace

}  // namespace device_test
