/*
 * Turns a created player's face code into a face file. The code is split into part numbers, the
 * parts are blended over a skin-tone base in a 32-bit canvas, and the canvas goes with the base's
 * hot spots to the key-point stage, which fits the models and writes the file. One global builder
 * keeps the current code, the loaded tone file and the name of the last file written. Setting a
 * code marks the builder changed, which makes the next build run even for the same id. A build
 * that gets past that test switches archives on its way and ends on the face archive, whether it
 * succeeded or not.
 */
#include "arena/chars/facebuild.h"

#include "arena/chars/keypoint.h"

#include "gfx/shape/shape.h"
#include "shell/gamefile/gamefile.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

FaceBuilder* g_builder = nullptr;

constexpr const char* kTones[8] = {"asian.fsh", "black1.fsh", "black2.fsh", "olive1.fsh",
                                   "olive2.fsh", "white1.fsh", "white2.fsh", "white3.fsh"};
constexpr int kKeyPoints = 31;

// A 32-bit picture being composed: bytes blue, green, red, alpha.
struct Canvas {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
};

int position_x(const SHAPE* s) {
    // The low 12 bits hold a signed x: shifting them to the top and back extends the sign, so
    // 0xFFE becomes -2 and a part can start left of the canvas.
    return int(int32_t(s->position << 20) >> 20);
}
int position_y(const SHAPE* s) {
    return int(int32_t((s->position >> 16) << 20) >> 20);
}

// The part blended over the canvas at its stored position by its alpha.
bool blend(Canvas& c, const SHAPE* part, bool replace) {
    // The pixels are read as four bytes each, so a part of another depth is refused before they
    // are touched.
    if (!part || SHAPE_bitdepth(part) != 32) return false;
    const uint8_t* src = SHAPE_pixels(part);
    // The base replaces the canvas from its corner; its stored position is ignored.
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
            // A weighted mean by the part's alpha: 200 at alpha 64 over 100 gives (12800 + 19100)
            // / 255 = 125.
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

} // namespace

// The selections lie side by side from bit 0, and the masks bound them: skin stays within 0..7 and
// so can index kTones. Code 0x0200008A gives skin 2, eyes 1, nose 1, eye colour 1 and 0 for the
// others.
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

// Shape numbers 1 and 4 are skipped: selections 0, 1, 2, 3 give 0, 2, 3, 5.
int FACEBUILD_EyeShape(int e) {
    return e + (e > 0) + (e > 2);
}

// Shape numbers 3 and 6 are skipped: selections 2, 3, 4, 5 give 2, 4, 5, 7.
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
    // Set even when the code equals the previous one, so the next build writes the file again.
    g_builder->changed = true;
}

int FACEBUILD_Build(int id) {
    FACEBUILD_Create();
    FaceBuilder& b = *g_builder;
    char name[160];
    std::snprintf(name, sizeof name, "%s\\f%07d.fsh", FACE_FOLDER, id);
    if (!b.changed && std::strcmp(name, b.lastName) == 0) return 0;
    GAMEFILE_OpenArchiveByName("potato.viv");
    // The tone file stays loaded between builds and is replaced when the skin changes. After a
    // failed load loadedSkin is -1, which matches no skin, so the next build tries again.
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
        // The count is stored in the four bytes just before the first point.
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
        // The order is the painting order: a later part covers an earlier one, so the beard or
        // mouth lies over the lips. A part that cannot be blended is reported and the face goes on
        // without it.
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

    // The face models fitted to the picture by its key points, and the file
    // written.
    if (result == 0) {
        FacePoint points[kKeyPoints];
        // base points into the tone file, which the builder still holds, so its points can be read
        // after the archive switch.
        const uint8_t* spots = static_cast<const uint8_t*>(SHAPE_gethotspots(base));
        for (int i = 0; i < kKeyPoints; ++i) {
            int32_t xy[2];
            std::memcpy(xy, spots + 8 * size_t(i), 8);
            points[i] = {float(xy[0]), float(xy[1])};
        }
        SHAPE* window = canvas_shape(canvas);
        char folder[160];
        std::snprintf(folder, sizeof folder, "%s\\", FACE_FOLDER);
        result = FACE_KeyPointInit(folder);
        // The key-point stage has its own eye table, and colour 0 starts at its entry 3. Colour 11
        // reaches the last entry, 14; from 12 on the sum is out of range and falls back to entry
        // 0.
        if (result == 0) result = window ? FACE_KeyPointBuild(id, b.code.eyeColour + 3, window, kKeyPoints, points) : 1;
        // Needed after a failed init too, since that leaves its state allocated.
        FACE_KeyPointFree();
        if (window) MEM_free(window);
        if (result != 0)
            std::fprintf(stderr, "FACEBUILD_Build - face %d not written\n", id);
        else
            ++b.writes;
    }
    // The face archive is the current one afterwards: the face that asked
    // for the build loads its model from it.
    GAMEFILE_OpenArchiveByName("faces01.viv");
    if (result == 0) std::snprintf(b.lastName, sizeof b.lastName, "%s", name);
    b.changed = false;
    return result;
}
