// Goaltending and the goalie's AI on a live headless match with the
// builder's skeleton and animation banks: the crease target, the post, the
// loose puck at his feet, covering until the whistle, rushing a dump, carrying
// the puck out and watching a lob.
#include "ai/carrier/carrier.h"
#include "ai/goalie/goalieai.h"
#include "ai/steer/steer.h"
#include "ai/tests/scene.h"
#include "arena/services.h"
#include "engine/anim/banks.h"
#include "match/choreo/choreo.h"
#include "match/gevent/gevent.h"
#include "match/goalie/goalie.h"
#include "match/pass/pass.h"
#include "match/puck/puck.h"
#include "match/stoppage/stoppage.h"
#include "match/rink/rink.h"
#include "match/skate/skate.h"
#include "shell/clock/clock.h"
#include "sys/fileload/fileload.h"
#include "tools/mkdata/lib/characters.h"
#include "tools/mkdata/lib/gametree.h"

#include <cmath>
#include <sstream>
#include <vector>

namespace matchtest {
namespace {

// The crease target from its facts, in the goalie's own frame (goal line at
// +4272).
TEST(CreaseTarget, FromItsFacts) {
    struct Case {
        const char* what;
        CreaseFacts f;
        float x, y;
    };
    auto facts = [](float px, float py) {
        CreaseFacts f;
        f.puckX = px, f.puckY = py, f.puckSpeed = 20;
        f.goalieX = 0, f.goalieY = 4000;
        return f;
    };
    CreaseFacts stopped = facts(500, 2000);
    stopped.stopped = true;
    CreaseFacts faceoff = facts(0, 0);
    faceoff.stopped = faceoff.faceoffRunning = true, faceoff.puckAtCentre = true;
    CreaseFacts attempt = facts(0, 720);
    attempt.stopped = attempt.faceoffRunning = attempt.attemptMode = true;
    CreaseFacts slow = facts(100, 3850);
    slow.puckSpeed = 5;
    CreaseFacts slowFar = slow;
    slowFar.puckY = 3700; // 316 from him
    CreaseFacts slowButStopped = slow;
    slowButStopped.live = false, slowButStopped.stopped = true, slowButStopped.faceoffRunning = true;
    CreaseFacts slowAtFaceoff = slowButStopped;
    slowAtFaceoff.puckY = 3000;
    CreaseFacts crease = facts(60, 3900);
    crease.carrier = crease.carrierOther = true, crease.carrierX = 60, crease.carrierY = 3900;
    crease.carrierVx = -30;
    CreaseFacts creaseSlow = crease;
    creaseSlow.carrierVx = 15;
    CreaseFacts reach = facts(1200, 3312);
    reach.canPlay = true;
    const Case cases[] = {
        {"behind the net, right", facts(600, 4500), 72, 4264},
        {"behind the net, left", facts(-600, 4500), -72, 4264},
        {"behind the middle", facts(100, 4400), 100, 4264},
        {"just in front of the line", facts(-300, 4230), -72, 4264},
        {"stopped", stopped, 0, 4032},
        {"faceoff at centre", faceoff, 0, 4176},
        {"shot attempt", attempt, 0, 4176},
        {"slow loose puck near him", slow, 100, 3850},
        {"slow loose puck 316 away", slowFar, 25, 4129},
        {"slow loose puck, play stopped", slowButStopped, 25, 4272 - 422 / 4.0f},
        {"faceoff away from centre", slowAtFaceoff, 100 * 0.25f, 4272 - 318},
        {"carrier in front of the crease", crease, -24, 4176},
        {"carrier slow across", creaseSlow, 0, 4176},
        {"straight out", facts(0, 2272), 0, 3792},
        {"near the net: his own spot", facts(10, 4100), 0, 4000},
        // A quarter of the way out (at most 480); 1920 out no squeeze,
        // nearer the line pulled toward the post.
        {"wide 1920 out", facts(1200, 2352), 254.4f, 3865.0f},
        {"wide 960 out", facts(1200, 3312), 222, 4032},
        {"wide 480 out", facts(1200, 3792), 183, 4152},
        {"within reach: held to 192", reach, 192, 4032},
    };
    for (const Case& c : cases) {
        float t[2];
        ASSERT_TRUE(GOALIE_CreaseTargetFrom(c.f, t)) << c.what;
        EXPECT_NEAR(t[0], c.x, 0.6f) << c.what;
        EXPECT_NEAR(t[1], c.y, 0.6f) << c.what;
    }
    // The squeeze: as the puck comes in along a wide line, x falls toward
    // the post.
    float last = 1e9f;
    for (float out = 1200; out >= 120; out -= 120) {
        float t[2];
        GOALIE_CreaseTargetFrom(facts(1500, 4272 - out), t);
        EXPECT_GE(t[0], 144.0f);
        EXPECT_LT(t[0], last) << out;
        last = t[0];
    }
    EXPECT_LT(last, 160.0f);
    CreaseFacts planned = facts(0, 0);
    planned.plannedSpot = true;
    float t[2];
    EXPECT_FALSE(GOALIE_CreaseTargetFrom(planned, t));
}

class Goalie : public WithBuilderBanks<Scene> {
  protected:
    void SetUp() override {
        Scene::SetUp();
        ASSERT_TRUE(start_choreo());
        STEER_Reset();
        gFlow.phase = PHASE_LIVE;
        FACEOFF_Reset();
        for (int i = 0; i < ACTOR_COUNT; ++i) gActors[i].active = 1;
        park_all();
        goalie = PLAYER_Actor(gTeamAI[1].slots[0]);
        ASSERT_NE(goalie, nullptr);
        ASSERT_GE(goalie->index % 20, 18);
        s = goalie->attackDir == 1 ? -1.0f : 1.0f;
        place_def(goalie, 0, 4000);
        goalie->trajectory->m_facing = goalie->trajectory->m_travelDir = CAngle(s > 0 ? 3.14159265f : 0.0f);
        log_ = scratch("goalie") + "/events.log";
        ASSERT_TRUE(MATCHLOG_Start(log_.c_str()));
    }
    void TearDown() override {
        MATCHLOG_Stop();
        CHOREO_shutdown();
        Scene::TearDown();
    }
    // A point of the goalie's own frame.
    void place_def(Actor* a, float x, float y) { place(a, s * x, s * y); }
    // A planned glove save, waist high, three ticks into its move.
    static constexpr int32_t kGloveSave = GOALIE_ANIM(0x0b, 0x0D);
    void start_glove_save() {
        const int32_t box[4] = {94, 48, 106, 60};
        puck_def(400, 2400, 20, 40, s > 0 ? 0.0f : 3.14159265f);
        gPossession.shotInFlight = 1;
        GOALIE_PlanSave(goalie, 2, 1, kGloveSave, box, true);
        GOALIE_RunPlannedSave(goalie);
        ASSERT_EQ(CHOREO_CurrentId(goalie), kGloveSave);
        gPossession.shotInFlight = 0;
        for (int i = 0; i < 3; ++i) tick(false);
        ASSERT_EQ(CHOREO_CurrentId(goalie), kGloveSave);
    }
    void puck_def(float x, float y, float h = 0, float speed = 0, float heading = 0) {
        ACTOR_SetHolderIndex(gPuck, -1);
        PUCKTRJ& t = *gPuck->puckTrajectory;
        t.TRAJ_SetPosition3(s * x, h, s * y);
        t.m_prevPosition = t.m_position;
        t.m_speed = speed;
        t.m_travelDir = CAngle(heading);
        t.m_velocity = CVector3(speed * std::sin(heading), 0.0f, speed * std::cos(heading));
        t.TRAJ_StoreRounded();
        AI_ClearDistanceCache();
    }
    float def_x(const Actor* a) const { return s * a->trajectory->X(); }
    float def_y(const Actor* a) const { return s * a->trajectory->Y(); }
    // One tick of the goalie on his own: his AI (or goaltending only), the
    // steering and skating, his animations and his mover.
    void tick(bool behave = true) {
        MATCH_CountTick();
        AI_ClearDistanceCache();
        goalie->moveTrajectory->Commit();
        if (behave)
            GOALIE_Behave(PLAYER_AI(goalie->player), goalie->player, goalie, PLAYER_Team(goalie->player));
        else
            GOALIE_Update(goalie);
        STEER_Update(goalie);
        CHOREO_UpdateActor(goalie);
        CHOREO_AdvanceActor(goalie);
        CHOREO_MoveActor(goalie);
        goalie->moveTrajectory->TRAJ_StoreRounded();
        goalie->moveTrajectory->Integrate();
        gGameClock.Tick();
    }
    // The game events raised since the start: (id, a).
    std::vector<std::pair<int, int>> events() {
        MATCHLOG_Stop();
        std::istringstream in(read_file(log_));
        std::vector<std::pair<int, int>> out;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            long tick, id, player, other, a, b;
            if (f >> tick >> id >> player >> other >> a >> b) out.push_back({int(id), int(a)});
        }
        MATCHLOG_Start(log_.c_str());
        return out;
    }
    bool raised(int id) {
        for (auto& e : events())
            if (e.first == id) return true;
        return false;
    }
    GoalieRecord& rec() { return *GOALIE_Record(goalie); }

    Actor* goalie = nullptr;
    float s = 1.0f; // the goalie's frame: world = s * own
    std::string log_;
};

TEST_F(Goalie, BehindTheNetHeTakesThePost) {
    Actor* attacker = PLAYER_Actor(slot(0, 4));
    for (float px : {500.0f, -500.0f}) {
        SCOPED_TRACE(px);
        GOALIE_Reset(goalie);
        place_def(goalie, 0, 4000);
        // An attacker holds the puck behind the net.
        place_def(attacker, px, 4540);
        puck_def(px, 4500);
        PUCK_TakePossession(attacker->player, false);
        tick();
        // 8 in front of the goal line, 72 toward the puck's side.
        EXPECT_EQ(rec().targetX, int32_t(s * (px > 0 ? 72 : -72)));
        EXPECT_EQ(rec().targetY, int32_t(s * 4264));
        for (int i = 0; i < 120 && rec().state == GOALIE_SET; ++i) tick();
        const bool near = (goalie->player->stickHand != 0) != (px > 0);
        EXPECT_EQ(rec().state, near ? GOALIE_POSTNEAR : GOALIE_POSTFAR);
        EXPECT_NEAR(def_x(goalie), px > 0 ? 72 : -72, 48);
        EXPECT_NEAR(def_y(goalie), 4264, 48);
        // The puck comes out: back to his set stance.
        place_def(attacker, px, 3040);
        puck_def(px, 3000);
        PUCK_TakePossession(attacker->player, false);
        tick();
        EXPECT_EQ(rec().state, GOALIE_SET);
    }
}

TEST_F(Goalie, ASlowLoosePuckNearHimIsHisTarget) {
    puck_def(100, 3850, 0, 4, 0.5f);
    int32_t t[2];
    GOALIE_GetCreaseTarget(goalie, t);
    EXPECT_EQ(t[0], int32_t(std::lround(s * 100)));
    EXPECT_EQ(t[1], int32_t(std::lround(s * 3850)));
    puck_def(100, 3600, 0, 4, 0.5f); // 412 away: the angle spot
    GOALIE_GetCreaseTarget(goalie, t);
    EXPECT_NE(t[1], int32_t(std::lround(s * 3600)));
    puck_def(100, 3850, 0, 14, 0.5f); // too fast
    GOALIE_GetCreaseTarget(goalie, t);
    EXPECT_NE(t[1], int32_t(std::lround(s * 3850)));
}

TEST_F(Goalie, CoveringOverTwentyTicksStopsPlay) {
    place_def(goalie, 0, 4100);
    puck_def(0, 4080);
    GOALIE_Cover(goalie, 8);
    EXPECT_EQ(rec().state, GOALIE_COVERING);
    for (int i = 0; i < 20; ++i) {
        GOALIE_TouchPuck(goalie);
        PLAY_Check();
        ASSERT_FALSE(gMatch.stopped || PLAY_GetWhistle() == 1) << i;
    }
    EXPECT_EQ(GOALIE_CoveredCount(1), 20);
    GOALIE_TouchPuck(goalie);
    PLAY_Check();
    EXPECT_TRUE(MATCH_IsPlayStopped());
    bool freeze = false;
    for (auto& e : events()) freeze |= e.first == 50 && e.second == 9;
    EXPECT_TRUE(freeze);
}

TEST_F(Goalie, ADeepDumpDrawsHimOutUnlessAnAttackerIsClose) {
    Actor* attacker = PLAYER_Actor(slot(0, 4));
    struct Case {
        float ax, ay;
        bool out;
    } cases[] = {{0, 0, true}, {900, 3800, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ay);
        GOALIE_Reset(goalie);
        place_def(goalie, 0, 4100);
        place_def(attacker, c.ax, c.ay);
        // Dumped into the corner, sliding on toward the end boards.
        puck_def(1500, 3900, 0, 20, s > 0 ? 0.6f : 0.6f + 3.14159265f);
        TEAM_Update();
        AI_ClearDistanceCache();
        PlayerAIRecord* ai = PLAYER_AI(goalie->player);
        const bool rush = GOALIE_ShouldRushPuck(ai, goalie->player, goalie, PLAYER_Team(goalie->player));
        EXPECT_EQ(rush, c.out);
        events();
        tick();
        EXPECT_EQ(rec().outOfNet != 0, c.out);
        EXPECT_EQ(raised(125), c.out);
        if (c.out) {
            // He heads for the corner, and no farther than the boards.
            const SteeringRecord& r = gSteering[goalie->index];
            EXPECT_GT(s * float(r.targetX), 700.0f);
            EXPECT_LE(std::abs(r.targetX), gRink.boardX);
        }
        MATCHLOG_Stop();
        MATCHLOG_Start(log_.c_str());
    }
}

TEST_F(Goalie, HoldingThePuckHeSkatesOutBeforeTheOutlet) {
    for (TeamAIRecord& t : gTeamAI) t.mode &= uint8_t(~TEAMMODE_NOPOSSESSION);
    PUCK_TakePossession(goalie->player, false);
    ASSERT_EQ(gPuck->holder, goalie->index);
    PASS_Reset();
    tick();
    const SteeringRecord& r = gSteering[goalie->index];
    EXPECT_EQ(r.targetX, 0);
    EXPECT_EQ(r.targetY, int32_t(s * 4176));
    // The outlet waits for the carrier's decision clock, then goes to a
    // defenceman deep in his own zone.
    EXPECT_FALSE(PASS_IsActive());
    Actor* d = PLAYER_Actor(slot(1, 1));
    place_def(d, 600, 3700);
    TEAM_Update();
    gDecision.clock = 30, gDecision.outletCounter = 10;
    tick();
    ASSERT_TRUE(PASS_IsActive());
    EXPECT_EQ(PASS_GetPasser(), goalie);
    EXPECT_EQ(PASS_GetReceiver(), d);
}

TEST_F(Goalie, AHighLobPutsHimInAnticipationWhileItIsUp) {
    // Lobbed in from the blue line: up over 267 and down near the net.
    puck_def(0, 3000, 200, 40, s > 0 ? 0.0f : 3.14159265f);
    gPuck->puckTrajectory->m_velocity.y = 25.0f;
    tick();
    EXPECT_EQ(rec().watch, 1);
    int above = 0, anticipating = 0;
    for (int i = 0; i < 60; ++i) {
        gPuck->puckTrajectory->Step();
        gPuck->puckTrajectory->TRAJ_StoreRounded();
        const bool up = gPuck->trajectory->H() >= 267.0f;
        tick();
        if (up) {
            ++above;
            anticipating += rec().plannedMove && rec().watch;
        }
        // (The tick that sets the watch does nothing more.)
        if (gPuck->trajectory->H() < 200.0f && gPuck->puckTrajectory->m_velocity.y < 0) break;
    }
    EXPECT_GT(above, 5);
    EXPECT_GE(anticipating, above - 1);
    tick();
    EXPECT_EQ(rec().watch, 0);
}

TEST_F(Goalie, TheSaveTestMeetsHisBody) {
    // In his stance, posed by the tick.
    tick(false);
    ASSERT_GE(CHOREO_CurrentId(goalie), 0);
    struct Case {
        float fromX, toX, h;
        bool hit;
    } cases[] = {
        {-300, 300, 20, true},  // along the ice across his skates and pads
        {-300, 300, 100, true}, // across his body
        {-300, 300, 400, false}, // high over him
    };
    // Across him, through his feet.
    const float y = goalie->trajectory->Y() + 10.0f * s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        PUCKTRJ& t = *gPuck->puckTrajectory;
        t.m_prevPosition = CVector3(c.fromX, c.h, y);
        t.m_position = CVector3(c.toX, c.h, y);
        GoalieContact contact{};
        const int kind = GOALIE_TestSave(goalie, &contact);
        EXPECT_EQ(kind >= 0, c.hit);
        if (c.hit) {
            EXPECT_EQ(kind, GOALIE_SaveKindOfPart(contact.part, goalie->player->stickHand));
            EXPECT_LT(contact.distance, 600.0f);
            EXPECT_EQ(GOALIE_GetSaveInfo(goalie->index).saveKind, kind);
        }
    }
    // A path that stops short of him is no save.
    PUCKTRJ& t = *gPuck->puckTrajectory;
    t.m_prevPosition = CVector3(-400, 20, y);
    t.m_position = CVector3(-150, 20, y);
    EXPECT_EQ(GOALIE_TestSave(goalie, nullptr), -1);
}

TEST_F(Goalie, APlannedSaveStartsOnItsTick) {
    puck_def(400, 2400, 20, 40, s > 0 ? 0.0f : 3.14159265f);
    gPossession.shotInFlight = 1;
    const int32_t move = GOALIE_ANIM(0x0b, 0x00);
    const int32_t box[4] = {-6, 14, 6, 26};
    // The puck arrives in 12 ticks; the move starts after 8.
    GOALIE_PlanSave(goalie, 12, 8, move, box, true);
    for (int i = 1; i <= 8; ++i) {
        GOALIE_RunPlannedSave(goalie);
        EXPECT_EQ(CHOREO_CurrentId(goalie) == move, i == 8) << i;
        EXPECT_EQ(rec().plannedMove, 1);
    }
    EXPECT_EQ(rec().busy, 1);
    EXPECT_EQ(GOALIE_GetSaveInfo(goalie->index).reactionMargin, 8);
    GOALIE_ClearPlan(goalie);
    EXPECT_EQ(rec().planCounter, -1);
    gPossession.shotInFlight = 0;
}

// During his planned save a puck that misses his hull is still his: by
// the glove when it passes within reach of his glove hand (so that he can
// hold it), by the part it passes nearest, or, beyond that, by no part.
TEST_F(Goalie, APuckPassingHisPlannedSaveIsTurnedByThePartNearest) {
    start_glove_save();
    if (HasFatalFailure()) return;
    float w[3];
    ASSERT_TRUE(CHOREO_GetJoint(goalie, ACTOR_IsMirrorHanded(goalie) ? JT_RWRIST : JT_LWRIST, w));
    // Short paths across his front at the wrist's height: before the glove;
    // before the middle of him, clear of his glove but within reach of his
    // hull; and a little further out, within reach of nothing.
    struct Case {
        float x, ahead; // world x; how far in front of the wrist (toward the shooter)
        int kind; // what the save test answers; 0: a part other than the glove
    } cases[] = {{w[0], 30, GOALIE_SaveKindOfPart(19, goalie->player->stickHand)}, {0, 60, 0}, {0, 74, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ahead);
        const float y = w[2] - s * c.ahead;
        puck_def(s * c.x, s * y, w[1], 40);
        PUCKTRJ& t = *gPuck->puckTrajectory;
        t.m_prevPosition = CVector3(c.x - 10, w[1], y);
        t.m_position = CVector3(c.x + 10, w[1], y);
        const int kind = GOALIE_TestSave(goalie, nullptr);
        if (c.kind == 0) {
            EXPECT_GE(kind, 0);
            EXPECT_NE(kind, cases[0].kind);
        } else {
            EXPECT_EQ(kind, c.kind);
        }
    }
    GOALIE_ClearPlan(goalie);
}

// A hard shot saved by the move's own part of him is offered as an instant
// replay: the puck must be at the body point the move names (its glove
// here), not merely near the goalie.
TEST_F(Goalie, ASaveIsReplayedOnlyWithThePuckAtThePartTheMoveNames) {
    start_glove_save();
    if (HasFatalFailure()) return;
    float glove[3], blade[3], pads[3];
    ASSERT_TRUE(GOALIE_BodyPoint(goalie, GOALIE_POINT_GLOVE, glove));
    ASSERT_TRUE(GOALIE_BodyPoint(goalie, GOALIE_POINT_BLADE, blade));
    ASSERT_TRUE(GOALIE_BodyPoint(goalie, GOALIE_POINT_PADS, pads));
    float w[3];
    ASSERT_TRUE(CHOREO_GetJoint(goalie, ACTOR_IsMirrorHanded(goalie) ? JT_RWRIST : JT_LWRIST, w));
    EXPECT_EQ(std::vector<float>(glove, glove + 3), std::vector<float>(w, w + 3));
    EXPECT_GT(std::hypot(glove[0] - blade[0], glove[1] - blade[1], glove[2] - blade[2]), 36.0f);
    EXPECT_LT(pads[1], glove[1]);
    EXPECT_FALSE(GOALIE_BodyPoint(goalie, GOALIE_POINTS, w));
    EXPECT_FALSE(GOALIE_BodyPoint(PLAYER_Actor(gTeamAI[1].slots[1]), GOALIE_POINT_GLOVE, w)) << "a skater";
    GEVENT_SetHighlightSetting(4);
    MatchPlayer* shooter = gTeamAI[0].slots[4];
    ASSERT_NE(shooter, nullptr);
    const float root[3] = {goalie->trajectory->X(), 0.0f, goalie->trajectory->Y()};
    struct Case {
        const char* what;
        float at[3];
        float speed;
        bool suppressed;
        int queued;
    } cases[] = {
        {"at his glove", {glove[0], glove[1], glove[2]}, 150, false, 1},
        {"30 above his glove", {glove[0], glove[1] + 30, glove[2]}, 150, false, 1},
        {"40 above his glove", {glove[0], glove[1] + 40, glove[2]}, 150, false, 0},
        {"at his blade", {blade[0], blade[1], blade[2]}, 150, false, 0},
        {"at his feet", {root[0], root[1], root[2]}, 150, false, 0},
        {"too slow", {glove[0], glove[1], glove[2]}, 100, false, 0},
        {"the set-up suppresses them", {glove[0], glove[1], glove[2]}, 150, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GEVENT_SetHighlightsSuppressed(c.suppressed);
        PUCKTRJ& t = *gPuck->puckTrajectory;
        t.TRAJ_SetPosition3(c.at[0], c.at[1], c.at[2]);
        t.m_velocity = CVector3(0, 0, c.speed);
        const int before = HIGHLIGHT_QueuedCount();
        GEVENT_Raise(5, shooter, goalie->player, 0, 0);
        EXPECT_EQ(HIGHLIGHT_QueuedCount() - before, c.queued);
    }
    GEVENT_SetHighlightsSuppressed(false);
    GOALIE_ClearPlan(goalie);
}

TEST_F(Goalie, RolesRunTheGoalie) {
    EXPECT_EQ(ROLE_MakeRecord(ROLE_GOALIE).update, &GOALIE_RoleGoalie);
    EXPECT_EQ(ROLE_MakeRecord(ROLE_OFFPLAY_GOALIE).update, &GOALIE_RoleOffplayGoalie);
}

} // namespace
} // namespace matchtest
