// Bitmap fonts: a font resource (.ffn) holds glyph metrics and one 4-bit
// anti-aliased glyph atlas. Printing lays text out into textured quads and
// hands them to the installed font driver; the library's own driver draws
// them in software into the current window through a 16-step colour ramp.
#pragma once
#include <cstddef>
#include <cstdint>

struct SHAPE;

// ---- The resource (.ffn, little-endian) --------------------------------------------

constexpr int FONT_HEADERSIZE = 32;
constexpr int FONT_GLYPHSIZE = 12;    // from version 200
constexpr int FONT_OLDGLYPHSIZE = 11; // before it
constexpr int FONT_KERNSIZE = 8;
constexpr int FONT_KERNVERSION = 200;

// Style bits of the resource.
constexpr int FONT_STYLE_OUTLINE = 1 << 1;
constexpr int FONT_STYLE_SHADOW = 1 << 2;
constexpr int FONT_ENCODING_SHIFTJIS = 2;

// A glyph record as the font keeps it (the 12-byte file form).
struct __attribute__((packed)) FONTGLYPH {
    uint16_t code;
    uint8_t width, height;
    uint16_t x, y; // in the atlas
    int8_t advance;
    int8_t xoffset, yoffset;
    uint8_t spare;
};
static_assert(sizeof(FONTGLYPH) == FONT_GLYPHSIZE, "glyph record");

struct __attribute__((packed)) FONTKERN {
    uint16_t left, right;
    int32_t adjust; // pixels
};
static_assert(sizeof(FONTKERN) == FONT_KERNSIZE, "kerning pair");

// 1 when size bytes at resource hold a font this library can use: the header,
// the glyph table, the kerning table and the atlas inside the resource (and
// inside the size its header declares), the atlas a plain 4-bit shape, and
// every glyph's rectangle inside the atlas. Otherwise 0 and *why (when not
// null) names the first fault.
int FONT_check(const void* resource, size_t size, const char** why);

// ---- The driver ----------------------------------------------------------------------

// Quads are four vertices a glyph, in the render driver's 32-byte vertex
// form: top left, top right, bottom right, bottom left; u and v are atlas
// texel coordinates.
struct FONTVERTEX {
    float x, y, z, rhw;
    uint32_t colour, colour2;
    float u, v;
};
static_assert(sizeof(FONTVERTEX) == 32, "driver vertex");

struct FONTDRIVER {
    void* (*tcreate)(int width, int height, int type);
    int (*tupdate)(void* texture, const uint8_t* atlas, const uint32_t* ramp);
    void (*tfree)(void* texture);
    void (*settexture)(void* texture);
    void (*draw)(int quads, FONTVERTEX* vertices, const uint32_t* indices);
    void* (*alloc)(int bytes);
    void (*free)(void* block);
};

// The software driver ("SOFTFONT"), the default.
extern const FONTDRIVER FONT_softdriver;
void FONT_setdriver(const FONTDRIVER* driver);
const FONTDRIVER* FONT_getdriver();

// ---- Fonts ----------------------------------------------------------------------------

// Font flags.
enum : uint32_t {
    FONTF_FLAG0 = 1u << 0,
    FONTF_CLIP = 1u << 1,
    FONTF_KERNING = 1u << 2,
    FONTF_RAMP = 1u << 3, // the ramp must be rebuilt and uploaded
    FONTF_OWNGLYPHS = 1u << 4,
};

constexpr int FONT_MAXTABS = 32;

struct FONT {
    int ascent, descent;
    int lineheight, resourcelineheight;
    int glyphcount;
    const uint8_t* resource;
    const FONTGLYPH* glyphs;
    const SHAPE* atlas;
    int resourcestyle, encoding;
    int xorigin, yorigin;
    int kerncount;
    const FONTKERN* kerning;
    int tabcount;
    int tabs[FONT_MAXTABS];
    void* texture;
    const FONTDRIVER* driver; // the one that made the texture
    uint32_t vertexcolour[4]; // top left, top right, bottom right, bottom left
    uint32_t foreground, background, outline, shadow;
    float shear, xscale, yscale;
    uint32_t flags;
    float clipminx, clipmaxx, clipminy, clipmaxy;
    float uoffset, voffset, xoffset, yoffset, z, rhw;
};

// Attribute indices of FONT_setattr and friends.
enum : int {
    FONT_ATTR_RESET = 0,
    FONT_ATTR_SHEAR = 1,
    FONT_ATTR_XSCALE = 2,
    FONT_ATTR_YSCALE = 3,
    FONT_ATTR_LINEHEIGHT = 4,
    FONT_ATTR_FLAG0 = 5,
    FONT_ATTR_CLIP = 6,
    FONT_ATTR_KERNING = 7,
    FONT_ATTR_FOREGROUND = 8,
    FONT_ATTR_BACKGROUND = 9,
    FONT_ATTR_OUTLINE = 10,
    FONT_ATTR_SHADOW = 11,
    FONT_ATTR_COLOUR = 12,
    FONT_ATTR_TOPLEFT = 13,
    FONT_ATTR_TOPRIGHT = 14,
    FONT_ATTR_BOTTOMRIGHT = 15,
    FONT_ATTR_BOTTOMLEFT = 16,
    FONT_ATTR_STYLE = 17,
    FONT_ATTR_UOFFSET = 18,
    FONT_ATTR_VOFFSET = 19,
    FONT_ATTR_XOFFSET = 20,
    FONT_ATTR_YOFFSET = 21,
    FONT_ATTR_Z = 22,
    FONT_ATTR_RHW = 23,
    FONT_ATTR_ENCODING = 24,
};

// A font over the resource, which must outlive it. The size form bounds every
// offset by the block's size as well as by the size the header declares.
FONT* FONT_create(const void* resource);
FONT* FONT_createsize(const void* resource, size_t size);
void FONT_destroy(FONT* font);
void FONT_freetexture(FONT* font);

void FONT_initdefault();
void FONT_shutdowndefault();
void FONT_freedefault();
FONT* FONT_getdefault();
// The built-in resource and its size.
const uint8_t* FONT_defaultresource(size_t* size);

void FONT_print(FONT* font, float x, float y, const char* text);
void FONT_printw(FONT* font, float x, float y, const uint16_t* text);
// Formats into 512 bytes at most (longer text is cut); the format is the
// caller's own, never text read from a file.
void FONT_printf(FONT* font, float x, float y, const char* format, ...) __attribute__((format(printf, 4, 5)));

void FONT_getextent(FONT* font, const char* text, float* minx, float* miny, float* width, float* height);
void FONT_getextentw(FONT* font, const uint16_t* text, float* minx, float* miny, float* width, float* height);

void FONT_setattr(FONT* font, int index, int32_t value);
int32_t FONT_getattr(FONT* font, int index);
void FONT_setattrf(FONT* font, int index, float value);
float FONT_getattrf(FONT* font, int index);
void FONT_settabs(FONT* font, int count, const int* stops);
int FONT_gettabs(FONT* font, int count, int* stops);
// Pairs sorted by left, then right code; bytes is the table's size.
void FONT_setkerning(FONT* font, const FONTKERN* pairs, int bytes);
int FONT_getkerning(FONT* font, const FONTKERN** pairs);
// The clip rectangle used while the clip attribute is on.
void FONT_setclip(FONT* font, float minx, float miny, float maxx, float maxy);

int FONT_tupdate(FONT* font);
void FONT_beginbatch();
void FONT_endbatch();

// The glyph of a code with the case fallback, or null.
const FONTGLYPH* FONT_findglyph(const FONT* font, unsigned code);

// ---- Meshes: a laid-out text kept for repeated drawing ----------------------------

enum : uint32_t {
    FONTMESH_MOVE = 1u << 0,
    FONTMESH_COLOURS = 1u << 1,
    FONTMESH_DEPTH = 1u << 2,
};

struct FONTMESH {
    FONT* font;
    int count; // vertices
    FONTVERTEX* vertices;
    float x, y;            // where it is laid out now
    float endx, minblankx; // the end pen x, the least pen x at a blank
    float wantx, wanty;
    float z, rhw;
    uint32_t colour[4];
    uint32_t pending;
    const FONTDRIVER* driver; // the one whose memory it holds
};

FONTMESH* FONT_createmesh(FONT* font, float x, float y, const char* text);
FONTMESH* FONT_createmeshw(FONT* font, float x, float y, const uint16_t* text);
void FONT_drawmesh(FONTMESH* mesh);
void FONT_freemesh(FONTMESH* mesh);

// The shared index buffer's size in entries (0 before the first use).
int FONT_indexsize();
// The 16 colours of the font's ramp as they would be uploaded now.
void FONT_buildramp(const FONT* font, uint32_t* ramp);
