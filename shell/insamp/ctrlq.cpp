/*
 * Passes message chains through a byte ring in which a chain is never split across the end.
 * Posters take turns on the busy flag, while the taking side uses no lock and relies on the order
 * of the read and write positions, so there may be only one reader. Init must come first, and Free
 * needs the reader stopped, since busy holds back posters only.
 */
#include "shell/insamp/ctrlq.h"

#include "shell/clock/clock.h"
#include "sys/mem/mem.h"

#include <cstring>

int CTRLQ_MessageLength(const void* chain, int limit) {
    const auto* p = static_cast<const uint8_t*>(chain);
    int total = 0;
    for (;;) {
        // The header must lie within limit before its length is read; the minimum of 4 makes each
        // round advance.
        if (total + 4 > limit) return 0;
        int length = p[total];
        if (length < 4 || total + length > limit) return 0;
        bool more = p[total + 1] & CTRLQ_MORE;
        total += length;
        if (!more) return total;
    }
}

int CTRLQ_Init(CtrlMsgQueue* q, int capacity) {
    q->busy.store(0);
    q->write.store(0);
    q->read.store(0);
    q->capacity = capacity;
    // The spare bytes take the wrap marker when write equals capacity.
    q->buffer = static_cast<uint8_t*>(MEM_alloc("CTRL Q", capacity + 4, 0));
    if (!q->buffer) {
        q->capacity = 0;
        return 0;
    }
    std::memset(q->buffer, 0, size_t(capacity) + 4);
    return 1;
}

void CTRLQ_Free(CtrlMsgQueue* q) {
    while (q->busy.exchange(1, std::memory_order_acquire)) {
    }
    FreeAndNull(q->buffer);
    q->capacity = 0;
    q->write.store(0);
    q->read.store(0);
    q->busy.store(0, std::memory_order_release);
}

int CTRLQ_Post(CtrlMsgQueue* q, const void* chain) {
    int n = CTRLQ_MessageLength(chain);
    if (!n) return 0;
    while (q->busy.exchange(1, std::memory_order_acquire)) {
    }
    int stored = 0;
    if (q->buffer) {
        int write = q->write.load(std::memory_order_relaxed);
        int read = q->read.load(std::memory_order_acquire);
        int at = -1;
        // Equal positions mean empty, so a chain placed below read must leave a byte free. With
        // capacity 100, write 90, read 30 and n 20, only 10 bytes remain but 29 are free in front:
        // the marker goes to 90, the chain to 0, and write becomes 20.
        if (write >= read) {
            if (q->capacity - write >= n)
                at = write;
            else if (read - 1 >= n) {
                q->buffer[write] = 0; // the reader wraps here
                at = 0;
            }
        } else if (read - write - 1 >= n) {
            at = write;
        }
        if (at >= 0) {
            std::memcpy(q->buffer + at, chain, size_t(n));
            q->write.store(at + n, std::memory_order_release);
            stored = 1;
        }
    }
    q->busy.store(0, std::memory_order_release);
    return stored;
}

namespace {

const uint8_t* take(CtrlMsgQueue* q, void* out, int size, bool pop) {
    if (!q->buffer) return nullptr;
    int read = q->read.load(std::memory_order_relaxed);
    int write = q->write.load(std::memory_order_acquire);
    if (read == write) return nullptr;
    if (read >= q->capacity || q->buffer[read] == 0) {
        read = 0;
        if (read == write) return nullptr;
    }
    const uint8_t* chain = q->buffer + read;
    int n = CTRLQ_MessageLength(chain, q->capacity - read);
    if (!n || (size > 0 && n > size)) return nullptr;
    if (out) std::memcpy(out, chain, size_t(n));
    // Published after the copy, because a Post may then overwrite these bytes; after a Pop use
    // out, not the returned pointer.
    if (pop) q->read.store(read + n, std::memory_order_release);
    return chain;
}

} // namespace

const uint8_t* CTRLQ_Pop(CtrlMsgQueue* q, void* out, int size) {
    return take(q, out, size, true);
}

const uint8_t* CTRLQ_Peek(CtrlMsgQueue* q, void* out, int size) {
    return take(q, out, size, false);
}
