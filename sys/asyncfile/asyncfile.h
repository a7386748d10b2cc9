// Background file requests whose callbacks run on the file-device threads.
//
// A request is a record from a fixed pool, named by a handle: a serial
// (stepping by 256) OR the record's index, so that a handle kept after its
// request was reused is recognised as unknown. A request drives a chain of
// file operations from their completions: open, size, reads of 8192 bytes,
// close. The caller is called back when it finishes, or waits and releases it.
#pragma once
#include <cstdint>

constexpr int ASYNCFILE_MAXREQUESTS = 256;
constexpr int ASYNCFILE_CHUNK = 8192;

// Called with the request's handle on the device thread (on the caller's
// thread for a callback installed after the request finished).
using ASYNCFILECALLBACK = void (*)(int handle);

// Once; the pool comes from the file layer's allocation hook with the flags.
void ASYNCFILE_init(int count, int flags);
// A whole file into a new block "ASYNCFILEBUF"; the handle or 0.
int ASYNCFILE_load(const char* name, int flags);
// A file into the buffer, at most maximum bytes (0 or less: no limit).
int ASYNCFILE_loadat(const char* name, void* buffer, int maximum);
// length bytes of an open file from position.
int ASYNCFILE_read(int filehandle, int position, void* buffer, int length);
void ASYNCFILE_setcallback(int handle, ASYNCFILECALLBACK callback);
// 1 finished, 0 running, -1 unknown.
int ASYNCFILE_isdone(int handle);
// Waits for the request, hands over its buffer and byte count and frees the
// request: 1; -1 for an unknown or cancelled request (0 and 0 given).
int ASYNCFILE_release(int handle, void** buffer, int* bytes);
// 1, or -1 for an unknown, cancelled, or finished and released request.
int ASYNCFILE_cancel(int handle);
// Cancels every request, waits for their chains, frees the pool.
void ASYNCFILE_restore();
