// The event broadcaster: 16 numbered channels of at most 4 keyed listeners.
// A sender broadcasts on a channel at once (the listeners run inside the
// call) or posts into a deferred ring that the frame loop drains once a
// frame. A mute flag silences every broadcast outside a match.
#pragma once
#include <cstdint>

constexpr int EV_CHANNELS = 16;
constexpr int EV_LISTENERS = 4;
constexpr int EV_QUEUESLOTS = 20; // holds at most 19 events
constexpr int32_t EV_NOKEY = -1;

using EVCALLBACK = void (*)(int32_t sender, void* data, int32_t a, int32_t b);

// Clears every channel and the ring; the mute flag keeps its value.
void EVInit();
void EVEnable();
void EVDisable();
bool EVIsMuted();
// Adds the listener, or replaces the callback of the one with this key; a
// null callback removes it. 1 done, 0 refused: a channel outside 0-15, or a
// fifth listener (reported on stderr).
int EVSetListener(int32_t key, int channel, EVCALLBACK callback);
int EVSetHandler(int channel, EVCALLBACK callback);
// Removes the first listener with the key, closing the gap; the new count.
int EVRemoveListener(int32_t key, int channel);
int EVListenerCount(int channel);
// Calls every listener of the channel in order, unless muted. A listener may
// add or remove listeners of the same channel: the loop follows the count.
void EVBroadcast(int32_t sender, void* data, int channel, int32_t a, int32_t b);
void EVSetSender(int32_t sender, void* data);
void EVBroadcastFromSender(int channel, int32_t a, int32_t b);
// The channel of the latest broadcast that was not muted (-1 none yet).
int EVLastChannel();
// Queues the event: 1, or 0 when the ring is full (the event is dropped,
// nothing queued is touched). Safe from any thread.
int EVPost(int32_t sender, void* data, int channel, int32_t a, int32_t b);
// Broadcasts the queued events in order and empties the ring; events posted
// meanwhile (a listener may post) wait for the next call.
void EVProcessQueue();
