// The defending team: its styles and penalty-kill system by manpower, the
// penalty kill's quarters with their hysteresis and its formations on the
// ice, the zone coverage's roles by the puck's place, rush matchups, the
// mended loose-puck race and the off-play celebrations and fight watch.
#include "ai/check/aicheck.h"
#include "ai/defence/defence.h"
#include "ai/forecheck/forecheck.h"
#include "ai/offplay/offplay.h"
#include "ai/pkill/pkill.h"
#include "ai/steer/steer.h"
#include "ai/tactics/settings.h"
#include "ai/tactics/tactics.h"
#include "ai/tests/scene.h"
#include "ai/zone/zone.h"
#include "match/fight/fight.h"
#include "match/pass/pass.h"
#include "match/puck/puck.h"
#include "match/run/runstate.h"
#include "ai/slot/slot.h"
#include "match/rand/rand.h"
#include "match/shot/shot.h"
#include "match/shot/play.h"
#include "match/teammode/teammode.h"
#include "match/tuning/tuning.h"

#include <algorithm>
#include <cmath>

namespace matchtest {
namespace {

constexpr int32_t kGoal = 4272;

TEST(DefenceStyles, ByTacticsAndManpower) {
    struct Row {
        int tactics2, own, opponents, forecheck, support;
    } rows[] = {
        {0, 5, 5, 0, 0}, {1, 5, 5, 1, 2}, {2, 5, 5, 2, 2}, {3, 5, 5, 3, 1}, {4, 5, 5, 4, 1},
        {0, 5, 4, 4, 1}, // more skaters than the opponents: style 4
        {2, 4, 5, 6, 2}, {2, 3, 5, 5, 2}, {2, 3, 4, 5, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.tactics2 << " " << r.own << "v" << r.opponents);
        EXPECT_EQ(DEFENCE_ForecheckStyle(r.tactics2, r.own, r.opponents), r.forecheck);
        EXPECT_EQ(DEFENCE_SupportStyle(r.tactics2, r.own, r.opponents), r.support);
    }
    struct Pk {
        int tactics11, own, opponents, system;
    } pks[] = {
        {2, 4, 5, 2}, {3, 4, 5, 3}, {4, 3, 4, 5}, {2, 3, 5, 5}, // three skaters: 5 whatever the tactics
        {0, 4, 5, 1},                                          // nothing drawn yet: the passive box
        {4, 5, 5, 0}, {1, 5, 4, 0},
    };
    for (const Pk& k : pks) EXPECT_EQ(DEFENCE_PenaltyKillSystem(k.tactics11, k.own, k.opponents), k.system);
    const int pressure[5] = {0, 0, 4, 3, 1};
    for (int b = 0; b < 5; ++b) EXPECT_EQ(DEFENCE_PressureStyle(b), pressure[b]);
}

TEST(PenaltyKill, QuartersAndHysteresis) {
    // A small puck move keeps the side and the depth; crossing +-144, goal -
    // 864 and goal - 1056 changes them.
    EXPECT_EQ(PKILL_SideAfter(-1, 144), -1);
    EXPECT_EQ(PKILL_SideAfter(-1, 145), 1);
    EXPECT_EQ(PKILL_SideAfter(1, -144), 1);
    EXPECT_EQ(PKILL_SideAfter(1, -145), -1);
    EXPECT_EQ(PKILL_DepthAfter(-1, kGoal - 900), -1);
    EXPECT_EQ(PKILL_DepthAfter(-1, kGoal - 863), 1);
    EXPECT_EQ(PKILL_DepthAfter(1, kGoal - 1000), 1);
    EXPECT_EQ(PKILL_DepthAfter(1, kGoal - 1057), -1);
    struct Q {
        int32_t x, y;
        int side, depth, quarter;
    } qs[] = {
        {0, kGoal - 500, -1, 1, 1},    {200, kGoal - 2000, -1, -1, 2}, {-100, kGoal - 900, 1, -1, 2},
        {-100, kGoal - 900, -1, -1, 0}, {-100, kGoal - 900, -1, 1, 1}, {-200, kGoal, 1, 1, 1},
    };
    for (const Q& q : qs) EXPECT_EQ(PKILL_Quarter(q.x, q.y, q.side, q.depth), q.quarter) << q.x << " " << q.y;
    // The spots of the four quarters with nobody to cover: the puck up high
    // on the left gives the box's left corners, deep on the right its right
    // ones (system 4's box runs to the end boards).
    struct Spots {
        int system;
        int32_t px, py;
        int32_t want[4][2];
    } spots[] = {
        {1, -3000, 0, {{-1056, kGoal - 1920}, {-1056, kGoal - 960}, {0, kGoal - 1920}, {0, kGoal - 960}}},
        {2, 3000, 6000, {{0, kGoal - 960}, {0, kGoal}, {1248, kGoal - 960}, {1248, kGoal}}},
        {4, 3000, 6000, {{0, kGoal - 960}, {0, 4776}, {1248, kGoal - 960}, {1248, 4776}}},
        {5, -500, kGoal - 1200, {{-500, kGoal - 1200}, {-500, kGoal - 960}, {0, kGoal - 1200}, {0, kGoal - 960}}},
    };
    for (const Spots& s : spots)
        for (int q = 0; q < 4; ++q) {
            int32_t out[2];
            PKILL_QuarterSpot(s.system, q, s.px, s.py, out);
            EXPECT_EQ(out[0], s.want[q][0]) << s.system << " q" << q;
            EXPECT_EQ(out[1], s.want[q][1]) << s.system << " q" << q;
        }
}

class Defence : public Scene {
  protected:
    // Side 0 attacks (its carrier, or a loose puck it still possesses);
    // side 1 defends with its zone line at the blue line, long after the
    // faceoff.
    void attack_with(MatchPlayer* carrier) {
        PASS_Reset(); // no pass of an earlier test still in flight
        gMatch.tick = 400;
        TEAM_GivePuckTo(1, carrier);
        gDefence[1].dzLine = 1412;
    }
    // The team steps and the roles of side 1's skaters.
    void run_defence() {
        AI_ClearDistanceCache();
        TEAM_Update();
        TEAM_Step(&gTeams[1]);
        RSUTIL_CheckExits();
        for (int code = 0; code < 6; ++code)
            if (MatchPlayer* p = slot1(code)) RSUTIL_UpdateAgent(agent(p));
    }
    MatchPlayer* slot1(int code) {
        const int i = gMatch.actualSlots[6 + code];
        return i >= 0 && gPlayers[i].aiState == 2 ? &gPlayers[i] : nullptr;
    }
    int top(MatchPlayer* p) { return agent(p)->top->roleId; }
    // A skater's steering target in side 0's attacking frame (the attackers').
    void target(MatchPlayer* p, int32_t out[2]) {
        const SteeringRecord& r = gSteering[p->index];
        out[0] = int32_t(s0 * float(r.targetX));
        out[1] = int32_t(s0 * float(r.targetY));
    }
    void put(MatchPlayer* p, float x, float y) { place_frame(PLAYER_Actor(p), 0, x, y); }
    // A role pushed on top of the player's stack and run, then the role it
    // pushed (as a stoppage's tree would).
    void play_role(MatchPlayer* p, int id) {
        RoleAgent* a = agent(p);
        RSUTIL_PushRole(a, id, nullptr);
        for (int i = 0; i < 2; ++i) {
            RoleStateNode* n = a->top;
            a->current = n;
            ROLE_Update(n->roleId, a, n->data);
            ++n->frameCount;
        }
        a->current = nullptr;
    }
};

TEST_F(Defence, PenaltyKillHoldsTheBoxAndTheDiamond) {
    // Side 1 plays four skaters: its right wing sits out.
    MatchPlayer* out = slot(1, 5);
    TEAM_SetOnIceState(out, 1);
    attack_with(slot(0, 4));
    // Every attacker behind the net he attacks: nobody to cover; the puck
    // high on the left of the zone.
    for (int code = 1; code < 6; ++code) put(slot(0, code), -600.0f + 300.0f * float(code), 4700.0f);
    TEAM_LosePuck(2);
    place_frame(gPuck, 0, -1500.0f, kGoal - 2500.0f);
    gPossession.passInFlight = 1; // passed up the boards: nobody chases it
    const int32_t left = -1056, top = kGoal - 1920, low = kGoal - 960;
    struct Formation {
        int system;
        std::vector<std::vector<int32_t>> spots; // the killers' targets, sorted
    } formations[] = {
        {1, {{left, top}, {left, low}, {0, top}, {0, low}}},
        // The diamond's top point holds the puck's quarter: the puck clamped
        // into it.
        {3, {{-1500, kGoal - 1824}, {-864, kGoal - 960}, {0, kGoal - 576}, {864, kGoal - 960}}},
    };
    for (const Formation& f : formations) {
        SCOPED_TRACE(f.system);
        gTacticsSettings[1].s11 = uint8_t(f.system);
        for (int t = 0; t < 3; ++t) run_defence();
        EXPECT_EQ(gDefence[1].state, 1);
        EXPECT_EQ(gDefence[1].pkSystem, f.system);
        // The attackers have five inside the zone and the killers none in
        // theirs: the one nearest them goes after the puck, the other three
        // hold their spots.
        int checkers = 0;
        for (int code = 1; code < 6; ++code) {
            MatchPlayer* p = slot1(code);
            if (!p) continue;
            const std::vector<int> s = stack_of(agent(p));
            ASSERT_GE(s.size(), 5u);
            EXPECT_EQ(s[3], ROLE_DEF_PK);
            if (s[4] == ROLE_PK_XC) {
                ++checkers;
                continue;
            }
            int32_t t[2];
            target(p, t);
            EXPECT_NE(std::find(f.spots.begin(), f.spots.end(), std::vector<int32_t>{t[0], t[1]}), f.spots.end())
                << t[0] << "," << t[1];
        }
        EXPECT_EQ(checkers, 1);
    }
    // Back to full strength: ROLE_DEF_PK goes at the next exit check.
    TEAM_PutOnIce(out, &gTeams[1], 5);
    run_defence();
    for (int code = 1; code < 6; ++code) {
        if (MatchPlayer* p = slot1(code)) {
            EXPECT_NE(stack_of(agent(p))[3], ROLE_DEF_PK);
        }
    }
}

// The penalty-kill setting of the team's tactics word picks the system: each
// one's roles are taken by the killers.
TEST_F(Defence, TheTacticsWordPicksThePenaltyKill) {
    TEAM_SetOnIceState(slot(1, 5), 1);
    attack_with(slot(0, 4));
    for (int code = 1; code < 6; ++code) put(slot(0, code), -600.0f + 300.0f * float(code), 4700.0f);
    TEAM_LosePuck(2);
    place_frame(gPuck, 0, 900.0f, kGoal - 600.0f);
    gPossession.passInFlight = 1;
    struct Row {
        uint32_t field;
        std::vector<int> roles;
    } rows[] = {
        {2, {ROLE_PK_LARGE_BOX, ROLE_PK_PASSIVE_BOX_LOW, ROLE_PK_PASSIVE_BOX_HIGH}},
        {3, {ROLE_PK_DIAMOND, ROLE_PK_DIAMOND_LOW, ROLE_PK_DIAMOND_RIGHT, ROLE_PK_DIAMOND_LEFT, ROLE_PK_DIAMOND_HIGH}},
        {4, {ROLE_PK_COMBINATION, ROLE_PK_COMBINATION_LOW, ROLE_PK_COMBINATION_HIGH,
             ROLE_PK_COMBINATION_HIGH_PUCKSIDE, ROLE_PK_COMBINATION_HIGH_WEAKSIDE,
             ROLE_PK_COMBINATION_LOW_PUCKSIDE, ROLE_PK_COMBINATION_LOW_WEAKSIDE}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.field);
        setup().team[1].tacticsWord = r.field << 9;
        TEAM_ResetTactics(&gTeams[1]);
        TEAM_AdjustTactics(&gTeams[1]); // level score: the word's own setting
        // The killer nearest the attackers goes after the puck (they have
        // five inside the zone): the puck on either side gives each formation
        // role a holder other than him.
        std::vector<int> seen;
        for (float x : {900.0f, -900.0f}) {
            place_frame(gPuck, 0, x, kGoal - 600.0f);
            for (int t = 0; t < 3; ++t) {
                run_defence();
                for (int code = 1; code < 6; ++code)
                    if (MatchPlayer* p = slot1(code))
                        for (int id : stack_of(agent(p))) seen.push_back(id);
            }
        }
        EXPECT_EQ(gDefence[1].pkSystem, int(r.field));
        for (int id : r.roles) EXPECT_NE(std::find(seen.begin(), seen.end(), id), seen.end()) << id;
    }
}

// Early in a kill, with no pass to cut off, the extra checker goes only when
// the attackers have more skaters inside our blue line than we have inside
// theirs.
TEST_F(Defence, TheExtraCheckerGoesWhenOutnumberedInsideOurLine) {
    TEAM_SetOnIceState(slot(1, 5), 1);
    attack_with(slot(0, 4));
    TEAM_LosePuck(2);
    place_frame(gPuck, 0, 900.0f, kGoal - 600.0f); // dumped in, loose
    gPossession.passInFlight = 1;
    gTacticsSettings[1].s11 = 1; // the passive box: the counter alone waits 700 ticks
    struct Row {
        int inside;  // attackers inside our blue line (the others at centre)
        int killers; // killers inside the attackers' blue line
        bool due;
    } rows[] = {{0, 0, false}, {1, 0, true}, {1, 1, false}, {2, 1, true}, {5, 0, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.inside << " in, " << r.killers << " out");
        for (int code = 1; code < 6; ++code)
            put(slot(0, code), -600.0f + 300.0f * float(code), code <= r.inside ? 4700.0f : 0.0f);
        for (int code = 1; code < 5; ++code)
            put(slot(1, code), -600.0f + 300.0f * float(code), code <= r.killers ? -3000.0f : kGoal - 900.0f);
        run_defence();
        ASSERT_EQ(gDefence[1].pkSystem, 1);
        EXPECT_LT(gPenaltyKill[1].noRelease, 700);
        EXPECT_EQ(AI_ExtraCheckerDue(&gTeams[1]), r.due);
    }
}

// A shot from the slot: a defender on its line to the net, far enough from
// the puck and picked by his slot, tries one block a shot (a third of the
// defence roles' slider per cent: 19% at its middle); off the line, too
// near, picked by another slot, on a dump, outside his zone or with the
// slider at 0 he never does.
TEST_F(Defence, AShotFromTheSlotDrawsABlock) {
    MatchPlayer* shooter = slot(0, 4);
    attack_with(shooter);
    Actor* sa = PLAYER_Actor(shooter);
    put(shooter, 0.0f, 2800.0f);
    place_frame(gPuck, 0, 0.0f, 2800.0f);
    // The blocker: the side-1 skater whose turn the shot's frame count
    // gives; the other's turn comes at another frame.
    MatchPlayer* blocker = slot1(1);
    MatchPlayer* other = slot1(2);
    ASSERT_NE(blocker, nullptr);
    ASSERT_NE(other, nullptr);
    const int turn = PLAYER_AI(blocker)->slot % 4;
    ASSERT_NE(PLAYER_AI(other)->slot % 4, turn);
    Actor* ba = PLAYER_Actor(blocker);
    struct Row {
        const char* what;
        MatchPlayer* who;
        float x, y;
        int targetKind, state, tries; // calls in one shot
        int lo, hi;                   // blocks out of 300 shots
        int slider = 57;              // the defence roles' slider at index 4
    } rows[] = {
        {"on the line", blocker, 40.0f, 3700.0f, SHOTTARGET_GOAL, 1, 1, 30, 90},
        {"on the line, asked five times a shot", blocker, 40.0f, 3700.0f, SHOTTARGET_GOAL, 1, 5, 30, 90},
        {"on the line, the slider at the top", blocker, 40.0f, 3700.0f, SHOTTARGET_GOAL, 1, 1, 70, 130, 100},
        {"on the line, the slider at 0", blocker, 40.0f, 3700.0f, SHOTTARGET_GOAL, 1, 1, 0, 0, 0},
        {"beside the line", blocker, 600.0f, 3700.0f, SHOTTARGET_GOAL, 1, 1, 0, 0},
        {"within 480 of the puck", blocker, 0.0f, 3200.0f, SHOTTARGET_GOAL, 1, 1, 0, 0},
        {"another slot's turn", other, 40.0f, 3700.0f, SHOTTARGET_GOAL, 1, 1, 0, 0},
        {"another slot, the shot's frames going on", other, 40.0f, 3700.0f, SHOTTARGET_GOAL, 1, 5, 30, 90},
        {"a dump", blocker, 40.0f, 3700.0f, SHOTTARGET_DUMP, 1, 1, 0, 0},
        {"in the neutral-zone system", blocker, 40.0f, 3700.0f, SHOTTARGET_GOAL, 2, 1, 0, 0},
    };
    const int32_t slider = TUNING_Get().roleSlider;
    RAND_SetSeed(11);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Actor* a = PLAYER_Actor(r.who);
        put(r.who, r.x, r.y);
        if (r.who != blocker) put(blocker, -1500.0f, 0.0f);
        AI_ClearDistanceCache();
        gDefence[1].state = uint8_t(r.state);
        gDefence[1].pressureStyle = 0;
        TUNING_Get().roleSlider = r.slider;
        int blocks = 0;
        for (int shot = 0; shot < 300; ++shot) {
            gShot.flags = uint16_t(gShot.flags & ~SHOTF_ACTIVE);
            AI_TryShotBlock(a); // no shot: ready for the next
            gShot.flags = uint16_t(gShot.flags | SHOTF_ACTIVE);
            gShot.actor = sa;
            gShot.targetKind = r.targetKind;
            a->behaviour = BehaviourSlot{};
            for (int t = 0; t < r.tries; ++t) {
                gShot.frame = turn + t;
                AI_TryShotBlock(a);
            }
            blocks += a->behaviour.id == BEHAVIOUR_SHOTBLOCK;
        }
        EXPECT_GE(blocks, r.lo);
        EXPECT_LE(blocks, r.hi);
    }
    gShot.flags = uint16_t(gShot.flags & ~SHOTF_ACTIVE);
    ba->behaviour = BehaviourSlot{};
    TUNING_Get().roleSlider = slider;
}

// The coverage roles of side 1's defencemen and centre by the puck's place
// and the attackers' layout (attackers' frame); the wings play the point men.
TEST_F(Defence, ZoneCoverageRolesByThePuck) {
    struct Row {
        const char* what;
        float att[5][2]; // side 0's slots 1-5
        int carrier;     // side 0's slot code
        std::vector<int> roles;
    } rows[] = {
        {"high, spread, a point man carries",
         {{1500, 1800}, {-1500, 1800}, {1200, 3600}, {0, 3000}, {-1200, 3600}}, 1,
         {ROLE_DZ_PUCKSIDEDEF, ROLE_DZ_WEAKSIDEDEF_CLEAR, ROLE_DZ_DEEPFORWARD_HIGH}},
        {"high, spread, a deep forward carries",
         {{1500, 1800}, {-1500, 1800}, {1200, 2600}, {0, 3000}, {-1200, 3600}}, 3,
         {ROLE_DZ_PUCKSIDEDEF, ROLE_DZ_WEAKSIDEDEF_CLEAR, ROLE_DZ_DEEPFORWARD_CHECK}},
        {"deep, overloaded",
         {{1500, 1800}, {-1500, 1800}, {1500, 3600}, {600, 3900}, {300, 3300}}, 3,
         {ROLE_DZ_PUCKSIDEDEF_CHECK, ROLE_DZ_WEAKSIDEDEF_LOWOVERLOAD, ROLE_DZ_DEEPFORWARD_LOWOVERLOAD}},
        {"high, overloaded",
         {{1500, 1800}, {-1500, 1800}, {1500, 3600}, {600, 3900}, {300, 3300}}, 1,
         {ROLE_DZ_PUCKSIDEDEF, ROLE_DZ_WEAKSIDEDEF_HI_OVERLOAD, ROLE_DZ_DEEPFORWARD_HIGH}},
        {"deep, spread",
         {{1500, 1800}, {-1500, 1800}, {1200, 3600}, {0, 3000}, {-1200, 3600}}, 3,
         {ROLE_DZ_PUCKSIDEDEF_CHECK, ROLE_DZ_WEAKSIDEDEF_CLEAR, ROLE_DZ_DEEPFORWARD_LOW}},
    };
    const float own[5][2] = {{600, 3900}, {-600, 3900}, {1200, 2600}, {0, 3300}, {-1200, 2600}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        for (int code = 1; code < 6; ++code) {
            put(slot(0, code), r.att[code - 1][0], r.att[code - 1][1]);
            put(slot(1, code), own[code - 1][0], own[code - 1][1]);
        }
        attack_with(slot(0, r.carrier));
        place_frame(gPuck, 0, r.att[r.carrier - 1][0], r.att[r.carrier - 1][1]);
        gDefence[1].state = 0; // the zone is set up afresh
        for (int t = 0; t < 2; ++t) run_defence();
        ASSERT_EQ(gDefence[1].state, 1);
        std::vector<int> roles, wings;
        for (int code = 1; code < 6; ++code) {
            const int id = top(slot1(code));
            (id == ROLE_DZ_PUCKSIDEWING || id == ROLE_DZ_WEAKSIDEWING ? wings : roles).push_back(id);
        }
        std::sort(roles.begin(), roles.end());
        std::vector<int> want = r.roles;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(roles, want);
        std::sort(wings.begin(), wings.end());
        EXPECT_EQ(wings, (std::vector<int>{ROLE_DZ_PUCKSIDEWING, ROLE_DZ_WEAKSIDEWING}));
        TEAM_LosePuck(1);
    }
    // The last layout: the forward standing in front of the crease is pushed
    // off it by the weak-side defenceman (192 net-side of him, checked at
    // 288), and a skater caught up-ice backchecks 960 goal-side of the puck.
    put(slot(0, 4), 0.0f, 3800.0f);
    put(slot(1, 3), 1000.0f, 0.0f);
    attack_with(slot(0, 3));
    run_defence();
    MatchPlayer* clearer = nullptr;
    for (int code = 1; code < 6; ++code)
        if (top(slot1(code)) == ROLE_DZ_WEAKSIDEDEF_CLEAR) clearer = slot1(code);
    ASSERT_NE(clearer, nullptr);
    int32_t t[2];
    target(clearer, t);
    EXPECT_NEAR(t[0], 0, 2);
    EXPECT_NEAR(t[1], 3800 + 192, 2);
    EXPECT_EQ(top(slot(1, 3)), ROLE_DZ_BACKCHECK);
    target(slot(1, 3), t);
    EXPECT_EQ(t[1], 3600 + 960);
}

// Outnumbered in the zone (three attackers on the rush, one defender
// goal-side of the puck): after the deepest defender, the next two inside
// the zone skate back goal-side as well; the one after them covers, and a
// skater up-ice backchecks as ever.
TEST_F(Defence, OutnumberedDefendersInsideTheZoneBackcheck) {
    const float att[5][2] = {{-1500, 1500}, {1500, 1500}, {-600, 2800}, {0, 3000}, {600, 2900}};
    const float own[5][2] = {{0, 3800}, {500, 2300}, {-500, 2200}, {0, -1000}, {800, 1900}};
    for (int code = 1; code < 6; ++code) {
        put(slot(0, code), att[code - 1][0], att[code - 1][1]);
        put(slot(1, code), own[code - 1][0], own[code - 1][1]);
    }
    attack_with(slot(0, 4));
    place_frame(gPuck, 0, 0, 3000);
    gDefence[1].state = 0;
    run_defence();
    TEAM_UpdateRush();
    ASSERT_EQ(gRush.attackers, 3);
    ASSERT_EQ(gRush.goalSide, 1);
    run_defence();
    ASSERT_EQ(gDefence[1].state, 1);
    EXPECT_NE(top(slot1(1)), ROLE_DZ_BACKCHECK);
    EXPECT_EQ(top(slot1(2)), ROLE_DZ_BACKCHECK);
    EXPECT_EQ(top(slot1(3)), ROLE_DZ_BACKCHECK);
    EXPECT_EQ(top(slot1(4)), ROLE_DZ_BACKCHECK);
    EXPECT_NE(top(slot1(5)), ROLE_DZ_BACKCHECK);
    // Even numbers: nobody inside the zone backchecks.
    gRush.goalSide = 3;
    run_defence();
    for (int code : {1, 2, 3, 5}) EXPECT_NE(top(slot1(code)), ROLE_DZ_BACKCHECK) << code;
}

TEST_F(Defence, TwoOnOneMatchupsAndTheBreakawayDefender) {
    park_all();
    MatchPlayer* carrier = slot(0, 4);
    MatchPlayer* second = slot(0, 3);
    MatchPlayer* back = slot(1, 1);
    put(carrier, -300.0f, 2200.0f);
    put(second, 900.0f, 2000.0f);
    put(back, 600.0f, 3000.0f);
    // Everybody else well behind the play.
    for (int code = 1; code < 6; ++code) {
        if (slot(0, code) != carrier && slot(0, code) != second) put(slot(0, code), -1800.0f + 400.0f * float(code), -2500.0f);
        if (slot(1, code) != back) put(slot(1, code), 1800.0f - 400.0f * float(code), -2000.0f);
    }
    attack_with(carrier);
    place_frame(gPuck, 0, -300.0f, 2200.0f);
    TEAM_Update();
    TEAM_UpdateRush();
    ASSERT_EQ(gRush.attackers, 2);
    ASSERT_EQ(gRush.goalSide, 1);
    ASSERT_EQ(gRush.supportState, 1);
    run_defence();
    const int place = back->index % 20;
    EXPECT_EQ(gDefence[1].rushRank[place], 1);
    EXPECT_EQ(gDefence[1].rushTarget[place][1], carrier); // B: the carrier
    EXPECT_EQ(gDefence[1].rushTarget[place][0], second);  // A: the other
    EXPECT_EQ(top(back), ROLE_DEF_BREAKAWAY_DEFENDER);
    // Between the two, backing in toward his net ahead of them.
    int32_t t[2];
    target(back, t);
    EXPECT_EQ(t[0], 300);
    EXPECT_EQ(t[1], 3000 + 96);
    // The carrier comes within 240: he skates at him and checks.
    put(carrier, 600.0f, 2850.0f);
    place_frame(gPuck, 0, 600.0f, 2850.0f);
    TEAM_Update();
    TEAM_UpdateRush();
    run_defence();
    EXPECT_EQ(top(back), ROLE_DEF_BREAKAWAY_DEFENDER);
    EXPECT_EQ(PLAYER_AI(back)->checkTarget, PLAYER_Actor(carrier));
    target(back, t);
    EXPECT_NEAR(t[0], 600, 2);
    EXPECT_NEAR(t[1], 2850, 2);
}

// A chaser beside a carrier: a standing one he skates at (holding off him
// he would never come within reach of a check); a moving one he lets come.
TEST_F(Defence, ChasersCloseOnAStandingCarrier) {
    park_all();
    MatchPlayer* carrier = slot(0, 4);
    MatchPlayer* chaser = slot(1, 3);
    attack_with(carrier);
    put(carrier, 1000.0f, -kGoal + 500.0f);
    place_frame(gPuck, 0, 1000.0f, -kGoal + 500.0f);
    PUCK_TakePossession(carrier, false);
    const int32_t at[2] = {1000 + 130, -kGoal + 500};
    for (int role : {ROLE_DEF_FORE_CHASEPC, ROLE_PK_XC})
        for (bool moving : {false, true}) {
            SCOPED_TRACE(testing::Message() << role << (moving ? " moving" : " standing"));
            put(chaser, float(at[0]), float(at[1]));
            AI_EndCheck(PLAYER_Actor(chaser));
            AI_TRAJ& t = *PLAYER_Actor(carrier)->trajectory;
            t.m_speed = moving ? 20.0f : 0.0f;
            t.m_travelDir = CAngle(0.5f * 3.14159265f); // across the chaser's path
            TEAM_Update();
            AI_SetUpForecheck(&gTeams[1], 2);
            play_role(chaser, role);
            int32_t got[2];
            target(chaser, got);
            if (moving) {
                EXPECT_EQ(got[0], at[0]);
                EXPECT_EQ(got[1], at[1]);
            } else {
                EXPECT_EQ(got[0], 1000);
                EXPECT_EQ(got[1], -kGoal + 500);
            }
            EXPECT_EQ(PLAYER_AI(chaser)->checkTarget, PLAYER_Actor(carrier));
        }
}

// A check on the carrier is thrown only once he is within a body check's
// reach; from farther the checker closes in and keeps the check.
TEST_F(Defence, ACheckOnTheCarrierWaitsForHisReach) {
    park_all();
    MatchPlayer* carrier = slot(0, 4);
    MatchPlayer* checker = slot(1, 3);
    attack_with(carrier);
    put(carrier, 0.0f, 2000.0f);
    place_frame(gPuck, 0, 0.0f, 2000.0f);
    PUCK_TakePossession(carrier, false);
    Actor* ca = PLAYER_Actor(checker);
    TuningRecord& t = TUNING_Get();
    const int32_t base = t.checkChanceBase;
    t.checkChanceBase = 100; // the draw always succeeds
    RAND_SetSeed(5);
    for (float gap : {280.0f, 200.0f}) {
        SCOPED_TRACE(gap);
        AI_EndCheck(ca);
        put(checker, 0.0f, 2000.0f + gap);
        AI_ClearDistanceCache();
        ASSERT_TRUE(AI_StartCheck(ca, PLAYER_Actor(carrier), 288));
        for (int tick = 0; tick < 20 && PLAYER_AI(checker)->checkTarget; ++tick) AI_RunBehaviour(ca);
        if (gap > 240.0f) {
            EXPECT_EQ(PLAYER_AI(checker)->checkTarget, PLAYER_Actor(carrier));
            EXPECT_TRUE(AI_IsBehaviour(ca, BEHAVIOUR_CHECK));
        } else {
            EXPECT_EQ(PLAYER_AI(checker)->checkTarget, nullptr);
        }
    }
    AI_EndCheck(ca);
    t.checkChanceBase = base;
}

TEST_F(Defence, ALoosePuckNobodyPossessesGoesToTheNearerSide) {
    park_all();
    attack_with(slot(0, 4));
    TEAM_LosePuck(1); // knocked loose: no team in possession
    ASSERT_EQ(TEAM_GetPossessionSide(), -1);
    place_frame(gPuck, 0, 0.0f, 0.0f);
    put(slot(1, 3), 0.0f, 200.0f);
    put(slot(0, 3), 0.0f, -900.0f);
    TEAM_Update();
    TEAM_CheckLoosePuckRace();
    EXPECT_EQ(TEAM_GetPossessionSide(), 1);
    EXPECT_EQ(gTeamAI[1].mode, TEAMMODE_ATTACKING);
    EXPECT_EQ(gTeamAI[0].mode, TEAMMODE_DEFENDING);
    // Everybody has a role again: side 1's nearest goes for the puck.
    RSUTIL_CheckExits();
    RSUTIL_UpdateAgent(agent(slot(1, 3)));
    RSUTIL_UpdateAgent(agent(slot(0, 2)));
    EXPECT_EQ(stack_of(agent(slot(1, 3)))[2], ROLE_OFFENSE);
    EXPECT_EQ(stack_of(agent(slot(0, 2)))[2], ROLE_DEFENSE);
    const SteeringRecord& r = gSteering[slot(1, 3)->index];
    EXPECT_LT(std::hypot(float(r.targetX), float(r.targetY)), 300.0f);
}

TEST(OffPlay, FacingAwayFromCentre) {
    struct Row {
        int32_t x, y;
        int facing;
        bool away;
    } rows[] = {
        {0, 3000, 0, true},    {0, 3000, 180, false},  {0, 3000, 100, false}, {0, 3000, 99, true},
        {0, -3000, 180, true}, {0, -3000, 0, false},   {1600, 0, 90, true},   {1600, 0, 270, false},
        {-1600, 0, 270, true}, {-1600, 0, 90, false},  {0, 0, 0, false},
    };
    for (const Row& r : rows) EXPECT_EQ(OFFPLAY_FacingAwayFromCentre(r.x, r.y, r.facing), r.away) << r.x << " " << r.y << " " << r.facing;
}

TEST_F(Defence, AfterAGoalAndAtAFight) {
    MatchPlayer* scorer = slot(0, 4);
    MatchPlayer* deep = slot(0, 3);
    MatchPlayer* near = slot(0, 5);
    MATCH_SetGoalScorer(PLAYER_Actor(scorer));
    // Deep in the +y end facing the end boards; the other at centre.
    Actor* d = PLAYER_Actor(deep);
    place(d, 0.0f, 3500.0f);
    d->trajectory->m_facing = CAngle(0.0f);
    place(PLAYER_Actor(near), 300.0f, 0.0f);
    const int before = OFFPLAY_CelebrationCount();
    for (MatchPlayer* p : {scorer, deep, near, slot(1, 3)}) play_role(p, ROLE_OFFPLAY_GOALSCORED);
    EXPECT_EQ(top(scorer), ROLE_OFFPLAY_I_SCORED);
    EXPECT_EQ(top(deep), ROLE_OFFPLAY_TEAMMATE_SCORED);
    EXPECT_EQ(top(near), ROLE_OFFPLAY_TEAMMATE_SCORED);
    EXPECT_EQ(top(slot(1, 3)), ROLE_OFFPLAY_SCORED_ON);
    const SteeringRecord& r = gSteering[deep->index];
    EXPECT_EQ(r.targetX, 0);
    EXPECT_EQ(r.targetY, 0);
    EXPECT_EQ(r.speed, 1);
    // The scorer celebrated on his role's first frame, the team-mate near
    // centre celebrates; the deep one skates first.
    EXPECT_EQ(OFFPLAY_CelebrationCount() - before, 2);

    // A fight: the others stand off at the gathering point, spread apart.
    gFight.centreX = 0;
    gFight.centreY = 1000;
    gFight.gatherY = -1000;
    std::vector<std::pair<int32_t, int32_t>> spots;
    for (int code = 1; code < 6; ++code) {
        play_role(slot(1, code), ROLE_FIGHT_I_WATCH);
        const SteeringRecord& w = gSteering[slot(1, code)->index];
        EXPECT_NEAR(w.targetY, -1000, 200);
        EXPECT_LE(std::abs(w.targetX), 1200);
        spots.push_back({w.targetX, w.targetY});
    }
    std::sort(spots.begin(), spots.end());
    EXPECT_EQ(std::unique(spots.begin(), spots.end()), spots.end());
}

} // namespace
} // namespace matchtest
