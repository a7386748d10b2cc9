// Body contact in AI-against-AI play: from three seeds the match log shows
// hits, stick checks and blocks; no two skaters stand inside each other at
// any live tick; and the same seed plays the same log twice.
#include "game/tests/playrun.h"

#include "match/check/check.h"
#include "match/check/checkmove.h"
#include "match/check/dekemove.h"
#include "match/check/stickmove.h"
#include "match/collide/collide.h"
#include "match/puck/puck.h"
#include "match/rand/rand.h"
#include "match/rink/rink.h"
#include "match/run/runstate.h"
#include "match/standin/contact.h"

#include <cmath>

namespace contact_test {

namespace {

using namespace matchtest;

constexpr int kTicks = 9000;

struct ContactRun {
    std::string log;
    int hits = 0, hitEvents = 0, stickPlays = 0, blocks = 0, protections = 0, dekes = 0;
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
    ContactRun play() {
        ContactRun r;
        MOVE_ResetCheckCounters();
        MOVE_ResetStickPlayCounts();
        MOVE_ResetPuckMoves();
        to_live();
        for (int i = 0; i < kTicks && MATCH_GetQuitCode() == 0; ++i) {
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
        for (const LoggedEvent& e : events_of(r.log)) r.hitEvents += e.id == 184;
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
    std::printf("seed %u: hits %d (events %d), hooks and pokes %d, blocks %d, protections %d, dekes %d, closest %.1f "
                "at %d\n",
                GetParam(), r.hits, r.hitEvents, r.stickPlays, r.blocks, r.protections, r.dekes, double(r.closest),
                r.closestTick);
    EXPECT_GE(r.hitEvents, 1);
    EXPECT_EQ(r.hitEvents, r.hits);
    EXPECT_GE(r.stickPlays, 1);
    EXPECT_EQ(r.outside, 0);
    EXPECT_GE(r.closest, 72.0f) << "at tick " << r.closestTick;
}

INSTANTIATE_TEST_SUITE_P(Seeds, ContactSeed, ::testing::Values(1u, 2u, 5u));

// Whatever match ran before in the process: another seed's between the two.
TEST_F(Contact, TheSameSeedPlaysTheSameLog) {
    seed_ = 5;
    TearDown();
    SetUp();
    const std::string first = play().log;
    seed_ = 2;
    TearDown();
    SetUp();
    play();
    seed_ = 5;
    TearDown();
    SetUp();
    const std::string second = play().log;
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first == second);
}

// A check from behind on a skater near the side boards, skating toward
// them: the hit's events, the penalty hook told it came from behind, the
// crash into the boards there and the get-up that hands the skater back.
TEST_F(Contact, ACheckFromBehindIntoTheBoardsAndTheGetUp) {
    to_live();
    CONTACT_ResetHookLog();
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
    int upAt = -1;
    for (int i = 0; i < 400; ++i) {
        tick();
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
    EXPECT_EQ(CONTACT_HookLog().penaltyRatings, 1);
    EXPECT_EQ(CONTACT_HookLog().fromBehind, 1);
    EXPECT_EQ(CONTACT_HookLog().lastTarget, targetP->index);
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
    auto place = [](Actor* a, float x, float y, float deg, float speed) {
        CHOREO_ReleaseToSkating(a);
        a->actionState->flags &= ~(ACT_UNINTERRUPTIBLE | ACT_CHECKING);
        ACTOR_SetPosition(a, x, y);
        ACTOR_SetHeading(a, deg * 3.14159265f / 180.0f);
        ACTOR_SetSpeed(a, speed);
    };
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

} // namespace

}  // namespace contact_test
