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

namespace {

// A listener property set that records what is set (no device here has one).
struct Listener {
    int support = 3;
    int failat = 0; // the property whose Set fails, 0 none
    std::vector<std::pair<int, uint32_t>> sets;
};
int listener_support(void* c) { return static_cast<Listener*>(c)->support; }
int listener_set(void* c, int property, const void* value, int bytes) {
    auto* l = static_cast<Listener*>(c);
    if (bytes != 4) return -1;
    uint32_t v;
    std::memcpy(&v, value, 4);
    l->sets.emplace_back(property, v);
    return property == l->failat ? -1 : 0;
}
uint32_t fbits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}
float bitsf(uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

TEST_F(Reverb, TheEaxEnvironmentTable) {
    Listener l;
    VeskPropertySet set{listener_support, listener_set, &l};
    // No listener: the request is kept and -1 returned.
    EXPECT_EQ(VESK_eaxenvironment(10, 167772, -1), -1);
    VESK_seteaxdevice(&set);
    l.support = 1; // get only: no listener
    EXPECT_EQ(VESK_eaxopen(1), 0);
    l.support = 3;
    EXPECT_EQ(VESK_eaxopen(0), 0); // not wanted
    EXPECT_TRUE(l.sets.empty());
    // Opening sends the kept request: environment 2, volume 1.0, about a second's decay.
    EXPECT_EQ(VESK_eaxopen(1), 1);
    ASSERT_EQ(l.sets.size(), 3u);
    EXPECT_EQ(l.sets[0], std::make_pair(1, uint32_t(2)));
    EXPECT_EQ(l.sets[1], std::make_pair(2, fbits(1.0f)));
    EXPECT_EQ(l.sets[2].first, 3);
    EXPECT_NEAR(bitsf(l.sets[2].second), 1.0, 0.001);
    // The game's own data: environment 1 at volume 0 (the software reverb plays the room).
    const std::pair<int, int> rows[] = {{0, 1},  {1, 1},   {2, 1},  {3, 11},  {30, 0}, {55, 10},
                                        {100, 10}, {120, 10}, {121, 9}, {76, 25}, {4, 9}};
    for (auto [id, env] : rows) {
        l.sets.clear();
        EXPECT_EQ(VESK_eaxenvironment(id, 1000, 1000), 0) << id;
        ASSERT_GE(l.sets.size(), 2u);
        EXPECT_EQ(l.sets[0], std::make_pair(1, uint32_t(env))) << id;
        EXPECT_EQ(l.sets[1].second, fbits(id <= 1 ? 0.0f : 1.0f)) << id;
        EXPECT_EQ(l.sets.size(), id <= 1 ? 2u : 4u) << id; // ids 0 and 1 leave decay and damping alone
    }
    l.sets.clear();
    EXPECT_EQ(VESK_eaxenvironment(10, -1, 16777215), 0);
    ASSERT_EQ(l.sets.size(), 3u);
    EXPECT_EQ(l.sets[2].first, 4);
    EXPECT_NEAR(bitsf(l.sets[2].second), 1.0, 1e-6);
    // A failing Set ends the call; what was set stays set.
    l.failat = 2;
    l.sets.clear();
    EXPECT_EQ(VESK_eaxenvironment(10, 5, 5), -1);
    EXPECT_EQ(l.sets.size(), 2u);
    VESK_eaxclose();
    EXPECT_EQ(VESK_eaxenvironment(2, -1, -1), -1);
    VESK_seteaxdevice(nullptr);
}

} // namespace
