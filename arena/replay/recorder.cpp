// The recorder: channels, the records of the frame being recorded, and the
// playing back of one stored frame.
#include "arena/replay/replay.h"

#include "shell/clock/clock.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns what the channels write into the bytes of a frame and hands them back on playback.
// RecordFrame runs the record callbacks; their writes arrive in WriteRecord, which fills the
// staging buffer and counts in the head's frame entry, and the store's CommitFrame copies the
// bytes into its ring. PlayFrame walks them again, first the records written outside a record
// callback, then the state records, through the one shared g_playback. PlayEarlier depends on the
// slot PlayFrame keeps in playing, so it works from inside a playback callback.
ReplayPlayback g_playback;

// Read byte by byte, as records are packed without padding and a header may start at an odd
// address. The bytes 08 00 21 00 give 0x00210008: length 8, channel 1, state bit set.
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The records of a frame, walked in order; a record that runs past the
// frame's length ends the walk.
struct RecordWalk {
    const uint8_t* data;
    int length;
    int at = 0;
    bool Next(uint32_t* header, const uint8_t** body) {
        // Null data ends the walk at once. With length 12 and a first record of 8 bytes, 0 + 4 + 8
        // fits; the next call finds 12 + 4 > 12 and stops.
        if (!data || at + 4 > length) return false;
        *header = get32(data + at);
        const int len = int(*header & 0xFFFF);
        if (at + 4 + len > length) return false;
        *body = data + at + 4;
        at += 4 + len;
        return true;
    }
};

int channel_of(uint32_t h) {
    return int(h >> 16 & 31);
}
bool is_state(uint32_t h) {
    return (h >> 21 & 1) != 0;
}
int sub_of(uint32_t h) {
    return int(h >> 22 & 63);
}

constexpr int MAX_REPORTS = 8;

} // namespace

bool CReplayChannel::Write(const void* data, int length, int subId) {
    return owner && owner->WriteRecord(index, data, length, subId);
}

CReplayRecorder::CReplayRecorder(CReplayStore* s) : store(s) {
    staging.data = new uint8_t[REPLAY_STAGINGSIZE];
    staging.SetSize(REPLAY_STAGINGSIZE);
    for (int i = 0; i < REPLAY_CHANNELS; ++i) {
        channels[i].owner = this;
        channels[i].index = i;
    }
    frame = store ? store->head : 0;
}

CReplayRecorder::~CReplayRecorder() {
    delete[] staging.data;
}

// The pointer returned aims into the recorder's own array and lasts as long as the recorder. Names
// must differ within seven characters, as no more are kept or compared: PLAYERS1 and PLAYERS2
// would both find the first.
CReplayChannel* CReplayRecorder::AddChannel(ReplayRecordFn record, ReplayPlaybackFn playback, ReplayNotifyFn notify,
                                            const char* name) {
    if (count >= capacity) return nullptr;
    CReplayChannel& c = channels[count];
    c.record = record;
    c.playback = playback;
    c.notify = notify;
    std::memset(c.name, 0, sizeof c.name);
    if (name) std::strncpy(c.name, name, 7);
    c.index = count++;
    return &c;
}

CReplayChannel* CReplayRecorder::FindChannel(const char* name) {
    if (!name) return nullptr;
    for (int i = 0; i < count; ++i)
        if (std::strncmp(channels[i].name, name, 7) == 0) return &channels[i];
    return nullptr;
}

bool CReplayRecorder::WriteRecord(int channel, const void* data, int length, int subId) {
    if (!store || !store->frames || channel < 0 || channel >= count) return false;
    // The counts live in the frame entry and the bytes in staging, and they grow together. With
    // 6990 bytes staged, a record of 8 needs 6990 + 4 + 8 = 7002, over the buffer's 7000, and is
    // refused.
    ReplayFrame& f = store->frames[frame];
    // A record that does not fit the staging buffer, the frame's 13-bit
    // length or its 7-bit record count is refused, not wrapped.
    if (length < 0 || length > 0xFFFF || (length > 0 && !data) || staging.used + 4 + length > staging.Size() ||
        f.Length() + 4 + length > REPLAY_MAXFRAMEBYTES || f.Records() >= 127) {
        if (recordsRefused++ < MAX_REPORTS)
            std::fprintf(stderr,
                         "CReplayRecorder::WriteRecord - RECORD OF %d BYTES ON CHANNEL \"%s\" DOES NOT FIT THE FRAME "
                         "(%d BYTES IN %d RECORDS); REFUSED.\n",
                         length, channels[channel].name, f.Length(), f.Records());
        return false;
    }
    // The state bit tells when a record was written: recording holds a channel while RecordFrame
    // runs its callback and is -1 otherwise. Records written between ticks are therefore events,
    // which PlayFrame hands out when the frame is entered.
    put32(staging.data + staging.used, REPLAY_RecordHeader(length, channel, recording != -1, subId));
    if (length > 0) std::memcpy(staging.data + staging.used + 4, data, size_t(length));
    staging.used += 4 + length;
    f.SetRecords(f.Records() + 1);
    f.SetLength(f.Length() + 4 + length);
    return true;
}

void CReplayRecorder::RecordFrame() {
    if (!store || !store->frames) return;
    frame = store->head;
    // Whole ticks are stored and FrameTime multiplies them back: 3400 / 330 gives 10, read back as
    // 3300.
    store->frames[frame].SetTime(uint32_t(gReplayTime) / REPLAY_TICKUNITS);
    for (int i = 0; i < count; ++i) {
        if (!channels[i].record) continue;
        recording = i;
        channels[i].record();
        recording = -1;
    }
    // A tick without records is not committed, which leaves a jump in time that playback treats as
    // a gap. The buffers are checked because CommitFrame takes remainders by their count.
    if (store->frames[frame].Records() != 0 && store->BufferCount() > 0) {
        if (!store->CommitFrame(frame, staging.data) && store->framesRefused <= MAX_REPORTS)
            std::fprintf(stderr, "CReplayStore::CommitFrame - NO ROOM FOR A FRAME OF %d BYTES; FRAME DROPPED.\n",
                         store->frames[frame].Length());
        if (!store->frames[frame].Valid() && frame == store->head) {
            // Given up: the slot is used again for the next tick.
            store->frames[frame].SetRecords(0);
            store->frames[frame].SetLength(0);
        }
    } else {
        store->frames[frame].SetRecords(0);
        store->frames[frame].SetLength(0);
    }
    frame = store->head;
    staging.used = 0;
}

void CReplayRecorder::Restart() {
    recording = -1;
    frame = store ? store->head : 0;
    staging.used = 0;
}

// Plays in two passes: with entered set, the records without the state bit at the frame's own
// time; then, on each call, the state records at a time moved on by fraction percent of a tick.
// Callbacks must use g_playback during the call, since the next record overwrites it.
void CReplayRecorder::PlayFrame(int slot, int nextSlot, bool final, bool entered, int fraction) {
    if (!store || slot < 0 || slot >= int(store->frameCount)) return;
    const ReplayFrame& f = store->frames[slot];
    if (!f.Valid()) return;
    // Whose records are out, for PlayEarlier.
    struct Playing {
        int32_t& slot;
        int32_t before;
        // The old value is put back on leaving, so a PlayFrame called from a callback gives the
        // outer one its slot again.
        Playing(int32_t& s, int now) : slot(s), before(s) { slot = now; }
        ~Playing() { slot = before; }
    } playingNow(playing, slot);
    if (fraction >= 100) fraction %= 100;
    if (fraction < 0) fraction = 0;
    g_playback = ReplayPlayback{};
    g_playback.fraction = fraction;
    g_playback.flags = (entered ? 1u : 0u) | (final ? 0u : 2u);
    const int32_t time = store->FrameTime(slot);
    const bool driveClock = gGameClock.mode == 2;
    const RecordWalk records{store->FrameData(slot), f.Length()};

    if (entered) {
        if (driveClock) gGameClock.Restart(time);
        g_playback.time = time;
        // Compared exactly, and frame times are multiples of 330. The callback stays set after
        // firing and runs again on each entry until it is removed.
        if (timeCallbackCount && timeCallback.callback && timeCallback.time == time)
            timeCallback.callback(timeCallback.user);
        RecordWalk w = records;
        uint32_t h;
        const uint8_t* body;
        while (w.Next(&h, &body)) {
            if (is_state(h) || channel_of(h) >= count || !channels[channel_of(h)].playback) continue;
            g_playback.data = body;
            g_playback.length = int32_t(h & 0xFFFF);
            g_playback.subId = sub_of(h);
            g_playback.nextData = nullptr;
            g_playback.nextLength = g_playback.nextSubId = 0;
            channels[channel_of(h)].playback(&g_playback);
        }
    }

    // At fraction 50 a frame at 3300 is shown at 3300 + 50 * 330 / 100 = 3465.
    const int32_t shown = time + fraction * REPLAY_TICKUNITS / 100;
    if (driveClock) gGameClock.Restart(shown);
    g_playback.time = shown;

    // The next frame's records, unless the recording has a gap there.
    RecordWalk next{nullptr, 0};
    // The loop below reads three cases out of next: data set is the following tick, null with
    // length 0 is a gap, null with length -1 is no next frame, where nextData stays null.
    if (nextSlot >= 0 && nextSlot < int(store->frameCount) && store->frames[nextSlot].Valid()) {
        const int32_t nt = store->FrameTime(nextSlot);
        if (!(nt - time > REPLAY_TICKUNITS)) next = RecordWalk{store->FrameData(nextSlot), store->frames[nextSlot].Length()};
    } else {
        next = RecordWalk{nullptr, -1}; // none at all
    }
    RecordWalk w = records;
    uint32_t h;
    const uint8_t* body;
    while (w.Next(&h, &body)) {
        const int ch = channel_of(h);
        if (!is_state(h) || ch >= count || !channels[ch].playback) continue;
        g_playback.data = body;
        g_playback.length = int32_t(h & 0xFFFF);
        g_playback.subId = sub_of(h);
        g_playback.nextData = nullptr;
        g_playback.nextLength = g_playback.nextSubId = 0;
        if (next.length == 0 && !next.data) {
            // A gap: the record moves toward itself.
            g_playback.nextData = body;
            g_playback.nextLength = g_playback.length;
            g_playback.nextSubId = g_playback.subId;
        } else if (next.data) {
            // Searched from the start for each record. The first state record of the channel is
            // taken whatever its subId, so a callback that writes several kinds has to compare
            // subId with nextSubId.
            RecordWalk n = next;
            uint32_t nh;
            const uint8_t* nbody;
            while (n.Next(&nh, &nbody))
                if (is_state(nh) && channel_of(nh) == ch) {
                    g_playback.nextData = nbody;
                    g_playback.nextLength = int32_t(nh & 0xFFFF);
                    g_playback.nextSubId = sub_of(nh);
                    break;
                }
        }
        channels[ch].playback(&g_playback);
    }
}

// Goes back first to find the start, then forward along the next links, so records come out in
// time order. With frames 3, tick 10 playing, 8 and 9 stored and 7 missing, the walk back stops at
// 8 and three frames are handed.
int CReplayRecorder::PlayEarlier(int channel, int frames, ReplayPlaybackFn fn) {
    if (!store || !fn || playing < 0 || playing >= int(store->frameCount) || channel < 0 || channel >= count)
        return 0;
    // Back along the frames recorded one tick apart: a gap (play stopped, a
    // fight) or a frame the ring has taken ends the walk.
    int first = playing;
    for (int n = 0; n < frames; ++n) {
        const int prev = store->frames[first].Prev();
        if (prev == REPLAY_NONE || prev >= int(store->frameCount) || !store->frames[prev].Valid() ||
            store->FrameTime(first) - store->FrameTime(prev) != REPLAY_TICKUNITS || !store->FrameData(prev))
            break;
        first = prev;
    }
    const int tick = gGameClock.tick.Now(), display = gGameClock.display.Now(), last = gGameClock.lastTick.Now();
    const bool restarting = gGameClock.tick.Restarting();
    const bool driveClock = gGameClock.mode == 2;
    int handed = 0;
    for (int slot = first;;) {
        const ReplayFrame& f = store->frames[slot];
        const int32_t time = store->FrameTime(slot);
        if (driveClock) gGameClock.Restart(time);
        RecordWalk w{store->FrameData(slot), f.Length()};
        uint32_t h;
        const uint8_t* body;
        while (w.Next(&h, &body)) {
            if (channel_of(h) != channel) continue;
            // A local record, because g_playback is still in use by the callback that called in.
            ReplayPlayback p{};
            p.data = body;
            p.length = int32_t(h & 0xFFFF);
            p.subId = sub_of(h);
            p.time = time;
            p.flags = 1u | 2u;
            fn(&p);
        }
        ++handed;
        // The playing frame comes on top of the earlier ones, so at most frames + 1 are handed.
        if (slot == playing || handed > frames) break;
        slot = f.Next();
        if (slot == REPLAY_NONE || slot >= int(store->frameCount)) break;
    }
    if (driveClock) {
        gGameClock.tick.Set(tick);
        gGameClock.display.Set(display);
        gGameClock.lastTick.Set(last);
        gGameClock.tick.SetRestart(restarting);
    }
    return handed;
}

void CReplayRecorder::NotifyChannels(int mode) {
    for (int i = 0; i < count; ++i)
        if (channels[i].notify) channels[i].notify(mode);
}

// There is room for one callback; while it is set a further one is dropped without notice.
// RemoveTimeCallback frees the place when both callback and user match.
void CReplayRecorder::AddTimeCallback(void (*callback)(int32_t), int32_t time, int32_t user) {
    if (timeCallbackCount) return;
    timeCallback = {callback, time, user};
    timeCallbackCount = 1;
}

void CReplayRecorder::RemoveTimeCallback(void (*callback)(int32_t), int32_t user) {
    if (timeCallbackCount && timeCallback.callback == callback && timeCallback.user == user) {
        timeCallback = {};
        timeCallbackCount = 0;
    }
}
