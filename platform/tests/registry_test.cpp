/*
 * Tests a registry kept in memory and stored as a text file, from both sides: through the key and
 * value calls, and directly through the text reader and writer. The fixture points the store at a
 * file in a fresh folder; setting the store path again, even to the same file, drops the memory
 * copy so that the next use reads the disk. Changes reach the file when a key is flushed, so tests
 * that look at the file flush first. The damage test writes broken files by hand and checks what
 * the reader saves from them.
 */
#include "platform/error/error.h"
#include "platform/registry/registry.h"
#include "platform/registry/store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace plat;
namespace stdfs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Replaces the whole file; the folder must already exist, since a stream does not create it.
void spit(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

class Registry : public ::testing::Test {
  protected:
    std::string dir, path;
    void SetUp() override {
        const char* base = std::getenv("HOCKEY_TEST_TMP");
        stdfs::path root = base && *base ? stdfs::path(base) : stdfs::temp_directory_path();
        stdfs::create_directories(root);
        std::string templ = (root / "regXXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        // The sub folder is not created here, so the first flush has to make it.
        path = dir + "/sub/registry.reg";
        reg_set_store_path(path.c_str());
    }
    void TearDown() override {
        // The store path is shared by the whole process, so it is reset before the folder it
        // points into is removed.
        reg_set_store_path(nullptr);
        std::error_code ec;
        stdfs::remove_all(dir, ec);
    }
    // Opens the game's key, creating it if needed; the caller closes the handle. It uses EXPECT
    // because the ASSERT macros cannot be used in a function that returns a value.
    static RegKey game() {
        RegKey k = 0;
        EXPECT_EQ(reg_create_key(REG_LOCAL_MACHINE, "SOFTWARE\\QV RORURU\\KREVONA REVU", &k, nullptr), ERR_SUCCESS);
        return k;
    }
};

TEST_F(Registry, ValuesSurviveFlushAndReload) {
    RegKey k = game();
    uint32_t n = 1234;
    // Quotes, a backslash and a byte outside ASCII each test the escaping in the text file. The
    // stored size is 14: 13 characters and the closing NUL.
    const char text[] = "Czech \"x\" \\ \xE9";
    const uint8_t blob[] = {0, 1, 0xFF};
    ASSERT_EQ(reg_set_value(k, "Number", REG_DWORD, &n, 4), ERR_SUCCESS);
    ASSERT_EQ(reg_set_value(k, "Text", REG_SZ, text, sizeof text), ERR_SUCCESS);
    ASSERT_EQ(reg_set_value(k, "Blob", REG_BINARY, blob, sizeof blob), ERR_SUCCESS);
    ASSERT_EQ(reg_set_value(k, "Empty", REG_SZ, "", 1), ERR_SUCCESS);
    EXPECT_FALSE(stdfs::exists(path)); // nothing on disk before the flush
    ASSERT_EQ(reg_flush_key(k), ERR_SUCCESS);
    EXPECT_TRUE(stdfs::exists(path));
    EXPECT_FALSE(stdfs::exists(path + ".tmp"));
    reg_close_key(k);

    reg_set_store_path(path.c_str()); // forget the memory copy: read the file again
    RegKey r = 0;
    // The path was created in capitals, so this open also shows that key names match without
    // regard to case, as "NUMBER" does below for value names.
    ASSERT_EQ(reg_open_key(REG_LOCAL_MACHINE, "software\\qv roruru\\krevona revu", &r), ERR_SUCCESS);
    uint32_t type = 0, got = 0, size = 4;
    ASSERT_EQ(reg_query_value(r, "NUMBER", &type, &got, &size), ERR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(got, 1234u);
    char buf[64];
    // The size goes in as the room in the buffer and comes out as the bytes stored, so it must be
    // set again before each query.
    size = sizeof buf;
    ASSERT_EQ(reg_query_value(r, "Text", &type, buf, &size), ERR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, sizeof text);
    EXPECT_EQ(std::memcmp(buf, text, sizeof text), 0);
    size = sizeof buf;
    ASSERT_EQ(reg_query_value(r, "Blob", &type, buf, &size), ERR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(buf, blob, 3), 0);
    size = sizeof buf;
    ASSERT_EQ(reg_query_value(r, "Empty", &type, buf, &size), ERR_SUCCESS);
    EXPECT_EQ(size, 1u);
    reg_close_key(r);
}

TEST_F(Registry, ResultCodesOfTheOldCalls) {
    RegKey k = 0;
    EXPECT_EQ(reg_open_key(REG_LOCAL_MACHINE, "SOFTWARE\\Nothing", &k), ERR_FILE_NOT_FOUND);
    EXPECT_EQ(k, 0u);
    k = game();
    uint32_t disposition = 0;
    RegKey sub = 0;
    ASSERT_EQ(reg_create_key(k, "Sound Settings", &sub, &disposition), ERR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    reg_close_key(sub);
    ASSERT_EQ(reg_create_key(k, "sound settings", &sub, &disposition), ERR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // From here sub refers to Camera Settings, which the deleted-key check further down relies on.
    ASSERT_EQ(reg_create_key(k, "Camera Settings", &sub, &disposition), ERR_SUCCESS);

    uint32_t type = 0, size = 0;
    EXPECT_EQ(reg_query_value(k, "Missing", &type, nullptr, &size), ERR_FILE_NOT_FOUND);
    // 8 is the seven letters and the closing NUL.
    ASSERT_EQ(reg_set_value(k, "Chat Name", REG_SZ, "KREVONA", 8), ERR_SUCCESS);
    char small[4];
    size = sizeof small;
    // The buffer holds 4 bytes and the value has 8: the call fails but still reports the size
    // needed.
    EXPECT_EQ(reg_query_value(k, "Chat Name", &type, small, &size), ERR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    // With no buffer, the query asks for the size alone and succeeds even though the given size is
    // 0.
    size = 0;
    EXPECT_EQ(reg_query_value(k, "Chat Name", nullptr, nullptr, &size), ERR_SUCCESS);
    EXPECT_EQ(size, 8u);

    char name[32];
    // In goes the buffer size, out comes the name's length without the NUL, 15 for "Camera
    // Settings". Leaving 15 there would make the next call see a smaller buffer.
    uint32_t ns = sizeof name;
    ASSERT_EQ(reg_enum_key(k, 0, name, &ns), ERR_SUCCESS);
    EXPECT_STREQ(name, "Camera Settings"); // the store's order: by name
    EXPECT_EQ(ns, 15u);
    ns = sizeof name;
    ASSERT_EQ(reg_enum_key(k, 1, name, &ns), ERR_SUCCESS);
    EXPECT_STREQ(name, "Sound Settings");
    ns = sizeof name;
    EXPECT_EQ(reg_enum_key(k, 2, name, &ns), ERR_NO_MORE_ITEMS);
    ns = sizeof name;
    ASSERT_EQ(reg_enum_value(k, 0, name, &ns, &type, nullptr, nullptr), ERR_SUCCESS);
    EXPECT_STREQ(name, "Chat Name");
    ns = sizeof name;
    EXPECT_EQ(reg_enum_value(k, 1, name, &ns, &type, nullptr, nullptr), ERR_NO_MORE_ITEMS);

    // This key still has the game's key beneath it, and a key with subkeys is not deleted.
    EXPECT_EQ(reg_delete_key(REG_LOCAL_MACHINE, "SOFTWARE\\QV RORURU"), ERR_ACCESS_DENIED);
    EXPECT_EQ(reg_delete_key(k, "Camera Settings"), ERR_SUCCESS);
    uint32_t v = 1;
    // The handle outlives its key: writing through it reports the deletion, yet it still has to be
    // closed, and closes successfully just once.
    EXPECT_EQ(reg_set_value(sub, "Camera", REG_DWORD, &v, 4), ERR_KEY_DELETED);
    EXPECT_EQ(reg_delete_value(k, "Chat Name"), ERR_SUCCESS);
    EXPECT_EQ(reg_delete_value(k, "Chat Name"), ERR_FILE_NOT_FOUND);
    EXPECT_EQ(reg_close_key(sub), ERR_SUCCESS);
    EXPECT_EQ(reg_close_key(sub), ERR_INVALID_HANDLE);
    EXPECT_EQ(reg_create_key(k, "bad\\\\empty part", &sub, nullptr), ERR_INVALID_PARAMETER);
    reg_close_key(k);
}

// A store that does not parse, or is cut short, is reported and kept aside;
// the values that parsed before the damage stay (and are written back at the
// next flush), the rest are gone.
TEST_F(Registry, BadStoreIsKeptAsideWithTheValuesBeforeTheDamage) {
    const std::string game_key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QV RORURU\\KREVONA REVU]\n";
    const std::string whole = game_key + "\"Version\"=dword:00000004\n\"Chat Name\"=\"KREVONA\"\n"
                              "\"Seed\"=hex:01,02,03\n[HKEY_CURRENT_USER\\Other]\n\"x\"=dword:00000001\n";
    // One damaged file: its text, whether the game's key can still be opened, and which values
    // remain or are gone.
    struct Case {
        std::string text;
        bool keyKept;
        std::vector<std::string> kept, lost; // value names of the game's key
    };
    // The first text is given an explicit length because it contains a NUL, where a plain string
    // would end. The cut nine characters into the "Seed" entry leaves "Seed"=he, so the two values
    // before it survive and Seed does not.
    const Case cases[] = {
        {std::string("\x7f" "ELF\x01\x02garbage\0\xff", 14), false, {}, {}},
        {game_key + "\"Version\"=dword:00000004\n[HKEY_LOCAL_MA", true, {"Version"}, {"Chat Name"}},
        {game_key + "\"Chat Name\"=\"KREV", true, {}, {"Chat Name"}}, // cut inside a text
        {whole.substr(0, whole.find("\"Seed\"") + 9), true, {"Version", "Chat Name"}, {"Seed"}},
        {whole.substr(0, whole.find("\"Chat Name\"")) + "\"Chat Name\"=\x01\x02\n\"Seed\"=hex:01\n", true,
         {"Version"}, {"Chat Name", "Seed"}}, // damage in the middle: nothing after it either
    };
    // spit cannot create the folder, and no flush has made it yet.
    stdfs::create_directories(dir + "/sub");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        spit(path, c.text);
        // Must follow spit, so that the damaged text is what gets read. The path is set before the
        // capture starts and the message is expected inside it, so the file is read at the open,
        // not here.
        reg_set_store_path(path.c_str());
        testing::internal::CaptureStderr();
        RegKey k = 0;
        uint32_t r = reg_open_key(REG_LOCAL_MACHINE, "SOFTWARE\\QV RORURU\\KREVONA REVU", &k);
        std::string err = testing::internal::GetCapturedStderr();
        // Files set aside by earlier rounds stay, so the five rounds give .bad, .bad2 and on to
        // .bad5.
        std::string aside = path + (n == 0 ? ".bad" : ".bad" + std::to_string(n + 1));
        EXPECT_NE(err.find("cannot be read"), std::string::npos) << err;
        EXPECT_NE(err.find(aside), std::string::npos) << err;
        EXPECT_EQ(slurp(aside), c.text);
        ASSERT_EQ(r, c.keyKept ? ERR_SUCCESS : ERR_FILE_NOT_FOUND);
        // k is still 0 when the key was lost, as in the first case.
        if (k) {
            for (const std::string& name : c.kept)
                EXPECT_EQ(reg_query_value(k, name.c_str(), nullptr, nullptr, nullptr), ERR_SUCCESS) << name;
            for (const std::string& name : c.lost)
                EXPECT_EQ(reg_query_value(k, name.c_str(), nullptr, nullptr, nullptr), ERR_FILE_NOT_FOUND) << name;
            // One case keeps the key but none of its values; each case that keeps a value keeps
            // Version, so it can be checked for 4.
            if (!c.kept.empty()) {
                uint32_t v = 0, size = 4;
                EXPECT_EQ(reg_query_value(k, "Version", nullptr, &v, &size), ERR_SUCCESS);
                EXPECT_EQ(v, 4u);
                // Written back as they are, with nothing else needed.
                ASSERT_EQ(reg_flush_key(k), ERR_SUCCESS);
                EXPECT_NE(slurp(path).find("\"Version\"=dword:00000004"), std::string::npos);
            }
            reg_close_key(k);
        }
        // Whatever was lost, the store must be usable again: the key is opened or made anew and
        // saved. The value 5 tells this flush from the one above, which wrote 4.
        k = game();
        uint32_t v = 5;
        ASSERT_EQ(reg_set_value(k, "Version", REG_DWORD, &v, 4), ERR_SUCCESS);
        ASSERT_EQ(reg_flush_key(k), ERR_SUCCESS);
        reg_close_key(k);
        EXPECT_NE(slurp(path).find("\"Version\"=dword:00000005"), std::string::npos);
        ++n;
    }
}

TEST(RegistryText, ReaderAcceptsAndRefuses) {
    struct Case {
        const char* text;
        bool ok;
    };
    // The accepted texts show the leeway: comments, CRLF line ends, a dword of fewer than eight
    // digits, hex with no bytes, a space after a comma, and a type number in brackets. The refused
    // ones each break one rule; hex:1,2, for instance, fails because a byte needs two digits.
    const Case cases[] = {
        {"", true},
        {"# only a comment\n\n", true},
        {"[HKEY_USERS]\r\n\"a\"=dword:1\r\n", true},
        {"[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex:\n\"y\"=hex(7):41, 00\n\"\"=\"\\x41\\t\"\n", true},
        {"\"x\"=dword:1\n", false},                       // a value before any section
        {"[HKEY_NOWHERE\\A]\n", false},                    // not a root
        {"[HKEY_USERS\\\\A]\n", false},                    // an empty key name
        {"[HKEY_USERS\\A\n", false},                       // no bracket
        {"[HKEY_USERS]\n\"x\"=dword:123456789\n", false},  // nine digits
        {"[HKEY_USERS]\n\"x\"=dword:\n", false},
        {"[HKEY_USERS]\n\"x\"=\"open\n", false},
        {"[HKEY_USERS]\n\"x\"=\"bad \\q escape\"\n", false},
        {"[HKEY_USERS]\n\"x\"=hex:1,2\n", false},
        {"[HKEY_USERS]\n\"x\"=hex(:00\n", false},
        {"[HKEY_USERS]\n\"x\" dword:1\n", false},
        {"[HKEY_USERS]\nVersion=4\n", false},
        {"[HKEY_USERS]\n\"x\"=\"a\" trailing\n", false},
    };
    for (const Case& c : cases) {
        // A new store for each case, so nothing parsed earlier can affect the result.
        regstore::Store s;
        std::string err;
        EXPECT_EQ(regstore::parse(c.text, &s, &err), c.ok) << c.text << " -> " << err;
        if (!c.ok) {
            // Searching backwards from position 0 can match at the very start alone, so this
            // checks that the message begins with "line ".
            EXPECT_EQ(err.rfind("line ", 0), 0u) << err;
        }
    }
}

TEST(RegistryText, WriterRoundTripsEveryValueExactly) {
    regstore::Store s;
    // The key name contains ']', so the reader must not take the first bracket it meets as the end
    // of the section.
    s.keys.push_back({"HKEY_LOCAL_MACHINE\\SOFTWARE\\Odd ]Name", {}});
    // This reference stays valid because no further key is added to s.keys, which could move the
    // elements.
    auto& v = s.keys.back().values;
    v.push_back({"dword", 4, {1, 2, 3, 4}});
    // Two bytes under the dword type: a plain number would not show the length, so the value must
    // be written in a form that does.
    v.push_back({"short dword", 4, {1, 2}});
    v.push_back({"text \"q\"\n", 1, {'a', '\\', 0xE9, '\t', 0}});
    // A NUL in the middle, and below it a text with no NUL at the end, must both come back byte
    // for byte, neither cut short nor given a terminator.
    v.push_back({"two nuls", 1, {'a', 0, 'b', 0}});
    v.push_back({"no nul", 1, {'a'}});
    v.push_back({"", 3, {}});
    v.push_back({"multi", 7, {0x41, 0, 0}});
    std::string text = regstore::format(s);
    regstore::Store back;
    std::string err;
    ASSERT_TRUE(regstore::parse(text, &back, &err)) << err << "\n" << text;
    ASSERT_EQ(back.keys.size(), 1u);
    EXPECT_EQ(back.keys[0].path, s.keys[0].path);
    ASSERT_EQ(back.keys[0].values.size(), v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(back.keys[0].values[i].name, v[i].name);
        EXPECT_EQ(back.keys[0].values[i].type, v[i].type) << v[i].name;
        EXPECT_EQ(back.keys[0].values[i].data, v[i].data) << v[i].name;
    }
    // Formatting what was read must give the same text again, so repeated loads and saves do not
    // alter the file.
    EXPECT_EQ(regstore::format(back), text);
    // The bytes 1, 2, 3, 4 are stored lowest first, so the number is written as 04030201.
    EXPECT_NE(text.find("\"dword\"=dword:04030201"), std::string::npos);
}

} // namespace
