// Writes a starting corpus for the module and effect fuzz targets: a module
// and bank pair (u32 module size, module, bank) and effect data, from the
// data builder's writers.
#include "tools/mkdata/lib/sound.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace mkdata;

namespace {
// (The builder's own writer lives with its packer, which needs the system
// library; the seeds are built without it.)
void write_bytes(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    namespace fs = std::filesystem;
    fs::path root = argv[1];
    fs::create_directories(root / "module");
    fs::create_directories(root / "effect");
    for (int version : {5, 8}) {
        AbkDesc d;
        d.version = version;
        VskObject o;
        o.id = 7;
        o.maxinstances = 3;
        o.nodes = {VskNode{100, 1, 0, {}, {{{2, 0}}}, {}, -1, {}},
                   VskNode{101, 20, 0, {300}, {{{2, 1}}}, {}, -1, {}},
                   VskNode{102, 21, 2, {0, 0}, {{{3, 0}}}, {}, -1, {}},
                   VskNode{103, 19, 2, {50}, {{{4, 0}}}, {}, -1, {}},
                   VskNode{104, 29, 1, {1, 0}, {}, {}, -1, {}},
                   VskNode{105, 6, 1, {0, 2 | 2 << 16, 0}, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 12, {}},
                   VskNode{106, 28, 1, {}, {}, {}, -1, {}}};
        d.objects.push_back(o);
        VskModuleDesc m;
        m.targets = {{0, 100, 1, 7, 100}, {-5, 5, 1, 7, 103}};
        m.actions = {{1, 7, 100}, {1, 7, 106}};
        m.events = {{{{0, 1}}, {0}, {}, {1}}};
        m.variables = {{1}};
        Bytes mod = vsk_module(m), bank = abk_bank(d), seed;
        for (int i = 0; i < 4; ++i) seed.push_back(uint8_t(mod.size() >> (8 * i)));
        seed.insert(seed.end(), mod.begin(), mod.end());
        seed.insert(seed.end(), bank.begin(), bank.end());
        write_bytes((root / "module" / ("seed" + std::to_string(version))).string(), seed);
    }
    {
        // A looped streamed sample and a bank sample under a player of update mode 0.
        AbkDesc d;
        VskObject o;
        o.id = 7;
        o.mode = 0;
        o.nodes = {VskNode{100, 1, 0, {}, {{{1, 7}, {2, 7}}}, {}, -1, {}}, VskNode{101, 4, 10, {}, {}, {}, -1, {0xC000}},
                   VskNode{102, 4, 10, {}, {}, {}, -1, {0x4000, 0x8001, 0xC001}}, VskNode{103, 28, 1, {}, {}, {}, -1, {}}};
        d.objects.push_back(o);
        d.streamed = {{0, 50, true, 0, 100}, {10, 60, false, 8, 0}};
        VskModuleDesc m;
        m.targets = {{0, 2, 1, 7, 100}};
        m.actions = {{1, 7, 100}};
        m.events = {{{{0}}, {0}, {}, {}}};
        Bytes mod = vsk_module(m), bank = abk_bank(d), seed;
        for (int i = 0; i < 4; ++i) seed.push_back(uint8_t(mod.size() >> (8 * i)));
        seed.insert(seed.end(), mod.begin(), mod.end());
        seed.insert(seed.end(), bank.begin(), bank.end());
        write_bytes((root / "module" / "streamed").string(), seed);
    }
    write_bytes((root / "effect" / "seed0").string(), effect_data({{10, 64, 32}}, {{20, 50, 20}, {5, 40, 10}}, {}, 250));
    return 0;
}
