// The readers of the face files that come from outside the program: the
// facial animation ("facial.ani"), the key-point template ("template.mrk")
// and the per-vertex moves a face's shape file carries. A code file of its
// own, so that their fuzz targets build it alone.
#include "arena/chars/face.h"
#include "arena/chars/facebuild.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The last entry, 53, is also the largest: FACE_ParseAnim tests the data against it alone.
constexpr int kExpressionFrames[FACE_EXPRESSIONS] = {5, 46, 33, 23, 53};

uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

int FACE_ExpressionFrame(int k) {
    return k >= 0 && k < FACE_EXPRESSIONS ? kExpressionFrames[k] : -1;
}

// The header gives the bytes a frame at offset 0 and the clip table's offset at 8; a table entry
// is a frame count and an offset from the start of the file. The result keeps a pointer into data,
// so the bytes must outlive it. On failure *out is left as it was.
bool FACE_ParseAnim(const uint8_t* data, size_t size, FacialAnim* out, const char** why) {
    auto fail = [&](const char* w) {
        if (why) *why = w;
        return false;
    };
    if (!data || size < 12) return fail("shorter than its header");
    const uint32_t F = rd32(data);
    const uint32_t table = rd32(data + 8);
    if (F < FACE_MORPHS || F > 4096) return fail("frame size below 31 or absurd");
    // Summed in 64 bits, so that an offset near 4 GB cannot wrap round and pass.
    if (uint64_t(table) + uint64_t(FACE_CLIPS) * 8 > size) return fail("clip table outside the file");
    FacialAnim a;
    a.data = data;
    a.size = size;
    a.frameBytes = int(F);
    for (int c = 0; c < FACE_CLIPS; ++c) {
        const uint8_t* e = data + table + 8 * size_t(c);
        const int32_t n = int32_t(rd32(e));
        const uint32_t at = rd32(e + 4);
        if (n < 0 || uint64_t(at) + uint64_t(n) * F > size) return fail("a clip's frames outside the file");
        a.clipFrames[c] = n;
        a.clipOffset[c] = at;
    }
    // Clip 0's offset was checked against the size above, so the difference cannot go below zero.
    // A last partial frame is dropped: 98900 bytes at 31 a frame make 3190 frames.
    a.poseFrames = int((size - a.clipOffset[0]) / F);
    if (a.poseFrames <= kExpressionFrames[4]) return fail("fewer pose frames than the expressions need");
    *out = a;
    return true;
}

bool FACE_ReadTemplate(const uint8_t* data, size_t size, std::vector<float>* xy, const char** why) {
    auto fail = [&](const char* w) {
        if (why) *why = w;
        return false;
    };
    if (!data || size < 4) return fail("shorter than its count");
    int32_t n = 0;
    std::memcpy(&n, data, 4);
    if (n < 1 || n > 4096) return fail("a key-point count outside 1-4096");
    if (size < 4 + 8 * size_t(n)) return fail("fewer key points than its count");
    xy->assign(size_t(n) * 2, 0.0f);
    std::memcpy(xy->data(), data + 4, 8 * size_t(n));
    for (int i = 0; i < n; ++i) {
        const float x = (*xy)[size_t(2 * i)], y = (*xy)[size_t(2 * i + 1)];
        // Written as a negated range test so that a NaN, which fails every comparison, is refused
        // too. By now *xy is already filled, so a caller must go by the result.
        if (!(x >= 0.0f && x <= 500.0f && y >= 0.0f && y <= 400.0f)) return fail("a key point outside its picture");
    }
    return true;
}

std::vector<FaceMove> FACE_ReadMoves(const uint8_t* spots, int fileBytes, const void* file, size_t vertices) {
    std::vector<FaceMove> moves;
    const uint8_t* base = static_cast<const uint8_t*>(file);
    // The count is read from the four bytes before spots, so spots must lie at least that far into
    // the block.
    if (!spots || !base || fileBytes <= 0 || spots < base + 4 || spots > base + fileBytes) return moves;
    // The count comes from the file: the records read stop at its end.
    const size_t room = size_t(base + fileBytes - spots) / 8;
    size_t n = std::min<size_t>(rd32(spots - 4), vertices);
    if (n > room) n = room;
    moves.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* r = spots + 8 * i;
        // The order matches the words FACE_UVRecords packs: dx and u share the first, dy and v the
        // second.
        auto s16 = [&](int k) { return int16_t(uint16_t(r[2 * k] | r[2 * k + 1] << 8)); };
        moves[i] = FaceMove{s16(0), s16(1), s16(2), s16(3)};
    }
    return moves;
}
