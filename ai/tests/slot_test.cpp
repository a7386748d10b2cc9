// Behaviour slots and the shared AI helpers.
#include "match/pass/deflect.h"
#include "match/pass/pass.h"
#include "ai/dist/dist.h"
#include "ai/slot/slot.h"
#include "ai/slot/teamlist.h"
#include "shell/text/text.h"
#include "shell/league/league.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "match/rand/rand.h"
#include "match/tests/match_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace matchtest {
namespace {

// Checks how an actor's behaviour slot is started, run, suspended and ended, then the shared
// helpers for frames, offsets, player sorting, pair sorting, line wrapping and team lists. The
// behaviour tests swap two entries of the handler table for local handlers, which pass what they
// saw inside a run back to the test through the two globals below. A run goes from AI_SetBehaviour
// to AI_RunBehaviour, which calls the handler for the id in the slot. Handlers, possession and the
// puck's holder are global, so whatever a test changes there is put back.
std::vector<bool> g_busy_seen;
int g_frames_seen;

// Looks at the actor while its own flags are shifted away, then shifts them back, so the behaviour
// stays busy between runs but not to its own handler.
void resuming_handler(Actor* a) {
    AI_SuspendBehaviour(a);
    g_busy_seen.push_back(AI_IsPlayerBusy(a));
    g_frames_seen = a->behaviour.frames;
    AI_ResumeBehaviour(a);
}

// Ends the behaviour from inside: the suspend clears the low flag bits and no resume brings them
// back, so the actor is free as soon as the run returns.
void ending_handler(Actor* a) {
    AI_SuspendBehaviour(a);
    a->behaviour.id = 0;
}

class Behaviour : public MatchTest {
  protected:
    void SetUp() override {
        MatchTest::SetUp();
        build();
        g_busy_seen.clear();
        g_frames_seen = 0;
        AI_SetBehaviourHandler(BEHAVIOUR_DEFLECT, &resuming_handler);
        AI_SetBehaviourHandler(BEHAVIOUR_RECEIVEPASS, &ending_handler);
    }
    // The handler table outlives the fixture, so the game's own handlers go back in before the
    // base teardown; otherwise later tests would run the local ones.
    void TearDown() override {
        AI_SetBehaviourHandler(BEHAVIOUR_DEFLECT, &DEFLECT_Behaviour);
        AI_SetBehaviourHandler(BEHAVIOUR_RECEIVEPASS, &PASS_ReceiverTick);
        MatchTest::TearDown();
    }
    Actor* a() { return &gActors[3]; }
};

TEST_F(Behaviour, AHandlerIsNeverBusyForItselfAndEndsFree) {
    a()->user = -1;
    AI_SetBehaviour(a(), BEHAVIOUR_DEFLECT, 3);
    EXPECT_TRUE(AI_IsPlayerBusy(a()));
    AI_RunBehaviour(a());
    AI_RunBehaviour(a());
    EXPECT_EQ(g_busy_seen, (std::vector<bool>{false, false}));
    EXPECT_TRUE(AI_IsPlayerBusy(a()));
    EXPECT_TRUE(AI_IsBehaviour(a(), BEHAVIOUR_DEFLECT));
    // The frame count is raised before the handler is called, so the second run sees 2 and the
    // first run after a fresh start sees 1.
    EXPECT_EQ(g_frames_seen, 2);
    // A new behaviour replaces it; its first run sees frame 1.
    AI_SetBehaviour(a(), BEHAVIOUR_DEFLECT, 3);
    AI_RunBehaviour(a());
    EXPECT_EQ(g_frames_seen, 1);
    // One that ends leaves its actor free and matches no id.
    AI_SetBehaviour(a(), BEHAVIOUR_RECEIVEPASS, 2);
    AI_RunBehaviour(a());
    EXPECT_FALSE(AI_IsPlayerBusy(a()));
    // The ended slot holds id 0, yet asking for id 0 must also fail: a free actor has no
    // behaviour, not behaviour 0.
    for (int id = 0; id < BEHAVIOUR_ROWS; ++id) EXPECT_FALSE(AI_IsBehaviour(a(), id));
    // A row without a behaviour ends what was started on it.
    AI_SetBehaviour(a(), 2, 3);
    AI_RunBehaviour(a());
    EXPECT_FALSE(AI_IsPlayerBusy(a()));
    EXPECT_EQ(a()->behaviour.id, 0);
}

// Bit 0 makes an actor busy when a user controls him (user 0 or above), bit 1 when none does (user
// -1). Flags 2 with user 1 are therefore free, and flags 3 are busy either way.
TEST_F(Behaviour, BusyBitsByWhoControls) {
    struct Case {
        int flags;
        int user;
        bool busy;
    } cases[] = {{3, -1, true}, {3, 0, true}, {2, -1, true}, {2, 1, false}, {1, 0, true}, {1, -1, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags * 10 + k.user);
        a()->user = int8_t(k.user);
        AI_SetBehaviour(a(), BEHAVIOUR_CHECK, k.flags);
        EXPECT_EQ(AI_IsPlayerBusy(a()), k.busy);
        // Suspending moves the flags up four bits, 3 to 0x30, so both busy bits read 0 until the
        // resume moves them down again.
        AI_SuspendBehaviour(a());
        EXPECT_FALSE(AI_IsPlayerBusy(a()));
        AI_ResumeBehaviour(a());
        EXPECT_EQ(AI_IsPlayerBusy(a()), k.busy);
    }
    // Eight-bit flags: what a suspend shifts out is lost.
    AI_SetBehaviour(a(), BEHAVIOUR_CHECK, 0x1F);
    // 0x1F shifted up by four is 0x1F0, and eight bits keep 0xF0; the resume then gives 0x0F,
    // without bit 4.
    AI_SuspendBehaviour(a());
    EXPECT_EQ(a()->behaviour.flags, 0xF0);
    AI_ResumeBehaviour(a());
    EXPECT_EQ(a()->behaviour.flags, 0x0F);
}

TEST_F(Behaviour, RefereeSkateEndsWhenHeHoldsThePuckOrStandsAtTheSide) {
    Actor* ref = gReferee;
    ref->user = -1;
    ref->trajectory->TRAJ_SetPosition(0.0f, 0.0f);
    ref->trajectory->TRAJ_StoreRounded();
    AI_StartRefereeSkate(ref);
    EXPECT_TRUE(AI_IsPlayerBusy(ref));
    // A run at the centre with the puck free must leave the skate going, which shows that the
    // later endings come from his position and from the holder.
    AI_RunBehaviour(ref);
    EXPECT_TRUE(AI_IsBehaviour(ref, BEHAVIOUR_REFEREESKATE));
    ref->trajectory->TRAJ_SetPosition(1680.0f, 0.0f);
    ref->trajectory->TRAJ_StoreRounded();
    AI_RunBehaviour(ref);
    EXPECT_FALSE(AI_IsPlayerBusy(ref));
    EXPECT_EQ(ref->behaviour.id, 0);
    ref->trajectory->TRAJ_SetPosition(0.0f, 0.0f);
    ref->trajectory->TRAJ_StoreRounded();
    AI_StartRefereeSkate(ref);
    gPuck->holder = ACTOR_REFEREE;
    AI_RunBehaviour(ref);
    EXPECT_EQ(ref->behaviour.id, 0);
    gPuck->holder = -1;
}

TEST_F(Behaviour, FramesAndOffsets) {
    struct Frame {
        int dir, mirrored;
        int32_t x, y;
    } frames[] = {{1, 0, 10, 20}, {0, 0, -10, -20}, {1, 1, -10, -20}, {0, 1, 10, 20}};
    for (const Frame& f : frames) {
        a()->attackDir = uint8_t(f.dir);
        int32_t x = 10, y = 20;
        AI_ToWorldFrame(a(), &x, &y, f.mirrored);
        EXPECT_EQ(x, f.x);
        EXPECT_EQ(y, f.y);
        // The conversion either negates both coordinates or leaves them, so applying it twice with
        // the same arguments returns the start point.
        AI_ToWorldFrame(a(), &x, &y, f.mirrored);
        EXPECT_EQ(x, 10);
        EXPECT_EQ(y, 20);
    }
    // Mode 3 measures e units from a towards b, mode 2 e units from b back towards a, and mode 1
    // takes e percent of the way from a to b. From (0,0) to (300,400) the length is 500, so 100
    // units are (60,80), and mode 2 gives (240,320). In mode 1, 25 percent from 100 to -100 is 50,
    // and halves truncate towards zero: 2.5 gives 2 and -2.5 gives -2. Mode 0 leaves the -1 start
    // values.
    struct Offset {
        int32_t ax, ay, bx, by, e;
        int mode;
        int32_t x, y;
    } offsets[] = {
        {7, 9, 300, 400, 0, 3, 7, 9},        {7, 9, 300, 400, 0, 2, 300, 400}, {0, 0, 5, -5, 50, 1, 2, -2},
        {0, 0, 300, 400, 100, 3, 60, 80},    {0, 0, 300, 400, 100, 2, 240, 320},
        {100, 0, -100, 0, 25, 1, 50, 0},     {1, 2, 3, 4, 10, 0, -1, -1},
    };
    for (const Offset& o : offsets) {
        SCOPED_TRACE(o.mode * 1000 + o.e);
        int32_t x = -1, y = -1;
        AI_OffsetPoint(o.ax, o.ay, o.bx, o.by, o.e, o.mode, &x, &y);
        EXPECT_EQ(x, o.x);
        EXPECT_EQ(y, o.y);
    }
}

TEST_F(Behaviour, SortsAndComparators) {
    MatchPlayer* p[5];
    const int32_t xs[5] = {300, -200, 300, 0, -200};
    const int32_t ys[5] = {100, 500, 100, -300, 900};
    for (int i = 0; i < 5; ++i) {
        p[i] = &gPlayers[i];
        gPlayerAI[i].attackX = xs[i];
        gPlayerAI[i].attackY = ys[i];
        PLAYER_Actor(p[i])->trajectory->TRAJ_SetPosition(float(xs[i]), float(ys[i]));
        PLAYER_Actor(p[i])->trajectory->TRAJ_StoreRounded();
    }
    // Shows a list as player indices, with -1 for an empty entry; the sort moves such entries to
    // the end.
    auto order = [](MatchPlayer** list, int n) {
        std::vector<int> out;
        for (int i = 0; i < n; ++i) out.push_back(list[i] ? list[i]->index : -1);
        return out;
    };
    // Row 0: x ascending, equal x in array order; ranks into byte 0.
    MatchPlayer* list[6] = {p[0], nullptr, p[1], p[2], p[3], p[4]};
    EXPECT_EQ(AI_SortPlayers(AI_CMP_X, list, 6, 0, true), p[1]);
    EXPECT_EQ(order(list, 6), (std::vector<int>{1, 4, 3, 0, 2, -1}));
    // Ranks count from 0 in sorted order: 1, 4, 3, 0, 2 puts player 4 at rank 1 and player 2 at
    // rank 4.
    EXPECT_EQ(gPlayerAI[4].rank[0], 1);
    EXPECT_EQ(gPlayerAI[2].rank[0], 4);
    // Row 1: y descending, no write back.
    MatchPlayer* l1[5] = {p[0], p[1], p[2], p[3], p[4]};
    // Without write back the list keeps its order, but the best player is still returned and the
    // ranks are still stored.
    EXPECT_EQ(AI_SortPlayers(AI_CMP_DEPTH, l1, 5, 1, false), p[4]);
    EXPECT_EQ(order(l1, 5), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(gPlayerAI[3].rank[1], 4);
    // Row 2: the carrier first even when another stands on the puck.
    gPuck->trajectory->TRAJ_SetPosition(0.0f, -300.0f);
    gPuck->trajectory->TRAJ_StoreRounded();
    // Players and puck have just been moved, so distances kept from before must go before the sort
    // compares them.
    AI_ClearDistanceCache();
    gPossession.carrier = p[4];
    MatchPlayer* l2[5] = {p[0], p[1], p[2], p[3], p[4]};
    AI_SortPlayers(AI_CMP_PUCKDIST, l2, 5, -1, true);
    // Player 3 stands on the puck but comes after the carrier; players 0 and 2 tie at 500 and keep
    // array order, and player 1 is farthest.
    EXPECT_EQ(order(l2, 5), (std::vector<int>{4, 3, 0, 2, 1}));
    // Row 3: the carrier last even with the highest value; ties drawn.
    for (int i = 0; i < 5; ++i) gPlayerAI[i].passValue = 100;
    gPlayerAI[4].passValue = 900;
    gPlayerAI[1].passValue = 300;
    MatchPlayer* l3[5] = {p[4], p[1], p[0], p[2], p[3]};
    EXPECT_EQ(AI_BestPlayer(AI_CMP_PASSVALUE, l3, 5), p[1]);
    gPlayerAI[1].passValue = 100;
    RAND_SetSeed(99);
    // The best of 0, 2, 3 (all 100) by the draws in scan order.
    MatchPlayer* want = p[1];
    for (MatchPlayer* c : {p[0], p[2], p[3]})
        if (RAND_Next(100) < 50) want = c;
    RAND_SetSeed(99);
    EXPECT_EQ(AI_BestPlayer(AI_CMP_PASSVALUE, l3, 5), want);
    gPossession.carrier = nullptr;
}

TEST(Helpers, PairSort) {
    int items[5];
    AIPair pairs[5] = {{&items[0], 3}, {&items[1], 7}, {&items[2], 3}, {&items[3], -1}, {&items[4], 7}};
    // Order 0 sorts largest first, order 1 smallest first.
    AI_SortPairs(pairs, 5, 0);
    std::vector<int32_t> values;
    for (const AIPair& p : pairs) values.push_back(p.value);
    EXPECT_EQ(values, (std::vector<int32_t>{7, 7, 3, 3, -1}));
    EXPECT_EQ(pairs[0].item, &items[1]); // equal values keep their first comer first
    AI_SortPairs(pairs, 5, 1);
    values.clear();
    for (const AIPair& p : pairs) values.push_back(p.value);
    EXPECT_EQ(values, (std::vector<int32_t>{-1, 3, 3, 7, 7}));
}

TEST(Helpers, WordWrapLine) {
    // A line fits only when it is shorter than width: the seven characters of "abc def" pass at 8
    // but wrap at 7. A first word that is too long is kept whole, and the space at the break
    // belongs to neither part.
    struct Case {
        const char* src;
        int width;
        size_t size;
        const char* dst;
        const char* rest;
    } cases[] = {
        {"abc def", 5, 32, "abc", "def"},
        {"abc def", 8, 32, "abc def", ""},
        {"abc def", 7, 32, "abc", "def"},
        {"abcdefghijkl", 3, 32, "abcdefghijkl", ""},
        {"one two three", 9, 32, "one two", "three"},
        {"longfirstword x", 2, 32, "longfirstword", "x"},
        {"abcdef ghi", 20, 4, "abc", ""}, // cut to the destination, never past it
        {"", 5, 32, "", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.src) + " " + std::to_string(k.width));
        char dst[32];
        std::memset(dst, 'Z', sizeof dst);
        const char* rest = WordWrapLine(dst, k.size, k.src, k.width);
        EXPECT_STREQ(dst, k.dst);
        EXPECT_STREQ(rest, k.rest);
        // Bytes from size onwards must keep their fill; only the row with size 4 leaves any to
        // check, and it holds three characters and the terminator.
        for (size_t i = k.size; i < sizeof dst; ++i) EXPECT_EQ(dst[i], 'Z');
    }
}

} // namespace
} // namespace matchtest

namespace matchtest {
namespace {

TEST(TeamList, EntriesTextsAndCurrent) {
    base_setup();
    gGameSetup.setup = base_setup();
    const int home = int(gGameSetup.setup.team[0].word0 & 0x3F);
    TeamList* l = TEAMLIST_Build(2, 0, 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->count, 2);
    EXPECT_EQ(l->codes[0], 23);
    EXPECT_EQ(l->codes[1], 7);
    EXPECT_STREQ(l->texts[1], DB_GetTeamText(7, 2));
    // The current entry is the home team's place in the list, or 0 when the list lacks that team.
    EXPECT_EQ(l->current, home == 7 ? 1 : 0);
    EXPECT_EQ(TEAMLIST_IndexOf(l, 7), 1);
    // An unknown code also gives 0, the same answer as for the first entry, so the result alone
    // does not prove that a code is listed.
    EXPECT_EQ(TEAMLIST_IndexOf(l, 99), 0);
    MEM_free(l);
    l = TEAMLIST_Build(1, 0, 0x300);
    ASSERT_NE(l, nullptr);
    // The two bits of 0x300 each add an entry of their own ahead of the teams, with the bit's
    // value as its code: 256 and 512.
    EXPECT_EQ(std::vector<int32_t>(l->codes, l->codes + l->count), (std::vector<int32_t>{256, 512, 3, 7, 9, 10}));
    EXPECT_STREQ(l->texts[0], TXT_Get(0, 510));
    EXPECT_STREQ(l->texts[1], TXT_Get(0, 1406));
    MEM_free(l);
    int n = 0;
    for (int i = 0; i < DB_PLAYERS; ++i) n += DB_GetPlayerTeam(i) == 7;
    EXPECT_EQ(DB_CountTeamPlayers(7), n);
    EXPECT_GT(n, 0);
}

} // namespace
} // namespace matchtest
