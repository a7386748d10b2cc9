// The puck carrier's decision with seeded draws, its value functions on
// placed scenes and the goalie's outlet pass.
#include "ai/carrier/carrier.h"
#include "match/check/dekemove.h"
#include "ai/tests/scene.h"
#include "match/pass/pass.h"
#include "match/puck/puck.h"
#include "match/rand/rand.h"

#include <cmath>

namespace matchtest {
namespace {

class Carrier : public Scene {
  protected:
    void SetUp() override {
        Scene::SetUp();
        MOVE_ResetPuckMoves();
        carrier = slot(0, 4);
        TEAM_GivePuckTo(1, carrier);
        park_all();
    }
    void refresh() {
        TEAM_Update();
        gDecision.clock = 0;
    }
    MatchPlayer* carrier = nullptr;
    Actor* ca() { return PLAYER_Actor(carrier); }
    PlayerAIRecord* cai() { return PLAYER_AI(carrier); }
};

TEST_F(Carrier, PeriodsByKindAndTheirHalving) {
    struct Case {
        int kind;
        int p[3];
    } cases[] = {{0, {10, 10, 15}}, {4, {6, 6, 6}}, {5, {6, 6, 6}}, {10, {6, 0, 0}},
                 {11, {0, 6, 0}},   {12, {6, 0, 6}}, {13, {6, 6, 0}}, {7, {6, 6, 6}}};
    for (const Case& k : cases) {
        int p[3];
        AI_DecisionPeriods(k.kind, p);
        EXPECT_EQ(p[0], k.p[0]);
        EXPECT_EQ(p[1], k.p[1]);
        EXPECT_EQ(p[2], k.p[2]);
    }
    // Kind 0 at clock 0 evaluates every function: the teammates' pass values
    // are written; at clock 5 none is; under pressure the period of 10 is
    // halved and clock 5 evaluates again.
    place_frame(ca(), 0, 0.0f, 0.0f);
    refresh();
    auto mark = [] {
        for (int code = 1; code < 6; ++code) PLAYER_AI(&gPlayers[gMatch.actualSlots[code]])->passValue = 777;
    };
    auto marked = [] {
        int n = 0;
        for (int code = 1; code < 6; ++code) n += PLAYER_AI(&gPlayers[gMatch.actualSlots[code]])->passValue == 777;
        return n;
    };
    mark();
    AI_DecidePuckCarrier(0, cai(), carrier, ca());
    EXPECT_EQ(marked(), 0);
    mark();
    gDecision.clock = 5;
    AI_DecidePuckCarrier(0, cai(), carrier, ca());
    EXPECT_EQ(marked(), 5);
    gDecision.nearMask = 0x10; // behind him: no value changes, only the periods
    AI_DecidePuckCarrier(0, cai(), carrier, ca());
    EXPECT_EQ(marked(), 0);
}

TEST_F(Carrier, PressureRaisesBelowTheBlueLineAndPenalisesAbove) {
    place_frame(ca(), 0, 0.0f, 0.0f);
    refresh();
    struct Case {
        uint8_t nearMask;
        int P, S, D;
        int wantP, wantS, wantD;
    } below[] = {
        // A shot from his own side of the red line is worth nothing: the
        // zone's distance penalty applies to it as to one from the line.
        {0x01, 100, 201, 51, 150, 0, 76}, {0x40, 0, 10, 0, 0, 0, 0}, {0x10, 100, 200, 50, 100, 0, 50},
        {0x00, 7, 9, 11, 7, 0, 11},
    };
    for (const Case& k : below) {
        gDecision.nearMask = k.nearMask;
        int P = k.P, S = k.S, D = k.D;
        AI_AdjustValues(carrier, &P, &S, &D);
        EXPECT_EQ(P, k.wantP);
        EXPECT_EQ(S, k.wantS);
        EXPECT_EQ(D, k.wantD);
    }
    // At the blue line with two or more in the wide path: only the near
    // penalties, on values that are not 0, and never below 0.
    place_frame(ca(), 0, 0.0f, 1412.0f);
    refresh();
    cai()->widePathCount = 2;
    Case above[] = {
        {0x04, 300, 400, 50, 94, 244, 50}, {0x04, 0, 100, 0, 0, 0, 0}, {0x08, 300, 400, 50, 300, 400, 50},
    };
    for (const Case& k : above) {
        gDecision.nearMask = k.nearMask;
        int P = k.P, S = k.S, D = k.D;
        AI_AdjustValues(carrier, &P, &S, &D);
        EXPECT_EQ(P, k.wantP);
        EXPECT_EQ(S, k.wantS);
        EXPECT_EQ(D, k.wantD);
    }
    // The path counts scale the distance penalty of the shot.
    struct Zone {
        int wide;
        float y;
        int pass, shot;
    } zones[] = {{0, 1412.0f, 0, 900}, {0, 2842.0f, 0, 450}, {1, 1412.0f, 50, 400}, {1, 4272.0f, 50, 0}};
    gDecision.nearMask = 0;
    for (const Zone& z : zones) {
        place_frame(ca(), 0, 0.0f, z.y);
        refresh();
        cai()->widePathCount = z.wide;
        int pass, shot;
        AI_ZonePenalties(carrier, &pass, &shot);
        // The carrier heads the depth list only when nobody else is ahead.
        const bool head = gTeamAI[0].lists[2][0] == carrier;
        EXPECT_EQ(pass, z.pass + (z.wide == 0 && head ? 400 : 0));
        EXPECT_EQ(shot, z.shot);
    }
}

// A breakaway carrier whose puck is over the blue line while he trails it
// (a zone-entry role, kind 13) does not shoot from the neutral zone, though
// nobody is near and his shot is hard; on the same ice inside the zone he
// does.
TEST_F(Carrier, ABreakawayDoesNotShootFromTheNeutralZone) {
    auto shots = [&](float y) {
        int n = 0;
        for (uint32_t seed = 1; seed <= 60; ++seed) {
            place_frame(ca(), 0, 0.0f, y);
            refresh();
            TEAM_GivePuckTo(1, carrier);
            RAND_SetSeed(seed);
            int P = 0, S = AI_ShotValue(13, carrier), D = 0;
            AI_AdjustValues(carrier, &P, &S, &D);
            n += S > 0 && AI_DrawDecision(P, S, D) == DECIDE_SHOT;
        }
        return n;
    };
    place_frame(ca(), 0, 0.0f, 1300.0f);
    refresh();
    ASSERT_LT(cai()->attackY, 1412);
    EXPECT_GT(AI_ShotValue(13, carrier), 0) << "the shot itself is valued";
    EXPECT_EQ(shots(1300.0f), 0);
    EXPECT_EQ(shots(400.0f), 0);
    EXPECT_GT(shots(3900.0f), 0);
}

TEST_F(Carrier, DrawsInTheWrittenOrder) {
    // All values 0: nothing, whatever the draws.
    for (uint32_t seed = 1; seed < 40; ++seed) {
        RAND_SetSeed(seed);
        EXPECT_EQ(AI_DrawDecision(0, 0, 0), DECIDE_NOTHING);
    }
    struct Case {
        int P, S, D;
    } cases[] = {{500, 500, 0}, {300, 600, 900}, {800, 200, 500}, {0, 1000, 0}, {1000, 0, 0}, {200, 200, 999}};
    for (const Case& k : cases) {
        for (uint32_t seed = 3; seed < 60; seed += 7) {
            RAND_SetSeed(seed);
            int want;
            if (k.P >= k.S) {
                // The pass is tried first, also on a tie.
                if (RAND_Next(1000) < k.P)
                    want = DECIDE_PASS;
                else if (RAND_Next(1000) >= k.S)
                    want = RAND_Next(1000) < k.D ? DECIDE_DUMP : DECIDE_NOTHING;
                else
                    want = DECIDE_SHOT;
            } else if (RAND_Next(1000) >= k.S) {
                if (RAND_Next(1000) < k.P)
                    want = DECIDE_PASS;
                else
                    want = RAND_Next(1000) < k.D ? DECIDE_DUMP : DECIDE_NOTHING;
            } else {
                want = DECIDE_SHOT;
            }
            const uint32_t after = RAND_GetSeed();
            RAND_SetSeed(seed);
            EXPECT_EQ(AI_DrawDecision(k.P, k.S, k.D), want);
            EXPECT_EQ(RAND_GetSeed(), after); // as many draws
        }
    }
}

TEST_F(Carrier, NeutralZoneNeverShootsAndRegroupNeitherShootsNorDumps) {
    // In the near slot a kind-13 carrier may shoot; kinds 12 and 10 never.
    place_frame(ca(), 0, 0.0f, 3600.0f);
    refresh();
    EXPECT_GT(AI_ShotValue(13, carrier), 0);
    int results[6] = {};
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        for (int kind : {12, 10}) {
            RAND_SetSeed(seed);
            gDecision.clock = 0;
            gDecision.nearMask = 0xFF;
            gDecision.wideMask = 0xFF;
            int r = AI_DecidePuckCarrier(kind, cai(), carrier, ca());
            EXPECT_NE(r, DECIDE_SHOT);
            if (kind == 10) {
                EXPECT_NE(r, DECIDE_DUMP);
            }
            ++results[r];
        }
    }
    // Passes are real starts now (refused here: the puck is not on his stick).
    EXPECT_EQ(MOVE_PuckMoveCounts().dekes, results[DECIDE_DUMP]);
}

TEST_F(Carrier, PassBehindTheFacingKeepsTheLargerHalf) {
    // Breakout from deep in his zone: a receiver ahead on the other side is
    // worth 450 + 225 with pressure ahead; behind the carrier's facing it
    // keeps 675 - 337.
    place_frame(ca(), 0, 300.0f, -3000.0f);
    MatchPlayer* r = slot(0, 3);
    place_frame(PLAYER_Actor(r), 0, -600.0f, -1000.0f);
    refresh();
    gDecision.nearMask = 0x01;
    PLAYER_AI(r)->scratch[AI_SCRATCH_PATHDEFENDERS] = 0;
    const float ahead = gActors[0].attackDir ? 0.0f : mathconst::PI;
    ca()->trajectory->m_facing = CAngle(ahead);
    MatchPlayer* best = nullptr;
    AI_BestPassValue(5, carrier, &best);
    EXPECT_EQ(PLAYER_AI(r)->passValue, 675);
    ca()->trajectory->m_facing = CAngle(ahead + mathconst::PI);
    AI_BestPassValue(5, carrier, &best);
    EXPECT_EQ(PLAYER_AI(r)->passValue, 338);
    EXPECT_EQ(PLAYER_AI(carrier)->passValue, 0);
}

TEST_F(Carrier, GoalieOutletPass) {
    MatchPlayer* goalie = slot(0, 0);
    MatchPlayer* d = slot(0, 1);
    place_frame(PLAYER_Actor(goalie), 0, 0.0f, -4024.0f);
    PUCK_TakePossession(goalie, false);
    place_frame(PLAYER_Actor(d), 0, -1500.0f, -3700.0f); // deep, the furthest back
    refresh();
    PLAYER_AI(d)->scratch[AI_SCRATCH_PATHDEFENDERS] = 0;
    gDecision.clock = 29;
    gDecision.outletCounter = 50;
    EXPECT_EQ(AI_GoalieOutletPass(PLAYER_AI(goalie), goalie, &gTeams[0]), 0);
    gDecision.clock = 30;
    gDecision.outletCounter = 9;
    EXPECT_EQ(AI_GoalieOutletPass(PLAYER_AI(goalie), goalie, &gTeams[0]), 0);
    gDecision.outletCounter = 10;
    EXPECT_EQ(AI_GoalieOutletPass(PLAYER_AI(goalie), goalie, &gTeams[0]), 1);
    EXPECT_EQ(gDecision.outletCounter, 1);
    // The pass leaves (at once: no animations are loaded here) for d.
    EXPECT_EQ(gPass.passer, goalie->index);
    EXPECT_EQ(PASS_GetReceiver(), PLAYER_Actor(d));
    EXPECT_TRUE(gPass.flags & PASS_RELEASED);
    EXPECT_EQ(MATCH_GetCarrier(), nullptr);
    PUCK_TakePossession(goalie, false);
    // An opponent deep in the middle strip stops it.
    place_frame(PLAYER_Actor(slot(1, 4)), 1, 0.0f, 3800.0f);
    refresh();
    gDecision.clock = 30;
    gDecision.outletCounter = 10;
    EXPECT_EQ(AI_GoalieOutletPass(PLAYER_AI(goalie), goalie, &gTeams[0]), 0);
}

TEST_F(Carrier, CarrierPressureStepScores) {
    place_frame(ca(), 0, 0.0f, 0.0f);
    place_frame(PLAYER_Actor(slot(1, 3)), 1, 100.0f, -400.0f);  // within 480 of him
    place_frame(PLAYER_Actor(slot(1, 4)), 1, -600.0f, -100.0f); // within 720
    refresh();
    const int before = gDecision.outletCounter;
    AI_CarrierPressureStep();
    // Handling class 2: 100 - 15 x (1 + 2).
    EXPECT_EQ(cai()->pressureScore, 55);
    EXPECT_EQ(cai()->nearCount, 2);
    EXPECT_EQ(gDecision.outletCounter, before + 1);
}

} // namespace
} // namespace matchtest
