/*
 * Adds up, for each registered marker, the time between its outermost Open and the matching Close,
 * with the index that Register returns serving as the id.
 */
#include "engine/plissen/frameprof.h"

CFrameProfiler& FrameProfiler() {
    static CFrameProfiler profiler;
    return profiler;
}

int CFrameProfiler::Register(const char* name, uint32_t colour) {
    FrameMarker m;
    m.name = name ? name : "";
    m.colour = colour;
    m_markers.push_back(m);
    return int(m_markers.size()) - 1;
}

void CFrameProfiler::Open(int id) {
    if (id < 0 || id >= Count()) return;
    FrameMarker& m = m_markers[size_t(id)];
    // Only the outermost open starts the clock: Open, Open, Close, Close counts one span.
    if (m.open++ == 0) m.since = std::chrono::steady_clock::now();
}

void CFrameProfiler::Close(int id) {
    if (id < 0 || id >= Count()) return;
    FrameMarker& m = m_markers[size_t(id)];
    if (m.open <= 0) return; // a close without an open changes nothing
    if (--m.open == 0) {
        ++m.spans;
        auto d = std::chrono::steady_clock::now() - m.since;
        m.nanos += uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
    }
}

void CFrameProfiler::ClearCounts() {
    // Leaves open and since alone, so a span open across this call is counted whole when it
    // closes.
    for (FrameMarker& m : m_markers) m.spans = 0, m.nanos = 0;
}

const FrameMarker* CFrameProfiler::Marker(int id) const {
    return id >= 0 && id < Count() ? &m_markers[size_t(id)] : nullptr;
}
