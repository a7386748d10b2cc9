/*
 * Fits two face models to a composed face picture by key points and writes the face file. Init
 * loads the eye, teeth and tongue shapes, the template's key points and a record of each model
 * into one global state. Build adds the fixed points to the caller's, fits both records and writes
 * the file; it needs an Init that returned 0. The fit gives a vertex a place in the picture and a
 * moved position, and both are packed into the file's hot spots. Free drops the state, and the
 * shapes found in it go with it.
 */
#include "arena/chars/keypoint.h"

#include "arena/chars/facebuild.h"
#include "engine/plissen/plimodel.h"
#include "gfx/faceimg/faceimg.h"
#include "gfx/palette/palette.h"
#include "gfx/shape/shape.h"
#include "gfx/shapewrite/shapewrite.h"
#include "imagelib/quant/quant.h"
#include "match/hotkeys/hotkeys.h"
#include "platform/fs/fs.h"
#include "shell/gamefile/gamefile.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// These follow the 31 points of the picture as numbers 31 to 39 and ring the face, so that the
// triangles reach beyond its outline.
const FacePoint kFixed[FACE_FIXEDPOINTS] = {{130, 140}, {135, 212}, {172, 323}, {256, 363}, {348, 326},
                                            {366, 212}, {376, 140}, {300, 50},  {200, 50}};

// Corners are indices into the 40 points. Template and picture share this list, which is what lets
// a place in a template triangle be carried to the same triangle of the picture.
const int kTriangles[FACE_TRIANGLES][3] = {
    {31, 0, 32},  {0, 6, 32},   {32, 6, 33},  {33, 6, 5},   {33, 5, 34},  {5, 4, 34},   {34, 4, 35},  {4, 3, 35},
    {35, 3, 36},  {3, 2, 36},   {2, 37, 36},  {18, 26, 19}, {26, 27, 19}, {19, 27, 20}, {20, 27, 21}, {27, 28, 21},
    {21, 28, 22}, {18, 25, 30}, {25, 24, 30}, {30, 24, 29}, {24, 23, 29}, {23, 22, 29}, {18, 19, 25}, {19, 20, 25},
    {25, 20, 24}, {20, 23, 24}, {20, 21, 23}, {21, 22, 23}, {6, 18, 5},   {5, 18, 30},  {30, 29, 5},  {29, 4, 5},
    {29, 22, 4},  {4, 22, 3},   {18, 15, 26}, {15, 16, 26}, {26, 16, 27}, {27, 16, 28}, {28, 16, 17}, {28, 17, 22},
    {6, 15, 18},  {6, 10, 15},  {10, 16, 15}, {10, 9, 16},  {6, 7, 10},   {6, 0, 7},    {0, 8, 7},    {7, 8, 9},
    {7, 9, 10},   {3, 22, 17},  {3, 17, 14},  {3, 14, 13},  {3, 13, 2},   {17, 16, 14}, {16, 11, 14}, {11, 12, 13},
    {11, 13, 14}, {12, 2, 13},  {0, 1, 8},    {1, 9, 8},    {1, 11, 9},   {1, 12, 11},  {1, 2, 12},   {12, 2, 13},
    {9, 11, 16},  {31, 39, 0},  {0, 39, 1},   {39, 38, 1},  {1, 38, 2},   {38, 37, 2}};

// The quantiser gets 255 colours; entry 255 of the palette is kept back and set by hand.
constexpr int kPicture = 128, kColours = 255;

float dist(FacePoint a, FacePoint b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Twice the signed area of the triangle a, b, p: its sign tells on which side of the line from a
// to b the point p lies, and 0 means on it.
float cross(FacePoint a, FacePoint b, FacePoint p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// A ratio that stays 1 when its divisor vanishes (degenerate key points are
// refused before a fit; this keeps a fit of odd points finite).
float ratio(float a, float b) {
    return std::fabs(b) > 1e-6f ? a / b : 1.0f;
}

// Expects x measured from the face's centre line. The pair gets its mean height and half its
// distance on either side of 0: x of -30 and 50 become -40 and 40.
void symmetric(FacePoint* p, int a, int b) {
    const float y = (p[a].y + p[b].y) / 2;
    p[a].y = p[b].y = y;
    const float d = (p[b].x - p[a].x) / 2;
    p[a].x = -d;
    p[b].x = d;
}

void spread(FacePoint* s, int first, int last, float cx, float cy) {
    for (int i = first; i <= last; ++i) {
        s[i].x = cx + (s[i].x - cx) * 1.4f;
        s[i].y = cy + (s[i].y - cy) * 1.4f;
    }
}

// The stage's loaded state between Init and Free.
struct KeyPointState {
    // Set when everything in Init succeeded; Build refuses to run without it.
    bool ready = false;
    std::string folder;
    SHAPEFILE* eyemouth = nullptr;
    // The eyes, teeth and tongue are found inside eyemouth and are not freed on their own.
    const SHAPE* eyes[15] = {};
    const SHAPE* teeth = nullptr;
    const SHAPE* tongue = nullptr;
    FacePoint templ[FACE_KEYPOINTS];
    // Stays 0 until a template of the right size was read, and Build picks its error code by that.
    int templCount = 0;
    FaceFitRecord records[2];
    int eyeColour = 0;
};
KeyPointState* g_kp = nullptr;

void add_to_quantiser(QUANTHANDLE* q, const SHAPE* s) {
    PALDOINFO info{};
    info.width = s->width, info.height = s->height, info.depth = 32;
    PALDO_quantaddimage(q, &info, SHAPE_pixels(s), s->width * 4);
}

// Gives null for a missing shape or one that is not 32-bit; write_file then fails when it comes to
// write that shape.
SHAPE* eight_bit(const SHAPE* s) {
    return s && SHAPE_bitdepth(s) == 32 ? JSHAPE8(s, 0) : nullptr;
}

// The 128 x 128 face picture from twelve regions of the composed window: the
// fitted face area fills 94 x 88 pixels at (32, 28), the rest of the window
// the border around it.
SHAPE* assemble_picture(const SHAPE* window, const FaceArea& a) {
    SHAPE* out = SHAPE_create(kPicture, kPicture, 32, 0);
    if (!out) return nullptr;
    std::memset(SHAPE_pixels(out), 0, size_t(kPicture) * kPicture * 4);
    struct Span {
        int s0, s1, d, n;
    };
    // Source s0 to s1 is scaled onto n pixels starting at d. The sizes must add up to the picture:
    // 16 + 16 + 94 + 2 and 28 + 88 + 12 are both 128.
    const Span cols[4] = {{0, 78, 0, 16}, {78, a.x0, 16, 16}, {a.x0, a.x1, 32, 94}, {a.x1, 369, 126, 2}};
    const Span rows[3] = {{0, a.y0, 0, 28}, {a.y0, a.y1, 28, 88}, {a.y1, 400, 116, 12}};
    for (const Span& c : cols)
        for (const Span& r : rows) {
            // A face area reaching past the border's own columns or rows
            // leaves that border one source line wide.
            SHAPE* part = SCALE24(window, c.n, r.n, c.s0, std::max(c.s0, c.s1), r.s0, std::max(r.s0, r.s1));
            if (!part) continue;
            for (int y = 0; y < r.n; ++y)
                std::memcpy(SHAPE_pixels(out) + (size_t(r.d + y) * kPicture + size_t(c.d)) * 4,
                            SHAPE_pixels(part) + size_t(y) * size_t(c.n) * 4, size_t(c.n) * 4);
            MEM_free(part);
        }
    return out;
}

int write_file(int id, const SHAPE* window, float aspect) {
    KeyPointState& k = *g_kp;
    // One area is taken over both models, because they share the one picture and its texture
    // coordinates are measured from this area.
    const FaceArea area = FACE_TextureArea(k.records, 2);
    SHAPE* picture = assemble_picture(window, area);
    const SHAPE* eye = k.eyes[k.eyeColour];
    uint8_t rgb[768] = {};
    // From here each stage runs while ok holds, and the shapes made on the way are freed at the
    // end in either case.
    bool ok = picture && eye && k.teeth && k.tongue;
    if (ok) {
        QUANTHANDLE* q = PALDO_quantcreate();
        if (q) {
            add_to_quantiser(q, picture);
            // The palette is made from the picture and the eye alone; teeth and tongue are
            // converted with whatever colours result.
            if (SHAPE_bitdepth(eye) == 32) add_to_quantiser(q, eye);
        }
        uint8_t* entries = q ? PALDO_quantpalette(q, kColours, nullptr, nullptr) : nullptr;
        ok = entries != nullptr;
        if (entries) {
            // The quantiser's entries are four bytes with blue first; the palette wants three with
            // red first.
            for (int i = 0; i < kColours; ++i)
                rgb[i * 3] = entries[i * 4 + 2], rgb[i * 3 + 1] = entries[i * 4 + 1], rgb[i * 3 + 2] = entries[i * 4];
            MEM_mfree(entries);
        }
        rgb[255 * 3] = 0, rgb[255 * 3 + 1] = 255, rgb[255 * 3 + 2] = 0;
    }
    SHAPE* shapes[4] = {};
    if (ok) {
        // To 8 bits through this palette's inverse table; the caller's table
        // comes back afterwards.
        uint8_t* before = SHAPE_setinversetable(SHAPE_makeinversetable(rgb));
        shapes[0] = eight_bit(picture), shapes[1] = eight_bit(eye);
        shapes[2] = eight_bit(k.teeth), shapes[3] = eight_bit(k.tongue);
        // Putting the old table back returns the one made here, which can then be freed. The four
        // conversions must come before this.
        if (uint8_t* mine = SHAPE_setinversetable(before)) MEM_free(mine);
        // Beside the picture on the face's page, not over it.
        const int column[4] = {0, kPicture, kPicture, kPicture}, row[4] = {0, 0, 32, 48};
        // Column goes in the low half and row in the high half: the teeth at column 128, row 32
        // get 0x00200080.
        for (int i = 0; i < 4; ++i)
            if (shapes[i]) shapes[i]->position = uint32_t(column[i]) | uint32_t(row[i]) << 16;
    }
    if (ok) {
        char path[200];
        // The folder must end in its separator, as none is added here. Id 12 gives the name
        // F0000012.
        std::snprintf(path, sizeof path, "%s%c%07d", k.folder.c_str(), 'F', id);
        std::string dir = k.folder;
        if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
        plat::create_directory(dir.c_str());
        ok = SHPW_Open(path, "FACE", SHPW_KIND_FSH) != 0;
        if (ok) {
            ok = SHPW_WritePalette("!PAL", rgb) != 0;
            const char* names[4] = {"FAC1", "BLEY", "TETH", "TUNG"};
            for (int i = 0; i < 4 && ok; ++i) ok = shapes[i] && SHPW_WriteShape(names[i], shapes[i]) >= 0;
            // A one-pixel shape that serves for its header and the hot spots added after it. Its
            // centrex holds the aspect in 128ths: 1.1 is stored as 140.
            SHAPE* uv = SHAPE_create(1, 1, 8, 0);
            ok = ok && uv;
            if (ok) {
                SHAPE_pixels(uv)[0] = 0;
                uv->centrex = int16_t(aspect * 128.0f);
                uv->centrey = 0;
                uv->position = 1u << 24;
                ok = SHPW_WriteShape("3DUV", uv) >= 0;
                // The sets are written in the records' order, face3 and then face4. A vertex takes
                // two integers, so half the vector's length is the vertex count.
                for (int m = 0; m < 2 && ok; ++m) {
                    const std::vector<int32_t> pairs = FACE_UVRecords(k.records[m], area);
                    ok = SHPW_AddHotSpots(int(pairs.size() / 2), pairs.data()) != 0;
                }
            }
            if (uv) MEM_free(uv);
            // The close stands before ok in the condition so that it also runs after a failed
            // write; the other way round it would be skipped.
            ok = SHPW_Close() != 0 && ok;
        }
    }
    for (SHAPE* s : shapes)
        if (s) MEM_free(s);
    if (picture) MEM_free(picture);
    return ok ? 0 : 1;
}

} // namespace

const FacePoint& FACE_FixedPoint(int i) {
    return kFixed[std::clamp(i, 0, FACE_FIXEDPOINTS - 1)];
}

const int* FACE_Triangle(int i) {
    return kTriangles[std::clamp(i, 0, FACE_TRIANGLES - 1)];
}

// A point is inside when it lies on the inner side of the three edges; the sign of the whole area
// allows for triangles listed in either direction. Points on an edge count as inside, and the
// first match in list order wins. Flat triangles are skipped, and FACE_TRIANGLES means that none
// holds the point.
int FACE_FindTriangle(const FacePoint* k, FacePoint p) {
    for (int t = 0; t < FACE_TRIANGLES; ++t) {
        const FacePoint a = k[kTriangles[t][0]], b = k[kTriangles[t][1]], c = k[kTriangles[t][2]];
        const float whole = cross(a, b, c);
        if (whole == 0.0f) continue;
        const float s = whole > 0 ? 1.0f : -1.0f;
        if (s * cross(a, b, p) >= 0 && s * cross(b, c, p) >= 0 && s * cross(c, a, p) >= 0) return t;
    }
    return FACE_TRIANGLES;
}

// Carries p from its triangle among the from points to the same triangle among the to points by
// its barycentric weights, so a corner lands on the matching corner. tri must be below
// FACE_TRIANGLES, which callers test first.
FacePoint FACE_MapPoint(const FacePoint* from, const FacePoint* to, int tri, FacePoint p) {
    float t[3][2], v[3][2];
    for (int i = 0; i < 3; ++i) {
        const int k = kTriangles[tri][i];
        t[i][0] = from[k].x, t[i][1] = from[k].y;
        v[i][0] = to[k].x, v[i][1] = to[k].y;
    }
    const float at[2] = {p.x, p.y};
    float out[2];
    BarycentricInterpolate2D(t, at, v, out);
    return {out[0], out[1]};
}

// Evens out the picture's points in place before the fit. The order matters: gaps are filled
// before pairs are averaged, and the eye centres are taken before the spread moves the points they
// come from.
void FACE_AdjustKeyPoints(FacePoint* s) {
    s[0].y = s[2].y = s[1].y;
    s[4].y = s[5].y = (s[4].y + s[5].y) / 2;
    const int missing[3][2] = {{19, 25}, {21, 23}, {20, 24}};
    for (const auto& m : missing) {
        // A point at exactly (0, 0) counts as not set and takes its partner's place. Left alone,
        // the averaging below would pull the pair aside: x of 240 and 0 would give 120.
        if (s[m[0]].x == 0 && s[m[0]].y == 0) s[m[0]] = s[m[1]];
        if (s[m[1]].x == 0 && s[m[1]].y == 0) s[m[1]] = s[m[0]];
    }
    const int centred[3][2] = {{23, 21}, {24, 20}, {25, 19}};
    for (const auto& m : centred) s[m[0]].x = s[m[1]].x = (s[m[0]].x + s[m[1]].x) / 2;
    const float lx = (s[7].x + s[9].x) / 2, ly = (s[7].y + s[8].y) / 2;
    // Enlarges the eye's outline 1.4 times about its centre: with the centre at 200, a point at x
    // 180 goes to 172.
    spread(s, 7, 10, lx, ly);
    const float rx = (s[11].x + s[13].x) / 2, ry = (s[11].y + s[13].y) / 2;
    spread(s, 11, 14, rx, ry);
}

// Collects what the fit needs from a model and the template, which does not change from one face
// to the next. The record holds copies, so the model may be destroyed afterwards. On a false
// return the record is empty.
bool FACE_GatherRecord(CPliModel& model, const FacePoint* t, FaceFitRecord* r) {
    *r = FaceFitRecord{};
    const std::vector<CVector3>& pos = model.Positions();
    const int n = int(pos.size());
    const int face = model.FindMaterial("face");
    if (n <= 0 || face < 0) return false;
    // A temporary instance, made to read the texture coordinates.
    CPliInstance* inst = model.NewInstance(0, 1, nullptr);
    if (!inst) return false;
    r->templ.resize(size_t(n));
    r->orig.resize(size_t(n));
    // FACE_TRIANGLES stands for no triangle; vertices outside the face material keep it.
    r->tri.assign(size_t(n), FACE_TRIANGLES);
    r->numbered.assign(size_t(n), 0);
    float lo = pos[0].y, hi = pos[0].y;
    for (int i = 0; i < n; ++i) {
        float u = 0, v = 0;
        inst->GetVertexUV(i, &u, &v);
        // Scaled from texture units to the template picture's, so that the vertices can be
        // compared with the key points.
        r->templ[size_t(i)] = {u * FACE_WINDOWW, v * FACE_WINDOWH};
        r->orig[size_t(i)] = {pos[size_t(i)].x, pos[size_t(i)].y};
        lo = std::min(lo, pos[size_t(i)].y), hi = std::max(hi, pos[size_t(i)].y);
    }
    delete inst;
    r->height = hi - lo;
    const int bley = model.FindMaterial("bley"), teth = model.FindMaterial("teth"), tung = model.FindMaterial("tung");
    auto add = [n](std::vector<int>& list, int v) {
        // Keeps the lists free of repeats and of indices outside the model; the fit uses them
        // unchecked.
        if (v >= 0 && v < n && std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
    };
    int info[14];
    for (int p = 0; model.GetPrimitiveInfo(p, info); ++p) {
        // info holds the vertex count, the material and then the vertices, of which four at most
        // are used.
        const int count = std::min(info[0], 4), material = info[1];
        if (material == face)
            for (int i = 0; i < count; ++i) add(r->faceList, info[2 + i]);
        // A material the model lacks has a negative index, which must not match a primitive's own
        // negative one.
        if (material >= 0 && material == bley) {
            // A polygon's vertices up to the first on the other side.
            for (int i = 0; i < count && info[2 + i] < n && pos[size_t(info[2 + i])].x >= 0; ++i)
                add(r->leftEye, info[2 + i]);
            // A vertex at exactly x 0 passes both tests and can be in both lists.
            for (int i = 0; i < count && info[2 + i] < n && pos[size_t(info[2 + i])].x <= 0; ++i)
                add(r->rightEye, info[2 + i]);
        }
        if (material >= 0 && (material == teth || material == tung))
            for (int i = 0; i < count; ++i) add(r->mouth, info[2 + i]);
    }
    // The order must be that of the FP_ indices, by which FACE_FitRecord reads the points.
    static const char* const names[FP_COUNT] = {"loeye", "lteye", "lieye", "lbeye", "roeye",
                                                "rteye", "rieye", "rbeye", "lmouth", "rmouth"};
    auto vertex = [&](const char* name) {
        const int32_t v = model.FindNode(name);
        return v >= 0 && v < n ? int(v) : -1;
    };
    for (int i = 0; i < FP_COUNT; ++i) r->point[i] = vertex(names[i]);
    // Reads P0, P1 and so on up to the first number missing; names after a gap are not seen. The
    // fit leaves these vertices where they are.
    for (int i = 0; i <= 9999; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "P%d", i);
        const int v = vertex(name);
        if (v < 0) break;
        r->numbered[size_t(v)] = 1;
    }
    for (int v : r->faceList) r->tri[size_t(v)] = FACE_FindTriangle(t, r->templ[size_t(v)]);
    return true;
}

// Works out the picture places in r.tex and the moved positions in r.pos from the template t and
// the picture's points s, both of FACE_KEYPOINTS entries. Both results start again from the
// untouched originals, so a record can be fitted repeatedly without adding up. Returns the
// picture's width-to-height ratio relative to the template's.
float FACE_FitRecord(FaceFitRecord& r, const FacePoint* t, const FacePoint* s) {
    r.tex = r.templ;
    for (int v : r.faceList)
        if (r.tri[size_t(v)] < FACE_TRIANGLES) r.tex[size_t(v)] = FACE_MapPoint(t, s, r.tri[size_t(v)], r.templ[size_t(v)]);

    // The picture's key points about its forehead, scaled to the template's
    // size and made symmetric.
    FacePoint p[FACE_KEYPOINTS];
    // A copy, because the texture mapping above and the aspect at the end need the points as they
    // are in the picture.
    std::copy(s, s + FACE_KEYPOINTS, p);
    // Brings the picture's face to the template's size: a template span of 200 against 160 in the
    // picture gives a factor of 1.25.
    const float sx = ratio(dist(t[0], t[2]), dist(s[0], s[2]));
    const float sy = ratio(dist(t[1], t[5]), dist(s[1], s[5]));
    const FacePoint top = s[1];
    for (int i = 0; i < FACE_KEYPOINTS; ++i) {
        p[i].x -= top.x, p[i].y -= top.y;
        // The fixed points, 31 and up, are shifted but not scaled.
        if (i < 31) p[i].x *= sx, p[i].y *= sy;
    }
    // These lie on the centre line, which is x 0 from here until the points are moved back to the
    // template.
    p[16].x = 0, p[1].x = 0;
    for (auto [a, b] : {std::pair{0, 2}, {6, 3}, {5, 4}, {7, 13}, {9, 11}, {8, 12}, {10, 14}}) symmetric(p, a, b);
    const float limit = 1.2f * ratio(dist(t[6], t[3]), dist(t[2], t[0]));
    // Keeps the width between points 6 and 3 within 1.2 times the template's proportion to the
    // width between 0 and 2. With 150 to 200 in the template the limit is 0.9, so x of -95 beside
    // -100 is drawn in to -90, and point 3 goes to 90.
    if (ratio(p[6].x, p[0].x) > limit) p[6].x = limit * p[0].x, p[3].x = limit * p[2].x;
    symmetric(p, 18, 22);
    symmetric(p, 19, 21);
    p[20].x = 0, p[24].x = 0;
    for (auto [a, b] : {std::pair{25, 23}, {26, 28}, {30, 29}}) symmetric(p, a, b);
    p[27].x = 0;
    symmetric(p, 17, 15);
    // The lips closed.
    const float h = (p[24].y - p[20].y) / 2;
    p[24].y -= h, p[20].y += h, p[27].y += h;
    const float m = (p[25].y - p[19].y) / 2;
    p[25].y -= m, p[30].y -= m, p[19].y += m, p[26].y += m;
    const float q = (p[23].y - p[21].y) / 2;
    p[23].y -= q, p[29].y -= q, p[21].y += q, p[28].y += q;
    // Back to the template's coordinates, with both foreheads on the same spot, so that what
    // differs from here on is the shape of the face.
    for (FacePoint& k : p) k.x += t[1].x, k.y += t[1].y;

    // The model reshaped by how far the normalised picture's features lie
    // from the template's (template y runs down the face, model y up).
    const FacePoint chin = {(t[4].x + t[5].x) / 2, (t[4].y + t[5].y) / 2};
    // Model units per template pixel: a model 30 high over a span of 300 pixels gives 0.1.
    const float k = ratio(r.height, dist(t[1], chin));
    r.pos = r.orig;
    for (int v : r.faceList) {
        const size_t i = size_t(v);
        // Numbered vertices and those in no triangle keep their original position.
        if (r.numbered[i] || r.tri[i] >= FACE_TRIANGLES) continue;
        const FacePoint mapped = FACE_MapPoint(t, p, r.tri[i], r.templ[i]);
        r.pos[i].x = r.orig[i].x + (r.templ[i].x - mapped.x) * k;
        // A feature mapped 10 pixels lower gives a difference of -10, and with k at 0.1 the vertex
        // goes down by 1.
        r.pos[i].y = r.orig[i].y + (r.templ[i].y - mapped.y) * k;
    }
    // The eyeballs follow their lids' corners and widen with them, never
    // shrinking; the teeth and tongue follow the mouth's corners.
    auto eye = [&](const std::vector<int>& list, int o, int top, int in, int bottom) {
        const int* pt = r.point;
        // A model without one of the four named vertices keeps that eyeball as it was.
        if (pt[o] < 0 || pt[top] < 0 || pt[in] < 0 || pt[bottom] < 0) return;
        auto centre = [&](const std::vector<FacePoint>& a) {
            return FacePoint{(a[size_t(pt[o])].x + a[size_t(pt[in])].x) / 2, (a[size_t(pt[top])].y + a[size_t(pt[bottom])].y) / 2};
        };
        // The centres before and after the move; the face vertices must therefore have been moved
        // already.
        const FacePoint c0 = centre(r.orig), c1 = centre(r.pos);
        const float s = std::max(1.0f, ratio(r.pos[size_t(pt[o])].x - r.pos[size_t(pt[in])].x,
                                             r.orig[size_t(pt[o])].x - r.orig[size_t(pt[in])].x));
        for (int v : list)
            r.pos[size_t(v)] = {c1.x + s * (r.orig[size_t(v)].x - c0.x), c1.y + s * (r.orig[size_t(v)].y - c0.y)};
    };
    eye(r.leftEye, FP_LOEYE, FP_LTEYE, FP_LIEYE, FP_LBEYE);
    eye(r.rightEye, FP_ROEYE, FP_RTEYE, FP_RIEYE, FP_RBEYE);
    if (r.point[FP_LMOUTH] >= 0 && r.point[FP_RMOUTH] >= 0) {
        const size_t l = size_t(r.point[FP_LMOUTH]), rt = size_t(r.point[FP_RMOUTH]);
        const FacePoint c0 = {(r.orig[l].x + r.orig[rt].x) / 2, (r.orig[l].y + r.orig[rt].y) / 2};
        const FacePoint c1 = {(r.pos[l].x + r.pos[rt].x) / 2, (r.pos[l].y + r.pos[rt].y) / 2};
        // Unlike the eyes' factor this one may fall below 1, and it acts on x alone: in height the
        // teeth and tongue are shifted, not stretched.
        const float s = ratio(r.pos[l].x - r.pos[rt].x, r.orig[l].x - r.orig[rt].x);
        for (int v : r.mouth)
            r.pos[size_t(v)] = {c1.x + s * (r.orig[size_t(v)].x - c0.x), c1.y + (r.orig[size_t(v)].y - c0.y)};
    }
    return ratio(ratio(dist(s[0], s[2]), dist(s[1], s[5])), ratio(dist(t[0], t[2]), dist(t[1], t[5])));
}

FaceArea FACE_TextureArea(const FaceFitRecord* r, int count) {
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (int m = 0; m < count; ++m)
        for (int v : r[m].faceList) {
            const FacePoint p = r[m].tex[size_t(v)];
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
    if (x0 > x1) return {0, 0, 0, 0};
    return {int(std::floor(x0)), int(std::floor(y0)), int(std::ceil(x1)), int(std::ceil(y1))};
}

// Follows the layout of assemble_picture, where the area fills 94 x 88 pixels at (32, 28); 0.25 is
// 32 / 128. With x0 100 and x1 287, a place at 194 gives 94 * 94 / 188 = 47, which is column 79 or
// u 0.617. The added 1 also keeps an empty area from dividing by zero.
void FACE_PictureUV(const FaceArea& a, FacePoint tex, float* u, float* v) {
    const float w = float(a.x1 - a.x0), h = float(a.y1 - a.y0);
    *u = ((tex.x - float(a.x0)) * 94.0f / (w + 1)) / 128.0f + 0.25f;
    *v = ((tex.y - float(a.y0)) * 88.0f / (h + 1) + 28.0f) / 128.0f;
}

std::vector<int32_t> FACE_UVRecords(const FaceFitRecord& r, const FaceArea& a) {
    const size_t n = r.tex.size();
    float b = 0;
    for (size_t i = 0; i < n; ++i)
        b = std::max({b, std::fabs(r.pos[i].x - r.orig[i].x), std::fabs(r.pos[i].y - r.orig[i].y)});
    // One factor for the whole model, so its moves keep their proportions: a largest move of 7.98
    // halves them all.
    const float scale = b > 3.99f ? 3.99f / b : 1.0f;
    std::vector<int32_t> pairs(n * 2, 0);
    bool far = false;
    for (size_t i = 0; i < n; ++i) {
        float u = 0, v = 0;
        // A vertex whose picture place has x exactly 0 keeps u and v at 0.
        if (r.tex[i].x != 0) FACE_PictureUV(a, r.tex[i], &u, &v);
        const float dx = (r.pos[i].x - r.orig[i].x) * scale, dy = (r.pos[i].y - r.orig[i].y) * scale;
        far = far || std::fabs(dx) >= 4.0f || std::fabs(dy) >= 4.0f;
        // Goes through a signed 16-bit value to keep negatives, then an unsigned one so that the
        // sign does not spill into the upper half: dx -1.5 is -48 or 0xFFD0, and with u 0.5 the
        // word is 0x0080FFD0.
        auto half = [](float f) { return uint32_t(uint16_t(int16_t(f))); };
        pairs[2 * i] = int32_t(half(dx * 32.0f) | half(u * 256.0f) << 16);
        pairs[2 * i + 1] = int32_t(half(dy * 32.0f) | half(v * 256.0f) << 16);
    }
    if (far) std::fprintf(stderr, "FACE_WriteUVRecords - increase max dev\n");
    return pairs;
}

// Returns 0, 1 when the shapes or a model are missing, or 3 for the template; the first failure
// decides. The state stays allocated after a failure too, until Free or the next Init.
int FACE_KeyPointInit(const char* folder) {
    FACE_KeyPointFree();
    g_kp = new KeyPointState;
    KeyPointState& k = *g_kp;
    // Cut to 128 characters so that the file's path fits write_file's buffer.
    k.folder = folder ? std::string(folder).substr(0, 128) : std::string();
    GAMEFILE_OpenArchiveByName("faces01.viv");
    int result = 0;
    k.eyemouth = SHAPE_tryload("eyemouth", 0);
    if (k.eyemouth) {
        k.eyes[0] = SHAPE_find(k.eyemouth, "BLEY");
        k.eyes[1] = SHAPE_find(k.eyemouth, "BREY");
        // Fills entries 2 to 14 with EY00 to EY12. A shape not found is no failure here; a build
        // that needs it fails in write_file.
        for (int i = 0; i < 13; ++i) {
            char n[16];
            std::snprintf(n, sizeof n, "EY%02d", i);
            k.eyes[2 + i] = SHAPE_find(k.eyemouth, n);
        }
        k.teeth = SHAPE_find(k.eyemouth, "TETH");
        k.tongue = SHAPE_find(k.eyemouth, "TUNG");
    } else {
        std::fprintf(stderr, "FACE_KeyPointInit - eyemouth missing in faces01.viv\n");
        result = 1;
    }
    int size = 0;
    void* mrk = FILE_tryloadwithsize("template.mrk", &size, 0);
    std::vector<float> xy;
    const char* why = "is missing";
    if (!mrk || !FACE_ReadTemplate(static_cast<const uint8_t*>(mrk), size_t(std::max(size, 0)), &xy, &why)) {
        std::fprintf(stderr, "FACE_KeyPointInit - template.mrk %s\n", why);
        result = result ? result : 3;
    } else if (xy.size() / 2 != size_t(FACE_KEYPOINTS)) {
        // Only a template of the base's key points and the fixed ones fits.
        std::fprintf(stderr, "FACE_KeyPointInit - template.mrk has %d key points, %d wanted\n", int(xy.size() / 2),
                     FACE_KEYPOINTS);
        result = result ? result : 3;
    } else {
        k.templCount = FACE_KEYPOINTS;
        for (int i = 0; i < FACE_KEYPOINTS; ++i) k.templ[i] = {xy[size_t(2 * i)], xy[size_t(2 * i + 1)]};
    }
    if (mrk) MEM_free(mrk);
    // The records need the template's points, so this comes after the template and is skipped when
    // anything failed before.
    for (int m = 0; m < 2 && result == 0; ++m) {
        const char* name = m == 0 ? "face3" : "face4";
        CPliModel model;
        if (!model.Load(name, 0) || !FACE_GatherRecord(model, k.templ, &k.records[m])) {
            std::fprintf(stderr, "FACE_KeyPointInit - face model %s missing or without a face material\n", name);
            result = 1;
        }
    }
    GAMEFILE_OpenArchiveByName(nullptr);
    k.ready = result == 0;
    return result;
}

int FACE_KeyPointBuild(int id, int eyeColour, const SHAPE* picture, int count, const FacePoint* points) {
    if (!g_kp || !g_kp->ready) return g_kp && g_kp->templCount == 0 ? 3 : 1;
    KeyPointState& k = *g_kp;
    k.eyeColour = FACEBUILD_EyeEntry(eyeColour);
    // Accepts exactly the points that complete the template, 31 with the 9 fixed ones, which also
    // keeps the copies below inside s.
    if (count < 0 || count + FACE_FIXEDPOINTS != k.templCount) {
        std::fprintf(stderr, "FACE_KeyPointBuild - %d key points for a template of %d\n", count, k.templCount);
        return 3;
    }
    if (!picture || SHAPE_bitdepth(picture) != 32) return 1;
    FacePoint s[FACE_KEYPOINTS];
    for (int i = 0; i < count; ++i) s[i] = points[i];
    for (int i = 0; i < FACE_FIXEDPOINTS; ++i) s[count + i] = kFixed[i];
    // Before the span test, because it changes the heights of points 0, 2 and 5, from which the
    // spans are measured.
    FACE_AdjustKeyPoints(s);
    // The fit divides by the temples' and the forehead-to-chin spans.
    if (dist(s[0], s[2]) < 1.0f || dist(s[1], s[5]) < 1.0f) {
        std::fprintf(stderr, "FACE_KeyPointBuild - key points without a face's spans\n");
        return 3;
    }
    float aspect = 1.0f;
    // The aspect depends on the key points and not on the model, so both records give the same
    // value and keeping the last one loses nothing.
    for (FaceFitRecord& r : k.records) aspect = FACE_FitRecord(r, k.templ, s);
    return write_file(id, picture, aspect);
}

void FACE_KeyPointFree() {
    if (!g_kp) return;
    if (g_kp->eyemouth) MEM_free(g_kp->eyemouth);
    delete g_kp;
    g_kp = nullptr;
}
