// Drawing a model instance: transforming the model's vertices into its
// compiled driver vertices (plainly, by segment matrices or skinned on bone
// matrices), classifying them against the view, lighting them and handing
// the groups of the visible parts to the driver.
#include "engine/plissen/frameprof.h"
#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "engine/texpage/texpage.h"
#include "gfx/clip/clip.h"
#include "gfx/dtex/dtex.h"
#include "gfx/render/render.h"
#include "gfx/vortel/vortel.h"
#include "gfx/xform/xform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Model vertices go to the driver in place, so PliVertex must keep the layout and the size of
// VORTELVERTEX.
VORTELVERTEX* dv(PliVertex* v) {
    return reinterpret_cast<VORTELVERTEX*>(v);
}

// Splits the row-major matrix into the 3x3 part and the translation row that XFORM takes
// separately; column 3 is dropped, so m must be affine. The strides step over packed CVector3
// input (12 bytes) and whole driver vertices.
void transformProject(const CMatrix4& m, const CVector3* in, int count, PliVertex* out) {
    if (count <= 0) return;
    const float rot[9] = {m.m[0], m.m[1], m.m[2], m.m[4], m.m[5], m.m[6], m.m[8], m.m[9], m.m[10]};
    const float tr[3] = {m.m[12], m.m[13], m.m[14]};
    const float* oldm = XFORM_setmatrix(rot);
    const float* oldt = XFORM_settranslation(tr);
    int oldin = XFORM_setinstride(12), oldout = XFORM_setoutstride(VORTELVERTEX_SIZE);
    XFORM_transform(XFORM_MATRIX | XFORM_TRANSLATE | XFORM_PROJECT, count, in, out);
    // The former state goes back before rot and tr leave scope, since XFORM was handed pointers to
    // these locals.
    XFORM_setinstride(oldin);
    XFORM_setoutstride(oldout);
    XFORM_setmatrix(oldm);
    XFORM_settranslation(oldt);
}

// For points already in view space, such as the blended skin vertices, which have no single matrix
// of their own.
void projectOnly(const CVector3* in, int count, PliVertex* out) {
    if (count <= 0) return;
    int oldin = XFORM_setinstride(12), oldout = XFORM_setoutstride(VORTELVERTEX_SIZE);
    XFORM_transform(XFORM_PROJECT, count, in, out);
    XFORM_setinstride(oldin);
    XFORM_setoutstride(oldout);
}

// The depth bias last sent by the model drawing.
int lastBias = 0x7FFFFFFF;

// Indices of the lit, visible primitives of a group, gathered for one call.
std::vector<uint32_t> gathered, envGathered;
// The primitives of a clipped group that need no near-plane rebuild.
std::vector<uint32_t> nearRest;

// The sign of twice the triangle's area on screen decides. With a (0,0), b (1,0), c (1,1) the area
// term is 1, so the triangle faces the viewer when nothing is mirrored; with b and c swapped it is
// -1 and it faces away.
bool facesAway(const PliVertex& a, const PliVertex& b, const PliVertex& c) {
    float area = (c.y - b.y) * (b.x - a.x) - (b.y - a.y) * (c.x - b.x);
    // A mirroring matrix turns every front face's winding round.
    return std::signbit(area) != gRenderer.m_mirrored;
}

} // namespace

// Prepares one drawing pass: reserves the vertex range, transforms, sets up lighting and
// classifies. EndDraw must follow, also when nothing is drawable. Several DrawPart calls between
// the two share this one transform, because PLII_DRAWING tells them not to begin a pass of their
// own.
void CPliInstance::BeginDraw(uint32_t clipMode) {
    CFrameMark mark(gRenderer.PreRenderMarker());
    PliPrepared* p = m_model->Prepared();
    // Kept for EndDraw, as ambient mode clears the flag below for the length of the pass.
    m_savedLit = m_flags & PLII_LIT;
    m_flags |= PLII_DRAWING;
    m_flags &= ~(PLII_OUTSIDE | PLII_CLIPPED);
    m_reachesNear = false;
    // Remembers whether a range was really taken; EndDraw pops only then, which keeps pushes and
    // pops paired even when the missing view ends the pass early.
    m_rangePushed = p && gRenderer.PushVertexRange(p->rangeCount) != 0;
    if (!m_rangePushed || !gRenderer.View()) {
        // No room in the renderer's buffers (or no view): nothing to draw.
        m_flags |= PLII_OUTSIDE;
        return;
    }
    // Forgets the last bias, so the first group drawn sends its own even if it equals the one that
    // ended the previous pass.
    lastBias = 0x7FFFFFFF;
    const int mode = gRenderer.m_lightingMode;
    if ((m_flags & PLII_LIT) && mode != 0) {
        if (mode == 1) {
            const float* a = gRenderer.m_ambient;
            // Ambient colours do not depend on the view or the normals, so they stay in the
            // vertices until the ambient colour changes or the instance has been lit in another
            // mode.
            bool same = m_modeCache == 1 && a[0] == m_ambientCache[0] && a[1] == m_ambientCache[1] &&
                        a[2] == m_ambientCache[2];
            if (!same) {
                std::copy(a, a + 3, m_ambientCache);
                m_modeCache = 1;
                LightAmbient();
            }
            // The colours are already in the vertices, so DrawGroups may take its unlit path and
            // skip the work per primitive.
            m_flags &= ~PLII_LIT;
        } else {
            // Lighting by primitive overwrites the ambient colours; noting the mode makes a later
            // return to mode 1 compute them again.
            m_modeCache = mode;
        }
    }
    m_clipMode = clipMode;
    if (clipMode) m_flags |= PLII_CLIPPED;
    // Skinning is tested first, so it wins when both flags are set.
    if (m_flags & PLII_SKINNED) {
        CFrameMark skin(gRenderer.SkinMarker());
        TransformSegments(true);
    } else if (m_flags & PLII_SEGMENTS)
        TransformSegments(false);
    else
        TransformPlain();
    if ((m_flags & PLII_LIT) && mode > 1) PrepareLighting();
    Classify();
}

// One matrix, world then view, serves every drawn vertex. Only the first p.c.drawn entries are
// written here; Classify hands the results on to their clones.
void CPliInstance::TransformPlain() {
    PliPrepared& p = *m_model->Prepared();
    CMatrix4 m = m_world->Multiply(gRenderer.View()->m_worldToView);
    transformProject(m, PositionsInUse().data(), p.c.drawn, p.vertices.data());
}

// Transforms each segment's run of vertices by its own matrix. Skinned matrices lead straight to
// view space, while the others lead to model space and still need world and view after them. A
// segment whose matrix index is out of range falls back to plain world and view.
void CPliInstance::TransformSegments(bool skinned) {
    PliPrepared& p = *m_model->Prepared();
    const CMatrix4 wv = m_world->Multiply(gRenderer.View()->m_worldToView);
    const std::vector<CVector3>& pos = PositionsInUse();
    const PliHeader& h = m_model->Header();
    const bool normals = (m_flags & PLII_LIT) && gRenderer.m_lightingMode > 1;
    CVector3* scratch = gRenderer.Positions();
    CVector3* viewNormals = gRenderer.Normals();
    for (const PliSegment& s : m_model->Segments()) {
        CMatrix4 m = wv;
        if (s.matrix >= 0 && s.matrix < m_segMatrixCount && m_segMatrices)
            m = skinned ? m_segMatrices[s.matrix] : m_segMatrices[s.matrix].Multiply(wv);
        transformProject(m, pos.data() + s.firstVertex, s.vertexCount, p.vertices.data() + s.firstVertex);
        // Skin points are kept unprojected in the renderer's scratch array, from skinBase on, as
        // input for the blends below.
        if (skinned)
            for (int i = 0; i < s.skinCount; ++i)
                scratch[h.skinBase + s.firstSkin + i] = m.TransformPoint(pos[size_t(s.firstSkin + i)]);
        // Normals are needed in view space only when primitives are lit one by one;
        // PrepareLighting turns the light into the same space.
        if (normals)
            for (int i = 0; i < s.normalCount; ++i)
                viewNormals[s.firstNormal + i] = m.RotateVector(m_model->Normals()[size_t(s.firstNormal + i)]);
    }
    // Blending waits until all segments are done, because the two points of a blend are looked up
    // among the skin points of the whole model.
    if (!skinned || h.blendCount <= 0) return;
    const PliFile& f = m_model->File();
    for (int k = 0; k < h.blendCount; ++k) {
        PliBlend b = f.blend(k);
        const CVector3& a = scratch[h.skinBase + b.a];
        const CVector3& c = scratch[h.skinBase + b.b];
        // The weights add up to 1: with b.w = 0.75, a.x = 4 and c.x = 8 the result is 3 + 2 = 5.
        // The blend is taken before projection, as a mean of projected points is not the
        // projection of the mean.
        scratch[h.firstBlended + k] = a * b.w + c * (1.0f - b.w);
    }
    projectOnly(scratch + h.firstBlended, h.blendCount, p.vertices.data() + h.firstBlended);
}

// Finds out whether the model is wholly outside, crosses an edge or is wholly inside, and
// completes the clones. It must run after the transform, whose projected vertices it reads.
void CPliInstance::Classify() {
    PliPrepared& p = *m_model->Prepared();
    const PliCompiled& c = p.c;
    auto copyToClones = [&](bool codes) {
        for (int i = 0; i < c.drawn; ++i) {
            const PliVertex& src = p.vertices[size_t(i)];
            for (int k = 0; k < c.cloneCount[size_t(i)]; ++k) {
                size_t at = size_t(c.cloneStart[size_t(i)] + k);
                PliVertex& d = p.vertices[at];
                // Only the position and rhw are copied, so a clone keeps its own colour and
                // texture coordinates.
                d.x = src.x, d.y = src.y, d.z = src.z, d.rhw = src.rhw;
                if (codes) p.codes[at] = p.codes[size_t(i)];
            }
        }
    };
    // Without clipping no outcodes are written; PLII_CLIPPED is already clear, so nothing reads
    // them in this pass.
    if (!m_clipMode) {
        copyToClones(false);
        return;
    }
    // all keeps the bits that every vertex has, any those that at least one has. Codes 1 and 3
    // give all = 1, so the model lies beyond one edge; codes 1 and 2 give all = 0 and any = 3, so
    // it may still be seen and needs clipping.
    uint8_t all = 0xFF, any = 0;
    for (int i = 0; i < c.drawn; ++i) {
        uint8_t code = RENDER_outcode(dv(&p.vertices[size_t(i)]), nullptr);
        // Unless bit 0 of the clip mode is set, the near plane neither rejects the model nor makes
        // it count as clipped.
        if (!(m_clipMode & 1)) code &= uint8_t(~RENDER_NEAR);
        p.codes[size_t(i)] = code;
        all &= code, any |= code;
        m_reachesNear = m_reachesNear || gRenderer.ReachesNear(dv(&p.vertices[size_t(i)]));
    }
    // With no vertices all would still be 0xFF, hence the count test. Returning before the clones
    // are filled is fine, since an outside model draws no groups.
    if (c.drawn > 0 && all) {
        m_flags |= PLII_OUTSIDE;
        m_flags &= ~PLII_CLIPPED;
        return;
    }
    // The clones need the codes as well, because primitives look them up by compiled vertex.
    copyToClones(true);
    if (any)
        m_flags |= PLII_CLIPPED;
    else
        m_flags &= ~PLII_CLIPPED;
}

// Ends the pass and gives the vertex range back. PLII_OUTSIDE and PLII_CLIPPED keep their last
// result until the next BeginDraw.
void CPliInstance::EndDraw() {
    if (m_rangePushed) gRenderer.PopVertexRange();
    m_rangePushed = false;
    // The lit flag is cleared first and then taken from the saved value, so it returns exactly as
    // the caller had set it.
    m_flags &= ~(PLII_DRAWING | PLII_LIT);
    m_flags |= m_savedLit;
}

// Draws one part whether or not it is marked visible. Outside a BeginDraw and EndDraw pair it runs
// a whole pass of its own, with the near plane included (0xFFFF has bit 0 set).
void CPliInstance::DrawPart(int part) {
    if (part < 0 || part >= m_model->Header().partCount) return;
    const bool own = !(m_flags & PLII_DRAWING);
    if (own) BeginDraw(0xFFFF);
    if (!(m_flags & PLII_OUTSIDE)) {
        CFrameMark mark(gRenderer.RenderMarker());
        PliPart pt = m_model->File().part(part);
        DrawGroups(pt.firstGroup, pt.groupCount);
    }
    if (own) EndDraw();
}

// Draws the parts marked visible under a single transform, joining a pass that is already open or
// running its own.
void CPliInstance::Draw() {
    const bool own = !(m_flags & PLII_DRAWING);
    if (own) BeginDraw(0xFFFF);
    if (!(m_flags & PLII_OUTSIDE)) {
        CFrameMark mark(gRenderer.RenderMarker());
        for (int i = 0; i < m_model->Header().partCount; ++i)
            if (m_visible[size_t(i)]) {
                PliPart pt = m_model->File().part(i);
                DrawGroups(pt.firstGroup, pt.groupCount);
            }
    }
    if (own) EndDraw();
}

// ---------------------------------------------------------------------------
// Lighting

void CPliInstance::PrepareLighting() {
    PliPrepared& p = *m_model->Prepared();
    // Every vertex starts the pass unlit (0). LightPrim marks it 2 and LightEnvironment 3, so
    // vertices shared by primitives are computed once for each stage.
    std::fill(p.lit.begin(), p.lit.end(), 0);
    const CVector3 dir(gRenderer.m_lightDir[0], gRenderer.m_lightDir[1], gRenderer.m_lightDir[2]);
    // Segment and skin drawing left its normals in view space, so the light is turned there too.
    // Otherwise the light is brought into model space by the inverse world rotation, which spares
    // rotating each normal.
    m_viewNormals = (m_flags & (PLII_SKINNED | PLII_SEGMENTS)) != 0;
    // The environment axes U and V: in the space of the normals.
    const CVector3 u(0.5f, 0.0f, 0.0f), v(0.0f, 0.5f, 0.0f);
    if (m_viewNormals) {
        m_lightL = gRenderer.View()->m_worldToView.RotateVector(dir);
        m_envU = u, m_envV = v;
    } else {
        m_lightL = m_world->InverseRotateVector(dir);
        m_envU = m_world->InverseRotateVector(u);
        m_envV = m_world->InverseRotateVector(v);
    }
}

// Writes material colour times ambient into every compiled vertex that a primitive uses. A vertex
// shared by several primitives takes the material of the first one met.
void CPliInstance::LightAmbient() {
    PliPrepared& p = *m_model->Prepared();
    std::fill(p.lit.begin(), p.lit.end(), 0);
    const float* a = gRenderer.m_ambient;
    for (const PliPrim& prim : p.c.prims) {
        const PliMaterialEntry& m = m_materials[size_t(m_model->File().group(prim.group).material)];
        for (int i = 0; i < prim.count; ++i) {
            uint32_t cv = p.c.indices[prim.first + uint32_t(i)];
            if (p.lit[cv] == 1) continue;
            p.lit[cv] = 1;
            uint32_t col = m.colour;
            // Scales one colour byte and puts it back in its place: 200 times 0.5 gives 100.
            // Factors from 0 to 1 keep the result within its byte.
            auto ch = [&](int shift, float f) {
                return uint32_t(std::lround(float((col >> shift) & 0xFF) * f)) << shift;
            };
            PliVertex& v = p.vertices[cv];
            // The top byte of the vertex colour is kept; only the three lower channels are
            // replaced.
            v.colour = (v.colour & 0xFF000000) | ch(16, a[0]) | ch(8, a[1]) | ch(0, a[2]);
        }
    }
}

// Lights the corners of one primitive with ambient plus one directional light. It needs m_material
// from DrawGroups and the light vector from PrepareLighting.
void CPliInstance::LightPrim(const PliPrim& prim) {
    PliPrepared& p = *m_model->Prepared();
    const PliFile& f = m_model->File();
    const float* a = gRenderer.m_ambient;
    const float* l = gRenderer.m_light;
    const uint32_t col = m_material->colour;
    for (int i = 0; i < prim.count; ++i) {
        uint32_t cv = p.c.indices[prim.first + uint32_t(i)];
        // A shared vertex keeps the colour from the first primitive that reached it.
        if (p.lit[cv]) continue;
        p.lit[cv] = 2;
        // Stays negative for a primitive without normals, which therefore gets ambient light only.
        float d = -1.0f;
        if (prim.normals >= 0) {
            // The normal indices run parallel to the primitive's corners, so corner i takes entry
            // prim.normals + i.
            int ni = f.index(size_t(prim.normals) + size_t(i));
            const CVector3& n = m_viewNormals ? gRenderer.Normals()[ni] : m_model->Normals()[size_t(ni)];
            d = n.Dot(m_lightL);
        }
        float fac[3];
        // A negative d means the normal is turned from the light. Otherwise, light 0.8, d = 0.5
        // and ambient 0.2 give 0.6, turning a colour byte of 200 into 120; sums above 1 are held
        // at 1.
        for (int k = 0; k < 3; ++k) fac[k] = std::signbit(d) ? a[k] : std::min(1.0f, l[k] * d + a[k]);
        auto ch = [&](int shift, float fc) { return uint32_t(std::lround(float((col >> shift) & 0xFF) * fc)) << shift; };
        PliVertex& v = p.vertices[cv];
        v.colour = (v.colour & 0xFF000000) | ch(16, fac[0]) | ch(8, fac[1]) | ch(0, fac[2]);
    }
}

// The environment routine after the mode-2 one: the primitive's vertices
// copied into the second array with coordinates from their normals and the
// material's environment colour.
void CPliInstance::LightEnvironment(const PliPrim& prim) {
    PliPrepared& p = *m_model->Prepared();
    const PliFile& f = m_model->File();
    // The model's own second array, sized to every compiled vertex (the
    // renderer's range holds only the model's drawn vertices).
    if (p.second.size() < p.vertices.size()) p.second.resize(p.vertices.size());
    for (int i = 0; i < prim.count; ++i) {
        uint32_t cv = p.c.indices[prim.first + uint32_t(i)];
        if (p.lit[cv] >= 3) continue;
        p.lit[cv] = 3;
        // Without normals the zero vector stays, which gives the coordinates (0.5, 0.5).
        CVector3 n(0, 0, 0);
        if (prim.normals >= 0) {
            int ni = f.index(size_t(prim.normals) + size_t(i));
            n = m_viewNormals ? gRenderer.Normals()[ni] : m_model->Normals()[size_t(ni)];
        }
        PliVertex& e = p.second[cv];
        // Takes over the finished position, so both passes cover the same pixels; the coordinates
        // and colour are then replaced.
        e = p.vertices[cv];
        // The axes have length 0.5, so a unit normal's range of -1 to 1 becomes 0 to 1. With U =
        // (0.5, 0, 0) the normal (1, 0, 0) gives u = 1 and (-1, 0, 0) gives u = 0; v runs the
        // opposite way.
        e.u = n.Dot(m_envU) + 0.5f;
        e.v = 0.5f - n.Dot(m_envV);
        e.colour = m_material->envColour;
    }
}

// The second, additive pass of the environment-lit primitives.
void CPliInstance::DrawEnvironment(int count, const uint32_t* indices, bool clipped, bool quads) {
    PliPrepared& p = *m_model->Prepared();
    if (count <= 0 || !gRenderer.m_envPage || p.second.empty()) return;
    CRenderStateDevice* dev = gRenderer.GetRenderStateDevice();
    gRenderer.m_envPage->Bind();
    dev->Push(RSD_ALPHA, 1);
    // The second array is parallel to the first, so the same indices and outcodes serve for it.
    VORTELVERTEX* base = dv(p.second.data());
    if (clipped)
        quads ? RENDER_quadmesh(count, base, indices, p.codes.data())
                   : RENDER_trimesh(count, base, indices, p.codes.data());
    else
        quads ? RENDER_drawquadbatch(count, base, indices) : RENDER_flushtris(count, base, indices);
    dev->Pop(RSD_ALPHA);
    // The environment page was bound directly and not through the page manager, so the manager
    // must not rely on the page it bound last.
    gTexPageManager.MarkStale();
}

// ---------------------------------------------------------------------------
// Groups

void CPliInstance::DrawGroups(int first, int count) {
    // Sends each group with as few driver calls as its lighting allows. The first primitive speaks
    // for its group: page, bias and corner count are read from it alone, and the indices of all
    // the group's primitives must follow one another from head.first.
    PliPrepared& p = *m_model->Prepared();
    const PliFile& f = m_model->File();
    const bool clipped = (m_flags & PLII_CLIPPED) != 0;
    const bool lit = (m_flags & PLII_LIT) && gRenderer.m_lightingMode != 0;
    CRenderStateDevice* dev = gRenderer.GetRenderStateDevice();
    PliVertex* base = p.vertices.data();
    for (int gi = first; gi < first + count; ++gi) {
        PliGroup g = f.group(gi);
        if (g.primCount <= 0) continue;
        const PliPrim& head = p.c.prims[size_t(g.firstPrim)];
        gTexPageManager.BindPage(head.page == 0xFF ? -1 : head.page);
        // The bias is sent only when it changes, and remembered only when it was really sent.
        if (head.bias != lastBias && VORTEL.setstate) {
            VORTEL.setstate(VS_DEPTHBIAS, head.bias);
            lastBias = head.bias;
        }
        const int n = head.count;
        const uint32_t* indices = p.c.indices.data() + head.first;
        if (clipped) RENDER_setvertexformat(3);
        if (n == 2) {
            // Lines are not lit: the group goes out as one line mesh.
            if (clipped) {
                DrawClipped(g.primCount, 2, indices);
            } else if (VORTEL.drawlinemesh) {
                // These indices are 32-bit, so the driver is told 4 bytes for this call and then
                // given back the renderer's own index size.
                if (VORTEL.setstate) VORTEL.setstate(VS_INDEXSIZE, 4);
                VORTEL.drawlinemesh(g.primCount, dv(base), indices);
                if (VORTEL.setstate) VORTEL.setstate(VS_INDEXSIZE, RENDER_getindexsize());
            }
        } else if (!lit) {
            // Mirroring reverses the winding, so modes 1 and 2 change places (3 - 1 = 2, 3 - 2 =
            // 1); other values pass unchanged. The Pop below tests the same head.cull, which keeps
            // the pair matched.
            if (head.cull) dev->Push(RSD_CULL, gRenderer.m_mirrored && head.cull <= 2 ? 3 - head.cull : head.cull);
            if (clipped)
                DrawClipped(g.primCount, n, indices);
            else
                n == 3 ? RENDER_flushtris(g.primCount, dv(base), indices)
                       : RENDER_drawquadbatch(g.primCount, dv(base), indices);
            if (head.cull) dev->Pop(RSD_CULL);
        } else {
            // Must be set before the loop, as LightPrim and LightEnvironment read the material
            // from here.
            m_material = &m_materials[size_t(g.material)];
            // The second pass is left out for materials whose environment colour has a zero top
            // byte.
            const bool env = gRenderer.m_lightingMode == 3 && (m_material->envColour >> 24) != 0;
            gathered.clear();
            envGathered.clear();
            for (int k = 0; k < g.primCount; ++k) {
                const PliPrim& prim = p.c.prims[size_t(g.firstPrim + k)];
                const uint32_t* idx = p.c.indices.data() + prim.first;
                if (clipped) {
                    uint8_t all = 0xFF, any = 0;
                    for (int i = 0; i < prim.count; ++i) all &= p.codes[idx[i]], any |= p.codes[idx[i]];
                    // All corners lie beyond the same edge, so the primitive cannot be seen and
                    // needs no lighting.
                    if (all) continue;
                    // A corner beyond the near plane has no dependable projected position, so the
                    // facing test is skipped. Three corners are enough, also for a quad, because
                    // that test uses just the first three.
                    bool nearAny = (p.codes[idx[0]] | p.codes[idx[1]] | p.codes[idx[2]]) & RENDER_NEAR;
                    if (prim.cull && !nearAny && facesAway(base[idx[0]], base[idx[1]], base[idx[2]])) continue;
                    LightPrim(prim);
                } else {
                    if (prim.cull && facesAway(base[idx[0]], base[idx[1]], base[idx[2]])) continue;
                    LightPrim(prim);
                    // Visible primitives are collected so that the group still goes out in a
                    // single call.
                    gathered.insert(gathered.end(), idx, idx + prim.count);
                }
                if (env) {
                    // Must follow LightPrim: the mark 3 set here would make LightPrim skip the
                    // vertex and leave it its old colour.
                    LightEnvironment(prim);
                    envGathered.insert(envGathered.end(), idx, idx + prim.count);
                }
            }
            if (clipped)
                DrawClipped(g.primCount, n, indices);
            else if (!gathered.empty())
                n == 3 ? RENDER_flushtris(int(gathered.size() / 3), dv(base), gathered.data())
                       : RENDER_drawquadbatch(int(gathered.size() / 4), dv(base), gathered.data());
            // Indices divided by corners give the primitives: 12 gathered quad indices are 3
            // quads.
            if (env) DrawEnvironment(int(envGathered.size()) / n, envGathered.data(), clipped, n == 4);
        }
        if (clipped) RENDER_setvertexformat(0);
    }
}

// The view-space position of a compiled vertex, from the positions in use:
// by the world and view matrices, and its segment's matrix when the instance
// draws by segment matrices.
CVector3 CPliInstance::ViewPosition(uint32_t compiled, const CMatrix4& worldView) const {
    const PliPrepared& p = *m_model->Prepared();
    // A clone has no source position of its own; remap leads back to the drawn vertex it was made
    // from.
    const int drawn = p.c.remap[compiled];
    const CVector3& pos = PositionsInUse()[size_t(drawn)];
    // Follows the same matrix choice as TransformSegments, so the rebuilt point agrees with the
    // transformed one. A vertex in no segment, or with a matrix index out of range, uses world and
    // view alone.
    if ((m_flags & PLII_SEGMENTS) && m_segMatrices)
        for (const PliSegment& s : m_model->Segments())
            if (drawn >= s.firstVertex && drawn < s.firstVertex + s.vertexCount && s.matrix >= 0 &&
                s.matrix < m_segMatrixCount)
                return m_segMatrices[s.matrix].Multiply(worldView).TransformPoint(pos);
    return worldView.TransformPoint(pos);
}

// Draws primitives of n corners using the outcodes. Those reaching the near plane are first taken
// out and rebuilt from view-space positions; the others are clipped as projected.
void CPliInstance::DrawClipped(int primCount, int n, const uint32_t* indices) {
    PliPrepared& p = *m_model->Prepared();
    PliVertex* base = p.vertices.data();
    // Skinned vertices are blends of bone-space points: they are clipped as
    // projected.
    const bool rebuild = m_reachesNear && !(m_flags & PLII_SKINNED);
    const uint32_t* rest = indices;
    int restCount = primCount;
    if (rebuild) {
        const CMatrix4 wv = m_world->Multiply(gRenderer.View()->m_worldToView);
        nearRest.clear();
        for (int k = 0; k < primCount; ++k) {
            const uint32_t* idx = indices + size_t(k) * size_t(n);
            const VORTELVERTEX* src[4];
            bool reaches = false;
            // Asked again for each primitive, since m_reachesNear only says that some vertex of
            // the model gets there.
            for (int i = 0; i < n; ++i) src[i] = dv(base + idx[i]), reaches |= gRenderer.ReachesNear(src[i]);
            if (!reaches) {
                nearRest.insert(nearRest.end(), idx, idx + n);
                continue;
            }
            CVector3 view[4];
            for (int i = 0; i < n; ++i) view[i] = ViewPosition(idx[i], wv);
            gRenderer.DrawNearClipped(n, view, src);
        }
        // Taken after the loop, because inserting can move the vector's storage.
        rest = nearRest.data();
        restCount = int(nearRest.size()) / n;
    }
    // Nothing is left when every primitive went through the near-plane path.
    if (restCount <= 0) return;
    if (n == 2) {
        for (int k = 0; k < restCount; ++k) {
            uint32_t i0 = rest[2 * k], i1 = rest[2 * k + 1];
            RENDER_clipline(dv(base + i0), dv(base + i1), p.codes[i0], p.codes[i1]);
        }
    } else if (n == 3) {
        RENDER_trimesh(restCount, dv(base), rest, p.codes.data());
    } else {
        RENDER_quadmesh(restCount, dv(base), rest, p.codes.data());
    }
}
