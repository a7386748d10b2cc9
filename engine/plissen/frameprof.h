// The frame profiler: named, coloured markers that drawing code opens and
// closes around its work, each counting its spans and the time inside them
// (an overlay or a log reads them). Game thread only.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct FrameMarker {
    std::string name;
    uint32_t colour = 0;
    uint64_t spans = 0;   // outermost opens closed
    uint64_t nanos = 0;   // time inside them
    int open = 0;         // nesting depth now
    std::chrono::steady_clock::time_point since;
};

class CFrameProfiler {
  public:
    // The marker's id (names may repeat: each registration is a marker).
    int Register(const char* name, uint32_t colour);
    void Open(int id);
    void Close(int id);
    // Clears every marker's counts (at the start of a measured stretch).
    void ClearCounts();
    const FrameMarker* Marker(int id) const;
    int Count() const { return int(m_markers.size()); }

  private:
    std::vector<FrameMarker> m_markers;
};

// The one profiler, there before any global drawing object registers.
CFrameProfiler& FrameProfiler();

// Opens a marker for the life of the scope.
class CFrameMark {
  public:
    explicit CFrameMark(int id) : m_id(id) { FrameProfiler().Open(id); }
    ~CFrameMark() { FrameProfiler().Close(m_id); }
    CFrameMark(const CFrameMark&) = delete;
    CFrameMark& operator=(const CFrameMark&) = delete;

  private:
    int m_id;
};
