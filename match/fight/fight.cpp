/*
 * Runs a fight between one player of each team, from the check that provokes it to the penalties
 * and clean-up, as a phase machine over the shared gFight record. FIGHT_TryStart weighs the rules,
 * the teams' aggression and the two tempers, FIGHT_Begin fills the record, and FIGHT_Update then
 * moves the phases on once a tick. It waits at phase 2 for FIGHT_BeginPlacing and at phase 6 for
 * FIGHT_SetPhase(7), both called from outside. Punches and falls are timed by animation callbacks
 * where the animations play and by tick counters where they don't. With animations playing,
 * FIGHT_AfterAdvance must follow the animation advance in each tick, because queued moves and the
 * fight step run there.
 */
#include "match/fight/fight.h"

#include "ai/team/team.h"
#include "broadcast/services.h"
#include "engine/anim/playback.h"
#include "match/choreo/choreo.h"
#include "match/flow/flow.h"
#include "match/gevent/gevent.h"
#include "match/lineup/lineup.h"
#include "match/log/matchlog.h"
#include "match/penalty/penalty.h"
#include "match/play/play.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "broadcast/services.h"
#include "match/user/user.h"
#include "match/momentum/momentum.h"
#include "match/state/state.h"
#include "match/stoppage/stoppage.h"
#include "match/user/control.h"
#include "match/user/user.h"
#include "shell/league/setup.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstdio>
#include <cstring>

// Phases: 0 none, 1 begun, 2 whistled and waiting to be placed, 3 placing, 4 fighting, 5 decided,
// 6 penalties called, 7 clean-up. A fighter's state: 1 stance, 2 punching, 3 falling, 4 down, 5
// the winner's pose.
FightRecord gFight;

namespace {

constexpr float kPi = 3.14159265358979f;
// Ticks without a new punch, not the length of the whole fight: FIGHT_StartPunch restarts the
// count through lastAction.
constexpr uint32_t TIME_LIMIT = 180;
// Used by animate alone, for moves that have no animation to time them.
constexpr int PUNCH_RECOVERY_TICKS = 6, KNOCKDOWN_TICKS = 24;

// Indexed directly by punch type, so a stored punchType has to stay within 0..4. Row 0 stands for
// no punch and is what FIGHT_Punch returns for a type out of range.
const PunchType kPunches[5] = {{0, 0, 0, 0, 0},
                                {16, 5, 13, 0x90008, 0x90007},
                                {29, 4, 13, 0x90009, 0x90007},
                                {13, 4, 15, 0x9000A, 0x90000},
                                {38, 8, 19, 0x9000C, 0x9000B}};

// Starts asked for while the players' animations advance wait until the
// advance has returned (nothing may free a state the player still walks).
struct Deferred {
    int32_t id;
    int mode;
    float rate;
    AnimCallback callback;
};
// One slot a side: a second request for the same fighter during one advance replaces the first.
Deferred g_deferred[2];
// This tick's fight step waits for the fighters' animations to advance.
bool g_stepAfterAdvance = false;

Actor* actor_of(const FighterRecord& f) {
    return f.actor >= 0 && gActors ? &gActors[f.actor] : nullptr;
}
// Finds nothing while the phase is 0, so animation callbacks and public calls that arrive outside
// a fight do nothing.
FighterRecord* fighter_of(const Actor* a) {
    if (!a || !gFight.phase) return nullptr;
    for (FighterRecord& f : gFight.fighter)
        if (f.actor == a->index) return &f;
    return nullptr;
}
FighterRecord& opponent_of(const FighterRecord& f) {
    return &f == &gFight.fighter[0] ? gFight.fighter[1] : gFight.fighter[0];
}
// A missing player rates 75. The base set is read for temper, which FIGHT_SetPhase lowers after a
// fight; the effective set serves the punching.
int rating(const Actor* a, int n, bool base = false) {
    if (!a || !a->player) return 75;
    return base ? a->player->ratings.base[n] : a->player->ratings.effective[n];
}
// A punch's animation rate by the puncher's rating 15.
float punch_rate(int a) {
    return a < 60 ? 1.2f : a < 70 ? 1.1f : a < 80 ? 1.0f : a < 90 ? 0.9f : 0.8f;
}
int team_number(int side) {
    return int(MATCH_SetupRecord().team[side].word0 & 63);
}
// Teams 30 to 33 don't fight at all, and teams 34 to 53 only while no fight has been counted yet.
// FIGHT_CanStart asks this of both sides, so one such team rules out the fight for its opponent
// too.
bool team_may_fight(int side) {
    const int n = team_number(side);
    if (n >= 30 && n <= 33) return false;
    if (n >= 34 && n <= 53) return gFight.count == 0;
    return true;
}
// Added to the aggression a fight needs: frequency 1 raises the bar by 100, 3 lowers it by 100.
// FIGHT_CanStart also uses the same setting as the cap on the number of fights.
int option_shift() {
    return gFoulRules.fightFrequency == 1 ? 100 : gFoulRules.fightFrequency == 3 ? -100 : 0;
}
void note(const char* text, int a, int b) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %d %d", text, a, b);
    MATCHLOG_Text(gMatch.tick, line);
}

// The freeze is lifted for the move and set again after it, and then holds the fighter on his mark
// until FIGHT_SetPhase(7) lifts it.
void place(FighterRecord& f) {
    Actor* a = actor_of(f);
    if (!a) return;
    a->frozen = 0;
    ACTOR_SetPosition(a, f.x, f.y);
    ACTOR_SetHeading(a, f.heading);
    ACTOR_SetSpeed(a, 0.0f);
    if (a->trajectory) a->trajectory->m_velocity.z = 0.0f;
    a->frozen = 1;
}

int side_of(const FighterRecord& f) {
    return &f == &gFight.fighter[0] ? 0 : 1;
}

void hold_still(Actor*) {}

// Starts the move at once, so it must not run while the animations advance; play queues it in that
// case.
bool start_now(FighterRecord& f, const Deferred& d) {
    Actor* a = actor_of(f);
    if (!a || !a->actionState) return false;
    // Fighters stand frozen where they were placed; the fight's own moves
    // may still start on them.
    const uint8_t frozen = a->frozen;
    a->frozen = 0;
    // The fighter's current move may be marked uninterruptible; clearing the flag lets a hit, a
    // fall or the winner's pose cut into it.
    a->actionState->flags &= ~uint32_t(ACT_UNINTERRUPTIBLE);
    const int ok = CHOREO_StartAnim(a, d.id, d.mode, d.rate, 0, false, true, d.callback, hold_still);
    a->frozen = frozen;
    if (ok && MATCHLOG_IsOpen()) {
        char line[48];
        std::snprintf(line, sizeof line, "fight anim %d 0x%x", a->index, unsigned(d.id));
        MATCHLOG_Text(gMatch.tick, line);
    }
    return ok != 0;
}

// A fight move's animation: false when it cannot play (the banks lack it),
// and the move is then timed in ticks.
bool play(FighterRecord& f, int32_t id, int mode, float rate, AnimCallback callback) {
    // Both belong to the move now starting: the tick count for the timed path and the mark that
    // the fall's thud was raised.
    f.animTicks = 0;
    f.thud = 0;
    const Deferred d{id, mode, rate, callback};
    if (CHOREO_IsAdvancing()) {
        // The real outcome is known only after the advance, so the old animated flag stands until
        // run_deferred sets it.
        g_deferred[side_of(f)] = d;
        return f.animated != 0;
    }
    f.animated = uint8_t(start_now(f, d));
    return f.animated != 0;
}

// An id of 0 marks an empty slot. The request is copied out and the slot emptied before the start,
// so no request is run twice.
void run_deferred() {
    for (int i = 0; i < 2; ++i) {
        Deferred d = g_deferred[i];
        g_deferred[i] = Deferred{};
        if (d.id) gFight.fighter[i].animated = uint8_t(start_now(gFight.fighter[i], d));
    }
}

// The frame of the animation's event of that type on the fight's channel,
// -1 when it has none.
int event_frame(const AnimState* s, int type) {
    AnimEvent e;
    for (int i = 0; s->animation.Event(i, &e); ++i)
        if (e.channel == FIGHT_EVENT_CHANNEL && e.type == type) return e.frame;
    return -1;
}
// The animation's own event decides, with the table's frame as the fallback. The test is at or
// past the frame, so a frame skipped at a fast rate still counts; callers need their own mark to
// act only once.
bool reached(const AnimState* s, int type, int tableFrame) {
    const int at = event_frame(s, type);
    return s->frame != AN_UNPOSITIONED && s->frame >= (at >= 0 ? at : tableFrame);
}
bool last_frame(const AnimState* s) {
    return s->frame != AN_UNPOSITIONED && s->frame >= s->animation.Frames() - 1;
}

// Does nothing: the stance loops and the winner's pose holds, so neither has a frame to act on.
void stance_frame(AnimState*) {}
void take_stance(FighterRecord& f);

void winner_pose(FighterRecord& f) {
    play(f, FIGHT_WINNER_ANIM, ANS_CALLEACHFRAME | ANS_HOLD, 1.0f, stance_frame);
}

// Raises the thud once, then sets state 4 on the last frame. That state, not the hit itself, is
// what fight_step takes as a knock-down, so the fall is seen to its end.
void down_frame(AnimState* s) {
    FighterRecord* f = fighter_of(CHOREO_ActorOf(s));
    if (!f || f->state != 3) return;
    const int type = f->lastReceived ? f->lastReceived : 1;
    if (!f->thud && reached(s, FIGHT_THUD_EVENT, kPunches[type].knockDownSoundFrame)) {
        f->thud = 1;
        GEVENT_Raise(131, PLAYER_ByIndex(f->actor), nullptr, 0, 1);
    }
    if (last_frame(s)) f->state = 4;
}

// The state check matters: if he has thrown a punch or been felled since the reaction began, the
// stance must not replace that move.
void react_frame(AnimState* s) {
    FighterRecord* f = fighter_of(CHOREO_ActorOf(s));
    if (f && f->state == 1 && last_frame(s)) take_stance(*f);
}

// The puncher's state becomes 5 before control returns to punch_frame or animate, and that stops
// them from putting him back in his stance over the winner's pose.
void knock_down(FighterRecord& puncher, FighterRecord& victim) {
    victim.health = 0;
    puncher.state = 5;
    victim.state = 3;
    victim.lastReceived = puncher.punchType;
    victim.animTicks = 0;
    note("fight down", victim.actor, puncher.punchType);
    winner_pose(puncher);
    play(victim, FIGHT_Punch(puncher.punchType).downAnim, ANS_CALLEACHFRAME | ANS_HOLD, 1.0f, down_frame);
}

// The punch reaches its hit frame.
void land(FighterRecord& f) {
    FighterRecord& o = opponent_of(f);
    f.power = 0;
    if (f.strength >= o.health) {
        knock_down(f, o);
    } else {
        o.health = uint8_t(o.health - f.strength);
        o.lastReceived = f.punchType;
        // Only a man in his stance shows the reaction. One who is punching loses the health but
        // finishes his own punch.
        if (o.state == 1)
            play(o, f.punchType == 4 ? FIGHT_HEAVY_REACT_ANIM : FIGHT_REACT_ANIM, ANS_CALLEACHFRAME | ANS_HOLD, 1.0f,
                 react_frame);
        // Clearing the type marks the punch as landed; otherwise punch_frame would land it again
        // on each later frame.
        f.punchType = f.strength = 0;
        // The wait before the computer's next punch; fighters run by a user don't read it.
        f.aiDelay = uint8_t(RAND_Next(9));
    }
}

// The punch's frames: it lands at its hit event; at its end the puncher is
// back in his stance.
void punch_frame(AnimState* s) {
    FighterRecord* f = fighter_of(CHOREO_ActorOf(s));
    if (!f || gFight.phase != 4 || f->state != 2) return;
    if (f->punchType && reached(s, FIGHT_HIT_EVENT, kPunches[f->punchType].hitFrame)) {
        note("fight hit", f->actor, s->frame);
        land(*f);
    }
    // The state is tested again because land may just have turned the puncher into the winner.
    if (f->state == 2 && last_frame(s)) take_stance(*f);
}

void take_stance(FighterRecord& f) {
    f.state = 1;
    play(f, FIGHT_STANCE_ANIM, ANS_CALLEACHFRAME | ANS_LOOP, 1.0f, stance_frame);
}

// A fighter's animation tick: the punch's hit frame and end, the fall.
void animate(FighterRecord& f) {
    // An animated fighter is driven by punch_frame and down_frame; counting ticks as well would
    // land his punch twice.
    if (f.animated) return;
    if (f.state == 2) {
        const int type = f.punchType ? f.punchType : 1;
        const int hit = int(std::lround(kPunches[type].hitFrame / punch_rate(rating(actor_of(f), 15))));
        ++f.animTicks;
        if (f.punchType && f.animTicks == hit) land(f);
        if (f.state == 2 && f.animTicks >= hit + PUNCH_RECOVERY_TICKS) take_stance(f);
    } else if (f.state == 3) {
        if (++f.animTicks == kPunches[f.lastReceived ? f.lastReceived : 1].knockDownSoundFrame && !f.thud++)
            GEVENT_Raise(131, PLAYER_ByIndex(f.actor), nullptr, 0, 1);
        if (f.animTicks >= KNOCKDOWN_TICKS) f.state = 4;
    }
}

// The count of fights outlives the record, since the frequency cap and the one-fight teams depend
// on it. FIGHT_Init clears it as well.
void clear_record() {
    const uint8_t count = gFight.count;
    std::memset(&gFight, 0, sizeof gFight);
    gFight.fighter[0].actor = gFight.fighter[1].actor = -1;
    gFight.count = count;
    // The users who fought give their sides back to any of their users.
    USER_SetDesignated(-1, 0);
    USER_SetDesignated(-1, 1);
}

// The fight is counted here, once it is decided, so one broken off earlier doesn't use up the
// allowance. Aggression goes back to nothing on both sides, and the teams have to build it up
// again before the next fight.
void penalties() {
    ++gFight.count;
    MOMENTUM_ClearAggression(0);
    MOMENTUM_ClearAggression(1);
    for (FighterRecord& f : gFight.fighter) {
        Actor* a = actor_of(f);
        if (!a) continue;
        const FighterRecord& o = opponent_of(f);
        // A man who threw nothing gets the minor. After a time limit his opponent does too: with 3
        // punches against 0 both get minors, but if the same fight ends in a knock-down the
        // puncher gets the major.
        if (f.punches == 0 || (gFight.result == 1 && o.punches == 0)) {
            f.instigator = 0;
            MATCH_CallStoppage(a, 19, PEN_MINOR);
        } else {
            MATCH_CallStoppage(a, 31, PEN_MAJOR);
            if (f.instigator) MATCH_CallStoppage(a, 32, PEN_MINOR | PEN_MISCONDUCT);
        }
    }
}

} // namespace

const PunchType& FIGHT_Punch(int type) {
    return kPunches[type >= 1 && type <= 4 ? type : 0];
}

void FIGHT_Init() {
    std::memset(&gFight, 0, sizeof gFight);
    gFight.fighter[0].actor = gFight.fighter[1].actor = -1;
    MOMENTUM_ClearAggression(0);
    MOMENTUM_ClearAggression(1);
}

void FIGHT_Reset() {
    FIGHT_Init();
}

bool FIGHT_IsActive() {
    return gFight.phase != 0;
}
bool FIGHT_IsFighting() {
    return gFight.phase == 4;
}
int FIGHT_GetPhase() {
    return gFight.phase;
}
int FIGHT_GetResult() {
    return gFight.result;
}
// Succeeds only when both fighters are set; otherwise the outputs are left untouched. Either
// pointer may be null.
bool FIGHT_GetFighters(int* a, int* b) {
    if (gFight.fighter[0].actor < 0 || gFight.fighter[1].actor < 0) return false;
    if (a) *a = gFight.fighter[0].actor;
    if (b) *b = gFight.fighter[1].actor;
    return true;
}
int FIGHT_GetFighterActor(int side) {
    return side == 0 || side == 1 ? gFight.fighter[side].actor : -1;
}
int FIGHT_GetFighterHealth(int side) {
    return side == 0 || side == 1 ? gFight.fighter[side].health : 0;
}
int FIGHT_GetFighterPower(int side) {
    return side == 0 || side == 1 ? gFight.fighter[side].power : 0;
}
// Gives the record of the actor's side without checking that he is the one fighting or that a
// fight is on.
FighterRecord* FIGHT_GetFighterForSide(const Actor* actor) {
    return actor && actor->side < 2 ? &gFight.fighter[actor->side] : nullptr;
}
// Looks at fighter 0 only: -1 may also mean that the instigator is fighter 1.
int FIGHT_GetInstigatorA() {
    return gFight.fighter[0].instigator ? gFight.fighter[0].actor : -1;
}

// Measured against 500, the highest figure in FIGHT_Threshold's table, with the same shift for the
// frequency setting.
bool FIGHT_IsTeamFiredUp(int side) {
    return MOMENTUM_GetAggression(side) >= 500 + option_shift();
}

// The team aggression a player needs before he fights, lower for a hotter temper. Rating 54 gives
// r = 4 and 100, or 200 at frequency 1; from 58 up the last entry applies. A rating of 50 or less
// gives -1, which FIGHT_TryStart refuses.
int FIGHT_Threshold(int rating13) {
    static const int kThreshold[8] = {500, 300, 200, 100, 85, 81, 75, 0};
    const int r = rating13 - 50;
    if (r <= 0) return -1;
    return kThreshold[std::min(r, 8) - 1] + option_shift();
}

// Tests the match and the pair but not the tempers. Player indexes run 0..39 with twenty to a
// team, so index / 20 is the team and index % 20 the slot; the last two slots of each team don't
// fight.
bool FIGHT_CanStart(const Actor* checker, const Actor* checked) {
    const GameSetupRecord& s = MATCH_SetupRecord();
    if (gFoulRules.rulesStyle == 1 || s.gameMode == 4) return false;
    // A frequency of 0 therefore turns fights off, and any other value is the most the match can
    // have.
    if (gFight.count >= gFoulRules.fightFrequency) return false;
    if (!MATCH_IsPlayLive() || gPlayCheck.whistle != 0) return false;
    if (gPossession.puckForPossession && gPossession.puckForPossession[1] >= 1412) return false;
    if (gFight.phase || !checker || !checked || !checker->player || !checked->player) return false;
    if (checker->index >= 40 || checked->index >= 40) return false;
    if (checker->index % 20 >= 18 || checked->index % 20 >= 18) return false;
    if (checker->index / 20 == checked->index / 20) return false;
    if (gMatch.clockSeconds <= 9) return false;
    if (!TEAM_HasEnoughPlayers(checker->player) || !TEAM_HasEnoughPlayers(checked->player)) return false;
    return team_may_fight(0) && team_may_fight(1);
}

int FIGHT_TryStart(Actor* checker, Actor* checked) {
    if (!FIGHT_CanStart(checker, checked)) return 0;
    // Put in team order, so that each man's threshold is compared with his own team's aggression
    // below.
    Actor* a = checker->index < 20 ? checker : checked;
    Actor* b = a == checker ? checked : checker;
    // A team's enforcer (its leading hitter) has the temper of r = 4.
    auto temper = [](const Actor* x) { return gTeams[x->index / 20].hitLeader == x->index ? 54 : rating(x, 13, true); };
    const int ta = FIGHT_Threshold(temper(a)), tb = FIGHT_Threshold(temper(b));
    if (ta < 0 || tb < 0) return 0;
    // Both teams must be worked up enough for their own man; one angry side isn't sufficient.
    if (MOMENTUM_GetAggression(0) < ta || MOMENTUM_GetAggression(1) < tb) return 0;
    return FIGHT_Begin(a, b);
}

bool FIGHT_CheckHit(Actor* checker, Actor* target, int power) {
    if (!checker || !target || power < FIGHT_HIT_POWER) return false;
    return FIGHT_TryStart(checker, target) != 0;
}

// Sets the fight up without asking about rules, clock or temper, which are FIGHT_TryStart's part.
// It returns 0 and changes nothing if a fight is already on or the two are not players of
// different teams.
int FIGHT_Begin(Actor* a, Actor* b) {
    if (!a || !b || !a->player || !b->player || !a->trajectory || !b->trajectory || gFight.phase) return 0;
    if (a->index >= 40 || b->index >= 40 || a->index / 20 == b->index / 20) return 0;
    // Fighter 0 is the man of team 0 from here on; the side-indexed getters and the user
    // designation rely on it.
    if (a->index >= 20) std::swap(a, b);
    // Start: the two fighters, one in a hundred times an instigator.
    int instigator = -1;
    if (RAND_Next(1000) < 10) instigator = RAND_Next(100) < 50 ? 0 : 1;
    Actor* pair[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        FighterRecord& f = gFight.fighter[i];
        f = FighterRecord{};
        f.actor = int16_t(pair[i]->index);
        f.health = f.power = 100;
        f.instigator = uint8_t(instigator == i);
        // Both fight with the same hand; FIGHT_SetPhase(7) restores the real one from the set-up
        // record.
        pair[i]->player->stickHand = 1;
        // The user playing him now fights for his side (none: any of them).
        USER_SetDesignated(pair[i]->user, i);
        ACTOR_MarkOffIce(pair[i]);
    }
    gFight.phase = 1;
    gFight.result = 0;
    const float ax = a->trajectory->X(), ay = a->trajectory->Y();
    const float bx = b->trajectory->X(), by = b->trajectory->Y();
    // The limits keep the pair, who stand up to 70 units from the centre, away from the edges of
    // the rink.
    gFight.centreX = std::clamp(int((ax + bx) / 2), -1500, 1500);
    gFight.centreY = std::clamp(int((ay + by) / 2), -3000, 3000);
    // The others gather 2000 units away, towards the opposite half: a fight at y 500 gives -1500,
    // one at -500 gives 1500.
    gFight.gatherY = gFight.centreY > 0 ? gFight.centreY - 2000 : gFight.centreY + 2000;
    FighterRecord& fa = gFight.fighter[0];
    FighterRecord& fb = gFight.fighter[1];
    const float x = float(gFight.centreX), y = float(gFight.centreY);
    // Whoever has the lower y keeps it, so the two don't change ends when placed. With a at y 200
    // and b at 100 the centre is 150, and they go to 220 and 80 with opposite headings.
    if (by < ay) {
        fa.x = x + 10, fa.y = y + 70, fa.heading = kPi;
        fb.x = x - 10, fb.y = y - 70, fb.heading = 0;
    } else {
        fa.x = x - 10, fa.y = y - 70, fa.heading = 0;
        fb.x = x + 10, fb.y = y + 70, fb.heading = kPi;
    }
    gFight.heading = fb.heading;
    note("fight", a->index, b->index);
    note("fight at", gFight.centreX, gFight.centreY);
    return 1;
}

// Accepted only in phases 1 and 2, so a late or repeated call can't put a running fight back to
// its start.
int FIGHT_BeginPlacing() {
    if (gFight.phase == 0 || gFight.phase > 2) return 0;
    gFight.phase = 3;
    return 1;
}

// Phase 7 first undoes what FIGHT_Begin and place did to the players. This has to happen before
// FIGHT_Update clears the record, because the fighters are found through it.
void FIGHT_SetPhase(int phase) {
    if (phase == 7) {
        for (FighterRecord& f : gFight.fighter) {
            Actor* a = actor_of(f);
            if (!a || !a->player) continue;
            // Each fight cools the man by one point, down to 50 at the lowest. At 50 his temper no
            // longer starts fights, unless he is his team's leading hitter.
            if (a->player->ratings.base[13] > 50) --a->player->ratings.base[13];
            a->frozen = 0;
            a->player->stickHand = (MATCH_SetupRecord().team[a->index / 20].entries[a->index % 20].flags >> 30) & 1;
            // Out of the stance, the pose or the fall, back to skating.
            if (f.animated) CHOREO_ReleaseToSkating(a);
            f.animated = 0;
        }
    }
    gFight.phase = uint8_t(phase);
}

int FIGHT_TakeStance(Actor* actor) {
    FighterRecord* f = fighter_of(actor);
    if (!f) return 0;
    take_stance(*f);
    return 1;
}

int FIGHT_StartPunch(Actor* actor, int type) {
    FighterRecord* f = fighter_of(actor);
    // He must be in his stance, and the opponent not yet falling, down or posing as winner.
    if (!f || f->state != 1 || opponent_of(*f).state > 2 || type < 1 || type > 4) return 0;
    f->state = 2;
    const int a = rating(actor, 15);
    // Recovery is nonzero on the tick the power fills up again and on the next one, so a type 3
    // punch timed to that moment becomes the heavy type 4.
    if (type == 3 && f->recovery) type = 4;
    const int32_t now = int32_t(gMatch.tick);
    const int32_t since = now - f->lastPunchTime;
    // A steady rhythm turns type 1 into type 2. Punches at ticks 100, 130 and 161 have gaps of 30
    // and 31, within one tick of each other, so the third is upgraded. The first punch has no gap
    // to compare.
    if (type == 1 && f->lastPunchTime && std::abs(since - f->interval) <= 1) type = 2;
    f->interval = since;
    f->lastPunchTime = now;
    gFight.lastAction = gMatch.tick;
    f->punchType = uint8_t(type);
    // Whole-number arithmetic: at full power a rating of 80 gives 80 percent of the type's factor,
    // rounded down, and half power gives about half that. Punching before the power has refilled
    // is therefore weak.
    f->strength = uint8_t(a * (f->power * kPunches[type].factor / 100) / 100);
    ++f->punches;
    play(*f, kPunches[type].anim, ANS_CALLEACHFRAME | ANS_HOLD, punch_rate(a), punch_frame);
    GEVENT_Raise(131, actor->player, nullptr, type, 0);
    return 1;
}

void FIGHT_AIPunchStep(Actor* actor) {
    FighterRecord* f = fighter_of(actor);
    // A user's fighter punches from his buttons only.
    if (!f || gFight.phase != 4 || actor->user >= 0) return;
    // The delay also runs down while he is still busy with a move, so it overlaps the end of his
    // punch.
    if (f->state == 1 && f->aiDelay == 0)
        FIGHT_StartPunch(actor, 1);
    else if (f->aiDelay > 0)
        --f->aiDelay;
}

namespace {

// The fighters' punches (their users' or the computer's) and the fight's
// end once a knock-down or the time limit decides it.
void fight_step() {
    FightRecord& r = gFight;
    for (FighterRecord& f : r.fighter) {
        Actor* a = actor_of(f);
        if (a && a->user >= 0)
            USER_ControlFighter(a);
        else if (a)
            FIGHT_AIPunchStep(a);
    }
    GEVENT_Raise(197, nullptr, nullptr, int32_t(gMatch.tick - r.lastAction), 0);
    if (gMatch.tick - r.lastAction >= TIME_LIMIT) r.result = 1;
    if (r.fighter[1].state == 4) r.result = 2;
    if (r.fighter[0].state == 4) r.result = 3;
    if (r.result) r.phase = 5;
}

} // namespace

void FIGHT_Update() {
    FightRecord& r = gFight;
    switch (r.phase) {
    case 1: {
        // The phase moves on first, so the whistle and the event happen once; phase 2 then idles
        // until FIGHT_BeginPlacing.
        r.phase = 2;
        Actor* a = actor_of(r.fighter[0]);
        Actor* b = actor_of(r.fighter[1]);
        MATCH_StopWithSpot(PLAYER_Team(a->player), 16);
        GEVENT_Raise(126, a->player, b->player, 0, 0);
        break;
    }
    case 3:
        r.phase = 4;
        for (FighterRecord& f : r.fighter) {
            place(f);
            FIGHT_TakeStance(actor_of(f));
        }
        // The users let go of whoever they had and take the fighters.
        USER_ReleaseAll();
        USER_EnableControl(1);
        USER_Update();
        // Starts the time limit now. Left at its cleared value, it would end the fight on the
        // first step.
        r.lastAction = gMatch.tick;
        GEVENT_Raise(128, PLAYER_ByIndex(r.fighter[0].actor), PLAYER_ByIndex(r.fighter[1].actor), 0, 0);
        OVMAN_PostEvent(34, 0, 0);
        OVMAN_PostEvent(35, 0, 0);
        break;
    case 4: {
        for (FighterRecord& f : r.fighter) {
            const int before = f.power;
            // Power returns by 12 percent of the rating a tick, rounded down: a rating of 80 gives
            // 9, so an empty bar takes 12 ticks to fill.
            f.power = uint8_t(std::min(100, f.power + rating(actor_of(f), 15) * 12 / 100));
            if (f.power == 100 && before < 100)
                f.recovery = 2;
            else if (f.recovery > 0)
                --f.recovery;
            animate(f);
        }
        // Played as animations, the moves' frames land the punches and fell
        // the fighters as the runner advances them; the fighters act on
        // what those frames did.
        g_stepAfterAdvance = r.fighter[0].animated || r.fighter[1].animated;
        // One animated fighter is enough to put the step off, since his frames may still hit or
        // fell the other this tick.
        if (!g_stepAfterAdvance) fight_step();
        break;
    }
    case 5: {
        // As in phase 1, moving on first keeps the penalties from being called twice. Phase 6 then
        // waits for FIGHT_SetPhase(7).
        r.phase = 6;
        const FighterRecord& a = r.fighter[0];
        const FighterRecord& b = r.fighter[1];
        GEVENT_Raise(132, PLAYER_ByIndex(a.actor), PLAYER_ByIndex(b.actor), r.result, int(a.health) - int(b.health));
        note("fight over", r.result, int(a.health) - int(b.health));
        penalties();
        STORY_PostEvent(14, -1, 0);
        MATCH_EndFight();
        USER_EnableControl(0);
        break;
    }
    case 7:
        clear_record();
        break;
    default:
        break;
    }
}

// Where a skater who isn't fighting stands to watch, for slots 0..6. The sides form two rows 384
// apart, side 1 farther from the fight, shifted half a space so that nobody stands directly behind
// another.
void FIGHT_WatchSpot(int slot, int side, int32_t* x, int32_t* y) {
    // The row spans three slots' spacing and a half each way of its centre,
    // which keeps clear of the side boards by a skater's reach.
    constexpr int32_t kSpacing = 288, kHalfRow = 3 * kSpacing + kSpacing / 2, kClear = 150;
    // The row reaches 1008 units each way from its centre, for instance slot 0 of side 0 at -864 -
    // 144. On a rink too narrow for that the room is 0 and the row sits in the middle.
    const int32_t room = std::max(0, gRink.boardX - kClear - kHalfRow);
    const int32_t centre = std::clamp(gFight.centreX, -room, room);
    const int32_t dx = (slot - 3) * kSpacing + (side ? kSpacing / 2 : -kSpacing / 2);
    const int32_t away = side ? 192 : -192;
    *x = centre + dx;
    *y = gFight.gatherY + (gFight.gatherY > gFight.centreY ? away : -away);
}

bool FIGHT_AnimatesActor(const Actor* actor) {
    // On the ticks the fight steps; once it is decided they hold where
    // they are until the clean-up.
    const FighterRecord* f = gFight.phase == 4 && g_stepAfterAdvance ? fighter_of(actor) : nullptr;
    return f && f->animated;
}

void FIGHT_AfterAdvance() {
    // The queued moves start first. In the other order, a stance or reaction asked for during the
    // advance would replace the punch that fight_step had just begun.
    run_deferred();
    if (!g_stepAfterAdvance) return;
    g_stepAfterAdvance = false;
    // The flag was set earlier in the tick, and the phase may have changed in between.
    if (gFight.phase == 4) fight_step();
}

// Writes only the phase and the two actors. Health, positions and states stay as they were, and
// forcing phase 7 this way skips the player clean-up in FIGHT_SetPhase.
void FIGHT_ForceState(int phase, int a, int b) {
    gFight.phase = uint8_t(phase);
    gFight.fighter[0].actor = int16_t(a);
    gFight.fighter[1].actor = int16_t(b);
}
