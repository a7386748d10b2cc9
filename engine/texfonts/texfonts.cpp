#include "engine/texfonts/texfonts.h"

#include "engine/texpage/texpage.h"
#include "gfx/clip/clip.h"
#include "gfx/render/render.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstring>

CTexFonts gTexFonts;

namespace {

// A glyph page: the group's page and the atlas it holds (the page may be
// larger than the atlas).
struct GlyphPage {
    CTexPage* page;
    int width, height;
};

GlyphPage* g_selected; // the page selected last
std::vector<GlyphPage*> g_pages;

void* fontAlloc(int bytes) {
    return bytes > 0 ? MEM_alloc("FontDyn", bytes, MEM_getdefaultflags()) : nullptr;
}

void fontFree(void* block) {
    if (block) MEM_free(block);
}

void* pageCreate(int width, int height, int) {
    CTexGroup* g = gTexFonts.Group();
    if (!g || width <= 0 || height <= 0) return nullptr;
    const int size = TEXPAGE_pagesize(std::max(width, height));
    CTexPage* page = g->GetPage(g->AddPage("Font", size));
    if (!page || !page->Valid()) {
        g->RemovePage(page);
        return nullptr;
    }
    g_pages.push_back(new GlyphPage{page, width, height});
    return g_pages.back();
}

void pageFree(void* texture) {
    auto* gp = static_cast<GlyphPage*>(texture);
    if (!gp) return;
    auto it = std::find(g_pages.begin(), g_pages.end(), gp);
    if (it == g_pages.end()) return;
    g_pages.erase(it);
    if (g_selected == gp) g_selected = nullptr;
    if (CTexGroup* g = gTexFonts.Group()) g->RemovePage(gp->page);
    delete gp;
}

void pageSelect(void* texture) {
    g_selected = static_cast<GlyphPage*>(texture);
    if (g_selected) g_selected->page->Bind();
}

// The 4-bit atlas (rows of (width + 1) / 2 bytes, high nibble first) through
// the ramp into 4-4-4-4 texels; the rest of a larger page stays clear.
int glyphUpload(void* texture, const uint8_t* atlas, const uint32_t* ramp) {
    auto* gp = static_cast<GlyphPage*>(texture);
    if (!gp || !atlas || !ramp) return 0;
    const int n = gp->page->Size();
    auto* buffer = static_cast<uint16_t*>(fontAlloc(n * n * 2));
    if (!buffer) return 0;
    std::memset(buffer, 0, size_t(n) * size_t(n) * 2);
    uint16_t colour[16];
    for (int i = 0; i < 16; ++i) {
        uint32_t c = ramp[i];
        colour[i] = uint16_t(((c >> 28) & 15) << 12 | ((c >> 20) & 15) << 8 | ((c >> 12) & 15) << 4 | ((c >> 4) & 15));
    }
    const int row = (gp->width + 1) / 2;
    for (int y = 0; y < gp->height && y < n; ++y)
        for (int x = 0; x < gp->width && x < n; ++x) {
            uint8_t b = atlas[size_t(y) * size_t(row) + size_t(x / 2)];
            buffer[size_t(y) * size_t(n) + size_t(x)] = colour[(x & 1) ? (b & 15) : (b >> 4)];
        }
    gp->page->SetPixels(buffer, nullptr);
    fontFree(buffer);
    return 1;
}

// Quads in batches, their u and v (atlas texels) turned into page units on a
// copy: the caller's vertices (a kept mesh among them) stay as they are.
void glyphDraw(int quads, FONTVERTEX* v, const uint32_t* indices) {
    if (!g_selected || !v || !indices || quads <= 0) return;
    const float scale = 1.0f / float(g_selected->page->Size());
    FONTVERTEX batch[TEXFONTS_BATCH * 4]; // driver vertices, 32 bytes apart
    uint8_t codes[TEXFONTS_BATCH * 4];
    uint32_t order[TEXFONTS_BATCH * 4];
    for (int first = 0; first < quads; first += TEXFONTS_BATCH) {
        const int count = std::min(TEXFONTS_BATCH, quads - first);
        for (int k = 0; k < count * 4; ++k) {
            FONTVERTEX& d = batch[k];
            d = v[indices[size_t(first) * 4 + size_t(k)]];
            d.u *= scale, d.v *= scale;
            RENDER_outcode(reinterpret_cast<VORTELVERTEX*>(&d), &codes[k]);
            order[k] = uint32_t(k);
        }
        RENDER_quadmesh(count, reinterpret_cast<VORTELVERTEX*>(batch), order, codes);
    }
}

} // namespace

CTexPage* CTexFonts::PageOf(void* texture) {
    return texture ? static_cast<GlyphPage*>(texture)->page : nullptr;
}

void CTexFonts::Init() {
    m_group = gTexPageManager.NewGroup("Fonts", TEXG_TYPE7 | TEXG_BUILD | TEXG_PAGEBIT4);
    m_driver = FONTDRIVER{pageCreate, glyphUpload, pageFree, pageSelect, glyphDraw, fontAlloc, fontFree};
    FONT_setdriver(&m_driver);
}

void CTexFonts::Shutdown() {
    while (!m_fonts.empty()) FreeFont(m_fonts.back().font);
    // The library drops its buffers from this driver before the group goes.
    FONT_setdriver(&FONT_softdriver);
    // Pages of fonts made outside this list go with the group.
    for (GlyphPage* gp : g_pages) delete gp;
    g_pages.clear();
    if (m_group) gTexPageManager.FreeGroup(m_group);
    m_group = nullptr;
    g_selected = nullptr;
}

FONT* CTexFonts::LoadFont(const char* name, int heap) {
    void* data = FILE_loadpack(name, heap);
    if (!data) return nullptr;
    FONT* font = FONT_createsize(data, size_t(MEM_blocksize(data)));
    if (!font) {
        MEM_free(data);
        return nullptr;
    }
    FONT_tupdate(font);
    m_fonts.push_back(Font{data, true, font});
    return font;
}

FONT* CTexFonts::AddFont(const void* data, size_t size) {
    FONT* font = FONT_createsize(data, size);
    if (!font) return nullptr;
    FONT_tupdate(font);
    m_fonts.push_back(Font{const_cast<void*>(data), false, font});
    return font;
}

void CTexFonts::FreeFont(FONT* font) {
    for (size_t i = 0; i < m_fonts.size(); ++i)
        if (m_fonts[i].font == font) {
            Font f = m_fonts[i];
            m_fonts.erase(m_fonts.begin() + ptrdiff_t(i));
            FONT_destroy(f.font);
            if (f.owned) MEM_free(f.data);
            return;
        }
}

void CTexFonts::SetDriverHooks(void (*select)(void*), void (*draw)(int, FONTVERTEX*, const uint32_t*)) {
    m_driver.settexture = select;
    m_driver.draw = draw;
    FONT_setdriver(&m_driver);
}
