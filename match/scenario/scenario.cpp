#include "match/scenario/scenario.h"

#include "match/skate/script.h"
#include "shell/league/setup.h"

#include <cerrno>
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

} // namespace

int SCENARIO_Apply(GameSetupRecord* setup, const char* path) {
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
        } else if (SKATESCRIPT_IsScriptKey(key)) {
            continue; // the skating script's own lines (match/skate/script)
        }
        if (ok)
            ++applied;
        else
            std::fprintf(stderr, "Scenario: %s line %d not understood\n", path, lineNo);
    }
    return applied;
}
