// File devices: one thread per device, the operation pool, priority queues,
// completion, cancel and FILESYS_atomic; opening by name through the mounted
// archives.
#include "sys/file/file.h"

#include "platform/error/error.h"
#include "platform/memory/memory.h"
#include "platform/thread/thread.h"
#include "sys/abort/abort.h"
#include "sys/archive/archive.h"
#include "sys/mem/lock.h"
#include "sys/mem/mem.h"
#include "sys/thread/thread.h"
#include "sys/timer/timer.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace {

// Runs file operations in the background, on one thread per device. A caller takes an operation
// from a shared pool and queues it by priority; the device thread performs it, moves it to the
// completed queue and calls its callback. The result stays there until FILESYS_completeop collects
// it and returns the record to the pool, so every finished operation needs collecting. One lock
// guards a device's two queues and its current operation; the pool's lock also covers thread start
// and serials. A plain file name is tried on disk first, then in the mounted archives.
struct FILEDEVICE {
    // Set and cleared by the thread itself, while started stays 1 after the thread has ended.
    // Waits test running so as not to wait for a device that has stopped.
    std::atomic<int> running{0};
    std::atomic<int> started{0};
    THREADREC thread{};
    FILEOP* current = nullptr; // under the queue lock
    QUEUE queue;               // pending, by FILE_opkey
    QUEUE completed;           // finished and not collected; shares the queue's lock
    // wake tells the thread that there may be work; done tells waiters that an operation ended or
    // that the thread came up.
    plat::Handle wake = nullptr;
    plat::Handle done = nullptr;
    std::atomic<uint32_t> ends{0}; // operations ended, each after its callback
    // Held for the whole of a FILESYS_atomic call. It is not the queue lock, so operations can
    // still be queued and finished meanwhile.
    LOCK* devicelock = nullptr;
    uint32_t serial = 1; // under the pool's lock
    // Operations with a priority number above this are held back; 255 lets everything run, as
    // priorities are clamped to 0 to 255.
    std::atomic<int> threshold{255};
};

// The size the op pool is reckoned in: 85 operations fill a 4 KB page.
constexpr size_t NOMINAL_OP = 48;

std::mutex g_initmu;
std::atomic<int> g_init{0};
bool g_atexit;
std::atomic<int> g_stop{0};

FILEOP* g_ops;
// Free operations, reused last in, first out. Its lock also serialises start_device and the
// handing out of serials.
QUEUE g_pool;
FILEDEVICE* g_devices;
QUEUE g_archives; // in mounting order; its lock is the archive lock
// Archive ids count down from -1, so they are negative and 0 can stand for none.
int g_nextarchive = -1;

void* default_alloc(const char* name, int size, int flags) {
    return MEM_alloc(name, size, flags);
}
int default_free(void* block) {
    return MEM_free(block);
}
std::atomic<FILEALLOCHOOK> g_alloc{default_alloc};
std::atomic<FILEFREEHOOK> g_free{default_free};
std::atomic<FILEPOLLHOOK> g_poll{nullptr};

bool valid_device(int device) {
    return device >= 0 && device < FILE_DEVICES;
}

FILEDEVICE* device_of(uint32_t id) {
    if (!g_init.load(std::memory_order_acquire) || id == 0) return nullptr;
    // The low bits of an id are the device number, which needs FILE_DEVICES to be a power of two.
    // A device that was never started has no operations to find.
    FILEDEVICE* dev = &g_devices[id & (FILE_DEVICES - 1)];
    return dev->started.load(std::memory_order_acquire) ? dev : nullptr;
}

enum Where { NOWHERE, QUEUED, CURRENT, COMPLETED };

// Under the device's queue lock.
FILEOP* find_op(FILEDEVICE* dev, uint32_t id, Where* where) {
    *where = NOWHERE;
    // An operation moves between these three places within one hold of the lock, so it is missing
    // only before it is queued or after it is collected.
    if (dev->current && dev->current->id == id) {
        *where = CURRENT;
        return dev->current;
    }
    for (auto* op = static_cast<FILEOP*>(dev->queue.head); op; op = op->next)
        if (op->id == id) {
            *where = QUEUED;
            return op;
        }
    for (auto* op = static_cast<FILEOP*>(dev->completed.head); op; op = op->next)
        if (op->id == id) {
            *where = COMPLETED;
            return op;
        }
    return nullptr;
}

int reported_status(const FILEOP* op) {
    // The cancel mark outranks the status: an open cancelled while running may have succeeded, yet
    // it reports cancelled.
    return (op->flags & FILEOP_CANCEL) ? int(FILEOP_CANCELLED) : int(op->status);
}

void* copy_to_pages(const char* text) {
    size_t len = text ? std::strlen(text) : 0;
    // A null name becomes an empty string, which FILE_openbyname refuses.
    size_t bytes = len + 1;
    auto* p = static_cast<char*>(SYS_allocpages(&bytes));
    if (!p) return nullptr;
    if (len) std::memcpy(p, text, len);
    p[len] = 0;
    return p;
}

// ---- Opening by name --------------------------------------------------------

struct SearchContext {
    const char* archive; // null: every archive
    const char* entry;
    int handle;
};

int search_one(void* node, intptr_t userdata) {
    auto* a = static_cast<ARCHIVE*>(node);
    auto* ctx = reinterpret_cast<SearchContext*>(userdata);
    if (ctx->archive && std::strcmp(a->name, ctx->archive) != 0) return 1;
    int offset = 0, size = 0;
    if (a->data && BIG_findentryin(a->data, size_t(a->size), ctx->entry, 0, &offset, &size)) {
        int h = 0;
        // The first archive that has the entry decides. Even when its view cannot be opened, a
        // later archive with the same entry is not tried.
        if (FILE_openmemory(static_cast<uint8_t*>(a->data) + offset, size, a->device, 0, &h)) ctx->handle = h;
        return 0;
    }
    return ctx->archive ? 0 : 1; // a named archive without the entry ends the search
}

int search_archives(const char* archive, const char* entry) {
    SearchContext ctx{archive, entry, 0};
    QUEUE_foreachlocked(&g_archives, search_one, reinterpret_cast<intptr_t>(&ctx));
    // An error set by a view that failed to open is kept; only a plain miss becomes file not
    // found.
    if (!ctx.handle && plat::get_last_error() == plat::ERR_SUCCESS)
        plat::set_last_error(plat::ERR_FILE_NOT_FOUND);
    return ctx.handle;
}

// Read-only wins over the flags that change a file: READONLY with CREATE gives read and shared
// read, and the create request is dropped.
int primitive_mode(int library) {
    int m = (library & FILE_OPEN_READONLY) ? (FILE_MODE_READ | FILE_MODE_SHAREREAD)
                                           : (FILE_MODE_READ | FILE_MODE_WRITE);
    if (!(library & FILE_OPEN_READONLY)) {
        if (library & FILE_OPEN_CREATE) m |= FILE_MODE_CREATE;
        if (library & FILE_OPEN_TRUNCATE) m |= FILE_MODE_TRUNCATE;
    }
    if (library & FILE_OPEN_MAP) m |= FILE_MODE_MAP;
    if (library & FILE_OPEN_UNBUFFERED) m |= FILE_MODE_UNBUFFERED;
    if (library & FILE_OPEN_SEQUENTIAL) m |= FILE_MODE_SEQUENTIAL;
    return m;
}

// ---- The device thread ------------------------------------------------------

void fail(FILEOP* op) {
    op->status = FILEOP_FAILED;
    // An error of 0 is replaced, so that a failed operation still has a reason to report through
    // FILE_operror.
    uint32_t err = plat::get_last_error();
    op->error = int(err ? err : plat::ERR_INVALID_FUNCTION);
}

void perform(FILEOP* op) {
    // Cleared first, because reads and writes judge success by the last error and not by the byte
    // count; an error left from earlier work would fail them.
    plat::set_last_error(plat::ERR_SUCCESS);
    op->status = FILEOP_DONE;
    switch (op->type) {
    case FILEOP_OPEN: {
        const char* name = static_cast<const char*>(op->buffer);
        // Only a read-only open may fall back to searching the archives.
        op->handle = FILE_openbyname(name, primitive_mode(op->mode), op->mode & FILE_OPEN_READONLY);
        if (!op->handle) fail(op);
        break;
    }
    case FILEOP_CLOSE:
    case FILEOP_SYNC:
        break; // a close happens when its result is collected
    case FILEOP_READ:
    case FILEOP_WRITE: {
        int n = 0;
        if (FILE_seek(op->handle, op->mode)) {
            n = op->type == FILEOP_READ ? FILE_readnative(op->handle, op->buffer, op->length)
                                        : FILE_writenative(op->handle, op->buffer, op->length);
        }
        // length changes from bytes asked for to bytes moved. If FILE_readnative returns 100 of
        // 8192 and sets no error, the operation is done with a length of 100.
        op->length = n;
        if (plat::get_last_error() != plat::ERR_SUCCESS) fail(op);
        break;
    }
    case FILEOP_SIZE: {
        int size = 0;
        if (FILE_getinfo(op->handle, nullptr, nullptr, &size, nullptr))
            op->mode = size;
        else {
            op->mode = 0;
            fail(op);
        }
        break;
    }
    case FILEOP_TRUNCATE:
        if (!FILE_truncate(op->handle, op->length)) fail(op);
        break;
    case FILEOP_EXISTS: {
        int h =
            FILE_openbyname(static_cast<const char*>(op->buffer), FILE_MODE_READ | FILE_MODE_SHAREREAD, 1);
        if (h) FILE_closenative(h);
        op->mode = h ? 1 : 0;
        // A missing file is an answer and not a failure: the operation ends as done, with mode 0.
        plat::set_last_error(plat::ERR_SUCCESS);
        break;
    }
    case FILEOP_DELETE:
        if (!FILE_delete(static_cast<const char*>(op->buffer))) fail(op);
        break;
    case FILEOP_OPENARCHIVE: {
        auto* a = static_cast<ARCHIVE*>(op->buffer);
        a->handle = FILE_openbyname(a->name, FILE_MODE_READ | FILE_MODE_SHAREREAD | FILE_MODE_MAP, 1);
        // When the view cannot be had, the handle stays in the record and is closed when the
        // operation is collected or dropped.
        a->data = a->handle ? FILE_getview(a->handle) : nullptr;
        int size = 0;
        if (a->data && FILE_getinfo(a->handle, nullptr, nullptr, &size, nullptr)) {
            a->size = size;
            a->device = FILE_handledevice(a->handle);
            plat::set_last_error(plat::ERR_SUCCESS);
        } else {
            a->data = nullptr;
            fail(op);
        }
        break;
    }
    // Only the removal from the list happens here; FILESYS_completeop closes the file and frees
    // the record.
    case FILEOP_CLOSEARCHIVE:
        // Not in the list (unmounted already): nothing to close later.
        if (!QUEUE_remove(&g_archives, op->buffer)) {
            plat::set_last_error(plat::ERR_INVALID_HANDLE);
            fail(op);
        }
        break;
    default:
        SYS_aborthook("FILE_devicethread - UNKNOWN TYPE OF OPERATION %d.\n", op->type);
        plat::set_last_error(plat::ERR_INVALID_FUNCTION);
        fail(op);
        break;
    }
}

// The loop of one device. The stop flag is tested between operations, so a shutdown waits for the
// operation in hand, its callback included, but not for those still queued.
void devicethread(intptr_t device) {
    FILEDEVICE* dev = &g_devices[device];
    dev->running.store(1, std::memory_order_release);
    EVENT_set(dev->done);
    while (!g_stop.load(std::memory_order_acquire)) {
        QUEUE_lock(&dev->queue);
        auto* op = static_cast<FILEOP*>(dev->queue.head);
        // Only the head is looked at: with the queue in FILE_opkey order, the rest have the same
        // priority or a higher number. With a threshold of 100, an operation of priority 150 stays
        // queued.
        if (op && op->priority > dev->threshold.load(std::memory_order_acquire)) op = nullptr;
        if (op) QUEUE_popfront(&dev->queue);
        dev->current = op;
        bool cancelled = op && (op->flags & FILEOP_CANCEL);
        QUEUE_unlock(&dev->queue);
        if (!op) {
            // Work and threshold changes signal; the time-out only bounds a missed signal.
            plat::wait_one(dev->wake, 100);
            continue;
        }
        if (!cancelled) perform(op);

        QUEUE_lock(&dev->queue);
        QUEUE_pushfront(&dev->completed, op);
        dev->current = nullptr;
        // Taken under the lock: once it is left the operation may be collected.
        FILECALLBACK cb = (op->flags & FILEOP_HASCALLBACK) ? op->callback : nullptr;
        if (cb) op->flags |= FILEOP_CALLED;
        uint32_t id = op->id;
        int status = reported_status(op);
        void* userdata = op->userdata;
        QUEUE_unlock(&dev->queue);
        if (cb) cb(id, status, userdata);
        // Counted after the callback has returned, so whoever sees the count change knows that the
        // callback is over.
        dev->ends.fetch_add(1, std::memory_order_release);
        EVENT_set(dev->done);
    }
    dev->running.store(0, std::memory_order_release);
}

bool start_device(int device) {
    FILEDEVICE* dev = &g_devices[device];
    // The quick way out; the flag is tested again under the pool's lock, so two callers arriving
    // at once start one thread.
    if (dev->started.load(std::memory_order_acquire)) return true;
    QUEUE_lock(&g_pool);
    bool ok = true;
    if (!dev->started.load(std::memory_order_relaxed)) {
        dev->current = nullptr;
        QUEUE_init(&dev->queue, FILE_opkey, 0);
        QUEUE_initshared(&dev->completed, nullptr, 0, &dev->queue);
        dev->wake = EVENT_create();
        dev->done = EVENT_createmanual();
        dev->devicelock = LOCK_create();
        dev->serial = 1;
        dev->threshold.store(255);
        dev->thread = THREADREC{};
        if (dev->wake && dev->done && dev->devicelock)
            THREAD_startwithdata(devicethread, device, 0, THREAD_PRIORITY_ABOVENORMAL, 0, &dev->thread);
        if (!dev->thread.handle) {
            if (dev->wake) EVENT_close(dev->wake);
            if (dev->done) EVENT_close(dev->done);
            if (dev->devicelock) LOCK_destroy(dev->devicelock);
            dev->wake = dev->done = nullptr;
            dev->devicelock = nullptr;
            // completed uses the lock of queue, so it has to be destroyed first.
            QUEUE_destroy(&dev->completed);
            QUEUE_destroy(&dev->queue);
            ok = false;
        } else {
            // The thread sets running and then done. Waiting for that before started is published
            // keeps FILE_waitop from taking a new device for a stopped one.
            EVENT_wait(dev->done);
            EVENT_reset(dev->done);
            dev->started.store(1, std::memory_order_release);
        }
    }
    QUEUE_unlock(&g_pool);
    if (!ok) SYS_aborthook("FILE_startdevice - FAILED TO START THREAD FOR FILE SYSTEM DEVICE.\n");
    return ok;
}

void free_name(FILEOP* op) {
    // Only the operation's own copy of a name is freed; a read or write buffer belongs to the
    // caller and is merely forgotten.
    if ((op->flags & FILEOP_OWNNAME) && op->buffer) SYS_freepages(op->buffer);
    op->flags &= uint8_t(~FILEOP_OWNNAME);
    op->buffer = nullptr;
}

// An operation that will never be collected: what it owns goes too. A
// mounted archive's record belongs to the archive list, not to its close.
void drop_op(FILEOP* op) {
    // Until its open is collected, an archive record belongs to the operation, so its file and
    // pages are released here. A dropped operation gets no callback.
    if (op->type == FILEOP_OPENARCHIVE && op->buffer) {
        auto* a = static_cast<ARCHIVE*>(op->buffer);
        if (a->handle) FILE_closenative(a->handle);
        SYS_freepages(a);
        op->buffer = nullptr;
    }
    free_name(op);
}

// The operation must already be out of its device's queues, since the pool links the same record
// into its own list.
void release_op(FILEOP* op) {
    free_name(op);
    op->id = 0;
    QUEUE_lock(&g_pool);
    QUEUE_pushfront(&g_pool, op);
    QUEUE_unlock(&g_pool);
}

bool need_init(const char* func) {
    if (g_init.load(std::memory_order_acquire)) return true;
    SYS_aborthook("%s - FILE SYSTEM NOT INITIALIZED, CALL FILESYS_init().\n", func);
    return false;
}

} // namespace

// ---- Start and stop ---------------------------------------------------------

int FILESYS_init(int handles, int, int ops) {
    std::lock_guard<std::mutex> g(g_initmu);
    if (g_init.load(std::memory_order_acquire)) return 1;
    THREAD_init(0);
    g_stop.store(0);
    FILE_inithandles(handles);
    if (ops <= 0) ops = 64;
    size_t page = plat::page_size();
    // Rounded up to whole pages of the nominal size: with 4096-byte pages, 64 operations need 3072
    // bytes and become 85 operations. The block itself is then reckoned with the real record size.
    size_t nominal = (size_t(ops) * NOMINAL_OP + page - 1) / page * page;
    int count = int(nominal / NOMINAL_OP);
    size_t opbytes = size_t(count) * sizeof(FILEOP);
    size_t devbytes = FILE_DEVICES * sizeof(FILEDEVICE);
    g_ops = static_cast<FILEOP*>(SYS_allocpages(&opbytes));
    void* devs = SYS_allocpages(&devbytes);
    if (!g_ops || !devs) {
        if (g_ops) SYS_freepages(g_ops);
        if (devs) SYS_freepages(devs);
        g_ops = nullptr;
        return 0;
    }
    QUEUE_init(&g_pool, nullptr, 0);
    for (int i = count - 1; i >= 0; --i) QUEUE_pushfront(&g_pool, &g_ops[i]);
    g_devices = static_cast<FILEDEVICE*>(devs);
    // Constructed in place, because the pages are raw memory and the fields have starting values;
    // FILESYS_shutdown runs the destructors to match.
    for (int i = 0; i < FILE_DEVICES; ++i) new (&g_devices[i]) FILEDEVICE;
    QUEUE_init(&g_archives, nullptr, 0);
    g_nextarchive = -1;
    // Registered after the thread module's own handler, so it runs first:
    // no device thread is left running when the process tears down.
    if (!g_atexit) {
        // Stays set across a shutdown, so starting again does not register the handler a second
        // time.
        g_atexit = true;
        SYS_atexit(FILESYS_shutdown);
    }
    // Published last, because other threads use the pool and the devices without g_initmu once
    // they see it.
    g_init.store(1, std::memory_order_release);
    return 1;
}

int FILESYS_isinitialized() {
    return g_init.load(std::memory_order_acquire);
}

void FILESYS_shutdown() {
    std::lock_guard<std::mutex> g(g_initmu);
    if (!g_init.load(std::memory_order_acquire)) return;
    while (auto* a = static_cast<ARCHIVE*>(QUEUE_popfront(&g_archives))) {
        FILE_closenative(a->handle);
        SYS_freepages(a);
    }
    g_stop.store(1, std::memory_order_release);
    for (int d = 0; d < FILE_DEVICES; ++d) {
        FILEDEVICE* dev = &g_devices[d];
        if (!dev->started.load(std::memory_order_acquire)) continue;
        // A device thread that ends the process cannot wait for itself.
        if (!THREAD_iscurrent(&dev->thread)) {
            while (dev->running.load(std::memory_order_acquire)) {
                EVENT_set(dev->wake);
                plat::sleep_ms(0);
            }
            THREAD_wait(&dev->thread, 0);
        }
        // Operations nobody collected go with the device.
        for (QUEUE* q : {&dev->queue, &dev->completed})
            while (auto* op = static_cast<FILEOP*>(QUEUE_popfront(q))) drop_op(op);
        // Still set when shutdown is called on the device thread from inside an operation, since
        // current is cleared only after perform returns.
        if (dev->current) drop_op(dev->current);
        EVENT_close(dev->wake);
        EVENT_close(dev->done);
        QUEUE_destroy(&dev->completed);
        QUEUE_destroy(&dev->queue);
        LOCK_destroy(dev->devicelock);
    }
    QUEUE_destroy(&g_pool);
    SYS_freepages(g_ops);
    g_ops = nullptr;
    for (int i = 0; i < FILE_DEVICES; ++i) g_devices[i].~FILEDEVICE();
    SYS_freepages(g_devices);
    g_devices = nullptr;
    QUEUE_destroy(&g_archives);
    FILE_closehandles();
    g_init.store(0, std::memory_order_release);
}

// ---- Operations ------------------------------------------------------------

uint32_t FILE_opkey(void* node, intptr_t) {
    auto* op = static_cast<FILEOP*>(node);
    // The priority takes the top byte and the serial the rest, so equal priorities are ordered by
    // age until the serial wraps. Priority 100 with serial 3 gives 0x64000003.
    return ((op->id >> 5) & 0xFFFFFF) | uint32_t(op->priority) << 24;
}

FILEOP* FILE_allocateop(int type, int priority, void* userdata, int device) {
    if (!need_init("FILE_allocateop")) return nullptr;
    if (!valid_device(device)) return nullptr;
    QUEUE_lock(&g_pool);
    auto* op = static_cast<FILEOP*>(QUEUE_popfront(&g_pool));
    QUEUE_unlock(&g_pool);
    if (!op) {
        SYS_aborthook("FILE_allocateop - NO FREE OPS LEFT TO ALLOCATE.\n");
        return nullptr;
    }
    // The record goes back unused when the device cannot start; otherwise the pool would shrink
    // with each failure.
    if (!start_device(device)) {
        QUEUE_lock(&g_pool);
        QUEUE_pushfront(&g_pool, op);
        QUEUE_unlock(&g_pool);
        return nullptr;
    }
    // Clears what the last use left, above all the flags: a callback flag left over would have the
    // device call an old callback.
    std::memset(static_cast<void*>(op), 0, sizeof *op);
    FILEDEVICE* dev = &g_devices[device];
    QUEUE_lock(&g_pool);
    // The device is in the low five bits and the serial above: device 2 with serial 3 gives 98.
    // Serials run from 1 to 0xFFFFFF and wrap to 1, so an id is never 0, even on device 0.
    op->id = uint32_t(device) | dev->serial << 5;
    dev->serial = dev->serial >= 0xFFFFFF ? 1 : dev->serial + 1;
    QUEUE_unlock(&g_pool);
    op->type = type;
    op->priority = uint8_t(priority < 0 ? 0 : priority > 255 ? 255 : priority);
    op->userdata = userdata;
    return op;
}

uint32_t FILE_queueop(FILEOP* op) {
    // Null passes through as 0, so the result of a failed allocation can be handed straight in.
    if (!op) return 0;
    FILEDEVICE* dev = &g_devices[op->id & (FILE_DEVICES - 1)];
    uint32_t id = op->id; // the device may collect it as soon as it is queued
    QUEUE_insert(&dev->queue, op);
    EVENT_set(dev->wake);
    return id;
}

void FILE_setopname(FILEOP* op, const char* name) {
    if (!op) return;
    // The operation runs later on another thread, so it needs a name that outlives the caller's
    // string. Without a copy the buffer stays null, which the caller can test.
    op->buffer = copy_to_pages(name);
    if (op->buffer) op->flags |= FILEOP_OWNNAME;
}

namespace {

// An operation on a name: its own copy of the name, or nothing when no page can be had.
uint32_t named_op(int type, const char* name, int priority, void* userdata, int mode) {
    FILEOP* op = FILE_allocateop(type, priority, userdata, FILESYS_namedevice(name));
    if (!op) return 0;
    FILE_setopname(op, name);
    if (!op->buffer) {
        release_op(op);
        return 0;
    }
    op->mode = mode;
    return FILE_queueop(op);
}

FILEOP* handle_op(int type, int handle, int priority, void* userdata) {
    FILEOP* op = FILE_allocateop(type, priority, userdata, FILE_handledevice(handle));
    if (op) op->handle = handle;
    return op;
}

} // namespace

uint32_t FILE_initiateopen(const char* name, int mode, int priority, void* userdata) {
    return named_op(FILEOP_OPEN, name, priority, userdata, mode);
}

uint32_t FILE_initiateclose(int handle, int priority, void* userdata) {
    // The file is closed when this operation is collected, not when the device reaches it; without
    // FILESYS_completeop the handle stays open.
    return FILE_queueop(handle_op(FILEOP_CLOSE, handle, priority, userdata));
}

uint32_t FILE_initiateread(int handle, int position, void* buffer, int length, int priority, void* userdata) {
    FILEOP* op = handle_op(FILEOP_READ, handle, priority, userdata);
    if (!op) return 0;
    // mode is the file position here, not an open mode. The buffer is not copied and has to live
    // until the operation has ended.
    op->mode = position;
    op->buffer = buffer;
    op->length = length;
    return FILE_queueop(op);
}

uint32_t FILE_initiatewrite(int handle, int position, const void* buffer, int length, int priority,
                            void* userdata) {
    FILEOP* op = handle_op(FILEOP_WRITE, handle, priority, userdata);
    if (!op) return 0;
    op->mode = position;
    op->buffer = const_cast<void*>(buffer);
    op->length = length;
    return FILE_queueop(op);
}

uint32_t FILE_initiatesize(int handle, int priority, void* userdata) {
    return FILE_queueop(handle_op(FILEOP_SIZE, handle, priority, userdata));
}

uint32_t FILE_initiatetruncate(int handle, int length, int priority, void* userdata) {
    FILEOP* op = handle_op(FILEOP_TRUNCATE, handle, priority, userdata);
    if (!op) return 0;
    op->length = length;
    return FILE_queueop(op);
}

uint32_t FILE_initiateexists(const char* name, int priority, void* userdata) {
    return named_op(FILEOP_EXISTS, name, priority, userdata, 0);
}

uint32_t FILE_initiatedelete(const char* name, int priority, void* userdata) {
    return named_op(FILEOP_DELETE, name, priority, userdata, 0);
}

uint32_t FILE_initiatesync(int device, int priority, void* userdata) {
    // A marker that does no work: its completion tells that the device has worked its queue down
    // to it. Operations with a higher priority number may still be waiting.
    return FILE_queueop(FILE_allocateop(FILEOP_SYNC, priority, userdata, device));
}

uint32_t FILE_initiateopenarchive(const char* name, int, int priority, void* userdata) {
    // The strcpy below has no bound of its own, so the length is checked first; a name of exactly
    // FILE_MAXPATH characters is refused.
    if (!name || std::strlen(name) >= FILE_MAXPATH) return 0;
    size_t bytes = sizeof(ARCHIVE);
    auto* a = static_cast<ARCHIVE*>(SYS_allocpages(&bytes));
    if (!a) return 0;
    std::strcpy(a->name, name);
    FILEOP* op = FILE_allocateop(FILEOP_OPENARCHIVE, priority, userdata, FILESYS_namedevice(name));
    if (!op) {
        SYS_freepages(a);
        return 0;
    }
    // The operation owns the record from here until its collection puts it in the archive list.
    op->buffer = a;
    return FILE_queueop(op);
}

uint32_t FILE_initiateclosearchive(int archiveid, int priority, void* userdata) {
    if (!need_init("FILE_initiateclosearchive") || archiveid == 0) return 0;
    QUEUE_lock(&g_archives);
    ARCHIVE* a = static_cast<ARCHIVE*>(g_archives.head);
    while (a && a->id != archiveid) a = a->next;
    int handle = a ? a->handle : 0;
    QUEUE_unlock(&g_archives);
    if (!a) return 0;
    FILEOP* op = handle_op(FILEOP_CLOSEARCHIVE, handle, priority, userdata);
    if (!op) return 0;
    op->buffer = a;
    return FILE_queueop(op);
}

// ---- Waiting and collecting -------------------------------------------------

int FILE_waitop(uint32_t id) {
    // Waits until the operation has ended but does not collect it. It must not be called on the
    // device's own thread for an operation still queued there, because only that thread could run
    // it.
    FILEDEVICE* dev = device_of(id);
    if (!dev || !dev->running.load(std::memory_order_acquire)) return FILEOP_NOTRUNNING;
    const bool main = THREAD_iscurrent(nullptr) != 0;
    for (;;) {
        // Reset before looking, so that a completion after the look sets it
        // again; the short wait covers another waiter's reset.
        EVENT_reset(dev->done);
        QUEUE_lock(&dev->queue);
        Where where;
        find_op(dev, id, &where);
        QUEUE_unlock(&dev->queue);
        // A missing operation ends the wait too: it was collected elsewhere, and FILE_opstatus
        // then answers FILEOP_NOSUCHOP.
        if (where != QUEUED && where != CURRENT) break;
        if (!dev->running.load(std::memory_order_acquire)) break;
        if (main) {
            // The periodic tasks keep running while the game thread waits.
            if (FILEPOLLHOOK poll = g_poll.load(std::memory_order_acquire))
                poll();
            else
                TIMER_polltasks(0);
            // At most a millisecond between polls, but back as soon as an
            // operation ends: a load is a run of operations, and a whole
            // millisecond's sleep after each made it a run of sleeps.
            plat::wait_one(dev->done, 1);
        } else {
            plat::wait_one(dev->done, 10);
        }
    }
    return FILE_opstatus(id);
}

uint32_t FILE_endcount(uint32_t id) {
    // Take this count before looking at the state to wait for, then pass it to FILE_waitend as
    // seen.
    FILEDEVICE* dev = device_of(id);
    return dev ? dev->ends.load(std::memory_order_acquire) : 0;
}

void FILE_waitend(uint32_t id, uint32_t seen, uint32_t ms) {
    FILEDEVICE* dev = device_of(id);
    if (!dev || !dev->running.load(std::memory_order_acquire)) return;
    // Reset before looking, as FILE_waitop does: an end after the look sets
    // the event again, and the time bound covers another waiter's reset.
    EVENT_reset(dev->done);
    // With 7 seen and one end since, the count is 8 and the wait is skipped. A return proves
    // nothing about a particular operation, so the caller has to look again.
    if (dev->ends.load(std::memory_order_acquire) != seen) return;
    plat::wait_one(dev->done, ms);
}

int FILE_opstatus(uint32_t id) {
    FILEDEVICE* dev = device_of(id);
    if (!dev) return FILEOP_NOSUCHOP;
    QUEUE_lock(&dev->queue);
    Where where;
    FILEOP* op = find_op(dev, id, &where);
    // An operation whose callback is still running already counts as completed here; FILE_endcount
    // is what tells that the callback has returned.
    int status = !op ? FILEOP_NOSUCHOP : where == COMPLETED ? reported_status(op) : FILEOP_PENDING;
    QUEUE_unlock(&dev->queue);
    return status;
}

int FILE_operror(uint32_t id) {
    FILEDEVICE* dev = device_of(id);
    if (!dev) return 0;
    QUEUE_lock(&dev->queue);
    Where where;
    FILEOP* op = find_op(dev, id, &where);
    // Answers 0 until the operation has completed, because the device thread writes error without
    // the lock while the operation is current.
    int error = op && where == COMPLETED ? op->error : 0;
    QUEUE_unlock(&dev->queue);
    return error;
}

void* FILE_opuserdata(uint32_t id) {
    FILEDEVICE* dev = device_of(id);
    if (!dev) return nullptr;
    QUEUE_lock(&dev->queue);
    Where where;
    FILEOP* op = find_op(dev, id, &where);
    void* userdata = op ? op->userdata : nullptr;
    QUEUE_unlock(&dev->queue);
    return userdata;
}

int FILE_opdevice(uint32_t id) {
    FILEDEVICE* dev = device_of(id);
    if (!dev) return 0;
    QUEUE_lock(&dev->queue);
    Where where;
    FILEOP* op = find_op(dev, id, &where);
    QUEUE_unlock(&dev->queue);
    // An unknown id gives 0 as well, the same answer as for device 0.
    return op ? int(id & (FILE_DEVICES - 1)) : 0;
}

int FILESYS_completeop(uint32_t id) {
    FILEDEVICE* dev = device_of(id);
    FILEOP* op = nullptr;
    if (dev) {
        QUEUE_lock(&dev->queue);
        Where where;
        op = find_op(dev, id, &where);
        // Unlinking under the lock makes this caller the sole owner; a second collector of the
        // same id finds nothing and gets 0.
        if (op && where == COMPLETED)
            QUEUE_unlink(&dev->completed, op);
        else
            op = nullptr;
        QUEUE_unlock(&dev->queue);
    }
    if (!op) {
        SYS_aborthook("FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST.\n");
        return 0;
    }
    const bool cancelled = (op->flags & FILEOP_CANCEL) != 0;
    const bool performed = op->status != FILEOP_PENDING; // a cancel in the queue skips the work
    const bool ok = op->status == FILEOP_DONE;
    int result = 0;
    switch (op->type) {
    case FILEOP_OPEN:
        result = op->handle;
        // A cancel that came while the open was running could not stop it, so the handle it made
        // is closed here and not given out.
        if (cancelled && result) {
            FILE_closenative(result);
            result = 0;
        }
        break;
    case FILEOP_CLOSE:
        result = FILE_closenative(op->handle);
        break;
    case FILEOP_READ:
    case FILEOP_WRITE:
        // A read of 8192 bytes cancelled in the queue still has a length of 8192, the amount asked
        // for, so its result has to be set to 0.
        result = performed ? op->length : 0;
        break;
    case FILEOP_SIZE:
    case FILEOP_EXISTS:
        result = performed ? op->mode : 0;
        break;
    case FILEOP_OPENARCHIVE: {
        auto* a = static_cast<ARCHIVE*>(op->buffer);
        if (ok && !cancelled) {
            QUEUE_lock(&g_archives);
            // The archive becomes searchable only now: opening it is not enough, its operation has
            // to be collected. It goes to the end, behind the archives mounted earlier.
            a->id = g_nextarchive--;
            if (g_nextarchive == 0) g_nextarchive = -1;
            QUEUE_pushback(&g_archives, a);
            QUEUE_unlock(&g_archives);
            result = a->id;
        } else {
            if (a->handle) FILE_closenative(a->handle);
            SYS_freepages(a);
        }
        op->buffer = nullptr;
        break;
    }
    case FILEOP_CLOSEARCHIVE: {
        auto* a = static_cast<ARCHIVE*>(op->buffer);
        if (ok) { // it left the list: nobody else can reach it now
            FILE_closenative(a->handle);
            SYS_freepages(a);
            result = 1;
        }
        op->buffer = nullptr;
        break;
    }
    case FILEOP_TRUNCATE:
    case FILEOP_DELETE:
        result = ok ? 1 : 0;
        break;
    default: // sync
        break;
    }
    release_op(op);
    return result;
}

void FILESYS_callbackop(uint32_t id, FILECALLBACK callback) {
    if (!callback) {
        SYS_aborthook("FILESYS_callbackop - can not specify a NULL callback.\n");
        return;
    }
    FILEDEVICE* dev = device_of(id);
    FILEOP* op = nullptr;
    Where where = NOWHERE;
    if (dev) {
        // Held across the search and the setting of the flag, so the operation either ends later
        // with the callback in place or is found completed and called below.
        QUEUE_lock(&dev->queue);
        op = find_op(dev, id, &where);
    }
    if (!op) {
        if (dev) QUEUE_unlock(&dev->queue);
        SYS_aborthook("FILESYS_callbackop - UNKNOWN FILEOP.\n");
        return;
    }
    op->callback = callback;
    op->flags |= FILEOP_HASCALLBACK;
    if (where != COMPLETED) {
        QUEUE_unlock(&dev->queue);
        return;
    }
    op->flags |= FILEOP_CALLED;
    int status = reported_status(op);
    void* userdata = op->userdata;
    // Left before the call, so that the callback may collect the operation. It runs on the
    // caller's thread here, as the device is already done with it.
    QUEUE_unlock(&dev->queue);
    callback(id, status, userdata);
}

void FILESYS_setoppriority(uint32_t id, int priority) {
    FILEDEVICE* dev = device_of(id);
    if (!dev) return;
    QUEUE_lock(&dev->queue);
    Where where;
    FILEOP* op = find_op(dev, id, &where);
    if (op && where == QUEUED) {
        // The queue's key contains the priority, so the operation is taken out before the change
        // and inserted again. A running or completed operation keeps its priority; 300 is clamped
        // to 255.
        QUEUE_unlink(&dev->queue, op);
        op->priority = uint8_t(priority < 0 ? 0 : priority > 255 ? 255 : priority);
        QUEUE_insert(&dev->queue, op);
    }
    QUEUE_unlock(&dev->queue);
    // The new priority may bring the operation within the threshold while the thread sleeps.
    EVENT_set(dev->wake);
}

void FILE_cancelop(uint32_t id) {
    FILEDEVICE* dev = device_of(id);
    if (!dev) return;
    QUEUE_lock(&dev->queue);
    Where where;
    FILEOP* op = find_op(dev, id, &where);
    // Closes, truncates, deletes and unmounts always run: undoing half of one
    // would leave a handle or an archive nobody can reach.
    if (!op || where == COMPLETED || op->type == FILEOP_CLOSE || op->type == FILEOP_TRUNCATE ||
        op->type == FILEOP_DELETE || op->type == FILEOP_CLOSEARCHIVE) {
        QUEUE_unlock(&dev->queue);
        return;
    }
    if (where == CURRENT) {
        // A running read or write is not marked cancelled; its status and byte count tell how far
        // it got. Other types run to their end and carry the mark, so that collection can close
        // what an open made.
        if (op->type == FILEOP_READ || op->type == FILEOP_WRITE)
            FILE_cancelnative(op->handle); // stops after the block in hand
        else
            op->flags |= FILEOP_CANCEL;
        QUEUE_unlock(&dev->queue);
        return;
    }
    op->flags |= FILEOP_CANCEL;
    QUEUE_unlink(&dev->queue, op);
    // Ends the operation as the device thread would, except that the callback runs on the
    // cancelling thread. The status stays pending, which tells FILESYS_completeop that no work was
    // done.
    QUEUE_pushfront(&dev->completed, op);
    FILECALLBACK cb = (op->flags & FILEOP_HASCALLBACK) ? op->callback : nullptr;
    if (cb) op->flags |= FILEOP_CALLED;
    void* userdata = op->userdata;
    QUEUE_unlock(&dev->queue);
    if (cb) cb(id, FILEOP_CANCELLED, userdata);
    dev->ends.fetch_add(1, std::memory_order_release);
    EVENT_set(dev->done);
}

intptr_t FILESYS_atomic(FILEATOMICFUNC fn, int device, int priority, intptr_t argument) {
    if (!g_init.load(std::memory_order_acquire)) {
        SYS_aborthook("FILESYS_atomic - FILE SYSTEM NOT INITIALIZED, CALL FILESYS_init().\n");
        return 0;
    }
    if (!valid_device(device)) {
        SYS_aborthook("FILESYS_atomic - CALLED WITH ILLEGAL FILE DEVICE (%d).\n", device);
        return 0;
    }
    if (!start_device(device)) return 0;
    FILEDEVICE* dev = &g_devices[device];
    LOCK_enter(dev->devicelock);
    int held = dev->threshold.load(std::memory_order_acquire);
    // While fn runs, the thread starts only operations with a priority number up to the one given.
    // With the threshold at 100, a further call at 50 is accepted and one at 150 refused.
    if (held >= priority) {
        dev->threshold.store(priority, std::memory_order_release);
        intptr_t result = fn ? fn(priority, argument) : 0;
        dev->threshold.store(held, std::memory_order_release);
        // Operations held back meanwhile may run now, without waiting for the thread's time-out.
        EVENT_set(dev->wake);
        LOCK_leave(dev->devicelock);
        return result;
    }
    LOCK_leave(dev->devicelock);
    SYS_aborthook("FILESYS_atomic - CALLED AT PRIORITY (%d) LOWER THAN CURRENT DEVICE PRIORITY (%d).\n",
                  priority, held);
    return 0;
}

// ---- Hooks ----------------------------------------------------------------

void FILE_setallochooks(FILEALLOCHOOK allocate, FILEFREEHOOK release) {
    // Null brings back the default. A block is freed by whichever hook is installed at that
    // moment, so change the pair only while no block is outstanding.
    g_alloc.store(allocate ? allocate : default_alloc);
    g_free.store(release ? release : default_free);
}

void* FILE_allocblock(const char* name, int size, int flags) {
    return g_alloc.load()(name, size, flags);
}

int FILE_freeblock(void* block) {
    return g_free.load()(block);
}

void FILE_setpollhook(FILEPOLLHOOK poll) {
    g_poll.store(poll, std::memory_order_release);
}

// ---- Opening by name --------------------------------------------------------

int FILE_openbyname(const char* name, int mode, int search) {
    plat::set_last_error(plat::ERR_SUCCESS);
    if (!name || !*name) {
        plat::set_last_error(plat::ERR_INVALID_NAME);
        return 0;
    }
    // The first bar splits the name: "data.big|a.txt" asks for the entry a.txt of the mounted
    // archive data.big, and the disk is not tried.
    const char* bar = std::strchr(name, '|');
    if (bar) {
        if (!g_init.load(std::memory_order_acquire)) {
            plat::set_last_error(plat::ERR_FILE_NOT_FOUND);
            return 0;
        }
        // Archive entries are read-only views of a read-only mapping.
        if (mode & (FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_TRUNCATE)) {
            plat::set_last_error(plat::ERR_ACCESS_DENIED);
            return 0;
        }
        std::string archive(name, size_t(bar - name));
        return search_archives(archive.c_str(), bar + 1);
    }
    int handle = 0;
    if (FILE_opennative(name, mode, 0, &handle)) return handle;
    // Archive entries cannot be written, so a failed open for writing keeps the error the disk
    // gave.
    if (!search || (mode & FILE_MODE_WRITE) || !g_init.load(std::memory_order_acquire)) return 0;
    uint32_t err = plat::get_last_error();
    plat::set_last_error(plat::ERR_SUCCESS);
    handle = search_archives(nullptr, name);
    // When no archive has the file either, the caller gets the disk's error and not the one from
    // the search.
    if (!handle) plat::set_last_error(err);
    return handle;
}
