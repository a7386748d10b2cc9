/*
 * Shows smoke bursts and ice spray as particles drawn from fixed pools, and keeps the fading
 * points of a skate trail. A burst or spray takes an emitter and a slot through create_emitter,
 * and its particles move between the free list and the emitter's own list. PARTICLE_Update
 * advances the smoke emitters, while a spray advances when its holder calls SPRAY_Move. Both kinds
 * are drawn by draw_emitter, which refills one shared mesh for each emitter. PARTICLE_Init must
 * succeed first, as the entry points that start, move or draw particles return early without the
 * pools.
 */
#include "arena/particles/particles.h"

#include "arena/chars/charset.h"
#include "arena/glow/glow.h"
#include "arena/render/debugout.h"
#include "arena/render/detail.h"
#include "arena/render/manager.h"
#include "arena/replay/replay.h"
#include "arena/scene/arena.h"
#include "engine/events/events.h"
#include "engine/plissen/renderer.h"
#include "engine/rendercaps/rendercaps.h"
#include "engine/texpage/texpage.h"
#include "engine/world/world.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float PI = 3.14159265358979f;
// Ends the index-linked lists, marks an empty slot and is the answer of a call that made nothing.
constexpr int kNone = -1;
// Both flags lie above the 14-bit pool index (mask 0x3FFF) that shares the field with them.
constexpr uint16_t kNew = 0x8000, kStopped = 0x4000;

// A particle is in exactly one list at a time, the free list or its emitter's, and both are
// threaded through next.
struct Particle {
    CVector3 position, previous, velocity;
    // age is the part of its life already spent, from 0 to 1, not a time.
    float age, size;
    int32_t colour; // -1 a sprite; the ramp number until the first step, then ARGB
    // Times on the caller's clock; a fleck that sticks to a board has both moved to lengthen its
    // life.
    int32_t death, birth;
    int next;
    uint16_t slot; // vertex slot (14 bits) with the flag bits
};

struct Emitter {
    int kind; // 0 smoke, 1 spray
    // The place in smokeSlots or spraySlots, by kind. It differs from the emitter's index in the
    // pool.
    int slot;
    // previous is where the last emission ended, so new particles can fill the path since.
    // startDirection has length 1, or 0 for an emitter that started without velocity.
    CVector3 position, previous, velocity, startDirection;
    float jitter;
    int32_t end; // -1 endless
    int32_t start, lastEmission, lastUpdate;
    // Particles a tick.
    float rate;
    int lifetime;
    int ramp;
    // drag is the factor the velocity keeps at each motion step, and gravity is what a step takes
    // from its y.
    float size, drag, gravity;
    int first; // newest particle
    int count;
    bool used;
    int nextFree;
};

// The parameters of a new emitter.
struct EmitterSetup {
    int kind;
    CVector3 position, velocity;
    float jitter;
    int duration; // -1 endless
    float rate;
    int lifetime, ramp;
    float size, drag, gravity;
    int32_t start;
};

// Texture coordinates and page of a shape; page -1 means there is no page to bind.
struct Sprite {
    float left = 0, top = 0, right = 0, bottom = 0;
    int page = -1;
    bool found = false;
};

struct System {
    Particle* particles = nullptr;
    Emitter* emitters = nullptr;
    int particleCount = 0, emitterCount = 0;
    int freeParticle = kNone, freeEmitter = kNone;
    int liveParticles = 0, liveEmitters = 0;
    // Each entry is the index of an emitter in use, or kNone. Updating and drawing go through
    // these tables, not through the emitter pool.
    int smokeSlots[PARTICLE_SMOKESLOTS];
    int spraySlots[PARTICLE_SPRAYSLOTS];
    uint32_t ramps[PARTICLE_RAMPS][PARTICLE_RAMPSIZE] = {};
    uint32_t sprayColours[16] = {};
    CWorldTexture* texture = nullptr;
    Sprite poof, spray;
    float splash[4][2] = {}; // the board splash's corners
    bool bursts = false;
    int32_t lastBurst = 0;
    float smokeLevel = 0, smokeRate = 0;
    int32_t lastTime = 0;
    bool timeSeen = false;
    int detail = 1;
    int lastMesh = 0;
    // One emitter's mesh, built per view.
    CVector4* meshPoints = nullptr;
    // Two floats a vertex, u then v.
    float* meshUVs = nullptr;
    uint32_t* meshColours = nullptr;
    uint32_t* meshIndices = nullptr;
};
System g;

TrailView g_trail{};
int g_trailFrames = 60;

// A particle's colour of -1 means a sprite, and as ARGB that is opaque white, 0xFFFFFFFF. The
// white here is 0xFFFEFEFE and no blend of these six reaches full white, so a ramp colour is never
// taken for a sprite.
constexpr uint32_t kPalette[6] = {0xFFFEFEFE, 0xFFFF6464, 0xFF64FF64, 0xFFFFFF64, 0xFFFF64FF, 0xFF6464FF};
struct RampKey {
    int palette, age;
};
// The ages of a row must start at 0 and rise strictly: build_ramps divides by the gap between
// neighbours, and the last key has to lie at or beyond the last entry's age.
constexpr RampKey kRampKeys[PARTICLE_RAMPS][4] = {{{0, 0}, {3, 50}, {1, 180}, {3, 240}},
                                                 {{0, 0}, {2, 40}, {4, 150}, {0, 240}},
                                                 {{0, 0}, {5, 60}, {0, 170}, {4, 240}},
                                                 {{0, 0}, {1, 50}, {0, 140}, {5, 240}}};

// Blends each ramp entry between the two keys around its age, one colour byte at a time. Ramp 0,
// entry 20 has age 60, between keys {3, 50} and {1, 180}: f is 10/130, green falls from 255 to
// 243, and the result is 0xFFFFF364.
void build_ramps() {
    for (int r = 0; r < PARTICLE_RAMPS; ++r)
        for (int k = 0; k < PARTICLE_RAMPSIZE; ++k) {
            const int age = 3 * k;
            // i stops at 2 so that i + 1 is still the row's last key.
            int i = 0;
            while (i < 2 && kRampKeys[r][i + 1].age < age) ++i;
            const RampKey a = kRampKeys[r][i], b = kRampKeys[r][i + 1];
            const float f = float(age - a.age) / float(b.age - a.age);
            uint32_t c = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const int ca = int((kPalette[a.palette] >> shift) & 0xFF), cb = int((kPalette[b.palette] >> shift) & 0xFF);
                c |= uint32_t(int(float(ca) + f * float(cb - ca))) << shift;
            }
            g.ramps[r][k] = c;
        }
    for (int i = 0; i < 16; ++i) {
        // Red and green run from 210 to 255 while blue stays at 255, so the spray goes from pale
        // blue to white. Drawing replaces the alpha set here.
        const uint32_t v = uint32_t(210 + 3 * i);
        g.sprayColours[i] = 0xA0000000u | v << 16 | v << 8 | 0xFF;
    }
}

// The particles' own random numbers, restarted with each set-up: what they
// draw never shifts the crowd's or the lights' sequences, nor theirs it.
uint32_t g_seed = 1;
// The low 8 bits are dropped because the low bits of such a generator repeat after short cycles.
// For n of 0 or less the answer is 0, but the sequence still moves on.
int random_below(int n) {
    g_seed = g_seed * 1103515245u + 12345u;
    return n > 0 ? int((g_seed >> 8) % uint32_t(n)) : 0;
}
// From 0 up to, but not including, 1, in steps of 1/65536.
float random_unit() {
    return float(random_below(1 << 16)) / 65536.0f;
}
int random_byte() {
    return random_below(256);
}

// While a replay plays the particles stand still and are not drawn: their
// clock is the replay's then, and live play resumes them where they were.
bool replaying() {
    return gReplay.mode >= 2;
}

// A byte that belongs to a particle at a time: the streaks look the same
// however often a frame is drawn.
int particle_byte(int i, int32_t t) {
    uint32_t h = uint32_t(i) * 2654435761u ^ uint32_t(t) * 40503u;
    h ^= h >> 15;
    h *= 2246822519u;
    return int((h >> 13) & 0xFF);
}

// The time for bursts that no caller dates. It has to run with the time given to PARTICLE_Update,
// because update_emitter frees an emitter whose time goes backwards or jumps by more than 60.
int32_t clock_time() {
    return RMRenderNow() / 83;
}

// ---- Pools -------------------------------------------------------------------

void free_particle(int i) {
    // The caller must have unlinked the particle, or read its next, beforehand: next now leads
    // into the free list.
    Particle& p = g.particles[i];
    p.next = g.freeParticle;
    // Writing the bare index also clears the flags, so a reused particle does not start out
    // stopped.
    p.slot = uint16_t(i & 0x3FFF);
    g.freeParticle = i;
    --g.liveParticles;
}

// Gives back the particles, then the slot, then the emitter itself. Whoever holds the index or the
// slot must drop it, since the next emitter may get the same one.
void free_emitter(int i) {
    Emitter& e = g.emitters[i];
    for (int p = e.first; p != kNone;) {
        // Read before free_particle overwrites it.
        const int next = g.particles[p].next;
        free_particle(p);
        p = next;
    }
    e.first = kNone, e.count = 0;
    if (e.kind == 0 && e.slot >= 0) g.smokeSlots[e.slot] = kNone;
    if (e.kind == 1 && e.slot >= 0) g.spraySlots[e.slot] = kNone;
    e.used = false;
    e.nextFree = g.freeEmitter;
    g.freeEmitter = i;
    --g.liveEmitters;
}

// Adds one particle to the emitter. With the pool empty it does nothing and reports nothing;
// create_emitter finds out from the count.
void emit(Emitter& e, const CVector3& at, int32_t now) {
    if (g.freeParticle == kNone) return;
    const int i = g.freeParticle;
    Particle& p = g.particles[i];
    g.freeParticle = p.next;
    ++g.liveParticles;
    // Up to half the jitter either way on each axis: a jitter of 60 gives -30 to just under 30.
    auto spread = [&]() { return (random_unit() - 0.5f) * e.jitter; };
    p.position = p.previous = at;
    p.velocity = CVector3(e.velocity.x + spread(), e.velocity.y + spread(), e.velocity.z + spread());
    // Half to one and a half times the lifetime: 240 gives 120 to 359 ticks. A lifetime of 1 can
    // give 0, which is why death is set at least one tick ahead.
    const int life = random_below(e.lifetime) + e.lifetime / 2;
    p.size = e.size;
    p.colour = e.ramp;
    // Some spray becomes sprite flecks: 10 in 256 at any detail, and more as the player detail
    // drops below 255, where the second draw can exceed it. These keep the emitter's plain size.
    if (e.kind == 1 && (random_below(256) < 10 || random_byte() > gDetailLevels.onplayPlayer)) {
        p.colour = -1;
    } else {
        // Between half and one and a half times the emitter's size.
        p.size = (float(random_byte()) / 255.0f + 0.5f) * e.size;
    }
    p.age = 0;
    p.birth = now;
    p.death = now + std::max(1, life);
    p.slot = uint16_t((i & 0x3FFF) | kNew);
    // New particles go to the head, so the list runs from newest to oldest.
    p.next = e.first;
    e.first = i;
    ++e.count;
}

// Takes a slot and an emitter, fills it and emits its first particle. Returns the emitter's index,
// or kNone when the detail flag is 0 (unless anyDetail), or when emitters, slots or particles have
// run out.
int create_emitter(const EmitterSetup& s, bool anyDetail) {
    if (g.freeEmitter == kNone || (!g.detail && !anyDetail)) return kNone;
    int slot = kNone;
    int* table = s.kind == 0 ? g.smokeSlots : g.spraySlots;
    const int slots = s.kind == 0 ? PARTICLE_SMOKESLOTS : PARTICLE_SPRAYSLOTS;
    for (int k = 0; k < slots && slot == kNone; ++k)
        if (table[k] == kNone) slot = k;
    // Tested before an emitter is taken, so a full table leaves the pools as they were.
    if (slot == kNone) return kNone;
    const int i = g.freeEmitter;
    Emitter& e = g.emitters[i];
    // Must come before the emitter is cleared, which wipes nextFree.
    g.freeEmitter = e.nextFree;
    ++g.liveEmitters;
    table[slot] = i;
    e = Emitter{};
    e.used = true;
    e.kind = s.kind, e.slot = slot;
    e.position = e.previous = s.position;
    e.velocity = s.velocity;
    const float speed = s.velocity.Length();
    // Left at zero for an emitter without velocity; SPRAY_Move then skips its test for a turn.
    e.startDirection = speed > 0 ? s.velocity * (1.0f / speed) : CVector3();
    e.jitter = s.jitter;
    e.start = e.lastEmission = e.lastUpdate = s.start;
    e.end = s.duration >= 0 ? s.start + s.duration : -1;
    e.rate = s.rate;
    e.lifetime = std::max(1, s.lifetime);
    e.ramp = s.ramp;
    e.size = s.size, e.drag = s.drag, e.gravity = s.gravity;
    e.first = kNone, e.count = 0;
    e.nextFree = kNone;
    // The first particle has to exist at once, because update_emitter frees an emitter that has
    // none.
    emit(e, e.position, s.start);
    if (e.count == 0) {
        // No particle to show: the pool is full.
        free_emitter(i);
        return kNone;
    }
    return i;
}

// ---- Motion ------------------------------------------------------------------

// Advances the emitter's particles s steps to time now; the dead go back.
void step_particles(Emitter& e, int s, int32_t now) {
    const float halfWidth = float(gRinkHalfWidth);
    // The drag of s steps in one factor: 0.95 over 15 steps leaves about 0.46 of the velocity.
    const float dragPower = std::pow(e.drag, float(s));
    // Points at the field that leads to the current particle, either first or the next of the one
    // before, so removing a particle needs no special case for the head.
    int* link = &e.first;
    while (*link != kNone) {
        const int i = *link;
        Particle& p = g.particles[i];
        // Taken before this step's wall test: a fleck already on a board is neither tested again
        // nor removed by the corner rule.
        const bool stopped = p.slot & kStopped;
        bool dead = now >= p.death;
        // A diagonal line cuts off the rink's corners. With a half width of 2424 the limit is
        // 6254: spray at x 2400, z 4000 dies, while at z 3000 it flies on to the side board.
        if (e.kind == 1 && !stopped && std::fabs(p.position.x) + std::fabs(p.position.z) >= halfWidth + 3830.0f)
            dead = true;
        if (dead) {
            *link = p.next;
            // The link was moved past this particle before free_particle reuses its next field.
            --e.count;
            free_particle(i);
            continue;
        }
        p.position = p.position + p.velocity * float(s);
        // The streak's tail lies behind the particle along the velocity it moved with, so this
        // precedes gravity and drag. It is longer for larger particles and does not depend on the
        // step count.
        if (p.colour != -1) p.previous = p.position - p.velocity * (6.0f * p.size);
        p.velocity.y -= float(s) * e.gravity;
        p.velocity.ScaleBy(dragPower);
        // The ice: the particle is held at height 2 and bounces back with 0.3 of its falling
        // speed.
        if (p.position.y < 2) {
            p.position.y = 2;
            p.velocity.y *= -0.3f;
        }
        if (e.kind == 1 && !stopped) {
            const float xl = halfWidth - 10, zl = 4790;
            if (std::fabs(p.position.x) > xl || std::fabs(p.position.z) > zl) {
                p.position.x = std::clamp(p.position.x, -xl, xl);
                p.position.z = std::clamp(p.position.z, -zl, zl);
                // Tail and velocity are cleared, so nothing carries it along the board. Gravity
                // still acts in later steps, and the mark slides down.
                p.previous = p.position;
                p.velocity = CVector3();
                p.slot |= kStopped;
                // Makes the life six times as long around now without changing the age. Born at
                // 100 and dying at 160, a fleck that hits at 130 gets -50 and 310: 180 of 360
                // ticks are spent, still one half.
                p.birth = 6 * p.birth - 5 * now;
                p.death = 6 * p.death - 5 * now;
            }
        }
        const int32_t span = p.death - p.birth;
        // A life without length counts as over, which also avoids dividing by zero.
        p.age = span > 0 ? std::clamp(float(now - p.birth) / float(span), 0.0f, 1.0f) : 1.0f;
        // Smoke takes its colour from the ramp by age: 0.5 reads entry 40. The upper bound is
        // needed because age 1 gives 80. Spray streaks draw a new tint at every step instead.
        if (e.kind == 0)
            p.colour = int32_t(g.ramps[e.ramp & 3][std::min(PARTICLE_RAMPSIZE - 1, int(p.age * 80))]);
        else if (p.colour != -1)
            p.colour = int32_t(g.sprayColours[random_below(0x10000) & 15]);
        link = &p.next;
    }
}

// Emits what is due and advances the particles; false once the emitter is freed.
bool update_emitter(int i, int32_t t) {
    Emitter& e = g.emitters[i];
    const int32_t since = t - e.lastUpdate;
    // An emitter ends when its last particle is gone, even an endless one, and also when time runs
    // backwards or more than 60 ticks were missed. The count is read before emission, so new
    // particles cannot revive it.
    if (e.count <= 0 || since < 0 || since > 60) {
        free_emitter(i);
        return false;
    }
    // Emission stops at the emitter's end, but its particles are still advanced to t.
    const int32_t until = e.end >= 0 ? std::min(t, e.end) : t;
    if (until > e.lastEmission) {
        // Fractions are dropped, since lastEmission moves on regardless: 3 ticks at 1.5 give 4
        // particles.
        int n = int(float(until - e.lastEmission) * e.rate);
        // Keeps a fast spray from draining the shared pool in one update.
        if (e.kind == 1) n = std::min(n, 20);
        e.lastEmission = until;
        // Spread along the emitter's path since the last emission.
        for (int k = 0; k < n; ++k) {
            // For n = 4 the points are at 0.25, 0.5, 0.75 and 1, so the last particle starts at
            // the emitter's present place.
            const float f = float(k + 1) / float(n);
            emit(e, e.previous + (e.position - e.previous) * f, t);
        }
    }
    e.previous = e.position;
    // One motion step for every 4 ticks and never fewer than one: 7 ticks make 1 step, 60 make 15.
    // A second call at the same time therefore still moves the particles.
    const int s = std::max(1, since / 4);
    step_particles(e, s, t);
    e.lastUpdate = t;
    return true;
}

// ---- Drawing -----------------------------------------------------------------

struct MeshBuilder {
    int tris = 0, verts = 0;
    // Vertex and Tri do not check bounds, so Room must be asked first. The vertex buffer follows
    // from the triangle limit: a streak uses 3 vertices a triangle and a quad 2, so it cannot fill
    // up sooner.
    bool Room(int t) const { return tris + t <= PARTICLE_MESHTRIS; }
    void Vertex(float x, float y, float z, float u, float v, uint32_t c) {
        g.meshPoints[verts] = CVector4(x, y, z, 1);
        g.meshUVs[2 * verts] = u, g.meshUVs[2 * verts + 1] = v;
        g.meshColours[verts] = c;
        ++verts;
    }
    void Tri(int a, int b, int c) {
        g.meshIndices[3 * tris] = uint32_t(a), g.meshIndices[3 * tris + 1] = uint32_t(b);
        g.meshIndices[3 * tris + 2] = uint32_t(c);
        ++tris;
    }
};

// Replaces whatever alpha the colour had; values outside 0 to 255 are clamped.
uint32_t with_alpha(uint32_t rgb, float alpha) {
    return (rgb & 0xFFFFFF) | uint32_t(std::clamp(alpha, 0.0f, 255.0f)) << 24;
}

void bind(const Sprite& s) {
    if (g.texture) g.texture->Bind();
    if (s.page >= 0) gTexPageManager.BindPage(s.page);
}

// Builds the emitter's visible particles into one mesh in screen coordinates and draws it, then
// adds a glow for young smoke. Particles are stepped elsewhere, so drawing several views of a
// frame changes none of them.
void draw_emitter(const Emitter& e) {
    const CView* view = gRenderer.View();
    if (!view || !g.meshPoints) return;
    const CVector4 at(e.position.x, e.position.y, e.position.z, 1);
    CVector4 es;
    view->TransformPoints(&at, &es, nullptr, 1);
    // Judged by the emitter's own position: when that is too near or behind the view, its
    // particles are skipped with it.
    if (es.z <= 10) return;
    const bool smoke = e.kind == 0;
    const float light = smoke ? ARENA_GetBowlLight() : 1.0f;
    const Sprite& sprite = smoke ? g.poof : g.spray;
    // Streaks use the middle of the sprite at all three corners, so their shape comes from the
    // triangle and their colour from the vertices.
    const float mu = (sprite.left + sprite.right) / 2, mv = (sprite.top + sprite.bottom) / 2;
    // Pixels a unit covers at depth 1.
    const float scale = view->m_focalScale * view->m_vpWidth;
    const float x0 = view->m_vpX, y0 = view->m_vpY, x1 = x0 + view->m_vpWidth, y1 = y0 + view->m_vpHeight;
    // The time of the last step rather than the clock, so a repeated draw gets the same
    // particle_byte values.
    const int32_t now = e.lastUpdate;
    MeshBuilder m;
    // A particle needs at most two triangles. When the mesh is full, the oldest particles are the
    // ones left out.
    for (int i = e.first; i != kNone && m.Room(2); i = g.particles[i].next) {
        const Particle& p = g.particles[i];
        if (now >= p.death) continue;
        const CVector4 pw(p.position.x, p.position.y, p.position.z, 1);
        CVector4 ps;
        view->TransformPoints(&pw, &ps, nullptr, 1);
        if (ps.z <= 100 || ps.x < x0 || ps.x >= x1 || ps.y < y0 || ps.y >= y1) continue;
        if (p.colour == -1 && (p.slot & kStopped)) {
            // A splash lying on the board the fleck hit.
            const bool endBoard = std::fabs(p.position.z) >= 4790;
            CVector4 corners[4], cs[4];
            for (int k = 0; k < 4; ++k) {
                const float a = g.splash[k][0], b = g.splash[k][1];
                // An end board spans x and y, a side board z and y. step_particles clamps z to
                // exactly 4790 at an end board, so the test with >= finds it.
                corners[k] = endBoard ? CVector4(p.position.x + a, p.position.y + b, p.position.z, 1)
                                      : CVector4(p.position.x, p.position.y + b, p.position.z + a, 1);
            }
            view->TransformPoints(corners, cs, nullptr, 4);
            bool behind = false;
            // A corner at or behind the near plane has no usable screen position, so the whole
            // splash is dropped.
            for (const CVector4& c : cs) behind = behind || c.z <= view->m_near;
            if (behind) continue;
            // Starts at a quarter of full alpha and fades to nothing with age.
            const uint32_t c = with_alpha(0xFFFFFF, (1 - p.age) * 63.75f * light);
            const float u[4] = {sprite.left, sprite.right, sprite.right, sprite.left};
            const float v[4] = {sprite.top, sprite.top, sprite.bottom, sprite.bottom};
            const int base = m.verts;
            for (int k = 0; k < 4; ++k) m.Vertex(cs[k].x, cs[k].y, cs[k].z, u[k], v[k], c);
            m.Tri(base, base + 1, base + 2), m.Tri(base, base + 2, base + 3);
        } else if (p.colour == -1) {
            // Half the sprite's side in pixels, shrinking with depth: a spray fleck of size 0.1
            // reaches 6.4 units each way.
            const float h = 64.0f * p.size * scale / ps.z;
            const uint32_t c = with_alpha(0xFFFFFF, (1 - p.age) * 0.5f * 255.0f * light);
            const int base = m.verts;
            m.Vertex(ps.x - h, ps.y - h, ps.z, sprite.left, sprite.top, c);
            m.Vertex(ps.x + h, ps.y - h, ps.z, sprite.right, sprite.top, c);
            m.Vertex(ps.x + h, ps.y + h, ps.z, sprite.right, sprite.bottom, c);
            m.Vertex(ps.x - h, ps.y + h, ps.z, sprite.left, sprite.bottom, c);
            m.Tri(base, base + 1, base + 2), m.Tri(base, base + 2, base + 3);
        } else {
            // A streak from the previous position to the current one.
            const CVector4 qw(p.previous.x, p.previous.y, p.previous.z, 1);
            CVector4 qs;
            view->TransformPoints(&qw, &qs, nullptr, 1);
            if (qs.z <= view->m_near) continue;
            const float dx = ps.x - qs.x, dy = ps.y - qs.y;
            const float length = std::sqrt(dx * dx + dy * dy);
            const int r = particle_byte(i, now);
            // At least a pixel across, so that a short streak still shows.
            const float width = std::max(1.0f, float(r) * (1.2f - p.age) * 0.0003f * length);
            // The unit normal of the streak on screen. A streak without length has no direction
            // and takes the x axis, which avoids dividing by zero.
            const float nx = length > 0 ? -dy / length : 1.0f, ny = length > 0 ? dx / length : 0.0f;
            // Late in life some streaks light up again: at age 0.9 a byte of 200 gives 180, above
            // 160, so alpha is 191 instead of about 25. The byte changes with each tick, which
            // makes them glitter. A byte of 160 or less never does this.
            const float alpha = p.age * float(r) > 160 ? 191.0f * light : (1 - p.age) * 255.0f * light;
            const uint32_t c = with_alpha(uint32_t(p.colour), alpha);
            const int base = m.verts;
            // The point of the triangle is the tail and its wide side is at the particle.
            m.Vertex(qs.x, qs.y, qs.z, mu, mv, c);
            m.Vertex(ps.x + nx * width, ps.y + ny * width, ps.z, mu, mv, c);
            m.Vertex(ps.x - nx * width, ps.y - ny * width, ps.z, mu, mv, c);
            m.Tri(base, base + 1, base + 2);
        }
    }
    g.lastMesh = m.tris;
    // Each state pushed here is popped below in reverse order, also when the mesh is empty, so the
    // next emitter starts from the same state.
    gRenderStateDevice.Push(RSD_DEPTHMODE, 1);
    gRenderStateDevice.Push(RSD_ALPHA, smoke ? 1 : 0);
    if (m.tris > 0) {
        bind(sprite);
        gRenderStateDevice.Push(RSD_TRANSFORM, 2);
        gRenderStateDevice.DrawTexturedTriMesh(m.tris, m.verts, g.meshIndices, g.meshPoints, g.meshUVs, g.meshColours,
                                               nullptr);
        gRenderStateDevice.Pop(RSD_TRANSFORM);
        gTexPageManager.Unbind();
    }
    if (smoke && (gRenderCaps.bits[0] & RCAPS_COLOUR)) {
        // A flash at the burst's heart while it is young.
        const float age = float(e.lastUpdate - e.start) / 4.0f;
        // Falls from 0.7 by 0.1 every 4 ticks, so the flash is gone after about 28.
        const float intensity = std::min(1.0f, 0.7f - age * 0.1f);
        if (intensity > 0) {
            GlowRecord glow;
            glow.position = CVector4(e.position.x, e.position.y, e.position.z, 1);
            glow.flags = GLOW_FLAT;
            glow.size = 1200;
            const int duration = e.end >= 0 ? std::max(1, e.end - e.start) : 1;
            // The glow runs through the ramp over the time of emission, not a particle's life: 5
            // ticks into 15 reads entry 26. The duration is at least 1 for the division, and later
            // times stay on the last entry.
            glow.colour = g.ramps[e.ramp & 3][std::min(PARTICLE_RAMPSIZE - 1, (e.lastUpdate - e.start) * 79 / duration)];
            glow.intensity = intensity;
            GLOW_Draw(&glow, 0);
        }
    }
    gRenderStateDevice.Pop(RSD_ALPHA);
    gRenderStateDevice.Pop(RSD_DEPTHMODE);
}

// ---- The character puff ------------------------------------------------------

void on_scene_event(int32_t, void*, int32_t kind, int32_t character) {
    // The character index comes with the event, so it is checked against the set before use.
    if (kind != 2 || character < 0 || character >= gCharacterSet.CharacterCount()) return;
    const CCharacter* c = gCharacterSet.Get(character);
    if (!c || !c->m_figure) return;
    const CMatrix4& m = c->m_figure->trajectory.m_matrix;
    // 300 units from the character's root along row 2 of the figure's matrix, and 500 higher.
    const CVector3 at = c->RootPosition() + m.Row3(2) * 300.0f + CVector3(0, 500, 0);
    // PARTICLE_Burst creates nothing while the detail flag is 0, so the flag is raised for this
    // one call and then put back.
    const int saved = g.detail;
    g.detail = 1; // the puff shows whatever the detail
    PARTICLE_Burst(uint32_t(clock_time()), &at);
    g.detail = saved;
}

// Starts from empty sprites, so a missing texture or shape leaves page -1 and zero coordinates,
// and the particles are still drawn.
void find_sprites() {
    g.texture = nullptr;
    g.poof = g.spray = Sprite{};
    CWorld* world = RMArenaWorld();
    g.texture = world ? world->FindTexture("T_Puck") : nullptr;
    if (!g.texture || !g.texture->group) {
        RM_Debug("PARTICLE_Init: no texture T_Puck in the arena world; particles untextured\n");
        return;
    }
    // inset is the share cut from each side: 0.25 keeps the middle half of the shape in both
    // directions.
    auto find = [](const char* name, Sprite* out, float inset) {
        const TexShapeEntry* e = g.texture->group->FindShape(name);
        if (!e) {
            RM_Debug("PARTICLE_Init: no shape %s in T_Puck\n", name);
            return;
        }
        const float w = e->right - e->left, h = e->bottom - e->top;
        out->left = e->left + w * inset, out->right = e->right - w * inset;
        out->top = e->top + h * inset, out->bottom = e->bottom - h * inset;
        out->page = e->page;
        out->found = true;
    };
    // The smoke's sprite is the middle of the puff.
    find("POOF", &g.poof, 0.25f);
    find("SPRA", &g.spray, 0.0f);
}

} // namespace

// Sets up pools, mesh buffers, sprites and colours, and returns 1, or 0 with everything given
// back. It shuts down first, so it can be called again without leaking the earlier pools.
int PARTICLE_Init(int particles, int emitters) {
    PARTICLE_Shutdown();
    // The index must fit the 14 bits of Particle::slot, or it would run into the flags.
    particles = std::clamp(particles, 1, 0x3FFF);
    emitters = std::max(1, emitters);
    g.particles = static_cast<Particle*>(MEM_alloc("PARTICLE", int(sizeof(Particle)) * particles, 0));
    g.emitters = static_cast<Emitter*>(MEM_alloc("PARTICLE", int(sizeof(Emitter)) * emitters, 0));
    // Three vertices for each triangle is the most a mesh can use, as a streak shares none.
    const int verts = 3 * PARTICLE_MESHTRIS + 4;
    g.meshPoints = static_cast<CVector4*>(MEM_alloc("PARTICLE", int(sizeof(CVector4)) * verts, 0));
    g.meshUVs = static_cast<float*>(MEM_alloc("PARTICLE", int(sizeof(float)) * 2 * verts, 0));
    g.meshColours = static_cast<uint32_t*>(MEM_alloc("PARTICLE", int(sizeof(uint32_t)) * verts, 0));
    g.meshIndices = static_cast<uint32_t*>(MEM_alloc("PARTICLE", int(sizeof(uint32_t)) * 3 * PARTICLE_MESHTRIS, 0));
    // One failed allocation undoes the others, so g.particles being set means that every buffer is
    // there.
    if (!g.particles || !g.emitters || !g.meshPoints || !g.meshUVs || !g.meshColours || !g.meshIndices) {
        RM_Debug("PARTICLE_Init - NO MEMORY FOR %d PARTICLES AND %d EMITTERS\n", particles, emitters);
        PARTICLE_Shutdown();
        return 0;
    }
    g.particleCount = particles, g.emitterCount = emitters;
    for (int i = 0; i < particles; ++i) {
        g.particles[i] = Particle{};
        // Chains the whole pool into the free list in index order; the emitters below are chained
        // the same way.
        g.particles[i].next = i + 1 < particles ? i + 1 : kNone;
        g.particles[i].slot = uint16_t(i & 0x3FFF);
    }
    for (int i = 0; i < emitters; ++i) {
        g.emitters[i] = Emitter{};
        g.emitters[i].nextFree = i + 1 < emitters ? i + 1 : kNone;
        g.emitters[i].first = kNone;
    }
    g.freeParticle = 0, g.freeEmitter = 0;
    g_seed = 1;
    g.liveParticles = g.liveEmitters = 0;
    find_sprites();
    build_ramps();
    const float corners[4][2] = {{-64, -64}, {64, -64}, {64, 64}, {-64, 64}};
    std::memcpy(g.splash, corners, sizeof corners);
    for (int& s : g.smokeSlots) s = kNone;
    for (int& s : g.spraySlots) s = kNone;
    g.bursts = false;
    g.lastBurst = 0;
    g.smokeLevel = g.smokeRate = 0;
    g.timeSeen = false;
    g.detail = 1;
    // Registered once the pools exist, since the event can start a burst. PARTICLE_Shutdown
    // removes it.
    EVSetListener(1022, 10, on_scene_event);
    // The address handed over stays valid after a shutdown, because g is static and is
    // overwritten, not freed.
    CDETAIL_Register("ParticleSystem", &g.detail, 0.08f, 0.1f, 0, 0.1f, 0.1f, 0);
    return 1;
}

void PARTICLE_Shutdown() {
    if (g.particles || g.emitters) EVRemoveListener(1022, 10);
    for (void* p : {static_cast<void*>(g.particles), static_cast<void*>(g.emitters), static_cast<void*>(g.meshPoints),
                    static_cast<void*>(g.meshUVs), static_cast<void*>(g.meshColours),
                    static_cast<void*>(g.meshIndices)})
        if (p) MEM_free(p);
    // The detail setting outlives the reset, which would otherwise put it back to 1.
    const int detail = g.detail;
    g = System{};
    g.detail = detail;
}

// Starts the random bursts, advances the smoke and tracks the smoke level. Sprays are not touched
// here.
void PARTICLE_Update(uint32_t time) {
    if (!g.particles || replaying()) return;
    const int32_t t = int32_t(time);
    // The least wait between bursts depends on detail: about 17 ticks at 255 and about 102 at 0.
    // After that each update has one chance in four. A time before the last burst means the clock
    // restarted, and the wait is waived.
    if (g.bursts && (t < g.lastBurst || t >= g.lastBurst + (305 - gDetailLevels.offplayArena) * 2 / 6) &&
        (random_below(0x10000) & 3) == 3) {
        PARTICLE_Burst(time, nullptr);
        g.lastBurst = t;
    }
    for (int s = 0; s < PARTICLE_SMOKESLOTS; ++s)
        if (g.smokeSlots[s] != kNone) update_emitter(g.smokeSlots[s], t);
    // The first update after a set-up has no earlier time to measure from, so the level stays put.
    const float elapsed = g.timeSeen ? float(t - g.lastTime) : 0.0f;
    g.smokeLevel = std::clamp(g.smokeLevel + g.smokeRate * elapsed, 0.0f, 100.0f);
    // The rate falls by 0.001 at each call, whatever time has passed. A burst adds 0.01, so ten
    // updates undo it; below zero the level sinks.
    g.smokeRate = std::max(-0.02f, g.smokeRate - 0.001f);
    g.lastTime = t;
    g.timeSeen = true;
}

void PARTICLE_Draw() {
    if (!g.particles || replaying()) return;
    for (int s = 0; s < PARTICLE_SMOKESLOTS; ++s)
        if (g.smokeSlots[s] != kNone) draw_emitter(g.emitters[g.smokeSlots[s]]);
}

void PARTICLE_StartBursts() {
    g.bursts = true;
}

void PARTICLE_StopBursts() {
    g.bursts = false;
}

// Starts a smoke burst at the given point, or at a random one over the rink when at is null.
// Returns the emitter's pool index, unlike SPRAY_Start, which returns a slot.
int PARTICLE_Burst(uint32_t time, const CVector3* at) {
    if (!g.particles) return kNone;
    EmitterSetup s{};
    s.kind = 0;
    if (at) {
        s.position = *at;
    } else {
        // x from -1600 to 1599, height from 900 to 1999, z from -3000 to 2999.
        s.position = CVector3(float(random_below(3200) - 1600), float(1500 + random_below(1100) - 600),
                              float(random_below(6000) - 3000));
    }
    s.velocity = CVector3(0, 20, 0);
    s.jitter = float(60 + random_below(30));
    s.duration = 10 + random_below(10);
    // 10 to 30 particles a tick for 10 to 19 ticks: one burst can ask for 570 beyond its first, so
    // the particle pool limits what appears.
    s.rate = float(10 + random_below(21));
    s.lifetime = 240;
    s.ramp = random_below(3);
    s.size = 1, s.drag = 0.95f, s.gravity = 1;
    s.start = int32_t(time);
    const int e = create_emitter(s, false);
    if (e == kNone) return kNone;
    // Counted after the emitter exists, so a refused burst adds no smoke to the level.
    g.smokeRate = std::min(0.08f, g.smokeRate + 0.01f);
    EVPost(0, nullptr, 10, 2, -1);
    return e;
}

// Returns the slot that the other SPRAY calls take, or kNone during a replay, without the needed
// render capability, above a speed of 500 or with nothing free.
int SPRAY_Start(uint32_t time, const CVector3& start, const CVector3& velocity, float strength, int duration) {
    if (!g.particles || replaying() || !(gRenderCaps.bits[0] & RCAPS_VERTEXALPHA3) || velocity.Length() > 500)
        return kNone;
    EmitterSetup s{};
    s.kind = 1;
    s.position = start;
    s.velocity = velocity;
    s.jitter = 15;
    s.duration = duration;
    // From 1 particle a tick with detail and strength at 0 to 11 with detail 255 and strength 1.
    s.rate = (float(gDetailLevels.onplayPlayer) / 255.0f + strength) * 0.5f * 10 + 1;
    s.lifetime = 80;
    s.ramp = 0;
    s.size = 0.1f, s.drag = 0.95f, s.gravity = 0.9f;
    // One tick back, so that a SPRAY_Move at the same time already has a tick to emit for.
    s.start = int32_t(time) - 1;
    const int e = create_emitter(s, false);
    return e == kNone ? kNone : g.emitters[e].slot;
}

// Moves the spray, sets its throw from the distance covered, and advances it. Returns the slot, or
// kNone once the emitter is gone; the caller must then forget the slot, which another spray may
// take.
int SPRAY_Move(int slot, const CVector3& position, const CVector3& direction, float strength, uint32_t time) {
    if (!g.particles || slot < 0 || slot >= PARTICLE_SPRAYSLOTS || g.spraySlots[slot] == kNone) return kNone;
    // The slot stays valid through a replay, though nothing moves.
    if (replaying()) return slot;
    const int i = g.spraySlots[slot];
    Emitter& e = g.emitters[i];
    const int32_t t = int32_t(time);
    const int32_t dt = t - e.lastUpdate;
    const float moved = (position - e.position).Length();
    // A quarter of the distance covered a tick, at most 1: 20 units in 10 ticks give 0.5. With no
    // time passed the throw is 0.
    const float f = dt > 0 ? std::min(1.0f, moved / float(dt) / 4.0f) : 0.0f;
    // previous is left alone here; update_emitter spreads the new particles from it to this point.
    e.position = position;
    e.velocity = direction * f;
    const float length = direction.Length();
    if (length > 0 && e.startDirection.LengthSquared() > 0) {
        // Rounding can push the cosine just past 1, where acos gives no number, hence the clamp.
        const float c = std::clamp(direction.Dot(e.startDirection) / length, -1.0f, 1.0f);
        // More than 45 degrees away from the starting direction ends the emission; the particles
        // already out live on.
        if (std::acos(c) > PI / 4) SPRAY_Stop(slot);
    }
    e.rate = (float(gDetailLevels.onplayPlayer) / 255.0f + strength) * 0.5f * 10 + 1;
    return update_emitter(i, t) ? slot : kNone;
}

// Ends the emission by setting the end to the last emission time. The slot stays taken until the
// particles have died, and they age only while SPRAY_Move is still called.
void SPRAY_Stop(int slot) {
    if (!g.particles || slot < 0 || slot >= PARTICLE_SPRAYSLOTS || g.spraySlots[slot] == kNone) return;
    Emitter& e = g.emitters[g.spraySlots[slot]];
    e.end = e.lastEmission;
}

// Removes the spray with its particles at once, where SPRAY_Stop lets them fade.
void SPRAY_Free(int slot) {
    if (!g.particles || slot < 0 || slot >= PARTICLE_SPRAYSLOTS || g.spraySlots[slot] == kNone) return;
    free_emitter(g.spraySlots[slot]);
}

void SPRAY_Draw(int slot) {
    if (!g.particles || slot < 0 || slot >= PARTICLE_SPRAYSLOTS || g.spraySlots[slot] == kNone) return;
    if (ARENA_GetPresentationMode() || replaying() || !(gRenderCaps.bits[0] & RCAPS_VERTEXALPHA3)) return;
    draw_emitter(g.emitters[g.spraySlots[slot]]);
}

// ---- Skate trail -----------------------------------------------------------------

void TRAIL_Init(uint32_t colour, int frames) {
    g_trail = TrailView{};
    g_trail.character = -1;
    g_trail.colour = colour;
    g_trailFrames = std::max(1, frames);
    // The top byte of the colour is the starting alpha, and a point loses it over the given number
    // of updates: 255 over 60 is 4.25 each.
    g_trail.step = float(colour >> 24) / float(g_trailFrames);
}

// Starts a new trail and drops the points of the one before. Colour and fading step stay as
// TRAIL_Init set them.
void TRAIL_Start(int character, int foot, int frames) {
    g_trail.active = true;
    g_trail.character = character;
    g_trail.foot = foot ? 1 : 0;
    g_trail.countdown = frames;
    g_trail.count = 0;
}

void TRAIL_Update() {
    TrailView& t = g_trail;
    if (!t.active) return;
    // Old points fade before a new one is added, so a new point starts at full alpha.
    for (int i = 0; i < t.count; ++i) t.alphas[i] = std::max(0.0f, t.alphas[i] - t.step);
    if (t.countdown > 0) {
        --t.countdown;
        const CCharacter* c = t.character >= 0 && t.character < gCharacterSet.CharacterCount()
                                  ? gCharacterSet.Get(t.character)
                                  : nullptr;
        CVector3 foot;
        // The countdown runs on while the foot is off the ice or the list is full; those updates
        // leave no point.
        if (c && t.count < TRAIL_POINTS && c->GetFootOnIce(t.foot, &foot)) {
            t.points[t.count] = foot;
            t.alphas[t.count] = float(t.colour >> 24);
            ++t.count;
        }
    }
    bool faded = true;
    for (int i = 0; i < t.count; ++i) faded = faded && t.alphas[i] <= 0;
    // With no points faded stays true, so a trail that never touched the ice ends with its
    // countdown.
    if (faded && t.countdown <= 0) {
        t.active = false;
        t.count = 0;
    }
}

void TRAIL_Shutdown() {
    g_trail = TrailView{};
    g_trail.character = -1;
}

const TrailView& TRAIL_Get() {
    return g_trail;
}

// ---- Inspection --------------------------------------------------------------

int PARTICLE_LiveCount() {
    return g.liveParticles;
}

// Counts by walking the free list, as a check on the live count: the two add up to the pool size.
// The bound on n ends the walk even if the list ran in a circle.
int PARTICLE_FreeCount() {
    int n = 0;
    for (int i = g.freeParticle; i != kNone && n <= g.particleCount; i = g.particles[i].next) ++n;
    return n;
}

int PARTICLE_EmitterCount() {
    return g.liveEmitters;
}

// Returns false and leaves out untouched for an index out of range or an emitter not in use.
bool PARTICLE_GetEmitter(int i, EmitterView* out) {
    if (!g.emitters || i < 0 || i >= g.emitterCount || !g.emitters[i].used) return false;
    const Emitter& e = g.emitters[i];
    *out = EmitterView{e.kind, e.slot, e.position, e.velocity, e.jitter, e.rate, e.end, e.ramp, e.count,
                       e.drag, e.gravity, e.size, e.lifetime};
    return true;
}

// Copies up to max particles, newest first, and returns how many.
int PARTICLE_GetParticles(int i, ParticleView* out, int max) {
    if (!g.emitters || i < 0 || i >= g.emitterCount || !g.emitters[i].used) return 0;
    int n = 0;
    for (int k = g.emitters[i].first; k != kNone && n < max; k = g.particles[k].next, ++n) {
        const Particle& p = g.particles[k];
        out[n] = ParticleView{p.position, p.previous, p.velocity, p.age, p.size, p.colour, p.birth, p.death,
                              (p.slot & kStopped) != 0};
    }
    return n;
}

int SPRAY_Emitter(int slot) {
    return slot >= 0 && slot < PARTICLE_SPRAYSLOTS && g.particles ? g.spraySlots[slot] : kNone;
}

uint32_t PARTICLE_RampColour(int ramp, int entry) {
    if (ramp < 0 || ramp >= PARTICLE_RAMPS || entry < 0 || entry >= PARTICLE_RAMPSIZE) return 0;
    // A built ramp starts with 0xFFFEFEFE, so a zero there means not built yet; the colours can be
    // asked for before PARTICLE_Init.
    if (!g.ramps[0][0]) build_ramps();
    return g.ramps[ramp][entry];
}

uint32_t PARTICLE_SprayColour(int i) {
    if (!g.sprayColours[0]) build_ramps();
    return i >= 0 && i < 16 ? g.sprayColours[i] : 0;
}

float PARTICLE_SmokeLevel() {
    return g.smokeLevel;
}

float PARTICLE_SmokeRate() {
    return g.smokeRate;
}

bool PARTICLE_BurstsOn() {
    return g.bursts;
}

// The same flag that PARTICLE_Init registers; at 0, create_emitter refuses new emitters unless
// told to ignore detail.
int* PARTICLE_DetailFlag() {
    return &g.detail;
}

// Counts the last emitter whose mesh was built, not the whole frame.
int PARTICLE_LastMeshTriangles() {
    return g.lastMesh;
}
