// Passes played out in a headless match scene on the builder's animation
// banks, ticked in the runner's order: the passer's animation lets the puck
// go at its release frame, led onto a moving receiver, who plans his
// reception and takes it; the missed, intercepted and one-timed passes; the
// one-timer table through the builder's file and the real loader.
#include "ai/reception/ottable.h"
#include "ai/reception/receiver.h"
#include "ai/slot/slot.h"
#include "ai/steer/steer.h"
#include "ai/tests/scene.h"
#include "engine/anim/banks.h"
#include "match/choreo/choreo.h"
#include "match/pass/deflect.h"
#include "match/pass/pass.h"
#include "match/pass/passrules.h"
#include "match/puck/puck.h"
#include "match/rink/rink.h"
#include "match/shot/shot.h"
#include "match/stoppage/stoppage.h"
#include "match/run/runstate.h"
#include "match/shot/play.h"
#include "match/tuning/tuning.h"
#include "shell/clock/clock.h"
#include "tools/mkdata/lib/passdata.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace matchtest {
namespace {

constexpr float kDeg = 3.14159265358979323846f / 180.0f;

struct Event {
    int tick, id, player, other;
};

class PassPlay : public Scene {
  protected:
    static void SetUpTestSuite() {
        base_setup();
        std::string error;
        ASSERT_TRUE(load_builder_banks(&s_image, &error, {"passes", mkdata::build_pass_data})) << error;
    }
    static void TearDownTestSuite() {
        free_builder_banks(&s_image);
    }
    void SetUp() override {
        Scene::SetUp();
        ASSERT_TRUE(start_choreo());
        STEER_Reset();
        PUCK_Reset();
        FACEOFF_Reset(); // the puck is in play
        SHOT_Reset();
        park_all();
        for (MatchPlayer& p : gPlayers) p.energy = 4096;
        TuningRecord& t = TUNING_Get();
        t.maxSpeedBase = 72.5f;
        t.speedFactor = {1.0f, 1.0f};
        t.sideSkate[0] = t.sideSkate[1] = 1.0f;
        t.skateSlider = 1.2f;
        t.passFlag = 1; // no heading error: the lead is what is tested
        log = scratch("passlog") + "/match.log";
        ASSERT_TRUE(MATCHLOG_Start(log.c_str()));
        std::string error;
        ASSERT_TRUE(ONETIMER_LoadTableFile(&error)) << error;
    }
    void TearDown() override {
        MATCHLOG_Stop();
        ONETIMER_ClearTable();
        CHOREO_shutdown();
        Scene::TearDown();
    }
    static void set(Actor* a, float x, float y, float facing, float speed, float travel) {
        AI_TRAJ& t = *a->trajectory;
        t.TRAJ_SetPosition(x, y);
        t.TRAJ_StoreRounded();
        t.m_facing = CAngle(facing);
        t.m_travelDir = CAngle(travel);
        t.m_speed = speed;
        t.TRAJ_UpdateVelocity();
        AI_ClearDistanceCache();
    }
    // One tick in the runner's order for the actors that play.
    void tick(const std::vector<Actor*>& who) {
        MATCH_CountTick();
        AI_ClearDistanceCache();
        for (Actor* a : who) a->moveTrajectory->Commit();
        for (Actor* a : who) {
            if (ACTOR_TouchLockout(a) > 0) --ACTOR_TouchLockout(a);
            AI_RunBehaviour(a);
            STEER_Update(a);
            CHOREO_UpdateActor(a);
        }
        for (Actor* a : who) CHOREO_AdvanceActor(a);
        for (Actor* a : who) CHOREO_MoveActor(a);
        PUCK_Update(gPuck);
        for (Actor* a : who) a->moveTrajectory->TRAJ_StoreRounded(), a->moveTrajectory->Integrate();
        gGameClock.Tick();
        if (std::getenv("PASS_TRACE")) {
            const PUCKTRJ& p = *gPuck->puckTrajectory;
            std::fprintf(stderr, "t%u puck %.0f %.0f h%.0f v%.1f hold %d lock %d |", gMatch.tick, p.m_position.x,
                         p.m_position.z, p.m_position.y, p.m_speed, gPuck->holder, ACTOR_TouchLockout(gPuck));
            for (Actor* a : who)
                std::fprintf(stderr, " a%d %.0f %.0f f%.0f v%.1f st%d id%x fr%d lk%d", a->index, a->trajectory->X(),
                             a->trajectory->Y(), a->trajectory->m_facing.Get() / kDeg, a->trajectory->m_speed,
                             RECEIVE_GetState(a), CHOREO_CurrentId(a), CHOREO_Current(a) ? CHOREO_Current(a)->frame : -1,
                             ACTOR_TouchLockout(a));
            int onIce = 0;
            for (Actor* a = MATCH_GetOnIceList(); a; a = MATCH_NextOnIce(a)) onIce += std::find(who.begin(), who.end(), a) != who.end();
            std::fprintf(stderr, " fo%d onice%d", FACEOFF_GetState(), onIce);
            std::fprintf(stderr, " pass %x tta %d tgt %.0f %.0f\n", gPass.flags, gPass.ticksToArrival, gPass.target[0],
                         gPass.target[1]);
        }
    }
    std::vector<Event> events() {
        MATCHLOG_Stop();
        std::istringstream in(read_file(log));
        std::vector<Event> out;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream l(line);
            Event e{};
            std::string word;
            if (!(l >> e.tick >> word)) continue;
            if (word.find_first_not_of("0123456789") != std::string::npos) continue;
            e.id = std::stoi(word);
            l >> e.player >> e.other;
            out.push_back(e);
        }
        return out;
    }
    static int count(const std::vector<Event>& ev, int id) {
        int n = 0;
        for (const Event& e : ev) n += e.id == id;
        return n;
    }
    std::string log;
    static inline void* s_image = nullptr;
};

TEST_F(PassPlay, LedPassToAMovingReceiverIsReceived) {
    Actor* passer = PLAYER_Actor(slot(0, 4));
    Actor* receiver = PLAYER_Actor(slot(0, 3));
    // Side 0's frame: the passer in the neutral zone, the receiver ahead to
    // his left skating up the ice.
    set(passer, 0.0f, -600.0f * s0, 0.0f, 0.0f, 0.0f);
    const float up = s0 > 0 ? 0.0f : 180.0f * kDeg;
    set(passer, 0.0f, -600.0f * s0, up, 0.0f, up);
    set(receiver, -700.0f * s0, 0.0f, up, 12.0f, up);
    PUCK_TakePossession(passer->player, false);
    tick({passer, receiver});
    ASSERT_EQ(MATCH_GetCarrier(), passer->player);

    ASSERT_EQ(PASS_StartTo(passer, receiver, 0), 1);
    EXPECT_TRUE(PASS_IsActive());
    ASSERT_GE(gPass.row, 18);
    ASSERT_LE(gPass.row, 30);
    EXPECT_EQ(CHOREO_CurrentId(passer), int32_t(kShotMoves[gPass.row].anim));
    // A second start while he winds up is refused only once the puck left.
    int released = -1, taken = -1;
    for (int t = 0; t < 90 && taken < 0; ++t) {
        tick({passer, receiver});
        if (released < 0 && (gPass.flags & PASS_RELEASED)) {
            released = t;
            // Led: the target lies ahead of where the receiver is now.
            const float ahead = (gPass.target[1] - receiver->trajectory->Y()) * s0;
            EXPECT_GT(ahead, 48.0f);
            EXPECT_EQ(MATCH_GetCarrier(), nullptr);
            EXPECT_EQ(PASS_GetReceiver(), receiver);
            EXPECT_TRUE(AI_IsBehaviour(receiver, BEHAVIOUR_RECEIVEPASS));
            EXPECT_GT(PASS_GetFlightTicks(), 0);
            EXPECT_EQ(PASS_StartTo(passer, receiver, 0), 0);
        }
        if (MATCH_GetCarrier() == receiver->player) taken = t;
    }
    ASSERT_GE(released, 0);
    ASSERT_GT(taken, released);
    // Taken from the pass: the pass is over, the receiver free again.
    tick({passer, receiver});
    EXPECT_FALSE(PASS_IsActive());
    EXPECT_EQ(RECEIVE_GetState(receiver), 0);
    const std::vector<Event> ev = events();
    EXPECT_EQ(count(ev, 69), 1);
    EXPECT_EQ(count(ev, 19), 1);
    EXPECT_EQ(count(ev, 20), 0);
    for (const Event& e : ev)
        if (e.id == 19) {
            EXPECT_EQ(e.player, receiver->index);
            EXPECT_EQ(e.other, passer->index);
        }
}

TEST_F(PassPlay, ReceptionAnimationStartsWhenThePlanTickIsItsContactFrame) {
    Actor* passer = PLAYER_Actor(slot(0, 4));
    Actor* receiver = PLAYER_Actor(slot(0, 3));
    const float up = s0 > 0 ? 0.0f : 180.0f * kDeg;
    set(passer, 0.0f, -900.0f * s0, up, 0.0f, up);
    set(receiver, 0.0f, 300.0f * s0, up + 180.0f * kDeg, 0.0f, up);
    PUCK_TakePossession(passer->player, false);
    ASSERT_EQ(PASS_StartTo(passer, receiver, 0), 1);
    bool started = false;
    for (int t = 0; t < 90 && MATCH_GetCarrier() != receiver->player; ++t) {
        const int before = RECEIVE_GetState(receiver);
        tick({passer, receiver});
        if (before < 2 && RECEIVE_GetState(receiver) == 2) {
            started = true;
            // Started this tick: its first frame plays, the contact is ahead.
            const int32_t id = CHOREO_CurrentId(receiver);
            bool known = false;
            for (const auto& row : kReceptionTable)
                for (const ReceptionEntry& e : row) known |= e.anim && int32_t(e.anim) == id;
            EXPECT_TRUE(known) << std::hex << id;
            EXPECT_GT(gPass.plannedContact, 0);
        }
    }
    EXPECT_TRUE(started);
    EXPECT_EQ(MATCH_GetCarrier(), receiver->player);
}

TEST_F(PassPlay, PassToAPointTravelsAt65AndPlansNothing) {
    Actor* passer = PLAYER_Actor(slot(0, 4));
    Actor* other = PLAYER_Actor(slot(0, 3));
    set(passer, 0.0f, 0.0f, 90.0f * kDeg, 0.0f, 0.0f);
    PUCK_TakePossession(passer->player, false);
    ASSERT_EQ(PASS_StartToPoint(passer, 90.0f * kDeg, 0), 1);
    for (int t = 0; t < 40 && !(gPass.flags & PASS_RELEASED); ++t) tick({passer, other});
    ASSERT_TRUE(gPass.flags & PASS_RELEASED);
    EXPECT_NEAR(gPuck->puckTrajectory->m_speed, PASS_POINT_SPEED, 3.0f); // one tick of friction at most
    EXPECT_EQ(PASS_GetReceiver(), nullptr);
    EXPECT_EQ(PASS_GetPuckTargetKind(), 2);
    // No arrival to count down to. The puck leaves from the blade, which may
    // already lie beyond the point 100 ahead: then it counts on below -1.
    EXPECT_LE(gPass.ticksToArrival, -1);
    for (int t = 0; t < 10; ++t) tick({passer, other});
    EXPECT_EQ(RECEIVE_GetState(other), 0);
}

TEST_F(PassPlay, ASlowPuckIsAMissedPassAndAnInterceptionIsEvent22) {
    Actor* passer = PLAYER_Actor(slot(0, 4));
    Actor* receiver = PLAYER_Actor(slot(0, 3));
    const float up = s0 > 0 ? 0.0f : 180.0f * kDeg;
    set(passer, 0.0f, 0.0f, up, 0.0f, up);
    set(receiver, 0.0f, 1500.0f * s0, up + 180.0f * kDeg, 0.0f, up);
    PUCK_TakePossession(passer->player, false);
    ASSERT_EQ(PASS_StartTo(passer, receiver, 0), 1);
    for (int t = 0; t < 40 && !(gPass.flags & PASS_RELEASED); ++t) tick({passer, receiver});
    ASSERT_TRUE(gPass.flags & PASS_RELEASED);
    // The puck dies on the way: missed at once, the receiver lets it go.
    gPuck->puckTrajectory->m_speed = 20.0f;
    gPuck->puckTrajectory->TRAJ_UpdateVelocity();
    tick({passer, receiver});
    tick({passer, receiver});
    EXPECT_FALSE(PASS_IsActive());
    std::vector<Event> ev = events();
    ASSERT_EQ(count(ev, 20), 1);

    // A new pass taken by an opponent on its way: event 22.
    ASSERT_TRUE(MATCHLOG_Start(log.c_str()));
    Actor* thief = PLAYER_Actor(slot(1, 3));
    set(passer, 0.0f, 0.0f, up, 0.0f, up);
    set(thief, 0.0f, 700.0f * s0, up + 180.0f * kDeg, 0.0f, up);
    PUCK_TakePossession(passer->player, false);
    ASSERT_EQ(PASS_StartTo(passer, receiver, 0), 1);
    for (int t = 0; t < 60; ++t) {
        tick({passer, receiver, thief});
        if (MATCH_GetCarrier() && MATCH_GetCarrier() != passer->player) break;
    }
    ev = events();
    if (MATCH_GetCarrier() == thief->player) {
        EXPECT_EQ(count(ev, 22), 1);
    } else {
        // The interception chance refused him: the receiver got it.
        EXPECT_EQ(MATCH_GetCarrier(), receiver->player);
        EXPECT_EQ(count(ev, 19), 1);
    }
}

TEST_F(PassPlay, GoaliePassAcrossHisMouthIsAimedWide) {
    Actor* goalie = PLAYER_Actor(slot(0, 0));
    Actor* d = PLAYER_Actor(slot(0, 1));
    // In side 0's frame the goalie stands behind his goal line, the
    // defenceman on the far side of the net: the straight pass would cross
    // the mouth.
    set(goalie, -300.0f * s0, -4400.0f * s0, 0.0f, 0.0f, 0.0f);
    set(d, 600.0f * s0, -3900.0f * s0, 0.0f, 0.0f, 0.0f);
    PUCK_TakePossession(goalie->player, false);
    ASSERT_EQ(PASS_StartTo(goalie, d, 0), 1);
    for (int t = 0; t < 40 && !(gPass.flags & PASS_RELEASED); ++t) tick({goalie, d});
    ASSERT_TRUE(gPass.flags & PASS_RELEASED);
    // Wherever it goes, never through his own mouth.
    const PUCKTRJ& p = *gPuck->puckTrajectory;
    const float py = p.m_position.z * s0, vy = p.m_velocity.z * s0;
    if (vy > 0 && py < -4272.0f) {
        const float x = (p.m_position.x + p.m_velocity.x * (-4272.0f * s0 - p.m_position.z) / p.m_velocity.z) * s0;
        EXPECT_GE(std::fabs(x), 144.0f);
    }
}

TEST_F(PassPlay, RequestedOneTimerPlansAndFiresOnArrival) {
    Actor* passer = PLAYER_Actor(slot(0, 1));
    Actor* receiver = PLAYER_Actor(slot(0, 4));
    const float up = s0 > 0 ? 0.0f : 180.0f * kDeg;
    // A point man feeds the slot: the receiver faces the passer, the net to
    // his side.
    set(passer, -900.0f * s0, 1700.0f * s0, up, 0.0f, up);
    set(receiver, 200.0f * s0, 3300.0f * s0, up - 120.0f * kDeg, 0.0f, up);
    TEAM_Update();
    PUCK_TakePossession(passer->player, false);
    ASSERT_EQ(PASS_StartTo(passer, receiver, 0), 1);
    for (int t = 0; t < 40 && !(gPass.flags & PASS_RELEASED); ++t) tick({passer, receiver});
    ASSERT_TRUE(gPass.flags & PASS_RELEASED);
    if (!PASS_IsOneTimerRequested()) {
        ASSERT_EQ(PASS_RequestOneTimer(receiver, 0), 1);
    }
    EXPECT_EQ(PASS_RequestOneTimer(receiver, 0), 0); // once
    EXPECT_EQ(PASS_RequestOneTimer(passer, 0), 0);   // only the receiver
    bool planned = false, began = false, fired = false;
    for (int t = 0; t < 60 && PASS_IsActive(); ++t) {
        tick({passer, receiver});
        planned |= RECEIVE_GetState(receiver) == 3 || (gPass.flags & PASS_ONETIMERSHOT);
        began |= SHOT_HasRow() && SHOT_GetShooter() == receiver;
        fired |= SHOT_IsOneTimer() && SHOT_GetShooter() == receiver;
    }
    EXPECT_TRUE(planned);
    // The receiver's one-timer shot began and fired on arrival.
    EXPECT_TRUE(began);
    EXPECT_TRUE(fired);
    EXPECT_EQ(count(events(), 18), 1);
}

TEST_F(PassPlay, GiveAndGoComesStraightBack) {
    Actor* passer = PLAYER_Actor(slot(0, 4));
    Actor* receiver = PLAYER_Actor(slot(0, 3));
    const float up = s0 > 0 ? 0.0f : 180.0f * kDeg;
    set(passer, 0.0f, -900.0f * s0, up, 0.0f, up);
    set(receiver, -300.0f * s0, 200.0f * s0, up + 180.0f * kDeg, 0.0f, up);
    PUCK_TakePossession(passer->player, false);
    ASSERT_EQ(PASS_StartTo(passer, receiver, 0), 1);
    gPass.flags |= PASS_GIVEANDGO;
    bool back = false;
    for (int t = 0; t < 90 && !back; ++t) {
        tick({passer, receiver});
        back = PASS_IsActive() && gPass.passer == receiver->index;
    }
    ASSERT_TRUE(back);
    EXPECT_EQ(gPass.receiver, passer->index);
    EXPECT_FALSE(gPass.flags & PASS_GIVEANDGO);
}

TEST_F(PassPlay, OffsideRuleKeepsTheTargetShortOfTheBlueLine) {
    setup().rules |= 0x200;
    Actor* passer = PLAYER_Actor(slot(0, 2));
    Actor* receiver = PLAYER_Actor(slot(0, 4));
    const float up = s0 > 0 ? 0.0f : 180.0f * kDeg;
    set(passer, 0.0f, -200.0f * s0, up, 0.0f, up);
    set(receiver, 300.0f * s0, 2600.0f * s0, up, 10.0f, up);
    PUCK_TakePossession(passer->player, false);
    ASSERT_EQ(PASS_StartTo(passer, receiver, 0), 1);
    for (int t = 0; t < 40 && !(gPass.flags & PASS_RELEASED); ++t) tick({passer, receiver});
    ASSERT_TRUE(gPass.flags & PASS_RELEASED);
    EXPECT_LE(gPass.target[1] * s0, float(RINK_BLUE_LINE - 96) + 0.5f);
    setup().rules &= ~0x200u;
}

TEST_F(PassPlay, StickDirectionPassIsQuickAndFindsTheTeammateThatWay) {
    Actor* passer = PLAYER_Actor(slot(0, 4));
    Actor* left = PLAYER_Actor(slot(0, 3));
    Actor* right = PLAYER_Actor(slot(0, 5));
    const float up = s0 > 0 ? 0.0f : 180.0f * kDeg;
    set(passer, 0.0f, 0.0f, up, 0.0f, up);
    set(left, -800.0f * s0, 300.0f * s0, up, 0.0f, up);
    set(right, 900.0f * s0, 200.0f * s0, up, 0.0f, up);
    // Toward the right one (bearing from the passer).
    const float toRight = std::atan2(right->trajectory->X(), right->trajectory->Y());
    EXPECT_EQ(USER_FindPassTarget(passer, toRight), right);
    // 40 degrees off the left one, nearer than the right: the window widens
    // to him.
    const float toLeft = std::atan2(left->trajectory->X(), left->trajectory->Y());
    EXPECT_EQ(USER_FindPassTarget(passer, toLeft + 40.0f * kDeg * s0), left);
    PUCK_TakePossession(passer->player, false);
    PASS_StartInStickDirection(passer, toRight);
    ASSERT_TRUE(PASS_IsActive());
    // Released at once, quick: no pass events, no planned reception.
    EXPECT_TRUE(gPass.flags & PASS_RELEASED);
    EXPECT_TRUE(PASS_IsQuick());
    EXPECT_EQ(gPass.passKind, PASSKIND_STICK);
    EXPECT_EQ(PASS_GetReceiver(), right);
    for (int t = 0; t < 6; ++t) tick({passer, left, right});
    EXPECT_LT(RECEIVE_GetState(right), 2);
    const std::vector<Event> ev = events();
    EXPECT_EQ(count(ev, 69), 0);
    EXPECT_EQ(count(ev, 58), 0);
}

TEST_F(PassPlay, DeflectionPlaySendsTheNearestTeammateToTheSpotBesideTheNet) {
    Actor* carrier = PLAYER_Actor(slot(0, 1));
    Actor* near = PLAYER_Actor(slot(0, 4));
    Actor* far = PLAYER_Actor(slot(0, 3));
    const float up = s0 > 0 ? 0.0f : 180.0f * kDeg;
    // The carrier at the left point; the spot lies 960 from the net toward
    // the right, on the goal line's side of the net.
    set(carrier, -900.0f * s0, 1700.0f * s0, up, 0.0f, up);
    set(near, 600.0f * s0, 3500.0f * s0, up, 0.0f, up);
    set(far, -300.0f * s0, 2800.0f * s0, up, 0.0f, up);
    EXPECT_FALSE(DEFLECT_Setup(carrier)); // he does not hold the puck
    PUCK_TakePossession(carrier->player, false);
    tick({carrier, near, far});
    ASSERT_TRUE(DEFLECT_Setup(carrier));
    EXPECT_TRUE(DEFLECT_IsSet());
    EXPECT_EQ(gDeflection.shooter, carrier->index);
    EXPECT_EQ(gDeflection.deflector, near->index);
    const float sx = gDeflection.spot[0] * s0, sy = gDeflection.spot[1] * s0;
    EXPECT_GT(sx, 0.0f);
    EXPECT_NEAR(std::hypot(sx, sy - 4272.0f), 960.0f, 1.0f);
    EXPECT_TRUE(AI_IsBehaviour(near, BEHAVIOUR_DEFLECT));
    const float before = std::hypot(near->trajectory->X() - gDeflection.spot[0], near->trajectory->Y() - gDeflection.spot[1]);
    for (int t = 0; t < 20; ++t) tick({carrier, near, far});
    const float after = std::hypot(near->trajectory->X() - gDeflection.spot[0], near->trajectory->Y() - gDeflection.spot[1]);
    EXPECT_LT(after, before);
    EXPECT_TRUE(DEFLECT_IsSet());
    // The raised stick: its animation, the flag the puck contact reads; not
    // in an uninterruptible move.
    ASSERT_TRUE(PLAYER_RaiseStick(near));
    EXPECT_EQ(CHOREO_CurrentId(near), 22 << 16 | 37);
    EXPECT_TRUE(near->actionState->flags & (1u << 21));
    far->actionState->flags |= ACT_UNINTERRUPTIBLE;
    EXPECT_FALSE(PLAYER_RaiseStick(far));
    far->actionState->flags &= ~ACT_UNINTERRUPTIBLE;
    // Without a shot the play ends once the carrier loses the puck.
    ACTOR_ReleasePuck(carrier, nullptr, 1);
    tick({carrier, near, far});
    EXPECT_FALSE(DEFLECT_IsSet());
    EXPECT_FALSE(AI_IsBehaviour(near, BEHAVIOUR_DEFLECT));
    EXPECT_FALSE(TIPIN_Start(nullptr)); // no shot on its way
}

// Where the engine poses the blade's puck point of an animation at a frame:
// distance and degrees from the facing, for a skater of stick hand 1.
bool engine_blade(Actor* a, uint32_t anim, int frame, float* distance, float* angle) {
    a->player->stickHand = 1;
    AI_TRAJ& t = *a->trajectory;
    t.TRAJ_SetPosition(100.0f, 200.0f);
    t.m_facing = t.m_travelDir = CAngle(0.7f);
    t.m_speed = 0;
    t.TRAJ_UpdateVelocity();
    if (a->actionState) a->actionState->flags = 0;
    if (!CHOREO_StartAnim(a, int32_t(anim), ANS_HOLD, 0.0f, frame, false, true, nullptr, nullptr)) return false;
    MATCH_CountTick(); // posed afresh
    float j[3];
    if (!CHOREO_GetJoint(a, JT_PUCK, j)) return false;
    *distance = std::hypot(j[0] - 100.0f, j[2] - 200.0f);
    float d = std::atan2(j[0] - 100.0f, j[2] - 200.0f) - 0.7f;
    while (d > 3.14159265f) d -= 2 * 3.14159265f;
    while (d < -3.14159265f) d += 2 * 3.14159265f;
    *angle = d / kDeg;
    return true;
}

float angle_apart(float a, float b) {
    float d = std::fmod(std::fabs(a - b), 360.0f);
    return d > 180.0f ? 360.0f - d : d;
}

TEST_F(PassPlay, TablesAgainstTheirAnimationsPosedByTheEngine) {
    Actor* a = PLAYER_Actor(slot(0, 2));
    const int hand = a->player->stickHand;
    for (const auto& row : kReceptionTable)
        for (const ReceptionEntry& e : row) {
            if (!e.anim) continue;
            float d = 0, ang = 0;
            ASSERT_TRUE(engine_blade(a, e.anim, e.contact, &d, &ang)) << std::hex << e.anim;
            EXPECT_NEAR(d, e.bladeDistance, 2.0f) << std::hex << e.anim;
            EXPECT_LE(angle_apart(ang, e.bladeAngle), 1.0f) << std::hex << e.anim << std::dec << " " << ang;
        }
    for (int cell = 0; cell < 192; ++cell) {
        const OneTimerEntry& e = gOneTimerTable[cell];
        if (!e.anim) continue;
        float d = 0, ang = 0;
        ASSERT_TRUE(engine_blade(a, e.anim, e.contact, &d, &ang)) << cell;
        EXPECT_NEAR(d, e.bladeDistance, 2.0f) << cell;
        EXPECT_LE(angle_apart(ang, e.bladeAngle), 1.0f) << cell << " " << ang;
    }
    a->player->stickHand = hand;
}

TEST(OneTimerTable, BuilderFileThroughTheLoader) {
    const std::vector<uint8_t> bytes = mkdata::make_onetimer_table();
    ASSERT_EQ(int(bytes.size()), OTTABLE_SIZE);
    OneTimerEntry t[192];
    std::string error;
    ASSERT_TRUE(OTTABLE_Read(bytes.data(), int(bytes.size()), t, nullptr, &error)) << error;
    int defined = 0;
    for (int o = 0; o < 8; ++o)
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 3; ++c) {
                const OneTimerEntry& e = t[o * 24 + r * 3 + c];
                defined += e.anim != 0;
                if (r == 4) {
                    EXPECT_EQ(e.anim, 0u) << o << " " << c;
                }
                if (e.anim) {
                    EXPECT_EQ(e.anim >> 16, 22u);
                }
            }
    EXPECT_EQ(defined, 128);
    // The five cells every table keeps, blades and aims with them.
    struct Cell {
        int o, r, c;
        uint32_t index;
        int contact, release;
        float distance, angle, aim;
    } cells[] = {{0, 0, 0, 25, 18, 18, 175, 21, 0},     {0, 1, 2, 87, 4, 12, 252, 21, 25},
                 {0, 3, 0, 143, 5, 16, 197, 152, 34},  {4, 0, 1, 59, 5, 15, 110, 39, 190},
                 {4, 7, 1, 115, 4, 18, 110, 35, 212}};
    for (const Cell& k : cells) {
        SCOPED_TRACE(k.index);
        const OneTimerEntry& e = t[k.o * 24 + k.r * 3 + k.c];
        EXPECT_EQ(e.anim, 22u << 16 | k.index);
        EXPECT_EQ(e.contact, k.contact);
        EXPECT_EQ(e.release, k.release);
        EXPECT_NEAR(e.bladeDistance, k.distance, 2.0f);
        EXPECT_NEAR(e.bladeAngle, k.angle, 1.0f);
        EXPECT_FLOAT_EQ(e.aimAngle, k.aim);
    }
    // The cells do not all share one blade.
    int apart = 0;
    for (const OneTimerEntry& e : t) apart += e.anim && std::fabs(e.bladeDistance - t[0].bladeDistance) > 20.0f;
    EXPECT_GT(apart, 64);
    // Refusals name the cell.
    std::vector<uint8_t> bad = bytes;
    bad.pop_back();
    EXPECT_FALSE(OTTABLE_Read(bad.data(), int(bad.size()), t, nullptr, &error));
    EXPECT_NE(error.find("3839 bytes"), std::string::npos) << error;
    bad = bytes;
    bad[4] = 0, bad[5] = 0; // cell 0's contact frame 0
    EXPECT_FALSE(OTTABLE_Read(bad.data(), int(bad.size()), t, nullptr, &error));
    EXPECT_NE(error.find("cell 0 "), std::string::npos) << error;
    EXPECT_EQ(t[1].anim, 0u); // nothing kept of a refused table
    bad = bytes;
    auto no_bank = [](uint32_t anim) { return (anim & 0xFFFF) != 25; };
    EXPECT_FALSE(OTTABLE_Read(bad.data(), int(bad.size()), t, no_bank, &error));
    EXPECT_NE(error.find("22:25"), std::string::npos) << error;
}

} // namespace
} // namespace matchtest
