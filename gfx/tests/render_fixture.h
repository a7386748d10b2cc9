// Shared set-up of the 3D layer's tests: the recording fake driver bound in
// bank 1, its call log and the vertices it was asked to draw, and vertex
// arrays laid out as the driver reads them (32 bytes apart).
#pragma once
#include "gfx/clip/clip.h"
#include "gfx/render/render.h"
#include "gfx/tests/fakelog.h"
#include "gfx/vortel/vortel.h"
#include "gfx/xform/xform.h"
#include "platform/module/module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// One driver vertex in its 32-byte form.
struct V32 {
    float x, y, z, rhw;
    uint32_t colour, colour2;
    float u, v;
};
static_assert(sizeof(V32) == VORTELVERTEX_SIZE);

inline VORTELVERTEX* vv(V32* v) {
    return reinterpret_cast<VORTELVERTEX*>(v);
}

// A vertex inside the default 640x480 view at rhw 0.5.
inline V32 at(float x, float y, float rhw = 0.5f, uint32_t colour = 0xFFFFFFFF) {
    return V32{x, y, 0.5f, rhw, colour, 0, 0.0f, 0.0f};
}

class RenderDriver : public ::testing::Test, protected FakeLog {
  protected:
    void SetUp() override {
        VORTEL_selectbank(1);
        ASSERT_EQ(VORTEL_opendll("vtrecord"), 1);
        auto keepfn = reinterpret_cast<void (*)(int)>(symbol("fake_keepvertices"));
        ASSERT_NE(keepfn, nullptr);
        keepfn(1);
        RENDER_setviewport(0, 0, 640, 480, 1.0f, 1.0f / 65536);
        RENDER_setvertexformat(3);
        RENDER_setdrawhooks(nullptr);
        RENDER_setindexsize(4);
        clear();
    }
    void TearDown() override {
        VORTEL_unloaddriver(); // empties bank 1, bank 0 current
        RENDER_setvertexformat(0);
    }
};
