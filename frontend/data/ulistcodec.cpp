// The user list's bytes apart from the file handling: the header check, the
// record's fields and the scramble with its check sum. Kept alone so that
// the fuzz target reads files through exactly this code.
#include "frontend/data/ulist.h"

#include <cstring>

namespace {

constexpr int SCRAMBLE_FROM = 36, SUM_AT = 294, FLAGS_AT = 6, NAME_AT = 8;

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}

// The scramble: every byte from 36 up to the sum, XORed with a key stream
// that depends on its offset. Its own inverse.
void xor_stream(uint8_t* b) {
    uint8_t key = 0xA7;
    for (int i = SCRAMBLE_FROM; i < SUM_AT; ++i) {
        key = uint8_t(key * 29 + 0x3B + i);
        b[i] ^= key;
    }
}

// The sum of the plain record: a 16-bit rotate-and-add over every byte before
// it, the flags byte counted as zero (it changes with the storing).
uint16_t sum_of(const uint8_t* b) {
    uint16_t s = 0x1D0F;
    for (int i = 0; i < SUM_AT; ++i) s = uint16_t(((s << 1) | (s >> 15)) + (i == FLAGS_AT ? 0 : b[i]));
    return s;
}

void read_header(const uint8_t* b, UserListHeader* h) {
    h->version = int32_t(get32(b)), h->signature = int32_t(get32(b + 4));
    h->slots = int32_t(get32(b + 8)), h->inUse = int32_t(get32(b + 12));
}

// The header's counts against the file's size, and every name ending within
// its field.
bool sound_image(const uint8_t* image, int size, UserListHeader* h) {
    if (size < ULIST_HEADERSIZE) return false;
    read_header(image, h);
    if (h->version != ULIST_VERSION || h->signature != ULIST_SIGNATURE) return false;
    if (h->slots < 0 || h->inUse < 0 || h->inUse > h->slots) return false;
    if (int64_t(h->slots) > (int64_t(size) - ULIST_HEADERSIZE) / ULIST_RECORDSIZE) return false;
    for (int s = 0; s < h->slots; ++s)
        if (!std::memchr(image + ULIST_HEADERSIZE + s * ULIST_RECORDSIZE + NAME_AT, 0, ULIST_NAMESIZE)) return false;
    return true;
}

} // namespace

bool ULIST_CheckImage(const uint8_t* image, int size, UserListHeader* header) {
    UserListHeader h{};
    const bool ok = image && size >= 0 && sound_image(image, size, &h);
    if (header) *header = h;
    return ok;
}

void ULIST_Encode(const UserRecord* r, uint8_t b[ULIST_RECORDSIZE]) {
    std::memset(b, 0, ULIST_RECORDSIZE);
    put32(b, uint32_t(r->slot));
    put16(b + 4, uint16_t(r->state));
    b[FLAGS_AT] = r->flags;
    std::memcpy(b + NAME_AT, r->name, ULIST_NAMESIZE);
    std::memcpy(b + 21, r->data, sizeof r->data);
    for (int n = 0; n < ULIST_ASSIGNMENTS; ++n) put16(b + 208 + 2 * n, r->keys[n]);
    put16(b + 248, uint16_t(r->keyValue));
    for (int n = 0; n < ULIST_ASSIGNMENTS; ++n) put16(b + 250 + 2 * n, r->buttons[n]);
    put16(b + 290, uint16_t(r->buttonValue));
    put16(b + 292, uint16_t(r->device));
    put16(b + SUM_AT, r->sum);
}

bool ULIST_Decode(const uint8_t b[ULIST_RECORDSIZE], UserRecord* r) {
    r->slot = int32_t(get32(b));
    r->state = int16_t(get16(b + 4));
    r->flags = b[FLAGS_AT];
    std::memcpy(r->name, b + NAME_AT, ULIST_NAMESIZE);
    std::memcpy(r->data, b + 21, sizeof r->data);
    for (int n = 0; n < ULIST_ASSIGNMENTS; ++n) r->keys[n] = get16(b + 208 + 2 * n);
    r->keyValue = int16_t(get16(b + 248));
    for (int n = 0; n < ULIST_ASSIGNMENTS; ++n) r->buttons[n] = get16(b + 250 + 2 * n);
    r->buttonValue = int16_t(get16(b + 290));
    r->device = int16_t(get16(b + 292));
    r->sum = get16(b + SUM_AT);
    return std::memchr(r->name, 0, ULIST_NAMESIZE) != nullptr;
}

void ULIST_Scramble(uint8_t b[ULIST_RECORDSIZE]) {
    put16(b + SUM_AT, sum_of(b));
    xor_stream(b);
    b[FLAGS_AT] = uint8_t((b[FLAGS_AT] | ULIST_SCRAMBLED) & ~ULIST_BADSUM);
}

void ULIST_Unscramble(uint8_t b[ULIST_RECORDSIZE]) {
    if (!(b[FLAGS_AT] & ULIST_SCRAMBLED)) return;
    uint8_t work[ULIST_RECORDSIZE];
    std::memcpy(work, b, sizeof work);
    xor_stream(work);
    work[FLAGS_AT] = uint8_t(work[FLAGS_AT] & ~ULIST_SCRAMBLED);
    if (sum_of(work) != get16(work + SUM_AT)) work[FLAGS_AT] |= ULIST_BADSUM;
    std::memcpy(b, work, sizeof work);
}
