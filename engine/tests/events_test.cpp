#include "engine/events/events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_calls;

void record(const char* who, int32_t sender, int32_t a, int32_t b) {
    g_calls.push_back(std::string(who) + ":" + std::to_string(sender) + "," + std::to_string(a) + "," +
                      std::to_string(b));
}
void first(int32_t s, void*, int32_t a, int32_t b) { record("first", s, a, b); }
void second(int32_t s, void*, int32_t a, int32_t b) { record("second", s, a, b); }
void third(int32_t s, void*, int32_t a, int32_t b) { record("third", s, a, b); }
// Takes itself off its channel (3) while the broadcast runs, and adds another.
void leaver(int32_t s, void*, int32_t a, int32_t b) {
    record("leaver", s, a, b);
    EVSetListener(7, 3, nullptr);
    EVSetListener(9, 3, third);
}
// Posts a follow-up from inside the queue's processing.
void reposter(int32_t s, void*, int32_t a, int32_t b) {
    record("reposter", s, a, b);
    if (a < 2) EVPost(s, nullptr, 5, a + 1, b);
}

class Broadcaster : public ::testing::Test {
  protected:
    void SetUp() override {
        EVInit();
        EVEnable();
        g_calls.clear();
    }
};

TEST_F(Broadcaster, ListenersByKeyInOrder) {
    EXPECT_EQ(EVSetListener(1, 2, first), 1);
    EXPECT_EQ(EVSetListener(2, 2, second), 1);
    EXPECT_EQ(EVSetListener(1, 2, third), 1); // the same key: replaced, count kept
    EXPECT_EQ(EVListenerCount(2), 2);
    EVBroadcast(42, nullptr, 2, 1, 2);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"third:42,1,2", "second:42,1,2"}));
    EXPECT_EQ(EVLastChannel(), 2);

    EXPECT_EQ(EVSetListener(5, 2, nullptr), 1); // removing a key that is not there changes nothing
    EXPECT_EQ(EVListenerCount(2), 2);
    EXPECT_EQ(EVRemoveListener(1, 2), 1);
    g_calls.clear();
    EVSetSender(7, nullptr);
    EVBroadcastFromSender(2, 3, 4);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"second:7,3,4"}));

    // Handlers without a key share key -1: a second one replaces the first.
    EVSetHandler(4, first);
    EVSetHandler(4, second);
    EXPECT_EQ(EVListenerCount(4), 1);
}

TEST_F(Broadcaster, FourListenersAChannelAndSixteenChannels) {
    testing::internal::CaptureStderr();
    for (int key = 0; key < 4; ++key) EXPECT_EQ(EVSetListener(key, 15, first), 1);
    EXPECT_EQ(EVSetListener(4, 15, second), 0);
    EXPECT_EQ(EVListenerCount(15), 4);
    EXPECT_EQ(EVSetListener(1, 15, second), 1); // replacing still works when full
    EXPECT_EQ(EVSetListener(0, 16, first), 0);
    EXPECT_EQ(EVSetListener(0, -1, first), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("channel 15 already has 4 listeners"), std::string::npos) << err;
    EVBroadcast(0, nullptr, 16, 0, 0); // nothing to call, nothing broken
    EVBroadcast(0, nullptr, 15, 0, 0);
    EXPECT_EQ(g_calls.size(), 4u);
}

TEST_F(Broadcaster, ListenerChangesItsChannelDuringTheBroadcast) {
    EVSetListener(7, 3, leaver);
    EVSetListener(8, 3, second);
    EVBroadcast(1, nullptr, 3, 0, 0);
    // The loop walks indexes against the count read afresh: the leaver's place
    // went to second, which this broadcast passes over; the newcomer runs.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"leaver:1,0,0", "third:1,0,0"}));
    EXPECT_EQ(EVListenerCount(3), 2);
}

TEST_F(Broadcaster, MuteSilencesButTheQueueStillDrains) {
    EVSetListener(1, 6, first);
    EVBroadcast(0, nullptr, 6, 0, 0);
    EVDisable();
    EVBroadcast(0, nullptr, 9, 0, 0);
    EXPECT_EQ(EVLastChannel(), 6); // a muted broadcast records nothing
    EXPECT_EQ(EVPost(0, nullptr, 6, 1, 1), 1);
    EVProcessQueue();
    EXPECT_EQ(g_calls.size(), 1u);
    EVInit(); // keeps the mute flag
    EXPECT_TRUE(EVIsMuted());
    EVEnable();
    EVSetListener(1, 6, first);
    EVProcessQueue(); // the muted event was consumed
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(Broadcaster, DeferredRingKeepsOrderAndDropsWhenFull) {
    EVSetListener(1, 5, first);
    for (int i = 0; i < EV_QUEUESLOTS - 1; ++i) EXPECT_EQ(EVPost(i, nullptr, 5, i, 0), 1) << i;
    EXPECT_EQ(EVPost(99, nullptr, 5, 99, 0), 0); // the twentieth: dropped
    EXPECT_EQ(EVPost(98, nullptr, 5, 98, 0), 0);
    EXPECT_TRUE(g_calls.empty());
    EVProcessQueue();
    ASSERT_EQ(g_calls.size(), size_t(EV_QUEUESLOTS - 1));
    for (int i = 0; i < EV_QUEUESLOTS - 1; ++i)
        EXPECT_EQ(g_calls[size_t(i)], "first:" + std::to_string(i) + "," + std::to_string(i) + ",0");
    g_calls.clear();
    EVProcessQueue();
    EXPECT_TRUE(g_calls.empty());
    // The ring wraps: a second fill works the same.
    for (int i = 0; i < EV_QUEUESLOTS - 1; ++i) EXPECT_EQ(EVPost(i, nullptr, 5, i, 0), 1);
    EXPECT_EQ(EVPost(0, nullptr, 5, 0, 0), 0);
}

TEST_F(Broadcaster, EventsPostedWhileProcessingWaitForTheNextCall) {
    EVSetListener(1, 5, reposter);
    EVPost(3, nullptr, 5, 0, 8);
    EVProcessQueue();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"reposter:3,0,8"}));
    EVProcessQueue();
    EVProcessQueue();
    EVProcessQueue();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"reposter:3,0,8", "reposter:3,1,8", "reposter:3,2,8"}));
}

} // namespace
