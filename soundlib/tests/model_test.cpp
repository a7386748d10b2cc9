/*
 * Checks the error message, the format dispatchers and the sound records. For the dispatchers, a
 * table of fake modules takes the place of the real one through SONDROI_formattable; globals set
 * what the fakes answer and record how they were called. The tests can thus tell a refusal made by
 * the dispatcher from one made by a module. The record tests use the real allocation and copy
 * functions, so they need the memory pool that SoundTest sets up first.
 */
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "soundlib/error/error.h"
#include "soundlib/model/model.h"

namespace {

using soundtest::SoundTest;

// ---- the last error ----

TEST(SoundError, NoErrorBeforeTheFirstFailure) {
    // A fresh process: the child runs only this test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the program again for the child, so messages set by earlier tests
    // in this process are not inherited. The child reports the comparison through its exit code,
    // which the parent expects to be 0.
    EXPECT_EXIT(std::exit(std::strcmp(SONDRO_geterror(), "No Error") == 0 ? 0 : 1), testing::ExitedWithCode(0), "");
}

// The message stays until another failure replaces it, so it says something only after a call has
// failed. Position 254 holds a y because it is the last character kept; a cut one character too
// early would lose it.
TEST(SoundError, KeepsTheFailureAfterASuccessAndCutsAt255) {
    SONDROI_seterror("first failure");
    SINFO* none = nullptr;
    EXPECT_EQ(SONDRO_freesinfo(none), 0); // not a failure: no message
    EXPECT_STREQ(SONDRO_geterror(), "first failure");

    std::string longtext(300, 'x');
    longtext[254] = 'y';
    SONDROI_seterror(longtext.c_str());
    EXPECT_EQ(std::string(SONDRO_geterror()), longtext.substr(0, 255));

    // The formatted variant goes through a smaller buffer: 79 characters and the terminator,
    // although the inserted name alone has 200.
    SONDROI_seterrorf("Play-back location of %s is unknown.\n", std::string(200, 'z').c_str());
    EXPECT_EQ(std::strlen(SONDRO_geterror()), 79u); // the 80-character buffer, cut
}

// ---- fake modules in the table ----

int g_confidence[SONDRO_FORMATS];
// Format numbers in the order their identify function ran, which shows both the search order and
// where the search stopped.
std::vector<int> g_asked;
int g_changeinfo; // the fake exporter changes the SINFO when set
// Counts runs of the fake exporter, so that a test can prove a refusal came before it.
int g_writes;

// The identify slot receives only the stream, not the format number. One instantiation for each
// format lets the fake know which row it stands for.
template <int F>
int identify(FSTREAM*) {
    g_asked.push_back(F);
    return g_confidence[F];
}

// Copied into the record on each fakeabout call, so a test can change the declared capabilities
// between two dispatcher calls.
uint32_t g_caps = 0x3, g_caps2 = 0;
// The sample representations the fake exporter accepts. WriteChecksEveryTrackBeforeTheExporter
// depends on 1 and 255 being absent and on the MPEG ones, 14 to 16, being present.
const uint8_t g_exports[] = {0, 5, 14, 15, 16, SONDRO_LISTEND};

// The whole list is filled with the end mark before the entries are copied in, so whatever follows
// the last entry also reads as the end.
SABOUT* fakeabout() {
    SABOUT* a = (SABOUT*)MEM_malloc(sizeof(SABOUT));
    std::memset(a, 0, sizeof *a);
    std::memset(a->exportsamplereps, SONDRO_LISTEND, sizeof a->exportsamplereps);
    std::memcpy(a->exportsamplereps, g_exports, sizeof g_exports);
    a->caps = g_caps;
    a->caps2 = g_caps2;
    return a;
}

// Fills both the open and the create slot. It leaves format at 0 on purpose: the number a test
// later finds there must have been written by the dispatcher. The stream is stored but not read,
// so tests may pass null.
int fakeopen(SINSTANCE** out, FSTREAM* stream) {
    SINSTANCE* i = (SINSTANCE*)MEM_malloc(sizeof(SINSTANCE));
    std::memset(i, 0, sizeof *i);
    i->stream = stream;
    i->numelements = 1;
    *out = i;
    return 1;
}
// The new SINFO belongs to the caller, who releases it with SONDRO_freesinfo.
int fakeinfo(SINSTANCE*, SINFO** out, int) {
    *out = (SINFO*)MEM_malloc(sizeof(SINFO));
    SONDRO_initsinfo(*out);
    return 1;
}
int fakeread(SINSTANCE*, SINFO*, int) {
    return 1;
}
// Fills both closing slots and releases what fakeopen allocated.
int fakeclose(SINSTANCE* i) {
    MEM_mfree(i);
    return 1;
}
// Reports success even when it has changed the SINFO, so that only the dispatcher's own comparison
// can catch the change.
int fakewrite(SINSTANCE*, SINFO* info, int) {
    g_writes++;
    if (g_changeinfo) info->blockrate = 30.0f;
    return 1;
}

// Builds a full table in which every row has the same fakes, then gives the formats listed as
// template arguments their own identify function. Each argument must be below SONDRO_FORMATS, as
// it indexes rows.
template <int... F>
struct Table {
    SFORMAT rows[SONDRO_FORMATS] = {};
    Table() {
        // The order is that of the SFORMAT slots: about, identify, open, info, read, close,
        // create, write, wclose. identify stays null here and is set by the fold expression below.
        for (SFORMAT& r : rows) r = {fakeabout, nullptr, fakeopen, fakeinfo, fakeread, fakeclose, fakeopen, fakewrite, fakeclose};
        ((rows[F].identify = identify<F>), ...);
    }
};

// Runs each test on its own table of fakes. The table is a member, so a test may empty rows or
// slots without affecting the next one.
class DispatchTest : public SoundTest {
  protected:
    Table<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
          28, 29, 30, 31, 32, 33, 34, 35>
        table;
    // The base class comes first because the fakes allocate from the pool. The globals outlive a
    // single test and are therefore reset here.
    void SetUp() override {
        SoundTest::SetUp();
        SONDROI_formattable = table.rows;
        std::memset(g_confidence, 0, sizeof g_confidence);
        g_asked.clear();
        g_changeinfo = 0;
        g_writes = 0;
        g_caps = 0x3;
        g_caps2 = 0;
    }
    // The table dies with the fixture, so the global pointer must go back to the real one or it
    // would dangle.
    void TearDown() override { SONDROI_formattable = SONDROI_formats; }
};

// 36 is the first number past the table's rows 0 to 35, and -1 would index before it. Each
// dispatcher must refuse on the number alone, since there is no row to consult, and must name
// itself in the message.
TEST_F(DispatchTest, EveryDispatcherRefusesFormats36AndMinus1) {
    for (int format : {36, -1, 1000}) {
        SCOPED_TRACE(format);
        SINSTANCE bad = {};
        bad.format = format;
        SINSTANCE* out = nullptr;
        // An address that is never followed. It shows that SONDRO_info sets the caller's pointer
        // to null when it fails, rather than leaving an old value that could be used or freed.
        SINFO* info = (SINFO*)1;
        SINFO dummy;
        EXPECT_EQ(SONDRO_about(format), nullptr);
        EXPECT_STREQ(SONDRO_geterror(), "The file format passed to SONDRO_about is not supported.");
        EXPECT_EQ(SONDRO_open(nullptr, &out, format), 0);
        EXPECT_STREQ(SONDRO_geterror(), "The file format passed to SONDRO_open is not supported.");
        EXPECT_EQ(SONDRO_info(&bad, &info, 0), 0);
        EXPECT_EQ(info, nullptr);
        EXPECT_STREQ(SONDRO_geterror(), "The file format passed to SONDRO_info is not supported.");
        EXPECT_EQ(SONDRO_read(&bad, &dummy, 0), 0);
        EXPECT_STREQ(SONDRO_geterror(), "The file format passed to SONDRO_read is not supported.");
        EXPECT_EQ(SONDRO_close(&bad), 0);
        EXPECT_STREQ(SONDRO_geterror(), "The file format passed to SONDRO_close is not supported.");
        EXPECT_EQ(SONDRO_create(nullptr, &out, format), 0);
        EXPECT_STREQ(SONDRO_geterror(), "The file format passed to SONDRO_create is not supported.");
        EXPECT_EQ(SONDRO_write(&bad, &dummy, 0), 0);
        EXPECT_STREQ(SONDRO_geterror(), "The file format passed to SONDRO_write is not supported.");
        EXPECT_EQ(SONDRO_wclose(&bad), 0);
        EXPECT_STREQ(SONDRO_geterror(), "The file format passed to SONDRO_wclose is not supported.");
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(DispatchTest, EmptySlotsAndTheTablesEmptyRowsAreNotSupported) {
    // The number is in range but its slots are null, so the dispatchers have to check the slot as
    // well as the range.
    table.rows[7] = {};
    SINSTANCE inst = {};
    inst.format = 7;
    SINFO* info = (SINFO*)1;
    EXPECT_EQ(SONDRO_about(7), nullptr);
    EXPECT_EQ(SONDRO_info(&inst, &info, 0), 0);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(SONDRO_exportsamplerep(7, 0), 0);

    // From here on the real table is used; the listed formats have a row but no about function.
    SONDROI_formattable = SONDROI_formats;
    for (int f : {2, 25, 26, 27, 28, 29, 31, 32, 33, 35}) {
        EXPECT_EQ(SONDRO_about(f), nullptr) << f;
        EXPECT_STREQ(SONDRO_geterror(), "The file format passed to SONDRO_about is not supported.");
    }
}

// The instance must carry its format number because later calls receive only the instance and
// choose the module from it. Formats 12 and 35 differ from the 0 that fakeopen leaves behind.
TEST_F(DispatchTest, OpenAndCreateRecordTheFormatAndReadNeedsASinfo) {
    SINSTANCE* inst = nullptr;
    ASSERT_EQ(SONDRO_open(nullptr, &inst, 12), 1);
    EXPECT_EQ(inst->format, 12);
    SINFO* info = nullptr;
    ASSERT_EQ(SONDRO_info(inst, &info, 0), 1);
    // The null SINFO is refused by the dispatcher itself; fakeread ignores its arguments and would
    // have returned 1.
    EXPECT_EQ(SONDRO_read(inst, nullptr, 0), 0);
    EXPECT_STREQ(SONDRO_geterror(), "A NULL SINFO structure was passed to SONDRO_read.");
    EXPECT_EQ(SONDRO_read(inst, info, 0), 1);
    EXPECT_EQ(SONDRO_freesinfo(info), 1);
    EXPECT_EQ(SONDRO_close(inst), 1);
    ASSERT_EQ(SONDRO_create(nullptr, &inst, 35), 1);
    EXPECT_EQ(inst->format, 35);
    EXPECT_EQ(SONDRO_wclose(inst), 1);
}

TEST_F(DispatchTest, IdentifyTakesTheFirstHighestAndStopsAt100) {
    struct Case {
        std::vector<std::pair<int, int>> answers; // format, confidence
        int want;
        int lastasked;
    } cases[] = {
        {{}, -1, 35},                          // nobody knows it
        {{{3, 80}, {9, 80}}, 3, 35},           // a tie: the lower format
        {{{3, 80}, {9, 81}}, 9, 35},           // a higher one later wins
        {{{4, 75}, {20, 100}, {30, 100}}, 20, 20}, // 100 ends the search at once
        {{{0, 100}}, 0, 0},
        {{{35, 1}}, 35, 35},
        {{{5, -3}}, -1, 35}, // nothing above 0
    };
    // Each case starts from zero confidence, as the answers of the previous one would otherwise
    // still compete.
    for (const Case& c : cases) {
        std::memset(g_confidence, 0, sizeof g_confidence);
        for (auto [f, v] : c.answers) g_confidence[f] = v;
        g_asked.clear();
        EXPECT_EQ(SONDRO_identify(nullptr), c.want);
        // An assertion and not an expectation, since front and back on an empty vector are
        // undefined.
        ASSERT_FALSE(g_asked.empty());
        // Tells a search that stopped early from one that went on. With 100 at both 20 and 30, the
        // result would be 20 either way, but only a stopped search has 20 as the last format
        // asked.
        EXPECT_EQ(g_asked.back(), c.lastasked);
        EXPECT_EQ(g_asked.front(), 0); // in format order
    }
    // Formats without an identify slot are not asked.
    table.rows[0].identify = nullptr;
    g_asked.clear();
    std::memset(g_confidence, 0, sizeof g_confidence);
    SONDRO_identify(nullptr);
    EXPECT_EQ(g_asked.front(), 1);
}

// A one-track SINFO to write.
struct Sound {
    SINFO* info;
    // A new track has samplerep 255, which the fake exporter does not list, so a write would be
    // refused without the 0 set here. With these values a write passes, and a test then spoils one
    // field at a time.
    Sound() {
        info = (SINFO*)MEM_malloc(sizeof(SINFO));
        SONDRO_initsinfo(info);
        track().samplerep = 0;
        track().samplerate = 44100;
    }
    // Frees the SINFO together with the object. A copy of a Sound would share the pointer and free
    // it twice, so use it in place.
    ~Sound() { SONDRO_freesinfo(info); }
    // There is no check on i: a track past 0 must be allocated with SONDROI_allocssound before it
    // is used.
    SSOUND& track(int i = 0) { return *info->tracks[i]; }
};

// Negative loop points count as unset, so -7 with -3 passes, while one set point without the other
// is an error. Start and end may be equal, as in 10 and 10. MPEG rates are checked by layer: 22050
// is refused for samplerep 15 but accepted for 16.
TEST_F(DispatchTest, WriteChecksEveryTrackBeforeTheExporter) {
    const char* notrep = "This exporter does not support the sample representation specified.";
    const char* l12 = "Samples compressed with MPEG Layers 1/2 must be 32000, 44100, or 48000 Hertz sources.";
    const char* l3 = "Samples compressed with MPEG Layer 3 must be 8000, 11025, 12000, 16000, 22050, 24000, "
                     "32000, 44100, or 48000 Hertz sources.";
    const char* onlyend = "Malformed loop points, only end point set.";
    const char* onlystart = "Malformed loop points, only start point set.";
    const char* after = "Malformed loop points, start point located after end point.";
    struct Case {
        int samplerep, rate, loopstart, loopend;
        const char* error; // null: passes
    } cases[] = {
        {0, 44100, -1, -1, nullptr},  {0, 44100, 10, 10, nullptr}, {0, 44100, 10, 9, after},
        {0, 44100, -1, 5, onlyend},   {0, 44100, 5, -1, onlystart}, {0, 44100, -7, -3, nullptr},
        {0, 44100, 0, 0, nullptr},    {1, 44100, -1, -1, notrep},   {255, 44100, -1, -1, notrep},
        {15, 22050, -1, -1, l12},     {14, 32000, -1, -1, nullptr}, {15, 48000, -1, -1, nullptr},
        {14, 44100, -1, -1, nullptr}, {15, 16000, -1, -1, l12},     {16, 12000, -1, -1, nullptr},
        {16, 8000, -1, -1, nullptr},  {16, 11025, -1, -1, nullptr}, {16, 22050, -1, -1, nullptr},
        {16, 44100, -1, -1, nullptr}, {16, 96000, -1, -1, l3},      {16, 18900, -1, -1, l3},
        {5, 1, -1, -1, nullptr}, // the rates matter for MPEG only
    };
    SINSTANCE* inst = nullptr;
    ASSERT_EQ(SONDRO_create(nullptr, &inst, 1), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.samplerep << " " << c.rate << " " << c.loopstart << " " << c.loopend);
        Sound s;
        s.track().samplerep = (uint8_t)c.samplerep;
        s.track().samplerate = c.rate;
        s.track().loopstart = c.loopstart;
        s.track().loopend = c.loopend;
        // Replaces the message of the previous case, so that a refusal which set no message could
        // not pass on an old one.
        SONDROI_seterror("-");
        g_writes = 0;
        int result = SONDRO_write(inst, s.info, 0);
        if (c.error) {
            EXPECT_EQ(result, 0);
            EXPECT_STREQ(SONDRO_geterror(), c.error);
            EXPECT_EQ(g_writes, 0); // refused before the exporter runs
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(g_writes, 1);
        }
    }
    // A later track that fails ends the call too.
    Sound s;
    // Track 0 is valid and track 1 has only a start point, so a check that looked at the first
    // track alone would let this through.
    ASSERT_EQ(SONDROI_allocssound(s.info, 1), 0);
    s.info->numtracks = 2;
    s.track(1).samplerep = 0;
    s.track(1).loopstart = 3;
    g_writes = 0;
    EXPECT_EQ(SONDRO_write(inst, s.info, 0), 0);
    EXPECT_STREQ(SONDRO_geterror(), onlystart);
    EXPECT_EQ(g_writes, 0);
    SONDRO_wclose(inst);
}

// The exporter is called and returns 1, yet the write must fail because the SINFO differs
// afterwards.
TEST_F(DispatchTest, AnExporterThatChangesTheSinfoFailsThoughItReportedSuccess) {
    SINSTANCE* inst = nullptr;
    ASSERT_EQ(SONDRO_create(nullptr, &inst, 4), 1);
    Sound s;
    g_changeinfo = 1;
    EXPECT_EQ(SONDRO_write(inst, s.info, 0), 0);
    EXPECT_EQ(g_writes, 1);
    EXPECT_STREQ(SONDRO_geterror(), "INTERNAL ERROR: Source SINFO was modified by exporter.");
    g_changeinfo = 0;
    // The block rate is still 30 from the first call. This write passes, so the SINFO is compared
    // with its state before the call and not with its initial values.
    EXPECT_EQ(SONDRO_write(inst, s.info, 0), 1);
    SONDRO_wclose(inst);
}

// Capability words of the exporters the format table describes.
constexpr uint32_t PCBANK = 0xD36FFFFB, PCBANK2 = 0x17;     // default, main, ds3d; all flags; default, pan, ds3d
constexpr uint32_t PS2BANK = 0x0E6FFFFB, PS2BANK2 = 0x0E;   // main, spu, iop; default, pan, dolby
constexpr uint32_t GCBANK = 0x206FFFFB, GCBANK2 = 0x0E;     // dsp alone
constexpr uint32_t PCSTREAM = 0x538A6CFB, PCSTREAM2 = 0x17; // default and dynamic flags

// Location, flag and spatialization are checked apart, each against the choices its exporter
// declares. GCBANK names one location, and any location then passes. PS2BANK names several, so 16
// is refused, but location 0 passes without being declared. The default flag has no such
// exception: 0xC3000003 and 0x83000003 differ only in bit 0x40000000, and without it flag 0 fails.
// In the same way spatialization 0 passes with 0x6 and fails with 0xC, which lacks bit 0x2.
TEST_F(DispatchTest, PlaybackChoicesAreCheckedAgainstTheCapabilityWords) {
    const char* loc = "The specified playloc is not supported by this exporter.";
    const char* flag = "The specified playlocflag is not supported by this exporter.";
    const char* spat = "The specified spatialization is not supported by this exporter.";
    struct Case {
        uint32_t caps, caps2;
        uint16_t playloc, playlocflag, spatialize;
        const char* error;
    } cases[] = {
        {PCBANK, PCBANK2, 0, 0, 0, nullptr},
        {PCBANK, PCBANK2, 4, 1, 32, nullptr},
        {PCBANK, PCBANK2, 16, 2, 128, nullptr},
        {PCBANK, PCBANK2, 8, 0, 0, loc},   // sound processor: not on the PC
        {PCBANK, PCBANK2, 256, 0, 0, loc},
        {PCBANK, PCBANK2, 3, 0, 0, loc},   // no such location
        {PCBANK, PCBANK2, 0, 0, 64, spat}, // no Dolby on the PC
        {PCSTREAM, PCSTREAM2, 0, 1, 0, flag}, // the stream has no static flag
        {PCSTREAM, PCSTREAM2, 0, 2, 0, nullptr},
        {PS2BANK, PS2BANK2, 8, 0, 64, nullptr},
        {PS2BANK, PS2BANK2, 256, 0, 0, nullptr},
        {PS2BANK, PS2BANK2, 0, 0, 0, nullptr}, // the default location always passes
        {PS2BANK, PS2BANK2, 16, 0, 0, loc},
        {PS2BANK, PS2BANK2, 0, 0, 128, spat},
        {PS2BANK, PS2BANK2, 0, 2, 0, nullptr},  // one flag declared: every flag passes
        {GCBANK, GCBANK2, 8, 0, 0, nullptr},    // one location declared: every location passes
        {GCBANK, GCBANK2, 4, 1, 0, nullptr},
        {0x3, 0, 256, 2, 128, nullptr},         // nothing declared
        {0xC3000003, 0x1, 0, 0, 0, nullptr},    // default flag declared with static and dynamic
        {0x83000003, 0x1, 0, 0, 0, flag},       // static and dynamic only: the default flag is refused
        {0x3, 0x6, 0, 0, 0, nullptr},           // default and pan: default passes
        {0x3, 0xC, 0, 0, 0, spat},              // pan and Dolby only: default is refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.caps << " " << c.playloc << " " << c.playlocflag << " "
                                        << c.spatialize);
        // Set before the check, because fakeabout copies the words when it is called.
        g_caps = c.caps;
        g_caps2 = c.caps2;
        Sound s;
        s.track().playloc = c.playloc;
        s.track().playlocflag = c.playlocflag;
        s.track().spatialize = c.spatialize;
        // The rule is tried twice, directly and through SONDRO_write, so a write that skipped the
        // check would also be noticed.
        EXPECT_EQ(SONDROI_checkplayback(3, &s.track()), c.error ? 0 : 1);
        if (c.error) {
            EXPECT_STREQ(SONDRO_geterror(), c.error);
        }
        SINSTANCE* inst = nullptr;
        ASSERT_EQ(SONDRO_create(nullptr, &inst, 3), 1);
        EXPECT_EQ(SONDRO_write(inst, s.info, 0), c.error ? 0 : 1);
        SONDRO_wclose(inst);
    }
}

// ---- records ----

TEST_F(SoundTest, NewRecordsHoldTheirInitialValues) {
    EXPECT_EQ(sizeof(SABOUT), 144u);
    SINFO* info = (SINFO*)MEM_malloc(sizeof(SINFO));
    // Filling the memory with 0x5A first makes a field that the initializer forgets show up, where
    // memory that happened to be zero could hide it.
    std::memset(info, 0x5A, sizeof *info);
    SONDRO_initsinfo(info);
    EXPECT_EQ(info->numtracks, 1);
    EXPECT_EQ(info->id, -1);
    EXPECT_EQ(info->blockrate, 15.0f);
    EXPECT_EQ(info->container, 0);
    ASSERT_NE(info->tracks[0], nullptr);
    // Only track 0 exists at first; the null entries mark the free slots that SONDROI_allocssound
    // can fill.
    for (int i = 1; i < SONDRO_MAXTRACKS; i++) EXPECT_EQ(info->tracks[i], nullptr);
    const SSOUND& t = *info->tracks[0];
    EXPECT_EQ(t.envelope[0][0], 2147483647);
    EXPECT_EQ(t.envelope[0][1], 127);
    EXPECT_EQ(t.envelope[1][0], 0);
    EXPECT_EQ(t.datapos, -1);
    for (int c = 0; c < 4; c++) {
        EXPECT_EQ(t.angle[c], -1);
        EXPECT_EQ(t.samples[c], nullptr);
    }
    const uint8_t playback[28] = {0, 127, 0, 127, 0, 0, 0, 0, 64, 0, 1, 127, 0, 0,
                                  127, 0, 60, 64, 0, 1, 255, 0, 0, 0, 255, 1, 1, 0};
    // The fields are gathered one by one, so the comparison does not depend on their order or
    // padding in SSOUND.
    const uint8_t have[28] = {t.playback[0],  t.playback[1],  t.playback[2],  t.playback[3],  t.playback[4],
                              t.playback[5],  t.playback[6],  t.playback[7],  t.playback[8],  t.playback[9],
                              t.playback[10], t.playback[11], t.playback[12], t.playback[13], t.playback[14],
                              t.playback[15], t.playback[16], t.playback[17], t.playback[18], t.playback[19],
                              t.playback[20], t.priority,     t.fxbus0,       t.playback24,   t.samplerep,
                              t.numchannels,  t.truncate,     t.playback28};
    EXPECT_EQ(std::memcmp(have, playback, 28), 0);
    EXPECT_EQ(t.playloc, 0);
    EXPECT_EQ(t.bitrate, 128000);
    EXPECT_EQ(t.loopstart, -1);
    EXPECT_EQ(t.loopend, -1);
    EXPECT_EQ(t.numframes, 0);
    // 0 is the success value here too: a slot in use is not an error, and its track must not be
    // replaced, since the old one would be lost.
    EXPECT_EQ(SONDROI_allocssound(info, 0), 0); // taken: left alone
    EXPECT_EQ(info->tracks[0], &t);
    EXPECT_EQ(SONDRO_freesinfo(info), 1);
}

TEST_F(SoundTest, DefaultChannelMapFillsOnlyUnsetAngles) {
    struct Case {
        int channels;
        int32_t want[4];
    } cases[] = {{1, {0, -1, -1, -1}},
                 {2, {57344, 8192, -1, -1}},
                 {3, {54613, 10922, 32768, -1}},
                 {4, {57344, 8192, 40960, 24576}}};
    // Channels beyond numchannels keep -1, the unset mark from SONDROI_initssound.
    for (const Case& c : cases) {
        SSOUND t;
        SONDROI_initssound(&t);
        t.numchannels = (uint8_t)c.channels;
        SONDROI_defaultchannelmap(&t);
        for (int i = 0; i < 4; i++) EXPECT_EQ(t.angle[i], c.want[i]) << c.channels << " " << i;
    }
    // With angle 0 already given, angle 1 stays -1 instead of getting 8192: a map that has been
    // started is left as it is, not completed.
    SSOUND t;
    SONDROI_initssound(&t);
    t.numchannels = 2;
    t.angle[0] = 100;
    SONDROI_defaultchannelmap(&t);
    EXPECT_EQ(t.angle[1], -1);
}

// The source is given gaps on purpose: compressed[1] without compressed[0], side[2] alone,
// block2[1] alone. The copy has to look at each pointer separately and keep null entries null.
TEST_F(SoundTest, DeepCopyHasIndependentBuffers) {
    SINFO* src = (SINFO*)MEM_malloc(sizeof(SINFO));
    SONDRO_initsinfo(src);
    ASSERT_EQ(SONDROI_allocssound(src, 1), 0);
    src->numtracks = 2;
    SSOUND& t = *src->tracks[0];
    t.numchannels = 2;
    // The channel and frame counts must be set before SONDROI_allocsamples, which sizes the
    // buffers from them.
    t.numframes = 100;
    ASSERT_EQ(SONDROI_allocsamples(&t), 0);
    for (int i = 0; i < 100; i++) t.samples[0][i] = t.samples[1][i] = (int16_t)(i * 3);
    const char user[] = "user data";
    ASSERT_EQ(SONDROI_adduserdata(&t, sizeof user, user), 1);
    t.compsize = 7;
    t.compressed[1] = (uint8_t*)MEM_malloc(7);
    std::memcpy(t.compressed[1], "ABCDEFG", 7);
    t.side[2].data[0] = (uint8_t*)MEM_malloc(3);
    t.side[2].size[0] = 3;
    std::memcpy(t.side[2].data[0], "xyz", 3);
    t.block2[1] = (uint8_t*)MEM_malloc(128);
    std::memset(t.block2[1], 9, 128);

    // Not initialized before the copy, so SONDRO_copysinfo must not rely on anything the
    // destination held.
    SINFO* dst = (SINFO*)MEM_malloc(sizeof(SINFO));
    ASSERT_EQ(SONDRO_copysinfo(dst, src), 1);
    EXPECT_EQ(dst->numtracks, 2);
    ASSERT_NE(dst->tracks[0], src->tracks[0]);
    ASSERT_NE(dst->tracks[1], nullptr);
    SSOUND& d = *dst->tracks[0];
    for (int c = 0; c < 2; c++) {
        ASSERT_NE(d.samples[c], t.samples[c]);
        // 200 bytes are 100 frames of 16-bit samples.
        EXPECT_EQ(std::memcmp(d.samples[c], t.samples[c], 200), 0);
    }
    // Sample 50 of the source is 50 * 3 = 150; writing to the copy must leave it so. A shared
    // buffer would show 12345.
    d.samples[0][50] = 12345;
    EXPECT_EQ(t.samples[0][50], 150);
    ASSERT_NE(d.userdata[0], t.userdata[0]);
    EXPECT_STREQ((const char*)d.userdata[0], user);
    EXPECT_EQ(d.usersize[0], (int)sizeof user);
    EXPECT_EQ(d.compressed[0], nullptr);
    ASSERT_NE(d.compressed[1], t.compressed[1]);
    EXPECT_EQ(std::memcmp(d.compressed[1], "ABCDEFG", 7), 0);
    ASSERT_NE(d.side[2].data[0], t.side[2].data[0]);
    EXPECT_EQ(std::memcmp(d.side[2].data[0], "xyz", 3), 0);
    ASSERT_NE(d.block2[1], t.block2[1]);
    EXPECT_EQ(d.block2[1][127], 9);
    EXPECT_EQ(d.block[0], nullptr);
    // The source goes first, so the later read of sample 99, 99 * 3 = 297, and the second free
    // work only if nothing is shared.
    EXPECT_EQ(SONDRO_freesinfo(src), 1);
    EXPECT_EQ(d.samples[1][99], 297); // still there after the source is gone
    EXPECT_EQ(SONDRO_freesinfo(dst), 1);
}

// Unlike SONDROI_allocsamples, this function returns 1 for success and 0 for failure. The fifth
// call finds no free slot and must report it.
TEST_F(SoundTest, UserDataTakesFourSlots) {
    SSOUND t;
    SONDROI_initssound(&t);
    for (int i = 0; i < 4; i++) EXPECT_EQ(SONDROI_adduserdata(&t, 4, "abcd"), 1);
    EXPECT_EQ(SONDROI_adduserdata(&t, 4, "abcd"), 0);
    EXPECT_STREQ(SONDRO_geterror(), "Couldn't find a free slot to add user data.");
    // The track is a local variable and not part of a SINFO, so its buffers are released by hand.
    for (int i = 0; i < 4; i++) MEM_mfree(t.userdata[i]);
}

TEST_F(SoundTest, AllocSamplesGivesEveryChannelABuffer) {
    SSOUND t;
    SONDROI_initssound(&t);
    t.numchannels = 3;
    t.numframes = 1000;
    ASSERT_EQ(SONDROI_allocsamples(&t), 0);
    for (int c = 0; c < 3; c++) {
        ASSERT_NE(t.samples[c], nullptr);
        // Writes the last frame, so each buffer must hold the full 1000 frames.
        t.samples[c][999] = 1;
        MEM_mfree(t.samples[c]);
    }
    EXPECT_EQ(t.samples[3], nullptr);
    // The pointers are cleared after the free; otherwise the last loop would find the old
    // addresses and could not tell whether the failed call left something behind.
    t.samples[0] = t.samples[1] = t.samples[2] = nullptr;
    // Each channel would need 2147483647 * 2 = 4294967294 bytes. The call must return -1 with
    // every sample pointer null.
    t.numframes = 2147483647; // more than the heap has: nothing left behind
    EXPECT_EQ(SONDROI_allocsamples(&t), -1);
    EXPECT_STREQ(SONDRO_geterror(), "Couldn't allocate memory for audio samples.");
    for (int c = 0; c < 4; c++) EXPECT_EQ(t.samples[c], nullptr);
}

// Global because the hook is a plain function pointer, and a lambda that captured a local could
// not be converted to one.
int g_lastpercent = -1;
TEST_F(SoundTest, ProgressGoesToTheRegisteredHook) {
    SONDROI_progress(10); // no hook: nothing happens
    SONDRO_setprogress([](int p) { g_lastpercent = p; });
    SONDROI_progress(42);
    EXPECT_EQ(g_lastpercent, 42);
    // Null removes the hook. The later call with 50 must leave 42 in place, and no other test in
    // this process inherits the hook.
    SONDRO_setprogress(nullptr);
    SONDROI_progress(50);
    EXPECT_EQ(g_lastpercent, 42);
}

} // namespace
