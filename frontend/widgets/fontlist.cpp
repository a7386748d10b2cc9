/*
 * Keeps loaded fonts in a linked list, with one current font that colouring and printing act on.
 * FONTLIST_Start must come first, since adding and selecting fail without it. FONTLIST_Load tries
 * FONTLIST_Select and reads the game file when the id is absent; FONTLIST_Add then makes the new
 * font current. The list owns each font and its data block until FONTLIST_Remove or
 * FONTLIST_Clear.
 */
#include "frontend/widgets/fontlist.h"

#include "frontend/menu/kit.h"
#include "gfx/font/font.h"
#include "sys/mem/mem.h"
#include "sys/timer/timer.h"

#include <cmath>
#include <initializer_list>

namespace {

struct FontNode {
    void* data;
    int id;
    FONT* font;
    uint32_t made;
    FontNode* next;
};

struct FontList {
    bool started = false;
    FontNode* head = nullptr;
    FontNode* tail = nullptr;
    FontNode* current = nullptr;
};
FontList g_list;

FontNode* find(int id) {
    for (FontNode* n = g_list.head; n; n = n->next)
        if (n->id == id) return n;
    return nullptr;
}

void destroy(FontNode* n) {
    FONT_destroy(n->font);
    MEM_free(n->data);
    delete n;
}

void extent(FONT* font, int* width, int* height, const char* text) {
    float minx = 0, miny = 0, w = 0, h = 0;
    // Null or empty text measures 0 wide but still one line high.
    if (text && *text) FONT_getextent(font, text, &minx, &miny, &w, &h);
    *width = int(std::lround(minx + w));
    *height = int(std::lround(FONT_getattrf(font, FONT_ATTR_LINEHEIGHT)));
}

} // namespace

int FONTLIST_Start() {
    if (g_list.started) FONTLIST_Clear();
    g_list.started = true;
    return 0;
}

int FONTLIST_StartAll() {
    int result = FONTLIST_Start();
    // A failed id does not stop the others. The results are OR-ed, so 1 and 2 can come out as 3;
    // test for 0 or non-zero.
    for (int id = 0; id < 4; ++id) result |= FONTLIST_Load(id);
    return result;
}

void FONTLIST_Clear() {
    for (FontNode* n = g_list.head; n;) {
        FontNode* next = n->next;
        destroy(n);
        n = next;
    }
    // This resets started too, so FONTLIST_Start must run again before the next add.
    g_list = FontList{};
}

int FONTLIST_Add(void* data, size_t size, int id) {
    // On failure the block stays the caller's, which is why FONTLIST_Load frees it after a
    // non-zero result.
    if (!g_list.started || !data || find(id)) return 1;
    FONT* font = FONT_createsize(data, size);
    if (!font) return 1;
    for (int attr : {FONT_ATTR_BACKGROUND, FONT_ATTR_OUTLINE, FONT_ATTR_SHADOW})
        FONT_setattr(font, attr, int32_t(0xFF000000u));
    FONT_setattr(font, FONT_ATTR_FOREGROUND, int32_t(0xFFFFFFFFu));
    FontNode* node = new FontNode{data, id, font, TIMER_getticks(), nullptr};
    (g_list.tail ? g_list.tail->next : g_list.head) = node;
    g_list.tail = node;
    g_list.current = node;
    return 0;
}

int FONTLIST_Remove(int id) {
    FontNode* prev = nullptr;
    for (FontNode* n = g_list.head; n; prev = n, n = n->next) {
        if (n->id != id) continue;
        (prev ? prev->next : g_list.head) = n->next;
        if (g_list.tail == n) g_list.tail = prev;
        if (g_list.current == n) g_list.current = nullptr;
        destroy(n);
        return 0;
    }
    return 1;
}

int FONTLIST_Select(int id) {
    if (!g_list.started) return 1;
    g_list.current = find(id);
    return g_list.current ? 0 : 2;
}

int FONTLIST_Load(int id) {
    int result = FONTLIST_Select(id);
    // A 2 means not loaded yet. The current font is already null by now and stays null if the load
    // fails.
    if (result != 2) return result;
    // Ids 1 and 2 are the same file loaded twice so that they can carry
    // different colours.
    static const int rows[4] = {1, 2, 3, 4};
    if (id < 0 || id > 3) return 2;
    int size = 0;
    void* data = FE_LoadGameFile(rows[id], &size);
    if (!data) return 2;
    result = size > 0 ? FONTLIST_Add(data, size_t(size), id) : 1;
    if (result) MEM_free(data);
    return result;
}

int FONTLIST_CurrentId(int* id) {
    if (!g_list.current) return 1;
    *id = g_list.current->id;
    return 0;
}

int FONTLIST_SetColour(uint32_t argb) {
    if (!g_list.current) return 1;
    FONT* f = g_list.current->font;
    if (uint32_t(FONT_getattr(f, FONT_ATTR_FOREGROUND)) != argb) FONT_setattr(f, FONT_ATTR_FOREGROUND, int32_t(argb));
    return 0;
}

int FONTLIST_Print(int align, int x, int y, const char* text) {
    if (!g_list.current) return 1;
    int w, h;
    extent(g_list.current->font, &w, &h, text);
    // Align 17 (1 + 16) at (320, 100) with a text of 101 by 20 prints from (270, 90).
    if ((align & 3) == 1) x -= w / 2;
    if ((align & 3) == 2) x -= w;
    if ((align & 0x30) == 0x10) y -= h / 2;
    if ((align & 0x30) == 0x20) y -= h;
    // The "%s" keeps percent signs in the text from being read as a format.
    FONT_printf(g_list.current->font, float(x), float(y), "%s", text ? text : "");
    return 0;
}

int FONTLIST_Extent(int* width, int* height, const char* text) {
    if (!g_list.current) return 1;
    extent(g_list.current->font, width, height, text);
    return 0;
}

int FONTLIST_ExtentOf(int id, int* width, int* height, const char* text) {
    FontNode* n = find(id);
    *width = *height = 0;
    if (!n) return 1;
    extent(n->font, width, height, text);
    return 0;
}

FONT* FONTLIST_Font(int id) {
    FontNode* n = find(id);
    return n ? n->font : nullptr;
}

int FONTLIST_Count() {
    int count = 0;
    for (FontNode* n = g_list.head; n; n = n->next) ++count;
    return count;
}
