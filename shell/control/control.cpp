#include "shell/control/control.h"

#include "platform/clock/clock.h"
#include "platform/env/env.h"
#include "platform/process/signals.h"
#include "shell/insamp/insamp.h"
#include "sys/timer/timer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> g_quit{false};
int g_tickLimit = 0;
int g_drawEvery = 1;
int g_framesPerTick = -1;
int g_framesSinceTick = 0;
bool g_manual = false;
bool g_print = false;
bool g_record = false;
std::vector<std::string> g_steps;

int env_int(const char* name) {
    const char* v = plat::getenv(name);
    if (!v || !*v) return 0;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    return end && *end == 0 && n > 0 && n < (1L << 30) ? int(n) : 0;
}

} // namespace

void APP_RequestQuit() {
    g_quit.store(true);
}

bool APP_QuitRequested() {
    return g_quit.load() || plat::termination_requested() != 0;
}

void APP_ClearQuit() {
    g_quit.store(false);
    plat::clear_termination_request();
}

void APP_ReadRunControls() {
    g_tickLimit = env_int("HOCKEY_MATCH_TICKS");
    g_manual = env_int("HOCKEY_MANUAL_CLOCK") != 0;
    g_print = env_int("HOCKEY_TRACE") != 0;
    const char* draw = plat::getenv("HOCKEY_DRAW_EVERY");
    g_drawEvery = 1;
    if (draw && std::strcmp(draw, "0") == 0)
        g_drawEvery = 0;
    else if (int n = env_int("HOCKEY_DRAW_EVERY"))
        g_drawEvery = n;
    const char* paced = plat::getenv("HOCKEY_FRAMES_PER_TICK");
    g_framesPerTick = -1;
    if (paced && std::strcmp(paced, "0") == 0)
        g_framesPerTick = 0;
    else if (int n = env_int("HOCKEY_FRAMES_PER_TICK"))
        g_framesPerTick = n;
    APP_SetFramesPerTick(g_framesPerTick);
}

int APP_DrawEvery() {
    return g_drawEvery;
}

void APP_SetDrawEvery(int n) {
    g_drawEvery = n >= 0 ? n : 1;
}

int APP_FramesPerTick() {
    return g_framesPerTick;
}

void APP_SetFramesPerTick(int n) {
    // An input frame comes every INSAMP_PERIOD timer ticks: at most that
    // many frames fit between two ticks.
    g_framesPerTick = n < 0 ? -1 : n > INSAMP_PERIOD ? INSAMP_PERIOD : n;
    g_framesSinceTick = 0;
}

bool APP_PaceManualFrame(bool ranTick) {
    if (g_framesPerTick < 0 || !APP_ManualClock()) return false;
    g_framesSinceTick = ranTick ? 1 : g_framesSinceTick + 1;
    if (g_framesPerTick > 0 && g_framesSinceTick < g_framesPerTick) {
        APP_StepManualClock();
        return true;
    }
    // On to the next input frame (two with 0); always at least one timer
    // tick, so that a frame that is not yet due cannot hold the loop.
    const int want = g_framesPerTick == 0 ? 2 : 1;
    for (int n = 0; n < 64; ++n)
        if (!APP_StepManualClock() || INSAMP_Waiting() >= want) break;
    return true;
}

int APP_MatchTickLimit() {
    return g_tickLimit;
}

void APP_SetMatchTickLimit(int ticks) {
    g_tickLimit = ticks > 0 ? ticks : 0;
}

bool APP_ManualClock() {
    return g_manual && plat::clock_is_manual();
}

void APP_StartManualClockIfAsked() {
    if (!g_manual || plat::clock_is_manual()) return;
    plat::clock_use_manual(1000);
    plat::clock_manual_sleep_advances(true);
}

bool APP_StepManualClock() {
    if (!plat::clock_is_manual()) return false;
    TIMERSTATE s{};
    TIMER_getstate(&s);
    const uint32_t shots = s.shots;
    // One shot of the timer: its delay is whole milliseconds. The shot counts
    // the tick and runs the low timer's callbacks (the input sampler among
    // them) within the advance that fires it.
    for (int ms = 0; ms < 100; ++ms) {
        plat::clock_advance(1);
        TIMER_getstate(&s);
        if (s.shots != shots) return true;
    }
    return false;
}

void RUNNER_Trace(const char* step) {
    if (g_record) g_steps.emplace_back(step);
    if (g_print) {
        std::printf("trace: %s\n", step);
        std::fflush(stdout);
    }
}

void RUNNER_TraceRecord(bool on) {
    g_record = on;
}

const std::vector<std::string>& RUNNER_TraceSteps() {
    return g_steps;
}

void RUNNER_TraceClear() {
    g_steps.clear();
}
