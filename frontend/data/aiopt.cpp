/*
 * Packs and unpacks the small bit fields of the AI option records and seeds the level records with
 * their defaults. One table, kFields, drives it all: the setters, getters and default lookup index
 * it by field number. The level records live as bytes in gExhibitionSettings, so a change is made
 * on an AI_OPTIONS copy and reaches the settings through AIOPT_WriteLevel.
 */
#include "frontend/data/aiopt.h"

#include "shell/league/league.h"
#include "shell/league/setup.h"

#include <utility>

namespace {

struct Field {
    uint8_t word, bit, width;
    uint8_t defaults[AIOPT_LEVELS];
};

// The row number is the field number, so moving a row renumbers fields. Packing order differs from
// it: field 5 sits in word 2 while fields 4 and 6 sit in word 0. Word 5 is used up to bit 20, just
// below AIOPT_INITIALISED, so setting fields leaves the marker alone.
constexpr Field kFields[AIOPT_FIELDS] = {
    {0, 0, 4, {6, 6, 5, 5}},   {0, 4, 4, {1, 2, 3, 4}},   {0, 8, 4, {3, 3, 3, 3}},   {0, 12, 4, {5, 5, 4, 3}},
    {0, 16, 4, {1, 2, 5, 5}},  {2, 8, 4, {4, 3, 2, 1}},   {0, 20, 4, {1, 1, 4, 5}},  {0, 24, 4, {1, 3, 4, 5}},
    {0, 28, 4, {3, 3, 3, 3}},  {1, 0, 4, {6, 5, 3, 2}},   {1, 4, 4, {1, 2, 4, 6}},   {1, 8, 4, {2, 3, 4, 5}},
    {1, 12, 4, {2, 2, 5, 5}},  {1, 16, 4, {6, 4, 3, 2}},  {1, 20, 4, {3, 3, 3, 3}},  {1, 24, 4, {3, 3, 3, 3}},
    {1, 28, 4, {1, 2, 4, 6}},  {2, 0, 4, {3, 3, 2, 2}},   {2, 4, 4, {3, 3, 3, 3}},   {2, 12, 4, {7, 4, 2, 1}},
    {2, 16, 4, {3, 3, 3, 3}},  {2, 20, 4, {3, 3, 3, 3}},  {2, 24, 4, {6, 4, 4, 4}},  {2, 28, 4, {6, 4, 4, 4}},
    {3, 0, 4, {6, 4, 4, 4}},   {3, 4, 4, {6, 4, 4, 4}},   {3, 8, 4, {3, 3, 3, 3}},   {3, 12, 4, {3, 3, 3, 3}},
    {3, 16, 4, {3, 3, 3, 3}},  {3, 20, 4, {6, 4, 4, 4}},  {3, 24, 4, {3, 3, 3, 3}},  {3, 28, 4, {6, 4, 4, 4}},
    {4, 0, 4, {3, 3, 3, 3}},   {4, 4, 4, {3, 3, 3, 3}},   {4, 8, 4, {0, 2, 4, 6}},   {4, 12, 4, {0, 2, 4, 6}},
    {4, 16, 4, {0, 2, 4, 6}},  {4, 20, 4, {0, 2, 4, 6}},  {4, 24, 4, {3, 3, 3, 3}},  {4, 28, 4, {3, 3, 3, 3}},
    {5, 0, 4, {3, 3, 3, 3}},   {5, 4, 4, {0, 2, 4, 6}},   {5, 8, 4, {3, 3, 3, 3}},   {5, 12, 4, {0, 2, 4, 5}},
    {5, 16, 2, {1, 1, 0, 0}},  {5, 18, 2, {3, 3, 2, 1}},  {5, 20, 1, {0, 0, 1, 1}},
};

// The field number is a template argument because the table holds plain function pointers, which
// cannot carry it.
template <int N> void set_field(AI_OPTIONS* r, int v) {
    AIOPT_Set(r, N, v);
}
template <int N> int get_field(const AI_OPTIONS* r) {
    return AIOPT_Get(r, N);
}
template <size_t... S, size_t... G>
constexpr AIOPT_AccessorTable make_table(std::index_sequence<S...>, std::index_sequence<G...>) {
    return AIOPT_AccessorTable{{&set_field<int(S)>...}, {&get_field<int(G)>...}};
}

uint8_t* level_bytes(int level) {
    return gExhibitionSettings + AIOPT_LEVELOFFSET + AIOPT_RECORDSIZE * level;
}

// Masking with 3 keeps the result a valid index into a field's defaults.
int current_level() {
    if (gDbTables.leagueSettings && gDbTables.leagueCount > 0) return int(DB_Get32(gDbTables.leagueSettings, 4) & 3);
    return int(DB_Get32(gExhibitionSettings) & 3);
}

} // namespace

const AIOPT_AccessorTable AIOPT_Accessors =
    make_table(std::make_index_sequence<AIOPT_FIELDS>{}, std::make_index_sequence<20>{});

bool AIOPT_FieldBits(int field, int* word, int* bit, int* width) {
    if (field < 0 || field >= AIOPT_FIELDS) return false;
    *word = kFields[field].word, *bit = kFields[field].bit, *width = kFields[field].width;
    return true;
}

void AIOPT_Set(AI_OPTIONS* record, int field, int value) {
    if (!record || field < 0 || field >= AIOPT_FIELDS) return;
    const Field& f = kFields[field];
    // Field 44 (word 5, bit 16, width 2) gives mask 0x30000; a value of 5 is cut to 1 there and
    // the neighbouring bits stay.
    const uint32_t mask = ((1u << f.width) - 1) << f.bit;
    record->words[f.word] = (record->words[f.word] & ~mask) | ((uint32_t(value) << f.bit) & mask);
}

int AIOPT_Get(const AI_OPTIONS* record, int field) {
    if (!record || field < 0 || field >= AIOPT_FIELDS) return 0;
    const Field& f = kFields[field];
    return int((record->words[f.word] >> f.bit) & ((1u << f.width) - 1));
}

int AIOPT_GetDefault(int field, int level) {
    if (field < 0 || field >= AIOPT_FIELDS) return 0;
    if (level == AIOPT_CURRENT) level = current_level();
    if (level < 0 || level >= AIOPT_LEVELS) return 0;
    return kFields[field].defaults[level];
}

// Bits outside the fields and the marker are kept, so the record must hold defined words
// beforehand.
void AIOPT_FillLevel(AI_OPTIONS* record, int level) {
    for (int n = 0; n < AIOPT_FIELDS; ++n) AIOPT_Accessors.set[n](record, AIOPT_GetDefault(n, level));
    record->words[5] |= AIOPT_INITIALISED;
}

void AIOPT_ReadLevel(int level, AI_OPTIONS* record) {
    for (int w = 0; w < 6; ++w) record->words[w] = DB_Get32(level_bytes(level), 4 * w);
}

void AIOPT_WriteLevel(int level, const AI_OPTIONS* record) {
    for (int w = 0; w < 6; ++w) DB_Put32(level_bytes(level), 4 * w, record->words[w]);
}

void AIOPT_InitLevels(int force) {
    AI_OPTIONS r;
    if (!force)
        for (int k = 0; k < AIOPT_LEVELS; ++k) {
            AIOPT_ReadLevel(k, &r);
            // One marked level is enough to leave all four untouched.
            if (r.words[5] & AIOPT_INITIALISED) return;
        }
    for (int k = 0; k < AIOPT_LEVELS; ++k) {
        // Read first, so that the bits AIOPT_FillLevel does not set go back unchanged.
        AIOPT_ReadLevel(k, &r);
        AIOPT_FillLevel(&r, k);
        AIOPT_WriteLevel(k, &r);
    }
}
