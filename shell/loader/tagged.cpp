#include "shell/loader/tagged.h"

#include "shell/clock/clock.h"
#include "sys/abort/abort.h"
#include "sys/mem/mem.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kPoolSize = 48000000;

void* allocate(size_t size, const void* caller) {
    if (size > size_t(0x7FFFFFFF)) return nullptr;
    char name[64];
    TaggedName(caller, name, sizeof name);
    return MEM_alloc(name, int(size), 0);
}

// Whether a tracer (a debugger) is attached to the process.
bool debugger_present() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return false;
    char line[256];
    int tracer = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "TracerPid: %d", &tracer) == 1) break;
    std::fclose(f);
    return tracer != 0;
}

} // namespace

void TaggedName(const void* address, char* out, size_t size) {
    // The address's low 32 bits, as the name field has always shown them.
    std::snprintf(out, size, "0x%x", unsigned(uintptr_t(address)));
}

void* TaggedNew(size_t size) {
    // A pool that holds no free byte at all is the one case where MEM_init
    // runs against an existing pool; it refuses then, and nothing changes.
    if (MEM_totalfree() == 0) MEM_init(kPoolSize);
    return allocate(size, __builtin_return_address(0));
}

void* TaggedNewArray(size_t size) {
    return allocate(size, __builtin_return_address(0));
}

void TaggedDelete(void* block) {
    if (block) FreeAndNull(block);
}

void FatalError(const char* format, ...) {
    char message[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(message, sizeof message, format, ap);
    va_end(ap);
    if (debugger_present()) {
        std::raise(SIGTRAP);
        return;
    }
    SYS_aborthook("%s", message);
}
