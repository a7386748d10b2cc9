/*
 * Drives a match through its phases, from the opening through line-up, faceoff, live play and
 * stoppage to the break and the end. MATCH_PhaseTick runs the current phase's handler from a
 * table, and handlers move on through MATCH_SetPhase, which calls the old phase's leave and the
 * new one's enter and run. The handlers share gFlow, with the tick count, line readiness and skip
 * flags, and gMatch, with the clock, period and whistle state. MATCH_StopPlay turns a whistle into
 * a stoppage or a fight, and MATCH_EvaluateEnd decides from period, clock and score whether the
 * match goes on. Pauses are a hold value followed by a countdown, whose end resumes an
 * intermission or a pending skip.
 */
#include "match/flow/flow.h"
#include "engine/seq/setplay.h"
#include "match/control/control.h"

#include "ai/tactics/settings.h"
#include "ai/team/team.h"
#include "arena/services.h"
#include "broadcast/services.h"
#include "frontend/services.h"
#include "match/clock/clock.h"
#include "match/gevent/gevent.h"
#include "match/injury/injury.h"
#include "match/lineup/lineup.h"
#include "match/log/matchlog.h"
#include "match/penalty/penalty.h"
#include "match/play/play.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/snapshot/snapshot.h"
#include "match/bench/bench.h"
#include "match/line/line.h"
#include "match/pull/pull.h"
#include "match/user/user.h"
#include "match/fight/fight.h"
#include "match/stats/stats.h"
#include "match/state/state.h"
#include "match/stoppage/stoppage.h"
#include "match/tuning/tuning.h"
#include "shell/insamp/insamp.h"
#include "shell/league/setup.h"
#include "match/move/celebration.h"

#include <algorithm>
#include <cstring>

MatchFlowState gFlow;

namespace {

// Calls of MATCH_HoldTick between lifting a hold and resume_play; the hold still counts as active
// during them.
constexpr int RESUME_FRAMES = 20;

const GameSetupRecord& setup() {
    return MATCH_SetupRecord();
}
uint32_t rules() {
    return setup().rules;
}
// Bits 19 to 21 of the rules word, so 0 to 7. MATCH_EvaluateEnd tells kinds 2 and 6 apart when the
// third period ends level, and 3, 4 and 5 when the overtime does.
int overtime_kind() {
    return int((rules() >> 19) & 7);
}
bool cutscenes_on() {
    return (rules() & 0x10000) != 0;
}
// The set-up's presentation byte.
int presentation() {
    return setup().offplayScript;
}
bool shootout_mode() {
    return setup().gameMode == 3;
}
// Period 255 marks a shootout that follows a tied match; game mode 3 is one from the start.
bool in_shootout() {
    return shootout_mode() || gMatch.period == 255;
}
bool clock_out() {
    return gMatch.clockSeconds == 0 && gMatch.clockTicks == 0;
}
bool time_remains() {
    return !clock_out();
}
bool match_over() {
    return MATCH_EvaluateEnd() == 0;
}
bool very_start() {
    return gMatch.period == 0 && !MATCH_PeriodStarted();
}
bool hold_active() {
    return MATCH_IsHoldActive();
}
// The wait after a whistle shrinks by 10 ticks per stoppage down to 60, while MATCH_NoteBodyCheck
// lengthens it by 10 up to 240. From the initial 150, one check gives 160 and the next shrink
// brings it back to 150.
void shrink_delay() {
    gMatch.postWhistleDelay = std::max(60, gMatch.postWhistleDelay - 10);
}
void story(int index, int a = -1, int b = -1) {
    STORY_PostEvent(index, a, b);
}
MatchPlayer* player(int index) {
    return PLAYER_ByIndex(index);
}
// The fight's phase as the fight phase last saw it.
int g_fightPhase = 0;

// The stoppage camera's point: where the users' players are (the puck
// without users).
void stoppage_point() {
    CVector3 p;
    USER_MeanPosition(&p);
    CMSetCustomPoint(&p);
}

// The whistle's close-up lasts the stoppage: between plays and at the
// faceoff the game camera, which never leaves its mode, zooms back out and
// follows the puck again, so that the players gathering are in the picture.
void end_whistle_close_up() {
    CMSetCustomPoint(nullptr);
    CAMMAN_EndZoom(0);
}

bool side_has_users(int side) {
    return USER_GetSideUserCount(side) > 0;
}
// The side's control bits say it is played on this machine.
bool side_here(int side) {
    // Bit 8 must be set and bit 9 clear.
    return (setup().teamWords[side] & 0x300) == 0x100;
}

// Turns a level match into a shootout. It resets the attempt count, so callers must not run it
// again once attempts have been taken.
void start_shootout() {
    LINEUP_Shootout();
    gMatch.shootout = 1;
    gMatch.clockHeld = 1;
    gMatch.shootoutAttempts = 0;
    gMatch.period = 255;
}

// Changes the phase without running any handler and mirrors it into gMatch, where a negative phase
// is stored as 255.
void set_phase_raw(int phase) {
    gFlow.phase = phase;
    gMatch.phase = uint8_t(phase < 0 ? 255 : phase);
}

// ---- phase handlers ----

void enter0() {
    if (in_shootout()) {
        // The parity of the attempts taken picks the side: attempt 0 belongs to side 0, attempt 1
        // to side 1, and so on.
        gMatch.shooterSide = uint8_t(gMatch.shootoutAttempts & 1);
        LINE_SetShootoutShooter(gMatch.shootoutAttempts);
    }
}
void run0() {
    CHARSET_ResetDisplayModes();
    if (gFlow.phaseTicks > 1) MATCH_SetPhase(PHASE_BREAK);
}
void leave0() {
    if (in_shootout()) {
        GEVENT_Raise(90, nullptr, nullptr, 0, 0);
        gMatch.shooterSide = uint8_t(gMatch.shootoutAttempts & 1);
        LINE_SetShootoutShooter(gMatch.shootoutAttempts);
    }
}

void enter1() {
    OVMAN_PostEvent(3, 0, 0);
    // The scene plays at the very start; otherwise it needs no skip, a one-in-four draw, a clock
    // that isn't held and a period under way. The tests short-circuit, so a random number is drawn
    // only when it isn't the very start and no skip was asked for; reordering them would change
    // the sequence of draws.
    bool play = very_start() ||
                (!gFlow.skipRequested && PRAND_Next() % 4 == 0 && !gMatch.clockHeld && MATCH_PeriodStarted());
    // The request has to last until the test above has read it; this is where a skipped break
    // stops affecting later scenes.
    gFlow.skipRequested = 0;
    SPStop();
    if (play) {
        CHARSET_ResetDisplayModes();
        DIR_StartPreFaceoffScene();
    } else {
        MATCH_SetPhase(PHASE_LINEUP);
    }
}
void run1() {
    if (MATCH_CanSkipScene()) SPStop();
    if (!DIR_SceneRunning() || gMatch.clockHeld) MATCH_SetPhase(PHASE_LINEUP);
}

void run2() {
    if (presentation() == 0) {
        SPStop();
        MATCH_SetPhase(PHASE_FACEOFF);
        return;
    }
    // The fallback scene runs while the players line up; once it has ended
    // the faceoff follows.
    if (!SPIsNoneSelected()) return;
    if (gFlow.fallbackStarted) {
        if (!DIR_SceneRunning()) MATCH_ToFaceoff();
        return;
    }
    // MATCH_SetPhase already runs this handler at tick 0, so the scene starts on a later run. The
    // flag makes it start once per line-up, and enter3 clears it.
    if (gFlow.phaseTicks >= 1) {
        DIR_StartFallbackScene();
        gFlow.fallbackStarted = 1;
        if (!hold_active()) OVMAN_PostEvent(48, 0, 0);
    }
}

void enter3() {
    gFlow.fallbackStarted = 0;
    SNAPSHOT_StampFaceoffTime();
    MATCH_RequestRestore();
    FACEOFF_SetStarted();
    USER_EnableControl(1);
    DIR_EndScene();
}
void run3() {
    if (gFlow.phaseTicks == 0) {
        CAMMAN_SetGameCamera(0);
        end_whistle_close_up();
    }
    // enter3 asked for a restore, and the faceoff must not advance until that request is gone. The
    // camera work above still happens at tick 0.
    if (MATCH_IsRestoreRequested()) return;
    FACEOFF_Update();
}

void enter4() {
    gMatch.stopped = 0;
    // A held clock means a penalty shot or a shootout attempt: the puck goes to the centre spot
    // without a holder.
    if (gMatch.clockHeld) {
        USER_EnableControl(1);
        PLAY_StartAttempt();
        ACTOR_SetPosition(gPuck, 0.0f, 0.0f);
        ACTOR_SetHolderIndex(gPuck, -1);
        GEVENT_Raise(94, nullptr, nullptr, 0, 0);
    }
    FOUL_PlayResumes();
    if (!in_shootout()) {
        PENALTY_PostCaptions();
        if (gFlow.stopReason == 7) GEVENT_Raise(8, nullptr, nullptr, 0, 0);
    }
    GEVENT_Raise(177, nullptr, nullptr, 0, 0);
    gFlow.skipRequested = 0;
}
void run4() {
    if (gFlow.deferredHold) gFlow.deferredHoldDue = 1;
    BENCH_Update();
}

void enter5() {
    // Two here allows one real extension: MATCH_ExtendStoppage counts down before it tests, so its
    // second call adds nothing.
    gFlow.stoppageExtensions = 2;
    gFlow.fightHandled = 0;
    if (gFlow.stopReason == 7) gGoalCelebration.SetActive();
    // The whistle's camera work: zoom in and glide toward the stoppage.
    if (gFlow.stopReason != 7) {
        stoppage_point();
        CAMMAN_PhaseZoom();
    }
    GEVENT_Raise(176, nullptr, nullptr, gFlow.stopReason, 0);
    if (!in_shootout())
        for (int side = 0; side < 2; ++side) PULL_ReviewAtStoppage(side);
    if (gFlow.stopReason == 37) {
        PENALTY_SetUpShot();
        gMatch.clockHeld = 1;
        gFlow.skipRequested = 1;
    }
}
void run5() {
    if (MatchPlayer* c = MATCH_GetCarrier()) {
        Actor* a = PLAYER_Actor(c);
        // After 30 ticks a carrier without a user lets go of the puck. Users' players keep it, as
        // do slots 18 and 19 of either side.
        if (c->index < 40 && c->index % 20 < 18 && a && a->user < 0 && gFlow.phaseTicks > 30)
            ACTOR_ReleasePuck(a, nullptr, 1);
    }
    stoppage_point();
    int wait;
    if (gFlow.stopReason == 7) {
        // Player indices run in twenties by side, so index 7 gives side 0 and index 27 side 1;
        // without a carrier side 0 is assumed.
        int scorer = gMatch.carrier >= 0 ? gMatch.carrier / 20 : 0;
        wait = side_has_users(scorer) ? 90 : 15;
    } else if (gMatch.shootout || match_over()) {
        wait = 15;
    } else {
        // Read afresh on each run, so a body check during the stoppage still lengthens the current
        // wait.
        wait = gMatch.postWhistleDelay;
    }
    if (gFlow.phaseTicks > wait) {
        shrink_delay();
        // run9 needs this flag to close the period: with the clock out and no flag, it would
        // neither call end_of_period nor offer the usual ways on.
        if (clock_out()) gFlow.periodOver = 1;
        if (!match_over()) MATCH_RequestSnapshot();
        MATCH_SetPhase(PHASE_BREAK);
    }
}
void leave5() {
    gFlow.introShot = -1;
    gGoalCelebration.ClearFlags();
    if (match_over()) {
        story(9);
        story(8, gTeams[0].goals > gTeams[1].goals ? 0 : 20);
        CHARSET_ResetDisplayModes();
    }
    // This comes after the match_over test above on purpose. While the phase is still the
    // stoppage, MATCH_EvaluateEnd adds the attempt just taken itself; counting it earlier would
    // count it twice.
    if (gMatch.shootout) ++gMatch.shootoutAttempts;
    gFlow.lineRequest[0] = gFlow.lineRequest[1] = 0;
    PENALTY_ApplyPending();
    USER_EnableControl(0);
    gPossession.carrier = nullptr;
}

void enter6() {
    USER_EnableControl(0);
    gPossession.carrier = nullptr;
    DIR_StartStoryScene(0);
    g_fightPhase = FIGHT_GetPhase();
}
void run6() {
    // Once the fighters square up (their fight's phase reaches 3) after the
    // director's scene: control back and the camera on the two of them.
    const int was = g_fightPhase;
    // Stored even while the scene runs, so that each run compares with the one before it. The
    // two-shot is therefore set up on the run that sees the phase arrive at 3, not again on later
    // ones.
    g_fightPhase = FIGHT_GetPhase();
    if (DIR_SceneRunning()) return;
    // Placing may move the fight on, so its phase is read again before the comparison below.
    if (FIGHT_BeginPlacing()) g_fightPhase = FIGHT_GetPhase();
    USER_EnableControl(1);
    int a, b;
    if (was <= 2 && g_fightPhase == 3 && FIGHT_GetFighters(&a, &b)) DIR_ShowTwoShot(a, b);
}
void leave6() {
    USER_EnableControl(1);
    DIR_EndScene();
}

void enter7() {
    PENALTY_ApplyPending();
    FIGHT_SetPhase(7);
    shrink_delay();
    MATCH_RequestSnapshot();
    gFlow.sideReady[0] = gFlow.sideReady[1] = 0;
}
// MATCH_SetPhase runs this straight after enter7, so a finished fight passes into the break within
// the same call.
void run7() {
    SPStop();
    MATCH_SetPhase(PHASE_BREAK);
}
void leave7() {
    gFlow.introShot = -1;
}

// Either sets the quit code at once or posts a pause of kind 3 and starts the closing scene. This
// phase has no run handler, so it doesn't move on by itself.
void enter8() {
    if (in_shootout() || setup().gameMode == 5 || setup().gameMode == 6) GEVENT_Raise(203, nullptr, nullptr, 0, 0);
    if (SHELL_LeaveAtEnd()) {
        gFlow.quitCode = 2;
        return;
    }
    MATCH_PostPause(3);
    DIR_StartPeriodEndScene();
}

void enter9() {
    gFlow.sceneEnded = 0;
    end_whistle_close_up();
    if (clock_out()) CHARSET_ResetDisplayModes();
    OVMAN_PostEvent(3, 0, 0);
    if (gMatch.shootout) {
        gMatch.shooterSide = uint8_t(gMatch.shootoutAttempts & 1);
        LINE_SetShootoutShooter(gMatch.shootoutAttempts);
        OVMAN_PostEvent(33, 0, 0);
    }
    bool over = match_over();
    // The story scene gets a chance of 75 when a period has just run out and the match goes on,
    // otherwise 0.
    int chance = !over && MATCH_PeriodStarted() && clock_out() ? 75 : 0;
    if (very_start() || (clock_out() && gFlow.periodOver) || gMatch.clockHeld || gMatch.shootout || over) {
        DIR_StartStoryScene(chance);
        // No line choice is wanted in these cases, so both sides count as ready; otherwise run9
        // would wait for them.
        gFlow.sideReady[0] = gFlow.sideReady[1] = 1;
        return;
    }
    if (gFlow.lineOfferDelay == 0 && !gFlow.intermission) MATCH_OfferLines();
    if (gFlow.endViaBreak)
        DIR_StartEndScene();
    else if (cutscenes_on())
        DIR_StartStoryScene(chance);
}

// The notes between plays: the penalties this stoppage applied.
int notes_available() {
    return std::min<int>(gPenalty.appliedCount, PENDING_MAX);
}
bool notes_shown() {
    // introShot is the index of the last note shown, or -1 before the first. With no penalties the
    // test is 0 >= 0, so the break doesn't wait.
    return gFlow.introShot + 1 >= notes_available();
}

// Closes a period once the break's scene is over. It sets up the shootout if one is due, else
// refreshes the teams and the ice, then opens the intermission. run9 stays in that state until
// resume_play clears the flag.
void end_of_period() {
    gFlow.periodOver = 0;
    if (!SHELL_LeaveAtEnd() && setup().gameMode == 1) {
        gFlow.quitCode = 2;
        return;
    }
    if (MATCH_EvaluateEnd() == 2) {
        start_shootout();
    } else {
        LINE_ResetEnergy();
        CLOCK_UpdateIceWear(1);
        ARENA_ResetCounts();
    }
    int p = presentation();
    if (!SHELL_LeaveAtEnd() && (p == 0 || p == 1 || p == 4)) MATCH_PostPause(2);
    gFlow.intermission = 1;
    // Restarts the break's timers for the intermission without leaving the phase.
    gFlow.phaseTicks = 0;
    gFlow.lineOfferDelay = 2;
    gFlow.sideReady[0] = gFlow.sideReady[1] = 0;
    gFlow.side1MenuClosed = 0;
    CHARSET_ResetDisplayModes();
}

// Runs the break in numbered steps. Their order matters: line choices and notes come before the
// test that ends the scene, and the phase moves on in step 9 only when no scene runs.
void run9() {
    if (gFlow.periodOver || gFlow.intermission || time_remains()) {
        const bool over = match_over();
        // 1.
        if (in_shootout() && gFlow.phaseTicks == 10 && gMatch.shootoutAttempts == 0) OVMAN_PostEvent(31, 0, 0);
        if (gFlow.phaseTicks == 1 && gMatch.period > 0 && !MATCH_PeriodStarted() && !in_shootout())
            GEVENT_Raise(23, nullptr, nullptr, gMatch.period, 0);
        // 2. The penalty notes of this stoppage, one every 45 ticks.
        if (gFlow.phaseTicks >= 5) {
            // Tick 5 gives note 0, tick 50 note 1 and tick 95 note 2. The comparison with
            // introShot shows a note once rather than on all 45 ticks.
            const int note = (gFlow.phaseTicks - 5) / 45;
            if (note != gFlow.introShot && note < notes_available()) {
                gFlow.introShot = note;
                UGIMAN_ShowPenaltyNote(note);
                OVMAN_PostEvent(32, 0, 0);
            }
        }
        // 3. Line offers.
        if (!gFlow.intermission) {
            // A delay of 2 drops to 1 on one run, and the next run makes the offer. The
            // intermission freezes the count.
            if (gFlow.lineOfferDelay == 1) {
                MATCH_OfferLines();
                gFlow.lineOfferDelay = 0;
            } else if (gFlow.lineOfferDelay > 1) {
                --gFlow.lineOfferDelay;
            }
            if (gFlow.phaseTicks > 90 && !gFlow.side1MenuClosed) gFlow.side1MenuClosed = 1;
            if (gFlow.sideReady[1] && !gFlow.sideReady[0] && (!side_has_users(0) || !side_here(0)))
                LINE_ChooseAI(0);
            if (gFlow.phaseTicks > 150) gFlow.side0MenuClosed = 1;
            // The menus close with their focused line as the puck drop nears;
            // a menu closed without a choice (the pause menu closes them)
            // leaves the choice to the computer.
            if (gFlow.phaseTicks > 90) GMCloseLineMenu(1);
            if (gFlow.phaseTicks > 150) GMCloseLineMenu(0);
            for (int side = 0; side < 2; ++side)
                if (gFlow.lineOfferDelay == 0 && !gFlow.sideReady[side] && !GMIsLineMenuOpen(side) &&
                    (GMLineMenuBits() & (1 << side)))
                    LINE_ChooseAI(side);
        }
        // 4.
        bool breakTimeUp = gFlow.phaseTicks > 10 || (!cutscenes_on() && !very_start());
        // 5.
        if (!DIR_SceneRunning() && (over || (!MATCH_PeriodStarted() && !in_shootout()) || clock_out()) &&
            DIR_HasStoryLine()) {
            SPStop();
            DIR_StartStoryScene(0);
        }
        // 6.
        if (gFlow.sceneEnded) {
            if (gFlow.deferredHold) gFlow.deferredHoldDue = 1;
            gFlow.sceneEnded = 0;
        }
        // 7.
        if (gFlow.sideReady[0] && gFlow.sideReady[1] && breakTimeUp && (notes_shown() || !cutscenes_on()) &&
            (!gFlow.skipRequested || !cutscenes_on()) && (MATCH_CanSkipScene() || !cutscenes_on())) {
            DIR_EndBreak();
            if (very_start()) GEVENT_Raise(64, nullptr, nullptr, 0, 0);
        }
        // 8.
        if (DIR_SceneRunning()) return;
        // 9.
        if (gFlow.periodOver || time_remains()) {
            gFlow.endViaBreak = 0;
            if (!gFlow.sideReady[0] || !gFlow.sideReady[1] || (cutscenes_on() && !notes_shown())) {
                // A scene fills the time until both sides have a line and, with cutscenes on, the
                // last note has been up.
                DIR_StartFallbackScene();
            } else if (over) {
                MATCH_SetPhase(PHASE_ENDGAME);
            } else if (!gFlow.periodOver) {
                // A goalie change keeps the match in the break, and the test is made again on the
                // next run.
                if (!TEAM_CheckGoalieChange()) MATCH_SetPhase(PHASE_CUTSCENE);
            } else {
                end_of_period();
            }
            return;
        }
        // 10. The director's update of this tick: the play tick runs it
        // (DIR_Update) right after the flow.
        return;
    }
    // The clock is out and the intermission was resumed: the next period.
    MATCH_StartPeriod();
    LINE_ResetEnergy();
    gFlow.sideReady[0] = gFlow.sideReady[1] = 0;
    DIR_EndScene();
    story(21);
    gFlow.lineOfferDelay = 2;
    // Re-enters the break, now with a fresh clock, so the next runs take the branch above.
    MATCH_SetPhase(PHASE_BREAK);
}
void leave9() {
    if (gFlow.deferredHold) gFlow.deferredHoldDue = 1;
}

struct Handlers {
    void (*enter)();
    void (*run)();
    void (*leave)();
};
// The index is the phase number, so the order of the rows must match the phase constants. A null
// entry means that the phase has nothing to do at that point, and callers test for it.
const Handlers kPhases[10] = {
    {enter0, run0, leave0},  {enter1, run1, nullptr}, {nullptr, run2, nullptr}, {enter3, run3, nullptr},
    {enter4, run4, nullptr}, {enter5, run5, leave5},  {enter6, run6, leave6},   {enter7, run7, leave7},
    {enter8, nullptr, nullptr}, {enter9, run9, leave9},
};

const Handlers* handlers(int phase) {
    return phase >= 0 && phase < 10 ? &kPhases[phase] : nullptr;
}

// Runs when the countdown after a hold ends. Clearing the intermission flag is what lets run9
// start the next period.
void resume_play() {
    gFlow.intermission = 0;
    if (clock_out() && !match_over()) {
        SPStop();
        gFlow.periodOver = 0;
        // MATCH_EvaluateEnd also answers 2 during an undecided shootout, so the flag is tested
        // too; without it a pause would wipe the attempts already taken.
        if (MATCH_EvaluateEnd() == 2 && !gMatch.shootout) start_shootout();
    }
    MATCH_TakeSkip();
}

} // namespace

// The one way to change phase with its handlers. The leave handler still sees the old phase and
// its ticks. An enter handler may itself call this function, as enter1 does, which is why the run
// handler below is looked up by gFlow.phase and not by the argument.
void MATCH_SetPhase(int phase) {
    if (const Handlers* old = handlers(gFlow.phase); old && old->leave) old->leave();
    set_phase_raw(phase);
    MATCHLOG_Phase(gMatch.tick, phase);
    if (phase < 0) return;
    if (const Handlers* h = handlers(phase); h && h->enter) h->enter();
    gFlow.phaseTicks = 0;
    if (const Handlers* h = handlers(gFlow.phase); h && h->run) h->run();
}

// The count rises after the handler. A phase entered during this call has already run at tick 0
// and sees 1 on the next tick.
void MATCH_PhaseTick() {
    if (const Handlers* h = handlers(gFlow.phase); h && h->run) h->run();
    ++gFlow.phaseTicks;
}

// Stops play for the given reason and enters the stoppage, or the fight for reason 16, which skips
// the end-of-match test.
void MATCH_StopPlay(int reason) {
    PUSH_Update();
    // Must come before clockHeld is set anew below, since it reads the value from the play that
    // has just ended.
    story(14, gMatch.clockHeld ? gMatch.carrier : -1);
    if (reason == 1) {
        story(9);
        if (gMatch.period == 2) story(10);
    }
    if (reason == 37)
        gMatch.clockHeld = 1;
    else
        gMatch.clockHeld = in_shootout() ? 1 : 0;
    // MATCH_EvaluateEnd below relies on this while the phase is still live: it makes the shootout
    // attempt just finished count.
    gMatch.stopped = 1;
    GEVENT_Raise(9, nullptr, nullptr, reason, 0);
    gPlayCheck.whistle = 0;
    // The spot the whistle chose stays.
    FACEOFF_Start(true);
    TEAM_ClearPossession();
    gFlow.stopReason = reason;
    gMatch.stoppageReason = uint8_t(reason);
    gFlow.lineRequest[0] = gFlow.lineRequest[1] = 0;
    gFlow.sideReady[0] = gFlow.sideReady[1] = 0;
    gFlow.afterReady = 0;
    gFlow.skipRequested = 0;
    gFlow.fightHandled = 0;
    gMatch.lateHitPlayer = -1;
    MATCHLOG_Stop(gMatch.tick, reason);
    if (reason == 16) {
        MATCH_SetPhase(PHASE_FIGHT);
        return;
    }
    if (MATCH_EvaluateEnd() == 0) {
        // Read after MATCH_EvaluateEnd, which may have added the shootout's deciding goal; read
        // earlier, a won shootout would still look like a tie.
        const int g0 = gTeams[0].goals, g1 = gTeams[1].goals;
        const uint8_t* kind = setup().teamFlag;
        if ((g0 > g1 && kind[0] == 2) || (g1 > g0 && kind[1] == 2)) gMatch.resultFlag = 1;
        if (gMatch.resultFlag || kind[0] == 5 || kind[0] == 6) {
            gFlow.skipRequested = 1;
            if (gMatch.resultFlag) GEVENT_Raise(179, nullptr, nullptr, 0, 0);
        }
        MATCH_ChooseStars();
        GEVENT_Raise(g0 == g1 ? 66 : 67, nullptr, nullptr, 0, 0);
    }
    MATCH_SetPhase(PHASE_STOPPAGE);
}

// Returns 0 when the match is over, 1 when it plays on and 2 when a shootout is due or still
// undecided. It can change the score, as the shootout branch awards the winner a goal.
int MATCH_EvaluateEnd() {
    const int g0 = gTeams[0].goals, g1 = gTeams[1].goals;
    if (PRACTICE_IsStopAfterGoal()) return 0;
    switch (gMatch.period) {
    case 0:
    case 1:
        return 1;
    case 2:
        if (time_remains()) return 1;
        if (g0 != g1) return 0;
        switch (overtime_kind()) {
        case 6: return 0;
        case 2: return 2;
        default: return 1;
        }
    case 3:
        if (g0 != g1) return 0;
        if (time_remains()) return 1;
        switch (overtime_kind()) {
        case 4:
        case 5: return 0;
        case 3: return 2;
        default: return 1;
        }
    case 255: {
        if (MATCH_IsPlayLive()) return 1;
        int n = gMatch.shootoutAttempts;
        // The count rises only as the stoppage ends, so until then the attempt just taken is added
        // here.
        if (gFlow.phase == PHASE_STOPPAGE || (gMatch.stopped && gFlow.phase == PHASE_LIVE)) ++n;
        const int s0 = gTeams[0].shootoutGoals, s1 = gTeams[1].shootoutGoals;
        int winner = -1;
        // After the first ten attempts a lead counts only when both sides have shot equally often.
        if (n > 10 && n % 2 == 0 && s0 != s1) {
            winner = s0 > s1 ? 0 : 1;
        } else {
            int r0, r1;
            if (n <= 10) {
                // Attempts each side has left, side 0 shooting first. At n = 7 they have taken 4
                // and 3, so r0 = 1 and r1 = 2. At 4-1 side 1 can reach only 3 and has lost; at 3-1
                // it can still draw level, so the shootout goes on.
                r0 = (10 - n) / 2;
                r1 = (11 - n) / 2;
            } else if (n % 2) {
                r0 = 0, r1 = 1;
            } else {
                r0 = r1 = 1;
            }
            if (s0 + r0 < s1)
                winner = 1;
            else if (s1 + r1 < s0)
                winner = 0;
        }
        if (winner < 0) return 2;
        // The shootout's winner gets the deciding goal, once.
        if (gTeams[0].goals == gTeams[1].goals) gTeams[winner].goals += 1;
        return 0;
    }
    default:
        return 1;
    }
}

void MATCH_Setup() {
    std::memset(&gFlow, 0, sizeof gFlow);
    gGoalCelebration.Clear();
    PRACTICE_Reset();
    // The memset left 0, a real phase with a leave handler, which the MATCH_SetPhase call below
    // would otherwise run.
    gFlow.phase = PHASE_NONE;
    gMatch.phase = 255;
    gFlow.deferredHold = 0;
    gMatch.postWhistleDelay = 150;
    // Play is stopped until the first faceoff drops the puck.
    gMatch.stopped = 1;
    if (shootout_mode()) {
        gMatch.shootout = 1;
        gMatch.clockHeld = 1;
        gMatch.shootoutAttempts = 0;
        gMatch.period = 255;
        gMatch.periodCount = -1;
    } else {
        gMatch.period = -1;
        gMatch.periodCount = -1;
    }
    FACEOFF_Init();
    TEAM_ClearPossession();
    FOUL_MatchStart();
    gFlow.introShot = -1;
    MATCH_StartPeriod();
    if (setup().savedFileState != 1) MATCH_RequestSnapshot();
    if (shootout_mode())
        LINEUP_Shootout();
    else
        LINEUP_Opening();
    PUSH_Update();
    MATCH_SetPhase(PHASE_OPENING);
}

void MATCH_Shutdown() {
    // No celebrating past the match: its scorer's actor goes with it.
    gGoalCelebration.Clear();
    SNAPSHOT_Forget();
    // Set raw, so no leave handler acts on a match that is being torn down.
    set_phase_raw(PHASE_NONE);
    gFlow.hold = gFlow.resumeCountdown = 0;
}

void MATCH_ResetFlowState() {
    gFlow.skipState = 0;
    gFlow.sideReady[0] = gFlow.sideReady[1] = 0;
    gFlow.lineRequest[0] = gFlow.lineRequest[1] = 0;
}

void MATCH_ResetFlow() {
    MATCH_ResetFlowState();
    // Nothing of the play before is shown again.
    REPLAY_Reset();
    PRACTICE_Reset();
    // Changes phase before the fields below are reset, so the old phase's leave handler still sees
    // the shootout and period it belongs to.
    MATCH_SetPhase(PHASE_LINEUP);
    gMatch.shootout = 0;
    gMatch.period = 0;
    gMatch.periodCount = 0;
    gMatch.clockHeld = 0;
    story(29, USER_GetSideUserCount(0) < USER_GetSideUserCount(1) ? 20 : 0);
    story(21);
}

bool MATCH_IsFaceoffPhase() {
    return gFlow.phase == PHASE_FACEOFF;
}
bool MATCH_IsBetweenPlays() {
    return gFlow.phase != PHASE_FACEOFF && gFlow.phase != PHASE_LIVE && gFlow.phase != PHASE_STOPPAGE;
}
bool MATCH_IsStoppageOrFight() {
    return gFlow.phase >= PHASE_STOPPAGE && gFlow.phase <= PHASE_AFTERFIGHT;
}
int MATCH_GetStopReason() {
    return gFlow.stopReason;
}
bool MATCH_IsGoalStoppage() {
    return gMatch.stopped && gFlow.stopReason == 7;
}
bool MATCH_IsBreakPhase() {
    return gFlow.phase == PHASE_BREAK && !gFlow.fallbackStarted;
}
// Compares whole seconds with the full length, so a period counts as not started while the clock
// still shows its full time.
bool MATCH_PeriodStarted() {
    return gMatch.clockSeconds != CLOCK_GetPeriodLength();
}
bool MATCH_IsEndViaBreak() {
    return gFlow.endViaBreak != 0;
}
int MATCH_GetPhase() {
    return gFlow.phase;
}

void MATCH_StartLivePlay() {
    MATCH_SetPhase(PHASE_LIVE);
}
void MATCH_EndFight() {
    story(14);
    MATCH_SetPhase(PHASE_AFTERFIGHT);
}
void MATCH_ToFaceoff() {
    SPStop();
    MATCH_SetPhase(PHASE_FACEOFF);
}
// Jumps to the faceoff without any handlers. With the ticks at 0, the next run of the phase still
// sets the game camera.
void MATCH_ForceFaceoffPhase() {
    set_phase_raw(PHASE_FACEOFF);
    gFlow.phaseTicks = 0;
}
void MATCH_ExtendStoppage() {
    // Turning the tick count back by 150 lengthens the wait by as much, so run5 may see negative
    // ticks.
    if (--gFlow.stoppageExtensions > 0) gFlow.phaseTicks -= 150;
}
void MATCH_EndStoppageWait() {
    // Any tick count above the wait ends it. In the first 30 ticks of a stoppage that hasn't been
    // extended the call is ignored.
    if (!(gFlow.stoppageExtensions == 2 && gFlow.phaseTicks < 30)) gFlow.phaseTicks = 9999;
}

void MATCH_SetSideReady(int side) {
    if (side != 0 && side != 1) return;
    gFlow.sideReady[side] = 1;
    gFlow.lineRequest[side] = 0;
    if (side == 1) gFlow.side1MenuClosed = 1;
}

// The request stays set after being read; MATCH_SetSideReady, a skip or the next whistle clears
// it. For a side not played here the answer is 0.
int MATCH_TakeTeamRequest(int side) {
    if (side != 0 && side != 1) return 0;
    if (gFlow.lineRequest[side] && !side_here(side)) return 0;
    return gFlow.lineRequest[side];
}

void MATCH_RequestSkip() {
    if (gFlow.skipState != 2) gFlow.skipState = 1;
}

void MATCH_OfferLines() {
    for (int side = 0; side < 2; ++side) {
        if (gFlow.sideReady[side]) continue;
        // A users' side chooses in its line menu; the line message it posts
        // makes it ready. Without a menu (no controller, a replay, the pause
        // menu up) the computer chooses, else the stoppage would never end.
        if (side_has_users(side) && side_here(side)) {
            GMOpenLineMenu(side);
            if (GMIsLineMenuOpen(side)) continue;
        }
        LINE_ChooseAI(side);
    }
}

bool MATCH_HasLineChoice(int side) {
    return (side == 0 || side == 1) && gFlow.sideReady[side];
}

void MATCH_TakeLineMessage(int side, int entry) {
    // The first choice stands: once a side is ready, further messages for it are dropped.
    if ((side != 0 && side != 1) || gFlow.sideReady[side]) return;
    LINE_Apply(side, entry, MATCH_PeriodStarted());
    MATCH_SetSideReady(side);
}

// Not a plain query: a waiting skip (state 1) becomes a taken one (state 2) and raises its event
// once; later calls just return true. With cutscenes off, or at the very start without rule bit
// 0x8000, no request is needed. A skip of the whole break makes it false.
bool MATCH_CanSkipScene() {
    if (gFlow.skipRequested) return false;
    if (cutscenes_on() && (!very_start() || (rules() & 0x8000))) {
        if (gFlow.skipState != 1) return gFlow.skipState == 2;
        gFlow.skipState = 2;
        GEVENT_Raise(195, nullptr, nullptr, 0, 0);
        return true;
    }
    return true;
}

// Skips the rest of the break: on to the faceoff.
static void skip_break() {
    if (gFlow.substitutionPending) {
        gFlow.substitutionPending = 0;
        GEVENT_Raise(196, player(gFlow.substitutionIn), player(gFlow.substitutionOut), 0, 0);
    }
    gFlow.lineRequest[0] = gFlow.lineRequest[1] = 0;
    gFlow.skipRequested = 1;
    gFlow.lineOfferDelay = 2;
    SPStop();
    // During a stoppage the flags alone are set and run5 finishes its wait; enter1 later finds the
    // request and leaves out its random scene.
    if (gFlow.phase != PHASE_STOPPAGE) MATCH_SetPhase(PHASE_BREAK);
}

// Takes the skip a confirmation left pending while a menu held the match.
// With none pending it does nothing: every resume asks, and a pause in live
// play must not throw the match into a break while the puck is in play.
void MATCH_TakeSkip() {
    if (!gFlow.skipPending) return;
    gFlow.skipPending = 0;
    skip_break();
}

void MATCH_SkipBreak() {
    skip_break();
}

// Ends the running scene, tells the story of the change for the player's side and asks for the
// break to be skipped. A null player counts as side 0, with -1 in place of his index.
static void confirm(MatchPlayer* p, int storySide0, int storySide1, bool substitution) {
    DIR_EndScene();
    if (gFlow.phase == PHASE_LIVE) return;
    if (substitution && gFlow.phase == PHASE_FACEOFF) return;
    if (MATCH_PeriodStarted() || gMatch.clockHeld)
        story(p && p->index >= 20 ? storySide1 : storySide0, p ? p->index : -1);
    bool fight = gFlow.phase == PHASE_FIGHT;
    if (!fight && gFlow.phase != PHASE_FACEOFF && !match_over() && (MATCH_PeriodStarted() || time_remains())) {
        gFlow.skipRequested = 1;
        gFlow.skipPending = 1;
        // Under a hold the skip stays pending, and resume_play takes it when the countdown ends.
        if (!hold_active()) MATCH_TakeSkip();
    }
}

void MATCH_ConfirmLine(MatchPlayer* p) {
    confirm(p, 6, 7, false);
}

void MATCH_ConfirmSubstitution(MatchPlayer* in, MatchPlayer* out) {
    if (gFlow.phase == PHASE_LIVE || gFlow.phase == PHASE_FACEOFF) {
        DIR_EndScene();
        return;
    }
    gFlow.substitutionPending = 1;
    gFlow.substitutionIn = int16_t(in ? in->index : -1);
    gFlow.substitutionOut = int16_t(out ? out->index : -1);
    confirm(in, 4, 5, true);
}

// Channel 5: the scene scripts' presentation events.
void MATCH_PresentationListener(int kind, int value) {
    switch (kind) {
    case 4:
        ARENA_SetPresentationMode(value);
        break;
    case 5:
    case 6:
        if (value >= 0 && value <= 27) SCOREBOARD_PlayAnimation(value, kind - 5);
        break;
    case 7:
        if (value)
            PARTICLE_StartBursts();
        else
            PARTICLE_StopBursts();
        break;
    case 8:
        if (value)
            RMShowPuck();
        else
            RMHidePuck();
        break;
    default:
        break;
    }
}

void MATCH_NoteBodyCheck() {
    if (gFlow.phase == PHASE_BREAK || MATCH_IsBetweenPlays()) return;
    gMatch.postWhistleDelay = std::min(240, gMatch.postWhistleDelay + 10);
}

// ---- holds ----

void MATCH_Hold(int value) {
    gFlow.resumeCountdown = 0;
    if (value <= gFlow.hold) return;
    gFlow.hold = value;
    CTRL_CallPauseHook(value);
}

void MATCH_Resume() {
    if (!gFlow.hold) return;
    gFlow.hold = 0;
    CTRL_CallResumeHook();
    gFlow.resumeCountdown = RESUME_FRAMES;
}

void MATCH_ResumeForRestart() {
    if (!gFlow.hold) return;
    gFlow.hold = 0;
    CTRL_CallRestartHook();
    gFlow.resumeCountdown = RESUME_FRAMES;
}

bool MATCH_IsHoldActive() {
    return gFlow.hold != 0 || gFlow.resumeCountdown != 0;
}

void MATCH_HoldTick() {
    if (gFlow.hold || gFlow.resumeCountdown <= 0) return;
    // The countdown reaches 0 on the twentieth call, and resume_play runs that one time.
    if (--gFlow.resumeCountdown == 0) resume_play();
}

void MATCH_PostPause(int kind) {
    gFlow.pendingPause = kind;
}

int MATCH_PendingPause() {
    return gFlow.pendingPause;
}

void MATCH_ApplyPendingPause() {
    int kind = gFlow.pendingPause;
    if (!kind) return;
    gFlow.pendingPause = 0;
    MATCH_Hold(kind);
}

// Drops hold, countdown and posted pause without the hooks or resume_play, so an intermission
// stays open.
void MATCH_ClearHold() {
    gFlow.hold = 0;
    gFlow.resumeCountdown = 0;
    gFlow.pendingPause = 0;
}

int MATCH_GetQuitCode() {
    return gFlow.quitCode;
}

// ---- the three stars ----

int MATCH_StarScore(const MatchPlayer* p) {
    return STATS_StarScore(p->index);
}

void MATCH_ChooseStars() {
    struct Entry {
        int index, score;
    } e[40];
    for (int i = 0; i < 40; ++i) e[i] = {i, MATCH_StarScore(&gPlayers[i])};
    // The stable sort keeps players with equal scores in index order, so the lower index gets the
    // star and the result is repeatable.
    std::stable_sort(e, e + 40, [](const Entry& a, const Entry& b) { return a.score > b.score; });
    for (int i = 0; i < 3; ++i) gMatch.stars[i] = gStats.stars[i] = int8_t(e[i].index);
}

// Folds the flow's state into a running hash, so calls can be chained. The order of the words is
// part of the result.
uint64_t MATCH_HashFlow(uint64_t h) {
    const int32_t words[] = {gFlow.phase,        gFlow.phaseTicks,   gFlow.stopReason,    gFlow.sideReady[0],
                             gFlow.sideReady[1], gFlow.periodOver,   gFlow.intermission,  gFlow.lineOfferDelay,
                             gFlow.hold,         gFlow.resumeCountdown, gFlow.quitCode,   gFlow.skipRequested};
    for (int32_t w : words)
        for (int b = 0; b < 4; ++b) {
            // Bytes are taken by shifting, lowest first, so the hash doesn't depend on the
            // machine's byte order.
            h ^= uint8_t(uint32_t(w) >> (8 * b));
            h *= 1099511628211ull;
        }
    return h;
}
