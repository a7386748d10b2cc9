// The system module, its banks and the node networks of the banks' objects.
// Images are checked whole at registration and never written: bindings,
// instance tables and node states live in engine-heap side tables.
#include "sound/vesk/module.h"

#include "sound/vesk/internal.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr int MAXBANKS = 8;
constexpr int PERIOD = 10; // ms per evaluation pass
constexpr int MAXSTARTS = 32; // event-starter starts chained in one call or tick

// Values are built byte by byte in little-endian order, so an image needs no alignment and reads
// the same whatever the host's byte order.
uint32_t r32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
int32_t s32(const uint8_t* p) { return int32_t(r32(p)); }
uint16_t r16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
int16_t s16(const uint8_t* p) { return int16_t(r16(p)); }

// Size is how far the layout walk steps from one node to the next. Among the existing types only
// type 20 has kind 0: its value is copied into the linked inputs when an instance is created, and
// it takes no part in evaluation.
struct TypeInfo {
    uint8_t size; // node bytes in the image
    uint8_t kind; // 0 constant, 1 outputs in the state
};
// Indexed by type; size 0: no such type.
const TypeInfo TYPES[33] = {
    {0, 0},  {12, 1}, {12, 1}, {12, 1}, {20, 1}, {28, 1}, {24, 1}, {24, 1}, {28, 1}, {16, 1}, {16, 1},
    {20, 1}, {16, 1}, {20, 1}, {16, 1}, {12, 1}, {12, 1}, {24, 1}, {16, 1}, {16, 1}, {16, 0}, {16, 1},
    {12, 1}, {16, 1}, {16, 1}, {20, 1}, {0, 0},  {0, 0},  {12, 1}, {20, 1}, {32, 1}, {12, 1}, {12, 1},
};

// An instance is one heap block: this header, then linkstart, pairs, w and eval. The pointers lead
// into the same block, so a single free releases everything. The 16-bit eval array comes last so
// that it cannot misalign the 32-bit ones.
struct Instance {
    int32_t key;
    uint8_t active;
    uint16_t neval;
    uint16_t* eval;      // node indices
    uint32_t* linkstart; // per node: first pair; [n + 1] ends it
    uint32_t* pairs;     // source word, destination word
    int32_t* w;          // node states
};

// A node's state is a run of words from base: first nin inputs, then outs outputs, then extra
// private words. A type 4 node with 10 inputs and 3 outputs at base 0 takes 10 + 3 + 14 = 27
// words, so the next node's base is 27.
struct Node {
    uint32_t off;     // image offset
    // nout counts the output link records in the image. outs counts the output words in the state
    // and can be larger, because handlers write outputs that have no links.
    uint8_t type, nin, nout, outs;
    uint32_t base;    // first word of the node's state
    uint32_t extra;   // words after the outputs
};

// The layout shared by an object's instances. inst has maxinst entries, null where free, and live
// counts the used ones. Mode 0 objects are evaluated by the tick, mode 1 objects inside the start,
// update and stop calls. owner is the number of the event whose key selects a single instance.
struct Object {
    uint32_t off;
    uint16_t id;
    int16_t maxinst, nnodes, mode;
    uint32_t owner;
    Node* nodes;
    // links also counts the links of constants, which make no pairs, so it is an upper bound on
    // the pairs an instance needs.
    uint32_t words, links;
    Instance** inst;
    int live;
};

// image is the final address after any move, and proper is the bank's size without its embedded
// sample banks. Offsets in the tables stay relative to image. The record and its tables are freed
// by free_bank_tables, the image is not.
struct Bank {
    uint8_t* image;
    uint32_t proper;
    int version;
    uint16_t id;
    int nobjects;
    Object* objects;
    // Handles of the two embedded sample banks, -1 where there is none; unregistering releases
    // only handles that are not negative.
    int samplebank[2];
    char* name;
    // Added to the offsets in a streamed-sample record before they go to the pool voice.
    uint32_t base;
    uint32_t streamed; // image offset of the streamed-sample table, 0 none
};

// Holds the result of resolving a target's or action's ids: object and node are indices into the
// bank's tables, not the ids in the image. The bank is kept by id and looked up on use through
// bank_of.
struct Binding {
    int32_t bankid; // -1 unbound
    uint16_t object, node;
};

struct Pending {
    int32_t request[VESK_NOTIFYWORDS];
    int32_t starter;
};

// Set up and cleared with memset, so its members must stay plain data for which all zero bytes are
// a valid empty state.
struct Module {
    // The caller's image is used in place, not copied, so it has to stay readable and unmoved
    // until the module is unregistered.
    const uint8_t* image;
    int ntargets, nactions, nevents, nvars;
    uint32_t targets, actions, events, vars;
    Binding* tbind;
    Binding* abind;
    int32_t* varvalues;
    Bank* slots[MAXBANKS];
    int32_t keycounter;
    Pending pending[MAXSTARTS];
    int npending;
    int starts; // chained starts so far in this call or tick
    // Nesting of starts made by run_pending; at 4 it stops taking entries, which bounds the
    // recursion through start_locked.
    int depth;
};

Module g_mod;
bool g_have;
char g_error[160];

// Returns the error code so that a check can report and leave in one statement. Both values are
// printed as unsigned, so the formats must use at most two %u.
int fail(const char* fmt, uint32_t a = 0, uint32_t b = 0) {
    std::snprintf(g_error, sizeof g_error, fmt, a, b);
    return VESK_ERR_ARGUMENT;
}

// Compares by subtraction after off is known to be within size, so no sum can wrap. With off 90,
// bytes 20 and size 100, 20 <= 10 fails and the range is refused.
bool inside(uint64_t off, uint64_t bytes, uint64_t size) { return off <= size && bytes <= size - off; }

// ---- Module checks ----

bool check_list(const uint8_t* m, uint32_t size, const uint8_t* list, uint32_t elem, int limit) {
    // A list record is a 32-bit offset followed by a 16-bit count. An empty list passes whatever
    // its offset says, because its elements are not read.
    uint32_t off = r32(list);
    int n = s16(list + 4);
    if (n < 0) return false;
    if (n == 0) return true;
    if (!inside(off, uint64_t(n) * elem, size)) return false;
    // A limit of -1 skips the element check. With a limit the elements are read as 32-bit numbers
    // four bytes apart, so such calls must pass an elem of 4.
    if (limit >= 0)
        for (int i = 0; i < n; ++i) {
            int32_t v = s32(m + off + 4 * i);
            if (v < 0 || v >= limit) return false;
        }
    return true;
}

// Proves the ranges that later code indexes without checking: first the four tables, then each
// event's lists, then the numbers inside them. That order matters, since a record may be read only
// after the table holding it is known to fit.
int check_module(const uint8_t* m, uint32_t size) {
    if (size < 32) return fail("module image of %u bytes is too short", size);
    int nt = s16(m + 8), na = s16(m + 10), ne = s16(m + 12), nv = s16(m + 14);
    if (nt < 0 || na < 0 || ne < 0 || nv < 0) return fail("module counts are negative");
    if (!inside(r32(m + 16), uint64_t(nt) * 24, size) || !inside(r32(m + 20), uint64_t(na) * 16, size) ||
        !inside(r32(m + 24), uint64_t(ne) * 32, size) || !inside(r32(m + 28), uint64_t(nv) * 8, size))
        return fail("module tables lie past its %u bytes", size);
    for (int e = 0; e < ne; ++e) {
        const uint8_t* ev = m + r32(m + 24) + 32 * e;
        // Parameter elements are themselves 8-byte list records. Their array is bounded here with
        // no limit on content, and only then can the loop below read each one as a list of target
        // numbers.
        if (!check_list(m, size, ev, 8, -1)) return fail("event %u: bad parameter list", uint32_t(e));
        for (int i = 0; i < s16(ev + 4); ++i)
            if (!check_list(m, size, m + r32(ev) + 8 * i, 4, nt))
                return fail("event %u: parameter %u names a bad target", uint32_t(e), uint32_t(i));
        // Records 1 to 3 are the action lists that run_actions uses for start, update and stop.
        for (int l = 1; l < 4; ++l)
            if (!check_list(m, size, ev + 8 * l, 4, na)) return fail("event %u: bad action list", uint32_t(e));
    }
    for (int v = 0; v < nv; ++v)
        if (!check_list(m, size, m + r32(m + 28) + 8 * v, 4, nt))
            return fail("module variable %u names a bad target", uint32_t(v));
    return 0;
}

// ---- Bank checks and layout ----

// Words of a node's state after its outputs.
uint32_t extra_words(const uint8_t* n, int type) {
    // These sizes must match what the handlers reach through x; a handler that needs another word
    // needs it added here too.
    switch (type) {
    case 2: case 3: case 7: case 22: case 32: return 1;
    case 4: return 14;
    case 5: case 18: case 21: return 2;
    case 6: return 5;
    // No-repeat use marks (modes past 2 choose as no-repeat does).
    case 8: return 3 + (n[24] >= 2 ? uint32_t(s32(n + 16) - s32(n + 12) + 1) : 0);
    // One write index plus one entry per 10 ms pass: a delay of 250 ms takes 1 + 25 = 26 words.
    // Under 10 ms there is still one entry, so the handler's modulo has a divisor.
    case 19: return 1 + uint32_t(s32(n + 12) / PERIOD < 1 ? 1 : s32(n + 12) / PERIOD);
    case 25: return uint32_t(s32(n + 12));
    case 29: return 16;
    // Words 4 to 7 hold two 64-bit values, the step and the accumulator.
    case 31: return 8;
    default: return 0;
    }
}

// Checks what the size of a node alone does not cover: the tables it points to and the parameters
// that size its state or bound its handler's loops. It reads type-specific fields, so the caller
// must first know that the whole node lies inside the bank.
int check_node(const uint8_t* img, uint32_t proper, uint32_t streamed, const uint8_t* n, int type, int nin) {
    auto p = [n](int k) { return s32(n + k); };
    switch (type) {
    case 4: {
        uint32_t list = r32(n + 12);
        if (!inside(list, 8, proper)) return fail("sample list past the bank");
        int cnt = s16(img + list + 4);
        if (cnt < 1 || !inside(r32(img + list), uint64_t(cnt) * 4, proper)) return fail("bad sample list");
        // Entries are four bytes, the reference in the low 16 bits. From 0xC000 up its low 14 bits
        // index the streamed table: 0xC005 needs the 12 bytes at offset 60 of that table.
        for (int k = 0; k < cnt; ++k) {
            uint32_t ref = r16(img + r32(img + list) + 4 * k);
            if (ref >= 0xC000 && (!streamed || !inside(streamed + 12 * uint64_t(ref & 0x3FFF), 12, proper)))
                return fail("streamed sample %u has no record", ref & 0x3FFF);
        }
        return 0;
    }
    case 6:
        if (s16(n + 16) < 0 || !inside(r32(n + 12), uint64_t(s16(n + 16)) * 8, proper))
            return fail("envelope breakpoints past the bank");
        return 0;
    case 8:
        // Only the weighted and no-repeat modes keep a table per value.
        if (p(16) < p(12) || (n[24] != 1 && int64_t(p(16)) - p(12) > 4095))
            return fail("random range %u..%u refused", p(12), p(16));
        // The span is at most 4096 here, as wider ranges were refused just above, so the
        // subtraction cannot overflow. The table has one weight byte per value.
        if (n[24] == 0 && !inside(r32(n + 20), uint64_t(p(16) - p(12) + 1), proper))
            return fail("weight table past the bank");
        return 0;
    case 10: return p(12) < 0 || p(12) > 64 ? fail("demultiplexer of %u outputs", p(12)) : 0;
    case 17:
        if (s16(n + 16) < 1 || !inside(r32(n + 12), uint64_t(s16(n + 16)) * 2, proper))
            return fail("short table past the bank");
        return 0;
    case 19: return p(12) < 0 || p(12) > 100000 ? fail("delay of %u ms refused", p(12)) : 0;
    case 25:
        if (p(12) < 0 || p(12) > nin || !inside(r32(n + 16), uint64_t(p(12)) * 4, proper))
            return fail("edge selector table refused");
        return 0;
    case 29:
        // queue_start carries fifteen values after the event number, which is why a sixteenth
        // input is refused.
        if (p(12) < 0 || p(12) > 15 || p(12) > nin) return fail("event starter of %u inputs", p(12));
        return 0;
    case 30: {
        int width = p(28);
        if ((width != 1 && width != 2 && width != 4) || p(16) < 1 ||
            !inside(r32(n + 12), uint64_t(p(16)) * width, proper))
            return fail("sized table refused");
        return 0;
    }
    default: return 0;
    }
}

// Handlers write their outputs whether linked or not: type 4 writes three, type 10 as many as its
// parameter says, other types get room for at least one. A type 10 node with parameter 6 and 4
// link records gets 6 words.
int outputs_of(const uint8_t* n, int type, int nout) {
    if (type == 10) return s32(n + 12) > nout ? s32(n + 12) : nout;
    if (type == 4) return nout > 3 ? nout : 3;
    return nout > 1 ? nout : 1;
}

// Checks a bank image and lays out its objects' node states.
int layout_bank(Bank* b, uint8_t* img, uint32_t size) {
    // On failure the tables built so far stay attached to the bank record, and the caller frees
    // them with free_bank_tables. Nothing is written to the image.
    if (size < 56) return fail("bank image of %u bytes is too short", size);
    b->version = img[2];
    uint32_t total = r32(img + 4);
    if (total > size || total < 56) return fail("bank says %u bytes, %u read", total, size);
    uint64_t s1 = r32(img + 32), s2 = r32(img + 40);
    // The two sizes are added in 64 bits so that large values cannot wrap. With a total of 1000
    // and sample banks of 300 and 100 bytes, proper becomes 600; the 56 header bytes are always
    // left over.
    if (s1 + s2 > total - 56) return fail("sample banks larger than the bank");
    b->proper = uint32_t(total - s1 - s2);
    uint32_t o1 = r32(img + 28), o2 = r32(img + 36);
    // An embedded sample bank has to start past the bank proper, fit in the total, and contain the
    // two sizes stored at its offsets 8 and 12.
    if (o1 && (o1 < b->proper || !inside(o1, s1, total) || s1 < 20 || uint64_t(r32(img + o1 + 8)) + r32(img + o1 + 12) > s1))
        return fail("first sample bank refused");
    if (o2 && (o2 < b->proper || !inside(o2, s2, total) || s2 < 20 || uint64_t(r32(img + o2 + 8)) + r32(img + o2 + 12) > s2))
        return fail("second sample bank refused");
    if (r32(img + 44) && (s16(img + 24) < 0 || !inside(r32(img + 44), uint64_t(s16(img + 24)) * 12, b->proper)))
        return fail("record table past the bank");
    // Before version 5 there is no such offset. Zero then makes check_node refuse sample
    // references from 0xC000 up.
    b->streamed = b->version >= 5 ? r32(img + 52) : 0;
    if (b->streamed && !inside(b->streamed, 12, b->proper)) return fail("streamed-sample table past the bank");
    b->id = r16(img + 20);
    int nobj = s32(img + 12);
    // Records are longer from version 8 on, but the fields read below sit at the same offsets in
    // both sizes.
    uint32_t osize = b->version >= 8 ? 28 : 20;
    if (nobj < 0 || nobj > 4096 || !inside(r32(img + 16), uint64_t(nobj) * osize, b->proper))
        return fail("object table refused");
    b->nobjects = nobj;
    b->objects = static_cast<Object*>(VESK_heapalloc(sizeof(Object) * (nobj ? nobj : 1)));
    if (!b->objects) return VESK_ERR_FULL;
    // Zeroed so that a failure part way leaves null pointers, not stray ones, in the objects that
    // were not reached.
    std::memset(b->objects, 0, sizeof(Object) * (nobj ? nobj : 1));
    for (int i = 0; i < nobj; ++i) {
        Object& o = b->objects[i];
        const uint8_t* op = img + r32(img + 16) + osize * i;
        o.off = uint32_t(op - img);
        o.id = r16(op);
        o.maxinst = s16(op + 2);
        o.nnodes = s16(op + 4);
        o.mode = s16(op + 6);
        o.owner = r32(op + 8);
        if (o.maxinst < 0 || o.maxinst > 256 || o.nnodes < 0 || (o.mode != 0 && o.mode != 1))
            return fail("object %u refused", uint32_t(i));
        o.nodes = static_cast<Node*>(VESK_heapalloc(sizeof(Node) * (o.nnodes ? o.nnodes : 1)));
        o.inst = static_cast<Instance**>(VESK_heapalloc(sizeof(Instance*) * (o.maxinst ? o.maxinst : 1)));
        if (!o.nodes || !o.inst) return VESK_ERR_FULL;
        std::memset(o.inst, 0, sizeof(Instance*) * (o.maxinst ? o.maxinst : 1));
        // Nodes lie back to back with sizes set by their types, so each must be read to find the
        // next. words counts the state words handed out so far.
        uint32_t at = r32(op + 12), words = 0;
        for (int k = 0; k < o.nnodes; ++k) {
            // The 12-byte head common to the types is checked first, because the type needed for
            // the full size check is read from it.
            if (!inside(at, 12, b->proper)) return fail("object %u: node %u past the bank", uint32_t(i), uint32_t(k));
            const uint8_t* np = img + at;
            int type = np[4];
            if (type < 1 || type > 32 || !TYPES[type].size) return fail("node of type %u", uint32_t(type));
            if (!inside(at, TYPES[type].size, b->proper)) return fail("node %u past the bank", uint32_t(k));
            Node& nd = o.nodes[k];
            nd.off = at;
            nd.type = uint8_t(type);
            nd.nin = np[5];
            nd.nout = np[6];
            if (nd.nout && !inside(r32(np + 8), uint64_t(nd.nout) * 8, b->proper))
                return fail("node %u: output links past the bank", uint32_t(k));
            // Has to pass before the sizes below are computed, as extra_words trusts the
            // parameters: a delay at the limit of 100000 ms already takes 10001 words.
            int r = check_node(img, b->proper, b->streamed, np, type, nd.nin);
            if (r < 0) return r;
            nd.outs = uint8_t(outputs_of(np, type, nd.nout));
            nd.extra = extra_words(np, type);
            nd.base = words;
            words += nd.nin + nd.outs + nd.extra;
            at += TYPES[type].size;
        }
        o.words = words;
        // Links, now that every node's inputs are known.
        uint32_t links = 0;
        // A second pass, because a link may lead to a node later in the list whose input count was
        // not known during the first. Each link is a 16-bit node index and a 16-bit input index,
        // and both are checked so that create_instance can turn them into state words directly.
        for (int k = 0; k < o.nnodes; ++k) {
            const uint8_t* np = img + o.nodes[k].off;
            for (int j = 0; j < o.nodes[k].nout; ++j) {
                const uint8_t* ol = img + r32(np + 8) + 8 * j;
                uint32_t arr = r32(ol), cnt = r16(ol + 4);
                if (cnt && !inside(arr, uint64_t(cnt) * 4, b->proper)) return fail("link array past the bank");
                for (uint32_t l = 0; l < cnt; ++l) {
                    int dn = r16(img + arr + 4 * l), di = r16(img + arr + 4 * l + 2);
                    if (dn >= o.nnodes || di >= o.nodes[dn].nin)
                        return fail("a link to node %u input %u that does not exist", uint32_t(dn), uint32_t(di));
                }
                links += cnt;
            }
        }
        o.links = links;
    }
    return 0;
}

// Frees the tables only. Instances must already be gone, since the inst arrays that point to them
// are released here; the image belongs to the caller.
void free_bank_tables(Bank* b) {
    if (b->objects) {
        for (int i = 0; i < b->nobjects; ++i) {
            VESK_heapfree(b->objects[i].nodes);
            VESK_heapfree(b->objects[i].inst);
        }
        VESK_heapfree(b->objects);
    }
    VESK_heapfree(b->name);
    VESK_heapfree(b);
}

// ---- Bindings ----

void bind(Binding* bd, const uint8_t* rec, const Bank* b) {
    // The record names the node by bank id, object id and the 32-bit id that starts the node in
    // the image. A match is stored as indices; without one the binding keeps what it had.
    if (r16(rec) != b->id) return;
    uint16_t oid = r16(rec + 2);
    uint32_t nid = r32(rec + 4);
    for (int i = 0; i < b->nobjects; ++i) {
        if (b->objects[i].id != oid) continue;
        for (int k = 0; k < b->objects[i].nnodes; ++k)
            if (r32(b->image + b->objects[i].nodes[k].off) == nid) {
                bd->bankid = b->id;
                bd->object = uint16_t(i);
                bd->node = uint16_t(k);
                return;
            }
        return;
    }
}

// Returns the first registered bank with the id, or null for an unbound target or action, which
// callers skip.
Bank* bank_of(int32_t id) {
    if (id < 0) return nullptr;
    for (Bank* b : g_mod.slots)
        if (b && b->id == id) return b;
    return nullptr;
}

// A target record is 24 bytes: the low and high limits of its value, then from offset 8 the ids
// that bind resolves.
const uint8_t* target_rec(int t) { return g_mod.image + g_mod.targets + 24 * t; }

// ---- Instances ----

int32_t& out(Instance* in, const Node& n, int j = 0) { return in->w[n.base + n.nin + j]; }

// Silences the voices held by type 4 nodes. Pool voices are stored as index + 1 so that 0 can mean
// none, hence the subtraction.
void stop_players(Bank* b, Object& o, Instance* in) {
    for (int k = 0; k < o.nnodes; ++k) {
        const Node& n = o.nodes[k];
        if (n.type != 4) continue;
        int32_t* x = &in->w[n.base + n.nin + n.outs];
        if (x[0] >= 0xC000 && x[2]) VESK_poolstop(x[2] - 1, x);
        else if (out(in, n) && x[2]) VESK_stopvoice(x[2]);
        x[2] = 0;
    }
    (void)b;
}

// Does nothing for an empty slot, so the unregister loop can sweep them all. The players are
// stopped before the block is freed because the pool was given pointers into this instance's
// state.
void free_instance(Bank* b, Object& o, int slot) {
    Instance* in = o.inst[slot];
    if (!in) return;
    o.inst[slot] = nullptr;
    --o.live;
    stop_players(b, o, in);
    VESK_heapfree(in);
}

// Builds one instance's state and evaluation order and returns its slot or a negative error. The
// instance enters the table only at the end, so a failed allocation leaves the object unchanged.
int create_instance(Bank* b, Object& o, int32_t key) {
    // This test also ends the search below: with fewer live instances than slots, a null entry
    // must exist.
    if (o.live >= o.maxinst) return VESK_ERR_NOSLOT;
    int slot = 0;
    while (o.inst[slot]) ++slot;
    // For 3 nodes, 2 links and 20 words this is the header plus 8 for eval, 16 for linkstart, 16
    // for pairs, 80 for state and 8 spare bytes.
    size_t bytes = sizeof(Instance) + 2 * size_t(o.nnodes + 1) + 4 * size_t(o.nnodes + 1) + 8 * size_t(o.links) +
                   4 * size_t(o.words) + 8;
    uint8_t* block = static_cast<uint8_t*>(VESK_heapalloc(bytes));
    if (!block) return VESK_ERR_FULL;
    std::memset(block, 0, bytes);
    Instance* in = reinterpret_cast<Instance*>(block);
    in->key = key;
    in->active = 1;
    uint8_t* at = block + sizeof(Instance);
    in->linkstart = reinterpret_cast<uint32_t*>(at);
    at += 4 * size_t(o.nnodes + 1);
    in->pairs = reinterpret_cast<uint32_t*>(at);
    at += 8 * size_t(o.links);
    in->w = reinterpret_cast<int32_t*>(at);
    at += 4 * size_t(o.words);
    in->eval = reinterpret_cast<uint16_t*>(at);
    const uint8_t* img = b->image;
    for (int k = 0; k < o.nnodes; ++k) {
        const Node& n = o.nodes[k];
        // Zero would count as a running counter with no time elapsed, so the cleared state is not
        // enough for type 18.
        if (n.type == 18) out(in, n, n.outs + 1) = -1; // counter stopped
    }
    // Evaluation order and link pairs.
    uint32_t npairs = 0;
    // One temporary block holds two byte arrays: how many inputs of each node are fed by placed
    // nodes, and which nodes are placed.
    uint8_t* ready = static_cast<uint8_t*>(VESK_heapalloc(size_t(o.nnodes) * 2 + 2));
    if (!ready) {
        VESK_heapfree(block);
        return VESK_ERR_FULL;
    }
    uint8_t* placed = ready + o.nnodes + 1;
    for (int k = 0; k < o.nnodes; ++k) {
        // Type 22 starts with one input credited, so a single-input node of this type can be
        // placed before its source. That opens a feedback loop: it passes on the value left from
        // the previous pass.
        ready[k] = o.nodes[k].type == 22 ? 1 : 0;
        placed[k] = 0;
    }
    // Appends node k to the evaluation order, credits the nodes it feeds and records its links. A
    // constant writes its value into the destination inputs once and makes no pairs; other nodes
    // get one source and destination pair per link.
    auto place = [&](int k) {
        const Node& n = o.nodes[k];
        placed[k] = 1;
        if (TYPES[n.type].kind != 0) in->eval[in->neval++] = uint16_t(k);
        in->linkstart[k] = npairs;
        const uint8_t* np = img + n.off;
        for (int j = 0; j < n.nout; ++j) {
            const uint8_t* ol = img + r32(np + 8) + 8 * j;
            for (uint32_t l = 0; l < r16(ol + 4); ++l) {
                int dn = r16(img + r32(ol) + 4 * l), di = r16(img + r32(ol) + 4 * l + 2);
                // Stops at 255 so that the byte cannot wrap to zero; an input count is a byte too,
                // so 255 satisfies any node.
                if (ready[dn] < 255) ++ready[dn];
                uint32_t dst = o.nodes[dn].base + di;
                if (TYPES[n.type].kind == 0) {
                    in->w[dst] = s32(np + 12);
                } else {
                    in->pairs[2 * npairs] = n.base + n.nin + j;
                    in->pairs[2 * npairs + 1] = dst;
                    ++npairs;
                }
            }
        }
    };
    // A node's pairs are contiguous from linkstart; their count is its
    // number of links (pair_count).
    if (b->version >= 8) {
        // From version 8 on the image's own node order is the evaluation order.
        for (int k = 0; k < o.nnodes; ++k) place(k);
    } else {
        // Older banks are sorted here: nodes without inputs first, then repeated passes place a
        // node once enough links reach it. For a chain A to B to C, placing A credits B and
        // placing B credits C. A type 28 node with inputs stays out, as evaluate reads its input
        // directly, and nodes short of credits are not evaluated.
        for (int k = 0; k < o.nnodes; ++k)
            if (o.nodes[k].nin == 0) place(k);
        for (bool more = true; more;) {
            more = false;
            for (int k = 0; k < o.nnodes; ++k) {
                const Node& n = o.nodes[k];
                if (placed[k] || n.nin == 0 || n.type == 28 || ready[k] < n.nin) continue;
                place(k);
                more = true;
            }
        }
    }
    VESK_heapfree(ready);
    o.inst[slot] = in;
    ++o.live;
    return slot;
}

// Pairs of node k: from linkstart[k], as many as its links (non-constant).
uint32_t pair_count(const uint8_t* img, const Node& n) {
    uint32_t c = 0;
    for (int j = 0; j < n.nout; ++j) c += r16(img + r32(img + n.off + 8) + 8 * j + 4);
    return c;
}

// Finds the last type 28 node, the one whose first input ends an instance, or -1 when the object
// has none.
int stop_node(const Object& o) {
    for (int k = o.nnodes - 1; k >= 0; --k)
        if (o.nodes[k].type == 28) return k;
    return -1;
}

// ---- Node handlers ----

int32_t clampi(int64_t v, int64_t lo, int64_t hi) { return int32_t(v < lo ? lo : v > hi ? hi : v); }

// Filled on the first call. The 257th entry is the peak, 65535, and lets the falling quarters read
// the table backwards as 256 - i without a special case.
uint16_t quarter_sine(int i) {
    static uint16_t table[257];
    static bool made = false;
    if (!made) {
        for (int k = 0; k <= 256; ++k) {
            double s = 65535.0 * __builtin_sin(k * 3.14159265358979323846 / 512.0);
            table[k] = uint16_t(s + 0.5);
        }
        made = true;
    }
    return table[i];
}

// sin(phase) x 65535 for a 16-bit phase.
int32_t sine16(uint32_t phase) {
    phase &= 0xFFFF;
    // The upper ten bits split into a quarter and a position in it. Phase 0x5000 gives index 320,
    // so quarter 1 and position 64, and reads entry 192: the sine of 112.5 degrees equals that of
    // 67.5.
    int idx = int(phase >> 6) & 0x3FF;
    int q = idx >> 8, i = idx & 0xFF;
    switch (q) {
    case 0: return quarter_sine(i);
    case 1: return quarter_sine(256 - i);
    case 2: return -int32_t(quarter_sine(i));
    default: return -int32_t(quarter_sine(256 - i));
    }
}

// The two further controls of a sample player (inputs 8 and 9) are the
// voice's filters; an unlinked input (0) means no filter.
uint16_t filter_a(int32_t v) { return v > 0 ? uint16_t(clampi(v, 1, 65535)) : 65535; }
// Zero is already the neutral value for this filter, so unlike filter_a it needs no special case.
uint16_t filter_b(int32_t v) { return uint16_t(clampi(v, 0, 65535)); }

// Sends input k (and its partner) of a sample player to the stream voice sv.
void send_stream(int sv, int k, const int32_t* in) {
    // Direction and filters are set in pairs, so either index of a pair sends both values. A speed
    // of zero or less is not sent, and levels are scaled from 0..32767 to 0..127.
    switch (k) {
    case 0: VESK_setstreampitch(sv, clampi(in[0], 0, 65535)); break;
    case 1: if (in[1] > 0) VESK_setstreamspeed(sv, clampi(in[1], 1, 65535)); break;
    case 2: VESK_setstreamlevel(sv, clampi(in[2], 0, 32767) / 256); break;
    case 3: case 4: VESK_setstreamdirection(sv, in[3], clampi(in[4], -16384, 16383)); break;
    case 5: VESK_setstreamsend(sv, clampi(in[5], 0, 127)); break;
    case 8: case 9: VESK_setstreamfilters(sv, filter_a(in[8]), filter_b(in[9])); break;
    default: break;
    }
}

// Starts a streamed sample (reference 0xC000 and above) on a pool voice.
void start_streamed(Bank* b, int32_t* o, int32_t* x, const int32_t* in) {
    const uint8_t* rec = b->image + b->streamed + 12 * uint32_t(x[0] & 0x3FFF);
    // The stream is opened by the bank's name, so a bank without one claims no voice and the node
    // goes idle.
    int pv = b->name ? VESK_poolclaim(x, rec[2]) : -1;
    if (pv < 0) {
        o[0] = o[1] = o[2] = 0;
        return;
    }
    // The loop offset counts only when bit 0 of the record's fourth byte is set; otherwise -1 is
    // passed.
    int64_t loop = rec[3] & 1 ? int64_t(b->base) + r32(rec + 8) : -1;
    VESK_poolplay(pv, x, r16(rec), b->name, b->base + r32(rec + 4), loop);
    x[2] = pv + 1;
    o[0] = 1;
    o[1] = INT_MAX;
    o[2] = 0;
    int sv = VESK_poolstreamvoice(pv, x);
    // Index 3 also sends input 4 and index 8 also sends input 9, so these six calls cover the
    // eight controls.
    for (int k : {0, 2, 3, 5, 8, 1}) send_stream(sv, k, in);
}

// Works on changes of input 7: 1 starts a sample if the node is idle, a return to 0 stops it.
// While a voice sounds, each pass refreshes the outputs and sends only the controls that changed.
// Output 0 is the busy flag, 1 the time remaining and 2 the position in milliseconds.
void player(Bank* b, Instance* in, const Node& n) {
    const uint8_t* np = b->image + n.off;
    int32_t* i = &in->w[n.base];
    int32_t* o = &in->w[n.base + n.nin];
    int32_t* x = o + n.outs; // 0 reference, 1 previous play, 2 voice key or pool voice + 1, 3.. last inputs sent
    int32_t v[10];
    // Missing inputs read as zero, so nodes with fewer than ten inputs share the code below.
    for (int k = 0; k < 10; ++k) v[k] = k < n.nin ? i[k] : 0;
    int play = v[7], prev = x[1];
    bool streamed = x[0] >= 0xC000;
    if (play == 1 && prev != 1 && !o[0]) {
        const uint8_t* list = b->image + r32(np + 12);
        int cnt = s16(list + 4), pick = v[6];
        // The choice is held within the list; check_node guarantees at least one entry.
        pick = pick < 0 ? 0 : pick >= cnt ? cnt - 1 : pick;
        x[0] = r16(b->image + r32(list) + 4 * pick);
        streamed = x[0] >= 0xC000;
        // Remembers the values the voice starts with, so the change tests below do not send them
        // again.
        for (int k = 0; k < 10; ++k) x[3 + k] = v[k];
        // References 0x4000 to 0x7FFF are samples of the first embedded bank, numbered by the low
        // 14 bits: 0x4003 is sample 3.
        if (x[0] >= 0x4000 && x[0] < 0x8000 && b->samplebank[0] >= 0) {
            VeskVoiceParams p;
            VESK_initvoiceparams(&p);
            p.pitchmul = uint16_t(clampi(v[0], 0, 65535));
            if (v[1] > 0) p.speed = uint16_t(clampi(v[1], 1, 65535));
            p.volume = uint8_t(clampi(v[2], 0, 32767) / 256);
            p.direction = uint16_t(v[3]);
            p.elevation = int16_t(clampi(v[4], -16384, 16383));
            p.send = uint8_t(clampi(v[5], 0, 127));
            p.filtera = filter_a(v[8]);
            p.filterb = filter_b(v[9]);
            int32_t key = VESK_startsample(b->samplebank[0], x[0] & 0x3FFF, &p);
            // An error code or zero becomes "no voice", which also leaves the busy output at 0.
            x[2] = key > 0 ? key : 0;
            o[0] = x[2] ? 1 : 0;
            o[1] = x[2] ? INT_MAX : 0;
            o[2] = 0;
        } else if (streamed) {
            start_streamed(b, o, x, v);
        }
        // References 0x8000-0xBFFF have no player: they play nothing.
    } else if (play == 2 && !o[0]) {
        // Clears the input word itself, not the local copy, so the request is gone on the next
        // pass unless a link writes it again.
        if (n.nin > 7) i[7] = 0;
    } else if (play == 0 && prev != 0 && o[0]) {
        if (streamed && x[2]) VESK_poolstop(x[2] - 1, x);
        else if (x[2]) VESK_stopvoice(x[2]);
        x[2] = 0;
        o[0] = o[1] = o[2] = 0;
    }
    x[1] = play;
    if (!o[0] || !x[2]) return;
    // Stores the new value as it compares, so it must run exactly once per control and pass.
    auto changed = [&](int k) {
        bool c = v[k] != x[3 + k];
        x[3 + k] = v[k];
        return c;
    };
    if (streamed) {
        if (!VESK_poolupdate(x[2] - 1, x, &o[1], &o[2])) {
            x[2] = 0;
            o[0] = o[1] = o[2] = 0;
            return;
        }
        int sv = VESK_poolstreamvoice(x[2] - 1, x);
        // Called ahead of the tests below because || skips its right side when the left is true:
        // written inline, a change of input 3 could stay unrecorded and be sent again later.
        bool d = changed(3), f = changed(8);
        for (int k : {0, 1, 2, 5})
            if (changed(k)) send_stream(sv, k, v);
        if (changed(4) || d) send_stream(sv, 3, v);
        if (changed(9) || f) send_stream(sv, 8, v);
        return;
    }
    // A key that no longer resolves means the voice ended by itself; clearing the outputs lets
    // input 7 start the node again.
    if (VESK_voiceindex(x[2]) < 0) {
        x[2] = 0;
        o[0] = o[1] = o[2] = 0;
        return;
    }
    int32_t rem = VESK_remaining(x[2]);
    // The bound keeps the multiplication in range, and negative values count as endless: 250 ticks
    // give 2500 ms.
    o[1] = rem < 0 || rem > INT_MAX / 10 ? INT_MAX : rem * 10; // ticks of 10 ms
    int32_t pos = VESK_voiceposition(x[2]);
    const VeskVoice* vc = VESK_voice(VESK_voiceindex(x[2]));
    // Frames to milliseconds in 64 bits: frame 11025 at 22050 Hz gives 500.
    if (pos >= 0 && vc && vc->rate) o[2] = int32_t(int64_t(pos) * 1000 / vc->rate);
    int32_t key = x[2];
    if (changed(0)) VESK_setpitchmul(key, clampi(v[0], 0, 65535));
    if (changed(1) && v[1] > 0) VESK_setspeed(key, clampi(v[1], 1, 65535));
    if (changed(2)) VESK_setlevel(key, clampi(v[2], 0, 32767) / 256);
    bool d = changed(3);
    if (changed(4) || d) VESK_setdirection(key, v[3], clampi(v[4], -16384, 16383));
    if (changed(5)) VESK_setsend(key, 0, clampi(v[5], 0, 127));
    if (changed(8)) VESK_setfiltera(key, filter_a(v[8]));
    if (changed(9)) VESK_setfilterb(key, filter_b(v[9]));
}

// Drops the request without notice when the queue is full or the chain's start budget is spent.
// Unused values are zeroed so that the request has a fixed form.
void queue_start(int32_t starter, int32_t event, const int32_t* values, int count) {
    if (g_mod.npending >= MAXSTARTS || g_mod.starts >= MAXSTARTS) return;
    Pending& p = g_mod.pending[g_mod.npending++];
    p.starter = starter;
    p.request[0] = event;
    for (int k = 0; k < 15; ++k) p.request[1 + k] = k < count ? values[k] : 0;
}

// Runs one node for one pass of 10 ms. It reads and writes only that node's words; evaluate
// carries the outputs onward. An input the node does not have reads as 0.
void handle(Bank* b, Instance* in, const Node& n) {
    const uint8_t* np = b->image + n.off;
    int32_t* i = &in->w[n.base];
    int32_t* o = &in->w[n.base + n.nin];
    int32_t* x = o + n.outs;
    auto p = [np](int k) { return s32(np + k); };
    auto input = [&](int k) { return k < n.nin ? i[k] : 0; };
    switch (n.type) {
    case 1: case 20: case 28: break;
    case 2: case 3:
        // Turns a written value into a pulse of one pass: the first pass marks it and lets it
        // through the links, the second puts the output back to 0.
        if (o[0] >= 1) {
            if (x[0] == 0) x[0] = 1;
            else { x[0] = 0; o[0] = 0; }
        }
        break;
    case 4: player(b, in, n); break;
    case 5:
        // A trigger with hysteresis: entering p(12)..p(16) raises the output for two passes, and
        // it can fire again only after the input has been seen in p(20)..p(24).
        if (input(0) >= p(12) && input(0) <= p(16) && !x[1]) { x[1] = 1; x[0] = 1; o[0] = 1; }
        else if (x[0] > 0) --x[0];
        else if (input(0) >= p(20) && input(0) <= p(24) && x[1]) { x[1] = 0; o[0] = 0; }
        else o[0] = 0;
        break;
    case 6: {
        // x: 0 segment, 1 elapsed ms, 2 segment start level, 3 released, 4 previous gate
        const uint8_t* bp = b->image + r32(np + 12);
        int count = s16(np + 16), rel = s16(np + 18), gate = input(0);
        // A gate going from 0 to 1 restarts the envelope at its initial level.
        if (gate == 1 && x[4] == 0) { o[0] = p(20); x[0] = 0; x[1] = 0; x[2] = p(20); x[3] = 0; }
        if (gate == 3 && !x[3]) {
            x[3] = 1;
            // On release the envelope jumps forward to segment rel - 1, starting from the level of
            // the breakpoint before it. If it is already there or beyond, it carries on.
            if (x[0] < rel - 1 && rel >= 2 && rel - 1 < count) {
                x[0] = rel - 1; x[1] = 0; x[2] = s32(bp + 8 * (rel - 2) + 4); o[0] = x[2];
            }
        }
        if (gate == 1 || gate == 3) {
            x[1] += PERIOD;
            // Skips every segment that is complete and carries the leftover time into the next. A
            // segment of zero length drops the elapsed time, so its level is reached at once.
            while (x[0] < count && x[1] >= s32(bp + 8 * x[0])) {
                x[1] -= s32(bp + 8 * x[0]) > 0 ? s32(bp + 8 * x[0]) : x[1];
                x[2] = s32(bp + 8 * x[0] + 4);
                ++x[0];
            }
            if (x[0] >= count) o[0] = 0;
            else {
                int32_t dur = s32(bp + 8 * x[0]), lvl = s32(bp + 8 * x[0] + 4);
                // Linear between the levels: from 0 to 1000 over 100 ms, 30 ms in, gives 300. The
                // division is guarded against a zero length.
                o[0] = int32_t(x[2] + (int64_t(lvl) - x[2]) * x[1] / (dur > 0 ? dur : 1));
            }
        } else if (gate == 0) o[0] = 0;
        x[4] = gate;
        break;
    }
    case 7: {
        bool rise = input(0) > 0 && x[0] <= 0;
        x[0] = input(0);
        // An input 1 inside the range sets the value directly and wins over a step. Otherwise each
        // rise of input 0 moves one up or down and wraps at the ends of the range.
        if (input(1) >= p(12) && input(1) <= p(16)) o[0] = input(1);
        else if (rise) {
            if (p(20)) o[0] = o[0] + 1 > p(16) ? p(12) : o[0] + 1;
            else o[0] = o[0] - 1 < p(12) ? p(16) : o[0] - 1;
        }
        break;
    }
    case 8: {
        // x: 0 previous input, 1 cycle start, 2 chosen this cycle, 3.. use counts
        bool rise = input(0) > 0 && x[0] <= 0;
        x[0] = input(0);
        // A new value is drawn only when input 0 rises above zero; until then the output holds the
        // last one.
        if (!rise) break;
        uint32_t r = VESK_random();
        int mode = np[24];
        if (mode == 1) {
            // The range may span every 32-bit value.
            uint64_t wide = uint64_t(int64_t(p(16)) - p(12)) + 1;
            o[0] = int32_t(int64_t(p(12)) + int64_t(r % wide));
            break;
        }
        uint32_t span = uint32_t(p(16) - p(12) + 1);
        if (mode == 0) {
            const uint8_t* wt = b->image + r32(np + 20);
            // Weights are in percent and summed until they exceed the draw. With weights 50, 30,
            // 20 and a draw of 60 the sums are 50 and 80, so the second value is taken. If the sum
            // never exceeds the draw, the top of the range stands.
            uint32_t s = r % 100, sum = 0;
            o[0] = p(16);
            for (uint32_t k = 0; k < span; ++k)
                if ((sum += wt[k]) > s) { o[0] = p(12) + int32_t(k); break; }
        } else {
            int32_t* used = x + 3;
            // Once every value has been used the marks are cleared and a new cycle begins. This
            // also guarantees that the search below finds an unused one.
            if (uint32_t(x[2]) >= span) {
                for (uint32_t k = 0; k < span; ++k) used[k] = 0;
                x[2] = 0;
            }
            // Searches upward from a random place and wraps: with a span of 4, a start of 2 and
            // values 2 and 3 used, it takes 0.
            uint32_t start = r % span, k = start;
            while (used[k]) k = (k + 1) % span;
            used[k] = 1;
            ++x[2];
            o[0] = p(12) + int32_t(k);
        }
        break;
    }
    // Input 0 names the input to pass on. Below 1 gives 0, and a number past the last input passes
    // on input 0 itself.
    case 9: o[0] = input(0) < 1 ? 0 : input(input(0) < n.nin ? input(0) : 0); break;
    case 10:
        // Selection counts from 1; the outputs not selected are set to 0 on each pass.
        for (int k = 0; k < p(12); ++k) o[k] = input(0) == k + 1 ? input(1) : 0;
        break;
    case 11: {
        int64_t s = 0;
        for (int k = 0; k < p(12) && k < n.nin; ++k) s += input(k);
        o[0] = clampi(s < p(16) ? s : p(16), INT_MIN, INT_MAX);
        break;
    }
    case 12: o[0] = clampi(int64_t(input(0)) - input(1) > p(12) ? int64_t(input(0)) - input(1) : p(12), INT_MIN, INT_MAX); break;
    case 13: {
        int64_t v = input(0);
        // p(12) is the divisor taken out after each factor, so it stands for one: with 127, inputs
        // 127 and 64 give 64. Clamping each step keeps the 64-bit product in range.
        for (int k = 1; k < p(16) && k < n.nin; ++k) v = p(12) ? clampi(v * input(k) / p(12), INT_MIN, INT_MAX) : 0;
        o[0] = int32_t(v);
        break;
    }
    case 14: {
        int64_t v = int64_t(input(0)) * input(1);
        o[0] = clampi(v < p(12) ? v : p(12), INT_MIN, INT_MAX);
        break;
    }
    // Refusing divisors of zero or less also avoids dividing INT_MIN by -1, which does not fit.
    case 15: o[0] = input(1) <= 0 ? 0 : input(0) / input(1); break;
    // Any remainder by -1 is 0, and computing it for INT_MIN would overflow.
    case 16: o[0] = input(1) == 0 || (input(1) == -1) ? 0 : input(0) % input(1); break;
    case 17: {
        const uint8_t* t = b->image + r32(np + 12);
        int count = s16(np + 16), lo = s16(np + 18), hi = s16(np + 20);
        // The limits may be given in either order, for a table read backwards. With lo 0, hi 100
        // and 11 entries, input 55 gives index 5.
        int64_t xv = clampi(input(0), lo < hi ? lo : hi, lo < hi ? hi : lo);
        int64_t idx = hi == lo ? 0 : (xv - lo) * (count - 1) / (hi - lo);
        o[0] = s16(t + 2 * clampi(idx, 0, count - 1));
        break;
    }
    case 18: {
        bool rise = input(0) > 0 && x[0] <= 0;
        x[0] = input(0);
        // The output lasts one pass, then the counter stops at -1 until the next rise.
        if (o[0]) { o[0] = 0; x[1] = -1; }
        if (rise) x[1] = 0;
        else if (x[1] >= 0) {
            x[1] += PERIOD;
            // Input 1 shortens the time only when the node has it, because a missing input would
            // read as 0 and end the count at once. With p(12) at 30 the output comes on the third
            // pass after the rise.
            if ((n.nin > 1 && x[1] >= input(1)) || x[1] >= p(12)) o[0] = 1;
        }
        break;
    }
    case 19: {
        int entries = p(12) / PERIOD < 1 ? 1 : p(12) / PERIOD;
        int32_t* buf = x + 1;
        // A ring with one entry per pass. At 50 ms it has 5 entries, and a delay of 20 ms reads
        // two behind the one just written; zero returns the current input. The longest reachable
        // delay is one entry less than the ring.
        x[0] = (x[0] + 1) % entries;
        buf[x[0]] = int16_t(clampi(input(0), -32768, 32767));
        int back = clampi(input(1) / PERIOD, 0, entries - 1);
        o[0] = buf[(x[0] - back + entries) % entries];
        break;
    }
    case 21: {
        uint32_t step;
        if (n.nin >= 2) {
            // A cycle is 65536 phase units, so a period of 1000 ms advances 655 units a pass. The
            // period is held to at least 1 to avoid dividing by zero.
            int64_t s = int64_t(PERIOD) * 65536 / (input(0) > 1 ? input(0) : 1);
            step = s >= 65536 ? 0xFFFFFFFFu : uint32_t(s);
        } else step = uint32_t(x[1]);
        x[0] = int32_t((uint32_t(x[0]) + step) & 0xFFFF);
        uint32_t ph = uint32_t(x[0]);
        int64_t a = n.nin >= 2 ? input(1) : input(0);
        bool uni = s16(np + 14) == 1;
        // Waveforms 0 sine, 1 square, 2 rising ramp, otherwise triangle. uni maps them to 0..a
        // instead of -a..a: at phase 8192 and amplitude 100 the triangle gives 25, or -50 without
        // it.
        switch (s16(np + 12)) {
        case 0: { int64_t s = a * sine16(ph) >> 16; o[0] = int32_t(uni ? (a + s) / 2 : s); break; }
        case 1: o[0] = int32_t(ph >= 32768 ? a : uni ? 0 : -a); break;
        case 2: o[0] = int32_t(uni ? a * ph >> 16 : (a * ph >> 15) - a); break;
        default: { int64_t t = ph < 32768 ? ph : 65536 - ph; o[0] = int32_t(uni ? a * t >> 15 : (a * t >> 14) - a); }
        }
        break;
    }
    case 22: o[0] = input(0); break;
    case 23: {
        // The search starts from 0, so negative inputs cannot lower the result below it.
        int32_t m = 0;
        for (int k = 0; k < p(12) && k < n.nin; ++k) m = input(k) > m ? input(k) : m;
        o[0] = m;
        break;
    }
    case 24: {
        int32_t m = INT_MAX;
        for (int k = 0; k < p(12) && k < n.nin; ++k) m = input(k) < m ? input(k) : m;
        o[0] = m;
        break;
    }
    case 25: {
        const uint8_t* t = b->image + r32(np + 16);
        for (int k = 0; k < p(12); ++k) {
            // The output holds between edges. When several inputs rise in the same pass the
            // highest numbered one wins, as it writes last.
            if (input(k) > 0 && x[k] <= 0) o[0] = s32(t + 4 * k);
            x[k] = int16_t(clampi(input(k), -32768, 32767));
        }
        break;
    }
    case 29: {
        bool diff = false;
        // Runs through every input even after a difference is found, so that the stored copies are
        // complete before they are sent.
        for (int k = 0; k < p(12); ++k) {
            if (input(k) != x[k]) diff = true;
            x[k] = input(k);
        }
        // Queued, not started here: a start creates and evaluates instances while evaluate is
        // still walking this one.
        if (diff) queue_start(in->key, p(16), x, p(12));
        break;
    }
    case 30: {
        const uint8_t* t = b->image + r32(np + 12);
        int64_t lo = p(20), hi = p(24), w = p(28), count = p(16);
        int64_t xv = clampi(input(0), lo < hi ? lo : hi, lo < hi ? hi : lo);
        // hi belongs to the range, hence the + 1: with 0..127 and 4 entries, input 64 gives entry
        // 2.
        int64_t idx = hi - lo + 1 == 0 ? 0 : (xv - lo) * count / (hi - lo + 1);
        idx = clampi(idx, 0, count - 1);
        o[0] = w == 1 ? int8_t(t[idx]) : w == 2 ? s16(t + 2 * idx) : s32(t + 4 * idx);
        break;
    }
    case 31: {
        // x: 0 previous target, 1 previous duration, 2 started, 4-5 step, 6-7 accumulator
        int64_t step, acc;
        // The state words are aligned for 32 bits only, so the 64-bit values are copied in and
        // out.
        std::memcpy(&step, x + 4, 8);
        std::memcpy(&acc, x + 6, 8);
        int32_t dur = input(0), speed = input(1), target = input(2);
        if (!x[2] || target != x[0] || dur != x[1]) {
            x[2] = 1;
            x[0] = target;
            x[1] = dur;
            if (dur < 1) { o[0] = target; step = 0; acc = int64_t(target) << 36; }
            else { step = (int64_t(target) - o[0]) * PERIOD * (int64_t(1) << 24) / dur; acc = int64_t(o[0]) << 36; }
        }
        if (step) {
            acc += step * speed;
            int64_t v = acc >> 36;
            // Passing the target in the direction of travel lands exactly on it and ends the
            // movement.
            if ((step > 0 && v >= target) || (step < 0 && v <= target)) { v = target; step = 0; acc = int64_t(target) << 36; }
            o[0] = int32_t(v);
        }
        std::memcpy(x + 4, &step, 8);
        std::memcpy(x + 6, &acc, 8);
        break;
    }
    case 32: {
        // Falls back to 0 on the pass after it was raised, so a positive input that stays gives 1
        // on every other pass.
        if (o[0] == 1) o[0] = 0;
        else
            for (int k = 0; k < n.nin; ++k)
                if (input(k) > 0) { o[0] = 1; break; }
        break;
    }
    default: break;
    }
}

// Declared early because the calls form a circle: start_locked evaluates objects, evaluation
// drains the queue, and the queue starts events.
int32_t start_locked(const int32_t* request);

void run_pending() {
    while (g_mod.npending > 0 && g_mod.depth < 4) {
        Pending p = g_mod.pending[0];
        // The entry is copied out and removed before the start, because a nested start may queue
        // or drain entries itself.
        --g_mod.npending;
        std::memmove(g_mod.pending, g_mod.pending + 1, sizeof(Pending) * size_t(g_mod.npending));
        // Entries over the budget are taken off and dropped, so events that start one another
        // cannot keep a call or tick running forever.
        if (g_mod.starts >= MAXSTARTS) continue;
        ++g_mod.starts;
        ++g_mod.depth;
        start_locked(p.request);
        --g_mod.depth;
        VESK_notify(uint32_t(p.starter), p.request);
    }
}

void evaluate(Bank* b, Object& o) {
    int stop = stop_node(o);
    for (int s = 0; s < o.maxinst; ++s) {
        Instance* in = o.inst[s];
        if (!in || !in->active) continue;
        for (int e = 0; e < in->neval; ++e) {
            const Node& n = o.nodes[in->eval[e]];
            handle(b, in, n);
            uint32_t first = in->linkstart[in->eval[e]], cnt = pair_count(b->image, n);
            // Outputs are copied right after the node has run, so nodes later in the order see
            // this pass's values and earlier ones see them on the next.
            for (uint32_t l = first; l < first + cnt; ++l) in->w[in->pairs[2 * l + 1]] = in->w[in->pairs[2 * l]];
        }
        // Tested only after the whole pass, so the other nodes have run before the instance is
        // freed.
        if (stop >= 0 && o.nodes[stop].nin > 0 && in->w[o.nodes[stop].base] > 0) free_instance(b, o, s);
    }
}

void evaluate_mode(int mode) {
    for (Bank* b : g_mod.slots) {
        if (!b) continue;
        for (int i = 0; i < b->nobjects; ++i)
            if (b->objects[i].mode == mode) {
                evaluate(b, b->objects[i]);
                // Drained between objects, when no instance is being walked, so that starts are
                // free to create and free instances.
                run_pending();
            }
    }
}

void tick() {
    if (!g_have) return;
    // Each tick gets a fresh budget of chained starts.
    g_mod.starts = 0;
    evaluate_mode(0);
}

// Writes value into node `node` of the object's instances (key < 0: all).
int write_node(Bank* b, int object, int node, int32_t key, int32_t value) {
    Object& o = b->objects[object];
    const Node& n = o.nodes[node];
    int reached = 0;
    for (int s = 0; s < o.maxinst; ++s) {
        Instance* in = o.inst[s];
        if (!in || (key >= 0 && in->key != key)) continue;
        in->active = 1;
        // A constant was already copied into its destinations at creation, so it counts as reached
        // but is not written.
        if (TYPES[n.type].kind != 0) out(in, n) = value;
        ++reached;
    }
    return reached;
}

uint32_t object_owner(const Bank* b, int object) { return b->objects[object].owner; }

// Sends a value down a list of target numbers; returns the instances reached.
int send_targets(const uint8_t* list, int32_t event, int32_t key, int32_t value, int32_t* last) {
    int reached = 0, n = s16(list + 4);
    for (int t = 0; t < n; ++t) {
        int num = s32(g_mod.image + r32(list) + 4 * t);
        const uint8_t* rec = target_rec(num);
        int32_t lo = s32(rec), hi = s32(rec + 4);
        // The clamped value is carried on to the next target: 100 through limits 0..50 and then
        // 0..80 arrives as 50 at both. Unbound targets narrow it too.
        value = value < lo ? lo : value > hi ? hi : value;
        const Binding& bd = g_mod.tbind[num];
        Bank* b = bank_of(bd.bankid);
        if (!b) continue;
        // Objects owned by the event receive the value only in the instance with this key, others
        // in all their instances. Module variables pass event -1 and so reach every instance.
        bool own = event >= 0 && object_owner(b, bd.object) == uint32_t(event);
        reached += write_node(b, bd.object, bd.node, own ? key : -1, value);
    }
    if (last) *last = value;
    return reached;
}

const uint8_t* event_rec(int e) { return g_mod.image + g_mod.events + 32 * e; }

// Sends value i down parameter i's target list, so values must hold at least as many entries as
// the event has parameters.
int send_params(int event, int32_t key, const int32_t* values) {
    const uint8_t* ev = event_rec(event);
    int reached = 0;
    for (int i = 0; i < s16(ev + 4); ++i) reached += send_targets(g_mod.image + r32(ev) + 8 * i, event, key, values[i], nullptr);
    return reached;
}

// Writes 1 to the node of every action in the list. Node 0 of an object the event owns means
// creation: it makes the instance for this key, and only from list 1. If no slot is free the write
// finds no such instance.
int run_actions(int event, int list, int32_t key) {
    const uint8_t* l = event_rec(event) + 8 * list;
    int reached = 0;
    for (int a = 0; a < s16(l + 4); ++a) {
        int num = s32(g_mod.image + r32(l) + 4 * a);
        const Binding& bd = g_mod.abind[num];
        Bank* b = bank_of(bd.bankid);
        if (!b) continue;
        if (object_owner(b, bd.object) == uint32_t(event)) {
            if (bd.node == 0 && list != 1) continue;
            if (bd.node == 0) create_instance(b, b->objects[bd.object], key);
            reached += write_node(b, bd.object, bd.node, key, 1);
        } else {
            reached += write_node(b, bd.object, bd.node, -1, 1);
        }
    }
    return reached;
}

// New instances begin with cleared state, so the stored variables are sent again after each start.
void resend_vars() {
    for (int v = 0; v < g_mod.nvars; ++v) send_targets(g_mod.image + g_mod.vars + 8 * v, -1, -1, g_mod.varvalues[v], nullptr);
}

int32_t start_locked(const int32_t* request) {
    int event = request[0];
    if (event < 0 || event >= g_mod.nevents) return VESK_ERR_NOSUCH;
    int32_t key = g_mod.keycounter;
    // Wraps to 0, not to a negative number, because negative results are errors and a negative key
    // means all instances.
    g_mod.keycounter = g_mod.keycounter == INT_MAX ? 0 : g_mod.keycounter + 1;
    // The order matters: instances must exist before parameters can find them by key, and both
    // parameters and variables must be in place before the first evaluation. Mode 0 objects wait
    // for the tick.
    run_actions(event, 1, key);
    send_params(event, key, request + 1);
    resend_vars();
    evaluate_mode(1);
    return key;
}

bool event_ok(const int32_t* request) { return request && request[0] >= 0 && request[0] < g_mod.nevents; }

void unbind_all(uint16_t id) {
    for (int t = 0; t < g_mod.ntargets; ++t)
        if (g_mod.tbind[t].bankid == id) g_mod.tbind[t].bankid = -1;
    for (int a = 0; a < g_mod.nactions; ++a)
        if (g_mod.abind[a].bankid == id) g_mod.abind[a].bankid = -1;
}

} // namespace

const char* VESK_moduleerror() { return g_error; }

int VESK_registermodule(const void* image, uint32_t size) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    auto* m = static_cast<const uint8_t*>(image);
    if (!m) return fail("no module image");
    // Checked before anything is replaced, so a refused image leaves the current module running.
    int r = check_module(m, size);
    if (r < 0) return r;
    VESK_lock();
    // Takes the lock a second time, so VESK_lock has to allow nesting by its holder.
    if (g_have) VESK_unregistermodule();
    std::memset(&g_mod, 0, sizeof g_mod);
    g_mod.image = m;
    g_mod.ntargets = s16(m + 8);
    g_mod.nactions = s16(m + 10);
    g_mod.nevents = s16(m + 12);
    g_mod.nvars = s16(m + 14);
    g_mod.targets = r32(m + 16);
    g_mod.actions = r32(m + 20);
    g_mod.events = r32(m + 24);
    g_mod.vars = r32(m + 28);
    g_mod.tbind = static_cast<Binding*>(VESK_heapalloc(sizeof(Binding) * size_t(g_mod.ntargets + 1)));
    g_mod.abind = static_cast<Binding*>(VESK_heapalloc(sizeof(Binding) * size_t(g_mod.nactions + 1)));
    g_mod.varvalues = static_cast<int32_t*>(VESK_heapalloc(4 * size_t(g_mod.nvars + 1)));
    if (!g_mod.tbind || !g_mod.abind || !g_mod.varvalues) {
        VESK_heapfree(g_mod.tbind);
        VESK_heapfree(g_mod.abind);
        VESK_heapfree(g_mod.varvalues);
        VESK_unlock();
        return VESK_ERR_FULL;
    }
    for (int t = 0; t < g_mod.ntargets; ++t) g_mod.tbind[t].bankid = -1;
    for (int a = 0; a < g_mod.nactions; ++a) g_mod.abind[a].bankid = -1;
    std::memset(g_mod.varvalues, 0, 4 * size_t(g_mod.nvars + 1));
    g_have = true;
    // Added last, when the tables the tick depends on are complete.
    VESK_addtick(tick);
    VESK_unlock();
    return 0;
}

int VESK_unregistermodule() {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    if (!g_have) return 0;
    VESK_lock();
    // Banks go first: releasing them still needs the binding tables and the module's counts.
    for (int s = 0; s < MAXBANKS; ++s)
        if (g_mod.slots[s]) VESK_unregisterbank(s);
    VESK_removetick(tick);
    VESK_heapfree(g_mod.tbind);
    VESK_heapfree(g_mod.abind);
    VESK_heapfree(g_mod.varvalues);
    g_have = false;
    std::memset(&g_mod, 0, sizeof g_mod);
    VESK_unlock();
    return 0;
}

void VESK_moduleshutdown() {
    if (g_have) VESK_unregistermodule();
}

int VESK_registerbank(void* imagev, uint32_t size, const char* name, uint32_t base, VeskMoveFn move) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    if (!g_have) return fail("no module registered");
    auto* img = static_cast<uint8_t*>(imagev);
    if (!img) return fail("no bank image");
    VESK_lock();
    int slot = 0;
    while (slot < MAXBANKS && g_mod.slots[slot]) ++slot;
    if (slot == MAXBANKS) {
        VESK_unlock();
        return VESK_ERR_NOSLOT;
    }
    Bank* b = static_cast<Bank*>(VESK_heapalloc(sizeof(Bank)));
    if (!b) {
        VESK_unlock();
        return VESK_ERR_FULL;
    }
    std::memset(b, 0, sizeof *b);
    b->samplebank[0] = b->samplebank[1] = -1;
    // Laid out before the move. The tables keep offsets, not addresses, so they stay valid when
    // the image goes elsewhere.
    int r = layout_bank(b, img, size);
    if (r >= 0 && move) {
        uint32_t total = r32(img + 4);
        // The callback gets the image and its real length and may return a new place; null or the
        // same address leaves it where it is.
        auto* to = static_cast<uint8_t*>(move(img, total, total));
        if (to && to != img) {
            std::memmove(to, img, total);
            img = to;
        }
    }
    b->image = img;
    for (int k = 0; r >= 0 && k < 2; ++k) {
        uint32_t off = r32(img + 28 + 8 * k);
        if (!off) continue;
        int sb = -1;
        // Registered at the final address, after any move. If the second fails, the first is
        // released below.
        int rr = VESK_registersamplebank(&sb, img + off);
        if (rr < 0) r = rr;
        else b->samplebank[k] = sb;
    }
    if (r < 0) {
        for (int k = 0; k < 2; ++k)
            if (b->samplebank[k] >= 0) VESK_releasesamplebank(b->samplebank[k]);
        free_bank_tables(b);
        VESK_unlock();
        return r;
    }
    // The name is copied, so the caller's string may go. Without a name the bank works, but its
    // streamed samples do not start.
    if (name && *name) {
        size_t n = std::strlen(name);
        b->name = static_cast<char*>(VESK_heapalloc(n + 1));
        if (b->name) std::memcpy(b->name, name, n + 1);
    }
    b->base = base;
    // Resolves the ids of every target and action against this bank. Where they match, a bank
    // registered later takes over from an earlier one with the same id.
    for (int t = 0; t < g_mod.ntargets; ++t) bind(&g_mod.tbind[t], target_rec(t) + 8, b);
    for (int a = 0; a < g_mod.nactions; ++a) bind(&g_mod.abind[a], g_mod.image + g_mod.actions + 16 * a, b);
    g_mod.slots[slot] = b;
    VESK_unlock();
    return slot;
}

int VESK_unregisterbank(int slot) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    if (slot < 0 || slot >= MAXBANKS || !g_have || !g_mod.slots[slot]) return VESK_ERR_NOSUCH;
    VESK_lock();
    Bank* b = g_mod.slots[slot];
    // Another registered bank may share the id; rebinding is left to it.
    unbind_all(b->id);
    // Instances go before the sample banks so that their voices are stopped while the sample data
    // is still registered.
    for (int i = 0; i < b->nobjects; ++i)
        for (int s = 0; s < b->objects[i].maxinst; ++s) free_instance(b, b->objects[i], s);
    for (int k = 0; k < 2; ++k)
        if (b->samplebank[k] >= 0) VESK_releasesamplebank(b->samplebank[k]);
    g_mod.slots[slot] = nullptr;
    free_bank_tables(b);
    VESK_unlock();
    return 0;
}

int32_t VESK_startevent(const int32_t* request) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    VESK_lock();
    int32_t r = VESK_ERR_NOSUCH;
    if (g_have && event_ok(request)) {
        // Starts a new budget of chained starts for this call; the result is the new key or a
        // negative error.
        g_mod.starts = 0;
        r = start_locked(request);
    }
    VESK_unlock();
    return r;
}

int VESK_updateevent(int32_t key, const int32_t* request) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    VESK_lock();
    int r = VESK_ERR_NOSUCH;
    if (g_have && event_ok(request)) {
        g_mod.starts = 0;
        int reached = send_params(request[0], key, request + 1);
        reached += run_actions(request[0], 2, key);
        evaluate_mode(1);
        // An update that reached no instance reports an error. Instances of objects the event does
        // not own count as reached too.
        r = reached ? 0 : VESK_ERR_NOSUCH;
    }
    VESK_unlock();
    return r;
}

int VESK_stopevent(int32_t key, const int32_t* request) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    VESK_lock();
    int r = VESK_ERR_NOSUCH;
    if (g_have && event_ok(request)) {
        g_mod.starts = 0;
        send_params(request[0], key, request + 1);
        // Stopping frees nothing directly: it sets the nodes of list 3, and evaluate frees an
        // instance when its stop input becomes positive. Mode 0 objects follow at the next tick,
        // and the call returns 0 even if nothing was reached.
        run_actions(request[0], 3, key);
        evaluate_mode(1);
        r = 0;
    }
    VESK_unlock();
    return r;
}

int VESK_setmodulevar(int number, int32_t value) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    if (!g_have || number < 0 || number >= g_mod.nvars) return VESK_ERR_NOSUCH;
    VESK_lock();
    int32_t last = value;
    send_targets(g_mod.image + g_mod.vars + 8 * number, -1, -1, value, &last);
    // Stores the value as narrowed by its targets, which is what resend_vars later gives to new
    // instances.
    g_mod.varvalues[number] = last;
    VESK_unlock();
    return 0;
}

const VeskEventTable* VESK_eventtable() {
    // Filled by position, so the entries must keep the order of the members of VeskEventTable.
    static const VeskEventTable table = {VESK_registermodule, VESK_unregistermodule, VESK_unregisterbank,
                                         VESK_startevent,     VESK_updateevent,      VESK_stopevent,
                                         VESK_setmodulevar,   VESK_addnotify,        VESK_removenotify};
    return &table;
}

int VESK_instancecount(int slot, int object) {
    if (slot < 0 || slot >= MAXBANKS || !g_mod.slots[slot] || object < 0 || object >= g_mod.slots[slot]->nobjects) return -1;
    return g_mod.slots[slot]->objects[object].live;
}

namespace {
// Sets *obj as soon as slot and object are valid, even if no instance has the key, so callers must
// test the returned instance.
Instance* find_instance(int slot, int object, int32_t key, Object** obj) {
    if (slot < 0 || slot >= MAXBANKS || !g_mod.slots[slot] || object < 0 || object >= g_mod.slots[slot]->nobjects) return nullptr;
    Object& o = g_mod.slots[slot]->objects[object];
    *obj = &o;
    for (int s = 0; s < o.maxinst; ++s)
        if (o.inst[s] && o.inst[s]->key == key) return o.inst[s];
    return nullptr;
}
} // namespace

int VESK_nodevalue(int slot, int object, int32_t key, int node, int index, int input, int32_t* value) {
    VESK_lock();
    Object* o = nullptr;
    Instance* in = find_instance(slot, object, key, &o);
    int r = VESK_ERR_NOSUCH;
    if (in && node >= 0 && node < o->nnodes) {
        const Node& n = o->nodes[node];
        // A nonzero input selects the node's inputs, zero its outputs. *value is written only on
        // success.
        if (input && index >= 0 && index < n.nin) { *value = in->w[n.base + index]; r = 0; }
        if (!input && index >= 0 && index < n.outs) { *value = in->w[n.base + n.nin + index]; r = 0; }
    }
    VESK_unlock();
    return r;
}

int32_t VESK_nodevoice(int slot, int object, int32_t key, int node) {
    VESK_lock();
    Object* o = nullptr;
    Instance* in = find_instance(slot, object, key, &o);
    int32_t r = 0;
    if (in && node >= 0 && node < o->nnodes && o->nodes[node].type == 4) {
        const Node& n = o->nodes[node];
        // The third private word of a type 4 node: a voice key, or the pool voice plus 1 for
        // streamed samples, and 0 when it holds none.
        r = in->w[n.base + n.nin + n.outs + 2];
    }
    VESK_unlock();
    return r;
}
