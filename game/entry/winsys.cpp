// The window functions a renderer driver reaches in this process, exported
// under plain C names over the window layer (see gfx/vortel/vortel_winsys.h).
#include "gfx/vortel/vortel_winsys.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"

extern "C" {

__attribute__((visibility("default"), used)) int plat_window_postmessage(void* hwnd, uint32_t message,
                                                                         uintptr_t wparam, intptr_t lparam) {
    return plat::post_message(static_cast<plat::Hwnd>(hwnd), message, (plat::WParam)wparam, (plat::LParam)lparam)
               ? 1
               : 0;
}

__attribute__((visibility("default"), used)) int plat_window_isownthread(void* hwnd) {
    uint32_t id = plat::window_thread_id(static_cast<plat::Hwnd>(hwnd));
    if (!id) return -1;
    return id == plat::thread_current_id() ? 1 : 0;
}

__attribute__((visibility("default"), used)) int plat_window_setforeground(void* hwnd) {
    return plat::set_foreground_window(static_cast<plat::Hwnd>(hwnd)) ? 1 : 0;
}
}
