/*
 * Turns each user's input word for the tick into actions of the actor he controls.
 * USER_ControlActor finds the user, decodes his word into the shared gUserInput, and hands the
 * actor to one handler by situation: celebration, fight, faceoff, goalie or skater, with or
 * without the puck. Presses, releases and held time drive the actions, with the state that must
 * outlast a tick kept in the UserRecord flags and times. A handler clears a button's latched bit
 * to mark the press as used. Steering comes last, and is skipped if control has passed to another
 * actor.
 */
#include "match/user/control.h"

#include "ai/dist/dist.h"
#include "ai/faceoff/draw.h"
#include "ai/slot/slot.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "ai/carrier/carrier.h"
#include "engine/math/vecmath.h"
#include "match/check/checkmove.h"
#include "match/check/dekemove.h"
#include "match/check/stickmove.h"
#include "match/faceoff/faceoff.h"
#include "match/fight/fight.h"
#include "match/flow/flow.h"
#include "match/log/matchlog.h"
#include "match/move/celebration.h"
#include "match/move/walks.h"
#include "match/pass/deflect.h"
#include "match/pass/pass.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/goalie/goalie.h"
#include "match/shot/play.h"
#include "match/state/state.h"
#include "match/stats/stats.h"
#include "match/user/user.h"
#include "shell/insamp/insamp.h"
#include "shell/league/setup.h"
#include "shell/options/options.h"
#include "shell/tick/tick.h"

#include <cmath>
#include <cstdio>

// One decoded input shared by the code below and overwritten for each actor in turn, so it
// describes an actor's user just while that actor is being handled.
UserInput gUserInput;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;

// Indices 0-39 hold two sides of twenty, the last two of each being goalies: 18, 19, 38 and 39.
bool is_goalie(const Actor* a) {
    return a && a->index < 40 && a->index % 20 >= 18;
}
bool is_skater(const Actor* a) {
    return a && a->index < 40 && a->index % 20 < 18;
}
// Takes a non-null actor. Players give 0 or 1; an index of 40 or more gives 2 or higher, so
// callers that may hold one test the index first.
int side_of(const Actor* a) {
    return a->index / 20;
}
float facing(const Actor* a) {
    return a->trajectory ? a->trajectory->m_facing.Get() : 0.0f;
}
// The stick's angle when pushed, else the facing.
float aim_angle(const Actor* a) {
    return gUserInput.level ? USER_StickAngle(gUserInput) : facing(a);
}
// Unsigned subtraction stays right when the tick counter wraps, as long as the stored tick is not
// in the future.
uint32_t since(uint32_t then) {
    return gMatch.tick - then;
}
// Null for a loose puck as well as for a holder outside the 40 players.
Actor* carrier() {
    return gPuck && gPuck->holder >= 0 && gPuck->holder < 40 && gActors ? &gActors[gPuck->holder] : nullptr;
}

// The one-timer calls while a pass flies: the receiver himself, or a free
// CPU receiver of the actor's side.
bool call_one_timer(Actor* a, UserRecord& u) {
    // A false return leaves the shoot button latched, so the caller can still put the press to
    // another use.
    Actor* r = PASS_GetReceiver();
    if (!r) return false;
    if (r == a && AI_IsActiveSkater(a)) {
        PASS_RequestOneTimer(a, USER_ShotSpot(a));
    } else if (is_skater(r) && side_of(r) == side_of(a) && r->user < 0 && AI_IsActiveSkater(r)) {
        PASS_RequestOneTimer(r, USER_ShotSpot(r));
    } else {
        return false;
    }
    PROFILE_Count(PW_ONETIMERS, a->user);
    // Marks the press as used; otherwise skater_controls would go on to a stick check with it.
    u.latchedButtons &= ~UBTN_SHOOT;
    return true;
}

// Breaks out of a charge or windup into a deke. The flag passed in is the state being left, and it
// is cleared here so the caller sees that the shot is over. If both deke buttons go down together,
// the first wins.
bool start_deke_from(Actor* a, UserRecord& u, uint8_t flag) {
    const uint32_t p = gUserInput.pressed;
    if (!(p & (UBTN_DEKE0 | UBTN_DEKE1))) return false;
    SHOT_Abort(a);
    u.flags &= uint8_t(~flag);
    MOVE_StartDeke(a, (p & UBTN_DEKE0) ? 0 : 1);
    return true;
}

void carrier_controls(Actor* a, UserRecord& u, int user) {
    const UserInput& in = gUserInput;
    // The deflection play.
    if (in.pressed & UBTN_DEFLECT)
        DEFLECT_Setup(a);
    else if (in.released & UBTN_DEFLECT)
        DEFLECT_Clear();
    // The pass: pressed arms it (or cancels a charge), released sends it.
    if (in.pressed & UBTN_PASS) {
        DEFLECT_Clear();
        // A pass press during a charge just cancels the shot. USERF_PASS stays clear, so letting
        // the button go sends nothing.
        if (u.flags & USERF_CHARGE) {
            u.flags &= uint8_t(~USERF_CHARGE);
            SHOT_Abort(a);
        } else {
            u.flags &= uint8_t(~USERF_DEKE);
            // Compares the shot before and after the abort. If the press ended a running shot,
            // that was its whole effect; otherwise it arms the pass and notes the time.
            const bool wasActive = SHOT_IsActive();
            SHOT_Abort(a);
            if (!(wasActive && !SHOT_IsActive())) {
                u.flags |= USERF_PASS;
                u.passPressTime = gMatch.tick;
            }
        }
        u.latchedButtons &= ~UBTN_PASS;
    } else if ((in.released & UBTN_PASS) && (u.flags & USERF_PASS)) {
        // Needs more than USER_PASSHOLD ticks; a hold of exactly that length is still a short
        // pass.
        const bool longPass = since(u.passPressTime) > USER_PASSHOLD;
        USER_Log(user, longPass ? "passes long" : "passes", a->index);
        USER_Pass(a, longPass ? 1 : 0);
        u.flags &= uint8_t(~USERF_PASS);
    }
    // The shot: a tap shoots a wrist shot, a hold winds up a slap shot.
    if (in.pressed & UBTN_SHOOT) {
        // The order matters: a flying pass takes the press first, then deke mode, then the action
        // state that shoots at once. A charge begins if none of these applies and no shot is
        // running.
        if (PASS_IsActive()) {
            call_one_timer(a, u);
        } else if (u.flags & USERF_DEKE) {
            MOVE_DekeShot(a);
        } else if (a->actionState && (a->actionState->flags & 0x20)) {
            USER_Log(user, "shoots", a->index);
            SHOT_StartUserWrist(a, USER_ShotSpot(a));
            u.latchedButtons &= ~UBTN_SHOOT;
        } else if (!SHOT_IsActive()) {
            const PlayerAIRecord* ai = a->player ? PLAYER_AI(a->player) : nullptr;
            const bool beyondBlue = ai && ai->attackY > RINK_BLUE_LINE;
            // With 5 or less on the decision clock, a charge can start only beyond the blue line
            // in the attacking direction. A player without an AI record counts as not beyond it.
            if (gDecision.clock > 5 || beyondBlue) {
                u.flags |= USERF_CHARGE;
                u.chargeStart = gMatch.tick;
                METER_Begin(a, 0);
            }
        }
    }
    // Runs on the tick of the press too, and settles the charge in one of three ways: a deke, a
    // slap shot once held long enough, or a wrist shot on release.
    if (u.flags & USERF_CHARGE) {
        // Nothing is left to do in this branch: the call has already aborted the shot and cleared
        // the flag.
        if (start_deke_from(a, u, USERF_CHARGE)) {
        } else if (since(u.chargeStart) > USER_SLAPHOLD) {
            USER_Log(user, "winds up", a->index);
            SHOT_StartUserSlap(a, USER_ShotSpot(a));
            u.flags = uint8_t((u.flags & ~USERF_CHARGE) | USERF_WINDUP);
        } else if (in.released & UBTN_SHOOT) {
            USER_Log(user, "shoots", a->index);
            SHOT_StartUserWrist(a, USER_ShotSpot(a));
            u.flags &= uint8_t(~USERF_CHARGE);
        }
    }
    if (u.flags & USERF_WINDUP) {
        start_deke_from(a, u, USERF_WINDUP);
        // The flag is tested again because a deke may just have cleared it. Looking at held
        // instead of released also catches a button that came up on the tick the windup began.
        if ((u.flags & USERF_WINDUP) && !(in.held & UBTN_SHOOT)) {
            USER_Log(user, "slaps", a->index);
            SHOT_ReleaseWindup(a);
            u.flags &= uint8_t(~USERF_WINDUP);
        }
    }
    // Sprint.
    if ((u.latchedButtons & UBTN_SPRINT) && gUserInput.level) gUserInput.level = 3;
    // Protection to a side.
    if ((in.pressed & UBTN_DEKE0) && MOVE_ProtectPuck(a, nullptr, 2, 0)) SHOT_End();
    if ((in.pressed & UBTN_DEKE1) && MOVE_ProtectPuck(a, nullptr, 2, 1)) SHOT_End();
    // The protect/deke button: a tap protects, a hold enters deke mode and
    // its release dekes.
    if (in.pressed & UBTN_DEKE) {
        // Whether this is a tap or a hold is not known yet; USERF_DEKEKEY marks the press as
        // undecided until the release or the time limit.
        u.flags |= USERF_DEKEKEY;
        u.dekePressTime = gMatch.tick;
    } else if (in.released & UBTN_DEKE) {
        if (u.flags & USERF_DEKEKEY) {
            SHOT_End();
            u.flags &= uint8_t(~USERF_DEKEKEY);
            USER_Log(user, "protects", a->index);
            MOVE_ProtectPuck(a, nullptr, 1, 2);
        } else if (u.flags & USERF_DEKE) {
            u.flags &= uint8_t(~USERF_DEKE);
            USER_Log(user, "dekes", a->index);
            MOVE_DekeRelease(a, 2);
        }
    }
    // Tested after the release, so letting go on the first tick past USER_DEKEHOLD still counts as
    // a tap.
    if ((u.flags & USERF_DEKEKEY) && since(u.dekePressTime) > USER_DEKEHOLD) {
        // Swaps one flag for the other, so the later release finds USERF_DEKE and dekes instead of
        // protecting.
        u.flags = uint8_t((u.flags & ~USERF_DEKEKEY) | USERF_DEKE);
    }
    // The dump.
    if (in.pressed & UBTN_DUMP) {
        USER_Log(user, "dumps", a->index);
        SHOT_StartDump(a, USER_ShotSpot(a));
        u.latchedButtons &= ~UBTN_DUMP;
    }
}

void skater_controls(Actor* a, UserRecord& u, int user) {
    UserInput& in = gUserInput;
    // These states belong to a puck carrier. Left set, USERF_DEKE would send the stick to the deke
    // code instead of the steering once the puck is gone.
    u.flags &= uint8_t(~(USERF_PASS | USERF_CHARGE | USERF_DEKE));
    Actor* c = carrier();
    if ((in.pressed & UBTN_SPRINT) && c && side_of(c) != side_of(a) && USER_BodyCheck(a, 1))
        u.latchedButtons &= ~UBTN_SPRINT;
    // This check needs no opposing carrier, unlike the one on sprint. When it starts, the press is
    // used up and does not raise the speed level below.
    if ((in.pressed & UBTN_DEKE) && USER_BodyCheck(a, 3)) u.latchedButtons &= ~UBTN_DEKE;
    // Either button, while still latched, lifts a pushed stick to level 3; a centred stick stays
    // at 0.
    if ((u.latchedButtons & (UBTN_SPRINT | UBTN_DEKE)) && in.level) in.level = 3;
    // With nobody holding the puck, the press goes to a pass in flight or to tipping a teammate's
    // shot.
    if ((in.pressed & UBTN_SHOOT) && !c) {
        if (PASS_IsActive()) {
            call_one_timer(a, u);
        } else if (SHOT_IsActive() && SHOT_GetShooter() && SHOT_GetShooter() != a &&
                   side_of(SHOT_GetShooter()) == side_of(a)) {
            TIPIN_Start(nullptr);
            u.latchedButtons &= ~UBTN_SHOOT;
        }
    }
    // Tells a computer-driven teammate with the puck to shoot, for a user with a lock slot.
    if ((in.pressed & UBTN_SHOOT) && (u.latchedButtons & UBTN_SHOOT) && u.lockSlot >= 0 && c && c->user < 0 &&
        side_of(c) == side_of(a)) {
        SHOT_Start(c);
        u.latchedButtons &= ~UBTN_SHOOT;
    }
    // A bit still latched here means none of the uses above took the press, so it becomes a stick
    // check.
    if ((in.pressed & UBTN_SHOOT) && (u.latchedButtons & UBTN_SHOOT)) USER_StickCheck(a);
    if (in.released & UBTN_SHOOT) MOVE_ReleasePoke(a);
    if ((in.pressed & UBTN_DEFLECT) && (u.latchedButtons & UBTN_DEFLECT)) MOVE_BeginShotBlock(a);
    // With a lock slot above 0 the button calls for the puck instead of switching: a
    // computer-driven teammate who has it passes to this actor. The press is used up even if
    // nobody can pass.
    if ((in.pressed & UBTN_PASS) && u.lockSlot > 0) {
        if (c && c != a && c->user < 0 && side_of(c) == side_of(a)) PASS_StartTo(c, a, 0);
        u.latchedButtons &= ~UBTN_PASS;
    }
    if ((in.pressed & UBTN_PASS) && u.lockSlot < 0) {
        USER_RequestSwitch(user);
        // The request may or may not have moved the user. If it did, the flags describe the old
        // actor's half-finished actions and must not carry over to the new one.
        if (u.actor != int8_t(a->index)) {
            u.flags = 0;
            u.latchedButtons &= ~UBTN_PASS;
        }
    }
    if (in.pressed & UBTN_DUMP) {
        USER_TakeFirstFree(user);
        u.latchedButtons &= ~UBTN_PASS;
        u.flags = 0;
    }
}

void goalie_controls(Actor* a, UserRecord& u, int user) {
    const UserInput& in = gUserInput;
    if (!a->player) return;
    if ((in.pressed & UBTN_PASS) && u.lockSlot < 0) {
        USER_RequestSwitch(user);
        if (u.actor != int8_t(a->index)) {
            u.flags = 0;
            u.latchedButtons &= ~UBTN_PASS;
        }
    }
    if (!PLAYER_AI(a->player)) return;
    // Written every tick from the held button, so the goalie goes back to normal as soon as it is
    // let go.
    if (GoalieRecord* g = GOALIE_Record(a)) g->outOfNet = (in.held & UBTN_SPRINT) ? 1 : 0;
}

// A goalie with the puck acts on the press itself: there is no charge, and the pass is always the
// short kind.
void goalie_carrier_controls(Actor* a, UserRecord& u) {
    const UserInput& in = gUserInput;
    if (in.pressed & UBTN_PASS) {
        USER_Pass(a, 0);
        u.flags &= uint8_t(~USERF_PASS);
    }
    if (in.pressed & UBTN_SHOOT) SHOT_StartUserWrist(a, USER_ShotSpot(a));
    if (in.pressed & UBTN_DUMP) {
        SHOT_StartDump(a, USER_ShotSpot(a));
        u.latchedButtons &= ~UBTN_DUMP;
    }
}

void faceoff_controls(Actor* a) {
    const PlayerAIRecord* ai = a->player ? PLAYER_AI(a->player) : nullptr;
    // Just the player whose position is 4 takes part in the draw; the rest ignore their buttons.
    if (!ai || ai->position != 4) return;
    const UserInput& in = gUserInput;
    if (in.pressed & UBTN_PASS) {
        // Cuts the 256 stick steps into eight sectors of 32, rounding down: 64-95 all give 2. A
        // centred stick falls back to 4 or 0, which are half a turn apart, by the side's direction
        // of attack.
        const int direction = in.level ? (in.stick >> 5) & 7 : (a->attackDir ? 4 : 0);
        FACEOFF_TryDraw(a, direction);
    } else if (in.pressed & UBTN_DEKE) {
        FACEOFF_TryStickWin(a);
    } else if (in.pressed & UBTN_SHOOT) {
        FACEOFF_SetReady(a);
    }
}

void fight_controls(Actor* a) {
    if (gUserInput.pressed & UBTN_PASS) FIGHT_StartPunch(a, 3);
    if (gUserInput.pressed & UBTN_SHOOT) FIGHT_StartPunch(a, 1);
}

bool fighting(const Actor* a) {
    if (!FIGHT_IsActive()) return false;
    // Starting from -1 means a fighter left unset matches no actor.
    int f0 = -1, f1 = -1;
    FIGHT_GetFighters(&f0, &f1);
    return a->index == f0 || a->index == f1;
}

// The human skater's common buttons: the pending-action flag and the take
// of the own goalie. False when control passed to another actor.
bool skater_common(Actor* a, UserRecord& u, int user) {
    if (gUserInput.held & UBTN_ACTION)
        AI_SetActionRequest(a);
    else
        AI_ResetActionRequest(a);
    if (gUserInput.released & UBTN_GOALIE) {
        USER_TakeGoalie(user);
        u.latchedButtons &= ~UBTN_GOALIE;
        // Tells the caller to stop, since this actor no longer belongs to the user whose buttons
        // are being read.
        if (u.actor != int8_t(a->index)) return false;
    }
    return true;
}

// The link must hold both ways: the record names this actor and the actor carries the record's
// index. A one-sided link gives -1, and the caller then treats him as having no user.
int user_of(const Actor* a) {
    for (int u = 0; u < USER_COUNT; ++u)
        if (gUsers[u].actor == int8_t(a->index) && gUsers[u].index == uint8_t(a->user)) return u;
    return -1;
}

} // namespace

UserInput USER_DecodeWord(uint32_t word, uint32_t previousHeld, bool flip) {
    UserInput in;
    in.held = (word >> UWORD_BUTTONSHIFT) & 0xFFF;
    // Pressed and released are the changes since the previous word: held 0x003 after 0x001 gives
    // pressed 0x002 and nothing released.
    in.pressed = in.held & ~previousHeld;
    in.released = previousHeld & ~in.held;
    // Adding 128 of 256 steps is half a turn, and the mask wraps it: 200 becomes 72. The aim field
    // is not turned.
    in.stick = int((word & UWORD_STICK) + (flip ? 128 : 0)) & 255;
    in.aim = int((word & UWORD_AIM) >> 8);
    in.level = int((word & UWORD_LEVEL) >> 16);
    return in;
}

float USER_StickAngle(const UserInput& in) {
    // 256 steps make a full circle, so 64 gives a quarter turn.
    return float(in.stick) * (2.0f * kPi / 256.0f);
}

// Must run once per user and tick. It stores the held buttons for the next comparison, so a second
// call on the same word would find no presses or releases.
void USER_DecodeButtons(int user) {
    if (user < 0 || user >= USER_COUNT) {
        gUserInput = UserInput{};
        return;
    }
    UserRecord& u = gUsers[user];
    // Option 8 turns every stick half a turn.
    gUserInput = USER_DecodeWord(gMatchFrame.frame.words[user], u.heldButtons, gGameOptionFlags.IsSet(8));
    // The log shows each change of the user's buttons or stick.
    const bool changed =
        gUserInput.held != u.heldButtons || gUserInput.level != u.lastLevel || gUserInput.stick != u.lastStick;
    if (changed && MATCHLOG_IsOpen()) {
        char line[64];
        std::snprintf(line, sizeof line, "user %d input %03x stick %d level %d at %d", user,
                      unsigned(gUserInput.held), gUserInput.stick, gUserInput.level, u.actor);
        MATCHLOG_Text(gMatch.tick, line);
    }
    // Stored after the comparison above, which needs the values of the previous tick.
    u.lastLevel = uint8_t(gUserInput.level);
    u.lastStick = uint8_t(gUserInput.stick);
    u.heldButtons = gUserInput.held;
    // A press stays latched while the button is held. Once a handler clears the bit it stays clear
    // until the button goes up and down again, because pressed is set for one tick.
    u.latchedButtons = (u.latchedButtons | gUserInput.pressed) & gUserInput.held;
}

void USER_ControlFighter(Actor* a) {
    // An actor the runner reaches has had his control this tick already.
    if (a && fighting(a) && !ACTOR_IsOnIce(a)) USER_ControlActor(a);
}

void USER_CelebrationControls(Actor* a, int user) {
    Actor* scorer = gGoalCelebration.Scorer();
    if (!a || !scorer || user < 0 || user >= USER_COUNT) return;
    if (scorer != a) {
        // Another user's scorer is his to celebrate with.
        if (scorer->user >= 0) return;
        // The user is moved to a scorer nobody controls, so his steering on later ticks goes to
        // the scorer.
        USER_SwitchTo(user, scorer);
    }
    const uint32_t pressed = gUserInput.pressed;
    if (pressed & UBTN_PASS)
        gGoalCelebration.Play(1);
    else if (pressed & UBTN_SPRINT)
        gGoalCelebration.Play(2);
    else if (pressed & UBTN_DEKE)
        gGoalCelebration.Play(3);
    // Separate from the chain above, so one tick can both start a celebration and end the wait.
    if (pressed & UBTN_SHOOT) MATCH_EndStoppageWait();
}

// The order of the tests sets the priority: celebration, fight and faceoff each take the tick and
// return before normal play is considered.
void USER_ControlActor(Actor* a) {
    if (!a) return;
    const int user = a->user >= 0 ? user_of(a) : -1;
    if (user < 0) {
        // Clears the shared input so that the buttons of the actor handled before do not leak into
        // this one.
        gUserInput.held = gUserInput.pressed = gUserInput.released = 0;
        gUserInput.level = 0;
        return;
    }
    // Decoded before the early returns below, so the stored buttons keep pace. Otherwise a button
    // held through a busy spell would look like a new press afterwards.
    USER_DecodeButtons(user);
    UserRecord& u = gUsers[user];
    // A restored match stands its skaters still until they are wanted: the
    // user's first push of the stick or press of a button lets his go.
    if ((gUserInput.level || gUserInput.pressed) && MOVE_InStandingLoop(a)) MOVE_EndStandingLoop(a);
    const Actor* scorer = gGoalCelebration.Scorer();
    if (gGoalCelebration.IsActive() && scorer->index < 40 && side_of(scorer) == side_of(a)) {
        USER_CelebrationControls(a, user);
        // The call above may have moved the user to the scorer; this actor is then no longer his
        // to steer.
        if (u.actor == int8_t(a->index)) USER_SteerSkater(a);
        return;
    }
    if (fighting(a)) {
        fight_controls(a);
        return;
    }
    if (FACEOFF_GetState() > 1) {
        faceoff_controls(a);
        return;
    }
    if (AI_IsPlayerBusy(a)) return;
    if (is_goalie(a)) {
        AI_SetControlMode(a, (gUserInput.held & UBTN_ACTION) ? 1 : 2);
        if (ACTOR_HasPuck(a))
            goalie_carrier_controls(a, u);
        else
            goalie_controls(a, u, user);
    } else {
        if (!skater_common(a, u, user)) return;
        if (ACTOR_HasPuck(a))
            carrier_controls(a, u, user);
        else
            skater_controls(a, u, user);
    }
    // A button handled above can switch the user to another actor, and the stick must not go on
    // steering the old one.
    if (u.actor != int8_t(a->index)) return;
    // In deke mode the stick shapes the deke, so normal steering is left out.
    if (u.flags & USERF_DEKE) {
        USER_DekeInput(a);
        return;
    }
    if (AI_IsBehaviour(a, 9)) return; // receiving a pass
    USER_SteerSkater(a);
    if (is_skater(a) && (gUserInput.held & UBTN_HOLD)) AI_SetSteerHold(a);
}

void USER_CheckSkipButtons(const InputFrame* frame) {
    if (!frame) return;
    // A controller of this machine skips; at 0:00.00 any controller does.
    const GameSetupRecord& setup = MATCH_SetupRecord();
    const bool clockZero = gMatch.clockSeconds == 0 && gMatch.clockTicks == 0;
    bool asked = false;
    for (int u = 0; u < USER_COUNT; ++u) {
        if (!(frame->active & (1u << u))) continue;
        // Works on the raw word, so a button that is held down counts on each call, not just on
        // the tick of the press.
        const uint32_t buttons = (frame->words[u] >> UWORD_BUTTONSHIFT) & 0xFFF;
        if ((buttons & UBTN_SHOOT) && (clockZero || setup.slotMachines[u] == setup.machine)) asked = true;
    }
    if (asked)
        MATCH_RequestSkip();
    else
        gFlow.skipState = 0;
}

int USER_ShotSpot(const Actor* a) {
    if (!a || a->index >= 40) return -1;
    // Spot aiming is a setting of the side's control word; without that bit the answer is -1, the
    // same as for an actor who is not a player.
    if (!(MATCH_SetupRecord().teamWords[side_of(a)] & 0x400)) return -1;
    // Aim's 256 steps become spots 0-7, so an aim of 100 gives 3. Spot 8 stands for a centred
    // stick.
    return gUserInput.level ? gUserInput.aim >> 5 : 8;
}

// Looks for a target along the stick, or along the facing if the stick is centred. With no target
// found, the puck is sent in that direction instead.
void USER_Pass(Actor* a, int longPass) {
    const float angle = aim_angle(a);
    if (Actor* target = USER_FindPassTarget(a, angle))
        PASS_StartTo(a, target, longPass);
    else
        PASS_StartToPoint(a, angle, longPass);
}

Actor* USER_OpponentInPath(const Actor* a, float angle) {
    if (!a || a->index >= 40) return nullptr;
    // Opponents within 90 degrees and 960 units, the puck carrier first.
    return AI_FindOpponentInPath(a, angle, 1 - side_of(a), 90 * kDeg, 960, 30 * kDeg, 960);
}

int USER_BodyCheck(Actor* a, int kind) {
    Actor* target = USER_OpponentInPath(a, aim_angle(a));
    // Gives 0 when nobody is in the path, which leaves the caller's button latched for another
    // use.
    return target ? MOVE_TryBodyCheck(a, target, kind) : 0;
}

void USER_StickCheck(Actor* a) {
    Actor* shooter = SHOT_IsActive() ? SHOT_GetShooter() : nullptr;
    const float py = gPuck && gPuck->trajectory ? gPuck->trajectory->Y() : 0.0f;
    // A side with attackDir set attacks toward +y, so its own half is the negative one. A puck at
    // exactly 0 counts as the other side's half.
    const bool defendingHalf = a->attackDir ? py < 0 : py >= 0;
    if (shooter && side_of(shooter) != side_of(a) && defendingHalf) {
        MOVE_BeginShotBlock(a);
        return;
    }
    // Comes after the shot block, so that stays possible in a shootout while stick checks do not.
    if (MATCH_InShootout()) return;
    MOVE_ChooseStickCheck(a, USER_OpponentInPath(a, facing(a)));
}

// Gives 2 for straight ahead or no push, 1 for the half turn of larger angles and 0 for the other.
// Stick 90 and facing 0 degrees give 1; stick 270 gives 0.
int USER_DekeSide(float stickAngle, float facingAngle, bool pushed) {
    if (!pushed) return 2;
    float d = (stickAngle - facingAngle) / kDeg;
    d = std::fmod(d, 360.0f);
    // fmod keeps the sign, so negative differences are brought into 0-360 here. Stick 10 and
    // facing 350 give -340, then 20, which is within 30 degrees of straight ahead.
    if (d < 0) d += 360.0f;
    if (d < 30.0f || d >= 330.0f) return 2;
    return d < 180.0f ? 1 : 0;
}

void USER_DekeInput(Actor* a) {
    const bool pushed = gUserInput.level != 0;
    MOVE_Deke(a, USER_DekeSide(USER_StickAngle(gUserInput), facing(a), pushed));
    // With the stick centred the facing stands in for it, so the deke carries straight on.
    MOVE_SetDekeInput(a, pushed ? USER_StickAngle(gUserInput) : facing(a));
}

void USER_SteerSkater(Actor* a) {
    if (!a->steering) return;
    // Each tick starts with the flags clear, so a request from the last tick does not linger.
    a->steering->flags = 0;
    if (is_goalie(a)) {
        USER_SteerGoalie(a, USER_StickAngle(gUserInput), gUserInput.level);
    } else if (!gUserInput.level) {
        AI_HoldFacing(a);
    } else {
        AI_SteerInDirection(a, USER_StickAngle(gUserInput), gUserInput.level, 0, 4, nullptr);
    }
}

void USER_GoalieTarget(const Actor* a, float angle, int32_t* x, int32_t* y) {
    // The target is measured from where he is now, so it moves ahead of him while the stick is
    // held.
    const int32_t px = a->trajectory ? a->trajectory->m_roundedX : 0;
    const int32_t py = a->trajectory ? a->trajectory->m_roundedY : 0;
    *x = px + int32_t(std::lround(std::sin(angle) * 960.0f));
    *y = py + int32_t(std::lround(std::cos(angle) * 960.0f));
    // Held inside his own zone.
    if (a->attackDir) {
        // With attackDir set his goal is at the negative end, so y may not rise above the near
        // blue line; the other side mirrors this.
        if (*y >= -RINK_BLUE_LINE) *y = -RINK_BLUE_LINE;
    } else if (*y <= RINK_BLUE_LINE) {
        *y = RINK_BLUE_LINE;
    }
}

void USER_SteerGoalie(Actor* a, float angle, int level) {
    if (!a->player || !PLAYER_AI(a->player)) return;
    // In attempt mode, a puck lying exactly on the centre spot means the goalie is not steered at
    // all.
    if (SHOT_InAttemptMode() && gPuck && gPuck->trajectory && gPuck->trajectory->X() == 0.0f &&
        gPuck->trajectory->Y() == 0.0f)
        return;
    Actor* look = nullptr;
    if (a->steering && a->steering->controlMode != 1) {
        const float py = gPuck && gPuck->trajectory ? gPuck->trajectory->Y() : 0.0f;
        // Turns the puck's y into distance toward the end he attacks, so one test serves both
        // sides. He watches a live puck until it passes the far goal line; otherwise he looks to a
        // net.
        const float attackY = a->attackDir ? py : -py;
        if (attackY < RINK_GOAL_LINE && !ACTOR_HasPuck(a) && MATCH_IsPlayLive())
            look = gPuck;
        else
            look = a->attackDir ? gNet45 : gNet44;
    }
    const int32_t px = a->trajectory ? a->trajectory->m_roundedX : 0;
    const int32_t py = a->trajectory ? a->trajectory->m_roundedY : 0;
    if (!level) {
        // With the stick centred his own position is the target, so he stays in place while look
        // is still passed on.
        AI_SkateTo(a, px, py, 0, 3, 1, look, -1);
        return;
    }
    int32_t x = 0, y = 0;
    USER_GoalieTarget(a, angle, &x, &y);
    AI_SkateTo(a, x, y, 2, 3, 4, look, -1);
}
