// The speech index's reader: its header and its sorted directory of bank
// headers, checked against the file's size before anything is looked up. A
// code file of its own, so that its fuzz target builds it alone.
#include "sound/speech/pbp.h"

namespace {

constexpr int INDEX_WORDS = 22;

uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

const char* SPEECH_CheckIndex(const uint8_t* index, size_t size) {
    if (!index || size < INDEX_WORDS * 4) return "too short for its header";
    uint32_t n = u32(index + 21 * 4);
    if (n > (size - INDEX_WORDS * 4) / 16) return "directory runs past the end";
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = index + INDEX_WORDS * 4 + 16 * i;
        uint32_t len = u32(e + 4), off = u32(e + 8);
        if (len && (off > size || len > size - off)) return "bank header outside the file";
        if (i && u32(e) < u32(e - 16)) return "directory out of order";
    }
    return "";
}

int SPEECH_FindSample(const uint8_t* index, size_t size, int kind, int id, SpeechBankEntry* entry) {
    *entry = {nullptr, -1, 0, nullptr};
    if (*SPEECH_CheckIndex(index, size)) return -1;
    int n = int(u32(index + 21 * 4));
    if (n <= 0) return -1;
    uint32_t k = uint32_t(kind) << 24 | uint32_t(id & 0xFFFFFF);
    auto key = [&](int i) { return u32(index + INDEX_WORDS * 4 + 16 * size_t(i)); };
    int lo = 0, hi = n - 1, mid = hi >> 1;
    while (key(mid) != k && mid != lo && mid != hi) {
        if (key(mid) < k) lo = mid;
        else hi = mid;
        mid = (lo + hi) / 2;
    }
    int found = key(mid) == k ? mid : key(lo) == k ? lo : key(hi) == k ? hi : -1;
    if (found < 0) return -1;
    const uint8_t* e = index + INDEX_WORDS * 4 + 16 * size_t(found);
    if (u32(e + 4) == 0) return -1;
    *entry = {const_cast<uint8_t*>(index) + u32(e + 8), int32_t(u32(e + 4)), u32(e + 12), nullptr};
    return 0;
}
