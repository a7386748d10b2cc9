// Loading and binding a driver library, and unloading it.
#include "gfx/vortel/vortel.h"
#include "gfx/vortel/vortel_internal.h"
#include "gfx/window/window.h"

#include "platform/error/error.h"
#include "platform/module/module.h"
#include "sys/abort/abort.h"

#include <cstdio>
#include <cstring>

// A path of at most 510 characters: the name buffer also holds the "z".
static constexpr size_t NAMESIZE = 512;
static char drivername[NAMESIZE];

// Stand-ins for the optional entries the host calls.
static intptr_t nogetstate(uint32_t) {
    return 0;
}
static intptr_t notfree(VORTELTEXTURE*) {
    return 0;
}

int VORTEL_ddrawversion() {
    uint32_t handle = 0;
    uint32_t size = plat::file_version_info_size("ddraw.dll", &handle);
    if (size == 0) return 0;
    char* block = new char[size];
    int version = 0;
    void* fixed = nullptr;
    uint32_t length = 0;
    // The fixed block: signature, structure version, then the file version's
    // more significant word.
    if (plat::file_version_info("ddraw.dll", handle, size, block) &&
        plat::version_query_value(block, "\\", &fixed, &length) && fixed && length >= 12) {
        uint32_t ms;
        std::memcpy(&ms, static_cast<char*>(fixed) + 8, 4);
        version = int(ms & 0xFFFF);
    }
    delete[] block;
    return version;
}

int (*VORTEL_directxversion)() = VORTEL_ddrawversion;

const char* VORTEL_getdrivername() {
    return drivername;
}

static plat::Module loadnamed(const char* format, const char* path) {
    char name[NAMESIZE];
    int n = std::snprintf(name, sizeof name, format, path);
    if (n < 0 || size_t(n) >= sizeof name) {
        plat::set_last_error(plat::ERR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    return plat::module_load(name);
}

int VORTEL_opendll(const char* path) {
    if (!path) {
        SYS_aborthook("VORTEL_opendll - NO LIBRARY SPECIFIED.\n");
        return 0;
    }
    plat::Module m = loadnamed("%s", path);
    if (!m) m = loadnamed("%sz", path);
    if (!m) {
        int error = int(plat::get_last_error());
        int version = VORTEL_directxversion ? VORTEL_directxversion() : 0;
        if (version >= 7)
            SYS_aborthook(
                "VORTEL_opendll - LOADLIBRARY FAILED ON \"%s\".\nGETLASTERROR CODE IS %d.  CHECK THIS DLL IS "
                "INSTALLED.\nDIRECT X VERSION IS %d\n",
                path, error, version);
        else if (version >= 1)
            SYS_aborthook("You have DirectX %d. Please install DirectX 7.\nCould not load \"%s\"", version,
                          path);
        else
            SYS_aborthook("You do not have DirectX 7. Please install DirectX 7.\nCould not load \"%s\"",
                          path);
        return 0;
    }

    // Look up into a set of our own, so that a refused library leaves nothing
    // of itself in the current one.
    VORTELENTRIES set{};
    bool complete = true;
#define VORTEL_LOOKUP(name, n, req, type)                                                                    \
    set.name = reinterpret_cast<type>(plat::module_symbol(m, "_VORTEL_" #name "@" #n));                      \
    if (req && !set.name) complete = false;
    VORTEL_ENTRYLIST(VORTEL_LOOKUP)
#undef VORTEL_LOOKUP
    if (!complete) {
        plat::module_free(m);
        SYS_aborthook("VORTEL_opendll - not a Vorteq DLL");
        return 0;
    }

    // Thread attach and detach notifications do not exist here.
    if (!set.getstate) set.getstate = nogetstate;
    if (!set.tfree) set.tfree = notfree;
    std::snprintf(drivername, sizeof drivername, "%s", path);
    VORTEL = set;
    VORTEL_module = m;
    VORTEL.setstate(VS_VERSION, VORTEL_VERSION);
    VORTEL_savebank(VORTEL_currentbank());
    VORTEL.about();
    return 1;
}

void VORTEL_unloaddriver() {
    int was = VORTEL_currentbank();
    // A window lock still held is given back while the driver is there to
    // take it: its pixels and the host lock it holds go with it.
    if (VORTEL_module) WINDOW_unlock();
    if (VORTEL_module) plat::module_free(VORTEL_module);
    VORTEL_module = nullptr;
    WINDOW_forgetdriverentry();
    // The bank that held the driver is emptied whatever bank 0 holds, so no
    // entry into the freed library survives anywhere.
    VORTEL = VORTELENTRIES{};
    VORTEL_savebank(was);
    VORTEL_selectbank(0);
}
