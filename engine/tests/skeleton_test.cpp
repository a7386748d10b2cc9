// Skeleton files: reading and checking, names and channels, and the pose of
// a small skeleton against hand-computed joints and bone rotations.
#include "engine/skeleton/skelfile.h"
#include "sys/tests/test_pool.h"
#include "sys/abort/abort.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace skeleton_test {

namespace {

std::vector<std::string> g_refusals;
// Stands in for the abort hook during each test. It keeps the formatted text, cut to 511
// characters, and returns, so the reader can go on to hand back nullptr and the test can look at
// the message.
int record(const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    g_refusals.push_back(text);
    return 0;
}

// Origin and firstChild index the joints and parent indexes the bones, with -1 for none. These are
// plain indices; image() turns them into byte offsets when that form is asked for.
struct Bone {
    int origin, firstChild, childCount, parent, type;
};

// A .4db image: joints with names and rest positions, bones, a one-entry
// layer table, an identity mirror table, identity bind rotations.
std::vector<uint8_t> image(const std::vector<std::pair<const char*, CVector3>>& joints,
                           const std::vector<std::pair<const char*, Bone>>& bones, int positional, bool offsets) {
    // The first 64 bytes are the header. The tables follow in the order they are grown, and their
    // positions are written into the header last, once known.
    std::vector<uint8_t> f(64, 0);
    auto put = [&](size_t at, int32_t v) { std::memcpy(&f[at], &v, 4); };
    auto putf = [&](size_t at, float v) { std::memcpy(&f[at], &v, 4); };
    // Returns an offset rather than a pointer because a later resize may move the buffer. New
    // bytes are zero, which pads the names and leaves the layer entry zero.
    auto grow = [&](size_t n) {
        size_t at = f.size();
        f.resize(at + n, 0);
        return at;
    };
    if (offsets) f[2] = '0', f[3] = '2';
    int rotational = 0;
    // Bones of type 2 or lower take three rotation channels each. With one positional joint and
    // two such bones, the channel count is 3 * (1 + 2) = 9.
    for (auto& b : bones) rotational += b.second.type <= 2;
    put(4, int32_t(joints.size()));
    put(8, 3 * (positional + rotational));
    put(12, positional);
    put(16, rotational);
    put(20, int32_t(bones.size()));
    size_t names = grow(8 * joints.size()), rest = grow(12 * joints.size());
    for (size_t j = 0; j < joints.size(); j++) {
        // A name may fill its 8 bytes but not exceed them, or it would run into the next entry.
        std::memcpy(&f[names + 8 * j], joints[j].first, std::strlen(joints[j].first));
        putf(rest + 12 * j, joints[j].second.x);
        putf(rest + 12 * j + 4, joints[j].second.y);
        putf(rest + 12 * j + 8, joints[j].second.z);
    }
    size_t bnames = grow(8 * bones.size()), records = grow(52 * bones.size());
    for (size_t b = 0; b < bones.size(); b++) {
        std::memcpy(&f[bnames + 8 * b], bones[b].first, std::strlen(bones[b].first));
        const Bone& r = bones[b].second;
        size_t at = records + 52 * b;
        // In the offset form a joint reference counts 12 bytes per joint and a parent 36 per bone,
        // so joint 2 is stored as 24 and bone 1 as 36. A missing parent stays -1 in both forms.
        int unit = offsets ? 12 : 1;
        put(at, r.origin * unit);
        put(at + 4, r.firstChild * unit);
        put(at + 16, r.parent < 0 ? -1 : r.parent * (offsets ? 36 : 1));
        f[at + 24] = uint8_t(r.type);
        f[at + 26] = uint8_t(r.childCount);
    }
    // The mirror table has one entry per joint, then one per rotating bone: 3 + 2 for the chain.
    size_t layers = grow(20), mirror = grow(4 * (joints.size() + rotational)), bind = grow(36 * bones.size());
    for (size_t i = 0; i < joints.size() + rotational; i++) put(mirror + 4 * i, int32_t(i));
    // A step of 16 bytes lands on floats 0, 4 and 8, the diagonal of a 3x3 matrix.
    for (size_t b = 0; b < bones.size(); b++)
        for (int d = 0; d < 3; d++) putf(bind + 36 * b + 16 * d, 1.0f);
    put(28, int32_t(names));
    put(32, int32_t(rest));
    put(36, int32_t(bnames));
    put(40, int32_t(records));
    put(44, int32_t(layers));
    put(48, int32_t(mirror));
    put(52, int32_t(bind));
    return f;
}

// root -> spine -> neck: two bones turning from channels.
std::vector<uint8_t> chain(bool offsets) {
    return image({{"root", {0, 0, 0}}, {"spine", {1, 0, 0}}, {"neck", {3, 0, 0}}},
                 {{"Hips", {0, 1, 1, -1, 2}}, {"Back", {1, 2, 1, 0, 1}}}, 1, offsets);
}

class Skeleton : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_MemPool();
        saved_ = SYS_aborthook;
        SYS_aborthook = record;
        g_refusals.clear();
    }
    // Runs even after a failed ASSERT, so the recording hook doesn't leak into other tests.
    void TearDown() override { SYS_aborthook = saved_; }
    SYS_ABORTHOOK saved_ = nullptr;
};

void expect_near(const CVector3& a, const CVector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST_F(Skeleton, ReadsNamesChannelsAndBothReferenceForms) {
    for (bool offsets : {false, true}) {
        auto f = chain(offsets);
        PliSkeletonFile* s = PLI_ReadSkeleton(f.data(), int(f.size()), "chain.4db");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->bone[1].origin, 1);
        EXPECT_EQ(s->bone[1].firstChild, 2);
        EXPECT_EQ(s->bone[1].parent, 0);
        // Lookups ignore case: the file holds "spine" and "Back".
        EXPECT_EQ(PLI_FindJoint(s, "SPINE"), 1);
        EXPECT_EQ(PLI_FindBone(s, "back"), 1);
        EXPECT_EQ(PLI_FindJoint(s, "tail"), -1);
        // Channels come in threes, positional joints first and then rotating bones: root at 0,
        // Hips at 3, Back at 6.
        EXPECT_EQ(PLI_FindChannel(s, "root"), 0);
        EXPECT_EQ(PLI_FindChannel(s, "hips"), 3);
        EXPECT_EQ(PLI_FindChannel(s, "Back"), 6);
        EXPECT_EQ(PLI_FindChannel(s, "spine"), -1); // not positional
        EXPECT_EQ(s->MirrorPartner(2), 2);
        // Relative to the bone's origin at its absolute rest position.
        expect_near(s->relativeRest[2], {2, 0, 0});
        expect_near(s->absoluteRest[2], {3, 0, 0});
        PLI_FreeSkeletonFile(s);
    }
    EXPECT_TRUE(g_refusals.empty());
}

TEST_F(Skeleton, PosesAgainstHandComputedJointsAndRotations) {
    auto f = chain(false);
    PliSkeletonFile* s = PLI_ReadSkeleton(f.data(), int(f.size()), "chain.4db");
    ASSERT_NE(s, nullptr);
    // The root at (10, 20, 30), the hips a quarter turn about z, the back straight.
    const float channels[9] = {10, 20, 30, 0, 0, 256, 0, 0, 0};
    CMatrix4 m;
    // Row 3 holds the translation, so this moves every joint by 100 along x and leaves the bone
    // rotations alone.
    m.At(3, 0) = 100;
    CVector3 joints[3];
    CMatrix3 rotations[2];
    PLI_EvaluateSkeleton(s, m, channels, joints, rotations);
    expect_near(joints[0], {110, 20, 30});
    expect_near(joints[1], {110, 21, 30}); // (1, 0, 0) turned to (0, 1, 0)
    expect_near(joints[2], {110, 23, 30}); // (2, 0, 0) turned with the parent
    // Rows are the images of the axes: x goes to y, y to -x. Both bones share it, since the back
    // adds no turn of its own to the hips'.
    const float quarter[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int b = 0; b < 2; b++)
        for (int i = 0; i < 9; i++) EXPECT_NEAR(rotations[b].m[i], quarter[i], 1e-6f) << b << " " << i;
    PLI_FreeSkeletonFile(s);
}

TEST_F(Skeleton, DamagedFilesAreRefusedByName) {
    auto good = chain(true);
    // Overwrites one 32-bit header field at a byte offset. The reason only labels a failing case;
    // it isn't compared with the message.
    struct Damage {
        size_t at;
        int32_t value;
        const char* why;
    };
    const Damage cases[] = {
        {4, -1, "count"},        {4, 100000, "count"},    {12, 5, "positional"}, {32, 1 << 30, "table"},
        {40, int32_t(good.size()) - 10, "table"},        {8, 3, "channels"},
    };
    for (const Damage& d : cases) {
        // A fresh copy and an emptied list per case, so the single refusal comes from this damage
        // alone.
        auto f = good;
        std::memcpy(&f[d.at], &d.value, 4);
        g_refusals.clear();
        EXPECT_EQ(PLI_ReadSkeleton(f.data(), int(f.size()), "bad.4db"), nullptr) << d.why;
        ASSERT_EQ(g_refusals.size(), 1u) << d.why;
        EXPECT_NE(g_refusals[0].find("bad.4db"), std::string::npos);
    }
    // Bone references: an origin that is no whole joint offset, a parent after its child.
    int32_t records;
    // The position of the bone records depends on the table sizes, so it is read from the header.
    std::memcpy(&records, &good[40], 4);
    auto f = good;
    // Joint offsets are multiples of 12, so 13 falls inside a joint.
    int32_t odd = 13;
    std::memcpy(&f[size_t(records)], &odd, 4);
    EXPECT_EQ(PLI_ReadSkeleton(f.data(), int(f.size()), "bad.4db"), nullptr);
    f = good;
    int32_t later = 36;
    std::memcpy(&f[size_t(records) + 16], &later, 4); // the hips' parent: the back
    EXPECT_EQ(PLI_ReadSkeleton(f.data(), int(f.size()), "bad.4db"), nullptr);
    // The data is intact here; only the length is wrong, 40 bytes being less than the 64-byte
    // header.
    EXPECT_EQ(PLI_ReadSkeleton(good.data(), 40, "short.4db"), nullptr);
}

} // namespace

}  // namespace skeleton_test
