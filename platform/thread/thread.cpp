#include "platform/thread/thread.h"

#include "platform/error/error.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>
#include <climits>
#include <ctime>

namespace plat {

// One mutex guards every waitable object, so a wait on several handles sees
// them all at once. Each wait sleeps on its own condition variable, listed on
// the objects it waits for: a signal wakes only those waits, not every
// thread in the program that waits on anything (the timer, sound and file
// threads each wait on their own events, and the manual clock signals
// several a tick).
namespace {
// Never destroyed: library threads may still wait or signal while static
// destructors run at exit.
std::mutex& g_mu = *new std::mutex;
// A thread made suspended waits on this one until it is resumed.
std::condition_variable& g_cv = *new std::condition_variable;
std::atomic<uint32_t> g_next_id{1};

enum class Kind { Event, Thread };
}  // namespace

struct Waitable {
    explicit Waitable(Kind k) : kind(k) {}
    Kind kind;
    bool manual = false;
    bool signalled = false;
    int refs = 1;
    int pulse_tokens = 0;
    // Threads
    ThreadFn fn = nullptr;
    void* arg = nullptr;
    bool started = false;
    bool own = false;  // made by thread_create
    uint32_t id = 0;
    int priority = 0;
    unsigned exit_code = 0;
    std::vector<std::condition_variable*> sleepers; // the waits on this object
};

namespace {

thread_local uint32_t t_id = 0;
thread_local Waitable* t_self = nullptr;
// Set once the calling thread's end has been recorded and its record let go.
thread_local bool t_ended = false;

void release(Waitable* w) {
    // g_mu held
    if (--w->refs == 0) delete w;
}

void wake(Waitable* w) {
    // g_mu held
    for (std::condition_variable* cv : w->sleepers) cv->notify_one();
}

struct ThreadEnd {
    Waitable* w;
    ~ThreadEnd() {
        std::lock_guard<std::mutex> lk(g_mu);
        t_self = nullptr;
        t_ended = true;
        w->signalled = true;
        wake(w);
        release(w);
    }
};

void* trampoline(void* p) {
    auto* w = static_cast<Waitable*>(p);
    {
        std::unique_lock<std::mutex> lk(g_mu);
        g_cv.wait(lk, [w] { return w->started; });
    }
    t_id = w->id;
    t_self = w;
    ThreadEnd end{w};
    unsigned code = w->fn(w->arg);
    std::lock_guard<std::mutex> lk(g_mu);
    w->exit_code = code;
    return nullptr;
}

bool is_signalled_and_consume(Waitable* w) {
    if (w->signalled) {
        if (w->kind == Kind::Event && !w->manual) w->signalled = false;
        return true;
    }
    if (w->pulse_tokens > 0) {
        --w->pulse_tokens;
        return true;
    }
    return false;
}

}  // namespace

Handle thread_create(ThreadFn fn, void* arg, size_t stack_size, bool suspended, uint32_t* id) {
    auto* w = new (std::nothrow) Waitable{Kind::Thread};
    if (!w) {
        set_last_error(ERR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    w->fn = fn;
    w->arg = arg;
    w->own = true;
    w->refs = 2;  // the caller's handle and the running thread
    w->id = g_next_id.fetch_add(1);
    w->started = !suspended;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_size) {
        if (stack_size < (size_t)PTHREAD_STACK_MIN) stack_size = PTHREAD_STACK_MIN;
        stack_size = (stack_size + 4095) & ~(size_t)4095;
        pthread_attr_setstacksize(&attr, stack_size);
    }
    pthread_t t;
    int rc = pthread_create(&t, &attr, trampoline, w);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete w;
        set_last_error(error_from_errno(rc));
        return nullptr;
    }
    if (id) *id = w->id;
    return w;
}

bool thread_resume(Handle h) {
    if (!h || h->kind != Kind::Thread) return false;
    std::lock_guard<std::mutex> lk(g_mu);
    h->started = true;
    g_cv.notify_all();
    return true;
}

void thread_exit(unsigned code) {
    // Forced unwinding runs the trampoline's ThreadEnd, which signals the handle.
    if (t_self && t_self->own) {
        std::lock_guard<std::mutex> lk(g_mu);
        t_self->exit_code = code;
    }
    pthread_exit(nullptr);
}

bool thread_terminate(Handle, unsigned) {
    set_last_error(ERR_NOT_SUPPORTED);
    return false;
}

uint32_t thread_current_id() {
    if (!t_id) t_id = g_next_id.fetch_add(1);
    return t_id;
}

namespace {
// Ends the record of a thread we did not start when that thread ends: its
// handle signals and the thread's own reference goes; handles others hold stay
// valid.
struct ForeignEnd {
    Waitable* w;
    ~ForeignEnd() {
        std::lock_guard<std::mutex> lk(g_mu);
        w->signalled = true;
        wake(w);
        t_self = nullptr;
        t_ended = true;
        release(w);
    }
};
}  // namespace

Handle thread_current_handle() {
    uint32_t id = thread_current_id();
    bool main_thread = getpid() == (pid_t)syscall(SYS_gettid);
    std::lock_guard<std::mutex> lk(g_mu);
    if (!t_self) {
        auto* w = new Waitable{Kind::Thread};
        w->id = id;
        if (t_ended) {
            // Asked again while the thread's end runs (a later thread-local
            // destructor): a handle to a thread that has ended.
            w->signalled = true;
            return w;
        }
        // A thread we did not start. The main thread's record lasts as long as
        // the process: its end is the process's exit, while other threads may
        // still wait on it. Any other thread gives its reference up when it ends.
        t_self = w;
        if (!main_thread) {
            thread_local ForeignEnd end{w};
        }
    }
    ++t_self->refs;
    return t_self;
}

uint32_t thread_id_of(Handle h) { return h && h->kind == Kind::Thread ? h->id : 0; }

bool thread_set_priority(Handle h, int priority) {
    if (!h || h->kind != Kind::Thread) return false;
    if (priority < -3 || priority > 3) priority = 0;
    std::lock_guard<std::mutex> lk(g_mu);
    h->priority = priority;
    return true;
}

int thread_get_priority(Handle h) {
    if (!h || h->kind != Kind::Thread) return 0;
    std::lock_guard<std::mutex> lk(g_mu);
    return h->priority;
}

bool thread_exit_code(Handle h, unsigned* code) {
    if (!h || h->kind != Kind::Thread) return false;
    std::lock_guard<std::mutex> lk(g_mu);
    if (code) *code = h->signalled ? h->exit_code : 259;  // 259: still active
    return true;
}

Handle event_create(bool manual_reset, bool initially_set) {
    auto* w = new (std::nothrow) Waitable{Kind::Event};
    if (!w) return nullptr;
    w->manual = manual_reset;
    w->signalled = initially_set;
    return w;
}

bool event_set(Handle h) {
    if (!h || h->kind != Kind::Event) return false;
    std::lock_guard<std::mutex> lk(g_mu);
    h->signalled = true;
    wake(h);
    return true;
}

bool event_reset(Handle h) {
    if (!h || h->kind != Kind::Event) return false;
    std::lock_guard<std::mutex> lk(g_mu);
    h->signalled = false;
    return true;
}

bool event_pulse(Handle h) {
    if (!h || h->kind != Kind::Event) return false;
    std::lock_guard<std::mutex> lk(g_mu);
    h->signalled = false;
    const int waiters = int(h->sleepers.size());
    h->pulse_tokens = h->manual ? waiters : (waiters > 0 ? 1 : 0);
    wake(h);
    return true;
}

bool close_handle(Handle h) {
    if (!h) {
        set_last_error(ERR_INVALID_HANDLE);
        return false;
    }
    std::lock_guard<std::mutex> lk(g_mu);
    release(h);
    return true;
}

Handle handle_duplicate(Handle h) {
    if (!h) {
        set_last_error(ERR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> lk(g_mu);
    ++h->refs;
    return h;
}

uint32_t wait_any(uint32_t count, const Handle* handles, uint32_t ms) {
    if (count == 0 || !handles) {
        set_last_error(ERR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (!handles[i]) {
            set_last_error(ERR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::condition_variable cv;
    std::unique_lock<std::mutex> lk(g_mu);
    for (uint32_t i = 0; i < count; ++i) handles[i]->sleepers.push_back(&cv);
    uint32_t result = WAIT_TIMEOUT;
    for (;;) {
        bool found = false;
        for (uint32_t i = 0; i < count; ++i) {
            if (is_signalled_and_consume(handles[i])) {
                result = WAIT_OBJECT_0 + i;
                found = true;
                break;
            }
        }
        if (found || ms == 0) break;
        if (ms == WAIT_INFINITE) {
            cv.wait(lk);
        } else if (cv.wait_until(lk, deadline) == std::cv_status::timeout) {
            for (uint32_t i = 0; i < count; ++i)
                if (is_signalled_and_consume(handles[i])) {
                    result = WAIT_OBJECT_0 + i;
                    break;
                }
            break;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<std::condition_variable*>& sl = handles[i]->sleepers;
        // (The same handle listed twice in one wait is listed twice here.)
        if (auto at = std::find(sl.begin(), sl.end(), &cv); at != sl.end()) sl.erase(at);
        const int waiters = int(sl.size());
        if (handles[i]->pulse_tokens > waiters) handles[i]->pulse_tokens = waiters;
    }
    return result;
}

uint32_t wait_one(Handle h, uint32_t ms) { return wait_any(1, &h, ms); }

void sleep_ms(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec ts{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void cs_init(CriticalSection* cs) { new (&cs->m) std::recursive_mutex(); }
void cs_delete(CriticalSection*) {}
void cs_enter(CriticalSection* cs) { cs->m.lock(); }
void cs_leave(CriticalSection* cs) { cs->m.unlock(); }
bool cs_tryenter(CriticalSection* cs) { return cs->m.try_lock(); }

}  // namespace plat
