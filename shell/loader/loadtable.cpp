/*
 * Keeps a fixed table of running background reads and hands each finished block over from a timer
 * task. LOADTABLE_Load starts a read and LOADTABLE_Enqueue gives it an entry, which raises the use
 * count and so starts LOADTABLE_Poll. The poller unpacks where asked and ends the entry through
 * finish, which lowers the count again. The table must be set up first; until then loads are
 * refused.
 */
#include "shell/loader/loadtable.h"

#include "shell/clock/clock.h"
#include "sys/asyncfile/asyncfile.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"
#include "sys/nasync/nasync.h"
#include "sys/pack/pack.h"
#include "sys/timer/timer.h"

#include <cstring>

namespace {

struct LoadEntry {
    int handle; // -1 free
    void** blockref;
    LOADTABLECALLBACK callback;
    uint8_t unpack;
};

LoadEntry* g_table = nullptr;
int g_size = 0;
int g_queued = 0;
bool g_asyncstarted = false;

// The entry is copied out and released before the callback runs, so the callback may queue another
// load, even into this same entry. On failure *ref is left untouched.
void finish(LoadEntry& e, int ok, void* block) {
    LOADTABLECALLBACK cb = e.callback;
    void** ref = e.blockref;
    e = LoadEntry{-1, nullptr, nullptr, 0};
    LOADTABLE_CountQueued(-1);
    if (ok && ref) *ref = block;
    if (cb) cb(ok, block);
}

} // namespace

namespace {
bool g_filesystem = false;
}

void GAMEFILE_InitFileSystem() {
    if (g_filesystem) return;
    g_filesystem = true;
    FILESYS_init(0, 0, 0);
    ASYNCFILE_init(4, 16);
    LOADTABLE_Init(20);
}

void GAMEFILE_ShutdownFileSystem() {
    if (!g_filesystem) return;
    g_filesystem = false;
    LOADTABLE_Shutdown();
    ASYNCFILE_restore();
    FILESYS_shutdown();
}

int LOADTABLE_Init(int n) {
    if (g_table || n <= 0) return 0;
    // Tracked apart from the table: if the allocation below fails, a later call does not start the
    // service twice, and shutdown still closes it.
    if (!g_asyncstarted) {
        g_asyncstarted = true;
        initasync(n, 8192, 16);
    }
    g_table = static_cast<LoadEntry*>(MEM_alloc("LOAD TABLE", n * int(sizeof(LoadEntry)), 0));
    if (!g_table) return 0;
    g_size = n;
    for (int i = 0; i < n; i++) g_table[i] = LoadEntry{-1, nullptr, nullptr, 0};
    return n;
}

void LOADTABLE_Shutdown() {
    // The poller goes first, so it cannot run on a freed table. Loads still pending are cancelled
    // without their callbacks being called.
    LOADTABLE_CountQueued(0);
    if (g_table) {
        for (int i = 0; i < g_size; i++)
            if (g_table[i].handle != -1) asynccancel(g_table[i].handle);
        FreeAndNull(g_table);
    }
    g_size = 0;
    if (g_asyncstarted) {
        g_asyncstarted = false;
        closeasync();
    }
}

// On 0 the handle was not taken over and stays the caller's concern.
int LOADTABLE_Enqueue(int handle, void** blockref, LOADTABLECALLBACK callback, int unpack) {
    if (!g_table || handle <= 0) return 0;
    for (int i = 0; i < g_size; i++)
        if (g_table[i].handle == -1) {
            g_table[i] = LoadEntry{handle, blockref, callback, uint8_t(unpack ? 1 : 0)};
            LOADTABLE_CountQueued(1);
            return 1;
        }
    return 0;
}

int LOADTABLE_Load(const char* name, void** blockref, LOADTABLECALLBACK callback, int unpack) {
    if (!g_table) return 0;
    // Checked before the read starts, because a read without an entry would have nobody to collect
    // its block.
    int free = 0;
    for (int i = 0; i < g_size; i++) free += g_table[i].handle == -1;
    if (!free) return 0;
    int handle = asyncloadfile(name, 0, nullptr);
    if (handle <= 0) return 0;
    return LOADTABLE_Enqueue(handle, blockref, callback, unpack);
}

int LOADTABLE_Poll(int, int) {
    // The table is tested on each round because a callback may have shut it down.
    for (int i = 0; g_table && i < g_size; i++) {
        LoadEntry& e = g_table[i];
        if (e.handle == -1) continue;
        int bytes = asyncstatus(e.handle);
        if (bytes == 0) continue; // still running
        // An unknown or cancelled request, or one that read nothing, ends
        // the entry as a failure instead of leaving it waiting for ever.
        void* block = bytes > 0 ? asyncbuffer(e.handle) : nullptr;
        if (!block) {
            finish(e, 0, nullptr);
            continue;
        }
        if (e.unpack) {
            long size = PACK_unpacksizebuf(block, size_t(bytes));
            // Without a usable size the block is handed over as read, still as a success.
            if (size > 0 && size <= 0x7FFFFFFF) {
                void* out = MEM_alloc("big decomp", int(size), 0);
                // A result of the wrong length counts as a failure, and both blocks are released.
                if (!out || PACK_unpackbuf(block, size_t(bytes), out, size_t(size)) != size) {
                    if (out) MEM_free(out);
                    MEM_free(block);
                    finish(e, 0, nullptr);
                    continue;
                }
                MEM_free(block);
                block = out;
            }
        }
        finish(e, 1, block);
    }
    return 0;
}

// Three loads queued together add the task once, on the step from 0 to 1, and the third to finish
// removes it.
void LOADTABLE_CountQueued(int delta) {
    if (delta == 0) {
        TIMER_removetask(LOADTABLE_Poll);
        g_queued = 0;
        return;
    }
    int before = g_queued;
    g_queued += delta;
    if (g_queued < 0) g_queued = 0;
    if (before == 0 && g_queued > 0)
        TIMER_addtask(LOADTABLE_Poll, 25, 10);
    else if (before > 0 && g_queued == 0)
        TIMER_removetask(LOADTABLE_Poll);
}

int LOADTABLE_Queued() {
    return g_queued;
}
