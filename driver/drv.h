// The driver's own state and helpers, shared by its modules. Everything the
// host sees goes through the exported entry points; this header is internal.
#pragma once
#include "driver/cpu.h"
#include "gfx/vortel/vortel_iface.h"
#include "gfx/vortel/vortel_winsys.h"
#include "platform/glide3/glide3_abi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The driver id: every option and record override is named after it.
#define DRV_ID "BRENKA2"

// ---------------------------------------------------------------------------
// The rasteriser library, loaded by name and bound entry by entry.
#define DRV_GLIDE_NAMES(X)                                                                                   \
    X(grGlideInit, 0)                                                                                        \
    X(grGlideShutdown, 0)                                                                                    \
    X(grSstSelect, 4)                                                                                        \
    X(grSstWinOpen, 28)                                                                                      \
    X(grSstWinClose, 4)                                                                                      \
    X(grAlphaTestReferenceValue, 4)                                                                          \
    X(grTexDownloadTable, 8)                                                                                 \
    X(grRenderBuffer, 4)                                                                                     \
    X(grBufferClear, 12)                                                                                     \
    X(grBufferSwap, 4)                                                                                       \
    X(grFinish, 0)                                                                                           \
    X(grClipWindow, 16)                                                                                      \
    X(grColorCombine, 20)                                                                                    \
    X(grAlphaCombine, 20)                                                                                    \
    X(grAlphaBlendFunction, 16)                                                                              \
    X(grCullMode, 4)                                                                                         \
    X(grTexFilterMode, 12)                                                                                   \
    X(grDitherMode, 4)                                                                                       \
    X(grChromakeyMode, 4)                                                                                    \
    X(grAlphaTestFunction, 4)                                                                                \
    X(grDepthBufferMode, 4)                                                                                  \
    X(grDepthBufferFunction, 4)                                                                              \
    X(grDepthMask, 4)                                                                                        \
    X(grFogColorValue, 4)                                                                                    \
    X(grFogMode, 4)                                                                                          \
    X(grFogTable, 4)                                                                                         \
    X(grLfbLock, 24)                                                                                         \
    X(grLfbUnlock, 8)                                                                                        \
    X(grLfbWriteRegion, 36)                                                                                  \
    X(grLfbReadRegion, 28)                                                                                   \
    X(grDrawTriangle, 12)                                                                                    \
    X(grDrawLine, 8)                                                                                         \
    X(grDrawPoint, 4)                                                                                        \
    X(guGammaCorrectionRGB, 12)                                                                              \
    X(grDepthBiasLevel, 4)                                                                                   \
    X(grTexMipMapMode, 12)                                                                                   \
    X(grTexCombine, 28)                                                                                      \
    X(grTexCalcMemRequired, 16)                                                                              \
    X(grTexDownloadMipMap, 16)                                                                               \
    X(grTexMinAddress, 4)                                                                                    \
    X(grTexMaxAddress, 4)                                                                                    \
    X(grTexSource, 16)                                                                                       \
    X(grTexClampMode, 12)                                                                                    \
    X(grTexLodBiasValue, 8)                                                                                  \
    X(grGet, 12)                                                                                             \
    X(grGetString, 4)                                                                                        \
    X(grAADrawTriangle, 24)                                                                                  \
    X(grChromakeyValue, 4)                                                                                   \
    X(grEnable, 4)                                                                                           \
    X(grDisable, 4)                                                                                          \
    X(grErrorSetCallback, 4)                                                                                 \
    X(grTexDownloadMipMapLevelPartial, 40)                                                                   \
    X(grQueryResolutions, 8)                                                                                 \
    X(grCoordinateSpace, 4)                                                                                  \
    X(grVertexLayout, 12)                                                                                    \
    X(grColorMask, 8)

constexpr int DRV_GLIDE_COUNT = 56;

struct DRVGLIDE {
    void* lib; // null while unbound
#define DRV_GLIDE_SLOT(name, bytes) plat::glide3::fn::name name;
    DRV_GLIDE_NAMES(DRV_GLIDE_SLOT)
#undef DRV_GLIDE_SLOT
};
extern DRVGLIDE DRV_glide;

// Glide's published numbers the driver passes.
enum : uint32_t {
    GR_FIFO_FULLNESS = 3,
    GR_FOG_TABLE_ENTRIES = 4,
    GR_IS_BUSY = 8,
    GR_MEMORY_UMA = 14,
    GR_NUM_BOARDS = 15,
    GR_NUM_FB = 17,
    GR_NUM_TMU = 19,
    GR_PENDING_BUFFERSWAPS = 20,
    GR_VIDEO_POSITION = 37,
    GR_VIEWPORT = 38,
    GR_EXTENSION = 160,
    GR_HARDWARE = 161,
    GR_VERSION = 164,
};
constexpr int GR_AA_ORDERED = 1;
constexpr int GR_ALLOW_MIPMAP_DITHER = 2;
constexpr int GR_PASSTHRU = 3;
constexpr int GR_SHAMELESS_PLUG = 4;

// Calls a bound entry point for its effect; an entry the library lacks is
// skipped rather than called through a null slot.
#define DRV_GR(name, ...) (DRV_glide.name ? DRV_glide.name(__VA_ARGS__) : (void)0)

// Loads "glide3x.dll" and binds what it has; 0 when it does not load.
int DRV_bindglide();
void DRV_unbindglide();
// The callback Glide reports its errors through.
void DRV_glideerror(const char* text, int fatal);
void DRV_defaultsink(int kind, const char* text);

// ---------------------------------------------------------------------------
// Host hooks and helpers.
using DRVALLOC = void* (*)(uint32_t size);
using DRVFREE = void (*)(void* memory);
using DRVSINK = void (*)(int kind, const char* text);
using DRVGETWINDOW = void* (*)();
using DRVSETHANDLER = intptr_t (*)(uint32_t message, VORTELMSGHANDLER handler);
using DRVLOCKHOOK = intptr_t (*)(int enter);

void* DRV_alloc(uint32_t size);
void DRV_free(void* memory);
// The integer value of "BRENKA2_<key>", else "VORTEL_<key>", else the default.
intptr_t DRV_getoption(intptr_t fallback, const char* driverid, const char* key);
// Whether the environment variable exists, and its integer value.
bool DRV_envint(const char* name, intptr_t* value);
void DRV_lock(int enter); // the host's lock hook, when set

// ---------------------------------------------------------------------------
// The record (info.cpp).
extern VORTELINFO DRV_info;
constexpr int DRV_MODECOUNT = 19;
constexpr int DRV_FORMATCOUNT = 21;
// Glide resolution codes of modes 1-19 (index 0 unused).
extern const int DRV_moderes[DRV_MODECOUNT + 1];
// Clears the record and writes its fixed values.
void DRV_fixedinfo(VORTELINFO* info);
void DRV_fillinfo(VORTELINFO* info);
void DRV_applyoptions(VORTELINFO* info, const char* driverid);
int DRV_maxbuffers(int mode, int aux);

// ---------------------------------------------------------------------------
// A texture: the host keeps it as an opaque handle.
struct VORTELTEXTURE {
    uint8_t host[20]; // not the driver's
    int32_t tmu;      // 0 or 1, as asked
    VORTELTEXTURE* next;
    plat::glide3::TexInfo info; // levels, aspect, Glide format, texels
    uint32_t start;             // in the unit's texture memory
    int32_t evenodd;
    uint32_t* palette; // 256 entries loaded with every bind, or null
};

// ---------------------------------------------------------------------------
// Driver-wide state.
constexpr int DRV_DISPLAYS = 16;

struct DRVSTATE {
    // Facts the hardware query leaves behind.
    int integrated;
    int ddrawflag;   // add-on board: DirectDraw is wanted
    int tmus;        // 1-16
    int palettetype; // 2, or 3 with the 6666 palette extension
    int mirror;      // mirror clamping offered
    int oldglide;    // before "3.10"
    int twofb;       // two or more frame-buffer units
    int fogtablesize;

    // Life cycle.
    int glidestate; // 0 not started, 1 started by init, 2 started by a window open
    int boards;
    int display;
    uintptr_t windows[DRV_DISPLAYS];
    void* hwnd;
    int windowed;
    void* ddraw;
    int exitregistered;

    // Host hooks.
    DRVGETWINDOW gethwnd;
    DRVSETHANDLER sethandler;
    DRVLOCKHOOK lockhook;
    DRVSINK sink;
    DRVALLOC alloc;
    DRVFREE free;
    VORTELSTATECALLBACK statecallback;

    // Interface version (state 31).
    uint32_t version;

    // The open window.
    int winwidth, winheight;
    int framecount;
    int renderbuffer; // 0 front, 1 back
    int depthonly;    // buffer code 3
    int stride;       // vertex stride of the indexed calls
    uint32_t texnext[2];
    VORTELTEXTURE* textures; // live textures, newest first
    int boardtmus;           // units the board has, whatever the override says

    // Render state kept by the handlers.
    uint32_t background;
    int depthcmp;
    int depthmode;
    int shade;
    int texturing; // -1 undecided, 0 off, 1 on
    int tex1;      // a texture is bound on unit 1
    int clamps[2], clampt[2];
    int fogtype; // 2 linear, 4 exponential, 8 squared exponential
    float fogdensity, fognear, fogfar;
    float halfwidth;
    int fliprate;
    int maxpending;
    uint32_t depthclear;
    int secondcoords;
    int combine41; // waiting for a texture on unit 1; 0 none
    uint32_t cull; // 1 none, else the sign bit of the area that is dropped
    int aa;

    // {0, stride, format, width, height}, published as state 29.
    uint32_t display29[5];
};
extern DRVSTATE DRV_state;

// ---------------------------------------------------------------------------
// States (state.cpp).
constexpr int DRV_STATEROWS = 120;
constexpr int DRV_STAGES = 8;
extern intptr_t DRV_statetable[DRV_STATEROWS][DRV_STAGES];
int DRV_stateindex(uint32_t number); // -1: no row
void DRV_storestate(uint32_t id, intptr_t value);
void DRV_cleartable();
void DRV_setdefaults(int mode, int buffers, int depth, const char* driverid);
// A float travels in a state value as its bits.
inline intptr_t DRV_floatbits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return intptr_t(bits);
}
inline float DRV_bitsfloat(intptr_t value) {
    const uint32_t bits = uint32_t(value);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
// The colour and alpha combine for the shade mode, textured or not.
void DRV_setcombine(int shade, int texturing);
// Binds a texture or an untextured set-up without storing state 1.
intptr_t DRV_bindtexture(intptr_t texture);
// Frees every texture record (the board's memory goes with its window).
void DRV_freetextures();
// The texture combine of state 41 (1 add, 3 modulate) on both units.
void DRV_applycombine41(int value);

// Fog tables (fog.cpp): 64 entries of fraction x 255.
constexpr int DRV_FOGENTRIES = 64;
double DRV_fogindextow(int index);
void DRV_fogtablelinear(float fognear, float fogfar, uint8_t table[DRV_FOGENTRIES]);
void DRV_fogtableexp(float density, uint8_t table[DRV_FOGENTRIES]);
void DRV_fogtableexp2(float density, uint8_t table[DRV_FOGENTRIES]);
// The density a state value stands for: 1..4095 mean 1/n, else float bits.
float DRV_fogdensity(intptr_t value);
// A 64-entry table spread over n entries (n up to 1024).
void DRV_stretchfog(const uint8_t table[DRV_FOGENTRIES], uint8_t* out, int n);
// Hands a table to the board, stretched to its size; 0 without a window.
int DRV_setfogtable(const uint8_t table[DRV_FOGENTRIES]);

// Drawing (draw.cpp): the triangle routines for the anti-aliasing state.
void DRV_selectprimitives();

// Display (display.cpp).
void DRV_closewindow();
int DRV_openwindow(int mode, int buffers, int depth);
void DRV_exithandler();
int DRV_setvideomodecb(void* mainwindow, void* hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam,
                       intptr_t* result);

// Exports an entry point under its decorated name ("_VORTEL_name$n"); the
// packed-vertex forms share a name with the indexed ones, so the C name is
// given separately.
#define DRV_EXPORT(ret, cname, name, n, args)                                                                \
    extern "C" __attribute__((visibility("default"))) ret cname args __asm__(VORTEL_EXPORT_NAME(name, n))

// The 41 exported entry points.
DRV_EXPORT(VORTELINFO*, VORTEL_about, about, 0, ());
DRV_EXPORT(intptr_t, VORTEL_is, is, 0, ());
DRV_EXPORT(intptr_t, VORTEL_init, init, 0, ());
DRV_EXPORT(intptr_t, VORTEL_restore, restore, 0, ());
DRV_EXPORT(intptr_t, VORTEL_selectdisplay, selectdisplay, 4, (int32_t index));
DRV_EXPORT(intptr_t, VORTEL_setvideomode, setvideomode, 12, (int32_t mode, int32_t buffers, int32_t depth));
DRV_EXPORT(intptr_t, VORTEL_setstate, setstate, 8, (uint32_t id, intptr_t value));
DRV_EXPORT(intptr_t, VORTEL_getstate, getstate, 4, (uint32_t id));
DRV_EXPORT(VORTELTEXTURE*, VORTEL_talloc, talloc, 20,
           (int32_t width, int32_t height, int32_t format, int32_t palettetype, int32_t levels));
DRV_EXPORT(VORTELTEXTURE*, VORTEL_tupdate, tupdate, 12,
           (VORTELTEXTURE * texture, const void* pixels, const uint32_t* palette));
DRV_EXPORT(intptr_t, VORTEL_tfree, tfree, 4, (VORTELTEXTURE * texture));
DRV_EXPORT(intptr_t, VORTEL_treset, treset, 0, ());
DRV_EXPORT(intptr_t, VORTEL_settexture, settexture, 4, (intptr_t texture));
DRV_EXPORT(intptr_t, VORTEL_window, window, 4, (int32_t buffer));
DRV_EXPORT(intptr_t, VORTEL_clearwindow, clearwindow, 0, ());
DRV_EXPORT(intptr_t, VORTEL_pageflip, pageflip, 0, ());
DRV_EXPORT(intptr_t, VORTEL_flushwindow, flushwindow, 0, ());
DRV_EXPORT(intptr_t, VORTEL_idle, idle, 0, ());
DRV_EXPORT(intptr_t, VORTEL_sync, sync, 4, (int32_t mode));
DRV_EXPORT(intptr_t, VORTEL_clip, clip, 16, (int32_t minx, int32_t miny, int32_t maxx, int32_t maxy));
DRV_EXPORT(VORTELLOCK*, VORTEL_lockwindow, lockwindow, 0, ());
DRV_EXPORT(intptr_t, VORTEL_unlockwindow, unlockwindow, 4, (VORTELLOCK * lock));
DRV_EXPORT(intptr_t, VORTEL_readrect, readrect, 20,
           (int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* pixels));
DRV_EXPORT(intptr_t, VORTEL_writerect, writerect, 20,
           (int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* pixels));
DRV_EXPORT(intptr_t, VORTEL_drawtri, drawtri, 12, (VORTELVERTEX * a, VORTELVERTEX* b, VORTELVERTEX* c));
DRV_EXPORT(intptr_t, VORTEL_drawquad, drawquad, 16,
           (VORTELVERTEX * a, VORTELVERTEX* b, VORTELVERTEX* c, VORTELVERTEX* d));
DRV_EXPORT(intptr_t, VORTEL_drawtrimesh, drawtrimesh, 12,
           (int32_t count, VORTELVERTEX* base, const uint32_t* indices));
DRV_EXPORT(intptr_t, VORTEL_drawquadmesh, drawquadmesh, 12,
           (int32_t count, VORTELVERTEX* base, const uint32_t* indices));
DRV_EXPORT(intptr_t, VORTEL_drawtristrip, drawtristrip, 12,
           (int32_t count, VORTELVERTEX* base, const uint32_t* indices));
DRV_EXPORT(intptr_t, VORTEL_drawtrifan, drawtrifan, 12,
           (int32_t count, VORTELVERTEX* base, const uint32_t* indices));
DRV_EXPORT(intptr_t, VORTEL_drawline, drawline, 8, (VORTELVERTEX * a, VORTELVERTEX* b));
DRV_EXPORT(intptr_t, VORTEL_drawlinemesh, drawlinemesh, 12,
           (int32_t count, VORTELVERTEX* base, const uint32_t* indices));
DRV_EXPORT(intptr_t, VORTEL_drawlinestrip, drawlinestrip, 12,
           (int32_t count, VORTELVERTEX* base, const uint32_t* indices));
DRV_EXPORT(intptr_t, VORTEL_drawpoint, drawpoint, 4, (VORTELVERTEX * a));
DRV_EXPORT(intptr_t, VORTEL_drawpointmesh, drawpointmesh, 12,
           (int32_t count, VORTELVERTEX* base, const uint32_t* indices));
DRV_EXPORT(intptr_t, VORTEL_drawsprite, drawsprite, 8, (VORTELVERTEX * a, VORTELVERTEX* c));
DRV_EXPORT(intptr_t, VORTEL_drawspritemesh, drawspritemesh, 12,
           (int32_t count, VORTELVERTEX* base, const uint32_t* indices));
// Packed vertices, 32 bytes apart.
DRV_EXPORT(intptr_t, VORTEL_drawtristrip_packed, drawtristrip, 8, (int32_t count, VORTELVERTEX* vertices));
DRV_EXPORT(intptr_t, VORTEL_drawtrifan_packed, drawtrifan, 8, (int32_t count, VORTELVERTEX* vertices));
DRV_EXPORT(intptr_t, VORTEL_drawlinestrip_packed, drawlinestrip, 8, (int32_t count, VORTELVERTEX* vertices));
DRV_EXPORT(intptr_t, VORTEL_drawpointstrip_packed, drawpointstrip, 8,
           (int32_t count, VORTELVERTEX* vertices));
