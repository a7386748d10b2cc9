/*
 * Checks the table that turns row numbers into game file paths, and the map that finds user files
 * by content. The plain tests read table rows and language names directly; the fixture tests first
 * aim the global settings at a folder tree, then resolve, open and load through them. Two things
 * are shared: gGameSettings, which decides where paths begin, and the file layer's current
 * archive, which resolving an archive row changes. Each fixture test must therefore set the
 * settings before its first lookup.
 */
#include "shell/gamefile/gamefile.h"
#include "sys/tests/test_pool.h"
#include "shell/settings/settings.h"
#include "shell/tests/shell_fixture.h"
#include "sys/archive/archive.h"
#include "sys/file/file.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <strings.h>

using namespace shelltest;

namespace {

// The game folder of the settings from the file layer's current directory.
void point_settings_at(const std::string& native, int language, const std::string& installed = {}) {
    ASSERT_TRUE(plat::set_game_dir(native.c_str()));
    char cwd[SETTINGS_PATHSIZE];
    uint32_t n = plat::get_current_directory(sizeof cwd, cwd);
    ASSERT_GT(n, 0u);
    // Leaves room for the two bytes added below, the backslash and the terminating null.
    ASSERT_LT(n + 1, sizeof cwd);
    std::memcpy(gGameSettings.gameDirectory, cwd, n);
    // Copies two bytes because the literal's null goes along with the backslash and ends the
    // string; expected paths can then append a folder or file name directly.
    std::memcpy(gGameSettings.gameDirectory + n, "\\", 2);
    // Without a separate installed folder both settings name the same place, so falling back
    // cannot lead to another tree.
    std::snprintf(gGameSettings.installedFrom, sizeof gGameSettings.installedFrom, "%s",
                  installed.empty() ? gGameSettings.gameDirectory : installed.c_str());
    gGameSettings.language = language;
    gGameSettings.installType = 1;
}

// Fixture for the tests that touch files. It adds a started file layer to the shell fixture and
// drops the current archive after each test.
class GameFiles : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // A function-local static runs its initializer once per process, so later tests reuse the
        // same pool and file layer. A failed start is remembered too and fails the assertion in
        // each later test.
        static bool started = [] {
            TEST_MemPool();
            return FILESYS_init(0, 0, 0) == 1;
        }();
        ASSERT_TRUE(started);
    }
    void TearDown() override {
        // The file layer outlives a single test, so its current archive is cleared here to keep it
        // from carrying over into the next one.
        FILE_openarchive(nullptr);
        ShellTest::TearDown();
    }
};

TEST(GameFileTable, RowsAsStored) {
    struct Row {
        int row;
        const char* name;
        int location;
    };
    // A location below 18 is a folder number; from 18 up it is an archive number plus 18. Row 1
    // has 31, which is archive 13, FONT.VIV, and row 275 has 3, the GAMEDATA folder.
    const Row rows[] = {
        {0, "x", 18},           {1, "small_$.FFN", 31},    {11, "loading.fsh", 30},  {12, "cardbook.viv", 15},
        {22, "0080.FSH", 24},   {36, "0094.FSH", 24},      {37, "tbar_100.FSH", 24}, {78, "tbar_141.FSH", 24},
        {79, "crt0000.FSH", 24}, {81, "crt0010.FSH", 24},  {186, "crt0531.FSH", 24}, {187, "ig_away.FSH", 24},
        {190, "logoimp.FSH", 23}, {201, "hair.FSH", 32},   {206, "FRONT.FRA", 14},   {218, "HINTTEXT.FRE", 14},
        {233, "GAMEDATA.TMP", 0}, {246, "MENU1.ASF", 9},   {252, "FEBANK.ABK", 35},  {265, "CITIES.FSH", 29},
        {275, "ARENAPC.VIV", 3}, {277, "scdata.sbk", 3},   {284, "gamesmall_$.ffn", 26}, {296, "network.fsh", 25},
        {298, "USER.LOG", 2},    {301, "TEAM.UGG", 14},
    };
    for (const Row& r : rows) {
        const GameFileRow* g = GAMEFILE_Row(r.row);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->id, r.row);
        EXPECT_STREQ(g->name, r.name) << r.row;
        EXPECT_EQ(g->location, r.location) << r.row;
    }
    // The row count itself is already out of range, and both ends give null rather than a
    // neighbouring row.
    EXPECT_EQ(GAMEFILE_Row(GAMEFILE_ROWS), nullptr);
    EXPECT_EQ(GAMEFILE_Row(-1), nullptr);
    EXPECT_STREQ(GAMEFILE_Archive(13)->name, "FONT.VIV");
    EXPECT_EQ(GAMEFILE_Archive(13)->folder, 14);
    // Archive numbers end at 17, which row 252 reaches with location 35.
    EXPECT_EQ(GAMEFILE_Archive(18), nullptr);
    EXPECT_STREQ(GAMEFILE_Folder(17)->name, "LAY");
    EXPECT_EQ(GAMEFILE_Folder(14)->flag, 0);
}

TEST(GameFileTable, LanguageSubstitution) {
    struct Case {
        const char* name;
        int language;
        const char* out;
    };
    // A lone $ becomes one letter and $$$ becomes a three-letter extension. Only the first $ is
    // replaced otherwise: a$b$ gives aSb$, and the pair in a$$b counts as a single, giving aF$b.
    // Languages 6 and -1 are outside the range and leave the name as it is.
    const Case cases[] = {
        {"small_$.FFN", 2, "small_G.FFN"}, {"gamechat_$.ffn", 4, "gamechat_R.ffn"}, {"TEXT.$$$", 4, "TEXT.FRE"},
        {"TEXT.$$$", 5, "TEXT.CZE"},       {"a$b$", 1, "aSb$"},                    {"a$$b", 3, "aF$b"},
        {"small_$.FFN", 6, "small_$.FFN"}, {"small_$.FFN", -1, "small_$.FFN"},     {"plain.fsh", 0, "plain.fsh"},
    };
    for (const Case& c : cases) {
        char out[32];
        ASSERT_EQ(GAMEFILE_SubstituteLanguage(c.name, c.language, out, sizeof out), 0);
        EXPECT_STREQ(out, c.out) << c.name << " " << c.language;
    }
    char small[5] = "keep";
    // The result needs 12 bytes with its null and the buffer has 5. The call must fail without
    // writing a shortened name, which the next check proves.
    EXPECT_EQ(GAMEFILE_SubstituteLanguage("small_$.FFN", 0, small, sizeof small), -1);
    EXPECT_STREQ(small, "keep");
}

// Every row of the table on the tree the data builder wrote: folder rows give
// paths in their folder, archive rows make their archive current and give the
// entry's name; the files the builder makes load from where the table says.
TEST_F(GameFiles, EveryRowResolvesOnTheBuiltTree) {
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    ASSERT_NE(game, nullptr);
    point_settings_at(game, 2);
    std::string base = gGameSettings.gameDirectory;
    // Starts at 1 because row 0 is a placeholder that does not resolve.
    for (int row = 1; row < GAMEFILE_ROWS; ++row) {
        SCOPED_TRACE(row);
        const GameFileRow* r = GAMEFILE_Row(row);
        char name[32];
        ASSERT_EQ(GAMEFILE_SubstituteLanguage(r->name, 2, name, sizeof name), 0);
        char out[GAMEFILE_PATHSIZE];
        int got = GAMEFILE_ResolvePath(out, sizeof out, row);
        // The return value tells the caller how to read the output: 0 means a full path on disk, 1
        // means a bare entry name that is only meaningful while its archive is current.
        if (r->location < GAMEFILE_FOLDERS) {
            ASSERT_EQ(got, 0);
            // Location 0 is the game folder itself, so no folder name is added; row 233 resolves
            // to GAMEDATA.TMP directly under the base.
            std::string folder = r->location ? std::string(GAMEFILE_Folder(r->location)->name) + "\\" : "";
            EXPECT_EQ(std::string(out), base + folder + name);
            // Only the folder has to exist here; the row's own file is not checked.
            EXPECT_TRUE(GAMEFILE_Exists((base + folder).c_str()));
        } else {
            ASSERT_EQ(got, 1);
            EXPECT_STREQ(out, name);
            const GameArchive* a = GAMEFILE_Archive(r->location - GAMEFILE_ARCHIVEBASE);
            std::string archive = base + GAMEFILE_Folder(a->folder)->name + "\\" + a->name;
            ASSERT_NE(FILE_archivename(), nullptr);
            // Compared without regard to case, unlike the exact comparisons of single archives
            // further down.
            EXPECT_EQ(strcasecmp(FILE_archivename(), archive.c_str()), 0) << FILE_archivename();
        }
    }
    // Row 1 in German: small_G.FFN inside REQUIRED\FONT.VIV, which is current.
    char out[GAMEFILE_PATHSIZE];
    // Resolved again because the loop left the archive of a later row current.
    ASSERT_EQ(GAMEFILE_ResolvePath(out, sizeof out, 1), 1);
    EXPECT_STREQ(out, "small_G.FFN");
    EXPECT_EQ(std::string(FILE_archivename()), base + "REQUIRED\\FONT.VIV");
    for (int row : {1, 2, 3, 4, 284, 285, 286, 287}) {
        void* font = GAMEFILE_Open(row, 0);
        ASSERT_NE(font, nullptr) << row;
        EXPECT_EQ(std::memcmp(font, "FNTF", 4), 0);
        // The loaded block belongs to the caller and has to be freed.
        MEM_free(font);
    }
    // The in-game fonts are in the arena pack, opened by its name.
    ASSERT_EQ(GAMEFILE_OpenArchiveByName("arenapc.viv"), 1);
    EXPECT_EQ(std::string(FILE_archivename()), base + "GAMEDATA\\ARENAPC.VIV");
    // A bare name is enough, since the load looks in the archive made current just above.
    void* font = FILE_load("bigger.ffn", 0);
    ASSERT_NE(font, nullptr);
    MEM_free(font);
    EXPECT_EQ(GAMEFILE_OpenArchive(GAMEFILE_CLOSEARCHIVE), 0);
    EXPECT_EQ(FILE_archivename(), nullptr);
    EXPECT_EQ(GAMEFILE_OpenArchive(12), 1);
    EXPECT_EQ(std::string(FILE_archivename()), base + "REQUIRED\\REQUIRED.VIV");
    // A row without a usable archive also clears the current one; REQUIRED.VIV was open until this
    // call.
    EXPECT_EQ(GAMEFILE_SelectArchiveOf(0), 0);
    EXPECT_EQ(FILE_archivename(), nullptr);
}

// A built archive removed, cut short or garbled: opening it fails, and one
// message a run names the file as the program opened it.
TEST_F(GameFiles, DamagedArchivesAreNamedOnceAndNeverOpened) {
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    ASSERT_NE(game, nullptr);
    struct Archive {
        const char* folder;
        const char* name;
        // Held as a callable so that the open runs only after the settings point at the damaged
        // copy.
        std::function<int()> open;
    };
    const Archive archives[] = {
        {"GAMEDATA", "ARENAPC.VIV", [] { return GAMEFILE_OpenArchiveByName("arenapc.viv"); }},
        {"GAMEDATA", "players.viv", [] { return GAMEFILE_OpenArchiveByName("players.viv"); }},
        {"GUI", "TEAMLOGO.VIV", [] { return GAMEFILE_OpenArchive(3); }},
    };
    int n = 0;
    for (const Archive& a : archives) {
        const std::string good = slurp(std::string(game) + "/" + a.folder + "/" + a.name);
        ASSERT_GT(good.size(), 1000u) << a.name;
        std::string garbled = good;
        // Repeatable noise of the original length, so this case differs from the good archive in
        // content and not in size.
        for (size_t i = 0; i < garbled.size(); ++i) garbled[i] = char((i * 2654435761u) >> 11);
        struct Damage {
            const char* what;
            const std::string* bytes; // null: removed
            const char* message;
        } damages[] = {
            {"removed", nullptr, "is missing"},
            {"cut", nullptr, "is damaged"},
            {"garbled", &garbled, "is damaged"},
        };
        const std::string cut = good.substr(0, good.size() / 2);
        // Filled in late because the half-length copy is made after the table; it stays alive for
        // the whole loop that reads it.
        damages[1].bytes = &cut;
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(a.name) + " " + d.what);
            // A new root for each case, case0 to case8, so no case sees another's files or shares
            // its path in the message.
            const std::string root = dir + "/case" + std::to_string(n++);
            stdfs::create_directories(root + "/" + a.folder);
            // For the removed case the folder exists but stays empty, so the file alone is
            // missing.
            if (d.bytes) spit(root + "/" + a.folder + "/" + a.name, *d.bytes);
            point_settings_at(root, 0);
            testing::internal::CaptureStderr();
            // Both opens fall inside one capture; the single newline counted below shows that the
            // second failure was silent.
            const int first = a.open(), second = a.open();
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(first, 0);
            EXPECT_EQ(second, 0);
            EXPECT_EQ(FILE_archivename(), nullptr);
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_NE(err.find("GAMEFILE - the archive " + root + "/" + a.folder + "/" + a.name + " " + d.message),
                      std::string::npos)
                << err;
        }
    }
}

// A missing file falls back to the folder the game was installed from only
// where its folder allows it; archive paths take that folder for folders that
// do not; overlong paths are refused whole.
TEST_F(GameFiles, InstalledFromFallbackAndLongPaths) {
    std::string installed = dir + "/cd";
    spit(installed + "/GAMEDATA/DRILL.BIN", "drill");
    // Made current only to learn the path in the file layer's own form. This must come before
    // point_settings_at, which moves the current directory to the other tree.
    ASSERT_TRUE(plat::set_game_dir(installed.c_str()));
    char cd[SETTINGS_PATHSIZE];
    ASSERT_GT(plat::get_current_directory(sizeof cd, cd), 0u);
    std::string cdpath = std::string(cd) + "\\";
    // Left empty, so no file is found in the game folder and the choice of fallback alone decides
    // each path.
    std::filesystem::create_directories(dir + "/hd");
    point_settings_at(dir + "/hd", 0, cdpath);
    std::string hd = gGameSettings.gameDirectory;

    char out[GAMEFILE_PATHSIZE];
    ASSERT_EQ(GAMEFILE_ResolvePath(out, sizeof out, 266), 0); // GAMEDATA: flag 1
    EXPECT_EQ(std::string(out), cdpath + "GAMEDATA\\DRILL.BIN");
    ASSERT_EQ(GAMEFILE_ResolvePath(out, sizeof out, 299), 0); // REQUIRED: flag 0
    EXPECT_EQ(std::string(out), hd + "REQUIRED\\GOALIE.UGG");
    // The last argument picks the root: 1 gives the installed folder, 0 the game folder.
    ASSERT_EQ(GAMEFILE_FolderPath(out, sizeof out, 3, 1), 0);
    EXPECT_EQ(std::string(out), cdpath + "GAMEDATA\\");
    ASSERT_EQ(GAMEFILE_FolderPath(out, sizeof out, 3, 0), 0);
    EXPECT_EQ(std::string(out), hd + "GAMEDATA\\");
    ASSERT_EQ(GAMEFILE_ArchivePath(out, sizeof out, 13 + 18), 0); // FONT.VIV lives in REQUIRED (flag 0)
    EXPECT_EQ(std::string(out), cdpath + "REQUIRED\\FONT.VIV");
    ASSERT_EQ(GAMEFILE_ArchivePath(out, sizeof out, 1 + 18), 0); // BG.VIV in GUI (flag 1)
    EXPECT_EQ(std::string(out), hd + "GUI\\BG.VIV");

    // A game folder whose path leaves no room: refused, the buffer untouched.
    std::string deep = "C:\\" + std::string(240, 'd') + "\\";
    // The folder takes 244 characters. GAMEDATA.TMP adds 12 and still resolves at 256, while
    // GAMEDATA\anims.viv adds 18 and is refused at 262.
    std::snprintf(gGameSettings.gameDirectory, sizeof gGameSettings.gameDirectory, "%s", deep.c_str());
    std::strcpy(out, "untouched");
    testing::internal::CaptureStderr();
    EXPECT_EQ(GAMEFILE_ResolvePath(out, sizeof out, 233), 0); // GAMEDATA.TMP: fits
    EXPECT_EQ(GAMEFILE_ResolvePath(out, sizeof out, 298), 0);
    // Set again because the successful calls above wrote their paths into the buffer.
    std::strcpy(out, "untouched");
    EXPECT_EQ(GAMEFILE_ResolvePath(out, sizeof out, 267), -1); // GAMEDATA\anims.viv: 6 too many
    EXPECT_STREQ(out, "untouched");
    // The caller's buffer size is a limit as well: eight bytes cannot hold the eleven characters
    // of row 1's name.
    char tiny[8] = "x";
    EXPECT_EQ(GAMEFILE_ResolvePath(tiny, sizeof tiny, 1), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("GAMEFILE_MakePath - path too long"), std::string::npos) << err;
    EXPECT_EQ(GAMEFILE_ResolvePath(out, sizeof out, 0), -1); // the placeholder row
}

TEST_F(GameFiles, UserFileMapKeysByContent) {
    point_settings_at(dir, 0);
    const std::string nine = "123456789";
    // This is the check value of the CRC-32 that takes the highest bit first. The reflected form
    // used by zlib gives CBF43926 for the same digits.
    EXPECT_EQ(GAMEFILE_Crc32(nine.data(), 9), 0xFC891918u);
    spit(dir + "/user/faces/face1.fsh", nine);
    spit(dir + "/user/teams/copy.fsh", nine); // the same content: one entry, the first found
    spit(dir + "/user/taunts/taunt.wav", "taunt");
    spit(dir + "/user/misc/deeper/note.txt", "note");
    spit(dir + "/user/empty.bin", "");
    spit(dir + "/user/big.bin", std::string(CUserFileMap::MAXFILE, 'b'));
    spit(dir + "/user/almost.bin", std::string(CUserFileMap::MAXFILE - 1, 'a'));
    CUserFileMap map;
    map.Init();
    // The four are the nine digits, the taunt, the note and almost.bin. The copy shares a key, the
    // empty file is left out, and MAXFILE is an exclusive limit, so big.bin is left out while one
    // byte less is kept.
    EXPECT_EQ(map.Count(), 4);
    // A key is the file length times its CRC, cut to 32 bits and read as signed: 9 times FC891918
    // leaves E0D1E1D8, a negative number.
    int32_t key = int32_t(9u * 0xFC891918u);
    EXPECT_EQ(map.KeyOfFile((std::string(gGameSettings.gameDirectory) + "user\\faces\\face1.fsh").c_str()), key);
    ASSERT_NE(map.FindByKey(key), nullptr);
    EXPECT_NE(std::strstr(map.FindByKey(key), "faces\\face1.fsh"), nullptr) << map.FindByKey(key);
    EXPECT_NE(map.FindByKeyAndKind(key, CUserFileMap::KIND_FACES), nullptr);
    // The kind comes from the folder of the entry that was kept, so the duplicate under teams
    // cannot be found by that kind.
    EXPECT_EQ(map.FindByKeyAndKind(key, CUserFileMap::KIND_TEAMS), nullptr);
    int32_t taunt = map.KeyOfFile((std::string(gGameSettings.gameDirectory) + "user\\taunts\\taunt.wav").c_str());
    EXPECT_NE(map.FindByKeyAndKind(taunt, CUserFileMap::KIND_TAUNTS), nullptr);
    int32_t note = map.KeyOfFile((std::string(gGameSettings.gameDirectory) + "user\\misc\\deeper\\note.txt").c_str());
    // Subfolders are searched at any depth tried here, and a folder without a kind of its own
    // falls under KIND_OTHER.
    EXPECT_NE(map.FindByKeyAndKind(note, CUserFileMap::KIND_OTHER), nullptr);
    EXPECT_EQ(map.KeyOfFile((std::string(gGameSettings.gameDirectory) + "user\\big.bin").c_str()), 0);
    EXPECT_EQ(map.KeyOfFile((std::string(gGameSettings.gameDirectory) + "user\\empty.bin").c_str()), 0);
    // Zero means no key, as returned for the two files above, so looking it up must not match an
    // entry.
    EXPECT_EQ(map.FindByKey(0), nullptr);
}

} // namespace
