#include "match/stoppage/stoppage.h"

#include "broadcast/services.h"
#include "match/flow/flow.h"
#include "match/gevent/gevent.h"
#include "match/penalty/penalty.h"
#include "match/play/play.h"
#include "match/records/records.h"
#include "match/referee/referee.h"
#include "match/state/state.h"

void MATCH_CallStoppage(Actor* actor, int reason, int flags) {
    MatchPlayer* p = actor && actor->index < 40 ? actor->player : nullptr;
    const int side = p ? PLAYER_Side(p) : -1;
    gMatch.stoppageReason = uint8_t(reason);
    PLAY_RecordCall(side, reason);
    if (reason <= 16 || reason == 37 || !p) return;
    PENALTY_NoteCalled(p);
    GEVENT_Raise(49, p, nullptr, reason, flags);
    const int slot = PLAYER_Place(p);
    if (flags & 16) {
        PENALTY_Assess(side, slot, reason, flags & ~16);
        PENALTY_Assess(side, slot, reason, 16);
        STORY_PostEvent(44, p->index, 0);
    } else {
        PENALTY_Assess(side, slot, reason, flags);
    }
    if (reason == 31 || reason == 32) return;
    REFEREE_RaiseArm(flags);
    GEVENT_Raise(gPlayCheck.whistle != 1 && MATCH_IsPlayLive() ? 139 : 140, p, nullptr, reason, flags);
}

void MATCH_StopWithSpot(MatchTeam* team, int code) {
    FACEOFF_ChooseSpot(team, code);
    MATCH_StopPlay(code);
    REFEREE_OnStop(code);
    if (code > 16) GEVENT_Raise(52, nullptr, nullptr, code, 0);
}
