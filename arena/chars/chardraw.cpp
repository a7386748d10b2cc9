// The characters' frame: lighting from the rig, the screen test, each
// part's detail level from the pools, and the drawing passes.
#include "arena/chars/animevents.h"
#include "arena/chars/charset.h"
#include "arena/chars/face.h"
#include "arena/chars/spray.h"
#include "arena/ice/ice.h"
#include "arena/render/manager.h"
#include "arena/services.h"
#include "arena/lights/lightrig.h"
#include "engine/anim/playback.h"
#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "engine/skeleton/cpliskeleton.h"
#include "engine/texpage/texpage.h"
#include "engine/world/world.h"
#include "gfx/xform/xform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

CharFrameState& CHAR_FrameState() {
    static CharFrameState s;
    return s;
}

namespace {

bool live_play() {
    const CharFrameState& f = CHAR_FrameState();
    return !f.betweenPlays && f.replayMode == 1 && !gCharacterSet.m_drawAll;
}

bool shown(const CCharacter& c) {
    const int mode = c.GetDisplayMode();
    return mode == 2 || (mode == 0 && CHAR_FrameState().showMode0);
}

// The box of the skeleton's view-space joints, stretched about its centre;
// false when it lies behind the camera or off the viewport.
bool screen_test(CCharacter& c, const CView& view) {
    CPliSkeletonInstance* sk = c.GetSkeleton();
    const PliSkeletonFile* f = sk->Skeleton()->File();
    const CVector3* v = sk->ViewJoints();
    const int back = gCharacterSet.BoneIndex(BT_BACK);
    // From the back joint, or an empty box at its depth when it is behind
    // the camera.
    CVector3 lo, hi;
    bool any = false;
    if (back >= 0 && v[back].z > 0)
        lo = hi = v[back], any = true;
    else if (back >= 0)
        lo = hi = CVector3(0, 0, v[back].z);
    const bool stick = (c.m_state & CST_STICK) != 0;
    for (int j = 0; j < f->joints; ++j) {
        if (j == gCharacterSet.BoneIndex(BT_PUCK)) continue;
        if (!stick && (j == gCharacterSet.BoneIndex(BT_STIKBUTT) || j == gCharacterSet.BoneIndex(BT_STIKHEEL) ||
                       j == gCharacterSet.BoneIndex(BT_STIKTIP)))
            continue;
        const CVector3& p = v[j];
        if (p.z < 0) {
            lo.z = std::min(lo.z, p.z), hi.z = std::max(hi.z, p.z);
            continue;
        }
        if (!any) {
            lo = hi = p, any = true;
            continue;
        }
        lo = CVector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = CVector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    const bool big = gCharacterSet.BigHeads();
    const float sx = big ? 2.0f : 1.55f, sy = big ? 3.0f : 1.9f;
    const CVector3 mid = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f;
    lo = CVector3(mid.x - half.x * sx, mid.y - half.y * sy, mid.z - half.z * sx);
    hi = CVector3(mid.x + half.x * sx, mid.y + half.y * sy, mid.z + half.z * sx);
    c.m_boxMin = view.m_camera.TransformPoint(lo);
    c.m_boxMax = view.m_camera.TransformPoint(hi);
    if (!(hi.z > 50.0f)) return false;
    // The corners on screen against the viewport shrunk by 16 pixels.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (int i = 0; i < 8; ++i) {
        const float p[3] = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, std::max((i & 4) ? hi.z : lo.z, 1.0f)};
        float x = 0, y = 0;
        XFORM_projectpoint(p, &x, &y, nullptr, nullptr, nullptr);
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    const float l = view.m_vpX + 16, t = view.m_vpY + 16, r = view.m_vpX + view.m_vpWidth - 16,
                b = view.m_vpY + view.m_vpHeight - 16;
    if (x1 < l || x0 > r || y1 < t || y0 > b) return false;
    if (lo.z < 50.0f)
        c.m_state |= CST_NEAR | CST_CLIP;
    else if (x0 < l || x1 > r || y0 < t || y1 > b)
        c.m_state |= CST_CLIP;
    return true;
}

// The applied hand poses onto the posable hands held: every morph target a
// trace, the pose's own in full (pooled instances keep no pose of their own).
void apply_hand_poses(CCharacter& c) {
    for (int side = 0; side < 2; ++side) {
        const int pose = c.m_hand[side];
        CPliInstance* hand = c.GetPartInstance(SLOT_LPOSE + side);
        if (pose < 0 || !hand) continue;
        const int targets = int(hand->Model()->Header().morphCount);
        for (int t = 0; t < targets; ++t) hand->SetMorphTarget(t, 0.01f);
        const int morph = gCharacterSet.HandMorph(CHAR_HandPoseRow(pose, side));
        if (morph >= 0 && morph < targets) hand->SetMorphTarget(morph, 1.0f);
    }
}

// Whether the face is drawn at the detail the body (a coach's hair) is
// drawn at: a level fine enough for the kind (5 is the finest).
bool face_shown(const CCharacter& c) {
    if (gCharacterSet.Mode() != 0) return true;
    const uint32_t kind = c.m_kind & 0xF;
    const PartNode* n = c.m_node[kind == KIND_COACH ? SLOT_HAIR : SLOT_BODY];
    if (!n) return false;
    const int coarsest = kind == KIND_GOALIE                                                    ? 2
                       : kind == KIND_REFEREE || kind == KIND_TRAINER || kind == KIND_COACH ? 1
                       : kind == KIND_MALECROWD || kind == KIND_FEMALECROWD                 ? 0
                                                                                            : 3;
    return n->level->index >= coarsest;
}

void select_parts(CCharacter& c, const CView& view) {
    CPartLodTable& pools = gCharacterSet.Pools();
    CPliSkeletonInstance* sk = c.GetSkeleton();
    const uint32_t kind = c.m_kind & 0xF;
    const bool mirrored = sk->PoseChain() && (sk->PoseChain()->flags & ANS_MIRROR);
    if (kind == KIND_GOALIE) {
        c.m_part[SLOT_LGLOVE] = mirrored ? 15 : 13;
        c.m_part[SLOT_RGLOVE] = mirrored ? 14 : 16;
        c.m_part[SLOT_STICK] = mirrored ? 35 : 36;
    } else if (kind == KIND_SKATER) {
        c.m_part[SLOT_STICK] = mirrored ? 31 : 32;
    }
    const bool live = live_play();
    const CVector3 root = c.RootPosition();
    const float depth = view.m_worldToView.TransformPoint(root).z;
    c.m_detail = CHAR_DetailValue(c, depth, view.m_focalScale, live, (c.m_state & CST_OFFSIDE) != 0);
    if (!live) c.ReleaseNodes();
    for (int s = 0; s < CHAR_SLOTS; ++s) {
        PartNode* before = c.m_node[s];
        if (s == SLOT_LPOSE || s == SLOT_RPOSE) {
            const int want = c.m_hand[2 + (s - SLOT_LPOSE)];
            if (want < 0) {
                pools.GiveBack(c.m_node[s]);
                c.m_node[s] = nullptr;
            } else if (!c.m_node[s]) {
                c.m_node[s] = pools.Take(c.m_part[s], c.m_detail, nullptr);
            }
        } else {
            c.m_node[s] = pools.Take(c.m_part[s], c.m_detail, c.m_node[s]);
        }
        PartNode* n = c.m_node[s];
        if (!n) continue;
        if (n != before) sk->BindInstance(n->instance);
        const int level = n->level->index;
        const int m = gCharacterSet.MaterialIndex(c.m_part[s], level);
        if (m >= 0) {
            const float f = std::clamp(c.m_detail / n->level->upper, 0.0f, 1.0f);
            const uint32_t v = gCharacterSet.MaterialValue(c.m_part[s], level);
            const uint32_t a = uint32_t(float(v >> 24) * (1.0f - f));
            n->instance->SetMaterialValue(m, (v & 0xFFFFFFu) | (a << 24));
        }
    }
    for (int side = 0; side < 2; ++side) c.m_hand[side] = c.m_hand[2 + side];
    apply_hand_poses(c);
}

void draw_slot(CCharacter& c, int slot) {
    if (CPliInstance* i = c.GetPartInstance(slot)) i->Draw();
}

void draw_one(CCharacter& c) {
    const uint32_t kind = c.m_kind & 0xF;
    const float* a = c.m_ambient;
    const bool automatic = c.m_forced < 0.0f;
    for (int k = 0; k < 3; ++k) gRenderer.m_light[k] = c.m_light[k];
    gRenderer.m_lightDir[0] = c.m_lightDir.x, gRenderer.m_lightDir[1] = c.m_lightDir.y,
    gRenderer.m_lightDir[2] = c.m_lightDir.z;
    if (automatic && c.m_detail > 0.35f) {
        gRenderer.m_lightingMode = 1;
        for (int k = 0; k < 3; ++k) gRenderer.m_ambient[k] = std::min(1.0f, a[k] + 0.4f * c.m_light[k]);
    } else {
        gRenderer.m_lightingMode = 2;
        for (int k = 0; k < 3; ++k) gRenderer.m_ambient[k] = a[k];
    }
    gTexPageManager.SelectGroup(gCharacterSet.Uniform(c.m_team <= 12 ? c.m_team : 0));
    if (c.m_state & CST_STICK) draw_slot(c, SLOT_STICK);
    draw_slot(c, SLOT_BODY);
    const bool live = live_play();
    if (!live || !(c.m_state & CST_OFFSIDE) || c.GetDisplayMode() == 2) draw_slot(c, SLOT_LEGS);
    draw_slot(c, SLOT_LBLADE);
    draw_slot(c, SLOT_RBLADE);
    if (c.m_state & CST_LHELD) draw_slot(c, SLOT_LHELD);
    if (c.m_state & CST_RHELD) draw_slot(c, SLOT_RHELD);
    const bool person = kind == KIND_SKATER || kind == KIND_GOALIE;
    for (int side = 0; side < 2; ++side) {
        const bool bare = (c.m_state & (side ? (1u << 13) : (1u << 11))) != 0 || !person;
        if (bare)
            draw_slot(c, c.m_hand[side] >= 0 ? SLOT_LPOSE + side : SLOT_LHAND + side);
        else
            draw_slot(c, SLOT_LGLOVE + side);
    }
    for (int d = 0; d < CHAR_DECALS; ++d)
        if (d != 3 && c.m_decal[d] && c.m_decal[d]->instance) c.m_decal[d]->instance->Draw();
    const int head = int((c.m_state & CST_HEADMASK) >> 22);
    if (head == 1) {
        if (c.m_decal[3] && c.m_decal[3]->instance) c.m_decal[3]->instance->Draw();
        const int level = c.m_node[SLOT_HELMET] ? c.m_node[SLOT_HELMET]->level->index : 0;
        if (level > 2 || gCharacterSet.Mode() == 1) draw_slot(c, SLOT_FOAM);
        if (gRenderer.m_lightingMode == 2) gRenderer.m_lightingMode = 3;
        draw_slot(c, SLOT_HELMET);
        if (level >= 2 || gCharacterSet.Mode() == 1) draw_slot(c, SLOT_CAGE);
    } else if (head == 2) {
        draw_slot(c, SLOT_CAP);
    } else {
        draw_slot(c, SLOT_HAIR);
    }
    if (c.m_face && c.m_face->Loaded() && face_shown(c)) {
        c.m_face->Draw(0);
        gTexPageManager.SelectGroup(gCharacterSet.Uniform(c.m_team <= 12 ? c.m_team : 0));
    }
    gRenderer.m_lightingMode = 0;
}

} // namespace

float CHAR_DetailValue(const CCharacter& c, float rootDepth, float projectionScale, bool livePlay, bool offside) {
    float value;
    if (c.m_forced >= 0.0f)
        value = c.m_forced;
    else if (livePlay && offside)
        value = 1e6f;
    else
        value = rootDepth * (1.0f / 2500.0f) / (projectionScale != 0.0f ? projectionScale : 1.0f);
    value = 1.0f - gCharacterSet.m_detailQuality * (1.0f - value);
    value = std::clamp(value, 0.0f, 1.0f);
    if (livePlay && c.m_forced < 0.0f && value < 0.6f) value = 0.6f;
    return value;
}

void CHAR_UpdateLighting() {
    // The figures' world members follow them to the region under them.
    CHARSET_MoveMembers();
    const CharFrameState& f = CHAR_FrameState();
    CHAR_FrameState().showMode0 = f.betweenPlays || f.replayMode != 1 || gCharacterSet.m_drawAll;
    for (int i = 0; i < gCharacterSet.CharacterCount(); ++i) {
        CCharacter& c = *gCharacterSet.Get(i);
        if (!shown(c) || !c.m_figure || !c.GetSkeleton()) continue;
        const CArenaLight* amb = LIGHTRIG_GetLight(0);
        const CArenaLight* key = LIGHTRIG_GetLight(1);
        for (int k = 0; k < 3; ++k) {
            c.m_ambient[k] = amb ? amb->RenderColour()[k] : 0.0f;
            c.m_light[k] = key ? key->RenderColour()[k] : 0.0f;
        }
        c.m_lightDir = CVector3();
        if (key) {
            const CVector3 d = key->RenderPosition() - c.RootPosition();
            const float l = std::sqrt(d.Dot(d));
            if (l > 0) c.m_lightDir = d * (1.0f / l);
        }
    }
}


namespace {
// The frame's shown characters by team (home, away, the rest), handed to
// the set's draw list in that order.
struct DrawLists {
    int n[3] = {};
    CCharacter* lists[3][128];
    void add(CCharacter& c) {
        const int group = c.m_team == 0 ? 0 : c.m_team == 1 ? 1 : 2;
        if (n[group] < 128) lists[group][n[group]++] = &c;
    }
    void publish() const {
        int k = 0;
        for (int g = 0; g < 3; ++g) {
            gCharacterSet.m_drawCount[g] = n[g];
            for (int i = 0; i < n[g] && k < 128; ++i) gCharacterSet.m_drawList[k++] = lists[g][i];
        }
    }
};

// Out of every view this frame: off the side in live play, or not shown.
bool left_out(const CCharacter& c, bool live) {
    return (live && (c.m_state & CST_OFFSIDE)) || !shown(c);
}

// A posed character seen from a view: his joints in it and, when he is on
// screen, his parts at the view's detail and his place in its draw list.
bool seen_from(CCharacter& c, const CView& view, DrawLists& lists) {
    c.GetSkeleton()->JointsToView(view);
    if (!screen_test(c, view)) return false;
    c.m_state |= CST_VISIBLE;
    if (c.GetDisplayMode() != 1) select_parts(c, view);
    lists.add(c);
    return true;
}
} // namespace

void CHAR_PrepareFrame() {
    const CView* view = gRenderer.View();
    CHAR_UpdatePuckPosition();
    CharFrameState& fs = CHAR_FrameState();
    const bool live = live_play();
    DrawLists lists;
    for (int i = 0; i < gCharacterSet.CharacterCount(); ++i) {
        CCharacter& c = *gCharacterSet.Get(i);
        c.m_state &= ~(CST_VISIBLE | CST_CLIP | CST_NEAR);
        if (!c.m_figure || !c.GetSkeleton() || !view) {
            CHAR_ReleaseSpray(c);
            continue;
        }
        const float x = c.RootPosition().x;
        if (std::fabs(x) > fs.halfWidth)
            c.m_state |= CST_OFFSIDE;
        else
            c.m_state &= ~CST_OFFSIDE;
        c.m_farOff = std::fabs(x) > fs.halfWidth + 200.0f;
        if (left_out(c, live)) {
            CHAR_ReleaseSpray(c);
            continue;
        }
        CPliSkeletonInstance* sk = c.GetSkeleton();
        // The skeleton is posed at the figure's matrix turned and scaled to
        // the world; the match's own pose of it is not touched.
        CHAR_RootMatrix(c.m_figure->trajectory.m_matrix, sk->OwnMatrix());
        if (c.m_needsPose) {
            sk->Pose();
            c.m_lookAt.Update(c);
            sk->UpdateBones(*view);
        }
        if (!seen_from(c, *view, lists)) c.ReleaseNodes();
        CHAR_UpdateSpray(c);
        c.m_needsPose = 1;
    }
    lists.publish();
}

namespace {
// The main view's draw list and visibility while the inset is drawn.
struct MainView {
    CCharacter* list[128];
    int count[3];
    std::vector<uint32_t> state;
    bool held = false;
};
MainView g_main;
constexpr uint32_t kViewState = CST_VISIBLE | CST_CLIP | CST_NEAR;
} // namespace

void CHAR_PrepareInsetView() {
    const CView* view = gRenderer.View();
    if (!view || g_main.held) return;
    std::copy(std::begin(gCharacterSet.m_drawList), std::end(gCharacterSet.m_drawList), g_main.list);
    std::copy(std::begin(gCharacterSet.m_drawCount), std::end(gCharacterSet.m_drawCount), g_main.count);
    const int total = gCharacterSet.CharacterCount();
    g_main.state.assign(size_t(total), 0);
    g_main.held = true;
    const bool live = live_play();
    DrawLists lists;
    for (int i = 0; i < total; ++i) {
        CCharacter& c = *gCharacterSet.Get(i);
        g_main.state[size_t(i)] = c.m_state & kViewState;
        c.m_state &= ~kViewState;
        // Posed for the frame by the main view's pass; only the skipped
        // stay out.
        if (!c.m_figure || !c.GetSkeleton() || left_out(c, live)) continue;
        c.GetSkeleton()->UpdateBones(*view);
        seen_from(c, *view, lists);
    }
    lists.publish();
}

void CHAR_EndInsetView() {
    if (!g_main.held) return;
    g_main.held = false;
    std::copy(std::begin(g_main.list), std::end(g_main.list), gCharacterSet.m_drawList);
    std::copy(std::begin(g_main.count), std::end(g_main.count), gCharacterSet.m_drawCount);
    const int total = std::min(gCharacterSet.CharacterCount(), int(g_main.state.size()));
    for (int i = 0; i < total; ++i) {
        CCharacter& c = *gCharacterSet.Get(i);
        c.m_state = (c.m_state & ~kViewState) | g_main.state[size_t(i)];
    }
}

namespace {
void draw_all_characters() {
    const int* n = gCharacterSet.m_drawCount;
    // Others first, then team 0, then team 1.
    const int start[3] = {n[0] + n[1], 0, n[0]};
    const int count[3] = {n[2], n[0], n[1]};
    for (int g = 0; g < 3; ++g)
        for (int i = 0; i < count[g]; ++i) draw_one(*gCharacterSet.m_drawList[start[g] + i]);
    gTexPageManager.MarkStale();
}
} // namespace

void CHAR_DrawAll() {
    RMTimePass(RM_PASS_CHARACTERS, 1);
    draw_all_characters();
    RMTimePass(RM_PASS_CHARACTERS, 0);
}

namespace {
void draw_visors() {
    const int total = gCharacterSet.m_drawCount[0] + gCharacterSet.m_drawCount[1] + gCharacterSet.m_drawCount[2];
    for (int i = 0; i < total; ++i) {
        CCharacter& c = *gCharacterSet.m_drawList[i];
        if (((c.m_state & CST_HEADMASK) >> 22) != 1) continue;
        if (CPliInstance* v = c.GetPartInstance(SLOT_VISOR)) {
            gTexPageManager.SelectGroup(gCharacterSet.Uniform(c.m_team <= 12 ? c.m_team : 0));
            v->Draw();
        }
    }
}
} // namespace

void CHAR_DrawVisors() {
    RMTimePass(RM_PASS_CHARACTERS, 1);
    draw_visors();
    RMTimePass(RM_PASS_CHARACTERS, 0);
}

CMatrix4 CHAR_ShadowProjection(const CVector3& L) {
    const float ax = L.x / L.y, az = L.z / L.y;
    return CMatrix4(1, 0, 0, 0, -ax, 0, -az, 0, 0, 0, 1, 0, 0.1f * ax, 0.1f, 0.1f * az, 1);
}

CMatrix4 CHAR_IceMirror(const CMatrix4& w2c) {
    const CVector3 n = w2c.RotateVector(CVector3(0, 1, 0));
    const CVector3 q = w2c.TransformPoint(CVector3(0, 0, 0));
    const float d = 2.0f * n.Dot(q);
    return CMatrix4(1 - 2 * n.x * n.x, -2 * n.x * n.y, -2 * n.x * n.z, 0, -2 * n.y * n.x, 1 - 2 * n.y * n.y,
                    -2 * n.y * n.z, 0, -2 * n.z * n.x, -2 * n.z * n.y, 1 - 2 * n.z * n.z, 0, d * n.x, d * n.y,
                    d * n.z, 1);
}

namespace {
// Each drawn character inside the boards with his bone matrices multiplied
// by m for the draw, and given back afterwards.
template <class Draw>
void draw_with_bones_times(const CMatrix4& m, Draw draw) {
    const int total = gCharacterSet.m_drawCount[0] + gCharacterSet.m_drawCount[1] + gCharacterSet.m_drawCount[2];
    for (int i = 0; i < total; ++i) {
        CCharacter& c = *gCharacterSet.m_drawList[i];
        if (c.m_state & CST_OFFSIDE) continue;
        CPliSkeletonInstance* sk = c.GetSkeleton();
        const PliSkeletonFile* f = sk ? sk->Skeleton()->File() : nullptr;
        if (!f) continue;
        CMatrix4* bones = sk->BoneMatrices();
        std::vector<CMatrix4> saved(bones, bones + f->bones);
        for (int b = 0; b < f->bones; ++b) bones[b] = saved[size_t(b)].Multiply(m);
        draw(c);
        std::copy(saved.begin(), saved.end(), bones);
    }
}
} // namespace

uint32_t CHAR_ShadowColour(float house, float strength) {
    // The ice's own grey under the house light, darkened by the shadow's
    // alpha (40 + 40 x the strength).
    const float keep = 1.0f - std::clamp(40.0f + 40.0f * strength, 0.0f, 255.0f) / 255.0f;
    const float grey = 240.0f * std::clamp(house, 0.0f, 1.0f);
    // On the 16-bit screens' own steps, which dithering leaves as they are.
    const uint32_t g = uint32_t(grey * keep) & 0xF8u, b = uint32_t(std::min(grey + 50.0f, 255.0f) * keep) & 0xF8u;
    return 0xFF000000u | g << 16 | g << 8 | b;
}

namespace {
void draw_shadows() {
    const CView* view = gRenderer.View();
    if (!gCharacterSet.m_shadows || !view) return;
    // Every box of a shadow model lands on the same patch of ice, so a
    // translucent shadow darkens a pixel once for each box over it (and the
    // depths of those coplanar faces differ by their rounding, so no depth
    // test can keep just one). The shadow is drawn in one colour instead:
    // the ice's own grey darkened as its alpha would.
    const uint32_t colour = CHAR_ShadowColour(REFL_GetHouseLight(), 1.0f);
    gRenderStateDevice.Push(RSD_DEPTHMODE, 1);
    // The light above and to the side of each figure, at one offset from
    // it: the projection onto the ice along it, applied in world space.
    CVector3 L = CVector3(-5000, 12500, 5000);
    L = L * (1.0f / std::sqrt(L.Dot(L)));
    const CMatrix4 S = view->m_camera.Multiply(CHAR_ShadowProjection(L)).Multiply(view->m_worldToView);
    draw_with_bones_times(S, [&](CCharacter& c) {
        for (int slot : {SLOT_SHADOW, SLOT_STICKSHADOW}) {
            if (slot == SLOT_STICKSHADOW && !(c.m_state & CST_STICK)) continue;
            if (CPliInstance* inst = c.GetPartInstance(slot)) {
                inst->SetMaterialColour(0, colour);
                inst->Draw();
            }
        }
    });
    gRenderStateDevice.Pop(RSD_DEPTHMODE);
}
} // namespace

void CHAR_DrawShadows() {
    RMTimePass(RM_PASS_SHADOWS, 1);
    draw_shadows();
    RMTimePass(RM_PASS_SHADOWS, 0);
}

namespace {
// A depth bias reaches 127 of the depth buffer's 65,536 steps.
constexpr float kIceQuadMargin = 200.0f / 65536.0f;
} // namespace

void CHAR_IceQuad(float house, float wear, uint32_t* colour) {
    const float b = std::max(0.0f, 240.0f * (1.0f - 1.5f * (1.0f - house)));
    const float c = std::clamp(192.0f + 63.0f * wear + 64.0f * (1.0f - house), 0.0f, 255.0f);
    const uint32_t grey = uint32_t(b);
    *colour = uint32_t(c) << 24 | grey << 16 | grey << 8 | grey;
}

namespace {
void draw_reflections() {
    CView* view = gRenderer.View();
    if (!gCharacterSet.m_reflections || !view) return;
    const CMatrix4 mirror = CHAR_IceMirror(view->m_worldToView);
    // The mirror turns every face's winding round. The reflections write
    // their depth (the ice's own layer may be drawing without): the ice laid
    // over them below keeps to where they are.
    gRenderer.m_mirrored = true;
    gRenderStateDevice.Push(RSD_DEPTHMODE, 2);
    draw_with_bones_times(mirror, [](CCharacter& c) {
        gTexPageManager.SelectGroup(gCharacterSet.Uniform(c.m_team <= 12 ? c.m_team : 0));
        for (int slot : {SLOT_REFLECT, SLOT_STICKREFLECT}) {
            if (slot == SLOT_STICKREFLECT && !(c.m_state & CST_STICK)) continue;
            if (CPliInstance* inst = c.GetPartInstance(slot)) inst->Draw();
        }
    });
    gRenderStateDevice.Pop(RSD_DEPTHMODE);
    gRenderer.m_mirrored = false;
    gTexPageManager.MarkStale();
    // The ice over the reflections, at the ice's far depth and kept only
    // where something nearer was drawn below the ice (the ice itself leaves
    // that depth), so the reflections show faintly through the ice's own
    // grey and the plain ice is untouched. It covers the rink, where alone
    // the ice can show a reflection, and leaves the rest of the view alone.
    uint32_t colour = 0;
    CHAR_IceQuad(REFL_GetHouseLight(), REFL_GetIceWear(), &colour);
    // The ice's grey takes the hue of our ice, which carries its blue in its
    // texture: a neutral grey over the reflections shows as pale blocks.
    float tint[3];
    REFL_IceTint(tint);
    const float grey = float(colour & 0xFF);
    colour = (colour & 0xFF000000u) | uint32_t(grey * tint[0]) << 16 | uint32_t(grey * tint[1]) << 8 |
             uint32_t(grey * tint[2]);
    gRenderStateDevice.Push(RSD_DEPTHMODE, 1);
    gRenderStateDevice.Push(RSD_DEPTHCMP, 6);
    gRenderStateDevice.Push(RSD_DEPTHBIAS, 0);
    // Just nearer than the ice's depth: a model's depth bias left set by
    // the drawing before may have moved the ice by a little.
    REFL_DrawIceCover(colour, REFL_FARDEPTH - kIceQuadMargin);
    gRenderStateDevice.Pop(RSD_DEPTHBIAS);
    gRenderStateDevice.Pop(RSD_DEPTHCMP);
    gRenderStateDevice.Pop(RSD_DEPTHMODE);
}
} // namespace

void CHAR_DrawReflections() {
    RMTimePass(RM_PASS_REFLECTIONS, 1);
    draw_reflections();
    RMTimePass(RM_PASS_REFLECTIONS, 0);
}

void CHAR_RegisterDraws(CWorld* world) {
    if (!world) return;
    struct Entry {
        const char* draw;
        void (*fn)();
    };
    static const Entry entries[] = {{"DR_Ice", CHAR_DrawAll},
                                    {"D_mbrds_boards_front", CHAR_DrawVisors},
                                    {"D_mbrds_boards_front", CHAR_DrawAllSpray},
                                    {"D_IceLogoLayer", CHAR_DrawShadows},
                                    {"D_IceLogoLayer", CHAR_DrawReflections}};
    for (const Entry& e : entries) {
        CWorldDraw* d = world->FindDraw(e.draw);
        if (!d) {
            std::fprintf(stderr, "CHAR_RegisterDraws: no draw entry %s in the arena world\n", e.draw);
            continue;
        }
        d->AddCallback(
            [](void* user) {
                reinterpret_cast<void (*)()>(user)();
                return 0;
            },
            reinterpret_cast<void*>(e.fn), 1, true);
    }
}
