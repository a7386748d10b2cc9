// Environment variables with the old putenv rule: "NAME=" removes NAME.
#pragma once

namespace plat {

const char* getenv(const char* name);
// "NAME=value" sets, "NAME=" removes; returns 0 on success, -1 on a malformed text.
int putenv(const char* assignment);

}  // namespace plat
