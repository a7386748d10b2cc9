// A match on the builder's skeleton and animation banks, ticked in the
// runner's order, with its match log kept: the fixture of the tests that
// play whole faceoffs and stretches of live play.
#pragma once
#include "match/tests/match_fixture.h"

#include "ai/dist/dist.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "match/choreo/choreo.h"
#include "match/clock/clock.h"
#include "match/fight/fight.h"
#include "match/flow/flow.h"
#include "match/log/matchlog.h"
#include "match/referee/referee.h"
#include "match/shot/play.h"
#include "match/play/play.h"
#include "match/puck/puck.h"
#include "shell/clock/clock.h"
#include "game/runner/frameloop.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace matchtest {

struct LoggedEvent {
    uint32_t tick;
    int id, player, other, a, b;
};

inline std::vector<LoggedEvent> events_of(const std::string& text) {
    std::vector<LoggedEvent> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        LoggedEvent e{};
        unsigned tick = 0;
        if (std::sscanf(line.c_str(), "%u %d %d %d %d %d", &tick, &e.id, &e.player, &e.other, &e.a, &e.b) == 6) {
            e.tick = tick;
            out.push_back(e);
        }
    }
    return out;
}

class PlayRun : public BankedMatchTest {
  protected:
    // The set-up's changes a test makes before the match is set up.
    virtual void adjust() {}
    void SetUp() override {
        MatchTest::SetUp();
        setup().rules = 0;
        setup().offplayScript = 0;
        adjust();
        build();
        ASSERT_TRUE(start_choreo());
        // What the program resets before each match (game/runner/reset.cpp)
        // and the records leave: a seed plays the same whatever ran before.
        STEER_Reset();
        SHOT_Reset();
        PLAY_Init();
        PUCK_Reset();
        AI_ClearDistanceCache();
        for (MatchPlayer& p : gPlayers) p.energy = 4096;
        log_ = scratch("playrun") + "/events.log";
        ASSERT_TRUE(MATCHLOG_Start(log_.c_str()));
        MATCH_Setup();
    }
    void TearDown() override {
        REFEREE_SetDropAnim(REF_ANIM_DROP);
        MATCHLOG_Stop();
        MATCH_Shutdown();
        CHOREO_shutdown();
        MatchTest::TearDown();
    }
    // One tick in the runner's order.
    void tick() {
        MATCH_CountTick();
        if (MATCH_IsPlayLive()) CLOCK_Tick();
        MATCH_CheckPeriodEnd();
        FIGHT_Update();
        MATCH_PlayTick();
        gGameClock.Tick();
        MATCH_AdvanceControllers();
    }
    // Ticks until the faceoff phase has begun (its restore taken).
    void to_faceoff() {
        for (int i = 0; i < 20 && !(MATCH_GetPhase() == PHASE_FACEOFF && !MATCH_IsRestoreRequested()); ++i) tick();
        ASSERT_EQ(MATCH_GetPhase(), PHASE_FACEOFF);
    }
    // Ticks through the opening faceoff to the first live tick.
    void to_live() {
        to_faceoff();
        for (int i = 0; i < 1500 && MATCH_GetPhase() != PHASE_LIVE; ++i) tick();
        ASSERT_EQ(MATCH_GetPhase(), PHASE_LIVE);
    }
    std::vector<LoggedEvent> events() {
        MATCHLOG_Stop();
        return events_of(read_file(log_));
    }
    MatchPlayer* slot(int side, int code) { return &gPlayers[gMatch.actualSlots[side * 6 + code]]; }
    std::string log_;
};

} // namespace matchtest
