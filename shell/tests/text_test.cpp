#include "shell/text/text.h"
#include "sys/tests/test_pool.h"
#include "platform/fs/fs.h"
#include "shell/settings/settings.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/league.h"
#include "tools/mkdata/lib/translate.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The settings' game folder on the built tree (or another folder).
void point_at(const std::string& native) {
    ASSERT_TRUE(plat::set_game_dir(native.c_str()));
    char cwd[SETTINGS_PATHSIZE];
    uint32_t n = plat::get_current_directory(sizeof cwd, cwd);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n + 1, sizeof cwd);
    std::memcpy(gGameSettings.gameDirectory, cwd, n);
    std::memcpy(gGameSettings.gameDirectory + n, "\\", 2);
    std::memcpy(gGameSettings.installedFrom, gGameSettings.gameDirectory, n + 2);
}

class TextBanks : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool started = [] {
            TEST_MemPool();
            return FILESYS_init(0, 0, 0) == 1;
        }();
        ASSERT_TRUE(started);
        point_at(std::getenv("HOCKEY_GAME_DIR"));
    }
    void TearDown() override {
        for (int l = 0; l < 6; ++l) {
            gGameSettings.language = l;
            TXT_FreeAll();
        }
        gGameSettings.language = 0;
        plat::set_game_dir(nullptr);
    }
};

TEST_F(TextBanks, TeamTextsInEveryLanguage) {
    // Sweden's name, string 2328 + 34 + 2 of the front end's bank.
    const char* sweden[6] = {"Sweden", "Sverige", "Schweden", "Ruotsi", "Su\xE8" "de", "\x8Av\xE9" "dsko"};
    for (int l = 0; l < 6; ++l) {
        gGameSettings.language = l;
        EXPECT_STREQ(TXT_Get(0, 2328), TXT_PLACEHOLDER); // not loaded yet
        ASSERT_EQ(TXT_LoadBank(0, TXT_FRONT * 6 + l), 0);
        EXPECT_EQ(TXT_Count(0), 2820); // up to the options page's 2819
        EXPECT_STREQ(TXT_Get(0, 2328 + 36), sweden[l]) << l;
        EXPECT_STREQ(TXT_Get(0, 2384 + 23), "Bobcats");
        EXPECT_STREQ(TXT_Get(0, 2440 + 34), l == 1 || l == 2 || l == 3 || l == 5 ? "Kanada" : "Canada");
        ASSERT_EQ(TXT_LoadBank(1, TXT_HINTTEXT * 6 + l), 0);
        EXPECT_EQ(TXT_Count(1), 26); // the playing hints
    }
    // Each language keeps its own slots.
    gGameSettings.language = 2;
    EXPECT_STREQ(TXT_Get(0, 2328 + 36), "Schweden");
    EXPECT_STREQ(TXT_Get(0, 2820), TXT_PLACEHOLDER); // past the last string
    EXPECT_STREQ(TXT_Get(0, -1), TXT_PLACEHOLDER);
    EXPECT_STREQ(TXT_Get(3, 0), TXT_PLACEHOLDER);
    EXPECT_EQ(TXT_LoadBank(4, 0), -1);
    EXPECT_EQ(TXT_LoadBank(0, 30), -1);
    EXPECT_EQ(TXT_LoadBank(-1, 0), -1);
    EXPECT_STREQ(TXT_Get(0, 2328 + 36), "Schweden"); // refused loads changed nothing
    TXT_FreeBank(0);
    EXPECT_STREQ(TXT_Get(0, 2328 + 36), TXT_PLACEHOLDER);
}

// The menus, the set-up and the match read their texts in the language of
// the settings: one menu entry, an options tab, a match caption that the
// builder upper-cases in the code page, the pause menu, the two meanings of
// "Back", the away marker, a challenge and a playing hint, in each
// language's own bytes.
TEST_F(TextBanks, MenuAndMatchTextsInEveryLanguage) {
    struct Case {
        int kind, n;
        const char* text[6];
    } cases[] = {
        {TXT_FRONT, 2544, {"Exhibition", "Uppvisning", "Freundschaftsspiel", "N\xE4yt\xF6sottelu", "Match amical", "P\xF8\xE1tel\xE1k"}},
        {TXT_FRONT, 1350, {"Display", "Bild", "Anzeige", "N\xE4ytt\xF6", "Affichage", "Zobrazen\xED"}},
        {TXT_FRONT, 1033, {"Back", "Tillbaka", "Zur\xFC" "ck", "Takaisin", "Retour", "Zp\xECt"}},
        {TXT_FRONT, 1016, {"A", "B", "A", "V", "E", "H"}},
        {TXT_GAMETEXT, 144, {"GOAL", "M\xC5L", "TOR", "MAALI", "BUT", "G\xD3L"}},
        {TXT_GAMETEXT, 362, {"GAME PAUSED", "SPELET PAUSAT", "SPIEL ANGEHALTEN", "PELI TAUOLLA", "JEU EN PAUSE", "HRA POZASTAVENA"}},
        {TXT_GAMETEXT, 780, {"Back", "Rygg", "R\xFC" "cken", "Selk\xE4", "Dos", "Z\xE1" "da"}},
        {TXT_GAMETEXT, 204, {"Assist: %s", "Assist: %s", "Vorlage: %s", "Sy\xF6tt\xF6: %s", "Aide : %s", "Asistence: %s"}},
        {TXT_TASKTEXT, 84 + 2, {"Score a goal.", "G\xF6r ett m\xE5l.", "Schie\xDF ein Tor.", "Tee maali.", "Marquez un but.", "Vst\xF8" "elte g\xF3l."}},
        {TXT_HINTTEXT, 7, {"Pull your goalie late in the game when you trail by a goal.",
                           "Ta ut m\xE5lvakten sent i matchen n\xE4r ni ligger under med ett m\xE5l.",
                           "Nimm den Torh\xFCter sp\xE4t im Spiel raus, wenn du mit einem Tor zur\xFC" "ckliegst.",
                           "Ota maalivahti pois ottelun lopussa, kun olet maalin tappiolla.",
                           "Sortez votre gardien en fin de match quand vous perdez d'un but.",
                           "Kdy\x9E prohr\xE1v\xE1te o g\xF3l, odvolejte na konci z\xE1pasu brank\xE1\xF8" "e."}},
    };
    for (int l = 0; l < 6; ++l) {
        gGameSettings.language = l;
        ASSERT_EQ(TXT_LoadBank(0, TXT_FRONT * 6 + l), 0);
        ASSERT_EQ(TXT_LoadBank(1, TXT_GAMETEXT * 6 + l), 0);
        ASSERT_EQ(TXT_LoadBank(2, TXT_TASKTEXT * 6 + l), 0);
        ASSERT_EQ(TXT_LoadBank(3, TXT_HINTTEXT * 6 + l), 0);
        for (const Case& c : cases) {
            const int slot = c.kind == TXT_FRONT ? 0 : c.kind == TXT_GAMETEXT ? 1 : c.kind == TXT_TASKTEXT ? 2 : 3;
            EXPECT_STREQ(TXT_Get(slot, c.n), c.text[l]) << l << " " << c.n;
        }
    }
}

// Every translation fits its code page and keeps the English text's
// conversions in their order, so that no format reads an argument it was
// not given.
TEST(TextTranslations, KeepTheirConversionsAndCodePage) {
    EXPECT_EQ(mkdata::untranslatable_entries(), 0);
    auto conversions = [](const std::string& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i] == '%') {
                size_t j = i + 1;
                while (j < s.size() && !std::isalpha(static_cast<unsigned char>(s[j])) && s[j] != '%') ++j;
                out += s.substr(i, j + 1 - i) + " ";
                i = j;
            }
        return out;
    };
    for (const std::string& en : mkdata::translated_texts())
        for (int l = 1; l < 6; ++l) EXPECT_EQ(conversions(mkdata::translate(en.c_str(), l)), conversions(en)) << en << " " << l;
    // An upper-case text takes the upper-cased translation, accents and all.
    EXPECT_EQ(mkdata::translate("PENALTY KILL UNITS", 1), "BOXPLAYFORMATIONER");
    EXPECT_EQ(mkdata::translate("CHECKING FROM BEHIND", 5), "BODY\xC8" "EK ZEZADU");
    EXPECT_EQ(mkdata::translate("LW", 3), "LW"); // no entry: as written
}

TEST_F(TextBanks, DamagedBankLeavesItsSlotEmpty) {
    namespace stdfs = std::filesystem;
    const char* base = std::getenv("HOCKEY_TEST_TMP");
    std::string dir = std::string(base) + "/textbank";
    stdfs::remove_all(dir);
    stdfs::create_directories(dir + "/REQUIRED");
    mkdata::Bytes bank = mkdata::make_text_bank({"one", "two"});
    bank.resize(bank.size() - 1); // the last string loses its end
    std::ofstream(dir + "/REQUIRED/FRONT.ENG", std::ios::binary).write((const char*)bank.data(), long(bank.size()));
    point_at(dir);
    testing::internal::CaptureStderr();
    EXPECT_EQ(TXT_LoadBank(0, 0), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("damaged"), std::string::npos) << err;
    EXPECT_STREQ(TXT_Get(0, 0), TXT_PLACEHOLDER);
    EXPECT_EQ(TXT_LoadBank(0, 1), 0); // a missing file: empty too
    EXPECT_STREQ(TXT_Get(0, 0), TXT_PLACEHOLDER);
    stdfs::remove_all(dir);
}

TEST(TextBankCheck, TablesAndStringsInsideTheFile) {
    mkdata::Bytes good = mkdata::make_text_bank({"a", "", "bc"});
    EXPECT_EQ(TXT_CheckBank(good.data(), good.size()), 3);
    struct Case {
        const char* what;
        mkdata::Bytes bytes;
    };
    mkdata::Bytes past = good;
    past[4] = 200; // string 1 beyond the end
    mkdata::Bytes odd = good;
    odd[0] = 13; // a table that ends inside an entry
    mkdata::Bytes inside = good;
    inside[8] = 4; // string 2 inside the table
    const Case cases[] = {
        {"empty", {}}, {"short", {1, 0, 0}}, {"past", past}, {"odd", odd}, {"inside", inside},
        {"no end", mkdata::Bytes(good.begin(), good.end() - 1)},
    };
    for (const Case& c : cases) EXPECT_EQ(TXT_CheckBank(c.bytes.data(), c.bytes.size()), -1) << c.what;
}

TEST(TextUpperName, AsATable) {
    struct Case {
        int language;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {0, "McAbc", "McABC"},       {0, "MacAbc", "MacABC"},     {0, "LeAbc", "LeABC"},
        {0, "LaAbc", "LaABC"},       {0, "Macabc", "MACABC"},     {0, "Leabc", "LEABC"},
        {0, "abc LeDef", "ABC LeDEF"}, {0, "abc ", "ABC "},       {0, "Mc", "MC"},
        {0, "caf\xE9", "CAFE"},      {0, "\xE1\xE7\xFC", "\xE1\xC7\xDC"}, {0, "\x80", "C"},
        {4, "\xE0\xE2\xEE\xF4\xF9", "AAIOU"}, {5, "\x9A\xE9\xF7", "\x8A\xC9\xF7"}, {5, "\xBF\xE1", "\xAF\xC1"},
        {2, "M\xFCller", "M\xDCLLER"},
    };
    for (const Case& c : cases) {
        gGameSettings.language = c.language;
        char out[32];
        TXT_CopyUpperName(out, c.in);
        EXPECT_STREQ(out, c.out) << c.in;
    }
    gGameSettings.language = 0;
    char small[4];
    TXT_CopyUpperNameN(small, sizeof small, "MacDonald");
    EXPECT_STREQ(small, "MAC"); // cut before the capital: no prefix left
    TXT_UpperName(nullptr);
    TXT_CopyUpperName(nullptr, "x");
}

} // namespace
