// The filter table and the filters whose work is a few lines: the property
// setters and the distortion. The sample-changing filters' callbacks call
// the sample filter and resampling modules.
#include "soundlib/filter/filter.h"

#include <cstring>

#include "soundlib/error/error.h"
#include "soundlib/resample/resample.h"
#include "soundlib/samplefilter/samplefilter.h"

namespace {

// One table entry. An unused type number keeps a null name and callback from static
// initialisation, and the lookups below rely on that to recognise it.
struct FILTERROW {
    SFILTERDESC desc;
    SFILTERCALLBACK callback;
    const char* identifier;
};

// Indexed directly by filter type number, so the gaps between the numbers stay as empty rows.
FILTERROW g_filters[SONDRO_FILTERTYPES];
bool g_filled = false;

// The choice text within its 28 characters, terminated.
struct CHOICE {
    // The extra byte is for the terminator, as a choice that fills its whole field may have none
    // of its own.
    char text[SONDRO_CHOICESIZE + 1];
    explicit CHOICE(const SFILTERVALUE* v) {
        size_t n = strnlen(v->choice, SONDRO_CHOICESIZE);
        std::memcpy(text, v->choice, n);
        text[n] = 0;
    }
    bool is(const char* word) const { return std::strcmp(text, word) == 0; }
};

// Limits the frame index instead of rejecting it. With 1000 frames, 1500 becomes 999 and -7
// becomes -1, which means no loop start. A sound without frames also ends at -1, because the upper
// limit is applied last.
int loopstart(SSOUND* t, const SFILTERVALUE* v) {
    int32_t x = v->ivalue;
    if (x < -1) x = -1;
    if (x > t->numframes - 1) x = t->numframes - 1;
    t->loopstart = x;
    return 0;
}

// Takes the same limits as the loop start, so the end is the index of an existing frame or -1:
// with 1000 frames, a value of 1000 becomes 999.
int loopend(SSOUND* t, const SFILTERVALUE* v) {
    int32_t x = v->ivalue;
    if (x < -1) x = -1;
    if (x > t->numframes - 1) x = t->numframes - 1;
    t->loopend = x;
    return 0;
}

// Serves both the constant and the variable bit rate filters, so the field receives bits per
// second from one and a 0..100 quality from the other. The value is stored as it comes.
int bitrate(SSOUND* t, const SFILTERVALUE* v) {
    t->bitrate = v->ivalue;
    return 0;
}

// Words are compared exactly, including case. An unknown word leaves the track unchanged and
// fails.
int playloc(SSOUND* t, const SFILTERVALUE* v) {
    static const struct {
        const char* word;
        uint16_t value;
    } words[] = {{"spu", SONDRO_PLAYLOC_SPU},       {"maincpu", SONDRO_PLAYLOC_MAINCPU},
                 {"iopcpu", SONDRO_PLAYLOC_IOPCPU}, {"ds3dhw", SONDRO_PLAYLOC_DS3DHW},
                 {"dsp", SONDRO_PLAYLOC_DSP},       {"default", SONDRO_PLAYLOC_DEFAULT}};
    CHOICE c(v);
    for (const auto& w : words)
        if (c.is(w.word)) {
            t->playloc = w.value;
            return 0;
        }
    // At most 28 characters of choice text plus 35 of fixed text make 63, which fits the
    // 80-character buffer of SONDROI_seterrorf.
    SONDROI_seterrorf("Play-back location of %s is unknown.\n", c.text);
    return -1;
}

// The words accepted here are those listed in g_playflags, so a new flag has to be added in both
// places.
int playlocflag(SSOUND* t, const SFILTERVALUE* v) {
    CHOICE c(v);
    if (c.is("static")) t->playlocflag = SONDRO_PLAYFLAG_STATIC;
    else if (c.is("dynamic")) t->playlocflag = SONDRO_PLAYFLAG_DYNAMIC;
    else if (c.is("default")) t->playlocflag = SONDRO_PLAYFLAG_DEFAULT;
    else {
        SONDROI_seterrorf("Playlocflag of %s is unknown.\n", c.text);
        return -1;
    }
    return 0;
}

// Accepts the words listed in g_spatials; the two must be kept in step. The track is changed only
// when a word matches.
int spatialize(SSOUND* t, const SFILTERVALUE* v) {
    CHOICE c(v);
    if (c.is("pan")) t->spatialize = SONDRO_SPATIAL_PAN;
    else if (c.is("dolby")) t->spatialize = SONDRO_SPATIAL_DOLBY;
    else if (c.is("ds3d")) t->spatialize = SONDRO_SPATIAL_DS3D;
    else if (c.is("default")) t->spatialize = SONDRO_SPATIAL_DEFAULT;
    else {
        SONDROI_seterrorf("Spatialization of %s is unknown.\n", c.text);
        return -1;
    }
    return 0;
}

// Out-of-range values are refused before the cast, since an 8-bit field would turn 300 into 44
// without notice.
int priority(SSOUND* t, const SFILTERVALUE* v) {
    if (v->ivalue < 0 || v->ivalue > 100) {
        SONDROI_seterror("Priority must be in range 0..100.");
        return -1;
    }
    t->priority = (uint8_t)v->ivalue;
    return 0;
}

// Refuses values outside 0..127 and leaves the old level in place. The same range is given in
// p_fxzero, so a change of limits touches both.
int fxzero(SSOUND* t, const SFILTERVALUE* v) {
    if (v->ivalue < 0 || v->ivalue > 127) {
        SONDROI_seterror("FX Bus level must be in range 0..127.");
        return -1;
    }
    t->fxbus0 = (uint8_t)v->ivalue;
    return 0;
}

// Looks for the first null slot only to report a full list with its own message; the index found
// is not passed on to SONDROI_adduserdata, which does the adding.
int embeduserdata(SSOUND* t, const SFILTERVALUE* v) {
    int i = 0;
    while (i < SONDRO_USERDATASLOTS && t->userdata[i]) i++;
    if (i == SONDRO_USERDATASLOTS) {
        SONDROI_seterror("Out of list space for user data.");
        return -1;
    }
    return SONDROI_adduserdata(t, v->datalength, v->data) ? 0 : -1;
}

// Flattens peaks in place by narrowing the range from both ends, without raising the volume
// afterwards. An amount of 10000 limits samples to -22768..22767, and 0 changes nothing. Channels
// without sample data are skipped.
int distort(SSOUND* t, const SFILTERVALUE* v) {
    int32_t low = v->ivalue - 32768, high = 32767 - v->ivalue;
    for (int c = 0; c < t->numchannels && c < SONDRO_MAXCHANNELS; c++) {
        int16_t* s = t->samples[c];
        if (!s) continue;
        for (int32_t i = 0; i < t->numframes; i++) {
            int32_t x = s[i];
            if (x < low) x = low;
            if (x > high) x = high;
            s[i] = (int16_t)x;
        }
    }
    return 0;
}

// Like several wrappers below, this turns a true or false result into the 0 or -1 that filter
// callbacks use.
int timestretch(SSOUND* t, const SFILTERVALUE* v) { return SONDRO_filtertimestretchgensbsound(t, v->ivalue) ? 0 : -1; }
int downsampletofit(SSOUND* t, const SFILTERVALUE* v) {
    return SONDRO_filterdownsampletofitsound(t, v->ivalue) ? 0 : -1;
}
// Reads the real value, unlike the integer filters, and drops its fraction: 50.9 becomes 50
// percent. The limits are applied first because converting a double beyond the int range is
// undefined in C++.
int scaleamplitude(SSOUND* t, const SFILTERVALUE* v) {
    double r = v->rvalue;
    int percent = r >= 2147483647.0 ? 2147483647 : r <= -2147483648.0 ? (-2147483647 - 1) : (int)r;
    SONDRO_filterscaleamplitudesound(t, percent);
    return 0;
}
// The comma operator discards whatever the call yields, so this filter reports success in every
// case.
int fadein(SSOUND* t, const SFILTERVALUE* v) { return SONDRO_filterfadeinsound(t, v->ivalue), 0; }
int fadeout(SSOUND* t, const SFILTERVALUE* v) { return SONDRO_filterfadeoutsound(t, v->ivalue), 0; }
// Success is 1 here, not the 0 that the other callbacks in this file return, so a caller has to
// test for a negative result instead of a nonzero one. Reads two values: start frame, then frame
// count.
int crop(SSOUND* t, const SFILTERVALUE* v) { return SONDRO_filtercropsound(t, v[0].ivalue, v[1].ivalue) ? 1 : -1; }
int mixalltomono(SSOUND* t, const SFILTERVALUE*) { return SONDRO_filtermixalltomonosound(t), 0; }
// Reads the preset from the first value and the level from the second, the order in which p_reverb
// lists them.
int reverb(SSOUND* t, const SFILTERVALUE* v) { return SONDRO_filterreverbsound(t, v[0].ivalue, v[1].ivalue) ? 0 : -1; }

// Parameter records.
const char* const g_playlocs[] = {"default", "spu", "maincpu", "iopcpu", "ds3dhw", ""};
// The empty string marks the end of the list, so it has to stay last when words are added.
const char* const g_playflags[] = {"default", "static", "dynamic", ""};
const char* const g_spatials[] = {"default", "pan", "dolby", "ds3d", ""};

// The 32-bit integer limits, for parameters that have no tighter bound of their own.
constexpr double IMAX = 2147483647.0, IMIN = -2147483648.0;

// The two numbers before the choice list are the lowest and highest value. In these records they
// only describe the range: SONDRO_filtersound does not compare values with them, so a callback
// that needs a limit applies it itself.
const SFILTERPARAM p_loopstart[] = {{"Sample", "sample",
    "Specify the sample to begin the loop section, -1 indicates no loop start point.", 0, -1, IMAX, nullptr,
    SONDRO_PARAM_INTEGER}};
const SFILTERPARAM p_loopend[] = {{"Sample", "sample",
    "Specify the sample to end the loop section, -1 indicates no loop end point.", 0, -1, IMAX, nullptr,
    SONDRO_PARAM_INTEGER}};
const SFILTERPARAM p_cbr[] = {{"Bit Rate", "bitrate", "Specify in bits per second.", 0, 8000, 640000, nullptr,
    SONDRO_PARAM_INTEGER}};
// The quality ends up in the same track field as the bit rate of p_cbr, because both filters share
// one callback.
const SFILTERPARAM p_vbr[] = {{"Variable Bit Rate Compression Quality", "quality",
    "Specify compression quality, 0 = highest compression (bad sound quality), 100 = lowest compression "
    "(good sound quality)", 0, 0, 100, nullptr, SONDRO_PARAM_INTEGER}};
const SFILTERPARAM p_playloc[] = {{"Play-back Location", "location",
    "Location can be one of 'default', 'spu', 'maincpu', 'iopcpu', or 'ds3dhw'.", 0, 0, 0, g_playlocs,
    SONDRO_PARAM_CHOICE}};
const SFILTERPARAM p_playflag[] = {{"Play-back Location Flag", "flag",
    "Flag can be one of 'default', 'static', or 'dynamic'.", 0, 0, 0, g_playflags, SONDRO_PARAM_CHOICE}};
const SFILTERPARAM p_spatial[] = {{"Spatialization Method", "method",
    "Method can be one of 'default', 'pan', 'dolby', or 'ds3d'.", 0, 0, 0, g_spatials, SONDRO_PARAM_CHOICE}};
// The range 0..100 is repeated in the check and the message of the priority callback.
const SFILTERPARAM p_priority[] = {{"Value", "value",
    "Specify priority for playback (default is 0, 100 is highest).", 0, 0, 100, nullptr, SONDRO_PARAM_INTEGER}};
const SFILTERPARAM p_fxzero[] = {{"Level", "level", "Specify effect level for bus 0 (default is 0).", 0, 0, 127,
    nullptr, SONDRO_PARAM_INTEGER}};
const SFILTERPARAM p_userdata[] = {{"User Data", "data", "Specify user data to attach to sample.", 0, 0, 0,
    nullptr, SONDRO_PARAM_DATA}};
// The range of 1000 to 100000 microseconds is 1 to 100 milliseconds; the suggested 9000 is 9
// milliseconds.
const SFILTERPARAM p_timestretch[] = {{"Window Size", "window",
    "Window size to use to correlate sample data, specified in microseconds. 9000 is a good default.", 0, 1000,
    100000, nullptr, SONDRO_PARAM_INTEGER}};
const SFILTERPARAM p_resample[] = {{"Sample Rate", "rate", "Specified as new sample rate in Hertz.", 0, 400,
    96000, nullptr, SONDRO_PARAM_INTEGER}};
const SFILTERPARAM p_dstofit[] = {{"Frames", "frames", "Specify maximum amount of frames allowable in sample.",
    0, 1, IMAX, nullptr, SONDRO_PARAM_INTEGER}};
// The only record here marked as real, which matches its callback reading rvalue where the integer
// ones read ivalue.
const SFILTERPARAM p_scale[] = {{"Amplitude", "amplitude", "Specified as percentage of original volume.", 0,
    -10000, 10000, nullptr, SONDRO_PARAM_REAL}};
const SFILTERPARAM p_fadein[] = {{"Time", "time", "Specified as milliseconds into sample to achieve full amplitude.",
    0, 0, IMAX, nullptr, SONDRO_PARAM_INTEGER}};
const SFILTERPARAM p_fadeout[] = {{"Time", "time",
    "Specified as milliseconds to end of sample to begin fade to zero amplitude.", 0, 0, IMAX, nullptr,
    SONDRO_PARAM_INTEGER}};
// The order matters: the crop callback takes its values by position, with the start frame at index
// 0 and the frame count at index 1.
const SFILTERPARAM p_crop[] = {
    {"Start Frame", "startframe",
     "Specify frame to begin crop at. Negative values insert silence at start of crop.", 0, IMIN, IMAX, nullptr,
     SONDRO_PARAM_INTEGER},
    {"Frames", "frames",
     "Specify number of frames to crop. Specifying past original sample will insert silence at end of crop.", 0,
     1, IMAX, nullptr, SONDRO_PARAM_INTEGER}};
// At the maximum of 32767 the clipping limits are -1 and 0. One more would make them cross, with
// the low limit at 0 and the high one at -1.
const SFILTERPARAM p_distort[] = {{"Amount", "amount", "Specify amount of distortion (0 is least distortion).", 0,
    0, 32767, nullptr, SONDRO_PARAM_INTEGER}};
const SFILTERPARAM p_reverb[] = {
    {"Preset", "preset", "Specify reverb preset.", 0, 0, 0, nullptr, SONDRO_PARAM_INTEGER},
    {"Level", "level", "Specify reverb level.", 0, 0, 127, nullptr, SONDRO_PARAM_INTEGER}};
const SFILTERPARAM p_resampfilter[] = {{"Filter", "filter", "Specify filter profile to use to perform resample.",
    0, 0, 0, nullptr, SONDRO_PARAM_DATA}};

// N is deduced from the array, so the stored parameter count cannot drift from the records. The
// row keeps a pointer to the array, which therefore has to live as long as the table.
template <int N>
void add(int type, const char* identifier, const char* keyword, const char* name, const char* description,
         const SFILTERPARAM (&params)[N], SFILTERCALLBACK callback) {
    g_filters[type] = {{name, keyword, description, N, params}, callback, identifier};
}

// The form for a filter without parameters: the count is 0 and the parameter pointer null.
void add(int type, const char* identifier, const char* keyword, const char* name, const char* description,
         SFILTERCALLBACK callback) {
    g_filters[type] = {{name, keyword, description, 0, nullptr}, callback, identifier};
}

} // namespace

// Fills the table on the first call and returns at once on later ones. The three lookup functions
// below call it themselves, so no separate start-up step is needed. Each type number is a direct
// index and must stay below SONDRO_FILTERTYPES.
void SONDROI_initfilters() {
    if (g_filled) return;
    g_filled = true;
    add(30, "SONDRO_FILTER_LOOPSTART", "loops", "Loop Start",
        "The loop start value sets which sample the loop section begins on.", p_loopstart, loopstart);
    add(31, "SONDRO_FILTER_LOOPEND", "loope", "Loop End",
        "The loop end value sets which sample the loop section ends on.", p_loopend, loopend);
    add(44, "SONDRO_FILTER_CBR", "cbr", "Constant Bit Rate",
        "The constant bit rate is used to set the level of compression.", p_cbr, bitrate);
    add(46, "SONDRO_FILTER_VBR", "vbr", "Variable Bit Rate",
        "The variable bitrate quality is used to set the level of compression.", p_vbr, bitrate);
    add(50, "SONDRO_FILTER_PLAYLOC", "playloc", "Play-back Location",
        "The play-back location determines what system a sound will be played from.", p_playloc, playloc);
    add(52, "SONDRO_FILTER_PLAYLOCFLAG", "playflag", "Play-back Location Flag",
        "The play-back location flag determines what system a sound will be played from.", p_playflag,
        playlocflag);
    add(54, "SONDRO_FILTER_SPATIALIZE", "spatialize", "Spatialization Over-ride",
        "The spatialization over-ride allows forcing of a sound to play with pan, dolby, or DS3D.", p_spatial,
        spatialize);
    add(60, "SONDRO_FILTER_PRIORITY", "priority", "Voice Priority", "Set priority for voice allocation.",
        p_priority, priority);
    add(62, "SONDRO_FILTER_FXZERO", "fxzero", "Effect Bus 0", "Set level for effect bus 0.", p_fxzero, fxzero);
    add(92, "SONDRO_FILTER_EMBEDUSERDATA", "embeduser", "Embed User Data", "Attach user data to a sample.",
        p_userdata, embeduserdata);
    add(94, "SONDRO_FILTER_EMBEDTIMESTRETCH", "embedts", "Embed Time Stretch Data",
        "Generate and embed additional data needed to perform run-time time stretch.", p_timestretch, timestretch);
    // This callback comes straight from the resample module, with no wrapper in this file, as does
    // the one for type 220.
    add(120, "SONDRO_FILTER_RESAMPLE", "rs", "Resample", "Resample to a new rate.", p_resample, SONDROI_resamplefilter);
    add(122, "SONDRO_FILTER_DOWNSAMPLETOFIT", "dstofit", "Down-sample To Fit",
        "Ensure sample uses no more than N frames by reducing sample rate until it fits.", p_dstofit, downsampletofit);
    add(130, "SONDRO_FILTER_SCALEAMPLITUDE", "sa", "Scale Amplitude", "Scale amplitude of sample.", p_scale, scaleamplitude);
    add(140, "SONDRO_FILTER_FADEIN", "fadein", "Fade In", "Apply linear fade-in to sample.", p_fadein, fadein);
    add(142, "SONDRO_FILTER_FADEOUT", "fadeout", "Fade Out", "Apply linear fade-out to sample.", p_fadeout, fadeout);
    add(150, "SONDRO_FILTER_CROP", "crop", "Crop", "Crop a section of a sample.", p_crop, crop);
    add(170, "SONDRO_FILTER_MIXALLTOMONO", "mixall", "Mix All To Mono", "Mix all channels in a sample down to mono.",
        mixalltomono);
    add(180, "SONDRO_FILTER_DISTORT", "distort", "Distortion", "Distorts the signal by clipping high amplitudes.",
        p_distort, distort);
    add(190, "SONDRO_FILTER_REVERB", "reverb", "Reverb", "Apply given reverb type to sample.", p_reverb, reverb);
    // 220 is the highest type in use, so the table needs at least 221 rows.
    add(220, "SONDRO_FILTER_RESAMPFILTER", "resampfilter", "Resample With Filter",
        "Resample to a new rate using a filter profile.", p_resampfilter, SONDROI_resampfilterfilter);
}

// Null has two meanings: a number outside the table also sets an error message, while an unused
// number inside it does not. A caller can therefore walk through all types and skip the nulls
// without disturbing the last error.
const SFILTERDESC* SONDRO_filterdesc(int type) {
    SONDROI_initfilters();
    if (type < 0 || type >= SONDRO_FILTERTYPES) {
        SONDROI_seterror("Filter type is out of range.");
        return nullptr;
    }
    return g_filters[type].desc.name ? &g_filters[type].desc : nullptr;
}

// Hands the values to the callback unchecked, so they must hold as many entries as the filter's
// description lists, in that order. The callback's own result is returned, and unused and
// out-of-range types fail with the same message.
int SONDRO_filtersound(SSOUND* track, int type, const SFILTERVALUE* values) {
    SONDROI_initfilters();
    if (type < 0 || type >= SONDRO_FILTERTYPES || !g_filters[type].callback) {
        SONDROI_seterror("Filter type is not implemented.");
        return -1;
    }
    return g_filters[type].callback(track, values);
}

// Returns null for unused and out-of-range types alike, and sets no error message for either.
const char* SONDRO_filteridentifier(int type) {
    SONDROI_initfilters();
    if (type < 0 || type >= SONDRO_FILTERTYPES) return nullptr;
    return g_filters[type].identifier;
}
