// The rasterising workers. With more than one thread, drawing is deferred:
// the caller sets each primitive up and queues it, and the workers draw the
// queue in bands of rows, each band by one thread at a time and in the
// order queued, so every pixel sees its primitives in the caller's order
// and the picture is the same bits as on one thread. The caller goes on
// setting up the next primitives meanwhile and only joins in (and waits)
// where something reads or changes what queued drawing uses: the buffers,
// texture memory, the fog table, the counters.
//
// Waiting is a short spin (a steady stream of work pays no wake-up) and then
// a sleep on the counter itself (a futex), so that on a loaded machine a
// waiting thread never takes the core another needs.
#include "platform/glide3/state.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <thread>
#include <vector>

namespace plat::glide3 {
namespace {

constexpr int kBandRows = 32;       // rows of a band: one thread's share at a time
constexpr int kMostBands = 256;     // rows past the last band's start all go to it
constexpr uint32_t kSlots = 4096;   // queued primitives at most
constexpr int kSpinRounds = 256;    // polls before a waiting thread sleeps
constexpr uint64_t kWakeAfter = 16; // primitives queued between looks for a sleeping worker

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

struct alignas(64) Slot {
    RowFn fn;
    alignas(64) unsigned char ctx[kDeferredBytes];
};

struct alignas(64) Band {
    std::atomic<uint64_t> done{0}; // queued primitives drawn in the band
    std::atomic<bool> held{false};
};

class Queue {
  public:
    ~Queue() { stop(); }

    void start(int workers) {
        if (workers == int(workers_.size())) return;
        stop();
        if (!slots_) {
            slots_ = std::make_unique<Slot[]>(kSlots);
            rows_ = std::make_unique<Rows[]>(kSlots);
        }
        quit_.store(false, std::memory_order_relaxed);
        for (int i = 0; i < workers; ++i) workers_.emplace_back([this, i] { work(i + 1); });
    }
    bool running() const { return !workers_.empty(); }

    void stop() {
        if (workers_.empty()) return;
        finish();
        quit_.store(true, std::memory_order_seq_cst);
        wake_.fetch_add(1, std::memory_order_seq_cst);
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
        workers_.clear();
    }

    // Room for the next primitive: waits (drawing) while the queue is full.
    void* reserve(RowFn fn, int y0, int y1) {
        const uint64_t at = next_;
        if (at >= kSlots) waitDrawn(at - kSlots + 1); // the slot's last primitive drawn
        Slot& s = slots_[at % kSlots];
        s.fn = fn;
        rows_[at % kSlots] = Rows{y0, y1};
        // A band first reached now starts at this primitive.
        const int last = std::min((y1 - 1) / kBandRows, kMostBands - 1);
        if (last >= bands_) {
            for (int b = bands_; b <= last; ++b) band_[b].done.store(at, std::memory_order_relaxed);
            bands_ = last + 1;
            activeBands_.store(bands_, std::memory_order_release);
        }
        return s.ctx;
    }

    // Hands the reserved primitive to the workers.
    // (A worker that falls asleep just after a look misses a few: they are
    // drawn at the next look or when the caller waits.)
    void commit() {
        ++next_;
        published_.store(next_, std::memory_order_release);
        if (next_ - looked_ < kWakeAfter) return;
        looked_ = next_;
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_relaxed) > 0) {
            wake_.fetch_add(1, std::memory_order_seq_cst);
            wake_.notify_all();
        }
    }

    uint64_t queued() const { return next_; }

    // Until every primitive before index `until` is drawn, the caller
    // draws beside the workers.
    void waitDrawn(uint64_t until) {
        if (oldest_ >= until) return;
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_relaxed) > 0) {
            wake_.fetch_add(1, std::memory_order_seq_cst);
            wake_.notify_all();
        }
        for (;;) {
            drain(0);
            const uint32_t seen = progress_.load(std::memory_order_acquire);
            uint64_t least = next_;
            for (int b = 0; b < bands_; ++b)
                least = std::min(least, band_[b].done.load(std::memory_order_acquire));
            if (least >= until || bands_ == 0) {
                oldest_ = bands_ ? least : next_;
                return;
            }
            // A worker holds a band that is behind: wait for it to let go.
            uint32_t now = progress_.load(std::memory_order_acquire);
            for (int i = 0; i < kSpinRounds && now == seen; ++i) {
                relax();
                now = progress_.load(std::memory_order_acquire);
            }
            if (now == seen) {
                waiting_.store(true, std::memory_order_seq_cst);
                if (progress_.load(std::memory_order_seq_cst) == seen)
                    progress_.wait(seen, std::memory_order_acquire);
                waiting_.store(false, std::memory_order_relaxed);
            }
        }
    }

    void finish() { waitDrawn(next_); }

    // Pixels written by drawn primitives since last asked.
    uint64_t takeWritten() { return written_.exchange(0, std::memory_order_relaxed); }

  private:
    struct Rows {
        int y0, y1;
    };

    // Draws what is queued in every band no other thread holds; true when
    // anything was drawn. `first` spreads the threads over the bands.
    bool drain(int first) {
        const int bands = activeBands_.load(std::memory_order_acquire);
        bool did = false;
        for (int k = 0; k < bands; ++k) {
            const int b = (first + k) % bands;
            Band& band = band_[b];
            const uint64_t upTo = published_.load(std::memory_order_acquire);
            if (band.done.load(std::memory_order_acquire) >= upTo ||
                band.held.load(std::memory_order_relaxed))
                continue;
            if (band.held.exchange(true, std::memory_order_acquire)) continue;
            const uint64_t from = band.done.load(std::memory_order_relaxed);
            const uint64_t to = published_.load(std::memory_order_acquire);
            const int top = b * kBandRows, bottom = b == kMostBands - 1 ? INT_MAX : top + kBandRows;
            uint64_t written = 0;
            for (uint64_t i = from; i < to; ++i) {
                const Rows r = rows_[i % kSlots];
                if (r.y1 <= top || r.y0 >= bottom) continue;
                const Slot& s = slots_[i % kSlots];
                written += s.fn(s.ctx, std::max(r.y0, top), std::min(r.y1, bottom));
            }
            // Counted before the band is seen done.
            if (written) written_.fetch_add(written, std::memory_order_relaxed);
            band.done.store(to, std::memory_order_release);
            band.held.store(false, std::memory_order_release);
            progress_.fetch_add(1, std::memory_order_seq_cst);
            if (waiting_.load(std::memory_order_seq_cst)) progress_.notify_all();
            did = true;
        }
        return did;
    }

    void work(int id) {
        for (;;) {
            const uint32_t ticket = wake_.load(std::memory_order_acquire);
            if (quit_.load(std::memory_order_relaxed)) return;
            if (drain(id * 7)) continue;
            // Nothing to draw: poll a while, then sleep until woken.
            bool more = false;
            for (int i = 0; i < kSpinRounds && !more; ++i) {
                relax();
                more = hasWork() || quit_.load(std::memory_order_relaxed);
            }
            if (more) continue;
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            if (!hasWork() && !quit_.load(std::memory_order_seq_cst))
                wake_.wait(ticket, std::memory_order_acquire);
            sleepers_.fetch_sub(1, std::memory_order_seq_cst);
        }
    }

    bool hasWork() const {
        const int bands = activeBands_.load(std::memory_order_acquire);
        const uint64_t upTo = published_.load(std::memory_order_seq_cst);
        for (int b = 0; b < bands; ++b)
            if (band_[b].done.load(std::memory_order_relaxed) < upTo &&
                !band_[b].held.load(std::memory_order_relaxed))
                return true;
        return false;
    }

    std::vector<std::thread> workers_;
    std::unique_ptr<Slot[]> slots_;
    std::unique_ptr<Rows[]> rows_;
    Band band_[kMostBands];
    // The caller's side.
    uint64_t next_ = 0;   // primitives queued
    uint64_t oldest_ = 0; // every primitive before it drawn
    uint64_t looked_ = 0; // queued when the caller last looked for sleeping workers
    int bands_ = 0;
    // Shared.
    alignas(64) std::atomic<uint64_t> published_{0};
    std::atomic<int> activeBands_{0};
    alignas(64) std::atomic<uint32_t> wake_{0};
    std::atomic<int> sleepers_{0};
    std::atomic<bool> quit_{false};
    alignas(64) std::atomic<uint32_t> progress_{0};
    std::atomic<bool> waiting_{false};
    alignas(64) std::atomic<uint64_t> written_{0};
};

Queue& queue() {
    static Queue q;
    return q;
}

int g_threads = 1;

} // namespace

void setThreadCount(int n) {
    g_threads = std::max(1, n);
}

int threadCount() {
    return g_threads;
}

bool deferring() {
    return g_threads > 1;
}

void* deferRows(RowFn fn, int y0, int y1) {
    Queue& q = queue();
    if (!q.running()) q.start(g_threads - 1);
    return q.reserve(fn, y0, y1);
}

void commitRows() {
    queue().commit();
}

uint64_t deferredCount() {
    return queue().queued();
}

void finishDrawingBefore(uint64_t index) {
    Queue& q = queue();
    if (!q.running()) return;
    q.waitDrawn(index);
    Counters& n = counters();
    if (const uint64_t w = q.takeWritten())
        n.pixelsWritten.store(n.pixelsWritten.load(std::memory_order_relaxed) + w, std::memory_order_relaxed);
}

void finishDrawing() {
    finishDrawingBefore(queue().queued());
}

uint64_t runRows(RowFn fn, const void* ctx, int y0, int y1) {
    return y0 < y1 ? fn(ctx, y0, y1) : 0;
}

void stopWorkers() {
    finishDrawing();
    queue().stop();
}

} // namespace plat::glide3
