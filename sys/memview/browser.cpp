// The heap browser: the table of blocks with its totals, the keys, the tool
// menu and the two tools (VIEW and HEX DUMP).
#include "sys/memview/memview.h"
#include "sys/memview/viewint.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace memblk;
using namespace memview;

namespace {

// Colour codes of the screen.
constexpr int TEXT_FG = 2, TEXT_BG = 1;
constexpr int HEAD_FG = 12, HEAD_BG = 3;
constexpr int SEL_FG = 1, SEL_BG = 0;

// The text is built in a 512-byte buffer, so a result longer than 511 characters is cut. The
// attribute lets the compiler check the arguments against the format.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

struct View;
using TOOLFUNC = void (*)(View& v, const Entry& e);

// The tool menu: names of at most 8 characters.
struct Tool {
    char name[9];
    TOOLFUNC run;
};
constexpr int MAXTOOLS = 8;
// Filled through addtool. The first g_toolcount records are valid, and menu uses a record's index
// as its choice.
Tool g_tools[MAXTOOLS];
int g_toolcount;

struct View {
    // Borrowed from the caller of memsizedisplay, which has already checked that print and readkey
    // are set. The other slots may be null and are tested before use.
    const MEMDISPLAY* d;
    int cols = 0, rows = 0;
    // Taken by load and kept until the next load. The tools and cell follow the entries' headers
    // to the blocks themselves, so the entries must still describe real blocks when they are used.
    Snapshot s;
    // sel is an index into s.blocks and top is the first block listed. Key handling may push both
    // out of range; keepvisible must run before the next drawing.
    int sel = 0, top = 0;
    int firstcol = 2; // first of the scrolled columns
    std::string message;

    // Every call guarded: a display may leave slots empty.
    void begin() {
        if (d->begin) d->begin();
    }
    void end() {
        if (d->end) d->end(1);
    }
    void colours(int f, int b) {
        if (d->colours) d->colours(f, b);
    }
    void clear() {
        if (d->fill) d->fill(0, 0, cols - 1, rows - 1, TEXT_BG);
    }
    // One line, cut to the width.
    void line(int x, int y, const std::string& t, bool selected = false) {
        // With rows at 0 there is no lower limit, so a display that reports no height still gets
        // its lines.
        if (y < 0 || (rows > 0 && y >= rows) || x >= cols) return;
        std::string c = t.substr(0, (size_t)std::max(0, cols - x));
        // Without printsel the text goes through print, and the colours set by the caller still
        // mark the selected line.
        if (selected && d->printsel)
            d->printsel(x, y, "%s", c.c_str());
        else
            d->print(x, y, "%s", c.c_str());
    }
    int key() {
        if (d->idle) d->idle();
        int k = d->readkey();
        // Letters are raised so that 'c' and 'C' are one command. The range test keeps extended
        // codes and negative values away from toupper, which is defined just for unsigned char
        // values and EOF.
        if (k > 0 && k < 256) k = std::toupper(k);
        return k;
    }
    void measure() {
        // Asked again for each drawing, so a display that changes size is followed. 80 by 25
        // stands in when there is no query function.
        cols = d->query ? d->query(0) : 80;
        rows = d->query ? d->query(1) : 25;
    }
    bool narrow() const { return cols < 64; }
};

// ---- the table ------------------------------------------------------------

struct Column {
    const char* title;
    // cell uses this width for the address column alone; its other formats have their widths
    // written in, and they must agree with the numbers given in columns or the titles drift from
    // the values.
    int width;
};

// Packs the items into rows no wider than cols, two spaces apart, with a forced break before
// Total. With eight-digit values the last four items are 14, 13, 13 and 16 wide: 62 with their
// gaps, one row on 80 columns. On 40 columns Total and Used take 29, Free would make 44, so Free
// and Largest go to a further row.
std::vector<std::string> summary(const Snapshot& s, int cols) {
    bool hex = MEMVIEW_gethex();
    std::vector<std::string> items = {
        format("Mem Blocks=%d", (int)s.blocks.size()),
        format("Class=%s", s.name.c_str()),
        hex ? format("Total=%8.8x", s.total) : format("Total=%-8.8u", s.total),
        hex ? format("Used=%8.8x", s.used) : format("Used=%-8.8u", s.used),
        hex ? format("Free=%8.8x", s.free) : format("Free=%-8.8u", s.free),
        hex ? format("Largest=%8.8x", s.largest) : format("Largest=%-8.8u", s.largest),
    };
    std::vector<std::string> out;
    std::string row;
    for (size_t i = 0; i < items.size(); i++) {
        // An empty row is never full, so an item wider than the display still gets a row of its
        // own, and line cuts it there.
        bool full = !row.empty() && (int)(row.size() + 2 + items[i].size()) > cols;
        if (!row.empty() && (i == 2 || full)) {
            out.push_back(row);
            row.clear();
        }
        if (!row.empty()) row += "  ";
        row += items[i];
    }
    // The loop ends just after adding an item, so this row is not empty. With the forced break the
    // result has at least two rows.
    out.push_back(row);
    return out;
}

// One width for the whole column, taken from the longest address, keeps the later columns aligned.
// Eight digits is the least; one 12-digit address widens every row to 12.
int addresswidth(const Snapshot& s) {
    int w = 8;
    for (const Entry& e : s.blocks)
        w = std::max(w, (int)format("%lx", (unsigned long)(uintptr_t)data(e.header)).size());
    return w;
}

// col is an index into the list made by columns. Indexes 0 and 1 give an empty string here because
// rowtext prints the number and the name itself.
std::string cell(const Entry& e, int col, int width) {
    bool hex = MEMVIEW_gethex();
    switch (col) {
    case 2:
        return format(hex ? "%10x" : "%10u", size(e.header));
    case 3:
        return format("%*lx", width, (unsigned long)(uintptr_t)data(e.header));
    case 4:
        return format("%7.7s", flagstext(e.header).c_str());
    case 5:
        return format("%-16.16s", "-");
    case 6:
        return format("%6d", 0);
    case 7:
        // A free block shows 0000 instead of its stored checksum.
        return format("%04x", isfreeentry(e) ? 0u : (unsigned)e.crc);
    case 8:
        return format("%4s", MEMVIEW_sentineltext(e.state));
    }
    return "";
}

// The order is fixed by the case numbers in cell, by firstcol starting at 2 and by the limit of 8
// on the Right key. Adding or moving a column means changing all of them.
std::vector<Column> columns(const View& v) {
    return {{"IDX", 3},  {"NAME", 12}, {"SIZE", 10}, {"ADR", addresswidth(v.s)}, {"FLAGS", 7}, {"FILE", 16},
            {"LINE", 6}, {"CRC", 4},   {"SNTL", 4}};
}

// Header or block row: the first two columns fixed, then as many of the
// others as fit from the first scrolled one.
std::string rowtext(const View& v, const std::vector<Column>& cols, const Entry* e, int idx) {
    // Both forms take 16 characters, so titles and values line up. Block 7 is numbered 007.
    std::string t =
        e ? format("%3.3d %-12.12s", idx, blockname(v.s, *e).c_str()) : format("%-3s %-12s", "IDX", "NAME");
    for (int c = v.firstcol; c < (int)cols.size(); c++) {
        std::string x = e ? cell(*e, c, cols[c].width) : format("%-*s", cols[c].width, cols[c].title);
        // A column is shown whole or not at all, and the first that does not fit ends the row, so
        // no later, narrower one takes its place. With 8-digit addresses all columns need 78
        // characters. On 40 columns SIZE brings the row to 27 and ADR to 36; FLAGS would make 44,
        // so the row ends after ADR.
        if ((int)(t.size() + 1 + x.size()) > v.cols) break;
        t += " " + x;
    }
    return t;
}

std::string infoline(const Snapshot& s, const Entry& e) {
    return format("BLOCK: %s  FILE: %s", infoname(s, e).c_str(), "-");
}

// The list starts below the summary rows and the row of titles, so its position depends on how
// summary wraps at the present width.
int listtop(View& v) {
    return (int)summary(v.s, v.cols).size() + 1;
}
int listrows(View& v) {
    // One row is kept for the bottom line. With 25 rows and two summary rows the list starts at 3
    // and has 21 rows. The minimum of 1 keeps paging and scrolling working on a very short
    // display.
    return std::max(1, v.rows - listtop(v) - 1);
}

// menu is the index of the highlighted tool, or -1 to show the selected block's details on the
// bottom line instead. The size is measured first because clearing, wrapping and the list height
// all depend on it.
void draw(View& v, int menu) {
    v.measure();
    v.begin();
    v.colours(TEXT_FG, TEXT_BG);
    v.clear();
    std::vector<std::string> sum = summary(v.s, v.cols);
    int y = 0;
    // A message takes the top row for one drawing.
    for (const std::string& r : sum) {
        v.line(0, y, y == 0 && !v.message.empty() ? v.message : r);
        y++;
    }
    std::vector<Column> cols = columns(v);
    v.colours(HEAD_FG, HEAD_BG);
    v.line(0, y++, rowtext(v, cols, nullptr, 0));
    v.colours(TEXT_FG, TEXT_BG);
    int n = (int)v.s.blocks.size();
    int lr = listrows(v);
    for (int i = v.top; i < n && i < v.top + lr; i++) {
        bool sel = i == v.sel;
        if (sel) v.colours(SEL_FG, SEL_BG);
        v.line(0, y++, rowtext(v, cols, &v.s.blocks[i], i), sel);
        // The normal colours are put back at once, or the rows below would be drawn as selected
        // too.
        if (sel) v.colours(TEXT_FG, TEXT_BG);
    }
    // On a very short display the list reaches the last row and this line falls below it. With 4
    // rows and two summary rows, the single list row is row 3, bottom becomes 4 and line drops it
    // instead of overwriting the block.
    int bottom = std::max(y, v.rows - 1);
    if (v.s.index < 0) {
        v.line(0, bottom, "Not initialized");
    } else if (menu >= 0) {
        int x = 0;
        for (int t = 0; t < g_toolcount; t++) {
            if (t == menu) v.colours(SEL_FG, SEL_BG);
            v.line(x, bottom, g_tools[t].name, t == menu);
            if (t == menu) v.colours(TEXT_FG, TEXT_BG);
            // Two blanks separate the names: VIEW starts at 0 and HEX DUMP at 4 + 2 = 6.
            x += (int)std::strlen(g_tools[t].name) + 2;
        }
    } else if (v.sel < n) {
        v.line(0, bottom, infoline(v.s, v.s.blocks[v.sel]));
    }
    v.end();
}

// Brings the selection into range first, then scrolls just far enough to show it. With 21 list
// rows, top 0 and selection 21, top becomes 21 - 21 + 1 = 1.
void keepvisible(View& v) {
    int n = (int)v.s.blocks.size();
    // The inner max matters for an empty list: n - 1 would be -1, and clamp requires that its
    // upper bound is not below its lower one.
    v.sel = std::clamp(v.sel, 0, std::max(0, n - 1));
    int lr = listrows(v);
    if (v.sel < v.top) v.top = v.sel;
    if (v.sel >= v.top + lr) v.top = v.sel - lr + 1;
    // Page Up can leave top negative while the selection still fits. With 21 rows, top 5 and
    // selection 25 become -16 and 4; neither test above moves top, so it is set to 0 here.
    v.top = std::max(0, v.top);
}

void load(View& v, int index) {
    // The choice is stored outside the View, so nextheap can go on from it and a later
    // memsizedisplay starts with it.
    MEMVIEW_setheap(index);
    v.s = snapshot(index);
    // The old positions belong to the previous block list. The column scroll is kept.
    v.sel = v.top = 0;
}

void nextheap(View& v) {
    int cur = MEMVIEW_getheap();
    // Counting to MEM_HEAPS inclusive comes back to the current heap last, so when it is the sole
    // heap its snapshot is taken again. From heap 15 the first candidate is (15 + 1) % 16 = 0.
    // Slots that are an alias are passed over, and if no slot qualifies the view stays as it is.
    for (int k = 1; k <= MEM_HEAPS; k++) {
        int i = (cur + k) % MEM_HEAPS;
        if (heap(i) && !alias(i)) {
            load(v, i);
            return;
        }
    }
}

// ---- HEX DUMP ---------------------------------------------------------------

void hexdump(View& v, const Entry& e) {
    const uint8_t* p = data(e.header);
    int top = 0;
    for (;;) {
        v.measure();
        bool narrow = v.narrow();
        // Room for the address and two blanks: 10 characters for 8 digits, 14 for 12.
        int addr = narrow ? 9 : std::max(10, (int)format("%8.8lx  ", (unsigned long)(uintptr_t)p).size());
        int per = 16;
        while (per > 1 && addr + per * 3 > v.cols) per /= 2;
        // Rounded up so that a partial last row counts: 20 bytes at 16 a row give (20 + 15) / 16 =
        // 2 rows.
        int nrows = (int)((e.length + (uint32_t)per - 1) / (uint32_t)per);
        int page = std::max(1, v.rows - 1);
        // The keys change top freely and the limits are applied here, after the size is known. 100
        // rows with a page of 24 stop at 76; a block shorter than a page stays at 0.
        top = std::clamp(top, 0, std::max(0, nrows - page));
        v.begin();
        v.colours(TEXT_FG, TEXT_BG);
        v.clear();
        v.line(0, 0, infoline(v.s, e));
        for (int r = top, y = 1; r < nrows && y <= page; r++, y++) {
            const uint8_t* a = p + (size_t)r * per;
            std::string t = format(narrow ? "%7.7lx  " : "%8.8lx  ", (unsigned long)(uintptr_t)a);
            // The second condition ends the last row at the block's end, so nothing beyond its
            // length is read.
            for (int i = 0; i < per && (uint32_t)(r * per + i) < e.length; i++) t += format("%2.2x ", a[i]);
            v.line(0, y, t);
        }
        v.end();
        switch (v.key()) {
        case MEMVIEW_KEY_ESC:
            return;
        case MEMVIEW_KEY_UP:
            top--;
            break;
        case MEMVIEW_KEY_DOWN:
            top++;
            break;
        case MEMVIEW_KEY_PGUP:
            top -= page;
            break;
        case MEMVIEW_KEY_PGDN:
            top += page;
            break;
        case MEMVIEW_KEY_HOME:
            top = 0;
            break;
        case MEMVIEW_KEY_END:
            // Past the end on purpose: the clamp at the start of the next round turns it into the
            // last full page.
            top = nrows;
            break;
        }
    }
}

// ---- VIEW -------------------------------------------------------------------

int32_t s32(const uint8_t* p) {
    // Keeps the bits and reads them as signed, so 0xFFFFFFFF is -1.
    return (int32_t)rd32(p);
}
int s16(const uint8_t* p) {
    return (int16_t)rd16(p);
}
// A signed 12-bit field.
int s12(uint32_t v) {
    // Callers may pass a word with other bits above the field. 0xFFF gives 4095 - 4096 = -1, and
    // 0x7FF stays 2047.
    v &= 0xFFF;
    return v & 0x800 ? (int)v - 0x1000 : (int)v;
}

// Bits per pixel of a shape type code, 0 for records that are not pictures.
int bitdepth(int code) {
    static const uint8_t d4[] = {0x01, 0x10, 0x18, 0x40, 0x58, 0x7A};
    static const uint8_t d8[] = {0x02, 0x11, 0x12, 0x19, 0x1E, 0x41, 0x59, 0x7B};
    static const uint8_t d15[] = {0x03, 0x15, 0x20, 0x2D, 0x32, 0x39, 0x42, 0x5A, 0x7E};
    static const uint8_t d16[] = {0x06, 0x13, 0x14, 0x1A, 0x29, 0x30, 0x31, 0x5B, 0x5C, 0x78, 0x6D};
    static const uint8_t d24[] = {0x04, 0x22, 0x24, 0x43, 0x5D, 0x7F};
    static const uint8_t d32[] = {0x05, 0x16, 0x21, 0x2A, 0x2C, 0x2E, 0x38, 0x5E, 0x7D};
    auto in = [code](const uint8_t* a, size_t n) { return std::find(a, a + n, (uint8_t)code) != a + n; };
    if (in(d4, sizeof d4)) return 4;
    if (in(d8, sizeof d8)) return 8;
    if (in(d15, sizeof d15)) return 15;
    if (in(d16, sizeof d16)) return 16;
    if (in(d24, sizeof d24)) return 24;
    if (in(d32, sizeof d32)) return 32;
    return 0;
}

bool ispalette(int code) {
    switch (code) {
    case 0x22:
    case 0x23:
    case 0x24:
    case 0x29:
    case 0x2A:
    case 0x2C:
    case 0x2D:
    case 0x2E:
        return true;
    }
    return false;
}

// The palette-animation record: '+', beside the palette codes.
constexpr int PALETTEANIMATION = 0x2B;

// Selects the codes that may be handed to the display's shape function. Other codes with a depth
// are listed with their size but not drawn. Each code here must also have a depth in bitdepth, or
// shapefile does not get as far as this test.
bool drawable(int code) {
    return code == 'z' || code == '{' || code == '~' || code == 'x' || code == 0x7F || code == '}' ||
           code == 'm';
}

// One directory entry of a shape file.
struct Item {
    std::string text;
    const uint8_t* shape; // drawable and whole inside the block, else null
    const char* refusal;  // why it is not drawn
};

struct ShapeList {
    std::vector<Item> items;
    // Each entry adds to exactly one of these counters, so together they equal the number of
    // items.
    int packed = 0, notpacked = 0, nonshapes = 0;
};

// Lists the directory in its own order. The caller must make sure len is at least 16, because the
// entry count is read from offset 8 before any check. The items point into the block itself and
// are good just as long as it is.
ShapeList shapefile(const uint8_t* p, uint32_t len, bool narrow) {
    ShapeList l;
    int32_t n = s32(p + 8);
    // Only the entries that lie inside the block.
    int64_t fit = ((int64_t)len - 16) / 8;
    if (n < 0) n = 0;
    // A block of 100 bytes has room for (100 - 16) / 8 = 10 entries, whatever count it claims.
    if (n > fit) n = (int32_t)fit;
    for (int i = 0; i < n; i++) {
        // The directory starts at byte 16; each entry is a four-byte name followed by a four-byte
        // offset from the start of the block.
        const uint8_t* ent = p + 16 + 8 * i;
        std::string name((const char*)ent, 4);
        for (char& c : name)
            if (!std::isprint((unsigned char)c)) c = '.';
        uint32_t off = rd32(ent + 4);
        // The first test must come first: len - off is unsigned and would wrap to a huge value for
        // an offset beyond the end. The second asks for a whole 16-byte header; offset 90 in 100
        // bytes leaves 10 and is refused.
        if (off > len || len - off < 16) {
            l.nonshapes++;
            l.items.push_back({format("'%4.4s' Misc shape type. Not displayed.", name.c_str()), nullptr,
                               "Misc shape type. Not displayed."});
            continue;
        }
        const uint8_t* h = p + off;
        // The top bit marks packed data and the other seven are the code, so 0xFB is code 0x7B,
        // packed.
        int type = h[0], code = type & 0x7F;
        int w = s16(h + 4), ht = s16(h + 6), cx = s16(h + 8), cy = s16(h + 10);
        uint32_t pos = rd32(h + 12);
        Item it{"", nullptr, nullptr};
        // Must come before the depth test, which would take codes such as 0x22 and 0x2A for
        // pictures.
        if (ispalette(code)) {
            l.nonshapes++;
            // For a palette the width field is shown again as the number of colours, and the field
            // that holds the center's x in a picture as the first colour.
            it.text = format(narrow ? "'%4.4s' %dx%d T=%2.2x #cols=%d col#1=%d"
                                    : "'%4.4s' %dx%d type=%2.2x #colours=%d 1st colour=%d",
                             name.c_str(), w, ht, code, w, cx);
            it.refusal = "Pallete entry. Not displayed.";
        } else if (code == PALETTEANIMATION) {
            l.nonshapes++;
            it.text = format("'%4.4s' Palette Animation", name.c_str());
            it.refusal = "Misc shape type. Not displayed.";
        } else if (code == 0x7C) {
            l.nonshapes++;
            it.text = format("'%4.4s' Hot Spots", name.c_str());
            it.refusal = "Misc shape type. Not displayed.";
        } else if (code == 0x70) {
            l.nonshapes++;
            it.text = format("'%4.4s' Comment", name.c_str());
            it.refusal = "Misc shape type. Not displayed.";
        } else if (bitdepth(code) == 0) {
            l.nonshapes++;
            it.text = format("'%4.4s' Misc shape type. Not displayed.", name.c_str());
            it.refusal = "Misc shape type. Not displayed.";
        } else {
            int depth = bitdepth(code);
            (type & 0x80 ? l.packed : l.notpacked)++;
            // The position is two signed 12-bit fields, x in bits 0-11 and y in bits 16-27:
            // 0x00050FFE is shown as -2,5.
            it.text = format(narrow ? "'%4.4s' %dx%dx%d T=%2.2x @=%d,%d C=%d,%d"
                                    : "'%4.4s' %dx%dx%d type=%2.2x position=%d,%d center=%d,%d",
                             name.c_str(), w, ht, depth, type, s12(pos), s12(pos >> 16), cx, cy);
            // Pixels of 15 bits are stored in 16.
            int bits = depth == 15 ? 16 : depth;
            // Header plus rows, each rounded up to whole bytes. A 4-bit picture 5 wide and 10 high
            // takes (20 + 7) / 8 = 3 bytes a row, 46 in all. The figure means nothing for a
            // negative width, so the test below looks at it after the width and height.
            uint64_t need = 16 + (uint64_t)((w * bits + 7) / 8) * (uint64_t)std::max(ht, 0);
            if (type & 0x80)
                it.refusal = "Packed Shape. Not displayed.";
            else if (!drawable(code) || w <= 0 || ht <= 0 || need > len - off)
                it.refusal = "Misc shape type. Not displayed.";
            else
                it.shape = h;
        }
        l.items.push_back(it);
    }
    return l;
}

void waitkey(View& v) {
    v.key();
}

void viewshapes(View& v, const Entry& e) {
    int sel = 0, top = 0;
    for (;;) {
        v.measure();
        // Built again for every drawing, since the texts depend on the width and the block's
        // contents may have changed.
        ShapeList l = shapefile(data(e.header), e.length, v.narrow());
        int n = (int)l.items.size();
        // The block line and the counts take the top two rows.
        int page = std::max(1, v.rows - 2);
        sel = std::clamp(sel, 0, std::max(0, n - 1));
        if (sel < top) top = sel;
        if (sel >= top + page) top = sel - page + 1;
        v.begin();
        v.colours(TEXT_FG, TEXT_BG);
        v.clear();
        v.line(0, 0, infoline(v.s, e));
        int shapes = l.packed + l.notpacked;
        v.line(0, 1,
               v.narrow() ? format("Shapes=%d Pckd=%d NotPckd=%d NonShps=%d", shapes, l.packed, l.notpacked,
                                   l.nonshapes)
                          : format("Number of: Shapes=%d Packed=%d Not Packed=%d Non-Shapes=%d", shapes,
                                   l.packed, l.notpacked, l.nonshapes));
        for (int i = top, y = 2; i < n && y < 2 + page; i++, y++) {
            if (i == sel) v.colours(SEL_FG, SEL_BG);
            v.line(0, y, l.items[i].text, i == sel);
            if (i == sel) v.colours(TEXT_FG, TEXT_BG);
        }
        v.end();
        switch (v.key()) {
        case MEMVIEW_KEY_ESC:
            return;
        case MEMVIEW_KEY_UP:
            sel--;
            break;
        case MEMVIEW_KEY_DOWN:
            sel++;
            break;
        case MEMVIEW_KEY_PGUP:
            sel -= page;
            break;
        case MEMVIEW_KEY_PGDN:
            sel += page;
            break;
        case MEMVIEW_KEY_HOME:
            sel = 0;
            break;
        case MEMVIEW_KEY_END:
            sel = n - 1;
            break;
        case MEMVIEW_KEY_ENTER:
            // An empty list has sel at 0 but no item to show.
            if (sel < n) {
                v.begin();
                if (l.items[sel].shape && v.d->shape) {
                    v.d->shape(l.items[sel].shape, 0, 1);
                    // Written after the shape so that the text lies on top of it.
                    v.line(0, 0, l.items[sel].text);
                } else {
                    v.colours(TEXT_FG, TEXT_BG);
                    v.clear();
                    // An item that could be drawn has no refusal text. It arrives here when the
                    // display has no shape function, and needs the fallback.
                    v.line(0, 0,
                           l.items[sel].refusal ? l.items[sel].refusal : "Misc shape type. Not displayed.");
                }
                v.end();
                waitkey(v);
            }
            break;
        }
    }
}

// The draw target record: id, width, height, then the type, depth, storage
// bits, shift and buffer bytes; the shape pointer follows the clip rectangle
// and the stride in the native layout.
constexpr uint32_t WINDOWID = 0x57494E44;
constexpr size_t WINDOW_SHAPE = 40;

// The window's shape, when it lies in a used block of the heap and agrees
// with the record's type and width.
const uint8_t* windowshape(const View& v, const uint8_t* rec, uint32_t len) {
    // The whole pointer must lie in the record: 40 + 8 = 48 bytes where pointers take 8.
    if (len < WINDOW_SHAPE + sizeof(void*)) return nullptr;
    const uint8_t* sh;
    // Copied bytewise because the record is plain heap data, read without relying on its alignment
    // or type.
    std::memcpy(&sh, rec + WINDOW_SHAPE, sizeof sh);
    if (!sh) return nullptr;
    for (const Entry& b : v.s.blocks) {
        const uint8_t* d = data(b.header);
        // The address is compared with the block's bounds before anything is read through it, and
        // 16 bytes must remain for the shape header. The bounds tests also keep the subtraction
        // from going negative.
        if (isfreeentry(b) || sh < d || sh > d + b.length || d + b.length - sh < 16) continue;
        // The block holding the address has been found, so a mismatch in type or width ends the
        // search.
        if (sh[0] != rec[12] || s16(sh + 4) != s32(rec + 4)) return nullptr;
        return sh;
    }
    return nullptr;
}

// Chooses by the block's first bytes: a shape file gets the list, a window record its picture and
// fields, and anything else a message. The last two wait for one key.
void view(View& v, const Entry& e) {
    const uint8_t* p = data(e.header);
    uint32_t len = e.length;
    // The length is tested first, which keeps the comparison inside the block and meets
    // shapefile's need for 16 bytes.
    if (len >= 16 && (std::memcmp(p, "SHPI", 4) == 0 || std::memcmp(p, "SHPS", 4) == 0)) {
        viewshapes(v, e);
        return;
    }
    v.measure();
    v.begin();
    // 20 bytes cover every field read below; the shape pointer lies further on and windowshape
    // checks the length for it.
    if (len >= 20 && rd32(p) == WINDOWID) {
        const uint8_t* sh = windowshape(v, p, len);
        // With a valid shape but no shape function, the screen is just cleared for the text lines.
        if (sh && v.d->shape) {
            v.d->shape(sh, 0, 2);
        } else {
            v.colours(TEXT_FG, TEXT_BG);
            v.clear();
        }
        v.line(0, 0, infoline(v.s, e));
        int buffer = p[16];
        v.line(0, 1,
               format("Width=%d Height=%d bpp=%d type=%x ram=%s", s32(p + 4), s32(p + 8), p[13], p[12],
                      buffer == 0 || buffer == 255 ? "DRAM" : "VRAM"));
        if (!sh) v.line(0, 2, "Valid window but no valid shape found.");
    } else {
        v.colours(TEXT_FG, TEXT_BG);
        v.clear();
        v.line(0, 0, infoline(v.s, e));
        v.line(0, 1, "Block can not be viewed.  Invalid window or shape.");
    }
    v.end();
    waitkey(v);
}

void addtool(const char* name, TOOLFUNC run) {
    // Further tools are ignored once the table is full.
    if (g_toolcount >= MAXTOOLS) return;
    Tool& t = g_tools[g_toolcount++];
    // Cuts the name to 8 characters and always ends it with a zero; "HEX DUMP" fits exactly.
    std::snprintf(t.name, sizeof t.name, "%s", name);
    t.run = run;
}

void registertools() {
    // A static initialiser runs once in the program's life, so opening the browser again does not
    // add the tools twice.
    static const bool done = [] {
        addtool("VIEW", view);
        addtool("HEX DUMP", hexdump);
        return true;
    }();
    (void)done;
}

// Left and Right choose, Enter runs; Esc, Up and Down close.
void menu(View& v) {
    // A tool needs a block to work on, and with no tools the remainder below would divide by zero.
    if (v.s.blocks.empty() || g_toolcount == 0) return;
    int choice = 0;
    for (;;) {
        draw(v, choice);
        switch (v.key()) {
        case MEMVIEW_KEY_LEFT:
            // Adding the count first avoids a negative remainder: with two tools, Left from 0
            // gives (0 + 2 - 1) % 2 = 1.
            choice = (choice + g_toolcount - 1) % g_toolcount;
            break;
        case MEMVIEW_KEY_RIGHT:
            choice = (choice + 1) % g_toolcount;
            break;
        case MEMVIEW_KEY_ENTER:
            // sel is in range here because keepvisible ran before the drawing that led to this
            // key. The menu closes when the tool returns.
            g_tools[choice].run(v, v.s.blocks[v.sel]);
            return;
        case MEMVIEW_KEY_ESC:
        case MEMVIEW_KEY_UP:
        case MEMVIEW_KEY_DOWN:
            return;
        }
    }
}

} // namespace

// Returns 0 at once when the display cannot print or read keys, and 1 after Esc. Each round puts
// the positions in range, draws, then handles one key, so the key cases may move sel and top
// without checking.
int memsizedisplay(const MEMDISPLAY* display) {
    if (!display || !display->print || !display->readkey) return 0;
    registertools();
    View v;
    v.d = display;
    v.measure();
    int start = MEMVIEW_getheap();
    // Falls back to the first existing heap when the chosen one is gone. If there is none, start
    // is loaded unchanged.
    if (!heap(start)) {
        for (int i = 0; i < MEM_HEAPS; i++)
            if (heap(i)) {
                start = i;
                break;
            }
    }
    load(v, start);
    for (;;) {
        keepvisible(v);
        draw(v, -1);
        // Cleared after the drawing that showed it, so the next round brings the summary row back.
        v.message.clear();
        int n = (int)v.s.blocks.size();
        int k = v.key();
        switch (k) {
        case MEMVIEW_KEY_ESC:
            return 1;
        case MEMVIEW_KEY_UP:
            v.sel--;
            break;
        case MEMVIEW_KEY_DOWN:
            v.sel++;
            break;
        case MEMVIEW_KEY_PGUP:
            v.sel -= listrows(v);
            // Moved together with sel so that the selection keeps its place on the screen.
            v.top -= listrows(v);
            break;
        case MEMVIEW_KEY_PGDN:
            v.sel += listrows(v);
            v.top += listrows(v);
            // Keeps the last page full: 50 blocks in 21 rows stop at top 29.
            v.top = std::min(v.top, std::max(0, n - listrows(v)));
            break;
        case MEMVIEW_KEY_HOME:
            v.sel = 0;
            break;
        case MEMVIEW_KEY_END:
            v.sel = n - 1;
            break;
        case MEMVIEW_KEY_LEFT:
            if (v.firstcol > 2) v.firstcol--;
            break;
        case MEMVIEW_KEY_RIGHT:
            // 8 is the index of the last column, so at least SNTL stays selected for showing
            // beside the two fixed ones.
            if (v.firstcol < 8) v.firstcol++;
            break;
        case MEMVIEW_KEY_ENTER:
            menu(v);
            break;
        case 'C':
            nextheap(v);
            break;
        case 'H':
            MEMVIEW_sethex(!MEMVIEW_gethex());
            break;
        case 'P': {
            char name[16];
            // The call also fills in name, which the message uses. A successful dump shows no
            // message.
            if (!memsizedumpname(name)) v.message = format("memsizedisplay - FILE '%s' DID NOT DUMP.", name);
            break;
        }
        }
    }
}
