#include "tools/mkdata/lib/fonts.h"
#include "tools/mkdata/lib/gametree.h"

namespace mkdata {

bool build_table_fonts(GameTree& tree, std::string* error) {
    // row, pixel height, bold, ramp style
    struct TableFont {
        int row;
        int height;
        bool bold;
        int style;
    };
    static const TableFont fonts[] = {
        {1, 12, false, 0},  // small_$.FFN
        {2, 16, false, 0},  // standard_$.FFN (rows 2 and 3 name the same file)
        {4, 24, true, 4},   // title_$.FFN, with a shadow ramp
        {284, 12, false, 0}, // gamesmall_$.ffn
        {285, 18, true, 4},  // gamelarge_$.ffn
        {286, 28, true, 4},  // gamehuge_$.ffn
        {287, 12, false, 0}, // gamechat_$.ffn
    };
    for (const TableFont& f : fonts) {
        // Each language gets the letters of its code page: the Western page
        // for five of them, the Central European one for Czech.
        Bytes bytes[2];
        for (int page = 0; page < 2; ++page) {
            std::vector<uint32_t> codes, characters;
            if (!code_page_codes(page ? 5 : 0, codes, characters)) {
                if (error) *error = "the code pages cannot be converted";
                return false;
            }
            FfnFont font;
            if (!render_ffn(font_source(f.bold), f.height, codes, font, error, &characters)) return false;
            font.style = f.style;
            bytes[page] = write_ffn(font);
        }
        for (int language = 0; language < 6; ++language) {
            const Bytes& b = bytes[language == 5 ? 1 : 0];
            tree.put_row(f.row, b, language);
            if (f.row == 2) tree.put_row(3, b, language);
        }
    }
    // The in-game fonts the match loads from the arena pack.
    std::vector<ArchiveEntry> ingame;
    if (!build_fonts(ingame, error)) return false;
    for (ArchiveEntry& e : ingame) tree.put_in_row_archive(275, e.name, std::move(e.data)); // ARENAPC.VIV
    return true;
}

} // namespace mkdata
