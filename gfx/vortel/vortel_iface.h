// The contract between the program and a renderer driver: the records passed
// across it, the render-state numbers, the host services, and the decorated
// names of the exported entry points. Shared by the host and every driver; a
// driver includes only this header of ours.
#pragma once
#include <cstdint>
#include <type_traits>

// ---------------------------------------------------------------------------
// Exported names. The interface names its entry points "_VORTEL_name@n", n the
// argument bytes. The GNU linker reads '@' in an exported name as a symbol
// version, so our libraries export "_VORTEL_name$n" and the module loader
// tries '@' then '$'.
#define VORTEL_EXPORT_NAME(name, n) "_VORTEL_" #name "$" #n
// Declares the exported driver entry VORTEL_name with the entry's own type
// and argument bytes (both from the list at the end of this header):
//   VORTEL_EXPORT(about, 0);
//   VORTELINFO* VORTEL_about() { ... }
// A definition whose type differs from the entry's does not compile.
#define VORTEL_EXPORT(name, n)                                                                               \
    static_assert(VORTEL_##name##_bytes == n, "argument bytes of _VORTEL_" #name);                           \
    extern "C" __attribute__((visibility("default")))                                                        \
    VORTEL_##name##_type VORTEL_##name __asm__(VORTEL_EXPORT_NAME(name, n))

// ---------------------------------------------------------------------------
// Records

// The vertex of every draw call, in screen space. 32 bytes; 40 while a second
// texture stage is on. u and v are plain: the driver multiplies them by rhw.
struct VORTELVERTEX {
    float x, y;       // pixels, y downwards
    float z;          // depth 0..1
    float rhw;        // 1/w
    uint32_t colour;  // 0xAARRGGBB
    uint32_t colour2; // carried through clippers, copied by the driver
    float u, v;
    float u2, v2; // second stage (40-byte form only)
};
static_assert(sizeof(VORTELVERTEX) == 40, "vertex layout");
constexpr int VORTELVERTEX_SIZE = 32;
constexpr int VORTELVERTEX_SIZE2 = 40;

// Information record flags.
enum : uint32_t {
    VORTELINFO_LINEWIDTH = 1u << 0,
    VORTELINFO_TEXTURESQUARE = 1u << 1,
    VORTELINFO_TEXTUREWIDTHPOWEROF2 = 1u << 2,
    VORTELINFO_TEXTUREHEIGHTPOWEROF2 = 1u << 3,
    VORTELINFO_SOFTWARE = 1u << 4,
    VORTELINFO_WINDOWED = 1u << 5,
    VORTELINFO_GLOBALCLUT = 1u << 6,
    VORTELINFO_TRILINEAR2PASS = 1u << 7,
};
constexpr uint32_t VORTELINFO_SIGNATURE = 0x33444632;
constexpr uint32_t VORTELINFO_FILESIZE = 208; // the size the record declares of itself
constexpr uint32_t VORTEL_VERSION = 107;

// One video mode: ten words.
struct VORTELMODE {
    uint32_t width, height, bpp;
    uint32_t format;       // texture format number; 4 for 565
    uint32_t available;    // 1 when the board can show it
    uint32_t buffers;      // colour buffers possible without depth
    uint32_t buffersdepth; // colour buffers possible with depth
    uint32_t reserved[3];
};
static_assert(sizeof(VORTELMODE) == 40, "mode layout");

// The driver's information record. The pointer fields are native pointers on
// this build, so the record is larger in memory than the 208 it declares.
struct VORTELINFO {
    uint32_t signature;
    uint32_t size;
    uint32_t version;
    uint32_t flags;
    uint32_t texturewidthmin, texturewidthmax, texturewidthmultiple;
    uint32_t textureheightmin, textureheightmax, textureheightmultiple;
    uint32_t clipalign;
    uint32_t formatcount;
    uint32_t* formats; // one word per texture format number
    uint32_t palettecount;
    uint32_t* palettes; // one word per palette type
    uint32_t modecount; // entries 1..modecount
    VORTELMODE* modes;  // entry 0 first, all zeros
    uint32_t numstages;
    uint32_t reserved;
    char name[32];
    uint32_t subtype;
    uint32_t textureramsize;
    uint32_t textureramtype;
    const char* author;
    uint32_t dxversion;
    char hardware[80];
};

// Format word bits.
enum : uint32_t {
    VORTELFORMAT_USABLE = 1u << 0,
    VORTELFORMAT_SLOW = 1u << 1, // usable but not for the 2D scratch textures
    VORTELFORMAT_NOALPHA = 1u << 2,
};

// A window lock: the host reads the first five fields.
struct VORTELLOCK {
    void* pixels;
    int32_t stride;
    uint32_t format; // 4: 565
    uint32_t width, height;
    uint32_t buffer; // the render buffer that was locked
    uint32_t locks;  // bit 0 read, bit 1 write
};

// Texture handles are the driver's own records; the host never reads them.
// Where a texture travels as a state value or through settexture it is an
// intptr_t, since small numbers (0-16) stand for untextured set-ups there.
struct VORTELTEXTURE;

// A window-message handler of the window thread: (main window record, window
// handle, message, wParam, lParam, result out) -> non-zero when handled.
using VORTELMSGHANDLER = int (*)(void* mainwindow, void* hwnd, uint32_t message, uintptr_t wparam,
                                 intptr_t lparam, intptr_t* result);

// Host services handed to the driver with state 19, in this order.
struct VORTELHOST {
    intptr_t (*polltasks)();                                                   // 0 due periodic tasks
    void* (*gethwnd)();                                                        // 1 the main window
    intptr_t (*setmessagehandler)(uint32_t message, VORTELMSGHANDLER handler); // 2 1 done, 0 refused
    VORTELMSGHANDLER (*getmessagehandler)(uint32_t message);                   // 3
    intptr_t (*ddrawhandover)(void* object);                                   // 4 object, or null to release
    intptr_t (*globallock)(int enter);                                         // 5 1 enter, 0 leave
    void (*message)(int kind, const char* text);     // 6 0 fatal, 2 channel 2, else 6
    intptr_t (*notify)(int kind, intptr_t argument); // 7 2: repaint
};

// The state callback (state 39): state number without the stage bits, value.
using VORTELSTATECALLBACK = void (*)(uint32_t state, intptr_t value);
// The loss and restore callbacks (states 76 and 77).
using VORTELVOIDCALLBACK = void (*)();

// Render buffers of _VORTEL_window@4 and the lock.
enum : int32_t {
    VORTELBUFFER_FRONT = 1,
    VORTELBUFFER_BACK = 2,
    VORTELBUFFER_BACKDEPTHCLEAR = 3,
};

// ---------------------------------------------------------------------------
// Render states: number in bits 0-15, texture stage in bits 16-18.
enum VORTELSTATE : uint32_t {
    VS_TEXTURE = 1,
    VS_CULL = 2,
    VS_BACKGROUNDCOLOUR = 3,
    VS_DEPTHBUFFER = 4,
    VS_SHADE = 6,
    VS_FILTER = 7,
    VS_TRANSPARENCY = 10,
    VS_CHROMACOLOUR = 12,
    VS_TEXTURECLAMP = 13,
    VS_FOGCOLOUR = 15,
    VS_WINDOWED = 18,
    VS_HOST = 19,
    VS_DEPTHBIAS = 24,
    VS_HWND = 25,
    VS_VERSION = 31,
    VS_CANRESTORE = 35,
    VS_ALPHATEST = 36,
    VS_STATECALLBACK = 39,
    VS_DEPTHCMP = 40,
    VS_TEXTURECOMBINE = 41,
    VS_ALPHA = 56,
    VS_DEPTHWRITE = 57,
    VS_DISPLAYMODE = 58,
    VS_FLIPRATE = 60,
    VS_INDEXSIZE = 70,
    VS_SCREENLOST = 75,
    VS_LOSTCALLBACK = 76,
    VS_RESTORECALLBACK = 77,
    VS_CALLBACKSCLEAR = 78,
    VS_SCREENGIVENUP = 108,
    VS_GIVEUPCLOSE = 112,
};
constexpr uint32_t VS_STATEMASK = 0xFFFF;
constexpr uint32_t VS_STAGESHIFT = 16;
constexpr uint32_t VS_STAGEMASK = 7u << VS_STAGESHIFT;

// ---------------------------------------------------------------------------
// Entry points, as the host binds them. Every argument and result that may
// carry a pointer is pointer-sized.
using VORTEL_about_fn = VORTELINFO* (*)();
using VORTEL_void_fn = intptr_t (*)();
using VORTEL_int_fn = intptr_t (*)(int32_t value);
using VORTEL_clip_fn = intptr_t (*)(int32_t minx, int32_t miny, int32_t maxx, int32_t maxy);
using VORTEL_drawline_fn = intptr_t (*)(VORTELVERTEX* a, VORTELVERTEX* b);
using VORTEL_drawmesh_fn = intptr_t (*)(int32_t count, VORTELVERTEX* base, const uint32_t* indices);
using VORTEL_drawpoint_fn = intptr_t (*)(VORTELVERTEX* a);
using VORTEL_drawquad_fn = intptr_t (*)(VORTELVERTEX* a, VORTELVERTEX* b, VORTELVERTEX* c, VORTELVERTEX* d);
using VORTEL_drawtri_fn = intptr_t (*)(VORTELVERTEX* a, VORTELVERTEX* b, VORTELVERTEX* c);
using VORTEL_drawsprite_fn = intptr_t (*)(VORTELVERTEX* a, VORTELVERTEX* c);
using VORTEL_lockwindow_fn = VORTELLOCK* (*)();
using VORTEL_rect_fn = intptr_t (*)(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* pixels);
using VORTEL_setstate_fn = intptr_t (*)(uint32_t state, intptr_t value);
using VORTEL_getstate_fn = intptr_t (*)(uint32_t state);
using VORTEL_settexture_fn = intptr_t (*)(intptr_t texture);
using VORTEL_setvideomode_fn = intptr_t (*)(int32_t mode, int32_t buffers, int32_t depth);
using VORTEL_talloc_fn = VORTELTEXTURE* (*)(int32_t w, int32_t h, int32_t format, int32_t palettetype,
                                            int32_t levels);
using VORTEL_tfree_fn = intptr_t (*)(VORTELTEXTURE* t);
using VORTEL_tupdate_fn = VORTELTEXTURE* (*)(VORTELTEXTURE* t, const void* pixels, const uint32_t* palette);
using VORTEL_tupdaterect_fn = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                           intptr_t, intptr_t, intptr_t);
using VORTEL_unlockwindow_fn = intptr_t (*)(VORTELLOCK* lock);
using VORTEL_createwindow_fn = void* (*)(intptr_t, intptr_t, intptr_t, intptr_t);
using VORTEL_destroywindow_fn = intptr_t (*)(void* handle);
using VORTEL_getwindowtexture_fn = VORTELTEXTURE* (*)(void* handle);

// The 40 bound exports in look-up order: X(name, argument bytes, required, type).
#define VORTEL_ENTRYLIST(X)                                                                                  \
    X(about, 0, 1, VORTEL_about_fn)                                                                          \
    X(clearwindow, 0, 1, VORTEL_void_fn)                                                                     \
    X(clip, 16, 1, VORTEL_clip_fn)                                                                           \
    X(drawline, 8, 1, VORTEL_drawline_fn)                                                                    \
    X(drawlinemesh, 12, 1, VORTEL_drawmesh_fn)                                                               \
    X(drawlinestrip, 12, 1, VORTEL_drawmesh_fn)                                                              \
    X(drawpoint, 4, 1, VORTEL_drawpoint_fn)                                                                  \
    X(drawpointmesh, 12, 1, VORTEL_drawmesh_fn)                                                              \
    X(drawquad, 16, 1, VORTEL_drawquad_fn)                                                                   \
    X(drawquadmesh, 12, 1, VORTEL_drawmesh_fn)                                                               \
    X(drawtri, 12, 1, VORTEL_drawtri_fn)                                                                     \
    X(drawtrifan, 12, 1, VORTEL_drawmesh_fn)                                                                 \
    X(drawtrimesh, 12, 1, VORTEL_drawmesh_fn)                                                                \
    X(drawtristrip, 12, 1, VORTEL_drawmesh_fn)                                                               \
    X(drawsprite, 8, 0, VORTEL_drawsprite_fn)                                                                \
    X(drawspritemesh, 12, 0, VORTEL_drawmesh_fn)                                                             \
    X(flushwindow, 0, 1, VORTEL_void_fn)                                                                     \
    X(init, 0, 1, VORTEL_void_fn)                                                                            \
    X(is, 0, 1, VORTEL_void_fn)                                                                              \
    X(lockwindow, 0, 1, VORTEL_lockwindow_fn)                                                                \
    X(pageflip, 0, 1, VORTEL_void_fn)                                                                        \
    X(readrect, 20, 1, VORTEL_rect_fn)                                                                       \
    X(restore, 0, 1, VORTEL_void_fn)                                                                         \
    X(selectdisplay, 4, 1, VORTEL_int_fn)                                                                    \
    X(setstate, 8, 1, VORTEL_setstate_fn)                                                                    \
    X(getstate, 4, 0, VORTEL_getstate_fn)                                                                    \
    X(settexture, 4, 1, VORTEL_settexture_fn)                                                                \
    X(setvideomode, 12, 1, VORTEL_setvideomode_fn)                                                           \
    X(sync, 4, 1, VORTEL_int_fn)                                                                             \
    X(talloc, 20, 1, VORTEL_talloc_fn)                                                                       \
    X(tfree, 4, 0, VORTEL_tfree_fn)                                                                          \
    X(treset, 0, 1, VORTEL_void_fn)                                                                          \
    X(tupdate, 12, 1, VORTEL_tupdate_fn)                                                                     \
    X(tupdaterect, 36, 0, VORTEL_tupdaterect_fn)                                                             \
    X(unlockwindow, 4, 1, VORTEL_unlockwindow_fn)                                                            \
    X(window, 4, 1, VORTEL_int_fn)                                                                           \
    X(writerect, 20, 1, VORTEL_rect_fn)                                                                      \
    X(createwindow, 16, 0, VORTEL_createwindow_fn)                                                           \
    X(destroywindow, 4, 0, VORTEL_destroywindow_fn)                                                          \
    X(getwindowtexture, 4, 0, VORTEL_getwindowtexture_fn)

// Per entry: the function type a driver defines, and its argument bytes.
#define VORTEL_ENTRYTYPES(name, n, req, type)                                                                \
    using VORTEL_##name##_type = std::remove_pointer_t<type>;                                                \
    constexpr int VORTEL_##name##_bytes = n;
VORTEL_ENTRYLIST(VORTEL_ENTRYTYPES)
#undef VORTEL_ENTRYTYPES

// The same list as names, in look-up order, with whether each is required.
struct VORTELEXPORTNAME {
    const char* name;
    bool required;
};
#define VORTEL_EXPORTNAME_ENTRY(name, n, req, type) {"_VORTEL_" #name "@" #n, req != 0},
inline constexpr VORTELEXPORTNAME VORTEL_EXPORTS[] = {VORTEL_ENTRYLIST(VORTEL_EXPORTNAME_ENTRY)};
#undef VORTEL_EXPORTNAME_ENTRY
constexpr int VORTEL_EXPORTCOUNT = 40;
constexpr int VORTEL_REQUIREDCOUNT = 32;
static_assert(sizeof(VORTEL_EXPORTS) / sizeof(VORTEL_EXPORTS[0]) == VORTEL_EXPORTCOUNT, "export count");
