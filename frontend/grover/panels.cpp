// The panel table, the transitions, the slab transform and the frame's pass.
#include "frontend/grover/grover.h"
#include "frontend/grover/state.h"
#include "frontend/menu/kit.h"
#include "engine/math/projection.h"
#include "engine/plissen/renderer.h"
#include "gfx/clip/clip.h"
#include "gfx/render/render.h"
#include "sys/timer/timer.h"

#include <cmath>
#include <cstring>

// Keeps a table of panels, moves each one through its entry and exit transition, and draws the
// open ones in slot order. GROVER_OpenPanel fills a slot and sets its bit in g_open; GROVER_Render
// measures the ticks since the last frame, then for each open slot runs prepare, the draw callback
// and step. GROVER_TransformVertex is not told which panel it serves: it reads gGrover.current,
// g_rotation and the projection centre, so prepare must run before anything is drawn. Callbacks
// run in the middle of this work and can close their own panel, which is why the open bit is
// tested again after a draw.
GroverState gGrover;

namespace {

// The field current is the live pose and its duration counts down the ticks left, with 0 meaning
// at rest. The field exit waits, already scaled to the screen, until the panel closes; delta and
// alphaDelta are changes per tick.
struct Panel {
    int x = 0, y = 0, width = 0, height = 0;
    GroverDrawFn draw = nullptr;
    GroverTransition current{};
    GroverTransition exit{};
    GroverNotifyFn notify = nullptr;
    float delta[6] = {};
    float alphaDelta = 0;
    int closing = 0;
    int user = 0, user2 = 0;
    float thickness = 0;
};

constexpr GroverTransition kDefault{0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1.0f, 0, 320, 240};

Panel g_panels[GROVER_SLOTS];
uint32_t g_open = 0;
int g_lastTick = 0;
uint32_t (*g_tickSource)() = nullptr;
float g_rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
float g_projX = 320, g_projY = 240;
float g_focalY = GROVER_DEPTH;

// Ticks are brought to 120 a second whatever the timer runs at: at 1000 Hz, 500 timer ticks become
// 60. The product is taken in 64 bits because t * 120 could overflow 32. An installed tick source
// is used as it stands, so it must already count at 120.
uint32_t now_ticks() {
    if (g_tickSource) return g_tickSource();
    const int f = TIMER_getfrequency();
    const uint32_t t = TIMER_getticks();
    return f > 0 && f != 120 ? uint32_t(uint64_t(t) * 120 / uint32_t(f)) : t;
}

// The range test comes before the shift, so -1 and other bad slot numbers count as closed.
bool open_bit(int slot) {
    return slot >= 0 && slot < GROVER_SLOTS && (g_open >> slot & 1);
}

void log_panel(int slot, const char* what) {
    if (FELOG_On()) FELOG_Line("panel %d %s", slot, what);
}

float* field(GroverTransition& t, int i) {
    return &t.x + i; // fields 0-5 are consecutive floats
}

// Only the sideways and vertical offsets depend on the screen size: on a 1280 wide screen an x of
// 100 becomes 200. Depth and angles stay as given.
void scale_offsets(GroverTransition& t) {
    t.x *= gGrover.scaleX();
    t.y *= gGrover.scaleY();
}

// Frees without telling the owner. Dropping gGrover.current as well makes Alpha, PanelOrigin and
// the vertex transform fall back to their no-panel results for the rest of a callback.
void free_slot(int slot) {
    g_open &= ~(1u << slot);
    g_panels[slot].draw = nullptr;
    if (gGrover.current == slot) gGrover.current = -1;
}

void notify(int slot, int what) {
    log_panel(slot, what == GROVER_ARRIVED ? "arrived" : "gone");
    if (GroverNotifyFn n = g_panels[slot].notify) n(what);
}

// An entry begins at the given offsets and runs to zero offset and full alpha, so an x of 120 over
// 60 ticks gives -2 a tick. The duration must be above zero, which GROVER_OpenPanel checks.
void start_entry(Panel& p) {
    const float n = float(p.current.duration);
    for (int i = 0; i < 6; ++i) p.delta[i] = -*field(p.current, i) / n;
    p.alphaDelta = (1.0f - p.current.alpha) / n;
}

// The exit over its duration less the ticks still left of a running entry.
void start_exit(int slot) {
    Panel& p = g_panels[slot];
    if (p.exit.duration <= 0) return;
    const int left = p.current.duration > 0 ? p.current.duration : 0;
    // A panel closed 20 ticks before its entry ends, with an exit of 60, leaves in 40.
    const int n = p.exit.duration - left;
    p.current.duration = n;
    p.current.glint = p.exit.glint;
    p.current.lightX = p.exit.lightX, p.current.lightY = p.exit.lightY, p.current.lightZ = p.exit.lightZ;
    p.current.exponent = p.exit.exponent;
    if (n <= 0) {
        // This point is reached only while an entry is still running, so the owner has not yet
        // heard of the arrival and gets both events in their usual order.
        notify(slot, GROVER_ARRIVED);
        notify(slot, GROVER_GONE);
        free_slot(slot);
        return;
    }
    // The alpha gets there 5 ticks early; a short exit fades over all of it.
    p.alphaDelta = (p.exit.alpha - p.current.alpha) / float(n > 5 ? n - 5 : n);
    // The rates start from the present pose rather than from rest, so closing during the entry
    // causes no jump.
    for (int i = 0; i < 6; ++i) p.delta[i] = (*field(p.exit, i) - *field(p.current, i)) / float(n);
}

void step(int slot) {
    Panel& p = g_panels[slot];
    if (p.current.duration <= 0) return;
    // Without this cut the last step would overshoot: with 3 ticks left in a frame of 5, only 3
    // are applied and the pose lands on its target.
    if (gGrover.frameTicks > p.current.duration) gGrover.frameTicks = p.current.duration;
    const float s = float(gGrover.frameTicks);
    for (int i = 0; i < 6; ++i) *field(p.current, i) += s * p.delta[i];
    p.current.alpha += s * p.alphaDelta;
    // An exit's alpha reaches its target before the movement ends and the rate keeps running, so
    // the clamp is what holds a finished fade at 0.
    if (p.current.alpha < 0) p.current.alpha = 0;
    if (p.current.alpha > 1) p.current.alpha = 1;
    p.current.duration -= gGrover.frameTicks;
    if (p.current.duration <= 0) {
        p.current.duration = 0;
        const int closing = p.closing;
        if (closing) {
            // The owner is told before the slot is released, so it can still query the panel from
            // the callback.
            notify(slot, GROVER_GONE);
            free_slot(slot);
        } else {
            notify(slot, GROVER_ARRIVED);
        }
    }
}

void rotation_from(const GroverTransition& t) {
    const float sx = std::sin(t.angleX), cx = std::cos(t.angleX);
    const float sy = std::sin(t.angleY), cy = std::cos(t.angleY);
    const float sz = std::sin(t.angleZ), cz = std::cos(t.angleZ);
    // Rz * Ry * Rx, applied to column vectors.
    const float m[3][3] = {{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
                           {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
                           {-sy, cy * sx, cy * cx}};
    std::memcpy(g_rotation, m, sizeof m);
}

// The two arrays must be different, since out is written while v is still being read.
void turn(const float v[3], float out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = g_rotation[r][0] * v[0] + g_rotation[r][1] * v[1] + g_rotation[r][2] * v[2];
}

void prepare(int slot) {
    gGrover.current = slot;
    // Cleared first so that a panel at rest does not inherit the highlight of the one drawn before
    // it.
    gGrover.glint = 0;
    const Panel& p = g_panels[slot];
    if (p.current.duration <= 0) return;
    rotation_from(p.current);
    g_projX = p.current.centreX, g_projY = p.current.centreY;
    if (!gGrover.native()) {
        g_projX = std::round(g_projX * gGrover.scaleX());
        g_projY = std::round(g_projY * gGrover.scaleY());
    }
    if (p.current.glint) {
        const float normal[3] = {0, 0, -1};
        float n[3];
        turn(normal, n);
        const float l[3] = {p.current.lightX, p.current.lightY, p.current.lightZ};
        const float len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
        // The highlight is the cosine between the light and the turned front normal, with the sign
        // dropped. With light (0, 0, 1) and a turn of 60 degrees about y it is 0.5, and an
        // exponent of 4 lowers it to 0.0625. A light of zero length gives 0 instead of a division
        // by zero.
        float c = len > 0 ? std::fabs((l[0] * n[0] + l[1] * n[1] + l[2] * n[2]) / len) : 0;
        gGrover.glint = p.current.exponent > 1 ? std::pow(c, float(p.current.exponent)) : c;
    }
}

// The slab's five faces: back, left, top, right, bottom.
void draw_slab(int slot) {
    const Panel& p = g_panels[slot];
    VORTELVERTEX v[8];
    const float xs[4] = {float(p.x), float(p.x + p.width), float(p.x + p.width), float(p.x)};
    const float ys[4] = {float(p.y), float(p.y), float(p.y + p.height), float(p.y + p.height)};
    for (int face = 0; face < 2; ++face)
        for (int k = 0; k < 4; ++k) {
            VORTELVERTEX& q = v[face * 4 + k];
            q = VORTELVERTEX{xs[k], ys[k], GROVER_DEPTH, 1.0f / GROVER_DEPTH, 0x80808080u, 0, 0, 0, 0, 0};
            GROVER_TransformVertex(&q, face);
        }
    // Vertices 0 to 3 are the front corners clockwise from the top left, 4 to 7 the back ones. The
    // front has no quad, as the panel's own drawing goes there in the later pass.
    static const uint32_t quads[20] = {4, 7, 6, 5, 0, 4, 7, 3, 0, 1, 5, 4, 1, 2, 6, 5, 3, 2, 6, 7};
    GROVER_DrawMesh(4, 5, v, 8, quads);
}

} // namespace

float GroverState::scaleX() const {
    return float(width) / 640.0f;
}
float GroverState::scaleY() const {
    return float(height) / 480.0f;
}
bool GroverState::native() const {
    return width == 640 && height == 480;
}
float GroverState::Alpha() const {
    return current >= 0 && open_bit(current) ? g_panels[current].current.alpha : 1.0f;
}
void GroverState::PanelOrigin(float* x, float* y) const {
    if (current >= 0 && open_bit(current)) {
        *x = float(g_panels[current].x), *y = float(g_panels[current].y);
    } else {
        *x = 0, *y = 0;
    }
}

// Offsets are scaled when a transition is stored, so a size set later does not change those
// already in the table.
void GROVER_SetScreenSize(int width, int height) {
    if (width > 0 && height > 0) gGrover.width = width, gGrover.height = height;
}

void GROVER_SetTickSource(uint32_t (*ticks)()) {
    g_tickSource = ticks;
}

void GROVER_Init() {
    g_open = 0;
    for (Panel& p : g_panels) p = Panel{};
    gGrover.current = -1;
    gGrover.frameTicks = -1;
    gGrover.glint = 0;
    GROVER_TextInit();
}

// Drops the panel at once, with no exit and no GROVER_GONE, so cleanup that the owner does in its
// callback will not run.
void GROVER_FreePanel(int slot) {
    if (!open_bit(slot)) return;
    free_slot(slot);
}

void GROVER_CloseAllPanels() {
    for (int s = 0; s < GROVER_SLOTS; ++s) GROVER_FreePanel(s);
}

int GROVER_OpenPanel(int x, int y, int width, int height, GroverDrawFn draw, const GroverTransition* entry,
                     const GroverTransition* exit, GroverNotifyFn notifyFn, int user, int kind, float thickness,
                     int user2) {
    if (!draw) return -1;
    int slot = -1;
    if (kind == GROVER_KIND_OVERLAY) {
        // Overlays fill 15, then 14, then 13. Slots are drawn from 0 upwards, so overlays lie over
        // windows, and windows over the screen in slot 0.
        slot = !open_bit(15) ? 15 : !open_bit(14) ? 14 : 13;
        // The third overlay takes slot 13 from whatever held it: that panel
        // is told it has gone rather than vanishing unannounced.
        if (open_bit(slot)) {
            GroverNotifyFn old = g_panels[slot].notify;
            free_slot(slot);
            log_panel(slot, "gone");
            if (old) old(GROVER_GONE);
        }
    } else if (kind == GROVER_KIND_WINDOW) {
        for (int s = 1; s <= 12 && slot < 0; ++s)
            if (!open_bit(s)) slot = s;
    } else if (kind == GROVER_KIND_SCREEN) {
        slot = open_bit(0) ? -1 : 0;
    }
    if (slot < 0) return -1;
    Panel& p = g_panels[slot];
    p = Panel{};
    g_open |= 1u << slot;
    p.x = x, p.y = y, p.width = width, p.height = height;
    p.draw = draw, p.notify = notifyFn, p.user = user, p.user2 = user2, p.thickness = thickness;
    log_panel(slot, "open");
    const bool entering = entry && entry->duration > 0;
    p.current = entering ? *entry : kDefault;
    if (exit && exit->duration > 0) {
        p.exit = *exit;
        scale_offsets(p.exit);
    } else {
        p.exit = kDefault;
    }
    // Any centre in the caller's transitions is replaced by the panel's middle, for example 30 +
    // 580 / 2 = 320. It stays in 640 by 480 units because prepare scales it.
    const float cx = float(x + width / 2), cy = float(y + height / 2);
    p.current.centreX = p.exit.centreX = cx;
    p.current.centreY = p.exit.centreY = cy;
    if (entering) {
        scale_offsets(p.current);
        start_entry(p);
    } else {
        // With no entry the arrival is reported before the caller has received the slot number.
        notify(slot, GROVER_ARRIVED);
        // The callback may have closed it again.
        if (!open_bit(slot)) return slot;
    }
    return slot;
}

void GROVER_SetPanelExit(int slot, const GroverTransition* exit) {
    if (!open_bit(slot)) return;
    Panel& p = g_panels[slot];
    const float cx = p.exit.centreX, cy = p.exit.centreY;
    if (exit && exit->duration > 0) {
        p.exit = *exit;
        scale_offsets(p.exit);
    } else {
        p.exit = kDefault;
    }
    p.exit.centreX = cx, p.exit.centreY = cy;
}

void GROVER_ClosePanel(int slot) {
    if (!open_bit(slot)) return;
    Panel& p = g_panels[slot];
    // A second close must not restart an exit that is already running.
    if (p.closing) return;
    if (p.exit.duration > 0) {
        p.closing = 1;
        log_panel(slot, "leaving");
        start_exit(slot);
        return;
    }
    notify(slot, GROVER_GONE);
    free_slot(slot);
}

void GROVER_PanelToLocal(int slot, int x, int y, int* localX, int* localY) {
    if (!open_bit(slot)) {
        *localX = *localY = -1;
        return;
    }
    *localX = x - g_panels[slot].x;
    *localY = y - g_panels[slot].y;
}

int GROVER_GetPanelTicks(int slot) {
    return open_bit(slot) ? g_panels[slot].current.duration : 0;
}

bool GROVER_IsOpen(int slot) {
    return open_bit(slot);
}

const GroverTransition* GROVER_PanelState(int slot) {
    return open_bit(slot) ? &g_panels[slot].current : nullptr;
}

int GROVER_CurrentPanel() {
    return gGrover.current;
}

int GROVER_FrameTicks() {
    return gGrover.frameTicks;
}

void GROVER_TransformVertex(VORTELVERTEX* v, int back) {
    if (!gGrover.native()) v->x *= gGrover.scaleX(), v->y *= gGrover.scaleY();
    const CView* view = gRenderer.View();
    const float far = view && view->m_far > 0 ? view->m_far : 20000.0f;
    const int slot = gGrover.current;
    if (slot < 0 || !open_bit(slot) || g_panels[slot].current.duration <= 0) {
        v->z /= far;
        return;
    }
    const Panel& p = g_panels[slot];
    const GroverTransition& t = p.current;
    const float cx = float(p.x + p.width / 2) * gGrover.scaleX();
    const float cy = float(p.y + p.height / 2) * gGrover.scaleY();
    const float half = 10.0f * p.thickness;
    // The front lies half a thickness nearer than the middle. Z below adds the same half back, so
    // an unturned front ends at exactly GROVER_DEPTH and is drawn at its normal size, matching the
    // panel at rest.
    const float in[3] = {v->x - cx, v->y - cy, back ? half : -half};
    float r[3];
    turn(in, r);
    const float X = cx + r[0] - g_projX + t.x;
    const float Y = -(cy + r[1] - g_projY - t.y);
    const float Z = half + t.z + GROVER_DEPTH + r[2];
    if (Z > 0) {
        v->x = g_projX + GROVER_DEPTH * X / Z;
        v->y = g_projY - g_focalY * Y / Z;
        v->z = Z / far;
        v->rhw = 1.0f / Z;
    }
    v->colour = GROVER_ScaleAlpha(v->colour, t.alpha);
}

void GROVER_Render() {
    const ProjectionState& proj = GetProjection();
    g_focalY = GROVER_DEPTH * (proj.pixelaspect > 0 ? proj.pixelaspect : 1.0f);
    const int now = int(now_ticks());
    if (gGrover.frameTicks < 0) {
        gGrover.frameTicks = 0;
    } else {
        const int d = now - g_lastTick;
        gGrover.frameTicks = d < 0 ? 0 : d > GROVER_MAXSTEP ? GROVER_MAXSTEP : d;
    }
    // Stored even when no panel is open, so idle time is not charged to the next panel.
    g_lastTick = now;
    if (!g_open) return;

    CRenderStateDevice* device = gRenderer.GetRenderStateDevice();
    GROVER_ForgetPage();
    device->Push(RSD_DEPTHMODE, 0);
    const int savedFormat = RENDER_getvertexformat();
    RENDER_setvertexformat(3);
    device->Push(RSD_CULL, 1);
    GROVER_UnbindPage();
    // All slabs are drawn before any panel's contents; panels at rest have none.
    for (int s = 0; s < GROVER_SLOTS; ++s) {
        if (!open_bit(s) || g_panels[s].current.duration <= 0 || g_panels[s].thickness <= 0) continue;
        prepare(s);
        draw_slab(s);
    }
    device->Pop(RSD_CULL);
    for (int s = 0; s < GROVER_SLOTS; ++s) {
        if (!open_bit(s)) continue;
        prepare(s);
        g_panels[s].draw(1, g_panels[s].user);
        if (!open_bit(s)) continue; // the callback closed it
        GROVER_EnableFiltering();
        if (gGrover.glint != 0) {
            const uint32_t a = uint32_t(gGrover.glint * 255.0f) & 0xFF;
            GROVER_FillRect(0, 0, g_panels[s].width, g_panels[s].height, a << 24 | 0xFFFFFF);
        }
        // Stepping after the drawing lets a new panel show its starting pose once.
        step(s);
    }
    gGrover.current = -1;
    RENDER_setvertexformat(savedFormat);
    device->Pop(RSD_DEPTHMODE);
}
