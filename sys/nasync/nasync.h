// Background file requests whose callbacks run on the game thread.
//
// Requests come from a fixed pool and drive chains of file operations like
// ASYNCFILE's, in chunks of a set size. When a request with a callback
// finishes it joins a finished list; the periodic task asynctask, run by
// whoever polls the periodic tasks (the game thread), calls it back there and
// then releases the request. A request without callback waits until
// asyncbuffer or asyncstatus collects it. One "stream" file may be open for
// reading segments and the bytes that follow them.
#pragma once

constexpr int ASYNC_MAXREQUESTS = 256;

using ASYNCCALLBACK = void (*)(int handle);

// Once; the pool "ASYNCREQ" from MEM_alloc with the flags; registers
// asynctask as a periodic task (period 1, first delay 1).
void initasync(int count, int chunksize, int flags);
// A whole file into a new block "ASYNCBUF".
int asyncloadfile(const char* name, int flags, ASYNCCALLBACK callback);
// A whole file into the buffer of size bytes; a larger file is refused (the
// request finishes with nothing read).
int asyncloadfileat(const char* name, void* buffer, int size, ASYNCCALLBACK callback);
// Closes the stream file; with a name opens that one, at position 0.
void asyncopenstream(const char* name);
// length bytes of the stream file from position; the stream position follows.
int asyncloadsegment(int position, void* buffer, int length, ASYNCCALLBACK callback);
// The next length bytes of the stream file, after every operation queued
// before on its device.
int asyncread(void* buffer, int length, ASYNCCALLBACK callback);
int asyncloadfilepoll(const char* name, int flags);
int asyncloadfileatpoll(const char* name, void* buffer, int size);
int asyncloadsegmentpoll(int position, void* buffer, int length);
int asyncreadpoll(void* buffer, int length);
// The block a finished whole-file load allocated (a request without
// callback is released); null for unknown, cancelled or running requests
// and for loads into a caller's buffer.
void* asyncbuffer(int handle);
// -2 unknown or cancelled, 0 running, else the bytes read or -1 for none (a
// request without block and without callback is released).
int asyncstatus(int handle);
void asynccancel(int handle);
// Cancels every request and waits for their chains, closes the stream file,
// removes asynctask after a last run, frees the pool.
void closeasync();
// The periodic task that calls back each finished request.
int asynctask(int argument, int lateness);
