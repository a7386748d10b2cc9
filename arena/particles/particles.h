// The particle system: a fixed pool of particles and emitters. Smoke
// emitters throw bursts of coloured sparks high over the ice during the
// presentation (and a puff at a character on request); the characters'
// skates drive up to eight spray emitters that throw ice when a skater stops
// or turns hard. Particles fly with drag and gravity, bounce on the ice,
// spray stops at the boards (where a fleck leaves a splash), and each is
// drawn as a sprite or a streak coloured from one of four colour ramps.
// Time counts render-clock units / 83 (about 1/120 s). Also the skate trail
// record, kept up to date but drawn by nobody. Game thread only.
#pragma once
#include "engine/math/vecmath.h"

#include <cstdint>

constexpr int PARTICLE_RAMPS = 4;
constexpr int PARTICLE_RAMPSIZE = 80;
constexpr int PARTICLE_SMOKESLOTS = 8;
constexpr int PARTICLE_SPRAYSLOTS = 8;
constexpr int PARTICLE_MESHTRIS = 1200; // triangles of one emitter's mesh
constexpr int TRAIL_POINTS = 30;

// Allocates the pools (n particles, m emitters), finds the sprites of
// "T_Puck" in the arena world, builds the colour ramps, listens for the
// character puff (key 1022 on channel 10) and registers the render detail
// "ParticleSystem". 0 with a message when the pools cannot be had.
int PARTICLE_Init(int particles, int emitters);
void PARTICLE_Shutdown();
// Once a frame: bursts while they are on, the smoke emitters, the smoke level.
void PARTICLE_Update(uint32_t time);
// Each view: the smoke emitters.
void PARTICLE_Draw();
void PARTICLE_StartBursts();
void PARTICLE_StopBursts();
// One smoke emitter at the point (at a random place over the ice when
// null); its index, or -1 when none could be made.
int PARTICLE_Burst(uint32_t time, const CVector3* at);

// Spray emitters for the characters' skates: a slot 0-7, or -1 when refused
// (no vertex alpha, no free slot or emitter, a start speed above 500).
int SPRAY_Start(uint32_t time, const CVector3& start, const CVector3& velocity, float strength, int duration);
// Moves the emitter and advances it to the time; the slot, or -1 once the
// emitter has ended (the slot is then free).
int SPRAY_Move(int slot, const CVector3& position, const CVector3& direction, float strength, uint32_t time);
void SPRAY_Stop(int slot);
void SPRAY_Free(int slot);
void SPRAY_Draw(int slot);

// The skate trail: a colour and the frames its points take to fade.
void TRAIL_Init(uint32_t colour, int frames);
void TRAIL_Update();
void TRAIL_Shutdown();
// Starts the trail behind a character's foot (0 left, 1 right) for a number
// of frames. Nothing in the match does this.
void TRAIL_Start(int character, int foot, int frames);

// ---- What the system holds, for the arena's tests and benchmarks ----
struct ParticleView {
    CVector3 position, previous, velocity;
    float age, size;
    int32_t colour; // -1 a sprite
    int32_t birth, death;
    bool stopped; // at the boards
};
struct EmitterView {
    int kind; // 0 smoke, 1 spray
    int slot;
    CVector3 position, velocity;
    float jitter, rate;
    int32_t end; // -1 endless
    int ramp, particles;
    float drag, gravity, size;
    int lifetime;
};
int PARTICLE_LiveCount();
int PARTICLE_FreeCount();
// Emitters in use, and emitter i (0..m-1) when in use.
int PARTICLE_EmitterCount();
bool PARTICLE_GetEmitter(int i, EmitterView* out);
// The particles of emitter i in emission order (newest first), at most max.
int PARTICLE_GetParticles(int i, ParticleView* out, int max);
// The emitter behind spray slot s, -1 free.
int SPRAY_Emitter(int slot);
uint32_t PARTICLE_RampColour(int ramp, int entry);
uint32_t PARTICLE_SprayColour(int i);
float PARTICLE_SmokeLevel();
float PARTICLE_SmokeRate();
bool PARTICLE_BurstsOn();
// The "ParticleSystem" detail's flag.
int* PARTICLE_DetailFlag();
// Triangles the last draw of any emitter put into its mesh.
int PARTICLE_LastMeshTriangles();

struct TrailView {
    bool active;
    int character, foot, countdown, count;
    uint32_t colour;
    float step;
    CVector3 points[TRAIL_POINTS];
    float alphas[TRAIL_POINTS];
};
const TrailView& TRAIL_Get();
