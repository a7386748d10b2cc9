// Background file requests with callbacks on the thread that polls the tasks.
//
// As in ASYNCFILE, every step of a chain runs under the layer's lock and
// queues the operation that continues it under the same lock.
#include "sys/nasync/nasync.h"

#include "sys/abort/abort.h"
#include "sys/asyncfile/chain.h"
#include "sys/asyncfile/pool.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/lock.h"
#include "sys/mem/mem.h"
#include "sys/print/print.h"
#include "sys/timer/timer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int PRINT_FILECHANNEL = 7;

// LOAD allocates its own block once the size is known, LOADAT fills the caller's buffer, and
// SEGMENT and READ share the open stream.
enum Kind { LOAD, LOADAT, SEGMENT, READ };
enum Stage { OPENING, SIZING, READING, CLOSING, SYNCING };
enum Cancel { ACTIVE = 0, CANCELLED = 1, FREED = 2 };

struct ASYNCREQUEST {
    ASYNCREQUEST* link; // free list or finished list
    int handle;
    int total;
    int cancel;
    int allocate;   // a whole-file load that still has to allocate its block
    uint8_t* block; // the block it allocated, or null
    ASYNCCALLBACK callback;
    uint32_t op; // in flight, 0 when finished
    int filehandle;
    int position;
    int length; // remaining bytes; the allocation flags until the size is known
    int limited;
    uint8_t* write;
    int kind;
    int stage;
    int chunk;
    int capacity; // loads into a caller's buffer
    int inuse;
    char name[FILE_MAXPATH]; // for the refusal of a file too large
};

static_assert(ASYNC_MAXREQUESTS <= ASYNCPOOL_MAX);

ASYNCPOOL<ASYNCREQUEST> g_requests;
// A queue in order of finishing: finish appends at the tail and asynctask takes from the head.
// Only requests with a callback go on it.
ASYNCREQUEST* g_finished;
ASYNCREQUEST* g_finishedtail;
LOCK* g_lock;
int g_chunk = 8192;
int g_stream;         // the stream file's handle, or 0
int g_streamposition; // under the lock

void put_free(ASYNCREQUEST* r) {
    ASYNCPOOL_put(g_requests, r);
}

// Collected: the block, if any, is the caller's now.
void release(ASYNCREQUEST* r) {
    r->block = nullptr;
    put_free(r);
}

// Cancelled: freed once, with the block it allocated.
void free_cancelled(ASYNCREQUEST* r) {
    if (r->cancel == FREED) return;
    r->cancel = FREED;
    if (r->block) MEM_free(r->block);
    r->block = nullptr;
    put_free(r);
}

ASYNCREQUEST* lookup(int handle) {
    return ASYNCPOOL_lookup(g_requests, handle);
}

void step(uint32_t id, int status, void* userdata);

// Under the lock.
void finish(ASYNCREQUEST* r) {
    r->op = 0;
    if (r->allocate) r->allocate = 0; // never allocated: nothing to hand over
    if (r->cancel != ACTIVE) {
        free_cancelled(r);
    } else if (r->callback) {
        r->link = nullptr;
        if (g_finishedtail)
            g_finishedtail->link = r;
        else
            g_finished = r;
        g_finishedtail = r;
    }
}

bool queue_close(ASYNCREQUEST* r) {
    r->stage = CLOSING;
    r->op = ASYNC_queueclose(r->filehandle, 99, r, step);
    // If the close cannot be queued the file is closed directly, and the false result tells
    // wind_up to finish the request itself, as no step will follow.
    if (!r->op) {
        FILE_closenative(r->filehandle);
        r->filehandle = 0;
    }
    return r->op != 0;
}

bool queue_read(ASYNCREQUEST* r, int priority) {
    r->stage = READING;
    // With 8192-byte chunks a 20000-byte file is read as 8192, 8192 and 3616. The length is then
    // 0, nothing is queued, and false tells the caller to end the request.
    r->chunk = r->limited ? std::min(r->length, g_chunk) : g_chunk;
    if (r->chunk <= 0) return false;
    r->op = ASYNC_queueread(r->filehandle, r->position, r->write, r->chunk, priority, r, step);
    return r->op != 0;
}

// Reads over: a stream request just ends, a load closes its file.
void wind_up(ASYNCREQUEST* r) {
    // Later requests use the same stream handle, so only a load may close its file.
    bool stream = r->kind == SEGMENT || r->kind == READ;
    if (stream || !queue_close(r)) finish(r);
}

void step(uint32_t id, int status, void* userdata) {
    auto* r = static_cast<ASYNCREQUEST*>(userdata);
    LOCK_enter(g_lock);
    // What result means depends on the stage: a file handle after opening, the size after sizing,
    // the byte count after reading.
    int result = FILESYS_completeop(id);
    switch (r->stage) {
    case OPENING:
        r->filehandle = result;
        if (!result) {
            // No file is open, so there is nothing to close; total stays 0 and asyncstatus gives
            // -1.
            finish(r);
        } else if (r->cancel != ACTIVE) {
            wind_up(r);
        } else {
            // Both kinds learn the size: a caller's buffer must hold the file.
            r->stage = SIZING;
            r->op = ASYNC_queuesize(r->filehandle, 99, r, step);
            if (!r->op) wind_up(r);
        }
        break;
    case SIZING:
        if (r->cancel != ACTIVE || status != FILEOP_DONE) {
            wind_up(r);
        } else if (r->kind == LOADAT) {
            // Refused before the first read, so the buffer stays untouched. A file of exactly the
            // capacity passes.
            if (result > r->capacity) {
                PRINT_printf(PRINT_FILECHANNEL, "asyncloadfileat - file %s is larger than its buffer\n",
                             r->name);
                wind_up(r);
                break;
            }
            r->length = result;
            r->limited = 1;
            if (!queue_read(r, 99)) wind_up(r);
        } else {
            // r->length still holds the allocation flags here, so the size may replace it only
            // after this call.
            r->block = static_cast<uint8_t*>(MEM_alloc("ASYNCBUF", result, r->length));
            if (!r->block) { // nothing is read
                wind_up(r);
                break;
            }
            r->allocate = 0;
            r->write = r->block;
            r->length = result;
            r->limited = 1;
            if (!queue_read(r, 99)) wind_up(r);
        }
        break;
    case SYNCING:
        // Everything queued before has run: read on from where the stream is.
        r->position = g_streamposition;
        if (r->cancel != ACTIVE || !g_stream || !queue_read(r, 99)) finish(r);
        break;
    case READING: {
        int n = status == FILEOP_DONE ? result : 0;
        r->total += n;
        r->write += n;
        r->position += n;
        if (r->limited) r->length -= n;
        // Segments move the stream position too, so an asyncread that syncs after one goes on from
        // its end.
        if (r->kind == SEGMENT || r->kind == READ) g_streamposition = r->position;
        // A short or failed read ends the chain, and total keeps the bytes that did arrive. A
        // cancel also takes effect here, between chunks.
        if (n < r->chunk || r->cancel != ACTIVE || !queue_read(r, 99)) wind_up(r);
        break;
    }
    default: // closed
        r->filehandle = 0;
        finish(r);
        break;
    }
    LOCK_leave(g_lock);
}

// Takes a request for func; null (reported) when none is free.
ASYNCREQUEST* begin(const char* func, int kind, ASYNCCALLBACK callback) {
    if (g_lock) {
        LOCK_enter(g_lock);
        if (ASYNCREQUEST* r = ASYNCPOOL_take(g_requests)) {
            r->kind = kind;
            r->callback = callback;
            return r;
        }
        LOCK_leave(g_lock);
    }
    SYS_aborthook("%s - out of async request blocks\n", func);
    return nullptr;
}

// Leaves the lock; the handle, or 0 after the message when nothing was queued.
int commit(ASYNCREQUEST* r, const char* message, const char* func) {
    if (!r->op) {
        put_free(r);
        LOCK_leave(g_lock);
        SYS_aborthook(message, func);
        return 0;
    }
    // Read under the lock, because the request may finish and be reused as soon as the lock is
    // left.
    int handle = r->handle;
    LOCK_leave(g_lock);
    return handle;
}

int load(const char* func, int kind, const char* name, void* buffer, int size, int flags,
         ASYNCCALLBACK callback) {
    ASYNCREQUEST* r = begin(func, kind, callback);
    if (!r) return 0;
    r->allocate = kind == LOAD;
    r->length = flags;
    r->write = static_cast<uint8_t*>(buffer);
    r->capacity = std::max(size, 0);
    if (name) {
        std::strncpy(r->name, name, sizeof r->name - 1);
    }
    r->stage = OPENING;
    r->op = ASYNC_queueopen(name, FILE_OPEN_READONLY, 100, r, step);
    return commit(r, "%s - unable to initiate file open\n", func);
}

int segment(int position, void* buffer, int length, ASYNCCALLBACK callback) {
    ASYNCREQUEST* r = begin("asyncloadsegment", SEGMENT, callback);
    if (!r) return 0;
    r->filehandle = g_stream;
    r->position = position;
    r->write = static_cast<uint8_t*>(buffer);
    r->length = std::max(length, 0);
    r->limited = 1;
    if (!g_stream || r->length == 0) { // nothing to read: finished at once
        // The request still gets a handle, and its end is reported the usual way: the callback
        // from asynctask, or -1 from asyncstatus.
        finish(r);
        int handle = r->handle;
        LOCK_leave(g_lock);
        return handle;
    }
    // The length and g_chunk are both above zero here, so queue_read sets op either way and commit
    // can judge by op alone.
    queue_read(r, 100);
    return commit(r, "%s - unable to initiate file read\n", "asyncloadsegment");
}

int stream_read(void* buffer, int length, ASYNCCALLBACK callback) {
    ASYNCREQUEST* r = begin("asyncread", READ, callback);
    if (!r) return 0;
    r->filehandle = g_stream;
    r->write = static_cast<uint8_t*>(buffer);
    r->length = std::max(length, 0);
    r->limited = 1;
    if (!g_stream || r->length == 0) {
        finish(r);
        int handle = r->handle;
        LOCK_leave(g_lock);
        return handle;
    }
    // Earlier reads may still be moving the stream position, so the chain starts with a sync, and
    // step takes the position once that completes.
    r->stage = SYNCING;
    r->op = ASYNC_queuesync(FILE_handledevice(g_stream), 100, r, step);
    return commit(r, "%s - unable to initiate file operation\n", "asyncread");
}

} // namespace

void initasync(int count, int chunksize, int flags) {
    if (g_lock) {
        SYS_aborthook("initasync - already initialized\n");
        return;
    }
    if (count > ASYNC_MAXREQUESTS) {
        SYS_aborthook("initasync - too many async request blocks specified\n");
        return;
    }
    count = std::max(count, 0);
    g_chunk = chunksize > 0 ? chunksize : 8192;
    auto* pool =
        count ? static_cast<ASYNCREQUEST*>(MEM_alloc("ASYNCREQ", count * int(sizeof(ASYNCREQUEST)), flags))
              : nullptr;
    g_finished = g_finishedtail = nullptr;
    ASYNCPOOL_setup(g_requests, pool, count);
    g_stream = 0;
    g_streamposition = 0;
    g_lock = LOCK_create();
    // A non-null g_lock also marks the layer as running, and the other entry points test it. When
    // it cannot be created the pool is given back and the layer stays off.
    if (!g_lock) {
        if (g_requests.pool) MEM_free(g_requests.pool);
        g_requests.pool = nullptr;
        g_requests.count = 0;
        return;
    }
    TIMER_addtask(asynctask, 1, 1);
}

int asyncloadfile(const char* name, int flags, ASYNCCALLBACK callback) {
    return load("asyncloadfile", LOAD, name, nullptr, 0, flags, callback);
}

int asyncloadfileat(const char* name, void* buffer, int size, ASYNCCALLBACK callback) {
    return load("asyncloadfileat", LOADAT, name, buffer, size, 0, callback);
}

int asyncloadsegment(int position, void* buffer, int length, ASYNCCALLBACK callback) {
    return segment(position, buffer, length, callback);
}

int asyncread(void* buffer, int length, ASYNCCALLBACK callback) {
    return stream_read(buffer, length, callback);
}

// Without a callback the caller collects the result: poll asyncstatus until it is nonzero, then
// fetch the block with asyncbuffer, which ends the handle.
int asyncloadfilepoll(const char* name, int flags) {
    return asyncloadfile(name, flags, nullptr);
}

int asyncloadfileatpoll(const char* name, void* buffer, int size) {
    return asyncloadfileat(name, buffer, size, nullptr);
}

int asyncloadsegmentpoll(int position, void* buffer, int length) {
    return asyncloadsegment(position, buffer, length, nullptr);
}

int asyncreadpoll(void* buffer, int length) {
    return asyncread(buffer, length, nullptr);
}

void asyncopenstream(const char* name) {
    if (!g_lock) return;
    LOCK_enter(g_lock);
    // The stream is cleared under the lock first, so requests made during the switch finish empty.
    // The lock is not held across the file calls, which leaves steps free to run.
    int old = g_stream;
    g_stream = 0;
    g_streamposition = 0;
    LOCK_leave(g_lock);
    if (old) FILE_close(old, 100);
    if (!name) return;
    int h = 0;
    FILE_open(name, FILE_OPEN_READONLY, 100, &h);
    LOCK_enter(g_lock);
    g_stream = h;
    g_streamposition = 0;
    LOCK_leave(g_lock);
}

void* asyncbuffer(int handle) {
    if (!g_lock) return nullptr;
    LOCK_enter(g_lock);
    ASYNCREQUEST* r = lookup(handle);
    void* block = nullptr;
    if (r && r->cancel == ACTIVE && !r->op && r->block) {
        block = r->block;
        // With a callback the request stays, because asynctask releases it after the callback
        // returns.
        if (!r->callback) release(r);
    }
    LOCK_leave(g_lock);
    return block;
}

int asyncstatus(int handle) {
    if (!g_lock) return -2;
    LOCK_enter(g_lock);
    ASYNCREQUEST* r = lookup(handle);
    int status;
    if (!r || r->cancel != ACTIVE) {
        status = -2;
    } else if (r->op) {
        status = 0;
    } else {
        // A failed load and an empty file both give -1.
        status = r->total ? r->total : -1;
        // This report frees a finished request unless it still holds a block for asyncbuffer or
        // belongs to asynctask.
        if (!r->block && !r->callback) release(r);
    }
    LOCK_leave(g_lock);
    return status;
}

void asynccancel(int handle) {
    if (!g_lock) return;
    LOCK_enter(g_lock);
    ASYNCREQUEST* r = lookup(handle);
    if (!r || r->cancel != ACTIVE) {
        LOCK_leave(g_lock);
        return;
    }
    r->cancel = CANCELLED;
    // Copied under the lock, as r may be freed and reused once it is left. For an operation in
    // flight, step sees the mark, winds up and frees the request.
    uint32_t op = r->op;
    // Finished and waiting for nobody's task: nothing else would free it.
    if (!op && !r->callback) free_cancelled(r);
    LOCK_leave(g_lock);
    if (op) FILE_cancelop(op);
}

int asynctask(int, int) {
    if (!g_lock) return 0;
    for (;;) {
        LOCK_enter(g_lock);
        ASYNCREQUEST* r = g_finished;
        if (!r) {
            LOCK_leave(g_lock);
            return 0;
        }
        g_finished = r->link;
        if (!g_finished) g_finishedtail = nullptr;
        r->link = nullptr;
        if (r->cancel != ACTIVE) {
            free_cancelled(r);
            LOCK_leave(g_lock);
            continue;
        }
        int handle = r->handle;
        ASYNCCALLBACK cb = r->callback;
        // The callback runs without the lock, so it can start, query or cancel requests.
        LOCK_leave(g_lock);
        cb(handle);
        LOCK_enter(g_lock);
        if (lookup(handle) == r) {
            // A callback that cancels its own request only marks it, because asynccancel leaves
            // requests with a callback to this task. It is freed here with its block.
            if (r->cancel != ACTIVE)
                free_cancelled(r);
            else
                release(r);
        }
        LOCK_leave(g_lock);
    }
}

void closeasync() {
    if (!g_lock) return;
    // The order matters: asyncopenstream and asynctask return at once when g_lock is null, so both
    // run before the lock goes. The last asynctask call frees cancelled requests still on the
    // finished list, and the pool that holds them is freed after it.
    ASYNCPOOL_cancelall(g_requests, g_lock, asynccancel);
    asyncopenstream(nullptr);
    TIMER_removetask(asynctask);
    asynctask(0, 0);
    LOCK_destroy(g_lock);
    g_lock = nullptr;
    if (g_requests.pool) MEM_free(g_requests.pool);
    ASYNCPOOL_setup(g_requests, static_cast<ASYNCREQUEST*>(nullptr), 0);
    g_finished = g_finishedtail = nullptr;
}
