#include "shell/insamp/insamp.h"

#include "shell/clock/clock.h"
#include "sys/timer/timer.h"

#include <atomic>
#include <cstring>
#include <mutex>

INSAMPENTRIES gInputEntries{};

namespace {

InputFrame g_ring[INSAMP_SLOTS];
std::atomic<int> g_write{0}, g_read{0};
std::atomic<bool> g_running{false};
bool g_registered = false;
int g_countdown = 0; // low timer thread, and Start under g_sample
std::atomic<int> g_newesttime{0};
int g_takentime = 0;
int g_taken = 0;  // frames taken since the reset
uint32_t g_due = 0; // tick at which the next frame may be taken
std::atomic<uint32_t> g_samples{0};
std::atomic<INSAMPBUILDER> g_builder{nullptr};
std::atomic<INSAMPPAUSEHOOK> g_pause{nullptr};
std::atomic<INSAMPRESUMEHOOK> g_resume{nullptr};
std::atomic<INSAMPRESUMEHOOK> g_restart{nullptr};
// Start and Stop clear the ring while the sampler may be filling a slot:
// one at a time.
std::mutex g_sample;

void clear_ring() {
    std::memset(g_ring, 0, sizeof g_ring);
    g_write.store(0, std::memory_order_release);
    g_read.store(0, std::memory_order_release);
}

} // namespace

void INSAMP_InstallHooks() {
    gInputEntries = INSAMPENTRIES{INSAMP_Start, INSAMP_Stop, INSAMP_TakeFrame, INSAMP_TakenFrameTime};
}

void INSAMP_SetFrameBuilder(INSAMPBUILDER builder) {
    g_builder.store(builder);
}
void INSAMP_SetPauseHook(INSAMPPAUSEHOOK hook) {
    g_pause.store(hook);
}
void INSAMP_SetResumeHook(INSAMPRESUMEHOOK hook) {
    g_resume.store(hook);
}
void INSAMP_SetRestartHook(INSAMPRESUMEHOOK hook) {
    g_restart.store(hook);
}

int CTRL_CallPauseHook(int level) {
    if (INSAMPPAUSEHOOK h = g_pause.load()) h(level);
    return 1;
}

namespace {
std::atomic<bool> g_leave_at_end{false};
}
bool SHELL_LeaveAtEnd() {
    return g_leave_at_end.load();
}
void SHELL_SetLeaveAtEnd(bool on) {
    g_leave_at_end.store(on);
}

int CTRL_CallResumeHook() {
    INSAMPRESUMEHOOK h = g_resume.load();
    return h ? h() : 0;
}

int CTRL_CallRestartHook() {
    INSAMPRESUMEHOOK h = g_restart.load();
    return h ? h() : 0;
}

void INSAMP_Sample() {
    std::lock_guard lk(g_sample);
    // Counted once the shot's work is done.
    struct Count {
        ~Count() { g_samples.fetch_add(1, std::memory_order_acq_rel); }
    } count;
    if (g_countdown) {
        g_countdown--;
        return;
    }
    int write = g_write.load(std::memory_order_relaxed);
    int next = (write + 1) % INSAMP_SLOTS;
    if (next == g_read.load(std::memory_order_acquire)) return; // full: the next shot tries again
    bool running = g_running.load(std::memory_order_acquire);
    if (running) std::memset(&g_ring[next], 0, sizeof(InputFrame));
    // While sampling is stopped the builder only looks at the queue, so that
    // a message posted then waits for a frame that is published.
    if (INSAMPBUILDER b = g_builder.load()) b(&g_ring[next], running ? 1 : 0);
    if (running) {
        g_newesttime.store(gGameClock.milliseconds.Now(), std::memory_order_relaxed);
        g_write.store(next, std::memory_order_release);
    }
    g_countdown = INSAMP_PERIOD - 1;
}

int INSAMP_Start() {
    if (g_running.load()) return 1;
    {
        std::lock_guard lk(g_sample);
        clear_ring();
        g_countdown = INSAMP_PERIOD;
        g_running.store(true, std::memory_order_release);
    }
    if (!g_registered) {
        g_registered = true;
        winaddtimer(INSAMP_Sample);
    }
    return 1;
}

void INSAMP_Stop() {
    if (!g_running.load()) return;
    std::lock_guard lk(g_sample);
    g_running.store(false, std::memory_order_release);
    clear_ring();
}

void INSAMP_Reset() {
    if (g_registered) {
        g_registered = false;
        winremovetimer(INSAMP_Sample);
    }
    g_taken = 0;
    g_due = 0;
}

bool INSAMP_IsStopped() {
    return !g_running.load();
}

int INSAMP_TakeFrame(InputFrame* out) {
    int read = g_read.load(std::memory_order_relaxed);
    int write = g_write.load(std::memory_order_acquire);
    if (write == read) return 0;
    int next = (read + 1) % INSAMP_SLOTS;
    uint32_t now = TIMER_getticks();
    if (now < g_due) {
        if (g_taken >= 10) return 0;
        // Early in a run, a burst of early frames collapses: waiting frames
        // are dropped up to the newest, but never one that carries messages.
        while (next != write && (g_ring[next].flags & 3) == 0 && !(g_ring[next].flags & INFRAME_MESSAGE)) {
            g_read.store(next, std::memory_order_release);
            next = (next + 1) % INSAMP_SLOTS;
        }
        return 0;
    }
    if (now <= g_due + uint32_t(TIMER_getfrequency() ? TIMER_getfrequency() : 120) && g_taken >= 10)
        g_due += 3;
    else
        g_due = now + 2;
    g_taken++;
    std::memcpy(out, &g_ring[next], sizeof(InputFrame));
    g_read.store(next, std::memory_order_release);
    g_takentime = g_newesttime.load(std::memory_order_relaxed);
    return 1;
}

int INSAMP_TakenFrameTime() {
    return g_takentime;
}

uint32_t INSAMP_SampleCount() {
    return g_samples.load(std::memory_order_acquire);
}

int INSAMP_Waiting() {
    return (g_write.load() - g_read.load() + INSAMP_SLOTS) % INSAMP_SLOTS;
}

int INSAMP_MoveMessages(CtrlMsgQueue* q, InputFrame* frame, int pop) {
    if (!q) return 0;
    int used = 0, moved = 0, last = -1;
    // A size of 0 would mean no limit: stop while a record header still fits.
    while (CTRLQ_MAXCHAIN - used >= 4) {
        uint8_t* at = frame->message + used;
        const uint8_t* chain = pop ? CTRLQ_Pop(q, at, CTRLQ_MAXCHAIN - used) : CTRLQ_Peek(q, at, CTRLQ_MAXCHAIN);
        if (!chain) break;
        // Chains taken together become one chain: the last record of the
        // one before says that another follows.
        if (last >= 0) frame->message[last + 1] |= CTRLQ_MORE;
        int n = CTRLQ_MessageLength(at);
        int pos = 0;
        while (frame->message[used + pos + 1] & CTRLQ_MORE) pos += frame->message[used + pos];
        last = used + pos;
        used += n;
        moved++;
        if (!pop) break;
    }
    if (moved) frame->flags |= INFRAME_MESSAGE;
    return moved;
}

uint32_t INSAMP_DueTick() {
    return g_due;
}

int INSAMP_TakenCount() {
    return g_taken;
}
