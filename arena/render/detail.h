// The optional pieces of the picture: each registers a detail with an enable
// flag, a base cost and weights against the machine ratings. CDETAIL_Apply
// ranks them by their cost on this machine and switches each one on when the
// user's level for its kind and the play state reaches its rank. Per camera
// row, a word of view flags switches groups of arena instances for that
// view; the presets set it. Players whose level of detail is forced are
// listed (at most 20). Game thread only.
#pragma once
#include <cstdint>

constexpr int MAX_REGISTERED_DETAILS = 32;
constexpr int CDETAIL_MAXFORCED = 20;

enum : int {
    CDETAIL_PLAYER = 1,  // ruled by the player levels, else by the arena levels
    CDETAIL_UNRANKED = 2 // kept out of the ranking
};

struct CDetailEntry {
    const char* name;
    int* enableFlag;
    float base, cpu, vram, ram, polypixel;
    int flags;
    int rank;
};

// The user's four levels, 0-255, copied from the settings at match set-up.
struct DetailLevels {
    int onplayPlayer = 255, offplayPlayer = 255, onplayArena = 255, offplayArena = 255;
};
extern DetailLevels gDetailLevels;

// The switches the view flags of the row being drawn set.
struct ViewSwitches {
    int scoreboard = 0; // bit 0: scoreboard and rigging
    int roof = 0;       // bit 1: roof, rafters, banners
    int benchBoards = 0;
    int boxBoards = 0;  // bit 5 or 7
    int tunnel = 0;     // bit 6: tunnel shown, exits hidden
    int crowd[4] = {};  // bits 9-12
    int coversAllowed = 1; // bit 13 clear
};
extern ViewSwitches gViewSwitches;
// The character set's player detail factor the last ApplyViewFlags set.
extern float gPlayerDetailFactor;

void CDETAIL_Reset();
void CDETAIL_Register(const char* name, int* enableFlag, float base, float cpu, float vram, float ram, float polypixel,
                      int flags);
void CDETAIL_Apply();
int CDETAIL_Count();
const CDetailEntry* CDETAIL_Entry(int i);
int CDETAIL_OnPlay();

uint32_t CDETAIL_GetViewFlags(int row);
void CDETAIL_SetViewFlags(int row, uint32_t flags);
void CDETAIL_ApplyViewFlags(int row);

void CDETAIL_PresetNone(int row);
void CDETAIL_PresetGameCamera(int row);
void CDETAIL_PresetOffPlay(int row);
void CDETAIL_PresetFollowCamera(int row);
void CDETAIL_PresetShotA(int row);
void CDETAIL_PresetShotB(int row);

void CDETAIL_ForcePlayerDetail(int character, float value);
void CDETAIL_ClearForcedDetails();
void CDETAIL_SaveForcedDetails();
void CDETAIL_RestoreForcedDetails();
int CDETAIL_GetForcedPlayer(int i);
int CDETAIL_ForcedCount();
