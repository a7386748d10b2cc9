// The background file loader, the load table and tagged allocation, on real
// files through the file-device threads.
#include "shell/loader/fileloader.h"
#include "sys/tests/test_pool.h"
#include "shell/loader/loadtable.h"
#include "shell/loader/tagged.h"
#include "shell/tests/shell_fixture.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"
#include "sys/pack/pack.h"
#include "sys/thread/thread.h"
#include "sys/timer/timer.h"
#include "tools/mkdata/lib/pack.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

using namespace shelltest;

namespace {

// Bytes that give away misplaced data: 131 is odd, so the first term runs through all 256 values,
// and i >> 9 shifts the sequence by one every 512 bytes. With seed 1, byte 0 is 7 and byte 512 is
// 8, so a block put in its neighbour's place fails the memcmp.
std::string pattern(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = char((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return s;
}

// Runs the polled timer tasks on the calling thread until done() holds. done() is asked before the
// deadline is looked at, so a condition that already holds returns true without polling; false
// means that ms milliseconds went by.
bool pump_until(const std::function<bool()>& done, int ms = 10000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        TIMER_polltasks(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Loader : public ShellTest {
  protected:
    std::string base, prefix;
    void SetUp() override {
        ShellTest::SetUp();
        // A function-local static, so the start-up runs once per process and later tests only
        // check its stored result. A test that stops the file system therefore has to start it
        // again itself.
        static bool started = [] {
            THREAD_init(0);
            TEST_MemPool();
            GAMEFILE_InitFileSystem();
            return FILESYS_isinitialized() != 0;
        }();
        ASSERT_TRUE(started);
        // The timer may already be running from an earlier test in the same process; a frequency
        // of 0 means that it is not.
        if (!TIMER_getfrequency()) TIMER_init(120);
        // Both folders end in '/', since the loader puts the requested name straight behind them.
        base = dir + "/game/";
        prefix = dir + "/cd/";
        stdfs::create_directories(base);
        stdfs::create_directories(prefix);
    }
};

TEST_F(Loader, LoadsWholeFilesFoundHereOrUnderThePrefix) {
    const std::string big = pattern(100000, 1), small = pattern(10, 2);
    spit(base + "gamedata/anims.viv", big);
    spit(prefix + "only_on_cd.bin", small);
    spit(base + "empty.bin", "");
    CFileLoader loader(base.c_str(), prefix.c_str());
    auto* a = loader.Request("gamedata/anims.viv");
    auto* b = loader.Request("only_on_cd.bin", 1);
    auto* c = loader.Request("nowhere.bin");
    auto* d = loader.Request("empty.bin");
    ASSERT_TRUE(a && b && c && d);
    // The lookup ignores case and finds a request whether or not its load has ended.
    EXPECT_EQ(loader.Find("GAMEDATA/ANIMS.VIV"), a);
    EXPECT_EQ(loader.Find("gamedata/other.viv"), nullptr);
    // Wait also returns for the requests that fail, so the missing and the empty file cannot hang
    // the loop.
    for (auto* r : {a, b, c, d}) loader.Wait(r);
    ASSERT_EQ(a->State(), CFileLoader::LOADED);
    ASSERT_EQ(a->Size(), int(big.size()));
    EXPECT_EQ(std::memcmp(a->Data(), big.data(), big.size()), 0);
    ASSERT_EQ(b->State(), CFileLoader::LOADED);
    EXPECT_EQ(b->path, prefix + "only_on_cd.bin");
    EXPECT_EQ(std::memcmp(b->Data(), small.data(), small.size()), 0);
    EXPECT_EQ(c->State(), CFileLoader::FAILED);
    EXPECT_EQ(c->Data(), nullptr);
    // A file of zero bytes ends like a missing one: FAILED, with no data pointer.
    EXPECT_EQ(d->State(), CFileLoader::FAILED);
    EXPECT_EQ(d->Data(), nullptr);
    // Failed slots take new requests; loaded ones keep their data.
    EXPECT_TRUE(CFileLoader::IsReusable(c));
    EXPECT_FALSE(CFileLoader::IsReusable(a));
    // Measured while the loaded requests still hold their buffers, so that the cancel has to give
    // memory back to the pool for the total to rise.
    int before = MEM_totalfree();
    loader.CancelAll();
    EXPECT_GT(MEM_totalfree(), before);
    EXPECT_EQ(a->State(), CFileLoader::FREE);
    EXPECT_EQ(a->Data(), nullptr);
}

TEST_F(Loader, TenSlotsOnly) {
    spit(base + "f.bin", pattern(1000, 3));
    CFileLoader loader(base.c_str(), prefix.c_str());
    CFileLoader::LoadRequest* r[10];
    // The same name may be requested repeatedly; each request takes a slot of its own instead of
    // sharing the earlier one.
    for (auto*& x : r) ASSERT_NE(x = loader.Request("f.bin"), nullptr);
    EXPECT_EQ(loader.Request("f.bin"), nullptr);
    // Priorities count down from 255 as the requests come in, so the tenth has 255 - 9 = 246.
    EXPECT_EQ(r[0]->priority.load(), 255);
    EXPECT_EQ(r[9]->priority.load(), 246);
    for (auto* x : r) loader.Wait(x);
    EXPECT_EQ(loader.Request("f.bin"), nullptr); // loaded slots stay taken
    loader.CancelAll();
    EXPECT_NE(loader.Request("f.bin"), nullptr);
}

// The device held at priority 0: only urgent work runs, so the request waits
// at its first step until Wait makes it urgent; then it reads 128 KB chunks.
intptr_t wait_under_hold(int, intptr_t arg) {
    auto* loader = reinterpret_cast<CFileLoader*>(arg);
    auto* r = loader->Find("big.bin");
    // Time enough for a file thread to move the request on if the hold did not work; the two
    // checks below would then see another state or chunk size.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(r->State(), CFileLoader::EXISTS_RUNNING);
    EXPECT_EQ(r->chunk, CFileLoader::FIRSTCHUNK);
    loader->Wait(r);
    return r->State();
}

TEST_F(Loader, WaitMakesTheRequestUrgent) {
    // 400000 bytes take four reads of 128 KB: three full ones make 393216, and the last brings
    // 6784.
    const std::string big = pattern(400000, 4);
    spit(base + "big.bin", big);
    CFileLoader loader(base.c_str(), prefix.c_str());
    // Held before the request, so that not even its first step runs.
    std::string path = base + "big.bin";
    // The device is looked up from the file's own path, so that the hold falls on the one the
    // loader will use.
    int device = FILESYS_namedevice(path.c_str());
    // Captures nothing, so that it converts to a plain function pointer; the loader travels in the
    // integer argument instead.
    auto start = [](int, intptr_t arg) -> intptr_t {
        auto* l = reinterpret_cast<CFileLoader*>(arg);
        l->Request("big.bin");
        return wait_under_hold(0, arg);
    };
    // FILESYS_atomic passes on the callback's result, here the request's state after Wait. LOADED
    // shows that the load finished while the device was still held.
    EXPECT_EQ(FILESYS_atomic(start, device, 0, reinterpret_cast<intptr_t>(&loader)), CFileLoader::LOADED);
    auto* r = loader.Find("big.bin");
    EXPECT_EQ(r->chunk, CFileLoader::WAITCHUNK);
    EXPECT_EQ(r->priority.load(), 0);
    EXPECT_EQ(std::memcmp(r->Data(), big.data(), big.size()), 0);
}

TEST_F(Loader, StateTable) {
    CFileLoader loader(base.c_str(), prefix.c_str());
    auto* r = loader.Slot(0);
    struct Case {
        int from, to, result;
    };
    // op 0 throughout: a cancel has nothing to cancel and only moves the state.
    const Case cases[] = {
        {-10, 0, 0},  {12, 0, 0},   {2, 0, 2},    {9, 1, 1},   {10, 1, 1},  {11, 1, 11}, {1, 2, 2},
        {3, 2, 3},    {10, 3, 3},   {4, 3, 4},    {3, 4, 4},   {5, 4, 5},   {4, 5, 5},   {5, 6, 6},
        {6, 7, 7},    {10, 7, 11},  {7, 8, 8},    {6, 8, 6},   {4, 9, 9},   {0, 10, 10}, {8, 10, 10},
        {1, 10, 11},  {7, 10, 11},  {12, 10, 11}, {9, 10, 10}, {5, 11, 11}, {3, 12, 12}, {8, -10, -10},
        {3, -10, 11}, {9, -10, 9},  {12, -10, -10},
    };
    for (const Case& c : cases) {
        // Stored directly, past SetState's rules, so that no row depends on the result of the row
        // before.
        r->state.store(c.from);
        loader.SetState(r, c.to);
        EXPECT_EQ(r->State(), c.result) << c.from << " -> " << c.to;
    }
    // The last row leaves -10 in the slot; it goes back to FREE before the loader is destroyed.
    r->state.store(CFileLoader::FREE);
}

TEST_F(Loader, LoadTableHandsOverThroughThePeriodicTask) {
    // The data builder's archives of the built game, and a packed file.
    const char* gamedir = std::getenv("HOCKEY_GAME_DIR");
    ASSERT_TRUE(gamedir);
    std::string archive = std::string(gamedir) + "/GAMEDATA/ARENAPC.VIV";
    ASSERT_TRUE(stdfs::exists(archive));
    const std::string plain = pattern(50000, 5);
    std::vector<uint8_t> raw(plain.begin(), plain.end());
    auto packed = mkdata::pack_lz(raw);
    spit(base + "packed.bin", std::string(packed.begin(), packed.end()));

    // Static because the callback captures nothing and can reach only such variables. They are
    // reset below, as they would keep their counts if the test ran again in the same process.
    static int calls;
    static int oks;
    calls = oks = 0;
    void* whole = nullptr;
    void* unpacked = nullptr;
    auto cb = [](int ok, void*) {
        calls++;
        oks += ok;
    };
    ASSERT_EQ(LOADTABLE_Load(archive.c_str(), &whole, cb, 0), 1);
    ASSERT_EQ(LOADTABLE_Load((base + "packed.bin").c_str(), &unpacked, cb, 1), 1);
    // This load is bound to fail, so it needs no place for a result; its callback still comes,
    // with ok 0.
    ASSERT_EQ(LOADTABLE_Load((base + "missing.bin").c_str(), nullptr, cb, 0), 1);
    // No task has been polled yet, so all three entries are still queued, however far the file
    // threads have got.
    EXPECT_EQ(LOADTABLE_Queued(), 3);
    ASSERT_TRUE(pump_until([] { return calls == 3; }));
    EXPECT_EQ(oks, 2);
    EXPECT_EQ(LOADTABLE_Queued(), 0);
    ASSERT_TRUE(whole && unpacked);
    // At least the file's size, as a pool block may be larger than what was asked for.
    EXPECT_EQ(MEM_blocksize(whole) >= int(stdfs::file_size(archive)), true);
    EXPECT_EQ(std::memcmp(whole, shelltest::slurp(archive).data(), stdfs::file_size(archive)), 0);
    EXPECT_EQ(std::memcmp(unpacked, plain.data(), plain.size()), 0);
    // The buffers belong to the caller once they are handed over.
    MEM_free(whole);
    MEM_free(unpacked);
}

// Requests whose operations wait behind a held device are cancelled at once
// instead of being waited for.
TEST_F(Loader, CancelAllCancelsOperationsStillQueued) {
    spit(base + "queued.bin", pattern(100000, 5));
    CFileLoader loader(base.c_str(), prefix.c_str());
    std::string path = base + "queued.bin";
    auto held = [](int, intptr_t arg) -> intptr_t {
        auto* l = reinterpret_cast<CFileLoader*>(arg);
        for (int i = 0; i < 3; i++) l->Request("queued.bin");
        l->CancelAll();
        int free = 0;
        // Counts all slots, not just the three requested, so the expected result is the full
        // SLOTS.
        for (int i = 0; i < CFileLoader::SLOTS; i++) free += l->Slot(i)->State() == CFileLoader::FREE;
        return free;
    };
    EXPECT_EQ(FILESYS_atomic(held, FILESYS_namedevice(path.c_str()), 0, reinterpret_cast<intptr_t>(&loader)),
              CFileLoader::SLOTS);
}

// Requests still reading when the file system stops can never finish: the
// cancel frees them without waiting.
TEST_F(Loader, CancelAllAfterTheFileSystemStoppedDoesNotWait) {
    spit(base + "long.bin", pattern(1 << 20, 6));
    CFileLoader loader(base.c_str(), prefix.c_str());
    for (int i = 0; i < CFileLoader::SLOTS; i++) ASSERT_NE(loader.Request("long.bin"), nullptr);
    GAMEFILE_ShutdownFileSystem();
    int unfinished = 0;
    // A nonzero op marks a slot whose file operation was started and never completed.
    for (int i = 0; i < CFileLoader::SLOTS; i++) unfinished += loader.Slot(i)->op.load() != 0;
    EXPECT_GT(unfinished, 0); // ten files of 1 MB in 16 KB reads: some were still in flight
    loader.CancelAll();
    for (int i = 0; i < CFileLoader::SLOTS; i++) {
        EXPECT_EQ(loader.Slot(i)->State(), CFileLoader::FREE) << i;
        EXPECT_EQ(loader.Slot(i)->Data(), nullptr) << i;
    }
    // The fixture starts the file system only once per process, so the tests that follow need it
    // running again.
    GAMEFILE_InitFileSystem();
    ASSERT_TRUE(FILESYS_isinitialized());
}

TEST_F(Loader, FileSystemStopsAndStartsAgain) {
    GAMEFILE_ShutdownFileSystem();
    EXPECT_FALSE(FILESYS_isinitialized());
    GAMEFILE_InitFileSystem();
    EXPECT_TRUE(FILESYS_isinitialized());
    spit(base + "again.bin", "abc");
    CFileLoader loader(base.c_str(), prefix.c_str());
    auto* r = loader.Request("again.bin");
    loader.Wait(r);
    EXPECT_EQ(r->State(), CFileLoader::LOADED);
}

TEST(Tagged, BlocksComeAndGo) {
    TEST_MemPool();
    // Taken before the first block, so that the last check can ask for exactly this total and
    // notice any bytes left behind.
    int before = MEM_totalfree();
    void* a = TaggedNew(1000);
    void* b = TaggedNewArray(5000);
    ASSERT_TRUE(a && b);
    // Strictly less than before - 6000: the two blocks cost more than their 1000 + 5000 bytes.
    EXPECT_LT(MEM_totalfree(), before - 6000);
    TaggedDelete(a);
    TaggedDelete(b);
    TaggedDelete(nullptr);
    EXPECT_EQ(MEM_totalfree(), before);
    char name[64];
    // Only the low 32 bits go into the name: 0x12345678abcdef becomes 0x78abcdef.
    TaggedName(reinterpret_cast<void*>(uintptr_t(0x12345678abcdef)), name, sizeof name);
    EXPECT_STREQ(name, "0x78abcdef");
}

} // namespace
