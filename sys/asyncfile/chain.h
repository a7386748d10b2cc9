// What the two background loaders share: the periodic-task service their
// waits poll (and nasync's completion task runs on), and the queuing of the
// operations of a request chain.
//
// A chain queues each operation with its completion callback already in
// place, so that the callback always runs on a device thread (or on the
// thread that cancels the operation), never on the thread that queued it.
#pragma once
#include "sys/file/file.h"

#include <cstdint>

// ---- The periodic-task service ---------------------------------------------

// A periodic task: (argument, lateness in ticks) -> flags.
using ASYNCTASKFUNC = int (*)(int argument, int lateness);
using ASYNCADDTASK = int (*)(ASYNCTASKFUNC task, int period, int delay);
using ASYNCREMOVETASK = void (*)(ASYNCTASKFUNC task);
using ASYNCPOLLTASKS = int (*)(int argument);

// Points the layers at a task service (null: none, the task is never run by
// itself and waits only sleep).
void ASYNC_settaskhooks(ASYNCADDTASK add, ASYNCREMOVETASK remove, ASYNCPOLLTASKS poll);
int ASYNC_addtask(ASYNCTASKFUNC task, int period, int delay); // -1 without a service
void ASYNC_removetask(ASYNCTASKFUNC task);
int ASYNC_polltasks(int argument); // 0 without a service
// One step of a wait that has to let the chains run: on the main thread the
// tasks are polled first; then a yield.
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
