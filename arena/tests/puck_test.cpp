// The puck: its level by the arena detail and the distance, the trail's
// points and colours, the orientation for the free camera, and the puck
// drawn through the render manager, brenka2z and the rasteriser at its
// published screen position, with the trail only from the second new tick.
#include "arena/chars/charset.h"
#include "arena/puck/puck.h"
#include "arena/render/debugout.h"
#include "arena/render/manager.h"
#include "arena/services.h"
#include "arena/render/setup.h"
#include "arena/tests/arena_display.h"
#include "engine/anim/playback.h"
#include "engine/skeleton/cpliskeleton.h"
#include "engine/world/world.h"
#include "gfx/dtex/dtex.h"
#include "platform/fs/fs.h"
#include "shell/clock/clock.h"
#include "shell/settings/settings.h"
#include "sys/archive/archive.h"
#include "tools/mkdata/lib/characters.h"
#include "tools/mkdata/lib/players.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(PuckPieces, LevelsByDetailAndDistance) {
    struct Case {
        int detail;
        float distance, fov;
        int level;
    };
    const Case cases[] = {
        {0, 0, 0.5f, 0},      {127, 0, 0.5f, 0},    {128, 0, 0.5f, 1},     {254, 0, 0.5f, 1},
        {255, 0, 0.5f, 2},    {255, 799, 0.5f, 2},  {255, 800, 0.5f, 1},   {255, 1600, 0.5f, 0},
        {255, 9000, 0.5f, 0}, {128, 3000, 0.5f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PUCK_ChooseLevel(PUCK_LevelCap(c.detail), c.distance, c.fov), c.level) << c.detail << " " << c.distance;
}

TEST(PuckPieces, TrailPointsAndColours) {
    const CVector3 p(100, 2, 300);
    CVector3 pts[5];
    EXPECT_FALSE(PUCK_TrailPoints(p, CVector3(120, 0, 0), pts));
    ASSERT_TRUE(PUCK_TrailPoints(p, CVector3(121, 0, 0), pts));
    EXPECT_NEAR(pts[4].x, 95.0f, 1e-3f); // 5 units behind at 121
    EXPECT_NEAR(pts[0].x, 88.0f, 1e-5f);
    EXPECT_NEAR(pts[1].x, 112.0f, 1e-5f);
    EXPECT_NEAR(pts[2].z, 288.0f, 1e-5f);
    EXPECT_NEAR(pts[3].z, 312.0f, 1e-5f);
    ASSERT_TRUE(PUCK_TrailPoints(p, CVector3(0, 0, -220), pts));
    EXPECT_NEAR(pts[4].z, 300.0f + 500.0f, 1e-2f);
    EXPECT_EQ(PUCK_TrailColour(0, true), 0x40000001u);
    EXPECT_EQ(PUCK_TrailColour(1, true), 0x40000001u);
    EXPECT_EQ(PUCK_TrailColour(2, true), 0x00000001u);
    for (int v = 0; v < 3; ++v) EXPECT_EQ(PUCK_TrailColour(v, false), 0x20000001u);
    CMatrix4 m;
    m.SetRotationY(0.3f);
    m.SetTranslation(1, 2, 3);
    for (int kind : {0, 1, 2}) {
        const CMatrix4 o = PUCK_Orientation(m, kind);
        const float f = kind == 1 ? 0.75f : 1.0f;
        EXPECT_FLOAT_EQ(o.m[0], m.m[0] * f);
        EXPECT_FLOAT_EQ(o.m[5], m.m[5] * f);
        EXPECT_FLOAT_EQ(o.m[10], m.m[10] * f);
        EXPECT_FLOAT_EQ(o.m[2], m.m[2]);
        EXPECT_FLOAT_EQ(o.m[12], 1.0f);
    }
}

class ActiveController : public CController {
  public:
    void OnDetach() override {}
};

class PuckRender : public ArenaDisplay {
  protected:
    void SetUp() override {
        ArenaDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        gArenaDetails.onplayArena = gArenaDetails.offplayArena = 255;
        setup_.homeUniform = 0; // team 0 at home
        setup_.awayUniform = 2; // team 1's home jersey
        start_render(3);
        if (HasFatalFailure()) return;
        control_.AttachTrajectory(&puck_);
        control_.SetActive(true);
        RMSetPuckTrajectory(&puck_);
        REPLAY_SetMode(1);
    }
    void TearDown() override {
        RMSetPuckTrajectory(nullptr);
        REPLAY_SetMode(0);
        ArenaDisplay::TearDown();
    }
    void put(float x, float z, float vx, float vz, int stamp) {
        puck_.m_matrix.SetIdentity();
        puck_.m_matrix.SetTranslation(x, 0, z);
        puck_.m_velocity = CVector4(vx, 0, vz, 0);
        puck_.m_time = stamp;
    }
    std::vector<uint16_t> draw() {
        gCharacterSet.Update(); // the frame loop's lighting step
        RMRender();
        return read_screen();
    }
    int dark_near(const std::vector<uint16_t>& px, float sx, float sy, int r) const {
        int n = 0;
        for (int y = int(sy) - r; y <= int(sy) + r; ++y)
            for (int x = int(sx) - r; x <= int(sx) + r; ++x) {
                if (x < 0 || y < 0 || x >= gScreenWidth || y >= gScreenHeight) continue;
                const uint16_t v = px[size_t(y * gScreenWidth + x)];
                if ((v >> 11) < 6 && ((v >> 5) & 63) < 12 && (v & 31) < 6) ++n;
            }
        return n;
    }

    // Character i as a skater of team i & 1 standing at (x, z), facing +z
    // (ANInit first).
    void skater(int i, float x, float z) {
        if (stand_.empty()) stand_ = mkdata::encode_anim(mkdata::character_banks()[0x17].anims[0x11]);
        CPliSkeletonInstance* s = gCharacterSet.MakeSkeleton(i);
        ASSERT_NE(s, nullptr);
        CAnimRequest q;
        q.animation = AnimRecord{stand_.data(), int(stand_.size())};
        ASSERT_NE(ANStart(&s->Chain(), q), nullptr);
        RosterEntry e{};
        std::snprintf(e.name, sizeof e.name, "SKATER");
        e.number = 9;
        e.widthScale = e.height = 1.0f;
        e.kindWord = KIND_SKATER | uint32_t(i & 1) << 4;
        CAIPlayer* f = CHARSET_GetFigure(i);
        f->trajectory.m_matrix.SetRotationY(0.0f);
        f->trajectory.m_matrix.SetTranslation(x, 0, z);
        gCharacterSet.Get(i)->InitFromRoster(e, f, s);
        CHARSET_SetDisplayMode(i, 2);
    }

    mkdata::Bytes stand_;
    CTrajectory puck_;
    ActiveController control_;
};

TEST_F(PuckRender, ThePuckIsDrawnWhereItsScreenPositionSays) {
    CWorld* w = RMArenaWorld();
    ASSERT_NE(w, nullptr);
    for (const char* n : {"I_PuckLOD0", "I_PuckLOD1", "I_PuckLOD2"}) EXPECT_NE(w->FindInstance(n), nullptr) << n;
    EXPECT_NE(w->FindTexture("T_Puck"), nullptr);
    EXPECT_TRUE(RMIsPuckShown());
    put(300, 600, 0, 0, 1);
    const std::vector<uint16_t> shown = draw();
    EXPECT_GE(gPuckScreen[0], 0.0f);
    EXPECT_LT(gPuckScreen[0], float(gScreenWidth));
    EXPECT_GT(dark_near(shown, gPuckScreen[0], gPuckScreen[1], 2), 0) << gPuckScreen[0] << " " << gPuckScreen[1];
    // Hidden, the same frame lacks it there and nowhere else differs.
    RMHidePuck();
    const std::vector<uint16_t> hidden = draw();
    EXPECT_EQ(dark_near(hidden, gPuckScreen[0], gPuckScreen[1], 2), 0);
    int outside = 0;
    for (int y = 0; y < gScreenHeight; ++y)
        for (int x = 0; x < gScreenWidth; ++x)
            if (shown[size_t(y * gScreenWidth + x)] != hidden[size_t(y * gScreenWidth + x)] &&
                (std::abs(x - int(gPuckScreen[0])) > 12 || std::abs(y - int(gPuckScreen[1])) > 12))
                ++outside;
    EXPECT_EQ(outside, 0);
}

TEST_F(PuckRender, TheTrailFollowsOnlyFromTheSecondNewTick) {
    RMShowPuck();
    put(0, 600, 400, 0, 10);
    draw();
    EXPECT_FALSE(RMPuckTrailDrawn()); // the first frame after RMShowPuck
    put(13, 600, 400, 0, 20);
    draw();
    EXPECT_TRUE(RMPuckTrailDrawn());
    draw(); // no new tick: no trail in this frame
    EXPECT_FALSE(RMPuckTrailDrawn());
    put(26, 600, 400, 0, 30);
    draw();
    EXPECT_TRUE(RMPuckTrailDrawn());
    put(39, 600, 120, 0, 40); // not faster than 120
    draw();
    EXPECT_FALSE(RMPuckTrailDrawn());
    put(52, 600, 400, 0, 50);
    draw();
    EXPECT_TRUE(RMPuckTrailDrawn());
    RMResetPuckTrail();
    put(65, 600, 400, 0, 60);
    draw();
    EXPECT_FALSE(RMPuckTrailDrawn());
    // A trail point less than 100 deep in the view: no trail in that frame
    // (and the next new tick has one again). The puck d units ahead of the
    // camera, moving across the view.
    auto ahead = [&](float d, int stamp) {
        const CMatrix3& r = gCameraRotation;
        const CVector3 forward(r.At(0, 2), r.At(1, 2), r.At(2, 2)), right(r.At(0, 0), r.At(1, 0), r.At(2, 0));
        const CVector3 p = gCameraPosition + forward * d, v = right * 400.0f;
        puck_.m_matrix.SetIdentity();
        puck_.m_matrix.SetTranslation(p.x, p.y, p.z);
        puck_.m_velocity = CVector4(v.x, v.y, v.z, 0);
        puck_.m_time = stamp;
    };
    ahead(600, 61);
    draw();
    EXPECT_TRUE(RMPuckTrailDrawn());
    ahead(80, 62);
    draw();
    EXPECT_FALSE(RMPuckTrailDrawn());
    ahead(600, 63);
    draw();
    EXPECT_TRUE(RMPuckTrailDrawn());
    // Without an active controller nothing is drawn.
    control_.SetActive(false);
    put(78, 600, 400, 0, 70);
    draw();
    EXPECT_FALSE(RMPuckTrailDrawn());
}

TEST_F(PuckRender, TheRenderManagerDrawsTheCharactersInTheirJerseys) {
    ASSERT_TRUE(ANInit(0, 0, &clock_, &clock_));
    for (int i = 0; i < 2; ++i) skater(i, i ? 500.0f : -500.0f, 600);
    if (HasFatalFailure()) return;
    RMHidePuck();
    const std::vector<uint16_t> px = draw();
    if (const char* dump = std::getenv("CHAR_DUMP")) {
        FILE* f = std::fopen(dump, "wb");
        std::fprintf(f, "P6 %d %d 255\n", gScreenWidth, gScreenHeight);
        for (uint16_t v : px) {
            const uint8_t rgb[3] = {uint8_t((v >> 11) << 3), uint8_t(((v >> 5) & 63) << 2), uint8_t((v & 31) << 3)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }
    ASSERT_EQ(gCharacterSet.m_drawCount[0] + gCharacterSet.m_drawCount[1], 2);
    // Half way from the root to the neck: the jersey's colour, the team's own.
    for (int i = 0; i < 2; ++i) {
        CVector3 root = gCharacterSet.Get(i)->RootPosition(), neck, out;
        ASSERT_TRUE(gCharacterSet.Get(i)->GetBonePosition(BT_NECK, &neck));
        const CVector3 chest = root + (neck - root) * 0.8f;
        float sc[2];
        ASSERT_EQ(RMWorldToView(&chest, &out, sc), 1);
        const uint32_t want = mkdata::uniform_colour(i, false);
        int hits = 0;
        for (int y = int(sc[1]) - 3; y <= int(sc[1]) + 3; ++y)
            for (int x = int(sc[0]) - 3; x <= int(sc[0]) + 3; ++x) {
                if (x < 0 || y < 0 || x >= gScreenWidth || y >= gScreenHeight) continue;
                const uint16_t v = px[size_t(y * gScreenWidth + x)];
                const int r = (v >> 11) << 3, g = ((v >> 5) & 63) << 2, b = (v & 31) << 3;
                const int wr = int((want >> 16) & 0xFF), wg = int((want >> 8) & 0xFF), wb = int(want & 0xFF);
                // The dominant channel is the jersey's.
                const int mine = wr > wg && wr > wb ? r : wb > wg ? b : g;
                const int others = wr > wg && wr > wb ? std::max(g, b) : wb > wg ? std::max(r, g) : std::max(r, b);
                if (mine > others + 40) ++hits;
            }
        EXPECT_GT(hits, 10) << i << " at " << sc[0] << "," << sc[1];
    }
    // The shadows lie on the ice: without them only pixels at and below the
    // players' waists change.
    gCharacterSet.m_shadows = false;
    const std::vector<uint16_t> bare = draw();
    gCharacterSet.m_shadows = true;
    CVector3 out;
    float top[2];
    CVector3 waist = gCharacterSet.Get(1)->RootPosition() + CVector3(0, 100, 0);
    ASSERT_EQ(RMWorldToView(&waist, &out, top), 1);
    int changed = 0, above = 0;
    for (int y = 0; y < gScreenHeight; ++y)
        for (int x = 0; x < gScreenWidth; ++x)
            if (px[size_t(y * gScreenWidth + x)] != bare[size_t(y * gScreenWidth + x)]) ++(y < int(top[1]) - 2 ? above : changed);
    EXPECT_GT(changed, 20);
    EXPECT_EQ(above, 0);
    for (int i = 0; i < 2; ++i) CHARSET_SetDisplayMode(i, 1);
}

// Where a character can touch the picture: every joint of his drawn pose,
// its shadow on the ice along the shadows' light, and its mirror image under
// the ice, projected; false when a point is behind the camera.
bool character_box(const CCharacter& c, int margin, int box[4]) {
    const CPliSkeletonInstance* s = const_cast<CCharacter&>(c).GetSkeleton();
    if (!s) return false;
    box[0] = box[1] = 1 << 30;
    box[2] = box[3] = -(1 << 30);
    const CVector3 light = CVector3(-5000, 12500, 5000);
    const int joints = s->Skeleton()->File()->joints;
    for (int j = 0; j < joints; ++j) {
        const CVector3 p = s->WorldJoints()[j];
        const CVector3 shadow(p.x - light.x / light.y * p.y, 0, p.z - light.z / light.y * p.y);
        for (const CVector3& q : {p, shadow, CVector3(p.x, -p.y, p.z)}) {
            CVector3 view;
            float sc[2];
            if (RMWorldToView(&q, &view, sc) != 1) return false;
            box[0] = std::min(box[0], int(sc[0]) - margin), box[1] = std::min(box[1], int(sc[1]) - margin);
            box[2] = std::max(box[2], int(sc[0]) + margin), box[3] = std::max(box[3], int(sc[1]) + margin);
        }
    }
    return true;
}

// The same frame drawn again with one character in display mode 1 differs
// only where he stood; with the puck hidden, only around the puck.
TEST_F(PuckRender, OneCharacterOutOrThePuckHiddenChangesOnlyTheirPlace) {
    ASSERT_TRUE(ANInit(0, 0, &clock_, &clock_));
    // Across the picture of the render manager's camera, which looks along
    // +x from the side of the rink.
    const float zs[3] = {500, 0, -500};
    for (int i = 0; i < 3; ++i) skater(i, -1700, zs[i]);
    if (HasFatalFailure()) return;
    put(-1450, 330, 0, 0, 1);
    draw(); // the first frame of a match sets the ice's wear
    const std::vector<uint16_t> all = draw();
    ASSERT_EQ(gCharacterSet.m_drawCount[0] + gCharacterSet.m_drawCount[1], 3);
    const float puck[2] = {gPuckScreen[0], gPuckScreen[1]};
    ASSERT_GT(dark_near(all, puck[0], puck[1], 2), 0);
    int box[4];
    ASSERT_TRUE(character_box(*gCharacterSet.Get(1), 24, box));
    // Apart from the others and from the puck, so that each change has one
    // place.
    for (int i : {0, 2}) {
        int other[4];
        ASSERT_TRUE(character_box(*gCharacterSet.Get(i), 0, other));
        EXPECT_TRUE(other[2] < box[0] || other[0] > box[2]) << i;
    }
    EXPECT_TRUE(puck[0] < float(box[0]) - 12 || puck[0] > float(box[2]) + 12);
    auto differing = [&](const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, const int* in, int* inside) {
        int outside = 0;
        *inside = 0;
        for (int y = 0; y < gScreenHeight; ++y)
            for (int x = 0; x < gScreenWidth; ++x)
                if (a[size_t(y * gScreenWidth + x)] != b[size_t(y * gScreenWidth + x)])
                    ++(x >= in[0] && x <= in[2] && y >= in[1] && y <= in[3] ? *inside : outside);
        return outside;
    };
    CHARSET_SetDisplayMode(1, 1);
    const std::vector<uint16_t> without = draw();
    EXPECT_EQ(gCharacterSet.m_drawCount[0] + gCharacterSet.m_drawCount[1], 2);
    int inside = 0;
    EXPECT_EQ(differing(all, without, box, &inside), 0);
    EXPECT_GT(inside, 500); // he was there
    // Back in mode 2 he is drawn as before; then the puck hidden.
    CHARSET_SetDisplayMode(1, 2);
    EXPECT_EQ(draw(), all);
    RMHidePuck();
    const std::vector<uint16_t> hidden = draw();
    const int around[4] = {int(puck[0]) - 12, int(puck[1]) - 12, int(puck[0]) + 12, int(puck[1]) + 12};
    EXPECT_EQ(differing(all, hidden, around, &inside), 0);
    EXPECT_GE(inside, 3);
    EXPECT_EQ(dark_near(hidden, puck[0], puck[1], 2), 0);
    for (int i = 0; i < 3; ++i) CHARSET_SetDisplayMode(i, 1);
}

} // namespace
