// Models read from .pli files and their placed instances: loading and
// checking the file, preparing it for drawing on its first instance, name
// look-ups, and an instance's materials, morph targets, transforms,
// lighting and drawing through the renderer and the render-state device.
// Game thread only.
#pragma once
#include "engine/math/vecmath.h"
#include "engine/plissen/plifile.h"
#include "gfx/vortel/vortel_iface.h"

#include <cstdint>
#include <string>
#include <vector>

class CPliInstance;
class CPliSkeleton;
class CPliSkeletonInstance;
class CTexGroup;
struct TexShapeEntry;

// Model flag bits.
enum : uint32_t {
    PLI_MODELCREATION = 0x7,  // from the file's header byte 4
    PLI_MODELANYCREATION = 0x8,
    PLI_BOUNDTOSKELETON = 0x20,
    PLI_MODELATTACHED = 0x80,
};
// Creation flags of an instance.
enum : uint32_t {
    PLI_OWNVERTICES = 0x1,
    PLI_LIGHTING = 0x2,
    PLI_SECONDARRAY = 0x4,
    PLI_SEGMENTMATRICES = 0x40,
};
// Header byte 4: the vertices are already relative to their bones.
constexpr uint8_t PLI_BONERELATIVE = 0x10;

// A driver vertex as the compiled array holds it: 32 bytes apart.
struct PliVertex {
    float x, y, z, rhw;
    uint32_t colour, colour2;
    float u, v;
};
static_assert(sizeof(PliVertex) == VORTELVERTEX_SIZE);

// The prepared model: compiled primitives and the arrays the draws share.
struct PliPrepared {
    PliCompiled c;
    std::vector<PliVertex> vertices; // drawn then clones
    std::vector<PliVertex> second;   // creation flag 4
    std::vector<uint8_t> codes;      // outcode per compiled vertex
    std::vector<uint8_t> lit;        // lit state per compiled vertex
    int rangeCount = 0;              // renderer entries a draw needs
};

class CPliModel {
  public:
    CPliModel() = default;
    // Loads name (see PLI_LoadModelFile); Loaded() says whether it worked.
    CPliModel(const char* name, int heap);
    virtual ~CPliModel();
    CPliModel(const CPliModel&) = delete;
    CPliModel& operator=(const CPliModel&) = delete;

    bool Load(const char* name, int heap);
    // Takes a loaded image (of size bytes, checked) and owns it from here:
    // false, with the image freed, when it is no usable model.
    bool Attach(void* image, size_t size);
    bool Loaded() const { return m_image != nullptr; }
    const std::string& Error() const { return m_error; }

    CPliInstance* NewInstance(int heap, uint32_t creation, const CMatrix4* world);

    int FindMaterial(const char* name) const;
    int FindMorphTarget(const char* name) const;
    int FindPart(const char* name) const;
    int32_t FindNode(const char* name) const;
    int FindSegment(const char* name) const;
    // out: at least 14 ints. 1, or 0 for an index outside the model.
    int GetPrimitiveInfo(int primitive, int* out) const;

    const PliFile& File() const { return m_file; }
    const PliHeader& Header() const { return m_file.h; }
    uint32_t Flags() const { return m_flags; }
    void SetFlags(uint32_t f) { m_flags = f; }
    int InstanceCount() const { return m_instances; }
    PliPrepared* Prepared() const { return m_prepared; }
    // The model's vertex positions (drawn and instance part, then morph
    // deltas are read from the file): binding to a skeleton rewrites them.
    std::vector<CVector3>& Positions() { return m_positions; }
    const std::vector<CVector3>& Normals() const { return m_normals; }
    std::vector<CVector3>& MutableNormals() { return m_normals; }
    // The skeleton the model is bound to (CPliSkeleton::BindModel).
    CPliSkeleton* Skeleton() const { return m_skeleton; }
    void SetSkeleton(CPliSkeleton* s) { m_skeleton = s; }
    // Segment pivot and matrix index, as binding may rewrite them.
    std::vector<PliSegment>& Segments() { return m_segments; }

    void Prepare(uint32_t creation);

  private:
    friend class CPliInstance;
    void Release();

    uint32_t m_flags = 0;
    int m_instances = 0;
    CPliSkeleton* m_skeleton = nullptr;
    void* m_image = nullptr;
    PliFile m_file;
    PliPrepared* m_prepared = nullptr;
    std::vector<CVector3> m_positions;
    std::vector<CVector3> m_normals;
    std::vector<PliSegment> m_segments;
    std::string m_error;
};

// Loads a model file ("name.pli" when the name has no '.' after its first
// character), unpacking a packed one, into a block of the heap. Null, with a
// message on the graphics channel, when it cannot be read or is no model.
void* PLI_LoadModelFile(const char* name, int heap, size_t* size);
void PLI_FreeModelFile(void* image);

// Instance flag bits.
enum : uint32_t {
    PLII_LIT = 0x1,
    PLII_OWNVERTICES = 0x2,
    PLII_SECONDARRAY = 0x8,
    PLII_MATRIXSET = 0x10,
    PLII_PLACED = 0x20,
    PLII_POSITIONSET = 0x40,
    PLII_DRAWING = 0x80,
    PLII_SKINNED = 0x100,
    PLII_SEGMENTS = 0x200,
    PLII_OUTSIDE = 0x400,
    PLII_CLIPPED = 0x800,
};

struct PliMaterialEntry {
    uint32_t word = 0;
    uint32_t colour = 0;
    uint32_t envColour = 0;
    uint32_t flags = 0;
    const void* shape = nullptr;
    uint32_t spare[4] = {};
    int page = 0xFF;
};

class CPliInstance {
  public:
    CPliInstance(CPliModel* model, uint32_t creation, int heap, const CMatrix4* world);
    virtual ~CPliInstance();
    CPliInstance(const CPliInstance&) = delete;
    CPliInstance& operator=(const CPliInstance&) = delete;

    void SetMatrix(const CMatrix4& m);
    void SetOrientation(const CMatrix4& m);
    void SetPosition(const CVector3& v);
    void SetPositionFromMatrix(const CMatrix4& m);

    void ResetMaterials();
    void SetMaterialColour(int material, uint32_t colour);
    void SetMaterialValue(int material, uint32_t value);
    // Binds a texture-page shape to a material: its page into the material's
    // primitives and, for materials with relative coordinates, its rectangle
    // into their texture coordinates.
    void SetMaterialShape(int material, const TexShapeEntry* shape);
    // Binds the group's shapes to the materials that take one by name; the
    // number bound.
    int BindShapes(const CTexGroup* group);
    void SetVertexColours(float intensity);
    void SetAlpha(float intensity);
    void SetDepth(float z);
    void SetVertexUV(int vertex, float u, float v);
    void GetVertexUV(int vertex, float* u, float* v) const;

    // Morph targets change the instance's own vertex copy only: without one
    // (creation flag 1) they change nothing and return false.
    bool ResetVertices();
    bool SetMorphTarget(int target, float weight);
    bool AddMorphTarget(int target, float weight);

    // Skinning: the world matrix and the bone matrices (view space, one per
    // bone, as a posed skeleton gives them) that the segments follow.
    void BindBones(CMatrix4* world, CMatrix4* bones, int boneCount, CPliSkeletonInstance* owner = nullptr);

    // Mode-1 colours (material x the renderer's ambient) into the compiled
    // vertices now; the world's light groups bake them into unlit instances.
    void LightAmbient();

    void BeginDraw(uint32_t clipMode);
    void EndDraw();
    void DrawPart(int part);
    void Draw();

    uint32_t Flags() const { return m_flags; }
    CPliModel* Model() const { return m_model; }
    CMatrix4* World() const { return m_world; }
    CMatrix4* SegmentMatrices() const { return m_segMatrices; }
    std::vector<CVector3>& OwnPositions() { return m_own; }
    const PliMaterialEntry& Material(int i) const { return m_materials[size_t(i)]; }
    void SetPartVisible(int part, bool on) { m_visible[size_t(part)] = on ? 1 : 0; }

  private:
    const std::vector<CVector3>& PositionsInUse() const;
    bool ApplyMorph(int target, float weight, bool fromRest);
    void TransformPlain();
    void TransformSegments(bool skinned);
    void Classify();
    void DrawGroups(int first, int count);
    void PrepareLighting();
    void LightPrim(const PliPrim& prim);
    void LightEnvironment(const PliPrim& prim);
    void DrawEnvironment(int count, const uint32_t* indices, bool clipped, bool quads);

    CPliModel* m_model;
    CPliSkeletonInstance* m_skeleton = nullptr;
    CMatrix4* m_world;
    CMatrix4* m_segMatrices = nullptr;
    int m_segMatrixCount = 0;
    uint32_t m_flags = 0;
    std::vector<PliMaterialEntry> m_materials;
    std::vector<CVector3> m_own;
    CMatrix4 m_identity;
    std::vector<CMatrix4> m_segStore;
    float m_ambientCache[3] = {9999.0f, 9999.0f, 9999.0f};
    uint32_t m_savedLit = 0;
    int m_modeCache = -1;
    std::vector<uint8_t> m_visible;
    uint32_t m_clipMode = 0;
    bool m_rangePushed = false;
    int m_lastBias = 0x7FFFFFFF;
    // Lighting of the current draw.
    CVector3 m_lightL, m_envU, m_envV;
    bool m_viewNormals = false;
    const PliMaterialEntry* m_material = nullptr;
};
