// The render device's pure rules: the ratings at their bounds, the default
// detail levels by processor speed, the display modes a driver record can
// show, and the start-up on a recording driver (names, states, the mode).
#include "arena/render/debugout.h"
#include "arena/render/detail.h"
#include "arena/render/device.h"
#include "arena/render/setup.h"
#include "engine/rendercaps/rendercaps.h"
#include "gfx/vortel/vortel.h"
#include "shell/settings/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Gathers all text sent to the debug sink; tests that search it clear it first so that an earlier
// message can't match.
std::string g_debug;
void capture(const char* text) {
    g_debug += text;
}

// Each rating is tested at its ends, beyond them and halfway. For RAM the ends are 24e6 and 64e6,
// so 44e6 gives 20 / 40 = 0.5; for the processor 333e6 gives 167 / 334 = 0.5. The polypixel rating
// runs the other way: a larger input is worse, with 1 up to 220 and 0 from 900.
TEST(Ratings, FormulasClampAtTheirBounds) {
    struct Case {
        float (*fn)(double);
        double in;
        float want;
    } cases[] = {
        {RMRateRAM, 0, 0},          {RMRateRAM, 24e6, 0},          {RMRateRAM, 44e6, 0.5f},
        {RMRateRAM, 64e6, 1},       {RMRateRAM, 8e9, 1},           {RMRateCPU, 100e6, 0},
        {RMRateCPU, 166e6, 0},      {RMRateCPU, 333e6, 0.5f},      {RMRateCPU, 500e6, 1},
        {RMRateCPU, 3e9, 1},        {RMRateVRAM, 0, 0},            {RMRateVRAM, 2e6, 0},
        {RMRateVRAM, 3e6, 0.5f},    {RMRateVRAM, 4e6, 1},          {RMRateVRAM, 16e6, 1},
        {RMRatePolypixel, 0, 1},    {RMRatePolypixel, 220, 1},     {RMRatePolypixel, 560, 0.5f},
        {RMRatePolypixel, 900, 0},  {RMRatePolypixel, 5000, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.fn(c.in), c.want, 1e-4) << c.in;
}

// The steps are at 280, 380, 480 and 580 MHz, and the rows take the last speed below and the first
// speed at each step. The second argument picks the level: 0, 1 and 2 match the columns off,
// player and arena.
TEST(Ratings, DefaultDetailsByProcessorSpeed) {
    struct Case {
        int mhz, off, player, arena;
    } cases[] = {{100, 64, 0, 32},    {279, 64, 0, 32},     {280, 192, 64, 128}, {379, 192, 64, 128},
                 {380, 255, 128, 192}, {479, 255, 128, 192}, {480, 255, 196, 255}, {579, 255, 196, 255},
                 {580, 255, 240, 255}, {3000, 255, 240, 255}};
    for (const Case& c : cases) {
        EXPECT_EQ(RMDefaultDetailForMHz(c.mhz, 0), c.off) << c.mhz;
        EXPECT_EQ(RMDefaultDetailForMHz(c.mhz, 1), c.player) << c.mhz;
        EXPECT_EQ(RMDefaultDetailForMHz(c.mhz, 2), c.arena) << c.mhz;
    }
}

// A driver record with the given modes (entry 0 all zeros, as drivers give).
struct FakeDriver {
    // info points into this vector and the formats vector, so a FakeDriver must outlive every use
    // of its info. A copy's info would still point into the vectors of the object it was copied
    // from.
    std::vector<VORTELMODE> modes;
    std::vector<uint32_t> formats = std::vector<uint32_t>(16, VORTELFORMAT_USABLE);
    VORTELINFO info{};
    FakeDriver(std::initializer_list<VORTELMODE> list, uint32_t flags = 0, uint32_t subtype = 0) {
        info.formats = formats.data();
        info.formatcount = uint32_t(formats.size());
        modes.push_back(VORTELMODE{});
        // The list goes in before modes.data() is taken, because the insertion may move the
        // storage.
        modes.insert(modes.end(), list);
        info.modes = modes.data();
        // The count leaves out the zero entry at index 0, so the real modes have the indexes 1 to
        // modecount.
        info.modecount = uint32_t(modes.size() - 1);
        info.flags = flags;
        info.subtype = subtype;
    }
};

// Starts from a zeroed record, so fields not named here stay 0.
VORTELMODE mode(uint32_t w, uint32_t h, uint32_t bpp, uint32_t buffers, uint32_t depthBuffers) {
    VORTELMODE m{};
    m.width = w, m.height = h, m.bpp = bpp, m.buffers = buffers, m.buffersdepth = depthBuffers;
    return m;
}

TEST(DisplayModes, SupportFollowsTheDriverRecord) {
    FakeDriver hw({mode(640, 480, 16, 3, 2), mode(800, 600, 32, 3, 3), mode(800, 600, 15, 3, 2),
                   mode(1024, 768, 16, 3, 1), mode(1280, 1024, 16, 2, 2)});
    // The result is an index into the driver's own list, counted with the zero entry: mode 1 is
    // 800x600, entry 2 is its 32-bit form, and the 15-bit one is entry 3.
    EXPECT_EQ(RMFindDriverModeIn(&hw.info, 1), 3); // the 32-bit entry is passed over
    EXPECT_EQ(RMFindDriverModeIn(&hw.info, 4), -1);
    // Software drivers are given no depth buffers, which must not rule out 800x600; a single
    // display buffer must.
    FakeDriver sw({mode(640, 480, 16, 2, 0), mode(800, 600, 16, 2, 0), mode(1024, 768, 16, 2, 0)},
                  VORTELINFO_SOFTWARE);
    FakeDriver swOne({mode(800, 600, 16, 1, 0)}, VORTELINFO_SOFTWARE);
    // The same record serves two rows: subtype 1 rules out mode 1 under the brenka name but not
    // under another, so the answer depends on the setting as well as on the record.
    FakeDriver brenkaOne({mode(800, 600, 16, 2, 2)}, 0, 1);
    struct Case {
        const char* what;
        const VORTELINFO* info;
        const char* setting;
        int mode;
        bool want;
    } cases[] = {
        {"mode 0 always", nullptr, "", 0, true},
        {"mode 0 on a subtype-1 brenka", &brenkaOne.info, "brenka2z", 0, true},
        {"15-bit 800x600 with 2 depth buffers", &hw.info, "tskz", 1, true},
        {"1024x768 with 1 depth buffer", &hw.info, "tskz", 2, false},
        {"1280x1024", &hw.info, "tskz", 3, true},
        {"no 1600x1200", &hw.info, "tskz", 4, false},
        {"outside 0-4", &hw.info, "tskz", 5, false},
        {"negative", &hw.info, "tskz", -1, false},
        {"software 800x600", &sw.info, "tskz", 1, true},
        {"software above 800x600", &sw.info, "tskz", 2, false},
        {"software with one buffer", &swOne.info, "tskz", 1, false},
        {"brenka subtype 1", &brenkaOne.info, "BRENKA2Z", 1, false},
        {"subtype 1, another driver", &brenkaOne.info, "tskz", 1, true},
        {"no driver", nullptr, "tskz", 1, false},
    };
    // The setting's name is matched without regard to case, as the BRENKA2Z row shows.
    for (const Case& c : cases) EXPECT_EQ(RMIsModeSupportedBy(c.info, c.setting, c.mode), c.want) << c.what;
}

// ---- The start-up on a recording driver ------------------------------------

std::vector<std::pair<uint32_t, intptr_t>> g_states;
// Each entry is the driver's mode index given to setvideomode, not the game's resolution number;
// empty means no switch was made.
std::vector<int> g_videomodes;
// Set by each test before the device starts, because fake_about reads through it without a check.
FakeDriver* g_driver = nullptr;

VORTELINFO* fake_about() {
    return &g_driver->info;
}
// Notes the state and reports success, so the order of the calls can be compared afterwards.
intptr_t fake_setstate(uint32_t state, intptr_t value) {
    g_states.emplace_back(state, value);
    return 1;
}
intptr_t fake_setvideomode(int32_t m, int32_t, int32_t) {
    g_videomodes.push_back(m);
    return 1;
}

// The fixture replaces the driver's whole entry table by one with three working entries, so the
// start-up runs without a display and its calls can be read back.
class DeviceStart : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = VORTEL;
        // The device's start-up sets the screen's size, the mode asked for,
        // the driver's capabilities and the ratings for the whole program:
        // later tests in the same process draw with the ones they found.
        savedWidth_ = gScreenWidth, savedHeight_ = gScreenHeight;
        savedRequest_ = DisplayRequest;
        savedCaps_ = gRenderCaps;
        savedRatings_ = gMachineRatings;
        // Entries not filled in below stay null. The rating test counts on this: with nothing to
        // draw with, the fill test takes no time.
        VORTEL = VORTELENTRIES{};
        VORTEL.about = fake_about;
        VORTEL.setstate = fake_setstate;
        VORTEL.setvideomode = fake_setvideomode;
        g_states.clear();
        g_videomodes.clear();
        g_debug.clear();
        RM_SetDebugSink(capture);
        // A name in the environment wins over the stored one, so one left in the user's shell
        // would change the results.
        unsetenv("VORTEL_DRIVERNAME");
        std::snprintf(gGameSettings.driverName, sizeof gGameSettings.driverName, "tskz");
        setup_ = RenderSetup{};
    }
    void TearDown() override {
        VORTEL = saved_;
        gScreenWidth = savedWidth_, gScreenHeight = savedHeight_;
        DisplayRequest = savedRequest_;
        gRenderCaps = savedCaps_;
        gMachineRatings = savedRatings_;
        RM_SetDebugSink(nullptr);
        unsetenv("VORTEL_DRIVERNAME");
        // The driver was a local of the test and is gone by now; the real entry table is back, so
        // fake_about is no longer reached through it.
        g_driver = nullptr;
    }
    VORTELENTRIES saved_{};
    int savedWidth_ = 0, savedHeight_ = 0;
    VORTELREQUEST savedRequest_{};
    RenderCaps savedCaps_{};
    MachineRatings savedRatings_{};
    RenderSetup setup_{};
};

// Resolution 0 is raised to 1 only when the driver has subtype 20, lists 800x600 and runs under
// one of the tsk names. A request for 2 that the driver can't show falls to 0 and stays there,
// without the raise. Names come back in capitals.
TEST_F(DeviceStart, DriverNamesAndTheEightHundredRaise) {
    FakeDriver tsk({mode(640, 480, 16, 2, 2), mode(800, 600, 16, 2, 2)}, 0, 20);
    FakeDriver other({mode(640, 480, 16, 2, 2), mode(800, 600, 16, 2, 2)}, 0, 4);
    FakeDriver no800({mode(640, 480, 16, 2, 2)}, 0, 20);
    struct Case {
        FakeDriver* driver;
        const char* stored;
        const char* env; // null: unset
        int resolution;
        const char* wantName;
        int wantResolution;
    } cases[] = {
        {&tsk, "", nullptr, 0, "TSKZ", 1},         {&tsk, "tskz", nullptr, 0, "TSKZ", 1},
        {&tsk, "tskz", nullptr, 2, "TSKZ", 0},     {&tsk, "brenka2z", "tskx", 0, "TSKX", 1},
        {&tsk, "tskz", "Brenka2z", 0, "BRENKA2Z", 0}, {&other, "tskz", nullptr, 0, "TSKZ", 0},
        {&no800, "tskz", nullptr, 0, "TSKZ", 0},   {&tsk, "tskz", nullptr, 1, "TSKZ", 1},
    };
    for (const Case& c : cases) {
        g_driver = c.driver;
        // RMSetUpDevice writes the name and the resolution back into the setup, so each row needs
        // a fresh one.
        setup_ = RenderSetup{};
        std::snprintf(setup_.driverName, sizeof setup_.driverName, "%s", c.stored);
        setup_.resolution = c.resolution;
        // The variable lasts for the whole process, so a row without a name must remove what the
        // row before it set.
        if (c.env)
            setenv("VORTEL_DRIVERNAME", c.env, 1);
        else
            unsetenv("VORTEL_DRIVERNAME");
        // An empty stored name is filled in here, before the call, so that row reaches the device
        // with tskz.
        if (!setup_.driverName[0]) std::snprintf(setup_.driverName, sizeof setup_.driverName, "tskz");
        RMSetUpDevice(&setup_);
        EXPECT_STREQ(setup_.driverName, c.wantName) << c.stored;
        EXPECT_EQ(setup_.resolution, c.wantResolution) << c.stored << " " << c.resolution;
    }
}

TEST_F(DeviceStart, StatesInOrderAndTheModeSwitch) {
    FakeDriver d({mode(640, 480, 16, 2, 2), mode(800, 600, 16, 2, 2), mode(1024, 768, 16, 2, 2)}, 0, 4);
    g_driver = &d;
    setup_.resolution = 2;
    std::snprintf(setup_.driverName, sizeof setup_.driverName, "tskz");
    RMSetUpDevice(&setup_);
    // Resolution 2 is 1024x768, the driver's entry 3 because entry 0 is the zero record; exactly
    // one switch is expected.
    EXPECT_EQ(g_videomodes, std::vector<int>{3});
    EXPECT_EQ(gScreenWidth, 1024);
    EXPECT_EQ(gScreenHeight, 768);
    // The capability probes set states of their own between the two groups.
    std::vector<std::pair<uint32_t, intptr_t>> first(g_states.begin(), g_states.begin() + 7);
    // These seven are compared from the front of the log. The depth buffer is off here and on
    // again in the closing group.
    std::vector<std::pair<uint32_t, intptr_t>> want = {{VS_FLIPRATE, 0},      {VS_DEPTHBUFFER, 0}, {VS_FILTER, 1},
                                                       {VS_CHROMACOLOUR, 0},  {VS_TEXTURECLAMP, 1},
                                                       {VS_TRANSPARENCY, 2},  {VS_ALPHA, 0}};
    EXPECT_EQ(first, want);
    // Counted from the end, because the number of states the probes set in between is not fixed by
    // this test.
    std::vector<std::pair<uint32_t, intptr_t>> last(g_states.end() - 3, g_states.end());
    // The colours go from unsigned to intptr_t, so where that type has 64 bits they stay positive;
    // a sign-extended value would not match.
    std::vector<std::pair<uint32_t, intptr_t>> wantLast = {
        {VS_DEPTHBUFFER, 1}, {VS_BACKGROUNDCOLOUR, intptr_t(0xFF202020u)}, {VS_FOGCOLOUR, intptr_t(0xFFB0B0E0u)}};
    EXPECT_EQ(last, wantLast);
}

TEST_F(DeviceStart, AResolutionTheDriverCannotShowBecomes640x480WithoutASwitch) {
    FakeDriver d({mode(640, 480, 16, 2, 2)}, 0, 4);
    g_driver = &d;
    // -1, 5 and 1000 are no resolution numbers at all, while 3 is a real one, 1280x1024, that this
    // driver doesn't list. They must all end the same way.
    for (int r : {-1, 3, 5, 1000}) {
        g_debug.clear();
        g_videomodes.clear();
        // Set again on each pass, because the call before it left 0 here.
        setup_.resolution = r;
        std::snprintf(setup_.driverName, sizeof setup_.driverName, "tskz");
        RMSetUpDevice(&setup_);
        EXPECT_EQ(setup_.resolution, 0) << r;
        EXPECT_TRUE(g_videomodes.empty()) << r;
        EXPECT_NE(g_debug.find("640x480 is used"), std::string::npos) << r;
        EXPECT_EQ(gScreenWidth, 640);
    }
}

TEST_F(DeviceStart, RatingLinesAndTheScreenWipesDetail) {
    FakeDriver d({mode(640, 480, 16, 2, 2)}, 0, 4);
    // 3,000,000 is halfway between the rating's ends of 2e6 and 4e6, which gives the 0.5 expected
    // below.
    d.info.textureramsize = 3000000;
    g_driver = &d;
    // An empty registry makes the count of 1 below prove that the start-up registers just this
    // detail.
    CDETAIL_Reset();
    RMStartDevice(&setup_);
    EXPECT_STREQ(setup_.driverName, "TSKZ");
    EXPECT_NEAR(gMachineRatings.vram, 0.5f, 1e-5);
    // No drawing entries: the fill test takes no time.
    EXPECT_EQ(gMachineRatings.polypixel, 1.0f);
    char want[256];
    // The RAM and processor ratings depend on the machine running the test, so their measured
    // values go into the expected text; the other two are fixed by the fake driver.
    std::snprintf(want, sizeof want,
                  "\n=====================\nMACHINE RATINGS\n=====================\n   RAM Rating:       %.4f\n"
                  "   CPU Rating:       %.4f\n   VRAM Rating:      0.5000\n   POLYPIXEL Rating: 1.0000\n\n",
                  double(gMachineRatings.ram), double(gMachineRatings.cpu));
    EXPECT_NE(g_debug.find(want), std::string::npos) << g_debug;
    // Stops the test if nothing was registered, before entry 0 is read.
    ASSERT_EQ(CDETAIL_Count(), 1);
    EXPECT_STREQ(CDETAIL_Entry(0)->name, "ScreenWipes");
    // This fixture doesn't empty the registry itself, so the detail would otherwise remain for
    // later tests.
    CDETAIL_Reset();
}

} // namespace
