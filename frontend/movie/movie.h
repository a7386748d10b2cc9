// Movie playback: a chunk-stream file of video chunks ("MADk" key frames,
// "MADm" predicted frames, "MADe" droppable predicted frames) and audio
// chunks ("SC..."). Frames are decoded into a ring of six frame stores ahead
// of their time, the latest due one is shown as 64 x 64 texture tiles drawn
// through the render driver, and the movie clock follows the sound when the
// movie has any.
#pragma once
#include "gfx/vortel/vortel_iface.h"

#include <cstddef>
#include <cstdint>

// Game files of the three movies.
constexpr int MOVIE_ATTRACT = 262, MOVIE_INTRO = 263, MOVIE_SELL = 264;

constexpr int MOVIE_BUFFERS = 6;
constexpr int MOVIE_MAXBUFFERS = 16;
constexpr int MOVIE_TILE = 64;
constexpr int MOVIE_MAXWIDTH = 640, MOVIE_MAXHEIGHT = 480; // at most 10 tiles a row
constexpr int MOVIE_MAXTILES = (MOVIE_MAXWIDTH / MOVIE_TILE) * (MOVIE_MAXHEIGHT / MOVIE_TILE + 1);
constexpr int MOVIE_STREAMBUFFER = 1048576;
// Lead times (ms before a frame is due) under which frames are skipped: a
// droppable frame, and everything up to the next key frame.
constexpr int MOVIE_DROPLEAD = 133, MOVIE_KEYLEAD = 67;
// The clock moves to the sound once the drift sum passes this.
constexpr int MOVIE_DRIFTLIMIT = 264;

// What a movie did.
struct MovieStats {
    int frames;          // video chunks read
    int shown;
    int dropped;         // decoded, but a later frame was due when presenting
    int skippedDroppable; // "MADe" frames not decoded
    int skippedOther;    // frames passed over on the way to a key frame
    int64_t lateness;    // summed over the shown frames, ms
    int aborted;         // 1 when the key ended it
    int audio;           // 1 when its sound played
    int width, height;
    int32_t duration;    // ms x 65536 per frame
};

// Plays game file row with the picture doubled; 1 when the user ended it
// with Escape (only with abortAllowed), else 0. A missing or unusable movie
// is reported and skipped.
int playmad(int row, int abortAllowed);
// Plays one movie file. 1 when aborted, 0 when played out, -1 when refused
// (reported; nothing was shown).
int showmad(const char* path, int lowClass, int doubled);
// The same from memory (tests, tools).
int MOVIE_ShowMemory(const void* data, size_t size, int lowClass, int doubled, int abortAllowed);
const MovieStats& MOVIE_LastStats();

// The low class (every "MADe" skipped): an Intel processor below 133 MHz,
// any other below 166 MHz.
int MOVIE_LowClass(int intel, int64_t hz);

// 0 when a movie of this size can be played, else -1 with a message.
int MOVIE_CheckSize(int width, int height);

// One tile: its texture's place in the picture and its quad (a, b, c, d
// clockwise from the top left).
struct MovieTile {
    int x, y; // pixels of the picture
    VORTELVERTEX v[4];
};
// Lays out the tiles of a picture at screen (x, y), doubled or not. The
// count, or -1 for a size MOVIE_CheckSize refuses.
int MOVIE_LayoutTiles(int x, int y, int width, int height, int doubled, MovieTile* out, int max);

// The movie clock: ms since the start, slaved to the sound's position.
struct MovieClock {
    uint32_t start;
    int32_t drift;
    int32_t lastAudio; // -1 before the first position
};
void MOVIE_ClockStart(MovieClock* clock, uint32_t now);
// audio is the sound's position in ms, or -1 without sound.
int32_t MOVIE_ClockRead(MovieClock* clock, uint32_t now, int32_t audio);

// Tests: where the player reads time (ms) and what it does while it waits
// (null for both: the system clock and a short sleep, or one timer tick on
// the manual clock); and a hook after each video chunk is handled (its
// index and tag).
void MOVIE_SetTimeSource(uint32_t (*now)(), void (*idle)());
void MOVIE_SetChunkHook(void (*hook)(int index, uint32_t tag));
// Tests: told of every frame shown (its due time and the clock then), and
// where the player reads keys (null: the keyboard).
void MOVIE_SetPresentHook(void (*hook)(int32_t due, int32_t now));
void MOVIE_SetKeySource(int (*key)());
// Forces the low class (0 or 1), or -1 to take it from the processor.
void MOVIE_ForceLowClass(int low);
