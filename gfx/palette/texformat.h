// Texture formats: the pixel-format numbers of the driver interface and the
// texture manager, and the palette (CLUT) types of indexed textures.
#pragma once

enum : int {
    TEXTURE_NA = 0,
    TEXTURE_INDEX_4 = 1,
    TEXTURE_INDEX_8 = 2,
    TEXTURE_ARGB_1555 = 3,
    TEXTURE_RGB_565 = 4,
    TEXTURE_RGB_888 = 5,
    TEXTURE_ARGB_8888 = 6,
    TEXTURE_ARGB_4444 = 7,
    TEXTURE_ALPHAINTENSITY_44 = 8,
    TEXTURE_ALPHAINDEX_88 = 9,
    TEXTURE_YUV_8888 = 10,
    TEXTURE_RGB_555 = 11,
    TEXTURE_DXT1 = 12,
    TEXTURE_DXT3 = 13,
    TEXTURE_MPEG_555 = 14,
    TEXTURE_MPEG_888 = 15,
    TEXTURE_MPEG_4888 = 16,
    TEXTURE_MPEG_8888 = 17,
};

// Palette types 0-8; their entry formats are texture formats (0, 7 and 8 none).
enum : int {
    TEXTURE_CLUT_NONE = 0,
    TEXTURE_CLUT_555 = 1,
    TEXTURE_CLUT_565 = 2,
    TEXTURE_CLUT_888 = 3,
    TEXTURE_CLUT_8888 = 4,
    TEXTURE_CLUT_4444 = 5,
    TEXTURE_CLUT_1555 = 6,
};
