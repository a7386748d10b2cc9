#include "tools/mkdata/lib/faces.h"

#include "shell/gamefile/gamefile.h"
#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace mkdata {

namespace {

constexpr int POTATO_KIND = 14; // archive kind of "POTATO.VIV"
constexpr int HEAD_BONE = 2;    // "head" in character_bones()
constexpr float PI = 3.14159265f;

// The face grid over the front of the head, in centimetres of the model
// (standing, facing -z): columns across, rows up.
constexpr float kCols[7] = {-8.0f, -5.6f, -2.4f, 0.0f, 2.4f, 5.6f, 8.0f};
constexpr float kRows[7] = {154.0f, 156.6f, 158.2f, 160.0f, 162.4f, 164.6f, 166.0f};
constexpr float kFront = -10.6f;

float picture_x(float x) {
    return (x - kCols[0]) / (kCols[6] - kCols[0]);
}
float picture_y(float y) {
    return (kRows[6] - y) / (kRows[6] - kRows[0]);
}

// Where a point of the face model lies in the key-point template's picture
// (500 x 400): seen from the front, the model's +x on the left, up the top.
std::array<float, 2> template_point(float x, float y) {
    return {250.0f - 14.0f * x, 114.5f + 40.0f / 2.2f * (kRows[6] - y)};
}

const char* const kMorphNames[31] = {"JW_OPN", "JW_SID", "JW_STR", "LP_MMM", "LP_FFF", "LP_KIS", "LPLEEE", "LPREEE",
                                     "LPLCUP", "LPRCUP", "LPLUPR", "LPRUPR", "LPLLWR", "LPRLWR", "LPLCDN", "LPRCDN",
                                     "BR_FUR", "BRLIDN", "BRRIDN", "BRLOUP", "BRROUP", "EYLCLS", "EYRCLS", "EYLSQT",
                                     "EYRSQT", "CH_PUF", "NS_FLR", "NSLSNR", "NSRSNR", "NSRSNR", "NSRSNR"};

// One grid vertex's move in a morph: column, row, dx, dy.
struct Move {
    int i, j;
    float dx, dy;
};

std::vector<Move> morph_moves(int k) {
    // Left is +x (columns 4, 5), right -x (columns 2, 1).
    auto side = [](int k2) { return k2 % 2 == 0; }; // even: the left one of a pair
    switch (k) {
    case 0: return {{1, 1, 0, -1.4f}, {2, 1, 0, -1.4f}, {3, 1, 0, -1.6f}, {4, 1, 0, -1.4f}, {5, 1, 0, -1.4f},
                    {1, 0, 0, -1.4f}, {2, 0, 0, -1.6f}, {3, 0, 0, -1.6f}, {4, 0, 0, -1.6f}, {5, 0, 0, -1.4f}};
    case 1: return {{2, 0, 0.8f, 0}, {3, 0, 0.8f, 0}, {4, 0, 0.8f, 0}, {2, 1, 0.6f, 0}, {3, 1, 0.6f, 0}, {4, 1, 0.6f, 0}};
    case 2: return {{2, 0, 0, 0.5f}, {3, 0, 0, 0.5f}, {4, 0, 0, 0.5f}};
    case 3: return {{2, 1, 0, 0.5f}, {3, 1, 0, 0.6f}, {4, 1, 0, 0.5f}};
    case 4: return {{3, 1, 0, 0.4f}, {3, 2, 0, -0.3f}};
    case 5: return {{2, 1, 0.8f, 0}, {4, 1, -0.8f, 0}, {2, 2, 0.8f, 0}, {4, 2, -0.8f, 0}};
    case 6: case 7: {
        const int i = side(k) ? 4 : 2;
        const float d = side(k) ? 0.8f : -0.8f;
        return {{i, 1, d, 0}, {i, 2, d, 0}};
    }
    case 8: case 9: return {{side(k) ? 4 : 2, 2, 0, 0.8f}, {side(k) ? 4 : 2, 1, 0, 0.4f}};
    case 10: case 11: return {{side(k) ? 4 : 2, 2, 0, 0.4f}, {3, 2, 0, 0.2f}};
    case 12: case 13: return {{side(k) ? 4 : 2, 1, 0, -0.5f}};
    case 14: case 15: return {{side(k) ? 4 : 2, 2, 0, -0.8f}, {side(k) ? 4 : 2, 1, 0, -0.4f}};
    case 16: return {{2, 6, 0.6f, -0.3f}, {4, 6, -0.6f, -0.3f}};
    case 17: return {{4, 6, 0, -0.6f}};
    case 18: return {{2, 6, 0, -0.6f}};
    case 19: return {{4, 6, 0, 0.8f}, {5, 6, 0, 0.8f}};
    case 20: return {{2, 6, 0, 0.8f}, {1, 6, 0, 0.8f}};
    // The lids: the row over the eye down onto the row under it.
    case 21: return {{4, 5, 0, kRows[4] - kRows[5]}, {5, 5, 0, kRows[4] - kRows[5]}};
    case 22: return {{2, 5, 0, kRows[4] - kRows[5]}, {1, 5, 0, kRows[4] - kRows[5]}};
    case 23: return {{4, 5, 0, -0.7f}, {5, 5, 0, -0.7f}, {4, 4, 0, 0.5f}, {5, 4, 0, 0.5f}};
    case 24: return {{2, 5, 0, -0.7f}, {1, 5, 0, -0.7f}, {2, 4, 0, 0.5f}, {1, 4, 0, 0.5f}};
    case 25: return {{0, 1, -0.6f, 0}, {0, 2, -0.6f, 0}, {6, 1, 0.6f, 0}, {6, 2, 0.6f, 0}};
    case 26: return {{2, 3, -0.3f, 0}, {4, 3, 0.3f, 0}};
    case 27: return {{4, 3, 0, 0.4f}};
    default: return {{2, 3, 0, 0.4f}};
    }
}

uint16_t rgb565(uint32_t c) {
    return uint16_t(((c >> 19) & 31) << 11 | ((c >> 10) & 63) << 5 | ((c >> 3) & 31));
}

uint32_t shade(uint32_t c, float f) {
    auto ch = [&](int s) { return uint32_t(std::clamp(float((c >> s) & 255) * f, 0.0f, 255.0f)) << s; };
    return 0xFF000000u | ch(16) | ch(8) | ch(0);
}

constexpr int kSkinTones = 9;
constexpr uint32_t kSkins[kSkinTones] = {0xFFE0B090, 0xFFE8BC98, 0xFFC8966C, 0xFF8C5A3C, 0xFFF0C8A8,
                                         0xFFB07850, 0xFFD8A47C, 0xFF6A4028, 0xFFE4B494};
constexpr uint32_t kIrises[6] = {0xFF204080, 0xFF4A2810, 0xFF306040, 0xFF3050A0, 0xFF5A4030, 0xFF202020};
constexpr uint32_t kHair[4] = {0xFF302010, 0xFF101010, 0xFF604020, 0xFF806040};

// A 32-bit canvas drawn by plain primitives.
struct Paint {
    int w, h;
    std::vector<uint32_t> px;
    Paint(int width, int height, uint32_t fill) : w(width), h(height), px(size_t(width * height), fill) {}
    void set(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y * w + x)] = c;
    }
    void ellipse(float cx, float cy, float rx, float ry, uint32_t c) {
        for (int y = int(cy - ry) - 1; y <= int(cy + ry) + 1; ++y)
            for (int x = int(cx - rx) - 1; x <= int(cx + rx) + 1; ++x) {
                const float dx = (float(x) + 0.5f - cx) / rx, dy = (float(y) + 0.5f - cy) / ry;
                if (dx * dx + dy * dy <= 1.0f) set(x, y, c);
            }
    }
    void rect(int x0, int y0, int x1, int y1, uint32_t c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) set(x, y, c);
    }
};

void draw_eye(Paint& p, const FaceBox& b, uint32_t iris) {
    const float cx = float(b.x0 + b.x1) / 2, cy = float(b.y0 + b.y1) / 2;
    const float rx = float(b.x1 - b.x0) / 2 - 1, ry = float(b.y1 - b.y0) / 2 - 2;
    p.ellipse(cx, cy, rx, ry, 0xFFE8E8E0);
    p.ellipse(cx, cy, ry * 0.95f, ry * 0.95f, iris);
    p.ellipse(cx, cy, ry * 0.45f, ry * 0.45f, 0xFF080808);
    // The upper lid's line.
    for (int x = int(cx - rx); x <= int(cx + rx); ++x) {
        const float t = (float(x) + 0.5f - cx) / rx;
        p.set(x, int(cy - ry * std::sqrt(std::max(0.0f, 1 - t * t))), 0xFF281810);
    }
}

FshShape argb_shape(const std::string& name, const Paint& p, int x, int y) {
    FshShape s;
    s.name = name;
    s.type = '}';
    s.width = p.w, s.height = p.h;
    s.x = x, s.y = y;
    for (uint32_t c : p.px) {
        s.pixels.push_back(uint8_t(c)), s.pixels.push_back(uint8_t(c >> 8));
        s.pixels.push_back(uint8_t(c >> 16)), s.pixels.push_back(uint8_t(c >> 24));
    }
    return s;
}

int faces_row() {
    for (int r = 0; r < GAMEFILE_ROWS; ++r)
        if (const GameFileRow* row = GAMEFILE_Row(r))
            if (strcasecmp(row->name, "FACES01.VIV") == 0) return r;
    return -1;
}

} // namespace

FaceBox face_eye_box(int side) {
    // Left eye (+x): columns 4 and 5; right eye: 1 and 2; between rows 4 and 5.
    const float a = side == 0 ? kCols[4] : kCols[1], b = side == 0 ? kCols[5] : kCols[2];
    return {int(std::lround(picture_x(a) * FACE_PICTURE)), int(std::lround(picture_y(kRows[5]) * FACE_PICTURE)),
            int(std::lround(picture_x(b) * FACE_PICTURE)), int(std::lround(picture_y(kRows[4]) * FACE_PICTURE))};
}

FaceBox face_mouth_box() {
    return {int(std::lround(picture_x(kCols[2]) * FACE_PICTURE)), int(std::lround(picture_y(kRows[2]) * FACE_PICTURE)),
            int(std::lround(picture_x(kCols[4]) * FACE_PICTURE)), int(std::lround(picture_y(kRows[1]) * FACE_PICTURE))};
}

PliModelDesc face_model() {
    PliModelDesc m;
    const auto& bones = character_bones();
    m.materials.push_back({"face", "FAC1", 0x200u | 0x8000u, 0xFFFFFFFF, 0});
    m.normals.push_back({0, 0, -1});
    PliModelDesc::Segment root;
    root.name = bones[0].name;
    root.matrix = 0;
    root.pivot = bones[0].origin;
    m.segments.push_back(root);
    PliModelDesc::Segment head;
    head.name = bones[HEAD_BONE].name;
    head.firstVertex = 0;
    head.firstNormal = 0;
    head.normalCount = 1;
    head.matrix = HEAD_BONE;
    head.pivot = bones[HEAD_BONE].origin;
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 7; ++i) {
            m.positions.push_back({kCols[i], kRows[j], kFront});
            // The model's own coordinates are its place in the template,
            // which the face builder fits to a created face.
            const auto t = template_point(kCols[i], kRows[j]);
            m.uvs.push_back({t[0] / 500.0f, t[1] / 400.0f});
        }
    head.vertexCount = int(m.positions.size());
    m.segments.push_back(head);
    PliModelDesc::Group g;
    g.material = 0;
    g.textured = true;
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i) {
            const int a = j * 7 + i, b = a + 1, c = a + 8, d = a + 7;
            // Facing -z, as the boxes' front faces wind.
            PliModelDesc::Prim p;
            p.v = {a, d, c, b};
            p.uv = {a, d, c, b};
            p.n = {0, 0, 0, 0};
            g.prims.push_back(p);
        }
    m.groups.push_back(g);
    m.parts = {{"face", 0, 1}};
    m.segmentMatrices = int(bones.size());
    for (int k = 0; k < 31; ++k) {
        PliModelDesc::Morph mo;
        mo.name = kMorphNames[k];
        for (const Move& mv : morph_moves(k)) {
            mo.vertices.push_back(mv.j * 7 + mv.i);
            mo.deltas.push_back({mv.dx, mv.dy, 0});
        }
        m.morphs.push_back(mo);
    }
    return m;
}

uint8_t facial_byte(float w) {
    return uint8_t(std::clamp(std::lround((w + 0.5f) * 128.0f), 0L, 255L));
}

Bytes facial_anim() {
    constexpr int F = 32, CLIPS = 134, POSES = 60, CLIPLEN = 16;
    Bytes b(12 + CLIPS * 8, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    put32(0, F);
    put32(8, 12);
    auto frame = [&](const std::vector<std::pair<int, float>>& w) {
        std::vector<uint8_t> f(F, facial_byte(0));
        for (auto [i, v] : w) f[size_t(i)] = facial_byte(v);
        b.insert(b.end(), f.begin(), f.end());
    };
    // Clip 0 is the pose library; the expressions are frames 5, 46, 33, 23, 53.
    put32(12, POSES);
    put32(16, uint32_t(b.size()));
    for (int p = 0; p < POSES; ++p) {
        switch (p) {
        case 5: frame({{8, 0.8f}, {9, 0.8f}, {23, 0.3f}, {24, 0.3f}}); break;                 // smile
        case 46: frame({{16, 1.0f}, {17, 0.8f}, {18, 0.8f}, {14, 0.5f}, {15, 0.5f}}); break; // anger
        case 33: frame({{19, 1.0f}, {20, 1.0f}, {0, 0.6f}}); break;                          // surprise
        case 23: frame({{14, 0.8f}, {15, 0.8f}, {17, 0.3f}, {18, 0.3f}}); break;             // sorrow
        case 53: frame({{23, 1.0f}, {24, 1.0f}, {6, 0.8f}, {7, 0.8f}, {16, 0.6f}}); break;    // pain
        default: frame({{p % 31, 0.3f + 0.01f * float(p)}}); break;
        }
    }
    // Clips 1-133: speech-like motions of the jaw and the lips.
    for (int c = 1; c < CLIPS; ++c) {
        put32(12 + 8 * size_t(c), CLIPLEN);
        put32(16 + 8 * size_t(c), uint32_t(b.size()));
        for (int f = 0; f < CLIPLEN; ++f) {
            const float s = std::sin(PI * float(f * (1 + c % 3)) / float(CLIPLEN));
            frame({{0, 0.6f * s * s}, {3 + c % 3, 0.3f * (1 - s * s)}, {8, 0.2f * float(c % 2)}, {9, 0.2f * float(c % 2)}});
        }
    }
    return b;
}

std::vector<uint32_t> face_picture(int n) {
    // Each feature walks its templates at its own pace, so that forty faces
    // in a row share no two alike.
    const uint32_t skin = kSkins[size_t(n % kSkinTones)];
    const uint32_t hair = kHair[size_t((n / 3) % 4)];
    const uint32_t iris = kIrises[size_t((n * 5 / 2) % 6)];
    const int brow = 3 + (n / 2) % 4;       // brow thickness
    const int browLift = (n / 5) % 3;       // how high the brows sit
    const int nose = 5 + (n * 3 / 4) % 5;   // half the nose's width
    const int mouth = (n / 4) % 3 - 1;      // narrower, plain, wider
    const int growth = (n / 7) % 5;         // 0-2 clean, 3 moustache, 4 beard
    Paint p(FACE_PICTURE, FACE_PICTURE, skin);
    // Cheeks a shade warmer, the jaw's edge a shade darker.
    auto mix = [](uint32_t a, uint32_t b, float t) {
        auto ch = [&](int sh) {
            return uint32_t(float((a >> sh) & 255) * (1 - t) + float((b >> sh) & 255) * t) << sh;
        };
        return 0xFF000000u | ch(16) | ch(8) | ch(0);
    };
    p.ellipse(40, 80, 12, 9, mix(skin, 0xFFD06060, 0.12f));
    p.ellipse(88, 80, 12, 9, mix(skin, 0xFFD06060, 0.12f));
    p.rect(0, 112, FACE_PICTURE, FACE_PICTURE, shade(skin, 0.9f));
    for (int side = 0; side < 2; ++side) {
        const FaceBox e = face_eye_box(side);
        draw_eye(p, e, iris);
        p.rect(e.x0 - 1, e.y0 - 5 - brow - browLift, e.x1 + 1, e.y0 - 4 - browLift, hair);
    }
    // The nose's shade and nostrils.
    p.rect(64 - nose, 40, 64 + nose, 74, shade(skin, 0.88f));
    p.ellipse(float(64 - nose + 1), 74, 3, 2, shade(skin, 0.45f));
    p.ellipse(float(64 + nose - 1), 74, 3, 2, shade(skin, 0.45f));
    const FaceBox m = face_mouth_box();
    const int x0 = m.x0 - 3 * mouth, x1 = m.x1 + 3 * mouth;
    if (growth == 4) {
        // A beard round the mouth and over the chin.
        p.ellipse(64, float(m.y1 + 10), 30, 22, shade(hair, 1.1f));
        p.rect(34, m.y0 - 6, 94, m.y0 - 1, shade(hair, 1.1f));
    } else if (growth == 3) {
        p.rect(x0 - 2, m.y0 - 7, x1 + 2, m.y0 - 1, hair);
    }
    p.ellipse(float(x0 + x1) / 2, float(m.y0 + m.y1) / 2, float(x1 - x0) / 2, float(m.y1 - m.y0) / 2 + 1,
              shade(0xFFB04848, 0.6f + 0.4f * float(skin & 255) / 255.0f));
    p.rect(x0 + 3, (m.y0 + m.y1) / 2, x1 - 3, (m.y0 + m.y1) / 2 + 1, 0xFF401010);
    return p.px;
}

Bytes face_file(int n) {
    const std::vector<uint32_t> px = face_picture(n);
    FshShape fac;
    fac.name = "FAC1";
    fac.type = 'x';
    fac.width = fac.height = FACE_PICTURE;
    for (uint32_t c : px) {
        const uint16_t v = rgb565(c);
        fac.pixels.push_back(uint8_t(v)), fac.pixels.push_back(uint8_t(v >> 8));
    }
    // "3DUV": per vertex of the face model (dx, u, dy, v) as 16-bit values,
    // the texture coordinates the model has and no move.
    FshShape uv;
    uv.name = "3DUV";
    // One pixel of the picture's own corner colour, where it lies on the page.
    uv.type = 'x';
    uv.width = uv.height = 1;
    uv.centrex = 128;
    uv.pixels = {fac.pixels[0], fac.pixels[1]};
    // The pictures lay the grid out evenly.
    for (size_t k = 0; k < face_model().positions.size(); ++k) {
        // u 0 would leave the model's own coordinates: the left edge takes 1.
        const int u = std::max(1, int(picture_x(kCols[k % 7]) * 256.0f)), v = int(picture_y(kRows[k / 7]) * 256.0f);
        uv.hotspots.push_back({int32_t(uint32_t(uint16_t(0)) | uint32_t(uint16_t(u)) << 16),
                               int32_t(uint32_t(uint16_t(0)) | uint32_t(uint16_t(v)) << 16)});
    }
    const std::vector<FshShape> shapes = {fac, uv};
    return write_fsh(shapes);
}

std::vector<std::array<float, 2>> face_template() {
    // Key points 0-30 at the features of the face model (x, y in its
    // centimetres), then the nine fixed ones.
    static const float kModel[31][2] = {
        {6.1f, 165.7f},  {0, 165.7f},     {-6.1f, 165.7f}, {-6.6f, 158.0f}, {-4.0f, 154.6f}, {4.0f, 154.6f},
        {6.6f, 158.0f},                                                                      // 0-6 outline
        {5.6f, 163.5f},  {4.0f, 164.6f},  {2.4f, 163.5f},  {4.0f, 162.4f},                   // 7-10 an eye
        {-2.4f, 163.5f}, {-4.0f, 164.6f}, {-5.6f, 163.5f}, {-4.0f, 162.4f},                  // 11-14 the other
        {1.2f, 160.4f},  {0, 160.0f},     {-1.2f, 160.4f},                                   // 15-17 nose
        {2.4f, 157.4f},  {1.2f, 157.8f},  {0, 157.8f},     {-1.2f, 157.8f}, {-2.4f, 157.4f}, // 18-22 upper lip
        {-1.2f, 157.0f}, {0, 157.0f},     {1.2f, 157.0f},                                    // 23-25 lower lip
        {1.2f, 159.2f},  {0, 159.2f},     {-1.2f, 159.2f},                                   // 26-28 under the nose
        {-1.4f, 155.4f}, {1.4f, 155.4f}};                                                    // 29-30 chin
    std::vector<std::array<float, 2>> k;
    for (const auto& m : kModel) k.push_back(template_point(m[0], m[1]));
    for (const auto& f : {std::array<float, 2>{130, 140}, {135, 212}, {172, 323}, {256, 363}, {348, 326},
                          {366, 212}, {376, 140}, {300, 50}, {200, 50}})
        k.push_back(f);
    return k;
}

std::vector<std::array<float, 2>> face_tone_points(int t) {
    // Each tone's face differs from the template's: eyes wider or closer,
    // the mouth higher or lower, the face broader or narrower.
    std::vector<std::array<float, 2>> k = face_template();
    k.resize(31);
    const float eyes = float(t % 3 - 1) * 8.0f, mouth = float(t % 4) * 5.0f - 5.0f;
    const float broad = 1.0f + 0.04f * float((t % 2) * 2 - 1);
    for (int i : {0, 2, 3, 4, 5, 6}) k[size_t(i)][0] = 250.0f + (k[size_t(i)][0] - 250.0f) * broad;
    for (int i = 7; i <= 14; ++i) k[size_t(i)][0] += i <= 10 ? -eyes : eyes;
    for (int i : {18, 19, 20, 21, 22, 23, 24, 25}) k[size_t(i)][1] += mouth;
    // The eyes are marked tighter than the template's: the builder spreads
    // them by 1.4 (one eye about its corners' middle and the mean height of
    // its outer corner and top, the other about its corners' middle).
    auto tighten = [&](int first, int cyA, int cyB) {
        const float cx = (k[size_t(first)][0] + k[size_t(first + 2)][0]) / 2;
        const float cy = (k[size_t(cyA)][1] + k[size_t(cyB)][1]) / 2;
        for (int i = first; i < first + 4; ++i)
            k[size_t(i)] = {cx + (k[size_t(i)][0] - cx) / 1.4f, cy + (k[size_t(i)][1] - cy) / 1.4f};
    };
    tighten(7, 7, 8);
    tighten(11, 11, 13);
    return k;
}

namespace {

// The skin-tone file t of the builder: its base with the key points, and
// the parts.
Bytes tone_file(int t) {
    std::vector<FshShape> shapes;
    const uint32_t skin = kSkins[size_t((t * 5 + 1) % kSkinTones)];
    // The base is the template picture's size; its hot spots mark where this
    // tone's features lie, and the parts are drawn there.
    const std::vector<std::array<float, 2>> k = face_tone_points(t);
    Paint base(FACE_WINDOW_W, FACE_WINDOW_H, skin);
    FshShape b = argb_shape("sk" + std::string(t + 1 < 10 ? "0" : "") + std::to_string(t + 1), base, 0, 0);
    for (int i = 0; i < 31; ++i)
        b.hotspots.push_back({int32_t(std::lround(k[size_t(i)][0])), int32_t(std::lround(k[size_t(i)][1]))});
    shapes.push_back(b);
    auto named = [](const char* stem, int n) {
        char s[16];
        std::snprintf(s, sizeof s, "%s%02d", stem, n);
        return std::string(s);
    };
    // The eyes as the builder spreads their key points (by 1.4 about the
    // corners' middle), so the fitted eye shows the whole painted eye.
    auto eye_box = [&](int first, int cyA, int cyB) {
        const float cx = (k[size_t(first)][0] + k[size_t(first + 2)][0]) / 2;
        const float cy = (k[size_t(cyA)][1] + k[size_t(cyB)][1]) / 2;
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
        for (int i = first; i < first + 4; ++i) {
            const float x = cx + (k[size_t(i)][0] - cx) * 1.4f, y = cy + (k[size_t(i)][1] - cy) * 1.4f;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
        return FaceBox{int(x0), int(y0), int(std::ceil(x1)), int(std::ceil(y1))};
    };
    const FaceBox l = eye_box(7, 7, 8), r = eye_box(11, 11, 13);
    const int ex0 = std::min(l.x0, r.x0) - 4, ey0 = std::min(l.y0, r.y0) - 4;
    const int ew = std::max(l.x1, r.x1) + 4 - ex0, eh = std::max(l.y1, r.y1) + 4 - ey0;
    for (int e = 0; e < 18; ++e) {
        Paint p(ew, eh, 0);
        for (const FaceBox& box : {l, r})
            draw_eye(p, {box.x0 - ex0, box.y0 - ey0, box.x1 - ex0, box.y1 - ey0}, kIrises[size_t(e % 6)]);
        shapes.push_back(argb_shape(named("ey", e), p, ex0, ey0));
    }
    const int nx0 = int(k[15][0]) - 10, nx1 = int(k[17][0]) + 10, ny0 = std::max(l.y1, r.y1);
    const int ny1 = int(k[27][1]) + 8;
    for (int n = 0; n < 8; ++n) {
        Paint p(nx1 - nx0, ny1 - ny0, 0);
        p.rect(4, 0, p.w - 4, p.h - 8, (shade(skin, 0.8f - 0.02f * float(n)) & 0xFFFFFF) | 0x70000000u);
        for (int side : {26, 28})
            p.ellipse(k[size_t(side)][0] - float(nx0), k[size_t(side)][1] - float(ny0), 9, 6,
                      0xC0000000u | (shade(skin, 0.4f) & 0xFFFFFF));
        shapes.push_back(argb_shape(named("no", n), p, nx0, ny0));
    }
    const FaceBox m = {int(k[18][0]) - 4, int(k[19][1]) - 8, int(k[22][0]) + 4, int(k[25][1]) + 8};
    for (int n = 0; n < 8; ++n) {
        Paint p(m.x1 - m.x0, m.y1 - m.y0, 0);
        p.ellipse(float(p.w) / 2, float(p.h) / 2, float(p.w) / 2, float(p.h) / 2, shade(0xFFB04848, 0.7f + 0.04f * float(n)));
        shapes.push_back(argb_shape(named("lp", n), p, m.x0, m.y0));
    }
    for (int n = 0; n < 10; ++n) {
        Paint p(ew, 22, 0);
        for (const FaceBox& box : {l, r}) p.rect(box.x0 - ex0, 0, box.x1 - ex0, 10 + 4 * (n % 3), kHair[size_t(n % 4)]);
        shapes.push_back(argb_shape(named("eb", n), p, ex0, ey0 - 24));
    }
    const int my = int((k[20][1] + k[24][1]) / 2);
    for (int n = 0; n < 8; ++n) {
        // Beards: none first, then growing stubble below the mouth.
        const int by = int(k[25][1]) + 12;
        Paint p(180, FACE_WINDOW_H - 40 - by, 0);
        if (n > 0)
            p.rect(0, std::max(0, p.h - 18 * n), p.w, p.h, (kHair[size_t(n % 4)] & 0xFFFFFF) | uint32_t(40 + 20 * n) << 24);
        shapes.push_back(argb_shape(named("bd", n), p, 160, by));
        Paint q(m.x1 - m.x0, 8, 0);
        q.rect(6, 2, q.w - 6, 6, 0xFF401010);
        shapes.push_back(argb_shape(named("mu", n), q, m.x0, my - 4));
    }
    return write_fsh(shapes);
}

Bytes eyemouth_file() {
    std::vector<FshShape> shapes;
    auto eye = [&](const std::string& name, uint32_t iris) {
        Paint p(32, 16, 0xFFE8E8E0);
        p.ellipse(16, 8, 7, 7, iris);
        p.ellipse(16, 8, 3, 3, 0xFF080808);
        shapes.push_back(argb_shape(name, p, 0, 0));
    };
    eye("BLEY", kIrises[0]);
    eye("BREY", kIrises[1]);
    for (int i = 0; i < 13; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "EY%02d", i);
        eye(n, kIrises[size_t(i % 6)]);
    }
    shapes.push_back(argb_shape("TETH", Paint(32, 8, 0xFFF0F0E8), 0, 0));
    shapes.push_back(argb_shape("TUNG", Paint(24, 8, 0xFFC05050), 0, 0));
    return write_fsh(shapes);
}

} // namespace

bool build_faces(GameTree& tree, std::string* error) {
    const int row = faces_row();
    if (row < 0) {
        if (error) *error = "no row for FACES01.VIV";
        return false;
    }
    const Bytes model = write_pli(face_model());
    for (const char* name : {"face3.pli", "face4.pli", "malecrowdface.pli", "femcrowdface.pli"})
        tree.put_in_row_archive(row, name, model);
    tree.put_in_row_archive(row, "facial.ani", facial_anim());
    for (int n = 0; n < FACE_FILES; ++n) {
        char name[24];
        std::snprintf(name, sizeof name, "F%07d.fsh", n);
        tree.put_in_row_archive(row, name, face_file(n));
    }
    // The crowd's faces: women 7000-7011, men 7012-7031, each a face of
    // its own from the same templates.
    for (int i = 0; i < FACE_CROWDFILES; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "F%07d.fsh", FACE_CROWDFIRST + i);
        tree.put_in_row_archive(row, name, face_file(FACE_FILES + 3 + i * 7));
    }
    tree.put_in_row_archive(row, "eyemouth.fsh", eyemouth_file());
    Bytes mrk;
    const auto points = face_template();
    auto add32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) mrk.push_back(uint8_t(v >> (8 * k)));
    };
    add32(uint32_t(points.size()));
    for (const auto& p : points) {
        uint32_t x, y;
        std::memcpy(&x, &p[0], 4), std::memcpy(&y, &p[1], 4);
        add32(x), add32(y);
    }
    tree.put_in_row_archive(row, "template.mrk", mrk);
    static const char* const tones[8] = {"asian.FSH",  "black1.FSH", "black2.FSH", "olive1.FSH",
                                         "olive2.FSH", "white1.FSH", "white2.FSH", "white3.FSH"};
    for (int t = 0; t < 8; ++t) tree.put_in_archive(POTATO_KIND, tones[t], tone_file(t));
    return true;
}

} // namespace mkdata
