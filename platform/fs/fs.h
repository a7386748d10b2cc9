// Files, folders and drives as the game sees them.
//
// Game paths: '\' and '/' both separate; each component is looked up exactly,
// then without regard to case. The only drive is C:, whose root is the file
// system's root. Relative paths start at the current directory, which is the
// game folder (by default the program's folder). Names of the form "\\.\..."
// (devices) always fail. Every call clears or sets the thread's last error
// (platform/error) with the old error codes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// ---- Game folder and path translation -------------------------------------

// Sets the current directory (and so the base of relative names) to a native
// folder; null goes back to the program's folder. False when it is no folder.
bool set_game_dir(const char* native_dir);
// The native folder relative names start at.
std::string game_dir();
// Translates a game path to the native path it stands for (matching each
// existing component exactly, then without regard to case; components that do
// not exist are kept as given). False with the last error set for device
// names, other drives and empty names.
bool native_path(const char* name, std::string* out);
// For messages about a broken file: its native path (or the name as given),
// and true only the first time this run that path is reported for this kind
// of file, so that a file asked for again and again is named once.
bool first_report(const char* kind, const char* name, std::string* native);

// ---- Open files -------------------------------------------------------------

struct FileObj;
using File = FileObj*; // null: no file

// Access.
constexpr uint32_t FILE_ACCESS_READ = 1;
constexpr uint32_t FILE_ACCESS_WRITE = 2;
// Sharing is accepted and not enforced.
constexpr uint32_t FILE_SHARE_READ = 1;
constexpr uint32_t FILE_SHARE_WRITE = 2;
// Dispositions.
constexpr uint32_t FILE_CREATE_NEW = 1;        // fails with ERR_FILE_EXISTS when the file exists
constexpr uint32_t FILE_CREATE_ALWAYS = 2;     // creates or empties
constexpr uint32_t FILE_OPEN_EXISTING = 3;     // fails with ERR_FILE_NOT_FOUND when missing
constexpr uint32_t FILE_OPEN_ALWAYS = 4;       // opens or creates
constexpr uint32_t FILE_TRUNCATE_EXISTING = 5; // empties an existing file; needs write access
// Flags (hints).
constexpr uint32_t FILE_FLAG_NO_BUFFERING = 0x1;
constexpr uint32_t FILE_FLAG_SEQUENTIAL = 0x2;
constexpr uint32_t FILE_FLAG_WRITE_THROUGH = 0x4;

// As the old call: CREATE_ALWAYS and OPEN_ALWAYS on a file that already existed
// succeed with the last error ERR_ALREADY_EXISTS; otherwise a success leaves
// ERR_SUCCESS. A folder cannot be opened (ERR_ACCESS_DENIED); a missing folder
// on the way gives ERR_PATH_NOT_FOUND, a missing file ERR_FILE_NOT_FOUND.
File file_open(const char* name, uint32_t access, uint32_t share, uint32_t disposition, uint32_t flags);
bool file_close(File f);
// Never pending: returns when the bytes are moved. A read at or past the end
// succeeds with 0 bytes. *done (may be null) receives the bytes moved.
bool file_read(File f, void* buffer, uint32_t length, uint32_t* done);
bool file_write(File f, const void* buffer, uint32_t length, uint32_t* done);

constexpr int FILE_FROM_BEGIN = 0;
constexpr int FILE_FROM_CURRENT = 1;
constexpr int FILE_FROM_END = 2;
constexpr uint32_t FILE_BAD_POSITION = 0xFFFFFFFFu;
// 32-bit seek: the new position, or FILE_BAD_POSITION (ERR_NEGATIVE_SEEK before
// the start, ERR_INVALID_PARAMETER beyond 32 bits). Past the end is allowed.
uint32_t file_seek(File f, int32_t distance, int method);
// Ends the file at the current position. Shrinking a file that is mapped
// anywhere in the process is refused (ERR_ACCESS_DENIED), so no view loses its pages.
bool file_set_end(File f);
// Low 32 bits of the size (FILE_BAD_POSITION with an error on failure); the
// high bits go to *high when it is not null.
uint32_t file_size(File f, uint32_t* high);

// The whole file in memory: read-only, or shared read-write (stores reach the
// file). Needs write access for the latter. An empty file cannot be mapped
// (ERR_INVALID_PARAMETER). A view outlives the file's handle; unmap it.
struct FileView {
    void* data;
    size_t size;
};
bool file_map(File f, bool writable, FileView* out);
bool file_unmap(FileView* view);

// ---- Names on disk ----------------------------------------------------------

bool file_delete(const char* name);
bool file_move(const char* from, const char* to); // replaces nothing: ERR_ALREADY_EXISTS
// Renames over an existing file in one step (a crash leaves the old or the
// new one): the file is synced first, the folder after.
bool file_replace(const char* from, const char* to);
bool create_directory(const char* name);
bool remove_directory(const char* name);

constexpr uint32_t FILE_ATTR_READONLY = 0x01;
constexpr uint32_t FILE_ATTR_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTR_NORMAL = 0x80;
constexpr uint32_t FILE_ATTR_INVALID = 0xFFFFFFFFu;
uint32_t file_attributes(const char* name);

// ---- Paths, drives, volumes -------------------------------------------------

// The old "buffer, size" convention: on success the length written without the
// terminator; when the buffer is too small, the size needed with the
// terminator (nothing written); 0 on failure.

// "C:\..." with backslashes, resolved against the current directory without
// touching the disk (case is kept as given). *file_part (may be null) points at
// the last component in the buffer, or is null when the path ends in '\'.
uint32_t full_path(const char* name, uint32_t size, char* buffer, char** file_part);
uint32_t get_current_directory(uint32_t size, char* buffer);
bool set_current_directory(const char* name);
// Looks for name (with ext appended when name has no extension; ext may be
// null) in the program's folder, the current directory, then each folder of
// PATH; the full path as full_path gives it. 0 with ERR_FILE_NOT_FOUND when none.
uint32_t search_path(const char* name, const char* ext, uint32_t size, char* buffer, char** file_part);

// Bit 2 (C:) only.
uint32_t logical_drives();
// "C:\" followed by an empty string.
uint32_t logical_drive_strings(uint32_t size, char* buffer);

// Free space of a drive root or folder; null, "C:", "C:\" and "\" stand for
// the file system holding the game folder. Other drives: ERR_PATH_NOT_FOUND.
struct DiskFree32 {
    uint32_t sectors_per_cluster, bytes_per_sector, free_clusters, total_clusters;
};
// The old 32-bit call: cluster counts are clamped so that neither free nor
// total bytes exceed 2 GB - 1.
bool disk_free_space(const char* root, DiskFree32* out);
bool disk_free_space_ex(const char* folder, uint64_t* free_to_caller, uint64_t* total, uint64_t* total_free);
// The clamping itself, from byte counts and the file system's block size.
DiskFree32 clamp_disk_free(uint64_t free_bytes, uint64_t total_bytes, uint32_t block_size);

constexpr uint32_t VOLUME_CASE_SENSITIVE_SEARCH = 0x1;
constexpr uint32_t VOLUME_CASE_PRESERVED = 0x2;
constexpr uint32_t VOLUME_UNICODE_ON_DISK = 0x4;
struct VolumeInfo {
    char label[32];
    uint32_t serial;
    uint32_t max_component;
    uint32_t flags; // VOLUME_CASE_PRESERVED: names keep their case, lookups ignore it
    char file_system[32];
};
bool volume_information(const char* root, VolumeInfo* out);

// ---- Directory search -------------------------------------------------------

struct FindData {
    uint32_t attributes; // FILE_ATTR_DIRECTORY or FILE_ATTR_NORMAL (| FILE_ATTR_READONLY)
    uint32_t size_low, size_high;
    char name[260];
};
struct FindObj;
using Find = FindObj*; // null: no search
// The pattern's last component may hold '*' and '?', matched without regard to
// case ("*.*" matches every name, also those without a dot); "." and ".." are
// found like any other name. Results come sorted without regard to case, "."
// and ".." first. Null with ERR_FILE_NOT_FOUND when nothing matches,
// ERR_PATH_NOT_FOUND when the folder is missing.
Find find_first(const char* pattern, FindData* out);
// False with ERR_NO_MORE_FILES at the end.
bool find_next(Find f, FindData* out);
bool find_close(Find f);
// The wildcard rule on its own.
bool wildcard_match(const char* pattern, const char* name);

} // namespace plat
