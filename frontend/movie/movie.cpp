// Movie playback: the chunk stream, the ring of frame stores, the sound's
// stream voice, the clock that follows it and the tiles drawn through the
// render driver.
#include "frontend/movie/movie.h"

#include "frontend/menu/kit.h"
#include "gfx/dtex/dtex.h"
#include "gfx/palette/texformat.h"
#include "gfx/vortel/vortel.h"
#include "gfx/window/window.h"
#include "platform/clock/clock.h"
#include "shell/control/control.h"
#include "shell/focus/focus.h"
#include "shell/gamefile/gamefile.h"
#include "sound/game/aud.h"
#include "sound/stream/stream.h"
#include "sound/vesk/vesk.h"
#include "sys/cpu/cpu.h"
#include "sys/graph/graph.h"
#include "sys/key/key.h"
#include "sys/mem/mem.h"
#include "sys/movie/mad.h"
#include "sys/timer/timer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t AUDIO_MASK = 0xFFFF, AUDIO_TAG = 0x4353; // "SC"
constexpr int ESCAPE = 27;
constexpr int MENU_MUSIC = 1;
constexpr uint32_t VS_DITHERMODE = 5; // the driver's dither state (0 off)

// Filled in while a movie plays and kept after the player is gone, because playmad logs from it.
// The next play clears it.
MovieStats g_stats{};
// Null means the system's clock. Setting it also keeps the sound off, see start_audio.
uint32_t (*g_now)() = nullptr;
void (*g_idle)() = nullptr;
void (*g_chunkHook)(int, uint32_t) = nullptr;
void (*g_presentHook)(int32_t, int32_t) = nullptr;
int (*g_key)() = nullptr;
// Negative lets playmad judge by the processor; 0 or 1 overrides that.
int g_forceLow = -1;

uint32_t now_ms() {
    return g_now ? g_now() : plat::tick_count();
}

// One wait of the player: the periodic tasks, then a little time.
void idle() {
    // A given idle function replaces the whole wait, the polling of tasks included.
    if (g_idle) {
        g_idle();
        return;
    }
    TIMER_polltasks(0);
    if (plat::clock_is_manual())
        APP_StepManualClock();
    else
        plat::clock_sleep(1);
}

bool is_video(uint32_t tag) {
    return tag == MAD_KEY || tag == MAD_DELTA || tag == MAD_EXTRA;
}

// A decoded frame waiting to be shown: due is in milliseconds of movie time, buffer an index into
// stores_.
struct Queued {
    int32_t due;
    int buffer;
};

// One movie being played.
class Player {
  public:
    Player(int low, int doubled, int abortAllowed) : low_(low), doubled_(doubled), abort_(abortAllowed) {}
    ~Player() { close(); }
    // -1 refused, 0 played out, 1 aborted.
    int play(const char* path, const void* data, size_t size);

  private:
    int low_, doubled_, abort_;
    void* streamBlock_ = nullptr;
    STREAM* stream_ = nullptr;
    STREAM* videoTap_ = nullptr;
    STREAM* audioTap_ = nullptr;
    uint32_t request_ = 0;
    void* audioBlock_ = nullptr;
    // At 0 or above only while an open voice has the movie's request queued; otherwise the sound
    // chunks must be released by drain_audio.
    int voice_ = -1;
    int32_t voiceKey_ = -1;
    // The chunk being worked on. It belongs to the stream and goes back through release_chunk
    // before the next one is taken.
    uint8_t* chunk_ = nullptr;
    MADCHUNK info_{};
    // stride_ counts 32-bit words, not pixels or bytes; rows_ is the height rounded up to whole
    // macroblocks.
    int width_ = 0, height_ = 0, stride_ = 0, rows_ = 0;
    uint32_t* stores_[MOVIE_BUFFERS] = {};
    std::vector<uint16_t> picture_;
    uint16_t scratch_[MOVIE_TILE * MOVIE_TILE];
    MovieTile tiles_[MOVIE_MAXTILES];
    DTEXTURE* textures_[MOVIE_MAXTILES] = {};
    int tileCount_ = 0;
    bool rendering_ = false;
    intptr_t dither_ = -1;
    Queued queue_[MOVIE_BUFFERS];
    int queued_ = 0;
    // The store that predicted frames are built from, -1 while there is none.
    int reference_ = -1;
    // Due time of the chunk in hand. The fraction keeps rounding from adding up: three frames of
    // 66.67 ms end at 200, where whole milliseconds would give 198. Skipped frames add their
    // duration as well.
    int64_t accumulator_ = 0; // ms x 65536
    MovieClock clock_{};
    bool aborted_ = false, ended_ = false;

    bool open_stream(const char* path, const void* data, size_t size);
    uint8_t* next_chunk();
    void release_chunk();
    bool first_chunk();
    bool init_render();
    void setup_states();
    void end_render();
    int free_buffer() const;
    bool decode(int buffer, bool presentWhileDecoding);
    bool present(int32_t t);
    void draw(int buffer);
    void start_audio();
    int32_t audio_position(int* state);
    int32_t clock();
    void drain_audio();
    void check_keys();
    void close();
};

bool Player::open_stream(const char* path, const void* data, size_t size) {
    streamBlock_ = MEM_alloc("Stream Buffer", MOVIE_STREAMBUFFER, MEM_getdefaultflags());
    if (!streamBlock_) return false;
    stream_ = STREAM_create(2, 2, 2, streamBlock_, MOVIE_STREAMBUFFER);
    if (!stream_) return false;
    // The low 16 bits of a chunk's tag decide: sound goes to tap 2, and the rest stays on tap 1
    // for next_chunk.
    STREAM_setfilter(stream_, 1, AUDIO_MASK, AUDIO_TAG, 2);
    videoTap_ = STREAM_taphandle(stream_, 1);
    audioTap_ = STREAM_taphandle(stream_, 2);
    // The request is kept because start_audio ties the voice to the same one; 0 means it was not
    // accepted.
    request_ = path ? STREAM_queuefile(stream_, path, 0, 0) : STREAM_queuemem(stream_, data, uint32_t(size), 0);
    return request_ != 0;
}

// The next chunk of the video tap, waiting for the reader; null at the end.
uint8_t* Player::next_chunk() {
    for (;;) {
        if (uint8_t* c = STREAM_get(videoTap_)) return c;
        // A last chunk can arrive between the first look and the end test, so the tap is asked
        // once more.
        if (STREAM_isendofstream(videoTap_)) return STREAM_get(videoTap_);
        // A quit looks like the end of the movie to the callers, which then stop reading.
        if (APP_QuitRequested()) return nullptr;
        if (voice_ < 0) drain_audio();
        // Waiting for the reader: the frames decoded meanwhile still go up.
        if (!rendering_ || !present(clock())) idle();
    }
}

void Player::release_chunk() {
    if (chunk_) STREAM_release(stream_, chunk_);
    chunk_ = nullptr;
}

// Skips to the first picture chunk and takes the movie's size and frame duration from it. On
// success the chunk stays in chunk_, since play still has to decode it.
bool Player::first_chunk() {
    for (;;) {
        chunk_ = next_chunk();
        if (!chunk_) return false;
        if (is_video(STREAM_chunktag(chunk_))) break;
        release_chunk();
    }
    if (MAD_readchunk(chunk_, STREAM_chunksize(chunk_), &info_) != MAD_OK) {
        std::fprintf(stderr, "showmad - %s\n", MAD_error());
        return false;
    }
    if (MOVIE_CheckSize(info_.width, info_.height) != 0) return false;
    // Without a positive duration the due times would stand still or run backwards.
    if (info_.duration <= 0) {
        std::fprintf(stderr, "showmad - frame duration %d refused\n", info_.duration);
        return false;
    }
    width_ = info_.width;
    height_ = info_.height;
    g_stats.width = width_;
    g_stats.height = height_;
    g_stats.duration = info_.duration;
    return true;
}

// Runs at the start and again when play comes back from an inactive spell, so it must stay
// repeatable and must not save any old state.
void Player::setup_states() {
    if (!VORTEL.setstate) return;
    VORTEL.setstate(VS_DEPTHBUFFER, 0);
    VORTEL.setstate(VS_CULL, 0);
    VORTEL.setstate(VS_FILTER, 1);
    VORTEL.setstate(VS_TEXTURECLAMP, 0);
    VORTEL.setstate(VS_TRANSPARENCY, 0);
    VORTEL.setstate(VS_ALPHA, 0);
    // Frames show their own colours, undithered.
    VORTEL.setstate(VS_DITHERMODE, 0);
}

bool Player::init_render() {
    // Whole macroblocks: the decoder writes 16 x 16 at a time.
    stride_ = (width_ + 15) / 16 * 8;
    // A 300 x 200 picture gets 152 words a line and 208 rows, 126464 bytes a store, so the last
    // macroblocks fit although they reach past the picture.
    rows_ = (height_ + 15) / 16 * 16;
    const int bytes = stride_ * 4 * rows_;
    // When one allocation fails the earlier stores remain in stores_, and end_render frees them.
    for (uint32_t*& s : stores_) {
        s = static_cast<uint32_t*>(MEM_alloc("YUVBUF", bytes, MEM_getdefaultflags()));
        if (!s) {
            std::fprintf(stderr, "initrender - no room for the frame buffers\n");
            return false;
        }
    }
    picture_.assign(size_t(width_) * size_t(height_), 0);
    const WINDOW* display = WINDOW_getdisplay();
    const int dw = display && display->width > 0 ? display->width : 640;
    const int dh = display && display->height > 0 ? display->height : 480;
    // A doubled picture is twice width_ wide, so half of it is width_ itself. On a 640 wide
    // display a 320 wide picture starts at 0 doubled and at 160 plain.
    const int x = doubled_ ? dw / 2 - width_ : (dw - width_) / 2;
    const int y = doubled_ ? dh / 2 - height_ : (dh - height_) / 2;
    tileCount_ = MOVIE_LayoutTiles(x, y, width_, height_, doubled_, tiles_, MOVIE_MAXTILES);
    if (tileCount_ <= 0) return false;
    for (int n = 0; n < tileCount_; ++n)
        textures_[n] = DTEX_create(MOVIE_TILE, MOVIE_TILE, TEXTURE_RGB_565, 0, 0, "MOVIE");
    if (DTEX_allocslots() < 0 && !DTEX_allocfailed()) {
        DTEX_release();
        DTEX_allocslots();
    }
    // Read before setup_states turns dithering off, so that end_render can put it back. With -1 it
    // is left alone.
    dither_ = VORTEL.getstate ? VORTEL.getstate(VS_DITHERMODE) : -1;
    setup_states();
    // From here next_chunk may show frames while it waits, and end_render has driver state to
    // restore.
    rendering_ = true;
    return true;
}

// Also runs after init_render failed half way, so textures and stores are freed whatever
// rendering_ says.
void Player::end_render() {
    if (rendering_) {
        // The texture is deselected and the driver synchronised before the textures are destroyed.
        DTEX_select(nullptr);
        if (VORTEL.sync) VORTEL.sync(0);
        if (dither_ >= 0 && VORTEL.setstate) VORTEL.setstate(VS_DITHERMODE, dither_);
    }
    for (DTEXTURE*& t : textures_)
        if (t) DTEX_destroy(t), t = nullptr;
    for (uint32_t*& s : stores_)
        if (s) MEM_free(s), s = nullptr;
    rendering_ = false;
}

// A store that holds neither a waiting frame nor the reference; -1 none.
int Player::free_buffer() const {
    for (int b = 0; b < MOVIE_BUFFERS; ++b) {
        // The reference stays taken even after it was shown, since the next predicted frame reads
        // from it.
        if (b == reference_) continue;
        bool used = false;
        for (int q = 0; q < queued_; ++q) used |= queue_[q].buffer == b;
        if (!used) return b;
    }
    return -1;
}

// Decodes chunk_ row by row into buffer, predicting from the reference;
// while presenting, each row gives a due frame its chance to be shown.
bool Player::decode(int buffer, bool presentWhileDecoding) {
    MADCHUNK c{};
    if (MAD_readchunk(chunk_, STREAM_chunksize(chunk_), &c) != MAD_OK ||
        MAD_beginframe(c.data, ptrdiff_t(c.datasize), c.delta, c.scale) != MAD_OK) {
        std::fprintf(stderr, "showmad - frame %d: %s\n", g_stats.frames, MAD_error());
        return false;
    }
    const MADSTORE out{stores_[buffer], stride_, stride_ * 2, rows_};
    // A key frame may come with no reference; its own store then stands in so that the pointer is
    // valid. The next test refuses a predicted frame in that case.
    const MADSTORE ref{reference_ >= 0 ? stores_[reference_] : stores_[buffer], stride_, stride_ * 2, rows_};
    if (c.delta && reference_ < 0) {
        std::fprintf(stderr, "showmad - frame %d: a predicted frame before any key frame\n", g_stats.frames);
        return false;
    }
    // At most one frame is shown per decoded frame; once present succeeds the later rows no longer
    // ask.
    bool shown = !presentWhileDecoding;
    for (int y = 0; y < height_; y += 16) {
        for (int x = 0; x < width_; x += 16)
            if (MAD_macroblock(&ref, &out, x, y) != MAD_OK) {
                std::fprintf(stderr, "showmad - frame %d: %s\n", g_stats.frames, MAD_error());
                return false;
            }
        // The store being written is not in the queue yet, so present cannot show it half done.
        if (!shown) shown = present(clock());
    }
    return true;
}

// Converts the store to a 16-bit picture of the exact movie size, then cuts it into textures and
// draws them as quads on a black back buffer before flipping.
void Player::draw(int buffer) {
    if (!rendering_ || !VORTEL.drawquad) return;
    MADTARGET target{};
    target.pixels = reinterpret_cast<uint8_t*>(picture_.data());
    target.stride = width_ * 2;
    target.width = width_;
    target.height = height_;
    target.bpp = 16;
    target.maxx = width_;
    target.maxy = height_;
    MAD_settarget(&target);
    MAD_blit(0, 0, stores_[buffer], stride_, height_, 0);
    // target is a local, so it is withdrawn before the function returns.
    MAD_settarget(nullptr);
    if (VORTEL.window) VORTEL.window(VORTELBUFFER_BACK);
    if (VORTEL.setstate) VORTEL.setstate(VS_BACKGROUNDCOLOUR, intptr_t(0xFF000000u));
    if (VORTEL.clearwindow) VORTEL.clearwindow();
    for (int n = 0; n < tileCount_; ++n) {
        const MovieTile& t = tiles_[n];
        if (!textures_[n]) continue;
        const int w = std::min(MOVIE_TILE, width_ - t.x), h = std::min(MOVIE_TILE, height_ - t.y);
        // Part tiles fill only w x h of the scratch, and the clearing keeps the previous tile's
        // pixels out of the rest.
        std::memset(scratch_, 0, sizeof scratch_);
        for (int r = 0; r < h; ++r)
            std::memcpy(&scratch_[r * MOVIE_TILE], &picture_[size_t(t.y + r) * size_t(width_) + size_t(t.x)],
                        size_t(w) * 2);
        DTEX_setdata(textures_[n], scratch_, nullptr);
        DTEX_select(textures_[n]);
        VORTELVERTEX v[4] = {t.v[0], t.v[1], t.v[2], t.v[3]};
        VORTEL.drawquad(&v[0], &v[1], &v[2], &v[3]);
    }
    if (VORTEL.flushwindow) VORTEL.flushwindow();
    if (VORTEL.pageflip) VORTEL.pageflip();
}

// Shows the latest frame due at t, dropping the earlier ones; false when
// none is due.
bool Player::present(int32_t t) {
    // The queue is in order of due time because the accumulator only grows, so the first entry
    // decides.
    if (queued_ == 0 || queue_[0].due > t) return false;
    int last = 0;
    while (last + 1 < queued_ && queue_[last + 1].due <= t) ++last;
    // With frames due at 0, 66 and 133 and t at 140, the one for 133 is drawn, two count as
    // dropped and the lateness grows by 7.
    draw(queue_[last].buffer);
    if (g_presentHook) g_presentHook(queue_[last].due, t);
    g_stats.shown++;
    g_stats.dropped += last;
    g_stats.lateness += t - queue_[last].due;
    std::copy(queue_ + last + 1, queue_ + queued_, queue_);
    queued_ -= last + 1;
    return true;
}

// Releases sound chunks unheard. Call it only while voice_ is below 0, because an open voice is
// fed from the same tap.
void Player::drain_audio() {
    while (uint8_t* c = STREAM_get(audioTap_)) STREAM_release(stream_, c);
}

void Player::start_audio() {
    // Called after the pre-roll, when the reader has had time to deliver sound; an empty tap is
    // taken as a silent movie.
    if (!VESK_isinit() || !AUD_IsEnabled() || audioTap_->bytes <= 0) return;
    // Sound plays at the wall clock's pace: on a faster or a manual clock
    // the picture keeps to the program's time, without it.
    if (g_now || plat::clock_is_manual() || plat::clock_time_scale() != 1.0) return;
    VESK_lock();
    const size_t size = VESK_streamvoicebytes(1, 300);
    // The voice works in this block, so it must stay allocated until close has closed the voice.
    audioBlock_ = MEM_alloc("Audio Overhead", int(size), MEM_getdefaultflags());
    if (audioBlock_) voice_ = VESK_openstreamvoiceon(audioTap_, nullptr, 1, 300, audioBlock_, size);
    if (voice_ >= 0 && STREAM_gettable(audioTap_)) voiceKey_ = VESK_queuestreamrequest(voice_, 0, request_);
    // A voice without its request would never play, so it is closed and the movie goes on by the
    // wall clock.
    if (voice_ >= 0 && voiceKey_ < 0) {
        VESK_closestreamvoice(voice_);
        voice_ = -1;
    }
    VESK_unlock();
    g_stats.audio = voice_ >= 0;
}

// A failed status reads as state 3 with position -1: the state play waits for at the end, and a
// position the clock ignores.
int32_t Player::audio_position(int* state) {
    VeskStreamStatus st{};
    VESK_lock();
    const int r = VESK_streamstatus(voiceKey_, &st);
    VESK_unlock();
    if (state) *state = r < 0 ? 3 : st.state;
    return r < 0 ? -1 : st.position;
}

int32_t Player::clock() {
    int32_t audio = -1;
    if (voice_ >= 0) {
        int state = 0;
        audio = audio_position(&state);
        if (state < 2) audio = -1; // not playing yet: the position means nothing
    }
    return MOVIE_ClockRead(&clock_, now_ms(), audio);
}

// Empties the key queue, so other keys pressed during the movie are swallowed. A quit sets ended_
// rather than aborted_, which makes play return 0.
void Player::check_keys() {
    if (APP_QuitRequested()) ended_ = true;
    for (int key; (key = g_key ? g_key() : KEY_getkey()) != 0;)
        if (abort_ && key == ESCAPE) aborted_ = true;
}

// Opens the stream, decodes a few frames ahead, starts sound and clock together, then decodes and
// shows until the chunks run out, and last lets the queue and the sound finish. Early returns need
// no cleanup because the destructor calls close.
int Player::play(const char* path, const void* data, size_t size) {
    g_stats = MovieStats{};
    if (!open_stream(path, data, size)) {
        std::fprintf(stderr, "showmad - cannot read %s\n", path ? path : "the movie");
        return -1;
    }
    if (!first_chunk()) {
        if (g_stats.width == 0 && !APP_QuitRequested())
            std::fprintf(stderr, "showmad - no MAD chunks found in %s\n", path ? path : "the movie");
        return -1;
    }
    if (!init_render()) return -1;
    const int32_t duration = info_.duration;
    auto queue = [&](int buffer) {
        queue_[queued_++] = Queued{int32_t(accumulator_ >> 16), buffer};
        // An extra frame never becomes the reference, which is why it can be skipped without harm
        // to later frames. This reads chunk_, so queue has to run before next.
        if (STREAM_chunktag(chunk_) != MAD_EXTRA) reference_ = buffer;
    };
    auto next = [&]() {
        // The hook gets the number, from 0, and the tag of the chunk being left, before it is
        // released.
        if (g_chunkHook) g_chunkHook(g_stats.frames - 1, chunk_ ? STREAM_chunktag(chunk_) : 0);
        release_chunk();
        for (;;) {
            chunk_ = next_chunk();
            if (!chunk_ || is_video(STREAM_chunktag(chunk_))) break;
            release_chunk();
        }
        if (chunk_) g_stats.frames++;
    };
    g_stats.frames = 1;
    // A frame that cannot be decoded ends the reading, but frames already queued are still shown
    // and the result is not -1.
    bool bad = false;
    // Pre-roll: the first frames decoded before the clock starts.
    while (chunk_ && !bad) {
        const int b = free_buffer();
        // The pre-roll ends when every store is taken, or earlier when the movie is shorter than
        // that.
        if (b < 0) break;
        if (low_ && STREAM_chunktag(chunk_) == MAD_EXTRA) {
            g_stats.skippedDroppable++;
        } else if (decode(b, false)) {
            queue(b);
        } else {
            bad = true;
            break;
        }
        accumulator_ += duration;
        next();
    }
    start_audio();
    // Started only after the pre-roll and the opening of the sound, so their time does not count
    // as lateness.
    MOVIE_ClockStart(&clock_, now_ms());
    while (chunk_ && !bad && !aborted_ && !ended_) {
        TIMER_polltasks(0);
        if (APP_WaitWhileInactive()) setup_states();
        int32_t now = clock();
        uint32_t tag = STREAM_chunktag(chunk_);
        // Milliseconds left until the chunk in hand is due; negative when it is already late.
        int32_t lead = int32_t(accumulator_ >> 16) - now;
        if (tag == MAD_EXTRA && (low_ || lead < MOVIE_DROPLEAD)) {
            g_stats.skippedDroppable++;
            accumulator_ += duration;
            next();
            continue;
        }
        // A lone predicted frame cannot be left out, because the following ones build on it. So
        // skipping runs on to the next key frame.
        if (tag != MAD_KEY && lead < MOVIE_KEYLEAD) {
            // Far behind: everything up to the next key frame goes.
            while (chunk_ && STREAM_chunktag(chunk_) != MAD_KEY) {
                if (STREAM_chunktag(chunk_) == MAD_EXTRA)
                    g_stats.skippedDroppable++;
                else
                    g_stats.skippedOther++;
                // Time moves on for skipped frames too, which keeps the later pictures in step
                // with the sound.
                accumulator_ += duration;
                next();
            }
            if (!chunk_) break;
            // A key frame restarts the prediction; whatever the reference held
            // is no longer needed.
            reference_ = -1;
            // Back to the top to work out the lead again. The key frame passes both tests above
            // however late it is, so it does get decoded.
            continue;
        }
        int b;
        // All stores are waiting or in use as the reference; showing a due frame is what frees
        // one.
        while ((b = free_buffer()) < 0) {
            if (!present(clock())) idle();
            check_keys();
            if (ended_) break;
        }
        if (b < 0) break;
        if (!decode(b, true)) {
            bad = true;
            break;
        }
        queue(b);
        accumulator_ += duration;
        if (voice_ < 0) drain_audio();
        check_keys();
        next();
    }
    // The frames still waiting, until the time after the last one.
    const int32_t end = int32_t(accumulator_ >> 16);
    while (!aborted_ && !ended_) {
        const int32_t now = clock();
        // The last frame keeps its full duration on screen: with three frames of 66.67 ms it is
        // due at 133 and the loop ends at 200.
        if (queued_ == 0 && now >= end) break;
        if (!present(now)) idle();
        if (voice_ < 0) drain_audio();
        check_keys();
    }
    g_stats.dropped += queued_; // decoded but never due before the end
    queued_ = 0;
    // The sound plays out (bounded: a voice that never reports its end must
    // not hold the program).
    if (voice_ >= 0 && !aborted_ && !ended_) {
        const uint32_t since = now_ms();
        int state = 0;
        // The comma makes audio_position fill in state before it is compared.
        while (audio_position(&state), state != 3 && plat::tick_diff(now_ms(), since) < 10000) {
            idle();
            check_keys();
            if (aborted_ || ended_) break;
        }
    }
    g_stats.aborted = aborted_ ? 1 : 0;
    return aborted_ ? 1 : 0;
}

// The order matters: the voice goes before its block and before the stream it reads, and the
// stream before the memory it lives in. Handles are cleared on the way, so a second call does
// nothing.
void Player::close() {
    if (voice_ >= 0) {
        VESK_lock();
        VESK_closestreamvoice(voice_);
        VESK_unlock();
        voice_ = -1;
    }
    if (audioBlock_) MEM_free(audioBlock_), audioBlock_ = nullptr;
    if (stream_) {
        // The held chunk goes with the stream and needs no release of its own.
        chunk_ = nullptr;
        STREAM_destroy(stream_);
        stream_ = nullptr;
    }
    if (streamBlock_) MEM_free(streamBlock_), streamBlock_ = nullptr;
    end_render();
}

int play_movie(const char* path, const void* data, size_t size, int low, int doubled, int abortAllowed) {
    Player player(low, doubled, abortAllowed);
    return player.play(path, data, size);
}

} // namespace

int MOVIE_CheckSize(int width, int height) {
    if (width <= 0 || height <= 0 || width > MOVIE_MAXWIDTH || height > MOVIE_MAXHEIGHT) {
        std::fprintf(stderr, "showmad - picture size %d x %d refused\n", width, height);
        return -1;
    }
    return 0;
}

// Splits the picture into tiles row by row and returns their number, or -1 when the size is
// refused or max is too small. A tile's x and y are picture pixels, while its corners are display
// pixels, scaled when doubled.
int MOVIE_LayoutTiles(int x, int y, int width, int height, int doubled, MovieTile* out, int max) {
    if (width <= 0 || height <= 0 || width > MOVIE_MAXWIDTH || height > MOVIE_MAXHEIGHT || !out) return -1;
    const int scale = doubled ? 2 : 1, side = MOVIE_TILE * scale;
    const int across = (width + MOVIE_TILE - 1) / MOVIE_TILE, down = (height + MOVIE_TILE - 1) / MOVIE_TILE;
    if (across * down > max) return -1;
    const int rx = width % MOVIE_TILE, ry = height % MOVIE_TILE;
    int n = 0;
    for (int r = 0; r < down; ++r)
        for (int c = 0; c < across; ++c) {
            MovieTile& t = out[n++];
            t.x = c * MOVIE_TILE;
            t.y = r * MOVIE_TILE;
            float x0 = float(x + c * side), y0 = float(y + r * side), x1 = x0 + float(side), y1 = y0 + float(side);
            float u1 = 1, v1 = 1;
            // A part tile at the right or bottom edge ends at the picture's edge.
            if (c == across - 1 && rx) {
                x1 = float(x + width * scale - 1);
                // Keeps the scale equal to that of the full tiles. If the tile side were 256, a
                // doubled 320 wide picture would leave 64 columns: 127 display pixels over 63.5
                // texels, still two pixels a texel.
                u1 = (float(rx) - 1.0f / float(scale)) / MOVIE_TILE;
            }
            if (r == down - 1 && ry) {
                y1 = float(y + height * scale - 1);
                v1 = (float(ry) - 1.0f / float(scale)) / MOVIE_TILE;
            }
            // Corners run top-left, top-right, bottom-right, bottom-left, the order in which draw
            // passes them on.
            const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
            const float us[4] = {0, u1, u1, 0}, vs[4] = {0, 0, v1, v1};
            for (int k = 0; k < 4; ++k) {
                VORTELVERTEX& v = t.v[k];
                v = VORTELVERTEX{};
                v.x = xs[k];
                v.y = ys[k];
                // Depth and rhw are the same at all four corners, so the texture is mapped flat.
                v.z = 0.99998474f;
                v.rhw = 1.0f / 65535.0f;
                v.colour = 0xFFFFFFFFu;
                v.u = us[k];
                v.v = vs[k];
            }
        }
    return n;
}

void MOVIE_ClockStart(MovieClock* clock, uint32_t now) {
    *clock = MovieClock{now, 0, -1};
}

// Gives the movie time in milliseconds from the wall clock, nudged toward the sound when the two
// drift apart. A negative audio position leaves the wall clock alone.
int32_t MOVIE_ClockRead(MovieClock* clock, uint32_t now, int32_t audio) {
    int32_t elapsed = plat::tick_diff(now, clock->start);
    if (audio < 0) return elapsed;
    // The sound's position can stay the same over several reads; counting it again would add a gap
    // that is only the time since its last change.
    if (audio != clock->lastAudio) {
        clock->lastAudio = audio;
        // A leaky sum: a steady gap of 20 ms gives 20, 38, 54 and settles near 160, so an eighth
        // of the drift is the averaged gap.
        clock->drift = clock->drift - clock->drift / 8 + (audio - elapsed);
        // For a negative drift the unsigned subtraction wraps and moves the start later: -800 puts
        // the clock back by 100 ms.
        if (clock->drift > MOVIE_DRIFTLIMIT || clock->drift < -MOVIE_DRIFTLIMIT) {
            // The sound leads: the start moves back and the clock jumps on.
            clock->start -= uint32_t(clock->drift / 8);
            clock->drift = 0;
            elapsed = plat::tick_diff(now, clock->start);
        }
    }
    return elapsed;
}

int MOVIE_LowClass(int intel, int64_t hz) {
    // A 150 MHz processor is low class when it is not an Intel one, and not low when it is.
    return hz < (intel ? 133000000 : 166000000) ? 1 : 0;
}

const MovieStats& MOVIE_LastStats() {
    return g_stats;
}

void MOVIE_SetTimeSource(uint32_t (*now)(), void (*idleFn)()) {
    g_now = now;
    g_idle = idleFn;
}

void MOVIE_SetChunkHook(void (*hook)(int, uint32_t)) {
    g_chunkHook = hook;
}

void MOVIE_SetPresentHook(void (*hook)(int32_t, int32_t)) {
    g_presentHook = hook;
}

void MOVIE_SetKeySource(int (*key)()) {
    g_key = key;
}

// Affects playmad only; showmad and MOVIE_ShowMemory use the class they are given.
void MOVIE_ForceLowClass(int low) {
    g_forceLow = low;
}

int showmad(const char* path, int lowClass, int doubled) {
    return play_movie(path, nullptr, 0, lowClass, doubled, 0);
}

int MOVIE_ShowMemory(const void* data, size_t size, int lowClass, int doubled, int abortAllowed) {
    if (!data || size == 0 || size >= (1u << 31)) return -1;
    return play_movie(nullptr, data, size, lowClass, doubled, abortAllowed);
}

// Returns 1 only when the viewer aborted. A missing or refused movie gives 0 like one played out,
// so the caller simply carries on.
int playmad(int row, int abortAllowed) {
    if (APP_QuitRequested()) return 0;
    char path[GAMEFILE_PATHSIZE];
    // A movie is a file of its own, never inside an archive.
    if (GAMEFILE_ResolvePath(path, sizeof path, row) != 0 || !GAMEFILE_Exists(path)) {
        std::fprintf(stderr, "playmad - movie %d missing: skipped\n", row);
        FELOG_Line("movie %d missing", row);
        return 0;
    }
    // The menu music fades out and its channels close while the movie plays.
    bool music = false;
    if (AUD_StreamChannelsOpen() && AUD_StreamIsBusy(MENU_MUSIC)) {
        music = true;
        AUD_StreamFadeVolume(MENU_MUSIC, 0, 500);
        const uint32_t from = TIMER_getticks();
        // Gives the fade 60 ticks before the stream is stopped. The unsigned difference stays
        // right when the counter wraps.
        while (TIMER_getticks() - from < 60) {
            TIMER_polltasks(0);
            if (plat::clock_is_manual())
                APP_StepManualClock();
            else
                plat::clock_sleep(2);
        }
        AUD_StreamStop(MENU_MUSIC);
        AUD_StreamCloseChannels();
    }
    int low = g_forceLow;
    if (low < 0) {
        const int64_t hz = CPU_identify();
        // An unknown speed counts as fast, so no frames are skipped for the class alone.
        low = hz > 0 ? MOVIE_LowClass(CPU_info.intel, hz) : 0;
    }
    // Blackens the visible buffer, so the menu is not left standing while the movie opens and
    // pre-rolls.
    if (VORTEL.window && VORTEL.clearwindow) {
        VORTEL.window(VORTELBUFFER_FRONT);
        if (VORTEL.setstate) VORTEL.setstate(VS_BACKGROUNDCOLOUR, intptr_t(0xFF000000u));
        VORTEL.clearwindow();
    }
    // Keys pressed before the movie must not abort it.
    KEY_flush();
    const int result = play_movie(path, nullptr, 0, low, 1, abortAllowed);
    GRAPH_releasesyskeys();
    // Only the channels come back; the music itself is not started again here.
    if (music) AUD_StreamOpenChannels();
    const MovieStats& s = g_stats;
    if (result < 0)
        FELOG_Line("movie %d refused", row);
    else
        FELOG_Line("movie %d shown %d dropped %d skipped %d aborted %d", row, s.shown, s.dropped,
                   s.skippedDroppable + s.skippedOther, s.aborted);
    return result == 1 ? 1 : 0;
}
