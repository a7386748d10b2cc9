// Pooled recursive locks.
#pragma once

struct LOCK;

// Null when the pool is empty and no page can be had.
LOCK* LOCK_create();
void LOCK_enter(LOCK* lock);
void LOCK_leave(LOCK* lock);
// Null is accepted; a record already back in the pool is left alone.
void LOCK_destroy(LOCK* lock);
// Adds a page of records to the pool.
void LOCK_growpool();
// Records added by the next growth (the nominal 32-byte record per page).
int LOCK_growcount();
