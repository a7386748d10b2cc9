#include "match/snapshot/snapshot.h"

#include "ai/team/team.h"
#include "arena/services.h"
#include "broadcast/services.h"
#include "match/flow/flow.h"
#include "match/lineup/lineup.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "match/stoppage/stoppage.h"
#include "shell/clock/clock.h"
#include "shell/league/setup.h"

namespace {
struct Image {
    int32_t faceoffTime;
    MatchBlock block;
};
Image g_first, g_previous, g_latest;
bool g_have_first, g_have_previous, g_have_latest;
int g_restores, g_takes;

void rebuild() {
    for (int i = 0; i < ACTOR_COUNT; ++i) ActorInit(&gActors[i], i);
    gReferee->side = 2;
    gReferee->active = 1;
    for (int i : {42, 43}) {
        gActors[i].active = 1;
        ACTOR_SetPosition(&gActors[i], -2282.0f, i == 42 ? -186.0f : 186.0f);
        ACTOR_SetSpeed(&gActors[i], 0.0f);
    }
    gActors[41].active = 0;
    ACTOR_SetPosition(&gActors[41], 0.0f, 0.0f);
    gPuck->active = 1;
    LINEUP_PlaceNets();
    FACEOFF_PlacePuck();
    for (TeamAIRecord& t : gTeamAI) {
        t.mode = TEAMMODE_FACEOFF;
        for (MatchPlayer*& s : t.slots) s = nullptr;
    }
    MATCH_ForceFaceoffPhase();
    for (int i = 0; i < 40; ++i) {
        gPlayerAI[i].actor = &gActors[i];
        gPlayerAI[i].slot = gPlayerAI[i].slotCopy = gPlayerAI[i].position = 255;
        TEAM_ResetPlayerAI(&gPlayerAI[i], i / 20);
    }
    ACTOR_RefreshOnIce();
    ACTOR_SetPosition(gReferee, 0.0f, 0.0f);
    FACEOFF_Start(true);
    FACEOFF_Prepare();
    FACEOFF_SetStarted();
}

void restore(const Image& image) {
    gGameClock.Restart(image.faceoffTime);
    REPLAY_BackInTime(image.faceoffTime);
    if (!gMatch.stopped) MATCH_StopPlay(0);
    gMatch = image.block;
    if (gMatch.clockSeconds == 0 && gMatch.clockTicks == 0 && gMatch.period >= 0) {
        int end = MATCH_EvaluateEnd();
        if (end == 2) {
            gMatch.shootout = 1;
            gMatch.clockHeld = 1;
            gMatch.period = gMatch.periodCount = 255;
            gMatch.clockSeconds = 1;
            gMatch.shootoutAttempts = 0;
            gMatch.shooterSide = 0;
        } else if (end == 1) {
            MATCH_StartPeriod();
            // The cameras change ends with the teams: not in the rules
            // group 3, nor for an overtime of a kind other than 1.
            const uint32_t rules = MATCH_SetupRecord().rules;
            const uint32_t overtime = (rules >> 19) & 7;
            if ((rules & 3) != 3 && gMatch.period != 0 && (gMatch.period != 3 || overtime == 1)) CAMMAN_FlipEnds();
        }
    }
    rebuild();
    DIR_StartPlay();
}
} // namespace

void SNAPSHOT_StampFaceoffTime() {
    g_latest.faceoffTime = gGameClock.tick.Now();
}

void SNAPSHOT_Take() {
    if (g_have_latest) {
        g_previous = g_latest;
        g_have_previous = true;
    }
    g_latest.block = gMatch;
    if (!g_have_first) {
        g_first = g_latest;
        g_have_first = true;
    }
    g_have_latest = true;
    g_restores = 0;
    ++g_takes;
}

void SNAPSHOT_RestoreLatest() {
    if (!g_have_latest) {
        rebuild();
        return;
    }
    if (g_restores++ > 4 && g_have_previous) {
        g_latest = g_previous;
        g_have_previous = false;
    }
    restore(g_latest);
}

void SNAPSHOT_RestoreFirst() {
    if (g_have_first) restore(g_first);
}

void SNAPSHOT_Forget() {
    g_have_first = g_have_previous = g_have_latest = false;
    g_restores = g_takes = 0;
}

bool SNAPSHOT_HaveLatest() {
    return g_have_latest;
}
int SNAPSHOT_RestoreCount() {
    return g_restores;
}
int SNAPSHOT_TakeCount() {
    return g_takes;
}
