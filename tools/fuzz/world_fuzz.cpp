// libFuzzer target for the world-script reader: any text is refused with the
// line and the reason, or read wholly inside itself into entries whose counts
// hold and whose names refer to entries that exist.
#include "engine/world/wmsread.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
template <class T>
bool has(const std::vector<T>& list, const std::string& name) {
    for (const T& e : list)
        if (e.name == name) return true;
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The text's exact bytes, so that a read past them shows.
    std::vector<char> text(data, data + size);
    WmsScript s;
    std::string why;
    if (!WMS_Read(text.data(), text.size(), "fuzz.wms", &s, &why)) {
        if (why.find("fuzz.wms line ") != 0) abort();
        if (!s.objects.empty() || !s.instances.empty()) abort();
        return 0;
    }
    const size_t most = WMS_MAXCOUNT;
    if (s.variables.size() > most || s.regions.size() > most || s.objects.size() > most ||
        s.textures.size() > most || s.instances.size() > most || s.draws.size() > most || s.lightGroups.size() > most)
        abort();
    for (const WmsInstance& i : s.instances) {
        if (!has(s.objects, i.object)) abort();
        if (i.texture != "none" && !has(s.textures, i.texture)) abort();
        if (i.name.size() >= size_t(WMS_NAMELENGTH)) abort();
    }
    for (const WmsDraw& d : s.draws) {
        if (d.type == "region" && !has(s.regions, d.target)) abort();
        if ((d.type == "model" || d.type == "partition") && !has(s.instances, d.target)) abort();
    }
    for (const WmsLightGroup& g : s.lightGroups)
        for (const auto& m : g.members)
            if (!has(s.instances, m.first)) abort();
    int refs = 0;
    for (const WmsRegion& r : s.regions)
        for (const std::string& b : r.bound) refs += WMS_IsReference(b);
    return refs < 0 ? 1 : 0;
}
