// The current palette, the remap and shade tables, colour packing, the
// nearest-colour search and the inverse colour table.
#include "gfx/palette/palette.h"

#include "sys/mem/mem.h"
#include "sys/abort/abort.h"

#include <cstring>

namespace {

// Entries are 0xAARRGGBB, all zero until set. Changing them does not update g_inverse:
// PALETTE_buildinverse must run again before COLOUR_toindex follows the new colours.
uint32_t g_palette[256];
// Null means there is no table and colours are searched one by one. A table installed here is
// released with MEM_free.
uint8_t* g_inverse = nullptr;
// Keeps the exit handler from being registered again with every new table.
bool g_inverseatexit = false;

// Starts as the identity, so remapping or shading changes no index until a table is set.
struct Tables {
    uint8_t remap[256];
    uint8_t shade[256];
    Tables() {
        for (int i = 0; i < 256; ++i) remap[i] = shade[i] = uint8_t(i);
    }
} g_tables;

// Clamps a run of entries to the table.
bool span(int& first, int& count, int size = 256) {
    // Entries below zero are cut off the front, then the rest is held to the end: -3 with 10
    // becomes 0 with 7, and 250 with 10 becomes 250 with 6. A start past the end makes count
    // negative and yields false.
    if (first < 0) count += first, first = 0;
    if (count > size - first) count = size - first;
    return count > 0;
}

// Scales 0..63 to 0..255 with rounding: 32 gives 8192 / 63 = 130 and 63 gives 255. Inputs above 63
// are held at 255.
uint8_t vga2rgb(int c) {
    return uint8_t((c * 255 + 32) / 63 > 255 ? 255 : (c * 255 + 32) / 63);
}
// The rounded way back: 130 gives 8318 / 255 = 32, and 255 gives 63.
uint8_t rgb2vga(int c) {
    return uint8_t((c * 63 + 128) / 255);
}

} // namespace

// ---- Current palette ------------------------------------------------------------

void PALETTE_setrgb(int first, int count, const uint8_t* rgb) {
    // Must be computed before span overwrites first. It steps over the triples of the entries cut
    // off, so with first at -2 the third triple lands in entry 0.
    int skip = first < 0 ? -first : 0;
    if (!span(first, count)) return;
    rgb += skip * 3;
    for (int i = 0; i < count; ++i, rgb += 3)
        g_palette[first + i] = 0xFF000000u | (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | rgb[2];
}

void PALETTE_setvga(int first, int count, const uint8_t* rgb) {
    int skip = first < 0 ? -first : 0;
    if (!span(first, count)) return;
    rgb += skip * 3;
    // Widens six bits by repeating the top two, so 63 becomes 255. Larger inputs wrap instead of
    // being clamped as in vga2rgb: 64 becomes 4.
    auto widen = [](int c) { return uint32_t(((c << 2) | (c >> 4)) & 0xFF); };
    for (int i = 0; i < count; ++i, rgb += 3)
        g_palette[first + i] = 0xFF000000u | (widen(rgb[0]) << 16) | (widen(rgb[1]) << 8) | widen(rgb[2]);
}

// Stores the entries as given, alpha included, whereas the triple setters force alpha to 255.
void PALETTE_set(int first, int count, const uint32_t* entries) {
    int skip = first < 0 ? -first : 0;
    if (!span(first, count)) return;
    std::memcpy(g_palette + first, entries + skip, size_t(count) * 4);
}

// Slots of the caller's buffer that stand for entries outside 0..255 are left unwritten.
void PALETTE_get(int first, int count, uint32_t* entries) {
    int skip = first < 0 ? -first : 0;
    if (!span(first, count)) return;
    std::memcpy(entries + skip, g_palette + first, size_t(count) * 4);
}

void PALETTE_getrgb(int first, int count, uint8_t* rgb) {
    int skip = first < 0 ? -first : 0;
    if (!span(first, count)) return;
    rgb += skip * 3;
    for (int i = 0; i < count; ++i, rgb += 3) {
        uint32_t c = g_palette[first + i];
        rgb[0] = uint8_t(c >> 16);
        rgb[1] = uint8_t(c >> 8);
        rgb[2] = uint8_t(c);
    }
}

// Hands out the live array: writes through it take effect at once, with no range check.
uint32_t* PALETTE_current() {
    return g_palette;
}

// Both PALETTE_nearest and PALETTE_makeinverse ask this, so searched and tabulated colours leave
// out the same entries.
int PALETTE_usable(int index) {
    return index >= 0 && index < 254;
}

// ---- Remap and shade ------------------------------------------------------------------

void PALETTE_setremap(const uint8_t* table) {
    // The table must supply all 256 bytes; PALETTE_setremappart takes a shorter run.
    std::memcpy(g_tables.remap, table, 256);
}
void PALETTE_getremap(uint8_t* table) {
    std::memcpy(table, g_tables.remap, 256);
}
void PALETTE_setremappart(int first, int count, const uint8_t* table) {
    // As with the palette setters, table belongs to first even when first is negative, so the
    // cut-off bytes are skipped.
    int skip = first < 0 ? -first : 0;
    if (span(first, count)) std::memcpy(g_tables.remap + first, table + skip, size_t(count));
}
void PALETTE_setshade(const uint8_t* table) {
    std::memcpy(g_tables.shade, table, 256);
}
void PALETTE_getshade(uint8_t* table) {
    std::memcpy(table, g_tables.shade, 256);
}
void PALETTE_setshadepart(int first, int count, const uint8_t* table) {
    int skip = first < 0 ? -first : 0;
    if (span(first, count)) std::memcpy(g_tables.shade + first, table + skip, size_t(count));
}
// The live table, not a copy; SHAPE_converttype reads it when asked to remap.
uint8_t* PALETTE_remaptable() {
    return g_tables.remap;
}
uint8_t* PALETTE_shadetable() {
    return g_tables.shade;
}

// ---- Triples and colours ------------------------------------------------------------------

void PALETTE_vgatorgb(int count, const uint8_t* in, uint8_t* out) {
    // count is in entries, so three times as many bytes are converted.
    for (int i = 0; i < count * 3; ++i) out[i] = vga2rgb(in[i]);
}

void PALETTE_rgbtovga(int count, const uint8_t* in, uint8_t* out) {
    for (int i = 0; i < count * 3; ++i) out[i] = rgb2vga(in[i]);
}

void PALETTE_tovga(int count, const uint32_t* entries, uint8_t* out) {
    for (int i = 0; i < count; ++i, out += 3) {
        out[0] = rgb2vga((entries[i] >> 16) & 0xFF);
        out[1] = rgb2vga((entries[i] >> 8) & 0xFF);
        out[2] = rgb2vga(entries[i] & 0xFF);
    }
}

void PALETTE_torgb(int count, const uint32_t* entries, uint8_t* out) {
    for (int i = 0; i < count; ++i, out += 3) {
        out[0] = uint8_t(entries[i] >> 16);
        out[1] = uint8_t(entries[i] >> 8);
        out[2] = uint8_t(entries[i]);
    }
}

// Alpha and green stay while the outer two colour bytes trade places: 0x11223344 becomes
// 0x11443322. A second call restores the input.
uint32_t COLOUR_swaprb(uint32_t c) {
    return (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16);
}

// Cuts each channel to its top bits without rounding and ignores alpha: 0xFF8040FF gives 0x821F.
uint32_t COLOUR_to565(uint32_t c) {
    return (((c >> 19) & 0x1F) << 11) | (((c >> 10) & 0x3F) << 5) | ((c >> 3) & 0x1F);
}

uint32_t COLOUR_to555(uint32_t c) {
    // Zero is kept as the transparent pixel; every other colour gets bit 15, so opaque black
    // becomes 0x8000.
    if (c == 0) return 0;
    return 0x8000u | (((c >> 19) & 0x1F) << 10) | (((c >> 11) & 0x1F) << 5) | ((c >> 3) & 0x1F);
}

uint32_t COLOUR_toindex(uint32_t c) {
    // The table index uses the top five bits of each channel, so colours differing only in the
    // lower three share an answer. The search below compares all eight bits and can choose
    // differently.
    if (g_inverse)
        return g_inverse[(((c >> 19) & 0x1F) << 10) | (((c >> 11) & 0x1F) << 5) | ((c >> 3) & 0x1F)];
    return uint32_t(PALETTE_nearest(nullptr, c));
}

// Compares squared distances in red, green and blue; alpha plays no part. The strict comparison
// leaves ties with the lowest index, the same rule as in PALETTE_makeinverse.
int PALETTE_nearest(const uint32_t* palette, uint32_t colour) {
    if (!palette) palette = g_palette;
    int r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    int best = 99999, found = 0;
    for (int i = 0; i < 256; ++i) {
        if (!PALETTE_usable(i)) continue;
        uint32_t e = palette[i];
        int dr = int((e >> 16) & 0xFF) - r, dg = int((e >> 8) & 0xFF) - g, db = int(e & 0xFF) - b;
        int d = dr * dr + dg * dg + db * db;
        if (d < best) best = d, found = i;
    }
    return found;
}

// ---- Inverse colour table -------------------------------------------------------------------

// Each usable entry in index order claims every cell whose centre (cell x 8 + 4)
// lies strictly nearer to it than to the entries before it. Squared distances
// are updated incrementally along each axis: moving one cell changes the
// distance along that axis by 16 x (offset) + 64. Every cell is visited for
// every entry, so the table is exact (an early stop along lines can miss the
// cells of thin regions).
uint8_t* PALETTE_makeinverse(const uint32_t* palette) {
    int flags = MEM_getdefaultflags();
    auto* table = static_cast<uint8_t*>(MEM_alloc("inversetbl", 32 * 32 * 32, flags));
    if (!table) return nullptr;
    auto* dist = static_cast<uint32_t*>(MEM_alloc("inversetmp", 32 * 32 * 32 * 4, flags));
    if (!dist) {
        MEM_free(table);
        return nullptr;
    }
    std::memset(table, 0, 32 * 32 * 32);
    // Sets every distance to the 32-bit maximum, so the first usable entry claims all cells and
    // later ones must beat it.
    std::memset(dist, 0xFF, 32 * 32 * 32 * 4);
    for (int i = 0; i < 256; ++i) {
        if (!PALETTE_usable(i)) continue;
        uint32_t e = palette[i];
        int r = (e >> 16) & 0xFF, g = (e >> 8) & 0xFF, b = e & 0xFF;
        // Distance along one axis to cell 0's centre, and its first step.
        int r0 = (4 - r) * (4 - r), g0 = (4 - g) * (4 - g), b0 = (4 - b) * (4 - b);
        // For r = 20 the distance starts at 256 with a step of -192, giving 64 at the second
        // centre, 12. Each step grows by 128, so the next is -64 and gives 0 at centre 20.
        int rs = 2 * 8 * (4 - r) + 64, gs0 = 2 * 8 * (4 - g) + 64, bs0 = 2 * 8 * (4 - b) + 64;
        // Both pointers advance once per cell with blue innermost, which produces the (R5 << 10) |
        // (G5 << 5) | B5 order that readers index by.
        uint32_t* d = dist;
        uint8_t* t = table;
        int dr = r0, rstep = rs;
        for (int rc = 0; rc < 32; ++rc, dr += rstep, rstep += 128) {
            int dg = g0, gstep = gs0;
            for (int gc = 0; gc < 32; ++gc, dg += gstep, gstep += 128) {
                // Unsigned to match dist. Negative steps wrap when added, but the sum still comes
                // out as the true distance.
                uint32_t db = uint32_t(dr + dg + b0);
                int bstep = bs0;
                for (int bc = 0; bc < 32; ++bc, ++d, ++t, db += uint32_t(bstep), bstep += 128) {
                    if (db < *d) {
                        *d = db;
                        *t = uint8_t(i);
                    }
                }
            }
        }
    }
    // Only the distances are scratch; the table passes to the caller.
    MEM_free(dist);
    return table;
}

// Reads 768 bytes and widens each component to eight bits, the scale on which the cell centres are
// measured.
uint8_t* PALETTE_makeinverse666(const uint8_t* palette) {
    uint32_t p[256];
    for (int i = 0; i < 256; ++i, palette += 3)
        p[i] = (uint32_t(vga2rgb(palette[0])) << 16) | (uint32_t(vga2rgb(palette[1])) << 8) |
               vga2rgb(palette[2]);
    return PALETTE_makeinverse(p);
}

uint8_t* PALETTE_makeinverse888(const uint8_t* palette) {
    uint32_t p[256];
    // Alpha stays zero here, since the table is built from the colour bytes alone.
    for (int i = 0; i < 256; ++i, palette += 3)
        p[i] = (uint32_t(palette[0]) << 16) | (uint32_t(palette[1]) << 8) | palette[2];
    return PALETTE_makeinverse(p);
}

uint8_t* SHAPE_makeinversetable(const uint8_t* palette) {
    return PALETTE_makeinverse888(palette);
}

// The replaced table is not freed here. The new one must come from MEM_alloc, because
// SHAPE_freeinversetable releases whatever is installed, at exit at the latest.
uint8_t* SHAPE_setinversetable(uint8_t* table) {
    uint8_t* old = g_inverse;
    g_inverse = table;
    if (table && !g_inverseatexit) {
        g_inverseatexit = true;
        SYS_atexit(SHAPE_freeinversetable);
    }
    return old;
}

void SHAPE_freeinversetable() {
    if (g_inverse) MEM_free(g_inverse);
    // Cleared so that a second call, such as the one at exit, does not free the block again and
    // COLOUR_toindex goes back to searching.
    g_inverse = nullptr;
}

int PALETTE_buildinverse() {
    // The old table goes first, so a failed build leaves none installed, and pointers obtained
    // earlier from SHAPE_inversetable become invalid either way.
    SHAPE_freeinversetable();
    g_inverse = PALETTE_makeinverse(g_palette);
    if (!g_inverse) return 0;
    if (!g_inverseatexit) {
        g_inverseatexit = true;
        SYS_atexit(SHAPE_freeinversetable);
    }
    return 1;
}

const uint8_t* SHAPE_inversetable() {
    // Borrowed: it holds only until the table is rebuilt or freed, so fetch it anew for each use,
    // as c565to8 does per row.
    return g_inverse;
}
