/*
 * Draws pools of light on the ice right after the world's ice entry, in two sorts: fixed spots,
 * which turn by the clock or follow a lamp's trajectory, and follow spots, thrown from points in
 * the rigging onto characters. ICESPOT_Init looks up the texture shapes and hooks draw_after_ice;
 * ICESPOT_Update sets the angles and may rebuild the follow list. The draw callback then reads
 * both from the shared state g, so Update should come before drawing in a frame.
 */
#include "arena/icespot/icespot.h"

#include "arena/chars/charset.h"
#include "arena/render/debugout.h"
#include "arena/render/manager.h"
#include "engine/plissen/renderer.h"
#include "engine/texpage/texpage.h"
#include "engine/traj/trajectory.h"
#include "engine/world/world.h"
#include "match/lineup/lineup.h"
#include "match/records/records.h"
#include "shell/options/options.h"

#include <cmath>

namespace {

constexpr float PI = 3.14159265358979f;

// A fixed spot. With lamp set and a controller on the trajectory, the trajectory places it;
// otherwise enabled, base and angle do.
struct Spot {
    CTrajectory trajectory;
    ArenaObject object{};
    int lamp = 0;
    int enabled = 0;
    float angle = 0, rate = 0.005f;
    CVector4 base;
    float baseAngle = 0;
};

// One follow slot: character -1 marks it free, and kind picks the rigging point its light comes
// from.
struct Follow {
    int character = -1;
    int kind = 0;
};

// A shape's rectangle on its texture page; page -1 means none was found, and bind then leaves the
// page alone.
struct Shape {
    float left = 0, top = 0, right = 0, bottom = 0;
    int page = -1;
};

struct State {
    Spot spots[ICESPOT_SPOTS];
    Follow follow[ICESPOT_FOLLOW];
    int followCount = 0;
    int running = 0;
    CWorldTexture* texture = nullptr;
    Shape spot, followSpot;
    bool haveSpot = false, haveFollow = false;
    CWorldDraw* draw = nullptr;
    int drawn = 0;
};
State g;

constexpr float kBases[ICESPOT_SPOTS][3] = {{-1050, 0, -3300}, {-1050, 0, 3300}, {1050, 0, -3300}, {1050, 0, 3300}};
constexpr float kBaseAngles[ICESPOT_SPOTS] = {PI / 2, PI / 2, 4.712389f, 4.712389f};
constexpr float kRiggingX[ICESPOT_FOLLOW] = {-1000, -700, -500, -300, -200, -100, 100, 200, 350, 500, 700, 1000};

// Puts the spots back at their bases, turned off, with no controller. The controller pointer is
// dropped, not freed.
void reset_spots() {
    for (int i = 0; i < ICESPOT_SPOTS; ++i) {
        Spot& s = g.spots[i];
        s.base = CVector4(kBases[i][0], kBases[i][1], kBases[i][2], 1);
        s.baseAngle = kBaseAngles[i];
        s.angle = s.baseAngle;
        s.rate = 0.005f;
        s.enabled = 0;
        s.lamp = 0;
        s.object = ArenaObject{};
        s.object.kind = 1, s.object.index = i;
        s.trajectory.m_pController = nullptr;
        s.trajectory.m_matrix.SetIdentity();
        s.trajectory.m_matrix.SetTranslation(s.base.x, s.base.y, s.base.z);
    }
}

void bind(const Shape& s) {
    if (g.texture) g.texture->Bind();
    if (s.page >= 0) gTexPageManager.BindPage(s.page);
}

// Aims halfway between the character's root and its pelvis: heights 0 and 100 give 50. It fails
// for an index out of range or a character without a figure.
bool aim_point(int character, CVector3* out) {
    if (character < 0 || character >= gCharacterSet.CharacterCount()) return false;
    const CCharacter* c = gCharacterSet.Get(character);
    if (!c || !c->m_figure) return false;
    const CVector3 root = c->RootPosition();
    CVector3 bone = root;
    // Without a pelvis position both points are the root, so the midpoint is the root itself.
    if (!c->GetBonePosition(BT_PELVIS, &bone)) bone = root;
    *out = (root + bone) * 0.5f;
    return true;
}

// Lays a square 800 units on a side, flat around the matrix's origin, and moves it by the matrix.
void draw_spot(const CMatrix4& m) {
    static const float kSquare[4][2] = {{-400, -400}, {400, -400}, {400, 400}, {-400, 400}};
    CVector4 p[4];
    for (int k = 0; k < 4; ++k) {
        const CVector3 w = m.TransformPoint(CVector3(kSquare[k][0], 0, kSquare[k][1]));
        p[k] = CVector4(w.x, w.y, w.z, 1);
    }
    const Shape& s = g.spot;
    const float uv[4][2] = {{s.left, s.top}, {s.right, s.top}, {s.right, s.bottom}, {s.left, s.bottom}};
    gRenderStateDevice.DrawTexturedQuad(&p[0], &p[1], &p[2], &p[3], uv[0], uv[1], uv[2], uv[3], 0x80FFFFFF,
                                        0x80FFFFFF, 0x80FFFFFF, 0x80FFFFFF);
    ++g.drawn;
}

int draw_after_ice(void*) {
    // Cleared before the view test, so a call without a view reports 0 instead of the last count.
    g.drawn = 0;
    if (!gRenderer.View()) return 1;
    gRenderStateDevice.Push(RSD_ALPHA, 1);
    gRenderStateDevice.Push(RSD_DEPTHMODE, 0);
    if (g.haveSpot) {
        bind(g.spot);
        for (Spot& s : g.spots) {
            CMatrix4 m;
            // A lamp with a controller wins over the clock-driven turning and is drawn even when
            // the spots are stopped. Its matrix is copied only after the controller has updated
            // it. A lamp without a controller falls through to the next case.
            if (s.lamp && s.trajectory.m_pController) {
                s.trajectory.m_pController->UpdateRenderMatrix();
                m = s.trajectory.m_matrix;
            } else if (g.running && s.enabled) {
                m.SetRotationY(s.angle);
                m.SetTranslation(s.base.x, s.base.y, s.base.z);
            } else {
                continue;
            }
            draw_spot(m);
        }
    }
    if (g.followCount > 0 && g.haveFollow) {
        bind(g.followSpot);
        const Shape& s = g.followSpot;
        const float uv[4][2] = {{s.left, s.top}, {s.right, s.top}, {s.right, s.bottom}, {s.left, s.bottom}};
        for (int i = 0; i < ICESPOT_FOLLOW; ++i) {
            CVector3 c[4];
            if (!ICESPOT_FollowCorners(i, c)) continue;
            CVector4 p[4];
            for (int k = 0; k < 4; ++k) p[k] = CVector4(c[k].x, c[k].y, c[k].z, 1);
            gRenderStateDevice.DrawTexturedQuad(&p[0], &p[1], &p[2], &p[3], uv[0], uv[1], uv[2], uv[3], 0x80FFFFFF,
                                                0x80FFFFFF, 0x80FFFFFF, 0x40FFFFFF);
            ++g.drawn;
        }
    }
    gTexPageManager.Unbind();
    gRenderStateDevice.Pop(RSD_DEPTHMODE);
    gRenderStateDevice.Pop(RSD_ALPHA);
    return 1;
}

Shape find_shape(const char* name, bool* found) {
    Shape s;
    // A missing texture or group counts as a missing shape: found becomes false, and the draw
    // callback skips that sort of spot.
    const TexShapeEntry* e = g.texture && g.texture->group ? g.texture->group->FindShape(name) : nullptr;
    *found = e != nullptr;
    if (!e) {
        RM_Debug("ICESPOT_Init: no shape %s in the texture T_Icex; those spots are not drawn\n", name);
        return s;
    }
    s.left = e->left, s.top = e->top, s.right = e->right, s.bottom = e->bottom, s.page = e->page;
    return s;
}

} // namespace

void ICESPOT_Init(CWorld* world) {
    // Unhooks from the previous world first, so calling Init again does not leave two callbacks.
    // With a null world the module then stays idle.
    ICESPOT_Shutdown();
    reset_spots();
    for (Follow& f : g.follow) f = Follow{};
    g.followCount = 0;
    g.running = 0;
    if (!world) return;
    g.texture = world->FindTexture("T_Icex");
    g.spot = find_shape("SPOT", &g.haveSpot);
    g.followSpot = find_shape("SP02", &g.haveFollow);
    g.draw = world->FindDraw("DR_Ice");
    if (g.draw)
        g.draw->AddCallback(draw_after_ice, nullptr, 1, true);
    else
        RM_Debug("ICESPOT_Init: no draw entry DR_Ice in the arena script; no ice spots\n");
}

void ICESPOT_Shutdown() {
    ICESPOT_ReleaseAll();
    if (g.draw) g.draw->RemoveCallback(draw_after_ice);
    g.draw = nullptr;
    g.texture = nullptr;
    g.haveSpot = g.haveFollow = false;
    g.running = 0;
    for (Spot& s : g.spots) s.enabled = 0, s.trajectory.m_pController = nullptr;
}

// The pointer leads into static storage and stays valid across Init and Shutdown, though both
// clear its controller.
CTrajectory* ICESPOT_GetTrajectory(int n) {
    return n >= 0 && n < ICESPOT_SPOTS ? &g.spots[n].trajectory : nullptr;
}

ArenaObject* ICESPOT_GetLight(int n) {
    if (n < 0 || n >= ICESPOT_SPOTS) return nullptr;
    Spot& s = g.spots[n];
    // Copied at the time of the call; after a new controller is set on the trajectory, the object
    // shows it only once this is called again.
    s.object.controller = s.trajectory.m_pController;
    return &s.object;
}

void ICESPOT_SetLamp(int n, int on) {
    if (n >= 0 && n < ICESPOT_SPOTS) g.spots[n].lamp = on ? 1 : 0;
}

void ICESPOT_Start() {
    // Starting while running changes nothing, so the angles do not jump back to their bases.
    if (g.running) return;
    g.running = ICESPOT_SPOTS;
    for (Spot& s : g.spots) {
        s.enabled = 1;
        s.rate = 0.005f;
        s.angle = s.baseAngle;
    }
}

// Ends the clock-driven spots only; lamps with a controller go on being drawn.
void ICESPOT_Stop() {
    for (Spot& s : g.spots) s.enabled = 0;
    g.running = 0;
}

// Takes the first free slot and does not look for the same character in another. When all the
// slots are taken the request is dropped without notice.
void ICESPOT_Bind(int character, int kind) {
    for (Follow& f : g.follow)
        if (f.character == -1) {
            f.character = character;
            f.kind = kind;
            ++g.followCount;
            return;
        }
}

void ICESPOT_ReleaseAll() {
    for (Follow& f : g.follow) f = Follow{};
    g.followCount = 0;
}

void ICESPOT_Update() {
    // While this holds, the list is rebuilt on each update, which wipes bindings made from
    // elsewhere. Otherwise it is left as it is.
    if (gGameOptionFlags.IsSet(1) && RMGetCameraKind() != 1) {
        ICESPOT_ReleaseAll();
        // Indexed by side and position code. The twelve values are 0 to 11 without repeats, so no
        // two players share a rigging point.
        static const int kKinds[2][6] = {{8, 0, 1, 2, 7, 6}, {9, 11, 10, 3, 4, 5}};
        for (int side : {1, 0})
            for (int code = 0; code < 6; ++code) {
                const MatchPlayer* p = PLAYER_ByIndex(SLOT_FindByCode(side, code));
                const Actor* a = p ? PLAYER_Actor(p) : nullptr;
                if (a) ICESPOT_Bind(a->index, kKinds[side][code]);
            }
    }
    if (g.running) {
        // The angle is worked out from the clock each time, not added up, so skipped updates cause
        // no drift. It moves in steps: a clock of 8300 gives 100 steps, or 0.5 radians past the
        // base.
        const int steps = RMRenderNow() / 83;
        for (Spot& s : g.spots)
            if (s.enabled) s.angle = float(steps) * s.rate + s.baseAngle;
    }
}

int ICESPOT_Running() {
    return g.running;
}

float ICESPOT_Angle(int n) {
    return n >= 0 && n < ICESPOT_SPOTS ? g.spots[n].angle : 0.0f;
}

int ICESPOT_FollowCount() {
    return g.followCount;
}

int ICESPOT_FollowCharacter(int i) {
    return i >= 0 && i < ICESPOT_FOLLOW ? g.follow[i].character : -1;
}

// A free slot returns 0, which is also a valid kind; ICESPOT_FollowCharacter tells the two apart.
// Only an index out of range gives -1.
int ICESPOT_FollowKind(int i) {
    return i >= 0 && i < ICESPOT_FOLLOW ? g.follow[i].kind : -1;
}

CVector3 ICESPOT_Rigging(int kind) {
    // An unknown kind uses point 0. Kinds 0 to 5 hang at z -1000 and the rest at 1000, so kind 7
    // is at (200, 3660, 1000).
    if (kind < 0 || kind >= ICESPOT_FOLLOW) kind = 0;
    return CVector3(kRiggingX[kind], 3660, kind < 6 ? -1000.0f : 1000.0f);
}

// Tilts the line from the rigging to the character four ways and finds where each ray meets the
// plane y = 0. On false some corners may already be written, so the caller must not use them.
bool ICESPOT_FollowCorners(int i, CVector3 corners[4]) {
    if (i < 0 || i >= ICESPOT_FOLLOW || g.follow[i].character < 0) return false;
    CVector3 aim;
    if (!aim_point(g.follow[i].character, &aim)) return false;
    const CVector3 source = ICESPOT_Rigging(g.follow[i].kind);
    const CVector3 direction = aim - source;
    // Tilts of PI / 32, about 5.6 degrees, in an order that goes around the patch like the texture
    // corners in draw_after_ice.
    static const float kTurns[4][2] = {{-PI / 32, -PI / 32}, {PI / 32, -PI / 32}, {PI / 32, PI / 32}, {-PI / 32, PI / 32}};
    for (int k = 0; k < 4; ++k) {
        CMatrix4 m;
        m.SetRotationEuler(kTurns[k][0], 0, kTurns[k][1]);
        const CVector3 ray = m.RotateVector(direction);
        // A ray that never reaches the ice lights nothing.
        if (ray.y >= 0) return false;
        // Stretches the ray until its height is 0: from 3660 with ray.y = -3000 the factor is
        // -1.22, and 3660 - 1.22 * 3000 = 0. The ray's length does not matter.
        corners[k] = source - ray * (source.y / ray.y);
    }
    return true;
}

int ICESPOT_DrawnCount() {
    return g.drawn;
}
