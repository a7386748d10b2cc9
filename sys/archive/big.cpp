/*
 * Looks up entries in an archive directory held in memory and hands back their names, offsets or
 * data pointers. The look-ups all end in walk, which reads the header through BIG_kind,
 * BIG_dirsize and BIG_count and then steps from entry to entry; report turns its result into the
 * caller's outputs. BIG_findentry goes by the directory's own stated length, while BIG_findentryin
 * and BIG_whole also hold entries to a byte count from the caller. No state is kept between calls,
 * so each look-up starts again at the first entry.
 */
#include "sys/archive/archive.h"

#include <climits>
#include <cstring>
#include <string>

namespace {

const uint8_t* bytes_of(const void* p) {
    return static_cast<const uint8_t*>(p);
}

// Big-endian, for n up to 4: the bytes 01 02 with n = 2 give 0x0102, or 258.
uint32_t be(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// Keeps a 32-bit header field from turning negative as an int: 0x80000000 becomes INT_MAX.
int clamp_int(uint32_t v) {
    return v > uint32_t(INT_MAX) ? INT_MAX : int(v);
}

int lower(int c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// The name at p, of at most avail bytes with its terminator, equal to want
// without regard to case.
bool same_name(const char* p, size_t len, const char* want) {
    for (size_t i = 0; i < len; ++i)
        if (lower((unsigned char)p[i]) != lower((unsigned char)want[i]) || want[i] == 0) return false;
    // The loop passes when want merely starts with the entry's name: "abc" against "abcd" gets
    // here with want[3] = 'd' and fails.
    return want[len] == 0;
}

struct Found {
    const char* name = nullptr;
    uint32_t offset = 0, size = 0;
};

// The walk every look-up shares. dir_bytes bounds the directory; file_bytes
// bounds the data of the entries (SIZE_MAX when unknown).
Found walk(const void* dir, size_t dir_bytes, size_t file_bytes, const char* name, int index) {
    Found none;
    if (!dir || (!name && index < 0)) return none;
    int kind = BIG_kind(dir);
    if (kind == BIG_NONE) return none;
    const uint8_t* d = bytes_of(dir);
    const size_t header = kind == BIG_C0FB ? BIG_C0FBHEADER : BIG_BIGFHEADER;
    const int field = kind == BIG_C0FB ? 3 : 4;
    // The header must fit before the entries behind it are looked at.
    if (dir_bytes < header) return none;
    size_t end = (size_t)BIG_dirsize(dir);
    if (end > dir_bytes) end = dir_bytes;
    const int count = BIG_count(dir);
    size_t at = header;
    // Strictly less, so at least one byte is left for the name: in form 1 with at = 6 and end = 12
    // the two numbers fit but no terminator could, and the walk stops.
    for (int i = 0; i < count && at + 2 * field < end; ++i) {
        const uint8_t* e = d + at;
        uint32_t offset = be(e, field), size = be(e + field, field);
        const char* entry_name = reinterpret_cast<const char*>(e + 2 * field);
        size_t room = end - (at + 2 * field);
        const void* nul = std::memchr(entry_name, 0, room);
        if (!nul) return none; // the name runs past the directory: nothing after it can be read
        size_t len = size_t(static_cast<const char*>(nul) - entry_name);
        // A name takes precedence; index counts only when name is null.
        bool match = name ? same_name(entry_name, len, name) : i == index;
        if (match) {
            // Both values are returned as int, hence the first two tests. The size is compared
            // with what remains after the offset, since offset + size could wrap: with 100 file
            // bytes, offset 90 and size 20, 20 > 10 refuses the entry.
            bool fits = offset <= uint32_t(INT_MAX) && size <= uint32_t(INT_MAX) &&
                        (file_bytes == SIZE_MAX || (offset <= file_bytes && size <= file_bytes - offset));
            // The first match decides: a later entry of the same name is not tried.
            if (!fits) return none;
            return Found{entry_name, offset, size};
        }
        // Entries are packed without padding: in form 1 the name "ab" makes an entry of 6 + 2 + 1
        // = 9 bytes.
        at += 2 * field + len + 1;
    }
    return none;
}

// A default Found yields null, 0 and 0, which is the not-found answer.
const char* report(const Found& f, int* offset, int* size) {
    if (offset) *offset = int(f.offset);
    if (size) *size = int(f.size);
    return f.name;
}

} // namespace

int BIG_kind(const void* data) {
    if (!data) return BIG_NONE;
    const uint8_t* d = bytes_of(data);
    if (d[0] == 0xC0 && d[1] == 0xFB) return BIG_C0FB;
    // Byte by byte: a short block must not be read past its first mismatch.
    if (d[0] == 'B' && d[1] == 'I' && d[2] == 'G' && d[3] == 'F') return BIG_BIGF;
    return BIG_NONE;
}

int BIG_dirsize(const void* dir) {
    switch (BIG_kind(dir)) {
    case BIG_C0FB:
        return int(be(bytes_of(dir) + 2, 2)) + 4;
    case BIG_BIGF:
        return clamp_int(be(bytes_of(dir) + 12, 4));
    default:
        return 0;
    }
}

int BIG_count(const void* dir) {
    switch (BIG_kind(dir)) {
    case BIG_C0FB:
        return int(be(bytes_of(dir) + 4, 2));
    case BIG_BIGF:
        return clamp_int(be(bytes_of(dir) + 8, 4));
    default:
        return 0;
    }
}

const char* BIG_findentry(const void* dir, const char* name, int index, int* offset, int* size) {
    size_t bytes = BIG_kind(dir) ? size_t(BIG_dirsize(dir)) : 0;
    // SIZE_MAX marks the file's size as unknown, so the data's place is checked only against the
    // int range.
    return report(walk(dir, bytes, SIZE_MAX, name, index), offset, size);
}

const char* BIG_findentryin(const void* archive, size_t bytes, const char* name, int index, int* offset,
                            int* size) {
    // The signature alone needs 2 (form 1) or 4 bytes.
    if (bytes < 4) return report(Found{}, offset, size);
    return report(walk(archive, bytes, bytes, name, index), offset, size);
}

int BIG_whole(const void* archive, size_t bytes) {
    if (!archive || bytes < 4) return 0;
    const int kind = BIG_kind(archive);
    if (kind == BIG_NONE || bytes < size_t(kind == BIG_C0FB ? BIG_C0FBHEADER : BIG_BIGFHEADER)) return 0;
    const int count = BIG_count(archive);
    if (size_t(BIG_dirsize(archive)) > bytes) return 0;
    // A count larger than the entries present fails here, because the walk finds nothing at the
    // first surplus index.
    for (int i = 0; i < count; ++i)
        if (!BIG_findentryin(archive, bytes, nullptr, i, nullptr, nullptr)) return 0;
    return 1;
}

const char* BIG_locateentry(const void* dir, const char* name, int index, int* offset, int* size) {
    return BIG_findentry(dir, name, index, offset, size);
}

int BIG_entryoffset(const void* dir, const char* name) {
    int offset = 0;
    // A null name selects entry 0 here, as the index passed is 0.
    BIG_findentry(dir, name, 0, &offset, nullptr);
    return offset;
}

void* BIG_locate(const void* archive, const char* name) {
    // Without this test a null name would fetch entry 0 by its index.
    if (!name) return nullptr;
    int offset = 0;
    if (!BIG_findentry(archive, name, 0, &offset, nullptr)) return nullptr;
    // Points into the caller's archive, nothing is copied; it is good only as long as that memory
    // is.
    return const_cast<uint8_t*>(bytes_of(archive)) + offset;
}

void* BIG_entrybyindex(const void* archive, int index) {
    int offset = 0;
    if (!BIG_findentry(archive, nullptr, index, &offset, nullptr)) return nullptr;
    return const_cast<uint8_t*>(bytes_of(archive)) + offset;
}

char* BIG_entryname(const void* dir, int index, char* buffer, size_t size) {
    if (!buffer || size == 0) return nullptr;
    buffer[0] = 0;
    const char* name = BIG_findentry(dir, nullptr, index, nullptr, nullptr);
    if (!name) return nullptr;
    size_t len = std::strlen(name); // terminated: the walk checked it
    // With size 4 the name "abcdef" is cut to "abc", leaving room for the terminator.
    if (len >= size) len = size - 1;
    std::memcpy(buffer, name, len);
    buffer[len] = 0;
    return buffer;
}

// out needs one slot more than the list has commas: "a,b,c" fills three, and an empty list still
// writes out[0].
void* BIG_locatemany(const void* archive, const char* list, void** out) {
    void* last = nullptr;
    if (!list || !out) return nullptr;
    const char* p = list;
    for (int slot = 0;; ++slot) {
        const char* comma = std::strchr(p, ',');
        size_t len = comma ? size_t(comma - p) : std::strlen(p);
        std::string name(p, len);
        out[slot] = BIG_locate(archive, name.c_str());
        if (out[slot]) last = out[slot];
        if (!comma) break;
        p = comma + 1;
    }
    return last;
}
