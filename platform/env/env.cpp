/*
 * Reads and changes the process environment, splitting each assignment at its first equals sign.
 */
#include "platform/env/env.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace plat {

const char* getenv(const char* name) { return std::getenv(name); }

int putenv(const char* assignment) {
    if (!assignment) return -1;
    const char* eq = std::strchr(assignment, '=');
    // "=x" and "NAME" both fail here; "A=b=c" sets A to "b=c".
    if (!eq || eq == assignment) return -1;
    std::string name(assignment, eq - assignment);
    if (eq[1] == 0) return ::unsetenv(name.c_str());
    return ::setenv(name.c_str(), eq + 1, 1);
}

}  // namespace plat
