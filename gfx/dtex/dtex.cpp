// The texture manager. Every texture keeps its pixels, already converted to
// the driver format of its type, in a store of its own (heap "DTEX"), so that
// taking a slot from another texture only copies those pixels to the board.
#include "gfx/dtex/dtex.h"

#include "gfx/palette/palette.h"
#include "gfx/shape/shape.h"
#include "gfx/vortel/vortel.h"
#include "sys/abort/abort.h"
#include "sys/mem/mem.h"
#include "sys/print/print.h"

#include <cstring>

namespace {

// Row count of the tables indexed by format number; cost, alphabits and DTEX_formatbits test
// against it before indexing, so a new format needs a row in g_formatbits, g_formatnames and
// g_preference at the same position.
constexpr int FORMATS = 18;
constexpr int PALETTETYPES = 9;
// Marks a candidate that cannot serve at all. Real costs add up to 120 at most (two list positions
// of 20 and four penalties of 20), so the two ranges cannot meet.
constexpr int COSTNONE = 10000;
// Position given to a candidate missing from a preference list. Real positions run from 0 to 7, so
// an unlisted candidate is still possible but ranks behind the listed ones, by as much as one
// penalty in cost.
constexpr int NOTLISTED = 20;
constexpr int STORESTEP = 262144;
// Lower bound of the retry loop in ensurestore. It is one byte above two steps, so from the
// default of 48 steps the last size tried is 3 steps, 786432 bytes.
constexpr int STOREMIN = 524289;
constexpr int PALETTEBYTES = 1024;

struct FORMATBITS {
    uint8_t a, r, g, b, bits;
};
// Indexed by format number. Formats 1 and 2 have zero channel bits because their colours come from
// a palette; the compressed formats give bits per texel as an average, 4 and 8.
const FORMATBITS g_formatbits[FORMATS] = {
    {0, 0, 0, 0, 0},  {0, 0, 0, 0, 4},  {0, 0, 0, 0, 8},  {1, 5, 5, 5, 16}, {0, 5, 6, 5, 16},
    {0, 8, 8, 8, 24}, {8, 8, 8, 8, 32}, {4, 4, 4, 4, 16}, {4, 4, 4, 4, 8},  {8, 0, 0, 0, 16},
    {0, 5, 6, 5, 16}, {0, 5, 5, 5, 16}, {0, 5, 6, 5, 4},  {4, 5, 6, 5, 8},  {0, 5, 5, 5, 16},
    {0, 8, 8, 8, 24}, {4, 8, 8, 8, 28}, {8, 8, 8, 8, 32},
};
// Alpha bits of the entries of each palette type.
const uint8_t g_palettealpha[PALETTETYPES] = {0, 0, 0, 0, 8, 4, 1, 0, 0};

const char* const g_formatnames[FORMATS] = {
    "TEXTURE_NA",
    "TEXTURE_INDEX_4",
    "TEXTURE_INDEX_8",
    "TEXTURE_ARGB_1555",
    "TEXTURE_RGB_565",
    "TEXTURE_RGB_888",
    "TEXTURE_ARGB_8888",
    "TEXTURE_ARGB_4444",
    "TEXTURE_ALPHAINTENSITY_44",
    "TEXTURE_ALPHAINDEX_88",
    "TEXTURE_YUV_8888",
    "TEXTURE_RGB_555",
    "TEXTURE_DXT1",
    "TEXTURE_DXT3",
    "TEXTURE_MPEG_555",
    "TEXTURE_MPEG_888",
    "TEXTURE_MPEG_4888",
    "TEXTURE_MPEG_8888",
};

constexpr int LISTMAX = 8;
// Candidate driver formats in order of preference, 0-terminated.
int g_preference[FORMATS][LISTMAX + 1] = {
    {},
    {1, 2, 7, 6, 3, 4, 11, 5},
    {2, 7, 6, 3, 4, 11, 5},
    {3, 7, 6, 11, 4, 5},
    {4, 11, 3, 5, 7, 6},
    {5, 4, 11, 3, 7, 6},
    {6, 7, 3, 5, 4, 11},
    {7, 6, 3, 4, 11, 5},
    {8, 7, 6, 3, 4, 11, 5},
    {9, 7, 6, 3, 4, 11, 5},
    {},
    {11, 3, 4, 5, 7, 6},
    {12, 4, 11, 3, 5, 7, 6},
    {13, 7, 6, 3, 4, 11, 5},
    {},
    {},
    {},
    {},
};
// Same idea as g_preference, for palette types. The rows have no spare column for a terminator, so
// listposition relies on its LISTMAX bound as well as on the 0.
const int g_palettepreference[PALETTETYPES][LISTMAX] = {
    {},
    {1, 2, 6, 3, 5, 4},
    {2, 1, 6, 3, 5, 4},
    {3, 4, 2, 1, 6, 5},
    {4, 5, 6, 3, 2, 1},
    {5, 4, 6, 2, 1, 3},
    {6, 5, 4, 1, 2, 3},
    {},
    {8, 2, 1, 6, 3, 5, 4},
};

// Textures refer to their type by index into this table. Entries are only appended, and cleared
// together in DTEX_reset, so an index stays valid as long as its texture does.
DTEXTYPE g_types[DTEX_MAXTYPES];
int g_typecount;
void* g_store;       // the pages under the heap
int g_storeheap;     // its heap index, 0 while there is no store
int g_storewanted;   // 0: the default size
bool g_allocated;    // slots allocated
// The last slot allocation ran out of texture memory (its -1 is also a tier).
bool g_allocfailed = false;
// What DTEX_select last made current; it lets a repeated select skip the driver call. It must be
// cleared whenever the texture is freed or slots are dropped.
DTEXTURE* g_current; // or a small value
int g_mru;           // 0 evict the least recently used, 1 the most
bool g_enabled;
DTEXCHANGECALLBACK g_changecallback;

bool indexed(int format) {
    return format == TEXTURE_INDEX_4 || format == TEXTURE_INDEX_8 || format == TEXTURE_ALPHAINDEX_88;
}
int alphabits(int format) {
    return format >= 0 && format < FORMATS ? g_formatbits[format].a : 0;
}
int palettealpha(int type) {
    return type >= 0 && type < PALETTETYPES ? g_palettealpha[type] : 0;
}
// Returns the first match, so a value that appears twice in a list counts at its earlier place.
int listposition(const int* list, int value) {
    for (int i = 0; i < LISTMAX && list[i]; ++i)
        if (list[i] == value) return i;
    return NOTLISTED;
}

const VORTELINFO* driverinfo() {
    return VORTEL.about ? VORTEL.about() : nullptr;
}

// The driver's word for a format or palette type; words past the driver's
// count read as 0 (not offered).
uint32_t formatword(const VORTELINFO* info, int format) {
    if (!info || !info->formats || format < 0 || uint32_t(format) >= info->formatcount) return 0;
    return info->formats[format];
}
// Palette-type words are read at indices 1 to the count.
uint32_t paletteword(const VORTELINFO* info, int type) {
    if (!info || !info->palettes || type < 1 || uint32_t(type) > info->palettecount) return 0;
    return info->palettes[type];
}

int cost(const VORTELINFO* info, int r, int p, int f, int c) {
    // The flag bits have to be read before they are masked off, since the rest of the function
    // uses r and p as plain table indices.
    bool rnoalpha = (r & DTEX_NOALPHA) != 0, pnoalpha = (p & DTEX_NOALPHA) != 0;
    r &= ~0xF00;
    p &= ~0xF00;
    bool ri = indexed(r), fi = indexed(f);
    // Direct colours cannot be turned into palette indices here, and an indexed texture needs a
    // palette type both for the request and, if it stays indexed, for the candidate.
    if (!ri && fi) return COSTNONE;
    if (ri && p == 0) return COSTNONE;
    if (ri && fi && c == 0) return COSTNONE;
    int total = r >= 0 && r < FORMATS ? listposition(g_preference[r], f) : NOTLISTED;
    uint32_t fw = formatword(info, f);
    if (alphabits(r) && !rnoalpha && (!alphabits(f) || (fw & VORTELFORMAT_NOALPHA))) total += 20;
    if (!(fw & VORTELFORMAT_USABLE)) total += 20;
    // Expanding an indexed texture to direct colour costs a flat 10. With the initial lists,
    // INDEX_8 kept with its own palette type costs 0 when both words are usable, while ARGB_4444
    // costs position 1 plus 10, so 11.
    if (ri && !fi) return total + 10;
    if (!ri) return total;
    total += p >= 0 && p < PALETTETYPES ? listposition(g_palettepreference[p], c) : NOTLISTED;
    uint32_t cw = paletteword(info, c);
    if (palettealpha(p) && !pnoalpha && (!palettealpha(c) || (cw & VORTELFORMAT_NOALPHA))) total += 20;
    if (!(cw & VORTELFORMAT_USABLE)) total += 20;
    return total;
}

// Replaces the requested words by the cheapest pair the driver offers. If nothing qualifies, both
// become 0, the same result as for a request without a format.
void choose(const VORTELINFO* info, int* format, int* palettetype) {
    if ((*format & 0xFF) == 0) {
        *format = 0;
        *palettetype = 0;
        return;
    }
    int best = COSTNONE, bf = 0, bc = 0;
    if (info && info->formats) {
        // The words count from format 0, so the last format is count - 1.
        for (int f = 1; uint32_t(f) < info->formatcount; ++f) {
            if (!formatword(info, f)) continue;
            if (indexed(f)) {
                for (int c = 1; uint32_t(c) <= info->palettecount; ++c) {
                    if (!paletteword(info, c)) continue;
                    int k = cost(info, *format, *palettetype, f, c);
                    // The strict comparison keeps the first of equal candidates, so a tie goes to
                    // the lower format number and then to the lower palette type.
                    if (k < best) best = k, bf = f, bc = c;
                }
            } else {
                int k = cost(info, *format, *palettetype, f, 0);
                if (k < best) best = k, bf = f, bc = 0;
            }
        }
    }
    *format = bf;
    *palettetype = bc;
}

// Bytes for the top level plus the number of smaller levels in the low byte of levels, each a
// quarter of the one before. Example: 64 by 64 at 16 bits is 8192; with 2 further levels it is
// 8192 + 2048 + 512 = 10752. The sum is kept in 64 bits, and -1 reports a size that does not fit
// an int.
int typebytes(int width, int height, int format, int levels) {
    int64_t top = int64_t(width) * height * DTEX_formatbits(format) / 8;
    if (format == TEXTURE_DXT1 || format == TEXTURE_DXT3) top += 8;
    int64_t total = top, level = top;
    for (int n = levels & 0xFF; n > 0; --n) {
        level /= 4;
        total += level;
    }
    return total > 0x7FFFFFFF ? -1 : int(total);
}

// ---- The store ------------------------------------------------------------------

bool makestore(int size) {
    // The size is passed by address and read again afterwards, so the heap is built with whatever
    // SYS_allocpages leaves there, capped to the int that MEM_createheap takes.
    size_t bytes = size_t(size);
    void* area = SYS_allocpages(&bytes);
    if (!area) return false;
    int index = MEM_freeheapindex();
    if (index >= MEM_HEAPS ||
        !MEM_createheap(index, "DTEX", area, int(bytes > 0x7FFFFFFF ? 0x7FFFFFFF : bytes), 16, 64, 0, 0, 0, 1,
                        0, nullptr)) {
        // The pages belong to this function until the heap exists. They are given back here, and
        // the globals are set only on full success, so g_storeheap and g_store are either both set
        // or both clear.
        SYS_freepages(area);
        return false;
    }
    g_store = area;
    g_storeheap = index;
    return true;
}

// Makes the store on first use. If the wanted size cannot be had, it retries in steps of 262144
// bytes less: 12582912, then 12320768, and so on.
bool ensurestore() {
    if (g_storeheap) return true;
    int size = g_storewanted ? g_storewanted : DTEX_DEFAULTSTORE;
    for (; size >= STOREMIN; size -= STORESTEP)
        if (makestore(size)) {
            // Remembers the size that worked, so a store made again after DTEX_reset starts from
            // it instead of repeating the failed sizes.
            g_storewanted = size;
            return true;
        }
    return false;
}

void* storealloc(const char* name, int size) {
    if (size <= 0 || !ensurestore()) return nullptr;
    return MEM_alloc(name, size, g_storeheap);
}

// Accepts null, which lets DTEX_destroy pass the copy and palette of a texture that has neither.
void storefree(void* block) {
    if (block && g_storeheap) MEM_free(block);
}

// ---- Resident lists -------------------------------------------------------------

void unlink(DTEXTYPE& ty, DTEXTURE* t) {
    if (t->lruprev)
        t->lruprev->lrunext = t->lrunext;
    else if (ty.head == t)
        ty.head = t->lrunext;
    if (t->lrunext)
        t->lrunext->lruprev = t->lruprev;
    else if (ty.tail == t)
        ty.tail = t->lruprev;
    t->lrunext = t->lruprev = nullptr;
}

// Expects t to be out of the list already; tofront unlinks first for that reason. On an empty list
// t becomes both head and tail.
void pushfront(DTEXTYPE& ty, DTEXTURE* t) {
    t->lruprev = nullptr;
    t->lrunext = ty.head;
    if (ty.head) ty.head->lruprev = t;
    ty.head = t;
    if (!ty.tail) ty.tail = t;
}

// The least recently used end: the next victim.
void pushback(DTEXTYPE& ty, DTEXTURE* t) {
    t->lrunext = nullptr;
    t->lruprev = ty.tail;
    if (ty.tail) ty.tail->lrunext = t;
    ty.tail = t;
    if (!ty.head) ty.head = t;
}

void tofront(DTEXTYPE& ty, DTEXTURE* t) {
    if (ty.head == t) return;
    unlink(ty, t);
    pushfront(ty, t);
}

// The palette store is zeroed at creation, so the driver gets null until DTEX_setdata has flagged
// a palette.
const uint32_t* uploadpalette(const DTEXTURE* t) {
    return (t->flags & DTEXF_HASPALETTE) ? t->palette : nullptr;
}

// Gives t a new slot of its type; false when the driver has no room.
bool upload(DTEXTURE* t) {
    DTEXTYPE& ty = g_types[t->type];
    if (!VORTEL.talloc) return false;
    VORTELTEXTURE* slot = VORTEL.talloc(ty.width, ty.height, ty.format, ty.palettetype, ty.levels);
    if (!slot) return false;
    t->slot = slot;
    // A static texture has no pixels here, so it gets its slot without a copy and is still marked
    // uploaded.
    if (t->pixels && VORTEL.tupdate) VORTEL.tupdate(slot, t->pixels, uploadpalette(t));
    t->flags |= DTEXF_UPLOADED;
    pushfront(ty, t);
    return true;
}

// Picks the texture that gives up its slot, searching from the tail, or from the head in
// most-recently-used mode, and passing over static ones. If every resident is static, the opposite
// end of the list is returned all the same, so the result is null only for an empty list.
DTEXTURE* victim(const DTEXTYPE& ty) {
    if (g_mru) {
        for (DTEXTURE* v = ty.head; v; v = v->lrunext)
            if (!(v->flags & DTEXF_STATIC)) return v;
        return ty.tail;
    }
    for (DTEXTURE* v = ty.tail; v; v = v->lruprev)
        if (!(v->flags & DTEXF_STATIC)) return v;
    return ty.head;
}

// False when the type holds no slot at all to take.
bool makeresident(DTEXTURE* t) {
    DTEXTYPE& ty = g_types[t->type];
    if (t->slot) {
        tofront(ty, t);
    } else {
        DTEXTURE* v = victim(ty);
        if (!v) return false;
        // Runs before anything changes, so the callback still sees the victim holding the slot and
        // t without one.
        if (g_changecallback) g_changecallback(t, v);
        t->slot = v->slot;
        v->slot = nullptr;
        unlink(ty, v);
        pushfront(ty, t);
        // The slot still holds the victim's pixels, so the flag has to go even if t was uploaded
        // to another slot earlier. The victim keeps its own stale flag, which is cleared in the
        // same way when it next gets a slot.
        t->flags &= ~DTEXF_UPLOADED;
    }
    if (!(t->flags & DTEXF_UPLOADED)) {
        // Texturing is switched off before the contents of the slot are rewritten; DTEX_select
        // sets the slot again afterwards.
        if (VORTEL.settexture) VORTEL.settexture(0);
        if (t->pixels && VORTEL.tupdate) VORTEL.tupdate(t->slot, t->pixels, uploadpalette(t));
        t->flags |= DTEXF_UPLOADED;
    }
    return true;
}

// Finds or adds the type for these exact values. The whole levels word is compared, so textures
// that differ only in the stage held from bit 16 up land in separate types with separate slots.
int findtype(int width, int height, int format, int palettetype, int levels) {
    int found = -1;
    for (int i = 0; i < g_typecount; ++i) {
        const DTEXTYPE& ty = g_types[i];
        if (ty.width == width && ty.height == height && ty.format == format &&
            ty.palettetype == palettetype && ty.levels == levels)
            found = i;
    }
    if (found >= 0) return found;
    if (g_typecount >= DTEX_MAXTYPES) {
        PRINT_printf(6, "[DTEXTURE] dtexture Error too many different texture types used\n Try using more "
                        "textures of the same width/mipmap levels/ pixel format\n");
        SYS_exit();
    }
    DTEXTYPE& ty = g_types[g_typecount];
    // Starting from an empty entry leaves the lists null and the three reserves 0 until
    // DTEX_reserve fills them.
    ty = DTEXTYPE{};
    ty.width = width, ty.height = height, ty.format = format, ty.palettetype = palettetype,
    ty.levels = levels;
    ty.bytes = typebytes(width, height, format, levels);
    return g_typecount++;
}

// True for null and for the small values up to 16 that callers pass in place of a texture.
// Functions that take a texture test this first, because such a value must not be dereferenced.
bool untextured(const DTEXTURE* t) {
    return uintptr_t(t) <= uintptr_t(DTEX_MAXUNTEXTURED);
}

} // namespace

// ---- The store and textures ---------------------------------------------------------

int DTEX_allocstore(int size) {
    // Zero only restores the default for the next store; the present store and its textures stay.
    if (size == 0) {
        g_storewanted = 0;
        return 1;
    }
    // The texture records live inside the store, so any other size destroys every texture, and
    // pointers to them become invalid, even when the call then returns 0.
    DTEX_reset();
    if (size < 0 || !makestore(size)) return 0;
    g_storewanted = size;
    return 1;
}

// Builds a texture without a slot and without data. The driver format is chosen once, here, and
// fixes the type; later changes to the preference lists do not touch textures that exist. Returns
// null for bad dimensions or a full store.
DTEXTURE* DTEX_create(int width, int height, int format, int palettetype, int levels, const char* name) {
    const VORTELINFO* info = driverinfo();
    if (!name) name = "";
    // The upper bound keeps both dimensions within the int16_t fields of the shape header.
    if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return nullptr;
    auto* t = static_cast<DTEXTURE*>(storealloc(name, int(sizeof(DTEXTURE))));
    if (!t) return nullptr;
    std::memset(t, 0, sizeof *t);
    DTEX_setname(t, name);
    // The static bit has to leave the word before it is stored as the requested format and before
    // the type is chosen. DTEX_NOALPHA stays in, since cost reads it.
    if (format & DTEX_STATIC) {
        t->flags |= DTEXF_STATIC;
        format &= ~DTEX_STATIC;
    }
    t->format = format;
    t->palettetype = palettetype;
    int f = format, c = palettetype;
    choose(info, &f, &c);
    t->type = findtype(width, height, f, c, levels);
    DTEXTYPE& ty = g_types[t->type];
    if (!(t->flags & DTEXF_STATIC)) {
        if (ty.bytes < 0) {
            storefree(t);
            return nullptr;
        }
        // One block holds a 16-byte shape header and then the pixels of all levels, so freeing the
        // copy frees the pixels too.
        auto* copy = static_cast<uint8_t*>(storealloc(t->name, ty.bytes + 16));
        if (!copy) {
            storefree(t);
            return nullptr;
        }
        std::memset(copy, 0, 16);
        t->copy = reinterpret_cast<SHAPE*>(copy);
        t->copy->type = uint8_t(SHAPE_typefromformat(f));
        t->copy->width = int16_t(width);
        t->copy->height = int16_t(height);
        t->copy->position = uint32_t(levels & 0xF) << 28;
        t->pixels = copy + 16;
        // Decided by the driver format, not the requested one: an indexed texture that is expanded
        // to direct colour keeps no palette.
        if (f == TEXTURE_INDEX_4 || f == TEXTURE_INDEX_8) {
            t->palette = static_cast<uint32_t*>(storealloc(t->name, PALETTEBYTES));
            if (!t->palette) {
                storefree(copy);
                storefree(t);
                return nullptr;
            }
            std::memset(t->palette, 0, PALETTEBYTES);
        }
    }
    if (info && (info->flags & VORTELINFO_GLOBALCLUT)) t->flags |= DTEXF_GLOBALCLUT;
    // Linking comes last, so the failure paths above only have to free blocks and never repair a
    // list.
    t->next = ty.list;
    ty.list = t;
    // DTEX_destroy does not lower the count, so a number is not given out twice within a type
    // before DTEX_reset.
    t->number = ty.count++;
    return t;
}

void DTEX_destroy(DTEXTURE* t) {
    if (untextured(t)) return;
    DTEXTYPE& ty = g_types[t->type];
    for (DTEXTURE** p = &ty.list; *p; p = &(*p)->next)
        if (*p == t) {
            *p = t->next;
            break;
        }
    // A texture that still holds a slot leaves the resident list; its slot
    // goes to a texture of the type that has none, so the type keeps its
    // share of texture memory, or back to the driver when every one has one.
    if (t->slot) {
        unlink(ty, t);
        DTEXTURE* heir = nullptr;
        for (DTEXTURE* o = ty.list; o && !heir; o = o->next)
            if (!o->slot) heir = o;
        if (heir) {
            heir->slot = t->slot;
            heir->flags &= ~DTEXF_UPLOADED;
            // The heir's own pixels are not on the board yet, and it was not asked for, so it goes
            // to the end where the least recently used search starts.
            pushback(ty, heir);
        } else if (VORTEL.tfree) {
            VORTEL.tfree(t->slot);
        }
        t->slot = nullptr;
    }
    // The store may hand the same address to a later texture, which DTEX_select would otherwise
    // take for the one already set.
    if (g_current == t) g_current = nullptr;
    storefree(t->copy);
    storefree(t->palette);
    storefree(t);
}

// Fills the system copy, converting from the requested format to the driver's, and leaves the
// upload to the next select. A static texture has no copy, so nothing happens for it.
void DTEX_setdata(DTEXTURE* t, const void* pixels, const uint32_t* palette) {
    if (untextured(t) || !t->pixels) return;
    const DTEXTYPE& ty = g_types[t->type];
    int rf = t->format & 0xFF, rc = t->palettetype & 0xFF;
    if (pixels) {
        if (rf == ty.format && rc == ty.palettetype) {
            // With equal formats the caller must supply ty.bytes bytes, which means the pixels of
            // all levels one after the other.
            std::memcpy(t->pixels, pixels, size_t(ty.bytes));
            if (palette && t->palette) std::memcpy(t->palette, palette, PALETTEBYTES);
        } else if (rf == TEXTURE_ALPHAINTENSITY_44 && ty.format == TEXTURE_ARGB_4444) {
            // No converter takes alpha-intensity texels: alpha stays, the
            // intensity goes to red, green and blue.
            const auto* in = static_cast<const uint8_t*>(pixels);
            int count = ty.bytes / 2;
            for (int i = 0; i < count; ++i) {
                // The high nibble moves to the alpha nibble, and multiplying by 0x111 repeats the
                // low one three times. Example: 0xA5 gives 0xA000 + 0x555 = 0xA555.
                uint16_t v = uint16_t((in[i] & 0xF0) * 256 + (in[i] & 0x0F) * 0x111);
                std::memcpy(t->pixels + 2 * i, &v, 2);
            }
        } else {
            int bits = DTEX_formatbits(ty.format);
            // Texels over all levels, worked back from the byte size: 8192 bytes at 16 bits make
            // 4096. A format of unknown size gives 0 and avoids the division.
            int count = bits ? int(int64_t(ty.bytes) * 8 / bits) : 0;
            TEXTURE_converttype(rf, rc, ty.format, ty.palettetype, pixels, t->pixels, palette, t->palette,
                                count);
        }
    }
    t->flags |= DTEXF_HASDATA;
    // The slot, if there is one, now holds old pixels; clearing the flag makes makeresident copy
    // them again.
    t->flags &= ~DTEXF_UPLOADED;
    if (palette && t->palette) t->flags |= DTEXF_HASPALETTE;
}

// Writes six values to out, or returns 0 and leaves out alone for a texture without a system copy.
int DTEX_getinfo(DTEXTURE* t, intptr_t* out) {
    if (untextured(t) || !t->pixels || !out) return 0;
    out[0] = t->number;
    out[1] = reinterpret_cast<intptr_t>(t->copy);
    out[2] = reinterpret_cast<intptr_t>(t->pixels);
    out[3] = reinterpret_cast<intptr_t>(uploadpalette(t));
    out[4] = g_types[t->type].format;
    out[5] = t->format;
    return 1;
}

// For callers that write straight into the pixels obtained from DTEX_getinfo: the changed copy
// reaches the board at the next select.
void DTEX_touch(DTEXTURE* t) {
    if (untextured(t)) return;
    t->flags |= DTEXF_HASDATA;
    t->flags &= ~DTEXF_UPLOADED;
}

// Changes only how victim treats the texture. The system copy is neither made nor freed, as that
// was settled in DTEX_create.
void DTEX_setstatic(DTEXTURE* t, int on) {
    if (untextured(t)) return;
    if (on)
        t->flags |= DTEXF_STATIC;
    else
        t->flags &= ~DTEXF_STATIC;
}

// Sets how many slots the type takes in tier 0, 1 or 2 of DTEX_allocslots, so it must be called
// before that. The format goes through the same choice as in DTEX_create, so equal arguments reach
// the same type, which is added if no texture has used it yet.
void DTEX_reserve(int stage, int count, int width, int height, int format, int palettetype, int levels) {
    if (stage < 0 || stage > 2) return;
    int f = format & ~DTEX_STATIC, c = palettetype;
    choose(driverinfo(), &f, &c);
    g_types[findtype(width, height, f, c, levels)].reserve[stage] = count;
}

// ---- Slots --------------------------------------------------------------------------

int DTEX_allocslots() {
    // Hands out driver textures in tiers: tier -1 gives each type one slot, tiers 0 to 2 give the
    // reserved numbers, and later tiers give one each until every type is finished or refused.
    // Example: 5 textures with reserves 2, 0, 0 get 1, then 2, then none twice, then 1 in tier 3
    // and 1 in tier 4, so the result is 4. Returns -1 at once if slots are already allocated.
    g_allocfailed = false;
    if (g_allocated) return -1;
    DTEXTURE* cursor[DTEX_MAXTYPES];
    bool done[DTEX_MAXTYPES], failed[DTEX_MAXTYPES];
    int remaining = 0;
    for (int i = 0; i < g_typecount; ++i) {
        cursor[i] = g_types[i].list;
        done[i] = cursor[i] == nullptr;
        failed[i] = false;
        remaining += !done[i];
    }
    int last = -1;
    for (int tier = -1; remaining > 0; ++tier) {
        last = tier;
        int taken[DTEX_MAXTYPES] = {};
        // Types take turns one slot at a time, so a large reserve of one type cannot use up the
        // memory before the others have had their share of the tier.
        for (bool took = true; took;) {
            took = false;
            for (int i = 0; i < g_typecount; ++i) {
                int n = tier >= 0 && tier <= 2 ? g_types[i].reserve[tier] : 1;
                if (done[i] || taken[i] >= n) continue;
                if (!upload(cursor[i])) {
                    // One refusal ends the type for good, which also guarantees that the loop over
                    // tiers comes to an end.
                    done[i] = failed[i] = true;
                    --remaining;
                    continue;
                }
                took = true;
                ++taken[i];
                cursor[i] = cursor[i]->next;
                if (!cursor[i]) {
                    done[i] = true;
                    --remaining;
                }
            }
        }
    }
    g_allocated = true;
    bool allfailed = g_typecount > 0, someempty = false;
    for (int i = 0; i < g_typecount; ++i) {
        allfailed = allfailed && failed[i];
        // Slots are given out from the head of each list, so a head without one means that the
        // type got none.
        if (g_types[i].list && !g_types[i].list->slot) someempty = true;
    }
    g_allocfailed = allfailed && someempty;
    return g_allocfailed ? -1 : last;
}

int DTEX_allocfailed() {
    return g_allocfailed ? 1 : 0;
}

// Makes t the texture for drawing, moving it into a slot and uploading it if needed. Selecting the
// current texture again returns t itself without calling the driver, provided its pixels are still
// up to date; other paths return the driver's result.
intptr_t DTEX_select(DTEXTURE* t) {
    if (t == g_current && (!t || (!untextured(t) && (t->flags & DTEXF_UPLOADED))))
        return reinterpret_cast<intptr_t>(t);
    if (untextured(t)) {
        g_current = t;
        return VORTEL.settexture ? VORTEL.settexture(reinterpret_cast<intptr_t>(t)) : 0;
    }
    // Before slots exist, and for a texture whose type got no slot at all,
    // drawing is untextured.
    if (!g_allocated || !makeresident(t)) return VORTEL.settexture ? VORTEL.settexture(0) : 0;
    g_current = t;
    return VORTEL.settexture ? VORTEL.settexture(reinterpret_cast<intptr_t>(t->slot)) : 0;
}

DTEXTURE* DTEX_current() {
    return g_current;
}

// Drops all slots but keeps textures and their pixels, so a later DTEX_allocslots can upload them
// again. The driver is reset as a whole, and the slot pointers are then cleared without a tfree
// for each.
void DTEX_release() {
    if (!g_allocated) return;
    if (VORTEL.treset) VORTEL.treset();
    for (int i = 0; i < g_typecount; ++i) {
        DTEXTYPE& ty = g_types[i];
        for (DTEXTURE* t = ty.list; t; t = t->next) {
            t->slot = nullptr;
            t->lrunext = t->lruprev = nullptr;
        }
        ty.head = ty.tail = nullptr;
    }
    g_allocated = false;
    g_current = nullptr;
}

void DTEX_reset() {
    // Has to come first: it walks the texture lists, which lie in the pages freed below. The heap
    // is likewise removed before the pages under it go.
    DTEX_release();
    for (DTEXTYPE& ty : g_types) ty = DTEXTYPE{};
    g_typecount = 0;
    g_current = nullptr;
    if (g_storeheap) {
        MEM_removeheap(g_storeheap);
        SYS_freepages(g_store);
        g_storeheap = 0;
        g_store = nullptr;
    }
}

// Only forwards to the driver; the manager's slots and lists are not updated, unlike in
// DTEX_release.
intptr_t DTEX_treset() {
    return VORTEL.treset ? VORTEL.treset() : 0;
}

// ---- Pass-through entries ---------------------------------------------------------------

void DTEX_enable() {
    g_enabled = true;
}
void DTEX_disable() {
    g_enabled = false;
}

VORTELTEXTURE* DTEX_talloc(int32_t width, int32_t height, int32_t format, int32_t palettetype,
                           int32_t levels) {
    if (!g_enabled)
        return VORTEL.talloc ? VORTEL.talloc(width, height, format, palettetype, levels) : nullptr;
    // While the switch is on, the handle is really a DTEXTURE. The other two entries cast it back,
    // so a handle must be used with the switch in the same position as when it was made.
    return reinterpret_cast<VORTELTEXTURE*>(
        DTEX_create(width, height, format, palettetype, levels, "VORTEL"));
}

VORTELTEXTURE* DTEX_tupdate(VORTELTEXTURE* texture, const void* pixels, const uint32_t* palette) {
    if (!g_enabled) return VORTEL.tupdate ? VORTEL.tupdate(texture, pixels, palette) : nullptr;
    auto* t = reinterpret_cast<DTEXTURE*>(texture);
    if (untextured(t)) return nullptr;
    DTEX_setdata(t, pixels, palette);
    if (DTEX_isresident(t) && VORTEL.tupdate) {
        // A static texture has no copy: the caller's pixels go to the board.
        if (t->pixels)
            VORTEL.tupdate(t->slot, t->pixels, uploadpalette(t));
        else
            VORTEL.tupdate(t->slot, pixels, palette);
        // DTEX_setdata has just cleared this flag; setting it again saves the next select a second
        // copy of the same pixels.
        t->flags |= DTEXF_UPLOADED;
    }
    return texture;
}

intptr_t DTEX_settexture(intptr_t texture) {
    if (!g_enabled) return VORTEL.settexture ? VORTEL.settexture(texture) : 0;
    // Slots are allocated at the first select, when the textures created so far are known. One
    // created later gets a slot only by taking it from another of its type, or as heir of a
    // destroyed one.
    if (!g_allocated) DTEX_allocslots();
    return DTEX_select(reinterpret_cast<DTEXTURE*>(texture));
}

// ---- Reports ----------------------------------------------------------------------------

void DTEX_foreach(void (*fn)(const DTEXFOREACH* record, intptr_t user), intptr_t user) {
    if (!fn) return;
    for (int i = 0; i < g_typecount; ++i) {
        const DTEXTYPE& ty = g_types[i];
        // Within each type, textures without a slot are reported first and those with one second.
        for (int resident = 0; resident < 2; ++resident)
            for (DTEXTURE* t = ty.list; t;) {
                DTEXTURE* next = t->next; // the function may destroy t
                if ((t->slot != nullptr) == (resident != 0)) {
                    DTEXFOREACH r{ty.count, ty.bytes, t->number, t->name, t};
                    fn(&r, user);
                }
                t = next;
            }
    }
}

void DTEX_report(int channel) {
    PRINT_printf(channel, "Dynamic Texture manager current info\n");
    PRINT_printf(channel, "------------------------------------\n");
    // Summed in 64 bits, since the sizes of many types together can pass the int range; they are
    // narrowed only for printing.
    int64_t totalram = 0, totalvram = 0;
    for (int i = 0; i < g_typecount; ++i) {
        const DTEXTYPE& ty = g_types[i];
        PRINT_printf(channel, "Texture Slot Type %d Info \n", i);
        PRINT_printf(channel, "Number textures in this list %d \n", ty.count);
        PRINT_printf(channel, "Width %d Height %d Format %s ClutType %d Bytes %d Mips %d Stage %d\n",
                     ty.width, ty.height,
                     ty.format >= 0 && ty.format < FORMATS ? g_formatnames[ty.format] : "?", ty.palettetype,
                     ty.bytes, ty.levels & 0xFF, ty.levels >> 16);
        PRINT_printf(channel, "------------------------------------\n");
        int slots = 0, textures = 0;
        for (DTEXTURE* t = ty.list; t; t = t->next) {
            PRINT_printf(channel, "Texture number %4d name %s currently ", t->number, t->name);
            PRINT_printf(channel, "%s", t->slot ? "In VRAM\n" : "Not In VRAM\n");
            slots += t->slot != nullptr;
            ++textures;
        }
        PRINT_printf(channel, "Total VRAM Slots of this type %d\n", slots);
        PRINT_printf(channel, "Total RAM for this type %d currently loaded in video mem %d\n",
                     textures * ty.bytes, slots * ty.bytes);
        totalram += int64_t(textures) * ty.bytes;
        totalvram += int64_t(slots) * ty.bytes;
    }
    PRINT_printf(channel, "Total RAM overall %d currently loaded in video mem %d\n", int(totalram),
                 int(totalvram));
}

// ---- Format choice ------------------------------------------------------------------------

void DTEX_chooseformat(int* format, int* palettetype) {
    if (format && palettetype) choose(driverinfo(), format, palettetype);
}

// Exposes the rating used by the chooser: lower is better, and 10000 means the candidate cannot be
// used.
int DTEX_formatcost(int format, int palettetype, int candidate, int candidatepalette) {
    return cost(driverinfo(), format, palettetype, candidate, candidatepalette);
}

// Passes palette type 0, for which cost rejects every candidate of an indexed request, so INDEX_4,
// INDEX_8 and ALPHAINDEX_88 give 0 here.
int DTEX_bestformat(int format) {
    int f = format & ~DTEX_STATIC, c = 0;
    choose(driverinfo(), &f, &c);
    return f;
}

void DTEX_setpreference(int flag) {
    // Only the first entry changes. With RGB_565 there, INDEX_8 is no longer in its own list and
    // costs at least 20, while RGB_565 costs 0 plus 10 for the expansion, so a driver with both
    // usable gets RGB_565.
    g_preference[TEXTURE_INDEX_8][0] = flag ? TEXTURE_INDEX_8 : TEXTURE_RGB_565;
}

void DTEX_setpreferencelist(int format, const int* list) {
    if (format < 0 || format >= FORMATS || !list) return;
    int n = 0;
    for (; n < LISTMAX && list[n]; ++n) g_preference[format][n] = list[n];
    // Clears the rest of the row, including the spare last element, so entries of a longer earlier
    // list do not survive and a full list of 8 is still terminated.
    for (; n <= LISTMAX; ++n) g_preference[format][n] = 0;
}

// ---- Small helpers ----------------------------------------------------------------------

void DTEX_checkmemory() {
    g_allocated = true;
    for (int i = 0; i < g_typecount; ++i)
        if (g_types[i].list && !g_types[i].list->slot) {
            SYS_aborthook("Texture Manager Error - Not enough texture memory.\n");
            return;
        }
}

// Slots count only while the manager has them allocated, so before DTEX_allocslots the answer is
// 0.
int DTEX_isresident(const DTEXTURE* t) {
    return !untextured(t) && g_allocated && t->slot != nullptr;
}

// Marks a resident texture as recently used without selecting it, which keeps it from being the
// next victim in least-recently-used mode.
void DTEX_movetofront(DTEXTURE* t) {
    if (DTEX_isresident(t)) tofront(g_types[t->type], t);
}

int DTEX_isstatic(const DTEXTURE* t) {
    return !untextured(t) && (t->flags & DTEXF_STATIC) != 0;
}

void DTEX_setname(DTEXTURE* t, const char* name) {
    if (untextured(t)) return;
    std::memset(t->name, 0, sizeof t->name);
    // Keeps at most 7 characters; the bytes cleared above supply the terminator. A null name
    // leaves the name empty.
    for (size_t i = 0; name && i + 1 < sizeof t->name && name[i]; ++i) t->name[i] = name[i];
}

const char* DTEX_name(DTEXTURE* t) {
    return untextured(t) ? nullptr : t->name;
}

void DTEX_setuser(DTEXTURE* t, intptr_t user) {
    if (!untextured(t)) t->user = user;
}

intptr_t DTEX_getuser(const DTEXTURE* t) {
    return untextured(t) ? 0 : t->user;
}

void DTEX_setchangecallback(DTEXCHANGECALLBACK fn) {
    g_changecallback = fn;
}

// Affects only where victim starts its search. The resident lists are kept in the same order in
// both modes, so the mode can change at any time.
void DTEX_uselru() {
    g_mru = 0;
}
void DTEX_usemru() {
    g_mru = 1;
}

// The pointer leads into the live table, so its contents change with the manager and are cleared
// by DTEX_reset.
const DTEXTYPE* DTEX_gettype(int index) {
    return index >= 0 && index < g_typecount ? &g_types[index] : nullptr;
}
int DTEX_typecount() {
    return g_typecount;
}
int DTEX_storeheap() {
    return g_storeheap;
}
// The size that will be asked for, not proof that a store exists; after a fallback in ensurestore
// it is the reduced size.
int DTEX_storesize() {
    return g_storewanted ? g_storewanted : DTEX_DEFAULTSTORE;
}

int DTEX_formatbits(int format) {
    return format >= 0 && format < FORMATS ? g_formatbits[format].bits : 0;
}
