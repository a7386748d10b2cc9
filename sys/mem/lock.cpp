#include "sys/mem/lock.h"

#include "platform/thread/thread.h"

struct LOCK {
    plat::CriticalSection cs;
};

LOCK* LOCK_create() { return new LOCK; }
void LOCK_enter(LOCK* l) { plat::cs_enter(&l->cs); }
void LOCK_leave(LOCK* l) { plat::cs_leave(&l->cs); }
void LOCK_destroy(LOCK* l) { delete l; }
