#include "arena/objects/lamps.h"

#include "arena/objects/record.h"
#include "arena/render/manager.h"
#include "arena/scoreboard/scoreboard.h"
#include "arena/services.h"
#include "engine/plissen/renderer.h"

#include <cstring>

namespace {

constexpr int LAMP_TIME = 100000;

struct Lamps {
    LampState state, saved;
    GlowRecord glow[LAMP_COUNT];
    CReplayChannel* channel = nullptr;
    int lit[2] = {}; // red lamps lit since the last reset, by end
    bool held = false; // live play's lamps kept through a replay
};
Lamps g;

void set_up_glows() {
    const float at[LAMP_COUNT][3] = {{90, 520, -4850}, {90, 520, 4850}, {-90, 520, -4850}, {-90, 520, 4850}};
    for (int i = 0; i < LAMP_COUNT; ++i) {
        GlowRecord& r = g.glow[i];
        r = GlowRecord{};
        r.position = CVector4(at[i][0], at[i][1], at[i][2], 1);
        r.direction = CVector4(0, 0, -1, 0);
        r.colour = i < 2 ? 0xFFFF0000 : 0xFF00FF00;
        r.size = 600;
        r.intensity = 1;
        r.coneHalfAngle = 3.14159265f;
        r.flags = GLOW_FLAT;
    }
}

// A record while a lamp is lit; an empty one otherwise, so that a replay
// frame from before the goal puts the lamps out.
void record_lamps() {
    if (!g.channel) return;
    if (g.state.mode == 0) {
        g.channel->Write(nullptr, 0, 0);
        return;
    }
    uint8_t rec[12];
    REC_Put32(rec, uint32_t(g.state.mode));
    REC_Put32(rec + 4, uint32_t(g.state.start));
    std::memcpy(rec + 8, g.state.on, LAMP_COUNT);
    g.channel->Write(rec, sizeof rec, 0);
}

void play_lamps(const ReplayPlayback* p) {
    if (!p->data || p->length < 12) {
        ARENA_ClearGoalLamp();
        return;
    }
    const int mode = int(REC_Get32(p->data));
    if (mode != 1 && mode != 2) {
        ARENA_ClearGoalLamp();
        return;
    }
    g.state.mode = mode;
    g.state.start = RMRenderNow();
    for (int i = 0; i < LAMP_COUNT; ++i) g.state.on[i] = p->data[8 + i] ? 1 : 0;
}

// Live play's lamps wait out a replay (which shows the recorded ones).
void lamps_mode(int mode) {
    REC_KeepThroughReplay(mode, &g.held, LAMPS_Save, LAMPS_Restore);
}

} // namespace

void LAMPS_Init() {
    g.state = LampState{};
    g.held = false;
    set_up_glows();
    g.channel = REPLAY_FindChannel("Goal Lamps");
    if (!g.channel) g.channel = REPLAY_AddChannel(record_lamps, play_lamps, lamps_mode, "Goal Lamps");
}

void LAMPS_Shutdown() {
    g.channel = nullptr;
    g.state = LampState{};
}

void ARENA_LightGoalLampAtEnd(int end) {
    if (end != 0 && end != 1) return;
    ARENA_ClearGoalLamp();
    g.state.mode = 1;
    g.state.end = end;
    g.state.on[end] = 1;
    g.state.start = RMRenderNow();
}

void ARENA_LightEndLamps() {
    g.state.mode = 2;
    g.state.on[2] = g.state.on[3] = 1;
    g.state.start = RMRenderNow();
    SCOREBOARD_Invalidate();
}

void ARENA_ClearGoalLamp() {
    if (g.state.mode == 0) return;
    g.state.mode = 0;
    std::memset(g.state.on, 0, sizeof g.state.on);
}

void LAMPS_Draw() {
    if (g.state.mode == 0) return;
    gRenderStateDevice.Push(RSD_DEPTHMODE, 0);
    gRenderStateDevice.Push(RSD_ALPHA, 1);
    for (int i = 0; i < LAMP_COUNT; ++i)
        if (g.state.on[i]) GLOW_Draw(&g.glow[i], 128);
    gRenderStateDevice.Pop(RSD_ALPHA);
    gRenderStateDevice.Pop(RSD_DEPTHMODE);
    const int elapsed = RMRenderNow() - g.state.start;
    if (elapsed > LAMP_TIME || elapsed < 0) ARENA_ClearGoalLamp();
}

const LampState& LAMPS_State() {
    return g.state;
}

const GlowRecord& LAMPS_Glow(int lamp) {
    return g.glow[lamp >= 0 && lamp < LAMP_COUNT ? lamp : 0];
}

void LAMPS_Save() {
    g.saved = g.state;
    ARENA_ClearGoalLamp();
}

void LAMPS_Restore() {
    g.state = g.saved;
}

// The match's goal: the red lamp at the end the puck went in (the crowd
// answers the goal's sound cue).
void ARENA_LightGoalLamp(int end, uint32_t) {
    if (end != 0 && end != 1) return;
    ++g.lit[end];
    ARENA_LightGoalLampAtEnd(end);
}

int ARENA_GoalLampLit(int end) {
    return end == 0 || end == 1 ? g.lit[end] : 0;
}

void LAMPS_ResetCounts() {
    g.lit[0] = g.lit[1] = 0;
}
