// Models drawn through brenka2z and the rasteriser, read back from a saved
// frame: a lit skater drawn plainly, by segment matrices and skinned on bone
// matrices, a pose and a step after it, against small golden frames.
#include "engine/anim/playback.h"
#include "engine/math/projection.h"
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

} // namespace
