/*
 * Copies each message, cut to fit, into one static buffer; formatted messages are built in a local
 * buffer first, then take the same path, and null becomes empty text.
 */
#include "soundlib/error/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
char g_error[SONDRO_ERRORSIZE] = "No Error";
}

void SONDROI_seterror(const char* text) {
    if (!text) text = "";
    size_t n = strnlen(text, SONDRO_ERRORSIZE - 1);
    std::memcpy(g_error, text, n);
    g_error[n] = 0;
}

void SONDROI_seterrorf(const char* format, ...) {
    char local[80];
    va_list args;
    va_start(args, format);
    std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    SONDROI_seterror(local);
}

const char* SONDRO_geterror() {
    return g_error;
}
