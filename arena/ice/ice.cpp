/*
 * Draws the rink's ice in layers around one draw entry of the arena world and derives the layers'
 * colours from two levels, house light and wear. REFL_Init fills the shared state s with
 * instances, grids and lines, and hooks the callbacks. In a view, before_entry lays the base grid
 * and turns depth off, the entry draws itself, then after_entry restores depth and adds markings,
 * reflections and scratches. The setters recolour the materials at once and leave the other
 * colours in s for the next drawing. REFL_DrawIceCover reuses the screen vertices the base layer
 * left, so it belongs after it in the same view.
 */
#include "arena/ice/ice.h"

#include "arena/render/debugout.h"
#include "arena/render/manager.h"
#include "arena/render/setup.h"
#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "engine/rendercaps/rendercaps.h"
#include "engine/texpage/texpage.h"
#include "engine/world/world.h"
#include "gfx/clip/clip.h"
#include "gfx/palette/texformat.h"
#include "gfx/window/window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// A screen vertex as the transform writes them: 32 bytes apart.
struct ScreenVertex {
    // to_screen and draw_quads cast arrays of this struct to VORTELVERTEX, so the order and size
    // of the fields have to match the renderer's vertex.
    float x, y, z, rhw;
    uint32_t colour, colour2;
    float u, v;
};
static_assert(sizeof(ScreenVertex) == VORTELVERTEX_SIZE, "screen vertex stride");

// Alpha comes first: the same red at 0x40 for the goal lines and a fainter 0x30 for the circles.
constexpr uint32_t kLineColour = 0x40E1464C, kCircleColour = 0x30E1464C;
// The scratch shape repeats this many times across a grid cell.
constexpr int kScratchRepeat = 3;
// Neighbouring sub-cells share their border points, hence the + 1: 5 * 3 + 1 = 16 columns and 10 *
// 3 + 1 = 31 rows, so 496 points for 450 sub-cells.
constexpr int kFineColumns = (REFL_COLUMNS - 1) * kScratchRepeat + 1, kFineRows = (REFL_ROWS - 1) * kScratchRepeat + 1;

// All that is kept between calls. The instances, the entry and the textures belong to the world
// and are only looked up here; each may be null when the arena script lacks it.
struct IceState {
    CWorld* world = nullptr;
    int halfWidth = 2064;
    float goalExtra = 0;
    CWorldInstance* logo = nullptr;
    CWorldInstance* reflections[3] = {};
    CWorldDraw* entry = nullptr;
    float house = 0, wear = 1;
    CVector3 grid[REFL_POINTS];
    uint32_t gridColour[REFL_POINTS] = {};
    uint32_t quads[REFL_QUADS * 4] = {};
    ScreenVertex screen[REFL_POINTS] = {};
    // The grid's projected depths, kept while REFL_DrawBaseLayer overwrites them with the far
    // depth.
    float savedDepth[REFL_POINTS] = {};
    // The scratches' finer grid: each cell split kScratchRepeat ways.
    CVector3 fine[kFineColumns * kFineRows];
    ScreenVertex fineScreen[kFineColumns * kFineRows] = {};
    uint32_t fineQuads[REFL_QUADS * kScratchRepeat * kScratchRepeat * 4] = {};
    ScreenVertex cellScreen[REFL_QUADS * kScratchRepeat * kScratchRepeat * 4] = {};
    CVector3 cellWorld[REFL_QUADS * kScratchRepeat * kScratchRepeat * 4];
    uint32_t cellIndices[REFL_QUADS * kScratchRepeat * kScratchRepeat * 4] = {};
    CWorldTexture* scratchTexture = nullptr;
    const TexShapeEntry* scratch = nullptr;
    uint32_t scratchColour = 0x50FFFFFF, reflectionColour = 0, logoColour = 0;
    // The hue of the ice's texture (each channel 0..1 of its mean colour).
    float tint[3] = {1.0f, 1.0f, 1.0f};
    CVector3 goal[2][2];
    // Offsets from a circle's centre; draw_markings adds the centre, so one ring serves both
    // circles.
    CVector3 circle[REFL_CIRCLE];
    bool firstFrame = true;
    bool drawn = false; // the screen vertices are this view's
    ReflFrameCounts counts;
};
IceState s;

// Clamps before the cast because converting an out-of-range float to uint8_t is undefined.
// Fractions are cut off, so 127.5 becomes 127.
uint8_t byte(float v) {
    return uint8_t(std::clamp(v, 0.0f, 255.0f));
}

uint32_t argb(float a, float r, float g, float b) {
    return uint32_t(byte(a)) << 24 | uint32_t(byte(r)) << 16 | uint32_t(byte(g)) << 8 | byte(b);
}

// Gives all the materials of the instance's model one colour. A missing link in the chain makes it
// do nothing, so callers can pass on a null from find.
void colour_materials(CWorldInstance* wi, uint32_t colour) {
    if (!wi || !wi->instance || !wi->object || !wi->object->model) return;
    const int n = wi->object->model->File().h.materialCount;
    for (int m = 0; m < n; ++m) wi->instance->SetMaterialColour(m, colour);
}

void to_screen(const CVector3* points, ScreenVertex* out, int count) {
    gRenderer.TransformToScreen(count, points, reinterpret_cast<VORTELVERTEX*>(out), nullptr);
}

// Here count is the number of quads, with four indices to each. The world array holds the same
// points as v before projection, so both must be laid out alike.
void draw_quads(const ScreenVertex* v, const uint32_t* quads, int count, const CVector3* world) {
    gRenderer.DrawQuads3D(count, reinterpret_cast<const VORTELVERTEX*>(v), quads, 0, 0, world);
}

// The depth push stays open while the entry draws itself, and after_entry makes the matching pop.
// The two callbacks must therefore be hooked and removed together.
int before_entry(void*) {
    RMTimePass(RM_PASS_ICE, 1);
    REFL_DrawBaseLayer();
    RMTimePass(RM_PASS_ICE, 0);
    // The logo layer lies on the base without depth.
    gRenderStateDevice.Push(RSD_DEPTHMODE, 0);
    return 1;
}

void line(const CVector3& a, const CVector3& b, uint32_t colour) {
    const CVector4 p(a.x, a.y, a.z, 1), q(b.x, b.y, b.z, 1);
    gRenderStateDevice.DrawLine(&p, &q, colour, colour);
    ++s.counts.lines;
}

// The markings, the reflections and the scratches lie in the ice: they are
// tested against what is drawn but leave the depth to the ice's far base,
// which the characters' reflections (drawn below the ice after them) test
// against to know where they show.
void draw_markings() {
    // A view gets 82 lines in all: 2 goal lines, and for each of the two circles 32 segments and 8
    // strokes.
    for (int e = 0; e < 2; ++e) line(s.goal[e][0], s.goal[e][1], kLineColour);
    const float cz = REFL_CircleZ(gRenderer.View()->m_camera.m[14]);
    s.counts.circleZ = cz;
    for (float cx : {1053.13f, -1053.13f}) {
        const CVector3 c(cx, 0, cz);
        for (int k = 0; k < REFL_CIRCLE; ++k) {
            const CVector3 a = c + s.circle[k], b = c + s.circle[(k + 1) % REFL_CIRCLE];
            // The segment that closes the ring, from point 31 back to point 0, takes the stronger
            // line colour.
            line(a, b, k + 1 < REFL_CIRCLE ? kCircleColour : kLineColour);
        }
        // Four L-shaped marks, mirrored by the signs. With both signs positive, one stroke runs at
        // x 35 from z 245 in to z 72, and the next from there out to x 150.
        for (float sx : {-1.0f, 1.0f})
            for (float sz : {-1.0f, 1.0f}) {
                const CVector3 a = c + CVector3(sx * 35, 0, sz * 245), b = c + CVector3(sx * 35, 0, sz * 72),
                               d = c + CVector3(sx * 150, 0, sz * 72);
                line(a, b, kCircleColour);
                line(b, d, kCircleColour);
            }
    }
}

void draw_reflections() {
    gRenderStateDevice.Push(RSD_DEPTHMODE, 1);
    for (CWorldInstance* wi : s.reflections) {
        if (!wi || !wi->drawn || !wi->instance) continue;
        if (wi->texture) wi->texture->Bind();
        // An instance marked noCull is drawn with all 16 low flag bits set, whatever its drawFlags
        // hold.
        wi->instance->BeginDraw(wi->noCull ? 0xFFFF : wi->drawFlags);
        wi->instance->Draw();
        wi->instance->EndDraw();
        ++s.counts.reflections;
    }
    gRenderStateDevice.Pop(RSD_DEPTHMODE);
}

// Projects the 496 shared points once, then copies them out to 1800 corner vertices so that each
// sub-cell can show the whole shape. Without the texture or its shape nothing is drawn and no
// state is pushed.
void draw_scratches() {
    if (!s.scratch || !s.scratchTexture) return;
    gRenderStateDevice.Push(RSD_DEPTHMODE, 1);
    gRenderStateDevice.Push(RSD_DEPTHCMP, 1);
    gRenderStateDevice.Push(RSD_ALPHA, 1);
    s.scratchTexture->Bind();
    gTexPageManager.BindPage(s.scratch->page);
    to_screen(s.fine, s.fineScreen, kFineColumns * kFineRows);
    // A vertex shared by two sub-cells needs both ends of the shape: each
    // sub-cell has four vertices of its own.
    constexpr int cells = REFL_QUADS * kScratchRepeat * kScratchRepeat;
    // Texture corners in the order build_grid lists a quad's points: near edge, next row, next row
    // and column, next column. Changing one order means changing the other.
    static const float kU[4] = {0, 0, 1, 1}, kV[4] = {0, 1, 1, 0};
    for (int q = 0; q < cells; ++q)
        for (int k = 0; k < 4; ++k) {
            const uint32_t i = s.fineQuads[q * 4 + k];
            ScreenVertex& v = s.cellScreen[q * 4 + k];
            v = s.fineScreen[i];
            v.colour = s.scratchColour;
            v.u = kU[k] ? s.scratch->right : s.scratch->left;
            v.v = kV[k] ? s.scratch->bottom : s.scratch->top;
            s.cellWorld[q * 4 + k] = s.fine[i];
        }
    draw_quads(s.cellScreen, s.cellIndices, cells, s.cellWorld);
    // Counted in grid cells, 50, not in the 450 sub-cells drawn.
    s.counts.scratchQuads = REFL_QUADS;
    gTexPageManager.Unbind();
    gRenderStateDevice.Pop(RSD_ALPHA);
    gRenderStateDevice.Pop(RSD_DEPTHCMP);
    gRenderStateDevice.Pop(RSD_DEPTHMODE);
}

int after_entry(void*) {
    // The pop comes before the view test, since before_entry pushes even when there is no view;
    // returning first would leave the state stack one deeper.
    gRenderStateDevice.Pop(RSD_DEPTHMODE);
    if (!gRenderer.View()) return 1;
    RMTimePass(RM_PASS_ICE, 1);
    if (s.house > 0.8f) {
        gRenderStateDevice.Push(RSD_DEPTHMODE, 1);
        draw_markings();
        gRenderStateDevice.Pop(RSD_DEPTHMODE);
    }
    const bool alpha = (gRenderCaps.bits[0] & RCAPS_VERTEXALPHA3) != 0;
    if (RMArenaReflectionsOn() && alpha) draw_reflections();
    if (gArenaDetails.iceTexture && alpha && (gRenderCaps.bits[1] & RCAPS_ADDITIVE)) draw_scratches();
    RMTimePass(RM_PASS_ICE, 0);
    return 1;
}

// Stays hooked but acts once: a new state starts with wear 1, and the first frame brings it down
// to 0.
int first_frame(void*) {
    if (s.firstFrame) {
        s.firstFrame = false;
        REFL_SetIceWear(0);
    }
    return 1;
}

CWorldInstance* find(const char* name) {
    CWorldInstance* wi = s.world ? s.world->FindInstance(name) : nullptr;
    if (!wi) RM_Debug("REFL: no instance %s in the arena script; skipped\n", name);
    return wi;
}

// Fills the points and indices of both grids from s.halfWidth, which must be set beforehand.
void build_grid() {
    // An integer step: 4128 / 5 gives 825, so the columns run from -2064 to 2061. The fine grid
    // uses the same step and so stays aligned with the coarse one.
    const int step = (2 * s.halfWidth) / 5;
    for (int r = 0; r < REFL_ROWS; ++r)
        for (int c = 0; c < REFL_COLUMNS; ++c)
            s.grid[r * REFL_COLUMNS + c] = CVector3(float(-s.halfWidth + c * step), 0, -4820.0f + 964.0f * float(r));
    for (int r = 0; r + 1 < REFL_ROWS; ++r)
        for (int c = 0; c + 1 < REFL_COLUMNS; ++c) {
            uint32_t* q = s.quads + (r * (REFL_COLUMNS - 1) + c) * 4;
            const uint32_t i = uint32_t(r * REFL_COLUMNS + c);
            // Corners go around the cell's edge, not row by row: the first quad is 0, 6, 7, 1.
            q[0] = i, q[1] = i + REFL_COLUMNS, q[2] = i + REFL_COLUMNS + 1, q[3] = i + 1;
        }
    // The scratches' points: each cell's span split evenly.
    for (int r = 0; r < kFineRows; ++r)
        for (int c = 0; c < kFineColumns; ++c) {
            const float x = float(-s.halfWidth) + float(step) * float(c) / kScratchRepeat;
            s.fine[r * kFineColumns + c] = CVector3(x, 0, -4820.0f + 964.0f * float(r) / kScratchRepeat);
        }
    // Plain counting indices, because draw_scratches writes the corners out already in quad order.
    for (uint32_t i = 0; i < std::size(s.cellIndices); ++i) s.cellIndices[i] = i;
    int k = 0;
    for (int r = 0; r + 1 < kFineRows; ++r)
        for (int c = 0; c + 1 < kFineColumns; ++c) {
            const uint32_t i = uint32_t(r * kFineColumns + c);
            uint32_t* q = s.fineQuads + k * 4;
            q[0] = i, q[1] = i + kFineColumns, q[2] = i + kFineColumns + 1, q[3] = i + 1;
            ++k;
        }
}

// The mean colour of the ice's shape on its texture page, as the hue the
// ice over the characters' reflections takes; white when it cannot be read.
void read_tint(CWorld* world) {
    CWorldTexture* t = world ? world->FindTexture("T_Ice") : nullptr;
    const TexShapeEntry* e = t && t->group ? t->group->FindShape("ice") : nullptr;
    CTexPage* page = e ? t->group->GetPage(e->page) : nullptr;
    WINDOW* w = page ? page->Lock() : nullptr;
    // A null from any lookup above ends up here. Nothing is locked at this point, so leaving
    // without Unlock is balanced; past it, the function must reach the Unlock at its end.
    if (!w) return;
    if (w->bits == 16 && w->pixels) {
        const bool alpha = page->Type() == TEXTURE_ARGB_1555;
        // Texture coordinates become a pixel range with the end left out: 0.25 to 0.5 on a page
        // 256 wide covers pixels 64 to 127. The clamps keep the reads inside the page.
        const int x0 = std::clamp(int(e->left * float(w->width)), 0, w->width), x1 = std::clamp(int(e->right * float(w->width)), 0, w->width);
        const int y0 = std::clamp(int(e->top * float(w->height)), 0, w->height), y1 = std::clamp(int(e->bottom * float(w->height)), 0, w->height);
        double sum[3] = {};
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                uint16_t v;
                std::memcpy(&v, w->pixels + ptrdiff_t(y) * w->stride + 2 * x, 2);
                // A 1-5-5-5 pixel has red from bit 10 and five bits of green; other 16-bit pages
                // are read as 5-6-5, red from bit 11 and six bits of green. Each channel is
                // divided by its own maximum to give 0..1.
                sum[0] += alpha ? ((v >> 10) & 31) / 31.0 : (v >> 11) / 31.0;
                sum[1] += alpha ? ((v >> 5) & 31) / 31.0 : ((v >> 5) & 63) / 63.0;
                sum[2] += (v & 31) / 31.0;
                ++n;
            }
        // An empty range keeps the white default instead of dividing by zero.
        if (n > 0)
            for (int k = 0; k < 3; ++k) s.tint[k] = float(sum[k] / n);
    }
    page->Unlock();
}

} // namespace

void REFL_Init(CWorld* world, int international) {
    // This forgets the previous world and entry without unhooking from them, so REFL_Shutdown has
    // to run before a second REFL_Init.
    s = IceState{};
    s.world = world;
    s.halfWidth = international ? 2424 : 2064;
    s.goalExtra = international ? 360.0f : 0.0f;
    s.logo = find("I_IceLogoLayer");
    s.reflections[0] = find("I_mbrds_ref");
    s.reflections[1] = find("I_NorthNetReflection");
    s.reflections[2] = find("I_SouthNetReflection");
    if (world)
        if (CWorldInstance* lights = world->FindInstance("I_HouseLights")) lights->visible = false;
    s.entry = world ? world->FindDraw("D_IceLogoLayer") : nullptr;
    if (s.entry) {
        // The third argument picks the side of the entry: 1 runs after it, 0 before it.
        s.entry->AddCallback(after_entry, nullptr, 1, true);
        s.entry->AddCallback(before_entry, nullptr, 0, true);
    } else if (world) {
        RM_Debug("REFL: no draw entry D_IceLogoLayer in the arena script; the ice has no base layer\n");
    }
    build_grid();
    read_tint(world);
    if (world) {
        s.scratchTexture = world->FindTexture("T_Icex");
        if (s.scratchTexture && s.scratchTexture->group) s.scratch = s.scratchTexture->group->FindShape("SCRH");
        if (!s.scratch) RM_Debug("REFL: no shape SCRH in the texture T_Icex; no scratches\n");
    }
    s.scratchColour = 0x50FFFFFF;
    // Half a goal line is 2064 long, or 2424 + 360 = 2784 on the international rink.
    const float d = s.goalExtra, w = float(s.halfWidth);
    for (int e = 0; e < 2; ++e) {
        const float z = e == 0 ? 4268.0f : -4268.0f;
        s.goal[e][0] = CVector3(-(w + d), 0, z);
        s.goal[e][1] = CVector3(w + d, 0, z);
    }
    for (int k = 0; k < REFL_CIRCLE; ++k) {
        const float a = float(k) * 6.2831855f / REFL_CIRCLE;
        s.circle[k] = CVector3(720.0f * std::sin(a), 0, 720.0f * std::cos(a));
    }
    if (world) world->AddCallback(first_frame, nullptr);
    // Begins with the house dark. It must follow the lookups, as it colours the materials of the
    // instances found, and it runs REFL_SetIceWear with the wear still at 1.
    REFL_SetHouseLight(0);
}

void REFL_Shutdown() {
    // Unhooking needs the pointers in s, so it comes before the state is cleared.
    if (s.entry) {
        s.entry->RemoveCallback(before_entry);
        s.entry->RemoveCallback(after_entry);
    }
    if (s.world) s.world->RemoveCallback(first_frame);
    s = IceState{};
}

// Wear moves strength from the reflections to the scratches: scratch alpha goes from 24 to 136
// while reflection alpha falls from 96 to 0. At v = 0.5 they are 80 and 48. The reflections'
// brightness comes from the house light.
void REFL_SetIceWear(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    s.wear = v;
    s.scratchColour = (s.scratchColour & 0xFFFFFF) | uint32_t(byte(v * 112 + 24)) << 24;
    const float b = s.house * 255;
    s.reflectionColour = argb((1 - v) * 96, b, b, b);
    for (CWorldInstance* wi : s.reflections) colour_materials(wi, s.reflectionColour);
}

// Blue gets 50 more than red and green, up to 255, so dim ice looks bluish: h = 0.5 gives the grid
// 120, 120, 170, and h = 0 leaves only blue 50. The level is stored unclamped; byte limits the
// channels.
void REFL_SetHouseLight(float h) {
    s.house = h;
    const float b = h * 255;
    s.logoColour = argb(h * 180, b, b, std::min(b + 50, 255.0f));
    colour_materials(s.logo, s.logoColour);
    for (CWorldInstance* wi : s.reflections) colour_materials(wi, s.logoColour);
    const float a = h * 240;
    const uint32_t grid = argb(255, a, a, std::min(a + 50, 255.0f));
    for (uint32_t& c : s.gridColour) c = grid;
    // The reflection colour depends on the house light too, so it is worked out again here. This
    // call also replaces the logo colour just put on the reflections.
    REFL_SetIceWear(s.wear);
}

void REFL_IceTint(float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = s.tint[k];
}

float REFL_GetHouseLight() {
    return s.house;
}

float REFL_GetIceWear() {
    return s.wear;
}

int REFL_HalfWidth() {
    return s.halfWidth;
}

// An index outside the grid gives the nearest end, so -1 reads point 0.
void REFL_GridPoint(int i, float out[3]) {
    const CVector3& p = s.grid[std::clamp(i, 0, REFL_POINTS - 1)];
    out[0] = p.x, out[1] = p.y, out[2] = p.z;
}

uint32_t REFL_GridColour(int i) {
    return s.gridColour[std::clamp(i, 0, REFL_POINTS - 1)];
}

void REFL_GridQuad(int q, int out[4]) {
    q = std::clamp(q, 0, REFL_QUADS - 1);
    for (int k = 0; k < 4; ++k) out[k] = int(s.quads[q * 4 + k]);
}

uint32_t REFL_ScratchColour() {
    return s.scratchColour;
}

uint32_t REFL_ReflectionColour() {
    return s.reflectionColour;
}

uint32_t REFL_LogoColour() {
    return s.logoColour;
}

void REFL_GoalLine(int e, float a[3], float b[3]) {
    const CVector3* g = s.goal[e ? 1 : 0];
    a[0] = g[0].x, a[1] = g[0].y, a[2] = g[0].z;
    b[0] = g[1].x, b[1] = g[1].y, b[2] = g[1].z;
}

// Picks the end away from the camera: a camera at z 1000 gets the circles at -3309.66. A camera
// exactly at 0 counts as the positive side.
float REFL_CircleZ(float cameraZ) {
    return cameraZ >= 0 ? -3309.66f : 3309.66f;
}

void REFL_DrawBaseLayer() {
    if (!gRenderer.View()) return;
    // The counts start over here, at the first drawing of a view; after_entry adds to them.
    s.counts = ReflFrameCounts{};
    to_screen(s.grid, s.screen, REFL_POINTS);
    for (int i = 0; i < REFL_POINTS; ++i) {
        s.savedDepth[i] = s.screen[i].z;
        s.screen[i].z = REFL_FARDEPTH;
        s.screen[i].colour = s.gridColour[i];
    }
    gTexPageManager.Unbind();
    // The override has to be switched off right after the quads, or later drawing would land at
    // the far depth too.
    gRenderer.SetDepthOverride(true, REFL_FARDEPTH);
    draw_quads(s.screen, s.quads, REFL_QUADS, s.grid);
    gRenderer.SetDepthOverride(false);
    // Puts the projected depths back, so s.screen keeps the real ones once the base is drawn.
    for (int i = 0; i < REFL_POINTS; ++i) s.screen[i].z = s.savedDepth[i];
    s.counts.gridQuads = REFL_QUADS;
    s.drawn = true;
}

// Works on a copy of the base layer's vertices, so the colour and depth given here do not reach
// s.screen. No new projection is made: the cover lies exactly where the base did.
void REFL_DrawIceCover(uint32_t colour, float depth) {
    if (!s.drawn || !gRenderer.View()) return;
    ScreenVertex v[REFL_POINTS];
    for (int i = 0; i < REFL_POINTS; ++i) {
        v[i] = s.screen[i];
        v[i].z = depth;
        v[i].colour = colour;
    }
    gTexPageManager.Unbind();
    gRenderer.SetDepthOverride(true, depth);
    draw_quads(v, s.quads, REFL_QUADS, s.grid);
    gRenderer.SetDepthOverride(false);
}

const ReflFrameCounts& REFL_LastFrame() {
    return s.counts;
}
