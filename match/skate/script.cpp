/*
 * Turns skating script lines into one order per actor and a set of trace flags, all kept in
 * file-level state that the per-tick calls only read. SKATESCRIPT_Load clears that state, then
 * hands each line that begins with a script key to SKATESCRIPT_ParseLine. An order stays until it
 * is replaced or cleared, so SKATESCRIPT_Request repeats it on each call, and a later line for the
 * same actor replaces the earlier one. Only actors with an index below ACTOR_NET0 can have an
 * order or a numbered trace.
 */
#include "match/skate/script.h"

#include "ai/steer/steer.h"
#include "match/choreo/choreo.h"
#include "match/log/matchlog.h"
#include "match/records/records.h"
#include "match/scenario/scenario.h"
#include "match/state/state.h"
#include "match/traj/traj.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Order {
    bool active = false;
    int32_t x = 0, y = 0;
    int speed = 0, arrival = 0, mode = 0;
    bool hold = false;
};
Order g_orders[ACTOR_NET0];
bool g_traced[ACTOR_NET0];
bool g_tracePuck = false;

// A line's words (a '#' starts a comment); plain arrays, at most 16 words.
struct Words {
    char text[512];
    const char* w[16];
    int n = 0;
    size_t size() const { return size_t(n); }
    bool is(int i, const char* word) const { return i < n && !std::strcmp(w[i], word); }
};

Words split(const char* line) {
    Words out;
    std::snprintf(out.text, sizeof out.text, "%s", line ? line : "");
    if (char* hash = std::strchr(out.text, '#')) *hash = 0;
    char* p = out.text;
    while (*p && out.n < 16) {
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (!*p) break;
        out.w[out.n++] = p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (*p) *p++ = 0;
    }
    return out;
}

bool integer(const char* text, long lo, long hi, long* out) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 0);
    if (errno || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

} // namespace

bool SKATESCRIPT_IsScriptKey(const char* key) {
    return key && (!std::strcmp(key, "skate") || !std::strcmp(key, "trace"));
}

void SKATESCRIPT_Clear() {
    for (Order& o : g_orders) o = Order{};
    for (bool& t : g_traced) t = false;
    g_tracePuck = false;
}

bool SKATESCRIPT_ParseLine(const char* line) {
    const Words w = split(line);
    if (w.n == 0) return false;
    long v[5];
    if (w.is(0, "trace") && w.n >= 2) {
        bool ok = true;
        // Words are checked in one pass and applied in a second, so "trace 3 nonsense" is refused
        // without leaving actor 3 traced.
        for (int i = 1; i < w.n && ok; ++i) ok = w.is(i, "puck") || integer(w.w[i], 0, ACTOR_NET0 - 1, &v[0]);
        if (!ok) return false;
        for (int i = 1; i < w.n; ++i) {
            if (w.is(i, "puck")) {
                g_tracePuck = true;
                continue;
            }
            integer(w.w[i], 0, ACTOR_NET0 - 1, &v[0]);
            g_traced[v[0]] = true;
        }
        return true;
    }
    if (!w.is(0, "skate") || w.n < 6) return false;
    if (!integer(w.w[1], 0, ACTOR_NET0 - 1, &v[0]) || !integer(w.w[2], -20000, 20000, &v[1]) ||
        !integer(w.w[3], -20000, 20000, &v[2]) || !integer(w.w[4], 0, 3, &v[3]) || !integer(w.w[5], 0, 3, &v[4]))
        return false;
    // The order is built aside and stored after the options have parsed, so a line with a bad
    // option leaves the actor's earlier order in force.
    Order o;
    o.active = true;
    o.x = int32_t(v[1]), o.y = int32_t(v[2]);
    o.speed = int(v[3]), o.arrival = int(v[4]);
    for (int i = 6; i < w.n; ++i) {
        long m;
        if (w.is(i, "hold"))
            o.hold = true;
        else if (w.is(i, "mode") && i + 1 < w.n && integer(w.w[i + 1], 0, 255, &m))
            o.mode = int(m), ++i;
        else
            return false;
    }
    g_orders[v[0]] = o;
    return true;
}

int SKATESCRIPT_Load(const char* path) {
    // Clearing comes before the path is looked at, so a load that finds no file also ends the
    // orders of the previous one.
    SKATESCRIPT_Clear();
    if (!path || !*path) path = std::getenv(SCENARIO_ENV);
    if (!path || !*path) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0; // the scenario reports it
    int taken = 0;
    char line[512];
    long bytes = 0;
    while (std::fgets(line, sizeof line, f) && bytes < 64 * 1024) {
        // The limit counts what has been read so far: reading ends once 64 KiB have been taken.
        bytes += long(std::strlen(line));
        const Words w = split(line);
        if (w.n == 0 || !SKATESCRIPT_IsScriptKey(w.w[0])) continue;
        if (SKATESCRIPT_ParseLine(line))
            ++taken;
        else
            std::fprintf(stderr, "Scenario: %s: skating line not understood: %s", path, line);
    }
    std::fclose(f);
    return taken;
}

void SKATESCRIPT_Request(Actor* a) {
    if (!a || a->index >= ACTOR_NET0 || !g_orders[a->index].active) return;
    const Order& o = g_orders[a->index];
    AI_SkateTo(a, o.x, o.y, o.speed, o.arrival, o.mode, nullptr, -1);
    if (o.hold) AI_SetSteerHold(a);
}

void SKATESCRIPT_Trace(const Actor* a) {
    if (!a || a->index >= ACTOR_NET0 || !g_traced[a->index] || !a->trajectory || !a->actionState) return;
    const AI_TRAJ& t = *a->trajectory;
    // The facing is rounded to whole degrees before the remainder is taken, so 359.7 is logged as
    // 0 and not as 360.
    MATCHLOG_Skate(gMatch.tick, a->index, int32_t(std::lround(t.X())), int32_t(std::lround(t.Y())),
                   int(std::lround(t.m_facing.Get() * mathconst::DEG_PER_RAD)) % 360, a->actionState->skatingState,
                   CHOREO_CurrentId(a));
}

void SKATESCRIPT_TracePuck(const Actor* puck) {
    if (!g_tracePuck || !puck || !puck->trajectory) return;
    const AI_TRAJ& t = *puck->trajectory;
    char text[96];
    std::snprintf(text, sizeof text, "trace puck %ld %ld %ld %.1f %d", std::lround(t.X()), std::lround(t.Y()),
                  std::lround(t.m_position.y), double(t.m_speed), int(puck->holder));
    MATCHLOG_Text(gMatch.tick, text);
}
