// Library threads, events and waits in timer ticks, critical sections on
// caller storage, and the small process helpers that sit beside them.
#pragma once
#include "platform/thread/thread.h"

#include <cstdint>

struct LOCK;

// The caller's record of a library thread. The starter fills it before the
// thread runs; keep it as long as the thread may be referred to.
struct THREADREC {
    plat::Handle handle; // null when the start failed
    int stacksize;
    int priority; // -3 idle ... 0 normal ... 3 time critical
    int reserved;
    uint32_t threadid;
    int serial; // of the table entry; 0 when the thread is not recorded
    int index;  // of the table entry; -1 when the thread is not recorded
};

// One slot of the thread table; serial 0 marks a free slot.
struct THREADENTRY {
    int serial;
    plat::Handle handle;
    uint32_t threadid;
};

using THREADFUNC = void (*)();
using THREADDATAFUNC = void (*)(intptr_t data);
using THREADHOOK = void (*)(int enter);

// Passed where a record is asked for: "the calling thread".
inline THREADREC* const THREAD_CALLER = reinterpret_cast<THREADREC*>(intptr_t(-1));

enum {
    THREAD_PRIORITY_IDLE = -3,
    THREAD_PRIORITY_LOWEST = -2,
    THREAD_PRIORITY_BELOWNORMAL = -1,
    THREAD_PRIORITY_NORMAL = 0,
    THREAD_PRIORITY_ABOVENORMAL = 1,
    THREAD_PRIORITY_HIGHEST = 2,
    THREAD_PRIORITY_TIMECRITICAL = 3,
};

// Ticks a second of the running timer, 0 while it is stopped. The timer module
// owns it; until that module is linked in, a weak default answers 0.
int TIMER_getfrequency();

void THREAD_init(int entries);
void THREAD_inittable(int entries);
plat::Handle THREAD_start(THREADFUNC fn, int stacksize, int priority, int ignored, THREADREC* rec);
plat::Handle THREAD_startwithdata(THREADDATAFUNC fn, intptr_t data, int stacksize, int priority, int ignored,
                                  THREADREC* rec);
unsigned THREAD_trampoline(void* block);
int THREAD_register(THREADREC* rec, plat::Handle handle, uint32_t threadid);
void THREAD_forgetentry(int index, int serial);
void THREAD_forget(THREADREC* rec);
void THREAD_forgetid(uint32_t threadid);
// No thread can be stopped safely from outside: always refuses and returns 0.
int THREAD_kill(THREADREC* rec);
[[noreturn]] void THREAD_exit();
plat::Handle THREAD_gethandle(THREADREC* rec);
uint32_t THREAD_getid(THREADREC* rec);
// rec null: the main thread; THREAD_CALLER: always 1.
int THREAD_iscurrent(THREADREC* rec);
int THREAD_getpriority(THREADREC* rec);
void THREAD_setpriority(THREADREC* rec, int priority);
// The entry is only a snapshot: it may be forgotten as soon as this returns.
THREADENTRY* THREAD_lookup(THREADREC* rec);
int THREAD_hasended(THREADREC* rec);
int THREAD_wait(THREADREC* rec, int ticks);
void THREAD_sleep(int ms);
void THREAD_sleepticks(int ticks);
void THREAD_destroytable();
void THREAD_exitall();
void THREAD_enablelock();
void THREAD_lockhook(int enter);
void THREAD_disablelock();
// The global lock while it is enabled, else null.
LOCK* THREAD_globallock();
// Calls the current thread-start hook (the global lock once enabled); the
// render host uses it around video-mode switches.
void THREAD_hook(int enter);

plat::Handle EVENT_create();
plat::Handle EVENT_createmanual();
void EVENT_set(plat::Handle ev);
void EVENT_signal(plat::Handle ev);
void EVENT_reset(plat::Handle ev);
void EVENT_pulse(plat::Handle ev);
void EVENT_signalclose(plat::Handle ev);
void EVENT_close(plat::Handle ev);
// The signalled handle, or null on time-out or failure.
plat::Handle EVENT_waitmany(int count, const plat::Handle* handles, int ms);
plat::Handle EVENT_waitmanyforever(int count, const plat::Handle* handles);
int EVENT_wait(plat::Handle ev);
int EVENT_waitone(plat::Handle ev);
int EVENT_waitticks(plat::Handle ev, int ticks);
int EVENT_poll(plat::Handle ev);

void LOCK_initsection(plat::CriticalSection* cs);
void LOCK_deletesection(plat::CriticalSection* cs);
void LOCK_entersection(plat::CriticalSection* cs);
void LOCK_leavesection(plat::CriticalSection* cs);

void SYS_setlasterror(uint32_t code);
// "NAME=value"; an empty value removes NAME. 0 on success, -1 when refused.
int SYS_putenv(const char* name, const char* value);
void SYS_nop();
void SYS_nop(int);

#include "sys/thread/queue.h"
