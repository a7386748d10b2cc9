// Model lighting against vertex colours worked out by hand: the ambient
// mode, the directional mode with a coloured light and ambient (a normal
// towards the light, one away from it, one at an angle, one edge-on), the
// light brought into the space of a turned instance, and the environment
// mode's second vertices and additive pass; drawn on the fake driver.
#include "engine/math/projection.h"
#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "engine/texpage/texpage.h"
#include "gfx/dtex/dtex.h"
#include "gfx/shape/shape.h"
#include "gfx/tests/fakelog.h"
#include "gfx/tests/gfxtest.h"
#include "gfx/xform/xform.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/models.h"
#include "tools/mkdata/lib/shapes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

struct RGB {
    uint32_t r, g, b;
    bool operator==(const RGB&) const = default;
};
std::ostream& operator<<(std::ostream& o, const RGB& c) {
    return o << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}
RGB rgb(uint32_t c) {
    return {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};
}

// One quad facing the camera, each corner with its own normal: towards the
// light (0, 0, -1), away from it, at 0.8 to it, and edge-on.
mkdata::PliModelDesc quad(uint32_t env) {
    mkdata::PliModelDesc m;
    m.materials = {{"lit", "", 0, 0xFFC86432, env}}; // red 200, green 100, blue 50
    m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.normals = {{0, 0, -1}, {0, 0, 1}, {0, 0.6f, -0.8f}, {1, 0, 0}};
    m.uvs = {{0, 0}};
    mkdata::PliModelDesc::Group g;
    g.cull = false;
    g.prims = {{{0, 1, 2, 3}, {0, 0, 0, 0}, {0, 1, 2, 3}}};
    m.groups = {g};
    m.parts = {{"quad", 0, 1}};
    return m;
}

class Lighting : public gfxtest::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        VORTEL_selectbank(1);
        ASSERT_EQ(VORTEL_opendll("vtenv"), 1);
        view_.m_camera.SetTranslation(0.5f, 0.5f, -10);
        view_.SetupProjection();
        gRenderer.AllocVertices(100);
        gRenderer.SetView(&view_);
        gRenderer.SetAmbientColour(0.25f, 0.5f, 0.125f);
        gRenderer.SetLightColour(0.5f, 0.25f, 1.0f);
        gRenderer.SetLightDirection(CVector3(0, 0, -1));
    }
    void TearDown() override {
        gRenderStateDevice.Disable();
        delete inst_;
        model_.reset();
        gRenderer.SetEnvironmentPage(nullptr);
        gRenderer.SetLightingMode(2);
        gRenderer.SetAmbientLevel(0.5f);
        gRenderer.SetLightLevel(1.0f);
        gRenderer.SetLightDirection(CVector3(1.0f, 0.75f, -0.5f));
        gRenderer.SetView(nullptr);
        gRenderer.FreeVertices();
        gTexPageManager.Shutdown();
        for (SHAPEFILE* f : files_) MEM_free(f);
        DTEX_reset();
        DTEX_allocstore(0);
        VORTEL_unloaddriver();
        VORTEL_selectbank(0);
        XFORM_reset();
        ResetProjection();
        Fixture::TearDown();
    }
    void make(uint32_t env = 0) {
        auto bytes = mkdata::write_pli(quad(env));
        void* image = MEM_alloc("PLIMODEL", int(bytes.size()), 0);
        std::memcpy(image, bytes.data(), bytes.size());
        model_ = std::make_unique<CPliModel>();
        ASSERT_TRUE(model_->Attach(image, bytes.size()));
        inst_ = model_->NewInstance(0, PLI_LIGHTING, nullptr);
        ASSERT_NE(inst_, nullptr);
    }
    // The corner's compiled vertex colour after a draw.
    RGB corner(int i) const {
        const PliPrepared& p = *model_->Prepared();
        return rgb(p.vertices[p.c.indices[size_t(i)]].colour);
    }
    const PliVertex& second(int i) const {
        const PliPrepared& p = *model_->Prepared();
        return p.second[p.c.indices[size_t(i)]];
    }

    CView view_;
    std::unique_ptr<CPliModel> model_;
    CPliInstance* inst_ = nullptr;
    std::vector<SHAPEFILE*> files_;
};

TEST_F(Lighting, EachModeGivesTheHandComputedColours) {
    make();
    // Ambient only: material x ambient, whatever the normal.
    gRenderer.SetLightingMode(1);
    inst_->Draw();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(corner(i), (RGB{50, 50, 6})) << i; // 200/4, 100/2, 50/8 rounded
    EXPECT_TRUE(inst_->Flags() & PLII_LIT);

    // Directional: factor = min(1, light x d + ambient) per channel for
    // d >= 0, the ambient alone for d < 0.
    gRenderer.SetLightingMode(2);
    inst_->Draw();
    EXPECT_EQ(corner(0), (RGB{150, 75, 50}));  // d = 1: 0.75, 0.75, min(1, 1.125)
    EXPECT_EQ(corner(1), (RGB{50, 50, 6}));    // d = -1: the ambient
    EXPECT_EQ(corner(2), (RGB{130, 70, 46}));  // d = 0.8: 0.65, 0.7, 0.925
    EXPECT_EQ(corner(3), (RGB{50, 50, 6}));    // d = 0: the ambient too

    // Grey light and ambient on a grey material: the same sums.
    gRenderer.SetLightLevel(1.0f);
    gRenderer.SetAmbientLevel(0.5f);
    inst_->SetMaterialColour(0, 0xFF646464);
    ASSERT_TRUE(inst_->Material(0).flags & PLIM_GREY);
    inst_->Draw();
    EXPECT_EQ(corner(0), (RGB{100, 100, 100})); // saturated at 1
    EXPECT_EQ(corner(2), (RGB{100, 100, 100})); // 0.8 + 0.5 saturates too
    EXPECT_EQ(corner(1), (RGB{50, 50, 50}));

    // A turned instance: the light comes into the model's space. Turned a
    // quarter about y, the model's -z faces world -x.
    CMatrix4 turn;
    turn.m[0] = 0, turn.m[2] = -1, turn.m[8] = 1, turn.m[10] = 0;
    inst_->SetMatrix(turn);
    inst_->SetMaterialColour(0, 0xFFC86432);
    gRenderer.SetLightDirection(CVector3(-1, 0, 0));
    gRenderer.SetAmbientColour(0.25f, 0.5f, 0.125f);
    gRenderer.SetLightColour(0.5f, 0.25f, 1.0f);
    view_.m_camera.SetTranslation(-10, 0.5f, 0.5f);
    view_.m_camera.m[0] = 0, view_.m_camera.m[2] = -1, view_.m_camera.m[8] = 1, view_.m_camera.m[10] = 0;
    view_.SetupProjection();
    inst_->Draw();
    EXPECT_EQ(corner(0), (RGB{150, 75, 50}));
    EXPECT_EQ(corner(1), (RGB{50, 50, 6}));

    EXPECT_EQ(gRenderer.m_ambientIntensity, 223); // (0.25 + 0.5 + 0.125) x 255
    gRenderer.SetAmbientColour(0.2f, 0.3f, 0.5f);
    EXPECT_EQ(gRenderer.m_ambientIntensity, 255);
}

TEST_F(Lighting, EnvironmentModeAddsASecondPassFromTheNormals) {
    make(0x80FF8040);
    // Mode 3 without an environment page is mode 2.
    gRenderer.SetLightingMode(3);
    EXPECT_EQ(gRenderer.m_lightingMode, 2);

    gTexPageManager.Init(4 << 20);
    CTexGroup* group = gTexPageManager.NewGroup("env", TEXG_BUILD);
    mkdata::FshShape s = mkdata::fsh_pattern("envm", SHAPE_TYPE565, 8, 8, 7);
    mkdata::FshShape arr[] = {s};
    mkdata::Bytes bytes = mkdata::write_fsh(arr);
    SHAPEFILE* f = SHAPE_loadimage("env.fsh", bytes.data(), bytes.size(), 0, 1);
    ASSERT_NE(f, nullptr);
    files_.push_back(f);
    group->AddShapes(f);
    gTexPageManager.DoneCreatingTextures();
    gRenderer.SetEnvironmentPage(group->GetPage(0));
    gRenderer.SetLightingMode(3);
    ASSERT_EQ(gRenderer.m_lightingMode, 3);

    gRenderStateDevice.Reset();
    FakeLog::clear();
    inst_->Draw();
    // The first pass as in mode 2.
    EXPECT_EQ(corner(0), (RGB{150, 75, 50}));
    EXPECT_EQ(corner(2), (RGB{130, 70, 46}));
    // The second: u = N.U + 0.5, v = 0.5 - N.V with U = (0.5, 0, 0) and
    // V = (0, 0.5, 0), the environment colour, the first pass's position.
    EXPECT_FLOAT_EQ(second(3).u, 1.0f);
    EXPECT_FLOAT_EQ(second(3).v, 0.5f);
    EXPECT_FLOAT_EQ(second(2).u, 0.5f);
    EXPECT_FLOAT_EQ(second(2).v, 0.2f);
    EXPECT_EQ(second(1).colour, 0x80FF8040u);
    const PliPrepared& p = *model_->Prepared();
    EXPECT_EQ(second(2).x, p.vertices[p.c.indices[2]].x);
    // Drawn twice, the second time additively with the page bound.
    std::string log = FakeLog::calls();
    size_t add = log.find("setstate 56 1;");
    ASSERT_NE(add, std::string::npos) << log;
    EXPECT_NE(log.find("drawquadmesh", add), std::string::npos) << log;
    EXPECT_NE(log.find("setstate 56 0;", add), std::string::npos) << log;

    // A material without environment alpha draws once.
    inst_->SetMaterialValue(0, 0x00FFFFFF);
    FakeLog::clear();
    inst_->Draw();
    EXPECT_EQ(FakeLog::calls().find("setstate 56 1;"), std::string::npos);
}

} // namespace
