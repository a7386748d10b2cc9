/*
 * Carries out reception and one-timer plans on the live actors. RECEIVE_Plan searches afresh each
 * time it is called, steers to the spot and starts the animation once the contact frame fits;
 * RECEIVE_Mover then moves the player during it. ONETIMER_Plan instead keeps its find in one
 * shared plan, counts it down and hands it to ONETIMER_Fire. RECEIVE_ContactKind later reads the
 * same plan, the per-actor state and gPass to time the contact. The states therefore have to be
 * set along with the plan they describe.
 */
#include "ai/reception/receiver.h"

#include "ai/reception/ottable.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "engine/anim/banks.h"
#include "engine/anim/playback.h"
#include "match/choreo/choreo.h"
#include "match/pass/pass.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/shot/shot.h"
#include "match/shot/play.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"

#include <cmath>
#include <cstring>

OneTimerEntry gOneTimerTable[192];

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg = kPi / 180.0f;
constexpr uint32_t ACT_ROOTTURN = 0x8000000u; // the animation's root turn applies

uint8_t g_state[ACTOR_COUNT];
// There is a single plan for all actors, so a new one-timer overwrites the previous one whoever it
// belonged to.
OneTimerPlan g_plan;

bool valid(const Actor* a) {
    return a && a->index < ACTOR_COUNT && a->trajectory;
}

// Reads the trajectories without checks, so callers test the actor and the puck first. The world's
// z serves as the planning's y, and an actor without a player counts as stick hand 1, unmirrored.
void fill_facts(Actor* r, ReceptionFacts* f) {
    const AI_TRAJ& t = *r->trajectory;
    f->pos[0] = t.X(), f->pos[1] = t.Y();
    f->vel[0] = t.m_velocity.x, f->vel[1] = t.m_velocity.z;
    f->facing = t.m_facing.Get();
    f->stickHand = r->player ? r->player->stickHand : 1;
    const PUCKTRJ& p = *gPuck->puckTrajectory;
    f->puckPos[0] = p.m_position.x, f->puckPos[1] = p.m_position.z;
    f->puckVel[0] = p.m_velocity.x, f->puckVel[1] = p.m_velocity.z;
}

// The receiver glides so as to be at the point in the ticks given.
void glide_to(Actor* r, const float spot[2], float ticks) {
    AI_TRAJ& t = *r->trajectory;
    if (ticks < 1) ticks = 1;
    const float dx = (spot[0] - t.X()) / ticks, dy = (spot[1] - t.Y()) / ticks;
    // Speed is distance per tick: a spot 60 units away with 4 ticks left gives 15. At distance
    // zero the old travel direction stays, since no direction can be derived.
    t.m_speed = std::hypot(dx, dy);
    if (t.m_speed > 0) t.m_travelDir = CAngle(std::atan2(dx, dy));
    t.TRAJ_UpdateVelocity();
}

bool table_empty() {
    for (const OneTimerEntry& e : gOneTimerTable)
        if (e.anim) return false;
    return true;
}

} // namespace

int RECEIVE_GetState(const Actor* a) {
    return a && a->index < ACTOR_COUNT ? g_state[a->index] : 0;
}

void RECEIVE_SetState(Actor* a, int state) {
    if (a && a->index < ACTOR_COUNT) g_state[a->index] = uint8_t(state);
}

void RECEIVE_ResetAll() {
    std::memset(g_state, 0, sizeof g_state);
    ONETIMER_ResetPlan();
}

void RECEIVE_Plan(Actor* r) {
    if (!valid(r) || !gPuck || !gPuck->puckTrajectory) return;
    // States 2 and 3 already have an animation or a one-timer plan, which a new reception plan
    // would disturb.
    if (PASS_IsQuick() || RECEIVE_GetState(r) >= 2) return;
    ReceptionFacts f;
    fill_facts(r, &f);
    const ReceptionPlan plan = RECEIVE_PlanFrom(f);
    if (!plan.anim) return;
    // He is steered to the spot even when it is too early to start, so later calls plan from a
    // better position.
    AI_SkateTo(r, int32_t(std::lround(plan.spot[0])), int32_t(std::lround(plan.spot[1])), 2, 0, 4, gPuck, -1);
    if (!RECEIVE_StartsNow(plan)) return;
    // The speed has to be saved before glide_to overwrites it; RECEIVE_Mover builds the skating
    // speed after the catch from it.
    gPass.receptionSpeed = r->trajectory->m_speed;
    gPass.plannedContact = plan.contact;
    glide_to(r, plan.spot, float(plan.tick));
    // State 2 is set only once the animation has started. After a refusal the state is unchanged,
    // so the next call can plan again.
    if (!CHOREO_StartAnim(r, int32_t(plan.anim), ANS_CALLEACHFRAME | ANS_HOLD, 1.0f, 0, false, false, nullptr,
                          &RECEIVE_Mover))
        return;
    RECEIVE_SetState(r, 2);
    if (r->actionState) r->actionState->flags |= ACT_ROOTTURN;
}

void RECEIVE_Mover(Actor* r) {
    if (!valid(r) || !r->moveTrajectory) return;
    SKELTRJ& t = *r->moveTrajectory;
    const uint32_t flags = r->actionState ? r->actionState->flags : 0;
    if (ACTOR_HasPuck(r)) {
        const SteeringRecord& s = gSteering[r->index];
        float d = std::atan2(float(s.adjustedX) - t.X(), float(s.adjustedY) - t.Y()) - t.m_facing.Get();
        if (flags & ACT_BACKWARD) d += kPi;
        d = RECEIVE_Normalise(d) / kDeg;
        float facing = t.m_facing.Get();
        if (d >= 15 && d < 180)
            facing -= 5 * kDeg;
        else if (d >= 180 && d < 345)
            facing += 5 * kDeg;
        t.m_facing = CAngle(facing);
        // With the puck, the glide to the spot is over and he travels where he faces. The speed is
        // set from the saved value plus 15, not added to the current one, so it does not grow from
        // call to call.
        t.m_travelDir = t.m_facing;
        t.m_speed = gPass.receptionSpeed + 15.0f;
        t.TRAJ_UpdateVelocity();
    }
    if (flags & ACT_ROOTTURN) {
        t.SampleRootMotion();
        t.ApplyRootTurn();
    }
    CHOREO_StepClamped(r);
}

// Besides answering, this can fire the shot, so it is not a plain query.
int RECEIVE_ContactKind(Actor* r, int d) {
    const int state = RECEIVE_GetState(r);
    if (state == 2) {
        const AnimState* s = CHOREO_Current(r);
        if (!s) return -1;
        // The frame is cut to a whole number: with a planned contact of 4, frame 3.9 still gives 0
        // and frame 4.0 gives 2.
        return int(s->frame) < gPass.plannedContact ? 0 : 2;
    }
    // A planned one-timer whose shot has not begun fails this test and falls through to the
    // ordinary rules.
    if (state == 3 && (gPass.flags & PASS_ONETIMERSHOT)) {
        // With equal contact and release frames the puck's distance decides instead of the
        // animation frame: beyond 240 he waits, otherwise the shot goes off at once. The table's
        // frames are compared here, not the shot kind that ONETIMER_Fire chose.
        if (g_plan.contactCopy == g_plan.release) {
            if (d > 240) return 0;
            SHOT_FireOneTimerOnContact(r);
            return 2;
        }
        const AnimState* s = CHOREO_Current(r);
        if (!s) return -1;
        return int(s->frame) < g_plan.contactCopy ? 0 : 2;
    }
    return -1;
}

void ONETIMER_SetTable(const OneTimerEntry table[192]) {
    std::memcpy(gOneTimerTable, table, sizeof gOneTimerTable);
}

void ONETIMER_ClearTable() {
    std::memset(gOneTimerTable, 0, sizeof gOneTimerTable);
}

namespace {
bool bank_has(uint32_t anim) {
    // While no banks are loaded there is nothing to check against, so every id passes.
    return gAnimBanks.Count() == 0 || gAnimBanks.GetAnim(anim).base != nullptr;
}
} // namespace

bool ONETIMER_LoadTableFile(std::string* error) {
    // Clearing first means a missing or refused file leaves no entries of an earlier table behind.
    ONETIMER_ClearTable();
    int size = 0;
    void* image = FILE_tryloadwithsize(OTTABLE_FILE, &size, 0);
    if (!image) {
        if (error) *error = std::string("\"") + OTTABLE_FILE + "\" is missing";
        return false;
    }
    OneTimerEntry table[192];
    const bool ok = OTTABLE_Read(image, size, table, &bank_has, error);
    // The entries were decoded into the local table, so the image can be freed whether or not the
    // read succeeded.
    MEM_free(image);
    if (ok) ONETIMER_SetTable(table);
    return ok;
}

void ONETIMER_ResetPlan() {
    g_plan = OneTimerPlan{};
    // Zero would pass the anim >= 0 tests as a plan, so clearing the structure alone is not
    // enough.
    g_plan.anim = -1;
}

const OneTimerPlan& ONETIMER_GetPlan() {
    return g_plan;
}

int ONETIMER_PlanAnim() {
    return g_plan.anim;
}

int ONETIMER_PlanContact() {
    return g_plan.contact;
}

void ONETIMER_Plan(Actor* r) {
    if (!valid(r) || !gPuck || !gPuck->puckTrajectory) return;
    if (RECEIVE_GetState(r) == 3) {
        g_plan.countdown -= 1;
        if (gPass.flags & PASS_ONETIMERSHOT) return; // the shot is under way
        // The plan is kept while its contact can still be reached in the time left, or he has the
        // puck, or contact and release coincide. With contact 4 and countdown 6 he glides on; at 4
        // he fires. If that is refused, countdown 3 normally fails the test and a new search
        // follows.
        if (g_plan.anim >= 0 && g_plan.countdown > 0 &&
            ((g_plan.contact > 0 && float(g_plan.contact) <= g_plan.countdown) || ACTOR_HasPuck(r) ||
             g_plan.contact == g_plan.release)) {
            glide_to(r, g_plan.target, g_plan.countdown);
            gPass.receptionSpeed = r->trajectory->m_speed;
            gPass.plannedContact = g_plan.contact;
            // Clearing anim prevents a second firing, while the frames stay in the plan because
            // RECEIVE_ContactKind still needs them.
            if (g_plan.countdown <= float(g_plan.contact) && ONETIMER_Fire(r)) g_plan.anim = -1;
            return;
        }
    }
    if (table_empty()) return;
    ReceptionFacts f;
    fill_facts(r, &f);
    const float net[2] = {0.0f, r->attackDir ? float(gRink.goalLineY) : -float(gRink.goalLineY)};
    const OneTimerFound found = ONETIMER_PlanFrom(f, net, gOneTimerTable);
    if (found.index < 0) return;
    const OneTimerEntry& e = gOneTimerTable[found.index];
    OneTimerPlan plan{};
    plan.anim = int(e.anim);
    plan.contact = plan.contactCopy = e.contact;
    plan.release = e.release;
    plan.aim = e.aimAngle;
    plan.target[0] = found.spot[0], plan.target[1] = found.spot[1];
    plan.countdown = float(found.tick);
    // The cell is taken from the entry found, which may not be the one first looked up: index 77
    // gives octant 3, row 1, column 2.
    plan.netOctant = found.index / 24;
    plan.row = found.index / 3 % 8;
    plan.column = found.index % 3;
    plan.wristOnly = ONETIMER_WristOnly(plan.netOctant, plan.row, plan.column);
    // The plan has to be stored before ONETIMER_Fire, which reads it from here. A find whose tick
    // equals its contact frame fires in this same call.
    g_plan = plan;
    RECEIVE_SetState(r, 3);
    AI_SkateTo(r, int32_t(std::lround(plan.target[0])), int32_t(std::lround(plan.target[1])), 2, 0, 4, gPuck, -1);
    if (g_plan.countdown <= float(g_plan.contact) && ONETIMER_Fire(r)) g_plan.anim = -1;
}

int ONETIMER_Fire(Actor* r) {
    if (!valid(r) || g_plan.anim < 0) return 0;
    // Phase 1 is set below when a shot starts, so a repeated call is refused.
    if (r->actionState && r->actionState->phase == 1) return 0;
    bool slap = g_plan.release == g_plan.contact;
    if (r->player && r->index < 40) {
        // Ratings of 70 and 70 give q = 40, and being past the line for that q makes it a slap
        // shot even when the frames differ. A wrist-only cell overrides both reasons.
        const int q = r->player->ratings.effective[4] + r->player->ratings.effective[8] - 100;
        if (gPlayerAI[r->index].attackY > ONETIMER_SlapLine(q)) slap = true;
    }
    const int kind = slap && !g_plan.wristOnly ? SHOTKIND_SLAP : SHOTKIND_WRIST;
    if (r->actionState && (r->actionState->flags & ACT_UNINTERRUPTIBLE)) {
        // An uninterruptible action cancels the one-timer request itself, not just this attempt.
        gPass.flags &= uint16_t(~PASS_ONETIMER);
        return 0;
    }
    // Static because its address is handed to SHOT_BeginOneTimer and must stay valid after this
    // function returns. Each firing rewrites the same row.
    static ShotMoveRow row;
    row = ShotMoveRow{-1, uint32_t(g_plan.anim), kind, kind == SHOTKIND_SLAP ? 2 : 1, g_plan.contact, g_plan.release,
                      1.0f, 0, 0, 180.0f, 0, "onetimer"};
    const AI_TRAJ& t = *r->trajectory;
    float diff = RECEIVE_Normalise(t.m_travelDir.Get() - t.m_facing.Get());
    // Folds the difference to at most half a turn, so 350 degrees counts as 10. Only a player
    // travelling within 90 degrees of his facing brings his speed into the shot; otherwise it
    // starts from 0.
    if (diff > kPi) diff = 2 * kPi - diff;
    const float start = diff <= kPi / 2 ? t.m_speed : 0.0f;
    if (!SHOT_BeginOneTimer(r, &row, kind, start)) return 0;
    if (r->actionState) {
        r->actionState->phase = 1;
        r->actionState->flags |= ACT_UNINTERRUPTIBLE | ACT_ROOTTURN;
    }
    gPass.flags |= PASS_ONETIMERSHOT;
    return 1;
}
