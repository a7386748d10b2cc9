// Loading the rasteriser library by name and binding its entry points; the
// driver's message sinks, allocator and option look-up.
#include "driver/drv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <strings.h>

DRVGLIDE DRV_glide;

namespace {

struct Slot {
    const char* name;
    void** slot;
};

#define DRV_GLIDE_ENTRY(name, bytes) {"_" #name "@" #bytes, reinterpret_cast<void**>(&DRV_glide.name)},
const Slot kSlots[DRV_GLIDE_COUNT] = {DRV_GLIDE_NAMES(DRV_GLIDE_ENTRY)};
#undef DRV_GLIDE_ENTRY

// The folder this library was loaded from, with a trailing '/'.
std::string ownFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&DRV_bindglide), &info) || !info.dli_fname) return std::string();
    std::string path = info.dli_fname;
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The board's library is looked for beside the driver first, as a library
// named "glide3x.dll" would be, then through the system's search.
void* loadByName(const char* name) {
    std::string base = name;
    if (base.size() > 4 && strcasecmp(base.c_str() + base.size() - 4, ".dll") == 0)
        base.resize(base.size() - 4);
    const std::string files[2] = {"lib" + base + ".so", base + ".so"};
    const std::string folder = ownFolder();
    if (!folder.empty())
        for (const std::string& f : files)
            if (void* h = dlopen((folder + f).c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    for (const std::string& f : files)
        if (void* h = dlopen(f.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    return nullptr;
}

// A decorated name as given, then in the '$' form our libraries export.
void* lookup(void* lib, const char* name) {
    if (void* p = dlsym(lib, name)) return p;
    std::string dollar = name;
    for (char& c : dollar)
        if (c == '@') c = '$';
    return dlsym(lib, dollar.c_str());
}

} // namespace

int DRV_bindglide() {
    if (DRV_glide.lib) return 1;
    void* lib = loadByName("glide3x.dll");
    if (!lib) return 0;
    DRV_glide.lib = lib;
    for (const Slot& s : kSlots) *s.slot = lookup(lib, s.name);
    return 1;
}

void DRV_unbindglide() {
    if (!DRV_glide.lib) return;
    // The library may outlive us in the process: leave it no callback into
    // code that is about to go.
    if (DRV_glide.grErrorSetCallback) DRV_glide.grErrorSetCallback(nullptr);
    dlclose(DRV_glide.lib);
    std::memset(&DRV_glide, 0, sizeof DRV_glide);
}

void DRV_glideerror(const char* text, int fatal) {
    if (DRV_state.sink) DRV_state.sink(fatal ? 0 : 1, text ? text : "");
}

// Until the host gives its own sink: the text on standard output; a fatal
// one also in the "Abort Message" box (standard error here) and the process
// ends with code 10.
void DRV_defaultsink(int kind, const char* text) {
    std::printf("%s", text ? text : "");
    std::fflush(stdout);
    if (kind == 0) {
        std::fprintf(stderr, "Abort Message\n%s\n", text ? text : "");
        std::fflush(stderr);
        std::_Exit(10);
    }
}

void* DRV_alloc(uint32_t size) {
    return DRV_state.alloc ? DRV_state.alloc(size) : std::malloc(size);
}

void DRV_free(void* memory) {
    if (!memory) return;
    if (DRV_state.free)
        DRV_state.free(memory);
    else
        std::free(memory);
}

bool DRV_envint(const char* name, intptr_t* value) {
    const char* v = std::getenv(name);
    if (!v) return false;
    // Decimal, as the C library reads it; colours may be given signed (-1)
    // or unsigned (4294967295): both are the same 32-bit word.
    *value = intptr_t(int32_t(uint32_t(std::strtoll(v, nullptr, 10))));
    return true;
}

intptr_t DRV_getoption(intptr_t fallback, const char* driverid, const char* key) {
    char name[128];
    intptr_t v;
    std::snprintf(name, sizeof name, "%s_%s", driverid, key);
    if (DRV_envint(name, &v)) return v;
    std::snprintf(name, sizeof name, "VORTEL_%s", key);
    if (DRV_envint(name, &v)) return v;
    return fallback;
}

void DRV_lock(int enter) {
    if (DRV_state.lockhook) DRV_state.lockhook(enter);
}
