/*
 * Plays animations on linked chains of AnimState records taken from one fixed pool. ANStart puts a
 * state on a chain as a restart, a crossfade, an extra state, a layer or a synchronised blend.
 * ANAdvanceAnims then steps the states by their clocks, firing events, moving blend weights and
 * freeing what has ended. Frames come from the decoded cache when it holds the animation,
 * otherwise from a small ring in the state that is filled in frame order. ANPose mixes the current
 * frames of a chain into a pose, and ANPoseBlended does so between frames. ANInit has to run
 * first, since pool, save copy and default clocks are shared globals.
 */
#include "engine/anim/playback.h"

#include "engine/skeleton/skelfile.h"

#include "shell/loader/tagged.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

AnimPool g_pool{};
AnimPool g_saved{};
// Holds the records byte for byte, links included. The links stay right because ANRestoreStates
// puts the bytes back at the same addresses.
AnimState* g_saveArea = nullptr;
bool g_isSaved = false;
CClock* g_advanceClock = nullptr;
CClock* g_poseClock = nullptr;

size_t poolBytes(int capacity) {
    return size_t(capacity) * sizeof(AnimState);
}

} // namespace

// Rebuilds the pool from nothing: an earlier pool is freed first, so state pointers from before
// the call are dead, and a failed allocation leaves no pool at all. The clocks may be null; nowOf
// then reads time 0.
bool ANInit(int n, int memoryFlags, CClock* advanceClock, CClock* poseClock) {
    if (n <= 0) n = 100;
    ANShutdown();
    // NewAnimState keeps one record back, so n usable states need n + 1 records: the default of
    // 100 allocates 101.
    const int capacity = n + 1;
    const size_t bytes = poolBytes(capacity);
    auto* states = static_cast<AnimState*>(MEM_alloc("ANIMSTAT", int(bytes), memoryFlags));
    auto* save = static_cast<AnimState*>(MEM_alloc("ANIMSAVE", int(bytes), memoryFlags));
    if (!states || !save) {
        if (states) MEM_free(states);
        if (save) MEM_free(save);
        return false;
    }
    std::memset(static_cast<void*>(states), 0, bytes);
    std::memset(static_cast<void*>(save), 0, bytes);
    g_pool = AnimPool{capacity, 0, 0, nullptr, nullptr, states};
    g_saveArea = save;
    ANInitFreeList();
    ANSetDefaultClocks(advanceClock, poseClock);
    g_isSaved = false;
    return true;
}

void ANShutdown() {
    if (g_pool.states) MEM_free(g_pool.states);
    if (g_saveArea) MEM_free(g_saveArea);
    g_pool = AnimPool{};
    g_saved = AnimPool{};
    g_saveArea = nullptr;
    g_isSaved = false;
}

// Threads the whole array into the free list in index order. Chain heads held by callers are not
// cleared; their records merely lose ANST_INUSE, which ANFreeState checks for.
void ANInitFreeList() {
    AnimState* s = g_pool.states;
    for (int i = 0; i < g_pool.capacity; i++) {
        s[i].animation = AnimRecord{nullptr, 0};
        s[i].status = 0;
        s[i].previous = i > 0 ? &s[i - 1] : nullptr;
        s[i].next = i + 1 < g_pool.capacity ? &s[i + 1] : nullptr;
    }
    g_pool.freeCount = g_pool.lowestFree = g_pool.capacity;
    g_pool.freeHead = g_pool.capacity ? &s[0] : nullptr;
    g_pool.freeTail = g_pool.capacity ? &s[g_pool.capacity - 1] : nullptr;
}

void ANSetDefaultClocks(CClock* advanceClock, CClock* poseClock) {
    g_advanceClock = advanceClock;
    g_poseClock = poseClock;
}

const AnimPool& ANPool() {
    return g_pool;
}

// Returns the record at the head of the free list, unlinked and with its flags cleared. Weight,
// callback and ring contents are whatever the last user left, so the caller must run setupState
// and see to the weight.
AnimState* NewAnimState() {
    // One record always stays free, so the free list is never empty.
    if (g_pool.freeCount <= 1 || !g_pool.freeHead) {
        FatalError("NewAnimState: no free animstates.\n");
        return nullptr;
    }
    AnimState* s = g_pool.freeHead;
    g_pool.freeHead = s->next;
    if (g_pool.freeHead) g_pool.freeHead->previous = nullptr;
    else g_pool.freeTail = nullptr;
    g_pool.freeCount--;
    if (g_pool.freeCount < g_pool.lowestFree) g_pool.lowestFree = g_pool.freeCount;
    s->next = s->previous = nullptr;
    s->flags = 0;
    s->status = ANST_INUSE;
    return s;
}

// Returns the state that followed, so a loop can go on from it. chain may be null when the state
// is known not to be the head.
AnimState* ANFreeState(AnimState** chain, AnimState* state) {
    if (!state) return nullptr;
    if (!(state->status & ANST_INUSE)) {
        // A free record heading a chain (the pool was made anew, or the
        // record freed through another pointer) ends the chain: its links
        // are the free list's now, and a loop freeing from the head stops.
        if (chain && *chain == state) *chain = nullptr;
        return nullptr;
    }
    AnimState* following = state->next;
    if (state->previous) state->previous->next = following;
    if (following) following->previous = state->previous;
    if (chain && *chain == state) *chain = following;
    state->animation = AnimRecord{nullptr, 0};
    state->status = 0;
    state->next = nullptr;
    // Freed records join at the tail while NewAnimState takes from the head, so a record is reused
    // late and a stale pointer to it still fails the ANST_INUSE test for a while.
    state->previous = g_pool.freeTail;
    if (g_pool.freeTail) g_pool.freeTail->next = state;
    else g_pool.freeHead = state;
    g_pool.freeTail = state;
    g_pool.freeCount++;
    return following;
}

void ANSetFlags(AnimState* state, uint16_t bits) {
    if (state) state->flags = uint16_t(state->flags | bits);
}
void ANClearFlags(AnimState* state, uint16_t bits) {
    if (state) state->flags = uint16_t(state->flags & ~bits);
}
void ANSetStatus(AnimState* state, uint16_t bits) {
    if (state) state->status = uint16_t(state->status | bits);
}

// One save can be outstanding; a second is refused. The chain heads held by callers are not part
// of it, so they must point where they did at the save once the states are restored.
int ANSaveStates() {
    if (g_isSaved) {
        FatalError("ANSaveStates: state has already been saved without being restored");
        return 0;
    }
    if (!g_pool.states) return 0;
    g_saved = g_pool;
    std::memcpy(static_cast<void*>(g_saveArea), g_pool.states, poolBytes(g_pool.capacity));
    g_isSaved = true;
    return 1;
}

int ANRestoreStates() {
    if (!g_isSaved) {
        FatalError("ANRestoreStates: state has not been saved or has already been restored");
        return 0;
    }
    // The header goes first, as the copy below uses its states pointer and capacity.
    g_pool = g_saved;
    std::memcpy(static_cast<void*>(g_pool.states), g_saveArea, poolBytes(g_pool.capacity));
    g_isSaved = false;
    return 1;
}

// ---------------------------------------------------------------- playback

#include "engine/anim/banks.h"
#include "engine/events/events.h"
#include "shell/clock/clock.h"

namespace {

uint16_t rd16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

int nowOf(const CClock* clock) {
    return clock ? clock->Now() : 0;
}

bool cyclicOrLoop(const AnimState* s) {
    return (s->animation.Flags() & ANF_CYCLIC) || (s->flags & ANS_LOOP);
}

// A short cyclic or looped animation gets a ring of just its own frame count, so slot and frame
// numbers agree and it can replay without decoding. The size depends on ANS_LOOP, so changing that
// flag after decoding has begun changes the ring's arithmetic.
int ringSize(const AnimState* s) {
    int frames = s->animation.Frames();
    return frames <= AN_RINGSLOTS && cyclicOrLoop(s) ? frames : AN_RINGSLOTS;
}

const float* cachedRows(const AnimState* s) {
    return gAnimBanks.CacheBuilt() ? gAnimBanks.CachedRows(s->animation) : nullptr;
}

// Phase runs 65536 units to a turn and the last frame closes the turn, so frames - 1 steps make it
// up: 33 frames give 65536 / 32 = 2048.
uint16_t phaseStepOf(const AnimRecord& r) {
    int frames = r.Frames();
    if (!(r.Flags() & ANF_CYCLIC) || frames < 2) return 0;
    return uint16_t(0x10000 / (frames - 1));
}

AnimBitReader reader(const AnimState* s, uint32_t offset) {
    const AnimRecord& r = s->animation;
    return AnimBitReader{r.base + offset, int((r.available - int(offset)) / 4), 0, 0, false};
}

// Reads both stream headers into ring slot n as frame 0.
void readHeaders(AnimState* s, int slot) {
    const AnimRecord& r = s->animation;
    const int c = r.Channels();
    const bool single = r.Frames() == 1;
    float* row = s->ring[slot];
    AnimBitReader s1 = reader(s, r.Field(52)), s2 = reader(s, r.Field(56));
    for (int k = 0; k < AN_MAXCHANNELS; k++) {
        row[k] = 0;
        s->halves[k] = 0;
        if (k >= c) continue;
        AnimBitReader& b = k < 3 ? s1 : s2;
        // The header holds a 4-bit width, a 10-bit value offset by 512 and a bias of that width,
        // so the reads must keep this order. A stored 600 starts the channel at 88. A single frame
        // has no deltas, so just the 10-bit value is read.
        s->widths[k] = uint8_t(single ? 0 : b.Read(4));
        row[k] = float(int32_t(b.Read(10)) - 512);
        s->biases[k] = single ? 0 : -int32_t(b.Read(s->widths[k]));
    }
    s->ringFrames[slot] = 0;
    s->streams[0] = int32_t(r.Field(32));
    s->streams[1] = int32_t(r.Field(36));
    s->streams[2] = int32_t(r.Field(40));
    s->streams[3] = int32_t(r.Field(44));
}

// Frame n (> 0) into slot to, from frame n - 1 in slot from.
void decodeFrame(AnimState* s, int n, int from, int to) {
    const AnimRecord& r = s->animation;
    const int c = r.Channels();
    const bool smooth = (s->flags & ANS_SMOOTH) || (r.Flags() & ANF_SMOOTHED);
    const uint8_t* keys = r.base + s->keyTable;
    AnimBitReader s1 = reader(s, r.Field(52)), s2 = reader(s, r.Field(56));
    // The three root channels take a fixed stride per frame, so frame n lies n - 1 strides in.
    s1.Seek(uint32_t(s->streams[0]) + uint32_t(n - 1) * uint32_t(s->streams[1]));
    // The other channels find their block through the key table, counted from the entry of frame
    // 1: with 5 there and 8 for frame n, the block is 3.
    int block = int16_t(rd16(keys + 2 * n)) - int16_t(rd16(keys + 2));
    s2.Seek(uint32_t(s->streams[2]) + uint32_t(block) * uint32_t(s->streams[3]));
    const float* prev = s->ring[from];
    float* row = s->ring[to];
    for (int k = 0; k < AN_MAXCHANNELS; k++) {
        if (k >= c) {
            row[k] = 0;
            continue;
        }
        AnimBitReader& b = k < 3 ? s1 : s2;
        int32_t delta = int32_t(b.Read(s->widths[k])) + s->biases[k];
        // Channel 1 is stored as a value rather than a change, so it does not build on the
        // previous frame.
        if (k == 1) {
            row[k] = float(delta);
        } else if (k >= 3 && smooth) {
            // Smoothing spreads a delta over two frames. A delta of 6 followed by 0 moves the
            // channel by 3 and then 3 again. halves carries the second part over, so frames have
            // to be decoded in order, once each.
            float half = float(delta) / 2;
            row[k] = prev[k] + s->halves[k] + half;
            s->halves[k] = half;
        } else {
            row[k] = prev[k] + float(delta);
        }
    }
    s->ringFrames[to] = int16_t(n);
}

// Puts the state back at frame 0. With cached rows the ring is left alone, as frames are then read
// by index. Otherwise slot 0 gets the header frame and the other slots are marked empty with -1.
void resetDecoder(AnimState* s) {
    s->status = uint16_t((s->status & ~0x000E) | ANST_DECODERSTART);
    s->keyTable = int32_t(s->animation.Field(48));
    s->frame = 0;
    if (cachedRows(s)) return;
    s->ringFrames[0] = 0;
    for (int i = 1; i < AN_RINGSLOTS; i++) s->ringFrames[i] = -1;
    s->ringRead = s->ringWrite = 0;
    readHeaders(s, 0);
}

// Decodes one frame into the slot after ringWrite. It fails when that slot is the one being read,
// or when an animation that does not loop has reached its last frame. A loop starts over from the
// headers, which also clears the halves.
bool decodeNextFrame(AnimState* s) {
    const int size = ringSize(s);
    const int to = (s->ringWrite + 1) % size;
    if (to == s->ringRead) return false;
    const int last = s->ringFrames[s->ringWrite];
    if (last >= s->animation.Frames() - 1) {
        if (!cyclicOrLoop(s)) return false;
        readHeaders(s, to);
    } else {
        decodeFrame(s, last + 1, s->ringWrite, to);
    }
    s->ringWrite = int16_t(to);
    return true;
}

// Moves on by one frame, wrapping for cyclic or looping animations; false means the frame did not
// change. Phase, events and weights are left to the caller. Dropping ANST_POSED marks the last
// pose as out of date.
bool nextFrame(AnimState* s) {
    const int frames = s->animation.Frames();
    if (frames < 2) return false;
    s->status = uint16_t(s->status & ~(ANST_POSED | ANST_DECODERSTART));
    if (cachedRows(s)) {
        if (s->frame + 1 < frames) s->frame++;
        else if (cyclicOrLoop(s)) s->frame = 0;
        else return false;
        return true;
    }
    if (frames <= AN_RINGSLOTS && cyclicOrLoop(s) && s->frame == frames - 1 && s->ringFrames[0] == 0) {
        // Every frame is in the ring: play on from it.
        s->ringRead = 0;
        s->frame = 0;
        return true;
    }
    // Decoding is needed just when nothing lies ahead; frameDataAhead may already have filled
    // later slots.
    if (s->ringRead == s->ringWrite && !decodeNextFrame(s)) return false;
    s->ringRead = int16_t((s->ringRead + 1) % ringSize(s));
    s->frame = uint16_t(s->ringFrames[s->ringRead]);
    return true;
}

const uint8_t* eventAt(const AnimState* s, int index) {
    return s->animation.base + s->animation.Field(60) + 8 * index;
}

// Phase segment word i, or 0 past the bytes (a zero-length segment ends the
// walk).
uint32_t segmentWord(const AnimState* s, int i) {
    const AnimRecord& r = s->animation;
    const uint32_t at = r.Field(64);
    if (i < 0 || int64_t(at) + 4 * int64_t(i + 1) > r.available) return 0;
    uint32_t v;
    std::memcpy(&v, r.base + at + 4 * i, 4);
    return v;
}
// A segment word packs the start phase in bits 0-5, in 64ths of a turn, the length in frames in
// bits 8-17 and the phase step per frame in bits 18-31.
int segStart(uint32_t w) {
    return int(w & 0x3F);
}
int segLength(uint32_t w) {
    return int((w >> 8) & 0x3FF);
}
uint16_t segStep(uint32_t w) {
    return uint16_t(w >> 18);
}
bool hasSegments(const AnimState* s) {
    return s->animation.Flags() & ANF_PHASES;
}

// Enters segment i at its first frame.
void enterSegment(AnimState* s, int i) {
    const uint32_t w = segmentWord(s, i);
    s->segmentCursor = i;
    s->phase = uint16_t(segStart(w) * 1024);
    // A zero length ends the table; the large count keeps the state here instead of entering yet
    // another word on the next frame.
    s->segmentFramesLeft = int16_t(segLength(w) ? segLength(w) : 0x7FFF);
    s->phaseStep = segStep(w);
}

void rewindEvents(AnimState* s) {
    s->eventsLeft = int16_t(s->animation.EventCount());
    s->eventCursor = 0;
}

// Broadcasts the events up to and including the current frame and moves the cursor past them, so
// an event fires once per pass. The list must be sorted by frame, as the walk stops at the first
// later one.
void fireEvents(AnimState* s) {
    while (s->eventsLeft > 0) {
        const uint8_t* e = eventAt(s, s->eventCursor);
        if (rd16(e) > s->frame) break;
        EVBroadcastFromSender(rd16(e + 2), int32_t(rd16(e + 4)), int32_t(int16_t(rd16(e + 6))));
        s->eventsLeft--;
        s->eventCursor++;
    }
}

// Fills a state from a request and seeks its start frame. master is passed for a crossfade, to
// match phases. Weight, frame start and links are left to ANStart. A rate out of range is
// corrected in q itself.
void setupState(AnimState* s, CAnimRequest& q, const AnimState* master) {
    // Written as a negated range test so that a NaN rate also becomes 1.
    if (!(q.rate > 0.1f && q.rate <= 4.0f)) q.rate = 1.0f;
    s->ownerWord = q.ownerWord;
    s->ownerObject = q.ownerObject;
    s->animation = q.animation;
    s->callback = q.callback;
    // ANSetFrame rewinds the decoder when its target is below s->frame, so this marker must exceed
    // any frame number; otherwise a reused state would go on decoding from the old animation's
    // ring.
    s->frame = AN_UNPOSITIONED;
    s->phaseStep = phaseStepOf(q.animation);
    s->segmentFramesLeft = int16_t(AN_UNPOSITIONED);
    rewindEvents(s);
    s->segmentCursor = 0;
    // Flags first: looping decides the ring's size while seeking.
    s->flags = uint16_t((s->flags & 0x2A00) | q.flags);
    int start = q.startFrame;
    const int frames = q.animation.Frames();
    if (master && (q.flags & ANS_PHASESYNC)) {
        if (q.animation.Flags() & ANF_PHASES) {
            // The segment whose phase range holds the master's phase.
            int phase = master->phase, first = 0;
            // Segment phases count up from the first start, so a smaller master phase belongs to
            // the next turn: with a first start of 16384, phase 1000 becomes 66535 and can match a
            // segment that runs past 65536.
            if (phase < segStart(segmentWord(s, 0)) * 1024) phase += 0xFFFF;
            start = 0;
            for (int i = 0; i < frames; i++) {
                const uint32_t w = segmentWord(s, i);
                const int len = segLength(w);
                if (!len) break;
                const int from = segStart(w) * 1024;
                if (phase >= from && phase < from + segStep(w) * len) {
                    // Whole frames into the segment, after those of the segments before it: 5000
                    // past its start with a step of 2048 adds 2.
                    start = first + (segStep(w) ? (phase - from) / segStep(w) : 0);
                    break;
                }
                first += len;
            }
        } else if (s->phaseStep) {
            // A master phase of 20000 with a step of 2048 starts at frame 9.
            start = master->phase / s->phaseStep;
        }
    }
    if (start < 0 || start >= frames) start = 0;
    ANSetFrame(s, start);
    s->scale = q.scale;
    s->frameDuration = int16_t(float(q.animation.FrameTime()) * q.rate);
    s->weightRate = 0;
    s->advanceClock = q.advanceClock ? q.advanceClock : g_advanceClock;
    s->poseClock = q.poseClock ? q.poseClock : g_poseClock;
}

bool usable(const CAnimRequest& q) {
    const char* why = nullptr;
    if (ANCheckAnim(q.animation, &why)) return true;
    FatalError("ANStart: damaged animation (%s)\n", why ? why : "no record");
    return false;
}

AnimState* lastOf(AnimState* chain) {
    while (chain && chain->next) chain = chain->next;
    return chain;
}

} // namespace

// No range check on the rate, unlike setupState; a duration that comes out as 0 or less is raised
// to 1 in ANAdvanceOneAnim.
void ANSetRate(AnimState* s, float rate) {
    if (s) s->frameDuration = int16_t(float(s->animation.FrameTime()) * rate);
}

// Seeks without firing events. Frames are stored as deltas, so moving back restarts at frame 0 and
// steps forward again. Events before f are skipped and those on f stay due. A seek to the current
// frame returns at once and changes nothing.
void ANSetFrame(AnimState* s, int f) {
    const int frames = s->animation.Frames();
    if (f >= frames) {
        FatalError("BBBBad frame = %d (expecting %d)\n", f, frames);
        f = frames - 1;
    }
    if (f < 0) f = 0;
    if (f == s->frame) return;
    if (f < s->frame) {
        resetDecoder(s);
        s->phase = 0;
        s->phaseStep = phaseStepOf(s->animation);
        s->segmentFramesLeft = int16_t(AN_UNPOSITIONED);
        rewindEvents(s);
        s->segmentCursor = 0;
    }
    while (s->frame < f) {
        if (!nextFrame(s)) break;
        s->phase = uint16_t(s->phase + s->phaseStep);
    }
    s->segmentFramesLeft = 0x7FFF;
    if (hasSegments(s)) {
        int first = 0;
        for (int i = 0; i < s->animation.Frames(); i++) {
            const uint32_t w = segmentWord(s, i);
            const int len = segLength(w);
            if (!len) break;
            if (f < first + len) {
                s->segmentCursor = i;
                s->phaseStep = segStep(w);
                // Replaces the phase summed up while stepping: start 16, step 1024 and two frames
                // in give 16384 + 2048 = 18432.
                s->phase = uint16_t(segStart(w) * 1024 + s->phaseStep * (f - first));
                s->segmentFramesLeft = int16_t(first + len - f);
                break;
            }
            first += len;
        }
    }
    while (s->eventsLeft > 0 && rd16(eventAt(s, s->eventCursor)) < f) s->eventsLeft--, s->eventCursor++;
}

// A pointer into the ring holds until the state is stepped, rewound or freed, as decodeNextFrame
// does not write the slot being read.
const float* ANFrameData(const AnimState* s) {
    if (const float* rows = cachedRows(s)) return rows + size_t(s->frame) * AN_MAXCHANNELS;
    return s->ring[s->ringRead];
}

// Leaves s at full weight and frees the slaves right behind it. The loop relies on their previous
// links: a slave whose previous did not point to s would stay in s->next and the loop would not
// end.
void ANEndBlend(AnimState* s) {
    if (!s) return;
    s->flags = uint16_t(s->flags & ~(ANS_RAMP | ANS_HASSLAVES));
    s->weight = 1;
    s->weightRate = 0;
    while (s->next && (s->next->flags & ANS_SLAVE)) ANFreeState(nullptr, s->next);
}

void ANFreeFollowing(AnimState* s) {
    if (!s) return;
    ANEndBlend(s);
    while (s->next) ANFreeState(nullptr, s->next);
}

// Type 0 restarts the head, 1 crossfades from it, 2 adds an independent state, 3 sets a layer and
// 4 adds a blend locked to the head's frame. Null means nothing was started. The caller's request
// can be written to: its rate, and for type 4 its startFrame.
AnimState* ANStart(AnimState** chain, CAnimRequest& q) {
    if (q.type < 0 || q.type > 4) {
        FatalError("ANStart: unrecognized type (%d)\n", q.type);
        return nullptr;
    }
    if (!usable(q)) return nullptr;
    AnimState* head = *chain;
    if (q.type == 0 || (q.type == 1 && !head)) {
        AnimState* s = head;
        if (s) ANEndBlend(s);
        else if (!(s = NewAnimState())) return nullptr;
        else *chain = s;
        CAnimRequest plain = q;
        plain.flags = uint16_t(plain.flags & ~ANS_PHASESYNC);
        setupState(s, plain, nullptr);
        s->frameStart = nowOf(s->advanceClock) + q.timeOffset;
        s->flags = uint16_t(s->flags & ~(ANS_RAMP | ANS_HASSLAVES | ANS_WEIGHTED));
        s->weight = 1;
        s->weightRate = 0;
        return s;
    }
    if (q.type == 1) {
        int n = q.blendFrames;
        const AnimRecord& old = head->animation;
        if (old.Flags() & ANF_CYCLIC) {
            if (head->flags & ANS_ENDED) ANSetFrame(head, 0);
        } else if (old.Flags() & ANF_HOLD) {
            if (head->flags & ANS_ENDED) head->flags |= ANS_FINISHED;
        } else {
            // An old animation that stops can fade over just the frames it has left: at frame 24
            // of 30, a request for 10 becomes 30 - 24 - 2 = 4. With more, stepSlave would run out
            // and end the blend early.
            n = std::min(n, old.Frames() - head->frame - 2); // frames left - 1
        }
        // With no frames to blend over, the head is reused in place as a plain cut.
        if (n <= 0) {
            setupState(head, q, nullptr);
            head->frameStart = nowOf(head->advanceClock) + q.timeOffset;
            return head;
        }
        AnimState* s = NewAnimState();
        if (!s) return nullptr; // the old head plays on
        // The new state goes in front and the old head becomes its slave, stepped from here on by
        // its master and not by its own clock.
        s->next = head;
        head->previous = s;
        *chain = s;
        head->flags |= ANS_SLAVE;
        s->flags = 0;
        setupState(s, q, head);
        s->flags |= ANS_RAMP | ANS_HASSLAVES | ANS_WEIGHTED;
        s->weight = 0;
        s->weightRate = 1.0f / float(n);
        const int now = nowOf(s->advanceClock);
        // Sharing the old head's frame start keeps both on one beat, unless it is too far off:
        // with a start of 1000 and a duration of 33, a time of 1050 keeps 1000, while 1066 or
        // later starts now.
        s->frameStart = now < head->frameStart || now >= head->frameStart + 2 * head->frameDuration ? now
                                                                                                       : head->frameStart;
        s->frameStart += q.timeOffset;
        // Keep at most three states in the transition.
        AnimState* third = s->next ? s->next->next : nullptr;
        if (third && third->next && (third->next->flags & ANS_SLAVE)) {
            while (third->next && (third->next->flags & ANS_SLAVE)) ANFreeState(nullptr, third->next);
            // The third is now the last slave, so posing must give it all the weight that is left
            // and not a part of it.
            third->flags = uint16_t(third->flags & ~ANS_HASSLAVES);
        }
        return s;
    }
    if (q.type == 2) {
        AnimState* s = NewAnimState();
        if (!s) return nullptr;
        // It goes to the end because a master's slaves have to follow it directly.
        AnimState* last = lastOf(head);
        if (last) last->next = s, s->previous = last;
        else *chain = s;
        CAnimRequest plain = q;
        plain.flags = uint16_t(plain.flags & ~ANS_PHASESYNC);
        setupState(s, plain, nullptr);
        s->frameStart = nowOf(s->advanceClock) + q.timeOffset;
        s->weight = q.weight;
        if (q.weight != 1.0f) s->flags |= ANS_WEIGHTED;
        return s;
    }
    if (q.type == 3) {
        // One layer per layer slot: a new one on the slot replaces the old.
        AnimState* s = head;
        while (s && !((s->flags & ANS_LAYER) && s->animation.LayerSlot() == q.animation.LayerSlot())) s = s->next;
        const bool fresh = !s;
        if (fresh) {
            if (!(s = NewAnimState())) return nullptr;
            AnimState* last = lastOf(head);
            if (last) last->next = s, s->previous = last;
            else *chain = s;
        }
        setupState(s, q, nullptr);
        s->flags |= ANS_LAYER;
        s->frameStart = nowOf(s->advanceClock) + q.timeOffset;
        // setupState has zeroed weightRate, so a layer taking over a slot keeps the weight already
        // reached. A new one fades in: 5 blend frames give 0.2 a step.
        if (fresh) {
            s->flags |= ANS_RAMP | ANS_WEIGHTED;
            // No blend frames: the layer shows at once.
            s->weight = q.blendFrames > 0 ? 0.0f : 1.0f;
            s->weightRate = q.blendFrames > 0 ? 1.0f / float(q.blendFrames) : 0.0f;
        }
        return s;
    }
    // 4: a synchronised blend of two animations of one length.
    if (!head || head->animation.Frames() != q.animation.Frames()) return nullptr;
    // A slave already behind the head is taken over instead of adding another.
    AnimState* s = (head->flags & ANS_HASSLAVES) && head->next ? head->next : nullptr;
    if (!s) {
        if (!(s = NewAnimState())) return nullptr;
        s->next = head->next;
        if (s->next) s->next->previous = s;
        head->next = s;
        s->previous = head;
        head->flags |= ANS_HASSLAVES;
    }
    q.startFrame = int16_t(head->frame);
    // The two share out 1: a q.weight of 0.3 leaves the head 0.7, and posing gives the last slave
    // the remaining 0.3.
    head->weight = 1 - q.weight;
    CAnimRequest plain = q;
    plain.flags = uint16_t(plain.flags & ~ANS_PHASESYNC);
    setupState(s, plain, nullptr);
    s->weight = q.weight;
    s->flags |= ANS_SLAVE;
    s->frameStart = head->frameStart;
    return s;
}

namespace {

// One frame step of a slave behind its master; false when the slave ran out
// and the master's blend was ended.
bool stepSlave(AnimState* master, AnimState* s) {
    const int frames = s->animation.Frames();
    if (s->frame >= frames - 1) {
        if (s->animation.Flags() & ANF_CYCLIC) {
            ANSetFrame(s, 0);
        } else if (s->animation.Flags() & ANF_HOLD) {
            s->flags |= ANS_FINISHED;
        } else {
            // This frees s too, so the caller must not touch it after false.
            ANEndBlend(master);
            return false;
        }
    } else if (!nextFrame(s) && (s->animation.Flags() & ANF_CYCLIC)) {
        FatalError("ANAdvanceOneAnim: error advancing slave frame in %.16s\n",
                   reinterpret_cast<const char*>(s->animation.base));
    }
    s->phase = uint16_t(s->phase + s->phaseStep);
    s->weight += s->weightRate;
    return true;
}

} // namespace

// Runs a state up to its clock, one step per frameDuration gone by, so a late call catches up and
// still fires the events in between. Slaves are refused, as their master steps them. s may be
// freed on return and *chain changed.
void ANAdvanceOneAnim(AnimState** chain, AnimState* s) {
    if (!s || (s->flags & ANS_SLAVE)) return;
    if (s->frameDuration <= 0) s->frameDuration = 1; // never spin on a zero-length frame
    const int frames = s->animation.Frames();
    EVSetSender(int32_t(s->ownerWord), s->ownerObject);
    while (nowOf(s->advanceClock) >= s->frameStart + s->frameDuration) {
        if ((s->flags & ANS_HOLD) && s->frame >= frames - 1) s->flags |= ANS_FINISHED;
        if (!(s->flags & ANS_FINISHED)) {
            if (nextFrame(s)) {
                s->phase = uint16_t(s->phase + s->phaseStep);
                if (hasSegments(s) && --s->segmentFramesLeft <= 0) enterSegment(s, s->segmentCursor + 1);
            }
            fireEvents(s);
            if (s->flags & ANS_HASSLAVES) {
                for (AnimState* t = s->next; t && (t->flags & ANS_SLAVE); t = t->next)
                    if (!stepSlave(s, t)) break;
                if (!s->next || !(s->next->flags & ANS_SLAVE)) s->flags = uint16_t(s->flags & ~ANS_HASSLAVES);
            }
        }
        if (s->frame >= frames - 1) {
            if (s->flags & ANS_HOLD) {
                s->flags |= ANS_FINISHED;
            } else if (s->flags & ANS_LOOP) {
                // The wrap comes in the same step that reaches the last frame, so a running loop
                // of 33 frames passes over frame 32 and takes 32 steps a turn, as phaseStepOf
                // assumes. Events on the last frame have fired above.
                if (frames > 1 && !nextFrame(s))
                    FatalError("ANAdvanceOneAnim: error advancing master frame in %.16s\n",
                               reinterpret_cast<const char*>(s->animation.base));
                if (hasSegments(s)) {
                    enterSegment(s, 0);
                } else {
                    s->phase = 0;
                    s->segmentFramesLeft = int16_t(AN_UNPOSITIONED);
                }
                rewindEvents(s);
                fireEvents(s);
            } else if (!(s->flags & ANS_FINISHED)) {
                s->flags |= ANS_ENDED;
                if ((s->flags & ANS_CALLATEND) && s->callback) s->callback(s);
            }
        }
        // Adding the duration instead of jumping to the present keeps the remainder: from 0 with a
        // duration of 33, two steps at time 70 leave the start at 66.
        s->frameStart += s->frameDuration;
        if (!(s->flags & (ANS_ENDED | ANS_SLAVE)) && (s->flags & ANS_CALLEACHFRAME) && s->callback) s->callback(s);
        if (s->flags & ANS_ENDED) break;
        if (s->flags & ANS_RAMP) {
            s->weight += s->weightRate;
            // The rate is 1 / blend frames, so a 4-frame blend goes 0.25, 0.5, 0.75 and ends here
            // at 1, which frees the old animation.
            if (s->weight >= 1) {
                ANEndBlend(s);
            } else if (s->weight <= 0) {
                ANFreeState(chain, s);
                return;
            }
        }
    }
    if (s->flags & ANS_ENDED) {
        // Slaves left on the chain without their master would have nothing to step them.
        if (s->flags & ANS_HASSLAVES) ANEndBlend(s);
        ANFreeState(chain, s);
    }
}

void ANAdvanceAnims(AnimState** chain) {
    for (AnimState* s = *chain; s;) {
        // Taken before the step, since s may be freed. If following was freed as well, the walk
        // ends, and states beyond it catch up on the next call.
        AnimState* following = s->next;
        if (!(s->flags & ANS_SLAVE) && nowOf(s->advanceClock) >= s->frameStart + s->frameDuration)
            ANAdvanceOneAnim(chain, s);
        // The state may have freed itself or those behind it.
        s = following && (following->status & ANST_INUSE) ? following : nullptr;
    }
}

namespace {

// Brings S within half a turn of M, then: a big difference makes the state
// win (at shares of one half or more) or contribute M.
void blendAngles(float* pose, const float* m, const float* sv, float share, float total) {
    float t[3];
    bool far = false;
    for (int k = 0; k < 3; k++) {
        // Angles run 1024 to a turn: with the master at 500 and the state at -500, t becomes 524,
        // just 24 away.
        t[k] = sv[k];
        while (t[k] - m[k] > 512) t[k] -= 1024;
        while (t[k] - m[k] < -512) t[k] += 1024;
        // One axis more than 300 off, about 105 degrees, makes the whole triple far, so its three
        // angles come from one source.
        if (std::fabs(t[k] - m[k]) > 300) far = true;
    }
    for (int k = 0; k < 3; k++) {
        // Replacing drops what earlier states added, so t is scaled by total, the weight gathered
        // so far, and not by share alone.
        if (far && share >= 0.5f) pose[k] = total * t[k];
        else pose[k] += share * (far ? m[k] : t[k]);
    }
}

float clamp01(float w) {
    return std::clamp(w, 0.0f, 1.0f);
}

} // namespace

namespace {

uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Element i of the pose: a joint vector (i < joints) or an angle triple.
void blendLayer(float* pose, const float* layer, int joints, int elements, const uint8_t* entry, float share) {
    const int base = int(rd32(entry + 8));
    const uint32_t mask = rd32(entry + 16);
    const bool baseOk = base >= 0 && base < joints;
    // The mask has 32 bits, so layers leave elements from 32 on untouched.
    for (int i = 0; i < elements && i < 32; i++) {
        if (!(mask & (1u << i))) continue;
        float* p = pose + 3 * i;
        const float* l = layer + 3 * i;
        for (int k = 0; k < 3; k++) {
            float target = l[k];
            // A layer's joint vectors are relative to the base joint as it stands in the pose at
            // this moment, so a base that is itself in the mask moves the joints after it. Angles
            // are taken as they are.
            if (i < joints && baseOk) target += pose[3 * base + k];
            p[k] = share >= 0.99f ? target : (1 - share) * p[k] + share * target;
        }
    }
}

void mirrorPose(float* pose, int joints, int elements, const PliSkeletonFile* skeleton) {
    if (skeleton && skeleton->mirrorTable)
        for (int i = 0; i < elements; i++) {
            const int partner = skeleton->MirrorPartner(i);
            // Requiring partner > i swaps a pair once; a second visit would undo it.
            if (partner > i && partner < elements)
                for (int k = 0; k < 3; k++) std::swap(pose[3 * i + k], pose[3 * partner + k]);
        }
    for (int i = 0; i < elements; i++) {
        float* p = pose + 3 * i;
        // Joint vectors change sign on the first axis, angle triples on the other two.
        if (i < joints) p[0] = -p[0];
        else p[1] = -p[1], p[2] = -p[2];
    }
}

// channels counts the three root channels, but pose leaves them out and holds joint vectors first,
// then angle triples. Without a skeleton, layers are skipped. An empty chain leaves pose
// unwritten.
void poseChain(AnimState* chain, int joints, int channels, const PliSkeletonFile* skeleton, float* pose) {
    if (!chain || channels <= 3) return;
    const int n = std::min(channels, AN_MAXCHANNELS) - 3;
    const int elements = n / 3;
    const int jointFloats = std::clamp(3 * joints, 0, n);
    joints = jointFloats / 3;
    const float* master = ANFrameData(chain) + 3;
    const float w = clamp01(chain->weight);
    for (int k = 0; k < n; k++) pose[k] = w * master[k];
    // Slaves divide what the head leaves. With a head at 0.25, a second state at 0.6 that has a
    // slave takes 0.75 * 0.6 = 0.45, and the last takes 0.3, which adds up to 1.
    float rest = 1 - w, total = w;
    for (AnimState* s = chain->next; s; s = s->next) {
        float share;
        if (s->flags & ANS_HASSLAVES) {
            share = s->weight >= 1 ? rest : rest * clamp01(s->weight);
            rest -= share;
            total += share;
        } else if (s->flags & ANS_SLAVE) {
            share = rest;
            total += share;
        } else {
            // An independent state or layer stands outside the transition, so rest and total do
            // not change.
            share = clamp01(s->weight);
        }
        const float* v = ANFrameData(s) + 3;
        if (s->flags & ANS_LAYER) {
            if (skeleton && skeleton->layerTable)
                if (const uint8_t* entry = skeleton->Layer(s->animation.LayerSlot()))
                    blendLayer(pose, v, joints, elements, entry, share);
            continue;
        }
        if (share <= 0) continue;
        for (int k = 0; k < jointFloats; k++) pose[k] += share * v[k];
        for (int k = jointFloats; k + 2 < n; k += 3) blendAngles(pose + k, master + k, v + k, share, total);
    }
    if (chain->scale != 1.0f)
        for (int k = 0; k < jointFloats; k++) pose[k] *= chain->scale;
    // Mirroring comes last, so layers are flipped along with the rest by the head's flag alone.
    if (chain->flags & ANS_MIRROR) mirrorPose(pose, joints, elements, skeleton);
    chain->status |= ANST_POSED;
}

} // namespace

void ANPose(AnimState* chain, int joints, int channels, float* pose) {
    poseChain(chain, joints, channels, nullptr, pose);
}

void ANPose(AnimState* chain, const PliSkeletonFile* skeleton, float* pose) {
    // The skeleton's channels are the pose's: the animation's past its three
    // root channels.
    if (skeleton) poseChain(chain, skeleton->positional, skeleton->channels + 3, skeleton, pose);
}

// Looks for an event on the next frame without consuming it. The walk stops at the first event of
// another frame, so one still due hides later ones, and a loop's frame 0 events are not found from
// its last frame. out is untouched on 0.
int ANPeekFrameEvent(const AnimState* s, int channel, int32_t out[2]) {
    for (int i = s->eventCursor; i < s->eventCursor + s->eventsLeft; i++) {
        const uint8_t* e = eventAt(s, i);
        if (rd16(e) != s->frame + 1) break;
        if (rd16(e + 2) == channel) {
            out[0] = int32_t(rd16(e + 4));
            out[1] = int32_t(int16_t(rd16(e + 6)));
            return 1;
        }
    }
    return 0;
}

void ANGetRootOffset(const AnimState* s, float out[3]) {
    const float* f = ANFrameData(s);
    out[0] = 64 * f[0];
    out[1] = 64 * f[1];
    out[2] = f[2];
    if ((s->flags & ANS_MIRROR) && !(s->flags & ANS_ROOTNOTMIRRORED)) out[0] = -out[0], out[1] = -out[1];
}

namespace {

// The decoded frame k steps after the current one, decoding ahead as
// needed: a looping animation wraps, one that stops stays on its last
// frame, and the ring holds at most its size less one frames ahead.
const float* frameDataAhead(AnimState* s, int k) {
    const int frames = s->animation.Frames();
    if (k <= 0 || frames < 2 || (s->flags & ANS_FINISHED)) return ANFrameData(s);
    if (const float* rows = cachedRows(s)) {
        int f = s->frame + k;
        if (f >= frames) f = cyclicOrLoop(s) ? f % frames : frames - 1;
        return rows + size_t(f) * AN_MAXCHANNELS;
    }
    const int size = ringSize(s);
    if (frames <= AN_RINGSLOTS && cyclicOrLoop(s) && s->ringFrames[0] == 0) {
        // A short cycle once decoded whole: find the frame by its number.
        const int want = (s->frame + k) % frames;
        for (int slot = 0; slot < size; ++slot)
            if (s->ringFrames[slot] == want) return s->ring[slot];
    }
    k = std::min(k, size - 1);
    // The modulo counts decoded frames across the ring's end: in a ring of 8, write 1 and read 6
    // give 3.
    int ahead = (s->ringWrite - s->ringRead + size) % size;
    while (ahead < k && decodeNextFrame(s)) ++ahead;
    return s->ring[(s->ringRead + std::min(k, ahead)) % size];
}

// How many frame steps the pose clock stands past the state's frame start
// (0 when before it; the frame start itself when finished).
float stepsPast(const AnimState* s) {
    const int time = (s->flags & ANS_FINISHED) ? s->frameStart : nowOf(s->poseClock);
    const int duration = std::max<int>(s->frameDuration, 1);
    return std::max(0.0f, float(time - s->frameStart) / float(duration));
}

// The frame shown at the pose time (whole steps past the current one) and
// the one after it, interpolated by the fraction of a step that is left.
void sample(AnimState* s, float unreduced, float* out) {
    // Capped before the cast, so a clock far ahead cannot overflow the int.
    const int whole = int(std::min(unreduced, float(AN_RINGSLOTS)));
    const float fraction = unreduced - std::floor(unreduced);
    const float* a = frameDataAhead(s, whole);
    // Decoding further for b fills free slots, so a stays valid. At 2.25 steps, a is two frames
    // ahead, b three, and the result lies a quarter of the way between them.
    const float* b = frameDataAhead(s, whole + 1);
    for (int k = 0; k < AN_MAXCHANNELS; k++) out[k] = a[k] + fraction * (b[k] - a[k]);
}

} // namespace

void ANPoseBlended(AnimState* chain, const PliSkeletonFile* skeleton, float* pose) {
    if (!chain || !skeleton) return;
    ANPoseBlended(chain, skeleton->positional, skeleton->channels + 3, skeleton, pose);
}

// Works as poseChain does, but at the pose clock's time. It may decode ahead into the ring, yet
// leaves the current frame, phase, events and stored weights alone.
void ANPoseBlended(AnimState* chain, int joints, int channels, const PliSkeletonFile* skeleton, float* pose) {
    if (!chain || channels <= 3) return;
    const int n = std::min(channels, AN_MAXCHANNELS) - 3;
    const int elements = n / 3;
    const int jointFloats = std::clamp(3 * joints, 0, n);
    joints = jointFloats / 3;
    const float masterU = stepsPast(chain);
    float master[AN_MAXCHANNELS], v[AN_MAXCHANNELS];
    sample(chain, masterU, master);
    // The weight is carried on through the part step: 0.5 with a rate of 0.25, half a step on,
    // poses at 0.625.
    const float w = clamp01(std::min(1.0f, chain->weight + chain->weightRate * masterU));
    for (int k = 0; k < n; k++) pose[k] = w * master[3 + k];
    float rest = 1 - w, total = w;
    for (AnimState* s = chain->next; s; s = s->next) {
        float share;
        if (s->flags & (ANS_HASSLAVES | ANS_SLAVE)) {
            if (s->flags & ANS_HASSLAVES) {
                share = rest * clamp01(s->weight + s->weightRate * masterU);
                rest -= share;
            } else {
                share = rest;
            }
            total += share;
            // Slaves are sampled at the master's offset because stepSlave does not keep their own
            // frameStart up to date.
            sample(s, masterU, v);
        } else {
            const float u = stepsPast(s);
            share = s->weight + s->weightRate * u;
            share = (s->flags & ANS_LAYER) ? clamp01(share) : std::min(share, 1.0f);
            sample(s, u, v);
        }
        if (s->flags & ANS_LAYER) {
            if (skeleton && skeleton->layerTable)
                if (const uint8_t* entry = skeleton->Layer(s->animation.LayerSlot()))
                    blendLayer(pose, v + 3, joints, elements, entry, share);
            continue;
        }
        if (share <= 0) continue;
        for (int k = 0; k < jointFloats; k++) pose[k] += share * v[3 + k];
        for (int k = jointFloats; k + 2 < n; k += 3) blendAngles(pose + k, master + 3 + k, v + 3 + k, share, total);
    }
    if (chain->scale != 1.0f)
        for (int k = 0; k < jointFloats; k++) pose[k] *= chain->scale;
    if (chain->flags & ANS_MIRROR) mirrorPose(pose, joints, elements, skeleton);
    chain->status |= ANST_POSED;
}

// ANFreeState returns the next state, so the loop does not read the links of a freed one.
void ANFreeLayers(AnimState** chain) {
    for (AnimState* s = *chain; s;) s = (s->flags & ANS_LAYER) ? ANFreeState(chain, s) : s->next;
}

// The flag tested belongs to the animation's data, so states playing such an animation go whatever
// their own flags say.
void ANFreeFlaggedStates(AnimState** chain) {
    for (AnimState* s = *chain; s;)
        s = (s->animation.Flags() & ANF_FREEFLAGGED) ? ANFreeState(chain, s) : s->next;
}
