// The sortable statistics grid: a window of cells over a table of rows and
// columns, a label column on the left, header cells that select and sort a
// column, and four arrows that scroll it.
#include "frontend/ingame/ingame.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Text sizes are in bytes and include the terminator: a label or its header keeps 31 characters, a
// cell of another column 11.
constexpr int kHeaderHeight = 30, kLabelText = 32, kCellText = 12;

// One table column as GMSetGridColumn records it. Title and data stay the caller's pointers, so
// they must outlive the grid. A column not yet set is all zero: it shows blank and does not sort.
struct GridColumn {
    const char* title;
    void* data;
    GMGridFormat format;
    GMGridCompare compare;
    int flags;
};

// Lives in the grid's block behind the cells, arrows, columns and texts.
struct GridState {
    // The visible counts leave out the label column and the header row, hence the + 1 in the array
    // sizes. firstColumn is an offset: with firstColumn 3, window column 2 shows table column 5.
    int visibleColumns, visibleRows, totalColumns, firstColumn;
    int totalRows, firstRow;
    // The caller's array, one table row per display position, rearranged in place by GMSortGrid;
    // null shows the rows in table order.
    int16_t* rowOrder;
    int labelWidth, columnWidth, rowHeight;
    // A table column number, 0 for the labels. It stays between firstColumn and firstColumn +
    // visibleColumns, and equals firstColumn only while the labels are selected.
    int selected;
    MenuItem* cells;  // (visibleRows + 1) x (visibleColumns + 1), column-major
    MenuItem* arrows; // up, down, left, right
    GridColumn* columns;
    char* labelText;
    char* cellText;
};

// Null for an item of another kind and for a grid whose block could not be allocated; callers stop
// on that one test.
GridState* state_of(const MenuItem* grid) {
    return grid && grid->kind == GMTAG_STT ? static_cast<GridState*>(grid->userData) : nullptr;
}

// With 8 visible rows a column takes 9 cells, so column 2, row 3 is cell 2 * 9 + 3 = 21.
MenuItem* cell(GridState* g, int column, int row) {
    return &g->cells[column * (g->visibleRows + 1) + row];
}
// Labels have their own array of wider slots, so cellText begins with column 1: with 8 visible
// rows, column 2, row 3 starts at byte (9 + 3) * 12 = 144.
char* cell_text(GridState* g, int column, int row) {
    return column == 0 ? g->labelText + row * kLabelText
                       : g->cellText + ((column - 1) * (g->visibleRows + 1) + row) * kCellText;
}
int text_size(int column) {
    return column == 0 ? kLabelText : kCellText;
}

// Elements 0 to 2 share the cell's text buffer; element 3 is a rectangle over the whole cell. Text
// elements report no hit, so the rectangle gives the cell its pointer area.
void init_cell(MenuItem* c, int x, int y, int width, int height, int align, char* text, MenuItem* grid) {
    GMInitItem(c, x, y, 4, nullptr);
    c->kind = GMTAG_BTN;
    c->soundSet = GM_SOUNDS_BUTTON;
    c->parent = grid;
    // An aligned text is anchored just past the middle: a width of 60 gives 31, a height of 20
    // gives 12.
    const int tx = (align & 1) ? width / 2 + 1 : 0, ty = (align & 0x10) ? height / 2 + 2 : 0;
    if (!c->elements) return;
    GMInitItemText(c->elements, tx, ty, align, text, nullptr, 0, 3);
    GMInitRect(&c->elements[3], 0, 0, 0, 0, 1, width, height, 0);
}

void set_text(MenuItem* c, const char* text) {
    if (!c->elements) return;
    // GMSetText must run even when the buffer is the same one, because it also measures the new
    // characters.
    for (int i = 0; i < 3; ++i) GMSetText(&c->elements[i], text);
}

// An arrow shows while the window can still move its way: with 20 rows and 8 visible, the down
// arrow goes at firstRow 12. Hiding also disables, so a hidden arrow takes no hits.
void update_arrows(GridState* g) {
    auto show = [](MenuItem* a, bool on) { on ? GMShowItem(a) : GMHideItem(a); };
    show(&g->arrows[0], g->firstRow > 0);
    show(&g->arrows[1], g->firstRow < g->totalRows - g->visibleRows);
    show(&g->arrows[2], g->firstColumn > 0);
    show(&g->arrows[3], g->firstColumn < g->totalColumns - g->visibleColumns);
}

MenuItem* grid_of(MenuItem* part) {
    return part ? part->parent : nullptr;
}

// The window column that GMInitGrid stored, not the table column; add firstColumn to get that.
int column_of(const MenuItem* c) {
    return c->dragWords[2];
}

} // namespace

// Sets up the layout but writes no cell text: set the columns next, then call GMRefreshGrid. If
// the block cannot be allocated the item stays a grid without children.
void GMInitGrid(MenuItem* item, int totalRows, int totalColumns, int visibleRows, int visibleColumns,
                int labelWidth, int columnWidth, int rowHeight, int16_t* rowOrder, int x, int y,
                MenuItemHandler handler) {
    GMInitItem(item, x, y, 0, handler);
    item->kind = GMTAG_STT;
    item->flags |= GMF_LEVEL;
    // More visible rows than table rows is allowed, the surplus stays blank; columns are held to
    // the table's count, but at least one.
    visibleRows = std::max(1, visibleRows);
    visibleColumns = std::clamp(visibleColumns, 1, std::max(1, totalColumns));
    const int cells = (visibleRows + 1) * (visibleColumns + 1);
    const size_t cellBytes = sizeof(MenuItem) * size_t(cells + 4);
    const size_t columnBytes = sizeof(GridColumn) * size_t(totalColumns + 1);
    const size_t textBytes = size_t(visibleRows + 1) * kLabelText +
                             size_t(visibleColumns) * size_t(visibleRows + 1) * kCellText;
    const size_t total = cellBytes + columnBytes + textBytes + sizeof(GridState);
    // One block holds everything, with the character arrays last so that their odd sizes cannot
    // misalign the structures.
    auto* block = static_cast<uint8_t*>(MEM_alloc("Stat child", int(total), 0));
    if (!block) return;
    std::memset(block, 0, total);
    auto* g = reinterpret_cast<GridState*>(block + cellBytes + columnBytes);
    g->cells = reinterpret_cast<MenuItem*>(block);
    g->arrows = g->cells + cells;
    g->columns = reinterpret_cast<GridColumn*>(block + cellBytes);
    g->labelText = reinterpret_cast<char*>(block + cellBytes + columnBytes + sizeof(GridState));
    g->cellText = g->labelText + (visibleRows + 1) * kLabelText;
    g->visibleColumns = visibleColumns, g->visibleRows = visibleRows;
    g->totalColumns = totalColumns, g->totalRows = totalRows;
    g->rowOrder = rowOrder;
    g->labelWidth = labelWidth, g->columnWidth = columnWidth, g->rowHeight = rowHeight;
    g->selected = 1;
    // The cells open the block, so GMFreeItems releases all of it through this flag, state and
    // texts included. GMInitItem keeps the owner and side flags, which is why both can be set
    // before init_cell runs.
    g->cells[0].flags = GMF_OWNER;
    const uint32_t side = item->flags & GMF_SIDE1;
    for (int i = 0; i < cells + 4; ++i) g->cells[i].flags |= side;
    item->userData = g;
    item->children = g->cells;
    item->childCount = uint16_t(cells + 4);

    for (int col = 0; col <= visibleColumns; ++col) {
        for (int row = 0; row <= visibleRows; ++row) {
            MenuItem* c = cell(g, col, row);
            char* text = cell_text(g, col, row);
            const int cy = row == 0 ? 0 : kHeaderHeight + (row - 1) * rowHeight;
            const int cx = col == 0 ? 0 : labelWidth + (col - 1) * columnWidth;
            // The label header is 20 pixels short to leave room for the left arrow at labelWidth -
            // 20.
            const int w = col == 0 ? (row == 0 ? labelWidth - 20 : labelWidth) : columnWidth;
            const int h = row == 0 ? kHeaderHeight : rowHeight;
            const int align = row == 0 ? (col == 0 ? 0 : 1) : (col == 0 ? 0x10 : 0x11);
            init_cell(c, cx, cy, w, h, align, text, item);
            // Must follow init_cell, which zeroes the item.
            c->dragWords[2] = int16_t(col), c->dragWords[3] = int16_t(row);
            if (row == 0) {
                c->actionHandler = GMGridCellCallback;
                if (col > 0) c->flags |= GMF_NOPOINTERFOCUS;
            } else {
                // Hit tests skip disabled items, so body cells take no pointer hits but are still
                // drawn.
                c->flags &= ~GMF_ENABLED;
            }
        }
    }
    for (int col = 1; col <= visibleColumns; ++col) {
        MenuItem* h = cell(g, col, 0);
        h->links[GME_LEFT] = col > 1 ? cell(g, col - 1, 0) : nullptr;
        h->links[GME_RIGHT] = col < visibleColumns ? cell(g, col + 1, 0) : nullptr;
    }
    const int right = labelWidth + visibleColumns * columnWidth;
    struct Arrow {
        int x, y, align, type, byte;
    };
    // In the order of GridState's arrows. The last number is the GME_ direction event that
    // GMGridArrowCallback sends on: up 0, down 2, left 3, right 1.
    const Arrow arrows[4] = {{right, kHeaderHeight, 0, 2, 0},
                             {right, (visibleRows - 1) * rowHeight + 35, 0, 3, 2},
                             {labelWidth - 20, 0, 0, 0, 3},
                             {right, 0, 0, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        MenuItem* a = &g->arrows[i];
        GMInitDirectionArrow(a, arrows[i].x, arrows[i].y, arrows[i].align, arrows[i].type, GMGridArrowCallback);
        a->flags = (a->flags & ~GMF_USERBYTE) | uint32_t(arrows[i].byte);
        a->parent = item;
    }
    update_arrows(g);
}

void GMSetGridLabelColumn(MenuItem* grid, const char* title, void* data, GMGridFormat format,
                          GMGridCompare compare) {
    GMSetGridColumn(grid, 0, title, data, 0, format, compare);
}

// Column 0 is the label column and data columns count from 1. The screen does not change until
// GMRefreshGrid.
void GMSetGridColumn(MenuItem* grid, int column, const char* title, void* data, int flags, GMGridFormat format,
                     GMGridCompare compare) {
    GridState* g = state_of(grid);
    if (!g || column < 0 || column > g->totalColumns) return;
    g->columns[column] = GridColumn{title, data, format, compare, flags | 16};
}

// Rewrites every cell of the window from the column records, the scroll position and rowOrder; it
// neither sorts nor updates the arrows.
void GMRefreshGrid(MenuItem* grid) {
    GridState* g = state_of(grid);
    if (!g) return;
    const int f = g->firstColumn, s = g->selected;
    for (int col = 0; col <= g->visibleColumns; ++col) {
        const int d = col == 0 ? 0 : f + col;
        // Null covers a table without data columns, whose window still has one.
        const GridColumn* desc = d <= g->totalColumns ? &g->columns[d] : nullptr;
        MenuItem* header = cell(g, col, 0);
        std::snprintf(cell_text(g, col, 0), size_t(text_size(col)), "%s", desc && desc->title ? desc->title : "");
        set_text(header, cell_text(g, col, 0));
        // With firstColumn 2 and selected 4, window column 2 is lit.
        const bool lit = col == 0 ? s == f : s - f == col;
        for (int row = 1; row <= g->visibleRows; ++row) {
            MenuItem* c = cell(g, col, row);
            char* text = cell_text(g, col, row);
            // A display position: firstRow 5 and row 3 give 7, which rowOrder turns into a table
            // row. Positions past the last row keep the empty text.
            const int n = g->firstRow + row - 1;
            text[0] = 0;
            if (desc && desc->format && n < g->totalRows) {
                const int r = g->rowOrder ? g->rowOrder[n] : n;
                desc->format(desc->data, r, text, text_size(col));
                text[text_size(col) - 1] = 0;
            }
            set_text(c, text);
            c->state = lit ? GMS_FOCUSED : GMS_NORMAL;
        }
    }
    GMMarkDirtyTree(grid, 1);
}

// Reorders rowOrder and returns to the top row, but redraws nothing: follow it with GMRefreshGrid.
// Without rowOrder or a compare function it does nothing.
void GMSortGrid(MenuItem* grid, int column) {
    GridState* g = state_of(grid);
    if (!g || column < 0 || column > g->totalColumns || !g->rowOrder) return;
    const GridColumn& desc = g->columns[column];
    if (!desc.compare) return;
    // Stable, so ties keep their earlier order: sorting by one column and then another leaves the
    // first as tie-breaker.
    std::stable_sort(g->rowOrder, g->rowOrder + g->totalRows,
                     [&](int16_t a, int16_t b) { return desc.compare(desc.data, a, b) < 0; });
    g->firstRow = 0;
}

// Handles the header cells' events and those the arrows forward. Directions use the cell just to
// find its grid; activation also reads its column.
int GMGridCellCallback(MenuItem* item, int event) {
    MenuItem* grid = grid_of(item);
    GridState* g = state_of(grid);
    if (!g) return 0;
    int& s = g->selected;
    int& f = g->firstColumn;
    bool changed = false;
    switch (event) {
    case GME_UP:
        if (g->firstRow > 0) --g->firstRow, changed = true;
        break;
    case GME_DOWN:
        if (g->firstRow < g->totalRows - g->visibleRows) ++g->firstRow, changed = true;
        break;
    case GME_RIGHT:
        if (s < g->totalColumns) {
            // At the window's last column both move: with 5 visible, firstColumn 0 and selected 5
            // become 1 and 6.
            if (s == f + g->visibleColumns) ++f;
            ++s;
            changed = true;
        }
        break;
    case GME_LEFT:
        // Stops at column 1, so the labels are selected by activating their header, not by moving
        // left.
        if (s >= 2) {
            if (s == f + 1) --f;
            --s;
            changed = true;
        }
        break;
    case GME_ACTIVATE: {
        const int col = column_of(item);
        if (col == 0) {
            // The label column while the columns are scrolled: back to the
            // first columns, so that the selection keeps a header cell.
            f = 0;
            if (s != 0) GMSetFocus(item, 0);
            s = 0;
        } else if (s != f + col) {
            GMSetFocus(item, 0);
            s = f + col;
        }
        // Activating the column already selected sorts again and returns to the top row.
        GMSortGrid(grid, s == f ? 0 : s);
        changed = true;
        break;
    }
    default:
        break;
    }
    if (changed) {
        s = std::clamp(s, f, f + g->visibleColumns);
        // The clamp above makes s - f a valid window column.
        if (GMIsPointerMode()) GMSetCommandFocus(cell(g, s - f, 0), 0);
        GMRefreshGrid(grid);
        update_arrows(g);
        GMMarkDirtyTree(grid, 1);
    }
    // The grid's own handlers get every event, even one that changed nothing, and after the view
    // is up to date, so they can read the new selection.
    if (grid->kindHandler) grid->kindHandler(grid, event);
    if (grid->actionHandler) grid->actionHandler(grid, event);
    return 0;
}

// Turns an activated arrow into its direction event, sent through the selected column's header
// cell so that scrolling has one implementation.
int GMGridArrowCallback(MenuItem* item, int event) {
    if (event != GME_ACTIVATE) return 0;
    GridState* g = state_of(grid_of(item));
    if (!g) return 0;
    const int k = std::clamp(g->selected - g->firstColumn, 0, g->visibleColumns);
    GMGridCellCallback(cell(g, k, 0), int(item->flags & GMF_USERBYTE));
    return 0;
}

int GMGridSelected(const MenuItem* grid) {
    const GridState* g = state_of(grid);
    return g ? g->selected : -1;
}
int GMGridFirstRow(const MenuItem* grid) {
    const GridState* g = state_of(grid);
    return g ? g->firstRow : -1;
}
int GMGridFirstColumn(const MenuItem* grid) {
    const GridState* g = state_of(grid);
    return g ? g->firstColumn : -1;
}
// Indexes count within the window, not the table, and run up to and including the visible counts.
MenuItem* GMGridCell(MenuItem* grid, int column, int row) {
    GridState* g = state_of(grid);
    if (!g || column < 0 || column > g->visibleColumns || row < 0 || row > g->visibleRows) return nullptr;
    return cell(g, column, row);
}
