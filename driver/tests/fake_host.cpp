/*
 * Stands in for the host process: loads the driver, runs a message queue on a window thread and
 * records what the driver reports. A message enters through plat_window_postmessage, waits in the
 * FakeWindow's queue and reaches the handler that the driver registered through the host table.
 * The Host statics are shared by the table's callbacks and the exported window functions, so
 * Host::window must be set before either can reach a window. Tests follow progress through atomic
 * counters.
 */
#include "driver/tests/fake_host.h"

#include "platform/fs/fs.h"

#include <chrono>
#include <dlfcn.h>
#include <string>

namespace drvtest {

namespace {
template <class F>
F bind(plat::Module m, const char* name) {
    // A symbol that isn't found gives a null pointer here, so callers can test an entry before
    // using it.
    return reinterpret_cast<F>(plat::module_symbol(m, name));
}

// Polls once a millisecond and gives up after 20 seconds. The test is "at least n", so with v
// already at 3, waiting for 2 returns true at once.
bool waitFor(const std::atomic<int>& v, int n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (v.load() < n) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
} // namespace

Driver::Driver(const char* name) {
    plat::set_game_dir(DRIVER_GAME_DIR);
    module = plat::module_load(name);
    // After a failed load every entry keeps its null default; tests check module first.
    if (!module) return;
    about = bind<VORTEL_about_fn>(module, "_VORTEL_about@0");
    is = bind<VORTEL_void_fn>(module, "_VORTEL_is@0");
    init = bind<VORTEL_void_fn>(module, "_VORTEL_init@0");
    restore = bind<VORTEL_void_fn>(module, "_VORTEL_restore@0");
    selectdisplay = bind<VORTEL_int_fn>(module, "_VORTEL_selectdisplay@4");
    setvideomode = bind<VORTEL_setvideomode_fn>(module, "_VORTEL_setvideomode@12");
    setstate = bind<VORTEL_setstate_fn>(module, "_VORTEL_setstate@8");
    getstate = bind<VORTEL_getstate_fn>(module, "_VORTEL_getstate@4");
    lockwindow = bind<VORTEL_lockwindow_fn>(module, "_VORTEL_lockwindow@0");
    unlockwindow = bind<VORTEL_unlockwindow_fn>(module, "_VORTEL_unlockwindow@4");
}

Driver::~Driver() {
    // The bound entries must not be called after this, so a restore has to come earlier.
    if (module) plat::module_free(module);
}

Glide::Glide() {
    std::string path = DRIVER_GAME_DIR; // appended, not concatenated: GCC 12 warns of a false overrun
    path += "/libglide3x.so";
    // Opening a library file that is already loaded yields the same instance with one more
    // reference, which the destructor's dlclose gives back.
    lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib) grGet = reinterpret_cast<plat::glide3::fn::grGet>(dlsym(lib, "_grGet$12"));
}

Glide::~Glide() {
    if (lib) dlclose(lib);
}

bool Glide::viewport(int* w, int* h) const {
    int32_t v[4] = {};
    // On failure the caller's w and h are left untouched.
    if (!grGet || !grGet(plat::glide3::kGetViewport, sizeof v, v)) return false;
    *w = v[2], *h = v[3];
    return true;
}

FakeWindow::FakeWindow(bool ownThread) {
    // No thread starts in this case, so posted messages stay queued and waitHandled for a further
    // message would time out.
    if (ownThread) {
        owner_ = std::this_thread::get_id();
        return;
    }
    // The new thread's run() needs this mutex first, so it cannot read owner_ before it is
    // assigned below.
    std::lock_guard<std::mutex> hold(m_);
    thread_ = std::thread([this] { run(); });
    owner_ = thread_.get_id();
}

FakeWindow::~FakeWindow() {
    {
        std::lock_guard<std::mutex> hold(m_);
        quit_ = true;
    }
    cv_.notify_all();
    // Joined after the mutex is released, because run() must take it again to see quit_. Messages
    // still queued are dropped.
    if (thread_.joinable()) thread_.join();
}

void FakeWindow::pause(bool on) {
    {
        std::lock_guard<std::mutex> hold(m_);
        // A handler already running finishes; only the taking of the next message is held back.
        paused_ = on;
    }
    cv_.notify_all();
}

bool FakeWindow::waitPosted(int n) {
    return waitFor(posted, n);
}
bool FakeWindow::waitHandled(int n) {
    return waitFor(handled, n);
}

int FakeWindow::post(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    {
        std::lock_guard<std::mutex> hold(m_);
        queue_.push_back(Msg{message, wparam, lparam});
    }
    // Counted after the push, so a waiter that sees n knows those messages were queued. The window
    // thread may already have handled them by then.
    ++posted;
    cv_.notify_all();
    return 1;
}

int FakeWindow::isOwnThread() const {
    std::lock_guard<std::mutex> hold(m_);
    return std::this_thread::get_id() == owner_ ? 1 : 0;
}

intptr_t FakeWindow::setHandler(uint32_t message, void* handler) {
    std::lock_guard<std::mutex> hold(m_);
    // A later handler for the same message replaces the earlier one.
    handlers_[message] = reinterpret_cast<VORTELMSGHANDLER>(handler);
    return 1;
}

void FakeWindow::run() {
    std::unique_lock<std::mutex> hold(m_);
    for (;;) {
        // quit_ is tested apart from paused_, so a paused window can still be destroyed.
        cv_.wait(hold, [this] { return quit_ || (!paused_ && !queue_.empty()); });
        if (quit_) return;
        const Msg msg = queue_.front();
        queue_.pop_front();
        auto it = handlers_.find(msg.message);
        VORTELMSGHANDLER h = it == handlers_.end() ? nullptr : it->second;
        const bool onOwner = std::this_thread::get_id() == owner_;
        // The handler runs unlocked, since it may call post, setHandler or isOwnThread, which take
        // the same mutex.
        hold.unlock();
        if (h) {
            // Stays -1 in lastResult if the handler writes no result.
            intptr_t result = -1;
            h(nullptr, this, msg.message, msg.wparam, msg.lparam, &result);
            if (onOwner) ++ranOnWindowThread;
            lastResult = result;
        }
        // Raised last, and also for messages without a handler. After waitHandled succeeds,
        // lastResult is already stored.
        ++handled;
        hold.lock();
    }
}

FakeWindow* Host::window = nullptr;
std::atomic<int> Host::lockDepth{0};
std::atomic<int> Host::lockEnters{0};
std::mutex Host::sinkLock;
std::vector<std::pair<int, std::string>> Host::messages;
std::mutex Host::stateLock;
std::vector<std::pair<uint32_t, intptr_t>> Host::states;

namespace {
void* gethwnd() {
    return Host::window;
}
intptr_t sethandler(uint32_t message, VORTELMSGHANDLER handler) {
    return Host::window ? Host::window->setHandler(message, reinterpret_cast<void*>(handler)) : 0;
}
// Only counts and blocks nobody: balanced calls bring lockDepth back to 0, while lockEnters keeps
// growing until reset.
intptr_t globallock(int enter) {
    if (enter) {
        ++Host::lockDepth;
        ++Host::lockEnters;
    } else {
        --Host::lockDepth;
    }
    return 1;
}
void message(int kind, const char* text) {
    std::lock_guard<std::mutex> hold(Host::sinkLock);
    Host::messages.emplace_back(kind, text ? text : "");
}
} // namespace

VORTELHOST Host::table() {
    VORTELHOST h{};
    h.gethwnd = gethwnd;
    h.setmessagehandler = sethandler;
    h.globallock = globallock;
    h.message = message;
    return h;
}

void Host::stateCallback(uint32_t state, intptr_t value) {
    std::lock_guard<std::mutex> hold(stateLock);
    states.emplace_back(state, value);
}

// Returns a copy in order of arrival, so back() is the latest report and the caller needs no lock
// to read it.
std::vector<std::pair<uint32_t, intptr_t>> Host::reported(uint32_t state) {
    std::lock_guard<std::mutex> hold(stateLock);
    std::vector<std::pair<uint32_t, intptr_t>> out;
    for (const auto& s : states)
        if (s.first == state) out.push_back(s);
    return out;
}

// Forgets the window without destroying it; set Host::window after this call, not before.
void Host::reset() {
    window = nullptr;
    lockDepth = 0;
    lockEnters = 0;
    {
        std::lock_guard<std::mutex> hold(sinkLock);
        messages.clear();
    }
    std::lock_guard<std::mutex> hold(stateLock);
    states.clear();
}

} // namespace drvtest

// The window functions the driver looks up in its host process.
using drvtest::Host;

// C linkage and default visibility keep the plain name available for lookup at run time.
extern "C" __attribute__((visibility("default"))) int
plat_window_postmessage(void* hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (!Host::window || hwnd != Host::window) return 0;
    return Host::window->post(message, wparam, lparam);
}

extern "C" __attribute__((visibility("default"))) int plat_window_isownthread(void* hwnd) {
    // -1 marks an unknown window, apart from 0 for a thread that doesn't own it.
    if (!Host::window || hwnd != Host::window) return -1;
    return Host::window->isOwnThread();
}

extern "C" __attribute__((visibility("default"))) int plat_window_setforeground(void* hwnd) {
    return Host::window && hwnd == Host::window;
}

// A lookup by name checks no types, so a signature that drifts from the driver's is caught here at
// compile time.
static_assert(std::is_same_v<decltype(&plat_window_postmessage), VORTEL_winsys_postmessage_fn>);
static_assert(std::is_same_v<decltype(&plat_window_isownthread), VORTEL_winsys_isownthread_fn>);
static_assert(std::is_same_v<decltype(&plat_window_setforeground), VORTEL_winsys_setforeground_fn>);
