// The animation state pool: its size, first-freed first-taken reuse, chain
// unlinking, and saving and restoring it whole.
#include "engine/anim/playback.h"
#include "sys/tests/test_pool.h"
#include "engine/events/events.h"
#include "engine/skeleton/skelfile.h"
#include "engine/tests/anim_fixture.h"
#include "shell/clock/clock.h"
#include "sys/abort/abort.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace playback_test {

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

class AnimPoolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_MemPool();
        saved_ = SYS_aborthook;
        SYS_aborthook = record;
        g_reports.clear();
        ASSERT_TRUE(ANInit(0, 0, nullptr, nullptr));
    }
    void TearDown() override {
        ANShutdown();
        SYS_aborthook = saved_;
    }
    SYS_ABORTHOOK saved_ = nullptr;
};

TEST_F(AnimPoolTest, HundredStatesPlayAtOnceAndTheNextIsRefused) {
    EXPECT_EQ(ANPool().capacity, 101);
    std::vector<AnimState*> taken;
    for (int i = 0; i < 100; i++) {
        AnimState* s = NewAnimState();
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->status, ANST_INUSE);
        EXPECT_EQ(s->flags, 0);
        EXPECT_EQ(s->next, nullptr);
        taken.push_back(s);
    }
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(NewAnimState(), nullptr);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], "NewAnimState: no free animstates.\n");
    EXPECT_EQ(ANPool().lowestFree, 1);
    // Freed records come back in the order they were freed, after the one
    // that always stays free.
    ANFreeState(nullptr, taken[7]);
    ANFreeState(nullptr, taken[3]);
    AnimState* spare = NewAnimState();
    EXPECT_NE(spare, taken[7]);
    EXPECT_EQ(NewAnimState(), taken[7]);
    EXPECT_EQ(NewAnimState(), nullptr);
    ANFreeState(nullptr, spare);
    EXPECT_EQ(NewAnimState(), taken[3]);
}

TEST_F(AnimPoolTest, FreeingUnlinksFromTheChain) {
    AnimState* a = NewAnimState();
    AnimState* b = NewAnimState();
    AnimState* c = NewAnimState();
    a->next = b, b->previous = a, b->next = c, c->previous = b;
    AnimState* chain = a;
    EXPECT_EQ(ANFreeState(&chain, b), c);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->previous, a);
    EXPECT_EQ(b->status, 0);
    EXPECT_EQ(ANFreeState(&chain, a), c);
    EXPECT_EQ(chain, c);
    EXPECT_EQ(c->previous, nullptr);
    // A record already free is left alone.
    const int free = ANPool().freeCount;
    EXPECT_EQ(ANFreeState(&chain, a), nullptr);
    EXPECT_EQ(ANPool().freeCount, free);
}

TEST_F(AnimPoolTest, AChainHeadedByAFreeRecordIsLetGo) {
    // A chain left over from before the free list was laid anew: freeing it
    // from its head ends, and takes no record off the free list.
    AnimState* a = NewAnimState();
    AnimState* b = NewAnimState();
    a->next = b, b->previous = a;
    AnimState* chain = a;
    ANInitFreeList();
    int steps = 0;
    while (chain && steps < 4) ANFreeState(&chain, chain), ++steps;
    EXPECT_EQ(chain, nullptr);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(ANPool().freeCount, ANPool().capacity);
    EXPECT_EQ(NewAnimState(), &ANPool().states[0]);
}

TEST_F(AnimPoolTest, SaveAndRestoreAlternate) {
    AnimState* a = NewAnimState();
    a->frame = 12, a->weight = 0.25f;
    ANSetFlags(a, ANS_LOOP | ANS_MIRROR);
    EXPECT_EQ(ANRestoreStates(), 0);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], "ANRestoreStates: state has not been saved or has already been restored");
    EXPECT_EQ(a->frame, 12); // nothing changed

    EXPECT_EQ(ANSaveStates(), 1);
    EXPECT_EQ(ANSaveStates(), 0);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[1], "ANSaveStates: state has already been saved without being restored");

    // Play on: the state moves, another is taken, the first freed.
    a->frame = 30;
    ANClearFlags(a, ANS_LOOP);
    AnimState* b = NewAnimState();
    ANFreeState(nullptr, a);
    const int freeBefore = ANPool().freeCount + 0;

    EXPECT_EQ(ANRestoreStates(), 1);
    EXPECT_EQ(a->status, ANST_INUSE);
    EXPECT_EQ(a->frame, 12);
    EXPECT_EQ(a->flags, ANS_LOOP | ANS_MIRROR);
    EXPECT_EQ(b->status, 0);
    EXPECT_EQ(ANPool().freeCount, freeBefore); // one taken, one freed since the save
    EXPECT_EQ(ANRestoreStates(), 0);
    // The restored free list hands out what it did at the save.
    EXPECT_EQ(NewAnimState(), b);
}


// Playback of the codec test's six-frame record (330 units a frame), with
// events appended: frame, channel, a, b.
animtest::Built withEvents(uint16_t flags, const std::vector<std::array<int, 4>>& events) {
    animtest::Built b = animtest::segments(flags);
    b.bytes[31] = uint8_t(events.size());
    for (const auto& e : events)
        for (int v : e) b.bytes.push_back(uint8_t(v)), b.bytes.push_back(uint8_t(v >> 8));
    return b;
}

std::vector<float> decoded(const animtest::Built& b) {
    std::vector<float> rows(size_t(b.record().Frames()) * AN_MAXCHANNELS);
    EXPECT_EQ(ANDecodeAnim(b.record(), rows.data()), 1);
    return rows;
}

std::vector<std::pair<int, int>> g_events;
void onEvent(int32_t, void*, int32_t a, int32_t b) {
    g_events.emplace_back(a, b);
}

class AnimPlay : public AnimPoolTest {
  protected:
    void SetUp() override {
        AnimPoolTest::SetUp();
        clock_.Init(1000, 1);
        clock_.Set(0);
        ANSetDefaultClocks(&clock_, &clock_);
    }
    AnimState* start(const animtest::Built& b, int type, uint16_t flags = 0, float weight = 1, int blend = 0) {
        CAnimRequest q;
        q.animation = b.record();
        q.type = int16_t(type);
        q.flags = flags;
        q.weight = weight;
        q.blendFrames = int16_t(blend);
        return ANStart(&chain_, q);
    }
    void tick(int frames) {
        for (int i = 0; i < frames; i++) {
            clock_.Add(330);
            ANAdvanceAnims(&chain_);
        }
    }
    CHeldClock clock_;
    AnimState* chain_ = nullptr;
};

TEST_F(AnimPlay, FramesFollowTheDecoderAndEndOrLoopOrHold) {
    const animtest::Built plain = animtest::segments(0);
    const std::vector<float> rows = decoded(plain);
    // Played once: each step shows the next decoded row; the step onto the
    // last frame ends the animation and frees the state.
    AnimState* s = start(plain, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(chain_, s);
    for (int f = 0; f < 5; f++) {
        ASSERT_EQ(s->frame, f);
        EXPECT_EQ(std::memcmp(ANFrameData(s), &rows[size_t(f) * AN_MAXCHANNELS], AN_MAXCHANNELS * 4), 0) << f;
        if (f < 4) tick(1);
    }
    const int free = ANPool().freeCount;
    tick(1);
    EXPECT_EQ(chain_, nullptr);
    EXPECT_EQ(ANPool().freeCount, free + 1);

    // Looping wraps from the last frame (the cycle's end, shown as the next
    // cycle's start) to frame 0, and frame 1 continues from the new cycle's
    // start values.
    s = start(plain, 0, ANS_LOOP);
    tick(5);
    EXPECT_EQ(s->frame, 0);
    EXPECT_EQ(std::memcmp(ANFrameData(s), &rows[0], AN_MAXCHANNELS * 4), 0);
    tick(1);
    EXPECT_EQ(s->frame, 1);
    EXPECT_EQ(std::memcmp(ANFrameData(s), &rows[AN_MAXCHANNELS], AN_MAXCHANNELS * 4), 0);

    // Held: stays on the last frame, finished.
    s = start(plain, 0, ANS_HOLD);
    tick(12);
    EXPECT_EQ(chain_, s);
    EXPECT_EQ(s->frame, 5);
    EXPECT_TRUE(s->flags & ANS_FINISHED);
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(AnimPlay, SeekingClampsAndMatchesStepping) {
    const animtest::Built plain = animtest::segments(ANF_CYCLIC);
    const std::vector<float> rows = decoded(plain);
    AnimState* s = start(plain, 0);
    EXPECT_EQ(s->phaseStep, 0x10000 / 5);
    ANSetFrame(s, 4);
    EXPECT_EQ(s->frame, 4);
    EXPECT_EQ(s->phase, 4 * (0x10000 / 5));
    EXPECT_EQ(std::memcmp(ANFrameData(s), &rows[4 * AN_MAXCHANNELS], AN_MAXCHANNELS * 4), 0);
    ANSetFrame(s, 2); // backwards: from the start again
    EXPECT_EQ(std::memcmp(ANFrameData(s), &rows[2 * AN_MAXCHANNELS], AN_MAXCHANNELS * 4), 0);
    ANSetFrame(s, 40);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], "BBBBad frame = 40 (expecting 6)\n");
    EXPECT_EQ(s->frame, 5);
}

TEST_F(AnimPlay, EventsFireAtTheirFramesWithTheOwnerAsSender) {
    EVInit();
    EVEnable();
    ASSERT_EQ(EVSetListener(1, 3, onEvent), 1);
    g_events.clear();
    const animtest::Built b = withEvents(0, {{0, 3, 10, -1}, {2, 3, 20, 5}, {2, 4, 99, 0}, {4, 3, 40, 0}});
    AnimState* s = start(b, 0);
    int32_t peek[2] = {};
    tick(1); // frame 1: the frame-0 event fires late, with this step
    EXPECT_EQ(g_events, (std::vector<std::pair<int, int>>{{10, -1}}));
    EXPECT_EQ(ANPeekFrameEvent(s, 3, peek), 1);
    EXPECT_EQ(peek[0], 20);
    EXPECT_EQ(ANPeekFrameEvent(s, 5, peek), 0);
    tick(1);
    EXPECT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[1], std::make_pair(20, 5));
    tick(2);
    EXPECT_EQ(g_events.size(), 3u);
    EXPECT_EQ(g_events[2], std::make_pair(40, 0));
    EVSetListener(1, 3, nullptr);
}

TEST_F(AnimPlay, TransitionsBlendOverTheFramesLeftAndSyncNeedsOneLength) {
    const animtest::Built a = animtest::segments(0), c = animtest::segments(ANF_CYCLIC);
    AnimState* old = start(a, 0);
    tick(3); // frame 3 of 6: two frames left
    AnimState* s = start(c, 1, 0, 1, 5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(chain_, s);
    EXPECT_EQ(s->next, old);
    EXPECT_TRUE(old->flags & ANS_SLAVE);
    EXPECT_FLOAT_EQ(s->weightRate, 1.0f); // over one frame
    EXPECT_EQ(s->weight, 0.0f);
    tick(1);
    EXPECT_EQ(s->weight, 1.0f);
    EXPECT_EQ(s->next, nullptr); // the old head was freed with the blend
    EXPECT_EQ(old->status, 0);

    // A synchronised blend needs the same frame count.
    auto seven = animtest::build(4, 7, 0, {0, 0, 0, 0, 0, 0, 0}, {0}, 0, 0, {0}, 0, 0);
    EXPECT_EQ(start(seven, 4, 0, 0.5f), nullptr);
    EXPECT_EQ(s->next, nullptr);
    AnimState* slave = start(a, 4, 0, 0.25f);
    ASSERT_NE(slave, nullptr);
    EXPECT_EQ(s->next, slave);
    EXPECT_FLOAT_EQ(s->weight, 0.75f);
    EXPECT_EQ(slave->frame, s->frame);
}

TEST_F(AnimPlay, PoseIsTheWeightedSumOfTheChain) {
    const animtest::Built a = animtest::segments(0);
    const std::vector<float> rows = decoded(a);
    AnimState* m = start(a, 0);
    m->weight = 0.5f;
    ANSetFrame(m, 3);
    AnimState* other = start(a, 2, 0, 0.5f);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->flags & ANS_WEIGHTED);
    float pose[1] = {};
    ANPose(chain_, 1, 4, pose);
    // Channel 3 is one joint's x: half of frame 3 and half of frame 0.
    EXPECT_FLOAT_EQ(pose[0], 0.5f * rows[3 * AN_MAXCHANNELS + 3] + 0.5f * rows[3]);
    EXPECT_TRUE(m->status & ANST_POSED);
    float root[3];
    ANSetFlags(m, ANS_MIRROR);
    ANGetRootOffset(m, root);
    EXPECT_FLOAT_EQ(root[0], -64 * rows[3 * AN_MAXCHANNELS + 0]);
    EXPECT_FLOAT_EQ(root[2], rows[3 * AN_MAXCHANNELS + 2]);
}

TEST_F(AnimPlay, OneFrameAnimationIsAStillPose) {
    auto still = animtest::build(4, 1, ANF_CYCLIC, {0}, {0, 0}, 0, 0, {0, 0}, 0, 0);
    AnimState* s = start(still, 0, ANS_LOOP);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->phaseStep, 0);
    tick(3);
    EXPECT_EQ(s->frame, 0);
    float pose[1];
    ANPose(chain_, 1, 4, pose);
    EXPECT_FLOAT_EQ(pose[0], -512.0f);
}

TEST_F(AnimPlay, SaveAndRestoreRewindsPlayback) {
    const animtest::Built a = animtest::segments(ANF_CYCLIC);
    AnimState* s = start(a, 0, ANS_LOOP);
    tick(2);
    ASSERT_EQ(ANSaveStates(), 1);
    AnimState* saved = chain_;
    tick(2);
    EXPECT_EQ(s->frame, 4);
    ASSERT_EQ(ANRestoreStates(), 1);
    chain_ = saved;
    clock_.Set(2 * 330);
    EXPECT_EQ(s->frame, 2);
    tick(1);
    EXPECT_EQ(s->frame, 3);
}


// A one-frame record of nine channels (root, one joint, one triple) on a
// layer slot.
animtest::Built still9(const std::array<int, 9>& v, int slot) {
    animtest::BitWriter s1, s2;
    for (int k = 0; k < 9; k++) (k < 3 ? s1 : s2).put(uint32_t(v[size_t(k)] + 512), 10);
    animtest::Built b = animtest::build(9, 1, 0, {0}, s1.words, 0, 0, s2.words, 0, 0);
    b.bytes[30] = uint8_t(slot);
    return b;
}

TEST_F(AnimPlay, LayersOverrideTheirSlotAndMirroringSwapsSides) {
    // One positional joint and one triple; layer slot 1 covers both, based
    // on joint 0; the mirror table leaves both in place.
    std::vector<uint8_t> image(80, 0);
    const uint32_t base = 0, mask = 3;
    std::memcpy(&image[8 + 20 + 8], &base, 4);
    std::memcpy(&image[8 + 20 + 16], &mask, 4);
    const int32_t partners[2] = {0, 1};
    std::memcpy(&image[60], partners, 8);
    PliSkeletonFile skel;
    skel.image = image.data();
    skel.size = int(image.size());
    skel.joints = skel.positional = skel.angleTriples = 1;
    skel.channels = 6;
    skel.layerTable = 8;
    skel.mirrorTable = 60;

    const animtest::Built m = still9({0, 0, 0, 10, 20, 30, 100, 200, 300}, 0);
    const animtest::Built a = still9({0, 0, 0, 1, 2, 3, 50, 60, 70}, 1);
    const animtest::Built b = still9({0, 0, 0, 4, 5, 6, 80, 90, 100}, 1);
    AnimState* master = start(m, 0);
    AnimState* layer = start(a, 3);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->flags & ANS_LAYER);
    EXPECT_EQ(layer->weight, 1.0f); // no blend frames: at once
    float pose[6];
    ANPose(chain_, &skel, pose);
    EXPECT_EQ(std::vector<float>(pose, pose + 6), (std::vector<float>{11, 22, 33, 50, 60, 70}));

    // The same slot again: the layer state is reused, not stacked.
    EXPECT_EQ(start(b, 3), layer);
    EXPECT_EQ(layer->next, nullptr);
    ANSetFlags(master, ANS_MIRROR);
    ANPose(chain_, &skel, pose);
    EXPECT_EQ(std::vector<float>(pose, pose + 6), (std::vector<float>{-14, 25, 36, 80, -90, -100}));
    skel.image = nullptr; // not the pool's
}


TEST_F(AnimPlay, BlendedPoseInterpolatesAtThePoseClock) {
    const animtest::Built a = animtest::segments(ANF_CYCLIC);
    const std::vector<float> rows = decoded(a);
    AnimState* s = start(a, 0, ANS_LOOP);
    tick(2); // frame 2, begun at 660
    float pose[1];
    // A third of the way to frame 3.
    clock_.Set(660 + 110);
    ANPoseBlended(chain_, 1, 4, nullptr, pose);
    const float f2 = rows[2 * AN_MAXCHANNELS + 3], f3 = rows[3 * AN_MAXCHANNELS + 3];
    EXPECT_NEAR(pose[0], f2 + (f3 - f2) / 3, 1e-4);
    // A step and a half on, before the frame has been stepped: the frame
    // shown is the next one, halfway to the one after.
    clock_.Set(660 + 330 + 165);
    ANPoseBlended(chain_, 1, 4, nullptr, pose);
    const float f4 = rows[4 * AN_MAXCHANNELS + 3];
    EXPECT_NEAR(pose[0], f3 + (f4 - f3) / 2, 1e-4);
    EXPECT_EQ(s->frame, 2); // sampling ahead does not step
    tick(0);
    clock_.Set(3 * 330);
    ANAdvanceAnims(&chain_);
    EXPECT_EQ(s->frame, 3);
    EXPECT_EQ(std::memcmp(ANFrameData(s), &rows[3 * AN_MAXCHANNELS], AN_MAXCHANNELS * 4), 0);

    // Layers and flagged states are dropped on request.
    ANSetFrame(s, 0);
    start(still9({0, 0, 0, 1, 2, 3, 4, 5, 6}, 1), 3);
    EXPECT_NE(s->next, nullptr);
    ANFreeLayers(&chain_);
    EXPECT_EQ(s->next, nullptr);
}


// Flag 0x0001 of an animation marks its states for ANFreeFlaggedStates:
// those go back to the pool wherever they stand in the chain, the others
// stay linked as they were.
TEST_F(AnimPlay, FlaggedAnimationsAreFreedAndTheOthersStay) {
    const animtest::Built plain = animtest::segments(0), flagged = animtest::segments(ANF_FREEFLAGGED);
    AnimState* master = start(plain, 0);
    AnimState* slave = start(flagged, 2);
    AnimState* layer = start(plain, 3);
    ASSERT_TRUE(master && slave && layer);
    ASSERT_EQ(chain_, master);
    const int free = ANPool().freeCount;
    ANFreeFlaggedStates(&chain_);
    EXPECT_EQ(ANPool().freeCount, free + 1);
    int linked = 0;
    for (AnimState* s = chain_; s; s = s->next) {
        EXPECT_NE(s->animation.Flags() & ANF_FREEFLAGGED, ANF_FREEFLAGGED);
        ++linked;
    }
    EXPECT_EQ(linked, 2);
    EXPECT_EQ(chain_, master);
    EXPECT_TRUE(master->status & ANST_INUSE);
    EXPECT_TRUE(layer->status & ANST_INUSE);

    // A flagged head goes too: the chain starts at what followed it.
    ANFreeLayers(&chain_);
    AnimState* head = start(flagged, 0);
    ASSERT_EQ(chain_, head);
    ANFreeFlaggedStates(&chain_);
    EXPECT_EQ(chain_, nullptr);
    // Nothing flagged: nothing changes.
    start(plain, 0);
    const int before = ANPool().freeCount;
    ANFreeFlaggedStates(&chain_);
    EXPECT_EQ(ANPool().freeCount, before);
    EXPECT_NE(chain_, nullptr);
}

TEST_F(AnimPlay, PhaseSegmentsSetThePhaseWhenSeekingAndStepping) {
    // Two segments over the six frames: phase 0 for 2 frames by 0x1000, then
    // phase 8 x 1024 for 4 frames by 0x2000.
    animtest::Built b = animtest::segments(ANF_PHASES);
    uint32_t at = uint32_t(b.bytes.size());
    std::memcpy(&b.bytes[64], &at, 4);
    for (uint32_t w : {0u | (2u << 8) | (0x1000u << 18), 8u | (4u << 8) | (0x2000u << 18)})
        for (int k = 0; k < 4; k++) b.bytes.push_back(uint8_t(w >> (8 * k)));
    AnimState* s = start(b, 0);
    ANSetFrame(s, 3);
    EXPECT_EQ(s->phase, 8 * 1024 + 0x2000);
    EXPECT_EQ(s->segmentFramesLeft, 3);
    ANSetFrame(s, 0);
    EXPECT_EQ(s->phase, 0);
    tick(1);
    EXPECT_EQ(s->phase, 0x1000);
    tick(1); // into the second segment
    EXPECT_EQ(s->frame, 2);
    EXPECT_EQ(s->phase, 8 * 1024);

    // A transition that asks for it starts where its phase matches: frame 3
    // of the same animation (phase 8 x 1024 + 0x2000) from a master there.
    ANSetFrame(s, 3);
    CAnimRequest q;
    q.animation = b.record();
    q.type = 1;
    q.blendFrames = 1;
    q.flags = ANS_PHASESYNC;
    AnimState* synced = ANStart(&chain_, q);
    ASSERT_NE(synced, nullptr);
    EXPECT_EQ(synced->frame, 3);
}

} // namespace

}  // namespace playback_test
