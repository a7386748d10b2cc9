// Singly linked queues of caller records with their own lock, optionally
// ordered by a key function. A node is any record whose first word is the
// link to the next node (a pointer); the queue never allocates.
#pragma once
#include "platform/thread/thread.h"

#include <cstdint>

using QUEUEKEYFUNC = uint32_t (*)(void* node, intptr_t userdata);
using QUEUEPREDICATE = int (*)(void* node, intptr_t userdata);
using QUEUEVISIT = int (*)(void* node, intptr_t userdata);
using QUEUECOMPARE = int (*)(void* a, void* b);

enum {
    QUEUE_CHANGED = 1, // a node went in or out since QUEUE_foreach started
    QUEUE_OWNLOCK = 2,
};

struct QUEUE {
    int count;
    int flags;
    void* head;
    void* tail;
    QUEUEKEYFUNC keyfunc; // null: the node's address
    intptr_t userdata;
    plat::CriticalSection section;
    plat::CriticalSection* lock; // section, or the one of the queue shared with
};

void QUEUE_init(QUEUE* q, QUEUEKEYFUNC keyfunc, intptr_t userdata);
void QUEUE_initshared(QUEUE* q, QUEUEKEYFUNC keyfunc, intptr_t userdata, QUEUE* other);
void QUEUE_destroy(QUEUE* q);
void QUEUE_lock(QUEUE* q);
void QUEUE_unlock(QUEUE* q);
void QUEUE_pushfront(QUEUE* q, void* node);
void QUEUE_pushback(QUEUE* q, void* node);
// Ascending by key; among equal keys the latest inserted comes first.
void QUEUE_insert(QUEUE* q, void* node);
void* QUEUE_popfront(QUEUE* q);
void* QUEUE_popback(QUEUE* q);
int QUEUE_remove(QUEUE* q, void* node);
// QUEUE_remove for callers that already hold the queue's lock.
int QUEUE_unlink(QUEUE* q, void* node);
int QUEUE_count(QUEUE* q);
int QUEUE_indexof(QUEUE* q, void* node);
void* QUEUE_at(QUEUE* q, int n);
// The node n + 1 links after node (no lock: the caller holds it).
void* QUEUE_skip(void* node, int n);
// The head's key, 0xFFFFFFFF when empty.
uint32_t QUEUE_headkey(QUEUE* q);
void* QUEUE_find(QUEUE* q, QUEUEPREDICATE pred, intptr_t userdata);
void* QUEUE_take(QUEUE* q, QUEUEPREDICATE pred, intptr_t userdata);
void* QUEUE_takeat(QUEUE* q, int n);
// Unlinks the node n + 1 links after node; a null node stands before the head.
void* QUEUE_takeafter(QUEUE* q, void* node, int n);
void* QUEUE_findkey(QUEUE* q, uint32_t key);
void* QUEUE_takekey(QUEUE* q, uint32_t key);
// Visits the nodes in order without holding the lock and stops once the
// queue has changed (or a visit returned 0). -1 when every node was visited,
// else the number of visits. Nodes may only be freed by the visiting thread
// or by whoever holds the lock through QUEUE_foreachlocked.
int QUEUE_foreach(QUEUE* q, QUEUEVISIT fn, intptr_t userdata);
int QUEUE_foreachlocked(QUEUE* q, QUEUEVISIT fn, intptr_t userdata);
// Stable: equal nodes keep their order.
void QUEUE_sort(QUEUE* q, QUEUECOMPARE cmp);
