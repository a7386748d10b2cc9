/*
 * Shows the credits as a long strip of text that scrolls up between a header and a footer band.
 * CREDITS_Open queues a task that switches to CREDITS_Enter, which loads an archive, makes one
 * page per readable entry and one menu row per line, and starts the scroll task. That task moves
 * the strip and shows or hides rows as they cross the screen's edges, until the last row has gone
 * or the exit entry is chosen. CREDITS_Leave then takes everything down and queues the return to
 * the previous screen. The lines are cut in place inside the archive block, so that block must
 * stay until the screen is closed. The screen's state is held in the single record g.
 */
#include "frontend/credits/credits.h"

#include "frontend/dialogs/backdrop.h"
#include "frontend/dialogs/dialogs.h"
#include "frontend/loop/loop.h"
#include "frontend/menu/menu.h"
#include "frontend/widgets/items.h"
#include "gfx/window/window.h"
#include "shell/settings/settings.h"
#include "sound/game/aud.h"
#include "sys/archive/archive.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// ---- Lines ----

int CREDITS_ParseStrings(char* data, int size, char** lines, int max) {
    // Cuts the buffer in place and returns pointers into it, so data must outlive the lines.
    // "AB\r\n\r\nCD\r\n" gives "AB" and "CD": the empty line between them is skipped. Only text
    // closed by a carriage return counts, so a last line without one is not returned.
    if (!data || size <= 0 || max <= 0) return 0;
    int count = 0;
    int start = 0;
    for (int at = 1; at < size; ++at) {
        if (data[at] != '\r') continue;
        data[at] = 0;
        if (count < max) lines[count++] = data + start;
        // The line feed, then any empty lines after it.
        int next = at + 1;
        if (next < size && data[next] == '\n') ++next;
        while (next + 1 < size && data[next] == '\r' && data[next + 1] == '\n') next += 2;
        start = next;
        at = next; // the loop's step moves past the next line's first character
        // The rest of the buffer stays uncut once max lines are stored.
        if (count == max) break;
    }
    return count;
}

namespace {

// Fits the font measuring to the CreditMeasure form, which lets CREDITS_LayoutLine be given
// another measure; the height is dropped.
int fonts_measure(int font, const char* text) {
    int w = 0, h = 0;
    FE_MeasureText(font, &w, &h, text);
    return w;
}

// Cuts the text once when it is too wide: at the first blank at or after the
// middle less two; the second line's start, or null.
char* wrap(char* text, int font, CreditMeasure measure) {
    // For 20 characters the search starts at index 8, so the halves come out roughly equal. There
    // is at most one cut: without a blank from there on the text stays whole, and the second part
    // is not measured again.
    if (measure(font, text) <= CREDITS_WIDTH) return nullptr;
    const int length = int(std::strlen(text));
    for (int at = std::max(length / 2 - 2, 0); at < length; ++at)
        if (text[at] == ' ') {
            text[at] = 0;
            return text + at + 1;
        }
    return nullptr;
}

// Elements beyond CREDITS_ELEMENTS are dropped without notice. The text is stored as a pointer
// into the line, not copied.
void add(CreditLine* out, const char* text, int font, int align, int x, int y, uint32_t colour) {
    if (out->count >= CREDITS_ELEMENTS) return;
    const int n = out->count++;
    out->text[n] = text;
    out->font[n] = font, out->align[n] = align, out->x[n] = x, out->y[n] = y;
    out->colour[n] = colour;
}

// The part after the first tab (further tabs and blanks skipped), the first
// part cut before it; "" without a tab.
char* split_tab(char* text) {
    char* tab = std::strchr(text, '\t');
    // The result points at the terminator instead of being null, so callers can measure and add it
    // like other text.
    if (!tab) return text + std::strlen(text);
    *tab = 0;
    char* rest = tab + 1;
    while (*rest == '\t' || *rest == ' ') ++rest;
    return rest;
}

} // namespace

// Positions are relative to the row, and out->height tells the caller how far down the next row
// starts. The line is altered where it is wrapped or split, so it should be laid out once.
void CREDITS_LayoutLine(char* line, CreditLine* out, CreditMeasure measure) {
    *out = CreditLine{};
    if (!measure) measure = fonts_measure;
    char tag = 0;
    char* text = line;
    if (line[0] == '<') {
        tag = line[1];
        // The tag takes three characters, as in "<H>Thanks", which gives tag H and "Thanks". A
        // line that ends before the third one yields empty text instead of a pointer past its
        // terminator.
        text = line[1] && line[2] ? line + 3 : line + std::strlen(line);
    }
    constexpr int CENTRE = ALIGN_HCENTRE;
    switch (tag) {
    case 0:
    case 'P':
    case 'H':
    case 'h': {
        const uint32_t colour = tag == 'H' || tag == 'h' ? CREDITS_YELLOW : CREDITS_WHITE;
        // The capital tag adds a gap above the text. A wrapped H line puts its parts at 12 and 32
        // and is 54 high; a plain h line is 22 high.
        const int top = tag == 'H' ? 12 : 0;
        char* second = wrap(text, 2, measure);
        add(out, text, 2, CENTRE, 0, top, colour);
        if (second) add(out, second, 2, CENTRE, 0, top + 20, colour);
        out->height = top + (second ? 42 : 22);
        break;
    }
    case 'T':
    case 't': {
        // As with H and h, the capital form adds space above: T is 56 high, or 68 when wrapped,
        // against 32 and 44 for t.
        const int top = tag == 'T' ? 24 : 0;
        char* second = wrap(text, 3, measure);
        add(out, text, 3, CENTRE, 0, top, CREDITS_WHITE);
        if (second) add(out, second, 3, CENTRE, 0, top + 12, CREDITS_WHITE);
        out->height = top + (second ? 44 : 32);
        break;
    }
    case 'D': {
        // The tab separates the upper white text from the yellow text below it, and only the
        // yellow part is wrapped. Without a tab the second element is empty but still takes up its
        // height.
        char* role = split_tab(text);
        char* second = wrap(role, 2, measure);
        add(out, text, 2, CENTRE, 0, 0, CREDITS_WHITE);
        add(out, role, 2, CENTRE, 0, 22, CREDITS_YELLOW);
        if (second) add(out, second, 2, CENTRE, 0, 42, CREDITS_YELLOW);
        out->height = second ? 68 : 48;
        break;
    }
    case 'C': {
        // Two columns on one row: the left text starts 255 left of the row's origin, the right one
        // is aligned to 140 right of it (-255 + 395). Neither is wrapped.
        char* right = split_tab(text);
        add(out, text, 2, 0, -255, 0, CREDITS_WHITE);
        add(out, right, 2, ALIGN_RIGHT, -255 + 395, 0, CREDITS_WHITE);
        out->height = 22;
        break;
    }
    default:
        // Another tag shows nothing.
        break;
    }
}

// The low two bits must be exactly 2: that button alone gives 10 pixels a step, while both
// together (3) fall back to 1.
int CREDITS_Speed(int buttons) {
    return (buttons & 3) == 2 ? 10 : 1;
}

// Returns the page's height, which the caller adds up to place the next page. If the rows cannot
// be allocated, the page has no children and a height of 0.
int CREDITS_MakePage(MenuItem* item, int x, int y, char** lines, int count) {
    ITEM_Init(item, x, y, 0, nullptr);
    item->flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
    MenuItem* rows = count > 0 ? MENU_AllocItems(count, MEM_getdefaultflags()) : nullptr;
    int height = 0;
    for (int n = 0; rows && n < count; ++n) {
        CreditLine l;
        CREDITS_LayoutLine(lines[n], &l);
        ITEM_Init(&rows[n], 0, height, l.count, nullptr);
        // Rows start invisible; CREDITS_ScrollTask shows them as they come near the bottom edge.
        rows[n].flags &= ~(ITEM_HITTABLE | ITEM_ENABLED | ITEM_VISIBLE);
        // When the elements could not be allocated the row stays empty, but its height still
        // counts, so the lines below keep their places.
        for (int e = 0; e < l.count && rows[n].elements; ++e)
            ELEM_InitText(&rows[n].elements[e], ELEM_ALWAYS, 0, l.align[e], l.x[e], l.y[e], l.text[e], l.font[e],
                          l.colour[e], 0, 0);
        height += l.height;
    }
    if (rows) {
        item->children = rows;
        item->childCount = uint16_t(count);
        MENU_LinkParents(rows, count, item);
    }
    return height;
}

// ---- The screen ----

namespace {

enum { I_STRIP, I_HEADER, I_FOOTER, I_NAV, I_COUNT };
constexpr int MAX_PAGES = 64;
// Tasks are removed by function and key together. Two tasks can therefore share a key, as
// music_task and stop_music_task do with KEY_MUSIC, and back_task and open_task with KEY_BACK.
constexpr int KEY_SCROLL = 0x43524453, KEY_MUSIC = 0x4352444D, KEY_BACK = 0x43524442;
constexpr int HEADER_H = 39, FOOTER_H = 59;
constexpr int MENU_TUNE_ROW = 246, MUSIC_CHANNEL = 1;

// The data pointer lies inside the archive block and is not freed by itself; the lines array is an
// allocation of its own, holding pointers into that data.
struct Page {
    char* data;
    int size;
    char** lines;
    int count;
};

// Two cursors of page and line walk the strip: the hide pair marks the next row to leave at the
// top, the show pair the next to enter at the bottom. Both only move forward, so a step looks at a
// few rows instead of all of them.
struct Credits {
    MenuItem* items;
    void* archive;
    Page pages[MAX_PAGES];
    int pageCount;
    int speed;
    uint32_t lastStep;
    int hidePage, hideLine, showPage, showLine;
    bool ready, stop;
    int loggedY;
    const char* title;
};
Credits g{};

// Falls back to 480 when the window reports no usable height; the width below does the same with
// 640.
int screen_height() {
    const int h = WINDOW_defaultheight();
    return h > 0 ? h : 480;
}
int screen_width() {
    const int w = WINDOW_defaultwidth();
    return w > 0 ? w : 640;
}

// To be called after the screen is closed, since the rows' texts lie in the archive block freed
// here.
void free_pages() {
    for (int p = 0; p < g.pageCount; ++p)
        if (g.pages[p].lines) MEM_free(g.pages[p].lines);
    if (g.archive) MEM_free(g.archive);
    g.archive = nullptr;
    g.pageCount = 0;
}

void load_pages() {
    int size = 0;
    g.archive = FE_LoadGameFile(CREDITS_ROW, &size);
    if (!g.archive) return;
    // A file that is not an archive gives no pages, and entries beyond MAX_PAGES are ignored.
    const int count = BIG_kind(g.archive) ? std::min(BIG_count(g.archive), MAX_PAGES) : 0;
    if (!BIG_kind(g.archive)) std::fprintf(stderr, "CREDITS_Enter - CREDITS.VIV is not an archive\n");
    for (int n = 0; n < count; ++n) {
        int offset = 0, bytes = 0;
        if (!BIG_findentryin(g.archive, size_t(size), nullptr, n, &offset, &bytes)) {
            std::fprintf(stderr, "CREDITS_Enter - entry %d of CREDITS.VIV is damaged\n", n);
            // A damaged entry is left out without a gap, so page numbers may run behind entry
            // numbers.
            continue;
        }
        Page& p = g.pages[g.pageCount];
        p.data = static_cast<char*>(g.archive) + offset;
        p.size = bytes;
        p.lines = static_cast<char**>(MEM_alloc("CREDITS: PARSE STRINGS", int(sizeof(char*)) * CREDITS_MAXLINES,
                                                MEM_getdefaultflags()));
        // If the pointer array cannot be allocated, the page stays in the list with no lines.
        p.count = p.lines ? CREDITS_ParseStrings(p.data, p.size, p.lines, CREDITS_MAXLINES) : 0;
        ++g.pageCount;
    }
}

MenuItem* page_item(int p) {
    MenuItem& strip = g.items[I_STRIP];
    // Checks against the child count, not g.pageCount, because the strip has no children when the
    // page items could not be allocated.
    return p >= 0 && p < strip.childCount ? &strip.children[p] : nullptr;
}

MenuItem* line_item(int p, int l) {
    MenuItem* page = page_item(p);
    return page && l >= 0 && l < page->childCount ? &page->children[l] : nullptr;
}

// A line's top on screen.
int line_top(int p, int l) {
    const MenuItem* line = line_item(p, l);
    const MenuItem* page = page_item(p);
    // The positions are nested, row in page in strip, so moving the strip alone moves all the
    // rows. With the strip at 100, a page at 200 and a row at 44 the top is 344.
    return g.items[I_STRIP].posY + (page ? page->posY : 0) + (line ? line->posY : 0);
}

// Reached from the last row and from the exit entry; the stop flag makes the second call do
// nothing. The teardown itself is left to CREDITS_Leave.
void end_scroll() {
    if (g.stop) return;
    g.stop = true;
    MENU_RemoveTask(CREDITS_ScrollTask, KEY_SCROLL);
    FELOG_Line("credits end");
    MENU_RequestRefresh();
}

void make_band(MenuItem* item, int y, int height, uint32_t colour, const char* title) {
    ITEM_Init(item, 0, y, title ? 2 : 1, nullptr);
    item->flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
    // Without its elements the band stays an empty item and the screen works on.
    if (!item->elements) return;
    ELEM_InitBox(&item->elements[0], ELEM_ALWAYS, 0, 0, 0, 0, screen_width(), height, colour, 0);
    if (title) ELEM_InitText(&item->elements[1], ELEM_ALWAYS, 0, ALIGN_RIGHT, 626, 13, title, 3, CREDITS_WHITE, 0, 0);
}

// Polls until the time in value1, then removes itself, so it acts once. The signed difference also
// holds when the clock wraps: a due time of 0xFFFFFFF0 and a clock at 0x10 give +32, which counts
// as past.
int music_task(MenuTaskRecord* record) {
    // The menu tune starts once the old music has faded.
    if (int32_t(MENU_Now() - uint32_t(record->value1)) < 0) return 0;
    MENU_RemoveTask(music_task, KEY_MUSIC);
    if (gGameSettings.menuTune[0] && AUD_StreamChannelsOpen()) {
        AUD_StreamPlayNow(MUSIC_CHANNEL, MENU_TUNE_ROW, 0);
        AUD_StreamSetVolume(MUSIC_CHANNEL, gGameSettings.musicVolume);
    }
    return 0;
}

int stop_music_task(MenuTaskRecord* record) {
    if (int32_t(MENU_Now() - uint32_t(record->value1)) < 0) return 0;
    MENU_RemoveTask(stop_music_task, KEY_MUSIC);
    if (AUD_StreamChannelsOpen()) {
        AUD_StreamStop(MUSIC_CHANNEL);
        // The fade begun in CREDITS_Leave went down to 0, so the set volume is put back for
        // whatever plays next on this channel.
        AUD_StreamSetVolume(MUSIC_CHANNEL, gGameSettings.musicVolume);
    }
    return 0;
}

// Static because the header's text element is given a pointer to it in CREDITS_Enter.
char g_title[64];

} // namespace

int CREDITS_Enter(MenuTaskRecord* record) {
    // A task stays queued until it is removed, so the entry takes itself out first in order to run
    // once.
    MENU_RemoveTask(CREDITS_Enter, record ? record->key : 0);
    FELOG_Line("screen credits");
    g = Credits{};
    g.speed = 1;
    std::snprintf(g_title, sizeof g_title, "%s", WIDGETS_Front(574));
    // Raises plain a to z only; accented letters stay as they are.
    for (char* p = g_title; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = char(*p - 32);
    BACKDROP_SetScreen("credits.fsh", WIDGETS_Front(574), 0, nullptr, 0, 0);
    MenuItem* items = MENU_AllocItems(I_COUNT, MEM_getdefaultflags());
    // With g.items still null, the scroll task and CREDITS_Leave both return at once.
    if (!items) return 0;
    g.items = items;
    load_pages();
    MenuItem& strip = items[I_STRIP];
    // The strip starts 24 pixels above the bottom edge: at 456 on a screen 480 high.
    ITEM_Init(&strip, 0, screen_height() - 24, 0, nullptr);
    strip.flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
    MenuItem* pages = g.pageCount ? MENU_AllocItems(g.pageCount, MEM_getdefaultflags()) : nullptr;
    int y = 0;
    // The pages' heights are added up, so each page begins where the one before it ends.
    for (int p = 0; pages && p < g.pageCount; ++p)
        y += CREDITS_MakePage(&pages[p], screen_width() / 2, y, g.pages[p].lines, g.pages[p].count);
    if (pages) {
        strip.children = pages;
        strip.childCount = uint16_t(g.pageCount);
        MENU_LinkParents(pages, g.pageCount, &strip);
    }
    make_band(&items[I_HEADER], 0, HEADER_H, 0xFF102818u, g_title);
    make_band(&items[I_FOOTER], screen_height() - FOOTER_H, FOOTER_H, 0xFF205030u, nullptr);
    NAV_Reset();
    NAV_AddEntry(12, CREDITS_ExitEntry, 1033);
    NAV_Build(&items[I_NAV]);
    g.ready = true;
    g.loggedY = strip.posY;
    FELOG_Line("credits %d", strip.posY);
    MENU_OpenScreen(items, I_COUNT);
    MENU_SetLeaveCallback(CREDITS_Leave);
    // Keeps the pointer within the footer band, y 421 to 480 on a screen 480 high. CREDITS_Leave
    // must pop this limit again.
    MOUSELIMIT_Push(0, screen_height() - FOOTER_H, screen_width(), FOOTER_H);
    MENU_AddTask(CREDITS_ScrollTask, KEY_SCROLL);
    g.lastStep = MENU_Now();
    AUD_StreamFadeVolume(MUSIC_CHANNEL, 0, 1000);
    MENU_AddTask(music_task, KEY_MUSIC, int(MENU_Now() + 100));
    return 0;
}

int CREDITS_ScrollTask(MenuTaskRecord*) {
    if (!g.items) return 0;
    int buttons = 0, x = 0, y = 0;
    MENU_ReadPointer(&buttons, &x, &y);
    g.speed = CREDITS_Speed(buttons);
    const uint32_t now = MENU_Now();
    // A step needs at least 3 clock units since the last one. The speed is read before this test,
    // so it follows the button even between steps.
    if (int32_t(now - g.lastStep) <= 2 || g.stop || !g.ready) return 0;
    MenuItem& strip = g.items[I_STRIP];
    strip.posY = int16_t(strip.posY - g.speed);
    // Lines that have left at the top are hidden; after the last, the end.
    while (!g.stop) {
        // Being past the last page means that every row has been hidden. With no pages at all this
        // holds on the first step, and the credits end at once.
        if (g.hidePage >= g.pageCount) {
            end_scroll();
            return 0;
        }
        MenuItem* page = page_item(g.hidePage);
        if (!page || g.hideLine >= page->childCount) {
            ++g.hidePage, g.hideLine = 0;
            continue;
        }
        // A row is hidden once its top is more than 36 pixels above the screen, which gives the
        // text time to slide out. Rows lie in order from top to bottom, so the first one still
        // inside ends the search.
        if (line_top(g.hidePage, g.hideLine) >= -36) break;
        MENU_SetItemVisible(line_item(g.hidePage, g.hideLine), 0);
        ++g.hideLine;
    }
    // Lines that come in at the bottom are shown.
    while (g.showPage < g.pageCount) {
        MenuItem* page = page_item(g.showPage);
        if (!page || g.showLine >= page->childCount) {
            // The cursor stops on the last page instead of running past it.
            if (g.showPage + 1 >= g.pageCount) break;
            ++g.showPage, g.showLine = 0;
            continue;
        }
        // Rows are switched on while still up to 8 pixels below the bottom edge, so they do not
        // pop up in view.
        if (line_top(g.showPage, g.showLine) >= screen_height() + 8) break;
        MENU_SetItemVisible(line_item(g.showPage, g.showLine), 1);
        ++g.showLine;
    }
    // Set to the present time, not advanced by a fixed amount, so a long pause causes one step and
    // no jump to catch up.
    g.lastStep = now;
    // Logs the position once per 100 pixels or more of travel instead of at each step.
    if (std::abs(strip.posY - g.loggedY) >= 100) {
        g.loggedY = strip.posY;
        FELOG_Line("credits %d", int(strip.posY));
    }
    MENU_LayoutItems(&strip, 1);
    MENU_MarkRedraw(0, 0, screen_width(), screen_height());
    return 0;
}

int CREDITS_ExitEntry(MenuItem*, int event) {
    if (event == ITEM_CHOSEN) end_scroll();
    return 0;
}

namespace {

// The screen the credits came from, started again once this one has gone.
int back_task(MenuTaskRecord*) {
    MENU_RemoveTask(back_task, KEY_BACK);
    if (gFrontEndResult) return 0; // the front end is closing
    MenuTask screen = nullptr;
    int key = 0, v1 = 0, v2 = 0, v3 = 0;
    // CREDITS_Leave has popped the history before this task runs, so entry 0 is now the screen to
    // go back to. It is restarted with the key and values stored for it.
    if (MENU_GetHistoryScreen(&screen, 0) && screen) {
        MENU_GetHistoryValues(&key, &v1, &v2, &v3, 0);
        MENU_AddTask(screen, key, v1, v2, v3);
    }
    return 0;
}

} // namespace

// The order matters: the tasks stop first, then the screen closes, and only then are the pages
// freed whose text its rows show. Without items there is nothing to take down, so a second call
// does nothing.
int CREDITS_Leave(MenuTaskRecord*) {
    if (!g.items) return 0;
    g.stop = true;
    MENU_RemoveTask(CREDITS_ScrollTask, KEY_SCROLL);
    // If the screen is left early, the tune's start may still be waiting; removed here, it cannot
    // begin after the credits are gone.
    MENU_RemoveTask(music_task, KEY_MUSIC);
    NAV_Reset();
    MENU_CloseScreen();
    g.items = nullptr;
    free_pages();
    MOUSELIMIT_Pop();
    MENU_PopHistory();
    // The previous screen is started from a task and not from here, so this one is completely gone
    // by then.
    MENU_AddTask(back_task, KEY_BACK);
    AUD_StreamFadeVolume(MUSIC_CHANNEL, 0, 1000);
    MENU_AddTask(stop_music_task, KEY_MUSIC, int(MENU_Now() + 100));
    // Clears the cursors and flags, so no state is carried over into the next visit.
    g = Credits{};
    return 0;
}

namespace {

// Runs after the pop-up it was chosen from has closed.
int open_task(MenuTaskRecord*) {
    // Removes itself first so that the switch to the credits happens once.
    MENU_RemoveTask(open_task, KEY_BACK);
    MENU_RequestRefresh();
    MENU_SwitchScreen(CREDITS_Enter, 0);
    return 0;
}

} // namespace

// Only queues the change of screen; the caller carries on, and CREDITS_Enter follows from
// open_task.
void CREDITS_Open() {
    MENU_AddTask(open_task, KEY_BACK);
}
