// World scripts: the reader's rules (variables, bounds, file-name suffixes,
// boxes, light-group ends), the scripts it refuses and where, regions and
// their members, drawing order with callbacks, light groups and
// visibility; and the arena world the data builder writes, read from the
// arena archive with its fast-load pack and drawn through brenka2z into a
// saved frame.
#include "engine/math/projection.h"
#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "engine/texpage/texpage.h"
#include "engine/world/world.h"
#include "gfx/dtex/dtex.h"
#include "gfx/render/render.h"
#include "gfx/tests/brenka_fixture.h"
#include "gfx/xform/xform.h"
#include "platform/fs/fs.h"
#include "sys/archive/archive.h"
#include "tools/mkdata/lib/shapes.h"
#include "tools/mkdata/lib/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

namespace world_test {

namespace {

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// on disk before the caller hands its name to a loader.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
std::vector<uint8_t> readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A small model: a quad standing up to y = 100, textured by the shape "tile".
mkdata::PliModelDesc post() {
    mkdata::PliModelDesc m;
    // The low 24 bits of the colour, 0x8040C0, are the input of the light-group test further down,
    // which expects them halved to 0x402060.
    m.materials = {{"tilemat", "tile", 0x200 | 0x8000, 0xFF8040C0, 0}};
    // The extents matter to the box check: x starts at -10, and the top at y = 100 becomes 250
    // once it has been raised by 150.
    m.positions = {{-10, 0, 0}, {10, 0, 0}, {10, 100, 0}, {-10, 100, 0}};
    m.normals = {{0, 0, -1}};
    m.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    mkdata::PliModelDesc::Group g;
    g.cull = false, g.textured = true;
    g.prims = {{{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 0, 0, 0}}};
    m.groups = {g};
    m.parts = {{"body", 0, 1}};
    return m;
}

// The script around the given sections; each argument replaces one.
struct Script {
    std::string head = "VERSION 4.0\nscriptname test\n";
    std::string variables = "variablecount 2\nvariable LEN 1200\nvariable V3 3\n";
    // The two regions overlap from x = 0 to LEN, which lets the tests ask which one is found for a
    // point inside both.
    std::string regions = "regioncount 2\nregion R_A bounds -<LEN> <LEN> -100 100\nregion R_B bounds 0 5000 -100 100\n";
    // The box numbers differ from the model's real extents, so a reader that kept them would fail
    // the checks for -10 and 250.
    std::string objects = "objectcount 1\nobject O_Post filename post.pli boundingbox 1 2 3 4 5 6 appendvar none\n";
    std::string textures = "texturecount 2\ntexture T_Plain filename tiles keeptextures no backcolour 0 appendvar none\n"
                           "texture T_Var filename tiles keeptextures yes backcolour 0 appendvar V3\n";
    // I_Far sits 100000 along x, far outside the view, with culling off; the visibility test later
    // switches culling on for it.
    std::string instances = "instancecount 2\n"
                            "instance I_Near parentobject O_Post parenttexture T_Plain reflectx no reflectz no cull yes "
                            "position 0 0 0 orientation 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n"
                            "instance I_Far parentobject O_Post parenttexture T_Var reflectx yes reflectz no cull no "
                            "position 100000 0 0 orientation 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n";
    std::string draws = "drawcount 3\ndraw D_Near instance I_Near type model parm none\n"
                        "draw D_Part instance I_Far type partition parm body\n"
                        "draw D_Region instance R_A type region parm none\n";
    // "endless" stands where a group's end word goes: the reader must stop there and not take it
    // for a member or an unknown word.
    std::string lights = "lightgroupcount 1\nlightgroup LG_One word I_Near word I_Far endless\n";
    std::string Text() const { return head + variables + regions + objects + textures + instances + draws + lights; }
};

class World : public Draw {
  protected:
    void SetUp() override {
        Draw::SetUp();
        VORTEL_selectbank(1);
        ASSERT_EQ(VORTEL_opendll("vtenv"), 1);
        gTexPageManager.Init(4 << 20);
        dir_ = tmpdir("world");
        writeFile(dir_ + "/post.pli", mkdata::write_pli(post()));
        mkdata::FshShape tile = mkdata::fsh_pattern("tile", 'x', 16, 16, 3);
        mkdata::FshShape shapes[] = {tile};
        mkdata::Bytes fsh = mkdata::write_fsh(shapes);
        writeFile(dir_ + "/tiles.fsh", fsh);
        writeFile(dir_ + "/tiles_03.fsh", fsh);
        ASSERT_TRUE(plat::set_game_dir(dir_.c_str()));
        RENDER_setviewport(0, 0, 640, 480, 1.0f, 1.0f / 65536);
        view_.m_camera.SetTranslation(0, 50, -500);
        view_.SetupProjection();
        gRenderer.AllocVertices(2500);
        gRenderer.SetView(&view_);
    }
    void TearDown() override {
        // The world goes first because its textures sit in groups of the page manager, and
        // Shutdown() deletes whatever groups are left.
        world_.Free();
        plat::set_game_dir(nullptr);
        gRenderer.SetView(nullptr);
        gRenderer.FreeVertices();
        // Shutdown() destroys the remaining textures one by one, so it has to come before
        // DTEX_reset(), which forgets them.
        gTexPageManager.Shutdown();
        DTEX_reset();
        DTEX_allocstore(0);
        VORTEL_unloaddriver();
        VORTEL_selectbank(0);
        XFORM_reset();
        ResetProjection();
        Draw::TearDown();
    }
    bool parse(const Script& s) {
        std::string text = s.Text();
        world_.SetText(text.data(), text.size(), "test.wms");
        return world_.Parse() == 1;
    }

    std::string dir_;
    CView view_;
    CWorld world_{"Test"};
};

TEST_F(World, ReadsTheSectionsAndLoadsWhatTheyName) {
    world_.AddVariable("LEN", 1500); // the caller's value wins
    ASSERT_TRUE(parse(Script{})) << world_.Error();
    EXPECT_EQ(world_.ScriptName(), "test");
    // Variables are added by bare name but looked up in angle brackets; a minus in front negates
    // the value, and an unknown name reads as 0.
    EXPECT_EQ(world_.GetVariable("<LEN>"), 1500.0f);
    EXPECT_EQ(world_.GetVariable("-<LEN>"), -1500.0f);
    EXPECT_EQ(world_.GetVariable("<NONE>"), 0.0f);

    CWorldRegion* a = world_.FindRegion("R_A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->x0, -1500.0f);
    EXPECT_EQ(a->x1, 1500.0f);
    EXPECT_EQ(a->bound[0], "-<LEN>");
    EXPECT_EQ(a->id, 1);
    EXPECT_EQ(world_.FindRegion("R_B")->id, 2);

    // The box from the model's vertices, its top raised by 150.
    CWorldObject* o = world_.FindObject("O_Post");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->box[3], 250.0f);
    EXPECT_EQ(o->box[0], -10.0f);

    // "none" gives the plain name; a variable of 3 the suffix _03.
    EXPECT_EQ(world_.FindTexture("T_Plain")->file, "tiles.fsh");
    EXPECT_EQ(world_.FindTexture("T_Var")->file, "tiles_03.fsh");
    EXPECT_EQ(world_.FindTexture("T_Plain")->shapes, nullptr);
    EXPECT_NE(world_.FindTexture("T_Var")->shapes, nullptr);
    EXPECT_EQ(world_.FindTexture("T_Var")->group->Flags(), 69u);

    // Instances: shapes bound, flags, position.
    CWorldInstance* near = world_.FindInstance("I_Near");
    ASSERT_NE(near, nullptr);
    const TexShapeEntry* tile = world_.FindTexture("T_Plain")->group->FindShape("tile");
    // Compared by address: the material must point at the group's own entry, not at a copy of it.
    EXPECT_EQ(near->instance->Material(0).shape, tile);
    EXPECT_TRUE(world_.FindInstance("I_Far")->reflectX);
    EXPECT_TRUE(world_.FindInstance("I_Far")->noCull);
    EXPECT_FALSE(near->noCull);
    EXPECT_EQ(world_.FindInstance("I_Far")->instance->World()->m[12], 100000.0f);

    EXPECT_EQ(world_.FindDraw("D_Part")->type, CWorldDraw::PART);
    EXPECT_EQ(world_.FindDraw("D_Part")->part, 0);
    EXPECT_EQ(world_.FindDraw("D_Region")->region, a);

    // The light group ended at "endless".
    CWorldLightGroup* lg = world_.FindLightGroup("LG_One");
    ASSERT_NE(lg, nullptr);
    ASSERT_EQ(lg->members.size(), 2u);
    EXPECT_EQ(lg->members[0].mode, 1); // no colour table: ambient lighting

    // Bounds include their edges; the newest region is found first.
    const float onEdge[3] = {1500, 0, 100}, inBoth[3] = {10, 0, 0}, outside[3] = {9000, 0, 0};
    // x = 1500 is the right edge of R_A and lies inside R_B, and z = 100 is an edge of both. R_B
    // is returned as the later region, while R_A still contains the point.
    EXPECT_EQ(world_.FindRegionAt(onEdge), world_.FindRegion("R_B"));
    EXPECT_TRUE(a->Contains(onEdge));
    EXPECT_EQ(world_.FindRegionAt(inBoth), world_.FindRegion("R_B"));
    EXPECT_EQ(world_.FindRegionAt(outside), nullptr);
    EXPECT_EQ(world_.FindInstance("nothing"), nullptr);
}

// Each case starts from the working script, changes it and names a piece of text that the error
// must contain. Where that text has a line number, it also fixes the place where the reader
// stopped.
TEST_F(World, RefusesBrokenScriptsWithTheLineAndTheReason) {
    struct Case {
        const char* what;
        std::function<void(Script&)> change;
        const char* error;
    } cases[] = {
        {"no version", [](Script& s) { s.head = "scriptname x\n"; }, "line 1: not a world script"},
        {"a missing model",
         [](Script& s) { s.objects = "objectcount 1\nobject O_Post filename gone.pli boundingbox 1 2 3 4 5 6 appendvar none\n"; },
         "line 10: object \"O_Post\": model \"gone.pli\" cannot be loaded"},
        {"a missing shape file",
         [](Script& s) {
             // T_Plain can still be loaded before T_Var fails, so whatever was made for it has to
             // be released again. V3 = 3 turns "gone" into "gone_03.fsh".
             s.textures = "texturecount 2\ntexture T_Plain filename tiles keeptextures no backcolour 0 appendvar none\n"
                          "texture T_Var filename gone keeptextures no backcolour 0 appendvar V3\n";
         },
         "line 13: texture \"T_Var\": shape file \"gone_03.fsh\" cannot be loaded"},
        {"a repeated section", [](Script& s) { s.lights += "regioncount 0\n"; }, "section \"regioncount\" repeated"},
        {"fewer entries than the count",
         [](Script& s) { s.regions = "regioncount 3\nregion R_A bounds 0 1 0 1\nregion R_B bounds 0 1 0 1\n"; },
         "regioncount 3 but only 2 \"region\" entries given"},
        {"more entries than the count",
         [](Script& s) { s.regions = "regioncount 1\nregion R_A bounds 0 1 0 1\nregion R_B bounds 0 1 0 1\n"; },
         "regioncount 1 but more \"region\" entries follow"},
        {"a missing field",
         [](Script& s) { s.objects = "objectcount 1\nobject O_Post boundingbox 1 2 3 4 5 6 appendvar none\n"; },
         "\"filename\" missing in an object"},
        {"a missing section", [](Script& s) { s.draws = ""; }, "\"drawcount\" missing"},
        {"a bad count", [](Script& s) { s.variables = "variablecount -2\n"; }, "bad count \"-2\""},
        {"an absent object",
         [](Script& s) {
             s.instances = "instancecount 1\ninstance I_Near parentobject O_None parenttexture T_Plain reflectx no "
                            "reflectz no cull yes position 0 0 0 orientation 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n";
             // The default draws and lights name I_Far, which the shortened instance list lacks,
             // so both sections are emptied and the absent object is the one thing wrong.
             s.draws = "drawcount 0\n";
             s.lights = "lightgroupcount 0\n";
         },
         "instance \"I_Near\": no object \"O_None\""},
        {"an absent draw target",
         [](Script& s) { s.draws = "drawcount 1\ndraw D_X instance I_None type model parm none\n"; },
         "draw \"D_X\": no instance \"I_None\""},
        {"an absent part",
         [](Script& s) { s.draws = "drawcount 1\ndraw D_X instance I_Near type partition parm legs\n"; },
         "no part \"legs\""},
        {"an absent light-group member",
         [](Script& s) { s.lights = "lightgroupcount 1\nlightgroup LG word I_None end\n"; },
         "light group \"LG\": no instance \"I_None\""},
        {"a light group without its end",
         [](Script& s) { s.lights = "lightgroupcount 1\nlightgroup LG word I_Near\n"; }, "end of script"},
        {"a cut orientation",
         [](Script& s) {
             s.instances = "instancecount 1\ninstance I_Near parentobject O_Post parenttexture T_Plain reflectx no "
                           "reflectz no cull yes position 0 0 0 orientation 1 0 0";
             // The text stops after three of the sixteen orientation numbers. With the later
             // sections in place there would be more words to read, and the script would not end
             // inside the matrix.
             s.draws = s.lights = "";
         },
         "end of script"},
    };
    for (const Case& c : cases) {
        Script s;
        c.change(s);
        world_.AddVariable("kept", 7);
        EXPECT_FALSE(parse(s)) << c.what;
        EXPECT_NE(world_.Error().find(c.error), std::string::npos) << c.what << ": " << world_.Error();
        EXPECT_NE(world_.Error().find("test.wms line "), std::string::npos) << c.what;
        // Nothing half built stays; the caller's variables do.
        EXPECT_EQ(world_.FindInstance("I_Near"), nullptr) << c.what;
        EXPECT_EQ(world_.GetVariable("<kept>"), 7.0f) << c.what;
    }
    // One world object goes through all the cases, so a single texture group left behind by a
    // failed parse would show here.
    EXPECT_EQ(gTexPageManager.GroupCount(), 0);
    EXPECT_EQ(world_.Open("absent.wms"), 0);
}

TEST_F(World, MembersMoveBetweenRegionsAndThePoolRunsOut) {
    ASSERT_TRUE(parse(Script{})) << world_.Error();
    CWorldRegion* a = world_.FindRegion("R_A");
    CWorldRegion* b = world_.FindRegion("R_B");
    // The member follows this array by address: the test moves it by changing pos[0], so the array
    // has to outlive the member.
    float pos[3] = {-100, 0, 0};
    uint32_t h = a->AddMember("Puck", pos, nullptr, nullptr, 1, nullptr);
    EXPECT_EQ(h >> 16, 1u);
    EXPECT_EQ(world_.GetRegionById(h), a);
    pos[0] = 3000; // into R_B
    // The region's id is in the upper 16 bits of a handle, so a move yields a new one; the
    // returned handle is the one to use from here on.
    uint32_t moved = world_.MoveToRegionAt(h);
    EXPECT_EQ(world_.GetRegionById(moved), b);
    EXPECT_TRUE(a->members.empty());
    ASSERT_EQ(b->members.size(), 1u);
    pos[0] = 99999; // in no region: stays
    EXPECT_EQ(world_.MoveToRegionAt(moved), moved);
    EXPECT_EQ(b->members.size(), 1u);
    CWorldMember* m = b->RemoveMember(moved, true);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name, "Empty");
    // 64 members at most; the next one gets no handle.
    int added = 0;
    while (a->AddMember("x", pos, nullptr, nullptr, 0, nullptr)) ++added;
    EXPECT_EQ(added, WORLD_MEMBERPOOL);
}

TEST_F(World, DrawsInListOrderWithCallbacksAroundEachEntry) {
    ASSERT_TRUE(parse(Script{})) << world_.Error();
    // A callback is a plain function pointer with a user pointer, so the lambda cannot capture.
    // The log is static for that reason, and it is cleared because it outlives one run of the
    // test.
    static std::string order;
    order.clear();
    auto note = [](void* u) {
        order += static_cast<const char*>(u);
        return 1;
    };
    CWorldDraw* region = world_.FindDraw("D_Region");
    region->AddCallback(note, const_cast<char*>("after;"), 1, true);
    region->AddCallback(note, const_cast<char*>("before;"), 0, false);
    float pos[3] = {0, 0, 0};
    // m1 carries the function twice and so logs twice; m2 passes null for the second and logs
    // once.
    world_.FindRegion("R_A")->AddMember("m1", pos, note, note, 1, const_cast<char*>("m1;"));
    world_.FindRegion("R_A")->AddMember("m2", pos, note, nullptr, 1, const_cast<char*>("m2;"));
    world_.FindDraw("D_Near")->AddCallback(note, const_cast<char*>("near;"), 0, true);
    world_.FindDraw("D_Part")->AddCallback(note, const_cast<char*>("part;"), 0, true);
    world_.UpdateVisibility();
    world_.DrawAll();
    // Newest entry first; the newest member first, A then B.
    EXPECT_EQ(order, "before;m2;m1;m1;after;part;near;");
    // Both callbacks share this function, yet one removal takes just one of them: "before;", added
    // last, goes and "after;" stays.
    region->RemoveCallback(note);
    order.clear();
    region->Draw();
    EXPECT_EQ(order, "m2;m1;m1;after;");

    // Visibility: the far instance lies outside the view but is never
    // culled; the near one is in view.
    CWorldInstance* near = world_.FindInstance("I_Near");
    CWorldInstance* far = world_.FindInstance("I_Far");
    EXPECT_TRUE(near->drawn);
    EXPECT_TRUE(far->drawn);
    EXPECT_EQ(far->drawFlags, 0xFFFFu);
    far->noCull = false;
    world_.UpdateVisibility();
    EXPECT_FALSE(far->drawn);
    EXPECT_EQ(far->drawFlags, 12345u);
    int shown = 0;
    // The instance reads this variable through the pointer at an update: 0 hides it although it is
    // in view, and 1 shows it again without a further call.
    near->watchInt = &shown;
    world_.UpdateVisibility();
    EXPECT_FALSE(near->drawn);
    shown = 1;
    world_.UpdateVisibility();
    EXPECT_TRUE(near->drawn);

    // A light group bakes material x level into its unlit members.
    gRenderer.SetAmbientLevel(0.3f);
    world_.FindLightGroup("LG_One")->SetIntensity(0.5f);
    EXPECT_EQ(world_.FindLightGroup("LG_One")->intensity, 0.5f);
    // The result lands in the model's prepared vertices. At level 0.5 the channels 0x80, 0x40 and
    // 0xC0 become 0x40, 0x20 and 0x60; the mask leaves alpha out.
    const PliPrepared& p = *near->object->model->Prepared();
    EXPECT_EQ(p.vertices[p.c.indices[0]].colour & 0xFFFFFF, 0x402060u);
    EXPECT_EQ(gRenderer.m_ambient[0], 0.3f) << "the scene's light record is kept";
    gRenderer.SetAmbientLevel(0.5f);
}

// ---------------------------------------------------------------------------
// The arena world through brenka2z

class ArenaWorld : public BrenkaDisplay {
  protected:
    void TearDown() override {
        world_.Free();
        // archive_ stays 0 when the test stopped before mounting, and then there is nothing to
        // unmount.
        if (archive_) FILE_unmountarchive(archive_, 100);
        plat::set_game_dir(nullptr);
        gRenderer.SetView(nullptr);
        gRenderer.FreeVertices();
        gTexPageManager.Shutdown();
        DTEX_reset();
        close_display();
        RENDER_setvertexformat(0);
        XFORM_reset();
        ResetProjection();
        Draw::TearDown();
    }
    CWorld world_{"Arena"};
    int archive_ = 0;
};

TEST_F(ArenaWorld, TheArenaScriptDrawsTheRinkBoardsAndNets) {
    int mode = VORTEL_matchmode(640, 480, 16, 2, 0);
    ASSERT_NE(VORTEL.setvideomode(mode, 2, 1), 0);
    ASSERT_TRUE(plat::set_game_dir(game_.c_str()));
    ASSERT_EQ(FILE_mountarchive("GAMEDATA/ARENAPC.VIV", 0, 100, &archive_), 1);
    gTexPageManager.Init(12 << 20);
    XFORM_reset();
    ResetProjection();

    // The arena's own sizes first, as the arena does.
    world_.AddVariable("RINK_X", 2064);
    world_.AddVariable("RINK_Z", 4800);
    ASSERT_EQ(world_.Open("arena.wms"), 1) << world_.Error();
    EXPECT_EQ(world_.ScriptName(), "arena");
    ASSERT_EQ(world_.Parse(), 1) << world_.Error();
    world_.Close();
    gTexPageManager.DoneCreatingTextures();
    for (const char* name : {"D_IceLogoLayer", "DR_Ice", "D_mbrds_boards_front", "D_NorthNetInside", "D_SouthNetInside",
                             "DR_AboveIce", "D_Glass"})
        EXPECT_NE(world_.FindDraw(name), nullptr) << name;
    EXPECT_EQ(world_.FindRegion("R_Ice")->x1, 2064.0f);
    EXPECT_EQ(world_.FindRegion("R_Ice")->z0, -4800.0f);
    ASSERT_NE(world_.FindLightGroup("LG_UpperBowl"), nullptr);

    // A picture of the arena from a camera on the rink's long axis, pitched
    // down by the angle given.
    CView view;
    // shoot() fills f and view, and pixel() and near() read them, so the checks refer to the
    // latest shot.
    std::vector<uint8_t> f;
    int shots = 0;
    auto shoot = [&](float height, float z, float pitch) {
        view = CView();
        view.m_near = 50, view.m_far = 20000;
        // A rotation about the x axis. For a pitch of 0.45, c is about 0.90 and s about 0.43,
        // which turns the forward axis to (0, -0.43, 0.90): mostly along the rink, partly down.
        const float c = std::cos(pitch), s = std::sin(pitch);
        view.m_camera.m[5] = c, view.m_camera.m[6] = s;   // up tilted towards the far end
        view.m_camera.m[9] = -s, view.m_camera.m[10] = c; // forward tilted down
        view.m_camera.SetTranslation(0, height, z);
        view.SetupProjection();
        world_.ReserveVertices();
        gRenderer.SetView(&view);
        gRenderer.SetLightingMode(2);
        gRenderStateDevice.Reset();

        ASSERT_EQ(WINDOW_display(), 1);
        WINDOW_clear(0);
        ASSERT_EQ(VORTEL.window(VORTELBUFFER_FRONT), 1);
        gRenderer.BeginFrame();
        VORTEL.clearwindow();
        world_.Update();
        // Which instances are seen depends on the view, so this runs after SetView() and before
        // DrawAll().
        world_.UpdateVisibility();
        world_.DrawAll();
        gRenderer.EndFrame();
        gRenderStateDevice.Disable();
        std::string dir = tmpdir("arena");
        std::filesystem::create_directories(dir + "/USER");
        // SCREEN_save() writes below the game directory, so that is pointed at a temporary
        // directory for the save and then back at the game's files for the next shot.
        ASSERT_TRUE(plat::set_game_dir(dir.c_str()));
        const std::string name = "KRV00" + std::to_string(shots++) + ".TGA";
        EXPECT_EQ(SCREEN_save(("USER\\" + name).c_str()), 1);
        ASSERT_TRUE(plat::set_game_dir(game_.c_str()));
        WINDOW_flip();
        f = readfile(dir + "/USER/" + name);
        // 640 x 480 pixels of two bytes are 614400, and the header adds 18.
        ASSERT_EQ(f.size(), 614418u);
    };

    struct RGB {
        int r, g, b;
    };
    auto pixel = [&](int x, int y) {
        // Skips the 18-byte header and joins two bytes, the low one first; pixel (10, 2) is number
        // 1290 and starts at byte 2598. Red is in bits 10 to 14, then come green and blue, each
        // from 0 to 31.
        int v = f[18 + size_t(y * 640 + x) * 2] | f[19 + size_t(y * 640 + x) * 2] << 8;
        return RGB{(v >> 10) & 31, (v >> 5) & 31, v & 31};
    };
    // Whether a pixel within r of where the point lands passes the test.
    auto near = [&](float x, float y, float z, int r, auto test) {
        CVector3 p = view.m_worldToView.TransformPoint(CVector3(x, y, z));
        int sc[2] = {0, 0};
        ProjectPointToScreenInt(p, sc);
        // Without this check a point outside the frame would just give false and let an
        // EXPECT_FALSE pass for the wrong reason.
        EXPECT_TRUE(sc[0] >= 0 && sc[0] < 640 && sc[1] >= 0 && sc[1] < 480) << x << "," << y << "," << z;
        // r = 2 searches 5 by 5 pixels, which leaves room for thin lines and rounding; r = 0 asks
        // for the exact pixel.
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                int px = sc[0] + dx, py = sc[1] + dy;
                if (px >= 0 && px < 640 && py >= 0 && py < 480 && test(pixel(px, py))) return true;
            }
        return false;
    };
    auto iceLike = [](RGB c) { return c.b > 24 && c.r > 18 && c.g > 18; };
    auto redLike = [](RGB c) { return c.r > 18 && c.g < 8 && c.b < 10; };
    auto white = [](RGB c) { return c.r > 24 && c.g > 24 && c.b > 24; };
    // From behind the home net, in front of the end stands, looking down
    // the rink: the ice, pale and bluish, with the red centre line across it.
    shoot(3000, -5600, 0.45f);
    EXPECT_TRUE(near(600, 0, -1700, 0, iceLike));
    EXPECT_TRUE(near(-900, 0, 2200, 0, iceLike));
    EXPECT_TRUE(near(600, 1, 0, 2, redLike));
    // The boards along both sides.
    EXPECT_TRUE(near(2030, 120, -1500, 1, white));
    EXPECT_TRUE(near(-2030, 120, 1500, 1, white));
    // The far net's red crossbar, and the end stands rising behind the glass.
    EXPECT_TRUE(near(0, 188, 4252, 2, redLike));
    // The frame is cleared to black, so a colour other than black means that something was drawn
    // there.
    EXPECT_TRUE(near(0, 1500, 5000, 3, [](RGB c) { return c.r + c.g + c.b > 0; }));
    // Looking down at the home net from behind: its crossbar shows through
    // the mesh, and nothing red lies behind it.
    shoot(3000, -5600, 1.1f);
    EXPECT_TRUE(near(0, 188, -4252, 2, redLike));
    EXPECT_FALSE(near(0, 188, -4400, 0, redLike)) << "behind the near net";
}

} // namespace

}  // namespace world_test
