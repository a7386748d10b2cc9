// What the two background loaders share: their waits, and the queuing of
// the operations of a request chain.
//
// A chain queues each operation with its completion callback already in
// place, so that the callback always runs on a device thread (or on the
// thread that cancels the operation), never on the thread that queued it.
#pragma once
#include "sys/file/file.h"

#include <cstdint>

// One step of a wait that has to let the chains run: on the main thread the
// periodic tasks are polled first; then a yield.
void ASYNC_waitstep();

// ---- Chains ---------------------------------------------------------------

// Sees every operation a chain queues (type FILEOP_*, bytes asked of a read);
// for diagnostics and tests. Null: none.
using ASYNCTRACE = void (*)(int type, int length);
void ASYNC_settrace(ASYNCTRACE trace);

// Each returns the operation's id, or 0 when none could be queued.
uint32_t ASYNC_queueopen(const char* name, int mode, int priority, void* userdata, FILECALLBACK callback);
uint32_t ASYNC_queuesize(int handle, int priority, void* userdata, FILECALLBACK callback);
uint32_t ASYNC_queueread(int handle, int position, void* buffer, int length, int priority, void* userdata,
                         FILECALLBACK callback);
uint32_t ASYNC_queueclose(int handle, int priority, void* userdata, FILECALLBACK callback);
uint32_t ASYNC_queuesync(int device, int priority, void* userdata, FILECALLBACK callback);
