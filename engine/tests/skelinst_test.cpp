// Skeleton instances: a small skeleton written by the data builder, a model
// bound to it, an instance posed from a one-frame animation, and the bone
// matrices, joints and a bound vertex against hand-computed ones.
#include "engine/anim/playback.h"
#include "sys/tests/test_pool.h"
#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "engine/skeleton/cpliskeleton.h"
#include "shell/clock/clock.h"
#include "sys/abort/abort.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/anims.h"
#include "tools/mkdata/lib/characters.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace skelinst_test {

namespace {

std::vector<std::string> g_reports;
int record(const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    g_reports.push_back(text);
    return 0;
}

// root (from channels) -> Hips (turns in the skeleton's frame) -> Back
// (turns with its parent), and Aim, aimed along spine -> neck and turned
// toward the tip.
mkdata::SkelDesc small() {
    mkdata::SkelDesc s;
    s.joints = {{"root", {0, 0, 0}}, {"spine", {0, 10, 0}}, {"neck", {0, 30, 0}}, {"tip", {0, 30, -10}}};
    s.positional = 1;
    mkdata::SkelDesc::Bone hips, back, aim;
    hips.name = "Hips", hips.origin = 0, hips.firstChild = 1, hips.childCount = 1, hips.type = 2;
    back.name = "Back", back.origin = 1, back.firstChild = 2, back.childCount = 2, back.parent = 0, back.type = 1;
    aim.name = "Aim", aim.origin = 1, aim.type = 3;
    const int a[6] = {1, 2, 2, 3, 1, 1};
    std::copy(a, a + 6, aim.aim);
    aim.link = 3;
    s.bones = {hips, back, aim};
    s.layers = {{0, 0}};
    s.mirror = {0, 1, 2};
    return s;
}

// One vertex per segment; "free" names no bone.
mkdata::PliModelDesc bodyModel() {
    mkdata::PliModelDesc m;
    m.materials.push_back({"body", "", 0, 0xFF808080, 0});
    m.positions = {{0, 5, 0}, {0, 20, 0}, {0, 20, -5}, {1, 1, 1}};
    m.normals = {{0, 0, -1}};
    mkdata::PliModelDesc::Group g;
    g.prims.push_back({{0, 1, 2}, {0, 0, 0}, {0, 0, 0}});
    m.groups.push_back(g);
    m.parts.push_back({"body", 0, 1});
    const char* names[4] = {"hips", "BACK", "Aim", "free"};
    for (int i = 0; i < 4; ++i) {
        mkdata::PliModelDesc::Segment s;
        s.name = names[i], s.firstVertex = i, s.vertexCount = 1, s.matrix = i;
        m.segments.push_back(s);
    }
    m.segmentMatrices = 4;
    return m;
}

void expectNear(const CVector3& a, const CVector3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

void expectMatrix(const CMatrix4& m, const float rows[9], const CVector3& t, const char* what) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[4 * r + c], rows[3 * r + c], 1e-5f) << what << " " << r << c;
    expectNear(m.Row3(3), t, what);
    EXPECT_FLOAT_EQ(m.m[15], 1.0f) << what;
}

class SkelInstance : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_MemPool();
        saved_ = SYS_aborthook;
        SYS_aborthook = record;
        g_reports.clear();
        clock_.Init(1000, 1);
        clock_.Set(0);
        ASSERT_TRUE(ANInit(0, 0, &clock_, &clock_));
        auto f = mkdata::write_4db(small());
        skeleton_ = new CPliSkeleton(PLI_ReadSkeleton(f.data(), int(f.size()), "small.4db"));
        ASSERT_NE(skeleton_->File(), nullptr);
        auto bytes = mkdata::write_pli(bodyModel());
        void* image = MEM_alloc("PLIMODEL", int(bytes.size()), 0);
        std::memcpy(image, bytes.data(), bytes.size());
        ASSERT_TRUE(model_.Attach(image, bytes.size())) << model_.Error();
        // The root at (5, 0, 0), the hips a quarter turn about z, the back straight.
        mkdata::AnimSource a;
        a.name = "pose";
        a.frames = {{0, 0, 0, 5, 0, 0, 0, 0, 256, 0, 0, 0}};
        anim_ = mkdata::encode_anim(a);
        ASSERT_FALSE(anim_.empty());
        // Camera 50 behind the origin, the character 100 along x.
        view_.m_camera.SetTranslation(0, 0, -50);
        view_.SetupProjection();
    }
    void TearDown() override {
        delete skeleton_;
        ANShutdown();
        SYS_aborthook = saved_;
    }
    void play(CPliSkeletonInstance& inst) {
        CAnimRequest q;
        q.animation = AnimRecord{anim_.data(), int(anim_.size())};
        ASSERT_NE(ANStart(&inst.Chain(), q), nullptr);
    }

    SYS_ABORTHOOK saved_ = nullptr;
    CHeldClock clock_;
    CPliSkeleton* skeleton_ = nullptr;
    CPliModel model_;
    std::vector<uint8_t> anim_;
    CView view_;
};

TEST_F(SkelInstance, BoundModelFollowsHandComputedBoneMatrices) {
    // Binding rewrites each segment's vertices into its bone's frame, the
    // aimed bone's through its bind rotation, once.
    EXPECT_EQ(skeleton_->BindModel(&model_), 3);
    EXPECT_TRUE(model_.Flags() & PLI_BOUNDTOSKELETON);
    EXPECT_EQ(model_.Skeleton(), skeleton_);
    const auto& p = model_.Positions();
    expectNear(p[0], {0, 5, 0}, "hips vertex");
    expectNear(p[1], {0, 10, 0}, "back vertex");
    expectNear(p[2], {10, 0, -5}, "aim vertex");
    expectNear(p[3], {1, 1, 1}, "free vertex");
    EXPECT_EQ(model_.Segments()[2].matrix, 2);
    EXPECT_EQ(model_.Segments()[2].originJoint, 1);
    EXPECT_EQ(model_.Segments()[3].matrix, -1);
    skeleton_->BindModel(&model_);
    expectNear(model_.Positions()[1], {0, 10, 0}, "bound twice");
    // A model whose vertices already are relative to their bones keeps them.
    mkdata::PliModelDesc relative = bodyModel();
    relative.flags = PLI_BONERELATIVE;
    auto bytes = mkdata::write_pli(relative);
    void* image = MEM_alloc("PLIMODEL", int(bytes.size()), 0);
    std::memcpy(image, bytes.data(), bytes.size());
    CPliModel kept;
    ASSERT_TRUE(kept.Attach(image, bytes.size()));
    EXPECT_EQ(skeleton_->BindModel(&kept), 3);
    expectNear(kept.Positions()[2], {0, 20, -5}, "bone-relative model");
    EXPECT_EQ(kept.Segments()[1].matrix, 1);

    CPliSkeletonInstance inst(skeleton_, 0, 0);
    EXPECT_EQ(skeleton_->InstanceCount(), 1);
    inst.OwnMatrix()->SetTranslation(100, 0, 0);
    CPliInstance* body = model_.NewInstance(0, 0, nullptr);
    EXPECT_EQ(inst.BindInstance(body), 1);
    EXPECT_EQ(body->World(), inst.OwnMatrix());
    EXPECT_EQ(body->SegmentMatrices(), inst.BoneMatrices());
    EXPECT_TRUE(body->Flags() & PLII_SKINNED);

    play(inst);
    inst.Pose();
    inst.UpdateBones(view_);
    // In view space (the character at (100, 0, 50)): the root at (105, 0,
    // 50); the hips' quarter turn takes the spine's (0, 10, 0) to (-10, 0, 0)
    // and the back turns with them.
    const CVector3* v = inst.ViewJoints();
    expectNear(v[0], {105, 0, 50}, "root");
    expectNear(v[1], {95, 0, 50}, "spine");
    expectNear(v[2], {75, 0, 50}, "neck");
    expectNear(v[3], {75, 0, 40}, "tip");
    const float quarter[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    const float aimRows[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
    expectMatrix(inst.BoneMatrices()[0], quarter, {105, 0, 50}, "hips");
    expectMatrix(inst.BoneMatrices()[1], quarter, {95, 0, 50}, "back");
    expectMatrix(inst.BoneMatrices()[2], aimRows, {95, 0, 50}, "aim");
    // The world joints follow through the camera.
    expectNear(inst.WorldJoints()[3], {75, 0, -10}, "tip in the world");
    // The aim segment's vertex, 10 up the spine and 5 forward at rest, is 10
    // along the turned spine and still 5 forward.
    expectNear(inst.BoneMatrices()[2].TransformPoint(model_.Positions()[2]), {85, 0, 45}, "aim vertex drawn");
    EXPECT_TRUE(g_reports.empty());

    // World-space hierarchy for game logic: each turning bone's first child.
    CPliSkeletonInstance logic(skeleton_, 0, 0);
    logic.OwnMatrix()->SetTranslation(100, 0, 0);
    play(logic);
    logic.Pose();
    logic.UpdateHierarchy();
    expectNear(logic.WorldJoints()[1], {95, 0, 0}, "spine (hierarchy)");
    expectNear(logic.WorldJoints()[2], {75, 0, 0}, "neck (hierarchy)");
    delete body;
}

TEST_F(SkelInstance, ScalesChannelsAndAnUnboundModel) {
    // An instance of a model never bound to the skeleton is refused.
    CPliInstance* loose = model_.NewInstance(0, 0, nullptr);
    CPliSkeletonInstance inst(skeleton_, PLISK_SCALES, 0);
    EXPECT_EQ(inst.BindInstance(loose), -1);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_NE(g_reports[0].find("bound_to_skeleton"), std::string::npos);
    EXPECT_FALSE(loose->Flags() & PLII_SKINNED);
    delete loose;

    // Without a chain only the positional channels are placed.
    inst.OwnMatrix()->SetTranslation(100, 0, 0);
    inst.SetChannel(0, 1), inst.SetChannel(1, 2), inst.SetChannel(2, 3);
    EXPECT_FLOAT_EQ(inst.GetChannel(2), 3.0f);
    EXPECT_FLOAT_EQ(inst.GetChannel(-1), 0.0f);
    inst.Pose();
    expectNear(inst.WorldJoints()[0], {101, 2, 3}, "root without a chain");
    inst.UpdateBones(view_);
    inst.UpdateHierarchy();
    expectNear(inst.WorldJoints()[1], {0, 10, 0}, "spine stays at rest");

    // Scales of 1 leave the rotations as they are; a bone's scale
    // multiplies its rotation's rows.
    CPliSkeletonInstance plain(skeleton_, 0, 0);
    play(inst);
    play(plain);
    for (CPliSkeletonInstance* i : {&inst, &plain}) {
        i->Pose();
        i->UpdateBones(view_);
    }
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < 9; ++k) EXPECT_EQ(inst.BoneRotations()[b].m[k], plain.BoneRotations()[b].m[k]);
    inst.SetBoneScale(0, CVector3(2, 3, 4));
    inst.SetBoneScale(7, CVector3(9, 9, 9)); // no such bone
    inst.UpdateBones(view_);
    const float scaled[9] = {0, 2, 0, -3, 0, 0, 0, 0, 4};
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(inst.BoneRotations()[0].m[k], scaled[k], 1e-5f);
    EXPECT_EQ(skeleton_->InstanceCount(), 2);
}

} // namespace

}  // namespace skelinst_test
