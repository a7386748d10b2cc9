// The "Choreo" replay channel: every recorded frame a position record of the
// 47 actors; the animation starts, edits and snapshots the choreography
// writes while recording. On playback the replay controllers hold the
// actors' scene trajectories and place them from the position records; when
// live play resumes each live controller takes its trajectory back as it was.
#include "match/choreo/choreo.h"

#include "arena/services.h"
#include "engine/anim/playback.h"
#include "engine/math/vecmath.h"
#include "match/records/records.h"
#include "match/traj/traj.h"
#include "shell/clock/clock.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float TURN = 6.28318530717958647692f;

CReplayChannel* g_channel = nullptr;
uint8_t g_positions[ACTOR_COUNT * 8]; // "chorPos": kept between frames
RP_TRAJ* g_replayTrajs = nullptr;     // one per actor
int32_t g_savedDisplay[ACTOR_COUNT];
bool g_taken = false;
bool g_jumpPending = false;

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}
int16_t get16(const uint8_t* p) {
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

// The scene trajectory an actor's controller drives.
CTrajectory* scene_of(int i) {
    const Actor& a = gActors[i];
    if (a.character) return &a.character->trajectory;
    return ARENA_ObjectNode(i);
}

bool has_figure(int i) {
    return i < ACTOR_NET0 && i != 41 && gActors[i].character;
}

uint16_t turn16(float radians) {
    return uint16_t(std::lround(double(CAngle(radians).Get()) / TURN * 65536.0) & 0xFFFF);
}

void encode_actor(int i, uint8_t* r) {
    const Actor& a = gActors[i];
    const AI_TRAJ* t = a.trajectory;
    if (i == ACTOR_PUCK) {
        const bool held = a.holder >= 0 && a.holder < ACTOR_COUNT;
        const bool hidden = !RMIsPuckShown();
        float tilt = 0, dir = 0;
        if (const PUCKTRJ* p = a.puckTrajectory) {
            tilt = CAngle(p->m_tilt).Get();
            dir = CAngle(p->m_travelDir).Get();
        }
        const bool upside = held && std::fabs(CAngle::Magnitude(CAngle(tilt)).Get()) > TURN / 4;
        const uint32_t heading = uint32_t(std::lround(double(dir) / TURN * 256.0)) & 0xFF;
        r[0] = uint8_t((hidden || held ? 1 : 0) | (upside ? 2 : 0) | (heading & 0xFC));
        if (hidden && !held)
            r[1] = 0;
        else if (held)
            r[1] = uint8_t((a.holder & 0x3F) | 0x40);
        else
            r[1] = uint8_t(std::lround(double(tilt) / TURN * 256.0) & 0xFF);
        if (t) {
            put16(r + 2, uint16_t(int16_t(std::lround(t->H()))));
            put16(r + 4, uint16_t(int16_t(std::lround(t->X()))));
            put16(r + 6, uint16_t(int16_t(std::lround(t->Y()))));
        }
        return;
    }
    const bool net = i == ACTOR_NET0 || i == ACTOR_NET1;
    int kind = 1;
    if (!net && i != 41 && has_figure(i)) {
        const int mode = CHARSET_GetDisplayMode(i);
        kind = mode == 0 || mode == 2 ? mode : 1;
    } else if (net) {
        kind = 0;
    }
    r[0] = uint8_t(kind);
    r[1] = uint8_t(net ? 1 : i == 41 ? 0 : a.active);
    // Seated players are kept inactive, out of play's reach, yet shown on
    // their seats: their places go with the frame as well.
    if (t && (net || (i != 41 && (a.active || kind == 0) && (kind == 0 || kind == 2)))) {
        put16(r + 2, turn16(t->m_prevFacing.Get()));
        put16(r + 4, uint16_t(int16_t(std::lround(t->m_prevPosition.x))));
        put16(r + 6, uint16_t(int16_t(std::lround(t->m_prevPosition.z))));
    }
}

// One actor placed between its record s and the next one r by f (0..1).
void place(int i, const uint8_t* s, const uint8_t* r, float f) {
    RP_TRAJ& rp = g_replayTrajs[i];
    const float x = float(get16(s + 4)) + float(get16(r + 4) - get16(s + 4)) * f;
    const float y = float(get16(s + 6)) + float(get16(r + 6) - get16(s + 6)) * f;
    if (i == ACTOR_PUCK) {
        const bool shown = !((s[0] & 1) && (s[1] & 0xC0) == 0);
        const bool held = (s[0] & 1) && (s[1] & 0xC0) != 0;
        if (shown != RMIsPuckShown()) shown ? RMShowPuck() : RMHidePuck();
        float tilt = 0;
        if (shown) tilt = held ? ((s[0] & 2) ? TURN / 2 : 0) : float(s[1]) * TURN / 256.0f;
        const float h = float(get16(s + 2)) + float(get16(r + 2) - get16(s + 2)) * f;
        const CAngle heading = LerpAngle(CAngle(float(s[0] & 0xFC) * TURN / 256.0f),
                                         CAngle(float(r[0] & 0xFC) * TURN / 256.0f), f);
        rp.SetSample(CVector3(x, h, y), heading, CAngle(tilt));
        return;
    }
    const CAngle facing = LerpAngle(CAngle(float(uint16_t(get16(s + 2))) * TURN / 65536.0f),
                                    CAngle(float(uint16_t(get16(r + 2))) * TURN / 65536.0f), f);
    rp.SetSample(CVector3(x, 0.0f, y), facing, CAngle());
}

void play_positions(const ReplayPlayback* p) {
    if (!gActors || !g_replayTrajs || p->length < int(sizeof g_positions)) return;
    const uint8_t* next = p->nextData && p->nextLength >= int(sizeof g_positions) ? p->nextData : p->data;
    const float f = float(p->fraction) / 100.0f;
    for (int i = 0; i < ACTOR_COUNT; ++i) {
        const uint8_t* s = p->data + 8 * i;
        const uint8_t* r = next + 8 * i;
        if (i == 41) continue;
        if (i == ACTOR_NET0 || i == ACTOR_NET1 || i == ACTOR_PUCK) {
            place(i, s, r, f);
            continue;
        }
        if (!has_figure(i)) continue;
        const int kind = s[0];
        if (kind == 0 || kind == 2) place(i, s, r, f);
        if (CHARSET_GetDisplayMode(i) != kind) CHARSET_SetDisplayMode(i, kind);
    }
    g_jumpPending = false;
}

void record_channel() {
    if (!g_channel || !gActors) return;
    for (int i = 0; i < ACTOR_COUNT; ++i) encode_actor(i, g_positions + 8 * i);
    g_channel->Write(g_positions, int(sizeof g_positions), 0);
}

void playback_channel(const ReplayPlayback* p) {
    if (!p || !p->data) return;
    if (p->subId == 0) play_positions(p);
    // The animation records (starts, edits, snapshots) are kept for the
    // characters' animation playback; the drawn figures hold their poses.
}

void sink(int subId, const uint8_t* bytes, int size) {
    if (g_channel) g_channel->Write(bytes, size, subId);
}

void mode_changed(int mode) {
    if (!gActors || !g_replayTrajs) return;
    if ((mode == 4 || mode == 5) && !g_taken) {
        ANSaveStates();
        for (int i = 0; i < ACTOR_COUNT; ++i) {
            g_savedDisplay[i] = has_figure(i) ? CHARSET_GetDisplayMode(i) : 0;
            if (CTrajectory* t = scene_of(i); t && i != 41) g_replayTrajs[i].AttachTrajectory(t);
            if (has_figure(i)) CHARSET_SetDisplayMode(i, 1);
        }
        RMHidePuck();
        g_jumpPending = true;
        g_taken = true;
    } else if (mode == 1 && g_taken) {
        ANRestoreStates();
        for (int i = 0; i < ACTOR_COUNT; ++i) {
            RP_TRAJ& rp = g_replayTrajs[i];
            // The live controller takes its trajectory back; the replay
            // controller gives back the state it kept.
            if (CTrajectory* t = rp.m_pTrajectory; t && rp.m_pPrevious) rp.m_pPrevious->AttachTrajectory(t);
            if (has_figure(i) && CHARSET_GetDisplayMode(i) != g_savedDisplay[i])
                CHARSET_SetDisplayMode(i, g_savedDisplay[i]);
        }
        g_taken = false;
    }
}

} // namespace

void CHOREO_InitReplay() {
    std::memset(g_positions, 0, sizeof g_positions);
    g_taken = g_jumpPending = false;
    delete[] g_replayTrajs;
    g_replayTrajs = new RP_TRAJ[ACTOR_COUNT];
    for (int i = 0; i < ACTOR_COUNT; ++i)
        g_replayTrajs[i].Bind(i == 41 ? RP_TRAJ::UNBOUND : i, &gGameClock.tick);
    g_channel = REPLAY_FindChannel("Choreo");
    if (!g_channel) g_channel = REPLAY_AddChannel(record_channel, playback_channel, mode_changed, "Choreo");
    CHOREO_SetRecordSink(g_channel ? sink : nullptr);
}

void CHOREO_ShutdownReplay() {
    if (g_taken) mode_changed(1);
    CHOREO_SetRecordSink(nullptr);
    g_channel = nullptr;
    delete[] g_replayTrajs;
    g_replayTrajs = nullptr;
}

bool CHOREO_ReplayJumpPending() {
    return g_jumpPending;
}
