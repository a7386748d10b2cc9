// What the image library's tests share: the memory pool, a scratch folder,
// whole files, decoding through a module and the reference tools.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagelib/paldo/paldo.h"

namespace imgtest {

using Bytes = std::vector<uint8_t>;

// The memory pool the library allocates from (made once per process).
void memory();
// A path in the tests' scratch folder for this program.
std::string scratch(const std::string& name);
Bytes load(const std::string& path);
void save(const std::string& path, const Bytes& data);
// Runs a shell command; true when it exits 0.
bool run(const std::string& command);
bool have(const char* tool);
// ImageMagick's convert.
std::string convert();

// A decoded image: the description and its pixels at pitch width x bytes.
struct Image {
    PALDOINFO info{};
    Bytes pixels;
    bool ok = false;
    // Blue, green, red, alpha of pixel (x, y), through the palette for 8 bits.
    const uint8_t* bgra(int x, int y) const;
};

// open, info(frame), read, close through a module on a file.
Image decode(const PALDOMODULE& m, const std::string& path, int frame = 0);
// wopen, write, wclose through a module to a file; true on success.
bool encode(const PALDOMODULE& m, const std::string& path, const PALDOINFO& info, const void* pixels, int pitch);
// A new description with the common fields set.
PALDOINFO describe(int width, int height, int depth);

// Raw RGBA rows (8 bits a channel) from ImageMagick for any file it reads.
Bytes magick_rgba(const std::string& path, int* width = nullptr, int* height = nullptr);

// A smooth, photograph-like 32-bit picture (blue, green, red, alpha).
Bytes picture(int width, int height, int seed = 1);

} // namespace imgtest
