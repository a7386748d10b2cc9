// The commentary's memory of the match, the star players, and the speech
// event tables: generated files and damaged ones.
#include "sound/speech/evtdb.h"
#include "sound/speech/memory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// ---- Memory ----

TEST(PBPMemory, TablesFillInOrderRefuseWhenFullAndFindByKey) {
    // The memory starts empty, so lookups return null, and a search for -1 must not match the free
    // records that carry that value.
    auto m = std::make_unique<CPBPMemory>();
    EXPECT_EQ(m->FindGoal(0), nullptr);
    EXPECT_EQ(m->FindLatestGoal(), nullptr);
    EXPECT_EQ(m->FindGoal(-1), nullptr); // free records hold -1
    int32_t goal[14] = {};
    for (int k = 0; k < CPBPMemory::GOALS; ++k) {
        // 7 and 30 share no factor, so k * 7 % 30 runs through 0 to 29 without a repeat and the 30
        // keys are 100 to 129. k = 1 gives 107, and k = 17 gives 119 % 30 = 29, the top key 129.
        // The last goal stored has k = 29 and key 123.
        goal[0] = 100 + k * 7 % 30; // keys out of order
        goal[1] = k;
        ASSERT_TRUE(m->AddGoal(goal)) << k;
    }
    goal[0] = 999;
    EXPECT_FALSE(m->AddGoal(goal)); // a 31st goal is not stored
    EXPECT_EQ(m->FindGoal(999), nullptr);
    EXPECT_FALSE(m->AddGoal(nullptr));
    ASSERT_NE(m->FindGoal(107), nullptr);
    EXPECT_EQ(m->FindGoal(107)[1], 1);
    ASSERT_NE(m->FindLatestGoal(), nullptr);
    // The latest goal is the one with the highest key, 129, which was stored 18th. Going by
    // storage order would give 123.
    EXPECT_EQ(m->FindLatestGoal()[0], 129);

    // Each table's key word: penalties 4, fights 2, shots and pairs 0.
    const int32_t pen[5] = {1, 2, 3, 4, 55}, fight[4] = {7, 8, 66, 9}, shot[8] = {77, 1, 2, 3, 4, 5, 6, 7},
                  pair[4] = {88, 3, 23, 400};
    EXPECT_TRUE(m->AddPenalty(pen));
    EXPECT_TRUE(m->AddFight(fight));
    EXPECT_TRUE(m->AddShotRecord(shot));
    EXPECT_TRUE(m->AddPairRecord(pair));
    ASSERT_NE(m->FindPenalty(55), nullptr);
    EXPECT_EQ(m->FindPenalty(55)[0], 1);
    // 1 is the first word of the penalty, not its key word, so it must not match.
    EXPECT_EQ(m->FindPenalty(1), nullptr);
    ASSERT_NE(m->FindFight(66), nullptr);
    EXPECT_EQ(m->FindFight(66)[3], 9);
    EXPECT_EQ(m->FindShotRecord(77)[7], 7);
    EXPECT_EQ(m->FindPairRecord(88)[2], 23);
    EXPECT_EQ(m->FindPairRecord(-3), nullptr);

    // The goal table is full here, so the AddGoal below can succeed just because Clear freed its
    // records. The goal stored then is still the one with key 999 that was refused above.
    m->Clear();
    EXPECT_EQ(m->FindGoal(107), nullptr);
    EXPECT_EQ(m->FindPenalty(55), nullptr);
    EXPECT_TRUE(m->AddGoal(goal));
    EXPECT_EQ(m->m_header[2], 1);
    EXPECT_EQ(m->m_after, -1);
}

// AddGoal accepts key 0, but FindLatestGoal does not count it as a goal, so a null result does not
// prove that the table is empty.
TEST(PBPMemory, ALatestGoalNeedsAPositiveKey) {
    CPBPMemory m;
    int32_t goal[14] = {};
    goal[0] = 0;
    ASSERT_TRUE(m.AddGoal(goal));
    EXPECT_EQ(m.FindLatestGoal(), nullptr); // key 0 in the first record: no goal yet
    goal[0] = 5;
    ASSERT_TRUE(m.AddGoal(goal));
    ASSERT_NE(m.FindLatestGoal(), nullptr);
    EXPECT_EQ(m.FindLatestGoal()[0], 5);
}

// ---- Stars ----

// Ratings by slot: the player id (bits 0-11) holds a rating for every type.
int g_ratings[64];
// The mask strips position and flag bits from the roster word. The remaining id indexes g_ratings
// directly, so it has to stay below 64.
int rating(int32_t slot, int) { return g_ratings[slot & 0xFFF]; }

// Builds a roster whose player ids equal their slot numbers, so rating() finds the value just
// written. The ratings are shared: building another roster changes what an earlier one scores.
// Slot 2, not a goalie, becomes 2 | 1 << 12 | 1 << 22, and slots past the list stay 0.
StarRoster roster(int team, std::initializer_list<int> ratings, int goalie = -1) {
    StarRoster r{team, {}};
    int i = 0;
    for (int v : ratings) {
        g_ratings[i] = v;
        int position = i == goalie ? 5 : 1;
        r.slots[i] = i | position << 12 | 1 << 22;
        ++i;
    }
    return r;
}

int stars(const StarRoster& r) {
    int n = 0;
    for (int32_t w : r.slots) n += (w & ROSTER_STAR) ? 1 : 0;
    return n;
}

TEST(Stars, TwoToFiveStarsByTheirWeightedRatings) {
    // The score is 3.75 x the rating, truncated per term: 33 scores 121.
    // {ratings, star slots}
    struct Case {
        std::vector<int> ratings;
        std::vector<int> want;
        int goalie;
    } cases[] = {
        {{33, 10, 20, 5}, {0, 2}, -1},                 // one above 120 and the next best
        {{10, 12, 11, 5}, {1, 2}, -1},                 // none above 120: the two best
        {{40, 40, 40, 40, 40, 40, 40}, {0, 1, 2, 3, 4}, -1}, // at most five
        {{50, 10, 12}, {1, 2}, 0},                     // a goalie scores nothing
    };
    for (const Case& c : cases) {
        // The used slots start with the star flag set, so a marker that sets new stars without
        // clearing old ones fails. Unused slots are 0, which reads as id 0, and the wanted lists
        // show that they must not be picked on player 0's rating.
        StarRoster r{1, {}};
        for (size_t i = 0; i < c.ratings.size(); ++i) {
            g_ratings[i] = c.ratings[i];
            r.slots[i] = int32_t(i) | (int(i) == c.goalie ? 5 : 1) << 12 | 1 << 22 | ROSTER_STAR;
        }
        AUD_MarkStarPlayers(&r, rating);
        std::vector<int> got;
        // Slots are scanned upwards, so the wanted lists must be in ascending slot order, not in
        // order of rating.
        for (int i = 0; i < ROSTER_SCORED_SLOTS; ++i)
            if (r.slots[i] & ROSTER_STAR) got.push_back(i);
        EXPECT_EQ(got, c.want) << c.ratings[0];
    }
    // A team past the club and national ones keeps its flags.
    StarRoster custom = roster(54, {50, 50, 50});
    // Three ratings of 50 would all score above 120 and give three stars if team 54 were marked. A
    // count of one shows that the flag set by hand was left alone.
    custom.slots[2] |= ROSTER_STAR;
    AUD_MarkStarPlayers(&custom, rating);
    EXPECT_EQ(stars(custom), 1);
}

// ---- Event tables ----

// An event table written field by field.
struct Evt {
    std::vector<uint8_t> b;
    void u8(int v) { b.push_back(uint8_t(v)); }
    // Values go in low byte first: 0xE001 becomes 01 E0. u32 builds on this and writes its low
    // half first.
    void u16(int v) { u8(v & 0xFF), u8((v >> 8) & 0xFF); }
    void u32(uint32_t v) { u16(int(v & 0xFFFF)), u16(int(v >> 16)); }
    // Fills up to a multiple of 4 counted from the start of the table. Event and variant offsets
    // are stored in units of 4 bytes, so a record that started unaligned could not be addressed.
    void pad() {
        while (b.size() % 4) u8(0xEE); // bytes not read
    }
    // Overwrites two bytes already written, for offsets known only once the later records are in
    // place. Both bytes must exist.
    void at(size_t pos, int v) { b[pos] = uint8_t(v & 0xFF), b[pos + 1] = uint8_t((v >> 8) & 0xFF); }
};

// Bit 8 of flags adds the condition block and bit 16 the follow-up list. Without bit 16 the
// followups are not written.
struct EvtEvent {
    int number, priority, params, flags;
    int variants;
    std::vector<int> followups;
};

// Header ids a, b; each event with its variants of one slot each.
std::vector<uint8_t> make_evt(int a, int b, const std::vector<EvtEvent>& events) {
    // The header takes 24 bytes: the format bytes at 0 and 1, the ids at 8 and 9, the event count
    // at 16. The event offset table starts at 24, and the damage cases below rely on these
    // positions.
    Evt e;
    e.u8(3), e.u8(8);
    for (int i = 0; i < 6; ++i) e.u8(0xEE);
    e.u8(a), e.u8(b);
    for (int i = 0; i < 6; ++i) e.u8(0xEE);
    e.u16(int(events.size())), e.u16(0), e.u16(40), e.u16(300);
    size_t table = e.b.size();
    for (size_t i = 0; i < events.size(); ++i) e.u16(0);
    e.pad();
    for (size_t n = 0; n < events.size(); ++n) {
        const EvtEvent& ev = events[n];
        size_t start = e.b.size();
        // Event offsets count from the start of the table. With one event the offset table ends at
        // 26, padding brings it to 28, and the entry stored is 28 / 4 = 7.
        e.at(table + 2 * n, int(start / 4));
        // This fixed part is 12 bytes, with the variant count at byte 6 and the parameter count at
        // byte 7. The variant offsets follow at byte 12.
        e.u16(ev.number), e.u16(240), e.u16(ev.priority), e.u8(ev.variants), e.u8(ev.params), e.u8(2), e.u8(100),
            e.u8(ev.flags), e.u8(0);
        size_t offsets = e.b.size();
        for (int v = 0; v < ev.variants; ++v) e.u16(0);
        e.pad();
        for (int p = 0; p < ev.params; ++p) e.u8(10 + p), e.u8(p + 1), e.u8(p == 0 ? 4 : 0);
        e.pad();
        if (ev.flags & 8) {
            e.u32(0x5); // words 1 and 2: "not 0"
            for (int v = 0; v < ev.variants; ++v) e.u16(v);
            e.pad();
        }
        if (ev.flags & 16) {
            e.u8(int(ev.followups.size())), e.u8(0xEE);
            for (int f : ev.followups) e.u16(f);
            e.pad();
        }
        for (int v = 0; v < ev.variants; ++v) {
            size_t vs = e.b.size();
            // Variant offsets count from their event, not from the table. For event 5 below, the
            // first variant starts 40 bytes in and is stored as 10. A variant takes 40 bytes, so
            // the second is stored as 20.
            e.at(offsets + 2 * size_t(v), int((vs - start) / 4));
            e.u8(0x23), e.u8(0x80), e.u8(0x80), e.u8(1 << 2 | 1);
            e.u8(2); // the slot, 8 bytes on
            e.pad();
            e.u16(500 + v), e.u8(3), e.u8(1), e.u8(1), e.u8(0), e.u8(0), e.u8(0);
            e.u8(2), e.u8(0), e.u8(0), e.u8(0);
            e.u8(0), e.u8(255), e.u8(255), e.u8(255);
            e.u32(0x6), e.u32(0), e.u32(0), e.u32(0);
        }
    }
    return e.b;
}

class EventTables : public ::testing::Test {
  protected:
    // The registry outlives a test, so tables left in it would make the next test's registrations
    // fail as duplicates or upset its counts.
    void TearDown() override { SPCH_clearregistry(); }
};

TEST_F(EventTables, AGeneratedTableReadsBackAndAnswersItsKeys) {
    auto pbp = make_evt(0, 0, {{5, 70, 2, 8 | 16, 2, {6, 9}}, {6, 10, 0, 0, 0, {}}, {7, 30, 0, 8, 1, {}}});
    auto rink = make_evt(7, 7, {{0xE001, 90, 1, 0, 1, {}}});
    EXPECT_STREQ(SPCH_checkdb(pbp.data(), pbp.size()), "");
    ASSERT_EQ(SPCH_registerdb(pbp.data(), pbp.size(), 0), 1);
    ASSERT_EQ(SPCH_registerdb(rink.data(), rink.size(), 1), 1);
    // Index 2 is free, so the refusal comes from the ids alone.
    EXPECT_EQ(SPCH_registerdb(pbp.data(), pbp.size(), 2), 0); // the same ids again
    EXPECT_EQ(SPCH_registered(), 2);

    SpeechEvent ev{};
    // A key holds the two database ids in its upper bytes and the event number in the lower 16
    // bits. Plain 5 therefore means ids 0, 0 and event 5.
    ASSERT_TRUE(SPCH_findevent(5, &ev));
    EXPECT_EQ(ev.priority, 70);
    EXPECT_EQ(ev.lifetime, 240);
    EXPECT_EQ(ev.chance, 100);
    EXPECT_EQ(ev.param(1).code, 11);
    EXPECT_EQ(ev.param(0).kind, 4);
    EXPECT_EQ(ev.conditionword(), 5u);
    EXPECT_EQ(ev.requiredmask(1), 1);
    ASSERT_EQ(ev.followupcount(), 2);
    EXPECT_EQ(ev.followup(1), 9);
    SpeechVariant v{};
    ASSERT_TRUE(ev.variant(1, &v));
    EXPECT_EQ(v.weight, 3 * 4);
    EXPECT_EQ(v.slots, 1);
    EXPECT_EQ(v.mode, 1);
    SpeechSlot s = SPCH_readslot(v.slot(0));
    EXPECT_EQ(s.bank, 501);
    EXPECT_EQ(s.choice, 1);
    EXPECT_EQ(s.allowed[0], 6u);
    EXPECT_FALSE(ev.variant(2, &v));

    // No variants: no phrase. No parameters: the condition block follows the offsets.
    ASSERT_TRUE(SPCH_findevent(6, &ev));
    EXPECT_EQ(ev.variants, 0);
    ASSERT_TRUE(SPCH_findevent(7, &ev));
    EXPECT_EQ(ev.condition, ev.at + 12 + 4);
    EXPECT_EQ(ev.conditionword(), 5u);

    // Keys: the rink announcer's, another database's ids, a missing event.
    EXPECT_TRUE(SPCH_findevent(0x0707E001, &ev));
    EXPECT_EQ(SPCH_dbindex(0x0707E001), 1);
    EXPECT_EQ(SPCH_dbid(0x0707E001), 7);
    EXPECT_EQ(SPCH_shortlimit(5), 40);
    EXPECT_FALSE(SPCH_findevent(0x01010005, &ev));
    EXPECT_FALSE(SPCH_findevent(8, &ev));
    // Unregistered ids also give index 0, the index used for the first table, so a result of 0
    // does not show that the database exists. SPCH_findevent does tell the two apart.
    EXPECT_EQ(SPCH_dbindex(0x01010005), 0);
}

TEST_F(EventTables, NineDatabasesAndBadIndexesAreRefused) {
    std::vector<std::vector<uint8_t>> dbs;
    for (int i = 0; i < 9; ++i) dbs.push_back(make_evt(i, i, {{1, 1, 0, 0, 1, {}}}));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(SPCH_registerdb(dbs[size_t(i)].data(), dbs[size_t(i)].size(), i), 1);
    EXPECT_EQ(SPCH_registerdb(dbs[8].data(), dbs[8].size(), 0), 0);
    // With the registry emptied, the next two refusals can only come from the index, not from a
    // lack of room.
    SPCH_clearregistry();
    EXPECT_EQ(SPCH_registerdb(dbs[0].data(), dbs[0].size(), 8), 0);
    EXPECT_EQ(SPCH_registerdb(dbs[0].data(), dbs[0].size(), -1), 0);
}

TEST_F(EventTables, DamagedTablesAreRefusedWithTheirFault) {
    // This table is 148 bytes long. Its event starts at 28 and its last slot at 116, so size - 30
    // is byte 118, the slot's request word, and size - 28 is byte 120, its condition count.
    // Changing the event's shape moves these positions.
    const auto good = make_evt(0, 0, {{5, 70, 2, 8 | 16, 2, {6, 9}}});
    struct Damage {
        const char* what;
        void (*apply)(std::vector<uint8_t>&);
        const char* why;
    } cases[] = {
        {"format", [](std::vector<uint8_t>& b) { b[1] = 9; }, "not an event table"},
        {"truncated header", [](std::vector<uint8_t>& b) { b.erase(b.begin() + 20, b.end()); }, "shorter than its header"},
        {"event count", [](std::vector<uint8_t>& b) { b[16] = 0xFF, b[17] = 0x7F; }, "an offset table past the end"},
        {"event offset", [](std::vector<uint8_t>& b) { b[24] = 0xFF, b[25] = 0x3F; }, "an event record past the end"},
        {"variant offset", [](std::vector<uint8_t>& b) { b[28 + 12] = 0xFF, b[28 + 13] = 0x3F; }, "a variant past the end"},
        {"too many parameters", [](std::vector<uint8_t>& b) { b[28 + 7] = 9; }, "an event with more than 8 parameters"},
        {"truncated slots", [](std::vector<uint8_t>& b) { b.erase(b.end() - 20, b.end()); }, "a slot past the end"},
        {"slot word", [](std::vector<uint8_t>& b) { b[b.size() - 30] = 25; }, "a slot naming a request word past 19"},
        {"slot conditions", [](std::vector<uint8_t>& b) { b[b.size() - 28] = 5; }, "a slot with more than 4 conditions"},
    };
    for (const Damage& d : cases) {
        // Damage is applied to a fresh copy, so one fault cannot hide the next.
        std::vector<uint8_t> b = good;
        d.apply(b);
        EXPECT_STREQ(SPCH_checkdb(b.data(), b.size()), d.why) << d.what;
        EXPECT_EQ(SPCH_registerdb(b.data(), b.size(), 0, d.what), 0) << d.what;
    }
    EXPECT_EQ(SPCH_registered(), 0);
}

} // namespace
