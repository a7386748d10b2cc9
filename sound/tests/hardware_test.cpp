// Preloaded hardware voices on the manual device: device sample buffers made
// at bank registration, played by duplicates, polled until they end.
#include "vesk_fixture.h"

#include "tools/mkdata/lib/sound.h"

#include <cstring>

namespace {

namespace ds = plat::dsound;
using mkdata::BankSample;
using mkdata::BankZone;

class Hardware : public vesktest::Engine {
  protected:
    mkdata::Bytes bank;
    int slot = -1;
    void SetUp() override {
        Engine::SetUp();
        ds::manual::set_hw3d_buffers(8);
        VESK_forgetconfig();
        ASSERT_EQ(start([](VeskConfig& c) {
                      c.set.softvoices = 4;
                      c.set.hardvoices = 4;
                      c.set.kindcount = 2;
                      c.set.kinds[0] = 0x91;
                      c.set.kinds[1] = 0x24;
                  }),
                  0);
        std::vector<int16_t> mono(300), left(300), right(300);
        for (int i = 0; i < 300; ++i) mono[size_t(i)] = left[size_t(i)] = right[size_t(i)] = int16_t(i * 3);
        BankZone m{{{133, 300}, {160, 7}, {132, 11025}}, {}, {mkdata::pcm16(mono)}};
        BankZone st{{{133, 300}, {160, 7}, {130, 2}}, {}, {mkdata::pcm16(left), mkdata::pcm16(right)}};
        bank = mkdata::sample_bank({BankSample{{m}}, BankSample{{st}}});
        ASSERT_EQ(VESK_registersamplebank(&slot, bank.data()), 8);
    }
    void TearDown() override {
        if (VESK_isinit()) VESK_releasesamplebank(-1);
        Engine::TearDown();
    }
};

TEST_F(Hardware, APreloadedVoicePlaysItsDeviceSampleBuffer) {
    // The primary, the mixing buffer, and the mono sample's device buffer.
    auto before = ds::manual::buffers();
    ASSERT_EQ(before.size(), 3u);
    uint32_t bytes = 0;
    const uint8_t* data = ds::manual::data(before[2], &bytes);
    ASSERT_EQ(bytes, 600u);
    int16_t s;
    std::memcpy(&s, data + 2 * 100, 2);
    EXPECT_EQ(s, 300);
    int32_t key = VESK_startsample(slot, 0, nullptr);
    ASSERT_GE(key, 0);
    EXPECT_GE(key & 0xFF, 4); // a hardware voice
    auto now = ds::manual::buffers();
    ASSERT_EQ(now.size(), 4u);
    ds::Buffer* voice = now[3];
    EXPECT_TRUE(ds::manual::playing(voice));
    EXPECT_EQ(ds::manual::frequency(voice), 11025u);
    EXPECT_EQ(ds::manual::volume(voice), 0);
    EXPECT_EQ(std::memcmp(ds::manual::data(voice, &bytes), data, 600), 0);
    // The buffer plays out; the poll of every fourth fill frees the voice.
    ds::manual::finish(voice);
    for (int i = 0; i < 4; ++i) vesktest::render(100);
    EXPECT_EQ(VESK_voiceindex(key), -8);
    EXPECT_EQ(ds::manual::buffers().size(), 3u);
}

TEST_F(Hardware, AStereoSampleFallsToTheNextKind) {
    int32_t key = VESK_startsample(slot, 1, nullptr);
    ASSERT_GE(key, 0);
    EXPECT_LT(key & 0xFF, 4); // a software voice
    EXPECT_EQ(ds::manual::buffers().size(), 3u);
    VESK_stopvoice(key);
}

} // namespace
