// The operation level: one queued operation, waited for; chunked transfers.
#include "sys/fileload/fileload.h"

#include "platform/thread/thread.h"
#include "sys/file/file.h"

#include <algorithm>
#include <atomic>

namespace {

// The result of an operation once it has ended; 0 when none was queued or its
// device has no thread to run it.
int wait_collect(uint32_t id) {
    if (!id) return 0;
    if (FILE_waitop(id) == FILEOP_NOTRUNNING) return 0;
    return FILESYS_completeop(id);
}

struct TRANSFER {
    int handle;
    int position;
    uint8_t* buffer;
    int length; // still to move
    int chunk;  // asked of the operation in flight
    int priority;
    FILEINITIATE initiate;
    int total;
    std::atomic<uint32_t> current{0};
    std::atomic<int> done{0};
};

// One completion: collects it and queues the next chunk. Touches nothing of
// the record after setting done: the waiter may return at once.
void transfer_one(uint32_t id, int status, TRANSFER* t);

// A completion met while installing the next chunk's callback (the chunk had
// ended already): run by the step further up this thread's stack, so that a
// run of such chunks does not nest.
struct DEFERRED {
    bool active;
    TRANSFER* t;
    uint32_t id;
    int status;
};
thread_local DEFERRED t_deferred;

// Runs on the device thread (on the caller's for an operation that ended
// before its callback was installed).
void transfer_step(uint32_t id, int status, void* userdata) {
    auto* t = static_cast<TRANSFER*>(userdata);
    if (t_deferred.active) {
        t_deferred.t = t;
        t_deferred.id = id;
        t_deferred.status = status;
        return;
    }
    t_deferred.active = true;
    while (t) {
        t_deferred.t = nullptr;
        transfer_one(id, status, t);
        t = t_deferred.t;
        id = t_deferred.id;
        status = t_deferred.status;
    }
    t_deferred.active = false;
}

void transfer_one(uint32_t id, int status, TRANSFER* t) {
    int n = FILESYS_completeop(id);
    if (status == FILEOP_DONE) {
        t->total += n;
        t->position += n;
        t->buffer += n;
        t->length -= n;
        if (n == t->chunk && t->length > 0) {
            t->chunk = std::min(t->length, FILE_CHUNK);
            uint32_t next = t->initiate(t->handle, t->position, t->buffer, t->chunk, t->priority, t);
            if (next) {
                t->current.store(next, std::memory_order_release);
                FILESYS_callbackop(next, transfer_step);
                return;
            }
        }
    }
    t->done.store(1, std::memory_order_release);
}

uint32_t initiate_write(int handle, int position, void* buffer, int length, int priority, void* userdata) {
    return FILE_initiatewrite(handle, position, buffer, length, priority, userdata);
}

} // namespace

int FILE_transfer(int handle, int position, void* buffer, int length, int priority, FILEINITIATE initiate) {
    if (length <= 0 || !initiate) return 0;
    TRANSFER t;
    t.handle = handle;
    t.position = position;
    t.buffer = static_cast<uint8_t*>(buffer);
    t.length = length;
    t.chunk = std::min(length, FILE_CHUNK);
    t.priority = priority;
    t.initiate = initiate;
    t.total = 0;
    uint32_t first = initiate(handle, position, buffer, t.chunk, priority, &t);
    if (!first) return 0;
    t.current.store(first, std::memory_order_release);
    FILESYS_callbackop(first, transfer_step);
    uint32_t seen = 0;
    int idle = 0;
    while (!t.done.load(std::memory_order_acquire)) {
        uint32_t id = t.current.load(std::memory_order_acquire);
        if (id != seen) {
            seen = id;
            idle = 0;
        }
        FILE_waitop(id);
        // Ended, and the step after it is running: it queues the next chunk
        // or ends the transfer in a moment.
        if (!t.done.load(std::memory_order_acquire) && t.current.load(std::memory_order_acquire) == id)
            plat::sleep_ms(++idle < 64 ? 0 : 1);
    }
    return t.total;
}

int FILE_open(const char* name, int mode, int priority, int* handle) {
    int h = wait_collect(FILE_initiateopen(name, mode, priority, nullptr));
    if (handle) *handle = h;
    return h ? 1 : 0;
}

int FILE_read(int handle, int position, void* buffer, int length, int priority) {
    return FILE_transfer(handle, position, buffer, length, priority, FILE_initiateread);
}

int FILE_write(int handle, int position, const void* buffer, int length, int priority) {
    return FILE_transfer(handle, position, const_cast<void*>(buffer), length, priority, initiate_write);
}

int FILE_close(int handle, int priority) {
    return wait_collect(FILE_initiateclose(handle, priority, nullptr)) ? 1 : 0;
}

int FILE_getsize(int handle, int priority) {
    return wait_collect(FILE_initiatesize(handle, priority, nullptr));
}

int FILE_setsize(int handle, int length, int priority) {
    return wait_collect(FILE_initiatetruncate(handle, length, priority, nullptr));
}

int FILE_existssync(const char* name, int priority) {
    return wait_collect(FILE_initiateexists(name, priority, nullptr));
}

int FILE_deletesync(const char* name, int priority) {
    return wait_collect(FILE_initiatedelete(name, priority, nullptr));
}

int FILE_exists(const char* name) {
    return FILE_existssync(name, 100);
}
