// Fuzz target for the facial animation ("facial.ani"): any bytes as the
// file. A file the reader accepts is read as the face packs read it: every
// frame of every clip, every pose frame and the expression frames, each of
// its 31 weights, all inside the file.
#include "arena/chars/face.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

volatile float g_sink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A copy of exactly the size, so that the sanitizer sees a read past it.
    std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
    std::memcpy(image.get(), data, size);
    FacialAnim a;
    const char* why = nullptr;
    if (!FACE_ParseAnim(image.get(), size, &a, &why)) {
        if (!why || !*why) abort(); // a refusal always says why
        return 0;
    }
    if (a.frameBytes < FACE_MORPHS || a.poseFrames <= 0) abort();
    float sum = 0;
    auto frame = [&](const uint8_t* f) {
        for (int i = 0; i < FACE_MORPHS; ++i) sum += FACE_FrameWeight(f, i);
    };
    for (int c = 0; c < FACE_CLIPS; ++c)
        for (int f = 0; f < a.clipFrames[c]; ++f) frame(a.data + a.clipOffset[c] + size_t(f) * size_t(a.frameBytes));
    for (int p = 0; p < a.poseFrames; ++p) frame(a.data + a.clipOffset[0] + size_t(p) * size_t(a.frameBytes));
    for (int k = 0; k < FACE_EXPRESSIONS; ++k) {
        const int p = FACE_ExpressionFrame(k);
        if (p < 0 || p >= a.poseFrames) abort();
        frame(a.data + a.clipOffset[0] + size_t(p) * size_t(a.frameBytes));
    }
    g_sink = sum;
    return 0;
}
