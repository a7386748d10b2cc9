// The memory viewer: a browser over the blocks of the memory manager's heaps,
// drawn through a table of display callbacks; the memory map file; the block
// check and block checksum that the heap listing prints.
#pragma once
#include <cstdint>

// The display table, in this order. Coordinates are character cells.
struct MEMDISPLAY {
    void (*begin)();
    void (*end)(int show); // non-zero: also show the page
    // 0 columns, 1 rows, 2 width and 3 height in pixels, 4 always 1.
    int (*query)(int what);
    // The viewer prints ordinary text through print and the selected row and
    // the chosen menu entry through printsel.
    void (*print)(int x, int y, const char* format, ...);
    void (*printsel)(int x, int y, const char* format, ...);
    void (*shape)(const void* shape, int x, int y); // clears the display and draws the shape
    int (*readkey)();                               // waits; letters upper-case, extended keys scan << 8
    void (*idle)();
    void (*fill)(int x0, int y0, int x1, int y1, int colour);
    void (*colours)(int foreground, int background);
};

// Keys the viewer answers.
enum : int {
    MEMVIEW_KEY_ENTER = 13,
    MEMVIEW_KEY_ESC = 27,
    MEMVIEW_KEY_HOME = 0x4700,
    MEMVIEW_KEY_UP = 0x4800,
    MEMVIEW_KEY_PGUP = 0x4900,
    MEMVIEW_KEY_LEFT = 0x4B00,
    MEMVIEW_KEY_RIGHT = 0x4D00,
    MEMVIEW_KEY_END = 0x4F00,
    MEMVIEW_KEY_DOWN = 0x5000,
    MEMVIEW_KEY_PGDN = 0x5100,
};

// Runs the browser until Esc. 0 for a null table (or one without print or
// readkey), else 1.
int memsizedisplay(const MEMDISPLAY* display);
// Writes the memory map of the viewer's current heap (the default heap until
// the viewer picks another) to the first free name of "MEMMAP00.TXT" ...
// "MEMMAP99.TXT", or "MEMMAPxx.TXT" when all exist. 1 on success; the name
// used goes to name (may be null, 16 bytes) either way.
int memsizedump();
int memsizedumpname(char* name);

// The viewer's current heap and number mode (0 decimal, 1 hexadecimal).
int MEMVIEW_getheap();
void MEMVIEW_setheap(int index);
int MEMVIEW_gethex();
void MEMVIEW_sethex(int hex);

// Block check of a block header: 0 bad, 1 good, 2 not checkable. Error codes
// (MEM_checkerror): 1 free block with unreadable or foreign free neighbours,
// 2 head block that is no boundary block, 3 sentinel overwritten, 4 unknown
// tag, 5 broken links, 6 broken free list.
int MEM_checkblock(const void* header);
// CRC-16 (reflected 0xA001) from 0xFBEA, without final inversion.
uint16_t MEM_blockcrc(const void* data, int length);
// Walks every heap, under its lock, block by block and around its free list.
// 1 when all pass, else 0 with MEM_checkerror set.
int MEM_checkheaps();
int MEM_checkerror();
// The header that failed the last check, or null.
const void* MEM_checkfailed();

// The three texts of the sentinel state, by MEM_checkblock's result.
const char* MEMVIEW_sentineltext(int state);
// The 0xAARRGGBB colour of a display colour code.
uint32_t MEMVIEW_colour(int code);

// The library's own display table draws into the current draw target with
// the 8 x 8 font through these hooks, which the graphics library fills
// (coordinates in pixels; without them the display is 0 x 0). It reads the
// keyboard: the main window's keys, or without a window a key typed ahead on
// the console, else Esc. A key hook, when set, takes the keyboard's place.
struct MEMVIEWHOOKS {
    void (*begin)();
    void (*end)(int show);
    int (*width)();
    int (*height)();
    void (*text)(int x, int y, const char* text, uint32_t foreground, uint32_t background);
    void (*shape)(const void* shape, int x, int y);
    int (*key)();
    void (*fill)(int x0, int y0, int x1, int y1, uint32_t colour);
};
// Copies the hooks (null: none). Missing entries do nothing. The graphics
// and keyboard sides each read the hooks, fill their own entries and set them.
void MEMVIEW_sethooks(const MEMVIEWHOOKS* hooks);
void MEMVIEW_gethooks(MEMVIEWHOOKS* hooks);
extern const MEMDISPLAY MEMVIEW_display;
