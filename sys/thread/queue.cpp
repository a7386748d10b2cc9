#include "sys/thread/queue.h"

#include <cstring>

namespace {

// The link is the first word of the caller's record, whatever pointer type
// the record declares there: copy it rather than cast the record.
void* next_of(void* node) {
    void* next;
    std::memcpy(&next, node, sizeof next);
    return next;
}

void set_next(void* node, void* next) {
    std::memcpy(node, &next, sizeof next);
}

uint32_t key_of(QUEUE* q, void* node) {
    if (q->keyfunc) return q->keyfunc(node, q->userdata);
    return (uint32_t)(uintptr_t)node;
}

struct Guard {
    QUEUE* q;
    explicit Guard(QUEUE* queue) : q(queue) { plat::cs_enter(q->lock); }
    ~Guard() { plat::cs_leave(q->lock); }
};

// Links node after prev (null: at the head).
void link_after(QUEUE* q, void* prev, void* node) {
    void* next = prev ? next_of(prev) : q->head;
    set_next(node, next);
    if (prev)
        set_next(prev, node);
    else
        q->head = node;
    if (!next) q->tail = node;
    ++q->count;
    q->flags |= QUEUE_CHANGED;
}

// Unlinks the node that follows prev (null: the head); returns it.
void* unlink_after(QUEUE* q, void* prev) {
    void* node = prev ? next_of(prev) : q->head;
    if (!node) return nullptr;
    void* next = next_of(node);
    if (prev)
        set_next(prev, next);
    else
        q->head = next;
    if (q->tail == node) q->tail = prev;
    set_next(node, nullptr);
    --q->count;
    q->flags |= QUEUE_CHANGED;
    return node;
}

// The node before node, with *found; null prev means node is the head.
void* prev_of(QUEUE* q, void* node, bool* found) {
    void* prev = nullptr;
    for (void* n = q->head; n; prev = n, n = next_of(n))
        if (n == node) {
            *found = true;
            return prev;
        }
    *found = false;
    return nullptr;
}

// The node before position n, with *found when position n exists.
void* prev_at(QUEUE* q, int n, bool* found) {
    *found = false;
    if (n < 0) return nullptr;
    void* prev = nullptr;
    void* node = q->head;
    for (; node && n > 0; --n) {
        prev = node;
        node = next_of(node);
    }
    *found = node != nullptr;
    return prev;
}

void* find_key_prev(QUEUE* q, uint32_t key, void** prev_out) {
    void* prev = nullptr;
    for (void* n = q->head; n; prev = n, n = next_of(n)) {
        uint32_t k = key_of(q, n);
        if (k >= key) {
            *prev_out = prev;
            return k == key ? n : nullptr;
        }
    }
    return nullptr;
}

} // namespace

void QUEUE_init(QUEUE* q, QUEUEKEYFUNC keyfunc, intptr_t userdata) {
    plat::cs_init(&q->section);
    q->lock = &q->section;
    q->count = 0;
    q->flags = QUEUE_OWNLOCK;
    q->head = q->tail = nullptr;
    q->keyfunc = keyfunc;
    q->userdata = userdata;
}

void QUEUE_initshared(QUEUE* q, QUEUEKEYFUNC keyfunc, intptr_t userdata, QUEUE* other) {
    q->lock = other->lock;
    q->count = 0;
    q->flags = 0;
    q->head = q->tail = nullptr;
    q->keyfunc = keyfunc;
    q->userdata = userdata;
}

void QUEUE_destroy(QUEUE* q) {
    if (q->flags & QUEUE_OWNLOCK) plat::cs_delete(&q->section);
}

void QUEUE_lock(QUEUE* q) {
    plat::cs_enter(q->lock);
}
void QUEUE_unlock(QUEUE* q) {
    plat::cs_leave(q->lock);
}

void QUEUE_pushfront(QUEUE* q, void* node) {
    if (!node) return;
    Guard g(q);
    link_after(q, nullptr, node);
}

void QUEUE_pushback(QUEUE* q, void* node) {
    if (!node) return;
    Guard g(q);
    link_after(q, q->tail, node);
}

void QUEUE_insert(QUEUE* q, void* node) {
    if (!node) return;
    Guard g(q);
    uint32_t k = key_of(q, node);
    void* prev = nullptr;
    void* n = q->head;
    while (n && key_of(q, n) < k) {
        prev = n;
        n = next_of(n);
    }
    link_after(q, prev, node);
}

void* QUEUE_popfront(QUEUE* q) {
    Guard g(q);
    q->flags |= QUEUE_CHANGED;
    return unlink_after(q, nullptr);
}

void* QUEUE_popback(QUEUE* q) {
    Guard g(q);
    q->flags |= QUEUE_CHANGED;
    if (!q->head) return nullptr;
    bool found;
    void* prev = prev_of(q, q->tail, &found);
    return unlink_after(q, prev);
}

int QUEUE_unlink(QUEUE* q, void* node) {
    if (!node) return 0;
    bool found;
    void* prev = prev_of(q, node, &found);
    if (!found) return 0;
    unlink_after(q, prev);
    return 1;
}

int QUEUE_remove(QUEUE* q, void* node) {
    Guard g(q);
    return QUEUE_unlink(q, node);
}

int QUEUE_count(QUEUE* q) {
    Guard g(q);
    return q->count;
}

int QUEUE_indexof(QUEUE* q, void* node) {
    Guard g(q);
    int i = 0;
    for (void* n = q->head; n; n = next_of(n), ++i)
        if (n == node) return i;
    return -1;
}

void* QUEUE_at(QUEUE* q, int n) {
    Guard g(q);
    bool found;
    void* prev = prev_at(q, n, &found);
    if (!found) return nullptr;
    return prev ? next_of(prev) : q->head;
}

void* QUEUE_skip(void* node, int n) {
    for (int i = 0; node && i <= n; ++i) node = next_of(node);
    return node;
}

uint32_t QUEUE_headkey(QUEUE* q) {
    Guard g(q);
    return q->head ? key_of(q, q->head) : 0xFFFFFFFFu;
}

void* QUEUE_find(QUEUE* q, QUEUEPREDICATE pred, intptr_t userdata) {
    Guard g(q);
    for (void* n = q->head; n; n = next_of(n))
        if (!pred || pred(n, userdata)) return n;
    return nullptr;
}

void* QUEUE_take(QUEUE* q, QUEUEPREDICATE pred, intptr_t userdata) {
    Guard g(q);
    void* prev = nullptr;
    for (void* n = q->head; n; prev = n, n = next_of(n))
        if (!pred || pred(n, userdata)) return unlink_after(q, prev);
    return nullptr;
}

void* QUEUE_takeat(QUEUE* q, int n) {
    Guard g(q);
    bool found;
    void* prev = prev_at(q, n, &found);
    return found ? unlink_after(q, prev) : nullptr;
}

void* QUEUE_takeafter(QUEUE* q, void* node, int n) {
    if (!node) return QUEUE_takeat(q, n);
    Guard g(q);
    if (n < 0) return nullptr;
    // prev is the node n links after node; the taken one follows it.
    void* prev = node;
    for (int i = 0; prev && i < n; ++i) prev = next_of(prev);
    if (!prev || !next_of(prev)) return nullptr;
    return unlink_after(q, prev);
}

void* QUEUE_findkey(QUEUE* q, uint32_t key) {
    Guard g(q);
    void* prev;
    return find_key_prev(q, key, &prev);
}

void* QUEUE_takekey(QUEUE* q, uint32_t key) {
    Guard g(q);
    void* prev = nullptr;
    void* n = find_key_prev(q, key, &prev);
    return n ? unlink_after(q, prev) : nullptr;
}

int QUEUE_foreach(QUEUE* q, QUEUEVISIT fn, intptr_t userdata) {
    int old;
    void* node;
    {
        Guard g(q);
        old = q->flags & QUEUE_CHANGED;
        q->flags &= ~QUEUE_CHANGED;
        node = q->head;
    }
    int calls = 0;
    bool stopped = false;
    while (node) {
        void* next_before;
        {
            Guard g(q);
            next_before = next_of(node);
        }
        ++calls;
        int r = fn(node, userdata);
        Guard g(q);
        if (r == 0) q->flags |= QUEUE_CHANGED;
        if (q->flags & QUEUE_CHANGED) {
            // The visitor may have taken (and freed) the node: do not read it.
            stopped = next_before != nullptr;
            break;
        }
        node = next_of(node);
    }
    Guard g(q);
    q->flags |= old;
    return stopped ? calls : -1;
}

int QUEUE_foreachlocked(QUEUE* q, QUEUEVISIT fn, intptr_t userdata) {
    Guard g(q);
    return QUEUE_foreach(q, fn, userdata);
}

void QUEUE_sort(QUEUE* q, QUEUECOMPARE cmp) {
    Guard g(q);
    for (int k = q->count; k >= 1; --k) {
        void* best_prev = nullptr;
        void* best = q->head;
        void* prev = best;
        void* n = best ? next_of(best) : nullptr;
        for (int i = 1; n && i < k; ++i) {
            if (cmp(n, best) < 0) {
                best = n;
                best_prev = prev;
            }
            prev = n;
            n = next_of(n);
        }
        if (!best) break;
        unlink_after(q, best_prev);
        link_after(q, q->tail, best);
    }
}
