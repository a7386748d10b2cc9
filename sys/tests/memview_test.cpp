// The memory viewer: block checksum and checks, the browser driven through a
// scripted display table, the memory map file and the library's own table.
#include "platform/dinput/dinput.h"
#include "platform/fs/fs.h"
#include "sys/mem/block.h"
#include "sys/mem/mem.h"
#include "sys/memview/memview.h"
#include "sys/input/host.h"
#include "sys/key/key.h"
#include "tools/mkdata/lib/shapes.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace memblk;
namespace stdfs = std::filesystem;

namespace memview_test {

namespace {

// These tests build small heaps in plain memory and run the viewer over them without a screen or
// keyboard. For the browser tests, run() loads a key script and calls memsizedisplay with the
// SCRIPTED table, whose callbacks feed keys from g_keys and record all printed text and shapes in
// g_frames; the tests then compare single frames with literal text. Later groups check the memory
// map files in a temporary folder and the library's own display table through hooks. Callbacks and
// tests share globals, so run() resets them before each viewer call. Heap choice and hexadecimal
// mode live in the library and outlast a run, which is why the fixture sets both before each test.
constexpr int IDX = 6;   // the heap under test: names and sentinels
constexpr int OTHER = 7; // a second heap for switching
// 65536 bytes. The expected totals are written out as literals, 00065536 in decimal and 00010000
// in hexadecimal, so changing this size breaks those comparisons.
constexpr int AREA = 1 << 16;

// ---- the scripted display -------------------------------------------------

struct Text {
    int x, y;
    std::string text;
    bool selected;
};
// What was drawn from one d_begin to the next. The viewer draws once before it reads a key, so
// f[0] is the opening screen and f[n] is the screen after the nth key of the script.
struct Frame {
    std::vector<Text> texts;
    std::vector<const void*> shapes;
    bool shown = false;

    // Joins the texts in drawing order with a line break after each, so a search in has() cannot
    // match a phrase that runs from one print call into the next.
    std::string all() const {
        std::string s;
        for (const Text& t : texts) s += t.text + "\n";
        return s;
    }
    bool has(const std::string& part) const { return all().find(part) != std::string::npos; }
    // The last text printed as selected (the menu's choice is drawn after the rows).
    std::string selected() const {
        std::string s;
        for (const Text& t : texts)
            if (t.selected) s = t.text;
        return s;
    }
    // When several texts share a row the last one printed wins, whatever its x. A row with nothing
    // printed gives an empty string, which the tests also use to prove that a line was left blank.
    std::string row(int y) const {
        std::string s;
        for (const Text& t : texts)
            if (t.y == y) s = t.text;
        return s;
    }
};

std::deque<int> g_keys;
std::vector<Frame> g_frames;
int g_cols = 80, g_rows = 25;
int g_keysread;

void d_begin() {
    g_frames.emplace_back();
}
void d_end(int show) {
    g_frames.back().shown = show != 0;
}
// Answers 0 and 1 are the size in character cells, 2 and 3 the size in pixels with 8 pixels a
// cell. The height has one row more than the viewer may use: 25 rows give 26 * 8 = 208 pixels. The
// library's table keeps the same relation the other way round, 200 pixels giving 24 rows.
int d_query(int what) {
    switch (what) {
    case 0:
        return g_cols;
    case 1:
        return g_rows;
    case 2:
        return g_cols * 8;
    case 3:
        return (g_rows + 1) * 8;
    }
    return 1;
}
// Shared by both print callbacks; sel is the only difference between them. The formatted text is
// checked against the right edge here, so each viewer test also proves that its layout fits the
// width given to run().
void vcapture(int x, int y, bool sel, const char* format, va_list ap) {
    char text[512];
    // vsnprintf cuts the text at 511 characters and still ends it with a zero, so the strlen below
    // is valid for an overlong line too.
    vsnprintf(text, sizeof text, format, ap);
    EXPECT_LE((int)strlen(text) + x, g_cols) << "text past the right edge: " << text;
    // Text printed before any d_begin gets a frame of its own, since back() on an empty vector is
    // undefined.
    if (g_frames.empty()) g_frames.emplace_back();
    g_frames.back().texts.push_back({x, y, text, sel});
}
void d_print(int x, int y, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vcapture(x, y, false, format, ap);
    va_end(ap);
}
void d_printsel(int x, int y, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vcapture(x, y, true, format, ap);
    va_end(ap);
}
// Only the address is kept. The tests compare it with a place inside the block, which shows that
// the viewer hands over the shape where it lies in the heap.
void d_shape(const void* shape, int, int) {
    if (g_frames.empty()) g_frames.emplace_back();
    g_frames.back().shapes.push_back(shape);
}
// Esc once the script is used up, so that a wrong turn cannot hang the test.
int d_readkey() {
    g_keysread++;
    if (g_keys.empty()) return MEMVIEW_KEY_ESC;
    int k = g_keys.front();
    g_keys.pop_front();
    return k;
}
void d_idle() {}
void d_fill(int, int, int, int, int) {}
void d_colours(int, int) {}

// The initialiser is positional, so the order must match the members of MEMDISPLAY. Swapping two
// callbacks of the same signature, such as d_print and d_printsel, would compile and mix up the
// selected flag.
const MEMDISPLAY SCRIPTED = {d_begin, d_end,     d_query, d_print, d_printsel,
                             d_shape, d_readkey, d_idle,  d_fill,  d_colours};

// Runs the viewer over a key script; the frames drawn.
std::vector<Frame> run(std::initializer_list<int> keys, int cols = 80, int rows = 25) {
    // All shared state is set before the viewer starts, because it asks for the size and draws
    // through the callbacks during the call.
    g_keys.assign(keys.begin(), keys.end());
    g_frames.clear();
    g_cols = cols;
    g_rows = rows;
    g_keysread = 0;
    EXPECT_EQ(memsizedisplay(&SCRIPTED), 1);
    // Keys left over mean that an earlier key closed the viewer, so later frame numbers would not
    // mean what the test expects. The Esc that finally ends the run comes from d_readkey and need
    // not be in the script.
    EXPECT_TRUE(g_keys.empty()) << "viewer left before the script ended";
    return g_frames;
}

// Bitwise CRC-16 with the reflected polynomial, as a reference.
uint16_t crcref(const uint8_t* p, size_t n, uint16_t crc) {
    // Each byte is folded into the low half, then eight shifts follow, with the polynomial applied
    // whenever a 1 bit falls out. Starting from crc 0, the byte 01 gives A001 after the first
    // shift, then F001 and D801, and C0C1 after the eighth. The start value is a parameter so that
    // one routine serves both the known check value and the library's own seed.
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

class MemView : public ::testing::Test {
  protected:
    uint8_t* area = nullptr;
    uint8_t* other = nullptr;

    void SetUp() override {
        // aligned_alloc wants a size that is a multiple of the alignment; 65536 is 1024 * 64. A
        // change to AREA must keep that.
        area = (uint8_t*)std::aligned_alloc(64, AREA);
        other = (uint8_t*)std::aligned_alloc(64, AREA);
        // The two heaps differ in their flag arguments: blocks in IDX carry a sentinel and names,
        // while those in OTHER have no sentinel, so that both kinds of heap can be checked.
        ASSERT_GT(MEM_createheap(IDX, "VIEW", area, AREA, 8, 64, 0, 1, 0, 1, 1, nullptr), 0);
        ASSERT_GT(MEM_createheap(OTHER, "PLAIN", other, AREA, 8, 64, 0, 0, 0, 0, 0, nullptr), 0);
        // The viewer changes these settings itself through the 'c' and 'h' keys and keeps them
        // after it closes. Without the reset a test would start in whatever heap and number base
        // the previous one left.
        MEMVIEW_setheap(IDX);
        MEMVIEW_sethex(0);
    }
    void TearDown() override {
        // The heaps go first, because they are laid out inside the two areas freed below.
        MEM_removeheap(IDX);
        MEM_removeheap(OTHER);
        std::free(area);
        std::free(other);
    }
};

// ---- checksum and checks ----------------------------------------------------

TEST(MemViewCrc, EmptyBlockIsTheInitialValueAndBytesFollowTheTable) {
    EXPECT_EQ(MEM_blockcrc(nullptr, 0), 0xFBEA);
    const char* check = "123456789";
    // Checks the reference itself with the well-known check value for the nine digits, so that a
    // mismatch on the next line points at the library and not at crcref.
    EXPECT_EQ(crcref((const uint8_t*)check, 9, 0), 0xBB3D); // the reference is the ARC checksum
    EXPECT_EQ(MEM_blockcrc(check, 9), crcref((const uint8_t*)check, 9, 0xFBEA));
    // A block holding each byte value once, for a wider comparison than the nine digits give.
    uint8_t all[256];
    for (int i = 0; i < 256; i++) all[i] = (uint8_t)i;
    EXPECT_EQ(MEM_blockcrc(all, 256), crcref(all, 256, 0xFBEA));
}

TEST_F(MemView, SentinelStatesAndTheBadSentinelInEveryReport) {
    uint8_t* p = (uint8_t*)MEM_alloc("victim", 10, IDX);
    uint8_t* q = (uint8_t*)MEM_alloc(nullptr, 10, OTHER);
    ASSERT_TRUE(p && q);
    // The result is 1 for an intact sentinel, 0 for a damaged one and 2 where the heap keeps none.
    // The check takes the block's header, not the pointer that MEM_alloc returned.
    EXPECT_EQ(MEM_checkblock(header(p)), 1);
    EXPECT_EQ(MEM_checkblock(header(q)), 2); // no sentinel: not checkable
    EXPECT_STREQ(MEMVIEW_sentineltext(2), "   ");
    // The block in OTHER that cannot be checked does not count as a failure; the walk over all
    // heaps still succeeds.
    EXPECT_EQ(MEM_checkheaps(), 1);

    // The block is 10 bytes long, so index 10 is the first byte after the data and the start of
    // the sentinel, the place a write one byte too far would hit.
    p[10] = 'X'; // the 'B' of "BEND"
    EXPECT_EQ(MEM_checkblock(header(p)), 0);
    EXPECT_EQ(MEM_checkerror(), 3);
    EXPECT_EQ(MEM_checkheaps(), 0);
    EXPECT_EQ(MEM_checkerror(), 3);
    EXPECT_EQ(MEM_checkfailed(), header(p));

    // The listing prints the checksum and the state.
    std::string text;
    // The last argument comes back to the callback as ctx, which is how a lambda without captures
    // can append each piece to text. The bar at the end of the row format lets the search below
    // prove that BAD is the last column.
    listheap(
        IDX, "%-12.12s %08lx %11lu %04x %04x %3s|", "",
        [](void* ctx, const char* t) { *(std::string*)ctx += t; }, &text);
    char want[64];
    snprintf(want, sizeof want, "victim       %08lx          10 %04x %04x BAD|", (unsigned long)(uintptr_t)p,
             MEM_blockflags(p), MEM_blockcrc(p, 10));
    EXPECT_NE(text.find(want), std::string::npos) << text;

    // The browser's last column, two scrolls to the right.
    std::vector<Frame> f = run({MEMVIEW_KEY_DOWN, MEMVIEW_KEY_RIGHT, MEMVIEW_KEY_RIGHT});
    // The script has three keys, so back() is the frame after the second scroll. Down moved the
    // selection from the LOW block to the victim, and its row must end in the state column.
    std::string sel = f.back().selected();
    EXPECT_NE(sel.find("victim"), std::string::npos) << sel;
    EXPECT_EQ(sel.substr(sel.size() - 4), " BAD") << sel;

    p[10] = 'B';
    EXPECT_EQ(MEM_checkheaps(), 1);
}

TEST_F(MemView, HeapWalkFindsBrokenLinksAndFreeLists) {
    uint8_t* a = (uint8_t*)MEM_alloc("a", 40, IDX);
    uint8_t* b = (uint8_t*)MEM_alloc("b", 40, IDX);
    uint8_t* c = (uint8_t*)MEM_alloc("c", 40, IDX);
    MEM_free(b); // a free block between two used ones
    ASSERT_EQ(MEM_checkheaps(), 1);
    uint8_t* base = memblk::base(heap(IDX));
    uint8_t* fb = header(b);
    // Each case damages one header field, expects one error number, then restores the field. In
    // these headers the tag is at offset 0, the next link at 8, the previous link at 12 and, in a
    // free block, the next free link at 16. Links are offsets from the heap's base, not pointers.
    struct Case {
        const char* what;
        uint8_t* at;
        uint32_t value;
        int error;
    } cases[] = {
        {"previous link of a used block", header(c) + 12, off(base, header(a)), 5},
        {"next link past the heap", header(a) + 8, AREA * 4u, 5},
        {"free link to a used block", fb + 16, off(base, header(a)), 1},
        {"unknown tag", header(c), 0x5858, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Four bytes are saved even for the tag case, which overwrites only two. Writing all four
        // back therefore restores every case in the same way.
        uint32_t old = rd32(k.at);
        if (k.error == 4)
            wr16(k.at, (uint16_t)k.value);
        else
            wr32(k.at, k.value);
        EXPECT_EQ(MEM_checkheaps(), 0);
        EXPECT_EQ(MEM_checkerror(), k.error);
        wr32(k.at, old);
        // Proves that the repair worked, so that the next case starts from a sound heap and its
        // error number comes from its own damage alone.
        EXPECT_EQ(MEM_checkheaps(), 1);
    }
    // The free list's head skipping its only block.
    uint8_t* hd = head(heap(IDX));
    // The head keeps its first free link at offset 16 as well. It is saved before setfnext
    // replaces it with the link that follows fb, which takes the freed block out of the list while
    // its header still marks it as free.
    uint32_t old = rd32(hd + 16);
    setfnext(base, hd, fnext(base, fb));
    EXPECT_EQ(MEM_checkheaps(), 0);
    EXPECT_EQ(MEM_checkerror(), 5);
    wr32(hd + 16, old);
    EXPECT_EQ(MEM_checkheaps(), 1);
}

// ---- the browser --------------------------------------------------------------

TEST_F(MemView, TableTotalsSelectionModesAndHeaps) {
    uint8_t* p = (uint8_t*)MEM_alloc("player", 100, IDX);
    // A block of size 0 is a listed block like any other; its checksum is the bare start value,
    // since no byte is folded in.
    uint8_t* e = (uint8_t*)MEM_alloc("empty", 0, IDX);
    ASSERT_TRUE(p && e);
    std::memset(p, 0x5A, 100);
    // Five keys make six frames: f[2] has the selection on the third block, f[3] is in
    // hexadecimal, f[4] is at the last block and f[5] shows the other heap.
    std::vector<Frame> f = run({MEMVIEW_KEY_DOWN, MEMVIEW_KEY_DOWN, 'h', MEMVIEW_KEY_END, 'c'});
    ASSERT_EQ(f.size(), 6u);

    // Summary: "Total" starts its own row; header row; LOW block selected.
    const Frame& first = f[0];
    EXPECT_EQ(first.row(0).rfind("Mem Blocks=5", 0), 0u) << first.all(); // LOW, 2 used, free, HIGH
    EXPECT_NE(first.row(0).find("Class=VIEW"), std::string::npos);
    EXPECT_EQ(first.row(1).rfind("Total=00065536", 0), 0u) << first.all();
    EXPECT_NE(first.row(1).find("Largest="), std::string::npos);
    EXPECT_EQ(first.row(2).rfind("IDX NAME", 0), 0u);
    EXPECT_NE(first.row(2).find("SIZE"), std::string::npos);
    EXPECT_EQ(first.selected().rfind("000 VIEW LOW", 0), 0u) << first.selected();
    EXPECT_TRUE(first.shown);

    // Down twice: the empty block with its checksum 0xFBEA and flags text.
    std::string row = f[2].selected();
    EXPECT_EQ(row.rfind("002 empty", 0), 0u) << row;
    EXPECT_NE(row.find("fbea"), std::string::npos) << row;
    EXPECT_NE(row.find("e      "), std::string::npos) << row;
    EXPECT_TRUE(f[2].has("BLOCK: empty  FILE: -"));
    // The player's checksum on its row.
    char crc[8];
    // Taken from the library and not written as a literal; the checksum tests above tie the same
    // function to the independent reference.
    snprintf(crc, sizeof crc, "%04x", MEM_blockcrc(p, 100));
    EXPECT_NE(f[2].all().find(std::string("001 player")), std::string::npos);
    EXPECT_NE(f[2].all().find(crc), std::string::npos);

    // Hexadecimal: the totals and sizes in hex.
    EXPECT_EQ(f[3].row(1).rfind("Total=00010000", 0), 0u) << f[3].all();
    EXPECT_NE(f[3].all().find("        64 "), std::string::npos) << f[3].all(); // 100 bytes
    // End: the HIGH block; 'c': the next heap in use, still in hex.
    EXPECT_EQ(f[4].selected().rfind("004 VIEW HIGH", 0), 0u) << f[4].selected();
    EXPECT_NE(f[5].row(0).find("Class=PLAIN"), std::string::npos) << f[5].all();
    EXPECT_EQ(f[5].selected().rfind("000 ", 0), 0u);
    EXPECT_TRUE(f[5].has("BLOCK: UNKNOWN BLOCK TYPE - LOW BLOCK"));
    EXPECT_EQ(MEMVIEW_getheap(), OTHER);
    EXPECT_EQ(MEMVIEW_gethex(), 1);
}

TEST_F(MemView, ScrollingKeepsTheSelectionOnAShortScreen) {
    for (int i = 0; i < 30; i++) ASSERT_TRUE(MEM_alloc("blk", 8, IDX));
    // 40 columns: the summary takes more rows; 12 rows leave a few for the list.
    std::vector<Frame> f = run({MEMVIEW_KEY_PGDN, MEMVIEW_KEY_PGDN, MEMVIEW_KEY_UP, MEMVIEW_KEY_END,
                                MEMVIEW_KEY_PGUP, MEMVIEW_KEY_HOME, MEMVIEW_KEY_UP},
                               40, 12);
    // Only the three-digit index at the start of the selected row matters here. With the LOW block
    // as 000, the 30 blocks as 001 to 030 and the free space as 031, the HIGH block is 032.
    std::vector<std::string> sel;
    for (const Frame& fr : f) sel.push_back(fr.selected().substr(0, 3));
    // Rows: summary 3 (40 columns), header 1, info 1: 7 list rows.
    std::vector<std::string> want = {"000", "007", "014", "013", "032", "025", "000", "000"};
    EXPECT_EQ(sel, want);
    for (const Frame& fr : f) {
        int listed = 0;
        // List rows are y 4 to 10: three rows of summary and one of headings lie above, the info
        // row 11 below. The count must stay 7 in each frame, so scrolling to the end may not leave
        // the list partly empty.
        for (const Text& t : fr.texts) listed += t.y >= 4 && t.y < 11;
        EXPECT_EQ(listed, 7);
    }
}

TEST_F(MemView, ColumnsScrollFromTheThirdToTheLast) {
    ASSERT_TRUE(MEM_alloc("x", 8, IDX));
    std::vector<Frame> f =
        run({MEMVIEW_KEY_LEFT, MEMVIEW_KEY_RIGHT, MEMVIEW_KEY_RIGHT, MEMVIEW_KEY_RIGHT, MEMVIEW_KEY_RIGHT,
             MEMVIEW_KEY_RIGHT, MEMVIEW_KEY_RIGHT, MEMVIEW_KEY_RIGHT, MEMVIEW_KEY_LEFT},
            40, 25);
    // At 40 columns the headings stand on row 3, not on row 2 as at 80, because the summary wraps
    // onto a third row. IDX and NAME stay in place while the columns after them scroll.
    auto header = [&](size_t i) { return f[i].row(3); };
    EXPECT_EQ(header(1).rfind("IDX NAME         SIZE", 0), 0u) << header(1); // Left stops at the third
    EXPECT_EQ(header(2).rfind("IDX NAME         ADR", 0), 0u) << header(2);
    // From SIZE it takes six steps right to reach SNTL. Key 1 is Left, so the sixth Right is key
    // 7; the seventh Right, key 8, changes nothing, and the Left after it goes back one column to
    // CRC.
    EXPECT_EQ(header(7).rfind("IDX NAME         SNTL", 0), 0u) << header(7); // Right stops at the last
    EXPECT_EQ(header(8).rfind("IDX NAME         SNTL", 0), 0u) << header(8);
    EXPECT_EQ(header(9).rfind("IDX NAME         CRC", 0), 0u) << header(9);
}

TEST_F(MemView, MenuRunsHexDumpAndClosesOnEscUpDown) {
    uint8_t* p = (uint8_t*)MEM_alloc("bytes", 20, IDX);
    // Every byte differs from its neighbours, so a wrong offset or row length shows up. The second
    // row must start at A0 + 16 = b0.
    for (int i = 0; i < 20; i++) p[i] = (uint8_t)(0xA0 + i);
    std::vector<Frame> f =
        run({MEMVIEW_KEY_DOWN, MEMVIEW_KEY_ENTER, MEMVIEW_KEY_UP, MEMVIEW_KEY_ENTER, MEMVIEW_KEY_RIGHT,
             MEMVIEW_KEY_RIGHT, MEMVIEW_KEY_LEFT, MEMVIEW_KEY_ENTER, MEMVIEW_KEY_ESC});
    // Menu, closed by Up; menu again, Right twice wraps to VIEW, Left to HEX DUMP.
    EXPECT_EQ(f[2].selected(), "VIEW");
    EXPECT_TRUE(f[2].has("HEX DUMP"));
    EXPECT_EQ(f[3].selected().substr(0, 3), "001"); // Up closed the menu, selection kept
    EXPECT_EQ(f[5].selected(), "HEX DUMP");
    EXPECT_EQ(f[6].selected(), "VIEW");
    EXPECT_EQ(f[7].selected(), "HEX DUMP");
    const Frame& dump = f[8];
    EXPECT_EQ(dump.row(0), "BLOCK: bytes  FILE: -");
    char line[160];
    int n = snprintf(line, sizeof line, "%8.8lx  ", (unsigned long)(uintptr_t)p);
    // Builds the 16 byte row piece by piece, with n as the length so far. The trailing space after
    // the last byte is part of the expected text.
    for (int i = 0; i < 16; i++) n += snprintf(line + n, sizeof line - n, "%2.2x ", p[i]);
    EXPECT_EQ(dump.row(1), line);
    snprintf(line, sizeof line, "%8.8lx  b0 b1 b2 b3 ", (unsigned long)(uintptr_t)(p + 16));
    EXPECT_EQ(dump.row(2), line);
    // Esc leaves the dump for the table, the last Esc the viewer.
    EXPECT_EQ(f.size(), 10u);
    EXPECT_EQ(f[9].selected().substr(0, 3), "001");
}

TEST_F(MemView, HexDumpOnANarrowScreen) {
    uint8_t* p = (uint8_t*)MEM_alloc("bytes", 20, IDX);
    std::memset(p, 0x11, 20);
    // With 40 columns a row holds 8 bytes, so 20 bytes take three rows of 8, 8 and 4. Three screen
    // rows leave two below the title: one Down brings the last row into view and the second has
    // nowhere to go, so f[5] and f[6] agree on it.
    std::vector<Frame> f = run({MEMVIEW_KEY_DOWN, MEMVIEW_KEY_ENTER, MEMVIEW_KEY_RIGHT, MEMVIEW_KEY_ENTER,
                                MEMVIEW_KEY_DOWN, MEMVIEW_KEY_DOWN, MEMVIEW_KEY_ESC},
                               40, 3);
    char line[80];
    snprintf(line, sizeof line, "%7.7lx  11 11 11 11 11 11 11 11 ", (unsigned long)(uintptr_t)p);
    EXPECT_EQ(f[4].row(1), line);
    snprintf(line, sizeof line, "%7.7lx  11 11 11 11 ", (unsigned long)(uintptr_t)(p + 16));
    // Two rows of bytes a page: Down scrolls until the last row shows.
    EXPECT_EQ(f[4].row(2).substr(0, 9), f[5].row(1).substr(0, 9));
    EXPECT_EQ(f[5].row(2), line);
    EXPECT_EQ(f[6].row(2), line);
}

// A shape file from the data builder: a 4 x 2 8-bit shape, a packed shape,
// a palette, an entry whose offset is then moved past the block and a
// palette-animation record.
std::vector<uint8_t> shapefile(size_t* firstshape) {
    std::vector<mkdata::FshShape> shapes;
    shapes.push_back(mkdata::fsh_pattern("abcd", 0x7B, 4, 2, 1));
    // A negative y proves that positions are read as signed; the list must print 3,-1.
    shapes[0].centrex = 1, shapes[0].centrey = 2, shapes[0].x = 3, shapes[0].y = -1;
    shapes.push_back(mkdata::fsh_pattern("pack", 0x7B, 4, 2, 2));
    // The packed entry keeps its type 7B here, but the list shows it as fb, which is 7B with the
    // top bit set.
    shapes[1].pack = 0x10;
    shapes.push_back(mkdata::fsh_pattern("!pal", 0x2A, 16, 1, 3));
    shapes.push_back(mkdata::fsh_pattern("gone", 0x7B, 2, 2, 4));
    shapes.push_back(mkdata::fsh_pattern("cycl", 0x2B, 8, 1, 5));
    mkdata::Bytes b = mkdata::write_fsh(shapes);
    uint32_t far = 100000, first;
    // The entry table starts at byte 16 with 8 bytes an entry, the offset being in the second
    // half. Entry 3, 'gone', therefore has its offset at 16 + 24 + 4 = 44. The value 100000
    // exceeds the whole 65536 byte heap, so it can never point inside the block.
    std::memcpy(&b[16 + 8 * 3 + 4], &far, 4);
    // Entry 0's offset, at byte 20, goes back to the caller, which uses it to work out the address
    // the viewer must draw.
    std::memcpy(&first, &b[16 + 4], 4);
    *firstshape = first;
    return std::vector<uint8_t>(b.begin(), b.end());
}

TEST_F(MemView, ViewListsAShapeFileAndDrawsOnlyWholePlainShapes) {
    size_t first = 0;
    std::vector<uint8_t> file = shapefile(&first);
    uint8_t* p = (uint8_t*)MEM_alloc("shapes", (int)file.size(), IDX);
    std::memcpy(p, file.data(), file.size());
    // Down and Enter open the menu, the second Enter picks VIEW, so f[3] is the list. Each Enter
    // on an entry then shows it and the space returns to the list, which puts the three results in
    // f[4], f[7] and f[10].
    std::vector<Frame> f =
        run({MEMVIEW_KEY_DOWN, MEMVIEW_KEY_ENTER, MEMVIEW_KEY_ENTER, MEMVIEW_KEY_ENTER, ' ', MEMVIEW_KEY_DOWN,
             MEMVIEW_KEY_ENTER, ' ', MEMVIEW_KEY_DOWN, MEMVIEW_KEY_ENTER, ' ', MEMVIEW_KEY_ESC});
    const Frame& list = f[3];
    EXPECT_EQ(list.row(0), "BLOCK: shapes  FILE: -");
    EXPECT_EQ(list.row(1), "Number of: Shapes=2 Packed=1 Not Packed=1 Non-Shapes=3");
    EXPECT_EQ(list.selected(), "'abcd' 4x2x8 type=7b position=3,-1 center=1,2");
    EXPECT_EQ(list.row(3), "'pack' 4x2x8 type=fb position=0,0 center=0,0");
    EXPECT_EQ(list.row(4), "'!pal' 16x1 type=2a #colours=16 1st colour=0");
    EXPECT_EQ(list.row(5), "'gone' Misc shape type. Not displayed.");
    EXPECT_EQ(list.row(6), "'cycl' Palette Animation");
    // Enter on the plain shape draws it; on the packed one and the palette, the refusals.
    ASSERT_EQ(f[4].shapes.size(), 1u);
    EXPECT_EQ(f[4].shapes[0], p + first);
    EXPECT_TRUE(f[7].has("Packed Shape. Not displayed."));
    EXPECT_TRUE(f[7].shapes.empty());
    EXPECT_TRUE(f[10].has("Pallete entry. Not displayed."));
}

TEST_F(MemView, ViewShowsDrawTargetsAndRefusesOtherBlocks) {
    // An off-screen draw target: record, shape header, pixels.
    const int w = 4, h = 3;
    uint8_t* win = (uint8_t*)MEM_alloc("4x3x16", 64 + 16 + w * h * 2, IDX);
    // Clearing the record matters: the first run relies on the shape pointer at offset 40 being
    // null and the memory kind at offset 16 being 0, shown as DRAM.
    std::memset(win, 0, 64);
    uint32_t id = 0x57494E44, width = w, height = h;
    std::memcpy(win, &id, 4);
    std::memcpy(win + 4, &width, 4);
    std::memcpy(win + 8, &height, 4);
    // The viewer prints this byte in hexadecimal, and 'x' is 78, hence type=78 below. The byte
    // after it is the depth.
    win[12] = 'x';
    win[13] = 16;
    uint8_t* shape = win + 64;
    // Width and height are 16-bit, low byte first, at offsets 4 and 6. They must agree with the
    // sizes in the record for the shape to be accepted.
    uint8_t sh[16] = {'x', 0, 0, 0, w, 0, h, 0};
    std::memcpy(shape, sh, 16);
    uint8_t* other = (uint8_t*)MEM_alloc("plain", 32, IDX);
    std::memset(other, 0, 32);

    // First without its shape pointer, then with it.
    std::vector<Frame> f = run({MEMVIEW_KEY_DOWN, MEMVIEW_KEY_ENTER, MEMVIEW_KEY_ENTER, ' '});
    EXPECT_TRUE(f[3].has("Width=4 Height=3 bpp=16 type=78 ram=DRAM")) << f[3].all();
    EXPECT_TRUE(f[3].has("Valid window but no valid shape found."));
    // Stores the address itself, as many bytes as a pointer has on the platform, not an offset
    // within the block.
    std::memcpy(win + 40, &shape, sizeof shape);
    win[16] = 2; // the driver's hidden buffer
    f = run({MEMVIEW_KEY_DOWN, MEMVIEW_KEY_ENTER, MEMVIEW_KEY_ENTER, ' '});
    EXPECT_TRUE(f[3].has("ram=VRAM"));
    ASSERT_EQ(f[3].shapes.size(), 1u);
    EXPECT_EQ(f[3].shapes[0], shape);
    // A shape whose width disagrees is not the window's.
    shape[4] = 5;
    f = run({MEMVIEW_KEY_DOWN, MEMVIEW_KEY_ENTER, MEMVIEW_KEY_ENTER, ' '});
    EXPECT_TRUE(f[3].has("Valid window but no valid shape found."));

    f = run({MEMVIEW_KEY_DOWN, MEMVIEW_KEY_DOWN, MEMVIEW_KEY_ENTER, MEMVIEW_KEY_ENTER, ' '});
    EXPECT_TRUE(f[4].has("Block can not be viewed.  Invalid window or shape."));
    // A free block can be dumped only as far as its links.
    f = run({MEMVIEW_KEY_DOWN, MEMVIEW_KEY_DOWN, MEMVIEW_KEY_DOWN, MEMVIEW_KEY_ENTER, MEMVIEW_KEY_RIGHT,
             MEMVIEW_KEY_ENTER, MEMVIEW_KEY_ESC});
    EXPECT_EQ(f[6].row(0), "BLOCK: FREE SPACE  FILE: -");
    EXPECT_EQ(f[6].row(2), "");
    std::string links = f[6].row(1);
    // One row of 8 bytes: two spaces follow the address and one follows each byte, ten in all. The
    // address has no spaces because it is padded with zeros.
    EXPECT_EQ(std::count(links.begin(), links.end(), ' '), 2 + 8);
}

TEST(MemViewTable, NullTableAndNoHeapAtAll) {
    EXPECT_EQ(memsizedisplay(nullptr), 0);
    // A copy of the full table with one callback removed, so the refusal can only come from the
    // null readkey.
    MEMDISPLAY partial = SCRIPTED;
    partial.readkey = nullptr;
    EXPECT_EQ(memsizedisplay(&partial), 0);
    // No heap (when no other test of this process left one): the table says
    // so and Esc leaves.
    for (int i = 0; i < MEM_HEAPS; i++)
        if (heap(i)) GTEST_SKIP() << "heap " << i << " in use";
    // With an empty script the first key read is already Esc, so f[0] is the only screen that
    // matters.
    std::vector<Frame> f = run({});
    EXPECT_TRUE(f[0].has("Mem Blocks=0"));
    EXPECT_TRUE(f[0].has("Not initialized"));
}

// ---- the memory map ------------------------------------------------------------

class MemMap : public MemView {
  protected:
    std::string dir;

    void SetUp() override {
        MemView::SetUp();
        const char* base = std::getenv("HOCKEY_TEST_TMP");
        stdfs::path root = base && *base ? stdfs::path(base) : stdfs::temp_directory_path();
        // Created first because the folder named by the environment variable may not exist yet,
        // and mkdtemp makes only the last part of its path.
        stdfs::create_directories(root);
        std::string templ = (root / "memmapXXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so templ holds the real name
        // afterwards. It must come before canonical, which needs a path that exists.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = stdfs::canonical(templ).string();
        ASSERT_TRUE(plat::set_game_dir(dir.c_str()));
    }
    void TearDown() override {
        // The game folder is reset before the directory is deleted, so that later tests do not
        // keep writing to a path that is gone. The error_code form of remove_all keeps a failed
        // cleanup from throwing.
        plat::set_game_dir(nullptr);
        std::error_code ec;
        stdfs::remove_all(dir, ec);
        MemView::TearDown();
    }
    std::string read(const std::string& name) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    size_t files() {
        size_t n = 0;
        // Counts regular files only; a folder adds nothing.
        for (auto& e : stdfs::directory_iterator(dir)) n += e.is_regular_file();
        return n;
    }
};

TEST_F(MemMap, NamesFromZeroToNinetyNineThenXxOverwritten) {
    char name[16];
    ASSERT_EQ(memsizedumpname(name), 1);
    EXPECT_STREQ(name, "MEMMAP00.TXT");
    ASSERT_EQ(memsizedumpname(name), 1);
    EXPECT_STREQ(name, "MEMMAP01.TXT");
    // A gap is filled first; other case counts as existing.
    std::ofstream(dir + "/memmap03.txt") << "x";
    ASSERT_EQ(memsizedumpname(name), 1);
    EXPECT_STREQ(name, "MEMMAP02.TXT");
    // Numbers 00 to 03 are taken by now, 03 by the lower-case name. Filling 04 to 99 leaves no
    // free number, so the next dump has to use the xx name.
    for (int i = 4; i < 100; i++) {
        char n[24];
        snprintf(n, sizeof n, "MEMMAP%02d.TXT", i % 100);
        std::ofstream(dir + "/" + n) << "x";
    }
    ASSERT_EQ(memsizedumpname(name), 1);
    EXPECT_STREQ(name, "MEMMAPxx.TXT");
    std::string first = read("MEMMAPxx.TXT");
    ASSERT_TRUE(MEM_alloc("later", 8, IDX));
    ASSERT_EQ(memsizedump(), 1);
    std::string second = read("MEMMAPxx.TXT");
    EXPECT_NE(first, second);
    EXPECT_NE(second.find("later"), std::string::npos);
    // The hundred numbered files and the single xx file, which the second dump replaced and did
    // not add to.
    EXPECT_EQ(files(), 101u) << "no temporary file is left behind";
}

TEST_F(MemMap, ContentsInDecimalAndHexadecimal) {
    uint8_t* p = (uint8_t*)MEM_alloc("player", 100, IDX);
    std::memset(p, 7, 100);
    ASSERT_EQ(memsizedump(), 1);
    std::string t = read("MEMMAP00.TXT");
    int largest = MEM_heaplargestfree(IDX);
    char want[512];
    // With a single block allocated, all free memory is one piece, so the largest free block is
    // also the free total and used memory is 65536 minus it. Used memory thus includes the headers
    // and the end blocks, not just the player's 100 bytes.
    snprintf(want, sizeof want,
             "Total memory = 00065536\nUsed memory  = %-8.8u\nFree memory  = %-8.8u\nLargest free space = "
             "%-10.10u\n\n"
             "IDX NAME              SIZE  ADDRESS FLAGS   FILE               LINE CRC  SNTL\n%s\n",
             65536u - largest, (unsigned)largest, (unsigned)largest, std::string(77, '*').c_str());
    EXPECT_EQ(t.rfind(want, 0), 0u) << t;
    snprintf(want, sizeof want, "001 player             100 %8lx e       -                     0 %04x   OK\n",
             (unsigned long)(uintptr_t)p, MEM_blockcrc(p, 100));
    EXPECT_NE(t.find(want), std::string::npos) << t;
    EXPECT_NE(t.find("002      SPACE  "), std::string::npos) << t;
    EXPECT_NE(t.find(" 0000   OK\n"), std::string::npos) << "free block: checksum 0";

    MEMVIEW_sethex(1);
    ASSERT_EQ(memsizedump(), 1);
    t = read("MEMMAP01.TXT");
    // In hexadecimal the free total is ten digits wide while the used total keeps eight, unlike
    // the decimal form above.
    snprintf(want, sizeof want, "Total memory = 00010000\nUsed memory  = %8.8x\nFree memory  = %10.10x\n",
             65536u - largest, (unsigned)largest);
    EXPECT_EQ(t.rfind(want, 0), 0u) << t;
    EXPECT_NE(t.find("001 player              64 "), std::string::npos) << t;
}

TEST_F(MemMap, ViewerWritesTheCurrentHeapAndReportsAFailedDump) {
    ASSERT_TRUE(MEM_alloc(nullptr, 8, OTHER));
    run({'c', 'p'});
    EXPECT_NE(read("MEMMAP00.TXT").find("Total memory = 00065536"), std::string::npos);
    EXPECT_EQ(MEMVIEW_getheap(), OTHER);
    // The temporary name taken by a folder: the file cannot be made.
    stdfs::create_directory(dir + "/MEMMAP01.TXT.tmp");
    std::vector<Frame> f = run({'p', MEMVIEW_KEY_DOWN});
    EXPECT_EQ(f[1].row(0), "memsizedisplay - FILE 'MEMMAP01.TXT' DID NOT DUMP.");
    EXPECT_FALSE(f[2].has("DID NOT DUMP")) << "the message shows once";
    EXPECT_FALSE(stdfs::exists(dir + "/MEMMAP01.TXT"));
}

// ---- the library's own table -----------------------------------------------------

struct Drawn {
    int x, y;
    std::string text;
    uint32_t fg, bg;
};
// These globals do for the hook tests what g_frames and g_keys do for the scripted display; the
// lambdas capture nothing and reach them directly.
std::vector<Drawn> g_drawn;
std::deque<int> g_libkeys;
int g_fillrect[5];

TEST(MemViewLibrary, TableAdaptsCellsColoursAndKeysToTheHooks) {
    MEMVIEWHOOKS h{};
    h.width = [] { return 320; };
    h.height = [] { return 200; };
    h.text = [](int x, int y, const char* t, uint32_t fg, uint32_t bg) {
        g_drawn.push_back({x, y, t, fg, bg});
    };
    h.key = [] {
        // An empty queue answers Esc, as d_readkey does, so MEM_view ends once its keys are used
        // up.
        int k = g_libkeys.empty() ? MEMVIEW_KEY_ESC : g_libkeys.front();
        if (!g_libkeys.empty()) g_libkeys.pop_front();
        return k;
    };
    h.fill = [](int x0, int y0, int x1, int y1, uint32_t c) {
        int v[5] = {x0, y0, x1, y1, (int)c};
        std::memcpy(g_fillrect, v, sizeof v);
    };
    MEMVIEW_sethooks(&h);
    const MEMDISPLAY& d = MEMVIEW_display;
    // Cells are 8 by 8 pixels: 320 / 8 = 40 columns, and 200 / 8 = 25 rows less one gives 24.
    EXPECT_EQ(d.query(0), 40);
    EXPECT_EQ(d.query(1), 24);
    EXPECT_EQ(d.query(2), 320);
    EXPECT_EQ(d.query(3), 200);
    EXPECT_EQ(d.query(4), 1);
    d.colours(12, 1);
    g_drawn.clear();
    // Cell positions turn into pixels by the factor 8, so 2,3 arrives as 16,24. The colours are
    // those set by the call to colours just before, already turned into ARGB.
    d.print(2, 3, "n=%d", 5);
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0].x, 16);
    EXPECT_EQ(g_drawn[0].y, 24);
    EXPECT_EQ(g_drawn[0].text, "n=5");
    EXPECT_EQ(g_drawn[0].fg, 0xFFFFFF50u);
    EXPECT_EQ(g_drawn[0].bg, 0xFF000000u);
    // The far corner is inclusive: cells 1 to 2 cover pixels 8 to (2 + 1) * 8 - 1 = 23.
    d.fill(1, 1, 2, 2, 9);
    EXPECT_EQ(g_fillrect[0], 8);
    EXPECT_EQ(g_fillrect[2], 23);
    EXPECT_EQ((uint32_t)g_fillrect[4], 0xFFAA0000u);
    // Letters reach the viewer in upper case, while key codes such as Up must pass through
    // unchanged.
    g_libkeys = {'q', MEMVIEW_KEY_UP};
    EXPECT_EQ(d.readkey(), 'Q');
    EXPECT_EQ(d.readkey(), MEMVIEW_KEY_UP);

    // MEM_view draws through the hooks and leaves on Esc.
    uint8_t* area = (uint8_t*)std::aligned_alloc(64, AREA);
    ASSERT_GT(MEM_createheap(IDX, "LIB", area, AREA, 8, 64, 0, 0, 0, 0, 0, nullptr), 0);
    MEMVIEW_setheap(IDX);
    g_drawn.clear();
    // One Down, then the empty queue supplies the Esc that closes the viewer.
    g_libkeys = {MEMVIEW_KEY_DOWN};
    MEM_view();
    EXPECT_TRUE(g_libkeys.empty());
    bool found = false;
    for (const Drawn& t : g_drawn)
        found |= t.text.find("Class=LIB") != std::string::npos && t.x == 0 && t.y == 0;
    EXPECT_TRUE(found);

    // Without hooks the viewer closes at once.
    MEMVIEW_sethooks(nullptr);
    EXPECT_EQ(MEMVIEW_display.query(0), 0);
    // Cleared so that the text left from the run with hooks cannot hide whether anything is drawn
    // now.
    g_drawn.clear();
    MEM_view();
    EXPECT_TRUE(g_drawn.empty());
    MEM_removeheap(IDX);
    std::free(area);
}

// Without a key hook the table reads the keyboard: the main window's keys,
// or without a window what was typed ahead on the console.
TEST(MemViewLibrary, KeysComeFromTheKeyboard) {
    uint8_t* area = (uint8_t*)std::aligned_alloc(64, AREA);
    ASSERT_GT(MEM_createheap(IDX, "KEYS", area, AREA, 8, 64, 0, 0, 0, 0, 0, nullptr), 0);
    MEMVIEW_setheap(IDX);
    MEMVIEW_sethooks(nullptr);
    MEMVIEW_sethex(0);

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    plat::console_use_fd(p[0]);
    // The write end stays open during the run, so after the 'h' the pipe is merely empty, not at
    // end of file. Nothing is drawn without hooks, so the hexadecimal flag is what shows that the
    // key arrived.
    ASSERT_EQ(write(p[1], "h", 1), 1);
    MEM_view(); // 'h' upper-cased, then nothing waiting: Esc
    EXPECT_EQ(MEMVIEW_gethex(), 1);
    // The console lets go of the pipe before its ends are closed; otherwise it would hold a
    // descriptor number that may be reused.
    plat::console_use_fd(-1);
    close(p[0]);
    close(p[1]);

    // Static because the lambdas below have no captures and must still reach it.
    static std::deque<int> keys;
    keys = {'h', 'H', 'h', MEMVIEW_KEY_ESC};
    INPUTHOSTLINK saved = INPUT_host;
    // Any non-null address will do to make a main window seem present; the address of keys is
    // simply at hand.
    INPUT_host.getinstance = []() -> void* { return &keys; };
    // The unary plus turns the lambda into a plain function pointer, which can then be cast to an
    // integer. A result of 0 means that no key is waiting.
    KEY_setstate(INPUT_STATE_TRANSLATE, reinterpret_cast<intptr_t>(+[]() -> int {
                     if (keys.empty()) return 0;
                     int k = keys.front();
                     keys.pop_front();
                     return k;
                 }));
    MEM_view();
    EXPECT_TRUE(keys.empty());
    // The flag was left at 1 by the console part. Three presses, in either case, flip it to 0, 1
    // and 0 again.
    EXPECT_EQ(MEMVIEW_gethex(), 0);
    // The host link and the translate state are global, so both are put back; later tests would
    // otherwise still read from this queue.
    INPUT_host = saved;
    KEY_setstate(INPUT_STATE_TRANSLATE, 0);
    MEM_removeheap(IDX);
    std::free(area);
}

// Several codes share a colour: the fifteen codes tried here map to six ARGB values, each with
// full alpha. Printing the code on failure tells which entry of the table is wrong.
TEST(MemViewLibrary, ColourCodes) {
    struct {
        int code;
        uint32_t argb;
    } cases[] = {{0, 0xFF00AAAA},  {6, 0xFF00AAAA},  {19, 0xFF00AAAA}, {1, 0xFF000000}, {4, 0xFF000000},
                 {8, 0xFF000000},  {3, 0xFF0000AA},  {14, 0xFF0000AA}, {9, 0xFFAA0000}, {11, 0xFFAA0000},
                 {15, 0xFFAA0000}, {18, 0xFFAA0000}, {12, 0xFFFFFF50}, {2, 0xFFFFFFFF}, {17, 0xFFFFFFFF}};
    for (auto& c : cases) EXPECT_EQ(MEMVIEW_colour(c.code), c.argb) << c.code;
}

} // namespace

}  // namespace memview_test
