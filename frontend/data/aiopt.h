// The computer opponent's option records: 47 small fields packed into six
// 32-bit words (24 bytes), one record for each of the four AI levels beside
// the word that holds the current level (the exhibition settings), and the
// defaults of each level.
#pragma once
#include <cstdint>

constexpr int AIOPT_FIELDS = 47;
constexpr int AIOPT_LEVELS = 4;
constexpr int AIOPT_CURRENT = 4; // the level argument that stands for the current level
constexpr int AIOPT_RECORDSIZE = 24;
constexpr uint32_t AIOPT_INITIALISED = 1u << 21; // in word 5

struct AI_OPTIONS {
    uint32_t words[6];
};

using AIOPT_Setter = void (*)(AI_OPTIONS* record, int value);
using AIOPT_Getter = int (*)(const AI_OPTIONS* record);
// The setters of fields 0-46 in field order, then the getters of fields 0-19.
struct AIOPT_AccessorTable {
    AIOPT_Setter set[AIOPT_FIELDS];
    AIOPT_Getter get[20];
};
extern const AIOPT_AccessorTable AIOPT_Accessors;

// Field n of a record; the setter masks the value to the field's width.
// Fields outside 0-46 read 0 and are not written.
void AIOPT_Set(AI_OPTIONS* record, int field, int value);
int AIOPT_Get(const AI_OPTIONS* record, int field);
// The field's word, first bit and width (false outside 0-46).
bool AIOPT_FieldBits(int field, int* word, int* bit, int* width);

// The default of the field at level 0-3, or at AIOPT_CURRENT: the open
// league's level when a league is loaded, else the exhibition settings'.
int AIOPT_GetDefault(int field, int level);
// A record holding every default of the level (0-3), with its marker.
void AIOPT_FillLevel(AI_OPTIONS* record, int level);
// Unless forced, nothing changes once any level record carries its marker;
// otherwise each level record gets its defaults and the marker.
void AIOPT_InitLevels(int force);

// The level records in the exhibition settings, as the files store them
// (little-endian words at 20 + 24 x level, where the game set-up takes the
// current level's record from; the two team words lie before them).
constexpr int AIOPT_LEVELOFFSET = 20;
void AIOPT_ReadLevel(int level, AI_OPTIONS* record);
void AIOPT_WriteLevel(int level, const AI_OPTIONS* record);
