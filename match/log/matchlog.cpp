#include "match/log/matchlog.h"

#include <cstdio>
#include <cstdlib>

namespace {
std::FILE* g_log;
}

bool MATCHLOG_Start(const char* path) {
    MATCHLOG_Stop();
    if (!path || !*path) path = std::getenv("HOCKEY_MATCH_LOG");
    if (!path || !*path) return false;
    g_log = std::fopen(path, "w");
    if (!g_log) std::fprintf(stderr, "Match log: cannot write %s\n", path);
    return g_log != nullptr;
}

void MATCHLOG_Stop() {
    if (g_log) std::fclose(g_log);
    g_log = nullptr;
}

bool MATCHLOG_IsOpen() {
    return g_log != nullptr;
}

void MATCHLOG_Event(uint32_t tick, int id, int player, int other, int32_t a, int32_t b) {
    if (!g_log) return;
    std::fprintf(g_log, "%u %d %d %d %d %d\n", unsigned(tick), id, player, other, int(a), int(b));
    std::fflush(g_log); // a run that ends abruptly keeps every line so far
}

void MATCHLOG_Phase(uint32_t tick, int phase) {
    if (!g_log) return;
    std::fprintf(g_log, "%u phase %d\n", unsigned(tick), phase);
    std::fflush(g_log);
}

void MATCHLOG_Stop(uint32_t tick, int reason) {
    if (!g_log) return;
    std::fprintf(g_log, "%u stop %d\n", unsigned(tick), reason);
    std::fflush(g_log);
}

void MATCHLOG_PeriodStart(uint32_t tick, int period, int clockSeconds, int endsSwapped) {
    if (!g_log) return;
    std::fprintf(g_log, "%u period %d clock %d ends %d\n", unsigned(tick), period, clockSeconds, endsSwapped);
    std::fflush(g_log);
}

void MATCHLOG_Camera(uint32_t tick, int row, int oldMode, int newMode, int cameraId) {
    if (!g_log) return;
    std::fprintf(g_log, "%u camera %d mode %d %d id %d\n", unsigned(tick), row, oldMode, newMode, cameraId);
    std::fflush(g_log);
}

void MATCHLOG_Zoom(uint32_t tick, int row, int preset, bool start) {
    if (!g_log) return;
    std::fprintf(g_log, "%u zoom %d %d %s\n", unsigned(tick), row, preset, start ? "start" : "end");
    std::fflush(g_log);
}
