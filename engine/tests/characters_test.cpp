// The game's own skeleton and animation banks, as the data builder writes
// them into the archives the start-up and the character set load, read back
// through the real loaders: every name and id the match looks up, the rest
// pose, frame events, layers, and mirrored poses that swap the sides.
#include "engine/anim/banks.h"
#include "sys/tests/shared_tree.h"
#include "sys/tests/test_pool.h"
#include "engine/anim/playback.h"
#include "engine/plissen/renderer.h"
#include "engine/skeleton/cpliskeleton.h"
#include "gfx/tests/gfxtest.h"
#include "platform/fs/fs.h"
#include "shell/clock/clock.h"
#include "sys/archive/archive.h"
#include "sys/file/file.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/characters.h"
#include "tools/mkdata/lib/faceoffanims.h"
#include "tools/mkdata/lib/gametree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

class Characters : public gfxtest::Fixture {
  protected:
    static void SetUpTestSuite() {
        TEST_MemPool();
        ASSERT_EQ(FILESYS_init(0, 0, 0), 1);
        dir_ = testtree::shared("characters", [](const std::string& root, std::string* error) {
            mkdata::GameTree tree(root);
            return mkdata::build_characters(tree, error) && tree.finish();
        });
        ASSERT_FALSE(dir_.empty());
    }
    void SetUp() override {
        Fixture::SetUp();
        ASSERT_TRUE(plat::set_game_dir(dir_.c_str()));
        clock_.Init(1000, 1);
        clock_.Set(0);
        ASSERT_TRUE(ANInit(0, 0, &clock_, &clock_));
        ASSERT_NE(FILE_openarchive("gamedata/players"), nullptr);
        skeleton_ = new CPliSkeleton("skel0001.4db", 0);
        FILE_openarchive(nullptr);
        ASSERT_NE(skeleton_->File(), nullptr);
    }
    void TearDown() override {
        delete skeleton_;
        gAnimBanks.Free();
        if (image_) MEM_free(image_);
        ANShutdown();
        plat::set_game_dir(nullptr);
        Fixture::TearDown();
    }
    // The start-up loader's image of the whole animation archive.
    void loadBanks() {
        int size = 0;
        image_ = FILE_tryloadwithsize("gamedata/anims.viv", &size, 0);
        ASSERT_NE(image_, nullptr);
        ASSERT_TRUE(gAnimBanks.Load("krv.4dk", image_, size_t(size)));
    }

    static std::string dir_;
    CHeldClock clock_;
    CPliSkeleton* skeleton_ = nullptr;
    void* image_ = nullptr;
};
std::string Characters::dir_;

TEST_F(Characters, TheSkeletonHasEveryNameTheMatchLooksUp) {
    const PliSkeletonFile* s = skeleton_->File();
    for (const char* j : {"lhip", "rhip", "lknee", "rknee", "lankle", "rankle", "ltoe", "rtoe", "lshldr", "rshldr",
                          "lelbow", "relbow", "lwrist", "rwrist", "lfinger", "rfinger", "back", "head", "chin", "neck",
                          "pelvis", "stikbutt", "stikheel", "stiktip", "puck", "origin"})
        EXPECT_GE(PLI_FindJoint(s, j), 0) << j;
    for (const char* b : {"stick", "head", "lfoot", "rfoot", "llleg", "rlleg", "ltorso", "utorso", "lhand", "rhand"})
        EXPECT_GE(PLI_FindBone(s, b), 0) << b;
    for (const char* c : {"head", "neck", "lshldr", "rshldr"}) EXPECT_GE(PLI_FindChannel(s, c), 0) << c;
    // Any extension names the same skeleton.
    ASSERT_NE(FILE_openarchive("gamedata/players"), nullptr);
    CPliSkeleton other("skel0001.pli", 0);
    FILE_openarchive(nullptr);
    ASSERT_NE(other.File(), nullptr);
    EXPECT_EQ(other.File()->joints, s->joints);
    // The head turns from its own channels (the look-at writes them).
    EXPECT_GE(PLI_FindChannel(s, "head"), 3 * s->positional);
    EXPECT_LE(s->channels + 3, AN_MAXCHANNELS);

    // Positional joints at rest and every angle 0 stand at the rest pose.
    std::vector<float> channels(size_t(s->channels), 0.0f);
    for (int j = 0; j < s->positional; ++j) {
        channels[size_t(3 * j)] = s->absoluteRest[size_t(j)].x;
        channels[size_t(3 * j + 1)] = s->absoluteRest[size_t(j)].y;
        channels[size_t(3 * j + 2)] = s->absoluteRest[size_t(j)].z;
    }
    std::vector<CVector3> joints(size_t(s->joints));
    std::vector<CMatrix3> rotations(size_t(s->bones));
    PLI_EvaluateSkeleton(s, CMatrix4(), channels.data(), joints.data(), rotations.data());
    for (int j = 0; j < s->joints; ++j) {
        EXPECT_NEAR(joints[size_t(j)].x, s->absoluteRest[size_t(j)].x, 1e-4f) << s->JointName(j);
        EXPECT_NEAR(joints[size_t(j)].y, s->absoluteRest[size_t(j)].y, 1e-4f) << s->JointName(j);
        EXPECT_NEAR(joints[size_t(j)].z, s->absoluteRest[size_t(j)].z, 1e-4f) << s->JointName(j);
    }
    // The aimed stick stands as its bind rotation undoes.
    const int stick = PLI_FindBone(s, "stick");
    CMatrix3 m = s->BindRotation(stick).Mul(rotations[size_t(stick)]);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], (i % 4 == 0) ? 1.0f : 0.0f, 1e-5f);
}

TEST_F(Characters, EveryAnimationTheMatchStartsIsInTheBanks) {
    loadBanks();
    EXPECT_EQ(gAnimBanks.Count(), 0x1B);
    // A sample of each bank the match names: skating, strides, checks, fights,
    // hits, goalie saves, idles and stance, bench, doors, celebrations,
    // shots and the faceoff stance, the referee and his signals.
    for (uint32_t id : {0x170011u, 0x170000u, 0x170034u, 0x60000u, 0x6000Bu, 0x6001Eu, 0x10013u, 0x10049u, 0x70001u,
                        0x8001Du, 0x80021u, 0x90006u, 0xB0029u, 0xC0020u, 0xE0009u, 0xF003Fu, 0xF004Du, 0x120011u,
                        0x13005Fu, 0x140027u, 0x15003Eu, 0x1600B5u, 0x180006u, 0x180007u, 0x190002u, 0x1A0006u}) {
        AnimRecord r = gAnimBanks.GetAnim(id);
        ASSERT_NE(r.base, nullptr) << std::hex << id;
        const char* why = nullptr;
        EXPECT_EQ(ANCheckAnim(r, &why), 1) << std::hex << id << " " << (why ? why : "");
        EXPECT_EQ(r.Channels(), skeleton_->File()->channels + 3) << std::hex << id;
        EXPECT_GE(r.Frames(), 8) << std::hex << id; // a real motion, not a single pose
    }
    EXPECT_TRUE(gAnimBanks.GetAnim(0x6000B).Flags() & ANF_CYCLIC);
    EXPECT_TRUE(gAnimBanks.GetAnim(0x6000B).Flags() & ANF_PHASES);
    EXPECT_EQ(gAnimBanks.GetAnim(0x190002).LayerSlot(), 1);
    EXPECT_TRUE(gAnimBanks.BuildCache());

    // The referee's drop: event 7 on the characters' channel at the frame
    // the puck leaves his hand.
    CAnimRequest q;
    q.animation = gAnimBanks.GetAnim(0x180007);
    AnimState* chain = nullptr;
    AnimState* drop = ANStart(&chain, q);
    ASSERT_NE(drop, nullptr);
    int32_t out[2] = {};
    int fired = -1;
    for (int f = 0; f + 1 < drop->animation.Frames() && fired < 0; ++f) {
        ANSetFrame(drop, f);
        if (ANPeekFrameEvent(drop, 1, out) && out[0] == 7) fired = f + 1;
    }
    EXPECT_EQ(fired, mkdata::FACEOFF_DROP_RELEASE);
    ANFreeState(&chain, drop);
}

TEST_F(Characters, AMirroredStrideSwapsTheSides) {
    loadBanks();
    const PliSkeletonFile* s = skeleton_->File();
    CView view; // the camera at the origin: view space is the world
    view.SetupProjection();
    CPliSkeletonInstance plain(skeleton_, 0, 0), mirrored(skeleton_, 0, 0);
    CAnimRequest q;
    q.animation = gAnimBanks.GetAnim(0x6000B);
    ASSERT_NE(ANStart(&plain.Chain(), q), nullptr);
    ASSERT_NE(ANStart(&mirrored.Chain(), q), nullptr);
    ANSetFlags(mirrored.Chain(), ANS_MIRROR);
    clock_.Set(3 * 330);
    for (CPliSkeletonInstance* i : {&plain, &mirrored}) {
        i->Advance();
        i->Pose();
        i->UpdateBones(view);
    }
    EXPECT_EQ(plain.Chain()->frame, 3);
    auto expectMirror = [&](const char* a, const char* b) {
        const CVector3 p = plain.WorldJoints()[PLI_FindJoint(s, a)];
        const CVector3 m = mirrored.WorldJoints()[PLI_FindJoint(s, b)];
        EXPECT_NEAR(m.x, -p.x, 1e-3f) << a << " " << b;
        EXPECT_NEAR(m.y, p.y, 1e-3f) << a << " " << b;
        EXPECT_NEAR(m.z, p.z, 1e-3f) << a << " " << b;
    };
    for (auto [a, b] : {std::pair{"lknee", "rknee"}, {"rknee", "lknee"}, {"ltoe", "rtoe"}, {"lwrist", "rwrist"},
                        {"relbow", "lelbow"}, {"chin", "chin"}, {"back", "back"}, {"stiktip", "stiktip"},
                        {"puck", "puck"}})
        expectMirror(a, b);
    // The stride moves the legs: the knees are not where they rest.
    const CVector3 knee = plain.WorldJoints()[PLI_FindJoint(s, "lknee")];
    EXPECT_GT(std::fabs(knee.z - s->absoluteRest[size_t(PLI_FindJoint(s, "lknee"))].z), 5.0f);
}

TEST_F(Characters, ASignalLayerRaisesTheArmOverAStride) {
    loadBanks();
    const PliSkeletonFile* s = skeleton_->File();
    CView view;
    view.SetupProjection();
    CPliSkeletonInstance alone(skeleton_, 0, 0), layered(skeleton_, 0, 0);
    CAnimRequest q;
    q.animation = gAnimBanks.GetAnim(0x6000B);
    ASSERT_NE(ANStart(&alone.Chain(), q), nullptr);
    ASSERT_NE(ANStart(&layered.Chain(), q), nullptr);
    // The referee's arm-up signal on the upper-body layer slot.
    CAnimRequest up;
    up.animation = gAnimBanks.GetAnim(0x190002);
    up.type = 3;
    AnimState* layer = ANStart(&layered.Chain(), up);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->flags & ANS_LAYER);
    clock_.Set(20 * 330);
    for (CPliSkeletonInstance* i : {&alone, &layered}) {
        i->Advance();
        i->Pose();
        i->UpdateBones(view);
    }
    auto joint = [&](CPliSkeletonInstance& i, const char* name) { return i.WorldJoints()[PLI_FindJoint(s, name)]; };
    // The right hand is above the head; the legs stride on untouched.
    EXPECT_GT(joint(layered, "rwrist").y, joint(layered, "head").y);
    EXPECT_LT(joint(alone, "rwrist").y, joint(alone, "head").y);
    for (const char* leg : {"lknee", "rankle", "ltoe"}) {
        EXPECT_FLOAT_EQ(joint(layered, leg).x, joint(alone, leg).x) << leg;
        EXPECT_FLOAT_EQ(joint(layered, leg).z, joint(alone, leg).z) << leg;
    }
}

} // namespace
