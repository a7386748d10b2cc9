// The host services handed to the driver.
#include "gfx/vortel/vortel.h"

#include "gfx/window/window.h"
#include "sys/abort/abort.h"
#include "sys/graph/graph.h"
#include "sys/print/print.h"
#include "sys/thread/thread.h"

#include <atomic>

namespace {
int nopolltasks(int) {
    return 0;
}
void* nohwnd() {
    return nullptr;
}
int nosethandler(uint32_t, VORTELMSGHANDLER) {
    return 0;
}
VORTELMSGHANDLER nogethandler(uint32_t) {
    return nullptr;
}

constexpr VORTELHOSTCALLS defaults = {nopolltasks, nohwnd, nosethandler, nogethandler, nullptr};

// The driver may call these from the window thread during a mode switch.
std::atomic<void*> ddraw;
std::atomic<int> ddrawcount;
std::atomic<int> driverlocked; // holds taken through the service, on every thread

intptr_t host_polltasks() {
    auto fn = VORTEL_hostcalls.polltasks;
    return fn ? fn(0) : 0;
}
void* host_gethwnd() {
    auto fn = VORTEL_hostcalls.gethwnd;
    return fn ? fn() : nullptr;
}
intptr_t host_setmessagehandler(uint32_t message, VORTELMSGHANDLER handler) {
    auto fn = VORTEL_hostcalls.setmessagehandler;
    return fn ? fn(message, handler) : 0;
}
VORTELMSGHANDLER host_getmessagehandler(uint32_t message) {
    auto fn = VORTEL_hostcalls.getmessagehandler;
    return fn ? fn(message) : nullptr;
}
// The object stays opaque: it is kept for the window code and counted.
intptr_t host_ddrawhandover(void* object) {
    if (object) {
        ddraw.store(object);
        ddrawcount.fetch_add(1);
        return 0;
    }
    ddraw.store(nullptr);
    return ddrawcount.fetch_add(1) + 1;
}
// A leave without an enter on the same thread is ignored: leaving a lock
// that is not held would break it for everyone.
thread_local int lockdepth;
intptr_t host_globallock(int enter) {
    if (enter) {
        THREAD_hook(1);
        ++lockdepth;
        driverlocked.fetch_add(1);
    } else if (lockdepth > 0) {
        --lockdepth;
        driverlocked.fetch_sub(1);
        THREAD_hook(0);
    }
    return 0;
}
void host_message(int kind, const char* text) {
    if (!text) text = "";
    if (kind == 0)
        SYS_aborthook("%s", text);
    else
        PRINT_printf(kind == 2 ? 2 : 6, "%s", text);
}
intptr_t host_notify(int kind, intptr_t) {
    if (kind != 2) return 1;
    auto fn = VORTEL_hostcalls.repaint;
    return fn ? fn() : 0;
}

VORTELHOST host = {host_polltasks,     host_gethwnd,    host_setmessagehandler, host_getmessagehandler,
                   host_ddrawhandover, host_globallock, host_message,           host_notify};
} // namespace

VORTELHOSTCALLS VORTEL_hostcalls = defaults;

namespace {
// The window services of the system library, in the host table's forms.
void* graph_gethwnd() {
    return GRAPH_gethwnd();
}
int graph_sethandler(uint32_t message, VORTELMSGHANDLER handler) {
    return GRAPH_setmessagehandler(message, reinterpret_cast<GRAPHMSGHANDLER>(handler));
}
VORTELMSGHANDLER graph_gethandler(uint32_t message) {
    return reinterpret_cast<VORTELMSGHANDLER>(GRAPH_getmessagehandler(message));
}
int graph_repaint() {
    GRAPH_countrepaint();
    return 0;
}
int graph_driverlocked() {
    return VORTEL_driverlocked();
}
} // namespace

void VORTEL_bindhost() {
    VORTEL_hostcalls.gethwnd = graph_gethwnd;
    VORTEL_hostcalls.setmessagehandler = graph_sethandler;
    VORTEL_hostcalls.getmessagehandler = graph_gethandler;
    VORTEL_hostcalls.repaint = graph_repaint;
    GRAPH_gfxlink.driverlocked = graph_driverlocked;
    GRAPH_gfxlink.deselect = WINDOW_deselect;
}

void VORTEL_resethostcalls() {
    VORTEL_hostcalls = defaults;
}
VORTELHOST* VORTEL_gethost() {
    return &host;
}
void* VORTEL_getddraw() {
    return ddraw.load();
}
int VORTEL_ddrawcount() {
    return ddrawcount.load();
}
int VORTEL_driverlocked() {
    return driverlocked.load() > 0;
}
