/*
 * Keeps a ring of timed tokens in the shared g: a post stamps the slot at write and moves write
 * on, so a full ring overwrites its oldest token. Searches start at a slot and walk back in time
 * until a match or a token no newer than the limit. The puck source, clock and forwarding flag
 * live beside the ring and survive its being freed and created again.
 */
#include "sound/speech/tokens.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "sound/speech/sched.h"
#include "sound/game/internal.h"

namespace {
struct List {
    SpeechToken* rec = nullptr;
    int n = 0, write = 0;
    bool forward = false;
    SpeechPuckFn puck = nullptr;
    uint32_t (*ticks)() = nullptr;
} g;
} // namespace

void SPEECH_SetPuckSource(SpeechPuckFn fn) { g.puck = fn; }
void SPEECH_SetTokenClock(uint32_t (*ticks)()) { g.ticks = ticks; }

SpeechToken* SPEECH_CreateTokenList(int n) {
    SPEECH_FreeTokenList();
    if (n <= 0) return nullptr;
    g.rec = new (std::nothrow) SpeechToken[size_t(n)];
    if (!g.rec) return nullptr;
    // A fresh ring must not answer searches with whatever the block held.
    std::memset(g.rec, 0, size_t(n) * sizeof(SpeechToken));
    // Id 0 could be searched for, so blank slots carry an id of all ones.
    for (int i = 0; i < n; ++i) g.rec[i].id = 0xFFFFFFFF;
    g.n = n, g.write = 0;
    return g.rec;
}

void SPEECH_FreeTokenList() {
    delete[] g.rec;
    g.rec = nullptr, g.n = 0, g.write = 0;
}

void SPEECH_EnableForwarding(bool on) { g.forward = on; }

int SPEECH_PostToken(uint32_t id, int count, const int32_t* args) {
    if (!g.rec) return -1;
    SpeechToken& t = g.rec[g.write];
    t.time = g.ticks ? g.ticks() : aud::now();
    t.puckx = t.pucky = 0;
    // A source that fails may have written one of the two, so both go back to zero.
    if (g.puck && !g.puck(&t.puckx, &t.pucky)) t.puckx = t.pucky = 0;
    t.id = id;
    count = std::clamp(count, 0, SPEECH_TOKENARGS);
    for (int i = 0; i < count; ++i) t.args[i] = args[i];
    // The scheduler gets id and args as one run of words, which relies on args following id in
    // SpeechToken.
    if (g.forward) SPCH_postevent(&t.id);
    int next = g.write + 1;
    g.write = next == g.n ? 0 : next;
    return next;
}

int SPEECH_PostToken(uint32_t id, std::initializer_list<int32_t> args) {
    return SPEECH_PostToken(id, int(args.size()), args.begin());
}

int32_t SPEECH_GetTokenArg(int r, int a) {
    if (!g.rec || r < 0 || r >= g.n || a < 0 || a >= SPEECH_TOKENARGS) return -1;
    return g.rec[r].args[a];
}

int32_t SPEECH_GetTokenTime(int r) {
    if (!g.rec || r < 0 || r >= g.n) return -1;
    return int32_t(g.rec[r].time);
}

int SPEECH_TokenWriteIndex() { return g.rec ? g.write : -1; }

int SPEECH_FindTokenFrom(int start, uint32_t id, uint32_t limit, int k, const int32_t* filters) {
    if (!g.rec || start < 0 || start >= g.n) return -1;
    int r = start;
    for (int seen = 0; seen < g.n; ++seen) {
        const SpeechToken& t = g.rec[r];
        // The signed difference keeps the order when the tick counter wraps: time 5 against limit
        // 0xFFFFFFF0 gives 21, which is newer. Stopping here relies on times not falling from post
        // to post.
        if (int32_t(t.time - limit) <= 0) return -1;
        if (t.id == id) {
            bool match = true;
            for (int f = 0; f < k && match; ++f) {
                int a = filters[2 * f];
                match = a >= 0 && a < SPEECH_TOKENARGS && t.args[a] == filters[2 * f + 1];
            }
            if (match) return r;
        }
        r = r == 0 ? g.n - 1 : r - 1;
    }
    return -1;
}

int SPEECH_FindToken(uint32_t id, uint32_t limit, int k, const int32_t* filters) {
    if (!g.rec) return -1;
    return SPEECH_FindTokenFrom(g.write == 0 ? g.n - 1 : g.write - 1, id, limit, k, filters);
}
