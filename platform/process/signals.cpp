#include "platform/process/signals.h"

#include <atomic>
#include <csignal>
#include <cstring>

namespace plat {

namespace {

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void on_signal(int sig) {
    int none = 0;
    if (g_signal.compare_exchange_strong(none, sig)) return;
    // Asked twice: the game did not get round to ending; end the process now.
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
}

int termination_requested() {
    return g_signal.load(std::memory_order_acquire);
}

void clear_termination_request() {
    g_signal.store(0, std::memory_order_release);
}

} // namespace plat
