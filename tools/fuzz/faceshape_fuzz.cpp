// Fuzz target for face files (the "F%07d" shape files of the face archive
// and the faces the program builds): any bytes as one file. A file the shape
// loader accepts has its "3DUV" moves read as a face reads them onto its
// model: every record inside the file, however large its count.
#include "arena/chars/face.h"
#include "gfx/shape/shape.h"
#include "sys/mem/mem.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

volatile int g_sink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool pool = MEM_init(16 << 20) != 0;
    if (!pool || size > (1u << 16)) return 0;
    SHAPEFILE* f = SHAPE_loadimage("fuzz", data, size, 0, 0);
    if (!f) return 0;
    int sum = 0;
    if (const SHAPE* uv = SHAPE_find(f, "3DUV")) {
        const auto* spots = static_cast<const uint8_t*>(SHAPE_gethotspots(uv));
        // As many vertices as the face model could have.
        const std::vector<FaceMove> moves = FACE_ReadMoves(spots, MEM_blocksize(f), f, 1u << 16);
        for (const FaceMove& m : moves) sum += m.dx + m.u + m.dy + m.v;
    }
    MEM_free(f);
    g_sink = sum;
    return 0;
}
