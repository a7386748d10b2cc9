// Characters loaded from the built game's "players.viv" and "uniforms.viv",
// posed on the game's skeleton and drawn through brenka2z and the
// rasteriser, read back: the jersey colour of each team, display mode 1
// taking one character out of the picture, parts at their detail levels,
// and the match's figure matrices left as they were.
#include "arena/chars/charset.h"
#include "arena/ice/ice.h"
#include "arena/services.h"
#include "arena/standin/scene.h"
#include "engine/anim/playback.h"
#include "engine/math/projection.h"
#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "engine/skeleton/cpliskeleton.h"
#include "engine/texpage/texpage.h"
#include "gfx/dtex/dtex.h"
#include "gfx/shape/shape.h"
#include "gfx/window/window.h"
#include "gfx/tests/brenka_fixture.h"
#include "gfx/xform/xform.h"
#include "platform/fs/fs.h"
#include "shell/clock/clock.h"
#include "tools/mkdata/lib/anims.h"
#include "tools/mkdata/lib/characters.h"
#include "tools/mkdata/lib/players.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCount = 4;
// Characters 0 and 2 are of one team: every digit of theirs differs.
constexpr int kNumbers[kCount] = {7, 17, 34, 47};

class CharDraw : public BrenkaDisplay {
  protected:
    void SetUp() override {
        BrenkaDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // A depth buffer, as the match has, before the textures are made.
        if (depth_) {
            ASSERT_NE(VORTEL.setvideomode(VORTEL_matchmode(640, 480, 16, 2, 0), 2, 1), 0);
        }
        ASSERT_TRUE(plat::set_game_dir(game_.c_str()));
        XFORM_reset();
        ResetProjection();
        gTexPageManager.Init(12 << 20);
        clock_.Init(9900, 1);
        clock_.Set(0);
        ASSERT_TRUE(ANInit(0, 0, &clock_, &clock_));
        // Home: team 0's home uniform; away: team 1's home uniform.
        gCharacterSet.PreInit(kCount, 0);
        gCharacterSet.Init(kCount, 0, 2, 1);
        gTexPageManager.DoneCreatingTextures();
        ASSERT_NE(gCharacterSet.GetSkeleton(), nullptr);
        // Standing, from the bank the match starts first.
        stand_ = mkdata::encode_anim(mkdata::character_banks()[0x17].anims[0x11]);
        for (int i = 0; i < kCount; ++i) {
            skel_[i] = std::make_unique<CPliSkeletonInstance>(gCharacterSet.GetSkeleton(), PLISK_SCALES, 0);
            CAnimRequest q;
            q.animation = AnimRecord{stand_.data(), int(stand_.size())};
            ASSERT_NE(ANStart(&skel_[i]->Chain(), q), nullptr);
            RosterEntry e{};
            std::snprintf(e.name, sizeof e.name, "PLAYER%d", i);
            e.number = kNumbers[i];
            e.widthScale = 1.0f;
            e.height = 1.0f;
            e.faceId = -1;
            e.kindWord = i == 3 ? (KIND_REFEREE | 2u << 4) : (KIND_SKATER | uint32_t(i & 1) << 4);
            CAIPlayer* f = CHARSET_GetFigure(i);
            gCharacterSet.Get(i)->InitFromRoster(e, f, skel_[i].get());
            gCharacterSet.Get(i)->SetDisplayMode(2);
            place(i, -1000.0f, 0.0f);
        }
        LIGHTRIG_Init();
        // From behind the players' backs, level with their chests.
        view_.m_camera.SetTranslation(0, 200, -1400);
        view_.m_near = 10, view_.m_far = 20000;
        view_.SetupProjection();
        gRenderer.AllocVertices(4000);
        gRenderer.SetView(&view_);
        CHAR_FrameState() = CharFrameState{};
    }
    void TearDown() override {
        gRenderer.SetView(nullptr);
        gRenderer.FreeVertices();
        for (auto& s : skel_) s.reset();
        gCharacterSet.Shutdown();
        ANShutdown();
        gTexPageManager.Shutdown();
        plat::set_game_dir(nullptr);
        DTEX_reset();
        XFORM_reset();
        ResetProjection();
        BrenkaDisplay::TearDown();
    }
    static void place(int i, float x, float z) {
        CAIPlayer* f = CHARSET_GetFigure(i);
        f->trajectory.m_matrix.SetRotationY(0.0f);
        f->trajectory.m_matrix.SetTranslation(x, 0, z);
    }
    // Writes a frame as a binary PPM when the variable names a file stem.
    static void dump(const char* variable, const std::string& suffix, const std::vector<uint16_t>& px) {
        const char* stem = std::getenv(variable);
        if (!stem) return;
        FILE* f = std::fopen((std::string(stem) + suffix + ".ppm").c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "P6 640 480 255\n");
        for (uint16_t v : px) {
            const uint8_t rgb[3] = {uint8_t((v >> 11) << 3), uint8_t(((v >> 5) & 63) << 2), uint8_t((v & 31) << 3)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }
    std::vector<uint16_t> frame() {
        VORTEL.window(VORTELBUFFER_BACK);
        VORTEL.clearwindow();
        gRenderer.BeginFrame();
        CHAR_UpdateLighting();
        CHAR_PrepareFrame();
        CHAR_DrawAll();
        gRenderer.EndFrame();
        std::vector<uint16_t> px(640 * 480);
        VORTEL.readrect(0, 0, 640, 480, px.data());
        return px;
    }
    // The screen point of a world point.
    std::pair<int, int> screen(const CVector3& p) const {
        const CVector3 v = view_.m_worldToView.TransformPoint(p);
        const float q[3] = {v.x, v.y, v.z};
        float x = 0, y = 0;
        XFORM_projectpoint(q, &x, &y, nullptr, nullptr, nullptr);
        return {int(x), int(y)};
    }
    // How many pixels near (x, y) are close to an ARGB colour scaled by a
    // lighting factor between lo and hi.
    static int near_colour(const std::vector<uint16_t>& px, int cx, int cy, int r, uint32_t argb) {
        const float R = float((argb >> 16) & 0xFF), G = float((argb >> 8) & 0xFF), B = float(argb & 0xFF);
        int n = 0;
        for (int y = std::max(0, cy - r); y < std::min(480, cy + r); ++y)
            for (int x = std::max(0, cx - r); x < std::min(640, cx + r); ++x) {
                const uint16_t v = px[size_t(y * 640 + x)];
                const float pr = float(v >> 11) * 255 / 31, pg = float((v >> 5) & 63) * 255 / 63,
                            pb = float(v & 31) * 255 / 31;
                if (pr + pg + pb < 30) continue;
                // Same hue: each channel the colour's times one factor.
                const float f = (pr + pg + pb) / std::max(1.0f, R + G + B);
                if (f < 0.3f || f > 1.3f) continue;
                if (std::fabs(pr - R * f) < 40 && std::fabs(pg - G * f) < 40 && std::fabs(pb - B * f) < 40) ++n;
            }
        return n;
    }

    bool depth_ = false;
    CHeldClock clock_;
    CView view_;
    std::unique_ptr<CPliSkeletonInstance> skel_[kCount];
    mkdata::Bytes stand_;
};

TEST_F(CharDraw, EachTeamWearsItsJerseyAndTheRefereeHisStripes) {
    place(0, -500, 0);
    place(1, 0, 0);
    place(3, 500, 0);
    const CMatrix4 before = CHARSET_GetFigure(1)->trajectory.m_matrix;
    std::vector<uint16_t> px = frame();
    if (const char* dump = std::getenv("CHAR_DUMP")) {
        FILE* f = std::fopen(dump, "wb");
        std::fprintf(f, "P6 640 480 255\n");
        for (uint16_t v : px) {
            const uint8_t rgb[3] = {uint8_t((v >> 11) << 3), uint8_t(((v >> 5) & 63) << 2), uint8_t((v & 31) << 3)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }
    // Drawing never moves the match: the figures' matrices are untouched.
    EXPECT_EQ(std::memcmp(&before, &CHARSET_GetFigure(1)->trajectory.m_matrix, sizeof before), 0);
    EXPECT_EQ(gCharacterSet.m_drawCount[0], 1);
    EXPECT_EQ(gCharacterSet.m_drawCount[1], 1);
    EXPECT_EQ(gCharacterSet.m_drawCount[2], 1);
    const uint32_t home = mkdata::uniform_colour(0, false), away = mkdata::uniform_colour(1, false);
    // The chest: half way from the root to the neck and a little up.
    auto chest = [&](int i) {
        CVector3 neck;
        EXPECT_TRUE(gCharacterSet.Get(i)->GetBonePosition(BT_NECK, &neck));
        const CVector3 root = gCharacterSet.Get(i)->RootPosition();
        return screen(root + (neck - root) * 0.8f);
    };
    auto [x0, y0] = chest(0);
    auto [x1, y1] = chest(1);
    auto [x3, y3] = chest(3);
    EXPECT_GT(near_colour(px, x0, y0, 10, home), 40);
    EXPECT_EQ(near_colour(px, x0, y0, 10, away), 0);
    EXPECT_GT(near_colour(px, x1, y1, 10, away), 40);
    EXPECT_EQ(near_colour(px, x1, y1, 10, home), 0);
    EXPECT_GT(near_colour(px, x3, y3, 10, mkdata::REFEREE_WHITE), 10);
    EXPECT_GT(near_colour(px, x3, y3, 10, mkdata::REFEREE_BLACK | 0x00101010), 0);
    // World size: the neck stands about 4.9 feet up.
    CVector3 neck;
    gCharacterSet.Get(1)->GetBonePosition(BT_NECK, &neck);
    EXPECT_NEAR(neck.y, 148.0f * CHAR_UNITS, 40.0f);
}

// On the ice's base layer, the reflection pass draws him mirrored below his
// feet and lays the ice's grey over the reflection alone: faint, in his
// jersey's hue, and nothing of it with reflections off.
class CharDrawOnIce : public CharDraw {
  protected:
    CharDrawOnIce() { depth_ = true; }
};

TEST_F(CharDrawOnIce, HisReflectionShowsBelowHimOnTheIceOnlyWithReflectionsOn) {
    place(0, 0, 0);
    for (int i = 1; i < kCount; ++i) place(i, 0, -3000); // behind the camera
    // The render states as the match sets them.
    gRenderStateDevice.Reset();
    REFL_Init(nullptr, 0);
    REFL_SetHouseLight(1.0f);
    REFL_SetIceWear(0.0f);
    auto on_ice = [&] {
        VORTEL.window(VORTELBUFFER_BACK);
        VORTEL.clearwindow();
        gRenderer.BeginFrame();
        CHAR_UpdateLighting();
        CHAR_PrepareFrame();
        REFL_DrawBaseLayer();
        CHAR_DrawReflections();
        CHAR_DrawAll();
        gRenderer.EndFrame();
        std::vector<uint16_t> px(640 * 480);
        VORTEL.readrect(0, 0, 640, 480, px.data());
        return px;
    };
    CPliSkeletonInstance* sk = gCharacterSet.Get(0)->GetSkeleton();
    const std::vector<uint16_t> with = on_ice();
    ASSERT_EQ(gCharacterSet.m_drawCount[0], 1);
    // The pass gives the bones back as it found them.
    const int bones = sk->Skeleton()->File()->bones;
    std::vector<CMatrix4> after(sk->BoneMatrices(), sk->BoneMatrices() + bones);
    gCharacterSet.m_reflections = false;
    const std::vector<uint16_t> without = on_ice();
    gCharacterSet.m_reflections = true;
    REFL_Shutdown();
    gRenderStateDevice.Disable();
    EXPECT_EQ(std::memcmp(after.data(), sk->BoneMatrices(), sizeof(CMatrix4) * size_t(bones)), 0);

    if (const char* dump = std::getenv("ICE_DUMP"))
        for (int k = 0; k < 2; ++k) {
            FILE* f = std::fopen((std::string(dump) + (k ? "_without.ppm" : "_with.ppm")).c_str(), "wb");
            std::fprintf(f, "P6 640 480 255\n");
            for (uint16_t v : k ? without : with) {
                const uint8_t rgb[3] = {uint8_t((v >> 11) << 3), uint8_t(((v >> 5) & 63) << 2), uint8_t((v & 31) << 3)};
                std::fwrite(rgb, 1, 3, f);
            }
            std::fclose(f);
        }
    CVector3 neck;
    ASSERT_TRUE(gCharacterSet.Get(0)->GetBonePosition(BT_NECK, &neck));
    const CVector3 root = gCharacterSet.Get(0)->RootPosition();
    CVector3 chest = root + (neck - root) * 0.8f;
    auto [cx, cy] = screen(chest);
    auto [fx, fy] = screen(root);
    auto [rx, ry] = screen(CVector3(chest.x, -chest.y, chest.z));
    ASSERT_GT(ry, fy + 10);
    ASSERT_LT(ry, 470);
    // Below him: with reflections, light pixels (three quarters of the
    // ice's grey 240 over a quarter of the reflection) leaning to his
    // jersey's hue; without, the plain ice.
    const uint32_t jersey = mkdata::uniform_colour(0, false);
    const int lean = int((jersey >> 16) & 0xFF) - int(jersey & 0xFF);
    ASSERT_GT(std::abs(lean), 60);
    int faint = 0, changed = 0;
    for (int y = ry - 6; y <= ry + 6; ++y)
        for (int x = rx - 6; x <= rx + 6; ++x) {
            const uint16_t a = with[size_t(y * 640 + x)], b = without[size_t(y * 640 + x)];
            if (a == b) continue;
            ++changed;
            const int r = (a >> 11) << 3, g = ((a >> 5) & 63) << 2, bl = (a & 31) << 3;
            faint += std::min({r, g, bl}) >= 150 && (r - bl) * lean > 0 && std::abs(r - bl) >= 8;
        }
    EXPECT_GT(changed, 60);
    EXPECT_GT(faint, changed * 2 / 3);
    for (int y = ry - 6; y <= ry + 6; ++y)
        EXPECT_EQ(without[size_t(y * 640 + rx)], without[size_t((ry + 20) * 640 + rx)]) << "plain ice at " << y;
    // The ice beside the reflection keeps its own colour.
    for (int x : {rx - 80, rx + 80})
        EXPECT_EQ(with[size_t(ry * 640 + x)], without[size_t(ry * 640 + x)]) << x;
    // He himself looks the same either way.
    for (int y = cy - 3; y <= cy + 3; ++y)
        for (int x = cx - 3; x <= cx + 3; ++x)
            EXPECT_EQ(with[size_t(y * 640 + x)], without[size_t(y * 640 + x)]) << x << "," << y;
}

// Two skaters of one team, each with his own number: swapping their places
// changes the pixels of the number on the back at each place, and the name
// plate above it carries letters in the trim colour on the jersey.
TEST_F(CharDraw, EachSkaterWearsHisOwnNumberAndNameOnHisBack) {
    place(1, 0, -3000); // behind the camera
    place(3, 0, -3000);
    // Near enough for the letters to be a few pixels each.
    view_.m_camera.SetTranslation(0, 200, -500);
    view_.SetupProjection();
    const float k = CHAR_UNITS;
    // A screen box of the back between two heights (centimetres).
    struct Box {
        int x0, y0, x1, y1;
    };
    auto back = [&](float x, float lo, float hi) {
        auto [ax, ay] = screen(CVector3(x - 15 * k, hi * k, -13 * k));
        auto [bx, by] = screen(CVector3(x + 15 * k, lo * k, -13 * k));
        return Box{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
    };
    auto patch = [](const std::vector<uint16_t>& px, Box b) {
        std::vector<uint16_t> out;
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x) out.push_back(px[size_t(y * 640 + x)]);
        return out;
    };
    place(0, -120, 0);
    place(2, 120, 0);
    const std::vector<uint16_t> first = frame();
    place(0, 120, 0);
    place(2, -120, 0);
    const std::vector<uint16_t> swapped = frame();
    dump("CHAR_DUMP", "_numbers", first);
    ASSERT_EQ(gCharacterSet.m_drawCount[0], 2);
    for (float x : {-120.0f, 120.0f}) {
        const Box number = back(x, 121, 137);
        ASSERT_GT(number.x1 - number.x0, 10);
        ASSERT_GT(number.y1 - number.y0, 10);
        const std::vector<uint16_t> a = patch(first, number), b = patch(swapped, number);
        int differ = 0;
        for (size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
        EXPECT_GT(differ, int(a.size()) / 8) << "the number at x " << x;
    }
    // The plate: the away trim (white) letters on the home jersey.
    const Box plate = back(-120, 142, 147);
    int letters = 0, ground = 0;
    for (int y = plate.y0; y <= plate.y1; ++y)
        for (int x = plate.x0; x <= plate.x1; ++x) {
            const uint16_t v = swapped[size_t(y * 640 + x)];
            const int r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            letters += r > 20 && g > 40 && b > 20;
            ground += r > 12 && g < 20 && b < 10;
        }
    EXPECT_GT(letters, 8);
    EXPECT_GT(ground, letters / 2);
}

// A standing player's shadow is one region of one colour on the ice, and
// his reflection is faint: its mean difference from the plain ice is under
// a third of his own.
TEST_F(CharDrawOnIce, HisShadowIsOneFlatRegionAndHisReflectionFaint) {
    // From above and behind, looking down on the ice.
    view_.m_camera.SetRotationXY(0.45f, 0.0f);
    view_.m_camera.SetTranslation(0, 700, -1400);
    view_.SetupProjection();
    place(0, 0, 0);
    for (int i = 1; i < kCount; ++i) place(i, 0, -3000);
    gRenderStateDevice.Reset();
    REFL_Init(nullptr, 0);
    REFL_SetHouseLight(1.0f);
    REFL_SetIceWear(0.0f);
    auto on_ice = [&](bool shadows, bool reflections, bool him) {
        gCharacterSet.m_shadows = shadows;
        gCharacterSet.m_reflections = reflections;
        VORTEL.window(VORTELBUFFER_BACK);
        VORTEL.clearwindow();
        gRenderer.BeginFrame();
        CHAR_UpdateLighting();
        CHAR_PrepareFrame();
        REFL_DrawBaseLayer();
        CHAR_DrawShadows();
        CHAR_DrawReflections();
        if (him) CHAR_DrawAll();
        gRenderer.EndFrame();
        std::vector<uint16_t> px(640 * 480);
        VORTEL.readrect(0, 0, 640, 480, px.data());
        return px;
    };
    // A first frame poses him, as every frame of a match after its first
    // finds him; the pictures below are then the same whatever ran before.
    on_ice(true, true, true);
    const std::vector<uint16_t> ice = on_ice(false, false, false);
    const std::vector<uint16_t> shadow = on_ice(true, false, false);
    const std::vector<uint16_t> reflection = on_ice(false, true, false);
    const std::vector<uint16_t> player = on_ice(false, false, true);
    dump("ICE_DUMP", "_shadow", shadow);
    dump("ICE_DUMP", "_all", on_ice(true, true, true));
    gCharacterSet.m_shadows = gCharacterSet.m_reflections = true;
    REFL_Shutdown();
    gRenderStateDevice.Disable();
    // The shadow: every changed pixel one colour (within one step of the
    // screen's dither: a second darkening takes a third off), darker than
    // the ice, and all of them reached from the first through changed
    // neighbours.
    std::vector<int> changed;
    for (int i = 0; i < 640 * 480; ++i)
        if (shadow[size_t(i)] != ice[size_t(i)]) changed.push_back(i);
    ASSERT_GT(changed.size(), 200u);
    int lo[3] = {99, 99, 99}, hi[3] = {0, 0, 0};
    for (int i : changed) {
        const uint16_t v = shadow[size_t(i)];
        const int c[3] = {v >> 11, (v >> 6) & 31, v & 31}; // green at 5 bits
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
    }
    for (int k = 0; k < 3; ++k) EXPECT_LE(hi[k] - lo[k], 1) << "channel " << k;
    EXPECT_LT(hi[0], ice[size_t(changed[0])] >> 11);
    std::vector<uint8_t> in(640 * 480, 0), seen(640 * 480, 0);
    for (int i : changed) in[size_t(i)] = 1;
    std::vector<int> stack{changed[0]};
    seen[size_t(changed[0])] = 1;
    size_t reached = 0;
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        ++reached;
        const int x = i % 640, y = i / 640;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= 640 || ny >= 480) continue;
                const size_t j = size_t(ny * 640 + nx);
                if (in[j] && !seen[j]) seen[j] = 1, stack.push_back(int(j));
            }
    }
    EXPECT_EQ(reached, changed.size());
    // Mean brightness difference from the ice over the changed pixels.
    auto brightness = [](uint16_t v) { return float((v >> 11) * 2 + ((v >> 5) & 63) + (v & 31) * 2) / 4.0f; };
    auto mean_difference = [&](const std::vector<uint16_t>& px) {
        double sum = 0;
        int n = 0;
        for (int i = 0; i < 640 * 480; ++i)
            if (px[size_t(i)] != ice[size_t(i)]) sum += std::fabs(brightness(px[size_t(i)]) - brightness(ice[size_t(i)])), ++n;
        return std::pair{n ? sum / n : 0.0, n};
    };
    const auto [faint, reflected] = mean_difference(reflection);
    const auto [own, drawn] = mean_difference(player);
    ASSERT_GT(reflected, 200);
    ASSERT_GT(drawn, 200);
    EXPECT_LT(faint, own / 3) << faint << " " << own;
}

TEST_F(CharDraw, DisplayModeOneTakesOneCharacterOutOfThePicture) {
    place(0, -500, 0);
    place(1, 500, 0);
    const std::vector<uint16_t> both = frame();
    gCharacterSet.Get(1)->SetDisplayMode(1);
    const std::vector<uint16_t> one = frame();
    EXPECT_EQ(gCharacterSet.m_drawCount[1], 0);
    int left = 0, right = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (both[size_t(y * 640 + x)] != one[size_t(y * 640 + x)]) ++(x < 320 ? left : right);
    EXPECT_EQ(left, 0);
    EXPECT_GT(right, 500);
    // Every node he held went back: a second character can take them.
    for (int s = 0; s < CHAR_SLOTS; ++s) EXPECT_EQ(gCharacterSet.Get(1)->GetPartInstance(s), nullptr) << s;
}

TEST_F(CharDraw, PartsTakeTheirLevelsAndNothingBehindTheCamera) {
    place(0, 0, 0);
    place(1, 0, -3000); // behind the camera
    frame();
    CCharacter* c = gCharacterSet.Get(0);
    ASSERT_TRUE(c->m_state & CST_VISIBLE);
    for (int s : {SLOT_BODY, SLOT_LEGS, SLOT_LGLOVE, SLOT_RGLOVE, SLOT_HELMET, SLOT_STICK, SLOT_LBLADE, SLOT_RBLADE})
        EXPECT_NE(c->GetPartInstance(s), nullptr) << s;
    // 1400 units away: 1400 / 2500 / the projection scale, the standard
    // level whose range holds it.
    const int level = c->m_node[SLOT_BODY]->level->index;
    EXPECT_LE(c->m_node[SLOT_BODY]->level->lower, c->m_detail);
    EXPECT_GT(c->m_node[SLOT_BODY]->level->upper, c->m_detail);
    EXPECT_GE(level, 0);
    CCharacter* behind = gCharacterSet.Get(1);
    EXPECT_FALSE(behind->m_state & CST_VISIBLE);
    for (int s = 0; s < CHAR_SLOTS; ++s) EXPECT_EQ(behind->GetPartInstance(s), nullptr) << s;
    // The name plate's canvas was found and drawn on: the jersey's own
    // colour around the letters (never the clear or black of a cut fill
    // word), the letters in another.
    ASSERT_NE(c->m_canvas, nullptr);
    ASSERT_NE(gCharacterSet.Jersey(0), nullptr);
    uint16_t j;
    std::memcpy(&j, SHAPE_pixels(gCharacterSet.Jersey(0)), 2);
    const int jr = j >> 11, jg = (j >> 6) & 31, jb = j & 31; // the builder's 5-6-5 jersey
    {
        WINDOW* w = c->m_canvas->Lock();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->bits, 16);
        ASSERT_EQ(c->m_canvas->Type(), TEXTURE_ARGB_1555);
        const int y = gCharacterSet.CanvasY(c->m_canvasIndex) + 8;
        auto jersey_at = [&](int x) {
            uint16_t v;
            std::memcpy(&v, w->pixels + ptrdiff_t(y) * w->stride + 2 * x, 2);
            return (v & 0x8000) && ((v >> 10) & 31) == jr && ((v >> 5) & 31) == jg && (v & 31) == jb;
        };
        // "PLAYER0": 7 letters from x 72 to 184.
        int ground = 0, letters = 0;
        for (int x = 0; x < 256; ++x) {
            if (x < 72 || x >= 184)
                ground += jersey_at(x);
            else
                letters += !jersey_at(x);
        }
        c->m_canvas->Unlock();
        EXPECT_EQ(ground, 256 - 112);
        EXPECT_GT(letters, 20);
    }
    // The decals: number 7 one digit, 17 two.
    EXPECT_NE(c->m_decal[0], nullptr);
    EXPECT_EQ(c->m_decalPool[0], 0);
    EXPECT_EQ(gCharacterSet.Get(1)->m_decalPool[0], 1);
    // The bone table on the generated skeleton.
    const PliSkeletonFile* f = gCharacterSet.GetSkeleton()->File();
    for (int i = 0; i < CHAR_BONETABLE; ++i) {
        const int want = i < BT_FIRSTBONE ? PLI_FindJoint(f, CHAR_BoneTableName(i))
                         : i < BT_FIRSTCHANNEL ? PLI_FindBone(f, CHAR_BoneTableName(i))
                                               : PLI_FindChannel(f, CHAR_BoneTableName(i));
        EXPECT_EQ(gCharacterSet.BoneIndex(i), want) << CHAR_BoneTableName(i);
        EXPECT_GE(want, 0) << CHAR_BoneTableName(i);
    }
}

TEST_F(CharDraw, BodyScalesFollowHeightWidthAndOptions) {
    const PliSkeletonFile* f = gCharacterSet.GetSkeleton()->File();
    CCharacter* c = gCharacterSet.Get(0);
    CPliSkeletonInstance* s = c->GetSkeleton();
    const int ltorso = PLI_FindBone(f, "ltorso"), head = PLI_FindBone(f, "head"), llleg = PLI_FindBone(f, "llleg");
    c->ApplyBodyScale(1.1f, 1.5f);
    const float H = 1.1f * ((1.5f - 0.75f) * 0.28f + 0.99f);
    EXPECT_FLOAT_EQ(s->GetBoneScale(ltorso).x, 1.1f);
    EXPECT_FLOAT_EQ(s->GetBoneScale(ltorso).y, 0.975f * H);
    EXPECT_FLOAT_EQ(s->GetBoneScale(ltorso).z, H);
    EXPECT_FLOAT_EQ(s->GetBoneScale(llleg).y, 1.1f);
    gCharacterSet.SetBigHeads(true);
    c->ApplyBodyScale(1.0f, 1.0f);
    EXPECT_FLOAT_EQ(s->GetBoneScale(head).y, 2.0f);
    gCharacterSet.SetBigHeads(false);
    gCharacterSet.m_option3 = true;
    c->ApplyBodyScale(1.0f, 1.0f);
    EXPECT_FLOAT_EQ(s->GetBoneScale(ltorso).z, 1.5f * ((1.0f - 0.75f) * 0.28f + 0.99f));
    gCharacterSet.m_option3 = false;
    // The camera target: k = 0.5 cos a / sin a, R = 550 k, from the neck.
    CVector3 neck;
    ASSERT_TRUE(c->GetBonePosition(BT_NECK, &neck));
    const CVector3 root = c->RootPosition();
    const float a = 0.3f, k = 0.5f * std::cos(a) / std::sin(a), R = 550 * k;
    struct Case {
        float d;
        float w;
    };
    for (Case t : {Case{k * 0.5f, 1.0f}, Case{R + 10, 0.0f}, Case{(k + R) / 2, 0.5f}}) {
        const CVector3 from = neck + CVector3(0, 0, t.d);
        CVector3 out;
        c->GetCameraTarget(&from, &out, a);
        const CVector3 want = root + (neck - root) * (0.5f + 0.61f * t.w);
        EXPECT_NEAR(out.y, want.y, 1e-2f) << t.d;
    }
    CVector3 out;
    c->GetCameraTarget(nullptr, &out, a);
    EXPECT_NEAR(out.y, (root + (neck - root) * 0.5f).y, 1e-3f);
}

} // namespace
