/*
 * Reads queued files or memory blocks into a ring, cuts the bytes into tagged chunks and hands
 * them to taps or drops them as the filters say. next_request picks a request, do_read finds room
 * and fills it, route cuts and routes, and read_done goes round again or on to the next request;
 * file operations continue this chain from their callbacks. The state word lets one such chain run
 * at a time, while the lock guards the request list, taps and held count. Readers take chunks with
 * STREAM_get and give them back with STREAM_release, which also restarts a stream stalled for
 * room.
 */
#include "sound/stream/stream.h"

#include "platform/fs/fs.h"
#include "sys/file/file.h"
#include "sys/mem/lock.h"
#include "sys/thread/thread.h"
#include "sys/timer/timer.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>

namespace {

constexpr int PRIO_BACKGROUND = 150;
constexpr int PRIO_URGENT = 50;
constexpr uint32_t NONE = 0xFFFFFFFF;

// The read-end count and its wake-up; never freed, as file threads may still
// end a read while static destructors run.
struct ReadEnds {
    std::mutex m;
    std::condition_variable cv;
    uint32_t count = 0;
};
ReadEnds& read_ends() {
    static ReadEnds* r = new ReadEnds;
    return *r;
}

int print_stderr(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    return 0;
}

}  // namespace

SYS_ABORTHOOK STREAM_printhook = print_stderr;

// Sits at the front of the caller's buffer, with the request, filter and tap arrays and then the
// ring behind it. In ring order release comes first, then parse, then fill: whole chunks lie
// between release and parse, the bytes of an unfinished chunk between parse and fill.
struct STREAMCTRL {
    std::atomic<uint32_t> magic;
    LOCK* lock;
    STREAMREQUEST* requests;
    int nrequests;
    STREAMFILTER* filters;
    int nfilters;
    STREAMTAP* taps;
    int ntaps;
    uint8_t* ringstart;
    uint8_t* ringend;
    std::atomic<int> state;
    int background, urgent;
    int greedylevel;
    int greedy;
    // Bytes routed to taps and not yet released, chunks a reader has taken included.
    int held;
    uint8_t* release;
    uint8_t* parse;
    uint8_t* fill;
    int16_t oldest, current, newest, freelist;
    int handle;          // the open file, 0 none
    uint32_t position;   // of the next read in the current source
    uint32_t pending;    // the file operation in flight, 0 none
    int readlength;      // of the read in flight
    char name[FILE_MAXPATH + 1];
};

static_assert(sizeof(STREAMREQUEST) <= 300);
static_assert(sizeof(STREAMFILTER) <= 12);
static_assert(sizeof(STREAMTAP) <= 16);
static_assert(sizeof(STREAMCTRL) + alignof(STREAMREQUEST) + alignof(STREAMTAP) <= 500);

namespace {

std::atomic<uint32_t> g_serial{1};

uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    // Chunk sizes need not be multiples of 4, so a header may sit at an odd address; memcpy reads
    // it whatever the alignment.
    std::memcpy(&v, p, 4);
    return v;
}
void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The top byte of the size word carries the tap number while a chunk waits in its tap: 0x02000040
// is 64 bytes for tap 2.
uint32_t chunk_size(const uint8_t* p) { return rd32(p + 4) & 0xFFFFFF; }

// The control block of a handle, or null after reporting op's message.
STREAMCTRL* check(STREAM* h, const char* op) {
    // Pairs with the release store that ends STREAM_create: a thread that sees the magic also sees
    // the finished block.
    if (!h || !h->ctrl || h->ctrl->magic.load(std::memory_order_acquire) != STREAM_MAGIC) {
        SYS_aborthook("%s - invalid stream handle\n", op);
        return nullptr;
    }
    return h->ctrl;
}

uint32_t off(STREAMCTRL* s, const uint8_t* p) { return uint32_t(p - s->ringstart); }

// Distance of p from the release point in ring order.
long order(STREAMCTRL* s, const uint8_t* p) {
    if (p >= s->release) return p - s->release;
    // In a ring of 1000 bytes with release at 800, offset 100 is 100 + 200 = 300 bytes on.
    return (p - s->ringstart) + (s->ringend - s->release);
}

// The next chunk after p in ring order (over a wrap marker).
uint8_t* step(STREAMCTRL* s, uint8_t* p) {
    if (rd32(p) == STREAM_WRAPTAG) return s->ringstart;
    uint8_t* q = p + chunk_size(p);
    if (q + 8 > s->ringend) return s->ringstart; // never written so: a guard only
    if (rd32(q) == STREAM_WRAPTAG) return s->ringstart;
    return q;
}

void lower_held(STREAMCTRL* s, int n);

// Finds tap t's next chunk after p, or NONE.
uint32_t find_next(STREAMCTRL* s, uint8_t* p, int t) {
    uint8_t* q = p;
    while (true) {
        q = step(s, q);
        if (q == s->parse) return NONE;
        if (rd32(q) != STREAM_RELEASEDTAG && rd32(q) != STREAM_WRAPTAG && int(rd32(q + 4) >> 24) == t)
            return off(s, q);
    }
}

void set_greedy(STREAMCTRL* s, int flag) {
    s->greedy = flag;
    // The read in flight is raised to urgent too; clearing the flag leaves its priority as it is.
    if (flag && s->state.load() == STREAM_READING && s->pending) FILESYS_setoppriority(s->pending, s->urgent);
}

void lower_held(STREAMCTRL* s, int n) {
    int before = s->held;
    s->held -= n;
    if (s->held < 0) s->held = 0;
    // Acts on the crossing alone, so a flag set by hand lasts until the next one: at level 1000,
    // going from 1200 to 900 sets it, from 900 to 600 does not.
    if (before >= s->greedylevel && s->held < s->greedylevel) set_greedy(s, 1);
}

// The caller holds the lock. The id stays in the slot, so a late query with it finds the free
// state, and after reuse an id that no longer matches.
void free_request(STREAMCTRL* s, int i) {
    STREAMREQUEST* r = &s->requests[i];
    if (r->older >= 0) s->requests[r->older].newer = r->newer;
    else s->oldest = r->newer;
    if (r->newer >= 0) s->requests[r->newer].older = r->older;
    else s->newest = r->older;
    if (s->current == i) s->current = -1;
    r->state = STREAMREQ_FREE;
    r->older = -1;
    r->newer = s->freelist;
    s->freelist = int16_t(i);
}

void next_request(STREAMCTRL* s, int priority);
void do_read(STREAMCTRL* s, int priority);

// Leaves the reading state. The count moves after the state word is stored,
// so a waiter that took the count and then saw this stream reading is woken.
void stop_reading(STREAMCTRL* s, int state) {
    s->state.store(state);
    ReadEnds& r = read_ends();
    {
        std::lock_guard<std::mutex> lk(r.m);
        ++r.count;
    }
    r.cv.notify_all();
}

// Ends the current request after a data or disk error, and goes on.
void end_request(STREAMCTRL* s) {
    LOCK_enter(s->lock);
    if (s->current >= 0 && s->requests[s->current].state == STREAMREQ_READING)
        s->requests[s->current].state = STREAMREQ_DONE;
    LOCK_leave(s->lock);
    next_request(s, s->greedy ? s->urgent : s->background);
}

void forget_file(STREAMCTRL* s) {
    s->handle = 0;
    s->name[0] = 0;
}

// A stream file that cannot be opened is named once a run, by the path the
// program opened: a speaker asks for its missing bank at every line.
void report_unopened(const char* name) {
    std::string native;
    if (!plat::first_report("stream", name, &native)) return;
    STREAM_printhook("STREAM - unable to open file '%s'\n", native.c_str());
}

// A stream file whose chunks are broken (garbled, or cut inside a chunk or
// before the offset asked for) is named once a run: the request still ends
// there, and a speaker or the crowd asks for the same file again and again.
void report_damaged(STREAMCTRL* s, const char* what) {
    std::string native;
    if (!plat::first_report("stream data", s->name, &native)) return;
    STREAM_printhook("STREAM - file '%s' %s\n", native.c_str(), what);
}

void open_done(uint32_t id, int, void* user) {
    auto* s = static_cast<STREAMCTRL*>(user);
    int handle = FILESYS_completeop(id);
    s->pending = 0;
    if (handle == 0) {
        report_unopened(s->name);
        forget_file(s);
        end_request(s);
        return;
    }
    s->handle = handle;
    do_read(s, s->urgent);
}

void start_open(STREAMCTRL* s, int priority) {
    uint32_t id = FILE_initiateopen(s->name, FILE_OPEN_READONLY, priority, s);
    if (!id) {
        STREAM_printhook("STREAM - unable to initiate file open\n");
        forget_file(s);
        end_request(s);
        return;
    }
    // Stored before the callback is hooked up: open_done clears pending, and a later store would
    // leave a finished operation there.
    s->pending = id;
    FILESYS_callbackop(id, open_done);
}

void close_done(uint32_t id, int, void* user) {
    auto* s = static_cast<STREAMCTRL*>(user);
    FILESYS_completeop(id);
    s->pending = 0;
    s->handle = 0;
    // next_request has already put the next file's path in name.
    start_open(s, s->urgent);
}

void read_done(STREAMCTRL* s, int got, bool exhausted);

void file_read_done(uint32_t id, int status, void* user) {
    auto* s = static_cast<STREAMCTRL*>(user);
    int got = FILESYS_completeop(id);
    s->pending = 0;
    if (status != FILEOP_DONE || got < 0) {
        STREAM_printhook("STREAM - unable to read file '%s'\n", s->name);
        LOCK_enter(s->lock);
        s->fill = s->parse;
        LOCK_leave(s->lock);
        end_request(s);
        return;
    }
    // A short read means the end of the file. A file that ends on a full read is found out by the
    // next one, which gets 0 bytes.
    read_done(s, got, got < s->readlength);
}

// Step 1 of reading: gives released space back.
void reclaim(STREAMCTRL* s) {
    // Stops at the oldest chunk still in use, so newer chunks released before it wait for their
    // space to be given back.
    while (s->release != s->parse) {
        uint32_t tag = rd32(s->release);
        if (tag == STREAM_WRAPTAG) s->release = s->ringstart;
        else if (tag == STREAM_RELEASEDTAG && chunk_size(s->release) >= 8) s->release += chunk_size(s->release);
        else break;
    }
}

// Whether p lies between release and fill. With release at 800 and fill wrapped to 200, offsets
// 900 and 100 do and 500 does not; equal points mean an empty ring.
bool live(STREAMCTRL* s, const uint8_t* p) {
    if (s->release <= s->fill) return p >= s->release && p < s->fill;
    return p >= s->release || p < s->fill;
}

// Gives back the slots of finished requests whose bytes have left the ring. A request ends where
// the next one starts, so the byte before n's first decides; the current and the newest request
// stay.
void retire(STREAMCTRL* s) {
    LOCK_enter(s->lock);
    while (s->oldest >= 0) {
        STREAMREQUEST* o = &s->requests[s->oldest];
        if (o->newer < 0 || s->oldest == s->current) break;
        STREAMREQUEST* n = &s->requests[o->newer];
        if (n->state == STREAMREQ_QUEUED) break;
        const uint8_t* before = n->first == 0 ? s->ringend - 1 : s->ringstart + n->first - 1;
        if (live(s, before)) break;
        free_request(s, s->oldest);
    }
    LOCK_leave(s->lock);
}

// Needs a current request and the reading state. Finds room for a whole read after the fill point,
// moving an unfinished chunk to the ring start when the tail is short, then copies from memory or
// starts a file read; without room it stalls or gives the request up.
void do_read(STREAMCTRL* s, int priority) {
    reclaim(s);
    retire(s);
    long room;
    bool fits = true;
    if (s->release > s->fill) {
        // One byte stays free, as release and fill meeting would read as an empty ring.
        room = s->release - s->fill - 1;
    } else {
        // The last 8 bytes are kept for a wrap marker, which must still fit wherever the parse
        // point stops.
        room = s->ringend - s->fill - 8;
        if (room < STREAM_READSIZE) {
            long n = s->fill - s->parse;
            LOCK_enter(s->lock);
            if (s->held == 0 && s->release == s->parse) {
                // Nothing older is in use: the part chunk moves to the ring start
                // whatever lies under it.
                std::memmove(s->ringstart, s->parse, size_t(n));
                // No older chunk of this request is left in the ring, so its range may start at 0.
                if (s->current >= 0) s->requests[s->current].first = 0;
                s->release = s->parse = s->ringstart;
                s->fill = s->ringstart + n;
                room = s->ringend - s->fill - 8;
            } else if (s->release - s->ringstart >= n + 1) {
                // A chunk must lie in one piece, so its first part moves and a marker takes its
                // old place. The copy goes first because the marker overwrites the first 8 bytes.
                // A part of 300 bytes needs the release point at least 301 bytes in, to keep fill
                // from meeting it.
                std::memcpy(s->ringstart, s->parse, size_t(n));
                wr32(s->parse, STREAM_WRAPTAG);
                wr32(s->parse + 4, 8);
                s->parse = s->ringstart;
                s->fill = s->ringstart + n;
                room = s->release - s->fill - 1;
            } else {
                fits = false;
            }
            LOCK_leave(s->lock);
        }
    }
    if (!fits || room < STREAM_READSIZE) {
        LOCK_enter(s->lock);
        if (s->held == 0) {
            // Nothing will ever be released: the chunk is larger than the ring.
            LOCK_leave(s->lock);
            if (s->requests[s->current].kind != STREAMSRC_MEMORY)
                report_damaged(s, "is damaged: a chunk too large for the stream buffer");
            else
                STREAM_printhook("STREAM - chunk too large for stream buffer\n");
            s->fill = s->parse;
            end_request(s);
            return;
        }
        // Set under the lock STREAM_release takes, so a release that comes after sees the stall
        // and restarts the reading.
        stop_reading(s, STREAM_STALLED);
        LOCK_leave(s->lock);
        return;
    }
    STREAMREQUEST* r = &s->requests[s->current];
    if (r->kind == STREAMSRC_MEMORY) {
        // For memory, offset holds the total size and position the bytes copied so far: at 4000 of
        // 5000 with 3000 free, 1000 are copied and the source is exhausted.
        long left = long(r->offset) - long(s->position);
        long n = left < room ? left : room;
        if (n > 0) std::memcpy(s->fill, r->address, size_t(n));
        r->address += n;
        // read_done calls back into do_read for the rest, so a memory request runs on inside this
        // call until it ends or stalls.
        read_done(s, int(n), s->position + uint32_t(n) >= r->offset);
        return;
    }
    s->readlength = STREAM_READSIZE;
    uint32_t id = FILE_initiateread(s->handle, int(s->position), s->fill, STREAM_READSIZE, priority, s);
    if (!id) {
        STREAM_printhook("STREAM - unable to initiate file read\n");
        end_request(s);
        return;
    }
    s->pending = id;
    FILESYS_callbackop(id, file_read_done);
}

// Cuts the bytes between the parse and fill points into chunks; true when the
// request's end tag was routed.
bool route(STREAMCTRL* s, STREAMREQUEST* r) {
    while (s->fill - s->parse >= 8) {
        uint8_t* p = s->parse;
        uint32_t size = rd32(p + 4);
        uint32_t tag0 = rd32(p);
        bool reserved = tag0 == STREAM_WRAPTAG || tag0 == STREAM_RELEASEDTAG;
        // A size with its top byte set would clash with the tap number, and one below 8 could not
        // cover its own header.
        if ((size >> 24) != 0 || size < 8 || reserved) {
            // A reserved tag would read as a ring marker: the data is broken.
            if (r->kind != STREAMSRC_MEMORY) report_damaged(s, "is damaged: a chunk with a bad tag or size");
            else if (reserved) STREAM_printhook("STREAM - invalid chunk tag\n");
            else if (size < 8) STREAM_printhook("STREAM - invalid chunk size\n");
            // An 8-byte end-tag chunk replaces the broken one, so the filters route an end tag as
            // usual and the request ends here; next_request drops the bytes after it.
            wr32(p, r->endtag);
            wr32(p + 4, 8);
            size = 8;
        }
        if (p + size > s->fill) return false;
        uint32_t tag = rd32(p);
        int tap = 1;
        // The first match wins: mask 0xFF00 with value 0x1200 takes tag 0x1234. The last filter is
        // kept null and so matches whatever is left.
        for (int i = 0; i < s->nfilters; ++i)
            if ((tag & s->filters[i].mask) == s->filters[i].value) {
                tap = s->filters[i].tap;
                break;
            }
        LOCK_enter(s->lock);
        // cancel works under the same lock and drops chunks up to the parse point, so none may be
        // added after it.
        if (r->state == STREAMREQ_CANCELLED) {
            LOCK_leave(s->lock);
            return false;
        }
        if (tap < 0) {
            wr32(p, STREAM_RELEASEDTAG);
            s->parse += size;
            LOCK_leave(s->lock);
            if (tap == -2) STREAM_printhook("STREAM - chunk received at abort tap\n");
        } else {
            STREAMTAP* t = &s->taps[tap - 1];
            wr32(p + 4, size | uint32_t(tap) << 24);
            // next is set for an empty tap alone; later chunks are found from it by find_next.
            if (t->bytes == 0) t->next = off(s, p);
            t->bytes += int(size);
            s->parse += size;
            int before = s->held;
            s->held += int(size);
            if (before < s->greedylevel && s->held >= s->greedylevel) s->greedy = 0;
            LOCK_leave(s->lock);
        }
        // tag was read before the chunk could be marked released, so a dropped end tag ends the
        // request too.
        if (tag == r->endtag) return true;
    }
    return false;
}

void read_done(STREAMCTRL* s, int got, bool exhausted) {
    STREAMREQUEST* r = &s->requests[s->current];
    const bool nothing = s->position == r->offset && got == 0;
    s->position += uint32_t(got);
    s->fill += got;
    bool ended = route(s, r);
    LOCK_enter(s->lock);
    int state = r->state;
    if (state != STREAMREQ_CANCELLED && (exhausted || ended)) r->state = STREAMREQ_DONE;
    LOCK_leave(s->lock);
    // A file that ends without its end tag is whole when it ends between
    // chunks; one that ends inside a chunk, or before the request's offset,
    // has been cut.
    if (exhausted && !ended && r->kind != STREAMSRC_MEMORY && state != STREAMREQ_CANCELLED) {
        if (nothing) report_damaged(s, "is cut short: nothing at the offset asked for");
        else if (s->fill != s->parse) report_damaged(s, "is cut short: it ends inside a chunk");
    }
    // A request under way reads on at urgent priority; a new one starts at background unless the
    // stream is greedy.
    if (state == STREAMREQ_CANCELLED || exhausted || ended) next_request(s, s->greedy ? s->urgent : s->background);
    else do_read(s, s->urgent);
}

// Takes the next queued request in list order, or goes idle with the last file left open, so that
// a later request for the same path needs no new open.
void next_request(STREAMCTRL* s, int priority) {
    LOCK_enter(s->lock);
    int i = s->current;
    if (i < 0) i = s->oldest;
    else if (s->requests[i].state != STREAMREQ_QUEUED) i = s->requests[i].newer;
    while (i >= 0 && s->requests[i].state != STREAMREQ_QUEUED) i = s->requests[i].newer;
    if (i < 0) {
        stop_reading(s, STREAM_IDLE);
        LOCK_leave(s->lock);
        return;
    }
    s->current = int16_t(i);
    STREAMREQUEST* r = &s->requests[i];
    r->state = STREAMREQ_READING;
    r->first = off(s, s->parse);
    // Drops what the last request left after its end tag or in an unfinished chunk.
    s->fill = s->parse;
    s->state.store(STREAM_READING);
    LOCK_leave(s->lock);
    if (r->kind == STREAMSRC_MEMORY) {
        s->position = 0;
        do_read(s, priority);
        return;
    }
    s->position = r->offset;
    if (s->handle && std::strcmp(r->name, s->name) == 0) {
        do_read(s, priority);
        return;
    }
    std::strcpy(s->name, r->name);
    if (s->handle) {
        uint32_t id = FILE_initiateclose(s->handle, priority, s);
        if (!id) {
            STREAM_printhook("STREAM - unable to initiate file close\n");
            s->handle = 0;
            start_open(s, priority);
            return;
        }
        s->pending = id;
        FILESYS_callbackop(id, close_done);
        return;
    }
    start_open(s, priority);
}

// Takes a free slot and appends it to the list; the caller holds the lock. The id is the serial
// above the slot's byte: serial 5 in slot 2 gives 0x502. Serials start at 1, so an id is never 0,
// the value queueing returns on failure.
int new_request(STREAMCTRL* s) {
    int i = s->freelist;
    if (i < 0) return -1;
    STREAMREQUEST* r = &s->requests[i];
    s->freelist = r->newer;
    uint32_t serial = g_serial.fetch_add(1);
    while (serial == 0 || serial > 0xFFFFFF) {
        // The shared counter runs 1 .. 16,777,215 and round again.
        uint32_t want = serial + 1;
        g_serial.compare_exchange_strong(want, 2);
        serial = 1;
    }
    r->id = serial << 8 | uint32_t(i);
    r->state = STREAMREQ_QUEUED;
    r->older = s->newest;
    r->newer = -1;
    if (s->newest >= 0) s->requests[s->newest].newer = int16_t(i);
    else s->oldest = int16_t(i);
    s->newest = int16_t(i);
    return i;
}

// Claims the stream under the lock, so two callers queueing at once start one chain. A stalled
// stream is left alone: it reaches the new request once a release gets it going.
void start_if_idle(STREAMCTRL* s) {
    LOCK_enter(s->lock);
    bool idle = s->state.load() == STREAM_IDLE;
    if (idle) s->state.store(STREAM_READING);
    LOCK_leave(s->lock);
    if (idle) next_request(s, s->greedy ? s->urgent : s->background);
}

// Releases the chunks of tap t (number n) inside the ring range [a, b).
void drop_tap_range(STREAMCTRL* s, STREAMTAP* t, int n, uint8_t* a, uint8_t* b) {
    if (t->bytes <= 0) return;
    long lo = order(s, a), hi = order(s, b);
    uint8_t* next = s->ringstart + t->next;
    // The tap's next chunk lies before the range and must stay, so the range itself is walked and
    // next is left alone.
    if (order(s, next) < lo) {
        for (uint8_t* p = a; p != b && order(s, p) < hi; p = step(s, p)) {
            if (rd32(p) == STREAM_WRAPTAG) continue;
            if (rd32(p) != STREAM_RELEASEDTAG && int(rd32(p + 4) >> 24) == n) {
                uint32_t size = chunk_size(p);
                t->bytes -= int(size);
                wr32(p, STREAM_RELEASEDTAG);
                lower_held(s, int(size));
            }
        }
        return;
    }
    // Here the tap's next chunk is in the range or after it: chunks go from next on until one lies
    // past the end, which leaves next on the first survivor.
    while (t->bytes > 0) {
        uint8_t* p = s->ringstart + t->next;
        long o = order(s, p);
        if (o < lo || o >= hi) break;
        uint32_t size = chunk_size(p);
        t->bytes -= int(size);
        wr32(p, STREAM_RELEASEDTAG);
        lower_held(s, int(size));
        if (t->bytes > 0) {
            uint32_t nx = find_next(s, p, n);
            if (nx == NONE) {
                t->bytes = 0;
                break;
            }
            t->next = nx;
        }
    }
}

// A queued request has nothing in the ring and is freed at once. A started one is marked, loses
// its waiting chunks and keeps its slot for retire to free; chunks a reader has taken stay with
// the reader.
void cancel(STREAMCTRL* s, int i) {
    STREAMREQUEST* r = &s->requests[i];
    if (r->state == STREAMREQ_QUEUED) {
        free_request(s, i);
        return;
    }
    if (r->state != STREAMREQ_READING && r->state != STREAMREQ_DONE) return;
    r->state = STREAMREQ_CANCELLED;
    // The oldest request's start may already have been given back, so its range begins at the
    // release point.
    uint8_t* a = i == s->oldest ? s->release : s->ringstart + r->first;
    uint8_t* b = s->parse;
    if (r->newer >= 0 && s->requests[r->newer].state != STREAMREQ_QUEUED)
        b = s->ringstart + s->requests[r->newer].first;
    if (order(s, a) > order(s, b)) return;
    for (int t = 0; t < s->ntaps; ++t) drop_tap_range(s, &s->taps[t], t + 1, a, b);
}

}  // namespace

uint32_t STREAM_chunktag(const void* chunk) { return rd32(static_cast<const uint8_t*>(chunk)); }
uint32_t STREAM_chunksize(const void* chunk) { return chunk_size(static_cast<const uint8_t*>(chunk)); }

// Two requests, one filter and one tap need 500 + 600 + 12 + 16 = 1128 bytes; the ring gets what
// is left of the buffer.
int STREAM_headersize(int requests, int filters, int taps) {
    return 500 + 300 * requests + 12 * filters + 16 * taps;
}

// Lays out block, arrays and ring inside the caller's buffer, which must outlive the stream. The
// handle returned is tap 1; each tap points back to the block, so a handle to another tap names
// the stream as well.
STREAM* STREAM_create(int requests, int filters, int taps, void* buffer, int size) {
    if (!buffer || size - STREAM_headersize(requests > 0 ? requests : 0, filters > 0 ? filters : 0,
                                            taps > 0 ? taps : 0) < STREAM_MINROOM) {
        SYS_aborthook("STREAM_create - stream buffer too small\n");
        return nullptr;
    }
    if (requests < 2) {
        SYS_aborthook("STREAM_create - a minimum of two requests is required\n");
        return nullptr;
    }
    // The slot number has to fit the low byte of a request id.
    if (requests > 256) {
        SYS_aborthook("STREAM_create - too many requests (%d)\n", requests);
        return nullptr;
    }
    if (filters < 1 || filters > 16) {
        SYS_aborthook("STREAM_create - invalid number of filters (%d)\n", filters);
        return nullptr;
    }
    if (taps < 1 || taps > filters) {
        SYS_aborthook("STREAM_create - invalid number of taps (%d)\n", taps);
        return nullptr;
    }
    uintptr_t base = reinterpret_cast<uintptr_t>(buffer);
    uintptr_t p = (base + 7) & ~uintptr_t(7);
    auto* s = new (reinterpret_cast<void*>(p)) STREAMCTRL();
    p += sizeof(STREAMCTRL);
    p = (p + alignof(STREAMREQUEST) - 1) & ~uintptr_t(alignof(STREAMREQUEST) - 1);
    s->requests = reinterpret_cast<STREAMREQUEST*>(p);
    p += sizeof(STREAMREQUEST) * size_t(requests);
    s->filters = reinterpret_cast<STREAMFILTER*>(p);
    p += sizeof(STREAMFILTER) * size_t(filters);
    p = (p + 7) & ~uintptr_t(7);
    s->taps = reinterpret_cast<STREAMTAP*>(p);
    p += sizeof(STREAMTAP) * size_t(taps);
    // Addresses ending at 256 and at 300 both go to 384.
    p = (p + 128) & ~uintptr_t(127); // strictly beyond the taps
    s->ringstart = reinterpret_cast<uint8_t*>(p);
    s->ringend = reinterpret_cast<uint8_t*>(base + size_t(size));
    s->lock = LOCK_create();
    s->nrequests = requests;
    s->nfilters = filters;
    s->ntaps = taps;
    for (int i = 0; i < requests; ++i) {
        STREAMREQUEST* r = new (&s->requests[i]) STREAMREQUEST();
        r->id = uint32_t(i);
        r->older = -1;
        r->newer = int16_t(i + 1 < requests ? i + 1 : -1);
    }
    for (int i = 0; i < filters; ++i) s->filters[i] = STREAMFILTER{0, 0, 1};
    for (int i = 0; i < taps; ++i) s->taps[i] = STREAMTAP{s, 0, 0};
    s->state.store(STREAM_IDLE);
    s->background = PRIO_BACKGROUND;
    s->urgent = PRIO_URGENT;
    s->release = s->parse = s->fill = s->ringstart;
    s->oldest = s->current = s->newest = -1;
    s->freelist = 0;
    s->magic.store(STREAM_MAGIC, std::memory_order_release);
    return &s->taps[0];
}

void STREAM_setfilter(STREAM* h, int n, uint32_t mask, uint32_t value, int tap) {
    STREAMCTRL* s = check(h, "STREAM_setfilter");
    if (!s) return;
    if (n < 1 || n > s->nfilters) {
        SYS_aborthook("STREAM_setfilter - invalid filter number\n");
        return;
    }
    // With mask and value 0 the last filter matches any tag, so no chunk goes unrouted.
    if (n == s->nfilters && (mask || value)) {
        SYS_aborthook("STREAM_setfilter - last filter must be null\n");
        return;
    }
    if (!((tap >= 1 && tap <= s->ntaps) || tap == -1 || tap == -2)) {
        SYS_aborthook("STREAM_setfilter - invalid tap number\n");
        return;
    }
    // route reads the filters without the lock, so they may change only while no request is being
    // read.
    if (s->state.load() != STREAM_IDLE) {
        SYS_aborthook("STREAM_setfilter - stream must be idle to set filter\n");
        return;
    }
    s->filters[n - 1] = STREAMFILTER{mask, value, tap};
}

STREAM* STREAM_taphandle(STREAM* h, int n) {
    STREAMCTRL* s = check(h, "STREAM_taphandle");
    if (!s) return nullptr;
    if (n < 1 || n > s->ntaps) {
        SYS_aborthook("STREAM_taphandle - invalid tap number\n");
        return nullptr;
    }
    return &s->taps[n - 1];
}

void STREAM_setgreedystate(STREAM* h, int flag) {
    STREAMCTRL* s = check(h, "STREAM_setgreedystate");
    if (!s) return;
    LOCK_enter(s->lock);
    set_greedy(s, flag ? 1 : 0);
    LOCK_leave(s->lock);
}

void STREAM_setgreedylevel(STREAM* h, int level) {
    STREAMCTRL* s = check(h, "STREAM_setgreedylevel");
    if (!s) return;
    LOCK_enter(s->lock);
    // The flag changes when held moves to the other side of the level. A new stream has level 0
    // and holds 0, which is not below it; a level of 1000 then makes it greedy.
    bool was = s->held < s->greedylevel;
    s->greedylevel = level;
    bool now = s->held < level;
    if (was != now) set_greedy(s, now ? 1 : 0);
    LOCK_leave(s->lock);
}

uint32_t STREAM_queuefile(STREAM* h, const char* name, uint32_t offset, uint32_t endtag) {
    STREAMCTRL* s = check(h, "STREAM_queuefile");
    if (!s) return 0;
    if (!name || std::strlen(name) > STREAM_MAXNAME) {
        STREAM_printhook("STREAM_queuefile - file name too long\n");
        return 0;
    }
    LOCK_enter(s->lock);
    int i = new_request(s);
    if (i < 0) {
        LOCK_leave(s->lock);
        return 0;
    }
    STREAMREQUEST* r = &s->requests[i];
    r->kind = STREAMSRC_FILE;
    std::strcpy(r->name, name);
    r->offset = offset;
    r->endtag = endtag;
    r->address = nullptr;
    uint32_t id = r->id;
    LOCK_leave(s->lock);
    start_if_idle(s);
    return id;
}

// The bytes are read in place when the request's turn comes, so the caller must keep them until it
// has ended.
uint32_t STREAM_queuemem(STREAM* h, const void* address, uint32_t size, uint32_t endtag) {
    STREAMCTRL* s = check(h, "STREAM_queuemem");
    if (!s) return 0;
    auto* a = static_cast<const uint8_t*>(address);
    if (!a) {
        SYS_aborthook("STREAM_queuemem - no source address\n");
        return 0;
    }
    if (size == 0) {
        // Up to and including the end-tag chunk, or a chunk that cannot be one.
        const uint8_t* p = a;
        while (true) {
            uint32_t sz = rd32(p + 4);
            if (sz < 8 || (sz >> 24)) {
                // The bad header is counted in, so route meets it and ends the request there.
                p += 8;
                break;
            }
            uint32_t tag = rd32(p);
            p += sz;
            if (tag == endtag) break;
        }
        size = uint32_t(p - a);
    }
    LOCK_enter(s->lock);
    int i = new_request(s);
    if (i < 0) {
        LOCK_leave(s->lock);
        return 0;
    }
    STREAMREQUEST* r = &s->requests[i];
    r->kind = STREAMSRC_MEMORY;
    r->name[0] = 0;
    r->offset = size;
    r->endtag = endtag;
    r->address = a;
    uint32_t id = r->id;
    LOCK_leave(s->lock);
    start_if_idle(s);
    return id;
}

void STREAM_cancelrequest(STREAM* h, uint32_t id) {
    STREAMCTRL* s = check(h, "STREAM_cancelrequest");
    if (!s) return;
    // The low byte finds the slot; comparing the whole id then turns away one whose slot has gone
    // to another request.
    int i = int(id & 0xFF);
    if (i >= s->nrequests) return;
    LOCK_enter(s->lock);
    STREAMREQUEST* r = &s->requests[i];
    if (r->id == id && r->state != STREAMREQ_FREE && r->state != STREAMREQ_CANCELLED) cancel(s, i);
    // A stream stalled on the request it just lost would wait for a release
    // that may never come: go on with the next request.
    bool resume = s->state.load() == STREAM_STALLED && s->current == i && r->state == STREAMREQ_CANCELLED;
    if (resume) s->state.store(STREAM_READING);
    LOCK_leave(s->lock);
    if (resume) next_request(s, s->greedy ? s->urgent : s->background);
}

// Cancels the requests and empties ring and taps, including chunks a reader has taken, whose
// pointers must not be used afterwards. A read in flight is not waited for: it ends by itself and
// finds its request cancelled.
void STREAM_kill(STREAM* h) {
    STREAMCTRL* s = check(h, "STREAM_kill");
    if (!s) return;
    LOCK_enter(s->lock);
    while (s->newest >= 0 && (s->requests[s->newest].state == STREAMREQ_QUEUED ||
                              s->requests[s->newest].state == STREAMREQ_READING)) {
        int n = s->newest;
        cancel(s, n);
        if (s->newest == n) break;
    }
    if (s->current >= 0) {
        while (s->oldest >= 0 && s->oldest != s->current) free_request(s, s->oldest);
        if (s->requests[s->current].state != STREAMREQ_FREE) s->requests[s->current].state = STREAMREQ_CANCELLED;
    }
    for (int t = 0; t < s->ntaps; ++t) s->taps[t].bytes = 0;
    lower_held(s, s->held);
    long steps = (s->ringend - s->ringstart) / 8;
    for (uint8_t* p = s->release; p != s->parse && steps-- > 0; p = step(s, p))
        if (rd32(p) != STREAM_WRAPTAG) wr32(p, STREAM_RELEASEDTAG);
    if (s->state.load() == STREAM_STALLED) s->state.store(STREAM_IDLE);
    LOCK_leave(s->lock);
}

void STREAM_destroy(STREAM* h) {
    STREAMCTRL* s = check(h, "STREAM_destroy");
    if (!s) return;
    STREAM_kill(h);
    // The callbacks hold a bare pointer to s, so nothing may be taken apart before the last one
    // has ended.
    while (s->state.load() == STREAM_READING) {
        if (THREAD_iscurrent(nullptr)) TIMER_polltasks(0);
        THREAD_sleep(0);
    }
    // The last completion leaves the lock after it set the state.
    LOCK_enter(s->lock);
    LOCK_leave(s->lock);
    s->magic.store(0, std::memory_order_release);
    LOCK_destroy(s->lock);
    if (s->handle) {
        uint32_t id = FILE_initiateclose(s->handle, s->urgent, nullptr);
        if (id) {
            FILE_waitop(id);
            FILESYS_completeop(id);
        }
        s->handle = 0;
    }
    s->~STREAMCTRL();
}

// Hands out the tap's next chunk in place, null when none waits. It still counts in held and
// blocks its part of the ring until STREAM_release.
uint8_t* STREAM_get(STREAM* tap) {
    STREAMCTRL* s = check(tap, "STREAM_get");
    if (!s) return nullptr;
    LOCK_enter(s->lock);
    if (tap->bytes <= 0) {
        LOCK_leave(s->lock);
        return nullptr;
    }
    uint8_t* p = s->ringstart + tap->next;
    uint32_t size = chunk_size(p);
    // Clears the tap number: the reader sees a plain size, and find_next and cancel pass the chunk
    // by.
    wr32(p + 4, size);
    tap->bytes -= int(size);
    if (tap->bytes > 0) {
        uint32_t nx = find_next(s, p, int(tap - s->taps) + 1);
        if (nx == NONE) tap->bytes = 0;
        else tap->next = nx;
    }
    LOCK_leave(s->lock);
    return p;
}

// Chunks may come back in another order than taken. The space is reclaimed by the next do_read,
// and a stalled stream gets that call from here.
void STREAM_release(STREAM* h, void* chunk) {
    STREAMCTRL* s = check(h, "STREAM_release");
    if (!s) return;
    auto* p = static_cast<uint8_t*>(chunk);
    if (p < s->ringstart || p > s->ringend - 8) {
        SYS_aborthook("STREAM_release - chunk does not belong to specified stream\n");
        return;
    }
    LOCK_enter(s->lock);
    if (rd32(p) == STREAM_RELEASEDTAG) {
        LOCK_leave(s->lock);
        SYS_aborthook("STREAM_release - chunk has already been released\n");
        return;
    }
    wr32(p, STREAM_RELEASEDTAG);
    lower_held(s, int(chunk_size(p)));
    bool restart = s->state.load() == STREAM_STALLED;
    if (restart) s->state.store(STREAM_READING);
    // Read after lower_held, which may just have made the stream greedy.
    int priority = s->greedy ? s->urgent : s->background;
    LOCK_leave(s->lock);
    if (restart) do_read(s, priority);
}

STREAMREQUEST* STREAM_gettable(STREAM* h) {
    STREAMCTRL* s = check(h, "STREAM_gettable");
    return s ? s->requests : nullptr;
}

int STREAM_requeststate(STREAM* h, uint32_t id) {
    STREAMCTRL* s = check(h, "STREAM_requeststate");
    if (!s || int(id & 0xFF) >= s->nrequests) return STREAMREQ_FREE;
    LOCK_enter(s->lock);
    const STREAMREQUEST& r = s->requests[id & 0xFF];
    // A finished request reads as done until its slot is freed, then as free.
    int state = r.id == id ? int(r.state) : int(STREAMREQ_FREE);
    LOCK_leave(s->lock);
    return state;
}

// Take this count first, then look at the stream's state, then wait on the count: an end that
// falls in between is then not missed.
uint32_t STREAM_readends() {
    ReadEnds& r = read_ends();
    std::lock_guard<std::mutex> lk(r.m);
    return r.count;
}

void STREAM_waitreadend(uint32_t seen, uint32_t ms) {
    ReadEnds& r = read_ends();
    std::unique_lock<std::mutex> lk(r.m);
    r.cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return r.count != seen; });
}

int STREAM_state(STREAM* h) {
    STREAMCTRL* s = check(h, "STREAM_state");
    return s ? s->state.load() : 0;
}

int STREAM_isendofstream(STREAM* tap) {
    STREAMCTRL* s = check(tap, "STREAM_isendofstream");
    if (!s) return 0;
    LOCK_enter(s->lock);
    // True as well before anything was queued. Chunks taken but not yet released do not delay it,
    // while a stalled stream is not at its end.
    int r = s->state.load() == STREAM_IDLE && tap->bytes == 0;
    LOCK_leave(s->lock);
    return r;
}

int STREAM_buffersize(STREAM* h) {
    STREAMCTRL* s = check(h, "STREAM_buffersize");
    return s ? int(s->ringend - s->ringstart) : 0;
}

int STREAM_bytesheld(STREAM* h) {
    STREAMCTRL* s = check(h, "STREAM_bytesheld");
    return s ? s->held : 0;
}

int STREAM_greedy(STREAM* h) {
    STREAMCTRL* s = check(h, "STREAM_greedy");
    return s ? s->greedy : 0;
}
