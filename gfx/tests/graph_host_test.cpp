// The render host's window services once the library's window exists.
#include "gfx/vortel/vortel.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "sys/graph/graph.h"
#include "sys/thread/thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The window thread writes both values in onvideomode while the test thread polls them, hence the
// atomics.
std::atomic<int> g_modeswitches{0};
std::atomic<uint32_t> g_switchthread{0};
// What a driver installs for its private mode-switch message.
int onvideomode(void* mainwindow, void* hwnd, uint32_t message, uintptr_t wparam, intptr_t,
                intptr_t* result) {
    EXPECT_EQ(mainwindow, static_cast<void*>(&GRAPH_mainwindow));
    EXPECT_EQ(hwnd, static_cast<void*>(GRAPH_gethwnd()));
    EXPECT_EQ(message, uint32_t(GRAPH_MSG_VIDEOMODE));
    // The thread id is stored before the count is raised, so once the test sees a non-zero count
    // the id is already there to read.
    g_switchthread = plat::thread_current_id();
    g_modeswitches += int(wparam);
    *result = 1;
    return 1;
}

} // namespace

TEST(GraphHost, WindowServicesReachTheDriver) {
    VORTEL_resethostcalls();
    g_modeswitches = 0;
    VORTELHOST* host = VORTEL_gethost();
    EXPECT_EQ(host->gethwnd(), nullptr);
    // The graphics start-up binds its host to the window layer.
    VORTEL_bindhost();
    GRAPH_settitle("graph host");
    plat::Hwnd h = GRAPH_init(320, 240, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(host->gethwnd(), static_cast<void*>(h));

    EXPECT_EQ(host->setmessagehandler(GRAPH_MSG_VIDEOMODE, onvideomode), 1);
    EXPECT_EQ(host->getmessagehandler(GRAPH_MSG_VIDEOMODE), onvideomode);
    // The post takes lParam (5) before wParam (3). The handler adds wparam, so a count of 3 proves
    // the order, and swapped arguments would give 5.
    EXPECT_EQ(GRAPH_postmessage(GRAPH_MSG_VIDEOMODE, 5, 3, 0), 1);
    // The post does not wait for the handler. The loop allows up to 20000 sleeps of 1 ms, then
    // lets the checks below fail instead of hanging.
    for (int i = 0; i < 20000 && g_modeswitches.load() == 0; i++) plat::sleep_ms(1);
    EXPECT_EQ(g_modeswitches.load(), 3) << "wParam after lParam";
    EXPECT_EQ(g_switchthread.load(), plat::window_thread_id(h)) << "on the window thread";

    uint32_t repaints = GRAPH_getrepaintcount();
    host->notify(2, 0);
    EXPECT_EQ(GRAPH_getrepaintcount(), repaints + 1);

    // The driver's hold on the global lock is the mode-switch flag.
    THREAD_enablelock();
    EXPECT_EQ(GRAPH_isswitching(), 0);
    host->globallock(1);
    EXPECT_EQ(GRAPH_isswitching(), 1);
    host->globallock(0);
    EXPECT_EQ(GRAPH_isswitching(), 0);
    THREAD_disablelock();

    // A null handler unregisters onvideomode before the window it was installed for is closed.
    EXPECT_EQ(host->setmessagehandler(GRAPH_MSG_VIDEOMODE, nullptr), 1);
    GRAPH_closewindow();
    EXPECT_EQ(host->gethwnd(), nullptr);
    VORTEL_resethostcalls();
}
