#include "match/stoppage/stoppage.h"

#include "ai/team/team.h"
#include "match/flow/flow.h"
#include "match/gevent/gevent.h"
#include "match/play/play.h"
#include "match/puck/puck.h"
#include "match/puck/puckphys.h"
#include "match/records/records.h"
#include "match/state/state.h"

namespace {
struct Faceoff {
    int state;
    int ticks;
    int count;
    bool forced;
} g_faceoff;
} // namespace

void MATCH_CallStoppage(Actor* actor, int reason) {
    const int side = actor && actor->player && actor->index < 40 ? actor->index / 20 : -1;
    gMatch.stoppageReason = uint8_t(reason);
    PLAY_RecordCall(side, reason);
}

void MATCH_StopWithSpot(MatchTeam*, int code) {
    MATCH_StopPlay(code);
}

void FACEOFF_Init() {
    g_faceoff = {1, 0, 1, false};
}

void FACEOFF_Start(bool) {
    g_faceoff.state = 1;
    g_faceoff.ticks = 0;
    g_faceoff.forced = false;
}

void FACEOFF_Prepare() {
    for (TeamAIRecord& t : gTeamAI) t.mode |= TEAMMODE_FACEOFF;
    g_faceoff.forced = false;
}

void FACEOFF_PlacePuck() {
    TEAM_LosePuck(1);
    if (!gPuck) return;
    ACTOR_SetPosition(gPuck, FACEOFF_GetSpotX(), FACEOFF_GetSpotY());
    ACTOR_SetSpeed(gPuck, 0.0f);
    ACTOR_SetHolderIndex(gPuck, -1);
    gMatch.carrier = -1;
    // Dropped at once: on the ice, shown, free to be touched.
    if (gPuck->trajectory) gPuck->trajectory->TRAJ_SetHeight(0.0f);
    ACTOR_TouchLockout(gPuck) = 0;
    gPuckState.onNetTop = false;
    PUCK_ResetScoringSide();
    PUCK_SetVisible(true);
}

void FACEOFF_Update() {
    // The play checks' flags are reset as the players settle.
    if (g_faceoff.ticks == 0) PLAY_Reset();
    if (++g_faceoff.ticks > FACEOFF_DROPTICKS) {
        FACEOFF_PlacePuck();
        FACEOFF_Reset();
    }
}

void FACEOFF_Reset() {
    MATCH_StartLivePlay();
    g_faceoff.state = 0;
    GEVENT_Raise(10, nullptr, nullptr, 0, 0);
    g_faceoff.forced = false;
    ++g_faceoff.count;
}

void FACEOFF_ForceDrop() {
    g_faceoff.forced = true;
}
bool FACEOFF_IsDropForced() {
    return g_faceoff.forced;
}
int FACEOFF_GetState() {
    return g_faceoff.state;
}
int FACEOFF_GetStageTicks() {
    return g_faceoff.ticks;
}
int FACEOFF_GetCount() {
    return g_faceoff.count;
}
float FACEOFF_GetSpotX() {
    return 0.0f;
}
float FACEOFF_GetSpotY() {
    return 0.0f;
}
