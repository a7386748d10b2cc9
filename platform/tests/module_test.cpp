/*
 * Checks loading a shared library under Windows-style names, binding its functions and releasing
 * it, then the version-resource calls. The first test uses the library beside the program; the
 * second copies it to a temporary folder and reaches the copy through the game folder setting,
 * then by a drive-letter path. The game folder outlasts the call that sets it, so it is cleared
 * before the path is tried.
 */
#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/module/module.h"
#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace plat;
namespace stdfs = std::filesystem;

// The test library is built beside this program as libhockeytestmod.so.
TEST(Module, LoadsByModuleNameAndBindsDecoratedNames) {
    Module m = module_load("hockeytestmod");
    ASSERT_NE(m, nullptr) << "the test library should sit beside the test program";
    // Each alias must give back the handle already held. These frees undo the repeat loads and
    // must leave m usable for the lookups below.
    for (const char* alias : {"HockeyTestMod.DLL", "hockeytestmod.dll", "libhockeytestmod.so"}) {
        Module again = module_load(alias);
        EXPECT_EQ(again, m) << alias;
        EXPECT_TRUE(module_free(again));
    }
    auto plain = reinterpret_cast<int (*)()>(module_symbol(m, "module_test_plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain(), 42);
    // Asked by its old decorated name, found under the '$' form.
    auto add = reinterpret_cast<int (*)(int, int)>(module_symbol(m, "_module_test_add@8"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(module_symbol(m, "_module_test_add$8"), reinterpret_cast<void*>(add));
    // The number after '@' counts argument bytes: two 4-byte ints make 8, so 12 must miss although
    // the rest of the name matches.
    EXPECT_EQ(module_symbol(m, "_module_test_add@12"), nullptr);
    EXPECT_EQ(get_last_error(), ERR_PROC_NOT_FOUND);
    // The address 1 is a number, not text, so it must be refused without being read as a string.
    EXPECT_EQ(module_symbol(m, reinterpret_cast<const char*>(uintptr_t(1))), nullptr);
    EXPECT_TRUE(module_free(m));

    EXPECT_EQ(module_load("nosuchmodule.dll"), nullptr);
    EXPECT_EQ(get_last_error(), ERR_MOD_NOT_FOUND);
    EXPECT_EQ(module_load(""), nullptr);
    EXPECT_FALSE(module_free(nullptr));
}

TEST(Module, CurrentFolderAndExplicitFolders) {
    const char* base = std::getenv("HOCKEY_TEST_TMP");
    stdfs::path root = base && *base ? stdfs::path(base) : stdfs::temp_directory_path();
    stdfs::create_directories(root);
    // mkdtemp overwrites the X's in place, so it needs a writable string.
    std::string templ = (root / "modXXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    std::string dir = stdfs::canonical(templ).string();
    // A copy under a name the program's folder does not hold, "<name>.so" form.
    stdfs::copy_file(std::string(program_dir()) + "/libhockeytestmod.so", dir + "/Other.so");

    // The copy already exists, but its folder is not searched until set_game_dir names it.
    EXPECT_EQ(module_load("other"), nullptr);
    ASSERT_TRUE(set_game_dir(dir.c_str()));
    Module m = module_load("OTHER.DLL");
    ASSERT_NE(m, nullptr);
    EXPECT_NE(module_symbol(m, "_module_test_add@8"), nullptr);
    EXPECT_TRUE(module_free(m));
    set_game_dir(nullptr);

    std::string game = "C:";
    // For example, /tmp/modA becomes C:\tmp\modA.
    for (char c : dir) game += c == '/' ? '\\' : c;
    m = module_load((game + "\\other.dll").c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(module_free(m));
    // A named folder is the only place looked in.
    EXPECT_EQ(module_load((game + "\\hockeytestmod").c_str()), nullptr);
    stdfs::remove_all(dir);
}

TEST(Module, VersionResourcesAreNeverFound) {
    // Starts non-zero so that the check for 0 shows the call wrote to it.
    uint32_t handle = 7;
    EXPECT_EQ(file_version_info_size(program_path(), &handle), 0u);
    EXPECT_EQ(handle, 0u);
    char block[64];
    EXPECT_FALSE(file_version_info(program_path(), 0, sizeof block, block));
    void* p = block;
    uint32_t len = 5;
    EXPECT_FALSE(version_query_value(block, "\\", &p, &len));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(len, 0u);
}
