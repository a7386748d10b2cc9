/*
 * Exercises an intrusive singly linked queue, in which the nodes carry their own link. The fixture
 * gives each test an initialised queue and eight unlinked nodes numbered by index. Tests set keys
 * or link nodes, then compare the ids read from the head onward, and check the tail, count and
 * changed bit beside them. Two tests outside the fixture use threads: one for a queue that borrows
 * another's lock, one for two producers racing a consumer. A queue is destroyed only after the
 * threads using it have joined.
 */
#include "sys/thread/queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// No link offset is ever passed to the queue, so the place of next within the node is fixed by
// convention. Keep it the first member.
struct Node {
    Node* next;
    uint32_t key;
    int id;
};

uint32_t node_key(void* n, intptr_t) {
    return static_cast<Node*>(n)->key;
}

// Walks from the head without taking the lock, so call it only while no other thread uses the
// queue. It follows links alone; a stale tail or count does not show here, which is why tests
// check those separately.
std::vector<int> ids(QUEUE* q) {
    std::vector<int> out;
    for (void* n = q->head; n; n = static_cast<Node*>(n)->next) out.push_back(static_cast<Node*>(n)->id);
    return out;
}

struct QueueTest : ::testing::Test {
    QUEUE q;
    Node n[8];
    void SetUp() override {
        QUEUE_init(&q, node_key, 0);
        // The id equals the index, so an expected list such as {2, 1, 0} can be read directly as
        // n[2], n[1], n[0].
        for (int i = 0; i < 8; ++i) n[i] = Node{nullptr, 0, i};
    }
    void TearDown() override { QUEUE_destroy(&q); }
    // Assigns keys from n[0] upward and leaves the remaining nodes at key 0. At most eight keys
    // fit.
    void keys(std::initializer_list<uint32_t> ks) {
        int i = 0;
        for (uint32_t k : ks) n[i++].key = k;
    }
};

TEST_F(QueueTest, InsertOrdersByKeyLatestFirstAmongEquals) {
    keys({5, 5, 3});
    QUEUE_insert(&q, &n[0]);
    QUEUE_insert(&q, &n[1]);
    EXPECT_EQ(ids(&q), (std::vector<int>{1, 0}));
    QUEUE_insert(&q, &n[2]);
    EXPECT_EQ(ids(&q), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(QUEUE_headkey(&q), 3u);
    EXPECT_EQ(q.tail, &n[0]);
    EXPECT_EQ(QUEUE_count(&q), 3);

    // Unsigned comparison: the largest key goes to the tail.
    n[3].key = 0x80000000u;
    // Read as signed, 0x80000000 would be negative and land at the head. As unsigned it is the
    // largest, so 7 settles between the last 5 and it.
    n[4].key = 7;
    QUEUE_insert(&q, &n[3]);
    QUEUE_insert(&q, &n[4]);
    EXPECT_EQ(ids(&q), (std::vector<int>{2, 1, 0, 4, 3}));
    EXPECT_EQ(q.tail, &n[3]);
}

// With no key function the address is the key. The nodes lie in one array, so ascending addresses
// give 0, 1, 2 although they were inserted as 2, 0, 1.
TEST_F(QueueTest, DefaultKeyIsTheNodeAddress) {
    QUEUE d;
    QUEUE_init(&d, nullptr, 0);
    QUEUE_insert(&d, &n[2]);
    QUEUE_insert(&d, &n[0]);
    QUEUE_insert(&d, &n[1]);
    EXPECT_EQ(ids(&d), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(QUEUE_headkey(&d), (uint32_t)(uintptr_t)&n[0]);
    QUEUE_destroy(&d);
}

TEST_F(QueueTest, EveryInsertionAndRemovalSetsTheChangedBit) {
    EXPECT_EQ(q.flags, QUEUE_OWNLOCK);
    // Popping an empty queue returns null yet still raises the bit. The bit stays up until someone
    // clears it, so the test clears it by hand before each next check.
    EXPECT_EQ(QUEUE_popfront(&q), nullptr);
    EXPECT_TRUE(q.flags & QUEUE_CHANGED);
    q.flags &= ~QUEUE_CHANGED;
    EXPECT_EQ(QUEUE_popback(&q), nullptr);
    EXPECT_TRUE(q.flags & QUEUE_CHANGED);
    q.flags &= ~QUEUE_CHANGED;
    QUEUE_pushback(&q, nullptr); // nothing to link
    EXPECT_FALSE(q.flags & QUEUE_CHANGED);
    // An empty queue reports the largest 32-bit key, so this value alone does not prove that a
    // node is present.
    EXPECT_EQ(QUEUE_headkey(&q), 0xFFFFFFFFu);
    QUEUE_pushback(&q, &n[0]);
    EXPECT_TRUE(q.flags & QUEUE_CHANGED);
}

TEST_F(QueueTest, PushPopRemoveKeepHeadTailAndLinks) {
    QUEUE_pushback(&q, &n[1]);
    QUEUE_pushback(&q, &n[2]);
    QUEUE_pushfront(&q, &n[0]);
    QUEUE_pushback(&q, &n[3]);
    EXPECT_EQ(ids(&q), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(QUEUE_indexof(&q, &n[2]), 2);
    EXPECT_EQ(QUEUE_indexof(&q, &n[5]), -1);
    EXPECT_EQ(QUEUE_at(&q, 3), &n[3]);
    EXPECT_EQ(QUEUE_at(&q, 4), nullptr);
    EXPECT_EQ(QUEUE_at(&q, -1), nullptr);
    // The number counts nodes passed over, not links followed: from 0 in the list 0 1 2 3, passing
    // over one node gives 2, and passing over three runs off the end.
    EXPECT_EQ(QUEUE_skip(&n[0], 1), &n[2]);
    EXPECT_EQ(QUEUE_skip(&n[0], 3), nullptr);

    EXPECT_EQ(QUEUE_popback(&q), &n[3]);
    EXPECT_EQ(n[3].next, nullptr);
    EXPECT_EQ(q.tail, &n[2]);
    EXPECT_EQ(QUEUE_remove(&q, &n[2]), 1);
    // The node is already out, so the second call finds nothing and reports 0 instead of
    // disturbing the list.
    EXPECT_EQ(QUEUE_remove(&q, &n[2]), 0);
    EXPECT_EQ(q.tail, &n[1]);
    // QUEUE_unlink is called with the lock held, unlike QUEUE_remove above.
    QUEUE_lock(&q);
    EXPECT_EQ(QUEUE_unlink(&q, &n[0]), 1);
    QUEUE_unlock(&q);
    EXPECT_EQ(QUEUE_popfront(&q), &n[1]);
    EXPECT_EQ(q.head, nullptr);
    EXPECT_EQ(q.tail, nullptr);
    EXPECT_EQ(q.count, 0);
    QUEUE_pushback(&q, &n[4]); // an emptied queue takes nodes again
    EXPECT_EQ(q.head, &n[4]);
    EXPECT_EQ(q.tail, &n[4]);
}

TEST_F(QueueTest, FindAndTake) {
    for (int i = 0; i < 4; ++i) QUEUE_pushback(&q, &n[i]);
    auto odd = [](void* p, intptr_t) { return static_cast<Node*>(p)->id % 2; };
    auto is = [](void* p, intptr_t want) { return int(static_cast<Node*>(p)->id == want); };
    // A null predicate accepts the first node; otherwise a nonzero result is a match, and the last
    // argument is handed on to the predicate.
    EXPECT_EQ(QUEUE_find(&q, nullptr, 0), &n[0]);
    EXPECT_EQ(QUEUE_find(&q, odd, 0), &n[1]);
    EXPECT_EQ(QUEUE_find(&q, is, 9), nullptr);
    EXPECT_EQ(QUEUE_take(&q, is, 3), &n[3]);
    EXPECT_EQ(q.tail, &n[2]);
    EXPECT_EQ(QUEUE_take(&q, nullptr, 0), &n[0]);
    // With 3 and 0 gone the list is 1 2, so index 1 is n[2]. The same index is then past the end.
    EXPECT_EQ(QUEUE_takeat(&q, 1), &n[2]);
    EXPECT_EQ(QUEUE_takeat(&q, 1), nullptr);
    EXPECT_EQ(ids(&q), (std::vector<int>{1}));
}

TEST_F(QueueTest, TakeAfterCountsLinksFromTheGivenNode) {
    for (int i = 0; i < 5; ++i) QUEUE_pushback(&q, &n[i]);
    EXPECT_EQ(QUEUE_takeafter(&q, &n[0], 0), &n[1]);
    EXPECT_EQ(QUEUE_takeafter(&q, &n[0], 2), &n[4]); // 0 2 3 [4]
    EXPECT_EQ(q.tail, &n[3]);
    // Only 2 and 3 still follow node 0, so passing over two leaves nothing to take. Node 3 is the
    // tail and has no successor.
    EXPECT_EQ(QUEUE_takeafter(&q, &n[0], 2), nullptr);
    EXPECT_EQ(QUEUE_takeafter(&q, &n[3], 0), nullptr);
    EXPECT_EQ(QUEUE_takeafter(&q, nullptr, 0), &n[0]); // null stands before the head
    EXPECT_EQ(ids(&q), (std::vector<int>{2, 3}));
    EXPECT_EQ(q.count, 2);
}

TEST_F(QueueTest, FindKeyAndTakeKeyMatchExactKeysOnly) {
    keys({2, 4, 4, 6});
    for (int i = 0; i < 4; ++i) QUEUE_insert(&q, &n[i]);
    EXPECT_EQ(ids(&q), (std::vector<int>{0, 2, 1, 3}));
    EXPECT_EQ(QUEUE_findkey(&q, 4), &n[2]);
    // The three misses cover each place a search of sorted keys can end: before the head, in the
    // gap between 4 and 6, and past the tail.
    EXPECT_EQ(QUEUE_findkey(&q, 1), nullptr);
    EXPECT_EQ(QUEUE_findkey(&q, 5), nullptr);
    EXPECT_EQ(QUEUE_findkey(&q, 7), nullptr);
    EXPECT_EQ(QUEUE_takekey(&q, 4), &n[2]);
    EXPECT_EQ(QUEUE_takekey(&q, 4), &n[1]);
    EXPECT_EQ(QUEUE_takekey(&q, 4), nullptr);
    EXPECT_EQ(QUEUE_takekey(&q, 6), &n[3]);
    EXPECT_EQ(q.tail, &n[0]);
}

struct Visits {
    std::vector<int> seen;
    int zero_at = -1; // the id whose visit returns 0
    QUEUE* remove_from = nullptr;
};

// Returns 1 to go on and 0 to stop. With remove_from set, the chosen node is removed and 1 is
// still returned, so a walk that ends there does so because the queue changed, not because of the
// result. The Visits behind ud must outlive the walk.
int visit(void* p, intptr_t ud) {
    auto* v = reinterpret_cast<Visits*>(ud);
    auto* node = static_cast<Node*>(p);
    v->seen.push_back(node->id);
    if (v->remove_from && node->id == v->zero_at) {
        QUEUE_remove(v->remove_from, node);
        node->key = 0xDEAD; // the walk must not read it again
        return 1;
    }
    return node->id == v->zero_at ? 0 : 1;
}

TEST_F(QueueTest, ForeachStopsAfterAChange) {
    for (int i = 0; i < 3; ++i) QUEUE_pushback(&q, &n[i]);
    // The pushes raised the bit. It is cleared so that the check after the full walk shows that
    // walking alone does not raise it.
    q.flags &= ~QUEUE_CHANGED;

    Visits all;
    EXPECT_EQ(QUEUE_foreach(&q, visit, (intptr_t)&all), -1);
    EXPECT_EQ(all.seen, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(q.flags & QUEUE_CHANGED);

    Visits stop;
    stop.zero_at = 1;
    // A walk cut short returns how many nodes it visited, here 2 for ids 0 and 1, while -1 means
    // that it reached the end.
    EXPECT_EQ(QUEUE_foreach(&q, visit, (intptr_t)&stop), 2);
    EXPECT_EQ(stop.seen, (std::vector<int>{0, 1}));
    EXPECT_TRUE(q.flags & QUEUE_CHANGED);

    // A zero from the last node still visited every node.
    Visits last;
    last.zero_at = 2;
    EXPECT_EQ(QUEUE_foreach(&q, visit, (intptr_t)&last), -1);

    // A visitor that takes its own node stops the walk.
    Visits taker;
    taker.zero_at = 0;
    taker.remove_from = &q;
    EXPECT_EQ(QUEUE_foreachlocked(&q, visit, (intptr_t)&taker), 1);
    EXPECT_EQ(ids(&q), (std::vector<int>{1, 2}));

    // The changed bit from before the walk survives it.
    q.flags |= QUEUE_CHANGED;
    Visits again;
    EXPECT_EQ(QUEUE_foreach(&q, visit, (intptr_t)&again), -1);
    EXPECT_TRUE(q.flags & QUEUE_CHANGED);

    QUEUE empty;
    QUEUE_init(&empty, nullptr, 0);
    EXPECT_EQ(QUEUE_foreach(&empty, visit, (intptr_t)&again), -1);
    QUEUE_destroy(&empty);
}

TEST_F(QueueTest, SortIsAscendingAndStable) {
    keys({3, 1, 3, 2, 1, 3, 0, 2});
    for (int i = 0; i < 8; ++i) QUEUE_pushback(&q, &n[i]);
    QUEUE_sort(&q, [](void* a, void* b) {
        return int(static_cast<Node*>(a)->key) - int(static_cast<Node*>(b)->key);
    });
    // Key 0 is node 6, key 1 nodes 1 and 4, key 2 nodes 3 and 7, key 3 nodes 0, 2 and 5; equal
    // keys keep the order in which they were pushed.
    EXPECT_EQ(ids(&q), (std::vector<int>{6, 1, 4, 3, 7, 0, 2, 5}));
    EXPECT_EQ(q.tail, &n[5]);
    EXPECT_EQ(n[5].next, nullptr);
    EXPECT_EQ(q.count, 8);

    QUEUE one;
    QUEUE_init(&one, nullptr, 0);
    QUEUE_sort(&one, [](void*, void*) { return 0; });
    EXPECT_EQ(one.head, nullptr);
    QUEUE_destroy(&one);
}

// The second queue has no own-lock flag and points into the first one's section, so the first must
// outlive it. That is why b is destroyed before a.
TEST(QueueShared, SharedQueueUsesTheOthersLock) {
    QUEUE a, b;
    QUEUE_init(&a, nullptr, 0);
    QUEUE_initshared(&b, node_key, 0, &a);
    EXPECT_EQ(b.flags, 0);
    EXPECT_EQ(b.lock, &a.section);

    std::atomic<int> state{0};
    // Another thread has to hold the lock, because a recursive lock would let its own holder in
    // again. State 1 says the lock is held, and 2 lets the holder release it.
    std::thread holder([&] {
        QUEUE_lock(&a);
        state = 1;
        while (state != 2) std::this_thread::yield();
        QUEUE_unlock(&a);
    });
    while (state != 1) std::this_thread::yield();
    EXPECT_FALSE(plat::cs_tryenter(b.lock));
    state = 2;
    holder.join();
    ASSERT_TRUE(plat::cs_tryenter(b.lock));
    plat::cs_leave(b.lock);
    QUEUE_destroy(&b);
    QUEUE_destroy(&a);
}

TEST(QueueShared, ConcurrentProducersAndConsumerLoseNothing) {
    QUEUE q;
    QUEUE_init(&q, node_key, 0);
    constexpr int per = 2000;
    // Sized once before the threads start, since the queue links the elements by address and
    // growing the vector would move them.
    std::vector<Node> nodes(2 * per);
    for (int i = 0; i < 2 * per; ++i) nodes[i] = Node{nullptr, uint32_t(i % 17), i};
    std::atomic<int> taken{0};
    std::thread p1([&] {
        for (int i = 0; i < per; ++i) QUEUE_insert(&q, &nodes[i]);
    });
    std::thread p2([&] {
        for (int i = per; i < 2 * per; ++i) QUEUE_pushback(&q, &nodes[i]);
    });
    std::thread c([&] {
        // A null pop only means the queue is empty for now, so the loop retries. A lost node would
        // keep it spinning below 4000; one handed out twice would end it early and leave a node
        // for the checks after the joins.
        while (taken < 2 * per)
            if (QUEUE_popfront(&q)) ++taken;
    });
    p1.join();
    p2.join();
    c.join();
    EXPECT_EQ(QUEUE_count(&q), 0);
    EXPECT_EQ(q.head, nullptr);
    EXPECT_EQ(q.tail, nullptr);
    QUEUE_destroy(&q);
}

} // namespace
