// Fitting the face models to a face picture by its key points: the
// triangulation over the template, the picture's points evened out, the
// texture places and moves of the real face model against the skin tones'
// key points, and the "3DUV" records.
#include "arena/chars/keypoint.h"
#include "sys/tests/test_pool.h"
#include "engine/plissen/plimodel.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/faces.h"
#include "tools/mkdata/lib/models.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace keypoint_test {

std::vector<FacePoint> template_points() {
    std::vector<FacePoint> t;
    for (const auto& p : mkdata::face_template()) t.push_back({p[0], p[1]});
    return t;
}

// A tone's key points with the fixed ones, as the builder evens them out.
std::vector<FacePoint> tone_points(int tone) {
    std::vector<FacePoint> s;
    for (const auto& p : mkdata::face_tone_points(tone)) s.push_back({p[0], p[1]});
    for (int i = 0; i < FACE_FIXEDPOINTS; ++i) s.push_back(FACE_FixedPoint(i));
    FACE_AdjustKeyPoints(s.data());
    return s;
}

std::unique_ptr<CPliModel> face_model() {
    TEST_MemPool(); // the model's image comes from the process's pool
    const mkdata::Bytes bytes = mkdata::write_pli(mkdata::face_model());
    void* image = MEM_alloc("PLIMODEL", int(bytes.size()), 0);
    std::memcpy(image, bytes.data(), bytes.size());
    auto model = std::make_unique<CPliModel>();
    if (!model->Attach(image, bytes.size())) return nullptr;
    return model;
}

// The grid vertex of the face model nearest a template place.
int vertex_at(const FaceFitRecord& r, FacePoint p) {
    int best = -1;
    float d = 1e30f;
    for (int v : r.faceList) {
        const float e = std::hypot(r.templ[size_t(v)].x - p.x, r.templ[size_t(v)].y - p.y);
        if (e < d) d = e, best = v;
    }
    return best;
}

TEST(KeyPointFit, TheTriangulationCoversTheFaceAndCarriesPointsBetweenPictures) {
    const std::vector<FacePoint> t = template_points();
    ASSERT_EQ(int(t.size()), FACE_KEYPOINTS);
    // Every key point lies in a triangle; beyond the fixed ring none.
    for (int i = 0; i < FACE_KEYPOINTS; ++i) EXPECT_LT(FACE_FindTriangle(t.data(), t[size_t(i)]), FACE_TRIANGLES) << i;
    for (FacePoint p : {FacePoint{10, 10}, FacePoint{490, 200}, FacePoint{250, 395}})
        EXPECT_EQ(FACE_FindTriangle(t.data(), p), FACE_TRIANGLES) << p.x << "," << p.y;
    // A triangle's corners and centre go to the other picture's.
    std::vector<FacePoint> s = t;
    for (FacePoint& p : s) p = {p.x * 1.1f + 5, p.y * 0.9f - 3};
    for (int tri : {0, 17, 45, 69}) {
        const int* k = FACE_Triangle(tri);
        for (int c = 0; c < 3; ++c) {
            const FacePoint m = FACE_MapPoint(t.data(), s.data(), tri, t[size_t(k[c])]);
            EXPECT_NEAR(m.x, s[size_t(k[c])].x, 1e-3f) << tri;
            EXPECT_NEAR(m.y, s[size_t(k[c])].y, 1e-3f) << tri;
        }
        const FacePoint mid = {(t[size_t(k[0])].x + t[size_t(k[1])].x + t[size_t(k[2])].x) / 3,
                               (t[size_t(k[0])].y + t[size_t(k[1])].y + t[size_t(k[2])].y) / 3};
        EXPECT_EQ(FACE_FindTriangle(t.data(), mid), tri);
        const FacePoint m = FACE_MapPoint(t.data(), s.data(), tri, mid);
        EXPECT_NEAR(m.x, mid.x * 1.1f + 5, 1e-2f);
        EXPECT_NEAR(m.y, mid.y * 0.9f - 3, 1e-2f);
    }
}

TEST(KeyPointFit, ThePicturesPointsAreEvenedOut) {
    std::vector<FacePoint> s = template_points();
    s[0].y = 90, s[2].y = 70, s[1].y = 66;
    s[4].y = 330, s[5].y = 340;
    s[19] = {0, 0};      // a missing upper lip point takes the lower one's place
    s[23] = {0, 0};      // a missing lower one the upper one's
    s[24].x = s[20].x + 6;
    const std::vector<FacePoint> before = s;
    FACE_AdjustKeyPoints(s.data());
    EXPECT_EQ(s[0].y, 66);
    EXPECT_EQ(s[2].y, 66);
    EXPECT_EQ(s[4].y, 335);
    EXPECT_EQ(s[5].y, 335);
    EXPECT_EQ(s[19].y, before[25].y);
    EXPECT_EQ(s[23].y, before[21].y);
    EXPECT_EQ(s[19].x, s[25].x);
    EXPECT_EQ(s[24].x, before[20].x + 3);
    EXPECT_EQ(s[20].x, s[24].x);
    // The eyes' points spread by 1.4: one eye about its corners' middle and
    // the mean height of its outer corner and top, the other about its
    // corners' middle.
    const float lx = (before[7].x + before[9].x) / 2, ly = (before[7].y + before[8].y) / 2;
    for (int i = 7; i <= 10; ++i) {
        EXPECT_NEAR(s[size_t(i)].x, lx + (before[size_t(i)].x - lx) * 1.4f, 1e-3f) << i;
        EXPECT_NEAR(s[size_t(i)].y, ly + (before[size_t(i)].y - ly) * 1.4f, 1e-3f) << i;
    }
    const float rx = (before[11].x + before[13].x) / 2, ry = (before[11].y + before[13].y) / 2;
    for (int i = 11; i <= 14; ++i) {
        EXPECT_NEAR(s[size_t(i)].x, rx + (before[size_t(i)].x - rx) * 1.4f, 1e-3f) << i;
        EXPECT_NEAR(s[size_t(i)].y, ry + (before[size_t(i)].y - ry) * 1.4f, 1e-3f) << i;
    }
}

// The template's own face, marked as the tones mark theirs (eyes tighter,
// which the builder spreads back).
std::vector<FacePoint> neutral_points() {
    std::vector<FacePoint> s = template_points();
    auto tighten = [&](int first, float cx, float cy) {
        for (int i = first; i < first + 4; ++i)
            s[size_t(i)] = {cx + (s[size_t(i)].x - cx) / 1.4f, cy + (s[size_t(i)].y - cy) / 1.4f};
    };
    tighten(7, (s[7].x + s[9].x) / 2, (s[7].y + s[8].y) / 2);
    tighten(11, (s[11].x + s[13].x) / 2, (s[11].y + s[13].y) / 2);
    FACE_AdjustKeyPoints(s.data());
    return s;
}

// The real face model fitted to each tone: its eye and mouth vertices
// sample the tone's eyes and mouth, and the model takes the tone's
// proportions against the template's own face (eyes set wider move
// outward, a lower mouth moves down, a broader face has a larger aspect).
TEST(KeyPointFit, TheFaceModelFollowsEachTonesFeatures) {
    const std::vector<FacePoint> t = template_points();
    std::unique_ptr<CPliModel> model = face_model();
    ASSERT_NE(model, nullptr);
    FaceFitRecord r;
    ASSERT_TRUE(FACE_GatherRecord(*model, t.data(), &r));
    ASSERT_EQ(r.faceList.size(), model->Positions().size());
    EXPECT_NEAR(r.height, 12.0f, 1e-3f);
    // The outer column of one eye, the nose tip (a grid vertex on its key
    // point), the grid's middle just under the lower lip, and a corner
    // outside every triangle.
    const int outer = vertex_at(r, t[7]), nose = vertex_at(r, t[16]), lip = vertex_at(r, {t[24].x, t[24].y + 8});
    const int corner = vertex_at(r, {138, 50});
    ASSERT_GE(outer, 0);
    EXPECT_LT(std::fabs(r.templ[size_t(outer)].x - t[7].x), 1.0f);
    EXPECT_LT(std::hypot(r.templ[size_t(nose)].x - t[16].x, r.templ[size_t(nose)].y - t[16].y), 1.0f);
    EXPECT_GT(r.templ[size_t(lip)].y, t[24].y);
    ASSERT_EQ(FACE_FindTriangle(t.data(), r.templ[size_t(corner)]), FACE_TRIANGLES);

    const std::vector<FacePoint> neutral = neutral_points();
    EXPECT_NEAR(FACE_FitRecord(r, t.data(), neutral.data()), 1.0f, 1e-4f);
    const float eye0 = r.pos[size_t(outer)].x - r.orig[size_t(outer)].x;
    const float lip0 = r.pos[size_t(lip)].y - r.orig[size_t(lip)].y;
    EXPECT_NEAR(eye0, 0.0f, 1e-3f);
    EXPECT_NEAR(r.tex[size_t(outer)].x, r.templ[size_t(outer)].x, 0.01f);
    for (int tone = 0; tone < 8; ++tone) {
        SCOPED_TRACE(tone);
        const std::vector<FacePoint> s = tone_points(tone);
        const auto raw = mkdata::face_tone_points(tone);
        const float a = FACE_FitRecord(r, t.data(), s.data());
        // Texture places: the nose tip where the tone's is; under the lip
        // and the eye's outer column moved with the tone's mouth and eyes.
        EXPECT_NEAR(r.tex[size_t(nose)].x, raw[16][0], 0.01f);
        EXPECT_NEAR(r.tex[size_t(nose)].y, raw[16][1], 0.01f);
        const float lipShift = r.tex[size_t(lip)].y - r.templ[size_t(lip)].y;
        const float eyeShift = r.tex[size_t(outer)].x - r.templ[size_t(outer)].x;
        if (tone % 3 != 1) {
            EXPECT_EQ(eyeShift < 0, tone % 3 == 2) << eyeShift;
        }
        // Outside every triangle a vertex keeps its place and position.
        EXPECT_EQ(r.tex[size_t(corner)].x, r.templ[size_t(corner)].x);
        EXPECT_EQ(r.pos[size_t(corner)].x, r.orig[size_t(corner)].x);
        EXPECT_EQ(r.pos[size_t(corner)].y, r.orig[size_t(corner)].y);
        const int wider = tone % 3 - 1, lower = tone % 4 - 1;
        const float eyeMove = r.pos[size_t(outer)].x - r.orig[size_t(outer)].x - eye0;
        const float lipMove = r.pos[size_t(lip)].y - r.orig[size_t(lip)].y - lip0;
        if (lower > 0) {
            EXPECT_LT(lipMove, -0.1f);
            EXPECT_GT(lipShift, 2.0f);
        } else if (lower < 0) {
            EXPECT_GT(lipMove, 0.1f);
            EXPECT_LT(lipShift, -2.0f);
        }
        // (The model's +x eye is the template's left one.)
        if (wider != 0 && tone % 2 == 0) {
            EXPECT_EQ(eyeMove > 0, wider > 0) << eyeMove;
        }
        EXPECT_EQ(a > 1.0f, tone % 2 == 1) << a;
        for (size_t v = 0; v < r.pos.size(); ++v) {
            EXPECT_LT(std::fabs(r.pos[v].x - r.orig[v].x), 2.0f) << v;
            EXPECT_LT(std::fabs(r.pos[v].y - r.orig[v].y), 2.0f) << v;
        }
    }
}

// The records: texture places into the picture's face area, moves in 1/32
// units, scaled down together when one is 4 or more.
TEST(KeyPointFit, RecordsPlaceTheFaceInItsAreaAndKeepMovesBelowFour) {
    FaceFitRecord r;
    r.templ = r.tex = {{100, 40}, {300, 340}, {200, 190}, {0, 10}};
    r.orig = r.pos = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    r.faceList = {0, 1, 2};
    r.pos[1] = {1.5f, 0.75f};
    const FaceArea area = FACE_TextureArea(&r, 1);
    EXPECT_EQ(area.x0, 100);
    EXPECT_EQ(area.y0, 40);
    EXPECT_EQ(area.x1, 300);
    EXPECT_EQ(area.y1, 340);
    auto halves = [](const std::vector<int32_t>& p, size_t v) {
        const int32_t a = p[2 * v], b = p[2 * v + 1];
        return std::array<int, 4>{int16_t(a & 0xFFFF), int16_t(uint32_t(a) >> 16), int16_t(b & 0xFFFF),
                                  int16_t(uint32_t(b) >> 16)};
    };
    std::vector<int32_t> p = FACE_UVRecords(r, area);
    ASSERT_EQ(p.size(), 8u);
    // The area's corners at (32, 28) and near (126, 116) of 128.
    EXPECT_EQ(halves(p, 0)[1], 64);
    EXPECT_EQ(halves(p, 0)[3], 56);
    EXPECT_NEAR(halves(p, 1)[1], (32 + 94 * 200 / 201) * 2, 1);
    EXPECT_NEAR(halves(p, 1)[3], (28 + 88 * 300 / 301) * 2, 1);
    EXPECT_EQ(halves(p, 1)[0], 16);  // 0.5 x 32
    EXPECT_EQ(halves(p, 1)[2], -8);  // -0.25 x 32
    // x 0: the model's own coordinates stay.
    EXPECT_EQ(halves(p, 3)[1], 0);
    EXPECT_EQ(halves(p, 3)[3], 0);
    // A move of 10 scales every move by 3.99 / 10.
    r.pos[2] = {12.0f, 2.0f};
    p = FACE_UVRecords(r, area);
    EXPECT_EQ(halves(p, 2)[0], int(3.99f * 32));
    EXPECT_EQ(halves(p, 1)[0], int(0.5f * 0.399f * 32));
}

} // namespace keypoint_test
