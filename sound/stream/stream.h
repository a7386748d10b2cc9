// The chunk-stream reader: a queue of sources (a file from an offset, or a
// block of memory) read into a ring inside a buffer the caller supplies, cut
// into tagged chunks and routed through filters to taps. Consumers take the
// chunks of their tap in place with STREAM_get and give them back with
// STREAM_release, in any order.
//
// Chunk: u32 tag (four characters in file order, read little-endian), u32 size
// of the whole chunk including these 8 bytes (below 2^24), then the data.
//
// File reads are asynchronous operations of the file system; their
// completions drive the reader on the file-device threads. Errors the caller
// makes go to the abort hook; errors the data or the disk cause go to
// STREAM_printhook and end the request, so a stream keeps going.
#pragma once
#include "sys/abort/abort.h"

#include <cstdint>

struct STREAMCTRL;
struct STREAMTAP;
using STREAM = STREAMTAP; // every handle is a tap; tap 1 stands for the stream

constexpr uint32_t STREAM_MAGIC = 0x4D525453; // "STRM"
constexpr uint32_t STREAM_WRAPTAG = 0xFFFFFFFF;
constexpr uint32_t STREAM_RELEASEDTAG = 0xFFFFFFFE;
constexpr int STREAM_READSIZE = 8192;
constexpr int STREAM_MINROOM = 3 * STREAM_READSIZE;
constexpr int STREAM_MAXNAME = 259;

enum : int { STREAM_IDLE = 0, STREAM_READING = 1, STREAM_STALLED = 2 };
enum : int {
    STREAMREQ_FREE = 0,
    STREAMREQ_QUEUED = 1,
    STREAMREQ_READING = 2,
    STREAMREQ_DONE = 3,
    STREAMREQ_CANCELLED = 4,
};
enum : int { STREAMSRC_FILE = 0, STREAMSRC_MEMORY = 1 };

struct STREAMREQUEST {
    uint32_t id;       // serial << 8 | table index
    uint8_t state;
    uint8_t kind;      // STREAMSRC_
    int16_t older;     // table index, -1 none
    int16_t newer;     // table index, -1 none; the free-list link too
    uint32_t endtag;
    uint32_t offset;   // file: start offset; memory: total size
    uint32_t first;    // ring offset of the request's first byte
    const uint8_t* address; // memory: the next byte to copy
    char name[STREAM_MAXNAME + 1];
};

struct STREAMFILTER {
    uint32_t mask;
    uint32_t value;
    int32_t tap; // 1..taps, -1 discard, -2 discard and report
};

struct STREAMTAP {
    STREAMCTRL* ctrl;
    int32_t bytes; // queued in the tap
    uint32_t next; // ring offset of the tap's next chunk
};

// Where data and disk errors are printed (stderr by default; tests record).
extern SYS_ABORTHOOK STREAM_printhook;

int STREAM_headersize(int requests, int filters, int taps);
STREAM* STREAM_create(int requests, int filters, int taps, void* buffer, int size);
void STREAM_setfilter(STREAM* handle, int n, uint32_t mask, uint32_t value, int tap);
STREAM* STREAM_taphandle(STREAM* handle, int n);
void STREAM_setgreedylevel(STREAM* handle, int level);
void STREAM_setgreedystate(STREAM* handle, int flag);
uint32_t STREAM_queuefile(STREAM* handle, const char* name, uint32_t offset, uint32_t endtag);
uint32_t STREAM_queuemem(STREAM* handle, const void* address, uint32_t size, uint32_t endtag);
void STREAM_cancelrequest(STREAM* handle, uint32_t id);
void STREAM_kill(STREAM* handle);
void STREAM_destroy(STREAM* handle);
// The tap's oldest chunk, header included, or null.
uint8_t* STREAM_get(STREAM* tap);
void STREAM_release(STREAM* handle, void* chunk);
STREAMREQUEST* STREAM_gettable(STREAM* handle);
// The state of request id (STREAMREQ_), STREAMREQ_FREE once it is gone.
int STREAM_requeststate(STREAM* handle, uint32_t id);
int STREAM_state(STREAM* handle);
int STREAM_isendofstream(STREAM* tap);
int STREAM_buffersize(STREAM* handle);
// Bytes sitting in taps and not yet released (the greedy rule compares it).
int STREAM_bytesheld(STREAM* handle);
int STREAM_greedy(STREAM* handle);
// Ends of reading over every stream (one going idle or stalling on a full
// ring), so that a thread which must not run on while any stream reads can
// sleep until one stops rather than poll: take the count, look at the
// streams, then wait for the count to move.
uint32_t STREAM_readends();
// Returns once STREAM_readends() differs from seen, or after ms milliseconds.
void STREAM_waitreadend(uint32_t seen, uint32_t ms);

// A chunk's tag and size words (the size without a tap byte).
uint32_t STREAM_chunktag(const void* chunk);
uint32_t STREAM_chunksize(const void* chunk);
// The tag word of four characters in file order.
constexpr uint32_t STREAM_tag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}
