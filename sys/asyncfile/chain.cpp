// Waits and chain operations of the background loaders.
#include "sys/asyncfile/chain.h"

#include "platform/thread/thread.h"
#include "sys/thread/thread.h"
#include "sys/timer/timer.h"

#include <atomic>

namespace {

// Builds the file operations that drive a background load. Each queuing function takes an
// operation for the right device, fills it in, reports it to the trace hook and queues it with its
// completion callback in place. That callback can queue the next step, so a chain moves on without
// a thread waiting for it. ASYNC_waitstep is one turn of a loop that does wait for chains.
std::atomic<ASYNCTRACE> g_trace{nullptr};

void trace(int type, int length) {
    // Loaded once into a local, so that a hook cleared by another thread between the test and the
    // call cannot leave a null pointer to call.
    if (ASYNCTRACE t = g_trace.load(std::memory_order_acquire)) t(type, length);
}

uint32_t queue(FILEOP* op, FILECALLBACK callback) {
    if (!op) return 0;
    // Set before queuing, because the device thread may finish the operation as soon as it is in
    // the queue.
    op->callback = callback;
    op->flags |= FILEOP_HASCALLBACK;
    return FILE_queueop(op);
}

FILEOP* handle_op(int type, int handle, int priority, void* userdata) {
    FILEOP* op = FILE_allocateop(type, priority, userdata, FILE_handledevice(handle));
    if (op) op->handle = handle;
    return op;
}

} // namespace

void ASYNC_waitstep() {
    if (THREAD_iscurrent(nullptr)) TIMER_polltasks(0);
    plat::sleep_ms(0);
}

void ASYNC_settrace(ASYNCTRACE t) {
    g_trace.store(t, std::memory_order_release);
}

uint32_t ASYNC_queueopen(const char* name, int mode, int priority, void* userdata, FILECALLBACK callback) {
    FILEOP* op = FILE_allocateop(FILEOP_OPEN, priority, userdata, FILESYS_namedevice(name));
    if (!op) return 0;
    // Without its copy of the name the open fails on the device, and the
    // chain ends there.
    FILE_setopname(op, name);
    op->mode = mode;
    trace(FILEOP_OPEN, 0);
    return queue(op, callback);
}

uint32_t ASYNC_queuesize(int handle, int priority, void* userdata, FILECALLBACK callback) {
    FILEOP* op = handle_op(FILEOP_SIZE, handle, priority, userdata);
    if (op) trace(FILEOP_SIZE, 0);
    return queue(op, callback);
}

uint32_t ASYNC_queueread(int handle, int position, void* buffer, int length, int priority, void* userdata,
                         FILECALLBACK callback) {
    FILEOP* op = handle_op(FILEOP_READ, handle, priority, userdata);
    if (!op) return 0;
    // A read carries its file position in mode.
    op->mode = position;
    op->buffer = buffer;
    op->length = length;
    trace(FILEOP_READ, length);
    return queue(op, callback);
}

uint32_t ASYNC_queueclose(int handle, int priority, void* userdata, FILECALLBACK callback) {
    FILEOP* op = handle_op(FILEOP_CLOSE, handle, priority, userdata);
    if (op) trace(FILEOP_CLOSE, 0);
    return queue(op, callback);
}

uint32_t ASYNC_queuesync(int device, int priority, void* userdata, FILECALLBACK callback) {
    FILEOP* op = FILE_allocateop(FILEOP_SYNC, priority, userdata, device);
    if (op) trace(FILEOP_SYNC, 0);
    return queue(op, callback);
}
