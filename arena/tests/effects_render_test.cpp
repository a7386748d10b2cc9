// The effects through the render manager, brenka2z and the rasteriser, read
// back: the skate spray of a hard stop (started by its animation's events),
// the ice spotlights of the presentation and a follow spot. Each match start
// costs a few seconds under the sanitizers; the spray runs three.
#include "arena/chars/charset.h"
#include "sys/tests/test_pool.h"
#include "arena/chars/spray.h"
#include "arena/icespot/icespot.h"
#include "arena/objects/arenarand.h"
#include "arena/particles/particles.h"
#include "arena/render/debugout.h"
#include "arena/render/manager.h"
#include "arena/scene/arena.h"
#include "arena/services.h"
#include "arena/render/setup.h"
#include "arena/camera/fixedcam.h"
#include "arena/tests/arena_display.h"
#include "engine/anim/playback.h"
#include "engine/events/events.h"
#include "engine/rendercaps/rendercaps.h"
#include "engine/skeleton/cpliskeleton.h"
#include "gfx/dtex/dtex.h"
#include "platform/fs/fs.h"
#include "shell/clock/clock.h"
#include "shell/settings/settings.h"
#include "sys/archive/archive.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/anims.h"
#include "tools/mkdata/lib/characters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace effects_render_test {

namespace {

constexpr int kSkater = 5;
constexpr float PI = 3.14159265f;

class EffectsRender : public ArenaDisplay {
  protected:
    static void SetUpTestSuite() { TEST_MemPool(); }
    void TearDown() override {
        stop();
        ArenaDisplay::TearDown();
    }
    void start() {
        EVInit();
        EVEnable();
        clock_.Set(0);
        setup_ = RenderSetup{};
        start_render();
        if (HasFatalFailure()) return;
        start_animation();
    }
    void stop() {
        if (RMState() != 0) RMShutdown();
        if (animating_) ANShutdown();
        animating_ = false;
        CAMMAN_ResetFixedCamera();
    }
    // Character n as a skater on the shared skeleton at (x, z), facing +z,
    // playing animation index of bank 0x17.
    void skater(int n, float x, float z, int index) {
        anim_ = mkdata::encode_anim(mkdata::character_banks()[0x17].anims[size_t(index)]);
        CPliSkeletonInstance* sk = CHARSET_MakeSkeleton(n);
        ASSERT_NE(sk, nullptr);
        CAnimRequest q;
        q.ownerWord = uint32_t(n);
        q.animation = AnimRecord{anim_.data(), int(anim_.size())};
        ASSERT_NE(ANStart(&sk->Chain(), q), nullptr);
        RosterEntry e{};
        std::snprintf(e.name, sizeof e.name, "SKATER");
        e.number = 9, e.widthScale = 1, e.height = 1, e.faceId = -1;
        e.kindWord = KIND_SKATER;
        CAIPlayer* f = CHARSET_GetFigure(n);
        gCharacterSet.Get(n)->InitFromRoster(e, f, sk);
        gCharacterSet.Get(n)->SetDisplayMode(2);
        f->trajectory.m_matrix.SetRotationY(0);
        f->trajectory.m_matrix.SetTranslation(x, 0, z);
    }
    // One tick of 330 clock units: the animations advance (their events
    // fire), then a frame is drawn.
    void tick(int n) {
        clock_.Set(clock_.Now() + 330);
        if (CPliSkeletonInstance* sk = gCharacterSet.Get(n)->GetSkeleton()) ANAdvanceAnims(&sk->Chain());
        RMRender();
    }
    static void dump(const std::string& suffix, const std::vector<uint16_t>& px) {
        const char* stem = std::getenv("EFFECTS_DUMP");
        if (!stem) return;
        FILE* f = std::fopen((std::string(stem) + suffix + ".ppm").c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "P6 %d %d 255\n", gScreenWidth, gScreenHeight);
        for (uint16_t v : px) {
            const uint8_t rgb[3] = {uint8_t((v >> 11) << 3), uint8_t(((v >> 5) & 63) << 2), uint8_t((v & 31) << 3)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }
    static int brightness(uint16_t v) { return (v >> 11) * 2 + ((v >> 5) & 63) + (v & 31) * 2; }
    static std::pair<int, int> to_screen(const CVector3& p) {
        CVector3 out;
        float s[2] = {-1, -1};
        RMWorldToView(&p, &out, s);
        return {int(s[0]), int(s[1])};
    }

    // The hard stop, from a side camera close to the skater; the frame after
    // the given ticks, the ticks at which each blade's emitter first showed,
    // and where the feet were on the screen.
    struct StopRun {
        std::vector<uint16_t> picture;
        int firstTick[2] = {-1, -1};
        bool fromBlade[2] = {false, false};
        std::pair<int, int> feet;
    };
    StopRun hard_stop(bool spray, int ticks) {
        StopRun r;
        // A machine that shows every detail.
        const ArenaDetails saved = gArenaDetails;
        gArenaDetails.onplayPlayer = gArenaDetails.offplayPlayer = gArenaDetails.onplayArena =
            gArenaDetails.offplayArena = 255;
        start();
        gArenaDetails = saved;
        CAMMAN_PlaceFixedCamera(CVector3(-700, 160, 0), 0.0f, 0.08f, 0.5f);
        skater(kSkater, 0, 0, 0x2C);
        CHAR_EnableSkateSpray(spray ? 1 : 0);
        RMRender(); // seen once before the animation moves: the character is visible
        for (int t = 1; t <= ticks; ++t) {
            tick(kSkater);
            for (int side = 0; side < 2; ++side) {
                const int slot = CHAR_SprayEmitter(kSkater, side);
                if (slot < 0 || r.firstTick[side] >= 0) continue;
                r.firstTick[side] = t;
                EmitterView e{};
                CVector3 blade, dir;
                if (PARTICLE_GetEmitter(SPRAY_Emitter(slot), &e) &&
                    CHAR_GetBladeFrame(*gCharacterSet.Get(kSkater), side, &blade, &dir))
                    r.fromBlade[side] = (e.position - blade).Length() < 1.0f;
            }
        }
        CVector3 toe;
        gCharacterSet.Get(kSkater)->GetFootOnIce(0, &toe);
        r.feet = to_screen(toe);
        r.picture = read_screen();
        stop();
        return r;
    }

    mkdata::Bytes anim_;
};

TEST_F(EffectsRender, AHardStopThrowsSprayFromTheBladesAtItsEventFrame) {
    // The first skater posed in a process has his reflection drawn in other
    // colours than the later ones: a short stop of its own first.
    hard_stop(false, 1);
    const StopRun off = hard_stop(false, 8);
    const StopRun a = hard_stop(true, 8);
    // The stop's events name frame 2: the spray starts at the second tick,
    // at the blade.
    int started = 0;
    for (int side = 0; side < 2; ++side)
        if (a.firstTick[side] >= 0) {
            ++started;
            EXPECT_EQ(a.firstTick[side], 2) << side;
            EXPECT_TRUE(a.fromBlade[side]) << side;
        }
    EXPECT_GE(started, 1);
    const StopRun b = hard_stop(true, 8);
    dump("_spray", a.picture);

    dump("_nospray", off.picture);
    dump("_spray2", b.picture);
    EXPECT_EQ(off.firstTick[0], -1);
    EXPECT_EQ(off.firstTick[1], -1);
    // The same stop twice draws the same picture.
    EXPECT_TRUE(a.picture == b.picture);
    // Spray shows at the skater's feet, and nowhere high above them.
    const int w = gScreenWidth, h = gScreenHeight;
    int near = 0, high = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y * w + x);
            if (a.picture[i] == off.picture[i]) continue;
            if (std::abs(x - a.feet.first) < 120 && std::abs(y - a.feet.second) < 120)
                ++near;
            else if (y < a.feet.second - 250)
                ++high;
        }
    EXPECT_GT(near, 30) << "feet at " << a.feet.first << ", " << a.feet.second;
    EXPECT_TRUE(b.picture != off.picture);
    EXPECT_EQ(high, 0);
}

TEST_F(EffectsRender, PresentationSpotsLightEllipsesOnTheIceAndAFollowSpotItsPlayer) {
    start();
    // High over centre ice, looking down toward the +z end.
    CAMMAN_PlaceFixedCamera(CVector3(0, 2600, 0), -PI / 2, 0.55f, 0.6f);
    skater(kSkater, -300, 2300, 0x11);
    // The beams and the smoke of the presentation are left out of the
    // comparison: they are drawn additively over everything.
    const RenderCaps caps = gRenderCaps;
    gRenderCaps.bits[1] &= uint8_t(~RCAPS_ADDITIVE);
    clock_.Set(9900);
    RMRender();
    const std::vector<uint16_t> before = read_screen();
    ARENA_SetPresentationMode(1);
    PARTICLE_StopBursts();
    EXPECT_EQ(ICESPOT_Running(), 4);
    RMRender();
    const std::vector<uint16_t> lit = read_screen();
    RMRender();
    EXPECT_TRUE(read_screen() == lit); // the same time draws the same picture
    dump("_before", before);
    dump("_spots", lit);
    const int w = gScreenWidth, h = gScreenHeight;
    auto gain = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return -1;
        const size_t i = size_t(y * w + x);
        return brightness(lit[i]) - brightness(before[i]);
    };
    for (float x : {-1050.0f, 1050.0f}) {
        const auto [cx, cy] = to_screen(CVector3(x, 0, 3300));
        ASSERT_TRUE(cx > 0 && cx < w && cy > 0 && cy < h) << x;
        EXPECT_GT(gain(cx, cy), 12) << x;
        // The pool ends within its square: ice 700 units aside is untouched.
        const auto [ox, oy] = to_screen(CVector3(x * 0.3f, 0, 3300));
        EXPECT_EQ(gain(ox, oy), 0) << x;
        // Laid flat and seen at a slant: wider than tall on the screen.
        auto run = [&](int dx, int dy) {
            int n = 0;
            while (n < 200 && gain(cx + dx * (n + 1), cy + dy * (n + 1)) > 4) ++n;
            return n;
        };
        const int across = run(-1, 0) + run(1, 0), up = run(0, -1) + run(0, 1);
        EXPECT_GT(across, up * 3 / 2) << x << ": " << across << " across, " << up << " up";
    }

    // A follow spot from its rigging: its pool lies about the player.
    ARENA_SetPresentationMode(0);
    ICESPOT_Bind(kSkater, 8);
    EXPECT_EQ(ICESPOT_FollowCount(), 1);
    RMRender();
    const std::vector<uint16_t> followed = read_screen();
    dump("_follow", followed);
    CVector3 corners[4];
    ASSERT_TRUE(ICESPOT_FollowCorners(0, corners));
    CVector3 centre;
    for (const CVector3& c : corners) centre = centre + c * 0.25f;
    const CVector3 root = gCharacterSet.Get(kSkater)->RootPosition();
    EXPECT_LT(std::hypot(centre.x - root.x, centre.z - root.z), 80.0f);
    EXPECT_GT((corners[0] - corners[2]).Length(), 300.0f);
    // Lit ice beside his skates.
    const auto [fx, fy] = to_screen(CVector3(root.x + 120, 0, root.z));
    ASSERT_TRUE(fx > 0 && fx < w && fy > 0 && fy < h);
    const size_t at = size_t(fy * w + fx);
    EXPECT_GT(brightness(followed[at]), brightness(before[at]) + 12);

    // A script's controller places a spot when its lamp is on, running or
    // not.
    struct Held : CController {
        void OnDetach() override {}
        void UpdateRenderMatrix() override {}
    } held;
    held.AttachTrajectory(ICESPOT_GetTrajectory(0));
    ICESPOT_GetTrajectory(0)->m_matrix.SetTranslation(0, 0, 3000);
    EXPECT_EQ(ICESPOT_GetLight(0)->controller, &held);
    RMRender();
    EXPECT_EQ(ICESPOT_DrawnCount(), 1); // the follow spot
    ICESPOT_SetLamp(0, 1);
    RMRender();
    EXPECT_EQ(ICESPOT_DrawnCount(), 2);
    const auto [sx, sy] = to_screen(CVector3(0, 0, 3000));
    EXPECT_GT(brightness(read_screen()[size_t(sy * w + sx)]), brightness(before[size_t(sy * w + sx)]) + 12);
    ICESPOT_GetTrajectory(0)->Detach();

    // The skate trail, off until something starts it: a point a frame at
    // the followed foot on the ice while its countdown lasts, then fading.
    EXPECT_FALSE(TRAIL_Get().active);
    TRAIL_Start(kSkater, 1, 3);
    for (int i = 0; i < 3; ++i) RMRender();
    ASSERT_EQ(TRAIL_Get().count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(TRAIL_Get().points[i].y, 0.0f);
        EXPECT_LT(std::hypot(TRAIL_Get().points[i].x - root.x, TRAIL_Get().points[i].z - root.z), 60.0f);
    }
    for (int i = 0; i < 64 && TRAIL_Get().active; ++i) RMRender(); // 60 frames, and rounding
    EXPECT_FALSE(TRAIL_Get().active);

    // With the particle detail off a burst makes nothing, but the puff at a
    // character (kind 2 on channel 10) still shows, 500 up and 300 ahead.
    *PARTICLE_DetailFlag() = 0;
    EXPECT_EQ(PARTICLE_Burst(1000, nullptr), -1);
    EVBroadcast(0, nullptr, 10, 2, kSkater);
    ASSERT_EQ(PARTICLE_EmitterCount(), 1);
    for (int i = 0; i < 10; ++i) {
        EmitterView e{};
        if (!PARTICLE_GetEmitter(i, &e)) continue;
        EXPECT_NEAR(e.position.x, root.x, 0.5f);
        EXPECT_NEAR(e.position.y, 500, 0.5f);
        EXPECT_NEAR(e.position.z, root.z + 300, 0.5f);
    }
    *PARTICLE_DetailFlag() = 1;

    // The whole show: beams, spots and smoke bursts high over the ice.
    gRenderCaps = caps;
    ARENA_SetPresentationMode(1);
    int smoke = 0;
    for (int t = 0; t < 24; ++t) {
        clock_.Set(clock_.Now() + 330);
        RMRender();
        smoke = std::max(smoke, PARTICLE_EmitterCount());
    }
    dump("_show", read_screen());
    EXPECT_GT(smoke, 0);
}

// The scene scripts' presentation events (channel 5, kind 4): the light
// rig dims with the house lights from the next tick, the beams sweep from
// frame to frame, and the event's off brings the full house back.
TEST_F(EffectsRender, APresentationEventDimsTheHouseAndSweepsTheBeams) {
    start();
    CAMMAN_PlaceFixedCamera(CVector3(0, 1200, -2500), -PI / 2, 0.1f, 0.7f);
    auto light_tick = [] {
        for (int n = 3; n <= 7; ++n)
            if (ArenaObject* o = ARENA_GetSceneNode(n); o && o->controller) o->controller->Integrate();
    };
    auto mean = [](const std::vector<uint16_t>& px) {
        long sum = 0;
        for (uint16_t v : px) sum += brightness(v);
        return double(sum) / double(px.size());
    };
    clock_.Set(9900);
    light_tick();
    RMRender();
    const std::vector<uint16_t> full = read_screen();
    EXPECT_EQ(ARENA_GetBowlLight(), 1.0f);

    EVBroadcast(0, nullptr, 5, 4, 1);
    EXPECT_EQ(ARENA_GetPresentationMode(), 1);
    light_tick();
    RMRender();
    const std::vector<uint16_t> show = read_screen();
    EXPECT_NEAR(ARENA_GetBowlLight(), 0.7f, 1e-5f); // light 4 at 70%, held in every view
    clock_.Set(clock_.Now() + 2000);
    RMRender();
    const std::vector<uint16_t> later = read_screen();
    dump("_house", full);
    dump("_show1", show);
    dump("_show2", later);
    EXPECT_LT(mean(show), mean(full) * 0.95) << mean(show) << " against " << mean(full);
    int moved = 0;
    for (size_t i = 0; i < show.size(); ++i) moved += show[i] != later[i];
    EXPECT_GT(moved, int(show.size() / 200)); // the beams swept on

    EVBroadcast(0, nullptr, 5, 4, 0);
    light_tick();
    RMRender();
    EXPECT_EQ(ARENA_GetPresentationMode(), 0);
    EXPECT_EQ(ARENA_GetBowlLight(), 1.0f);
}

} // namespace

}  // namespace effects_render_test
