/*
 * Checks what a settings load makes of missing, odd and out-of-range values in the registry store,
 * and when it writes the whole record back. The tests fill the store through the put helpers or as
 * raw text, call LoadSettings, and then look at the GameSettings fields and at the store file,
 * which they parse on their own. A load returns 0 when every value was there and nonzero when it
 * had to write back. The registry calls work on a current key and reach the file with a flush, so
 * the order of setting a key, writing, flushing and loading matters. The last two tests check
 * lookup rules that need no store.
 */
#include "platform/registry/store.h"
#include "shell/settings/settings.h"
#include "shell/tests/shell_fixture.h"

#include <functional>
#include <map>

using namespace shelltest;

namespace {

// Without the root key's name, as the registry calls take the root separately; paths in the store
// file begin with it, and key() adds it.
constexpr const char* kMain = "SOFTWARE\\QV RORURU\\KREVONA REVU";

// The store's file as key -> value name -> value.
std::map<std::string, std::map<std::string, plat::regstore::Value>> read_store(const std::string& path) {
    plat::regstore::Store s;
    std::string err;
    EXPECT_TRUE(plat::regstore::parse(slurp(path), &s, &err)) << err;
    std::map<std::string, std::map<std::string, plat::regstore::Value>> out;
    // Flattened into maps, so a name that occurs twice under one key keeps its last value. Asking
    // the result for an absent name adds an empty value, which dword() and text() can tell from a
    // stored one.
    for (auto& k : s.keys)
        for (auto& v : k.values) out[k.path][v.name] = v;
    return out;
}

// The full path as it stands in the store file; nullptr means the main key itself.
std::string key(const char* sub) {
    return std::string("HKEY_LOCAL_MACHINE\\") + kMain + (sub ? std::string("\\") + sub : "");
}

// Four bytes, lowest first: 2a 00 00 00 is 42. The top byte is made unsigned before the shift,
// since a value of 128 or more would not fit an int. Any other size, such as that of an absent
// value, gives -12345, which no check here expects.
int32_t dword(const plat::regstore::Value& v) {
    return v.data.size() == 4 ? int32_t(v.data[0] | v.data[1] << 8 | v.data[2] << 16 | uint32_t(v.data[3]) << 24)
                              : -12345;
}

// Drops the terminating zero that is stored with the text; an absent value gives "".
std::string text(const plat::regstore::Value& v) {
    return v.data.empty() ? "" : std::string(v.data.begin(), v.data.end() - 1);
}

// Sets the current key on every call, so puts to different subkeys can be mixed freely. The ASSERT
// only leaves this helper; the calling test goes on after a failure.
void put(const char* sub, const char* name, int32_t v) {
    REG_SetKey(sub ? (std::string(kMain) + "\\" + sub).c_str() : kMain);
    ASSERT_EQ(REG_WriteDword(v, name), 1);
}

// Chosen for text. A literal 0 still goes to the number version, because int is an exact match and
// a null pointer needs a conversion.
void put(const char* sub, const char* name, const char* t) {
    REG_SetKey(sub ? (std::string(kMain) + "\\" + sub).c_str() : kMain);
    ASSERT_EQ(REG_WriteString(t, name), 1);
}

using Settings = ShellTest;

TEST_F(Settings, EmptyStoreGivesDefaultsAndIsWrittenWhole) {
    GameSettings s;
    // Nothing is stored yet, so every field takes its default and the result reports the
    // write-back.
    EXPECT_NE(LoadSettings(&s), 0);
    EXPECT_EQ(s.version, 4);
    EXPECT_EQ(s.installType, 1);
    EXPECT_EQ(s.language, 0);
    EXPECT_EQ(s.gameMode, 2);
    EXPECT_EQ(s.audioQuality, 2);
    EXPECT_EQ(s.musicVolume, 100);
    EXPECT_EQ(s.ditties, 0);
    EXPECT_EQ(s.menuTune[4], 1);
    EXPECT_STREQ(s.driverName, "tskz");
    EXPECT_EQ(s.resolution, 0);
    EXPECT_EQ(s.windowSize, 3);
    EXPECT_EQ(s.camera, 5);
    EXPECT_EQ(s.onplayCams, 4);
    EXPECT_EQ(s.breakawayCamera, 1);
    EXPECT_STREQ(s.chatName, "KREVONA");
    EXPECT_EQ(s.ipPort, 0);
    EXPECT_EQ(s.helpText, 1);
    EXPECT_EQ(s.createdPlayer, SETTINGS_NOPLAYER);
    // Compared with the functions that choose the detail levels, not with fixed numbers.
    EXPECT_EQ(s.offplayArena, RMDefaultOffplayDetail());
    EXPECT_EQ(s.onplayPlayer, RMDefaultOnplayPlayerDetail());
    EXPECT_EQ(s.onplayArena, RMDefaultOnplayArenaDetail());
    EXPECT_STRNE(s.portalUrl, "");
    // The game folder as a game path, ending in '\'; the faces folder below it.
    char cwd[SETTINGS_PATHSIZE];
    ASSERT_GT(plat::get_current_directory(sizeof cwd, cwd), 0u);
    EXPECT_EQ(std::string(s.gameDirectory), std::string(cwd) + "\\");
    EXPECT_STREQ(s.installedFrom, s.gameDirectory);
    EXPECT_EQ(std::string(s.facesFolder), std::string(s.gameDirectory) + "user\\faces");

    // Written whole and flushed: every stored value, in its own subkey.
    auto st = read_store(store);
    // Counted before the lookups below, which would add an empty entry for each name they did not
    // find.
    size_t count = 0;
    for (auto& [k, values] : st) count += values.size();
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(dword(st[key(nullptr)]["Version"]), 4);
    EXPECT_EQ(dword(st[key(nullptr)]["Language ID"]), 0);
    EXPECT_EQ(text(st[key(nullptr)]["Vortel Driver"]), "tskz");
    // The resolution is an index in memory and text in the store: 0 is written as "640x480".
    EXPECT_EQ(text(st[key(nullptr)]["Vortel Resolution"]), "640x480");
    EXPECT_EQ(text(st[key(nullptr)]["Chat Name"]), "KREVONA");
    EXPECT_EQ(text(st[key(nullptr)]["Game Directory"]), s.gameDirectory);
    EXPECT_EQ(dword(st[key("Sound Settings")]["Organ Volume"]), 100);
    EXPECT_EQ(dword(st[key("Details Settings")]["Offplay Script"]), 0);
    EXPECT_EQ(dword(st[key("Camera Settings")]["OnPlay Cams"]), 4);
    EXPECT_EQ(st[key("Custom Teams\\Blades")].size(), 10u);
    EXPECT_EQ(st[key("Custom Teams\\Storm")].size(), 10u);
}

TEST_F(Settings, EachClampAsStoredValueToValueRead) {
    struct Case {
        const char* sub;
        const char* name;
        int32_t number;
        const char* textvalue; // set instead of the number when not null
        // Gives an int for every row; text fields are compared inside the function, which returns
        // 1 for a match.
        std::function<int(const GameSettings&)> field;
        int expected;
    };
    // Builds the check for a driver name; the pointer is copied into the inner function and points
    // to a literal, so it stays valid after drv returns.
    auto drv = [](const char* want) {
        return [want](const GameSettings& s) { return std::string(s.driverName) == want ? 1 : 0; };
    };
    // Some fields go to the nearest bound: a Music Volume of 250 reads as 100 and -5 as 0. Others
    // fall back to a fixed value: Current Mode 9 gives 2, and IP Port 80 gives 0. That value need
    // not be the empty store's default: Help Text 2 reads as 0, while a missing one gives 1. Names
    // match by exact case, so "german" is language 2 but "GERMAN" is 0. A chat name of 12
    // characters is kept; one of 13 is replaced whole, not cut.
    const Case cases[] = {
        {nullptr, "Version", 3, nullptr, [](auto& s) { return s.version; }, 4},
        {nullptr, "Language", 0, "german", [](auto& s) { return s.language; }, 2},
        {nullptr, "Language", 0, "GERMAN", [](auto& s) { return s.language; }, 0},
        {nullptr, "Language", 0, "czech", [](auto& s) { return s.language; }, 5},
        {nullptr, "Language", 0, "Swedish", [](auto& s) { return s.language; }, 1},
        {nullptr, "Current Mode", 9, nullptr, [](auto& s) { return s.gameMode; }, 2},
        {nullptr, "Current Mode", -1, nullptr, [](auto& s) { return s.gameMode; }, 2},
        {nullptr, "Current Mode", 7, nullptr, [](auto& s) { return s.gameMode; }, 7},
        {"Sound Settings", "DX Sound", 6, nullptr, [](auto& s) { return s.dxSound; }, 0},
        {"Sound Settings", "Audio Quality", 5, nullptr, [](auto& s) { return s.audioQuality; }, 2},
        {"Sound Settings", "Audio Quality", -1, nullptr, [](auto& s) { return s.audioQuality; }, 0},
        {"Sound Settings", "Music Volume", 250, nullptr, [](auto& s) { return s.musicVolume; }, 100},
        {"Sound Settings", "Music Volume", -5, nullptr, [](auto& s) { return s.musicVolume; }, 0},
        {"Sound Settings", "Crowd Volume", 42, nullptr, [](auto& s) { return s.crowdVolume; }, 42},
        {"Sound Settings", "Ditties", 7, nullptr, [](auto& s) { return s.ditties; }, 2},
        {"Sound Settings", "Menu Tune 3", -4, nullptr, [](auto& s) { return s.menuTune[3]; }, 0},
        {"Sound Settings", "Custom Menu Tunes", 9, nullptr, [](auto& s) { return s.customMenuTunes; }, 1},
        {nullptr, "Vortel Resolution", 0, "1024x768", [](auto& s) { return s.resolution; }, 2},
        {nullptr, "Vortel Resolution", 0, "1600x1200", [](auto& s) { return s.resolution; }, 4},
        {nullptr, "Vortel Resolution", 0, "1024X768", [](auto& s) { return s.resolution; }, 0},
        {nullptr, "Vortel Driver", 0, "brenka2x", drv("brenka2z"), 1},
        {nullptr, "Vortel Driver", 0, "tskz", drv("tskz"), 1},
        {nullptr, "Vortel Driver", 0, "lumscanz", drv("tskz"), 1},
        {"Details Settings", "Names", 7, nullptr, [](auto& s) { return s.names; }, 3},
        {"Details Settings", "Indicator Display", 3, nullptr, [](auto& s) { return s.indicatorDisplay; }, 2},
        {"Details Settings", "AutoZoom", 3, nullptr, [](auto& s) { return s.autoZoom; }, 1},
        {"Details Settings", "Offplay Arena", 300, nullptr, [](auto& s) { return s.offplayArena; }, 255},
        {"Details Settings", "Onplay Player", -3, nullptr, [](auto& s) { return s.onplayPlayer; }, 0},
        {"Details Settings", "Offplay Script", 77, nullptr, [](auto& s) { return s.offplayScript; }, 77},
        {"Camera Settings", "OnPlay Cams", 7, nullptr, [](auto& s) { return s.onplayCams; }, 5},
        {"Camera Settings", "Reverse Cam", 2, nullptr, [](auto& s) { return s.reverseCamera; }, 0},
        {"Camera Settings", "Camera", 11, nullptr, [](auto& s) { return s.camera; }, 11},
        {nullptr, "IP Port", 80, nullptr, [](auto& s) { return s.ipPort; }, 0},
        {nullptr, "IP Port", 6000, nullptr, [](auto& s) { return s.ipPort; }, 6000},
        {nullptr, "Help Text", 2, nullptr, [](auto& s) { return s.helpText; }, 0},
        {nullptr, "Chat Name", 0, "Twelve chars", [](auto& s) { return std::string(s.chatName) == "Twelve chars"; },
         1},
        {nullptr, "Chat Name", 0, "Thirteen char", [](auto& s) { return std::string(s.chatName) == "KREVONA"; }, 1},
        {"Custom Teams\\Storm", "Custom Pog", 123456, nullptr, [](auto& s) { return s.storm.pog; }, 123456},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Numbered as well as named, since several rows share a value name.
        SCOPED_TRACE(std::string(c.name) + " case " + std::to_string(i++));
        // Each row starts from an empty store, so the value under test is the only one in it and
        // nothing is left of the row before.
        plat::reg_set_store_path(store.c_str());
        std::filesystem::remove(store);
        if (c.textvalue)
            put(c.sub, c.name, c.textvalue);
        else
            put(c.sub, c.name, c.number);
        GameSettings s;
        LoadSettings(&s);
        EXPECT_EQ(c.field(s), c.expected);
    }
}

TEST_F(Settings, OneMissingValueRewritesTheWholeRecord) {
    GameSettings s;
    // The first load fills the store with the defaults, so that only the values it does not write
    // are still missing.
    LoadSettings(&s);
    // The values never written back, so that nothing else is missing.
    put(nullptr, "Language", "French");
    put(nullptr, "DisplayInAWindow", 1);
    put(nullptr, "PBPdebug", 0);
    put(nullptr, "VESKdebug", 0);
    put("Sound Settings", "Music Volume", 55);
    ASSERT_EQ(REG_FlushKey(), 1);
    EXPECT_EQ(LoadSettings(&s), 0); // everything there: no write-back
    // Read by the same load, but kept in a global instead of the settings record.
    EXPECT_EQ(gDisplayInAWindow, 1);
    EXPECT_EQ(s.language, 4);
    EXPECT_EQ(s.musicVolume, 55);

    // Take one value out of one subkey; the next load writes every value again.
    plat::RegKey k = 0;
    // Deleting goes through the platform's registry calls, with a key handle that has to be closed
    // again.
    ASSERT_EQ(plat::reg_open_key(plat::REG_LOCAL_MACHINE, (std::string(kMain) + "\\Camera Settings").c_str(), &k),
              0u);
    ASSERT_EQ(plat::reg_delete_value(k, "BreakAway Cam"), 0u);
    plat::reg_close_key(k);
    // A value unlike its neighbour in the test, set to show that the rewrite keeps what was stored
    // and fills in a default only for the deleted one.
    put("Details Settings", "Momentum", 0);
    // The deletion and the new value have to be in the file before the store path is set again and
    // the next load starts.
    ASSERT_EQ(REG_FlushKey(), 1);
    plat::reg_set_store_path(store.c_str());
    EXPECT_NE(LoadSettings(&s), 0);
    auto st = read_store(store);
    EXPECT_EQ(dword(st[key("Camera Settings")]["BreakAway Cam"]), 1);
    EXPECT_EQ(dword(st[key("Details Settings")]["Momentum"]), 0);
    EXPECT_EQ(dword(st[key("Sound Settings")]["Music Volume"]), 55);
    // The language is put as the text "French" and comes back out as the number 4 under a second
    // name.
    EXPECT_EQ(dword(st[key(nullptr)]["Language ID"]), 4);
    EXPECT_EQ(text(st[key(nullptr)]["QVCOM Url"]), s.portalUrl);
}

// A store cut short keeps the settings before the cut; the defaults stand for
// the rest, and the damaged file is kept aside.
TEST_F(Settings, CutStoreKeepsTheValuesBeforeTheCut) {
    // The text ends inside the chat name, before its closing quote. The main key appears twice, so
    // the cut falls after a complete subkey: Music Volume 0x37 is 55 and has to survive.
    spit(store, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QV RORURU\\KREVONA REVU]\n\"Version\"=dword:00000004\n"
                "\"Language\"=\"French\"\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\QV RORURU\\KREVONA REVU\\Sound Settings]\n"
                "\"Music Volume\"=dword:00000037\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\QV RORURU\\KREVONA REVU]\n"
                "\"Chat Name\"=\"Someone Else");
    // The load reports the damaged file on stderr; capturing it lets the test check that the
    // message names the copy.
    testing::internal::CaptureStderr();
    GameSettings s;
    EXPECT_NE(LoadSettings(&s), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("registry.reg.bad"), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::exists(store + ".bad"));
    EXPECT_EQ(s.language, 4);
    EXPECT_EQ(s.musicVolume, 55);
    // The half-read "Someone Else" is not taken over; the name falls back to its default.
    EXPECT_STREQ(s.chatName, "KREVONA");
    auto st = read_store(store);
    EXPECT_EQ(st.size(), 6u); // main key and five subkeys, written whole
    EXPECT_EQ(dword(st[key("Sound Settings")]["Music Volume"]), 55);
}

TEST(SettingsRules, DriverName) {
    // Pairs of name given and name expected. "brenka2q" becomes "brenka2z", so a different last
    // letter is put right, but "brenka" with no such letter, "brenka22z" with two digits and
    // "Brenka2z" with a capital all fall back to "tskz".
    const char* cases[][2] = {
        {"", "tskz"},          {"brenka2z", "brenka2z"}, {"brenka2q", "brenka2z"}, {"brenkaz", "brenkaz"},
        {"brenka", "tskz"},    {"brenka22z", "tskz"},    {"tskz", "tskz"},         {"lumdrawz", "tskz"},
        {"Brenka2z", "tskz"},  {"z", "tskz"},            {"123456789012345", "tskz"},
    };
    for (auto& c : cases) {
        char out[SETTINGS_DRIVERSIZE];
        SETTINGS_DriverName(c[0], out);
        EXPECT_STREQ(out, c[1]) << c[0];
    }
}

TEST(SettingsRules, CameraMenuAndDetailDefaults) {
    // Camera id for each menu choice; the last two choices share id 1.
    const int ids[] = {5, 4, 3, 9, 11, 1, 1};
    for (int choice = 0; choice < 7; ++choice) EXPECT_EQ(CameraIdFromMenuChoice(choice), ids[choice]);
    // Only the first five choices have an id of their own and so survive the way there and back.
    // Id 1 is not among them and maps to choice 0, as checked next.
    for (int choice = 0; choice < 5; ++choice) EXPECT_EQ(MenuChoiceFromCameraId(ids[choice]), choice);
    EXPECT_EQ(MenuChoiceFromCameraId(1), 0);
    // Checked on both sides of a step: 479 MHz still gives 128 and 480 already 196, so the limit
    // itself belongs to the higher level.
    EXPECT_EQ(RMDefaultDetailForMHz(479, 1), 128);
    EXPECT_EQ(RMDefaultDetailForMHz(480, 1), 196);
    EXPECT_EQ(RMDefaultDetailForMHz(279, 0), 64);
    EXPECT_EQ(RMDefaultDetailForMHz(280, 2), 128);
    EXPECT_EQ(RMDefaultDetailForMHz(3000, 1), 240);
    EXPECT_EQ(RMGetModeWidth(3), 1280);
    EXPECT_EQ(RMGetModeHeight(4), 1200);
}

} // namespace
