// The synchronous file interface: calls that return when the work is done.
//
// The operation level queues one operation and waits for it. Reads and
// writes move 8192 bytes an operation, the next chunk queued from the
// completion of the one before. The whole-file level runs open, size,
// transfer and close under FILESYS_atomic on the name's device at priority
// 100 (its own operations at 99), so that less urgent background work waits
// while a load runs. Names may be plain paths (falling back to the mounted
// archives when not on disk) or "archive|entry".
//
// Whole-file calls come in pairs: the reporting form sends failures to the
// abort hook, the try form returns 0 or null. Loaded blocks come from the
// file layer's allocation hook (by default MEM_alloc with the file name).
#pragma once
#include "platform/fs/fs.h"

#include <cstdint>

// Bytes a read or write operation moves at most.
constexpr int FILE_CHUNK = 8192;
// Bytes FILE_loadbigdir reads first: the directory of most archives.
constexpr int FILE_BIGDIRHEAD = 2704;

// ---- Operation level: one operation, waited for ----------------------------

// mode: the library open mode bits (FILE_OPEN_*). *handle := the handle or 0.
int FILE_open(const char* name, int mode, int priority, int* handle);
int FILE_read(int handle, int position, void* buffer, int length, int priority);
int FILE_write(int handle, int position, const void* buffer, int length, int priority);
int FILE_close(int handle, int priority);
int FILE_getsize(int handle, int priority);
int FILE_setsize(int handle, int length, int priority);
int FILE_existssync(const char* name, int priority);
int FILE_deletesync(const char* name, int priority);
int FILE_exists(const char* name);

// Queues one chunk of a transfer, as FILE_initiateread does.
using FILEINITIATE = uint32_t (*)(int handle, int position, void* buffer, int length, int priority,
                                  void* userdata);
// Moves length bytes in chunks of at most 8192, each queued by initiate from
// the completion of the one before; a short chunk or a failure ends it.
// Returns the bytes moved.
int FILE_transfer(int handle, int position, void* buffer, int length, int priority, FILEINITIATE initiate);

// ---- Whole files -------------------------------------------------------------

int FILE_size(const char* name);
int FILE_trysize(const char* name);
void* FILE_load(const char* name, int flags);
void* FILE_tryload(const char* name, int flags);
// *size := the bytes loaded (the file's size).
void* FILE_loadwithsize(const char* name, int* size, int flags);
void* FILE_tryloadwithsize(const char* name, int* size, int flags);
// Reads at most maximum bytes (0 or less: the whole file) into buffer; the
// bytes read. Silent in both forms.
int FILE_loadat(const char* name, void* buffer, int maximum);
int FILE_tryloadat(const char* name, void* buffer, int maximum);
// Writes the file whole: into a temporary file beside it, renamed over the
// name once every byte is written, so a failed save leaves the old file.
int FILE_save(const char* name, const void* buffer, int length);
int FILE_trysave(const char* name, const void* buffer, int length);
// The directory of an archive file in a block of the directory's size (at
// least FILE_BIGDIRHEAD bytes); null when the file is no archive or its
// directory claims more bytes than the file holds.
void* FILE_loadbigdir(const char* name, int flags);
void* FILE_tryloadbigdir(const char* name, int flags);
// FILE_tryload of each name into blocks[i], under one FILESYS_atomic on the
// first name's device; 1 when all loaded, 0 otherwise (also for count <= 0).
int FILE_loadmany(int count, const char* const* names, void** blocks, int flags);
int FILE_tryloadmany(int count, const char* const* names, void** blocks, int flags);

// ---- Packed files ------------------------------------------------------------
//
// A packed file is unpacked on loading; a plain one is returned as it is.
// Corrupt packed data is a failure: the reporting forms say so, the try
// forms return 0 or null.

// The unpacked size from the first 128 bytes; 0 for a plain file.
int FILE_unpacksize(const char* name);
int FILE_tryunpacksize(const char* name);
void* FILE_loadunpack(const char* name, int flags);
void* FILE_loadpack(const char* name, int flags);
// Unpacks into buffer, at most maximum bytes (0 or less: no limit); the bytes
// copied, 0 on failure.
int FILE_tryloadpackat(const char* name, void* buffer, int maximum);
int FILE_loadpackat(const char* name, void* buffer, int maximum);

// ---- Directory search --------------------------------------------------------

constexpr plat::FindObj* FILE_NOFIND = nullptr;

struct FINDFILE {
    uint32_t attributes;
    uint32_t size; // low 32 bits
    plat::Find handle;
    char name[260];
};

// Wildcards '*' and '?' in the last component, case ignored. A failed search
// leaves the record untouched.
int FILE_findfirst(const char* pattern, FINDFILE* find);
int FILE_findnext(FINDFILE* find);
void FILE_findclose(FINDFILE* find);

// ---- Older names of the same services ------------------------------------------

int existfile(const char* name);
int sizefile(const char* name);
int trysizefile(const char* name);
void* loadfile(const char* name, int flags);
void* tryloadfile(const char* name, int flags);
int savefile(const char* name, const void* buffer, int length);
int trysavefile(const char* name, const void* buffer, int length);
void* loadbigdir(const char* name, int flags);
int loadfiles(int count, const char* const* names, void** blocks, int flags);
int tryloadfiles(int count, const char* const* names, void** blocks, int flags);
int unpacksize(const char* name);
void* loadpack(const char* name, int flags);
void* loadunpack(const char* name, int flags);
// Without a length limit; the buffer, or null when nothing was read.
void* loadfileat(const char* name, void* buffer);
void* tryloadfileat(const char* name, void* buffer);
void* loadpackat(const char* name, void* buffer);
void* tryloadpackat(const char* name, void* buffer);
