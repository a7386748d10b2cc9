// The scene figures of the characters (actors 0-46 and the scene's others),
// their display modes and membership of the arena world, and the scene
// nodes of the nets and the puck.
#include "arena/services.h"

#include "arena/chars/charset.h"
#include "match/records/records.h"
#include "match/traj/traj.h"
#include "arena/render/manager.h"
#include "engine/world/world.h"

#include <cstdio>
#include <cstring>

namespace {
CAIPlayer g_figures[CHARSET_COUNT];
CTrajectory g_object_nodes[3];
} // namespace

CTrajectory* ARENA_ObjectNode(int actor) {
    return actor >= 44 && actor <= 46 ? &g_object_nodes[actor - 44] : nullptr;
}

// The character, once the set has it, follows its figure's display mode.
void CHARSET_ResetDisplayModes() {
    for (int n = 0; n < CHARSET_COUNT; ++n) CHARSET_SetDisplayMode(n, 1);
}

namespace {

int g_memberMessages;

int member_draw(void*) {
    return -1;
}

// The region's test of a figure: its character, drawn from the draw list.
int member_test(void* user) {
    const CAIPlayer* f = static_cast<const CAIPlayer*>(user);
    return f && f->index < gCharacterSet.CharacterCount() && gCharacterSet.Get(f->index) ? 1 : 0;
}

void leave_world(CAIPlayer* f) {
    CWorld* w = RMArenaWorld();
    if (f->member && w)
        if (CWorldRegion* r = w->GetRegionById(f->member)) r->RemoveMember(f->member, true);
    f->member = 0;
}

void enter_world(CAIPlayer* f) {
    CWorld* w = RMArenaWorld();
    if (!w) return;
    const float* at = &f->trajectory.m_matrix.m[12];
    CWorldRegion* r = w->FindRegionAt(at);
    const CCharacter* c = f->index < gCharacterSet.CharacterCount() ? gCharacterSet.Get(f->index) : nullptr;
    if (r) f->member = r->AddMember(c ? c->m_name : "AIPlayer", at, member_draw, member_test, 2, f);
    if (!f->member && g_memberMessages++ < 8)
        std::fprintf(stderr, "CHARSET_SetDisplayMode - figure %d at (%.0f, %.0f) %s; it stays out of the world\n",
                     f->index, at[0], at[2], r ? "finds the member pool empty" : "is on no region");
}

} // namespace

void CHARSET_SetDisplayMode(int n, int mode) {
    CAIPlayer* f = CHARSET_GetFigure(n);
    if (!f) return;
    f->displayMode = mode;
    if (n < gCharacterSet.CharacterCount())
        if (CCharacter* c = gCharacterSet.Get(n)) c->SetDisplayMode(mode);
    if (gCharacterSet.Mode() == 1) return;
    leave_world(f);
    if (mode != 1) enter_world(f);
}

void CHARSET_MoveMembers() {
    CWorld* w = RMArenaWorld();
    if (!w) return;
    for (CAIPlayer& f : g_figures)
        if (f.member) f.member = w->MoveToRegionAt(f.member);
}

void CHARSET_ForgetMembers() {
    for (CAIPlayer& f : g_figures) f.member = 0;
    g_memberMessages = 0;
}

int CHARSET_GetDisplayMode(int n) {
    CAIPlayer* f = CHARSET_GetFigure(n);
    return f ? f->displayMode : 0;
}

CAIPlayer* CHARSET_GetFigure(int n) {
    if (n < 0 || n >= CHARSET_COUNT) return nullptr;
    g_figures[n].index = n;
    return &g_figures[n];
}

// The camera's point on a character: from its skeleton's joints (the
// character frames itself by the camera's eye and lens). A match drawn
// without characters (a headless run of the simulation) aims at the actor
// at chest height.
bool CHAR_GetCameraTarget(int n, float lens, const CVector3* eye, CVector3* out) {
    if (n < 0 || n >= ACTOR_COUNT) return false;
    if (n < gCharacterSet.CharacterCount())
        if (const CCharacter* c = gCharacterSet.Get(n); c && c->m_figure && c->GetSkeleton()) {
            c->GetCameraTarget(eye, out, lens);
            return true;
        }
    if (!gActors || !gActors[n].trajectory) return false;
    const AI_TRAJ* t = gActors[n].trajectory;
    *out = CVector3(t->m_position.x, t->m_position.y + 120.0f, t->m_position.z);
    return true;
}
