// The game's sound data as the data builder writes it, loaded the way the
// game loads it (the sound archive mounted, each file loaded whole) into an
// engine on the game's heap, and played through the mixer.
#include "vesk_fixture.h"

#include "sound/vesk/internal.h"
#include "sound/vesk/module.h"
#include "sys/archive/archive.h"
#include "sys/file/file.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"
#include "sys/tests/file_fixture.h"
#include "sys/tests/shared_tree.h"
#include "tools/mkdata/lib/sounddata.h"

#include <algorithm>

namespace {

std::vector<std::pair<uint32_t, int>> g_notes;
void note(uint32_t key, const int32_t* request) { g_notes.emplace_back(key, request[0]); }

bool loud(const std::vector<int16_t>& out) {
    return std::any_of(out.begin(), out.end(), [](int16_t s) { return s > 200 || s < -200; });
}

class GameSound : public vesktest::Engine {
  protected:
    std::string dir;
    std::vector<void*> blocks;
    std::vector<uint8_t> pool;
    int archive = 0;

    void SetUp() override {
        Engine::SetUp();
        dir = testtree::shared("sound", [](const std::string& root, std::string* error) {
            mkdata::GameTree tree(root);
            return mkdata::build_sound(tree, error) && tree.finish();
        });
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(plat::set_game_dir(dir.c_str()));
        ASSERT_EQ(FILESYS_init(0, 0, 0), 1);
        filetest::pool_begin(16 << 20);
        // The game's engine: 32 software voices at 22050 Hz on "SND LIB HEAP".
        ASSERT_EQ(start([](VeskConfig& c) { c.set.softvoices = 32; }, 389120), 0);
        ASSERT_EQ(FILE_mountarchive("REQUIRED/SFX.VIV", 0, 100, &archive), 1);
    }
    void TearDown() override {
        Engine::TearDown();
        for (void* b : blocks) MEM_free(b);
        FILE_unmountarchive(archive, 100);
        FILESYS_shutdown();
        filetest::pool_end();
        plat::set_game_dir(nullptr);
    }
    uint8_t* load(const char* name, uint32_t* size) {
        int n = 0;
        void* b = FILE_tryloadwithsize(name, &n, 0);
        if (b) blocks.push_back(b);
        *size = uint32_t(n);
        return static_cast<uint8_t*>(b);
    }
    int bank(const char* name, const char* stream) {
        uint32_t size = 0;
        uint8_t* b = load(name, &size);
        if (!b) return -100;
        return VESK_registerbank(b, size, stream, 0, nullptr);
    }
    // Timer tasks (the feeders) and the service thread's fill, with time for
    // the pool's file reads.
    std::vector<int16_t> run(int ms) {
        std::vector<int16_t> out;
        for (int at = 0; at < ms; at += 10) {
            for (int i = 0; i < 2000; ++i) {
                VESK_timertask(0, 0);
                int v = VESK_streampoolvoice(0);
                VeskStreamInfo info{};
                if (VESK_streamvoiceinfo(v, &info) < 0 || info.count == 0 || VESK_streamvoicequeued(v) >= 512) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            auto part = vesktest::render(220);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }
};

TEST_F(GameSound, TheBuiltDataLoadsAndEveryEventPlays) {
    uint32_t size = 0;
    uint8_t* module = load("system.vsk", &size);
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(VESK_registermodule(module, size), 0) << VESK_moduleerror();
    uint8_t* fx = load("rink.fx", &size);
    ASSERT_NE(fx, nullptr);
    VESK_seteffectsize(size);
    ASSERT_EQ(VESK_seteffect(0, 70, 1, fx, -1), 0);
    int delays[8];
    ASSERT_EQ(VESK_reverbdelays(delays, 8), 4);
    EXPECT_EQ(std::vector<int>(delays, delays + 4), (std::vector<int>{2207, 1543, 1087, 751}));
    pool.assign(307200, 0);
    ASSERT_GT(VESK_openstreampool(pool.data(), pool.size(), 2), 0);
    // The match's banks in the game's order, the crowds streaming from their file.
    EXPECT_EQ(bank("CROWDS.ABK", "REQUIRED/CROWDS.AST"), 0) << VESK_moduleerror();
    EXPECT_EQ(bank("CAMERAAM.ABK", "REQUIRED/CAMERAAM.AST"), 1);
    EXPECT_EQ(bank("CORESFX.ABK", nullptr), 2);
    EXPECT_EQ(bank("FIREWORKS.ABK", nullptr), 3);
    EXPECT_EQ(bank("HECKLE.ABK", nullptr), 4);
    EXPECT_EQ(bank("PLAYERYELLS.ABK", nullptr), 5);
    EXPECT_EQ(bank("ZH05.ABK", nullptr), 6);
    EXPECT_EQ(VESK_setmodulevar(0, 100), 0);
    EXPECT_EQ(VESK_setmodulevar(2, 114), 0);
    EXPECT_TRUE(!loud(run(50)));

    // The crowd: a looped streamed sample from its stream file.
    const int32_t crowd[] = {mkdata::SND_CROWD, 200, 0};
    int32_t ck = VESK_startevent(crowd);
    ASSERT_GE(ck, 0);
    auto out = run(3500); // past the start part and once round the loop part
    EXPECT_TRUE(loud(std::vector<int16_t>(out.end() - 4000, out.end())));
    int32_t playing = -1;
    EXPECT_EQ(VESK_nodevalue(0, 0, ck, 6, 0, 0, &playing), 0);
    EXPECT_EQ(playing, 1);
    EXPECT_EQ(VESK_stopevent(ck, crowd), 0);
    run(20); // the object's next pass (every engine tick) takes the stop
    EXPECT_EQ(VESK_instancecount(0, 0), 0);
    EXPECT_FALSE(loud(run(100)));

    // The click: started and stopped at once, as the game plays events; the
    // network frees the instance when the sample has ended.
    const int32_t click[] = {mkdata::SND_CLICK};
    int32_t k = VESK_startevent(click);
    ASSERT_GE(k, 0);
    EXPECT_EQ(VESK_stopevent(k, click), 0);
    EXPECT_EQ(VESK_instancecount(2, 0), 1);
    EXPECT_TRUE(loud(run(60)));
    run(100);
    EXPECT_EQ(VESK_instancecount(2, 0), 0);
    EXPECT_FALSE(loud(run(50)));

    // The murmur loops under its level until its event stops.
    const int32_t murmur[] = {mkdata::SND_MURMUR, 100, 30};
    k = VESK_startevent(murmur);
    ASSERT_GE(k, 0);
    out = run(1500);
    EXPECT_TRUE(loud(std::vector<int16_t>(out.end() - 2000, out.end())));
    EXPECT_EQ(VESK_instancecount(2, 1), 1);
    EXPECT_EQ(VESK_stopevent(k, murmur), 0);
    run(20);
    EXPECT_EQ(VESK_instancecount(2, 1), 0);
    EXPECT_FALSE(loud(run(50)));

    // The cheer's envelope rises and falls; its timer ends it after a second.
    const int32_t cheer[] = {mkdata::SND_CHEER};
    k = VESK_startevent(cheer);
    out = run(1100);
    EXPECT_EQ(VESK_instancecount(2, 2), 0);
    auto peak = [&](int from, int to) {
        int m = 0;
        for (int i = from * 441; i < to * 441 && size_t(i) < out.size(); ++i) m = std::max(m, std::abs(int(out[size_t(i)])));
        return m;
    };
    EXPECT_GT(peak(15, 30), 2 * peak(0, 3));  // rising
    EXPECT_GT(peak(15, 30), 4 * peak(95, 99)); // fallen
    EXPECT_FALSE(loud(run(50)));

    // The horn's event starter starts its answer and notifies.
    g_notes.clear();
    ASSERT_GE(VESK_addnotify(note), 0);
    const int32_t horn[] = {mkdata::SND_HORN};
    k = VESK_startevent(horn);
    run(20);
    EXPECT_EQ(VESK_instancecount(6, 0), 1);
    EXPECT_EQ(VESK_instancecount(6, 1), 1);
    EXPECT_EQ(g_notes, (std::vector<std::pair<uint32_t, int>>{{uint32_t(k), int(mkdata::SND_ECHO)}}));
    run(1500);
    EXPECT_EQ(VESK_instancecount(6, 0), 0);
    EXPECT_EQ(VESK_instancecount(6, 1), 0);
    VESK_removenotify(note);

    // The match's one-shots as the cues play them (started and stopped at
    // once, no words: ahead of the listener) are heard.
    for (int event : {mkdata::SND_GOALROAR, mkdata::SND_GROAN, mkdata::SND_HOMECHEER, mkdata::SND_WHOO,
                      mkdata::SND_CHEERS, mkdata::SND_SWELL, mkdata::SND_JEER, mkdata::SND_OVATION,
                      mkdata::SND_ROAR, mkdata::SND_SHOUT, mkdata::SND_ENDHORN, mkdata::SND_GOALHORN,
                      mkdata::SND_FINALHORN, mkdata::SND_WHISTLE, mkdata::SND_SHOT, mkdata::SND_BOARDS}) {
        const int32_t request[13] = {event}; // the game's whole request: the event, 12 words
        k = VESK_startevent(request);
        ASSERT_GE(k, 0) << event;
        EXPECT_EQ(VESK_stopevent(k, request), 0) << event;
        EXPECT_TRUE(loud(run(150))) << "event " << event;
        for (int wait = 0; wait < 60 && loud(run(100)); ++wait) {
        }
    }

    // Everything fitted the game's heap.
    EXPECT_EQ(VESK_unregistermodule(), 0);
    int percent = VESK_shutdown();
    EXPECT_GT(percent, 0);
    EXPECT_LT(percent, 90) << "peak use of the 389,120-byte heap";
}

TEST_F(GameSound, BothQualitiesAndTheFrontEndBankRegister) {
    uint32_t size = 0;
    for (const char* name : {"system.vsk", "system_low.vsk"}) {
        uint8_t* m = load(name, &size);
        ASSERT_NE(m, nullptr) << name;
        ASSERT_EQ(VESK_registermodule(m, size), 0) << name;
    }
    const char* low[] = {"CROWDS_LOW.ABK", "AMB_LOW.ABK", "CORESFX_LOW.ABK", "FIREWORKS_LOW.ABK",
                         "HECKLE_LOW.ABK", "PLAYERYELLS_LOW.ABK", "HORNS_LOW.ABK"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(bank(low[i], nullptr), i) << low[i] << VESK_moduleerror();
    EXPECT_EQ(VESK_unregistermodule(), 0);
    uint8_t* m = load("system.vsk", &size);
    ASSERT_EQ(VESK_registermodule(m, size), 0);
    EXPECT_EQ(bank("FEBANK.ABK", nullptr), 0);
    EXPECT_EQ(bank("HORNS.ABK", nullptr), 1);
    EXPECT_EQ(bank("ZH29.ABK", nullptr), 2);
}

} // namespace
