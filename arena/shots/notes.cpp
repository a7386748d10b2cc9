// What the match tells the highlight shots: the shooter of each shot, the
// goals, the hits and saves worth an instant replay; and the goal highlight
// the match flow plays after the whistle, until the cut-scene director
// chooses its own.
#include "arena/camera/fixedcam.h"
#include "arena/render/manager.h"
#include "arena/services.h"
#include "arena/shots/shots.h"
#include "match/records/records.h"
#include "match/traj/traj.h"

#include <cmath>

namespace {

int g_queued = 0, g_shooters = 0;
bool g_goalNoted = false;
CShotHighlight g_goal(SHOTKIND_GOAL);
CShotHighlight g_story(SHOTKIND_GOAL);
CPlayHighlight g_play(SHOTKIND_HIT);

int32_t now_time() {
    return gReplayTime;
}

int32_t newest_time() {
    const CReplayStore* s = gReplay.store;
    if (!s || s->Empty() || s->newest == REPLAY_NONE) return -1;
    return s->FrameTime(s->newest);
}

CVector3 actor_position(int actor) {
    if (!gActors || actor < 0 || actor >= ACTOR_COUNT || !gActors[actor].trajectory) return CVector3();
    return gActors[actor].trajectory->m_position;
}

CVector3 puck_position() {
    return actor_position(46);
}

} // namespace

void HIGHLIGHT_Queue(int delay, int actorA, int actorB, float x, float y) {
    ++g_queued;
    // Only where the match is drawn: an undrawn run has no frames to replay in.
    if (RMState() != 4) return;
    // Nor under a fixed camera, which would show none of its cameras: it
    // neither takes the screen nor uses up the interval to the next one.
    if (CAMMAN_FixedCameraView(nullptr)) return;
    const int32_t now = now_time();
    const CVector3 at(x, 0, y);
    if (actorB >= 0) {
        if (!gHitReplay.CanTrigger(now)) return;
        gHitReplay.Setup(now, actorA, actorB, at, at);
        gShotSequencer.Queue(&gHitReplay, delay);
    } else {
        if (!gHitReplayRecent.CanTriggerRecent(now)) return;
        gHitReplayRecent.SetupFromPosition(now, gHitReplayRecent.rememberedTime, at);
        gShotSequencer.Queue(&gHitReplayRecent, delay);
    }
}

void HIGHLIGHT_NoteShooter(int actor, float x, float y, uint32_t) {
    ++g_shooters;
    gHitReplayRecent.Remember(actor, CVector3(x, 0, y), now_time());
}

int HIGHLIGHT_QueuedCount() {
    return g_queued;
}

int HIGHLIGHT_ShooterNotes() {
    return g_shooters;
}

void HIGHLIGHT_NoteGoal(int scorer, int goalie) {
    const int32_t end = now_time() + REPLAY_TICKUNITS;
    const CHitReplayShot& shooter = gHitReplayRecent;
    // The scorer's own shot when it is recent; else the last three seconds.
    const bool shot = shooter.rememberedPlayer == scorer && shooter.rememberedTime >= 0 &&
                      end - shooter.rememberedTime < 5 * 9900;
    const int32_t start = shot ? shooter.rememberedTime : end - 3 * 9900;
    const CVector3 p2 = puck_position();
    const CVector3 p1 = shot ? shooter.rememberedPosition : actor_position(scorer);
    CVector3 p3 = actor_position(scorer);
    if (std::hypot(p3.x - p2.x, p3.z - p2.z) < 1) p3 = CVector3(p2.x, p2.y, p2.z - (p2.z > 0 ? 200.0f : -200.0f));
    g_goal.Setup(end, start, scorer, goalie, p1, p2, p3, p2, nullptr);
    g_goalNoted = true;
}

bool HIGHLIGHT_PlayGoal() {
    // Only where the match is drawn: a match run without its picture has no
    // frames to play a highlight in.
    if (!g_goalNoted || gShotSequencer.Running() || REPLAY_GetMode() != 1 || RMState() != 4) return false;
    g_goalNoted = false;
    // The game camera comes back when it ends: no director follows it yet.
    g_goal.shotFlags = 1;
    gShotSequencer.Start(&g_goal);
    return true;
}

bool HIGHLIGHT_Running() {
    return gShotSequencer.Running();
}

bool HIGHLIGHT_StartKind(int kind) {
    const int32_t newest = newest_time();
    if (newest < 0 || gShotSequencer.Running() || REPLAY_GetMode() != 1 || RMState() != 4) return false;
    int player = -1;
    if (gPuck && gPuck->holder >= 0 && gPuck->holder < 40) player = gPuck->holder;
    switch (kind) {
    case SHOTKIND_GOAL:
    case SHOTKIND_SAVE:
        if (kind == SHOTKIND_GOAL && g_goalNoted) return HIGHLIGHT_PlayGoal();
        g_story.kind = kind;
        g_story.Setup(newest, newest - 9900, player, -1, puck_position(), puck_position(),
                      puck_position() + CVector3(0, 0, 200), puck_position(), nullptr);
        g_story.shotFlags = 1;
        gShotSequencer.Start(&g_story);
        return true;
    case SHOTKIND_HIT:
    case SHOTKIND_PENALTY:
    case SHOTKIND_INJURY:
        g_play.kind = kind;
        g_play.Setup(newest - HIT_FOLLOW, player, -1, puck_position(), puck_position(), nullptr);
        gShotSequencer.Start(&g_play);
        return true;
    case SHOTKIND_HITREPLAY:
        gHitReplay.Setup(newest, player, player >= 0 ? player : 0, puck_position(), puck_position());
        gHitReplay.OnQueued(0); // the tint and the bars, as a queued one has them
        gShotSequencer.Start(&gHitReplay);
        return true;
    default:
        return false;
    }
}

void SHOT_ResetNotes() {
    g_queued = g_shooters = 0;
    g_goalNoted = false;
    gHitReplay = CHitReplayShot{};
    gHitReplayRecent = CHitReplayShot{};
    SHOT_SetLastVariation(-1);
}
