// Directory search, and the older names of the synchronous calls.
#include "sys/fileload/fileload.h"

#include <cstring>

namespace {

// Runs a directory search through the platform's find calls, keeping its state in the caller's
// FINDFILE, and forwards the older call names to the FILE_ functions. A search starts with
// FILE_findfirst, goes on with FILE_findnext while that returns 1, and ends with FILE_findclose,
// which gives the platform handle back.
void fill(FINDFILE* find, plat::Find handle, const plat::FindData& data) {
    find->attributes = data.attributes;
    find->size = data.size_low;
    find->handle = handle;
    // Copies the full 260 bytes whatever the name's length, so the source array must be at least
    // that large.
    std::memcpy(find->name, data.name, sizeof find->name);
    find->name[sizeof find->name - 1] = 0;
}

} // namespace

int FILE_findfirst(const char* pattern, FINDFILE* find) {
    if (!pattern || !find) return 0;
    plat::FindData data{};
    plat::Find f = plat::find_first(pattern, &data);
    // Nothing needs closing after this return; after a success the caller owns an open search.
    if (!f) return 0;
    fill(find, f, data);
    return 1;
}

int FILE_findnext(FINDFILE* find) {
    if (!find || find->handle == FILE_NOFIND) return 0;
    plat::FindData data{};
    // The end of the list leaves the handle open, so FILE_findclose is still needed.
    if (!plat::find_next(find->handle, &data)) return 0;
    fill(find, find->handle, data);
    return 1;
}

void FILE_findclose(FINDFILE* find) {
    if (!find || find->handle == FILE_NOFIND) return;
    plat::find_close(find->handle);
    // Makes a second close, or a late FILE_findnext, return without touching the platform.
    find->handle = FILE_NOFIND;
}

int existfile(const char* name) {
    return FILE_exists(name);
}
int sizefile(const char* name) {
    return FILE_size(name);
}
int trysizefile(const char* name) {
    return FILE_trysize(name);
}
void* loadfile(const char* name, int flags) {
    return FILE_load(name, flags);
}
void* tryloadfile(const char* name, int flags) {
    return FILE_tryload(name, flags);
}
int savefile(const char* name, const void* buffer, int length) {
    return FILE_save(name, buffer, length);
}
int trysavefile(const char* name, const void* buffer, int length) {
    return FILE_trysave(name, buffer, length);
}
void* loadbigdir(const char* name, int flags) {
    return FILE_loadbigdir(name, flags);
}
int loadfiles(int count, const char* const* names, void** blocks, int flags) {
    return FILE_loadmany(count, names, blocks, flags);
}
int tryloadfiles(int count, const char* const* names, void** blocks, int flags) {
    return FILE_tryloadmany(count, names, blocks, flags);
}
int unpacksize(const char* name) {
    return FILE_unpacksize(name);
}
void* loadpack(const char* name, int flags) {
    return FILE_loadpack(name, flags);
}
void* loadunpack(const char* name, int flags) {
    return FILE_loadunpack(name, flags);
}
// The 0 asks for the whole file, so the buffer must be large enough for it; an empty file gives
// null just as a failure does.
void* loadfileat(const char* name, void* buffer) {
    return FILE_loadat(name, buffer, 0) > 0 ? buffer : nullptr;
}
void* tryloadfileat(const char* name, void* buffer) {
    return FILE_tryloadat(name, buffer, 0) > 0 ? buffer : nullptr;
}
void* loadpackat(const char* name, void* buffer) {
    return FILE_loadpackat(name, buffer, 0) > 0 ? buffer : nullptr;
}
void* tryloadpackat(const char* name, void* buffer) {
    return FILE_tryloadpackat(name, buffer, 0) > 0 ? buffer : nullptr;
}
