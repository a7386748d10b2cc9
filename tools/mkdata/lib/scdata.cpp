/*
 * Flattens a description of motions and scene segments into one little-endian byte buffer and
 * stores the result in the game tree. The bytes go out in file order: first the motion tables with
 * their tracks, variants, moves and streams, then the segments with their takes, steps,
 * alternatives and keys. A block's size is unknown until its content is written, so its size field
 * starts as zero and is patched once the nested blocks are done. A failure at any depth returns
 * false with a message up through write_sbk and leaves the buffer partly filled; build_scdata
 * stores it only on success.
 */
#include "tools/mkdata/lib/scdata.h"

#include "tools/mkdata/lib/gametree.h"

#include <cstring>

namespace mkdata {

namespace {

constexpr int kScdataRow = 277;

// These helpers append the low byte first and cut the value to the field's width without a check:
// -1 sent through u16 becomes FF FF.
void u8(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); }
void u16(Bytes& b, uint32_t v) { u8(b, v), u8(b, v >> 8); }
void u32(Bytes& b, uint32_t v) { u16(b, v), u16(b, v >> 16); }
void f32(Bytes& b, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    u32(b, u);
}
void zeros(Bytes& b, int n) { b.insert(b.end(), size_t(n), 0); }
// The put helpers overwrite bytes that already exist. They take an offset rather than a pointer
// because growing the buffer can move its storage.
void put16(Bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
void put32(Bytes& b, size_t at, uint32_t v) { put16(b, at, v), put16(b, at + 2, v >> 16); }

// The class comes from the enclosing track and is not written into the move, although it decides
// the layout: class 0 adds 16 bytes of animation fields, class 1 adds a 4-byte flag word, other
// classes add nothing.
bool move_bytes(const SbkMoveDesc& m, int cls, Bytes& b, std::string* error) {
    size_t start = b.size();
    u16(b, 0);
    u16(b, uint16_t(m.delay));
    u16(b, uint16_t(m.length));
    u8(b, uint32_t(m.layer));
    u8(b, uint32_t(m.channels));
    uint32_t mask = 0;
    for (const SbkStreamDesc& s : m.streams) {
        // The limit of 32 also keeps the shifts by channel defined, and the last test refuses a
        // channel that is given twice.
        if (s.channel < 0 || s.channel >= m.channels || s.channel >= 32 || (mask >> s.channel & 1)) {
            *error = "stream channel " + std::to_string(s.channel) + " out of order or range";
            return false;
        }
        // Any bit left after the shift belongs to a higher channel already seen. With channels 0
        // and 2 the mask is 5, so a following channel 1 gives 5 >> 1 = 2 and fails. The streams
        // carry no channel number of their own, so their order must match the mask's bits.
        if (mask >> s.channel) {
            *error = "streams must come in channel order";
            return false;
        }
        mask |= 1u << s.channel;
    }
    u32(b, mask);
    if (cls == 0) {
        u32(b, m.anim);
        u16(b, uint16_t(m.animStart));
        u16(b, 0);
        u16(b, uint16_t(m.blendFrames));
        u8(b, uint32_t(m.animFlags));
        u8(b, 0);
        f32(b, m.rate);
    } else if (cls == 1) {
        u32(b, m.sceneFlags);
    }
    // The list's size counts its own four bytes and the terminator: 12 with no events, 20 with
    // one.
    size_t events = b.size();
    u32(b, 0);
    for (const SbkMoveEventDesc& e : m.events) {
        u16(b, uint16_t(e.tick));
        u16(b, uint16_t(e.type));
        u8(b, uint32_t(e.a));
        u8(b, uint32_t(e.b));
        u16(b, uint16_t(e.value));
    }
    zeros(b, 8); // tick 0, type 0: the end of the list
    put32(b, events, uint32_t(b.size() - events));
    for (const SbkStreamDesc& s : m.streams) {
        size_t at = b.size();
        u32(b, 0);
        // Commands vary in length: type 1 takes 8 bytes, type 2 takes 24, and any other type just
        // the 4 bytes of tick and type. A stream with a single set value is therefore 4 + 8 + 4 =
        // 16 bytes.
        for (const SbkCommandDesc& c : s.commands) {
            u16(b, uint16_t(c.tick));
            u16(b, uint16_t(c.type));
            if (c.type == 1) f32(b, c.value);
            if (c.type == 2) {
                for (float k : c.cubic) f32(b, k);
                u32(b, uint32_t(c.length));
            }
        }
        u32(b, 0); // the end of the stream
        put32(b, at, uint32_t(b.size() - at));
    }
    // The move's size field has 16 bits, so a larger move would be stored with a wrapped size.
    if (b.size() - start > 0xFFFF) {
        *error = "move larger than 65535 bytes";
        return false;
    }
    put16(b, start, uint32_t(b.size() - start));
    return true;
}

bool motion_bytes(const SbkMotionDesc& m, Bytes& b, std::string* error) {
    if (m.roles > 64 || m.tracks.size() > 64) {
        *error = "motion with more than 64 roles or tracks";
        return false;
    }
    size_t start = b.size();
    u32(b, 0);
    u8(b, uint32_t(m.roles));
    u8(b, uint32_t(m.tracks.size()));
    u16(b, uint16_t(m.length));
    zeros(b, 24);
    for (float f : m.placement) f32(b, f);
    u32(b, m.header);
    for (const SbkTrackDesc& t : m.tracks) {
        size_t ts = b.size();
        u16(b, 0);
        u16(b, uint16_t(t.variants.size()));
        zeros(b, 12);
        u8(b, uint32_t(t.objectClass));
        u8(b, uint32_t(t.kind));
        u8(b, 0);
        u8(b, uint32_t(t.defaultVariant));
        if (t.objectClass == 0) {
            u32(b, t.trackValue);
            for (float f : t.offset) f32(b, f);
        }
        for (const SbkVariantDesc& v : t.variants) {
            size_t vs = b.size();
            u16(b, 0);
            u16(b, uint16_t(v.moves.size()));
            u16(b, uint16_t(v.startFrame));
            u16(b, uint16_t(v.endFrame));
            zeros(b, 12);
            for (const SbkMoveDesc& mv : v.moves)
                if (!move_bytes(mv, t.objectClass, b, error)) return false;
            if (b.size() - vs > 0xFFFF) {
                *error = "variant larger than 65535 bytes";
                return false;
            }
            put16(b, vs, uint32_t(b.size() - vs));
        }
        // Variants that each fit can still be too much together, for instance two of 40000 bytes.
        // The motion around them has a 32-bit size and needs no such test.
        if (b.size() - ts > 0xFFFF) {
            *error = "track larger than 65535 bytes";
            return false;
        }
        put16(b, ts, uint32_t(b.size() - ts));
    }
    put32(b, start, uint32_t(b.size() - start));
    return true;
}

bool key_bytes(const SbkKeyDesc& k, Bytes& b, std::string* error) {
    if (k.table < 0 || k.table > 0x7FF || k.table2 < 0 || k.table2 > 0x3FF) {
        *error = "key names a motion table out of range";
        return false;
    }
    size_t start = b.size();
    u16(b, 0);
    // Cue in bits 0-3, table in bits 4-14: table 5 with cue 2 gives 0x52. An oversized table is
    // refused above, while the cue is silently cut to four bits.
    u16(b, uint32_t(k.cue & 0xF) | uint32_t(k.table) << 4);
    u16(b, 0);
    u16(b, 0);
    u32(b, uint32_t(k.placement));
    zeros(b, 4);
    // Bit 0 marks a second motion, bits 1-4 hold subValue and bits 5-14 table2, which is why its
    // limit is 0x3FF, half that of the first table.
    u16(b, (k.second ? 1u : 0u) | uint32_t(k.subValue & 0xF) << 1 | uint32_t(k.table2) << 5);
    zeros(b, 2);
    u16(b, 0);
    u16(b, 0);
    u32(b, uint32_t(k.placement2));
    zeros(b, 4);
    u32(b, uint32_t(k.events.size()));
    for (const SbkCueDesc& e : k.events) u8(b, uint32_t(e.level)), u8(b, uint32_t(e.a)), u8(b, uint32_t(e.b)), u8(b, uint32_t(e.c));
    // No role count is written; the key's size is 36 bytes plus 4 for each cue and 2 for each
    // role.
    for (int16_t r : k.roles) u16(b, uint16_t(r));
    put16(b, start, uint32_t(b.size() - start));
    return true;
}

} // namespace

bool write_sbk(const SbkBankDesc& bank, Bytes* out, std::string* error) {
    Bytes& b = *out;
    b.clear();
    u32(b, uint32_t(bank.tables.size()));
    for (const auto& table : bank.tables) {
        u16(b, uint16_t(table.size()));
        u16(b, 0);
        for (const SbkMotionDesc& m : table)
            if (!motion_bytes(m, b, error)) return false;
    }
    u32(b, uint32_t(bank.cast));
    u32(b, uint32_t(bank.segments.size()));
    for (size_t si = 0; si < bank.segments.size(); si++) {
        const SbkSegmentDesc& seg = bank.segments[si];
        const std::vector<SbkStepDesc> none;
        // The first take serves as the pattern for the shared header. Only the step and
        // alternative counts are compared, so a part or choice that differs in a later take is
        // dropped without an error. A segment without takes gets an empty pattern.
        const std::vector<SbkStepDesc>& shape = seg.takes.empty() ? none : seg.takes[0].steps;
        for (const SbkTakeDesc& t : seg.takes) {
            bool same = t.steps.size() == shape.size();
            for (size_t i = 0; same && i < shape.size(); i++)
                same = t.steps[i].alternatives.size() == shape[i].alternatives.size();
            if (!same) {
                *error = "segment " + std::to_string(si) + ": takes differ in steps or alternatives";
                return false;
            }
        }
        u16(b, uint16_t(seg.takes.size()));
        u16(b, 0);
        // The header's size is measured from here, leaving out the take count before it.
        size_t hs = b.size();
        u16(b, uint16_t(shape.size()));
        u16(b, 0);
        u16(b, uint16_t(seg.roles));
        zeros(b, 14);
        for (const SbkStepDesc& s : shape) {
            u32(b, uint32_t(s.part));
            u32(b, uint32_t(s.alternatives.size()));
            u16(b, uint16_t(s.choice));
            // The record's full length: 12 bytes of fields, then 32 zero bytes plus 32 for each
            // alternative. Three alternatives give 44 + 96 = 140, so this sum and the zero fill
            // below must change together.
            u16(b, uint16_t(44 + 32 * s.alternatives.size()));
            zeros(b, 32 + 32 * int(s.alternatives.size()));
        }
        put16(b, hs + 2, uint32_t(b.size() - hs));
        for (const SbkTakeDesc& t : seg.takes) {
            size_t ts = b.size();
            u32(b, 0);
            zeros(b, 16);
            for (const SbkStepDesc& s : t.steps) {
                size_t ss = b.size();
                u32(b, 0);
                u32(b, 0);
                for (const SbkAltDesc& a : s.alternatives) {
                    size_t as = b.size();
                    u32(b, 0);
                    u32(b, 0);
                    u16(b, uint16_t(a.keys.size()));
                    u16(b, 0);
                    for (const SbkKeyDesc& k : a.keys)
                        if (!key_bytes(k, b, error)) return false;
                    put32(b, as, uint32_t(b.size() - as));
                }
                put32(b, ss, uint32_t(b.size() - ss));
            }
            put32(b, ts, uint32_t(b.size() - ts));
        }
    }
    return true;
}

bool build_scdata(GameTree& tree, std::string* error) {
    Bytes bytes;
    if (!write_sbk(game_sbk(), &bytes, error)) return false;
    tree.put_row(kScdataRow, std::move(bytes));
    return true;
}

} // namespace mkdata
