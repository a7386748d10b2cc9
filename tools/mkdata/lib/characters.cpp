#include "tools/mkdata/lib/characters.h"
#include "tools/mkdata/lib/passdata.h"

#include "match/shot/goalmouth.h"
#include "tools/mkdata/lib/faceoffanims.h"
#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/goalieanims.h"
#include "tools/mkdata/lib/shotanims.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace mkdata {

namespace {

constexpr int ANIMS_VIV = 267;   // row of "anims.viv"
constexpr int PLAYERS_VIV = 273; // row of "players.viv"
constexpr double PI = 3.14159265358979323846;

// Joints: the positional ones (their positions come from the animation),
// then each turning bone's children together.
enum Joint {
    J_ORIGIN, J_PELVIS, J_STIKBUTT, J_STIKHEEL, J_STIKTIP, J_PUCK, // positional
    J_BACK, J_LHIP, J_RHIP, J_NECK, J_LSHLDR, J_RSHLDR, J_HEAD, J_CHIN,
    J_LELBOW, J_LWRIST, J_LFINGER, J_RELBOW, J_RWRIST, J_RFINGER,
    J_LKNEE, J_LANKLE, J_LTOE, J_RKNEE, J_RANKLE, J_RTOE, J_COUNT
};
constexpr int POSITIONAL = 6;
// The bones that turn from channels, in table order; the stick follows,
// aimed by its joints.
enum Bone {
    B_LTORSO, B_UTORSO, B_NECK, B_HEAD, B_LSHLDR, B_LLARM, B_LHAND, B_RSHLDR, B_RLARM, B_RHAND,
    B_LULEG, B_LLLEG, B_LFOOT, B_RULEG, B_RLLEG, B_RFOOT, B_TURNING, B_STICK = B_TURNING
};

using M3 = std::array<double, 9>;

M3 euler(double x, double y, double z) {
    // The engine's rotation from three angles (row vectors: v x R).
    double cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z), sz = std::sin(z);
    return {cy * cz, cy * sz, -sy, sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy,
            cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy};
}
M3 mul(const M3& a, const M3& b) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    return r;
}
std::array<double, 3> times(const std::array<double, 3>& v, const M3& r) {
    return {v[0] * r[0] + v[1] * r[3] + v[2] * r[6], v[0] * r[1] + v[1] * r[4] + v[2] * r[7],
            v[0] * r[2] + v[1] * r[5] + v[2] * r[8]};
}
using D3 = std::array<double, 3>;
// The world's units (48 to the foot) per centimetre of the skeleton.
constexpr double kWorldUnits = 48.0 / 30.48;
D3 sub(const D3& a, const D3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
D3 add(const D3& a, const D3& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
D3 scale(const D3& a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
D3 cross(const D3& a, const D3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
D3 unit(const D3& a) {
    double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return l > 1e-9 ? scale(a, 1 / l) : D3{0, -1, 0};
}
D3 d3(const Vec3& v) {
    return {v[0], v[1], v[2]};
}

SkelDesc make_skeleton() {
    SkelDesc s;
    auto j = [&](const char* name, Vec3 p) { s.joints.push_back({name, p}); };
    j("origin", {0, 0, 0});
    j("pelvis", {0, 95, 0});
    j("stikbutt", {-22, 92, 0});
    j("stikheel", {-22, 3, 0});
    j("stiktip", {-22, 3, -30});
    j("puck", {-22, 2, -18});
    j("back", {0, 105, 0});
    j("lhip", {9, 88, 0});
    j("rhip", {-9, 88, 0});
    j("neck", {0, 148, 0});
    j("lshldr", {21, 146, 0});
    j("rshldr", {-21, 146, 0});
    j("head", {0, 152, 0});
    j("chin", {0, 158, -9});
    j("lelbow", {22, 118, 0});
    j("lwrist", {22, 96, 0});
    j("lfinger", {22, 88, 0});
    j("relbow", {-22, 118, 0});
    j("rwrist", {-22, 96, 0});
    j("rfinger", {-22, 88, 0});
    j("lknee", {9, 50, 0});
    j("lankle", {9, 10, 0});
    j("ltoe", {9, 2, -14});
    j("rknee", {-9, 50, 0});
    j("rankle", {-9, 10, 0});
    j("rtoe", {-9, 2, -14});
    s.positional = POSITIONAL;
    auto b = [&](const char* name, int origin, int first, int count, int parent) {
        SkelDesc::Bone bone;
        bone.name = name, bone.origin = origin, bone.firstChild = first, bone.childCount = count, bone.parent = parent;
        s.bones.push_back(bone);
    };
    b("ltorso", J_PELVIS, J_BACK, 3, -1);
    b("utorso", J_BACK, J_NECK, 3, B_LTORSO);
    b("neck", J_NECK, J_HEAD, 1, B_UTORSO);
    b("head", J_HEAD, J_CHIN, 1, B_NECK);
    b("lshldr", J_LSHLDR, J_LELBOW, 1, B_UTORSO);
    b("llarm", J_LELBOW, J_LWRIST, 1, B_LSHLDR);
    b("lhand", J_LWRIST, J_LFINGER, 1, B_LLARM);
    b("rshldr", J_RSHLDR, J_RELBOW, 1, B_UTORSO);
    b("rlarm", J_RELBOW, J_RWRIST, 1, B_RSHLDR);
    b("rhand", J_RWRIST, J_RFINGER, 1, B_RLARM);
    b("luleg", J_LHIP, J_LKNEE, 1, B_LTORSO);
    b("llleg", J_LKNEE, J_LANKLE, 1, B_LULEG);
    b("lfoot", J_LANKLE, J_LTOE, 1, B_LLLEG);
    b("ruleg", J_RHIP, J_RKNEE, 1, B_LTORSO);
    b("rlleg", J_RKNEE, J_RANKLE, 1, B_RULEG);
    b("rfoot", J_RANKLE, J_RTOE, 1, B_RLLEG);
    // The stick: along the shaft from butt to heel, turned by the blade.
    SkelDesc::Bone stick;
    stick.name = "stick", stick.origin = J_STIKBUTT, stick.type = 3, stick.parent = -1;
    const int aim[6] = {J_STIKBUTT, J_STIKHEEL, J_STIKHEEL, J_STIKTIP, J_STIKBUTT, J_STIKBUTT};
    std::copy(aim, aim + 6, stick.aim);
    stick.link = J_PUCK;
    s.bones.push_back(stick);
    // Layer slots: 0 none; 1 the upper body with the stick, on the pelvis;
    // 2 the head.
    auto element = [](int bone) { return POSITIONAL + bone; };
    uint32_t upper = (1u << J_STIKBUTT) | (1u << J_STIKHEEL) | (1u << J_STIKTIP) | (1u << J_PUCK);
    for (int bn = B_UTORSO; bn <= B_RHAND; ++bn) upper |= 1u << element(bn);
    s.layers = {{0, 0}, {J_PELVIS, upper}, {J_PELVIS, (1u << element(B_NECK)) | (1u << element(B_HEAD))}};
    // Left and right swap when a pose is mirrored.
    s.mirror.resize(size_t(POSITIONAL + B_TURNING));
    for (size_t i = 0; i < s.mirror.size(); ++i) s.mirror[i] = int(i);
    const int pairs[][2] = {{B_LSHLDR, B_RSHLDR}, {B_LLARM, B_RLARM}, {B_LHAND, B_RHAND},
                            {B_LULEG, B_RULEG},   {B_LLLEG, B_RLLEG}, {B_LFOOT, B_RFOOT}};
    for (const auto& p : pairs) {
        s.mirror[size_t(element(p[0]))] = element(p[1]);
        s.mirror[size_t(element(p[1]))] = element(p[0]);
    }
    return s;
}

// The rotation of an aimed bone of type 3 from its joints (rows: along the
// shaft, across, and their cross product).
M3 aimed(const D3& a0, const D3& a1, const D3& a2, const D3& a3) {
    D3 r0 = unit(sub(a1, a0));
    D3 r1 = unit(cross(r0, sub(a3, a2)));
    D3 r2 = cross(r0, r1);
    return {r0[0], r0[1], r0[2], r1[0], r1[1], r1[2], r2[0], r2[1], r2[2]};
}

void put32(Bytes& b, size_t at, uint32_t v) {
    std::memcpy(&b[at], &v, 4);
}
void putf(Bytes& b, size_t at, float v) {
    std::memcpy(&b[at], &v, 4);
}

// ---------------------------------------------------------------------------
// Poses

// A pose in the character's frame (facing -z, y up, left at +x): the root
// motion of its frame, the pelvis, the turning bones' angles in degrees
// (x bends a hanging limb forward, z swings it out to +x, y turns about the
// vertical), and where the stick's heel points and its blade faces.
struct Pose {
    double dir = 0, turn = 0, speed = 0; // root: travel direction, facing change (1024ths of a turn), travel
    D3 pelvis{0, 95, 0};
    double a[B_TURNING][3] = {};
    D3 heel{-22, 3, 0};
    double blade = 0; // degrees about the vertical, 0 toward -z
};

// Joint positions of a pose (character frame), as the engine evaluates them.
std::vector<D3> evaluate(const SkelDesc& s, const Pose& p) {
    std::vector<D3> j(s.joints.size());
    std::vector<D3> rel(s.joints.size());
    for (size_t i = 0; i < s.joints.size(); ++i) rel[i] = d3(s.joints[i].rest);
    for (const SkelDesc::Bone& b : s.bones)
        if (b.type <= 2)
            for (int k = 0; k < b.childCount; ++k)
                rel[size_t(b.firstChild + k)] = sub(d3(s.joints[size_t(b.firstChild + k)].rest), d3(s.joints[size_t(b.origin)].rest));
    j[J_ORIGIN] = {0, 0, 0};
    j[J_PELVIS] = p.pelvis;
    std::vector<M3> rot(s.bones.size());
    const double rad = PI / 180;
    for (int bi = 0; bi < B_TURNING; ++bi) {
        const SkelDesc::Bone& b = s.bones[size_t(bi)];
        M3 local = euler(p.a[bi][0] * rad, p.a[bi][1] * rad, p.a[bi][2] * rad);
        rot[size_t(bi)] = b.parent >= 0 ? mul(local, rot[size_t(b.parent)]) : local;
        for (int k = 0; k < b.childCount; ++k) {
            int c = b.firstChild + k;
            j[size_t(c)] = add(times(rel[size_t(c)], rot[size_t(bi)]), j[size_t(b.origin)]);
        }
    }
    return j;
}

// The channels of a frame: root, positional joints (the stick held in the
// right hand, its heel toward the pose's target), angles in 1024ths.
std::vector<int> channels(const SkelDesc& s, const Pose& p, bool layered) {
    std::vector<D3> j = evaluate(s, p);
    const D3 butt = add(j[J_RWRIST], {0, -4, 0});
    const D3 heel = add(butt, scale(unit(sub(p.heel, butt)), 89));
    const double yaw = p.blade * PI / 180;
    const D3 blade{-std::sin(yaw), 0, -std::cos(yaw)};
    j[J_STIKBUTT] = butt;
    j[J_STIKHEEL] = heel;
    j[J_STIKTIP] = add(heel, scale(blade, 30));
    j[J_PUCK] = add(add(heel, scale(blade, 16)), {0, -1, 0});
    std::vector<int> c = {int(std::lround(p.dir)), int(std::lround(p.turn)), int(std::lround(p.speed))};
    for (int i = 0; i < POSITIONAL; ++i) {
        D3 v = j[size_t(i)];
        // A layer's joints are relative to its base joint, the pelvis.
        if (layered && i >= J_STIKBUTT) v = sub(v, j[J_PELVIS]);
        for (int k = 0; k < 3; ++k) c.push_back(int(std::lround(v[size_t(k)])));
    }
    for (int bi = 0; bi < B_TURNING; ++bi)
        for (int k = 0; k < 3; ++k) c.push_back(int(std::lround(p.a[bi][k] * 1024.0 / 360.0)));
    return c;
}

enum Kind {
    IDLE, STRIDE, FASTSTRIDE, BACKSTRIDE, GLIDE, CROSSOVER, TURN, BIGTURN, START, STOP, TURNAROUND, SHUFFLE,
    SHOOT, PASS, DEKE, CHECK, FALL, GETUP, CELEBRATE, PUNCH, GOALIESTANCE, GOALIESAVE, GOALIESTEP, SEATED, WALK,
    DROP, ARMUP, FACEOFF, STANDIN, DRAW, ARMDOWN, RECEIVE, RAISESTICK, ONETIMER, STANDUP, DOORWALK, BOXWALK,
    FIGHTSTANCE, FISTPUNCH, KNOCKDOWN, HITREACT, WINNER, OFFIDLE, BLOCK, HOOK
};

struct Motion {
    Kind kind;
    int side; // +1 or -1: which way it turns or leans
    int variant;
};
// Variants that change what a motion does (others only vary it a little).
constexpr int BACKWARD = 1000, TURNING = 1001;

// The stance every skating motion starts from: knees bent, leaning in, the
// stick held in both hands with its blade on the ice ahead.
Pose skating(double crouch) {
    // Children turn with their parents: the legs hang from the pelvis and
    // the arms from the chest, so each undoes the lean above it.
    Pose p;
    p.pelvis = {0, 95 - 14 * crouch, 0};
    p.a[B_LTORSO][0] = -20 * crouch;
    p.a[B_UTORSO][0] = -20 * crouch;
    p.a[B_NECK][0] = 30 * crouch;
    for (int s = 0; s < 2; ++s) {
        p.a[B_LULEG + 3 * s][0] = 65 * crouch;
        p.a[B_LLLEG + 3 * s][0] = -75 * crouch;
        p.a[B_LFOOT + 3 * s][0] = 30 * crouch;
    }
    // Hands on the stick: the right at the butt by the hip, the left lower.
    p.a[B_RSHLDR][0] = 10 + 30 * crouch, p.a[B_RSHLDR][2] = -8;
    p.a[B_RLARM][0] = 30;
    p.a[B_LSHLDR][0] = 20 + 30 * crouch, p.a[B_LSHLDR][2] = -25;
    p.a[B_LLARM][0] = 35;
    p.heel = {-15, 0, -60};
    return p;
}

// Stride legs: the push of each side at phase t.
void stride_legs(Pose& p, double t, double reach) {
    const double s = std::sin(2 * PI * t);
    p.a[B_LULEG][0] += -reach * s;
    p.a[B_LULEG][2] += 18 * std::max(s, 0.0);
    p.a[B_LLLEG][0] += reach * 0.6 * s;
    p.a[B_RULEG][0] += reach * s;
    p.a[B_RULEG][2] += -18 * std::max(-s, 0.0);
    p.a[B_RLLEG][0] += -reach * 0.6 * s;
    p.a[B_LTORSO][1] += 8 * s;
    p.a[B_UTORSO][1] += -10 * s;
    p.a[B_LSHLDR][0] += 12 * s;
    p.pelvis[0] += 3 * s;
    p.pelvis[1] += 2 * std::cos(4 * PI * t);
    p.heel[0] += 8 * s;
}

double ease(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// A reception: the stick reaches out and back, and at the contact frame the
// blade's puck point lies on the ice at the distance and angle the match
// plans with (the body carried along as far as the arms cannot reach).
Pose reception(int index, int f, int frames) {
    int contact = 1;
    double dist = 100, ang = 0;
    reception_target(index, &contact, &dist, &ang);
    const double a = ang * PI / 180;
    // The match places this frame as it draws it: turned to face +z of the
    // world and scaled from centimetres to its units.
    const D3 target{-dist * std::sin(a) / kWorldUnits, 0, -dist * std::cos(a) / kWorldUnits};
    auto base = [&](double w) {
        Pose p = skating(0.55);
        p.heel = add(scale(D3{-20, 0, -55}, 1 - w), scale(D3{target[0] * 0.8, 0, target[2] * 0.8}, w));
        p.a[B_UTORSO][1] = -0.3 * ang * w;
        p.a[B_RSHLDR][0] += 25 * w;
        return p;
    };
    auto weight = [&](int g) {
        if (g <= contact) return contact > 0 ? ease(double(g) / contact) : 1.0;
        return ease(1.0 - double(g - contact) / double(std::max(1, frames - 1 - contact)));
    };
    // Pelvis and stick carried rigidly: the puck point moves by the shift
    // (worked out unrounded, so only the channel's own rounding remains).
    const Pose at = base(1.0);
    const std::vector<D3> j = evaluate(character_skeleton(), at);
    const D3 butt = add(j[J_RWRIST], {0, -4, 0});
    const D3 heel = add(butt, scale(unit(sub(at.heel, butt)), 89));
    const double yaw = at.blade * PI / 180;
    const D3 puck = add(heel, scale(D3{-std::sin(yaw), 0, -std::cos(yaw)}, 16));
    const D3 shift{target[0] - puck[0], 0, target[2] - puck[2]};
    const double w = weight(f);
    Pose p = base(w);
    p.pelvis = add(p.pelvis, scale(shift, w));
    p.heel = add(p.heel, scale(shift, w));
    return p;
}

// A hook from behind: by the frame the match measures (8) the stick is
// reached out low ahead, its heel far enough in front of the body to hold a
// skater a stride ahead; it stays there while the match holds the frame and
// comes back at the end.
Pose hook_reach(int f, int frames) {
    constexpr int kReachFrame = 8;
    const double reach = 125 / kWorldUnits; // heel ahead of the body, in world units / scale
    const double w = f <= kReachFrame ? ease(double(f) / kReachFrame)
                                      : ease(1.0 - double(std::max(0, f - (frames - 8))) / 7.0);
    auto base = [&](double u) {
        Pose p = skating(0.7);
        p.a[B_LTORSO][0] -= 20 * u;
        p.a[B_RSHLDR][0] += 60 * u, p.a[B_LSHLDR][0] += 35 * u;
        p.heel = add(scale(D3{-15, 0, -60}, 1 - u), scale(D3{-10, 0, -reach}, u));
        p.speed = 24;
        return p;
    };
    // The arms reach as far as they can; the body leans on after the rest.
    const Pose at = base(1.0);
    const std::vector<D3> j = evaluate(character_skeleton(), at);
    const D3 butt = add(j[J_RWRIST], {0, -4, 0});
    const D3 heel = add(butt, scale(unit(sub(at.heel, butt)), 89));
    const D3 shift{0, 0, std::min(0.0, -reach - heel[2])};
    Pose p = base(w);
    p.pelvis = add(p.pelvis, scale(shift, w));
    p.heel = add(p.heel, scale(shift, w));
    return p;
}

// The one-timer's swing before it is carried to its blade spot: drawn back
// while the puck comes, the blade on the ice at the contact frame, held
// there until the release frame, then through.
Pose onetimer_swing(int contact, int release, int f, int frames) {
    Pose p = skating(0.55);
    const D3 back{-45, 35, 60}, hit{-12, 0, -70}, through{15, 55, -75}, ready{-20, 0, -55};
    double wind = 0;
    if (f <= contact) {
        const double u = ease(double(f) / double(std::max(contact, 1)));
        p.heel = add(scale(back, 1 - u), scale(hit, u));
        wind = 1 - u;
    } else if (f <= release) {
        p.heel = add(hit, D3{0, 0, -4.0 * double(f - contact) / double(std::max(release - contact, 1))});
    } else if (f <= release + 4) {
        const double u = ease(double(f - release) / 4.0);
        p.heel = add(scale(add(hit, D3{0, 0, -4}), 1 - u), scale(through, u));
        wind = -u;
    } else {
        const double u = ease(double(f - release - 4) / double(std::max(frames - release - 5, 1)));
        p.heel = add(scale(through, 1 - u), scale(ready, u));
        wind = -(1 - u);
    }
    p.a[B_UTORSO][1] = -40 * wind;
    p.a[B_LTORSO][1] = -15 * wind;
    p.a[B_RSHLDR][0] += 30 * std::fabs(wind);
    p.a[B_LSHLDR][0] += 20 * std::fabs(wind);
    return p;
}

// Each one-timer meets the puck at its own blade spot: the swing is
// carried there, body and stick together, by the contact frame, and back
// after the release.
Pose onetimer(int index, int f, int frames) {
    int contact = 1, release = 1;
    onetimer_frames(index, &contact, &release);
    double dist = 134, ang = 9;
    onetimer_target(index, &dist, &ang);
    const double a = ang * PI / 180;
    const D3 target{-dist * std::sin(a) / kWorldUnits, 0, -dist * std::cos(a) / kWorldUnits};
    const Pose at = onetimer_swing(contact, release, contact, frames);
    const std::vector<D3> j = evaluate(character_skeleton(), at);
    const D3 butt = add(j[J_RWRIST], {0, -4, 0});
    const D3 heel = add(butt, scale(unit(sub(at.heel, butt)), 89));
    const double yaw = at.blade * PI / 180;
    const D3 puck = add(heel, scale(D3{-std::sin(yaw), 0, -std::cos(yaw)}, 16));
    const D3 shift{target[0] - puck[0], 0, target[2] - puck[2]};
    double w = 1.0;
    if (f <= contact)
        w = ease(double(f) / double(std::max(contact, 1)));
    else if (f > release)
        w = ease(1.0 - double(f - release) / double(std::max(1, frames - 1 - release)));
    Pose p = onetimer_swing(contact, release, f, frames);
    p.pelvis = add(p.pelvis, scale(shift, w));
    p.heel = add(p.heel, scale(shift, w));
    return p;
}

// Part way (u 0..1) from one pose to another.
Pose mix(const Pose& a, const Pose& b, double u) {
    Pose p = a;
    auto lerp = [u](double x, double y) { return x + (y - x) * u; };
    p.dir = lerp(a.dir, b.dir), p.turn = lerp(a.turn, b.turn), p.speed = lerp(a.speed, b.speed);
    p.pelvis = add(scale(a.pelvis, 1 - u), scale(b.pelvis, u));
    p.heel = add(scale(a.heel, 1 - u), scale(b.heel, u));
    p.blade = lerp(a.blade, b.blade);
    for (int i = 0; i < B_TURNING; ++i)
        for (int k = 0; k < 3; ++k) p.a[i][k] = lerp(a.a[i][k], b.a[i][k]);
    return p;
}

// Standing in skates off the ice, stick down.
Pose standing() {
    Pose p = skating(0.15);
    p.heel = {-20, 0, -45};
    return p;
}

// A walk in skates: short steps, a 24-frame cycle.
Pose walking(int f, double speed) {
    Pose p = standing();
    stride_legs(p, double(f) / 24.0, 18);
    p.speed = speed;
    return p;
}

// Fists up, weight forward: the fighters' stance.
Pose fists_up() {
    Pose p = skating(0.45);
    p.a[B_LSHLDR][0] = 75, p.a[B_LSHLDR][2] = -10, p.a[B_LLARM][0] = 110;
    p.a[B_RSHLDR][0] = 70, p.a[B_RSHLDR][2] = 10, p.a[B_RLARM][0] = 115;
    p.heel = {-60, 0, 30}; // the stick dropped at his side
    return p;
}

Pose sample(const Motion& m, int f, int frames) {
    const double t = frames > 1 ? double(f) / double(frames - 1) : 0;
    const double cyc = double(f) / double(frames); // cyclic phase, never reaching 1
    const double sd = m.side;
    Pose p = skating(0.6);
    switch (m.kind) {
    case IDLE:
    case STANDIN:
        p = skating(0.25);
        p.heel = {-20, 0, -45};
        if (m.kind == IDLE) {
            p.a[B_LTORSO][0] += 1.5 * std::sin(2 * PI * cyc);
            p.a[B_NECK][1] = 25 * std::sin(2 * PI * cyc) * (m.variant % 3) / 2.0;
        }
        break;
    case STRIDE:
    case FASTSTRIDE:
    case WALK: {
        const bool walk = m.kind == WALK;
        p = skating(walk ? 0.15 : (m.kind == FASTSTRIDE ? 0.85 : 0.65));
        stride_legs(p, cyc, walk ? 25 : (m.kind == FASTSTRIDE ? 30 : 22));
        p.speed = walk ? 6 : (m.kind == FASTSTRIDE ? 40 : 26 + 4 * (m.variant & 1));
        break;
    }
    case BACKSTRIDE: {
        p = skating(0.55);
        p.a[B_LTORSO][0] = -10;
        const double s = std::sin(2 * PI * cyc);
        p.a[B_LULEG][1] = 15 * s, p.a[B_RULEG][1] = 15 * s;
        p.a[B_LULEG][2] = 10 + 8 * s, p.a[B_RULEG][2] = -10 + 8 * s;
        p.dir = -512;
        p.speed = 18 + 4 * (m.variant & 1);
        break;
    }
    case GLIDE:
    case SHUFFLE:
        p = skating(0.55);
        p.speed = m.kind == GLIDE ? 22 : 5;
        if (m.kind == SHUFFLE) stride_legs(p, cyc, 8);
        if (m.side) p.dir = sd * 256 * (m.kind == SHUFFLE ? 1 : 0);
        break;
    case CROSSOVER:
        p = skating(0.7);
        stride_legs(p, cyc, 20);
        p.a[B_LTORSO][2] = 15 * sd;
        p.turn = 4 * sd;
        p.speed = 26;
        break;
    case TURN:
    case BIGTURN: {
        p = skating(0.7);
        const double lean = std::sin(PI * t);
        p.a[B_LTORSO][2] = 20 * sd * lean;
        p.a[B_UTORSO][1] = 15 * sd * lean;
        p.turn = sd * (m.kind == BIGTURN ? 512.0 : 256.0) / frames;
        p.speed = 22;
        break;
    }
    case START: {
        p = skating(0.8);
        stride_legs(p, t * 3, 26);
        p.a[B_LTORSO][0] -= 10;
        p.speed = 28 * ease(t);
        if (m.side) p.turn = sd * 128.0 / frames;
        if (m.variant == BACKWARD) p.dir = -512, p.a[B_LTORSO][0] = -10;
        break;
    }
    case STOP: {
        const double e = ease(std::min(1.0, 3 * t));
        p = skating(0.6 + 0.3 * e);
        p.a[B_LTORSO][1] = 70 * sd * e;
        p.a[B_UTORSO][1] = -50 * sd * e;
        p.a[B_LTORSO][0] += 12 * e;
        p.a[B_LULEG][2] += 12 * e, p.a[B_RULEG][2] -= 12 * e;
        p.speed = 28 * (1 - ease(t * 1.4));
        if (m.variant == TURNING) p.turn = sd * 256.0 / frames;
        break;
    }
    case TURNAROUND: {
        p = skating(0.6);
        p.a[B_LTORSO][1] = 30 * sd * std::sin(PI * t);
        p.turn = sd * 512.0 / frames;
        p.speed = 16;
        break;
    }
    case SHOOT:
    case PASS: {
        // Wind up (stick back and up), sweep through, follow through, settle.
        const double big = m.kind == SHOOT ? 1.0 : 0.55;
        p = skating(0.55);
        const D3 ready{-20, 0, -55}, back{-45, 35 * big, 30 + 30 * big}, hit{-12, 0, -70},
            through{15, 55 * big, -75};
        double wind = 0;
        if (t < 0.4) {
            double u = ease(t / 0.4);
            p.heel = add(scale(ready, 1 - u), scale(back, u));
            wind = u;
        } else if (t < 0.5) {
            double u = (t - 0.4) / 0.1;
            p.heel = add(scale(back, 1 - u), scale(hit, u));
            wind = 1 - u;
        } else if (t < 0.7) {
            double u = ease((t - 0.5) / 0.2);
            p.heel = add(scale(hit, 1 - u), scale(through, u));
            wind = -u;
        } else {
            double u = ease((t - 0.7) / 0.3);
            p.heel = add(scale(through, 1 - u), scale(ready, u));
            wind = -(1 - u);
        }
        p.a[B_UTORSO][1] = -40 * big * wind;
        p.a[B_LTORSO][1] = -15 * big * wind;
        p.a[B_RSHLDR][0] += 30 * std::fabs(wind);
        p.a[B_LSHLDR][0] += 20 * std::fabs(wind);
        p.blade = 10 * wind;
        break;
    }
    case DEKE: {
        // A fake to the side first, back across the body after.
        p = skating(0.6);
        const double s = (m.side < 0 ? -1 : 1) * std::sin(2 * PI * t);
        p.heel = {-15 + 35 * s, 0, -60};
        p.a[B_UTORSO][1] = 12 * s;
        p.speed = 20;
        break;
    }
    case CHECK: {
        const double e = std::sin(PI * t);
        p = skating(0.6);
        p.a[B_LTORSO][0] -= 15 * e;
        p.a[B_UTORSO][1] = -35 * e * sd;
        p.a[B_LSHLDR][0] += 40 * e, p.a[B_RSHLDR][0] += 40 * e;
        p.heel = {-25, 20 * e, -40};
        p.speed = 24;
        break;
    }
    case BLOCK: {
        // A shot block: side 0 crouches low where he stands, square to the
        // shot, the stick flat across; +1 and -1 slide low to that side,
        // leaning into the shot's way. Either stays down, not carried on by
        // the skating he had, until the last frames.
        const double u = ease(std::min(1.0, t * 4)) * (1 - ease(std::max(0.0, t * 6 - 5)));
        p = skating(0.6);
        p.speed = 0;
        p.heel = {-45, 0, -40};
        p.blade = 90;
        // Knees bent deep under the lowered pelvis: the skates stay on the ice.
        p.pelvis = {0, 86 - 20 * u, 0};
        p.a[B_LULEG][0] += 30 * u, p.a[B_RULEG][0] += 30 * u;
        p.a[B_LLLEG][0] -= 55 * u, p.a[B_RLLEG][0] -= 55 * u;
        p.a[B_LFOOT][0] += 25 * u, p.a[B_RFOOT][0] += 25 * u;
        if (m.side == 0) {
            p.a[B_LSHLDR][0] += 30 * u, p.a[B_RSHLDR][0] += 30 * u;
            break;
        }
        p.pelvis[1] -= 10 * u;
        p.a[B_LTORSO][2] = -35 * u * sd;
        p.a[B_LSHLDR][2] = 90 * u * sd;
        p.dir = 256 * sd;
        p.speed = 16 * (1 - t) * (1 - t);
        break;
    }
    case FALL:
    case GETUP: {
        const double u = ease(m.kind == FALL ? t * 1.5 : 1 - t);
        p = skating(0.5);
        p.pelvis = {0, 88 - 60 * u, 15 * u};
        p.a[B_LTORSO][0] = -20 - 55 * u;
        p.a[B_LULEG][0] += 40 * u, p.a[B_RULEG][0] += 40 * u;
        p.a[B_LLLEG][0] -= 40 * u, p.a[B_RLLEG][0] -= 40 * u;
        p.a[B_LSHLDR][0] = 35 + 55 * u, p.a[B_RSHLDR][0] = 25 + 65 * u;
        p.heel = {-40, 0, -50 - 30 * u};
        p.speed = m.kind == FALL ? 20 * (1 - t) : 0;
        break;
    }
    case CELEBRATE: {
        const double u = ease(t * 3), jump = std::max(0.0, std::sin(2 * PI * 2 * t));
        p = skating(0.3);
        p.pelvis[1] += 6 * jump;
        p.a[B_NECK][0] = -20 * u;
        p.speed = 10;
        if (m.variant == 0x3A) {
            // A fist pump, twice, the stick held low in the other hand.
            const double pump = std::max(0.0, std::sin(2 * PI * (2 * t - 0.25)));
            p.a[B_RSHLDR][2] = -(70 + 80 * pump) * u, p.a[B_RSHLDR][0] = 10;
            p.a[B_RLARM][0] = 70 * (1 - pump) * u;
            p.heel = {-40, 0, -30};
            break;
        }
        p.a[B_LSHLDR][2] = 150 * u, p.a[B_LSHLDR][0] = 10;
        p.a[B_RSHLDR][2] = -150 * u, p.a[B_RSHLDR][0] = 10;
        p.a[B_LLARM][0] = 10, p.a[B_RLARM][0] = 10;
        // Both arms up; 0x3E lifts the stick high over the head as well.
        p.heel = m.variant == 0x3E ? D3{-10, 320 * u, -5} : D3{-60, 100 * u, -10};
        if (m.variant == 0x3E) p.a[B_LTORSO][0] = 10 * u;
        break;
    }
    case OFFIDLE: {
        // The off-play idles, each its own way of passing the time; they
        // loop, standing in place.
        const double s1 = std::sin(2 * PI * cyc), s2 = std::sin(4 * PI * cyc);
        p = standing();
        switch (m.variant) {
        case 0x11: // leaning forward on the stick, resting
            p = skating(0.35);
            p.a[B_LTORSO][0] -= 14 + 14 * s1;
            p.a[B_NECK][0] = 18 + 10 * s1;
            p.heel = {-10, 0, -75};
            break;
        case 0x3B: // looking round the rink
            p.a[B_NECK][1] = 60 * s1;
            p.a[B_UTORSO][1] = 15 * s1;
            break;
        case 0x16: // tapping the stick on the ice
            p.heel = {-20, 30 * std::max(0.0, s2), -55};
            break;
        case 0x3A: // rolling the shoulders, stick across the knees
            p.a[B_LSHLDR][0] += 25 * s1, p.a[B_RSHLDR][0] -= 25 * s1;
            p.a[B_UTORSO][1] = 10 * s1;
            p.heel = {-40, 30, -20};
            break;
        default: // bouncing on the knees
            p = skating(0.15 + 0.3 * (0.5 - 0.5 * std::cos(2 * PI * cyc)));
            p.heel = {-20, 0, -45};
            break;
        }
        p.speed = 0;
        break;
    }
    case PUNCH: {
        const double e = std::max(0.0, std::sin(2 * PI * t));
        p = skating(0.4);
        p.a[B_RSHLDR][0] = 40 + 50 * e, p.a[B_RLARM][0] = 80 * (1 - e);
        p.a[B_LSHLDR][0] = 70, p.a[B_LLARM][0] = 70;
        p.a[B_UTORSO][1] = -25 * e;
        p.heel = {-50, 0, 10};
        break;
    }
    case GOALIESTANCE:
    case GOALIESAVE:
    case GOALIESTEP: {
        p = skating(0.7);
        p.a[B_LULEG][2] = 25, p.a[B_RULEG][2] = -25;
        p.a[B_LSHLDR][0] = 40, p.a[B_LSHLDR][2] = 30;
        p.heel = {-5, 0, -35};
        p.blade = 80;
        if (m.kind == GOALIESAVE) {
            const double u = std::sin(PI * std::min(1.0, t * 1.5));
            p.pelvis[1] -= 35 * u;
            p.a[B_LULEG][2] += 40 * u * (sd > 0 ? 1 : 0.3), p.a[B_RULEG][2] -= 40 * u * (sd < 0 ? 1 : 0.3);
            p.a[B_LLLEG][0] -= 40 * u, p.a[B_RLLEG][0] -= 40 * u;
            p.a[B_LSHLDR][2] += 50 * u * (sd > 0);
        }
        if (m.kind == GOALIESTEP) {
            stride_legs(p, cyc, 6);
            p.dir = 256 * sd;
            p.speed = 8;
        }
        break;
    }
    case SEATED:
        p = skating(0);
        p.pelvis = {0, 52, 5};
        p.a[B_LULEG][0] = 85, p.a[B_RULEG][0] = 85;
        p.a[B_LLLEG][0] = -85, p.a[B_RLLEG][0] = -85;
        p.a[B_LSHLDR][0] = 30, p.a[B_RSHLDR][0] = 30;
        p.a[B_NECK][1] = 20 * std::sin(2 * PI * cyc) * (m.variant & 1);
        p.heel = {-25, 0, -40};
        break;
    case DROP: {
        // Arm held up with the puck, brought down; the puck leaves at the event.
        p = skating(0.2);
        const double u = ease(t * 2.2);
        p.a[B_LTORSO][0] = -25 * u;
        p.a[B_RSHLDR][0] = 90 - 60 * u;
        p.heel = {-40, 0, 10};
        break;
    }
    case ARMUP:
        p = skating(0.2);
        p.a[B_RSHLDR][2] = -160 * ease(t * 4);
        p.a[B_RSHLDR][0] = 10;
        break;
    case RECEIVE: return reception(m.variant, f, frames);
    case HOOK: return hook_reach(f, frames);
    case ONETIMER: return onetimer(m.variant, f, frames);
    case RAISESTICK: {
        // The stick comes up to the height of the crossbar and stays there.
        const double u = ease(double(f) / 6.0);
        p = skating(0.5);
        p.heel = {-25, 150 * u, -60 + 20 * u};
        p.a[B_RSHLDR][0] += 50 * u;
        p.a[B_LSHLDR][0] += 40 * u;
        break;
    }
    case FACEOFF:
        p = skating(0.95);
        p.a[B_LTORSO][0] = -45;
        p.heel = {-5, 0, -70};
        p.blade = 90;
        break;
    case DRAW: {
        // From the stance the blade reaches the puck by the win frame, then
        // sweeps it back past the skates by the release frame.
        const int win = m.variant & 0xFF, release = m.variant >> 8;
        p = skating(0.95);
        p.a[B_LTORSO][0] = -45;
        p.blade = 90;
        const D3 stance{-5, 0, -70}, puck{-5, 0, -88}, back{-5 + 40 * sd, 0, -20};
        if (f <= win) {
            p.heel = add(scale(stance, 1 - ease(double(f) / win)), scale(puck, ease(double(f) / win)));
        } else {
            const double u = ease(double(f - win) / std::max(1, release - win));
            p.heel = add(scale(puck, 1 - u), scale(back, u));
            p.a[B_UTORSO][1] = 25 * sd * u;
            p.blade = 90 - 60 * sd * u;
        }
        break;
    }
    case ARMDOWN:
        p = skating(0.2);
        p.a[B_RSHLDR][2] = -160 * (1 - ease(t * 4));
        p.a[B_RSHLDR][0] = 10;
        break;
    case STANDUP:
        // Up from the seat over the first two thirds, then standing still.
        p = mix(sample(Motion{SEATED, 0, 0}, 0, frames), standing(), ease(std::min(1.0, t * 1.5)));
        break;
    case DOORWALK: {
        // A few short steps into the doorway, the walk along the bench (its
        // pace set by the match), then a half turn to face the ice and sit.
        const int walkEnd = 30, seatAt = 50;
        if (f < walkEnd) {
            p = walking(f, 3);
        } else if (f < seatAt) {
            p = walking(f, 9);
        } else {
            const double u = ease(double(f - seatAt) / std::max(1, frames - 1 - seatAt));
            p = mix(walking(f, 0), standing(), u);
            p.speed = 0;
            p.turn = 512.0 / std::max(1, frames - seatAt);
        }
        break;
    }
    case BOXWALK:
        // Out of the box through its door, straight onto the ice.
        p = walking(f, 6);
        if (f >= frames - 6) p = mix(walking(f, 6), standing(), double(f - (frames - 6)) / 5.0);
        break;
    case FIGHTSTANCE:
        p = fists_up();
        p.pelvis[1] += 3 * std::sin(2 * PI * cyc);
        p.a[B_UTORSO][1] = 8 * std::sin(2 * PI * cyc);
        break;
    case FISTPUNCH: {
        // The arm reaches its full length on the hit frame (the variant's
        // low byte) and comes back; bit 8 throws the left, bit 9 upward.
        const int hit = std::max(1, m.variant & 0xFF);
        const double e = f <= hit ? ease(double(f) / hit) : 1 - ease(double(f - hit) / std::max(1, frames - 1 - hit));
        const bool left = (m.variant & 0x100) != 0, upper = (m.variant & 0x200) != 0;
        p = fists_up();
        const int sh = left ? B_LSHLDR : B_RSHLDR, el = left ? B_LLARM : B_RLARM;
        p.a[sh][0] = (upper ? 40 : 75) + (upper ? 70 : 20) * e;
        p.a[el][0] = 115 * (1 - e);
        p.a[B_UTORSO][1] = (left ? 30 : -30) * e;
        if (upper) p.pelvis[1] += 8 * e;
        break;
    }
    case KNOCKDOWN: {
        // Rocked back, then down on the ice (held there).
        const double u = ease(std::min(1.0, t * 1.3));
        p = mix(fists_up(), sample(Motion{FALL, 0, 0}, frames - 1, frames), u);
        p.a[B_NECK][0] = -30 * std::sin(PI * std::min(1.0, t * 2));
        p.speed = 0;
        break;
    }
    case HITREACT: {
        // The head snaps back and the fighter recovers his stance.
        const double e = std::sin(PI * t);
        p = fists_up();
        p.a[B_NECK][0] = -35 * e;
        p.a[B_UTORSO][0] = -15 * e;
        p.a[B_UTORSO][1] = 20 * sd * e;
        break;
    }
    case WINNER: {
        const double u = ease(t * 2);
        p = standing();
        p.a[B_RSHLDR][2] = -150 * u, p.a[B_RSHLDR][0] = 10;
        p.a[B_LSHLDR][2] = 150 * u, p.a[B_LSHLDR][0] = 10;
        p.heel = {-60, 0, 30};
        break;
    }
    }
    return p;
}

struct Made {
    Motion m;
    int frames;
    uint16_t flags;
    std::string name;
};

// The faceoff's ids (tools/mkdata/lib/faceoffanims).
Made faceoff_made(const FaceoffAnim& f, std::string name) {
    static const Kind kinds[] = {DRAW, FACEOFF, GOALIESTANCE, IDLE, DROP, ARMUP, ARMDOWN};
    const uint16_t flags = uint16_t((f.loop ? 0x0010 : 0) | (f.hold ? 0x0020 : 0));
    const int variant = f.motion == FM_DRAW ? (f.win | f.release << 8) : 0;
    return Made{{kinds[f.motion], f.side, variant}, f.frames, flags, std::move(name)};
}

AnimSource render(const SkelDesc& s, const Made& d) {
    AnimSource a;
    a.name = d.name;
    a.flags = d.flags;
    a.frameTime = 330;
    const bool layered = d.m.kind == ARMUP || d.m.kind == ARMDOWN;
    if (layered) a.layerSlot = 1;
    for (int f = 0; f < d.frames; ++f) a.frames.push_back(channels(s, sample(d.m, f, d.frames), layered));
    // The root's travel direction and the speed accumulate in the coding, so
    // the first frame carries them as its start values.
    if (d.m.kind == STOP) {
        a.events.push_back({2, 1, uint16_t(d.m.side > 0 ? 5 : 6), 100});
        a.events.push_back({uint16_t(d.frames - 4), 1, uint16_t(d.m.side > 0 ? 5 : 6), 0});
    }
    // Every check may be replayed at once, at every game-play level.
    if (d.m.kind == CHECK) a.events.push_back({8, ANIM_REPLAYMARK_CHANNEL, ANIM_REPLAYMARK_HIT, 3});
    // The fight waits for these: the landing of a punch, the thud of a fall
    // (its frame by the punch that felled him: 0x00 after a left, 0x0B after
    // an uppercut, 0x07 after the others).
    if (d.m.kind == FISTPUNCH) a.events.push_back({uint16_t(std::max(1, d.m.variant & 0xFF)), 1, FIGHT_HIT_EVENT, 0});
    if (d.m.kind == KNOCKDOWN)
        a.events.push_back({uint16_t(d.m.variant == 0x00 ? 15 : d.m.variant == 0x0B ? 19 : 13), 1, FIGHT_THUD_EVENT, 0});
    if (d.m.kind == STRIDE || d.m.kind == FASTSTRIDE) {
        // Two pushes a cycle: each half a segment of the phase.
        const uint32_t half = uint32_t(d.frames / 2), step = 0x8000u / half;
        a.phases = {0u | half << 8 | step << 18, 32u | uint32_t(d.frames - int(half)) << 8 | step << 18};
    }
    return a;
}

// The match's banks by number: what each index plays.
struct BankPlan {
    int number;
    const char* name;
    int count;
};
const BankPlan PLANS[] = {
    {0x01, "checks", 0x4A},  {0x06, "strides", 0x1F}, {0x07, "fights1", 2},   {0x08, "hits", 0x22},
    {0x09, "fights2", 0x0D},    {0x0B, "gsaves", 0x2A},  {0x0C, "gidles", 0x21}, {0x0E, "gsteps", 0x0A},
    {0x0F, "gstance", 0x4E}, {0x12, "idles", 0x3C},   {0x13, "bench", 0x60},  {0x14, "doors", 0x28},
    {0x15, "celebr", 0x5C},  {0x16, "shots", 0xB6},   {0x17, "skating", 0x35}, {0x18, "referee", 8},
    {0x19, "signals", 3},    {0x1A, "refskate", 8},
};
constexpr int BANK_COUNT = 0x1B;

// One index of a bank: the motion, its length and its flags.
Made plan(int bank, int index) {
    const uint16_t CYC = 0x0010, HOLD = 0x0020, CACHE = 0x0400;
    char name[16];
    auto named = [&](const char* what) {
        std::snprintf(name, sizeof name, "%s_%02x%02x", what, bank & 0xFF, index & 0xFF);
        return std::string(name);
    };
    auto made = [&](Kind k, int side, int frames, uint16_t flags, const char* what) {
        return Made{{k, side, index}, frames, flags, named(what)};
    };
    const int lr = (index & 1) ? -1 : 1;
    if (GoalieAnimRow g; goalie_anim_row(bank, index, &g))
        return made(g.motion == GOALIEMOTION_STEP ? GOALIESTEP : g.motion == GOALIEMOTION_DOWN ? GOALIESAVE : GOALIESTANCE,
                    g.side, g.frames, g.flags, g.name);
    if (FaceoffAnim f; faceoff_anim(bank, index, &f)) return faceoff_made(f, named("faceoff"));
    switch (bank) {
    case 0x17:
        switch (index) {
        case 0x11: return made(IDLE, 0, 30, CYC | CACHE, "stand");
        case 0x0F: return made(DEKE, 1, 24, 0, "deke"); // the first deke, frozen on frame 0
        case 0x13: case 0x0E: case 0x10: case 0x14: return made(IDLE, 0, 30, CYC, "stand");
        case 0x00: case 0x01: case 0x02: case 0x03: return made(START, lr, 30, 0, "hardstart");
        case 0x04: case 0x05: case 0x06: case 0x07: return made(START, lr, 30, 0, "sidestart");
        case 0x24: case 0x25: return made(START, 0, 30, 0, "start");
        case 0x21: return Made{{START, 0, BACKWARD}, 30, 0, named("backpush")};
        case 0x17: case 0x18: case 0x1D: case 0x1E: return made(CROSSOVER, lr, 20, CYC, "crossover");
        case 0x22: case 0x23: return made(CROSSOVER, lr, 20, CYC, "backcross");
        case 0x2A: case 0x2B: case 0x2C: case 0x2D: return made(STOP, lr, 30, 0, "stop");
        // The hard stops' second pair: 0x2F turns as 0x2C does, 0x30 as 0x2D.
        case 0x2F: case 0x30: return made(STOP, index == 0x2F ? 1 : -1, 30, 0, "stop");
        case 0x2E: return made(STOP, 1, 30, 0, "backstop");
        case 0x19: case 0x1A: case 0x1F: case 0x20: return Made{{STOP, lr, TURNING}, 30, 0, named("stopturn")};
        case 0x31: case 0x32: case 0x33: case 0x34: return made(BIGTURN, lr, 30, 0, "bigturn");
        case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: return made(TURNAROUND, lr, 30, 0, "turnabout");
        case 0x26: case 0x27: case 0x28: case 0x29: return made(SHUFFLE, index <= 0x27 ? lr : 0, 30, 0, "shuffle");
        default: return made(GLIDE, 0, 30, CYC, "glide");
        }
    case 0x06:
        switch (index) {
        case 0x00: case 0x01: return made(FASTSTRIDE, 0, 20, CYC | CACHE, "fast");
        case 0x0B: case 0x15: case 0x0D: case 0x18: case 0x11: case 0x17: return made(STRIDE, 0, 24, CYC | CACHE, "stride");
        case 0x09: case 0x0A: case 0x0C: case 0x16: return made(BACKSTRIDE, 0, 24, CYC, "backstride");
        case 0x02: case 0x03: case 0x04: case 0x05: return made(CROSSOVER, lr, 20, CYC, "crossturn");
        case 0x1D: case 0x1E: return made(TURN, lr, 30, 0, "backturn");
        case 0x19: case 0x1A: case 0x1B: case 0x1C: return made(TURN, lr, 30, 0, "turn");
        default: return made(GLIDE, 0, 30, CYC, "glide");
        }
    case 0x01:
        // The shot blocks: 0x00 stands up to it, 0x02 slides left, 0x03 right.
        if (index == 0x00) return made(BLOCK, 0, 32, 0, "block");
        if (index == 0x02 || index == 0x03) return made(BLOCK, index == 0x03 ? 1 : -1, 32, 0, "blockslide");
        if (index == 0x08) return made(HOOK, 0, 32, 0, "hook");
        return made(CHECK, lr, 32, 0, "check");
    case 0x07: return made(HITREACT, index == 1 ? -1 : 1, index == 1 ? 24 : 18, 0, "hitreact");
    case 0x09:
        switch (index) {
        // Punches by type: the hit frame in the low byte, 0x100 the left
        // hand, 0x200 an uppercut.
        case 0x08: return Made{{FISTPUNCH, 0, 5}, 14, 0, named("jab")};
        case 0x09: return Made{{FISTPUNCH, 0, 4}, 12, 0, named("hook")};
        case 0x0A: return Made{{FISTPUNCH, 0, 0x100 | 4}, 12, 0, named("leftjab")};
        case 0x0C: return Made{{FISTPUNCH, 0, 0x200 | 8}, 20, 0, named("upper")};
        case 0x05: return made(FIGHTSTANCE, 0, 30, CYC, "fstance");
        case 0x06: return made(WINNER, 0, 40, HOLD, "fwinner");
        case 0x00: case 0x07: case 0x0B: return made(KNOCKDOWN, 0, index == 0x0B ? 34 : 30, HOLD, "fdown");
        default: return made(PUNCH, 0, 30, 0, "punch");
        }
    case 0x08: return (index & 1) ? made(GETUP, 0, 32, 0, "getup") : made(FALL, 0, 32, HOLD, "fall");
    case 0x0B: return made(GOALIESAVE, lr, 30, 0, "gsave");
    case 0x0C: return made(GOALIESTANCE, 0, 30, CYC, "gidle");
    case 0x0E: return made(GOALIESTEP, lr, 30, 0, "gstep");
    case 0x0F: return made(GOALIESTANCE, 0, 30, CYC, "gstance");
    case 0x12:
        // The five off-play idles the match plays; the rest of the bank
        // stands.
        if (index == 0x11 || index == 0x3B || index == 0x16 || index == 0x3A || index == 0x31)
            return made(OFFIDLE, 0, 40, CYC, "offidle");
        return made(IDLE, 0, 40, CYC, "idle");
    case 0x13:
        if (index == 0x39) return made(STANDUP, 0, 30, 0, "standup");
        return made(SEATED, 0, 40, CYC, "seated");
    case 0x14:
        if (index == 0x22) return made(BOXWALK, 0, 44, 0, "boxexit");
        if (index == 0x27) return made(DOORWALK, 0, 60, 0, "benchdoor");
        return made(WALK, 0, 24, CYC, "walk");
    case 0x15: return made(CELEBRATE, 0, 45, 0, "celebrate");
    case 0x16:
        if (index == 0xB5) return made(FACEOFF, 0, 30, CYC, "faceoff");
        if (reception_target(index, nullptr, nullptr, nullptr)) return made(RECEIVE, 0, 20, 0, "receive");
        if (index == 37) return made(RAISESTICK, 0, 12, 0, "raisestk");
        // Puck protection turns the back to the checker; the dekes fake to
        // a side; the deke shots release on frame 1 or 4.
        if (index == 0x16 || index == 0x17 || index == 0x28 || index == 0x29) return made(TURN, lr, 30, 0, "protect");
        if (index == 0x26 || index == 0x27 || index == 0x2A || index == 0x2B) return made(DEKE, lr, 20, 0, "deke");
        if (index == 0x2C || index == 0x2D) return made(SHOOT, 0, 20, 0, "dekeshot");
        if (onetimer_frames(index, nullptr, nullptr)) return made(ONETIMER, 0, 30, 0, "onetimer");
        return index % 3 == 0 ? made(SHOOT, 0, 30, 0, "shot") : index % 3 == 1 ? made(PASS, 0, 30, 0, "pass")
                                                                                : made(DEKE, 0, 30, 0, "deke");
    case 0x18:
        if (index == 7) return made(DROP, 0, 30, 0, "drop");
        return made(IDLE, 0, 30, CYC, "refstand");
    case 0x19: return made(ARMUP, 0, 30, HOLD, "armup");
    case 0x1A:
        switch (index) {
        case 0: return made(BACKSTRIDE, 0, 24, CYC, "refback");
        case 1: return made(STRIDE, 0, 24, CYC, "refstride");
        case 3: case 4: return made(START, 0, 30, 0, "refstart");
        case 5: case 6: case 7: return made(STOP, lr, 30, 0, "refstop");
        default: return made(GLIDE, 0, 30, CYC, "refglide");
        }
    default: return made(STANDIN, 0, 30, CYC, "standin");
    }
}

} // namespace

const SkelDesc& character_skeleton() {
    static const SkelDesc s = make_skeleton();
    return s;
}

Bytes write_4db(const SkelDesc& s) {
    const size_t J = s.joints.size(), B = s.bones.size();
    int turning = 0;
    for (const auto& b : s.bones) turning += b.type <= 2;
    size_t at = 64;
    auto place = [&](size_t bytes) {
        size_t o = at;
        at += (bytes + 3) & ~size_t(3);
        return o;
    };
    const size_t names = place(8 * J), rest = place(12 * J), bnames = place(8 * B), records = place(52 * B),
                 layers = place(20 * s.layers.size()), mirror = place(4 * s.mirror.size()), bind = place(36 * B),
                 links = place(4 * B);
    Bytes f(at, 0);
    f[0] = 'S', f[1] = 'K', f[2] = '0', f[3] = '1'; // joint references are indexes
    put32(f, 4, uint32_t(J));
    put32(f, 8, uint32_t(3 * (s.positional + turning)));
    put32(f, 12, uint32_t(s.positional));
    put32(f, 16, uint32_t(turning));
    put32(f, 20, uint32_t(B));
    put32(f, 28, uint32_t(names));
    put32(f, 32, uint32_t(rest));
    put32(f, 36, uint32_t(bnames));
    put32(f, 40, uint32_t(records));
    put32(f, 44, uint32_t(layers));
    put32(f, 48, uint32_t(mirror));
    put32(f, 52, uint32_t(bind));
    for (size_t i = 0; i < J; ++i) {
        std::memcpy(&f[names + 8 * i], s.joints[i].name.data(), std::min<size_t>(8, s.joints[i].name.size()));
        for (int k = 0; k < 3; ++k) putf(f, rest + 12 * i + size_t(4 * k), s.joints[i].rest[size_t(k)]);
    }
    for (size_t b = 0; b < B; ++b) {
        const SkelDesc::Bone& bone = s.bones[b];
        std::memcpy(&f[bnames + 8 * b], bone.name.data(), std::min<size_t>(8, bone.name.size()));
        const size_t r = records + 52 * b;
        put32(f, r, uint32_t(bone.origin));
        put32(f, r + 4, uint32_t(bone.firstChild));
        if (bone.link >= 0) {
            put32(f, links + 4 * b, uint32_t(bone.link));
            put32(f, r + 12, uint32_t(links + 4 * b));
        }
        put32(f, r + 16, uint32_t(bone.parent));
        f[r + 24] = uint8_t(bone.type);
        f[r + 26] = uint8_t(bone.childCount);
        for (int k = 0; k < 6; ++k) put32(f, r + 28 + size_t(4 * k), uint32_t(bone.aim[k]));
        // The bind rotation undoes an aimed bone's rest rotation, so that its
        // vertices, taken into the bone's frame, stand at rest unposed.
        M3 m{1, 0, 0, 0, 1, 0, 0, 0, 1};
        if (bone.type >= 3) {
            auto J3 = [&](int j) { return d3(s.joints[size_t(j)].rest); };
            M3 r3 = aimed(J3(bone.aim[0]), J3(bone.aim[1]), J3(bone.aim[2]), J3(bone.aim[3]));
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) m[size_t(3 * i + j)] = r3[size_t(3 * j + i)];
        }
        for (int i = 0; i < 9; ++i) putf(f, bind + 36 * b + size_t(4 * i), float(m[size_t(i)]));
    }
    for (size_t i = 0; i < s.layers.size(); ++i) {
        put32(f, layers + 20 * i + 8, uint32_t(s.layers[i].baseJoint));
        put32(f, layers + 20 * i + 16, s.layers[i].mask);
    }
    for (size_t i = 0; i < s.mirror.size(); ++i) put32(f, mirror + 4 * i, uint32_t(s.mirror[i]));
    return f;
}

std::vector<AnimBankDesc> character_banks() {
    const SkelDesc& s = character_skeleton();
    std::vector<AnimBankDesc> banks(BANK_COUNT);
    for (int n = 0; n < BANK_COUNT; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "bank%02x", n);
        banks[size_t(n)].name = name;
        int count = 1;
        for (const BankPlan& p : PLANS)
            if (p.number == n) banks[size_t(n)].name += p.name, count = p.count;
        for (int i = 0; i < count; ++i) {
            banks[size_t(n)].anims.push_back(render(s, plan(n, i)));
            // Skating, strides and idles let the head look about (flag bit 0).
            if (n == 0x06 || n == 0x12 || n == 0x17) banks[size_t(n)].anims.back().flags |= 0x0001;
            if (FaceoffAnim f; faceoff_anim(n, i, &f)) banks[size_t(n)].anims.back().events = f.events;
        }
    }
    add_shot_anims(banks);
    return banks;
}

bool blade_at(int bank, int index, int frame, double* distance, double* angle) {
    const Made d = plan(bank, index);
    if (frame < 0 || frame >= d.frames) return false;
    const std::vector<int> c = channels(character_skeleton(), sample(d.m, frame, d.frames), d.m.kind == ARMUP);
    // As the match places the frame: facing +z of the world, in its units.
    const double x = -kWorldUnits * c[size_t(3 + 3 * J_PUCK)], z = -kWorldUnits * c[size_t(3 + 3 * J_PUCK + 2)];
    *distance = std::hypot(x, z);
    *angle = std::atan2(x, z) * 180.0 / PI;

    return true;
}

bool frame_joint(const std::vector<int>& frame, const std::string& name, double out[3]) {
    const SkelDesc& s = character_skeleton();
    int at = -1;
    for (size_t i = 0; i < s.joints.size(); ++i)
        if (s.joints[i].name == name) at = int(i);
    if (at < 0 || frame.size() < size_t(CHAR_ANIMCHANNELS)) return false;
    if (at < POSITIONAL) {
        for (int k = 0; k < 3; ++k) out[k] = frame[size_t(3 + 3 * at + k)];
        return true;
    }
    Pose p;
    p.pelvis = {double(frame[3 + 3 * J_PELVIS]), double(frame[4 + 3 * J_PELVIS]), double(frame[5 + 3 * J_PELVIS])};
    for (int b = 0; b < B_TURNING; ++b)
        for (int k = 0; k < 3; ++k) p.a[b][k] = frame[size_t(3 + 3 * POSITIONAL + 3 * b + k)] * 360.0 / 1024.0;
    const D3 j = evaluate(s, p)[size_t(at)];
    for (int k = 0; k < 3; ++k) out[k] = j[size_t(k)];
    return true;
}

bool build_characters(GameTree& tree, std::string* error) {
    tree.put_in_row_archive(PLAYERS_VIV, "skel0001.4db", write_4db(character_skeleton()));
    std::vector<std::pair<std::string, uint32_t>> list;
    const std::vector<AnimBankDesc> banks = character_banks();
    for (const AnimBankDesc& bank : banks) {
        std::vector<Bytes> records;
        for (const AnimSource& a : bank.anims) {
            Bytes r = encode_anim(a);
            if (r.empty()) {
                if (error) *error = "animation " + a.name + " cannot be coded";
                return false;
            }
            records.push_back(std::move(r));
        }
        tree.put_in_row_archive(ANIMS_VIV, bank.name + ".bnm", make_bank(records));
        list.push_back({bank.name, 1});
    }
    tree.put_in_row_archive(ANIMS_VIV, "krv.4dk", make_bank_list(list));
    for (int set = 0; set < 2; ++set) tree.put_in_row_archive(ANIMS_VIV, REACH_FILE_NAMES[set], make_reach_table(set, banks[0x0B].anims));
    return true;
}

} // namespace mkdata
