// The user list "USER.LOG" in a scratch game folder: the default file, adds,
// deletes, finds and saves, the scramble's check sum, damaged files kept
// aside for the default list, and a save that fails.
#include "frontend/data/ulist.h"
#include "sys/tests/test_pool.h"
#include "platform/fs/fs.h"
#include "platform/fs/playerfile.h"
#include "shell/settings/settings.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/gametree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class UserList : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_MemPool();
        if (!FILESYS_isinitialized()) FILESYS_init(0, 0, 0);
        saved_ = gGameSettings;
        gGameSettings.gameDirectory[0] = 0;
        gGameSettings.installedFrom[0] = 0;
        gGameSettings.language = 0;
        const char* base = std::getenv("HOCKEY_TEST_TMP");
        dir_ = std::string(base ? base : "/tmp") + "/ulist-" + std::to_string(getpid());
        fs::remove_all(dir_);
        mkdata::GameTree tree(dir_);
        ASSERT_TRUE(tree.finish());
        ASSERT_TRUE(plat::set_game_dir(dir_.c_str()));
        file_ = dir_ + "/USER/USER.LOG";
    }
    void TearDown() override {
        plat::set_game_dir(nullptr);
        gGameSettings = saved_;
        fs::remove_all(dir_);
    }
    std::string bytes() const {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write(const std::string& b) const { std::ofstream(file_, std::ios::binary) << b; }
    static void put32(std::string& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
    }
    std::string dir_, file_;
    GameSettings saved_;
};

TEST_F(UserList, RecordIs296BytesFieldByField) {
    UserRecord r{};
    r.slot = 0x01020304;
    r.state = 1;
    std::strcpy(r.name, "Name");
    r.keys[0] = 200;
    r.buttons[19] = 0xABCD;
    r.device = 5;
    uint8_t b[ULIST_RECORDSIZE];
    ULIST_Encode(&r, b);
    EXPECT_EQ(b[0], 4);
    EXPECT_EQ(b[4], 1);
    EXPECT_EQ(b[8], 'N');
    EXPECT_EQ(b[208], 200);
    EXPECT_EQ(b[288], 0xCD);
    EXPECT_EQ(b[292], 5);
    UserRecord back{};
    ASSERT_TRUE(ULIST_Decode(b, &back));
    EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
    // Scrambled: the first 36 bytes stay readable, the rest changes, and
    // unscrambling gives the plain bytes back with no bad-sum flag.
    uint8_t s[ULIST_RECORDSIZE];
    std::memcpy(s, b, sizeof s);
    ULIST_Scramble(s);
    EXPECT_EQ(s[6], ULIST_SCRAMBLED);
    EXPECT_EQ(std::memcmp(s + 8, b + 8, 13), 0);
    EXPECT_NE(std::memcmp(s + 36, b + 36, 258), 0);
    ULIST_Unscramble(s);
    EXPECT_EQ(s[6], 0);
    EXPECT_EQ(std::memcmp(s, b, 294), 0);
}

TEST_F(UserList, DefaultFileListsKeyboardAndJoypads) {
    int count = 0;
    UserListEntry* e = ULIST_List(&count);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(count, 7); // the reserved record is not listed
    EXPECT_STREQ(e[0].name, "Keyboard");
    EXPECT_EQ(e[0].slot, 1);
    EXPECT_EQ(e[0].device, 0);
    for (int n = 1; n < 7; ++n) {
        EXPECT_EQ(std::string(e[n].name), "Joypad " + std::to_string(n));
        EXPECT_EQ(e[n].device, n);
    }
    MEM_free(e);
    const std::string b = bytes();
    ASSERT_EQ(b.size(), 48u + 8 * 296);
    EXPECT_EQ(b.substr(0, 16), std::string("\x0d\x02\0\0\xef\xbe\0\0\x08\0\0\0\x08\0\0\0", 16));
    EXPECT_EQ(ULIST_Get(0, nullptr), nullptr); // reserved
    UserRecord r{};
    ASSERT_EQ(ULIST_Find("KEYBOARD", &r), 1);
    EXPECT_STREQ(r.name, "Keyboard");
    EXPECT_EQ(r.keys[0], 200);
    EXPECT_EQ(r.keyValue, -1);
    EXPECT_EQ(r.buttons[11], 0x200);
    EXPECT_EQ(ULIST_Find("nobody", &r), -1);
}

TEST_F(UserList, DefaultNamesFollowTheLanguage) {
    gGameSettings.language = 4;
    int count = 0;
    UserListEntry* e = ULIST_List(&count);
    ASSERT_EQ(count, 7);
    EXPECT_STREQ(e[0].name, "Clavier");
    EXPECT_STREQ(e[6].name, "Manette 6");
    MEM_free(e);
}

TEST_F(UserList, AddDeleteReuseAndSave) {
    UserRecord r{};
    std::memcpy(r.name, "FifteenCharsXY!", sizeof r.name); // no zero within the field
    ASSERT_EQ(ULIST_Add(&r), 0);
    EXPECT_EQ(r.slot, 8); // every slot was in use: a new one at the end
    UserRecord* got = ULIST_Get(8, nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->name, "FifteenChars");
    EXPECT_EQ(got->flags, 0);
    MEM_free(got);
    EXPECT_EQ(bytes().size(), 48u + 9 * 296);

    EXPECT_EQ(ULIST_Delete("joypad 2", 4), -1); // not in that slot
    ASSERT_EQ(ULIST_Delete("JOYPAD 2", 3), 0);
    EXPECT_EQ(ULIST_Get(3, nullptr), nullptr);
    UserRecord n{};
    std::strcpy(n.name, "Newcomer");
    ASSERT_EQ(ULIST_Add(&n), 0);
    EXPECT_EQ(n.slot, 3);

    UserRecord buffer{};
    ASSERT_EQ(ULIST_Get(3, &buffer), &buffer);
    buffer.keys[4] = 77;
    buffer.data[10] = 9;
    ASSERT_EQ(ULIST_Save(&buffer), 0);
    UserRecord again{};
    ASSERT_EQ(ULIST_Get(3, &again), &again);
    EXPECT_EQ(again.flags, 0);
    again.sum = buffer.sum; // the stored sum is the file's business
    EXPECT_EQ(std::memcmp(&again, &buffer, sizeof again), 0);
    // A save never adds a slot.
    buffer.slot = 40;
    EXPECT_EQ(ULIST_Save(&buffer), 1);
    // Names found again after the first, passing over free records.
    UserRecord f{};
    std::strcpy(f.name, "Newcomer");
    ASSERT_EQ(ULIST_Add(&f), 0);
    ASSERT_EQ(ULIST_Find("newcomer", &f), 3);
    EXPECT_EQ(ULIST_FindNext(&f), 9);
    EXPECT_EQ(ULIST_FindNext(&f), -1);
}

TEST_F(UserList, WrongSumIsFlagged) {
    UserRecord saved{};
    ASSERT_EQ(ULIST_Get(2, &saved), &saved);
    ASSERT_EQ(ULIST_Save(&saved), 0); // slot 2 now stored scrambled
    std::string b = bytes();
    b[48 + 2 * 296 + 100] ^= 0x55;
    write(b);
    UserRecord r{};
    ASSERT_EQ(ULIST_Get(2, &r), &r);
    EXPECT_EQ(r.flags, ULIST_BADSUM);
}

// A damaged list is kept beside it as USER.LOG.bad, the default list takes
// its place and one message names the file as it was opened; the calls then
// work on the default list.
TEST_F(UserList, DamagedFilesAreKeptAsideAndReplacedByTheDefault) {
    ASSERT_EQ(ULIST_CreateDefault(7), 0);
    const std::string good = bytes();
    struct Case {
        const char* what;
        std::string b;
    };
    std::vector<Case> cases;
    auto with = [&](const char* what, size_t at, uint32_t v) {
        std::string b = good;
        put32(b, at, v);
        cases.push_back({what, b});
    };
    with("version", 0, 524);
    with("signature", 4, 0xDEAD);
    with("slots past the end", 8, 9);
    with("huge slot count", 8, 0x7FFFFFFF);
    with("negative slots", 8, 0xFFFFFFFF);
    with("in use above slots", 12, 9);
    cases.push_back({"cut in the header", good.substr(0, 30)});
    cases.push_back({"cut in a record", good.substr(0, good.size() - 1)});
    cases.push_back({"empty", ""});
    std::string random(good.size(), 0);
    for (size_t i = 0; i < random.size(); ++i) random[i] = char((i * 2654435761u) >> 13);
    cases.push_back({"random bytes", random});
    std::string unterminated = good;
    std::memset(&unterminated[48 + 296 + 8], 'X', 13);
    cases.push_back({"name without its zero", unterminated});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file_ + ".bad");
        write(c.b);
        int count = -1;
        testing::internal::CaptureStderr();
        UserListEntry* list = ULIST_List(&count);
        UserRecord r{};
        const bool found = ULIST_Find("Keyboard", &r) == 1;
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(list, nullptr);
        MEM_free(list);
        EXPECT_EQ(count, 7);
        EXPECT_TRUE(found);
        // One message, naming the file read (not a drive-letter form).
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("ULIST_Open - the user list " + file_ + " is damaged; it is kept as " + file_ + ".bad"),
                  std::string::npos)
            << err;
        EXPECT_EQ(bytes(), good);
        std::ifstream in(file_ + ".bad", std::ios::binary);
        std::stringstream kept;
        kept << in.rdbuf();
        EXPECT_EQ(kept.str(), c.b);
    }
}

// A save that fails (here the disk fills up part way) leaves the list as it
// was, tells the player, and the call says it failed.
TEST_F(UserList, AFailedSaveKeepsTheOldListAndIsReported) {
    ASSERT_EQ(ULIST_CreateDefault(7), 0);
    const std::string before = bytes();
    UserRecord r{};
    std::strcpy(r.name, "Newcomer");
    plat::set_player_disk_free_for_tests(100);
    testing::internal::CaptureStderr();
    const int added = ULIST_Add(&r);
    std::string err = testing::internal::GetCapturedStderr();
    plat::set_player_disk_free_for_tests(-1);
    EXPECT_EQ(added, -1);
    EXPECT_EQ(bytes(), before);
    EXPECT_NE(err.find("ULIST - cannot save " + file_ + ": the disk is full"), std::string::npos) << err;
    EXPECT_TRUE(plat::player_file_save_failed());
    EXPECT_EQ(ULIST_Add(&r), 0); // room again: the save goes through and the failure is over
    EXPECT_FALSE(plat::player_file_save_failed());
}

} // namespace
