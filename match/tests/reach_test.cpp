// The reach tables' reader: a written table reads back cell by cell; a
// wrong size, a bad tick count or a save move the banks lack is refused
// with a message naming it.
#include "match/shot/reach.h"

#include <gtest/gtest.h>

namespace {

bool only_bank_7(uint32_t anim) { return anim >> 16 == 7; }

std::vector<ReachEntry> sample() {
    std::vector<ReachEntry> e(REACH_ENTRIES);
    for (int i = 0; i < REACH_ENTRIES; ++i)
        e[size_t(i)] = {i % 3 ? (7u << 16 | uint32_t(i % 50)) : 0u, uint16_t(i % 101), uint16_t(i % 1000)};
    return e;
}

TEST(Reach, ReadsBackCellByCell) {
    const std::vector<uint8_t> bytes = REACH_Write(sample());
    ASSERT_EQ(bytes.size(), size_t(REACH_FILE_SIZE));
    EXPECT_EQ(REACH_FILE_SIZE, 64000);
    ReachTable t;
    std::string error;
    ASSERT_TRUE(REACH_Read(bytes.data(), int(bytes.size()), &t, only_bank_7, &error)) << error;
    const int i = ((39 * REACH_ROWS + 19) * REACH_TYPES + 4) * REACH_OUTCOMES + 1;
    const ReachEntry* e = REACH_Entry(t, 39, 19, 4, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ticks, i % 101);
    EXPECT_EQ(e->quality, i % 1000);
    EXPECT_EQ(REACH_Entry(t, 0, 0, 0, 0)->move, 0u);
    EXPECT_EQ(REACH_Entry(t, 40, 0, 0, 0), nullptr);
    EXPECT_EQ(REACH_Entry(t, 0, 20, 0, 0), nullptr);
    EXPECT_EQ(REACH_Entry(t, 0, 0, 5, 0), nullptr);
    EXPECT_EQ(REACH_Entry(t, -1, 0, 0, 0), nullptr);
    EXPECT_EQ(REACH_Entry(ReachTable{}, 0, 0, 0, 0), nullptr);
}

TEST(Reach, RefusesBadFiles) {
    std::vector<uint8_t> bytes = REACH_Write(sample());
    ReachTable t;
    std::string error;
    EXPECT_FALSE(REACH_Read(bytes.data(), int(bytes.size()) - 1, &t, nullptr, &error));
    EXPECT_NE(error.find("63999 bytes"), std::string::npos) << error;
    EXPECT_FALSE(REACH_Read(nullptr, 0, &t, nullptr, &error));

    std::vector<uint8_t> ticks = bytes;
    ticks[8 * 3 + 4] = 101; // entry 3: column 0, row 0, type 1, outcome 1
    EXPECT_FALSE(REACH_Read(ticks.data(), int(ticks.size()), &t, nullptr, &error));
    EXPECT_NE(error.find("entry 3 (column 0, row 0, type 1, outcome 1)"), std::string::npos) << error;
    EXPECT_NE(error.find("101"), std::string::npos) << error;
    EXPECT_TRUE(t.entries.empty());

    std::vector<uint8_t> anim = bytes;
    anim[8 * 10 + 2] = 9; // entry 10 now names bank 9
    EXPECT_FALSE(REACH_Read(anim.data(), int(anim.size()), &t, only_bank_7, &error));
    EXPECT_NE(error.find("save move 9:"), std::string::npos) << error;
    EXPECT_TRUE(REACH_Read(anim.data(), int(anim.size()), &t, nullptr, &error)); // nothing to check against
}

} // namespace
