// The stream pool: a few stream voices on one buffer that play the streamed
// samples of bank objects. A sample-player node holds a pool voice while it
// plays; a node of higher priority takes a voice over. The node's request is
// queued by the pool's feeder (a timer task), never from inside a node pass.
#include "sound/vesk/internal.h"

#include "sound/stream/stream.h"

#include <climits>
#include <cstring>

namespace {

constexpr int QUEUE = 2;
constexpr int SLOTS = 60;

enum : int { IDLE = 0, QUEUE_ONE = 1, QUEUE_LOOP = 2, LOOP_QUEUED = 3 };

struct PoolVoice {
    int voice;          // stream voice
    const void* holder; // the node's state, null none
    int priority;
    int state;          // pending request
    int threshold;
    uint32_t start;
    int64_t loop;       // -1: none (or already queued)
    int looped;
    int32_t key1, key2; // entries of the part playing and of the loop part behind it
    char name[STREAM_MAXNAME + 1];
};

PoolVoice* g_pool = nullptr;
int g_count = 0;

PoolVoice* held(int index, const void* holder) {
    if (!g_pool || index < 0 || index >= g_count || !holder || g_pool[index].holder != holder) return nullptr;
    return &g_pool[index];
}

void reset(PoolVoice& p) {
    p.holder = nullptr;
    p.priority = 0;
    p.state = IDLE;
    p.key1 = p.key2 = -1;
    p.loop = -1;
    p.looped = 0;
    p.name[0] = 0;
}

void stop(PoolVoice& p) {
    VESK_stopstreamvoice(p.voice);
    reset(p);
}

VeskStreamStatus status_of(int32_t key) {
    VeskStreamStatus st{};
    st.state = 3;
    if (key >= 0) VESK_streamstatus(key, &st);
    return st;
}

}  // namespace

int VESK_openstreampool(void* buffer, size_t size, int n) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    if (!buffer || n < 1 || n > 32) return VESK_ERR_ARGUMENT;
    VESK_closestreampool();
    size_t part = size / size_t(n) & ~size_t(3);
    size_t need = VESK_streamvoicesize(QUEUE, SLOTS);
    if (part < need + STREAM_MINROOM) return VESK_ERR_ARGUMENT;
    VESK_lock();
    auto* pool = static_cast<PoolVoice*>(VESK_heapalloc(sizeof(PoolVoice) * size_t(n)));
    if (!pool) {
        VESK_unlock();
        return VESK_ERR_FULL;
    }
    VeskVoiceParams params;
    VESK_initvoiceparams(&params);
    int made = 0;
    int err = 0;
    for (; made < n; ++made) {
        PoolVoice& p = pool[made];
        reset(p);
        p.voice = VESK_openstreamvoice(&params, QUEUE, SLOTS, static_cast<uint8_t*>(buffer) + part * size_t(made), part);
        if (p.voice < 0) {
            err = p.voice;
            break;
        }
    }
    if (err < 0) {
        for (int i = 0; i < made; ++i) VESK_closestreamvoice(pool[i].voice);
        VESK_heapfree(pool);
        VESK_unlock();
        return err;
    }
    g_pool = pool;
    g_count = n;
    VESK_addtimer(VESK_streampoolfeeder);
    VESK_unlock();
    return int(part - need);
}

int VESK_closestreampool() {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    VESK_lock();
    PoolVoice* pool = g_pool;
    int n = g_count;
    g_pool = nullptr;
    g_count = 0;
    if (pool) VESK_removetimer(VESK_streampoolfeeder);
    VESK_unlock();
    if (!pool) return 0;
    // Holders find their voice gone at their next pass.
    for (int i = 0; i < n; ++i) VESK_closestreamvoice(pool[i].voice);
    VESK_lock();
    VESK_heapfree(pool);
    VESK_unlock();
    return 0;
}

void VESK_streampoolfeeder() {
    VeskPredicate locked = VESK_globallockpredicate();
    if (locked && locked()) return;
    VESK_lock();
    for (int i = 0; i < g_count; ++i) {
        PoolVoice& p = g_pool[i];
        if (p.state != QUEUE_ONE && p.state != QUEUE_LOOP) continue;
        int32_t k = VESK_queuestreamfile(p.voice, p.threshold, p.name, p.start);
        if (k < 0) continue; // the queue is still full: try again next time
        if (p.state == QUEUE_ONE) {
            p.key1 = k;
            p.key2 = -1;
            p.state = IDLE;
        } else if (p.loop >= 0) {
            // The start part, then the loop part, which from now on is the
            // part queued again whenever the previous copy starts playing.
            p.key1 = k;
            p.start = uint32_t(p.loop);
            p.loop = -1;
            int32_t k2 = VESK_queuestreamfile(p.voice, p.threshold, p.name, p.start);
            p.key2 = k2 >= 0 ? k2 : -1;
            p.state = k2 >= 0 ? LOOP_QUEUED : QUEUE_LOOP;
        } else {
            p.key2 = k;
            p.state = LOOP_QUEUED;
        }
    }
    VESK_unlock();
}

// ---- What the sample-player node uses (under the engine lock) ----

int VESK_poolclaim(const void* holder, int priority) {
    if (!g_pool || !holder) return -1;
    for (int i = 0; i < g_count; ++i)
        if (!g_pool[i].holder && g_pool[i].state == IDLE) {
            g_pool[i].holder = holder;
            g_pool[i].priority = priority;
            return i;
        }
    for (int i = 0; i < g_count; ++i)
        if (g_pool[i].holder && g_pool[i].priority < priority) {
            stop(g_pool[i]); // its holder finds the voice gone at its next pass
            g_pool[i].holder = holder;
            g_pool[i].priority = priority;
            return i;
        }
    return -1;
}

int VESK_poolplay(int index, const void* holder, int threshold, const char* name, uint32_t start, int64_t loop) {
    PoolVoice* p = held(index, holder);
    if (!p || !name) return VESK_ERR_NOSUCH;
    size_t n = std::strlen(name);
    if (n > STREAM_MAXNAME) n = STREAM_MAXNAME;
    std::memcpy(p->name, name, n);
    p->name[n] = 0;
    p->threshold = threshold < 0 ? 0 : threshold > 32767 ? 32767 : threshold;
    p->start = start;
    p->loop = loop;
    p->looped = loop >= 0;
    p->key1 = p->key2 = -1;
    p->state = loop >= 0 ? QUEUE_LOOP : QUEUE_ONE;
    return 0;
}

int VESK_poolstreamvoice(int index, const void* holder) {
    PoolVoice* p = held(index, holder);
    return p ? p->voice : -1;
}

void VESK_poolstop(int index, const void* holder) {
    if (PoolVoice* p = held(index, holder)) stop(*p);
}

int VESK_poolupdate(int index, const void* holder, int32_t* remaining, int32_t* position) {
    PoolVoice* p = held(index, holder);
    if (!p) return 0;
    *remaining = INT_MAX;
    *position = 0;
    if (p->state == QUEUE_ONE || (p->state == QUEUE_LOOP && p->key1 < 0)) return 1; // not yet queued
    VeskStreamStatus first = status_of(p->key1), loop = status_of(p->key2);
    if (p->key2 >= 0 && loop.state == 2) {
        // The start part (or the previous loop copy) has played out: queue
        // the loop part once more behind this one.
        p->key1 = p->key2;
        p->key2 = -1;
        p->state = QUEUE_LOOP;
        *position = loop.position;
        return 1;
    }
    if (first.state == 2) {
        if (!p->looped) *remaining = first.remaining;
        *position = first.position;
        return 1;
    }
    if (first.state != 3 || (p->key2 >= 0 && loop.state != 3) || p->state == QUEUE_LOOP) return 1;
    stop(*p);
    return 0;
}

int VESK_streampoolvoice(int index) { return g_pool && index >= 0 && index < g_count ? g_pool[index].voice : -1; }
