/*
 * Formats a printf-style message into a 512-byte buffer, cutting longer text to 511 characters,
 * and passes it to the sink in force.
 */
#include "arena/render/debugout.h"

#include <cstdarg>
#include <cstdio>

namespace {
RMDebugSink g_sink = nullptr;
}

void RM_SetDebugSink(RMDebugSink sink) {
    g_sink = sink;
}

void RM_Debug(const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (g_sink)
        g_sink(text);
    else
        std::fputs(text, stderr);
}
