#include "sys/thread/thread.h"

#include "platform/env/env.h"
#include "platform/error/error.h"
#include "platform/memory/memory.h"
#include "sys/abort/abort.h"
#include "sys/mem/lock.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// The table's size is worked out from its classic 12-byte entries, so that
// the default ask of 100 still yields the 341 entries of one 4 KB page.
constexpr size_t NOMINAL_ENTRY = 12;

std::mutex g_initmu; // guards making and removing the table
std::atomic<bool> g_ready{false};
bool g_exitregistered = false;
std::atomic<LOCK*> g_tablelock{nullptr}; // read by ending threads without the init mutex
THREADENTRY* g_table = nullptr;
int g_entries = 0;
int g_nextserial = 1;
uint32_t g_mainid = 0;
plat::Handle g_mainhandle = nullptr;

std::atomic<THREADHOOK> g_hook{static_cast<THREADHOOK>(SYS_nop)};
std::mutex g_hookmu;
std::atomic<LOCK*> g_globallock{nullptr};
bool g_disableregistered = false;
// Callers inside the lock hook (holding the lock or about to take it): the
// lock is not destroyed under them. Each thread also counts its own holds, so
// that a leave lets go only of what its enter took.
std::atomic<int> g_hookusers{0};
thread_local LOCK* t_heldlock = nullptr;
thread_local int t_holds = 0;

// Everything that starts a library thread meets here.
struct StartBlock {
    std::atomic<plat::Handle> handshake;
    THREADREC* rec;
    THREADFUNC fn;
    THREADDATAFUNC fndata;
    intptr_t data;
};

int frequency() {
    int f = TIMER_getfrequency();
    return f > 0 ? f : 100;
}

uint32_t ticks_to_ms(int ticks) {
    if (ticks <= 0) return 0;
    uint64_t ms = (uint64_t)ticks * 1000 / (uint64_t)frequency();
    return ms >= plat::WAIT_INFINITE ? plat::WAIT_INFINITE - 1 : (uint32_t)ms;
}

void ensure_init() {
    if (!g_ready.load(std::memory_order_acquire)) THREAD_init(0);
}

struct TableGuard {
    LOCK* lock;
    TableGuard() : lock(g_tablelock.load(std::memory_order_acquire)) {
        if (lock) LOCK_enter(lock);
    }
    ~TableGuard() {
        if (lock) LOCK_leave(lock);
    }
};

// Under the table lock: the entry of rec when its serial still matches.
THREADENTRY* find_entry(const THREADREC* rec) {
    if (!g_table || !rec || rec == THREAD_CALLER) return nullptr;
    if (rec->index < 0 || rec->index >= g_entries || rec->serial == 0) return nullptr;
    THREADENTRY* e = &g_table[rec->index];
    return e->serial == rec->serial ? e : nullptr;
}

void clear_entry(THREADENTRY* e) {
    plat::close_handle(e->handle);
    e->serial = 0;
    e->handle = nullptr;
    e->threadid = 0;
}

// A new handle (close it) to the thread rec stands for, or null when that
// thread is gone from the table.
plat::Handle hold_handle(THREADREC* rec) {
    ensure_init();
    if (!rec) return plat::handle_duplicate(g_mainhandle);
    if (rec == THREAD_CALLER) return plat::thread_current_handle();
    TableGuard g;
    THREADENTRY* e = find_entry(rec);
    return e ? plat::handle_duplicate(e->handle) : nullptr;
}

int clamp_priority(int p) {
    return p < -3 || p > 3 ? 0 : p;
}

plat::Handle start(THREADFUNC fn, THREADDATAFUNC fndata, intptr_t data, int stacksize, int priority,
                   THREADREC* rec) {
    THREADREC scratch{};
    if (!rec) rec = &scratch; // the trampoline reads it only before the hand-shake
    ensure_init();
    THREADHOOK hook = g_hook.load(std::memory_order_acquire);
    hook(1);
    StartBlock block;
    block.handshake.store(nullptr, std::memory_order_relaxed);
    block.rec = rec;
    block.fn = fn;
    block.fndata = fndata;
    block.data = data;
    uint32_t id = 0;
    plat::Handle h =
        plat::thread_create(THREAD_trampoline, &block, stacksize > 0 ? (size_t)stacksize : 0, true, &id);
    if (h) {
        block.handshake.store(h, std::memory_order_release);
        rec->stacksize = stacksize;
        rec->priority = priority;
        rec->reserved = 0;
        if (!THREAD_register(rec, h, id)) {
            // Not recorded: the thread must not forget whatever entry the
            // record named before.
            rec->handle = h;
            rec->threadid = id;
            rec->serial = 0;
            rec->index = -1;
        }
        plat::thread_set_priority(h, clamp_priority(priority));
        plat::thread_resume(h);
        while (block.handshake.load(std::memory_order_acquire)) plat::sleep_ms(1);
    } else {
        rec->handle = nullptr;
    }
    hook(0);
    return h;
}

} // namespace

void THREAD_inittable(int entries) {
    if (entries <= 0) entries = 100;
    size_t ps = plat::page_size();
    size_t nominal = ((size_t)entries * NOMINAL_ENTRY + ps - 1) / ps * ps;
    int count = (int)(nominal / NOMINAL_ENTRY);
    size_t bytes = (size_t)count * sizeof(THREADENTRY);
    LOCK* lock = LOCK_create();
    if (!lock) return;
    auto* table = static_cast<THREADENTRY*>(plat::page_alloc(&bytes));
    if (!table) {
        LOCK_destroy(lock);
        return;
    }
    g_table = table; // zeroed pages: every serial 0, every slot free
    g_entries = count;
    g_tablelock.store(lock, std::memory_order_release);
}

void THREAD_init(int entries) {
    std::lock_guard<std::mutex> lk(g_initmu);
    if (g_ready.load(std::memory_order_relaxed)) return;
    THREAD_inittable(entries);
    g_mainid = plat::thread_current_id();
    g_mainhandle = plat::thread_current_handle();
    if (!g_exitregistered) {
        g_exitregistered = true;
        SYS_atexit(THREAD_exitall);
    }
    g_ready.store(true, std::memory_order_release);
}

unsigned THREAD_trampoline(void* p) {
    auto* block = static_cast<StartBlock*>(p);
    THREADFUNC fn = block->fn;
    THREADDATAFUNC fndata = block->fndata;
    intptr_t data = block->data;
    int index = block->rec->index;
    int serial = block->rec->serial;
    // From here on the starter may return and its block is gone.
    block->handshake.store(nullptr, std::memory_order_release);
    if (fndata)
        fndata(data);
    else
        fn();
    THREAD_forgetentry(index, serial);
    return 0;
}

plat::Handle THREAD_start(THREADFUNC fn, int stacksize, int priority, int, THREADREC* rec) {
    return start(fn, nullptr, 0, stacksize, priority, rec);
}

plat::Handle THREAD_startwithdata(THREADDATAFUNC fn, intptr_t data, int stacksize, int priority, int,
                                  THREADREC* rec) {
    return start(nullptr, fn, data, stacksize, priority, rec);
}

int THREAD_register(THREADREC* rec, plat::Handle handle, uint32_t threadid) {
    ensure_init();
    TableGuard g;
    for (int i = 0; g_table && i < g_entries; ++i) {
        THREADENTRY* e = &g_table[i];
        if (e->serial != 0) continue;
        e->serial = g_nextserial++;
        if (g_nextserial <= 0) g_nextserial = 1;
        e->handle = handle;
        e->threadid = threadid;
        rec->handle = handle;
        rec->threadid = threadid;
        rec->serial = e->serial;
        rec->index = i;
        return 1;
    }
    return 0;
}

void THREAD_forgetentry(int index, int serial) {
    TableGuard g;
    if (!g_table || index < 0 || index >= g_entries || serial == 0) return;
    THREADENTRY* e = &g_table[index];
    if (e->serial == serial) clear_entry(e);
}

void THREAD_forget(THREADREC* rec) {
    if (rec && rec != THREAD_CALLER) THREAD_forgetentry(rec->index, rec->serial);
}

void THREAD_forgetid(uint32_t threadid) {
    TableGuard g;
    for (int i = 0; g_table && i < g_entries; ++i)
        if (g_table[i].serial != 0 && g_table[i].threadid == threadid) {
            clear_entry(&g_table[i]);
            return;
        }
}

int THREAD_kill(THREADREC*) {
    // Stopping a thread at an arbitrary point would leave its locks held and
    // its memory half written; the table keeps the thread, which still runs.
    plat::set_last_error(plat::ERR_NOT_SUPPORTED);
    return 0;
}

void THREAD_exit() {
    THREAD_forgetid(plat::thread_current_id());
    plat::thread_exit(0);
}

plat::Handle THREAD_gethandle(THREADREC* rec) {
    return rec ? rec->handle : nullptr;
}
uint32_t THREAD_getid(THREADREC* rec) {
    return rec ? rec->threadid : 0;
}

int THREAD_iscurrent(THREADREC* rec) {
    if (rec == THREAD_CALLER) return 1;
    if (!rec) {
        ensure_init();
        return plat::thread_current_id() == g_mainid;
    }
    return plat::thread_current_id() == rec->threadid;
}

int THREAD_getpriority(THREADREC* rec) {
    plat::Handle h = hold_handle(rec);
    if (!h) return 0;
    int p = clamp_priority(plat::thread_get_priority(h));
    plat::close_handle(h);
    return p;
}

void THREAD_setpriority(THREADREC* rec, int priority) {
    plat::Handle h = hold_handle(rec);
    if (!h) return;
    plat::thread_set_priority(h, clamp_priority(priority));
    plat::close_handle(h);
}

THREADENTRY* THREAD_lookup(THREADREC* rec) {
    ensure_init();
    TableGuard g;
    return find_entry(rec);
}

int THREAD_hasended(THREADREC* rec) {
    return THREAD_lookup(rec) ? 0 : 1;
}

int THREAD_wait(THREADREC* rec, int ticks) {
    if (!rec || rec == THREAD_CALLER) return 0; // a thread never sees itself end
    plat::Handle h = hold_handle(rec);
    if (!h) return 1;
    int ended = 0;
    if (ticks == 0) {
        // In steps of about 10 ms, so that a forgotten entry is noticed too.
        int step = frequency() / 100;
        uint32_t ms = ticks_to_ms(step > 0 ? step : 1);
        while (plat::wait_one(h, ms) != plat::WAIT_OBJECT_0 && !THREAD_hasended(rec)) {
        }
        ended = 1;
    } else {
        ended = plat::wait_one(h, ticks_to_ms(ticks)) == plat::WAIT_OBJECT_0 || THREAD_hasended(rec);
    }
    plat::close_handle(h);
    return ended;
}

void THREAD_sleep(int ms) {
    plat::sleep_ms(ms > 0 ? (uint32_t)ms : 0);
}
void THREAD_sleepticks(int ticks) {
    plat::sleep_ms(ticks_to_ms(ticks));
}

void THREAD_destroytable() {
    LOCK* lock = g_tablelock.load(std::memory_order_acquire);
    if (!lock) return;
    LOCK_enter(lock);
    for (int i = 0; g_table && i < g_entries; ++i)
        if (g_table[i].serial != 0) clear_entry(&g_table[i]);
    if (g_table) plat::page_free(g_table);
    g_table = nullptr;
    g_entries = 0;
    g_tablelock.store(nullptr, std::memory_order_release);
    LOCK_leave(lock);
    LOCK_destroy(lock);
}

void THREAD_exitall() {
    std::lock_guard<std::mutex> lk(g_initmu);
    if (!g_ready.load(std::memory_order_relaxed)) return;
    THREAD_destroytable();
    plat::close_handle(g_mainhandle);
    g_mainhandle = nullptr;
    g_ready.store(false, std::memory_order_release);
}

void THREAD_lockhook(int enter) {
    if (!enter) {
        // Nothing held: taken while the lock was off, or given up when this
        // thread switched it off from inside.
        if (t_holds == 0) return;
        LOCK* held = t_heldlock;
        if (--t_holds == 0) t_heldlock = nullptr;
        LOCK_leave(held);
        g_hookusers.fetch_sub(1);
        return;
    }
    g_hookusers.fetch_add(1);
    LOCK* lock = g_globallock.load(std::memory_order_acquire);
    if (lock && (t_holds == 0 || t_heldlock == lock)) {
        LOCK_enter(lock);
        // Switched off while this thread waited: let it go again.
        if (g_globallock.load(std::memory_order_acquire) == lock) {
            t_heldlock = lock;
            ++t_holds;
            return;
        }
        LOCK_leave(lock);
    }
    g_hookusers.fetch_sub(1);
}

void THREAD_enablelock() {
    std::lock_guard<std::mutex> lk(g_hookmu);
    if (g_globallock) return;
    LOCK* lock = LOCK_create();
    if (!lock) return;
    g_globallock.store(lock, std::memory_order_release);
    g_hook.store(THREAD_lockhook, std::memory_order_release);
    if (!g_disableregistered) {
        g_disableregistered = true;
        SYS_atexit(THREAD_disablelock);
    }
}

void THREAD_disablelock() {
    std::lock_guard<std::mutex> lk(g_hookmu);
    LOCK* lock = g_globallock.load(std::memory_order_acquire);
    if (!lock) return;
    // Wait for a holder (a thread start or a mode switch under way) to leave;
    // its leave still goes through the lock hook, so the hook is switched only
    // once the lock is ours.
    LOCK_enter(lock);
    g_hook.store(static_cast<THREADHOOK>(SYS_nop), std::memory_order_release);
    g_globallock.store(nullptr, std::memory_order_release);
    LOCK_leave(lock);
    // Callers that took the lock's address before it went find it gone and
    // let it go; only then is it destroyed. This thread's own holds (a
    // switch-off from inside the lock) do not wait for themselves: they end
    // with the lock, and their leaves do nothing.
    while (g_hookusers.load() > t_holds) plat::sleep_ms(1);
    for (; t_holds > 0; --t_holds) {
        LOCK_leave(lock);
        g_hookusers.fetch_sub(1);
    }
    t_heldlock = nullptr;
    LOCK_destroy(lock);
}

LOCK* THREAD_globallock() {
    std::lock_guard<std::mutex> lk(g_hookmu);
    return g_globallock;
}

void THREAD_hook(int enter) {
    g_hook.load(std::memory_order_acquire)(enter);
}

plat::Handle EVENT_create() {
    return plat::event_create(false, false);
}
plat::Handle EVENT_createmanual() {
    return plat::event_create(true, false);
}
void EVENT_set(plat::Handle ev) {
    plat::event_set(ev);
}
void EVENT_signal(plat::Handle ev) {
    plat::event_set(ev);
}
void EVENT_reset(plat::Handle ev) {
    plat::event_reset(ev);
}
void EVENT_pulse(plat::Handle ev) {
    plat::event_pulse(ev);
}

void EVENT_signalclose(plat::Handle ev) {
    plat::event_set(ev);
    plat::close_handle(ev);
}

void EVENT_close(plat::Handle ev) {
    plat::close_handle(ev);
}

plat::Handle EVENT_waitmany(int count, const plat::Handle* handles, int ms) {
    if (count <= 0 || !handles) return nullptr;
    uint32_t r = plat::wait_any((uint32_t)count, handles, ms < 0 ? 0 : (uint32_t)ms);
    if (r >= plat::WAIT_OBJECT_0 + (uint32_t)count) return nullptr;
    return handles[r - plat::WAIT_OBJECT_0];
}

plat::Handle EVENT_waitmanyforever(int count, const plat::Handle* handles) {
    if (count <= 0 || !handles) return nullptr;
    uint32_t r = plat::wait_any((uint32_t)count, handles, plat::WAIT_INFINITE);
    if (r >= plat::WAIT_OBJECT_0 + (uint32_t)count) return nullptr;
    return handles[r - plat::WAIT_OBJECT_0];
}

int EVENT_wait(plat::Handle ev) {
    return plat::wait_one(ev, plat::WAIT_INFINITE) == plat::WAIT_OBJECT_0;
}
int EVENT_waitone(plat::Handle ev) {
    return EVENT_wait(ev);
}

int EVENT_waitticks(plat::Handle ev, int ticks) {
    return plat::wait_one(ev, ticks_to_ms(ticks)) == plat::WAIT_OBJECT_0;
}

int EVENT_poll(plat::Handle ev) {
    return plat::wait_one(ev, 0) == plat::WAIT_OBJECT_0;
}

void LOCK_initsection(plat::CriticalSection* cs) {
    plat::cs_init(cs);
}
void LOCK_deletesection(plat::CriticalSection* cs) {
    plat::cs_delete(cs);
}
void LOCK_entersection(plat::CriticalSection* cs) {
    plat::cs_enter(cs);
}
void LOCK_leavesection(plat::CriticalSection* cs) {
    plat::cs_leave(cs);
}

void SYS_setlasterror(uint32_t code) {
    plat::set_last_error(code);
}

int SYS_putenv(const char* name, const char* value) {
    if (!name || !*name) return -1;
    char text[512];
    std::snprintf(text, sizeof text, "%s=%s", name, value ? value : "");
    return plat::putenv(text) == 0 ? 0 : -1;
}

void SYS_nop() {}
void SYS_nop(int) {}
