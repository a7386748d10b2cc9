/*
 * Exercises the loading and unloading of Vorteq driver libraries, the numbered banks that hold
 * their entry points, the mode matching, the window hook and the host services a driver calls back
 * into. The fixture swaps the fatal abort for a recorder, so a test can read the message and go
 * on. Tests bind small fake libraries with VORTEL_opendll, call through the global VORTEL set and
 * compare results, the driver's call log and the process map. Those globals are shared between
 * tests, so the fixture empties the banks before and after each of its tests, and order matters
 * inside a test too.
 */
#include "gfx/vortel/vortel.h"
#include "gfx/window/window.h"

#include "platform/module/module.h"
#include "platform/process/process.h"
#include "sys/abort/abort.h"
#include "sys/print/print.h"
#include "sys/thread/thread.h"

#include "fakelog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vortel_test {

namespace {

namespace stdfs = std::filesystem;

std::vector<std::string> aborts;

// Returns instead of ending the process, so the code that aborted carries on and its return value
// can be checked as well. Text beyond 1023 characters is cut by vsnprintf. The stored string is a
// copy, so the stack buffer may go.
int recordabort(const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    aborts.push_back(text);
    return 0;
}

// Whether a library of that file name is mapped into the process.
bool mapped(const char* file) {
    // The kernel lists mapped files with their full paths, so a plain substring search is enough
    // to find a bare file name. A map that cannot be opened reads as "not mapped", so a check for
    // absence carries weight only beside one that saw the library present.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(file) != std::string::npos) return true;
    return false;
}

std::string drivercalls() { return FakeLog::calls(); }
void cleardrivercalls() { FakeLog::clear(); }

// Each test starts with the abort hook recording, every bank empty and bank 1
// current, as the driver set-up leaves it.
class Vortel : public ::testing::Test {
  protected:
    void SetUp() override {
        aborts.clear();
        SYS_aborthook = recordabort;
        emptybanks();
        // emptybanks ends on bank 0, so bank 1 has to be selected after it, not before.
        VORTEL_selectbank(1);
    }
    void TearDown() override {
        // Runs while the recorder is still installed, so an abort raised during the unloading
        // would not end the test program. The steps after it put back the globals that single
        // tests replace. GoogleTest calls TearDown even when an ASSERT has left the test body
        // early.
        emptybanks();
        SYS_aborthook = SYS_abort;
        VORTEL_directxversion = VORTEL_ddrawversion;
        VORTEL_resethostcalls();
        WINDOW_unhookdriver();
        VORTEL_setcurrentmode(0);
    }
    static void emptybanks() {
        for (int b = 0; b < VORTEL_BANKS; ++b) {
            VORTEL_selectbank(b);
            if (VORTEL_getmodule()) VORTEL_unloaddriver();
            // Unloading leaves bank 0 current, so b is selected a second time before it is
            // cleared. With a driver in bank 3, the unload would otherwise leave the loop working
            // on bank 0. The live set is blanked first and then saved, because a bank keeps its
            // own copy of the entries.
            VORTEL_selectbank(b);
            VORTEL = VORTELENTRIES{};
            VORTEL_savebank(b);
        }
        VORTEL_selectbank(0);
    }
};

TEST_F(Vortel, BindsEveryExportByItsDecoratedName) {
    ASSERT_EQ(VORTEL_opendll("vtrecord"), 1);
    EXPECT_TRUE(aborts.empty());
    plat::Module m = VORTEL_getmodule();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(VORTEL_getdrivername(), "vtrecord");
    // Each entry is the library's export under the '$' form of its name.
#define CHECK_ENTRY(name, n, req, type)                                                                      \
    EXPECT_EQ(reinterpret_cast<void*>(VORTEL.name), plat::module_symbol(m, "_VORTEL_" #name "$" #n))         \
        << #name;                                                                                            \
    EXPECT_NE(reinterpret_cast<void*>(VORTEL.name), nullptr) << #name;
    // For every name in the list the macro builds the symbol "_VORTEL_", name, "$", number and
    // looks it up in the loaded module. The separate null check is needed because a missing symbol
    // would make both sides null, and they would compare equal. The list's last two fields play no
    // part here.
    VORTEL_ENTRYLIST(CHECK_ENTRY)
#undef CHECK_ENTRY
    // Binding speaks the version, then asks for the information once.
    EXPECT_EQ(drivercalls(), "setstate 31 107;about;");
    EXPECT_EQ(VORTEL.getstate(VS_VERSION), 107);

    // The set was saved into the current bank.
    VORTEL_selectbank(0);
    // Selecting a bank replaces the live VORTEL set and the current module together. Bank 0 was
    // never filled, so both read null; going back to bank 1 brings the binding back without
    // loading again.
    EXPECT_EQ(VORTEL.about, nullptr);
    EXPECT_EQ(VORTEL_getmodule(), nullptr);
    VORTEL_selectbank(1);
    EXPECT_EQ(VORTEL_getmodule(), m);
    EXPECT_NE(VORTEL.drawquad, nullptr);
}

TEST_F(Vortel, MissingRequiredExportIsRefusedAndFreed) {
    // Loaded on its own, the library shows in the process's map.
    plat::Module probe = plat::module_load("vtnoquad");
    // Shows that the file exists and can be loaded, so the refusal below comes from the missing
    // export and not from a failed load. The probe must be freed first: libraries are reference
    // counted, and a handle still open here would keep the file mapped and spoil the later check.
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(mapped("libvtnoquad.so"));
    plat::module_free(probe);
    ASSERT_FALSE(mapped("libvtnoquad.so"));

    EXPECT_EQ(VORTEL_opendll("vtnoquad"), 0);
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_EQ(aborts[0], "VORTEL_opendll - not a Vorteq DLL");
    EXPECT_FALSE(mapped("libvtnoquad.so"));
    EXPECT_EQ(VORTEL_getmodule(), nullptr);
    EXPECT_EQ(VORTEL.about, nullptr);
    EXPECT_EQ(VORTEL.setstate, nullptr);
}

TEST_F(Vortel, RefusedLibraryLeavesTheBoundDriverAlone) {
    ASSERT_EQ(VORTEL_opendll("vtrecord"), 1);
    // The entry and the module are noted before the failing load and compared after it. A refused
    // library must leave the entries, the module and the kept name as they were, so a caller can
    // try another driver without losing the working one.
    VORTEL_about_fn about = VORTEL.about;
    plat::Module m = VORTEL_getmodule();
    EXPECT_EQ(VORTEL_opendll("vtnoquad"), 0);
    EXPECT_EQ(VORTEL.about, about);
    EXPECT_EQ(VORTEL_getmodule(), m);
    EXPECT_STREQ(VORTEL_getdrivername(), "vtrecord");
}

TEST_F(Vortel, MissingOptionalExportsGetStandIns) {
    ASSERT_EQ(VORTEL_opendll("vtnoopt"), 1);
    EXPECT_TRUE(aborts.empty());
    ASSERT_NE(VORTEL.getstate, nullptr);
    ASSERT_NE(VORTEL.tfree, nullptr);
    ASSERT_EQ(VORTEL.setstate(VS_CULL, 2), 1);
    for (uint32_t state : {uint32_t(VS_VERSION), uint32_t(VS_CULL), 0xFFFFu, 0x7FFFFu})
        EXPECT_EQ(VORTEL.getstate(state), 0);
    VORTELTEXTURE* t = VORTEL.talloc(16, 16, 4, 0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(VORTEL.tfree(t), 0);
    EXPECT_EQ(VORTEL.tfree(nullptr), 0);
    // The others stay empty.
    EXPECT_EQ(VORTEL.drawsprite, nullptr);
    EXPECT_EQ(VORTEL.drawspritemesh, nullptr);
    EXPECT_EQ(VORTEL.tupdaterect, nullptr);
    EXPECT_EQ(VORTEL.createwindow, nullptr);
    EXPECT_EQ(VORTEL.destroywindow, nullptr);
    EXPECT_EQ(VORTEL.getwindowtexture, nullptr);
    VORTEL.treset();
}

TEST_F(Vortel, NameWithZAppended) {
    ASSERT_EQ(VORTEL_opendll("vtzonly"), 1);
    EXPECT_TRUE(mapped("libvtzonlyz.so"));
    // The name kept is the one asked for: a later reload finds the same file.
    EXPECT_STREQ(VORTEL_getdrivername(), "vtzonly");
    // The full name loads as it is.
    VORTEL_unloaddriver();
    // The unload made bank 0 current, so bank 1 is chosen again to load the second name into the
    // same bank as the first.
    VORTEL_selectbank(1);
    ASSERT_EQ(VORTEL_opendll("vtzonlyz"), 1);
    EXPECT_TRUE(aborts.empty());
}

TEST_F(Vortel, NullPath) {
    EXPECT_EQ(VORTEL_opendll(nullptr), 0);
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_EQ(aborts[0], "VORTEL_opendll - NO LIBRARY SPECIFIED.\n");
}

// Value reported by fakedxversion. A test sets it and points VORTEL_directxversion at the
// function; TearDown restores the real query.
int dxversion;
int fakedxversion() {
    return dxversion;
}

TEST_F(Vortel, LoadFailureMessageFollowsTheDirectXVersion) {
    // No version resource exists here.
    EXPECT_EQ(VORTEL_ddrawversion(), 0);
    struct {
        int version;
        const char* message;
    } cases[] = {
        {0, "You do not have DirectX 7. Please install DirectX 7.\nCould not load \"vtnosuch\""},
        {1, "You have DirectX 1. Please install DirectX 7.\nCould not load \"vtnosuch\""},
        {6, "You have DirectX 6. Please install DirectX 7.\nCould not load \"vtnosuch\""},
        {7,
         "VORTEL_opendll - LOADLIBRARY FAILED ON \"vtnosuch\".\nGETLASTERROR CODE IS 126.  CHECK THIS DLL IS "
         "INSTALLED.\nDIRECT X VERSION IS 7\n"},
        {9,
         "VORTEL_opendll - LOADLIBRARY FAILED ON \"vtnosuch\".\nGETLASTERROR CODE IS 126.  CHECK THIS DLL IS "
         "INSTALLED.\nDIRECT X VERSION IS 9\n"},
    };
    // The version picks the wording: 0 says there is no DirectX, 1 to 6 name the version found and
    // ask for 7, and from 7 on the message gives the loader's error code instead. The cases sit on
    // both sides of these borders.
    VORTEL_directxversion = fakedxversion;
    for (const auto& c : cases) {
        // Each round expects exactly one message, so the one from the round before has to go
        // first.
        aborts.clear();
        dxversion = c.version;
        EXPECT_EQ(VORTEL_opendll("vtnosuch"), 0);
        ASSERT_EQ(aborts.size(), 1u);
        EXPECT_EQ(aborts[0], c.message) << c.version;
        EXPECT_EQ(VORTEL_getmodule(), nullptr);
    }
}

TEST_F(Vortel, OverlongPathIsNotLoaded) {
    // The name buffer holds 510 characters and the "z"; longer is refused
    // rather than cut.
    std::string path(600, 'a');
    // Version 7 is needed to see the error code at all: with a lower one the message would only
    // ask for DirectX 7 and hold no code to search for.
    dxversion = 7;
    VORTEL_directxversion = fakedxversion;
    EXPECT_EQ(VORTEL_opendll(path.c_str()), 0);
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_NE(aborts[0].find("GETLASTERROR CODE IS 206."), std::string::npos);
}

// Uses no fixture, so the recorder is not installed and the real SYS_abort runs. The load happens
// in a child process, which must exit with code 1 and print the message to stderr. The version
// query is the real one too, which gives 0 here and so the "do not have" wording.
TEST(VortelDeathTest, LoadFailureEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the exit runs the file system's shutdown
    EXPECT_EXIT(VORTEL_opendll("vtnosuch"), ::testing::ExitedWithCode(1),
                "You do not have DirectX 7. Please install DirectX 7.\nCould not load \"vtnosuch\"");
}

TEST_F(Vortel, UnloadEmptiesTheBankAndSelectsBankZero) {
    ASSERT_EQ(VORTEL_opendll("vtrecord"), 1);
    ASSERT_TRUE(mapped("libvtrecord.so"));
    VORTEL_unloaddriver();
    EXPECT_FALSE(mapped("libvtrecord.so"));
    EXPECT_EQ(VORTEL_currentbank(), 0);
    EXPECT_EQ(VORTEL_getmodule(), nullptr);
    VORTEL_selectbank(1);
    EXPECT_EQ(VORTEL.about, nullptr);
    EXPECT_EQ(VORTEL_getmodule(), nullptr);

    // A driver bound while bank 0 is current is emptied from bank 0 as well:
    // no entry into the freed library stays behind.
    VORTEL_selectbank(0);
    ASSERT_EQ(VORTEL_opendll("vtrecord"), 1);
    VORTEL_unloaddriver();
    EXPECT_EQ(VORTEL.about, nullptr);
    // The check before this one sees the live set, this one the copy saved in bank 0, which the
    // select loads again. Both have to be empty, since either could otherwise lead a call into
    // unmapped code.
    VORTEL_selectbank(0);
    EXPECT_EQ(VORTEL.about, nullptr);
    EXPECT_EQ(VORTEL_getmodule(), nullptr);
    // Nothing loaded: unloading again is harmless.
    VORTEL_unloaddriver();
}

// A window lock still held when the driver goes is released through the
// driver first: nothing keeps pointing into its buffers, and the host's
// global lock the driver took is given back.
TEST_F(Vortel, UnloadReleasesAHeldWindowLock) {
    ASSERT_EQ(VORTEL_opendll("vtrecord"), 1);
    // Only the address of this variable is used, as a window handle that is not null. The states
    // are set before init and the mode after it, since a window can be locked only once a mode is
    // set.
    int window;
    EXPECT_EQ(VORTEL.setstate(VS_WINDOWED, 0), 1);
    EXPECT_EQ(VORTEL.setstate(VS_HWND, reinterpret_cast<intptr_t>(&window)), 1);
    EXPECT_EQ(VORTEL.setstate(VS_HOST, reinterpret_cast<intptr_t>(VORTEL_gethost())), 1);
    ASSERT_EQ(VORTEL.init(), 1);
    ASSERT_EQ(VORTEL.setvideomode(1, 2, 1), 1);
    WINDOW w{};
    w.buffer = WINDOW_HIDDEN;
    ASSERT_EQ(WINDOW_lock(&w), 1);
    ASSERT_NE(WINDOW_getlock(), nullptr);
    ASSERT_EQ(VORTEL_driverlocked(), 1);
    cleardrivercalls();
    VORTEL_unloaddriver();
    EXPECT_EQ(WINDOW_getlock(), nullptr);
    EXPECT_EQ(VORTEL_driverlocked(), 0);
    EXPECT_EQ(WINDOW_current.pixels, nullptr);
}

// aboutA and aboutB are never called. Two functions have different addresses, so the pointer found
// in a bank tells which set was saved there.
VORTELINFO* aboutA() {
    return nullptr;
}
VORTELINFO* aboutB() {
    return nullptr;
}

TEST_F(Vortel, Banks) {
    EXPECT_EQ(VORTEL_bankcount(), 8);
    VORTEL.about = aboutA;
    VORTEL_savebank(3);
    VORTEL.about = aboutB;
    VORTEL_savebank(7);
    VORTEL_selectbank(3);
    EXPECT_EQ(VORTEL_currentbank(), 3);
    EXPECT_EQ(VORTEL.about, aboutA);
    VORTEL_selectbank(7);
    EXPECT_EQ(VORTEL.about, aboutB);
    // Valid banks run from 0 to 7. A number outside falls back to bank 0, which is still empty at
    // this point because only 3 and 7 were saved.
    for (int outside : {8, 9, -1, 1000}) {
        VORTEL_selectbank(outside);
        EXPECT_EQ(VORTEL_currentbank(), 0) << outside;
        EXPECT_EQ(VORTEL.about, nullptr) << outside;
    }
    // Saving outside the range goes to bank 0.
    VORTEL_selectbank(3);
    // The live set came from bank 3, so the save that falls back to bank 0 puts aboutA there, and
    // the select that follows reads it back.
    VORTEL_savebank(8);
    VORTEL_selectbank(0);
    EXPECT_EQ(VORTEL.about, aboutA);
}

// A driver entry set made of recorders, for the hook.
std::vector<std::pair<uint32_t, intptr_t>> setstates;
std::vector<std::string> steps;
intptr_t windowresult = 1;

intptr_t recordsetstate(uint32_t state, intptr_t value) {
    setstates.emplace_back(state, value);
    return 1;
}
intptr_t driverwindow(int32_t buffer) {
    steps.push_back("driver " + std::to_string(buffer));
    return windowresult;
}
void hookbefore() {
    steps.push_back("before");
}
void hookafter(int32_t buffer) {
    steps.push_back("after " + std::to_string(buffer));
}

TEST_F(Vortel, BufferHookIsInstalledOnce) {
    setstates.clear();
    steps.clear();
    VORTEL.setstate = recordsetstate;
    VORTEL.window = driverwindow;
    // The fixture does not restore these two hook pointers, so the test keeps the old values and
    // puts them back itself at the end.
    auto savedbefore = WINDOW_bufferhookbefore;
    auto savedafter = WINDOW_bufferhookafter;
    WINDOW_bufferhookbefore = hookbefore;
    WINDOW_bufferhookafter = hookafter;

    WINDOW_hookdriver();
    // The second call must notice that VORTEL.window is already the hook. If it stored the hook as
    // the driver's entry, the hook would call itself without end. The state callback is handed to
    // the driver again all the same, hence two identical setstate records.
    WINDOW_hookdriver();
    EXPECT_EQ(VORTEL.window, &WINDOW_bufferhook);
    EXPECT_EQ(WINDOW_hookeddriverentry(), &driverwindow);
    auto callback = reinterpret_cast<intptr_t>(&WINDOW_statecallback);
    ASSERT_EQ(setstates.size(), 2u);
    EXPECT_EQ(setstates[0], std::make_pair(uint32_t(VS_STATECALLBACK), callback));
    EXPECT_EQ(setstates[1], std::make_pair(uint32_t(VS_STATECALLBACK), callback));

    // Through the bound set, the hook wraps the driver's own entry.
    windowresult = 7;
    // The driver's result is passed through and also decides the last step. With 7 the order is
    // before, driver, after; with 0 the after hook is skipped, so the second call adds only
    // "before" and "driver 1".
    EXPECT_EQ(VORTEL.window(2), 7);
    windowresult = 0;
    EXPECT_EQ(VORTEL.window(1), 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"before", "driver 2", "after 2", "before", "driver 1"}));

    WINDOW_unhookdriver();
    EXPECT_EQ(VORTEL.window, &driverwindow);
    EXPECT_EQ(WINDOW_hookeddriverentry(), nullptr);
    EXPECT_EQ(setstates.back(), std::make_pair(uint32_t(VS_STATECALLBACK), intptr_t(0)));
    WINDOW_bufferhookbefore = savedbefore;
    WINDOW_bufferhookafter = savedafter;
}

TEST_F(Vortel, StateCallbackKeepsTheMode) {
    // Only VS_DISPLAYMODE is stored. The 5 and the 9 sent for other states leave the mode at 3,
    // and a display mode of 0 clears it.
    WINDOW_statecallback(VS_DISPLAYMODE, 3);
    EXPECT_EQ(VORTEL_getmode(), 3);
    WINDOW_statecallback(VS_CULL, 5);
    WINDOW_statecallback(VS_FLIPRATE, 9);
    EXPECT_EQ(VORTEL_getmode(), 3);
    WINDOW_statecallback(VS_DISPLAYMODE, 0);
    EXPECT_EQ(VORTEL_getmode(), 0);
}

VORTELMODE mode(uint32_t w, uint32_t h, uint32_t bpp, uint32_t available = 1, uint32_t buffers = 3,
                uint32_t depthbuffers = 2) {
    VORTELMODE m{};
    m.width = w, m.height = h, m.bpp = bpp, m.available = available, m.buffers = buffers,
    m.buffersdepth = depthbuffers;
    return m;
}

// Size must match exactly. A deeper entry costs the difference, so 32 bits for a wanted 16 costs
// 32 - 16 = 16; a shallower one costs twice the shortfall, so 16 for 32 costs 2 * 16 = 32. Depths
// of 8 bits are special: 8 for a wanted 16 is unusable, and 16 for a wanted 8 costs 32 rather than
// the gap of 8.
TEST(VortelModes, Costs) {
    struct {
        VORTELMODE entry;
        // depth chooses which count of the entry is held against buffers. With 0 it is the plain
        // count, otherwise buffersdepth. The entry with 1 and 3 fails for two buffers without
        // depth, yet serves three with it.
        int width, height, bpp, buffers, depth;
        int cost;
    } cases[] = {
        {mode(640, 480, 16), 640, 480, 16, 2, 0, 0},
        {mode(640, 480, 32), 640, 480, 16, 2, 0, 16},
        {mode(640, 480, 8), 640, 480, 16, 2, 0, VORTEL_NOMODE},
        {mode(640, 480, 16), 640, 480, 8, 2, 0, 32},
        {mode(640, 480, 8), 640, 480, 8, 2, 0, 0},
        {mode(640, 480, 4), 640, 480, 8, 2, 0, 8},    // shallower: twice the shortfall
        {mode(640, 480, 16), 640, 480, 32, 2, 0, 32}, // the same above 8 bits
        {mode(640, 480, 16, 0), 640, 480, 16, 2, 0, VORTEL_NOMODE},
        {mode(640, 480, 16, 2), 640, 480, 16, 2, 0, VORTEL_NOMODE}, // available means exactly 1
        {mode(800, 600, 16), 640, 480, 16, 2, 0, VORTEL_NOMODE},
        {mode(640, 600, 16), 640, 480, 16, 2, 0, VORTEL_NOMODE},
        {mode(640, 480, 16, 1, 3, 1), 640, 480, 16, 2, 1, VORTEL_NOMODE}, // too few buffers with depth
        {mode(640, 480, 16, 1, 3, 1), 640, 480, 16, 2, 0, 0},
        {mode(640, 480, 16, 1, 1, 3), 640, 480, 16, 2, 0, VORTEL_NOMODE},
        {mode(640, 480, 16, 1, 1, 3), 640, 480, 16, 3, 2, 0},
        {mode(640, 480, 32), 640, 480, -5000, 2, 0, VORTEL_NOMODE}, // absurd requests stay unusable
    };
    for (const auto& c : cases)
        EXPECT_EQ(VORTEL_modecost(&c.entry, c.width, c.height, c.bpp, c.buffers, c.depth), c.cost)
            << c.entry.width << "x" << c.entry.height << "x" << c.entry.bpp << " for " << c.width << "x"
            << c.height << "x" << c.bpp << " buffers " << c.buffers << " depth " << c.depth;
}

TEST(VortelModes, MatchPicksTheCheapestEarliest) {
    // Slot 0 is a filler, because a result of 0 means no match. The count leaves the filler out,
    // so it is also the last index looked at: an array of three entries is passed with 2.
    VORTELMODE exact[] = {{}, mode(640, 480, 16), mode(640, 480, 32)};
    EXPECT_EQ(VORTEL_matchmodelist(exact, 2, 640, 480, 16, 2, 0), 1);
    VORTELMODE later[] = {{}, mode(640, 480, 32), mode(800, 600, 16), mode(640, 480, 16)};
    EXPECT_EQ(VORTEL_matchmodelist(later, 3, 640, 480, 16, 2, 0), 3);
    // With the count cut to 2, the exact mode in slot 3 is out of reach, and the 32-bit one in
    // slot 1 wins at cost 16.
    EXPECT_EQ(VORTEL_matchmodelist(later, 2, 640, 480, 16, 2, 0), 1);
    VORTELMODE eight[] = {{}, mode(640, 480, 8)};
    EXPECT_EQ(VORTEL_matchmodelist(eight, 1, 640, 480, 16, 2, 0), 0);
    // Equal costs: the first; an unavailable exact mode is passed over.
    VORTELMODE ties[] = {
        {}, mode(640, 480, 16, 0), mode(640, 480, 24), mode(640, 480, 8), mode(640, 480, 32)};
    EXPECT_EQ(VORTEL_matchmodelist(ties, 4, 640, 480, 16, 2, 0), 2);
    EXPECT_EQ(VORTEL_matchmodelist(ties, 4, 640, 480, 8, 2, 0), 3);
    EXPECT_EQ(VORTEL_matchmodelist(ties, 0, 640, 480, 16, 2, 0), 0);
    EXPECT_EQ(VORTEL_matchmodelist(nullptr, 4, 640, 480, 16, 2, 0), 0);
}

TEST_F(Vortel, MatchOverTheBoundDriver) {
    EXPECT_EQ(VORTEL_matchmode(640, 480, 16, 2, 0), 0); // nothing bound
    ASSERT_EQ(VORTEL_opendll("vtrecord"), 1);
    // The driver lists 640x480x16, 800x600x16, 640x480x32 and an unavailable 1024x768x16.
    EXPECT_EQ(VORTEL_matchmode(640, 480, 16, 2, 0), 1);
    EXPECT_EQ(VORTEL_matchmode(800, 600, 16, 3, 1), 0);
    EXPECT_EQ(VORTEL_matchmode(640, 480, 32, 2, 0), 3);
    // Two buffers with depth rule out mode 3, so the 16-bit mode of the same size is taken, at a
    // cost of 2 * (32 - 16) = 32.
    EXPECT_EQ(VORTEL_matchmode(640, 480, 32, 2, 1), 1); // the 32-bit mode has one buffer with depth
    EXPECT_EQ(VORTEL_matchmode(1024, 768, 16, 1, 0), 0);
}

// ---------------------------------------------------------------------------
// Host services.

std::vector<std::pair<int, std::string>> printed;
void captureprint(int channel, const char* text) {
    printed.emplace_back(channel, text);
}
// Starts at -1 so that the 0 the host passes can be told from no call at all.
int polledwith = -1;
int countpolls(int argument) {
    polledwith = argument;
    return 5;
}
int repaint() {
    return 9;
}
int dummyobject;

TEST_F(Vortel, HostServices) {
    VORTELHOST* host = VORTEL_gethost();
    // Without a window or a timer the defaults answer.
    EXPECT_EQ(host->polltasks(), 0);
    EXPECT_EQ(host->gethwnd(), nullptr);
    EXPECT_EQ(host->setmessagehandler(1125, nullptr), 0);
    EXPECT_EQ(host->getmessagehandler(1125), nullptr);
    EXPECT_EQ(host->notify(2, 0), 0);
    EXPECT_NE(host->notify(1, 0), 0);
    // The host pointer was fetched before these are replaced, and the calls below still reach the
    // new functions. So the host looks them up at each call, and a driver may keep its pointer for
    // as long as it likes.
    VORTEL_hostcalls.polltasks = countpolls;
    VORTEL_hostcalls.repaint = repaint;
    EXPECT_EQ(host->polltasks(), 5);
    EXPECT_EQ(polledwith, 0);
    EXPECT_EQ(host->notify(2, 0), 9);
    EXPECT_NE(host->notify(7, 0), 0);

    // The DirectDraw hand-over keeps the object and counts.
    int before = VORTEL_ddrawcount();
    EXPECT_EQ(host->ddrawhandover(&dummyobject), 0);
    EXPECT_EQ(VORTEL_getddraw(), &dummyobject);
    // Every hand-over counts, the null one included, so the second returns two more than the count
    // taken at the start. Null also drops the object kept.
    EXPECT_EQ(host->ddrawhandover(nullptr), before + 2);
    EXPECT_EQ(VORTEL_getddraw(), nullptr);

    // The global lock, nested; a leave too many is ignored.
    THREAD_enablelock();
    EXPECT_EQ(VORTEL_driverlocked(), 0);
    host->globallock(1);
    host->globallock(1);
    EXPECT_EQ(VORTEL_driverlocked(), 1);
    std::atomic<bool> entered{false};
    // The main thread has entered twice, so its first leave must not let this thread in;
    // THREAD_hook(1) waits until the second. The stray leave at the top comes from a thread that
    // does not own the lock and must not lower the count. The check that entered is still false
    // cannot fail through timing while the lock holds.
    std::thread other([&] {
        host->globallock(0); // not held here: ignored
        THREAD_hook(1);
        entered = true;
        THREAD_hook(0);
    });
    host->globallock(0);
    EXPECT_EQ(VORTEL_driverlocked(), 1);
    EXPECT_FALSE(entered);
    host->globallock(0);
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(VORTEL_driverlocked(), 0);
    host->globallock(0);
    EXPECT_EQ(VORTEL_driverlocked(), 0);

    // Messages: kind 0 is fatal, 2 prints on channel 2, any other on 6.
    PRINT_init();
    PRINT_enabledevice(1, 0); // not on the console
    PRINT_setdevice(5, "vorteltest", captureprint);
    PRINT_enabledevice(5, 1);
    PRINT_enablechannel(2, 1);
    PRINT_enablechannel(6, 1);
    printed.clear();
    host->message(0, "BRENKA - BOARD LOST\n");
    host->message(2, "two");
    host->message(5, "five");
    // Null text is printed as an empty string. The fatal message goes to the abort hook alone, so
    // the printed list holds three entries for four calls.
    host->message(1, nullptr);
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_EQ(aborts[0], "BRENKA - BOARD LOST\n");
    EXPECT_EQ(printed, (std::vector<std::pair<int, std::string>>{{2, "two"}, {6, "five"}, {6, ""}}));
    PRINT_reset();
}

// The driver's side of the contract, seen through the host.
TEST_F(Vortel, RecordingDriverKeepsItsPromises) {
    ASSERT_EQ(VORTEL_opendll("vtrecord"), 1);
    int window;
    EXPECT_EQ(VORTEL.setstate(VS_WINDOWED, 0), 1);
    EXPECT_EQ(VORTEL.setstate(VS_HWND, reinterpret_cast<intptr_t>(&window)), 1);
    EXPECT_EQ(VORTEL.setstate(VS_HOST, reinterpret_cast<intptr_t>(VORTEL_gethost())), 1);
    EXPECT_EQ(VORTEL.init(), 1);
    EXPECT_EQ(VORTEL.init(), 1);
    // init cleared the state table.
    EXPECT_EQ(VORTEL.getstate(VS_HWND), 0);
    EXPECT_EQ(VORTEL.getstate(VS_CULL), 0);
    EXPECT_LT(VORTEL.getstate(500), 0);

    // Rejected states; the version stays 107.
    for (uint32_t state : {35u, 70u, 75u, 76u, 77u, 78u}) EXPECT_EQ(VORTEL.setstate(state, 1), 0) << state;
    EXPECT_EQ(VORTEL.setstate(VS_TEXTURECOMBINE, 2), 0);
    EXPECT_EQ(VORTEL.setstate(VS_TEXTURECOMBINE, 1), 1);
    EXPECT_EQ(VORTEL.setstate(VS_VERSION, 110), 1);
    EXPECT_EQ(VORTEL.getstate(VS_VERSION), 107);
    // The stage number sits above the state number in the same argument. Setting VS_CULL for stage
    // 1 leaves the value of stage 0 at 0.
    EXPECT_EQ(VORTEL.setstate(VS_CULL | (1u << VS_STAGESHIFT), 2), 1);
    EXPECT_EQ(VORTEL.getstate(VS_CULL | (1u << VS_STAGESHIFT)), 2);
    EXPECT_EQ(VORTEL.getstate(VS_CULL), 0);

    // A mode set reports the mode through the state callback.
    WINDOW_hookdriver();
    EXPECT_EQ(VORTEL_getmode(), 0);
    EXPECT_EQ(VORTEL.setvideomode(2, 4, 0), 0); // three buffers at most
    EXPECT_EQ(VORTEL.setvideomode(4, 1, 0), 0); // not available
    EXPECT_EQ(VORTEL.setvideomode(1, 2, 1), 1);
    EXPECT_EQ(VORTEL_getmode(), 1);
    EXPECT_EQ(VORTEL.getstate(VS_DISPLAYMODE), 1);

    // The lock holds the host's global lock until it is released.
    EXPECT_EQ(VORTEL.window(2), 1);
    VORTELLOCK* lock = VORTEL.lockwindow();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(VORTEL_driverlocked(), 1);
    EXPECT_EQ(lock->format, 4u);
    EXPECT_EQ(lock->width, 640u);
    EXPECT_EQ(lock->height, 480u);
    EXPECT_EQ(lock->stride, 1280);
    EXPECT_EQ(lock->buffer, 2u);
    // A row is 640 pixels of two bytes, which gives the stride of 1280. Index 641 is therefore
    // column 1 of row 1. Reading a block two wide from column 0, row 1 puts that pixel second, in
    // px[1].
    static_cast<uint16_t*>(lock->pixels)[641] = 0xF800;
    EXPECT_NE(VORTEL.unlockwindow(lock), 0);
    EXPECT_EQ(VORTEL_driverlocked(), 0);
    EXPECT_EQ(VORTEL.unlockwindow(nullptr), 0);
    uint16_t px[4] = {};
    VORTEL.readrect(0, 1, 2, 2, px);
    EXPECT_EQ(px[1], 0xF800);

    EXPECT_EQ(VORTEL.drawtrimesh(3, nullptr, nullptr), 3);
    EXPECT_EQ(VORTEL.drawquadmesh(0, nullptr, nullptr), 0);
    VORTELTEXTURE* t = VORTEL.talloc(64, 64, 4, 0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(VORTEL.talloc(64, 64, 4, 0, 1 << 16), nullptr); // no second unit
    EXPECT_EQ(VORTEL.tfree(t), 1);
    // Freeing the same texture again returns 0 instead of 1, so the driver keeps track of the
    // textures that are live.
    EXPECT_EQ(VORTEL.tfree(t), 0);

    EXPECT_EQ(VORTEL.setvideomode(0, 0, 0), 1);
    EXPECT_EQ(VORTEL_getmode(), 0);
    EXPECT_EQ(VORTEL.lockwindow(), nullptr);
    WINDOW_unhookdriver();
    EXPECT_EQ(VORTEL.restore(), 1);
}

// A window thread of the test's own: a queue of posted messages dispatched to
// the handlers the driver installs through the host.
struct TestWindowThread {
    // Guards posted, handlers and stop, which the window thread shares with the threads that post
    // messages or install handlers.
    std::mutex m;
    std::condition_variable cv;
    std::deque<uint32_t> posted;
    VORTELMSGHANDLER handlers[2048] = {};
    bool stop = false;
    std::thread::id id;
    std::atomic<bool> ranonwindow{false};
    std::thread thread;

    void run() {
        std::unique_lock<std::mutex> hold(m);
        for (;;) {
            // The condition is tested under the mutex before each sleep, so a message posted
            // earlier is not missed and a spurious wake does no harm. stop wins over messages
            // still in the queue, which are then dropped.
            cv.wait(hold, [this] { return stop || !posted.empty(); });
            if (stop) return;
            uint32_t message = posted.front();
            posted.pop_front();
            VORTELMSGHANDLER h = handlers[message];
            // The handler is copied and the mutex let go before the call. A handler may use the
            // host to install or remove handlers, which takes this same mutex, and a std::mutex
            // cannot be locked twice by one thread.
            hold.unlock();
            intptr_t result = 0;
            // Noted before the call: the driver stops waiting inside it.
            if (h && message == 1125) ranonwindow = std::this_thread::get_id() == id;
            if (h) h(nullptr, nullptr, message, 0, 0, &result);
            hold.lock();
        }
    }
};
// The callbacks below are plain function pointers without a context argument for the object, so
// they find it here. It has to be set before they are handed to the host or the driver.
TestWindowThread* wt;

int wtpost(void*, uint32_t message) {
    std::lock_guard<std::mutex> hold(wt->m);
    wt->posted.push_back(message);
    wt->cv.notify_all();
    return 1;
}
int wtonthread() {
    return std::this_thread::get_id() == wt->id;
}
int wtsethandler(uint32_t message, VORTELMSGHANDLER handler) {
    if (message >= 2048) return 0;
    std::lock_guard<std::mutex> hold(wt->m);
    wt->handlers[message] = handler;
    return 1;
}
VORTELMSGHANDLER wtgethandler(uint32_t message) {
    std::lock_guard<std::mutex> hold(wt->m);
    return message < 2048 ? wt->handlers[message] : nullptr;
}

TEST_F(Vortel, ModeSwitchRunsOnTheWindowThread) {
    TestWindowThread window;
    wt = &window;
    window.thread = std::thread([&] { window.run(); });
    window.id = window.thread.get_id();
    VORTEL_hostcalls.setmessagehandler = wtsethandler;
    VORTEL_hostcalls.getmessagehandler = wtgethandler;

    ASSERT_EQ(VORTEL_opendll("vtrecord"), 1);
    // This export is not part of the VORTEL entry set, so it is looked up by name in the bound
    // module and cast to its signature. It gives the fake driver a way to post a message and to
    // ask whether it already runs on the window thread.
    auto setwindowthread = reinterpret_cast<void (*)(int (*)(void*, uint32_t), int (*)())>(
        plat::module_symbol(VORTEL_getmodule(), "fake_setwindowthread"));
    ASSERT_NE(setwindowthread, nullptr);
    setwindowthread(wtpost, wtonthread);
    int hwnd;
    VORTEL.setstate(VS_HWND, reinterpret_cast<intptr_t>(&hwnd));
    VORTEL.setstate(VS_HOST, reinterpret_cast<intptr_t>(VORTEL_gethost()));
    ASSERT_EQ(VORTEL.init(), 1);
    WINDOW_hookdriver();
    cleardrivercalls();

    EXPECT_EQ(VORTEL.setvideomode(2, 2, 0), 1);
    // Can be checked at once because setvideomode waits for the window thread to handle the
    // message before it returns. The log shows the same order: the request first, then the
    // message.
    EXPECT_TRUE(window.ranonwindow);
    EXPECT_EQ(VORTEL_getmode(), 2);
    EXPECT_EQ(drivercalls(), "setvideomode 2 2 0;modemessage 2;");
    // The private handler is gone again.
    EXPECT_EQ(wtgethandler(1125), nullptr);

    WINDOW_unhookdriver();
    // The driver lets go of the window thread before that thread ends. A message posted afterwards
    // would stay in the queue with nobody to handle it.
    setwindowthread(nullptr, nullptr);
    VORTEL.restore();
    {
        std::lock_guard<std::mutex> hold(window.m);
        // Set under the mutex, so the thread cannot miss it between testing the condition and
        // going to sleep. The join must follow, since destroying a std::thread that is still
        // joinable ends the program.
        window.stop = true;
        window.cv.notify_all();
    }
    window.thread.join();
}

TEST_F(Vortel, EnvironmentDriver) {
    setenv("VTENV_IS", "37", 1);
    setenv("VTENV_VERSION", "104", 1);
    setenv("VTENV_FLAGS", "0x10", 1);
    // An entry is width x height x depth, then optionally the available flag, the buffers and the
    // buffers with depth, split by colons. The second entry is thus unavailable, and the third has
    // two buffers, one with depth. They land in modes[1] to modes[3].
    setenv("VTENV_MODES", "512x384x16,640x480x8:0,800x600x32:1:2:1", 1);
    setenv("VTENV_TEXMEM", "12345", 1);
    ASSERT_EQ(VORTEL_opendll("vtenv"), 1);
    EXPECT_EQ(VORTEL.is(), 37);
    const VORTELINFO* info = VORTEL.about();
    EXPECT_EQ(info->version, 104u);
    EXPECT_EQ(info->flags, uint32_t(VORTELINFO_SOFTWARE));
    EXPECT_EQ(info->textureramsize, 12345u);
    ASSERT_EQ(info->modecount, 3u);
    EXPECT_EQ(info->modes[1].width, 512u);
    EXPECT_EQ(info->modes[2].available, 0u);
    EXPECT_EQ(info->modes[3].buffers, 2u);
    EXPECT_EQ(info->modes[3].buffersdepth, 1u);
    // Read again on every call.
    setenv("VTENV_IS", "0", 1);
    EXPECT_EQ(VORTEL.is(), 0);
    for (const char* name : {"VTENV_IS", "VTENV_VERSION", "VTENV_FLAGS", "VTENV_MODES", "VTENV_TEXMEM"})
        unsetenv(name);
    EXPECT_EQ(VORTEL.is(), 100);
    EXPECT_EQ(VORTEL.about()->version, 107u);
    VORTEL_unloaddriver();

    // A copy under another name answers to its own variables.
    const char* base = std::getenv("HOCKEY_TEST_TMP");
    // An empty variable counts as unset, and the system's temporary directory is used instead.
    stdfs::path root = base && *base ? stdfs::path(base) : stdfs::temp_directory_path();
    stdfs::create_directories(root);
    std::string dir = (root / "vtenvXXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs the string's own writable
    // buffer, and dir then holds the real path.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    stdfs::copy_file(stdfs::path(plat::program_dir()) / "libvtenv.so", stdfs::path(dir) / "libtskz.so");
    setenv("TSKZ_IS", "85", 1);
    setenv("VTENV_IS", "12", 1);
    VORTEL_selectbank(1);
    // The path ends in "tsk" while the file is libtskz.so, so the "lib" prefix and the added "z"
    // are both applied to the last part of a path with directories. The variables follow the
    // file's name, TSKZ and not TSK. VTENV_IS is set to 12 to show that the copy does not read it.
    ASSERT_EQ(VORTEL_opendll((dir + "/tsk").c_str()), 1);
    EXPECT_EQ(VORTEL.is(), 85);
    VORTEL_unloaddriver();
    unsetenv("TSKZ_IS");
    unsetenv("VTENV_IS");
    stdfs::remove_all(dir);
}

} // namespace

}  // namespace vortel_test
