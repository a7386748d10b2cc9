// libFuzzer target for the model-file reader: any bytes are refused with a
// reason, or checked, read and compiled wholly inside themselves (every
// table, index list, segment, blend and morph target the library reads).
#include "engine/plissen/plifile.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The file's exact bytes, so that a read past them shows.
    std::vector<uint8_t> file(data, data + size);
    PliFile f;
    std::string why;
    if (!PLI_Check(file.data(), file.size(), &f, &why)) {
        if (why.empty()) abort();
        return 0;
    }
    PliCompiled c;
    PLI_Compile(f, &c);
    if (c.total < c.drawn || c.remap.size() != size_t(c.total)) abort();
    for (uint32_t i : c.indices)
        if (i >= uint32_t(c.total)) abort();
    // What drawing reads: segments, blends, morph targets, materials.
    float sum = 0;
    for (int i = 0; i < f.h.segmentCount; ++i) {
        PliSegment s = f.segment(i);
        for (int v = 0; v < s.vertexCount; ++v) {
            float p[3];
            f.vertex(size_t(s.firstVertex + v), p);
            sum += p[0];
        }
    }
    for (int i = 0; i < f.h.blendCount; ++i) sum += f.blend(i).w;
    for (int i = 0; i < f.h.morphCount; ++i) {
        PliMorph m = f.morph(i);
        for (uint32_t k = 0; k < m.count; ++k) {
            float d[3];
            f.vertex(m.firstDelta + k, d);
            sum += d[0] + float(f.index(m.firstIndex + k));
        }
    }
    for (int i = 0; i < f.h.materialCount; ++i) sum += float(f.material(i).colour & 1);
    return sum == 12345.678f ? 1 : 0;
}
