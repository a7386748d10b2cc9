// The frame store: the table of frame entries and the ring of data buffers.
#include "arena/replay/replay.h"

#include "sys/mem/mem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Keeps recorded frames in a fixed table linked by slot numbers and their bytes in a ring of pool
// buffers. CommitFrame is the writer: it finds room past pinned data, drops the frames it
// overwrites and moves the head on. The head is the slot being filled; it is not valid yet and
// ends the list that starts at oldest, so head equal to oldest means empty. The searches and pins
// follow those links, and pinnedBytes must change with each first pin and last unpin.
constexpr int SHRINK = 5120;

bool overlaps(int a0, int a1, int b0, int b1) {
    return a0 < b1 && b0 < a1;
}

} // namespace

CReplayStore::CReplayStore(int wanted, int hold, float ratio)
    : wantedBytes(wanted), maxPinnedRatio(ratio), holdBytes(hold) {
    // A multiple of 16 slots keeps the table a multiple of 64 bytes.
    int n = std::min(std::max(wanted, 0) / 800, 2046);
    while (n > 0 && (n * 12) % 64 != 0) --n;
    // Slot numbers must stay below REPLAY_NONE, hence the cap of 2046. 1000000 wanted bytes give
    // 1250 slots, lowered to 1248, a multiple of 16; small or negative amounts still get 16.
    frameCount = uint32_t(std::max(n, 16));
    tableBytes = int32_t(frameCount) * 12;
    frames = new ReplayFrame[frameCount];
    Clear();
}

CReplayStore::~CReplayStore() {
    FreeBuffers();
    delete[] frames;
}

void CReplayStore::AllocateBuffers() {
    if (bufferCount != 0) return;
    allocatedBytes = 0;
    // A hold at the pool's top end keeps that much free for the match.
    while (holdBytes > 0 && MEM_largestfree() < holdBytes) holdBytes -= SHRINK;
    // Taken before the buffers and freed after them, so they cannot use up this room. holdBytes
    // itself has been lowered in steps of SHRINK until it fits.
    void* hold = holdBytes > 0 ? MEM_alloc("ReplayHoldRAM", holdBytes, MEM_HIGHEND) : nullptr;
    int size = REPLAY_BUFFERSIZE;
    // Buffers are added until their sum reaches wantedBytes, so the last may go over: 100000
    // wanted gives 131072 from two full ones. The unsigned compare turns a negative amount into a
    // huge one.
    while (bufferCount < REPLAY_BUFFERS && uint32_t(allocatedBytes) < uint32_t(wantedBytes)) {
        void* block = MEM_largestfree() >= size ? MEM_alloc("DataBuffer", size, 0) : nullptr;
        if (!block) {
            // The smaller size stays for the later buffers. From 65536 the steps run down to 9216;
            // the next, 4096, is below SHRINK and ends the loop.
            size -= SHRINK;
            if (size < SHRINK) break;
            continue;
        }
        CDataBuffer& b = buffers[bufferCount++];
        b.data = static_cast<uint8_t*>(block);
        b.used = 0;
        b.SetSize(size);
        allocatedBytes += size;
    }
    REPLAY_Trace("*******************************\n");
    REPLAY_Trace("* Replay System Allocated!\n");
    REPLAY_Trace("*\n");
    REPLAY_Trace("* %d Data Buffers Allocated\n", bufferCount);
    REPLAY_Trace("* %d Bytes allocated to Replay Buffers\n", allocatedBytes);
    for (int i = 0; i < bufferCount; ++i)
        REPLAY_Trace("*\tBuffer (%d) Size = %d -> 0x%p\n", i, buffers[i].Size(), static_cast<void*>(buffers[i].data));
    REPLAY_Trace("*\n");
    REPLAY_Trace("* Enjoy!\n");
    REPLAY_Trace("*******************************\n");
    if (hold) MEM_free(hold);
}

void CReplayStore::FreeBuffers(bool forget) {
    for (int i = 0; i < bufferCount; ++i) {
        if (!forget && buffers[i].data) MEM_free(buffers[i].data);
        buffers[i] = CDataBuffer{};
    }
    bufferCount = 0;
    allocatedBytes = 0;
}

void CReplayStore::Clear() {
    head = oldest = 0;
    newest = cursor = REPLAY_NONE;
    wraps = 0;
    pinnedBytes = framesCommitted = largestFrame = totalBytes = 0;
    averageFrame = 0;
    for (uint32_t i = 0; i < frameCount; ++i) frames[i].Reset();
}

const uint8_t* CReplayStore::FrameData(int slot) const {
    if (slot < 0 || slot >= int(frameCount)) return nullptr;
    const ReplayFrame& f = frames[slot];
    // Without buffers this gives null for any slot. Otherwise the result points into the ring, and
    // a later commit may write over it.
    if (f.Buffer() >= bufferCount || f.Offset() + f.Length() > buffers[f.Buffer()].Size()) return nullptr;
    return buffers[f.Buffer()].data + f.Offset();
}

void CReplayStore::Cut(int from, int to) {
    if (from != REPLAY_NONE && frames[from].Next() == to) frames[from].SetNext(REPLAY_NONE);
    if (to != REPLAY_NONE && frames[to].Prev() == from) frames[to].SetPrev(REPLAY_NONE);
}

void CReplayStore::MakeOldest(int slot) {
    oldest = slot;
    if (slot == head) return;
    // The link back from the oldest survives when both frames carry the same pins, so a pinned
    // span stays in one piece when oldest moves into it. Masks 1 and 1 keep the link, 1 and 3 cut
    // it.
    const int p = frames[slot].Prev();
    if (p != REPLAY_NONE && (frames[p].PinMask() == 0 || frames[p].PinMask() != frames[slot].PinMask()))
        Cut(p, slot);
}

// Buffer, offset and Prev stay as they are: after TruncateTo the next frame is written at the
// freed frame's place, and CommitFrame still needs the old Prev.
void CReplayStore::ResetHead(int slot) {
    ReplayFrame& h = frames[slot];
    h.SetValid(false);
    h.SetRecords(0);
    h.SetPinMask(0);
    h.SetLength(0);
    h.SetNext(REPLAY_NONE);
}

// The slot must be the head, with length and record count already set, and there must be a buffer.
// Before the copy nothing but framesRefused changes, so a refusal leaves the table and the ring as
// they were.
bool CReplayStore::CommitFrame(int slot, const uint8_t* staging) {
    ReplayFrame& f = frames[slot];
    const int length = f.Length();
    int largest = 0;
    for (int i = 0; i < bufferCount; ++i) largest = std::max(largest, buffers[i].Size());
    if (slot != head || length > largest) {
        ++framesRefused;
        return false;
    }

    // 1. The place: the write position, past the end of a buffer and past
    // pinned data. Every move goes forward; a full round of the buffers
    // without a place gives the frame up.
    int buf = f.Buffer() < bufferCount ? f.Buffer() : 0;
    int start = f.Buffer() < bufferCount ? f.Offset() : 0;
    int buffersEntered = 0;
    for (;;) {
        // A frame is not split over two buffers: with size 65536, start 65000 and length 600, the
        // last 536 bytes are passed over. The limit of bufferCount entries lets the first buffer
        // be tried once more from 0.
        if (buffers[buf].Size() - start < length) {
            buf = (buf + 1) % bufferCount;
            start = 0;
            if (++buffersEntered > bufferCount) {
                ++framesRefused;
                return false;
            }
            continue;
        }
        bool moved = false;
        for (uint32_t s = 0; s < frameCount; ++s) {
            const ReplayFrame& p = frames[s];
            if (int(s) == slot || !p.Valid() || !p.PinMask() || p.Buffer() != buf) continue;
            if (overlaps(start, start + length, p.Offset(), p.Offset() + p.Length())) {
                // Start moves behind the pinned frame: 100 with length 50 against 120 to 200
                // becomes 200. The table is scanned again after a move, as a slot already passed
                // may overlap the new place.
                start = p.Offset() + p.Length();
                moved = true;
            }
        }
        if (!moved) break;
        // The offset field has 16 bits, so 65536 would be stored as 0.
        if (start >= REPLAY_BUFFERSIZE || start >= buffers[buf].Size()) {
            buf = (buf + 1) % bufferCount;
            start = 0;
            if (++buffersEntered > bufferCount) {
                ++framesRefused;
                return false;
            }
        }
    }

    // 2. The copy.
    if (length > 0) std::memcpy(buffers[buf].data + start, staging, size_t(length));
    f.SetBuffer(buf);
    f.SetOffset(start);

    // 3. Statistics.
    ++framesCommitted;
    totalBytes += length;
    largestFrame = std::max(largestFrame, length);
    averageFrame = float(totalBytes) / float(framesCommitted);

    // 4. The frames the new data overwrites go; the kept ones are linked again.
    f.SetValid(true);
    int keptPrev = REPLAY_NONE;
    {
        int s = oldest;
        for (uint32_t guard = 0; s != REPLAY_NONE && s != head && guard < frameCount; ++guard) {
            ReplayFrame& o = frames[s];
            // Read now, because an overwritten frame loses its links below.
            const int next = o.Next();
            if (o.Valid() && o.Buffer() == buf && overlaps(start, start + length, o.Offset(), o.Offset() + o.Length())) {
                if (o.PinMask()) pinnedBytes -= o.Length(); // never: placing skips pinned data
                o.SetValid(false);
                o.SetPinMask(0);
                o.SetPrev(REPLAY_NONE);
                o.SetNext(REPLAY_NONE);
                if (s == oldest) {
                    oldest = next == REPLAY_NONE ? head : next;
                    if (next != REPLAY_NONE && next != head) frames[next].SetPrev(REPLAY_NONE);
                }
            } else {
                // Each kept frame is tied to the last kept one: when 5 goes out of 4, 5, 6, then 4
                // and 6 are joined.
                if (s != oldest) o.SetPrev(keptPrev);
                if (keptPrev != REPLAY_NONE) frames[keptPrev].SetNext(s);
                keptPrev = s;
            }
            s = next;
        }
        if (keptPrev != REPLAY_NONE) frames[keptPrev].SetNext(head);
        if (oldest != head) MakeOldest(oldest);
    }

    // 5. The head moves on, over pinned slots; the oldest moves when the
    // head reaches it.
    const int before = keptPrev;
    const uint32_t oldestTime = frames[oldest].Time();
    const bool wasEmpty = oldest == head;
    bool oldestMoves = false;
    int cand = slot;
    int firstSkipped = REPLAY_NONE, lastSkipped = REPLAY_NONE;
    for (uint32_t guard = 0; guard <= frameCount; ++guard) {
        cand = Step(cand);
        if (cand == 0) ++wraps;
        if (cand == oldest && !wasEmpty) oldestMoves = true;
        if (cand == slot) break; // every other slot pinned: write over our own
        const ReplayFrame& c = frames[cand];
        if (!(c.Valid() && c.PinMask())) break;
        if (firstSkipped == REPLAY_NONE) {
            firstSkipped = cand;
            const int p = c.Prev();
            // A pinned span the head steps over is cut from a neighbour that shares no pin with
            // it, so a walk along the span does not run out into slots that are used again.
            if (p != REPLAY_NONE && (frames[p].PinMask() & c.PinMask()) == 0) Cut(p, cand);
        }
        lastSkipped = cand;
    }
    if (lastSkipped != REPLAY_NONE && frames[lastSkipped].Next() == cand) Cut(lastSkipped, cand);
    // A slot that still holds an unpinned frame of the list loses it.
    if (frames[cand].Valid() && cand != slot) {
        const int p = frames[cand].Prev(), n = frames[cand].Next();
        if (p != REPLAY_NONE && frames[p].Next() == cand) frames[p].SetNext(n);
        if (n != REPLAY_NONE && frames[n].Prev() == cand) frames[n].SetPrev(p);
    }
    newest = slot;
    head = cand;
    ReplayFrame& h = frames[head];
    ResetHead(head);
    // ResetHead left the slot's old Prev in place; the frame it names must drop its link to the
    // head before Prev is replaced.
    if (wraps > 0 && h.Prev() != REPLAY_NONE && frames[h.Prev()].Next() == head) frames[h.Prev()].SetNext(REPLAY_NONE);
    h.SetPrev(newest);
    if (oldestMoves) {
        int found = head;
        // Slot order alone is not enough, as older pinned frames may lie in between: with the old
        // oldest at tick 100, a slot at tick 40 is passed over and one at 101 is taken.
        for (int s = Step(head), n = 0; n < int(frameCount); s = Step(s), ++n) {
            if (s == head) break;
            if (frames[s].Valid() && frames[s].Time() > oldestTime) {
                found = s;
                break;
            }
        }
        MakeOldest(found);
    }

    // 6. The next write position.
    int next = start + length;
    int nextBuf = buf;
    // 65000 + 536 fills a buffer of 65536, so the next frame starts at 0 in the following one.
    if (next >= buffers[buf].Size()) {
        next = 0;
        nextBuf = (buf + 1) % bufferCount;
    }
    h.SetBuffer(nextBuf);
    h.SetOffset(next);

    // 7. The links of the new frame.
    f.SetNext(head);
    f.SetPrev(before);
    if (before != REPLAY_NONE) frames[before].SetNext(slot);
    return true;
}

int CReplayStore::FindFrame(int32_t t, bool headAllowed) const {
    if (Empty() || newest == REPLAY_NONE) return oldest;
    const int32_t first = FrameTime(oldest), last = FrameTime(newest);
    if (t > last) return headAllowed ? head : newest;
    if (t < first) return oldest;
    // The walk starts at the nearer end, and that decides the answer inside a gap. With frames at
    // 0, 330, 1980 and on to 3300, time 660 gives 1980, the first not earlier, while 1700 gives
    // 330, the last not later.
    if (t - first < last - t) {
        int s = oldest;
        for (uint32_t guard = 0; guard <= frameCount; ++guard) {
            if (s == head || s == REPLAY_NONE) return headAllowed ? head : frames[head].Prev() != REPLAY_NONE ? frames[head].Prev() : newest;
            if (FrameTime(s) >= t) return s;
            s = frames[s].Next();
        }
        return newest;
    }
    int s = newest;
    for (uint32_t guard = 0; guard <= frameCount; ++guard) {
        if (s == REPLAY_NONE) return oldest;
        if (FrameTime(s) <= t) return s;
        if (s == oldest) return oldest;
        s = frames[s].Prev();
    }
    return oldest;
}

// Just the two ends are compared, so a time inside a gap counts as well.
bool CReplayStore::HasTime(int32_t t) const {
    return !Empty() && newest != REPLAY_NONE && FrameTime(oldest) <= t && t <= FrameTime(newest);
}

int CReplayStore::FrameCount() const {
    int n = 0;
    for (int s = oldest; s != head && s != REPLAY_NONE && n <= int(frameCount); s = frames[s].Next()) ++n;
    return n;
}

int CReplayStore::SpanBytes(int32_t t0, int32_t t1) const {
    const int last = FindFrame(t1, false);
    int bytes = 0;
    int s = FindFrame(t0, false);
    for (uint32_t guard = 0; s != last && s != head && s != REPLAY_NONE && guard < frameCount; ++guard) {
        // Counts what is not pinned yet, without the last frame: of four frames of 100 bytes with
        // the second pinned, the sum is 200.
        if (!frames[s].PinMask()) bytes += frames[s].Length();
        s = frames[s].Next();
    }
    return bytes;
}

void CReplayStore::PinSpan(uint32_t mask, int32_t t0, int32_t t1) {
    if (Empty()) return;
    const int last = FindFrame(t1, false);
    int s = FindFrame(t0, false);
    for (uint32_t guard = 0; s != REPLAY_NONE && s != head && guard < frameCount; ++guard) {
        ReplayFrame& f = frames[s];
        // Added when the first pin lands and taken off in Unpin when the last one goes, so a frame
        // under two pins counts once.
        if (!f.PinMask()) pinnedBytes += f.Length();
        f.SetPinMask(f.PinMask() | mask);
        if (s == last) break;
        s = f.Next();
    }
}

void CReplayStore::Unpin(uint32_t mask) {
    const uint32_t oldestTime = Empty() ? 0x7FFFFF : frames[oldest].Time();
    // The whole table is scanned because pinned frames older than oldest cannot be reached from
    // it.
    for (uint32_t s = 0; s < frameCount; ++s) {
        ReplayFrame& f = frames[s];
        if (!(f.PinMask() & mask)) continue;
        f.SetPinMask(f.PinMask() & ~mask);
        if (f.PinMask()) continue;
        pinnedBytes -= f.Length();
        // A frame older than oldest was held by its pins alone, so it leaves the table with the
        // last of them.
        if (f.Valid() && f.Time() < oldestTime && int(s) != oldest) {
            const int p = f.Prev(), n = f.Next();
            if (p != REPLAY_NONE && frames[p].Next() == int(s)) frames[p].SetNext(n);
            if (n != REPLAY_NONE && frames[n].Prev() == int(s)) frames[n].SetPrev(p);
            f.SetValid(false);
            f.SetPrev(REPLAY_NONE);
            f.SetNext(REPLAY_NONE);
        }
    }
}

void CReplayStore::TruncateTo(int32_t t) {
    int n = FindFrame(t, true);
    // FindFrame may give the frame before a gap, while the first one at or after t is wanted.
    if (n != head && FrameTime(n) < t) n = frames[n].Next();
    if (n == REPLAY_NONE) return;
    for (uint32_t guard = 0; head != n && guard <= frameCount; ++guard) {
        const int p = frames[head].Prev();
        frames[head].w0 = frames[head].w1 = frames[head].w2 = 0;
        frames[head].SetNext(REPLAY_NONE);
        frames[head].SetPrev(REPLAY_NONE);
        if (p == REPLAY_NONE) break;
        head = p;
        // Has to come before ResetHead, which clears the mask and the length.
        if (frames[head].PinMask()) pinnedBytes -= frames[head].Length();
        ResetHead(head);
        newest = newest != REPLAY_NONE ? frames[newest].Prev() : REPLAY_NONE;
    }
    // With ticks 10 to 14 stored and t at tick 12, the head now stands on the slot of 12 and
    // newest on 11.
    if (!Empty()) newest = frames[n].Prev() != REPLAY_NONE ? frames[n].Prev() : n;
    else newest = REPLAY_NONE;
}
