// Threads, waitable handles, events and recursive critical sections, with the
// semantics the game's system library was written against: threads created
// suspended, handles that become signalled when the thread ends, auto- and
// manual-reset events, and waits on one or any of several handles.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace plat {

struct Waitable;
using Handle = Waitable*;

constexpr uint32_t WAIT_INFINITE = 0xFFFFFFFFu;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;

// Thread priorities: -3 idle ... 0 normal ... 3 time critical. Stored and
// reported; the scheduler is not asked (an unprivileged process cannot raise).
using ThreadFn = unsigned (*)(void*);
Handle thread_create(ThreadFn fn, void* arg, size_t stack_size, bool suspended, uint32_t* id);
bool thread_resume(Handle thread);
// Ends the calling thread (destructors on its stack run); its handle becomes signalled.
[[noreturn]] void thread_exit(unsigned code);
// There is no safe way to stop another thread: always refuses.
bool thread_terminate(Handle thread, unsigned code);
// Non-zero, unique for the process's life.
uint32_t thread_current_id();
// A new handle (close it) to the calling thread.
Handle thread_current_handle();
uint32_t thread_id_of(Handle thread);
bool thread_set_priority(Handle thread, int priority);
int thread_get_priority(Handle thread);
bool thread_exit_code(Handle thread, unsigned* code);

Handle event_create(bool manual_reset, bool initially_set);
bool event_set(Handle ev);
bool event_reset(Handle ev);
// Releases the threads waiting now (one for an auto-reset event) and leaves it unset.
bool event_pulse(Handle ev);

bool close_handle(Handle h);
// A second handle to the same object (close both); null for null.
Handle handle_duplicate(Handle h);

// WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
uint32_t wait_one(Handle h, uint32_t ms);
// WAIT_OBJECT_0 + index of the first signalled handle, WAIT_TIMEOUT or WAIT_FAILED.
uint32_t wait_any(uint32_t count, const Handle* handles, uint32_t ms);

// 0 yields.
void sleep_ms(uint32_t ms);

// A recursive critical section on caller storage.
struct CriticalSection {
    std::recursive_mutex m;
};
void cs_init(CriticalSection* cs);
void cs_delete(CriticalSection* cs);
void cs_enter(CriticalSection* cs);
void cs_leave(CriticalSection* cs);
bool cs_tryenter(CriticalSection* cs);

}  // namespace plat
