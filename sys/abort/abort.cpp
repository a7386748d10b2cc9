#include "sys/abort/abort.h"

#include "platform/process/process.h"

#include <cstdarg>
#include <cstdio>

SYS_ABORTHOOK SYS_aborthook = SYS_abort;

int SYS_abort(const char* format, ...) {
    char text[512];
    text[0] = 0;
    if (format) {
        va_list ap;
        va_start(ap, format);
        vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
    }
    plat::message_box("Abort Message", text);
    plat::exit(1);
}

void SYS_initabort() { SYS_aborthook = SYS_abort; }
void SYS_exit() { plat::exit(0); }
int SYS_atexit(void (*fn)()) { return plat::atexit(fn); }
void SYS_debugbreak() {}
