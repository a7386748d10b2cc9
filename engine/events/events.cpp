/*
 * Delivers events to per-channel listener tables, either inside the sender's call or later from a
 * ring buffer. Both ways end in EVBroadcast, where the mute flag and the channel number are
 * checked, so a posted event is tested when it is drained, not when it is queued. Posters on
 * different threads take turns through a spin flag; the draining side takes no lock, so one thread
 * at a time may drain. The listener tables have no lock either.
 */
#include "engine/events/events.h"

#include "sys/thread/thread.h"

#include <atomic>
#include <cstdio>

namespace {

struct Channel {
    int count;
    int32_t keys[EV_LISTENERS];
    EVCALLBACK callbacks[EV_LISTENERS];
};

struct Event {
    int32_t sender;
    void* data;
    int channel;
    int32_t a, b;
};

Channel g_channels[EV_CHANNELS];
Event g_ring[EV_QUEUESLOTS];
// head: the slot written last; tail: the slot processed last.
std::atomic<int> g_head{0};
std::atomic<int> g_tail{0};
std::atomic_flag g_busy = ATOMIC_FLAG_INIT;
std::atomic<bool> g_muted{false};
int g_lastChannel = -1;
int32_t g_sender = 0;
void* g_senderData = nullptr;

bool valid(int channel) {
    return channel >= 0 && channel < EV_CHANNELS;
}

} // namespace

void EVInit() {
    for (Channel& c : g_channels) c = Channel{};
    g_head.store(0, std::memory_order_release);
    g_tail.store(0, std::memory_order_release);
    g_busy.clear(std::memory_order_release);
}

void EVEnable() {
    g_muted.store(false, std::memory_order_release);
}

void EVDisable() {
    g_muted.store(true, std::memory_order_release);
}

bool EVIsMuted() {
    return g_muted.load(std::memory_order_acquire);
}

int EVSetListener(int32_t key, int channel, EVCALLBACK callback) {
    if (!valid(channel)) {
        std::fprintf(stderr, "EVSetListener - no channel %d\n", channel);
        return 0;
    }
    Channel& c = g_channels[channel];
    int at = -1;
    for (int i = 0; i < c.count; ++i)
        if (c.keys[i] == key) {
            at = i;
            break;
        }
    if (!callback) {
        if (at >= 0) EVRemoveListener(key, channel);
        return 1;
    }
    if (at >= 0) {
        c.callbacks[at] = callback;
        return 1;
    }
    if (c.count >= EV_LISTENERS) {
        std::fprintf(stderr, "EVSetListener - channel %d already has %d listeners\n", channel, EV_LISTENERS);
        return 0;
    }
    c.keys[c.count] = key;
    c.callbacks[c.count] = callback;
    ++c.count;
    return 1;
}

int EVSetHandler(int channel, EVCALLBACK callback) {
    // Handlers set this way share one key, so a second one on the channel replaces the first.
    return EVSetListener(EV_NOKEY, channel, callback);
}

int EVRemoveListener(int32_t key, int channel) {
    if (!valid(channel)) return 0;
    Channel& c = g_channels[channel];
    for (int i = 0; i < c.count; ++i) {
        if (c.keys[i] != key) continue;
        // Shifting down instead of swapping in the last one keeps the call order of the rest.
        for (int j = i + 1; j < c.count; ++j) {
            c.keys[j - 1] = c.keys[j];
            c.callbacks[j - 1] = c.callbacks[j];
        }
        --c.count;
        break;
    }
    return c.count;
}

int EVListenerCount(int channel) {
    return valid(channel) ? g_channels[channel].count : 0;
}

void EVBroadcast(int32_t sender, void* data, int channel, int32_t a, int32_t b) {
    if (EVIsMuted() || !valid(channel)) return;
    // Set before the listeners run, so that they can ask which channel called them; a nested
    // broadcast overwrites it.
    g_lastChannel = channel;
    const Channel& c = g_channels[channel];
    for (int i = 0; i < c.count; ++i) c.callbacks[i](sender, data, a, b);
}

void EVSetSender(int32_t sender, void* data) {
    g_sender = sender;
    g_senderData = data;
}

void EVBroadcastFromSender(int channel, int32_t a, int32_t b) {
    EVBroadcast(g_sender, g_senderData, channel, a, b);
}

int EVLastChannel() {
    return g_lastChannel;
}

int EVPost(int32_t sender, void* data, int channel, int32_t a, int32_t b) {
    while (g_busy.test_and_set(std::memory_order_acquire)) THREAD_sleep(0);
    int head = g_head.load(std::memory_order_relaxed);
    int next = (head + 1) % EV_QUEUESLOTS;
    // One slot stays empty so that head == tail can only mean an empty ring: with tail 0 and head
    // 19, next wraps to 0 and the post is refused.
    if (next == g_tail.load(std::memory_order_acquire)) {
        g_busy.clear(std::memory_order_release);
        return 0;
    }
    // Only the data pointer is stored, so what it points to must stay valid until the event is
    // drained.
    g_ring[next] = Event{sender, data, channel, a, b};
    // Publishing head after the slot is written lets the drain, which reads it with acquire, see
    // the whole event.
    g_head.store(next, std::memory_order_release);
    g_busy.clear(std::memory_order_release);
    return 1;
}

void EVProcessQueue() {
    // Read once, so a listener that posts on every event cannot keep this loop running.
    int end = g_head.load(std::memory_order_acquire);
    int i = g_tail.load(std::memory_order_relaxed);
    while (i != end) {
        i = (i + 1) % EV_QUEUESLOTS;
        Event e = g_ring[i];
        // The slot is free again before its listeners run, so they may post.
        g_tail.store(i, std::memory_order_release);
        EVBroadcast(e.sender, e.data, e.channel, e.a, e.b);
    }
}
