/*
 * Reads a quad file in two stages. RIP_Read checks every header and notes where each section's
 * elements begin, copying only the headers. RIP_GetQuad later decodes single elements straight
 * from the caller's bytes, so that image must outlive the RipFile.
 */
#include "match/net/rip.h"

#include <cstring>

namespace {

int32_t le32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

float lefloat(const uint8_t* p) {
    uint32_t bits = uint32_t(le32(p));
    float f;
    // Copied bytewise, since reading an integer's storage through a float pointer is undefined.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

RinkVec levec(const uint8_t* p) {
    return {lefloat(p), lefloat(p + 4), lefloat(p + 8)};
}

} // namespace

bool RIP_Read(const void* data, int size, RipFile* file, std::string* error) {
    file->image = nullptr;
    file->size = 0;
    file->sections.clear();
    const auto* image = static_cast<const uint8_t*>(data);
    if (!image || size < 4) {
        *error = "too short for a section count";
        return false;
    }
    int32_t n = le32(image);
    if (n < 0) {
        *error = "negative section count";
        return false;
    }
    // Worked in 64 bits because a large count times 40 would overflow an int. The check also
    // bounds the allocation below by the file's size.
    int64_t elementsAt = 4 + int64_t(n) * RIP_HEADERSIZE;
    if (elementsAt > size) {
        *error = "the section headers run past the end of the file";
        return false;
    }
    std::vector<RipSection> sections(static_cast<size_t>(n));
    int64_t offset = elementsAt;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* h = image + 4 + int64_t(i) * RIP_HEADERSIZE;
        RipSection& s = sections[size_t(i)];
        // Names are later used as C strings in messages and in strcmp, so each needs its zero
        // within 32 bytes.
        if (!std::memchr(h, 0, RIP_NAMESIZE)) {
            *error = "section " + std::to_string(i) + " has an unterminated name";
            return false;
        }
        std::memcpy(s.name, h, RIP_NAMESIZE);
        s.count = le32(h + RIP_NAMESIZE);
        if (s.count < 0) {
            *error = std::string("section \"") + s.name + "\" has a negative element count";
            return false;
        }
        int64_t end = offset + int64_t(s.count) * RIP_ELEMENTSIZE;
        if (end > size) {
            *error = std::string("the elements of section \"") + s.name + "\" run past the end of the file";
            return false;
        }
        s.first = uint32_t(offset);
        // Sections lie back to back. With two headers the elements start at 4 + 80 = 84; three
        // quads in the first section put the second at 84 + 288 = 372.
        offset = end;
    }
    // Filled in only once all sections pass, so a failed read leaves an empty file.
    file->image = image;
    file->size = size;
    file->sections = std::move(sections);
    return true;
}

const RipSection* RIP_FindSection(const RipFile& file, const char* name) {
    const RipSection* found = nullptr;
    for (const RipSection& s : file.sections)
        if (std::strcmp(s.name, name) == 0) found = &s;
    return found;
}

RipQuad RIP_GetQuad(const RipFile& file, const RipSection& section, int i) {
    // i is not checked here; the caller keeps it within the section's count.
    const uint8_t* e = file.image + section.first + int64_t(i) * RIP_ELEMENTSIZE;
    RipQuad q;
    for (int k = 0; k < 4; ++k) q.v[k] = levec(e + 4 + 12 * k);
    for (int k = 0; k < 4; ++k) q.uv[k][0] = lefloat(e + 52 + 8 * k), q.uv[k][1] = lefloat(e + 56 + 8 * k);
    q.normal = levec(e + 84);
    return q;
}
