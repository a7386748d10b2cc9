// Writes the format fuzzer's starting corpus: the damaged-file corpus of
// the sound library's tests (every kind of file it reads, whole and
// damaged), each file behind its row's number and the raw layout byte.
#include <filesystem>
#include <fstream>

#include "soundlib/tests/corpus.h"

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    namespace fs = std::filesystem;
    const fs::path root = argv[1];
    fs::create_directories(root);
    MEM_init(64 << 20);
    const std::vector<soundcorpus::Seed> seeds = soundcorpus::seeds(root.string());
    int written = 0;
    auto put = [&](const std::string& name, int row, const soundcorpus::Bytes& file) {
        std::ofstream out(root / name, std::ios::binary);
        const char head[2] = {(char)row, 0x11};
        out.write(head, 2);
        out.write((const char*)file.data(), (std::streamsize)file.size());
        written++;
    };
    for (size_t k = 0; k < seeds.size(); k++) {
        put(seeds[k].name, seeds[k].row, seeds[k].file);
        const auto variants = soundcorpus::damage(seeds[k].file, (unsigned)k);
        for (size_t v = 0; v < variants.size(); v++)
            put(seeds[k].name + "-" + std::to_string(v), seeds[k].row, variants[v].file);
    }
    std::printf("%d seeds in %s\n", written, root.string().c_str());
    return 0;
}
