/*
 * Decides what the two camera rows show and drives the camera core, letterbox, lights and detail
 * settings to match. Requests store the row's players and go through CAMMAN_SetMode, which runs
 * the old mode's leave handler, resets shared effects and then runs the new mode's enter handler.
 * Once per frame CAMMAN_Update applies a requested camera and steps both slots by their mode;
 * CAMMAN_GetView then turns a row into a matrix and lens. Nearly all state sits in the global g,
 * and a mode change before CAMMAN_Init does nothing. save_state and restore_state carry the rows
 * over an interruption, partly without CAMMAN_SetMode.
 */
#include "arena/camera/camman.h"

#include "arena/icespot/icespot.h"
#include "arena/render/detail.h"
#include "arena/render/manager.h"
#include "engine/events/events.h"
#include "match/log/matchlog.h"
#include "match/state/state.h"
#include "platform/clock/clock.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float PI = mathconst::PI;
constexpr float kSlide = 0.7f; // seconds the letterbox bars take

struct ZoomPreset {
    // Durations in tenths of a millisecond, the unit of CAMMAN_Now: 16600 is 1.66 s. An in of 0
    // jumps to the goal instead of running a lens path.
    int hold, in, out;
    // Divides the field of view, so a larger factor is a tighter picture: 2.0 halves the angle.
    float factor;
    // When set, CAMMAN_StartZoom refuses the preset unless the bound auto-zoom setting is
    // non-zero.
    bool needsAutoZoom;
};
const ZoomPreset kZoom[8] = {{1, 0, 20000, 2.0f, false},           {20000, 16600, 16600, 1.45f, true},
                             {20000, 16600, 16600, 1.45f, true},   {20000, 16600, 16600, 1.32f, true},
                             {20000, 16600, 16600, 1.32f, true},   {6833, 16600, 16600, 1.32f, true},
                             {999999, 16600, 16600, 1.32f, false}, {50000, 16600, 16600, 1.15f, true}};

struct SavedRow {
    int16_t mode = 0;
    uint8_t playerA = 0, playerB = 0;
    int letterbox = 0;
    uint32_t viewFlags = 0;
    int tintOn = 0;
    uint32_t tintColour = 0;
};

struct Manager {
    bool initialised = false;
    CammanSlot slots[2];
    // 0 in normal running, 1 in the replay viewer, 3 in the menu. State 1 holds the cameras of the
    // basic, game and free handlers still.
    int state = 0;
    // -1 means no request is waiting; CAMMAN_Update puts it back after applying one.
    int requestedCamera = -1;
    int stateBeforeMenu = 0;
    int tintOn = 0;
    uint32_t tintColour = 0;
    float viewEffect = 0;
    int32_t* chosenCamera = nullptr;
    int32_t* autoZoom = nullptr;
    int32_t* flip = nullptr;
    int forceCamera5 = 0;
    CammanCallback callbacks[7] = {};
    int callbackCount = 0;
    SavedRow saved[2];
    int insetTag = 0;
    // Set only around enter_coverage in restore_state, so that the slot's effect and return timers
    // go on from where they stood.
    bool restoring = false;
    int gameLead = 0;              // the game cameras' lead direction
    float viewDetail[2] = {1, 1};  // the render views' detail factors
};
Manager g;

// ---- The clock ----
struct CameraClock {
    // The clock is kept apart from g, so CAMMAN_Init, which replaces g, does not set the time
    // back.
    bool started = false;
    uint32_t last = 0;
    int64_t ms = 0;
} g_clock;

// Gives null for a row other than 0 or 1, which the request functions take as "ignore". The view
// and inspection functions treat such a row as row 0 instead.
CammanSlot* slot_of(int row) {
    return row == 0 || row == 1 ? &g.slots[row] : nullptr;
}

// Turns clock time into timer ticks of 1/120 s: 10000 units, one second, give 120 ticks. Camera
// steps and the coverage timers count in these ticks, while zoom countdowns stay in clock units.
float ticks_between(int64_t from, int64_t to) {
    return float(to - from) * 0.012f;
}

// The game camera's id: an id the settings hold that is no camera at all (a
// hand-edited settings file) shows camera 5, not a camera that never moves.
int chosen_camera() {
    int id = g.chosenCamera ? *g.chosenCamera : 5;
    return g.forceCamera5 || !CMKnownCameraId(id) ? 5 : id;
}

bool auto_zoom_on() {
    return g.autoZoom && *g.autoZoom != 0;
}

// The speed lets the bars arrive in kSlide seconds: 60 / 0.7 is about 86 per second. Height 0
// borrows the speed of 60, since its own would come out as 0 and the bars would not move.
void letterbox_to(float h) {
    gLetterbox.SetTarget(h, h > 0 ? h / kSlide : 60.0f / kSlide);
}

// The two flag bits exclude each other: a start sets bit 1 and clears bit 0, an end does the
// reverse. Repeated calls therefore send one message, and a new start is what allows the next end.
void broadcast_start(CammanSlot& s) {
    if (s.coverageFlags & 2) return;
    EVBroadcast(0, nullptr, 12, 10, 0);
    s.coverageFlags = (s.coverageFlags | 2) & ~1u;
}

void broadcast_end(CammanSlot& s, int value) {
    if (s.coverageFlags & 1) return;
    EVBroadcast(0, nullptr, 12, 21, value);
    s.coverageFlags = (s.coverageFlags | 1) & ~2u;
}

// Gives the ticks since the slot's last update and moves lastUpdate on, so it may run once per
// update; a second call would measure almost nothing.
void stamp(CammanSlot& s, float* dt) {
    int64_t now = CAMMAN_Now();
    *dt = ticks_between(s.lastUpdate, now);
    s.lastUpdate = now;
}

// Gives a freshly set camera one extra step of 4 ticks, about 33 ms, ahead of the frame's normal
// step, then clears the request.
void advance_pending(CammanSlot& s) {
    if (!s.resetPending) return;
    CMUpdateCamera(s.row, 4.0f);
    s.resetPending = 0;
}

// ---- Zoom presets ----

void log_zoom_end(CammanSlot& s) {
    // zoomLogged outlives zoomPreset, which zoom_out clears while the lens is still moving. That
    // keeps the log to one end entry per start, written when the zoom has really finished or been
    // cut short.
    if (s.zoomLogged < 0) return;
    MATCHLOG_Zoom(gMatch.tick, s.row, s.zoomLogged, false);
    s.zoomLogged = -1;
}

// Starts the way back to the lens stored by CAMMAN_StartZoom. Needs zoomPreset to be 0 to 7, as it
// indexes kZoom. Afterwards a preset of -1 with a positive countdown marks the zoom-out phase.
void zoom_out(CammanSlot& s) {
    const ZoomPreset& z = kZoom[s.zoomPreset];
    // Dividing by 83 turns clock units into ticks for the lens path: 16600 / 83 is 200.
    CMLensPath(s.row, s.zoomBase, float(z.out) / 83.0f);
    s.zoomCountdown = z.out;
    s.zoomPreset = -1;
}

// The countdown runs out twice per zoom. The first time the preset is still set, so the zoom-out
// begins and reloads the countdown; the second time the preset is -1, so the lens goes back to its
// spring and the end is logged. Preset 1 takes 36600 units in and holding, then 16600 out.
void run_zoom(CammanSlot& s, int64_t elapsed) {
    if (s.zoomCountdown <= 0) return;
    s.zoomCountdown -= elapsed;
    if (s.zoomCountdown > 0) return;
    if (s.zoomPreset >= 0) {
        zoom_out(s);
    } else {
        CMCamera* c = CMGetCamera(s.row);
        c->parms.p[CMP_LENS].mode = CMPARM_SPRING;
        c->SetLensMode(0);
        s.zoomCountdown = 0;
        log_zoom_end(s);
    }
}

// ---- Update handlers ----

void update_basic(CammanSlot& s) {
    advance_pending(s);
    float dt;
    stamp(s, &dt);
    if (g.state != 1) CMUpdateCamera(s.row, dt);
}

void update_game(CammanSlot& s) {
    advance_pending(s);
    // Kept because stamp overwrites lastUpdate, and run_zoom needs the elapsed time in clock units
    // rather than ticks.
    int64_t before = s.lastUpdate;
    float dt;
    stamp(s, &dt);
    run_zoom(s, s.lastUpdate - before);
    // The stamp and the zoom countdown above still run in state 1, so the camera gets no single
    // large step when the state ends.
    if (g.state != 1) CMUpdateCamera(s.row, dt);
}

void update_free(CammanSlot& s) {
    if (g.state == 1 || !s.trajectory) return;
    if (CController* c = s.trajectory->m_pController) c->UpdateRenderMatrix();
}

void update_coverage(CammanSlot& s, float h) {
    float dt;
    stamp(s, &dt);
    gLetterbox.SetTarget(h, h / kSlide);
    CMUpdateCamera(s.row, dt);
    // The bars and the camera go on in state 1, but the timers below stand still, so coverage does
    // not run out during the replay viewer.
    if (g.state == 1) return;
    if (s.effectTimer >= 0) {
        if (s.effectLevel > 0.01f) {
            // The fade goes by update, not by time. From 0.7 it would need about 70 updates, but
            // effectTimer ends it after 70 ticks: at 60 updates a second that is 35 updates, with
            // the level near 0.35 when it is cut to 0.
            s.effectLevel -= 0.01f;
            if (s.effectLevel <= 0) s.effectLevel = g.viewEffect = 0;
        }
        s.effectTimer -= dt;
        if (s.effectTimer < 0) {
            g.viewEffect = 0;
            s.effectLevel = 0;
            s.effectTimer = -1;
        } else {
            g.viewEffect = s.effectLevel;
        }
    } else {
        g.viewEffect = s.effectLevel;
    }
    if (s.returnTimer >= 0) {
        s.returnTimer -= dt;
        if (s.returnTimer <= 0) {
            g.viewEffect = 0;
            // Cleared before the mode change, so the timer is already off when the slot leaves
            // coverage. The game camera always goes to row 0.
            s.returnTimer = -1;
            CAMMAN_SetGameCamera(0);
        }
    }
}

void update_follow(CammanSlot& s) {
    float dt;
    stamp(s, &dt);
    gLetterbox.SetTarget(60, 60 / kSlide);
    CMUpdateCamera(s.row, dt);
}

void run_update(CammanSlot& s) {
    switch (s.mode) {
    case CAMMODE_GAME:
        update_game(s);
        break;
    case CAMMODE_FREE:
        update_free(s);
        break;
    case CAMMODE_COVERAGE16:
        update_coverage(s, 60);
        break;
    case CAMMODE_COVERAGE17:
        update_coverage(s, 40);
        break;
    case CAMMODE_FOLLOW:
        update_follow(s);
        break;
    default:
        update_basic(s);
        break;
    }
}

// ---- Enter and leave handlers ----

void enter_game(CammanSlot& s) {
    if (g.chosenCamera && !g.forceCamera5 && !CMKnownCameraId(*g.chosenCamera))
        SetMainCameraID(*g.chosenCamera); // reports the bad id, keeps it out
    int id = chosen_camera();
    CMSetCameraWithTarget(s.row, id, 0);
    CMCamera* c = CMGetCamera(s.row);
    c->flags &= ~(CMF_AIMFROMEYE | CMF_TIGHT);
    c->flags2 |= CMF2_SOFTCUTS;
    if (s.row == 0) {
        RMSetCameraKind(0);
        CROWD_SetFlashes(0);
    }
    CDETAIL_PresetGameCamera(s.row);
}

void enter_shot(CammanSlot& s) {
    CMResetCamera(CMGetCamera(s.row));
    CMSetLensPercent(s.row, 50);
    CDETAIL_PresetNone(s.row);
    if (s.row == 0) RMSetCameraKind(2);
}

void enter_two_shot(CammanSlot& s) {
    const int row = s.row;
    CMCamera* c = CMGetCamera(row);
    // The camera is first placed on the view last drawn and stepped once, and only then given its
    // two targets and springs, so the move to the players sets out from the picture already on
    // screen.
    CMSetCameraWithTarget(row, 0, 3);
    // From the view last drawn: its eye, a point 100 ahead, its lens.
    CVector3 forward(gCameraRotation.At(0, 2), gCameraRotation.At(1, 2), gCameraRotation.At(2, 2));
    CMSetEyeGoal(row, gCameraPosition);
    c->point3 = gCameraPosition + forward * 100.0f;
    c->fov = c->fovBase = c->fovGoal = gCameraFov;
    CMUpdateLensParm(&c->parms, 0.1f, gCameraFov, CMUPDATE_JUMP);
    CMUpdateCamera(row, 4.0f);
    CMResetCamera(c);
    c->SetTargetMode(2);
    // Two-shot, follow and inset slots keep the plain player number and add 9 when they name a
    // camera target. Coverage slots store the number with 9 already added.
    c->targetA = s.playerA + 9;
    c->targetB = s.playerB + 9;
    c->fovBase = c->fovGoal = PI / 6;
    c->SetPositionKind(5);
    CMSetEyeSprings(&c->parms, 14.0f, 0.2f, 17.0f);
    CMSetAngleSprings(&c->parms, 7.0f, 0.2f, 0.5f);
    CMSetLensSpring(&c->parms, 20.0f, 0.2f, 0.005f);
    CMSetSpring(&c->parms, CMP_HEADING, 1.0f, 0.7f, 100.0f);
    RMSetCameraKind(0);
}

void enter_free(CammanSlot& s) {
    CMResetCamera(CMGetCamera(s.row));
    CMSetLensPercent(s.row, 50);
    CDETAIL_PresetNone(s.row);
    CDETAIL_SetViewFlags(s.row, 1);
    letterbox_to(60);
    if (s.row == 0) RMSetCameraKind(1);
}

void enter_coverage(CammanSlot& s, int id) {
    if (!g.restoring) {
        // Full coverage times in ticks: 600 is a 5 s hold before the game camera returns, 70 is
        // about 0.58 s of view effect.
        s.effectLevel = 0.7f;
        s.returnTimer = 600;
        s.effectTimer = 70;
    }
    CMCamera* c = CMGetCamera(s.row);
    CMResetCamera(c);
    c->flags &= ~CMF_TIGHT;
    RMSetCameraKind(0);
    CMSetCamera(s.row, id);
}

void leave_coverage(CammanSlot& s) {
    broadcast_end(s, 1);
    g.viewEffect = 0;
}

void enter_follow(CammanSlot& s) {
    CMResetCamera(CMGetCamera(s.row));
    LIGHTRIG_SetPreset(4);
    CDETAIL_PresetFollowCamera(s.row);
    CDETAIL_ForcePlayerDetail(s.playerA, 1.0f);
    CMSetCamera(s.row, 15);
    CMSetAngleSprings(&CMGetCamera(s.row)->parms, 4.0f, 0.4f, PI / 40);
}

void enter_inset(CammanSlot& s) {
    CMResetCamera(CMGetCamera(s.row));
    CDETAIL_PresetNone(s.row);
    CMSetCamera(s.row, 25);
    CMSetTarget(s.row, s.playerA + 9);
    CDETAIL_ForcePlayerDetail(s.playerA, 1.0f);
    CMSetSubjectSize(s.row, 250);
    // A new close-up opens on its player: at this lens, angles drifting from
    // wherever the row looked before would leave him out of the picture for
    // a second or more.
    CMGetCamera(s.row)->flags |= CMF_SNAP | CMF_ANGLEJUMP;
}

void run_enter(CammanSlot& s) {
    switch (s.mode) {
    case CAMMODE_GAME:
        enter_game(s);
        break;
    case CAMMODE_SHOT:
        enter_shot(s);
        break;
    case CAMMODE_TWOSHOT:
        enter_two_shot(s);
        break;
    case CAMMODE_FREE:
        enter_free(s);
        break;
    case CAMMODE_COVERAGE16:
        enter_coverage(s, 16);
        break;
    case CAMMODE_COVERAGE17:
        enter_coverage(s, 17);
        break;
    case CAMMODE_FOLLOW:
        enter_follow(s);
        break;
    case CAMMODE_INSET:
        enter_inset(s);
        break;
    default:
        break;
    }
}

void run_leave(CammanSlot& s) {
    if (s.mode == CAMMODE_COVERAGE16 || s.mode == CAMMODE_COVERAGE17) leave_coverage(s);
}

// ---- Saving and restoring ----

void save_state() {
    // There is one snapshot, which the next call overwrites. The bars and tint belong to the whole
    // picture; both rows record them, but restore_state reads them from row 0.
    for (int row = 0; row < 2; ++row) {
        const CammanSlot& s = g.slots[row];
        SavedRow& r = g.saved[row];
        r.mode = int16_t(s.mode);
        r.playerA = s.playerA, r.playerB = s.playerB;
        r.letterbox = int(std::lround(gLetterbox.barHeight));
        r.viewFlags = CDETAIL_GetViewFlags(row);
        r.tintOn = g.tintOn, r.tintColour = g.tintColour;
    }
    LIGHTRIG_SaveLights();
    CDETAIL_SaveForcedDetails();
}

void restore_state() {
    LIGHTRIG_RestoreLights();
    for (int row = 0; row < 2; ++row) {
        CammanSlot& s = g.slots[row];
        const SavedRow& r = g.saved[row];
        switch (r.mode) {
        case CAMMODE_OFF:
            // A row saved as off keeps the mode it has now; nothing is stopped here.
            break;
        case CAMMODE_GAME:
            // Stopping first matters: CAMMAN_SetGameCamera returns early when the row already
            // shows the chosen camera, and would then set nothing up again.
            CAMMAN_Stop(row);
            CAMMAN_SetGameCamera(row);
            s.resetPending = 1;
            break;
        case CAMMODE_SHOT:
            CM_Message("CAMMAN: cannot restore autoreplay coverage!\n");
            break;
        case CAMMODE_TWOSHOT:
            CAMMAN_Stop(row);
            CAMMAN_SetTwoShot(row, r.playerA, r.playerB);
            s.resetPending = 1;
            break;
        case CAMMODE_FREE:
            CAMMAN_Stop(row);
            CAMMAN_SetFreeCamera(row);
            break;
        case CAMMODE_COVERAGE16:
        case CAMMODE_COVERAGE17:
            s.playerA = r.playerA;
            // No 9 is added, because a coverage slot saved the finished target: player 4 was
            // stored as 13. The follow case below stored 4 and adds the 9 itself.
            CMSetTarget(0, r.playerA);
            g.restoring = true;
            enter_coverage(s, r.mode == CAMMODE_COVERAGE16 ? 16 : 17);
            g.restoring = false;
            // Set by hand because this path skips CAMMAN_SetMode, whose resets, callbacks and log
            // entry therefore do not happen. The follow case does the same.
            s.mode = r.mode;
            s.resetPending = 1;
            CMGetCamera(row)->flags |= CMF_CUT;
            break;
        case CAMMODE_FOLLOW:
            s.playerA = r.playerA;
            CMSetTarget(row, r.playerA + 9);
            enter_follow(s);
            s.mode = CAMMODE_FOLLOW;
            s.resetPending = 1;
            CMGetCamera(row)->flags |= CMF_CUT;
            break;
        default:
            CM_Message("CAMMAN: Unhandled case in _RestoreCammanState\n");
            break;
        }
        if (row == 0) {
            float h = float(r.letterbox);
            gLetterbox.SetTarget(h, 100.0f * h);
            g.tintOn = r.tintOn, g.tintColour = r.tintColour;
        }
        // Comes after the switch, since the enter handlers apply detail presets and the saved
        // flags must have the last word.
        CDETAIL_SetViewFlags(row, r.viewFlags);
    }
    CDETAIL_RestoreForcedDetails();
}

} // namespace

// ---- The clock ----

int64_t CAMMAN_Now() {
    // Adds up the forward steps between readings in 64 bits, counting from the first call. A step
    // backwards adds nothing but still becomes the new reference, so the result does not decrease.
    uint32_t t = plat::tick_count();
    if (!g_clock.started) {
        g_clock.started = true;
        g_clock.last = t;
    }
    int32_t d = plat::tick_diff(t, g_clock.last);
    if (d > 0) g_clock.ms += d;
    g_clock.last = t;
    return g_clock.ms * 10;
}

// ---- Set-up and per frame ----

void CAMMAN_Init(const CClock*) {
    // Frees the old trajectories while g still holds their pointers; replacing g first would leak
    // them. On a first call the pointers are null and nothing is deleted.
    CAMMAN_Shutdown();
    CMInit();
    // The bound settings survive the reset of g below. Mode-change callbacks do not and must be
    // added again after each CAMMAN_Init.
    int32_t* chosen = g.chosenCamera;
    int32_t* autoZoom = g.autoZoom;
    int32_t* flip = g.flip;
    int force = g.forceCamera5;
    g = Manager{};
    g.chosenCamera = chosen, g.autoZoom = autoZoom, g.forceCamera5 = force, g.flip = flip;
    int64_t now = CAMMAN_Now();
    for (int row = 0; row < 2; ++row) {
        CammanSlot& s = g.slots[row];
        s = CammanSlot{};
        s.row = int16_t(row);
        s.lastUpdate = now;
        s.trajectory = new CCameraTrajectory();
    }
    TRANS_SetPending(1);
    g.initialised = true;
    // Gives restore_state a valid snapshot, with both rows off, before anything else has saved
    // one.
    save_state();
    CAMMAN_FixedCameraAtInit();
}

void CAMMAN_Shutdown() {
    for (CammanSlot& s : g.slots) {
        if (s.trajectory) {
            s.trajectory->Detach();
            delete s.trajectory;
        }
        s.trajectory = nullptr;
    }
    g.initialised = false;
}

void CAMMAN_BindSettings(int32_t* camera, int32_t* autoZoom, int forceCamera5, int32_t* flip) {
    g.chosenCamera = camera;
    g.autoZoom = autoZoom;
    g.forceCamera5 = forceCamera5;
    g.flip = flip;
    CMBindFlipSetting(flip);
}

void CAMMAN_Update() {
    // A request waits here for the start of a frame, and the latest one wins. It is written to the
    // bound setting in every mode, but only a running game camera restarts at once; otherwise the
    // next entry picks it up.
    if (g.requestedCamera != -1) {
        if (g.chosenCamera) *g.chosenCamera = g.requestedCamera;
        if (g.slots[0].mode == CAMMODE_GAME) {
            // Without the stop, a request for the camera already showing would be skipped by
            // CAMMAN_SetGameCamera.
            CAMMAN_Stop(0);
            CAMMAN_SetGameCamera(0);
            g.slots[0].resetPending = 1;
        }
        g.requestedCamera = -1;
    }
    CAMMAN_Tick();
    for (CammanSlot& s : g.slots) run_update(s);
}

void CAMMAN_Tick() {
    if (BLIMP_IsShown()) BLIMP_Hide();
}

void CAMMAN_GetView(int row, CammanView* view) {
    if (!view) return;
    row = row == 1 ? 1 : 0;
    const CammanSlot& s = g.slots[row];
    *view = CammanView{};
    if (s.mode == CAMMODE_FREE && s.trajectory) {
        CCameraTrajectory& t = *s.trajectory;
        view->matrix = t.m_matrix;
        view->eye = t.m_position.XYZ();
        view->matrix.SetTranslation(view->eye.x, view->eye.y, view->eye.z);
        EulerAngles e;
        // The trajectory holds a matrix but no angles, so they are worked out from it here. The
        // other branch goes the opposite way, from angles to matrix.
        EulerFromMatrix(&e, &t.m_matrix, EulerOrder(1, 0, 0, 0));
        view->angles = CVector3(e.x, e.y, e.z);
        view->fov = t.m_fov;
        view->flags[0] = t.m_flag1, view->flags[1] = t.m_flag2;
        for (int i = 0; i < 3; ++i) view->lens[i] = t.m_values[i];
        view->effect = t.m_values[3];
    } else {
        CMViewOut v = CMGetView(row);
        CMatrix4 m;
        m.SetIdentity();
        m.SetRotationEulerYXZ(v.pitch, v.heading, v.roll);
        // For a rotation the transpose is the inverse, which turns it into camera-to-world. The
        // eye position is set afterwards so that it stays untransposed.
        m.TransposeRotation();
        m.SetTranslation(v.eye.x, v.eye.y, v.eye.z);
        view->matrix = m;
        view->eye = v.eye;
        view->angles = CVector3(v.pitch, v.heading, v.roll);
        view->fov = v.fov;
        view->effect = g.viewEffect;
        CMSetLastViewPoint(gCMCameras[row].target, v.fov);
    }
    // Reading a view also has effects: it makes this row the camera core's current block and,
    // outside the free camera, records the last view point.
    gCMMain.currentBlock = row;
}

void CAMMAN_GetView(int row, CamView* view) {
    if (!view) return;
    // A fixed camera returns before the full view is built, so the camera core's current block
    // stays as it was.
    if (row != 1 && CAMMAN_FixedCameraView(view)) return;
    CammanView v;
    CAMMAN_GetView(row, &v);
    view->matrix = v.matrix;
    view->fov = v.fov;
}

CCameraTrajectory* CAMMAN_GetTrajectory(int row) {
    CammanSlot* s = slot_of(row);
    return s ? s->trajectory : nullptr;
}

CController* CAMMAN_GetController(int row) {
    CCameraTrajectory* t = CAMMAN_GetTrajectory(row);
    return t ? t->m_pController : nullptr;
}

// ---- Mode requests ----

void CAMMAN_SetMode(int row, int mode) {
    // Without the arena (a headless match) there are no cameras to change.
    CammanSlot* sp = slot_of(row);
    if (!g.initialised || !sp || mode < 0 || mode >= CAMMODE_COUNT) return;
    CammanSlot& s = *sp;
    const int old = s.mode;
    if (row == 0 && old != 0) CDETAIL_ClearForcedDetails();
    // Must run while s.mode still holds the old mode, because run_leave decides by it. Coverage
    // sends its end message here.
    run_leave(s);
    if (row == 0) {
        // Row 0 owns the picture-wide effects, so they go back to neutral before run_enter, whose
        // handlers may set them again. A change on row 1, the inset, leaves them alone.
        g.viewEffect = 0;
        LIGHTRIG_SetPreset(0);
        gLetterbox.SetTarget(0, 60 / kSlide);
    }
    CMCancelPaths(row);
    if (CMCamera* c = CMGetCamera(row)) c->liftGoal = 0;
    if (mode != 0) {
        if (mode != CAMMODE_SHOT && mode != CAMMODE_FREE) TRANS_Cancel();
        TRANS_StartPending();
    }
    // A mode change ends a running zoom preset.
    if (s.zoomCountdown > 0 || s.zoomPreset >= 0) log_zoom_end(s);
    s.zoomPreset = -1;
    s.zoomCountdown = 0;
    // Dated 330 units, 33 ms, back, so the first update steps the new camera by about 4 ticks and
    // not by nearly nothing.
    s.lastUpdate = CAMMAN_Now() - 330;
    s.mode = mode;
    run_enter(s);
    // Only the game camera looks ahead of the play.
    CMSetLeadDirection(row, mode == CAMMODE_GAME ? g.gameLead : 0);
    CDETAIL_Apply();
    // Called after the enter handler, so a callback sees the new mode in place. They run on every
    // accepted call, even if the mode stays the same.
    for (int i = 0; i < g.callbackCount; ++i)
        if (g.callbacks[i]) g.callbacks[i]();
    MATCHLOG_Camera(gMatch.tick, row, old, mode, CMGetCamera(row)->CameraId());
}

void CAMMAN_Stop(int row) {
    CammanSlot* s = slot_of(row);
    if (s && s->mode != 0) CAMMAN_SetMode(row, 0);
}

void CAMMAN_SetGameCamera(int row) {
    CammanSlot* s = slot_of(row);
    if (!s) return;
    // Happens before the early return below, so the fixed camera is let go even when the row
    // already shows the right camera.
    if (row == 0) CAMMAN_ReleaseFixedCamera(true);
    if (s->mode == CAMMODE_GAME && CMGetCamera(row)->CameraId() == chosen_camera()) return;
    CAMMAN_SetMode(row, CAMMODE_GAME);
}

void CAMMAN_SetShotCamera(int row) {
    CAMMAN_Stop(1);
    CAMMAN_SetMode(row, CAMMODE_SHOT);
}

void CAMMAN_SetTwoShot(int row, int playerA, int playerB) {
    CammanSlot* s = slot_of(row);
    if (!s) return;
    // Players are stored before the mode change because the enter handler reads them.
    s->playerA = uint8_t(playerA);
    s->playerB = uint8_t(playerB);
    CAMMAN_SetMode(row, CAMMODE_TWOSHOT);
    CMGetCamera(row)->flags |= CMF_CUT;
    // Only after CAMMAN_SetMode, which clears the forced details when row 0 leaves another mode;
    // set earlier, these would be lost.
    CDETAIL_ForcePlayerDetail(playerA, 1.0f);
    CDETAIL_ForcePlayerDetail(playerB, 1.0f);
}

void CAMMAN_SetFreeCamera(int row) {
    CAMMAN_SetMode(row, CAMMODE_FREE);
}

void CAMMAN_SetRowSceneFlags(int row, uint32_t flags) {
    CammanSlot* s = slot_of(row);
    // A scene's camera moves name what their view shows: only while the
    // scene holds the row (the free camera), so play's views keep their own.
    if (s && s->mode == CAMMODE_FREE) CDETAIL_SetViewFlags(row, flags);
}

void CAMMAN_SetPlayerCoverage(int row, int player, const CVector3& position) {
    CAMMAN_Stop(1);
    // The camera the main view shows: the inset's close-up also selects its
    // camera through the main camera's id, which must not keep coverage out.
    const int id = CMGetCamera(0)->CameraId();
    if (!((id >= 2 && id <= 6) || id == 8)) return;
    CammanSlot* s = slot_of(row);
    if (!s) return;
    // 3.14, not pi: the thresholds the coverage choice has always used.
    const float a = 3.14f - 0.0005f, a2 = 2 * a;
    const float h = std::fabs(CMGetCamera(0)->viewAngles.y);
    int mode;
    // The mode depends on the half of the ice and the way the main camera faces. With z above 0,
    // heading 0 gives mode 16 and heading pi gives 17; with z at or below 0 it is the reverse.
    // Headings well between, such as 1.0, give 17 on both sides.
    if (position.z > 0)
        mode = (h >= 0.0005f && h < a2) ? CAMMODE_COVERAGE17 : CAMMODE_COVERAGE16;
    else
        mode = (h >= a && h < a2) ? CAMMODE_COVERAGE16 : CAMMODE_COVERAGE17;
    s->playerA = uint8_t(player + 9);
    CMSetTarget(0, player + 9);
    broadcast_start(*s);
    CROWD_SetStanding(1.0f);
    CAMMAN_SetMode(row, mode);
}

void CAMMAN_SetFollowCamera(int row, int player) {
    CammanSlot* s = slot_of(row);
    if (!s) return;
    CAMMAN_Stop(1);
    s->playerA = uint8_t(player);
    save_state();
    CMSetTarget(row, player + 9);
    CAMMAN_SetMode(row, CAMMODE_FOLLOW);
}

void CAMMAN_SetPlayerInset(int row, int player) {
    CammanSlot* s = slot_of(row);
    if (!s) return;
    s->playerA = uint8_t(player);
    CAMMAN_SetMode(row, CAMMODE_INSET);
}

void CAMMAN_RequestCamera(int id) {
    g.requestedCamera = id;
}

void CAMMAN_StartZoom(int row, int preset) {
    CammanSlot* s = slot_of(row);
    if (!g.initialised || !s || preset < 0 || preset > 7) return;
    const ZoomPreset& z = kZoom[preset];
    if (z.needsAutoZoom && !auto_zoom_on()) return;
    CMCamera* c = CMGetCamera(row);
    // Refuses a zoom outside the game camera, during another preset, or while the lens is off its
    // spring. Otherwise zoomBase could take a half-zoomed lens as the one to return to.
    if (s->mode != CAMMODE_GAME || s->zoomPreset >= 0 || c->parms.p[CMP_LENS].mode != CMPARM_SPRING) return;
    log_zoom_end(*s);
    s->zoomPreset = preset;
    s->zoomBase = c->fovBase;
    s->zoomCountdown = z.hold + z.in;
    // Camera 9 gets a quarter of the extra zoom: 1.45 becomes (1.45 + 3) / 4 = 1.1125.
    float factor = c->CameraId() == 9 ? (z.factor + 3.0f) / 4.0f : z.factor;
    float goal = s->zoomBase / factor;
    if (z.in == 0)
        CMSetLens(row, goal);
    else
        CMLensPath(row, goal, float(z.in) / 83.0f);
    s->zoomLogged = preset;
    MATCHLOG_Zoom(gMatch.tick, row, preset, true);
}

void CAMMAN_EndZoom(int row) {
    CammanSlot* s = slot_of(row);
    if (!s) return;
    // Ends the hold early: zoom_out replaces what is left of the countdown with the preset's
    // way-out time, and run_zoom finishes as usual.
    if (s->zoomPreset >= 0)
        zoom_out(*s);
    else
        s->zoomPreset = -1;
}

void CAMMAN_SetGameCameraLead(int direction) {
    // Kept even when no row shows the game camera, since CAMMAN_SetMode hands it to a row that
    // enters that mode later and gives other modes 0.
    g.gameLead = std::clamp(direction, -1, 1);
    for (int row = 0; row < 2; ++row)
        if (g.slots[row].mode == CAMMODE_GAME) CMSetLeadDirection(row, g.gameLead);
}

int CAMMAN_GetGameCameraLead() {
    return g.gameLead;
}

int CAMMAN_GetHighlightedPlayer(int i) {
    return CDETAIL_GetForcedPlayer(i);
}

void CAMMAN_SetViewDetail(int view, float factor) {
    if (view >= 0 && view < 2) g.viewDetail[view] = factor;
}

float CAMMAN_GetViewDetail(int view) {
    return view >= 0 && view < 2 ? g.viewDetail[view] : 1.0f;
}

void CAMMAN_SetInsetTag(int value) {
    g.insetTag = value;
}

int CAMMAN_GetInsetTag() {
    return g.insetTag;
}

int CAMMAN_AddModeChangeCallback(CammanCallback fn) {
    // Holds seven at most. A further callback is not stored, and the call returns 7, just as the
    // call that filled the list did.
    if (g.callbackCount < 7) g.callbacks[g.callbackCount++] = fn;
    return g.callbackCount;
}

void CAMMAN_SetTint(int on, uint32_t colour) {
    g.tintOn = on ? 1 : 0;
    g.tintColour = colour;
}

// ---- Queries ----

bool CAMMAN_IsShotCamera() {
    return g.slots[0].mode == CAMMODE_SHOT;
}

bool CAMMAN_IsFreeCamera() {
    return g.slots[0].mode == CAMMODE_FREE;
}

bool CAMMAN_IsCoverageRunning() {
    const CammanSlot& s = g.slots[0];
    // Looks at row 0 only. effectTimer limits it to the opening 70 ticks of coverage, not the
    // whole 600-tick hold.
    return (s.mode == CAMMODE_COVERAGE16 || s.mode == CAMMODE_COVERAGE17) && s.effectTimer >= 0;
}

bool CAMMAN_IsBusy() {
    return g.state != 0;
}

// ---- Reactions ----

void CAMMAN_CoverageLostPuck() {
    if (!g.initialised) return;
    bool any = false;
    for (CammanSlot& s : g.slots)
        if (s.mode == CAMMODE_COVERAGE16 || s.mode == CAMMODE_COVERAGE17) s.returnTimer = 60, any = true;
    if (any) CMGlideTarget(0, 0, 20, 0);
}

void CAMMAN_GoalCoverage(int) {
    if (!CAMMAN_IsCoverageRunning()) return;
    CammanSlot& s = g.slots[0];
    s.returnTimer = 600;
    // Sends the end message with value 0 now; the flag it sets then keeps leave_coverage from
    // sending a second one with value 1.
    broadcast_end(s, 0);
}

void CAMMAN_PhaseZoom() {
    if (!g.initialised) return;
    // Preset 6 works without the auto-zoom setting and holds for about 100 s, so in practice it
    // lasts until CAMMAN_EndZoom or a mode change.
    CAMMAN_StartZoom(0, 6);
    CMGlideTarget(0, 8, 120, 0);
}

void CAMMAN_SetTargetLift(int on) {
    for (int row = 0; row < 2; ++row)
        if (g.slots[row].mode == CAMMODE_GAME) CMSetTargetLift(row, on);
}

void CAMMAN_FlipEnds() {
    if (!g.initialised) return;
    CMFlipSide(0);
    CMFlipSide(1);
    if (g.flip) *g.flip = *g.flip ? 0 : 1;
}

// ---- States ----

void CAMMAN_EnterMenu() {
    CAMMAN_Stop(1);
    CAMMAN_Stop(0);
    CDETAIL_PresetOffPlay(0);
    gLetterbox.SetTarget(0, 0);
    CROWD_SetFlashes(0);
    ICESPOT_ReleaseAll();
    LIGHTRIG_ReleaseLights();
    // The state to return to is kept in a single field, so each entry needs its CAMMAN_LeaveMenu
    // before the next.
    g.stateBeforeMenu = g.state;
    g.state = 3;
    CMSetMenuFlag(1);
}

void CAMMAN_LeaveMenu() {
    g.state = g.stateBeforeMenu;
    restore_state();
    CMSetMenuFlag(0);
}

void CAMMAN_EnterReplayViewer() {
    if (g.state != 0) return;
    // Gives the main view a camera before save_state, because a row saved as off would not be set
    // up again. The inset is stopped before the save and so is recorded as off.
    if (g.slots[0].mode == CAMMODE_OFF) CAMMAN_SetGameCamera(0);
    CAMMAN_Stop(1);
    save_state();
    g.state = 1;
    TRANS_SetPending(0);
}

void CAMMAN_LeaveReplayViewer() {
    if (g.state == 0) return;
    g.state = 0;
    CDETAIL_Apply();
}

// ---- Inspection ----

const CammanSlot& CAMMAN_GetSlot(int row) {
    return g.slots[row == 1 ? 1 : 0];
}

int CAMMAN_GetState() {
    return g.state;
}

int CAMMAN_GetRequestedCamera() {
    return g.requestedCamera;
}

float CAMMAN_GetViewEffect() {
    return g.viewEffect;
}

int CAMMAN_GetTintOn() {
    return g.tintOn;
}

uint32_t CAMMAN_GetTintColour() {
    return g.tintColour;
}

void CAMMAN_ResetEffects() {
    gLetterbox = CLetterbox{};
    TRANS_Reset();
}
