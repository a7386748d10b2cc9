#include "arena/objects/softnet.h"

#include "arena/objects/osc.h"
#include "arena/objects/record.h"
#include "arena/render/debugout.h"
#include "arena/render/manager.h"
#include "arena/replay/replay.h"
#include "arena/services.h"
#include "engine/plissen/plimodel.h"
#include "engine/world/world.h"
#include "match/net/dent.h"
#include "match/net/instances.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The oscillators of a dent, as the netting's give asks.
constexpr float kReach = 150.0f, kSwing = 0.002f, kMass = 100.0f, kDamping = 10.0f, kStiffness = 4.0f,
                kDuration = 100.0f;

struct Moved {
    int vertex = -1;
    int key = 0;
};

struct SoftNets {
    CWorld* world = nullptr;
    CPliInstance* nets[2] = {};        // north (+y), south
    std::vector<int> stretch;          // the part's vertices
    std::vector<CVector3> rest[2];     // each net's own vertices at rest
    bool active = false;
    int net = 0;
    NetDent dent;  // the dent shown (live or replayed)
    int start = 0; // render-clock time it started
    Moved moved[SOFTNET_MAXVERTICES];
    int count = 0;
    CReplayChannel* channel = nullptr;
};
SoftNets g;

constexpr int kRecord = 28;

// Every vertex the part's primitives use, once each, in model order.
std::vector<int> part_vertices(const CPliModel& model, int part) {
    const PliFile& f = model.File();
    const PliPart p = f.part(part);
    std::vector<int> out;
    for (int gi = p.firstGroup; gi < p.firstGroup + p.groupCount && gi < f.h.groupCount; ++gi) {
        const PliGroup grp = f.group(gi);
        size_t v = grp.verts, s = grp.shape;
        for (int k = 0; k < grp.primCount; ++k) {
            const int n = f.primVertices(s);
            for (int i = 0; i < n; ++i) out.push_back(f.index(v + size_t(i)));
            v += size_t(n);
            if (grp.flags & PLIG_SHAPEPERPRIM) ++s;
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

int frame(void*) {
    SOFTNET_Update();
    return 1;
}

CVector3 to_world(const CMatrix4& m, const CVector3& p) {
    return CVector3(p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12],
                    p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
                    p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]);
}

// A world direction in the model's axes (the nets are turned, not scaled).
CVector3 to_model(const CMatrix4& m, const CVector3& d) {
    return CVector3(d.x * m.m[0] + d.y * m.m[1] + d.z * m.m[2], d.x * m.m[4] + d.y * m.m[5] + d.z * m.m[6],
                    d.x * m.m[8] + d.y * m.m[9] + d.z * m.m[10]);
}

void start(const NetDent& d, int when) {
    CPliInstance* inst = g.nets[d.net];
    if (!inst || g.rest[d.net].empty()) return;
    const CMatrix4& m = *inst->World();
    const CVector3 hit(d.hit.x, d.hit.h, d.hit.y);
    const CVector3 velocity = to_model(m, CVector3(d.velocity.x, d.velocity.h, d.velocity.y));
    const float start = float(when) * 0.01f;
    g.dent = d;
    g.start = when;
    g.net = d.net;
    g.count = 0;
    for (int v : g.stretch) {
        if (g.count >= SOFTNET_MAXVERTICES) break;
        const CVector3& r = g.rest[d.net][size_t(v)];
        const CVector3 w = to_world(m, r);
        const float dx = w.x - hit.x, dy = w.y - hit.y, dz = w.z - hit.z;
        const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (dist >= kReach) continue;
        // Farther from the hit, a wider swing: the netting gives most
        // between its ties.
        const float k = dist * kSwing;
        const CVector3 amplitude(velocity.x * k, velocity.y * k, velocity.z * k);
        g.moved[g.count++] = {v, OSC_Create(r, amplitude, 0, kMass, start, kDamping, kStiffness, kDuration)};
    }
    g.active = g.count > 0;
}

void put_back() {
    for (int i = 0; i < g.count; ++i) OSC_Remove(g.moved[i].key);
    if (CPliInstance* inst = g.nets[g.net]; inst && !g.rest[g.net].empty()) {
        std::vector<CVector3>& own = inst->OwnPositions();
        for (int v : g.stretch)
            if (size_t(v) < own.size()) own[size_t(v)] = g.rest[g.net][size_t(v)];
    }
    g.count = 0;
    g.active = false;
}

bool live() {
    const int mode = REPLAY_GetMode();
    return mode == 0 || mode == 1;
}

// "Soft Nets": each frame the dent that swings (hit, velocity, start), or an
// empty record when none does.
void record_softnet() {
    if (!g.channel) return;
    if (!g.active) {
        g.channel->Write(nullptr, 0, 0);
        return;
    }
    uint8_t rec[kRecord];
    const float v[6] = {g.dent.hit.x, g.dent.hit.h, g.dent.hit.y, g.dent.velocity.x, g.dent.velocity.h, g.dent.velocity.y};
    for (int i = 0; i < 6; ++i) REC_PutFloat(rec + 4 * i, v[i]);
    REC_Put32(rec + 24, uint32_t(g.start));
    g.channel->Write(rec, sizeof rec, 1);
}

void play_softnet(const ReplayPlayback* p) {
    if (!p->data || p->length < kRecord || p->subId != 1) {
        put_back();
        return;
    }
    float v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = REC_GetFloat(p->data + 4 * i);
        if (!std::isfinite(v[i]) || std::fabs(v[i]) > 1e6f) {
            put_back();
            return;
        }
    }
    const int when = int(REC_Get32(p->data + 24));
    NetDent d;
    d.hit = {v[0], v[1], v[2]};
    d.velocity = {v[3], v[4], v[5]};
    d.net = d.hit.y >= 0.0f ? 0 : 1;
    d.active = true;
    // The same dent frame after frame swings on.
    if (g.active && g.start == when && g.dent.hit == d.hit) return;
    put_back();
    start(d, when);
}

// Live play's dent does not outlast a replay: the nets are whole when play
// resumes.
void softnet_mode(int mode) {
    if (mode == 4 || mode == 5) {
        put_back();
    } else if (mode == 1) {
        put_back();
        NET_ResetDent();
    }
}

} // namespace

void SOFTNET_Init() {
    SOFTNET_Shutdown();
    // A dent left from an earlier match (or one played undrawn) starts no
    // swing in this one.
    NET_ResetDent();
    g.world = ARENA_GetWorld();
    if (!g.world) return;
    CWorldObject* o = g.world->FindObject("O_NorthNet");
    const int part = o && o->model ? o->model->FindPart("STRETCH") : -1;
    if (part < 0) {
        RM_Debug("SOFTNET_Init: no stretchable part in O_NorthNet; the nets do not dent\n");
        return;
    }
    g.stretch = part_vertices(*o->model, part);
    for (int net = 0; net < 2; ++net) {
        CWorldInstance* wi = NET_GetInstance(net == 0 ? NET_NORTH : NET_SOUTH);
        CPliInstance* inst = wi ? wi->instance : nullptr;
        // A net drawn from its model's own vertices would bend both.
        if (!inst || !(inst->Flags() & PLII_OWNVERTICES)) continue;
        bool inside = true;
        for (int v : g.stretch) inside = inside && v >= 0 && size_t(v) < inst->OwnPositions().size();
        if (!inside) continue;
        g.nets[net] = inst;
        g.rest[net] = inst->OwnPositions();
    }
    if (!g.nets[0] && !g.nets[1]) RM_Debug("SOFTNET_Init: the nets share their model's vertices; they do not dent\n");
    g.world->AddCallback(frame, nullptr);
    g.channel = REPLAY_FindChannel("Soft Nets");
    if (!g.channel) g.channel = REPLAY_AddChannel(record_softnet, play_softnet, softnet_mode, "Soft Nets");
}

void SOFTNET_Shutdown() {
    if (g.active) put_back();
    if (g.world) g.world->RemoveCallback(frame);
    g = SoftNets{};
}

void SOFTNET_Reset() {
    if (g.active) put_back();
    NET_ResetDent();
}

void SOFTNET_Update() {
    // A replay shows the recorded dent and leaves the match's alone.
    const bool inPlay = live();
    if (inPlay) {
        const NetDent& d = NET_GetDent();
        if (!g.active) {
            if (!d.active) return;
            start(d, RMRenderNow());
            // Nothing near enough to swing: the net stays whole and the next
            // hit may dent it.
            if (!g.active) {
                NET_ResetDent();
                return;
            }
        } else if (!d.active) { // the match put the net back (a restart)
            put_back();
            return;
        }
    }
    if (!g.active) return;
    // Over when every swinging vertex has all but stopped (the one nearest
    // the hit barely swings, and would end the dent at once).
    const float t = float(RMRenderNow()) * 0.01f;
    float energy = 0;
    for (int i = 0; i < g.count; ++i) energy = std::max(energy, OSC_Energy(g.moved[i].key, t));
    if (energy < 1.0f) {
        put_back();
        if (inPlay) NET_ResetDent();
        return;
    }
    std::vector<CVector3>& own = g.nets[g.net]->OwnPositions();
    for (int i = 0; i < g.count; ++i)
        if (const CVector3* p = OSC_Evaluate(g.moved[i].key, t)) own[size_t(g.moved[i].vertex)] = *p;
}

bool SOFTNET_Active() {
    return g.active;
}

int SOFTNET_Net() {
    return g.net;
}

int SOFTNET_Displaced() {
    return g.count;
}

float SOFTNET_Offset(int net) {
    if (net < 0 || net > 1 || !g.nets[net]) return 0;
    const std::vector<CVector3>& own = g.nets[net]->OwnPositions();
    float most = 0;
    for (int v : g.stretch) {
        const CVector3 &a = own[size_t(v)], &b = g.rest[net][size_t(v)];
        most = std::max(most, std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)));
    }
    return most;
}
