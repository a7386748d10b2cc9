// The AI tests' scene: a match with both lines on the ice and play live,
// both teams ready to take possession.
#pragma once
#include "ai/dist/dist.h"
#include "ai/role/dispatch.h"
#include "ai/role/role.h"
#include "ai/role/roleids.h"
#include "ai/team/team.h"
#include "match/flow/flow.h"
#include "match/play/play.h"
#include "match/tests/match_fixture.h"

#include <vector>

namespace matchtest {

inline std::vector<int> stack_of(const RoleAgent* a) {
    int ids[16];
    int n = RSUTIL_StackIds(a, ids, 16);
    return std::vector<int>(ids, ids + (n < 16 ? n : 16));
}

class Scene : public MatchTest {
  protected:
    void SetUp() override {
        MatchTest::SetUp();
        setup().rules = 0;
        setup().offplayScript = 0;
        build();
        MATCH_Setup();
        gMatch.stopped = 0;
        gPlayCheck.whistle = 0;
        gPlayCheck.offsidePending = 0;
        // As after a faceoff: possession may be given.
        for (TeamAIRecord& t : gTeamAI) t.mode = TEAMMODE_FACEOFF;
        TEAM_Update();
        s0 = gActors[0].attackDir ? 1.0f : -1.0f;
    }
    float s0 = 1.0f; // side 0's attacking frame: world y = s0 * y'
    void TearDown() override {
        MATCH_Shutdown();
        MatchTest::TearDown();
    }
    MatchPlayer* slot(int side, int code) { return &gPlayers[gMatch.actualSlots[side * 6 + code]]; }
    RoleAgent* agent(MatchPlayer* p) { return AI_AgentOf(PLAYER_AI(p)); }
    void place(Actor* a, float x, float y) {
        a->trajectory->TRAJ_SetPosition(x, y);
        a->trajectory->TRAJ_StoreRounded();
        AI_ClearDistanceCache(); // the tick's cached distances are out of date
    }
    // At (x, y) of the side's attacking frame.
    void place_frame(Actor* a, int side, float x, float y) {
        const float s = side == 0 ? s0 : -s0;
        place(a, s * x, s * y);
    }
    // Everybody on the ice parked far from the play, at the side boards.
    void park_all() {
        for (int i = 0; i < 12; ++i) {
            if (gMatch.actualSlots[i] < 0) continue;
            Actor* a = PLAYER_Actor(&gPlayers[gMatch.actualSlots[i]]);
            place(a, i < 6 ? -1900.0f : 1900.0f, -3600.0f + 600.0f * float(i % 6) + (i < 6 ? 0.0f : 300.0f));
        }
    }
};


} // namespace matchtest
