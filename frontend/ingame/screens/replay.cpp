// The instant-replay screen: the control bar, its hold controls, the clock
// and time bar, and picking a target with the pointer.
#include "frontend/ingame/screens/replay.h"

#include "arena/replay/targetcue.h"
#include "arena/camera/camcore.h"
#include "arena/camera/camman.h"
#include "arena/replay/replay.h"
#include "broadcast/overlay/ovpanel.h"
#include "broadcast/overlay/ovshapes.h"
#include "frontend/grover/grover.h"
#include "frontend/ingame/ingame.h"
#include "frontend/ingame/screens.h"
#include "frontend/ingame/screens/save.h"
#include "frontend/menu/kit.h"
#include "match/clock/clock.h"
#include "match/net/instances.h"
#include "shell/ctrl/ctrl.h"
#include "shell/league/setup.h"
#include "shell/text/text.h"
#include "sys/key/key.h"
#include "sys/timer/timer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

GMReplayState gGMReplay{};
// The camera movements of the held controls all go through this pointer, so replacing it redirects
// every one of them.
void (*gGMReplayCameraControl)(int kind, float dx, float dy) = CMUserControl;

namespace {

// Bar items: the background, the buttons, then the displays and the time bar.
enum : int { RI_BACK, RI_BUTTON0, RI_CLOCK = RI_BUTTON0 + GMR_BUTTONS, RI_TARGET, RI_SPEED, RI_TIMEBAR, RI_COUNT };

// hold separates the two kinds of button: a held one drives the camera, the selection or the speed
// while it is down, the others act once on activation through GMReplayClick.
struct ButtonPlace {
    int16_t x, y;
    bool hold;
};
// Indexed by button number. The places run broadly from the right end of the bar to the left,
// which is why GME_LEFT leads to the next higher index in GMReplayScreen.
constexpr ButtonPlace kButtons[GMR_BUTTONS] = {
    {575, 5, false},   {594, 42, false},  {556, 42, false},  {507, 42, true},  {469, 42, true},  {431, 42, true},
    {394, 28, true},   {357, 14, true},   {319, 14, true},   {276, 14, false}, {238, 14, false}, {200, 14, false},
    {162, 14, true},   {125, 28, false},  {88, 42, false},   {50, 42, false},  {12, 42, false},
};

// Shapes 103-156 of the in-game set in button order; buttons 4-6 have a fourth.
int first_shape(int button) {
    // Button 4 starts at 103 + 12 + 0 = 115 and button 5 at 103 + 15 + 1 = 119, past the fourth
    // shape of button 4. From button 7 on the offset stays 3, so button 16 starts at 154.
    return 103 + 3 * button + std::clamp(button - 4, 0, 3);
}

constexpr int kBarX = 0, kBarW = 640, kBarH = 85;
constexpr int kTimeAreaX = 223, kTimeAreaW = 169;
constexpr int kIdleMs = 5000, kInfoTicks = 500;
constexpr int kFigureRadius = 30, kFigureEndRadius = 31, kFigureLength = 288, kPickMove = 20;

// The bar slides 82 units up from below, lit, over 40 ticks, and back.
const GroverTransition kBarSlide{0, -82, 0, 0, 0, 0, 1, 1, 1, 1, 25, 1.0f, 40, 0, 0};

// Null while no screen is up. The display helpers test it, so the replay state can change without
// items to show it.
MenuItem* g_items = nullptr;
// Kept beside the items, so that events and holds can be refused from here without asking the kit.
bool g_grey[GMR_BUTTONS];

// The overlay pointer's shapes: the arrow, and the hand over a player who
// can be picked.
constexpr int kArrowPointer = 0, kHandPointer = 1;
// -1 matches no shape, so the next set_pointer_shape call reaches the overlay.
int g_pointerShape = -1;

void set_pointer_shape(int shape) {
    if (shape == g_pointerShape) return;
    g_pointerShape = shape;
    OVSHAPES_SetCursorShape(shape);
    if (FELOG_On()) FELOG_Line("replay pointer %d", shape);
}

GMReplayState initial_state() {
    GMReplayState s{};
    s.cameraKind = GMR_STARTKIND;
    s.speed = 100;
    s.holdButton = -1;
    // Far enough from any screen position that the first pointer reading makes a fresh pick.
    s.pickX = s.pickY = -1000;
    s.pickedTarget = -1;
    s.barPanel = s.infoPanel = -1;
    // No real time equals this, so the first update_clock writes the display.
    s.clock[0] = s.clock[1] = s.clock[2] = -1;
    return s;
}

// Can be null; callers test it before use.
CReplayPlayer* player() {
    return gReplay.currentPlayer;
}

bool fixed_camera() {
    return gCMCameras[0].Constraint() == 2;
}

// Actors 0-43 have figures (the nets and the puck have none).
constexpr int kFigureActors = 44;

// The figure test also guards GMReplayPickActor, which dereferences the figure right after this
// returns true.
bool actor_on_ice(int actor) {
    return actor >= 0 && actor < kFigureActors && CHARSET_GetFigure(actor) && CHARSET_GetDisplayMode(actor) != 0;
}

void mark(int item) {
    if (g_items) GMMarkDirty(&g_items[item]);
}

void set_display(int item, const char* text) {
    if (g_items && g_items[item].elements) GMSetText(&g_items[item].elements[1], text);
    mark(item);
}

// A target without a text leaves the display as it was; an empty text clears it.
void show_target_text(int target) {
    if (const char* t = GMReplayTargetText(target)) {
        gGMReplay.targetText = t;
        set_display(RI_TARGET, t);
    }
}

void show_speed() {
    std::snprintf(gGMReplay.speedText, sizeof gGMReplay.speedText, "%d%%", gGMReplay.speed);
    set_display(RI_SPEED, gGMReplay.speedText);
}

void set_grey(int button, bool grey) {
    g_grey[button] = grey;
    if (g_items) GMSetItemEnabled(&g_items[RI_BUTTON0 + button], grey ? 0 : 1);
}

// The first camera kind allows none of the three controls. A fixed camera still zooms, but with
// other values (see GMReplayHoldFor).
void refresh_camera_buttons() {
    const bool still = fixed_camera() || gGMReplay.cameraKind == GMR_FIRSTKIND;
    set_grey(GMRB_HEIGHT, still);
    set_grey(GMRB_TURN, still);
    set_grey(GMRB_ZOOM, gGMReplay.cameraKind == GMR_FIRSTKIND);
}

// Keeps the state, the camera's target and active parameter 5 on the same target; change them
// together.
void follow_target(int target) {
    gGMReplay.target = target;
    CMSetTarget(0, target);
    CMSetActiveParam(5, float(target));
}

// It fades out.
const GroverTransition kInfoFade{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0.0f, 40, 0, 0};

void info_gone(int code) {
    if (code == GROVER_GONE) gGMReplay.infoPanel = -1;
}

// Called while the panel is up, this only restarts the wait after which GMReplayFrame closes it.
void open_info_panel() {
    gGMReplay.infoOpen = 1;
    gGMReplay.lastUse = TIMER_getticks();
    if (gGMReplay.infoPanel >= 0 && GROVER_IsOpen(gGMReplay.infoPanel)) return;
    // The overlays draw it: the camera's name under its title.
    gGMReplay.infoPanel = GROVER_OpenPanel(10, 10, 300, 52, OVPANEL_DrawCameraLabel, nullptr, &kInfoFade, info_gone,
                                           52 + 300 * 65536, GROVER_KIND_WINDOW, 1.0f, 0);
}

void close_info_panel() {
    gGMReplay.infoOpen = 0;
    if (gGMReplay.infoPanel >= 0) GROVER_ClosePanel(gGMReplay.infoPanel);
}

// One step through the target list, skipping actors not on the ice.
void step_target(int step) {
    // Changes only the state and the text; the camera follows when GMReplayHoldEnd calls
    // follow_target. GMR_TARGETS is added before the remainder so that a step back from 0 wraps to
    // the last entry. Targets below 9 are not actors and are accepted without the ice test.
    int index = gGMReplay.targetIndex;
    for (int tries = 0; tries < GMR_TARGETS; ++tries) {
        index = (index + step + GMR_TARGETS) % GMR_TARGETS;
        const int t = GMReplayListTarget(index);
        if (t < 9 || actor_on_ice(t - 9)) break;
    }
    gGMReplay.targetIndex = index;
    gGMReplay.target = GMReplayListTarget(index);
    show_target_text(gGMReplay.target);
}

// The buttons come last, because fixed_camera() has to see the new camera.
void apply_kind() {
    CMSetCamera(0, gGMReplay.cameraKind);
    CMSetTarget(0, gGMReplay.target);
    refresh_camera_buttons();
}

// Drag units gathered into whole steps of 10.
void gather(int units, void (*step)(int)) {
    gGMReplay.gathered += units;
    // With 7 units left over, 18 more make 25: two steps are taken and 5 units stay. The count in
    // steps later tells a drag from a plain click.
    while (std::abs(gGMReplay.gathered) >= 10) {
        const int s = gGMReplay.gathered > 0 ? 1 : -1;
        gGMReplay.gathered -= 10 * s;
        ++gGMReplay.steps;
        step(s);
    }
}

// Only the number changes during the drag; apply_kind switches the camera when the hold ends.
void step_kind(int s) {
    gGMReplay.cameraKind = GMReplayNextKind(gGMReplay.cameraKind, s);
}

// Pointer drags (GMReplayHoldMove) and the timed repeat (GMReplayHoldRepeat) both end here. y
// grows downwards, so most controls take it negated.
void hold_move(int x, int y) {
    const int kind = gGMReplay.cameraKind;
    const GMReplayHoldSpec& h = gGMReplay.hold;
    switch (gGMReplay.holdButton) {
    case GMRB_TARGETSELECT:
        gGMReplayCameraControl(6, float(-x), float(-y));
        // The text follows the camera's own target while dragging; the state takes that target
        // over in GMReplayHoldEnd.
        show_target_text(CMGetTargetId(0));
        break;
    case GMRB_HEIGHT:
        if (!g_grey[GMRB_HEIGHT]) gGMReplayCameraControl(h.cameraControl, 0, float(-y));
        break;
    case GMRB_TURN:
        if (!g_grey[GMRB_TURN]) gGMReplayCameraControl(h.cameraControl, float(-x), float(-y));
        break;
    case GMRB_ZOOM:
        if (kind != GMR_FIRSTKIND) gGMReplayCameraControl(h.cameraControl, 0, float(-y));
        break;
    case GMRB_CYCLETARGET:
        // Right and up step forwards, left and down backwards.
        gather(x - y, step_target);
        break;
    case GMRB_CYCLEKIND:
        gather(x - y, step_kind);
        break;
    case GMRB_SPEED:
        // Up raises the speed: a y of -5 turns 100 into 105.
        gGMReplay.speed = GMReplayClampSpeed(gGMReplay.speed - y);
        if (CReplayPlayer* p = player()) p->speed = gGMReplay.speed;
        show_speed();
        break;
    default:
        break;
    }
}

// A hold the arrow keys started follows the keys held: it ends when none is.
bool g_keyHold = false;

// The 0x80 bit marks a key as down. Opposite keys cancel, so left and right together count as no
// direction. An unavailable key state also returns false, which ends a hold begun with the keys.
bool arrow_keys(int* dx, int* dy) {
    const auto* state = static_cast<const KEYSTATE*>(KEY_getstate(6));
    if (!state) return false;
    auto down = [&](int scan) { return (state->keys[scan] & 0x80) != 0; };
    *dx = (down(0xCD) ? 1 : 0) - (down(0xCB) ? 1 : 0);
    *dy = (down(0xD0) ? 1 : 0) - (down(0xC8) ? 1 : 0);
    return *dx || *dy;
}

// Runs as a side callback for as long as a control is held. A key hold is polled here and ended
// when no direction is left; a pointer hold ends through the capture events.
void hold_task(MenuTaskRecord*) {
    if (g_keyHold) {
        int dx = 0, dy = 0;
        if (!arrow_keys(&dx, &dy)) {
            GMReplayHoldEnd();
            return;
        }
        GMReplayHoldDirection(dx, dy);
    }
    GMReplayHoldRepeat(TIMER_getticks());
}

int button_event(MenuItem* item, int event) {
    if (!g_items) return 0;
    // The button number is the item's offset in the array, so the buttons must stay contiguous
    // from RI_BUTTON0.
    const int button = int(item - g_items) - RI_BUTTON0;
    if (button < 0 || button >= GMR_BUTTONS) return 0;
    // Tested before the grey check, so that a grey button with the focus can still leave the
    // screen.
    if (event == GME_BACK) {
        GMLeaveReplay();
        return 1;
    }
    if (g_grey[button]) return 0;
    if (!kButtons[button].hold) {
        if (event == GME_ACTIVATE) GMReplayClick(button);
        return 0;
    }
    int dx = 0, dy = 0;
    switch (event) {
    case GME_UP:
    case GME_DOWN:
        // Up and down drive the focused control while held; left and right
        // move along the bar.
        if (gGMReplay.holdButton != button) {
            GMReplayHoldStart(button);
            // Set after the start, which may refuse the button and which ends an earlier hold,
            // clearing this flag.
            g_keyHold = gGMReplay.holdButton == button;
        }
        // Must follow GMReplayHoldStart, which zeroes the direction.
        GMReplayHoldDirection(0, event == GME_UP ? -1 : 1);
        return 1;
    case GME_PRESS:
        GMReplayHoldStart(button);
        // Follows the start, because ending an earlier hold there also ends the capture.
        GMBeginCapture();
        return 1;
    case GME_CAPTUREMOVE:
        if (GMGetCaptureMotion(&dx, &dy)) GMReplayHoldMove(dx, dy);
        return 1;
    case GME_CAPTUREEND:
    case GME_ACTIVATE:
        GMReplayHoldEnd();
        return 1;
    default:
        return 0;
    }
}

// The bar's strip: a panel fill with the set's top edge along it and its
// side pieces at both ends.
void init_background(MenuItem* item) {
    enum : int { kTop = 170, kSide = 171 };
    GMInitItem(item, 0, 0, 4, nullptr);
    // The strip is decoration only and must take neither focus nor events.
    item->flags &= ~GMF_ENABLED;
    MenuElement* e = item->elements;
    if (!e) return;
    GMInitRect(&e[0], 0, 0, 0, ELEM_ALWAYS, 0, kBarW, kBarH, GM_PANEL_FILL);
    const TexShapeEntry* top = GMShape(kTop);
    const TexShapeEntry* side = GMShape(kSide);
    // A shape that the set lacks gets mask 0, so its element is not drawn.
    GMInitShapeSized(&e[1], 0, 0, 0, top ? ELEM_ALWAYS : 0, 0, top, kBarW, 4, 0);
    GMInitShapeSized(&e[2], 0, 0, 0, side ? ELEM_ALWAYS : 0, 0, side, 4, kBarH, 0);
    GMInitShapeSized(&e[3], kBarW - 4, 0, 0, side ? ELEM_ALWAYS : 0, 0, side, 4, kBarH, 0);
}

void init_display(MenuItem* item, int x, int y, int width, int shift) {
    GMInitItem(item, x, y, 2, nullptr);
    if (MenuElement* e = item->elements) {
        GMInitRect(&e[0], 0, 0, 0, ELEM_ALWAYS, 0, width, 26, 0xff000000);
        GMInitText(&e[1], width / 2 + shift, 5, ALIGN_HCENTRE, ELEM_ALWAYS, 0, "", nullptr, GM_WHITE, 0);
    }
}

// Pressing or dragging on the time bar seeks.
int time_bar_event(MenuItem* item, int event) {
    if (event == GME_BACK) {
        GMLeaveReplay();
        return 1;
    }
    if (event != GME_PRESS && event != GME_DRAG && event != GME_CAPTUREMOVE) return 0;
    int x = 0, y = 0;
    if (!GMGetEventPointer(&x, &y)) return 0;
    int origin[2] = {0, 0};
    // The pointer is made relative to the bar; GMReplaySeekFrame then clamps it, so a drag past
    // either end stays on the outermost step.
    GMItemOrigin(item, origin);
    if (CReplayPlayer* p = player()) {
        // Leaves the play button's mode 4 before seeking, as the stepping buttons do.
        gReplay.SetMode(2);
        p->SeekFrame(GMReplaySeekFrame(gGMReplay.totalFrames, x - origin[0]));
    }
    return 1;
}

void init_time_bar(MenuItem* item) {
    GMInitItem(item, kTimeAreaX, 58, 2 * GMR_TIMEBARSEGMENTS, time_bar_event);
    MenuElement* e = item->elements;
    if (!e) return;
    for (int i = 0; i < GMR_TIMEBARSEGMENTS; ++i) {
        // The last segments get shorter from the top while the bottom stays at 19: segment 47
        // starts at 8 with height 11, segment 48 at 10 with height 9.
        const int drop = i >= 47 ? 2 * (i - 46) : 0;
        GMInitRect(&e[i], 11 + 3 * i, 6 + drop, 0, ELEM_ALWAYS, 0, 2, 13 - drop, 0xffbbbbbb);
        // A black twin lies over each grey segment. It starts with mask 0, and draw_time_bar
        // switches it on.
        GMInitRect(&e[GMR_TIMEBARSEGMENTS + i], 11 + 3 * i, 6 + drop, 0, 0, 0, 2, 13 - drop, 0xff000000);
    }
}

void draw_time_bar() {
    if (!g_items || !g_items[RI_TIMEBAR].elements) return;
    CReplayPlayer* p = player();
    const int n = GMReplayTimeBarSegments(p ? p->FramesFromOldest() : 0, gGMReplay.totalFrames);
    MenuElement* black = g_items[RI_TIMEBAR].elements + GMR_TIMEBARSEGMENTS;
    // The first n segments are covered in black, so the covered part grows as the shown frame
    // moves away from the oldest.
    for (int i = 0; i < GMR_TIMEBARSEGMENTS; ++i) black[i].mask = i < n ? ELEM_ALWAYS : 0;
    mark(RI_TIMEBAR);
}

void update_clock() {
    const int32_t t = CLOCK_GetReplayTime();
    // The high 16 bits are shown before the colon, the low 16 after it: 5 * 65536 + 42 reads 5:42.
    // Nothing is redrawn while all three parts stay the same.
    const int now[3] = {int(t >> 16), int(t & 0xFFFF), CLOCK_GetReplayHundredths()};
    if (std::equal(now, now + 3, gGMReplay.clock)) return;
    std::copy(now, now + 3, gGMReplay.clock);
    std::snprintf(gGMReplay.clockText, sizeof gGMReplay.clockText, "%d:%02d.%02d", now[0] % 1000,
                  std::clamp(now[1], 0, 99), std::clamp(now[2], 0, 99));
    set_display(RI_CLOCK, gGMReplay.clockText);
}

void read_pointer() {
    int buttons = 0, x = 0, y = 0;
    // A mouse reader in the environment takes precedence, and a 0 from it skips this frame.
    // Without a reader the kit's pointer gives a position but no button, so it can hover and not
    // press.
    if (gGMEnv.readMouse && gGMEnv.readMouse(&buttons, &x, &y) == 0) return;
    if (!gGMEnv.readMouse && !GMGetPointer(&x, &y)) return;
    GMReplayPointer(x, y, buttons & 1);
}

void open_bar();

void leave_done(int code) {
    if (code == GROVER_ARRIVED) {
        CTRL_FlushMenuInput();
        return;
    }
    // Hidden by the idle timer: the screen stays and the bar comes back.
    if (gGMReplay.barHidden) return;
    // From here the screen really ends. The idle watcher and both side callbacks go first, because
    // they work on the bar and its items.
    GMSetIdleTimeout(0);
    GMSetPointerWatcher(nullptr);
    GMRemoveSideCallbacks(0, GMReplayFrame);
    GMRemoveSideCallbacks(0, hold_task);
    GMFreeScreenPanel0(code);
    // The pause menu the leave queued comes back now.
    GMRequestFollowUp(0);
    // Cleared so that the display helpers do nothing from now on.
    g_items = nullptr;
    gGMReplay.open = 0;
    gGMReplay.barPanel = -1;
    set_pointer_shape(kArrowPointer);
    CMSetTarget(0, 0);
    // Pairs with the CAMMAN_EnterMenu call in GMReplayScreen.
    CAMMAN_LeaveMenu();
}

// The idle timer hides the bar (its panel closes); the next input brings
// it back.
void idle_watch(int shown) {
    if (!gGMReplay.open || gGMReplay.suspended) return;
    if (!shown && !gGMReplay.barHidden) {
        // Set before the panel is closed, because leave_done reads it to tell a hidden bar from a
        // screen that is being left.
        gGMReplay.barHidden = 1;
        GROVER_ClosePanel(gGMReplay.barPanel);
    } else if (shown && gGMReplay.barHidden) {
        gGMReplay.barHidden = 0;
        open_bar();
    }
}

void close_screen(MenuTaskRecord*) {
    // A bar already hidden has no panel left to go: the screen ends now.
    if (gGMReplay.barPanel < 0 || !GROVER_IsOpen(gGMReplay.barPanel))
        leave_done(GROVER_GONE);
    else
        GMCloseScreen(0);
}

// Used for the first opening and for each return from hiding. Every call makes a new panel, so
// side 0 is given its number and the whole item tree is marked for drawing.
void open_bar() {
    gGMReplay.barPanel = GROVER_OpenPanel(kBarX, GMR_BARTOP, kBarW, kBarH, GMDrawPanel, &kBarSlide, &kBarSlide,
                                          leave_done, 0, GROVER_KIND_WINDOW, 1.0f, 0);
    GMSetPanel(0, gGMReplay.barPanel);
    if (g_items) GMMarkDirtyTree(g_items, RI_COUNT);
}

} // namespace

// A control of -1 means that hold_move does the work without the camera control. The last value
// selects the time-based repeat in GMReplayHoldRepeat, which the two cycling buttons use.
GMReplayHoldSpec GMReplayHoldFor(int button, bool fixedCamera, int kind) {
    switch (button) {
    case GMRB_TARGETSELECT:
        return {6, 2, 8, false};
    case GMRB_HEIGHT:
        return {3, 4, 20, false};
    case GMRB_TURN:
        return {1, 8, 40, false};
    case GMRB_ZOOM:
        if (kind == GMR_FIRSTKIND) return {-1, 1, 4, false};
        return fixedCamera ? GMReplayHoldSpec{5, 1, 4, false} : GMReplayHoldSpec{7, 5, 30, false};
    case GMRB_CYCLETARGET:
    case GMRB_CYCLEKIND:
        return {-1, 0, 0, true};
    case GMRB_SPEED:
        return {-1, 5, 5, false};
    default:
        return {-1, 0, 0, false};
    }
}

int GMReplayNextKind(int kind, int step) {
    const int span = GMR_LASTKIND - GMR_FIRSTKIND + 1;
    // The remainder of a negative number is negative in C++, so span is added and the remainder
    // taken again. With a span of 5, a step back from the first kind gives -1, then 4, the last.
    return GMR_FIRSTKIND + ((kind - GMR_FIRSTKIND + step) % span + span) % span;
}

int GMReplayClampSpeed(int speed) {
    // The lower bound is 1, so dragging the speed down cannot reach 0.
    return std::clamp(speed, 1, 200);
}

int GMReplayListTarget(int index) {
    if (index < 0 || index >= GMR_TARGETS) return 0;
    // Indices 0-2 are the targets 0-2 and index 3 is target 9, actor 0. Targets 3-8 are not in the
    // list; an index out of range gives target 0.
    return index < 3 ? index : index + 6;
}

// The inverse of GMReplayListTarget; -1 for a target outside the list, such as 3, the free point
// on the ice.
int GMReplayListIndex(int target) {
    if (target >= 0 && target < 3) return target;
    if (target >= 9 && target <= 54) return target - 6;
    return -1;
}

// A player's name comes back in one static buffer that the next such call overwrites. Targets 49,
// 51 and 52 are answered first, because they also lie in the actor range below; null means that
// the target has no text.
const char* GMReplayTargetText(int target) {
    switch (target) {
    case 0: return TXT_Get(0, 426);
    case 1: return TXT_Get(0, 532);
    case 2: return TXT_Get(0, 533);
    case 3: return TXT_Get(0, 534);
    case 49: return TXT_Get(0, 535);
    case 51: return TXT_Get(0, 967);
    case 52: return TXT_Get(0, 968);
    default: break;
    }
    if (target < 9 || target > 54) return nullptr;
    const int actor = target - 9;
    if (actor >= 40) return "";
    // The character's name: the set-up entry's last name.
    static char name[17];
    // Actors 0-39 are two teams of 20: target 31 is actor 22, so team 1, entry 2.
    const auto* entry = gGameSetup.setup.team[actor / 20].entries[actor % 20].player;
    // The precision stops the read at 16 characters, so the field needs no terminating zero.
    std::snprintf(name, sizeof name, "%.16s", reinterpret_cast<const char*>(entry + 28));
    return name;
}

int GMReplayTimeBarSegments(int framesFromOldest, int totalFrames) {
    if (totalFrames <= 0) return 0;
    // The product is formed in 64 bits so that a large frame number cannot overflow. 150 of 600
    // frames cover a quarter of the segments.
    return std::clamp(int(int64_t(framesFromOldest) * GMR_TIMEBARSEGMENTS / totalFrames), 0, GMR_TIMEBARSEGMENTS);
}

int GMReplaySeekFrame(int totalFrames, int x) {
    // Every 3 units are one step, and a step is a fiftieth of the recording: x 82 gives (82 - 7) /
    // 3 = 25, half way, which is frame 300 of 600.
    const int s = std::clamp(x - 7, 0, kTimeAreaW - 14) / 3;
    return int(float(totalFrames) * 0.02f * float(s));
}

// Distance from o along d to the nearest hit on an upright or tilted capsule from a to b, or -1
// for a miss. d must have length 1: the sphere test leaves out the squared length of d. The two
// end spheres use rEnd, the body between them r.
float GMRayCapsule(const CVector3& o, const CVector3& d, const CVector3& a, const CVector3& b, float r, float rEnd) {
    float best = -1;
    auto take = [&](float t) {
        if (t >= 0 && (best < 0 || t < best)) best = t;
    };
    auto sphere = [&](const CVector3& c, float radius) {
        const CVector3 m = o - c;
        const float bq = m.Dot(d), cq = m.Dot(m) - radius * radius;
        const float disc = bq * bq - cq;
        if (disc < 0) return;
        const float root = std::sqrt(disc);
        // With the origin inside the sphere the nearer root is negative and the farther one
        // counts; take() rejects it too if the sphere lies behind.
        take(-bq - root >= 0 ? -bq - root : -bq + root);
    };
    sphere(a, rEnd);
    sphere(b, rEnd);
    // The body: the cylinder around a-b between its end planes.
    const CVector3 axis = b - a;
    const float length = axis.Length();
    // Without a length there is no axis to divide by, and the spheres alone decide.
    if (length <= 0) return best;
    const CVector3 u = axis * (1.0f / length);
    const CVector3 m = o - a;
    // Removing the parts along the axis turns the cylinder into a circle, which leaves a plain
    // quadratic.
    const CVector3 dp = d - u * d.Dot(u), mp = m - u * m.Dot(u);
    const float qa = dp.Dot(dp), qb = dp.Dot(mp), qc = mp.Dot(mp) - r * r;
    // A ray parallel to the axis can enter only through the ends, which the spheres have covered.
    if (qa <= 1e-12f) return best;
    const float disc = qb * qb - qa * qc;
    if (disc < 0) return best;
    const float root = std::sqrt(disc);
    // The nearer root comes first, so the first one that lies between the end planes is the entry
    // point.
    for (float t : {(-qb - root) / qa, (-qb + root) / qa}) {
        const float along = (m + d * t).Dot(u);
        if (along >= 0 && along <= length) {
            take(t);
            break;
        }
    }
    return best;
}

// Builds the camera's three axes from pitch and heading and tilts the view direction by the
// pointer's distance from the centre. At 320, 240 the ray is the view direction itself.
void GMReplayPointerRay(int x, int y, CVector3* origin, CVector3* direction) {
    const CMViewOut v = CMGetView(0);
    const float p = v.pitch, h = v.heading;
    const CVector3 forward(-std::sin(h) * std::cos(p), std::sin(p), std::cos(h) * std::cos(p));
    const CVector3 right(std::cos(h), 0, std::sin(h));
    const CVector3 up = forward.Cross(right);
    const float spread = std::tan(v.fov);
    // Both axes divide by 320, so one unit turns the ray equally across and down. At x 640 the
    // sideways part is tan(fov), so fov acts as half the horizontal angle.
    CVector3 d = forward + right * (float(x - 320) / 320.0f * spread) + up * (float(240 - y) / 320.0f * spread);
    // GMRayCapsule needs a direction of length 1.
    d.SetLength(1.0f);
    *origin = v.eye;
    *direction = d;
}

int GMReplayPickActor(int x, int y) {
    CVector3 o, d;
    GMReplayPointerRay(x, y, &o, &d);
    int hit = -1;
    float nearest = -1;
    for (int a = 0; a < kFigureActors; ++a) {
        if (!actor_on_ice(a)) continue;
        const CVector4& at = CHARSET_GetFigure(a)->trajectory.m_position;
        // Each figure is tested as an upright capsule from its position to 288 units above it.
        const CVector3 foot(at.x, at.y, at.z), head(at.x, at.y + float(kFigureLength), at.z);
        const float t = GMRayCapsule(o, d, foot, head, float(kFigureRadius), float(kFigureEndRadius));
        // Of several figures under the pointer, the one nearest to the camera wins.
        if (t >= 0 && (nearest < 0 || t < nearest)) nearest = t, hit = a;
    }
    return hit;
}

void GMReplayPointer(int x, int y, int buttonDown) {
    // Over the bar, or while a control is held, the target stays.
    if (gGMReplay.holdButton >= 0 || y >= GMR_BARTOP) {
        set_pointer_shape(kArrowPointer);
        return;
    }
    // Picking tests every figure, so it is repeated only after a move of 20 units on either axis.
    // Until then the last pick holds, even if the figures move beneath the pointer.
    if (std::abs(x - gGMReplay.pickX) >= kPickMove || std::abs(y - gGMReplay.pickY) >= kPickMove) {
        gGMReplay.pickX = x, gGMReplay.pickY = y;
        gGMReplay.pickedTarget = GMReplayPickActor(x, y);
    }
    CMCamera& cam = gCMCameras[0];
    if (buttonDown)
        cam.SetTargetMode(0);
    else
        cam.SetTargetMode(1);
    const int actor = gGMReplay.pickedTarget;
    set_pointer_shape(actor >= 0 ? kHandPointer : kArrowPointer);
    if (actor >= 0) {
        show_target_text(9 + actor);
        // Hovering over a player only shows the name; pressing makes the player the target and
        // moves the list position there, so the cycling button goes on from this player.
        if (buttonDown) {
            follow_target(9 + actor);
            REPLAY_HideTargetCue();
            gGMReplay.targetIndex = std::max(0, GMReplayListIndex(9 + actor));
        }
        return;
    }
    if (!buttonDown) {
        gGMReplay.targetText = "";
        set_display(RI_TARGET, "");
        return;
    }
    // A point on the ice becomes the target when it lies on the rink.
    CVector3 o, d;
    GMReplayPointerRay(x, y, &o, &d);
    // y points up, so a level or rising ray does not meet the ice.
    if (d.y >= -1e-6f) return;
    // The ice is the plane y = 0: from a height of 500 with d.y at -0.5, t is 1000.
    const float t = -o.y / d.y;
    const CVector3 point = o + d * t;
    const CVector3 kept = CMClampToRink(point);
    // A point that the clamp had to move lies outside the rink; the click is ignored and the old
    // target stays.
    if (kept.x != point.x || kept.z != point.z) return;
    // Target 3 is this free point, so its position goes in before the camera is told to follow it.
    CMSetPoint3(0, point.x, point.y, point.z);
    follow_target(3);
    show_target_text(3);
}

int GMReplayPointerShape() {
    return g_pointerShape;
}

void GMReplayClick(int button) {
    CReplayPlayer* p = player();
    if (button == GMRB_LEAVE) {
        GMLeaveReplay();
        return;
    }
    if (button == GMRB_SAVE) {
        if (gReplay.flags & 1) return;
        // Suspended before the dialog opens, so that neither the frame callback nor the idle
        // watcher acts beneath it. GMReplayFrame resumes once no pop-up is left.
        GMReplaySuspend();
        GMHighlightNameDialog();
        return;
    }
    if (!p) return;
    if (button == GMRB_PLAY) {
        gReplay.SetMode(4);
        p->timer.Restart();
        return;
    }
    // The remaining buttons all leave play mode, move the position and then show the frame they
    // landed on.
    gReplay.SetMode(2);
    switch (button) {
    case GMRB_NEWEST:
        p->SetStart(-1);
        p->StepBack(1);
        break;
    case GMRB_SKIPFORWARD: p->StepForward(GMR_SKIP); break;
    case GMRB_FORWARD: p->StepForward(1); break;
    case GMRB_BACK: p->StepBack(1); break;
    case GMRB_SKIPBACK: p->StepBack(GMR_SKIP); break;
    case GMRB_OLDEST: p->SeekFrame(0); break;
    default: break;
    }
    p->ShowFrame();
}

void GMReplayHoldStart(int button) {
    // A refused button leaves holdButton unchanged; button_event compares it afterwards to learn
    // whether the hold began.
    if (button < 0 || button >= GMR_BUTTONS || !kButtons[button].hold || g_grey[button]) return;
    GMReplayHoldEnd();
    gGMReplay.holdButton = button;
    // The values are fixed for the whole hold, taken from the camera as it is now.
    gGMReplay.hold = GMReplayHoldFor(button, fixed_camera(), gGMReplay.cameraKind);
    gGMReplay.direction[0] = gGMReplay.direction[1] = 0;
    gGMReplay.position[0] = gGMReplay.position[1] = 0;
    gGMReplay.gathered = gGMReplay.steps = 0;
    gGMReplay.lastRepeat = TIMER_getticks();
    GMAddSideCallbackEx(0, hold_task, 0, 0, 0, 0);
}

void GMReplayHoldMove(int dx, int dy) {
    if (gGMReplay.holdButton >= 0) hold_move(dx, dy);
}

void GMReplayHoldDirection(int dx, int dy) {
    gGMReplay.direction[0] = std::clamp(dx, -1, 1);
    gGMReplay.direction[1] = std::clamp(dy, -1, 1);
}

void GMReplayHoldRepeat(uint32_t now) {
    if (gGMReplay.holdButton < 0) return;
    const GMReplayHoldSpec& h = gGMReplay.hold;
    if (h.drag) {
        // The difference is unsigned before the conversion, so a wrap of the tick counter does no
        // harm. 22 ticks make 10 units, one step in gather(), and 44 ticks make two.
        const int elapsed = int(now - gGMReplay.lastRepeat);
        gGMReplay.lastRepeat = now;
        hold_move(elapsed * gGMReplay.direction[0] * 10 / 22, elapsed * gGMReplay.direction[1] * 10 / 22);
        return;
    }
    gGMReplay.lastRepeat = now;
    for (int axis = 0; axis < 2; ++axis) {
        int& pos = gGMReplay.position[axis];
        const int dir = gGMReplay.direction[axis];
        // The movement builds up while a direction is held and dies away after it: with rate 8 and
        // limit 40 it goes 8, 16, 24, 32, 40 and stays there. On the way back max and min stop it
        // at 0, so 5 becomes 0 and not -3.
        if (dir)
            pos += dir * h.rate;
        else
            pos = pos > 0 ? std::max(0, pos - h.rate) : std::min(0, pos + h.rate);
        pos = std::clamp(pos, -h.limit, h.limit);
    }
    hold_move(gGMReplay.position[0], gGMReplay.position[1]);
}

void GMReplayHoldEnd() {
    const int button = gGMReplay.holdButton;
    if (button < 0) return;
    // Cleared first, so that a nested call, for instance from a capture-end event, returns at
    // once.
    gGMReplay.holdButton = -1;
    g_keyHold = false;
    GMRemoveSideCallbacks(0, hold_task);
    GMEndCapture();
    switch (button) {
    case GMRB_TARGETSELECT: {
        const int target = CMGetTargetId(0);
        const int index = GMReplayListIndex(target);
        // Adopted only when the list contains it, so the list position stays valid.
        if (index >= 0) gGMReplay.target = target, gGMReplay.targetIndex = index;
        break;
    }
    case GMRB_HEIGHT:
    case GMRB_TURN:
    case GMRB_ZOOM:
        CMSetActiveParam(3, 0);
        break;
    case GMRB_CYCLETARGET:
        // No step taken means a plain click, which moves one entry back; after a drag only the
        // target reached is applied.
        if (gGMReplay.steps == 0) step_target(-1);
        follow_target(gGMReplay.target);
        break;
    case GMRB_CYCLEKIND:
        // A plain click goes to the next camera kind and shows the camera's name; a drag has
        // already chosen the kind.
        if (gGMReplay.steps == 0) {
            gGMReplay.cameraKind = GMReplayNextKind(gGMReplay.cameraKind, 1);
            open_info_panel();
        }
        apply_kind();
        break;
    default:
        break;
    }
}

bool GMReplayButtonGrey(int button) {
    return button >= 0 && button < GMR_BUTTONS && g_grey[button];
}

bool GMIsReplayActive() {
    // Mode 4 is what the play button sets. A replay stopped on a frame is in mode 2 and does not
    // count, even with the screen open.
    return gReplay.mode == 4;
}

void GMOpenReplayScreen(MenuTaskRecord*) {
    GMReplayScreen();
}

void GMReplayScreen() {
    if (gGMReplay.open) return;
    CAMMAN_EnterReplayViewer();
    NET_FlagInstancesForUpdate();
    gGMReplay = initial_state();
    gGMReplay.open = 1;
    gReplay.SetMode(3);
    gReplay.SetMode(4);
    if (CReplayPlayer* p = player()) {
        p->SetEnd(-1);
        p->StepBack(1);
        // The end is pinned to the frame reached by stepping back once, and the start is then set
        // from gReplayTime.
        p->end = p->current;
        p->SetStart(gReplayTime);
    }
    gReplay.SetMode(2);
    if (CReplayPlayer* p = player()) {
        p->speed = 100;
        gGMReplay.totalFrames = gReplay.store ? gReplay.store->FrameCount() : 0;
        p->ShowFrame();
    }
    std::fill(std::begin(g_grey), std::end(g_grey), false);
    g_pointerShape = -1;
    set_pointer_shape(kArrowPointer);

    MenuItem* items = GMAllocItems(RI_COUNT, 0, 0);
    // Set before the set-up below, because show_speed and set_grey write through it.
    g_items = items;
    if (items) {
        init_background(&items[RI_BACK]);
        MenuItem* buttons = &items[RI_BUTTON0];
        for (int b = 0; b < GMR_BUTTONS; ++b) {
            const int s = first_shape(b);
            GMInitArrowButton(&buttons[b], kButtons[b].x, kButtons[b].y, 0, GMShape(s), GMShape(s + 1),
                              GMShape(s + 2), button_event);
            buttons[b].links[GME_LEFT] = &buttons[(b + 1) % GMR_BUTTONS];
            buttons[b].links[GME_RIGHT] = &buttons[(b + GMR_BUTTONS - 1) % GMR_BUTTONS];
        }
        init_display(&items[RI_CLOCK], 35, 10, 87, -3);
        init_display(&items[RI_TARGET], 431, 10, 140, 3);
        init_display(&items[RI_SPEED], 163, 58, 59, 3);
        init_time_bar(&items[RI_TIMEBAR]);
    }
    show_speed();
    set_grey(GMRB_SAVE, (gReplay.flags & 1) != 0);
    if (items) {
        MenuTaskRecord close{0, 0, 0, 0};
        GMSetCloseHandler(close_screen, &close);
        GMOpenScreen(items, RI_COUNT, 0);
        GMSetFocus(&items[RI_BUTTON0 + int(GMRB_PLAY)], 0);
        open_bar();
    }
    CTRL_FlushMenuInput();
    GMAddSideCallbackEx(0, GMReplayFrame, 0, 0, 0, 0);
    // Run once now, so that the clock, the time bar and the pointer are current before the first
    // callback.
    GMReplayFrame(nullptr);
    GMSetIdleTimeout(kIdleMs);
    GMSetPointerWatcher(idle_watch);
    refresh_camera_buttons();
    CAMMAN_EnterMenu();

    // The camera's set-up of this opening.
    gGMReplay.cameraKind = GMR_STARTKIND;
    gGMReplay.target = 0;
    show_target_text(0);
    CMSetCamera(0, GMR_STARTKIND);
    CMSetActiveParam(5, 0);
    CMCutActive();
    CMSetTarget(0, 0);
    gGMReplay.cameraSetUp = 1;
    // Repeated because the call above still saw the camera from before this set-up.
    refresh_camera_buttons();
    open_info_panel();
}

void GMReplayFrame(MenuTaskRecord*) {
    if (!gGMReplay.open) return;
    if (gGMReplay.suspended) {
        // A dialog closed without an answer (its back key) ends the pause too.
        if (gGMSides[0].popupDepth > 0) return;
        GMReplayResume();
    }
    const uint32_t now = TIMER_getticks();
    // Holding the speed control counts as activity, so the bar does not hide during it.
    if (gGMReplay.holdButton == GMRB_SPEED) GMNoteActivity();
    if (gGMReplay.infoOpen && now - gGMReplay.lastUse > uint32_t(kInfoTicks)) close_info_panel();
    // The replay object can stop offering highlights while the screen is up.
    const bool noSave = (gReplay.flags & 1) != 0;
    if (noSave != g_grey[GMRB_SAVE]) set_grey(GMRB_SAVE, noSave);
    update_clock();
    draw_time_bar();
    read_pointer();
}

void GMLeaveReplay() {
    if (!gGMReplay.open) return;
    // Ends the hold first, so that its target or camera kind is applied and the capture is
    // released.
    GMReplayHoldEnd();
    close_info_panel();
    gGMReplay.cameraSetUp = 0;
    // Otherwise leave_done would take the closing panel for a bar hidden by the idle timer and
    // keep the screen.
    gGMReplay.barHidden = 0;
    // The pause menu comes back (entry value 2) once the bar has gone.
    GMRequestClose(0);
    GMSetFollowUp(GMReopenPauseMenu, 2, 0, 0, 0);
    gReplay.SetMode(1);
}

void GMReplaySuspend() {
    gGMReplay.suspended = 1;
}

void GMReplayResume() {
    gGMReplay.suspended = 0;
    // Counts the return as activity and sets the timeout anew, so the time spent in the dialog
    // does not hide the bar at once.
    GMNoteActivity();
    GMSetIdleTimeout(kIdleMs);
}
