// The 2-D drawing state the arena's screen-space passes share: no depth,
// blending, no culling, every vertex with colour and texture coordinates;
// what was set before comes back when it goes out of scope.
#pragma once
#include "engine/plissen/renderer.h"
#include "gfx/clip/clip.h"

struct ArenaFlatState {
    int format;
    ArenaFlatState() {
        gRenderStateDevice.Push(RSD_DEPTHMODE, 0);
        gRenderStateDevice.Push(RSD_ALPHA, 0);
        gRenderStateDevice.Push(RSD_CULL, 0);
        format = RENDER_getvertexformat();
        RENDER_setvertexformat(3);
    }
    ~ArenaFlatState() {
        RENDER_setvertexformat(format);
        gRenderStateDevice.Pop(RSD_CULL);
        gRenderStateDevice.Pop(RSD_ALPHA);
        gRenderStateDevice.Pop(RSD_DEPTHMODE);
    }
    ArenaFlatState(const ArenaFlatState&) = delete;
    ArenaFlatState& operator=(const ArenaFlatState&) = delete;
};
