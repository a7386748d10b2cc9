// Script actors and set plays on a small scene: characters with
// trajectories, the match's actors behind them, cameras and the puck.
#include "seq_fixture.h"
#include "sys/tests/test_pool.h"

#include "engine/events/events.h"
#include "shell/loader/loadtable.h"
#include "shell/loader/fileloader.h"
#include "sys/abort/abort.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"
#include "sys/thread/thread.h"
#include "sys/timer/timer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <map>
#include <vector>

using namespace seqtest;

namespace {

// Runs the set-play calls on small banks built in memory and checks what reaches a fake world:
// controllers on trajectories, animation starts, the light preset, the inset tag. The fixture
// installs the world, then a test loads a bank, selects a segment, binds roles where it needs
// them, starts a part and ticks. A tick runs the scripts first and the trajectories' controllers
// second, so a velocity set by a script shows in the position one tick later. Other tests call the
// placement queries directly or compare random picks between seeds, and the last one fetches the
// game's bank from disk through the start-up loader.
class Keeper : public CController {
  public:
    void OnDetach() override {}
};

// Characters 4 and 5, the puck and the net, have no actor behind them, so the puck is handed back
// through PuckController instead. Calls that change something are recorded for the tests to read.
class TestWorld : public CSetPlayWorld {
  public:
    static constexpr int N = 6; // characters 0-3 players, 4 the puck, 5 a net
    CTrajectory chars[N];
    Keeper actorControllers[N], puckKeeper;
    CTrajectory cameras[2];
    float pos[N][2] = {};
    int attack[N] = {}, side[N] = {}, display[N] = {};
    bool international = false;
    // -1 stands for "never set", because 0 is a real preset that one of the camera cases expects.
    int insetTag = -1, preset = -1, presetOption = -1;
    std::vector<int> returned;
    std::map<int, bool> scripted;
    std::vector<SeqAnimStart> anims;

    int CharacterCount() override { return N; }
    CTrajectory* CharacterTrajectory(int n) override { return n >= 0 && n < N ? &chars[n] : nullptr; }
    // Only character 3 has type code 6, so a track that asks for that type has a single possible
    // answer.
    int CharacterTypeCode(int n) override { return n == 3 ? 6 : 2; }
    int DisplayMode(int n) override { return display[n]; }
    void SetDisplayMode(int n, int m) override { display[n] = m; }
    bool HasAnimState(int) override { return true; }
    bool StartAnim(int, const SeqAnimStart& r) override {
        anims.push_back(r);
        return true;
    }
    bool HasActor(int n) override { return n < 4; }
    CController* ActorController(int n) override { return &actorControllers[n]; }
    void ReturnToActor(int n) override { returned.push_back(n); }
    void SetScripted(int n, bool on) override { scripted[n] = on; }
    void ActorPosition(int n, float* x, float* z) override { *x = pos[n][0], *z = pos[n][1]; }
    int AttackDirection(int n) override { return attack[n]; }
    int Side(int n) override { return side[n]; }
    int PuckRecord() override { return 4; }
    // Only end 0 has a net here; the other end answers -1 for no record.
    int NetRecord(int end) override { return end == 0 ? 5 : -1; }
    CController* PuckController() override { return &puckKeeper; }
    CTrajectory* CameraTrajectory(int row) override { return &cameras[row]; }
    void SetInsetTag(int t) override { insetTag = t; }
    void SetLightPreset(int p, int o) override { preset = p, presetOption = o; }
    bool International() override { return international; }
};

class SetPlays : public ::testing::Test {
  protected:
    TestWorld world;
    Bytes image;
    // The world has to be in place before any bank is loaded or played.
    void SetUp() override {
        SP_SetWorld(&world);
        EVInit();
    }
    // The players shut down while the world is still installed, since the world is a member and
    // goes away after this. The random source is reset too, because PlayVariants installs its own.
    void TearDown() override {
        SPShutdown();
        SP_SetWorld(nullptr);
        SEQ_SetRandom(nullptr);
    }
    // The bytes are kept in a member because the loaded bank goes on reading them. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void Load(const SbkBankDesc& d) {
        SPShutdown(); // the players let go of the old image first
        image = Write(d);
        std::string why;
        ASSERT_EQ(SPLoadImage(image.data(), image.size(), &why), 1) << why;
    }
    // One simulation tick: the set plays, then the controllers' pass.
    void Tick() {
        SPTick();
        for (CTrajectory& t : world.chars) Pass(t);
        for (CTrajectory& t : world.cameras) Pass(t);
    }
    // A trajectory with no controller, or with one that is not ready, is left where it is for this
    // tick.
    static void Pass(CTrajectory& t) {
        if (!t.m_pController || !t.m_pController->Ready()) return;
        t.m_pController->Commit();
        t.m_pController->Integrate();
        t.m_pController->AdvanceTime();
    }
    // Looked up through the global on each call, so no reference is held across a Load.
    CScriptActorRegistry& reg() { return *gScriptActors; }
};

// A segment of one step whose one key plays the given motions.
SbkBankDesc OneKey(std::vector<SbkMotionDesc> tables, SbkKeyDesc key, int cast = 4) {
    SbkBankDesc d;
    // Each motion gets a table of its own, so table n in a key means the nth motion of the list.
    for (auto& m : tables) d.tables.push_back({m});
    d.cast = cast;
    d.segments.push_back(Segment({Step(0, {{{key}}})}, 2));
    return d;
}

// SPSelect answers -1 when it accepts the segment and take, and 0 when it refuses them.
void Begin(int segment = 0) {
    ASSERT_EQ(SPSelect(segment, 0), -1);
    SPStart(0);
}

TEST_F(SetPlays, InternationalRinkMovesMarkedMotionsOutward) {
    for (float x : {-100.0f, 0.0f, 250.0f}) {
        SbkMotionDesc m = Motion(5); // the puck
        m.header = 1;
        m.placement[0] = x;
        for (bool intl : {false, true}) {
            world.international = intl;
            Load(OneKey({m}, Key(0)));
            Begin();
            // The placement is read from the player itself, so the controllers' pass is not
            // needed.
            SPTick();
            // With the international rink, 250 becomes 610 and -100 becomes -460. Exactly 0 counts
            // as the negative side and becomes -360.
            float expect = !intl ? x : x > 0 ? x + 360 : x - 360;
            EXPECT_FLOAT_EQ(reg().scene[0]->m_placement[0], expect) << x << " " << intl;
        }
    }
}

TEST_F(SetPlays, SlotObjectsForUnboundTracks) {
    // A camera asked for by a second motion with sub-value 5: camera 1 and
    // the inset tag.
    SbkKeyDesc k = Key(0);
    k.second = true;
    // Table 1 is the second motion given to OneKey below, the one with the camera track.
    k.table2 = 1;
    k.subValue = 5;
    Load(OneKey({Motion(10), Motion(10, 1)}, k));
    Begin();
    SPTick();
    EXPECT_TRUE(reg().cameras[1]->Playing());
    EXPECT_FALSE(reg().cameras[0]->Playing());
    EXPECT_EQ(world.insetTag, 5);

    // The nets by the placement's long axis, the other way round mirrored
    // (query 5 mirrors for a role 0 on side 0).
    for (int mirrored : {0, 1}) {
        // WithRole puts a character track in front, so that the key's role entry has a track to
        // bind to; the net's track comes second.
        SbkMotionDesc net = WithRole(Motion(10, 3, 1));
        net.placement[2] = 500;
        SbkKeyDesc nk = Key(0);
        nk.placement = 5;
        nk.roles = {0};
        // Side 0 makes query 5 mirror, side 1 does not.
        world.side[0] = mirrored ? 0 : 1;
        Load(OneKey({net}, nk));
        Begin();
        SPTick();
        // For the same z of 500, the plain run plays scene object 1 and the mirrored run scene
        // object 2, never both.
        EXPECT_EQ(reg().scene[1]->Playing(), !mirrored);
        EXPECT_EQ(reg().scene[2]->Playing(), bool(mirrored));
    }

    // Characters by kind: kind 7 is type code 6 (character 3 here).
    Load(OneKey({Motion(10, 0, 7)}, Key(0)));
    Begin();
    SPTick();
    EXPECT_TRUE(reg().players[3]->Playing());
    EXPECT_FALSE(reg().players[0]->Playing());
}

TEST_F(SetPlays, CameraZeroPicksTheLightPresetFromItsPlacement) {
    struct {
        float x, z;
        int preset, option;
    } cases[] = {{2100, 0, 2, 0}, {-2100, 0, 1, 0}, {0, 3100, 3, 1}, {0, -100, 0, 0}};
    // The world is not reset between cases, but each expects a different preset from the one
    // before, so a value left over from the last case would fail.
    for (auto& c : cases) {
        SbkMotionDesc cam = Motion(10, 1);
        cam.placement[0] = c.x;
        cam.placement[2] = c.z;
        Load(OneKey({cam}, Key(0)));
        Begin();
        SPTick();
        EXPECT_TRUE(reg().cameras[0]->Playing());
        EXPECT_EQ(world.preset, c.preset) << c.x << "," << c.z;
        EXPECT_EQ(world.presetOption, c.option) << c.x << "," << c.z;
    }
}

TEST_F(SetPlays, SecondMoveContinuesWhereTheFirstLeftTheObject) {
    SbkMotionDesc m = Motion(10); // the puck
    // The moves' channels are relative to this placement: channel 0 adds to x 1000 and channel 2
    // to z 200.
    m.placement = {1000, 0, 200, 0, 0, 0};
    SbkMoveDesc a, b;
    a.length = 3;
    // Command type 1 sets a value and type 2 runs a cubic whose coefficients go from the highest
    // power down, so {0, 0, 10, 0} is 10t, or 10 units of z a tick.
    a.streams = {{0, {{0, 1, 100.0f, {}, 0}}}, {2, {{0, 2, 0, {0, 0, 10, 0}, 2}}}};
    b.length = 3;
    b.streams = {{0, {{0, 1, 50.0f, {}, 0}}}};
    m.tracks[0].variants[0].moves = {a, b};
    Load(OneKey({m}, Key(0)));
    Begin();
    CTrajectory& puck = world.chars[4];
    // The trajectory takes the layer's velocity for the next tick.
    Tick(); // the first move's first tick: set at x 100 from the placement
    EXPECT_FLOAT_EQ(puck.m_position.x, 1100);
    EXPECT_FLOAT_EQ(puck.m_position.z, 200);
    Tick();
    EXPECT_FLOAT_EQ(puck.m_position.z, 210);
    // The first move's last tick starts the second, which sets x 50 in the
    // frame where the first left the object: z 20 along its curve (cutting
    // the first move off takes its last step's velocity away).
    Tick();
    // The index is already 1 in the third tick, because a move of 3 ticks hands over within its
    // last tick. The new x is 1100 + 50, measured from where the first move left the puck, not
    // from the placement.
    EXPECT_EQ(reg().scene[0]->MoveIndex(), 1);
    EXPECT_FLOAT_EQ(puck.m_position.x, 1150);
    EXPECT_FLOAT_EQ(puck.m_position.z, 220);
    Tick();
    EXPECT_FLOAT_EQ(puck.m_position.x, 1150);
    // The second move has no stream for channel 2, so z stays where the first move's curve ended.
    EXPECT_FLOAT_EQ(puck.m_position.z, 220);
    for (int i = 0; i < 10; i++) Tick();
    // The track ended: the puck is handed back to its own controller.
    EXPECT_FALSE(reg().scene[0]->Playing());
    EXPECT_EQ(puck.m_pController, &world.puckKeeper);
}

TEST_F(SetPlays, CharacterTracksStartAnimationsAndReturnToTheMatch) {
    SbkMotionDesc m = Motion(6, 0, 4);
    m.roles = 1;
    SbkMoveDesc& mv = m.tracks[0].variants[0].moves[0];
    mv.anim = 0x00030005;
    mv.animFlags = 1;
    mv.rate = 0.5f;
    SbkKeyDesc k = Key(0);
    k.roles = {1}; // role 1: binding entry 1
    k.placement = 5; // mirrored when role 0's side is 0
    Load(OneKey({m}, k));
    // Set before the scene starts, so that the change to 2 and the return to 1 can both be seen.
    world.display[2] = 1;
    ASSERT_EQ(SPSelect(0, 0), -1);
    int32_t cast[4] = {2, 0xFF, 0xFF, 0xFF}; // cast slot 0 = binding entry 1 = player 2
    // Roles are bound after the segment is selected and before its part starts. The array has one
    // entry for each of the bank's cast of 4.
    SPBindRoles(cast);
    SPStart(0);
    SPTick();
    ASSERT_TRUE(reg().players[2]->Playing());
    EXPECT_TRUE(world.scripted[2]);
    EXPECT_EQ(world.display[2], 2); // display mode 1 becomes 2 for the scene
    ASSERT_EQ(world.anims.size(), 1u);
    EXPECT_EQ(world.anims[0].id, 0x00030005u);
    // The fake world's sides all start at 0, which is why query 5 mirrors here without any set-up.
    EXPECT_EQ(world.anims[0].type, uint32_t('R') | 0x8000 | 0x100 | 1); // mirrored
    EXPECT_FLOAT_EQ(world.anims[0].rate, 0.5f);
    // While the track plays, the character's trajectory is driven by the player's main layer and
    // not by the match's controller.
    EXPECT_EQ(world.chars[2].m_pController, static_cast<CController*>(reg().players[2]->GetMainLayer()));
    // Ten ticks are enough to run past the 6-tick motion, after which all that the scene took over
    // must be given back.
    for (int i = 0; i < 10; i++) Tick();
    EXPECT_FALSE(reg().players[2]->Playing());
    EXPECT_EQ(world.display[2], 1);
    EXPECT_EQ(world.chars[2].m_pController, &world.actorControllers[2]);
    EXPECT_EQ(world.returned, (std::vector<int>{2}));
    EXPECT_FALSE(world.scripted[2]);
}

TEST_F(SetPlays, RootMotionOfTheAnimationMovesTheCharacter) {
    for (int flags : {0, 2}) { // bit 1: root motion off
        SbkMotionDesc m = Motion(10, 0, 4);
        m.roles = 1;
        m.tracks[0].variants[0].moves[0].animFlags = flags;
        SbkKeyDesc k = Key(0);
        k.roles = {0};
        Load(OneKey({m}, k));
        // No roles are bound in this test; role 0 is then played by player 0.
        Begin();
        Tick();
        ASSERT_TRUE(reg().players[0]->Playing());
        auto* layer = static_cast<CControlSegmentAnimPlayer*>(reg().players[0]->GetMainLayer());
        EXPECT_EQ(world.anims.back().owner, layer);
        // Two animation frames of 10 units forward each, one tick's time each.
        layer->OnAnimFrame(10, 0, 0, 330, false);
        layer->OnAnimFrame(10, 0, 0, 330, false);
        // Read after the frames are fed in but before the ticks, so only movement caused by the
        // two ticks counts.
        float before = world.chars[0].m_position.x;
        Tick(); // one tick's share goes into channel 0's delta
        Tick(); // and the trajectory moves by it
        float moved = world.chars[0].m_position.x - before;
        // Two frames of 10 units went in and two ticks ran, yet x moves by 10 and not 20: the
        // first tick only fills the delta, and the second applies it.
        if (flags)
            EXPECT_FLOAT_EQ(moved, 0) << "root motion off";
        else
            EXPECT_NEAR(moved, 10.0f, 0.01f);
    }
}

std::string g_message;
// Stands in for the abort hook. It returns to its caller, so the test can go on after a fatal
// error, and it keeps just the latest message, cut to fit the buffer.
int KeepMessage(const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    g_message = buf;
    return 0;
}

TEST_F(SetPlays, CharacterWithoutAnimationStateIsAFatalError) {
    struct NoAnims : TestWorld {
        bool HasAnimState(int) override { return false; }
    } bare;
    // Takes the place of the world that SetUp installed, before the bank is loaded.
    SP_SetWorld(&bare);
    SYS_ABORTHOOK saved = SYS_aborthook;
    SYS_aborthook = KeepMessage;
    g_message.clear();
    SbkMotionDesc m = Motion(10, 0, 4);
    m.roles = 1;
    SbkKeyDesc k = Key(0);
    k.roles = {0};
    Load(OneKey({m}, k));
    Begin();
    Tick();
    SYS_aborthook = saved;
    EXPECT_EQ(g_message, "An actor's animstate became NULL\n");
    EXPECT_TRUE(bare.anims.empty());
    EXPECT_FALSE(reg().players[0]->Playing()); // the move was dropped, and with it the track
    // The bare world is a local that is gone by the time TearDown runs, so the players must let go
    // of it here.
    SPShutdown();
}

// ---- The set-play calls ----

std::vector<std::pair<int, int>> g_steps;
// Collects segment and step pairs in a global that outlives a test, so a test clears it before it
// starts.
void StepCallback(int segment, int step) {
    g_steps.push_back({segment, step});
}

// Makes one step for each entry, the entry being the part it belongs to. Alternative 0 of a step
// plays the 6-tick motion and alternative 1 the 9-tick one, so the motion that plays tells which
// was chosen.
SbkBankDesc Parts(std::vector<int> parts) {
    SbkBankDesc d;
    d.tables.push_back({Motion(6)});
    d.tables.push_back({Motion(9)});
    d.cast = 4;
    std::vector<SbkStepDesc> steps;
    for (int p : parts) steps.push_back(Step(p, {{{Key(0)}}, {{Key(1)}}}));
    d.segments.push_back(Segment(steps));
    return d;
}

TEST_F(SetPlays, PartsRunTheirStepsBackToBack) {
    Load(Parts({0, 0, 1}));
    g_steps.clear();
    SPSetStepCallback(StepCallback);
    EXPECT_TRUE(SPIsNoneSelected());
    ASSERT_EQ(SPSelect(0, 0), -1);
    EXPECT_FALSE(SPIsNoneSelected());
    // This counts steps, not parts: the segment has three steps in two parts.
    EXPECT_EQ(SPGetSegmentInfo(0), 3);
    SPStart(0);
    EXPECT_FALSE(SPIsIdle());
    int ticks = 0;
    while (!SPIsIdle() && ticks < 100) SPTick(), ticks++;
    // Two 6-tick keys, the second started while the first is in its last
    // three ticks.
    EXPECT_EQ(g_steps, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}));
    // Two keys of 6 ticks would take 12 end to end; an overlap of up to three ticks brings that
    // down to about 9.
    EXPECT_GE(ticks, 8);
    EXPECT_LE(ticks, 10);
    EXPECT_FALSE(SPIsNoneSelected()); // paused between parts
    SPStart(1);
    // The step is reported from within SPStart, before any tick.
    EXPECT_EQ(g_steps.size(), 3u);
    // Stopping answers 0 when there was something to stop and -1 when nothing is selected any
    // more.
    EXPECT_EQ(SPStop(), 0);
    EXPECT_EQ(SPStop(), -1);
    EXPECT_TRUE(SPIsNoneSelected());
}

TEST_F(SetPlays, LaterPartPassesEarlierStepsOverAndChoicesDefaultToZero) {
    Load(Parts({0, 1}));
    g_steps.clear();
    SPSetStepCallback(StepCallback);
    ASSERT_EQ(SPSelect(0, 0), -1);
    SPStart(1);
    // Step 0 belongs to part 0 and is passed over, but the callback still hears of it before step
    // 1.
    EXPECT_EQ(g_steps, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}));
    SPTick();
    // Choice left at none: alternative 0 (the 6-tick motion).
    EXPECT_EQ(gScriptActors->channels[0]->Motion(), SPBank()->GetMotion(0, 0));
    // A chosen alternative 1 plays the other table.
    ASSERT_EQ(SPSelect(0, 0), -1);
    SPSetStepChoice(0, 1);
    SPSetStepChoice(99, 1); // outside the table: ignored
    SPStart(0);
    SPTick();
    EXPECT_EQ(gScriptActors->channels[0]->Motion(), SPBank()->GetMotion(1, 0));
    // The bank has one segment with one take, so segment 3 and take 1 are both refused. The
    // refusals also drop the selection that was playing.
    EXPECT_EQ(SPSelect(3, 0), 0);
    EXPECT_EQ(SPSelect(0, 1), 0);
    EXPECT_TRUE(SPIsNoneSelected());
}

TEST_F(SetPlays, PlacementQueries) {
    Load(Parts({0}));
    world.pos[0][0] = 2000;
    world.pos[0][1] = 4000;
    world.attack[0] = 1;
    // The array is indexed by role and holds the actor; -1 further down means nobody plays the
    // role.
    int actors[1] = {0};
    SPQueryFrame f{};
    EXPECT_EQ(SPRunQuery(9, &f, actors, 1), 0);
    // The actor's 2000, 4000 is brought in to 1200, 3400, while below a z of 0 is pushed out to
    // 1500.
    EXPECT_EQ(f.x, 1200);
    EXPECT_EQ(f.z, 3400);
    EXPECT_EQ(f.heading, 0x8000);
    world.pos[0][1] = 0;
    SPRunQuery(9, &f, actors, 1);
    EXPECT_EQ(f.z, 1500);
    SPRunQuery(10, &f, actors, 1);
    EXPECT_EQ(f.z, -1500);
    EXPECT_EQ(f.heading, 0);
    // Query 3 turns the frame half a turn for attack direction 0 only.
    f = {100, -200, 0x1000};
    SPRunQuery(3, &f, actors, 1);
    EXPECT_EQ(f.x, 100);
    world.attack[0] = 0;
    SPRunQuery(3, &f, actors, 1);
    EXPECT_EQ(f.x, -100);
    EXPECT_EQ(f.z, 200);
    // Headings count 0x10000 to a full turn, so half a turn takes 0x1000 to 0x9000.
    EXPECT_EQ(f.heading, 0x9000);
    // Without role 0 nothing changes.
    int none[1] = {-1};
    f = {1, 2, 3};
    EXPECT_EQ(SPRunQuery(2, &f, none, 1), 0);
    EXPECT_EQ(f.x, 1);
    // Query 12 repeats the previous query's frame and result.
    world.side[0] = 0;
    f = {7, 8, 9};
    EXPECT_EQ(SPRunQuery(5, &f, actors, 1), 1);
    // Zeroed, so the 7 and 9 checked below can only come from the frame remembered from query 5.
    SPQueryFrame g{};
    EXPECT_EQ(SPRunQuery(12, &g, actors, 1), 1);
    EXPECT_EQ(g.x, 7);
    EXPECT_EQ(g.heading, 9);
}

TEST_F(SetPlays, QueryTwelveMirrorsTheNextMotionToo) {
    SbkBankDesc d;
    SbkMotionDesc net = WithRole(Motion(4, 3, 1));
    net.placement[2] = 500;
    d.tables.push_back({net});
    d.cast = 4;
    SbkKeyDesc first = Key(0), second = Key(0);
    first.placement = 5; // side 0: mirrored
    first.roles = {0};
    second.placement = 12;
    second.roles = {0};
    // Both keys sit in one alternative, so they play one after the other.
    d.segments.push_back(Segment({Step(0, {{{first, second}}})}));
    world.side[0] = 0;
    Load(d);
    Begin();
    SPTick();
    EXPECT_TRUE(reg().scene[2]->Playing());
    for (int i = 0; i < 4; i++) SPTick();
    // A countdown of 4 is the full length of the motion, which shows that it was started afresh
    // and is not the first key's tail.
    EXPECT_EQ(reg().segment->Countdown(), 4); // the second key has started
    EXPECT_TRUE(reg().scene[2]->Playing());   // mirrored again
    EXPECT_FALSE(reg().scene[1]->Playing());
}

// The presentation generator of a match, seeded from its set-up.
uint32_t g_seed;
// The product wraps at 32 bits, and the result is 15 of the upper bits, so it lies between 0 and
// 32767 and is never negative.
int Seeded() {
    g_seed = g_seed * 1103515245u + 12345u;
    return int(g_seed >> 16 & 0x7FFF);
}

std::vector<int> PlayVariants(uint32_t seed, const Bytes& image) {
    // Seed and generator are set before the load, so draws from the load onward all come from this
    // seed.
    g_seed = seed;
    SEQ_SetRandom(Seeded);
    std::string why;
    EXPECT_EQ(SPLoadImage(image.data(), image.size(), &why), 1) << why;
    std::vector<int> picks;
    // Which of the table's motions came first, then each key's variant.
    picks.push_back(int(SPBank()->NextMotion(0) - SPBank()->GetMotion(0, 0)));
    EXPECT_EQ(SPSelect(0, 0), -1);
    SPStart(0);
    for (int t = 0; t < 80; t++) {
        SPTick();
        const uint8_t* v = gScriptActors->scene[0]->Variant();
        const uint8_t* track = gScriptActors->scene[0]->Track();
        // The first variant seen is noted at once, whatever the tick. After that one sample every
        // third tick matches the 3-tick motions, giving about one for each key.
        if (v && track && (picks.size() < 2 || t % 3 == 0)) {
            int index = 0;
            // The variants start 20 bytes into the track and each begins with its own size in 16
            // bits, so adding it leads to the next. Two steps to reach v means index 2.
            for (const uint8_t* p = track + 20; p != v; p += SbkU16(p)) index++;
            picks.push_back(index);
        }
    }
    SPShutdown();
    return picks;
}

TEST_F(SetPlays, TheSameSeedPicksTheSameVariants) {
    SbkBankDesc d;
    SbkMotionDesc m = Motion(3);
    // Five identical variants, so which one plays depends on the draw alone.
    for (int i = 1; i < 5; i++) m.tracks[0].variants.push_back(m.tracks[0].variants[0]);
    d.tables.push_back({m, m, m, m, m});
    d.cast = 1;
    SbkAltDesc alt;
    for (int k = 0; k < 20; k++) alt.keys.push_back(Key(0));
    d.segments.push_back(Segment({Step(0, {alt})}));
    image = Write(d);
    std::vector<int> a = PlayVariants(1234, image);
    std::vector<int> b = PlayVariants(1234, image);
    std::vector<int> c = PlayVariants(98765, image);
    // Guards the comparison below: two runs that had recorded next to nothing would also be equal.
    EXPECT_GT(a.size(), 10u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

} // namespace

// ---- Loading through the start-up loader ----

namespace {

std::vector<std::string> g_aborts;
// Keeps all messages rather than the last, so the test can also check that just one was raised.
int RecordAbort(const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    g_aborts.push_back(buf);
    return 0;
}

void Spit(const std::string& path, const Bytes& b) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before a loader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST(SetPlayLoad, ReadsTheBankTheStartUpLoaderFetched) {
    // A static initialiser runs once in a process, so repeating the test does not start the
    // threads again.
    static bool threads = [] {
        THREAD_init(0);
        return true;
    }();
    ASSERT_TRUE(threads);
    TEST_MemPool();
    if (!FILESYS_isinitialized()) GAMEFILE_InitFileSystem();
    ASSERT_TRUE(FILESYS_isinitialized());
    if (!TIMER_getfrequency()) TIMER_init(120);
    const char* tmp = std::getenv("HOCKEY_TEST_TMP");
    std::filesystem::create_directories(tmp ? tmp : "/tmp");
    std::string root = std::string(tmp ? tmp : "/tmp") + "/seqloadXXXXXX";
    // mkdtemp writes the real name over the X's in place, so paths may be built from root only
    // after this call.
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    const std::string good = root + "/good/", bad = root + "/bad/";
    Spit(good + "gamedata/scdata.sbk", Write(game_sbk()));
    Bytes damaged = Write(game_sbk());
    // Cutting the end off damages the last thing in the bank, which is why the message below names
    // segment 109 of the 110 and its take 8.
    damaged.resize(damaged.size() - 7);
    Spit(bad + "gamedata/scdata.sbk", damaged);
    SYS_ABORTHOOK saved = SYS_aborthook;
    SYS_aborthook = RecordAbort;
    g_aborts.clear();
    {
        CFileLoader loader(good.c_str(), good.c_str());
        loader.Request("gamedata/scdata.sbk");
        gStartupLoader = &loader;
        EXPECT_EQ(SPLoad(), 1);
        ASSERT_NE(SPBank(), nullptr);
        EXPECT_EQ(SPBank()->GetSegmentCount(), 110);
        EXPECT_EQ(SPSelect(84, 0), -1);
        // The bank is shut down and the requests are cancelled before the loader goes out of
        // scope.
        SPShutdown();
        loader.CancelAll();
    }
    {
        CFileLoader loader(bad.c_str(), bad.c_str());
        loader.Request("gamedata/scdata.sbk");
        gStartupLoader = &loader;
        // Damage is reported through the abort hook and the load answers 0; once the hook returns,
        // later calls must still work.
        EXPECT_EQ(SPLoad(), 0);
        ASSERT_EQ(g_aborts.size(), 1u);
        EXPECT_NE(g_aborts[0].find("SPLoad: gamedata/scdata.sbk is damaged (segment 109, take 8"), std::string::npos)
            << g_aborts[0];
        // The match goes on without scenes.
        EXPECT_EQ(SPSelect(84, 0), 0);
        SPShutdown();
        loader.CancelAll();
    }
    {
        CFileLoader loader(bad.c_str(), bad.c_str()); // nothing requested
        gStartupLoader = &loader;
        EXPECT_EQ(SPLoad(), 0);
        // Even when nothing was fetched there is a bank to ask, just an empty one.
        EXPECT_EQ(SPBank()->GetSegmentCount(), 0);
        SPShutdown();
    }
    // It still points at the last block's loader, which no longer exists.
    gStartupLoader = nullptr;
    GAMEFILE_ShutdownFileSystem(); // the other tests reset the memory pool under it
    SYS_aborthook = saved;
    std::error_code ec;
    // With an error code passed in, a failed clean-up does not throw and so cannot fail the test.
    std::filesystem::remove_all(root, ec);
}

} // namespace
