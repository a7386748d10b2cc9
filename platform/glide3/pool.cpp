// The rasterising workers: a small fixed set of threads that draw bands of a
// large triangle's rows beside the calling thread. Both sides wait for the
// other with a short spin (a run of large triangles then pays no wake-up)
// and then sleep on the counter itself (a futex), so that on a loaded
// machine a waiting thread never takes the core a worker needs. Rows do not
// depend on one another, so any split gives the same pixels.
#include "platform/glide3/state.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace plat::glide3 {
namespace {

constexpr int kBandRows = 8;    // rows taken at a time
constexpr int kSpinRounds = 256; // polls before a waiting thread sleeps

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits until the counter differs from seen: a few polls, then asleep.
template <class T>
T waitWhile(const std::atomic<T>& counter, T seen) {
    T now = counter.load(std::memory_order_acquire);
    for (int i = 0; i < kSpinRounds && now == seen; ++i) {
        relax();
        now = counter.load(std::memory_order_acquire);
    }
    while (now == seen) {
        counter.wait(seen, std::memory_order_acquire);
        now = counter.load(std::memory_order_acquire);
    }
    return now;
}

class Pool {
  public:
    ~Pool() { stop(); }

    void resize(int n) {
        if (n == total_) return;
        stop();
        total_ = n;
        quit_.store(false, std::memory_order_relaxed);
        const uint32_t start = generation_.load(std::memory_order_acquire);
        for (int i = 1; i < n; ++i) workers_.emplace_back([this, start] { work(start); });
    }
    int total() const { return total_; }

    void stop() {
        if (workers_.empty()) return;
        quit_.store(true, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
        generation_.notify_all();
        for (std::thread& t : workers_) t.join();
        workers_.clear();
        total_ = 1;
    }

    uint64_t run(RowFn fn, const void* ctx, int y0, int y1) {
        fn_ = fn;
        ctx_ = ctx;
        y0_ = y0;
        y1_ = y1;
        next_.store(y0, std::memory_order_relaxed);
        written_.store(0, std::memory_order_relaxed);
        busy_.store(int(workers_.size()), std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
        generation_.notify_all();
        bands();
        for (int left = busy_.load(std::memory_order_acquire); left != 0;) left = waitWhile(busy_, left);
        return written_.load(std::memory_order_relaxed);
    }

  private:
    void bands() {
        uint64_t written = 0;
        for (;;) {
            const int y = next_.fetch_add(kBandRows, std::memory_order_relaxed);
            if (y >= y1_) break;
            written += fn_(ctx_, y, std::min(y + kBandRows, y1_));
        }
        written_.fetch_add(written, std::memory_order_relaxed);
    }

    void work(uint32_t seen) {
        for (;;) {
            seen = waitWhile(generation_, seen);
            if (quit_.load(std::memory_order_relaxed)) return;
            bands();
            // The last one out wakes the caller.
            if (busy_.fetch_sub(1, std::memory_order_release) == 1) busy_.notify_one();
        }
    }

    int total_ = 1;
    std::vector<std::thread> workers_;
    std::atomic<uint32_t> generation_{0};
    std::atomic<bool> quit_{false};
    // The job of the current triangle, published by the generation count.
    RowFn fn_ = nullptr;
    const void* ctx_ = nullptr;
    int y0_ = 0, y1_ = 0;
    std::atomic<int> next_{0};
    std::atomic<int> busy_{0};
    std::atomic<uint64_t> written_{0};
};

Pool& pool() {
    static Pool p;
    return p;
}

int g_threads = 1;

} // namespace

void setThreadCount(int n) {
    g_threads = std::max(1, n);
}

int threadCount() {
    return g_threads;
}

uint64_t runRows(RowFn fn, const void* ctx, int y0, int y1, bool parallel) {
    if (y0 >= y1) return 0;
    if (!parallel || g_threads < 2 || y1 - y0 < 2 * kBandRows) return fn(ctx, y0, y1);
    Pool& p = pool();
    p.resize(g_threads);
    return p.run(fn, ctx, y0, y1);
}

void stopWorkers() {
    pool().stop();
}

} // namespace plat::glide3
