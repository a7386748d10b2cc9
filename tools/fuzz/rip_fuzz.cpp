// libFuzzer target for the .rip reader and the net mesh: any bytes are
// refused with a reason or read wholly inside themselves, and a read net
// answers segment tests without leaving its quads.
#include "match/net/netmesh.h"
#include "match/net/rip.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) return 0;
    RipFile file;
    std::string error;
    if (RIP_Read(data, int(size), &file, &error)) {
        float sum = 0;
        for (const RipSection& s : file.sections)
            for (int i = 0; i < s.count; ++i) sum += RIP_GetQuad(file, s, i).normal.x;
        (void)sum;
    } else if (error.empty()) {
        __builtin_trap();
    }
    NetMesh mesh;
    if (!NET_ReadMesh(data, int(size), &mesh, &error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    const RinkVec paths[][2] = {
        {{0, 50, 4200}, {0, 50, 4350}},   {{0, 0, 4260}, {0, 0, 4300}},   {{0, 50, 4500}, {0, 50, 4400}},
        {{-200, 30, 4350}, {0, 30, 4350}}, {{0, 250, 4350}, {0, 100, 4350}}, {{0, 50, 4300}, {0, 50, 4450}},
    };
    RinkVec contact, normal;
    for (const auto& p : paths) {
        NET_IsNearNet(&mesh, p[0], p[1]);
        NET_CrossesMouth(&mesh, p[1], p[0]);
        NET_HitMesh(&mesh, false, p[1], p[0], &contact, &normal);
        NET_HitMesh(&mesh, true, p[1], p[0], &contact, &normal);
    }
    return 0;
}
