// Playback cursors and pins.
#include "arena/replay/replay.h"

#include "shell/clock/clock.h"

#include <algorithm>
#include <cstdint>

namespace {

// One cache for all players: the walk's answer for the last (current, head).
struct FramesCache {
    // The cached frames count is reused only while all the other fields match. Players that take
    // turns overwrite each other's answer, which costs a new walk but not a wrong count.
    const CReplayStore* store = nullptr;
    int current = -1, head = -1, oldest = -1, committed = -1, frames = 0;
} g_framesCache;

constexpr int MAX_UNITS = 1000; // ten ticks a call

} // namespace

// ---- Timer reader ----

void ReplayTimer::Restart() {
    const CClock* c = clock ? clock : &gGameClock.milliseconds;
    last = c->Now();
}

int32_t ReplayTimer::Elapsed() {
    const CClock* c = clock ? clock : &gGameClock.milliseconds;
    const int32_t now = c->Now();
    // The subtraction is done unsigned so that a clock that has wrapped past the largest int32
    // still gives the small true difference, without signed overflow.
    const int32_t ms = int32_t(uint32_t(now) - uint32_t(last));
    last = now;
    return ms;
}

// ---- CReplayPlayer ----

CReplayPlayer::CReplayPlayer(CReplay* o) : owner(o) {}

CReplayStore* CReplayPlayer::Store() const {
    return owner ? owner->store : nullptr;
}

CReplayRecorder* CReplayPlayer::Recorder() const {
    return owner ? owner->recorder : nullptr;
}

int CReplayPlayer::NextOf(int slot) const {
    const CReplayStore* s = Store();
    if (!s || slot < 0 || slot >= int(s->frameCount)) return slot;
    const int n = s->frames[slot].Next();
    // A slot with no successor, or whose successor is the head, is returned unchanged. Callers
    // read "next equals current" as the end of the playable chain.
    return n == REPLAY_NONE || n == s->head ? slot : n;
}

bool CReplayPlayer::SetRange(int32_t t0, int32_t t1, int newSpeed) {
    CReplayStore* s = Store();
    if (!s || t0 >= t1) return false;
    // The cursor fields are written before the range is checked, so a false return from here on
    // leaves them changed, while fraction, speed and timer keep their old values.
    start = current = s->FindFrame(t0, false);
    following = NextOf(current);
    end = s->FindFrame(t1, false);
    // Two different times can land on the same frame; such a range has nothing to play and is
    // refused.
    if (s->Empty() || !(s->FrameTime(start) < s->FrameTime(end))) return false;
    fraction = 0;
    speed = newSpeed;
    timer.Restart();
    return true;
}

int CReplayPlayer::SetStart(int32_t t) {
    CReplayStore* s = Store();
    if (!s) return 0;
    // A negative time means the newest frame, or the oldest when there is no newest.
    start = current = t < 0 ? (s->newest != REPLAY_NONE ? s->newest : s->oldest) : s->FindFrame(t, false);
    following = NextOf(current);
    return s->head;
}

void CReplayPlayer::SetEnd(int32_t t) {
    CReplayStore* s = Store();
    if (!s) return;
    // A negative time moves current along with end, so the next Advance finds the range finished
    // and sets mode 2.
    if (t < 0)
        current = end = s->newest != REPLAY_NONE ? s->newest : s->oldest;
    else
        end = s->FindFrame(t, false);
}

void CReplayPlayer::SeekTime(int32_t t) {
    CReplayStore* s = Store();
    if (!s) return;
    // Times outside the range are held to start or end. Inside it, the walk stops at the last
    // frame not later than t: with frames at 10, 20, 30 and 40 and t = 25, current is the frame at
    // 20 and following the one at 30.
    if (t > s->FrameTime(start)) {
        if (t >= s->FrameTime(end)) {
            current = following = end;
            return;
        }
        current = start;
        for (uint32_t guard = 0; guard < s->frameCount; ++guard) {
            const int n = NextOf(current);
            if (n == current || n == end || s->FrameTime(n) > t) break;
            current = n;
        }
    } else {
        current = start;
    }
    following = NextOf(current);
}

void CReplayPlayer::SeekFrame(int n) {
    CReplayStore* s = Store();
    if (!s || n < 0) return;
    start = current = s->oldest;
    for (int i = 0; i < n && current != s->head; ++i) {
        const int next = s->frames[current].Next();
        if (next == REPLAY_NONE) break;
        current = next;
    }
    // The walk can stop on the head, which NextOf also keeps out of playback, so the cursor goes
    // back to the frame before it.
    if (current == s->head && s->frames[current].Prev() != REPLAY_NONE) current = s->frames[current].Prev();
    following = NextOf(current);
    ShowFrame();
}

void CReplayPlayer::StepForward(int n) {
    CReplayStore* s = Store();
    if (!s || n == 0) return;
    for (int i = 0; i < n; ++i) {
        const int next = s->frames[current].Next();
        // Only the head or a broken link stops the step; the range's end is not looked at.
        if (next == REPLAY_NONE || next == s->head) break;
        current = next;
    }
    following = NextOf(current);
    ShowFrame();
}

void CReplayPlayer::StepBack(int n) {
    CReplayStore* s = Store();
    if (!s || n == 0) return;
    for (int i = 0; i < n; ++i) {
        const int prev = s->frames[current].Prev();
        if (prev == REPLAY_NONE) break;
        // Stepping back past start takes start along, so current stays inside the range.
        if (current == start) start = prev;
        current = prev;
    }
    following = current == end ? end : NextOf(current);
    ShowFrame();
}

void CReplayPlayer::ShowFrame() {
    // Recording the shown time keeps Advance from reporting this frame as newly entered again, and
    // restarting the timer drops the time spent before the step.
    if (CReplayRecorder* r = Recorder()) r->PlayFrame(current, following, true, true, fraction);
    if (const CReplayStore* s = Store()) lastShownTime = s->FrameTime(current);
    timer.Restart();
}

int CReplayPlayer::FramesFromOldest() const {
    const CReplayStore* s = Store();
    if (!s) return 0;
    FramesCache& c = g_framesCache;
    if (c.store == s && c.current == current && c.head == s->head && c.oldest == s->oldest &&
        c.committed == s->framesCommitted)
        return c.frames;
    int n = 0;
    // The count limit ends the walk even if the links form a loop that misses both current and
    // head.
    for (int at = s->oldest; at != current && at != s->head && at != REPLAY_NONE && n <= int(s->frameCount);
         at = s->frames[at].Next())
        ++n;
    c = {s, current, s->head, s->oldest, s->framesCommitted, n};
    return n;
}

void CReplayPlayer::Advance() {
    CReplayStore* s = Store();
    CReplayRecorder* r = Recorder();
    if (!s || !r || !owner) return;
    // Playback ends on the call after the one that reached end, so the mode changes one Advance
    // later.
    if (current == end) {
        owner->SetMode(2);
        return;
    }
    if (owner->mode == 2) return;
    // The elapsed time is held to a second before it is scaled, so a long
    // pause cannot overflow the product.
    const int64_t ms = std::clamp<int64_t>(timer.Elapsed(), -1, 1000);
    // A hundred units are one frame, so speed 100 plays 30 frames a second: 16 ms gives 48 units,
    // or 12 at speed 25. A clock that went back gives negative units and the call does nothing.
    int64_t units = ms * 3000 / 1000 * speed / 100;
    if (units < 0) return;
    if (units > MAX_UNITS) units = MAX_UNITS;
    bool first = true;
    for (uint32_t guard = 0; guard <= s->frameCount; ++guard) {
        // The units are added on the first pass only; later passes use up what is left. With
        // fraction 60 and 250 units the sum is 310, so three frames are entered and 10 remains,
        // and only the third is played as final.
        if (first && fraction < 100) fraction += int32_t(units);
        first = false;
        if (fraction >= 100) {
            fraction -= 100;
            const int next = NextOf(current);
            current = next == current ? end : next; // a broken chain ends the range
            following = current == end ? end : NextOf(current);
        }
        const bool final = fraction < 100 || current == end;
        const int32_t t = s->FrameTime(current);
        const bool entered = t != lastShownTime;
        lastShownTime = t;
        // The end frame only closes the range and is not played itself.
        if (current != end) r->PlayFrame(current, following, final, entered, fraction);
        if (final) break;
    }
}

// ---- CReplayPin ----

bool CReplayPin::Start(int32_t t0, int32_t t1, void (*releaseFn)(int), int userId, int postFrames) {
    CReplayStore* s = Store();
    // Active is tested first, so a refused call leaves the range of a pin in use untouched.
    if (Active() || !s || !SetRange(t0, t1, 100)) return false;
    s->PinSpan(mask, s->FrameTime(start), s->FrameTime(end));
    release = releaseFn;
    // Bit 0 marks the pin active, bits 1-10 hold the user id (0-1023) and bits 11-18 the frames
    // still to add (0-255). User 5 with 30 frames gives 1 + 10 + 61440 = 61451.
    pinFlags = 1u | (uint32_t(userId) & 0x3FF) << 1 | (uint32_t(postFrames) & 0xFF) << 11;
    return true;
}

void CReplayPin::Release() {
    if (!Active()) return;
    if (CReplayStore* s = Store()) s->Unpin(mask);
    // The callback runs before the active bit is cleared, so a new pin requested from inside it
    // cannot take this one.
    if (release) release(UserId());
    pinFlags &= ~1u;
    REPLAY_Trace("***Pin Released! (User = %d)\n", UserId());
}

void CReplayPin::StepBack(int n) {
    CReplayStore* s = Store();
    if (!s || n == 0) return;
    for (int i = 0; i < n && current != start; ++i) {
        const int prev = s->frames[current].Prev();
        // Unlike the player's own step back, this one stays within start and the frames that carry
        // this pin's bit.
        if (prev == REPLAY_NONE || !(s->frames[prev].PinMask() & mask)) break;
        current = prev;
    }
    following = NextOf(current);
    ShowFrame();
}

void CReplayPin::Extend(int slot) {
    CReplayStore* s = Store();
    if (!s || slot < 0 || slot >= int(s->frameCount)) return;
    const int left = PostFrames();
    pinFlags = (pinFlags & ~(0xFFu << 11)) | uint32_t(left > 0 ? left - 1 : 0) << 11;
    const int oldEnd = end;
    end = slot;
    ReplayFrame& f = s->frames[slot];
    // A frame's bytes are counted once, when its first pin arrives; pins that overlap share the
    // count.
    if (!f.PinMask()) s->pinnedBytes += f.Length();
    f.SetPinMask(f.PinMask() | mask);
    // A cursor waiting at the old end moves on to the new one.
    if (current == oldEnd) current = slot;
}

// ---- CReplayPinManager ----

CReplayPinManager::CReplayPinManager(CReplay* owner, CReplayStore* s) : store(s) {
    for (int i = 0; i < REPLAY_PINS; ++i) {
        pinArray[i] = new CReplayPin(owner);
        // Each pin owns one bit of the frames' pin mask, so overlapping pins can be released
        // separately.
        pinArray[i]->mask = 1u << i;
    }
}

CReplayPinManager::~CReplayPinManager() {
    for (CReplayPin*& p : pinArray) {
        delete p;
        p = nullptr;
    }
}

CReplayPin* CReplayPinManager::Pin(int32_t t0, int32_t t1, void (*release)(int), int userId, int postFrames) {
    if (t0 >= t1) {
        REPLAY_Trace("Invalid Pin! (Starttime = %d -> EndTime = %d\n", t0, t1);
        return nullptr;
    }
    if (!store) return nullptr;
    const int wanted = store->SpanBytes(t0, t1);
    const int total = store->pinnedBytes + wanted;
    if (store->allocatedBytes <= 0) return nullptr;
    const float ratio = float(total) / float(store->allocatedBytes);
    CReplayPin* result = nullptr;
    // A ratio equal to the limit is refused too: with a limit of 0.5 and 1000 bytes allocated, 300
    // pinned plus 200 wanted fails, while 199 fits.
    if (!(store->maxPinnedRatio > ratio)) {
        REPLAY_Trace("**** Pin too large!\n");
    } else {
        REPLAY_Trace("Pre-Pin total size = %d\n", store->pinnedBytes);
        for (CReplayPin* p : pinArray)
            if (!p->Active() && p->Start(t0, t1, release, userId, postFrames)) {
                result = p;
                break;
            }
        REPLAY_Trace("Post-Pin total size = %d\n", store->pinnedBytes);
    }
    REPLAY_Trace("\t**** Number of Replays Pinned = %d\n\tReplay buffer pinned = %0.2f%%\n\tAmount of data currently "
                 "pinned = %d bytes\n\tAmount of data requested in new pin = %d\n",
                 ActiveCount(), double(store->pinnedBytes) * 100.0 / double(store->allocatedBytes),
                 store->pinnedBytes, wanted);
    return result;
}

void CReplayPinManager::ExtendPins(int newestSlot) {
    // Each call uses up one of a pin's post frames, so a pin made with 3 grows over three calls
    // and then stays fixed.
    for (CReplayPin* p : pinArray)
        if (p->Active() && p->PostFrames() > 0) p->Extend(newestSlot);
}

void CReplayPinManager::StopExtending() {
    // Only the countdown is cleared; the pins stay active with the end they have reached.
    for (CReplayPin* p : pinArray)
        if (p->Active()) p->pinFlags &= ~(0xFFu << 11);
}

void CReplayPinManager::ReleaseAll() {
    for (CReplayPin* p : pinArray) p->Release();
}

void CReplayPinManager::ReleaseAfter(int32_t t) {
    REPLAY_Trace("Releasing pinned replay after BackInTime(%d)\n", t);
    // A pin goes if its last frame is at or after t, even when its start lies earlier.
    for (CReplayPin* p : pinArray)
        if (p->Active() && store && store->FrameTime(p->end) >= t) p->Release();
}

float CReplayPinManager::MaxPinnedRatio() const {
    return store ? store->maxPinnedRatio : 0.0f;
}

int CReplayPinManager::ActiveCount() const {
    int n = 0;
    for (const CReplayPin* p : pinArray) n += p->Active() ? 1 : 0;
    return n;
}
