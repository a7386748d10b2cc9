// The pool of LOCK records: taken from whole pages, never returned.
#include "sys/mem/lock.h"

#include "platform/memory/memory.h"
#include "platform/thread/thread.h"
#include "sys/mem/mem.h"

#include <cstdint>
#include <mutex>
#include <new>

struct LOCK {
    plat::CriticalSection cs;
    LOCK* next;   // next record of the pool
    uint32_t tag; // FREE_TAG while in the pool
};

namespace {

constexpr uint32_t FREE_TAG = 0x46524545; // "FREE"
// The records a page holds are counted as the 32-byte records of old, so the
// pool grows by 128 a 4 KB page as it always did.
constexpr size_t NOMINAL = 32;

// Locks are made and destroyed from any thread: the pool has its own guard.
std::mutex g_mu;
LOCK* g_pool;
int g_growcount = 32;

void push(LOCK* l) {
    l->tag = FREE_TAG;
    l->next = g_pool;
    g_pool = l;
}

bool grow() {
    size_t ps = plat::page_size();
    size_t rounded = ((size_t)g_growcount * NOMINAL + ps - 1) / ps * ps;
    int count = (int)(rounded / NOMINAL);
    size_t bytes = (size_t)count * sizeof(LOCK);
    auto* recs = (LOCK*)SYS_allocpages(&bytes);
    if (!recs) return false;
    g_growcount = count;
    // Pushed from the top, so records are handed out in address order.
    for (int i = count - 1; i >= 0; i--) push(new (&recs[i]) LOCK{});
    return true;
}

} // namespace

void LOCK_growpool() {
    std::lock_guard<std::mutex> lk(g_mu);
    grow();
}

int LOCK_growcount() {
    std::lock_guard<std::mutex> lk(g_mu);
    return g_growcount;
}

LOCK* LOCK_create() {
    LOCK* l;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        if (!g_pool && !grow()) return nullptr;
        l = g_pool;
        g_pool = l->next;
    }
    l->next = nullptr;
    l->tag = 0;
    plat::cs_init(&l->cs);
    return l;
}

void LOCK_enter(LOCK* l) {
    plat::cs_enter(&l->cs);
}
void LOCK_leave(LOCK* l) {
    plat::cs_leave(&l->cs);
}

void LOCK_destroy(LOCK* l) {
    if (!l) return;
    std::lock_guard<std::mutex> lk(g_mu);
    // Destroying twice would hand the record out twice.
    if (l->tag == FREE_TAG) return;
    plat::cs_delete(&l->cs);
    push(l);
}
