// Speech event databases: the event table of one speaker (.evt), read in
// place, and the registry of the databases that answer speech keys.
//
// Key: bits 0-15 the event number, bits 16-23 the database's id byte B
// (header byte 9), bits 24-31 its id byte A (header byte 8).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int SPCH_DATABASES = 8;
constexpr int SPCH_HEADERSIZE = 24;
constexpr int SPCH_SLOTSIZE = 32;

// Views of the records inside an image; pointers stay inside it.
struct SpeechParam {
    uint8_t code, word, kind;
};
struct SpeechSlot {
    uint16_t bank;
    uint8_t word, choice;
    int8_t conditions;
    uint8_t value[4], report[4];
    uint32_t allowed[4];
};
struct SpeechVariant {
    const uint8_t* at;
    int weight; // (bits 0-4) x 4^(bits 5-7)
    uint8_t care, wanted, mode, slots;
    const uint8_t* slot(int i) const; // slot record i
};
struct SpeechEvent {
    const uint8_t* at;
    uint16_t number, lifetime, priority;
    uint8_t variants;
    int8_t params, repeat, chance;
    uint8_t flags;
    const uint8_t* paramblock;
    const uint8_t* condition; // null without flag bit 3
    const uint8_t* followups; // null without flag bit 4
    uint32_t conditionword() const;
    uint16_t requiredmask(int variant) const;
    int followupcount() const;
    uint16_t followup(int i) const;
    SpeechParam param(int i) const;
    bool variant(int i, SpeechVariant* out) const;
};

SpeechSlot SPCH_readslot(const uint8_t* at);
// Reads event record n of the offset table (no checks: a registered image
// has passed SPCH_checkdb).
bool SPCH_event(const uint8_t* image, int n, SpeechEvent* out);

// Checks every offset, count and index of an image against its size: "" when
// sound, else what is wrong.
const char* SPCH_checkdb(const uint8_t* image, size_t size);

// 1 added, 0 refused (index 8 or more, bad format bytes, a database with
// the same ids already registered, no free slot, or damaged contents, which
// are reported with the name).
int SPCH_registerdb(const uint8_t* image, size_t size, int index, const char* name = "event table");
void SPCH_dbids(const uint8_t* image, int* a, int* b);
// The registry's slot answering a key, -1 none.
int SPCH_finddb(uint32_t key);
bool SPCH_findevent(uint32_t key, SpeechEvent* out);
int SPCH_dbindex(uint32_t key);
int SPCH_dbid(uint32_t key);
int SPCH_shortlimit(uint32_t key);
int SPCH_calmthreshold(uint32_t key);
int SPCH_registered();
// Empties the registry (SPCH_close does it too).
void SPCH_clearregistry();
