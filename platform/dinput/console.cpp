// The console keyboard for a program without a window: keys from standard
// input, read without waiting. A terminal is switched to unbuffered input on
// first use and restored at exit; a pipe or file gives its bytes; end of input
// or an error gives no key.
#include "platform/dinput/dinput.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace plat {

namespace {

std::mutex g_cm;
int g_fd = -1; // -1: standard input
int g_pushed = -1;
int g_peeked = -1; // read ahead by console_key_waiting
bool g_raw = false;
termios g_saved;

void restore() {
    std::lock_guard lk(g_cm);
    if (g_raw) tcsetattr(0, TCSANOW, &g_saved);
    g_raw = false;
}

int fd() {
    if (g_fd >= 0) return g_fd;
    static bool once = false;
    if (!once && isatty(0) && tcgetattr(0, &g_saved) == 0) {
        once = true;
        termios t = g_saved;
        t.c_lflag &= ~tcflag_t(ICANON | ECHO);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        if (tcsetattr(0, TCSANOW, &t) == 0) {
            g_raw = true;
            std::atexit(restore);
        }
    }
    once = true;
    return 0;
}

// Caller holds g_cm. The next byte without waiting, or -1.
int read_ahead() {
    if (g_peeked >= 0) return g_peeked;
    int f = fd();
    pollfd p{f, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return -1;
    unsigned char c;
    if (read(f, &c, 1) != 1) return -1;
    g_peeked = c;
    return g_peeked;
}

} // namespace

bool console_key_waiting() {
    std::lock_guard lk(g_cm);
    return g_pushed >= 0 || read_ahead() >= 0;
}

int console_get_key() {
    std::lock_guard lk(g_cm);
    if (g_pushed >= 0) {
        int k = g_pushed;
        g_pushed = -1;
        return k;
    }
    int k = read_ahead();
    g_peeked = -1;
    return k;
}

bool console_unget_key(int key) {
    std::lock_guard lk(g_cm);
    if (g_pushed >= 0 || key < 0) return false;
    g_pushed = key & 0xFF;
    return true;
}

void console_use_fd(int f) {
    std::lock_guard lk(g_cm);
    g_fd = f;
    g_peeked = -1;
    g_pushed = -1;
}

} // namespace plat
