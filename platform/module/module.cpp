/*
 * Finds and opens shared libraries for callers that use Windows-style module names, on top of
 * dlopen and dlsym. module_load splits a name into folder and leaf, turns the leaf into candidate
 * file names and tries them place by place until one opens. A Module is the dlopen handle under
 * another type, so module_free and module_symbol cast it straight back. Results are also left in
 * the last error, which loading, freeing and lookup set on success too.
 */
#include "platform/module/module.h"

#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>

namespace plat {

static bool ends_with_nocase(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    // The length is compared first, as a shorter string would put the pointer before its start.
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// Opens the library file that the game path names, when it exists.
static void* open_in(const std::string& dir, const std::string& file) {
    std::string path;
    if (!native_path((dir + "/" + file).c_str(), &path)) return nullptr;
    struct stat st;
    // A missing file or a directory gives null without reaching dlopen, and the caller goes on to
    // the next candidate.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

Module module_load(const char* name) {
    if (!name || !*name) {
        set_last_error(ERR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::string n = name;
    size_t cut = n.find_last_of("\\/");
    // A drive without a slash also counts as a folder: "c:foo" splits into "c:" and "foo".
    if (cut == std::string::npos && n.size() >= 2 && n[1] == ':') cut = 1;
    // The folder keeps its separator. "bin\glide3x.dll" gives "bin\" and "glide3x.dll", and the
    // leaf then becomes libglide3x.so and glide3x.so.
    std::string folder = cut == std::string::npos ? std::string() : n.substr(0, cut + 1);
    std::string leaf = cut == std::string::npos ? n : n.substr(cut + 1);

    // The file names a module name stands for.
    std::string files[2];
    int nfiles = 0;
    if (ends_with_nocase(leaf, ".so")) {
        files[nfiles++] = leaf;
    } else {
        std::string base = ends_with_nocase(leaf, ".dll") ? leaf.substr(0, leaf.size() - 4) : leaf;
        files[nfiles++] = "lib" + base + ".so";
        files[nfiles++] = base + ".so";
    }

    void* h = nullptr;
    if (!folder.empty()) {
        std::string dir;
        if (native_path(folder.c_str(), &dir))
            for (int i = 0; i < nfiles && !h; ++i) h = open_in(dir, files[i]);
    } else {
        std::string dirs[2] = {program_dir(), game_dir()};
        for (int d = 0; d < 2 && !h; ++d) {
            // When both folders are the same, a second pass would only repeat the failed tries.
            if (d == 1 && dirs[1] == dirs[0]) break;
            for (int i = 0; i < nfiles && !h; ++i) h = open_in(dirs[d], files[i]);
        }
        // The leaf holds no slash, so dlopen looks along the system's library path and not in the
        // current directory.
        for (int i = 0; i < nfiles && !h; ++i) h = dlopen(files[i].c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!h) {
        set_last_error(ERR_MOD_NOT_FOUND);
        return nullptr;
    }
    set_last_error(ERR_SUCCESS);
    return reinterpret_cast<Module>(h);
}

bool module_free(Module m) {
    if (!m || dlclose(reinterpret_cast<void*>(m)) != 0) {
        set_last_error(ERR_INVALID_HANDLE);
        return false;
    }
    set_last_error(ERR_SUCCESS);
    return true;
}

void* module_symbol(Module m, const char* name) {
    if (!m) {
        set_last_error(ERR_INVALID_HANDLE);
        return nullptr;
    }
    // Small numbers stand for export ordinals, which our libraries do not have.
    if (!name || reinterpret_cast<uintptr_t>(name) < 0x10000) {
        set_last_error(ERR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* h = reinterpret_cast<void*>(m);
    void* p = dlsym(h, name);
    // The name as given is tried first. Only then does "_grBufferSwap@4" become "_grBufferSwap$4".
    if (!p && std::strchr(name, '@')) {
        std::string dollar = name;
        for (char& c : dollar)
            if (c == '@') c = '$';
        p = dlsym(h, dollar.c_str());
    }
    set_last_error(p ? ERR_SUCCESS : ERR_PROC_NOT_FOUND);
    return p;
}

uint32_t file_version_info_size(const char* file, uint32_t* handle) {
    (void)file;
    if (handle) *handle = 0;
    set_last_error(ERR_NOT_SUPPORTED);
    return 0;
}

bool file_version_info(const char* file, uint32_t handle, uint32_t size, void* data) {
    (void)file, (void)handle, (void)size, (void)data;
    set_last_error(ERR_NOT_SUPPORTED);
    return false;
}

bool version_query_value(const void* block, const char* sub_block, void** buffer, uint32_t* length) {
    (void)block, (void)sub_block;
    // The outputs are cleared so that a caller that ignores the result does not read stale values.
    if (buffer) *buffer = nullptr;
    if (length) *length = 0;
    set_last_error(ERR_NOT_SUPPORTED);
    return false;
}

} // namespace plat
