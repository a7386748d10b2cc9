// The speech scheduler: requests queue, compete and become phrases built
// from the event databases and the registered speech bank headers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sound/speech/evtdb.h"

constexpr int SPCH_QUEUE = 16;
constexpr int SPCH_REQWORDS = 20;
constexpr int SPCH_ITEMS = 8;
constexpr int SPCH_SEGMENTS = 48;
constexpr int SPCH_CANDIDATES = 100;
constexpr int SPCH_HISTORY = 32;

// Handed to the play callback for each segment of a spoken phrase.
struct SpeechPlayRecord {
    int32_t bank;   // index into the bank table
    int32_t offset; // bytes into the bank's audio, group included
    int32_t length; // bytes
    uint32_t key;
    int32_t db;
    int32_t subid;
    int32_t dbid;
};

using SpchPlayFn = int (*)(const SpeechPlayRecord*);
// > 0 holds, 0 does not, < 0 undecided.
using SpchTestFn = int (*)(const uint32_t* key, int code, int32_t value, int dbid);
using SpchReportFn = void (*)(const uint32_t* key, int code, int32_t value, int dbid);
// 1 speak it, anything else drop it.
using SpchAcceptFn = int (*)(const uint32_t* key);
using SpchTimeFn = uint32_t (*)();

struct SpchHooks {
    SpchTimeFn time;
    void (*print)(const char*);
    void (*printvalue)(int);
};

int SPCH_open(SpchPlayFn play, uint32_t seed, int rate);
// Closes the scheduler (when open) and empties the registry and bank table.
void SPCH_close();
bool SPCH_isopen();
void SPCH_setcallbacks(SpchTestFn test, SpchReportFn report);
void SPCH_setaccept(SpchAcceptFn accept);
SpchHooks* SPCH_hooks();
void SPCH_settimeoffset(uint32_t offset);

// Rate value for one channel: kind 2 rate*bits/8*2/7, kind 1 (used by the
// system) rate*bits/80, any other rate*bits/8.
int SPCH_ratevalue(int kind, int rate, int bits);

int SPCH_postevent(const uint32_t* request);
int SPCH_postvalues(uint32_t key, int count, const int32_t* values);
int SPCH_service(int db);
int SPCH_playlatest(int db);
void SPCH_clearqueue();
void SPCH_forgetlast();
void SPCH_setplaystate(int value, int db);
int SPCH_queuedheads(int db);
int SPCH_lastspoken(int db, int* repeats);
void SPCH_setseed(uint32_t seed);
uint32_t SPCH_seedvalue();

// ---- Bank table ------------------------------------------------------------
// Empty slots for count banks (headers stay owned by the caller).
bool SPCH_setbanktable(int count);
int SPCH_bankcount();
// Registers a header of len bytes in the first empty slot: its index, or -1
// for a damaged or used header (recent ring not fresh) or a full table.
int SPCH_registerbank(uint8_t* header, size_t len);
const uint8_t* SPCH_bank(int index);
int SPCH_findbank(int key);
int SPCH_findbanksub(int key, int subid);
// Re-enables the seed's run of every partitioned bank.
void SPEECH_RefreshPartitions();

// ---- Bank headers ----------------------------------------------------------
struct SpeechBankView {
    const uint8_t* at;
    size_t len;
    int key, subid, attrs, descs, partitioned, count, ring, unit, total, groups;
    size_t table, desc, part, recent, member;
    int unitbytes() const { return (unit + 1) * 256; }
    int attr(int sample, int j) const; // 255 when none
    int tag(int j) const;              // -1 none
    bool enabled(int sample) const;
    bool ingroup(int sample, int group) const;
    int recency(int sample) const; // 1 the last spoken, 0 not recent
};
// Reads a header, checking every part against len.
bool SPEECH_ReadBank(const uint8_t* at, size_t len, SpeechBankView* out);
// Byte start and length of a sample (an alias gives its target's audio), in
// sample group group (-1 none); false, with both 0, for no such sample or a
// position past 2 GB.
bool SPEECH_SamplePos(const SpeechBankView& b, int sample, int32_t* start, int32_t* length, int group = -1);

// ---- Random numbers --------------------------------------------------------
void SPCH_seed(uint32_t s);
uint32_t SPCH_rand();
int SPCH_randbelow(int n);
int SPCH_randnorepeat(int n, int key);
