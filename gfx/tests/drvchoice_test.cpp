// The automatic driver choice over a folder of fake drivers, loading into
// the banks, and opening the display through setmode.
#include "gfx/compat/compat.h"
#include "gfx/vortel/vortel.h"
#include "gfx/window/window.h"

#include "platform/fs/fs.h"
#include "platform/module/module.h"
#include "platform/process/process.h"
#include "sys/abort/abort.h"
#include "sys/cpu/cpu.h"
#include "sys/graph/graph.h"
#include "sys/mem/lock.h"
#include "sys/thread/thread.h"

#include "fakelog.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// Holds the formatted text of each abort report since SetUp. Tests expect it empty to show that a
// path raised no complaint, or compare the exact text.
std::vector<std::string> aborts;
// Takes the place of SYS_abort through SYS_aborthook. It keeps the message, cut at 1023
// characters, and returns, so the code that reported carries on and the test can look at the
// result.
int recordabort(const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    aborts.push_back(text);
    return 0;
}

// ---------------------------------------------------------------------------
// A processor of our choosing.
struct FakeCpu {
    // Must be at least 12 characters long, since fakecpuid copies exactly 12 bytes and no
    // terminator.
    const char* vendor = "GenuineIntel";
    // Goes into bits 8 to 11 of the leaf 1 signature, so the values used here stay within 0 to 15.
    int family = 6;
    uint32_t edx = 0;    // leaf 1 features
    uint32_t extedx = 0; // AMD's extended features
};
// The processor fakecpuid describes at the moment. Change it through usecpu, or the identification
// made earlier stays in force.
FakeCpu cpu;
// MMX and SSE are bits of the leaf 1 features. K3D belongs to the extended features and means
// 3DNow! in extedx, not in edx.
constexpr uint32_t MMX = 1u << 23, SSE = 1u << 25, K3D = 1u << 31;

int fakehascpuid() {
    return 1;
}
// Fills out in the order EAX, EBX, EDX, ECX, which is why the features go to out[2]. A leaf not
// handled here answers with four zeros.
void fakecpuid(uint32_t leaf, uint32_t out[4]) {
    std::memset(out, 0, 16);
    if (leaf == 0) {
        // The highest basic leaf on offer is 1. The extended range below likewise ends at
        // 0x80000001.
        out[0] = 1;
        // The vendor string is spread over EBX, EDX and ECX in that order, so in this layout one
        // 12-byte copy puts it in place.
        std::memcpy(&out[1], cpu.vendor, 12);
    } else if (leaf == 1) {
        // Family 6 gives 0x600 and family 15 gives 0xF00. Model and stepping stay 0.
        out[0] = uint32_t(cpu.family) << 8;
        out[2] = cpu.edx;
    } else if (leaf == 0x80000000) {
        out[0] = 0x80000001;
    } else if (leaf == 0x80000001) {
        out[2] = cpu.extedx;
    }
}
int notwin95() {
    return 0;
}
int64_t nofrequency() {
    return 0; // no clock measurement
}
// The entries are matched by position, so their order has to follow the fields of CPU_SOURCE. The
// object is static because its address is handed to CPU_setsource and used until TearDown passes
// null.
const CPU_SOURCE fakesource = {fakehascpuid, fakecpuid, nullptr, notwin95, nofrequency,
                               nullptr,      nullptr,   nullptr, nullptr,  nullptr};

// The description is copied first because fakecpuid reads the global. Forgetting before
// identifying makes a second processor within one test take effect.
void usecpu(const FakeCpu& c) {
    cpu = c;
    CPU_setsource(&fakesource);
    CPU_forget();
    CPU_identify();
}

// ---------------------------------------------------------------------------
// A folder of drivers: copies of the fake that answers from the environment,
// each under the name it is to be found by.
std::string testsdir() {
    // The two fake libraries that maketree copies are expected in the folder of the running test
    // program.
    return plat::program_dir();
}

std::string treedir() {
    const char* base = std::getenv("HOCKEY_TEST_TMP");
    // One folder a process: the tests run side by side.
    stdfs::path p = stdfs::path(base ? base : "/tmp") / "gfx" / ("drivertree" + std::to_string(getpid()));
    // The path is worked out anew on each call but stays the same within a process as long as
    // HOCKEY_TEST_TMP does not change. That is how maketree, gamepath and TearDown agree on it.
    return p.string();
}

// Builds the folder from scratch and makes it the game folder. A driver "tskz" becomes libtskz.so,
// a copy of the fake with exports. "noexportslumscanz" becomes liblumscanz.so, a copy of the one
// without them. With board set, a file for the board library is added.
void maketree(const std::vector<std::string>& drivers, bool board) {
    // Several tests build a second tree. Old drivers must go, or they would still be candidates,
    // and copy_file throws when its target already exists.
    stdfs::remove_all(treedir());
    stdfs::create_directories(treedir());
    for (const std::string& d : drivers) {
        const char* source = d.find("noexports") == 0 ? "libvtnois.so" : "libvtenv.so";
        // Drops the 9 letters of "noexports", which pick the source and are not part of the name
        // on disk.
        std::string name = d.find("noexports") == 0 ? d.substr(9) : d;
        stdfs::copy_file(stdfs::path(testsdir()) / source, stdfs::path(treedir()) / ("lib" + name + ".so"));
    }
    // The board library is there when a file answers to its name.
    if (board) std::fclose(std::fopen((treedir() + "/libglide2x.so").c_str(), "w"));
    // A failed ASSERT leaves just this helper, not the test that called it, though the test is
    // still marked as failed.
    ASSERT_TRUE(plat::set_game_dir(treedir().c_str()));
}

// The game form of a path in the tree.
std::string gamepath(const char* name) {
    char full[512];
    // The buffer size is passed before the buffer. The last argument, for the file name part, is
    // not wanted here.
    plat::full_path((treedir() + "/" + name).c_str(), sizeof full, full, nullptr);
    return full;
}
// The folder in game form with its separator at the end, ready to have a driver name appended. It
// is found by converting the path of a file called "x" and dropping that one letter.
std::string treeprefix() {
    std::string p = gamepath("x");
    return p.substr(0, p.size() - 1);
}

// Names set through env, for TearDown to unset. A name set several times is listed several times,
// which is harmless as unsetting it again does nothing.
std::vector<std::string> setenvs;
void env(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
    setenvs.push_back(name);
}

// ---------------------------------------------------------------------------
// A main window of our own.
std::string windowlog;
// The address of this variable serves as the window handle. Its value is not used.
int windowtoken;
void* openedwindow;
// Makes fakeopen fail, to follow what setmode does without a window.
bool refuseopen;

// The call is logged before the refusal, so a refused attempt shows in windowlog as well. Entries
// end in ';', as in "open 640x480 1;", where the last number is the fullscreen argument.
void* fakeopen(int w, int h, int fullscreen) {
    windowlog +=
        "open " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(fullscreen) + ";";
    if (refuseopen) return nullptr;
    openedwindow = &windowtoken;
    return openedwindow;
}
void fakeclose() {
    windowlog += "close;";
    openedwindow = nullptr;
}
void* fakehwnd() {
    return openedwindow;
}
// The handle last passed to fakeminimise, or null if there was no such call since SetUp.
void* minimised;
void fakeminimise(void* hwnd) {
    windowlog += "minimise;";
    minimised = hwnd;
}
void fakedeselect() {
    windowlog += "deselect;";
}

// The fake driver's own log, one entry per call with its arguments and a closing ';'. It is
// separate from windowlog, so the order between window calls and driver calls cannot be read from
// the two.
std::string drivercalls() { return FakeLog::calls(); }
void cleardrivercalls() { FakeLog::clear(); }

// Puts the process-wide state of the library into a known condition before each test and undoes it
// afterwards: hooks, processor, request, environment, banks and game folder. All tests in a
// process share that state, so whatever a new test changes has to be undone here.
class DriverChoice : public ::testing::Test {
  protected:
    void SetUp() override {
        aborts.clear();
        SYS_aborthook = recordabort;
        // This thread is the game thread.
        THREAD_init(0);
        // A name inherited from the shell would replace the choice that the tests are checking.
        unsetenv("VORTEL_DRIVERNAME");
        DisplayRequest = VORTELREQUEST{0, 0, 0, 0, VORTELREQUEST_FULLSCREEN, 0, 0};
        // With SSE the build with suffix "s" is looked for first. Most trees hold just the "z"
        // build, so they also go through the fallback.
        usecpu(FakeCpu{"GenuineIntel", 6, MMX | SSE, 0});
        windowlog.clear();
        openedwindow = nullptr;
        refuseopen = false;
        minimised = nullptr;
        VORTEL_windowcalls.open = fakeopen;
        VORTEL_windowcalls.close = fakeclose;
        VORTEL_windowcalls.gethwnd = fakehwnd;
        VORTEL_windowcalls.minimise = fakeminimise;
        VORTEL_windowcalls.deselect = fakedeselect;
    }
    void TearDown() override {
        // The display and driver are shut down while the fake window calls are still installed,
        // because closing calls them. They are reset further down, once the banks are empty.
        VORTEL_shutdown();
        VORTEL_closedriver(1);
        WINDOW_reset();
        WINDOW_setdefaultmode(0, 0, 0);
        WINDOW_unhookdriver();
        // Tests load into bank 1 and also bank 3, so each bank is selected and emptied in turn.
        // Loading null unloads the current bank.
        for (int b = 0; b < VORTEL_BANKS; ++b) {
            VORTEL_selectbank(b);
            VORTEL_loaddriver(nullptr);
        }
        VORTEL_setcurrentmode(0);
        SYS_setpreboxhook(nullptr);
        VORTEL_resetwindowcalls();
        VORTEL_resethostcalls();
        for (const std::string& n : setenvs) unsetenv(n.c_str());
        setenvs.clear();
        unsetenv("VORTEL_DRIVERNAME");
        plat::set_game_dir(nullptr);
        std::error_code ignored;
        // The error_code form reports a failure without throwing, so the steps after it still run.
        stdfs::remove_all(treedir(), ignored);
        CPU_setsource(nullptr);
        CPU_forget();
        SYS_aborthook = SYS_abort;
        DisplayRequest = VORTELREQUEST{0, 0, 0, 0, VORTELREQUEST_FULLSCREEN, 0, 0};
    }
};

// ---------------------------------------------------------------------------
// The automatic choice.

TEST_F(DriverChoice, TheBoardLibraryDecidesTheCandidates) {
    // The board's driver would win, but without the board library nobody asks it.
    maketree({"brenka2z", "tskz", "lumscanz"}, false);
    // Without the board library 60 beats 40 and lumscanz wins, although brenka2z would answer 100.
    // Once the library is there, that 100 counts.
    env("BRENKA2Z_IS", "100");
    env("TSKZ_IS", "40");
    env("LUMSCANZ_IS", "60");
    EXPECT_EQ(std::string(VORTEL_choosedriver()), treeprefix() + "lumscanz");

    maketree({"brenka2z", "tskz", "lumscanz"}, true);
    EXPECT_EQ(std::string(VORTEL_choosedriver()), treeprefix() + "brenka2z");
    EXPECT_TRUE(aborts.empty());
}

// Drivers are asked in the order brenka2, brenka, tsk, lumscan, lumdraw, and the best score so far
// is kept. A later driver must score strictly higher to replace it, and a score of 80 or more ends
// the search. With 60, 70, 70 for brenka, lumscan and lumdraw, 70 replaces 60 and the second 70
// changes nothing, so lumscanz is chosen.
TEST_F(DriverChoice, ScoresStopsAndTies) {
    struct {
        const char* name;
        std::vector<std::string> scores; // brenka2, brenka, tsk, lumscan, lumdraw; "" absent
        const char* chosen;
    } cases[] = {
        {"85 ends the search", {"85", "100", "100", "100", "100"}, "brenka2z"},
        {"80 ends it too", {"50", "80", "100", "", ""}, "brenkaz"},
        {"79 does not", {"79", "", "100", "", ""}, "tskz"},
        {"a tie, then a higher score", {"", "60", "", "60", "70"}, "lumdrawz"},
        {"a tie keeps the earlier, at the end", {"", "60", "", "70", "70"}, "lumscanz"},
        {"a lower later score changes nothing", {"50", "30", "40", "", ""}, "brenka2z"},
        {"nothing above 0", {"0", "0", "", "0", ""}, ""},
        {"no driver at all", {"", "", "", "", ""}, ""},
    };
    const char* bases[] = {"brenka2z", "brenkaz", "tskz", "lumscanz", "lumdrawz"};
    for (const auto& c : cases) {
        std::vector<std::string> present;
        for (int i = 0; i < 5; ++i) {
            // An empty score means the driver has no file at all, which differs from "0", where it
            // is present and declines.
            if (c.scores[size_t(i)].empty()) continue;
            present.push_back(bases[i]);
            std::string var = bases[i];
            for (char& ch : var) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            // The fake looks up its answer under its own name in capitals, such as BRENKA2Z_IS.
            // Variables left by an earlier case do no harm, since a driver missing from the new
            // tree is not there to read them.
            env(var + "_IS", c.scores[size_t(i)]);
        }
        // The board library is present in each case, as the two brenka drivers would otherwise not
        // be asked.
        maketree(present, true);
        // Without tskz there is no folder: the names are bare.
        bool home = !c.scores[2].empty();
        // In "80 ends it too" tskz is present, so the result is the folder plus "brenkaz", even
        // though another driver won. In "a tie, then a higher score" tskz is absent and the result
        // is plain "lumdrawz". With no winner the result is empty, without a folder.
        std::string want = *c.chosen ? (home ? treeprefix() : std::string()) + c.chosen : "";
        EXPECT_EQ(std::string(VORTEL_choosedriver()), want) << c.name;
    }
}

TEST_F(DriverChoice, WithoutTheHomeDriverTheNamesAreBare) {
    // No tskz: no folder, and the bare names load from the current folder.
    maketree({"lumscanz"}, false);
    env("LUMSCANZ_IS", "90");
    EXPECT_EQ(std::string(VORTEL_choosedriver()), "lumscanz");
}

// The driver's answer is held between 0 and 100, so -5 counts as 0 and 1000 as 100. It is then
// halved for version 106, and halved again when the request is windowed and the driver lacks flag
// 32. So 100 becomes 25 with both, 90 becomes 45 with one, and 1 becomes 0 by whole-number
// division.
TEST_F(DriverChoice, ProbeScores) {
    maketree({"tskz", "noexportslumscanz"}, false);
    char out[VORTEL_NAMESIZE];
    std::string dir = treeprefix();
    struct {
        const char* is;
        const char* version;
        const char* flags;
        int fullscreen;
        int score;
    } cases[] = {
        {"100", "107", "32", 1, 100}, {"100", "106", "32", 1, 50},   {"100", "107", "0", 1, 100},
        {"100", "107", "0", 0, 50},   {"100", "106", "0", 0, 25},    {"100", "107", "32", 0, 100},
        {"90", "107", "0", 0, 45},    {"0", "107", "32", 1, 0},      {"1", "107", "0", 0, 0},
        {"-5", "107", "32", 1, 0},    {"1000", "107", "32", 1, 100},
    };
    for (const auto& c : cases) {
        env("TSKZ_IS", c.is);
        env("TSKZ_VERSION", c.version);
        env("TSKZ_FLAGS", c.flags);
        // Here 1 asks for full screen and 0 for a window.
        DisplayRequest.flags = c.fullscreen;
        EXPECT_EQ(VORTEL_probedriver("tsk", out, dir.c_str()), c.score)
            << "is " << c.is << " version " << c.version << " flags " << c.flags << " full " << c.fullscreen;
        // The name is filled in even when the score is 0, so a caller has to go by the score and
        // not by whether out holds a name.
        EXPECT_EQ(std::string(out), dir + "tskz");
    }
    // A library without the driver's exports; none at all.
    EXPECT_EQ(VORTEL_probedriver("lumscan", out, dir.c_str()), 10);
    EXPECT_EQ(std::string(out), dir + "lumscanz");
    EXPECT_EQ(VORTEL_probedriver("lumdraw", out, dir.c_str()), 0);
    // Probing leaves nothing bound.
    EXPECT_EQ(VORTEL_getmodule(), nullptr);
    EXPECT_TRUE(aborts.empty());
}

// Each build answers with a different score, so the score proves which file was really asked and
// the name proves what was reported. SSE is decided first. Without it, family 6 takes "z" even
// when 3DNow! is present, and below that 3DNow! gives "k" and plain MMX gives "p".
TEST_F(DriverChoice, SuffixFromTheProcessor) {
    maketree({"tsks", "tskk", "tskp", "tskz"}, false);
    env("TSKS_IS", "11");
    env("TSKK_IS", "22");
    env("TSKP_IS", "33");
    env("TSKZ_IS", "44");
    std::string dir = treeprefix();
    struct {
        const char* what;
        FakeCpu cpu;
        const char* name;
        int score;
    } cases[] = {
        {"SSE", {"GenuineIntel", 6, MMX | SSE, 0}, "tsks", 11},
        {"SSE before family", {"GenuineIntel", 15, MMX | SSE, 0}, "tsks", 11},
        {"family 6 without SSE", {"GenuineIntel", 6, MMX, 0}, "tskz", 44},
        {"MMX Pentium", {"GenuineIntel", 5, MMX, 0}, "tskp", 33},
        {"3DNow!", {"AuthenticAMD", 5, MMX, MMX | K3D}, "tskk", 22},
        {"3DNow! of family 6", {"AuthenticAMD", 6, MMX, MMX | K3D}, "tskz", 44},
    };
    char out[VORTEL_NAMESIZE];
    for (const auto& c : cases) {
        usecpu(c.cpu);
        EXPECT_EQ(VORTEL_probedriver("tsk", out, dir.c_str()), c.score) << c.what;
        EXPECT_EQ(std::string(out), dir + c.name) << c.what;
    }

    // Without the processor's own build, the "z" one.
    maketree({"tskz"}, false);
    // TSKZ_IS is still 44 from above, so each processor must now reach that one score.
    for (const auto& c : cases) {
        usecpu(c.cpu);
        EXPECT_EQ(VORTEL_probedriver("tsk", out, dir.c_str()), 44) << c.what;
        EXPECT_EQ(std::string(out), dir + "tskz") << c.what;
    }
}

TEST_F(DriverChoice, NamedByTheEnvironment) {
    maketree({"tskz"}, true);
    // Set directly and not through env, because TearDown unsets this variable by itself. The name
    // comes back unchanged although no such driver is in the tree.
    setenv("VORTEL_DRIVERNAME", "my driver\\with odd.name", 1);
    EXPECT_STREQ(VORTEL_choosedriver(), "my driver\\with odd.name");
    // Too long to hold: refused, not cut.
    std::string longname(VORTEL_NAMESIZE, 'a');
    setenv("VORTEL_DRIVERNAME", longname.c_str(), 1);
    EXPECT_STREQ(VORTEL_choosedriver(), "");
    // One character shorter, the name fits in VORTEL_NAMESIZE together with its terminator.
    longname.pop_back();
    setenv("VORTEL_DRIVERNAME", longname.c_str(), 1);
    EXPECT_EQ(std::string(VORTEL_choosedriver()), longname);
}

TEST_F(DriverChoice, FindLibrary) {
    maketree({"tskz"}, false);
    char path[512];
    char* file = nullptr;
    // The bare driver name is turned into the library's file name. A result above 0 means found:
    // path then holds the full path and file the file name part.
    uint32_t n = VORTEL_findlibrary("tskz", sizeof path, path, &file);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::string(path), gamepath("libtskz.so"));
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file, "libtskz.so");
    // The plain file name as well.
    std::rename((treedir() + "/libtskz.so").c_str(), (treedir() + "/tskz.so").c_str());
    EXPECT_GT(VORTEL_findlibrary("tskz", sizeof path, path, &file), 0u);
    EXPECT_STREQ(file, "tskz.so");
    // A missing library and an empty name both give 0. The empty name must not match the folder
    // itself.
    EXPECT_EQ(VORTEL_findlibrary("glide2x", sizeof path, path, &file), 0u);
    EXPECT_EQ(VORTEL_findlibrary("", sizeof path, path, &file), 0u);
}

// ---------------------------------------------------------------------------
// Loading.

TEST_F(DriverChoice, LoadDriverNames) {
    maketree({"tskz", "lumscanz"}, false);
    EXPECT_EQ(VORTEL_loaddriver("tskz"), 1);
    EXPECT_EQ(VORTEL_currentbank(), 1);
    EXPECT_STREQ(VORTEL_getdrivername(), "tskz");
    plat::Module first = VORTEL_getmodule();
    ASSERT_NE(first, nullptr);

    // The environment replaces a name, except one marked with '!'.
    setenv("VORTEL_DRIVERNAME", "lumscanz", 1);
    EXPECT_EQ(VORTEL_loaddriver("tskz"), 1);
    EXPECT_STREQ(VORTEL_getdrivername(), "lumscanz");
    // The mark is taken off before loading, so the reported name is "tskz" without '!'.
    EXPECT_EQ(VORTEL_loaddriver("!tskz"), 1);
    EXPECT_STREQ(VORTEL_getdrivername(), "tskz");
    unsetenv("VORTEL_DRIVERNAME");

    // Empty: nothing loaded, after unloading.
    EXPECT_EQ(VORTEL_loaddriver(""), 0);
    // The driver that was loaded before is gone, because unloading comes ahead of the check for an
    // empty name.
    EXPECT_EQ(VORTEL_getmodule(), nullptr);
    EXPECT_EQ(VORTEL_loaddriver("!"), 0);
    // Null only unloads.
    ASSERT_EQ(VORTEL_loaddriver("tskz"), 1);
    EXPECT_EQ(VORTEL_loaddriver(nullptr), 1);
    EXPECT_EQ(VORTEL_getmodule(), nullptr);
    // The shared table of driver entries is cleared too, so nothing may call through VORTEL after
    // an unload.
    EXPECT_EQ(VORTEL.about, nullptr);
    EXPECT_TRUE(aborts.empty());
}

TEST_F(DriverChoice, LoadingKeepsBankZeroEmpty) {
    maketree({"tskz"}, false);
    ASSERT_EQ(VORTEL_loaddriver("tskz"), 1);
    // Unloading also goes back to bank 0. A load made while bank 0 is current moves to bank 1,
    // which keeps bank 0 as the one with no driver.
    VORTEL_unloaddriver();
    EXPECT_EQ(VORTEL_currentbank(), 0);
    // After an unload the next driver goes into bank 1 again.
    ASSERT_EQ(VORTEL_loaddriver("tskz"), 1);
    EXPECT_EQ(VORTEL_currentbank(), 1);
    VORTEL_selectbank(0);
    EXPECT_EQ(VORTEL.about, nullptr);
    EXPECT_EQ(VORTEL_getmodule(), nullptr);
    // A driver loaded while another bank is current goes into that bank.
    VORTEL_selectbank(3);
    ASSERT_EQ(VORTEL_loaddriver("tskz"), 1);
    EXPECT_EQ(VORTEL_currentbank(), 3);
    EXPECT_NE(VORTEL_getmodule(), nullptr);
    VORTEL_loaddriver(nullptr);
    VORTEL_selectbank(1);
    VORTEL_loaddriver(nullptr);
}

// ---------------------------------------------------------------------------
// Opening the display.

class SetMode : public DriverChoice {
  protected:
    // The log is cleared after loading, so that the tests see just the calls made from setmode on.
    void SetUp() override {
        DriverChoice::SetUp();
        maketree({"tskz"}, false);
        ASSERT_EQ(VORTEL_loaddriver("tskz"), 1);
        cleardrivercalls();
    }
    // Cuts off the opening calls, whose arguments are addresses that differ between runs. Empty if
    // no mode was set.
    static std::string modecalls() {
        // The part of the log from the mode set on.
        std::string log = drivercalls();
        size_t at = log.find("setvideomode");
        return at == std::string::npos ? "" : log.substr(at);
    }
};

TEST_F(SetMode, DefaultsOpenTheDisplay) {
    // Zeros ask for the defaults.
    ASSERT_EQ(VORTEL_setmode(0, 0, 0, 0, 0), 1);
    EXPECT_EQ(VORTEL_getmode(), 1);
    EXPECT_EQ(VORTEL_driveropen(), 1);
    EXPECT_EQ(VORTEL_windowcreated(), 1);
    // SetUp loaded the driver, so setmode did not have to, and VORTEL_shutdown will leave it
    // loaded.
    EXPECT_EQ(VORTEL_setuploaded(), 0);
    EXPECT_EQ(windowlog, "open 640x480 1;");
    std::string log = drivercalls();
    char opening[160];
    // The window goes in as state 25 and the host table as state 19 before init, while the state
    // callback follows as state 39 after it. The driver logs pointers as decimal longs, so the
    // expected text is built the same way.
    std::snprintf(
        opening, sizeof opening, "setstate 18 0;setstate 25 %ld;setstate 19 %ld;init;setstate 39 %ld;",
        long(reinterpret_cast<intptr_t>(&windowtoken)), long(reinterpret_cast<intptr_t>(VORTEL_gethost())),
        long(reinterpret_cast<intptr_t>(&WINDOW_statecallback)));
    EXPECT_EQ(log.substr(0, std::strlen(opening)), opening);
    // 640 x 480, 16 bits, 2 buffers, no depth buffer; the front buffer is read.
    EXPECT_EQ(modecalls(), "setvideomode 1 2 0;about;window 1;lockwindow;unlockwindow;window 0;");
    EXPECT_EQ(DisplayRequest.width, 640);
    EXPECT_EQ(DisplayRequest.height, 480);
    EXPECT_EQ(DisplayRequest.bpp, 16);
    EXPECT_EQ(DisplayRequest.buffers, 2);
    // The driver's own window entry has been replaced by the buffer hook, so selecting a buffer
    // passes through the WINDOW code first.
    EXPECT_EQ(VORTEL.window, &WINDOW_bufferhook);
    EXPECT_EQ(SYS_getpreboxhook(), &VORTEL_aborthook);
    EXPECT_NE(THREAD_globallock(), nullptr);

    // Locked, drawn, flipped: the pixels are in the driver's frame.
    ASSERT_EQ(VORTEL.window(VORTELBUFFER_BACK), 1);
    VORTELLOCK* lock = VORTEL.lockwindow();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->width, 640u);
    EXPECT_EQ(lock->height, 480u);
    // The stride is in bytes, so the row is found with a byte pointer before it is treated as
    // 16-bit pixels.
    auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(lock->pixels) + 10 * lock->stride);
    for (int x = 20; x < 30; ++x) row[x] = 0xF800;
    EXPECT_EQ(VORTEL.unlockwindow(lock), 1);
    EXPECT_EQ(VORTEL.pageflip(), 1);
    // Reads 12 pixels from x = 19, one more on either side than was drawn. back[0] is x = 19 and
    // must be 0, back[1] to back[10] are x = 20 to 29, and back[11] is x = 30, again 0. A shift by
    // one pixel would show.
    uint16_t back[12] = {};
    ASSERT_EQ(VORTEL.readrect(19, 10, 12, 1, back), 1);
    EXPECT_EQ(back[0], 0);
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(back[i], 0xF800) << i;
    EXPECT_EQ(back[11], 0);

    // Shut down: the driver closed, the window too; the driver stays loaded
    // since setmode did not load it.
    VORTEL_shutdown();
    EXPECT_EQ(VORTEL_getmode(), 0);
    EXPECT_EQ(VORTEL_driveropen(), 0);
    EXPECT_EQ(windowlog, "open 640x480 1;deselect;close;");
    EXPECT_NE(VORTEL_getmodule(), nullptr);
    EXPECT_EQ(SYS_getpreboxhook(), nullptr);
    EXPECT_NE(drivercalls().find("restore;"), std::string::npos);
    EXPECT_TRUE(aborts.empty());
}

// The last number of setvideomode is a depth class: 0 for none, 1 for depths 16 to 23, 2 for 24. A
// depth of 1 follows the colour depth, giving class 1 at 16 bits and 2 at 32. The request keeps
// the depth as asked, so 23 stays 23, unless a software driver without a depth buffer makes it 0.
// A size without a usable mode falls back to mode 1.
TEST_F(SetMode, DepthClassAndModeChoice) {
    struct {
        const char* what;
        const char* modes; // the driver's mode list, "" for its default
        const char* flags;
        int width, height, bpp, buffers, depth;
        int result;
        const char* call;
        int depthafter;
    } cases[] = {
        {"depth 1 at 16 bits", "", "32", 0, 0, 16, 0, 1, 1, "setvideomode 1 2 1", 1},
        {"depth 16", "", "32", 0, 0, 16, 0, 16, 1, "setvideomode 1 2 1", 16},
        {"depth 23", "", "32", 0, 0, 16, 0, 23, 1, "setvideomode 1 2 1", 23},
        {"depth 24", "", "32", 0, 0, 16, 0, 24, 1, "setvideomode 1 2 2", 24},
        {"depth 1 at 32 bits", "", "32", 0, 0, 32, 1, 1, 1, "setvideomode 3 1 2", 1},
        {"800 x 600", "", "32", 800, 600, 16, 0, 0, 1, "setvideomode 2 2 0", 0},
        {"no match: mode 1", "", "32", 1234, 777, 16, 0, 0, 1, "setvideomode 1 2 0", 0},
        {"unavailable: mode 1", "", "32", 1024, 768, 16, 0, 0, 1, "setvideomode 1 2 0", 0},
        {"software without depth", "640x480x16:1:3:0", "48", 0, 0, 16, 0, 1, 1, "setvideomode 1 2 0", 0},
        {"hardware keeps the depth", "640x480x16:1:3:0", "32", 0, 0, 16, 0, 1, 0, "setvideomode 1 2 1", 1},
        {"software, no size fits", "800x600x16:1:3:3", "48", 0, 0, 16, 0, 1, 1, "setvideomode 1 2 1", 1},
    };
    for (const auto& c : cases) {
        if (*c.modes)
            env("TSKZ_MODES", c.modes);
        else
            unsetenv("TSKZ_MODES");
        env("TSKZ_FLAGS", c.flags);
        // Set for each case, since setmode writes to the request and the previous case would
        // otherwise show through.
        DisplayRequest.depth = c.depth;
        cleardrivercalls();
        EXPECT_EQ(VORTEL_setmode(c.width, c.height, c.bpp, c.buffers, c.depth), c.result) << c.what;
        std::string calls = modecalls();
        // Compares the first call after the cut, which is the mode set itself. It is logged even
        // when the driver refuses it, so the failing case can be checked too.
        EXPECT_EQ(calls.substr(0, calls.find(';')), c.call) << c.what;
        EXPECT_EQ(DisplayRequest.depth, c.depthafter) << c.what;
        if (c.result) {
            // The request follows what is shown.
            const VORTELINFO* info = VORTEL.about();
            // The mode number indexes the driver's list directly, so mode 1 is modes[1].
            const VORTELMODE& m = info->modes[VORTEL_getmode()];
            EXPECT_EQ(DisplayRequest.width, int(m.width)) << c.what;
            EXPECT_EQ(DisplayRequest.height, int(m.height)) << c.what;
            // What the lock says: the fake's frame is 565 in every mode.
            EXPECT_EQ(DisplayRequest.bpp, 16) << c.what;
        }
        // A failed mode set leaves the driver open, so it is closed here as well. The next case
        // then opens it afresh with its own mode list and flags, without loading it again.
        VORTEL_shutdown();
        VORTEL_closedriver(1);
    }
}

TEST_F(SetMode, FailuresLeaveTheDriverLoaded) {
    // The window cannot be made.
    refuseopen = true;
    EXPECT_EQ(VORTEL_setmode(0, 0, 0, 0, 0), 0);
    EXPECT_EQ(VORTEL_getmode(), 0);
    // The window comes first: without one the driver is not initialised.
    EXPECT_EQ(drivercalls().find("init"), std::string::npos);
    refuseopen = false;

    // The board does not open: the window made for it is closed again.
    windowlog.clear();
    auto init = VORTEL.init;
    // Replaces the bound entry with one that reports failure. The original is put back below
    // because the driver stays loaded and later steps need it.
    VORTEL.init = [] { return intptr_t(0); };
    EXPECT_EQ(VORTEL_setmode(0, 0, 0, 0, 0), 0);
    EXPECT_EQ(windowlog, "open 640x480 1;close;");
    EXPECT_EQ(VORTEL_windowcreated(), 0);
    VORTEL.init = init;

    // The mode cannot be set.
    env("TSKZ_MODES", "640x480x16:1:1:1");
    EXPECT_EQ(VORTEL_setmode(0, 0, 0, 0, 0), 0);
    EXPECT_EQ(VORTEL_getmode(), 0);
    // Unlike a failed init, a refused mode leaves the driver open, and the caller has to close it.
    EXPECT_EQ(VORTEL_driveropen(), 1);
    EXPECT_NE(VORTEL_getmodule(), nullptr);
    // As start-up does before its next attempt.
    VORTEL_closedriver(0);
    VORTEL_shutdown();
    EXPECT_EQ(VORTEL_driveropen(), 0);
    EXPECT_EQ(VORTEL_windowcreated(), 1);
    unsetenv("TSKZ_MODES");
    EXPECT_EQ(VORTEL_setmode(0, 0, 0, 0, 0), 1);
}

TEST_F(SetMode, WindowedRecreatesTheWindow) {
    // No fullscreen flag, so the display opens in a window. The driver learns this through state
    // 18, which is 1 here and 0 for full screen.
    DisplayRequest.flags = 0;
    ASSERT_EQ(VORTEL_setmode(0, 0, 0, 0, 0), 1);
    EXPECT_NE(drivercalls().find("setstate 18 1;"), std::string::npos);
    EXPECT_EQ(windowlog, "open 640x480 0;");
    // Open again: the window is made anew.
    EXPECT_EQ(VORTEL_openwindow(1), 1);
    EXPECT_EQ(windowlog, "open 640x480 0;close;open 640x480 0;");
    // Full screen takes the window that is there.
    EXPECT_EQ(VORTEL_openwindow(0), 1);
    EXPECT_EQ(windowlog, "open 640x480 0;close;open 640x480 0;");
}

// Two hooks take turns. While just the driver is open, VORTEL_abortdriver closes it and the
// window. Once a mode is set, VORTEL_aborthook takes over and acts according to the calling
// thread. Both return a lock the caller must leave, or null if there is none.
TEST_F(SetMode, AbortHooks) {
    ASSERT_EQ(VORTEL_openwindow(0), 1);
    EXPECT_EQ(SYS_getpreboxhook(), &VORTEL_abortdriver);
    EXPECT_EQ(VORTEL_abortdriver(), nullptr);
    EXPECT_EQ(VORTEL_driveropen(), 0);
    EXPECT_EQ(windowlog, "open 640x480 1;close;");
    EXPECT_EQ(SYS_getpreboxhook(), nullptr);

    ASSERT_EQ(VORTEL_setmode(0, 0, 0, 0, 0), 1);
    ASSERT_EQ(SYS_getpreboxhook(), &VORTEL_aborthook);
    // Off the game thread: the global lock, entered, and the window minimised.
    LOCK* got = nullptr;
    // The hook returns with the lock entered by this thread, so this same thread has to leave it.
    // After the join, got can be read without further locking.
    std::thread other([&] {
        got = VORTEL_aborthook();
        if (got) LOCK_leave(got);
    });
    other.join();
    EXPECT_EQ(got, THREAD_globallock());
    EXPECT_NE(got, nullptr);
    EXPECT_EQ(minimised, &windowtoken);
    // From another thread the display is left running. The same hook called from the game thread
    // below shuts it down instead.
    EXPECT_EQ(VORTEL_getmode(), 1);
    // On the game thread: the display shut down.
    EXPECT_EQ(VORTEL_aborthook(), nullptr);
    EXPECT_EQ(VORTEL_getmode(), 0);
    EXPECT_EQ(VORTEL_driveropen(), 0);
    EXPECT_EQ(SYS_getpreboxhook(), nullptr);
}

TEST_F(SetMode, ShutdownUnloadsWhatSetmodeLoaded) {
    // Nothing loaded: setmode loads the last driver by name.
    VORTEL_loaddriver(nullptr);
    ASSERT_EQ(VORTEL_setmode(0, 0, 0, 0, 0), 1);
    // Records that setmode did the loading, which is what makes the shutdown below unload the
    // driver as well.
    EXPECT_EQ(VORTEL_setuploaded(), 1);
    EXPECT_EQ(VORTEL_currentbank(), 1);
    EXPECT_STREQ(VORTEL_getdrivername(), "tskz");
    VORTEL_shutdown();
    EXPECT_EQ(VORTEL_getmodule(), nullptr);
    EXPECT_EQ(VORTEL_setuploaded(), 0);
    // And again: the driver goes back into bank 1.
    ASSERT_EQ(VORTEL_setmode(0, 0, 0, 0, 0), 1);
    EXPECT_EQ(VORTEL_currentbank(), 1);
    EXPECT_EQ(VORTEL.window, &WINDOW_bufferhook);
}

// The window made and closed by the library's window thread.
TEST_F(SetMode, OnTheWindowThread) {
    // Removes the fakes that SetUp installed, so windowlog stays empty here and the handle comes
    // from GRAPH.
    VORTEL_resetwindowcalls();
    GRAPH_settitle("driver choice test");
    DisplayRequest.flags = 0;
    ASSERT_EQ(VORTEL_setmode(0, 0, 0, 0, 0), 1);
    plat::Hwnd hwnd = GRAPH_gethwnd();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(VORTEL_windowcreated(), 1);
    char handed[64];
    std::snprintf(handed, sizeof handed, "setstate 25 %ld;", long(reinterpret_cast<intptr_t>(hwnd)));
    EXPECT_NE(drivercalls().find(handed), std::string::npos);
    // The host table answers with the same window.
    EXPECT_EQ(VORTEL_gethost()->gethwnd(), hwnd);
    VORTEL_shutdown();
    EXPECT_EQ(GRAPH_gethwnd(), nullptr);
    EXPECT_EQ(VORTEL_windowcreated(), 0);
}

// The older entries: the size and depth given, buffers and depth buffer from
// the request; the hidden buffer selected through the driver.
TEST_F(SetMode, OlderEntries) {
    // GLUE_setmode has no arguments for these two, so they are read from here. One buffer and
    // depth 1 at 32 bits give "setvideomode 3 1 2", the same as the matching row in
    // DepthClassAndModeChoice.
    DisplayRequest.buffers = 1;
    DisplayRequest.depth = 1;
    ASSERT_EQ(GLUE_setmode(640, 480, 32), 1);
    EXPECT_EQ(modecalls().substr(0, 19), "setvideomode 3 1 2;");
    cleardrivercalls();
    EXPECT_EQ(GLUE_selecthidden(), 1);
    EXPECT_EQ(GLUE_sethidden(), 1);
    // Both entries select buffer 2, each with one call to the driver.
    EXPECT_EQ(drivercalls(), "window 2;window 2;");
    EXPECT_EQ(GLUE_identity(-12345), -12345);
    GLUE_shutdown();
    EXPECT_EQ(VORTEL_getmode(), 0);
}

TEST_F(DriverChoice, MoveVideoWindowIsAStub) {
    // The stub reports through the abort hook. As recordabort returns, the call comes back with 0
    // and the message can be compared.
    EXPECT_EQ(movevideowindow(nullptr, nullptr, 1, 2, 3), 0);
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_EQ(aborts[0], "movevideowindow - STUBBED.  REQUIRES LIBRARY WORK.\n");
}

// A fresh process has bound no driver: setmode asks for the home driver.
TEST(DriverChoiceDeathTest, FreshProcessLoadsTheHomeDriver) {
    // This style starts the test program again for the child instead of just forking. A fork would
    // inherit the driver name remembered from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The fixture does not run here, so the child builds its own tree and sets the window calls
    // itself. It passes if it exits with 0 and its error output matches the pattern, where the
    // leading 1 is the result of setmode. The name is reported as "tskz.dll" although the file in
    // the tree is libtskz.so.
    EXPECT_EXIT(
        {
            maketree({"tskz"}, false);
            VORTEL_windowcalls.open = fakeopen;
            VORTEL_windowcalls.gethwnd = fakehwnd;
            VORTEL_windowcalls.close = fakeclose;
            int ok = VORTEL_setmode(0, 0, 0, 0, 0);
            std::fprintf(stderr, "%d %s\n", ok, VORTEL_getdrivername());
            std::fflush(stderr);
            VORTEL_shutdown();
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "1 tskz.dll");
}

} // namespace

// ---------------------------------------------------------------------------
// Over the build's own folder: our driver and rasteriser.

class OurDriver : public DriverChoice {
  protected:
    // The base part runs first, so its TearDown finds everything it expects even when the test is
    // skipped. That TearDown removes treedir(), not the game folder used here.
    void SetUp() override {
        DriverChoice::SetUp();
        // The build puts the tests beside the game folder.
        const char* env = std::getenv("HOCKEY_GAME_DIR");
        std::string folder = env ? env : (stdfs::path(testsdir()).parent_path() / "game").string();
        if (!stdfs::exists(stdfs::path(folder) / "libbrenka2z.so")) GTEST_SKIP() << "no game folder";
        const char* game = folder.c_str();
        ASSERT_TRUE(plat::set_game_dir(game));
        char full[512];
        plat::full_path((std::string(game) + "/x").c_str(), sizeof full, full, nullptr);
        prefix = full;
        // Drops the "x", as treeprefix does, and leaves the folder with its separator.
        prefix.pop_back();
    }
    std::string prefix;
};

TEST_F(OurDriver, TheChoiceFindsIt) {
    // The rasteriser stands for the board library, so the board's driver
    // comes first; there is no build of it for one processor, so the "z" one.
    EXPECT_EQ(std::string(VORTEL_choosedriver()), prefix + "brenka2z");
    char out[VORTEL_NAMESIZE];
    // The processor from SetUp has SSE, so this also goes from the "s" build back to "z".
    EXPECT_EQ(VORTEL_probedriver("tsk", out, prefix.c_str()), 100);
    EXPECT_EQ(std::string(out), prefix + "tskz");
    EXPECT_EQ(VORTEL_getmodule(), nullptr);
}

TEST_F(OurDriver, DisplayOpensDrawsAndFlips) {
    // The choice includes the folder, so this loads by a full name where the other tests use a
    // bare one.
    ASSERT_EQ(VORTEL_loaddriver(VORTEL_choosedriver()), 1);
    ASSERT_EQ(VORTEL_setmode(0, 0, 0, 0, 0), 1);
    EXPECT_EQ(VORTEL_getmode(), 1);
    EXPECT_EQ(DisplayRequest.width, 640);
    EXPECT_EQ(DisplayRequest.height, 480);
    EXPECT_EQ(DisplayRequest.bpp, 16);

    // Drawn into the hidden buffer, shown by the flip.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_NE(VORTEL.window(pass == 0 ? VORTELBUFFER_BACK : VORTELBUFFER_FRONT), 0);
        VORTELLOCK* lock = VORTEL.lockwindow();
        ASSERT_NE(lock, nullptr);
        EXPECT_EQ(lock->width, 640u);
        EXPECT_EQ(lock->format, 4u);
        auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(lock->pixels) + 100 * lock->stride);
        if (pass == 0) {
            // In 565 the left half is pure green and the right half pure blue. The second pass
            // reads both ends of the row and the two pixels at the border, 319 and 320, so a
            // shifted or swapped row would be noticed.
            for (int x = 0; x < 640; ++x) row[x] = x < 320 ? 0x07E0 : 0x001F;
        } else {
            EXPECT_EQ(row[0], 0x07E0);
            EXPECT_EQ(row[319], 0x07E0);
            EXPECT_EQ(row[320], 0x001F);
            EXPECT_EQ(row[639], 0x001F);
        }
        EXPECT_NE(VORTEL.unlockwindow(lock), 0);
        // The buffer is deselected after unlocking, before the flip.
        VORTEL.window(0);
        if (pass == 0) {
            EXPECT_EQ(VORTEL.pageflip(), 1);
        }
    }

    VORTEL_shutdown();
    EXPECT_EQ(VORTEL_getmode(), 0);
    EXPECT_TRUE(aborts.empty());
}
