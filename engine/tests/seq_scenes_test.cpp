// The game's cut-scenes (the data builder's bank) through the bank loader,
// the segment player and the script actors, on a scene that holds every
// object the scripts can reach: each scene the match and the director
// select plays its three parts to the end, the opening runs its light show
// and flies the camera down to centre ice, a goal's camera stays on the
// scorer's group.
#include "seq_fixture.h"

#include "engine/events/events.h"
#include "engine/traj/trajectory.h"

#include <cmath>
#include <set>
#include <vector>

using namespace seqtest;

namespace {

class Keeper : public CController {
  public:
    void OnDetach() override {}
};

// Every object a scene can take, each a plain trajectory; the added
// channels of lights and cameras and the camera calls are recorded.
class SceneWorld : public CSetPlayWorld {
  public:
    static constexpr int kChars = 48; // players 0-39, officials 40-43, the puck 44, the nets 45-46
    CTrajectory chars[kChars], cameras[2], lights[5], spots[4], groups[3][2], arena[4];
    Keeper actorControllers[kChars];
    float actorPos[kChars][2] = {};
    int freeCameraCalls = 0;
    // Per tick: the bowl light's colour (percent) and camera 0's zoom.
    std::vector<float> bowlRed, bowlBlue;
    float zoom = -1;

    int CharacterCount() override { return kChars; }
    CTrajectory* CharacterTrajectory(int n) override { return n >= 0 && n < kChars ? &chars[n] : nullptr; }
    bool HasAnimState(int) override { return true; }
    bool StartAnim(int, const SeqAnimStart&) override { return true; }
    bool HasActor(int n) override { return n < 47; }
    CController* ActorController(int n) override { return &actorControllers[n]; }
    void ActorPosition(int n, float* x, float* z) override { *x = actorPos[n][0], *z = actorPos[n][1]; }
    int Side(int n) override { return n >= 20 && n < 40; }
    int AttackDirection(int n) override { return n >= 20 && n < 40; }
    int PuckRecord() override { return 44; }
    int NetRecord(int end) override { return 45 + end; }
    CTrajectory* IceSpot(int n) override { return &spots[n]; }
    CTrajectory* GroupObject(int g, int i) override { return &groups[g][i]; }
    CTrajectory* Light(int n) override { return &lights[n]; }
    CTrajectory* CameraTrajectory(int row) override { return &cameras[row]; }
    void SetFreeCamera(int) override { ++freeCameraCalls; }
    CTrajectory* ArenaObject(int n) override { return &arena[n]; }
    void SetParameters(int kind, int index, const float* v, const float*, int count) override {
        if (kind == 1 && index == 4 && count >= 3) bowlRed.push_back(v[0] * 100), bowlBlue.push_back(v[2] * 100);
        if (kind == 2 && index == 0 && count >= 1) zoom = v[0] * 100;
    }

    std::vector<CTrajectory*> all() {
        std::vector<CTrajectory*> out;
        for (CTrajectory& t : chars) out.push_back(&t);
        for (CTrajectory* a : {cameras, lights, spots, arena})
            for (size_t i = 0; i < (a == lights ? 5u : a == cameras ? 2u : 4u); i++) out.push_back(&a[i]);
        for (auto& g : groups)
            for (CTrajectory& t : g) out.push_back(&t);
        return out;
    }
};

struct Heard {
    int channel, kind, value;
};
std::vector<Heard> g_heard;
void hear5(int32_t, void*, int32_t a, int32_t b) {
    g_heard.push_back({5, a, b});
}
void hear9(int32_t, void*, int32_t a, int32_t b) {
    g_heard.push_back({9, a, b});
}
void hear12(int32_t, void*, int32_t a, int32_t b) {
    g_heard.push_back({12, a, b});
}

class Scenes : public ::testing::Test {
  protected:
    SceneWorld world;
    Bytes image;
    int32_t cast[271];

    void SetUp() override {
        SP_SetWorld(&world);
        EVInit();
        EVSetHandler(5, hear5);
        EVSetHandler(9, hear9);
        EVSetHandler(12, hear12);
        g_heard.clear();
        image = Write(game_sbk());
        std::string why;
        ASSERT_EQ(SPLoadImage(image.data(), image.size(), &why), 1) << why;
        // Everyone cast: role n played by actor n mod 44.
        for (int n = 0; n < 271; n++) cast[n] = n % 44;
    }
    void TearDown() override {
        SPShutdown();
        for (int c : {5, 9, 12}) EVSetHandler(c, nullptr);
        SP_SetWorld(nullptr);
    }
    // The simulation tick: the set plays, then the controllers' pass.
    void Tick() {
        SPTick();
        for (CTrajectory* t : world.all()) {
            if (!t->m_pController || !t->m_pController->Ready()) continue;
            t->m_pController->Commit();
            t->m_pController->Integrate();
            t->m_pController->AdvanceTime();
        }
    }
    // Selects a scene as the director does; false when the bank lacks it.
    bool Select(int row, int take, int choice) {
        if (SPSelect(row, take) != -1) return false;
        for (int i = 0; i < SPGetSegmentInfo(row); i++) SPSetStepChoice(i, choice);
        SPBindRoles(cast);
        return true;
    }
    // Plays one part to its end; the ticks it ran.
    int Part(int part, int limit = 400) {
        SPStart(part);
        int t = 0;
        while (!SPIsIdle() && t < limit) Tick(), t++;
        return t;
    }
    static CVector3 Look(CTrajectory& t) {
        t.UpdateMatrix();
        return t.m_matrix.RotateVector(CVector3(0, 0, -1));
    }
};

// The rows the match and the director name, and those the story scripts
// name: every one is a scene of three parts, each part plays keys of its
// own, and in a story's scene part 1 (which its highlight replay may cover)
// never takes the camera; a character a scene moves is handed back when it
// ends.
TEST_F(Scenes, EverySelectedScenePlaysItsThreePartsToTheEnd) {
    // The director's own lead-ins and fallbacks (no replay runs in them),
    // and the rows nothing selects.
    const std::set<int> fixed = {24, 30, 31, 32, 33, 51, 52, 53, 54, 80, 84};
    EXPECT_EQ(SPBank()->GetSegmentCount(), 110);
    EXPECT_EQ(SPBank()->GetCastCount(), 271);
    for (int row = 0; row < 110; row++) {
        const int take = fixed.count(row) ? 0 : row % 9; // the director's own scenes have take 0 only
        ASSERT_TRUE(Select(row, take, row % 4)) << row;
        ASSERT_EQ(SPGetSegmentInfo(row), 3) << row;
        int cameraCalls[3];
        for (int part = 0; part < 3; part++) {
            const int before = world.freeCameraCalls;
            const int ran = Part(part);
            cameraCalls[part] = world.freeCameraCalls - before;
            EXPECT_GE(ran, 30) << "row " << row << " part " << part;
            EXPECT_LT(ran, 400) << "row " << row << " part " << part;
        }
        EXPECT_GT(cameraCalls[0], 0) << row;
        if (!fixed.count(row)) {
            EXPECT_EQ(cameraCalls[1], 0) << row;
        }
        EXPECT_EQ(SPStop(), 0);
        for (int n = 0; n < SceneWorld::kChars; n++) {
            CTrajectory& t = world.chars[n];
            EXPECT_TRUE(!t.m_pController || t.m_pController == &world.actorControllers[n])
                << "row " << row << " character " << n;
        }
    }
    // Every take of a scene the story lines' variants select exists.
    for (int take = 0; take < 9; take++) EXPECT_TRUE(Select(61, take, 0)) << take;
    EXPECT_FALSE(Select(61, 9, 0));
}

// The match's first lead-in: the lights go down and the presentation comes
// on, the camera flies high over the arena and down to centre ice looking
// at the spot, and the lights come up with the presentation off for the
// faceoff.
TEST_F(Scenes, TheOpeningDimsTheLightsAndFliesDownToCentreIce) {
    ASSERT_TRUE(Select(80, 0, 0));
    int highest = 0;
    SPStart(0);
    for (int t = 0; t < 400 && !SPIsIdle(); t++) {
        Tick();
        highest = std::max(highest, int(world.cameras[0].m_position.y));
    }
    EXPECT_GT(highest, 2000) << "over the arena";
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(g_heard[0].channel, 5);
    EXPECT_EQ(g_heard[0].kind, 4) << "the presentation first";
    EXPECT_EQ(g_heard[0].value, 1);
    auto heard = [](int channel, int kind, int value) {
        for (const Heard& h : g_heard)
            if (h.channel == channel && h.kind == kind && h.value == value) return true;
        return false;
    };
    EXPECT_TRUE(heard(5, 7, 1)) << "smoke bursts";
    EXPECT_TRUE(heard(5, 5, 1) && heard(5, 6, 1)) << "both scoreboard screens";
    ASSERT_FALSE(world.bowlRed.empty());
    EXPECT_NEAR(world.bowlRed.front(), 100, 1);
    EXPECT_LT(world.bowlRed.back(), 40) << "the house lights down";
    EXPECT_GT(world.bowlBlue.back(), world.bowlRed.back()) << "a cool blue dark";

    Part(1);
    CTrajectory& cam = world.cameras[0];
    const CVector3 eye(cam.m_position.x, cam.m_position.y, cam.m_position.z);
    EXPECT_LT(eye.y, 500) << "down at the ice";
    EXPECT_LT(std::hypot(eye.x, eye.z), 1000) << "near centre ice";
    // Looking at the spot.
    CVector3 to(-eye.x, 40 - eye.y, -eye.z);
    to.Normalise();
    const CVector3 look = Look(cam);
    EXPECT_GT(look.x * to.x + look.y * to.y + look.z * to.z, 0.99f);
    EXPECT_LT(world.bowlRed.back(), 40) << "still dark";
    EXPECT_FALSE(heard(5, 4, 0));

    Part(2);
    EXPECT_TRUE(heard(5, 4, 0)) << "the presentation off";
    EXPECT_TRUE(heard(5, 7, 0)) << "bursts stopped";
    EXPECT_NEAR(world.bowlRed.back(), 100, 1) << "lights up for the faceoff";
    // The line-up: both teams' centres at the dot (centre ice here), facing.
    const CTrajectory& home = world.chars[68 % 44];
    const CTrajectory& away = world.chars[87 % 44];
    EXPECT_NEAR(home.m_position.x, 0, 5);
    EXPECT_NEAR(away.m_position.x, 0, 5);
    EXPECT_NEAR(std::fabs(home.m_position.z - away.m_position.z), 90, 5);
}

// A goal: the cast's scorer is placed where he stands, the camera stays
// close on him while he and his team-mates celebrate, and the crowd, the
// scoreboard and the banner are cued.
TEST_F(Scenes, AGoalKeepsTheCameraOnTheScorersGroup) {
    const int scorer = 5;
    world.actorPos[scorer][0] = 900, world.actorPos[scorer][1] = 2600; // by the far net
    ASSERT_TRUE(Select(61, 0, 0));
    SPStart(0);
    float farthest = 0;
    int ticks = 0;
    for (; ticks < 400 && !SPIsIdle(); ticks++) {
        Tick();
        const CTrajectory& c = world.cameras[0];
        const CTrajectory& p = world.chars[scorer];
        farthest = std::max(farthest, std::hypot(c.m_position.x - p.m_position.x, c.m_position.z - p.m_position.z));
        if (ticks == 20) {
            // He has wheeled away from the net toward centre ice.
            EXPECT_LT(p.m_position.z, 2600);
            CVector3 to(p.m_position.x - c.m_position.x, 120 - c.m_position.y, p.m_position.z - c.m_position.z);
            to.Normalise();
            const CVector3 look = Look(world.cameras[0]);
            EXPECT_GT(look.x * to.x + look.y * to.y + look.z * to.z, 0.95f) << "on the scorer";
        }
    }
    EXPECT_LT(farthest, 900) << "close on him throughout";
    EXPECT_GT(world.zoom, 20) << "a tight lens";
    // A team-mate ends up beside him.
    const CTrajectory& mate = world.chars[6];
    const CTrajectory& p = world.chars[scorer];
    EXPECT_LT(std::hypot(mate.m_position.x - p.m_position.x, mate.m_position.z - p.m_position.z), 250);
    bool cheer = false, banner = false, hands = false;
    for (const Heard& h : g_heard) {
        cheer |= h.channel == 12 && h.kind == 21 && h.value == 1;
        banner |= h.channel == 9 && h.kind == 10;
        hands |= h.channel == 5 && h.kind == 5 && h.value == 1;
    }
    EXPECT_TRUE(cheer);
    EXPECT_TRUE(banner);
    EXPECT_TRUE(hands);
}

} // namespace
