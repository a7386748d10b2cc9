/*
 * Turns a stretch of recorded play into a directed sequence on camera row 0. A shot is either
 * started at once or queued and counted down by Poll; Start lets it prepare and notes row 0's
 * view, and Run then converts elapsed milliseconds into 30 frames a second. When a wait is over,
 * Run calls the shot's Step with -1, 0, 1 and so on; a step sets the camera, starts a replay span
 * through Play and returns the frames to wait, usually worked out from that span. A result of 0 or
 * less leads to Stop, where the shot undoes its own effects before the sequencer restores the
 * view.
 */
#include "arena/shots/shots.h"

#include "arena/camera/camcore.h"
#include "arena/camera/camman.h"
#include "arena/camera/fixedcam.h"
#include "arena/render/detail.h"
#include "arena/trans/trans.h"
#include "engine/events/events.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/traj/traj.h"
#include "shell/clock/clock.h"
#include "sound/services.h"

#include <algorithm>
#include <cmath>

CShotSequencer gShotSequencer;
CHitReplayShot gHitReplay, gHitReplayRecent;

namespace {

constexpr float PI = 3.14159265358979f;
// With -1 no variation counts as the last one, so Prepare rules none out as a repeat.
int g_lastVariation = -1;

CMCamera* row0() {
    return CMGetCamera(0);
}

// Returns -1 when there is no newest frame; Play then leaves its end time unclamped, while
// OpeningSpan reports nothing to show.
int32_t newest_time() {
    const CReplayStore* s = gReplay.store;
    if (!s || s->Empty() || s->newest == REPLAY_NONE) return -1;
    return s->FrameTime(s->newest);
}

int32_t oldest_time() {
    const CReplayStore* s = gReplay.store;
    if (!s || s->Empty()) return -1;
    return s->FrameTime(s->oldest);
}

// Whether the span t0..t1 lies inside the pin's span or the store.
bool span_held(const CReplayPin* pin, int32_t t0, int32_t t1) {
    const CReplayStore* s = gReplay.store;
    if (!s || s->Empty()) return false;
    // An active pin is judged by its own first and last frames; the range of the store is then not
    // consulted.
    if (pin && pin->Active()) return s->FrameTime(pin->start) <= t0 && t1 <= s->FrameTime(pin->end);
    return oldest_time() <= t0 && t1 <= newest_time();
}

// The hit replay's sound cue: sound event 140 (user value, 1) as playback
// enters the hit's frame.
void hit_replay_cue(int32_t user) {
    const int32_t words[2] = {user, 1};
    AUD_PlayEvent(140, 2, words);
}

CVector3 unit(const CVector3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector gives the z axis instead of a division by zero, so coinciding shot points
    // still yield a usable direction.
    return l > 0 ? CVector3(v.x / l, v.y / l, v.z / l) : CVector3(0, 0, 1);
}

float flat_distance(const CVector3& a, const CVector3& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

// A shown skater other than the shooter within r of p.
bool skater_near(const CVector3& p, float r, int shooter) {
    if (!gActors) return false;
    for (int i = 0; i < 40; ++i) {
        if (i == shooter || !gActors[i].trajectory) continue;
        const CAIPlayer* fig = CHARSET_GetFigure(i);
        // A figure in display mode 0 is left out, but an actor with a trajectory and no figure
        // still counts as near.
        if (fig && fig->displayMode == 0) continue;
        if (flat_distance(gActors[i].trajectory->m_position, p) < r) return true;
    }
    return false;
}

} // namespace

// Multiplies in 64 bits, since span * 100 would overflow 32 bits beyond about 36 minutes of play.
// One second at half speed: 9900 * 100 / 83 = 11927, and / 50 gives 238 ticks, close to two
// seconds at 120 a second.
int SHOT_PathTicks(int32_t span, int speed) {
    if (speed <= 0 || span <= 0) return 0;
    return int(int64_t(span) * 100 / 83 / speed);
}

int SHOT_SpanFrames(int32_t span, int speed) {
    if (speed <= 0 || span <= 0) return 0;
    // 40 % and 50 % have their own divisors; the others quarter the ticks.
    if (speed == 40 || speed == 50) return int(int64_t(span) * 100 / (332 * speed));
    // Four timer ticks make one of the sequencer's 30 frames a second, and the remainder is
    // dropped: 238 ticks wait 59 frames.
    return SHOT_PathTicks(span, speed) / 4;
}

int SHOT_LastVariation() {
    return g_lastVariation;
}
void SHOT_SetLastVariation(int v) {
    g_lastVariation = v;
}

// ---- The base ----

void CHighlightShot::OpenShot(int player, int other) {
    CAMMAN_SetShotCamera(0);
    if (player >= 0) CDETAIL_ForcePlayerDetail(player, 1.0f);
    if (other >= 0) CDETAIL_ForcePlayerDetail(other, 1.0f);
    TRANS_Start(4);
}

// Returns 0 and starts nothing when the clamped end is not after t0; steps that return frames from
// this span then end the shot. With an active pin the player is given just the start and the
// speed: t1 does not reach it, but still sets the returned span and so the step's wait.
int32_t CHighlightShot::Play(int32_t t0, int32_t t1, int speed) {
    const int32_t newest = newest_time();
    if (newest >= 0) t1 = std::min(t1, newest);
    if (t1 <= t0) return 0;
    if (pin && pin->Active()) {
        pin->speed = speed;
        pin->SeekTime(t0);
        gReplay.PlayWith(pin);
    } else {
        gReplay.PlayRange(t0, t1, speed);
    }
    return t1 - t0;
}

// ---- Goals and saves ----

void CShotHighlight::Setup(int32_t end, int32_t start, int pl, int other, const CVector3& a, const CVector3& b,
                           const CVector3& c, const CVector3& d, CReplayPin* pinPlayer) {
    endTime = end, startTime = start;
    player = pl, otherPlayer = other;
    p1 = a, p2 = b, p3 = c, p4 = d;
    pin = pinPlayer;
    // Variation 3 is open only while this is non-zero and flag is 0, so each Setup makes it
    // available again.
    variationCount = 5;
    flag = 0;
}

// Gathers the variations that suit the shot's length, speed and position, then draws one. A flat
// distance of 1500 over 4000 units gives v = 0.375: with p1.x at 500, no other skater near P1 and
// variation 1 used last, the choice is among 3, 4 and 2. It consumes a random draw and overwrites
// the shared memory, so an extra call changes later highlights.
int CShotHighlight::Prepare() {
    const float d = flat_distance(p1, p2);
    const int32_t span = endTime - startTime;
    const float v = span > 0 ? d / float(span) : 0.0f;
    int candidates[5], n = 0;
    const int last = g_lastVariation;
    if (last != 3 && variationCount != 0 && flag == 0 && d >= 1000 && v >= 0.25f && std::fabs(p1.x) < 1064 &&
        !skater_near(p1, 200, player))
        candidates[n++] = 3;
    if (last != 4 && span <= 10000 && d >= 1300 && v >= 0.35f && std::fabs(p1.x) < 1264) candidates[n++] = 4;
    if (last != 2 && std::fabs(p1.x) < 700 && v < 0.85f && d < 1800) candidates[n++] = 2;
    if (last != 1) candidates[n++] = 1;
    // Variation 0 has no test against the last one and may repeat.
    if (std::fabs(p1.z) >= 2852) candidates[n++] = 0;
    // From the match's presentation generator: a seed gives one match, its
    // highlights included.
    variation = n > 0 ? candidates[PRAND_Next() % n] : 1;
    g_lastVariation = variation;
    return variation;
}

// Depends on the variation Prepare chose. Variations 3 and 4 need their lead-in and follow held in
// full: for a play from 100000 to 109900, variation 3 needs 95000 to 112900.
bool CShotHighlight::IsReady() {
    if (variation == 3) return span_held(pin, startTime - SHOT_V3_LEADIN, endTime + SHOT_V3_FOLLOW);
    if (variation == 4) return span_held(pin, startTime - SHOT_V4_LEADIN, endTime + SHOT_V4_FOLLOW);
    return true;
}

int CShotHighlight::Step(int var, int step) {
    if (var == 3) return StepOrbit(step);
    if (var == 4) return StepAlong(step);
    return StepPlay(var, step);
}

int CShotHighlight::StepPlay(int var, int step) {
    // The whole highlight is one step; when its wait is over, the call with step 0 returns 0 and
    // ends it.
    if (step != -1) return 0;
    OpenShot(player, otherPlayer);
    CMCamera* c = row0();
    const int target = otherPlayer >= 0 ? otherPlayer + 9 : 0;
    if (var == 0) {
        CMSetCameraWithTarget(0, p2.z < 0 ? 13 : 14, target);
        c->point3 = p1;
        CDETAIL_PresetShotA(0);
        CMSetAngleSprings(&c->parms, 10.0f, 0.2f, PI / 40);
    } else if (var == 1) {
        CMSetCameraWithTarget(0, 20, 0);
        CDETAIL_PresetShotB(0);
    } else {
        CMSetCameraWithTarget(0, p2.z < 0 ? 33 : 34, 0);
        CDETAIL_SetViewFlags(0, 3);
    }
    c->lead = var == 0 ? 15.0f : 0.0f;
    c->flags &= ~CMF_TIGHT;
    const int32_t follow = var == 2 ? SHOT_FOLLOW2 : SHOT_FOLLOW;
    // For a play from 100000 to 109900, variations 0 and 1 run from 80000 to 129900: 49900 units
    // at 60 % make 1002 ticks, or 250 frames. Less is played when the newest frame comes sooner.
    const int32_t span = Play(startTime - SHOT_LEADIN, endTime + follow, SHOT_SPEED);
    return SHOT_SpanFrames(span, SHOT_SPEED);
}

// The slow-motion orbit of the scoring play.
int CShotHighlight::StepOrbit(int step) {
    // The eye passes P3 on one side: a is 430 back towards P2, b is 370 beyond P3, and mid is
    // their midpoint pushed out by 415. With P2 (0, 0, 2600), P3 (0, 0, 2400) and p1.x = 100, side
    // is +x, a is (245, 100, 2830), b is (120, 290, 2030) and mid is (597.5, 195, 2430). The
    // points are worked out afresh on each call and agree because P1 to P3 stay fixed between
    // steps.
    const CVector3 l = unit(CVector3(p3.x - p2.x, 0, p3.z - p2.z));
    const float s = p1.x < p3.x ? -1.0f : 1.0f;
    const CVector3 side(-s * l.z, 0, s * l.x);
    const CVector3 a(p3.x - 430 * l.x + 245 * side.x, 100, p3.z - 430 * l.z + 245 * side.z);
    const CVector3 b(p3.x + 370 * l.x + 120 * side.x, 290, p3.z + 370 * l.z + 120 * side.z);
    const CVector3 mid((a.x + b.x) / 2 + 415 * side.x, (a.y + b.y) / 2, (a.z + b.z) / 2 + 415 * side.z);
    const CVector3 zero;
    if (step == -1) OpenShot(player, otherPlayer);
    // The call after step 4 just ends the shot, so it must not start another transition.
    if (step >= -1 && step <= 4) TRANS_Start(10);
    int ticks = 0;
    switch (step) {
    case -1: {
        CMCamera* c = row0();
        CMSetEyeGoal(0, a);
        CMSetTarget(0, player >= 0 ? player + 9 : 0);
        CMSetAngleSprings(&c->parms, 3.0f, 0.4f, 0.0524f);
        const int32_t span = Play(startTime - SHOT_V3_LEADIN, startTime - SHOT_V3_SLOW, SHOT_V3_SPEED);
        return SHOT_SpanFrames(span, SHOT_V3_SPEED);
    }
    case 0:
    case 3:
        // A pause that starts no span and moves no camera: 30 / 4 gives 7 frames.
        return SHOT_V3_PAUSE / 4;
    case 1:
        // The 800 units of this step at 10 % last 96 ticks, so a 90-tick path is done before step
        // 2 sends the eye on to b.
        CMEyePath(0, mid, zero, 90);
        ticks = SHOT_PathTicks(Play(startTime - SHOT_V3_SLOW, startTime - SHOT_V3_SLOW / 2, SHOT_V3_SLOWSPEED),
                               SHOT_V3_SLOWSPEED);
        EVBroadcast(0, nullptr, 10, 3, 0);
        return ticks / 4;
    case 2:
        CMEyePath(0, b, zero, 90);
        ticks = SHOT_PathTicks(Play(startTime - SHOT_V3_SLOW / 2, startTime, SHOT_V3_SLOWSPEED), SHOT_V3_SLOWSPEED);
        return ticks / 4;
    case 4: {
        // Play comes first because the clamped span sets the length of the camera paths. The glide
        // and the lens path get twice the step's ticks, so the shot ends with them about half run.
        ticks = SHOT_PathTicks(Play(startTime, endTime + SHOT_V3_FOLLOW, SHOT_V3_SPEED), SHOT_V3_SPEED);
        CMEyePath(0, CVector3(b.x, 400, b.z), zero, float(ticks));
        CMGlideToPoint(0, p2.x, p2.y, p2.z, float(2 * ticks), 0);
        CMLensPathPercent(0, 85, float(2 * ticks));
        return ticks / 4;
    }
    default:
        return 0;
    }
}

// Along the shot line, with the puck.
int CShotHighlight::StepAlong(int step) {
    // Points from P2 back to P1, so adding a multiple of l puts the eye behind the puck, looking
    // the way it flies.
    const CVector3 l = unit(CVector3(p1.x - p2.x, 0, p1.z - p2.z));
    const CVector3 side(-l.z, 0, l.x);
    const int32_t span = std::max<int32_t>(1, endTime - startTime);
    // The puck's flight at 50 %: its speed a tick along the line, and the
    // vertical speed that takes it from P1's height to P2's under the fall,
    // as it leaves P1 and as it reaches P2.
    const float ticksOfShot = float(span) / 83.0f * 100.0f / SHOT_V4_SPEED;
    // A span of 4150 lasts 4150 / 83 * 2 = 100 ticks, and over a distance of 1500 v is 15 a tick.
    // From height 0 to 50, rise is 0.5 + 1.5 = 2 and arrive is 2 - 3 = -1; their mean of 0.5 over
    // 100 ticks gives the 50.
    const float v = flat_distance(p1, p2) / std::max(1.0f, ticksOfShot);
    const float rise = (p2.y - p1.y) / std::max(1.0f, ticksOfShot) + SHOT_V4_FALL / 2 * ticksOfShot;
    const float arrive = rise - SHOT_V4_FALL * ticksOfShot;
    if (step == -1) OpenShot(player, otherPlayer);
    if (step >= -1 && step <= 1) TRANS_Start(10);
    switch (step) {
    case -1: {
        CMSetEyeGoal(0, CVector3(p1.x + 1500 * l.x + 100 * side.x, 0, p1.z + 1500 * l.z + 100 * side.z));
        CMSetLensPercent(0, 50);
        CMSetPoint3(0, p1.x, p1.y, p1.z);
        const int ticks = SHOT_PathTicks(Play(startTime - SHOT_V4_LEADIN, startTime - SHOT_V4_SECOND, SHOT_V4_SPEED),
                                         SHOT_V4_SPEED);
        CMEyePath(0, CVector3(p1.x + 540 * l.x, std::max(0.0f, p1.y), p1.z + 540 * l.z), CVector3(), float(ticks));
        return ticks / 4;
    }
    case 0: {
        const int ticks =
            SHOT_PathTicks(Play(startTime - SHOT_V4_SECOND, startTime, SHOT_V4_SPEED), SHOT_V4_SPEED);
        // The vector is four fifths of the puck's velocity as it leaves P1; the puck flies against
        // l, hence the minus signs. With v = 15 and rise = 2 that is 12 a tick along the shot and
        // 1.6 upwards.
        CMEyePath(0, CVector3(p1.x + 200 * l.x, std::max(0.0f, p1.y), p1.z + 200 * l.z),
                  CVector3(-0.8f * v * l.x, 0.8f * rise, -0.8f * v * l.z), float(ticks));
        // The extra 60 ticks carry the turn towards P2 on into step 1 instead of finishing it with
        // this step.
        CMGlideToPoint(0, p2.x, p2.y, p2.z, float(ticks + 60), 0);
        return ticks / 4;
    }
    case 1: {
        const int ticks =
            SHOT_PathTicks(Play(startTime, endTime + SHOT_V4_FOLLOW, SHOT_V4_SPEED), SHOT_V4_SPEED);
        // Here the vector is the puck's velocity at P2 reversed in all three parts.
        CMEyePath(0, CVector3(p2.x + 300 * l.x, std::max(0.0f, p2.y), p2.z + 300 * l.z),
                  CVector3(v * l.x, -arrive, v * l.z), float(ticks));
        return ticks / 4;
    }
    default:
        return 0;
    }
}

// ---- Hits, penalties, injuries ----

void CPlayHighlight::Setup(int32_t t, int pl, int other, const CVector3& a, const CVector3& b, CReplayPin* pinPlayer) {
    time = t, player = pl, otherPlayer = other;
    p1 = a, p2 = b;
    pin = pinPlayer;
}

// Replaces whatever shotFlags held, keeping the old value in savedFlags. A hit or an injury sets
// bit 0, so the view is given back at the end; a penalty clears it, and Stop then skips that.
int CPlayHighlight::Prepare() {
    savedFlags = shotFlags;
    if (kind == SHOTKIND_PENALTY) {
        shotFlags = 0;
        return 0;
    }
    shotFlags = 1;
    return 1;
}

bool CPlayHighlight::IsReady() {
    if (pin && pin->Active()) return true;
    const int32_t oldest = oldest_time();
    // The test for -1 must come first, since an empty store would otherwise pass as a very early
    // time. Just the lead-in is required, as Play shortens a follow not yet recorded.
    return oldest >= 0 && oldest <= time - HIT_LEADIN;
}

int CPlayHighlight::Step(int, int step) {
    if (step != -1) return 0;
    const bool penalty = kind == SHOTKIND_PENALTY;
    const int speed = penalty ? PENALTY_SPEED : HIT_SPEED;
    OpenShot(player, otherPlayer);
    CMSetCameraWithTarget(0, penalty ? 20 : 19, player >= 0 ? player + 9 : 0);
    CDETAIL_PresetShotB(0);
    int32_t span;
    // A hit or an injury with an active pin shows the pin's whole span; a penalty keeps to the
    // window around time even then.
    if (pin && pin->Active() && !penalty) {
        const CReplayStore* s = gReplay.store;
        span = Play(s->FrameTime(pin->start), s->FrameTime(pin->end), speed);
    } else {
        // The window is 30000 units: 225 frames at the hit speed of 40 %, 180 at the penalty speed
        // of 50 %.
        span = Play(time - HIT_LEADIN, time + HIT_FOLLOW, speed);
    }
    return SHOT_SpanFrames(span, speed);
}

// ---- The instant hit replay ----

void CHitReplayShot::Circle(const CVector3& centre, float angle) {
    // Places three eye points a third of a turn apart, with angle 0 towards +z. Around the origin
    // at angle 0 they are (0, 100, 450), about (390, 100, -225) and about (-390, 100, -225).
    for (int i = 0; i < 3; ++i) {
        const float t = CAngle(angle + float(i) * 2 * PI / 3).Get();
        points[i] = CVector3(centre.x + HITREPLAY_RADIUS * std::sin(t), centre.y + HITREPLAY_HEIGHT,
                             centre.z + HITREPLAY_RADIUS * std::cos(t));
    }
}

// The victim's present position and facing take the place of the given point when he has a
// trajectory; otherwise the angle is 0. With time and otherTime equal, the replay opens 1000 units
// before the hit.
void CHitReplayShot::Setup(int32_t t, int pl, int victim, const CVector3& a, const CVector3&) {
    time = otherTime = t;
    player = pl, otherPlayer = victim;
    float facing = 0;
    CVector3 at = a;
    if (gActors && victim >= 0 && victim < ACTOR_COUNT && gActors[victim].trajectory) {
        const AI_TRAJ* tr = gActors[victim].trajectory;
        facing = tr->m_facing.Get();
        at = tr->m_position;
    }
    head = CVector3(at.x, at.y + 160, at.z);
    Circle(head, facing);
}

// Needs an earlier Remember, whose player and position it uses. The replay opens 1000 units before
// other, the time of the shot, and not before t.
void CHitReplayShot::SetupFromPosition(int32_t t, int32_t other, const CVector3& position) {
    time = t, otherTime = other;
    player = rememberedPlayer, otherPlayer = -1;
    head = CVector3(position.x, position.y + 160, position.z);
    // The half turn puts the first eye point on the shooter's side: a shot from z = 0 to z = 1000
    // gives angle PI and an eye at z = 550.
    const float a = std::atan2(position.x - rememberedPosition.x, position.z - rememberedPosition.z) + PI;
    Circle(head, a);
}

void CHitReplayShot::Remember(int pl, const CVector3& position, int32_t t) {
    rememberedPlayer = pl, rememberedPosition = position, rememberedTime = t;
}

// Success also records the trigger, so ask only when about to queue the replay. A last trigger
// later than now is forgotten, or a clock that went back would block replays; 0 stands for no
// trigger. A gap of exactly HITREPLAY_INTERVAL, about ten seconds, is still refused. Each replay
// object keeps its own interval.
bool CHitReplayShot::CanTrigger(int32_t now) {
    if (lastTrigger > now) lastTrigger = 0;
    if (CAMMAN_IsCoverageRunning()) return false;
    if (lastTrigger != 0 && now - lastTrigger <= HITREPLAY_INTERVAL) return false;
    lastTrigger = now;
    return true;
}

bool CHitReplayShot::CanTriggerRecent(int32_t now) {
    // The age is tested first, so a shot that is too old does not use up the interval.
    if (!(rememberedTime >= 0 && rememberedTime < now && now - rememberedTime < HITREPLAY_MAXAGE)) return false;
    return CanTrigger(now);
}

bool CHitReplayShot::ViewFree() {
    return !CAMMAN_IsCoverageRunning() && !CAMMAN_FixedCameraView(nullptr);
}

int32_t CHitReplayShot::OpeningSpan() const {
    const int32_t newest = newest_time();
    if (newest < 0) return 0;
    // With time and otherTime at 50000 and the newest frame at 50500, the span is 50500 - 49000 =
    // 1500; it grows to at most 3310 as more play is recorded.
    return std::max<int32_t>(0, std::min(time + 2310, newest) - (otherTime - 1000));
}

// The tint and the bars while it waits, only while it could take the view
// when its delay runs out (coverage or a fixed camera keeps the screen) and
// the store holds some of its play.
void CHitReplayShot::Arm() {
    if (!ViewFree() || OpeningSpan() <= 0) {
        Disarm();
        return;
    }
    CAMMAN_SetTint(1, HITREPLAY_TINT);
    gLetterbox.SetTarget(HITREPLAY_BARS, HITREPLAY_BARRATE);
    // Taken again on each pending tick while armed, so Stop restores a target row 0 had shortly
    // before the replay took over.
    if (CMCamera* c = row0()) savedTarget = c->targetA;
    armed = true;
}

void CHitReplayShot::Disarm() {
    // Arm calls this whenever the replay cannot be shown; without the guard it would clear a tint
    // and bars that this replay had not set.
    if (!armed) return;
    armed = false;
    CAMMAN_SetTint(0, CAMMAN_GetTintColour());
    // A coverage camera that has begun meanwhile sets its own bars.
    if (!CAMMAN_IsCoverageRunning()) gLetterbox.SetTarget(0, HITREPLAY_BARRATE);
}

void CHitReplayShot::OnQueued(int) {
    // Cleared so that a replay cancelled while waiting does not touch a view it never took.
    tookView = false;
    Arm();
}

void CHitReplayShot::OnPendingTick() {
    Arm();
}

int CHitReplayShot::Step(int, int step) {
    CMCamera* c = row0();
    switch (step) {
    case -1: {
        // It starts only where it can be seen and has a first step to play:
        // otherwise it ends here, leaving the view as it is.
        const int32_t t0 = otherTime - 1000, t1 = t0 + OpeningSpan();
        // At 20 % it takes 67 units to fill the four ticks of one frame; with less, the step would
        // return 0 after taking the view.
        if (!ViewFree() || SHOT_PathTicks(t1 - t0, 20) / 4 <= 0) return 0;
        tookView = true;
        CAMMAN_SetShotCamera(0);
        if (gReplay.recorder) gReplay.recorder->AddTimeCallback(hit_replay_cue, time, 0);
        if (player >= 0) CDETAIL_ForcePlayerDetail(player, 1.0f);
        if (otherPlayer >= 0) CDETAIL_ForcePlayerDetail(otherPlayer, 1.0f);
        if (c) c->SetLimits(0);
        CMSetEyeGoal(0, points[0]);
        CMSetPoint3(0, head.x, head.y, head.z);
        const int32_t span = Play(t0, t1, 20);
        const int ticks = SHOT_PathTicks(span, 20);
        CMEyePath(0, points[0], CVector3(), float(ticks));
        return ticks / 4;
    }
    case 0: {
        // The same play again from the second eye point, now at 60 %.
        const int ticks = SHOT_PathTicks(Play(otherTime - 1000, time + 2310, 60), 60);
        CMEyePath(0, points[1], CVector3(), float(ticks));
        return ticks / 4;
    }
    case 1: {
        const int32_t newest = newest_time();
        // The last pass does not stop at time + 2310 but runs on to the newest frame.
        const int ticks = SHOT_PathTicks(Play(otherTime - 1000, newest, 60), 60);
        CMEyePath(0, points[2], CVector3(), float(ticks));
        return ticks / 4;
    }
    case 2:
        CAMMAN_SetTint(0, CAMMAN_GetTintColour());
        // The view goes back ten frames before the shot ends; the bars stay until Stop disarms
        // them.
        gShotSequencer.GiveBackView();
        return 10;
    default:
        return 0;
    }
}

// Serves both a cancelled wait and a finished run, so each part must be harmless when its effect
// was never applied.
void CHitReplayShot::Stop() {
    if (gReplay.recorder) gReplay.recorder->RemoveTimeCallback(hit_replay_cue, 0);
    Disarm();
    // Only a replay that took the view gives it back.
    if (!tookView) return;
    tookView = false;
    if (savedTarget != 0) CMSetTarget(0, savedTarget);
    // The sequencer tests this bit after calling here, so setting it now makes it give the view
    // back.
    shotFlags |= 1;
}

// ---- The sequencer ----

void CShotSequencer::Reset() {
    // Must precede SHOT_ResetNotes, which overwrites both hit replays: a waiting one would lose
    // its armed mark and leave its tint and bars on.
    CancelPending();
    current = nullptr;
    SHOT_ResetNotes();
}

void CShotSequencer::CancelPending() {
    if (pending) pending->Stop();
    pending = nullptr;
    delay = -1;
}

void CShotSequencer::Queue(CHighlightShot* shot, int n) {
    if (!shot) return;
    delay = n;
    pending = shot;
    shot->OnQueued(n);
}

// For n of 1 or more, the n-th Poll after Queue(shot, n) starts the shot: with 3, two polls tick
// it and the third starts it.
void CShotSequencer::Poll() {
    if (!pending) return;
    const int was = delay--;
    if (was == 1) {
        CHighlightShot* shot = pending;
        pending = nullptr;
        delay = -1;
        Start(shot);
    } else {
        pending->OnPendingTick();
    }
}

// Takes no step itself; the first one comes from Run. Row 0's mode and players are read here
// because step -1 replaces them.
void CShotSequencer::Start(CHighlightShot* shot) {
    if (!shot) return;
    current = shot;
    variation = shot->Prepare();
    step = -1;
    wait = 0;
    timer.clock = clock;
    timer.Restart();
    carry = 0;
    firstRun = 1;
    const CammanSlot& row = CAMMAN_GetSlot(0);
    viewMode = row.mode;
    viewPlayerA = row.playerA, viewPlayerB = row.playerB;
    viewFixed = CAMMAN_FixedCameraView(nullptr);
}

void CShotSequencer::GiveBackView() {
    switch (viewMode) {
    case CAMMODE_TWOSHOT:
        if (CAMMAN_GetSlot(0).mode != CAMMODE_TWOSHOT) CAMMAN_SetTwoShot(0, viewPlayerA, viewPlayerB);
        break;
    case CAMMODE_GAME:
    default:
        // Under a fixed camera the game camera runs behind it, which must
        // not release it; otherwise the game camera as its setting chooses.
        if (viewFixed) {
            if (CAMMAN_GetSlot(0).mode != CAMMODE_GAME) CAMMAN_SetMode(0, CAMMODE_GAME);
        } else {
            CAMMAN_SetGameCamera(0);
        }
        break;
    }
}

void CShotSequencer::Run() {
    if (!current) return;
    // Held to a second, so that a long stall cannot overflow the product.
    const int32_t ms = std::clamp<int32_t>(timer.Elapsed(), 0, 1000);
    carry += ms;
    // The remainder stays in carry, so short runs add up: 40 ms gives one frame and leaves 7, and
    // the next 40 ms makes 47, one frame with 14 left.
    int n = carry * 30 / 1000;
    carry -= 1000 * n / 30;
    // The first run after Start that is too short for a frame gets one all the same, so the
    // opening is not held back.
    if (firstRun && n == 0) {
        n = 1;
        firstRun = 0;
    }
    for (int i = 0; i < n && current; ++i) {
        // A step is due once wait has fallen to 1 or less. If each step returns 3, they fall on
        // frames 1, 3, 6 and 9: the first, entered with wait at 0, lasts one frame less.
        if (wait-- >= 2) continue;
        const int r = current->Step(variation, step);
        if (r <= 0) {
            Stop();
            break;
        }
        wait += r;
        ++step;
    }
}

void CShotSequencer::Stop() {
    CHighlightShot* shot = current;
    if (!shot) return;
    // Comes before the test of shotFlags, because a hit replay sets bit 0 in its own Stop.
    shot->Stop();
    // Moves the player to its end, so playback does not go on after the shot.
    if (CReplayPlayer* p = gReplay.currentPlayer) p->current = p->end;
    if (gReplay.mode != 1 && gReplay.mode != 0) gReplay.SetMode(1);
    if (CAMMAN_IsShotCamera()) CAMMAN_Stop(0);
    if (shot->shotFlags & 1) {
        GiveBackView();
        // The shot objects are used again, and a bit left set would give the view back after a
        // later run that had not asked for it.
        shot->shotFlags &= ~1u;
    }
    current = nullptr;
}

bool CShotSequencer::IsNotHitReplay() const {
    return !current || current->kind != SHOTKIND_HITREPLAY;
}

void CShotSequencer::AttachClock(const CClock* c) {
    clock = c;
    timer.clock = c;
    // Restarted so that time before the clock was attached does not count as elapsed.
    timer.Restart();
}

void CShotSequencer::DetachClock() {
    clock = nullptr;
    timer.clock = nullptr;
}
