/*
 * Ranks a version by plain character comparison, not by number: "3.10" scores 100, while "3.2"
 * sorts after "3.10.9" and scores 95.
 */
#include "driver/version.h"

#include <cstring>

const char* DRV_fromdigit(const char* s) {
    if (!s) return nullptr;
    while (*s && (*s < '0' || *s > '9')) ++s;
    return *s ? s : nullptr;
}

int DRV_versionscore(const char* version) {
    const char* v = DRV_fromdigit(version);
    if (!v || std::strcmp(v, "3.01") < 0) return 0;
    return std::strcmp(v, "3.10.9") <= 0 ? 100 : 95;
}

int DRV_isoldglide(const char* version) {
    const char* v = DRV_fromdigit(version);
    return v && std::strcmp(v, "3.10") < 0;
}
