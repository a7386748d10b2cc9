// Writes a starting corpus for the packed-data fuzz targets: streams of every
// code made by the data builder's writers.
#include "tools/mkdata/lib/pack.h"

#include <cstdio>
#include <filesystem>
#include <string>

// Three inputs are packed with each listed code, a small pixel image with each block code, and one
// text is left unpacked. The first write that fails ends the run with 1.
int main(int argc, char** argv) {
    if (argc < 2) return 1;
    namespace fs = std::filesystem;
    fs::path root = argv[1];
    mkdata::Bytes text;
    const char* words[] = {"puck ", "goal ", "ice ", "power play ", "\n"};
    // Since 7 % 5 is 2, the words come in the order 0, 2, 4, 1, 3 and repeat every five, which
    // gives long matches.
    for (int i = 0; i < 300; ++i)
        for (const char* c = words[(i * 7) % 5]; *c; ++c) text.push_back(uint8_t(*c));
    mkdata::Bytes zeros(500, 0), mixed;
    // Every third byte is 9; the others keep the low byte of i * 37, so i = 7 gives 259, stored as
    // 3.
    for (int i = 0; i < 600; ++i) mixed.push_back(uint8_t(i % 3 ? i * 37 : 9));
    const mkdata::Bytes* inputs[] = {&text, &zeros, &mixed};
    struct Set {
        const char* dir;
        int types[6];
    } sets[] = {{"lz", {0x10, 0x11}}, {"huff", {0x30, 0x31, 0x32, 0x33, 0x34, 0x35}}, {"pair", {0x46, 0x47}}};
    // Runs on across the folders, so block seeds start at 30.
    int n = 0;
    for (const Set& s : sets) {
        fs::create_directories(root / s.dir);
        for (int type : s.types) {
            // Shorter lists are filled up with zeros, which are no type.
            if (!type) continue;
            for (const mkdata::Bytes* in : inputs)
                if (!mkdata::write_bytes((root / s.dir / ("seed" + std::to_string(n++))).string(),
                                         mkdata::pack(*in, type)))
                    return 1;
        }
    }
    fs::create_directories(root / "block");
    std::vector<uint16_t> px(16 * 8);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(i % 5 ? i * 517 : 0);
    for (int type = 0x18; type <= 0x1B; ++type)
        if (!mkdata::write_bytes((root / "block" / ("seed" + std::to_string(n++))).string(),
                                 mkdata::pack_blocks(px, 16, 8, type)))
            return 1;
    fs::create_directories(root / "lzpack");
    // Stored raw, because that target packs its input itself.
    if (!mkdata::write_bytes((root / "lzpack" / "text").string(), text)) return 1;
    return 0;
}
