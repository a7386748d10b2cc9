// The layout text once loaded: either dialect read into its sections, and
// the look-ups by object name. Apart from the file loading and the screen
// builders, so that its fuzz target builds it alone.
#include "frontend/data/dafi.h"
#include "frontend/data/layout.h"
#include "frontend/data/parse.h"
#include "sys/mem/mem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Loaded {
    char* text = nullptr; // zero-terminated copy
    int dialect = -1;
    ParseTable table{};
    DafiFile* dafi = nullptr;
};
Loaded g;

// "a,b": the integers before and after the first comma, each as far as its
// digits go.
void two_ints(const char* value, int* a, int* b) {
    if (!value) return;
    *a = int(std::strtol(value, nullptr, 10));
    if (const char* comma = std::strchr(value, ',')) *b = int(std::strtol(comma + 1, nullptr, 10));
}

bool select_dafi(const char* name) {
    int n = DAFI_SectionCount(g.dafi);
    for (int i = 0; i < n; ++i) {
        DAFI_SelectSection(g.dafi, i);
        const char* v = DAFI_GetValue(g.dafi, "name");
        if (v && std::strcmp(v, name) == 0) return true;
    }
    DAFI_SelectSection(g.dafi, n);
    return false;
}

int get(const char* name, int* x, int* y, int* w, int* h) {
    if (!name || g.dialect < 0) return 0;
    if (g.dialect == 0) {
        if (!PARSE_SelectSection(&g.table, name)) return 0;
        PARSE_GetInt(g.text, "xposition", x);
        PARSE_GetInt(g.text, "yposition", y);
        if (w) PARSE_GetInt(g.text, "width", w);
        if (h) PARSE_GetInt(g.text, "height", h);
        return 1;
    }
    if (!select_dafi(name)) return 0;
    two_ints(DAFI_GetValue(g.dafi, "pos"), x, y);
    if (w && h) two_ints(DAFI_GetValue(g.dafi, "size"), w, h);
    return 1;
}

} // namespace

int LAYOUT_LoadText(const char* text, int size) {
    LAYOUT_Free();
    if (!text || size < 0) return 0;
    g.text = static_cast<char*>(MEM_alloc("LAYOUT", size + 1, 0));
    if (!g.text) return 0;
    std::memcpy(g.text, text, size_t(size));
    g.text[size] = 0;
    // A zero inside the text ends it for both readers.
    size = int(std::strlen(g.text));
    if (size >= 10 && std::memcmp(g.text, "[Section0]", 10) == 0) {
        g.dialect = 0;
        if (PARSE_BuildSectionLUT(g.text, &g.table) < 0) {
            LAYOUT_Free();
            return 0;
        }
        return 1;
    }
    g.dafi = DAFI_Create(g.text, size);
    if (!g.dafi) {
        LAYOUT_Free();
        return 0;
    }
    g.dialect = 1;
    return 1;
}

void LAYOUT_Free() {
    if (g.table.sections) PARSE_FreeSectionLUT(&g.table);
    if (g.dafi) DAFI_Destroy(g.dafi);
    if (g.text) MEM_free(g.text);
    g = Loaded{};
}

int LAYOUT_Dialect() {
    return g.dialect;
}

int LAYOUT_GetPosition(const char* name, int* x, int* y) {
    return get(name, x, y, nullptr, nullptr);
}

int LAYOUT_GetRect(const char* name, int* x, int* y, int* width, int* height) {
    return get(name, x, y, width, height);
}

int LAYOUT_GetBox(const char* name, LayoutBox* box) {
    int x = 0, y = 0, w = 0, h = 0;
    if (!box || !LAYOUT_GetRect(name, &x, &y, &w, &h)) return 0;
    box->x0 = int16_t(x), box->y0 = int16_t(y);
    // A layout may give any numbers: the far corner is worked out wide and
    // cut to the box's 16 bits as every corner is.
    box->x1 = int16_t(int64_t(x) + w - 1), box->y1 = int16_t(int64_t(y) + h - 1);
    return 1;
}

