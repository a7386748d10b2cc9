// Stream voices playing audio streams from the data builder through the
// STREAM reader, the feeder, the platform stream and the mixer.
#include "vesk_fixture.h"

#include "sound/stream/stream.h"
#include "tools/mkdata/lib/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using vesktest::render;

// Builds a sawtooth-like ramp from -8000 to 7999 that steps by 131 and wraps, so neighbouring
// samples differ and a shifted or dropped frame fails a sample-by-sample check. Seeds 1 and 2 give
// a nonzero first sample (-7999 for seed 1), which lets a test find the start of sound by skipping
// zeros.
std::vector<int16_t> samples(int n, int seed) {
    std::vector<int16_t> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x[size_t(i)] = int16_t(((i * 131 + seed) % 16000) - 8000);
    return x;
}

// Starts the engine and opens one stream voice with room for four queued entries; tests queue
// streams on it and drive it with play(). The voice works inside `block`, so that buffer must keep
// its size and place until the voice is closed.
class StreamVoices : public vesktest::Engine {
  protected:
    std::vector<uint8_t> block;
    int v = -1;
    void SetUp() override {
        Engine::SetUp();
        ASSERT_EQ(start(), 0);
        // The 65536 bytes on top of the computed size leave room for stream data.
        block.assign(VESK_streamvoicesize(4, 40) + 65536, 0);
        v = VESK_openstreamvoice(nullptr, 4, 40, block.data(), block.size());
        ASSERT_GE(v, 0);
    }
    void TearDown() override {
        // A SetUp that failed early leaves v at -1, and then there is no voice to close. The close
        // comes before the engine shuts down.
        if (VESK_isinit() && v >= 0) VESK_closestreamvoice(v);
        Engine::TearDown();
    }
    // Feeds and renders as the timer and the service thread would.
    std::vector<int16_t> play(int frames) {
        std::vector<int16_t> out;
        // Works in whole 256-frame passes, one feeder call before each, so the length is rounded
        // up: play(10500) renders 42 passes, 10752 frames. The result is interleaved stereo, two
        // values a frame.
        for (int at = 0; at < frames; at += 256) {
            VESK_streamfeeder();
            auto part = render(256);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }
};

// Compares 9000 of the 10000 frames one by one, across several 1000-frame chunks, so a gap or a
// repeat at a chunk border shows. The mono source must come out equal on both sides at 24318/32767
// of its value: -7999 becomes about -5936.
TEST_F(StreamVoices, AnAsfPlaysSampleForSample) {
    auto x = samples(10000, 1);
    mkdata::PcmStreamOptions o;
    o.frames_per_chunk = 1000;
    auto asf = mkdata::snd_pcm_stream({x}, o);
    int32_t key = VESK_queuestreammem(v, 0, asf.data(), uint32_t(asf.size()));
    ASSERT_GT(key, 0);
    auto out = play(10500);
    // The first frame of sound: the voice starts at the first fill after the header.
    size_t first = 0;
    while (first < out.size() / 2 && out[2 * first] == 0) ++first;
    ASSERT_LT(first, size_t(1024));
    for (size_t i = 0; i < 9000; ++i) {
        double want = x[i] * 24318.0 / 32767.0;
        ASSERT_NEAR(out[2 * (first + i)], want, 1.0) << i;
        ASSERT_EQ(out[2 * (first + i) + 1], out[2 * (first + i)]);
    }
}

// Each entry lasts one second, 22050 frames, so positions in milliseconds are easy to predict. The
// states seen here are 0 for an entry still waiting, 2 for one playing and 3 for a key that is no
// longer, or never was, in the queue.
TEST_F(StreamVoices, StatusPositionsAndAFullQueue) {
    auto x = samples(22050, 2);
    auto asf = mkdata::snd_pcm_stream({x});
    int32_t keys[5];
    for (int i = 0; i < 4; ++i) keys[i] = VESK_queuestreammem(v, 0, asf.data(), uint32_t(asf.size()));
    // The voice was opened for four entries, so the fifth is refused with -13 instead of a key.
    keys[4] = VESK_queuestreammem(v, 0, asf.data(), uint32_t(asf.size()));
    EXPECT_EQ(keys[4], -13);
    VeskStreamStatus st;
    VESK_streamstatus(keys[1], &st);
    EXPECT_EQ(st.state, 0);
    // 11025 frames round up to 44 passes, 11264 frames or about 511 ms, which the tolerance of 60
    // covers.
    play(22050 / 2);
    VESK_streamstatus(keys[0], &st);
    EXPECT_EQ(st.state, 2);
    EXPECT_NEAR(st.position, 500, 60);
    EXPECT_NEAR(st.remaining, 500, 60);
    VESK_streamstatus(keys[0] + 0x10000, &st);
    EXPECT_EQ(st.state, 3);
    // 33536 frames have now been rendered in all: the first entry is past its 22050 and the second
    // is about half way.
    play(22050);
    VESK_streamstatus(keys[0], &st);
    EXPECT_EQ(st.state, 3); // played out and gone
    VESK_streamstatus(keys[1], &st);
    EXPECT_EQ(st.state, 2);
    // Stopping also drops the entry that was playing, so its key reads as gone at once.
    EXPECT_EQ(VESK_stopstreamvoice(v), 0);
    VESK_streamstatus(keys[1], &st);
    EXPECT_EQ(st.state, 3);
}

// The two streams differ in rate and channel count. Opposite signs tell them apart in the output:
// a positive frame after a negative one means that they overlapped or swapped order.
TEST_F(StreamVoices, ASecondFormatWaitsForTheFirstToDrain) {
    auto a = mkdata::snd_pcm_stream({std::vector<int16_t>(4000, 3000)});
    mkdata::PcmStreamOptions o;
    o.rate = 11025;
    auto b = mkdata::snd_pcm_stream({std::vector<int16_t>(2000, -3000), std::vector<int16_t>(2000, -3000)}, o);
    VESK_queuestreammem(v, 0, a.data(), uint32_t(a.size()));
    VESK_queuestreammem(v, 0, b.data(), uint32_t(b.size()));
    auto out = play(12000);
    // Positive samples first, then the stereo stream's negative ones, none mixed.
    size_t i = 0;
    while (i < out.size() / 2 && out[2 * i] == 0) ++i;
    // Silent frames count for neither side, so a short gap between the two streams is allowed.
    size_t pos = 0, neg = 0;
    bool order = true;
    for (; i < out.size() / 2; ++i) {
        if (out[2 * i] > 0) {
            ++pos;
            if (neg) order = false;
        } else if (out[2 * i] < 0) {
            ++neg;
        }
    }
    EXPECT_TRUE(order);
    EXPECT_NEAR(double(pos), 4000, 300);
    EXPECT_NEAR(double(neg), 4000, 400); // 2000 frames at half the rate
}

// Opens a second voice on a STREAM that the test made itself. Closing that voice must not destroy
// the STREAM; its owner does so at the end.
TEST_F(StreamVoices, ACallersStreamIsLeftAlone) {
    std::vector<uint8_t> sbuf(size_t(STREAM_headersize(4, 1, 1)) + 40000);
    STREAM* s = STREAM_create(4, 1, 1, sbuf.data(), int(sbuf.size()));
    ASSERT_NE(s, nullptr);
    // Only the voice's own bytes are needed here, because the STREAM already has its buffer.
    std::vector<uint8_t> vb(VESK_streamvoicebytes(2, 20));
    int w = VESK_openstreamvoiceon(s, nullptr, 2, 20, vb.data(), vb.size());
    ASSERT_GE(w, 0);
    auto asf = mkdata::snd_pcm_stream({std::vector<int16_t>(3000, 100)});
    // The request goes to the STREAM first, and its id is then handed to the voice, which gives
    // back a key of its own.
    uint32_t req = STREAM_queuemem(s, asf.data(), uint32_t(asf.size()), STREAM_tag("SCEl"));
    ASSERT_GT(VESK_queuestreamrequest(w, 0, req), 0);
    play(1024);
    EXPECT_EQ(VESK_closestreamvoice(w), 0);
    // Still a live stream of the caller's.
    EXPECT_NE(STREAM_state(s), -1);
    EXPECT_NE(STREAM_gettable(s), nullptr);
    STREAM_destroy(s);
}

// A voice for four entries needs a STREAM header for six requests, so the caller's buffer has to
// cover two more than it asked for.
TEST(StreamVoiceSize, CountsTheRequestsTheVoiceCreates) {
    EXPECT_EQ(VESK_streamvoicesize(4, 40), VESK_streamvoicebytes(4, 40) + size_t(STREAM_headersize(6, 1, 1)));
}

} // namespace

namespace {

// Plays a compressed stream behind a PCM one of another codec. The decoded tone is judged by its
// error energy, since a lossy codec cannot match sample for sample.
TEST_F(StreamVoices, QvxaStreamsFollowPcmAfterTheDrain) {
    std::vector<int16_t> tone(5600);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(9000 * std::sin(double(i) * 0.05));
    auto pcm = mkdata::snd_pcm_stream({std::vector<int16_t>(3000, 2000)});
    auto q = mkdata::snd_qvxa_stream({tone}, 22050, 1008);
    VESK_queuestreammem(v, 0, pcm.data(), uint32_t(pcm.size()));
    int32_t key = VESK_queuestreammem(v, 0, q.data(), uint32_t(q.size()));
    auto out = play(12000);
    size_t i = 0;
    while (i < out.size() / 2 && out[2 * i] == 0) ++i;
    for (size_t k = 0; k < 2900; ++k) ASSERT_NEAR(out[2 * (i + k)], 2000 * 24318.0 / 32767.0, 1.0);
    // The QVXA tone: close to the source through the codec and the panner.
    size_t j = i + 3000;
    while (j < out.size() / 2 && out[2 * j] == 0) ++j;
    double s = 0, e = 0;
    for (size_t k = 0; k < 5000; ++k) {
        double want = tone[k] * 24318.0 / 32767.0;
        s += want * want;
        e += (out[2 * (j + k)] - want) * (out[2 * (j + k)] - want);
    }
    // Signal to error in decibels: above 20 means the tone carries over 100 times the energy of
    // the error. The added 1 avoids a division by zero on a perfect match.
    EXPECT_GT(10 * std::log10(s / (e + 1)), 20.0);
    VeskStreamStatus st;
    VESK_streamstatus(key, &st);
    EXPECT_EQ(st.state, 3);
}

} // namespace

namespace {

// Root mean square of one channel over the frames from `from` up to but not including `to`; the
// range must not be empty.
double rms(const std::vector<int16_t>& out, size_t from, size_t to, int channel) {
    double s = 0;
    for (size_t i = from; i < to; ++i) s += double(out[2 * i + size_t(channel)]) * out[2 * i + size_t(channel)];
    return std::sqrt(s / double(to - from));
}

TEST_F(StreamVoices, SettersReachTheVoiceAndTheVoicesStartedLater) {
    VeskVoiceParams p;
    VESK_initvoiceparams(&p);
    EXPECT_EQ(p.volume, 127);
    EXPECT_EQ(p.bend, 64);
    EXPECT_EQ(p.send, 127);
    EXPECT_EQ(p.priority, 60);
    EXPECT_EQ(p.pitchmul, 4096);
    EXPECT_EQ(p.speed, 4096);
    EXPECT_EQ(p.filtera, 65535);
    EXPECT_EQ(p.filterb, 0);
    // Set before anything plays: the platform voice started later takes it.
    EXPECT_EQ(VESK_setstreamlevel(v, 64), 0);
    auto asf = mkdata::snd_pcm_stream({std::vector<int16_t>(30000, 8000)});
    int32_t key = VESK_queuestreammem(v, 0, asf.data(), uint32_t(asf.size()));
    auto out = play(4096);
    double half = rms(out, 2048, 4096, 0);
    // Level 64 of 127 scales the full 5937 to about 2992.
    EXPECT_NEAR(half, 8000 * 24318.0 / 32767.0 * 64 / 127, 40);
    EXPECT_EQ(VESK_setstreamlevel(v, 127), 0);
    out = play(2048);
    // Here and below, the first 1024 frames after a change are left out so that it can take effect
    // before the measurement.
    EXPECT_NEAR(rms(out, 1024, 2048, 0), 8000 * 24318.0 / 32767.0, 40);
    // Speaker levels: everything to output 0 (the right speaker, second in
    // a frame); a direction clears them.
    const uint8_t right[16] = {127, 0, 0, 0};
    int32_t words[4];
    // The call takes the sixteen level bytes as four words; copying them avoids reading a byte
    // array through an int pointer.
    std::memcpy(words, right, sizeof words);
    EXPECT_EQ(VESK_setstreamposition(v, words), 0);
    out = play(2048);
    EXPECT_GT(rms(out, 1024, 2048, 1), 5000);
    EXPECT_LT(rms(out, 1024, 2048, 0), 1);
    EXPECT_EQ(VESK_setstreamdirection(v, 0, 0), 0);
    out = play(2048);
    EXPECT_NEAR(rms(out, 1024, 2048, 1), rms(out, 1024, 2048, 0), 1);
    EXPECT_EQ(VESK_setstreamsend(v, 0), 0);
    EXPECT_EQ(VESK_setstreamspeed(v, 4096), 0);
    VeskStreamInfo info;
    ASSERT_EQ(VESK_streamvoiceinfo(v, &info), 0);
    EXPECT_EQ(info.count, 1);
    EXPECT_EQ(info.key, key);
    // The setters must not restart the entry: 4096 frames and three runs of 2048 make 10240, or
    // 464 ms.
    EXPECT_NEAR(info.position, (4096 + 2048 * 3) * 1000 / 22050, 60);
    // Voice 31 was not opened here, so the calls answer -8.
    EXPECT_EQ(VESK_setstreamlevel(31, 1), -8);
    EXPECT_EQ(VESK_streamvoiceinfo(31, &info), -8);
}

// A low-pass at 200 Hz takes a 5 kHz tone nearly away; the defaults bring it back.
TEST_F(StreamVoices, FurtherControlsAreTheFilters) {
    std::vector<int16_t> tone(20000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(8000 * std::sin(double(i) * 2 * M_PI * 5000 / 22050));
    auto asf = mkdata::snd_pcm_stream({tone});
    VESK_queuestreammem(v, 0, asf.data(), uint32_t(asf.size()));
    auto out = play(2048);
    double open = rms(out, 1024, 2048, 0);
    EXPECT_EQ(VESK_setstreamfilters(v, 200, 0), 0);
    out = play(2048);
    EXPECT_LT(rms(out, 1024, 2048, 0), open / 4);
    // These are the values VESK_initvoiceparams gives, so the level must return to within five
    // percent.
    EXPECT_EQ(VESK_setstreamfilters(v, 65535, 0), 0);
    out = play(2048);
    EXPECT_NEAR(rms(out, 1024, 2048, 0), open, open / 20);
}

TEST_F(StreamVoices, Codec15LosesItsDecoderDelayOnTheFirstChunk) {
    for (int codec : {15, 7}) {
        SCOPED_TRACE(codec);
        mkdata::PcmStreamOptions o;
        o.frames_per_chunk = 1152;
        o.extra = {{160, codec}};
        auto asf = mkdata::snd_pcm_stream({std::vector<int16_t>(2304, 0)}, o);
        int32_t key = VESK_queuestreammem(v, 0, asf.data(), uint32_t(asf.size()));
        VESK_streamfeeder(); // the header
        VESK_streamfeeder(); // the data
        VeskStreamStatus st;
        VESK_streamstatus(key, &st);
        // The 481 frames come off once for the entry, not once per chunk: 2304 - 481 = 1823
        // frames, or 82 ms, against 104 ms for codec 7. Taking them from both chunks would leave
        // only 60 ms.
        int frames = codec == 15 ? 2304 - 481 : 2304;
        EXPECT_EQ(st.remaining, frames * 1000 / 22050);
        // Nothing has been rendered yet, so what remains equals what was submitted.
        EXPECT_EQ(st.submitted, frames * 1000 / 22050);
        play(4096); // a codec without a decoder plays silence and moves on
        VESK_streamstatus(key, &st);
        EXPECT_EQ(st.state, 3);
    }
}

} // namespace

namespace {

// A stream cut short (its header claims more than it holds, no end chunk)
// plays what it holds and leaves the queue; the entry behind it plays next.
TEST_F(StreamVoices, ATruncatedStreamEndsItsEntry) {
    mkdata::PcmStreamOptions o;
    o.frames_per_chunk = 1000;
    auto whole = mkdata::snd_pcm_stream({std::vector<int16_t>(6000, 1500)}, o);
    // Half the bytes hold the header, two whole chunks and part of a third, which must not be
    // played.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(whole.size() / 2));
    auto next = mkdata::snd_pcm_stream({std::vector<int16_t>(2000, -1500)});
    int32_t a = VESK_queuestreammem(v, 0, cut.data(), uint32_t(cut.size()));
    int32_t b = VESK_queuestreammem(v, 0, next.data(), uint32_t(next.size()));
    auto out = play(8192);
    size_t pos = 0, neg = 0;
    // Adds 1 to the counter matching the sign; a zero frame picks pos but adds 0.
    for (size_t i = 0; i < out.size() / 2; ++i) (out[2 * i] > 0 ? pos : out[2 * i] < 0 ? neg : pos) += out[2 * i] != 0;
    EXPECT_EQ(pos, 2000u); // the two whole data chunks the cut stream held
    EXPECT_EQ(neg, 2000u);
    VeskStreamStatus st;
    VESK_streamstatus(a, &st);
    EXPECT_EQ(st.state, 3);
    VESK_streamstatus(b, &st);
    EXPECT_EQ(st.state, 3);
    // A request the STREAM cannot read at all is gone as well.
    SYS_ABORTHOOK was = STREAM_printhook;
    // Collects the STREAM's error messages for the check below; the former hook is put back
    // afterwards.
    STREAM_printhook = filetest::record_abort;
    int32_t c = VESK_queuestreamfile(v, 0, "no such file.asf", 0);
    // The file request fails at a time the test does not control, so it keeps feeding and sleeping
    // until the entry is gone, for at most 2000 rounds.
    for (int i = 0; i < 2000; ++i) {
        play(256);
        VESK_streamstatus(c, &st);
        if (st.state == 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(st.state, 3);
    STREAM_printhook = was;
    EXPECT_FALSE(filetest::aborts().empty());
}

} // namespace

namespace {

int g_switching = 0;
// The engine asks this through a plain function pointer, so the answer has to live in a global;
// nonzero means the lock is held.
int switching() { return g_switching; }

// While the renderer holds the program's global lock the feeders leave the
// stream voices alone; afterwards they go on where they were.
TEST_F(StreamVoices, FeedersWaitWhileTheGlobalLockIsHeld) {
    VESK_attachtimer(nullptr, switching);
    g_switching = 1;
    auto asf = mkdata::snd_pcm_stream({std::vector<int16_t>(3000, 2000)});
    int32_t key = VESK_queuestreammem(v, 0, asf.data(), uint32_t(asf.size()));
    auto out = play(1024);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
    VeskStreamStatus st;
    VESK_streamstatus(key, &st);
    EXPECT_EQ(st.state, 0);
    // The entry was still waiting in state 0, so the same key now starts without being queued
    // again.
    g_switching = 0;
    out = play(1024);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](int16_t s) { return s != 0; }));
    VESK_streamstatus(key, &st);
    EXPECT_EQ(st.state, 2);
    // Detaches the callback. The checks above are EXPECTs, which do not leave the test early, so
    // this line is reached even when one fails.
    VESK_attachtimer(nullptr, nullptr);
}

} // namespace
