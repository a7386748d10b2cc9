/*
 * Draws the letterbox bars, the camera's colour tint and the transitions between pictures, over a
 * frame that has already been drawn. A transition takes one of two paths from TRANS_Start. Panel
 * kinds open a full-screen panel whose closing exit plays the effect, timed by the panel layer;
 * timed kinds keep a start time here and are redrawn by TRANS_Draw until their time is up. Both
 * paths share the state in g and a single grabbed copy of the old screen. TRANS_Init must run
 * first, because it makes the texture the grab is written to and listens on channel 14 for
 * requests.
 */
#include "arena/trans/trans.h"

#include "arena/camera/camman.h"
#include "arena/render/device.h"
#include "arena/render/flatstate.h"
#include "arena/render/manager.h"
#include "engine/events/events.h"
#include "engine/plissen/renderer.h"
#include "engine/texpage/texpage.h"
#include "frontend/services.h"
#include "gfx/clip/clip.h"
#include "gfx/dtex/dtex.h"
#include "gfx/palette/texformat.h"
#include "gfx/render/render.h"
#include "gfx/vortel/vortel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

CLetterbox gLetterbox;

namespace {

constexpr float PI = 3.14159265358979f;
constexpr int GRAB = 256;               // the grabbed texture's side
constexpr float FLAT_RHW = 1.0f / 51.0f; // the 2-D layer's depth
constexpr int32_t LISTENER_KEY = 0x7452; // this module's key on channel 14

const char* const kNames[TRANS_KINDS] = {"<none>",         "CrossFade",        "CrossFadeShort", "CrossFadeLong",
                                         "Wipe",           "QVWipe",           "FlashCut",       "CenterFadeIn",
                                         "CenterFadeOut",  "FadeFromBlack",    "FlashCutLong",   "BlowOutLogoShort",
                                         "BlowOutLogoLong", "StarWipe",        "FadeToWhite",    "GameStory",
                                         "GameStoryEnd"};

// One instance, g, serves the whole module. The panel fields and the timed fields are independent,
// so a panel and a timed effect can be active together. Kind 1, the cross fade, is pending until
// something sets another.
struct State {
    int pending = 1;
    int started = 0, lastStarted = 0, cancels = 0;
    // The panel: its kind (0 none) and its slot in the panel layer.
    int panel = 0;
    // -1 means no panel; the draw callbacks test for it before asking the layer for remaining
    // ticks.
    int slot = -1;
    // The timed effect.
    int timed = 0;
    bool timedRunning = false;
    // In the units of CAMMAN_Now, 10000 to the second. timedLast is the newest time drawn, used
    // when the clock falls behind the start.
    int64_t timedStart = 0, timedLast = 0;
    // In ticks of 1/120 s, so 0.5 s is stored as 60.
    float timedDuration = 0;
    // Set once the story's resting cue has been broadcast, so that it goes out once per start and
    // not on each frame.
    bool storyRested = false;
    // The grabbed screen (page 0 of the "temp" group), and the logo page.
    CTexGroup* temp = nullptr;
    // Belongs to temp and goes with it; null when the page could not be made, and then no grab is
    // taken.
    CTexPage* grabbed = nullptr;
    bool haveGrab = false;
    CTexGroup* logos = nullptr;
    bool listening = false;
    // Time of the previous bar update; -1 makes the next one count as no time passed.
    int64_t lastBars = -1;
} g;

VORTELVERTEX vertex(float x, float y, uint32_t colour, float u = 0, float v = 0) {
    return VORTELVERTEX{x, y, 0.0f, FLAT_RHW, colour, 0, u, v, 0, 0};
}

// Clamps and rounds the level into the top byte and drops whatever alpha rgb carried: 0.5 gives
// 127.5, rounded to 128.
uint32_t with_alpha(uint32_t rgb, float alpha) {
    const float a = std::clamp(alpha, 0.0f, 1.0f) * 255.0f;
    return uint32_t(std::lround(a)) << 24 | (rgb & 0xFFFFFF);
}

using Flat = ArenaFlatState;

void untextured() {
    gTexPageManager.Unbind();
}

// The corners must run round the outline, not row by row; rect() goes clockwise from the top left.
void quad(VORTELVERTEX q[4]) {
    RENDER_quad(&q[0], &q[1], &q[2], &q[3]);
}

void rect(float x0, float y0, float x1, float y1, uint32_t colour) {
    VORTELVERTEX q[4] = {vertex(x0, y0, colour), vertex(x1, y0, colour), vertex(x1, y1, colour),
                         vertex(x0, y1, colour)};
    quad(q);
}

// Works on copies, so that a vertex shared by several triangles, as in the star, stays as its
// maker left it.
void tri(const VORTELVERTEX& a, const VORTELVERTEX& b, const VORTELVERTEX& c) {
    VORTELVERTEX t[3] = {a, b, c};
    RENDER_tri(&t[0], &t[1], &t[2]);
}

// The main view's rectangle (the whole screen before the views are set).
RMViewRect main_view() {
    RMViewRect r = RMGetViewSlot(0).rect;
    if (r.width <= 0 || r.height <= 0) r = RMViewRect{0, 0, gScreenWidth, gScreenHeight};
    return r;
}


// ---- The grabbed screen ----

bool can_grab() {
    // Tests the device entries themselves, since a device may offer no reading back; a screen of
    // no size is refused too.
    return VORTEL.readrect && VORTEL.window && gScreenWidth > 0 && gScreenHeight > 0;
}

// The grabbed copy goes; the texture stays for the next grab.
void free_grab() {
    g.haveGrab = false;
}

// The shown frame, scaled to the 256 x 256 texture with every alpha bit set.
void grab_screen() {
    // The old copy is dropped first, so that a failed grab leaves haveGrab false and the effect
    // draws nothing rather than a stale picture.
    free_grab();
    if (!can_grab() || !g.grabbed) return;
    const int w = gScreenWidth, h = gScreenHeight;
    std::vector<uint16_t> screen(size_t(w) * size_t(h));
    VORTEL.window(VORTELBUFFER_FRONT);
    VORTEL.readrect(0, 0, w, h, screen.data());
    // Back to the back buffer at once: everything drawn or read after this expects it.
    VORTEL.window(VORTELBUFFER_BACK);
    std::vector<uint16_t> texels(size_t(GRAB) * GRAB);
    for (int y = 0; y < GRAB; ++y) {
        const int row = std::min(h - 1, y * h / GRAB);
        for (int x = 0; x < GRAB; ++x) {
            // Green loses its lowest bit in the conversion below and the top bit is set for alpha:
            // pure green 0x07E0 becomes 0x83E0.
            const uint16_t p = screen[size_t(row) * size_t(w) + size_t(std::min(w - 1, x * w / GRAB))];
            // 5-6-5 to 1-5-5-5, opaque.
            texels[size_t(y) * GRAB + size_t(x)] = uint16_t(0x8000 | (p >> 11) << 10 | ((p >> 6) & 31) << 5 | (p & 31));
        }
    }
    g.grabbed->SetPixels(texels.data(), nullptr);
    g.haveGrab = true;
}

bool bind_grab() {
    if (!g.haveGrab || !g.grabbed) return false;
    // Bound again: frame-buffer transfers since the grab may have left the
    // board without it.
    DTEX_select(nullptr);
    g.grabbed->Bind();
    return true;
}

// ---- Panel kinds ----

bool panel_kind(int kind) {
    // Kinds 11 to 16 are the timed ones; kind 5 belongs to neither path and is turned away in
    // TRANS_Start.
    return (kind >= 1 && kind <= 4) || (kind >= 6 && kind <= 10);
}
// The flashes and the fade from black are left out because they cover the screen with a plain
// colour and need no old picture.
bool grab_kind(int kind) {
    return (kind >= 1 && kind <= 4) || kind == 7 || kind == 8 || kind == 13 || kind == 14;
}

// The panel kinds draw into the panel layer's slot 0, under every menu and
// overlay; the panel's exit transition is the effect (a fade, a slide), and
// its draw callback what it moves or fades.

bool panel_open() {
    return g.panel && g.slot >= 0 && GROVER_IsOpen(g.slot);
}

// Kinds 1-4: the grabbed picture stretched over the screen.
void draw_grabbed(int, int) {
    if (!g.haveGrab || !g.temp) return;
    // Bound again: frame-buffer transfers since the grab may have left the
    // board without it.
    DTEX_select(nullptr);
    GROVER_SetShapeGroup(g.temp);
    GROVER_ForgetPage();
    GROVER_DrawImage(0, 0, 640, 480, nullptr, 1.0f);
}
void draw_white(int, int) {
    GROVER_FillRect(0, 0, 640, 480, 0xFFFFFFFF);
}
void draw_black(int, int) {
    GROVER_FillRect(0, 0, 640, 480, 0xFF000000);
}
// Kinds 7 and 8 (value 0 and 1): the iris over the grabbed picture, with
// x = 1 - the exit's remaining ticks / 150.
void draw_centre(int, int value) {
    // A draw that came before open_panel has stored the slot stops here. The layer's ticks count
    // down, so 75 left of 150 gives x = 0.5.
    if (!g.haveGrab || !g.temp || g.slot < 0) return;
    const float duration = float(TRANS_PanelDuration(g.panel));
    const float x = std::clamp(1 - float(GROVER_GetPanelTicks(g.slot)) / duration, 0.0f, 1.0f);
    DTEX_select(nullptr);
    GROVER_SetShapeGroup(g.temp);
    GROVER_ForgetPage();
    GROVER_DrawIris(x, value);
}

// The panel has gone: the grabbed copy goes and no panel is open.
void panel_closed(int what) {
    // Other notices are ignored: the picture must last through the whole exit, and only the final
    // one releases it.
    if (what != GROVER_GONE) return;
    g.panel = 0;
    g.slot = -1;
    free_grab();
}

bool open_panel(int kind) {
    GroverDrawFn draw = draw_grabbed;
    int value = 0;
    float alpha = 0, slide = 0;
    // slide is how far the exit moves the panel, and alpha the level it ends at. Fades end at 0;
    // the wipe stays opaque and leaves by moving 640 to the left, and the centre kinds stay opaque
    // because their callback does the fading.
    switch (kind) {
    case TRANS_CROSSFADE:
    case TRANS_CROSSFADESHORT:
    case TRANS_CROSSFADELONG: value = kind - 1; break;
    case TRANS_WIPE: slide = -640, alpha = 1; break;
    case TRANS_FLASHCUT:
    case TRANS_FLASHCUTLONG: draw = draw_white; break;
    case TRANS_FADEFROMBLACK: draw = draw_black; break;
    case TRANS_CENTERFADEIN: draw = draw_centre, alpha = 1; break;
    case TRANS_CENTERFADEOUT: draw = draw_centre, value = 1, alpha = 1; break;
    default: return false;
    }
    const GroverTransition exit{slide, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, alpha, TRANS_PanelDuration(kind), 320, 240};
    // Stored before the panel opens, since draw_centre looks up its duration by it; taken back
    // below if no slot is had.
    g.panel = kind;
    // No slab: a full-screen panel's slab would show as a grey band along
    // the screen's edges while the exit runs.
    g.slot = GROVER_OpenPanel(0, 0, 640, 480, draw, nullptr, &exit, panel_closed, value, GROVER_KIND_SCREEN, 0.0f, 0);
    if (g.slot < 0) {
        g.panel = 0;
        return false;
    }
    GROVER_ClosePanel(g.slot); // closed at once: its exit plays the effect
    return true;
}

// Removes the panel without playing its exit, for a reset or shutdown. Calling it with no panel
// open does no harm.
void drop_panel() {
    if (g.slot >= 0 && GROVER_IsOpen(g.slot)) GROVER_FreePanel(g.slot);
    g.slot = -1;
    g.panel = 0;
}

// ---- Timed kinds ----

bool bind_logo() {
    // False when there is no logo page; callers then leave out the logo and the rest of the effect
    // still runs.
    CTexPage* p = g.logos ? g.logos->GetPage(0) : nullptr;
    if (!p) return false;
    p->Bind();
    return true;
}

void draw_blowout(float u, const RMViewRect& r) {
    const float w = float(r.width), h = float(r.height), x0 = float(r.x), y0 = float(r.y);
    // White rises to full at u = 0.6, holds to 0.7 and is gone at 1; at u = 0.85 it is half.
    const float white = u <= 0.6f ? u / 0.6f : u <= 0.7f ? 1.0f : 1 - (u - 0.7f) / 0.3f;
    untextured();
    rect(x0, y0, x0 + w, y0 + h, with_alpha(0xFFFFFF, white));
    if (u < 0.2f || !bind_logo()) return;
    const float gg = u - 0.2f;
    // The logo fades in between 0.2 and 0.45, and after that takes the white's level, so both go
    // out together.
    const float alpha = u <= 0.45f ? gg / 0.25f : white;
    // The edges move right at different speeds, which stretches the logo as it drifts. For view
    // width w, the left goes from 0 to 0.5w and the right from 1.05w to 1.75w.
    const float a = x0 + 0.5f * w * gg / 0.8f, b = x0 + 1.4f * w * (0.5f * gg / 0.8f + 0.75f);
    const uint32_t c = with_alpha(0xFFFFFF, alpha);
    VORTELVERTEX q[4] = {vertex(a, y0, c, 0, 0), vertex(b, y0, c, 1, 0), vertex(b, y0 + h, c, 1, 1),
                         vertex(a, y0 + h, c, 0, 1)};
    quad(q);
}

// Draws only what lies outside a growing star, using the old picture, so that the new frame shows
// through the middle. Without a grab nothing is drawn, though the time still runs.
void draw_star(float u, const RMViewRect& r) {
    if (!bind_grab()) return;
    const float w = float(r.width), h = float(r.height);
    const float cx = float(r.x) + w / 2, cy = float(r.y) + h / 2;
    VORTELVERTEX v[18];
    // Points are clamped to the view and their texture coordinates taken from the clamped place,
    // so the old picture stays still and unstretched while the star grows past the edges.
    auto make = [&](float x, float y, float alpha) {
        x = std::clamp(x, float(r.x), float(r.x) + w);
        y = std::clamp(y, float(r.y), float(r.y) + h);
        return vertex(x, y, with_alpha(0xFFFFFF, alpha), (x - float(r.x)) / w, (y - float(r.y)) / h);
    };
    for (int i = 0; i < 10; ++i) {
        // Even points are the five tips at radius 2wu, odd ones the notches at half that. Tips are
        // opaque and notches clear, which gives the star a soft edge.
        const float a = float(i) * PI / 5, rad = (i % 2 == 0 ? 2 : 1) * w * u;
        v[i] = make(cx + rad * std::sin(a), cy - rad * std::cos(a), i % 2 == 0 ? 1.0f : 0.0f);
    }
    // The full diagonal is beyond the view in all eight directions, so clamping puts these points
    // on the corners and the middles of the sides.
    const float diag = std::hypot(w, h);
    for (int i = 0; i < 8; ++i) {
        const float a = float(i) * PI / 4;
        v[10 + i] = make(cx + diag * std::sin(a), cy - diag * std::cos(a), 1);
    }
    // The first five triangles fill the notches between neighbouring tips; the other thirteen join
    // the tips (0, 2, 4, 6, 8) to the outer points (10 to 17). The inside of the star has none.
    static const int kTris[18][3] = {{0, 1, 2},    {2, 3, 4},    {4, 5, 6},    {6, 7, 8},    {8, 9, 0},
                                     {0, 10, 11},  {0, 11, 2},   {2, 11, 12},  {2, 12, 13},  {2, 13, 4},
                                     {4, 13, 14},  {4, 14, 6},   {6, 14, 15},  {6, 15, 16},  {6, 16, 8},
                                     {8, 16, 17},  {8, 17, 0},   {0, 17, 10}};
    for (const auto& t : kTris) tri(v[t[0]], v[t[1]], v[t[2]]);
}

float smoothstep(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}
float ease(int kind, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    if (kind == 1) return t * t;               // slow start
    if (kind == 2) return 1 - (1 - t) * (1 - t); // slow end
    return t;
}

// The 600 x 600 logo at p (camera space) turned by (0, turn, roll).
void draw_story_logo(const float p[3], float turn, float roll, float alpha, const RMViewRect& r) {
    if (!bind_logo() || p[2] <= 1) return;
    // Focal length for a half view angle of 0.52 across the width. At 640 wide it is about 559, so
    // the logo is about 335 pixels across at depth 1000 and overfills the screen at 200.
    const float f = float(r.width) / 2 / std::tan(0.52f);
    const float cx = float(r.x) + float(r.width) / 2, cy = float(r.y) + float(r.height) / 2;
    const float corner[4][2] = {{-300, 300}, {300, 300}, {300, -300}, {-300, -300}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    VORTELVERTEX q[4];
    for (int i = 0; i < 4; ++i) {
        // Roll about the view axis, then the turn about the vertical.
        float x = corner[i][0] * std::cos(roll) - corner[i][1] * std::sin(roll);
        const float y = corner[i][0] * std::sin(roll) + corner[i][1] * std::cos(roll);
        // z must be taken before x is overwritten on the next line, as both need the rolled x.
        float z = x * std::sin(turn);
        x = x * std::cos(turn);
        // Keeps a corner that turns towards the camera from dividing by zero or a negative depth.
        const float wz = std::max(1.0f, p[2] + z);
        q[i] = vertex(cx + f * (p[0] + x) / wz, cy - f * (p[1] + y) / wz, with_alpha(0xFFFFFF, alpha), uv[i][0],
                      uv[i][1]);
    }
    quad(q);
}

void lerp3(const float a[3], const float b[3], float t, float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
}

// Camera-space stops of the logo: close up, centred, and resting far off. At 640 x 480 the last
// lands near (54, 367), about 99 pixels wide, in the lower left.
const float kA[3] = {0, 0, 200}, kB[3] = {0, 0, 1000}, kC[3] = {-1617, -775, 3401};

// The logo flies back from the camera while its roll unwinds, holds, then makes one full turn on
// its way to the corner and stays there. With a run of 4 s the stages end at 0.44, 0.92 and 1.8 s.
void draw_story(float u, const RMViewRect& r) {
    float p[3];
    if (u <= 0.11f) {
        const float t = ease(2, u / 0.11f);
        lerp3(kA, kB, t, p);
        draw_story_logo(p, 0, 2 * (1 - t), 1, r);
    } else if (u <= 0.23f) {
        draw_story_logo(kB, 0, 0, 1, r);
    } else if (u <= 0.45f) {
        const float t = smoothstep((u - 0.23f) / 0.22f);
        lerp3(kB, kC, t, p);
        draw_story_logo(p, 2 * PI * t, 0, 1, r);
    } else {
        draw_story_logo(kC, 0, 0, 1, r);
        if (!g.storyRested) {
            g.storyRested = true;
            EVBroadcast(0, nullptr, 9, 10, 0);
        }
    }
}

// The way back: from the corner to the centre with the turn reversed, a hold, then towards the
// camera while rolling and fading. It starts at kC, where draw_story rests, so the two join
// without a jump.
void draw_story_end(float u, const RMViewRect& r) {
    float p[3];
    if (u <= 0.5f) {
        const float t = smoothstep(u / 0.5f);
        lerp3(kC, kB, t, p);
        draw_story_logo(p, -2 * PI * t, 0, 1, r);
    } else if (u <= 0.7f) {
        draw_story_logo(kB, 0, 0, 1, r);
    } else {
        const float e = ease(1, (u - 0.7f) / 0.3f);
        lerp3(kB, kA, e, p);
        draw_story_logo(p, 0, -2 * e, 1 - e, r);
    }
}

void draw_timed() {
    // While the camera manager's state is not 0 nothing is drawn and the effect cannot end, but
    // its clock is not stopped here.
    if (!g.timedRunning || CAMMAN_GetState() != 0) return;
    int64_t now = CAMMAN_Now();
    if (now < g.timedStart) now = g.timedLast;
    g.timedLast = now;
    // 0.012 turns clock units into 1/120 s ticks: 2500 units (0.25 s) are 30 ticks, half of a 0.5
    // s fade.
    const float u = float(now - g.timedStart) * 0.012f / g.timedDuration;
    // The story is exempt: its logo rests until TRANS_Cancel, a reset, a shutdown or another timed
    // kind.
    if (u > 1 && g.timed != TRANS_GAMESTORY) {
        g.timedRunning = false;
        g.timed = 0;
        free_grab();
        return;
    }
    const RMViewRect r = main_view();
    switch (g.timed) {
    case TRANS_BLOWOUTLOGOSHORT:
    case TRANS_BLOWOUTLOGOLONG:
        draw_blowout(u, r);
        break;
    case TRANS_STARWIPE:
        draw_star(u, r);
        break;
    case TRANS_FADETOWHITE:
        untextured();
        rect(float(r.x), float(r.y), float(r.x + r.width), float(r.y + r.height), with_alpha(0xFFFFFF, u));
        break;
    case TRANS_GAMESTORY:
        draw_story(std::min(u, 1.0f), r);
        break;
    case TRANS_GAMESTORYEND:
        draw_story_end(u, r);
        break;
    default:
        break;
    }
}

void on_channel14(int32_t, void*, int32_t a, int32_t) {
    if (a >= 0 && a < TRANS_KINDS) TRANS_Start(a);
}

} // namespace

// ---- The letterbox ----

void CLetterbox::SetTarget(float height, float rate) {
    // Only the direction is chosen here; the height moves in Update. rate is a size without sign,
    // in pixels per second, and 0 means jump at the next update.
    barTarget = height;
    barState = height > barHeight ? 1 : height < barHeight ? 2 : 0;
    barRate = rate;
}

void CLetterbox::Update(float seconds) {
    if (barState == 0) return;
    seconds = std::max(0.0f, seconds);
    if (barRate == 0) {
        barHeight = barTarget;
    } else if (barState == 1) {
        // min and max land exactly on the target, which the equality test below relies on to go
        // idle. At 60 / 0.7 per second, 0.35 s adds 30.
        barHeight = std::min(barTarget, barHeight + barRate * seconds);
    } else {
        barHeight = std::max(barTarget, barHeight - barRate * seconds);
    }
    if (barHeight == barTarget) barState = 0;
}

void CLetterbox::Draw() {
    if (barHeight < 1) return;
    const RMViewRect r = main_view();
    const float x0 = float(r.x), x1 = float(r.x + r.width), y0 = float(r.y), y1 = float(r.y + r.height);
    Flat flat;
    untextured();
    rect(x0, y0, x1, y0 + barHeight, 0xFF000000);
    rect(x0, y1 - barHeight, x1, y1, 0xFF000000);
}

// ---- The tint ----

void CAMMAN_DrawTint() {
    // Later tests override earlier ones, so an explicitly set tint wins over the colours tied to
    // the camera mode.
    const int mode = CAMMAN_GetSlot(0).mode;
    uint32_t outer;
    bool any = false;
    if (mode == CAMMODE_COVERAGE16 || mode == CAMMODE_COVERAGE17) outer = 0xB60000A0, any = true;
    if (mode == CAMMODE_FOLLOW) outer = 0xB6F76D4D, any = true;
    if (CAMMAN_GetTintOn()) outer = CAMMAN_GetTintColour(), any = true;
    if (!any || gScreenWidth <= 0 || gScreenHeight <= 0) return;
    // The colour's own alpha applies only at the outer ring; the inner ring has 36 and the centre
    // 17, so the tint thickens outwards.
    const uint32_t inner = (outer & 0xFFFFFF) | 36u << 24;
    const float w = float(gScreenWidth), h = float(gScreenHeight);
    // At 640 x 480 R is 480, giving an outer ellipse of 480 by 360. The factor 1.2 keeps the
    // corners inside it even though twelve straight sides cut in from the true curve.
    const float cx = w / 2, cy = h / 2, R = 1.2f * std::hypot(cx, cy);
    VORTELVERTEX in[12], out[12];
    for (int k = 0; k < 12; ++k) {
        const float a = float(k) * PI / 6, c = std::cos(a), s = std::sin(a);
        in[k] = vertex(cx + R / 2 * c, cy + R / 2 * (h - 40) / w * s, inner);
        out[k] = vertex(cx + R * c, cy + R * h / w * s, outer);
    }
    const VORTELVERTEX centre = vertex(cx, cy, (outer & 0xFFFFFF) | 17u << 24);
    Flat flat;
    untextured();
    for (int k = 0; k < 12; ++k) tri(centre, in[k], in[(k + 1) % 12]);
    for (int k = 0; k < 12; ++k) {
        VORTELVERTEX q[4] = {in[k], out[k], out[(k + 1) % 12], in[(k + 1) % 12]};
        quad(q);
    }
}

// ---- Transitions ----

const char* TRANS_KindName(int kind) {
    return kind >= 0 && kind < TRANS_KINDS ? kNames[kind] : nullptr;
}

// Lengths in panel ticks, which draw_centre and TRANS_PanelProgress divide by; kinds without a
// panel give 0.
int TRANS_PanelDuration(int kind) {
    switch (kind) {
    case TRANS_CROSSFADE: return 150;
    case TRANS_CROSSFADESHORT: return 50;
    case TRANS_CROSSFADELONG: return 600;
    case TRANS_WIPE: return 120;
    case TRANS_FLASHCUT: return 20;
    case TRANS_CENTERFADEIN:
    case TRANS_CENTERFADEOUT: return 150;
    case TRANS_FADEFROMBLACK: return 600;
    case TRANS_FLASHCUTLONG: return 80;
    default: return 0;
    }
}

float TRANS_TimedSeconds(int kind) {
    switch (kind) {
    case TRANS_BLOWOUTLOGOSHORT: return 0.5f;
    case TRANS_BLOWOUTLOGOLONG: return 0.75f;
    case TRANS_STARWIPE: return 1.25f;
    case TRANS_FADETOWHITE: return 0.5f;
    case TRANS_GAMESTORY: return 4.0f;
    case TRANS_GAMESTORYEND: return 1.5f;
    default: return 0;
    }
}

void TRANS_Init(const CClock*) {
    // Lets go of any earlier groups and listener, so that a second call does not leak them.
    TRANS_Shutdown();
    g.pending = 1;
    drop_panel();
    // Made with the match's textures, so that it has its slot.
    g.temp = gTexPageManager.NewGroup("temp", TEXG_TYPE3);
    if (g.temp) {
        g.temp->AddPage("scrnwipe", GRAB);
        g.grabbed = g.temp->GetPage(0);
        if (g.grabbed && !g.grabbed->Valid()) g.grabbed = nullptr;
    }
    g.logos = gTexPageManager.NewGroup("krvtrans", TEXG_BUILD | TEXG_TYPE7);
    if (g.logos) {
        if (!g.logos->LoadShapes("krvtrans.fsh", 0, 0))
            std::fprintf(stderr, "TRANS_Init - krvtrans.fsh is missing or refused\n");
        g.logos->BuildPages();
    }
    // The result is kept so that Shutdown removes the listener only if this call was granted it.
    g.listening = EVSetListener(LISTENER_KEY, 14, on_channel14) == 1;
}

void TRANS_Shutdown() {
    free_grab();
    // The panel goes before the group that its draw callback takes the picture from.
    drop_panel();
    if (g.temp) gTexPageManager.FreeGroup(g.temp);
    g.temp = nullptr;
    g.grabbed = nullptr;
    g.timedRunning = false;
    g.timed = 0;
    if (g.logos) gTexPageManager.FreeGroup(g.logos);
    g.logos = nullptr;
    if (g.listening) EVRemoveListener(LISTENER_KEY, 14);
    g.listening = false;
    g.lastBars = -1;
}

void TRANS_SetPending(int kind) {
    g.pending = kind;
}

// Cleared before the start, so a pending kind is used once, even if TRANS_Start turns it down.
void TRANS_StartPending() {
    const int kind = g.pending;
    g.pending = 0;
    if (kind != 0) TRANS_Start(kind);
}

// Stops the timed effect only; an open panel plays its exit to the end.
void TRANS_Cancel() {
    ++g.cancels;
    g.timedRunning = false;
    g.timed = 0;
}

void TRANS_Start(int kind) {
    if (kind < 0 || kind >= TRANS_KINDS) return;
    // Counts requests, not effects: one refused further down is counted as well.
    if (kind != 0) ++g.started, g.lastStarted = kind;
    if (kind == TRANS_NONE || kind == TRANS_QVWIPE) return;
    if (panel_kind(kind)) {
        // Must come before the grab, which would otherwise replace the picture the open panel is
        // still showing.
        if (panel_open()) return; // a panel still open
        const bool needsGrab = kind != TRANS_FLASHCUT && kind != TRANS_FLASHCUTLONG && kind != TRANS_FADEFROMBLACK;
        if (needsGrab && (!can_grab() || !RMScreenWipesOn())) return;
    }
    // Before the match's first frame the screen holds the loading screen:
    // nothing of the match to fade from.
    if (grab_kind(kind) && RMState() == 4 && RMFrameCount() == 0) return;
    if (grab_kind(kind)) grab_screen();
    if (panel_kind(kind)) {
        if (!open_panel(kind)) free_grab();
        return;
    }
    // Takes over from any timed kind already running, without waiting for it.
    g.timed = kind;
    g.timedStart = g.timedLast = CAMMAN_Now();
    g.timedDuration = 120.0f * TRANS_TimedSeconds(kind);
    g.timedRunning = true;
    g.storyRested = false;
    // Channel 10 carries 0 when a logo effect or the story begins, and 1 when the story's ending
    // begins.
    if (kind == TRANS_BLOWOUTLOGOSHORT || kind == TRANS_BLOWOUTLOGOLONG || kind == TRANS_GAMESTORY)
        EVBroadcast(0, nullptr, 10, 0, 0);
    if (kind == TRANS_GAMESTORYEND) EVBroadcast(0, nullptr, 10, 1, 0);
}

void TRANS_Draw() {
    if (!g.timedRunning) return;
    Flat flat;
    draw_timed();
    untextured();
}

void TRANS_DrawBars() {
    const int64_t now = CAMMAN_Now();
    // Time since the last call, in seconds. The first call after a reset gives 0, so a slide
    // begins from the first frame drawn and not from some older time.
    const float seconds = g.lastBars < 0 ? 0.0f : float(now - g.lastBars) * 0.0001f;
    g.lastBars = now;
    gLetterbox.Update(seconds);
    gLetterbox.Draw();
}

int TRANS_GetPending() {
    return g.pending;
}
int TRANS_Started() {
    return g.started;
}
int TRANS_LastStarted() {
    return g.lastStarted;
}
int TRANS_Cancels() {
    return g.cancels;
}
// Puts the counters, the pending kind and the effects back to their starting values but keeps the
// textures and the listener, so no new TRANS_Init is needed.
void TRANS_Reset() {
    g.pending = 1;
    g.started = g.lastStarted = g.cancels = 0;
    drop_panel();
    g.timedRunning = false;
    g.timed = 0;
    g.lastBars = -1;
}
int TRANS_PanelKind() {
    return panel_open() ? g.panel : 0;
}
float TRANS_PanelProgress() {
    if (!panel_open()) return 0;
    const float duration = float(TRANS_PanelDuration(g.panel));
    return std::clamp(1 - float(GROVER_GetPanelTicks(g.slot)) / duration, 0.0f, 1.0f);
}
int TRANS_TimedKind() {
    return g.timedRunning ? g.timed : 0;
}
// Not clamped: it can pass 1 before the next draw ends the effect, and goes on growing while the
// story rests.
float TRANS_TimedProgress() {
    if (!g.timedRunning) return 0;
    return float(CAMMAN_Now() - g.timedStart) * 0.012f / g.timedDuration;
}
