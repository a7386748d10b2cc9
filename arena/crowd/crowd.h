// The crowd: seat sections of the arena world whose people are drawn from
// one shared texture of 32 animated cells (idle, or one of two cheering
// loops), four groups a section that stand up and sit down (their
// materials' alpha), and camera flashes twinkling in the stands. The crowd
// reacts to the game's cues; the replay channel "Crowd" records it.
#pragma once
#include "engine/math/vecmath.h"

#include <cstdint>

class CWorld;

constexpr int CROWD_CELLS = 32;
constexpr int CROWD_SECTIONS = 38;
constexpr int CROWD_GROUPS = 4;
constexpr int CROWD_FLASHES = 100;
constexpr int CROWD_RECORD = 184;

struct CrowdCell {
    int frame = 0, step = 1, kind = 0, nextKind = 0, repeats = 0;
    int lastUpdate = 0;
    float countdown = 0;
    int previousFrame = -1;
    int empty = 0;
    int x = 0, y = 0;
    float speed = 1;
};

struct CrowdGroup {
    int state = 0; // 0 seated, 1 rising, 2 standing, 3 lowering
    float level = 0;
    int start = 0, end = 0;
    int material = -1;
    int part = -1; // the section model's part of these people, drawn only while up
};

struct CrowdFlash {
    float x = 0, y = 0, z = 0;
    int age = 0;
    int active = 0;
};

// The crowd's set-up with the arena's world (attendance 0..1, at least 0.66).
void CROWD_Init(float attendance);
void CROWD_Shutdown();
// Cheering: the share of the cells that cheer (1 all, 0.5 all but every 16th).
void CROWD_React(float x);
// Standing: up to floor(x x 4) groups a section rise (x in 0..1).
void CROWD_SetStanding(float x);
float CROWD_GetStanding();
void ARENA_SetCameraFlashes(float intensity);
// The camera manager's switch of the flashes (0 stops them).
void CROWD_SetFlashes(int on);
int CROWD_FlashesOn();
// The per-frame work (a world callback) and the flashes' drawing.
void CROWD_Update();
void CROWD_DrawFlashes();
// Live play's advance, without the texture (tests).
void CROWD_Advance(int now);
void CROWD_AdvanceFlashes(int now);

const CrowdCell& CROWD_Cell(int i);
const CrowdGroup& CROWD_Group(int section, int group);
int CROWD_ActiveFlashes();
float CROWD_FlashRate();
int CROWD_StandingCount();
// The "Crowd" record of the present state; playing one back.
void CROWD_Encode(uint8_t out[CROWD_RECORD]);
void CROWD_Decode(const uint8_t* in, int length);
// Cells drawn into the crowd texture by the last update (tests).
int CROWD_CellsDrawn();
// Sections found in the world.
int CROWD_SectionCount();
