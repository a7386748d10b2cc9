// The game's cut-scenes: the control-segment bank's motions and segments,
// authored here as a TV director would call them. Every set-play row the
// match and the cut-scene director select is a scene of three parts (the
// director starts part 0, then 1 while a story's highlight replay may hold
// the screen, then 2), so part 1 never takes the camera.
//
// Conventions of the authoring below:
// - Positions are in rink units: x across the rink (the benches beyond the
//   boards at -x), y up, z along the rink; a motion's positions are in the
//   frame its placement query gives (the faceoff spot, a cast member, or
//   the rink itself).
// - A character's heading is in degrees, 0 facing +z; a camera, lamp or
//   light looks along its own -z with y up.
// - Characters are named by cast role (the cut-scene casting's table):
//   role entries 10000 + n in a key name cast slot n.
#include "tools/mkdata/lib/scdata.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace mkdata {

namespace {

constexpr int kSegments = 110;
constexpr int kCast = 271;
// The story lines' variants run 0 to 8; a scene has a take for each.
constexpr int kTakes = 9;
constexpr float kPi = 3.14159265f;
constexpr float kDegrees = 180.0f / kPi;

// Placement queries.
enum Query {
    kRink = 0,         // the motion's own frame: the rink
    kAtActor = 2,      // role 0's position, the rink's heading
    kMirrorSide0 = 5,  // the rink, mirrored when role 0 plays for side 0
    kFaceoffSpot = 7,  // the faceoff spot, facing role 0's attack
    kFacingCentre = 11 // role 0's position, facing centre ice along the rink
};

// Cast roles.
enum Role : int16_t {
    kStar1 = 2, kStar2 = 3, kStar3 = 4,
    kStoryPlayer = 5, kCarrier2 = 6, kCarrier3 = 7, kGoalie = 8,
    kCentre = 11, kLeftWing = 12, kRightWing = 13, kLeftD = 14, kRightD = 15,
    kOtherGoalie = 34,
    kHomeCentre = 68, kHomeLeft = 69, kHomeRight = 70, kHomeLeftD = 71, kHomeRightD = 72, kHomeGoalie = 73,
    kAwayCentre = 87, kAwayLeft = 88, kAwayRight = 89, kAwayLeftD = 90, kAwayRightD = 91, kAwayGoalie = 92,
    kReferee = 95, kLinesman = 96, kLinesman2 = 97,
    kFighter1 = 167, kFighter2 = 168, kPenalized = 170,
};

// Animations (bank << 16 | index).
constexpr uint32_t kStand = 0x170011, kGlide = 0x170012, kStride = 0x06000B, kFastStride = 0x060000,
                   kFaceoffCrouch = 0x1600B5, kRaiseStick = 0x160025, kCelebrate = 0x150000, kFall = 0x080000,
                   kGetUp = 0x080001, kFightStance = 0x090005, kArmUp = 0x190000, kGoalieStance = 0x0F0000,
                   kGoalieIdle = 0x0C0000;
// Character move flags: the channels alone move the character.
constexpr int kRootOff = 2;

// Event channels and their values.
constexpr int kPresentation = 5; // kinds: 4 mode, 5 and 6 the two scoreboard screens, 7 smoke bursts
constexpr int kBannerCue = 9;    // value 10: a story's banner goes up
constexpr int kCrowdSound = 12;  // kind 21 with 1: the crowd's cheer
constexpr int kScreenHands = 1, kScreenArena = 0;

// What a camera's view shows: scoreboard, roof, both boards, tunnel, the
// four crowd sections.
constexpr uint32_t kWideView = 0x1 | 0x2 | 0x10 | 0x20 | 0x40 | 0x1E00;
// Close to the ice: no roof.
constexpr uint32_t kIceView = 0x1 | 0x10 | 0x20 | 0x40 | 0x1E00;

struct V3 {
    float x = 0, y = 0, z = 0;
};
V3 lerp(V3 a, V3 b, float s) {
    return {a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s};
}
float ease(float s) {
    return s * s * (3 - 2 * s);
}

struct Knot {
    int tick;
    float value;
};
using Knots = std::vector<Knot>;

// A channel that glides through its knots, easing in and out of each: a
// set value, then one cubic a segment (its delta is the object's speed).
SbkStreamDesc glide(int channel, const Knots& k) {
    SbkStreamDesc s;
    s.channel = channel;
    s.commands.push_back({k[0].tick, 1, k[0].value, {}, 0});
    for (size_t i = 0; i + 1 < k.size(); i++) {
        const int ticks = k[i + 1].tick - k[i].tick;
        const float d = k[i + 1].value - k[i].value;
        if (ticks <= 0 || d == 0) continue;
        const float l = float(ticks);
        // Evaluated at 1..ticks: ends on the next knot's value.
        s.commands.push_back({k[i].tick, 2, 0, {-2 * d / (l * l * l), 3 * d / (l * l), 0, k[i].value}, ticks - 1});
    }
    return s;
}

// Set values every few ticks, straight between the knots: for the added
// channels of lights and cameras, whose rates outlast a curve.
SbkStreamDesc steps(int channel, const Knots& k, int every = 3) {
    SbkStreamDesc s;
    s.channel = channel;
    for (size_t i = 0; i + 1 < k.size(); i++)
        for (int t = k[i].tick; t < k[i + 1].tick; t += every) {
            const float f = float(t - k[i].tick) / float(k[i + 1].tick - k[i].tick);
            s.commands.push_back({t, 1, k[i].value + (k[i + 1].value - k[i].value) * f, {}, 0});
        }
    s.commands.push_back({k.back().tick, 1, k.back().value, {}, 0});
    return s;
}

// Straight lines between the knots (a cubic of slope only each segment).
SbkStreamDesc line(int channel, const Knots& k) {
    SbkStreamDesc s;
    s.channel = channel;
    s.commands.push_back({k[0].tick, 1, k[0].value, {}, 0});
    for (size_t i = 0; i + 1 < k.size(); i++) {
        const int ticks = k[i + 1].tick - k[i].tick;
        const float d = k[i + 1].value - k[i].value;
        if (ticks <= 0) continue;
        s.commands.push_back({k[i].tick, 2, 0, {0, 0, d / float(ticks), k[i].value}, ticks - 1});
    }
    return s;
}

SbkStreamDesc hold(int channel, float v) {
    return steps(channel, {{0, v}});
}

SbkMoveEventDesc event(int tick, int channel, int kind, int value) {
    return {tick, 1, channel, kind, value};
}

SbkTrackDesc single(int objectClass, int kind, SbkMoveDesc mv, int length) {
    SbkTrackDesc t;
    t.objectClass = objectClass;
    t.kind = kind;
    SbkVariantDesc v;
    v.endFrame = length; // the frame range a camera track plays
    v.moves.push_back(std::move(mv));
    t.variants.push_back(std::move(v));
    return t;
}

// ---- Cameras ----

// Where the camera is at a tick: its eye, the point it looks at and its
// zoom (percent: 0 the widest lens, 100 the longest).
struct Frame {
    int tick;
    V3 eye, at;
    float zoom;
};

// The axis and angle (degrees) that turn a look along -z to look from eye
// to at, without roll: a heading about y, then a pitch about x.
void aim(V3 eye, V3 at, float axisAngle[4]) {
    float dx = at.x - eye.x, dy = at.y - eye.y, dz = at.z - eye.z;
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (len < 1e-3f) {
        axisAngle[0] = 0, axisAngle[1] = 1, axisAngle[2] = 0, axisAngle[3] = 0;
        return;
    }
    dx /= len, dy /= len, dz /= len;
    const float heading = std::atan2(-dx, -dz), pitch = std::asin(dy);
    const float sy = std::sin(heading / 2), cy = std::cos(heading / 2);
    const float sx = std::sin(pitch / 2), cx = std::cos(pitch / 2);
    // q = q_heading * q_pitch
    const float w = cy * cx, x = cy * sx, y = cx * sy, z = -sy * sx;
    const float v = std::sqrt(x * x + y * y + z * z);
    if (v < 1e-6f) {
        axisAngle[0] = 0, axisAngle[1] = 1, axisAngle[2] = 0, axisAngle[3] = 0;
        return;
    }
    axisAngle[0] = x / v, axisAngle[1] = y / v, axisAngle[2] = z / v;
    axisAngle[3] = 2 * std::atan2(v, w) * kDegrees;
}

// The camera between its frames: eased moves of the eye, the look point
// and the zoom.
Frame camera_at(const std::vector<Frame>& f, int tick) {
    if (tick <= f.front().tick) return f.front();
    for (size_t i = 0; i + 1 < f.size(); i++)
        if (tick < f[i + 1].tick) {
            const float s = ease(float(tick - f[i].tick) / float(f[i + 1].tick - f[i].tick));
            return {tick, lerp(f[i].eye, f[i + 1].eye, s), lerp(f[i].at, f[i + 1].at, s),
                    f[i].zoom + (f[i + 1].zoom - f[i].zoom) * s};
        }
    return f.back();
}

// The main camera (row 0) flying through its frames.
SbkTrackDesc camera(const std::vector<Frame>& f, int length, uint32_t view) {
    SbkMoveDesc mv;
    mv.length = length;
    mv.channels = 12;
    mv.sceneFlags = view;
    Knots k[3];
    for (const Frame& fr : f) {
        k[0].push_back({fr.tick, fr.eye.x});
        k[1].push_back({fr.tick, fr.eye.y});
        k[2].push_back({fr.tick, fr.eye.z});
    }
    for (int c = 0; c < 3; c++) mv.streams.push_back(glide(c, k[c]));
    // The look, sampled every third of a second along the eased path and
    // turned straight between the samples.
    Knots look[4];
    for (int t = 0;; t = std::min(t + 10, length)) {
        const Frame fr = camera_at(f, t);
        float a[4];
        aim(fr.eye, fr.at, a);
        for (int c = 0; c < 4; c++) look[c].push_back({t, a[c]});
        if (t == length) break;
    }
    for (int c = 0; c < 4; c++) mv.streams.push_back(line(3 + c, look[c]));
    Knots zoom;
    for (const Frame& fr : f) zoom.push_back({fr.tick, fr.zoom});
    mv.streams.push_back(steps(7, zoom, 6));
    return single(1, 0, std::move(mv), length);
}

// ---- Characters ----

struct Spot {
    int tick;
    float x, z;
};

// One thing a character does: an animation for a while, skating along a
// path (none: he stays where the last act left him, as a later act always
// starts from where the one before ended). He faces the way he skates, or
// one way throughout (`facing`), and turns to `arrive` over the last half
// second of the path.
struct Act {
    Act(uint32_t a, int l, std::vector<Spot> p = {}, std::optional<float> f = std::nullopt, float r = 1.0f)
        : anim(a), length(l), path(std::move(p)), facing(f), rate(r) {}
    uint32_t anim;
    int length;
    std::vector<Spot> path;
    std::optional<float> facing;
    float rate;
    std::optional<float> arrive;
};

float heading_of(float dx, float dz, float otherwise) {
    return dx * dx + dz * dz < 1.0f ? otherwise : std::atan2(dx, dz) * kDegrees;
}

// The nearest turn to `to` from `from`, in degrees.
float turn_to(float from, float to) {
    while (to - from > 180) to -= 360;
    while (to - from < -180) to += 360;
    return to;
}

SbkMoveDesc act_move(const Act& a) {
    SbkMoveDesc mv;
    mv.length = a.length;
    mv.anim = a.anim;
    mv.animFlags = kRootOff;
    mv.blendFrames = 6;
    mv.rate = a.rate;
    if (a.path.empty()) return mv;
    Knots x, z, h;
    float last = a.facing.value_or(0.0f);
    for (size_t i = 0; i < a.path.size(); i++) {
        const Spot& p = a.path[i];
        x.push_back({p.tick, p.x});
        z.push_back({p.tick, p.z});
        if (!a.facing && i + 1 < a.path.size())
            last = turn_to(last, heading_of(a.path[i + 1].x - p.x, a.path[i + 1].z - p.z, last));
        if (h.empty() || !a.facing) h.push_back({p.tick, last});
    }
    if (a.arrive && !a.facing) {
        const int end = a.path.back().tick;
        if (h.size() > 1) h.pop_back();
        const int from = std::max(h.back().tick + 1, end - 15);
        if (from < end) h.push_back({from, last});
        h.push_back({std::max(end, h.back().tick + 1), turn_to(last, *a.arrive)});
    }
    mv.streams.push_back(glide(0, x));
    mv.streams.push_back(hold(1, 0.0f));
    mv.streams.push_back(glide(2, z));
    mv.streams.push_back(glide(4, h));
    return mv;
}

// A character track: class 0 of kind 0, so that only its role binds it
// (an unbound slot takes nobody).
SbkTrackDesc character(const std::vector<Act>& acts) {
    SbkTrackDesc t;
    t.objectClass = 0;
    t.kind = 0;
    SbkVariantDesc v;
    for (const Act& a : acts) v.moves.push_back(act_move(a));
    t.variants.push_back(std::move(v));
    return t;
}

// Skates from one spot to another, turns to face as told, then plays
// `then` there.
SbkTrackDesc skate_to(float x0, float z0, float x1, float z1, int skating, int length, float facing,
                      uint32_t then = kStand) {
    Act go{kStride, skating, {{0, x0, z0}, {skating, x1, z1}}};
    go.arrive = facing;
    return character({go, Act{then, length - skating}});
}

// Stands on a spot for the whole act.
SbkTrackDesc stand_at(float x, float z, float facing, int length, uint32_t anim = kStand) {
    return character({Act{anim, length, {{0, x, z}}, facing}});
}

// ---- Lights and arena objects ----

struct Colour {
    float r, g, b; // percent
};
constexpr Colour kFull{100, 100, 100}, kShowDim{34, 36, 44};

// The fifth light sets the bowl's colour: from one colour to another over
// the first `fade` ticks, then held; presentation events ride on it.
SbkTrackDesc bowl_light(Colour from, Colour to, int fade, int length, std::vector<SbkMoveEventDesc> events = {}) {
    SbkMoveDesc mv;
    mv.length = length;
    mv.channels = 11;
    mv.streams.push_back(steps(7, {{0, from.r}, {fade, to.r}}));
    mv.streams.push_back(steps(8, {{0, from.g}, {fade, to.g}}));
    mv.streams.push_back(steps(9, {{0, from.b}, {fade, to.b}}));
    mv.streams.push_back(hold(10, 1.0f));
    mv.events = std::move(events);
    return single(2, 4, std::move(mv), length);
}

// The rig's four lights in the show's two colours, swapping every half
// second.
std::vector<SbkTrackDesc> light_show(int length) {
    std::vector<SbkTrackDesc> out;
    const Colour a{100, 25, 20}, b{20, 45, 100};
    for (int light = 0; light < 4; light++) {
        SbkMoveDesc mv;
        mv.length = length;
        mv.channels = 11;
        for (int c = 0; c < 3; c++) {
            SbkStreamDesc s;
            s.channel = 7 + c;
            for (int t = 0, n = light; t < length; t += 15, n++) {
                const Colour& k = n % 2 ? a : b;
                s.commands.push_back({t, 1, c == 0 ? k.r : c == 1 ? k.g : k.b, {}, 0});
            }
            mv.streams.push_back(std::move(s));
        }
        mv.streams.push_back(hold(10, 1.0f));
        out.push_back(single(2, light, std::move(mv), length));
    }
    return out;
}

// The lamp an arena object carries under the scoreboard: its beam swings
// across centre ice. Channels: place, turn axis and angle (degrees), colour
// in percent, glow size, beam length, (unused), cone half-angle.
SbkTrackDesc scoreboard_lamp(int length) {
    SbkMoveDesc mv;
    mv.length = length;
    mv.channels = 14;
    mv.streams.push_back(hold(0, 0.0f));
    mv.streams.push_back(hold(1, 2450.0f));
    mv.streams.push_back(hold(2, 0.0f));
    mv.streams.push_back(hold(3, 1.0f));
    mv.streams.push_back(hold(4, 0.0f));
    Knots sweep;
    // Straight down first, then side to side.
    sweep.push_back({0, 0.0f});
    for (int t = 45, n = 0; t <= length; t += 45, n++) sweep.push_back({t, n % 2 ? -0.3f : 0.3f});
    mv.streams.push_back(glide(5, sweep));
    mv.streams.push_back(hold(6, -90.0f));
    mv.streams.push_back(hold(7, 100.0f));
    mv.streams.push_back(hold(8, 92.0f));
    mv.streams.push_back(hold(9, 70.0f));
    mv.streams.push_back(hold(10, 420.0f));
    mv.streams.push_back(hold(11, 2400.0f));
    mv.streams.push_back(hold(13, 12.0f));
    return single(4, 0, std::move(mv), length);
}

// The four ice spots: each a pool of light sliding over the ice through
// its spots.
SbkTrackDesc ice_spot(const std::vector<Spot>& path, int length) {
    SbkMoveDesc mv;
    mv.length = length;
    Knots x, z;
    for (const Spot& p : path) x.push_back({p.tick, p.x}), z.push_back({p.tick, p.z});
    mv.streams.push_back(glide(0, x));
    mv.streams.push_back(hold(1, 2.0f));
    mv.streams.push_back(glide(2, z));
    return single(3, 2, std::move(mv), length);
}

// Spot n of four circling centre ice, the circle going from one radius to
// another.
SbkTrackDesc circling_spot(int n, float r0, float r1, int length) {
    std::vector<Spot> path;
    for (int t = 0; t <= length; t += 15) {
        const float s = float(t) / float(length);
        const float r = r0 + (r1 - r0) * s;
        const float a = float(n) * kPi / 2 + s * 2 * kPi;
        path.push_back({t, r * std::sin(a), r * 1.6f * std::cos(a)});
    }
    return ice_spot(path, length);
}

// The six bench players: three a bench, facing the ice; each kind's second
// figure takes the other bench. Cheering, they bob up off their seats.
std::vector<SbkTrackDesc> bench(int length, bool cheering) {
    std::vector<SbkTrackDesc> out;
    for (int side = 0; side < 2; side++)
        for (int kind = 3; kind <= 5; kind++) {
            SbkMoveDesc mv;
            mv.length = length;
            const float z = (side ? 1.0f : -1.0f) * (1150.0f - 300.0f * float(kind - 3));
            mv.streams.push_back(hold(0, -2235.0f));
            if (cheering) {
                Knots y;
                for (int t = 0, n = kind; t <= length; t += 10, n++) y.push_back({t, n % 2 ? 83.0f : 113.0f});
                mv.streams.push_back(glide(1, y));
            } else {
                mv.streams.push_back(hold(1, 83.0f)); // the seat, skates on the floor
            }
            mv.streams.push_back(hold(2, z));
            mv.streams.push_back(hold(3, 0.0f));
            // Heads turning to the play, a little each.
            mv.streams.push_back(glide(4, {{0, 0.0f}, {length, 6.0f * float(kind - 4)}}));
            mv.streams.push_back(hold(5, 0.0f));
            out.push_back(single(3, kind, std::move(mv), length));
        }
    return out;
}

// ---- Motions and keys ----

// A motion under construction: the characters its roles bind (first), and
// the objects it takes by class.
struct Motion {
    int length = 0;
    std::vector<std::pair<int16_t, SbkTrackDesc>> cast;
    std::vector<SbkTrackDesc> objects;

    Motion& with(int16_t role, SbkTrackDesc t) {
        cast.emplace_back(role, std::move(t));
        return *this;
    }
    Motion& with(SbkTrackDesc t) {
        objects.push_back(std::move(t));
        return *this;
    }
    Motion& with(std::vector<SbkTrackDesc> ts) {
        for (SbkTrackDesc& t : ts) objects.push_back(std::move(t));
        return *this;
    }
};

// The bank being written: each motion its own table.
struct Bank {
    SbkBankDesc desc;
    std::map<std::string, int> tables;

    // The table of the motion made by make(), made once by its name.
    template <typename Make> std::pair<int, std::vector<int16_t>> motion(const std::string& name, Make make) {
        auto found = tables.find(name);
        if (found != tables.end()) return {found->second, roles_of(found->second)};
        Motion m = make();
        SbkMotionDesc d;
        d.length = m.length;
        d.roles = int(m.cast.size());
        std::vector<int16_t> roles;
        for (auto& [role, track] : m.cast) {
            roles.push_back(int16_t(10000 + role));
            d.tracks.push_back(std::move(track));
        }
        for (SbkTrackDesc& t : m.objects) d.tracks.push_back(std::move(t));
        const int table = int(desc.tables.size());
        desc.tables.push_back({std::move(d)});
        tables[name] = table;
        castOf[table] = roles;
        return {table, roles};
    }
    std::vector<int16_t> roles_of(int table) { return castOf[table]; }
    std::map<int, std::vector<int16_t>> castOf;
};

using Placed = std::pair<std::pair<int, std::vector<int16_t>>, int>; // (table, roles), query

// A motion of the given length filled by fill (Motion&), made once by its
// name, placed by the query.
template <typename Fill> Placed place(Bank& b, const std::string& name, int length, int query, Fill fill) {
    return {b.motion(name,
                     [&] {
                         Motion m;
                         m.length = length;
                         fill(m);
                         return m;
                     }),
            query};
}

// A key: the first motion (with the main camera: the second motion's
// camera would be the inset) and an optional second one.
SbkKeyDesc key(const Placed& first, std::optional<Placed> second = std::nullopt, std::vector<SbkCueDesc> cues = {}) {
    SbkKeyDesc k;
    k.table = first.first.first;
    k.placement = first.second;
    k.roles = first.first.second;
    if (second) {
        k.second = true;
        k.table2 = second->first.first;
        k.placement2 = second->second;
        k.roles.insert(k.roles.end(), second->first.second.begin(), second->first.second.end());
    }
    k.events = std::move(cues);
    return k;
}

// A story's banner goes up a little into the scene.
const SbkCueDesc kBanner{40, kBannerCue, 10, 0};

// ---- The pieces of the scenes ----
//
// Each returns the keys of one alternative; `angle` picks one of a piece's
// camera angles where it has several.

// The line-up at the faceoff spot: both lines skate in to their places,
// the centres crouch at the dot, the referee waits beside it.
struct Place {
    int16_t role;
    float x, z, facing;
};
const Place kLineUp[] = {
    {kHomeCentre, 0, -45, 0},       {kHomeLeft, -230, -90, 0},    {kHomeRight, 230, -90, 0},
    {kHomeLeftD, -280, -560, 0},    {kHomeRightD, 280, -560, 0},  {kAwayCentre, 0, 45, 180},
    {kAwayLeft, 230, 90, 180},      {kAwayRight, -230, 90, 180},  {kAwayLeftD, 280, 560, 180},
    {kAwayRightD, -280, 560, 180},
};

// Camera angles on the faceoff spot (in its frame).
std::vector<Frame> lineup_camera(int angle, int length) {
    switch (angle % 4) {
    case 0: // the broadcast side, high, pushing in
        return {{0, {2300, 820, -350}, {0, 60, 0}, 6}, {length, {1350, 480, -120}, {0, 80, 0}, 14}};
    case 1: // low behind the home side's defence
        return {{0, {0, 240, -1500}, {0, 100, 0}, 10}, {length, {60, 190, -900}, {0, 90, 0}, 18}};
    case 2: // from above the dot, turning
        return {{0, {-700, 1700, -900}, {0, 0, 0}, 4}, {length, {700, 1350, -700}, {0, 0, 0}, 8}};
    default: // low behind the visitors
        return {{0, {-300, 260, 1500}, {0, 100, 0}, 10}, {length, {-120, 200, 900}, {0, 90, 0}, 18}};
    }
}

Placed lineup(Bank& b, int angle, int length, bool skating) {
    const std::string name = "lineup/" + std::to_string(angle % 4) + "/" + std::to_string(length) +
                             (skating ? "/in" : "/set");
    return place(b, name, length, kFaceoffSpot, [&](Motion& m) {
        const int in = skating ? std::min(75, length - 15) : 0;
        for (const Place& p : kLineUp) {
            const uint32_t set = p.role == kHomeCentre || p.role == kAwayCentre ? kFaceoffCrouch : kStand;
            if (skating) {
                // From deeper in their own half, a little wide.
                const float sz = p.z < 0 ? -1.0f : 1.0f;
                m.with(p.role, skate_to(p.x * 1.7f, p.z + sz * 700, p.x, p.z, in, length, p.facing, set));
            } else {
                m.with(p.role, stand_at(p.x, p.z, p.facing, length, set));
            }
        }
        m.with(kReferee, skating ? skate_to(600, 250, 150, 0, in, length, -90) : stand_at(150, 0, -90, length));
        m.with(camera(lineup_camera(angle, length), length, kIceView));
    });
}

// The two centres close, low between them.
Placed centres_close(Bank& b, int length) {
    return place(b, "centres/" + std::to_string(length), length, kFaceoffSpot, [&](Motion& m) {
        m.with(kHomeCentre, stand_at(0, -45, 0, length, kFaceoffCrouch));
        m.with(kAwayCentre, stand_at(0, 45, 180, length, kFaceoffCrouch));
        m.with(kReferee, stand_at(150, 0, -90, length));
        m.with(camera({{0, {420, 110, -60}, {0, 70, 0}, 22}, {length, {300, 95, -30}, {0, 70, 0}, 30}},
                      length, kIceView));
    });
}

// The arena from the rafters: one sweep from the end boards round to centre.
Placed arena_sweep(Bank& b, int length) {
    return place(b, "sweep/" + std::to_string(length), length, kRink, [&](Motion& m) {
        m.with(camera({{0, {-3000, 3000, -4200}, {0, 0, 0}, 0},
                       {length / 2, {0, 2700, -3700}, {0, 0, -300}, 0},
                       {length, {2600, 2400, -2800}, {0, 0, 0}, 2}},
                      length, kWideView));
    });
}

// The lighting desk for a part of the show: the bowl's colour, the rig's
// show, the ice spots, the lamp and the benches; events on the bowl light.
Placed show_lights(Bank& b, const std::string& name, Colour from, Colour to, int fade, int length,
                   std::vector<SbkMoveEventDesc> events, float r0, float r1, bool cheering) {
    return place(b, "lights/" + name, length, kRink, [&](Motion& m) {
        m.with(bowl_light(from, to, fade, length, events));
        if (to.r < 90 || from.r < 90) m.with(light_show(length));
        m.with(scoreboard_lamp(length));
        for (int n = 0; n < 4; n++) m.with(circling_spot(n, r0, r1, length));
        m.with(bench(length, cheering));
    });
}

// A camera close on a character, placed at him facing centre ice: in front
// of him (toward centre), looking back; `angle` 0 low and close, 1 high,
// 2 from his side.
std::vector<Frame> close_camera(int angle, int length, float travel) {
    const V3 at0{0, 120, 0}, at1{0, 120, travel};
    switch (angle % 3) {
    case 0:
        return {{0, {260, 170, 480}, at0, 26}, {length, {220, 165, 420 + travel}, at1, 32}};
    case 1:
        return {{0, {380, 620, 700}, at0, 16}, {length, {300, 560, 640 + travel}, at1, 22}};
    default:
        return {{0, {620, 210, 60}, at0, 22}, {length, {560, 200, 120 + travel}, at1, 28}};
    }
}

// The goal: the scorer wheels away toward centre and celebrates, the
// players who set him up and his defence pile in round him, the camera
// close on them; the crowd cheers, the scoreboard's screens clap.
Placed goal_celebration(Bank& b, int angle) {
    const int length = 120;
    return place(b, "goal/" + std::to_string(angle % 3), length, kFacingCentre, [&](Motion& m) {
        m.with(kStoryPlayer, character({Act{kFastStride, 55, {{0, 0, 0}, {25, 160, 240}, {55, 40, 560}}},
                                        Act{kCelebrate, 45, {}, {}, 1.0f},
                                        Act{kRaiseStick, 20, {}, {}}}));
        const Place mates[] = {{kCarrier2, -520, -200, 0},
                               {kCarrier3, 560, -120, 0},
                               {kLeftD, -700, -600, 0},
                               {kRightD, 720, -640, 0}};
        const float endX[] = {-110, 110, -70, 90}, endZ[] = {620, 640, 480, 500};
        for (int i = 0; i < 4; i++)
            m.with(mates[i].role,
                   skate_to(mates[i].x, mates[i].z, endX[i], endZ[i], 70 + 8 * i, length,
                            heading_of(40 - endX[i], 560 - endZ[i], 0), kCelebrate + uint32_t(i + 1)));
        m.with(camera(close_camera(angle, length, 560), length, kIceView));
    });
}

std::vector<SbkCueDesc> goal_cues() {
    return {{0, kCrowdSound, 21, 1},
            {6, kPresentation, 5, kScreenHands},
            {6, kPresentation, 6, kScreenHands},
            {12, kPresentation, 7, 1},
            kBanner,
            {250, kPresentation, 7, 0}};
}

// While the replay holds the screen: the group skates off toward the
// benches, slowly.
Placed group_to_bench(Bank& b, const std::vector<int16_t>& roles, int length) {
    std::string name = "tobench";
    for (int16_t r : roles) name += "/" + std::to_string(r);
    return place(b, name, length, kAtActor, [&](Motion& m) {
        for (size_t i = 0; i < roles.size(); i++) {
            const float x = float(int(i % 3) - 1) * 120.0f, z = float(int(i / 3)) * 140.0f;
            m.with(roles[i], character({Act{kGlide, length, {{0, x, z}, {length, x - 900, z * 0.5f}},
                                            std::nullopt, 0.8f}}));
        }
    });
}

// A goalie in his crease, the camera in front of him; his defencemen come
// to tap his pads when `mates` is set.
Placed goalie_close(Bank& b, int16_t goalie, int16_t d1, int16_t d2, bool mates, int angle, int length) {
    const std::string name = "goalie/" + std::to_string(goalie) + "/" + std::to_string(mates) + "/" +
                             std::to_string(angle % 3) + "/" + std::to_string(length);
    return place(b, name, length, kFacingCentre, [&](Motion& m) {
        m.with(goalie, stand_at(0, 0, 0, length, kGoalieStance));
        if (mates) {
            m.with(d1, skate_to(-600, 500, -110, 130, 60, length, 200, kStand));
            m.with(d2, skate_to(650, 420, 120, 120, 66, length, 150, kStand));
        }
        const std::vector<Frame> f = angle % 3 == 0
                                         ? std::vector<Frame>{{0, {150, 150, 520}, {0, 100, 0}, 28},
                                                              {length, {90, 140, 420}, {0, 100, 0}, 34}}
                                     : angle % 3 == 1
                                         ? std::vector<Frame>{{0, {-420, 420, 760}, {0, 80, 0}, 14},
                                                              {length, {-260, 360, 620}, {0, 80, 0}, 22}}
                                         : std::vector<Frame>{{0, {520, 180, 140}, {0, 110, 0}, 24},
                                                              {length, {440, 170, 260}, {0, 110, 0}, 30}};
        m.with(camera(f, length, kIceView));
    });
}

// The story's player skates up toward centre, his line-mates a stride
// behind, the camera ahead of him looking back.
Placed spotlight(Bank& b, int angle, int length) {
    return place(b, "spotlight/" + std::to_string(angle % 3) + "/" + std::to_string(length), length, kFacingCentre, [&](Motion& m) {
        m.with(kStoryPlayer, character({Act{kStride, length, {{0, 0, 0}, {length, 0, 520}}, std::nullopt, 0.7f}}));
        m.with(kLeftWing, character({Act{kStride, length, {{0, -260, -180}, {length, -240, 340}}, std::nullopt, 0.7f}}));
        m.with(kRightWing, character({Act{kStride, length, {{0, 260, -200}, {length, 250, 320}}, std::nullopt, 0.7f}}));
        m.with(camera(close_camera(angle, length, 520), length, kIceView));
    });
}

// A penalty: the referee's arm goes up, the penalized player skates to the
// box across from the benches, the camera following him.
Placed to_the_box(Bank& b, int length) {
    return place(b, "penalty/" + std::to_string(length), length, kRink, [&](Motion& m) {
        m.with(kPenalized, character({Act{kStride, 90, {{0, 500, 500}, {45, 1200, 380}, {90, 1900, 160}}},
                                      Act{kStand, length - 90, {}, 90.0f}}));
        m.with(kReferee, stand_at(250, 250, 80, length, kArmUp));
        m.with(camera({{0, {400, 380, -350}, {500, 100, 500}, 14},
                       {45, {900, 340, -420}, {1200, 100, 380}, 18},
                       {length, {1300, 300, -450}, {1900, 100, 160}, 24}},
                      length, kIceView));
    });
}

// The box, close, with its player in it.
Placed box_close(Bank& b, int length) {
    return place(b, "box/" + std::to_string(length), length, kRink, [&](Motion& m) {
        m.with(kPenalized, stand_at(1900, 160, 90, length));
        m.with(camera({{0, {1350, 260, 620}, {1950, 120, 160}, 24}, {length, {1400, 250, 560}, {1950, 120, 160}, 30}},
                      length, kIceView));
    });
}

// An injury: the player down on the ice, his line-mates and the referee
// gathering, the camera low beside them.
Placed injury_down(Bank& b, int length) {
    return place(b, "injury/" + std::to_string(length), length, kAtActor, [&](Motion& m) {
        m.with(kStoryPlayer, stand_at(0, 0, 0, length, kFall));
        m.with(kCentre, skate_to(-500, 400, -130, 110, 60, length, 130));
        m.with(kLeftWing, skate_to(520, 300, 140, 90, 70, length, 240));
        m.with(kReferee, skate_to(300, -600, 120, -150, 80, length, 320));
        m.with(camera({{0, {380, 140, 420}, {0, 40, 0}, 24}, {length, {300, 120, 330}, {0, 40, 0}, 30}},
                      length, kIceView));
    });
}

// He gets up and skates slowly off to the benches, a team-mate beside him.
Placed injury_off(Bank& b, int length) {
    return place(b, "injuryoff/" + std::to_string(length), length, kAtActor, [&](Motion& m) {
        m.with(kStoryPlayer, character({Act{kGetUp, 30, {{0, 0, 0}}, 0.0f},
                                        Act{kGlide, length - 30, {}, {}, 0.6f}}));
        m.with(kCarrier2, character({Act{kGlide, length, {{0, 160, 60}, {length, -500, 60}}, std::nullopt, 0.6f}}));
    });
}

// A fight: the two square up, the linesmen circling; the camera circles
// them.
Placed square_up(Bank& b, int length) {
    return place(b, "fight/" + std::to_string(length), length, kAtActor, [&](Motion& m) {
        m.with(kFighter1, stand_at(0, 0, 0, length, kFightStance));
        m.with(kFighter2, stand_at(0, 170, 180, length, kFightStance));
        m.with(kLinesman, skate_to(-700, -300, -330, 85, 70, length, 90));
        m.with(kLinesman2, skate_to(700, 450, 330, 85, 76, length, 270));
        std::vector<Frame> f;
        for (int t = 0; t <= length; t += length / 4) {
            const float a = 0.6f + float(t) / float(length) * 1.4f;
            f.push_back({t, {560 * std::sin(a), 190, 85 + 560 * std::cos(a)}, {0, 110, 85}, 20});
        }
        m.with(camera(f, length, kIceView));
    });
}

// The linesmen step in between and lead the two apart.
Placed fight_broken_up(Bank& b, int length) {
    return place(b, "fightend/" + std::to_string(length), length, kAtActor, [&](Motion& m) {
        m.with(kFighter1, character({Act{kGlide, length, {{0, 0, 0}, {length, -380, -420}}, std::nullopt, 0.7f}}));
        m.with(kFighter2, character({Act{kGlide, length, {{0, 0, 170}, {length, 420, 620}}, std::nullopt, 0.7f}}));
        m.with(kLinesman, character({Act{kGlide, length, {{0, -60, 60}, {length, -330, -330}}, std::nullopt, 0.7f}}));
        m.with(kLinesman2, character({Act{kGlide, length, {{0, 60, 110}, {length, 370, 540}}, std::nullopt, 0.7f}}));
    });
}

// A time-out: the line gathers at its bench (side 1's at +z; mirrored for
// side 0), the camera on the huddle.
Placed timeout_huddle(Bank& b, int length) {
    return place(b, "timeout/" + std::to_string(length), length, kMirrorSide0, [&](Motion& m) {
        const int16_t line[] = {kCentre, kLeftWing, kRightWing, kLeftD, kRightD};
        for (int i = 0; i < 5; i++) {
            const float z = 560 + 90 * float(i);
            m.with(line[i], skate_to(-400 + 120 * float(i), 200 * float(i), -1880, z, 70 + 5 * i, length, -90));
        }
        m.with(camera({{0, {-900, 400, 900}, {-1900, 120, 760}, 12}, {length, {-1250, 280, 780}, {-1950, 120, 760}, 22}},
                      length, kIceView));
    });
}

// The period's end: both lines and goalies skate to their benches, the
// referee to the far boards, the camera pulling back and up.
Placed off_the_ice(Bank& b, int length) {
    return place(b, "office/" + std::to_string(length), length, kRink, [&](Motion& m) {
        const int16_t home[] = {kHomeCentre, kHomeLeft, kHomeRight, kHomeLeftD, kHomeRightD, kHomeGoalie};
        const int16_t away[] = {kAwayCentre, kAwayLeft, kAwayRight, kAwayLeftD, kAwayRightD, kAwayGoalie};
        for (int i = 0; i < 6; i++) {
            const float x0 = -600 + 240 * float(i), end = i == 5 ? 2900.0f : 700.0f;
            m.with(home[i], skate_to(x0, -end + 120 * float(i), -1880, -380 - 130 * float(i), 90, length, -90));
            m.with(away[i], skate_to(-x0, end - 120 * float(i), -1880, 380 + 130 * float(i), 96, length, -90));
        }
        m.with(kReferee, skate_to(0, 0, 1850, 0, 100, length, 90));
        m.with(camera({{0, {1700, 800, 0}, {-900, 0, 0}, 6}, {length, {2700, 1900, 0}, {-700, 0, 0}, 2}},
                      length, kWideView));
    });
}

// The empty ice from high above, end to end.
Placed empty_ice(Bank& b, int length) {
    return place(b, "emptyice/" + std::to_string(length), length, kRink, [&](Motion& m) {
        m.with(camera({{0, {0, 2700, -3300}, {0, 0, -600}, 0}, {length, {0, 2700, 3300}, {0, 0, 600}, 0}},
                      length, kWideView));
        m.with(bench(length, false));
    });
}

// The game's end: the team piles round its goalie, the camera close.
Placed team_round_goalie(Bank& b, int length) {
    return place(b, "gameend/" + std::to_string(length), length, kFacingCentre, [&](Motion& m) {
        m.with(kGoalie, character({Act{kGoalieIdle, 40, {{0, 0, 0}}, 0.0f}, Act{kRaiseStick, length - 40, {}, {}}}));
        const int16_t line[] = {kCentre, kLeftWing, kRightWing, kLeftD, kRightD};
        for (int i = 0; i < 5; i++) {
            const float a = float(i) * 0.9f - 1.8f;
            m.with(line[i], skate_to(1100 * std::sin(a), 900 + 200 * float(i), 150 * std::sin(a),
                                     150 + 60 * std::cos(a), 70 + 6 * i, length,
                                     180 + a * kDegrees, kCelebrate + uint32_t(i)));
        }
        m.with(camera({{0, {420, 380, 900}, {0, 100, 100}, 12}, {length, {260, 240, 620}, {0, 110, 120}, 22}},
                      length, kIceView));
    });
}

// The three stars skate out one by one to centre ice, each under an ice
// spot.
const float kStarZ[] = {-260, 0, 260};
Placed stars_skate_out(Bank& b, int length) {
    return place(b, "starsout/" + std::to_string(length), length, kRink, [&](Motion& m) {
        const int16_t stars[] = {kStar1, kStar2, kStar3};
        for (int i = 0; i < 3; i++) {
            const int leave = 30 * i, arrive = leave + 60;
            Act out{kFastStride, arrive, {{0, -1850, kStarZ[i] * 3}, {leave, -1850, kStarZ[i] * 3}, {arrive, 0, kStarZ[i]}}, 90.0f};
            m.with(stars[i], character({out, Act{kRaiseStick, length - arrive}}));
            // A spot rides with him.
            m.with(ice_spot({{0, -1850, kStarZ[i] * 3}, {leave, -1850, kStarZ[i] * 3},
                             {arrive, 0, kStarZ[i]}, {length, 0, kStarZ[i]}},
                            length));
        }
        m.with(ice_spot({{0, 0, 0}, {length, 0, 0}}, length));
    });
}

// The three stars at centre ice, sticks up, the camera on them.
Placed stars_close(Bank& b, int length) {
    return place(b, "stars/" + std::to_string(length), length, kRink, [&](Motion& m) {
        const int16_t stars[] = {kStar1, kStar2, kStar3};
        for (int i = 0; i < 3; i++) {
            m.with(stars[i], stand_at(0, kStarZ[i], 90, length, kRaiseStick));
            m.with(ice_spot({{0, 0, kStarZ[i]}}, length));
        }
        m.with(camera({{0, {950, 320, -80}, {0, 110, 0}, 10}, {length, {700, 240, 0}, {0, 110, 0}, 16}},
                      length, kIceView));
    });
}

// A shooter alone at centre ice with the puck, the camera low behind him.
Placed shooter(Bank& b, int length, bool close) {
    return place(b, "shooter/" + std::to_string(length) + (close ? "/close" : ""), length, kFaceoffSpot, [&](Motion& m) {
        m.with(kStoryPlayer, close ? stand_at(0, 0, 0, length)
                                   : character({Act{kGlide, length, {{0, -300, -250}, {length, 0, 0}}, std::nullopt, 0.7f}}));
        const float d = close ? 300.0f : 520.0f;
        m.with(camera({{0, {60, 190, -d}, {0, 110, 500}, close ? 20.0f : 12.0f},
                       {length, {40, 170, -d + 80}, {0, 110, 500}, close ? 26.0f : 16.0f}},
                      length, kIceView));
    });
}

// A linesman's arm up beside the faceoff spot: icing or offside called.
Placed linesman_call(Bank& b, int length) {
    return place(b, "linesman/" + std::to_string(length), length, kFaceoffSpot, [&](Motion& m) {
        m.with(kLinesman, stand_at(320, 40, -90, length, kArmUp));
        m.with(camera({{0, {760, 200, 380}, {320, 130, 40}, 22}, {length, {680, 190, 330}, {320, 130, 40}, 28}},
                      length, kIceView));
    });
}

// Away from the play: the crowd, a goalie, the scoreboard. `angle` is the
// story fallback's choice (0-7).
Placed look_around(Bank& b, int angle, int length) {
    return {b.motion("around/" + std::to_string(angle) + "/" + std::to_string(length),
                     [&] {
                         Motion m;
                         m.length = length;
                         std::vector<Frame> f;
                         switch (angle) {
                         case 0: // along the stands across from the benches
                             f = {{0, {400, 420, -1600}, {3200, 900, -900}, 18}, {length, {400, 420, 1600}, {3200, 900, 900}, 18}};
                             break;
                         case 1: // over the benches to the stands behind
                             f = {{0, {-300, 500, 1500}, {-3200, 800, 600}, 16}, {length, {-300, 500, -1500}, {-3200, 800, -600}, 16}};
                             break;
                         case 2: // the whole bowl from centre, turning
                             f = {{0, {0, 1200, 0}, {0, 700, 3500}, 0}, {length / 2, {0, 1200, 0}, {3500, 700, 0}, 0},
                                  {length, {0, 1200, 0}, {0, 700, -3500}, 0}};
                             break;
                         case 3: // the home goalie in his crease
                             m.with(kHomeGoalie, stand_at(0, 0, 0, length, kGoalieStance));
                             f = {{0, {200, 180, 560}, {0, 100, 0}, 26}, {length, {120, 160, 460}, {0, 100, 0}, 32}};
                             break;
                         case 5: // the visitors' goalie
                             m.with(kAwayGoalie, stand_at(0, 0, 0, length, kGoalieStance));
                             f = {{0, {-200, 180, 560}, {0, 100, 0}, 26}, {length, {-120, 160, 460}, {0, 100, 0}, 32}};
                             break;
                         case 7: // up at the scoreboard
                             f = {{0, {0, 300, -1800}, {0, 2300, 0}, 14}, {length, {0, 320, -1400}, {0, 2300, 0}, 22}};
                             break;
                         default: // an empty net's end: the stands behind it
                             f = {{0, {0, 600, angle == 4 ? -1200.0f : 1200.0f}, {0, 600, angle == 4 ? -3900.0f : 3900.0f}, 8},
                                  {length, {500, 600, angle == 4 ? -1400.0f : 1400.0f}, {-600, 600, angle == 4 ? -3900.0f : 3900.0f}, 10}};
                             break;
                         }
                         m.with(camera(f, length, kWideView));
                         m.with(bench(length, angle % 2 == 1));
                         return m;
                     }),
            angle == 3 || angle == 5 ? kFacingCentre : kRink};
}

// The benches alone: for a part 1, whose screen a story's highlight
// replay may hold.
Placed benches(Bank& b, int length, bool cheering) {
    return {b.motion("benches/" + std::to_string(length) + (cheering ? "/cheer" : ""),
                     [&] {
                         Motion m;
                         m.length = length;
                         m.with(bench(length, cheering));
                         return m;
                     }),
            kRink};
}

// ---- Scenes ----

using Alternatives = std::vector<std::vector<SbkKeyDesc>>;
struct Scene {
    Alternatives parts[3];
};

// Turns the alternatives of a part into a step.
SbkStepDesc step_of(int part, Alternatives alts) {
    SbkStepDesc s;
    s.part = part;
    for (auto& keys : alts) {
        SbkAltDesc a;
        a.keys = std::move(keys);
        s.alternatives.push_back(std::move(a));
    }
    return s;
}

// The presentation's events on the bowl light.
std::vector<SbkMoveEventDesc> show_on() {
    return {event(0, kPresentation, 4, 1), event(4, kPresentation, 5, kScreenHands), event(4, kPresentation, 6, kScreenHands),
            event(20, kPresentation, 7, 1), event(30, kCrowdSound, 21, 1)};
}
std::vector<SbkMoveEventDesc> show_off(int at) {
    return {event(at, kPresentation, 7, 0), event(at, kPresentation, 4, 0), event(at, kPresentation, 5, kScreenArena),
            event(at, kPresentation, 6, kScreenArena)};
}

// The opening: the lights go down and the show begins, the spots sweep the
// ice while the camera flies over the arena down to centre ice, then the
// lights come up as the teams line up for the faceoff.
Scene opening(Bank& b, int take) {
    Scene s;
    s.parts[0] = {{key(arena_sweep(b, 90), show_lights(b, "down", kFull, kShowDim, 30, 90, show_on(), 2400, 1300, false))}};
    Placed descend{b.motion("descend/75",
                            [] {
                                Motion m;
                                m.length = 75;
                                m.with(camera({{0, {2600, 2400, -2800}, {0, 0, 0}, 2},
                                               {35, {1300, 1150, -1500}, {0, 0, 0}, 6},
                                               {75, {480, 380, -620}, {0, 40, 0}, 12}},
                                              75, kWideView));
                                return m;
                            }),
                   kRink};
    s.parts[1] = {{key(descend, show_lights(b, "held", kShowDim, kShowDim, 1, 75, {}, 1300, 300, true))}};
    s.parts[2] = {{key(lineup(b, take, 90, true), show_lights(b, "up", kShowDim, kFull, 40, 90, show_off(40), 300, 0, false))}};
    return s;
}

// A period's start: the arena from above, the empty ice, the line-up.
Scene period_start(Bank& b, int take) {
    Scene s;
    s.parts[0] = {{key(arena_sweep(b, 60))}};
    s.parts[1] = {{key(benches(b, 45, true))}};
    s.parts[2] = {{key(lineup(b, take + 1, 60, true))}};
    return s;
}

// The line-up: four camera angles to choose from, then the centres close
// and the referee's view.
Scene line_up(Bank& b, int take) {
    Scene s;
    for (int a = 0; a < 4; a++) s.parts[0].push_back({key(lineup(b, a + take, 105, true))});
    s.parts[1] = {{key(centres_close(b, 60))}};
    s.parts[2] = {{key(lineup(b, 2 + take, 45, false))}};
    return s;
}

// A line comes out: the story side's line skates from its bench to the
// dot, then the line-up.
Scene line_out(Bank& b, int take) {
    Scene s;
    Placed out{b.motion("lineout",
                        [] {
                            Motion m;
                            m.length = 105;
                            const Place p[] = {{kCentre, 0, -45, 0}, {kLeftWing, -230, -90, 0}, {kRightWing, 230, -90, 0},
                                               {kLeftD, -280, -560, 0}, {kRightD, 280, -560, 0}};
                            for (int i = 0; i < 5; i++)
                                m.with(p[i].role, skate_to(-1700, -300 - 120 * float(i), p[i].x, p[i].z, 80 + 4 * i, 105, 0));
                            m.with(camera({{0, {-900, 420, -900}, {-1500, 100, -500}, 10}, {105, {300, 380, -900}, {0, 100, -200}, 12}},
                                          105, kIceView));
                            return m;
                        }),
               kFaceoffSpot};
    s.parts[0] = {{key(out)}};
    s.parts[1] = {{key(centres_close(b, 60))}};
    s.parts[2] = {{key(lineup(b, take, 45, false))}};
    return s;
}

// A goalie before the faceoff: close on him, then the line-up.
Scene goalie_lead_in(Bank& b, int take) {
    Scene s;
    s.parts[0] = {{key(goalie_close(b, kGoalie, kLeftD, kRightD, false, take, 90))}};
    s.parts[1] = {{key(centres_close(b, 60))}};
    s.parts[2] = {{key(lineup(b, take, 45, false))}};
    return s;
}

// A goal.
Scene goal(Bank& b, int take) {
    Scene s;
    for (int a = 0; a < 3; a++) s.parts[0].push_back({key(goal_celebration(b, a + take), std::nullopt, goal_cues())});
    s.parts[1] = {{key(group_to_bench(b, {kStoryPlayer, kCarrier2, kCarrier3, kLeftD, kRightD}, 90))}};
    s.parts[2] = {{key(goalie_close(b, kOtherGoalie, 0, 0, false, take + 1, 60), std::nullopt,
                       {{0, kPresentation, 5, kScreenArena}, {0, kPresentation, 6, kScreenArena}})}};
    return s;
}

// A goalie's story (a save, a goal against, a change): close on him as his
// defence comes by, then wider.
Scene goalie_story(Bank& b, int take) {
    Scene s;
    for (int a = 0; a < 2; a++)
        s.parts[0].push_back({key(goalie_close(b, kGoalie, kLeftD, kRightD, true, a + take, 105), std::nullopt, {kBanner})});
    s.parts[1] = {{key(group_to_bench(b, {kLeftD, kRightD}, 75))}};
    s.parts[2] = {{key(goalie_close(b, kGoalie, 0, 0, false, take + 1, 60))}};
    return s;
}

// A penalty.
Scene penalty(Bank& b, int) {
    Scene s;
    s.parts[0] = {{key(to_the_box(b, 120), std::nullopt, {kBanner})}};
    s.parts[1] = {{key(group_to_bench(b, {kReferee}, 60))}};
    s.parts[2] = {{key(box_close(b, 60))}};
    return s;
}

Scene injury(Bank& b, int) {
    Scene s;
    s.parts[0] = {{key(injury_down(b, 120), std::nullopt, {kBanner})}};
    s.parts[1] = {{key(injury_off(b, 90))}};
    s.parts[2] = {{key(look_around(b, 1, 60))}};
    return s;
}

Scene fight(Bank& b, int) {
    Scene s;
    s.parts[0] = {{key(square_up(b, 100), std::nullopt, {kBanner, {60, kCrowdSound, 21, 1}})}};
    s.parts[1] = {{key(fight_broken_up(b, 75))}};
    s.parts[2] = {{key(look_around(b, 0, 60))}};
    return s;
}

Scene timeout(Bank& b, int take) {
    Scene s;
    s.parts[0] = {{key(timeout_huddle(b, 120), std::nullopt, {kBanner})}};
    s.parts[1] = {{key(benches(b, 75, false))}};
    s.parts[2] = {{key(lineup(b, take, 60, false))}};
    return s;
}

// A period's end: the players leave the ice as the horn sounds and the
// crowd cheers, the empty ice, the stands.
Scene period_end(Bank& b, int) {
    Scene s;
    s.parts[0] = {{key(off_the_ice(b, 120), std::nullopt, {{0, kCrowdSound, 21, 1}})}};
    s.parts[1] = {{key(benches(b, 90, true))}};
    s.parts[2] = {{key(empty_ice(b, 90))}};
    return s;
}

// The game's end: the team round its goalie with the show's lights, the
// three stars skating out under the ice spots, then at centre ice as the
// lights come up.
Scene game_end(Bank& b, int) {
    Scene s;
    s.parts[0] = {{key(team_round_goalie(b, 150),
                       show_lights(b, "end", kFull, kShowDim, 40, 150, show_on(), 2200, 1600, true), {kBanner})}};
    s.parts[1] = {{key(stars_skate_out(b, 150), show_lights(b, "stars", kShowDim, kShowDim, 1, 150, {}, 1600, 1600, true))}};
    s.parts[2] = {{key(stars_close(b, 120), show_lights(b, "starsup", kShowDim, kFull, 60, 120, show_off(90), 500, 500, true))}};
    return s;
}

// A player's story: close on him, then the line-up.
Scene story(Bank& b, int take) {
    Scene s;
    for (int a = 0; a < 3; a++) s.parts[0].push_back({key(spotlight(b, a + take, 105), std::nullopt, {kBanner})});
    s.parts[1] = {{key(group_to_bench(b, {kLeftWing, kRightWing}, 60))}};
    s.parts[2] = {{key(centres_close(b, 60))}};
    return s;
}

// A penalty shot or a shootout attempt.
Scene shot(Bank& b, int) {
    Scene s;
    s.parts[0] = {{key(shooter(b, 105, false), std::nullopt, {kBanner})}};
    s.parts[1] = {{key(benches(b, 60, false))}};
    s.parts[2] = {{key(shooter(b, 45, true))}};
    return s;
}

// A stoppage the linesman calls (icing, offside, the puck out or on the
// net): his arm up, then the line-up.
Scene stoppage(Bank& b, int take) {
    Scene s;
    s.parts[0] = {{key(linesman_call(b, 75), std::nullopt, {kBanner})}};
    s.parts[1] = {{key(benches(b, 60, false))}};
    s.parts[2] = {{key(lineup(b, take, 75, true))}};
    return s;
}

// The story fallback: a look round the arena by its choice, then the
// faceoff.
Scene look_round(Bank& b, int take) {
    Scene s;
    for (int a = 0; a < 8; a++) s.parts[0].push_back({key(look_around(b, a, 90))});
    s.parts[1] = {{key(empty_ice(b, 60))}};
    s.parts[2] = {{key(centres_close(b, 45 + 15 * (take % 2)))}};
    return s;
}

using Director = Scene (*)(Bank&, int);

// Which scene each set-play row plays.
Director scene_of(int row) {
    switch (row) {
    case 0: case 1: case 2: case 3: case 22: return penalty;
    case 4: case 5: case 6: case 7: case 8: case 9: return injury;
    case 10: case 68: case 94: return shot;
    case 12: return timeout;
    case 13: case 15: case 16: case 17: case 18: case 19: case 20: case 21: return fight;
    case 23: case 25: case 26: case 27: case 28: case 29: return stoppage;
    case 24: return look_round;
    case 30: return line_out;
    case 31: return goalie_lead_in;
    case 14: case 55: case 56: case 57: case 58: case 59: case 60: case 61: case 62: case 63: case 64: case 65:
    case 66: case 67: case 69: case 92: case 100: case 104:
        return goal;
    case 34: case 36: case 37: case 38: case 39: case 40: case 41: case 42: case 43: case 44: case 45: case 47:
    case 48: case 49: case 50: case 70: case 91: case 99: case 103:
        return goalie_story;
    case 71: case 72: case 74: case 79: case 96: return period_start;
    case 73: case 75: case 76: case 77: case 78: case 98: return period_end;
    case 80: return opening;
    case 35: case 46: case 81: case 82: case 83: case 85: case 90: case 97: case 105: case 107: return game_end;
    case 11: case 86: case 87: case 88: case 89: case 93: case 95: case 101: case 102: case 106: case 108: case 109:
        return story;
    default: return line_up; // the lead-ins by the teams' strength (52-54), the fallback (84), spare rows
    }
}

} // namespace

SbkBankDesc game_sbk() {
    Bank b;
    b.desc.cast = kCast;
    for (int row = 0; row < kSegments; row++) {
        SbkSegmentDesc seg;
        const Director make = scene_of(row);
        // The director's own scenes and the spare rows play take 0 only.
        const bool story = row != 24 && row != 30 && row != 31 && row != 32 && row != 33 && row != 51 &&
                           (row < 52 || row > 54) && row != 80 && row != 84;
        for (int take = 0; take < (story ? kTakes : 1); take++) {
            Scene s = make(b, take);
            SbkTakeDesc t;
            for (int part = 0; part < 3; part++) t.steps.push_back(step_of(part, std::move(s.parts[part])));
            seg.takes.push_back(std::move(t));
        }
        b.desc.segments.push_back(std::move(seg));
    }
    return b.desc;
}

} // namespace mkdata
