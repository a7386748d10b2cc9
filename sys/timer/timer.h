// The program's time base: a tick counter driven by a chain of one-shot
// timers, the periodic tasks that the game thread runs as the tick moves, the
// waits in ticks, and the low timer, whose thread runs a few callbacks on
// every shot of the chain.
//
// Times are counted in ticks; compare tick values by signed difference
// (int32_t(a - b)), since the counter wraps.
//
// On the manual clock each shot is handled in full before the clock moves on:
// the shot counts the tick and runs the low timer's callbacks itself, on the
// thread that moves the clock (the timer and low timer threads stand idle),
// so that a run driven by the manual clock repeats whatever the scheduler
// does, and a tick costs no thread switch.
#pragma once
#include <cstdint>

// ---- Tick timer ----

// Starts the timer at frequency ticks a second (0 means 100) and returns the
// frequency, or 0 when it cannot run (the reason went through the abort hook).
int TIMER_init(int frequency);
// Stops the shot chain and the timer thread. Registered at exit by TIMER_init.
void TIMER_shutdown();
// Ticks a second, 0 while the timer is stopped.
int TIMER_getfrequency();
uint32_t TIMER_getticks();
// Ticks since the previous call.
uint32_t TIMER_elapsed();
// The tick counter, the elapsed base and the deadline become 0.
void TIMER_reset();
// Deadline := now + ticks; returns it.
uint32_t TIMER_setdeadline(int ticks);
int TIMER_deadlinepassed();
// The waits run the periodic tasks while they wait.
void TIMER_waitdeadline();
// Returns how many ticks past the target the wait ended.
int TIMER_wait(int ticks);
// Each poll's result is the next poll's argument; ends when ticks have passed
// or a poll returns non-zero, and returns that result.
int TIMER_waitpoll(int ticks);
// While paused the tick counter stands still; the low timer keeps running.
void TIMER_pause();
// Counts a pause down (not below 0); returns the count left.
int TIMER_resume();

// What the shot chain is doing, for diagnostics and tests.
struct TIMERSTATE {
    uint32_t period;   // 16.16 milliseconds a tick
    uint32_t fraction; // carried from shot to shot, below 0x10000
    uint32_t due;      // of the next tick, in clock milliseconds
    uint32_t delay;    // of the shot armed last, in milliseconds
    uint32_t shot;     // id of the armed shot, 0 for none
    uint32_t shots;    // shots handled since TIMER_init, the arming one included
    int running;
    int pausecount;
    int resyncs; // times since TIMER_init the chain fell more than a second behind
};
void TIMER_getstate(TIMERSTATE* state);

// ---- Periodic tasks (game thread only) ----

// Called with the poll's argument and how many ticks late it runs.
using TIMERTASKFUNC = int (*)(int argument, int lateness);

struct TIMERTASK {
    TIMERTASKFUNC function; // null: a free slot
    int period;             // ticks
    uint32_t due;           // task tick of the next run
    int running;
};

constexpr int TIMER_MAXTASKS = 16;
// TIMER_addtask answers a slot's offset in a table of 16-byte slots.
constexpr int TIMER_TASKSLOT = 16;

void TIMER_inittasks();
// Re-arms the slot that holds function, else takes the first free one;
// returns the slot's offset (index x 16), or -1 when the table is full.
int TIMER_addtask(TIMERTASKFUNC function, int period, int delay);
void TIMER_removetask(TIMERTASKFUNC function);
// Runs the due tasks at most once a tick; returns the OR of their results.
int TIMER_polltasks(int argument);
// The slot at index, or null outside the table.
const TIMERTASK* TIMER_gettask(int index);
// The never-reset count of ticks that drives the tasks.
uint32_t TIMER_gettasktick();

// ---- Low timer ----

using WINTIMERFUNC = void (*)();
constexpr int WIN_MAXTIMERS = 8;

void wininittimer();
// Starts the low timer on first use; a callback already present is ignored,
// and nothing is added when all 8 slots are used.
void winaddtimer(WINTIMERFUNC callback);
// Removes the callback; the low timer stops when none is left.
void winremovetimer(WINTIMERFUNC callback);
void winstoptimer();
// Wakes the low timer thread, when it runs.
void winsignaltimer();
