// Background file requests with callbacks on the device threads.
//
// Every step of a chain runs under the layer's lock, and the operation that
// continues it is queued under the same lock: a step of the next operation
// waits until the queuing one has recorded it.
#include "sys/asyncfile/asyncfile.h"

#include "sys/abort/abort.h"
#include "sys/asyncfile/chain.h"
#include "sys/asyncfile/pool.h"
#include "sys/file/file.h"
#include "sys/mem/lock.h"

#include <algorithm>

namespace {

enum Kind { LOAD, LOADAT, READ };
enum Stage { OPENING, SIZING, READING, CLOSING };

struct ASYNCFILEREQUEST {
    ASYNCFILEREQUEST* link; // free list
    int handle;
    int total;
    int released;
    int cancelled;
    int allocate;   // a whole-file load that still has to allocate its block
    uint8_t* block; // the block it allocated, or null
    ASYNCFILECALLBACK callback;
    uint32_t op; // in flight, 0 when finished
    int filehandle;
    int position;
    int length;  // remaining bytes; the allocation flags until the size is known
    int limited; // length bounds the reads
    uint8_t* write;
    int kind;
    int stage;
    int chunk; // asked of the read in flight
    int inuse;
};

static_assert(ASYNCFILE_MAXREQUESTS <= ASYNCPOOL_MAX);

ASYNCPOOL<ASYNCFILEREQUEST> g_requests;
LOCK* g_lock;

// Back to the tail of the free list; a cancelled request takes its block along.
void release(ASYNCFILEREQUEST* r, bool freeblock) {
    if (freeblock && r->block) FILE_freeblock(r->block);
    r->block = nullptr;
    ASYNCPOOL_put(g_requests, r);
}

// Under the lock.
ASYNCFILEREQUEST* lookup(int handle) {
    return ASYNCPOOL_lookup(g_requests, handle);
}

void step(uint32_t id, int status, void* userdata);

// Called with the lock held; leaves it.
void finish(ASYNCFILEREQUEST* r) {
    r->op = 0;
    // A cancelled request calls nobody back; its releaser, if any, frees it.
    ASYNCFILECALLBACK cb = r->cancelled ? nullptr : r->callback;
    int handle = r->handle;
    if (r->cancelled && !r->released) release(r, true);
    LOCK_leave(g_lock);
    if (cb) cb(handle);
}

// The last resort when no operation can be had for the close.
void close_now(ASYNCFILEREQUEST* r) {
    if (r->filehandle) FILE_closenative(r->filehandle);
    r->filehandle = 0;
}

// Each returns false when the operation could not be queued.
bool queue_close(ASYNCFILEREQUEST* r) {
    r->stage = CLOSING;
    r->op = ASYNC_queueclose(r->filehandle, 99, r, step);
    if (!r->op) close_now(r);
    return r->op != 0;
}

bool queue_read(ASYNCFILEREQUEST* r, int priority) {
    r->stage = READING;
    r->chunk = r->limited ? std::min(r->length, ASYNCFILE_CHUNK) : ASYNCFILE_CHUNK;
    if (r->chunk <= 0) return false;
    r->op = ASYNC_queueread(r->filehandle, r->position, r->write, r->chunk, priority, r, step);
    return r->op != 0;
}

// Reads over: a read request just ends, a load closes its file.
void wind_up(ASYNCFILEREQUEST* r) {
    if (r->kind == READ || !queue_close(r))
        finish(r);
    else
        LOCK_leave(g_lock);
}

void step(uint32_t id, int status, void* userdata) {
    auto* r = static_cast<ASYNCFILEREQUEST*>(userdata);
    LOCK_enter(g_lock);
    int result = FILESYS_completeop(id);
    switch (r->stage) {
    case OPENING:
        r->filehandle = result;
        if (!result) return finish(r);
        if (r->cancelled) return wind_up(r);
        if (r->allocate) {
            r->stage = SIZING;
            r->op = ASYNC_queuesize(r->filehandle, 99, r, step);
            if (!r->op) return wind_up(r);
        } else if (!queue_read(r, 99)) {
            return wind_up(r);
        }
        break;
    case SIZING: {
        if (r->cancelled || status != FILEOP_DONE) return wind_up(r);
        int flags = r->length;
        r->block = static_cast<uint8_t*>(FILE_allocblock("ASYNCFILEBUF", result, flags));
        if (!r->block) return wind_up(r); // nothing is read
        r->allocate = 0;
        r->write = r->block;
        r->length = result;
        r->limited = 1;
        if (!queue_read(r, 99)) return wind_up(r);
        break;
    }
    case READING: {
        int n = status == FILEOP_DONE ? result : 0;
        r->total += n;
        r->write += n;
        r->position += n;
        if (r->limited) r->length -= n;
        if (n < r->chunk || r->cancelled || !queue_read(r, 99)) return wind_up(r);
        break;
    }
    default: // closed
        r->filehandle = 0;
        return finish(r);
    }
    LOCK_leave(g_lock);
}

bool ready(const char* func) {
    if (g_lock) return true;
    SYS_aborthook("%s - out of async request blocks\n", func);
    return false;
}

// Takes a request and queues its first operation; the handle or 0.
int start(const char* func, int kind, const char* name, int filehandle, int position, void* buffer,
          int length, int limited) {
    if (!ready(func)) return 0;
    LOCK_enter(g_lock);
    ASYNCFILEREQUEST* r = ASYNCPOOL_take(g_requests);
    if (!r) {
        LOCK_leave(g_lock);
        SYS_aborthook("%s - out of async request blocks\n", func);
        return 0;
    }
    r->kind = kind;
    r->length = length;
    r->limited = limited;
    r->write = static_cast<uint8_t*>(buffer);
    r->position = position;
    r->allocate = kind == LOAD;
    if (kind == READ) {
        r->filehandle = filehandle;
        if (length <= 0) { // nothing to read: finished at once
            int handle = r->handle;
            LOCK_leave(g_lock);
            return handle;
        }
        if (!queue_read(r, 100)) r->op = 0;
    } else {
        r->stage = OPENING;
        r->op = ASYNC_queueopen(name, FILE_OPEN_READONLY, 100, r, step);
    }
    if (!r->op) {
        release(r, false);
        LOCK_leave(g_lock);
        SYS_aborthook(kind == READ ? "%s - unable to initiate file read\n"
                                   : "%s - unable to initiate file open\n",
                      func);
        return 0;
    }
    int handle = r->handle;
    LOCK_leave(g_lock);
    return handle;
}

} // namespace

void ASYNCFILE_init(int count, int flags) {
    if (g_lock) {
        SYS_aborthook("ASYNCFILE_init - already initialized\n");
        return;
    }
    if (count > ASYNCFILE_MAXREQUESTS) {
        SYS_aborthook("ASYNCFILE_init - too many async requests specified (max 256)\n");
        return;
    }
    count = std::max(count, 0);
    auto* pool = count ? static_cast<ASYNCFILEREQUEST*>(
                             FILE_allocblock("ASYNCFILE", count * int(sizeof(ASYNCFILEREQUEST)), flags))
                       : nullptr;
    ASYNCPOOL_setup(g_requests, pool, count);
    g_lock = LOCK_create();
    if (!g_lock && g_requests.pool) {
        FILE_freeblock(g_requests.pool);
        g_requests.pool = nullptr;
        g_requests.count = 0;
    }
}

int ASYNCFILE_load(const char* name, int flags) {
    return start("ASYNCFILE_load", LOAD, name, 0, 0, nullptr, flags, 0);
}

int ASYNCFILE_loadat(const char* name, void* buffer, int maximum) {
    return start("ASYNCFILE_loadat", LOADAT, name, 0, 0, buffer, maximum, maximum > 0);
}

int ASYNCFILE_read(int filehandle, int position, void* buffer, int length) {
    return start("ASYNCFILE_read", READ, nullptr, filehandle, position, buffer, std::max(length, 0), 1);
}

void ASYNCFILE_setcallback(int handle, ASYNCFILECALLBACK callback) {
    if (!g_lock) {
        SYS_aborthook("ASYNCFILE_setcallback - unknown request handle\n");
        return;
    }
    LOCK_enter(g_lock);
    ASYNCFILEREQUEST* r = lookup(handle);
    if (!r) {
        LOCK_leave(g_lock);
        SYS_aborthook("ASYNCFILE_setcallback - unknown request handle\n");
        return;
    }
    if (r->callback) {
        LOCK_leave(g_lock);
        SYS_aborthook("ASYNCFILE_setcallback - callback already installed\n");
        return;
    }
    r->callback = callback;
    bool finished = r->op == 0 && !r->cancelled;
    LOCK_leave(g_lock);
    if (finished && callback) callback(handle);
}

int ASYNCFILE_isdone(int handle) {
    if (!g_lock) return -1;
    LOCK_enter(g_lock);
    ASYNCFILEREQUEST* r = lookup(handle);
    int done = !r ? -1 : r->op ? 0 : 1;
    LOCK_leave(g_lock);
    return done;
}

int ASYNCFILE_release(int handle, void** buffer, int* bytes) {
    if (buffer) *buffer = nullptr;
    if (bytes) *bytes = 0;
    if (!g_lock) return -1;
    LOCK_enter(g_lock);
    ASYNCFILEREQUEST* r = lookup(handle);
    if (!r || r->cancelled) {
        LOCK_leave(g_lock);
        return -1;
    }
    if (r->released) {
        LOCK_leave(g_lock);
        SYS_aborthook("ASYNCFILE_release - release called more than once for this request\n");
        return -1;
    }
    r->released = 1;
    for (;;) {
        uint32_t op = r->op;
        LOCK_leave(g_lock);
        if (op) {
            FILE_waitop(op);
            ASYNC_waitstep();
        }
        LOCK_enter(g_lock);
        if (!r->op) break;
    }
    // A cancel meanwhile: the request is the canceller's to have freed, and
    // its block goes with it.
    int result = -1;
    if (!r->cancelled) {
        if (buffer) *buffer = r->write - r->total;
        if (bytes) *bytes = r->total;
        result = 1;
    }
    release(r, r->cancelled != 0);
    LOCK_leave(g_lock);
    return result;
}

int ASYNCFILE_cancel(int handle) {
    if (!g_lock) return -1;
    LOCK_enter(g_lock);
    ASYNCFILEREQUEST* r = lookup(handle);
    if (!r || r->cancelled || (!r->op && r->released)) {
        LOCK_leave(g_lock);
        return -1;
    }
    r->cancelled = 1;
    uint32_t op = r->op;
    if (!op) release(r, true); // finished and never collected
    LOCK_leave(g_lock);
    // The chain sees the flag, closes the file and frees the request.
    if (op) FILE_cancelop(op);
    return 1;
}

void ASYNCFILE_restore() {
    if (!g_lock) return;
    ASYNCPOOL_cancelall(g_requests, g_lock, ASYNCFILE_cancel);
    if (g_requests.pool) FILE_freeblock(g_requests.pool);
    ASYNCPOOL_setup(g_requests, static_cast<ASYNCFILEREQUEST*>(nullptr), 0);
    LOCK_destroy(g_lock);
    g_lock = nullptr;
}
