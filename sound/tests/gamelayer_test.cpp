// The game sound layer over the built sound tree: stream channels, events,
// the throttle, the listener, the stings, and a match's sound heard through
// the null device's WAVE file.
#include "vesk_fixture.h"

#include "engine/events/events.h"
#include "platform/fs/fs.h"
#include "shell/gamefile/gamefile.h"
#include "shell/league/setup.h"
#include "shell/options/options.h"
#include "shell/settings/settings.h"
#include "sound/duck/duck.h"
#include "sound/game/aud.h"
#include "sound/services.h"
#include "sound/vesk/internal.h"
#include "sys/tests/scratch_dir.h"
#include "sys/tests/shared_tree.h"
#include "sys/file/file.h"
#include "sys/math/math.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/sound.h"
#include "tools/mkdata/lib/sounddata.h"
#include "tools/mkdata/lib/speechdata.h"
#include "sound/speech/pbp.h"
#include "sound/speech/sched.h"
#include "sound/speech/tokens.h"
#include "sound/speech/local.h"
#include "sound/speech/rink.h"
#include "broadcast/analysis/analysis.h"
#include "broadcast/services.h"
#include "match/gevent/gevent.h"
#include "match/log/matchlog.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "arena/camera/camman.h"
#include "arena/camera/camman.h"
#include "arena/crowd/crowd.h"
#include "arena/objects/lamps.h"
#include "arena/render/detail.h"
#include "match/move/celebration.h"
#include "match/traj/traj.h"
#include "arena/replay/replay.h"
#include "sys/timer/timer.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>

namespace {

namespace stdfs = std::filesystem;
namespace ds = plat::dsound;

uint32_t g_tick = 1000;
uint32_t test_ticks() { return g_tick; }

// The built sound tree, made once for all the program's test processes.
const std::string& tree_dir() {
    static std::string dir;
    if (!dir.empty()) return dir;
    dir = testtree::shared("gamelayer", [](const std::string& root, std::string* error) {
        mkdata::GameTree tree(root);
        // The names of the teams the tests field (their rosters are the
        // tests' own, without league players).
        const mkdata::SpeechOptions names{{3, 8, 18, 19, 30, 32}, false};
        return mkdata::build_sound(tree, error) && mkdata::build_speech(tree, error, names) && tree.finish();
    });
    return dir;
}

// A speech bank file of the built tree.
const mkdata::Bytes& speech_file(int row) {
    static std::map<int, mkdata::Bytes> files;
    mkdata::Bytes& b = files[row];
    if (b.empty()) {
        std::ifstream f(mkdata::GameTree(tree_dir()).row_path(row), std::ios::binary | std::ios::ate);
        b.resize(size_t(f.tellg()));
        f.seekg(0);
        f.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
    }
    return b;
}

// Makes dir the game folder, in the settings as well.
bool use_game_dir(const std::string& dir) {
    if (!plat::set_game_dir(dir.c_str())) return false;
    char cwd[SETTINGS_PATHSIZE];
    uint32_t n = plat::get_current_directory(sizeof cwd, cwd);
    if (n == 0) return false;
    std::memcpy(gGameSettings.gameDirectory, cwd, n);
    std::memcpy(gGameSettings.gameDirectory + n, "\\", 2);
    return true;
}

class Layer : public vesktest::Engine {
  protected:
    std::string wav;
    bool eventsMuted_ = false;
    void SetUp() override {
        Engine::SetUp();
        eventsMuted_ = EVIsMuted();
        ASSERT_FALSE(tree_dir().empty());
        ASSERT_TRUE(use_game_dir(tree_dir()));
        gGameSettings.installType = 0;
        gGameSettings.audioQuality = 1;
        gGameSettings.speakerMode = 0;
        gGameSettings.crowdVolume = gGameSettings.soundVolume = gGameSettings.musicVolume = 100;
        gGameSettings.pbpVolume = gGameSettings.rinkSpeechVolume = 100;
        gGameSettings.ditties = 0;
        // The commentary's lines are drawn from the seed the settings carry,
        // which every start-up moves on: each test starts from the same one,
        // whichever tests ran before it in the process.
        gGameSettings.pbpSeed = 1;
        gGameOptionFlags.Clear();
        // No view of another test's match: the sound start-up raises its
        // reset event through it.
        PBP_SetMatchView(PbpMatchView{});
        ASSERT_EQ(FILESYS_init(0, 0, 0), 1);
        filetest::pool_begin(24 << 20);
        AUD_SetTickSource(test_ticks);
        gGameSetup.setup.homeTeam = 5;
        gGameSetup.setup.seed = 7;
        AUD_ClearPlayed();
    }
    void TearDown() override {
        AUD_GameSoundShutdown();
        AUD_FrontEndSoundShutdown();
        AUD_SetTickSource(nullptr);
        AUD_SetMomentumBalance(0);
        Engine::TearDown();
        FILESYS_shutdown();
        filetest::pool_end();
        plat::set_game_dir(nullptr);
        if (!wav.empty()) ds::null_set_wave_file(nullptr);
        // A test that mutes or opens the broadcaster leaves it as it found it.
        if (eventsMuted_) EVDisable();
        else EVEnable();
    }
    std::vector<int> played() {
        std::vector<int> v;
        for (int i = 0; i < AUD_PlayedCount(); ++i) v.push_back(AUD_Played(i)->event);
        return v;
    }
    // Feeds the stream voices (their file reads run on the file threads)
    // until each has its data ahead of the output, then one service period.
    bool advance(uint32_t ms) {
        for (int i = 0; i < 3000; ++i) {
            VESK_timertask(0, 0);
            bool ready = true;
            for (int c = 0; c < AUD_STREAMCHANNELS; ++c) {
                int v = AUD_StreamVoice(c);
                VeskStreamInfo info{};
                if (v < 0 || VESK_streamvoiceinfo(v, &info) < 0 || info.count == 0) continue;
                VeskStreamStatus s{};
                if (VESK_streamstatus(info.key, &s) < 0 || s.state == 3) continue;
                // Nothing handed over yet, or less than 300 ms ahead of what
                // has played while more is left: the file thread is behind.
                if (s.state == 0 || (s.submitted - s.position < 300 && s.remaining > s.submitted - s.position))
                    ready = false;
            }
            int pv = VESK_streampoolvoice(0);
            VeskStreamInfo pinfo{};
            if (pv >= 0 && VESK_streamvoiceinfo(pv, &pinfo) == 0 && pinfo.count > 0 && VESK_streamvoicequeued(pv) < 512)
                ready = false;
            if (ready) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        uint32_t steps = VESK_servicesteps();
        plat::clock_advance(ms);
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (VESK_servicesteps() == steps && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
        return VESK_servicesteps() != steps;
    }
    std::vector<int16_t> read_wav(int* rate) {
        SF_INFO info{};
        SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
        if (!f) return {};
        std::vector<int16_t> got(size_t(info.frames) * size_t(info.channels));
        sf_readf_short(f, got.data(), info.frames);
        sf_close(f);
        *rate = info.samplerate;
        return got;
    }
    void use_wav(const char* name) {
        wav = (stdfs::path(std::getenv("HOCKEY_TEST_TMP")) / name).string();
        ds::set_backend(ds::Backend::null);
        ds::null_set_wave_file(wav.c_str());
    }
};

// ---- Channels ----

TEST_F(Layer, ChannelsTakeTheSettingsPercentagesAndDuckUnderSpeech) {
    // Closed: refused and not remembered.
    EXPECT_EQ(AUD_StreamSetVolume(2, 40), -1);
    EXPECT_EQ(AUD_StreamGetVolume(2), -1);
    EXPECT_FALSE(AUD_StreamIsBusy(1));
    const struct {
        int pbp, rink, music;
    } cases[] = {{100, 100, 100}, {75, 40, 0}, {10, 90, 55}};
    for (const auto& c : cases) {
        gGameSettings.pbpVolume = c.pbp;
        gGameSettings.rinkSpeechVolume = c.rink;
        gGameSettings.musicVolume = c.music;
        AUD_GameSoundInit();
        ASSERT_TRUE(AUD_BanksLoaded());
        EXPECT_EQ(AUD_StreamGetVolume(0), c.pbp);
        EXPECT_EQ(AUD_StreamGetVolume(1), c.rink);
        EXPECT_EQ(AUD_StreamGetVolume(2), c.music);
        EXPECT_EQ(AUD_StreamGetVolume(3), 0);
        // Under speech the music loses a third, the announcer a fifth, and
        // the crowd's quiet event 16 (15, 30) plays.
        AUD_ClearPlayed();
        DMAN_DuckAudio();
        EXPECT_EQ(AUD_StreamGetVolume(2), c.music - c.music * 33 / 100);
        EXPECT_EQ(AUD_StreamGetVolume(1), c.rink - c.rink * 20 / 100);
        ASSERT_GE(AUD_PlayedCount(), 1);
        EXPECT_EQ(AUD_Played(0)->event, 16);
        EXPECT_EQ(AUD_Played(0)->words[0], 15);
        DMAN_UnduckAudio();
        EXPECT_EQ(AUD_StreamGetVolume(1), std::min(100, (c.rink - c.rink * 20 / 100) * 100 / 80));
        AUD_GameSoundShutdown();
    }
    // Percentages are clamped; a negative fade time is refused.
    AUD_FrontEndSoundInit();
    EXPECT_EQ(AUD_StreamFadeVolume(3, 130, 0), 0);
    EXPECT_EQ(AUD_StreamGetVolume(3), 100);
    EXPECT_EQ(AUD_StreamFadeVolume(3, 20, -1), -5);
    EXPECT_EQ(AUD_StreamGetVolume(3), 100);
}

TEST_F(Layer, TwoQueuedFilesAreNotNearlyDone) {
    AUD_FrontEndSoundInit();
    ASSERT_TRUE(AUD_StreamChannelsOpen());
    EXPECT_TRUE(AUD_StreamIsNearlyDone(1));
    ASSERT_EQ(AUD_StreamQueueRow(1, 241, 0), 0);
    ASSERT_EQ(AUD_StreamQueueRow(1, 241, 0), 0);
    EXPECT_TRUE(AUD_StreamIsBusy(1));
    EXPECT_FALSE(AUD_StreamIsNearlyDone(1));
    EXPECT_EQ(AUD_StreamStop(1), 0);
    EXPECT_FALSE(AUD_StreamIsBusy(1));
    EXPECT_EQ(AUD_StreamQueueRow(1, 9999, 0), -1);
}

TEST_F(Layer, TheEngineIsSetUpByTheAudioQuality) {
    VeskConfig probe;
    ASSERT_EQ(VESK_getconfig(&probe), 0);
    const struct {
        int quality, match;
        int rate, voices, period;
    } cases[] = {{0, 1, probe.minrate, 20, 20}, {1, 1, 22050, 32, 10}, {1, 0, 22050, 32, 10},
                 {2, 1, 22050, 32, 10},         {2, 0, 44100, 32, 10}};
    for (const auto& c : cases) {
        gGameSettings.audioQuality = c.quality;
        ASSERT_EQ(AUD_StartSoundLib(c.match), 0);
        VeskConfig got;
        VESK_getconfig(&got);
        EXPECT_EQ(got.set.rate, c.rate) << c.quality << " " << c.match;
        EXPECT_EQ(got.set.softvoices, c.voices) << c.quality;
        EXPECT_EQ(got.set.period, c.period) << c.quality;
        EXPECT_EQ(got.set.samplebankslots, 24);
        EXPECT_EQ(VESK_mastervolume(), 0); // the fade-in starts from silence
        AUD_StopSoundLib();
        EXPECT_FALSE(VESK_isinit());
    }
}

// ---- Events ----

TEST_F(Layer, EventFortyThreeIsThrottledAndTrackedEventsAreLimited) {
    AUD_GameSoundInit();
    ASSERT_TRUE(AUD_BanksLoaded());
    AUD_ClearPlayed();
    // {tick, what plays (-1 nothing)}
    const struct {
        uint32_t tick;
        int plays;
    } steps[] = {{2000, 43}, {2010, 43}, {2020, 43}, {2030, 37}, {2031, -1}, {2129, -1},
                 {2131, 43}, {2200, 43}, {2210, 43}, {2240, 43}};
    for (const auto& s : steps) {
        g_tick = s.tick;
        int before = AUD_PlayedCount();
        AUD_PlayEvent(43);
        if (s.plays < 0) {
            EXPECT_EQ(AUD_PlayedCount(), before) << "tick " << s.tick;
        } else {
            ASSERT_EQ(AUD_PlayedCount(), before + 1) << "tick " << s.tick;
            EXPECT_EQ(AUD_Played(before)->event, s.plays) << "tick " << s.tick;
        }
    }
    // The crowd holds one slot; nine more fill the table; the eleventh is refused.
    int slots = 1;
    std::set<int> got;
    while (slots < AUD_TRACKED) {
        int s = AUD_StartTrackedEvent(mkdata::SND_MURMUR);
        ASSERT_GE(s, 0);
        ASSERT_LT(s, AUD_TRACKED);
        got.insert(s);
        ++slots;
    }
    EXPECT_EQ(got.size(), size_t(AUD_TRACKED - 1));
    int before = AUD_PlayedCount();
    EXPECT_EQ(AUD_StartTrackedEvent(mkdata::SND_MURMUR), AUD_TRACKED);
    EXPECT_EQ(AUD_PlayedCount(), before);
    const int32_t w[1] = {5};
    EXPECT_FALSE(AUD_UpdateTrackedEvent(AUD_TRACKED, 1, w));
    EXPECT_FALSE(AUD_StopTrackedEvent(-1));
    EXPECT_TRUE(AUD_StopTrackedEvent(*got.begin()));
    EXPECT_FALSE(AUD_StopTrackedEvent(*got.begin()));
    EXPECT_EQ(AUD_StartTrackedEvent(mkdata::SND_MURMUR), *got.begin());
}

TEST_F(Layer, ModuleVariablesFollowTheVolumeSettings) {
    AUD_GameSoundInit();
    const struct {
        int crowd, sound, music;
        int v0, v2, v3;
    } cases[] = {{100, 100, 100, 65, 114, 127}, {50, 50, 50, 32, 57, 79}, {0, 0, 0, 0, 0, 0}, {10, 80, 70, 6, 91, 110}};
    for (const auto& c : cases) {
        gGameSettings.crowdVolume = c.crowd;
        gGameSettings.soundVolume = c.sound;
        gGameSettings.musicVolume = c.music;
        AUD_PlayEvent(mkdata::SND_CLICK);
        EXPECT_EQ(AUD_ModuleVar(0), c.v0);
        EXPECT_EQ(AUD_ModuleVar(1), c.v0);
        EXPECT_EQ(AUD_ModuleVar(2), c.v2);
        EXPECT_EQ(AUD_ModuleVar(3), c.v3);
    }
}

TEST_F(Layer, SourcesLieAroundTheListener) {
    const float cam[3] = {0, 0, -100}, target[3] = {0, 0, 0};
    const struct {
        float heading, pitch;
        float x, y, z;
        int angle, distance;
    } cases[] = {
        {0, 0, 0, 0, 100, 0x0000, 40},          // ahead
        {0, 0, 100, 0, -100, 0x4000, 20},       // right
        {0, 0, 0, 0, -300, 0x8000, 40},         // behind
        {0, 0, -100, 0, -100, 0xC000, 20},      // left
        {1.5707963f, 0, 0, 0, 100, 0x4000, 40}, // a quarter turn of heading
        {0, 1.0471976f, 0, 0, 100, 0, 30},      // pitched 60 degrees: the point halfway to the target
        {0, 0, 0, 0, 100000, 0, 1000},          // far: at most 1000
    };
    for (const auto& c : cases) {
        AUD_SetListener(cam, target, c.heading, c.pitch);
        int angle = -1, distance = -1;
        AUD_GetSourceAngleDistance(c.x, c.y, c.z, &angle, &distance);
        EXPECT_NEAR(angle, c.angle, 1) << c.x << "," << c.z << " heading " << c.heading;
        EXPECT_EQ(distance, c.distance) << c.x << "," << c.z;
    }
    // Intensity and the level curve.
    EXPECT_EQ(AUD_EventIntensity(60, 20), 1000);
    EXPECT_EQ(AUD_EventIntensity(50, 28), 500);
    EXPECT_EQ(AUD_EventIntensity(9, 52), 200);
    EXPECT_EQ(AUD_EventIntensity(3, 7), 1000);
    EXPECT_EQ(AUD_LevelCurve(-30), 0);
    EXPECT_EQ(AUD_LevelCurve(-5), 500);
    EXPECT_EQ(AUD_LevelCurve(10), 800);
    EXPECT_EQ(AUD_LevelCurve(40), 1000);
}

TEST_F(Layer, MasterVolumeRampsFromWhereItIsAndTheArenaPicksItsBank) {
    AUD_GameSoundInit();
    g_tick = 5000;
    AUD_FadeMasterVolume(100);
    for (g_tick = 5000; g_tick <= 5100; g_tick += 10) AUD_VolumeTask(0, 0);
    EXPECT_EQ(AUD_MasterLevel(), 127);
    // Lowered to half: never below the new level on the way, there after 100 ticks.
    AUD_FadeMasterVolume(50);
    int lowest = 127;
    for (g_tick = 5110; g_tick <= 5210; g_tick += 10) {
        AUD_VolumeTask(0, 0);
        lowest = std::min(lowest, AUD_MasterLevel());
    }
    EXPECT_EQ(lowest, 63);
    EXPECT_EQ(AUD_MasterLevel(), 63);
    EXPECT_EQ(VESK_mastervolume(), 63);

    const struct {
        int arena, low;
        const char* name;
    } banks[] = {{0, 0, "ZH00.ABK"}, {29, 1, "ZH29_LOW.ABK"}, {31, 0, "ZH13.ABK"},
                 {34, 0, "HORNS.ABK"}, {63, 1, "HORNS_LOW.ABK"}, {95, 0, "ZH31.ABK"}};
    for (const auto& b : banks) {
        char name[32];
        AUD_ArenaBankName(b.arena, b.low, name, sizeof name);
        if (b.arena == 95) {
            EXPECT_STREQ(name, "ZH13.ABK"); // only the low six bits count
        } else {
            EXPECT_STREQ(name, b.name);
        }
    }
}

TEST_F(Layer, TheCrowdFollowsMomentum) {
    AUD_GameSoundInit();
    const struct {
        int balance, home, away;
    } cases[] = {{0, 120, 0}, {1000, 511, 0}, {500, 316, 0}, {-500, 120, 256}, {-2000, 120, 511}};
    for (const auto& c : cases) {
        AUD_SetMomentumBalance(c.balance);
        AUD_UpdateCrowd();
        int home = -1, away = -1;
        AUD_CrowdLevels(&home, &away);
        EXPECT_EQ(home, c.home) << c.balance;
        EXPECT_EQ(away, c.away) << c.balance;
    }
}

TEST_F(Layer, TheArenaTunePlaysAMinuteApartWhileThePuckIsCarried) {
    AUD_GameSoundInit();
    AudGameEventCall carry{37, 3, -1, 0, 0, {}};
    // A level score early in the game: no tune however long the carry.
    const MatchBlock keep = gMatch;
    gMatch.period = 0;
    gTeams[0].goals = gTeams[1].goals = 0;
    g_tick = 1000;
    AUD_GameEventCue(carry);
    for (; g_tick < 1000 + 90 * 120; g_tick += 4) AUD_GameEventCue(carry);
    EXPECT_FALSE(AUD_ArenaTunePlaying());
    // A side ahead: the organ plays.
    gTeams[0].goals = 1;
    AUD_ResetMatchState();
    AUD_GameSoundShutdown();
    AUD_GameSoundInit();
    g_tick = 10000;
    AUD_GameEventCue(carry); // the clock starts
    std::vector<std::pair<uint32_t, bool>> changes;
    bool playing = false;
    for (g_tick = 10000; g_tick < 10000 + 150 * 120; g_tick += 4) {
        AUD_GameEventCue(carry);
        if (AUD_ArenaTunePlaying() != playing) changes.push_back({g_tick - 10000, playing = !playing});
    }
    gTeams[0].goals = 0;
    gMatch = keep;
    // On after a minute, off after 10-14 s, on a minute later.
    ASSERT_GE(changes.size(), 3u);
    EXPECT_TRUE(changes[0].second);
    EXPECT_NEAR(double(changes[0].first), 60 * 120, 8);
    uint32_t span = changes[1].first - changes[0].first;
    EXPECT_GE(span, 10u * 120);
    EXPECT_LE(span, 14u * 120 + 4);
    EXPECT_NEAR(double(changes[2].first - changes[1].first), 60 * 120, 8);
    // The tune's start: event 17 with (0, the home team, 0, 127).
    const AudPlayed* start = nullptr;
    for (int i = 0; i < AUD_PlayedCount(); ++i)
        if (AUD_Played(i)->event == mkdata::SND_TUNE) start = AUD_Played(i);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->words[1], 5);
    EXPECT_EQ(start->words[3], 127);
}

TEST_F(Layer, PresentationEventsKeepAtMostTwoSoundsTheNewestSecond) {
    EVInit();
    EVEnable();
    AUD_GameSoundInit(); // its listeners join the broadcaster
    AUD_ClearPlayed();
    // {type, value, the event started (-1 none)}: a third waits until 11
    // stops the oldest, then 24 may start.
    const struct {
        int type, value, event;
    } steps[] = {{0, 5, 90}, {1, 6, 91}, {2, 7, -1}, {11, 8, -1}, {24, 9, 132}, {22, 0, 121}, {3, 1, 86}, {35, 0, 119}};
    for (const auto& st : steps) {
        int before = AUD_PlayedCount();
        EVBroadcast(0, nullptr, 12, st.type, st.value);
        if (st.event < 0) {
            EXPECT_EQ(AUD_PlayedCount(), before) << "type " << st.type;
            continue;
        }
        ASSERT_GT(AUD_PlayedCount(), before) << "type " << st.type;
        const AudPlayed* p = AUD_Played(before);
        EXPECT_EQ(p->event, st.event) << "type " << st.type;
        if (st.type < 9 || st.type == 24) {
            EXPECT_EQ(p->words[0], st.value);
        }
    }
    EVDisable();
}

// ---- Stings ----

TEST_F(Layer, StingPicksNeverRepeatUntilTheCategoryCycles) {
    AUD_GameSoundInit();
    ASSERT_TRUE(DITTY_Loaded());
    // Category 18 (generic) holds eight stings: eight picks are eight stings.
    std::set<int> seen;
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(seen.insert(DITTY_Pick(18)).second) << "pick " << i;
    // The ninth starts a new cycle, which again has no repeat.
    std::set<int> again;
    for (int i = 0; i < 8; ++i) again.insert(DITTY_Pick(18));
    EXPECT_EQ(again, seen);
    // An empty category (38) falls back to the generic one.
    EXPECT_EQ(seen.count(DITTY_Pick(38)), 1u);
    // The sting music is a stream of streams, one at each offset.
    char path[GAMEFILE_PATHSIZE];
    ASSERT_EQ(GAMEFILE_ResolvePath(path, sizeof path, 247), 0);
    std::string native;
    ASSERT_TRUE(plat::native_path(path, &native));
    std::ifstream f(native, std::ios::binary);
    std::vector<char> music((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GT(music.size(), 100000u);
    for (int i = 0; i < 8; ++i) {
        DITTY_Play(18);
        for (int k = 0; k < DITTY_QueuedCount(); ++k) {
            size_t at = std::stoul(DITTY_Queued(k));
            ASSERT_LT(at + 4, music.size());
            EXPECT_EQ(std::string(&music[at], 4), "SCHl") << at;
        }
    }
}

TEST_F(Layer, StingsFollowTheRulesOfCategoryAnnouncerAndSetting) {
    AUD_GameSoundInit();
    ASSERT_TRUE(DITTY_Loaded());
    // Category 10 queues one sting, 19 three, others four; 17 none.
    EXPECT_EQ(DITTY_Play(10), 0);
    EXPECT_EQ(DITTY_QueuedCount(), 1);
    EXPECT_EQ(DITTY_Play(19), 0);
    EXPECT_EQ(DITTY_QueuedCount(), 3);
    EXPECT_EQ(DITTY_Play(14), 0);
    EXPECT_EQ(DITTY_QueuedCount(), 4);
    EXPECT_EQ(DITTY_Play(17), 1);
    EXPECT_EQ(DITTY_QueuedCount(), 0);
    EXPECT_TRUE(AUD_StreamIsBusy(2));
    AUD_StreamStop(2);

    // While the announcer speaks only a home goal's sting plays, and it cuts him off.
    ASSERT_EQ(AUD_StreamQueueRow(1, 241, 0), 0);
    ASSERT_TRUE(AUD_StreamIsBusy(1));
    for (int c : {10, 14, 18, 30, 1}) {
        EXPECT_EQ(DITTY_Play(c), 1) << c;
        EXPECT_EQ(DITTY_QueuedCount(), 0) << c;
    }
    EXPECT_TRUE(AUD_StreamIsBusy(1));
    EXPECT_EQ(DITTY_Play(19), 0);
    EXPECT_EQ(DITTY_QueuedCount(), 3);
    EXPECT_FALSE(AUD_StreamIsBusy(1));
    AUD_StreamStop(2);

    // "Always" user stings with no folders: only the cup presentation plays.
    gGameSettings.ditties = 1;
    for (int c = 0; c < DITTY_CATEGORIES; ++c) {
        if (c == 1) continue; // the home team's own sting comes before the setting
        EXPECT_EQ(DITTY_Play(c), c == 10 ? 0 : 1) << c;
    }
}

TEST_F(Layer, AUserDittiesTreeGivesUserStings) {
    // USER\ditties\<category>: good streams, a text file and an empty one,
    // in a copy of the tree of the test's own.
    const std::string game = testtree::private_copy(tree_dir(), "ditties");
    ASSERT_FALSE(game.empty());
    ASSERT_TRUE(use_game_dir(game));
    stdfs::path user = stdfs::path(game) / "USER" / "ditties";
    stdfs::create_directories(user / "FIGHT");
    stdfs::create_directories(user / "GENERIC");
    mkdata::Bytes stream = mkdata::snd_pcm_stream({std::vector<int16_t>(2205, 3000)});
    auto put = [](const stdfs::path& p, const mkdata::Bytes& b) {
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    };
    put(user / "FIGHT" / "a.asf", stream);
    put(user / "FIGHT" / "b.asf", stream);
    put(user / "FIGHT" / "notes.asf", mkdata::Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    put(user / "FIGHT" / "empty.asf", {});
    put(user / "GENERIC" / "g.asf", stream);
    AUD_GameSoundInit();
    // The queued stings stream from these files: the sound goes down before
    // they do, or the stream thread may open one that is gone.
    struct Cleanup {
        stdfs::path p;
        ~Cleanup() {
            AUD_GameSoundShutdown();
            stdfs::remove_all(p);
        }
    } cleanup{user};
    ASSERT_TRUE(DITTY_Loaded());
    EXPECT_EQ(DITTY_UserCount(15), 2); // the two bad files are skipped
    EXPECT_EQ(DITTY_UserCount(18), 1);
    gGameSettings.ditties = 1;
    std::set<std::string> fights;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(DITTY_Play(15), 0);
        ASSERT_EQ(DITTY_QueuedCount(), 1);
        fights.insert(stdfs::path(DITTY_Queued(0)).filename().string());
        std::string q = DITTY_Queued(0);
        EXPECT_NE(q.find("FIGHT"), std::string::npos) << q;
    }
    EXPECT_EQ(fights.size(), 2u); // both before either repeats
    // A club category without its own folder falls back to the generic one;
    // the goal categories do not.
    ASSERT_EQ(DITTY_Play(0), 0);
    EXPECT_NE(std::string(DITTY_Queued(0)).find("GENERIC"), std::string::npos);
    EXPECT_EQ(DITTY_Play(17), 1);
}

TEST_F(Layer, ADamagedStingTableLeavesTheGameWithoutStings) {
    AUD_GameSoundInit();
    ASSERT_TRUE(DITTY_Loaded());
    DITTY_Unload();
    EXPECT_EQ(DITTY_Play(18), 1);
    EXPECT_EQ(DITTY_Pick(18), -1);
}

TEST_F(Layer, DamagedSoundFilesAreNamedAndLeftOut) {
    // A second tree: a bank of garbage and a sting table
    // whose counts run past its end.
    const char* base = std::getenv("HOCKEY_TEST_TMP");
    std::string templ = (stdfs::path(base) / "damagedXXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    {
        mkdata::GameTree tree(templ);
        std::string error;
        ASSERT_TRUE(mkdata::build_sound(tree, &error)) << error;
        tree.put_in_archive(17, "HECKLE.ABK", mkdata::Bytes(100, 0x5A));
        std::vector<uint8_t> ditties(45 * 4, 0);
        ditties[4] = 43;
        ditties[8] = 200; // category 0 claims 200 stings
        tree.put_in_archive(17, "ditties.dat", ditties);
        ASSERT_TRUE(tree.finish());
    }
    ASSERT_TRUE(use_game_dir(templ));
    testing::internal::CaptureStderr();
    AUD_GameSoundInit();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("AUD_LoadBanks - HECKLE.ABK refused"), std::string::npos) << said;
    EXPECT_NE(said.find("DITTY_Load - ditties.dat file is bad"), std::string::npos) << said;
    // The rest plays: the crowd runs, a click plays, no sting is offered.
    EXPECT_TRUE(AUD_BanksLoaded());
    EXPECT_FALSE(DITTY_Loaded());
    EXPECT_EQ(DITTY_Play(18), 1);
    AUD_ClearPlayed();
    AUD_PlayEvent(mkdata::SND_CLICK);
    EXPECT_EQ(AUD_PlayedCount(), 1);
    AUD_GameSoundShutdown();
    std::error_code ec;
    stdfs::remove_all(templ, ec);
}

// ---- The whole: front end and match through the null device ----

double rms(const std::vector<int16_t>& s, size_t from, size_t to) {
    double sum = 0;
    to = std::min(to, s.size());
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

TEST_F(Layer, TheFrontEndPlaysItsMenuTune) {
    use_wav("frontend.wav");
    AUD_FrontEndSoundInit();
    ASSERT_TRUE(AUD_BanksLoaded());
    // The front end starts its tune on channel 1, as its menu-music picker does.
    ASSERT_EQ(AUD_StreamSetVolume(1, 100), 0);
    ASSERT_EQ(AUD_StreamQueueRow(1, 241, 0), 0);
    for (int ms = 0; ms < 3000; ms += 10) {
        g_tick += 1;
        AUD_VolumeTask(0, 0);
        ASSERT_TRUE(advance(10));
    }
    AUD_FrontEndSoundShutdown();
    int rate = 0;
    auto s = read_wav(&rate);
    ASSERT_EQ(rate, 22050); // quality 1
    ASSERT_GE(s.size(), size_t(2 * 22050 * 29 / 10));
    // Music from the first half second on, at the level it was made at.
    for (int sec = 0; sec < 3; ++sec) {
        size_t from = size_t(2 * rate * sec) + (sec == 0 ? size_t(rate) : 0), to = size_t(2 * rate * (sec + 1));
        double level = rms(s, from, to);
        EXPECT_GT(level, 600) << "second " << sec;
        EXPECT_LT(level, 8000) << "second " << sec;
    }
}


class LayerMatch : public Layer {
  public:
    // Two seconds of a match: the crowd's bed, a goal by the home side at
    // 1 s (horn and sting), crowd levels moving with momentum.
    std::vector<int16_t> run(const char* name, int* rate, int* goalms) {
        use_wav(name);
        // The null device's cursor follows the clock: the same start, the
        // same frames in each service period.
        plat::clock_use_manual(0);
        g_tick = 1000;
        AUD_GameSoundInit();
        EXPECT_TRUE(AUD_BanksLoaded());
        AUD_FadeMasterVolume(100);
        *goalms = 1000;
        for (int ms = 0; ms < 2500; ms += 10) {
            if (ms % 80 == 0) ++g_tick, ++g_tick;
            g_tick += 1;
            AUD_VolumeTask(0, 0);
            if (ms == *goalms) {
                AudGameEventCall goal{6, 3, -1, 0, 0, {}};
                goal.context[4] = 0; // the home side scores
                EXPECT_EQ(AUD_GameEventCue(goal), AUD_CUE_ANSWER | 6);
            }
            if (ms == 600) AUD_SetMomentumBalance(400);
            if (!advance(10)) ADD_FAILURE() << "no service step at " << ms;
        }
        AUD_GameSoundShutdown();
        return read_wav(rate);
    }
};

TEST_F(LayerMatch, AMatchSoundsContinuousHornsAfterAGoalNeverClipsAndRepeats) {
    int rate = 0, goalms = 0;
    auto a = run("match_a.wav", &rate, &goalms);
    ASSERT_EQ(rate, 22050);
    ASSERT_GT(a.size(), size_t(2 * rate * 2));
    // The bed: no 50 ms without sound once the crowd has started (its
    // stream's first read and the master volume's rise take the first 300 ms).
    const size_t window = size_t(rate) * 50 / 1000;
    size_t silent = 0, longest = 0;
    for (size_t f = size_t(rate) * 3 / 10; f < a.size() / 2; ++f) {
        bool quiet = std::abs(int(a[2 * f])) < 8 && std::abs(int(a[2 * f + 1])) < 8;
        silent = quiet ? silent + 1 : 0;
        longest = std::max(longest, silent);
    }
    EXPECT_LT(longest, window);
    // Nothing at full scale.
    int peak = 0;
    for (int16_t v : a) peak = std::max(peak, std::abs(int(v)));
    EXPECT_LT(peak, 32767);
    // The goal horn: its chord's energy (G, B, D) rises within 200 ms of the goal.
    auto chord = [&](size_t from_ms) {
        size_t from = size_t(rate) * from_ms / 1000, n = size_t(rate) / 10;
        double e = 0;
        for (double f : {196.0, 246.9, 293.7}) {
            double re = 0, im = 0;
            for (size_t i = 0; i < n; ++i) {
                double v = a[2 * (from + i)];
                re += v * std::cos(2 * M_PI * f * double(i) / rate);
                im += v * std::sin(2 * M_PI * f * double(i) / rate);
            }
            e += std::sqrt(re * re + im * im) / double(n);
        }
        return e;
    };
    double before = chord(size_t(goalms) - 200), after = chord(size_t(goalms) + 100);
    EXPECT_GT(after, 4 * before) << before << " -> " << after;
    std::vector<int> ev;
    for (int i = 0; i < AUD_PlayedCount(); ++i) ev.push_back(AUD_Played(i)->event);
    EXPECT_NE(std::find(ev.begin(), ev.end(), mkdata::SND_GOALHORN), ev.end());
    // The same run again gives the same bytes.
    AUD_ClearPlayed();
    int goalms2 = 0;
    auto b = run("match_b.wav", &rate, &goalms2);
    size_t first = 0;
    while (first < std::min(a.size(), b.size()) && a[first] == b[first]) ++first;
    EXPECT_TRUE(a == b) << "the two runs differ from frame " << first / 2 << " of " << a.size() / 2 << " / "
                        << b.size() / 2;
}


// ---- Commentary ----

TEST_F(Layer, TheCommentatorSpeaksTheChosenPhraseOnChannelZero) {
    gGameSetup.setup.team[0].word0 = 18;
    gGameSetup.setup.team[1].word0 = 19;
    gGameSetup.setup.gameMode = 0;
    AUD_GameSoundInit();
    ASSERT_TRUE(PBP_IsStarted());
    EXPECT_EQ(PBP_TeamSpeechId(0), 142);
    EXPECT_EQ(PBP_TeamSpeechId(1), 141);
    // The index holds n phrase banks (kind 2, ids 0..n-1) after the three
    // team entries; both teams are named (the rival pair by their own ids).
    int count = 0;
    const SpeechBankEntry* table = PBP_BankTable(&count);
    const int n = count - (3 + 40 + 40 + 40 + 2 + 3 + 40);
    EXPECT_GT(n, 60);
    EXPECT_EQ(PBP_BankCount(), 30 + 10 + n + 128);
    EXPECT_NE(table[0].header, nullptr);
    EXPECT_NE(table[1].header, nullptr);
    for (int i = 3; i < 3 + n; ++i) EXPECT_NE(table[i].header, nullptr) << i;
    // Without names in the request each line falls back to its words alone:
    // every segment is a stream of the bank file with a voice in it.
    for (int ev : {5, 54, 77}) {
        SPEECH_PostToken(uint32_t(ev), {});
        EXPECT_GE(PBP_Service(), 1) << ev;
        EXPECT_EQ(PBP_LastEvent(), ev);
        std::vector<int16_t> said = mkdata::speech_stream_samples(speech_file(235), PBP_LastOffset());
        EXPECT_GT(said.size(), 22050u / 5) << ev;
        int peak = 0;
        for (int16_t v : said) peak = std::max(peak, std::abs(int(v)));
        EXPECT_GT(peak, 8000) << ev;
        AudStreamInfo info{};
        ASSERT_EQ(AUD_StreamGetInfo(0, &info), 0);
        EXPECT_GE(info.count, 1);
    }
    EXPECT_EQ(PBP_Service(), 0); // nothing left to say
    // The play zone and play state follow the match on timers of 10 ticks,
    // which go with the commentary.
    auto timer_period = [](TIMERTASKFUNC fn) {
        for (int i = 0; i < TIMER_MAXTASKS; ++i)
            if (TIMER_gettask(i)->function == fn) return TIMER_gettask(i)->period;
        return -1;
    };
    EXPECT_EQ(timer_period(PBP_PlayZoneTimer), 10);
    EXPECT_EQ(timer_period(PBP_PlayStateTimer), 10);
    AUD_GameSoundShutdown();
    EXPECT_FALSE(PBP_IsStarted());
    EXPECT_EQ(PBP_Service(), 0);
    EXPECT_EQ(timer_period(PBP_PlayZoneTimer), -1);
    EXPECT_EQ(timer_period(PBP_PlayStateTimer), -1);
}

TEST_F(Layer, AColourLineIsSaidRightAfterItsPlayLineAheadOfNewerLines) {
    // The penalty's line (8, or 211 for two players) and then its colour
    // line 160, posted together; a newer line of higher priority (25) comes
    // before the next service. The colour line is asked for only once its
    // play line has been said, and is not passed over for the newer one.
    gGameSetup.setup.gameMode = 0;
    AUD_GameSoundInit();
    ASSERT_TRUE(PBP_IsStarted());
    struct {
        int play, colour;
    } cases[] = {{8, 160}, {211, 160}, {4, 78}, {7, 163}};
    for (const auto& c : cases) {
        SPCH_clearqueue();
        SPEECH_PostToken(uint32_t(c.play), {});
        SPEECH_PostToken(uint32_t(c.colour), {1});
        PBP_Service();
        SPEECH_PostToken(25, {});
        std::vector<int> said{PBP_LastEvent()};
        for (int i = 0; i < 3 && PBP_Service() > 0; ++i) said.push_back(PBP_LastEvent());
        EXPECT_EQ(said, (std::vector<int>{c.play, c.colour, 25})) << c.play;
    }
}

TEST_F(Layer, TheMatchStartUpResetsTheOnceAMatchLinesAndForwardsSpeechByGameMode) {
    // The reset event goes out through the commentary's view of the match;
    // speech tokens reach the scheduler in every game mode but 4.
    static std::vector<int> raised;
    PbpMatchView view{};
    view.raise = [](int id, int, int) { raised.push_back(id); };
    for (int mode : {0, 4}) {
        raised.clear();
        PBP_SetMatchView(view);
        gGameSetup.setup.gameMode = uint8_t(mode);
        AUD_GameSoundInit();
        ASSERT_TRUE(PBP_IsStarted());
        EXPECT_EQ(raised, std::vector<int>{23}) << mode;
        SPCH_clearqueue();
        SPEECH_PostToken(5, {});
        EXPECT_EQ(SPCH_queuedheads(0), mode == 4 ? 0 : 1) << mode;
        AUD_GameSoundShutdown();
    }
}

TEST_F(Layer, HardShotsAndFlattenedCarriersZoomTheGameCamera) {
    plat::clock_use_manual(0);
    AUD_GameSoundInit();
    CAMMAN_ResetEffects();
    int32_t camera = 5, zoom = 1, flip = 0;
    CAMMAN_BindSettings(&camera, &zoom, 0, &flip);
    CAMMAN_Init(nullptr);
    CAMMAN_SetGameCamera(0);
    auto frames = [](int n) {
        for (int i = 0; i < n; ++i) {
            plat::clock_advance(33);
            CAMMAN_Update();
        }
    };
    frames(2);
    const struct {
        int event;
        std::vector<int> presets; // the zoom running after the cue
    } cases[] = {{159, {1, 2}}, {160, {-1}}, {167, {5}}, {162, {-1}}, {167, {5}}, {164, {-1}},
                 {167, {5}}, {166, {-1}}, {167, {5}}, {168, {-1}}};
    for (const auto& c : cases) {
        AUD_GameEventCue(AudGameEventCall{c.event, -1, -1, 0, 0, {}});
        const int preset = CAMMAN_GetSlot(0).zoomPreset;
        EXPECT_NE(std::find(c.presets.begin(), c.presets.end(), preset), c.presets.end()) << c.event << ": " << preset;
        // The zoom-out runs its course before the next zoom may start.
        frames(120);
    }
}

TEST_F(Layer, ALineAskedForWhileTheCommentatorTalksWaitsForHisLastWord) {
    // Pairs of lines where the second arrives while the first is still being
    // said, by either speaker and at either priority: the second is queued
    // behind the first on the one voice of channel 0, never started over it
    // nor in its place. Only lines that are always said (chance 100).
    gGameSetup.setup.gameMode = 0;
    AUD_GameSoundInit();
    ASSERT_TRUE(PBP_IsStarted());
    struct {
        int first, second;
        std::vector<int32_t> values; // the second line's
    } cases[] = {{8, 158, {}}, {25, 5, {}}, {54, 8, {}}, {5, 77, {1}}, {28, 61, {}}};
    for (const auto& c : cases) {
        SPCH_clearqueue();
        SPCH_forgetlast();
        AUD_StreamStop(0);
        SPEECH_PostToken(uint32_t(c.first), {});
        ASSERT_GE(PBP_Service(), 1) << c.first;
        AudStreamInfo talking{};
        ASSERT_EQ(AUD_StreamGetInfo(0, &talking), 0);
        ASSERT_TRUE(AUD_StreamIsBusy(0)) << c.first;
        const int voice = AUD_StreamVoice(0);
        SPEECH_PostToken(uint32_t(c.second), int(c.values.size()), c.values.data());
        ASSERT_GE(PBP_Service(), 1) << c.second;
        EXPECT_EQ(PBP_LastEvent(), c.second);
        AudStreamInfo after{};
        ASSERT_EQ(AUD_StreamGetInfo(0, &after), 0);
        EXPECT_EQ(AUD_StreamVoice(0), voice) << c.first << " then " << c.second;
        EXPECT_EQ(after.key, talking.key) << c.first << " then " << c.second; // still on the first line
        EXPECT_GT(after.count, talking.count) << c.first << " then " << c.second;
    }
}

TEST_F(Layer, WhileTheCameraCoversAPlayerOnlySavesAndGoalsAreHeard) {
    gGameSetup.setup.gameMode = 0;
    AUD_GameSoundInit();
    ASSERT_TRUE(PBP_IsStarted());
    CAMMAN_ResetEffects();
    int32_t camera = 5, zoom = 1, flip = 0;
    CAMMAN_BindSettings(&camera, &zoom, 0, &flip);
    CAMMAN_Init(nullptr);
    CAMMAN_SetGameCamera(0);
    CAMMAN_SetPlayerCoverage(0, 3, CVector3(0, 0, 1));
    ASSERT_TRUE(CAMMAN_IsCoverageRunning());
    struct {
        int event;
        bool heard;
    } cases[] = {{54, false}, {4, true}, {5, true}, {77, true}, {25, false}};
    for (const auto& c : cases) {
        SPCH_clearqueue();
        AUD_StreamStop(0);
        const int before = PBP_LastEvent();
        SPEECH_PostToken(uint32_t(c.event), {});
        PBP_Service();
        EXPECT_EQ(PBP_LastEvent() == c.event, c.heard) << c.event << " after " << before;
        AudStreamInfo info{};
        ASSERT_EQ(AUD_StreamGetInfo(0, &info), 0);
        EXPECT_EQ(info.count > 0, c.heard) << c.event;
    }
    // Back on the game camera everything is heard again.
    CAMMAN_SetGameCamera(0);
    SPCH_clearqueue();
    SPEECH_PostToken(54, {});
    PBP_Service();
    EXPECT_EQ(PBP_LastEvent(), 54);
    CAMMAN_Shutdown();
    CAMMAN_BindSettings(nullptr, nullptr, 0, nullptr);
}

TEST(PlayByPlayIds, TeamSpeechIds) {
    auto setup = std::make_unique<GameSetupRecord>();
    struct {
        int home, away, number, want0, want1;
    } cases[] = {
        {18, 19, 0, 142, 141}, {19, 18, 0, 141, 142}, {18, 5, 0, 18, 5}, {54, 55, 7, 106, 106}, {54, 3, 0, 54, 3},
    };
    for (const auto& c : cases) {
        setup->team[0].word0 = uint32_t(c.home);
        setup->team[1].word0 = uint32_t(c.away);
        setup->team[0].word4 = setup->team[1].word4 = uint32_t(c.number) << 22;
        EXPECT_EQ(PBP_TeamSpeechIdOf(*setup, 0), c.want0) << c.home << "/" << c.away;
        EXPECT_EQ(PBP_TeamSpeechIdOf(*setup, 1), c.want1) << c.home << "/" << c.away;
    }
    EXPECT_EQ(PBP_TeamSpeechIdOf(*setup, 2), -1);

    // The user team: the one side with human users.
    gGameSetup.setup.team[0].word0 = 3, gGameSetup.setup.team[1].word0 = 8;
    static int users[2];
    PbpMatchView view{};
    view.sideUsers = [](int side) { return users[side]; };
    PBP_SetMatchView(view);
    const int want[4] = {-1, 3, 8, -1}; // none, home, away, both
    for (int i = 0; i < 4; ++i) {
        users[0] = i & 1, users[1] = i >> 1 & 1;
        EXPECT_EQ(PBP_UserTeamSpeechId(), want[i]) << i;
    }
    PBP_SetMatchView({});
}

uint32_t g_firstOffset = 0;

class CommentedMatch : public Layer {
  public:
    // Two seconds of a match with a goal at 1 s that the commentator calls,
    // the frame loop's service and ducking every 10 ms.
    std::vector<int16_t> run(const char* name, int* rate, int* duckedms) {
        use_wav(name);
        plat::clock_use_manual(0);
        g_tick = 1000;
        gGameSetup.setup.gameMode = 0;
        g_firstOffset = UINT32_MAX;
        SPEECH_SetStartLog([](int db, int, uint32_t offset) {
            if (db == 0 && g_firstOffset == UINT32_MAX) g_firstOffset = offset;
        });
        AUD_GameSoundInit();
        EXPECT_TRUE(PBP_IsStarted());
        AUD_FadeMasterVolume(100);
        *duckedms = -1;
        for (int ms = 0; ms < 2000; ms += 10) {
            if (ms % 80 == 0) ++g_tick, ++g_tick;
            g_tick += 1;
            AUD_VolumeTask(0, 0);
            if (ms == 1000) SPEECH_PostToken(5, {});
            if (PBP_IsEnabled()) {
                if (PBP_HasRequest()) PBP_Service();
                if (AUD_StreamIsBusy(0))
                    DMAN_DuckAudio();
                else
                    DMAN_UnduckAudio();
            }
            if (*duckedms < 0 && DMAN_IsDucked()) *duckedms = ms;
            if (!advance(10)) ADD_FAILURE() << "no service step at " << ms;
        }
        AUD_GameSoundShutdown();
        SPEECH_SetStartLog(nullptr);
        return read_wav(rate);
    }
};

TEST_F(CommentedMatch, TheGoalIsCalledUnderADuckedCrowdAndTheRunRepeats) {
    int rate = 0, ducked = 0;
    auto a = run("speech_a.wav", &rate, &ducked);
    ASSERT_EQ(rate, 22050);
    ASSERT_GT(a.size(), size_t(2 * rate * 19 / 10));
    EXPECT_GE(ducked, 1000);
    EXPECT_LE(ducked, 1050);
    // The first words' first 90 ms, found in the left channel by normalised
    // correlation: well matched within 300 ms of the goal, nowhere before.
    ASSERT_NE(g_firstOffset, UINT32_MAX);
    std::vector<int16_t> phrase = mkdata::speech_stream_samples(speech_file(235), g_firstOffset);
    ASSERT_GT(phrase.size(), 2000u);
    phrase.resize(2000);
    double pp = 0;
    for (int16_t v : phrase) pp += double(v) * v;
    auto match = [&](size_t lag) {
        double ap = 0, aa = 0;
        for (size_t i = 0; i < phrase.size(); ++i) {
            double v = a[2 * (lag + i)];
            ap += v * phrase[i], aa += v * v;
        }
        return aa > 0 ? ap / std::sqrt(aa * pp) : 0.0;
    };
    size_t goal = size_t(rate);
    double before = 0, after = 0;
    size_t best = 0;
    for (size_t lag = goal - size_t(rate) / 2; lag < goal + size_t(rate) * 3 / 10; ++lag) {
        double m = match(lag);
        if (lag < goal) before = std::max(before, m);
        else if (m > after) after = m, best = lag;
    }
    EXPECT_GT(after, 0.6) << "best at " << (best - goal) * 1000 / size_t(rate) << " ms";
    EXPECT_LT(before, 0.3);
    // The voice stands well above the bed, and nothing reaches full scale.
    int peak = 0;
    for (int16_t v : a) peak = std::max(peak, std::abs(int(v)));
    EXPECT_LT(peak, 32767);
    double speech = 0, bed = 0;
    const size_t said = std::min(a.size() / 2, best + size_t(rate) * 4 / 10);
    for (size_t f = best; f < said; ++f) speech += double(a[2 * f]) * a[2 * f];
    for (size_t f = goal - size_t(rate) / 2; f < goal; ++f) bed += double(a[2 * f]) * a[2 * f];
    speech = std::sqrt(speech / double(said - best));
    bed = std::sqrt(bed / double(rate / 2));
    EXPECT_GT(speech, 4 * bed) << speech << " over " << bed;
    // The same seed, the same bytes.
    int ducked2 = 0;
    auto b = run("speech_b.wav", &rate, &ducked2);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(ducked, ducked2);
}


// ---- Rink announcer and local-language speech ----

struct SpeechStart {
    int ms, db, event;
    uint32_t offset;
};
std::vector<SpeechStart> g_starts;
int g_ms = 0;
struct RinkView {
    int goals = 0, season = 0, seconds = 600;
} g_rv;

void listen_to_speech() {
    g_starts.clear();
    SPEECH_SetStartLog([](int db, int event, uint32_t offset) { g_starts.push_back({g_ms, db, event, offset}); });
    g_rv = RinkView{};
    PbpMatchView view{};
    view.secondsLeft = [] { return g_rv.seconds; };
    view.playerStat = [](int, int stat) {
        return stat == PBPSTAT_GOALS ? g_rv.goals : stat == PBPSTAT_SEASON_GOALS ? g_rv.season : 0;
    };
    PBP_SetMatchView(view);
}

class Rink : public Layer {
  protected:
    void SetUp() override {
        Layer::SetUp();
        listen_to_speech();
        gGameSetup.setup.team[0].word0 = 3;
        gGameSetup.setup.team[1].word0 = 8;
        gGameSetup.setup.team[0].entries[4].flags = 17 << 1; // jersey 17
    }
    void TearDown() override {
        SPEECH_SetStartLog(nullptr);
        PBP_SetMatchView({});
        gGameSettings.language = 0;
        gGameSettings.gameMode = 0;
        gGameSetup.setup.gameMode = 0;
        Layer::TearDown();
    }
    std::vector<int32_t> request(int n) {
        std::vector<int32_t> v;
        for (int i = 0; i < n; ++i) v.push_back(int32_t(RINK_LastRequest()[i]));
        return v;
    }
};

TEST_F(Rink, AGoalIsAnnouncedOnChannelOneWithItsMilestone) {
    gGameSetup.setup.gameMode = 6;
    AUD_GameSoundInit();
    ASSERT_TRUE(RINK_IsLoaded());
    // The phrase banks (nine events, three of whose lines choose a word
    // by the request's bits), 100 numbers, 55 penalty phrases, 42 names.
    EXPECT_EQ(RINK_BankCount(), (9 + 3) + 100 + 55 + 42);
    // The hat trick, whatever the season's total; then the fifth goal of a
    // season in game mode 6; then an ordinary goal.
    struct {
        int goals, season, count, kind;
    } cases[] = {{3, 12, 3, 1}, {2, 8, 10, 2}, {1, 1, 0, 1}};
    for (const auto& c : cases) {
        g_rv.goals = c.goals, g_rv.season = c.season;
        g_starts.clear();
        RINK_OnGoal({4, 7, -1, 0, 1});
        std::vector<int32_t> r = request(11);
        EXPECT_EQ(uint32_t(r[0]), 0x0707E001u);
        EXPECT_EQ(r[1], 3);                 // the scoring side's team
        EXPECT_EQ(r[2], c.count) << c.goals;
        EXPECT_EQ(r[3], c.kind) << c.goals;
        EXPECT_EQ(r[4], 2);                 // a power-play goal
        EXPECT_EQ(r[5], 17);                // the scorer's number
        EXPECT_EQ(r[9], -1);                // no second assistant
        ASSERT_FALSE(g_starts.empty());
        EXPECT_EQ(g_starts[0].db, 1);
        EXPECT_EQ(g_starts[0].event, 0xE001);
        SPCH_forgetlast();
    }
    AudStreamInfo info{};
    ASSERT_EQ(AUD_StreamGetInfo(1, &info), 0);
    EXPECT_GE(info.count, 1);
    // Numbers past the index's count are no numbers.
    EXPECT_EQ(RINK_NumberValue(99), 99);
    EXPECT_EQ(RINK_NumberValue(100), -1);
    EXPECT_EQ(RINK_PhraseValue(54), 54);
    EXPECT_EQ(RINK_PhraseValue(55), -1);
}

TEST_F(Rink, PenaltyPhrasesCloseUpAndTheLastMinuteHasItsWindow) {
    AUD_GameSoundInit();
    ASSERT_TRUE(RINK_IsLoaded());
    struct {
        int32_t kinds[5], classes[5];
        int want[5];
    } cases[] = {
        {{16, 18, 0, 0, 0}, {0, 4, 0, 0, 0}, {46, -1, -1, -1, -1}},
        {{17, 31, 36, 0, 21}, {16, 8, 4, 0, 4}, {36, 25, 51, -1, -1}},
        {{0, 0, 27, 30, 0}, {0, 0, 8, 0, 0}, {-1, 3, 20, -1, -1}}, // one pass moves each by one place
    };
    for (const auto& c : cases) {
        int out[5];
        RINK_PenaltyPhrases(c.kinds, c.classes, out);
        EXPECT_EQ(std::vector<int>(out, out + 5), std::vector<int>(c.want, c.want + 5)) << c.kinds[0];
    }
    int32_t context[14] = {16, 18, 0, 0, 0, 0, 4, 0, 0, 0};
    RINK_OnPenalty(4, context);
    EXPECT_EQ(request(9), (std::vector<int32_t>{int32_t(0x0707E011), 3, 17, -1, 46, -1, -1, -1, -1}));
    struct {
        int seconds, accepted;
    } window[] = {{100, 0}, {99, 1}, {60, 1}, {46, 1}, {45, 0}};
    for (const auto& w : window) {
        g_rv.seconds = w.seconds;
        EXPECT_EQ(RINK_Accept(0xE008), w.accepted) << w.seconds;
        EXPECT_EQ(RINK_Accept(0xE001), 1);
    }
    g_rv.seconds = 60;
    RINK_OnSecond(1, 61);
    EXPECT_NE(RINK_LastRequest()[0], 0x0707E008u);
    RINK_OnSecond(1, 60);
    EXPECT_EQ(request(2), (std::vector<int32_t>{int32_t(0x0707E008), 2}));
}

TEST_F(Rink, TheFirstStarStartsTheMusicOnceChannelOneIsQuiet) {
    gGameSettings.rinkSpeechVolume = 0; // the call is not heard: channel 1 stays quiet
    AUD_GameSoundInit();
    ASSERT_TRUE(RINK_IsLoaded());
    RINK_OnStar(2, 4);
    EXPECT_EQ(request(2), (std::vector<int32_t>{int32_t(0x0707E006), 2}));
    auto has_task = [] {
        for (int i = 0; i < TIMER_MAXTASKS; ++i)
            if (const TIMERTASK* t = TIMER_gettask(i); t && t->function == RINK_ThreeStarsTask) return true;
        return false;
    };
    EXPECT_FALSE(has_task());
    RINK_OnStar(1, 4);
    EXPECT_EQ(request(5), (std::vector<int32_t>{int32_t(0x0707E006), 1, PBP_PlayerSpeechId(4), 3, 17}));
    ASSERT_TRUE(has_task());
    RINK_ThreeStarsTask(0, 0);
    EXPECT_FALSE(has_task());
    int rows[16];
    ASSERT_EQ(RINK_MusicRows(rows, 16), 16);
    std::set<int> firstFive(rows, rows + 5);
    EXPECT_EQ(firstFive, (std::set<int>{241, 242, 243, 244, 245}));
    for (int i = 5; i < 16; ++i) EXPECT_EQ(rows[i], rows[i % 5]) << i;
    TIMER_inittasks();
}

TEST_F(Rink, LocalLanguagesLoadTheirFilesAndSpeakAtFullVolume) {
    struct {
        int language;
        const char *index, *events;
    } languages[] = {{1, "swedish.idx", "swedish.evt"},
                     {3, "finnish.idx", "finnish.evt"},
                     {4, "french.idx", "swedish.evt"},
                     {5, "czech.idx", "czech.evt"}};
    for (const auto& l : languages) {
        gGameSettings.language = l.language;
        AUD_GameSoundInit();
        EXPECT_TRUE(LOCALPBP_IsLoaded()) << l.language;
        EXPECT_STREQ(LOCALPBP_LoadedIndexName(), l.index);
        EXPECT_STREQ(LOCALPBP_LoadedEventsName(), l.events);
        EXPECT_EQ(LOCALPBP_BankCount(), 2 + 3); // a phrase bank for each event, the three teams
        EXPECT_EQ(LOCALPBP_BankKey(2), 1 << 24 | 5); // the arena team
        AUD_GameSoundShutdown();
    }
    // The all-star game's arena entry; the line at full volume with the
    // play-by-play turned off.
    gGameSettings.language = 4;
    gGameSettings.pbpVolume = 0;
    gGameSetup.setup.team[0].word0 = 30;
    gGameSetup.setup.team[1].word0 = 32;
    AUD_GameSoundInit();
    EXPECT_EQ(LOCALPBP_BankKey(2), 1 << 24 | 13);
    LOCALPBP_PostEvent2();
    EXPECT_EQ(LOCALPBP_Service(), 0);
    ASSERT_FALSE(g_starts.empty());
    EXPECT_EQ(g_starts.back().db, 2);
    EXPECT_EQ(g_starts.back().event, 0x20B5);
    EXPECT_EQ(AUD_StreamGetVolume(0), 100);
    AUD_GameSoundShutdown();
    gGameSettings.language = 0;
    AUD_GameSoundInit();
    EXPECT_FALSE(LOCALPBP_IsLoaded());
    EXPECT_EQ(LOCALPBP_Service(), -1);
}

TEST_F(Rink, DamagedSpeakerFilesAreNamedAndTheirSpeakersStaySilent) {
    // A second tree: the announcer's index cut short, the Czech event table
    // a header of garbage.
    std::string templ = (stdfs::path(std::getenv("HOCKEY_TEST_TMP")) / "speakersXXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    {
        mkdata::GameTree tree(templ);
        std::string error;
        const mkdata::SpeechOptions names{{3, 8, 18, 19, 30, 32}, false};
        ASSERT_TRUE(mkdata::build_sound(tree, &error) && mkdata::build_speech(tree, &error, names)) << error;
        mkdata::SpeechSet set;
        ASSERT_TRUE(mkdata::make_speech(&set, names, &error)) << error;
        mkdata::Bytes idx = set.rink.idx;
        idx.resize(120);
        tree.put_in_archive(17, "audrinke.idx", idx);
        tree.put_in_archive(17, "czech.evt", mkdata::Bytes(40, 0x5A));
        ASSERT_TRUE(tree.finish());
    }
    ASSERT_TRUE(use_game_dir(templ));
    gGameSettings.language = 5;
    testing::internal::CaptureStderr();
    AUD_GameSoundInit();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("RINK_Init - audrinke.idx refused"), std::string::npos) << said;
    EXPECT_NE(said.find("LOCALPBP_Init - czech.evt refused"), std::string::npos) << said;
    EXPECT_FALSE(RINK_IsLoaded());
    EXPECT_FALSE(LOCALPBP_IsLoaded());
    EXPECT_EQ(RINK_BankCount(), 0);
    // The commentator speaks; the announcer's requests find no speaker.
    EXPECT_TRUE(PBP_IsStarted());
    RINK_OnGoal({4, -1, -1, 0, 0});
    EXPECT_EQ(RINK_LastRequest()[0], 0x0707E001u);
    for (const SpeechStart& st : g_starts) EXPECT_NE(st.db, 1);
    AUD_GameSoundShutdown();
    std::error_code ec;
    stdfs::remove_all(templ, ec);
}

// A scripted stretch of a match through the analysis column: a save, a hit,
// a goal and, at the restart, the announcer's call of it. Every phrase start
// is logged with its time; each is heard in the null device's WAVE where the
// log puts it.
class CommentedEvents : public Rink {
  public:
    struct Happening {
        int ms, id, player, other;
    };
    std::vector<int16_t> run(const char* name, int* rate) {
        use_wav(name);
        plat::clock_use_manual(0);
        g_tick = 1000;
        gGameSettings.colour = 1;
        AUD_GameSoundInit();
        EXPECT_TRUE(PBP_IsStarted());
        EXPECT_TRUE(RINK_IsLoaded());
        ANAL_InitSpeechFlags();
        listen_to_speech(); // the test's view in place of the match's
        AUD_FadeMasterVolume(100);
        const Happening script[] = {
            {300, 29, 38, 4},   // the away goalie saves from the home skater 4
            {1210, 76, 4, 25},  // 4 hits the away skater 25
            {4000, 6, 4, 38},   // 4 scores, once the save's and the hit's lines are said
            {6500, 8, -1, -1},  // play resumes: the announcer's call
        };
        int32_t goal[14] = {4, 7, -1, 38, 0, 0, 0, 0, 0, 0, 0, 60, 0, 0};
        for (g_ms = 0; g_ms < 7500; g_ms += 10) {
            if (g_ms % 80 == 0) ++g_tick, ++g_tick;
            g_tick += 1;
            AUD_VolumeTask(0, 0);
            for (const Happening& h : script)
                if (h.ms == g_ms) PBP_AnalyseGameEvent(h.id, h.player, h.other, 0, 0, goal, nullptr, nullptr);
            if (PBP_IsEnabled()) {
                if (PBP_HasRequest()) PBP_Service();
                if (AUD_StreamIsBusy(0)) DMAN_DuckAudio();
                else DMAN_UnduckAudio();
            }
            if (!advance(10)) ADD_FAILURE() << "no service step at " << g_ms;
        }
        AUD_GameSoundShutdown();
        return read_wav(rate);
    }
};

TEST_F(CommentedEvents, TheSaveTheHitAndTheGoalAreCalledWhereTheLogSays) {
    int rate = 0;
    std::vector<int16_t> wav = run("events_a.wav", &rate);
    ASSERT_EQ(rate, 22050);
    auto first = [](int db, int event, int from) {
        for (const SpeechStart& s : g_starts)
            if (s.db == db && s.event == event && s.ms >= from) return s.ms;
        return -1;
    };
    int save = first(0, 4, 300), hit = first(0, 6, 1210), goal = first(0, 5, 4000), call = first(1, 0xE001, 6500);
    std::string log;
    for (const SpeechStart& s : g_starts)
        log += std::to_string(s.ms) + " " + std::to_string(s.db) + " " + std::to_string(s.event) + "\n";
    // The save's colour line follows it.
    EXPECT_GT(first(0, 78, save), save) << log;
    EXPECT_GE(save, 300) << log;
    EXPECT_LT(save, 800) << log;
    EXPECT_GE(hit, 1210) << log;
    EXPECT_LT(hit, 4000) << log;
    EXPECT_EQ(goal, 4000) << log; // at once
    EXPECT_GE(call, 6500) << log;
    EXPECT_LT(call, 6800) << log;
    // Each phrase's first 90 ms, found in the left channel by normalised
    // correlation after its logged start, within the length of a phrase
    // that may still be ending on its channel.
    auto heard = [&](int event, int ms, int within = 700, int at = -1, size_t length = 2000) {
        const SpeechStart* start = nullptr;
        for (const SpeechStart& s : g_starts)
            if (s.event == event && s.ms == (at < 0 ? ms : at)) {
                start = &s;
                break;
            }
        if (!start) return 0.0;
        std::vector<int16_t> p = mkdata::speech_stream_samples(speech_file(start->db == 1 ? 234 : 235), start->offset);
        p.resize(length);
        double pp = 0;
        for (int16_t v : p) pp += double(v) * v;
        double best = 0;
        size_t from = size_t(ms) * size_t(rate) / 1000;
        for (size_t lag = from; lag < from + size_t(rate) * size_t(within) / 1000 && 2 * (lag + p.size()) < wav.size();
             ++lag) {
            double ap = 0, aa = 0;
            for (size_t i = 0; i < p.size(); ++i) {
                double v = wav[2 * (lag + i)];
                ap += v * p[i], aa += v * v;
            }
            if (aa > 0) best = std::max(best, ap / std::sqrt(aa * pp));
        }
        return best;
    };
    if (save >= 0) {
        EXPECT_GT(heard(4, save), 0.6);
    }
    if (hit >= 0) {
        EXPECT_GT(heard(6, hit), 0.6);
    }
    if (goal >= 0) {
        EXPECT_GT(heard(5, goal), 0.6);
    }
    if (call >= 0) {
        // The announcer speaks at a third of the commentator's level, in
        // the crowd's noise: less alike, still far above chance.
        EXPECT_GT(heard(0xE001, call), 0.35);
    }
    // Not heard before it is logged: the goal's phrase before the goal.
    // Its first 200 ms tell it apart: in 90 ms a word that opens the same
    // way ("goal" in "goaltender" on the save) matches it as well as the
    // phrase itself. (The same voice saying other words matches up to
    // about 0.4.)
    EXPECT_LT(heard(5, 1300, 690, goal, size_t(rate) / 5), 0.5);
}

// ---- The sound-cue column ----

float g_cueSpeed = 0;
float cue_speed() { return g_cueSpeed; }

std::vector<int> played_events() {
    std::vector<int> v;
    for (int i = 0; i < AUD_PlayedCount(); ++i) v.push_back(AUD_Played(i)->event);
    return v;
}

// The stands answer too: after a home goal all the cells but one cheer and
// up to three groups a section rise; after an away goal a third of the cells
// idle and at most one group a section stands; flashes either way.
TEST_F(Layer, AGoalMirrorsTheCrowdByTheScoringSideWithItsOwnSting) {
    AUD_GameSoundInit();
    struct Case {
        int side, home, away, sting;
        std::vector<int> events;
        int idle, standingMost;
    };
    const Case cases[] = {
        {0, 500, 100, 19, {5, 84, 61}, 1, 3 * CROWD_SECTIONS},
        {1, 100, 500, 17, {10}, 10, CROWD_SECTIONS},
    };
    int standing[2] = {};
    for (const Case& c : cases) {
        CROWD_Init(1.0f);
        AUD_ClearPlayed();
        AudGameEventCall goal{6, c.side * 20 + 3, -1, 0, 0, {}};
        goal.context[4] = c.side;
        AUD_GameEventCue(goal);
        int home = -1, away = -1;
        AUD_CrowdLevels(&home, &away);
        EXPECT_EQ(home, c.home) << c.side;
        EXPECT_EQ(away, c.away) << c.side;
        EXPECT_EQ(DITTY_LastCategory(), c.sting) << c.side;
        EXPECT_EQ(played_events(), c.events) << c.side;
        int idle = 0;
        for (int i = 0; i < CROWD_CELLS; ++i) idle += CROWD_Cell(i).kind == 0;
        EXPECT_EQ(idle, c.idle) << c.side;
        standing[c.side] = CROWD_StandingCount();
        EXPECT_GT(standing[c.side], 0) << c.side;
        EXPECT_LE(standing[c.side], c.standingMost) << c.side;
        EXPECT_GT(CROWD_FlashRate(), 0.0f) << c.side;
        CROWD_Shutdown();
        AUD_StreamStop(2);
    }
    EXPECT_GT(standing[0], standing[1]);
}

TEST_F(Layer, APuckAbove100MphHasItsOwnCrack) {
    AUD_GameSoundInit();
    AUD_SetPuckSpeedSource(cue_speed);
    // Units a tick for 60 and 120 mph; kind 3 is the boards' event 54.
    struct Case {
        float speed;
        std::vector<int> events;
        int32_t first;
    };
    const Case cases[] = {
        {60 * 253440.0f / 108000.0f, {54, 14}, 0},
        {120 * 253440.0f / 108000.0f, {107}, 3},
    };
    for (const Case& c : cases) {
        AUD_ClearPlayed();
        g_cueSpeed = c.speed;
        AudGameEventCall hit{178, 2, -1, 3, 0, {}};
        AUD_GameEventCue(hit);
        EXPECT_EQ(played_events(), c.events) << c.speed;
        ASSERT_GE(AUD_PlayedCount(), 1);
        if (c.events[0] == 107) {
            EXPECT_EQ(AUD_Played(0)->words[0], 3); // the kind first
        } else {
            EXPECT_EQ(AUD_Played(0)->words[1], AUD_EventIntensity(60, 54)); // force by speed
            EXPECT_EQ(AUD_Played(0)->words[2], 3);
        }
    }
    AUD_SetPuckSpeedSource(nullptr);
}


// ---- The match as the sound hears it ----

// A placed match: the actor block, a puck holder, his star ratings, the
// clock; each test puts back what it found.
class PlacedMatch : public Layer {
  protected:
    Actor actors[ACTOR_COUNT]{};
    Actor* savedActors = nullptr;
    MatchBlock savedMatch{};
    int savedReplay = 0, savedMode = 0;
    void SetUp() override {
        Layer::SetUp();
        savedActors = gActors;
        savedMatch = gMatch;
        savedReplay = gReplay.mode;
        savedMode = gGameSettings.gameMode;
        for (int i = 0; i < ACTOR_COUNT; ++i) {
            actors[i].index = uint8_t(i);
            actors[i].user = -1;
            actors[i].holder = -1;
            actors[i].player = i < 40 ? &gPlayers[i] : nullptr;
        }
        for (int i = 0; i < 40; ++i) {
            gPlayers[i].index = i;
            for (int r = 0; r < 17; ++r) gPlayers[i].ratings.effective[r] = gPlayers[i].ratings.base[r] = 60;
        }
        gActors = actors;
        gMatch.clockSeconds = 600;
        gMatch.stopped = 0;
        gReplay.mode = 1;
        gGameSettings.gameMode = 2;
        gTeams[0].hitLeader = gTeams[1].hitLeader = -1;
    }
    void TearDown() override {
        gActors = savedActors;
        gMatch = savedMatch;
        gReplay.mode = savedReplay;
        gGameSettings.gameMode = savedMode;
        for (int i = 0; i < 40; ++i)
            for (int r = 0; r < 17; ++r) gPlayers[i].ratings.effective[r] = gPlayers[i].ratings.base[r] = 0;
        Layer::TearDown();
    }
    void star(int player) {
        for (int r : {12, 2, 7, 5}) gPlayers[player].ratings.effective[r] = gPlayers[player].ratings.base[r] = 90;
    }
    void hold(int player) { actors[ACTOR_PUCK].holder = player; }
    std::vector<int> events() {
        std::vector<int> v;
        for (int i = 0; i < AUD_PlayedCount(); ++i) v.push_back(AUD_Played(i)->event);
        return v;
    }
};

TEST_F(PlacedMatch, AGoodPlayerOnThePuckLiftsHisCrowdAsTheClockRunsOut) {
    AUD_GameSoundInit();
    star(3);
    star(23);
    // Momentum 0: the home crowd at 120, the visitors silent; a star's value
    // is 90, so the bonus is nearest((90 - clock) / clock x 100).
    struct Case {
        int holder, clock, home, away;
        std::vector<int> events;
    } cases[] = {
        {-1, 30, 120, 0, {}},
        {3, 600, 120, 0, {}},   // early in the period: nothing
        {3, 30, 320, 0, {14}},  // the home star: cheered once
        {3, 20, 470, 0, {}},    // the same possession: no second cheer
        {3, 1, 511, 0, {}},     // clamped
        {3, 0, 120, 0, {}},     // an empty clock divides by nothing
        {23, 45, 120, 100, {12}}, // the visitors' star: a roar
        {5, 30, 120, 0, {}},    // an ordinary player (60) at 30 s: 100
    };
    cases[7].home = 220;
    for (const Case& c : cases) {
        AUD_ClearPlayed();
        hold(c.holder);
        gMatch.clockSeconds = int16_t(c.clock);
        AUD_UpdateCrowd();
        int home = -1, away = -1;
        AUD_CrowdLevels(&home, &away);
        EXPECT_EQ(home, c.home) << c.holder << " at " << c.clock;
        EXPECT_EQ(away, c.away) << c.holder << " at " << c.clock;
        EXPECT_EQ(events(), c.events) << c.holder << " at " << c.clock;
    }
    // The side's leading hitter on the puck: jeered as a visitor.
    AUD_ClearPlayed();
    hold(-1);
    AUD_UpdateCrowd();
    gTeams[1].hitLeader = 24;
    hold(24);
    gMatch.clockSeconds = 30;
    AUD_UpdateCrowd();
    EXPECT_EQ(events(), std::vector<int>({13}));
}

TEST_F(PlacedMatch, TheCrowdAnswersAPlayerBySideAndClock) {
    AUD_GameSoundInit();
    star(23);
    for (int n = 0; n < 40; ++n) {
        AUD_ClearPlayed();
        gMatch.clockSeconds = 600;
        AUD_CrowdReaction(3);
        AUD_CrowdReaction(23);
        gMatch.clockSeconds = 30;
        AUD_CrowdReaction(23);
        ASSERT_EQ(AUD_PlayedCount(), 3);
        EXPECT_EQ(AUD_Played(0)->event, 14);
        EXPECT_TRUE(AUD_Played(1)->event == 1 || AUD_Played(1)->event == 12) << AUD_Played(1)->event;
        const AudPlayed* late = AUD_Played(2);
        EXPECT_TRUE(late->event == 1 || (late->event == 2 && late->words[0] == 1 && late->words[1] == 0)) << late->event;
    }
    // A hit's cue brings the answer with the thud.
    AUD_ClearPlayed();
    AudGameEventCall hit{76, 5, 24, 0, 5 << 16, {}};
    AUD_GameEventCue(hit);
    EXPECT_EQ(events(), std::vector<int>({47, 14}));
}

TEST_F(PlacedMatch, ActorSoundsPlayOnlyForThoseTheRulesLetThrough) {
    AUD_GameSoundInit();
    const float cam[3] = {0, 0, -100}, target[3] = {0, 0, 0};
    AUD_SetListener(cam, target, 0, 0);
    float nearby[3] = {-100, 0, -100}, far[3] = {0, 0, 2000};
    struct Case {
        const char* what;
        int actor, user0, user1, mode, replay, stopped, highlighted;
        float* at;
        bool heard;
    } cases[] = {
        {"a home player, the home side followed", 3, 3, -1, 2, 1, 0, -1, nearby, true},
        {"a home player, no home side followed", 3, -1, 22, 2, 1, 0, -1, nearby, false},
        {"a visitor, the visitors followed", 22, 3, 22, 2, 1, 0, -1, nearby, true},
        {"a visitor, only the home side followed", 22, 3, -1, 2, 1, 0, -1, nearby, false},
        {"far, not followed", 4, 3, -1, 2, 1, 0, -1, far, false},
        {"far, followed", 3, 3, -1, 2, 1, 0, -1, far, true},
        {"game mode 4", 3, 3, -1, 4, 1, 0, -1, nearby, false},
        {"a replay", 3, 3, -1, 2, 2, 0, -1, nearby, false},
        {"stopped, highlighted", 5, -1, -1, 4, 1, 1, 5, nearby, true},
        {"stopped, not highlighted", 3, 3, -1, 2, 1, 1, 5, nearby, false},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 40; ++i) actors[i].user = -1;
        if (c.user0 >= 0) actors[c.user0].user = 0;
        if (c.user1 >= 0) actors[c.user1].user = 1;
        gGameSettings.gameMode = c.mode;
        gReplay.mode = c.replay;
        gMatch.stopped = uint8_t(c.stopped);
        CDETAIL_ClearForcedDetails();
        if (c.highlighted >= 0) CDETAIL_ForcePlayerDetail(c.highlighted, 1.0f);
        AUD_ClearPlayed();
        EVBroadcast(c.actor, c.at, 15, 23, 0);
        EXPECT_EQ(AUD_PlayedCount(), c.heard ? 1 : 0) << c.what;
    }
    CDETAIL_ClearForcedDetails();
    // The words by the sound's type: (angle, distance), (angle, value,
    // distance), (distance, angle), (value).
    actors[3].user = 0;
    gGameSettings.gameMode = 2;
    gReplay.mode = 1;
    gMatch.stopped = 0;
    int angle = 0, distance = 0;
    AUD_GetSourceAngleDistance(nearby[0], nearby[1], nearby[2], &angle, &distance);
    const struct {
        int type;
        std::vector<int32_t> words;
    } words[] = {
        {23, {angle, distance}}, {25, {angle, 7, distance}}, {28, {angle, 900, distance, 7}},
        {109, {distance, angle}}, {77, {7}}, {138, {0}}, {36, {angle, 7, distance, 2}},
    };
    for (const auto& w : words) {
        AUD_ClearPlayed();
        EVBroadcast(3, nearby, 15, w.type, 7);
        ASSERT_EQ(AUD_PlayedCount(), 1) << w.type;
        EXPECT_EQ(AUD_Played(0)->event, w.type);
        EXPECT_EQ(std::vector<int32_t>(AUD_Played(0)->words, AUD_Played(0)->words + w.words.size()), w.words)
            << w.type;
    }
}

TEST_F(PlacedMatch, PresentationTypes39And40RaiseTheirGameEvents) {
    AUD_GameSoundInit();
    const std::string log = (stdfs::path(std::getenv("HOCKEY_TEST_TMP")) / "presentation.log").string();
    ASSERT_TRUE(MATCHLOG_Start(log.c_str()));
    gMatch.tick = 77;
    EVBroadcast(0, nullptr, 12, 39, 0);
    EVBroadcast(0, nullptr, 12, 40, 0);
    MATCHLOG_Stop();
    std::ifstream in(log);
    std::vector<int> raised;
    for (std::string line; std::getline(in, line);) {
        unsigned tick = 0;
        int id = -1;
        if (std::sscanf(line.c_str(), "%u %d", &tick, &id) == 2 && tick == 77) raised.push_back(id);
    }
    EXPECT_EQ(raised, std::vector<int>({185, 90}));
}

// A one-shot heard from where its source lies: a puck off the boards to the
// listener's left sounds in the left channel, and so on.
TEST_F(PlacedMatch, ASourceIsHeardFromItsSideOfTheListener) {
    gGameSettings.crowdVolume = 0; // the crowd's bed would cover the pan
    gGameSettings.musicVolume = 0;
    use_wav("pan.wav");
    plat::clock_use_manual(0);
    g_tick = 1000;
    AUD_GameSoundInit();
    ASSERT_TRUE(AUD_BanksLoaded());
    // The camera behind one end, looking down the rink (+z), a little above.
    const float cam[3] = {0, 400, -2000}, target[3] = {0, 0, 0};
    AUD_SetListener(cam, target, 0.0f, -0.2f);
    const struct {
        const char* where;
        float x, z;
    } cases[] = {{"left", -1500, -1800}, {"right", 1500, -1800}, {"ahead", 0, 1000}};
    // The first once the master volume has risen (100 ticks, here 1 s).
    const int kStart = 1100, kEach = 700;
    int ms = 0;
    for (size_t i = 0; i <= std::size(cases); ++i) {
        for (; ms < kStart + int(i) * kEach; ms += 10) {
            ++g_tick;
            AUD_VolumeTask(0, 0);
            ASSERT_TRUE(advance(10));
        }
        if (i == std::size(cases)) break;
        int angle = 0, distance = 0;
        AUD_GetSourceAngleDistance(cases[i].x, 0, cases[i].z, &angle, &distance);
        const int32_t w[3] = {angle, 1000, 0};
        AUD_PlayEvent(mkdata::SND_BOARDS, 3, w);
    }
    AUD_GameSoundShutdown();
    int rate = 0;
    auto s = read_wav(&rate);
    ASSERT_GE(s.size(), size_t(2 * rate * (kStart + 3 * kEach) / 1000));
    const int sides[3] = {-1, 1, 0}; // the louder channel: left, right, neither
    for (size_t i = 0; i < std::size(cases); ++i) {
        const size_t from = size_t(rate) * size_t(kStart + int(i) * kEach) / 1000, to = from + size_t(rate) * 400 / 1000;
        double l = 0, r = 0;
        for (size_t f = from; f < to; ++f) {
            l += double(s[2 * f]) * s[2 * f];
            r += double(s[2 * f + 1]) * s[2 * f + 1];
        }
        l = std::sqrt(l / double(to - from));
        r = std::sqrt(r / double(to - from));
        ASSERT_GT(l + r, 200) << cases[i].where; // heard at all
        const double louder = sides[i] < 0 ? l / r : sides[i] > 0 ? r / l : std::max(l / r, r / l);
        if (sides[i] != 0) {
            EXPECT_GT(louder, 2.0) << cases[i].where << " " << l << " / " << r;
        } else {
            EXPECT_LT(louder, 1.2) << cases[i].where << " " << l << " / " << r;
        }
    }
}


TEST_F(PlacedMatch, CuesReadTheClockTheScoreAndThePuck) {
    AUD_GameSoundInit();
    star(23);
    const uint32_t keepRules = gGameSetup.setup.rules;
    struct Case {
        const char* what;
        int id, player, clock, period, home, away, stopped;
        uint32_t rules;
        std::vector<int> events;
    } cases[] = {
        {"a visitors' shot early", 5, 23, 600, 0, 0, 0, 0, 0, {}},
        {"a visitors' star shooting late", 5, 23, 30, 0, 0, 0, 0, 0, {1}},
        {"63 with its rules flag", 63, 3, 600, 0, 0, 0, 0, 0x8000, {8}},
        {"63 without it", 63, 3, 600, 0, 0, 0, 0, 0, {}},
        {"63 while play is stopped", 63, 3, 600, 0, 0, 0, 1, 0x8000, {}},
        {"a period's end", 65, -1, 0, 0, 0, 0, 0, 0, {61, 14}},
        {"the game's end, the home side won", 65, -1, 0, 3, 2, 1, 0, 0, {51}},
        {"the game's end, the visitors won", 65, -1, 0, 3, 1, 2, 0, 0, {51, 10}},
    };
    for (const Case& c : cases) {
        gMatch.clockSeconds = int16_t(c.clock);
        gMatch.period = int16_t(c.period);
        gMatch.stopped = uint8_t(c.stopped);
        gTeams[0].goals = int16_t(c.home);
        gTeams[1].goals = int16_t(c.away);
        gGameSetup.setup.rules = c.rules;
        AUD_ClearPlayed();
        AUD_GameEventCue(AudGameEventCall{c.id, c.player, -1, 0, 0, {}});
        EXPECT_EQ(events(), c.events) << c.what;
    }
    gTeams[0].goals = gTeams[1].goals = 0;
    gGameSetup.setup.rules = keepRules;
    gMatch.stopped = 0;
    // A possession streak: one swell past 100 ticks of one side's puck,
    // again only after the other side has had it.
    AUD_ClearPlayed();
    auto ticks = [&](int holder, int n) {
        hold(holder);
        for (int i = 0; i < n; ++i) AUD_GameEventCue(AudGameEventCall{156, -1, -1, 0, 0, {}});
    };
    ticks(3, 101);
    EXPECT_EQ(events(), std::vector<int>({}));
    ticks(3, 200);
    EXPECT_EQ(events(), std::vector<int>({7}));
    ticks(4, 50);
    ticks(24, 150);
    EXPECT_EQ(events(), std::vector<int>({7, 7}));
}

TEST_F(PlacedMatch, ShotsAndPassesAreHeardByWhereThePuckIs) {
    AUD_GameSoundInit();
    AI_TRAJ puck;
    actors[ACTOR_PUCK].trajectory = &puck;
    actors[3].attackDir = 1;  // the home skater attacks +y
    actors[23].attackDir = 0; // the visitor -y
    actors[18].attackDir = 1; // the home goalie
    struct Case {
        const char* what;
        int id, player, other, b;
        float puckY;
        std::vector<int> events;
    } cases[] = {
        {"a shot of class 1 at centre", 70, 3, -1, 1, 0, {20}},
        {"class 2", 70, 3, -1, 2, 0, {28}},
        {"class 3", 70, 3, -1, 3, 0, {53}},
        {"class 4", 70, 3, -1, 4, 0, {101}},
        {"300 units out from the goal line", 70, 3, -1, 1, 3972, {1, 20}},
        {"the visitor's, 300 out from his", 70, 23, -1, 1, -3972, {1, 20}},
        {"500 out", 70, 3, -1, 1, 3772, {20}},
        {"200 out", 70, 3, -1, 1, 4072, {20}},
        {"300 out from the other goal line", 70, 23, -1, 1, 3972, {20}},
        {"a goalie's clear", 70, 18, -1, 1, -3000, {28}},
        {"a pass astray in the passer's own end", 20, 4, 3, 0, -1500, {84}},
        {"the visitor's in his own end", 20, 24, 23, 0, 1500, {84}},
        {"one at centre", 20, 4, 3, 0, 0, {}},
        {"one short of the blue line", 20, 4, 3, 0, -1400, {}},
    };
    for (const Case& c : cases) {
        puck.m_position.z = c.puckY;
        AUD_ClearPlayed();
        AUD_GameEventCue(AudGameEventCall{c.id, c.player, c.other, 1, c.b, {}});
        EXPECT_EQ(events(), c.events) << c.what;
        if (c.player == 18) {
            ASSERT_EQ(AUD_PlayedCount(), 1);
            EXPECT_EQ(AUD_Played(0)->words[3], 1) << "the goalie's flag";
        }
    }
    // The drop ends the goal's celebration and puts its lamp out; a period's
    // start puts out whatever is lit, its end the green lamps.
    gGoalCelebration.SetScorer(&actors[3]);
    gGoalCelebration.SetActive();
    ARENA_LightGoalLampAtEnd(1);
    ASSERT_TRUE(gGoalCelebration.IsActive());
    AUD_GameEventCue(AudGameEventCall{10, -1, -1, 0, 0, {}});
    EXPECT_FALSE(gGoalCelebration.IsActive());
    EXPECT_EQ(LAMPS_State().mode, 0);
    ARENA_LightGoalLampAtEnd(0);
    AUD_GameEventCue(AudGameEventCall{23, -1, -1, 1, 0, {}});
    EXPECT_EQ(LAMPS_State().mode, 0);
    // A period's end lights the green lamps until the next period starts.
    gMatch.period = 0;
    AUD_GameEventCue(AudGameEventCall{65, -1, -1, 0, 0, {}});
    EXPECT_EQ(LAMPS_State().mode, 2);
    AUD_GameEventCue(AudGameEventCall{23, -1, -1, 1, 0, {}});
    EXPECT_EQ(LAMPS_State().mode, 0);
    gGoalCelebration.Clear();
}

} // namespace
