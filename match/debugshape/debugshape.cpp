/*
 * Loads two models and a font from the arena archive into the one record g and draws the models on
 * request. DEBUG_LoadShapes fills g and DEBUG_FreeShapes empties it. In between, the draw calls
 * only look at whether a shape has an instance and put up a plain marker when it has none. Drawing
 * before a load, after a free or after a failed load therefore still shows something.
 */
#include "match/debugshape/debugshape.h"

#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "engine/texfonts/texfonts.h"
#include "gfx/font/font.h"
#include "shell/gamefile/gamefile.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"

#include <cstdio>

namespace {

// The arena camera's planes, for a call before any view is set.
constexpr float kDefaultNear = 50.0f, kDefaultFar = 20000.0f;
constexpr int32_t kFontScale = 39321; // 0.6 in 16.16
constexpr uint32_t kMarkerColour = 0xFF000000;

// Both pointers are set or both are null. A non-null instance is the sign that the shape can be
// drawn.
struct DebugShape {
    CPliModel* model = nullptr;
    CPliInstance* instance = nullptr;
};

struct DebugShapes {
    DebugShape cross, arrow;
    FONT* font = nullptr;
    void* fontData = nullptr;
};
DebugShapes g;

// Stores into s only once the model and its instance both exist. Each failure deletes the model
// here and leaves s as it was, so s must come in empty.
void load_shape(DebugShape& s, const char* name) {
    CPliModel* model = new CPliModel(name, 0);
    if (!model->Loaded()) {
        // The model library has said why on the graphics channel; this says
        // what the game does about it.
        std::fprintf(stderr, "DEBUG_LoadShapes - model %s is missing or refused (%s); drawn as a marker\n", name,
                     model->Error().c_str());
        delete model;
        return;
    }
    s.instance = model->NewInstance(0, 0, nullptr);
    if (!s.instance) {
        std::fprintf(stderr, "DEBUG_LoadShapes - model %s has no instance; drawn as a marker\n", name);
        delete model;
        return;
    }
    s.instance->ResetMaterials();
    s.model = model;
}

void free_shape(DebugShape& s) {
    delete s.instance;
    s.instance = nullptr;
    delete s.model;
    s.model = nullptr;
}

// "debug.ffn", unpacked when packed; null when missing or no font.
void load_font() {
    const char* name = "debug.ffn";
    // A positive unpacked size means the file is packed. The same value picks the matching loader
    // below, so the buffer size and the loader agree.
    const int unpacked = FILE_tryunpacksize(name);
    const int bytes = unpacked > 0 ? unpacked : FILE_trysize(name);
    if (bytes <= 0) {
        std::fprintf(stderr, "DEBUG_LoadShapes - %s is missing; no debug text\n", name);
        return;
    }
    void* data = MEM_alloc("DEBUGFNT", bytes, 0);
    if (!data) return;
    const int got = unpacked > 0 ? FILE_tryloadpackat(name, data, bytes) : FILE_tryloadat(name, data, bytes);
    // A short read counts as a failure, so a partly filled buffer never reaches AddFont.
    FONT* font = got == bytes ? gTexFonts.AddFont(data, size_t(bytes)) : nullptr;
    if (!font) {
        std::fprintf(stderr, "DEBUG_LoadShapes - %s is unreadable or no font; no debug text\n", name);
        MEM_free(data);
        return;
    }
    const CView* view = gRenderer.View();
    const float nearPlane = view ? view->m_near : kDefaultNear, farPlane = view ? view->m_far : kDefaultFar;
    // Text sits one unit behind the near plane, in front of nearly the whole scene. With the
    // default planes, Z is 51 / 20000 = 0.00255 and RHW is 1 / 51. Both are worked out once here,
    // so a later view with other planes does not change them.
    FONT_setattrf(font, FONT_ATTR_Z, (nearPlane + 1) / farPlane);
    FONT_setattrf(font, FONT_ATTR_RHW, 1.0f / (nearPlane + 1));
    FONT_setattr(font, FONT_ATTR_XSCALE, kFontScale);
    FONT_setattr(font, FONT_ATTR_YSCALE, kFontScale);
    g.font = font;
    g.fontData = data;
}

void draw_marker(const CVector3& point) {
    CVector3 p = point;
    gRenderer.DrawMarker(&p, kMarkerColour);
}

} // namespace

bool DEBUG_LoadShapes() {
    // The loaders overwrite the pointers in g, so a second load would leak the first set without
    // this.
    DEBUG_FreeShapes();
    if (!GAMEFILE_OpenArchiveByName("arenapc.viv"))
        std::fprintf(stderr, "DEBUG_LoadShapes - arenapc.viv cannot be opened; the shapes are markers\n");
    load_shape(g.cross, "cross");
    load_shape(g.arrow, "arrow");
    load_font();
    GAMEFILE_OpenArchiveByName(nullptr);
    // The font does not count towards the result; DEBUG_Font tells whether it loaded.
    return g.cross.instance && g.arrow.instance;
}

void DEBUG_FreeShapes() {
    free_shape(g.cross);
    free_shape(g.arrow);
    // The font goes before the buffer it was made from.
    if (g.font) gTexFonts.FreeFont(g.font);
    g.font = nullptr;
    if (g.fontData) MEM_free(g.fontData);
    g.fontData = nullptr;
}

void DEBUG_DrawCross(uint32_t, const CVector3& point) {
    if (!g.cross.instance) return draw_marker(point);
    g.cross.instance->SetPosition(point);
    g.cross.instance->Draw();
}

void DEBUG_DrawArrow(uint32_t, const CVector3& point, float angle) {
    if (!g.arrow.instance) return draw_marker(point);
    CMatrix4 world;
    world.SetRotationY(angle);
    world.m[12] = point.x, world.m[13] = point.y, world.m[14] = point.z;
    g.arrow.instance->SetMatrix(world);
    g.arrow.instance->Draw();
}

void MARKER_Draw(float yaw, const float* position, float, int) {
    if (!position) return;
    DEBUG_DrawArrow(0xFF000000u, CVector3(position[0], position[1], position[2]), yaw);
}

bool DEBUG_HasCross() {
    return g.cross.instance != nullptr;
}
bool DEBUG_HasArrow() {
    return g.arrow.instance != nullptr;
}
FONT* DEBUG_Font() {
    return g.font;
}
