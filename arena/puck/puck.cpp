/*
 * Keeps the puck's three model instances in place and draws one of them, with a streak behind it
 * when it moves fast. RMInitPuck looks the instances up and hooks RMPuckUpdate and RMPuckDraw to
 * the ice region. The update works out position, detail level and projected streak points and
 * leaves them in g, where the draw picks them up, so an update has to come before its draw. The
 * two also pass flags back and forth: the update reports a new tick, and a finished draw arms the
 * streak for the next round.
 */
#include "arena/puck/puck.h"

#include "arena/chars/charset.h"
#include "arena/chars/parts.h"
#include "arena/render/detail.h"
#include "arena/render/manager.h"
#include "arena/services.h"
#include "arena/render/setup.h"
#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "engine/rendercaps/rendercaps.h"
#include "engine/texpage/texpage.h"
#include "engine/traj/trajectory.h"
#include "engine/world/world.h"
#include "gfx/render/render.h"
#include "match/choreo/choreo.h"
#include "match/rink/rink.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

float gPuckScreen[2];

namespace {

constexpr int ACTOR_PUCKNODE = 46;

struct PuckState {
    CWorld* world = nullptr;
    CWorldInstance* levels[3] = {};
    CTrajectory* trajectory = nullptr; // null: the puck figure's node
    int shown = 0;
    int lastStamp = -1;
    // Set by the update when the trajectory's time changes, cleared by the draw, so a second draw
    // in the same tick gets no streak.
    int newTick = 0;
    // Set at the end of a completed draw. Showing the puck or resetting the trail clears it, so
    // the streak waits for one draw without it.
    int armed = 0;
    // 1 unless the latest update projected all five streak points far enough in front of the view.
    int hidden = 1;
    int level = 0;
    bool trailDrawn = false;
    CVector3 drawnAt;
    CVector3 points[5];
    CVector4 screen[5];
};
PuckState g;

CTrajectory* trajectory() {
    return g.trajectory ? g.trajectory : ARENA_ObjectNode(ACTOR_PUCKNODE);
}

// A carried puck lies on its carrier's stick as the carrier is drawn: his
// joint of the hold, kept inside the boards and not under the ice.
bool carried_point(CVector3* p) {
    // A trajectory set from outside overrides the hold. On any false return *p is untouched and
    // the caller keeps the trajectory's position.
    const int held = g.trajectory ? 0 : CHOREO_HeldPuckValue();
    if (!held) return false;
    // The low six bits are the carrier's index, so 0x45 gives character 5.
    const int carrier = held & 0x3F;
    if (carrier >= gCharacterSet.CharacterCount()) return false;
    const CCharacter* c = gCharacterSet.Get(carrier);
    int bone = BT_PUCK;
    switch (CHOREO_HeldPuckJoint(held)) {
    case JT_STIKHEEL: bone = BT_STIKHEEL; break;
    case JT_LWRIST: bone = BT_LWRIST; break;
    default: break;
    }
    CVector3 j;
    if (!c || !c->GetBonePosition(bone, &j)) return false;
    const float mx = float(gRink.boardX + 22), my = float(gRink.endBoardY + 30);
    p->x = std::clamp(j.x, -mx, mx);
    p->y = std::max(j.y, 0.0f);
    p->z = std::clamp(j.z, -my, my);
    return true;
}

} // namespace

// Integer division: 255 gives 2, 128 gives 1 and 127 gives 0.
int PUCK_LevelCap(int a) {
    return a * 2 / 255;
}

int PUCK_ChooseLevel(int cap, float distance, float fov) {
    // Truncates to whole levels: distance 500 at fov 1 gives 1.25, so a cap of 2 becomes level 1.
    const int reduction = int(distance * fov * 0.0025f);
    // The inner max keeps the clamp's bounds in order when cap is negative.
    return std::clamp(cap - reduction, 0, std::max(cap, 0));
}

bool PUCK_TrailPoints(const CVector3& p, const CVector3& v, CVector3 out[5]) {
    const float speed = std::sqrt(v.Dot(v));
    // Written as a negation so that a NaN speed is refused too; it also keeps the division below
    // away from zero.
    if (!(speed > 120.0f)) return false;
    const CVector3 u = v * (1.0f / speed);
    // Two bases 24 units wide, one along x and one along z, share the tail point. When the puck
    // flies along one axis, the other base still gives its triangle width.
    out[0] = p - CVector3(12, 0, 0);
    out[1] = p + CVector3(12, 0, 0);
    out[2] = p - CVector3(0, 0, 12);
    out[3] = p + CVector3(0, 0, 12);
    // The length starts at zero at the threshold, so the streak grows without a jump: speed 150
    // puts the tail 150 units back.
    out[4] = p - u * (5.0f * (speed - 120.0f));
    return true;
}

uint32_t PUCK_TrailColour(int vertex, bool bit0) {
    if (!bit0) return 0x20000001u;
    return vertex < 2 ? 0x40000001u : 0x00000001u;
}

CMatrix4 PUCK_Orientation(const CMatrix4& m, int kind) {
    CMatrix4 r = m;
    if (kind == 1) r.m[0] *= 0.75f, r.m[5] *= 0.75f, r.m[10] *= 0.75f;
    return r;
}

void RMSetPuckTrajectory(CTrajectory* t) {
    g.trajectory = t;
}

void RMInitPuck(CWorld* world) {
    g.world = world;
    // Reset to -1 so that the first update with any other time counts as a new tick.
    g.lastStamp = -1;
    g.newTick = 0;
    g.armed = 0;
    g.hidden = 1;
    for (int d = 0; d < 3; ++d) {
        const char name[11] = {'I', '_', 'P', 'u', 'c', 'k', 'L', 'O', 'D', char('0' + d), 0};
        g.levels[d] = world ? world->FindInstance(name) : nullptr;
        if (!g.levels[d]) std::fprintf(stderr, "RMInitPuck: no instance %s in the arena world\n", name);
    }
    CWorldRegion* ice = world ? world->FindRegion("R_Ice") : nullptr;
    if (ice)
        ice->AddMember("Puck", nullptr, RMPuckUpdate, RMPuckDraw, 1, nullptr);
    else if (world)
        std::fprintf(stderr, "RMInitPuck: no region R_Ice in the arena world\n");
}

void RMShutdownPuck() {
    g = PuckState{};
}

void RMShowPuck() {
    g.shown = 1;
    g.armed = 0;
    for (CWorldInstance* wi : g.levels)
        if (wi) wi->visible = true;
}

void RMHidePuck() {
    g.shown = 0;
}

bool RMIsPuckShown() {
    return g.shown != 0;
}

void RMResetPuckTrail() {
    g.armed = 0;
}

int RMPuckLevel() {
    return g.level;
}

CVector3 RMPuckDrawnPosition() {
    return g.drawnAt;
}

bool RMPuckTrailDrawn() {
    return g.trailDrawn;
}

int RMPuckUpdate(void*) {
    CTrajectory* t = trajectory();
    if (!t) return 1;
    CMatrix4 m = t->m_matrix;
    CVector3 p(m.m[12], m.m[13], m.m[14]);
    // Only the translation changes; a carried puck keeps the trajectory's rotation.
    if (carried_point(&p)) m.SetTranslation(p.x, p.y, p.z);
    if (t->m_time != g.lastStamp) {
        g.newTick = 1;
        g.lastStamp = t->m_time;
    }
    const CMatrix4 orient = PUCK_Orientation(m, RMGetCameraKind());
    for (CWorldInstance* wi : g.levels)
        if (wi && wi->instance) {
            wi->instance->SetPosition(p);
            wi->instance->SetOrientation(orient);
        }
    const int a = RMGetCameraKind() == 0 ? gArenaDetails.onplayArena : gArenaDetails.offplayArena;
    const int cap = PUCK_LevelCap(a);
    const CView* view = gRenderer.View();
    // Without a view both stay zero, so the level is simply the cap.
    float distance = 0.0f, fov = 0.0f;
    if (view) {
        const CVector4 c = view->GetPosition();
        const CVector3 d = p - CVector3(c.x, c.y, c.z);
        distance = std::sqrt(d.Dot(d));
        fov = view->m_fov;
    }
    g.level = PUCK_ChooseLevel(cap, distance, fov);
    g.hidden = 1;
    const CVector3 v(t->m_velocity.x, t->m_velocity.y, t->m_velocity.z);
    if (REPLAY_GetMode() == 1 && g.armed && view && PUCK_TrailPoints(p, v, g.points)) {
        CVector4 in[5];
        for (int i = 0; i < 5; ++i) in[i] = CVector4(g.points[i].x, g.points[i].y, g.points[i].z, 1.0f);
        view->TransformPoints(in, g.screen, nullptr, 5);
        g.hidden = 0;
        // A single point nearer than 100 hides the whole streak.
        for (const CVector4& s : g.screen)
            if (s.z < 100.0f) g.hidden = 1;
    }
    CVector3 out;
    g.drawnAt = p;
    RMWorldToView(&p, &out, gPuckScreen);
    return 1;
}

int RMPuckDraw(void*) {
    g.trailDrawn = false;
    CTrajectory* t = trajectory();
    if (!g.shown || !t || !t->m_pController || !t->m_pController->m_active) return 1;
    // Must come before newTick is cleared. This disarms the current draw only, as the end of the
    // function arms again.
    if (!g.newTick || RMIsInsetShown()) g.armed = 0;
    g.newTick = 0;
    gTexPageManager.Unbind();
    const CView* view = gRenderer.View();
    if (!g.hidden && g.armed && REPLAY_GetMode() == 1 && view) {
        const bool bit0 = (gRenderCaps.bits[0] & 1u) != 0;
        VORTELVERTEX v[5] = {};
        for (int i = 0; i < 5; ++i) {
            const CVector4& s = g.screen[i];
            v[i].x = s.x, v[i].y = s.y;
            v[i].z = s.z / view->m_far;
            v[i].rhw = s.z != 0.0f ? 1.0f / s.z : 1000.0f;
            // All four base corners pass 0 and the tail passes 2, because PUCK_TrailColour takes
            // vertices below 2 as the base.
            v[i].colour = PUCK_TrailColour(i < 4 ? 0 : 2, bit0);
        }
        // The triangles are drawn from copies, and the tail is copied afresh for the second, so
        // nothing done to the first set carries over.
        VORTELVERTEX a = v[0], b = v[1], c = v[4];
        RENDER_tri(&a, &b, &c);
        a = v[2], b = v[3], c = v[4];
        RENDER_tri(&a, &b, &c);
        g.trailDrawn = true;
    }
    if (CWorldInstance* wi = g.levels[std::clamp(g.level, 0, 2)]) {
        wi->noCull = true; // drawn with every flag from now on
        if (wi->drawn && wi->instance) {
            if (wi->texture) wi->texture->Bind();
            wi->instance->BeginDraw(0xFFFF);
            if (wi->maskInForce) {
                for (size_t k = 0; k < wi->partMask.size(); ++k)
                    if (wi->partMask[k]) wi->instance->DrawPart(int(k));
            } else {
                wi->instance->Draw();
            }
            wi->instance->EndDraw();
        }
    }
    g.armed = 1;
    return 1;
}
