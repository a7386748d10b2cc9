#include "arena/chars/facebuild.h"

#include "engine/plissen/plimodel.h"
#include "gfx/faceimg/faceimg.h"
#include "gfx/palette/palette.h"
#include "gfx/shape/shape.h"
#include "gfx/shapewrite/shapewrite.h"
#include "imagelib/quant/quant.h"
#include "platform/fs/fs.h"
#include "shell/gamefile/gamefile.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

FaceBuilder* g_builder = nullptr;

constexpr const char* kTones[8] = {"asian.fsh", "black1.fsh", "black2.fsh", "olive1.fsh",
                                   "olive2.fsh", "white1.fsh", "white2.fsh", "white3.fsh"};
constexpr int kPicture = 128, kKeyPoints = 31, kColours = 255;

// A 32-bit picture being composed: bytes blue, green, red, alpha.
struct Canvas {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
};

int position_x(const SHAPE* s) {
    return int(int32_t(s->position << 20) >> 20);
}
int position_y(const SHAPE* s) {
    return int(int32_t((s->position >> 16) << 20) >> 20);
}

// The part blended over the canvas at its stored position by its alpha.
bool blend(Canvas& c, const SHAPE* part, bool replace) {
    if (!part || SHAPE_bitdepth(part) != 32) return false;
    const uint8_t* src = SHAPE_pixels(part);
    const int x0 = replace ? 0 : position_x(part), y0 = replace ? 0 : position_y(part);
    for (int y = 0; y < part->height; ++y)
        for (int x = 0; x < part->width; ++x) {
            const int cx = x0 + x, cy = y0 + y;
            if (cx < 0 || cy < 0 || cx >= c.width || cy >= c.height) continue;
            const uint8_t* p = src + (size_t(y) * size_t(part->width) + size_t(x)) * 4;
            uint8_t* w = &c.px[(size_t(cy) * size_t(c.width) + size_t(cx)) * 4];
            if (replace) {
                std::memcpy(w, p, 4);
                continue;
            }
            const int a = p[3];
            for (int k = 0; k < 3; ++k) w[k] = uint8_t(std::min(255, (p[k] * a + w[k] * (255 - a)) / 255));
            w[3] = uint8_t(std::min(255, p[3] + w[3]));
        }
    return true;
}

SHAPE* canvas_shape(const Canvas& c) {
    SHAPE* s = SHAPE_create(c.width, c.height, 32, 0);
    if (s) std::memcpy(SHAPE_pixels(s), c.px.data(), c.px.size());
    return s;
}

void add_to_quantiser(QUANTHANDLE* q, const SHAPE* s) {
    PALDOINFO info{};
    info.width = s->width, info.height = s->height, info.depth = 32;
    PALDO_quantaddimage(q, &info, SHAPE_pixels(s), s->width * 4);
}

// The 8-bit form of a 32-bit shape through the current inverse table; an
// 8-bit shape is copied as it stands.
SHAPE* eight_bit(const SHAPE* s) {
    if (!s) return nullptr;
    if (SHAPE_bitdepth(s) == 32) return JSHAPE8(s, 0);
    return nullptr;
}

} // namespace

bool FACE_ReadTemplate(const uint8_t* data, size_t size, std::vector<float>* xy, const char** why) {
    auto fail = [&](const char* w) {
        if (why) *why = w;
        return false;
    };
    if (!data || size < 4) return fail("shorter than its count");
    int32_t n = 0;
    std::memcpy(&n, data, 4);
    if (n < 1 || n > 4096) return fail("a key-point count outside 1-4096");
    if (size < 4 + 8 * size_t(n)) return fail("fewer key points than its count");
    xy->assign(size_t(n) * 2, 0.0f);
    std::memcpy(xy->data(), data + 4, 8 * size_t(n));
    for (int i = 0; i < n; ++i) {
        const float x = (*xy)[size_t(2 * i)], y = (*xy)[size_t(2 * i + 1)];
        if (!(x >= 0.0f && x <= 500.0f && y >= 0.0f && y <= 400.0f)) return fail("a key point outside its picture");
    }
    return true;
}

FaceCode FACEBUILD_Decode(uint32_t code) {
    FaceCode c;
    c.skin = int(code & 7);
    c.eyes = int((code >> 3) & 15);
    c.nose = int((code >> 7) & 7);
    c.lips = int((code >> 10) & 7);
    c.brows = int((code >> 13) & 7);
    c.mouth = int((code >> 16) & 15);
    c.spare = int((code >> 20) & 31);
    c.eyeColour = int((code >> 25) & 15);
    return c;
}

int FACEBUILD_EyeShape(int e) {
    return e + (e > 0) + (e > 2);
}

int FACEBUILD_BrowShape(int b) {
    const int b1 = b + (b > 2);
    return b1 + (b1 > 5);
}

int FACEBUILD_EyeEntry(int colour) {
    return colour >= 0 && colour <= 14 ? colour : 0;
}

void FACEBUILD_Create() {
    if (!g_builder) g_builder = new FaceBuilder;
}

void FACEBUILD_Destroy() {
    if (!g_builder) return;
    if (g_builder->skinImage) MEM_free(g_builder->skinImage);
    delete g_builder;
    g_builder = nullptr;
}

FaceBuilder* FACEBUILD_Get() {
    return g_builder;
}

void FACEBUILD_SetCode(uint32_t code) {
    FACEBUILD_Create();
    const FaceCode c = FACEBUILD_Decode(code);
    g_builder->code = c;
    g_builder->changed = true;
}

int FACEBUILD_Build(int id) {
    FACEBUILD_Create();
    FaceBuilder& b = *g_builder;
    char name[160];
    std::snprintf(name, sizeof name, "%s\\f%07d.fsh", FACE_FOLDER, id);
    if (!b.changed && std::strcmp(name, b.lastName) == 0) return 0;
    GAMEFILE_OpenArchiveByName("potato.viv");
    if (b.code.skin != b.loadedSkin) {
        if (b.skinImage) MEM_free(b.skinImage);
        b.skinImage = SHAPE_tryload(kTones[b.code.skin], 0);
        b.loadedSkin = b.skinImage ? b.code.skin : -1;
    }
    const SHAPEFILE* tone = static_cast<const SHAPEFILE*>(b.skinImage);
    char part[16];
    std::snprintf(part, sizeof part, "sk%02d", b.code.skin + 1);
    const SHAPE* base = tone ? SHAPE_find(tone, part) : nullptr;
    int result = 0;
    if (!base || SHAPE_bitdepth(base) != 32) {
        std::fprintf(stderr, "FACEBUILD_Build - no skin-tone base %s in %s\n", part, kTones[b.code.skin]);
        result = 1;
    }
    // The base's 31 hot spots are the face's key points: each inside the
    // picture, or the face is refused.
    if (result == 0) {
        const uint8_t* spots = static_cast<const uint8_t*>(SHAPE_gethotspots(base));
        int32_t count = 0;
        if (spots) std::memcpy(&count, spots - 4, 4);
        if (!spots || count != kKeyPoints) {
            std::fprintf(stderr, "FACEBUILD_Build - %s has %d key points, %d wanted\n", part, spots ? count : 0,
                         kKeyPoints);
            result = 3;
        }
        for (int i = 0; result == 0 && i < kKeyPoints; ++i) {
            int32_t xy[2];
            std::memcpy(xy, spots + 8 * size_t(i), 8);
            if (xy[0] < 0 || xy[1] < 0 || xy[0] >= base->width || xy[1] >= base->height) {
                std::fprintf(stderr, "FACEBUILD_Build - key point %d of %s outside its picture\n", i, part);
                result = 3;
            }
        }
    }
    Canvas canvas;
    if (result == 0) {
        canvas.width = base->width, canvas.height = base->height;
        canvas.px.assign(size_t(canvas.width) * size_t(canvas.height) * 4, 0);
        blend(canvas, base, true);
        const FaceCode& c = b.code;
        char n[16];
        auto over = [&](const char* stem, int number) {
            std::snprintf(n, sizeof n, "%s%02d", stem, number);
            if (!blend(canvas, SHAPE_find(tone, n), false))
                std::fprintf(stderr, "FACEBUILD_Build - part %s missing or not 32-bit\n", n);
        };
        over("ey", FACEBUILD_EyeShape(c.eyes));
        over("no", c.nose);
        over("lp", c.lips);
        over("eb", FACEBUILD_BrowShape(c.brows));
        if (c.mouth < 8)
            over("bd", c.mouth);
        else
            over("mu", c.mouth - 8);
    }
    GAMEFILE_OpenArchiveByName(nullptr);

    // The eye, teeth and tongue shapes and the face model's vertex count.
    SHAPEFILE* eyes = nullptr;
    int vertices = 0;
    if (result == 0) {
        GAMEFILE_OpenArchiveByName("faces01.viv");
        eyes = SHAPE_tryload("eyemouth", 0);
        CPliModel model;
        if (model.Load("face3", 0)) vertices = int(model.Positions().size());
        if (!eyes || vertices <= 0) {
            std::fprintf(stderr, "FACEBUILD_Build - eyemouth or face3 missing in faces01.viv\n");
            result = 1;
        }
        // The template the key points are fitted against: the base's 31
        // and the 9 fixed ones.
        int size = 0;
        void* mrk = FILE_tryloadwithsize("template.mrk", &size, 0);
        std::vector<float> points;
        const char* why = "is missing";
        if (!mrk || !FACE_ReadTemplate(static_cast<const uint8_t*>(mrk), size_t(std::max(size, 0)), &points, &why)) {
            std::fprintf(stderr, "FACE_KeyPointInit - template.mrk %s\n", why);
            result = result ? result : 3;
        } else if (int(points.size() / 2) != kKeyPoints + 9) {
            std::fprintf(stderr, "FACE_KeyPointBuild - template.mrk has %d key points, %d wanted\n",
                         int(points.size() / 2), kKeyPoints + 9);
            result = result ? result : 3;
        }
        if (mrk) MEM_free(mrk);
    }
    if (result == 0) {
        SHAPE* whole = canvas_shape(canvas);
        SHAPE* picture = whole ? SCALE24(whole, kPicture, kPicture, 0, canvas.width - 1, 0, canvas.height - 1) : nullptr;
        const SHAPE* eye = nullptr;
        char en[16];
        const int entry = FACEBUILD_EyeEntry(b.code.eyeColour + 3);
        if (entry == 0)
            std::snprintf(en, sizeof en, "BLEY");
        else if (entry == 1)
            std::snprintf(en, sizeof en, "BREY");
        else
            std::snprintf(en, sizeof en, "EY%02d", entry - 2);
        eye = SHAPE_find(eyes, en);
        const SHAPE* teeth = SHAPE_find(eyes, "TETH");
        const SHAPE* tongue = SHAPE_find(eyes, "TUNG");
        uint8_t rgb[768] = {};
        bool ok = picture && eye && teeth && tongue;
        if (ok) {
            QUANTHANDLE* q = PALDO_quantcreate();
            if (q) {
                add_to_quantiser(q, picture);
                if (SHAPE_bitdepth(eye) == 32) add_to_quantiser(q, eye);
            }
            uint8_t* entries = q ? PALDO_quantpalette(q, kColours, nullptr, nullptr) : nullptr;
            ok = entries != nullptr;
            if (entries) {
                for (int i = 0; i < kColours; ++i)
                    rgb[i * 3] = entries[i * 4 + 2], rgb[i * 3 + 1] = entries[i * 4 + 1], rgb[i * 3 + 2] = entries[i * 4];
                MEM_mfree(entries);
            }
            rgb[255 * 3] = 0, rgb[255 * 3 + 1] = 255, rgb[255 * 3 + 2] = 0;
        }
        if (ok) {
            // The pictures to 8 bits through this palette's inverse table; the
            // caller's table comes back afterwards.
            uint8_t* before = SHAPE_setinversetable(SHAPE_makeinversetable(rgb));
            SHAPE* shapes[4] = {eight_bit(picture), eight_bit(eye), eight_bit(teeth), eight_bit(tongue)};
            // Beside the picture on the face's page, not over it.
            const int column[4] = {0, kPicture, kPicture, kPicture}, row[4] = {0, 0, 32, 48};
            for (int i = 0; i < 4; ++i)
                if (shapes[i]) shapes[i]->position = uint32_t(column[i]) | uint32_t(row[i]) << 16;
            if (uint8_t* mine = SHAPE_setinversetable(before)) MEM_free(mine);
            char path[160];
            std::snprintf(path, sizeof path, "%s\\%c%07d", FACE_FOLDER, 'F', id);
            plat::create_directory(FACE_FOLDER);
            ok = SHPW_Open(path, "FACE", SHPW_KIND_FSH) != 0;
            if (ok) {
                ok = SHPW_WritePalette("!PAL", rgb) != 0;
                const char* names[4] = {"FAC1", "BLEY", "TETH", "TUNG"};
                for (int i = 0; i < 4 && ok; ++i) ok = shapes[i] && SHPW_WriteShape(names[i], shapes[i]) >= 0;
                // "3DUV": the face models keep their own texture coordinates
                // and shapes (u 0 leaves a vertex as the model has it).
                SHAPE* uv = SHAPE_create(1, 1, 8, 0);
                if (ok && uv) {
                    SHAPE_pixels(uv)[0] = 0;
                    uv->centrex = int16_t(128);
                    uv->centrey = 0;
                    uv->position = 1u << 24;
                    ok = SHPW_WriteShape("3DUV", uv) >= 0;
                    std::vector<int32_t> records(size_t(vertices) * 2, 0);
                    for (int model = 0; model < 2 && ok; ++model) ok = SHPW_AddHotSpots(vertices, records.data()) != 0;
                }
                if (uv) MEM_free(uv);
                ok = SHPW_Close() != 0 && ok;
            }
            for (SHAPE* s : shapes)
                if (s) MEM_free(s);
        }
        if (!ok) {
            std::fprintf(stderr, "FACEBUILD_Build - face %d not written\n", id);
            result = 1;
        } else {
            ++b.writes;
        }
        if (picture) MEM_free(picture);
        if (whole) MEM_free(whole);
    }
    if (eyes) MEM_free(eyes);
    // The face archive is the current one afterwards: the face that asked
    // for the build loads its model from it.
    GAMEFILE_OpenArchiveByName("faces01.viv");
    if (result == 0) std::snprintf(b.lastName, sizeof b.lastName, "%s", name);
    b.changed = false;
    return result;
}
