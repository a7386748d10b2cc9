// The driver loaded by name as the host loads it: its exports, its record and
// the record's overrides, its suitability answer, and the display life cycle
// on the window's own thread and handed over from another.
#include "driver/tests/fake_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <thread>

using namespace drvtest;

namespace {

// Names are looked up exactly as written, with the underscore and the @ suffix. The bound is fixed
// at 41: a name removed without lowering it would leave a null pointer at the end for the loops to
// look up.
const char* const kExports[41] = {
    "_VORTEL_about@0",
    "_VORTEL_is@0",
    "_VORTEL_init@0",
    "_VORTEL_restore@0",
    "_VORTEL_selectdisplay@4",
    "_VORTEL_setvideomode@12",
    "_VORTEL_setstate@8",
    "_VORTEL_getstate@4",
    "_VORTEL_talloc@20",
    "_VORTEL_tupdate@12",
    "_VORTEL_tfree@4",
    "_VORTEL_treset@0",
    "_VORTEL_settexture@4",
    "_VORTEL_window@4",
    "_VORTEL_clearwindow@0",
    "_VORTEL_pageflip@0",
    "_VORTEL_flushwindow@0",
    "_VORTEL_idle@0",
    "_VORTEL_sync@4",
    "_VORTEL_clip@16",
    "_VORTEL_lockwindow@0",
    "_VORTEL_unlockwindow@4",
    "_VORTEL_readrect@20",
    "_VORTEL_writerect@20",
    "_VORTEL_drawtri@12",
    "_VORTEL_drawquad@16",
    "_VORTEL_drawtrimesh@12",
    "_VORTEL_drawquadmesh@12",
    "_VORTEL_drawtristrip@12",
    "_VORTEL_drawtrifan@12",
    "_VORTEL_drawline@8",
    "_VORTEL_drawlinemesh@12",
    "_VORTEL_drawlinestrip@12",
    "_VORTEL_drawpoint@4",
    "_VORTEL_drawpointmesh@12",
    "_VORTEL_drawsprite@8",
    "_VORTEL_drawspritemesh@12",
    "_VORTEL_drawtristrip@8",
    "_VORTEL_drawtrifan@8",
    "_VORTEL_drawlinestrip@8",
    "_VORTEL_drawpointstrip@8",
};

struct ModeRow {
    uint32_t width, height, available;
};
// Indexed by mode number, so row 0 is a placeholder and modes run from 1 to 19. Rows marked
// unavailable still carry a size that the record must match: mode 13 repeats 1024 by 768 with
// available 0.
const ModeRow kModes[20] = {{0, 0, 0},       {640, 480, 1}, {800, 600, 1}, {1024, 768, 1}, {1280, 1024, 1},
                            {1600, 1200, 1}, {512, 384, 1}, {640, 200, 0}, {640, 350, 0},  {640, 400, 1},
                            {960, 720, 1},   {856, 480, 1}, {512, 256, 0}, {1024, 768, 0}, {1280, 1024, 0},
                            {1600, 1200, 0}, {400, 300, 0}, {320, 200, 0}, {320, 240, 0},  {400, 256, 0}};

// Flags expected with and without a board. The two-pass trilinear flag is left out because it
// depends on the texture units.
constexpr uint32_t kFixedFlags = VORTELINFO_LINEWIDTH | VORTELINFO_TEXTURESQUARE |
                                 VORTELINFO_TEXTUREWIDTHPOWEROF2 | VORTELINFO_TEXTUREHEIGHTPOWEROF2 |
                                 VORTELINFO_GLOBALCLUT;

bool glideLoaded() {
    std::string path = DRIVER_GAME_DIR; // appended: GCC 12 warns of a false overrun on the sum
    path += "/libglide3x.so";
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so asking does not
    // load it. A handle found this way still adds a reference, which the dlclose below gives back.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// The fixed part of the record, the same with or without a board.
void expectFixed(const VORTELINFO* i) {
    EXPECT_EQ(i->signature, 0x33444632u);
    EXPECT_EQ(i->size, 208u);
    EXPECT_EQ(i->version, 107u);
    // The one flag that varies is masked off here; the tests check it themselves.
    EXPECT_EQ(i->flags & ~VORTELINFO_TRILINEAR2PASS, kFixedFlags);
    EXPECT_EQ(i->texturewidthmin, 1u);
    EXPECT_EQ(i->texturewidthmax, 256u);
    EXPECT_EQ(i->texturewidthmultiple, 1u);
    EXPECT_EQ(i->textureheightmin, 1u);
    EXPECT_EQ(i->textureheightmax, 256u);
    EXPECT_EQ(i->textureheightmultiple, 1u);
    EXPECT_EQ(i->clipalign, 1u);
    // The count is asserted before the list is indexed. A failed ASSERT leaves only this helper,
    // and the calling test goes on.
    ASSERT_EQ(i->formatcount, 21u);
    for (uint32_t f = 0; f < 21; ++f)
        EXPECT_EQ(i->formats[f], (f == 2 || f == 3 || f == 4 || f == 7 || f == 8 || f == 9) ? 1u : 0u) << f;
    // Palettes are numbered from 1, like modes: four of them occupy entries 1 to 4.
    ASSERT_EQ(i->palettecount, 4u);
    EXPECT_EQ(i->palettes[1], 0u);
    EXPECT_EQ(i->palettes[2], 0u);
    EXPECT_EQ(i->palettes[3], 0u);
    EXPECT_EQ(i->palettes[4], 5u);
    ASSERT_EQ(i->modecount, 19u);
    const VORTELMODE zero{};
    // Entry 0 exists but is all zero, and modecount does not include it: 19 modes fill entries 1
    // to 19.
    EXPECT_EQ(std::memcmp(&i->modes[0], &zero, sizeof zero), 0);
    for (int m = 1; m <= 19; ++m) {
        SCOPED_TRACE(m);
        const VORTELMODE& e = i->modes[m];
        EXPECT_EQ(e.width, kModes[m].width);
        EXPECT_EQ(e.height, kModes[m].height);
        EXPECT_EQ(e.bpp, 16u);
        EXPECT_EQ(e.format, 4u);
        EXPECT_EQ(e.available, kModes[m].available);
        EXPECT_EQ(e.reserved[0] | e.reserved[1] | e.reserved[2], 0u);
    }
    EXPECT_STREQ(i->name, "3Dfx Brenka 2");
    EXPECT_NE(i->author, nullptr);
    EXPECT_EQ(i->dxversion, 5u);
}

// The host's order of calls up to init, with the test's host table.
struct Session {
    // The order of these members matters. They are destroyed from the last to the first, so the
    // driver is unloaded while the window and the host table, whose addresses it was given, still
    // exist.
    FakeWindow win;
    VORTELHOST host;
    Driver d;
    // With ownThread the calling thread counts as the window's thread, and the tests see no
    // message posted. Without it a mode switch has to be posted to the window's thread.
    Session(const char* name, bool ownThread) : win(ownThread), host(Host::table()), d(name) {
        Host::reset();
        Host::window = &win;
        // A failed load stops here, since nothing can be called. The test's own ASSERT on module
        // reports it.
        if (!d.module) return;
        // The interface version goes in before the first query, because the record is filled to
        // suit it.
        d.setstate(31, 107);
        d.about();
        // Pointers travel as plain state values. The callback is given first so that the states
        // set after it can be reported.
        d.setstate(39, reinterpret_cast<intptr_t>(&Host::stateCallback));
        d.setstate(18, 0);
        d.setstate(25, reinterpret_cast<intptr_t>(&win));
        d.setstate(19, reinterpret_cast<intptr_t>(&host));
    }
    ~Session() {
        // The window thread may still be on its way out of the driver's
        // handler: let it leave before the driver is unloaded.
        win.waitHandled(win.posted.load());
        // The window is about to be destroyed, and Host outlives the session.
        Host::window = nullptr;
    }
};

// The display description last published as state 29.
std::vector<uint32_t> description(const Driver& d) {
    const auto reports = Host::reported(29);
    if (reports.empty()) return {};
    // The value sent to the callback and the one read back must be the same pointer. This must
    // stay an EXPECT, as ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(d.getstate(29), reports.back().second);
    // The state's value is the address of five words. They are copied out so that a later switch
    // cannot change what a test compares. The second is the stride, the third the format, then
    // width and height: 640 pixels of 16 bits give a stride of 1280.
    const uint32_t* w = reinterpret_cast<const uint32_t*>(reports.back().second);
    return std::vector<uint32_t>(w, w + 5);
}

using Words = std::vector<uint32_t>;

} // namespace

// Checks two lists: the driver's own names, and the entries the host's table marks as required. An
// optional entry may be absent.
TEST(DriverLoad, ExportsEveryNameDecorated) {
    Driver d("brenka2z");
    ASSERT_NE(d.module, nullptr);
    for (const char* name : kExports) EXPECT_NE(d.symbol(name), nullptr) << name;
    for (const VORTELEXPORTNAME& e : VORTEL_EXPORTS)
        if (e.required) {
            EXPECT_NE(d.symbol(e.name), nullptr) << e.name;
        }
    // Bound by the host but not this driver's.
    for (const char* name : {"_VORTEL_tupdaterect@36", "_VORTEL_createwindow@16", "_VORTEL_destroywindow@4",
                             "_VORTEL_getwindowtexture@4"})
        EXPECT_EQ(d.symbol(name), nullptr) << name;
    // The idle entry is the flush.
    EXPECT_EQ(reinterpret_cast<VORTEL_void_fn>(d.symbol("_VORTEL_idle@0"))(),
              reinterpret_cast<VORTEL_void_fn>(d.symbol("_VORTEL_flushwindow@0"))());
}

TEST(DriverRecord, MatchesTheTableOnOurRasteriser) {
    Driver d("brenka2z");
    ASSERT_NE(d.module, nullptr);
    d.setstate(31, 107);
    const VORTELINFO* i = d.about();
    expectFixed(i);
    EXPECT_EQ(i->flags, kFixedFlags); // two texture units: no two-pass trilinear
    // The rasteriser offers three colour buffers at every size, with and
    // without depth.
    for (int m = 1; m <= 19; ++m) {
        SCOPED_TRACE(m);
        // Unavailable modes must report no buffers at all, even where their size equals that of an
        // available mode.
        EXPECT_EQ(i->modes[m].buffers, kModes[m].available ? 3u : 0u);
        EXPECT_EQ(i->modes[m].buffersdepth, kModes[m].available ? 3u : 0u);
    }
    EXPECT_EQ(i->numstages, 2u);
    EXPECT_EQ(i->subtype, 4u);
    // 8 << 20 is 8388608 bytes, 8 MiB.
    EXPECT_EQ(i->textureramsize, 8u << 20);
    EXPECT_EQ(i->textureramtype, 3u);
    EXPECT_STREQ(i->hardware, "Brenka3 (tm)");
    // A second query returns the same record. Tests that keep the pointer across calls depend on
    // this.
    EXPECT_EQ(d.about(), i);
    // The board's library was loaded for the query only.
    EXPECT_FALSE(glideLoaded());
}

TEST(DriverRecord, WithoutABoardOnlyTheFixedValues) {
    // Set before the driver is loaded, so it never sees a board.
    EnvGuard boards("HOCKEY_GLIDE_BOARDS", "0");
    Driver d("brenka2z");
    ASSERT_NE(d.module, nullptr);
    const VORTELINFO* i = d.about();
    expectFixed(i);
    EXPECT_EQ(i->flags, kFixedFlags | VORTELINFO_TRILINEAR2PASS);
    // Buffers without and with depth for each mode number. Mode 1 has three, or two with depth.
    // Mode 3 stays at zero although the record still marks it as available.
    const uint32_t fixed[20][2] = {{0, 0}, {3, 2}, {2, 1}, {0, 0}, {0, 0}, {0, 0}, {3, 3},
                                   {0, 0}, {0, 0}, {3, 3}, {1, 0}, {2, 1}, {0, 0}, {0, 0},
                                   {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    for (int m = 1; m <= 19; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(i->modes[m].buffers, fixed[m][0]);
        EXPECT_EQ(i->modes[m].buffersdepth, fixed[m][1]);
    }
    EXPECT_EQ(i->numstages, 0u);
    EXPECT_EQ(i->subtype, 0u);
    EXPECT_EQ(i->textureramsize, 0u);
    EXPECT_STREQ(i->hardware, "");
    // Without a board the driver still loads and describes itself, but it rates itself 0 and init
    // finds nothing to open.
    EXPECT_EQ(d.is(), 0);
    EXPECT_EQ(d.init(), 0);
    EXPECT_FALSE(glideLoaded());
}

// The first case changes the board itself, so the reported stages drop to 1. The second limits
// only the driver: the two-pass flag comes on while the record still reports both units.
TEST(DriverRecord, TextureUnits) {
    const struct {
        const char* var;
        const char* value;
        uint32_t numstages;
        bool twopass;
    } cases[] = {
        {"HOCKEY_GLIDE_TMUS", "1", 1, true},
        {"BRENKA2_NUMTMU", "1", 2, true},
        // An override cannot claim units the board does not have.
        {"BRENKA2_NUMTMU", "4", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.var) + "=" + c.value);
        EnvGuard g(c.var, c.value);
        // Loaded afresh for each case, after the variable is set, so no earlier record can leak
        // into the result.
        Driver d("brenka2z");
        ASSERT_NE(d.module, nullptr);
        const VORTELINFO* i = d.about();
        EXPECT_EQ(i->numstages, c.numstages);
        EXPECT_EQ((i->flags & VORTELINFO_TRILINEAR2PASS) != 0, c.twopass);
    }
}

TEST(DriverRecord, EveryOverrideAndItsPersistence) {
    Driver d("brenka2z");
    ASSERT_NE(d.module, nullptr);
    // Kept for the whole test; every later query refills this same record.
    VORTELINFO* i = d.about();
    struct Word {
        const char* key;
        uint32_t VORTELINFO::*field;
    };
    const Word words[] = {{"signature", &VORTELINFO::signature},
                          {"version", &VORTELINFO::version},
                          {"texturewidthmin", &VORTELINFO::texturewidthmin},
                          {"texturewidthmax", &VORTELINFO::texturewidthmax},
                          {"texturewidthmultiple", &VORTELINFO::texturewidthmultiple},
                          {"textureheightmin", &VORTELINFO::textureheightmin},
                          {"textureheightmax", &VORTELINFO::textureheightmax},
                          {"textureheightmultiple", &VORTELINFO::textureheightmultiple},
                          {"clipalign", &VORTELINFO::clipalign},
                          {"numstages", &VORTELINFO::numstages},
                          {"subtype", &VORTELINFO::subtype},
                          {"textureramsize", &VORTELINFO::textureramsize},
                          {"textureramtype", &VORTELINFO::textureramtype},
                          {"dxversion", &VORTELINFO::dxversion}};
    // Counts up to give 1001 to 1014, so every field gets its own value, different from the one it
    // held, and a key wired to the wrong field shows.
    uint32_t value = 1000;
    for (const Word& w : words) {
        SCOPED_TRACE(w.key);
        ++value;
        {
            // The variable lives only in this inner block, so the query after it runs with no
            // override set.
            EnvGuard g((std::string("BRENKA2_") + w.key).c_str(), std::to_string(value).c_str());
            EXPECT_EQ(d.about()->*w.field, value);
        }
        // Each override took the current value as its default: it stays.
        EXPECT_EQ(d.about()->*w.field, value);
    }
    const struct {
        const char* key;
        uint32_t bit;
    } flags[] = {{"linewidth", VORTELINFO_LINEWIDTH},
                 {"texturesquare", VORTELINFO_TEXTURESQUARE},
                 {"texturewidthpowerof2", VORTELINFO_TEXTUREWIDTHPOWEROF2},
                 {"textureheightpowerof2", VORTELINFO_TEXTUREHEIGHTPOWEROF2},
                 {"software", VORTELINFO_SOFTWARE},
                 {"windowed", VORTELINFO_WINDOWED},
                 {"globalclut", VORTELINFO_GLOBALCLUT},
                 {"trilinear2pass", VORTELINFO_TRILINEAR2PASS}};
    for (const auto& f : flags) {
        SCOPED_TRACE(f.key);
        // Read again for each flag, because earlier flips persist in the record. A flag that is on
        // gets "6" and one that is off gets "3", so each case is a real change.
        const uint32_t before = i->flags;
        const bool on = !(before & f.bit);
        // Only the low bit of the value counts: 3 is on, 6 is off.
        EnvGuard g((std::string("BRENKA2_") + f.key).c_str(), on ? "3" : "6");
        // Comparing the whole word shows that the named bit flipped and no other did.
        EXPECT_EQ(d.about()->flags, before ^ f.bit);
    }
    // The lists, name, author and hardware text stay the driver's.
    EXPECT_STREQ(i->name, "3Dfx Brenka 2");
    EXPECT_EQ(i->formatcount, 21u);
}

TEST(DriverRecord, VortelFormAndWhichWins) {
    Driver d("brenka2z");
    ASSERT_NE(d.module, nullptr);
    {
        EnvGuard v("VORTEL_texturewidthmax", "128");
        EXPECT_EQ(d.about()->texturewidthmax, 128u);
    }
    {
        EnvGuard v("VORTEL_textureheightmax", "32");
        EnvGuard b("BRENKA2_textureheightmax", "64");
        // With both forms set, the driver's own prefix wins over the general one.
        EXPECT_EQ(d.about()->textureheightmax, 64u);
    }
    // Keys are taken exactly as written.
    EnvGuard upper("BRENKA2_CLIPALIGN", "8");
    EXPECT_EQ(d.about()->clipalign, 1u);
}

// Uses a bare Driver, since a Session would set version 107 and query the record before the test
// could choose 105.
TEST(DriverRecord, InterfaceVersion) {
    Driver d("brenka2z");
    ASSERT_NE(d.module, nullptr);
    // Before the first query: no hardware text below version 106.
    EXPECT_NE(d.setstate(31, 105), 0);
    const VORTELINFO* i = d.about();
    EXPECT_EQ(i->version, 105u);
    EXPECT_STREQ(i->hardware, "");
    // Only the hardware text is withheld from the older interface; the board's other facts are
    // still filled in.
    EXPECT_EQ(i->subtype, 4u);
    // Versions outside 104-107 become 107.
    EXPECT_NE(d.setstate(31, 110), 0);
    EXPECT_EQ(d.getstate(31), 107);
    EXPECT_EQ(d.about()->version, 107u);
}

TEST(DriverIs, AnswersOnOurRasteriser) {
    {
        Driver d("brenka2z");
        ASSERT_NE(d.module, nullptr);
        EXPECT_EQ(d.is(), 100); // version "3.10.00", one board
        EXPECT_FALSE(glideLoaded());
    }
    {
        EnvGuard boards("HOCKEY_GLIDE_BOARDS", "0");
        Driver d("brenka2z");
        EXPECT_EQ(d.is(), 0);
        // Forced, without asking the board.
        EnvGuard is("BRENKA2_IS", "80");
        // The variable is set after loading and after a first answer of 0, so the override is read
        // at each call.
        EXPECT_EQ(d.is(), 80);
    }
}

TEST(DriverDisplay, OpensOnTheWindowsOwnThread) {
    Session s("brenka2z", true);
    ASSERT_NE(s.d.module, nullptr);
    Glide glide;
    ASSERT_NE(glide.grGet, nullptr);
    ASSERT_EQ(s.d.init(), 1);
    // The session had stored 107 here.
    EXPECT_EQ(s.d.getstate(31), 0); // init cleared the table
    EXPECT_EQ(s.d.getstate(419), -1);

    // Mode 1 with two buffers. The caller is on the window's thread, so the switch runs inside
    // this call and the next line finds nothing posted.
    ASSERT_NE(s.d.setvideomode(1, 2, 1), 0);
    EXPECT_EQ(s.win.posted.load(), 0);
    int w = 0, h = 0;
    ASSERT_TRUE(glide.viewport(&w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(description(s.d), (Words{0, 1280, 4, 640, 480}));
    ASSERT_FALSE(Host::reported(58).empty());
    // State 58 is published on every open: 1 here, and 2 for the switch below, whose last argument
    // is 0. State 62 counts the switches.
    EXPECT_EQ(Host::reported(58).back().second, 1);
    EXPECT_EQ(Host::reported(62).back().second, 1);
    // Opening takes the host's lock at least once and must have given it back by the time the call
    // returns.
    EXPECT_EQ(Host::lockDepth.load(), 0);
    EXPECT_GE(Host::lockEnters.load(), 1);

    // The lock the host's 2D routines draw through.
    VORTELLOCK* lock = s.d.lockwindow();
    ASSERT_NE(lock, nullptr);
    EXPECT_NE(lock->pixels, nullptr);
    EXPECT_EQ(lock->stride, 1280);
    EXPECT_EQ(lock->format, 4u);
    EXPECT_EQ(lock->width, 640u);
    EXPECT_EQ(lock->height, 480u);
    EXPECT_EQ(lock->locks, 3u);
    // The host's lock stays held from lockwindow until unlockwindow, so each successful lock needs
    // its unlock.
    EXPECT_EQ(Host::lockDepth.load(), 1);
    EXPECT_NE(s.d.unlockwindow(lock), 0);
    EXPECT_EQ(Host::lockDepth.load(), 0);

    // Switches straight from one open mode to another, with no close between them. The new stride
    // is 800 times 2, or 1600.
    ASSERT_NE(s.d.setvideomode(2, 2, 0), 0);
    EXPECT_EQ(description(s.d), (Words{0, 1600, 4, 800, 600}));
    EXPECT_EQ(Host::reported(62).back().second, 2);
    EXPECT_EQ(Host::reported(58).back().second, 2);

    // Mode 0 closes the display and returns 0, the same value as a refused switch. The missing
    // viewport and the zeroed description are what show that it closed.
    EXPECT_EQ(s.d.setvideomode(0, 0, 0), 0);
    EXPECT_FALSE(glide.viewport(&w, &h));
    EXPECT_EQ(description(s.d), (Words{0, 0, 0, 0, 0}));
    // Restore also succeeds when the display is already closed.
    EXPECT_EQ(s.d.restore(), 1);
}

TEST(DriverDisplay, OpensOnTheWindowThreadWhenAskedFromAnother) {
    Session s("brenka2z", false);
    ASSERT_NE(s.d.module, nullptr);
    Glide glide;
    ASSERT_EQ(s.d.init(), 1);
    // The call posts one message and waits, so the display is already open when it returns.
    ASSERT_NE(s.d.setvideomode(1, 2, 1), 0);
    EXPECT_EQ(s.win.posted.load(), 1);
    ASSERT_TRUE(s.win.waitHandled(1)); // the handler wakes the caller before it returns
    EXPECT_EQ(s.win.ranOnWindowThread.load(), 1);
    EXPECT_EQ(s.win.lastResult.load(), 0); // the message's result: opened
    int w = 0, h = 0;
    ASSERT_TRUE(glide.viewport(&w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(description(s.d), (Words{0, 1280, 4, 640, 480}));
    EXPECT_EQ(Host::reported(58).back().second, 1);

    EXPECT_EQ(s.d.setvideomode(0, 0, 0), 0);
    // Closing goes through the window's thread as well, which makes a second message.
    EXPECT_EQ(s.win.posted.load(), 2);
    EXPECT_FALSE(glide.viewport(&w, &h));
    EXPECT_EQ(description(s.d), (Words{0, 0, 0, 0, 0}));
}

TEST(DriverDisplay, RestoreClosesAndInitStartsAgain) {
    Session s("brenka2z", false);
    ASSERT_NE(s.d.module, nullptr);
    Glide glide;
    ASSERT_EQ(s.d.init(), 1);
    ASSERT_NE(s.d.setvideomode(1, 2, 1), 0);
    // Taken before restore. The open above did post a message, so an unchanged count shows that
    // restore closes by another route.
    const int posted = s.win.posted.load();
    EXPECT_EQ(s.d.restore(), 1);
    EXPECT_EQ(s.win.posted.load(), posted); // closed here, not on the window thread
    int w = 0, h = 0;
    EXPECT_FALSE(glide.viewport(&w, &h));
    EXPECT_EQ(description(s.d), (Words{0, 0, 0, 0, 0}));
    // restore forgot the host's sink and hooks; the host gives them again.
    s.d.setstate(19, reinterpret_cast<intptr_t>(&s.host));
    ASSERT_EQ(s.d.init(), 1);
    ASSERT_NE(s.d.setvideomode(2, 2, 1), 0);
    ASSERT_TRUE(glide.viewport(&w, &h));
    EXPECT_EQ(w, 800);
}

TEST(DriverDisplay, TooFewBuffersChangeNothing) {
    Session s("brenka2z", true);
    ASSERT_NE(s.d.module, nullptr);
    Glide glide;
    ASSERT_EQ(s.d.init(), 1);
    ASSERT_NE(s.d.setvideomode(1, 2, 1), 0);
    // Every refused request below must leave the switch count and the open display as they are.
    const intptr_t switches = s.d.getstate(62);
    // Mode 1 offers three buffers at most, so four are refused.
    EXPECT_EQ(s.d.setvideomode(1, 4, 1), 0);
    EXPECT_EQ(s.d.setvideomode(7, 1, 0), 0);  // not available
    EXPECT_EQ(s.d.setvideomode(20, 1, 0), 0); // no such mode
    EXPECT_EQ(s.d.setvideomode(-1, 1, 0), 0);
    EXPECT_EQ(s.d.setvideomode(0, 1, 0), 0); // a close asks for no buffers
    EXPECT_EQ(s.d.getstate(62), switches);
    int w = 0, h = 0;
    ASSERT_TRUE(glide.viewport(&w, &h));
    EXPECT_EQ(w, 640);
}

TEST(DriverDisplay, InitTwiceGivesTheSameCount) {
    EnvGuard boards("HOCKEY_GLIDE_BOARDS", "2");
    Session s("brenka2z", true);
    ASSERT_NE(s.d.module, nullptr);
    // Init returns the number of boards. A second call must count them afresh and not add to the
    // first, which would give 4.
    EXPECT_EQ(s.d.init(), 2);
    s.d.setstate(3 + 0, 0); // anything between the two
    EXPECT_EQ(s.d.init(), 2);
}

TEST(DriverDisplay, TimedOutSwitchLeavesNoStaleResult) {
    Session s("brenka2z", false);
    ASSERT_NE(s.d.module, nullptr);
    Glide glide;
    ASSERT_EQ(s.d.init(), 1);
    // The window's thread now handles nothing, so the switch below can only run out of time.
    s.win.pause(true);
    {
        // Read when the switch starts. The guard ends with the block, so the later switch has its
        // usual time again.
        EnvGuard quick("BRENKA2_SWITCHTIMEOUT", "200");
        EXPECT_EQ(s.d.setvideomode(1, 2, 1), 0);
    }
    int w = 0, h = 0;
    EXPECT_FALSE(glide.viewport(&w, &h));
    // The late message finds nothing waiting and opens nothing.
    s.win.pause(false);
    // Waits until the late message has been fully handled; checking sooner could miss a display it
    // wrongly opened.
    ASSERT_TRUE(s.win.waitHandled(1));
    EXPECT_FALSE(glide.viewport(&w, &h));
    // The next switch gets its own result.
    ASSERT_NE(s.d.setvideomode(2, 2, 1), 0);
    ASSERT_TRUE(glide.viewport(&w, &h));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(description(s.d), (Words{0, 1600, 4, 800, 600}));
}

TEST(DriverDisplay, LateMessageServesTheSwitchWaitingNow) {
    Session s("brenka2z", false);
    ASSERT_NE(s.d.module, nullptr);
    Glide glide;
    ASSERT_EQ(s.d.init(), 1);
    s.win.pause(true);
    {
        EnvGuard quick("BRENKA2_SWITCHTIMEOUT", "200");
        EXPECT_EQ(s.d.setvideomode(1, 2, 1), 0);
    }
    // Both messages are queued when the window thread wakes: the first one
    // opens the mode that is waiting now, the second finds nothing to do.
    std::thread wake([&] {
        // Two posts are the timed-out switch and the one waiting now. This needs a thread of its
        // own because the main one is blocked inside setvideomode.
        if (s.win.waitPosted(2)) s.win.pause(false);
    });
    const intptr_t r = s.d.setvideomode(2, 2, 1);
    // Joined before any check on the result. An ASSERT that returned with the thread still
    // joinable would end the whole program.
    wake.join();
    EXPECT_NE(r, 0);
    // The second message must be done too, or it could still change the display after the checks.
    ASSERT_TRUE(s.win.waitHandled(2));
    int w = 0, h = 0;
    ASSERT_TRUE(glide.viewport(&w, &h));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(description(s.d), (Words{0, 1600, 4, 800, 600}));
}

// The driver's own variable is preferred to the general one: "0" beside "2" silences the errors.
// With neither set, none reach the sink.
TEST(DriverSink, BoardErrorsReachTheHostSinkAndDisplayIsAnOption) {
    const struct {
        const char* brenka;
        const char* vortel;
        bool error;
    } cases[] = {{"3", nullptr, true}, {nullptr, "2", true}, {"0", "2", false}, {nullptr, nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.brenka ? c.brenka : "-") + "/" + (c.vortel ? c.vortel : "-"));
        // Either value may be null, meaning not set, so the variables are set conditionally and
        // removed by hand at the end of each case.
        if (c.brenka) setenv("BRENKA2_DISPLAY", c.brenka, 1);
        if (c.vortel) setenv("VORTEL_DISPLAY", c.vortel, 1);
        {
            Session s("brenka2z", true);
            ASSERT_NE(s.d.module, nullptr);
            ASSERT_EQ(s.d.init(), 1);
            bool seen = false;
            // The message list is shared with the host's sink and is read under its lock. This
            // guard is declared after the session, so it is released before the driver is
            // unloaded.
            std::lock_guard<std::mutex> hold(Host::sinkLock);
            // Init alone is enough to raise a board error; the test looks for it by level 1 and
            // the call's name in the text.
            for (const auto& m : Host::messages)
                if (m.first == 1 && m.second.find("grSstSelect") != std::string::npos) seen = true;
            EXPECT_EQ(seen, c.error);
        }
        unsetenv("BRENKA2_DISPLAY");
        unsetenv("VORTEL_DISPLAY");
    }
}

TEST(DriverSink, DefaultSinkPrints) {
    EnvGuard display("BRENKA2_DISPLAY", "3");
    // No host table is given, so messages go to the driver's default sink, which writes to
    // standard output.
    Driver d("brenka2z");
    ASSERT_NE(d.module, nullptr);
    // Capture has to begin before init, which is the call that prints.
    testing::internal::CaptureStdout();
    EXPECT_EQ(d.init(), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("grSstSelect"), std::string::npos) << out;
}

TEST(DriverTskz, LoadsAndAnswersLikeBrenka2z) {
    VORTELINFO ref;
    // Entry 0 and the nineteen modes.
    VORTELMODE refModes[20];
    intptr_t refIs;
    {
        // The reference answers are taken in a block of their own, so the first driver is gone
        // before the second is loaded.
        Driver d("brenka2z");
        ASSERT_NE(d.module, nullptr);
        d.setstate(31, 107);
        ref = *d.about();
        // The record's lists live in the library: copied before it goes.
        std::memcpy(refModes, ref.modes, sizeof refModes);
        refIs = d.is();
    }
    Session s("tskz.dll", true);
    ASSERT_NE(s.d.module, nullptr);
    for (const char* name : kExports) EXPECT_NE(s.d.symbol(name), nullptr) << name;
    const VORTELINFO* i = s.d.about();
    EXPECT_EQ(s.d.is(), refIs);
    EXPECT_STREQ(i->name, ref.name);
    EXPECT_EQ(i->version, ref.version);
    EXPECT_EQ(i->flags, ref.flags);
    EXPECT_EQ(i->subtype, ref.subtype);
    EXPECT_EQ(i->numstages, ref.numstages);
    EXPECT_EQ(i->textureramsize, ref.textureramsize);
    // Compared with the copied entries, because ref.modes still points into the library that has
    // been unloaded.
    for (int m = 1; m <= 19; ++m)
        EXPECT_EQ(std::memcmp(&i->modes[m], &refModes[m], sizeof(VORTELMODE)), 0) << m;
    ASSERT_EQ(s.d.init(), 1);
    ASSERT_NE(s.d.setvideomode(1, 2, 1), 0);
    EXPECT_EQ(description(s.d), (Words{0, 1280, 4, 640, 480}));
}

namespace {
std::atomic<int> allocs{0}, frees{0};
bool failAlloc = false;
// A refused request returns before it is counted, so it needs no matching free and the two totals
// can still be compared.
void* countingAlloc(uint32_t size) {
    if (failAlloc) return nullptr;
    ++allocs;
    return std::malloc(size);
}
// Counts every call, a null pointer included, so freeing something that was never allocated upsets
// the balance.
void countingFree(void* p) {
    ++frees;
    std::free(p);
}
} // namespace

TEST(DriverDisplay, MemoryComesFromTheHostsHooks) {
    Session s("brenka2z", true);
    ASSERT_NE(s.d.module, nullptr);
    allocs = 0, frees = 0, failAlloc = false;
    // Both hooks are in place before init, so everything the driver allocates through them from
    // there on is counted.
    s.d.setstate(32, reinterpret_cast<intptr_t>(&countingAlloc));
    s.d.setstate(33, reinterpret_cast<intptr_t>(&countingFree));
    ASSERT_EQ(s.d.init(), 1);
    ASSERT_NE(s.d.setvideomode(1, 2, 1), 0);
    EXPECT_GT(allocs.load(), 0); // resolution queries and the lock descriptor
    // The totals match while the display is still open: opening keeps no hook memory.
    EXPECT_EQ(allocs.load(), frees.load());

    // A lock whose descriptor cannot be had gives every lock back.
    failAlloc = true;
    EXPECT_EQ(s.d.lockwindow(), nullptr);
    EXPECT_EQ(Host::lockDepth.load(), 0);
    failAlloc = false;
    // The driver must still be usable after the failure, and unlocking must free the new
    // descriptor.
    VORTELLOCK* lock = s.d.lockwindow();
    ASSERT_NE(lock, nullptr);
    EXPECT_NE(s.d.unlockwindow(lock), 0);
    EXPECT_EQ(allocs.load(), frees.load());
}

TEST(DriverDisplay, WithoutAWindowThreadTheCallerOpens) {
    // A window the process's window functions do not know: nothing can be
    // posted, so the switch runs here at once instead of waiting.
    Session s("brenka2z", false);
    ASSERT_NE(s.d.module, nullptr);
    Glide glide;
    VORTELHOST bare = Host::table();
    bare.gethwnd = nullptr;
    int stranger = 0;
    // These two calls replace the window and the table the session gave, leaving the driver no
    // window handle to post to.
    s.d.setstate(25, reinterpret_cast<intptr_t>(&stranger));
    s.d.setstate(19, reinterpret_cast<intptr_t>(&bare));
    ASSERT_EQ(s.d.init(), 1);
    ASSERT_NE(s.d.setvideomode(1, 2, 1), 0);
    // The session was made without its own thread, which would normally mean one message.
    EXPECT_EQ(s.win.posted.load(), 0);
    EXPECT_EQ(description(s.d), (Words{0, 1280, 4, 640, 480}));
}

TEST(DriverState, StagesRowsAndTheCallback) {
    Session s("brenka2z", true);
    ASSERT_NE(s.d.module, nullptr);
    ASSERT_EQ(s.d.init(), 1);
    // Drops the reports made so far, so the count of one below covers this test's call alone.
    Host::reset();
    Host::window = &s.win;
    // Stored per stage, reported without the stage bits.
    EXPECT_NE(s.d.setstate(58 | (2u << 16), 5), 0);
    EXPECT_EQ(s.d.getstate(58 | (2u << 16)), 5);
    EXPECT_EQ(s.d.getstate(58), 0);
    ASSERT_EQ(Host::reported(58).size(), 1u);
    EXPECT_EQ(Host::reported(58).back().second, 5);
    // Numbers without a row.
    for (uint32_t id : {71u, 99u, 111u, 216u, 406u, 419u, 715u}) EXPECT_EQ(s.d.getstate(id), -1) << id;
    // The display description is the driver's alone.
    EXPECT_EQ(s.d.setstate(29, 1234), 0);
    // Gamma goes to the board library's environment.
    float g = 1.5f;
    uint32_t bits;
    // The state carries the float's bits, 0x3FC00000 for 1.5. Converting the number itself to an
    // integer would pass 1.
    std::memcpy(&bits, &g, 4);
    EXPECT_NE(s.d.setstate(46, intptr_t(bits)), 0);
    for (const char* name : {"SST_RGAMMA", "SST_GGAMMA", "SST_BGAMMA", "SST_GAMMA", "SSTV2_RGAMMA",
                             "SSTV2_GGAMMA", "SSTV2_BGAMMA", "SSTV2_GAMMA"}) {
        ASSERT_NE(std::getenv(name), nullptr) << name;
        // Written with two decimals under all eight names.
        EXPECT_STREQ(std::getenv(name), "1.50") << name;
    }
}
