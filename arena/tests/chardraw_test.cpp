// Characters loaded from the built game's "players.viv" and "uniforms.viv",
// posed on the game's skeleton and drawn through brenka2z and the
// rasteriser, read back: the jersey colour of each team, display mode 1
// taking one character out of the picture, parts at their detail levels,
// and the match's figure matrices left as they were.
#include "arena/chars/animevents.h"
#include "arena/chars/charset.h"
#include "arena/chars/face.h"
#include "arena/chars/facebuild.h"
#include "arena/chars/keypoint.h"
#include "arena/render/manager.h"
#include "tools/mkdata/lib/faces.h"
#include "arena/ice/ice.h"
#include "arena/services.h"
#include "arena/lights/lightrig.h"
#include "match/actorinit/actorinit.h"
#include "shell/league/setup.h"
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
#include "sys/mem/mem.h"
#include "sys/tests/test_pool.h"
#include "shell/clock/clock.h"
#include "tools/mkdata/lib/anims.h"
#include "tools/mkdata/lib/characters.h"
#include "tools/mkdata/lib/players.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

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
        // Built faces go to a user folder of this process's own.
        const char* tmp = std::getenv("HOCKEY_TEST_TMP");
        user_ = std::string(tmp ? tmp : "/tmp") + "/chardraw_user_" + std::to_string(getpid());
        std::error_code made;
        std::filesystem::create_directories(user_, made);
        setenv("HOCKEY_USER_DIR", user_.c_str(), 1);
        XFORM_reset();
        ResetProjection();
        gTexPageManager.Init(12 << 20);
        clock_.Init(9900, 1);
        clock_.Set(0);
        ASSERT_TRUE(ANInit(0, 0, &clock_, &clock_));
        // Full quality, whatever detail a render manager of an earlier test set.
        gCharacterSet.m_detailQuality = 1.0f;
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
        unsetenv("HOCKEY_USER_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(user_, ignored);
        DTEX_reset();
        XFORM_reset();
        ResetProjection();
        BrenkaDisplay::TearDown();
    }
    std::string user_;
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

// ---- Animation events, the look-at and faces ---------------------------------------

namespace {

// What an event may change, to compare before and after.
struct CharSnapshot {
    uint32_t state;
    std::vector<int> parts;
    int hand[4];
    float forced, height;
    uint32_t lookFlags;
    const CVector3* lookTarget;
    bool operator==(const CharSnapshot&) const = default;
};
CharSnapshot snapshot_of(const CCharacter& c) {
    return {c.m_state, std::vector<int>(c.m_part, c.m_part + CHAR_SLOTS),
            {c.m_hand[0], c.m_hand[1], c.m_hand[2], c.m_hand[3]}, c.m_forced,
            c.m_figure ? c.m_figure->trajectory.m_matrix.m[13] : 0.0f, c.m_lookAt.m_flags, c.m_lookAt.Target()};
}

// The head's turn in the world about y: from the head joint to the chin,
// against the body's facing (+z at angle 0), in degrees.
float head_turn_degrees(const CCharacter& c) {
    CVector3 head, chin;
    c.GetBonePosition(BT_HEAD, &head);
    c.GetBonePosition(BT_CHIN, &chin);
    const CVector3 d = chin - head;
    return std::atan2(d.x, d.z) * 180.0f / 3.14159265f;
}

void set_puck(float x, float y, float z) {
    ARENA_ObjectNode(46)->m_matrix.SetTranslation(x, y, z);
}

TEST_F(CharDraw, EachAnimationEventChangesItsPartOfTheCharacter) {
    CCharacter& c = *gCharacterSet.Get(0);
    struct Case {
        int type, value;
        std::function<bool(const CCharacter&)> holds;
        const char* what;
    };
    const CVector3* puck = CHAR_PuckPosition();
    const Case cases[] = {
        {1, 1, [](const CCharacter& k) { return (k.m_state & CST_LBARE) == 1u << 11; }, "left hand bare"},
        {2, 1, [](const CCharacter& k) { return (k.m_state & CST_RBARE) == 1u << 13; }, "right hand bare"},
        {4, 1, [](const CCharacter& k) { return (k.m_state & (CST_POSE | 3u << 7)) == (CST_POSE | 3u << 7); }, "pose flag"},
        {8, 6, [](const CCharacter& k) { return (k.m_state & CST_HEADMASK) == 2u << 22; }, "cap (value & 3)"},
        {11, 1, [](const CCharacter& k) { return !(k.m_state & CST_STICK); }, "stick hidden"},
        {11, 0, [](const CCharacter& k) { return (k.m_state & CST_STICK) != 0; }, "stick shown"},
        {12, 1, [puck](const CCharacter& k) { return k.m_lookAt.Target() == puck && k.m_lookAt.Active(); }, "look"},
        {13, 0, [puck](const CCharacter& k) { return k.m_lookAt.Followed() == puck && k.m_lookAt.Glancing(); }, "glance"},
        {12, 0, [](const CCharacter& k) { return !k.m_lookAt.Target() && k.m_lookAt.Phase() == 1; }, "look away"},
        {15, 1, [](const CCharacter& k) { return (k.m_state & CST_HEADMASK) == 0; }, "hair"},
        {15, 0, [](const CCharacter& k) { return (k.m_state & CST_HEADMASK) == 1u << 22; }, "helmet"},
        {16, 3, [](const CCharacter& k) { return k.m_hand[3] == 3; }, "right pose"},
        {17, 4, [](const CCharacter& k) { return k.m_hand[2] == 4; }, "left pose"},
        {18, 25, [](const CCharacter& k) { return k.m_figure->trajectory.m_matrix.m[13] == 25.0f; }, "height"},
        {19, 1, [](const CCharacter& k) { return k.m_part[SLOT_LHELD] == 57 && (k.m_state & CST_LHELD); }, "bottle"},
        {20, 4, [](const CCharacter& k) { return k.m_part[SLOT_RHELD] == 62 && k.m_hand[3] == 0; }, "puck"},
        {23, 2, [](const CCharacter& k) { return std::fabs(k.m_forced - 0.6f) < 1e-6f; }, "detail 0.4"},
        {23, 6, [](const CCharacter& k) { return k.m_forced == -1.0f; }, "automatic detail"},
        {0, 0,
         [](const CCharacter& k) {
             return !(k.m_state & (CST_LBARE | CST_RBARE | CST_LHELD | CST_RHELD)) && (k.m_state & CST_STICK) &&
                    (k.m_state & CST_HEADMASK) == 1u << 22 && !k.m_lookAt.Target() && k.m_hand[2] == -1 &&
                    k.m_hand[3] == -1 && k.m_figure->trajectory.m_matrix.m[13] == 0.0f;
         },
         "reset"},
    };
    for (const Case& k : cases) {
        CHAR_OnAnimEvent(0, nullptr, k.type, k.value);
        EXPECT_TRUE(k.holds(c)) << k.type << " " << k.value << ": " << k.what;
    }
    // Types without an effect, and those outside the table, change nothing.
    CHAR_OnAnimEvent(0, nullptr, 19, 2);
    const CharSnapshot before = snapshot_of(c);
    for (int type : {3, 7, 14, 21, 22, 25, 99, -1}) {
        CHAR_OnAnimEvent(0, nullptr, type, 1);
        EXPECT_TRUE(snapshot_of(c) == before) << type;
    }
    // A mirrored animation swaps the sides: the item goes to the right hand.
    skel_[0]->Chain()->flags |= ANS_MIRROR;
    CHAR_OnAnimEvent(0, nullptr, 0, 0);
    CHAR_OnAnimEvent(0, nullptr, 19, 1);
    CHAR_OnAnimEvent(0, nullptr, 1, 1);
    CHAR_OnAnimEvent(0, nullptr, 16, 5);
    EXPECT_EQ(c.m_part[SLOT_RHELD], 61);
    EXPECT_EQ(c.m_part[SLOT_LHELD], -1);
    EXPECT_EQ(c.m_state & (CST_LBARE | CST_RBARE), 1u << 13);
    EXPECT_EQ(c.m_hand[2], 5);
    const CharSnapshot mirrored = snapshot_of(c);
    for (int type : {21, 22, 25}) CHAR_OnAnimEvent(0, nullptr, type, 1);
    EXPECT_TRUE(snapshot_of(c) == mirrored);
}

// Events in an animation act at their frames, as the animation plays.
TEST_F(CharDraw, AnAnimationsEventsActAtTheirFrames) {
    mkdata::AnimSource source = mkdata::character_banks()[0x17].anims[0x11];
    struct Case {
        uint16_t frame, type;
        int16_t value;
        std::function<bool(const CCharacter&)> holds;
        const char* what;
    };
    const CVector3* puck = CHAR_PuckPosition();
    const Case cases[] = {
        {1, 1, 1, [](const CCharacter& k) { return (k.m_state & CST_LBARE) != 0; }, "left hand bare"},
        {2, 11, 1, [](const CCharacter& k) { return !(k.m_state & CST_STICK); }, "stick hidden"},
        {3, 19, 4, [](const CCharacter& k) { return k.m_part[SLOT_LHELD] == 58; }, "puck in the left hand"},
        {4, 15, 1, [](const CCharacter& k) { return (k.m_state & CST_HEADMASK) == 0; }, "hair"},
        {5, 12, 1, [puck](const CCharacter& k) { return k.m_lookAt.Target() == puck; }, "looks at the puck"},
        {6, 16, 3, [](const CCharacter& k) { return k.m_hand[3] == 3; }, "right hand pose"},
        {7, 23, 2, [](const CCharacter& k) { return std::fabs(k.m_forced - 0.6f) < 1e-6f; }, "forced detail"},
    };
    ASSERT_GT(source.frames.size(), 8u);
    source.events.clear();
    for (const Case& k : cases) source.events.push_back({k.frame, 1, k.type, k.value});
    const mkdata::Bytes bytes = mkdata::encode_anim(source);
    while (skel_[0]->Chain()) ANFreeState(&skel_[0]->Chain(), skel_[0]->Chain());
    CAnimRequest q;
    q.animation = AnimRecord{bytes.data(), int(bytes.size())};
    q.ownerWord = 0;
    ASSERT_NE(ANStart(&skel_[0]->Chain(), q), nullptr);
    CCharacter& c = *gCharacterSet.Get(0);
    std::vector<int> at(std::size(cases), -1);
    for (int f = 1; f <= 8; ++f) {
        clock_.Add(330);
        skel_[0]->Advance();
        for (size_t i = 0; i < std::size(cases); ++i)
            if (at[i] < 0 && cases[i].holds(c)) at[i] = skel_[0]->Chain()->frame;
    }
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(at[i], cases[i].frame) << cases[i].what;
}

// The figure shows the chain the match plays for him (his pose source), not
// the one he holds himself: seen side on, a stride advanced a quarter cycle
// between two frames moves his legs while his root stays where it was and
// his chest within a few pixels of it; a frame drawn between two of the
// stride's frames differs from both; with nothing playing there he shows his
// own standing pose again, pixel for pixel.
TEST_F(CharDraw, TheFigureShowsTheStrideHisSourcePlays) {
    place(0, 0, 0);
    for (int i = 1; i < kCount; ++i) place(i, 0, -3000); // behind the camera
    CHARSET_GetFigure(0)->trajectory.m_matrix.SetRotationY(1.5707963f);
    const std::vector<uint16_t> standing = frame();
    const mkdata::Bytes stride = mkdata::encode_anim(mkdata::character_banks()[0x06].anims[0x0B]);
    AnimState* played = nullptr;
    CAnimRequest q;
    q.animation = AnimRecord{stride.data(), int(stride.size())};
    q.flags = ANS_LOOP;
    ASSERT_NE(ANStart(&played, q), nullptr);
    skel_[0]->SetPoseSource(&played);
    CCharacter& c = *gCharacterSet.Get(0);
    const CVector3 root = c.RootPosition();
    // Pixels that differ in a box of the picture.
    auto changed = [](const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(480, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(640, x1); ++x) n += a[size_t(y * 640 + x)] != b[size_t(y * 640 + x)];
        return n;
    };
    const std::vector<uint16_t> first = frame();
    CVector3 neck0;
    ASSERT_TRUE(c.GetBonePosition(BT_NECK, &neck0));
    const std::pair<int, int> chest0 = screen(root + (neck0 - root) * 0.8f);
    // A quarter of the 24-frame cycle later.
    clock_.Add(6 * 330);
    ANAdvanceAnims(&played);
    ASSERT_EQ(played->frame, 6);
    const std::vector<uint16_t> quarter = frame();
    CVector3 neck1;
    ASSERT_TRUE(c.GetBonePosition(BT_NECK, &neck1));
    const std::pair<int, int> chest1 = screen(root + (neck1 - root) * 0.8f);
    const CVector3 rootAfter = c.RootPosition();
    EXPECT_EQ(std::memcmp(&root, &rootAfter, sizeof root), 0);
    EXPECT_LE(std::abs(chest1.first - chest0.first), 4);
    EXPECT_LE(std::abs(chest1.second - chest0.second), 4);
    // The legs: from the ice up to his hips, a stride's length about him.
    const auto [rx, ry] = screen(root);
    const auto [hx, hy] = screen(root + CVector3(0, 90.0f * CHAR_UNITS, 0));
    const int reach = std::max(30, ry - hy);
    const int legs = changed(first, quarter, rx - reach, hy, rx + reach, ry + 8);
    EXPECT_GT(legs, 150) << "his legs keep their pose";
    EXPECT_GT(legs, 2 * changed(first, quarter, rx - reach, 0, rx + reach, hy - reach / 2))
        << "more than the legs moves";
    // Half way to the next frame: the pose between the two.
    clock_.Add(165);
    const std::vector<uint16_t> between = frame();
    EXPECT_GT(changed(quarter, between, rx - reach, hy, rx + reach, ry + 8), 0);
    clock_.Add(165);
    ANAdvanceAnims(&played);
    EXPECT_GT(changed(frame(), between, rx - reach, hy, rx + reach, ry + 8), 0);
    // Nothing playing for him (seated on the bench): his own chain again.
    ANFreeState(&played, played);
    ASSERT_EQ(played, nullptr);
    EXPECT_EQ(changed(frame(), standing, rx - reach, hy, rx + reach, ry + 8), 0);
    skel_[0]->SetPoseSource(nullptr);
}

TEST(CharLookAt, HeadAnglesKeepWithinTheirLimits) {
    constexpr float D = 3.14159265f / 180.0f;
    struct Case {
        float yaw, pitch, wantYaw, wantPitch;
    };
    const Case cases[] = {
        {30, 0, 30, 0},        {100, 0, 70, 0},          {-100, 0, 290, 0},     {150, 0, 52.5f, 0},
        {-150, 0, 307.5f, 0},  {180, 0, 0, 0},           {0, -80, 0, 300},      {0, 30, 0, 20},
        {45, 30, 45, 12.857f}, {100, 30, 70, 5.714f},    {10, 10, 10, 10},      {0, -50, 0, 310},
    };
    for (const Case& k : cases) {
        float y = k.yaw * D, p = k.pitch * D;
        LOOKAT_Limit(&y, &p);
        EXPECT_NEAR(y / D, k.wantYaw, 0.01f) << k.yaw << " " << k.pitch;
        EXPECT_NEAR(p / D, k.wantPitch, 0.01f) << k.yaw << " " << k.pitch;
    }
}

TEST_F(CharDraw, TheHeadTurnsTowardThePuckWithinItsLimits) {
    RMSetRenderClock(&clock_);
    place(0, 0, 0);
    CCharacter& c = *gCharacterSet.Get(0);
    frame();
    const float rest = head_turn_degrees(c);
    EXPECT_NEAR(rest, 0.0f, 1.0f);
    // Puck ahead and 40 degrees to one side, at head height far off.
    struct Case {
        float bearing, want;
    };
    for (const Case& k : {Case{40, 40}, Case{-40, -40}, Case{110, 70}, Case{-110, -70}, Case{180, 0}}) {
        const float a = k.bearing * 3.14159265f / 180.0f;
        CVector3 neck;
        c.GetBonePosition(BT_NECK, &neck);
        set_puck(2000.0f * std::sin(a), neck.y, 2000.0f * std::cos(a));
        c.m_lookAt.SnapToTarget(CHAR_PuckPosition());
        for (int i = 0; i < 3; ++i) {
            clock_.Add(330);
            frame();
        }
        EXPECT_NEAR(head_turn_degrees(c), k.want, 3.0f) << k.bearing;
    }
    // A glance follows for 4,800 clock units, then the head goes back.
    set_puck(1000.0f, 250.0f, 1000.0f);
    c.m_lookAt.Reset();
    c.m_lookAt.SetTarget(nullptr);
    clock_.Add(20000);
    frame();
    c.m_lookAt.Glance(CHAR_PuckPosition());
    for (int t = 330; t <= 4620; t += 330) {
        clock_.Add(330);
        frame();
        EXPECT_TRUE(c.m_lookAt.Active()) << t;
    }
    EXPECT_GT(head_turn_degrees(c), 30.0f);
    for (int t = 0; t < 3; ++t) clock_.Add(330), frame();
    EXPECT_FALSE(c.m_lookAt.Active());
    for (int t = 0; t < 20; ++t) clock_.Add(330), frame();
    EXPECT_NEAR(head_turn_degrees(c), 0.0f, 1.0f);
    EXPECT_EQ(c.m_lookAt.m_weight, 0.0f);
    RMSetRenderClock(nullptr);
}


// The face's picture on the head: seen from in front and close, skin in
// the face's box and the eyes darker than the skin; without a face the
// head's box has no eyes.
TEST_F(CharDraw, AFaceShowsOnTheHeadWithDarkerEyes) {
    RMSetRenderClock(&clock_);
    place(0, 0, 0);
    CCharacter& c = *gCharacterSet.Get(0);
    c.SetState22(0); // bare head: nothing in front of the face
    frame();
    CVector3 head, chin;
    c.GetBonePosition(BT_HEAD, &head);
    c.GetBonePosition(BT_CHIN, &chin);
    // In front of him, a little above the eyes, looking back at him.
    const CVector3 eyes = head + CVector3(0, 11.5f * CHAR_UNITS, 0);
    view_.m_camera.SetRotationY(3.14159265f);
    view_.m_camera.SetTranslation(eyes.x, eyes.y, eyes.z + 90.0f);
    view_.SetupProjection();
    gRenderer.SetView(&view_);
    auto darker = [&](const std::vector<uint16_t>& px, int cx, int cy, int r) {
        int n = 0;
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x) {
                const uint16_t v = px[size_t(y * 640 + x)];
                if (((v >> 11) << 3) + (((v >> 5) & 63) << 2) + ((v & 31) << 3) < 200) ++n;
            }
        return n;
    };
    const float side = 4.0f * CHAR_UNITS;
    const std::vector<uint16_t> bare = frame();
    c.SetFaceById(1);
    ASSERT_NE(c.m_face, nullptr);
    ASSERT_TRUE(c.m_face->Loaded());
    const std::vector<uint16_t> face = frame();
    dump("FACE_DUMP", "", face);
    auto [lx, ly] = screen(eyes + CVector3(side, 0, -10.6f * CHAR_UNITS));
    auto [rx, ry] = screen(eyes + CVector3(-side, 0, -10.6f * CHAR_UNITS));
    auto [mx, my] = screen(chin + CVector3(0, 2.0f * CHAR_UNITS, 0));
    ASSERT_GT(lx, 20);
    ASSERT_LT(rx, 620);
    EXPECT_GT(near_colour(face, mx, my - 30, 8, 0xFFE8BC98), 60);
    EXPECT_GT(darker(face, lx, ly, 6), 10);
    EXPECT_GT(darker(face, rx, ry, 6), 10);
    EXPECT_LT(darker(bare, lx, ly, 6), darker(face, lx, ly, 6));
    // The same picture again: drawing is repeatable.
    c.m_face->m_blinkTimer = 10.0f;
    const std::vector<uint16_t> again = frame();
    EXPECT_EQ(again, frame());
    // A created face (the first skin tone, eyes set closer than the
    // template's): fitted to its picture, its eyes lie where the model's
    // are and its skin around the mouth.
    for (uint32_t code : {0u | 3u << 3 | 2u << 7 | 1u << 10 | 2u << 13, 2u << 3 | 1u << 10 | 9u << 16}) {
        SCOPED_TRACE(code);
        const int writes = FACEBUILD_Get() ? FACEBUILD_Get()->writes : 0;
        c.SetCreatedFace(int(code));
        ASSERT_NE(c.m_face, nullptr);
        ASSERT_TRUE(c.m_face->Loaded());
        // Built and worn, not the default face in its place.
        ASSERT_EQ(FACEBUILD_Get()->writes, writes + 1);
        c.m_face->m_blinkTimer = 10.0f;
        const std::vector<uint16_t> built = frame();
        dump("FACE_DUMP", "built", built);
        EXPECT_GT(near_colour(built, mx, my - 30, 8, 0xFFE8BC98), 60);
        EXPECT_GT(darker(built, lx, ly, 6), 10);
        EXPECT_GT(darker(built, rx, ry, 6), 10);
    }
    c.SetFaceById(-1);
    FACEBUILD_Destroy();
    plat::file_delete("user\\faces\\F0009999.fsh");
    RMSetRenderClock(nullptr);
}

// The match's set-up of the characters: each player's number is his
// roster's (his back shows what a character given that number shows) and
// his face the one of his roster's face id.
TEST_F(CharDraw, PlayersWearTheirRostersNumbersAndFaces) {
    RMSetRenderClock(&clock_);
    const GameSetupRecord saved = gGameSetup.setup;
    static const int kRoster[4][2] = {{23, 2}, {8, 11}, {61, 7}, {4, 30}}; // number, face id
    for (int i = 0; i < 4; ++i) {
        SetupPlayerEntry& e = gGameSetup.setup.team[0].entries[i];
        e = SetupPlayerEntry{};
        std::snprintf(reinterpret_cast<char*>(e.player + 28), 16, "SKATER%d", i);
        e.player[8] = uint8_t(kRoster[i][1]);
        e.flags = uint32_t(kRoster[i][0]) << 1;
    }
    ACTOR_Initialise();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(gCharacterSet.Get(i)->m_number, kRoster[i][0]) << i;
        ASSERT_NE(gCharacterSet.Get(i)->m_face, nullptr) << i;
        EXPECT_EQ(gCharacterSet.Get(i)->m_face->FaceId(), kRoster[i][1]) << i;
        // Standing, as the match would start them.
        CAnimRequest q;
        q.animation = AnimRecord{stand_.data(), int(stand_.size())};
        ASSERT_NE(ANStart(&gCharacterSet.Get(i)->GetSkeleton()->Chain(), q), nullptr);
        place(i, 0, 0);
        gCharacterSet.Get(i)->SetState22(0); // bare heads
    }
    // One player at a time in the picture.
    auto show = [](int who) {
        for (int i = 0; i < 4; ++i) CHARSET_SetDisplayMode(i, i == who ? 2 : 1);
    };

    // Numbers: from behind, player 0's back against character 3 given the
    // same number directly, then another.
    view_.m_camera.SetIdentity();
    view_.m_camera.SetTranslation(0, 200, -500);
    view_.SetupProjection();
    gRenderer.SetView(&view_);
    const float k = CHAR_UNITS;
    auto [ax, ay] = screen(CVector3(-15 * k, 137 * k, -13 * k));
    auto [bx, by] = screen(CVector3(15 * k, 121 * k, -13 * k));
    auto back = [&](int who) {
        show(who);
        const std::vector<uint16_t> px = frame();
        dump("CHAR_DUMP", "_back" + std::to_string(who), px);
        std::vector<uint16_t> out;
        for (int y = std::min(ay, by); y <= std::max(ay, by); ++y)
            for (int x = std::min(ax, bx); x <= std::max(ax, bx); ++x) out.push_back(px[size_t(y * 640 + x)]);
        return out;
    };
    const std::vector<uint16_t> roster = back(0);
    auto as_number = [&](int number) {
        RosterEntry e{};
        std::snprintf(e.name, sizeof e.name, "SKATER0");
        e.number = number, e.widthScale = 1, e.height = 1, e.faceId = -1;
        e.kindWord = KIND_SKATER | KINDW_CAPTAIN; // as player 0, the line's captain
        CCharacter& c = *gCharacterSet.Get(3);
        c.InitFromRoster(e, CHARSET_GetFigure(3), c.GetSkeleton());
        c.SetState22(0);
        return back(3);
    };
    ASSERT_GT(roster.size(), 100u);
    EXPECT_EQ(roster, as_number(23));
    EXPECT_NE(roster, as_number(61));

    gGameSetup.setup = saved;
    RMSetRenderClock(nullptr);
}

// The character set hands the renderer its environment map: a helmet drawn
// in the environment lighting mode (a distant player) shines with it, and
// without the map it is lit as mode 2.
TEST_F(CharDraw, DistantHelmetsShineWithTheEnvironmentMap) {
    ASSERT_NE(gRenderer.m_envPage, nullptr);
    place(1, 0, -3000);
    place(2, 0, -3000);
    place(3, 0, -3000);
    place(0, 0, 0);
    gCharacterSet.Get(0)->SetForcedDetail(0.2f); // the low levels: the helmet's lighting mode
    const std::vector<uint16_t> shine = frame();
    CTexPage* env = gRenderer.m_envPage;
    gRenderer.SetEnvironmentPage(nullptr);
    const std::vector<uint16_t> plain = frame();
    gRenderer.SetEnvironmentPage(env);
    dump("CHAR_DUMP", "_shine", shine);
    int brighter = 0, darker = 0;
    for (size_t i = 0; i < shine.size(); ++i) {
        const auto lum = [](uint16_t v) { return (v >> 11) * 2 + ((v >> 5) & 63) + (v & 31) * 2; };
        brighter += lum(shine[i]) > lum(plain[i]);
        darker += lum(shine[i]) < lum(plain[i]);
    }
    EXPECT_GT(brighter, 10);
    EXPECT_EQ(darker, 0); // added light only
}

// Facial animation: a blink over its frames, a fully faded-in clip that
// replaces every weight, a held pose, expressions moving toward their
// targets, and the noise within its bounds.
TEST_F(CharDraw, FacesBlinkPlayClipsPosesAndExpressions) {
    RMSetRenderClock(&clock_);
    CCharacter& c = *gCharacterSet.Get(0);
    c.SetFaceById(2);
    ASSERT_NE(c.m_face, nullptr);
    CFace& f = *c.m_face;
    CFacePack& pack = *f.Pack();
    ASSERT_TRUE(pack.HasAnimation());
    for (int k = 0; k < FACE_MORPHS; ++k) EXPECT_GE(pack.MorphIndex(k), 0) << k;
    int now = clock_.Now();
    f.Animate(now);
    // Noise alone: each weight within its amplitude, the still ones 0.
    for (int t = 0; t < 40; ++t) {
        f.m_blinkTimer = 5.0f;
        f.Animate(now += 2000);
        for (int i = 0; i < FACE_MORPHS; ++i) {
            const float amp = FACE_Morph(i).noise ? FACE_Morph(i).amplitude : 0.0f;
            EXPECT_LE(std::fabs(f.Weights()[i]), amp + 1e-6f) << i;
        }
    }
    // A blink: the lids close and open over about a sixth of a second; the
    // frame they open again draws the wait for the next, 0.35 to 1.35 s.
    f.m_blinkTimer = 0.01f;
    float most = 0, next = -1;
    int closedFrames = 0;
    for (int t = 0; t < 12; ++t) {
        f.Animate(now += 330);
        most = std::max(most, f.Weights()[FACE_LEFTLID]);
        EXPECT_EQ(f.Weights()[FACE_LEFTLID], f.Weights()[FACE_RIGHTLID]);
        if (f.Weights()[FACE_LEFTLID] > 0.5f) ++closedFrames;
        if (next < 0 && most > 0 && f.Weights()[FACE_LEFTLID] == 0.0f) next = f.m_blinkTimer;
    }
    EXPECT_GT(most, 0.85f);
    EXPECT_GE(closedFrames, 2);
    EXPECT_EQ(f.Weights()[FACE_LEFTLID], 0.0f);
    EXPECT_GE(next, 0.35f);
    EXPECT_LE(next, 1.35f);
    // A clip outside 0..133 starts nothing; clip 7 from frame index 11 on
    // gives every weight its frame's value, the lids and noise included.
    f.PlayClip(134);
    f.PlayClip(-1);
    EXPECT_EQ(f.m_flags & 1u, 0u);
    clock_.Set(now);
    f.PlayClip(7);
    f.m_blinkTimer = 0.0f;
    f.Animate(now += 330 * 12);
    ASSERT_EQ(f.m_frame, 12);
    const uint8_t* frame12 = pack.ClipFrame(7, 12);
    for (int i = 0; i < FACE_MORPHS; ++i) EXPECT_EQ(f.Weights()[i], FACE_FrameWeight(frame12, i)) << i;
    f.ResetExpression();
    // A pose of length 0 holds at full weight.
    f.PlayPose(33, 0);
    f.PlayPose(34, -1); // ignored
    f.Animate(now += 50000);
    for (int i = 0; i < FACE_MORPHS; ++i) EXPECT_EQ(f.Weights()[i], FACE_FrameWeight(pack.PoseFrame(33), i)) << i;
    EXPECT_EQ(f.Weights()[19], 1.0f);
    // Expressions move at most 0.0002 a clock unit toward their targets.
    f.ResetExpression();
    clock_.Set(now);
    const float smile[FACE_EXPRESSIONS] = {1, 0, 0, 0, 0.4f};
    f.SetExpression(smile);
    f.Animate(now += 2500);
    EXPECT_NEAR(f.m_exprWeight[0], 0.5f, 1e-4f);
    EXPECT_NEAR(f.m_exprWeight[4], 0.4f, 1e-4f);
    f.Animate(now += 5000);
    EXPECT_NEAR(f.m_exprWeight[0], 1.0f, 1e-4f);
    // Event 0 resets the expression.
    CHAR_OnAnimEvent(0, nullptr, 0, 0);
    EXPECT_EQ(f.m_exprTarget[0], 0.0f);
    EXPECT_EQ(f.m_exprWeight[0], 0.0f);
    RMSetRenderClock(nullptr);
}

TEST_F(CharDraw, FaceIdsWithoutAFileShowTheDefaultFace) {
    CCharacter& c = *gCharacterSet.Get(1);
    c.SetFaceById(4321);
    ASSERT_NE(c.m_face, nullptr);
    EXPECT_TRUE(c.m_face->Loaded());
    ASSERT_NE(c.m_face->Group(), nullptr);
    EXPECT_NE(c.m_face->Group()->FindShape("FAC1"), nullptr);
    c.SetFaceById(-1);
    EXPECT_EQ(c.m_face, nullptr);
}

// A pack reads its model once: each face attaches a copy of its own, so
// faces come and go without taking the model from the others.
TEST_F(CharDraw, FacesOfOnePackEachWearTheirOwnCopyOfItsModel) {
    CCharacter& a = *gCharacterSet.Get(1);
    CCharacter& b = *gCharacterSet.Get(2);
    a.SetFaceById(3);
    b.SetFaceById(5);
    ASSERT_NE(a.m_face, nullptr);
    ASSERT_NE(b.m_face, nullptr);
    CFacePack& pack = *a.m_face->Pack();
    size_t n1 = 0, n2 = 0;
    void* one = pack.ModelImage(&n1);
    void* two = pack.ModelImage(&n2);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(one, two);
    ASSERT_EQ(n1, n2);
    EXPECT_EQ(std::memcmp(one, two, n1), 0);
    MEM_free(one);
    MEM_free(two);
    a.SetFaceById(-1);
    a.SetFaceById(7);
    ASSERT_NE(a.m_face, nullptr);
    EXPECT_TRUE(a.m_face->Loaded());
    EXPECT_TRUE(b.m_face->Loaded());
    EXPECT_EQ(b.m_face->FaceId(), 5);
    a.SetFaceById(-1);
    b.SetFaceById(-1);
}

TEST(CharFaceFiles, FacialAnimationsOutsideTheirBoundsAreRefused) {
    const mkdata::Bytes good = mkdata::facial_anim();
    FacialAnim a;
    const char* why = nullptr;
    ASSERT_TRUE(FACE_ParseAnim(good.data(), good.size(), &a, &why)) << why;
    EXPECT_EQ(a.frameBytes, 32);
    EXPECT_EQ(a.clipFrames[0], 60);
    auto with = [&](size_t at, uint32_t v) {
        mkdata::Bytes b = good;
        for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
        return b;
    };
    struct Case {
        mkdata::Bytes bytes;
        const char* what;
    };
    const Case cases[] = {
        {mkdata::Bytes(good.begin(), good.begin() + 8), "header cut"},
        {mkdata::Bytes(good.begin(), good.end() - 1), "last frame cut"},
        {with(0, 30), "30 weights a frame"},
        {with(8, uint32_t(good.size())), "clip table past the end"},
        {with(12 + 8 * 5 + 4, 0xFFFFFF00u), "clip offset past the end"},
        {with(12 + 8 * 9, 0x7FFFFFFFu), "frame count past the end"},
        {with(12, 0xFFFFFFFFu), "negative frame count"},
    };
    for (const Case& k : cases) {
        why = nullptr;
        EXPECT_FALSE(FACE_ParseAnim(k.bytes.data(), k.bytes.size(), &a, &why)) << k.what;
        EXPECT_NE(why, nullptr) << k.what;
    }
}

TEST(CharFaceFiles, KeyPointTemplatesOutsideTheirPictureAreRefused) {
    const std::vector<std::array<float, 2>> points = mkdata::face_template();
    ASSERT_EQ(int(points.size()), FACE_TEMPLATEPOINTS);
    auto file = [](const std::vector<std::array<float, 2>>& p, int count) {
        mkdata::Bytes b(4 + 8 * p.size());
        std::memcpy(b.data(), &count, 4);
        std::memcpy(b.data() + 4, p.data(), 8 * p.size());
        return b;
    };
    std::vector<float> xy;
    const char* why = nullptr;
    const mkdata::Bytes good = file(points, int(points.size()));
    ASSERT_TRUE(FACE_ReadTemplate(good.data(), good.size(), &xy, &why)) << why;
    EXPECT_EQ(xy[2 * 31], 130.0f);
    std::vector<std::array<float, 2>> outside = points;
    outside[12][0] = 501.0f;
    std::vector<std::array<float, 2>> nan = points;
    nan[3][1] = std::nanf("");
    struct Case {
        mkdata::Bytes bytes;
        const char* what;
    };
    const Case cases[] = {
        {mkdata::Bytes(good.begin(), good.begin() + 3), "count cut"},
        {mkdata::Bytes(good.begin(), good.end() - 4), "last point cut"},
        {file(points, 0), "no points"},
        {file(points, 1 << 20), "a count past the file"},
        {file(outside, int(points.size())), "a point outside the picture"},
        {file(nan, int(points.size())), "a point not a number"},
    };
    for (const Case& k : cases) {
        why = nullptr;
        EXPECT_FALSE(FACE_ReadTemplate(k.bytes.data(), k.bytes.size(), &xy, &why)) << k.what;
        EXPECT_NE(why, nullptr) << k.what;
    }
}

// A face file's moves are read for the model's vertices, and never past the
// file's end however large the count the file gives.
TEST(CharFaceFiles, AFaceFilesMovesStopAtTheFilesEnd) {
    TEST_MemPool();
    const mkdata::Bytes file = mkdata::face_file(1);
    const size_t vertices = mkdata::face_model().positions.size();
    SHAPEFILE* f = SHAPE_loadimage("F0000001", file.data(), file.size(), 0, 1);
    ASSERT_NE(f, nullptr);
    const SHAPE* uv = SHAPE_find(f, "3DUV");
    ASSERT_NE(uv, nullptr);
    auto* spots = static_cast<uint8_t*>(SHAPE_gethotspots(uv));
    ASSERT_NE(spots, nullptr);
    const int bytes = MEM_blocksize(f);
    EXPECT_EQ(FACE_ReadMoves(spots, bytes, f, vertices).size(), vertices);
    EXPECT_EQ(FACE_ReadMoves(spots, bytes, f, 3).size(), 3u);
    const uint32_t huge = 0x7FFFFFFF;
    std::memcpy(spots - 4, &huge, 4);
    const size_t room = size_t(reinterpret_cast<uint8_t*>(f) + bytes - spots) / 8;
    const std::vector<FaceMove> moves = FACE_ReadMoves(spots, bytes, f, size_t(1) << 20);
    EXPECT_EQ(moves.size(), room);
    EXPECT_LT(moves.size(), size_t(1) << 20);
    MEM_free(f);
}

TEST(CharFaceBuilder, CodesSelectTheirParts) {
    const FaceCode c = FACEBUILD_Decode(5u | 9u << 3 | 3u << 7 | 6u << 10 | 4u << 13 | 11u << 16 | 17u << 20 | 13u << 25);
    EXPECT_EQ(c.skin, 5);
    EXPECT_EQ(c.eyes, 9);
    EXPECT_EQ(c.nose, 3);
    EXPECT_EQ(c.lips, 6);
    EXPECT_EQ(c.brows, 4);
    EXPECT_EQ(c.mouth, 11);
    EXPECT_EQ(c.spare, 17);
    EXPECT_EQ(c.eyeColour, 13);
    const int eyes[16] = {0, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    for (int e = 0; e < 16; ++e) EXPECT_EQ(FACEBUILD_EyeShape(e), eyes[e]) << e;
    const int brows[8] = {0, 1, 2, 4, 5, 7, 8, 9};
    for (int b = 0; b < 8; ++b) EXPECT_EQ(FACEBUILD_BrowShape(b), brows[b]) << b;
    for (int colour = 12; colour <= 15; ++colour) EXPECT_EQ(FACEBUILD_EyeEntry(colour + 3), 0) << colour;
    EXPECT_EQ(FACEBUILD_EyeEntry(11 + 3), 14);
}

// A created face: built from its code into the user's faces folder, read
// back with the palette it was quantised to, written once for an unchanged
// code, and worn by a created player.
TEST_F(CharDraw, CreatedFacesAreBuiltWrittenOnceAndWorn) {
    const uint32_t code = 6u | 4u << 3 | 2u << 7 | 3u << 10 | 5u << 13 | 9u << 16 | 2u << 25;
    FACEBUILD_Create();
    FACEBUILD_SetCode(code);
    ASSERT_EQ(FACEBUILD_Build(77), 0);
    EXPECT_EQ(FACEBUILD_Get()->writes, 1);
    SHAPEFILE* file = SHAPE_tryload("user\\faces\\F0000077.fsh", 0);
    ASSERT_NE(file, nullptr);
    for (const char* n : {"FAC1", "BLEY", "TETH", "TUNG", "3DUV"}) {
        const SHAPE* s = SHAPE_find(file, n);
        ASSERT_NE(s, nullptr) << n;
        EXPECT_EQ(SHAPE_bitdepth(s), 8) << n;
    }
    const SHAPE* fac = SHAPE_find(file, "FAC1");
    EXPECT_EQ(fac->width, 128);
    EXPECT_EQ(fac->height, 128);
    const SHAPE* clut = SHAPE_clut(fac);
    ASSERT_NE(clut, nullptr);
    // Entry 255 is the key green; the picture's pixels use the others, and
    // the skin of the chosen tone is among them.
    ASSERT_EQ(clut->type & 0x7F, SHAPE_CLUT888);
    ASSERT_EQ(clut->width, 256);
    const uint8_t* pal = reinterpret_cast<const uint8_t*>(clut) + 16;
    EXPECT_EQ(pal[255 * 3], 0);
    EXPECT_EQ(pal[255 * 3 + 1], 255);
    EXPECT_EQ(pal[255 * 3 + 2], 0);
    const uint8_t* px = SHAPE_pixels(fac);
    for (int i = 0; i < 128 * 128; ++i) ASSERT_NE(px[i], 255) << i;
    // "3DUV": the tone's face is narrower than the template's (its aspect
    // below 1); per vertex a texture place inside the picture's face area
    // (the area's corners at 32, 28 and 126, 116 of 128) and a move, some
    // vertices moved.
    const SHAPE* uv = SHAPE_find(file, "3DUV");
    EXPECT_GT(uv->centrex, 110);
    EXPECT_LT(uv->centrex, 128);
    const uint8_t* spots = static_cast<const uint8_t*>(SHAPE_gethotspots(uv));
    ASSERT_NE(spots, nullptr);
    int32_t count = 0;
    std::memcpy(&count, spots - 4, 4);
    ASSERT_EQ(count, int32_t(mkdata::face_model().positions.size()));
    int lowU = 1 << 20, highU = 0, lowV = 1 << 20, highV = 0, moved = 0;
    for (int i = 0; i < count; ++i) {
        int16_t r[4];
        std::memcpy(r, spots + 8 * size_t(i), 8);
        lowU = std::min<int>(lowU, r[1]), highU = std::max<int>(highU, r[1]);
        lowV = std::min<int>(lowV, r[3]), highV = std::max<int>(highV, r[3]);
        moved += r[0] != 0 || r[2] != 0;
        EXPECT_LT(std::abs(r[0]), 128) << i;
        EXPECT_LT(std::abs(r[2]), 128) << i;
    }
    EXPECT_EQ(lowU, 64);
    EXPECT_EQ(lowV, 56);
    EXPECT_NEAR(highU, 252, 2);
    EXPECT_NEAR(highV, 232, 2);
    EXPECT_GT(moved, 10);
    MEM_free(file);
    // The same id and code again: nothing written; another code: written.
    FACEBUILD_Build(77);
    EXPECT_EQ(FACEBUILD_Get()->writes, 1);
    FACEBUILD_SetCode(code ^ 1u);
    FACEBUILD_Build(77);
    EXPECT_EQ(FACEBUILD_Get()->writes, 2);
    // A created player wears his built face.
    CCharacter& c = *gCharacterSet.Get(2);
    c.SetCreatedFace(int(code));
    ASSERT_NE(c.m_face, nullptr);
    EXPECT_EQ(c.m_face->FaceId(), 9998);
    EXPECT_TRUE(c.m_face->Loaded());
    EXPECT_NE(c.m_face->Group()->FindShape("FAC1"), nullptr);
    FACEBUILD_Destroy();
    plat::file_delete("user\\faces\\F0000077.fsh");
    plat::file_delete("user\\faces\\F0009999.fsh");
}


// Key points that do not fit the template, or that span no face, write no
// file; a created face whose file cannot be written wears the default face.
TEST_F(CharDraw, AFaceThatCannotBeBuiltWearsTheDefaultFace) {
    FACEBUILD_Create();
    ASSERT_EQ(FACE_KeyPointInit("user\\faces\\"), 0);
    SHAPE* window = SHAPE_create(mkdata::FACE_WINDOW_W, mkdata::FACE_WINDOW_H, 32, 0);
    ASSERT_NE(window, nullptr);
    std::memset(SHAPE_pixels(window), 0xC0, size_t(mkdata::FACE_WINDOW_W) * mkdata::FACE_WINDOW_H * 4);
    std::vector<FacePoint> points;
    for (const auto& p : mkdata::face_tone_points(0)) points.push_back({p[0], p[1]});
    const std::vector<FacePoint> flat(31, FacePoint{250, 200});
    EXPECT_EQ(FACE_KeyPointBuild(61, 3, window, 30, points.data()), 3);
    EXPECT_EQ(FACE_KeyPointBuild(61, 3, window, 31, flat.data()), 3);
    EXPECT_EQ(plat::file_attributes("user\\faces\\F0000061.fsh"), plat::FILE_ATTR_INVALID);
    EXPECT_EQ(FACE_KeyPointBuild(61, 3, window, 31, points.data()), 0);
    EXPECT_NE(plat::file_attributes("user\\faces\\F0000061.fsh"), plat::FILE_ATTR_INVALID);
    FACE_KeyPointFree();
    MEM_free(window);
    plat::file_delete("user\\faces\\F0000061.fsh");
    // A file where the faces folder should be: nothing can be written.
    plat::file_delete("user\\faces\\F0009999.fsh");
    plat::remove_directory("user\\faces");
    plat::File blocker = plat::file_open("user\\faces", plat::FILE_ACCESS_WRITE, 0, plat::FILE_CREATE_ALWAYS, 0);
    ASSERT_TRUE(plat::file_close(blocker));
    CCharacter& c = *gCharacterSet.Get(2);
    c.SetCreatedFace(int(1u | 2u << 3));
    ASSERT_NE(c.m_face, nullptr);
    ASSERT_TRUE(c.m_face->Loaded());
    EXPECT_NE(c.m_face->Group()->FindShape("FAC1"), nullptr);
    EXPECT_EQ(c.m_face->Group()->FindShape("BLEY"), nullptr); // only built faces carry their eyes
    plat::file_delete("user\\faces");
    FACEBUILD_Destroy();
}

// The crowd's faces: 12 men's and 6 women's from the face archive, taken by
// crowd members as they are dressed, given back when they change, and never
// freed by them.
TEST_F(CharDraw, CrowdMembersShareTheCrowdsFaces) {
    gCharacterSet.InitCrowd();
    ASSERT_EQ(gCharacterSet.FreeCrowdFaces(true), 12);
    ASSERT_EQ(gCharacterSet.FreeCrowdFaces(false), 6);
    for (int i = 0; i < CHAR_CROWDFACES; ++i) {
        const CFace* f = gCharacterSet.CrowdFace(i);
        ASSERT_NE(f, nullptr) << i;
        const bool male = i < 12;
        EXPECT_GE(f->FaceId(), male ? 7012 : 7000) << i;
        EXPECT_LT(f->FaceId(), male ? 7032 : 7012) << i;
        EXPECT_EQ(f->Pack(), gCharacterSet.FacePack(male ? KIND_MALECROWD : KIND_FEMALECROWD)) << i;
        EXPECT_TRUE(f->Loaded()) << i;
        EXPECT_NE(f->Group()->FindShape("FAC1"), nullptr) << i;
    }
    // Twelve different men's faces, each a face file of its own id.
    std::vector<int> ids;
    for (int i = 0; i < 12; ++i) ids.push_back(gCharacterSet.CrowdFace(i)->FaceId());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());

    CCharacter& man = *gCharacterSet.Get(1);
    CCharacter& woman = *gCharacterSet.Get(2);
    man.SetKindAndFace(KIND_MALECROWD, 7, nullptr);
    woman.SetKindAndFace(KIND_FEMALECROWD, 11, nullptr);
    ASSERT_TRUE(gCharacterSet.IsCrowdFace(man.m_face));
    ASSERT_TRUE(gCharacterSet.IsCrowdFace(woman.m_face));
    EXPECT_EQ(man.m_face->Pack(), gCharacterSet.FacePack(KIND_MALECROWD));
    EXPECT_EQ(woman.m_face->Pack(), gCharacterSet.FacePack(KIND_FEMALECROWD));
    EXPECT_EQ(gCharacterSet.FreeCrowdFaces(true), 11);
    EXPECT_EQ(gCharacterSet.FreeCrowdFaces(false), 5);
    // Dressed again: the old face goes back before another is taken.
    man.SetDisplayMode(0);
    EXPECT_TRUE(gCharacterSet.IsCrowdFace(man.m_face));
    EXPECT_EQ(gCharacterSet.FreeCrowdFaces(true), 11);
    // A player's face in its place gives the crowd face back; giving one
    // back twice keeps one entry.
    CFace* held = woman.m_face;
    woman.SetFaceById(1);
    EXPECT_EQ(gCharacterSet.FreeCrowdFaces(false), 6);
    gCharacterSet.ReturnCrowdFace(held);
    EXPECT_EQ(gCharacterSet.FreeCrowdFaces(false), 6);
    EXPECT_FALSE(gCharacterSet.IsCrowdFace(woman.m_face));
    // When every face is out, a member goes without.
    std::vector<CFace*> out;
    while (CFace* f = gCharacterSet.TakeCrowdFace(true)) out.push_back(f);
    EXPECT_EQ(out.size(), 11u);
    CCharacter& late = *gCharacterSet.Get(0);
    late.SetKindAndFace(KIND_MALECROWD, 8, nullptr);
    EXPECT_EQ(late.m_face, nullptr);
    for (CFace* f : out) gCharacterSet.ReturnCrowdFace(f);
    EXPECT_EQ(gCharacterSet.FreeCrowdFaces(true), 11);
    late.SetDisplayMode(2);
    EXPECT_TRUE(gCharacterSet.IsCrowdFace(late.m_face));
    EXPECT_EQ(gCharacterSet.FreeCrowdFaces(true), 10);
    // Shutting down (the fixture's) returns and frees them once.
}

// A requested hand pose takes a posable hand for the bare hand and shapes it
// by the pose's morph; another pose shapes it otherwise, none gives it back.
TEST_F(CharDraw, HandPosesShapeThePosableHand) {
    place(0, 0, 0);
    CCharacter& c = *gCharacterSet.Get(0);
    CHAR_OnAnimEvent(0, nullptr, 1, 1);  // left hand bare
    CHAR_OnAnimEvent(0, nullptr, 17, 2); // left fist
    frame();
    CPliInstance* hand = c.GetPartInstance(SLOT_LPOSE);
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(c.m_hand[0], 2);
    const std::vector<CVector3> fist = hand->OwnPositions();
    CHAR_OnAnimEvent(0, nullptr, 17, 3); // open
    frame();
    ASSERT_EQ(c.GetPartInstance(SLOT_LPOSE), hand);
    const std::vector<CVector3> open = hand->OwnPositions();
    ASSERT_EQ(open.size(), fist.size());
    float moved = 0;
    for (size_t i = 0; i < open.size(); ++i) moved = std::max(moved, (open[i] - fist[i]).Length());
    EXPECT_GT(moved, 1.0f);
    CHAR_OnAnimEvent(0, nullptr, 17, -1);
    frame();
    EXPECT_EQ(c.GetPartInstance(SLOT_LPOSE), nullptr);
    EXPECT_EQ(c.m_hand[0], -1);
}


} // namespace

// The stick hangs from a bone aimed by its joints: drawn, it runs from the
// butt in his hand down the shaft to the heel on the ice and along the blade
// to the tip (it was drawn at two thirds of its length, the blade in the air).
TEST_F(CharDraw, TheStickIsDrawnAlongItsJoints) {
    place(0, 0, -600);
    for (int i = 1; i < kCount; ++i) place(i, 0, -3000); // behind the camera
    CHARSET_GetFigure(0)->trajectory.m_matrix.SetRotationY(1.5707963f);
    const std::vector<uint16_t> px = frame();
    CCharacter& c = *gCharacterSet.Get(0);
    CVector3 butt, heel, tip;
    ASSERT_TRUE(c.GetBonePosition(BT_STIKBUTT, &butt) && c.GetBonePosition(BT_STIKHEEL, &heel) &&
                c.GetBonePosition(BT_STIKTIP, &tip));
    ASSERT_LT(heel.y, 20.0f); // on the ice
    const struct {
        const char* where;
        CVector3 at;
    } points[] = {{"shaft", butt + (heel - butt) * 0.5f},
                  {"low shaft", butt + (heel - butt) * 0.9f},
                  {"heel", heel},
                  {"blade", heel + (tip - heel) * 0.5f}};
    for (const auto& p : points) {
        const auto [x, y] = screen(p.at);
        EXPECT_GT(near_colour(px, x, y, 4, 0xFF906030), 4) << p.where << " at " << x << "," << y;
    }
}
