// The stories' tick on a bare match state: a goal the match has told is not
// told again, one it has not told is, the score a match starts from is no
// news (the stoppages' stories: cutscene_director_test).
#include "broadcast/services.h"
#include "broadcast/story/story.h"
#include "match/records/records.h"
#include "match/state/state.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class StoryTick : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(&gMatch, 0, sizeof gMatch);
        std::memset(gMatch.actualSlots, -1, sizeof gMatch.actualSlots);
        gTeams[0].goals = gTeams[1].goals = 0;
        gTeams[0].goalie = 18, gTeams[1].goalie = 38;
        gTeams[0].assistCandidate1 = gTeams[0].assistCandidate2 = -1;
        gTeams[1].assistCandidate1 = gTeams[1].assistCandidate2 = -1;
        STORY_InitFrom(nullptr, 0); // a builder without machines
        ASSERT_TRUE(STORY_Builder());
    }
    void TearDown() override {
        STORY_Shutdown();
        gTeams[0].goals = gTeams[1].goals = 0;
    }
};

TEST_F(StoryTick, GoalsAreToldOnceAndAStartingScoreNotAtAll) {
    CStoryBuilder& b = *STORY_Builder();
    gTeams[1].goals = 2; // a saved game's score
    STORY_Update();
    EXPECT_TRUE(b.GameStarted());
    EXPECT_EQ(b.GoalCodes(0) + b.GoalCodes(1), 0);

    gTeams[0].goals = 1; // told by the match
    STORY_PostEvent(0, 5, 38);
    STORY_Update();
    EXPECT_EQ(b.GoalCodes(0), 1);
    EXPECT_EQ(b.Counted(38).goalsAgainst, 1);

    gTeams[0].goals = 3; // two the match did not tell
    STORY_Update();
    STORY_Update();
    EXPECT_EQ(b.GoalCodes(0), 3);
    EXPECT_EQ(b.Counted(38).goalsAgainst, 3);
    EXPECT_EQ(b.GoalCodes(1), 0);
}

} // namespace
