// Writes a seed corpus for the movie decoder's fuzz target: small movies from
// the data builder's encoder, and raw frames.
#include "tools/mkdata/lib/movie.h"

#include "sys/movie/mad.h"

#include <cstdio>
#include <string>

// For each picture size, writes a chunked movie, a raw key frame and a raw delta frame, each led
// by the option byte that mad_fuzz.cpp reads.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mad_seeds <folder>\n");
        return 2;
    }
    std::string dir = argv[1];
    int n = 0;
    auto seed = [&](uint8_t head, const mkdata::Bytes& body) {
        mkdata::Bytes b{head};
        b.insert(b.end(), body.begin(), body.end());
        return mkdata::write_movie(dir + "/seed" + std::to_string(n++), b);
    };
    const int sizes[][2] = {{32, 32}, {96, 64}, {48, 16}};
    for (auto& sz : sizes) {
        auto pictures = mkdata::movie_pictures(sz[0], sz[1], 5);
        mkdata::MovieOptions options;
        options.keyinterval = 3;
        options.droppable = true;
        options.frames.search = 6;
        // The mask clears bit 7, so the target reads chunks: widths 32 and 96 give 0, a 15-bit
        // blit, and 48 gives 0x10, a 32-bit one.
        if (!seed(uint8_t(sz[0] & 0x1F), mkdata::mad_movie(pictures, options))) return 1;
        mkdata::MadEncoder enc(sz[0], sz[1]);
        mkdata::Bytes key = enc.encode(mkdata::mad_store(pictures[0]), true);
        mkdata::Bytes delta = enc.encode(mkdata::mad_store(pictures[1]), false);
        // For raw frames the target takes byte 1 as the quantiser scale.
        key.insert(key.begin(), 3);
        delta.insert(delta.begin(), 3);
        // 0xA2 is raw (0x80), delta (0x20) and blit mode 1 (0x02).
        if (!seed(0x80, key) || !seed(0xA2, delta)) return 1;
    }
    return 0;
}
