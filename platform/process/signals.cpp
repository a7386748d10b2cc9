#include "platform/process/signals.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace plat {

namespace {

std::atomic<int> g_signal{0};
std::atomic<int64_t> g_when{0}; // monotonic nanoseconds of the first signal
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free);

int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts); // async-signal-safe
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void on_signal(int sig) {
    int none = 0;
    if (g_signal.compare_exchange_strong(none, sig)) {
        g_when.store(now_ns());
        return;
    }
    // Tools such as timeout send a signal to the process and to its group at
    // once: a repeat within a second is the same request.
    if (now_ns() - g_when.load() < 1000000000) return;
    // Asked again later: the game did not get round to ending; end it now.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

void catch_termination_signals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // The terminal closing is the player's end of the session too.
    sigaction(SIGHUP, &sa, nullptr);
}

int termination_requested() {
    return g_signal.load(std::memory_order_acquire);
}

void clear_termination_request() {
    g_signal.store(0, std::memory_order_release);
}

} // namespace plat
