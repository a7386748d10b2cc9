// User profiles: the record and its edge cases, the 1336-byte raw image, the
// card files in a scratch user folder (good, damaged and misnamed files), the
// fold of a match back into the saved profiles, the profile widgets, and the
// challenges a scripted match earns.
#include "frontend/data/ulist.h"
#include "sys/tests/test_pool.h"
#include "platform/fs/fs.h"
#include "frontend/menu/items.h"
#include "frontend/profile/challenge.h"
#include "frontend/profile/counters.h"
#include "frontend/profile/profilelist.h"
#include "frontend/profile/profwidget.h"
#include "ai/team/team.h"
#include "match/rink/rink.h"
#include "match/run/runstate.h"
#include "match/stats/stats.h"
#include "match/tests/match_fixture.h"
#include "platform/fs/fs.h"
#include "platform/fs/playerfile.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/options/options.h"
#include "shell/settings/settings.h"
#include "shell/text/text.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"
#include "sys/pack/pack.h"
#include "tools/mkdata/lib/profiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

namespace pfs = std::filesystem;

// These defaults are the baseline the later tests add to: a fresh profile holds 2000 points, so 55
// more read back as 2055 and a guest's 900 from a match become 2900.
TEST(ProfileRecord, ANewSavedProfile) {
    CSavedProfile p(4);
    EXPECT_EQ(p.m_slot, 4);
    EXPECT_EQ(p.Points(), 2000);
    // Celebration i starts at i + 1, so the three choices are 1, 2 and 3 and none of them is 0.
    // The same default returns when the card behind a choice is used up.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.GetCelebration(i), i + 1);
    for (int c = 0; c < PROFILE_CARDS; ++c)
        for (int k = 0; k < PROFILE_KINDS; ++k) ASSERT_EQ(p.GetCardCount(c, k), 0);
    for (int i = 0; i < PROFILE_UNLOCKS; ++i) EXPECT_EQ(p.GetUnlock(i), 0);
    for (int d = 0; d < 4; ++d)
        for (int id = 0; id < CHAL_COUNT; ++id) ASSERT_EQ(p.GetChallengeBlock(d)->earned[id], 0);
    // There is one challenge block per difficulty, 0 to 3. Index 4 is the first one out of range
    // and must give null rather than a pointer past the array.
    EXPECT_EQ(p.GetChallengeBlock(4), nullptr);
}

// Case does not count: "KV" and "kv" both give 33. "AB" gives 3 and "123" gives 6, but "AIJ "
// gives 18, not the 20 that the alphabet positions 1 + 9 + 10 add up to, so the number is no plain
// sum of positions. An empty name gives 0.
TEST(ProfileRecord, NameNumbers) {
    const struct {
        const char* name;
        int want;
    } cases[] = {{"AB", 3}, {"KV", 33}, {"kv", 33}, {"123", 6}, {"AIJ ", 18}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(CUserProfile::NameNumber(c.name), c.want) << c.name;
}

// The name keeps nine characters, so the eleven of "Alexandrina" are cut to "Alexandri". SetName
// clears m_unchanged when the stored text changes and leaves it alone when the new text equals it.
TEST(ProfileRecord, NamesPointsAndTheUnchangedFlag) {
    CSavedProfile p(0);
    p.m_unchanged = 1;
    p.SetName("Alexandrina");
    EXPECT_STREQ(p.Name(), "Alexandri");
    EXPECT_EQ(p.m_unchanged, 0);
    // The flag is raised again by hand because the first SetName cleared it; without this the next
    // check could not tell whether the second call touched it.
    p.m_unchanged = 1;
    p.SetName("Alexandri"); // the same text changes nothing
    EXPECT_EQ(p.m_unchanged, 1);

    struct Step {
        int add; // negative: subtract
        int32_t want;
    };
    // Both steps of a case run on the same profile, so the second one starts from the clamped
    // result of the first. 300 - 500 stops at 0 and adding 20 then gives 20, where an unclamped
    // sum would give -180.
    const struct {
        int32_t start;
        Step steps[2];
    } cases[] = {
        {999999998, {{5, 999999999}, {1, 999999999}}},
        {999999998, {{5, 999999999}, {-10, 999999999}}}, // at the top even a subtraction stays
        {300, {{-500, 0}, {20, 20}}},
        {0, {{0x7FFFFFFF, 999999999}, {0, 999999999}}},
    };
    for (const auto& c : cases) {
        // The start value is written straight into the field because a profile at 999999999 stays
        // there even when points are subtracted, so no call to SubtractPoints could bring it down
        // for the next case.
        p.m_points = c.start;
        for (const Step& s : c.steps) {
            if (s.add >= 0)
                p.AddPoints(s.add);
            else
                p.SubtractPoints(-s.add);
            EXPECT_EQ(p.Points(), s.want) << c.start;
        }
    }
}

// UseCard takes one copy and returns whether there was one to take. What the card gave is
// withdrawn when the count reaches 0, not at the first use: with two copies of card 175,
// celebration 11 outlives the first call and goes with the second.
TEST(ProfileRecord, UsingTheLastCopyWithdrawsACelebrationOrAnUnlock) {
    CSavedProfile p(0);
    p.SetCardCount(175, 3, 2);
    p.SetCelebration(1, 11);
    EXPECT_TRUE(p.UseCard(175, 3));
    EXPECT_EQ(p.GetCelebration(1), 11); // one copy left
    EXPECT_TRUE(p.UseCard(175, 3));
    // The withdrawn choice goes back to the default for index 1, which is i + 1 = 2, and not to 0.
    EXPECT_EQ(p.GetCelebration(1), 2);
    EXPECT_FALSE(p.UseCard(175, 3)); // none left: nothing happens

    p.SetCardCount(183, 3, 1);
    p.SetCardCount(183, 0, 1);
    p.SetUnlock(3, 1);
    // Unlock 4 has no card here and serves as the control: using up card 183 must clear unlock 3
    // and leave its neighbour set.
    p.SetUnlock(4, 1);
    EXPECT_TRUE(p.UseCard(183, 0)); // another kind leaves it
    EXPECT_EQ(p.GetUnlock(3), 1);
    EXPECT_TRUE(p.UseCard(183, 3));
    EXPECT_EQ(p.GetUnlock(3), 0);
    EXPECT_EQ(p.GetUnlock(4), 1);

    // A match profile counts the uses that happened, none for an empty count.
    CMatchProfile m;
    m.SetCardCount(160, 1, 1);
    EXPECT_TRUE(m.UseCard(160, 1));
    EXPECT_FALSE(m.UseCard(160, 1));
    EXPECT_EQ(m.m_cardUses[160][1], 1);
}

TEST(ProfileRecord, CardTables) {
    EXPECT_EQ(CARD_GetPlayerId(0), 7);
    EXPECT_EQ(CARD_GetAltPlayerId(0), CARD_NOPLAYER);
    EXPECT_EQ(CARD_GetPlayerId(1), 10);
    EXPECT_EQ(CARD_GetAltPlayerId(1), 1266);
    EXPECT_EQ(CARD_GetPlayerId(2), 13);
    EXPECT_EQ(CARD_GetAltPlayerId(2), 986);
    EXPECT_EQ(CARD_GetAltPlayerId(3), 1240);
    EXPECT_EQ(CARD_GetPlayerId(152), 970);
    // Card numbers go on past the player cards, up to 188 at least in the image test below, but
    // from 153 on a lookup must answer CARD_NOPLAYER. A negative index gets the same answer.
    EXPECT_EQ(CARD_GetPlayerId(153), CARD_NOPLAYER);
    EXPECT_EQ(CARD_GetAltPlayerId(-1), CARD_NOPLAYER);
    // The ids must rise strictly, which also rules out the same player id on two cards. The loop
    // starts at 1 because each step looks back at c - 1.
    for (int c = 1; c < PROFILE_PLAYERCARDS; ++c) ASSERT_GT(CARD_GetPlayerId(c), CARD_GetPlayerId(c - 1)) << c;
    // These values are the base of the award sums further down: challenge 30 is worth 300, which
    // on difficulty 2 becomes 300 * 3 = 900.
    EXPECT_EQ(CHAL_GetValue(0), 200);
    EXPECT_EQ(CHAL_GetValue(30), 300);
    EXPECT_EQ(CHAL_GetValue(83), 500);
}

// The match copy takes the cards of the players in its side's line-up only.
TEST(ProfileRecord, CardsFollowTheLineUp) {
    GameSetupRecord setup{};
    // The line-up is first filled with ids 2000 to 2019, which match none of the cards checked
    // here, so a card found in it can come only from one of the two entries planted next.
    for (int s = 0; s < 20; ++s) DB_Put32(setup.team[1].entries[s].player, 0, 2000 + uint32_t(s));
    DB_Put32(setup.team[1].entries[5].player, 0, uint32_t(CARD_GetPlayerId(3)));
    // Entry 9 carries card 2's alternative id and not its main one, so the load has to compare
    // both ids to find the card.
    DB_Put32(setup.team[1].entries[9].player, 0, uint32_t(CARD_GetAltPlayerId(2)));
    CSavedProfile saved(0);
    for (int card : {0, 2, 3, 160, 169, 175}) saved.SetCardCount(card, 2, 4);
    saved.SetCelebration(2, 9);
    saved.SetUnlock(6, 1);
    saved.m_points = 1500;
    saved.GetChallengeBlock(1)->earned[12] = 1;
    saved.GetChallengeBlock(1)->count = 3;

    CMatchProfile m;
    m.m_slot = 1;
    m.m_block.side = 1;
    // Both modes load into the same match profile, so the second load must also overwrite what the
    // first one left: card 169 goes from 4 copies in mode 2 to 0 in mode 5.
    for (int mode : {2, 5}) {
        setup.gameMode = uint8_t(mode);
        m.LoadFromSaved(&saved, 1, setup);
        // The line-up entries are 0 to 19, so 20 stands for a player who is not in it. His card's
        // count is then 0 although the saved profile holds 4 copies.
        EXPECT_EQ(m.m_rosterSlot[0], 20);
        EXPECT_EQ(m.GetCardCount(0, 2), 0);
        EXPECT_EQ(m.m_rosterSlot[3], 5);
        EXPECT_EQ(m.GetCardCount(3, 2), 4);
        EXPECT_EQ(m.m_rosterSlot[2], 9); // by the alternative id
        EXPECT_EQ(m.GetCardCount(160, 2), 4);
        EXPECT_EQ(m.GetCardCount(169, 2), mode == 2 ? 4 : 0);
        EXPECT_EQ(m.GetCardCount(175, 2), 0);
        EXPECT_EQ(m.GetCelebration(2), 9);
        EXPECT_EQ(m.GetUnlock(6), 1);
        EXPECT_EQ(m.Points(), 1500);
        EXPECT_EQ(m.m_pointsAtStart, 1500);
        EXPECT_EQ(m.m_block.earned[12], 1);
        // The earned flags come along from the saved block but the notice count of 3 does not: a
        // match begins with no notices waiting.
        EXPECT_EQ(m.m_block.count, 0);
        EXPECT_EQ(m.m_block.side, 1);
        EXPECT_EQ(m.m_tracking, 1);
    }
    // Loading from null must wipe what the two loads above left in the object, the 1500 points
    // included, and turn tracking off so that the side earns nothing.
    m.LoadFromSaved(nullptr, 1, setup);
    EXPECT_EQ(m.m_tracking, 0);
    EXPECT_EQ(m.m_profileSlot, PROFILE_NONE);
    EXPECT_EQ(m.Points(), 0);
}

// A guest never carries the flags of whoever played the side before.
TEST(ProfileRecord, AGuestStartsFromACleanBlock) {
    CMatchProfile m;
    m.m_block.earned[5] = 1;
    m.m_points = PROFILE_MAXPOINTS; // the side's last occupant was at the top
    m.LoadGuest("Visitor");
    EXPECT_STREQ(m.Name(), "Visitor");
    EXPECT_EQ(m.m_uniqueId, -1);
    EXPECT_EQ(m.m_tracking, 1);
    EXPECT_EQ(m.m_block.earned[5], 0);
    // A guest's match total starts at 0, not at a saved profile's 2000. The loader has to assign
    // it outright, because adding or subtracting points does not move a total that stands at the
    // top.
    EXPECT_EQ(m.Points(), 0);
}

// The offsets follow from one another: the card counts start at 33 with 4 bytes a card and end at
// 789, three 4-byte celebrations reach 801, nine unlock bytes reach 810, and the four challenge
// blocks follow at 128 bytes each. Moving one field shifts those after it and breaks the reading
// of existing card files.
TEST(ProfileRecord, TheRawImageFieldByField) {
    CSavedProfile p(7);
    p.m_uniqueId = 0x01020304;
    p.SetName("Skater");
    p.m_points = 123456;
    p.m_reserved = 0xA5A5A5A5;
    p.SetCardCount(10, 2, 9);
    p.SetCardCount(188, 3, 1);
    p.SetCelebration(2, 15);
    p.SetUnlock(8, 1);
    p.GetChallengeBlock(3)->earned[83] = 1;
    p.GetChallengeBlock(0)->side = 1;
    uint8_t image[PROFILE_IMAGESIZE];
    // The buffer is filled with 0xEE first, so a byte that Save leaves alone shows up. The loop
    // over the tail below relies on this: zeros there prove that Save wrote them.
    std::memset(image, 0xEE, sizeof image);
    EXPECT_EQ(p.Save(image), PROFILE_IMAGE_END);
    EXPECT_EQ(DB_Get32(image, 0), 7u);
    EXPECT_EQ(DB_Get32(image, 4), 0x01020304u);
    EXPECT_STREQ(reinterpret_cast<char*>(image + 9), "Skater");
    EXPECT_EQ(DB_Get32(image, 25), 123456u);
    EXPECT_EQ(DB_Get32(image, 29), 0xA5A5A5A5u);
    EXPECT_EQ(image[33 + 4 * 10 + 2], 9);
    // This is the last count of the table: 33 + 4 * 188 + 3 = 788, one byte before the
    // celebrations at 789.
    EXPECT_EQ(image[33 + 4 * 188 + 3], 1);
    EXPECT_EQ(DB_Get32(image, 789 + 8), 15u);
    EXPECT_EQ(image[801 + 8], 1);
    EXPECT_EQ(image[810 + 3 * 128 + 83], 1);
    EXPECT_EQ(DB_Get32(image, 810 + 84), 1u);
    for (int i = PROFILE_IMAGE_END; i < PROFILE_IMAGESIZE; ++i) ASSERT_EQ(image[i], 0) << i;

    CSavedProfile back(0);
    back.Load(image);
    uint8_t again[PROFILE_IMAGESIZE];
    // The slot is set by hand before the second save, so the comparison does not depend on Load
    // taking it from the image. For a profile read from a card file the slot follows the file
    // name.
    back.m_slot = 7;
    back.Save(again);
    // Comparing the whole image after a round trip also covers what the checks above do not name
    // one by one, since a field that Load or Save dropped would differ here.
    EXPECT_EQ(std::memcmp(image, again, sizeof image), 0);

    // The fixture writer and the game agree on the layout.
    mkdata::ProfileImage fixture;
    fixture.slot = 7;
    fixture.uniqueId = 0x01020304;
    fixture.name = "Skater";
    fixture.points = 123456;
    fixture.celebrations[2] = 15;
    fixture.unlocks[8] = 1;
    // The fixture addresses a count by its flat index, 4 * card + kind, so {4 * 10 + 2, 9} means
    // nine copies of card 10 in kind 2.
    fixture.cards = {{4 * 10 + 2, 9}, {4 * 188 + 3, 1}};
    fixture.earned[3] = {83};
    const mkdata::Bytes b = mkdata::make_profile_image(fixture);
    ASSERT_EQ(b.size(), size_t(PROFILE_IMAGESIZE));
    CSavedProfile read(0);
    read.Load(b.data());
    EXPECT_STREQ(read.Name(), "Skater");
    EXPECT_EQ(read.GetCardCount(10, 2), 9);
    EXPECT_EQ(read.GetCelebration(2), 15);
    EXPECT_EQ(read.GetChallengeBlock(3)->earned[83], 1);
}

// ---- Card files in a scratch user folder ----

class CardFiles : public ::testing::Test {
  protected:
    // The settings and the set-up are program globals, so they are copied before anything changes
    // them and TearDown puts them back. An ASSERT that fails in here skips the rest of SetUp, and
    // list_ would still be null.
    void SetUp() override {
        TEST_MemPool();
        if (!FILESYS_isinitialized()) FILESYS_init(0, 0, 0);
        saved_ = gGameSettings;
        setup_ = gGameSetup.setup;
        gGameSettings.gameDirectory[0] = 0;
        gGameSettings.installedFrom[0] = 0;
        const char* base = std::getenv("HOCKEY_TEST_TMP");
        // The process id in the folder name keeps test programs that run at the same time out of
        // each other's files. Clearing the folder next removes what an earlier run under the same
        // id may have left.
        dir_ = std::string(base ? base : "/tmp") + "/cards-" + std::to_string(getpid());
        pfs::remove_all(dir_);
        pfs::create_directories(dir_ + "/USER");
        ASSERT_TRUE(plat::set_game_dir(dir_.c_str()));
        gGameSetup.setup = GameSetupRecord{};
        list_ = new CProfileList;
    }
    // The list is emptied before it is deleted, as the other lists in these tests are before they
    // go. The game folder is taken back before the scratch folder is removed, so the file layer
    // does not keep pointing at a folder that is gone.
    void TearDown() override {
        list_->DeleteAll();
        delete list_;
        plat::set_game_dir(nullptr);
        gGameSettings = saved_;
        gGameSetup.setup = setup_;
        pfs::remove_all(dir_);
    }
    // The number is padded to three digits: slot 3 is /USER/krvcards/krvcards003.ncp under the
    // scratch folder.
    std::string path(int slot) const {
        char name[32];
        std::snprintf(name, sizeof name, "/USER/krvcards/krvcards%03d.ncp", slot);
        return dir_ + name;
    }
    // The card folder is made here and not in SetUp, so a test that writes no file itself starts
    // without one and its SaveAll has to cope with that.
    void write(int slot, const mkdata::Bytes& b) const {
        pfs::create_directories(dir_ + "/USER/krvcards");
        std::ofstream(path(slot), std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                          std::streamsize(b.size()));
    }
    // The slot inside the image stays 0 unless it is given, whatever file the bytes are written
    // to. 2000 points equal those of a newly made profile.
    static mkdata::Bytes card(const std::string& name, int32_t points = 2000, int slot = 0) {
        mkdata::ProfileImage p;
        p.name = name;
        p.points = points;
        p.slot = slot;
        return mkdata::make_card_file(p);
    }
    std::string dir_;
    GameSettings saved_;
    GameSetupRecord setup_;
    CProfileList* list_ = nullptr;
};

TEST_F(CardFiles, TheSlotsThatHaveFilesLoadAndTheFirstIsCurrent) {
    // Both images say slot 0 inside while their names say 3 and 5, so the checks below pass only
    // if the loader goes by the file name.
    write(3, card("Three"));
    write(5, card("Five"));
    list_->LoadAll();
    EXPECT_EQ(list_->Current(), 3);
    ASSERT_NE(list_->GetSavedProfile(3), nullptr);
    EXPECT_STREQ(list_->GetSavedProfile(3)->Name(), "Three");
    EXPECT_EQ(list_->GetSavedProfile(0), nullptr);
    // The free slot is the lowest one without a profile, here 0, and not the one after the last
    // profile.
    EXPECT_EQ(list_->FindFreeSlot(), 0);

    // A copy of slot 5's file under slot 2's name is slot 2 (and slot 0 once
    // it exists is the first).
    pfs::copy_file(path(5), path(2));
    write(0, card("Zero"));
    list_->DeleteAll();
    CProfileList again;
    again.LoadAll();
    EXPECT_EQ(again.Current(), 0);
    ASSERT_NE(again.GetSavedProfile(2), nullptr);
    EXPECT_EQ(again.GetSavedProfile(2)->m_slot, 2);
    EXPECT_STREQ(again.GetSavedProfile(2)->Name(), "Five");
    EXPECT_EQ(again.GetSavedProfile(4), nullptr);
    again.DeleteAll();
}

// Outside input: each damaged file leaves its slot empty or is read within
// bounds, never past them.
TEST_F(CardFiles, DamagedFiles) {
    mkdata::Bytes announces1335 = card("Short");
    // Only the low byte of the size changes. 1336 is 0x000538 and 1335 is 0x000537, so the file
    // announces an image one byte short while its packed data is untouched.
    announces1335[4] = uint8_t(1335 & 0xFF); // the 24-bit size: 0x000537
    mkdata::Bytes truncated = card("Cut");
    truncated.resize(truncated.size() / 2);
    mkdata::Bytes garbage(200);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 37 + 11);
    // The first five bytes are a valid header, 0x10 0xFB and the size 0x000538 = 1336. A check of
    // the header alone would accept this file, so the damage must be noticed while unpacking the
    // bytes after it.
    garbage[0] = 0x10, garbage[1] = 0xFB, garbage[2] = 0, garbage[3] = 0x05, garbage[4] = 0x38;
    mkdata::ProfileImage wild;
    wild.name = std::string(16, 'W'); // no terminator within the field
    wild.points = -40;
    mkdata::ProfileImage rich;
    // Two thousand million still fits a 32-bit int but lies above the top of 999999999, so the
    // loader has to clamp it, as it clamps the -40 above to 0.
    rich.points = 2000000000;
    write(0, announces1335);
    write(1, truncated);
    write(2, garbage);
    write(3, mkdata::Bytes{});
    write(4, mkdata::make_card_file(wild));
    write(5, mkdata::make_card_file(rich));
    for (int slot : {0, 1, 2, 3}) {
        // The reader's status tells the outcomes apart: 2 for a file that is there but damaged, 1
        // for slot 9, which has no file, and 0 for a card that was read. The empty file counts as
        // damaged, not as missing.
        CCardFileReader r(slot);
        EXPECT_EQ(r.m_status, 2) << slot;
    }
    EXPECT_EQ(CCardFileReader(9).m_status, 1);
    EXPECT_EQ(CCardFileReader(4).m_status, 0);
    // The capture covers LoadAll alone, so the count of four lines below stands for the four
    // damaged cards. The two cards with values out of range load without a message.
    testing::internal::CaptureStderr();
    list_->LoadAll();
    std::string err = testing::internal::GetCapturedStderr();
    // Each damaged card is kept as .bad with its bytes, named in one message,
    // and its slot is free for a new profile.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << err;
    // The order matches the slots, so the slot number also indexes this array. The last entry is
    // the empty file.
    const mkdata::Bytes damaged[4] = {announces1335, truncated, garbage, {}};
    for (int slot : {0, 1, 2, 3}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(list_->GetSavedProfile(slot), nullptr);
        EXPECT_FALSE(pfs::exists(path(slot)));
        std::ifstream in(path(slot) + ".bad", std::ios::binary);
        mkdata::Bytes kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, damaged[slot]);
        EXPECT_NE(err.find("the card file " + path(slot) + " is damaged; it is kept as " + path(slot) + ".bad"),
                  std::string::npos)
            << err;
    }
    EXPECT_EQ(list_->FindFreeSlot(), 0);
    ASSERT_NE(list_->GetSavedProfile(4), nullptr);
    // The 16 letters fill the name field without a terminator. The loaded name is cut to the nine
    // characters a profile keeps, so nothing from the fields behind it can run into the text.
    EXPECT_STREQ(list_->GetSavedProfile(4)->Name(), "WWWWWWWWW");
    EXPECT_EQ(list_->GetSavedProfile(4)->Points(), 0);
    EXPECT_EQ(list_->GetSavedProfile(5)->Points(), PROFILE_MAXPOINTS);
    // The damaged slots 0 to 3 do not count, so the first card that loaded becomes the current
    // one.
    EXPECT_EQ(list_->Current(), 4);
}

TEST_F(CardFiles, SavedFilesReadBackAndPackedImagesComeBack) {
    CSavedProfile* p = list_->CreateProfile(6, "Writer");
    ASSERT_NE(p, nullptr);
    // A taken slot and a slot outside 0 to 9 are both refused with null, and the profile already
    // in slot 6 stays as it was.
    EXPECT_EQ(list_->CreateProfile(6, "Again"), nullptr);
    EXPECT_EQ(list_->CreateProfile(10, "Out"), nullptr);
    p->AddPoints(55);
    p->GetChallengeBlock(2)->earned[40] = 1;
    list_->SaveAll();
    ASSERT_TRUE(pfs::exists(path(6)));
    EXPECT_FALSE(pfs::exists(path(6) + ".tmp"));
    std::ifstream in(path(6), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size is asserted before the header bytes are looked at, since an empty or very short
    // file would make the indexing below read past the string.
    ASSERT_GE(bytes.size(), 5u);
    EXPECT_EQ(uint8_t(bytes[0]), 0x10);
    EXPECT_EQ(uint8_t(bytes[1]), 0xFB);
    EXPECT_EQ(PACK_unpacksizebuf(bytes.data(), bytes.size()), PROFILE_IMAGESIZE);

    // The id is copied now because packing takes the profiles out of the list, after which p must
    // no longer be used. UnpackAll puts a profile back, and the test asks the list for it again.
    const int32_t id = p->m_uniqueId;
    list_->PackAll();
    EXPECT_EQ(list_->GetSavedProfile(6), nullptr);
    list_->UnpackAll();
    ASSERT_NE(list_->GetSavedProfile(6), nullptr);
    EXPECT_EQ(list_->GetSavedProfile(6)->Points(), 2055);
    EXPECT_EQ(list_->GetSavedProfile(6)->GetChallengeBlock(2)->earned[40], 1);

    CProfileList other;
    other.LoadAll();
    ASSERT_NE(other.GetSavedProfile(6), nullptr);
    EXPECT_STREQ(other.GetSavedProfile(6)->Name(), "Writer");
    EXPECT_EQ(other.GetSavedProfile(6)->m_uniqueId, id);
    other.DeleteAll();

    // A save that fails on a full disk keeps the old cards and tells the
    // player once for all of them.
    const std::string before = bytes;
    list_->CreateProfile(7, "Second")->AddPoints(1);
    // Both profiles now hold something the disk does not, slot 6 a changed total and slot 7 a new
    // profile, so the failed save concerns two files. The message names the first and counts the
    // other as "1 more".
    list_->GetSavedProfile(6)->AddPoints(1);
    // Zero free bytes makes the save fail, and -1 below ends the override so that the later save
    // goes through.
    plat::set_player_disk_free_for_tests(0);
    testing::internal::CaptureStderr();
    list_->SaveAll();
    std::string err = testing::internal::GetCapturedStderr();
    plat::set_player_disk_free_for_tests(-1);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err; // the message and its second line
    EXPECT_NE(err.find("CProfileList - cannot save " + path(6) + ": the disk is full (and 1 more card files)"),
              std::string::npos)
        << err;
    std::ifstream again(path(6), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), before);
    EXPECT_FALSE(pfs::exists(path(7)));
    EXPECT_TRUE(plat::player_file_save_failed());
    // The retry writes slot 7 without any further change to it, so a failed save must leave a
    // profile still due for saving. Success also clears the failure flag.
    list_->SaveAll();
    EXPECT_TRUE(pfs::exists(path(7)));
    EXPECT_FALSE(plat::player_file_save_failed());
}

// A match played to its end: the guest becomes the first free slot's profile
// with the match's points and flags; anything else commits nothing.
TEST_F(CardFiles, CommittingAMatch) {
    // Slots 0, 4 and 9 stay free. The guest must take slot 0, the lowest, and the other two are
    // filled later to test a full list.
    for (int slot = 1; slot < 10; ++slot)
        if (slot != 4 && slot != 9) list_->CreateProfile(slot, "Taken");
    GameSetupRecord& s = gGameSetup.setup;
    s.rules = 2;
    // State 0 comes last because it is the one that commits. Run earlier, it would fill slot 0 and
    // raise slot 5's points, and the checks for the other states would fail.
    for (int state : {1, 2, 3, 0}) {
        s.savedFileState = uint16_t(state);
        list_->LoadMatchProfiles(PROFILE_GUEST, 5, s);
        CMatchProfile* home = list_->GetProfile(0);
        home->m_block.earned[19] = 1;
        home->AddPoints(900);
        home->m_cardUses[3][0] = 1;
        list_->GetProfile(1)->AddPoints(300);
        list_->CommitMatch(s);
        // The match profiles are cleared whatever the state, so a match that is not kept leaves
        // nothing behind for the next one to commit.
        EXPECT_EQ(home->m_cardUses[3][0], 0);
        EXPECT_EQ(home->m_tracking, 0);
        EXPECT_EQ(home->m_profileSlot, PROFILE_NONE);
        if (state != 0) {
            EXPECT_EQ(list_->GetSavedProfile(0), nullptr) << state;
            EXPECT_EQ(list_->GetSavedProfile(5)->Points(), 2000) << state;
        }
    }
    CSavedProfile* guest = list_->GetSavedProfile(0);
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(list_->Current(), 0);
    EXPECT_EQ(s.word3456, 0);
    // The guest becomes a new profile with its usual 2000 points plus the 900 of the match. Slot 5
    // gains its side's 300 in the same commit.
    EXPECT_EQ(guest->Points(), 2900);
    EXPECT_EQ(guest->GetChallengeBlock(2)->earned[19], 1);
    // Rules value 2 sends the flag to challenge block 2. The block of another difficulty must stay
    // clear, or the same challenge could not be earned there later.
    EXPECT_EQ(guest->GetChallengeBlock(1)->earned[19], 0);
    EXPECT_EQ(list_->GetSavedProfile(5)->Points(), 2300);

    // Every slot taken: the guest is not kept and nothing is current.
    list_->CreateProfile(4, "Four");
    list_->CreateProfile(9, "Nine");
    list_->LoadMatchProfiles(PROFILE_GUEST, PROFILE_NONE, s);
    list_->CommitMatch(s);
    EXPECT_EQ(list_->Current(), -1);
    EXPECT_EQ(s.word3456, -1);
}

// The same challenge in a second match on one difficulty adds nothing; on
// another difficulty it counts again.
TEST_F(CardFiles, OneAwardPerDifficulty) {
    list_->CreateProfile(0, "Earner");
    GameSetupRecord& s = gGameSetup.setup;
    // The whole round is played each time because the earned flag has to travel: commit stores it
    // in the saved profile's block for that difficulty, and the next load brings it back, which is
    // how the second award is turned down.
    auto play = [&](int difficulty) {
        s.rules = uint32_t(difficulty);
        list_->LoadMatchProfiles(0, PROFILE_NONE, s);
        CMatchProfile* m = list_->GetProfile(0);
        m->m_block.Award(19, m, difficulty);
        list_->CommitMatch(s);
        return list_->GetSavedProfile(0)->Points();
    };
    EXPECT_EQ(play(1), 2000 + 200 * 2);
    EXPECT_EQ(play(1), 2400);
    // Difficulty 3 has its own flags, so challenge 19 pays again, now 200 * (3 + 1) = 800, for a
    // total of 3200.
    EXPECT_EQ(play(3), 2400 + 200 * 4);
}

TEST_F(CardFiles, UnlocksOfEitherSideSwitchOptionsOn) {
    list_->CreateProfile(0, "Unlocker")->SetUnlock(2, 1);
    list_->CreateProfile(1, "Other")->SetUnlock(6, 1);
    // Flag 8 belongs to neither profile. It is set beforehand to show that ApplyUnlocks replaces
    // the earlier state and does not just add to it.
    gGameOptionFlags.Set(8, 1);
    list_->LoadMatchProfiles(0, 1, gGameSetup.setup);
    list_->ApplyUnlocks();
    EXPECT_TRUE(gGameOptionFlags.IsSet(2));
    EXPECT_TRUE(gGameOptionFlags.IsSet(6));
    EXPECT_FALSE(gGameOptionFlags.IsSet(8));
    list_->LoadMatchProfiles(PROFILE_NONE, PROFILE_NONE, gGameSetup.setup);
    list_->ApplyUnlocks();
    EXPECT_FALSE(gGameOptionFlags.IsSet(2));

    // A side without users stops earning; with users and a profile it tracks.
    list_->LoadMatchProfiles(0, 1, gGameSetup.setup);
    // The two arguments are the home and the away side's users. Having a profile is not enough:
    // with 0 users the away side's tracking goes off, and it comes back with 1.
    list_->ActivateForMatch(1, 0);
    EXPECT_EQ(list_->GetProfile(0)->m_tracking, 1);
    EXPECT_EQ(list_->GetProfile(1)->m_tracking, 0);
    list_->ActivateForMatch(1, 1);
    EXPECT_EQ(list_->GetProfile(1)->m_tracking, 1);
}

// ---- The widgets ----

// The users' counters come from the records of the set-up's slots when a
// match is handed over and go back into them after it, once; a loaded game
// or a highlight writes none back.
TEST_F(CardFiles, UsersCountersLiveInTheirRecords) {
    UserRecord keyboard{};
    ASSERT_NE(ULIST_Get(1, &keyboard), nullptr); // the default list's keyboard user
    // The 4 goes into a local copy of the record first; ULIST_Save is what puts it where
    // PROFCOUNT_Activate will find it.
    PROFCOUNT_SetWord(&keyboard, PW_WINS, 4);
    ASSERT_EQ(ULIST_Save(&keyboard), 0);
    GameSetupRecord s{};
    s.slotUsers[0] = 1; // the keyboard at home
    s.slotUsers[7] = 3; // a joypad's user away
    // A leftover count is planted in slot 5, which has no user in this set-up. Activation must
    // clear it, or the previous match's numbers would show under that slot.
    gProfileCounters[5][PW_GOALS] = 9;
    PROFCOUNT_Activate(s);
    EXPECT_EQ(gProfileCounters[0][PW_WINS], 4);
    EXPECT_EQ(gProfileCounters[5][PW_GOALS], 0) << "a slot without a user starts from nothing";
    ++gProfileCounters[0][PW_WINS];
    gProfileCounters[7][PW_GOALS] = 2;
    // The last word is given a negative value so that the write-back is checked at the end of the
    // array and for its sign as well.
    gProfileCounters[7][PROFILE_WORDS - 1] = -1;
    // The result is the number of records written, here the home keyboard user and the away joypad
    // user. The second call finds nothing left to do, so the win cannot be counted twice.
    EXPECT_EQ(PROFCOUNT_WriteBack(s), 2);
    EXPECT_EQ(PROFCOUNT_WriteBack(s), 0) << "once a match";
    UserRecord r{};
    ASSERT_NE(ULIST_Get(1, &r), nullptr);
    EXPECT_EQ(PROFCOUNT_Word(r, PW_WINS), 5);
    EXPECT_STREQ(r.name, keyboard.name);
    // The counters share a record with the user's name and keys, and the write-back must leave
    // those two as they were.
    EXPECT_EQ(std::memcmp(r.keys, keyboard.keys, sizeof r.keys), 0);
    ASSERT_NE(ULIST_Get(3, &r), nullptr);
    EXPECT_EQ(PROFCOUNT_Word(r, PW_GOALS), 2);
    EXPECT_EQ(PROFCOUNT_Word(r, PROFILE_WORDS - 1), -1);
    for (int state : {1, 2}) {
        s.savedFileState = uint16_t(state);
        PROFCOUNT_Activate(s);
        // 99 is a marker: if a state that must not write back did so, the record would show it in
        // place of the 5 checked after the loop.
        gProfileCounters[0][PW_WINS] = 99;
        EXPECT_EQ(PROFCOUNT_WriteBack(s), 0) << state;
    }
    ASSERT_NE(ULIST_Get(1, &r), nullptr);
    EXPECT_EQ(PROFCOUNT_Word(r, PW_WINS), 5);
    std::memset(gProfileCounters, 0, sizeof gProfileCounters);
}

TEST_F(CardFiles, TheCyclerWithoutProfilesOffersAGuestAndNoProfile) {
    MenuItem item{};
    PROFWIDGET_MakeCycler(&item, 10, 10, PROFILE_GUEST, 0, nullptr);
    ASSERT_EQ(PROFWIDGET_GetCount(&item), 2);
    auto* t = static_cast<ProfileEntryTable*>(item.userData);
    EXPECT_EQ(t->index[0], PROFILE_GUEST);
    EXPECT_EQ(t->index[1], PROFILE_NONE);
    // The texts whole, however long the bank makes them.
    EXPECT_STREQ(t->names[0], TXT_Get(0, 2817));
    EXPECT_STREQ(t->names[1], TXT_Get(0, 2743));
    EXPECT_EQ(PROFWIDGET_GetProfileSlot(&item), PROFILE_GUEST);
    // Event 3 steps back and event 1 forward, and both wrap round. With two entries, back from the
    // first lands on the last and forward from there returns to the first.
    EXPECT_EQ(PROFWIDGET_Step(&item, 3), PROFILE_NONE); // back from the first: the last
    EXPECT_EQ(PROFWIDGET_Step(&item, 1), PROFILE_GUEST);
    MENU_FreeItems(&item, 1);
}

TEST_F(CardFiles, TheCyclerAndTheListOverTenProfiles) {
    for (int slot = 0; slot < 10; ++slot) {
        const char name[3] = {'P', char('0' + slot), 0};
        list_->CreateProfile(slot, name);
    }
    // The widgets read the program's list.
    for (int slot = 0; slot < 10; ++slot) gProfileList.CreateProfile(slot, list_->GetSavedProfile(slot)->Name());
    MenuItem item{};
    // The callback is a lambda without captures so that it can be passed as a plain function
    // pointer, and such a lambda can reach only variables that outlive the call, hence the static.
    // It is set to 0 apart because a static keeps its value if the test runs again.
    static int calls;
    calls = 0;
    PROFWIDGET_MakeCycler(&item, 10, 10, 4, 1, [](MenuItem*, int) { return ++calls; });
    // Ten profiles and the no-profile entry make 11. Entries 0 to 9 match the slot numbers here
    // because no slot is empty.
    ASSERT_EQ(PROFWIDGET_GetCount(&item), 11);
    auto* t = static_cast<ProfileEntryTable*>(item.userData);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(t->index[i], i);
    EXPECT_EQ(t->index[10], PROFILE_NONE);
    EXPECT_EQ(PROFWIDGET_GetProfileSlot(&item), 4);
    EXPECT_STREQ(PROFWIDGET_CurrentName(&item), "P4");
    // A slot that is not in the table gives -1, leaves the position at profile 4 and does not call
    // back, so a caller can try a value without first checking that it is offered.
    EXPECT_EQ(PROFWIDGET_SelectProfile(&item, PROFILE_GUEST), -1); // no guest entry
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(PROFWIDGET_GetProfileSlot(&item), 4);
    EXPECT_EQ(PROFWIDGET_SelectProfile(&item, 9), 1);
    EXPECT_EQ(PROFWIDGET_GetPosition(&item), 9);
    // From entry 9 a step forward reaches the no-profile entry at 10, and one more wraps to
    // profile 0.
    EXPECT_EQ(PROFWIDGET_Step(&item, 1), PROFILE_NONE);
    EXPECT_EQ(PROFWIDGET_Step(&item, 1), 0);
    MENU_FreeItems(&item, 1);

    // In a match the list holds the sides that track challenges.
    gProfileList.LoadMatchProfiles(PROFILE_NONE, 3, gGameSetup.setup);
    MenuItem list{};
    PROFWIDGET_MakeList(&list, 0, 0, 1, 1, nullptr, nullptr);
    auto* l = static_cast<ProfileEntryTable*>(list.userData);
    // The home side has no profile and does not track, so the one row is for side 1. The index
    // holds the side, not the saved slot 3 that the name comes from.
    ASSERT_EQ(l->count, 1);
    EXPECT_EQ(l->index[0], 1);
    EXPECT_STREQ(l->names[0], "P3");
    MENU_FreeItems(&list, 1);

    // Both sides tracking: right and left step round, the name shown follows
    // and the choice hears of that side's profile.
    gProfileList.LoadMatchProfiles(3, 5, gGameSetup.setup);
    static CUserProfile* chosen;
    chosen = nullptr;
    MenuItem both{};
    PROFWIDGET_MakeList(&both, 0, 0, 1, 1, [](MenuItem*, CUserProfile* p) { chosen = p; return 0; }, nullptr);
    ASSERT_EQ(both.elementCount, 2);
    auto shown = [&] { return std::string(static_cast<const char*>(both.elements[0].data)); };
    EXPECT_EQ(shown(), "P5") << "the selected side's entry first";
    // Event 1 moves from side 1 round to side 0, shown as P3, and event 3 moves back to P5. The
    // callback must receive the match profile of the side now shown, not the saved one.
    for (int event : {1, 3}) {
        both.kindHandler(&both, event);
        both.actionHandler(&both, event);
        EXPECT_EQ(shown(), event == 1 ? "P3" : "P5");
        EXPECT_EQ(chosen, gProfileList.GetProfile(event == 1 ? 0 : 1));
    }
    MENU_FreeItems(&both, 1);
    gProfileList.LoadMatchProfiles(PROFILE_NONE, PROFILE_NONE, gGameSetup.setup);
    // This list belongs to the whole program. The match sides are unloaded first and then the
    // profiles are deleted, because the cycler test above expects a list without profiles.
    gProfileList.DeleteAll();
}


// ---- Challenges earned in a scripted match: the game events go through
// GEVENT_Raise (the goal counted, its context made, the sound cue calling
// the trackers) over the match records of the built league's exhibition
// set-up ----


struct Awarded {
    int side, id, points;
};
// The award hook appends here and raise() clears it first, so after a raise it holds that one
// event's awards in the order they were given.
std::vector<Awarded> g_awarded;
// No test here moves this clock, so awards within one match fall on the same tick and count as a
// single burst for the notices.
uint32_t g_chal_now = 1000;
bool g_chal_hard_shot = false;
bool g_chal_clutch = false;

// The challenge code asks for the match's state through these four functions. Mode and rules are
// read from the live set-up at the time of the call, so a test can change them in mid-match, and
// the other two answer with the flags above whatever player is asked about.
const ChalMatchView kScriptedView{
    [] { return int(gGameSetup.setup.gameMode); },
    [] { return int(gGameSetup.setup.rules); },
    [](int) { return g_chal_hard_shot; },
    [](int) { return g_chal_clutch; },
};

// A test sets up a match with start(), feeds it events with raise() or goal(), and looks at the
// ids that come back. Those two go through the real event path, so a test also covers the counting
// that the challenge conditions read.
class ChallengeRun : public matchtest::MatchTest {
  protected:
    // The match fixture makes its records in a game folder of its own and
    // points the settings there: the suites after this one get theirs back.
    static void SetUpTestSuite() {
        s_gameDir = plat::game_dir();
        s_settings = gGameSettings;
    }
    // Only the two folder paths are put back, since the other settings are not what the fixture
    // redirects. The folder name was copied into a string beforehand, so it stays valid while the
    // game folder changes.
    static void TearDownTestSuite() {
        plat::set_game_dir(s_gameDir.c_str());
        std::memcpy(gGameSettings.gameDirectory, s_settings.gameDirectory, sizeof gGameSettings.gameDirectory);
        std::memcpy(gGameSettings.installedFrom, s_settings.installedFrom, sizeof gGameSettings.installedFrom);
        // Its front-end texts leave slot 0 for whoever loads it next.
        TXT_FreeBank(0);
    }
    static inline std::string s_gameDir;
    static inline GameSettings s_settings;
    void SetUp() override {
        MatchTest::SetUp();
        build();
        setup().gameMode = 2;
        // The two low bits of rules are the difficulty, here 1. They are masked out first so that
        // the other rule bits of the built set-up survive.
        setup().rules = (setup().rules & ~3u) | 1u;
        CHAL_SetMatchView(&kScriptedView);
        CHAL_SetAwardHook([](int side, int id, int points) { g_awarded.push_back({side, id, points}); });
        CHAL_SetTickSource([] { return g_chal_now; });
        g_chal_hard_shot = g_chal_clutch = false;
        // The match starts last because loading the profiles reads the set-up, so mode and
        // difficulty must be in place by then.
        start(PROFILE_GUEST, PROFILE_NONE);
    }
    // The hooks point at functions and data of this test program, so they go before the base class
    // takes the match down. Null hands each of them back.
    void TearDown() override {
        CHAL_SetAwardHook(nullptr);
        CHAL_SetTickSource(nullptr);
        CHAL_SetMatchView(nullptr);
        gProfileList.LoadMatchProfiles(PROFILE_NONE, PROFILE_NONE, setup());
        MatchTest::TearDown();
    }
    // A new match with these profiles on the sides.
    void start(int home, int away) {
        gProfileList.LoadMatchProfiles(home, away, setup());
        // Run-time counts are cleared in place, so references a test holds into gStats stay valid
        // across a new match.
        std::memset(&gStats, 0, sizeof gStats);
        // After the clearing the stars would read 0, which is a player's number, so an end of game
        // could take slot 0 for a star. -1 means nobody, and the assist candidates below get it
        // for the same reason.
        for (int8_t& star : gStats.stars) star = -1;
        MATCH_ResetRunState();
        g_awarded.clear();
        gMatch.period = 0;
        gMatch.shootout = 0;
        gMatch.clockSeconds = 600;
        for (MatchTeam& t : gTeams) {
            t.goals = t.shootoutGoals = 0;
            t.onIceLimit = 5;
            t.assistCandidate1 = t.assistCandidate2 = -1;
        }
    }
    // The ids awarded by one raise, in order.
    std::vector<int> raise(int id, int player, int other, int a, int b = 0) {
        // The list is emptied before the event, so goals played to prepare a case do not show up
        // in the result of the event under test.
        g_awarded.clear();
        // A negative number passes a null player, as the period and game end events do that
        // concern no single player.
        GEVENT_Raise(id, player >= 0 ? &gPlayers[player] : nullptr, other >= 0 ? &gPlayers[other] : nullptr, a, b);
        std::vector<int> ids;
        for (const Awarded& w : g_awarded) ids.push_back(w.id);
        return ids;
    }
    // Strength is the scoring side's advantage in men. -2 leaves the scorer's side 5 - 2 = 3
    // against 5, and 1 leaves 5 against 4, a power play. Players count 20 to a side, so a goal by
    // home slot 3 is player 3 beating goalie 1 * 20 + 18 = 38.
    std::vector<int> goal(int side, int slot, int strength = 0) {
        gTeams[side].onIceLimit = uint8_t(5 + std::min(strength, 0));
        gTeams[1 - side].onIceLimit = uint8_t(5 - std::max(strength, 0));
        return raise(6, side * 20 + slot, (1 - side) * 20 + 18, 1);
    }
    static bool has(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
};

// Each case a fresh match: goals before it (side, slot), then the goal.
TEST_F(ChallengeRun, GoalConditions) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> before;
        int slot, strength, seconds;
        // Awards in neither list are allowed, since one goal can earn several. The underscore is
        // needed because not is a keyword in C++.
        std::vector<int> want, not_;
    };
    // The two clock cases pin the limit of challenge 42: 1170 seconds left still earns it and 1169
    // does not. The two hat tricks differ by a single away goal in between, which costs 29 but not
    // 24.
    const Case cases[] = {
        {"the opening goal", {}, 3, 0, 600, {2, 10}, {17, 8, 25, 65, 42}},
        {"the same player again", {{0, 3}}, 3, 0, 600, {17}, {2, 10, 8, 24}},
        {"a second scorer, the third goal", {{0, 3}, {0, 3}}, 4, 0, 600, {8, 18}, {17}},
        {"two men short", {}, 3, -2, 600, {65}, {25}},
        {"one man short", {}, 3, -1, 600, {25}, {65}},
        {"1170 seconds left", {}, 3, 0, 1170, {42}, {}},
        {"1169 seconds left", {}, 3, 0, 1169, {}, {42}},
        {"a hat trick in a row", {{0, 3}, {0, 3}}, 3, 0, 600, {24, 29}, {17}},
        {"a hat trick broken up", {{0, 3}, {1, 6}, {0, 3}}, 3, 0, 600, {24}, {29}},
        {"after the other side scored", {{1, 6}}, 3, 0, 600, {2}, {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(PROFILE_GUEST, PROFILE_NONE);
        for (auto [side, slot] : c.before) goal(side, slot);
        // The clock is set after the earlier goals, because start() puts it at 600 and only the
        // goal under test should see the case's time.
        gMatch.clockSeconds = int16_t(c.seconds);
        const std::vector<int> ids = goal(0, c.slot, c.strength);
        for (int id : c.want) EXPECT_TRUE(has(ids, id)) << id;
        for (int id : c.not_) EXPECT_FALSE(has(ids, id)) << id;
    }
    // The first shot on goal going in; a hard shooter.
    start(PROFILE_GUEST, PROFILE_NONE);
    raise(5, 3, 38, 0);
    g_chal_hard_shot = true;
    const std::vector<int> ids = goal(0, 3);
    EXPECT_TRUE(has(ids, 67));
    EXPECT_TRUE(has(ids, 5));
    // A goalie's goal is no skater's.
    start(PROFILE_GUEST, PROFILE_NONE);
    // start() does not reset the hard-shot flag, so it is still set here. That makes the check
    // meaningful: slot 18 is the goalie, and he is refused for his position, not for a soft shot.
    EXPECT_FALSE(has(goal(0, 18), 5));
}

// In the shootout game only the third and fifth shootout goals count.
TEST_F(ChallengeRun, TheShootoutGameAwardsOnly44And66) {
    setup().gameMode = 3;
    start(PROFILE_GUEST, PROFILE_NONE);
    // Shootout and period are set after start(), which puts both back to 0 for an ordinary match.
    gMatch.shootout = 1;
    gMatch.period = 255;
    std::vector<std::vector<int>> got;
    for (int n = 0; n < 5; ++n) got.push_back(goal(0, 3));
    // The whole lists are compared by order of the goals, so an extra award on any of the five
    // fails too, and not just a missing 44 or 66.
    EXPECT_EQ(got, (std::vector<std::vector<int>>{{}, {}, {44}, {}, {66}}));
    std::vector<int> rest;
    // These events are gathered into one list that must stay empty. Several of them are raised
    // again in mode 2 below and do earn there, which shows that the mode and not the event is what
    // stops them.
    for (int id : {22, 25, 65, 66, 67, 190}) {
        auto ids = raise(id, 3, 25, 0);
        rest.insert(rest.end(), ids.begin(), ids.end());
    }
    auto ids = raise(49, 3, -1, 19);
    rest.insert(rest.end(), ids.begin(), ids.end());
    ids = raise(191, -1, -1, 0);
    rest.insert(rest.end(), ids.begin(), ids.end());
    EXPECT_TRUE(rest.empty());

    // The same events in another game mode do earn.
    setup().gameMode = 2;
    start(PROFILE_GUEST, PROFILE_NONE);
    EXPECT_EQ(raise(22, 3, 25, 0), std::vector<int>{16});
    EXPECT_EQ(raise(25, 3, -1, 0), std::vector<int>{13});
    EXPECT_EQ(raise(190, 3, 25, 0), std::vector<int>{20});
    EXPECT_EQ(raise(191, -1, -1, 0), std::vector<int>{12});
    EXPECT_TRUE(has(raise(67, -1, -1, 0), 21));
}

TEST_F(ChallengeRun, PowerPlayRatiosAtTheEnd) {
    struct Case {
        int ownPlays, ownGoals, oppPlays, oppGoals;
        bool want45, want46;
    };
    // In the first case the home side scores on 1 of 2, 50 percent, against 1 of 5, 20 percent,
    // and earns both. In the second 1 of 3 is 33 percent against 2 of 5, 40 percent, and neither
    // is earned. The last has no power plays at all, where a ratio must not divide by zero.
    const Case cases[] = {
        {2, 1, 5, 1, true, true},
        {3, 1, 5, 2, false, false},
        {0, 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ownPlays * 10 + c.oppPlays);
        start(PROFILE_GUEST, PROFILE_NONE);
        for (int n = 0; n < c.ownPlays; ++n) raise(149, -1, -1, 0);
        for (int n = 0; n < c.oppPlays; ++n) raise(149, -1, -1, 1);
        for (int n = 0; n < c.ownGoals; ++n) goal(0, 3, 1);
        for (int n = 0; n < c.oppGoals; ++n) goal(1, 3, 1);
        // The end of the game has two events: 66 when the goals are level and 67 when they are
        // not. The cases end 1-1, 1-2 and 0-0, so both kinds are used.
        const std::vector<int> ids = raise(c.ownGoals == c.oppGoals ? 66 : 67, -1, -1, 0);
        EXPECT_EQ(has(ids, 45), c.want45);
        EXPECT_EQ(has(ids, 46), c.want46);
    }
}

// The period-end totals are measured from the last period end of this
// match, not of the one before.
TEST_F(ChallengeRun, PassesInAPeriodCountFromTheMatchStart) {
    for (int n = 0; n < 12; ++n) raise(58, 2, -1, 0);
    EXPECT_EQ(raise(65, -1, -1, 0), std::vector<int>{0});
    start(PROFILE_GUEST, PROFILE_NONE);
    // Ten passes are exactly enough. If the 12 of the previous match were still the mark to
    // measure from, this would come to 10 - 12 = -2 and earn nothing.
    for (int n = 0; n < 10; ++n) raise(58, 2, -1, 0);
    EXPECT_EQ(raise(65, -1, -1, 0), std::vector<int>{0});
    for (int n = 0; n < 9; ++n) raise(58, 2, -1, 0);
    start(PROFILE_GUEST, PROFILE_NONE);
    // This period end with no passes moves the mark to 0 in the new match, so the nine that follow
    // are measured alone and fall one short of ten.
    raise(65, -1, -1, 0);
    for (int n = 0; n < 9; ++n) raise(58, 2, -1, 0);
    EXPECT_TRUE(raise(65, -1, -1, 0).empty()); // nine more are not enough
}

// The facts of a goal that only the events before it tell: each case a
// fresh match, its events, then a home goal by slot 3.
TEST_F(ChallengeRun, GoalFactsFromTheEventsBeforeIt) {
    auto touch = [](int player) { MATCH_RecordPuckTouch(PLAYER_Actor(&gPlayers[player])); };
    // Puts just these players on the home side's ice and 600 beyond the blue line, so that the
    // rush event finds them taking part. The count is reset first, since entries from an earlier
    // case would otherwise remain.
    auto rush_of = [](std::initializer_list<int> players) {
        TeamAIRecord& own = gTeamAI[0];
        own.onIceCount = 0;
        for (int p : players) {
            own.onIce[own.onIceCount++] = &gPlayers[p];
            gPlayerAI[p].attackY = RINK_BLUE_LINE + 600;
        }
    };
    struct Case {
        const char* what;
        std::function<void()> before;
        int id;
        bool earned;
    };
    auto shot_from = [&](int depth) {
        // The returned function is kept in the table and run later, after this call has ended, so
        // depth and touch are captured by value; a reference to depth would be dangling by then.
        return [this, touch, depth] {
            gPlayerAI[3].attackY = RINK_BLUE_LINE + depth;
            touch(3);
            raise(70, 3, -1, 1);
        };
    };
    // Players 0 to 19 are at home and 20 to 39 away, so 38 is the beaten goalie and 25 one of his
    // skaters. Most cases come in pairs that differ in one fact, such as a shot at
    // CHAL_POINT_DEPTH, which still counts as the point, and one a step deeper, which does not.
    const Case cases[] = {
        {"the beaten goalie touched it before the scorer", [&] { touch(2); touch(38); touch(3); }, 4, true},
        {"the goalie's teammate touched it last", [&] { touch(38); touch(25); }, 4, false},
        {"a deflection since the last shot", [&] { raise(70, 2, -1, 1); raise(75, 3, -1, 0); }, 30, true},
        {"a deflection before the last shot",
         [&] { raise(70, 2, -1, 1); raise(75, 3, -1, 0); raise(70, 2, -1, 1); }, 30, false},
        {"an untouched shot from the point", shot_from(CHAL_POINT_DEPTH), 26, true},
        {"a shot from the slot", shot_from(CHAL_POINT_DEPTH + 1), 26, false},
        {"a point shot the goalie touched", [&] { shot_from(0)(); touch(38); touch(3); }, 26, false},
        {"a two-on-one", [&] { rush_of({4, 3}); raise(35, 4, -1, 2, 1); }, 3, true},
        {"a three-on-one", [&] { rush_of({4, 3, 2}); raise(35, 4, -1, 3, 1); }, 3, false},
        {"a two-on-one the scorer was not part of",
         [&] { rush_of({4, 5}); raise(35, 4, -1, 2, 1); }, 3, false},
        {"a two-on-one the defence broke up",
         [&] { rush_of({4, 3}); raise(35, 4, -1, 2, 1); touch(25); raise(37, 25, -1, 0); touch(3); }, 3, false},
        {"a two-on-one long ago",
         [&] { rush_of({4, 3}); raise(35, 4, -1, 2, 1); gMatch.tick += CHAL_RUSH_TICKS + 1; }, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(PROFILE_GUEST, PROFILE_NONE);
        // start() does not touch the players' positions, so those that the previous case moved
        // forward are put back here; otherwise an old rush or shot could decide this case.
        for (PlayerAIRecord& ai : gPlayerAI) ai.attackY = 0;
        c.before();
        EXPECT_EQ(has(goal(0, 3), c.id), c.earned);
    }
    gTeamAI[0].onIceCount = 0;
    for (PlayerAIRecord& ai : gPlayerAI) ai.attackY = 0;
}

// The challenges the tests above do not reach, each from a match whose
// records hold what it asks, then the event that weighs it: a goal by slot
// 3, a faceoff, a penalty on slot 3, a period's or the game's end.
TEST_F(ChallengeRun, EveryOtherChallengeHasAMatchThatEarnsIt) {
    // These references stay good from case to case because start() clears the records where they
    // are and does not replace them.
    StatsTeam& own = gStats.team[0];
    StatsTeam& opp = gStats.team[1];
    StatsPlayer& scorer = gStats.player[0][3];
    enum Then { kGoal, kFaceoff, kPenalty, kPeriodEnd, kGameEnd };
    struct Case {
        int id;
        std::function<void()> before;
        Then then;
    };
    // The records are filled to just before the condition and the event supplies the rest. For 63,
    // slot 4 has three goals and slot 3 two, and the closing goal is slot 3's third. Challenge 43
    // is listed twice because both a goal and a penalty can complete it.
    const Case cases[] = {
        {6, [] { g_chal_clutch = true; }, kGoal},
        {43, [&] { scorer.sk.assists = 1, scorer.sk.penaltyMinutes = 2; }, kGoal},
        {43, [&] { scorer.sk.goals = 1, scorer.sk.assists = 1, scorer.sk.penaltyMinutes = 2; }, kPenalty},
        {14, [&] { own.releasedShotGoals = 2; }, kGoal},
        {63, [&] { for (int n = 0; n < 3; ++n) goal(0, 4); goal(0, 3), goal(0, 3); }, kGoal},
        {15, [&] { own.faceoffsWon = 4; }, kFaceoff},
        {7, [&] { own.faceoffsWon = 10; }, kPeriodEnd},
        {22, [&] { own.bodyChecks = 15; }, kPeriodEnd},
        {9, [&] { own.periodShots[0] = 10; }, kPeriodEnd},
        {1, [] { gStats.stars[1] = 3; }, kGameEnd},
        {19, [&] { goal(0, 3), goal(0, 3), goal(1, 3); }, kGameEnd},
        {27, [&] { setup().rules |= 1u << 6; }, kGameEnd},
        {28, [&] { goal(1, 3), goal(0, 3); }, kGameEnd},
        {31, [&] { gStats.player[0][7].sk.plusMinus = 4; }, kGameEnd},
        {64, [&] { scorer.word |= 1u << 18, scorer.sk.shortHandedGoals = 1; }, kGameEnd},
        {23, [&] { for (int n = 0; n < 5; ++n) raise(190, 3, 25, 0); }, kGameEnd},
        {11, [&] { opp.shots = 10; }, kGameEnd},
        {72, [] { for (StatsPlayer& p : gStats.player[0]) p.sk.assists = 1; }, kGameEnd},
        {83, [&] { own.powerPlays = own.powerPlayGoals = 5; }, kGameEnd},
    };
    const unsigned rules = setup().rules;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Case 27 sets a bit in the rules, so the saved value goes back before the next match
        // starts. start() resets neither the rules nor the clutch flag.
        setup().rules = rules;
        g_chal_clutch = false;
        start(PROFILE_GUEST, PROFILE_NONE);
        // The case's records are written after start(), which would clear them.
        c.before();
        std::vector<int> ids;
        switch (c.then) {
        case kGoal: ids = goal(0, 3); break;
        case kFaceoff: ids = raise(25, 3, -1, 0); break;
        case kPenalty: ids = raise(49, 3, -1, 19); break;
        case kPeriodEnd: ids = raise(65, -1, -1, 0); break;
        // The event follows from the goals the case played: 2-1 for challenge 19 ends with 67,
        // while 1-1 for 28 and the cases without goals end with 66.
        case kGameEnd: ids = raise(own.goals == opp.goals ? 66 : 67, -1, -1, 0); break;
        }
        EXPECT_TRUE(has(ids, c.id));
    }
    setup().rules = rules;
}

TEST_F(ChallengeRun, ASideWithoutTrackingEarnsNothing) {
    start(PROFILE_NONE, PROFILE_NONE);
    for (int side : {0, 1}) {
        EXPECT_TRUE(goal(side, 3).empty());
        EXPECT_TRUE(raise(22, side * 20 + 3, -1, 0).empty());
        EXPECT_TRUE(raise(25, side * 20 + 3, -1, 0).empty());
        EXPECT_TRUE(raise(190, side * 20 + 3, -1, 0).empty());
        // This event carries no player and names the side in its argument, so it reaches the
        // untracked side by another route than the player events above.
        EXPECT_TRUE(raise(191, -1, -1, side).empty());
    }
    EXPECT_TRUE(raise(67, -1, -1, 0).empty());
    // The home guest earns; the untracked away side still does not.
    start(PROFILE_GUEST, PROFILE_NONE);
    goal(1, 3);
    raise(190, 23, 3, 0);
    for (const Awarded& w : g_awarded) EXPECT_EQ(w.side, 0);
    // The guest still earns in the same match, so the away side's silence comes from its missing
    // tracking and not from the challenges being switched off as a whole.
    EXPECT_FALSE(goal(0, 3).empty());
    EXPECT_EQ(gProfileList.GetProfile(1)->Points(), 0);
}

// An away user on difficulty 2: a deflection (group 1) is worth 900 and
// queues its notice behind the first award's.
TEST_F(ChallengeRun, AwardsAreWorthValueTimesDifficultyPlusOne) {
    setup().rules = (setup().rules & ~3u) | 2u;
    start(PROFILE_NONE, PROFILE_GUEST);
    // The facts are filled in by hand and handed straight to CHAL_OnGoal, past the event path, so
    // the deflection does not have to be played out. -1 means there was no assist.
    ChalGoalFacts f{};
    f.side = 1;
    f.scorer = 3;
    f.assist1 = f.assist2 = -1;
    f.deflection = 1;
    f.secondsLeft = 600;
    CHAL_OnGoal(f);
    std::vector<int> ids;
    for (const Awarded& w : g_awarded) {
        ids.push_back(w.id);
        if (w.id == 30) {
            EXPECT_EQ(w.points, 900);
        }
    }
    EXPECT_EQ(ids, (std::vector<int>{2, 30}));
    const ChallengeBlock& b = gProfileList.GetProfile(1)->m_block;
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(b.queue[1], 30);
    // The two awards add up on a guest that starts at 0: challenge 2 gives 200 * 3 = 600 and
    // challenge 30 gives 300 * 3 = 900, together 1500.
    EXPECT_EQ(gProfileList.GetProfile(1)->Points(), 200 * 3 + 900);
    EXPECT_EQ(b.opening, 1); // one burst, one opening
}

// Three awards within a second: after the start delay of 80 ticks the
// newest shows first, each for 240 ticks.
TEST(ChallengeNotices, TheNewestShowsFirstAfterTheStartDelay) {
    static uint32_t now;
    CHAL_SetTickSource([] { return now; });
    ChallengeBlock b{};
    InitChallengeBlock(&b);
    now = 5000;
    b.QueueNotice(7);
    now += 30;
    b.QueueNotice(8);
    now += 30;
    b.QueueNotice(9);
    EXPECT_EQ(b.count, 3);
    // Each of the three awards adds 240 ticks to the burst's total: 3 * 240 = 720.
    EXPECT_EQ(b.displayLeft, 720);
    std::vector<std::pair<int, uint32_t>> shown; // (id, first tick)
    for (now = 5060; now < 6200; now += 4) {
        const int id = b.UpdateNotice();
        // A pair is recorded only when the id changes, so its tick is the first at which that
        // notice was seen. The clock moves 4 ticks at a time, which is why the spans below are
        // compared with some tolerance.
        if (shown.empty() || shown.back().first != id) shown.push_back({id, now});
    }
    // The clock is taken out before the ASSERT below, which could leave the test early with the
    // hook still in place.
    CHAL_SetTickSource(nullptr);
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown[0].first, CHAL_NOTHING);
    EXPECT_EQ(shown[1].first, 9);
    EXPECT_EQ(shown[2].first, 8);
    EXPECT_EQ(shown[3].first, 7);
    EXPECT_EQ(shown.size(), 4u);
    // The delay runs from the first award; each notice holds about 240.
    EXPECT_NEAR(double(shown[1].second), 5000 + 80 + 4, 4);
    EXPECT_NEAR(double(shown[2].second - shown[1].second), 240, 8);
    EXPECT_NEAR(double(shown[3].second - shown[2].second), 240, 8);
    EXPECT_EQ(b.count, 0);
    EXPECT_EQ(b.displayLeft, 0);
    // A fifth in one burst is not shown but lengthens it.
    b.ClearNotices();
    now = 9000;
    for (int id = 10; id < 15; ++id) b.QueueNotice(id);
    EXPECT_EQ(b.count, 4);
    // The queue holds four, so 10 to 13 stay and 14 finds no room, yet its 240 ticks are added: 5
    // * 240 = 1200.
    EXPECT_EQ(b.displayLeft, 1200);
    EXPECT_EQ(b.queue[3], 13);
}

} // namespace
