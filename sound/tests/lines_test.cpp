// The commentary's summing-up lines over a match view a test controls: the
// period line, the spotlight, the context line's classes and flags, the
// special lines' quota.
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sound/speech/lines.h"
#include "sound/speech/memory.h"
#include "sound/speech/pbp.h"
#include "sound/speech/tokens.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct View {
    int seconds = 600, home = 0, away = 0, period = 0, starts = 0, users[2] = {0, 0};
    uint32_t clock = 100;
    bool stopped = false;
    int puck[2] = {0, 0};
    bool touched = false;
    int touch[2] = {0, 0};
    int carrier = -1, carried[2] = {0, 0};
    bool up = true;
} v;

class Lines : public ::testing::Test {
  protected:
    GameSettings savedSettings;
    void SetUp() override {
        savedSettings = gGameSettings;
        v = View{};
        PbpMatchView view{};
        view.secondsLeft = [] { return v.seconds; };
        view.scores = [](int* h, int* a) { *h = v.home, *a = v.away; };
        view.period = [] { return v.period; };
        view.periodStarts = [] { return v.starts; };
        view.sideUsers = [](int side) { return v.users[side]; };
        view.clock = [] { return v.clock; };
        view.playStopped = [] { return v.stopped; };
        view.puck = [](int* x, int* y) {
            *x = v.puck[0], *y = v.puck[1];
            return true;
        };
        view.lastTouch = [](int* x, int* y) {
            *x = v.touch[0], *y = v.touch[1];
            return v.touched;
        };
        view.carrier = [](int* x, int* y, bool* up) {
            *x = v.carried[0], *y = v.carried[1], *up = v.up;
            return v.carrier;
        };
        PBP_SetMatchView(view);
        SPEECH_SetTokenClock([] { return 1000u; });
        SPEECH_CreateTokenList(25);
        PBP_Memory().Clear();
        PBP_ResetPlayerLines();
        gGameSettings.colour = 1;
        gGameSettings.gameMode = 0;
        gGameSettings.language = 0;
        gGameSetup.setup.rules = 0;
        gGameSetup.setup.playoffRound = 0;
        gGameSetup.setup.gameMode = 0;
    }
    void TearDown() override {
        SPEECH_FreeTokenList();
        SPEECH_SetTokenClock(nullptr);
        PBP_SetMatchView({});
        gGameSettings = savedSettings;
    }
    // The arguments of the newest token id, empty for none.
    std::vector<int32_t> last(uint32_t id, int n) {
        int r = SPEECH_FindToken(id, 0);
        std::vector<int32_t> out;
        if (r < 0) return out;
        for (int i = 0; i < n; ++i) out.push_back(SPEECH_GetTokenArg(r, i));
        return out;
    }
};

TEST_F(Lines, ThePeriodLineOncePerPeriodAndGermanCarriesTheSpecialBit) {
    v.starts = 1, v.home = 2, v.away = 0;
    PBP_PeriodLine();
    EXPECT_EQ(last(68, 3), (std::vector<int32_t>{2, 2, 0}));
    EXPECT_EQ(PBP_PendingSpecialLine(), 16); // offered in period 0 although not said in English
    int before = SPEECH_TokenWriteIndex();
    PBP_PeriodLine(); // paused again in the same period
    EXPECT_EQ(SPEECH_TokenWriteIndex(), before);
    // German, period index 0: the counts give way to the special bit.
    PBP_Memory().Clear();
    PBP_ResetPlayerLines();
    gGameSettings.language = 2;
    v.starts = 0;
    PBP_PeriodLine();
    EXPECT_EQ(last(68, 3), (std::vector<int32_t>{0, 0, 1}));
    // Colour off: nothing.
    PBP_ResetPlayerLines();
    gGameSettings.colour = 0;
    before = SPEECH_TokenWriteIndex();
    PBP_PeriodLine();
    EXPECT_EQ(SPEECH_TokenWriteIndex(), before);
}

TEST_F(Lines, TheSpotlightOncePerSkaterSkipsOnlyTheNoneValues) {
    struct {
        int side, slot, want;
    } cases[] = {
        {0, 0, 1},     // the home side's first skater is a player like any other
        {0, 0, 0},     // once a match
        {1, 5, 1},     {1, 18, 0}, // a goalie slot
        {62, 5, 0},    {1, 2328, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(PBP_PlayerSpotlight(c.side, c.slot), c.want) << c.side << "/" << c.slot;
    v.seconds = 59;
    EXPECT_EQ(PBP_PlayerSpotlight(1, 6), 0); // the last minute
    v.seconds = 600;
    gGameSettings.colour = 0;
    EXPECT_EQ(PBP_PlayerSpotlight(1, 6), 0);
}

TEST_F(Lines, TheStatisticsLinesTellScoreOrTimeLeft) {
    v.period = 1, v.home = 1, v.away = 3, v.seconds = 700;
    gGameSetup.setup.team[0].word0 = 3, gGameSetup.setup.team[1].word0 = 5;
    ASSERT_EQ(PBP_PlayerSpotlight(62, 2328), 1);
    std::vector<int32_t> score = last(46, 10), time = last(45, 6);
    ASSERT_TRUE(!score.empty() || !time.empty());
    if (!score.empty()) {
        EXPECT_EQ(score, (std::vector<int32_t>{5, 3, 1, 3, 1, 0, 0, 2, 2 | 8, 0})); // the leader first
    }
    if (!time.empty()) {
        EXPECT_EQ(time, (std::vector<int32_t>{0, 0, 0, 2, 0, -1}));
    }
}

TEST_F(Lines, TheContextLineOfALevelGameAndItsComeBackFlag) {
    v.period = 2, v.seconds = 0, v.users[0] = 1; // the home side is the user's
    PBP_ContextLine();
    std::vector<int32_t> t = last(200, 14);
    ASSERT_EQ(t.size(), 14u);
    EXPECT_EQ(t[7], 4); // level
    EXPECT_EQ(t[6], 1); // regulation
    EXPECT_EQ(t[1], 0); // no come-back told
    // A come-back told for the home side.
    PBP_Memory().m_group[0] = 1, PBP_Memory().m_group[1] = 0;
    PBP_ContextLine();
    EXPECT_EQ(last(200, 14)[1], 2);
    // ... but not for the other side.
    PBP_Memory().m_group[1] = 1;
    PBP_ContextLine();
    EXPECT_EQ(last(200, 14)[1], 0);
    struct {
        int diff, cls;
    } classes[] = {{0, 4}, {-4, 16}, {-1, 2}, {-3, 2}, {1, 1}, {3, 1}, {4, 8}, {9, 8}};
    for (const auto& c : classes) EXPECT_EQ(PBP_ScoreClass(c.diff), c.cls) << c.diff;
    EXPECT_DOUBLE_EQ(CalcRatio(1, 4), 0.25);
    EXPECT_DOUBLE_EQ(CalcRatio(1, 0), 0.0);
}

TEST_F(Lines, SpecialLinesAreOfferedOnceAndGatedByTheClock) {
    EXPECT_TRUE(PBP_OfferSpecialLine(3, true)); // clock 100 > 0 + 10
    EXPECT_EQ(PBP_PendingSpecialLine(), 3);
    v.clock = 105;
    EXPECT_FALSE(PBP_OfferSpecialLine(4, true)); // within 10 of the last offer
    EXPECT_TRUE(PBP_OfferSpecialLine(4, false)); // ungated
    PBP_SpecialLineSaid();
    EXPECT_FALSE(PBP_SpecialLineUnsaid(4));
    EXPECT_TRUE(PBP_SpecialLineUnsaid(3));
    EXPECT_EQ(PBP_PendingSpecialLine(), -1);
    EXPECT_FALSE(PBP_OfferSpecialLine(4, false));
    gGameSetup.setup.rules = 1; // the rules switch them off
    EXPECT_FALSE(PBP_OfferSpecialLine(5, false));
}

TEST_F(Lines, ThePlayTimersFollowThePuckTheCarrierAndTheStoppedState) {
    // Zone: 2 near a goal in live play (the last toucher within 1,920 of the
    // goal point at his touch, or the puck within 480), in "Current Mode" 3
    // and once the game is over; else 1. State: 0 while stopped or with the
    // carrier in his own half; far from the goals 2 only in the telling
    // minutes; else 2 close in and 1 further out.
    struct {
        const char* what;
        bool stopped;
        int puckY, touchY; // touchY 0: no touch known
        int carrier, carrierY;
        bool up;
        int seconds, mode, period;
        int zone, state; // state -1: unchanged from 1
    } cases[] = {
        {"stopped", true, 4000, 3000, -1, 0, true, 600, 0, 0, 1, 0},
        {"current mode 3", false, 0, 0, -1, 0, true, 600, 3, 0, 2, 0},
        {"game over", true, 0, 0, -1, 0, true, 600, 0, 255, 2, 0},
        {"toucher in close", false, 2000, 3000, -1, 0, true, 600, 0, 0, 2, -1},
        {"toucher too far out", false, 2000, 2200, -1, 0, true, 600, 0, 0, 1, -1},
        {"puck at the crease", false, 4000, 0, -1, 0, true, 600, 0, 0, 2, -1},
        {"puck in the slot", false, -3000, 0, -1, 0, true, 600, 0, 0, 1, -1},
        {"far from the goals", false, 0, 0, 4, 0, true, 600, 0, 0, 1, 0},
        {"far, a minute left", false, 0, 0, 4, 0, true, 62, 0, 0, 1, 2},
        {"far, the last seconds", false, 0, 0, 4, 0, true, 9, 0, 0, 1, 2},
        {"carried in close", false, 3000, 0, 4, 3000, true, 600, 0, 0, 1, 2},
        {"carried further out", false, 2000, 0, 4, 2000, true, 600, 0, 0, 1, 1},
        {"carried in his own half", false, -2000, 0, 24, -2000, true, 600, 0, 0, 1, 0},
        {"the same, attacking down", false, -2000, 0, 24, -2000, false, 600, 0, 0, 1, 1},
    };
    for (const auto& c : cases) {
        v.stopped = c.stopped, v.puck[0] = 0, v.puck[1] = c.puckY;
        v.touched = c.touchY != 0, v.touch[1] = c.touchY;
        v.carrier = c.carrier, v.carried[1] = c.carrierY, v.up = c.up;
        v.seconds = c.seconds, v.period = c.period;
        gGameSettings.gameMode = c.mode;
        PBP_SetPlayZone(0);
        PBP_SetPlayState(1);
        PBP_PlayZoneTimer(0, 0);
        PBP_PlayStateTimer(0, 0);
        EXPECT_EQ(PBP_GetPlayZone(), c.zone) << c.what;
        EXPECT_EQ(PBP_GetPlayState(), c.state < 0 ? 1 : c.state) << c.what;
    }
    // Before a match hands over its view the timers change nothing.
    PBP_SetMatchView({});
    PBP_SetPlayZone(1);
    PBP_SetPlayState(2);
    PBP_PlayZoneTimer(0, 0);
    PBP_PlayStateTimer(0, 0);
    EXPECT_EQ(PBP_GetPlayZone(), 1);
    EXPECT_EQ(PBP_GetPlayState(), 2);
}

} // namespace
