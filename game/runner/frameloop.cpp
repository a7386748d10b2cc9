#include "game/runner/frameloop.h"

#include "ai/slot/slot.h"
#include "ai/dist/dist.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "match/rink/rink.h"
#include "arena/camera/camcore.h"
#include "arena/camera/camman.h"
#include "arena/render/shot.h"
#include "arena/render/setup.h"
#include "broadcast/director/director.h"
#include "engine/events/events.h"
#include "engine/math/vecmath.h"
#include "engine/traj/trajectory.h"
#include "frontend/loop/loop.h"
#include "frontend/menu/cursor.h"
#include "sys/key/key.h"
#include "match/clock/clock.h"
#include "match/gevent/gevent.h"
#include "match/play/play.h"
#include "match/puck/puck.h"
#include "match/records/records.h"
#include "match/shot/play.h"
#include "match/scenario/scenario.h"
#include "match/control/control.h"
#include "match/flow/flow.h"
#include "match/run/runstate.h"
#include "match/stoppage/stoppage.h"
#include "match/traj/traj.h"
#include "match/momentum/momentum.h"
#include "match/choreo/choreo.h"
#include "match/line/line.h"
#include "match/user/control.h"
#include "match/user/user.h"
#include "match/collide/collide.h"
#include "match/fight/fight.h"
#include "match/state/setup.h"
#include "match/state/state.h"
#include "shell/clock/clock.h"
#include "shell/ctrl/ctrl.h"
#include "shell/focus/focus.h"
#include "shell/league/setup.h"
#include "shell/control/control.h"
#include "arena/dman/dman.h"
#include "sound/duck/duck.h"
#include "game/runner/reset.h"
#include "game/runner/runner.h"
#include "sound/game/aud.h"
#include "sys/timer/timer.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// The test control HOCKEY_DRAW_EVERY: one frame drawn in N (0 none).
bool draw_this_frame() {
    static unsigned skipped = 0;
    int every = APP_DrawEvery();
    if (every == 1) return true;
    if (every <= 0) return false;
    if (++skipped < unsigned(every)) return false;
    skipped = 0;
    return true;
}


// A replay a scenario line started: the live tick its frames' ticks are
// counted from, and whether it runs.
struct ScenarioReplay {
    bool running = false;
    int32_t tickOffset = 0;
    int32_t lastTime = -1;
} g_scenarioReplay;

// At the tick of a scenario's replay line the last ticks play again.
void start_scenario_replay() {
    uint32_t from = 0, speed = 0;
    if (!SCENARIO_ReplayDue(gMatchFrame.ticks, &from, &speed)) return;
    const int32_t last = gReplayTime;
    g_scenarioReplay.tickOffset = int32_t(gMatchFrame.ticks) - last / REPLAY_TICKUNITS;
    gReplay.PlayRange(last - int32_t(from) * REPLAY_TICKUNITS, last, int(speed));
    g_scenarioReplay.running = gReplay.mode == 5;
}

// The tick a replay shows, counted as the live ticks are: the nearest one.
uint32_t replay_shown_tick() {
    const int32_t t = gGameClock.tick.Now();
    return uint32_t((t + REPLAY_TICKUNITS / 2) / REPLAY_TICKUNITS + g_scenarioReplay.tickOffset);
}

// The game camera's heading as the controllers read it (on the low timer
// thread): the stick's "up" skates where the camera looks, along the ice.
std::atomic<int> g_cameraHeading{0};

void note_camera_heading() {
    CamView view;
    CAMMAN_GetView(0, &view);
    const float fx = view.matrix.m[8], fz = view.matrix.m[10]; // forward; world z is the rink's y
    if (fx == 0.0f && fz == 0.0f) return;
    const int turn = int(std::lround(std::atan2(fx, fz) * 128.0f / 3.14159265f));
    g_cameraHeading.store(-turn & 255, std::memory_order_release);
}


bool live() {
    return REPLAY_GetMode() == 1;
}

bool onice_with_controller(const Actor& a) {
    return ACTOR_IsOnIce(&a) && a.trajectory != nullptr;
}

// The actors whose moves play this tick: those skating, and the fighters,
// who stand frozen off the ice while the fight plays their moves.
// An actor a cut-scene drives plays the scene's animations, not the match's.
bool advances(const Actor& a) {
    if (a.scripted) return false;
    return (onice_with_controller(a) && !a.frozen) || FIGHT_AnimatesActor(&a);
}

void commit(CController* c) {
    c->Commit();
}
void integrate(CController* c) {
    c->Integrate();
}
void advance(CController* c) {
    c->AdvanceTime();
}


} // namespace

// ---- Frames -------------------------------------------------------------------

int MATCH_CameraHeading() {
    return g_cameraHeading.load(std::memory_order_acquire);
}

void MATCH_FrameLoop() {
    if (INSAMP_IsStopped()) INSAMP_Start();
    gMatchFrame.frames = gMatchFrame.draws = 0;
    g_scenarioReplay = ScenarioReplay{};
    while (gMatchQuit == 0) {
        uint32_t ticks = gMatchFrame.ticks;
        MATCH_Frame();
        if (gMatchQuit) break;
        // The test control HOCKEY_FRAMES_PER_TICK paces the manual clock.
        if (APP_PaceManualFrame(gMatchFrame.ticks != ticks)) continue;
        // A frame that ran no tick waits for the next timer tick instead of
        // drawing the same picture again at once; on the manual clock the
        // program moves time on itself, one timer tick at a time, until an
        // input frame waits.
        if (gMatchFrame.ticks == ticks) {
            if (APP_ManualClock()) {
                for (int n = 0; n < 64 && INSAMP_Waiting() == 0; ++n)
                    if (!APP_StepManualClock()) break;
            } else {
                TIMER_wait(1);
            }
        }
    }
    if (!INSAMP_IsStopped()) INSAMP_Stop();
}

void MATCH_Frame() {
    ++gMatchFrame.frames;
    // The close box, Ctrl+C and SIGTERM end the match first.
    if (APP_QuitRequested()) gMatchQuit = 1;
    // A demonstration ends at the first key or button.
    if (DemoRunning && !gMatchQuit) {
        int buttons = 0, x = 0, y = 0;
        if (!CURSOR_ReadPointer(&buttons, &x, &y)) buttons = 0;
        const int key = KEY_peekkey();
        if (FE_DemoInput(key, buttons & 3)) {
            if (key) KEY_getkey();
            gMatchQuit = 1;
        }
    }
    TIMER_polltasks(0);
    if (PBP_IsEnabled()) {
        if (PBP_HasRequest()) PBP_Service();
        if (AUD_StreamIsBusy(0))
            DMAN_DuckAudio();
        else
            DMAN_UnduckAudio();
    }
    CTRL_ProcessEvents();
    GMFrameMENU();
    if (MATCH_IsHoldActive()) gMatchFrame.drawFlag = 1;
    TIMER_polltasks(0);
    gGameClock.UpdatePlain();
    while (gMatchQuit == 0 && MATCH_NextTickDue()) {
        MATCH_Tick();
        gGameClock.lastTickTime.store(INSAMP_TakenFrameTime());
        // A highlight a tick started takes the screen before the next tick:
        // the ticks a late frame still has due would otherwise play on live,
        // as many as the wall clock let pile up.
        if (gShotSequencer.AwaitsFirstStep()) break;
    }
    // The match flow leaves the match (the end-of-game pause, a held frame).
    if (MATCH_GetQuitCode() && !gMatchQuit) gMatchQuit = int16_t(MATCH_GetQuitCode());
    if (live()) {
        // A highlight's frames count their ticks as live play did: the
        // replay clock stands still between plays, so the count follows it
        // only while it moves (a story's highlight starts after a stoppage).
        if (!g_scenarioReplay.running && gReplayTime != g_scenarioReplay.lastTime) {
            g_scenarioReplay.tickOffset = int32_t(gMatchFrame.ticks) - gReplayTime / REPLAY_TICKUNITS;
            g_scenarioReplay.lastTime = gReplayTime;
        }
        start_scenario_replay();
    }
    gShotSequencer.Run();
    gGameClock.UpdateSmoothed();
    bool replayShown = false;
    if (!live()) {
        MATCH_ReplayNodeTick();
        if (gReplay.currentPlayer) gReplay.currentPlayer->Advance();
        // A scenario's replay at its end: live play again.
        if (g_scenarioReplay.running && gReplay.mode == 2) {
            gReplay.SetMode(1);
            g_scenarioReplay.running = false;
        }
        replayShown = g_scenarioReplay.running || gShotSequencer.Running();
    }
    gShotSequencer.ClearFrameFlag();
    EVProcessQueue();
    TIMER_polltasks(0);
    if (APP_CheckActivationInFrame() != 0 || !gMatchFrame.drawFlag) return;
    // The screenshot key's picture is of this frame: it is drawn even where
    // the test control leaves frames undrawn.
    const bool shotAsked = GMTakeScreenshotRequest() != 0;
    if (!draw_this_frame() && !shotAsked) {
        // A frame the test control leaves undrawn still moves the cameras
        // and the listener: its sounds and the commentary's view of the shot
        // are those of a drawn run. The stick keeps the heading it had (the
        // scripted users of undrawn runs skate by the rink's own up).
        CAMMAN_Update();
        MATCH_UpdateListener();
        return;
    }
    if (live()) MATCH_UpdateSceneNodes();
    gCharacterSet.Update();
    CAMMAN_Update();
    note_camera_heading();
    MATCH_UpdateListener();
    HUD_UpdateDistances();
    RMRender();
    TIMER_polltasks(0);
    const int flips = DMAN_FlipCount();
    RMFlip();
    RMScenarioScreenshot(replayShown ? replay_shown_tick() : gMatchFrame.ticks, DMAN_FlipCount() != flips, replayShown);
    if (shotAsked) RMUserScreenshot(gMatchFrame.ticks, DMAN_FlipCount() != flips);
    ++gMatchFrame.draws;
}

bool MATCH_NextTickDue() {
    if (!INSAMP_TakeFrame(&gMatchFrame.frame)) return false;
    MATCH_ApplyFrameMessages(&gMatchFrame.frame);
    if (MATCH_IsHoldActive()) {
        MATCH_HoldTick();
        return false;
    }
    AI_WatchFlaggedPlayers(&gMatchFrame.frame);
    return true;
}

void MATCH_Tick() {
    if (gMatchFrame.drawHold > 0 && !MATCH_IsHoldActive()) {
        gMatchFrame.drawFlag = 0;
        --gMatchFrame.drawHold;
    } else {
        gMatchFrame.drawFlag = 1;
    }
    if (live()) {
        MATCH_GameTick();
        if (!MATCH_IsBetweenPlays() && !FIGHT_IsActive()) {
            CHOREO_Service();
            gReplayTime = gGameClock.tick.Now();
            gReplay.RecordFrame();
        }
        gGameClock.Tick();
        MATCH_AdvanceControllers();
        if (MATCH_IsPlayStopped())
            gShotSequencer.CancelPending();
        else
            gShotSequencer.Poll();
    } else {
        USER_UpdateControl();
    }
    EVProcessQueue();
    TIMER_polltasks(0);
    if (MATCH_GetQuitCode() && !gMatchQuit) gMatchQuit = int16_t(MATCH_GetQuitCode());
    RUNNER_SaveAtFaceoffIfAsked();
    int limit = APP_MatchTickLimit();
    if (limit && gMatchFrame.ticks >= uint32_t(limit)) gMatchQuit = 1;
}

void MATCH_GameTick() {
    gMatchFrame.tickPhase = 2;
    ++gMatchFrame.ticks;
    MATCH_CountTick();
    USER_UpdateControl();
    USER_AssignSkaters();
    USER_UpdateSkaterControl();
    if (MATCH_IsPlayStopped() || gMatchFrame.clockSkip)
        gMatchFrame.clockSkip = 0;
    else
        CLOCK_Tick();
    MOMENTUM_Tick();
    SHOT_Update();
    MATCH_CheckPeriodEnd();
    LINE_RecoverEnergy();
    FIGHT_Update();
    MATCH_PlayTick();
    USER_EndTick();
}

void MATCH_PlayTick() {
    gMatchFrame.puckPhysics = 0;
    SCENARIO_Tick();
    MATCH_UpdatePuckDistances();
    MATCH_CommitControllers();
    MATCH_UpdatePlayers();
    MATCH_StoreGridPositions();
    MATCH_CheckDelayedPenalty();
    MATCH_PhaseTick();
    DIR_Update();
    TEAM_Update();
    PLAY_Check();
    TEAM_UpdateAI();
    TEAM_EndTick();
    MATCH_ApplyPendingPause();
    MATCH_IntegrateControllers();
}

void MATCH_UpdatePuckDistances() {
    if (!gActors || !gPuck) return;
    for (Actor* a = MATCH_GetOnIceList(); a; a = MATCH_NextOnIce(a)) {
        a->puckDistance = AI_Distance(a, gPuck);
        if (a->actionState) {
            if (a->puckDistance < 960)
                a->actionState->flags |= 0x10000u;
            else
                a->actionState->flags &= ~0x10000u;
        }
    }
    LINE_RecoverEnergy();
    if (gReferee) gReferee->puckDistance = AI_Distance(gReferee, gPuck);
}

void MATCH_UpdatePlayers() {
    if (!gActors) return;
    for (int n = 0; n < ACTOR_COUNT; ++n) {
        Actor& a = gActors[n];
        if (!onice_with_controller(a)) continue;
        USER_ControlActor(&a);
        if (a.frozen) continue;
        // The puck's own tick counts its lockout down.
        if (a.index != ACTOR_PUCK && ACTOR_TouchLockout(&a) > 0) --ACTOR_TouchLockout(&a);
        AI_RunBehaviour(&a);
        STEER_Update(&a);
        if (!a.scripted) CHOREO_UpdateActor(&a);
    }
    for (int n = 0; n < ACTOR_COUNT; ++n) {
        Actor& a = gActors[n];
        if (advances(a)) CHOREO_AdvanceActor(&a);
    }
    FIGHT_AfterAdvance();
    MATCH_MoveActors();
    gMatchFrame.puckPhysics = 1;
    if (gPuck) PUCK_Update(gPuck);
    COLLIDE_Skaters();
    for (Actor* net : {gNet44, gNet45})
        if (net && (net->index == ACTOR_NET0 || net->index == ACTOR_NET1)) NETTRAJ_Update(net);
    TRAJ_ProcessTimedMoves();
}

void MATCH_MoveActors() {
    // Each actor's mover: the one its playing move installed.
    if (!gActors) return;
    for (int n = 0; n < ACTOR_COUNT; ++n) {
        Actor& a = gActors[n];
        if (onice_with_controller(a) && !a.frozen && !a.scripted) CHOREO_MoveActor(&a);
    }
}

void MATCH_StoreGridPositions() {
    if (!gActors) return;
    for (int n = 0; n < ACTOR_COUNT; ++n) {
        Actor& a = gActors[n];
        if (!ACTOR_IsOnIce(&a) || !a.trajectory) continue;
        a.trajectory->TRAJ_StoreRounded();
    }
}

void MATCH_ForEachController(void (*fn)(CController*)) {
    auto visit = [fn](CController* c) {
        if (c) fn(c);
    };
    for (int n = 0; n < gCharacterSet.Count(); ++n) visit(gCharacterSet.Controller(n));
    for (int row = 0; row < 2; ++row) visit(CAMMAN_GetController(row));
    for (int n = 3; n <= 7; ++n)
        if (ArenaObject* o = ARENA_GetSceneNode(n)) visit(o->controller);
    for (int n = 0; n < 4; ++n)
        if (ArenaObject* o = ICESPOT_GetLight(n)) visit(o->controller);
    for (int n = 0; n < 4; ++n)
        if (ArenaObject* o = ARENA_GetObject(n)) visit(o->controller);
    for (int list = 0; list < 3; ++list)
        for (int n = 0; n < ARENA_SceneListCount(list); ++n)
            if (ArenaObject* o = ARENA_SceneListItem(list, n)) visit(o->controller);
}

void MATCH_CommitControllers() {
    MATCH_ForEachController(commit);
}
void MATCH_IntegrateControllers() {
    MATCH_ForEachController(integrate);
}
void MATCH_AdvanceControllers() {
    MATCH_ForEachController(advance);
}

void MATCH_UpdateSceneNodes() {
    gMatchFrame.puckPhysics = 1;
    if (MATCH_IsHoldActive()) gGameClock.lastTickTime.store(0);
    // The figures' render matrices and poses come with the character set.
    for (int n = 0; n < gCharacterSet.Count(); ++n)
        if (CController* c = gCharacterSet.Controller(n)) c->UpdateRenderMatrix();
}

void MATCH_UpdateListener() {
    // The viewer hears from the main view: its eye, the point it looks at
    // (as far along its forward axis as the camera's own target lies), and
    // the heading and pitch of that axis.
    CamView view;
    CAMMAN_GetView(0, &view);
    const float fx = view.matrix.m[8], fy = view.matrix.m[9], fz = view.matrix.m[10];
    const CVector3 eye(view.matrix.m[12], view.matrix.m[13], view.matrix.m[14]);
    const float position[3] = {eye.x, eye.y, eye.z};
    const float flat = std::sqrt(fx * fx + fz * fz);
    if (flat == 0.0f && fy == 0.0f) {
        AUD_SetListener(position, nullptr, 0.0f, 0.0f);
        return;
    }
    const CMCamera* c = CMGetCamera(0);
    const float d = c ? eye.Distance(c->target) : 0.0f;
    const float target[3] = {eye.x + fx * d, eye.y + fy * d, eye.z + fz * d};
    AUD_SetListener(position, target, -std::atan2(fx, fz), std::atan2(fy, flat));
}

void MATCH_ReplayNodeTick() {
    for (int n = 3; n <= 7; ++n) {
        ArenaObject* o = ARENA_GetSceneNode(n);
        if (!o || !o->controller) continue;
        o->controller->Commit();
        o->controller->Integrate();
        o->controller->AdvanceTime();
    }
}

uint64_t MATCH_HashState() {
    uint64_t h = MATCH_HashRecords();
    auto fold = [&h](int64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= uint8_t(uint64_t(v) >> (8 * i));
            h *= 1099511628211ull;
        }
    };
    fold(gMatchFrame.ticks);
    fold(gMatchFrame.clockSkip);
    fold(gMatchFrame.drawHold);
    fold(gGameClock.tick.Now());
    fold(MATCH_RunState().lastTouch);
    fold(MATCH_RunState().kept);
    fold(MATCH_RunState().eventCounter);
    fold(gMatchQuit);
    return h;
}

