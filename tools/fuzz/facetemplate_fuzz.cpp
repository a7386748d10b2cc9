// Fuzz target for the key-point template ("template.mrk"): any bytes as the
// file. A template the reader accepts holds its count of points, each inside
// the 500 x 400 template picture.
#include "arena/chars/facebuild.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A copy of exactly the size, so that the sanitizer sees a read past it.
    std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
    std::memcpy(image.get(), data, size);
    std::vector<float> xy;
    const char* why = nullptr;
    if (!FACE_ReadTemplate(image.get(), size, &xy, &why)) {
        if (!why || !*why) abort();
        return 0;
    }
    int32_t n = 0;
    std::memcpy(&n, image.get(), 4);
    if (xy.size() != 2 * size_t(n)) abort();
    for (size_t i = 0; i < xy.size(); i += 2)
        if (!(xy[i] >= 0 && xy[i] <= 500 && xy[i + 1] >= 0 && xy[i + 1] <= 400)) abort();
    return 0;
}
