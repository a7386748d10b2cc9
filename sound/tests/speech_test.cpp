// The speech scheduler, the speech banks and the token list over event
// tables and bank headers written by the data builder, with a recording
// play callback.
#include "sound/speech/pbp.h"
#include "sound/speech/sched.h"
#include "sound/speech/tokens.h"
#include "tools/mkdata/lib/speechdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace speech_test {

namespace {

using mkdata::BankHeaderDesc;
using mkdata::EvtCondition;
using mkdata::EvtEventDesc;
using mkdata::EvtSlot;
using mkdata::EvtTableDesc;
using mkdata::EvtVariant;

uint32_t g_now = 1000;
uint32_t now() { return g_now; }

std::vector<SpeechPlayRecord> g_played;
int record(const SpeechPlayRecord* r) {
    g_played.push_back(*r);
    return 0;
}

// One slot on bank key k (no conditions).
EvtVariant says(int bank, int slots = 1) {
    EvtVariant v;
    for (int i = 0; i < slots; ++i) v.slots.push_back(EvtSlot{bank, 0, 0, {}});
    return v;
}

EvtEventDesc event(int number, int priority, int flags = 0, int chance = 100) {
    EvtEventDesc e;
    e.number = number, e.priority = priority, e.flags = flags, e.chance = chance;
    e.variants.push_back(says(1));
    return e;
}

// A plain bank of n samples, 2 units each.
BankHeaderDesc plain_bank(int key, int n, int ring = 0) {
    BankHeaderDesc b;
    b.key = key, b.ring = ring, b.total = 2 * n;
    for (int i = 0; i < n; ++i) b.samples.push_back(uint16_t(2 * i));
    return b;
}

class Scheduler : public ::testing::Test {
  protected:
    std::vector<uint8_t> evt;
    std::vector<std::vector<uint8_t>> banks;

    void open(const EvtTableDesc& t, const std::vector<BankHeaderDesc>& headers, uint32_t seed = 1) {
        g_now = 1000;
        g_played.clear();
        SPCH_open(record, seed, SPCH_ratevalue(1, 22050, 16));
        SPCH_hooks()->time = now;
        evt = mkdata::evt_table(t);
        ASSERT_EQ(SPCH_registerdb(evt.data(), evt.size(), 0), 1);
        SPCH_setbanktable(int(headers.size()) + 2);
        banks.clear();
        for (const auto& h : headers) banks.push_back(mkdata::bank_header(h));
        for (auto& b : banks) ASSERT_GE(SPCH_registerbank(b.data(), b.size()), 0);
    }
    void TearDown() override { SPCH_close(); }
    int post(int key, std::vector<int32_t> values = {}) {
        return SPCH_postvalues(uint32_t(key), int(values.size()), values.data());
    }
    // The event numbers spoken by one service call.
    std::vector<int> service() {
        g_played.clear();
        SPCH_service(0);
        std::vector<int> ev;
        for (const auto& r : g_played) ev.push_back(int(r.key & 0xFFFF));
        return ev;
    }
};

TEST_F(Scheduler, ChanceDecidesHowOftenARequestQueues) {
    EvtTableDesc t;
    t.events = {event(1, 10, 0, 0), event(2, 10, 0, 100), event(3, 10, 0, 50)};
    open(t, {plain_bank(1, 4)});
    struct {
        int key, low, high;
    } cases[] = {{1, 1, 40}, {2, 1000, 1000}, {3, 350, 650}};
    for (const auto& c : cases) {
        int queued = 0;
        for (int i = 0; i < 1000; ++i) {
            queued += post(c.key);
            SPCH_clearqueue();
        }
        EXPECT_GE(queued, c.low) << c.key;
        EXPECT_LE(queued, c.high) << c.key;
    }
    EXPECT_EQ(post(99), 0); // no such event
}

TEST_F(Scheduler, AFullQueueEvictsTheExpiredThenTheFirstOfNoHigherPriority) {
    EvtTableDesc t;
    EvtEventDesc old = event(1, 10);
    old.lifetime = 100;
    t.events = {old, event(2, 10), event(3, 5), event(4, 20)};
    open(t, {plain_bank(1, 4)});
    // 15 heads of event 2 and one of event 1 at slot 7.
    for (int i = 0; i < 16; ++i) ASSERT_EQ(post(i == 7 ? 1 : 2, {i}), 1);
    g_now += 101;
    EXPECT_EQ(post(4, {100}), 1); // evicts the expired head
    EXPECT_EQ(SPCH_queuedheads(0), 16);
    EXPECT_EQ(post(3, {101}), 0); // lower than every head: dropped
    EXPECT_EQ(post(2, {102}), 1); // evicts the first head of priority <= 10 (slot 0)
    EXPECT_EQ(SPCH_queuedheads(0), 16);
    // The newest of the highest priority is said first and the older heads go.
    EXPECT_EQ(service(), std::vector<int>{4});
    EXPECT_EQ(SPCH_queuedheads(0), 1); // only the newer event 2 survives
    EXPECT_EQ(service(), std::vector<int>{2});
    EXPECT_EQ(service(), std::vector<int>{});
}

TEST_F(Scheduler, EqualPrioritiesSpeakTheLaterAndOlderHeadsAreDroppedUnlessKept) {
    EvtTableDesc t;
    t.events = {event(1, 10), event(2, 10), event(3, 10, 4)};
    open(t, {plain_bank(1, 4)});
    post(3), post(1);
    g_now += 1;
    post(1), post(2); // the same tick: the second one posted is said
    EXPECT_EQ(service(), std::vector<int>{2});
    EXPECT_EQ(SPCH_queuedheads(0), 1); // event 3 is kept when passed over
    EXPECT_EQ(service(), std::vector<int>{3});
}

TEST_F(Scheduler, AContinuationChainIsSpokenWithItsHead) {
    EvtTableDesc t;
    t.events = {event(1, 10), event(2, 1, 32), event(3, 1, 32), event(4, 20)};
    open(t, {plain_bank(1, 8)});
    EXPECT_EQ(post(2), 0); // nothing to join
    EXPECT_EQ(post(1), 1);
    EXPECT_EQ(post(2), 1);
    EXPECT_EQ(post(3), 1);
    EXPECT_EQ(SPCH_queuedheads(0), 1);
    EXPECT_EQ(service(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(SPCH_queuedheads(0), 0);
    // A continuation takes its head's priority; with no room for it the
    // head's chain goes too.
    for (int i = 0; i < 14; ++i) post(4, {i});
    post(1), post(2);
    EXPECT_EQ(SPCH_queuedheads(0), 15);
    EXPECT_EQ(post(3), 0);
    EXPECT_EQ(SPCH_queuedheads(0), 14);
    EXPECT_EQ(service(), std::vector<int>{4});
}

TEST_F(Scheduler, TheRepetitionLimitStopsTheThirdPhraseInARow) {
    EvtTableDesc t;
    EvtEventDesc e = event(1, 10);
    e.repeat = 2;
    t.events = {e, event(2, 10)};
    open(t, {plain_bank(1, 8)});
    std::vector<size_t> said;
    for (int i = 0; i < 3; ++i) {
        post(1);
        said.push_back(service().size());
    }
    EXPECT_EQ(said, (std::vector<size_t>{1, 1, 0}));
    post(2), service();
    post(1);
    EXPECT_EQ(service().size(), 1u); // another event in between resets the run
}

TEST_F(Scheduler, TheCalmStateHoldsBackCalmSensitiveRequests) {
    EvtTableDesc t;
    t.calm = 20;
    t.events = {event(1, 10, 1), event(2, 30, 1)};
    open(t, {plain_bank(1, 8)});
    SPCH_setplaystate(1, 0);
    post(1);
    EXPECT_EQ(service(), std::vector<int>{});
    EXPECT_EQ(SPCH_queuedheads(0), 1); // it waits
    SPCH_setplaystate(0, 0);
    EXPECT_EQ(service(), std::vector<int>{1});
}

TEST_F(Scheduler, AnAgreementCarriesAnAttributeAcrossBanks) {
    // Bank 1: subjects with attribute 0 (tag 5) = gender 0..1; bank 2: verbs
    // whose attribute 0 (tag 5) must agree.
    BankHeaderDesc subj = plain_bank(1, 6), verb = plain_bank(2, 6);
    subj.attrs = verb.attrs = 1;
    subj.descriptors = verb.descriptors = {5};
    for (int i = 0; i < 6; ++i) {
        subj.attributes.push_back({uint8_t(i % 2)});
        verb.attributes.push_back({uint8_t(i / 3)});
    }
    EvtTableDesc t;
    EvtEventDesc e = event(1, 10);
    e.variants[0].slots = {EvtSlot{1, 0, 0, {EvtCondition{254, 255, 3}}}, EvtSlot{2, 0, 0, {EvtCondition{255, 255, 3}}}};
    t.events = {e};
    open(t, {subj, verb});
    std::set<int> subjects;
    for (int i = 0; i < 40; ++i) {
        post(1);
        ASSERT_EQ(service().size(), 2u);
        int s = g_played[0].offset / 512, v = g_played[1].offset / 512;
        subjects.insert(s);
        EXPECT_EQ(s % 2, v / 3) << i;
    }
    EXPECT_GT(subjects.size(), 2u);
}

TEST_F(Scheduler, ShortPhrasesAreCountedLikeAnOdometer) {
    // Lengths in the unit (bytes x 100 / 4410): samples of 2, 20 and 200 units.
    BankHeaderDesc b;
    b.key = 1, b.unit = 0;
    b.samples = {0, 2, 20};
    b.total = 220;
    EvtTableDesc t;
    t.shortlimit = 60; // ms: only sample 0 (512 bytes, 11 ms) twice fits
    EvtEventDesc e = event(1, 10, 1);
    e.variants[0] = says(1, 2);
    t.events = {e};
    open(t, {b});
    SPCH_setplaystate(1, 0);
    for (int i = 0; i < 5; ++i) {
        post(1);
        ASSERT_EQ(service().size(), 2u);
        EXPECT_EQ(g_played[0].length + g_played[1].length, 1024);
    }
    t.shortlimit = 10;
    open(t, {b});
    SPCH_setplaystate(1, 0);
    post(1);
    EXPECT_EQ(service().size(), 0u); // every combination is too long
}

TEST(SpeechRandom, NoRepeatDraws) {
    SPCH_seed(5);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(SPCH_randnorepeat(1, 3), 0);
    int last[2] = {-1, -1};
    for (int i = 0; i < 200; ++i) {
        int r = SPCH_randnorepeat(4, 7);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 4);
        EXPECT_NE(r, last[0]) << i;
        EXPECT_NE(r, last[1]) << i;
        last[1] = last[0], last[0] = r;
        SPCH_randnorepeat(4, 8); // another key in between does not count
    }
    // The same seed, the same draws.
    SPCH_seed(9);
    std::vector<uint32_t> a, b;
    for (int i = 0; i < 8; ++i) a.push_back(SPCH_rand());
    SPCH_seed(9);
    for (int i = 0; i < 8; ++i) b.push_back(SPCH_rand());
    EXPECT_EQ(a, b);
}

// ---- Banks ----

TEST(SpeechBanks, TheDirectorySearchFindsExactKeysOnly) {
    auto header = mkdata::bank_header(plain_bank(1, 2));
    struct Case {
        std::vector<std::pair<int, int>> dir;
        int kind, id;
        bool found;
    } cases[] = {
        {{{2, 0}}, 2, 0, true},
        {{{2, 0}}, 2, 1, false},
        {{{1, 5}, {1, 9}}, 1, 7, false}, // between two entries
        {{{1, 5}, {1, 9}, {2, 3}, {4, 141}, {4, 142}}, 4, 141, true},
        {{{1, 5}, {1, 9}, {2, 3}, {4, 141}, {4, 142}}, 1, 5, true},
        {{{1, 5}, {1, 9}, {2, 3}, {4, 141}, {4, 142}}, 4, 142, true},
        {{}, 1, 5, false}, // an empty directory
    };
    for (const Case& c : cases) {
        std::vector<mkdata::IndexEntry> entries;
        for (auto [k, i] : c.dir) entries.push_back({k, i, header, uint32_t(1000 * i)});
        auto idx = mkdata::speech_index({0}, entries);
        SpeechBankEntry e;
        EXPECT_EQ(SPEECH_FindSample(idx.data(), idx.size(), c.kind, c.id, &e), c.found ? 0 : -1) << c.kind << "/" << c.id;
        if (c.found) {
            EXPECT_EQ(e.len, int(header.size()));
            EXPECT_EQ(e.audio, uint32_t(1000 * c.id));
        } else {
            EXPECT_EQ(e.header, nullptr);
            EXPECT_EQ(e.len, -1);
        }
    }
    // A damaged index finds nothing.
    std::vector<mkdata::IndexEntry> entries = {{2, 0, header, 0}};
    auto idx = mkdata::speech_index({0}, entries);
    SpeechBankEntry e;
    EXPECT_EQ(SPEECH_FindSample(idx.data(), 90, 2, 0, &e), -1);           // cut in the directory
    EXPECT_EQ(SPEECH_FindSample(idx.data(), idx.size() - 4, 2, 0, &e), -1); // header past the end
    idx[21 * 4] = 200;                                                       // a count past the end
    EXPECT_STRNE(SPEECH_CheckIndex(idx.data(), idx.size()), "");
}

TEST(SpeechBanks, PartitionsAliasesAndGroups) {
    SPCH_open(record, 0, 4410);
    SPCH_setbanktable(4);
    BankHeaderDesc p = plain_bank(1, 10);
    p.partitions = 3;
    auto enabled = [](const std::vector<uint8_t>& h) {
        SpeechBankView v;
        EXPECT_TRUE(SPEECH_ReadBank(h.data(), h.size(), &v));
        std::vector<int> on;
        for (int i = 0; i < v.count; ++i)
            if (v.enabled(i)) on.push_back(i);
        return on;
    };
    struct {
        uint32_t seed;
        std::vector<int> on;
    } cases[] = {{0, {0, 1, 2}}, {1, {3, 4, 5}}, {2, {6, 7, 8, 9}}, {5, {6, 7, 8, 9}}};
    for (const auto& c : cases) {
        auto h = mkdata::bank_header(p);
        SPCH_setbanktable(1);
        SPCH_setseed(c.seed);
        ASSERT_EQ(SPCH_registerbank(h.data(), h.size()), 0);
        EXPECT_EQ(enabled(h), c.on) << c.seed;
    }
    // A reset adds the next run and keeps spoken samples disabled.
    auto h = mkdata::bank_header(p);
    SPCH_setbanktable(1);
    SPCH_setseed(0);
    SPCH_registerbank(h.data(), h.size());
    h[12 + 20 + 1] &= uint8_t(~2); // sample 1 spoken
    SPCH_setseed(1);
    SPEECH_RefreshPartitions();
    EXPECT_EQ(enabled(h), (std::vector<int>{0, 2, 3, 4, 5}));

    // Aliases: sample 2 shares sample 0's audio, which ends at sample 1.
    BankHeaderDesc a;
    a.samples = {0, 3, 0x8000, 7};
    a.total = 9;
    a.unit = 1; // 512-byte units
    auto ah = mkdata::bank_header(a);
    // The alias's second byte names its sample.
    ah[12 + 2 * 2 + 1] = 0;
    SpeechBankView v;
    ASSERT_TRUE(SPEECH_ReadBank(ah.data(), ah.size(), &v));
    int32_t st = 0, ln = 0;
    ASSERT_TRUE(SPEECH_SamplePos(v, 2, &st, &ln));
    EXPECT_EQ(st, 0);
    EXPECT_EQ(ln, 3 * 512);
    ASSERT_TRUE(SPEECH_SamplePos(v, 3, &st, &ln));
    EXPECT_EQ(st, 7 * 512);
    EXPECT_EQ(ln, 2 * 512);
    EXPECT_FALSE(SPEECH_SamplePos(v, 4, &st, &ln));
    ah[12 + 2 * 2 + 1] = 2; // an alias of itself
    EXPECT_FALSE(SPEECH_SamplePos(v, 2, &st, &ln));
    // A damaged header is refused.
    EXPECT_FALSE(SPEECH_ReadBank(ah.data(), ah.size() - 1, &v));

    // Positions past 2 GB (units of 64 KB, a group of 0xFFFF units) are
    // refused, not wrapped, and a refused lookup sets both values to 0.
    BankHeaderDesc big;
    big.samples = {0, 0x7FFF, 0x7000};
    big.unit = 0xFF;
    big.total = 0xFFFF;
    big.groups = 2;
    big.members = {{0, 1, 2}, {0}};
    auto bh = mkdata::bank_header(big);
    ASSERT_TRUE(SPEECH_ReadBank(bh.data(), bh.size(), &v));
    const struct {
        int sample, group;
        bool ok;
        int32_t start, length;
    } far[] = {
        {0, -1, true, 0, 0x7FFF * 65536}, // the largest that fits
        {1, -1, false, 0, 0},             // ends before it starts
        {2, -1, false, 0, 0},             // ends at 0xFFFF units
        {0, 1, false, 0, 0},              // a whole group further on
    };
    for (const auto& c : far) {
        st = ln = 77;
        EXPECT_EQ(SPEECH_SamplePos(v, c.sample, &st, &ln, c.group), c.ok) << c.sample << "/" << c.group;
        EXPECT_EQ(st, c.start) << c.sample << "/" << c.group;
        EXPECT_EQ(ln, c.length) << c.sample << "/" << c.group;
    }
    SPCH_close();
}

TEST_F(Scheduler, AGroupMovesTheAudioByWholeGroupLengths) {
    BankHeaderDesc b = plain_bank(1, 3);
    b.groups = 4;
    b.members = {{0, 1, 2}, {0}, {1}, {2}};
    EvtTableDesc t;
    EvtEventDesc e = event(1, 10);
    e.variants[0].slots = {EvtSlot{1, 1, 2, {}}};
    t.events = {e};
    open(t, {b});
    for (int g : {1, 2, 3}) {
        post(1, {g});
        ASSERT_EQ(service().size(), 1u) << g;
        EXPECT_EQ(g_played[0].offset, g * 6 * 256 + (g - 1) * 512) << g;
    }
    post(1, {4}); // no such group
    EXPECT_EQ(service().size(), 0u);
}

// ---- Token list ----

TEST(SpeechTokens, TheRingOverwritesAgesAndFilters) {
    g_now = 500;
    SPEECH_SetTokenClock(now);
    EXPECT_EQ(SPEECH_PostToken(5, {1}), -1); // no list yet
    EXPECT_EQ(SPEECH_GetTokenTime(0), -1);
    ASSERT_NE(SPEECH_CreateTokenList(25), nullptr);
    EXPECT_EQ(SPEECH_FindToken(0, 0), -1); // a fresh ring holds no tokens
    SPEECH_PostToken(7, {42, 1});
    ++g_now;
    for (int i = 0; i < 22; ++i) SPEECH_PostToken(8, {i});
    g_now += 100;
    SPEECH_PostToken(7, {43, 2});
    EXPECT_EQ(SPEECH_PostToken(7, {44, 1}), 25); // the 25th record wraps
    const int32_t f1[2] = {1, 1}, f2[2] = {0, 43};
    EXPECT_EQ(SPEECH_FindToken(7, 0, 1, f1), 24);
    EXPECT_EQ(SPEECH_FindToken(7, 0, 1, f2), 23);
    EXPECT_EQ(SPEECH_FindToken(7, 0), 24);
    EXPECT_EQ(SPEECH_FindToken(8, g_now - 50), -1); // too old
    const int32_t f3[2] = {0, 42};
    EXPECT_EQ(SPEECH_FindToken(7, 0, 1, f3), 0);
    SPEECH_PostToken(9, {}); // the 26th post overwrites the first
    EXPECT_EQ(SPEECH_FindToken(7, 0, 1, f3), -1);
    EXPECT_EQ(SPEECH_GetTokenArg(24, 0), 44);
    EXPECT_EQ(SPEECH_GetTokenArg(24, 19), -1);
    EXPECT_EQ(SPEECH_GetTokenArg(25, 0), -1);
    // Forwarding hands the request to the scheduler.
    SPCH_open(record, 1, 4410);
    SPCH_hooks()->time = now;
    EvtTableDesc t;
    t.events = {event(7, 10)};
    auto evt = mkdata::evt_table(t);
    SPCH_registerdb(evt.data(), evt.size(), 0);
    SPEECH_EnableForwarding(false);
    SPEECH_PostToken(7, {1});
    EXPECT_EQ(SPCH_queuedheads(0), 0);
    SPEECH_EnableForwarding(true);
    SPEECH_PostToken(7, {1});
    EXPECT_EQ(SPCH_queuedheads(0), 1);
    SPEECH_EnableForwarding(false);
    SPCH_close();
    SPEECH_FreeTokenList();
    EXPECT_EQ(SPEECH_GetTokenArg(0, 0), -1);
    SPEECH_SetTokenClock(nullptr);
}

// ---- Flag builders and speech ids ----

TEST(PlayByPlay, FlagBuilders) {
    struct {
        int own, other, want;
    } diff[] = {{0, 0, 1}, {3, 3, 2}, {1, 0, 0x2004}, {2, 0, 0x4008}, {3, 0, 0x8010}, {4, 0, 0x10020},
                {5, 0, 0x40}, {6, 0, 0x20080}, {0, 1, 0x100}, {0, 4, 0x800}, {0, 5, 0x1000}, {2, 4, 0x200}};
    for (const auto& c : diff) EXPECT_EQ(PBP_ScoreDiffFlags(c.own, c.other), c.want) << c.own << "-" << c.other;
    const int goal[][2] = {{-1, 0}, {0, 0}, {2, 2}, {3, 4}, {4, 8}, {9, 8}};
    for (const auto& g : goal) EXPECT_EQ(PBP_GoalKindFlags(g[0]), g[1]);
    EXPECT_EQ(PBP_RemapFlags(0x1FF), 0x2000000 | 0x200 | 0x20 | 0x4000000 | 0x10000000 | 0x8000000 | 0x1000000 | 0x800000);
    EXPECT_EQ(PBP_RemapFlags(0x8), 0);
    EXPECT_EQ(PBP_ShotRangeFlags(-1, 500), 1);
    PBP_BuildZones(false);
    struct {
        bool up;
        int x, y, location, carrier;
    } spots[] = {
        {true, 0, 0, 0x80011, 1},              // centre ice: zones 1 and 2
        {false, 0, -3000, 0x80000 | 0x4000 | 0x20 | 0x100, 0x20}, // the slot, attacking down
        {true, 0, 3000, 0x80000 | 0x4000 | 0x100, 0x100}, // the slot zone has no image at the +y end
        {true, 0, -3000, 0x80200, 0x200},      // in front of the own goal
        {true, 2000, 0, 0x81010, 0x40},        // along the boards at centre
        {true, 1000, 1400, 0x80010, 4},        // the blue line's band short of the attacked zone
    };
    for (const auto& s : spots) {
        EXPECT_EQ(PBP_LocationFlags(s.up, s.x, s.y), s.location) << s.x << "," << s.y;
        EXPECT_EQ(PBP_CarrierZoneFlags(s.up, s.x, s.y), s.carrier) << s.x << "," << s.y;
    }
    struct {
        bool up;
        int x1, y1, x2, y2, kind;
        PbpMovement want;
    } moves[] = {
        {true, 0, 0, 100, 100, 0, {0x80001, 1, 1, 3}},                  // a short move at centre
        {true, 0, -500, 0, 2000, 0, {0x80100, 3, 0x43, 1}},            // a carry up into the attacked zone
        {true, 0, -500, 0, 500, 0, {0x80100, 0x48, 2, 3}},             // straight up-ice in the neutral zone
        {true, 1000, 800, 1000, -800, 1, {0x80040, 4, 8, 1}},          // a pass back along the boards
        {false, -1500, -2500, 1500, -2500, 2, {0x80100, 0x80, 0x14, 1}}, // across the attacked zone
    };
    for (const auto& mv : moves) {
        PbpMovement got = PBP_DescribeMovement(mv.up, mv.x1, mv.y1, mv.x2, mv.y2, mv.kind);
        EXPECT_EQ(got.zone, mv.want.zone) << mv.x2 << "," << mv.y2;
        EXPECT_EQ(got.kind, mv.want.kind) << mv.x2 << "," << mv.y2;
        EXPECT_EQ(got.direction, mv.want.direction) << mv.x2 << "," << mv.y2;
        EXPECT_EQ(got.distance, mv.want.distance) << mv.x2 << "," << mv.y2;
    }
    EXPECT_TRUE(PBP_PointInZone(9, -2000, 4700)); // both mirrors
    EXPECT_FALSE(PBP_PointInZone(4, 0, 3000));    // no y-mirror
}

} // namespace

}  // namespace speech_test
