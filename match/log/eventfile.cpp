/*
 * Writes match events as text lines to one stream shared by the whole process, which a start
 * opens, the final score or a stop closes, and without which the writers do nothing.
 */
#include "match/log/eventfile.h"

#include <cstdio>
#include <cstdlib>

namespace {
std::FILE* g_file;
} // namespace

bool EVENTFILE_Start(const char* path) {
    // A second start would otherwise leak the earlier stream.
    EVENTFILE_Stop();
    if (!path || !*path) path = std::getenv("HOCKEY_MATCH_EVENTS");
    if (!path || !*path) return false;
    g_file = std::fopen(path, "w");
    if (!g_file) std::fprintf(stderr, "Game events: cannot write %s\n", path);
    return g_file != nullptr;
}

bool EVENTFILE_IsOpen() {
    return g_file != nullptr;
}

void EVENTFILE_Event(uint32_t tick, int id, int player, int other, int32_t a, int32_t b) {
    if (!g_file) return;
    std::fprintf(g_file, "%u %d %d %d %d %d\n", unsigned(tick), id, player, other, int(a), int(b));
    std::fflush(g_file); // a run that ends abruptly keeps every line so far
}

void EVENTFILE_FinalScore(uint32_t tick, int home, int away) {
    if (!g_file) return;
    std::fprintf(g_file, "%u score %d %d\n", unsigned(tick), home, away);
    // Later events are dropped until another start.
    EVENTFILE_Stop();
}

void EVENTFILE_Stop() {
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
}
