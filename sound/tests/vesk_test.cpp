// The engine frame and the device's service step on the manual device.
#include "vesk_fixture.h"

#include "sys/mem/lock.h"

#include <cstring>

namespace {

using vesktest::Engine;
namespace ds = plat::dsound;

std::vector<int> g_tickat;
void record_tick() { g_tickat.push_back(VESK_ring()->issued); }

TEST_F(Engine, ShutdownGivesThePeakHeapUseInPercent) {
    ASSERT_EQ(start([](VeskConfig&) {}, 160000), 0);
    EXPECT_EQ(VESK_isinit(), 1);
    // A second start changes nothing.
    EXPECT_EQ(VESK_init(heap.data(), heap.size()), 0);
    // Peak at exactly a quarter of the block: what is in use now, plus one
    // block with its 8-byte record.
    size_t used = 160000 - VESK_heapavailable();
    ASSERT_LT(used, 40000u);
    size_t want = 40000 - used - 8;
    VESK_lock();
    void* p = VESK_heapalloc(want);
    ASSERT_NE(p, nullptr);
    VESK_heapfree(p);
    VESK_unlock();
    EXPECT_EQ(VESK_shutdown(), 25);
    EXPECT_EQ(VESK_isinit(), 0);
    EXPECT_EQ(VESK_shutdown(), -10);
    EXPECT_EQ(VESK_setmastervolume(100), -10);
    int slot;
    EXPECT_EQ(VESK_registersamplebank(&slot, heap.data()), -10);
}

TEST_F(Engine, HeapIsFirstFitInAddressOrder) {
    ASSERT_EQ(start(), 0);
    VESK_lock();
    auto* a = static_cast<uint8_t*>(VESK_heapalloc(100));
    auto* b = static_cast<uint8_t*>(VESK_heapalloc(50));
    auto* c = static_cast<uint8_t*>(VESK_heapalloc(10));
    EXPECT_EQ(b, a + 104);
    EXPECT_EQ(c, b + 56); // sizes round up to 8
    VESK_heapfree(a);
    VESK_heapfree(a + 1); // not a block: ignored
    auto* d = static_cast<uint8_t*>(VESK_heapalloc(60));
    EXPECT_EQ(d, a); // the first gap that fits
    auto* e = static_cast<uint8_t*>(VESK_heapalloc(60));
    EXPECT_EQ(e, c + 16); // the rest of the gap is too small
    EXPECT_EQ(VESK_heapalloc(1 << 20), nullptr);
    VESK_heapfree(b);
    VESK_heapfree(c);
    VESK_heapfree(d);
    VESK_heapfree(e);
    VESK_unlock();
}

TEST_F(Engine, ValidationClampsTheConfiguration) {
    VeskConfig base;
    ASSERT_EQ(VESK_getconfig(&base), 0);
    EXPECT_EQ(base.set.rate, 22050);
    EXPECT_EQ(base.set.softvoices, 24);
    EXPECT_EQ(base.set.samplebankslots, 16);
    EXPECT_EQ(base.set.kindcount, 1);
    EXPECT_EQ(base.set.kinds[0], 0x24);

    VeskConfig c = base;
    c.hw3dbuffers = 200;
    c.maxsoftvoices = 128;
    c.set.hw3d = 200;
    c.set.softvoices = 100;
    c.set.hardvoices = 200;
    c.set.kindcount = 2;
    c.set.kinds[1] = 0x91;
    VESK_validateconfig(&c);
    EXPECT_EQ(c.set.voices, 256);
    EXPECT_EQ(c.set.softvoices, 100);
    EXPECT_EQ(c.set.hardvoices, 156);
    EXPECT_EQ(c.anyhardware, 1);
    EXPECT_EQ(c.preloadedhardware, 1);

    c = base;
    c.set.kindcount = 2;
    c.set.kinds[1] = 0x91;
    c.set.hardvoices = 0;
    c.set.channels = 4;
    c.maxchannels = 4;
    c.set.rate = 60000;
    c.set.period = 0;
    c.set.streamvoices = 40;
    VESK_validateconfig(&c);
    EXPECT_EQ(c.set.kindcount, 1);
    EXPECT_EQ(c.set.kinds[0], 0x24);
    EXPECT_EQ(c.anyhardware, 0);
    EXPECT_EQ(c.set.channels, 2); // no speaker buffers
    EXPECT_EQ(c.set.rate, 48000);
    EXPECT_EQ(c.set.period, 1);
    EXPECT_EQ(c.set.streamvoices, 32);
}

TEST_F(Engine, TheRingAt22050HzAndTheTicksOfItsFills) {
    g_tickat.clear();
    ASSERT_EQ(start(), 0);
    const VeskRing* g = VESK_ring();
    EXPECT_EQ(g->L, 8816);
    EXPECT_EQ(g->Dmax, 7040);
    EXPECT_EQ(g->D, 432);
    // The thread's first step filled the lead from cursor 0.
    EXPECT_EQ(g->W, 432);
    EXPECT_EQ(g->Tw, 432);
    EXPECT_EQ(VESK_tickcount(), 2u);
    VESK_addtick(record_tick);
    for (int p = 208; p <= 1200; p += 208) step_at(p);
    VESK_removetick(record_tick);
    // Ticks fall every 1/100 s of output, each rounded down to 16 frames.
    ASSERT_GE(g_tickat.size(), 5u);
    std::vector<int> want{432, 656, 880, 1088, 1312};
    EXPECT_EQ(std::vector<int>(g_tickat.begin(), g_tickat.begin() + 5), want);
}

TEST_F(Engine, AnUnderrunWidensTheLead) {
    ASSERT_EQ(start(), 0);
    const VeskRing* g = VESK_ring();
    // The played count starts 20 ms ahead, so the writer must stay that far
    // in front: a cursor at 992 is 992 frames short.
    step_at(992);
    EXPECT_EQ(g->W, 1424); // the target from the lead before the step
    EXPECT_EQ(g->D, (432 + 992 + 15) & ~15);
    EXPECT_EQ(g->C, 0);
    step_at(8000); // far past: the lead stops at its largest
    EXPECT_EQ(g->D, 7040);
}

TEST_F(Engine, ATargetNearAFullRingRaisesTheLead) {
    ds::manual::set_emulated(true); // no adaptation: only the raise moves the lead
    ASSERT_EQ(start(), 0);
    const VeskRing* g = VESK_ring();
    // Cursor + lead lands 16 frames behind the write position.
    step_at(8816 - 16);
    EXPECT_EQ(g->D, 448);
    EXPECT_EQ(g->W, 432);
    EXPECT_EQ(g->Tw, 432); // nothing written
}

TEST_F(Engine, TheLeadShrinksAfter3000CleanSteps) {
    ASSERT_EQ(start(), 0);
    const VeskRing* g = VESK_ring();
    // Two steps settle the lead (each target still used the lead before).
    step_at(160);
    EXPECT_EQ(g->D, 592);
    step_at(288);
    EXPECT_EQ(g->D, 720);
    int p = 288;
    for (int i = 0; i < 2999; ++i) step_at(p = (p + 128) % 8816);
    EXPECT_EQ(g->C, 2999);
    EXPECT_EQ(g->M, 32);
    EXPECT_EQ(g->D, 720);
    step_at(p = (p + 128) % 8816);
    EXPECT_EQ(g->C, 3000);
    EXPECT_EQ(g->D, 704);
    EXPECT_EQ(g->M, g->L);
}

TEST_F(Engine, ALostBufferOrAStuckCursorIsRestored) {
    ASSERT_EQ(start(), 0);
    ds::Buffer* b = mixbuffer();
    ASSERT_NE(b, nullptr);
    ds::manual::lose(b);
    step_at(100);
    EXPECT_EQ(ds::manual::restores(b), 1);
    int plays = ds::manual::plays(b);
    step_at(100); // not playing: play again
    EXPECT_EQ(ds::manual::plays(b), plays + 1);
    step_at(100); // moves
    int steps = 0;
    while (ds::manual::restores(b) == 1 && steps < 200) {
        step_at(100);
        ++steps;
    }
    EXPECT_EQ(steps, 102); // restored once it stood for more than 100 steps
}

TEST_F(Engine, SpeakerBuffersFallBackToOneStereoBuffer) {
    ds::manual::set_hw3d_buffers(8);
    ds::manual::refuse_flags(ds::DSB_LOCHARDWARE);
    ASSERT_EQ(start([](VeskConfig& c) {
                  c.set.speakerbuffers = 1;
                  c.set.channels = 4;
              }),
              0);
    EXPECT_EQ(VESK_mixbuffers(), 1);
    VeskConfig c;
    VESK_getconfig(&c);
    EXPECT_EQ(c.set.channels, 2);
    EXPECT_EQ(c.set.speakerbuffers, 0);
    auto bufs = ds::manual::buffers();
    ASSERT_EQ(bufs.size(), 2u);
    EXPECT_EQ(ds::manual::format(bufs[1]).channels, 2);
}

TEST_F(Engine, SpeakerBuffersArePlacedAtTheSpeakers) {
    ds::manual::set_hw3d_buffers(8);
    ASSERT_EQ(start([](VeskConfig& c) {
                  c.set.speakerbuffers = 1;
                  c.set.channels = 4;
              }),
              0);
    EXPECT_EQ(VESK_mixbuffers(), 4);
    float x, y, z;
    ds::manual::position3d(mixbuffer(0), &x, &y, &z);
    EXPECT_NEAR(x, 0.5f, 1e-4); // 0x1555: 30 degrees right of the front
    EXPECT_NEAR(z, 0.866025f, 1e-4);
    EXPECT_EQ(ds::manual::format(mixbuffer(3)).channels, 1);
}

TEST_F(Engine, TheNullDeviceTicks100TimesPerSecondOfOutput) {
    ds::set_backend(ds::Backend::null);
    VESK_forgetconfig();
    ASSERT_EQ(start(), 0);
    const VeskRing* g = VESK_ring();
    for (int i = 0; i < 100; ++i) {
        uint32_t before = VESK_servicesteps();
        plat::clock_advance(10);
        for (int k = 0; k < 5000 && VESK_servicesteps() == before; ++k)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_GT(VESK_servicesteps(), before);
    }
    VESK_lock();
    int played = g->Tp - 432, written = g->Tw;
    uint32_t ticks = VESK_tickcount();
    VESK_unlock();
    EXPECT_EQ(played, 22048); // one second, in steps of 16 frames
    // Every tick that began inside the written output has run.
    int64_t expect = 0;
    for (int n = 0;; ++n) {
        int at = int(int64_t(22050) * n / 100) & ~15;
        if (n && at >= written) break;
        expect = n + 1;
    }
    EXPECT_NEAR(double(ticks), double(expect), 1.0);
    EXPECT_GE(ticks, 100u);
}

TEST_F(Engine, ListsAndCallbacks) {
    ASSERT_EQ(start(), 0);
    static int calls;
    calls = 0;
    auto cb = [] { ++calls; };
    EXPECT_EQ(VESK_addtimer(cb), 1);
    VESK_timertask(0, 0);
    EXPECT_EQ(calls, 1);
    VESK_removetimer(cb);
    VESK_timertask(0, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(VESK_setmastervolume(200), 0);
    EXPECT_EQ(VESK_mastervolume(), 127);
}

} // namespace
