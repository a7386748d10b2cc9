// Writes a seed corpus for the shape-file fuzz target: files from the data
// builder with every drawable type, attachment kind and packing.
#include "tools/mkdata/lib/pack.h"
#include "tools/mkdata/lib/shapes.h"

#include <filesystem>
#include <string>

using namespace mkdata;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::filesystem::create_directories(argv[1]);
    std::string dir = argv[1];
    std::vector<FshShape> all;
    const uint8_t types[] = {'z', '{', '~', 'x', 0x7F, '}', 'm', 0x42};
    const uint8_t cluts[] = {'*', '$', 0x22, ')', '-', ',', '.', '#'};
    for (int i = 0; i < 8; ++i) {
        FshShape s = fsh_pattern("s" + std::to_string(i), types[i], 3 + i, 2 + i % 3, uint32_t(i));
        // Even shapes get 16 colours, odd ones 256.
        std::vector<uint32_t> colours(16 << (i % 2 * 4));
        // At k = 255 the product is 0x030201F9; its top byte falls on bits already set, so the top
        // byte of every colour stays 0xFF.
        for (size_t k = 0; k < colours.size(); ++k) colours[k] = 0xFF000000u | uint32_t(k * 0x030507);
        s.palette = FshPalette{cluts[i], colours};
        // The attachments overlap on purpose of coverage: shape 3 has both a long name and a
        // hotspot, shape 2 neither, and shape 5 a long name and the extra block.
        if (i % 2) s.longname = "name " + std::to_string(i);
        if (i % 3 == 0) s.hotspots = {{i, -i}};
        if (i == 5) s.extra.push_back({0x69, Bytes{1, 2, 3}});
        write_bytes(dir + "/type" + std::to_string(i) + ".fsh", write_fsh(std::vector<FshShape>{s}));
        all.push_back(s);
    }
    write_bytes(dir + "/all.fsh", write_fsh(all));
    // The same eight shapes again, with the whole file packed rather than a single shape's data.
    write_bytes(dir + "/all_packed.fsh", pack_lz(write_fsh(all)));
    int codes[] = {0x10, 0x30, 0x46};
    for (int c : codes) {
        FshShape s = fsh_pattern("pk", '{', 8, 8, uint32_t(c));
        s.pack = c;
        s.longname = "Packed";
        // The code is written in decimal, so 0x10, 0x30 and 0x46 give pack16, pack48 and pack70.
        write_bytes(dir + "/pack" + std::to_string(c) + ".fsh", write_fsh(std::vector<FshShape>{s}));
    }
    FshShape b;
    b.name = "blk";
    b.type = 'x';
    b.width = b.height = 16;
    // Two bytes for each of the 256 pixels, 512 in all; this must change with the width and
    // height.
    b.pixels.assign(16 * 16 * 2, 0x35);
    b.pack = 0x18;
    b.mips = 2;
    write_bytes(dir + "/mips.fsh", write_fsh(std::vector<FshShape>{b}));
    return 0;
}
