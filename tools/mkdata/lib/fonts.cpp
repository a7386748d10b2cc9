/*
 * Rasterizes characters of a scalable font with FreeType and serializes them as a bitmap font
 * resource. build_fonts gets a path from font_source and a code list from font_codes, hands both
 * to render_ffn, which fills an FfnFont, and passes that to write_ffn for the bytes.
 * code_page_codes makes two parallel lists, code and Unicode character, in the form render_ffn
 * takes when a code is not its own character. No state is kept between calls: render_ffn opens and
 * closes FreeType itself.
 */
#include "tools/mkdata/lib/fonts.h"

#include <iconv.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace mkdata {

namespace {

// render_ffn caps a glyph's width at 255, so even the widest one fits on an empty shelf.
constexpr int ATLASWIDTH = 256;
constexpr int HEADER = 32;
constexpr int GLYPH = 12;
// The short record holds the same 11 bytes as the long one, whose twelfth byte stays zero.
constexpr int OLDGLYPH = 11;

// Little-endian, keeping the low 16 bits only. The bytes must already exist, because nothing here
// grows the buffer.
void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, v), put16(b, at + 2, v >> 16);
}
void pad(Bytes& b, size_t align) {
    while (b.size() % align) b.push_back(0);
}

// Saturates instead of wrapping: 200 is stored as 127, where a bare cast would give -56.
int8_t s8(int v) {
    return int8_t(std::clamp(v, -128, 127));
}

} // namespace

// Sections are appended one after another, and each one's offset is patched into the header once
// the buffer has reached it: glyphs at 20, kerning at 24, atlas at 28, total size at 4.
Bytes write_ffn(const FfnFont& font) {
    // Sorting works on copies, so the caller's font keeps its order.
    std::vector<FfnGlyph> glyphs = font.glyphs;
    std::sort(glyphs.begin(), glyphs.end(),
              [](const FfnGlyph& a, const FfnGlyph& b) { return a.code < b.code; });
    std::vector<FfnKern> kerning = font.kerning;
    std::sort(kerning.begin(), kerning.end(), [](const FfnKern& a, const FfnKern& b) {
        return a.left != b.left ? a.left < b.left : a.right < b.right;
    });
    bool modern = font.version >= 200;
    // The zero fill matters: offset 24 stays 0 when no kerning table is written.
    Bytes b(HEADER, 0);
    std::memcpy(b.data(), "FNTF", 4);
    put16(b, 8, uint32_t(font.version));
    put16(b, 10, uint32_t(glyphs.size()));
    put16(b, 12, uint32_t(font.style));
    put16(b, 14, uint32_t(font.encoding));
    b[16] = uint8_t(s8(font.xorigin));
    b[17] = uint8_t(s8(font.yorigin));
    b[18] = uint8_t(std::clamp(font.ascent, 0, 255));
    b[19] = uint8_t(std::clamp(font.descent, 0, 255));

    put32(b, 20, uint32_t(b.size()));
    for (const FfnGlyph& g : glyphs) {
        size_t at = b.size();
        b.resize(at + (modern ? GLYPH : OLDGLYPH), 0);
        put16(b, at, g.code);
        b[at + 2] = uint8_t(g.width);
        b[at + 3] = uint8_t(g.height);
        put16(b, at + 4, uint32_t(g.x));
        put16(b, at + 6, uint32_t(g.y));
        b[at + 8] = uint8_t(s8(g.advance));
        b[at + 9] = uint8_t(s8(g.xoffset));
        b[at + 10] = uint8_t(s8(g.yoffset));
    }
    // Short records can end off a 4-byte boundary: three of them end at 32 + 33 = 65, padded to
    // 68.
    pad(b, 4);
    if (modern && !kerning.empty()) {
        put32(b, 24, uint32_t(b.size()));
        size_t at = b.size();
        b.resize(at + 4 + 8 * kerning.size(), 0);
        put32(b, at, uint32_t(kerning.size()));
        for (size_t i = 0; i < kerning.size(); ++i) {
            put16(b, at + 4 + 8 * i, kerning[i].left);
            put16(b, at + 6 + 8 * i, kerning[i].right);
            put32(b, at + 8 + 8 * i, uint32_t(kerning[i].adjust));
        }
    }
    pad(b, 16);
    put32(b, 28, uint32_t(b.size()));
    size_t atlas = b.size();
    // Two texels share a byte and an odd width rounds up, so 5 texels take 3 bytes.
    int row = (font.atlaswidth + 1) / 2;
    b.resize(atlas + 16 + size_t(row) * size_t(font.atlasheight), 0);
    b[atlas] = 'z';
    put16(b, atlas + 4, uint32_t(font.atlaswidth));
    put16(b, atlas + 6, uint32_t(font.atlasheight));
    for (int y = 0; y < font.atlasheight; ++y)
        for (int x = 0; x < font.atlaswidth; ++x) {
            size_t i = size_t(y) * size_t(font.atlaswidth) + size_t(x);
            // Texels beyond the end of coverage count as empty, so a short vector is not read past
            // its end.
            uint8_t level = i < font.coverage.size() ? uint8_t(font.coverage[i] & 15) : 0;
            // OR-ing relies on the zeroed resize above. Level 10 at x = 0 and level 3 at x = 1
            // give 0xA3.
            b[atlas + 16 + size_t(y) * size_t(row) + size_t(x / 2)] |= uint8_t((x & 1) ? level : level << 4);
        }
    put32(b, 4, uint32_t(b.size()));
    return b;
}

// out is replaced only after the glyphs are rasterized, so a font that cannot be opened leaves it
// untouched, while a later failure leaves it reset.
bool render_ffn(const std::string& fontfile, int pixelheight, const std::vector<uint32_t>& codes,
                FfnFont& out, std::string* error, const std::vector<uint32_t>* characters) {
    auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) return fail("FreeType does not start");
    FT_Face face = nullptr;
    if (FT_New_Face(lib, fontfile.c_str(), 0, &face)) {
        FT_Done_FreeType(lib);
        return fail("cannot read " + fontfile);
    }
    // The character is kept beside the code because the kerning lookup needs the font's character,
    // while the pair is stored by code.
    struct Bitmap {
        FfnGlyph g;
        uint32_t character;
        std::vector<uint8_t> levels;
    };
    std::vector<Bitmap> bitmaps;
    bool ok = FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelheight)) == 0;
    // FreeType gives these in 1/64 pixel. The descender is negative below the baseline, hence the
    // sign change.
    int ascent = ok ? int(face->size->metrics.ascender >> 6) : 0;
    int descent = ok ? int(-face->size->metrics.descender >> 6) : 0;
    for (size_t n = 0; n < codes.size(); ++n) {
        if (!ok) break;
        uint32_t code = codes[n];
        uint32_t character = characters && n < characters->size() ? (*characters)[n] : code;
        FT_UInt index = FT_Get_Char_Index(face, character);
        // Index 0 means the font lacks the character; the code then simply gets no glyph.
        if (!index || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        // Only 8-bit grey can be read below. An empty bitmap, such as a space, passes and keeps
        // its advance.
        if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.rows && bm.width) continue;
        Bitmap b;
        b.g.code = uint16_t(code);
        b.character = character;
        b.g.width = int(std::min<unsigned>(bm.width, 255));
        b.g.height = int(std::min<unsigned>(bm.rows, 255));
        // Adding 32 rounds to the nearest pixel: 480/64 = 7.5 becomes 8.
        b.g.advance = int((slot->advance.x + 32) >> 6);
        b.g.xoffset = slot->bitmap_left;
        // Distance from the ascent line down to the glyph's top row: ascent 11 and top 9 give 2.
        b.g.yoffset = ascent - slot->bitmap_top;
        b.levels.resize(size_t(b.g.width) * size_t(b.g.height));
        for (int y = 0; y < b.g.height; ++y)
            for (int x = 0; x < b.g.width; ++x) {
                unsigned grey = bm.buffer[ptrdiff_t(y) * bm.pitch + x];
                // Rounds 0-255 to 0-15: 128 gives 2047 / 255 = 8, and 255 gives 15.
                b.levels[size_t(y) * size_t(b.g.width) + size_t(x)] = uint8_t((grey * 15 + 127) / 255);
            }
        bitmaps.push_back(std::move(b));
    }
    out = FfnFont{};
    out.ascent = ascent;
    out.descent = descent;
    if (ok && FT_HAS_KERNING(face)) {
        // Tries each ordered pair, so the work grows with the square of the glyph count.
        // Adjustments that round to zero are dropped: -20/64 goes, -40/64 is stored as -1. The
        // face must still be open here.
        for (const Bitmap& l : bitmaps)
            for (const Bitmap& r : bitmaps) {
                FT_Vector k;
                if (FT_Get_Kerning(face, FT_Get_Char_Index(face, l.character), FT_Get_Char_Index(face, r.character),
                                   FT_KERNING_DEFAULT, &k) == 0 &&
                    (k.x + 32) >> 6)
                    out.kerning.push_back(FfnKern{l.g.code, r.g.code, int32_t((k.x + 32) >> 6)});
            }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    if (!ok) return fail("cannot set the size of " + fontfile);
    if (bitmaps.empty()) return fail("no glyphs in " + fontfile);

    // Shelves of equal height, one texel apart.
    int x = 0, y = 0, shelf = 0;
    for (Bitmap& b : bitmaps) {
        // At x = 250 a glyph 10 wide would end at 260, so it opens a new shelf below the tallest
        // glyph of the current one.
        if (x + b.g.width > ATLASWIDTH) {
            x = 0;
            y += shelf + 1;
            shelf = 0;
        }
        b.g.x = x;
        b.g.y = y;
        x += b.g.width + 1;
        shelf = std::max(shelf, b.g.height);
    }
    out.atlaswidth = ATLASWIDTH;
    // The last shelf is still open, so its height is added here. The minimum of 1 covers a font
    // whose glyphs are all empty.
    out.atlasheight = std::max(1, y + shelf);
    out.coverage.assign(size_t(out.atlaswidth) * size_t(out.atlasheight), 0);
    for (const Bitmap& b : bitmaps) {
        for (int row = 0; row < b.g.height; ++row)
            std::memcpy(&out.coverage[size_t(b.g.y + row) * size_t(ATLASWIDTH) + size_t(b.g.x)],
                        &b.levels[size_t(row) * size_t(b.g.width)], size_t(b.g.width));
        out.glyphs.push_back(b.g);
    }
    return true;
}

std::string font_source(bool bold) {
    const char* name = bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
    for (const char* dir : {"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/dejavu/"}) {
        std::string path = std::string(dir) + name;
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) return path;
    }
    // With neither file present the first path is returned anyway, so that render_ffn fails and
    // names it in its message.
    return std::string("/usr/share/fonts/truetype/dejavu/") + name;
}

bool code_page_codes(int language, std::vector<uint32_t>& codes, std::vector<uint32_t>& characters) {
    codes.clear(), characters.clear();
    iconv_t cd = iconv_open("UTF-32LE", language == 5 ? "CP1250" : "CP1252");
    if (cd == iconv_t(-1)) return false;
    for (uint32_t c = 32; c < 256; ++c) {
        if (c == 127) continue;
        char in = char(c);
        uint32_t out = 0;
        char* ip = &in;
        char* op = reinterpret_cast<char*>(&out);
        size_t il = 1, ol = 4;
        // Puts the converter back in its initial state, so a byte that failed cannot affect the
        // next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // A byte counts only if it yields exactly one 4-byte character; in CP1252, 0x80 gives
        // 0x20AC. Naming the byte order in the encoding keeps a byte order mark out of the output.
        if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || ol != 0) continue; // a hole in the page
        codes.push_back(c);
        characters.push_back(out);
    }
    iconv_close(cd);
    return true;
}

std::vector<uint32_t> font_codes() {
    std::vector<uint32_t> codes;
    for (uint32_t c = 32; c < 127; ++c) codes.push_back(c);
    for (uint32_t c = 160; c < 256; ++c) codes.push_back(c);
    return codes;
}

bool build_fonts(std::vector<ArchiveEntry>& out, std::string* error) {
    // name, pixel height, bold, ramp style
    struct GameFont {
        const char* name;
        int height;
        bool bold;
        int style;
    };
    static const GameFont fonts[] = {
        {"tp12.ffn", 12, false, 0},
        {"bigger.ffn", 18, true, 4}, // a shadow ramp
        {"debug.ffn", 10, false, 0},
        {"plyrind.ffn", 14, true, 0}, // the names under the users' skaters
    };
    for (const GameFont& s : fonts) {
        FfnFont font;
        // Entries appended before a failure stay in out.
        if (!render_ffn(font_source(s.bold), s.height, font_codes(), font, error)) return false;
        font.style = s.style;
        out.push_back(ArchiveEntry{s.name, write_ffn(font)});
    }
    return true;
}

} // namespace mkdata
