/*
 * Reads speech event tables in place and keeps a small registry of them, searched by speech key.
 * SPCH_registerdb admits an image only after SPCH_checkdb has walked its events, variants and
 * slots, because the readers follow stored offsets without comparing them with the size. The
 * registry keeps the caller's pointer and no copy, so the bytes must stay put until
 * SPCH_clearregistry. Key lookups go through SPCH_finddb first, then read the header or scan the
 * events of the image it found.
 */
#include "sound/speech/evtdb.h"

#include <cstdio>

namespace {

// A null image marks a free entry. The index is the number the caller registered with, which
// SPCH_dbindex gives back; it need not match the position in g_db.
struct Db {
    const uint8_t* image = nullptr;
    size_t size = 0;
    int index = -1;
};
Db g_db[SPCH_DATABASES];

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
size_t round4(size_t n) { return (n + 3) & ~size_t(3); }

// The layout of an event record from its fixed part.
struct Layout {
    size_t params, condition, followups, end;
};
// The variable parts follow each other, padded to 4 bytes. With 3 variants, 2 parameters and flags
// 24, the parameters start at 12 + 6 = 18, rounded to 20, the condition at 20 + 8 = 28, the
// follow-ups at 28 + 12 = 40, and the end is 42. A negative parameter count is taken as none.
Layout layout(const uint8_t* e) {
    int v = e[6], p = int8_t(e[7]) > 0 ? int8_t(e[7]) : 0;
    Layout l{};
    l.params = round4(12 + 2 * size_t(v));
    size_t at = l.params + round4(3 * size_t(p));
    l.condition = at;
    if (e[10] & 8) at += round4(4 + 2 * size_t(v));
    l.followups = at;
    if (e[10] & 16) at += 2; // the count; the numbers are checked with it
    l.end = at;
    return l;
}

} // namespace

// The offset byte counts 4-byte units from the start of the variant, not of the image.
const uint8_t* SpeechVariant::slot(int i) const { return at + 4 * size_t(at[4 + i]); }

uint32_t SpeechEvent::conditionword() const { return condition ? u32(condition) : 0; }
uint16_t SpeechEvent::requiredmask(int v) const { return condition ? u16(condition + 4 + 2 * v) : 0; }
int SpeechEvent::followupcount() const { return followups ? followups[0] : 0; }
uint16_t SpeechEvent::followup(int i) const { return u16(followups + 2 + 2 * i); }
SpeechParam SpeechEvent::param(int i) const {
    const uint8_t* p = paramblock + 3 * i;
    return SpeechParam{p[0], p[1], p[2]};
}

bool SpeechEvent::variant(int i, SpeechVariant* out) const {
    if (i < 0 || i >= variants) return false;
    const uint8_t* v = at + 4 * size_t(u16(at + 12 + 2 * i));
    out->at = v;
    // Byte 0x45 holds 5 in its low five bits and 2 in its top three, so the weight is 5 << 4 = 80.
    out->weight = (v[0] & 31) << (2 * (v[0] >> 5));
    out->care = v[1];
    out->wanted = v[2];
    out->mode = v[3] & 3;
    out->slots = v[3] >> 2;
    return true;
}

SpeechSlot SPCH_readslot(const uint8_t* at) {
    SpeechSlot s{};
    s.bank = u16(at);
    s.word = at[2];
    s.choice = at[3];
    s.conditions = int8_t(at[4]);
    for (int j = 0; j < 4; ++j) {
        s.value[j] = at[8 + j];
        s.report[j] = at[12 + j];
        s.allowed[j] = u32(at + 16 + 4 * j);
    }
    return s;
}

// Returns false and leaves out untouched when n is outside the table. The optional parts become
// null when their flag bit is clear, which conditionword, requiredmask and followupcount turn into
// 0.
bool SPCH_event(const uint8_t* image, int n, SpeechEvent* out) {
    if (n < 0 || n >= u16(image + 16)) return false;
    const uint8_t* e = image + 4 * size_t(u16(image + 24 + 2 * n));
    Layout l = layout(e);
    out->at = e;
    out->number = u16(e);
    out->lifetime = u16(e + 2);
    out->priority = u16(e + 4);
    out->variants = e[6];
    out->params = int8_t(e[7]);
    out->repeat = int8_t(e[8]);
    out->chance = int8_t(e[9]);
    out->flags = e[10];
    out->paramblock = e + l.params;
    out->condition = (e[10] & 8) ? e + l.condition : nullptr;
    out->followups = (e[10] & 16) ? e + l.followups : nullptr;
    return true;
}

// The order of the checks matters: the fixed 12 bytes of an event must fit before layout reads its
// counts, and the laid-out end must fit before the follow-up count is read.
const char* SPCH_checkdb(const uint8_t* image, size_t size) {
    if (!image || size < SPCH_HEADERSIZE) return "shorter than its header";
    if (image[0] != 3 || image[1] != 8) return "not an event table";
    int events = u16(image + 16);
    if (SPCH_HEADERSIZE + 2 * size_t(events) > size) return "an offset table past the end";
    for (int n = 0; n < events; ++n) {
        size_t at = 4 * size_t(u16(image + 24 + 2 * n));
        if (at + 12 > size) return "an event record past the end";
        const uint8_t* e = image + at;
        if (int8_t(e[7]) > 8) return "an event with more than 8 parameters";
        Layout l = layout(e);
        if (at + l.end > size) return "an event record past the end";
        if (e[10] & 16) {
            if (at + l.end + 2 * size_t(e[l.followups]) > size) return "a follow-up list past the end";
        }
        for (int p = 0; p < int8_t(e[7]); ++p)
            if (e[l.params + 3 * p + 1] >= 20) return "a parameter naming a request word past 19";
        for (int v = 0; v < e[6]; ++v) {
            size_t va = at + 4 * size_t(u16(e + 12 + 2 * v));
            if (va + 4 > size) return "a variant past the end";
            int slots = image[va + 3] >> 2;
            if (slots > 12) return "a variant with more than 12 slots";
            if (va + 4 + size_t(slots) > size) return "a variant past the end";
            for (int s = 0; s < slots; ++s) {
                size_t sa = va + 4 * size_t(image[va + 4 + s]);
                if (sa + SPCH_SLOTSIZE > size) return "a slot past the end";
                const uint8_t* sl = image + sa;
                if (sl[2] >= 20) return "a slot naming a request word past 19";
                if (int8_t(sl[4]) < 0 || int8_t(sl[4]) > 4) return "a slot with more than 4 conditions";
                // Values 254 and 255 are let through; the others must be below 20.
                for (int j = 0; j < int8_t(sl[4]); ++j)
                    if (sl[8 + j] >= 20 && sl[8 + j] < 254) return "a condition naming a request word past 19";
            }
        }
    }
    return "";
}

void SPCH_dbids(const uint8_t* image, int* a, int* b) {
    if (a) *a = image ? image[8] : -1;
    if (b) *b = image ? image[9] : -1;
}

int SPCH_registerdb(const uint8_t* image, size_t size, int index, const char* name) {
    // These refusals are silent; only damage found by SPCH_checkdb is printed.
    if (index < 0 || index >= SPCH_DATABASES || !image || size < 2 || image[0] != 3 || image[1] != 8) return 0;
    const char* why = SPCH_checkdb(image, size);
    if (*why) {
        std::fprintf(stderr, "SPCH_registerdb - %s refused: %s\n", name ? name : "event table", why);
        return 0;
    }
    // SPCH_finddb stops at the first match, so a second table with the same two id bytes could
    // never be reached.
    for (const Db& d : g_db)
        if (d.image && d.image[8] == image[8] && d.image[9] == image[9]) return 0;
    for (Db& d : g_db)
        if (!d.image) {
            d = Db{image, size, index};
            return 1;
        }
    return 0;
}

int SPCH_finddb(uint32_t key) {
    for (int i = 0; i < SPCH_DATABASES; ++i) {
        const uint8_t* im = g_db[i].image;
        if (im && im[9] == ((key >> 16) & 0xFF) && im[8] == (key >> 24)) return i;
    }
    return -1;
}

// Scans the events in table order, so the first of two with the same number wins.
bool SPCH_findevent(uint32_t key, SpeechEvent* out) {
    int s = SPCH_finddb(key);
    if (s < 0) return false;
    const uint8_t* im = g_db[s].image;
    int events = u16(im + 16);
    for (int n = 0; n < events; ++n) {
        const uint8_t* e = im + 4 * size_t(u16(im + 24 + 2 * n));
        if (u16(e) == (key & 0xFFFF)) return SPCH_event(im, n, out);
    }
    return false;
}

// 0 is also a valid index, so a caller who must tell a missing database apart has to ask
// SPCH_finddb.
int SPCH_dbindex(uint32_t key) {
    int s = SPCH_finddb(key);
    return s < 0 ? 0 : g_db[s].index;
}
int SPCH_dbid(uint32_t key) {
    int s = SPCH_finddb(key);
    return s < 0 ? 0 : g_db[s].image[9];
}
int SPCH_shortlimit(uint32_t key) {
    int s = SPCH_finddb(key);
    return s < 0 ? 0 : u16(g_db[s].image + 20);
}

int SPCH_registered() {
    int n = 0;
    for (const Db& d : g_db) n += d.image ? 1 : 0;
    return n;
}

void SPCH_clearregistry() {
    for (Db& d : g_db) d = Db{};
}

int SPCH_calmthreshold(uint32_t key) {
    int s = SPCH_finddb(key);
    return s < 0 ? 0 : u16(g_db[s].image + 22);
}
