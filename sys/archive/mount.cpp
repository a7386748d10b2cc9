// Mounting and unmounting archives, and the current archive.
#include "sys/archive/archive.h"

#include "sys/file/file.h"

#include <cstring>
#include <mutex>

namespace {

struct CURRENTARCHIVE {
    int id;
    char name[FILE_MAXPATH];
};

// Recursive because FILE_openarchive calls FILE_archivename while it holds the lock.
std::recursive_mutex g_currentmu;
CURRENTARCHIVE g_current;

} // namespace

int FILE_mountarchive(const char* name, int ignored, int priority, int* id) {
    // Cleared first, so the early return below also leaves 0.
    if (id) *id = 0;
    uint32_t op = FILE_initiateopenarchive(name, ignored, priority, nullptr);
    if (!op) return 0;
    FILE_waitop(op);
    int archive = FILESYS_completeop(op);
    if (id) *id = archive;
    return archive != 0 ? 1 : 0;
}

int FILE_unmountarchive(int id, int priority) {
    uint32_t op = FILE_initiateclosearchive(id, priority, nullptr);
    if (!op) return 0;
    FILE_waitop(op);
    return FILESYS_completeop(op);
}

const char* FILE_openarchive(const char* name) {
    std::lock_guard<std::recursive_mutex> g(g_currentmu);
    // The old archive goes before the new one is tried, so a failed mount leaves no current
    // archive.
    if (g_current.id) {
        FILE_unmountarchive(g_current.id, 100);
        g_current.id = 0;
    }
    if (name) {
        size_t len = std::strlen(name);
        bool dot = std::strchr(name, '.') != nullptr;
        // A name that does not fit is not cut: it would name another file.
        if (len + (dot ? 0 : 4) < sizeof g_current.name) {
            // len + 1 takes the terminator along, which strcat needs to find the end.
            std::memcpy(g_current.name, name, len + 1);
            if (!dot) std::strcat(g_current.name, ".viv");
            // The mount writes the id straight into g_current; on failure it stays 0 and the name
            // just stored is not reported.
            FILE_mountarchive(g_current.name, 0, 100, &g_current.id);
        }
    }
    return FILE_archivename();
}

const char* FILE_archivename() {
    std::lock_guard<std::recursive_mutex> g(g_currentmu);
    // Points at the shared buffer, which the next FILE_openarchive may overwrite.
    return g_current.id ? g_current.name : nullptr;
}
