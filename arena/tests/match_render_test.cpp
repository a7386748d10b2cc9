// The render manager and the arena scene through brenka2z and the
// rasteriser: one match start (the fill test costs seconds) serves the
// frame checks; a second start in the same process checks the teardown.
#include "arena/crowd/benchfig.h"
#include "arena/crowd/crowd.h"
#include "arena/objects/arenaobj.h"
#include "arena/glow/glow.h"
#include "arena/ice/ice.h"
#include "arena/objects/doors.h"
#include "arena/objects/lamps.h"
#include "arena/objects/osc.h"
#include "arena/objects/softnet.h"
#include "arena/replay/replay.h"
#include "arena/scoreboard/scoreboard.h"
#include "engine/texpage/texpage.h"
#include "gfx/shape/shape.h"
#include "arena/render/debugout.h"
#include "arena/render/detail.h"
#include "arena/render/device.h"
#include "arena/render/manager.h"
#include "arena/replay/targetcue.h"
#include "arena/camera/camcore.h"
#include "arena/scene/arena.h"
#include "arena/render/setup.h"
#include "arena/camera/fixedcam.h"
#include "arena/tests/arena_display.h"
#include "engine/plissen/plimodel.h"
#include "engine/seq/setplay.h"
#include "engine/plissen/renderer.h"
#include "engine/rendercaps/rendercaps.h"
#include "engine/world/world.h"
#include "engine/world/wmsread.h"
#include "gfx/clip/clip.h"
#include "gfx/dtex/dtex.h"
#include "gfx/window/window.h"
#include "match/net/dent.h"
#include "match/net/instances.h"
#include "match/records/records.h"
#include "match/traj/traj.h"
#include "platform/fs/fs.h"
#include "shell/clock/clock.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sys/archive/archive.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/archive.h"
#include "tools/mkdata/lib/world.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <tuple>
#include <string>
#include <unistd.h>
#include <vector>

namespace match_render_test {

namespace {

std::string g_debug;
std::string g_passes;

class MatchRender : public ArenaDisplay {
  protected:
    void SetUp() override {
        ArenaDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        g_debug.clear();
        RM_SetDebugSink([](const char* t) { g_debug += t; });
    }
    void TearDown() override {
        if (RMState() != 0) RMShutdown();
        RMSetPassHook(nullptr);
        ArenaDisplay::TearDown();
    }
    void start(int arena = 0, int international = 0) {
        setup_ = RenderSetup{};
        setup_.arena = arena;
        setup_.internationalRink = international;
        start_render();
    }
    // The back buffer's pixel (x, y) as 5-6-5 red, green, blue.
    struct RGB {
        int r, g, b;
    };
    static RGB rgb(uint16_t v) { return RGB{v >> 11, (v >> 5) & 63, v & 31}; }
    // A picture written to the folder ARENA_DUMP_DIR names, when set.
    void dump(const char* name, const std::vector<uint16_t>& px) const {
        if (!dump_dir_) return;
        FILE* f = std::fopen((std::string(dump_dir_) + "/" + name + ".ppm").c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "P6 %d %d 255\n", gScreenWidth, gScreenHeight);
        for (uint16_t v : px) {
            const RGB c = rgb(v);
            std::fputc(c.r << 3, f), std::fputc(c.g << 2, f), std::fputc(c.b << 3, f);
        }
        std::fclose(f);
    }
    // A frame from the fixed camera with the view flags given, read back;
    // the flags are cleared after it.
    std::vector<uint16_t> view_with(uint32_t flags, const CVector3& eye, float heading, float pitch) {
        place_camera(eye, heading, pitch, 0.8f);
        CDETAIL_SetViewFlags(0, flags);
        clock_.Set(clock_.Now() + 330);
        RMRender();
        CDETAIL_SetViewFlags(0, 0);
        return read_screen();
    }
    const char* dump_dir_ = nullptr;
};

TEST_F(MatchRender, AFrameDrawsTheArenaThroughTheFixedCamera) {
    start();
    EXPECT_NE(g_debug.find("MACHINE RATINGS"), std::string::npos);
    EXPECT_NE(g_debug.find("Screenbpp: 16"), std::string::npos);
    // The script has every instance the arena binds.
    EXPECT_EQ(g_debug.find("ARENA: no instance"), std::string::npos) << g_debug;
    CWorld* w = RMArenaWorld();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetVariable("RINK_X"), 2064.0f);
    EXPECT_EQ(w->GetVariable("BENCH_X0"), -2300.0f);
    EXPECT_EQ(w->GetVariable("ICETEX"), 0.0f);
    EXPECT_EQ(gRinkHalfWidth, 2064);
    EXPECT_EQ(gBoardsOuterX, 2200);
    EXPECT_EQ(CDETAIL_Count(), 8);

    g_passes.clear();
    RMSetPassHook([](char p, int slot) { g_passes += p, g_passes += char('0' + slot); });
    clock_.Set(9900);
    RMRender();
    clock_.Set(9900 + 4950);
    RMRender();
    EXPECT_EQ(g_passes, "U0V0O0U0V0O0");
    EXPECT_NEAR(gRenderFrameDelta, 0.5f, 1e-6);
    EXPECT_EQ(RMBenchDrawCount(), 2);
    // The clock went back: no negative delta.
    clock_.Set(0);
    RMRender();
    EXPECT_EQ(gRenderFrameDelta, 0.0f);

    // The ice fills the lower half of the picture.
    std::vector<uint16_t> px = read_screen();
    if (const char* dump = std::getenv("ARENA_DUMP")) {
        FILE* f = std::fopen(dump, "wb");
        std::fprintf(f, "P6 %d %d 255\n", gScreenWidth, gScreenHeight);
        for (uint16_t v : px) {
            RGB c = rgb(v);
            std::fputc(c.r << 3, f), std::fputc(c.g << 2, f), std::fputc(c.b << 3, f);
        }
        std::fclose(f);
    }
    int white = 0, total = 0;
    for (int y = gScreenHeight * 3 / 4; y < gScreenHeight; y += 4)
        for (int x = 0; x < gScreenWidth; x += 4) {
            RGB c = rgb(px[size_t(y * gScreenWidth + x)]);
            ++total;
            if (c.r > 20 && c.g > 40 && c.b > 20) ++white;
        }
    EXPECT_GT(white, total / 2) << white << " of " << total;

    // A point well in front of the eye maps to the screen, one behind it does not.
    CVector3 out;
    float sc[2] = {-1, -1};
    CVector3 centre(0, 0, 0);
    EXPECT_EQ(RMWorldToView(&centre, &out, sc), 1);
    EXPECT_GT(out.z, 50.0f);
    EXPECT_NEAR(out.Length(), gCameraPosition.Length(), 1.0f);
    EXPECT_GT(sc[0], 0);
    EXPECT_LT(sc[0], gScreenWidth);
    EXPECT_GT(sc[1], 0);
    EXPECT_LT(sc[1], gScreenHeight);
    // At the near plane (50 units ahead, less rounding): 0, the point still written.
    CVector3 ahead(gCameraPosition.x + 49.99f * gCameraAxes.At(2, 0), gCameraPosition.y + 49.99f * gCameraAxes.At(2, 1),
                   gCameraPosition.z + 49.99f * gCameraAxes.At(2, 2));
    EXPECT_EQ(RMWorldToView(&ahead, &out, nullptr), 0);
    EXPECT_NEAR(out.z, 49.99f, 0.01f);
    CVector3 further(ahead.x + gCameraAxes.At(2, 0), ahead.y + gCameraAxes.At(2, 1), ahead.z + gCameraAxes.At(2, 2));
    EXPECT_EQ(RMWorldToView(&further, &out, nullptr), 1);
}

// A script that lacks a name the arena binds: that name is reported and
// skipped, the others are bound as before.
TEST_F(MatchRender, AnInstanceTheScriptLacksIsReportedAndSkipped) {
    std::string script = mkdata::arena_world_script(false);
    for (size_t at; (at = script.find("I_SpotRackNE")) != std::string::npos;) script.replace(at, 12, "I_SpotRackXX");
    const char* base = std::getenv("HOCKEY_TEST_TMP");
    const std::filesystem::path dir =
        std::filesystem::path(base ? base : "/tmp") / ("arena-lacking-" + std::to_string(getpid()));
    const std::string viv = (dir / "LACKING.VIV").string();
    ASSERT_TRUE(mkdata::write_file(
        viv, mkdata::make_archive(mkdata::ArchiveForm::BIGF, {{"arena.wms", mkdata::Bytes(script.begin(), script.end())}})));
    // Searched before the game's arena archive: mounted first.
    ASSERT_EQ(FILE_unmountarchive(archive_, 100), 1);
    int lacking = 0;
    const int mounted = FILE_mountarchive(viv.c_str(), 0, 100, &lacking);
    archive_ = 0;
    ASSERT_EQ(FILE_mountarchive("GAMEDATA/ARENAPC.VIV", 0, 100, &archive_), 1);
    struct Unmount {
        int id;
        std::filesystem::path dir;
        ~Unmount() {
            if (id) FILE_unmountarchive(id, 100);
            std::filesystem::remove_all(dir);
        }
    } unmount{lacking, dir};
    ASSERT_EQ(mounted, 1);
    start();
    EXPECT_NE(g_debug.find("ARENA: no instance I_SpotRackNE in the arena script; skipped"), std::string::npos);
    EXPECT_EQ(g_debug.find("ARENA: no instance I_Speaker"), std::string::npos);
    CWorld* w = RMArenaWorld();
    ASSERT_NE(w->FindInstance("I_SpotRackXX"), nullptr);
    EXPECT_EQ(w->FindInstance("I_SpotRackXX")->watchInt, nullptr);
    EXPECT_EQ(w->FindInstance("I_SpeakerNE")->watchInt, &gViewSwitches.scoreboard);
    RMRender();
    EXPECT_TRUE(w->FindInstance("I_SpotRackXX")->visible);
    RMShutdown();
}

TEST_F(MatchRender, TheTargetCueIsDrawnOnceAFrameWhenShownAndInFront) {
    start();
    REPLAY_HideTargetCue();
    const int before = REPLAY_TargetCueDraws();
    RMRender();
    EXPECT_EQ(REPLAY_TargetCueDraws(), before);
    // The cue on the ice under camera row 0's camera: drawn each frame while
    // that spot lies 50 units or more ahead of the main view's camera.
    REPLAY_SetTargetCue();
    EXPECT_TRUE(REPLAY_TargetCueShown());
    RMRender();
    const float* eye = CMGetCameraPosition(0);
    ASSERT_NE(eye, nullptr);
    CVector3 spot(eye[0], 0, eye[2]), out;
    RMWorldToView(&spot, &out, nullptr);
    ASSERT_GE(out.z, 50.0f);
    EXPECT_EQ(REPLAY_TargetCueDraws(), before + 1);
    REPLAY_HideTargetCue();
    RMRender();
    EXPECT_EQ(REPLAY_TargetCueDraws(), before + 1);
}

TEST_F(MatchRender, InsetViewsClipAndFillAndTheSecondStartIsClean) {
    // Clipping of rectangles partly off screen.
    struct Case {
        RMViewRect r;
        int x0, y0, x1, y1;
        bool fill;
    } cases[] = {{{0, 0, 640, 480}, 0, 0, 640, 480, false},   {{-20, 10, 100, 100}, 0, 10, 80, 110, false},
                 {{10, 0, 100, 100}, 10, 0, 110, 100, false}, {{600, 400, 100, 100}, 600, 400, 640, 480, true},
                 {{1, 1, 10, 10}, 1, 1, 11, 11, true}};
    for (const Case& c : cases) {
        RMViewClip v = RMClipView(c.r, 640, 480);
        EXPECT_EQ(v.x0, c.x0);
        EXPECT_EQ(v.y0, c.y0);
        EXPECT_EQ(v.x1, c.x1);
        EXPECT_EQ(v.y1, c.y1);
        EXPECT_EQ(v.fill, c.fill);
    }
    for (int round = 0; round < 2; ++round) {
        start(round == 0 ? 5 : 12, round);
        EXPECT_EQ(RMIsInsetShown(), 0);
        RMSetInsetView(1, 440, 330, 240, 180); // past the right and bottom edges
        EXPECT_EQ(RMIsInsetShown(), 1);
        g_passes.clear();
        RMSetPassHook([](char p, int slot) { g_passes += p, g_passes += char('0' + slot); });
        RMRender();
        // The world updates once a frame, before the first view.
        EXPECT_EQ(g_passes, "U0V0V1O0");
        // The inset got its black background over the main view.
        std::vector<uint16_t> px = read_screen();
        EXPECT_EQ(px[size_t(335 * 640 + 445)] & 0xF800, 0) << std::hex << px[size_t(335 * 640 + 445)];
        RMReleaseInsetViews();
        EXPECT_EQ(RMIsInsetShown(), 0);
        EXPECT_EQ(RMGetViewSlot(1).view, nullptr);
        CWorld* w = RMArenaWorld();
        EXPECT_EQ(w->GetVariable("RINK_X"), round ? 2424.0f : 2064.0f);
        EXPECT_EQ(w->GetVariable("RINK_Z"), 4800.0f);
        EXPECT_EQ(w->GetVariable("BOX_X1"), round ? 2629.0f : 2269.0f);
        EXPECT_EQ(w->GetVariable("ICETEX"), round ? 12.0f : 5.0f);
        EXPECT_EQ(w->ScriptName(), round ? "INTL_arena" : "arena");
        RMShutdown();
        EXPECT_EQ(RMState(), 0);
        EXPECT_EQ(gScreenWidth, 640);
        EXPECT_EQ(RMArenaWorld(), nullptr);
        // Every reservation went back: the texture manager starts empty.
        EXPECT_EQ(gRenderer.View(), nullptr);
    }
}

// ---- The arena scene --------------------------------------------------------

TEST(ArenaVariants, TheTableOfAllFiftySixIds) {
    auto row = [](int id) {
        int v[ARENA_VARIANTS];
        ARENA_VariantValues(id, v);
        return std::vector<int>(v, v + ARENA_VARIANTS);
    };
    for (int id = 0; id < 30; ++id) {
        int board = (id == 2 || id == 7 || id == 9 || id == 25) ? 1
                    : (id == 11 || id == 12 || id == 13 || id == 17 || id == 18 || id == 19 || id == 24 ||
                       id == 26 || id == 27)
                        ? 2
                        : 0;
        EXPECT_EQ(row(id), (std::vector<int>{id, id, 0, id, id, board, id, id, id})) << id;
    }
    for (int id = 30; id < 34; ++id) EXPECT_EQ(row(id), (std::vector<int>{7, 7, 0, 7, 7, 0, 30, 30, 30})) << id;
    for (int id = 34; id < 54; ++id) {
        int roof = id == 39 || id == 50 ? id : 0;
        EXPECT_EQ(row(id), (std::vector<int>{99, 99, roof, id, 98, 0, id, id, 99})) << id;
    }
    EXPECT_EQ(row(54), (std::vector<int>{99, 99, 0, 54, 99, 0, 99, 54, 99}));
    EXPECT_EQ(row(55), (std::vector<int>{99, 99, 0, 54, 99, 0, 99, 55, 99}));
    // Outside the table: arena 0's row.
    EXPECT_EQ(row(56), row(0));
    EXPECT_EQ(row(-1), row(0));
}

TEST_F(MatchRender, TheRoofSwitchChangesOnlyWhatIsAboveTheBoards) {
    start(3);
    RMRender();
    std::vector<uint16_t> without = read_screen();
    CDETAIL_SetViewFlags(0, 1u << 1);
    RMRender();
    std::vector<uint16_t> with = read_screen();
    // Where the far boards' top edge lies on screen.
    CVector3 out;
    float board[2] = {0, 0};
    CVector3 top(2064, 160, 0);
    ASSERT_EQ(RMWorldToView(&top, &out, board), 1);
    int changed = 0, lowest = -1;
    for (int y = 0; y < gScreenHeight; ++y)
        for (int x = 0; x < gScreenWidth; ++x)
            if (with[size_t(y * gScreenWidth + x)] != without[size_t(y * gScreenWidth + x)]) ++changed, lowest = y;
    EXPECT_GT(changed, 1000);
    EXPECT_LT(lowest, int(board[1])) << "board top at " << board[1];
    CDETAIL_SetViewFlags(0, 0);
}

TEST_F(MatchRender, BareRoofArenasAndTheLightCovers) {
    for (int id : {39, 50, 7}) {
        start(id);
        CWorld* w = RMArenaWorld();
        CDETAIL_SetViewFlags(0, 1u << 1); // roof on
        RMRender();
        bool bare = id != 7;
        EXPECT_TRUE(w->FindInstance("I_ROOF_roof")->visible) << id;
        EXPECT_EQ(w->FindInstance("I_ROOF_rafters")->visible, !bare) << id;
        EXPECT_EQ(w->FindInstance("I_Banners")->visible, !bare) << id;
        CDETAIL_SetViewFlags(0, 0);
        RMRender();
        EXPECT_FALSE(w->FindInstance("I_ROOF_roof")->visible) << id;
        EXPECT_FALSE(w->FindInstance("I_ROOF_rafters")->visible) << id;
        if (id != 7) {
            RMShutdown();
            continue;
        }
        // The house lights at 0.75: every cover drawn, alpha 0.125 of the material's.
        ARENA_SetPresentationMode(1);
        EXPECT_EQ(ARENA_GetBowlLight(), (0.4f + 0.42f + 0.4f) / 3);
        ARENA_SetBowlLight(0.75f);
        w->UpdateVisibility();
        for (int i = 0; i < ARENA_COVERS; ++i) {
            CWorldInstance* c = ARENA_GetCover(i);
            ASSERT_NE(c, nullptr) << i;
            EXPECT_TRUE(c->visible) << i;
        }
        // The cover material is opaque white: 0.125 of 255.
        PliPrepared* prep = w->FindObject("O_Cover")->model->Prepared();
        ASSERT_NE(prep, nullptr);
        for (const PliVertex& v : prep->vertices) EXPECT_EQ(v.colour >> 24, 31u);
        // Bit 13 keeps the two lower covers hidden.
        CDETAIL_SetViewFlags(0, 1u << 13);
        CDETAIL_ApplyViewFlags(0);
        w->UpdateVisibility();
        EXPECT_FALSE(ARENA_GetCover(8)->visible);
        EXPECT_FALSE(ARENA_GetCover(11)->visible);
        EXPECT_TRUE(ARENA_GetCover(9)->visible);
        CDETAIL_SetViewFlags(0, 0);
        // Full house lights: the frame's draw turns every cover off.
        ARENA_SetPresentationMode(0);
        RMRender();
        EXPECT_EQ(ARENA_GetBowlLight(), 1.0f);
        for (int i = 0; i < ARENA_COVERS; ++i) EXPECT_FALSE(ARENA_GetCover(i)->visible) << i;
        RMShutdown();
    }
}

// Every arena id finds its numbered variant files, on either rink: the
// models in the fast-load pack, the shapes in the arena archive.
TEST_F(MatchRender, EveryArenaFindsItsVariantFiles) {
    int packSize = 0;
    void* pack = FILE_tryloadwithsize("fastload.viv", &packSize, 0);
    ASSERT_NE(pack, nullptr);
    for (const char* file : {"arena.wms", "INTL_arena.wms"}) {
        int size = 0;
        void* text = FILE_tryloadwithsize(file, &size, 0);
        ASSERT_NE(text, nullptr) << file;
        WmsScript script;
        std::string why;
        ASSERT_TRUE(WMS_Read(static_cast<const char*>(text), size_t(size), file, &script, &why)) << why;
        MEM_free(text);
        int variants = 0;
        for (int id = 0; id < ARENA_IDS; ++id) {
            int values[ARENA_VARIANTS];
            ARENA_VariantValues(id, values);
            auto numbered = [&](const std::string& name, const std::string& variable) {
                for (int i = 0; i < ARENA_VARIANTS; ++i)
                    if (variable == kArenaVariantNames[i]) {
                        char b[8];
                        std::snprintf(b, sizeof b, "_%02d", values[i]);
                        ++variants;
                        return name + b;
                    }
                return name;
            };
            for (const WmsObject& o : script.objects) {
                if (o.variable == "none") continue;
                std::string name = numbered(o.file, o.variable);
                int offset = 0, bytes = 0;
                EXPECT_NE(BIG_findentryin(pack, size_t(packSize), name.c_str(), 0, &offset, &bytes), nullptr)
                    << file << " arena " << id << ": " << name;
            }
            for (const WmsTexture& t : script.textures) {
                if (t.variable == "none") continue;
                std::string name = numbered(t.file, t.variable) + ".fsh";
                int bytes = 0;
                void* shapes = FILE_tryloadwithsize(name.c_str(), &bytes, 0);
                EXPECT_NE(shapes, nullptr) << file << " arena " << id << ": " << name;
                if (shapes) MEM_free(shapes);
            }
        }
        // The scoreboard's, roof's and banners' geometry and six textures.
        EXPECT_EQ(variants, ARENA_IDS * 9) << file;
    }
    MEM_free(pack);
}

// ---- The goal nets ------------------------------------------------------------

TEST_F(MatchRender, TheNetsFollowTheirActorsAndTheCameraPicksTheirDraws) {
    start();
    CWorld* w = RMArenaWorld();
    for (int i = 0; i < NET_INSTANCES; ++i) ASSERT_NE(NET_GetInstance(i), nullptr) << i;
    for (int i = 0; i < NET_DRAWS; ++i) ASSERT_NE(NET_GetDraw(i), nullptr) << i;
    EXPECT_EQ(NET_GetInstance(NET_NORTH), w->FindInstance("I_NorthNet"));
    EXPECT_GE(w->FindObject("O_NorthNet")->model->FindPart("STRETCH"), 0);
    // Without net actors the nets stay where the script put them.
    RMRender();
    EXPECT_GT(NET_GetInstance(NET_NORTH)->instance->World()->m[14], 4000.0f);
    EXPECT_LT(NET_GetInstance(NET_SOUTH)->instance->World()->m[14], -4000.0f);

    // The net actors' controllers, dislodged: the north one (actor 45) off to
    // the side and turned a little, the south one (44) at its place.
    NETTRAJ north, south;
    north.AttachTrajectory(ARENA_ObjectNode(ACTOR_NET1));
    south.AttachTrajectory(ARENA_ObjectNode(ACTOR_NET0));
    north.Activate(), south.Activate();
    north.TRAJ_SetPosition(120, 4300);
    north.m_facing = CAngle(3.0f);
    south.TRAJ_SetPosition(0, -4272);
    north.TRAJ_RefreshMatrix(), south.TRAJ_RefreshMatrix();
    RMRender();
    for (auto [net, refl, node] : {std::tuple{NET_NORTH, NET_NORTH_REFLECTION, ACTOR_NET1},
                                   std::tuple{NET_SOUTH, NET_SOUTH_REFLECTION, ACTOR_NET0}}) {
        const CMatrix4& a = ARENA_ObjectNode(node)->m_matrix;
        for (int which : {net, refl}) {
            const CMatrix4& m = *NET_GetInstance(which)->instance->World();
            // The model faces the other way: first and third axes negated, the place kept.
            for (int k = 0; k < 16; ++k) {
                bool turned = k == 0 || k == 1 || k == 2 || k == 8 || k == 9 || k == 10;
                EXPECT_FLOAT_EQ(m.m[k], turned ? -a.m[k] : a.m[k]) << which << " " << k;
            }
        }
    }
    EXPECT_FLOAT_EQ(NET_GetInstance(NET_NORTH)->instance->World()->m[12], 120.0f);
    // The south net at rest faces the far end: drawn as the north model turned half round.
    EXPECT_FLOAT_EQ(NET_GetInstance(NET_SOUTH)->instance->World()->m[0], -1.0f);

    // A net that has not moved keeps its matrix unless the instances are flagged.
    CMatrix4 placed = *NET_GetInstance(NET_SOUTH)->instance->World();
    NET_GetInstance(NET_SOUTH)->instance->SetMatrix(CMatrix4());
    RMRender();
    EXPECT_FLOAT_EQ(NET_GetInstance(NET_SOUTH)->instance->World()->m[0], 1.0f);
    NET_FlagInstancesForUpdate();
    RMRender();
    EXPECT_EQ(std::memcmp(NET_GetInstance(NET_SOUTH)->instance->World(), &placed, sizeof placed), 0);

    // Inside draws while the camera stands between the goal lines' far
    // side, outside draws from 4800 along the rink.
    struct Case {
        float z;
        bool outside;
    } cases[] = {{0, false}, {4799, false}, {4800, true}, {-6000, true}};
    for (const Case& c : cases) {
        CAMMAN_PlaceFixedCamera(CVector3(0, 1500, c.z), c.z > 0 ? -1.5708f : 1.5708f, 0.3f, 0.7f);
        RMRender();
        EXPECT_EQ(NET_GetDraw(NET_NORTH_INSIDE)->enabled, !c.outside) << c.z;
        EXPECT_EQ(NET_GetDraw(NET_SOUTH_INSIDE)->enabled, !c.outside) << c.z;
        EXPECT_EQ(NET_GetDraw(NET_NORTH_OUTSIDE)->enabled, c.outside) << c.z;
        EXPECT_EQ(NET_GetDraw(NET_SOUTH_OUTSIDE)->enabled, c.outside) << c.z;
    }
    CAMMAN_ResetFixedCamera();

    // The house lights re-light both nets: darker frames at a lower level,
    // and the renderer's light record as it was.
    PliPrepared* prep = w->FindObject("O_NorthNet")->model->Prepared();
    ASSERT_NE(prep, nullptr);
    auto brightness = [&] {
        long sum = 0;
        for (const PliVertex& v : prep->vertices) sum += (v.colour >> 16 & 255) + (v.colour >> 8 & 255) + (v.colour & 255);
        return sum;
    };
    const float ambient = gRenderer.m_ambient[0];
    ARENA_SetBowlLight(1.0f);
    long full = brightness();
    ARENA_SetBowlLight(0.4f);
    EXPECT_LT(brightness(), full * 6 / 10);
    EXPECT_EQ(gRenderer.m_ambient[0], ambient);

    north.SetActive(false), south.SetActive(false);
    ARENA_ObjectNode(ACTOR_NET0)->Detach();
    ARENA_ObjectNode(ACTOR_NET1)->Detach();
    RMShutdown();
    EXPECT_EQ(NET_GetInstance(NET_NORTH), nullptr);
}

// A puck into the netting: the net that was hit bends where it was hit, the
// other stays, the picture shows it; the dent settles by itself and the next
// hit dents again.
TEST_F(MatchRender, APuckInTheNettingDentsThatNetUntilItSettles) {
    // A dent left from before the arena was set up swings in no net.
    NET_Dent(0, 60, 4400, 0, 0, 80);
    start();
    EXPECT_FALSE(NET_GetDent().active);
    // From the slot toward the north net's mouth, the netting filling the view.
    CAMMAN_PlaceFixedCamera(CVector3(0, 250, 3500), -1.5708f, 0.1f, 0.5f);
    clock_.Set(1000);
    RMRender();
    // The pixels about the north net's mouth.
    const CMatrix4& north = *NET_GetInstance(NET_NORTH)->instance->World();
    const CVector3 mouth(north.m[12], 80, north.m[14] + 40);
    CVector3 view;
    float sc[2];
    ASSERT_EQ(RMWorldToView(&mouth, &view, sc), 1);
    auto around_net = [&] {
        std::vector<uint16_t> px = read_screen(), out;
        for (int y = int(sc[1]) - 80; y <= int(sc[1]) + 80; ++y)
            for (int x = int(sc[0]) - 120; x <= int(sc[0]) + 120; ++x)
                if (x >= 0 && y >= 0 && x < gScreenWidth && y < gScreenHeight) out.push_back(px[size_t(y * gScreenWidth + x)]);
        return out;
    };
    const std::vector<uint16_t> whole = around_net();
    ASSERT_GT(whole.size(), 1000u);
    EXPECT_FALSE(SOFTNET_Active());
    EXPECT_EQ(SOFTNET_Offset(0), 0.0f);

    // Into the back of the north net (at +y), a little off centre, going on
    // into the net.
    NET_Dent(north.m[12] + 30, 60, north.m[14] + 90, 10, 5, 80);
    clock_.Set(1010);
    RMRender();
    ASSERT_TRUE(SOFTNET_Active());
    EXPECT_EQ(SOFTNET_Net(), 0);
    EXPECT_GT(SOFTNET_Displaced(), 0);
    EXPECT_LE(SOFTNET_Displaced(), SOFTNET_MAXVERTICES);
    EXPECT_GT(SOFTNET_Offset(0), 2.0f);
    EXPECT_EQ(SOFTNET_Offset(1), 0.0f) << "the other net stays";
    const std::vector<uint16_t> dented = around_net();
    int changed = 0;
    for (size_t i = 0; i < whole.size(); ++i) changed += whole[i] != dented[i];
    EXPECT_GT(changed, 30) << "the dent shows";
    // A second hit while it swings changes nothing.
    NET_Dent(-north.m[12], 60, -north.m[14] - 90, 0, 0, -80);
    EXPECT_EQ(NET_GetDent().net, 0);

    // It dies away within a second and a half, and the net is whole again.
    int t = 1010;
    while (SOFTNET_Active() && t < 1010 + 30000) {
        t += 500;
        clock_.Set(t);
        RMRender();
    }
    EXPECT_FALSE(SOFTNET_Active());
    EXPECT_LE(t, 1010 + 15000);
    EXPECT_FALSE(NET_GetDent().active);
    EXPECT_EQ(SOFTNET_Offset(0), 0.0f);
    EXPECT_EQ(OSC_Count(), 0);
    clock_.Set(t + 10);
    RMRender();
    EXPECT_TRUE(around_net() == whole);

    // The south net's turn.
    const CMatrix4& south = *NET_GetInstance(NET_SOUTH)->instance->World();
    NET_Dent(south.m[12], 80, south.m[14] - 90, 0, 0, -80);
    clock_.Set(t + 20);
    RMRender();
    EXPECT_TRUE(SOFTNET_Active());
    EXPECT_EQ(SOFTNET_Net(), 1);
    EXPECT_GT(SOFTNET_Offset(1), 2.0f);
    EXPECT_EQ(SOFTNET_Offset(0), 0.0f);
    // A hit too far from any of the netting's vertices leaves the nets whole.
    SOFTNET_Reset();
    NET_Dent(0, 60, 0, 0, 0, 80);
    RMRender();
    EXPECT_FALSE(SOFTNET_Active());
    EXPECT_FALSE(NET_GetDent().active);
    CAMMAN_ResetFixedCamera();
    RMShutdown();
}

// "Soft Nets": a frame after the dent replays it, one before puts the net
// back.
TEST_F(MatchRender, ADentIsRecordedAndReplayed) {
    gGameClock.Init();
    gReplay.Create(3 * 65536, 0, 0.6f);
    gReplay.Ready();
    start();
    ASSERT_NE(REPLAY_FindChannel("Soft Nets"), nullptr);
    NET_ResetDent();
    const CMatrix4& north = *NET_GetInstance(NET_NORTH)->instance->World();
    for (int tick = 0; tick < 10; ++tick) {
        if (tick == 5) NET_Dent(north.m[12], 60, north.m[14] + 90, 0, 0, 80);
        clock_.Set(1000 + 10 * tick);
        RMRender();
        gReplayTime = tick * REPLAY_TICKUNITS;
        gReplay.RecordFrame();
    }
    ASSERT_TRUE(SOFTNET_Active());
    const int moved = SOFTNET_Displaced();
    SOFTNET_Reset();
    EXPECT_FALSE(SOFTNET_Active());
    const int lit = gReplay.store->FindFrame(7 * REPLAY_TICKUNITS, false),
              dark = gReplay.store->FindFrame(2 * REPLAY_TICKUNITS, false);
    ASSERT_GE(lit, 0);
    ASSERT_GE(dark, 0);
    gReplay.recorder->PlayFrame(lit, REPLAY_NONE, true, true, 0);
    EXPECT_TRUE(SOFTNET_Active());
    EXPECT_EQ(SOFTNET_Net(), 0);
    EXPECT_EQ(SOFTNET_Displaced(), moved);
    gReplay.recorder->PlayFrame(dark, REPLAY_NONE, true, true, 0);
    EXPECT_FALSE(SOFTNET_Active());
    EXPECT_EQ(SOFTNET_Offset(0), 0.0f);
    RMShutdown();
    gReplay.Destroy();
}

// The ice around "D_IceLogoLayer": its base grid every view, the faint
// markings only above 0.8 of the house light and at the end away from the
// camera, the reflections tinted by the light and gone on worn ice, the
// scratches; the arena's bowl light and ice wear reach it.
TEST_F(MatchRender, TheIceSurfaceDrawsAroundTheLogoLayer) {
    start();
    RMRender();
    CWorld* w = RMArenaWorld();
    CWorldDraw* entry = w->FindDraw("D_IceLogoLayer");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(gRenderCaps.bits[0] & RCAPS_VERTEXALPHA3, 0);
    ASSERT_NE(gRenderCaps.bits[1] & RCAPS_ADDITIVE, 0);
    // The world's first frame wore the ice to 0; later frames leave it.
    EXPECT_EQ(REFL_GetIceWear(), 0.0f);
    REFL_SetIceWear(0.7f);
    w->Update();
    EXPECT_EQ(REFL_GetIceWear(), 0.7f);

    // Above centre ice, looking down the rink one way, then the other.
    CView view;
    view.m_near = 50, view.m_far = 20000;
    auto look = [&](float z, float heading) {
        view.m_camera.SetRotationXY(0.5f, heading);
        view.m_camera.SetTranslation(0, 1500, z);
        view.SetupProjection();
        gRenderer.SetView(&view);
        w->UpdateVisibility();
        VORTEL.clearwindow();
        entry->Draw();
        return REFL_LastFrame();
    };
    gArenaDetails.iceTexture = 1;
    REFL_SetHouseLight(0.8f);
    ReflFrameCounts f = look(900, 0);
    EXPECT_EQ(f.gridQuads, REFL_QUADS);
    EXPECT_EQ(f.lines, 0);
    EXPECT_GE(f.reflections, 1);
    EXPECT_EQ(f.scratchQuads, REFL_QUADS);
    REFL_SetHouseLight(std::nextafter(0.8f, 1.0f));
    f = look(900, 0);
    // Two goal lines; each circle 32 segments and four marks of two.
    EXPECT_EQ(f.lines, 2 + 2 * (REFL_CIRCLE + 8));
    EXPECT_FLOAT_EQ(f.circleZ, -3309.66f);
    f = look(-900, 3.14159f);
    EXPECT_FLOAT_EQ(f.circleZ, 3309.66f);
    EXPECT_EQ(f.lines, 2 + 2 * (REFL_CIRCLE + 8));
    gArenaDetails.iceTexture = 0;
    EXPECT_EQ(look(900, 0).scratchQuads, 0);

    // The reflections' materials: the wear's alpha, the light's grey.
    for (const char* name : {"I_mbrds_ref", "I_NorthNetReflection", "I_SouthNetReflection"}) {
        CWorldInstance* wi = w->FindInstance(name);
        ASSERT_NE(wi, nullptr) << name;
        ARENA_SetBowlLight(0.5f);
        ARENA_SetIceWear(0.25f, 0);
        EXPECT_EQ(wi->instance->Material(0).colour, 0x487F7F7Fu) << name;
        ARENA_SetIceWear(1.0f, 0);
        EXPECT_EQ(wi->instance->Material(0).colour >> 24, 0u) << name;
    }
    EXPECT_EQ(REFL_GetHouseLight(), 0.5f);
    EXPECT_EQ(REFL_ScratchColour() >> 24, 136u);
    // The logo layer: the light's colour at alpha h x 180.
    CWorldInstance* logo = w->FindInstance("I_IceLogoLayer");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->instance->Material(0).colour, 0x5A7F7FB1u);

    // Down on centre ice: the logo's square is clear round its
    // disc, so that a corner of the square shows the ice beside it.
    REFL_SetHouseLight(1.0f);
    gArenaDetails.iceTexture = 1;
    view.m_camera.SetRotationXY(0.7f, 0.0f);
    view.m_camera.SetTranslation(0, 1500, -1800);
    view.SetupProjection();
    gRenderer.SetView(&view);
    VORTEL.clearwindow();
    // The ice's base, then its logo layer over it as the entry lays it.
    REFL_DrawBaseLayer();
    gRenderStateDevice.Push(RSD_DEPTHMODE, 0);
    logo->texture->Bind();
    logo->instance->BeginDraw(0xFFFF);
    logo->instance->Draw();
    logo->instance->EndDraw();
    gRenderStateDevice.Pop(RSD_DEPTHMODE);
    const std::vector<uint16_t> px = read_screen();
    if (const char* dump = std::getenv("LOGO_DUMP")) {
        if (FILE* f = std::fopen(dump, "wb")) {
            std::fprintf(f, "P6 %d %d 255\n", gScreenWidth, gScreenHeight);
            for (uint16_t v : px) {
                const uint8_t c[3] = {uint8_t((v >> 11) << 3), uint8_t(((v >> 5) & 63) << 2), uint8_t((v & 31) << 3)};
                std::fwrite(c, 1, 3, f);
            }
            std::fclose(f);
        }
    }
    // The logo's ring (its red) bounds the disc on the screen.
    int x0 = gScreenWidth, x1 = 0, y0 = gScreenHeight, y1 = 0;
    for (int y = gScreenHeight / 4; y < gScreenHeight; ++y)
        for (int x = 0; x < gScreenWidth; ++x) {
            const RGB c = rgb(px[size_t(y * gScreenWidth + x)]);
            if (c.r > 24 && c.g < 40 && c.b < 16) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    ASSERT_GT(x1 - x0, 40);
    ASSERT_GT(y1 - y0, 20);
    const float cx = 0.5f * float(x0 + x1), cy = 0.5f * float(y0 + y1), rw = 0.5f * float(x1 - x0), rh = 0.5f * float(y1 - y0);
    // The mean colour of a few pixels round a point of the screen.
    auto mean = [&](float sx, float sy) {
        float sum[3] = {};
        for (int y = int(sy) - 2; y <= int(sy) + 2; ++y)
            for (int x = int(sx) - 2; x <= int(sx) + 2; ++x) {
                const RGB c = rgb(px[size_t(y * gScreenWidth + x)]);
                sum[0] += float(c.r), sum[1] += float(c.g) / 2, sum[2] += float(c.b);
            }
        return std::array<float, 3>{sum[0] / 25, sum[1] / 25, sum[2] / 25};
    };
    // A corner of the square, outside the disc, against the ice beside it
    // (the ice's own blotches vary it by a step or two; an opaque white
    // square stands four or more above it).
    for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f}) {
            const auto corner = mean(cx + sx * 0.85f * rw, cy + sy * 0.85f * rh);
            const auto beside = mean(cx + sx * 1.3f * rw, cy + sy * 0.85f * rh);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(corner[size_t(k)], beside[size_t(k)], 2.5f) << sx << " " << sy << " " << k;
        }
    gArenaDetails.iceTexture = 0;
    gRenderer.SetView(nullptr);
    RMShutdown();
}

// The doors swing over their times and the boards show their door parts
// again once shut: a table of each door's angle through an open and a close.
TEST_F(MatchRender, DoorsSwingOverTheirTimes) {
    start();
    const float pi = 3.14159265f;
    clock_.Set(1000);
    RMRender();
    for (int d = 0; d < DOOR_COUNT; ++d) {
        ASSERT_NE(DOOR_Get(d), nullptr);
        EXPECT_EQ(DOOR_Get(d)->angle, pi) << d;
        EXPECT_FALSE(RMArenaWorld()->FindInstance(("I_mbrds_door" + std::to_string(d + 2) + "h").c_str())->visible);
    }
    EXPECT_EQ(ARENA_OperateDoor(6, 1, 5), 0);
    EXPECT_EQ(ARENA_OperateDoor(-1, 1, 5), 0);
    // Doors 0 and 3 open over 500 units (time 5); door 0 turns to pi/2, door 3 to 3 pi/2.
    ASSERT_EQ(ARENA_OperateDoor(0, 1, 5), 1);
    ASSERT_EQ(ARENA_OperateDoor(3, 1, 5), 1);
    struct Row {
        int t;
        float door0, door3;
        bool moving;
    };
    for (const Row& r : {Row{1000, pi, pi, true}, Row{1250, 0.75f * pi, 1.25f * pi, true},
                         Row{1500, 0.5f * pi, 1.5f * pi, false}, Row{1700, 0.5f * pi, 1.5f * pi, false}}) {
        clock_.Set(r.t);
        RMRender();
        EXPECT_NEAR(DOOR_Get(0)->angle, r.door0, 1e-4) << r.t;
        EXPECT_NEAR(DOOR_Get(3)->angle, r.door3, 1e-4) << r.t;
        EXPECT_EQ(DOOR_Get(0)->moving != 0, r.moving) << r.t;
        // Shown once it has left the shut angle.
        EXPECT_EQ(RMArenaWorld()->FindInstance("I_mbrds_door2h")->visible, r.t > 1000) << r.t;
    }
    EXPECT_NEAR(DOOR_Get(1)->angle, pi, 1e-6) << "the others stay shut";
    // Opening an open door again leaves it open.
    ARENA_OperateDoor(0, 1, 5);
    clock_.Set(1800);
    RMRender();
    EXPECT_NEAR(DOOR_Get(0)->angle, 0.5f * pi, 1e-4);
    // Closed over 200 units; door 3 snapped shut at once.
    ARENA_OperateDoor(0, 0, 2);
    ARENA_OperateDoor(3, 0, 0);
    clock_.Set(1900);
    RMRender();
    EXPECT_NEAR(DOOR_Get(0)->angle, 0.75f * pi, 1e-4);
    EXPECT_EQ(DOOR_Get(3)->angle, pi);
    EXPECT_FALSE(RMArenaWorld()->FindInstance("I_mbrds_door5h")->visible) << "shut: the boards show";
    clock_.Set(2100);
    RMRender();
    EXPECT_EQ(DOOR_Get(0)->angle, pi);
    EXPECT_FALSE(RMArenaWorld()->FindInstance("I_mbrds_door2h")->visible);
    // The door nearest a point on the bench side.
    const CVector3 bench(-2000, 0, 1300);
    EXPECT_EQ(ARENA_NearestDoor(&bench), 3);
    RMShutdown();
}

// The goal lamp: lit after a goal at its end, drawn as a red glow where it
// stands, out again after 10 s; recorded and replayed as "Goal Lamps".
TEST_F(MatchRender, TheGoalLampLightsAfterAGoalAndIsReplayed) {
    gGameClock.Init();
    gReplay.Create(3 * 65536, 0, 0.6f);
    gReplay.Ready();
    start();
    ASSERT_NE(REPLAY_FindChannel("Goal Lamps"), nullptr);
    ASSERT_NE(REPLAY_FindChannel("Doors"), nullptr);
    ASSERT_NE(REPLAY_FindChannel("Glass"), nullptr);
    ASSERT_NE(REPLAY_FindChannel("Crowd"), nullptr);
    // From centre ice toward the far goal, its lamp in view.
    CAMMAN_PlaceFixedCamera(CVector3(0, 700, 1500), -1.5708f, 0.05f, 0.6f);
    clock_.Set(5000);
    RMRender();
    const CVector3 lamp(90, 520, 4850);
    CVector3 view;
    float sc[2];
    ASSERT_EQ(RMWorldToView(&lamp, &view, sc), 1);
    auto red_near = [&] {
        std::vector<uint16_t> px = read_screen();
        int red = 0;
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx) {
                const int x = int(sc[0]) + dx, y = int(sc[1]) + dy;
                if (x < 0 || y < 0 || x >= gScreenWidth || y >= gScreenHeight) continue;
                const RGB c = rgb(px[size_t(y * gScreenWidth + x)]);
                red += c.r > 24 && c.g < 30 && c.b < 12;
            }
        return red;
    };
    const int before = red_near();
    // The record of each tick: none lit for ticks 0-4, the lamp from 5.
    for (int tick = 0; tick < 10; ++tick) {
        if (tick == 5) ARENA_LightGoalLamp(1, 0);
        gReplayTime = tick * REPLAY_TICKUNITS;
        gReplay.RecordFrame();
    }
    EXPECT_EQ(LAMPS_State().mode, 1);
    EXPECT_TRUE(LAMPS_State().on[1]);
    EXPECT_FALSE(LAMPS_State().on[0]);
    GLOW_ClearCount();
    RMRender();
    EXPECT_GE(GLOW_DrawnCount(), 1);
    EXPECT_GT(red_near(), before + 20) << "the red glow at the lamp " << sc[0] << "," << sc[1];
    // Ten seconds later it is out by itself.
    clock_.Set(5000 + 100001);
    RMRender();
    EXPECT_EQ(LAMPS_State().mode, 0);
    // Replayed: a frame after the goal lights it, one before puts it out.
    const int lit = gReplay.store->FindFrame(7 * REPLAY_TICKUNITS, false), dark = gReplay.store->FindFrame(2 * REPLAY_TICKUNITS, false);
    ASSERT_GE(lit, 0);
    ASSERT_GE(dark, 0);
    gReplay.recorder->PlayFrame(lit, REPLAY_NONE, true, true, 0);
    EXPECT_EQ(LAMPS_State().mode, 1);
    EXPECT_TRUE(LAMPS_State().on[1]);
    gReplay.recorder->PlayFrame(dark, REPLAY_NONE, true, true, 0);
    EXPECT_EQ(LAMPS_State().mode, 0);
    // The green lamps of a period's end; cleared with the ice.
    ARENA_LightEndLamps();
    EXPECT_EQ(LAMPS_State().mode, 2);
    ARENA_ClearReflectionsAndLamps();
    EXPECT_EQ(LAMPS_State().mode, 0);
    CAMMAN_ResetFixedCamera();
    RMShutdown();
    gReplay.Destroy();
}

// A scene of the built bank seats the six bench players and lights the lamp
// an arena object carries under the scoreboard: the scripts drive them
// through the controllers the match's passes reach, and both are drawn
// while the scene holds them and gone when it stops.
TEST_F(MatchRender, AScenesScriptSeatsTheBenchAndLightsItsLamp) {
    // The scene takes the main camera as a free camera, which applies the
    // off-play details: the bench figures show only where the user's
    // off-play player detail reaches them. A machine that shows every detail.
    const ArenaDetails saved = gArenaDetails;
    gArenaDetails.onplayPlayer = gArenaDetails.offplayPlayer = gArenaDetails.onplayArena =
        gArenaDetails.offplayArena = 255;
    start();
    gArenaDetails = saved;
    std::vector<uint8_t> bank;
    {
        std::FILE* f = std::fopen((game_ + "/GAMEDATA/scdata.sbk").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        uint8_t buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bank.insert(bank.end(), buf, buf + n);
        std::fclose(f);
    }
    std::string why;
    ASSERT_EQ(SPLoadImage(bank.data(), bank.size(), &why), 1) << why;
    struct Unload {
        ~Unload() { SPShutdown(); }
    } unload;
    auto driven = [] {
        std::vector<CController*> cs;
        for (int n = 0; n < 4; ++n)
            if (ArenaObject* o = ARENA_GetObject(n); o && o->controller) cs.push_back(o->controller);
        for (int l = 0; l < 3; ++l)
            for (int n = 0; n < ARENA_SceneListCount(l); ++n)
                if (ArenaObject* o = ARENA_SceneListItem(l, n); o && o->controller) cs.push_back(o->controller);
        return cs;
    };
    // The simulation tick's order: commit, the scene's tick, integrate, advance.
    auto tick = [&] {
        for (CController* c : driven()) c->Commit();
        SPTick();
        const std::vector<CController*> cs = driven();
        for (CController* c : cs) c->Integrate();
        for (CController* c : cs) c->AdvanceTime();
        return int(cs.size());
    };
    SPSelect(80, 0);
    SPStart(0);
    int held = 0;
    for (int t = 0; t < 10; ++t) held = tick();
    ASSERT_EQ(held, 7) << "the lamp and six figures";
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 2; ++i) {
            const CTrajectory* f = BENCHFIG_Trajectory(k, i);
            ASSERT_NE(f, nullptr);
            EXPECT_NEAR(f->m_position.x, -2235, 1) << k << "," << i;
            EXPECT_NEAR(f->m_position.y, 83, 1);
            EXPECT_NEAR(std::fabs(f->m_position.z), 1150 - 300 * k, 1);
            EXPECT_EQ(f->m_position.z > 0, i == 1) << "each kind's second figure on the other bench";
        }
    const CArenaObject* lamp = ARENAOBJ_Get(0);
    ASSERT_NE(lamp, nullptr);
    EXPECT_NEAR(lamp->m_position.y, 2450, 1);
    EXPECT_EQ(lamp->m_lampOn, 1);
    EXPECT_EQ(lamp->m_beamOn, 1);
    EXPECT_NEAR(lamp->m_glowSize, 420, 0.01);

    // Two looks: across the ice at the benches, and at the lamp.
    int frame = 3000;
    auto look = [&](const CVector3& eye, float heading, float pitch) {
        place_camera(eye, heading, pitch, 0.6f);
        clock_.Set(frame += 33);
        RMRender();
        return read_screen();
    };
    // The lamp points down: seen from the side, its beam lights the air
    // below it.
    const CVector3 lampAt(0, 2450, 0);
    auto beam_brightness = [&](const std::vector<uint16_t>& px) {
        CVector3 view;
        float sc[2];
        if (RMWorldToView(&lampAt, &view, sc) != 1) return -1;
        int sum = 0;
        // The air between the lamp and the upper bowl's advertising.
        for (int y = int(sc[1]) + 10; y < int(sc[1]) + 70; ++y)
            for (int x = int(sc[0]) - 6; x <= int(sc[0]) + 6; ++x) {
                if (x < 0 || y < 0 || x >= gScreenWidth || y >= gScreenHeight) continue;
                const RGB c = rgb(px[size_t(y * gScreenWidth + x)]);
                sum += c.r + c.g / 2 + c.b;
            }
        return sum;
    };
    const int benchDrawn = BENCHFIG_DrawnCount(), lampsDrawn = ARENAOBJ_LampsDrawn();
    const std::vector<uint16_t> seated = look(CVector3(-900, 700, 0), 3.14159f, 0.35f);
    EXPECT_EQ(BENCHFIG_DrawnCount() - benchDrawn, 6);
    const std::vector<uint16_t> lit = look(CVector3(0, 1900, 2600), 1.5708f, -0.2f);
    EXPECT_GE(ARENAOBJ_LampsDrawn() - lampsDrawn, 1);
    const int litBright = beam_brightness(lit);

    // The scene stops: the scripts let go, nothing of them is drawn.
    SPStop();
    EXPECT_EQ(tick(), 0);
    const int afterBench = BENCHFIG_DrawnCount(), afterLamps = ARENAOBJ_LampsDrawn();
    const std::vector<uint16_t> empty = look(CVector3(-900, 700, 0), 3.14159f, 0.35f);
    const std::vector<uint16_t> dark = look(CVector3(0, 1900, 2600), 1.5708f, -0.2f);
    EXPECT_EQ(BENCHFIG_DrawnCount(), afterBench);
    EXPECT_EQ(ARENAOBJ_LampsDrawn(), afterLamps);
    const int darkBright = beam_brightness(dark);
    ASSERT_GT(darkBright, 0) << "the lamp's place is in the picture";
    EXPECT_GT(litBright, darkBright * 2) << "the lamp's beam";
    // The figures: jersey-coloured pixels on the benches while seated.
    int changed = 0, jerseys = 0;
    for (size_t i = 0; i < seated.size(); ++i) {
        if (seated[i] == empty[i]) continue;
        ++changed;
        const RGB c = rgb(seated[i]);
        jerseys += (c.b > c.r + 6 && c.b * 2 > c.g + 6) || (c.r > c.b + 6 && c.r * 2 > c.g + 6);
    }
    EXPECT_GT(changed, 300) << "the figures on the benches";
    EXPECT_GT(jerseys, 60);
}

// The scoreboard draws the info record's digits into "SCOR" at its hot
// spots: read back from the texture page, each drawn digit is its font's
// shape, and a field handed over unchanged is not drawn again.
TEST_F(MatchRender, TheScoreboardDrawsItsFieldsIntoItsTexture) {
    // The logos are drawn on the first frame, from the set-up's teams.
    struct KeepSetup {
        GameSetupRecord kept = gGameSetup.setup;
        ~KeepSetup() { gGameSetup.setup = kept; }
    } keep;
    gGameSetup.setup.homeTeam = 5, gGameSetup.setup.awayTeam = 12;
    start();
    CDETAIL_SetViewFlags(0, 1);
    char info[SCOREBOARD_INFOSIZE] = {};
    info[0] = 3, info[1] = 12, info[2] = 21, info[3] = 9;  // scores and shots
    info[4] = 1, info[5] = 5, info[7] = 1;                // 1:05 in the second period
    info[8] = 23, info[18] = 2, info[28] = 0;             // side A's first penalty, 2:00
    ARENA_SetScoreboardInfo(info);
    // The view's switches apply from the frame's view pass on: the first
    // frame shows the scoreboard, the second draws it.
    clock_.Set(2000);
    RMRender();
    RMRender();
    CWorldTexture* t = RMArenaWorld()->FindTexture("T_Scoreboard");
    ASSERT_NE(t, nullptr);
    const TexShapeEntry* scor = t->group->FindShape("SCOR");
    ASSERT_NE(scor, nullptr);
    CTexPage* page = t->group->GetPage(scor->page);
    ASSERT_NE(page, nullptr);
    WINDOW* w = page->Lock();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->bits, 16);
    auto texel = [&](int x, int y) {
        uint16_t v;
        std::memcpy(&v, w->pixels + size_t(y) * size_t(w->stride) + size_t(x) * 2, 2);
        return v;
    };
    // The shape's own pixels where it was drawn (all opaque).
    auto shows = [&](SHAPE* s, int x0, int y0) {
        const uint16_t* p = reinterpret_cast<const uint16_t*>(SHAPE_pixels(s));
        for (int y = 0; y < s->height; ++y)
            for (int x = 0; x < s->width; ++x)
                if (texel(x0 + x, y0 + y) != p[y * s->width + x]) {
                    ADD_FAILURE() << "at " << x0 + x << "," << y0 + y << " texel " << std::hex << texel(x0 + x, y0 + y)
                                  << " shape " << p[y * s->width + x] << std::dec << " page " << w->width << "x" << w->height
                                  << " type " << int(s->type) << " page type " << page->Type();
                    return false;
                }
        return true;
    };
    struct Row {
        int hotspot;
        const char* text; // the characters at the hot spot; ' ' a tens digit not drawn
    };
    int checked = 0;
    for (const Row& r : {Row{3, " 3"}, Row{2, "12"}, Row{0, " 1C05"}, Row{1, " 2"}, Row{18, "23"}, Row{19, " 2C00"},
                         Row{28, " 9"}, Row{29, "21"}, Row{20, "  "}}) {
        int x = 0, y = 0;
        ASSERT_TRUE(SCOREBOARD_HotSpotTexel(r.hotspot, &x, &y)) << r.hotspot;
        const int font = r.hotspot == 0 || r.hotspot == 2 || r.hotspot == 3 ? 0 : r.hotspot == 1 ? 1 : 2;
        for (const char* c = r.text; *c; ++c) {
            const char name[5] = {'N', 'M', char('0' + font), *c == ' ' ? 'B' : *c, 0};
            SHAPE* s = t->group->LocateShape(name);
            ASSERT_NE(s, nullptr) << name;
            EXPECT_TRUE(shows(s, x, y)) << "hot spot " << r.hotspot << " character '" << *c << "'";
            ++checked;
            x += s->width;
        }
    }
    EXPECT_EQ(checked, 24);
    // The teams' logos in the four boxes of side B's first penalty cards,
    // left whole by the fields beside them: the home side's in slots 0 and
    // 2, the away side's in 1 and 3.
    for (int h : {8, 10, 12, 14}) {
        int x0, y0, x1, y1;
        ASSERT_TRUE(SCOREBOARD_LogoBox(h, &x0, &y0, &x1, &y1)) << h;
        SHAPE* logo = t->group->LocateShape(h % 4 == 0 ? "TM05" : "TM12");
        ASSERT_NE(logo, nullptr);
        ASSERT_EQ(x1 - x0, logo->width) << h;
        ASSERT_EQ(y1 - y0, logo->height) << h;
        EXPECT_TRUE(shows(logo, x0, y0)) << "logo box " << h;
    }
    {
        int x0, y0, x1, y1;
        EXPECT_FALSE(SCOREBOARD_LogoBox(4, &x0, &y0, &x1, &y1)); // (0, 0): no logo
    }
    page->Unlock();
    // The same record again: nothing redrawn; one score changed: one field.
    ARENA_SetScoreboardInfo(info);
    RMRender();
    EXPECT_EQ(SCOREBOARD_LastRedrawn(), 0);
    info[0] = 4;
    ARENA_SetScoreboardInfo(info);
    RMRender();
    EXPECT_EQ(SCOREBOARD_LastRedrawn(), 1);
    RMShutdown();
}

// "Crowd LOD": the seat sections and their animated people with it, the
// low-detail stands without it; the crowd's texture stands still without.
// The standing groups: not drawn while seated; standing they rise above the
// tier's top where the picture showed the stand behind; seated again they go.
TEST_F(MatchRender, StandingPeopleRiseAboveTheirTierAndSitDownAgain) {
    start();
    CWorldInstance* section = RMArenaWorld()->FindInstance("I_LOW_PEOP_section1a");
    ASSERT_NE(section, nullptr);
    const CPliModel* model = section->object->model.get();
    int parts[CROWD_GROUPS];
    for (int k = 0; k < CROWD_GROUPS; ++k) {
        parts[k] = model->FindPart(("stand" + std::to_string(k)).c_str());
        ASSERT_GE(parts[k], 0) << k;
    }
    auto shown = [&] {
        int n = 0;
        for (int k : parts) n += section->partMask[size_t(k)];
        return n;
    };
    // From centre ice toward the +x side's lower tier: its top at height
    // 400, the standing row a little behind its front.
    CVector3 view;
    float sc[2] = {-1, -1};
    const CVector3 row(2564, 560, 0);
    for (float heading : {0.0f, 3.14159265f}) {
        CAMMAN_PlaceFixedCamera(CVector3(0, 500, 0), heading, 0.0f, 0.7f);
        clock_.Set(1000);
        RMRender();
        if (RMWorldToView(&row, &view, sc) == 1 && sc[0] >= 40 && sc[1] >= 40 && sc[0] < gScreenWidth - 40 &&
            sc[1] < gScreenHeight - 40)
            break;
    }
    ASSERT_GE(sc[0], 40.0f);
    auto region = [&] {
        std::vector<uint16_t> px = read_screen(), out;
        for (int y = int(sc[1]) - 30; y <= int(sc[1]) + 30; ++y)
            for (int x = int(sc[0]) - 30; x <= int(sc[0]) + 30; ++x) out.push_back(px[size_t(y * gScreenWidth + x)]);
        return out;
    };
    const std::vector<uint16_t> seated = region();
    EXPECT_EQ(shown(), 0);

    CROWD_SetStanding(1.0f);
    EXPECT_EQ(CROWD_StandingCount(), CROWD_SECTIONS * CROWD_GROUPS);
    clock_.Set(1000 + 1200); // half way up: blended in
    RMRender();
    const std::vector<uint16_t> rising = region();
    EXPECT_EQ(shown(), CROWD_GROUPS);
    clock_.Set(1000 + 3100);
    RMRender();
    const std::vector<uint16_t> standing = region();
    int changed = 0, between = 0;
    for (size_t i = 0; i < seated.size(); ++i) {
        changed += seated[i] != standing[i];
        between += rising[i] != seated[i] && rising[i] != standing[i];
    }
    EXPECT_GT(changed, int(seated.size()) / 4) << "the standing row in front of the stand";
    EXPECT_GT(between, 20) << "faded in, not switched";

    // Seated again within 17 s.
    for (int t = 4100; t <= 170000; t += 5000) {
        clock_.Set(1000 + t);
        RMRender();
    }
    EXPECT_EQ(CROWD_StandingCount(), 0);
    EXPECT_EQ(shown(), 0);
    CAMMAN_ResetFixedCamera();
    RMShutdown();
}

// From level with the top tier, its standing people stay behind the upper
// bowl's front (the boxes and the advertising above them) and below its top.
TEST_F(MatchRender, TheTopTiersStandingPeopleStayBehindTheUpperBowlsFront) {
    // A depth buffer, as the match has.
    ASSERT_NE(VORTEL.setvideomode(VORTEL_matchmode(640, 480, 16, 2, 0), 2, 1), 0);
    start();
    dump_dir_ = std::getenv("ARENA_DUMP_DIR");
    place_camera(CVector3(0, 1900, 0), 0, 0.05f, 0.8f);
    clock_.Set(1000);
    RMRender();
    const std::vector<uint16_t> seated = read_screen();
    CROWD_SetStanding(1.0f);
    clock_.Set(1000 + 3100);
    RMRender();
    const std::vector<uint16_t> standing = read_screen();
    dump("top_tier_seated", seated), dump("top_tier_standing", standing);
    // The top tier's groups are up and drawn.
    CWorldInstance* section = RMArenaWorld()->FindInstance("I_UP_PEOP_section1");
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->drawn);
    for (int k = 0; k < CROWD_GROUPS; ++k) {
        const int part = section->object->model->FindPart(("stand" + std::to_string(k)).c_str());
        ASSERT_GE(part, 0) << k;
        EXPECT_TRUE(section->partMask[size_t(part)]) << k;
    }
    // The front's face at z = 0 on the +x side: the boxes' foot, the
    // advertising's top, and a person's height above it.
    auto row = [](float y) {
        const CVector3 at(4598, y, 0);
        CVector3 view;
        std::array<float, 2> sc = {-1, -1};
        EXPECT_EQ(RMWorldToView(&at, &view, sc.data()), 1) << y;
        return sc;
    };
    const std::array<float, 2> foot = row(1930);
    const int x = int(foot[0]), low = int(foot[1]), top = int(row(2270)[1]), above = int(row(2600)[1]);
    ASSERT_GT(x, 100);
    ASSERT_LT(x, gScreenWidth - 100);
    ASSERT_GT(above, 0);
    ASSERT_LT(above + 4, top);
    ASSERT_LT(top + 4, low);
    auto changed = [&](int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int i = x - 100; i < x + 100; ++i)
                n += seated[size_t(y * gScreenWidth + i)] != standing[size_t(y * gScreenWidth + i)];
        return n;
    };
    EXPECT_EQ(changed(top + 1, low - 1), 0) << "people over the boxes or the advertising";
    EXPECT_EQ(changed(above, top - 1), 0) << "people above the advertising";
    CAMMAN_ResetFixedCamera();
    RMShutdown();
}

TEST_F(MatchRender, CrowdDetailFollowsTheDetailSetting) {
    start();
    EXPECT_EQ(CROWD_SectionCount(), CROWD_SECTIONS);
    int* lod = RMCrowdLodFlag();
    ASSERT_EQ(*lod, 1);
    for (int on : {1, 0, 1}) {
        *lod = on;
        CROWD_React(1.0f);
        clock_.Set(clock_.Now() + 1000);
        RMRender();
        if (on)
            EXPECT_GT(CROWD_CellsDrawn(), 20);
        else
            EXPECT_EQ(CROWD_CellsDrawn(), 0) << "the crowd's texture stands still without the detail";
    }
    RMShutdown();
}

// The crowd's detail bindings through the built world: the detailed stands
// with "Crowd LOD", the low-detail ones without; the sections by the
// benches, the tunnel, the penalty box and the corners give way to their
// high-detail seats under the view's crowd switches (bits 9-12).
TEST_F(MatchRender, CrowdBindingsFollowTheDetailAndTheViewsSeatSwitches) {
    start();
    CWorld* w = RMArenaWorld();
    int* lod = RMCrowdLodFlag();
    const char* const names[] = {"I_EXITS_exit0",
                                 "I_LOW_PEOP_section1a",
                                 "I_LOW_ARENA_lower1",
                                 "I_LOW_PEOP_section0a_bn",
                                 "I_LOW_SEATS_section0a_bn_2",
                                 "I_LOW_PEOP_section0b_bn_2",
                                 "I_LOW_PEOP_section0a_tu",
                                 "I_LOW_SEATS_section0b_tu",
                                 "I_seats_bench_hi_7",
                                 "I_seats_tunnel_hi_25",
                                 "I_LOW_PEOP_section8a",
                                 "I_seats_penalty_hi_0",
                                 "I_LOW_SEATS_section1c_2",
                                 "I_seats_any_hi_5"};
    std::vector<CWorldInstance*> column;
    for (const char* n : names) {
        column.push_back(w->FindInstance(n));
        ASSERT_NE(column.back(), nullptr) << n;
    }
    const uint32_t bench = 1u << 9, tunnel = 1u << 10, penalty = 1u << 11, any = 1u << 12;
    struct Row {
        int lod;
        uint32_t flags;
        const char* shown; // one character a column
    };
    for (const Row& r : {Row{1, 0, "11011100001010"}, Row{1, bench, "11000100101010"}, Row{1, tunnel, "11000011011010"},
                         Row{1, bench | tunnel, "11000100111010"}, Row{1, penalty, "11011100000110"},
                         Row{1, any, "11011100001001"}, Row{0, 0, "00100000000000"}, Row{0, bench, "00100000100000"},
                         Row{0, bench | tunnel | penalty | any, "00100000110101"}}) {
        *lod = r.lod;
        CDETAIL_SetViewFlags(0, r.flags);
        RMRender();
        std::string shown;
        for (CWorldInstance* wi : column) shown += wi->visible ? '1' : '0';
        EXPECT_EQ(shown, r.shown) << "detail " << r.lod << " flags " << std::hex << r.flags;
    }
    CDETAIL_SetViewFlags(0, 0);

    // Every instance from the first exit to the upper advertising follows
    // the detail (the tunnel's sections aside, off without their switch);
    // the five low-detail names the other way.
    const std::vector<CWorldInstance*>& all = w->Instances();
    size_t first = 0, last = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i]->name == "I_EXITS_exit0") first = i;
        if (all[i]->name == "I_ADS_UP_ADS") last = i;
    }
    ASSERT_LT(first, last);
    for (int on : {0, 1}) {
        *lod = on;
        RMRender();
        for (size_t i = first; i <= last; ++i)
            EXPECT_EQ(all[i]->visible, all[i]->name.find("_tu") == std::string::npos && on == 1) << all[i]->name;
        for (const char* n : {"I_LOW_ARENA_lower1", "I_LOW_ARENA_upper", "I_LOW_ARENA_ads_no", "I_LOW_ARENA_ads_yes",
                              "I_LOW_ARENA_BOXES"}) {
            CWorldInstance* wi = w->FindInstance(n);
            ASSERT_NE(wi, nullptr) << n;
            EXPECT_EQ(wi->visible, on == 0) << n;
        }
    }
    struct Count {
        const char* prefix;
        int n;
    };
    for (const Count& c : {Count{"I_seats_bench_hi_", 8}, Count{"I_seats_tunnel_hi_", 26}, Count{"I_seats_penalty_hi_", 8},
                           Count{"I_seats_any_hi_", 6}}) {
        int n = 0;
        for (CWorldInstance* wi : all) n += wi->name.rfind(c.prefix, 0) == 0;
        EXPECT_EQ(n, c.n) << c.prefix;
    }

    // The tunnel's six entries are drawn in vertex format 3 and leave 0 behind.
    static std::string formats;
    formats.clear();
    auto inside = [](void*) {
        formats += char('0' + RENDER_getvertexformat());
        return 1;
    };
    auto after = [](void*) {
        formats += char('a' + RENDER_getvertexformat());
        return 1;
    };
    const char* const draws[] = {"D_HIGH_TUN_tunnel",      "D_HIGH_TUN_plaque2",     "D_HIGH_TUN_plaque1",
                                 "D_HIGH_TUN_tunneldoor1", "D_HIGH_TUN_tunneldoor2", "D_HIGH_TUN_tunnel_2"};
    for (const char* n : draws) {
        CWorldDraw* d = w->FindDraw(n);
        ASSERT_NE(d, nullptr) << n;
        d->AddCallback(inside, nullptr, 0, true);
        d->AddCallback(after, nullptr, 1, true);
    }
    CDETAIL_SetViewFlags(0, 1u << 6);
    RMRender();
    CDETAIL_SetViewFlags(0, 0);
    EXPECT_EQ(formats, "3a3a3a3a3a3a");
    EXPECT_TRUE(w->FindInstance("I_HIGH_TUN_plaque1")->visible);
    for (const char* n : draws) {
        w->FindDraw(n)->RemoveCallback(inside);
        w->FindDraw(n)->RemoveCallback(after);
    }
    RMShutdown();
}

// The stands as a player sees them: people in many colours on the tiers at
// full detail, flat colour without; seats with backs behind the benches
// when the view asks for the bench seats.
TEST_F(MatchRender, TheStandsShowPeopleWithDetailAndFlatColourWithout) {
    start();
    int* lod = RMCrowdLodFlag();
    auto picture = [&](int detail, uint32_t flags, const CVector3& eye, float heading, float pitch) {
        *lod = detail;
        return view_with(flags, eye, heading, pitch);
    };
    // The colours seen in the rectangle around a point of the stands.
    auto colours = [&](const std::vector<uint16_t>& px, const CVector3& at, int half, int* seats) {
        CVector3 view;
        float sc[2];
        EXPECT_EQ(RMWorldToView(&at, &view, sc), 1);
        std::set<uint16_t> seen;
        *seats = 0;
        for (int y = std::max(0, int(sc[1]) - half); y < std::min(gScreenHeight, int(sc[1]) + half); ++y)
            for (int x = std::max(0, int(sc[0]) - half); x < std::min(gScreenWidth, int(sc[0]) + half); ++x) {
                const uint16_t v = px[size_t(y * gScreenWidth + x)];
                seen.insert(v);
                const RGB c = rgb(v);
                *seats += c.r > 12 && c.r > 2 * (c.g / 2) + 4 && c.b < c.r; // the seats' dark red
            }
        return int(seen.size());
    };
    dump_dir_ = std::getenv("ARENA_DUMP_DIR");
    // From centre ice at the +x side's middle tier, above the glass.
    const CVector3 eye(0, 500, 0), tiers(3320, 700, 0);
    int seats = 0;
    const std::vector<uint16_t> full = picture(1, 0, eye, 0, 0.1f), flat = picture(0, 0, eye, 0, 0.1f);
    dump("stands_full", full), dump("stands_flat", flat);
    const int many = colours(full, tiers, 40, &seats), few = colours(flat, tiers, 40, &seats);
    EXPECT_GT(many, 40) << "people in the stands";
    EXPECT_LT(few * 4, many) << "the low stands in flat colour";
    // Across the ice at the seats behind the benches: their backs in rows
    // with the bench seats switched on.
    const CVector3 benchEye(-1400, 800, 0), behind(-2450, 420, 0);
    const std::vector<uint16_t> section = picture(1, 0, benchEye, 3.14159f, 0.3f);
    const std::vector<uint16_t> close = picture(1, 1u << 9, benchEye, 3.14159f, 0.3f);
    dump("bench_section", section), dump("bench_hi", close);
    int sectionSeats = 0, closeSeats = 0;
    colours(section, behind, 80, &sectionSeats);
    colours(close, behind, 80, &closeSeats);
    EXPECT_GT(closeSeats, sectionSeats + 100) << "a seat of its own for everyone";
    RMShutdown();
}

// The scoreboard's rigging and the close views' boards, drawn: the spot
// racks with their lamps and the speaker clusters at the four corners; the
// benches' and the boxes' boards each with their own switch only; the
// second exit hidden with the first by the tunnel.
TEST_F(MatchRender, TheRiggingAndTheCloseBoardsShowWithTheirSwitches) {
    start();
    dump_dir_ = std::getenv("ARENA_DUMP_DIR");
    CWorld* w = RMArenaWorld();
    auto picture = [&](uint32_t flags, const CVector3& eye, float heading, float pitch) {
        return view_with(flags, eye, heading, pitch);
    };
    // What changed between two pictures in the square of half size `half`
    // round a point, and how much of that passes `test`.
    struct Change {
        int changed = 0, passed = 0;
    };
    auto change = [&](const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, const CVector3& at, int half,
                      bool (*test)(RGB)) {
        CVector3 view;
        float sc[2];
        Change c;
        EXPECT_EQ(RMWorldToView(&at, &view, sc), 1);
        EXPECT_TRUE(sc[0] >= 0 && sc[0] < gScreenWidth && sc[1] >= 0 && sc[1] < gScreenHeight) << sc[0] << "," << sc[1];
        for (int y = std::max(0, int(sc[1]) - half); y < std::min(gScreenHeight, int(sc[1]) + half); ++y)
            for (int x = std::max(0, int(sc[0]) - half); x < std::min(gScreenWidth, int(sc[0]) + half); ++x) {
                const size_t k = size_t(y * gScreenWidth + x);
                if (a[k] == b[k]) continue;
                ++c.changed;
                c.passed += test(rgb(a[k]));
            }
        return c;
    };

    // From the south end's stands, up at the scoreboard (the fixed camera
    // always shows it): the rigging with and without, by binding it to a
    // switch held off.
    std::vector<std::pair<CWorldInstance*, const int*>> rigging;
    for (const char* kind : {"I_SpotRack", "I_Speaker"})
        for (const char* c : {"NE", "NW", "SE", "SW"}) {
            CWorldInstance* wi = w->FindInstance((std::string(kind) + c).c_str());
            ASSERT_NE(wi, nullptr) << kind << c;
            rigging.push_back({wi, wi->watchInt});
        }
    const CVector3 south(0, 2000, -4300);
    const std::vector<uint16_t> rig = picture(0, south, -1.5708f, -0.3f);
    const int off = 0;
    for (auto& [wi, sw] : rigging) wi->watchInt = &off;
    const std::vector<uint16_t> bare = picture(0, south, -1.5708f, -0.3f);
    for (auto& [wi, sw] : rigging) wi->watchInt = sw;
    dump("rigging", rig), dump("rigging_bare", bare);
    // The lamps' warm light, the speakers' black and grey.
    auto lamp = [](RGB c) { return c.r >= 26 && c.g >= 50 && c.b >= 16 && c.b < c.r; };
    auto dark = [](RGB c) { return c.r < 12 && c.g < 24 && c.b < 12; };
    for (int k = 0; k < 4; ++k) {
        const float sx = (k & 1) ? -1.0f : 1.0f, sz = (k & 2) ? -1.0f : 1.0f, d = std::sqrt(0.5f);
        const Change rack = change(rig, bare, CVector3(sx * d * 1350, 3480, sz * d * 1350), 40, lamp);
        EXPECT_GT(rack.changed, 60) << "rack " << k;
        EXPECT_GE(rack.passed, 5) << "rack " << k << ": its lamps";
        const Change speaker = change(rig, bare, CVector3(sx * d * 800, 3480, sz * d * 800), 25, dark);
        EXPECT_GT(speaker.changed, 60) << "speaker " << k;
        EXPECT_GT(speaker.passed * 10, speaker.changed * 8) << "speaker " << k;
    }

    // The seats of the benches and of the boxes, each looked at across the
    // ice: the wood of their benches only with their own switch.
    // (The boxes' seen through the glass.)
    auto wood = [](RGB c) { return c.r >= 14 && c.r <= 24 && c.g >= 20 && c.g <= 40 && c.b <= 16 && c.r > c.b + 3; };
    struct Look {
        const char* name;
        CVector3 eye, seat;
        float heading;
        uint32_t shows[2], hides;
    };
    for (const Look& l : {Look{"bench", CVector3(-1500, 1000, 700), CVector3(-2253, 82, 700), 3.14159f, {1u << 4, 0}, 1u << 5},
                          Look{"box", CVector3(1500, 1000, 0), CVector3(2231, 82, 350), 0.0f, {1u << 5, 1u << 7}, 1u << 4}}) {
        const std::vector<uint16_t> none = picture(0, l.eye, l.heading, 0.6f);
        for (uint32_t f : l.shows) {
            if (!f) continue;
            const std::vector<uint16_t> px = picture(f, l.eye, l.heading, 0.6f);
            dump((std::string(l.name) + "_shown").c_str(), px);
            const Change c = change(px, none, l.seat, 6, wood);
            EXPECT_GT(c.passed, 40) << l.name << " flags " << f;
        }
        const Change c = change(picture(l.hides, l.eye, l.heading, 0.6f), none, l.seat, 40, wood);
        EXPECT_EQ(c.changed, 0) << l.name << " flags " << l.hides;
    }

    // The tunnel hides both exits.
    for (uint32_t f : {0u, 1u << 6}) {
        CDETAIL_SetViewFlags(0, f);
        RMRender();
        for (const char* n : {"I_EXITS_exit1", "I_EXITS_exit1_2"}) EXPECT_EQ(w->FindInstance(n)->visible, f == 0) << n;
    }
    CDETAIL_SetViewFlags(0, 0);
    RMShutdown();
}

} // namespace

}  // namespace match_render_test
