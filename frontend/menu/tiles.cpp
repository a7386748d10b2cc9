/*
 * Keeps one byte per screen tile saying whether it is clean, to be redrawn or to be copied, and
 * hands the marked tiles back as rectangles. Marking overwrites the byte; TILES_NextRect takes a
 * run and moves it one step on, from redraw to copy and from copy to clean. All functions share
 * the map in g, so until TILES_Init succeeds marks are dropped and queries find nothing. The
 * redraw rectangles have to be taken before the copy ones, because taking them is what creates the
 * copy tiles.
 */
#include "frontend/menu/tiles.h"

#include "sys/mem/mem.h"

#include <algorithm>
#include <cstring>

namespace {

struct Tiles {
    bool made = false;
    uint8_t* map = nullptr;
    uint8_t** rows = nullptr;
    int columns = 0, rowCount = 0;
    bool pending[3] = {};
    // First row that can still hold a tile of this mark. Marking lowers it and TILES_NextRect
    // raises it, so rows already emptied are not searched again.
    int lowest[3] = {};
};
Tiles g;

} // namespace

void TILES_Init(int width, int height) {
    if (g.made || width < 1 || width > 2048 || height < 1 || height > 1024) return;
    int columns = (width + TILE_WIDTH - 1) / TILE_WIDTH, rows = (height + TILE_HEIGHT - 1) / TILE_HEIGHT;
    // One block holds the row pointers and then the map. A 640 x 480 screen gives 20 columns and
    // 30 rows: 600 tile bytes after 30 pointers.
    int size = columns * rows + rows * int(sizeof(uint8_t*));
    auto* block = static_cast<uint8_t*>(MEM_alloc("tiles", size, MEM_getdefaultflags()));
    if (!block) return;
    g.rows = reinterpret_cast<uint8_t**>(block);
    g.map = block + rows * sizeof(uint8_t*);
    for (int r = 0; r < rows; ++r) g.rows[r] = g.map + r * columns;
    g.columns = columns;
    g.rowCount = rows;
    g.made = true;
    TILES_MarkAll(0);
}

void TILES_Free() {
    if (!g.made) return;
    // The pointer table is the start of the block, so this frees the map too.
    MEM_free(g.rows);
    g = Tiles{};
}

void TILES_MarkAll(int mark) {
    if (!g.made) return;
    std::memset(g.map, mark == 1 || mark == 2 ? mark : 0, size_t(g.columns * g.rowCount));
    if (mark == 1 || mark == 2) {
        g.pending[mark] = true;
        g.lowest[mark] = 0;
        return;
    }
    g.pending[1] = g.pending[2] = false;
    g.lowest[1] = g.lowest[2] = g.rowCount;
}

void TILES_Mark(int x, int y, int width, int height, int mark) {
    if (!g.made || width <= 0 || height <= 0 || mark < 0 || mark > 2) return;
    int64_t c0 = std::max<int64_t>(x, 0) / TILE_WIDTH, r0 = std::max<int64_t>(y, 0) / TILE_HEIGHT;
    int64_t c1 = (int64_t(x) + width - 1) / TILE_WIDTH, r1 = (int64_t(y) + height - 1) / TILE_HEIGHT;
    // Division rounds toward zero, so a rectangle wholly off the left edge, such as x -20 and
    // width 10, would otherwise reach column 0.
    if (int64_t(x) + width - 1 < 0 || int64_t(y) + height - 1 < 0) return;
    c1 = std::min<int64_t>(c1, g.columns - 1);
    r1 = std::min<int64_t>(r1, g.rowCount - 1);
    if (c0 > c1 || r0 > r1) return;
    for (int64_t r = r0; r <= r1; ++r) std::memset(g.rows[r] + c0, mark, size_t(c1 - c0 + 1));
    if (mark == 0) return;
    g.pending[mark] = true;
    g.lowest[mark] = std::min(g.lowest[mark], int(r0));
}

int TILES_NextRect(int mark, int* x, int* y, int* width, int* height) {
    if (!g.made || (mark != 1 && mark != 2) || !g.pending[mark]) return 0;
    for (int r = g.lowest[mark]; r < g.rowCount; ++r) {
        uint8_t* row = g.rows[r];
        int c0 = 0;
        while (c0 < g.columns && row[c0] != mark) ++c0;
        if (c0 == g.columns) continue;
        int c1 = c0;
        while (c1 < g.columns && row[c1] == mark) ++c1;
        g.lowest[mark] = r;
        int r1 = r + 1;
        // The run grows downward only while the next row carries the mark across the whole width
        // c0 to c1. Columns 2 to 4 marked in rows 3 and 4 give x 64, y 48, width 96, height 32.
        while (r1 < g.rowCount && std::all_of(g.rows[r1] + c0, g.rows[r1] + c1, [&](uint8_t t) { return t == mark; }))
            ++r1;
        // A run that reaches the right edge was the last one in row r, so the next search can
        // start below it.
        if (c1 == g.columns) g.lowest[mark] = r + 1;
        uint8_t to = mark == TILE_REDRAW ? TILE_COPY : TILE_CLEAN;
        for (int rr = r; rr < r1; ++rr) std::memset(g.rows[rr] + c0, to, size_t(c1 - c0));
        // Drawn tiles are always copied: the cursor no longer marks a copy
        // every frame, so the redraw itself makes copying pending.
        if (to == TILE_COPY) {
            g.lowest[TILE_COPY] = std::min(g.lowest[TILE_COPY], r);
            g.pending[TILE_COPY] = true;
        }
        *x = c0 * TILE_WIDTH;
        *y = r * TILE_HEIGHT;
        *width = (c1 - c0) * TILE_WIDTH;
        *height = (r1 - r) * TILE_HEIGHT;
        return 1;
    }
    g.lowest[mark] = g.rowCount;
    return 0;
}

int TILES_Get(int column, int row) {
    if (!g.made || column < 0 || row < 0 || column >= g.columns || row >= g.rowCount) return -1;
    return g.rows[row][column];
}

bool TILES_Any(int x, int y, int width, int height, int mark) {
    if (!g.made || width <= 0 || height <= 0) return false;
    int c0 = std::max(x, 0) / TILE_WIDTH, r0 = std::max(y, 0) / TILE_HEIGHT;
    int c1 = std::min((x + width - 1) / TILE_WIDTH, g.columns - 1), r1 = std::min((y + height - 1) / TILE_HEIGHT, g.rowCount - 1);
    if (x + width - 1 < 0 || y + height - 1 < 0) return false;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            if (g.rows[r][c] == mark) return true;
    return false;
}

int TILES_Columns() {
    return g.columns;
}

int TILES_Rows() {
    return g.rowCount;
}

void MENU_MarkRedraw(int x, int y, int width, int height) {
    TILES_Mark(x, y, width, height, TILE_REDRAW);
}

void MENU_MarkCopy(int x, int y, int width, int height) {
    TILES_Mark(x, y, width, height, TILE_COPY);
}
