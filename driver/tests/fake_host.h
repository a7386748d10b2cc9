// A host for the driver tests: the driver loaded by name through the module
// layer, a host table, and a stand-in for the window thread with its message
// queue and handler table (host service 2).
#pragma once
#include "gfx/vortel/vortel_iface.h"
#include "gfx/vortel/vortel_winsys.h"
#include "platform/glide3/glide3_abi.h"
#include "platform/module/module.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace drvtest {

// The driver's entry points as the host binds them.
struct Driver {
    plat::Module module = nullptr;
    VORTEL_about_fn about = nullptr;
    VORTEL_void_fn is = nullptr, init = nullptr, restore = nullptr;
    VORTEL_int_fn selectdisplay = nullptr;
    VORTEL_setvideomode_fn setvideomode = nullptr;
    VORTEL_setstate_fn setstate = nullptr;
    VORTEL_getstate_fn getstate = nullptr;
    VORTEL_lockwindow_fn lockwindow = nullptr;
    VORTEL_unlockwindow_fn unlockwindow = nullptr;

    explicit Driver(const char* name);
    ~Driver();
    void* symbol(const char* name) const { return plat::module_symbol(module, name); }
};

// The rasteriser library, opened beside the driver: the same instance the
// driver uses, to look at what it was asked to do.
struct Glide {
    void* lib = nullptr;
    plat::glide3::fn::grGet grGet = nullptr;
    Glide();
    ~Glide();
    // The open window's size; false when none is open.
    bool viewport(int* w, int* h) const;
};

// The window and its thread. With `ownThread` the calling thread owns the
// window and nothing runs its queue.
class FakeWindow {
  public:
    explicit FakeWindow(bool ownThread);
    ~FakeWindow();
    void pause(bool on);
    // Waits until n messages have been posted / handled (bounded).
    bool waitPosted(int n);
    bool waitHandled(int n);

    std::atomic<int> posted{0};
    std::atomic<int> handled{0};           // messages taken from the queue
    std::atomic<int> ranOnWindowThread{0}; // handler calls on the window thread
    std::atomic<intptr_t> lastResult{-1};

    // The stand-in window functions.
    int post(uint32_t message, uintptr_t wparam, intptr_t lparam);
    int isOwnThread() const;
    intptr_t setHandler(uint32_t message, void* handler);

  private:
    struct Msg {
        uint32_t message;
        uintptr_t wparam;
        intptr_t lparam;
    };
    void run();
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<Msg> queue_;
    std::map<uint32_t, VORTELMSGHANDLER> handlers_;
    bool quit_ = false;
    bool paused_ = false;
    std::thread::id owner_;
    std::thread thread_;
};

// The host table the driver gets with state 19, over the current window.
struct Host {
    static FakeWindow* window;
    static std::atomic<int> lockDepth, lockEnters;
    static std::mutex sinkLock;
    static std::vector<std::pair<int, std::string>> messages;
    static std::mutex stateLock;
    static std::vector<std::pair<uint32_t, intptr_t>> states;
    static VORTELHOST table();
    static void stateCallback(uint32_t state, intptr_t value);
    static std::vector<std::pair<uint32_t, intptr_t>> reported(uint32_t state);
    static void reset();
};

// Sets a variable for the life of the guard.
struct EnvGuard {
    std::string name;
    EnvGuard(const char* n, const char* v) : name(n) { setenv(n, v, 1); }
    ~EnvGuard() { unsetenv(name.c_str()); }
};

} // namespace drvtest
