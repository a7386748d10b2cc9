// State the window module's files share.
#pragma once
#include "sys/graph/graph.h"
#include "sys/mem/lock.h"

#include <atomic>

namespace graph {

// The window lock (null until the first GRAPH_init or GRAPH_attachwindow).
extern std::atomic<LOCK*> windowlock;
extern std::atomic<int> destroyrequest;
// The window the handlers serve; another window gets the "not ours" answers.
inline bool ours(plat::Hwnd hwnd) {
    return hwnd && hwnd == GRAPH_mainwindow.hwnd;
}
// Saved desktop states; taken over by GRAPH_init, given back by GRAPH_closewindow.
extern std::atomic<int> savedscreensaver, savedpoweroff;
void takeoverscreensaver();

int keyqueuesize();
// Key-down flags by scan code; releasing either shift releases both.
void keydown(int scan);
void keyup(int scan);

} // namespace graph
