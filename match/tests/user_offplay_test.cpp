// A user away from open play: in a goal celebration the scoring side's user
// takes the scorer and plays the row his side's profile chose, the stoppage
// waiting longer once; after a restore his first input lets his skater out
// of the standing loop.
#include "match/tests/match_fixture.h"

#include "frontend/profile/profilelist.h"
#include "match/action/action.h"
#include "match/choreo/choreo.h"
#include "match/faceoff/faceoff.h"
#include "match/flow/flow.h"
#include "match/move/celebration.h"
#include "match/move/walks.h"
#include "match/user/control.h"
#include "match/user/user.h"
#include "shell/insamp/insamp.h"
#include "shell/tick/tick.h"

#include <string>

namespace user_offplay_test {

using namespace matchtest;

class UserOffPlay : public BankedMatchTest {
  protected:
    void SetUp() override {
        MatchTest::SetUp();
        start_live();
        ASSERT_TRUE(start_choreo());
        USER_Init();
        FACEOFF_SetState(0);
        gMatchFrame.frame = InputFrame{};
        gMatchFrame.frame.active = 0x1;
        USER_SetSideUserCount(0, 1);
        USER_EnableControl(1);
        CMatchProfile& home = *gProfileList.GetProfile(0);
        for (int i = 0; i < 3; ++i) kept[i] = home.GetCelebration(i);
    }
    void TearDown() override {
        CMatchProfile& home = *gProfileList.GetProfile(0);
        for (int i = 0; i < 3; ++i) home.SetCelebration(i, kept[i]);
        gGoalCelebration.Clear();
        USER_Init();
        CHOREO_shutdown();
        MATCH_Shutdown();
        MatchTest::TearDown();
    }
    static void user_tick(uint32_t word) {
        gMatchFrame.frame.words[0] = word | INWORD_PRESENT;
        USER_ReadControllers(&gMatchFrame.frame);
        USER_Update();
        if (Actor* a = USER_Actor(0)) USER_ControlActor(a);
    }
    static uint32_t button(uint32_t b) { return b << UWORD_BUTTONSHIFT; }
    int kept[3] = {};
};

TEST_F(UserOffPlay, TheScoringUserTakesTheScorerAndPlaysTheRowsHisProfileChose) {
    user_tick(0);
    Actor* mine = USER_Actor(0);
    ASSERT_NE(mine, nullptr);
    ASSERT_LT(mine->index, 20) << "the user plays the home side";
    Actor* scorer = nullptr;
    for (int i = 0; i < 6 && !scorer; ++i)
        if (Actor* a = PLAYER_Actor(gTeamAI[0].slots[i]); a && a != mine && a->index % 20 < 18) scorer = a;
    ASSERT_NE(scorer, nullptr);
    CMatchProfile& home = *gProfileList.GetProfile(0);
    home.SetCelebration(0, 1);
    home.SetCelebration(1, 7);
    home.SetCelebration(2, 0);

    // Before the stoppage makes it active, the buttons play as ever.
    gGoalCelebration.SetScorer(scorer);
    EXPECT_FALSE(gGoalCelebration.IsActive());
    EXPECT_EQ(gGoalCelebration.Play(1), 0);

    gGoalCelebration.SetActive();
    gFlow.stoppageExtensions = 2;
    gFlow.phaseTicks = 40;
    struct Row {
        uint32_t button;
        int32_t id;      // the animation the row starts, 0 none
        int phaseTicks;  // the stoppage's count afterwards
    };
    // Pass, sprint and deke: rows 1-3. Only the first played row lengthens
    // the wait; a row without a choice starts nothing.
    const Row rows[] = {{UBTN_PASS, CELEBRATION_IDS[0], 40 - 150},
                        {UBTN_SPRINT, CELEBRATION_IDS[6], 40 - 150},
                        {UBTN_DEKE, 0, 40 - 150}};
    int played = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.button);
        user_tick(0);
        const int32_t before = CHOREO_CurrentId(scorer);
        user_tick(button(r.button));
        EXPECT_EQ(USER_Actor(0), scorer) << "the user has the scorer";
        EXPECT_EQ(CHOREO_CurrentId(scorer), r.id ? r.id : before);
        EXPECT_EQ(gGoalCelebration.Played(), ++played);
        EXPECT_EQ(gFlow.phaseTicks, r.phaseTicks);
    }
    // Shoot ends the wait.
    user_tick(0);
    user_tick(button(UBTN_SHOOT));
    EXPECT_EQ(gFlow.phaseTicks, 9999);

    // The stoppage over, the buttons celebrate nothing.
    gGoalCelebration.ClearFlags();
    user_tick(0);
    user_tick(button(UBTN_PASS));
    EXPECT_EQ(gGoalCelebration.Played(), played);
}

TEST_F(UserOffPlay, TheOtherSidesGoalLeavesTheUserAlone) {
    user_tick(0);
    Actor* mine = USER_Actor(0);
    ASSERT_NE(mine, nullptr);
    Actor* scorer = PLAYER_Actor(gTeamAI[1].slots[2]);
    ASSERT_NE(scorer, nullptr);
    gGoalCelebration.SetScorer(scorer);
    gGoalCelebration.SetActive();
    user_tick(button(UBTN_PASS));
    EXPECT_EQ(gGoalCelebration.Played(), 0);
    EXPECT_NE(USER_Actor(0), scorer);
}

TEST_F(UserOffPlay, AUsersFirstInputEndsHisSkatersStandingLoop) {
    struct Row {
        uint32_t word;
        bool released;
        const char* what;
    };
    const Row rows[] = {{0, false, "nothing"},
                        {UBTN_PASS << UWORD_BUTTONSHIFT, true, "a button"},
                        {1u << 16, true, "the stick pushed"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        user_tick(0);
        Actor* a = USER_Actor(0);
        ASSERT_NE(a, nullptr);
        MOVE_BeginStandingLoop(a);
        ASSERT_TRUE(MOVE_InStandingLoop(a));
        user_tick(r.word);
        EXPECT_EQ(MOVE_InStandingLoop(a), !r.released);
        EXPECT_EQ(bool(a->actionState->flags & ACT_UNINTERRUPTIBLE), !r.released);
    }
    // A computer player's loop is not his to end.
    Actor* other = PLAYER_Actor(gTeamAI[1].slots[2]);
    ASSERT_NE(other, nullptr);
    MOVE_BeginStandingLoop(other);
    user_tick(1u << 16);
    EXPECT_TRUE(MOVE_InStandingLoop(other));
}

TEST(CelebrationChoice, EachChoiceHasItsAnimationAndNoneOutsideTheRange) {
    struct Row {
        int choice;
        int32_t id;
    };
    const Row rows[] = {{0, 0}, {1, 0x15004E}, {7, 0x150028}, {8, 0x150051}, {15, 0x150025}, {16, 0}, {-1, 0}};
    for (const Row& r : rows) EXPECT_EQ(CELEBRATION_AnimOfChoice(r.choice), r.id) << r.choice;
}

} // namespace user_offplay_test
