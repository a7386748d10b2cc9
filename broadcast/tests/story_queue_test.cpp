// The story queue with its replay pins and highlight shots: which actions
// start (and so pin the replay and fill a shot), what a merge does with the
// older action's pin, the pins of actions that leave the queue, the
// replay's release callback, and the last-event memory the shots are
// filled from.
#include "arena/replay/replay.h"
#include "broadcast/cutscene/cast.h"
#include "broadcast/story/builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Pins handed out by hand: a replay without a store, so that releasing
// only calls back. A refusal is asked for by the test.
struct QueuePins {
    CReplay owner;
    std::vector<std::unique_ptr<CReplayPin>> pins;
    bool refuse = false;
    int32_t t0 = 0, t1 = 0;
    int post = 0;
} *g_qpins;

CReplayPin* queue_pin(int32_t t0, int32_t t1, void (*release)(int), int id, int post) {
    if (g_qpins->refuse) return nullptr;
    auto pin = std::make_unique<CReplayPin>(&g_qpins->owner);
    pin->release = release;
    pin->pinFlags = 1u | uint32_t(id) << 1;
    g_qpins->t0 = t0, g_qpins->t1 = t1, g_qpins->post = post;
    g_qpins->pins.push_back(std::move(pin));
    return g_qpins->pins.back().get();
}

int32_t queue_now() {
    return 99000;
}

CVector3 queue_position(int actor) {
    return CVector3(float(actor), 0, float(actor * 10));
}

class StoryQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        g_qpins = &pins;
        b.SetPinSource(queue_pin);
        b.SetClock(queue_now);
        b.GetHighlights().SetPositionSource(queue_position);
        CINE_ResetIncidents();
    }
    void TearDown() override { g_qpins = nullptr; }
    CStorySequence* seq(int priority, char letter) {
        auto q = std::make_unique<CStorySequence>();
        q->computerPriority = int16_t(priority);
        q->letter = letter;
        seqs.push_back(std::move(q));
        return seqs.back().get();
    }
    QueuePins pins;
    CStoryBuilder b;
    std::vector<std::unique_ptr<CStorySequence>> seqs;
    CStoryDiagram d1, d2, d3;
};

TEST_F(StoryQueue, AStartedActionPinsASecondEitherSideAndFillsItsPool) {
    b.QueueAction(seq(5, 'G'), 0, 1, false, &d1);
    CReplayPin* pin = b.QueueEntry(0).pin;
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pins.t0, 99000 - 10000);
    EXPECT_EQ(pins.t1, 99000 + 10000);
    EXPECT_EQ(pins.post, 30);
    char letter = 0;
    EXPECT_NE(b.GetHighlights().Find(pin->UserId(), &letter), nullptr);
    EXPECT_EQ(letter, 'G');
    EXPECT_EQ(b.GetHighlights().FreeShots('G'), STORY_POOLSHOTS - 1);

    // Not at the head and not kept: no pin, the counter stays; kept: pinned.
    b.QueueAction(seq(3, 'S'), 0, 2, false, &d2);
    EXPECT_EQ(b.QueueEntry(1).pin, nullptr);
    EXPECT_EQ(b.ActionCounter(), 1);
    b.QueueAction(seq(2, 'H'), 0, 2, true, &d3);
    EXPECT_NE(b.QueueEntry(2).pin, nullptr);
    EXPECT_EQ(b.ActionCounter(), 2);

    // 'X' and '*' pin nothing; a refused pin leaves the counter.
    CStoryBuilder other;
    other.SetPinSource(queue_pin);
    other.QueueAction(seq(9, 'X'), 0, 0, false, &d1);
    EXPECT_EQ(other.QueueEntry(0).pin, nullptr);
    pins.refuse = true;
    other.QueueAction(seq(10, 'P'), 0, 0, false, &d2);
    EXPECT_EQ(other.QueueEntry(0).pin, nullptr);
    EXPECT_EQ(other.ActionCounter(), 0);
}

TEST_F(StoryQueue, AMergeCarriesTheOlderPinOnlyForAStarAction) {
    struct Case {
        char letter;
        bool inherits;
    };
    for (Case c : {Case{'*', true}, Case{'H', false}}) {
        CStoryBuilder q;
        q.SetPinSource(queue_pin);
        q.QueueAction(seq(5, 'G'), 0, 4, false, &d1); // at the head: pinned
        CReplayPin* older = q.QueueEntry(0).pin;
        ASSERT_NE(older, nullptr);
        q.QueueAction(seq(7, c.letter), 0, -1, false, &d1);
        EXPECT_EQ(q.QueueEntry(0).sequence->letter, c.letter);
        EXPECT_EQ(q.QueueEntry(0).slot, 4) << c.letter; // the older slot taken
        EXPECT_EQ(q.QueueEntry(1).sequence, nullptr);
        EXPECT_EQ(older->Active(), c.inherits) << c.letter;
        // The older pin, or a new one of its own at the head.
        if (c.inherits) {
            EXPECT_EQ(q.QueueEntry(0).pin, older);
        } else {
            EXPECT_NE(q.QueueEntry(0).pin, nullptr);
            EXPECT_NE(q.QueueEntry(0).pin, older);
        }
    }
}

TEST_F(StoryQueue, PinsGoWithTheActionsThatLeave) {
    // Pushed out of a full queue.
    for (int i = 0; i < STORY_QUEUE; ++i) b.QueueAction(seq(100 - i, 'S'), 0, i, true, &d1);
    CReplayPin* last = b.QueueEntry(STORY_QUEUE - 1).pin;
    ASSERT_NE(last, nullptr);
    b.QueueAction(seq(50, 'S'), 0, 0, true, &d2); // below them all: dropped
    EXPECT_TRUE(last->Active());
    b.QueueAction(seq(85, 'S'), 0, 0, true, &d2);
    EXPECT_FALSE(last->Active());
    EXPECT_EQ(b.QueueEntry(15).sequence->computerPriority, 85);
    EXPECT_EQ(b.QueueEntry(STORY_QUEUE - 1).sequence->computerPriority, 82);

    // Purging [kept, not kept, kept] gives [kept, kept], the not kept's pin
    // released and its shot free again.
    CStoryBuilder p;
    p.SetPinSource(queue_pin);
    p.QueueAction(seq(7, 'G'), 0, 0, true, &d1);
    p.QueueAction(seq(8, 'G'), 0, 0, false, &d2); // to the head: pinned
    p.QueueAction(seq(3, 'G'), 0, 0, true, &d3);
    CReplayPin* dropped = p.QueueEntry(0).pin;
    EXPECT_EQ(p.GetHighlights().FreeShots('G'), STORY_POOLSHOTS - 3);
    p.SkipAction();
    p.PurgeActions();
    EXPECT_EQ(p.CurrentIndex(), 0);
    EXPECT_EQ(p.QueueEntry(0).sequence->computerPriority, 7);
    EXPECT_EQ(p.QueueEntry(1).sequence->computerPriority, 3);
    EXPECT_EQ(p.QueueEntry(2).sequence, nullptr);
    EXPECT_FALSE(dropped->Active());
    EXPECT_EQ(p.GetHighlights().FreeShots('G'), STORY_POOLSHOTS - 2);

    // The replay releasing a pin: every entry forgets it, behind a pin-less
    // entry too.
    CReplayPin* kept = p.QueueEntry(1).pin;
    p.QueueAction(seq(5, '*'), 0, 0, false, &d2); // a pin-less entry between
    EXPECT_EQ(p.QueueEntry(1).pin, nullptr);
    kept->Release();
    EXPECT_EQ(p.QueueEntry(2).pin, nullptr);
    EXPECT_EQ(p.GetHighlights().FreeShots('G'), STORY_POOLSHOTS - 1);

    // Used up: released, and the queue closes up under the index.
    CReplayPin* head = p.QueueEntry(0).pin;
    const StoryAction next = p.QueueEntry(1);
    p.AdvanceAction();
    EXPECT_FALSE(head->Active());
    EXPECT_EQ(p.CurrentIndex(), 0);
    EXPECT_EQ(p.QueueEntry(0).sequence, next.sequence);
}

TEST_F(StoryQueue, ShotsAreFilledFromTheLastEvents) {
    CStoryHighlights& h = b.GetHighlights();
    h.NoteEvent(0, 3, -1, -1);  // shot by 3 at now - 1
    h.NoteEvent(5, 3, 7, 38);   // goal by 3 (assist 7) on goalie 38
    b.QueueAction(seq(5, 'G'), 0, 3, false, &d1);
    auto* goal = static_cast<CShotHighlight*>(h.Find(b.QueueEntry(0).pin->UserId()));
    ASSERT_NE(goal, nullptr);
    EXPECT_EQ(goal->kind, SHOTKIND_GOAL);
    EXPECT_EQ(goal->startTime, 99000 - 1);
    EXPECT_EQ(goal->endTime, 99000);
    EXPECT_EQ(goal->player, 3);
    EXPECT_EQ(goal->otherPlayer, 38);
    EXPECT_EQ(goal->p1.x, 46.0f); // the puck at the shot
    EXPECT_EQ(goal->p3.x, 3.0f);  // the shooter
    EXPECT_EQ(goal->pin, b.QueueEntry(0).pin);

    // A save tells the cast its pair, locked; an unlocked check then does
    // not change it until a fill clears the lock.
    h.NoteEvent(1, 5, 18, -1);
    b.QueueAction(seq(9, 'S'), 1, 18, false, &d2);
    int a = 0, c = 0, lock = 0;
    CINE_GetLastHit(&a, &c, &lock);
    EXPECT_EQ(a, 18);
    EXPECT_EQ(c, 5);
    EXPECT_EQ(lock, 1);
    CINE_SetLastHit(30, 31, 0);
    CINE_GetLastHit(&a, &c, &lock);
    EXPECT_EQ(a, 18);

    // Hits and injuries from the contact memory, penalties from theirs.
    h.NoteEvent(4, 8, 25, -1);
    b.QueueAction(seq(20, 'H'), 0, 8, false, &d3);
    auto* hit = static_cast<CPlayHighlight*>(h.Find(b.QueueEntry(0).pin->UserId()));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->kind, SHOTKIND_HIT);
    EXPECT_EQ(hit->player, 8);
    EXPECT_EQ(hit->otherPlayer, 25);
    EXPECT_EQ(hit->p2.x, 25.0f);
    h.NoteEvent(3, 11, 30, -1);
    b.QueueAction(seq(30, 'P'), 0, 11, true, &d1);
    auto* pen = static_cast<CPlayHighlight*>(h.Find(b.QueueEntry(0).pin->UserId()));
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(pen->kind, SHOTKIND_PENALTY);
    EXPECT_EQ(pen->p1.x, 11.0f);
    EXPECT_EQ(pen->p2.x, 30.0f);

    // A goal with no recent shot replays its last three seconds.
    CStoryBuilder late;
    late.SetPinSource(queue_pin);
    late.SetClock(queue_now);
    late.GetHighlights().NoteEvent(5, 3, 7, 38);
    late.QueueAction(seq(5, 'G'), 0, 3, false, &d1);
    auto* old = static_cast<CShotHighlight*>(late.GetHighlights().Find(late.QueueEntry(0).pin->UserId()));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->startTime, 99000 - 3 * 9900);
}

TEST_F(StoryQueue, AFullPoolFillsNothingButTheActionKeepsItsPin) {
    for (int i = 0; i < STORY_POOLSHOTS; ++i) b.GetHighlights().Fill('I', 500 + i, nullptr, 0);
    EXPECT_EQ(b.GetHighlights().FreeShots('I'), 0);
    b.QueueAction(seq(5, 'I'), 0, 1, false, &d1);
    ASSERT_NE(b.QueueEntry(0).pin, nullptr);
    EXPECT_EQ(b.GetHighlights().Find(b.QueueEntry(0).pin->UserId()), nullptr);
    EXPECT_FALSE(b.GetHighlights().Fill('Q', 1, nullptr, 0)); // no such pool
}

} // namespace
