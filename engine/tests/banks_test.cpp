// The animation library over an archive the data builder's writer makes:
// the bank list, banks used in place, ids, the load-time cache, refusals.
#include "engine/anim/banks.h"
#include "sys/tests/test_pool.h"
#include "engine/tests/anim_fixture.h"
#include "sys/abort/abort.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/archive.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace animtest;

std::vector<std::string> g_refusals;
int record(const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    g_refusals.push_back(text);
    return 0;
}

// A bank of the records given: 12 unread bytes, the count, the offsets.
mkdata::Bytes bank(const std::vector<Built>& anims) {
    mkdata::Bytes b(16 + 4 * anims.size(), 0);
    uint32_t n = uint32_t(anims.size());
    std::memcpy(&b[12], &n, 4);
    for (size_t k = 0; k < anims.size(); k++) {
        while (b.size() % 4) b.push_back(0);
        uint32_t at = uint32_t(b.size());
        std::memcpy(&b[16 + 4 * k], &at, 4);
        b.insert(b.end(), anims[k].bytes.begin(), anims[k].bytes.end());
    }
    return b;
}

mkdata::Bytes list(const std::vector<std::pair<const char*, uint32_t>>& banks) {
    mkdata::Bytes l(4 + 20 * banks.size(), 0);
    uint32_t n = uint32_t(banks.size());
    std::memcpy(&l[0], &n, 4);
    for (size_t i = 0; i < banks.size(); i++) {
        std::memcpy(&l[4 + 20 * i], banks[i].first, std::strlen(banks[i].first));
        std::memcpy(&l[20 + 20 * i], &banks[i].second, 4);
    }
    return l;
}

class Banks : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_MemPool();
        saved_ = SYS_aborthook;
        SYS_aborthook = record;
        g_refusals.clear();
    }
    void TearDown() override {
        gAnimBanks.Free();
        SYS_aborthook = saved_;
    }
    SYS_ABORTHOOK saved_ = nullptr;
};

TEST_F(Banks, IdsNameAnimationsOfBanksUsedInPlace) {
    Built plain = segments(0), cached = segments(ANF_DECODEATLOAD);
    mkdata::Bytes broken = bank({plain});
    broken[16] = 0xF0; // its record's offset far outside
    auto archive = mkdata::make_archive(mkdata::ArchiveForm::BIGF,
                                        {{"krv.4dk", list({{"skate", 1}, {"later", 0}, {"broken", 1}, {"stick", 1}})},
                                         {"skate.bnm", bank({plain, cached})},
                                         {"broken.bnm", broken},
                                         {"stick.bnm", bank({plain, plain, plain, plain, plain, plain})}});
    ASSERT_TRUE(gAnimBanks.Load("krv.4dk", archive.data(), archive.size()));
    EXPECT_EQ(gAnimBanks.Count(), 4);
    EXPECT_STREQ(gAnimBanks.GetBank(1)->name, "later");
    EXPECT_EQ(gAnimBanks.GetBank(1)->bank, nullptr); // not flagged for loading
    EXPECT_EQ(gAnimBanks.GetBank(2)->bank, nullptr); // refused
    ASSERT_EQ(g_refusals.size(), 1u);
    EXPECT_NE(g_refusals[0].find("broken.bnm"), std::string::npos);
    EXPECT_EQ(gAnimBanks.GetBank(4), nullptr);
    EXPECT_EQ(gAnimBanks.GetBank(-1), nullptr);
    // 3 << 16 | 5: animation 5 of bank 3, where it lies in the image.
    AnimRecord r = gAnimBanks.GetAnim(3u << 16 | 5);
    ASSERT_NE(r.base, nullptr);
    EXPECT_GE(r.base, archive.data());
    EXPECT_LT(r.base, archive.data() + archive.size());
    EXPECT_EQ(r.Frames(), 6);
    EXPECT_EQ(gAnimBanks.GetAnim(3u << 16 | 6).base, nullptr);
    EXPECT_EQ(gAnimBanks.GetAnim(1u << 16).base, nullptr);
    // The cache holds the flagged animation, decoded as it would be in play.
    EXPECT_EQ(gAnimBanks.CountFlaggedFrames(), 6);
    ASSERT_TRUE(gAnimBanks.BuildCache());
    const float* rows = gAnimBanks.CachedRows(gAnimBanks.GetAnim(1));
    ASSERT_NE(rows, nullptr);
    float fresh[6 * AN_MAXCHANNELS];
    ASSERT_EQ(ANDecodeAnim(gAnimBanks.GetAnim(1), fresh), 1);
    EXPECT_EQ(std::memcmp(rows, fresh, sizeof fresh), 0);
    EXPECT_EQ(gAnimBanks.CachedRows(gAnimBanks.GetAnim(0)), nullptr);
    // Loading the same image again reads it as it is.
    ASSERT_TRUE(gAnimBanks.Load("krv.4dk", archive.data(), archive.size()));
    EXPECT_EQ(gAnimBanks.GetAnim(3u << 16 | 5).Frames(), 6);
}

TEST_F(Banks, AMissingOrDamagedListIsRefused) {
    auto none = mkdata::make_archive(mkdata::ArchiveForm::BIGF, {{"other", {1, 2, 3}}});
    EXPECT_FALSE(gAnimBanks.Load("krv.4dk", none.data(), none.size()));
    mkdata::Bytes l = list({{"a", 1}});
    l[0] = 200; // 200 banks in 24 bytes
    auto lying = mkdata::make_archive(mkdata::ArchiveForm::C0FB, {{"krv.4dk", l}});
    EXPECT_FALSE(gAnimBanks.Load("krv.4dk", lying.data(), lying.size()));
    EXPECT_EQ(gAnimBanks.Count(), 0);
    EXPECT_EQ(g_refusals.size(), 2u);
}

} // namespace

#include "tools/mkdata/lib/anims.h"

namespace {

// A skating stride: root moving on with a varying step and bobbing, the
// body channels swinging in straight pieces of a few frames.
mkdata::AnimSource stride(int frames, int body) {
    mkdata::AnimSource s;
    s.name = "stride";
    s.flags = ANF_CYCLIC;
    int x = -300, z = 40;
    for (int n = 0; n < frames; n++) {
        std::vector<int> f{x, (n * 37) % 90 - 45, z};
        x += 3 + (n % 5);
        z -= (n % 3) - 1;
        for (int k = 0; k < body; k++) {
            int piece = n / (2 + k % 3);
            int step = ((piece + k) % 4) - 2;
            f.push_back(-100 + 7 * k + step * (n % (2 + k % 3)) + piece * 5);
        }
        s.frames.push_back(f);
    }
    return s;
}

TEST(AnimEncoder, RecordsDecodeBitExactToTheirSource) {
    struct Case {
        int frames, body;
    };
    for (Case c : {Case{1, 5}, Case{2, 0}, Case{17, 12}, Case{40, 77}}) {
        mkdata::AnimSource s = stride(c.frames, c.body);
        // Make every body channel truly linear within the encoder's segments:
        // rebuild the body from per-frame steps that change every third frame.
        for (int n = 1; n < c.frames; n++)
            for (int k = 3; k < 3 + c.body; k++) s.frames[n][k] = s.frames[n - 1][k] + ((n / 3 + k) % 5) - 2;
        mkdata::Bytes r = mkdata::encode_anim(s);
        ASSERT_FALSE(r.empty()) << c.frames;
        std::vector<float> rows(size_t(c.frames) * AN_MAXCHANNELS);
        ASSERT_EQ(ANDecodeAnim(AnimRecord{r.data(), int(r.size())}, rows.data()), 1) << c.frames;
        for (int n = 0; n < c.frames; n++)
            for (int k = 0; k < 3 + c.body; k++)
                ASSERT_EQ(rows[size_t(n) * AN_MAXCHANNELS + size_t(k)], float(s.frames[n][k]))
                    << c.frames << " frame " << n << " channel " << k;
    }
    mkdata::AnimSource far = stride(3, 0);
    far.frames[0][0] = 600; // a start past 511
    EXPECT_TRUE(mkdata::encode_anim(far).empty());
}

} // namespace
