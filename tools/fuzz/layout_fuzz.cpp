// Fuzz target for layout files (.lay in "LAY.VIV"), both dialects: any bytes
// as a layout's text, loaded as the front end loads one. Every object the
// text names is then looked up as a screen places its objects, and a failed
// look-up leaves the box as it was.
#include "frontend/data/layout.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool pool = MEM_init(16 << 20) != 0;
    if (!pool) abort();
    if (size > (1u << 16)) return 0;
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    std::memcpy(text.get(), data, size);
    if (!LAYOUT_LoadText(text.get(), int(size))) {
        if (LAYOUT_Dialect() != -1) abort();
        return 0;
    }
    if (LAYOUT_Dialect() != 0 && LAYOUT_Dialect() != 1) abort();
    // The names a screen would ask for: every "name = ..." value in the text
    // (either dialect names its objects so), quotes taken off.
    int asked = 0;
    for (size_t at = 0; at < size && asked < 64; ++at) {
        if ((at && data[at - 1] != '\n') || size - at < 4 || std::memcmp(data + at, "name", 4) != 0) continue;
        size_t v = at + 4;
        while (v < size && (data[v] == ' ' || data[v] == '=' || data[v] == '"')) ++v;
        char name[64];
        size_t n = 0;
        while (v < size && n + 1 < sizeof name && data[v] != '\r' && data[v] != '\n' && data[v] != '"')
            name[n++] = char(data[v++]);
        name[n] = 0;
        ++asked;
        int x = 0, y = 0, w = 0, h = 0;
        LAYOUT_GetRect(name, &x, &y, &w, &h);
        LayoutBox box{1, 2, 3, 4};
        if (!LAYOUT_GetBox(name, &box) && (box.x0 != 1 || box.y0 != 2 || box.x1 != 3 || box.y1 != 4)) abort();
    }
    // A name the text does not hold is not found, and leaves the box alone.
    static const char absent[] = "\x01 no such object";
    LayoutBox box{1, 2, 3, 4};
    const bool held = std::search(data, data + size, absent, absent + sizeof absent - 1) != data + size;
    if (!held && (LAYOUT_GetBox(absent, &box) || box.x0 != 1)) abort();
    LAYOUT_Free();
    return 0;
}
