// The scene engine's frame context: the view (camera, projection, viewport,
// clip bounds), the render-state device through which every scene drawer sets
// depth, blending, culling and clipping with push and pop and draws
// primitives in scene space, and the one renderer with its shared vertex
// ranges and light record. Game thread only.
#pragma once
#include "engine/geomprim/geomprim.h"
#include "engine/math/vecmath.h"
#include "gfx/vortel/vortel_iface.h"

#include <cstdint>
#include <vector>

class CView {
  public:
    CView();

    void SetViewport(float x, float y, float width, float height);
    // After the camera, near, far, field of view or viewport changed.
    void SetupProjection();
    CVector4 GetPosition() const { return CVector4(m_camera.m[12], m_camera.m[13], m_camera.m[14], 1.0f); }
    // 16-byte points to 16-byte screen records whose z is the view-space z.
    void TransformPoints(const CVector4* points, CVector4* out, const CMatrix4* matrix, int count) const;

    CMatrix4 m_camera;      // view to world; its translation is the camera position
    CMatrix4 m_worldToView; // derived
    float m_screenWidth = 640.0f, m_screenHeight = 480.0f;
    uint32_t m_screenWord = 0;
    float m_vpX = 0, m_vpY = 0, m_vpWidth = 640.0f, m_vpHeight = 480.0f;
    float m_centreX = 320.0f, m_centreY = 240.0f, m_cornerX = 640.0f, m_cornerY = 480.0f;
    uint8_t m_flag = 0;
    float m_clipX = 0, m_clipY = 0, m_clipWidth = 640.0f, m_clipHeight = 480.0f;
    float m_clipLeft = 0, m_clipTop = 0, m_clipRight = 640.0f, m_clipBottom = 480.0f;
    float m_near = 1.0f, m_far = 1000.0f;
    float m_depth = 999.0f, m_rdepth = 1.0f / 999.0f, m_sum = 1001.0f, m_rsum = 1.0f / 1001.0f;
    float m_fov;            // radians
    float m_aspect = 1.0f;
    float m_focalScale;
    float m_clipOffsetX = 0, m_clipOffsetY = 0;
    CMatrix4 m_pairInverse, m_pair; // the first the rigid inverse of the second
};

// Device states.
enum : int {
    RSD_DEPTHMODE = 0,
    RSD_DEPTHCMP = 1,
    RSD_ALPHA = 2,
    RSD_CULL = 3,
    RSD_CLIPPING = 4,
    RSD_DEPTHBIAS = 5,
    RSD_TRANSFORM = 6,
    RSD_UNUSED7 = 7,
    RSD_FILTER = 8,
    RSD_STATES = 13, // slots kept; GetStateCount of them are in use
    RSD_DEPTH = 4,   // stack entries a state, its default included
};

class CRenderStateDevice {
  public:
    virtual ~CRenderStateDevice() = default;
    virtual void Reset();
    virtual void Disable() { m_enabled = 0; }
    virtual void DrawLine(const CVector4* p0, const CVector4* p1, uint32_t c0, uint32_t c1) = 0;
    virtual void DrawLineStrip(int count, const CVector4* points, const uint32_t* colours) = 0;
    virtual void DrawTexturedTri(const CVector4* p0, const CVector4* p1, const CVector4* p2, const float* uv0,
                                 const float* uv1, const float* uv2, uint32_t c0, uint32_t c1, uint32_t c2) = 0;
    virtual void DrawTexturedTri(const CVector4* p0, const CVector4* p1, const CVector4* p2, const float* uv0,
                                 const float* uv1, const float* uv2) = 0;
    virtual void DrawTri(const CVector4* p0, const CVector4* p1, const CVector4* p2, uint32_t c0, uint32_t c1,
                         uint32_t c2) = 0;
    virtual void DrawTri(const CVector4* p0, const CVector4* p1, const CVector4* p2, uint32_t c) = 0;
    virtual void DrawTexturedQuad(const CVector4* p0, const CVector4* p1, const CVector4* p2, const CVector4* p3,
                                  const float* uv0, const float* uv1, const float* uv2, const float* uv3,
                                  uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) = 0;
    virtual void DrawTexturedQuad(const CVector4* p0, const CVector4* p1, const CVector4* p2, const CVector4* p3,
                                  const float* uv0, const float* uv1, const float* uv2, const float* uv3) = 0;
    virtual void DrawQuad(const CVector4* p0, const CVector4* p1, const CVector4* p2, const CVector4* p3,
                          uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) = 0;
    virtual void DrawQuad(const CVector4* p0, const CVector4* p1, const CVector4* p2, const CVector4* p3,
                          uint32_t c) = 0;
    virtual void DrawTexturedTriMesh(int triCount, int vertexCount, const uint32_t* indices,
                                     const CVector4* points, const float* uvs, const uint32_t* colours,
                                     const CMatrix4* matrix) = 0;
    virtual void DrawTexturedTriMesh(int triCount, int vertexCount, const uint32_t* indices,
                                     const CVector4* points, const float* uvs, const CMatrix4* matrix) = 0;
    virtual void DrawTriMesh(int triCount, int vertexCount, const uint32_t* indices, const CVector4* points,
                             const uint32_t* colours, const CMatrix4* matrix) = 0;
    virtual void DrawTriMeshFlat(int triCount, int vertexCount, const uint32_t* indices, const CVector4* points,
                                 const uint32_t* colour, const CMatrix4* matrix) = 0;
    virtual void DrawTexturedQuadMesh(int quadCount, int vertexCount, const uint32_t* indices,
                                      const CVector4* points, const float* uvs, const uint32_t* colours) = 0;
    virtual void DrawTexturedQuadMesh(int quadCount, int vertexCount, const uint32_t* indices,
                                      const CVector4* points, const float* uvs) = 0;
    virtual void DrawQuadMesh(int quadCount, int vertexCount, const uint32_t* indices, const CVector4* points,
                              const uint32_t* colours) = 0;
    virtual void DrawText(int x, int y, const char* text) = 0;
    virtual int SetState(int state, int32_t value, int32_t extra) = 0;
    virtual int32_t GetDefault(int state) const;
    virtual int GetStateCount() const { return 9; }

    // Applied and remembered only while enabled; a push past the stack or a
    // pop of its default changes nothing and gives 0.
    int Push(int state, int32_t value, int32_t extra = 0);
    int Pop(int state);

    bool Enabled() const { return m_enabled != 0; }
    int Depth(int state) const { return m_depth[state]; }
    int32_t Top(int state) const { return m_value[state][m_depth[state] - 1]; }

    class CView* m_pView = nullptr;

  protected:
    uint8_t m_enabled = 0;
    int32_t m_value[RSD_STATES][RSD_DEPTH] = {};
    int32_t m_extra[RSD_STATES][RSD_DEPTH] = {};
    int m_depth[RSD_STATES] = {};
};

struct DTEXTURE;

// Maps the states onto the driver and draws through the vertex stage and the
// clippers. It is also where the geometry library's shapes are drawn.
class CVortelRenderStateDevice : public CRenderStateDevice, public CGeomPrimTarget {
  public:
    static constexpr int SCRATCH = 4096; // vertices a drawing call may pass

    void Reset() override;
    void DrawLine(const CVector4* p0, const CVector4* p1, uint32_t c0, uint32_t c1) override;
    void DrawLineStrip(int count, const CVector4* points, const uint32_t* colours) override;
    void DrawTexturedTri(const CVector4* p0, const CVector4* p1, const CVector4* p2, const float* uv0,
                         const float* uv1, const float* uv2, uint32_t c0, uint32_t c1, uint32_t c2) override;
    void DrawTexturedTri(const CVector4* p0, const CVector4* p1, const CVector4* p2, const float* uv0,
                         const float* uv1, const float* uv2) override;
    void DrawTri(const CVector4* p0, const CVector4* p1, const CVector4* p2, uint32_t c0, uint32_t c1,
                 uint32_t c2) override;
    void DrawTri(const CVector4* p0, const CVector4* p1, const CVector4* p2, uint32_t c) override;
    void DrawTexturedQuad(const CVector4* p0, const CVector4* p1, const CVector4* p2, const CVector4* p3,
                          const float* uv0, const float* uv1, const float* uv2, const float* uv3, uint32_t c0,
                          uint32_t c1, uint32_t c2, uint32_t c3) override;
    void DrawTexturedQuad(const CVector4* p0, const CVector4* p1, const CVector4* p2, const CVector4* p3,
                          const float* uv0, const float* uv1, const float* uv2, const float* uv3) override;
    void DrawQuad(const CVector4* p0, const CVector4* p1, const CVector4* p2, const CVector4* p3, uint32_t c0,
                  uint32_t c1, uint32_t c2, uint32_t c3) override;
    void DrawQuad(const CVector4* p0, const CVector4* p1, const CVector4* p2, const CVector4* p3,
                  uint32_t c) override;
    void DrawTexturedTriMesh(int triCount, int vertexCount, const uint32_t* indices, const CVector4* points,
                             const float* uvs, const uint32_t* colours, const CMatrix4* matrix) override;
    void DrawTexturedTriMesh(int triCount, int vertexCount, const uint32_t* indices, const CVector4* points,
                             const float* uvs, const CMatrix4* matrix) override;
    void DrawTriMesh(int triCount, int vertexCount, const uint32_t* indices, const CVector4* points,
                     const uint32_t* colours, const CMatrix4* matrix) override;
    void DrawTriMeshFlat(int triCount, int vertexCount, const uint32_t* indices, const CVector4* points,
                         const uint32_t* colour, const CMatrix4* matrix) override;
    void DrawTexturedQuadMesh(int quadCount, int vertexCount, const uint32_t* indices, const CVector4* points,
                              const float* uvs, const uint32_t* colours) override;
    void DrawTexturedQuadMesh(int quadCount, int vertexCount, const uint32_t* indices, const CVector4* points,
                              const float* uvs) override;
    void DrawQuadMesh(int quadCount, int vertexCount, const uint32_t* indices, const CVector4* points,
                      const uint32_t* colours) override;
    void DrawText(int x, int y, const char* text) override;
    int SetState(int state, int32_t value, int32_t extra) override;

    bool Clipping() const { return m_clipping != 0; }
    int TransformMode() const { return m_transform; }

  private:
    // Points into the scratch through the current transform; false when
    // there are too many (nothing is drawn then).
    bool Transform(const CVector4* const* points, int count, const CMatrix4* matrix);
    bool TransformArray(const CVector4* points, int count, const CMatrix4* matrix);
    void Untextured();
    void Textured();
    void Tri(bool textured);
    void Quad(bool textured);
    void Mesh(int count, int per, const uint32_t* indices, int vertexCount, bool format3);

    uint8_t m_clipping = 1;
    int m_transform = 0;
    DTEXTURE* m_savedTexture = nullptr;
};

extern CVortelRenderStateDevice gRenderStateDevice;

// Byte colour helpers over ARGB words.
struct CColour {
    uint32_t argb;
    void ScaleAlpha(float factor);
    void ScaleRGB(float factor);
};

struct CFloatColour {
    float a, r, g, b;
    void Add(const CFloatColour& o);
    void Scale(float factor);
    void Clamp();
};

constexpr uint32_t COLOUR_WHITE = 0xFFFFFFFF, COLOUR_BLACK = 0xFF000000, COLOUR_RED = 0xFFFF0000,
                   COLOUR_GREEN = 0xFF00FF00, COLOUR_BLUE = 0xFF0000FF, COLOUR_YELLOW = 0xFFFFFF00,
                   COLOUR_MAGENTA = 0xFFFF00FF, COLOUR_CYAN = 0xFF00FFFF;

class CTexPage;

class CRendererBase {
  public:
    static constexpr int RANGES = 9;
    CRendererBase();
    virtual ~CRendererBase() = default;
    virtual CRenderStateDevice* GetRenderStateDevice() = 0;
    virtual int Query() = 0;
    virtual void FreeVertices();
    virtual void SetView(CView* view);
    // False when the buffers could not be had (they stay empty).
    virtual bool AllocVertices(int count);
    // The new depth; 0 (and nothing pushed) when the stack is full or the
    // buffers cannot hold the range.
    virtual int PushVertexRange(int count);
    virtual void PopVertexRange();

    void TransformPoint(const CVector3* point, CVector3* out, const CMatrix4* matrix) const;
    void TransformPoints(int count, const CVector3* points, CVector3* out, const CMatrix4* matrix) const;

    CView* View() const { return m_pView; }
    // The frame profiler's markers of scene drawing: the instance's
    // preparation, the drawing of its parts, and the skinned transform.
    int PreRenderMarker() const { return m_markPreRender; }
    int RenderMarker() const { return m_markRender; }
    int SkinMarker() const { return m_markSkin; }
    CVector3* Positions() const { return m_current; }
    int RangeDepth() const { return m_rangeDepth; }
    int RangeStart() const { return m_rangeStart[m_rangeDepth]; }
    int Capacity() const { return m_capacity; }

    // The light record.
    int m_lightingMode = 2;
    int m_ambientIntensity = 383;
    float m_ambient[3] = {0.5f, 0.5f, 0.5f};
    float m_light[3] = {1.0f, 1.0f, 1.0f};
    float m_lightDir[3] = {1.0f, 0.75f, -0.5f};
    CTexPage* m_envPage = nullptr;
    bool m_verticesAllocated = false;
    uint32_t m_scenes = 0;
    int m_lightGrey = 1, m_ambientGrey = 1;
    // While on, the matrices models are drawn with mirror them (a reflection
    // in the ice): their front faces wind the other way on screen.
    bool m_mirrored = false;

  protected:
    int m_markPreRender, m_markRender, m_markSkin;
    CView* m_pView = nullptr;
    std::vector<CVector3> m_positions;
    int m_capacity = 0;
    CVector3* m_current = nullptr;
    int m_rangeDepth = 0;
    int m_rangeStart[RANGES + 1] = {};
};

class CRenderer : public CRendererBase {
  public:
    CRenderStateDevice* GetRenderStateDevice() override { return &gRenderStateDevice; }
    int Query() override { return 1; }
    void FreeVertices() override;
    bool AllocVertices(int count) override;
    int PushVertexRange(int count) override;
    void PopVertexRange() override;

    void BeginFrame();
    void EndFrame();
    // 12-byte points to 32-byte screen vertices.
    void TransformToScreen(int count, const CVector3* points, VORTELVERTEX* out, const CMatrix4* matrix);
    void TransformToScreen(const CVector3* point, VORTELVERTEX* out, const CMatrix4* matrix) {
        TransformToScreen(1, point, out, matrix);
    }
    void DrawMarker(const CVector3* point, uint32_t colour);

    // Indexed lines (two indices each) or quads (four each) of screen
    // vertices (32 bytes apart, as TransformToScreen writes them) whose world
    // positions are given too: a primitive reaching the near plane is
    // rebuilt in view space (DrawNearClipped), the others are clipped as
    // they stand. Of each index only the low 16 bits are read. The two words
    // are not used.
    void DrawLines3D(int count, const VORTELVERTEX* vertices, const uint32_t* indices, uint32_t, uint32_t,
                     const CVector3* world);
    void DrawQuads3D(int count, const VORTELVERTEX* vertices, const uint32_t* indices, uint32_t, uint32_t,
                     const CVector3* world);

    // Whether a screen vertex lies at or before the near plane (or behind
    // the eye): its primitive is then rebuilt from view-space positions.
    bool ReachesNear(const VORTELVERTEX* v) const;
    // A line, triangle or quad (count 2-4) rebuilt in view space: cut by
    // the plane z = near (colours and texture coordinates from the screen
    // vertices src, interpolated along the edges), projected again and
    // drawn as a line or a fan of triangles through the clippers.
    void DrawNearClipped(int count, const CVector3* view, const VORTELVERTEX* const* src);

    // While on, every vertex the near-plane rebuild makes gets depth z (the
    // screen depth, 0 at near to 1 at far) instead of its own.
    void SetDepthOverride(bool on, float z = 0.0f) { m_depthOverride = on, m_depthOverrideZ = z; }
    bool DepthOverride() const { return m_depthOverride; }

    void SetLightingMode(int mode);
    void SetEnvironmentPage(CTexPage* page) { m_envPage = page; }
    void SetAmbientLevel(float grey);
    void SetAmbientColour(float r, float g, float b);
    void SetLightLevel(float grey);
    void SetLightColour(float r, float g, float b);
    void SetLightDirection(const CVector3& v);

    CVector3* Normals() const { return m_currentNormals; }
    uint8_t* SecondVertices() const { return m_currentSecond; }

  private:
    void UpdateGrey();
    template <int N>
    void DrawPrims3D(int count, const VORTELVERTEX* vertices, const uint32_t* indices, const CVector3* world);
    bool m_depthOverride = false;
    float m_depthOverrideZ = 0.0f;
    std::vector<CVector3> m_normals;
    std::vector<uint8_t> m_second; // 32-byte driver vertices
    CVector3* m_currentNormals = nullptr;
    uint8_t* m_currentSecond = nullptr;
};

extern CRenderer gRenderer;
