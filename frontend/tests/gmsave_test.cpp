// Saving games and highlights in a scratch user folder: the numbered names,
// the header a saved game carries and the running match keeps, a failed
// write that leaves nothing behind, the highlight save's truthful message,
// hostile bank texts, and the highlight-name dialog's overwrite question and
// replacement picker driven by keys.
#include "frontend/grover/grover.h"
#include "sys/tests/test_pool.h"
#include "frontend/ingame/ingame.h"
#include "frontend/ingame/screens.h"
#include "frontend/ingame/screens/save.h"
#include "frontend/ingame/windowparts.h"
#include "frontend/profile/profile.h"
#include "match/snapshot/snapshot.h"
#include "platform/fs/fs.h"
#include "shell/ctrl/ctrl.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/overlays.h"

#include "platform/fs/playerfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace svfs = std::filesystem;

// Text number to bank text, read through sv_text. A test can overwrite an entry before a save to
// change the message the save builds.
std::map<int, std::string> svTexts;
// An unlisted number gives "?" instead of null. The pointer refers into svTexts, so it holds until
// that entry is assigned again.
const char* sv_text(int n) {
    auto it = svTexts.find(n);
    return it == svTexts.end() ? "?" : it->second.c_str();
}

std::deque<int> svKeys;
// Hands out one key per call and 0 when the queue is empty, which the entry dialog takes as no key
// pressed. That is why the tests queue a whole name first and then run GMUpdate many times.
int sv_next_key() {
    if (svKeys.empty()) return 0;
    const int k = svKeys.front();
    svKeys.pop_front();
    return k;
}

std::vector<std::string> svWritten; // paths the highlight writer was given
// Notes the path and reports success with 1, but creates no file. Tests that use it check
// svWritten, not the folder.
int sv_write_highlight(const char* path) {
    svWritten.push_back(path);
    return 1;
}

class GMSaving : public ::testing::Test {
  protected:
    // Settings and set-up are globals shared with other tests, so both are copied before anything
    // below changes them, and TearDown puts the copies back.
    void SetUp() override {
        TEST_MemPool();
        if (!FILESYS_isinitialized()) FILESYS_init(0, 0, 0);
        settings_ = gGameSettings;
        setup_ = gGameSetup.setup;
        gGameSettings.gameDirectory[0] = 0;
        gGameSettings.installedFrom[0] = 0;
        const char* base = std::getenv("HOCKEY_TEST_TMP");
        // The process id keeps test processes that run side by side out of each other's folder.
        // Anything left by an earlier process with the same id is removed before the USER folder
        // is made.
        dir_ = std::string(base ? base : "/tmp") + "/gmsave-" + std::to_string(getpid());
        svfs::remove_all(dir_);
        svfs::create_directories(dir_ + "/USER");
        ASSERT_TRUE(plat::set_game_dir(dir_.c_str()));
        CTRL_Init();
        GMInitMENU();
        GMEnableInput();
        gGMEnv = GMEnvironment{};
        GMSetShapeSource([](int) -> const TexShapeEntry* { return nullptr; }, nullptr);
        GMSetEntryKeySource(sv_next_key);
        svKeys.clear();
        svWritten.clear();
        svTexts = {{373, "YES"}, {374, "NO"}, {748, "Replace %s?"}, {750, "PICK ONE"}, {751, "%s saved"},
                   {757, "NAME"}, {1067, "Highlight %s saved"}, {1074, "Could not save"}};
        gGMSaveText = sv_text;
        gGMHighlightWriter = nullptr;
        GMResetSavedNames();
        gGameSetup.setup = GameSetupRecord{};
        // GMSaveFile needs a save point: after SNAPSHOT_Forget it returns 1 and writes nothing. It
        // is taken once the set-up has been blanked, so each test starts from the same state.
        SNAPSHOT_Take();
    }
    // The game directory is released before the scratch folder is deleted. The text source, the
    // writer and the key source are cleared too, so that no later test calls into this file's
    // queues.
    void TearDown() override {
        GMShutdownMENU();
        GMSetShapeSource(nullptr, nullptr);
        GMSetEntryKeySource(nullptr);
        GROVER_CloseAllPanels();
        CTRL_Shutdown();
        gGMSaveText = nullptr;
        gGMHighlightWriter = nullptr;
        GMResetSavedNames();
        SNAPSHOT_Forget();
        plat::set_game_dir(nullptr);
        gGameSettings = settings_;
        gGameSetup.setup = setup_;
        svfs::remove_all(dir_);
    }
    std::string user(const char* name) const { return dir_ + "/USER/" + name; }
    // Directory order is unspecified, so a comparison with a fixed list works for at most one
    // entry. Folders are listed as well as files.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : svfs::directory_iterator(dir_ + "/USER")) names.push_back(e.path().filename());
        return names;
    }
    static int depth() { return gGMSides[0].popupDepth; }
    // Indexes by the current depth, so callers check that depth() is 1 first. With no pop-up open
    // this would give level 0 instead of a dialog.
    static MenuItem* popup() { return gGMSides[0].levels[depth()].children; }
    // Types a name into the open name dialog and confirms it.
    static void type(const char* name) {
        for (const char* p = name; *p; ++p) svKeys.push_back(*p);
        // 13 is Enter. The 40 updates are far more than the longest name here needs, seven letters
        // and Enter, and leave time for the next dialog to open.
        svKeys.push_back(13);
        for (int i = 0; i < 40; ++i) GMUpdate();
    }
    // Selects entry n of the open question pop-up.
    static void answer(int n) {
        // A failed ASSERT returns from this helper alone; the calling test goes on. The same holds
        // in choose().
        ASSERT_EQ(depth(), 1);
        // Child 0 holds the question's text, so the answers start at child 1: answer(0) is yes at
        // child 1 and answer(1) is no at child 2.
        GMSendEvent(&popup()[1 + n], GME_ACTIVATE);
    }
    // Picks entry index of the open choice pop-up and accepts or declines.
    static void choose(int index, bool accept) {
        ASSERT_EQ(depth(), 1);
        // Child 2 is the choice control, child 3 the accepting button and child 4 the declining
        // one. The choice must be set before the button is released, because the release reports
        // it.
        GMSetChoice(&popup()[2], index);
        GMCommandRelease(&popup()[accept ? 3 : 4]);
    }
    std::string dir_;
    GameSettings settings_;
    GameSetupRecord setup_;
};

TEST_F(GMSaving, FileNamesAndNumbers) {
    // A game's number 0 means "use the index": 100 + 7 gives 107, while a number such as 5 is used
    // as it is. A highlight takes its index, 12 giving 012, and the number does not help: 3 with
    // index -1 still has no name. Index 50 is one past the last entry.
    struct Case {
        uint32_t tag;
        int number, gameIndex, highlightIndex;
        const char* want; // null: no name
        int fileNumber;
    } cases[] = {
        {GM_TAG_GAME, 0, 7, -1, "KRVLG107.GAM", 107}, {GM_TAG_GAME, 5, 7, -1, "KRVLG005.GAM", 5},
        {GM_TAG_GAME, 0, -1, -1, nullptr, 0},         {GM_TAG_HLIT, 0, 7, 12, "KRVLG012.HLT", 12},
        {GM_TAG_HLIT, 3, 7, -1, nullptr, 0},          {GM_TAG_HLIT, 0, 0, 50, nullptr, 0},
    };
    for (const Case& c : cases) {
        char out[16] = "";
        // Starts at a value no case expects, so a file number that was never written shows up.
        int k = -1;
        const bool ok = GMSaveFileName(c.tag, c.number, c.gameIndex, c.highlightIndex, out, sizeof out, &k);
        EXPECT_EQ(ok, c.want != nullptr) << c.number << " " << c.highlightIndex;
        if (c.want) {
            EXPECT_STREQ(out, c.want);
            EXPECT_EQ(k, c.fileNumber);
        }
    }
}

TEST_F(GMSaving, AGameUnderNumberZeroTakesTheGameIndexAndTheMatchKeepsItsHeader) {
    GameSetupRecord& s = gGameSetup.setup;
    // Each of these differs from what the file must carry (526, 107 and 1), so a save that forgot
    // to put the running match's words back would be seen at the end.
    s.version = 1, s.savedFileNumber = 55, s.savedFileState = 0;
    s.word3456 = PROFILE_NONE, s.word3460 = 3;
    gGMSaved.gameIndex = 7;
    EXPECT_EQ(GMSaveFile("Period two", 0, GM_TAG_GAME), 0);
    const std::string path = user("KRVLG107.GAM");
    ASSERT_TRUE(svfs::exists(path));
    EXPECT_STREQ(GMLastSavedFile(), "KRVLG107.GAM");
    EXPECT_STREQ(GMLastSaveMessage(), "Period two saved");
    EXPECT_STREQ(gGMSaved.games[7], "Period two");

    uint8_t header[48];
    ASSERT_EQ(GAMESETUP_ReadFileHeader(path.c_str(), header), SNAPSHOT_FILETAG); // the bytes "EMAG"
    EXPECT_STREQ(reinterpret_cast<const char*>(header + 12), "Period two");
    // The file's set-up block has the saved game's words: a side without a
    // user is -1.
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    GameSetupRecord saved;
    // The set-up block follows the 48-byte header. The size is checked first because the copy
    // below would otherwise read past the end of a short file.
    ASSERT_GE(bytes.size(), 48 + sizeof saved);
    std::memcpy(&saved, bytes.data() + 48, sizeof saved);
    EXPECT_EQ(saved.version, 526);
    EXPECT_EQ(saved.savedFileNumber, 107u);
    EXPECT_EQ(saved.savedFileState, 1);
    EXPECT_EQ(saved.word3456, -1);
    EXPECT_EQ(saved.word3460, 3);
    // The running match's own are back.
    EXPECT_EQ(s.version, 1);
    EXPECT_EQ(s.savedFileNumber, 55u);
    EXPECT_EQ(s.savedFileState, 0);
    EXPECT_EQ(s.word3456, PROFILE_NONE);
    EXPECT_EQ(s.word3460, 3);
}

TEST_F(GMSaving, AFailedWriteShowsTheFailureAndLeavesNoPartialFile) {
    // Lower case in the bank and upper case in the message: the game save raises the failure
    // text's case. The highlight save shows the same text unchanged.
    svTexts[1074] = "could not save";
    // The name is taken by a folder: the write cannot be renamed into place.
    svfs::create_directories(user("KRVLG107.GAM") + "/inside");
    gGMSaved.gameIndex = 7;
    EXPECT_EQ(GMSaveFile("Blocked", 0, GM_TAG_GAME), 1);
    EXPECT_STREQ(GMLastSaveMessage(), "COULD NOT SAVE");
    // The blocking folder is the single entry, so no temporary file was left beside it.
    EXPECT_EQ(listing(), std::vector<std::string>{"KRVLG107.GAM"});
    EXPECT_TRUE(svfs::is_directory(user("KRVLG107.GAM")));
    EXPECT_TRUE(plat::player_file_save_failed());
    // The folder gone, the same save goes through and the failure is over.
    svfs::remove_all(user("KRVLG107.GAM"));
    EXPECT_EQ(GMSaveFile("Blocked", 0, GM_TAG_GAME), 0);
    EXPECT_TRUE(svfs::is_regular_file(user("KRVLG107.GAM")));
    EXPECT_FALSE(plat::player_file_save_failed());
    // Without a save point nothing is written at all.
    SNAPSHOT_Forget();
    // Number 9 would be KRVLG009.GAM. The call returns 1, as the blocked write did.
    EXPECT_EQ(GMSaveFile("Early", 9, GM_TAG_GAME), 1);
    EXPECT_FALSE(svfs::exists(user("KRVLG009.GAM")));
}

TEST_F(GMSaving, AHighlightSaveClaimsSuccessOnlyWhenAFileWasWritten) {
    // With no writer set the save fails and says so, yet the name still goes into entry 4. The
    // second call then writes under that same entry.
    gGMSaved.highlightIndex = 4;
    GMSaveHighlight("Goal");
    EXPECT_STREQ(GMLastSaveMessage(), "Could not save");
    EXPECT_TRUE(listing().empty());
    EXPECT_STREQ(gGMSaved.highlights[4], "Goal");

    gGMHighlightWriter = sv_write_highlight;
    GMSaveHighlight("Goal");
    EXPECT_STREQ(GMLastSaveMessage(), "Highlight Goal saved");
    ASSERT_EQ(svWritten.size(), 1u);
    // The writer gets a path relative to the game directory, with a backslash, not a path of the
    // host system.
    EXPECT_EQ(svWritten[0], "USER\\KRVLG004.HLT");
}

TEST_F(GMSaving, HostileBankTextsPrintLiterally) {
    gGMHighlightWriter = sv_write_highlight;
    gGMSaved.highlightIndex = 0;
    // The first "%s" takes the name, "%%" becomes "%", and everything else is copied as it stands.
    // In "%d%% %x %s" the "%d" stays, "%%" shrinks to "%", "%x" stays and "%s" becomes Goal. A
    // text without "%s" drops the name.
    struct Case {
        int text;
        const char* bank;
        const char* want;
    } cases[] = {
        {1067, "%n", "%n"},
        {1067, "%s%s%s", "Goal%s%s"},
        {1067, "%d%% %x %s", "%d% %x Goal"},
        {751, "%p%n%s", "%p%nGoal"},
    };
    for (const Case& c : cases) {
        svTexts[c.text] = c.bank;
        if (c.text == 1067)
            GMSaveHighlight("Goal");
        else
            EXPECT_EQ(GMSaveFile("Goal", 3, GM_TAG_GAME), 0);
        EXPECT_STREQ(GMLastSaveMessage(), c.want) << c.bank;
    }
}

TEST_F(GMSaving, AnExistingNameAsksAndDecliningReturnsToTheDialog) {
    gGMHighlightWriter = sv_write_highlight;
    std::strcpy(gGMSaved.highlights[4], "Goal");
    // The name was copied straight into the array, so the count has to be set by hand to match.
    gGMSaved.highlightCount = 1;
    GMHighlightNameDialog();
    ASSERT_EQ(depth(), 1);
    type("Goal");
    ASSERT_EQ(depth(), 1);
    EXPECT_STREQ(GMGetElementText(&popup()[0].elements[9]), "Replace Goal?");
    EXPECT_TRUE(popup()[2].state & GMS_FOCUSED) << "the second answer, no, has the focus";
    answer(1); // declined: the name dialog again
    ASSERT_EQ(depth(), 1);
    // The dialog comes back with the four letters of "Goal" still in it, which is why the next
    // step queues Enter alone.
    EXPECT_EQ(GMTextEntryLength(), 4);
    EXPECT_TRUE(svWritten.empty());
    // Confirming again and answering yes saves over entry 4.
    svKeys.push_back(13);
    for (int i = 0; i < 40; ++i) GMUpdate();
    answer(0);
    ASSERT_EQ(svWritten.size(), 1u);
    EXPECT_EQ(svWritten[0], "USER\\KRVLG004.HLT");
    EXPECT_EQ(gGMSaved.highlightIndex, 4);
    // Replacing an entry leaves the count at 1; a new name would raise it.
    EXPECT_EQ(gGMSaved.highlightCount, 1);
}

TEST_F(GMSaving, NamesAreComparedExactly) {
    gGMHighlightWriter = sv_write_highlight;
    std::strcpy(gGMSaved.highlights[4], "Goal");
    gGMSaved.highlightCount = 1;
    // A value the search cannot produce, so the 0 checked below must have come from
    // GMFindHighlight: entry 0 is the first free one although entry 4 is taken.
    int empty = -2;
    EXPECT_EQ(GMFindHighlight("Goal", &empty), 4);
    EXPECT_EQ(GMFindHighlight("goal", &empty), -1);
    EXPECT_EQ(empty, 0);
    GMHighlightNameDialog();
    type("goal"); // no question: a new highlight in the first empty entry
    ASSERT_EQ(svWritten.size(), 1u);
    EXPECT_EQ(svWritten[0], "USER\\KRVLG000.HLT");
    EXPECT_STREQ(gGMSaved.highlights[0], "goal");
    EXPECT_STREQ(gGMSaved.highlights[4], "Goal");
    EXPECT_EQ(gGMSaved.highlightCount, 2);
}

TEST_F(GMSaving, FiftyNamesOpenThePickerAndTheChosenEntryIsReplaced) {
    gGMHighlightWriter = sv_write_highlight;
    for (int i = 0; i < GM_HIGHLIGHTS; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "H%d", i);
        // Going through GMSetSavedName keeps highlightCount in step, unlike a direct copy into the
        // array. With all 50 entries filled there is no empty one left, and that leads to the
        // picker.
        GMSetSavedName(GM_TAG_HLIT, i, name);
    }
    EXPECT_EQ(gGMSaved.highlightCount, 50);
    gGMSaved.highlightIndex = 60; // out of range: the picker starts at 0
    GMHighlightNameDialog();
    EXPECT_EQ(GMTextEntryLength(), 0);
    type("New one");
    ASSERT_EQ(depth(), 1);
    EXPECT_EQ(GMGetValue(&popup()[2]), 0);
    // The std::string on the right makes this compare the characters, not two pointers.
    EXPECT_EQ(GMGetChoices(&popup()[2])[49], std::string("H49"));
    choose(10, true);
    ASSERT_EQ(svWritten.size(), 1u);
    EXPECT_EQ(svWritten[0], "USER\\KRVLG010.HLT");
    EXPECT_STREQ(gGMSaved.highlights[10], "New one");
    EXPECT_EQ(gGMSaved.highlightCount, 50);
}

// The texts the data builder writes hold exactly the conversions the save
// fills: one "%s" where a name goes in, none in the failure text, which is
// shown upper-cased as it stands.
TEST(GMSaveTexts, TheBuiltBankHoldsTheConversionsTheSaveFills) {
    const std::vector<std::string> bank = mkdata::game_text_strings(0);
    // Counts 1 for "%s" and 100 for a percent sign before any other character, so a sum of exactly
    // 1 proves one "%s" and nothing else. The extra ++i steps over the character just examined.
    auto conversions = [](const std::string& t) {
        int n = 0;
        for (size_t i = 0; i + 1 < t.size(); ++i)
            if (t[i] == '%') n += t[i + 1] == 's' ? 1 : 100, ++i;
        return n;
    };
    // at() throws on a number beyond the bank, so a bank that is too short fails the test instead
    // of reading outside it.
    for (int id : {748, 751, 1067}) EXPECT_EQ(conversions(bank.at(size_t(id))), 1) << id;
    for (int id : {373, 374, 750, 757, 1074}) {
        EXPECT_FALSE(bank.at(size_t(id)).empty()) << id;
        EXPECT_EQ(conversions(bank.at(size_t(id))), 0) << id;
    }
}

} // namespace
