// The stat captions: goalie, skater and team captions loaded from three
// caption files, chosen by priority and condition, and formatted into the
// caption record the caption box draws (a name line, a title line and six
// value lines in two rows of three); and the fixed captions the match asks
// for (goals, injuries, shots, penalty notes, the three stars).
//
// Caption file, after unpacking, little-endian words: a word, the count N,
// then N captions: a word, the title entry (format text id, value count K,
// K blobs), six line entries of the same form, the condition (one blob) and
// the priority. A blob is its size S, S bytes and padding to 4; S = 0 is an
// empty blob. Files are checked as they are read: a file that runs past its
// end or past the blob pool is refused whole, with a message.
#pragma once
#include "broadcast/services.h"

#include <cstddef>
#include <cstdint>

constexpr int UGIMAN_CLASSES = 3; // 0 goalie, 1 skater, 2 team
constexpr int UGIMAN_POOLSIZE = 38912;
constexpr int UGIMAN_LINE = 64;
constexpr int UGIMAN_NOTEAM = 62, UGIMAN_NOENTITY = 2328;
constexpr int UGIMAN_MAXTEXT = 1075; // format ids from here fail

enum : int { UGI_PENALTY = 0, UGI_GOALIE = 1, UGI_SKATER = 2, UGI_TEAM = 3 };

struct UgiBlobRef {
    int32_t size;
    const uint8_t* data; // null for an empty blob
};

struct UgiEntry {
    int32_t text = -1;
    int32_t count = 0;
    const UgiBlobRef* list = nullptr;
};

struct UgiRecord {
    int index = 0;
    UgiEntry title;
    UgiEntry lines[6];
    const UgiBlobRef* condition = nullptr;
    int priority = 0;
    uint8_t shown[40] = {}; // team x 20 + entity slot
};

struct UgiCaption {
    int kind = 0;
    int team = UGIMAN_NOTEAM, entity = UGIMAN_NOENTITY;
    char name[UGIMAN_LINE] = {};
    char title[UGIMAN_LINE] = {};
    char lines[6][UGIMAN_LINE] = {};
    int entityClass = 2; // 0 goalie, 1 skater, 2 team
    bool ready = false;
};

// Loads the three files from the overlay archive ("required/overlays.viv",
// taken from the start-up loader's request when there is one) and makes the
// machine.
void UGIMAN_Init();
// The same from an archive already in memory (tests); the classes loaded.
int UGIMAN_InitFromArchive(const void* archive, size_t size);
void UGIMAN_Shutdown();
// The captions of one class from an unpacked file; their count, or -1
// (nothing of the class kept) when the file is damaged.
int UGIMAN_LoadCaptions(int cls, const void* data, size_t size);
int UGIMAN_RecordCount(int cls);
UgiRecord* UGIMAN_Record(int cls, int n);

void UGIMAN_SetEntity(int team, int entity, int kind, int clear);
UgiRecord* UGIMAN_PickCaption(int lowestPriority, int allowRepeat);
bool UGIMAN_TestCondition(const UgiBlobRef* list);
int UGIMAN_FormatCaption(UgiRecord* record);
int UGIMAN_ShowGoalieCaption(int team, int goalie, int allowRepeat);
int UGIMAN_ShowSkaterCaption(int team, int slot, int allowRepeat);
int UGIMAN_ShowTeamCaption(int team, int allowRepeat);
void UGIMAN_PickEntity(int* team, int* entity, int allowRepeat);
const UgiCaption* UGIMAN_GetCurrentCaption();
UgiCaption* UGIMAN_GetCaptionRecord();
void UGIMAN_SetCaptionReady(int ready);

// Fixed captions.
void UGIMAN_ShowPlayerCaption(int team, int player);
void UGIMAN_ShowShotCaption(int team, int player, int goalie);
void UGIMAN_ShowStarCaption(int team, int player, int star);
// An all-star game (the home side is one of the four all-star teams): its
// goal captions count this match's goals only.
bool UGIMAN_IsAllStarGame();
// Note i of the penalties called at this stoppage (-1 past the list).
int UGIMAN_ShowPenaltyNote(int i);

// The machine's value callback.
int32_t UGIMAN_GetValue(int32_t id);
// "#%d %s %s" (jersey, first and last name) of a set-up entry.
void UGIMAN_PlayerName(int team, int slot, char* out, size_t size);
// "%s %s" (first and last name).
void UGIMAN_PlainName(int team, int slot, char* out, size_t size);
// Goals this match of a player as the goal captions counted them.
int UGIMAN_MatchGoals(int team, int slot);
