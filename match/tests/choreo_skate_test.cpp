// The choreography player and the skating states on the builder's own
// skeleton and animation banks, read through the real loaders: starts and
// their flags, the skating choice, the movers, and whole runs of actors sent
// to targets on a tick loop of the runner's order.
#include "match_fixture.h"

#include "ai/dist/dist.h"
#include "ai/team/team.h"
#include "match/rating/rating.h"
#include "ai/steer/steer.h"
#include "engine/anim/banks.h"
#include "engine/skeleton/skelfile.h"
#include "match/choreo/choreo.h"
#include "match/flow/flow.h"
#include "match/rink/rink.h"
#include "match/skate/script.h"
#include "match/skate/skate.h"
#include "shell/clock/clock.h"
#include "sys/fileload/fileload.h"
#include "tools/mkdata/lib/characters.h"
#include "tools/mkdata/lib/gametree.h"

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace matchtest;
using mathconst::PI;
constexpr float DEG = mathconst::RAD_PER_DEG;

// Sets up a live match with choreography running, in which a test drives chosen actors by hand. An
// actor is steered and moved only when he is passed to tick, so the rest stay where they were
// parked and cannot disturb a run.
class Skating : public BankedMatchTest {
  protected:
    void SetUp() override {
        MatchTest::SetUp();
        build();
        // A fatal failure here leaves the set-up, and the test framework then skips the test body,
        // so no test runs without its animations.
        ASSERT_TRUE(start_choreo());
        STEER_Reset();
        AI_ClearDistanceCache();
        gFlow.phase = PHASE_LIVE;
        for (int i = 0; i < ACTOR_COUNT; ++i) gActors[i].active = 1;
        // Everybody off to the side, out of the way.
        for (int i = 0; i < ACTOR_NET0; ++i) place(actor(i), -1800.0f + 80.0f * float(i % 20), -4000.0f + 3000.0f * float(i / 20));
        // Full energy, so that fatigue does not lower the top speed; the test of the maximum speed
        // shows 0 energy cutting it to 0.6 of the base.
        for (MatchPlayer& p : gPlayers) p.energy = 4096;
        // Mid sliders: a top speed near 30 a tick (the base set-up's option
        // words are all 0, the slowest).
        TuningRecord& t = TUNING_Get();
        t.maxSpeedBase = 72.5f;
        t.speedFactor = {1.0f, 1.0f};
        t.sideSkate[0] = t.sideSkate[1] = 1.0f;
        t.skateSlider = 1.2f;
    }
    void TearDown() override {
        CHOREO_shutdown();
        MatchTest::TearDown();
    }

    static Actor* actor(int i) { return &gActors[i]; }
    // Angles are in radians, with 0 looking along +y and 90 degrees along +x. Travel is set to the
    // facing, so the actor starts without a sideways slide. The velocity is worked out last
    // because it depends on the speed and direction stored just before.
    static void place(Actor* a, float x, float y, float facing = 0.0f, float speed = 0.0f) {
        AI_TRAJ& t = *a->trajectory;
        t.TRAJ_SetPosition(x, y);
        t.TRAJ_StoreRounded();
        t.m_facing = t.m_travelDir = CAngle(facing);
        t.m_speed = speed;
        t.TRAJ_UpdateVelocity();
    }
    // One tick in the runner's order for the actors given.
    void tick(const std::vector<Actor*>& who, int drawnFrames = 0) {
        MATCH_CountTick();
        for (Actor* a : who) a->moveTrajectory->Commit();
        // Each stage is finished for the whole group before the next begins. Steering for the last
        // actor therefore still runs before the first one has been moved, and the order within the
        // list matters less.
        for (Actor* a : who) STEER_Update(a), CHOREO_UpdateActor(a);
        for (Actor* a : who) CHOREO_AdvanceActor(a);
        for (Actor* a : who) CHOREO_MoveActor(a);
        // The rounded position is stored before the integration, so the trace shows where the
        // actor stood ahead of this tick's final step.
        for (Actor* a : who) a->moveTrajectory->TRAJ_StoreRounded(), a->moveTrajectory->Integrate();
        gGameClock.Tick();
        // What drawing reads between ticks: interpolated poses.
        for (int f = 0; f < drawnFrames; ++f) {
            // The display time is spread evenly inside the tick's 330 units. Three drawn frames
            // fall 82, 165 and 247 after the previous tick, by integer division, and none lands on
            // the tick itself.
            gGameClock.display.Set(gGameClock.tick.Now() - 330 + 330 * (f + 1) / (drawnFrames + 1));
            for (Actor* a : who) {
                std::vector<float> pose(size_t(CHOREO_Skeleton()->channels) + 3);
                // The pose and the matrix are thrown away. The reads are made for their side
                // effects, if they have any: a change to the simulation would show up as a
                // difference in the trace.
                if (AnimState* c = CHOREO_Current(a)) ANPoseBlended(c, CHOREO_Skeleton(), pose.data());
                a->moveTrajectory->UpdateRenderMatrix();
            }
        }
    }
    // One line of state per actor and tick, for comparing runs as text. The facing is rounded to
    // whole degrees and the speed is printed with the stream's usual six digits, so smaller
    // differences pass unnoticed until they grow.
    static std::string trace_line(Actor* a) {
        const SKELTRJ& t = *a->moveTrajectory;
        std::ostringstream s;
        s << int(a->index) << " " << t.m_roundedX << " " << t.m_roundedY << " "
          << std::lround(t.m_facing.Get() / DEG) << " " << a->actionState->skatingState << " " << std::hex
          << CHOREO_CurrentId(a) << std::dec << " v" << t.m_speed << " fr"
          << (CHOREO_Current(a) ? CHOREO_Current(a)->frame : -1) << " st" << a->actionState->startedState;
        // The blade as the simulation reads it at the tick.
        float heel[3];
        // Sixteenths of a unit, so 1.5 is printed as 24. The part is left out when the joint
        // cannot be read.
        if (CHOREO_GetJoint(a, JT_STIKHEEL, heel))
            s << " heel " << std::lround(heel[0] * 16) << " " << std::lround(heel[1] * 16) << " " << std::lround(heel[2] * 16);
        s << "\n";
        return s.str();
    }
};

// ---- Starts ----

TEST_F(Skating, RefusedStartsChangeNothing) {
    Actor* a = actor(3);
    a->frozen = 1;
    // Of the two boolean arguments, the first asks for a start in step, which decides the flags
    // that are cleared, and the second for a replace without a blend. A frozen actor refuses the
    // start with 0 and still has no current animation.
    EXPECT_EQ(CHOREO_StartAnim(a, 0x170011, 0x12, 1.0f, 0, true, false, nullptr, nullptr), 0);
    EXPECT_EQ(CHOREO_Current(a), nullptr);
    a->frozen = 0;
    ASSERT_EQ(CHOREO_StartAnim(a, 0x170024, 0x10, 1.0f, 0, false, false, nullptr, nullptr), 1);
    a->actionState->flags |= ACT_UNINTERRUPTIBLE;
    // The copy lets the flags be compared after the refusal; a start that cleared them before
    // testing whether it may go ahead would fail here.
    const ActionState before = *a->actionState;
    EXPECT_EQ(CHOREO_StartAnim(a, 0x170011, 0x12, 1.0f, 0, true, false, nullptr, nullptr), 0);
    EXPECT_EQ(CHOREO_CurrentId(a), 0x170024);
    EXPECT_EQ(a->actionState->flags, before.flags);
    // Once the move's animation has ended the start goes through.
    CHOREO_Current(a)->flags |= ANS_ENDED;
    EXPECT_EQ(CHOREO_StartAnim(a, 0x170011, 0x12, 1.0f, 0, true, false, nullptr, nullptr), 1);
}

TEST_F(Skating, ANewPoolDropsTheChainsOfTheOld) {
    // Set up again without a shutdown between: the actors' chains were in
    // the pool just replaced.
    ASSERT_EQ(CHOREO_StartAnim(actor(3), 0x170011, 0x12, 1.0f, 0, false, false, nullptr, nullptr), 1);
    ASSERT_NE(CHOREO_Current(actor(3)), nullptr);
    ASSERT_TRUE(CHOREO_initialize());
    EXPECT_EQ(CHOREO_Current(actor(3)), nullptr);
    CHOREO_ResetActors();
    // With no animation playing, each state must be back in the pool. A reset that left one taken,
    // or returned chains belonging to the old pool, would upset this count.
    EXPECT_EQ(ANPool().freeCount, ANPool().capacity);
    ASSERT_EQ(CHOREO_StartAnim(actor(3), 0x170011, 0x12, 1.0f, 0, false, false, nullptr, nullptr), 1);
    EXPECT_EQ(CHOREO_CurrentId(actor(3)), 0x170011);
}

TEST_F(Skating, FreshActorAndTheFirstStart) {
    Actor* a = actor(4);
    EXPECT_EQ(a->actionState->skatingState, 0);
    EXPECT_EQ(a->actionState->startedState, 0);
    EXPECT_EQ(a->actionState->flags, 0u);
    EXPECT_EQ(a->actionState->mover, nullptr);
    ASSERT_EQ(CHOREO_StartAnim(a, 0x170011, 0x12, 1.0f, 0, false, false, nullptr, nullptr), 1);
    EXPECT_EQ(a->actionState->mover, CHOREO_DefaultMover);
    // A direct start leaves -1 here, while CHOREO_UpdateState leaves the skating state it started.
    // A fresh actor has 0, so the three situations can be told apart.
    EXPECT_EQ(a->actionState->startedState, -1);
    EXPECT_EQ(a->actionState->animStarted, 1);
}

// Hand 1 starts unmirrored and hand 0 mirrored, and a mirrored request flips whichever applies.
// For hand 1 the bit goes from clear to set, for hand 0 from set to clear.
TEST_F(Skating, MirrorHandedPlayersToggleTheMirrorBitOnEveryStart) {
    for (int hand : {1, 0}) {
        Actor* a = actor(hand ? 5 : 6);
        a->player->stickHand = hand;
        const uint16_t m = hand ? 0 : ANS_MIRROR;
        ASSERT_EQ(CHOREO_StartAnim(a, 0x170011, 0x12, 1.0f, 0, true, false, nullptr, nullptr), 1);
        EXPECT_EQ(CHOREO_Current(a)->flags & ANS_MIRROR, m);
        ASSERT_EQ(CHOREO_StartAnim(a, 0x170024, 0x11, 1.0f, 0, true, true, nullptr, nullptr), 1);
        EXPECT_EQ(CHOREO_Current(a)->flags & ANS_MIRROR, m ^ ANS_MIRROR) << "a mirrored request toggled";
        ASSERT_EQ(CHOREO_PlaySlaveAnim(a, 0x170013, 0, nullptr), 1);
        ASSERT_EQ(CHOREO_StartLayer(a, 0x190000, 0x50), 1);
        const AnimState* s = CHOREO_Current(a);
        // The walk begins after the head of the chain, whose bit the mirrored request has just
        // flipped. The slave and the layer were not asked for mirrored, so they must show the
        // plain bit of the player's hand.
        for (const AnimState* t = s->next; t; t = t->next) {
            EXPECT_EQ(t->flags & ANS_MIRROR, m) << std::hex << CHOREO_IdOf(t);
            if (t->flags & ANS_LAYER) {
                EXPECT_EQ(t->flags & (ANS_CALLATEND | ANS_CALLEACHFRAME), 0);
            }
        }
    }
}

TEST_F(Skating, ReplaceOrSixFrameTransition) {
    Actor* a = actor(7);
    ASSERT_EQ(CHOREO_StartAnim(a, 0x60011, 0x12, 1.0f, 0, true, false, nullptr, nullptr), 1);
    EXPECT_EQ(CHOREO_Current(a)->next, nullptr) << "nothing played: a replace";
    ASSERT_EQ(CHOREO_StartAnim(a, 0x60019, 0x10, 1.0f, 0, true, false, nullptr, nullptr), 1);
    AnimState* s = CHOREO_Current(a);
    // The outgoing animation stays in the chain as a slave while the new one gains a sixth of the
    // weight per frame, so the blend is complete after six frames.
    ASSERT_NE(s->next, nullptr);
    EXPECT_TRUE(s->next->flags & ANS_SLAVE);
    EXPECT_TRUE(s->flags & ANS_RAMP);
    EXPECT_NEAR(s->weightRate, 1.0f / 6.0f, 1e-6f);
    ASSERT_EQ(CHOREO_StartAnim(a, 0x170011, 0x12, 1.0f, 0, true, true, nullptr, nullptr), 1);
    EXPECT_EQ(CHOREO_Current(a)->next, nullptr) << "no blend: a replace";
}

TEST_F(Skating, FlagsEachStartResets) {
    Actor* a = actor(8);
    // Every bit is set except the one that would make the start be refused, so each flag that the
    // start clears is seen to change.
    const uint32_t all = 0xFFFFFFFFu & ~ACT_UNINTERRUPTIBLE;
    a->actionState->flags = all;
    a->actionState->phase = 5;
    a->actionState->followUp = 9;
    a->actionState->target = 0x7;
    ASSERT_EQ(CHOREO_StartAnim(a, 0x170011, 0x12, 1.0f, 0, true, false, nullptr, nullptr), 1);
    // The two kinds of start clear different sets. This one includes 0x10, 0x20, 0x40, 0x80 and
    // 0x200, which the list for a start not in step lacks; that list has 0x4, 0x8, 0x1000 and
    // 0x800000 instead. Bits outside a list are not checked unless an expectation names them.
    const uint32_t inStepCleared = 0x800 | 0x80 | 0x10 | 0x20 | 0x200 | 0x40 | 0x100000 | 0x400 | 0x200000 |
                                   0x400000 | 0x2000000 | 0x8000000 | 0x2000;
    EXPECT_EQ(a->actionState->flags & inStepCleared, 0u);
    EXPECT_TRUE(a->actionState->flags & ACT_SKATING);
    // 7 becomes 6: the lowest bit is dropped and the other two are kept.
    EXPECT_EQ(a->actionState->target, 0x6);
    EXPECT_EQ(a->actionState->phase, 0);
    EXPECT_EQ(a->actionState->followUp, 0);
    // The two flags are different bits, so both are reduced to true or false before they are
    // compared. The test accepts either value as long as the copy agrees.
    EXPECT_EQ(bool(a->actionState->flags & ACT_RESTARTCOPY), bool(a->actionState->flags & ACT_RESTART));

    a->actionState->flags = all;
    ASSERT_EQ(CHOREO_StartAnim(a, 0x170024, 0x10, 1.0f, 0, false, false, nullptr, nullptr), 1);
    const uint32_t notInStep = 0x800 | 0x100000 | 0x400 | 0x200000 | 0x400000 | 0x800000 | 0x2000000 | 0x1000 |
                               0x8 | 0x8000000 | 0x2000 | 0x4;
    EXPECT_EQ(a->actionState->flags & notInStep, 0u);
    EXPECT_TRUE(a->actionState->flags & ACT_DOWN) << "kept by a start not in step";
    EXPECT_EQ(a->actionState->startedState, -1);
}

TEST_F(Skating, ALayerAlreadyPlayingIsNotRestarted) {
    Actor* a = actor(9);
    ASSERT_EQ(CHOREO_StartAnim(a, 0x170011, 0x12, 1.0f, 0, true, false, nullptr, nullptr), 1);
    ASSERT_EQ(CHOREO_StartLayer(a, 0x190001, 0x10), 1);
    EXPECT_TRUE(CHOREO_HasLayer(a, 0x190001));
    EXPECT_EQ(CHOREO_StartLayer(a, 0x190001, 0x10), 0);
    int layers = 0;
    // The whole chain is counted, so a second copy of the layer would be found wherever it had
    // been linked in.
    for (const AnimState* s = CHOREO_Current(a); s; s = s->next) layers += (s->flags & ANS_LAYER) != 0;
    EXPECT_EQ(layers, 1);
}

TEST_F(Skating, TheStepClampHoldsActorsByTheBoards) {
    Actor* a = actor(10);
    // The limit lies 144 beyond the board and end-board values. Each case starts 5 inside it and
    // heads straight out at speed 30, so a step that was not held back would end beyond it.
    const float mx = float(gRink.boardX + 144), my = float(gRink.endBoardY + 144);
    for (auto [x, y, facing] : {std::tuple{mx - 5, 0.0f, 90.0f}, {-mx + 5, 100.0f, 270.0f}, {0.0f, my - 5, 0.0f},
                                {10.0f, -my + 5, 180.0f}}) {
        place(a, x, y, facing * DEG, 30.0f);
        CHOREO_StepClamped(a);
        EXPECT_LE(std::fabs(a->moveTrajectory->X()), mx);
        EXPECT_LE(std::fabs(a->moveTrajectory->Y()), my);
    }
    place(a, mx - 5, 0, 90 * DEG, 30.0f);
    // The same start as the first case, now with the clamp switched off. It shows that the step
    // really is long enough to cross the limit, so the checks above do not pass merely because the
    // actor stood still.
    a->actionState->flags |= ACT_UNCLAMPED;
    CHOREO_StepClamped(a);
    EXPECT_GT(a->moveTrajectory->X(), mx);
}

TEST_F(Skating, TheJointTableResolvesOnTheGeneratedSkeleton) {
    uint8_t table[CHOREO_JOINTS][2];
    EXPECT_EQ(CHOREO_BuildJointTable(CHOREO_Skeleton(), table), CHOREO_JOINTS);
    for (int i = 0; i < CHOREO_JOINTS; ++i) {
        // 255 is the mark of a joint that was not found. The second expectation says that on this
        // skeleton both entries of a row name the same joint.
        EXPECT_NE(table[i][0], 255) << CHOREO_JOINT_NAMES[i];
        EXPECT_EQ(table[i][0], table[i][1]);
    }
    EXPECT_EQ(table[JT_BACK][0], table[JT_BACK2][0]);
    // The blade joint sits near the actor at the tick's pose.
    Actor* a = actor(11);
    place(a, 500, 700);
    ASSERT_EQ(CHOREO_StartAnim(a, 0x170011, 0x12, 1.0f, 0, true, false, nullptr, nullptr), 1);
    float heel[3];
    ASSERT_TRUE(CHOREO_GetJoint(a, JT_STIKHEEL, heel));
    // Joint positions have their height in the middle, so the rink's y of 700 is compared with
    // heel[2], and heel[1] is the height above or below the ice.
    EXPECT_LT(std::hypot(heel[0] - 500.0f, heel[2] - 700.0f), 200.0f);
    EXPECT_LT(std::fabs(heel[1]), 60.0f);
}

// The expected bytes are written out by hand so that a change of layout cannot pass by changing
// the encoder and its expectation together. The low word of the start record is 0x9845: actor 5 in
// bits 0-5, type 1 from bit 6, 6 blend frames from bit 10 and the look flag in bit 15.
TEST(ChoreoRecords, KindsEncodeByteForByte) {
    uint8_t start[20];
    ChoreoStartRecord r{};
    r.actor = 5, r.type = 1, r.blendFrames = 6, r.look = true;
    r.startFrame = 3, r.mode = 0x52, r.weight = 0.5f, r.scale = 1.0f, r.rate = 1.5f, r.id = 0x170024;
    CHOREO_EncodeStart(r, start);
    const uint8_t wantStart[20] = {0x45, 0x98, 0, 0, 3, 0, 0x52, 0, 0x00, 0x40, 0x00, 0x40,
                                   0x00, 0x00, 0xC0, 0x3F, 0x24, 0x00, 0x17, 0x00};
    EXPECT_EQ(0, std::memcmp(start, wantStart, 20));
    // A scale of 1.0 is stored as 0x4000, so 4.0 would need 0x10000, one more than the word holds.
    // It must stop at 0xFFFF, not wrap round to 0.
    r.scale = 4.0f;
    CHOREO_EncodeStart(r, start);
    EXPECT_EQ(start[10], 0xFF);
    EXPECT_EQ(start[11], 0xFF);

    uint8_t edit[4];
    CHOREO_EncodeEdit(40, 0x1234, edit);
    const uint8_t wantEdit[4] = {40, 0, 0x34, 0x12};
    EXPECT_EQ(0, std::memcmp(edit, wantEdit, 4));

    uint8_t anim[12];
    ChoreoAnimRecord m{};
    // Actor 63 and frame 255 fill their fields completely, so a field placed one bit off would
    // spill into its neighbour. Of the status 0x8F, the low four bits and the top bit are kept.
    // The scale 0.5 becomes 0x2000 and the time -2 becomes 0xFFFE.
    m.actor = 63, m.frame = 255, m.notCarrier = true, m.status = 0x8F, m.frameStep = 330, m.scale = 0.5f;
    m.frameTime = -2, m.id = 0x60011;
    CHOREO_EncodeAnim(m, anim);
    // bits 0-5 63, 6-13 255, 14 1, 15-18 0xF, 19 1, 20-31 330
    const uint32_t w = 63u | 255u << 6 | 1u << 14 | 0xFu << 15 | 1u << 19 | 330u << 20;
    const uint8_t wantAnim[12] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24), 0x00, 0x20,
                                  0xFE, 0xFF, 0x11, 0x00, 0x06, 0x00};
    EXPECT_EQ(0, std::memcmp(anim, wantAnim, 12));

    // The buffer is filled with 9s beforehand, so that bytes the encoder leaves alone can be told
    // from zeros it might have written.
    uint8_t pos[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    CHOREO_EncodePosition({1, 0x41, false, {}}, pos);
    const uint8_t keep[8] = {1, 0x41, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(0, std::memcmp(pos, keep, 8)) << "the words keep the block's previous contents";
    CHOREO_EncodePosition({0, 1, true, {0x8000, 0xFF38, 0x10AB}}, pos);
    const uint8_t full[8] = {0, 1, 0x00, 0x80, 0x38, 0xFF, 0xAB, 0x10};
    EXPECT_EQ(0, std::memcmp(pos, full, 8));
}

// ---- The skating choice ----

struct Situation {
    int32_t distance;
    float speed;
    float turn; // degrees, turn needed
    // The started state is what was playing before the choice, and it can alter the answer: at
    // distance 481, speed 13 and a turn of 170 degrees, 2 gives a stride and 1 a turn.
    int mode, speedClass, started;
    bool pending;
    int want;
};

TEST_F(Skating, ChooseStateOverDistanceSpeedTurnAndMode) {
    // Many rows sit on either side of a limit: distance 480 against 481, speed 12 against 13, and
    // speed 11 against 12 with a turn-around pending. With a turn-around pending at speed 12, a
    // turn of 100 degrees turns to the back, while 130 stops first. A change to a limit should
    // move its rows along with it.
    const Situation cases[] = {
        {480, 6, 0, 0, 2, 1, false, SKATE_START},    // near, slow: start
        {480, 13, 0, 0, 2, 1, false, SKATE_STRIDE},  // near, fast
        {481, 12, 0, 0, 2, 1, false, SKATE_START},   // far, 12 counts as slow (started 1: interim 5 wait)
        {481, 13, 0, 0, 2, 1, false, SKATE_STRIDE},
        {480, 12, 0, 1, 2, 1, false, SKATE_SHUFFLE}, // mode 1 near and slow
        {480, 13, 100, 0, 2, 1, false, SKATE_PIVOT},
        {481, 13, 100, 0, 2, 1, false, SKATE_TURN},
        {481, 13, 170, 0, 2, 2, false, SKATE_STRIDE}, // after a start: stride on
        {481, 13, 170, 0, 2, 1, false, SKATE_TURN},
        {2000, 11, 100, 0, 2, 1, true, SKATE_START},  // turn-around pending, below 12 and far
        {300, 11, 100, 0, 2, 1, true, SKATE_SHUFFLE},
        {2000, 12, 100, 0, 2, 1, true, SKATE_TURN_TO_BACK},
        {2000, 12, 130, 0, 2, 1, true, SKATE_STOP},
        {2000, 20, 0, 0, 0, 1, false, SKATE_STAND},  // speed class 0
    };
    for (const Situation& c : cases) {
        // One actor serves all the rows, so his action state is replaced each time; a delay
        // counter or flag left from the row before would otherwise change the next answer.
        Actor* a = actor(12);
        *a->actionState = ActionState{};
        a->actionState->startedState = c.started;
        // Both angles get the same value, as for a skater who travels the way he faces.
        a->actionState->turnNeeded = a->actionState->goalOffTravel = CAngle(c.turn * DEG);
        if (c.pending) a->actionState->flags |= ACT_WANTBACKWARD;
        a->steering->distance = c.distance;
        a->steering->arrived = 0;
        a->steering->mode = uint8_t(c.mode);
        a->steering->speed = uint8_t(c.speedClass);
        a->moveTrajectory->m_speed = c.speed;
        SKATE_ChooseState(a, c.distance);
        int got = a->actionState->skatingState;
        // A delayed choice: its interim now; asked again it takes effect.
        for (int i = 0; i < 3 && got != c.want; ++i) {
            SKATE_ChooseState(a, c.distance);
            got = a->actionState->skatingState;
        }
        EXPECT_EQ(got, c.want) << c.distance << " " << c.speed << " " << c.turn << " " << c.started;
    }
}

TEST_F(Skating, ChooseStateOnceArrived) {
    struct Arrived {
        int mode;
        float speed, turn;
        bool backward, wantBackward;
        int want;
    };
    // Mode 16 stands even at speed 20 with 90 degrees to turn. In the rows with neither backward
    // flag, speed 7 stops, while 6 and below pivot. Skating backward at 20 stops, unless backward
    // is also wanted, which gives a pivot.
    const Arrived cases[] = {
        {16, 20, 90, false, false, SKATE_STAND},  {1, 7, 0, false, false, SKATE_STOP},
        {1, 6, 90, false, false, SKATE_PIVOT},    {0, 3, 5, false, false, SKATE_PIVOT},
        {0, 0, 5, false, false, SKATE_PIVOT},     {0, 20, 90, true, false, SKATE_STOP},
        {0, 20, 90, true, true, SKATE_PIVOT},
    };
    for (const Arrived& c : cases) {
        Actor* a = actor(12);
        *a->actionState = ActionState{};
        a->actionState->startedState = -1; // nothing started: no delay
        a->actionState->turnNeeded = a->actionState->goalOffTravel = CAngle(c.turn * DEG);
        if (c.backward) a->actionState->flags |= ACT_BACKWARD;
        if (c.wantBackward) a->actionState->flags |= ACT_WANTBACKWARD;
        a->steering->arrived = 1;
        a->steering->distance = 50;
        a->steering->mode = uint8_t(c.mode);
        a->steering->speed = 2;
        a->moveTrajectory->m_speed = c.speed;
        SKATE_ChooseState(a, 0);
        EXPECT_EQ(a->actionState->skatingState, c.want) << c.mode << " " << c.speed << " " << c.turn;
    }
    // A speed of 6 or less stops dead in the goal computation.
    Actor* a = actor(12);
    *a->actionState = ActionState{};
    a->actionState->flags = ACT_BACKWARD;
    place(a, 0, 0, 0.0f, 6.0f);
    // The travel direction is set one radian away from the facing of 0, so that its return to 0
    // below can be seen.
    a->moveTrajectory->m_travelDir = CAngle(1.0f);
    a->steering->arrived = 0;
    SKATE_ComputeGoal(a, 500);
    EXPECT_EQ(a->moveTrajectory->m_speed, 0.0f);
    EXPECT_EQ(a->moveTrajectory->m_travelDir.Get(), 0.0f);
    EXPECT_FALSE(a->actionState->flags & ACT_BACKWARD);
    // Just above the limit the speed must come through unchanged, which fixes the boundary between
    // 6 and 6.5.
    place(a, 0, 0, 0.0f, 6.5f);
    SKATE_ComputeGoal(a, 500);
    EXPECT_EQ(a->moveTrajectory->m_speed, 6.5f);
}

// The first two calls give the interim pivot and the third lets the stop in. The delay is counted
// in calls, not ticks, so asking more than once in a tick would shorten it.
TEST_F(Skating, ADelayOfTwoTakesEffectOnTheThirdCall) {
    Actor* a = actor(13);
    ASSERT_EQ(CHOREO_StartAnim(a, 0x60011, 0x12, 1.0f, 0, true, false, nullptr, nullptr), 1);
    a->actionState->startedState = SKATE_STRIDE;
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        SKATE_DelayState(a, SKATE_STOP, SKATE_PIVOT, 2);
        seen.push_back(a->actionState->skatingState);
    }
    EXPECT_EQ(seen, (std::vector<int>{SKATE_PIVOT, SKATE_PIVOT, SKATE_STOP}));
    // The counter is cleared so that the next request begins a delay of its own. The state playing
    // is still the stride, because SKATE_DelayState chooses a state without starting it.
    a->actionState->delayCounter = 0;
    SKATE_DelayState(a, SKATE_STOP, -1, -1);
    EXPECT_EQ(a->actionState->skatingState, SKATE_STRIDE) << "interim -1: the state playing";
    SKATE_DelayState(a, SKATE_STOP, -1, -1);
    EXPECT_EQ(a->actionState->skatingState, SKATE_STOP) << "a delay of -1 acts like 1";
    // An ended animation lets the new state in at once.
    a->actionState->delayCounter = 0;
    // The same delay of 2 is asked for as in the loop, yet the turn comes at the first call,
    // without the interim pivot.
    CHOREO_Current(a)->flags |= ANS_ENDED;
    SKATE_DelayState(a, SKATE_TURN, SKATE_PIVOT, 2);
    EXPECT_EQ(a->actionState->skatingState, SKATE_TURN);
}

TEST_F(Skating, AnimationChoiceOverPuckBurstMirrorAndZone) {
    Actor* a = actor(14);
    auto choose = [&](int state) { return SKATE_ChooseAnim(a, state); };
    // Stand: near the puck, skating backward, the referee, a goalie.
    EXPECT_EQ(choose(SKATE_STAND), 0x170011);
    // The flags build up here: near the puck is still set when backward is added, and the expected
    // id shows that backward wins.
    a->actionState->flags |= ACT_NEARPUCK;
    EXPECT_EQ(choose(SKATE_STAND), 0x17000E);
    a->actionState->flags |= ACT_BACKWARD;
    EXPECT_EQ(choose(SKATE_STAND), 0x170014);
    a->actionState->flags = 0;
    EXPECT_EQ(SKATE_ChooseAnim(actor(ACTOR_REFEREE), SKATE_STAND), 0x180006);
    EXPECT_EQ(SKATE_ChooseAnim(actor(18), SKATE_STAND), 0xF003F);
    EXPECT_EQ(SKATE_ChooseAnim(actor(18), SKATE_HELD), 0xF003F);
    EXPECT_EQ(choose(SKATE_HELD), 0);
    // Strides: burst, zone.
    EXPECT_EQ(choose(SKATE_STRIDE), 0x6000B);
    a->steering->speed = 3;
    EXPECT_EQ(choose(SKATE_STRIDE), 0x6000D);
    // The zone makes no difference while speed class 3 is set; back at class 2 it changes the
    // stride from 0x6000B to 0x60011.
    gPlayerAI[14].attackY = 2000;
    EXPECT_EQ(choose(SKATE_STRIDE), 0x6000D);
    a->steering->speed = 2;
    EXPECT_EQ(choose(SKATE_STRIDE), 0x60011);
    gPlayerAI[14].attackY = 0;
    // Turn-arounds follow the backward flag and the side.
    a->actionState->turnNeeded = CAngle(100 * DEG);
    a->player->stickHand = 1;
    EXPECT_EQ(choose(SKATE_TURN_TO_BACK), 0x17000C);
    EXPECT_FALSE(a->actionState->flags & ACT_TURNAROUNDSIDE);
    // 260 degrees is 100 degrees the other way round, so the side flag is set and the other
    // animation is chosen. With the hand mirrored the id changes back to 0x17000C, but the flag
    // still tells the real side.
    a->actionState->turnNeeded = CAngle(260 * DEG);
    EXPECT_EQ(choose(SKATE_TURN_TO_BACK), 0x17000D);
    EXPECT_TRUE(a->actionState->flags & ACT_TURNAROUNDSIDE);
    a->player->stickHand = 0; // mirrored: the other animation, the same side
    EXPECT_EQ(choose(SKATE_TURN_TO_BACK), 0x17000C);
    EXPECT_TRUE(a->actionState->flags & ACT_TURNAROUNDSIDE);
    a->actionState->turnNeeded = CAngle(100 * DEG);
    a->actionState->flags |= ACT_BACKWARD;
    a->player->stickHand = 1;
    EXPECT_EQ(choose(SKATE_TURN_TO_FRONT), 0x170008);
    // Shuffles: skater and goalie, straight and sideways.
    a->actionState->flags = 0;
    a->actionState->turnNeeded = CAngle(10 * DEG);
    EXPECT_EQ(choose(SKATE_SHUFFLE), 0x170029);
    actor(18)->actionState->turnNeeded = CAngle(90 * DEG);
    EXPECT_EQ(SKATE_ChooseAnim(actor(18), SKATE_SHUFFLE), 0xE0005);
    // Stops: gentle toward the puck, hard away from it.
    place(a, 0, 0, 0.0f, 20.0f);
    // The skater is at the origin facing +y, so the puck lies straight ahead here, then square to
    // him on the +x side and then on the -x side. The last two must give different hard stops.
    place(gPuck, 0, 500);
    ++gMatch.tick;
    EXPECT_EQ(choose(SKATE_STOP), 0x17002D) << "gentle, the puck ahead counts as side 1";
    place(gPuck, 500, 0);
    ++gMatch.tick;
    EXPECT_EQ(choose(SKATE_STOP), 0x170030);
    place(gPuck, -500, 0);
    ++gMatch.tick;
    EXPECT_EQ(choose(SKATE_STOP), 0x17002F);
    // The puck is still off to the side, but at speed 4 that no longer calls for a hard stop.
    a->moveTrajectory->m_speed = 4.0f;
    EXPECT_EQ(choose(SKATE_STOP), 0x17002C) << "slow";
}

TEST_F(Skating, MaxSpeedRefereeEnergySlowedAndTheSprintTimer) {
    TuningRecord& tr = TUNING_Get();
    // The tuning record is shared by the whole program, so it is copied back at the end. The
    // checks in between are expectations that do not leave the test, so the restoring line is
    // reached even when one fails.
    const TuningRecord saved = tr;
    tr.chanceBase = 30, tr.chanceBase10 = 90, tr.skateSlider = 1.5f;
    Actor* a = actor(15);
    EXPECT_FLOAT_EQ(ACTOR_GetMaxSpeed(actor(ACTOR_REFEREE), -1), 40.0f);
    const float base = ACTOR_GetMaxSpeed(a, -1);
    // With a rating of 50, for example, the bracket is 35 + 10 = 45, which gives 0.45 of the speed
    // factor before the side's own factor of 1.
    const float expected = TUNING_GetSpeedFactor(0) * (35.0f + 0.2f * float(RATING_Get(a->player, 0, 0))) / 100.0f *
                           tr.sideSkate[0];
    EXPECT_FLOAT_EQ(base, expected);
    a->player->energy = 0;
    EXPECT_FLOAT_EQ(ACTOR_GetMaxSpeed(a, -1), base * 0.6f);
    a->player->energy = 4096;
    a->actionState->flags |= ACT_SLOWED;
    EXPECT_FLOAT_EQ(ACTOR_GetMaxSpeed(a, -1), base * 0.75f);
    a->actionState->flags = 0;
    EXPECT_FLOAT_EQ(ACTOR_GetMaxSpeed(a, 3), base * 1.5f);
    EXPECT_FLOAT_EQ(ACTOR_GetMaxSpeed(a, 1), base * 0.75f);
    a->steering->sprintTimer = 10;
    EXPECT_FLOAT_EQ(ACTOR_GetMaxSpeed(a, -1), base * 1.5f * 0.95f) << "the computer's sprint";
    a->user = 0;
    EXPECT_FLOAT_EQ(ACTOR_GetMaxSpeed(a, -1), base * 1.5f);
    // The burst fades between timer 30 and 90. At 60 the share left is (90 - 60) / (90 - 30) =
    // 0.5, so the result is 1.25 times the base; at 90 nothing of it is left.
    a->steering->sprintTimer = 60;
    EXPECT_FLOAT_EQ(ACTOR_GetMaxSpeed(a, -1), base + 0.5f * (base * 1.5f - base));
    a->steering->sprintTimer = 90;
    EXPECT_FLOAT_EQ(ACTOR_GetMaxSpeed(a, -1), base) << "at chanceBase10 the base speed";
    a->steering->sprintTimer = 0;
    EXPECT_FLOAT_EQ(ACTOR_GetMaxSpeed(a, -1), base) << "timer 0 ignores the burst";
    tr = saved;
}

TEST_F(Skating, ApproachSpeedNearBoardsAndTurnSteps) {
    Actor* a = actor(16);
    place(a, 0, 0, 0.0f, 30.0f);
    // The speed wanted is the distance divided by the ticks left, here 100 / 10 = 10. At 30 the
    // skater is more than 5 above that, so he sheds 5 and gets 25. The call also counts the ticks
    // down to 9, so the next one wants 100 / 9, about 11.1, and 12 is close enough to take it at
    // once.
    a->steering->distance = 100;
    a->steering->extra = 10;
    EXPECT_FLOAT_EQ(SKATE_ApproachSpeed(a, 40.0f), 25.0f) << "min(limit, speed) - 5 while above v + 5";
    EXPECT_EQ(a->steering->extra, 9);
    a->moveTrajectory->m_speed = 12.0f;
    EXPECT_FLOAT_EQ(SKATE_ApproachSpeed(a, 40.0f), 100.0f / 9.0f);
    // Without a count of ticks left there is no arrival time to meet, and the limit is returned as
    // it is.
    a->steering->extra = -1;
    EXPECT_FLOAT_EQ(SKATE_ApproachSpeed(a, 40.0f), 40.0f);

    float w = -1;
    place(a, float(gRink.boardX - 100), 0);
    // The angle handed back points at the board: 90 degrees for the +x side and 180 for the -y
    // end. In a corner two boards are near and no single direction would do, so the answer is
    // false.
    EXPECT_TRUE(SKATE_NearBoards(a, &w));
    EXPECT_NEAR(w, 90 * DEG, 1e-5f);
    place(a, 0, float(-gRink.endBoardY + 100));
    EXPECT_TRUE(SKATE_NearBoards(a, &w));
    EXPECT_NEAR(w, 180 * DEG, 1e-5f);
    place(a, float(gRink.boardX - 100), float(gRink.endBoardY - 100));
    EXPECT_FALSE(SKATE_NearBoards(a, &w)) << "a corner";
    place(a, 0, 0);
    EXPECT_FALSE(SKATE_NearBoards(a, &w));

    // A turn-around of 30 frames turns 180 / 27 degrees a tick.
    place(a, 0, 0, 0.0f, 20.0f);
    a->actionState->turnNeeded = CAngle(100 * DEG);
    a->actionState->goalOffTravel = CAngle(100 * DEG);
    a->actionState->skatingState = SKATE_TURN_TO_BACK;
    CHOREO_UpdateState(a);
    ASSERT_EQ(a->actionState->startedState, SKATE_TURN_TO_BACK);
    const float step = a->moveTrajectory->m_facingTurnStep.Get();
    // Angles are kept within one turn, so a step of -6.67 degrees may be read back as 353.33.
    // Taking the smaller of the two ways round gives its size whichever way the skater turns.
    EXPECT_NEAR(std::min(step, mathconst::TWO_PI - step), 180.0f / 27.0f * DEG, 1e-4f);
    // A travel step a hair below a full turn is a rounded zero and is counted as 0; otherwise it
    // would fail the limit of 10 degrees.
    EXPECT_LE(mathconst::TWO_PI - a->moveTrajectory->m_travelTurnStep.Get() < 1e-6f ? 0.0f
                                                                                     : a->moveTrajectory->m_travelTurnStep.Get(),
              10 * DEG + 1e-6f);
}

TEST_F(Skating, GeneratedIdsCarryTheRootMotionTheMoversRead) {
    // Decodes one animation into rows of AN_MAXCHANNELS floats, a row per frame. An id that does
    // not load is reported and yields an empty list, so the long loop below can go on and name all
    // the missing ids in one run. Column 1 is the turn of a frame and column 2 its forward speed.
    auto root = [](int32_t id) {
        const AnimRecord r = gAnimBanks.GetAnim(uint32_t(id));
        EXPECT_NE(r.base, nullptr) << std::hex << id;
        std::vector<float> rows(size_t(r.base ? r.Frames() : 0) * AN_MAXCHANNELS);
        if (r.base) {
            EXPECT_EQ(ANDecodeAnim(r, rows.data()), 1);
        }
        return std::make_pair(r, rows);
    };
    // Every id the skating tables name loads.
    for (int32_t id : {0x170011, 0x170013, 0x17000E, 0x170010, 0x170014, 0x180006, 0xF003F, 0x1A0000, 0x1A0001,
                       0x60009, 0x6000A, 0x6000C, 0x60016, 0x170017, 0x17001D, 0x170018, 0x17001E, 0x60000, 0x60001,
                       0x6000B, 0x60015, 0x6000D, 0x60018, 0x60011, 0x60017, 0x1A0003, 0x1A0004, 0x170021, 0x170024,
                       0x170025, 0xE0003, 0x170022, 0x170023, 0x170000, 0x170001, 0x170002, 0x170003, 0x170004,
                       0x170005, 0x170006, 0x170007, 0x1A0005, 0x1A0006, 0x1A0007, 0x17002E, 0x170019, 0x17001F,
                       0x17001A, 0x170020, 0x17002A, 0x17002B, 0x17002C, 0x17002D, 0x17002F, 0x170030, 0x60002,
                       0x60003, 0x60004, 0x60005, 0x6001E, 0x6001D, 0x60019, 0x6001B, 0x170031, 0x170033, 0x6001A,
                       0x6001C, 0x170032, 0x170034, 0x17000C, 0x17000D, 0x170008, 0x170009, 0x17000A, 0x17000B,
                       0x170026, 0x170027, 0x170028, 0x170029, 0xE0004, 0xE0005})
        root(id);
    // A stride is cyclic with phase segments and an even speed.
    auto [stride, sr] = root(0x60011);
    EXPECT_TRUE(stride.Flags() & ANF_CYCLIC);
    EXPECT_TRUE(stride.Flags() & ANF_PHASES);
    EXPECT_GT(sr[2], 20.0f);
    // A start accelerates, a stop slows.
    auto [start, st] = root(0x170024);
    // Comparing the first row with the last shows the direction of the change, not that the speed
    // rises in each frame between them.
    EXPECT_LT(st[2], st[size_t(start.Frames() - 1) * AN_MAXCHANNELS + 2]);
    auto [stop, so] = root(0x17002A);
    EXPECT_GT(so[2], so[size_t(stop.Frames() - 1) * AN_MAXCHANNELS + 2]);
    // A turn turns; a turn-around turns half a turn over more than 4 frames.
    for (int32_t id : {0x60019, 0x17000C, 0x170008}) {
        auto [r, rows] = root(id);
        float total = 0;
        for (int f = 0; f < r.Frames(); ++f) total += rows[size_t(f) * AN_MAXCHANNELS + 1];
        // The sum is taken without its sign because the animations may turn either way. The plain
        // turn has the lower bar, and the two turn-arounds have to pass the higher one.
        EXPECT_GT(std::fabs(total), id == 0x60019 ? 200.0f : 480.0f) << std::hex << id;
        if (id != 0x60019) {
            EXPECT_GT(r.Frames(), 4);
        }
    }
}

// ---- Whole runs ----

TEST_F(Skating, AStandingSkaterSentAheadStartsStridesSlowsAndStops) {
    Actor* a = actor(2);
    place(a, 0, -1000, 0.0f);
    std::set<int> states;
    for (int i = 0; i < 400; ++i) {
        // The request is made again before every tick, as a running game would do. 400 ticks leave
        // ample time for the 2000 units, so the checks at the end look at a skater who has
        // settled.
        AI_SkateTo(a, 0, 1000, 2, 0, 1, nullptr, -1);
        tick({a});
        states.insert(a->actionState->skatingState);
        // Setting SKATE_TRACE in the environment prints a line per tick, which shows where a
        // failing run went astray.
        if (std::getenv("SKATE_TRACE")) std::fputs(trace_line(a).c_str(), stderr);
    }
    EXPECT_TRUE(states.count(SKATE_START));
    EXPECT_TRUE(states.count(SKATE_STRIDE));
    // He may brake with a stop or shuffle the last stretch; both count as slowing down. What
    // matters is the end, within 144 of the target and almost at rest.
    EXPECT_TRUE(states.count(SKATE_STOP) || states.count(SKATE_SHUFFLE));
    const SKELTRJ& t = *a->moveTrajectory;
    EXPECT_LT(std::hypot(t.X(), t.Y() - 1000.0f), 96.0f + 48.0f) << t.X() << "," << t.Y();
    EXPECT_LT(t.m_speed, 1.0f);
}

// A skater told to skate to where he stands, looking at the puck, turns on
// the spot to face it, whichever way and however far it lies off his
// facing, and stays where he is; so does a defender goal-side of the puck
// and facing his own net, whose request takes the defensive hold.
TEST_F(Skating, AStandingSkaterToldToLookAtThePuckTurnsInPlace) {
    struct Case {
        int who;
        float x, y, facing, off; // degrees
        bool hold;
    };
    const Case cases[] = {
        {2, 300, -500, 40, 30, false},  {2, 300, -500, 40, 90, false},  {2, 300, -500, 40, 170, false},
        {2, 300, -500, 40, -30, false}, {2, 300, -500, 40, -90, false}, {2, 300, -500, 40, -170, false},
        {21, 0, 600, 0, 170, true},     {21, 0, 600, 0, -170, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.who << " " << c.off);
        Actor* a = actor(c.who);
        // The hold is taken only by a defending team. The mode is set for each case because the
        // earlier ones leave theirs behind.
        gTeamAI[a->side].mode = c.hold ? TEAMMODE_DEFENDING : 0;
        const float facing = c.facing * DEG;
        place(a, c.x, c.y, facing);
        // The same actor is used for several cases, so whatever the last one left playing is let
        // go before the next begins.
        CHOREO_ReleaseToSkating(a);
        const float to = facing + c.off * DEG;
        // The puck is put 800 away on the bearing he should end up facing. With facing 40 and off
        // 90 that is 130 degrees, about 613 along +x and 514 along -y.
        place(gPuck, c.x + 800 * std::sin(to), c.y + 800 * std::cos(to));
        // The puck and the skater have just been moved by hand, so distances remembered from the
        // previous case no longer hold.
        AI_ClearDistanceCache();
        int facedAt = -1;
        float drift = 0;
        for (int i = 0; i < 60; ++i) {
            // This is a reference, so the drift and the angle measured after the tick read the new
            // position and facing, not the ones sent as the target.
            const SKELTRJ& t = *a->moveTrajectory;
            AI_SkateTo(a, int32_t(t.X()), int32_t(t.Y()), 2, 0, 1, nullptr, -1);
            if (i == 0) {
                EXPECT_EQ(bool(a->steering->flags & STEER_HOLD), c.hold);
            }
            tick({a});
            if (std::getenv("SKATE_TRACE")) std::fputs(trace_line(a).c_str(), stderr);
            drift = std::max(drift, std::hypot(t.X() - c.x, t.Y() - c.y));
            // The remainder brings the difference into half a turn either way: facing 359 degrees
            // with the puck at 1 is 2 degrees off, not 358.
            const float left = std::fabs(std::remainder(t.m_facing.Get() - to, mathconst::TWO_PI));
            if (left <= 5 * DEG) {
                // Holds the first tick of the latest unbroken stretch within 5 degrees. Swinging
                // past the puck sets it back to -1, so a skater who merely sweeps across the
                // bearing does not pass.
                if (facedAt < 0) facedAt = i;
            } else {
                facedAt = -1; // turned away again
            }
        }
        // 170 degrees at 5 a tick, after a tick or two choosing the pivot.
        EXPECT_GE(facedAt, 0) << "still " << (a->moveTrajectory->m_facing.Get() - to) / DEG << " degrees off";
        // The longest turn, 170 degrees at 5 a tick, comes within the 5 degree margin after 33
        // ticks, which leaves a few for choosing the pivot.
        EXPECT_LE(facedAt, 40);
        EXPECT_LT(drift, 24.0f);
    }
}

TEST_F(Skating, ASkaterSentBehindTurnsAroundOrStopsAndTurns) {
    Actor* a = actor(3);
    // He starts at speed 25 in exactly the wrong direction, so he must first lose or redirect that
    // speed. Any of the three ways of coming about is accepted.
    place(a, 0, 0, 0.0f, 25.0f);
    std::set<int> states;
    for (int i = 0; i < 300; ++i) {
        AI_SkateTo(a, 0, -2500, 2, 0, 0, nullptr, -1);
        tick({a});
        states.insert(a->actionState->skatingState);
    }
    EXPECT_TRUE(states.count(SKATE_STOP) || states.count(SKATE_TURN) || states.count(SKATE_TURN_TO_BACK));
    EXPECT_LT(a->moveTrajectory->Y(), -1500.0f);
}

TEST_F(Skating, AHoldingDefenderSkatesBackwardFacingThePlay) {
    // Side 0 defends -y when it attacks +y.
    Actor* d = actor(1);
    ASSERT_EQ(d->attackDir, 1);
    gTeamAI[0].mode = TEAMMODE_DEFENDING;
    // The puck is up the ice from the defender and his target lies behind him, so skating forward
    // to the target would turn his back on the play.
    place(gPuck, 0, 200);
    place(d, 0, -600, 0.0f);
    int backwardTicks = 0, facingPlay = 0;
    for (int i = 0; i < 100; ++i) {
        AI_SkateTo(d, 0, -2500, 2, 0, 0, nullptr, -1);
        tick({d});
        if (std::getenv("SKATE_TRACE")) std::fputs(trace_line(d).c_str(), stderr);
        // Ticks before he has turned to skating backward are left out, since the facing is judged
        // only while he retreats.
        if (!(d->actionState->flags & ACT_BACKWARD)) continue;
        ++backwardTicks;
        // Facing the play (toward +y and the puck) while skating to -y.
        if (std::fabs(std::remainder(d->moveTrajectory->m_facing.Get(), mathconst::TWO_PI)) < 30 * DEG) ++facingPlay;
    }
    EXPECT_TRUE(d->steering->flags & STEER_HOLD);
    // Without this lower bound the equality below would also hold for a skater who never went
    // backward at all, as 0 equals 0.
    EXPECT_GT(backwardTicks, 40);
    EXPECT_EQ(facingPlay, backwardTicks);
    EXPECT_LT(d->moveTrajectory->Y(), -2000.0f);
}

TEST_F(Skating, AGoalieShufflesAndNobodyLeavesTheClamp) {
    Actor* g = actor(18);
    place(g, 0, -RINK_GOAL_LINE + 100, 0.0f);
    std::set<int> states;
    for (int i = 0; i < 120; ++i) {
        AI_SkateTo(g, 300, -RINK_GOAL_LINE + 100, 1, 0, 1, nullptr, -1);
        tick({g});
        states.insert(g->actionState->skatingState);
    }
    EXPECT_TRUE(states.count(SKATE_SHUFFLE));
    // The margin of 200 is wide, but it still requires him to have covered at least 100 of the 300
    // from the goal's middle.
    EXPECT_NEAR(g->moveTrajectory->X(), 300.0f, 200.0f);

    Actor* s = actor(4);
    place(s, 0, 0, 90 * DEG, 30.0f);
    s->user = 0; // a human's target is not clamped
    // The target at 9000 lies far outside the rink and is not pulled in, so the clamp on his step
    // is what has to hold him. The assertion ends the test at the first tick that crosses.
    for (int i = 0; i < 300; ++i) {
        AI_SkateTo(s, 9000, 0, 2, 0, 0, nullptr, -1);
        tick({s});
        ASSERT_LE(std::fabs(s->moveTrajectory->X()), float(gRink.boardX + 144));
    }
}

TEST_F(Skating, TracesAreTheSameTwiceAndAtAnyFrameRate) {
    auto run = [&](int drawn) {
        // The whole fixture is torn down and built again inside the test, so that each run starts
        // from the same clock, pools and actors. The set-up of the last run is left for the
        // framework's own TearDown.
        TearDown();
        SetUp();
        std::vector<Actor*> who = {actor(1), actor(2), actor(21), actor(18), actor(ACTOR_REFEREE)};
        const int32_t targets[5][2] = {{800, 1500}, {-1500, -300}, {0, -2500}, {200, -RINK_GOAL_LINE + 60}, {1500, 0}};
        for (size_t i = 0; i < who.size(); ++i) place(who[i], float(-400 + 200 * int(i)), 0, 0.0f);
        // The goalie was lined up with the others by the loop and is now moved to his goal, near
        // the target given to him.
        place(actor(18), 0, -RINK_GOAL_LINE + 60);
        std::string trace;
        for (int t = 0; t < 150; ++t) {
            for (size_t i = 0; i < who.size(); ++i)
                AI_SkateTo(who[i], targets[i][0], targets[i][1], i == 1 ? 3 : 2, 0, i == 3 ? 1 : 0, nullptr, -1);
            tick(who, drawn);
            // Five lines a tick over 150 ticks make 750 lines, so one difference in a position, a
            // state or a blade is enough to separate two runs.
            for (Actor* a : who) trace += trace_line(a);
        }
        return trace;
    };
    const std::string once = run(0);
    // The same run repeated must agree first; otherwise a difference in the next two could not be
    // put down to drawing. One and three drawn frames then show that reading poses between ticks
    // leaves the simulation alone.
    EXPECT_EQ(once, run(0));
    EXPECT_EQ(once, run(1));
    EXPECT_EQ(once, run(3));
}

} // namespace

namespace {

TEST(SkateScript, LinesParseOrAreRefused) {
    // Parsed lines go into a script shared by the program, so it is emptied before and after; the
    // accepted cases would otherwise remain for whatever runs next.
    SKATESCRIPT_Clear();
    struct Case {
        const char* line;
        bool ok;
    };
    // The accepted lines cover the optional words and a trailing comment. The refused ones include
    // an actor number of 44, a speed class of 4, a mode without its number, an unknown word, a
    // trace without an actor and a coordinate of 99999.
    const Case cases[] = {
        {"skate 3 0 2000 2 0", true},         {"skate 21 -500 -3000 3 1 hold", true},
        {"skate 18 300 -4172 1 0 mode 1", true}, {"trace 3 21 18  # three", true},
        {"skate 44 0 0 1 0", false},          {"skate 3 0 0 4 0", false},
        {"skate 3 0 0 1 0 mode", false},      {"skate 3 0 0 1 0 fast", false},
        {"skate 3 0x10 0 1", false},          {"trace", false},
        {"trace 3 x", false},                 {"skate 3 99999 0 1 0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(SKATESCRIPT_ParseLine(c.line), c.ok) << c.line;
    // A key test lets the reader of a mixed file tell script lines from other settings, so a key
    // that belongs elsewhere, such as seed, must be turned down.
    EXPECT_TRUE(SKATESCRIPT_IsScriptKey("skate"));
    EXPECT_FALSE(SKATESCRIPT_IsScriptKey("seed"));
    SKATESCRIPT_Clear();
}

} // namespace
