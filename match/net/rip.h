// The .rip quad-mesh file: named sections of quads, each quad four vertices
// (x, height, depth), four texture coordinates and a face normal.
//
//   0            section count N (int32)
//   4            N headers of 40 bytes: name (32, NUL-terminated), element
//                count (int32), 4 bytes reserved
//   4 + 40 N     96-byte elements of all sections, in header order: 4 bytes
//                reserved, vertices A-D (12 floats), texture coordinates A-D
//                (8 floats), normal (3 floats)
//
// Little-endian throughout. The reader checks every count against the file
// and leaves the file's bytes as they are: each section's first element is
// kept in a side table beside the image.
#pragma once
#include "match/rink/geom.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int RIP_HEADERSIZE = 40;
constexpr int RIP_ELEMENTSIZE = 96;
constexpr int RIP_NAMESIZE = 32;

struct RipSection {
    char name[RIP_NAMESIZE];
    int32_t count;
    uint32_t first; // offset of its first element in the image
};

struct RipQuad {
    RinkVec v[4];    // A, B, C, D
    float uv[4][2];  // texture coordinates of A-D
    RinkVec normal;  // as stored
};

// A read file: the image (not owned) and its side table.
struct RipFile {
    const uint8_t* image = nullptr;
    int size = 0;
    std::vector<RipSection> sections;
};

// Reads the file's sections; false with the reason in error (the image is
// never written).
bool RIP_Read(const void* data, int size, RipFile* file, std::string* error);
// The last section of that exact name, or null.
const RipSection* RIP_FindSection(const RipFile& file, const char* name);
// Element i of a section (0 <= i < count).
RipQuad RIP_GetQuad(const RipFile& file, const RipSection& section, int i);
