// The front-end loop on its own: the text banks a language loads, the
// demonstration's clubs and set-up bits, the menu-music picker's cases, and
// the fades and waits of quitting and of starting a match (through a
// recording sound layer); and the main menu's pure pieces: the flying logos,
// the opening orders and delays, the option lists' decisions and the
// rectangle helpers.
#include "frontend/loop/loop.h"
#include "frontend/mainmenu/lists.h"
#include "frontend/mainmenu/mainmenu.h"
#include "frontend/tests/menu_fixture.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sound/game/aud.h"
#include "sys/math/math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace frontloop_test {

namespace {

// ---- A recording sound layer ----

struct FlSoundLog {
    int enabled = 1;
    std::vector<std::string> calls;
};
FlSoundLog& fl_sound() {
    static FlSoundLog log;
    return log;
}
const FeSoundOps kFlSound{
    [] { return fl_sound().enabled; },
    [] { fl_sound().calls.push_back("init"); },
    [] { fl_sound().calls.push_back("shutdown"); },
    [](int channel, int percent, int ms) {
        fl_sound().calls.push_back("fade " + std::to_string(channel) + " " + std::to_string(percent) + " " +
                                   std::to_string(ms));
        return 0;
    },
    [](int channel, const char* path, uint32_t) {
        fl_sound().calls.push_back("file " + std::to_string(channel) + " " + path);
        return 0;
    },
    [](int channel, int row, uint32_t) {
        fl_sound().calls.push_back("row " + std::to_string(channel) + " " + std::to_string(row));
        return 0;
    },
    [](int, AudStreamInfo* info) {
        *info = AudStreamInfo{0, -1, 0};
        return 0;
    },
    [] {
        fl_sound().calls.push_back("close");
        return 0;
    },
    [](int ticks) { fl_sound().calls.push_back("wait " + std::to_string(ticks)); },
};

class FlSound : public ::testing::Test {
  protected:
    void SetUp() override {
        fl_sound() = FlSoundLog{};
        FE_SetSoundOps(&kFlSound);
    }
    void TearDown() override { FE_SetSoundOps(nullptr); }
};

TEST(FrontLoop, TheBanksOfALanguage) {
    const struct {
        int language, banks[4];
    } cases[] = {{0, {0, 12, 18, 24}}, {3, {3, 15, 21, 27}}, {5, {5, 17, 23, 29}},
                 {7, {0, 12, 18, 24}}, {6, {0, 12, 18, 24}}, {-1, {0, 12, 18, 24}}};
    for (const auto& c : cases) {
        int got[4];
        FE_LanguageBanks(c.language, got);
        EXPECT_TRUE(std::equal(got, got + 4, c.banks)) << c.language;
    }
}

TEST(FrontLoop, ADemonstrationPairsTwoDifferentClubs) {
    std::set<int> seen;
    for (uint32_t seed : {1u, 746983u, 0xFFFFFFFFu}) {
        MATH_srand(seed);
        for (int n = 0; n < 2000; ++n) {
            int home = -1, away = -1;
            FE_DrawDemoTeams(&home, &away);
            ASSERT_NE(home, away);
            ASSERT_GE(home, 0);
            ASSERT_LT(home, 30);
            ASSERT_GE(away, 0);
            ASSERT_LT(away, 30);
            seen.insert(home);
        }
    }
    EXPECT_EQ(seen.size(), 30u); // every club takes part
}

TEST(FrontLoop, TheDemonstrationsSetUpBits) {
    std::vector<uint8_t> r(sizeof(GameSetupRecord), 0xFF);
    FE_AdjustDemoSetup(r.data());
    auto word = [&](int at) {
        uint32_t v;
        std::memcpy(&v, r.data() + at, 4);
        return v;
    };
    EXPECT_TRUE(std::all_of(r.begin() + 3624, r.begin() + 3648, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(r[3362], 0);
    EXPECT_EQ(r[3361], 0xFF);
    EXPECT_EQ(word(3648), 0xC000FFFFu);
    EXPECT_EQ(word(3616), 0xFFFF8DFFu); // bit 9 and the side field cleared, home 0
    EXPECT_EQ(word(3620), 0xFFFF9DFFu); // away: side 1
    const uint32_t rules = word(3612);
    for (int bit = 0; bit < 32; ++bit) {
        const bool cleared = (bit >= 1 && bit <= 13) || bit == 17 || bit == 18 || (bit >= 23 && bit <= 27);
        EXPECT_EQ((rules >> bit) & 1, cleared ? 0u : 1u) << bit;
    }
}

TEST(FrontLoop, TheMusicPickersCases) {
    std::vector<MenuTune> table(FE_TUNES);
    const char* one[] = {"Go.asf"};
    // Built-in only: row 241 and nothing else.
    int count = FE_CollectTunes(table.data(), 1, "C:\\G\\USER\\menu tunes", nullptr, 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(table[0].flags, TUNE_CHOOSABLE | (241u << 3));
    EXPECT_EQ(FE_ChooseTune(table.data(), count, [] { return 7; }), 0);
    EXPECT_TRUE(table[0].flags & TUNE_CHOSEN);
    // Nothing to choose from.
    count = FE_CollectTunes(table.data(), 0, "X", nullptr, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(FE_ChooseTune(table.data(), count, [] { return 0; }), -1);
    // The built-in tune and one user tune: the draw decides.
    count = FE_CollectTunes(table.data(), 1, "C:\\G\\USER\\menu tunes", one, 1);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(table[1].path, "C:\\G\\USER\\menu tunes\\Go.asf");
    EXPECT_EQ(table[1].flags, TUNE_FILE | TUNE_CHOOSABLE);
    EXPECT_EQ(FE_ChooseTune(table.data(), count, [] { return 3; }), 1);
    // An entry chosen already is drawn past.
    static int draws[] = {1, 1, 0};
    static int at = 0;
    at = 0;
    EXPECT_EQ(FE_ChooseTune(table.data(), count, [] { return draws[at++]; }), 0);
    EXPECT_EQ(at, 3);
    // More user tunes than the table holds: the first 100 entries.
    std::vector<std::string> names(150);
    std::vector<const char*> raw;
    for (size_t n = 0; n < names.size(); ++n) raw.push_back((names[n] = "t" + std::to_string(n) + ".asf").c_str());
    count = FE_CollectTunes(table.data(), 1, "D", raw.data(), int(raw.size()));
    EXPECT_EQ(count, FE_TUNES);
    EXPECT_STREQ(table[FE_TUNES - 1].path, "D\\t98.asf");
    // A path longer than an entry holds is no tune.
    const std::string longName(600, 'x');
    const char* tooLong[] = {longName.c_str(), "ok.asf"};
    count = FE_CollectTunes(table.data(), 0, "D", tooLong, 2);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(table[0].path, "D\\ok.asf");
}

// The picker queues the one tune on channel 1 and fades it in to the music
// volume; with "Menu Tune 0" off and no user tunes nothing plays.
TEST_F(FlSound, TheMenuMusicQueuesOneTune) {
    const GameSettings saved = gGameSettings;
    gGameSettings.menuTune[0] = 1;
    gGameSettings.customMenuTunes = 0;
    gGameSettings.musicVolume = 70;
    FE_StartMenuMusic(0);
    EXPECT_EQ(fl_sound().calls, (std::vector<std::string>{"row 1 241", "fade 1 70 100"}));
    fl_sound().calls.clear();
    gGameSettings.menuTune[0] = 0;
    FE_StartMenuMusic(0);
    FE_MenuMusicTask(0, 0); // the watcher finds the channel idle and picks again
    EXPECT_TRUE(fl_sound().calls.empty());
    gGameSettings = saved;
}

TEST_F(FlSound, QuittingFadesOver50msAndWaits55Ticks) {
    FE_StopSound(1);
    EXPECT_EQ(fl_sound().calls, (std::vector<std::string>{"fade 1 0 50", "wait 55", "shutdown"}));
    fl_sound().calls.clear();
    FE_StopSoundNow();
    EXPECT_EQ(fl_sound().calls, (std::vector<std::string>{"shutdown"}));
}

// A demonstration started (from the exhibition settings alone): the clubs
// go into the set-up, the flags are up; the sound fades over 750 ms and 75
// ticks, or with the sound off only shuts down.
TEST_F(FlSound, StartingAMatchFadesOver750msAndWaits75Ticks) {
    const GameSettings saved = gGameSettings;
    const GameSetupRecord savedSetup = gGameSetup.setup;
    for (int enabled : {1, 0}) {
        fl_sound() = FlSoundLog{enabled, {}};
        gFrontEndResult = 0;
        gGameSettings.gameMode = 1;
        MATH_srand(uint32_t(11 + enabled));
        FE_StartMatch();
        EXPECT_EQ(gFrontEndResult, 1);
        EXPECT_EQ(DemoRunning, 1);
        EXPECT_EQ(DemoInterrupted, 0);
        const GameSetupRecord& s = gGameSetup.setup;
        EXPECT_NE(s.homeTeam, s.awayTeam);
        EXPECT_LT(s.homeTeam, 30);
        EXPECT_LT(s.awayTeam, 30);
        EXPECT_EQ(s.homeTeam, gExhibitionSettings[140]);
        EXPECT_EQ(s.rules & 1u, 1u);
        const std::vector<std::string> want =
            enabled ? std::vector<std::string>{"fade 1 0 750", "wait 75", "close", "shutdown"}
                    : std::vector<std::string>{"shutdown"};
        EXPECT_EQ(fl_sound().calls, want) << enabled;
    }
    // A press during the demonstration ends it; Enter, Esc and Space skip
    // the attract sequence, other keys and buttons do not.
    const struct {
        int key, button, byKey;
    } presses[] = {{13, 0, 1}, {27, 0, 1}, {32, 0, 1}, {'a', 0, 0}, {0, 1, 0}};
    for (const auto& p : presses) {
        DemoRunning = 1;
        DemoInterrupted = DemoEndedByKey = 0;
        EXPECT_EQ(FE_DemoInput(p.key, p.button), 1);
        EXPECT_EQ(DemoInterrupted, 1);
        EXPECT_EQ(DemoEndedByKey, p.byKey) << p.key;
    }
    EXPECT_EQ(FE_DemoInput(0, 0), 0);
    DemoRunning = 0;
    EXPECT_EQ(FE_DemoInput(13, 1), 0);
    DemoInterrupted = DemoEndedByKey = 0;
    gFrontEndResult = 0;
    gGameSettings = saved;
    gGameSetup.setup = savedSetup;
}

// ---- The main menu's pieces ----

TEST(MainMenuPieces, AFlyingLogoCrossesInItsTime) {
    const int w = 40;
    // Moving right: at -width on its start, off the screen after its time.
    EXPECT_EQ(MAINMENU_LogoX(1, 0, 200, w, 640), -w);
    EXPECT_FALSE(MAINMENU_LogoGone(1, MAINMENU_LogoX(1, 199, 200, w, 640), w, 640));
    EXPECT_TRUE(MAINMENU_LogoGone(1, MAINMENU_LogoX(1, 200, 200, w, 640), w, 640));
    // Moving left: at the screen's width on its start, past -width after its time.
    EXPECT_EQ(MAINMENU_LogoX(0, 0, 200, w, 640), 640);
    EXPECT_FALSE(MAINMENU_LogoGone(0, MAINMENU_LogoX(0, 199, 200, w, 640), w, 640));
    EXPECT_TRUE(MAINMENU_LogoGone(0, MAINMENU_LogoX(0, 200, 200, w, 640), w, 640));
    // Half way over a slow crossing.
    EXPECT_EQ(MAINMENU_LogoX(1, 300, 600, w, 640), 340 - w);
}

TEST(MainMenuPieces, ALogosPlaceInTheBand) {
    const struct {
        int height;
        uint32_t random;
        int y;
    } cases[] = {{20, 0, 212}, {20, 12, 224}, {20, 13, 212}, {32, 5, 212}, {33, 7, 212}, {48, 0xFFFFFFFF, 212}};
    for (const auto& c : cases) EXPECT_EQ(MAINMENU_LogoY(c.height, c.random), c.y) << c.height << " " << c.random;
}

TEST(MainMenuPieces, TheOpeningOrders) {
    const int want[4][6] = {{0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {0, 5, 1, 4, 2, 3}, {3, 2, 4, 1, 5, 0}};
    for (int p = 0; p < 4; ++p) {
        int order[6];
        MAINMENU_OpeningOrder(p, order, [] { return 0u; });
        EXPECT_TRUE(std::equal(order, order + 6, want[p])) << p;
    }
    // Pattern 4: a permutation of the six.
    MATH_srand(3);
    for (int n = 0; n < 20; ++n) {
        int order[6];
        MAINMENU_OpeningOrder(4, order, MATH_rand);
        std::sort(order, order + 6);
        EXPECT_TRUE(std::equal(order, order + 6, want[0]));
    }
    const int delays[6] = {11, 23, 35, 46, 58, 70};
    for (int n = 0; n < 6; ++n) EXPECT_EQ(MAINMENU_OpeningDelay(n), delays[n]);
}

TEST(MainMenuPieces, TheListsDecisions) {
    const struct {
        int mode, value;
    } modes[] = {{0, 1}, {1, 1}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {9, 1}};
    for (const auto& m : modes) EXPECT_EQ(MMENU_ModeValue(m.mode), m.value) << m.mode;
    // The set-up's options entry without a league-settings record: mode 0.
    EXPECT_EQ(MMENU_OptionsMode(0), 0);
    EXPECT_EQ(MMENU_OptionsMode(2), 0);
    MMenuModeList mode{};
    MMENU_BuildModeList(&mode, 3, 5);
    EXPECT_EQ(mode.count, 0); // a kind outside 0-2 leaves the record alone
    MMENU_BuildModeList(&mode, 0, 0);
    EXPECT_EQ(mode.count, 3);
    EXPECT_EQ(mode.hint, 1054);
    MMenuLeagueList league{};
    MMENU_BuildLeagueList(&league, 0, 0);
    ASSERT_EQ(league.count, 8);
    EXPECT_EQ(league.ids[6], 10);
    EXPECT_EQ(league.ids[7], 11);
    MMenuPlainEntry load{}, other{};
    EXPECT_EQ(MMENU_SetLoadGameEntry(&load, &other), &other);
    EXPECT_EQ(load.handler, nullptr);
    EXPECT_EQ(MMENU_SetLoadGameEntry(&load, nullptr), &load);
    EXPECT_EQ(load.hint, 120);
    MMenuPlainEntry highlight{};
    MMENU_SetLoadHighlightEntry(&highlight, 2);
    EXPECT_EQ(highlight.handler, nullptr);
    MMENU_SetLoadHighlightEntry(&highlight, 1);
    EXPECT_EQ(highlight.hint, 1032);
}

// An entry's opening countdown runs only at the menu level it was made at:
// a pop-up over the menu holds it.
class FlOpening : public menutest::Menu {};

TEST_F(FlOpening, APopUpHoldsTheEntriesCountdown) {
    MenuTaskRecord held{0, 1, 10, 0}; // made under a pop-up, the menu now without one
    MAINMENU_EntryOpening(&held);
    menutest::fake().now += 20;
    MAINMENU_EntryOpening(&held);
    EXPECT_EQ(held.value2, 10);
    EXPECT_EQ(held.value3, 0);
    MenuTaskRecord open{0, 0, 10, 0};
    MAINMENU_EntryOpening(&open); // the first frame records the time
    EXPECT_EQ(open.value2, 10);
    menutest::fake().now += 4;
    MAINMENU_EntryOpening(&open);
    EXPECT_EQ(open.value2, 6);
    menutest::fake().now += 6;
    MAINMENU_EntryOpening(&open);
    EXPECT_LE(open.value2, 0);
}

TEST(MainMenuPieces, Rectangles) {
    const MMenuRect r{10, 20, 110, 70};
    EXPECT_EQ(RECT_Left(&r), 10);
    EXPECT_EQ(RECT_Top(&r), 20);
    EXPECT_EQ(RECT_Width(&r), 100);
    EXPECT_EQ(RECT_Height(&r), 50);
    const MMenuRect flipped{50, 40, 10, 0};
    EXPECT_EQ(RECT_Width(&flipped), -40);
    EXPECT_EQ(RECT_Height(&flipped), -40);
}

} // namespace

}  // namespace frontloop_test
