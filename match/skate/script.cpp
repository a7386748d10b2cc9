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
#include <string>
#include <vector>

namespace {

struct Order {
    bool active = false;
    int32_t x = 0, y = 0;
    int speed = 0, arrival = 0, mode = 0;
    bool hold = false;
};
Order g_orders[ACTOR_NET0];
bool g_traced[ACTOR_NET0];

bool integer(const std::string& text, long lo, long hi, long* out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);
    if (errno || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

std::vector<std::string> words(const char* line) {
    std::vector<std::string> w;
    std::string s = line;
    if (size_t hash = s.find('#'); hash != std::string::npos) s.resize(hash);
    size_t pos = 0;
    while (pos < s.size()) {
        while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
        size_t end = pos;
        while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end]))) ++end;
        if (end > pos) w.push_back(s.substr(pos, end - pos));
        pos = end;
    }
    return w;
}

} // namespace

bool SKATESCRIPT_IsScriptKey(const char* key) {
    return key && (!std::strcmp(key, "skate") || !std::strcmp(key, "trace"));
}

void SKATESCRIPT_Clear() {
    for (Order& o : g_orders) o = Order{};
    for (bool& t : g_traced) t = false;
}

bool SKATESCRIPT_ParseLine(const char* line) {
    const std::vector<std::string> w = words(line ? line : "");
    if (w.empty()) return false;
    long v[5];
    if (w[0] == "trace" && w.size() >= 2) {
        bool ok = true;
        for (size_t i = 1; i < w.size() && ok; ++i) ok = integer(w[i], 0, ACTOR_NET0 - 1, &v[0]);
        if (!ok) return false;
        for (size_t i = 1; i < w.size(); ++i) {
            integer(w[i], 0, ACTOR_NET0 - 1, &v[0]);
            g_traced[v[0]] = true;
        }
        return true;
    }
    if (w[0] != "skate" || w.size() < 6) return false;
    if (!integer(w[1], 0, ACTOR_NET0 - 1, &v[0]) || !integer(w[2], -20000, 20000, &v[1]) ||
        !integer(w[3], -20000, 20000, &v[2]) || !integer(w[4], 0, 3, &v[3]) || !integer(w[5], 0, 3, &v[4]))
        return false;
    Order o;
    o.active = true;
    o.x = int32_t(v[1]), o.y = int32_t(v[2]);
    o.speed = int(v[3]), o.arrival = int(v[4]);
    for (size_t i = 6; i < w.size(); ++i) {
        long m;
        if (w[i] == "hold")
            o.hold = true;
        else if (w[i] == "mode" && i + 1 < w.size() && integer(w[i + 1], 0, 255, &m))
            o.mode = int(m), ++i;
        else
            return false;
    }
    g_orders[v[0]] = o;
    return true;
}

int SKATESCRIPT_Load(const char* path) {
    SKATESCRIPT_Clear();
    if (!path || !*path) path = std::getenv(SCENARIO_ENV);
    if (!path || !*path) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0; // the scenario reports it
    int taken = 0;
    char line[512];
    long bytes = 0;
    while (std::fgets(line, sizeof line, f) && bytes < 64 * 1024) {
        bytes += long(std::strlen(line));
        const std::vector<std::string> w = words(line);
        if (w.empty() || !SKATESCRIPT_IsScriptKey(w[0].c_str())) continue;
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
    MATCHLOG_Skate(gMatch.tick, a->index, int32_t(std::lround(t.X())), int32_t(std::lround(t.Y())),
                   int(std::lround(t.m_facing.Get() * mathconst::DEG_PER_RAD)) % 360, a->actionState->skatingState,
                   CHOREO_CurrentId(a));
}
