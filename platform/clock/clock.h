// Time for the whole program: a wrapping 32-bit millisecond tick count,
// one-shot timers whose callbacks run on the clock's own service thread,
// timer-resolution calls, and sleeps against the same clock.
//
// Two backends, chosen at run time:
// - real (the default): the monotonic clock. HOCKEY_TIME_SCALE=<factor>
//   in the environment (read when the real clock is first used) runs game
//   time that many times faster than the wall clock, e.g. 4, or 0.5;
//   one-shots and sleeps follow the scaled time.
// - manual, for tests: time stands still until clock_advance. One-shots
//   that fall due fire in due order (ties in arming order) during the
//   advance, each with the clock reading its own due time, on the thread
//   that advances the clock (no hand-off to the service thread, which the
//   manual clock never starts), and all have finished when clock_advance
//   returns.
//
// Building a periodic tick on top (the system timer does): arm a one-shot,
// and from its callback compute the next absolute due time in tick-count
// milliseconds and arm the next shot for max(1, due - tick_count()) ms; a
// late shot is then followed by shorter delays and errors never add up.
// Compare tick values only through tick_diff / tick_reached, because the
// count wraps every 49.7 days. On the manual clock a test drives such a
// chain with clock_advance (shots on time) or clock_skip (shots late).
//
// Rules for callbacks: they run one at a time (on the service thread, or on
// the advancing thread on the manual clock), must be short, must not sleep
// on the clock nor call clock_advance, clock_skip or a backend switch; they
// may arm and cancel one-shots (their own too).
#pragma once
#include <cstdint>

namespace plat {

// ---- Reading the clock ----

// Milliseconds on the current backend; wraps at 2^32.
uint32_t tick_count();
// a - b as a signed distance: positive when a is later than b.
inline int32_t tick_diff(uint32_t a, uint32_t b) {
    return (int32_t)(a - b);
}
// Whether the time now has reached the time due (within half the wrap range).
inline bool tick_reached(uint32_t now, uint32_t due) {
    return tick_diff(now, due) >= 0;
}

// ---- One-shot timers ----

// Called once, on the service thread (the advancing thread on the manual
// clock), with the shot's id and the caller's word.
using OneShotFn = void (*)(uint32_t id, void* user);

struct TimerCaps {
    uint32_t min_period; // 1 ms
    uint32_t max_period; // 1,000,000 ms
};

// Arms a shot delay ms from now; returns its id, never 0, or 0 when the
// delay is outside the caps or fn is null.
uint32_t oneshot_start(uint32_t delay_ms, OneShotFn fn, void* user);
// Disarms a shot. When its callback is running, waits until it has returned,
// unless called from inside that callback. Returns false for an id that is
// not armed or running (already fired, cancelled, or never issued).
bool oneshot_cancel(uint32_t id);
// Shots armed and not yet fired.
uint32_t oneshot_pending();

// Always succeeds.
bool timer_caps(TimerCaps* caps);
// Resolution requests: accepted (true) for periods within the caps; the
// service thread always wakes as precisely as the system allows.
bool timer_begin_period(uint32_t ms);
bool timer_end_period(uint32_t ms);

// ---- Sleeping on the clock ----

// Returns once tick_reached(tick_count(), due_ms). On the real clock this
// sleeps against an absolute monotonic deadline, so wake-up delays do not
// add up in loops; on the manual clock it blocks until a test advances
// time past due_ms.
void clock_sleep_until(uint32_t due_ms);
// clock_sleep_until(now + ms); 0 only yields.
void clock_sleep(uint32_t ms);

// ---- Backends ----

// Each switch first disarms every pending shot (waiting for a running
// callback) and returns how many were disarmed. Sleepers on the manual
// clock wake and re-check against the new backend.
// The real clock, continuing from the monotonic clock's milliseconds.
uint32_t clock_use_real();
// The real clock, reading start_ms now (to exercise the wrap).
uint32_t clock_use_real_from(uint32_t start_ms);
// The manual clock, reading start_ms until advanced.
uint32_t clock_use_manual(uint32_t start_ms);
bool clock_is_manual();
// Manual clock, off by default and after every switch: when on, a sleep (outside a callback) moves
// the clock to its own deadline as clock_advance would, instead of waiting
// for the test. Lets single-threaded code that sleeps, such as a start-up
// that waits for its first ticks, run on the manual clock.
void clock_manual_sleep_advances(bool on);

// Game time per wall time on the real clock (1 unless HOCKEY_TIME_SCALE
// says otherwise); the tick count stays continuous across a change.
// Factors outside 1/64 .. 1024 are refused.
bool clock_set_time_scale(double factor);
double clock_time_scale();

// Manual clock: moves time forward by ms, firing every shot that falls due
// on the way, each at its own due time; shots armed by those callbacks fire
// too when due within the advance. Returns false (and does nothing) on the
// real clock or from a callback.
bool clock_advance(uint32_t ms);
// Manual clock: moves time forward by ms at once, then fires every shot now
// due, in due order, at the new time (so they run late).
bool clock_skip(uint32_t ms);

// Manual clock: fn runs on the advancing thread after each round of shots
// (those due at one time) an advance fires, with no clock lock held, before
// time moves on; a thread the shots woke can be waited for there, so that
// its step sees the time it was due at. Null removes it.
using SettleFn = void (*)();
void clock_set_settle_hook(SettleFn fn);

// Disarms every shot and ends the service thread (it starts again when
// needed). For orderly process ends; not needed otherwise.
void clock_shutdown();

} // namespace plat
