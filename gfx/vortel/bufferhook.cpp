// The buffer hook, which keeps the current window in step with the buffer the
// driver draws into, and the state callback, which keeps the current mode in
// step with what the driver shows.
#include "gfx/vortel/vortel.h"
#include "gfx/vortel/vortel_internal.h"

static VORTEL_int_fn driverentry;

static void nobefore() {}
static void noafter(int32_t) {}
void (*WINDOW_bufferhookbefore)() = nobefore;
void (*WINDOW_bufferhookafter)(int32_t buffer) = noafter;

void WINDOW_hookdriver() {
    if (VORTEL.setstate) VORTEL.setstate(VS_STATECALLBACK, reinterpret_cast<intptr_t>(&WINDOW_statecallback));
    // In place already: keep the entry saved the first time (saving the hook
    // itself would make it call itself).
    if (VORTEL.window && VORTEL.window != WINDOW_bufferhook) {
        driverentry = VORTEL.window;
        VORTEL.window = WINDOW_bufferhook;
    }
}

void WINDOW_unhookdriver() {
    if (VORTEL.setstate) VORTEL.setstate(VS_STATECALLBACK, 0);
    if (driverentry) {
        if (VORTEL.window == WINDOW_bufferhook) VORTEL.window = driverentry;
        driverentry = nullptr;
    }
}

intptr_t WINDOW_bufferhook(int32_t buffer) {
    if (WINDOW_bufferhookbefore) WINDOW_bufferhookbefore();
    intptr_t result = driverentry ? driverentry(buffer) : 0;
    if (result && WINDOW_bufferhookafter) WINDOW_bufferhookafter(buffer);
    return result;
}

void WINDOW_statecallback(uint32_t state, intptr_t value) {
    if ((state & VS_STATEMASK) == VS_DISPLAYMODE) VORTEL_setcurrentmode(int(value));
}

VORTEL_int_fn WINDOW_hookeddriverentry() {
    return driverentry;
}

void WINDOW_forgetdriverentry() {
    driverentry = nullptr;
}
