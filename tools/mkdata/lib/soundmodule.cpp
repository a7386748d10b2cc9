// Writers of sound modules and banks.
#include "tools/mkdata/lib/sound.h"

#include <cstring>

namespace mkdata {

namespace {

// Values are stored low byte first into bytes that must already exist. Positions are offsets from
// the start of the buffer rather than pointers, so they stay valid when a later grow moves the
// storage.
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Appends n zero bytes and returns the offset where they begin, so a field left unset reads as 0.
size_t grow(Bytes& b, size_t n) {
    size_t at = b.size();
    b.resize(at + n, 0);
    return at;
}
void align4(Bytes& b) {
    while (b.size() % 4) b.push_back(0);
}
// A {offset, count} list of s32 values.
void put_list(Bytes& b, size_t at, const std::vector<int32_t>& values) {
    // The array goes at the current end of the buffer, away from its header, so the 8 header bytes
    // at the given offset must be reserved first. An empty list keeps offset 0 and count 0.
    align4(b);
    size_t arr = grow(b, 4 * values.size());
    for (size_t i = 0; i < values.size(); ++i) put32(b, arr + 4 * i, uint32_t(values[i]));
    put32(b, at, values.empty() ? 0 : uint32_t(arr));
    put16(b, at + 4, uint16_t(values.size()));
}

}  // namespace

// Size in bytes of a node record, the first 12 being its fixed header. Types 26 and 27 have a zero
// entry and so fall back to 12 as well.
int vsk_nodesize(int type) {
    static const int sizes[33] = {0,  12, 12, 12, 20, 28, 24, 24, 28, 16, 16, 20, 16, 20, 16, 12, 12,
                                  24, 16, 16, 16, 16, 12, 16, 16, 20, 0,  0,  12, 20, 32, 12, 12};
    // Unknown types get a bare header, so that tests can write refused banks.
    return type >= 1 && type <= 32 && sizes[type] ? sizes[type] : 12;
}

// Builds the bank front to back: a 56-byte header, all object records, then for each object its
// node records followed by their links, sample lists and tables. Offsets are patched in as each
// part gets its place.
Bytes abk_bank(const AbkDesc& d) {
    Bytes b(56, 0);
    b[2] = uint8_t(d.version);
    put16(b, 20, d.id);
    // From version 8 an object record has 8 more bytes, filled below with the object's link and
    // node counts.
    size_t osize = d.version >= 8 ? 28 : 20;
    size_t objs = grow(b, osize * d.objects.size());
    put32(b, 12, uint32_t(d.objects.size()));
    put32(b, 16, uint32_t(objs));
    for (size_t i = 0; i < d.objects.size(); ++i) {
        const VskObject& o = d.objects[i];
        size_t op = objs + osize * i;
        put16(b, op, o.id);
        put16(b, op + 2, uint16_t(o.maxinstances));
        put16(b, op + 4, uint16_t(o.nodes.size()));
        put16(b, op + 6, uint16_t(o.mode));
        put32(b, op + 8, o.owner);
        align4(b);
        std::vector<size_t> at;
        size_t links = 0;
        for (const VskNode& n : o.nodes) {
            // An object's nodes are reserved together before any link data, because the object
            // stores just the first node's offset.
            at.push_back(grow(b, size_t(vsk_nodesize(n.type))));
            for (auto& l : n.outs) links += l.size();
        }
        put32(b, op + 12, uint32_t(at.empty() ? 0 : at[0]));
        if (osize == 28) {
            put32(b, op + 20, uint32_t(links));
            put32(b, op + 24, uint32_t(o.nodes.size()));
        }
        for (size_t k = 0; k < o.nodes.size(); ++k) {
            const VskNode& n = o.nodes[k];
            size_t np = at[k];
            put32(b, np, n.id);
            b[np + 4] = uint8_t(n.type);
            b[np + 5] = uint8_t(n.inputs);
            b[np + 6] = uint8_t(n.outs.size());
            // Parameters that would run past the record are dropped: a 20-byte node has room for
            // two, at 12 and 16.
            for (size_t p = 0; p < n.params.size() && 12 + 4 * p + 4 <= size_t(vsk_nodesize(n.type)); ++p)
                put32(b, np + 12 + 4 * p, uint32_t(n.params[p]));
            if (!n.outs.empty()) {
                align4(b);
                // One 8-byte header of offset and count per output, each pointing to 4-byte links
                // of target node and input.
                size_t ol = grow(b, 8 * n.outs.size());
                put32(b, np + 8, uint32_t(ol));
                for (size_t j = 0; j < n.outs.size(); ++j) {
                    size_t arr = grow(b, 4 * n.outs[j].size());
                    for (size_t l = 0; l < n.outs[j].size(); ++l) {
                        put16(b, arr + 4 * l, uint16_t(n.outs[j][l].node));
                        put16(b, arr + 4 * l + 2, uint16_t(n.outs[j][l].input));
                    }
                    put32(b, ol + 8 * j, n.outs[j].empty() ? 0 : uint32_t(arr));
                    put16(b, ol + 8 * j + 4, uint16_t(n.outs[j].size()));
                }
            }
            // A type 4 node reaches its samples through an 8-byte list header, whose offset
            // replaces the parameter at byte 12.
            if (n.type == 4) {
                align4(b);
                size_t entries = grow(b, 4 * n.samples.size());
                for (size_t s = 0; s < n.samples.size(); ++s) put16(b, entries + 4 * s, n.samples[s]);
                size_t list = grow(b, 8);
                put32(b, list, uint32_t(entries));
                put16(b, list + 4, uint16_t(n.samples.size()));
                put32(b, np + 12, uint32_t(list));
            } else if (n.tableparam >= 12) {
                // The table parameter is a byte offset within the node record, so values below 12
                // would fall in the fixed header and mean no table here.
                align4(b);
                size_t t = grow(b, n.table.size());
                std::memcpy(b.data() + t, n.table.data(), n.table.size());
                put32(b, np + size_t(n.tableparam), uint32_t(t));
            }
        }
    }
    // Below version 5 the records are left out and the header field at 52 stays 0.
    if (!d.streamed.empty() && d.version >= 5) {
        align4(b);
        size_t t = grow(b, 12 * d.streamed.size());
        for (size_t i = 0; i < d.streamed.size(); ++i) {
            const AbkStreamed& r = d.streamed[i];
            put16(b, t + 12 * i, r.threshold);
            b[t + 12 * i + 2] = r.priority;
            b[t + 12 * i + 3] = r.looped ? 1 : 0;
            put32(b, t + 12 * i + 4, r.start);
            put32(b, t + 12 * i + 8, r.loop);
        }
        put32(b, 52, uint32_t(t));
    }
    align4(b);
    // The sample bank is appended on a 4-byte boundary, with its offset at 28 and size at 32; both
    // stay 0 without one.
    size_t proper = b.size();
    if (!d.samplebank.empty()) {
        b.insert(b.end(), d.samplebank.begin(), d.samplebank.end());
        put32(b, 28, uint32_t(proper));
        put32(b, 32, uint32_t(d.samplebank.size()));
    }
    // Written last, so that the total includes the sample bank.
    put32(b, 4, uint32_t(b.size()));
    return b;
}

Bytes vsk_module(const VskModuleDesc& d) {
    Bytes b(32, 0);
    put16(b, 8, uint16_t(d.targets.size()));
    put16(b, 10, uint16_t(d.actions.size()));
    put16(b, 12, uint16_t(d.events.size()));
    put16(b, 14, uint16_t(d.variables.size()));
    size_t t = grow(b, 24 * d.targets.size());
    for (size_t i = 0; i < d.targets.size(); ++i) {
        const VskTarget& x = d.targets[i];
        put32(b, t + 24 * i, uint32_t(x.min));
        put32(b, t + 24 * i + 4, uint32_t(x.max));
        put16(b, t + 24 * i + 8, x.bank);
        put16(b, t + 24 * i + 10, x.object);
        put32(b, t + 24 * i + 12, x.node);
        put16(b, t + 24 * i + 16, 0xFFFF);
    }
    size_t a = grow(b, 16 * d.actions.size());
    for (size_t i = 0; i < d.actions.size(); ++i) {
        put16(b, a + 16 * i, d.actions[i].bank);
        put16(b, a + 16 * i + 2, d.actions[i].object);
        put32(b, a + 16 * i + 4, d.actions[i].node);
        put16(b, a + 16 * i + 8, 0xFFFF);
    }
    // Event and variable records are reserved before any list is written, since the lists append
    // to the end and would otherwise split these fixed-size tables.
    size_t e = grow(b, 32 * d.events.size());
    size_t v = grow(b, 8 * d.variables.size());
    put32(b, 16, uint32_t(t));
    put32(b, 20, uint32_t(a));
    put32(b, 24, uint32_t(e));
    put32(b, 28, uint32_t(v));
    for (size_t i = 0; i < d.events.size(); ++i) {
        const VskEvent& ev = d.events[i];
        size_t at = e + 32 * i;
        // Each parameter is itself a list, so an event points to an array of list headers, which
        // put_list fills one by one. The start, update and stop lists have their headers inside
        // the event record.
        size_t plist = grow(b, 8 * ev.params.size());
        put32(b, at, ev.params.empty() ? 0 : uint32_t(plist));
        put16(b, at + 4, uint16_t(ev.params.size()));
        for (size_t p = 0; p < ev.params.size(); ++p) put_list(b, plist + 8 * p, ev.params[p]);
        put_list(b, at + 8, ev.start);
        put_list(b, at + 16, ev.update);
        put_list(b, at + 24, ev.stop);
    }
    for (size_t i = 0; i < d.variables.size(); ++i) put_list(b, v + 8 * i, d.variables[i]);
    return b;
}

}  // namespace mkdata
