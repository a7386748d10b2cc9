// Shared libraries by their old module names ("brenka2z", "glide3x.dll"), and
// the names they export.
#pragma once
#include <cstdint>

namespace plat {

struct ModuleObj;
using Module = ModuleObj*; // null: none

// Loads a library by a module name, with or without ".dll" (a name ending in
// ".so" is taken as the file's own name). A bare name is looked for in the
// program's folder (lib<name>.so, then <name>.so), then in the current
// directory, then through the system's own search; a name with a folder is
// looked for in that folder only. Folders are searched without regard to case.
// Null with ERR_MOD_NOT_FOUND. Loading one library twice gives the same
// module, counted: free it as often as it was loaded.
Module module_load(const char* name);
bool module_free(Module m);
// An exported name as asked, then with every '@' turned into '$' (the form our
// own libraries export decorated names in). Null with ERR_PROC_NOT_FOUND.
void* module_symbol(Module m, const char* name);

// Version resources do not exist here: these fail for every file, so a version
// read through them is 0.
uint32_t file_version_info_size(const char* file, uint32_t* handle);
bool file_version_info(const char* file, uint32_t handle, uint32_t size, void* data);
bool version_query_value(const void* block, const char* sub_block, void** buffer, uint32_t* length);

} // namespace plat
