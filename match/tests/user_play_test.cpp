// A held puck never stalls play with a user who does nothing: the referee
// whistles a user goalie who keeps the puck, and an idle user hands his
// skater to the computer until he touches the controller again. And whom a
// user's check goes for.
#include "match_fixture.h"

#include "ai/dist/dist.h"
#include "ai/team/team.h"
#include "match/faceoff/faceoff.h"
#include "match/flow/flow.h"
#include "match/play/play.h"
#include "match/puck/puck.h"
#include "match/user/control.h"
#include "match/user/user.h"
#include "shell/insamp/insamp.h"
#include "shell/tick/tick.h"

namespace matchtest {
namespace {

class UserPlay : public MatchTest {
  protected:
    void SetUp() override {
        MatchTest::SetUp();
        start_live();
        USER_Init();
        FACEOFF_SetState(0);
        gMatchFrame.frame = InputFrame{};
        gMatchFrame.frame.active = 0x1;
        USER_SetSideUserCount(0, 1);
        USER_EnableControl(1);
    }
    void TearDown() override {
        USER_Init();
        MATCH_Shutdown();
        MatchTest::TearDown();
    }
    Actor* idle_slot(int side, int s) { return PLAYER_Actor(gTeamAI[side].slots[s]); }
    void place(Actor* a, float x, float y) {
        ACTOR_SetPosition(a, x, y);
        for (int i = 0; i < ACTOR_COUNT; ++i)
            if (gActors[i].trajectory) gActors[i].trajectory->TRAJ_StoreRounded();
        AI_ClearDistanceCache();
    }
    // The user's steps of one game tick with user 0's word.
    void user_tick(uint32_t word) {
        gMatchFrame.frame.words[0] = word | INWORD_PRESENT;
        USER_ReadControllers(&gMatchFrame.frame);
        USER_Update();
        if (Actor* a = USER_Actor(0)) USER_ControlActor(a);
    }
};

TEST_F(UserPlay, AUserGoalieWhoKeepsThePuckIsWhistledDead) {
    Actor* goalie = idle_slot(0, 0);
    ASSERT_TRUE(goalie);
    user_tick(0);
    USER_TakeGoalie(0);
    ASSERT_EQ(USER_Actor(0), goalie);
    ACTOR_TakePuck(goalie);
    ASSERT_TRUE(ACTOR_HasPuck(goalie));
    int ticks = 0;
    while (MATCH_IsPlayLive() && ticks < 200) {
        user_tick(0);
        PUCK_Update(gPuck);
        PLAY_Check();
        ++ticks;
        if (MATCH_IsPlayLive()) {
            ASSERT_EQ(USER_Actor(0), goalie) << "he keeps the goalie until the whistle";
        }
    }
    EXPECT_FALSE(MATCH_IsPlayLive());
    EXPECT_EQ(gMatch.stoppageReason, 9) << "a goalie holding the puck";
    EXPECT_LE(ticks, 81);
    EXPECT_LT(ticks, USER_IDLE_LIMIT) << "the whistle comes before the idle release";
}

TEST_F(UserPlay, AnIdleUserLetsTheComputerPlayUntilHeTouchesTheController) {
    Actor* wing = idle_slot(0, 5);
    ASSERT_TRUE(wing);
    ACTOR_SetPosition(gPuck, wing->trajectory->X() + 20.0f, wing->trajectory->Y());
    for (int i = 0; i < ACTOR_COUNT; ++i)
        if (gActors[i].trajectory) gActors[i].trajectory->TRAJ_StoreRounded();
    AI_ClearDistanceCache();
    // Stopped play is not counted: a break leaves nobody idle.
    gMatch.stopped = 1;
    for (int n = 0; n < USER_IDLE_LIMIT + 50; ++n) user_tick(0);
    EXPECT_EQ(USER_IdleTicks(0), 0);
    gMatch.stopped = 0;
    // Live play: he keeps his skater up to the limit, then lets him go.
    for (int n = 0; n < USER_IDLE_LIMIT - 1; ++n) user_tick(0);
    ASSERT_EQ(USER_Actor(0), wing);
    user_tick(0);
    EXPECT_TRUE(USER_IsIdle(0));
    EXPECT_EQ(USER_Actor(0), nullptr);
    EXPECT_EQ(wing->user, -1);
    EXPECT_STREQ(USER_LastAct(0), "idles");
    // No possession hands him a carrier, and the faceoff centre is the AI's.
    ACTOR_TakePuck(idle_slot(0, 2));
    user_tick(0);
    EXPECT_EQ(USER_Actor(0), nullptr);
    FACEOFF_SetState(1);
    user_tick(0);
    EXPECT_EQ(USER_Actor(0), nullptr);
    FACEOFF_SetState(0);
    // Any button or a pushed stick brings him back at once.
    struct Row {
        uint32_t word;
        const char* what;
    } rows[] = {{1u << 16, "stick pushed"}, {UBTN_PASS << UWORD_BUTTONSHIFT, "a button"}};
    for (const Row& r : rows) {
        for (int n = 0; n < USER_IDLE_LIMIT; ++n) user_tick(0);
        ASSERT_EQ(USER_Actor(0), nullptr) << r.what;
        user_tick(r.word);
        EXPECT_EQ(USER_IdleTicks(0), 0) << r.what;
        EXPECT_NE(USER_Actor(0), nullptr) << r.what;
    }
}

TEST_F(UserPlay, AChecksTargetIsTheCarrierOrTheNearestOpponentInThePathAhead) {
    Actor* user = idle_slot(0, 4);
    Actor* near = idle_slot(1, 3);
    Actor* far = idle_slot(1, 4);
    ASSERT_TRUE(user && near && far);
    // Everyone else far away; the user at centre ice.
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < gTeamAI[side].onIceCount; ++i)
            if (Actor* a = PLAYER_Actor(gTeamAI[side].onIce[i])) place(a, 3000.0f + 300.0f * i, 6000.0f * (side ? 1 : -1));
    place(user, 0, 0);
    constexpr float kRight = 1.5707963f;
    struct Row {
        float nearX, nearY, farX, farY, angle;
        bool farCarries;
        const Actor* want;
        const char* what;
    } rows[] = {
        {0, 400, 0, 800, 0, false, near, "straight ahead, the nearer"},
        {400, 0, 0, 800, 0, false, near, "at 90 degrees still in the path"},
        {400, -120, 0, 800, 0, false, far, "just behind the side: out"},
        {0, 400, 0, 800, 0, true, far, "the carrier first"},
        {0, 400, 0, 1000, 0, true, near, "a carrier beyond 960: not him"},
        {0, -400, 0, -800, 0, false, nullptr, "both behind"},
        {0, -400, 0, -800, 2 * kRight, false, near, "the stick turns him round"},
        {-400, 0, 400, 0, kRight, false, far, "the stick to the right"},
    };
    for (const Row& r : rows) {
        if (ACTOR_HasPuck(far)) ACTOR_ReleasePuck(far, nullptr, 1);
        place(near, r.nearX, r.nearY);
        place(far, r.farX, r.farY);
        if (r.farCarries) ACTOR_TakePuck(far);
        EXPECT_EQ(USER_OpponentInPath(user, r.angle), r.want) << r.what;
    }
}

TEST_F(UserPlay, TheShootButtonSkipsFromThisMachinesControllersOrAtZeroTime) {
    struct Row {
        uint8_t owner;
        bool clockZero, pressed;
        int want;
    } rows[] = {
        {1, false, true, 1},  // this machine's controller
        {2, false, true, 0},  // another machine's
        {2, true, true, 1},   // anyone's at 0:00.00
        {1, false, false, 0}, // no button: the request is withdrawn
    };
    const uint8_t machine = setup().machine, owner = setup().slotMachines[0];
    const auto seconds = gMatch.clockSeconds, ticks = gMatch.clockTicks;
    setup().machine = 1;
    for (const Row& r : rows) {
        gFlow.skipState = r.want ? 0 : 1;
        setup().slotMachines[0] = r.owner;
        gMatch.clockSeconds = r.clockZero ? 0 : 600;
        gMatch.clockTicks = 0;
        gMatchFrame.frame.words[0] = (r.pressed ? UBTN_SHOOT << UWORD_BUTTONSHIFT : 0) | INWORD_PRESENT;
        USER_CheckSkipButtons(&gMatchFrame.frame);
        EXPECT_EQ(gFlow.skipState, r.want) << int(r.owner) << " " << r.clockZero;
    }
    setup().machine = machine, setup().slotMachines[0] = owner;
    gMatch.clockSeconds = seconds, gMatch.clockTicks = ticks;
}

} // namespace
} // namespace matchtest
