// The single-instance guard and the lock-key toggles.
#include "platform/error/error.h"
#include "platform/process/process.h"
#include "platform/window/instance.h"
#include "sys/abort/abort.h"
#include "sys/graph/graph.h"

#include <cstdio>
#include <string>

int SYS_singleinstance(const char* name) {
    std::string n;
    const char* title = GRAPH_gettitle();
    if (!title || !*title) {
        if (!name) name = plat::program_path();
        GRAPH_settitle(name);
    } else if (!name) {
        name = title;
    }
    n = name ? name : "";
    // Held for the life of the process. A lock that cannot be made at all
    // does not keep the program from running.
    if (!plat::instance_lock(n.c_str())) return 0;
    if (plat::get_last_error() != plat::ERR_ALREADY_EXISTS) return 0;
    // The other instance's window comes forward (best effort); this one ends.
    std::fprintf(stderr, "%s is running already: that copy comes to the front and this one ends\n", n.c_str());
    std::fflush(stderr);
    if (plat::Hwnd h = plat::find_window(nullptr, n.c_str())) {
        plat::show_window(h, plat::SW_RESTORE);
        plat::set_foreground_window(h);
    }
    plat::instance_signal(n.c_str());
    SYS_exit();
}

void SYS_setlockkey(int type, int state) {
    static const struct {
        uint8_t vk, scan;
        uint32_t flags;
    } keys[3] = {
        {plat::VK_CAPITAL, 0x3A, 0},
        {plat::VK_NUMLOCK, 0x45, plat::KEYEVENTF_EXTENDEDKEY},
        {plat::VK_SCROLL, 0x46, 0},
    };
    if (type < 0 || type > 2) return;
    const auto& k = keys[type];
    if ((plat::get_key_state(k.vk) & 1) == (state ? 1 : 0)) return;
    plat::keybd_event(k.vk, k.scan, k.flags);
    plat::keybd_event(k.vk, k.scan, k.flags | plat::KEYEVENTF_KEYUP);
}

void SYS_numlockon() {
    SYS_setlockkey(1, 1);
}

void SYS_numlockoff() {
    SYS_setlockkey(1, 0);
}
