// The .pli model file: its header, its tables read in place through offsets
// (never pointers written into the image), the check that every offset,
// count and index of a file lies inside it, and the compilation of its
// primitives into driver vertices. Plain code over the bytes: the model
// library and the fuzz target share it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

constexpr int PLI_HEADERSIZE = 108;
constexpr int PLI_TABLES = 17;
enum PliTable : int {
    PLI_VERTEX = 0,
    PLI_NORMAL,
    PLI_UV,
    PLI_PRIMSHAPE,
    PLI_MATERIAL,
    PLI_MORPH,
    PLI_PART,
    PLI_GROUP,
    PLI_NODE,
    PLI_SEGMENT,
    PLI_INDEX,
    PLI_BLEND,
    PLI_UNUSED12,
    PLI_UNUSED13,
    PLI_COLOUR,
    PLI_UNUSED15,
    PLI_GROUPEXTRA,
};
// Element sizes of the tables, in file order (0: not read).
constexpr int PLI_ELEMENTSIZE[PLI_TABLES] = {12, 12, 8, 8, 28, 20, 20, 44, 12, 36, 2, 8, 0, 0, 4, 0, 4};

// Group flag bits.
enum : uint32_t {
    PLIG_CULL = 0x10,
    PLIG_UV = 0x80,
    PLIG_SHAPEPERPRIM = 0x10000,
    PLIG_UVPERVERTEX = 0x20000,
    PLIG_THIRDPERVERTEX = 0x40000,
    PLIG_COLOURPERVERTEX = 0x100000,
    PLIG_NORMALS = 0x200000,
};
// Material flag bits.
enum : uint32_t {
    PLIM_BIASMASK = 0xFF,
    PLIM_SHAPE = 0x200,
    PLIM_COPIED = 0x2000,
    PLIM_SHAPEUV = 0x8000,
    PLIM_GREY = 0x10000, // instance entries only
};

struct PliHeader {
    uint8_t flags = 0;        // byte 4
    int firstBlended = 0;     // 8
    int drawnCount = 0;       // 10
    int skinBase = 0;         // 12
    int blendCount = 0;       // 14
    int primCount = 0;        // 20
    int materialCount = 0;    // 24
    int morphCount = 0;       // 26
    int partCount = 0;        // 28
    int groupCount = 0;       // 30
    int nodeCount = 0;        // 32
    int alphaUsed = 0;        // 34
    int segmentCount = 0;     // 36
    int segMatrixCount = 0;   // 38
    uint32_t offset[PLI_TABLES] = {};
};

struct PliMaterial {
    char name[8];
    char texture[4];
    uint32_t flags;
    uint32_t word, colour, envColour;
};
struct PliMorph {
    char name[8];
    uint32_t count, firstIndex, firstDelta;
};
struct PliPart {
    char name[8];
    int firstGroup, groupCount;
    uint32_t link; // part number, 0 none
};
struct PliGroup {
    uint32_t flags;
    uint32_t shape;                           // element of the primitive-shape table
    uint32_t verts, uvs, third, colours, normals; // elements of the index table
    uint32_t extra;
    int perPrim;
    int material;
    int primCount;
    int firstPrim;
};
struct PliSegment {
    char name[8];
    int firstVertex, vertexCount, firstNormal, normalCount, firstSkin, skinCount;
    int originJoint, matrix;
    float pivot[3];
};
struct PliBlend {
    int a, b;
    float w;
};

// A loaded image and the reads of its tables. Valid only after PLI_Check
// said so; the reads do not check again.
struct PliFile {
    const uint8_t* data = nullptr;
    size_t size = 0;
    PliHeader h;

    template <class T>
    T raw(size_t at) const {
        T v;
        std::memcpy(&v, data + at, sizeof v);
        return v;
    }
    size_t at(int table, size_t element) const {
        return h.offset[table] + element * size_t(PLI_ELEMENTSIZE[table]);
    }
    bool has(int table) const { return h.offset[table] != 0; }
    // Whole elements the table can hold before the file ends.
    size_t capacity(int table) const;

    void vertex(size_t i, float out[3]) const { std::memcpy(out, data + at(PLI_VERTEX, i), 12); }
    void normal(size_t i, float out[3]) const { std::memcpy(out, data + at(PLI_NORMAL, i), 12); }
    void uv(size_t i, float out[2]) const { std::memcpy(out, data + at(PLI_UV, i), 8); }
    int primVertices(size_t shape) const { return data[at(PLI_PRIMSHAPE, shape) + 4]; }
    int index(size_t i) const { return raw<int16_t>(at(PLI_INDEX, i)); }
    uint32_t colour(size_t i) const { return raw<uint32_t>(at(PLI_COLOUR, i)); }
    PliMaterial material(int i) const;
    PliMorph morph(int i) const;
    PliPart part(int i) const;
    PliGroup group(int i) const;
    PliSegment segment(int i) const;
    PliBlend blend(int i) const;
    const char* nodeName(int i) const { return reinterpret_cast<const char*>(data + at(PLI_NODE, size_t(i))); }
    uint32_t nodeValue(int i) const { return raw<uint32_t>(at(PLI_NODE, size_t(i)) + 8); }

    // Entries of the position array an instance works on (its own copy):
    // every drawn vertex and the instance part of the table.
    int positionCount() const;
    // Entries of the renderer's position range a draw needs (the skin
    // vertices and the blend results).
    int scratchCount() const;
};

// Reads the header and checks the whole file: every table inside it, every
// count, range and index the library reads. True when the model can be used;
// otherwise why says what is wrong.
bool PLI_Check(const uint8_t* data, size_t size, PliFile* out, std::string* why);

// Names of 8 characters, compared over at most 8 without regard to case.
bool PLI_NameEqual(const char* stored, size_t storedLen, const char* name);

// One compiled primitive.
struct PliPrim {
    uint8_t count;    // vertices
    uint8_t page;     // texture page, 0xFF none
    uint8_t cull;     // 1: the group culls
    int8_t bias;      // depth bias while drawn
    uint32_t first;   // first entry in the compiled index list
    int32_t normals;  // index-table element of its normal indices, -1 none
    int group;
};

// The primitives compiled into driver vertices: one per distinct
// (position, material, texture coordinate, normal) combination, the drawn
// vertices first and each one's clones after them in source order.
struct PliCompiled {
    std::vector<PliPrim> prims;
    std::vector<uint32_t> indices;  // compiled vertex per primitive vertex
    std::vector<int32_t> cloneCount; // per drawn vertex
    std::vector<int32_t> remap;      // per compiled vertex: its drawn vertex
    std::vector<int32_t> cloneStart; // per drawn vertex: its first clone (compiled index)
    int drawn = 0;
    int total = 0;
    // Per compiled vertex, the texture coordinates of the texture pass.
    std::vector<float> u, v;
};

// Sized to the model: work tables grow with it, so no model overruns them.
void PLI_Compile(const PliFile& f, PliCompiled* out);
