// The stories archive as the match loads it (STORY_Init over the game
// folder): the builder's archive loads without a word; removed, cut short
// or garbled, it is named in one message and the match goes on without
// stories.
#include "broadcast/story/story.h"
#include "sys/tests/test_pool.h"
#include "platform/fs/fs.h"
#include "shell/league/setup.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/archive.h"
#include "tools/mkdata/lib/stories.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace story_damage_test {

namespace stdfs = std::filesystem;

TEST(StoryArchive, DamagedIsNamedOnceAndTheMatchGoesOnWithoutStories) {
    TEST_MemPool();
    // The file system may already be up from another test in the same process, so it is started
    // only when needed.
    if (!FILESYS_isinitialized()) FILESYS_init(0, 0, 0);
    const char* base = std::getenv("HOCKEY_TEST_TMP");
    // The process number keeps test runs going on side by side out of each other's folders.
    const std::string dir = std::string(base ? base : "/tmp") + "/stories-" + std::to_string(getpid());
    stdfs::remove_all(dir);
    stdfs::create_directories(dir + "/GAMEDATA");
    const std::string path = dir + "/GAMEDATA/stories.viv";
    const mkdata::Bytes good = mkdata::make_archive(mkdata::ArchiveForm::BIGF, mkdata::story_scripts());
    ASSERT_GT(good.size(), 1000u);
    mkdata::Bytes garbled = good;
    // The garbling is computed from the index, not random, so each run sees the same bytes. The
    // length stays that of the good archive, which leaves the content as the only difference.
    for (size_t i = 0; i < garbled.size(); ++i) garbled[i] = uint8_t((i * 2654435761u) >> 11);
    const mkdata::Bytes cut(good.begin(), good.begin() + long(good.size() / 2));
    struct Case {
        const char* what;
        const mkdata::Bytes* bytes; // null: removed
        const char* message;        // null: none
    } cases[] = {
        {"whole", &good, nullptr},
        {"removed", nullptr, " DID NOT LOAD; the match has no stories."},
        {"cut", &cut, " is damaged (no whole archive); the match has no stories."},
        {"garbled", &garbled, " is damaged (no whole archive); the match has no stories."},
    };
    ASSERT_TRUE(plat::set_game_dir(dir.c_str()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the file of the one before. For the removed case this is the
        // whole setup.
        stdfs::remove(path);
        if (c.bytes) {
            ASSERT_TRUE(mkdata::write_file(path, *c.bytes));
        }
        // Only STORY_Init runs under the capture, so the text compared below is its own.
        testing::internal::CaptureStderr();
        STORY_Init();
        const std::string err = testing::internal::GetCapturedStderr();
        // The builder has to exist even when its archive did not load.
        ASSERT_NE(STORY_Builder(), nullptr);
        if (!c.message) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_EQ(err, "CStoryBuilder::Build - " + path + c.message + "\n");
        }
        // Shutting down in every round lets the next STORY_Init start over with the next file.
        STORY_Shutdown();
    }
    // The game folder setting is cleared before the folder it names is deleted.
    plat::set_game_dir(nullptr);
    stdfs::remove_all(dir);
}

} // namespace story_damage_test
