// The sample filters and resampling: the vectors of each filter, the
// filter table's callbacks, and resampling measured on tones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "soundlib/error/error.h"
#include "soundlib/filter/filter.h"
#include "soundlib/resample/resample.h"
#include "soundlib/samplefilter/samplefilter.h"

namespace samplefilter_test {

namespace {

using Samples = std::vector<int16_t>;

// Owns a one-track element built from channel data in memory. t borrows tracks[0] of info, and the
// destructor frees both through info, so use the object where it was made and do not copy it.
struct Sound {
    SINFO* info;
    SSOUND* t;
    // data[0] sets the frame count of the whole track, and the buffers are allocated after the
    // fields are set. The other channels may therefore be no longer than data[0], or the memcpy of
    // size() x 2 bytes would run past their buffers.
    Sound(int channels, std::vector<Samples> data, int rate = 22050) {
        info = (SINFO*)MEM_malloc(sizeof(SINFO));
        SONDRO_initsinfo(info);
        t = info->tracks[0];
        t->numchannels = (uint8_t)channels;
        t->numframes = (int32_t)data[0].size();
        t->samplerate = rate;
        EXPECT_EQ(SONDROI_allocsamples(t), 0);
        for (int c = 0; c < channels; c++) std::memcpy(t->samples[c], data[c].data(), data[c].size() * 2);
    }
    // Samples(frames) is zero-filled, so this form gives silence of the wanted length on every
    // channel. Tests use it where just the frame count, the rate or the loop points matter.
    Sound(int channels, int frames, int rate) : Sound(channels, std::vector<Samples>(channels, Samples(frames)), rate) {}
    ~Sound() { SONDRO_freesinfo(info); }
    Samples channel(int c) const { return Samples(t->samples[c], t->samples[c] + t->numframes); }
};

// The value is cleared before ivalue is set, so a filter that looked at another field would find
// zero there and not stack garbage.
SFILTERVALUE integer(int32_t v) {
    SFILTERVALUE x = {};
    x.ivalue = v;
    return x;
}

class SoundFilters : public soundtest::SoundTest {};

TEST_F(SoundFilters, Channels) {
    Sound s(1, {{5, -6, 7}});
    EXPECT_EQ(SONDRO_filterreplicate1tracksound(s.t, 0), 1);
    EXPECT_EQ(s.t->numchannels, 2);
    EXPECT_EQ(s.channel(1), s.channel(0));
    // The track now has channels 0 and 1, so 2 is the first index out of range. The call reports 0
    // and leaves its reason in SONDRO_geterror.
    EXPECT_EQ(SONDRO_filterreplicate1tracksound(s.t, 2), 0);
    EXPECT_STREQ(SONDRO_geterror(), "Track out or range in SONDRO_filterreplicate1tracksound.");
    // These two copies bring the count from 2 to 4, which fills the track's channel slots. The
    // next call, with a source index that is in range, must then fail for want of room.
    SONDRO_filterreplicate1tracksound(s.t, 0);
    SONDRO_filterreplicate1tracksound(s.t, 0);
    EXPECT_EQ(SONDRO_filterreplicate1tracksound(s.t, 0), 0);
    EXPECT_STREQ(SONDRO_geterror(), "Can't replicate track, all tracks already taken.");

    Sound m(2, {{3, 32767, -32768}, {-2, 32767, -32767}});
    // The return of 0 is not a failure here: the checks below show that the mix took place.
    // Refusals through SONDRO_filtersound come back as -1 in the crop, reverb and profile tests.
    EXPECT_EQ(SONDRO_filtersound(m.t, SONDRO_FILTER_MIXALLTOMONO, nullptr), 0);
    EXPECT_EQ(m.t->numchannels, 1);
    EXPECT_EQ(m.t->samples[1], nullptr);
    // The mean is taken in more than 16 bits and cut towards zero: (3 - 2) / 2 = 0.5 gives 0,
    // 32767 twice stays 32767, and (-32768 - 32767) / 2 = -32767.5 gives -32767.
    EXPECT_EQ(m.channel(0), (Samples{0, 32767, -32767}));

    Sound e(3, {{1, 1}, {2, 2}, {3, 3}});
    // With three channels the index 5 names nothing. The call still returns 1 and leaves the track
    // whole, while index 2 below moves the third channel into slot 0.
    EXPECT_EQ(SONDRO_filterextract1tracksinfo(e.info, 5), 1);
    EXPECT_EQ(e.t->numchannels, 3);
    EXPECT_EQ(SONDRO_filterextract1tracksinfo(e.info, 2), 1);
    EXPECT_EQ(e.t->numchannels, 1);
    EXPECT_EQ(e.channel(0), (Samples{3, 3}));
}

TEST_F(SoundFilters, LevelAndFades) {
    Sound s(1, {{30000, -32768, 100}});
    SONDRO_filterscaleamplitudesound(s.t, 150);
    // The level is in percent and the result is clamped: 30000 x 1.5 = 45000 becomes 32767, -49152
    // becomes -32768, and 100 becomes 150.
    EXPECT_EQ(s.channel(0), (Samples{32767, -32768, 150}));
    Sound n(1, {{-32768, 7}});
    SFILTERVALUE v = {};
    v.rvalue = -100.7; // truncated to -100
    EXPECT_EQ(SONDRO_filtersound(n.t, SONDRO_FILTER_SCALEAMPLITUDE, &v), 0);
    // At -100 percent the signs flip. The negative of -32768 is 32768, which does not fit 16 bits,
    // so it is clamped to 32767.
    EXPECT_EQ(n.channel(0), (Samples{32767, -7}));

    Sound f(1, {Samples(20, 1000)}, 1000);
    SFILTERVALUE ten = integer(10);
    EXPECT_EQ(SONDRO_filtersound(f.t, SONDRO_FILTER_FADEIN, &ten), 0);
    // Frame i is scaled by i / 10, so frame 0 is silent, frame 9 has 900, and frame 10 is the
    // first one left untouched.
    for (int i = 0; i < 10; i++) EXPECT_EQ(f.t->samples[0][i], i * 100);
    EXPECT_EQ(f.t->samples[0][10], 1000);
    EXPECT_EQ(SONDRO_filtersound(f.t, SONDRO_FILTER_FADEOUT, &ten), 0);
    // The fade-out is not a plain mirror that starts at full level: its first frame already has
    // 9/10 (900) and its last frame, 19, is exactly 0.
    for (int k = 0; k < 10; k++) EXPECT_EQ(f.t->samples[0][10 + k], 1000 * (9 - k) / 10);

    // A fade over 100,000 frames: i x sample passes 32 bits.
    Sound big(1, {Samples(100000, 30000)}, 1000);
    SONDRO_filterfadeinsinfo(big.info, 100000);
    // 99999 x 30000 = 2,999,970,000 is above the 2,147,483,647 a signed 32-bit product can hold.
    // Divided by 100000 it is 29999.7, cut to 29999.
    EXPECT_EQ(big.t->samples[0][99999], 29999);
    EXPECT_EQ(big.t->samples[0][50000], 15000);
    SONDRO_filterfadeoutsinfo(big.info, 200000); // longer than the track: the whole track
    EXPECT_EQ(big.t->samples[0][99999], 0);
    EXPECT_EQ(big.t->samples[0][0], 0);
}

TEST_F(SoundFilters, CropAndLoopTrims) {
    Sound a(1, {{1, 2, 3}}), b(1, {{1, 2, 3}});
    // The two values are the first frame and the number of frames. From -2 for 5 frames covers
    // frames -2 to 2, and the two before the start come out as zeros. A crop past the end is
    // padded the same way, as b shows.
    SFILTERVALUE v[2] = {integer(-2), integer(5)};
    EXPECT_EQ(SONDRO_filtersound(a.t, SONDRO_FILTER_CROP, v), 1);
    EXPECT_EQ(a.channel(0), (Samples{0, 0, 1, 2, 3}));
    EXPECT_EQ(SONDRO_filtercropsound(b.t, 1, 5), 1);
    EXPECT_EQ(b.channel(0), (Samples{2, 3, 0, 0, 0}));
    // A crop to no frames is refused with -1, so this filter cannot leave an empty track behind.
    v[1] = integer(0);
    EXPECT_EQ(SONDRO_filtersound(b.t, SONDRO_FILTER_CROP, v), -1);
    // Locked tracks are left alone.
    uint8_t code = 0;
    // A non-null pointer in side[2] is what marks the track as locked. The crop still returns 1,
    // so the frame count of 5 is what shows that nothing was done.
    b.t->side[2].data[0] = &code;
    EXPECT_EQ(SONDRO_filtercropsound(b.t, 1, 2), 1);
    EXPECT_EQ(b.t->numframes, 5);
    // The pointer refers to a local variable and must be cleared before b is destroyed, because
    // the track's data is released with the element.
    b.t->side[2].data[0] = nullptr;

    // Loop points move with the crop, and go when they fall outside.
    Sound l(1, 100, 22050);
    l.t->loopstart = 10, l.t->loopend = 50;
    // The crop starts at 5, so both loop points move down by 5: 10 becomes 5 and 50 becomes 45,
    // which still lies within the 60 frames kept.
    SONDRO_filtercropsound(l.t, 5, 60);
    EXPECT_EQ(l.t->loopstart, 5);
    EXPECT_EQ(l.t->loopend, 45);
    // Just frames 0 to 39 remain and the loop end of 45 falls outside. Both points are then reset
    // to -1, although the start of 5 would still fit.
    SONDRO_filtercropsound(l.t, 0, 40);
    EXPECT_EQ(l.t->loopstart, -1);
    EXPECT_EQ(l.t->loopend, -1);

    // loopend is the last frame of the loop, so 99 means 100 frames are kept. A granularity of 28
    // rounds that up to 4 x 28 = 112, and 0 asks for no rounding.
    for (auto [granularity, frames] : {std::pair{28, 112}, {0, 100}}) {
        Sound t(1, 300, 22050);
        t.t->loopend = 99;
        EXPECT_EQ(SONDRO_filtertruncateloopendsinfo(t.info, granularity), 1);
        EXPECT_EQ(t.t->numframes, frames);
    }
    Sound keep(1, 300, 22050);
    keep.t->loopend = 99;
    // Clearing truncate takes the track out of this trim: it keeps its 300 frames although its
    // loop ends at 99.
    keep.t->truncate = 0;
    SONDRO_filtertruncateloopendsound(keep.t, 0);
    EXPECT_EQ(keep.t->numframes, 300);

    Samples ramp(200);
    // Each sample holds its own frame number, so the value found after a trim tells which source
    // frame landed there.
    for (int i = 0; i < 200; i++) ramp[i] = (int16_t)i;
    Sound sec(1, {ramp});
    // Both ends are included, so 20 to 29 is ten frames. The section becomes the whole track and
    // the loop points are rebased to 0 and 9.
    sec.t->loopstart = 20, sec.t->loopend = 29;
    EXPECT_EQ(SONDRO_filtertruncateloopsectionsinfo(sec.info), 1);
    EXPECT_EQ(sec.t->numframes, 10);
    EXPECT_EQ(sec.t->samples[0][0], 20);
    EXPECT_EQ(sec.t->loopstart, 0);
    EXPECT_EQ(sec.t->loopend, 9);

    Sound al(1, {ramp});
    al.t->loopstart = 30, al.t->loopend = 150;
    EXPECT_EQ(SONDROI_vagframes(al.t), 224 + 28);
    EXPECT_EQ(SONDRO_filteralignloopsinfo(al.info), 1);
    // The loop start of 30 moves up to the next multiple of 28, which is 56, by putting 26 silent
    // frames in front. Frames 0 to 25 are thus zero, frame 26 is the ramp's own 0 and frame 27 is
    // its 1.
    EXPECT_EQ(al.t->loopstart, 56);
    EXPECT_EQ(al.t->numframes % 28, 0);
    EXPECT_EQ(al.t->samples[0][25], 0);
    EXPECT_EQ(al.t->samples[0][26], 0);
    EXPECT_EQ(al.t->samples[0][27], 1);

    // VAG trim: the silent first and (unlooped) last units go.
    Samples padded(28 * 4, 0);
    // The four units of 28 frames are silence, a run of fives, a unit with a single 1 at frame 60,
    // and silence. One non-zero sample is enough to keep a unit, so units 1 and 2 remain, 56
    // frames.
    for (int i = 28; i < 56; i++) padded[i] = 5;
    padded[60] = 1;
    Sound vag(1, {padded});
    // Until samplerep is 5, the VAG representation, the trim returns 0 and leaves the track alone.
    EXPECT_EQ(SONDRO_filtertrimvagsound(vag.t), 0);
    vag.t->samplerep = 5;
    EXPECT_EQ(SONDRO_filtertrimvagsound(vag.t), 1);
    EXPECT_EQ(vag.t->numframes, 56);
    EXPECT_EQ(vag.t->samples[0][0], 5);
}

TEST_F(SoundFilters, TimeStretchSidebandData) {
    // A 200-sample period: the best lag of each window is 200 (the window
    // is 198, lags 99..198, so the longest lag wins on a sine of that period).
    Samples tone(22050);
    for (size_t i = 0; i < tone.size(); i++) tone[i] = (int16_t)(8000 * std::sin(2 * M_PI * i / 150.0));
    Sound s(2, {tone, tone});
    SFILTERVALUE w = integer(9000);
    EXPECT_EQ(SONDRO_filtersound(s.t, SONDRO_FILTER_EMBEDTIMESTRETCH, &w), 0);
    // 22050 x 9000 / 1,000,000 = 198.45 gives a window of 198 frames, so the track holds 111 whole
    // windows. The data is six leading bytes and one byte per window, 117 in all.
    const int m = 22050 / 198;
    ASSERT_EQ(s.t->compsize, m + 6);
    for (int c = 0; c < 2; c++) {
        const uint8_t* b = s.t->compressed[c];
        EXPECT_EQ(b[0], 0);
        EXPECT_EQ(b[1], 99);
        EXPECT_EQ(FSTREAM_getlittleendian(b + 2, 4), 22050u);
        // A lag is stored less the smallest one, 99, so that it fits a byte: 150 is written as 51.
        // The last window has no full window after it, and its byte is 0.
        for (int k = 0; k < m - 1; k++) EXPECT_EQ(b[6 + k], 150 - 99) << k;
        EXPECT_EQ(b[m + 5], 0);
    }
    EXPECT_EQ(SONDRO_filtertimestretchgensbsound(s.t, 9000), 0);
    EXPECT_STREQ(SONDRO_geterror(), "SONDRO_filtertimestretchgensbsound - sideband data already present.");
    // At 100 frames a second the window would be 0.9 frames, cut to nothing, so the call fails.
    // The 300-frame track below holds just one window of 198, which is a success that stores no
    // data.
    Sound low(1, 1000, 100);
    EXPECT_EQ(SONDRO_filtertimestretchgensbsound(low.t, 9000), 0);
    Sound shortone(1, 300, 22050);
    EXPECT_EQ(SONDRO_filtertimestretchgensbsound(shortone.t, 9000), 1);
    EXPECT_EQ(shortone.t->compsize, 0);
}

TEST_F(SoundFilters, Reverb) {
    Sound quiet(1, 1000, 22050);
    SFILTERVALUE v[2] = {integer(0), integer(64)};
    EXPECT_EQ(SONDRO_filtersound(quiet.t, SONDRO_FILTER_REVERB, v), 0);
    // The reverb of silence is silence, and the result is cut to its last audible frame, so no
    // frames are left.
    EXPECT_EQ(quiet.t->numframes, 0);
    // 128 is one above the highest level accepted: the loop below runs with 127.
    v[1] = integer(128);
    EXPECT_EQ(SONDRO_filtersound(quiet.t, SONDRO_FILTER_REVERB, v), -1);
    EXPECT_STREQ(SONDRO_geterror(), "SONDRO_filterreverbsound - Illegal reverb level.\n");

    // At 192 kHz the delay lines are longer than at lower rates: sized from
    // the rate, they run clean, and the tail outlasts the dry sound.
    for (int rate : {22050, 192000}) {
        Samples burst(rate / 10);
        for (size_t i = 0; i < burst.size(); i++) burst[i] = (int16_t)(20000 * std::sin(i * 0.05));
        Sound s(2, {burst, burst}, rate);
        s.t->loopstart = 0, s.t->loopend = 10;
        EXPECT_EQ(SONDRO_filterreverbsound(s.t, 0, 127), 1);
        EXPECT_GT(s.t->numframes, rate / 10) << rate;
        EXPECT_EQ(s.t->loopend, 10);
        EXPECT_EQ(s.channel(0), s.channel(1));
        double energy = 0;
        // Sums the frames after the dry length, so what is measured comes from the reverb's tail
        // and not from the burst.
        for (int i = rate / 10; i < s.t->numframes; i++) energy += std::abs(s.t->samples[0][i]);
        EXPECT_GT(energy, 0);
    }
}

// Resampling measured on tones: the level of a tone, in dB relative to
// full scale, over the middle of the track.
double level(const int16_t* s, int32_t n) {
    // Averages the squares over the middle half, away from the ends where a filter lacks
    // neighbours. A sine of amplitude 10000 gives 10 x log10(5e7 / 32768^2), about -13.3 dB. At
    // least two frames are needed, or the range is empty.
    double e = 0;
    int32_t from = n / 4, to = 3 * n / 4;
    for (int32_t i = from; i < to; i++) e += (double)s[i] * s[i];
    return 10 * std::log10(e / (to - from) / (32768.0 * 32768.0));
}

Samples tone(int rate, double hz, int frames, double amplitude = 10000) {
    Samples t(frames);
    for (int i = 0; i < frames; i++) t[i] = (int16_t)std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate));
    return t;
}

TEST_F(SoundFilters, ResampleFrameCountsLoopPointsAndLevel) {
    const struct {
        int from, to;
    } cases[] = {{22050, 44100}, {44100, 22050}, {44100, 11025}, {48000, 8000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        const int n = c.from / 2;
        Sound s(2, {tone(c.from, 1000, n), tone(c.from, 1000, n, 5000)}, c.from);
        s.t->loopstart = 1000, s.t->loopend = 9000;
        const double before = level(s.t->samples[0], n), before1 = level(s.t->samples[1], n);
        SFILTERVALUE v = integer(c.to);
        ASSERT_EQ(SONDRO_filtersound(s.t, SONDRO_FILTER_RESAMPLE, &v), 1) << SONDRO_geterror();
        // The ratio is rounded to float and then widened, and the expected counts have to follow
        // the same path. 8000 / 48000 becomes slightly more than 1/6, so 24000 frames give 4000
        // after the cut and not 3999.
        const float k = (float)c.to / (float)c.from;
        EXPECT_EQ(s.t->numframes, (int32_t)((double)n * k));
        EXPECT_EQ(s.t->loopstart, (int32_t)(1000 * (double)k));
        EXPECT_EQ(s.t->loopend, (int32_t)(9000 * (double)k));
        EXPECT_EQ(s.t->samplerate, c.to);
        EXPECT_NEAR(level(s.t->samples[0], s.t->numframes), before, 0.1);
        // The second channel has half the amplitude, so mixed or swapped channels would miss one
        // of the two levels by about 6 dB.
        EXPECT_NEAR(level(s.t->samples[1], s.t->numframes), before1, 0.1);
    }
}

TEST_F(SoundFilters, ResampleRemovesWhatCannotBeKept) {
    // A 15 kHz tone cannot exist at 22.05 kHz: 60 dB down at least.
    Sound s(1, {tone(44100, 15000, 44100)}, 44100);
    const double before = level(s.t->samples[0], s.t->numframes);
    // Half the new rate is 11025 Hz. Without the low-pass the 15 kHz tone would fold down to 22050
    // - 15000 = 7050 Hz at nearly its full level.
    ASSERT_EQ(SONDRO_resamplesinfo(s.info, 22050), 1);
    EXPECT_LT(level(s.t->samples[0], s.t->numframes), before - 60);

    // A full-scale square wave overshoots: clipped, never wrapped.
    Samples square(22050);
    for (size_t i = 0; i < square.size(); i++) square[i] = (i / 50) % 2 ? -32768 : 32767;
    Sound q(1, {square}, 22050);
    ASSERT_EQ(SONDRO_resamplesound(q.t, 44100), 1);
    int clipped = 0;
    for (int32_t i = 0; i < q.t->numframes; i++) {
        int16_t x = q.t->samples[0][i];
        clipped += x == 32767 || x == -32768;
        // The middle of each half period keeps its sign.
        if (i > 200 && i < q.t->numframes - 200) {
            // A half period of 50 frames becomes 100 at twice the rate, so a whole period is 200
            // frames and 50 and 150 are the middles of the high and the low half. A wrapped
            // overshoot would show here as the wrong sign.
            if (i % 200 == 50) {
                EXPECT_GT(x, 20000) << i;
            }
            if (i % 200 == 150) {
                EXPECT_LT(x, -20000) << i;
            }
        }
    }
    EXPECT_GT(clipped, 0);

    // The same rate leaves the buffers as they are.
    Sound same(1, {tone(22050, 1000, 1000)}, 22050);
    // The address is kept as well as the contents, to show that no new buffer was put in place of
    // the old one.
    int16_t* before0 = same.t->samples[0];
    Samples copy = same.channel(0);
    EXPECT_EQ(SONDRO_resamplesound(same.t, 22050), 1);
    EXPECT_EQ(same.t->samples[0], before0);
    EXPECT_EQ(same.channel(0), copy);

    // A source rate of 0 leaves no ratio to compute, so the call must fail before it divides.
    Sound zero(1, 100, 0);
    EXPECT_EQ(SONDRO_resamplesound(zero.t, 22050), 0);
    Sound fit(1, {tone(44100, 1000, 44100)}, 44100);
    EXPECT_EQ(SONDRO_filterdownsampletofitsinfo(fit.info, 10000), 1);
    EXPECT_LE(fit.t->numframes, 10000);
    EXPECT_EQ(fit.t->samplerate, 10000);
    EXPECT_EQ(SONDRO_filterdownsampletofitsound(zero.t, 10), 0);
}

// The value borrows the characters of text, so the string must outlive it; hence the named strings
// below. A length of 0 or more replaces the true size, which lets a test end the data early.
SFILTERVALUE data(const std::string& text, int length = -1) {
    SFILTERVALUE v = {};
    v.data = text.data();
    v.datalength = length < 0 ? (int)text.size() : length;
    return v;
}

TEST_F(SoundFilters, ResampleWithProfile) {
    // L = 1, R = 1 and a flat response pass the signal nearly unchanged.
    Samples in = tone(22050, 3000, 20000, 12000);
    for (size_t i = 0; i < in.size(); i++) in[i] = (int16_t)(in[i] + 4000 * std::sin(i * 0.9));
    Sound s(1, {in});
    // The lines after the title are the filter width, a 0, L, R, a further factor, and then pairs
    // of frequency and gain. The pairs end at frequency 1.0, and text after a pair is ignored.
    const std::string flat = "resample filter\n256\n0\n1\n1.0\n1.0\n0 1\n1.0 1 (full band)\n";
    SFILTERVALUE v = data(flat);
    ASSERT_EQ(SONDRO_filtersound(s.t, SONDRO_FILTER_RESAMPFILTER, &v), 1) << SONDRO_geterror();
    ASSERT_EQ(s.t->numframes, 20000);
    EXPECT_EQ(s.t->samplerate, 22050);
    int worst = 0;
    for (int i = 0; i < 20000; i++) worst = std::max(worst, std::abs(s.t->samples[0][i] - in[i]));
    EXPECT_LE(worst, 40);

    // Doubling by profile: N' = trunc(N x L x R).
    Sound d(1, {tone(22050, 1000, 1001)});
    const std::string up = "resample filter\n128\n0\n2\n1.0\n1.0\n0 1\n0.9 1\n1.0 0\n";
    v = data(up);
    ASSERT_EQ(SONDRO_filtersound(d.t, SONDRO_FILTER_RESAMPFILTER, &v), 1);
    EXPECT_EQ(d.t->numframes, 2002);
    EXPECT_EQ(d.t->samplerate, 44100);

    const std::string texts[] = {"resample filtre\n256\n0\n1\n1\n1\n0 1\n1.0 1\n",
                                 "resample filter\n256\n0\n1\n1\n1\n0 1\n0.5 1\n",
                                 "resample filter\n256\n0\n3\n1\n1\n0 1\n1.0 1\n",   // L not a power of two
                                 "resample filter\n9000\n0\n1\n1\n1\n0 1\n1.0 1\n"}; // wider than a block
    std::vector<SFILTERVALUE> bads;
    for (const std::string& t : texts) bads.push_back(data(t));
    // 18 is the length of the last line, newline included. The characters are still there in
    // memory, so the parser must stop at datalength and not at the string's end.
    bads.push_back(data(flat, (int)flat.size() - 18)); // the last point lies past the data
    for (const SFILTERVALUE& bad : bads) {
        Sound t(1, 100, 22050);
        EXPECT_EQ(SONDRO_filtersound(t.t, SONDRO_FILTER_RESAMPFILTER, &bad), -1);
        EXPECT_STREQ(SONDRO_geterror(), "Couldn't parse filter profile.");
        EXPECT_EQ(t.t->numframes, 100);
    }
    // A ratio whose step is longer than a block reads every output from its own block.
    Sound tiny(1, {tone(22050, 10, 81920, 20000)});
    const std::string sparse = "resample filter\n256\n0\n1\n0.0001220703125\n1.0\n0 1\n1.0 1\n";
    v = data(sparse);
    ASSERT_EQ(SONDRO_filtersound(tiny.t, SONDRO_FILTER_RESAMPFILTER, &v), 1);
    ASSERT_EQ(tiny.t->numframes, 10);
    for (int i = 0; i < 10; i++) EXPECT_NEAR(tiny.t->samples[0][i], std::lround(20000 * std::sin(2 * M_PI * 10 * i * 8192 / 22050.0)), 50) << i;

    // This profile holds 101 points. It goes straight to the parser, which reports a refusal as 0,
    // where the filter above turns it into -1.
    std::string many = "resample filter\n256\n0\n1\n1\n1\n";
    for (int i = 0; i < 100; i++) many += "0.5 1\n";
    many += "1.0 1\n";
    SRESAMPLEPROFILE p;
    EXPECT_EQ(SONDROI_parseresampleprofile(many.data(), (int)many.size(), &p), 0);
}

} // namespace

}  // namespace samplefilter_test
