/*
 * Loads model images, prepares their shared vertices and lets instances place, colour, texture and
 * morph them. A CPliModel owns the image and unpacks positions, normals and segments from it;
 * creating the first instance compiles the primitives into one PliPrepared. Instances keep their
 * own material entries, matrices and, on request, positions, but their colour, depth and
 * texture-coordinate setters write into the model's one PliPrepared, so the last writer is seen by
 * all instances of that model. An instance points back to its model and must be destroyed before
 * it.
 */
#include "engine/plissen/plimodel.h"

#include "engine/plissen/renderer.h"
#include "engine/texpage/texpage.h"
#include "gfx/clip/clip.h"
#include "gfx/dtex/dtex.h"
#include "gfx/render/render.h"
#include "gfx/vortel/vortel.h"
#include "gfx/xform/xform.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"
#include "sys/print/print.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int CHANNEL_GRAPHICS = 4;

// A null name matches nothing, so the Find methods answer it with -1.
bool nameEqual(const char* stored, const char* name) {
    return name && PLI_NameEqual(stored, 8, name);
}

} // namespace

// ---------------------------------------------------------------------------
// Files

void* PLI_LoadModelFile(const char* name, int heap, size_t* size) {
    // The caller owns the returned image and gives it back through PLI_FreeModelFile or hands it
    // to CPliModel::Attach. A null result means that nothing is left allocated; size is optional
    // and is written only on success.
    if (!name || !*name) return nullptr;
    std::string path = name;
    // The rule looks at the file's own name, so that a folder with a '.' in
    // its name does not count as an extension.
    size_t base = path.find_last_of("/\\");
    // The search for a dot starts one past the first character, so a leading dot does not count as
    // an extension either. "cars.v2/coupe" becomes "cars.v2/coupe.pli", while "coupe.bin" stays as
    // it is.
    base = base == std::string::npos ? 0 : base + 1;
    if (path.find('.', base + 1) == std::string::npos) path += ".pli";
    // A positive unpacked size selects the unpacking load below; otherwise the plain file size is
    // used. The same test has to pick both the size and the loader, or the buffer would not fit
    // the data.
    int unpacked = FILE_tryunpacksize(path.c_str());
    int bytes = unpacked > 0 ? unpacked : FILE_trysize(path.c_str());
    if (bytes <= 0) {
        PRINT_printf(CHANNEL_GRAPHICS, "PLI_LoadModelFile - %s: cannot be read.\n", path.c_str());
        return nullptr;
    }
    void* image = MEM_alloc("PLIMODEL", bytes, heap);
    if (!image) return nullptr;
    int got = unpacked > 0 ? FILE_tryloadpackat(path.c_str(), image, bytes)
                           : FILE_tryloadat(path.c_str(), image, bytes);
    // A short read is treated like a missing file, because the check that follows relies on all
    // the bytes being there.
    if (got != bytes) {
        PRINT_printf(CHANNEL_GRAPHICS, "PLI_LoadModelFile - %s: cannot be read.\n", path.c_str());
        MEM_free(image);
        return nullptr;
    }
    std::string why;
    // Checked here without keeping the parsed PliFile, for callers that use the raw image. Attach
    // runs the check again to obtain the header.
    if (!PLI_Check(static_cast<const uint8_t*>(image), size_t(bytes), nullptr, &why)) {
        PRINT_printf(CHANNEL_GRAPHICS, "PLI_LoadModelFile - %s: not a model (%s).\n", path.c_str(), why.c_str());
        MEM_free(image);
        return nullptr;
    }
    if (size) *size = size_t(bytes);
    return image;
}

void PLI_FreeModelFile(void* image) {
    if (image) MEM_free(image);
}

// ---------------------------------------------------------------------------
// Model

CPliModel::CPliModel(const char* name, int heap) {
    // A failed load is not reported from here: the model stays empty, m_error holds a reason and
    // NewInstance returns null.
    Load(name, heap);
}

CPliModel::~CPliModel() {
    Release();
}

// Leaves the model empty and may be called repeatedly. m_file points into the image, so it is
// reset together with it. The skeleton is only forgotten and not deleted.
void CPliModel::Release() {
    delete m_prepared;
    m_prepared = nullptr;
    PLI_FreeModelFile(m_image);
    m_image = nullptr;
    m_file = PliFile{};
    m_skeleton = nullptr;
    m_positions.clear();
    m_normals.clear();
    m_segments.clear();
}

// A failed load also drops the model held before, so the old one cannot be mistaken for the new.
bool CPliModel::Load(const char* name, int heap) {
    size_t size = 0;
    void* image = PLI_LoadModelFile(name, heap, &size);
    if (!image) {
        Release();
        m_error = "cannot load";
        return false;
    }
    return Attach(image, size);
}

// Takes over the image in every case: it is freed even when the check fails, so the caller must
// not free it again. It has to be memory that PLI_FreeModelFile can release, and not the image
// already held, since Release frees that one before the check reads it.
bool CPliModel::Attach(void* image, size_t size) {
    Release();
    PliFile f;
    if (!PLI_Check(static_cast<const uint8_t*>(image), size, &f, &m_error)) {
        PLI_FreeModelFile(image);
        return false;
    }
    m_image = image;
    m_file = f;
    uint32_t creation = f.h.flags & PLI_MODELCREATION;
    // Replaces the low 12 flag bits by what the file asks for and keeps the higher ones, so
    // settings from an earlier image in those low bits do not carry over.
    m_flags = (m_flags & ~0xFFFu) | creation | (creation ? uint32_t(PLI_MODELANYCREATION) : 0u) | PLI_MODELATTACHED;
    m_positions.resize(size_t(f.positionCount()));
    for (size_t i = 0; i < m_positions.size(); ++i) {
        float p[3];
        f.vertex(i, p);
        m_positions[i] = CVector3(p[0], p[1], p[2]);
    }
    // The file gives no number of normals, so all whole elements up to its end are copied. This
    // matches the limit PLI_Check used for normal indices and segment ranges.
    m_normals.resize(f.capacity(PLI_NORMAL));
    for (size_t i = 0; i < m_normals.size(); ++i) {
        float n[3];
        f.normal(i, n);
        m_normals[i] = CVector3(n[0], n[1], n[2]);
    }
    m_segments.resize(size_t(f.h.segmentCount));
    for (int i = 0; i < f.h.segmentCount; ++i) m_segments[size_t(i)] = f.segment(i);
    return true;
}

void CPliModel::Prepare(uint32_t creation) {
    // A model prepared before (all its instances gone) is prepared afresh;
    // the earlier data is released, not leaked.
    delete m_prepared;
    // PLI_Compile needs the checked file, so an image must be attached. creation comes from the
    // instance that caused the preparation.
    m_prepared = new PliPrepared;
    PliPrepared& p = *m_prepared;
    PLI_Compile(m_file, &p.c);
    const int total = p.c.total;
    p.vertices.assign(size_t(total), PliVertex{0, 0, 0.1f, 1.0f, 0, 0, 0, 0});
    // Until an instance colours them, vertices show their material's colour.
    for (const PliPrim& prim : p.c.prims) {
        // The material is part of the key under which vertices were compiled, so no vertex is
        // shared between two materials and the order of primitives does not matter here.
        uint32_t colour = m_file.material(m_file.group(prim.group).material).colour;
        for (int i = 0; i < prim.count; ++i) p.vertices[p.c.indices[prim.first + uint32_t(i)]].colour = colour;
    }
    for (int i = 0; i < total; ++i) p.vertices[size_t(i)].u = p.c.u[size_t(i)], p.vertices[size_t(i)].v = p.c.v[size_t(i)];
    if (creation & PLI_SECONDARRAY) p.second.assign(size_t(total), PliVertex{});
    p.codes.assign(size_t(total), 0);
    // Lit-state bytes always exist, so that an instance created later with
    // lighting has them.
    p.lit.assign(size_t(total), 0);
    // The range must serve positions and normals alike, so the largest need wins: a scratch count
    // of 140 with 200 normals gives 200.
    int range = m_file.scratchCount();
    for (const PliSegment& s : m_segments) range = std::max(range, s.firstNormal + s.normalCount);
    range = std::max(range, int(m_normals.size()));
    p.rangeCount = range;
}

// Prepares the shared data only for the first living instance; doing it for a later one would wipe
// the colours and coordinates the others have set. The constructor may run before Prepare because
// it reads just the file, the positions and the segments. The caller owns the result, and its
// destructor lowers the count again.
CPliInstance* CPliModel::NewInstance(int heap, uint32_t creation, const CMatrix4* world) {
    if (!m_image) return nullptr;
    CPliInstance* inst = new CPliInstance(this, creation, heap, world);
    if (m_instances == 0 || !m_prepared) Prepare(creation);
    ++m_instances;
    return inst;
}

// The first match in file order wins, and -1 means no match; the other Find methods search in the
// same way.
int CPliModel::FindMaterial(const char* name) const {
    for (int i = 0; i < m_file.h.materialCount; ++i)
        if (nameEqual(m_file.material(i).name, name)) return i;
    return -1;
}
int CPliModel::FindMorphTarget(const char* name) const {
    for (int i = 0; i < m_file.h.morphCount; ++i)
        if (nameEqual(m_file.morph(i).name, name)) return i;
    return -1;
}
int CPliModel::FindPart(const char* name) const {
    for (int i = 0; i < m_file.h.partCount; ++i)
        if (nameEqual(m_file.part(i).name, name)) return i;
    return -1;
}
// Returns the value stored with the node and not its index, so a stored 0xFFFFFFFF cannot be told
// from "not found".
int32_t CPliModel::FindNode(const char* name) const {
    for (int i = 0; i < m_file.h.nodeCount; ++i)
        if (nameEqual(m_file.nodeName(i), name)) return int32_t(m_file.nodeValue(i));
    return -1;
}
int CPliModel::FindSegment(const char* name) const {
    for (size_t i = 0; i < m_segments.size(); ++i)
        if (nameEqual(m_segments[i].name, name)) return int(i);
    return -1;
}

// out needs room for 14 ints: vertices a primitive, material, then four slots each for vertex,
// texture and normal indices. Slots beyond the primitive's vertex count are left as they were.
// Returns 0 and writes nothing if no group holds the primitive.
int CPliModel::GetPrimitiveInfo(int primitive, int* out) const {
    if (!m_image || primitive < 0 || primitive >= m_file.h.primCount) return 0;
    for (int gi = 0; gi < m_file.h.groupCount; ++gi) {
        PliGroup g = m_file.group(gi);
        if (primitive < g.firstPrim || primitive >= g.firstPrim + g.primCount) continue;
        out[0] = g.perPrim;
        out[1] = g.material;
        const int n = std::min(g.perPrim, 4);
        // All three lists are stepped by n entries a primitive: with 3 vertices each and firstPrim
        // 5, primitive 7 begins 6 entries into the lists.
        const size_t at = size_t(n) * size_t(primitive - g.firstPrim);
        const size_t indices = m_file.capacity(PLI_INDEX);
        // Entries past the end of the index table read as 0. The test is needed because perPrim
        // comes straight from the group and PLI_Check does not compare it with the shape's vertex
        // count.
        auto read = [&](uint32_t list, size_t i) { return list + at + i < indices ? m_file.index(list + at + i) : 0; };
        for (int i = 0; i < n; ++i) {
            out[2 + i] = read(g.verts, size_t(i));
            out[6 + i] = read(g.uvs, size_t(i));
            out[10 + i] = read(g.normals, size_t(i));
        }
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Instance

CPliInstance::CPliInstance(CPliModel* model, uint32_t creation, int, const CMatrix4* world)
    : m_model(model), m_world(&m_identity) {
    const PliFile& f = model->File();
    // m_world starts out pointing at the instance's own m_identity, so a given matrix is copied
    // and the setters have a valid target before BindBones is called.
    if (world) m_identity = *world;
    if (creation & PLI_LIGHTING) m_flags |= PLII_LIT;
    if (creation & PLI_OWNVERTICES) {
        m_flags |= PLII_OWNVERTICES;
        m_own = model->Positions();
    }
    if (creation & PLI_SECONDARRAY) m_flags |= PLII_SECONDARRAY;
    // Segment matrices start at the pivots of their segments; segments with matrix -1 have none.
    // m_segMatrices points into m_segStore, so that vector must not be resized afterwards.
    if ((creation & PLI_SEGMENTMATRICES) && f.h.segMatrixCount > 0) {
        m_segStore.resize(size_t(f.h.segMatrixCount));
        for (const PliSegment& s : model->Segments())
            if (s.matrix >= 0) m_segStore[size_t(s.matrix)].SetTranslation(s.pivot[0], s.pivot[1], s.pivot[2]);
        m_segMatrices = m_segStore.data();
        m_segMatrixCount = f.h.segMatrixCount;
        m_flags |= PLII_SEGMENTS;
    }
    m_materials.resize(size_t(f.h.materialCount));
    for (int i = 0; i < f.h.materialCount; ++i) {
        PliMaterial m = f.material(i);
        PliMaterialEntry& e = m_materials[size_t(i)];
        e.word = m.word, e.colour = m.colour, e.envColour = m.envColour;
        e.flags = m.flags & ~0x4400u;
        uint32_t rgb = m.colour & 0xFFFFFF;
        // Grey means equal red, green and blue with the top byte ignored: 0xFF808080 is grey,
        // 0xFF808081 is not.
        if ((rgb & 0xFF) == ((rgb >> 8) & 0xFF) && (rgb & 0xFF) == (rgb >> 16)) e.flags |= PLIM_GREY;
    }
    m_visible.assign(size_t(f.h.partCount), 1);
}

CPliInstance::~CPliInstance() {
    // Only the count goes down. The prepared data stays with the model until the next first
    // instance or Release.
    if (m_model && m_model->m_instances > 0) --m_model->m_instances;
}

// Writes through m_world, which after BindBones can be a matrix owned by someone else.
void CPliInstance::SetMatrix(const CMatrix4& m) {
    *m_world = m;
    m_flags = (m_flags | PLII_MATRIXSET) & ~PLII_PLACED;
}
// Copies the upper 3 by 3 part and leaves the translation in elements 12 to 14 and the placement
// flags alone.
void CPliInstance::SetOrientation(const CMatrix4& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m_world->m[4 * r + c] = m.m[4 * r + c];
}
void CPliInstance::SetPosition(const CVector3& v) {
    m_world->SetTranslation(v.x, v.y, v.z, 1.0f);
    m_flags = (m_flags | PLII_POSITIONSET) & ~PLII_PLACED;
}
void CPliInstance::SetPositionFromMatrix(const CMatrix4& m) {
    m_world->m[12] = m.m[12], m_world->m[13] = m.m[13], m_world->m[14] = m.m[14];
    m_flags = (m_flags | PLII_POSITIONSET) & ~PLII_PLACED;
}

// Goes back to the file's word and colours, but of the flags only PLIM_COPIED is restored and the
// grey bit derived anew. A bound shape and its page stay.
void CPliInstance::ResetMaterials() {
    const PliFile& f = m_model->File();
    for (int i = 0; i < f.h.materialCount; ++i) {
        PliMaterial m = f.material(i);
        PliMaterialEntry& e = m_materials[size_t(i)];
        e.word = m.word, e.envColour = m.envColour;
        e.flags = (e.flags & ~PLIM_COPIED) | (m.flags & PLIM_COPIED);
        SetMaterialColour(i, m.colour);
        e.spare[0] = e.spare[1] = 0;
    }
}

// The entry belongs to this instance, but the vertices are the model's, so the new colour shows on
// its other instances too. It replaces the whole colour including the top byte, so an earlier
// SetAlpha is lost for this material.
void CPliInstance::SetMaterialColour(int material, uint32_t colour) {
    if (material < 0 || material >= int(m_materials.size())) return;
    PliMaterialEntry& e = m_materials[size_t(material)];
    e.colour = colour;
    uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    if (r == g && g == b)
        e.flags |= PLIM_GREY;
    else
        e.flags &= ~PLIM_GREY;
    PliPrepared* p = m_model->Prepared();
    if (!p) return;
    for (const PliPrim& prim : p->c.prims) {
        if (m_model->File().group(prim.group).material != material) continue;
        for (int i = 0; i < prim.count; ++i) p->vertices[p->c.indices[prim.first + uint32_t(i)]].colour = colour;
    }
}

void CPliInstance::SetMaterialValue(int material, uint32_t value) {
    if (material >= 0 && material < int(m_materials.size())) m_materials[size_t(material)].envColour = value;
}

// The shape is kept by pointer and must outlive its use here. Passing null clears the entry but
// leaves the page and coordinates already written to the primitives.
void CPliInstance::SetMaterialShape(int material, const TexShapeEntry* shape) {
    if (material < 0 || material >= int(m_materials.size())) return;
    PliMaterialEntry& e = m_materials[size_t(material)];
    e.shape = shape;
    e.page = shape ? shape->page : 0xFF;
    PliPrepared* p = m_model->Prepared();
    if (!p || !shape) return;
    const bool relative = (e.flags & PLIM_SHAPEUV) != 0;
    for (PliPrim& prim : p->c.prims) {
        if (m_model->File().group(prim.group).material != material) continue;
        prim.page = uint8_t(shape->page);
        if (!relative) continue;
        // The model's coordinates (kept from the texture pass) mapped into
        // the shape's rectangle.
        for (int i = 0; i < prim.count; ++i) {
            uint32_t cv = p->c.indices[prim.first + uint32_t(i)];
            PliVertex& v = p->vertices[cv];
            // Starting from the kept coordinates makes repeated binding harmless, as nothing is
            // mapped twice. With left 0.5 and right 1.0, a u of 0.5 becomes 0.75.
            v.u = shape->left + (shape->right - shape->left) * p->c.u[cv];
            v.v = shape->top + (shape->bottom - shape->top) * p->c.v[cv];
        }
    }
}

int CPliInstance::BindShapes(const CTexGroup* group) {
    if (!group) return 0;
    int bound = 0;
    const PliFile& f = m_model->File();
    for (int i = 0; i < f.h.materialCount; ++i) {
        if (!(m_materials[size_t(i)].flags & PLIM_SHAPE)) continue;
        PliMaterial m = f.material(i);
        char name[5] = {};
        // The texture name is used if it has a first character, otherwise the first four of the
        // material name. The fifth byte of the buffer stays zero and ends the string.
        std::memcpy(name, m.texture[0] ? m.texture : m.name, 4);
        if (const TexShapeEntry* e = group->FindShape(name)) {
            SetMaterialShape(i, e);
            ++bound;
        }
    }
    return bound;
}

// Walks groups and primitives in the order PLI_Compile stored them, so pi needs no lookup. Colour
// is not part of the vertex key, so a vertex shared by several primitives keeps the colour written
// last.
void CPliInstance::SetVertexColours(float intensity) {
    PliPrepared* p = m_model->Prepared();
    const PliFile& f = m_model->File();
    if (!p || !f.has(PLI_COLOUR)) return;
    size_t pi = 0;
    for (int gi = 0; gi < f.h.groupCount; ++gi) {
        PliGroup g = f.group(gi);
        size_t c = g.colours;
        for (int k = 0; k < g.primCount; ++k, ++pi) {
            const PliPrim& prim = p->c.prims[pi];
            for (int i = 0; i < prim.count; ++i) {
                size_t at = (g.flags & PLIG_COLOURPERVERTEX) ? c + size_t(i) : c;
                uint32_t colour = f.colour(size_t(f.index(at)));
                // The top byte is kept and the rest scaled: 0xFF804020 at 0.5 becomes 0xFF402010.
                // From 0.99 upwards the colour is used as stored, so this cannot brighten.
                if (intensity < 0.99f)
                    colour = (colour & 0xFF000000) | (uint32_t(float((colour >> 16) & 0xFF) * intensity) << 16) |
                             (uint32_t(float((colour >> 8) & 0xFF) * intensity) << 8) |
                             uint32_t(float(colour & 0xFF) * intensity);
                p->vertices[p->c.indices[prim.first + uint32_t(i)]].colour = colour;
            }
            if (g.flags & PLIG_COLOURPERVERTEX) c += prim.count;
        }
    }
}

// Call this after SetVertexColours or SetMaterialColour, since both overwrite the top byte that is
// set here.
void CPliInstance::SetAlpha(float intensity) {
    PliPrepared* p = m_model->Prepared();
    const PliFile& f = m_model->File();
    if (!p) return;
    const bool table = f.h.alphaUsed && f.has(PLI_COLOUR);
    size_t pi = 0;
    for (int gi = 0; gi < f.h.groupCount; ++gi) {
        PliGroup g = f.group(gi);
        size_t c = g.colours;
        for (int k = 0; k < g.primCount; ++k, ++pi) {
            const PliPrim& prim = p->c.prims[pi];
            for (int i = 0; i < prim.count; ++i) {
                float base = 255.0f;
                // The base is the stored alpha if the model uses it, otherwise 255. At intensity
                // 0.5 a stored 0x80 gives 64, and 255 gives 127 because the fraction is cut off.
                if (table) base = float(f.colour(size_t(f.index((g.flags & PLIG_COLOURPERVERTEX) ? c + size_t(i) : c))) >> 24);
                PliVertex& v = p->vertices[p->c.indices[prim.first + uint32_t(i)]];
                v.colour = (v.colour & 0xFFFFFF) | (uint32_t(std::clamp(intensity * base, 0.0f, 255.0f)) << 24);
            }
            if (g.flags & PLIG_COLOURPERVERTEX) c += prim.count;
        }
    }
}

void CPliInstance::SetDepth(float z) {
    PliPrepared* p = m_model->Prepared();
    const CView* view = gRenderer.View();
    if (!p || !view) return;
    // Maps the view's near distance to 0 and its far distance to 1: with 1 and 101, a z of 51
    // gives 0.5. Values outside the range are not clamped.
    float d = (z - view->m_near) / (view->m_far - view->m_near);
    for (PliVertex& v : p->vertices) v.z = d;
}

// vertex is a compiled index. A drawn vertex passes the coordinates on to its whole run of clones,
// while a clone's index changes that clone alone.
void CPliInstance::SetVertexUV(int vertex, float u, float v) {
    PliPrepared* p = m_model->Prepared();
    if (!p || vertex < 0 || vertex >= p->c.total) return;
    p->vertices[size_t(vertex)].u = u, p->vertices[size_t(vertex)].v = v;
    if (vertex < p->c.drawn)
        for (int k = 0; k < p->c.cloneCount[size_t(vertex)]; ++k) {
            PliVertex& c = p->vertices[size_t(p->c.cloneStart[size_t(vertex)] + k)];
            c.u = u, c.v = v;
        }
}

// For an index out of range, or before anything is prepared, u and v are left untouched, so
// callers should set them beforehand.
void CPliInstance::GetVertexUV(int vertex, float* u, float* v) const {
    PliPrepared* p = m_model->Prepared();
    if (!p || vertex < 0 || vertex >= p->c.total) return;
    if (u) *u = p->vertices[size_t(vertex)].u;
    if (v) *v = p->vertices[size_t(vertex)].v;
}

// Returns a reference into the instance or the model, so it lives no longer than its owner and
// shows later morphs.
const std::vector<CVector3>& CPliInstance::PositionsInUse() const {
    return (m_flags & PLII_OWNVERTICES) ? m_own : m_model->Positions();
}

bool CPliInstance::ResetVertices() {
    if (!(m_flags & PLII_OWNVERTICES)) return false;
    m_own = m_model->Positions();
    return true;
}

// Moves the vertices of a morph target by its deltas times the weight (held
// to 0..1, NaN counting as 0), from the model's rest positions or from the
// instance's current ones.
bool CPliInstance::ApplyMorph(int target, float weight, bool fromRest) {
    if (!(m_flags & PLII_OWNVERTICES) || target < 0 || target >= m_model->File().h.morphCount) return false;
    // Both comparisons are false for NaN, which is how it ends up as 0.
    const float w = weight >= 1.0f ? 1.0f : (weight > 0.0f ? weight : 0.0f);
    const PliFile& f = m_model->File();
    PliMorph m = f.morph(target);
    for (uint32_t i = 0; i < m.count; ++i) {
        size_t v = size_t(f.index(m.firstIndex + i));
        float d[3];
        f.vertex(m.firstDelta + i, d);
        // In the second case base refers to the very element being replaced. That works because
        // the new vector is built completely before it is assigned.
        const CVector3& base = fromRest ? m_model->Positions()[v] : m_own[v];
        m_own[v] = CVector3(base.x + w * d[0], base.y + w * d[1], base.z + w * d[2]);
    }
    return true;
}

// Starts from rest, so repeating it does not add up: rest 2, delta 4 and weight 0.5 give 4 each
// time. Vertices outside the target keep what earlier morphs did to them.
bool CPliInstance::SetMorphTarget(int target, float weight) {
    return ApplyMorph(target, weight, true);
}

// Adds to the current positions, so the same call twice gives 4 and then 6. To mix targets afresh,
// call ResetVertices first.
bool CPliInstance::AddMorphTarget(int target, float weight) {
    return ApplyMorph(target, weight, false);
}

// The matrices are borrowed and must stay valid while the instance uses them. A null world returns
// to the instance's own matrix, and bones take the place of any segment matrices set up by the
// constructor.
void CPliInstance::BindBones(CMatrix4* world, CMatrix4* bones, int boneCount, CPliSkeletonInstance* owner) {
    m_skeleton = owner;
    m_world = world ? world : &m_identity;
    m_segMatrices = bones;
    m_segMatrixCount = boneCount;
    m_flags |= PLII_SKINNED;
}
