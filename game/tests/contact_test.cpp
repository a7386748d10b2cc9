// Body contact in AI-against-AI play: from three seeds a whole match's log
// shows hits, stick checks, shots blocked by a skater's body and dekes (a
// defender is asked to block only when he stands on the shot's line well
// clear of the shooter, which most shots from the slot never give, so most
// blocked shots are skaters standing in the way; about one match in ten
// has none); no two skaters stand inside each other at any live tick; and
// the same seed plays the same log twice. The block itself is played out on
// its own further down.
#include "game/tests/playrun.h"

#include "ai/slot/slot.h"
#include "arena/chars/charset.h"
#include "arena/services.h"
#include "match/check/check.h"
#include "match/check/checkmove.h"
#include "match/check/dekemove.h"
#include "match/check/stickmove.h"
#include "match/collide/collide.h"
#include "match/puck/puck.h"
#include "match/choreo/choreo.h"
#include "match/rand/rand.h"
#include "match/rink/rink.h"
#include "match/pass/deflect.h"
#include "match/log/matchlog.h"
#include "match/run/runstate.h"
#include "match/penalty/penalty.h"
#include "match/shot/play.h"
#include "shell/options/options.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace contact_test {

namespace {

using namespace matchtest;

// A skater put skating at (x, y), heading deg degrees, free of any move.
void place(Actor* a, float x, float y, float deg, float speed) {
    CHOREO_ReleaseToSkating(a);
    a->actionState->flags &= ~(ACT_UNINTERRUPTIBLE | ACT_CHECKING);
    ACTOR_SetPosition(a, x, y);
    ACTOR_SetHeading(a, deg * 3.14159265f / 180.0f);
    ACTOR_SetSpeed(a, speed);
}

constexpr int kWholeMatch = 80000; // ticks: it ends at the final whistle before

struct ContactRun {
    std::string log;
    int hits = 0, hitEvents = 0, stickPlays = 0, blocks = 0, blockedShots = 0, protections = 0, dekes = 0;
    float closest = 1e9f;
    int closestTick = -1;
    int outside = 0; // actors found beyond the boards
};

class Contact : public PlayRun, public ::testing::WithParamInterface<uint32_t> {
  protected:
    void adjust() override {
        setup().rules = (base_setup().rules & ~(7u << 19)) | (6u << 19);
        setup().seed = seed_;
    }
    // The closest pair of skaters in play (on the ice's list, neither frozen
    // nor off the rink's hold) and anyone outside the boards. The
    // separation's one pass in list order may push a skater toward one it
    // was cleared from before, never into his body: centres stay a body
    // radius (72) apart. A player changed on the fly has left the list on
    // his way to the bench door.
    static bool in_play(const Actor* a) {
        for (Actor* o = MATCH_GetOnIceList(); o; o = MATCH_NextOnIce(o))
            if (o == a) return true;
        return false;
    }
    void measure(ContactRun* r, uint32_t tick) {
        for (int i = 0; i < 40; ++i) {
            Actor& a = gActors[i];
            if (!ACTOR_IsOnIce(&a) || !in_play(&a) || a.frozen || !a.trajectory || !a.player || !a.actionState)
                continue;
            if (a.actionState->flags & ACT_UNCLAMPED) continue;
            if (std::fabs(a.trajectory->X()) > float(gRink.boardX) + 0.5f ||
                std::fabs(a.trajectory->Y()) > float(RINK_END_BOARDS) + 0.5f)
                ++r->outside;
            for (int j = i + 1; j < 40; ++j) {
                Actor& b = gActors[j];
                if (!ACTOR_IsOnIce(&b) || !in_play(&b) || b.frozen || !b.trajectory || !b.player || !b.actionState)
                    continue;
                if (b.actionState->flags & ACT_UNCLAMPED) continue;
                const float dx = a.trajectory->X() - b.trajectory->X(), dy = a.trajectory->Y() - b.trajectory->Y();
                const float d = std::sqrt(dx * dx + dy * dy);
                if (d < r->closest) r->closest = d, r->closestTick = int(tick);
            }
        }
    }
    ContactRun play(int ticks = kWholeMatch) {
        ContactRun r;
        MOVE_ResetCheckCounters();
        MOVE_ResetStickPlayCounts();
        MOVE_ResetPuckMoves();
        to_live();
        for (int i = 0; i < ticks && MATCH_GetQuitCode() == 0; ++i) {
            if (MATCH_IsHoldActive()) {
                MATCH_HoldTick();
                continue;
            }
            tick();
            // Every live tick, logged or not.
            if (MATCH_IsPlayLive()) measure(&r, gMatch.tick);
        }
        MATCHLOG_Stop();
        r.log = read_file(log_);
        for (const LoggedEvent& e : events_of(r.log)) {
            r.hitEvents += e.id == 184;
            r.blockedShots += e.id == 39;
        }
        r.hits = MOVE_HitCount();
        r.stickPlays = MOVE_StickPlayCounts().hooks + MOVE_StickPlayCounts().pokes;
        r.blocks = MOVE_StickPlayCounts().blocks;
        r.protections = MOVE_PuckMoveCounts().protections;
        r.dekes = MOVE_PuckMoveCounts().dekes;
        return r;
    }
    uint32_t seed_ = 1;
};

class ContactSeed : public Contact {
  protected:
    void SetUp() override {
        seed_ = GetParam();
        Contact::SetUp();
    }
};

TEST_P(ContactSeed, PlayersHitCheckAndBlockWithoutStandingInsideEachOther) {
    const ContactRun r = play();
    std::printf("seed %u: hits %d (events %d), hooks and pokes %d, blocks %d, shots blocked %d, protections %d, dekes %d, "
                "closest %.1f at %d\n",
                GetParam(), r.hits, r.hitEvents, r.stickPlays, r.blocks, r.blockedShots, r.protections, r.dekes,
                double(r.closest), r.closestTick);
    EXPECT_GE(r.hitEvents, 1);
    // Every hit raises its event but one on a skater already off the ice
    // (through his bench door on a change), which the rules leave silent.
    EXPECT_LE(r.hitEvents, r.hits);
    EXPECT_GE(r.hitEvents * 10, r.hits * 9);
    EXPECT_GE(r.stickPlays, 1);
    EXPECT_GE(r.blockedShots, 1);
    EXPECT_EQ(r.outside, 0);
    EXPECT_GE(r.closest, 72.0f) << "at tick " << r.closestTick;
}

INSTANTIATE_TEST_SUITE_P(Seeds, ContactSeed, ::testing::Values(1u, 2u, 5u));

// A deke is a rare move (none to a few a match): one of the seeds' matches
// has one.
TEST_F(Contact, ACarrierDekesInPlay) {
    int dekes = 0;
    for (uint32_t seed : {1u, 2u, 5u}) {
        seed_ = seed;
        TearDown();
        SetUp();
        dekes += play().dekes;
        if (dekes > 0) break;
    }
    EXPECT_GE(dekes, 1);
}

// Whatever match ran before in the process: another seed's between the two.
TEST_F(Contact, TheSameSeedPlaysTheSameLog) {
    seed_ = 5;
    TearDown();
    SetUp();
    const std::string first = play(9000).log;
    seed_ = 2;
    TearDown();
    SetUp();
    play(9000);
    seed_ = 5;
    TearDown();
    SetUp();
    const std::string second = play(9000).log;
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first == second);
}

// A skater carrying the puck up the ice: each tick the puck sits where his
// skeleton puts the blade (the choreography's "puck" joint), not at a
// fixed reach ahead of him.
TEST_F(Contact, TheCarriedPuckRidesOnTheBladeEachTick) {
    to_live();
    MatchPlayer* carrierP = slot(0, 4);
    Actor* carrier = PLAYER_Actor(carrierP);
    PUCK_TakePossession(carrierP, false);
    int carried = 0, off = 0;
    float worst = 0;
    for (int i = 0; i < 60 && gPuck->holder == carrier->index && MATCH_IsPlayLive(); ++i) {
        tick();
        if (gPuck->holder != carrier->index || PUCK_IsFlyingToStick()) break;
        ASSERT_EQ(PUCK_CarryJoint(carrier), (carrier->actionState->flags & ACT_POKING) ? JT_STIKHEEL : JT_PUCK);
        // The puck follows him after the movers: measure where it was put,
        // from his pose at that moment (he has not moved since, unless a
        // collision pushed him).
        float j[3];
        ASSERT_TRUE(CHOREO_GetJoint(carrier, PUCK_CarryJoint(carrier), j));
        const CVector3 p = gPuck->trajectory->m_position;
        const float d = std::hypot(p.x - j[0], p.z - j[2]);
        worst = std::max(worst, d);
        if (d > 0.5f || std::fabs(p.y - std::max(0.0f, j[1])) > 0.5f) ++off;
        ++carried;
        // Not the old stand-in's fixed 40 units straight ahead.
        const float f = carrier->trajectory->m_facing.Get();
        const float ax = carrier->trajectory->X() + 40.0f * std::sin(f), ay = carrier->trajectory->Y() + 40.0f * std::cos(f);
        EXPECT_GT(std::hypot(p.x - ax, p.z - ay) + std::fabs(p.y), 0.01f);
    }
    EXPECT_GT(carried, 5);
    EXPECT_EQ(off, 0) << "worst " << worst;
}

// A check from behind on a skater near the side boards, skating toward
// them: the hit's events, the penalty hook told it came from behind, the
// crash into the boards there and the get-up that hands the skater back.
TEST_F(Contact, ACheckFromBehindIntoTheBoardsAndTheGetUp) {
    to_live();
    PENALTY_ResetRatedHits();
    MOVE_ResetCheckCounters();
    MatchPlayer* targetP = slot(1, 3);
    MatchPlayer* checkerP = slot(0, 3);
    Actor* target = PLAYER_Actor(targetP);
    Actor* checker = PLAYER_Actor(checkerP);
    const float bx = float(gRink.boardX);
    // The target 150 from the +x boards heading at them; the checker behind him.
    // (Slightly across: a chase straight along one line has no interception.)
    ACTOR_SetPosition(target, bx - 150, 0);
    ACTOR_SetHeading(target, 70.0f * 3.14159265f / 180.0f);
    ACTOR_SetSpeed(target, 12);
    ACTOR_SetPosition(checker, bx - 300, -40);
    ACTOR_SetHeading(checker, 80.0f * 3.14159265f / 180.0f);
    ACTOR_SetSpeed(checker, 20);
    target->trajectory->m_prevPosition = target->trajectory->m_position;
    checker->trajectory->m_prevPosition = checker->trajectory->m_position;
    // Strong checker, weak target: the outcome is a crash.
    checkerP->ratings.effective[11] = 100;
    targetP->ratings.effective[3] = 50;
    // Whatever the two were doing is over; the distances are measured anew.
    CHOREO_ReleaseToSkating(checker);
    CHOREO_ReleaseToSkating(target);
    checker->actionState->flags &= ~(ACT_UNINTERRUPTIBLE | ACT_CHECKING);
    AI_ClearDistanceCache();
    ASSERT_EQ(MOVE_StartCheck(checker, target, 3), 1);
    bool down = false, boards = false;
    int upAt = -1, strength = -1;
    for (int i = 0; i < 400; ++i) {
        tick();
        if (strength < 0 && MOVE_HitCount() == 1) strength = checker->actionState->rowStrength;
        const uint32_t f = target->actionState->flags;
        if (f & ACT_DOWN) down = true;
        boards |= MOVE_ReactionHitsBoards(target);
        if (down && !(f & (ACT_DOWN | ACT_GETTINGUP)) && target->actionState->phase != 8) {
            upAt = i;
            break;
        }
    }
    ASSERT_EQ(MOVE_HitCount(), 1);
    std::vector<int> ids;
    for (const LoggedEvent& e : events())
        if (e.id == 201 || e.id == 184 || e.id == 202 || e.id == 76) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<int>{201, 202, 184, 76}));
    // The referee judged the hit with its checker named, from behind.
    EXPECT_EQ(PENALTY_RatedHitCount(), 1);
    EXPECT_EQ(PENALTY_LastRatedHit().checker, checkerP->index);
    EXPECT_EQ(PENALTY_LastRatedHit().inf.victim, target);
    const float behind = std::fabs(CHECK_RelAngle(PENALTY_LastRatedHit().inf.angle));
    EXPECT_GT(behind, 120.0f * 3.14159265f / 180.0f);
    // Its infraction kind is the chosen check row's strength.
    EXPECT_EQ(PENALTY_LastRatedHit().inf.kind, strength);
    EXPECT_EQ(MOVE_LastHitter(target), checkerP->index);
    EXPECT_TRUE(down);
    EXPECT_TRUE(boards);
    ASSERT_GE(upAt, 0) << "never got up";
    EXPECT_FALSE(target->actionState->flags & ACT_UNINTERRUPTIBLE);
    EXPECT_LE(std::fabs(target->trajectory->X()), bx);
}

// Stick checks at the bounds of their reach: a poke at a carrier beside the
// poker touches the puck; a hook on a skater who stays out of reach gives up
// after 14 ticks without a bite; a stick check on a target behind the
// checker does nothing.
TEST_F(Contact, PokesAndHooksAtTheBoundsOfTheirReach) {
    to_live();
    MOVE_ResetStickPlayCounts();
    Actor* poker = PLAYER_Actor(slot(0, 3));
    Actor* carrier = PLAYER_Actor(slot(1, 3));
    place(carrier, 0, 80, 0, 0);
    PUCK_TakePossession(carrier->player, false);
    place(poker, 0, 0, 0, 0);
    AI_ClearDistanceCache();
    ASSERT_EQ(MOVE_Poke(poker, carrier), 1);
    for (int i = 0; i < 30 && MOVE_StickPlayCounts().pokeTouches == 0; ++i) tick();
    EXPECT_EQ(MOVE_StickPlayCounts().pokeTouches, 1);

    // The target skates away from the hook at full speed: never within 72.
    Actor* hooker = PLAYER_Actor(slot(0, 4));
    Actor* runner = PLAYER_Actor(slot(1, 4));
    place(runner, 1000, 700, 0, 40);
    place(hooker, 1000, 400, 0, 0);
    AI_ClearDistanceCache();
    ASSERT_EQ(MOVE_Hook(hooker, runner), 1);
    int ended = -1;
    for (int i = 0; i < 60; ++i) {
        tick();
        if (hooker->actionState->phase != 6 && hooker->actionState->phase != 7) {
            ended = i;
            break;
        }
    }
    EXPECT_GE(ended, 14);
    EXPECT_LE(ended, 8 + 15 + 2);
    EXPECT_EQ(MOVE_StickPlayCounts().hookBites, 0);

    // A target behind: nothing.
    place(runner, 0, -1500, 0, 0);
    place(hooker, 0, -1300, 0, 0);
    AI_ClearDistanceCache();
    EXPECT_EQ(MOVE_ChooseStickCheck(hooker, runner), 0);
}

// A carrier alone on a breakaway with a chaser a stride behind: the chaser's
// hook (its stick reached out low ahead of him at the frame it is held on)
// comes within its 72 of the carrier and bites, and the referee rates the
// foul as one on a breakaway, the case a penalty shot is given for, though
// the hook may have cost the carrier the puck by then. With the stick held
// in by the body, as a check's motion holds it, no hook ever reached a
// skater a stride ahead.
TEST_F(Contact, AHookFromBehindCatchesABreakawayCarrier) {
    to_live();
    MOVE_ResetStickPlayCounts();
    PENALTY_ResetRatedHits();
    Actor* hooker = PLAYER_Actor(slot(0, 4));
    Actor* carrier = PLAYER_Actor(slot(1, 4));
    const float ahead = carrier->attackDir ? 1.0f : -1.0f, heading = carrier->attackDir ? 0.0f : 180.0f;
    // The hold is a duel that the carrier may win, so the chase is run again
    // until one bites.
    float reach = 0;
    for (int chase = 0; chase < 8 && MOVE_StickPlayCounts().hookBites == 0; ++chase) {
        place(carrier, 0, ahead * 2000, heading, 22);
        PUCK_TakePossession(carrier->player, false);
        place(hooker, 0, ahead * 1840, heading, 22);
        // The hooker's teammates are left well behind the play.
        for (int k = 1; k < 6; ++k)
            if (Actor* back = slot(0, k) ? PLAYER_Actor(slot(0, k)) : nullptr; back && back != hooker)
                place(back, float(k * 300 - 900), -ahead * 400, heading, 0);
        AI_ClearDistanceCache();
        ASSERT_EQ(MOVE_ChooseStickCheck(hooker, carrier), 1) << "a target ahead, seen from behind: the hook";
        for (int i = 0; i < 40 && MOVE_StickPlayCounts().hookBites == 0; ++i) {
            tick();
            float heel[3];
            if (CHOREO_GetJoint(hooker, JT_STIKHEEL, heel))
                reach = std::max(reach, std::hypot(heel[0] - hooker->trajectory->X(), heel[2] - hooker->trajectory->Y()));
            if (hooker->actionState->phase != 6 && hooker->actionState->phase != 7) break;
        }
    }
    EXPECT_GE(reach, 100.0f) << "the stick heel out ahead of the hooker";
    ASSERT_EQ(MOVE_StickPlayCounts().hookBites, 1);
    ASSERT_GE(PENALTY_RatedHitCount(), 1);
    EXPECT_EQ(PENALTY_LastRatedHit().checker, hooker->index);
    EXPECT_EQ(PENALTY_LastRatedHit().inf.victim, carrier);
    EXPECT_EQ(PENALTY_LastRatedHit().inf.breakaway, 1);
}

// Jams: the skaters on the ice piled in open ice, along the side boards and
// into a corner all end a body apart after one tick's separation (a pass in
// list order alone leaves some inside each other).
TEST_F(Contact, APileOfSkatersEndsABodyApart) {
    to_live();
    std::vector<Actor*> skaters;
    for (Actor* a = MATCH_GetOnIceList(); a; a = MATCH_NextOnIce(a))
        if (a->index < 40 && a->index % 20 < 18 && a->trajectory && a->actionState) skaters.push_back(a);
    ASSERT_GE(skaters.size(), 8u);
    const float bx = float(gRink.boardX);
    const float cx = bx - float(RINK_CORNER_RADIUS), cy = float(RINK_END_BOARDS - RINK_CORNER_RADIUS);
    struct Pile {
        const char* where;
        float x, y, dx, dy;
    };
    for (const Pile& p : {Pile{"open ice", 0, 0, 9, 7}, Pile{"side boards", bx - 40, 0, 0, 25},
                          Pile{"corner", cx + 300, cy + 300, -12, 10}}) {
        for (size_t i = 0; i < skaters.size(); ++i) {
            Actor* a = skaters[i];
            CHOREO_ReleaseToSkating(a);
            a->actionState->flags &= ~(ACT_UNINTERRUPTIBLE | ACT_CHECKING | ACT_UNCLAMPED);
            a->frozen = 0;
            const float k = float(i);
            ACTOR_SetPosition(a, p.x + p.dx * k, p.y + p.dy * k);
            ACTOR_SetSpeed(a, 0);
            a->trajectory->m_prevPosition = a->trajectory->m_position;
        }
        COLLIDE_Skaters();
        float closest = 1e9f;
        for (size_t i = 0; i < skaters.size(); ++i)
            for (size_t j = i + 1; j < skaters.size(); ++j) {
                const float dx = skaters[i]->trajectory->X() - skaters[j]->trajectory->X();
                const float dy = skaters[i]->trajectory->Y() - skaters[j]->trajectory->Y();
                closest = std::min(closest, std::sqrt(dx * dx + dy * dy));
            }
        EXPECT_GE(closest, 72.0f) << p.where;
    }
}

// The carrier's own moves. He is put still with the puck, facing the
// attacked net from the slot, his moves ended.
class PuckMoves : public Contact {
  protected:
    Actor* carrier = nullptr;
    void ready(float x, float y, float facingDeg) {
        carrier = PLAYER_Actor(slot(0, 4));
        CHOREO_ReleaseToSkating(carrier);
        ActionState& st = *carrier->actionState;
        st.flags &= ~(ACT_UNINTERRUPTIBLE | ACT_CHECKING | ACT_PUCKMOVE);
        st.phase = 0, st.followUp = 0;
        ACTOR_SetPosition(carrier, x, y);
        ACTOR_SetHeading(carrier, facingDeg * 3.14159265f / 180.0f);
        ACTOR_SetSpeed(carrier, 0);
        PUCK_TakePossession(carrier->player, false);
        carrier->player->balance = BALANCE_MAX; // steady: the move's cost leaves him the puck
        AI_ClearDistanceCache();
    }
    float attack_y() const { return carrier->attackDir ? 3000.0f : -3000.0f; }
    float toward_net() const { return carrier->attackDir ? 0.0f : 180.0f; }
    // Where the shot of seed 3 from ready()'s spot crosses the line `ahead`
    // units in front of the shooter, with nobody in its way: it leaves from
    // his blade, beside him, so what stands "on its line" is measured from
    // there.
    float shot_line_x(float ahead) {
        ready(0, attack_y() * 0.6f, toward_net());
        carrier->player->ratings.effective[7] = 0;
        const float dir = carrier->attackDir ? 1.0f : -1.0f;
        const float y = carrier->trajectory->Y() + ahead * dir;
        clear_the_way(nullptr);
        RAND_SetSeed(3);
        if (SHOT_Start(carrier) != 1) return 0;
        float x = 0;
        for (int i = 0; i < 60 && SHOT_IsActive(); ++i) {
            const float fromX = gPuck->puckTrajectory->X(), fromY = gPuck->puckTrajectory->Y();
            tick();
            const float toX = gPuck->puckTrajectory->X(), toY = gPuck->puckTrajectory->Y();
            if (SHOT_IsPuckReleased() && (toY - y) * dir >= 0) {
                const float u = toY != fromY ? (y - fromY) / (toY - fromY) : 1.0f;
                x = fromX + (toX - fromX) * std::clamp(u, 0.0f, 1.0f);
                break;
            }
        }
        SHOT_End();
        return x;
    }
    // Every skater but the carrier and the one in the shot's way waits at the
    // far end.
    void clear_the_way(const Actor* inTheWay) {
        float spot = -1000.0f;
        for (Actor* o = MATCH_GetOnIceList(); o; o = MATCH_NextOnIce(o))
            if (o->player && o->index < 40 && o->index % 20 < 18 && o != carrier && o != inTheWay) {
                ACTOR_SetPosition(o, spot, -attack_y());
                ACTOR_SetSpeed(o, 0);
                spot += 400.0f;
            }
    }
};

// Either side, at random: each about half the time.
TEST_F(PuckMoves, ADekeToEitherSidePicksEachAboutHalfTheTime) {
    to_live();
    int left = 0, right = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        ready(0, 0, 0);
        RAND_SetSeed(seed);
        ASSERT_EQ(MOVE_StartDeke(carrier, 2), 1) << seed;
        const int32_t f = carrier->actionState->followUp;
        EXPECT_TRUE(f & DEKE_CHAIN);
        left += (f & DEKE_LEFT) != 0, right += (f & DEKE_RIGHT) != 0;
    }
    EXPECT_EQ(left + right, 200);
    EXPECT_GT(left, 70);
    EXPECT_GT(right, 70);
}

// The deke chains into the deke shot, whose puck leaves on its key frame;
// from a frozen deke only the other side follows.
TEST_F(PuckMoves, TheDekeShotLeavesAtItsReleaseFrame) {
    to_live();
    MOVE_ResetPuckMoves();
    carrier = PLAYER_Actor(slot(0, 4));
    ready(0, attack_y(), toward_net());
    ASSERT_EQ(MOVE_StartDeke(carrier, 0), 1);
    int released = -1, frame = -1;
    int32_t id = -1;
    for (int i = 0; i < 60 && released < 0; ++i) {
        tick();
        if (MOVE_PuckMoveCounts().dekeShotsReleased) {
            released = i;
            id = CHOREO_CurrentId(carrier);
            frame = CHOREO_Current(carrier) ? CHOREO_Current(carrier)->frame : -1;
        }
    }
    ASSERT_GE(released, 0) << "no deke shot";
    EXPECT_EQ(MOVE_PuckMoveCounts().dekeShots, 1);
    EXPECT_FALSE(ACTOR_HasPuck(carrier));
    const int row = id == DEKE_ROWS[9].id ? 9 : 10;
    EXPECT_EQ(id, DEKE_ROWS[row].id);
    EXPECT_EQ(frame, DEKE_ROWS[row].keyFrame);
    bool shot = false;
    for (const LoggedEvent& e : events()) shot |= e.id == 70 && e.player == carrier->player->index;
    EXPECT_TRUE(shot);

    // A human's deke waits on its key frame for the next: the same side is refused.
    ready(0, 0, 0);
    carrier->user = 0;
    ASSERT_EQ(MOVE_Deke(carrier, 0), 1);
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(MOVE_Deke(carrier, 0), 0);
    EXPECT_EQ(MOVE_Deke(carrier, 1), 1);
    carrier->user = -1;
}


// The angle (degrees, 0..180) between an actor's facing and his direction to another.
static float contact_test_off_facing(const Actor* a, const Actor* to) {
    const float dx = to->trajectory->X() - a->trajectory->X(), dy = to->trajectory->Y() - a->trajectory->Y();
    const float d = std::remainder(std::atan2(dx, dy) - a->trajectory->m_facing.Get(), 2.0f * 3.14159265f);
    return std::fabs(d) * 180.0f / 3.14159265f;
}

// A check started against a carrier the computer plays: now and then (his
// rating 2 against a draw) he shields the puck, turning away from the
// checker, and the log names the two. A carrier a human plays never does.
TEST_F(PuckMoves, ACheckedCarrierTheComputerPlaysTurnsThePuckAway) {
    to_live();
    Actor* checker = PLAYER_Actor(slot(1, 4));
    auto run = [&](uint32_t seed, int user) {
        MOVE_ResetPuckMoves();
        ready(0, 0, 0);
        carrier->user = int8_t(user);
        carrier->player->ratings.effective[2] = 100;
        CHOREO_ReleaseToSkating(checker);
        checker->actionState->flags &= ~(ACT_UNINTERRUPTIBLE | ACT_CHECKING);
        checker->frozen = 0;
        ACTOR_SetPosition(checker, 0, 200);
        ACTOR_SetHeading(checker, 3.14159265f);
        ACTOR_SetSpeed(checker, 15);
        AI_ClearDistanceCache();
        RAND_SetSeed(seed);
        EXPECT_EQ(MOVE_StartCheck(checker, carrier, 2), 1) << seed;
        return MOVE_PuckMoveCounts().protections;
    };
    int protectedAt = -1;
    for (uint32_t seed = 1; seed <= 20 && protectedAt < 0; ++seed)
        if (run(seed, -1)) protectedAt = int(seed);
    ASSERT_GE(protectedAt, 1) << "no protection in 20 checks";
    // The checker stays where he is: the turn is the carrier's alone.
    checker->frozen = 1;
    EXPECT_LT(contact_test_off_facing(carrier, checker), 1.0f);
    float most = 0;
    for (int i = 0; i < 40; ++i) {
        tick();
        most = std::max(most, contact_test_off_facing(carrier, checker));
    }
    EXPECT_GE(most, 80.0f) << "turned only " << most << " degrees from the checker";
    EXPECT_TRUE(ACTOR_HasPuck(carrier));
    bool told = false;
    for (const LoggedEvent& e : events())
        told |= e.id == 106 && e.player == carrier->player->index && e.other == checker->player->index;
    EXPECT_TRUE(told);
    checker->frozen = 0;

    for (uint32_t seed = 1; seed <= 20; ++seed) EXPECT_EQ(run(seed, 0), 0) << seed;
    carrier->user = -1;
}

// At the top of his windup a CPU shooter with a blocker in his line to the
// net may protect the puck instead of shooting; a blocker off that line
// never makes him.
TEST_F(PuckMoves, ACpuShooterProtectsThePuckFromABlockerInHisLine) {
    to_live();
    Actor* blocker = PLAYER_Actor(slot(1, 3));
    carrier = PLAYER_Actor(slot(0, 4));
    // (blocker x, y from the shooter's, seeds that protected)
    auto run = [&](float bx, float by) {
        int protections = 0;
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            MOVE_ResetPuckMoves();
            ready(0, attack_y() * 0.6f, toward_net());
            carrier->player->ratings.effective[7] = 100;
            const float ahead = carrier->attackDir ? 1.0f : -1.0f;
            CHOREO_ReleaseToSkating(blocker);
            blocker->actionState->flags &= ~(ACT_UNINTERRUPTIBLE | ACT_CHECKING | ACT_BLOCKING);
            ACTOR_SetPosition(blocker, bx, carrier->trajectory->Y() + by * ahead);
            ACTOR_SetHeading(blocker, (toward_net() + 180.0f) * 3.14159265f / 180.0f);
            ACTOR_SetSpeed(blocker, 0);
            AI_ClearDistanceCache();
            RAND_SetSeed(seed);
            if (!SHOT_Start(carrier)) {
                ADD_FAILURE() << "no shot, seed " << seed;
                continue;
            }
            EXPECT_EQ(MOVE_Block(blocker), 1);
            // Until the shot leaves or he turns away.
            for (int i = 0; i < 40 && ACTOR_HasPuck(carrier) && !MOVE_PuckMoveCounts().protections; ++i) tick();
            if (MOVE_PuckMoveCounts().protections) {
                ++protections;
                EXPECT_TRUE(ACTOR_HasPuck(carrier)) << seed;
                EXPECT_FALSE(SHOT_IsActive()) << seed;
                EXPECT_EQ(carrier->actionState->target, uint8_t(blocker->index << 1 | 1)) << seed;
            }
        }
        return protections;
    };
    EXPECT_GE(run(0, 400), 6);    // straight ahead: five in six draws
    EXPECT_EQ(run(0, -400), 0);   // behind him
    EXPECT_EQ(run(500, 150), 0);  // well off the line
    EXPECT_EQ(run(0, 1100), 0);   // beyond 720 (he skates on in the windup)
}

// The block in live play: a defender asked to block starts it at once when
// he faces the shooter, and turns on the spot toward the puck first when he
// does not; on the shot's line he drops where he stands, beside it he slides
// onto it. The shot meets his body and ends there (event 39
// names him) instead of reaching the net, wherever the puck's steps fall
// about him. Asked with no shot on, he does nothing.
TEST_F(PuckMoves, ABlockerAskedDuringAShotStopsItWithHisBody) {
    to_live();
    Actor* blocker = PLAYER_Actor(slot(1, 3));
    carrier = PLAYER_Actor(slot(0, 4));
    struct Row {
        const char* what;
        float x, ahead;            // from the shooter
        int32_t anim;              // -1: a slide
        float off = 0;             // his facing, degrees off the shooter
        uint32_t from = 0, to = 0; // the shot's ticks
    } rows[] = {
        {"on the line", 0, 700, 0x10000},
        {"on the line, a little nearer", 0, 630, 0x10000},
        {"on the line, a little farther", 0, 770, 0x10000},
        {"beside the line, +x", 150, 700, -1},
        {"beside the line, -x", -150, 700, -1},
        {"on the line, facing 60 degrees off", 0, 700, 0x10000, 60},
        {"on the line, facing 60 degrees off the other way", 0, 700, 0x10000, -60},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.what);
        MOVE_ResetStickPlayCounts();
        ready(0, attack_y() * 0.6f, toward_net());
        carrier->player->ratings.effective[7] = 0; // never protects instead
        const float ahead = carrier->attackDir ? 1.0f : -1.0f;
        CHOREO_ReleaseToSkating(blocker);
        blocker->actionState->flags &= ~(ACT_UNINTERRUPTIBLE | ACT_CHECKING | ACT_BLOCKING);
        blocker->behaviour = BehaviourSlot{};
        const float line = shot_line_x(r.ahead);
        ready(0, attack_y() * 0.6f, toward_net());
        const float y = carrier->trajectory->Y() + r.ahead * ahead;
        const float x = line + r.x;
        clear_the_way(blocker);
        // He stands on his spot, as a defender holding it does.
        auto stand = [&] {
            ACTOR_SetPosition(blocker, x, y);
            ACTOR_SetHeading(blocker, (toward_net() + 180.0f + r.off) * 3.14159265f / 180.0f);
            ACTOR_SetSpeed(blocker, 0);
            AI_ClearDistanceCache();
            AI_SkateTo(blocker, int32_t(x), int32_t(y), 2, 0, 1, nullptr, 0);
            CHOREO_ReleaseToSkating(blocker);
        };
        stand();
        ASSERT_EQ(MOVE_BeginShotBlock(blocker), 1);
        tick();
        EXPECT_EQ(MOVE_StickPlayCounts().blocks, 0) << "blocked with no shot on";
        stand(); // where the tick's role may have sent him off
        RAND_SetSeed(3);
        r.from = gMatch.tick;
        ASSERT_EQ(SHOT_Start(carrier), 1);
        ASSERT_EQ(MOVE_BeginShotBlock(blocker), 1);
        int32_t anim = -1;
        float nearest = 1e9f, moved = 0;
        for (int i = 0; i < 60 && SHOT_IsActive(); ++i) {
            tick();
            if (anim < 0 && MOVE_StickPlayCounts().blocks) anim = CHOREO_CurrentId(blocker);
            nearest = std::min(nearest, std::fabs(blocker->trajectory->X() - line));
            moved = std::max(moved, std::hypot(blocker->trajectory->X() - x, blocker->trajectory->Y() - y));
        }
        r.to = gMatch.tick;
        EXPECT_FALSE(SHOT_IsActive());
        EXPECT_EQ(MOVE_StickPlayCounts().blocks, 1);
        if (r.anim >= 0) {
            EXPECT_EQ(anim, r.anim);
            EXPECT_LT(moved, 24.0f) << "the stand-up block carried him off his spot";
        } else {
            EXPECT_TRUE(anim == 0x10002 || anim == 0x10003) << std::hex << anim;
            EXPECT_LT(nearest, 40.0f) << "the slide never reached the shot's line";
        }
    }
    const std::vector<LoggedEvent> all = events();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        bool stopped = false, goal = false;
        for (const LoggedEvent& e : all) {
            if (e.tick < r.from || e.tick > r.to) continue;
            stopped |= e.id == 39 && e.player == blocker->player->index;
            goal |= e.id == 6;
        }
        EXPECT_TRUE(stopped);
        EXPECT_FALSE(goal);
    }
}

// A skater who stands in a shot's way without blocking stops it too (his
// body or his stick), wherever the puck's steps fall about him: a shot
// covers more than his reach in a tick, so the step is weighed whole. One
// standing well beside the line lets it by.
TEST_F(PuckMoves, AShotStopsAtASkaterStandingInItsWay) {
    to_live();
    Actor* stander = PLAYER_Actor(slot(1, 3));
    carrier = PLAYER_Actor(slot(0, 4));
    struct Row {
        float x, ahead; // from the shot's line, and ahead of the shooter
        bool stops;
    } rows[] = {
        {0, 600, true},   {0, 650, true},   {0, 700, true},   {0, 750, true},     {0, 800, true},
        {30, 720, true},  {-30, 680, true}, {25, 640, true},  {-20, 760, true},   {400, 700, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "x " << r.x << ", ahead " << r.ahead);
        ready(0, attack_y() * 0.6f, toward_net());
        carrier->player->ratings.effective[7] = 0; // never protects instead
        const float ahead = carrier->attackDir ? 1.0f : -1.0f;
        clear_the_way(stander);
        CHOREO_ReleaseToSkating(stander);
        stander->actionState->flags &= ~(ACT_UNINTERRUPTIBLE | ACT_CHECKING | ACT_BLOCKING);
        stander->behaviour = BehaviourSlot{};
        const float y = carrier->trajectory->Y() + r.ahead * ahead;
        ACTOR_SetPosition(stander, r.x, y);
        ACTOR_SetHeading(stander, (toward_net() + 180.0f) * 3.14159265f / 180.0f);
        ACTOR_SetSpeed(stander, 0);
        stander->frozen = 1; // he neither skates off nor blocks
        AI_ClearDistanceCache();
        RAND_SetSeed(3);
        ASSERT_EQ(SHOT_Start(carrier), 1);
        float past = -1e9f; // the puck's farthest way beyond him
        bool placed = false;
        for (int i = 0; i < 60 && SHOT_IsActive(); ++i) {
            tick();
            if (!SHOT_IsPuckReleased()) continue;
            if (!placed) {
                // The shot leaves from the blade, beside the shooter, toward
                // the spot it picked: he is put where its line crosses his
                // row, before it gets there.
                const PUCKTRJ& p = *gPuck->puckTrajectory;
                ASSERT_GT((y - p.Y()) * ahead, 30.0f) << "released too near him";
                const float vy = p.m_velocity.z;
                ASSERT_NE(vy, 0.0f);
                stander->frozen = 0; // a frozen actor keeps his place
                ACTOR_SetPosition(stander, p.X() + p.m_velocity.x * (y - p.Y()) / vy + r.x, y);
                stander->frozen = 1;
                AI_ClearDistanceCache();
                placed = true;
            }
            past = std::max(past, (gPuck->puckTrajectory->Y() - y) * ahead);
        }
        stander->frozen = 0;
        EXPECT_EQ(MOVE_StickPlayCounts().blocks, 0) << "a block move started";
        if (r.stops) {
            EXPECT_LT(past, 60.0f) << "the shot went through him";
            EXPECT_FALSE(MATCH_IsGoalStoppage());
        } else {
            EXPECT_GT(past, 600.0f);
        }
    }
}

// A shooter's teammate past the blue line with his stick up in the shot's
// way tips it now and then (event 75, then the tumble's 117): he becomes the
// puck's last toucher, so a goal from it is his. With his stick down he only
// stands in the way.
TEST_F(PuckMoves, ARaisedStickInTheShotsWayTipsIt) {
    to_live();
    Actor* tipper = PLAYER_Actor(slot(0, 3));
    carrier = PLAYER_Actor(slot(0, 4));
    for (const bool raised : {true, false}) {
        SCOPED_TRACE(raised ? "stick up" : "stick down");
        int tips = 0, tries = 0;
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            ready(0, attack_y() * 0.6f, toward_net());
            carrier->player->ratings.effective[7] = 0;
            tipper->player->ratings.effective[8] = 100;
            const float ahead = carrier->attackDir ? 1.0f : -1.0f;
            clear_the_way(tipper);
            CHOREO_ReleaseToSkating(tipper);
            tipper->actionState->flags &= ~(ACT_UNINTERRUPTIBLE | ACT_CHECKING | ACT_BLOCKING);
            tipper->behaviour = BehaviourSlot{};
            const float y = carrier->trajectory->Y() + 700.0f * ahead;
            ACTOR_SetPosition(tipper, 0, y);
            ACTOR_SetHeading(tipper, 90.0f * 3.14159265f / 180.0f);
            ACTOR_SetSpeed(tipper, 0);
            AI_ClearDistanceCache();
            RAND_SetSeed(seed);
            if (SHOT_Start(carrier) != 1) continue;
            ++tries;
            bool placed = false;
            const uint32_t from = gMatch.tick;
            for (int i = 0; i < 60 && SHOT_IsActive(); ++i) {
                tick();
                if (!SHOT_IsPuckReleased() || placed) continue;
                const PUCKTRJ& p = *gPuck->puckTrajectory;
                ACTOR_SetPosition(tipper, p.X() + p.m_velocity.x * (y - p.Y()) / p.m_velocity.z, y);
                if (raised) {
                    ASSERT_TRUE(PLAYER_RaiseStick(tipper));
                }
                tipper->frozen = 1;
                AI_ClearDistanceCache();
                placed = true;
            }
            tipper->frozen = 0;
            for (const LoggedEvent& e : events_of(read_file(log_)))
                if (e.tick >= from && e.id == 75 && e.player == tipper->index) {
                    ++tips;
                    EXPECT_EQ(MATCH_GetLastTouchId(), tipper->index);
                    break;
                }
            SHOT_End();
            // Back to live play for the next try.
            for (int i = 0; i < 1500 && MATCH_GetPhase() != PHASE_LIVE; ++i) tick();
        }
        ASSERT_GT(tries, 30);
        if (raised) {
            EXPECT_GT(tips, 0);
            EXPECT_LT(tips, tries);
        } else {
            EXPECT_EQ(tips, 0);
        }
    }
}

// A fallen player's get-up under game options 4 and 5: with option 4 he
// starts getting up as soon as he lies down when no team-mate skater stands
// (else he waits out his down time); with option 5 each fall leaves him 0.9
// as wide, never below 0.2.
TEST_F(PuckMoves, FallsUnderGameOptionsFourAndFive) {
    to_live();
    Actor* hooker = PLAYER_Actor(slot(1, 4));
    Actor* target = PLAYER_Actor(slot(0, 3));
    // The character set without its part files (quietly): the widths.
    testing::internal::CaptureStderr();
    gCharacterSet.PreInit(40, 0);
    testing::internal::GetCapturedStderr();
    // No foul is called for the hook: play stays live under him.
    const int rate = gFoulRules.penaltyRate;
    gFoulRules.penaltyRate = 0;
    struct Case {
        bool option4, mates, option5;
        float width, widthAfter;
    };
    // Ticks from the hit to the get-up's start, or -1.
    auto fall = [&](const Case& c) {
        gGameOptionFlags.Clear();
        gGameOptionFlags.Set(4, c.option4 ? 1 : 0);
        gGameOptionFlags.Set(5, c.option5 ? 1 : 0);
        CHARSET_SetBodyWidth(target->index, c.width);
        CHOREO_ReleaseToSkating(target);
        target->actionState->flags &= ~(ACT_UNINTERRUPTIBLE | ACT_CHECKING | ACT_DOWN | ACT_GETTINGUP);
        ACTOR_SetPosition(target, 0, 0);
        ACTOR_SetHeading(target, 0);
        ACTOR_SetSpeed(target, 10);
        ACTOR_SetPosition(hooker, 0, -100);
        ACTOR_SetHeading(hooker, 0);
        ACTOR_SetSpeed(hooker, 10);
        AI_ClearDistanceCache();
        RAND_SetSeed(3);
        MOVE_StickHit(hooker, target, 6);
        target->actionState->downTime = 90;
        for (int i = 0; i < 200; ++i) {
            // The target's team-mates stand or lie as the case puts them.
            for (int k = 0; k < 18; ++k) {
                ActionState* m = gActors[k].actionState;
                if (&gActors[k] == target || !m) continue;
                if (c.mates)
                    m->flags &= ~(ACT_DOWN | ACT_GETTINGUP);
                else
                    m->flags |= ACT_DOWN;
            }
            tick();
            const ActionState& st = *target->actionState;
            if (st.phase != 8) return -1; // play stopped under him
            if (st.flags & ACT_GETTINGUP) return i;
        }
        return -1;
    };
    // (Option 5 is refused while option 4 is set.)
    const Case quick{true, false, false, 0.5f, 0.5f}, alone{false, false, true, 1.0f, 0.9f},
        helped{true, true, false, 0.5f, 0.5f}, thinnest{false, true, true, 0.21f, 0.2f};
    int ticks[4] = {};
    int n = 0;
    for (const Case& c : {quick, alone, helped, thinnest}) {
        ticks[n++] = fall(c);
        float w = 0, h = 0;
        ASSERT_TRUE(CHARSET_GetBodySize(target->index, &w, &h));
        EXPECT_NEAR(w, c.widthAfter, 1e-4f) << "from " << c.width << ", option 5 " << c.option5;
    }
    for (int k = 0; k < 18; ++k)
        if (&gActors[k] != target && gActors[k].actionState) gActors[k].actionState->flags &= ~ACT_DOWN;
    gGameOptionFlags.Clear();
    gCharacterSet.Shutdown();
    gFoulRules.penaltyRate = rate;
    // Lying down waits out the 90 ticks but for option 4 with nobody up.
    ASSERT_GE(ticks[0], 0);
    EXPECT_NEAR(ticks[1] - ticks[0], 90, 2);
    EXPECT_NEAR(ticks[2] - ticks[0], 90, 2);
    EXPECT_NEAR(ticks[3] - ticks[0], 90, 2);
}

} // namespace

}  // namespace contact_test
