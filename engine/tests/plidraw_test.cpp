// Models drawn through brenka2z and the rasteriser, read back from a saved
// frame: a lit skater drawn plainly, by segment matrices and skinned on bone
// matrices, a pose and a step after it, against small golden frames.
#include "engine/anim/playback.h"
#include "engine/math/projection.h"
#include "engine/plissen/frameprof.h"
#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "engine/skeleton/cpliskeleton.h"
#include "gfx/draw2d/draw2d.h"
#include "gfx/render/render.h"
#include "gfx/tests/brenka_fixture.h"
#include "gfx/xform/xform.h"
#include "platform/fs/fs.h"
#include "shell/clock/clock.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/characters.h"
#include "tools/mkdata/lib/models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace plidraw_test {

namespace {

std::vector<uint8_t> readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct RGB {
    int r, g, b;
    int sum() const { return r + g + b; }
};

// Rotation about the z axis through a point, for row vectors.
CMatrix4 rotateAbout(const mkdata::Vec3& p, float angle) {
    CMatrix4 to, rot, back;
    to.SetTranslation(-p[0], -p[1], -p[2]);
    float c = std::cos(angle), s = std::sin(angle);
    rot.m[0] = c, rot.m[1] = s, rot.m[4] = -s, rot.m[5] = c;
    back.SetTranslation(p[0], p[1], p[2]);
    return to.Multiply(rot).Multiply(back);
}

class PliFrame : public BrenkaDisplay {
  protected:
    void SetUp() override {
        BrenkaDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        int mode = VORTEL_matchmode(640, 480, 16, 2, 0);
        ASSERT_NE(VORTEL.setvideomode(mode, 2, 1), 0);
        XFORM_reset();
        ResetProjection();
        view_.m_camera.SetTranslation(0, 100, -400);
        view_.m_near = 10, view_.m_far = 5000;
        view_.SetupProjection();
        gRenderer.AllocVertices(2500);
        gRenderer.SetView(&view_);
        gRenderer.SetLightingMode(2);
        gRenderer.SetAmbientLevel(0.5f);
        gRenderer.SetLightLevel(1.0f);
        gRenderer.SetLightDirection(CVector3(1.0f, 0.75f, -0.5f));
        auto bytes = mkdata::write_pli(mkdata::skater_model());
        void* image = MEM_alloc("PLIMODEL", int(bytes.size()), 0);
        std::memcpy(image, bytes.data(), bytes.size());
        ASSERT_TRUE(model_.Attach(image, bytes.size()));
    }
    void TearDown() override {
        gRenderer.SetView(nullptr);
        gRenderer.FreeVertices();
        close_display();
        RENDER_setvertexformat(0);
        XFORM_reset();
        ResetProjection();
        Draw::TearDown();
    }

    // Draws through draw() into a cleared frame and reads it back.
    template <class F>
    std::vector<uint16_t> frame(F draw) {
        EXPECT_EQ(WINDOW_display(), 1);
        WINDOW_clear(0);
        EXPECT_EQ(VORTEL.window(VORTELBUFFER_FRONT), 1);
        gRenderer.BeginFrame();
        VORTEL.clearwindow();
        draw();
        gRenderer.EndFrame();
        std::string dir = tmpdir("pliframe");
        std::filesystem::create_directories(dir + "/USER");
        EXPECT_TRUE(plat::set_game_dir(dir.c_str()));
        // Each frame of a test in a file of its own, to be looked at.
        char name[32];
        std::snprintf(name, sizeof name, "USER\\KRV%03d.TGA", frames_);
        EXPECT_NE(SCREEN_save(name), 0);
        plat::set_game_dir(nullptr);
        WINDOW_flip();
        std::snprintf(name, sizeof name, "/USER/KRV%03d.TGA", frames_++);
        std::vector<uint8_t> f = readfile(dir + name);
        EXPECT_EQ(f.size(), 614418u);
        std::vector<uint16_t> px(640 * 480);
        if (f.size() == 614418u)
            for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(f[18 + 2 * i] | f[19 + 2 * i] << 8);
        return px;
    }
    static RGB at(const std::vector<uint16_t>& px, int x, int y) {
        int p = px[size_t(y * 640 + x)];
        return RGB{(p >> 10) & 31, (p >> 5) & 31, p & 31};
    }
    static std::pair<int, int> screen(const CView& v, float x, float y, float z) {
        CVector3 p = v.m_worldToView.TransformPoint(CVector3(x, y, z));
        int s[2] = {0, 0};
        ProjectPointToScreenInt(p, s);
        return {s[0], s[1]};
    }
    static int differing(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
        return n;
    }
    // A small golden: every 8th pixel of every 8th row. Written when
    // PLI_WRITE_GOLDEN is set; otherwise compared, allowing a few samples
    // along edges to differ between builds.
    void golden(const char* name, const std::vector<uint16_t>& px) {
        std::vector<uint8_t> small;
        for (int y = 0; y < 480; y += 8)
            for (int x = 0; x < 640; x += 8) {
                uint16_t p = px[size_t(y * 640 + x)];
                small.push_back(uint8_t(p)), small.push_back(uint8_t(p >> 8));
            }
        std::string path = std::string(ENGINE_GOLDEN_DIR) + "/" + name;
        if (std::getenv("PLI_WRITE_GOLDEN")) {
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(small.data()),
                                                        std::streamsize(small.size()));
            return;
        }
        std::vector<uint8_t> want = readfile(path);
        ASSERT_EQ(want.size(), small.size()) << path;
        int off = 0;
        for (size_t i = 0; i < small.size(); i += 2) off += small[i] != want[i] || small[i + 1] != want[i + 1];
        EXPECT_LE(off, 24) << name;
    }

    CView view_;
    CPliModel model_;
    int frames_ = 0;
};

TEST_F(PliFrame, ASkaterDrawnPlainBySegmentsAndSkinned) {
    const auto& bones = mkdata::character_bones();
    CPliInstance* plainInst = model_.NewInstance(0, PLI_LIGHTING, nullptr);
    ASSERT_NE(plainInst, nullptr);
    auto plain = frame([&] { plainInst->Draw(); });

    // Lit from the upper right and the front: the torso's front is the
    // jersey's blue, brighter than the ambient half alone.
    auto [tx, ty] = screen(view_, 0, 128, -12);
    RGB torso = at(plain, tx, ty);
    EXPECT_GT(torso.b, 10);
    EXPECT_LT(torso.r, torso.b);
    auto [ox, oy] = screen(view_, 80, 128, 0);
    EXPECT_EQ(at(plain, ox, oy).sum(), 0);
    // The left arm (+x, to the right on the screen) hangs by the body.
    auto [ax, ay] = screen(view_, 22, 105, -5);
    EXPECT_GT(at(plain, ax, ay).sum(), 0);

    // By segment matrices, all identity: the same picture.
    CPliInstance* segInst = model_.NewInstance(0, PLI_LIGHTING | PLI_SEGMENTMATRICES, nullptr);
    ASSERT_TRUE(segInst->Flags() & PLII_SEGMENTS);
    for (size_t i = 0; i < bones.size(); ++i) segInst->SegmentMatrices()[i].SetIdentity();
    auto bySegments = frame([&] { segInst->Draw(); });
    EXPECT_LE(differing(plain, bySegments), 40);

    // Skinned on bone matrices in the rest pose: the same picture again.
    CMatrix4 world;
    std::vector<CMatrix4> local(bones.size()), bone(bones.size());
    auto pose = [&] {
        std::vector<CMatrix4> global(bones.size());
        for (size_t i = 0; i < bones.size(); ++i) {
            int parent = bones[i].parent;
            global[i] = parent < 0 ? local[i] : local[i].Multiply(global[size_t(parent)]);
            bone[i] = global[i].Multiply(world).Multiply(view_.m_worldToView);
        }
    };
    pose();
    CPliInstance* skinned = model_.NewInstance(0, PLI_LIGHTING, nullptr);
    skinned->BindBones(&world, bone.data(), int(bone.size()));
    auto rest = frame([&] { skinned->Draw(); });
    EXPECT_LE(differing(plain, rest), 200);
    golden("skater_rest.bin", rest);

    // The left arm raised at the shoulder and bent at the elbow: the hand
    // leaves the side, the arm shows above the shoulder, the elbow's skin
    // stretches between the two.
    local[3] = rotateAbout(bones[3].origin, 2.2f);
    local[4] = rotateAbout(bones[4].origin, 0.6f);
    pose();
    auto raised = frame([&] { skinned->Draw(); });
    EXPECT_EQ(at(raised, ax, ay).sum(), 0);
    auto [ux, uy] = screen(view_, 31, 155, -5);
    EXPECT_GT(at(raised, ux, uy).sum(), 0);
    EXPECT_EQ(at(rest, ux, uy).sum(), 0);
    golden("skater_raised.bin", raised);

    // One step on: the whole character moved right, the picture with it.
    world.SetTranslation(40, 0, 0);
    pose();
    auto stepped = frame([&] { skinned->Draw(); });
    auto [sx, sy] = screen(view_, 40, 128, -12);
    EXPECT_GT(at(stepped, sx, sy).b, 10);
    auto [lx, ly] = screen(view_, -15, 128, -12);
    EXPECT_EQ(at(stepped, lx, ly).sum(), 0);
    EXPECT_GT(at(raised, lx, ly).sum(), 0);

    delete plainInst;
    delete segInst;
    delete skinned;
    EXPECT_EQ(model_.InstanceCount(), 0);
}

TEST_F(PliFrame, ASkaterSkinnedOnTheGameSkeletonStridesFromTheBank) {
    // The game's skeleton, and a second copy of the skater bound to it (the
    // first stays as written, for the plain picture).
    auto file = mkdata::write_4db(mkdata::character_skeleton());
    CPliSkeleton skeleton(PLI_ReadSkeleton(file.data(), int(file.size()), "skel0001.4db"));
    ASSERT_NE(skeleton.File(), nullptr);
    const PliSkeletonFile* s = skeleton.File();
    auto bytes = mkdata::write_pli(mkdata::skater_model());
    void* image = MEM_alloc("PLIMODEL", int(bytes.size()), 0);
    std::memcpy(image, bytes.data(), bytes.size());
    CPliModel bound;
    ASSERT_TRUE(bound.Attach(image, bytes.size()));
    EXPECT_EQ(skeleton.BindModel(&bound), int(mkdata::character_bones().size()));

    CHeldClock clock;
    clock.Init(1000, 1);
    clock.Set(0);
    ASSERT_TRUE(ANInit(0, 0, &clock, &clock));
    CPliSkeletonInstance body(&skeleton, 0, 0);
    CPliInstance* skinned = bound.NewInstance(0, PLI_LIGHTING, nullptr);
    ASSERT_EQ(body.BindInstance(skinned), 1);

    // At rest (a still frame of the rest positions, every angle 0) the
    // skinned skater is the plain one.
    mkdata::AnimSource still;
    still.name = "rest";
    std::vector<int> rest(mkdata::CHAR_ANIMCHANNELS, 0);
    for (int j = 0; j < s->positional; ++j)
        for (int k = 0; k < 3; ++k) rest[size_t(3 + 3 * j + k)] = int(mkdata::character_skeleton().joints[size_t(j)].rest[size_t(k)]);
    still.frames = {rest};
    auto stillRecord = mkdata::encode_anim(still);
    CAnimRequest q;
    q.animation = AnimRecord{stillRecord.data(), int(stillRecord.size())};
    ASSERT_NE(ANStart(&body.Chain(), q), nullptr);
    CPliInstance* plainInst = model_.NewInstance(0, PLI_LIGHTING, nullptr);
    auto plain = frame([&] { plainInst->Draw(); });
    auto atRest = frame([&] {
        body.Pose();
        body.UpdateBones(view_);
        skinned->Draw();
    });
    EXPECT_LE(differing(plain, atRest), 200);

    // From the side from here on (the skater faces to the right).
    view_.m_camera = CMatrix4(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, -400, 100, 0, 1);
    view_.SetupProjection();
    auto sideRest = frame([&] {
        body.UpdateBones(view_);
        skinned->Draw();
    });
    // A stride from the bank (bank 6, index 0x0B), replacing the still pose:
    // crouched and leaning, then one frame on the legs have moved.
    mkdata::AnimSource strideSource = mkdata::character_banks()[6].anims[0x0B];
    auto stride = mkdata::encode_anim(strideSource);
    q.animation = AnimRecord{stride.data(), int(stride.size())};
    ASSERT_NE(ANStart(&body.Chain(), q), nullptr);
    auto pose = [&] {
        body.Advance();
        body.Pose();
        body.UpdateBones(view_);
        skinned->Draw();
    };
    auto first = frame(pose);
    golden("skater_stride0.bin", first);
    // Crouched and leaning forward: the back of the head is not where it
    // stood.
    auto [hx, hy] = screen(view_, 0, 165, 8);
    EXPECT_GT(at(sideRest, hx, hy).sum(), 0);
    EXPECT_EQ(at(first, hx, hy).sum(), 0);
    clock.Add(2 * 330);
    auto later = frame(pose);
    EXPECT_EQ(body.Chain()->frame, 2);
    golden("skater_stride2.bin", later);
    EXPECT_GT(differing(first, later), 100);
    // Mirrored, from the front, the picture is the other way round (the
    // stick in the other hand).
    view_.m_camera.SetIdentity();
    view_.m_camera.SetTranslation(0, 100, -400);
    view_.SetupProjection();
    auto posed = [&] {
        body.Pose();
        body.UpdateBones(view_);
        skinned->Draw();
    };
    auto unmirrored = frame(posed);
    ANSetFlags(body.Chain(), ANS_MIRROR);
    auto mirrored = frame(posed);
    EXPECT_GT(differing(unmirrored, mirrored), 100);
    // The screen's middle lies between columns 319 and 320; edges may fall
    // a pixel apart either way.
    int covered = 0, unlike = 0;
    for (int y = 1; y < 479; ++y)
        for (int x = 1; x < 639; ++x) {
            if (at(unmirrored, x, y).sum() == 0) continue;
            ++covered;
            bool near = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) near |= at(mirrored, 639 - x + dx, y + dy).sum() > 0;
            unlike += !near;
        }
    EXPECT_GT(covered, 2000);
    EXPECT_LT(unlike, covered / 20) << covered;

    delete skinned;
    delete plainInst;
    ANShutdown();
}

TEST_F(PliFrame, AModelOutsideTheViewDrawsNothingAndPopsItsRange) {
    CMatrix4 left;
    left.SetTranslation(-5000, 0, 0);
    CPliInstance* inst = model_.NewInstance(0, PLI_LIGHTING, &left);
    int depth = gRenderer.RangeDepth();
    auto px = frame([&] {
        inst->BeginDraw(0xFFFF);
        EXPECT_TRUE(inst->Flags() & PLII_OUTSIDE);
        inst->Draw();
        inst->EndDraw();
    });
    EXPECT_EQ(gRenderer.RangeDepth(), depth);
    int lit = 0;
    for (uint16_t p : px) lit += p != 0;
    EXPECT_EQ(lit, 0);
    delete inst;
}

TEST_F(PliFrame, TheRinkBoardsAndNetDrawFromAbove) {
    auto make = [](mkdata::PliModelDesc d) {
        auto bytes = mkdata::write_pli(d);
        auto m = std::make_unique<CPliModel>();
        void* image = MEM_alloc("PLIMODEL", int(bytes.size()), 0);
        std::memcpy(image, bytes.data(), bytes.size());
        m->Attach(image, bytes.size());
        return m;
    };
    auto rink = make(mkdata::rink_model()), boards = make(mkdata::boards_model()), net = make(mkdata::net_model());
    // High above centre ice, looking down.
    CMatrix4 cam(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 6000, 0, 1);
    view_.m_camera = cam;
    view_.m_far = 20000;
    view_.SetupProjection();
    CPliInstance* r = rink->NewInstance(0, PLI_LIGHTING, nullptr);
    CPliInstance* b = boards->NewInstance(0, PLI_LIGHTING, nullptr);
    CMatrix4 goal;
    goal.SetTranslation(2700, 0, 0);
    CPliInstance* n = net->NewInstance(0, PLI_LIGHTING, &goal);
    auto px = frame([&] {
        r->Draw();
        b->Draw();
        n->Draw();
    });
    // The centre line (a few pixels wide from up here) is red, the ice
    // beside it pale.
    auto [cx, cy] = screen(view_, 0, 0, 300);
    bool red = false;
    for (int x = cx - 3; x <= cx + 3; ++x) red |= at(px, x, cy).r > at(px, x, cy).b + 4;
    EXPECT_TRUE(red);
    auto [ix, iy] = screen(view_, 300, 0, 300);
    RGB ice = at(px, ix, iy);
    EXPECT_GT(ice.sum(), 30);
    delete r;
    delete b;
    delete n;
}


// Near-plane drawing: a camera at the origin looking along +z with near 10,
// so world and view space are one.
constexpr float NEARZ = 10.0f;

struct CV {
    mkdata::Vec3 p;
    uint32_t c;
};

// The colour a point t of the way from a to b gets.
uint32_t mix(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        float ca = float((a >> s) & 0xFF), cb = float((b >> s) & 0xFF);
        out |= uint32_t(std::clamp(ca + (cb - ca) * t, 0.0f, 255.0f)) << s;
    }
    return out;
}

// The polygon cut by z = near by hand: what should be drawn.
std::vector<CV> cutAtNear(const std::vector<CV>& in) {
    std::vector<CV> out;
    for (size_t i = 0; i < in.size(); ++i) {
        const CV &s = in[i], &e = in[(i + 1) % in.size()];
        if (s.p[2] >= NEARZ) out.push_back(s);
        if ((s.p[2] >= NEARZ) != (e.p[2] >= NEARZ)) {
            float t = (NEARZ - s.p[2]) / (e.p[2] - s.p[2]);
            out.push_back({{s.p[0] + (e.p[0] - s.p[0]) * t, s.p[1] + (e.p[1] - s.p[1]) * t, NEARZ}, mix(s.c, e.c, t)});
        }
    }
    return out;
}

CVector4 v4(const mkdata::Vec3& p) {
    return CVector4(p[0], p[1], p[2], 1.0f);
}

// The reference: a cut polygon of 4 vertices drawn as one quad through the
// render-state device, everything in front of the near plane.
void drawReference(const std::vector<CV>& q) {
    ASSERT_EQ(q.size(), 4u);
    CVector4 p[4] = {v4(q[0].p), v4(q[1].p), v4(q[2].p), v4(q[3].p)};
    gRenderStateDevice.DrawQuad(&p[0], &p[1], &p[2], &p[3], q[0].c, q[1].c, q[2].c, q[3].c);
}

// Screen vertices (32 bytes apart) of world points with colours, as the
// 3-D line and quad drawing takes them.
std::vector<PliVertex> screenVertices(const std::vector<CV>& in, std::vector<CVector3>& world) {
    world.clear();
    for (const CV& v : in) world.push_back(CVector3(v.p[0], v.p[1], v.p[2]));
    std::vector<PliVertex> out(in.size());
    gRenderer.TransformToScreen(int(in.size()), world.data(), reinterpret_cast<VORTELVERTEX*>(out.data()), nullptr);
    for (size_t i = 0; i < in.size(); ++i) out[i].colour = in[i].c, out[i].colour2 = 0;
    return out;
}

class NearFrame : public PliFrame {
  protected:
    void SetUp() override {
        PliFrame::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        view_.m_camera = CMatrix4();
        view_.m_near = NEARZ, view_.m_far = 5000;
        view_.SetupProjection();
    }
    static int lit(const std::vector<uint16_t>& px) {
        int n = 0;
        for (uint16_t p : px) n += p != 0;
        return n;
    }
};

constexpr uint32_t RED = 0xFFFF0000, GREEN = 0xFF00FF00, BLUE = 0xFF0000FF;

TEST_F(NearFrame, AModelTriangleThroughTheNearPlaneIsCutInViewSpace) {
    // One unculled triangle, two corners ahead and one behind the eye.
    const std::vector<CV> tri = {{{-15, -10, 100}, RED}, {{15, -10, 100}, RED}, {{0, -5, -100}, GREEN}};
    mkdata::PliModelDesc d;
    d.materials.push_back({"tri", "", 0, 0xFFFFFFFF, 0});
    for (const CV& v : tri) d.positions.push_back(v.p);
    d.normals.push_back({0, 1, 0});
    mkdata::PliModelDesc::Group g;
    g.cull = false;
    g.prims.push_back({{0, 1, 2}, {0, 0, 0}, {0, 0, 0}});
    d.groups.push_back(g);
    d.parts.push_back({"all", 0, 1});
    // The same triangle 50 back on a segment whose matrix brings it forward.
    mkdata::PliModelDesc ds = d;
    for (auto& v : ds.positions) v[2] -= 50;
    ds.segments.push_back({"seg", 0, 3, 0, 1, 0, 0, 0, {0, 0, 0}});
    ds.segmentMatrices = 1;
    auto load = [](const mkdata::PliModelDesc& desc, CPliModel& model) {
        auto bytes = mkdata::write_pli(desc);
        void* image = MEM_alloc("PLIMODEL", int(bytes.size()), 0);
        std::memcpy(image, bytes.data(), bytes.size());
        return model.Attach(image, bytes.size());
    };
    CPliModel model, segmented;
    ASSERT_TRUE(load(d, model));
    ASSERT_TRUE(load(ds, segmented));
    CPliInstance* inst = model.NewInstance(0, 0, nullptr);
    CPliInstance* seg = segmented.NewInstance(0, PLI_SEGMENTMATRICES, nullptr);
    ASSERT_NE(seg->SegmentMatrices(), nullptr);
    seg->SegmentMatrices()[0].SetTranslation(0, 0, 50);
    for (CPliModel* m : {&model, &segmented}) {
        PliPrepared& p = *m->Prepared();
        for (size_t k = 0; k < p.vertices.size(); ++k) p.vertices[k].colour = tri[size_t(p.c.remap[k])].c;
    }
    auto want = frame([&] { drawReference(cutAtNear(tri)); });
    for (CPliInstance* i : {inst, seg}) {
        auto drawn = frame([&] { i->Draw(); });
        // The cut leaves the bottom of the screen covered, shaded from red
        // toward green where the triangle meets the near plane.
        EXPECT_GT(lit(want), 640 * 60);
        EXPECT_LT(differing(drawn, want), 640 * 4) << "pixels off the hand-cut triangle";
        RGB bottom = at(drawn, 320, 479);
        EXPECT_GT(bottom.g, 2);
        EXPECT_GT(bottom.r, 2);
        EXPECT_EQ(bottom.b, 0);
    }
    delete inst;
    delete seg;
}

TEST_F(NearFrame, LinesAndQuadsIn3DAreCutAtTheNearPlane) {
    // A floor quad from ahead to behind the eye, and one wholly ahead.
    const std::vector<CV> floor = {{{-15, -10, 100}, RED}, {{15, -10, 100}, RED},
                                   {{15, -10, -100}, BLUE}, {{-15, -10, -100}, BLUE}};
    const std::vector<CV> ahead = {{{10, 5, 200}, GREEN}, {{20, 5, 200}, GREEN},
                                   {{20, 15, 200}, GREEN}, {{10, 15, 200}, GREEN}};
    std::vector<CV> both = floor;
    both.insert(both.end(), ahead.begin(), ahead.end());
    std::vector<CVector3> world;
    std::vector<PliVertex> sv = screenVertices(both, world);
    const uint32_t quads[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    auto drawn = frame([&] {
        gRenderer.DrawQuads3D(2, reinterpret_cast<VORTELVERTEX*>(sv.data()), quads, 0, 0, world.data());
    });
    auto want = frame([&] {
        drawReference(cutAtNear(floor));
        drawReference(ahead);
    });
    EXPECT_GT(lit(want), 640 * 60);
    EXPECT_LT(differing(drawn, want), 640 * 4);
    auto [gx, gy] = screen(view_, 15, 10, 200);
    EXPECT_GT(at(drawn, gx, gy).g, 20);

    // Lines: one from ahead to behind the eye runs up off the screen from
    // its front end; one wholly ahead is drawn as it stands.
    const std::vector<CV> lines = {{{0, 5, 100}, GREEN}, {{0, 5, -100}, GREEN},
                                   {{-8, -8, 200}, RED}, {{8, -8, 200}, RED}};
    sv = screenVertices(lines, world);
    const uint32_t pairs[4] = {0, 1, 2, 3};
    auto px = frame([&] {
        gRenderer.DrawLines3D(2, reinterpret_cast<VORTELVERTEX*>(sv.data()), pairs, 0, 0, world.data());
    });
    auto [lx, ly] = screen(view_, 0, 5, 100);
    // The brightest pixel within 3 of a point (the lines are one pixel wide).
    auto near = [&](int x, int y) {
        RGB best{0, 0, 0};
        for (int j = std::max(0, y - 3); j <= std::min(479, y + 3); ++j)
            for (int k = x - 3; k <= x + 3; ++k)
                if (at(px, k, j).sum() > best.sum()) best = at(px, k, j);
        return best;
    };
    ASSERT_GT(ly, 10);
    EXPECT_GT(near(lx, ly / 2).g, 20) << "the cut line reaches up the screen";
    EXPECT_GT(near(lx, 0).g, 20);
    EXPECT_EQ(near(lx, ly + 8).sum(), 0) << "nothing below its front end";
    auto [rx, ry] = screen(view_, 0, -8, 200);
    EXPECT_GT(near(rx, ry).r, 20);
}

TEST_F(NearFrame, TheDepthOverrideHoldsNearCutVerticesAtItsDepth) {
    // A floor quad from ahead to behind the eye whose screen vertices were
    // set to depth 0.5 (as an instance's SetDepth does), then a wall across
    // the screen at depth 0.4 drawn over it in screen space.
    const std::vector<CV> floor = {{{-15, -2, 100}, RED}, {{15, -2, 100}, RED},
                                   {{15, -2, -100}, RED}, {{-15, -2, -100}, RED}};
    std::vector<CVector3> world;
    std::vector<PliVertex> sv = screenVertices(floor, world);
    for (PliVertex& v : sv) v.z = 0.5f;
    const uint32_t quad[4] = {0, 1, 2, 3};
    auto scene = [&](bool over) {
        return frame([&] {
            gRenderer.SetDepthOverride(over, 0.5f);
            gRenderer.DrawQuads3D(1, reinterpret_cast<VORTELVERTEX*>(sv.data()), quad, 0, 0, world.data());
            gRenderer.SetDepthOverride(false);
            const float z = NEARZ + 0.4f * (5000 - NEARZ);
            const CVector4 w[4] = {{0, 0, z, 1}, {640, 0, z, 1}, {640, 480, z, 1}, {0, 480, z, 1}};
            gRenderStateDevice.Push(RSD_TRANSFORM, 2);
            gRenderStateDevice.DrawQuad(&w[0], &w[1], &w[2], &w[3], BLUE);
            gRenderStateDevice.Pop(RSD_TRANSFORM);
        });
    };
    auto plain = scene(false), over = scene(true);
    // Without the override the cut corners come out at the near plane's
    // depth and most of the floor stays in front of the wall.
    int redPlain = 0, redOver = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        redPlain += ((plain[i] >> 10) & 31) > 20;
        redOver += ((over[i] >> 10) & 31) > 20;
    }
    EXPECT_GT(redPlain, 640 * 40);
    EXPECT_EQ(redOver, 0) << "the whole floor lies at 0.5, behind the wall";
    EXPECT_GT(at(over, 320, 330).b, 20);
    EXPECT_FALSE(gRenderer.DepthOverride());
}

TEST_F(PliFrame, TheDrawingMarkersCountAnInstancesWork) {
    CFrameProfiler& prof = FrameProfiler();
    const int pre = gRenderer.PreRenderMarker(), render = gRenderer.RenderMarker(), skin = gRenderer.SkinMarker();
    EXPECT_EQ(prof.Marker(pre)->name, "PreRender");
    EXPECT_EQ(prof.Marker(pre)->colour, 0xFFFF5050u);
    EXPECT_EQ(prof.Marker(render)->name, "Render");
    EXPECT_EQ(prof.Marker(skin)->name, "PreRender");
    EXPECT_EQ(prof.Marker(skin)->colour, 0xFFAA00AAu);
    prof.ClearCounts();
    CPliInstance* plain = model_.NewInstance(0, PLI_LIGHTING, nullptr);
    frame([&] { plain->Draw(); });
    EXPECT_EQ(prof.Marker(pre)->spans, 1u);
    EXPECT_EQ(prof.Marker(render)->spans, 1u);
    EXPECT_EQ(prof.Marker(skin)->spans, 0u);
    // Skinned, in parts: one preparation with its skinned transform, a
    // render span per part.
    std::vector<CMatrix4> bones(32, view_.m_worldToView);
    CMatrix4 world;
    plain->BindBones(&world, bones.data(), int(bones.size()));
    frame([&] {
        plain->BeginDraw(0xFFFF);
        plain->DrawPart(0);
        plain->DrawPart(0);
        plain->EndDraw();
    });
    EXPECT_EQ(prof.Marker(pre)->spans, 2u);
    EXPECT_EQ(prof.Marker(skin)->spans, 1u);
    EXPECT_EQ(prof.Marker(render)->spans, 3u);
    for (int id : {pre, render, skin}) EXPECT_EQ(prof.Marker(id)->open, 0);
    delete plain;
}

} // namespace

namespace {

// A mirroring matrix turns a face's winding round on screen: while the
// renderer is told the matrices mirror, the faces that face the camera are
// the ones drawn, lit or not.
TEST_F(PliFrame, MirroredMatricesKeepTheFacesThatFaceTheCamera) {
    for (bool lit : {true, false}) {
        mkdata::PliModelDesc m;
        m.materials.push_back({"quad", "", 0, 0xFFE04020, 0});
        m.positions = {{-60, 40, 0}, {60, 40, 0}, {60, 160, 0}, {-60, 160, 0}};
        m.normals = {{0, 0, -1}};
        m.uvs = {{0.5f, 0.5f}};
        mkdata::PliModelDesc::Group g;
        g.material = 0, g.cull = true;
        g.prims.push_back({{0, 1, 2, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}});
        m.groups.push_back(g);
        m.parts.push_back({"all", 0, 1});
        auto bytes = mkdata::write_pli(m);
        void* image = MEM_alloc("PLIMODEL", int(bytes.size()), 0);
        std::memcpy(image, bytes.data(), bytes.size());
        CPliModel quad;
        ASSERT_TRUE(quad.Attach(image, bytes.size()));
        CMatrix4 plain, mirror;
        mirror.m[0] = -1; // x to -x: the quad covers the same pixels
        auto shown = [&](const CMatrix4& at, bool mirrored) {
            CPliInstance* inst = quad.NewInstance(0, lit ? int(PLI_LIGHTING) : 0, &at);
            gRenderer.m_mirrored = mirrored;
            auto px = frame([&] {
                inst->BeginDraw(0xFFFF);
                inst->Draw();
                inst->EndDraw();
            });
            gRenderer.m_mirrored = false;
            delete inst;
            int n = 0;
            for (uint16_t p : px) n += p != 0;
            return n;
        };
        const int front = shown(plain, false), flipped = shown(mirror, false);
        // One winding faces the camera, whichever the builder gave it.
        ASSERT_NE(front > 0, flipped > 0) << lit;
        const int facing = std::max(front, flipped);
        EXPECT_GT(facing, 1000) << lit;
        EXPECT_EQ(shown(mirror, true), front) << lit;
        EXPECT_EQ(shown(plain, true), flipped) << lit;
    }
}

} // namespace

}  // namespace plidraw_test
