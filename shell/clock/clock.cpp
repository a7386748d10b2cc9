/*
 * Turns simulation ticks and wall-clock milliseconds into the time shown on screen, and picks
 * story overlays. Tick moves the simulation reading on by fixed steps, while UpdateSmoothed or
 * UpdatePlain copies it, adjusted or as it stands, to the display reading once a frame. Init must
 * run first, because the smoothing interval is derived from the rates it sets. The overlay part
 * keeps one pending choice, which waits until it is posted.
 */
#include "shell/clock/clock.h"

#include "platform/clock/clock.h"
#include "sys/math/math.h"
#include "sys/mem/mem.h"
#include "sys/timer/timer.h"

#include <cstdlib>

CGameClock gGameClock;

int CClock::Scale(int value) const {
    // The product is taken in 64 bits so that a large reading cannot overflow before the division:
    // 1000 at reading 330 and rate 9900 gives 33.
    return int(int64_t(value) * Now() / (m_rate ? m_rate : 1));
}

float CClock::Seconds() const {
    return float(Now()) / float(m_unit ? m_unit : 1);
}

void CClock::Init(int rate, int unit) {
    m_rate = rate;
    m_unit = unit;
}

void CHeldClock::Init(int rate, int unit) {
    CClock::Init(rate, unit);
    Set(0);
}

void CTickClock::Init(int rate, int unit) {
    CHeldClock::Init(rate, unit);
    SetRestart(true);
}

int CTimerClock::Now() const {
    return int(TIMER_getticks());
}

void CTimerClock::Init(int rate, int unit) {
    CClock::Init(rate, unit);
}

int CMillisecondClock::Now() const {
    return int(plat::tick_count());
}

void CMillisecondClock::Init(int, int) {
    CClock::Init(1000, 1000);
}

void CGameClock::Init() {
    tick.Init(TICKRATE, TICKUNIT);
    display.Init(TICKRATE, TICKUNIT);
    lastTick.Init(TICKRATE, TICKUNIT);
    timer.Init(120, 120);
    milliseconds.Init(1000, 1000);
    Reset();
}

void CGameClock::Reset() {
    tick.SetRestart(true);
    tick.Set(0);
    display.Set(0);
    lastTick.Set(0);
    snapshot = 0;
    mode = 0;
    // Zero switches smoothing off in UpdateSmoothed until a real tick time is stored.
    lastTickTime = 0;
    // milliseconds a second x units a tick / units a second
    interval = milliseconds.Rate() * tick.Unit() / (tick.Rate() ? tick.Rate() : 1);
}

void CGameClock::Snapshot() {
    snapshot = tick.Now();
}

void CGameClock::Restart(int value) {
    tick.SetRestart(true);
    tick.Set(value);
    display.Set(value);
    lastTick.Set(value);
}

void CGameClock::UpdatePlain() {
    int b = tick.Now();
    display.Set(b);
    lastTick.Set(b);
}

// Shifts the display by the time since the last tick, less one interval, so it runs up to the tick
// reading and then past it. With an interval of 33, 10 ms after a tick gives (10 - 33) * 330 / 33
// = -230 units, and 33 ms gives 0. A late tick carries it at most four ticks ahead.
int CGameClock::UpdateSmoothed() {
    int a = milliseconds.Now();
    int b = tick.Now();
    int last = lastTickTime.load();
    int shown = b;
    if (mode == 0 && interval >= 1 && last >= 1 && !tick.Restarting()) {
        int adj = int(int64_t(a - last - interval) * TICKUNIT / interval);
        if (adj > 4 * TICKUNIT)
            adj = 4 * TICKUNIT;
        else if (a < last)
            adj = 0;
        shown = b + adj;
    }
    display.Set(shown);
    // Holds the shown value, not the tick's, until Tick sets it again.
    lastTick.Set(shown);
    lastFrameTime = a;
    return shown;
}

void CGameClock::Tick() {
    tick.Add(TICKUNIT);
    // From here UpdateSmoothed may smooth again; after a restart it shows the bare reading.
    tick.SetRestart(false);
    lastTick.Set(tick.Now());
}

int FreeAndNull(void** block) {
    if (!block || !*block) return 0;
    int r = MEM_free(*block);
    *block = nullptr;
    return r;
}

int RandomInRange(int low, int high, int useLibrary) {
    // Widened first, so even the full int range cannot overflow. For 3 to 7 the span is 5, and a
    // random 12 gives 3 + 2 = 5.
    int64_t span = int64_t(high) - low + 1;
    if (span <= 0) return low;
    int64_t r = useLibrary ? int64_t(MATH_rand()) : int64_t(std::rand());
    return int(low + r % span);
}

void SetFlagBit(uint32_t* word, int n, int on) {
    uint32_t bit = 1u << (unsigned(n) & 31);
    if (on == 1)
        *word |= bit;
    else
        *word &= ~bit;
}

namespace {

int g_pendingVariant = -1;
int g_pendingValue = 0;
STORY_OVERLAYPOST g_post = nullptr;

} // namespace

int STORY_ReactToOverlay(int value, int, int event) {
    int r = std::rand() % 100;
    // Splits 0-99 into 33, 33 and 34 values.
    auto three = [r](int a, int b, int c) { return r <= 32 ? a : r < 66 ? b : c; };
    auto two = [r](int a, int b) { return r < 50 ? a : b; };
    int variant;
    switch (event) {
    case 12: variant = three(5, 6, 7); break;
    case 17: variant = 8; break;
    case 36: variant = three(9, 10, 13); break;
    case 40: variant = 15; break;
    case 44: variant = 14; break;
    case 47: variant = two(11, 12); break;
    case 54: variant = three(16, 17, 18); break;
    case 55: variant = three(19, 20, 21); break;
    case 56: variant = two(20, 22); break;
    case 61: variant = two(23, 24); break;
    case 62: variant = two(25, 26); break;
    case 63: variant = three(27, 28, 29); break;
    case 64: variant = 27; break;
    case 72: variant = two(30, 31); break;
    case 77: variant = two(32, 33); break;
    case 79: variant = two(34, 35); break;
    case 91: variant = two(0, 1); break;
    case 92:
    case 94: variant = 4; break;
    case 93: variant = two(2, 3); break;
    // An overlay already pending stays as it was.
    default: return event - 12;
    }
    g_pendingVariant = variant;
    g_pendingValue = value;
    return variant;
}

void STORY_PostPendingOverlay() {
    if (g_pendingVariant < 0) return;
    if (g_post) g_post(42, g_pendingVariant, g_pendingValue);
    // Cleared even when no poster is set, so the choice is dropped, not kept for later.
    g_pendingVariant = -1;
}

void STORY_SetOverlayPoster(STORY_OVERLAYPOST post) {
    g_post = post;
}

int STORY_PendingOverlay(int* value) {
    if (value) *value = g_pendingValue;
    return g_pendingVariant;
}
