// Archives: many named entries in one file, with a directory at its start.
//
// Two directory forms, numbers big-endian:
//   0xC0 0xFB, u16 directory length - 4, u16 count, entries of
//     offset (3 bytes), size (3 bytes), name (NUL-terminated);
//   "BIGF", 4 bytes unread, u32 count, u32 directory length, entries of
//     offset (4 bytes), size (4 bytes), name (NUL-terminated).
// Offsets count from the start of the archive file. Names are compared
// without regard to case; the first match in stored order wins.
//
// A directory is outside input. Every walk stops at the directory's stated
// length, at its entry count and at the bytes the caller says are there; an
// entry that does not fit (a name without its terminator inside the bounds,
// or data past the end of the file where the file's size is known) is
// refused at look-up: it is not found and no pointer into it is returned.
#pragma once
#include <cstddef>
#include <cstdint>

enum { BIG_NONE = 0, BIG_C0FB = 1, BIG_BIGF = 2 };

// Size of a form's fixed header; the smallest directory of each form.
constexpr int BIG_C0FBHEADER = 6;
constexpr int BIG_BIGFHEADER = 16;

// 1 for 0xC0 0xFB, 2 for "BIGF", else 0 (null: 0).
int BIG_kind(const void* data);
// Form 1: the u16 at 2 plus 4; form 2: the u32 at 12 (clamped to INT32_MAX); else 0.
int BIG_dirsize(const void* dir);
// Form 1: the u16 at 4; form 2: the u32 at 8 (clamped to INT32_MAX); else 0.
int BIG_count(const void* dir);

// With a name, the first entry whose name matches; without one (null), the
// entry with that index. Returns the entry's name, or null; *offset and *size
// receive the entry's place (0 and 0 when not found; null outputs are skipped).
// Only the directory's stated length is trusted: use BIG_findentryin where
// the bytes behind the pointer are known.
const char* BIG_findentry(const void* dir, const char* name, int index, int* offset, int* size);
// The same over an archive of which `bytes` bytes are at `archive` (a mapped
// file): entries reaching past them are refused.
const char* BIG_findentryin(const void* archive, size_t bytes, const char* name, int index, int* offset,
                            int* size);
// 1 when the bytes hold a whole archive: a directory of either form whose
// every entry, name and data, lies inside them; else 0 (a file cut short,
// garbled, or no archive at all).
int BIG_whole(const void* archive, size_t bytes);
// The library's report of missing entries is off: the same as BIG_findentry.
const char* BIG_locateentry(const void* dir, const char* name, int index, int* offset, int* size);
int BIG_entryoffset(const void* dir, const char* name);
// The entry's data in a loaded archive, or null.
void* BIG_locate(const void* archive, const char* name);
void* BIG_entrybyindex(const void* archive, int index);
// Copies the entry's name into buffer (of size bytes, cut to fit); an empty
// buffer and null when there is no such entry.
char* BIG_entryname(const void* dir, int index, char* buffer, size_t size = 260);
// list: entry names separated by commas (left untouched). Each name's data
// pointer (or null) goes to the next slot of out; returns the last pointer found.
void* BIG_locatemany(const void* archive, const char* list, void** out);

// ---- Mounted archives and the current archive -----------------------------

// Mounts the archive file (an open-archive operation, waited for). *id (may be
// null) receives the archive id, negative, or 0 on failure. 1/0.
int FILE_mountarchive(const char* name, int ignored, int priority, int* id);
// Unmounts (a close-archive operation, waited for); 1/0.
int FILE_unmountarchive(int id, int priority);
// Unmounts the current archive, then with a name mounts it (".viv" appended
// when the name holds no '.') as the new current archive. Returns
// FILE_archivename.
const char* FILE_openarchive(const char* name);
// The current archive's name while one is mounted, else null.
const char* FILE_archivename();
