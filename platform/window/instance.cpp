/*
 * Lets one process per name and runtime folder hold a lock, and lets later launches nudge it. An
 * exclusive flock on a file picks the holder, which also binds a datagram socket. A process told
 * ERR_ALREADY_EXISTS by instance_lock can call instance_signal to send one byte there, which the
 * holder picks up through instance_poll. Both descriptors are shared under one mutex until
 * instance_release closes them.
 */
#include "platform/window/instance.h"

#include "platform/error/error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat {

namespace {

std::mutex g_m;
int g_lock_fd = -1;
int g_listen_fd = -1;

// Turns "a/b" into "a_b", so the name cannot add a folder to the lock path.
std::string safe_name(const char* name) {
    std::string s = name && *name ? name : "untitled";
    for (char& c : s)
        if (c == '/' || c == '\0') c = '_';
    return s;
}

std::string lock_path(const std::string& name) {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    std::string d = dir && *dir ? dir : "/tmp";
    return d + "/" + name + ".lock";
}

// The request channel: an abstract datagram socket named after the lock file,
// so that two runtime folders never meet.
socklen_t channel_address(const std::string& path, sockaddr_un* a) {
    std::memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    std::string key = "hockey-front:" + path;
    size_t n = std::min(key.size(), sizeof a->sun_path - 1);
    std::memcpy(a->sun_path + 1, key.data(), n);
    // An abstract name is length-counted, so trailing zeros must stay out: "/tmp/a.lock" gives a
    // 24-byte key and a length of 2 + 1 + 24 = 27.
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n);
}

} // namespace

// True does not mean the lock was won: the last error tells ERR_SUCCESS from ERR_ALREADY_EXISTS.
bool instance_lock(const char* name) {
    std::lock_guard lk(g_m);
    if (g_lock_fd >= 0) {
        set_last_error(ERR_SUCCESS);
        return true;
    }
    std::string path = lock_path(safe_name(name));
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        set_last_error_from_errno();
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may overwrite errno.
        int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) {
            set_last_error(ERR_ALREADY_EXISTS);
            return true;
        }
        set_last_error(error_from_errno(e));
        return false;
    }
    g_lock_fd = fd;
    // A socket failure leaves the lock held; instance_poll then just returns false.
    int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s >= 0) {
        sockaddr_un a;
        socklen_t len = channel_address(path, &a);
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), len) == 0)
            g_listen_fd = s;
        else
            ::close(s);
    }
    set_last_error(ERR_SUCCESS);
    return true;
}

bool instance_signal(const char* name) {
    std::string path = lock_path(safe_name(name));
    int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_un a;
    socklen_t len = channel_address(path, &a);
    bool ok = ::sendto(s, "F", 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), len) == 1;
    ::close(s);
    return ok;
}

bool instance_poll() {
    std::lock_guard lk(g_m);
    if (g_listen_fd < 0) return false;
    char c;
    // Draining the queue merges several waiting signals into one true.
    bool any = false;
    while (::recv(g_listen_fd, &c, 1, MSG_DONTWAIT) == 1) any = true;
    return any;
}

void instance_release() {
    std::lock_guard lk(g_m);
    if (g_listen_fd >= 0) ::close(g_listen_fd);
    if (g_lock_fd >= 0) ::close(g_lock_fd);
    g_listen_fd = g_lock_fd = -1;
}

} // namespace plat
