// The DAFI reader: a sectioned text of "[name]" headers and "key = value"
// lines held in memory, cut up in place. Layout files that are not in the
// PARSE dialect are read with it.
#pragma once
#include <cstdint>

constexpr int DAFI_MAXSECTIONS = 500;
constexpr int DAFI_MAXKEYS = 100;

struct DafiKeyList;

struct DafiFile {
    int32_t sectionIndex; // -1 until a section is selected
    int32_t sectionCount;
    char* sectionNames[DAFI_MAXSECTIONS];
    char* sectionBodies[DAFI_MAXSECTIONS]; // null when nothing follows the header
    int32_t keyCount;                      // of the selected section
    char* keys[DAFI_MAXKEYS];
    char* values[DAFI_MAXKEYS];
    char* text;    // the owned copy, zero-terminated
    char* textEnd; // its terminating zero
    // Each section's keys as the first selection cut them: selecting it
    // again gives the same list without scanning the cut text again.
    DafiKeyList* cut[DAFI_MAXSECTIONS];
};

// Copies length bytes (no terminator needed) and finds the sections; null
// when memory runs out or there is no text.
DafiFile* DAFI_Create(const char* text, int length);
void DAFI_Destroy(DafiFile* d);
int DAFI_SectionCount(const DafiFile* d);
// 0..sectionCount (the count itself gives an empty key list). 0, or -1 for
// an index outside that range (nothing changes).
int DAFI_SelectSection(DafiFile* d, int sectionIndex);
int DAFI_FindKey(const DafiFile* d, const char* key);
// Null before a selection or for an index outside the key list.
const char* DAFI_GetValueAt(const DafiFile* d, int keyIndex);
const char* DAFI_GetValue(const DafiFile* d, const char* key);

// The first character that is not CR, LF or a blank after the first CR or LF
// at or after p; null at or past the end, or when no further line starts.
char* DAFI_NextLine(char* p, const char* textEnd);
// Overwrites the trailing blanks with zeros; the text after its leading blanks.
char* DAFI_Trim(char* text);

// The front end's names for the same calls.
inline void DAFI_Free(DafiFile* d) {
    DAFI_Destroy(d);
}
inline int DAFI_GetSectionCount(const DafiFile* d) {
    return DAFI_SectionCount(d);
}
