/*
 * Checks the table of filter descriptors and then the filters themselves, applied through
 * SONDRO_filtersound to small tracks built in memory. Parameters travel in an array of
 * SFILTERVALUE, and a filter either changes the track and returns 0 or returns -1 and leaves a
 * message for SONDRO_geterror. Many cases are tables of inputs and wanted results run on a fresh
 * track, so one case can't affect the next. Refusals are also checked for leaving the old field
 * value in place.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "fixture.h"
#include "soundlib/error/error.h"
#include "soundlib/filter/filter.h"

namespace {

using soundtest::SoundTest;

// A mono track of the given samples.
struct Track {
    // The destructor frees the buffers this points to, so a Track must not be copied: both copies
    // would release the same blocks.
    SSOUND t;
    // With no samples given, no block is allocated, which suits filters that only set fields. The
    // frame count is set before SONDROI_allocsamples because that call gets nothing but the track
    // to size its block from.
    explicit Track(std::initializer_list<int16_t> samples = {}) {
        SONDROI_initssound(&t);
        t.numframes = (int32_t)samples.size();
        if (samples.size()) {
            SONDROI_allocsamples(&t);
            std::copy(samples.begin(), samples.end(), t.samples[0]);
        }
    }
    // Releases what the filters attach as well as the samples, such as the blocks added by the
    // user data filter.
    ~Track() {
        for (int c = 0; c < 4; c++) MEM_mfree(t.samples[c]);
        for (uint8_t* u : t.userdata) MEM_mfree(u);
    }
};

// The other members stay zero, so a filter that looked at the wrong one would see zero instead of
// leftover memory.
SFILTERVALUE integer(int32_t v) {
    SFILTERVALUE x = {};
    x.ivalue = v;
    return x;
}

// Copies the terminator when it fits: "spu" takes 4 bytes. Text that fills the whole field is cut
// to its size and carries no terminator, a form the filters have to accept.
SFILTERVALUE choice(const char* text) {
    SFILTERVALUE x = {};
    std::memcpy(x.choice, text, std::min(std::strlen(text) + 1, sizeof x.choice));
    return x;
}

TEST_F(SoundTest, FilterTableHoldsTheDescriptors) {
    SONDROI_seterror("before");
    EXPECT_EQ(SONDRO_filterdesc(0), nullptr);
    EXPECT_STREQ(SONDRO_geterror(), "before"); // an empty type is not an error
    // An index outside the table does set an error, unlike an empty slot inside it.
    EXPECT_EQ(SONDRO_filterdesc(300), nullptr);
    EXPECT_STREQ(SONDRO_geterror(), "Filter type is out of range.");
    EXPECT_EQ(SONDRO_filterdesc(-1), nullptr);

    struct Row {
        int type;
        const char *identifier, *keyword, *name;
        int params;
    } rows[] = {
        {30, "SONDRO_FILTER_LOOPSTART", "loops", "Loop Start", 1},
        {31, "SONDRO_FILTER_LOOPEND", "loope", "Loop End", 1},
        {44, "SONDRO_FILTER_CBR", "cbr", "Constant Bit Rate", 1},
        {46, "SONDRO_FILTER_VBR", "vbr", "Variable Bit Rate", 1},
        {50, "SONDRO_FILTER_PLAYLOC", "playloc", "Play-back Location", 1},
        {52, "SONDRO_FILTER_PLAYLOCFLAG", "playflag", "Play-back Location Flag", 1},
        {54, "SONDRO_FILTER_SPATIALIZE", "spatialize", "Spatialization Over-ride", 1},
        {60, "SONDRO_FILTER_PRIORITY", "priority", "Voice Priority", 1},
        {62, "SONDRO_FILTER_FXZERO", "fxzero", "Effect Bus 0", 1},
        {92, "SONDRO_FILTER_EMBEDUSERDATA", "embeduser", "Embed User Data", 1},
        {94, "SONDRO_FILTER_EMBEDTIMESTRETCH", "embedts", "Embed Time Stretch Data", 1},
        {120, "SONDRO_FILTER_RESAMPLE", "rs", "Resample", 1},
        {122, "SONDRO_FILTER_DOWNSAMPLETOFIT", "dstofit", "Down-sample To Fit", 1},
        {130, "SONDRO_FILTER_SCALEAMPLITUDE", "sa", "Scale Amplitude", 1},
        {140, "SONDRO_FILTER_FADEIN", "fadein", "Fade In", 1},
        {142, "SONDRO_FILTER_FADEOUT", "fadeout", "Fade Out", 1},
        {150, "SONDRO_FILTER_CROP", "crop", "Crop", 2},
        {170, "SONDRO_FILTER_MIXALLTOMONO", "mixall", "Mix All To Mono", 0},
        {180, "SONDRO_FILTER_DISTORT", "distort", "Distortion", 1},
        {190, "SONDRO_FILTER_REVERB", "reverb", "Reverb", 2},
        {220, "SONDRO_FILTER_RESAMPFILTER", "resampfilter", "Resample With Filter", 1},
    };
    int filled = 0;
    for (int type = 0; type < SONDRO_FILTERTYPES; type++) filled += SONDRO_filterdesc(type) != nullptr;
    // Matches the number of rows above, so a descriptor added to or dropped from the table fails
    // here even if the listed ones are still right. A new filter needs both a row and a higher
    // count.
    EXPECT_EQ(filled, 21);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        const SFILTERDESC* d = SONDRO_filterdesc(r.type);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->keyword, r.keyword);
        EXPECT_STREQ(d->name, r.name);
        EXPECT_EQ(d->numparams, r.params);
        EXPECT_STREQ(SONDRO_filteridentifier(r.type), r.identifier);
        EXPECT_NE(d->description, nullptr);
        // For a filter without parameters the loop body never runs, which matters because its
        // params pointer is null, as checked for the mono mix below.
        for (int p = 0; p < d->numparams; p++) {
            EXPECT_EQ(d->params[p].reserved, 0);
            EXPECT_LE(d->params[p].minimum, d->params[p].maximum);
        }
    }

    const SFILTERDESC* crop = SONDRO_filterdesc(SONDRO_FILTER_CROP);
    EXPECT_STREQ(crop->description, "Crop a section of a sample.");
    EXPECT_STREQ(crop->params[0].keyword, "startframe");
    EXPECT_STREQ(crop->params[0].name, "Start Frame");
    // The lowest 32-bit integer, which a double holds exactly. The start frame may therefore be
    // negative, while the frame count below must be at least 1.
    EXPECT_EQ(crop->params[0].minimum, -2147483648.0);
    EXPECT_STREQ(crop->params[1].help,
                 "Specify number of frames to crop. Specifying past original sample will insert silence at end of crop.");
    EXPECT_EQ(crop->params[1].minimum, 1.0);

    const SFILTERDESC* loc = SONDRO_filterdesc(SONDRO_FILTER_PLAYLOC);
    EXPECT_EQ(loc->params[0].type, SONDRO_PARAM_CHOICE);
    const char* const* c = loc->params[0].choices;
    std::string list;
    // The list ends with an empty string, not a null pointer, so the loop tests the first
    // character of the entry.
    for (; **c; c++) list += std::string(*c) + ",";
    // "dsp" is missing from this list although the play-back location filter accepts it, as the
    // choices tested further down show.
    EXPECT_EQ(list, "default,spu,maincpu,iopcpu,ds3dhw,");

    const SFILTERDESC* sa = SONDRO_filterdesc(SONDRO_FILTER_SCALEAMPLITUDE);
    EXPECT_EQ(sa->params[0].type, SONDRO_PARAM_REAL);
    EXPECT_EQ(sa->params[0].minimum, -10000.0);
    EXPECT_STREQ(sa->params[0].help, "Specified as percentage of original volume.");
    EXPECT_EQ(SONDRO_filterdesc(SONDRO_FILTER_EMBEDUSERDATA)->params[0].type, SONDRO_PARAM_DATA);
    // With a maximum of 0, and a minimum that can't exceed it, this parameter takes no positive
    // value.
    EXPECT_EQ(SONDRO_filterdesc(SONDRO_FILTER_REVERB)->params[0].maximum, 0.0);
    EXPECT_EQ(SONDRO_filterdesc(SONDRO_FILTER_MIXALLTOMONO)->params, nullptr);
    EXPECT_STREQ(SONDRO_filterdesc(SONDRO_FILTER_VBR)->params[0].help,
                 "Specify compression quality, 0 = highest compression (bad sound quality), 100 = lowest "
                 "compression (good sound quality)");
}

TEST_F(SoundTest, EmptyTypesAreNotImplemented) {
    Track tr({1, 2, 3});
    SFILTERVALUE v[2] = {integer(1), integer(1)};
    // Mixes indices outside the table with gaps right beside filled types, such as 29 before 30
    // and 121 after 120. Both kinds give the same message here, whereas SONDRO_filterdesc tells
    // them apart.
    for (int type : {-1, 0, 29, 299, 300, 121, 221}) {
        // Reset on every pass, or the message left by the previous type would satisfy the check.
        SONDROI_seterror("-");
        EXPECT_EQ(SONDRO_filtersound(&tr.t, type, v), -1) << type;
        EXPECT_STREQ(SONDRO_geterror(), "Filter type is not implemented.");
    }
}

// Values are clamped to -1 up to the last frame, and out of range input is not an error. For 100
// frames, 500 becomes 99 and -7 becomes -1. With 0 frames the last frame is itself -1, so a loop
// end of 5 also becomes -1.
TEST_F(SoundTest, LoopPointsAreHeldInsideTheTrack) {
    struct Case {
        int type, value, frames, want;
    } cases[] = {
        {SONDRO_FILTER_LOOPSTART, 500, 100, 99}, {SONDRO_FILTER_LOOPSTART, -7, 100, -1},
        {SONDRO_FILTER_LOOPSTART, 20, 100, 20},  {SONDRO_FILTER_LOOPEND, 100, 100, 99},
        {SONDRO_FILTER_LOOPEND, -1, 100, -1},    {SONDRO_FILTER_LOOPEND, 5, 0, -1},
    };
    for (const Case& c : cases) {
        Track tr;
        // Only the count is set and no samples exist, so these filters must work from the frame
        // count alone.
        tr.t.numframes = c.frames;
        SFILTERVALUE v = integer(c.value);
        EXPECT_EQ(SONDRO_filtersound(&tr.t, c.type, &v), 0);
        EXPECT_EQ(c.type == SONDRO_FILTER_LOOPSTART ? tr.t.loopstart : tr.t.loopend, c.want) << c.value;
    }
}

TEST_F(SoundTest, PropertyFiltersSetTheirFields) {
    Track tr;
    SFILTERVALUE v = integer(64000);
    EXPECT_EQ(SONDRO_filtersound(&tr.t, SONDRO_FILTER_CBR, &v), 0);
    EXPECT_EQ(tr.t.bitrate, 64000);
    v = integer(80);
    EXPECT_EQ(SONDRO_filtersound(&tr.t, SONDRO_FILTER_VBR, &v), 0);
    // Constant and variable bit rate share one field, so the later filter replaces the 64000 set
    // before with its quality of 80.
    EXPECT_EQ(tr.t.bitrate, 80);

    // Matching is exact: a different case or a trailing space is refused. "default" is a valid
    // choice that stores 0, not a request to leave the field alone.
    struct Choice {
        int type;
        const char* text;
        int want; // -1: refused
    } choices[] = {
        {SONDRO_FILTER_PLAYLOC, "spu", 8},          {SONDRO_FILTER_PLAYLOC, "maincpu", 4},
        {SONDRO_FILTER_PLAYLOC, "iopcpu", 256},     {SONDRO_FILTER_PLAYLOC, "ds3dhw", 16},
        {SONDRO_FILTER_PLAYLOC, "dsp", 512},        {SONDRO_FILTER_PLAYLOC, "default", 0},
        {SONDRO_FILTER_PLAYLOC, "DSP", -1},         {SONDRO_FILTER_PLAYLOC, "dsp ", -1},
        {SONDRO_FILTER_PLAYLOCFLAG, "static", 1},   {SONDRO_FILTER_PLAYLOCFLAG, "dynamic", 2},
        {SONDRO_FILTER_PLAYLOCFLAG, "default", 0},  {SONDRO_FILTER_PLAYLOCFLAG, "Static", -1},
        {SONDRO_FILTER_SPATIALIZE, "pan", 32},      {SONDRO_FILTER_SPATIALIZE, "dolby", 64},
        {SONDRO_FILTER_SPATIALIZE, "ds3d", 128},    {SONDRO_FILTER_SPATIALIZE, "default", 0},
        {SONDRO_FILTER_SPATIALIZE, "surround", -1},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.text);
        Track t2;
        // No accepted choice stores 7, so a refused call must leave it standing and an accepted
        // one must replace it, even with 0.
        t2.t.playloc = t2.t.playlocflag = t2.t.spatialize = 7;
        v = choice(c.text);
        int result = SONDRO_filtersound(&t2.t, c.type, &v);
        uint16_t field = c.type == SONDRO_FILTER_PLAYLOC       ? t2.t.playloc
                         : c.type == SONDRO_FILTER_PLAYLOCFLAG ? t2.t.playlocflag
                                                               : t2.t.spatialize;
        if (c.want < 0) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(field, 7);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(field, c.want);
        }
    }
    v = choice("DSP");
    SONDRO_filtersound(&tr.t, SONDRO_FILTER_PLAYLOC, &v);
    EXPECT_STREQ(SONDRO_geterror(), "Play-back location of DSP is unknown.\n");
    v = choice("x");
    SONDRO_filtersound(&tr.t, SONDRO_FILTER_PLAYLOCFLAG, &v);
    EXPECT_STREQ(SONDRO_geterror(), "Playlocflag of x is unknown.\n");
    SONDRO_filtersound(&tr.t, SONDRO_FILTER_SPATIALIZE, &v);
    EXPECT_STREQ(SONDRO_geterror(), "Spatialization of x is unknown.\n");
}

TEST_F(SoundTest, AnUnterminatedChoiceIsReadWithinItsBlock) {
    Track tr;
    SFILTERVALUE v[2] = {};
    // A plain string compare or a %s in the message would run on past the field into the bytes set
    // below.
    std::memset(v[0].choice, 'q', sizeof v[0].choice);          // all 28 used, no terminator
    std::memset(&v[0].data, 'r', sizeof v[0].data);              // what follows is not text either
    std::memset(&v[1], 'r', sizeof v[1]);
    EXPECT_EQ(SONDRO_filtersound(&tr.t, SONDRO_FILTER_SPATIALIZE, v), -1);
    // Exactly 28 letters, with no r after them, show that both the lookup and the message stop at
    // the end of the field.
    EXPECT_EQ(std::string(SONDRO_geterror()), "Spatialization of " + std::string(28, 'q') + " is unknown.\n");
}

TEST_F(SoundTest, PriorityAndEffectLevelAreRangeChecked) {
    struct Case {
        int type, value, result;
    } cases[] = {
        {SONDRO_FILTER_PRIORITY, 0, 0},   {SONDRO_FILTER_PRIORITY, 100, 0}, {SONDRO_FILTER_PRIORITY, 101, -1},
        {SONDRO_FILTER_PRIORITY, -1, -1}, {SONDRO_FILTER_FXZERO, 127, 0},   {SONDRO_FILTER_FXZERO, 128, -1},
        {SONDRO_FILTER_FXZERO, -5, -1},
    };
    for (const Case& c : cases) {
        Track tr;
        // 33 lies inside both ranges and is none of the tested values, so it shows whether the
        // field was written.
        tr.t.priority = tr.t.fxbus0 = 33;
        SFILTERVALUE v = integer(c.value);
        EXPECT_EQ(SONDRO_filtersound(&tr.t, c.type, &v), c.result);
        uint8_t field = c.type == SONDRO_FILTER_PRIORITY ? tr.t.priority : tr.t.fxbus0;
        // A refused value must not reach the field at all; -1 stored in these 8 bits would turn
        // into 255.
        EXPECT_EQ(field, c.result ? 33 : c.value);
        if (c.result) {
            EXPECT_STREQ(SONDRO_geterror(), c.type == SONDRO_FILTER_PRIORITY ? "Priority must be in range 0..100."
                                                                             : "FX Bus level must be in range 0..127.");
        }
    }
}

TEST_F(SoundTest, AFifthUserDataBlockIsRefused) {
    Track tr;
    const char data[] = "payload";
    SFILTERVALUE v = {};
    v.data = data;
    v.datalength = sizeof data;
    // A track has four slots for user data, and each call takes the next one, so the call after
    // this loop finds none free.
    for (int i = 0; i < 4; i++) EXPECT_EQ(SONDRO_filtersound(&tr.t, SONDRO_FILTER_EMBEDUSERDATA, &v), 0);
    EXPECT_EQ(SONDRO_filtersound(&tr.t, SONDRO_FILTER_EMBEDUSERDATA, &v), -1);
    EXPECT_STREQ(SONDRO_geterror(), "Out of list space for user data.");
    // The stored size is 8: seven letters and the terminator, which lets the block be compared as
    // a string below.
    EXPECT_EQ(tr.t.usersize[3], (int)sizeof data);
    EXPECT_STREQ((const char*)tr.t.userdata[3], "payload");
    EXPECT_NE((const void*)tr.t.userdata[3], (const void*)data); // a copy
}

// The amount lowers the ceiling on both sides; it is not subtracted from the samples. At 1000 the
// limits are 32767 - 1000 = 31767 and -32768 + 1000 = -31768, so 32000 is cut while 500 passes
// unchanged. At 32767 only 0 and -1 are left, because the negative side reaches one step further.
TEST_F(SoundTest, DistortionClipsToTheAmount) {
    struct Case {
        int amount;
        int16_t in, out;
    } cases[] = {
        {0, -32768, -32768}, {0, 32767, 32767}, {32767, -32768, -1}, {32767, 32767, 0}, {32767, 0, 0},
        {32767, -1, -1},     {1000, 32000, 31767}, {1000, -32000, -31768}, {1000, 500, 500},
    };
    for (const Case& c : cases) {
        // Two equal frames, with the second one checked, show that the filter goes past the first.
        Track tr({c.in, c.in});
        SFILTERVALUE v = integer(c.amount);
        EXPECT_EQ(SONDRO_filtersound(&tr.t, SONDRO_FILTER_DISTORT, &v), 0);
        EXPECT_EQ(tr.t.samples[0][1], c.out) << c.amount << " " << c.in;
    }
    // Built by hand because the constructor fills only the first channel. Channel and frame counts
    // must be in place before the samples are allocated.
    Track stereo;
    stereo.t.numchannels = 2;
    stereo.t.numframes = 3;
    SONDROI_allocsamples(&stereo.t);
    for (int c = 0; c < 2; c++)
        for (int i = 0; i < 3; i++) stereo.t.samples[c][i] = (int16_t)(c ? -30000 : 30000);
    SFILTERVALUE v = integer(32767);
    SONDRO_filtersound(&stereo.t, SONDRO_FILTER_DISTORT, &v);
    // The last frame of both channels is checked, so a filter that stopped early or handled only
    // one channel would fail.
    EXPECT_EQ(stereo.t.samples[0][2], 0);
    EXPECT_EQ(stereo.t.samples[1][2], -1);
}

} // namespace
