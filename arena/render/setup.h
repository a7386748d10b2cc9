// The render set-up record the match runner fills for the render manager,
// the arena's detail settings, and the scene objects the frame loop's
// controller passes visit (arena/scene/nodes.cpp).
#pragma once
#include "arena/camera/camman.h"
#include "arena/chars/charset.h"
#include "arena/render/device.h"
#include "arena/render/manager.h"
#include "arena/replay/replay.h"
#include "arena/shots/shots.h"
#include "arena/services.h"

#include <cstdint>

class CClock;
class CController;

// The render set-up record (112 bytes) the match runner fills.
struct RenderSetup {
    int32_t resolution;
    int32_t homeUniform, awayUniform, arena;
    int32_t internationalRink;
    char driverName[16];
    int32_t softwareDetail;
    const CClock* tickClock;
    const CClock* lastTickClock;
    int32_t characterCount; // 65, set just before RMPreInit
    int32_t kept;           // keeps its value across the copy of the defaults
    uint8_t rest[48];
};
static_assert(sizeof(RenderSetup) == 112);

// The arena's detail settings the match runner copies at each set-up.
struct ArenaDetails {
    int32_t reflections, iceTexture, puckShadow, offplayArena, offplayPlayer, onplayArena, onplayPlayer,
        lighting, windowSize;
};
extern ArenaDetails gArenaDetails;
// A state word of the low-detail scenery (the start-up clears it).
extern int32_t gArenaLowDetailState;

int RMSetDrawMode(int mode); // the previous mode

// Scene objects the frame loop's controller passes visit: nodes 3-7 (the
// light rig's five lights), the four ice spotlights, the four animated
// objects, three object lists.
struct ArenaObject {
    int32_t kind, index, flags;
    CController* controller;
};
ArenaObject* ARENA_GetSceneNode(int n); // 3-7: lights 0-4
ArenaObject* ICESPOT_GetLight(int n);   // 0-3 (arena/icespot)
// The animated arena objects (arena/objects/arenaobj) and, as lists 0-2,
// the bench figures of each kind (arena/crowd/benchfig): their controller is
// whatever drives them, a script's layer while a scene holds them.
ArenaObject* ARENA_GetObject(int n);    // 0-3
int ARENA_SceneListCount(int list);     // lists 0-2
ArenaObject* ARENA_SceneListItem(int list, int n);


// The player database of the match's characters: its post-initialisation,
// once a match after the characters are made, has nothing left to do here
// (the faces and the crowd come with the character set).
class CPlayerDB {
  public:
    void PostInit() {}
};
extern CPlayerDB gPlayerDB;
