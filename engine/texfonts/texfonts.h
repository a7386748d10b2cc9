// The font library's driver on texture pages: every glyph page is a page of
// the texture group "Fonts" (16-bit pages with 4-bit alpha), glyph atlases
// are uploaded through the font's colour ramp and glyph quads are drawn from
// the page through the clippers. Also the list of loaded fonts. One global
// object; game thread only.
#pragma once
#include "gfx/font/font.h"

#include <cstddef>
#include <vector>

class CTexGroup;
class CTexPage;

// Glyph quads a draw call hands on at once.
constexpr int TEXFONTS_BATCH = 128;

class CTexFonts {
  public:
    // Creates the "Fonts" group and installs the driver; the page manager
    // must be initialised.
    void Init();
    // Frees every font and the group, and puts the library's own driver back.
    void Shutdown();
    FONT* LoadFont(const char* name, int heap);
    FONT* AddFont(const void* data, size_t size);
    void FreeFont(FONT* font);
    // Replaces the page selection and glyph drawing entries.
    void SetDriverHooks(void (*select)(void* texture), void (*draw)(int quads, FONTVERTEX* v, const uint32_t* i));

    CTexGroup* Group() const { return m_group; }
    const FONTDRIVER& Driver() const { return m_driver; }
    int FontCount() const { return int(m_fonts.size()); }

    // The page behind a texture handle of this driver.
    static CTexPage* PageOf(void* texture);

  private:
    struct Font {
        void* data;
        bool owned;
        FONT* font;
    };
    CTexGroup* m_group = nullptr;
    FONTDRIVER m_driver{};
    std::vector<Font> m_fonts;
};

extern CTexFonts gTexFonts;
