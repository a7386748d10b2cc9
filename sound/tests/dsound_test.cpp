// The sound device backends: the null cursor on the manual clock and its
// WAVE file, the manual device's controls, and SDL under its dummy driver.
#include "platform/clock/clock.h"
#include "platform/dsound/dsound.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

namespace ds = plat::dsound;

// Backend, wave file, manual device and clock are settings shared by the whole process. The
// destructor puts them back on every way out of a test, including a failed ASSERT or a skip, so
// the next test starts from the defaults.
struct BackendGuard {
    ~BackendGuard() {
        ds::set_backend(ds::Backend::automatic);
        ds::null_set_wave_file(nullptr);
        ds::manual::reset();
        plat::clock_use_real();
    }
};

TEST(DSound, NullCursorIsFrameExactAndItsWaveHoldsThePassedFrames) {
    BackendGuard guard;
    // HOCKEY_TEST_TMP must be set, as its value goes straight into a path.
    std::string wav = (std::filesystem::path(std::getenv("HOCKEY_TEST_TMP")) / "null.wav").string();
    std::filesystem::create_directories(std::getenv("HOCKEY_TEST_TMP"));
    ds::set_backend(ds::Backend::null);
    ds::null_set_wave_file(wav.c_str());
    // The cursor follows this clock, so time passes only through clock_advance and the positions
    // below can be exact.
    plat::clock_use_manual(1000);
    ds::Device* d = nullptr;
    ASSERT_EQ(ds::device_create(&d), ds::DS_OK);
    EXPECT_EQ(ds::current_backend(), ds::Backend::null);
    constexpr uint32_t frames = 1000;
    ds::Buffer* b = nullptr;
    // A frame is two 16-bit channels, 4 bytes; buffer sizes and cursor positions are in bytes.
    ASSERT_EQ(ds::buffer_create(d, {ds::DSB_GETPOS2, frames * 4, {22050, 2, 16}}, &b), ds::DS_OK);
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(ds::buffer_lock(b, 0, frames * 4, &p1, &n1, &p2, &n2), ds::DS_OK);
    auto* s = static_cast<int16_t*>(p1);
    for (uint32_t i = 0; i < frames; ++i) {
        // The left channel carries the frame's number and the right its negative, so a lost,
        // repeated or swapped frame shows up in the recording.
        s[2 * i] = int16_t(i);
        s[2 * i + 1] = int16_t(-int(i));
    }
    ds::buffer_unlock(b, p1, n1, p2, n2);
    ASSERT_EQ(ds::buffer_play(b, true), ds::DS_OK);
    // Starts at 1 so that the 0 expected below must have been written by the call.
    uint32_t play = 1;
    ds::buffer_position(b, &play, nullptr);
    EXPECT_EQ(play, 0u);
    // 10 ms at 22050 Hz: 220.5 frames, so the cursor shows 220, then 441.
    plat::clock_advance(10);
    ds::buffer_position(b, &play, nullptr);
    EXPECT_EQ(play, 220u * 4);
    plat::clock_advance(10);
    ds::buffer_position(b, &play, nullptr);
    // 20 ms is exactly 441 frames. Adding up rounded steps would give 220 + 220 = 440, so the
    // cursor has to come from the whole time elapsed.
    EXPECT_EQ(play, 441u * 4);
    // The recording's length so far, by which a listener places moments in it.
    EXPECT_EQ(ds::null_wave_frames(), 441u);
    // This one step passes 21609 frames, over 21 times round the buffer, and the recording must
    // still hold each of them.
    plat::clock_advance(980); // one second in all: 22050 frames
    ds::buffer_position(b, &play, nullptr);
    // 22050 % 1000 = 50, so the cursor stands at byte 200.
    EXPECT_EQ(play, (22050u % frames) * 4);
    EXPECT_EQ(ds::null_wave_frames(), 22050u);
    // The device is released before the file is opened, so that the recording is complete when it
    // is read.
    ds::device_release(d);

    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 22050);
    EXPECT_EQ(info.channels, 2);
    ASSERT_EQ(info.frames, 22050);
    std::vector<int16_t> got(size_t(info.frames) * 2);
    EXPECT_EQ(sf_readf_short(f, got.data(), info.frames), info.frames);
    sf_close(f);
    for (uint32_t i = 0; i < 22050; ++i) {
        ASSERT_EQ(got[2 * i], int16_t(i % frames)) << i;
        ASSERT_EQ(got[2 * i + 1], int16_t(-int(i % frames))) << i;
    }
}

TEST(DSound, ManualDeviceMovesLosesAndRefusesOnRequest) {
    BackendGuard guard;
    ds::set_backend(ds::Backend::manual);
    ds::manual::set_hw3d_buffers(8);
    // Creating a buffer with this flag now fails, while other flags still pass.
    ds::manual::refuse_flags(ds::DSB_CTRLVOLUME);
    ds::Device* d = nullptr;
    ASSERT_EQ(ds::device_create(&d), ds::DS_OK);
    ds::Caps caps{};
    ds::device_caps(d, &caps);
    EXPECT_EQ(caps.hw3d_buffers, 8u);
    ds::Buffer* b = nullptr;
    EXPECT_EQ(ds::buffer_create(d, {ds::DSB_CTRLVOLUME, 64, {22050, 1, 16}}, &b), ds::DSERR_UNSUPPORTED);
    ASSERT_EQ(ds::buffer_create(d, {ds::DSB_LOCHARDWARE | ds::DSB_CTRL3D, 64, {22050, 1, 16}}, &b), ds::DS_OK);
    // The refused buffer is not listed, only the one that was created.
    ASSERT_EQ(ds::manual::buffers().size(), 1u);
    ds::buffer_play(b, true);
    // This device's cursor is placed by the test, here at byte 40.
    ds::manual::set_play(b, 40);
    uint32_t play = 0;
    ds::buffer_position(b, &play, nullptr);
    EXPECT_EQ(play, 40u);
    // A lost buffer reports DSS_LOST and refuses locks until it is restored. Restoring does not
    // resume play, although it was playing before: the status comes back as 0.
    ds::manual::lose(b);
    uint32_t status = 0;
    ds::buffer_status(b, &status);
    EXPECT_TRUE(status & ds::DSS_LOST);
    void *p1, *p2;
    uint32_t n1, n2;
    EXPECT_EQ(ds::buffer_lock(b, 0, 8, &p1, &n1, &p2, &n2), ds::DSERR_BUFFERLOST);
    ds::buffer_restore(b);
    ds::buffer_status(b, &status);
    EXPECT_EQ(status, 0u); // restored, stopped
    EXPECT_EQ(ds::manual::restores(b), 1);
    // A lock across the end comes in two regions.
    ASSERT_EQ(ds::buffer_lock(b, 56, 16, &p1, &n1, &p2, &n2), ds::DS_OK);
    EXPECT_EQ(n1, 8u);
    EXPECT_EQ(n2, 8u);
    ds::device_release(d);
}

TEST(DSound, SdlPlaysUnderTheDummyDriver) {
    BackendGuard guard;
    ds::set_backend(ds::Backend::sdl);
    ds::Device* d = nullptr;
    if (ds::device_create(&d) != ds::DS_OK) GTEST_SKIP() << "no SDL audio";
    ds::Buffer* primary = nullptr;
    // The primary buffer is created with no size and an empty format.
    ASSERT_EQ(ds::buffer_create(d, {ds::DSB_PRIMARY, 0, {}}, &primary), ds::DS_OK);
    ds::Buffer* b = nullptr;
    ASSERT_EQ(ds::buffer_create(d, {ds::DSB_GETPOS2, 8816 * 4, {22050, 2, 16}}, &b), ds::DS_OK);
    ASSERT_EQ(ds::buffer_play(b, true), ds::DS_OK);
    uint32_t play = 0;
    // The clock is real here, so the test polls, for 5000 sleeps of at least 1 ms, and stops as
    // soon as the cursor has moved.
    for (int i = 0; i < 5000 && play == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ds::buffer_position(b, &play, nullptr);
    }
    EXPECT_NE(play, 0u);
    // The cursor moves by whole 4-byte frames.
    EXPECT_EQ(play % 4, 0u);
    ds::buffer_stop(b);
    ds::device_release(d);
}

} // namespace
