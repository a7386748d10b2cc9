// The rasterising workers: a small fixed set of threads that draw bands of a
// large triangle's rows beside the calling thread. They wait on a condition
// variable between triangles (after a short spin, so that a run of large
// triangles does not pay a wake-up each) and do nothing between frames.
// Rows do not depend on one another, so any split gives the same pixels.
#include "platform/glide3/state.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace plat::glide3 {
namespace {

constexpr int kBandRows = 8;       // rows taken at a time
constexpr int kSpinRounds = 20000; // polls before a worker sleeps again

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

class Pool {
  public:
    ~Pool() { stop(); }

    void resize(int n) {
        if (n == total_) return;
        stop();
        total_ = n;
        quit_ = false;
        const uint64_t start = generation_.load(std::memory_order_acquire);
        for (int i = 1; i < n; ++i) workers_.emplace_back([this, start] { work(start); });
    }
    int total() const { return total_; }

    void stop() {
        if (workers_.empty()) return;
        {
            std::lock_guard<std::mutex> hold(lock_);
            quit_ = true;
            generation_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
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
        {
            std::lock_guard<std::mutex> hold(lock_);
            generation_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
        bands();
        while (busy_.load(std::memory_order_acquire) != 0) relax();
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

    void work(uint64_t seen) {
        for (;;) {
            uint64_t now = seen;
            for (int i = 0; i < kSpinRounds && now == seen; ++i) {
                relax();
                now = generation_.load(std::memory_order_acquire);
            }
            if (now == seen) {
                std::unique_lock<std::mutex> hold(lock_);
                wake_.wait(hold, [&] { return generation_.load(std::memory_order_acquire) != seen; });
                now = generation_.load(std::memory_order_acquire);
            }
            seen = now;
            if (quit_) return;
            bands();
            busy_.fetch_sub(1, std::memory_order_release);
        }
    }

    int total_ = 1;
    std::vector<std::thread> workers_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::atomic<uint64_t> generation_{0};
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
