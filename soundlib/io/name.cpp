// The library's name buffer: the file name the movie importer opens.
#include <cstring>

#include "soundlib/io/io.h"

namespace {
char g_name[SONDRO_NAMESIZE];
}

const char* SONDROI_setname(const char* text) {
    size_t n = std::strlen(text);
    // A cut path would name another file: leave the buffer empty instead,
    // so that opening it fails.
    if (n >= SONDRO_NAMESIZE) g_name[0] = 0;
    else std::memcpy(g_name, text, n + 1);
    return text + n + 1;
}

const char* SONDROI_name() {
    return g_name;
}
