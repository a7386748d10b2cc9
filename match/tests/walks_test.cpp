// Walks off and onto the ice through the bench and box doors, the side
// doors they open, standing up from the bench and the standing loop.
#include "ai/slot/slot.h"
#include "ai/steer/steer.h"
#include "arena/objects/doors.h"
#include "arena/services.h"
#include "engine/anim/playback.h"
#include "match/action/action.h"
#include "match/bench/bench.h"
#include "match/choreo/choreo.h"
#include "match/flow/flow.h"
#include "match/line/line.h"
#include "match/lineup/lineup.h"
#include "match/log/matchlog.h"
#include "match/move/walks.h"
#include "match/play/play.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/state/state.h"
#include "match/tests/match_fixture.h"
#include "match/traj/traj.h"
#include "shell/clock/clock.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace walks_test {

namespace {

using namespace matchtest;

class Walks : public MatchTest {
  protected:
    static void SetUpTestSuite() {
        base_setup();
        std::string error;
        ASSERT_TRUE(load_builder_banks(&s_walkImage, &error)) << error;
    }
    static void TearDownTestSuite() { free_builder_banks(&s_walkImage); }
    void SetUp() override {
        MatchTest::SetUp();
        build();
        ASSERT_TRUE(start_choreo());
        STEER_Reset();
        BENCH_Init();
        MOVE_ResetSideDoors();
        gMatch.stopped = 0;
        gPlayCheck.whistle = 0;
        gFlow.phase = PHASE_LIVE;
    }
    void TearDown() override {
        MATCHLOG_Stop();
        CHOREO_shutdown();
        MatchTest::TearDown();
    }
    static void put_at(Actor* a, float x, float y, float heading) {
        AI_TRAJ& t = *a->trajectory;
        t.TRAJ_SetPosition(x, y);
        t.TRAJ_StoreRounded();
        t.m_facing = t.m_travelDir = CAngle(heading);
        t.m_speed = 0.0f;
        t.TRAJ_UpdateVelocity();
    }
    // One tick of the runner for one actor, then the team AI's step for him.
    static void walk_tick(Actor* a) {
        MATCH_CountTick();
        a->moveTrajectory->Commit();
        if (ACTOR_IsOnIce(a)) {
            AI_RunBehaviour(a);
            STEER_Update(a), CHOREO_UpdateActor(a);
            CHOREO_AdvanceActor(a);
            CHOREO_MoveActor(a);
        }
        a->moveTrajectory->TRAJ_StoreRounded(), a->moveTrajectory->Integrate();
        LINE_RunChangeStep(a->player);
        gGameClock.Tick();
    }
    static float bench_x() { return RINK_GetWidth() > 4080 ? -2594.0f : -2234.0f; }
    static void* s_walkImage;
};
void* Walks::s_walkImage = nullptr;

constexpr float kPi = 3.14159265358979f;

TEST_F(Walks, SideDoorsOpenOnceAndCloseOnTheFirstLiveTickAfterTheirTime) {
    const std::string log = scratch("sidedoors") + "/events.log";
    ASSERT_TRUE(MATCHLOG_Start(log.c_str()));
    Actor* a = &gActors[23]; // side 1
    put_at(a, -1959.0f, 1225.0f, 0.0f);
    gMatch.tick = 1000;
    MOVE_OpenSideDoor(a, 0);
    const SideDoor& d = MOVE_GetSideDoor(1, 0);
    EXPECT_EQ(d.state, 1);
    EXPECT_EQ(d.closeTime, 1150);
    const CVector3 at(-1959.0f, 0.0f, 1225.0f);
    EXPECT_EQ(d.handle, ARENA_NearestDoor(&at));
    ASSERT_NE(DOOR_Get(d.handle), nullptr);
    EXPECT_EQ(DOOR_Get(d.handle)->target, DOOR_Get(d.handle)->openAngle) << "the arena's door turns open";
    EXPECT_EQ(MOVE_GetSideDoor(0, 0).state, 0) << "the other side's door stays shut";
    // Opening it again changes nothing.
    gMatch.tick = 1100;
    MOVE_OpenSideDoor(a, 0);
    EXPECT_EQ(d.closeTime, 1150);
    // Not before its time; not while play is stopped; the first live tick after.
    struct Row {
        uint32_t tick;
        bool stopped;
        int state;
    };
    for (const Row& r : {Row{1149, false, 1}, Row{1150, true, 1}, Row{1160, true, 1}, Row{1161, false, 0}}) {
        gMatch.tick = r.tick;
        gMatch.stopped = r.stopped;
        MOVE_UpdateSideDoors();
        EXPECT_EQ(d.state, r.state) << r.tick;
    }
    EXPECT_EQ(DOOR_Get(d.handle)->target, DOOR_Get(d.handle)->closedAngle);
    MATCHLOG_Stop();
    const std::string text = read_file(log);
    char opened[48], closed[48];
    std::snprintf(opened, sizeof opened, "1000 194 23 -1 1 0");
    std::snprintf(closed, sizeof closed, "1161 194 -1 -1 0 0");
    EXPECT_NE(text.find(opened), std::string::npos) << text;
    EXPECT_NE(text.find(closed), std::string::npos) << text;
    size_t n = 0;
    for (size_t at194 = text.find(" 194 "); at194 != std::string::npos; at194 = text.find(" 194 ", at194 + 1)) ++n;
    EXPECT_EQ(n, 2u) << "one event to open, one to close";

    // A faceoff shuts every record, and the arena's door with it.
    gMatch.stopped = 0;
    MOVE_OpenSideDoor(&gActors[3], 1);
    const int box = MOVE_GetSideDoor(0, 1).handle;
    MOVE_ResetSideDoors();
    for (int side = 0; side < 2; ++side)
        for (int door = 0; door < 2; ++door) {
            EXPECT_EQ(MOVE_GetSideDoor(side, door).state, 0);
            EXPECT_EQ(MOVE_GetSideDoor(side, door).closeTime, -1);
        }
    EXPECT_EQ(DOOR_Get(box)->angle, DOOR_Get(box)->closedAngle);
}

TEST_F(Walks, APlayerOffTheIceSkatesToTheBenchDoorWalksThroughAndSits) {
    Actor* a = &gActors[4]; // side 0
    MatchPlayer* p = a->player;
    ASSERT_NE(p, nullptr);
    a->active = 1;
    p->presence = 1;
    float dx, dy;
    MOVE_BenchDoorPoint(0, &dx, &dy);
    put_at(a, dx + 300.0f, dy + 200.0f, 0.0f);
    LINE_StartExitToBench(a);
    EXPECT_EQ(a->active, 0) << "off the ice: he takes no part in play";
    EXPECT_TRUE(AI_IsBehaviour(a, BEHAVIOUR_LEAVEICE));
    EXPECT_TRUE(LINE_RunChangeStep(p)) << "the roles leave him alone";
    // He skates for the door; there the walk starts.
    int ticks = 0;
    while (p->seatState != 6 && ticks < 300) walk_tick(a), ++ticks;
    ASSERT_EQ(p->seatState, 6) << "never reached the door";
    EXPECT_EQ(CHOREO_CurrentId(a), MOVE_BENCHDOOR_ANIM);
    EXPECT_NEAR(a->trajectory->X(), dx, 8.0f) << "at the door (its first step taken)";
    EXPECT_NEAR(a->trajectory->Y(), dy, 1.0f);
    EXPECT_EQ(MOVE_GetSideDoor(0, 0).state, 1) << "the bench door opens for him";
    EXPECT_TRUE(a->actionState->flags & ACT_UNCLAMPED);
    // Through the door onto the bench: at the bench's x by the seating frame,
    // never back onto the ice.
    float seatFrameX = 0.0f, minX = 0.0f, maxX = -1e9f;
    for (int i = 0; i < 120 && p->seatState == 6; ++i) {
        walk_tick(a);
        const AnimState* s = CHOREO_Current(a);
        if (s && s->frame == MOVE_BENCHDOOR_SEATFRAME) seatFrameX = a->trajectory->X();
        minX = std::fmin(minX, a->trajectory->X());
        maxX = std::fmax(maxX, a->trajectory->X());
    }
    EXPECT_NEAR(seatFrameX, bench_x(), 12.0f);
    EXPECT_LE(maxX, dx + 1.0f);
    EXPECT_GE(minX, bench_x() - 60.0f) << "not through the back of the bench";
    // Seated in the first free place, off the ice.
    EXPECT_EQ(p->seatState, 1);
    EXPECT_EQ(BENCH_FindPlace(a), 0);
    EXPECT_FALSE(ACTOR_IsOnIce(a));
    EXPECT_FALSE(AI_IsBehaviour(a, BEHAVIOUR_LEAVEICE));
    // During play he slides to his seat.
    float sx, sy, sh;
    BENCH_SeatPosition(0, 0, &sx, &sy, &sh);
    for (int i = 0; i < 200; ++i) BENCH_Update();
    EXPECT_EQ(a->trajectory->m_roundedY, int32_t(sy));
    EXPECT_NEAR(a->trajectory->X(), sx, 1.0f);
}

TEST_F(Walks, ThePlayerLeavingTheBoxWalksOutThroughItsDoor) {
    Actor* a = &gActors[25]; // side 1
    MatchPlayer* p = a->player;
    BOX_SeatPlayer(a, true);
    ASSERT_EQ(p->seatState, 3);
    ASSERT_EQ(ACTOR_FindPenaltyBoxSeat(a), 0);
    // His time is up during play: he is wanted in his line again.
    SLOT_Set(p, 6 + 3, 5);
    SLOT_Update();
    EXPECT_LT(ACTOR_FindPenaltyBoxSeat(a), 0);
    EXPECT_TRUE(ACTOR_IsOnIce(a));
    EXPECT_EQ(p->seatState, 7);
    EXPECT_EQ(CHOREO_CurrentId(a), MOVE_BOXEXIT_ANIM);
    EXPECT_EQ(MOVE_GetSideDoor(1, 1).state, 1);
    float bx, by;
    MOVE_BoxDoorPoint(1, &bx, &by);
    EXPECT_EQ(a->trajectory->m_roundedX, int32_t(bx));
    EXPECT_NEAR(a->trajectory->m_facing.Get(), 1.5f * kPi, 1e-3f) << "facing the ice";
    EXPECT_TRUE(LINE_RunChangeStep(p)) << "the roles wait for the walk";
    int ticks = 0;
    float stride = 0.0f; // the longest step a tick: he walks, never jumps
    while (p->seatState == 7 && ticks < 200) {
        const float x = a->trajectory->X();
        walk_tick(a), ++ticks;
        stride = std::fmax(stride, std::fabs(a->trajectory->X() - x));
    }
    EXPECT_EQ(p->seatState, 0);
    EXPECT_GT(ticks, 30);
    EXPECT_LT(stride, 12.0f);
    // On the ice in front of the door, back in the rink's bounds.
    EXPECT_LT(a->trajectory->X(), float(gRink.boardX));
    EXPECT_GT(a->trajectory->X(), float(gRink.boardX) - 200.0f);
    EXPECT_NEAR(a->trajectory->Y(), by, 24.0f);
    EXPECT_FALSE(LINE_RunChangeStep(p)) << "his play goes on";
}

TEST_F(Walks, ASeatedPlayerStandsUpUnlessHeStandsAtOnce) {
    Actor* a = &gActors[6];
    MatchPlayer* p = a->player;
    BENCH_SeatPlayer(a, true);
    BENCH_Unseat(a, false);
    EXPECT_EQ(p->seatState, 5);
    EXPECT_EQ(CHOREO_CurrentId(a), MOVE_STANDUP_ANIM);
    EXPECT_TRUE(a->actionState->flags & ACT_UNCLAMPED);
    EXPECT_TRUE(ACTOR_IsOnIce(a)) << "flagged on the ice at once during play";
    for (int i = 0; i < 60 && p->seatState == 5; ++i) walk_tick(a);
    EXPECT_EQ(p->seatState, 0);

    Actor* b = &gActors[7];
    BENCH_SeatPlayer(b, true);
    BENCH_Unseat(b, true);
    EXPECT_EQ(b->player->seatState, 0);
    EXPECT_NE(CHOREO_CurrentId(b), MOVE_STANDUP_ANIM);
}

TEST_F(Walks, SeatedFiguresSitInTheStateTheyHoldAndGiveTheirPlayStatesBack) {
    // Seated, a player's animations of play go back to the pool.
    Actor* a = &gActors[3];
    ASSERT_TRUE(CHOREO_StartAnim(a, 0x170011, 0, 1.0f, 0, false, true, nullptr, nullptr));
    const int inPlay = ANPool().freeCount;
    BENCH_SeatAt(a, 0, 2, true);
    EXPECT_EQ(CHOREO_Current(a), nullptr);
    EXPECT_EQ(ANPool().freeCount, inPlay + 1);
    EXPECT_TRUE(a->actionState->flags & ACT_UNCLAMPED);
    // The figure's pose: the seated loop put in the one state its chain
    // holds, from a start frame below 20; no state is taken.
    AnimState* figure = NewAnimState();
    ASSERT_NE(figure, nullptr);
    const int before = ANPool().freeCount;
    ASSERT_TRUE(BENCH_SetChainAnim(figure, a, BENCH_SEATED_ANIM, 0.9f, 17));
    EXPECT_EQ(ANPool().freeCount, before);
    EXPECT_EQ(BENCH_ChainAnim(figure), BENCH_SEATED_ANIM);
    EXPECT_EQ(figure->frame, 17);
    EXPECT_TRUE(figure->flags & ANS_HOLD);
    EXPECT_EQ(bool(figure->flags & ANS_MIRROR), ACTOR_IsMirrorHanded(a));
    // Up again: the standing pose in the same state.
    ASSERT_TRUE(BENCH_SetChainAnim(figure, a, BENCH_STANDING_ANIM, 1.0f, 0));
    EXPECT_EQ(BENCH_ChainAnim(figure), BENCH_STANDING_ANIM);
    EXPECT_EQ(ANPool().freeCount, before);
    // A figure without a state, or an animation the banks lack, stays as it is.
    EXPECT_FALSE(BENCH_SetChainAnim(nullptr, a, BENCH_SEATED_ANIM, 1.0f, 0));
    EXPECT_FALSE(BENCH_SetChainAnim(figure, a, 0x7F0001, 1.0f, 0));
    EXPECT_EQ(BENCH_ChainAnim(figure), BENCH_STANDING_ANIM);
    AnimState* chain = figure;
    ANFreeState(&chain, figure);
}

TEST_F(Walks, ABenchPlayerWhoStoodUpComesOnByTheDoorWhenHisManIsOff) {
    LINE_Apply(0, 0);
    ACTOR_RefreshOnIce();
    MatchPlayer* out = &gPlayers[gMatch.actualSlots[3]];
    MatchPlayer* in = nullptr;
    for (int i = 0; i < 18 && !in; ++i)
        if (gPlayers[i].seatState == 1 && BENCH_FindPlace(&gActors[i]) < BENCH_VISIBLE) in = &gPlayers[i];
    ASSERT_NE(in, nullptr);
    Actor* a = PLAYER_Actor(in);
    // During play he is wanted in the place of a forward far from the door.
    PLAYER_Actor(out)->trajectory->TRAJ_SetPosition(1500.0f, 3000.0f);
    SLOT_Set(in, 3, gMatch.wantedCodes[3]);
    BENCH_Unseat(a, false);
    EXPECT_EQ(in->seatState, 5) << "he gets up from his seat";
    EXPECT_EQ(CHOREO_CurrentId(a), MOVE_STANDUP_ANIM);
    EXPECT_LT(BENCH_FindPlace(a), 0);
    for (int i = 0; i < 60 && in->seatState == 5; ++i) walk_tick(a);
    EXPECT_EQ(in->seatState, 0);
    EXPECT_LT(a->trajectory->X(), -float(RINK_GetWidth() / 2)) << "still behind the boards";
    // His man reaches the door and leaves: he comes over the boards there.
    gMatch.actualSlots[3] = -1;
    gMatch.actualCodes[3] = 255;
    SLOT_Update();
    EXPECT_TRUE(SLOT_IsOnIce(in));
    int32_t dx, dy;
    LINE_BenchDoor(0, &dx, &dy);
    EXPECT_EQ(a->trajectory->m_roundedX, dx);
    EXPECT_NEAR(float(a->trajectory->m_roundedY), float(dy), 120.0f * 7);
    EXPECT_EQ(a->active, 1);
}

TEST_F(Walks, ARestoredPlayerStandsInTheLoop) {
    gMatch.stopped = 1; // a restore waits for its faceoff
    MOVE_PlaceStanding(5, 300.0f, -400.0f);
    Actor* a = &gActors[5];
    EXPECT_EQ(a->trajectory->m_roundedX, 300);
    EXPECT_EQ(a->trajectory->m_roundedY, -400);
    EXPECT_NEAR(a->trajectory->m_facing.Get(), 0.5f * kPi, 1e-3f);
    EXPECT_EQ(CHOREO_CurrentId(a), gStandingLoopId);
    EXPECT_TRUE(a->actionState->flags & ACT_UNINTERRUPTIBLE);
    for (int i = 0; i < 90; ++i) walk_tick(a);
    EXPECT_EQ(CHOREO_CurrentId(a), gStandingLoopId) << "it loops";
    EXPECT_EQ(a->trajectory->m_roundedX, 300) << "and stands still";

    // After a restore: the skaters on the ice, not the goalies.
    LINE_Apply(1, 0);
    ACTOR_RefreshOnIce();
    MOVE_StandAfterRestore();
    for (int i = 6; i < 12; ++i) {
        const Actor* p = &gActors[gMatch.actualSlots[i]];
        if (p->index % 20 >= 18)
            EXPECT_NE(CHOREO_CurrentId(p), gStandingLoopId) << "goalie " << int(p->index);
        else
            EXPECT_EQ(CHOREO_CurrentId(p), gStandingLoopId) << int(p->index);
    }
}

TEST_F(Walks, SeatedFiguresShowWithTheBenchAndTheBoxWhileHiddenPlacesDoNot) {
    LINE_Apply(0, 0);
    LINE_Apply(1, 0);
    ACTOR_RefreshOnIce();
    // The figure's mode: 2 on the ice, 0 on a seat (drawn with the bench), 1
    // out of the scene in a place without a seat.
    int seen[3] = {};
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        const int place = BENCH_FindPlace(&gActors[i]);
        const int want = SLOT_IsOnIce(&gPlayers[i]) ? 2 : place >= 0 && place < BENCH_VISIBLE ? 0 : 1;
        EXPECT_EQ(CHARSET_GetDisplayMode(i), want) << "place " << place;
        ++seen[want];
    }
    EXPECT_EQ(seen[2], 12);
    EXPECT_EQ(seen[0], 20);
    EXPECT_EQ(seen[1], 8) << "four hidden places a side";
    // Into the box on a seat, back onto the ice, out for the game.
    Actor* a = &gActors[gMatch.actualSlots[2]];
    BOX_SeatPlayer(a, true);
    EXPECT_EQ(CHARSET_GetDisplayMode(a->index), 0);
    BOX_Unseat(a, true);
    EXPECT_EQ(CHARSET_GetDisplayMode(a->index), 2);
    Actor* b = &gActors[gMatch.actualSlots[3]];
    b->player->removed = 1;
    BENCH_SeatPlayer(b, true);
    EXPECT_EQ(b->player->seatState, 4);
    EXPECT_EQ(CHARSET_GetDisplayMode(b->index), 1);
    b->player->removed = 0;
    // A hidden bench player swapped onto a seat shows; the one he swaps with
    // goes out of sight.
    int hidden = -1;
    for (int i = 0; i < 20 && hidden < 0; ++i)
        if (BENCH_FindPlace(&gActors[i]) >= BENCH_VISIBLE) hidden = i;
    ASSERT_GE(hidden, 0);
    const int seated = gSeating.bench[0][0];
    BENCH_PromoteOnSlot(&gActors[hidden]);
    EXPECT_EQ(CHARSET_GetDisplayMode(hidden), 0);
    EXPECT_EQ(CHARSET_GetDisplayMode(seated), 1);
}

TEST_F(Walks, AWantedBenchPlayerGetsUpAtHisSeatAndWaitsThereOffTheIce) {
    LINE_Apply(0, 0);
    ACTOR_RefreshOnIce();
    MatchPlayer* out = &gPlayers[gMatch.actualSlots[3]];
    MatchPlayer* in = nullptr;
    for (int i = 0; i < 18 && !in; ++i)
        if (gPlayers[i].seatState == 1 && BENCH_FindPlace(&gActors[i]) < BENCH_VISIBLE) in = &gPlayers[i];
    ASSERT_NE(in, nullptr);
    Actor* a = PLAYER_Actor(in);
    const int place = BENCH_FindPlace(a);
    float sx, sy, sh;
    BENCH_SeatPosition(0, place, &sx, &sy, &sh);
    const int code = gMatch.wantedCodes[3];
    auto tick = [&] {
        MATCH_CountTick();
        BENCH_Update();
        gGameClock.Tick();
    };
    auto waits_off_the_ice = [&] {
        EXPECT_EQ(BENCH_FindPlace(a), place) << "he keeps his place";
        EXPECT_FALSE(ACTOR_IsOnIce(a));
        EXPECT_EQ(a->active, 0);
        EXPECT_EQ(a->trajectory->m_roundedX, int32_t(sx));
        EXPECT_EQ(a->trajectory->m_roundedY, int32_t(sy));
    };
    // His man far from the door, he is wanted in his slot: up he gets.
    PLAYER_Actor(out)->trajectory->TRAJ_SetPosition(1500.0f, 3000.0f);
    SLOT_Set(in, 3, code);
    tick();
    EXPECT_EQ(in->seatState, 5);
    EXPECT_EQ(CHOREO_CurrentId(a), MOVE_STANDUP_ANIM);
    waits_off_the_ice();
    for (int i = 0; i < 100 && in->seatState == 5; ++i) tick();
    EXPECT_EQ(in->seatState, 0) << "the stand-up ends";
    for (int i = 0; i < 30; ++i) tick();
    EXPECT_EQ(in->seatState, 0) << "and he stands";
    waits_off_the_ice();
    // No longer wanted: he sits down again, his stand-up given back.
    SLOT_Set(out, 3, code);
    tick();
    EXPECT_EQ(in->seatState, 1);
    EXPECT_EQ(CHOREO_Current(a), nullptr);
    waits_off_the_ice();
    // Wanted again; his man reaches the door and leaves: he comes over the
    // boards there with nothing of the stand-up left.
    SLOT_Set(in, 3, code);
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_EQ(in->seatState, 5);
    gMatch.actualSlots[3] = -1;
    gMatch.actualCodes[3] = 255;
    SLOT_Update();
    EXPECT_TRUE(SLOT_IsOnIce(in));
    EXPECT_EQ(CHOREO_Current(a), nullptr);
    EXPECT_EQ(in->seatState, 0);
    EXPECT_LT(BENCH_FindPlace(a), 0);
    EXPECT_EQ(CHARSET_GetDisplayMode(a->index), 2);
    int32_t dx, dy;
    LINE_BenchDoor(0, &dx, &dy);
    EXPECT_EQ(a->trajectory->m_roundedX, dx);
    EXPECT_EQ(a->active, 1);
    EXPECT_FALSE(a->actionState->flags & ACT_UNCLAMPED);
}

TEST_F(Walks, TimedMovesCarryTheirActorsToTheirPointsOnlyWhilePlayIsLive) {
    Actor* a = &gActors[3];
    Actor* b = &gActors[24];
    put_at(a, 100.0f, 200.0f, 0.0f);
    put_at(b, -400.0f, 0.0f, 0.0f);
    TRAJ_CancelTimedMoves(nullptr);
    ASSERT_GE(TRAJ_StartTimedMove(a, 400.0f, -100.0f, 4), 0);
    ASSERT_GE(TRAJ_StartTimedMove(b, -400.0f, 800.0f, 8), 0);
    EXPECT_LT(TRAJ_StartTimedMove(a, 0.0f, 0.0f, 0), 0) << "an empty move";
    // Even steps; a stoppage holds them where they are.
    TRAJ_ProcessTimedMoves();
    EXPECT_NEAR(a->trajectory->X(), 175.0f, 0.01f);
    EXPECT_NEAR(a->trajectory->Y(), 125.0f, 0.01f);
    gMatch.stopped = 1;
    TRAJ_ProcessTimedMoves();
    EXPECT_NEAR(a->trajectory->X(), 175.0f, 0.01f);
    gMatch.stopped = 0;
    for (int t = 0; t < 3; ++t) TRAJ_ProcessTimedMoves();
    // On the point exactly, and done; the other goes on.
    EXPECT_FLOAT_EQ(a->trajectory->X(), 400.0f);
    EXPECT_FLOAT_EQ(a->trajectory->Y(), -100.0f);
    EXPECT_EQ(a->trajectory->m_roundedX, 400);
    EXPECT_FALSE(TRAJ_IsTimedMoveRunning(a));
    EXPECT_TRUE(TRAJ_IsTimedMoveRunning(b));
    EXPECT_NEAR(b->trajectory->Y(), 400.0f, 0.01f);
    // Four at once; a second move of an actor replaces his first.
    for (int i = 5; i < 8; ++i) EXPECT_GE(TRAJ_StartTimedMove(&gActors[i], 0.0f, 0.0f, 10), 0) << i;
    EXPECT_LT(TRAJ_StartTimedMove(&gActors[9], 0.0f, 0.0f, 10), 0) << "a fifth";
    EXPECT_GE(TRAJ_StartTimedMove(b, 0.0f, 0.0f, 2), 0);
    TRAJ_CancelTimedMoves(&gActors[5]);
    EXPECT_FALSE(TRAJ_IsTimedMoveRunning(&gActors[5]));
    EXPECT_GE(TRAJ_StartTimedMove(&gActors[9], 0.0f, 0.0f, 10), 0);
    TRAJ_CancelTimedMoves(nullptr);
    for (int i = 0; i < ACTOR_COUNT; ++i) EXPECT_FALSE(TRAJ_IsTimedMoveRunning(&gActors[i]));
}

} // namespace

}  // namespace walks_test
