/*
 * Keeps one collision hull per player and places it on demand for segment tests. A query goes
 * through HULL_Get, which builds or rebuilds the hull if the body changed, then takes a pose from
 * the animation or from the standing figure, and updates the hull with it. The slot remembers the
 * pass, place and facing of the last placement, so repeated queries reuse it. The tests then sweep
 * the segment against the placed hull and read its nearest hit.
 */
#include "match/hull/actorhull.h"

#include "arena/services.h"
#include "engine/skeleton/skelfile.h"
#include "match/choreo/choreo.h"
#include "match/records/records.h"

#include <cmath>
#include <memory>

namespace {

constexpr int HULL_PLAYERS = 40;

// Indexed by the actor's index. The slot owns the hull, so pointers handed out stay the same
// across a rebuild.
struct Slot {
    std::unique_ptr<CBodyHull> hull;
    // Where and when the hull was last placed.
    uint32_t tick = ~0u;
    float x = 0, y = 0, facing = 0;
};
Slot g_slots[HULL_PLAYERS];

// The figure standing, in the skeleton's centimetres (facing -z, its left
// at +x), holding the stick on the right.
const CVector3 kStanding[HJ_COUNT] = {
    {21, 146, 0},  {-21, 146, 0}, {22, 118, 0}, {-22, 118, 0}, {22, 96, 0},  {-22, 96, 0}, {9, 88, 0},
    {-9, 88, 0},   {9, 50, 0},    {-9, 50, 0},  {9, 10, 0},    {-9, 10, 0},  {0, 95, 0},   {0, 105, 0},
    {0, 148, 0},   {0, 152, 0},   {-22, 92, 0}, {-22, 3, 0},   {-22, 3, -30},
};
// Each joint's partner on the other side (a left-handed figure stands as
// the mirror image).
const int kPartner[HJ_COUNT] = {HJ_RSHLDR, HJ_LSHLDR, HJ_RELBOW, HJ_LELBOW, HJ_RWRIST, HJ_LWRIST, HJ_RHIP,
                                HJ_LHIP,   HJ_RKNEE,  HJ_LKNEE,  HJ_RANKLE, HJ_LANKLE, HJ_PELVIS, HJ_BACK,
                                HJ_NECK,   HJ_HEAD,   HJ_STIKBUTT, HJ_STIKHEEL, HJ_STIKTIP};

// Must keep the order of the HJ_ joints, because animated_pose reads the two side by side by
// index.
const int kChoreoJoint[HJ_COUNT] = {JT_LSHLDR, JT_RSHLDR, JT_LELBOW, JT_RELBOW, JT_LWRIST, JT_RWRIST, JT_LHIP,
                                    JT_RHIP,   JT_LKNEE,  JT_RKNEE,  JT_LANKLE, JT_RANKLE, JT_PELVIS, JT_BACK,
                                    JT_NECK,   JT_HEAD,   JT_STIKBUTT, JT_STIKHEEL, JT_STIKTIP};
const char* const kBoneNames[HB_COUNT] = {"lhand", "rhand", "lfoot", "rfoot"};

// The bones' indices in the skeleton the simulation poses.
struct BoneTable {
    const PliSkeletonFile* skeleton = nullptr;
    int bone[HB_COUNT] = {-1, -1, -1, -1};
};
BoneTable g_bones;

// The names are looked up again only when the skeleton pointer changes; with no skeleton every
// index is -1.
const BoneTable& bones() {
    const PliSkeletonFile* s = CHOREO_Skeleton();
    if (s != g_bones.skeleton) {
        g_bones.skeleton = s;
        for (int b = 0; b < HB_COUNT; ++b) g_bones.bone[b] = s ? PLI_FindBone(s, kBoneNames[b]) : -1;
    }
    return g_bones;
}

// Takes the scale out of a rotation by bringing each row to length 1; a zero row stays as it is.
CMatrix3 unit_rows(const CMatrix3& m) {
    CMatrix3 r = m;
    for (int row = 0; row < 3; ++row) {
        CVector3 v(r.m[3 * row], r.m[3 * row + 1], r.m[3 * row + 2]);
        const float l = v.Length();
        if (l > 0.0f) v = v * (1.0f / l);
        r.m[3 * row] = v.x, r.m[3 * row + 1] = v.y, r.m[3 * row + 2] = v.z;
    }
    return r;
}

// The figure's matrix: turned to its facing about the vertical, at its
// place (as its trajectory's matrix is made).
CMatrix4 figure_matrix(const AI_TRAJ& t) {
    CMatrix4 m;
    m.SetRotationY(t.m_facing.Get());
    m.m[3] = m.m[7] = m.m[11] = 0;
    m.SetTranslation(t.X(), t.H(), t.Y());
    return m;
}

// Either fills every joint and bone or returns false, perhaps with the pose half written. That
// does no harm in HULL_PoseOf, as the standing pose then overwrites all of it.
bool animated_pose(Actor* a, HullPose* pose) {
    if (!a->moveTrajectory) return false;
    float p[3];
    for (int j = 0; j < HJ_COUNT; ++j) {
        if (!CHOREO_GetJoint(a, kChoreoJoint[j], p)) return false;
        pose->joint[j] = CVector3(p[0], p[1], p[2]);
    }
    const BoneTable& t = bones();
    for (int b = 0; b < HB_COUNT; ++b) {
        CMatrix3 r;
        if (!CHOREO_GetBoneRotation(a, t.bone[b], &r)) return false;
        pose->bone[b] = unit_rows(r);
    }
    return true;
}

HullBody body_of(const Actor* a) {
    HullBody b;
    CHARSET_GetBodySize(a->index, &b.width, &b.height);
    // Written as a negated test so that NaN falls back to 1 along with zero and negative sizes.
    if (!(b.width > 0.0f)) b.width = 1.0f;
    if (!(b.height > 0.0f)) b.height = 1.0f;
    b.leftHanded = ACTOR_IsMirrorHanded(a);
    return b;
}

bool is_goalie_slot(int index) {
    // Each side has 20 places, so these are 18, 19, 38 and 39.
    return index % 20 >= 18;
}

bool same(const HullBody& x, const HullBody& y) {
    return x.width == y.width && x.height == y.height && x.leftHanded == y.leftHanded;
}

// Returns the slot's hull, rebuilt only when width, height or stick hand differ from those it was
// built with. The caller must have checked the index.
CBodyHull* built(Actor* a) {
    Slot& s = g_slots[a->index];
    const HullBody b = body_of(a);
    if (s.hull && same(s.hull->Body(), b)) return s.hull.get();
    if (!s.hull) {
        if (is_goalie_slot(a->index))
            s.hull = std::make_unique<CGoalieHull>();
        else
            s.hull = std::make_unique<CSkaterHull>();
    }
    s.hull->Build(b);
    // A rebuilt hull has no valid placement, so the next HULL_Get must place it again.
    s.tick = ~0u;
    return s.hull.get();
}

} // namespace

void HULL_BuildActors() {
    if (!gActors) return;
    for (int i = 0; i < HULL_PLAYERS; ++i) {
        built(&gActors[i]);
        // Also cleared for hulls that were not rebuilt, so a placement from before the set-up is
        // not reused.
        g_slots[i].tick = ~0u;
    }
}

void HULL_PoseOf(Actor* a, HullPose* pose) {
    const float facing = a->trajectory->m_facing.Get();
    // Set here because animated_pose leaves it alone; at facing 0 it is +x.
    pose->right = CVector3(std::cos(facing), 0.0f, -std::sin(facing));
    if (!animated_pose(a, pose)) HULL_StandingPose(figure_matrix(*a->trajectory), ACTOR_IsMirrorHanded(a), pose);
}

void HULL_StandingPose(const CMatrix4& figure, bool mirrored, HullPose* pose) {
    CMatrix4 root;
    CHAR_RootMatrix(figure, &root);
    for (int j = 0; j < HJ_COUNT; ++j) {
        // Swapping partners and negating x puts the paired joints back on the same spots, as the
        // figure is symmetric. In effect only the stick changes side: its x goes from -22 to 22.
        CVector3 cm = mirrored ? kStanding[kPartner[j]] : kStanding[j];
        if (mirrored) cm.x = -cm.x;
        pose->joint[j] = root.TransformPoint(cm);
    }
    CMatrix3 turn;
    turn.SetFromMatrix4(root);
    for (CMatrix3& b : pose->bone) b = unit_rows(turn);
    pose->right = figure.Row3(0);
}

CBodyHull* HULL_Get(Actor* a) {
    if (!a || a->index >= HULL_PLAYERS || !a->trajectory) return nullptr;
    if (!m_bInitialised) GEOM_InitTables();
    CBodyHull* hull = built(a);
    Slot& s = g_slots[a->index];
    const AI_TRAJ& t = *a->trajectory;
    const uint32_t pass = HULL_CurrentPass();
    // Height and animation are not compared, so a change in those alone within a pass keeps the
    // earlier placement.
    if (s.tick == pass && s.x == t.X() && s.y == t.Y() && s.facing == t.m_facing.Get()) return hull;
    HullPose pose;
    HULL_PoseOf(a, &pose);
    hull->m_stamp = pass - 1;
    hull->Update(pose);
    s.tick = pass, s.x = t.X(), s.y = t.Y(), s.facing = t.m_facing.Get();
    return hull;
}

int HULL_ActorSegment(Actor* a, const CVector3& from, const CVector3& to, float radius, HullHit* hit) {
    CBodyHull* hull = HULL_Get(a);
    // This is the overload that takes a hull, not the player test below. On a miss the caller's
    // hit stays untouched.
    if (!hull || !HULL_HitSegment(hull, from, to, radius)) return -1;
    if (hit) *hit = hull->Nearest();
    return hull->Nearest().Part();
}

bool HULL_HitSegment(Actor* player, const RinkVec& from, const RinkVec& to, float radius, RinkVec* contact,
                     RinkVec* normal) {
    HullHit hit;
    const CVector3 a(from.x, from.h, from.y), b(to.x, to.h, to.y);
    if (HULL_ActorSegment(player, a, b, radius, &hit) < 0) return false;
    // A step that starts against the hull touches it where it starts.
    const CVector3 at = hit.distance > 0.0f ? hit.hit.point.XYZ() : a;
    *contact = RinkVec{at.x, std::max(at.y, 0.0f), at.z};
    RinkVec n{hit.hit.normal.x, hit.hit.normal.y, hit.hit.normal.z};
    // Without a usable normal, the horizontal direction from the player's spot to the contact
    // stands in.
    if (n.Length() < 1e-3f) n = RinkVec{at.x - player->trajectory->X(), 0.0f, at.z - player->trajectory->Y()};
    *normal = n.Unit();
    // A unit vector has length 1, so a shorter one means the contact lay right above his spot; a
    // fixed direction along the rink's y then keeps the normal usable.
    if (normal->Length() < 0.5f) *normal = RinkVec{0.0f, 0.0f, 1.0f};
    return true;
}
