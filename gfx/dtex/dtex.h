// The texture manager: every texture's pixels kept in system memory in the
// format the driver will use, textures of one size and format grouped into
// texture types, the driver's texture memory divided into slots per type, and
// a texture without a slot given the slot of its type's least recently used
// one when it is selected.
#pragma once
#include <cstdint>

#include "gfx/palette/texformat.h"

struct SHAPE;
struct VORTELTEXTURE;

// Bits of the format and palette-type words callers pass.
constexpr int DTEX_NOALPHA = 0x100; // the caller does not need this format's (or palette's) alpha
constexpr int DTEX_STATIC = 0x200;  // format word only: no system copy, never evicted

// Texture flags.
enum : uint32_t {
    DTEXF_HASDATA = 1u << 0,
    DTEXF_UPLOADED = 1u << 1,
    DTEXF_GLOBALCLUT = 1u << 2,
    DTEXF_HASPALETTE = 1u << 3,
    DTEXF_STATIC = 1u << 4,
};

struct DTEXTURE {
    DTEXTURE* next; // next texture of the same type
    int type;
    DTEXTURE* lrunext; // resident list, most recently used first
    DTEXTURE* lruprev;
    VORTELTEXTURE* slot; // the driver texture it occupies
    SHAPE* copy;         // shape header followed by the pixels of all levels
    uint8_t* pixels;     // inside the copy
    uint32_t* palette;   // 256 entries, or null
    int number;
    int format;      // as requested (static bit cleared)
    int palettetype; // as requested
    uint32_t flags;
    char name[8];
    intptr_t user;
};

constexpr int DTEX_MAXTYPES = 64;
constexpr int DTEX_DEFAULTSTORE = 12582912;

struct DTEXTYPE {
    int count;
    int levels; // levels word: level count in bits 0-7, stage from bit 16
    int format, palettetype;
    int width, height;
    int bytes;
    int reserve[3];
    DTEXTURE* list;
    DTEXTURE* head; // resident: most recently used
    DTEXTURE* tail; // resident: least recently used
};

// Selecting one of these values (cast to a texture) draws untextured.
constexpr intptr_t DTEX_MAXUNTEXTURED = 16;

int DTEX_allocstore(int size);
DTEXTURE* DTEX_create(int width, int height, int format, int palettetype, int levels, const char* name);
void DTEX_destroy(DTEXTURE* texture);
void DTEX_setdata(DTEXTURE* texture, const void* pixels, const uint32_t* palette);
// out: number, copy, pixels, palette (null unless it has one), the type's
// driver format, the requested format.
int DTEX_getinfo(DTEXTURE* texture, intptr_t* out);
void DTEX_touch(DTEXTURE* texture);
void DTEX_setstatic(DTEXTURE* texture, int on);
void DTEX_reserve(int stage, int count, int width, int height, int format, int palettetype, int levels);
int DTEX_allocslots();
// Whether the last DTEX_allocslots ran out of memory for every type (its
// result -1 is also the first tier's number, a success).
int DTEX_allocfailed();
intptr_t DTEX_select(DTEXTURE* texture);
DTEXTURE* DTEX_current();
void DTEX_release();
void DTEX_reset();
intptr_t DTEX_treset();

// The pass-through entries of the driver interface, managed while the
// switch is on (it is off at load).
void DTEX_enable();
void DTEX_disable();
VORTELTEXTURE* DTEX_talloc(int32_t width, int32_t height, int32_t format, int32_t palettetype,
                           int32_t levels);
VORTELTEXTURE* DTEX_tupdate(VORTELTEXTURE* texture, const void* pixels, const uint32_t* palette);
intptr_t DTEX_settexture(intptr_t texture);

struct DTEXFOREACH {
    int count; // of the texture's type
    int bytes;
    int number;
    const char* name;
    DTEXTURE* texture;
};
void DTEX_foreach(void (*fn)(const DTEXFOREACH* record, intptr_t user), intptr_t user);
void DTEX_report(int channel);

// The format chooser. Both words are changed in place.
void DTEX_chooseformat(int* format, int* palettetype);
int DTEX_formatcost(int format, int palettetype, int candidate, int candidatepalette);
int DTEX_bestformat(int format);
void DTEX_setpreference(int flag);
// Installs a format's preference list, ended by 0 (at most 8 entries).
void DTEX_setpreferencelist(int format, const int* list);

void DTEX_checkmemory();
int DTEX_isresident(const DTEXTURE* texture);
void DTEX_movetofront(DTEXTURE* texture);
int DTEX_isstatic(const DTEXTURE* texture);
void DTEX_setname(DTEXTURE* texture, const char* name);
const char* DTEX_name(DTEXTURE* texture);
void DTEX_setuser(DTEXTURE* texture, intptr_t user);
intptr_t DTEX_getuser(const DTEXTURE* texture);
// Called before texture takes the slot of victim.
using DTEXCHANGECALLBACK = void (*)(DTEXTURE* texture, DTEXTURE* victim);
void DTEX_setchangecallback(DTEXCHANGECALLBACK fn);
void DTEX_uselru();
void DTEX_usemru();

// For tests and the report: the type table and its count, the store's heap
// index (0 while there is none) and the store size wanted.
const DTEXTYPE* DTEX_gettype(int index);
int DTEX_typecount();
int DTEX_storeheap();
int DTEX_storesize();
// Bits per texel of a texture format (0 for unknown ones).
int DTEX_formatbits(int format);
