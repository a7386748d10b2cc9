// libFuzzer target for the skeleton reader: any bytes are refused (through
// the abort hook, with a message) or read and posed wholly inside themselves.
#include "engine/skeleton/skelfile.h"
#include "sys/abort/abort.h"
#include "sys/mem/mem.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
int refuse(const char*, ...) {
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        MEM_init(64 << 20);
        SYS_aborthook = refuse;
        ready = true;
    }
    PliSkeletonFile* s = PLI_ReadSkeleton(data, int(size), "fuzz.4db");
    if (!s) return 0;
    std::vector<float> channels(size_t(s->channels) + 3, 10.0f);
    std::vector<CVector3> joints(size_t(s->joints));
    std::vector<CMatrix3> rotations(size_t(s->bones));
    CMatrix4 m;
    PLI_EvaluateSkeleton(s, m, channels.data(), joints.data(), rotations.data());
    for (int i = 0; i < 40; i++) {
        if (s->layerTable) s->Layer(i);
        if (s->mirrorTable) s->MirrorPartner(i);
    }
    PLI_FreeSkeletonFile(s);
    return 0;
}
