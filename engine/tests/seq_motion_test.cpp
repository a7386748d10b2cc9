// Motion playback: channel, track and move players and curve channels,
// tick by tick, on the plain layers.
#include "seq_fixture.h"

#include <vector>

using namespace seqtest;

namespace seq_motion_test {

namespace {

// A layer that records what reaches it.
class Layer : public CControlSegmentActor {
  public:
    std::vector<std::pair<int, int>> events; // (tick of the move, value)
    int begun = 0;
    std::vector<int> stops;

  protected:
    bool BeginMove(SbkCursor&) override {
        begun++;
        return true;
    }
    void OnEvent(int, int, int value) override { events.push_back({CurrentTick(), value}); }
    void OnMoveStop(int reason) override { stops.push_back(reason); }
};

class Track : public CControlTrackPlayer {
  public:
    Layer layer;
    int GetLayerCount() override { return 1; }
    CControlMovePlayer* GetLayer(int) override { return &layer; }
};

struct Rig {
    Bytes image;
    std::unique_ptr<CControlSegmentBank> bank;
    explicit Rig(const SbkBankDesc& d) : image(Write(d)) {
        bank = std::make_unique<CControlSegmentBank>(image.data(), image.size(), NoRandom);
        EXPECT_TRUE(bank->Valid()) << bank->Error();
    }
    int Play(CControlChannelPlayer& c, std::vector<CControlTrackPlayer*> slots, int table = 0) {
        slots.resize(64);
        SbkPlayRequest r;
        r.motion = bank->GetMotion(table, 0);
        r.slots = slots.data();
        r.endFrame = SbkMotionLength(r.motion);
        return c.Play(r);
    }
};

SbkBankDesc OneMove(SbkMoveDesc mv, int length) {
    SbkBankDesc d;
    SbkMotionDesc m = Motion(length);
    m.tracks[0].variants[0].moves = {mv};
    d.tables.push_back({m});
    return d;
}

TEST(MotionPlayback, CubicCurveRunsItsLengthPlusOneTicks) {
    SbkMoveDesc mv;
    mv.length = 10;
    SbkStreamDesc s;
    s.channel = 0;
    s.commands.push_back({4, 2, 0, {0, 1, 0, 0}, 2}); // v(t) = t^2
    mv.streams.push_back(s);
    Rig r(OneMove(mv, 10));
    CControlChannelPlayer c;
    Track t;
    EXPECT_EQ(r.Play(c, {&t}), 10);
    CControlCurveChannel* ch = t.layer.Curve(0);
    std::vector<float> deltas;
    std::vector<bool> curving;
    for (int tick = 0; tick < 9; tick++) {
        c.Tick();
        deltas.push_back(ch->delta);
        curving.push_back(ch->curve);
    }
    // Started at tick 4: evaluated at t = 1, 2, 3 on ticks 4, 5, 6.
    EXPECT_EQ(deltas, (std::vector<float>{0, 0, 0, 0, 1, 3, 5, 0, 0}));
    EXPECT_EQ(curving, (std::vector<bool>{false, false, false, false, true, true, true, false, false}));
    EXPECT_FLOAT_EQ(EvalCubic(ch->coefficients, 3), 9.0f);
}

TEST(MotionPlayback, SetValueIgnoresAddedDeltaAndCurvesTakeIt) {
    SbkMoveDesc mv;
    mv.length = 4;
    SbkStreamDesc a, b;
    a.channel = 0;
    a.commands.push_back({0, 1, 7.5f, {}, 0});
    b.channel = 1;
    b.commands.push_back({0, 2, 0, {0, 0, 2, 0}, 3});
    mv.streams = {a, b};
    Rig r(OneMove(mv, 4));
    CControlChannelPlayer c;
    Track t;
    r.Play(c, {&t});
    c.Tick();
    CControlCurveChannel* set = t.layer.Curve(0);
    CControlCurveChannel* curve = t.layer.Curve(1);
    EXPECT_TRUE(set->valueSet);
    EXPECT_FLOAT_EQ(set->value, 7.5f);
    set->AddDelta(3);
    curve->AddDelta(3);
    t.layer.Curve(2)->AddDelta(3); // inactive: takes it
    EXPECT_FLOAT_EQ(set->delta, 0);
    EXPECT_FLOAT_EQ(curve->delta, 2 + 3);
    EXPECT_FLOAT_EQ(t.layer.Curve(2)->delta, 3);
}

TEST(MotionPlayback, MovesRunInOrderWithDelaysAndEvents) {
    SbkBankDesc d;
    SbkMotionDesc m = Motion(20);
    SbkMoveDesc first;
    first.length = 3;
    first.events = {{0, 1, 0, 0, 10}, {2, 1, 0, 0, 12}, {9, 1, 0, 0, 19}}; // the last never comes
    SbkMoveDesc second;
    second.delay = 3;
    second.length = 2;
    second.events = {{0, 1, 0, 0, 20}};
    m.tracks[0].variants[0].moves = {first, second};
    d.tables.push_back({m});
    Rig r(d);
    CControlChannelPlayer c;
    Track t;
    r.Play(c, {&t});
    std::vector<int> begunAt;
    for (int tick = 0; tick < 12; tick++) {
        int before = t.layer.begun;
        c.Tick();
        if (t.layer.begun != before) begunAt.push_back(tick);
    }
    // The first begins at once; the second is started in the tick the first
    // ends (tick 2) and begins three ticks later.
    EXPECT_EQ(begunAt, (std::vector<int>{0, 5}));
    EXPECT_EQ(t.layer.events, (std::vector<std::pair<int, int>>{{0, 10}, {2, 12}, {0, 20}}));
    EXPECT_EQ(t.layer.stops, (std::vector<int>{0, 0})); // both ended
    EXPECT_FALSE(t.Playing());
}

TEST(MotionPlayback, NextMoveStartsInTheTickTheFirstEnds) {
    SbkBankDesc d;
    SbkMotionDesc m = Motion(10);
    SbkMoveDesc a, b;
    a.length = 2;
    b.length = 2;
    m.tracks[0].variants[0].moves = {a, b};
    d.tables.push_back({m});
    Rig r(d);
    CControlChannelPlayer c;
    Track t;
    r.Play(c, {&t});
    c.Tick();
    c.Tick();
    EXPECT_EQ(t.layer.begun, 2);
    EXPECT_EQ(t.MoveIndex(), 1);
}

TEST(MotionPlayback, SlotsAndTracksThatCannotPlay) {
    SbkBankDesc d;
    SbkMotionDesc two = Motion(5);
    two.tracks.push_back(two.tracks[0]);
    SbkMotionDesc bad = Motion(5);
    bad.tracks[0].variants[0].moves[0].channels = 7; // the plain layer has 6
    SbkMotionDesc noVariant = Motion(5);
    noVariant.tracks[0].variants.clear();
    d.tables = {{two}, {bad}, {noVariant}};
    Rig r(d);
    // An object already playing keeps its track; its second slot is emptied.
    CControlChannelPlayer c;
    Track t;
    r.Play(c, {&t, &t});
    EXPECT_EQ(c.Slot(0), &t);
    EXPECT_EQ(c.Slot(1), nullptr);
    // A motion with more tracks than the player has slots is not played.
    CControlChannelPlayer one(1);
    Track u;
    EXPECT_EQ(r.Play(one, {&u, nullptr}), 0);
    EXPECT_FALSE(u.Playing());
    // A move whose channel count does not match is skipped: the track ends.
    CControlChannelPlayer c2;
    Track v;
    r.Play(c2, {&v}, 1);
    c2.Tick();
    EXPECT_EQ(v.layer.begun, 0);
    EXPECT_FALSE(v.Playing());
    // A track without variants never starts.
    CControlChannelPlayer c3;
    Track w;
    r.Play(c3, {&w}, 2);
    EXPECT_FALSE(w.Playing());
    EXPECT_EQ(c3.Slot(0), nullptr);
}

TEST(MotionPlayback, FrameRangeRunsTheFramesOutsideAtOnce) {
    SbkMoveDesc mv;
    mv.length = 20;
    Rig r(OneMove(mv, 20));
    CControlChannelPlayer c;
    Track t;
    r.Play(c, {&t});
    c.SetRange(5, 8);
    EXPECT_EQ(c.Tick(), 3); // frames 0-5 in one tick
    EXPECT_EQ(c.Frame(), 6);
    EXPECT_EQ(c.Tick(), 2);
    EXPECT_EQ(c.Tick(), 1);
    EXPECT_EQ(c.Tick(), 0); // frames 8-20 and the motion stops
    EXPECT_EQ(c.Motion(), nullptr);
    EXPECT_FALSE(t.Playing());
}

} // namespace

}  // namespace seq_motion_test
