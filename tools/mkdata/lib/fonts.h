// Fonts (.ffn): glyph metrics, optional kerning pairs and one 4-bit glyph
// atlas, rendered at build time from a scalable font with FreeType.
#pragma once

#include "tools/mkdata/lib/archive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mkdata {

struct FfnGlyph {
    uint16_t code = 0;
    int width = 0, height = 0; // in the atlas
    int x = 0, y = 0;          // atlas position
    int advance = 0, xoffset = 0, yoffset = 0;
};

struct FfnKern {
    uint16_t left = 0, right = 0;
    int32_t adjust = 0;
};

struct FfnFont {
    int version = 200; // 200 and above: 12-byte glyphs and kerning
    int style = 0;     // bit 1 outline ramp, bit 2 shadow ramp
    int encoding = 0;
    int xorigin = 0, yorigin = 0;
    int ascent = 0, descent = 0;
    std::vector<FfnGlyph> glyphs; // written sorted by code
    std::vector<FfnKern> kerning; // written sorted by left, then right code
    int atlaswidth = 0, atlasheight = 0;
    std::vector<uint8_t> coverage; // one byte a texel, 0-15, row by row
};

// The resource: 32-byte header, glyph table, kerning table (version 200 and
// above, when there are pairs), then the atlas as a 4-bit shape whose even
// texels sit in the high nibble of each byte.
Bytes write_ffn(const FfnFont& font);

// Renders the codes from a scalable font file at a pixel height and packs
// the glyphs into an atlas 256 texels wide. Kerning pairs between the codes
// come from the font when it has them. False with *error set on failure.
// With characters, code n is drawn with the font's character n (a code page).
bool render_ffn(const std::string& fontfile, int pixelheight, const std::vector<uint32_t>& codes,
                FfnFont& out, std::string* error, const std::vector<uint32_t>* characters = nullptr);

// The free font the builder renders from (regular or bold).
std::string font_source(bool bold);

// The printable codes of a language's Windows code page (Central European
// for Czech, Western for the others) and the characters they stand for.
bool code_page_codes(int language, std::vector<uint32_t>& codes, std::vector<uint32_t>& characters);

// The printable codes: 32-126 and 160-255.
std::vector<uint32_t> font_codes();

// The game's fonts by file name, rendered; false when the source font fails.
bool build_fonts(std::vector<ArchiveEntry>& out, std::string* error);

} // namespace mkdata

namespace mkdata {

class GameTree;

// The fonts the game file table names (the front end's in FONT.VIV, the
// match overlays' in UGIFONT.VIV), one copy for each language's letter, and
// the in-game fonts in the arena pack; false when the source font fails.
bool build_table_fonts(GameTree& tree, std::string* error);

} // namespace mkdata
