// The arena scene: the rink building around the ice, one world loaded from
// "arena.wms" (or "INTL_arena.wms") in "arenapc.viv" with the home arena's
// texture and geometry variants. It binds the building's instances to the
// per-view switches, owns the bowl lighting (house-light level and the light
// covers shown when it is dimmed) and the presentation mode. A name the
// arena looks up and the script lacks is skipped with a message.
#pragma once
#include "engine/math/vecmath.h"

class CWorld;
struct CWorldInstance;

constexpr int ARENA_IDS = 56;
constexpr int ARENA_VARIANTS = 9;
constexpr int ARENA_COVERS = 12;
constexpr int ARENA_BEAMS = 12;
constexpr int ARENA_RAFTERLIGHTS = 192;
// The variant variables, in the order they are set.
extern const char* const kArenaVariantNames[ARENA_VARIANTS];

// Row of the variant table for an arena id (0 for ids outside 0-55).
void ARENA_VariantValues(int arenaId, int out[ARENA_VARIANTS]);

// 1 when the world loaded; 0 with a message (the world stays empty).
int ARENA_Init(CWorld* world, int arenaId, int ignored, int international);
void ARENA_Shutdown();
void ARENA_PreDraw();
void ARENA_DrawGlows();
void ARENA_SetBowlLight(float level);
float ARENA_GetBowlLight();
void ARENA_SetLightColour(float r, float g, float b);
void ARENA_SetPresentationMode(int on);
int ARENA_GetPresentationMode();
CWorld* ARENA_GetWorld();
// Light cover i (0-11); null when the script has none.
CWorldInstance* ARENA_GetCover(int i);
// Rafter light i (0-191): the glows above the stands and the ice.
CVector3 ARENA_RafterLight(int i);
// Whether the next ARENA_Init dresses the arena (crowd, glass, doors,
// scoreboard, lamps, glows); 1 unless a benchmark measures the bare frame.
void ARENA_SetDressed(int on);
// Ice wear 0 and the goal lamps out.
void ARENA_ClearReflectionsAndLamps();
