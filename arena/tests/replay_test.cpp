// The replay: the frame table's packing, the data ring with pinned regions
// skipped, truncation, playback at speeds with interpolation and stepping,
// pins and their budget, and the switches between live play and replay.
#include "arena/replay/replay.h"
#include "sys/tests/test_pool.h"
#include "arena/services.h"
#include "arena/trans/trans.h"
#include "shell/clock/clock.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A test channel: each recorded frame one state record of `bytes` bytes, all
// of them the tick's low byte but the first four, the tick's value x 10.
int g_bytes = 8;
CReplayChannel* g_channel = nullptr;
int g_tick = 0;

struct Played {
    int32_t value, next; // next: -1 when none
    int fraction, time;
    bool state, entered, passing;
    int subId;
};
std::vector<Played> g_played;
std::vector<int> g_notified;

int32_t get32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void record() {
    if (g_bytes <= 0) return;
    std::vector<uint8_t> b(static_cast<size_t>(g_bytes), static_cast<uint8_t>(g_tick));
    const int32_t v = g_tick * 10;
    std::memcpy(b.data(), &v, 4);
    g_channel->Write(b.data(), g_bytes, 0);
}

// Called from the channel's playback before it notes the record.
void (*g_onPlay)(const ReplayPlayback* p) = nullptr;

void playback(const ReplayPlayback* p) {
    if (g_onPlay) g_onPlay(p);
    Played x{};
    x.value = get32(p->data);
    x.next = p->nextData ? get32(p->nextData) : -1;
    x.fraction = p->fraction;
    x.time = p->time;
    x.state = p->nextData != nullptr || p->nextLength != 0 || p->subId == 0;
    x.entered = p->flags & 1;
    x.passing = p->flags & 2;
    x.subId = p->subId;
    g_played.push_back(x);
}

void notify(int mode) {
    g_notified.push_back(mode);
}

// The value the channel shows: interpolated toward the next record.
int32_t shown(const Played& p) {
    return p.next < 0 ? p.value : p.value + (p.next - p.value) * p.fraction / 100;
}

// A clock the players read, moved by the test.
class TestClock : public CHeldClock {};

class Replay : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { TEST_MemPool(); }
    void SetUp() override { Make(3 * 65536); }
    void TearDown() override {
        gReplay.Destroy();
        gGameClock.Reset();
        gLetterbox = CLetterbox{}; // a playback's bars
    }
    void Make(int wanted) {
        gReplay.Destroy();
        gGameClock.Init();
        gReplay.Create(wanted, 0, 0.6f);
        g_channel = REPLAY_AddChannel(record, playback, notify, "TestChannel");
        ASSERT_NE(g_channel, nullptr);
        gReplay.Ready();
        g_tick = 0;
        g_bytes = 8;
        g_played.clear();
        g_notified.clear();
        g_onPlay = nullptr;
        clock.Init(1000, 1000);
        clock.Set(0);
        gReplay.mainPlayer->timer.clock = &clock;
    }
    // Records ticks [g_tick, g_tick + n).
    void Record(int n) {
        for (int i = 0; i < n; ++i, ++g_tick) {
            gReplayTime = g_tick * REPLAY_TICKUNITS;
            gReplay.RecordFrame();
        }
    }
    CReplayStore& S() { return *gReplay.store; }
    // The ticks of the frames from the oldest along the list.
    std::vector<int> Listed() {
        std::vector<int> t;
        for (int s = S().oldest; s != S().head && s != REPLAY_NONE && t.size() < 4096; s = S().frames[s].Next())
            t.push_back(int(S().frames[s].Time()));
        return t;
    }
    // The recorded tick a valid frame's data holds.
    int DataTick(int slot) {
        const uint8_t* d = S().FrameData(slot);
        return d ? get32(d + 4) / 10 : -1;
    }
    TestClock clock;
};

TEST(ReplayFrameEntry, PackingAtItsBounds) {
    struct Field {
        const char* name;
        void (*set)(ReplayFrame&, uint32_t);
        uint32_t (*get)(const ReplayFrame&);
        uint32_t max;
    };
    const Field fields[] = {
        {"time", [](ReplayFrame& f, uint32_t v) { f.SetTime(v); }, [](const ReplayFrame& f) { return f.Time(); }, 0x7FFFFF},
        {"records", [](ReplayFrame& f, uint32_t v) { f.SetRecords(int(v)); }, [](const ReplayFrame& f) { return uint32_t(f.Records()); }, 127},
        {"valid", [](ReplayFrame& f, uint32_t v) { f.SetValid(v != 0); }, [](const ReplayFrame& f) { return uint32_t(f.Valid()); }, 1},
        {"offset", [](ReplayFrame& f, uint32_t v) { f.SetOffset(int(v)); }, [](const ReplayFrame& f) { return uint32_t(f.Offset()); }, 65535},
        {"next", [](ReplayFrame& f, uint32_t v) { f.SetNext(int(v)); }, [](const ReplayFrame& f) { return uint32_t(f.Next()); }, 2047},
        {"buffer", [](ReplayFrame& f, uint32_t v) { f.SetBuffer(int(v)); }, [](const ReplayFrame& f) { return uint32_t(f.Buffer()); }, 31},
        {"length", [](ReplayFrame& f, uint32_t v) { f.SetLength(int(v)); }, [](const ReplayFrame& f) { return uint32_t(f.Length()); }, 8191},
        {"pins", [](ReplayFrame& f, uint32_t v) { f.SetPinMask(v); }, [](const ReplayFrame& f) { return f.PinMask(); }, 255},
        {"prev", [](ReplayFrame& f, uint32_t v) { f.SetPrev(int(v)); }, [](const ReplayFrame& f) { return uint32_t(f.Prev()); }, 2047},
    };
    for (const Field& on : fields) {
        // One field at its largest value, every other at 0, and the reverse:
        // no field reaches into its neighbours.
        ReplayFrame f{}, g{};
        on.set(f, on.max);
        for (const Field& other : fields) {
            other.set(g, other.max);
            EXPECT_EQ(other.get(f), &other == &on ? on.max : 0u) << on.name << " -> " << other.name;
        }
        on.set(g, 0);
        for (const Field& other : fields)
            EXPECT_EQ(other.get(g), &other == &on ? 0u : other.max) << on.name << " <- " << other.name;
        if (on.max > 1) {
            on.set(f, on.max + 1); // too large: cut to the field
            EXPECT_EQ(on.get(f), 0u) << on.name;
        }
    }
    ReplayFrame top{};
    for (const Field& on : fields) on.set(top, on.max);
    EXPECT_EQ(top.w0 >> 31, 0u); // bit 31 always 0
    EXPECT_EQ(REPLAY_RecordHeader(0xFFFF, 19, true, 63), 0x0FF3FFFFu);
    EXPECT_EQ(REPLAY_RecordHeader(4, 1, false, 4), 0x01010004u);
}

TEST_F(Replay, SizingWithPlentyOfMemory) {
    gReplay.Destroy();
    gReplay.Create(2097152, 204800, 0.6f);
    gReplay.Ready();
    EXPECT_EQ(S().frameCount, 2032u);
    EXPECT_EQ(S().tableBytes, 24384);
    EXPECT_EQ(S().BufferCount(), 32);
    EXPECT_EQ(S().allocatedBytes, 2097152);
    for (int i = 0; i < S().BufferCount(); ++i) EXPECT_EQ(S().Buffer(i).Size(), 65536);
    EXPECT_EQ(S().holdBytes, 204800);
    EXPECT_EQ(gReplay.mode, 1);
    // The small store of the other tests: three buffers, 240 slots.
    Make(3 * 65536);
    EXPECT_EQ(S().frameCount, 240u);
    EXPECT_EQ(S().BufferCount(), 3);
}

TEST_F(Replay, RecordsStateAndEventRecords) {
    // An event record between ticks lands in the next frame, bit 21 clear;
    // the record callback's own record has it set.
    const uint8_t ev[4] = {0x2A, 0, 0, 0};
    ASSERT_TRUE(g_channel->Write(ev, 4, 5));
    Record(1);
    ASSERT_EQ(S().FrameCount(), 1);
    const int slot = S().oldest;
    EXPECT_EQ(S().frames[slot].Records(), 2);
    EXPECT_EQ(S().frames[slot].Length(), 4 + 4 + 4 + 8);
    const uint8_t* d = S().FrameData(slot);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(uint32_t(get32(d)), REPLAY_RecordHeader(4, g_channel->index, false, 5));
    EXPECT_EQ(uint32_t(get32(d + 8)), REPLAY_RecordHeader(8, g_channel->index, true, 0));

    // A tick without records stores no frame and keeps the head.
    const int head = S().head;
    g_bytes = 0; // the channel writes nothing
    Record(1);
    EXPECT_EQ(S().head, head);
    EXPECT_EQ(S().FrameCount(), 1);

    // Records that do not fit the frame are refused, and the frame keeps
    // the ones that fit.
    g_bytes = 8;
    std::vector<uint8_t> big(7000);
    EXPECT_FALSE(g_channel->Write(big.data(), 6997, 1)); // past the staging buffer
    EXPECT_TRUE(g_channel->Write(big.data(), 6000, 1));
    EXPECT_FALSE(g_channel->Write(big.data(), 2200, 1)); // past the staging buffer again
    Record(1);
    EXPECT_EQ(S().frames[S().newest].Length(), 6004 + 12);
    EXPECT_EQ(gReplay.recorder->recordsRefused, 2);
}

TEST_F(Replay, RingWrapsAroundPinnedFramesTwice) {
    // 1,000-byte frames: the 3 x 64 KiB ring holds 196 of them, the table 240.
    g_bytes = 996;
    Record(40);
    const int32_t t0 = 10 * REPLAY_TICKUNITS, t1 = 19 * REPLAY_TICKUNITS;
    std::vector<int> released;
    static std::vector<int>* rel = nullptr;
    rel = &released;
    CReplayPin* pin = gReplay.Pin(t0, t1, [](int user) { rel->push_back(user); }, 7, 0);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(S().pinnedBytes, 10 * 1000);
    Record(600); // past both the table and the data ring more than twice
    EXPECT_GE(S().wraps, 2);

    // The pinned frames keep their slots and data; no other frame's data
    // lies over them.
    std::vector<int> pinned;
    for (uint32_t s = 0; s < S().frameCount; ++s)
        if (S().frames[s].Valid() && S().frames[s].PinMask()) pinned.push_back(int(s));
    ASSERT_EQ(pinned.size(), 10u);
    for (int s : pinned) {
        EXPECT_EQ(DataTick(s), int(S().frames[s].Time())) << s;
        for (uint32_t o = 0; o < S().frameCount; ++o) {
            const ReplayFrame &a = S().frames[s], &b = S().frames[o];
            if (int(o) == s || !b.Valid() || b.Buffer() != a.Buffer()) continue;
            EXPECT_FALSE(a.Offset() < b.Offset() + b.Length() && b.Offset() < a.Offset() + a.Length()) << s << " " << o;
        }
    }
    // The live list runs tick by tick from the oldest, every frame's data its own.
    std::vector<int> listed = Listed();
    ASSERT_GT(listed.size(), 150u);
    EXPECT_EQ(listed.back(), g_tick - 1);
    for (size_t i = 1; i < listed.size(); ++i) EXPECT_EQ(listed[i], listed[i - 1] + 1);
    EXPECT_EQ(int(listed.size()), S().FrameCount());

    // The pin still plays its span: from its end back to its start and no further.
    g_played.clear();
    pin->StepForward(100);
    ASSERT_EQ(g_played.size(), 1u);
    EXPECT_EQ(g_played[0].value, 190);
    pin->StepBack(100);
    EXPECT_EQ(g_played.back().value, 100);
    EXPECT_EQ(pin->current, pin->start);

    // Released, its frames go at once, with the callback told the user id.
    pin->Release();
    EXPECT_EQ(released, std::vector<int>{7});
    EXPECT_EQ(S().pinnedBytes, 0);
    for (int s : pinned) EXPECT_FALSE(S().frames[s].Valid());
    Record(300);
    listed = Listed();
    for (size_t i = 1; i < listed.size(); ++i) ASSERT_EQ(listed[i], listed[i - 1] + 1);
}

TEST_F(Replay, PinBudget) {
    g_bytes = 996; // 1,000 bytes a frame of the 196,608 allocated
    Record(150);
    auto at = [](int tick) { return tick * REPLAY_TICKUNITS; };
    // 100 frames are 0.509 of the ring: under 0.6.
    CReplayPin* a = gReplay.Pin(at(0), at(100), nullptr, 1, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(S().pinnedBytes, 101 * 1000);
    // Overlapping spans count only the frames with no pin yet.
    EXPECT_EQ(S().SpanBytes(at(90), at(110)), 9 * 1000);
    // 101 + 17 frames are 0.600 of the ring: refused, nothing pinned.
    EXPECT_EQ(gReplay.Pin(at(90), at(118), nullptr, 2, 0), nullptr);
    EXPECT_EQ(S().pinnedBytes, 101 * 1000);
    EXPECT_EQ(gReplay.pins->ActiveCount(), 1);
    // 101 + 15: 0.590, granted.
    CReplayPin* b = gReplay.Pin(at(90), at(116), nullptr, 3, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->mask, b->mask);
    // An empty span is refused.
    EXPECT_EQ(gReplay.Pin(at(5), at(5), nullptr, 4, 0), nullptr);
    // All eight pins taken: the ninth request finds none.
    gReplay.pins->ReleaseAll();
    for (int i = 0; i < REPLAY_PINS; ++i) EXPECT_NE(gReplay.Pin(at(i), at(i + 1), nullptr, i, 0), nullptr) << i;
    EXPECT_EQ(gReplay.Pin(at(20), at(21), nullptr, 9, 0), nullptr);
}

TEST_F(Replay, PinsExtendByPostFrames) {
    Record(20);
    CReplayPin* pin = gReplay.Pin(5 * REPLAY_TICKUNITS, 19 * REPLAY_TICKUNITS, nullptr, 1, 3);
    ASSERT_NE(pin, nullptr);
    Record(5);
    EXPECT_EQ(int(S().frames[pin->end].Time()), 22);
    EXPECT_EQ(pin->PostFrames(), 0);
    EXPECT_EQ(S().pinnedBytes, 18 * 12);
    gReplay.pins->StopExtending();
    // Its stepping back stops at its own first frame, older ones there too.
    g_played.clear();
    pin->StepBack(100);
    ASSERT_FALSE(g_played.empty());
    EXPECT_EQ(g_played.back().value, 50);
    // Going back in time releases the pins that reach the dropped frames.
    gReplay.BackInTime(21 * REPLAY_TICKUNITS);
    EXPECT_FALSE(pin->Active());
    EXPECT_EQ(S().pinnedBytes, 0);
}

TEST_F(Replay, TruncateDropsOnlyLaterFrames) {
    struct Case {
        int truncateAt; // ticks; between frames with half a tick
        int kept;
    };
    const Case cases[] = {{60, 60}, {0, 0}, {-5, 0}, {99, 99}, {100, 100}, {500, 100}};
    for (const Case& c : cases) {
        Make(3 * 65536);
        Record(100);
        S().TruncateTo(c.truncateAt * REPLAY_TICKUNITS);
        gReplay.recorder->Restart();
        std::vector<int> listed = Listed();
        ASSERT_EQ(int(listed.size()), c.kept) << c.truncateAt;
        for (int i = 0; i < c.kept; ++i) EXPECT_EQ(listed[size_t(i)], i);
        for (int s = S().oldest; s != S().head; s = S().frames[s].Next()) EXPECT_EQ(DataTick(s), int(S().frames[s].Time()));
        // Recording goes on from the restore point.
        g_tick = std::max(c.truncateAt, 0);
        g_tick = std::min(g_tick, 100);
        Record(10);
        listed = Listed();
        ASSERT_EQ(int(listed.size()), std::min(c.kept, 100) + 10) << c.truncateAt;
        for (size_t i = 1; i < listed.size(); ++i) EXPECT_EQ(listed[i], listed[i - 1] + 1);
    }
    // A time between two frames keeps the earlier one.
    Make(3 * 65536);
    Record(10);
    S().TruncateTo(5 * REPLAY_TICKUNITS + 100);
    EXPECT_EQ(Listed().back(), 5);
}

TEST_F(Replay, FindFrameBetweenFrames) {
    // Frames at even ticks only: a time between two takes the later frame
    // near the oldest end, the earlier near the newest end.
    for (int i = 0; i < 50; ++i) {
        g_tick = 2 * i;
        Record(1);
    }
    auto tick_of = [&](int32_t t) { return int(S().frames[S().FindFrame(t, false)].Time()); };
    EXPECT_EQ(tick_of(11 * REPLAY_TICKUNITS), 12);
    EXPECT_EQ(tick_of(89 * REPLAY_TICKUNITS), 88);
    EXPECT_EQ(tick_of(-100), 0);
    EXPECT_EQ(tick_of(1000 * REPLAY_TICKUNITS), 98);
    EXPECT_EQ(S().FindFrame(1000 * REPLAY_TICKUNITS, true), S().head);
    EXPECT_TRUE(S().HasTime(98 * REPLAY_TICKUNITS));
    EXPECT_FALSE(S().HasTime(99 * REPLAY_TICKUNITS));
    // Across a gap a state record moves toward itself.
    g_played.clear();
    gReplay.recorder->PlayFrame(S().FindFrame(0, false), S().frames[S().FindFrame(0, false)].Next(), true, true, 50);
    ASSERT_EQ(g_played.size(), 1u);
    EXPECT_EQ(g_played[0].next, g_played[0].value);
}

TEST_F(Replay, PlaybackAtFullSpeedShowsEveryTick) {
    Record(40);
    gReplay.PlayRange(5 * REPLAY_TICKUNITS, 35 * REPLAY_TICKUNITS, 100);
    EXPECT_EQ(gReplay.mode, 5);
    CReplayPlayer& p = *gReplay.mainPlayer;
    // 100 ms a call: three ticks, the first two passed through.
    std::vector<Played> entered;
    for (int call = 0; call < 12 && gReplay.mode == 5; ++call) {
        clock.Add(100);
        g_played.clear();
        p.Advance();
        for (const Played& x : g_played)
            if (x.entered) entered.push_back(x);
        // The last frame of a call is drawn, the others passed through (at
        // the end of the range the end itself is not played).
        if (!g_played.empty()) {
            EXPECT_EQ(g_played.back().passing, p.current == p.end);
            for (size_t i = 0; i + 1 < g_played.size(); ++i) EXPECT_TRUE(g_played[i].passing);
        }
    }
    // Every tick from the start to the end's, each once, its own value at its time.
    ASSERT_EQ(entered.size(), 29u);
    for (size_t i = 0; i < entered.size(); ++i) {
        EXPECT_EQ(entered[i].value, int(6 + i) * 10);
        EXPECT_EQ(entered[i].time, int(6 + i) * REPLAY_TICKUNITS);
        EXPECT_EQ(entered[i].next, int(7 + i) * 10);
    }
    // The player at its end pauses the replay.
    clock.Add(100);
    p.Advance();
    EXPECT_EQ(gReplay.mode, 2);
}

TEST_F(Replay, SlowPlaybackInterpolates) {
    struct Case {
        int speed, ms, step;
    };
    // 60 drawn frames a second: 17 ms, 51 units at full speed.
    const Case cases[] = {{50, 17, 25}, {25, 17, 12}};
    for (const Case& c : cases) {
        Make(3 * 65536);
        Record(20);
        gReplay.PlayRange(2 * REPLAY_TICKUNITS, 18 * REPLAY_TICKUNITS, c.speed);
        int32_t last = -1;
        std::vector<int> fractions;
        for (int call = 0; call < 20; ++call) {
            clock.Add(c.ms);
            g_played.clear();
            gReplay.mainPlayer->Advance();
            ASSERT_FALSE(g_played.empty());
            const Played& x = g_played.back();
            fractions.push_back(x.fraction);
            const int32_t v = shown(x);
            EXPECT_GE(v, x.value);
            EXPECT_LE(v, x.next);
            EXPECT_GT(v, last) << c.speed << " call " << call;
            last = v;
        }
        EXPECT_EQ(fractions[0], c.step) << c.speed;
        EXPECT_EQ(fractions[1], 2 * c.step) << c.speed;
    }
}

TEST_F(Replay, StallsAndSteps) {
    Record(40);
    CReplayPlayer& p = *gReplay.mainPlayer;
    gReplay.PlayRange(0, 39 * REPLAY_TICKUNITS, 100);
    // A stall of a second advances ten ticks; of an hour no more.
    clock.Add(1000);
    p.Advance();
    EXPECT_EQ(int(S().frames[p.current].Time()), 10);
    clock.Add(3600 * 1000);
    p.Advance();
    EXPECT_EQ(int(S().frames[p.current].Time()), 20);
    // One frame on, one back, each shown.
    g_played.clear();
    p.StepForward(1);
    ASSERT_EQ(g_played.size(), 1u);
    EXPECT_EQ(g_played[0].value, 210);
    EXPECT_TRUE(g_played[0].entered);
    p.StepBack(1);
    EXPECT_EQ(g_played.back().value, 200);
    p.StepBack(3);
    EXPECT_EQ(g_played.back().value, 170);
    p.SeekFrame(4);
    EXPECT_EQ(g_played.back().value, 40);
    EXPECT_EQ(p.FramesFromOldest(), 4);
    p.SeekTime(30 * REPLAY_TICKUNITS + 1);
    EXPECT_EQ(int(S().frames[p.current].Time()), 30);
}

// A channel that must build its state up again after a jump is handed the
// ticks before the frame shown, oldest first, each at its own time.
struct Earlier {
    int value, time, clock, flags;
};
std::vector<Earlier> g_earlier;
int g_earlierFrames = 0, g_earlierHanded = 0;

void note_earlier(const ReplayPlayback* p) {
    g_earlier.push_back({get32(p->data) / 10, p->time / REPLAY_TICKUNITS, gGameClock.tick.Now(), int(p->flags)});
}

void play_earlier(const ReplayPlayback* p) {
    if (p->flags & 1) g_earlierHanded = REPLAY_PlayEarlier(g_channel, g_earlierFrames, note_earlier);
}

TEST_F(Replay, AJumpCanBeBuiltUpFromTheTicksBeforeIt) {
    Record(10);
    g_tick += 2; // no frames while play stood still
    Record(20);  // ticks 12-31
    gGameClock.mode = 2;
    g_onPlay = play_earlier;
    const struct {
        int tick, frames;
        std::vector<int> handed;
    } cases[] = {
        {25, 5, {20, 21, 22, 23, 24, 25}},
        {14, 5, {12, 13, 14}}, // not across the gap
        {12, 5, {12}},
        {25, 0, {25}},
        {3, 60, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tick);
        g_earlier.clear();
        const int slot = S().FindFrame(c.tick * REPLAY_TICKUNITS, false);
        g_earlierFrames = c.frames;
        gGameClock.Restart(c.tick * REPLAY_TICKUNITS + 77);
        gReplay.recorder->PlayFrame(slot, S().frames[slot].Next(), true, true, 0);
        EXPECT_EQ(g_earlierHanded, int(c.handed.size()));
        ASSERT_EQ(g_earlier.size(), c.handed.size());
        for (size_t i = 0; i < c.handed.size(); ++i) {
            EXPECT_EQ(g_earlier[i].value, c.handed[i]);
            EXPECT_EQ(g_earlier[i].time, c.handed[i]);
            EXPECT_EQ(g_earlier[i].clock, c.handed[i] * REPLAY_TICKUNITS);
            EXPECT_EQ(g_earlier[i].flags, 3); // passed through
        }
        // The clock is the frame's again.
        EXPECT_EQ(gGameClock.tick.Now(), c.tick * REPLAY_TICKUNITS);
    }
    // Outside a frame's playback nothing is handed.
    g_earlier.clear();
    EXPECT_EQ(REPLAY_PlayEarlier(g_channel, 5, note_earlier), 0);
    EXPECT_TRUE(g_earlier.empty());
    gGameClock.mode = 0;
}

TEST_F(Replay, ModeSwitchesSwapTheClockAndTellTheChannels) {
    Record(30);
    gGameClock.Restart(12345);
    // Live to live: nothing.
    gReplay.SetMode(1);
    EXPECT_TRUE(g_notified.empty());
    gReplay.PlayRange(10 * REPLAY_TICKUNITS, 20 * REPLAY_TICKUNITS, 100);
    EXPECT_EQ(g_notified, std::vector<int>{5});
    EXPECT_EQ(gGameClock.mode, 2);
    clock.Add(100);
    gReplay.mainPlayer->Advance();
    EXPECT_EQ(gGameClock.tick.Now(), 13 * REPLAY_TICKUNITS); // the shown replay time
    // Paused and playing again: no second save, no second notice.
    gReplay.SetMode(2);
    gReplay.SetMode(4);
    gReplay.SetMode(5);
    EXPECT_EQ(g_notified, std::vector<int>{5});
    gReplay.SetMode(1);
    EXPECT_EQ(g_notified, (std::vector<int>{5, 1}));
    EXPECT_EQ(gGameClock.mode, 0);
    EXPECT_EQ(gGameClock.tick.Now(), 12345);
    EXPECT_EQ(gGameClock.display.Now(), 12345);
    // Values above 5 are ignored; a viewer started and left without playing
    // leaves the clock alone.
    gReplay.SetMode(6);
    EXPECT_EQ(gReplay.mode, 1);
    gReplay.SetMode(3);
    gReplay.SetMode(1);
    EXPECT_EQ(gGameClock.tick.Now(), 12345);
    EXPECT_EQ(g_notified, (std::vector<int>{5, 1}));
    // A highlight with its own player: the viewer's mode 4 puts the main
    // player current and gives the other back on leaving.
    CReplayPlayer other(&gReplay);
    other.timer.clock = &clock;
    gReplay.PlayWith(&other);
    EXPECT_EQ(gReplay.currentPlayer, &other);
    gReplay.SetMode(4);
    EXPECT_EQ(gReplay.currentPlayer, gReplay.mainPlayer);
    gReplay.SetMode(1);
    EXPECT_EQ(gReplay.currentPlayer, &other);
    gReplay.SetMode(2);
    EXPECT_EQ(gReplay.currentPlayer, gReplay.mainPlayer);
}

TEST_F(Replay, TimeCallbackFiresOnEnteringItsFrame) {
    Record(20);
    static int fired = 0;
    fired = 0;
    gReplay.recorder->AddTimeCallback([](int32_t user) { fired += user; }, 8 * REPLAY_TICKUNITS, 3);
    gReplay.recorder->AddTimeCallback([](int32_t) { fired = -100; }, 9 * REPLAY_TICKUNITS, 1); // taken: ignored
    gReplay.PlayRange(5 * REPLAY_TICKUNITS, 15 * REPLAY_TICKUNITS, 100);
    for (int i = 0; i < 5; ++i) {
        clock.Add(100);
        gReplay.mainPlayer->Advance();
    }
    EXPECT_EQ(fired, 3);
}

} // namespace
