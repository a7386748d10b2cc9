/*
 * Turns lists of named rectangles into layout text and stores the controller set-up's list in an
 * archive. build_layouts takes the fixed table from conset_layout, has layout_file write it out,
 * and hands the bytes to the game tree.
 */
#include "tools/mkdata/lib/layouts.h"

#include "tools/mkdata/lib/gametree.h"

namespace mkdata {

// Names are written unescaped, so they must hold no quotes, brackets or line breaks. An empty list
// gives empty bytes.
Bytes layout_file(const std::vector<LayoutObject>& objects, LayoutDialect dialect) {
    std::string text;
    int n = 0;
    for (const LayoutObject& o : objects) {
        const std::string x = std::to_string(o.x), y = std::to_string(o.y);
        const std::string w = std::to_string(o.width), h = std::to_string(o.height);
        // Parse numbers its sections in list order: BNFRAME becomes [Section0] with four separate
        // keys. Dafi would head it [BNFRAME], with pos = 10,40 and size = 620,30.
        if (dialect == LayoutDialect::Parse)
            text += "[Section" + std::to_string(n++) + "]\r\nname = \"" + o.name + "\"\r\nxposition = " + x +
                    "\r\nyposition = " + y + "\r\nwidth = " + w + "\r\nheight = " + h + "\r\n\r\n";
        else
            text += "[" + o.name + "]\r\nname = " + o.name + "\r\npos = " + x + "," + y + "\r\nsize = " + w + "," + h +
                    "\r\n\r\n";
    }
    return Bytes(text.begin(), text.end());
}

// Most away objects mirror their home partner about x = 320: HMASK at 20, 160 wide, puts AMASK at
// 640 - 20 - 160 = 460. ACONT is an exception, at 440 rather than 400.
const std::vector<LayoutObject>& conset_layout() {
    // Home on the left, away on the right, the devices between them.
    static const std::vector<LayoutObject> objects = {
        {"BNFRAME", 10, 40, 620, 30},  {"LEVEL", 250, 76, 140, 24},    {"HMARQ", 20, 106, 260, 24},
        {"AMARQ", 360, 106, 260, 24},  {"HTEXT", 24, 110, 252, 16},    {"ATEXT", 364, 110, 252, 16},
        {"HMASK", 20, 136, 160, 140},  {"AMASK", 460, 136, 160, 140},  {"HOVER", 186, 136, 44, 24},
        {"AOVER", 410, 136, 44, 24},   {"HRATN", 186, 166, 90, 110},   {"ARATN", 364, 166, 90, 110},
        {"RATINGS", 282, 140, 76, 80}, {"DEVICES", 280, 232, 80, 186}, {"HLOGO", 40, 140, 100, 100},
        {"ALOGO", 500, 140, 100, 100},   {"HCONT", 40, 288, 200, 132},   {"ACONT", 440, 288, 200, 132},
        {"HPROFILE", 20, 256, 160, 24}, {"APROFILE", 460, 256, 160, 24}, {"KRVCARDS", 196, 370, 56, 56},
        {"ATBTN", 290, 431, 60, 24},
    };
    return objects;
}

bool build_layouts(GameTree& tree, std::string* error) {
    constexpr int LAY_VIV = 2;
    Bytes conset = layout_file(conset_layout(), LayoutDialect::Parse);
    // Checked before the move below, so a failure leaves the tree untouched; error may be null.
    if (conset.empty()) {
        if (error) *error = "conset.lay could not be written";
        return false;
    }
    tree.put_in_archive(LAY_VIV, "conset.lay", std::move(conset));
    return true;
}

} // namespace mkdata
