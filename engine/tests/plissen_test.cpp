// The model library: the file check against broken files, preparation and
// clones, name look-ups, morph targets, the render-state device's calls
// (through the recording fake driver), the view and renderer, and models
// drawn plainly, by segment matrices and skinned through brenka2z.
#include "engine/math/mathconst.h"
#include "engine/math/projection.h"
#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "engine/skeleton/cpliskeleton.h"
#include "gfx/render/render.h"
#include "gfx/tests/brenka_fixture.h"
#include "gfx/tests/fakelog.h"
#include "gfx/xform/xform.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/characters.h"
#include "tools/mkdata/lib/models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using mkdata::PliModelDesc;

// A model attached from bytes, as loading leaves it.
std::unique_ptr<CPliModel> attach(const std::vector<uint8_t>& bytes) {
    // Attach takes over the MEM_alloc block whether or not it accepts the image, so nothing here
    // frees it. The bytes are copied first because the vector stays with the caller.
    auto model = std::make_unique<CPliModel>();
    void* image = MEM_alloc("PLIMODEL", int(bytes.size()), 0);
    std::memcpy(image, bytes.data(), bytes.size());
    model->Attach(image, bytes.size());
    return model;
}

// Two triangles on one quad's corners and a third that repeats the first's
// key at the shared corner: vertex 0 is reached with two normals.
PliModelDesc clones() {
    PliModelDesc m;
    m.materials = {{"plain", "", 0, 0xFF808080, 0}, {"Second", "", 0, 0xFFFF0000, 0}};
    m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.normals = {{0, 0, -1}, {0, 0, 1}};
    PliModelDesc::Group g;
    g.material = 0;
    // Each primitive lists its corners first and its normals last. The second and third triangles
    // ask for the same three pairs, 0, 2 and 3 with normal 1, only in another corner order, so the
    // third should need no vertices of its own.
    g.prims = {{{0, 1, 2}, {0, 0, 0}, {0, 0, 0}}, {{0, 2, 3}, {0, 0, 0}, {1, 1, 1}}, {{3, 0, 2}, {0, 0, 0}, {1, 1, 1}}};
    PliModelDesc::Group h;
    h.material = 1;
    // Same corners and normal as before but under another material, which alone is enough to make
    // a key distinct.
    h.prims = {{{0, 1, 3}, {0, 0, 0}, {0, 0, 0}}};
    m.groups = {g, h};
    // The part starts at group 0 and covers 2 groups.
    m.parts = {{"PARTNAME", 0, 2}};
    PliModelDesc::Morph t;
    t.name = "up";
    t.vertices = {2};
    // Vertex 2 rests at y = 1, so full weight lifts it to 11 and half weight to 6.
    t.deltas = {{0, 10, 0}};
    m.morphs = {t};
    return m;
}

class PliModels : public gfxtest::Fixture {};

TEST_F(PliModels, EveryBuiltModelPassesTheCheck) {
    for (auto* make : {mkdata::rink_model, mkdata::boards_model, mkdata::glass_model, mkdata::net_model,
                       mkdata::skater_model, mkdata::goalie_model}) {
        auto bytes = mkdata::write_pli(make());
        std::string why;
        PliFile f;
        EXPECT_TRUE(PLI_Check(bytes.data(), bytes.size(), &f, &why)) << why;
    }
}

TEST_F(PliModels, BrokenFilesAreRefusedWithAReason) {
    const auto good = mkdata::write_pli(mkdata::skater_model());
    PliFile f;
    // f is filled from the untouched image and supplies the offsets for the cases below, so a
    // failure here has to end the test.
    ASSERT_TRUE(PLI_Check(good.data(), good.size(), &f, nullptr));
    // Values are written low byte first, so -1 becomes FF FF and 30000 becomes 30 75.
    auto put16 = [](std::vector<uint8_t>& b, size_t at, int v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); };
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    const size_t group0 = f.h.offset[PLI_GROUP], index0 = f.h.offset[PLI_INDEX];
    const size_t seg0 = f.h.offset[PLI_SEGMENT], blend0 = f.h.offset[PLI_BLEND], morph0 = f.h.offset[PLI_MORPH];
    // Each case damages one thing in an otherwise good image, so the refusal can be put down to
    // it. Indices are 16 bits wide, hence the 2 * verts to reach group 0's first one. 0x7FFFFFF0
    // lies so near the signed 32-bit limit that adding 16 to it overflows, which a check by plain
    // addition would miss.
    const Case cases[] = {
        {"cut inside the header", [](auto& b) { b.resize(60); }},
        {"cut inside the tables", [](auto& b) { b.erase(b.end() - 40, b.end()); }},
        {"a table offset past the end", [&](auto& b) { put32(b, 40 + 4 * PLI_GROUP, uint32_t(b.size() + 8)); }},
        {"more groups than the file holds", [&](auto& b) { put16(b, 30, 30000); }},
        {"a negative count", [&](auto& b) { put16(b, 24, -1); }},
        {"a vertex index past the drawn vertices", [&](auto& b) { put16(b, index0 + 2 * f.group(0).verts, 30000); }},
        {"a negative vertex index", [&](auto& b) { put16(b, index0 + 2 * f.group(0).verts, -2); }},
        {"a group naming no material", [&](auto& b) { b[group0 + 33] = 200; }},
        {"a group's index list past the table", [&](auto& b) { put32(b, group0 + 8, 0x7FFFFFF0); }},
        {"a primitive of 5 vertices", [&](auto& b) { b[f.h.offset[PLI_PRIMSHAPE] + 4] = 5; }},
        {"a segment past the vertices", [&](auto& b) { put16(b, seg0 + 10, 30000); }},
        {"a segment matrix out of range", [&](auto& b) { put16(b, seg0 + 22, 99); }},
        {"a blend source out of range", [&](auto& b) { put16(b, blend0, 30000); }},
        {"a morph target's deltas past the table", [&](auto& b) { put32(b, morph0 + 16, 0x10000000); }},
        {"a part link to no part", [&](auto& b) { put32(b, f.h.offset[PLI_PART] + 16, 7); }},
    };
    for (const Case& c : cases) {
        // A fresh copy per case keeps one case's damage out of the next.
        auto bad = good;
        c.spoil(bad);
        std::string why;
        // The parsed file is not wanted here, so null is passed for it; the reason must still be
        // filled in.
        EXPECT_FALSE(PLI_Check(bad.data(), bad.size(), nullptr, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    // Attaching a refused image frees it and leaves no model.
    auto bad = good;
    bad.resize(100);
    EXPECT_FALSE(attach(bad)->Loaded());
}

TEST_F(PliModels, ClonesOnePerDistinctKey) {
    auto model = attach(mkdata::write_pli(clones()));
    ASSERT_TRUE(model->Loaded());
    CPliInstance* inst = model->NewInstance(0, PLI_OWNVERTICES, nullptr);
    const PliCompiled& c = model->Prepared()->c;
    // Vertex 0 with normal 1 (second triangle, reused by the third) and with
    // material 1; vertex 2 and 3 with normal 1; vertex 1 with material 1.
    EXPECT_EQ(c.drawn, 4);
    // The first key to reach a vertex uses the vertex itself and each further key costs a clone.
    // Vertex 0 has three keys, so two clones; vertices 1, 2 and 3 have two keys each, so one clone
    // apiece. That makes 5 clones after the 4 drawn vertices.
    EXPECT_EQ(c.total, 4 + 5);
    EXPECT_EQ(c.cloneCount, (std::vector<int32_t>{2, 1, 1, 1}));
    // remap names the source of each vertex. Clones follow the originals grouped by source: 4 and
    // 5 come from vertex 0, then 6, 7 and 8 from vertices 1, 2 and 3.
    EXPECT_EQ(c.remap, (std::vector<int32_t>{0, 1, 2, 3, 0, 0, 1, 2, 3}));
    // The third triangle reuses the second's clones.
    EXPECT_EQ(c.indices[6 + 1], c.indices[3 + 0]);
    // Indices run three to a triangle, so triangle n starts at 3 * n. Corner 0 of the third
    // triangle and corner 2 of the second are both vertex 3 with normal 1.
    EXPECT_EQ(c.indices[6 + 0], c.indices[3 + 2]);
    // No textured group: no page, no coordinates.
    for (const PliPrim& p : c.prims) EXPECT_EQ(p.page, 0xFF);
    for (int i = 0; i < c.total; ++i) EXPECT_EQ(model->Prepared()->vertices[size_t(i)].u, 0.0f);
    // The instance goes before the model, which is released at the end of the test, and its
    // destructor takes it off the model's count.
    delete inst;
    EXPECT_EQ(model->InstanceCount(), 0);
}

TEST_F(PliModels, NamesAndPrimitiveInfo) {
    auto model = attach(mkdata::write_pli(clones()));
    // Look-ups ignore case but need the whole name: "SECOND" finds "Second", while "sec" finds
    // nothing and gives -1.
    EXPECT_EQ(model->FindMaterial("SECOND"), 1);
    EXPECT_EQ(model->FindMaterial("sec"), -1);
    EXPECT_EQ(model->FindPart("partname"), 0);
    EXPECT_EQ(model->FindPart("PART"), -1);
    EXPECT_EQ(model->FindPart("PARTNAMEX"), 0); // 8 characters compared
    EXPECT_EQ(model->FindMorphTarget("UP"), 0);
    EXPECT_EQ(model->FindNode("x"), -1);
    int out[14] = {};
    // Primitives are numbered straight through the groups. Group 0 holds 0 to 2, so 3 is the
    // single triangle of group 1 and 4 is already out of range.
    ASSERT_EQ(model->GetPrimitiveInfo(3, out), 1);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[4], 3);
    EXPECT_EQ(model->GetPrimitiveInfo(4, out), 0);
    EXPECT_EQ(model->GetPrimitiveInfo(-1, out), 0);
}

TEST_F(PliModels, MorphTargetsChangeOnlyTheOwnCopy) {
    auto model = attach(mkdata::write_pli(clones()));
    CPliInstance* own = model->NewInstance(0, PLI_OWNVERTICES, nullptr);
    CPliInstance* shared = model->NewInstance(0, 0, nullptr);
    const struct {
        float w;
        float y;
    } table[] = {{1.5f, 11}, {-0.2f, 1}, {NAN, 1}, {0.5f, 6}};
    // Weights are held to 0..1, so 1.5 acts as 1 and -0.2 as 0. NAN compares false with everything
    // and would slip through a simple range test, yet must also act as 0. Each call starts again
    // from the rest position: the second row gives 1 although the first left 11.
    for (auto t : table) {
        ASSERT_TRUE(own->SetMorphTarget(0, t.w));
        EXPECT_FLOAT_EQ(own->OwnPositions()[2].y, t.y) << t.w;
    }
    // Adding builds on the current position, unlike setting. The table left y at 6, so without
    // this reset the two halves would end at 16 instead of 1 + 5 + 5 = 11.
    own->ResetVertices();
    own->AddMorphTarget(0, 0.5f);
    own->AddMorphTarget(0, 0.5f);
    EXPECT_FLOAT_EQ(own->OwnPositions()[2].y, 11);
    // Without its own copy an instance leaves the shared model alone.
    EXPECT_FALSE(shared->SetMorphTarget(0, 1.0f));
    EXPECT_FALSE(shared->AddMorphTarget(0, 1.0f));
    // The model's own vertex is still at rest after the edits to the owning instance as well as
    // the two refused calls.
    EXPECT_FLOAT_EQ(model->Positions()[2].y, 1);
    delete own;
    delete shared;
}

TEST_F(PliModels, MaterialColoursAndTheGreyFlag) {
    auto model = attach(mkdata::write_pli(clones()));
    CPliInstance* inst = model->NewInstance(0, 0, nullptr);
    inst->SetMaterialColour(1, 0xFF808080);
    EXPECT_TRUE(inst->Material(1).flags & PLIM_GREY);
    const PliCompiled& c = model->Prepared()->c;
    // Index 9 is the first corner of the fourth triangle, the one in material 1. The new colour
    // must reach the prepared vertices, not just the material record.
    EXPECT_EQ(model->Prepared()->vertices[c.indices[9]].colour, 0xFF808080u);
    // One step more of blue makes the three channels unequal, so the flag has to be cleared again
    // and not merely set once.
    inst->SetMaterialColour(1, 0xFF808081);
    EXPECT_FALSE(inst->Material(1).flags & PLIM_GREY);
    delete inst;
}

TEST_F(PliModels, AmbientAndDirectionalLighting) {
    auto desc = clones();
    // Red is 0xC8 = 200, so half ambient gives 100 and full light gives 200, two results that are
    // easy to tell apart.
    desc.materials[1].colour = 0xFFC80000;
    desc.groups[1].cull = false; // wound away from the eye below
    auto model = attach(mkdata::write_pli(desc));
    CView view;
    // The eye looks at the middle of the unit quad from 10 units in front, so the triangles are in
    // view. The camera is placed before the projection is set up.
    view.m_camera.SetTranslation(0.5f, 0.5f, -10);
    view.SetupProjection();
    gRenderer.AllocVertices(100);
    gRenderer.SetView(&view);
    CPliInstance* inst = model->NewInstance(0, PLI_LIGHTING, nullptr);
    const PliPrepared& p = *model->Prepared();
    const uint32_t red = p.c.indices[9]; // material 1's first vertex
    // Mode 1: material times ambient, once, until the ambient changes.
    gRenderer.SetLightingMode(1);
    gRenderer.SetAmbientLevel(0.5f);
    inst->Draw();
    EXPECT_EQ((p.vertices[red].colour >> 16) & 0xFF, 100u);
    EXPECT_TRUE(inst->Flags() & PLII_LIT); // restored after the draw
    // Mode 2: a normal facing the light saturates (light 1, ambient 0.5);
    // one facing away keeps the ambient alone.
    gRenderer.SetLightingMode(2);
    // Material 1's normal is (0, 0, -1). Its product with this direction is 1, and 1 + 0.5 is held
    // to 1, so red stays at 200. With the direction reversed the product is -1, which counts as 0
    // and leaves 0.5, or 100.
    gRenderer.SetLightDirection(CVector3(0, 0, -1));
    inst->Draw();
    EXPECT_EQ((p.vertices[red].colour >> 16) & 0xFF, 200u);
    gRenderer.SetLightDirection(CVector3(0, 0, 1));
    inst->Draw();
    EXPECT_EQ((p.vertices[red].colour >> 16) & 0xFF, 100u);
    delete inst;
    // gRenderer outlives the test while the view is a local, so the pointer has to be cleared
    // before the view goes away.
    gRenderer.SetView(nullptr);
    gRenderer.FreeVertices();
    gRenderer.SetLightDirection(CVector3(1.0f, 0.75f, -0.5f));
    XFORM_reset();
    ResetProjection();
}

TEST_F(PliModels, LoadsByNameWithTheExtensionRule) {
    ASSERT_EQ(FILESYS_init(0, 0, 0), 1);
    std::string dir = tmpdir("plimodels");
    auto bytes = mkdata::write_pli(clones());
    for (const char* name : {"quad.pli", "quad.xyz", ".hid.pli"}) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a model tries to read it.
        std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                std::streamsize(bytes.size()));
    }
    // A name without an extension gets .pli added, and "quad.xyz" is opened as given. The leading
    // dot of ".hid" does not count as an extension, so that name finds ".hid.pli".
    EXPECT_TRUE(CPliModel((dir + "/quad").c_str(), 0).Loaded());
    EXPECT_TRUE(CPliModel((dir + "/quad.xyz").c_str(), 0).Loaded());
    EXPECT_TRUE(CPliModel((dir + "/.hid").c_str(), 0).Loaded());
    EXPECT_FALSE(CPliModel((dir + "/none").c_str(), 0).Loaded());
    // A cut file is refused, not read past its end.
    std::ofstream(dir + "/cut.pli", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 200);
    EXPECT_FALSE(CPliModel((dir + "/cut").c_str(), 0).Loaded());
}

// ---------------------------------------------------------------------------
// View and renderer

TEST(PliRenderer, ViewDefaultsProjectionAndRanges) {
    CView view;
    EXPECT_NEAR(view.m_fov, 30.0f * mathconst::RAD_PER_DEG, 1e-6f);
    EXPECT_EQ(view.m_vpWidth, 640.0f);
    EXPECT_EQ(view.m_centreX, 320.0f);
    EXPECT_EQ(view.m_centreY, 240.0f);
    view.m_near = 1, view.m_far = 1001;
    view.SetupProjection();
    // The reciprocal of the depth range: 1 / (1001 - 1).
    EXPECT_FLOAT_EQ(view.m_rdepth, 0.001f);
    XFORM_reset();
    ResetProjection();

    // A renderer of its own, so the ranges pushed here do not touch gRenderer.
    CRenderer r;
    r.AllocVertices(100);
    // The return value is the new depth, and 0 means that nothing was pushed.
    EXPECT_EQ(r.PushVertexRange(10), 1);
    EXPECT_EQ(r.Positions() - r.Positions(), 0);
    CVector3* first = r.Positions();
    EXPECT_EQ(r.PushVertexRange(5), 2);
    EXPECT_EQ(r.Positions() - first, 10);
    r.PopVertexRange();
    // Popping lowers the depth but leaves Positions() 10 past the start, so a caller cannot count
    // on a pop to bring back the outer range's pointer.
    EXPECT_EQ(r.Positions() - first, 10);
    // Beyond the buffers or the nine ranges nothing is pushed.
    EXPECT_EQ(r.PushVertexRange(1000), 0);
    // One range is still open, so eight more make nine. They use 18 of the 100 vertices, so the
    // next push is refused for the number of ranges, not for space.
    for (int i = 0; i < 8; ++i) r.PushVertexRange(1);
    EXPECT_EQ(r.RangeDepth(), 9);
    EXPECT_EQ(r.PushVertexRange(1), 0);
    r.FreeVertices();

    CColour c{0x9B000000};
    c.ScaleAlpha(1.5f);
    // Alpha is 0x9B = 155. Scaling by 1.5 gives 205, which is 155 plus half of the 100 left up to
    // 255, and not the plain product 232.
    EXPECT_EQ(c.argb >> 24, 205u);
    c = {0x9B000000};
    c.ScaleAlpha(0.5f);
    // Below 1 it is the plain product, 77.5, with the fraction dropped.
    EXPECT_EQ(c.argb >> 24, 77u);
    r.SetAmbientColour(0.2f, 0.3f, 0.5f);
    // The three levels add up to 1.0, which gives the full 255.
    EXPECT_EQ(r.m_ambientIntensity, 255);
    r.SetLightingMode(3);
    // A mode above 2 is brought down to 2.
    EXPECT_EQ(r.m_lightingMode, 2);
}

// ---------------------------------------------------------------------------
// The render-state device against the recording fake driver

class PliDevice : public Draw {
  protected:
    void SetUp() override {
        Draw::SetUp();
        // The bank is selected before the driver is opened. The log is cleared last, so calls made
        // while opening do not show up in a test's expected text.
        VORTEL_selectbank(1);
        ASSERT_EQ(VORTEL_opendll("vtrecord"), 1);
        FakeLog::clear();
    }
    void TearDown() override {
        // The device is disabled while the driver is still loaded, so it has no reason to call
        // into one that is gone. Bank 0 is selected again before the base class cleans up.
        gRenderStateDevice.Disable();
        VORTEL_unloaddriver();
        VORTEL_selectbank(0);
        Draw::TearDown();
    }
};

TEST_F(PliDevice, ResetSendsEachDefaultOnceInStateOrder) {
    gRenderStateDevice.Reset();
    // Nine states give seven driver calls: depth mode sends two, 4 and 57, as the next test shows,
    // while some, such as clipping, send none.
    EXPECT_EQ(FakeLog::calls(), "setstate 4 1;setstate 57 1;setstate 40 3;setstate 56 0;setstate 2 0;"
                                "setstate 24 0;setstate 7 1;");
    // The default itself is the bottom entry of each stack, so an untouched state has depth 1.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(gRenderStateDevice.Depth(i), 1);
    EXPECT_TRUE(gRenderStateDevice.Clipping());
    EXPECT_EQ(gRenderStateDevice.TransformMode(), 0);
}

TEST_F(PliDevice, PushAndPopRestoreTheCallersState) {
    gRenderStateDevice.Reset();
    FakeLog::clear();
    gRenderStateDevice.Push(RSD_DEPTHCMP, 2);
    gRenderStateDevice.Push(RSD_DEPTHMODE, 1);
    gRenderStateDevice.Pop(RSD_DEPTHMODE);
    gRenderStateDevice.Pop(RSD_DEPTHCMP);
    // A push sends the new value and a pop sends the one below it again. Depth mode sends both its
    // driver states each time, even where 4 keeps the value 1. The last call puts 40 back to its
    // default of 3.
    EXPECT_EQ(FakeLog::calls(), "setstate 40 1;setstate 4 1;setstate 57 0;setstate 4 1;setstate 57 1;"
                                "setstate 40 3;");
    // The default cannot be popped, nor the stack overfilled.
    FakeLog::clear();
    EXPECT_EQ(gRenderStateDevice.Pop(RSD_CULL), 0);
    // Three pushes on top of the default fill the stack at 4 entries, so the next is refused and
    // the depth does not move.
    for (int i = 0; i < 3; ++i) gRenderStateDevice.Push(RSD_CULL, 1);
    EXPECT_EQ(gRenderStateDevice.Push(RSD_CULL, 2), 0);
    EXPECT_EQ(gRenderStateDevice.Depth(RSD_CULL), 4);
    // Clipping off and on again never reaches the driver.
    FakeLog::clear();
    gRenderStateDevice.Push(RSD_CLIPPING, 0);
    EXPECT_FALSE(gRenderStateDevice.Clipping());
    gRenderStateDevice.Pop(RSD_CLIPPING);
    EXPECT_TRUE(gRenderStateDevice.Clipping());
    EXPECT_EQ(FakeLog::calls(), "");
    // A disabled device keeps nothing.
    gRenderStateDevice.Disable();
    EXPECT_EQ(gRenderStateDevice.Push(RSD_ALPHA, 1), 0);
    EXPECT_EQ(gRenderStateDevice.Depth(RSD_ALPHA), 1);
    EXPECT_EQ(FakeLog::calls(), "");
}

TEST_F(PliDevice, DirectDrawingScreenSpaceAndStrips) {
    CView view;
    gRenderer.SetView(&view);
    gRenderer.BeginFrame();
    gRenderStateDevice.Push(RSD_CLIPPING, 0);
    gRenderStateDevice.Push(RSD_TRANSFORM, 2);
    FakeLog::clear();
    // The switch lives in the fake driver and is looked up by name, so a null result must stop the
    // test before the call.
    auto keep = reinterpret_cast<void (*)(int)>(FakeLog::symbol("fake_keepvertices"));
    ASSERT_NE(keep, nullptr);
    keep(1);
    // A depth of 0 has no reciprocal, which is why the first point takes the fixed rhw; the other
    // two give 1 / 5 = 0.2.
    const CVector4 p[3] = {{10, 10, 0, 1}, {20, 10, 5, 1}, {20, 20, 5, 1}};
    gRenderStateDevice.DrawTri(&p[0], &p[1], &p[2], 0xFF00FF00);
    EXPECT_EQ(FakeLog::calls(), "drawtri;");
    // Screen space: a point at depth 0 gets rhw 10000, the others 1 / z.
    auto drawn = FakeLog::drawn();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].rhw, 10000.0f);
    EXPECT_FLOAT_EQ(drawn[1].rhw, 0.2f);
    EXPECT_EQ(drawn[0].x, 10.0f);
    EXPECT_EQ(drawn[2].colour, 0xFF00FF00u);
    keep(0);
    const uint32_t colours[3] = {1, 2, 3};
    FakeLog::clear();
    // A strip of n points makes n - 1 lines, so a single point draws nothing and three points draw
    // two lines.
    gRenderStateDevice.DrawLineStrip(1, p, colours);
    EXPECT_EQ(FakeLog::calls(), "");
    gRenderStateDevice.DrawLineStrip(3, p, colours);
    EXPECT_EQ(FakeLog::calls(), "drawline;drawline;");
    gRenderer.EndFrame();
    gRenderer.SetView(nullptr);
}

TEST_F(PliDevice, SkeletonBonesDrawAsLinesToEveryChildAndLink) {
    auto file = mkdata::write_4db(mkdata::character_skeleton());
    CPliSkeleton skeleton(PLI_ReadSkeleton(file.data(), int(file.size()), "skel0001.4db"));
    ASSERT_NE(skeleton.File(), nullptr);
    // The instance holds a pointer to the skeleton, so the skeleton is declared first and is
    // destroyed after it.
    CPliSkeletonInstance body(&skeleton, 0, 0);
    CView view;
    gRenderer.SetView(&view);
    gRenderer.BeginFrame();
    gRenderStateDevice.Push(RSD_CLIPPING, 0);
    gRenderStateDevice.Push(RSD_TRANSFORM, 2);
    FakeLog::clear();
    auto keep = reinterpret_cast<void (*)(int)>(FakeLog::symbol("fake_keepvertices"));
    ASSERT_NE(keep, nullptr);
    keep(1);
    body.DrawBones(0xFFFFFF00);
    keep(0);
    // Every child joint of every bone, and the stick's link to the puck.
    int lines = 0;
    // The comparison adds 1 for a bone that has a link; a negative link means none.
    for (const PliSkelBone& b : skeleton.File()->bone) lines += b.childCount + (b.link >= 0);
    std::string want;
    for (int i = 0; i < lines; ++i) want += "drawline;";
    EXPECT_EQ(FakeLog::calls(), want);
    auto drawn = FakeLog::drawn();
    // Two vertices are kept for each line.
    ASSERT_EQ(drawn.size(), size_t(2 * lines));
    // The first from the pelvis (at rest) to the back.
    EXPECT_EQ(drawn[0].x, 0.0f);
    EXPECT_EQ(drawn[0].y, 95.0f);
    EXPECT_EQ(drawn[1].y, 105.0f);
    EXPECT_EQ(drawn[1].colour, 0xFFFFFF00u);
    gRenderer.EndFrame();
    gRenderer.SetView(nullptr);
}


TEST_F(PliDevice, ALineGroupGoesOutAsOneLineMesh) {
    // Two segments ahead of the camera, then the same moved to cross the
    // near plane: clipped, they go out a line at a time.
    mkdata::PliModelDesc d;
    d.materials.push_back({"line", "", 0, 0xFF00FF00, 0});
    // The two segments share the middle point. All three points lie at depth 100, well beyond the
    // near distance of 10 set below, so at first nothing needs clipping.
    d.positions = {{-10, 0, 100}, {0, 5, 100}, {10, 0, 100}};
    d.normals.push_back({0, 1, 0});
    mkdata::PliModelDesc::Group g;
    g.cull = false;
    g.prims.push_back({{0, 1}, {0, 0}, {0, 0}});
    g.prims.push_back({{1, 2}, {0, 0}, {0, 0}});
    d.groups.push_back(g);
    d.parts.push_back({"all", 0, 1});
    auto bytes = mkdata::write_pli(d);
    CPliModel model;
    void* image = MEM_alloc("PLIMODEL", int(bytes.size()), 0);
    std::memcpy(image, bytes.data(), bytes.size());
    ASSERT_TRUE(model.Attach(image, bytes.size())) << model.Error();
    CView view;
    view.m_near = 10;
    view.SetupProjection();
    gRenderer.AllocVertices(16);
    gRenderer.SetView(&view);
    gRenderer.BeginFrame();
    CPliInstance* inst = model.NewInstance(0, PLI_LIGHTING, nullptr);
    FakeLog::clear();
    inst->Draw();
    // The 2 is the number of segments, both sent in a single call.
    EXPECT_EQ(FakeLog::calls(), "setstate 24 0;setstate 70 4;drawlinemesh 2;setstate 70 4;");
    // The middle point behind the eye: both segments cut at the near plane.
    model.Positions()[1] = CVector3(0, 5, -50);
    FakeLog::clear();
    inst->Draw();
    EXPECT_EQ(FakeLog::calls(), "setstate 24 0;drawline;drawline;");
    gRenderer.EndFrame();
    gRenderer.SetView(nullptr);
    gRenderer.FreeVertices();
    // The model is a local here, so the instance has to be deleted before the test returns.
    delete inst;
}

} // namespace
