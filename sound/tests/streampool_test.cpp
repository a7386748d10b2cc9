// Streamed bank samples: a sample-player node plays a sample of the bank's
// stream file through a voice of the stream pool, read by STREAM from disk.
#include "vesk_fixture.h"

#include "sound/stream/stream.h"
#include "sound/vesk/internal.h"
#include "sound/vesk/module.h"
#include "tools/mkdata/lib/sound.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

using mkdata::AbkDesc;
using mkdata::Bytes;
using mkdata::VskModuleDesc;
using mkdata::VskNode;
namespace stdfs = std::filesystem;

// An object playing streamed sample `ref` while its play value is 1.
mkdata::VskObject streamed_object(uint16_t id, uint32_t owner, uint16_t ref) {
    mkdata::VskObject o;
    o.id = id;
    o.mode = 0; // evaluated every engine tick: the loop part is queued again from the pass
    o.owner = owner;
    o.nodes = {
        VskNode{100, 1, 0, {}, {{{3, 7}}}, {}, -1, {}},
        VskNode{101, 20, 0, {4096}, {{{3, 0}}}, {}, -1, {}},
        VskNode{102, 20, 0, {32767}, {{{3, 2}}}, {}, -1, {}},
        VskNode{103, 4, 10, {}, {}, {}, -1, {ref}},
    };
    return o;
}

class Pool : public vesktest::Engine {
  protected:
    std::string dir;
    std::vector<uint8_t> poolbuffer;
    Bytes module, bank;

    void SetUp() override {
        Engine::SetUp();
        const char* base = std::getenv("HOCKEY_TEST_TMP");
        stdfs::path root = base && *base ? stdfs::path(base) : stdfs::temp_directory_path();
        stdfs::create_directories(root);
        std::string templ = (root / "poolXXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        ASSERT_TRUE(plat::set_game_dir(dir.c_str()));
        ASSERT_EQ(FILESYS_init(0, 0, 0), 1);
        ASSERT_EQ(start([](VeskConfig& c) { c.set.softvoices = 8; }, 600000), 0);
    }
    void TearDown() override {
        Engine::TearDown(); // the pool's STREAMs go before the file system
        FILESYS_shutdown();
        plat::set_game_dir(nullptr);
        std::error_code ec;
        stdfs::remove_all(dir, ec);
    }
    void put(const char* name, const Bytes& bytes) {
        FILE* f = std::fopen((stdfs::path(dir) / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    int load(const VskModuleDesc& m, const AbkDesc& d, const char* name, uint32_t base = 0) {
        module = mkdata::vsk_module(m);
        bank = mkdata::abk_bank(d);
        if (VESK_registermodule(module.data(), uint32_t(module.size())) < 0) return -100;
        return VESK_registerbank(bank.data(), uint32_t(bank.size()), name, base, nullptr);
    }
    int open_pool(int voices) {
        poolbuffer.assign(size_t(voices) * (VESK_streamvoicesize(2, 60) + 65536), 0);
        return VESK_openstreampool(poolbuffer.data(), poolbuffer.size(), voices);
    }
    // Runs the timer tasks until the stream voice holds a block of samples
    // (the file reads are the file system's), then renders the block.
    std::vector<int16_t> step(int voice) {
        for (int i = 0; i < 3000; ++i) {
            VESK_timertask(0, 0);
            if (VESK_streamvoicequeued(voice) >= 512) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return vesktest::render(256);
    }
    int32_t playing(int slot, int object, int32_t key) {
        int32_t v = -1;
        VESK_nodevalue(slot, object, key, 3, 0, 0, &v);
        return v;
    }
};

std::vector<int16_t> pattern(int n, int seed) {
    std::vector<int16_t> x(size_t(n), 0);
    for (int i = 0; i < n; ++i) x[size_t(i)] = int16_t(((i * 37 + seed) % 20000) - 10000 + (i == 0 ? 1 : 0));
    return x;
}

TEST_F(Pool, ALoopedSampleRepeatsItsLoopPartUntilStopped) {
    // The stream file: 64 bytes of something else (the base offset), the
    // start part, then the loop part.
    auto head = pattern(3000, 5), loop = pattern(1500, 11);
    Bytes a = mkdata::snd_pcm_stream({head}), b = mkdata::snd_pcm_stream({loop});
    Bytes file(64, 0xEE);
    file.insert(file.end(), a.begin(), a.end());
    file.insert(file.end(), b.begin(), b.end());
    put("crowd.ast", file);
    AbkDesc d;
    d.version = 8; // the player's unlinked inputs would keep it out of a version-5 order
    d.objects = {streamed_object(7, 0, 0xC001)};
    d.streamed = {{0, 10, false, 0, 0}, {0, 60, true, 0, uint32_t(a.size())}};
    VskModuleDesc m;
    m.targets = {{0, 2, 1, 7, 100}};
    m.actions = {{1, 7, 100}};
    m.events = {{{{0}}, {0}, {}, {}}};
    int slot = load(m, d, "crowd.ast", 64);
    ASSERT_EQ(slot, 0) << VESK_moduleerror();
    ASSERT_GT(open_pool(2), 0);
    const int32_t on[] = {0, 1};
    int32_t key = VESK_startevent(on);
    ASSERT_GE(key, 0);
    int voice = VESK_streampoolvoice(0);
    std::vector<int16_t> out = vesktest::render(256); // the pass that takes a pool voice
    for (int i = 0; i < 100; ++i) {
        auto part = step(voice);
        out.insert(out.end(), part.begin(), part.end());
    }
    EXPECT_EQ(playing(slot, 0, key), 1);
    // The start part once, then the loop part over and over, sample for sample.
    size_t first = 0;
    while (first < out.size() / 2 && out[2 * first] == 0) ++first;
    ASSERT_LT(first, size_t(2048));
    auto want = [](int16_t s) { return s * 24318.0 / 32767.0; };
    for (size_t i = 0; i < head.size(); ++i) ASSERT_NEAR(out[2 * (first + i)], want(head[i]), 1.0) << i;
    size_t at = first + head.size(), copies = 0;
    for (; at + loop.size() <= out.size() / 2; at += loop.size(), ++copies)
        for (size_t i = 0; i < loop.size(); ++i)
            ASSERT_NEAR(out[2 * (at + i)], want(loop[i]), 1.0) << "copy " << copies << " at " << i;
    EXPECT_GE(copies, 10u);
    // Play 0 stops the pool voice; the output falls silent after the fade.
    const int32_t off[] = {0, 0};
    EXPECT_EQ(VESK_updateevent(key, off), 0);
    vesktest::render(1024);
    auto after = vesktest::render(256);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(playing(slot, 0, key), 0);
    VeskStreamInfo info;
    ASSERT_EQ(VESK_streamvoiceinfo(voice, &info), 0);
    EXPECT_EQ(info.count, 0);
}

TEST_F(Pool, HigherPrioritiesHoldThePool) {
    put("sfx.ast", mkdata::snd_pcm_stream({pattern(200000, 3)}));
    AbkDesc d;
    d.version = 8;
    d.objects = {streamed_object(1, 0, 0xC000), streamed_object(2, 1, 0xC001), streamed_object(3, 2, 0xC002)};
    d.streamed = {{0, 80, false, 0, 0}, {0, 40, false, 0, 0}, {0, 90, false, 0, 0}};
    VskModuleDesc m;
    m.targets = {{0, 2, 1, 1, 100}, {0, 2, 1, 2, 100}, {0, 2, 1, 3, 100}};
    m.actions = {{1, 1, 100}, {1, 2, 100}, {1, 3, 100}};
    m.events = {{{{0}}, {0}, {}, {}}, {{{1}}, {1}, {}, {}}, {{{2}}, {2}, {}, {}}};
    ASSERT_EQ(load(m, d, "sfx.ast"), 0) << VESK_moduleerror();
    ASSERT_GT(open_pool(1), 0);
    auto tick = [] {
        VESK_lock();
        VESK_enginetick();
        VESK_unlock();
    };
    const int32_t e0[] = {0, 1}, e1[] = {1, 1}, e2[] = {2, 1};
    int32_t k0 = VESK_startevent(e0);
    tick();
    EXPECT_EQ(playing(0, 0, k0), 1);
    int32_t k1 = VESK_startevent(e1); // lower priority: nothing to play
    tick();
    EXPECT_EQ(playing(0, 1, k1), 0);
    EXPECT_EQ(playing(0, 0, k0), 1);
    int32_t k2 = VESK_startevent(e2); // higher: takes the voice over
    tick();
    tick(); // the first holder learns it at its next pass
    EXPECT_EQ(playing(0, 2, k2), 1);
    EXPECT_EQ(playing(0, 0, k0), 0);
    for (int i = 0; i < 20; ++i) step(VESK_streampoolvoice(0));
    EXPECT_EQ(playing(0, 2, k2), 1);
    EXPECT_EQ(VESK_unregistermodule(), 0);
    // Without a stream file name a bank's streamed samples cannot play.
    ASSERT_EQ(load(m, d, nullptr), 0);
    int32_t k = VESK_startevent(e2);
    tick();
    EXPECT_EQ(playing(0, 2, k), 0);
}

TEST_F(Pool, StreamedReferencesWithoutARecordAreRefused) {
    AbkDesc d;
    d.version = 5;
    d.objects = {streamed_object(7, 0, 0xC003)};
    d.streamed = {{0, 10, false, 0, 0}};
    VskModuleDesc m;
    m.actions = {{1, 7, 100}};
    m.events = {{{}, {0}, {}, {}}};
    EXPECT_LT(load(m, d, "x.ast"), 0);
    EXPECT_NE(std::string(VESK_moduleerror()).find("streamed sample 3"), std::string::npos);
    d.version = 4; // no streamed-sample table before version 5
    d.objects = {streamed_object(7, 0, 0xC000)};
    EXPECT_LT(load(m, d, "x.ast"), 0);
}

} // namespace
