#include "tools/mkdata/lib/scdata.h"

#include "tools/mkdata/lib/gametree.h"

#include <cstring>

namespace mkdata {

namespace {

constexpr int kScdataRow = 277;
constexpr int kSegments = 110;
constexpr int kCast = 271;

void u8(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); }
void u16(Bytes& b, uint32_t v) { u8(b, v), u8(b, v >> 8); }
void u32(Bytes& b, uint32_t v) { u16(b, v), u16(b, v >> 16); }
void f32(Bytes& b, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    u32(b, u);
}
void zeros(Bytes& b, int n) { b.insert(b.end(), size_t(n), 0); }
void put16(Bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
void put32(Bytes& b, size_t at, uint32_t v) { put16(b, at, v), put16(b, at + 2, v >> 16); }

bool move_bytes(const SbkMoveDesc& m, int cls, Bytes& b, std::string* error) {
    size_t start = b.size();
    u16(b, 0);
    u16(b, uint16_t(m.delay));
    u16(b, uint16_t(m.length));
    u8(b, uint32_t(m.layer));
    u8(b, uint32_t(m.channels));
    uint32_t mask = 0;
    for (const SbkStreamDesc& s : m.streams) {
        if (s.channel < 0 || s.channel >= m.channels || s.channel >= 32 || (mask >> s.channel & 1)) {
            *error = "stream channel " + std::to_string(s.channel) + " out of order or range";
            return false;
        }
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
    u16(b, uint32_t(k.cue & 0xF) | uint32_t(k.table) << 4);
    u16(b, 0);
    u16(b, 0);
    u32(b, uint32_t(k.placement));
    zeros(b, 4);
    u16(b, (k.second ? 1u : 0u) | uint32_t(k.subValue & 0xF) << 1 | uint32_t(k.table2) << 5);
    zeros(b, 2);
    u16(b, 0);
    u16(b, 0);
    u32(b, uint32_t(k.placement2));
    zeros(b, 4);
    u32(b, uint32_t(k.events.size()));
    for (const SbkCueDesc& e : k.events) u8(b, uint32_t(e.level)), u8(b, uint32_t(e.a)), u8(b, uint32_t(e.b)), u8(b, uint32_t(e.c));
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
        size_t hs = b.size();
        u16(b, uint16_t(shape.size()));
        u16(b, 0);
        u16(b, uint16_t(seg.roles));
        zeros(b, 14);
        for (const SbkStepDesc& s : shape) {
            u32(b, uint32_t(s.part));
            u32(b, uint32_t(s.alternatives.size()));
            u16(b, uint16_t(s.choice));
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

// ---- The game's bank ----

namespace {

// Motion tables of the stand-in scenes.
enum Table { kCameraSweep, kCastSkate, kLightsDim, kPuckAtSpot, kTableCount };

// Placement queries (the set plays' numbering).
enum Query { kQueryNone = 0, kQueryActor = 1, kQueryFaceoffSpot = 7 };

SbkStreamDesc set_value(int channel, float v) {
    SbkStreamDesc s;
    s.channel = channel;
    s.commands.push_back({0, 1, v, {}, 0});
    return s;
}

SbkStreamDesc cubic(int channel, int tick, std::array<float, 4> k, int length) {
    SbkStreamDesc s;
    s.channel = channel;
    s.commands.push_back({tick, 2, 0, k, length});
    return s;
}

// A track of one object that plays a single move from the scene's start.
void add_single_move_track(SbkMotionDesc& m, int objectClass, int kind, const SbkMoveDesc& mv) {
    SbkTrackDesc t;
    t.objectClass = objectClass;
    t.kind = kind;
    SbkVariantDesc v;
    v.moves.push_back(mv);
    t.variants.push_back(v);
    m.tracks.push_back(t);
}

// The camera swings round the placement: behind and above it, moving
// sideways along a gentle cubic.
SbkMotionDesc camera_sweep() {
    SbkMotionDesc m;
    m.length = 90;
    SbkTrackDesc t;
    t.objectClass = 1;
    SbkMoveDesc mv;
    mv.length = 90;
    mv.channels = 12;
    mv.streams.push_back(cubic(0, 0, {0.0f, 0.0f, 6.0f, 0.0f}, 90));
    mv.streams.push_back(set_value(1, 260.0f));
    mv.streams.push_back(set_value(2, -600.0f));
    mv.streams.push_back(set_value(3, 0.0f));
    mv.streams.push_back(set_value(4, 1.0f));
    mv.streams.push_back(set_value(5, 0.0f));
    mv.streams.push_back(set_value(6, 0.0f));
    mv.streams.push_back(set_value(7, 100.0f)); // field of view, percent
    SbkVariantDesc v;
    v.startFrame = 0;
    v.endFrame = 90;
    v.moves.push_back(mv);
    t.variants.push_back(v);
    m.tracks.push_back(t);
    return m;
}

// The cast's first player skates a short arc from the placement.
SbkMotionDesc cast_skate() {
    SbkMotionDesc m;
    m.roles = 1;
    m.length = 90;
    SbkTrackDesc t;
    t.objectClass = 0;
    t.kind = 4;
    for (int variant = 0; variant < 2; variant++) {
        SbkVariantDesc v;
        SbkMoveDesc mv;
        mv.length = 90;
        mv.anim = 0x170011; // the standing pose
        mv.streams.push_back(cubic(0, 0, {0.0f, variant ? -0.01f : 0.01f, 0.0f, 0.0f}, 90));
        mv.streams.push_back(set_value(1, 0.0f));
        mv.streams.push_back(cubic(2, 0, {0.0f, 0.0f, 4.0f, 0.0f}, 90));
        mv.streams.push_back(set_value(4, variant ? -20.0f : 20.0f));
        v.moves.push_back(mv);
        t.variants.push_back(v);
    }
    m.tracks.push_back(t);
    return m;
}

// The arena lights go down to 60 percent over a second, while a lamp under
// the scoreboard sweeps its beam across centre ice and the bench players
// sit on the two benches.
SbkMotionDesc lights_dim() {
    SbkMotionDesc m;
    m.length = 30;
    for (int light = 0; light < 5; light++) {
        SbkMoveDesc mv;
        mv.length = 30;
        mv.channels = 11;
        mv.streams.push_back(cubic(10, 0, {0.0f, 0.0f, -1.0f / 75.0f, 0.0f}, 30));
        add_single_move_track(m, 2, light, mv);
    }
    {
        // Channels: place, turn axis and angle (degrees), colour in
        // percent, glow size, beam length, (unused), cone half-angle.
        SbkMoveDesc mv;
        mv.length = 30;
        mv.channels = 14;
        mv.streams.push_back(set_value(0, 0.0f));
        mv.streams.push_back(set_value(1, 2450.0f));
        mv.streams.push_back(set_value(2, 0.0f));
        mv.streams.push_back(set_value(3, 1.0f));
        mv.streams.push_back(set_value(4, 0.0f));
        mv.streams.push_back(cubic(5, 0, {0.0f, 0.0f, 0.01f, -0.15f}, 30));
        mv.streams.push_back(set_value(6, -90.0f));
        mv.streams.push_back(set_value(7, 100.0f));
        mv.streams.push_back(set_value(8, 92.0f));
        mv.streams.push_back(set_value(9, 70.0f));
        mv.streams.push_back(set_value(10, 420.0f));
        mv.streams.push_back(set_value(11, 2400.0f));
        mv.streams.push_back(set_value(13, 12.0f));
        add_single_move_track(m, 4, 0, mv);
    }
    // Three players a bench, facing the ice; each kind's second figure
    // takes the other bench.
    for (int bench = 0; bench < 2; bench++)
        for (int kind = 3; kind <= 5; kind++) {
            SbkMoveDesc mv;
            mv.length = 30;
            const float z = (bench ? 1.0f : -1.0f) * (1150.0f - 300.0f * float(kind - 3));
            mv.streams.push_back(set_value(0, -2235.0f));
            mv.streams.push_back(set_value(1, 83.0f)); // the seat, skates on the floor
            mv.streams.push_back(set_value(2, z));
            mv.streams.push_back(set_value(3, 0.0f));
            // Heads turning after the play, a little each.
            mv.streams.push_back(cubic(4, 0, {0.0f, 0.0f, 0.2f * float(kind - 4), 0.0f}, 30));
            mv.streams.push_back(set_value(5, 0.0f));
            add_single_move_track(m, 3, kind, mv);
        }
    return m;
}

// The puck waits on the placement (the faceoff spot).
SbkMotionDesc puck_at_spot() {
    SbkMotionDesc m;
    m.length = 30;
    SbkMoveDesc mv;
    mv.length = 30;
    mv.streams.push_back(set_value(0, 0.0f));
    mv.streams.push_back(set_value(1, 1.0f));
    mv.streams.push_back(set_value(2, 0.0f));
    add_single_move_track(m, 3, 0, mv);
    return m;
}

// A scene: the camera sweeps over the faceoff spot while the cast's first
// player skates, with the lights dimmed and the puck placed; every part the
// directors start (0, 1 and 2) has one step so that a scene started part by
// part runs to its end. Scene part 1 leaves the camera alone: a story's highlight
// replay takes the screen while it runs.
SbkSegmentDesc stand_in_scene(int parts) {
    SbkSegmentDesc s;
    s.roles = 1;
    SbkTakeDesc take;
    for (int part = 0; part < parts; part++) {
        SbkStepDesc step;
        step.part = part;
        SbkAltDesc alt;
        SbkKeyDesc k1;
        if (part == 1) {
            k1.table = kCastSkate;
            k1.placement = kQueryActor;
        } else {
            k1.table = kCameraSweep;
            k1.placement = kQueryFaceoffSpot;
            k1.second = true;
            k1.table2 = kCastSkate;
            k1.placement2 = kQueryActor;
        }
        k1.roles = {0};
        alt.keys.push_back(k1);
        if (part == 0) {
            SbkKeyDesc k2;
            k2.table = kLightsDim;
            k2.second = true;
            k2.table2 = kPuckAtSpot;
            k2.placement2 = kQueryFaceoffSpot;
            // A little into the opening the broadcast's banner cue (event
            // channel 9, code 10): a story's banner goes up over the scene.
            k2.events.push_back({80, 9, 10, 0});
            alt.keys.insert(alt.keys.begin(), k2);
        }
        step.alternatives.push_back(alt);
        take.steps.push_back(step);
    }
    s.takes.push_back(take);
    return s;
}

// The set-play rows the match and the cut-scene director name.
struct NamedScene {
    int row;
    const char* name;
    int parts;
};
const NamedScene kNamedScenes[] = {
    {24, "story fallback", 1},
    {73, "end of period", 1},
    {80, "first lead-in", 1},
    {84, "line-up fallback", 1},
};

} // namespace

SbkBankDesc game_sbk() {
    SbkBankDesc bank;
    bank.tables.resize(kTableCount);
    bank.tables[kCameraSweep].push_back(camera_sweep());
    bank.tables[kCastSkate].push_back(cast_skate());
    bank.tables[kLightsDim].push_back(lights_dim());
    bank.tables[kPuckAtSpot].push_back(puck_at_spot());
    bank.cast = kCast;
    for (int row = 0; row < kSegments; row++) {
        int parts = 3;
        for (const NamedScene& n : kNamedScenes)
            if (n.row == row) parts = n.parts;
        bank.segments.push_back(stand_in_scene(parts));
    }
    return bank;
}

bool build_scdata(GameTree& tree, std::string* error) {
    Bytes bytes;
    if (!write_sbk(game_sbk(), &bytes, error)) return false;
    tree.put_row(kScdataRow, std::move(bytes));
    return true;
}

} // namespace mkdata
