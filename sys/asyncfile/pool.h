// The request pool both background loaders keep. A handle carries a serial
// above the request's index, so that the handle of a request since reused
// finds nothing. A request record R has the fields link, handle, inuse and op.
#pragma once
#include "sys/asyncfile/chain.h"
#include "sys/mem/lock.h"

#include <cstdint>
#include <cstring>

// The index takes the low byte of a handle.
constexpr int ASYNCPOOL_MAX = 256;

template <class R>
struct ASYNCPOOL {
    R* pool;
    int count;
    R* free; // taken from the head, given back at the tail
    R* freetail;
    uint32_t serial;
};

// Back to the tail of the free list.
template <class R>
void ASYNCPOOL_put(ASYNCPOOL<R>& p, R* r) {
    r->inuse = 0;
    r->handle = 0;
    r->link = nullptr;
    if (p.freetail)
        p.freetail->link = r;
    else
        p.free = r;
    p.freetail = r;
}

// Makes block (count requests, or null) the pool, every request free.
template <class R>
void ASYNCPOOL_setup(ASYNCPOOL<R>& p, R* block, int count) {
    p.pool = block;
    p.count = block ? count : 0;
    p.free = p.freetail = nullptr;
    for (int i = 0; i < p.count; ++i) {
        std::memset(static_cast<void*>(&p.pool[i]), 0, sizeof p.pool[i]);
        ASYNCPOOL_put(p, &p.pool[i]);
    }
}

// A cleared request with a new handle; null when none is free.
template <class R>
R* ASYNCPOOL_take(ASYNCPOOL<R>& p) {
    R* r = p.free;
    if (!r) return nullptr;
    p.free = r->link;
    if (!p.free) p.freetail = nullptr;
    int index = int(r - p.pool);
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    p.serial += 256;
    if (p.serial == 0) p.serial = 256;
    r->handle = int(p.serial | uint32_t(index));
    r->inuse = 1;
    return r;
}

// The request in use under handle, or null.
template <class R>
R* ASYNCPOOL_lookup(const ASYNCPOOL<R>& p, int handle) {
    if (!p.pool || handle == 0) return nullptr;
    int index = handle & 0xFF;
    if (index >= p.count) return nullptr;
    R* r = &p.pool[index];
    return r->inuse && r->handle == handle ? r : nullptr;
}

// Cancels every request in use (cancel takes the lock itself) and waits
// until no chain runs.
template <class R, class Cancel>
void ASYNCPOOL_cancelall(ASYNCPOOL<R>& p, LOCK* lock, Cancel cancel) {
    LOCK_enter(lock);
    int handles[ASYNCPOOL_MAX];
    int n = 0;
    for (int i = 0; i < p.count; ++i)
        if (p.pool[i].inuse) handles[n++] = p.pool[i].handle;
    LOCK_leave(lock);
    for (int i = 0; i < n; ++i) cancel(handles[i]);
    for (;;) {
        LOCK_enter(lock);
        bool busy = false;
        for (int i = 0; i < p.count; ++i)
            if (p.pool[i].inuse && p.pool[i].op) busy = true;
        LOCK_leave(lock);
        if (!busy) break;
        ASYNC_waitstep();
    }
}
