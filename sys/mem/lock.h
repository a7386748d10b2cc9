// Pooled recursive locks.
#pragma once

struct LOCK;

LOCK* LOCK_create();
void LOCK_enter(LOCK* lock);
void LOCK_leave(LOCK* lock);
void LOCK_destroy(LOCK* lock);
