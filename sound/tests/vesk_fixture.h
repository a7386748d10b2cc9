// An engine started on the manual (or null) device and the manual clock.
#pragma once
#include "sound/vesk/vesk.h"

#include "platform/clock/clock.h"
#include "platform/dsound/dsound.h"
#include "sys/tests/file_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace vesktest {

namespace ds = plat::dsound;

class Engine : public ::testing::Test {
  protected:
    std::vector<uint8_t> heap;

    void SetUp() override {
        {
            std::lock_guard<std::mutex> g(filetest::g_abortmu);
            filetest::g_aborts.clear();
        }
        SYS_aborthook = filetest::record_abort;
        plat::clock_use_manual(0);
        ds::set_backend(ds::Backend::manual);
        VESK_forgetconfig();
    }
    void TearDown() override {
        if (VESK_isinit()) VESK_shutdown();
        VESK_forgetconfig();
        ds::set_backend(ds::Backend::automatic);
        ds::manual::reset();
        plat::clock_use_real();
        SYS_aborthook = SYS_abort;
    }
    // Starts the engine with the device's defaults changed by edit, and waits
    // for the service thread's first step (it then waits on the manual clock).
    template <class F>
    int start(F edit, size_t heapsize = 200000) {
        VeskConfig c;
        int r = VESK_getconfig(&c);
        if (r < 0) return r;
        edit(c);
        VESK_setconfig(&c);
        heap.assign(heapsize, 0xAA);
        r = VESK_init(heap.data(), heap.size());
        if (r < 0) return r;
        for (int i = 0; i < 5000 && VESK_servicesteps() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return VESK_servicesteps() ? 0 : -100;
    }
    int start() {
        return start([](VeskConfig&) {});
    }
    // The mixing buffer of the manual device.
    ds::Buffer* mixbuffer(int i = 0) {
        auto b = ds::manual::buffers();
        return b.size() > size_t(1 + i) ? b[size_t(1 + i)] : nullptr;
    }
    // Moves the play cursor to a frame and runs one service step.
    void step_at(int frame) {
        VeskConfig c;
        VESK_getconfig(&c);
        ds::manual::set_play(mixbuffer(), uint32_t(frame) * 2 * c.set.channels);
        VESK_lock();
        VESK_service();
        VESK_unlock();
    }
};

} // namespace vesktest

namespace vesktest {

// Renders frames of output exactly as the service thread does (the fill and
// its engine ticks), into memory: interleaved stereo on the default device.
inline std::vector<int16_t> render(int frames, int channels = 2) {
    std::vector<int16_t> out(size_t(frames) * size_t(channels));
    int16_t* outs[4] = {out.data(), nullptr, nullptr, nullptr};
    VESK_lock();
    VESK_mixfill(outs, frames);
    VESK_unlock();
    return out;
}

inline std::vector<int16_t> render_ms(int ms) {
    VeskConfig c;
    VESK_getconfig(&c);
    return render(int(int64_t(c.set.rate) * ms / 1000), c.set.channels);
}

} // namespace vesktest
