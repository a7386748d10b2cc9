/*
 * Keeps a running text log of a match in which each record opens with its tick. The writers share
 * one stream and return at once while it is null, so callers need not ask first whether logging is
 * on. Records are flushed as they are written. A place set beforehand is added to event lines
 * only.
 */
#include "match/log/matchlog.h"

#include <cstdio>
#include <cstdlib>

namespace {
std::FILE* g_log;
bool g_placed;
int g_place[3];
} // namespace

bool MATCHLOG_Start(const char* path) {
    // Runs before the path is checked, so a start that finds no path still ends the earlier log.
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
    if (g_placed)
        std::fprintf(g_log, "%u %d %d %d %d %d at %d %d %d\n", unsigned(tick), id, player, other, int(a), int(b),
                     g_place[0], g_place[1], g_place[2]);
    else
        std::fprintf(g_log, "%u %d %d %d %d %d\n", unsigned(tick), id, player, other, int(a), int(b));
    std::fflush(g_log); // a run that ends abruptly keeps every line so far
}

void MATCHLOG_Phase(uint32_t tick, int phase) {
    if (!g_log) return;
    std::fprintf(g_log, "%u phase %d\n", unsigned(tick), phase);
    std::fflush(g_log);
}

// Unlike the overload without arguments, this only writes a line and leaves the log open.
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

// The place is independent of the stream: it can be set with no log open, and goes on every later
// event line until cleared, even across a restart.
void MATCHLOG_SetPlace(int x, int y, int h) {
    g_placed = true;
    g_place[0] = x, g_place[1] = y, g_place[2] = h;
}

void MATCHLOG_ClearPlace() {
    g_placed = false;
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

void MATCHLOG_Text(uint32_t tick, const char* text) {
    if (!g_log || !text) return;
    std::fprintf(g_log, "%u %s\n", unsigned(tick), text);
    std::fflush(g_log);
}

void MATCHLOG_Skate(uint32_t tick, int actor, int32_t x, int32_t y, int facing, int state, int32_t anim) {
    if (!g_log) return;
    // The last field is hexadecimal without a prefix: 255 is written as ff and -1 as ffffffff.
    std::fprintf(g_log, "%u skate %d %d %d %d %d %x\n", unsigned(tick), actor, int(x), int(y), facing, state,
                 unsigned(anim));
    std::fflush(g_log);
}
