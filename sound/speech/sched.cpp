// The speech scheduler over one static state record.
#include "sound/speech/sched.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Bank headers mix byte orders: the key, sub-id, total and group count are little-endian, while
// sample positions and attribute tags are big-endian.
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// One queued request. A head stands for a whole phrase; continuations (cont) hang from it through
// next and are never selected or dropped on their own. time and seq together order the posts, seq
// separating those made at the same clock value.
struct Entry {
    uint32_t time;
    uint16_t seq;
    bool used;
    int db;
    bool cont;
    int next;
    SpeechEvent ev;
    uint32_t req[SPCH_REQWORDS];
};

// heads counts queued heads without their continuations. head is the last head posted and latest
// the last entry of either sort; both return to -1 when their entry is dropped. lastkey and
// repeats describe what was spoken and outlive a queue reset.
struct DbState {
    int heads = 0, latest = -1, head = -1, playstate = 0;
    uint32_t lastkey = 0xFFFF;
    int repeats = 0;
};

struct Segment {
    int bank, group, sample;
};

// One spoken request of the phrase being built; first and count mark its run in State::seg.
struct Item {
    SpeechEvent ev;
    SpeechVariant var;
    int variant;
    uint32_t req[SPCH_REQWORDS];
    int first, count; // segments
};

// Requests enter q through SPCH_postevent. SPCH_service picks a head, build_item turns it and its
// continuations into items and segments, and play_phrase hands the segments to the play callback.
// There is one phrase buffer for all databases, owned by phrasedb. posting and serving refuse
// nested calls, for instance a service call made from within the play callback.
struct State {
    bool open = false, posting = false, serving = false, hurry = false;
    SpchPlayFn play = nullptr;
    SpchTestFn test = nullptr;
    SpchReportFn report = nullptr;
    SpchAcceptFn accept = nullptr;
    SpchHooks hooks{};
    uint32_t timeoffset = 0, seed = 0;
    int rate = 0;
    std::vector<uint8_t*> banks;
    std::vector<size_t> banklen;
    DbState db[SPCH_DATABASES];
    Entry q[SPCH_QUEUE]{};
    uint16_t seq = 0;
    uint32_t lastpost = 0;
    int phrasedb = -1, items = 0, segments = 0;
    Item item[SPCH_ITEMS];
    Segment seg[SPCH_SEGMENTS];
    int agreetag = -1;
    uint32_t agreebits = 0;
    uint32_t w[6]{};
    struct {
        int value, key;
    } hist[SPCH_HISTORY];
    int histpos = 0;
};
State g;

// Without a time hook the clock stands at 0, and seq alone orders the entries.
uint32_t now() { return g.hooks.time ? g.hooks.time() : 0; }

void reset_queue() {
    for (Entry& e : g.q) e = Entry{}, e.next = -1;
    for (DbState& d : g.db) d.heads = 0, d.latest = -1, d.head = -1;
    g.hurry = false;
    g.lastpost = 0, g.seq = 0;
}

void forget() {
    for (DbState& d : g.db) d.lastkey = 0xFFFF, d.repeats = 0;
}

// Removes a head together with its chain. A continuation passed in directly is ignored, since
// freeing it alone would leave its head linked to a free slot. The step count ends the walk even
// if the links form a loop.
void drop(int i) {
    if (i < 0 || i >= SPCH_QUEUE || !g.q[i].used || g.q[i].cont) return;
    DbState& d = g.db[g.q[i].db];
    g.q[i].used = false;
    if (d.head == i) d.head = -1;
    if (d.latest == i) d.latest = -1;
    for (int n = g.q[i].next, steps = 0; n >= 0 && n < SPCH_QUEUE && g.q[n].used && g.q[n].cont && steps < SPCH_QUEUE;
         ++steps) {
        g.q[n].used = false;
        if (d.latest == n) d.latest = -1;
        n = g.q[n].next;
    }
    if (d.heads > 0) --d.heads;
}

// Takes a free slot first, then that of an expired head, then that of a head of the same database
// whose priority is no higher than p. A lifetime of 0 never expires. The head in joining is spared
// throughout, because the new continuation is about to be linked to it.
int find_room(int p, int db, int joining) {
    for (int i = 0; i < SPCH_QUEUE; ++i)
        if (!g.q[i].used) return i;
    uint32_t t = now();
    for (int i = 0; i < SPCH_QUEUE; ++i) {
        const Entry& e = g.q[i];
        if (!e.cont && i != joining && e.ev.lifetime > 0 && t - e.time > e.ev.lifetime) return drop(i), i;
    }
    for (int i = 0; i < SPCH_QUEUE; ++i) {
        const Entry& e = g.q[i];
        if (!e.cont && i != joining && e.db == db && e.ev.priority <= p) return drop(i), i;
    }
    return -1;
}

bool bank_view(int index, SpeechBankView* v) {
    if (index < 0 || size_t(index) >= g.banks.size() || !g.banks[size_t(index)]) return false;
    return SPEECH_ReadBank(g.banks[size_t(index)], g.banklen[size_t(index)], v);
}

// Length in hundredths of the time that rate counts bytes for: 8000 bytes at a rate of 16000 give
// 50. With no rate set, every length is 0.
int lengthunit(int32_t bytes) { return g.rate ? int(int64_t(bytes) * 100 / g.rate) : 0; }

// ---- Phrase items ----

struct Cand {
    // first and count mark this slot's run in the candidate list shared by all slots; group is -1
    // when the slot does not choose one.
    int bank, group, first, count;
    SpeechBankView v;
};

int32_t word(const uint32_t* req, int w) { return w >= 0 && w < SPCH_REQWORDS ? int32_t(req[w]) : 0; }

void shuffle(int* c, int count, int key) {
    for (int i = 0; i < count / 2; ++i) std::swap(c[i], c[SPCH_randnorepeat(count, key)]);
}

// Tries to fill every slot of a variant and fails if one slot finds no sample. First each slot
// collects its candidates; then mode 1 searches for a combination below the length limit, while
// the other modes draw slot by slot and honour agreement between slots.
bool try_variant(const SpeechEvent& ev, const SpeechVariant& var, const uint32_t* req, int mode, int limit, int db,
                 int* chosen, Cand* slots) {
    // Twelve is the size of the chosen, slots and pos arrays.
    if (var.slots > 12) return false;
    int mc = var.mode & 3;
    // The variant's low two mode bits restrict its use: 1 only in mode 2, 2 in any mode but 2, 0
    // everywhere, and 3 never.
    if (mc == 3 || (mc == 1 && mode != 2) || (mc == 2 && mode == 2)) return false;
    (void)ev;
    (void)db;
    // Static and therefore shared between calls; the serving flag, set by both callers of
    // build_item, keeps them from overlapping.
    static int list[SPCH_CANDIDATES];
    int used = 0;
    for (int s = 0; s < var.slots; ++s) {
        SpeechSlot sl = SPCH_readslot(var.slot(s));
        Cand& c = slots[s];
        c.group = -1;
        // Choice 1 lets a request word name the bank's sub-id, and choice 2 lets it name a group
        // inside the bank. Otherwise the bank key alone decides.
        if (sl.choice == 1) {
            if (sl.word >= SPCH_REQWORDS) return false;
            c.bank = SPCH_findbanksub(sl.bank, int(req[sl.word] & 0xFFFF));
        } else {
            c.bank = SPCH_findbank(sl.bank);
        }
        if (c.bank < 0 || !bank_view(c.bank, &c.v)) return false;
        if (sl.choice == 2) {
            int32_t gr = word(req, sl.word);
            if (sl.word >= SPCH_REQWORDS || c.v.groups == 0xFFFF || gr < 0 || gr >= c.v.groups) return false;
            c.group = gr;
        }
        c.first = used;
        int conds = std::clamp<int>(sl.conditions, 0, 4);
        int oldest = -1, oldestrec = 0, fresh = 0;
        for (int i = 0; i < c.v.count; ++i) {
            int32_t st, ln;
            if (!SPEECH_SamplePos(c.v, i, &st, &ln, c.group)) continue;
            bool ok = true;
            for (int j = 0; j < conds && ok; ++j) {
                int a = c.v.attr(i, j);
                // A sample must pass the slot's fixed mask, and may also be tested against a
                // request word used as a bit mask: with value 3 and attribute 2, bit 2 of request
                // word 3 must be set. Values 254 and 255 concern agreement and are handled in the
                // second pass.
                if (a >= 32 || !(sl.allowed[j] >> a & 1)) ok = false;
                else if (sl.value[j] >= 1 && sl.value[j] <= 253)
                    ok = sl.value[j] < SPCH_REQWORDS && (req[sl.value[j]] >> a & 1);
            }
            // In a partitioned bank a sample counts only while its enable bit is set; play_phrase
            // clears that bit once the sample is spoken.
            if (!ok || (c.group >= 0 && !c.v.ingroup(i, c.group)) || (c.v.partitioned && !c.v.enabled(i))) continue;
            // Samples still in the bank's ring of recent ones are held back. Only the one spoken
            // longest ago is remembered, as a fallback for when no fresh sample fits.
            int r = c.v.recency(i);
            if (r == 0) {
                if (used >= SPCH_CANDIDATES) break;
                list[used++] = i, ++fresh;
            } else if (r > oldestrec) {
                oldest = i, oldestrec = r;
            }
        }
        if (!fresh && oldest >= 0 && used < SPCH_CANDIDATES) list[used++] = oldest;
        c.count = used - c.first;
        if (!c.count) return false;
    }
    if (mode == 1) {
        // Shuffled first, because the search below takes the first combination that is short
        // enough and would otherwise favour low sample numbers.
        for (int s = 0; s < var.slots; ++s) shuffle(list + slots[s].first, slots[s].count, slots[s].bank);
        int pos[12] = {};
        // Counts through the combinations like an odometer with the last slot turning fastest: two
        // slots of 2 and 3 candidates go (0,0), (0,1), (0,2), (1,0) and so on. When every
        // combination is too long, the variant fails.
        for (;;) {
            int32_t total = 0;
            for (int s = 0; s < var.slots; ++s) {
                int32_t st, ln;
                SPEECH_SamplePos(slots[s].v, list[slots[s].first + pos[s]], &st, &ln, slots[s].group);
                total = int32_t(std::min<int64_t>(int64_t(total) + ln, INT32_MAX));
            }
            if (lengthunit(total) < limit) break;
            int s = var.slots - 1;
            while (s >= 0 && ++pos[s] == slots[s].count) pos[s--] = 0;
            if (s < 0) return false;
        }
        for (int s = 0; s < var.slots; ++s) chosen[s] = list[slots[s].first + pos[s]];
        return true;
    }
    // Agreement belongs to one variant, so nothing may carry over from an earlier attempt.
    g.agreetag = -1, g.agreebits = 0;
    for (int s = 0; s < var.slots; ++s) {
        SpeechSlot sl = SPCH_readslot(var.slot(s));
        Cand& c = slots[s];
        int* cl = list + c.first;
        bool agreeing = false;
        chosen[s] = -1;
        for (int j = 0; j < std::clamp<int>(sl.conditions, 0, 4); ++j) {
            // Value 254 draws a sample freely and records its attribute as the one that later
            // slots must match. The slot order matters, since a 255 slot can only agree with a
            // slot before it.
            if (sl.value[j] == 254) {
                agreeing = true;
                chosen[s] = cl[SPCH_randnorepeat(c.count, c.bank)];
                g.agreetag = c.v.tag(j);
                int a = c.v.attr(chosen[s], j);
                g.agreebits = a == 255 || a >= 32 ? 0 : 1u << a;
                break;
            }
            if (sl.value[j] == 255) {
                agreeing = true;
                // Without a matching tag no bit is set, so no candidate can agree and the variant
                // fails.
                uint32_t bits = g.agreetag == c.v.tag(j) ? g.agreebits : 0;
                shuffle(cl, c.count, c.count);
                for (int k = c.count - 1; k >= 0; --k) {
                    int a = c.v.attr(cl[k], j);
                    if (a < 32 && (bits >> a & 1)) {
                        chosen[s] = cl[k];
                        break;
                    }
                }
                if (chosen[s] >= 0) break;
            }
        }
        if (agreeing) {
            if (chosen[s] < 0) return false;
        } else {
            chosen[s] = cl[SPCH_randnorepeat(c.count, c.bank)];
        }
    }
    return true;
}

// Adds one request to the phrase buffer: it evaluates the event's parameters, puts the variants in
// random order and keeps the first one that fits the conditions and can be filled. False means the
// event is unknown, has been repeated too often or has no usable variant.
bool build_item(const uint32_t* req, int db) {
    SpeechEvent ev;
    if (!SPCH_findevent(req[0], &ev)) return false;
    DbState& d = g.db[db];
    // With a repeat limit of 2, an event spoken twice in a row is refused until a different one
    // has been spoken.
    if (ev.number == (d.lastkey & 0xFFFF) && ev.repeat > 0 && d.repeats >= ev.repeat) return false;
    int mode = d.playstate;
    // Hurry raises the mode by one, up to 2. Events without flag 1 do not use mode 1 and fall back
    // to 0, so hurry in play state 0 changes nothing for them.
    if (g.hurry) mode = std::min(mode + 1, 2);
    if (!(ev.flags & 1) && mode == 1) mode = 0;
    int limit = SPCH_shortlimit(req[0]);
    int dbid = SPCH_dbid(req[0]);

    uint8_t tested = 0, undecided = 0;
    int params = std::clamp<int>(ev.params, 0, 8);
    // Parameters are tested in the order of their request words, with those of word 0 last,
    // whatever their order in the event.
    for (int w = 1; w <= SPCH_REQWORDS; ++w) {
        int want = w == SPCH_REQWORDS ? 0 : w;
        for (int k = 0; k < params; ++k) {
            SpeechParam p = ev.param(k);
            if (p.word != want) continue;
            // Parameter 0 owns the top bit, 0x80, and parameter 7 the lowest, the layout in which
            // the variants' care and wanted masks are compared.
            uint8_t bit = uint8_t(0x80 >> k);
            int32_t value = want ? word(req, want) : 0;
            if (p.kind == 4) {
                if (word(req, p.word) != 0) tested |= bit;
            } else if (!g.test) {
                undecided |= bit;
            } else {
                // A positive answer means true, 0 false, and a negative one leaves the parameter
                // undecided, so that it excludes no variant.
                int r = g.test(req, p.code, value, dbid);
                if (r > 0) tested |= bit;
                else if (r < 0) undecided |= bit;
            }
        }
    }

    int order[256], n = 0;
    int weights[256];
    int total = 0;
    for (int v = 0; v < ev.variants; ++v) {
        SpeechVariant var;
        weights[v] = ev.variant(v, &var) ? var.weight : 0;
        total += weights[v];
    }
    // Draws the variants without replacement, so a heavier weight tends to come earlier in the
    // order while the lighter ones remain as alternatives.
    while (total > 0) {
        int r = SPCH_randnorepeat(total, -1), sum = 0;
        for (int v = 0; v < ev.variants; ++v) {
            sum += weights[v];
            if (weights[v] && sum > r) {
                order[n++] = v, total -= weights[v], weights[v] = 0;
                break;
            }
        }
    }
    // Variants of weight 0 are never drawn, but follow at the end as a last resort.
    for (int v = 0; v < ev.variants; ++v) {
        SpeechVariant var;
        if (ev.variant(v, &var) && var.weight == 0) order[n++] = v;
    }
    uint16_t mask = 0;
    // The condition word holds two bits for each request word: 1 asks whether the word is nonzero,
    // 2 whether it is not -1. A condition of 9 with word 1 = 5 and word 2 = -1 gives the mask 1,
    // and only variants requiring exactly that mask are considered.
    if (ev.condition) {
        uint32_t cw = ev.conditionword();
        for (int w = 1; w <= 16; ++w) {
            int c = cw >> (2 * (w - 1)) & 3;
            if ((c == 1 && req[w] != 0) || (c == 2 && int32_t(req[w]) != -1)) mask |= uint16_t(1 << (w - 1));
        }
    }
    for (int k = 0; k < n; ++k) {
        int v = order[k];
        if (ev.condition && ev.requiredmask(v) != mask) continue;
        SpeechVariant var;
        ev.variant(v, &var);
        // Undecided parameters are taken out of the comparison: with care 0xC0 and undecided 0x40,
        // only bit 0x80 has to match.
        uint8_t care = uint8_t(var.care & ~undecided);
        if ((tested & care) != (var.wanted & care)) continue;
        int chosen[12];
        Cand slots[12];
        if (!try_variant(ev, var, req, mode, limit, db, chosen, slots)) continue;
        if (g.phrasedb >= 0 && g.phrasedb != db) return true;
        // An item that no longer fits is left out whole. It still counts as success, so the part
        // of the phrase already built is played.
        if (g.items >= SPCH_ITEMS || g.segments + var.slots > SPCH_SEGMENTS) return true;
        g.phrasedb = db;
        Item& it = g.item[g.items++];
        it.ev = ev, it.var = var, it.variant = v, it.first = g.segments, it.count = var.slots;
        // A copy is needed because the queue entry is dropped before the phrase plays, and the
        // play callback may post into the freed slot.
        std::memcpy(it.req, req, sizeof it.req);
        for (int s = 0; s < var.slots; ++s) g.seg[g.segments++] = {slots[s].bank, slots[s].group, chosen[s]};
        return true;
    }
    return false;
}

void empty_phrase() { g.phrasedb = -1, g.items = 0, g.segments = 0; }

// Hands every segment of the buffered phrase to the play callback, marks the samples as used in
// their bank headers and empties the buffer. Returns the number of segments played.
int play_phrase(int db) {
    if (g.phrasedb != db || !g.items) return 0;
    int played = 0;
    int dbid = -1;
    for (int i = 0; i < g.items; ++i) {
        const Item& it = g.item[i];
        dbid = SPCH_dbid(it.req[0]);
        if (g.report) {
            for (int k = 0; k < std::clamp<int>(it.ev.params, 0, 8); ++k) {
                SpeechParam p = it.ev.param(k);
                if (p.kind != 0 && p.kind != 3) continue;
                // A parameter is reported only if some slot of the variant refers to its request
                // word, so the reports cover what the phrase drew on.
                bool usedword = false;
                for (int s = 0; s < it.var.slots && !usedword; ++s) {
                    SpeechSlot sl = SPCH_readslot(it.var.slot(s));
                    usedword = sl.word == p.word;
                    for (int j = 0; j < 4; ++j) usedword |= sl.value[j] == p.word;
                }
                if (usedword) g.report(it.req, p.code, word(it.req, p.word), dbid);
            }
        }
        for (int s = 0; s < it.count; ++s) {
            const Segment& sg = g.seg[it.first + s];
            SpeechBankView v;
            if (!bank_view(sg.bank, &v)) continue;
            SpeechSlot sl = SPCH_readslot(it.var.slot(s));
            if (g.report)
                for (int j = 0; j < 4; ++j) {
                    if (sl.report[j] == 255) continue;
                    // Entries 0-7 name the event parameter whose code is reported, 255 means no
                    // report, and other values report code -1. The value sent is the bit of the
                    // sample's attribute.
                    int code = sl.report[j] > 7 ? -1 : it.ev.param(sl.report[j]).code;
                    g.report(it.req, code, int32_t(1u << (v.attr(sg.sample, j) % 32)), dbid);
                }
            uint8_t* h = g.banks[size_t(sg.bank)];
            // Clearing the enable bit retires the sample until enable_run sets it again.
            if (v.partitioned) h[v.part + 1 + size_t(sg.sample / 8)] &= uint8_t(~(1 << (sg.sample % 8)));
            int32_t st = 0, ln = 0;
            SPEECH_SamplePos(v, sg.sample, &st, &ln, sg.group);
            SpeechPlayRecord rec{sg.bank, st, ln, it.req[0], db, v.subid, dbid};
            if (g.play) g.play(&rec);
            if (v.ring > 0) {
                // The ring's first byte is the next place to write and wraps at the ring's length;
                // recency() counts back from it, so the two must stay in step.
                uint8_t& wi = h[v.recent];
                if (wi >= v.ring) wi = 0;
                h[v.recent + 1 + wi] = uint8_t(sg.sample);
                wi = uint8_t((wi + 1) % v.ring);
            }
            ++played;
        }
        // Only the first item counts as spoken; its continuations belong to the same statement and
        // must not reset the repeat count.
        if (i == 0) {
            DbState& d = g.db[db];
            if ((it.req[0] & 0xFFFF) == (d.lastkey & 0xFFFF)) ++d.repeats;
            else d.lastkey = it.req[0], d.repeats = 1;
        }
    }
    empty_phrase();
    return played;
}

bool older(const Entry& a, const Entry& b) { return a.time < b.time || (a.time == b.time && a.seq < b.seq); }

// Finds the head to speak next, dropping expired ones along the way. With followonly set, only
// events listed as follow-ups of the last spoken one qualify. The highest priority wins, then the
// youngest entry, then the larger seq.
int select_best(int db, bool followonly) {
    const DbState& d = g.db[db];
    SpeechEvent last;
    bool haslist = followonly && SPCH_findevent(d.lastkey, &last) && (last.flags & 16) && last.followups;
    if (followonly && !haslist) return -1;
    uint32_t t = now() + g.timeoffset;
    int best = -1;
    uint32_t bestage = 0;
    for (int i = 0; i < SPCH_QUEUE; ++i) {
        Entry& e = g.q[i];
        if (!e.used || e.cont || e.db != db) continue;
        uint32_t age = t - e.time;
        if (e.ev.lifetime > 0 && age > e.ev.lifetime) {
            drop(i);
            continue;
        }
        // In play state 1, flagged events below the calm threshold are passed over but stay
        // queued, so they can still be chosen once the state changes.
        if (d.playstate == 1 && (e.ev.flags & 1) && e.ev.priority < SPCH_calmthreshold(e.req[0])) continue;
        if (haslist) {
            bool in = false;
            for (int f = 0; f < last.followupcount(); ++f) in |= last.followup(f) == e.ev.number;
            if (!in) continue;
        }
        if (best < 0 || e.ev.priority > g.q[best].ev.priority ||
            (e.ev.priority == g.q[best].ev.priority && (age < bestage || (age == bestage && e.seq > g.q[best].seq))))
            best = i, bestage = age;
    }
    return best;
}

} // namespace

// ---- Random numbers ----

void SPCH_seed(uint32_t s) {
    uint32_t x = s + (s << 16);
    const uint32_t add[6] = {0xF22D0E56, 0x883126E9, 0xC624DD2F, 0x0702C49C, 0x9E353F7D, 0x6FDF3B64};
    for (int i = 0; i < 6; ++i) g.w[i] = x + add[i];
    // The history is cleared along with the generator, since SPCH_randnorepeat depends on both and
    // a seed has to give the same picks each time.
    for (auto& h : g.hist) h.value = -1, h.key = 0x7FFFFFFF;
    g.histpos = 0;
}

uint32_t SPCH_rand() {
    uint32_t* w = g.w;
    uint32_t old = w[4];
    w[4] += w[5];
    uint32_t c = w[4] < old;
    for (int i = 3; i >= 1; --i) {
        old = w[i];
        w[i] = w[i] + w[i + 1] + c;
        // The equality test catches a carry that the plain comparison misses: adding 0xFFFFFFFF
        // plus a carry of 1 brings the word back to its old value although it overflowed.
        c = w[i] < old || (c && w[i] == old);
    }
    w[0] = w[0] + w[1] + c;
    // Adds 1 to the six words taken as one large number, moving to the next word only when the
    // current one wraps to 0.
    for (int i = 5; i >= 0 && ++w[i] == 0; --i)
        if (i == 0) break;
    return w[0];
}

// Scales the top 16 random bits by n instead of using a remainder: 0x8000 with n = 100 gives 50. A
// range of 0 or less gives 0.
int SPCH_randbelow(int n) { return n <= 0 ? 0 : int(((SPCH_rand() >> 16) * uint32_t(n)) >> 16); }

// Avoids the latest picks made under the same key, looking back over half the range but at most
// ten: with n = 6 the last three are avoided. After 32 failed tries it settles for the drawn value
// that was used longest ago. All keys share one history, so many draws under other keys can push a
// pick out of it.
int SPCH_randnorepeat(int n, int key) {
    int window = std::min(n / 2, 10);
    // The result is discarded, but the draw advances the generator; without it, every later pick
    // from a given seed would change.
    SPCH_randbelow(n);
    int pick = -1, oldest = -1, oldestage = -1;
    for (int tries = 0; tries < 32 && pick < 0; ++tries) {
        int r = SPCH_randbelow(n);
        int seen = 0, age = -1;
        for (int k = 0; k < SPCH_HISTORY && seen < window; ++k) {
            const auto& h = g.hist[(g.histpos - k + SPCH_HISTORY) % SPCH_HISTORY];
            if (h.key != key) continue;
            if (h.value == r) {
                age = k;
                break;
            }
            ++seen;
        }
        if (age < 0) pick = r;
        else if (age > oldestage) oldest = r, oldestage = age;
    }
    if (pick < 0) pick = oldest;
    g.histpos = (g.histpos + 1) % SPCH_HISTORY;
    g.hist[g.histpos] = {pick, key};
    return pick;
}

// ---- Lifecycle ----

int SPCH_open(SpchPlayFn play, uint32_t seed, int rate) {
    // Opening clears the callbacks and hooks, so they have to be installed after this call, not
    // before.
    g.test = nullptr, g.report = nullptr, g.accept = nullptr, g.hooks = {};
    g.play = play, g.seed = seed, g.rate = rate;
    SPCH_seed(seed);
    empty_phrase();
    g.timeoffset = 0;
    for (DbState& d : g.db) d.playstate = 0;
    SPCH_clearregistry();
    forget();
    g.banks.clear(), g.banklen.clear();
    reset_queue();
    g.posting = g.serving = false;
    g.open = true;
    return 1;
}

void SPCH_close() {
    if (g.open) {
        g.open = false;
        g.play = nullptr, g.test = nullptr, g.report = nullptr;
        // Only the pointers are forgotten; the header blocks remain their owner's to release.
        g.banks.clear(), g.banklen.clear();
        reset_queue();
        empty_phrase();
    }
    SPCH_clearregistry();
}

bool SPCH_isopen() { return g.open; }
void SPCH_setcallbacks(SpchTestFn test, SpchReportFn report) {
    if (g.open) g.test = test, g.report = report;
}
void SPCH_setaccept(SpchAcceptFn accept) {
    if (g.open) g.accept = accept;
}
SpchHooks* SPCH_hooks() { return &g.hooks; }
void SPCH_settimeoffset(uint32_t offset) { g.timeoffset = offset; }
void SPCH_setseed(uint32_t seed) { g.seed = seed; }
uint32_t SPCH_seedvalue() { return g.seed; }

// Bytes for a sample rate and width: 16000 at 16 bits gives 32000 plain, 3200 for kind 1 and 9142
// for kind 2.
int SPCH_ratevalue(int kind, int rate, int bits) {
    if (kind == 1) return rate * bits / 80;
    if (kind == 2) return rate * bits / 8 * 2 / 7;
    return rate * bits / 8;
}

// ---- Queue ----

int SPCH_postevent(const uint32_t* request) {
    if (g.posting || !request) return 0;
    g.posting = true;
    int result = 0;
    SpeechEvent ev;
    int db = SPCH_dbindex(request[0]);
    if (SPCH_findevent(request[0], &ev) && db >= 0 && db < SPCH_DATABASES) {
        DbState& d = g.db[db];
        bool cont = ev.flags & 32;
        int p = ev.priority;
        bool ok = true;
        if (cont) {
            // A continuation needs a live head to attach to, and takes over that head's priority
            // when it looks for room.
            ok = d.latest >= 0 && d.latest < SPCH_QUEUE && d.head >= 0 && d.head < SPCH_QUEUE;
            if (ok) p = g.q[d.head].ev.priority;
        } else {
            // Only heads are subject to chance, and 100 always passes. Continuations skip the
            // draw, so a phrase is not torn apart by it.
            ok = SPCH_randnorepeat(100, -1) <= ev.chance;
        }
        if (ok) {
            int joining = cont ? d.head : -1;
            int i = find_room(p, db, joining);
            if (i < 0) {
                // If a continuation finds no room, its whole phrase is dropped rather than spoken
                // incomplete.
                if (cont) drop(d.head);
            } else if (!cont || (d.latest >= 0 && d.head >= 0)) {
                uint32_t t = now();
                Entry& e = g.q[i];
                e.time = t;
                // Posts at the same clock value are numbered 0, 1, 2 and so on; a new clock value
                // starts again at 0.
                e.seq = t != g.lastpost ? 0 : uint16_t(g.seq + 1);
                g.seq = e.seq, g.lastpost = t;
                e.used = true, e.db = db, e.ev = ev, e.cont = cont, e.next = -1;
                // Copies the full SPCH_REQWORDS words, so the caller's array must be that long;
                // SPCH_postvalues pads shorter lists with zeros.
                std::memcpy(e.req, request, sizeof e.req);
                if (cont) g.q[d.latest].next = i;
                else ++d.heads, d.head = i;
                d.latest = i;
                result = 1;
            }
        }
    }
    g.posting = false;
    return result;
}

int SPCH_postvalues(uint32_t key, int count, const int32_t* values) {
    uint32_t req[SPCH_REQWORDS] = {key};
    for (int i = 0; i < std::min(count, SPCH_REQWORDS - 1); ++i) req[i + 1] = uint32_t(values[i]);
    return SPCH_postevent(req);
}

int SPCH_service(int db) {
    if (g.serving || db < 0 || db >= SPCH_DATABASES) return 0;
    g.serving = true;
    int result = 0;
    // Segments already built for this database go out first, and the queue waits for the next
    // call.
    if (g.phrasedb == db && g.items) {
        result = play_phrase(db);
    } else if (g.db[db].heads > 0) {
        int best;
        for (;;) {
            // Follow-ups of the last spoken event take precedence over everything else in the
            // queue. A refused head is dropped before the next search, which is why this loop
            // ends.
            best = select_best(db, true);
            if (best < 0) best = select_best(db, false);
            if (best < 0) break;
            if (!g.accept || g.accept(g.q[best].req) == 1) break;
            drop(best);
        }
        if (best >= 0) {
            Entry& chosen = g.q[best];
            g.hurry = false;
            // Choosing a head makes the older ones of its database obsolete unless flag 4 protects
            // them. A newer head with chance 100 sets hurry, which build_item reads, so this pass
            // has to come before the phrase is built.
            for (int i = 0; i < SPCH_QUEUE; ++i) {
                Entry& e = g.q[i];
                if (i == best || !e.used || e.cont || e.db != db) continue;
                if (older(e, chosen)) {
                    if (!(e.ev.flags & 4)) drop(i);
                } else if (e.ev.chance == 100) {
                    g.hurry = true;
                }
            }
            empty_phrase();
            bool ok = build_item(chosen.req, db);
            for (int n = chosen.next, steps = 0; ok && n >= 0 && n < SPCH_QUEUE && g.q[n].used && g.q[n].cont &&
                                                 steps < SPCH_QUEUE;
                 n = g.q[n].next, ++steps)
                ok = build_item(g.q[n].req, db);
            // Dropped only now because the loop above still follows its chain, yet before playing,
            // so that the callback sees the queue without it.
            drop(best);
            if (ok) result = play_phrase(db);
        }
    }
    g.serving = false;
    return result;
}

// Speaks the most recently posted head whatever its priority, without asking the accept callback.
// Only the head's own request is built; dropping it releases its continuations too.
int SPCH_playlatest(int db) {
    if (g.serving || db < 0 || db >= SPCH_DATABASES) return 0;
    DbState& d = g.db[db];
    if (d.latest < 0 || d.latest >= SPCH_QUEUE || d.head < 0 || d.head >= SPCH_QUEUE) return 0;
    g.serving = true;
    empty_phrase();
    int head = d.head;
    bool ok = build_item(g.q[head].req, db);
    drop(head);
    int result = ok ? play_phrase(db) : 0;
    g.serving = false;
    return result;
}

void SPCH_clearqueue() {
    reset_queue();
    forget();
}

void SPCH_forgetlast() { forget(); }

void SPCH_setplaystate(int value, int db) {
    if (db >= 0 && db < SPCH_DATABASES) g.db[db].playstate = value;
}

int SPCH_queuedheads(int db) { return db >= 0 && db < SPCH_DATABASES ? g.db[db].heads : 0; }

// Gives 0xFFFF while nothing has been spoken, and -1 for a database out of range.
int SPCH_lastspoken(int db, int* repeats) {
    if (db < 0 || db >= SPCH_DATABASES) return -1;
    if (repeats) *repeats = g.db[db].repeats;
    return int(g.db[db].lastkey & 0xFFFF);
}

// ---- Bank table ----

bool SPCH_setbanktable(int count) {
    if (count < 0) return false;
    // Every place starts out null, and SPCH_registerbank fills the first null one, so the table
    // must be sized before banks are registered.
    g.banks.assign(size_t(count), nullptr);
    g.banklen.assign(size_t(count), 0);
    return true;
}

int SPCH_bankcount() { return int(g.banks.size()); }

// Enables one of several equal runs of samples, chosen by the seed: 20 samples in 3 parts with
// seed 7 give part 1, samples 6 to 12. Bits that are already set stay set.
static void enable_run(uint8_t* h, const SpeechBankView& v) {
    int parts = h[v.part];
    if (parts <= 0) return;
    int c = int(g.seed % uint32_t(parts));
    for (int i = v.count * c / parts; i < v.count * (c + 1) / parts; ++i) h[v.part + 1 + size_t(i / 8)] |= uint8_t(1 << (i % 8));
}

// Accepts only a header in its initial state, with ring position 0 and every ring byte 255. The
// pointer itself is kept and the header is written to during play, so the block must stay writable
// and alive while it is in the table. Returns the table index, or -1 when refused or full.
int SPCH_registerbank(uint8_t* header, size_t len) {
    SpeechBankView v;
    if (!header || !SPEECH_ReadBank(header, len, &v)) return -1;
    if (v.ring > 0) {
        if (header[v.recent] != 0) return -1;
        for (int i = 0; i < v.ring; ++i)
            if (header[v.recent + 1 + size_t(i)] != 255) return -1;
    }
    for (size_t i = 0; i < g.banks.size(); ++i)
        if (!g.banks[i]) {
            g.banks[i] = header, g.banklen[i] = len;
            if (v.partitioned) enable_run(header, v);
            return int(i);
        }
    return -1;
}

const uint8_t* SPCH_bank(int index) {
    return index >= 0 && size_t(index) < g.banks.size() ? g.banks[size_t(index)] : nullptr;
}

int SPCH_findbank(int key) {
    for (size_t i = 0; i < g.banks.size(); ++i)
        if (g.banks[i] && le16(g.banks[i]) == key) return int(i);
    return -1;
}

int SPCH_findbanksub(int key, int subid) {
    for (size_t i = 0; i < g.banks.size(); ++i)
        if (g.banks[i] && le16(g.banks[i]) == key && le16(g.banks[i] + 2) == subid) return int(i);
    return -1;
}

// Makes spoken samples of the partitioned banks available again, within the run that the current
// seed selects.
void SPEECH_RefreshPartitions() {
    for (size_t i = 0; i < g.banks.size(); ++i) {
        SpeechBankView v;
        if (g.banks[i] && SPEECH_ReadBank(g.banks[i], g.banklen[i], &v) && v.partitioned) enable_run(g.banks[i], v);
    }
}

// ---- Bank headers ----

bool SPEECH_ReadBank(const uint8_t* at, size_t len, SpeechBankView* out) {
    if (!at || len < 12) return false;
    SpeechBankView v{};
    v.at = at, v.len = len;
    v.key = le16(at), v.subid = le16(at + 2);
    v.attrs = at[4] & 15, v.descs = at[4] >> 4 & 7, v.partitioned = at[4] >> 7;
    v.count = at[5], v.ring = at[6], v.unit = at[7];
    v.total = le16(at + 8), v.groups = le16(at + 10);
    // The sections follow one another: 12 fixed bytes, a row of 2 + attrs bytes for each sample,
    // the descriptors, the enable bits, the ring and the group bits. Ten samples with 2 attributes
    // and 1 descriptor put desc at 52 and part at 54.
    v.table = 12;
    v.desc = v.table + size_t(v.count) * size_t(2 + v.attrs);
    size_t end = v.desc + 2 * size_t(v.descs);
    v.part = end;
    if (v.partitioned) end += 1 + size_t((v.count + 7) / 8);
    v.recent = end;
    if (v.ring) end += 1 + size_t(v.ring);
    v.member = end;
    if (v.groups != 0xFFFF) end += (size_t(v.groups) * size_t(v.count) + 7) / 8;
    // Every section must fit the given length, because several accessors index the header without
    // checking it again. On failure *out is left untouched.
    if (end > len) return false;
    *out = v;
    return true;
}

// Outside the table the answer is 255, which the 32-bit masks of try_variant can never match.
int SpeechBankView::attr(int sample, int j) const {
    if (sample < 0 || sample >= count || j < 0 || j >= attrs) return 255;
    return at[table + size_t(sample) * size_t(2 + attrs) + 2 + size_t(j)];
}

int SpeechBankView::tag(int j) const {
    for (int d = 0; d < descs; ++d) {
        // A descriptor's top three bits name the attribute column and its low 13 bits hold the
        // tag.
        uint16_t w = be16(at + desc + 2 * size_t(d));
        if ((w >> 13) == j) return w & 0x1FFF;
    }
    return -1;
}

bool SpeechBankView::enabled(int sample) const {
    return !partitioned || (at[part + 1 + size_t(sample / 8)] >> (sample % 8) & 1);
}

bool SpeechBankView::ingroup(int sample, int group) const {
    if (groups == 0xFFFF) return true;
    // Each group has one bit for each sample, packed without padding: group 2, sample 3 of a
    // 10-sample bank is bit 23, the top bit of byte 2.
    size_t bit = size_t(group) * size_t(count) + size_t(sample);
    return at[member + bit / 8] >> (bit % 8) & 1;
}

// Returns 1 for the sample spoken last, larger numbers for earlier ones and 0 for one not in the
// ring. Adding twice the ring length keeps the index from going negative.
int SpeechBankView::recency(int sample) const {
    if (!ring) return 0;
    int wi = at[recent];
    for (int k = 1; k <= ring; ++k)
        if (at[recent + 1 + size_t((wi - k + ring * 2) % ring)] == sample) return k;
    return 0;
}

bool SPEECH_SamplePos(const SpeechBankView& b, int sample, int32_t* start, int32_t* length, int group) {
    // A refused lookup leaves nothing unset; positions are summed wide, so
    // that a damaged header (a total of 0xFFFF units of 64 KB) is refused
    // rather than wrapped.
    *start = 0, *length = 0;
    if (sample < 0 || sample >= b.count) return false;
    const uint8_t* e = b.at + b.table + size_t(sample) * size_t(2 + b.attrs);
    uint16_t w = be16(e);
    // The top bit marks an alias, whose low byte names the sample that owns the audio.
    if (w & 0x8000) {
        sample = e[1];
        if (sample >= b.count) return false;
        e = b.at + b.table + size_t(sample) * size_t(2 + b.attrs);
        w = be16(e);
        if (w & 0x8000) return false; // an alias of an alias
    }
    const int64_t unit = b.unitbytes();
    int64_t s = int64_t(w) * unit;
    int64_t end = int64_t(b.total) * unit;
    // A sample ends where the next one that is not an alias begins, or at the bank's total if none
    // follows: with positions 0, alias, 6, sample 0 is 6 units long.
    for (int i = sample + 1; i < b.count; ++i) {
        uint16_t n = be16(b.at + b.table + size_t(i) * size_t(2 + b.attrs));
        if (!(n & 0x8000)) {
            end = int64_t(n) * unit;
            break;
        }
    }
    if (end < s) return false;
    if (group > 0) {
        // Each group's audio takes up the bank's full total, so group 2 of a bank with total 50
        // lies 100 units further on. Group 0 and the -1 of no group are not shifted.
        const int64_t shift = int64_t(group) * int64_t(b.total) * unit;
        s += shift, end += shift;
    }
    if (end > INT32_MAX) return false;
    *start = int32_t(s), *length = int32_t(end - s);
    return true;
}
