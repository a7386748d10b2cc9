// The software reverb: delay lengths, an impulse against a reference model,
// idling, switching off, refused data.
#include "vesk_fixture.h"

#include "sound/vesk/mixer.h"

#include <cmath>
#include <cstring>

namespace {

class Reverb : public vesktest::Engine {
  protected:
    void SetUp() override {
        Engine::SetUp();
        ASSERT_EQ(start(), 0);
    }
    std::vector<int> delays() {
        int d[16];
        int n = VESK_reverbdelays(d, 16);
        return std::vector<int>(d, d + n);
    }
};

TEST_F(Reverb, TheBuiltInDataGivesPrimeDelays) {
    ASSERT_EQ(VESK_seteffect(0x10, 70, 2, nullptr, -1), 0);
    EXPECT_EQ(delays(), (std::vector<int>{2207, 1543, 1087, 751}));
    EXPECT_NE(VESK_sendhook, nullptr);
    // Effect 0 takes the hooks away at once.
    ASSERT_EQ(VESK_seteffect(0x10, 70, 0, nullptr, -1), 0);
    EXPECT_EQ(VESK_sendhook, nullptr);
    EXPECT_EQ(VESK_processhook, nullptr);
    EXPECT_TRUE(delays().empty());
}

TEST_F(Reverb, EffectDataBuildsItsFiltersAndBadDataFallsBack) {
    const uint8_t zero[] = {'F', 'X', 0, 0, 1, 1, 0, 250, 0, 0, 64, 0, 0, 10, 64, 0};
    VESK_seteffectsize(sizeof zero);
    ASSERT_EQ(VESK_seteffect(0x10, 70, 1, zero, -1), 0);
    EXPECT_EQ(delays(), (std::vector<int>{3, 223})); // 0 ms: 3 frames; 10 ms: 220 frames, next prime 223
    std::vector<uint8_t> twelve{'F', 'X', 0, 0, 12, 0, 0, 250};
    twelve.resize(8 + 48, 0);
    VESK_seteffectsize(uint32_t(twelve.size()));
    VESK_seteffect(0x10, 70, 1, twelve.data(), -1);
    EXPECT_EQ(delays(), (std::vector<int>{2207, 1543, 1087, 751}));
    const uint8_t header[] = {'F', 'X', 0, 0, 0, 0};
    VESK_seteffectsize(sizeof header);
    VESK_seteffect(0x10, 70, 1, header, -1);
    EXPECT_EQ(delays(), (std::vector<int>{2207, 1543, 1087, 751}));
    const uint8_t cut[] = {'F', 'X', 0, 0, 3, 0, 0, 250, 0, 5, 1, 1};
    VESK_seteffectsize(sizeof cut);
    VESK_seteffect(0x10, 70, 1, cut, -1);
    EXPECT_EQ(delays(), (std::vector<int>{2207, 1543, 1087, 751}));
    VESK_seteffect(0x10, 0, 0, nullptr, -1);
}

TEST_F(Reverb, AnImpulseFollowsTheReferenceModel) {
    // One stage-0 filter: 1 ms (22 frames -> 23), g = 64/127, damping x = 32/127, D = 250.
    const uint8_t data[] = {'F', 'X', 0, 0, 1, 0, 0, 250, 0, 1, 64, 32};
    VESK_seteffectsize(sizeof data);
    ASSERT_EQ(VESK_seteffect(0x10, 70, 1, data, -1), 0);
    ASSERT_EQ(delays(), std::vector<int>{23});
    std::vector<float> model(23, 0.0f);
    float g = 64.0f / 127.0f, x = 32.0f / 127.0f, s = 0, a1 = x, a0 = 1.0f - x;
    int pos = 0;
    static float bus0[VESK_BLOCK], bus1[VESK_BLOCK];
    float* buses[2] = {bus0, bus1};
    float impulse[VESK_BLOCK] = {};
    impulse[0] = 1.0f;
    for (int block = 0; block < 4; ++block) {
        std::memset(bus0, 0, sizeof bus0);
        std::memset(bus1, 0, sizeof bus1);
        if (block == 0) VESK_sendhook(impulse, VESK_BLOCK, 32767, 0);
        VESK_processhook(buses, 2, VESK_BLOCK);
        for (int i = 0; i < VESK_BLOCK; ++i) {
            float v = block == 0 && i == 0 ? 1.0f : 0.0f;
            float& e = model[size_t(pos)];
            float y = e - g * v;
            float w = v + g * y;
            s = a1 * s + a0 * w;
            e = s;
            pos = (pos + 1) % 23;
            ASSERT_NEAR(bus0[i], y, 1e-6) << block << ":" << i;
            ASSERT_EQ(bus1[i], bus0[i]); // both channels hear stage 0
        }
    }
    VESK_seteffect(0x10, 0, 0, nullptr, -1);
}

TEST_F(Reverb, TheReverbIdlesAfter2000BlocksWithoutASend) {
    ASSERT_EQ(VESK_seteffect(0x10, 70, 2, nullptr, -1), 0);
    EXPECT_EQ(VESK_reverbidle(), 2000);
    static float bus0[VESK_BLOCK], bus1[VESK_BLOCK];
    float* buses[2] = {bus0, bus1};
    float one[1] = {1.0f};
    VESK_sendhook(one, 1, 32767, 0);
    for (int b = 0; b < 1999; ++b) VESK_processhook(buses, 2, VESK_BLOCK);
    EXPECT_EQ(VESK_reverbidle(), 1999);
    VESK_processhook(buses, 2, VESK_BLOCK);
    EXPECT_EQ(VESK_reverbidle(), 2000);
    // A send with gain 0 leaves it idle; a real one wakes it.
    VESK_sendhook(one, 1, 0, 0);
    VESK_processhook(buses, 2, VESK_BLOCK);
    EXPECT_GT(VESK_reverbidle(), 2000);
    VESK_sendhook(one, 1, 100, 0);
    EXPECT_EQ(VESK_reverbidle(), 0);
    VESK_seteffect(0x10, 0, 0, nullptr, -1);
}

} // namespace

#include "tools/mkdata/lib/sound.h"

namespace {

TEST_F(Reverb, TheBuildersEffectDataPlaysAsWritten) {
    auto fx = mkdata::effect_data({{100, 64, 0}, {70, 64, 95}}, {{49, 76, 0}}, {{34, 76, 95}, {0, 10, 10}}, 250);
    ASSERT_EQ(fx.size(), size_t(8 + 4 * 5));
    VESK_seteffectsize(uint32_t(fx.size()));
    ASSERT_EQ(VESK_seteffect(0x10, 70, 1, fx.data(), -1), 0);
    EXPECT_EQ(delays(), (std::vector<int>{2207, 1543, 1087, 751, 3}));
    VESK_seteffect(0x10, 0, 0, nullptr, -1);
}

} // namespace
