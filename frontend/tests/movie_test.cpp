// Movie playback on a clock the test moves: frames fall due from the 16.16
// accumulator, droppable frames go under pressure and in the low class, a
// stall skips to the next key frame, Escape ends a movie only when allowed,
// the clock follows the sound's drift, damaged movies are refused, and a
// frame drawn through brenka2z reads back as the decoder's picture.
#include "frontend/movie/movie.h"
#include "sys/tests/test_pool.h"

#include "gfx/tests/brenka_fixture.h"
#include "gfx/vortel/vortel.h"
#include "sound/stream/stream.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"
#include "sys/movie/mad.h"
#include "tools/mkdata/lib/movie.h"
#include "tools/mkdata/lib/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

namespace {

using mkdata::Bytes;

uint32_t g_movieTime = 0;
int g_stallAt = -1;
int g_escapeAt = -1;
int g_chunkIndex = -1;
std::vector<int32_t> g_dues;

uint32_t movie_now() {
    return g_movieTime;
}
void movie_idle() {
    g_movieTime += 1;
}
void movie_chunk(int index, uint32_t) {
    g_chunkIndex = index;
    if (index == g_stallAt) g_movieTime += 1000;
}
void movie_shown(int32_t due, int32_t) {
    g_dues.push_back(due);
}
// Escape, once, while the chunk g_escapeAt is handled.
int movie_key() {
    static int pressedAt = -1;
    if (g_chunkIndex != g_escapeAt || pressedAt == g_chunkIndex) {
        if (g_chunkIndex < 0) pressedAt = -1;
        return 0;
    }
    pressedAt = g_chunkIndex;
    return 27;
}

Bytes small_movie(int frames, int keyinterval, bool droppable, int32_t duration = 2184533, int w = 64, int h = 48) {
    mkdata::MovieOptions o;
    o.keyinterval = keyinterval;
    o.droppable = droppable;
    o.duration = duration;
    o.frames.search = 0;
    return mkdata::mad_movie(mkdata::movie_pictures(w, h, frames), o);
}

int count_tag(const Bytes& movie, uint32_t tag) {
    int n = 0;
    for (size_t at = 0; at + 8 <= movie.size();) {
        uint32_t t, size;
        std::memcpy(&t, &movie[at], 4);
        std::memcpy(&size, &movie[at + 4], 4);
        n += t == tag;
        at += size;
    }
    return n;
}

class MoviePlay : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_MemPool();
        g_movieTime = 0;
        g_stallAt = g_escapeAt = g_chunkIndex = -1;
        g_dues.clear();
        MOVIE_SetTimeSource(movie_now, movie_idle);
        MOVIE_SetChunkHook(movie_chunk);
        MOVIE_SetPresentHook(movie_shown);
        MOVIE_SetKeySource(movie_key);
    }
    void TearDown() override {
        MOVIE_SetTimeSource(nullptr, nullptr);
        MOVIE_SetChunkHook(nullptr);
        MOVIE_SetPresentHook(nullptr);
        MOVIE_SetKeySource(nullptr);
    }
    static int play(const Bytes& movie, int low = 0, int abortAllowed = 0) {
        return MOVIE_ShowMemory(movie.data(), movie.size(), low, 0, abortAllowed);
    }
    static int accounted() {
        const MovieStats& s = MOVIE_LastStats();
        return s.shown + s.dropped + s.skippedDroppable + s.skippedOther;
    }
};

TEST_F(MoviePlay, FramesFallDueFromTheAccumulatorAndPlayAtClockSpeed) {
    Bytes movie = small_movie(12, 6, false);
    EXPECT_EQ(play(movie), 0);
    const MovieStats& s = MOVIE_LastStats();
    EXPECT_EQ(s.frames, 12);
    EXPECT_EQ(s.shown, 12);
    EXPECT_EQ(s.audio, 0);
    ASSERT_GE(g_dues.size(), 4u);
    EXPECT_EQ(g_dues[0], 0);
    EXPECT_EQ(g_dues[1], 33);
    EXPECT_EQ(g_dues[2], 66);
    EXPECT_EQ(g_dues[3], 99);
    // No sound: the movie ends with the clock past its last frame's time.
    EXPECT_GE(g_movieTime, 12u * 2184533u / 65536u);
    EXPECT_LT(g_movieTime, 12u * 2184533u / 65536u + 40u);
}

TEST_F(MoviePlay, TheLowClassSkipsEveryDroppableFrame) {
    Bytes movie = small_movie(20, 10, true);
    const int droppable = count_tag(movie, MAD_EXTRA);
    ASSERT_GT(droppable, 4);
    EXPECT_EQ(play(movie, 1), 0);
    const MovieStats& s = MOVIE_LastStats();
    EXPECT_EQ(s.skippedDroppable, droppable);
    EXPECT_EQ(s.shown, 20 - droppable);
    EXPECT_EQ(accounted(), 20);
    // Without the low class and without pressure every frame is shown.
    EXPECT_EQ(play(movie, 0), 0);
    EXPECT_EQ(MOVIE_LastStats().shown, 20);
}

TEST_F(MoviePlay, AStallSkipsToTheNextKeyFrame) {
    Bytes movie = small_movie(60, 10, false);
    g_stallAt = 12; // a second lost while the 13th frame is handled
    EXPECT_EQ(play(movie), 0);
    const MovieStats& s = MOVIE_LastStats();
    EXPECT_GT(s.skippedOther, 0);
    EXPECT_EQ(accounted(), 60);
    auto due = [](int frame) { return int32_t(int64_t(frame) * 2184533 >> 16); };
    // The first frame shown after the stall is a key frame, and the movie
    // plays on to its last frame.
    size_t after = 0;
    while (after < g_dues.size() && g_dues[after] <= due(12)) ++after;
    ASSERT_LT(after, g_dues.size());
    bool isKey = false;
    for (int k = 20; k < 60; k += 10) isKey |= g_dues[after] == due(k);
    EXPECT_TRUE(isKey) << g_dues[after];
    EXPECT_EQ(g_dues.back(), due(59));
}

TEST_F(MoviePlay, EscapeEndsTheMovieOnlyWhenAllowed) {
    Bytes movie = small_movie(20, 10, false);
    g_escapeAt = 8;
    EXPECT_EQ(play(movie, 0, 1), 1);
    EXPECT_EQ(MOVIE_LastStats().aborted, 1);
    EXPECT_LT(MOVIE_LastStats().shown, 20);
    g_chunkIndex = -1;
    movie_key();
    EXPECT_EQ(play(movie, 0, 0), 0);
    EXPECT_EQ(MOVIE_LastStats().aborted, 0);
    EXPECT_EQ(MOVIE_LastStats().shown, 20);
}

// The header's picture size patched in every video chunk.
Bytes resized(Bytes movie, int w, int h) {
    for (size_t at = 0; at + 24 <= movie.size();) {
        uint32_t size;
        std::memcpy(&size, &movie[at + 4], 4);
        movie[at + 16] = uint8_t(w), movie[at + 17] = uint8_t(w >> 8);
        movie[at + 18] = uint8_t(h), movie[at + 19] = uint8_t(h >> 8);
        at += size;
    }
    return movie;
}

TEST_F(MoviePlay, DamagedMoviesAreRefusedNotPlayed) {
    Bytes good = small_movie(4, 4, false);
    struct Case {
        const char* what;
        Bytes movie;
    };
    Bytes hugeSize = good;
    hugeSize[4] = 0xFF, hugeSize[5] = 0xFF, hugeSize[6] = 0x7F; // past the end of the file
    Bytes shortChunk = good;
    shortChunk[4] = 12, shortChunk[5] = shortChunk[6] = shortChunk[7] = 0; // below the video header
    Bytes noVideo = mkdata::snd_pcm_stream({std::vector<int16_t>(1000, 0)});
    const Case cases[] = {
        {"width 0", resized(good, 0, 48)},
        {"height 0", resized(good, 64, 0)},
        {"700 x 500", resized(good, 700, 500)},
        {"width -16", resized(good, -16, 48)},
        {"641 wide", resized(good, 641, 48)},
        {"a size past the file", hugeSize},
        {"a chunk shorter than its header", shortChunk},
        {"no video chunks", noVideo},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(play(c.movie), -1) << c.what;
        EXPECT_EQ(MOVIE_LastStats().shown, 0) << c.what;
    }
    for (auto [w, h, ok] : {std::tuple{640, 480, 0}, {1, 1, 0}, {0, 10, -1}, {-16, 10, -1}, {700, 500, -1},
                            {640, 481, -1}, {641, 480, -1}})
        EXPECT_EQ(MOVIE_CheckSize(w, h), ok) << w << " x " << h;
}

TEST_F(MoviePlay, CorruptFrameDataEndsTheMovieQuietly) {
    Bytes movie = small_movie(6, 6, false);
    // The second frame's data overwritten with ones: codes past the block.
    size_t at = 0;
    uint32_t size;
    std::memcpy(&size, &movie[4], 4);
    at = size;
    std::memcpy(&size, &movie[at + 4], 4);
    std::memset(&movie[at + 24], 0xFF, size - 24);
    EXPECT_GE(play(movie), 0);
    EXPECT_LT(MOVIE_LastStats().shown, 6);
}

TEST(MovieLayout, ThreeTwentyByTwoFortyDoubledCoversTheScreenInTwentyTiles) {
    MovieTile tiles[MOVIE_MAXTILES];
    ASSERT_EQ(MOVIE_LayoutTiles(0, 0, 320, 240, 1, tiles, MOVIE_MAXTILES), 20);
    struct Want {
        int n, x, y;
        float x0, y0, x1, y1, u1, v1;
    };
    // 240 = 3 x 64 + 48: the bottom row ends at the picture's edge.
    const Want wants[] = {
        {0, 0, 0, 0, 0, 128, 128, 1, 1},
        {4, 256, 0, 512, 0, 640, 128, 1, 1},
        {15, 0, 192, 0, 384, 128, 479, 1, (48 - 0.5f) / 64},
        {19, 256, 192, 512, 384, 640, 479, 1, (48 - 0.5f) / 64},
    };
    for (const Want& w : wants) {
        const MovieTile& t = tiles[w.n];
        EXPECT_EQ(t.x, w.x) << w.n;
        EXPECT_EQ(t.y, w.y) << w.n;
        EXPECT_FLOAT_EQ(t.v[0].x, w.x0) << w.n;
        EXPECT_FLOAT_EQ(t.v[0].y, w.y0) << w.n;
        EXPECT_FLOAT_EQ(t.v[2].x, w.x1) << w.n;
        EXPECT_FLOAT_EQ(t.v[2].y, w.y1) << w.n;
        EXPECT_FLOAT_EQ(t.v[2].u, w.u1) << w.n;
        EXPECT_FLOAT_EQ(t.v[2].v, w.v1) << w.n;
        EXPECT_FLOAT_EQ(t.v[0].z, 0.99998474f);
        EXPECT_EQ(t.v[1].colour, 0xFFFFFFFFu);
    }
    EXPECT_EQ(MOVIE_LayoutTiles(0, 0, 640, 480, 0, tiles, MOVIE_MAXTILES), 80);
    EXPECT_EQ(MOVIE_LayoutTiles(0, 0, 700, 480, 0, tiles, MOVIE_MAXTILES), -1);
}

TEST(MovieClockDrift, TheClockFollowsSoundThatRunsAhead) {
    MovieClock clock;
    MOVIE_ClockStart(&clock, 1000);
    // Without sound it is the elapsed time.
    EXPECT_EQ(MOVIE_ClockRead(&clock, 1100, -1), 100);
    // The sound 40 ms ahead at every read: the drift sums 40, 75, 106, ...
    // and passes 264 at the 13th read (266), when the start moves back by
    // drift / 8.
    int jumpedAt = -1;
    int32_t before = 0, after = 0;
    for (int n = 1; n <= 20 && jumpedAt < 0; ++n) {
        const uint32_t now = 1000 + uint32_t(n) * 10;
        const int32_t elapsed = int32_t(now - clock.start);
        before = elapsed;
        after = MOVIE_ClockRead(&clock, now, elapsed + 40);
        if (after != before) jumpedAt = n;
    }
    EXPECT_EQ(jumpedAt, 13);
    EXPECT_EQ(after - before, 33); // 266 / 8
    EXPECT_EQ(clock.drift, 0);
    // The same position twice leaves the drift alone.
    const int32_t drift = (MOVIE_ClockRead(&clock, 2000, 900), clock.drift);
    MOVIE_ClockRead(&clock, 2010, 900);
    EXPECT_EQ(clock.drift, drift);
}

TEST(MovieClass, SlowProcessorsPlayInTheLowClass) {
    EXPECT_EQ(MOVIE_LowClass(1, 132999999), 1);
    EXPECT_EQ(MOVIE_LowClass(1, 133000000), 0);
    EXPECT_EQ(MOVIE_LowClass(0, 150000000), 1);
    EXPECT_EQ(MOVIE_LowClass(0, 166000000), 0);
}

// A frame drawn through the driver reads back as the decoder's picture.
class MoviePicture : public BrenkaDisplay {
  protected:
    void SetUp() override {
        BrenkaDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TEST_MemPool();
        g_movieTime = 0;
        g_stallAt = g_escapeAt = g_chunkIndex = -1;
        MOVIE_SetTimeSource(movie_now, movie_idle);
        MOVIE_SetKeySource(movie_key);
    }
    void TearDown() override {
        MOVIE_SetTimeSource(nullptr, nullptr);
        MOVIE_SetKeySource(nullptr);
        BrenkaDisplay::TearDown();
    }
};

TEST_F(MoviePicture, APresentedFrameReadsBackAsTheDecodersPicture) {
    // One key frame of 128 x 96: two tiles across, the second row a part tile.
    const int w = 128, h = 96;
    auto pictures = mkdata::movie_pictures(w, h, 1);
    mkdata::MadEncoder encoder(w, h);
    Bytes data = encoder.encode(mkdata::mad_store(pictures[0]), true);
    Bytes movie = mkdata::mad_chunk(MAD_KEY, data, w, h, 3, 2184533);
    ASSERT_EQ(MOVIE_ShowMemory(movie.data(), movie.size(), 0, 0, 0), 0);
    ASSERT_EQ(MOVIE_LastStats().shown, 1);
    // What the decoder's picture is in 5-6-5.
    std::vector<uint16_t> want(size_t(w * h));
    MADTARGET target{};
    target.pixels = reinterpret_cast<uint8_t*>(want.data());
    target.stride = w * 2, target.width = w, target.height = h, target.bpp = 16, target.maxx = w, target.maxy = h;
    MAD_settarget(&target);
    const mkdata::Store& store = encoder.decoded();
    ASSERT_EQ(MAD_blit(0, 0, store.words.data(), store.stride(), h, 0), 0);
    MAD_settarget(nullptr);
    // The shown frame: the front buffer after the flip, centred.
    std::vector<uint16_t> got(size_t(w * h));
    VORTEL.window(VORTELBUFFER_FRONT);
    ASSERT_NE(VORTEL.readrect(0 + (640 - w) / 2, (480 - h) / 2, w, h, got.data()), 0);
    int worst = 0;
    // The last row and column of a part tile end at the picture's edge.
    for (int y = 0; y < h - 1; ++y)
        for (int x = 0; x < w - 1; ++x) {
            const uint16_t a = want[size_t(y * w + x)], b = got[size_t(y * w + x)];
            const int d = std::max({std::abs((a >> 11) - (b >> 11)), std::abs(((a >> 5) & 63) - ((b >> 5) & 63)) / 2,
                                    std::abs((a & 31) - (b & 31))});
            worst = std::max(worst, d);
        }
    EXPECT_LE(worst, 1);
}

} // namespace
