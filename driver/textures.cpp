// Texture memory. For now only the reset a window open makes; allocating,
// loading and binding textures answer "not supported" (0).
#include "driver/drv.h"

VORTELTEXTURE* VORTEL_talloc(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return nullptr;
}

VORTELTEXTURE* VORTEL_tupdate(VORTELTEXTURE*, const void*, const uint32_t*) {
    return nullptr;
}

intptr_t VORTEL_tfree(VORTELTEXTURE*) {
    return 0;
}

intptr_t VORTEL_treset() {
    DRVSTATE& s = DRV_state;
    for (int t = 0; t < 2; ++t)
        s.texnext[t] = (DRV_glide.grTexMinAddress && t < s.tmus) ? DRV_glide.grTexMinAddress(t) : 0;
    VORTEL_setstate(55, VORTEL_getstate(55) + 1);
    VORTEL_settexture(0);
    return 1;
}

// Codes 0-16 draw without a texture, which is where every window starts.
intptr_t VORTEL_settexture(intptr_t texture) {
    if (texture < 0 || texture > 16) return 0;
    DRV_storestate(1, texture);
    return 1;
}
