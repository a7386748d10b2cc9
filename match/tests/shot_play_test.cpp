// Shots in a headless match scene on the builder's skeleton and animation
// banks: a carrier shoots at the net, winds up, lets the puck go at his
// move's release frame with the release event, and the puck flies to the
// point the goal mouth resolved; seeded chance decides misses, saves and
// goals, the same seed the same way twice.
#include "match_fixture.h"

#include "ai/dist/dist.h"
#include "ai/shotchance/shotchance.h"
#include "ai/team/team.h"
#include "engine/anim/banks.h"
#include "engine/anim/playback.h"
#include "match/choreo/choreo.h"
#include "match/faceoff/faceoff.h"
#include "match/flow/flow.h"
#include "match/move/walks.h"
#include "match/net/netmesh.h"
#include "match/play/play.h"
#include "match/puck/puck.h"
#include "match/rand/rand.h"
#include "match/rink/rink.h"
#include "match/shot/goalmouth.h"
#include "match/shot/play.h"
#include "match/stoppage/stoppage.h"
#include "match/tuning/tuning.h"
#include "shell/clock/clock.h"
#include "tools/mkdata/lib/rip.h"
#include "tools/mkdata/lib/shotanims.h"
#include "match/hull/actorhull.h"
#include "match/goalie/goalie.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace matchtest;

struct Event {
    uint32_t tick;
    int id, player, other, a, b;
};

class ShotPlay : public MatchTest {
  protected:
    static void SetUpTestSuite() {
        base_setup();
        std::string error;
        ASSERT_TRUE(load_builder_banks(&s_image, &error)) << error;
        // The reach tables through the real loader, from the builder's archive.
        ASSERT_TRUE(SHOT_LoadReachTables());
    }
    static void TearDownTestSuite() {
        SHOT_FreeReachTables();
        free_builder_banks(&s_image);
    }
    void SetUp() override {
        MatchTest::SetUp();
        dir_ = scratch("shotplay");
        ASSERT_FALSE(dir_.empty());
        std::vector<uint8_t> net = mkdata::make_collnet();
        std::string error;
        ASSERT_TRUE(NET_ReadMesh(net.data(), int(net.size()), &gNetMesh, &error)) << error;
    }
    void TearDown() override {
        if (started_) stop();
        NET_FreeMesh(&gNetMesh);
        MatchTest::TearDown();
    }
    void stop() {
        MATCHLOG_Stop();
        MATCH_Shutdown();
        CHOREO_shutdown();
        MATCH_FreeRecords();
        started_ = false;
    }
    // A live match, the shooter of side 0 placed in front of the net his
    // side attacks, facing it, with the puck; the other goalie in his net.
    void start(uint32_t seed, float x = 0.0f, float y = 2600.0f) {
        if (started_) stop();
        setup().rules = 0;
        setup().offplayScript = 0;
        build();
        ASSERT_TRUE(start_choreo());
        log_ = dir_ + "/match.log";
        ASSERT_TRUE(MATCHLOG_Start(log_.c_str()));
        MATCH_Setup();
        SHOT_Reset();
        started_ = true;
        for (int i = 0; i < 200 && MATCH_GetPhase() != PHASE_LIVE && MATCH_GetPhase() != PHASE_FACEOFF; ++i) tick();
        // Past the opening faceoff: the puck is in play.
        gFlow.phase = PHASE_LIVE;
        gMatch.stopped = 0;
        FACEOFF_Reset();
        // The faceoff's restore stood the skaters in the standing loop, which
        // the runner's first live tick ends; this tick has no skating step.
        for (int i = 0; i < 40; ++i) MOVE_EndStandingLoop(&gActors[i]);
        ASSERT_EQ(MATCH_GetPhase(), PHASE_LIVE);
        shooter_ = PLAYER_Actor(gTeamAI[0].slots[3]);
        keeper_ = PLAYER_Actor(gTeamAI[1].slots[0]);
        ASSERT_NE(shooter_, nullptr);
        ASSERT_NE(keeper_, nullptr);
        dir = shooter_->attackDir ? 1.0f : -1.0f;
        // Everybody else out of the way at the side boards.
        for (int i = 0; i < 40; ++i)
            if (Actor* a = &gActors[i]; a != shooter_ && a != keeper_ && a->trajectory)
                place(a, i < 20 ? -1900.0f : 1900.0f, -3600.0f + 150.0f * float(i % 20), 0.0f);
        place(shooter_, x, y * dir, dir > 0 ? 0.0f : 3.14159265f);
        place(keeper_, 0.0f, (float(RINK_GOAL_LINE) - 60.0f) * dir, dir > 0 ? 3.14159265f : 0.0f);
        for (TeamAIRecord& t : gTeamAI) t.mode &= uint8_t(~TEAMMODE_NOPOSSESSION);
        PUCK_TakePossession(shooter_->player, false);
        tick();
        RAND_SetSeed(seed);
    }
    static void place(Actor* a, float x, float y, float facing) {
        AI_TRAJ& t = *a->trajectory;
        t.TRAJ_SetPosition(x, y);
        t.TRAJ_StoreRounded();
        t.m_facing = t.m_travelDir = CAngle(facing);
        t.m_speed = 0.0f;
        t.TRAJ_UpdateVelocity();
        AI_ClearDistanceCache();
    }
    // One tick in the runner's order, the players' animations and movers
    // with it.
    void tick() {
        MATCH_CountTick();
        AI_ClearDistanceCache();
        for (int i = 0; i < ACTOR_COUNT; ++i)
            if (AI_TRAJ* t = gActors[i].trajectory) t->Commit();
        for (int i = 0; i < 40; ++i) CHOREO_AdvanceActor(&gActors[i]);
        for (int i = 0; i < 40; ++i) CHOREO_MoveActor(&gActors[i]);
        if (gPuck) PUCK_Update(gPuck);
        for (int i = 0; i < ACTOR_COUNT; ++i)
            if (AI_TRAJ* t = gActors[i].trajectory) t->TRAJ_StoreRounded();
        MATCH_PhaseTick();
        TEAM_Update();
        PLAY_Check();
        TEAM_EndTick();
        for (int i = 0; i < ACTOR_COUNT; ++i)
            if (AI_TRAJ* t = gActors[i].trajectory) t->Integrate();
        gGameClock.tick.Add(CGameClock::TICKUNIT);
        for (int i = 0; i < ACTOR_COUNT; ++i)
            if (AI_TRAJ* t = gActors[i].trajectory) t->AdvanceTime();
    }
    std::vector<Event> events() {
        MATCHLOG_Stop();
        std::vector<Event> out;
        std::istringstream in(read_file(log_));
        for (std::string s; std::getline(in, s);) {
            Event e{};
            if (std::sscanf(s.c_str(), "%u %d %d %d %d %d", &e.tick, &e.id, &e.player, &e.other, &e.a, &e.b) == 6)
                out.push_back(e);
        }
        return out;
    }
    static const Event* find(const std::vector<Event>& log, int id) {
        for (const Event& e : log)
            if (e.id == id) return &e;
        return nullptr;
    }
    // Shoots and plays until the puck reaches the goal line's height test:
    // the puck's (x, height) where it crosses the attacked goal line.
    struct Flight {
        bool released = false, crossed = false;
        int releaseTick = -1, releaseFrame = -1;
        float atLine[2] = {};
        float target[3] = {};
    };
    Flight shoot() {
        Flight f;
        EXPECT_EQ(SHOT_Start(shooter_), 1);
        for (int t = 0; t < 200; ++t) {
            const bool before = SHOT_IsPuckReleased();
            const PUCKTRJ& p = *gPuck->puckTrajectory;
            const float prevY = p.m_position.z * dir;
            const float px = p.m_position.x, ph = p.m_position.y;
            tick();
            if (!before && SHOT_IsPuckReleased()) {
                f.released = true;
                f.releaseTick = t;
                f.releaseFrame = CHOREO_Current(shooter_) ? CHOREO_Current(shooter_)->frame : -1;
                for (int i = 0; i < 3; ++i) f.target[i] = gShot.target[i];
            }
            const float y = p.m_position.z * dir;
            if (f.released && !f.crossed && prevY < float(RINK_GOAL_LINE) && y >= float(RINK_GOAL_LINE)) {
                // Interpolated at the line.
                const float u = (float(RINK_GOAL_LINE) - prevY) / (y - prevY);
                f.atLine[0] = px + (p.m_position.x - px) * u;
                f.atLine[1] = ph + (p.m_position.y - ph) * u;
                f.crossed = true;
            }
            if (f.crossed || MATCH_IsPlayStopped()) break;
        }
        return f;
    }

    static inline void* s_image = nullptr;
    std::string dir_, log_;
    bool started_ = false;
    Actor* shooter_ = nullptr;
    Actor* keeper_ = nullptr;
    float dir = 1.0f;
};

TEST_F(ShotPlay, ACarrierShootsReleasesAtTheFrameAndThePuckFliesToTheResolvedPoint) {
    start(7);
    const Flight f = shoot();
    ASSERT_TRUE(f.released);
    const ShotMoveRow& row = *gShot.def;
    // The release comes on the frame after the move's release frame.
    EXPECT_EQ(f.releaseFrame, row.release + 1);
    EXPECT_GT(f.releaseTick, 0);
    const std::vector<Event> log = events();
    const Event* shot = find(log, 70);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->player, shooter_->index);
    EXPECT_EQ(shot->b, row.classValue);
    EXPECT_EQ(shot->a, SHOT_IsOnTarget(f.target[0], f.target[1]) ? 1 : 0);
    // Sent to the resolved point on the attacked goal line.
    EXPECT_EQ(f.target[2], float(RINK_GOAL_LINE) * dir);
    const ShotResolution& r = SHOT_LastResolution();
    EXPECT_NE(r.outcome, RESOLVE_NONE);
    EXPECT_EQ(r.target[0], f.target[0]);
    EXPECT_EQ(r.target[1], f.target[1]);
    if (f.crossed) {
        EXPECT_NEAR(f.atLine[0], f.target[0], 24.0f);
        EXPECT_NEAR(f.atLine[1], f.target[1], 24.0f);
    }
    // He lost the puck and may not touch it at once.
    EXPECT_FALSE(ACTOR_HasPuck(shooter_));
    EXPECT_GT(SHOT_GetLastChance(), 0);
}

TEST_F(ShotPlay, SeededChanceGivesMissesSavesAndGoalsAndTheSameSeedTheSameWay) {
    int seen[4] = {}, spots = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        start(seed, float(int(seed % 5) * 120 - 240), 2000.0f + 60.0f * float(seed % 7));
        // An ordinary shot (rating 5 of 60): about a third of his shots miss.
        shooter_->player->ratings.effective[5] = 60;
        const Flight f = shoot();
        ASSERT_TRUE(f.released) << seed;
        const ShotResolution& r = SHOT_LastResolution();
        ++seen[r.outcome];
        spots += r.foundSpot && r.outcome == RESOLVE_SAVE;
        SCOPED_TRACE(seed);
        switch (r.outcome) {
        case RESOLVE_GOAL: EXPECT_TRUE(SHOT_IsOnTarget(f.target[0], f.target[1])); break;
        case RESOLVE_MISS:
            // Beside or over the net, unless a chance-0 miss went unsteered.
            if (SHOT_GetLastChance() != 0) {
                EXPECT_FALSE(SHOT_IsOnTarget(f.target[0], f.target[1]));
            }
            break;
        case RESOLVE_SAVE: EXPECT_TRUE(SHOT_IsOnTarget(f.target[0], f.target[1] < 0 ? 0 : f.target[1])); break;
        default: ADD_FAILURE() << "unresolved";
        }
    }
    EXPECT_GT(spots, 0); // the reach tables found saves
    EXPECT_GT(seen[RESOLVE_MISS], 0);
    EXPECT_GT(seen[RESOLVE_SAVE], 0);
    EXPECT_GT(seen[RESOLVE_GOAL], 0);

    std::string logs[2];
    for (std::string& text : logs) {
        start(11);
        shoot();
        for (int t = 0; t < 30; ++t) tick();
        MATCHLOG_Stop();
        text = read_file(log_);
    }
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_NE(logs[0].find(" 70 "), std::string::npos);
}

// The builder's exhibition gives both computer sides the same goaltending
// aim, a factor of 1.15 on every save chance (at its lowest every goalie
// saved at six tenths of his chance).
TEST_F(ShotPlay, TheBuildersTeamsGoaltendAtTheSameAim) {
    start(1);
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(TUNING_Matchup(side), 3);
        EXPECT_EQ(TUNING_GetAimFactor(side), 115) << side;
    }
}

TEST_F(ShotPlay, StartsAreRefusedWithoutThePuckOrWhileAShotIsActive) {
    start(3);
    Actor* other = PLAYER_Actor(gTeamAI[0].slots[2]);
    EXPECT_EQ(SHOT_Start(other), 0); // no puck
    ASSERT_EQ(SHOT_Start(shooter_), 1);
    EXPECT_TRUE(SHOT_IsActive());
    EXPECT_EQ(SHOT_Start(shooter_), 0); // one at a time
    // A dump from his own end goes to a zone, with event 200 at release.
    start(3, 0.0f, -3000.0f);
    ASSERT_TRUE(ACTOR_HasPuck(shooter_)) << gPuck->holder;
    EXPECT_FALSE(shooter_->actionState->flags & ACT_UNINTERRUPTIBLE);
    ASSERT_EQ(SHOT_StartDump(shooter_, 8), 1);
    EXPECT_TRUE(SHOT_IsDump());
    for (int t = 0; t < 60 && !SHOT_IsPuckReleased(); ++t) tick();
    ASSERT_TRUE(SHOT_IsPuckReleased());
    const std::vector<Event> log = events();
    EXPECT_NE(find(log, 200), nullptr);
    EXPECT_EQ(find(log, 70), nullptr);
}

// A shooter hit in his windup has his shot cancelled, and the hit
// reaction takes the place of the shot's move: the shot ends though its move
// never plays another frame, and he may shoot again (a shot left active
// refused every later shot, and a breakaway carrier stood with the puck).
TEST_F(ShotPlay, AShotCancelledWhileAnotherMoveTookItsPlaceEndsAndHeMayShootAgain) {
    start(3);
    ASSERT_EQ(SHOT_Start(shooter_), 1);
    tick();
    ASSERT_TRUE(SHOT_IsActive());
    ASSERT_FALSE(SHOT_IsPuckReleased());
    SHOT_Abort(shooter_);
    shooter_->actionState->flags &= ~ACT_UNINTERRUPTIBLE;
    CHOREO_ResetToStand(shooter_);
    tick();
    ASSERT_TRUE(ACTOR_HasPuck(shooter_));
    EXPECT_FALSE(SHOT_IsActive());
    EXPECT_EQ(SHOT_Start(shooter_), 1);
}

} // namespace

namespace {

// The stick heel's channels: three root channels, then the positional
// joints origin, pelvis, stick butt, stick heel.
constexpr int kHeelChannel = 3 + 3 * 3;

const mkdata::SaveMove* save_move_of(uint32_t anim) {
    for (const mkdata::SaveMove& m : mkdata::save_moves())
        if (anim == uint32_t(GOALIE_ANIM(0x0b, m.index))) return &m;
    return nullptr;
}

// Every entry of the builder's reach tables against its save move as the
// engine plays it: at the entry's ticks (within one) the blade, or a glove
// save's wrist, stands in the entry's cell.
TEST_F(ShotPlay, ReachTableEntriesMatchTheirSaveMovesPosed) {
    start(1);
    Actor* g = keeper_;
    g->player->stickHand = 1; // not mirrored: the table as written
    place(g, 0.0f, 0.0f, 0.0f);
    int checked = 0;
    for (int set = 0; set < 2; ++set) {
        const ReachTable& table = gReachTables[set];
        ASSERT_EQ(table.entries.size(), size_t(REACH_ENTRIES));
        for (int col = 0; col < REACH_COLUMNS; ++col)
            for (int row = 0; row < REACH_ROWS; ++row)
                for (int type = 0; type < REACH_TYPES; ++type) {
                    const ReachEntry* e = REACH_Entry(table, col, row, type, 0);
                    ASSERT_NE(e, nullptr);
                    if (e->ticks == 0 || e->ticks == 100) continue;
                    // Covering the puck he starts two ticks behind. The blade's
                    // channels as the engine decodes the frame (model
                    // centimetres facing -z: his left is +x), within a tick.
                    const int frame = e->ticks - (set == 0 ? 2 : 0);
                    bool inCell = false;
                    for (int f = std::max(0, frame - 1); f <= frame + 1 && !inCell; ++f) {
                        g->actionState->flags &= ~ACT_UNINTERRUPTIBLE;
                        ASSERT_EQ(CHOREO_StartAnim(g, int32_t(e->move), 0, 1.0f, f, false, true, nullptr, nullptr), 1);
                        const float* c = ANFrameData(CHOREO_Current(g));
                        ASSERT_NE(c, nullptr);
                        const float k = 48.0f / 30.48f;
                        float lateral = c[kHeelChannel] * k, height = c[kHeelChannel + 1] * k;
                        const mkdata::SaveMove* m = save_move_of(e->move);
                        ASSERT_NE(m, nullptr);
                        if (m->glove) {
                            // Facing +y his left is -x.
                            ++gMatch.tick;
                            float w[3];
                            ASSERT_TRUE(CHOREO_GetJoint(g, JT_LWRIST, w));
                            lateral = -w[0], height = w[1];
                        }
                        inCell = SHOT_ReachColumn(int32_t(std::lround(lateral))) == col &&
                                 SHOT_ReachRow(int32_t(std::lround(height))) == row;
                    }
                    EXPECT_TRUE(inCell) << "set " << set << " col " << col << " row " << row << " type " << type
                                        << " move " << std::hex << e->move;
                    if (HasFailure()) return;
                    ++checked;
                }
    }
    EXPECT_GT(checked, 100);
}

} // namespace

namespace {

// The save moves as the spot search hands them out: a goalie of either
// hand, facing the shot, posed at a move's contact frame, stops with his
// blade (or glove) a puck crossing his plane at the spot the table gives the move
// (the offset to his left for an unmirrored goalie, to his right for a
// mirrored one).
// A hard shot covers more than the goalie's depth in a tick: the save is
// made where the puck met him, so that it rebounds from in front of him,
// not from behind him or over his goal line.
TEST_F(ShotPlay, ASavedPuckReboundsFromWhereItMetHim) {
    for (const float h : {20.0f, 70.0f}) {
        SCOPED_TRACE(h);
        start(5);
        ACTOR_ReleasePuck(shooter_, nullptr, 0);
        ACTOR_TouchLockout(gPuck) = 0;
        place(shooter_, -1200.0f, 0.0f, 0.0f);
        const float gy = keeper_->trajectory->Y();
        PUCKTRJ& p = *gPuck->puckTrajectory;
        // This tick's step runs from 150 in front of him to 50 behind him.
        p.m_prevPosition = CVector3(0.0f, h, gy - dir * 150.0f);
        p.m_position = CVector3(0.0f, h, gy + dir * 50.0f);
        p.m_velocity = CVector3(0.0f, 0.0f, dir * 200.0f);
        p.m_speed = 200.0f;
        p.m_travelDir = CAngle(dir > 0 ? 0.0f : 3.14159265f);
        p.TRAJ_StoreRounded();
        AI_ClearDistanceCache();
        PUCK_CheckPlayerContact(gPuck);
        const std::vector<Event> log = events();
        const Event* save = find(log, 178);
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->player, keeper_->index);
        // In front of him, past where the step began.
        const float y = p.m_position.z * dir;
        EXPECT_LT(y, gy * dir);
        EXPECT_GT(y, gy * dir - 150.0f);
        EXPECT_GE(p.m_position.y, 0.0f);
        if (gPuck->holder < 0) {
            EXPECT_LT(p.m_velocity.z * dir, 0.0f); // back out
        }
    }
}

TEST_F(ShotPlay, EachSaveMovesBladeMeetsAPuckAtItsSpot) {
    start(1);
    Actor* g = keeper_;
    for (int hand = 0; hand < 2; ++hand) {
        g->player->stickHand = hand;
        place(g, 0.0f, 0.0f, 0.0f);
        for (const mkdata::SaveMove& m : mkdata::save_moves()) {
            SCOPED_TRACE(testing::Message() << "hand " << hand << " move " << std::hex << m.index);
            g->actionState->flags &= ~ACT_UNINTERRUPTIBLE;
            ASSERT_EQ(CHOREO_StartAnim(g, GOALIE_ANIM(0x0b, m.index), 0, 1.0f, m.contact, false, true, nullptr,
                                       nullptr),
                      1);
            ++gMatch.tick; // posed anew
            // Facing +y his right is +x: the offset the search reads, back
            // in the world.
            const float right = ACTOR_IsMirrorHanded(g) ? float(m.lateral) : -float(m.lateral);
            const float puck[3] = {right, float(m.height), 600.0f}, spot[3] = {right, float(m.height), -600.0f};
            float lateral, height, at[2];
            int ticks;
            SHOT_GoalieIntercept(g, puck, 100.0f, spot, &lateral, &height, &ticks, at);
            EXPECT_NEAR(lateral, right, 0.5f);
            HullHit hit;
            const int part = HULL_ActorSegment(g, CVector3(puck[0], puck[1], puck[2]),
                                               CVector3(spot[0], spot[1], spot[2]), 6.0f, &hit);
            // Wide of his body only the stick can be there; a glove save
            // meets it with the glove arm, so that he can hold it.
            EXPECT_GE(part, 0);
            if (m.glove) {
                const int kind = GOALIE_SaveKindOfPart(part, hand);
                EXPECT_TRUE(kind == 1 || kind == 11 || kind == 13) << "part " << part << " kind " << kind;
            } else if (std::abs(m.lateral) > 144) {
                EXPECT_TRUE(part >= 15 && part <= 17) << part;
            }
        }
    }
}

} // namespace
