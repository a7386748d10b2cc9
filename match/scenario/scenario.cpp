#include "match/scenario/scenario.h"

#include "shell/league/setup.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr long MAX_BYTES = 64 * 1024;

bool number(const char* text, uint32_t* out) {
    if (!text || !*text || *text == '-' || *text == '+') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (errno || *end || v > 0xFFFFFFFFull) return false;
    *out = uint32_t(v);
    return true;
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The picture's part of the scenario.
constexpr int MAX_SHOTS = 32;
struct View {
    int arena = -1;
    bool placed = false;
    float camera[6] = {};
    uint32_t shots[MAX_SHOTS] = {};
    bool taken[MAX_SHOTS] = {};
    int shotCount = 0;
} g_view;

bool view_command(const char* key, const std::string& line) {
    uint32_t v = 0;
    char a[24] = {}, extra[2] = {};
    if (!std::strcmp(key, "arena"))
        return std::sscanf(line.c_str(), "%*s %23s %1s", a, extra) == 1 && number(a, &v) && v < 56 &&
               (g_view.arena = int(v), true);
    if (!std::strcmp(key, "screenshot")) {
        if (std::sscanf(line.c_str(), "%*s %23s %1s", a, extra) != 1 || !number(a, &v) || g_view.shotCount >= MAX_SHOTS)
            return false;
        g_view.shots[g_view.shotCount++] = v;
        std::sort(g_view.shots, g_view.shots + g_view.shotCount);
        return true;
    }
    if (!std::strcmp(key, "camera")) {
        float c[6];
        if (std::sscanf(line.c_str(), "%*s %f %f %f %f %f %f %1s", &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], extra) != 6)
            return false;
        for (float f : c)
            if (!std::isfinite(f) || std::fabs(f) > 1e6f) return false;
        // A view angle that shows something: above 0, below a half turn.
        if (!(c[5] > 0.01f && c[5] < 1.55f)) return false;
        std::copy(c, c + 6, g_view.camera);
        g_view.placed = true;
        return true;
    }
    return false;
}

} // namespace

int SCENARIO_Apply(GameSetupRecord* setup, const char* path) {
    g_view = View{};
    if (!path || !*path) path = std::getenv(SCENARIO_ENV);
    if (!path || !*path) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "Scenario: cannot read %s\n", path);
        return -1;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
        if (long(text.size()) > MAX_BYTES) break;
    }
    std::fclose(f);
    if (long(text.size()) > MAX_BYTES) {
        std::fprintf(stderr, "Scenario: %s is larger than %ld bytes\n", path, MAX_BYTES);
        return -1;
    }
    int applied = 0, lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        char key[16] = {}, a[24] = {}, b[24] = {}, extra[2] = {};
        int fields = std::sscanf(line.c_str(), "%15s %23s %23s %1s", key, a, b, extra);
        if (fields <= 0) continue;
        uint32_t v = 0, w = 0;
        bool ok = false;
        if (!std::strcmp(key, "seed") && fields == 2 && number(a, &v)) {
            setup->seed = v;
            ok = true;
        } else if (!std::strcmp(key, "rules") && fields == 2 && number(a, &v)) {
            setup->rules = v;
            ok = true;
        } else if (!std::strcmp(key, "option") && fields == 3 && number(a, &v) && v < 6 && number(b, &w)) {
            put32(setup->periods + 4 * v, w);
            ok = true;
        } else if (!std::strcmp(key, "presentation") && fields == 2 && number(a, &v) && v < 256) {
            setup->offplayScript = uint8_t(v);
            ok = true;
        } else if (view_command(key, line)) {
            ok = true;
        }
        if (ok)
            ++applied;
        else
            std::fprintf(stderr, "Scenario: %s line %d not understood\n", path, lineNo);
    }
    return applied;
}

int SCENARIO_ArenaId() {
    return g_view.arena;
}

bool SCENARIO_CameraPlacement(float out[6]) {
    if (g_view.placed) std::copy(g_view.camera, g_view.camera + 6, out);
    return g_view.placed;
}

bool SCENARIO_TakeScreenshotDue(uint32_t tick) {
    for (int i = 0; i < g_view.shotCount; ++i)
        if (!g_view.taken[i] && g_view.shots[i] <= tick) {
            g_view.taken[i] = true;
            return true;
        }
    return false;
}

int SCENARIO_ScreenshotCount() {
    return g_view.shotCount;
}
