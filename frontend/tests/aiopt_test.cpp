// The computer opponent's option records: the defaults table, the level
// records' initialisation and the current level.
#include "frontend/data/aiopt.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "tools/mkdata/lib/league.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class AiOptions : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memcpy(saved_, gExhibitionSettings, sizeof saved_);
        std::memset(gExhibitionSettings, 0, sizeof gExhibitionSettings);
        savedLeague_ = gDbTables.leagueSettings;
        savedCount_ = gDbTables.leagueCount;
        gDbTables.leagueSettings = nullptr;
        gDbTables.leagueCount = 0;
    }
    void TearDown() override {
        std::memcpy(gExhibitionSettings, saved_, sizeof saved_);
        gDbTables.leagueSettings = savedLeague_;
        gDbTables.leagueCount = savedCount_;
    }
    uint8_t saved_[148];
    uint8_t* savedLeague_;
    int savedCount_;
};

TEST_F(AiOptions, FreshLevelsHoldTheirColumns) {
    AIOPT_InitLevels(0);
    struct Probe {
        int level, field, value;
    } probes[] = {{2, 44, 0}, {3, 46, 1}, {0, 19, 7}, {3, 43, 5}, {1, 5, 3}, {0, 45, 3}, {3, 9, 2}};
    AI_OPTIONS r;
    for (const Probe& p : probes) {
        AIOPT_ReadLevel(p.level, &r);
        EXPECT_EQ(AIOPT_Get(&r, p.field), p.value) << p.level << " " << p.field;
    }
    for (int k = 0; k < AIOPT_LEVELS; ++k) {
        AIOPT_ReadLevel(k, &r);
        EXPECT_TRUE(r.words[5] & AIOPT_INITIALISED);
        EXPECT_EQ(r.words[5] >> 22, 0u);
        for (int f = 0; f < AIOPT_FIELDS; ++f) EXPECT_EQ(AIOPT_Get(&r, f), AIOPT_GetDefault(f, k)) << k << " " << f;
        // A record filled for the level by the options screens is the same.
        AI_OPTIONS one{};
        AIOPT_FillLevel(&one, k);
        EXPECT_EQ(std::memcmp(&one, &r, sizeof r), 0) << k;
    }
    // Word 2: field 17 in bits 0-3, 18 in 4-7, 5 in 8-11 (4 at level 0).
    AIOPT_ReadLevel(0, &r);
    EXPECT_EQ(r.words[2] & 0xFFF, 0x433u);
    // Where the set-up takes the record from: level 2's word 5 at 20 + 48 +
    // 20; the rules and team words before the records untouched.
    EXPECT_EQ(DB_Get32(gExhibitionSettings, 20 + 48 + 20), 0x384343u); // fields 40-46 and the marker
    for (int b = 0; b < 20; ++b) EXPECT_EQ(gExhibitionSettings[b], 0) << b;
}

TEST_F(AiOptions, EditsSurviveAnInitWithoutForce) {
    AIOPT_InitLevels(0);
    AI_OPTIONS r;
    AIOPT_ReadLevel(1, &r);
    AIOPT_Set(&r, 0, 2);
    AIOPT_WriteLevel(1, &r);
    AIOPT_InitLevels(0);
    AIOPT_ReadLevel(1, &r);
    EXPECT_EQ(AIOPT_Get(&r, 0), 2);
    AIOPT_InitLevels(1);
    AIOPT_ReadLevel(1, &r);
    EXPECT_EQ(AIOPT_Get(&r, 0), 6);
}

// The shipped exhibition settings carry set records: the front end's entry
// keeps them, so the match's option words stay the league's.
TEST_F(AiOptions, ShippedRecordsAreKept) {
    for (const mkdata::LeagueTable& t : mkdata::league_tables(mkdata::LEAGUE_SEED)) {
        if (t.key != 12) continue;
        ASSERT_EQ(t.data.size(), sizeof gExhibitionSettings);
        std::memcpy(gExhibitionSettings, t.data.data(), t.data.size());
        AIOPT_InitLevels(0);
        EXPECT_EQ(std::memcmp(gExhibitionSettings, t.data.data(), t.data.size()), 0);
        return;
    }
    FAIL() << "no exhibition table";
}

TEST_F(AiOptions, CurrentLevelComesFromTheLeague) {
    DB_Put32(gExhibitionSettings, 0, 3);
    EXPECT_EQ(AIOPT_GetDefault(9, AIOPT_CURRENT), 2);
    uint8_t league[DB_LEAGUESIZE] = {};
    DB_Put32(league, 4, 0x101); // low two bits: level 1
    gDbTables.leagueSettings = league;
    gDbTables.leagueCount = 1;
    EXPECT_EQ(AIOPT_GetDefault(9, AIOPT_CURRENT), 5);
    EXPECT_EQ(AIOPT_GetDefault(9, 5), 0);
    EXPECT_EQ(AIOPT_GetDefault(47, 0), 0);
}

TEST_F(AiOptions, FieldsAreApartAndMasked) {
    AI_OPTIONS r{};
    AIOPT_Accessors.set[20](&r, 5);
    AIOPT_Accessors.set[21](&r, 9);
    EXPECT_EQ(r.words[2], 5u << 16 | 9u << 20);
    EXPECT_EQ(AIOPT_Accessors.get[19](&r), 0);
    EXPECT_EQ(AIOPT_Get(&r, 20), 5);
    AIOPT_Set(&r, 46, 3); // one bit
    EXPECT_EQ(r.words[5], 1u << 20);
    AIOPT_Set(&r, 44, 7); // two bits
    EXPECT_EQ(AIOPT_Get(&r, 44), 3);
    EXPECT_EQ(r.words[5], 1u << 20 | 3u << 16);
    // Every field's bits lie apart from every other's.
    uint32_t used[6] = {};
    for (int f = 0; f < AIOPT_FIELDS; ++f) {
        int w, b, n;
        ASSERT_TRUE(AIOPT_FieldBits(f, &w, &b, &n));
        uint32_t mask = ((1u << n) - 1) << b;
        EXPECT_EQ(used[w] & mask, 0u) << f;
        used[w] |= mask;
    }
    EXPECT_EQ(used[5], 0x1FFFFFu);
}

} // namespace
