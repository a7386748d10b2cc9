// The overlay shapes and fonts: six texture groups built once a match from
// the overlay archive, a table of 176 shape slots that the panels name by
// number, the two teams' logos, the players' face pictures for the stat
// captions, the small and huge overlay fonts and the pointer over the match.
//
// Every file is outside input: an entry that is missing, does not unpack or
// is no shape file leaves its shapes' slots empty (the panels skip empty
// slots) and is reported once.
#pragma once
#include <cstddef>
#include <cstdint>

struct GroverFont;
struct TexShapeEntry;
class CTexGroup;
class CCursor;

constexpr int OVSHAPES_SLOTS = 176;

// Slots the panels draw.
enum : int {
    OVS_FR00 = 0, OVS_FR01 = 1, OVS_FR02 = 2, OVS_FR03 = 3, OVS_FR04 = 4, OVS_TB00 = 5, OVS_TB01 = 6,
    OVS_DR00 = 7, OVS_DR01 = 8, OVS_DR02 = 9, OVS_GR00 = 20, OVS_GR01 = 21, OVS_PP00 = 22, OVS_PB00 = 23,
    OVS_PB01 = 24, OVS_PB02 = 25, OVS_QV00 = 26, OVS_HOME0 = 28, OVS_HOME1 = 29, OVS_AWAY0 = 30, OVS_AWAY1 = 31,
    OVS_FGT0 = 33, OVS_FGT1 = 35, OVS_KRV0 = 36, OVS_KRV1 = 37, OVS_REWA = 39, OVS_PRIM = 43, OVS_SCND = 44,
    OVS_TERT = 45,
};

enum : int { OVG_COMN4, OVG_HOME, OVG_AWAY, OVG_COMN5, OVG_REPL, OVG_NET, OVG_COUNT };

// 0 when every file loaded, else the number of files that did not.
int OVSHAPES_Load();
// The same from an overlay archive and a face archive in memory (tests and
// the benchmark); either may be null.
int OVSHAPES_LoadFrom(const void* overlays, size_t overlaysSize, const void* faces, size_t facesSize);
void OVSHAPES_Free();

const TexShapeEntry* OVSHAPES_Get(int slot);
CTexGroup* OVSHAPES_Group(int group);
GroverFont* OVSHAPES_SmallFont();
GroverFont* OVSHAPES_HugeFont();

// Draws a player's face (team -1: the default face) into face frame 0-2
// (PRIM, SCND, TERT); only in live play.
void OVSHAPES_DrawFace(int team, int player, int frame);
// Face reads from the face archive (tests: players without their own face
// share one read of the default).
int OVSHAPES_FaceReads();
// The face id a set-up entry shows (9999: none of its own).
int OVSHAPES_FaceId(int team, int player);
// The pointer over the match, made from "ovmouse.fsh" with shape 0 chosen
// and drawn by the overlay pass; the replay screens choose its shape.
void OVSHAPES_SetCursorShape(int n);
CCursor* OVSHAPES_Cursor();
