/*
 * Runs the centres' draw from the first attempt to the puck leaving the winner's stick. A draw
 * attempt is refused, answered with a violation, or turned into an animation whose per-frame
 * callback picks the winner and queues follow-up steps. FACEOFF_ServiceDraws carries those steps
 * out later, so it has to run after the callbacks for a won puck to be taken and passed. The role
 * functions walk each player to his target, hold him there and let the centres roll for their
 * draws. All of it shares gMatch.draw, the faceoff state number and the pending queue.
 */
#include "ai/faceoff/draw.h"

#include "ai/role/role.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "engine/anim/playback.h"
#include "match/check/checkmove.h"
#include "match/choreo/choreo.h"
#include "match/faceoff/faceoff.h"
#include "match/gevent/gevent.h"
#include "match/move/walks.h"
#include "match/pass/pass.h"
#include "match/puck/puck.h"
#include "match/rand/rand.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "broadcast/services.h"
#include "match/user/user.h"
#include "match/state/state.h"
#include "match/tuning/tuning.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Within each row the win frame comes before the lose frame, and the lose frame before the
// release. The second row is FACEOFF_AI_DRAW, and FACEOFF_GetWinFrame reads it by index, so the
// order of the rows matters.
const DrawFrames kDraws[5] = {
    {0x160030, 1, 9, 11, 12}, {0x16002F, 1, 7, 8, 9}, {0x160031, 1, 9, 10, 12},
    {0x120021, 1, 5, 6, 14},  {0x120022, 1, 4, 5, 14},
};

int g_rule = 0;

// Steps a draw's frame callback leaves for the faceoff's tick: nothing may
// start an animation while the chain that called it is being advanced.
enum Step { STEP_TAKE, STEP_RELEASE, STEP_STANCE };
struct Pending {
    int actor;
    Step step;
};
Pending g_pending[8];
int g_pendingCount;

// Once eight steps are waiting, further ones are dropped.
void defer(const Actor* a, Step step) {
    if (g_pendingCount < int(sizeof g_pending / sizeof g_pending[0])) g_pending[g_pendingCount++] = {a->index, step};
}

FaceoffDrawRecord& D() {
    return gMatch.draw;
}

// Indices 0 to 19 are side 0; callers keep to players, whose indices end at 39.
int side_of(const Actor* a) {
    return a->index < 20 ? 0 : 1;
}

uint32_t& flags(Actor* a) {
    return a->actionState->flags;
}

// Position slot 4 is the one the draw is taken from; null when it is empty.
Actor* centre(int side) {
    MatchPlayer* p = gTeamAI[side & 1].positions[4];
    return p ? PLAYER_Actor(p) : nullptr;
}

// The last two of each side's twenty indices: 18, 19, 38 and 39.
bool is_goalie(const Actor* a) {
    return a->index < 40 && a->index % 20 >= 18;
}

// Recording the index closes the draw, since a winner is accepted only while the field still holds
// 255. The beaten centre gets a touch lockout of 10.
void win(Actor* a) {
    FaceoffDrawRecord& d = D();
    d.winner = a->index;
    d.violation = 0;
    if (Actor* other = centre(1 - side_of(a)); other && other != a) ACTOR_TouchLockout(other) = 10;
}

// Called on each frame of the animation. The winner is settled before the branches below, so the
// call that makes a man the winner also queues his STEP_TAKE. A centre who is not the winner at
// his lose frame drops the drawing flag and goes back to his stance.
void draw_callback(AnimState* s) {
    Actor* a = CHOREO_ActorOf(s);
    if (!a || !a->actionState || a->index >= 40) {
        if (s->flags & ANS_ENDED) CHOREO_AnimDone(s);
        return;
    }
    const DrawFrames* fr = FACEOFF_DrawFrames(CHOREO_IdOf(s));
    const int state = FACEOFF_GetState();
    const bool ended = (s->flags & ANS_ENDED) != 0;
    // The callback can find an animation that is not a draw; then the flag is cleared only in
    // states 0 and 1.
    if (!fr) {
        if (state < 2) flags(a) &= ~FACEOFF_DRAWING;
        if (ended) CHOREO_AnimDone(s);
        return;
    }
    const int frame = s->frame;
    if (!ended && state == 6 && D().winner == 255 && frame == fr->win) win(a);
    if (!ended && D().winner == a->index) {
        if (frame == fr->win) defer(a, STEP_TAKE);
        if (frame == fr->release) defer(a, STEP_RELEASE);
    } else if (!ended && frame == fr->lose) {
        flags(a) = (flags(a) | ACT_NEARPUCK) & ~FACEOFF_DRAWING;
        defer(a, STEP_STANCE);
    }
    if (ended) {
        flags(a) &= ~FACEOFF_DRAWING;
        if (state != 0 && state != 1) {
            flags(a) |= ACT_NEARPUCK;
            defer(a, STEP_STANCE);
        }
        CHOREO_AnimDone(s);
    }
}

// A human centre's violation: the best faceoff man takes his place and the
// players gather again.
void call_violation(Actor* a) {
    FaceoffDrawRecord& d = D();
    d.violation = 1;
    const int side = side_of(a);
    TeamAIRecord& t = gTeamAI[side];
    MatchPlayer* best = nullptr;
    int bestScore = -1;
    int bestPosition = -1;
    for (int pos = 1; pos < ONICE_SLOTS; ++pos) {
        MatchPlayer* p = t.positions[pos];
        if (!p || pos == 4) continue;
        const int slot = gPlayerAI[p->index].slot;
        const int score = RATING_Get(p, 9, 0) + (slot >= 3 && slot <= 5 ? 100 : 0);
        if (score > bestScore) best = p, bestScore = score, bestPosition = pos;
    }
    if (best && a->player) {
        t.positions[bestPosition] = a->player;
        gPlayerAI[a->player->index].position = uint8_t(bestPosition);
        t.positions[4] = best;
        gPlayerAI[best->index].position = 4;
    }
    gMatch.faceoff.ready[side] = 0;
    gMatch.faceoff.forced = 0;
    FACEOFF_SetState(1);
    FACEOFF_SetStageTicks(0);
    FACEOFF_RequestRetarget();
    USER_EnableControl(0);
    FACEOFF_CountFaceoff();
    GEVENT_Raise(136, a->player, nullptr, 0, 0);
}

// The drawing flag is set only if the animation really starts, and FACEOFF_TryDraw reads it back
// as its result.
void start_draw(Actor* a, int side) {
    CHOREO_ClearAnimFlags(a, 8);
    int32_t id = FACEOFF_AI_DRAW;
    if (a->user >= 0) id = FACEOFF_DrawAnim(D().direction[side], a->attackDir, ACTOR_IsPlainHanded(a));
    if (CHOREO_StartAnim(a, id, ANS_CALLEACHFRAME, 1.0f, 0, false, true, draw_callback, nullptr))
        flags(a) |= FACEOFF_DRAWING;
}

} // namespace

const DrawFrames* FACEOFF_DrawFrames(int32_t id) {
    for (const DrawFrames& d : kDraws)
        if (d.id == id) return &d;
    return nullptr;
}

// The second table is the first with the mirrored draws exchanged. Direction 6 for a side with
// attackDir 0 becomes (6 - 4) & 7 = 2, which gives 0x160030 for a plain hand and 0x160031
// otherwise.
int32_t FACEOFF_DrawAnim(int direction, int attackDir, bool plainHand) {
    static const int32_t kPlain[8] = {0x120021, 0x120021, 0x160030, 0x160030, 0x16002F, 0x160031, 0x160031, 0x120022};
    static const int32_t kOther[8] = {0x120022, 0x120022, 0x160031, 0x160031, 0x16002F, 0x160030, 0x160030, 0x120021};
    int d = direction & 7;
    if (!attackDir) d = (d - 4) & 7;
    return plainHand ? kPlain[d] : kOther[d];
}

int FACEOFF_GetWinFrame() {
    return kDraws[1].win;
}

void FACEOFF_SetViolationRule(int rule) {
    g_rule = rule;
}
int FACEOFF_GetViolationRule() {
    return g_rule;
}

// With ratings 10 and 9 at 50 and 70, a third attempt gives 50 + 30 - 70 = 10, so draws 0 to 9 out
// of 200 call the violation. Each further attempt adds 10.
bool FACEOFF_ViolationDue(int rule, int attempts, int rating10, int rating9, int draw200) {
    if (rule != 2 && rule != 3) return false;
    if (attempts <= 2) return false;
    return draw200 < rating10 + 10 * attempts - rating9;
}

int FACEOFF_TryDraw(Actor* a, int direction) {
    if (!a || !a->actionState || a->index >= 40) return 0;
    if (AI_IsPlayerBusy(a) || AI_IsSetPlayLocked() || (flags(a) & FACEOFF_DRAWING)) return 0;
    const int side = side_of(a);
    FaceoffDrawRecord& d = D();
    d.direction[side] = uint8_t(direction & 7);
    // Counted before the violation test, so the third attempt is the first that can be called. The
    // count stops at 255 instead of wrapping to 0.
    if (d.attempts[side] < 255) ++d.attempts[side];
    d.readyBits &= uint8_t(~(1u << side));
    const int state = FACEOFF_GetState();
    if (a->user >= 0 && (state == 2 || state == 3) && !d.violation && a->player && (g_rule == 2 || g_rule == 3) &&
        d.attempts[side] > 2) {
        // Unnamed in the rules: the violation's chance is a play chance.
        const int draw = RAND_Next(200);
        if (FACEOFF_ViolationDue(g_rule, d.attempts[side], RATING_Get(a->player, 10, 0), RATING_Get(a->player, 9, 0),
                                 draw)) {
            call_violation(a);
            return 0;
        }
    }
    start_draw(a, side);
    return (flags(a) & FACEOFF_DRAWING) ? 1 : 0;
}

void FACEOFF_SetReady(Actor* a) {
    if (a && a->index < 40) D().readyBits |= uint8_t(1u << side_of(a));
}

int FACEOFF_TakeStance(Actor* a) {
    if (!a || !a->actionState) return 1;
    const int32_t id = is_goalie(a) ? FACEOFF_GOALIE_STANCE : FACEOFF_STANCE;
    // Standing where a restore put him, he takes the stance all the same.
    MOVE_EndStandingLoop(a);
    // Restarting a stance that is already playing would throw its loop back to the start, so it is
    // left alone.
    if (CHOREO_CurrentId(a) != id) CHOREO_StartAnim(a, id, ANS_CALLEACHFRAME | ANS_LOOP, 1.0f, 0, false, false, nullptr, nullptr);
    return 1;
}

// The skater's speed is set even if the check then fails, and the result is still 1, since it
// reports a try and not a win.
int FACEOFF_TryStickWin(Actor* a) {
    if (!a || !a->actionState || a->index >= 40 || !a->player) return 0;
    if (AI_IsPlayerBusy(a) || AI_IsSetPlayLocked() || !AI_IsActiveSkater(a) || FACEOFF_GetState() < 6) return 0;
    ACTOR_SetSpeed(a, 25.0f);
    Actor* other = centre(1 - side_of(a));
    if (other && D().winner == 255 && MOVE_TryBodyCheck(a, other, 6)) {
        win(a);
        PUCK_TakePossession(a->player, false);
        // Unnamed in the rules: the knocked puck's speed and heading are play
        // chances; within 45 degrees of +y whichever way the team attacks.
        const float speed = float(40 + RAND_Next(25));
        const float heading = float(RAND_Next(90) - 45) * kPi / 180.0f;
        // The puck is taken first and then released, so that it is free when it gets its new
        // direction.
        if (gPuck && gPuck->holder == a->index) ACTOR_ReleasePuck(a, nullptr, 1);
        PUCK_SetDirection(gPuck, heading, speed, 0.0f);
        FACEOFF_Reset();
    }
    return 1;
}

void FACEOFF_ResetDraws() {
    g_pendingCount = 0;
}

void FACEOFF_ServiceDraws() {
    const int n = g_pendingCount;
    Pending steps[8];
    std::memcpy(steps, g_pending, sizeof steps);
    // Emptied before the steps run, so anything they queue waits for the next service instead of
    // being lost or run in this pass.
    g_pendingCount = 0;
    for (int i = 0; i < n; ++i) {
        if (!gActors) return;
        Actor* a = &gActors[steps[i].actor];
        switch (steps[i].step) {
        case STEP_TAKE:
            if (FACEOFF_GetState() == 6 && a->player) PUCK_TakePossession(a->player, false);
            break;
        case STEP_RELEASE: {
            if (FACEOFF_GetState() != 6) break;
            const int side = side_of(a);
            // Direction classes are 45 degrees apart: class 2 becomes pi / 2.
            PASS_StartInStickDirection(a, float(D().direction[side]) * kPi / 4.0f);
            GEVENT_Raise(25, a->player, nullptr, 0, 0);
            for (int s = 0; s < 2; ++s)
                if (Actor* c = centre(s)) CHOREO_ClearAnimFlags(c, 8);
            FACEOFF_Reset();
            // The faceoff is over, so the steps left in the copy are abandoned.
            return;
        }
        case STEP_STANCE:
            if (FACEOFF_GetState() >= 2) FACEOFF_TakeStance(a);
            break;
        }
    }
}

// ---- The faceoff role ----

namespace {

// The stage runs from 0, going to the target, through 1, waiting there, to 2, holding the stance,
// or 3, the centre's draw. The retarget value is the last one seen; a different one restarts the
// role at stage 0.
struct RoleData {
    int32_t stage;
    int32_t retarget;
};

Actor* attacked_net(const Actor* a) {
    return a->attackDir ? gNet45 : gNet44;
}

float bearing(const Actor* from, float x, float y) {
    return std::atan2(x - from->trajectory->X(), y - from->trajectory->Y());
}

// The shorter way round: 0.1 and 6.2 differ by 6.1, which gives about 0.18.
float angle_gap(float a, float b) {
    float d = std::fmod(std::fabs(a - b), 2.0f * kPi);
    return d > kPi ? 2.0f * kPi - d : d;
}

void retarget(RoleAgent* agent, RoleData* data) {
    PlayerAIRecord* ai = agent->player;
    FACEOFF_SetPlayerTarget(ai, PLAYER_Team(ai->owner));
    data->stage = 0;
    data->retarget = FACEOFF_GetRetarget();
}

void centre_draw(Actor* a, MatchPlayer* p, int side) {
    const int f = FACEOFF_GetState();
    const int ticks = FACEOFF_GetStageTicks();
    if (f == 5) {
        const int window = FACEOFF_GetWinFrame() - ticks;
        if (window < 0) return;
        MatchPlayer* other = gTeamAI[1 - side].positions[4];
        // The chance shrinks by 10 with each tick. At tick 3, with ratings 60 against 70, it is 20
        // + 120 - 15 - 70 = 55, set against a roll whose range comes from the tuning.
        const int chance = 5 * window + 2 * RATING_Get(p, 9, 0) - 5 * ticks - (other ? RATING_Get(other, 9, 0) : 0);
        if (RAND_Next(TUNING_GetRolePair(side)) < chance) {
            // Gives class 3 or 5 when attackDir is set and 7 or 1 when it is not, in both cases
            // diagonally back from the attacked end.
            const int dir = ((RAND_Next(1000) < 500 ? -2 : 0) + (a->attackDir ? 0 : 4) - 3) & 7;
            FACEOFF_TryDraw(a, dir);
        }
    } else if (f == 6 && (a->user < 0 || ticks < -15)) {
        if (RAND_Next(100) & 1) {
            // FACEOFF_TryDraw refuses while set plays are locked, so the lock is lifted for this
            // call and then put back as it was.
            const bool lock = AI_IsSetPlayLocked();
            AI_SetSetPlayLock(false);
            FACEOFF_TryDraw(a, a->attackDir ? 4 : 0);
            AI_SetSetPlayLock(lock);
        }
    }
}

} // namespace

int FACEOFF_RoleEnter(RoleAgent* agent, void* data) {
    if (!agent || !agent->player || !agent->player->owner || !data) return 0;
    retarget(agent, static_cast<RoleData*>(data));
    return 0;
}

int FACEOFF_RoleUpdate(RoleAgent* agent, void* raw) {
    if (!agent || !agent->player || !raw) return 0;
    PlayerAIRecord* ai = agent->player;
    MatchPlayer* p = ai->owner;
    Actor* a = ai->actor;
    if (!p || !a || !a->trajectory || p->index >= 40) return 0;
    RoleData* data = static_cast<RoleData*>(raw);
    if (data->retarget != FACEOFF_GetRetarget()) retarget(agent, data);
    const int side = PLAYER_Side(p);
    const int f = FACEOFF_GetState();
    const int position = ai->position < 7 ? ai->position : 4;
    float tx, ty;
    FACEOFF_GetPlayerTarget(p->index, &tx, &ty);
    switch (data->stage) {
    case 0:
        // Once the faceoff has started or reached state 2 there is no time left to skate, so the
        // player is put straight on his target.
        if (FACEOFF_IsStarted() || f == 2) {
            ACTOR_SetPosition(a, tx, ty);
            float facing = a->attackDir ? 0.0f : kPi;
            if (position == 0 && gPuck && gPuck->trajectory)
                facing = bearing(a, gPuck->trajectory->X(), gPuck->trajectory->Y());
            ACTOR_SetHeading(a, facing);
            ACTOR_SetSpeed(a, 0.0f);
            // The rounded position must follow the jump before the puck-facing call, as the AI's
            // geometry works from rounded positions.
            a->trajectory->TRAJ_StoreRounded();
            AI_StandAndFacePuck(a);
            FACEOFF_TakeStance(a);
            data->stage = 1;
        } else if (AI_SkateTo(a, int32_t(std::lround(tx)), int32_t(std::lround(ty)), 2, 4, 1, attacked_net(a), -1) > 0) {
            const Actor* net = attacked_net(a);
            const bool turning = position == 4 && net && net->trajectory &&
                                 angle_gap(a->trajectory->m_facing.Get(),
                                           bearing(a, net->trajectory->X(), net->trajectory->Y())) >= 2.0f * kPi / 180.0f;
            // A centre who has arrived is not counted until he faces the attacked net to within 2
            // degrees; the others count on arrival.
            if (!turning) FACEOFF_CountReady(side);
        }
        break;
    case 1:
        FACEOFF_CountReady(side);
        // Position 0 stays in this stage and goes on being counted.
        if (f == 2 && position != 0) data->stage = position == 4 ? 3 : 2;
        break;
    case 2: FACEOFF_TakeStance(a); break;
    case 3: centre_draw(a, p, side); break;
    default: break;
    }
    return 0;
}
