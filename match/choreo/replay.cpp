// The "Choreo" replay channel: every recorded frame a position record of the
// 47 actors; the animation starts, edits and snapshots the choreography
// writes while recording. On playback the replay controllers hold the
// actors' scene trajectories and place them from the position records; when
// live play resumes each live controller takes its trajectory back as it was.
#include "match/choreo/choreo.h"

#include "arena/services.h"
#include "engine/anim/banks.h"
#include "engine/anim/playback.h"
#include "engine/events/events.h"
#include "engine/math/vecmath.h"
#include "match/action/action.h"
#include "match/puck/puck.h"
#include "match/records/records.h"
#include "match/traj/traj.h"
#include "shell/clock/clock.h"

#include <algorithm>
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
int g_replayHeld = 0; // the carrier the frame shown gives
int g_liveSpray = 1;  // live play's skate spray, while a replay shows it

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

// The holder and his hold: a player carries it on the blade, or at the
// stick's heel while he pokes, a goalie at the heel (no glove hold is kept);
// an official holds it with the first. A puck on its way to a stick is loose
// until it gets there. Drawn: players' holds only, the puck shown.
int puck_held_value(bool drawn) {
    const Actor* puck = gPuck;
    if (!puck || !gActors) return 0;
    const int h = puck->holder;
    if (h < 0 || h >= ACTOR_NET0 || PUCK_IsFlyingToStick()) return 0;
    if (drawn && (h >= 40 || !RMIsPuckShown())) return 0;
    const Actor& a = gActors[h];
    int hold = 0x40;
    if (h < 40 && (h % 20 >= 18 || (a.actionState && (a.actionState->flags & ACT_POKING)))) hold = 0x80;
    return h | hold;
}

void encode_actor(int i, uint8_t* r) {
    const Actor& a = gActors[i];
    const AI_TRAJ* t = a.trajectory;
    if (i == ACTOR_PUCK) {
        const int value = puck_held_value(false);
        const bool held = value != 0;
        const bool hidden = !RMIsPuckShown();
        float tilt = 0, dir = 0;
        if (const PUCKTRJ* p = a.puckTrajectory) {
            tilt = CAngle(p->m_tilt).Get();
            dir = CAngle(p->m_travelDir).Get();
        }
        const bool upside = held && std::fabs(CAngle::Magnitude(CAngle(tilt)).Get()) > TURN / 4;
        const uint32_t heading = uint32_t(std::lround(double(dir) / TURN * 256.0)) & 0xFF;
        r[0] = uint8_t((hidden || held ? 1 : 0) | (upside ? 2 : 0) | (heading & 0xFC));
        if (held)
            r[1] = uint8_t(value);
        else if (hidden)
            r[1] = 0;
        else
            r[1] = uint8_t(std::lround(double(tilt) / TURN * 256.0) & 0xFF);
        // Its place a tick back, as the players': live play draws the
        // newest tick between the two.
        if (t) {
            put16(r + 2, uint16_t(int16_t(std::lround(t->m_prevPosition.y))));
            put16(r + 4, uint16_t(int16_t(std::lround(t->m_prevPosition.x))));
            put16(r + 6, uint16_t(int16_t(std::lround(t->m_prevPosition.z))));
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

// ---- The recorded animations ----

// "chorRply": each actor's last animation record.
struct ReplayAnim {
    int32_t id = -1;
    int frame = 0;
    bool look = false;
    uint16_t flags = 0;
    int frameStep = 0;
    float scale = 1.0f;
    int frameTime = 0;
};
ReplayAnim g_anims[ACTOR_NET0];
// How far back a jump builds the chains up: longer than a slowed transition
// or a layer's fade takes.
constexpr int WARMUP_TICKS = 60;
int32_t g_lastAnimTime = 0;
bool g_animTimeSeen = false;

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24;
}

// While the chains are built up from earlier ticks after a jump, the display
// modes those ticks recorded; nobody is shown in them.
bool g_warming = false;
uint8_t g_warmKinds[ACTOR_NET0];

int display_mode_of(int i) {
    return g_warming ? g_warmKinds[i] : CHARSET_GetDisplayMode(i);
}

bool shown_kind(int i) {
    const int mode = display_mode_of(i);
    return mode == 0 || mode == 2;
}

// The frame as the snapshot gives it for the actor's display mode.
int recorded_frame(int i, const AnimState* s) {
    if (display_mode_of(i) == 0) return (s->animation.Flags() & 8) ? (s->frame & 0xFF) : (s->frame & 0xF);
    return s->frame >= 512 ? 255 : (s->frame & 0xFF);
}

// The actor's animation restarted from his record: the chain cut to its
// first state, which plays the record's animation from its frame, the next
// frame due when it was.
void restart(int i) {
    const ReplayAnim& e = g_anims[i];
    AnimState** chain = CHOREO_ChainOf(i);
    if (!chain || e.id < 0) return;
    CAnimRequest q;
    q.animation = gAnimBanks.GetAnim(uint32_t(e.id));
    const int base = q.animation.base ? int(q.animation.FrameTime()) : 0;
    if (base <= 0) return;
    if (*chain) ANFreeFollowing(*chain);
    q.ownerWord = uint32_t(i);
    q.ownerObject = &gActors[i];
    // Its end calls back, to hold the last frame.
    q.flags = uint16_t(e.flags | ANS_CALLATEND);
    q.startFrame = int16_t(std::min(e.frame, q.animation.Frames() - 1));
    q.scale = e.scale;
    q.rate = (float(e.frameStep) + 0.01f) / float(base);
    q.callback = CHOREO_ReplayAnimDone;
    q.type = CHOREO_REPLACE;
    AnimState* s = CHOREO_StartOnChain(i, q, e.id);
    if (!s) return;
    // The frame's start, from how long it still had to run.
    s->frameStart += e.frameTime - s->frameDuration;
    CHAR_LookAtPuck(i, e.look);
}

bool warm_up();

// The snapshot of one live tick: played on from the last one, each actor's
// animation advanced; after a jump (a replay's start, a step back, a frame
// skipped) everyone restarts from it. An actor whose chain has come apart
// from what was recorded (a start the replay could not repeat) restarts too.
void play_snapshot(const ReplayPlayback* p) {
    const bool jump = g_jumpPending || !g_animTimeSeen || p->time < g_lastAnimTime ||
                      p->time > g_lastAnimTime + CGameClock::TICKUNIT;
    g_jumpPending = jump;
    if (jump && !g_warming && warm_up()) return;
    g_lastAnimTime = p->time;
    g_animTimeSeen = true;
    if (!jump)
        for (int i = 0; i < ACTOR_NET0; ++i) {
            AnimState** chain = CHOREO_ChainOf(i);
            if (!has_figure(i) || !shown_kind(i) || !chain || !*chain) continue;
            EVSetSender(i, &gActors[i]);
            ANAdvanceAnims(chain);
        }
    for (ReplayAnim& e : g_anims) e = ReplayAnim{};
    bool listed[ACTOR_NET0] = {};
    for (int k = 0; k + 12 <= p->length; k += 12) {
        const uint8_t* r = p->data + k;
        const uint32_t w = get32(r);
        const int i = int(w & 0x3F);
        if (i >= ACTOR_NET0) continue;
        ReplayAnim& e = g_anims[i];
        e.frame = int(w >> 6 & 0xFF);
        e.look = (w >> 14 & 1) != 0;
        e.flags = uint16_t((w >> 15 & 0xF) | ((w >> 19 & 1) ? ANS_PHASESYNC : 0));
        e.frameStep = int(w >> 20 & 0xFFF);
        e.scale = float(uint16_t(get16(r + 4))) / 16384.0f;
        e.frameTime = get16(r + 6);
        e.id = int32_t(get32(r + 8));
        listed[i] = true;
    }
    for (int i = 0; i < ACTOR_NET0; ++i) {
        if (!listed[i] || !has_figure(i)) continue;
        const AnimState* s = *CHOREO_ChainOf(i);
        if (jump || !s || CHOREO_IdOf(s) != g_anims[i].id || recorded_frame(i, s) != g_anims[i].frame) restart(i);
    }
}

// A start the live tick recorded, started again.
void play_start(const ReplayPlayback* p) {
    if (g_jumpPending || p->length < 20) return;
    const uint8_t* r = p->data;
    const uint32_t w = get32(r);
    const int i = int(w & 0x3F);
    if (i >= ACTOR_NET0 || !has_figure(i)) return;
    CAnimRequest q;
    const int32_t id = int32_t(get32(r + 16));
    q.animation = gAnimBanks.GetAnim(uint32_t(id));
    if (!q.animation.base) return;
    q.type = int16_t(w >> 6 & 0xF);
    if (q.type > CHOREO_SYNC) return;
    q.blendFrames = int16_t(w >> 10 & 0x1F);
    q.ownerWord = uint32_t(i);
    q.ownerObject = &gActors[i];
    q.startFrame = get16(r + 4);
    uint16_t mode = uint16_t(get16(r + 6));
    q.weight = float(uint16_t(get16(r + 8))) / 32768.0f;
    q.scale = float(uint16_t(get16(r + 10))) / 16384.0f;
    const uint32_t rate = get32(r + 12);
    std::memcpy(&q.rate, &rate, 4);
    if (!std::isfinite(q.rate)) q.rate = 1.0f;
    if (q.type == CHOREO_SLAVE || q.type == CHOREO_LAYER) {
        mode = uint16_t(mode & ~(ANS_CALLEACHFRAME | ANS_CALLATEND));
    } else {
        q.callback = CHOREO_ReplayAnimDone;
    }
    q.flags = mode;
    // A slave, layer or synchronised blend goes with a state already
    // playing (a transition to nothing is a plain start).
    AnimState** chain = CHOREO_ChainOf(i);
    if (q.type >= CHOREO_SLAVE && (!chain || !*chain)) return;
    if (!CHOREO_StartOnChain(i, q, id)) return;
    if (q.type == CHOREO_REPLACE || q.type == CHOREO_TRANSITION) CHAR_LookAtPuck(i, (w >> 15 & 1) != 0);
}

// An edit of the actor's current state: its frame, flags set or cleared.
void play_edit(const ReplayPlayback* p) {
    if (p->length < 4) return;
    const int i = int(uint16_t(get16(p->data)));
    const int value = int(uint16_t(get16(p->data + 2)));
    AnimState** chain = CHOREO_ChainOf(i);
    if (!chain || !*chain || !has_figure(i)) return;
    if (p->subId == 6) {
        if (!g_jumpPending && value < (*chain)->animation.Frames()) ANSetFrame(*chain, value);
    } else if (p->subId == 7) {
        ANSetFlags(*chain, uint16_t(value));
    } else {
        ANClearFlags(*chain, uint16_t(value));
    }
}

// The records of one earlier tick while warming up: the first tick's
// snapshot restarts everyone, the later ones play on from it as playback
// does; their positions give only the display modes.
void warm_record(const ReplayPlayback* p) {
    switch (p->subId) {
    case 0:
        for (int i = 0; i < ACTOR_NET0 && 8 * i < p->length; ++i)
            if (has_figure(i)) g_warmKinds[i] = p->data[8 * i];
        break;
    case 1: play_start(p); break;
    case 4:
        play_snapshot(p);
        g_jumpPending = false;
        break;
    case 6:
    case 7:
    case 8: play_edit(p); break;
    default: break;
    }
}

// After a jump the chains are built up again from the ticks before the
// frame shown, so that the blends running in it run on as live play ran
// them (a snapshot holds only each chain's first animation). Events fired
// on the way are not heard.
bool warm_up() {
    // From empty chains, so a frame shows the same poses however playback
    // came to it.
    for (int i = 0; i < ACTOR_NET0; ++i) {
        g_warmKinds[i] = uint8_t(has_figure(i) ? CHARSET_GetDisplayMode(i) : 1);
        if (AnimState** chain = CHOREO_ChainOf(i); has_figure(i) && chain)
            while (*chain) ANFreeState(chain, *chain);
    }
    g_warming = true;
    g_jumpPending = true;
    const bool muted = EVIsMuted();
    EVDisable();
    const int frames = REPLAY_PlayEarlier(g_channel, WARMUP_TICKS, warm_record);
    if (!muted) EVEnable();
    g_warming = false;
    return frames > 0;
}

void play_positions(const ReplayPlayback* p) {
    if (!gActors || !g_replayTrajs || p->length < int(sizeof g_positions)) return;
    const uint8_t* next = p->nextData && p->nextLength >= int(sizeof g_positions) ? p->nextData : p->data;
    const float f = float(p->fraction) / 100.0f;
    for (int i = 0; i < ACTOR_COUNT; ++i) {
        const uint8_t* s = p->data + 8 * i;
        const uint8_t* r = next + 8 * i;
        if (i == 41) continue;
        if (i == ACTOR_PUCK) {
            // The nearer record tells who carries it; a player's carried
            // puck is drawn on his stick.
            const uint8_t* n = f >= 0.5f ? r : s;
            const bool carried = (n[0] & 1) && (n[1] & 0xC0) && (n[1] & 0x3F) < 40;
            g_replayHeld = carried ? n[1] : 0;
        }
        if (i == ACTOR_NET0 || i == ACTOR_NET1 || i == ACTOR_PUCK) {
            place(i, s, r, f);
            continue;
        }
        if (!has_figure(i)) continue;
        const int kind = s[0];
        if (kind == 0 || kind == 2) place(i, s, r, f);
        if (CHARSET_GetDisplayMode(i) != kind) CHARSET_SetDisplayMode(i, kind);
        // Shown without an animation: his recorded one again.
        if ((kind == 0 || kind == 2) && i < ACTOR_NET0 && !*CHOREO_ChainOf(i)) restart(i);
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
    switch (p->subId) {
    case 0: play_positions(p); break;
    case 1: play_start(p); break;
    case 4: play_snapshot(p); break;
    case 6:
    case 7:
    case 8: play_edit(p); break;
    default: break;
    }
}

void sink(int subId, const uint8_t* bytes, int size) {
    if (g_channel) g_channel->Write(bytes, size, subId);
}

void mode_changed(int mode) {
    if (!gActors || !g_replayTrajs) return;
    if ((mode == 4 || mode == 5) && !g_taken) {
        // Replays always show the skates' spray.
        g_liveSpray = CHAR_IsSkateSprayOn();
        CHAR_EnableSkateSpray(1);
        ANSaveStates();
        CHOREO_PutLiveChainsAside();
        for (ReplayAnim& e : g_anims) e = ReplayAnim{};
        g_animTimeSeen = false;
        for (int i = 0; i < ACTOR_COUNT; ++i) {
            g_savedDisplay[i] = has_figure(i) ? CHARSET_GetDisplayMode(i) : 0;
            if (CTrajectory* t = scene_of(i); t && i != 41) g_replayTrajs[i].AttachTrajectory(t);
            if (has_figure(i)) CHARSET_SetDisplayMode(i, 1);
        }
        RMHidePuck();
        g_replayHeld = 0;
        g_jumpPending = true;
        g_taken = true;
    } else if (mode == 1 && g_taken) {
        ANRestoreStates();
        CHOREO_BringLiveChainsBack();
        for (int i = 0; i < ACTOR_COUNT; ++i) {
            RP_TRAJ& rp = g_replayTrajs[i];
            // The live controller takes its trajectory back; the replay
            // controller gives back the state it kept.
            if (CTrajectory* t = rp.m_pTrajectory; t && rp.m_pPrevious) rp.m_pPrevious->AttachTrajectory(t);
            if (has_figure(i) && CHARSET_GetDisplayMode(i) != g_savedDisplay[i])
                CHARSET_SetDisplayMode(i, g_savedDisplay[i]);
        }
        CHAR_EnableSkateSpray(g_liveSpray);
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

int CHOREO_HeldPuckValue() {
    const int mode = REPLAY_GetMode();
    if (mode == 1) return puck_held_value(true);
    return g_taken && RMIsPuckShown() ? g_replayHeld : 0;
}

int CHOREO_HeldPuckJoint(int value) {
    switch (value & 0xC0) {
    case 0x80: return JT_STIKHEEL;
    case 0xC0: return JT_LWRIST;
    default: return JT_PUCK;
    }
}
