// The engine frame: lock, heap, configuration, start and stop, the periodic
// lists and the callbacks through which the engine reports.
#include "sound/vesk/internal.h"
#include "sound/vesk/module.h"

#include "sys/mem/lock.h"
#include "sys/timer/timer.h"

#include <cstring>

// Keeps the engine's state in one global record and brings it up and down. VESK_init lays a small
// heap over the caller's memory, fills the configuration if nobody has, allocates the voice and
// bank tables, starts the platform layer and only then sets running, which many entry points check
// first. VESK_shutdown undoes this in reverse order. While running, the service hook drives the
// tick callbacks and the voices, and the system timer drives a separate list. A counted lock
// guards the shared state.
VeskEngine g_vesk;

namespace {

// Heap layout: the data area starts at byte 32; 8-byte records {offset from
// the data area, size} grow down from the end, in address order. Blocks are
// multiples of 8 bytes, so records that hold pointers sit aligned.
struct HeapRecord {
    uint32_t offset;
    uint32_t size;
};
// The first four of these bytes hold the negated record count.
constexpr size_t HEAP_HEADER = 32;

// Points one past the last record, so records are reached with negative indices.
HeapRecord* records() { return reinterpret_cast<HeapRecord*>(g_vesk.heap + g_vesk.heapsize); }
int32_t& record_count() { return *reinterpret_cast<int32_t*>(g_vesk.heap); } // stored negative
int count() { return -record_count(); }
// Record i (0 = lowest address) lies at end - 8 * (count - i).
HeapRecord& rec(int i) { return records()[-(count() - i)]; }

// Sums the free bytes over all gaps, so one block of this size may not fit; a new block also costs
// 8 bytes for its record. A 1024-byte heap with blocks of 64 and 128 gives 1024 - 32 - 192 - 16 =
// 784.
size_t free_space() {
    size_t used = 0;
    for (int i = 0; i < count(); ++i) used += rec(i).size;
    return g_vesk.heapsize - HEAP_HEADER - used - size_t(count()) * sizeof(HeapRecord);
}

void empty_hook() {}

// The engine's task on the system timer.
int timer_task(int argument, int lateness) { return VESK_timertask(argument, lateness); }

// A full list stays as it is and its count is returned. The same function added twice is stored,
// and called, twice.
template <class F>
int list_add(F* list, int* n, int max, F fn) {
    if (*n >= max) return *n;
    list[(*n)++] = fn;
    return *n;
}

// Drops the first match only and closes the gap, so the others keep their call order.
template <class F>
void list_remove(F* list, int* n, F fn) {
    for (int i = 0; i < *n; ++i)
        if (list[i] == fn) {
            std::memmove(&list[i], &list[i + 1], sizeof(F) * size_t(*n - i - 1));
            --*n;
            return;
        }
}

// Writes straight into the live settings, so it must run after the defaults have replaced the
// whole record.
void default_angles() {
    VeskSettings& s = g_vesk.config.set;
    static const uint16_t pan[4][4] = {
        {0}, {0x4000, 0xC000}, {0x2AAA, 0x8000, 0xD555}, {0x2000, 0x6000, 0xA000, 0xE000}};
    static const uint16_t pos[4][4] = {
        {0}, {0x2000, 0xE000}, {0x2AAA, 0x8000, 0xD555}, {0x1555, 0x6AAA, 0x9555, 0xEAAA}};
    std::memcpy(s.panangles, pan, sizeof pan);
    std::memcpy(s.speakerpos, pos, sizeof pos);
}

}  // namespace

namespace {
// Lock levels held by this thread, whereas nesting in g_vesk counts them for whichever thread
// holds the lock.
thread_local int t_held = 0;
}

// Both counters change while the lock is held. VESK_shutdown leaves the lock in place, so it can
// still be taken after the engine has stopped.
void VESK_lock() {
    if (!g_vesk.lock) g_vesk.lock = LOCK_create();
    LOCK_enter(g_vesk.lock);
    ++g_vesk.nesting;
    ++t_held;
}

void VESK_unlock() {
    --t_held;
    --g_vesk.nesting;
    LOCK_leave(g_vesk.lock);
}

bool VESK_lockheldhere() { return t_held > 0; }

void VESK_memzero(void* address, size_t bytes) { std::memset(address, 0, bytes); }

// First fit: takes the lowest gap that holds the size rounded up to 8 (13 becomes 16). The block
// is not cleared, so callers zero it themselves. Returns null without a heap or room.
void* VESK_heapalloc(size_t size) {
    if (!g_vesk.heap) return nullptr;
    size = (size + 7) & ~size_t(7);
    int n = count();
    // Gaps between blocks in address order, then the space after the last,
    // which must leave room for one more record.
    size_t pos = 0;
    int at = n;
    for (int i = 0; i < n; ++i) {
        if (rec(i).offset - pos >= size) {
            at = i;
            break;
        }
        pos = rec(i).offset + rec(i).size;
    }
    size_t area = g_vesk.heapsize - HEAP_HEADER - size_t(n + 1) * sizeof(HeapRecord);
    if (at == n && pos + size > area) return nullptr;
    if (at < n && size_t(g_vesk.data - g_vesk.heap) + (n > 0 ? rec(n - 1).offset + rec(n - 1).size : 0) >
                      g_vesk.heapsize - size_t(n + 1) * sizeof(HeapRecord))
        return nullptr; // the new record would run into the last block
    // Insert at position at: the records below it move down by one.
    HeapRecord* base = &records()[-n];
    // With three records and at = 1, only record 0 moves down; the old records 1 and 2 stay put
    // and become 2 and 3 once the count grows.
    std::memmove(base - 1, base, sizeof(HeapRecord) * size_t(at));
    record_count() -= 1;
    rec(at) = HeapRecord{uint32_t(pos), uint32_t(size)};
    size_t left = free_space();
    if (left < g_vesk.lowwater) g_vesk.lowwater = left;
    return g_vesk.data + pos;
}

// Moves the records below the freed one up over it; the blocks themselves never move. An address
// that is not the start of a block is ignored.
void VESK_heapfree(void* address) {
    if (!g_vesk.heap || !address) return;
    int n = count();
    for (int i = 0; i < n; ++i)
        if (g_vesk.data + rec(i).offset == address) {
            HeapRecord* base = &records()[-n];
            std::memmove(base + 1, base, sizeof(HeapRecord) * size_t(i));
            record_count() += 1;
            return;
        }
}

size_t VESK_heapavailable() { return g_vesk.running && g_vesk.heap ? free_space() : 0; }

// Asks the device for defaults only while nothing is configured, and changes nothing if that
// fails. A null config just makes sure the record is filled.
int VESK_getconfig(VeskConfig* config) {
    if (!g_vesk.configured) {
        VeskConfig c{};
        int r = VESK_devicedefaults(&c);
        if (r < 0) return r;
        c.set.samplebankslots = 16;
        // VESK_attachtimer may have stored these before the first configuration, and the
        // assignment below would wipe them.
        VeskTimeSource ts = g_vesk.config.timesource;
        VeskTickHook th = g_vesk.config.tickhook;
        g_vesk.config = c;
        g_vesk.config.timesource = ts;
        g_vesk.config.tickhook = th;
        default_angles();
        g_vesk.copy = g_vesk.config.set;
        g_vesk.configured = 1;
    }
    if (config) *config = g_vesk.config;
    return 0;
}

void VESK_forgetconfig() {
    if (!g_vesk.running) g_vesk.configured = 0;
}

// Takes over only the settings and the two hooks, so the rest of the record must already hold the
// device defaults. copy is taken after VESK_validateconfig, so it matches what that call left.
int VESK_setconfig(const VeskConfig* config) {
    if (!config) return VESK_ERR_ARGUMENT;
    if (!g_vesk.configured) {
        int r = VESK_getconfig(nullptr);
        if (r < 0) return r;
    }
    g_vesk.config.set = config->set;
    g_vesk.config.timesource = config->timesource;
    g_vesk.config.tickhook = config->tickhook;
    VESK_validateconfig(&g_vesk.config);
    g_vesk.copy = g_vesk.config.set;
    return 0;
}

// A second call while running returns 0 and ignores its arguments. The failure paths after the
// heap is laid out clear the heap pointer, so VESK_heapalloc then returns null.
int VESK_init(void* heap, size_t size) {
    if (g_vesk.running) return 0;
    if (!heap || size < 256) return VESK_ERR_ARGUMENT;
    // Records sit at the end: keep the block's ends 8-aligned.
    uintptr_t a = reinterpret_cast<uintptr_t>(heap);
    // Heap address 0x1003 with size 1000 becomes 0x1008 with size 992.
    uintptr_t b = (a + 7) & ~uintptr_t(7);
    g_vesk.heap = reinterpret_cast<uint8_t*>(b);
    g_vesk.heapsize = (size - (b - a)) & ~size_t(7);
    VESK_memzero(g_vesk.heap, g_vesk.heapsize);
    g_vesk.data = g_vesk.heap + HEAP_HEADER;
    record_count() = 0;
    g_vesk.lowwater = free_space();
    if (!g_vesk.configured) {
        VeskConfig c;
        int r = VESK_getconfig(&c);
        if (r < 0) {
            g_vesk.heap = nullptr;
            return r;
        }
        VESK_setconfig(&c);
    }
    if (!g_vesk.lock) g_vesk.lock = LOCK_create();
    VESK_lock();
    const VeskSettings& s = g_vesk.config.set;
    g_vesk.nvoices = s.voices;
    g_vesk.voices = static_cast<VeskVoice*>(VESK_heapalloc(sizeof(VeskVoice) * size_t(s.voices)));
    g_vesk.nbanks = s.samplebankslots;
    g_vesk.banks = static_cast<VeskSampleBankSlot*>(VESK_heapalloc(sizeof(VeskSampleBankSlot) * size_t(s.samplebankslots)));
    if ((s.voices && !g_vesk.voices) || (s.samplebankslots && !g_vesk.banks)) {
        VESK_unlock();
        g_vesk.heap = nullptr;
        return VESK_ERR_NOSLOT;
    }
    if (g_vesk.voices) VESK_memzero(g_vesk.voices, sizeof(VeskVoice) * size_t(s.voices));
    // 0 is a valid bank slot, so the zeroed table needs -1 for none.
    for (int i = 0; i < g_vesk.nvoices; ++i) g_vesk.voices[i].bankslot = -1;
    if (g_vesk.banks) VESK_memzero(g_vesk.banks, sizeof(VeskSampleBankSlot) * size_t(s.samplebankslots));
    // The tick hook that VESK_attachtimer stores is an empty placeholder: the
    // engine tick replaces it, and any other hook a caller installed stays.
    VeskTickHook hook = g_vesk.config.tickhook;
    g_vesk.servicehook = hook && hook != empty_hook ? hook : VESK_enginetick;
    g_vesk.ticks_run = 0;
    g_vesk.master = 127;
    // Data handlers, ticks and timers added before this point are dropped; the notify list is left
    // alone.
    g_vesk.nhandlers = 0;
    g_vesk.nticks = 0;
    g_vesk.ntimers = 0;
    g_vesk.releasebanks = nullptr;
    std::memset(g_vesk.streams, 0, sizeof g_vesk.streams);
    VESK_unlock();
    int r = VESK_platforminit();
    if (r < 0) {
        VESK_platformshutdown();
        g_vesk.heap = nullptr;
        return r;
    }
    g_vesk.running = 1;
    // Channel angles of n-channel samples.
    std::memset(g_vesk.chanangles, 0, sizeof g_vesk.chanangles);
    if (s.channels == 2) {
        g_vesk.chanangles[1][0] = 0xC000;
        g_vesk.chanangles[1][1] = 0x4000;
    } else {
        g_vesk.chanangles[1][0] = 0xE000;
        g_vesk.chanangles[1][1] = 0x2000;
    }
    const uint16_t three[3] = {0xD555, 0x2AAA, 0x8000};
    const uint16_t four[4] = {0xE000, 0x2000, 0xA000, 0x6000};
    std::memcpy(g_vesk.chanangles[2], three, sizeof three);
    std::memcpy(g_vesk.chanangles[3], four, sizeof four);
    return 0;
}

// The order matters: effect and voices are silenced while running is still set, banks are released
// after their voices stop, and the tables are freed only once the platform is down. The heap
// pointer goes last because VESK_heapfree does nothing without it.
int VESK_shutdown() {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    VESK_seteffect(0, 0, 0, nullptr, -1);
    VESK_moduleshutdown();
    VESK_closeallstreamvoices();
    VESK_lock();
    VESK_stopallvoices();
    VESK_unlock();
    if (g_vesk.releasebanks) g_vesk.releasebanks(-1);
    VESK_platformshutdown();
    VESK_lock();
    VESK_heapfree(g_vesk.voices);
    VESK_heapfree(g_vesk.banks);
    g_vesk.voices = nullptr;
    g_vesk.banks = nullptr;
    g_vesk.nvoices = 0;
    g_vesk.nbanks = 0;
    g_vesk.running = 0;
    // Peak heap use in percent: 4096 bytes with a low-water mark of 1024 gives 75.
    int percent = int((g_vesk.heapsize - g_vesk.lowwater) * 100 / g_vesk.heapsize);
    g_vesk.heap = nullptr;
    VESK_unlock();
    return percent;
}

int VESK_isinit() { return g_vesk.running; }

// The empty hook makes VESK_init pick VESK_enginetick as the service hook. The timer task is added
// once, however often this is called, and does nothing until the engine runs.
void VESK_attachtimer(VeskTimeSource timesource, VeskPredicate globallocked) {
    g_vesk.config.timesource = timesource;
    g_vesk.config.tickhook = empty_hook;
    g_vesk.globallocked = globallocked;
    if (!g_vesk.timerattached) {
        g_vesk.timerattached = 1;
        TIMER_addtask(timer_task, 1, 1);
    }
}

VeskPredicate VESK_globallockpredicate() { return g_vesk.globallocked; }

int VESK_addtick(VeskCallback fn) {
    VESK_lock();
    int n = list_add(g_vesk.ticks, &g_vesk.nticks, VESK_MAXCALLBACKS, fn);
    VESK_unlock();
    return n;
}
void VESK_removetick(VeskCallback fn) {
    VESK_lock();
    list_remove(g_vesk.ticks, &g_vesk.nticks, fn);
    VESK_unlock();
}
int VESK_addtimer(VeskCallback fn) { return list_add(g_vesk.timers, &g_vesk.ntimers, VESK_MAXCALLBACKS, fn); }
void VESK_removetimer(VeskCallback fn) { list_remove(g_vesk.timers, &g_vesk.ntimers, fn); }

int VESK_timertask(int, int) {
    if (!g_vesk.running) return 0;
    for (int i = 0; i < g_vesk.ntimers; ++i) g_vesk.timers[i]();
    return 0;
}

int VESK_addnotify(VeskNotify fn) {
    VESK_lock();
    int n = list_add(g_vesk.notify, &g_vesk.nnotify, VESK_MAXNOTIFY, fn);
    VESK_unlock();
    return n;
}
void VESK_removenotify(VeskNotify fn) {
    VESK_lock();
    list_remove(g_vesk.notify, &g_vesk.nnotify, fn);
    VESK_unlock();
}
void VESK_notify(uint32_t key, const int32_t* request) {
    for (int i = 0; i < g_vesk.nnotify; ++i) g_vesk.notify[i](key, request);
}

// VESK_init empties this list, so a handler is accepted only once the engine runs.
int VESK_adddatahandler(VeskDataHandler fn) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    return list_add(g_vesk.handlers, &g_vesk.nhandlers, VESK_MAXHANDLERS, fn);
}
void VESK_removedatahandler(VeskDataHandler fn) {
    VESK_lock();
    list_remove(g_vesk.handlers, &g_vesk.nhandlers, fn);
    VESK_unlock();
}
void VESK_reportdata(const VeskDataRecord* record) {
    for (int i = 0; i < g_vesk.nhandlers; ++i) g_vesk.handlers[i](record);
}

int VESK_setmastervolume(int level) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    VESK_lock();
    g_vesk.master = level < 0 ? 0 : level > 127 ? 127 : level;
    VESK_applymaster();
    VESK_unlock();
    return 0;
}

int VESK_mastervolume() { return g_vesk.master; }

// Bits 0x10 and 0x80 choose which of the two levels to store; the low three bits are the slot, and
// a slot other than 0 is ignored with result 0.
int VESK_seteffectlevel(int slotflags, int level) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    if ((slotflags & 7) != 0) return 0; // only slot 0 is stored
    if (slotflags & 0x10) g_vesk.effect.level[0] = level;
    if (slotflags & 0x80) g_vesk.effect.level[1] = level;
    VESK_lock();
    VESK_applysends(0);
    VESK_unlock();
    return 0;
}

namespace {
// Size for the next VESK_seteffect that reaches its slot, which uses it and resets it to 0. A call
// that returns early leaves it pending.
uint32_t g_effectsize = 0;
}

void VESK_seteffectsize(uint32_t bytes) { g_effectsize = bytes; }

// With no bits of 0xF8 set, all of them apply. Both levels are set after the lock is released, and
// an effect with on = 0 gets level 0.
int VESK_seteffect(int slotflags, int level, int on, const void* data, int setting) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    if ((slotflags & 7) != 0) return 0; // one slot: 0
    int what = slotflags & 0xF8;
    if (!what) what = 0xF8;
    VESK_lock();
    g_vesk.effect.id = on;
    g_vesk.effect.data = data;
    g_vesk.effect.datasize = g_effectsize;
    g_effectsize = 0;
    if (what & 0x20) g_vesk.effect.setting[0] = setting;
    if (what & 0x40) g_vesk.effect.setting[1] = setting;
    g_vesk.effectset = 1;
    VESK_deviceeffect(what);
    VESK_unlock();
    return VESK_seteffectlevel(0x90, on ? level : 0);
}

const VeskEffectSlot* VESK_effectslot() { return &g_vesk.effect; }

// The count rises first, so callbacks see the current tick. Voices step last and so pick up what
// the callbacks changed in the same tick.
void VESK_enginetick() {
    ++g_vesk.ticks_run;
    for (int i = 0; i < g_vesk.nticks; ++i) g_vesk.ticks[i]();
    VESK_stepvoices();
}

uint32_t VESK_tickcount() { return g_vesk.ticks_run; }
