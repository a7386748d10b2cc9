// The control-segment bank and the segment player: the game's bank and
// damaged ones through the reader, keys, cue events and steps by the tick.
#include "seq_fixture.h"

#include <cstring>
#include <vector>

using namespace seqtest;

namespace {

TEST(SegmentBank, GameBankLoadsWithoutWritingIntoItsImage) {
    Bytes image = Write(game_sbk());
    const Bytes copy = image;
    CControlSegmentBank bank(image.data(), image.size());
    ASSERT_TRUE(bank.Valid()) << bank.Error();
    EXPECT_EQ(bank.GetSegmentCount(), 110);
    EXPECT_EQ(bank.GetCastCount(), 271);
    for (int row : {24, 73, 80, 84}) EXPECT_NE(bank.GetTake(row, 0), nullptr) << row;
    // Run every segment's take to its end, part by part, on the real actors.
    ASSERT_EQ(SPLoadImage(image.data(), image.size()), 1);
    for (int row = 0; row < SPBank()->GetSegmentCount(); row++) {
        ASSERT_EQ(SPSelect(row, 0), -1);
        for (int i = 0; i < SPGetSegmentInfo(row); i++) SPSetStepChoice(i, 5);
        for (int part = 0; part < 3; part++) {
            SPStart(part);
            for (int t = 0; t < 400 && !SPIsIdle(); t++) SPTick();
        }
        for (int t = 0; t < 200; t++) SPTick();
        EXPECT_EQ(SPStop(), 0);
    }
    SPShutdown();
    EXPECT_EQ(image, copy);
    // Outside the bank: nothing, never a read past it.
    EXPECT_EQ(bank.GetTake(110, 0), nullptr);
    EXPECT_EQ(bank.GetTake(0, 9), nullptr);
    EXPECT_EQ(bank.GetTake(-1, 0), nullptr);
    EXPECT_EQ(bank.GetSegmentHeader(200), nullptr);
    EXPECT_EQ(bank.NextMotion(99), nullptr);
}

TEST(SegmentBank, SmallestBankIsEmpty) {
    const uint8_t empty[12] = {};
    CControlSegmentBank bank(empty, sizeof empty);
    EXPECT_TRUE(bank.Valid());
    EXPECT_EQ(bank.GetSegmentCount(), 0);
    EXPECT_EQ(bank.GetTableCount(), 0);
}

// A bank with a command stream, move events, cue events and a role list,
// so that each kind of damage has something to hit.
SbkBankDesc Rich() {
    SbkBankDesc d;
    SbkMotionDesc m = Motion(10);
    SbkMoveDesc& mv = m.tracks[0].variants[0].moves[0];
    mv.events.push_back({2, 1, 3, 4, 5});
    SbkStreamDesc s;
    s.channel = 1;
    s.commands.push_back({0, 1, 5.0f, {}, 0});
    s.commands.push_back({3, 2, 0, {1, 2, 3, 4}, 4});
    mv.streams.push_back(s);
    d.tables.push_back({m});
    d.cast = 3;
    SbkKeyDesc k = Key(0, {{0, 1, 2, 3}, {255, 4, 5, 6}});
    k.roles = {0, 10002, -1};
    d.segments.push_back(Segment({Step(0, {{{k}}})}, 2));
    return d;
}

TEST(SegmentBank, DamagedBanksAreRefusedWithTheirReason) {
    const Bytes good = Write(Rich());
    {
        CControlSegmentBank ok(good.data(), good.size());
        ASSERT_TRUE(ok.Valid()) << ok.Error();
    }
    // Where the records sit in the rich bank.
    const size_t motion = 8;                             // after the table count and table head
    const size_t track = motion + 60;
    const size_t move = track + 20 + 20;                 // track head, variant head
    const size_t events = move + 12;
    const size_t stream = events + 4 + 16;               // one event and the end mark
    const size_t segment = motion + SbkU32(&good[motion]) + 8;
    const size_t take = segment + 4 + SbkU16(&good[segment + 6]);
    const size_t key = take + 20 + 8 + 12;
    struct Case {
        const char* what;
        size_t at;
        int width;
        uint32_t value;
        const char* reason;
    } cases[] = {
        {"zero key size", key, 2, 0, "segment 0, take 0, step 0, alternative 0, key 0: size 0"},
        {"key past its alternative", key, 2, 400, "key 0: size 400 outside its alternative"},
        {"cue events past the key", key + 32, 4, 9, "cue events past the key"},
        {"unknown motion table", key + 2, 2, 5 << 4, "motion table 5 not in the bank"},
        {"zero take size", take, 4, 0, "segment 0, take 0: size 0 outside the bank"},
        {"step past its take", take + 20, 4, 10000, "step 0: size 10000 outside its take"},
        {"alternatives past the definition", segment + 4 + 20 + 4, 4, 7, "7 alternatives past its size"},
        {"unknown move event", events + 4 + 2, 2, 9, "move event of unknown type 9"},
        {"unknown command", stream + 4 + 2, 2, 7, "channel 1: command of unknown type 7"},
        {"stream past its move", stream, 4, 999, "channel 1 stream size 999 outside its move"},
        {"event block past its move", events, 4, 4000, "event block size 4000 outside its move"},
        {"zero move size", move, 2, 0, "move 0: size 0 outside its variant"},
        {"zero track size", track, 2, 0, "track 0: size 0 outside its motion"},
        {"motion past the bank", motion, 4, 1 << 20, "table 0, motion 0: size 1048576 outside the bank"},
        {"too many tracks", motion + 5, 1, 65, "64 at most"},
        {"too many segments", segment - 4, 4, 0xFFFFFF, "segments do not fit the bank"},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        for (int i = 0; i < c.width; i++) bad[c.at + size_t(i)] = uint8_t(c.value >> (8 * i));
        CControlSegmentBank bank(bad.data(), bad.size());
        EXPECT_FALSE(bank.Valid()) << c.what;
        EXPECT_NE(bank.Error().find(c.reason), std::string::npos) << c.what << ": " << bank.Error();
        EXPECT_EQ(bank.GetSegmentCount(), 0) << c.what;
        EXPECT_EQ(bank.GetTableCount(), 0) << c.what;
    }
    // Every cut-short copy is refused, none read past its end.
    for (size_t n = 0; n < good.size(); n++) {
        Bytes cut(good.begin(), good.begin() + long(n));
        cut.shrink_to_fit();
        CControlSegmentBank bank(cut.data(), cut.size());
        EXPECT_FALSE(bank.Valid()) << n;
    }
}

// A motion whose size leaves room for the size word of its track but not for
// the head that names the track's class: 75 bytes in all (one table of one
// motion of 67 bytes with one track), refused without reading past its end.
TEST(SegmentBank, TrackHeadCutByItsMotionIsRefused) {
    Bytes bank(75, 0);
    bank[0] = 1;  // tables
    bank[4] = 1;  // motions of table 0
    bank[8] = 67; // the motion's size
    bank[8 + 5] = 1; // its tracks
    bank[8 + 60] = 20; // the track's size word, the head's 20 bytes
    bank.shrink_to_fit();
    CControlSegmentBank b(bank.data(), bank.size());
    EXPECT_FALSE(b.Valid());
    EXPECT_NE(b.Error().find("table 0, motion 0: track 0 runs past its motion"), std::string::npos) << b.Error();
}

TEST(SegmentBank, TablesRotateFromARandomStart) {
    SbkBankDesc d;
    d.tables.push_back({Motion(1), Motion(2), Motion(3)});
    d.tables.push_back({});
    Bytes b = Write(d);
    CControlSegmentBank bank(b.data(), b.size(), [] { return 5; }); // 5 mod 3 = 2
    ASSERT_TRUE(bank.Valid()) << bank.Error();
    int seen[5];
    for (int& s : seen) s = SbkMotionLength(bank.NextMotion(0)) - 1;
    EXPECT_EQ(std::vector<int>(seen, seen + 5), (std::vector<int>{2, 0, 1, 2, 0}));
    EXPECT_EQ(bank.NextMotion(1), nullptr);
}

// ---- The segment player ----

class RecordingPlayer : public CControlSegmentPlayer {
  public:
    using CControlSegmentPlayer::CControlSegmentPlayer;
    std::vector<std::pair<int, int>> events; // (tick, a)
    std::vector<int> cues;
    int keys = 0, stops = 0, tick = 0;

  protected:
    void OnEvent(int a, int, int) override { events.push_back({tick, a}); }
    void OnCue(int v) override { cues.push_back(v); }
    void OnKeyStart() override { keys++; }
    void OnStop() override { stops++; }
};

struct Rig {
    Bytes image;
    std::unique_ptr<CControlSegmentBank> bank;
    CControlChannelPlayer c0, c1;
    std::unique_ptr<RecordingPlayer> player;
    explicit Rig(const SbkBankDesc& d) : image(Write(d)) {
        bank = std::make_unique<CControlSegmentBank>(image.data(), image.size(), NoRandom);
        EXPECT_TRUE(bank->Valid()) << bank->Error();
        CControlChannelPlayer* c[2] = {&c0, &c1};
        player = std::make_unique<RecordingPlayer>(bank.get(), c);
        player->Load(bank->GetTake(0, 0), nullptr, nullptr);
    }
    int Tick() {
        player->tick++;
        return player->Tick();
    }
};

TEST(SegmentPlayer, CueEventsFireByLevelAsTheKeyRuns) {
    SbkBankDesc d;
    d.tables.push_back({Motion(10)});
    d.tables.push_back({Motion(20)});
    SbkKeyDesc k = Key(0, {{0, 1}, {128, 2}, {255, 3}});
    k.cue = 7;
    d.segments.push_back(Segment({Step(0, {{{k, Key(1, {{0, 4}})}}})}));
    Rig r(d);
    ASSERT_NE(r.player->NextStep(), nullptr);
    while (r.player->tick < 40 && !r.Tick()) {
    }
    // Level 0 on the key's first tick; 128 at countdown 5; 255 when its
    // countdown runs out, the tick the next key starts in.
    ASSERT_GE(r.player->events.size(), 4u);
    EXPECT_EQ(r.player->events[0], std::make_pair(1, 1));
    EXPECT_EQ(r.player->events[1], std::make_pair(6, 2));
    EXPECT_EQ(r.player->events[2], std::make_pair(11, 3));
    EXPECT_EQ(r.player->events[3], std::make_pair(11, 4));
    EXPECT_EQ(r.player->events.size(), 4u);
    EXPECT_EQ(r.player->tick, 31); // the second key's 20 ticks, then the take ends
    EXPECT_EQ(r.player->cues, (std::vector<int>{7, 0}));
    EXPECT_EQ(r.player->keys, 2);
    EXPECT_EQ(r.player->stops, 1);
    EXPECT_FALSE(r.player->Loaded());
}

TEST(SegmentPlayer, ZeroLengthKeyIsPassedOverAndItsEventsNeverFire) {
    SbkBankDesc d;
    d.tables.push_back({Motion(0)});
    d.tables.push_back({Motion(20)});
    d.segments.push_back(Segment({Step(0, {{{Key(0, {{0, 9}}), Key(1)}}})}));
    Rig r(d);
    r.player->NextStep();
    r.Tick();
    EXPECT_EQ(r.player->keys, 2);            // both started in the first tick
    EXPECT_EQ(r.player->KeyLength(), 20);
    EXPECT_EQ(r.c0.Motion(), r.bank->GetMotion(1, 0)); // the second replaced the first
    for (int i = 0; i < 30; i++) r.Tick();
    EXPECT_TRUE(r.player->events.empty());
}

TEST(SegmentPlayer, StopFiresTheRestOfTheKeysEvents) {
    SbkBankDesc d;
    d.tables.push_back({Motion(10)});
    d.segments.push_back(Segment({Step(0, {{{Key(0, {{0, 1}, {200, 2}, {255, 3}})}}})}));
    Rig r(d);
    r.player->NextStep();
    r.Tick();
    r.Tick();
    EXPECT_EQ(r.player->events.size(), 1u);
    r.player->Stop();
    ASSERT_EQ(r.player->events.size(), 3u);
    EXPECT_EQ(r.player->events[2], std::make_pair(2, 3));
    EXPECT_FALSE(r.player->Loaded());
}

TEST(SegmentPlayer, ChoicesAndEmptyAlternatives) {
    SbkBankDesc d;
    d.tables.push_back({Motion(4)});
    // Step 0: three alternatives, the stored choice 5 falls back to 0.
    // Step 1: its chosen alternative has no keys.
    SbkStepDesc s0 = Step(0, {{{Key(0)}}, {{Key(0), Key(0)}}, {{}}});
    s0.choice = 5;
    SbkStepDesc s1 = Step(0, {{{Key(0)}}, {{}}});
    s1.choice = 1;
    d.segments.push_back(Segment({s0, s1}));
    Rig r(d);
    SbkStepDef* def = r.player->NextStep();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->choice, 0);
    int t = 0;
    while (!r.player->IsReady() && t < 20) r.Tick(), t++;
    EXPECT_EQ(t, 2); // a 4-tick key is ready in its last three ticks
    while (r.player->Running()) r.Tick();
    EXPECT_EQ(r.player->NextStep(), nullptr); // no keys: done at once
    EXPECT_TRUE(r.player->IsReady());
    EXPECT_EQ(r.Tick(), 1); // and the take ends at the next tick
    // The choice lives in the bank's own table, shared by every take.
    EXPECT_EQ(r.bank->GetSegmentHeader(0)->defs[0].choice, 0);
}

} // namespace
