/*
 * Gives the image tests their memory pool, scratch folders, test pictures and one-call access to a
 * module. decode and encode make the pool, open a stream, take the module's steps in order, then
 * close the handle before the stream it works on. describe and picture supply input for encode,
 * while magick_rgba runs an outside tool through the shell and collects its answers from files
 * beside the source.
 */
#include "imagelib/tests/helpers.h"
#include "sys/tests/scratch_dir.h"

#include "sys/fstream/fstream.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

namespace imgtest {

void memory() {
    // The static's initialiser runs once, so later calls cost nothing and the pool is never set up
    // twice.
    static bool made = [] { return MEM_init(512 << 20) > 0; }();
    (void)made;
}

namespace {

// Every test, run alone or among the others, has the pool from its start.
struct Pool : ::testing::Environment {
    void SetUp() override { memory(); }
};
// GoogleTest owns and deletes the environment. Registering it from a namespace-scope initialiser
// gets it in place before main runs the tests.
[[maybe_unused]] ::testing::Environment* const pool = ::testing::AddGlobalTestEnvironment(new Pool);

} // namespace

std::string scratch(const std::string& name) {
    // A folder per test, since the tests run as processes side by side.
    static const std::string root = testscratch::make("imagelib-");
    std::string dir = root;
    // Outside a running test there is no test info and the path lies in the root itself. Inside
    // one it reads like root/Jpeg.CmykFile/cmyk.jpg.
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        dir += std::string("/") + info->test_suite_name() + "." + info->name();
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

Bytes load(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void save(const std::string& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool have(const char* tool) {
    return run(std::string("command -v ") + tool);
}

std::string convert() {
    return std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
}

const uint8_t* Image::bgra(int x, int y) const {
    // For 8 bits the pointer leads into this Image's palette, otherwise into its pixels, so it
    // must not outlive the Image.
    if (info.depth == 8) return info.palette[pixels[size_t(y) * size_t(info.width) + size_t(x)]];
    return &pixels[(size_t(y) * size_t(info.width) + size_t(x)) * 4];
}

Image decode(const PALDOMODULE& m, const std::string& path, int frame) {
    memory();
    Image img;
    FSTREAM* s = FSTREAM_openread(path.c_str());
    if (!s) return img;
    PALDOHANDLE* h = nullptr;
    if (m.open(&h, s, 0, 0)) {
        if (PALDOINFO* in = m.info(h, frame)) {
            std::memcpy(&img.info, in, sizeof(PALDOINFO));
            size_t bpp = size_t(in->depth / 8);
            // The 0xCD fill makes pixels that read leaves untouched stand out instead of passing
            // for black.
            img.pixels.assign(size_t(in->width) * size_t(in->height) * bpp, 0xCD);
            img.ok = m.read(h, in, img.pixels.data(), int(size_t(in->width) * bpp)) != 0;
            // The description comes from the pool and is the caller's to free; img.info keeps a
            // copy.
            MEM_mfree(in);
        }
    }
    if (h) m.close(h);
    FSTREAM_close(s);
    return img;
}

bool encode(const PALDOMODULE& m, const std::string& path, const PALDOINFO& info, const void* pixels, int pitch) {
    memory();
    FSTREAM* s = FSTREAM_openwrite(path.c_str());
    if (!s) return false;
    PALDOHANDLE* h = nullptr;
    bool ok = m.wopen(&h, s, 0, 1) != 0;
    if (ok) ok = m.write(h, &info, pixels, pitch) != 0;
    if (h) m.wclose(h);
    FSTREAM_close(s);
    return ok;
}

PALDOINFO describe(int width, int height, int depth) {
    PALDOINFO in;
    // Fields not set below stay zero, among them compression, subtype, alphabits and numcolours.
    std::memset(&in, 0, sizeof in);
    in.size = PALDO_INFOSIZE;
    in.version = PALDO_VERSION;
    in.width = width;
    in.height = height;
    in.depth = depth;
    in.srcdepth = depth == 32 ? 24 : 8;
    in.quality = 100;
    if (depth == 32) in.redbits = in.greenbits = in.bluebits = 8;
    return in;
}

Bytes magick_rgba(const std::string& path, int* width, int* height) {
    std::string raw = path + ".rgba", dims = path + ".dims";
    run(convert() + " '" + path + "' -depth 8 rgba:'" + raw + "'");
    // This can't go through run: the redirect run appends would come last and win, leaving the
    // dims file empty.
    std::system((convert() + " '" + path + "' -format '%w %h' info: > '" + dims + "' 2>/dev/null").c_str());
    std::ifstream d(dims);
    int w = 0, h = 0;
    d >> w >> h;
    if (width) *width = w;
    if (height) *height = h;
    return load(raw);
}

Bytes picture(int width, int height, int seed) {
    Bytes out(size_t(width) * size_t(height) * 4);
    std::mt19937 rng{unsigned(seed)};
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double u = double(x) / width, v = double(y) / height;
            double r = 128 + 100 * std::sin(6.0 * u + 2.0 * v + seed);
            double g = 120 + 90 * std::cos(4.0 * v - 3.0 * u * v);
            double b = 110 + 80 * std::sin(9.0 * u * v + 1.0);
            // One noise value serves all three colours, so the grain is grey and shifts a pixel by
            // at most 6 levels.
            int n = noise(rng);
            uint8_t* p = &out[(size_t(y) * size_t(width) + size_t(x)) * 4];
            auto clamp = [](double c) { return uint8_t(c < 0 ? 0 : c > 255 ? 255 : c); };
            p[0] = clamp(b + n), p[1] = clamp(g + n), p[2] = clamp(r + n), p[3] = 255;
        }
    return out;
}

} // namespace imgtest
