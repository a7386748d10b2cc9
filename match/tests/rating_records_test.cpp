/*
 * Checks the match's player ratings, team strength, actor and player records, record hash and
 * event log against values worked out by hand or read from the raw set-up. Most tests call
 * build(), which turns the set-up block into the global arrays gPlayers, gTeams and gActors, then
 * change those records and read back what the rating, actor or puck functions return. Set-up
 * fields have to be written before build() for the built records to show them. A rating travels
 * from a packed bit field to a base value, and from there, with traits and side modifiers, to a
 * clamped effective value.
 */
#include "match/rating/rating.h"
#include "match/tests/match_fixture.h"

#include <cmath>

using namespace matchtest;

namespace {

// Copies the 32-bit word n out of the raw entry. memcpy reads at a byte offset without breaking
// alignment or aliasing rules; n is not range-checked, so it must stay inside the entry.
uint32_t word(const SetupPlayerEntry& e, int n) {
    uint32_t w;
    std::memcpy(&w, reinterpret_cast<const uint8_t*>(&e) + 4 * n, 4);
    return w;
}

// Bits count from the low end: with bit 26 and 6 bits the shift leaves the top six and the mask 63
// keeps them. A field has to lie within one word, and bits must be below 32 or the mask's own
// shift is undefined.
int field(const SetupPlayerEntry& e, int n, int bit, int bits = 6) {
    return int((word(e, n) >> bit) & ((1u << bits) - 1));
}

class Ratings : public MatchTest {};

TEST_F(Ratings, LoadAllPutsEachBitFieldOnItsRating) {
    // Give every goalie's unloaded fields something, to see they stay unread.
    for (auto& team : setup().team)
        for (int e = 18; e < 20; ++e) std::memset(&team.entries[e].rating[12], 0xFF, 4);
    build();
    struct F {
        // scale multiplies the raw field before 50 is added. A bits of 0 marks a rating the entry
        // does not supply, which must read 50.
        int word, bit, bits, scale;
    };
    // Indexed by rating number. Rating 0 comes from word 11 bits 26-31, so a raw 35 there gives
    // 85. The order is not regular: rating 8 sits in word 14 while 7 and 9 sit in word 13.
    const F skater[17] = {{11, 26, 6, 1}, {12, 0, 6, 1},  {12, 6, 6, 1},  {12, 12, 6, 1}, {12, 18, 6, 1}, {12, 24, 6, 1},
                          {13, 0, 6, 1},  {13, 6, 6, 1},  {14, 24, 6, 1}, {13, 12, 6, 1}, {14, 0, 6, 1},  {14, 6, 6, 1},
                          {14, 12, 6, 1}, {15, 22, 6, 1}, {13, 18, 6, 1}, {14, 18, 6, 1}, {15, 0, 6, 1}};
    // Goalies use the same words in another order. Ratings 1 and 12 are two bits wide with scale
    // 8, so they can only be 50, 58, 66 or 74; ratings 10, 11 and 14 have no field.
    const F goalie[17] = {{11, 26, 6, 1}, {14, 20, 2, 8}, {12, 0, 6, 1},  {12, 12, 6, 1}, {12, 18, 6, 1}, {12, 24, 6, 1},
                          {13, 24, 6, 1}, {13, 6, 6, 1},  {13, 18, 6, 1}, {13, 12, 6, 1}, {0, 0, 0, 0},   {0, 0, 0, 0},
                          {14, 22, 2, 8}, {14, 12, 6, 1}, {0, 0, 0, 0},   {14, 0, 6, 1},  {13, 0, 6, 1}};
    // Counts the expected values that differ from 50. Without it the test would also pass on a
    // set-up full of zeros, where every comparison is 50 against 50.
    int distinct = 0;
    for (int i = 0; i < 40; ++i) {
        const SetupPlayerEntry& e = setup().team[i / 20].entries[i % 20];
        const MatchPlayer& p = gPlayers[i];
        bool g = i % 20 >= 18;
        for (int r = 0; r < 17; ++r) {
            const F& f = g ? goalie[r] : skater[r];
            int want = 50 + (f.bits ? field(e, f.word, f.bit, f.bits) * f.scale : 0);
            ASSERT_EQ(p.ratings.base[r], want) << "player " << i << " rating " << r;
            // No trait or modifier is active yet, so effective equals base. This holds only while
            // the loaded fields are at most 50, because effective is capped at 100 and base is
            // not.
            ASSERT_EQ(p.ratings.effective[r], want);
            distinct += want != 50;
        }
        for (int k = 0; k < 11; ++k) EXPECT_EQ(p.ratings.traits[k], 0);
        if (!g) {
            // The four-bit fields are kept raw, 0 to 15, without the 50 that ratings get.
            EXPECT_EQ(p.attr4[0], field(e, 13, 24, 4));
            EXPECT_EQ(p.attr4[1], field(e, 13, 28, 4));
            EXPECT_EQ(p.attr4[2], field(e, 0, 19, 4));
            EXPECT_EQ(p.attr4[3], field(e, 0, 15, 4));
            EXPECT_EQ(p.clutch, field(e, 16, 30, 1));
            // A raw 0 to 15 becomes -8 to 7.
            EXPECT_EQ(p.signedAttr, field(e, 15, 18, 4) - 8);
        } else {
            EXPECT_EQ(p.ratings.base[11], 50); // not loaded: the cleared block reads 50
            EXPECT_EQ(p.ratings.base[14], 50);
        }
    }
    EXPECT_GT(distinct, 200); // the league's players carry real ratings
    EXPECT_EQ(gTeams[0].ratingMods[0], 0);
}

TEST_F(Ratings, TraitsModifiersAndClamps) {
    build();
    MatchPlayer& p = gPlayers[3];
    std::memset(p.ratings.base, 60, sizeof p.ratings.base);
    // The third argument chooses between replacing the trait's value (1) and adding to it (0); the
    // fourth is the value. The effective ratings change within the call, so no separate recompute
    // is needed.
    RATING_SetTrait(&p, 3, 1, 1);
    for (int r = 0; r < 17; ++r) {
        bool lifted = r <= 9 || r == 11 || r == 12;
        EXPECT_EQ(p.ratings.effective[r], lifted ? 100 : 60) << r;
    }
    RATING_SetTrait(&p, 3, 1, 0);
    // Adding to a trait: two of trait 9 add 20.
    RATING_SetTrait(&p, 9, 0, 1);
    RATING_SetTrait(&p, 9, 0, 1);
    // 60 plus 10 for each of the two steps. Rating 10 does not respond to trait 9.
    EXPECT_EQ(p.ratings.effective[0], 80);
    EXPECT_EQ(p.ratings.effective[10], 60);
    // Back to 0, so that the modifier below is measured from a plain 60.
    RATING_SetTrait(&p, 9, 1, 0);
    // A momentum modifier of -5 lowers rating 12 by 10, leaves 2, 3, 10, 13, 14, 16.
    RATING_SetSideModifier(&gTeams[0], 0, 1, -5, 1);
    // Rating 12 takes the modifier twice, 60 - 2 * 5, while ratings 0, 1, 4, 11 and 15 take it
    // once and land on 55. The last argument of 1 applies the change at once.
    EXPECT_EQ(p.ratings.effective[12], 50); // 60 - 10
    for (int r : {2, 3, 10, 13, 14, 16}) EXPECT_EQ(p.ratings.effective[r], 60) << r;
    for (int r : {0, 1, 4, 11, 15}) EXPECT_EQ(p.ratings.effective[r], 55) << r;
    // A loaded base can reach 50 + 63 = 113, so the expected value repeats the 50-100 clamp
    // instead of using the base as it is.
    EXPECT_EQ(gPlayers[23].ratings.effective[12], gPlayers[23].ratings.base[12] > 100 ? 100 : std::max(50, int(gPlayers[23].ratings.base[12]))); // other side untouched
    // The base of 113 gives 100, and never below 50.
    std::memset(p.ratings.base, 113, sizeof p.ratings.base);
    // Writing base directly leaves effective stale until this call. The -5 is still in force:
    // rating 12 comes to 113 - 10 = 103 and is then cut to 100. Clamping before the modifier would
    // give 90.
    RATING_Recompute(&p);
    EXPECT_EQ(p.ratings.effective[12], 100);
    EXPECT_EQ(p.ratings.effective[2], 100);
    std::memset(p.ratings.base, 50, sizeof p.ratings.base);
    RATING_Recompute(&p);
    // 50 - 10 = 40 is raised to the floor of 50, and rating 0 likewise from 45.
    EXPECT_EQ(p.ratings.effective[12], 50);
    EXPECT_EQ(p.ratings.effective[0], 50);
    EXPECT_EQ(RATING_GetScaled(&p, 0), 2);
    EXPECT_EQ(RATING_GetSquared(&p, 0), 2500);
}

// With a last argument of 0, RATING_SetSideModifier only marks the players dirty. Each
// RATING_RecomputeNext call then looks at one player and moves a shared cursor on, whether or not
// that player needed work.
TEST_F(Ratings, DeferredRecomputeOnePlayerATick) {
    build();
    // The comma joins both calls into the loop body, so every player starts with base and
    // effective in step.
    for (int i = 0; i < 40; ++i) std::memset(gPlayers[i].ratings.base, 70, 17), RATING_Recompute(&gPlayers[i]);
    RATING_SetSideModifier(&gTeams[1], 0, 0, 2, 0); // side 1, later
    EXPECT_EQ(gPlayers[20].ratings.ratingsDirty, 1);
    EXPECT_EQ(gPlayers[20].ratings.effective[12], 70);
    EXPECT_EQ(RATING_NextCursor(), 0);
    for (int t = 0; t < 20; ++t) RATING_RecomputeNext(); // players 0-19: clean, untouched
    EXPECT_EQ(gPlayers[20].ratings.effective[12], 70);
    // The 21st call reaches player 20: 70 + 2 * 2 = 74, and his flag is cleared. Player 21 still
    // shows the old 70 until his own turn.
    RATING_RecomputeNext();
    EXPECT_EQ(gPlayers[20].ratings.effective[12], 74);
    EXPECT_EQ(gPlayers[20].ratings.ratingsDirty, 0);
    EXPECT_EQ(gPlayers[21].ratings.effective[12], 70);
    // Calls 22 to 40 cover players 21-39, so a deferred change needs up to 40 calls to reach
    // everyone.
    for (int t = 0; t < 19; ++t) RATING_RecomputeNext();
    EXPECT_EQ(gPlayers[39].ratings.effective[12], 74);
    EXPECT_EQ(RATING_NextCursor(), 0); // after 39 back to 0
}

TEST_F(Ratings, StarPlayersAndTraitVotes) {
    build();
    MatchPlayer& s = gPlayers[2];
    MatchPlayer& g = gPlayers[18];
    std::memset(s.ratings.base, 50, 17);
    std::memset(g.ratings.base, 50, 17);
    // A skater is a star when ratings 12, 2, 7 and 5 are all high: 90 in each is enough, and a
    // single 89 already fails.
    s.ratings.base[12] = s.ratings.base[2] = s.ratings.base[7] = s.ratings.base[5] = 90;
    EXPECT_TRUE(RATING_IsStarPlayer(&s));
    s.ratings.base[5] = 89;
    EXPECT_FALSE(RATING_IsStarPlayer(&s));
    // A goalie is judged on a different four: 12, 0, 3 and 2.
    g.ratings.base[12] = g.ratings.base[0] = g.ratings.base[3] = g.ratings.base[2] = 90;
    EXPECT_TRUE(RATING_IsStarPlayer(&g));
    g.ratings.base[0] = 50;
    EXPECT_FALSE(RATING_IsStarPlayer(&g));

    // Actor 2 is bound to player record 2, so what is written to s below decides what the ACTOR_
    // calls return for a.
    Actor* a = &gActors[2];
    // Fixed here so that the cases with rating 11 at 86 and 85 fall on either side of it. A rating
    // equal to the threshold does not count as physical.
    TUNING_Get().physicalThreshold = 85;
    struct Case {
        int traits[4][2]; // trait, value
        int b4, b5, b11;
        bool hard, accurate, physical;
        int strength;
    };
    // Ratings 4 and 5 decide the hard and accurate shot from 90 up. Traits outvote them: 4 and 8
    // vote for both shots, 5 against, 6 and 8 for physical play, 7 against. Strength is 1 for a
    // hard shot when rating 4 is at least rating 5, 2 when only the accurate shot holds, and 0 for
    // neither.
    const Case cases[] = {
        {{}, 90, 89, 86, true, false, true, 1},
        {{}, 89, 95, 85, false, true, false, 2},
        {{}, 95, 95, 50, true, true, false, 1},  // c >= g
        {{}, 80, 80, 50, false, false, false, 0},
        {{{5, 1}}, 99, 99, 99, false, false, true, 0},      // the shot vote says no
        {{{4, 1}}, 50, 50, 50, true, true, false, 1},       // and yes
        {{{8, 1}, {5, 1}}, 50, 50, 50, false, false, true, 0}, // shot votes cancel: ratings decide
        {{{7, 1}}, 50, 50, 99, false, false, false, 0},
        {{{6, 1}}, 50, 50, 50, false, false, true, 0},
    };
    // Base and traits are written without a recompute, which works because these queries do not go
    // through the effective ratings.
    for (const Case& c : cases) {
        std::memset(s.ratings.traits, 0, sizeof s.ratings.traits);
        // Trait slots left out of a case are zero-filled, so a value of 0 marks an unused slot.
        for (auto& t : c.traits)
            if (t[1]) s.ratings.traits[t[0]] = int8_t(t[1]);
        s.ratings.base[4] = uint8_t(c.b4);
        s.ratings.base[5] = uint8_t(c.b5);
        s.ratings.base[11] = uint8_t(c.b11);
        SCOPED_TRACE(c.b4 * 1000 + c.b5);
        EXPECT_EQ(ACTOR_HasHardShot(a), c.hard);
        EXPECT_EQ(ACTOR_HasAccurateShot(a), c.accurate);
        EXPECT_EQ(ACTOR_IsPhysicalPlayer(a), c.physical);
        EXPECT_EQ(ACTOR_ShotStrength(a), c.strength);
        // Traits whose votes cancel still count as having a trait, so a filled first slot settles
        // the answer.
        EXPECT_EQ(ACTOR_HasAnyTrait(a), c.traits[0][1] != 0);
    }
    // The clutch boost: trait 2 on a player with clutch makes every vote yes.
    std::memset(s.ratings.traits, 0, sizeof s.ratings.traits);
    // With all ratings at 50 and the other traits cleared, a yes can only come from the boost.
    std::memset(s.ratings.base, 50, 17);
    s.clutch = 1;
    RATING_SetTrait(&s, 2, 1, 1);
    EXPECT_TRUE(ACTOR_HasHardShot(a));
    EXPECT_TRUE(ACTOR_IsPhysicalPlayer(a));
    EXPECT_FALSE(ACTOR_HasAnyTrait(a)); // trait 2 is not among 3-10
    // Officials have no record: every vote is no.
    EXPECT_FALSE(ACTOR_HasHardShot(&gActors[42]));
    // Slot 46 is the puck, which has no player record either.
    EXPECT_FALSE(ACTOR_IsPhysicalPlayer(&gActors[46]));
}

// Works on the raw set-up without build(). The entries are filled with known numbers so that each
// category's average can be worked out by hand.
TEST_F(Ratings, TeamStrengthFromTheSetUp) {
    SetupTeamBlock& b = setup().team[0];
    // Every skater field 40 (shaped 46), pair ratings (word 11 bits 20-25) 30,
    // goalies 50 and 10.
    for (int e = 0; e < 20; ++e) {
        uint8_t* w = reinterpret_cast<uint8_t*>(&b.entries[e]);
        for (int n = 11; n <= 15; ++n) {
            uint32_t v = 0;
            // Puts 40 at bits 0, 6, 12, 18 and 24 and leaves the top two bits clear.
            for (int bit = 0; bit + 6 <= 32; bit += 6) v |= 40u << bit;
            std::memcpy(w + 4 * n, &v, 4);
        }
        uint32_t w11;
        std::memcpy(&w11, w + 44, 4);
        // Clears only bits 20-25 and writes the new value there, keeping the rest of word 11.
        // Entries 18 and 19 are the goalies.
        w11 = (w11 & ~(0x3Fu << 20)) | (e == 18 ? 50u : e == 19 ? 10u : 30u) << 20;
        std::memcpy(w + 44, &w11, 4);
    }
    // The line-up holds entry numbers, not ratings. Slots 12-17 name entries 0-5, the six players
    // whose average makes category 1; slots 52 and 53 name the first and second goalie.
    for (int i = 12; i < 18; ++i) b.lineup[i] = uint8_t(i - 12);
    for (int i = 18; i < 28; ++i) b.lineup[i] = uint8_t(i - 18);
    b.lineup[52] = 18;
    b.lineup[53] = 19;
    int out[6];
    int mean = TEAM_GetStrength(0, 1, out);
    // Bits 20-25 hold 30 in word 11, but the fields of the categories sit elsewhere.
    EXPECT_EQ(out[0], 100);           // 46 + 55 clamps to 100
    EXPECT_EQ(out[1], 30 + 55);       // 30 stays 30 when shaped
    // The first goalie weighs 0.8 and the second 0.2: 40 + 2 + 55 = 97, below the cap.
    EXPECT_EQ(out[2], int(0.8 * 50 + 0.2 * 10) + 55 > 100 ? 100 : int(0.8 * 50 + 0.2 * 10) + 55);
    EXPECT_EQ(out[3], 100);
    EXPECT_EQ(out[4], 100);
    // Integer division drops the remainder: (100 + 85 + 97 + 100 + 100) / 5 = 96.
    EXPECT_EQ(mean, (out[0] + out[1] + out[2] + out[3] + out[4]) / 5);
    EXPECT_EQ(out[5], mean);
    // Low ratings shape down: 10 becomes 4, below 7 becomes 0.
    for (int e = 0; e < 18; ++e) {
        uint8_t* w = reinterpret_cast<uint8_t*>(&b.entries[e]);
        uint32_t w11;
        std::memcpy(&w11, w + 44, 4);
        w11 = (w11 & ~(0x3Fu << 20)) | (e < 3 ? 10u : 5u) << 20;
        std::memcpy(w + 44, &w11, 4);
    }
    TEAM_GetStrength(0, 1, out);
    // Entries 0-2 shape to 4 and entries 3-5 to 0, so the average is 12 / 6 = 2 and the category
    // 57.
    EXPECT_EQ(out[1], (4 * 3 + 0 * 3) / 6 + 55);
    // From the league database the same categories read the players' ratings.
    int db[6];
    TEAM_GetStrength(1, 0, db);
    // The database's numbers are not fixed by this test, so only the range is checked, and that
    // the first category is not empty.
    for (int i = 0; i < 6; ++i) {
        EXPECT_GE(db[i], 0);
        EXPECT_LE(db[i], 100);
    }
    EXPECT_GT(db[0], 0);
}

// Actors and records.

class Records : public MatchTest {};

TEST_F(Records, SlotBinding) {
    // A team without a coach's style word keeps the default tactics bytes.
    setup().team[0].rosterWord4 = 0;
    // build() reads the set-up, so the style word has to be cleared before it.
    build();
    ASSERT_NE(gActors, nullptr);
    EXPECT_EQ(gPuck, &gActors[46]);
    EXPECT_EQ(gReferee, &gActors[40]);
    EXPECT_EQ(gNet44, &gActors[44]);
    EXPECT_EQ(gNet45, &gActors[45]);
    for (int i = 0; i < ACTOR_COUNT; ++i) {
        const Actor& a = gActors[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(a.index, i);
        EXPECT_EQ(a.user, -1);
        EXPECT_EQ(a.holder, -1);
        EXPECT_EQ(a.actionState, &gActionStates[i]);
        EXPECT_EQ(a.steering, &gSteering[i]);
        ASSERT_NE(a.trajectory, nullptr);
        EXPECT_EQ(a.trajectory->m_actorIndex, i);
        // Every controller drives a scene trajectory: a figure's, or a net's or the puck's node.
        ASSERT_NE(a.trajectory->m_pTrajectory, nullptr);
        EXPECT_EQ(a.trajectory->m_pTrajectory->m_pController, a.trajectory);
        // Slots 0-19 belong to side 0 and 20-39 to side 1. Of the rest only 42 and 43 get a side;
        // the others hold 2, meaning neither.
        int side = i < 40 ? i / 20 : i == 42 ? 0 : i == 43 ? 1 : 2;
        EXPECT_EQ(a.side, side);
        // endsSwapped is 1 at the start: side 0 attacks +y.
        EXPECT_EQ(a.attackDir, i < 20 ? 1 : 0);
        // Player records end with the referee in slot 40. Slots 41-43 have a character but no
        // record, so code that follows a.player must allow for null.
        if (i <= 40) {
            ASSERT_NE(a.player, nullptr);
            EXPECT_EQ(a.player->index, i);
            EXPECT_EQ(PLAYER_Actor(a.player), &a);
        } else {
            EXPECT_EQ(a.player, nullptr);
        }
        // Slots below 44 are figures with a body and a movement trajectory. The nets and the puck
        // have neither, and only the puck fills puckTrajectory.
        if (i < 44) {
            EXPECT_EQ(a.bodyRadius, 72.0f);
            ASSERT_NE(a.character, nullptr);
            EXPECT_EQ(a.moveTrajectory, a.trajectory);
            EXPECT_EQ(a.puckTrajectory, nullptr);
            EXPECT_EQ(a.trajectory->m_pTrajectory, &a.character->trajectory);
            EXPECT_EQ(a.animPlayer, &a.character->anim);
        } else {
            EXPECT_EQ(a.bodyRadius, 0.0f);
            EXPECT_EQ(a.character, nullptr);
            EXPECT_EQ(a.moveTrajectory, nullptr);
            EXPECT_EQ(a.puckTrajectory, i == 46 ? a.trajectory : nullptr);
        }
    }
    EXPECT_NE(gActors[44].trajectory, gActors[45].trajectory);
    // The referee has a record but no team; players have both teams.
    EXPECT_EQ(PLAYER_Team(&gPlayers[40]), nullptr);
    EXPECT_EQ(PLAYER_Opponents(&gPlayers[40]), nullptr);
    EXPECT_EQ(PLAYER_Team(&gPlayers[25]), &gTeams[1]);
    EXPECT_EQ(PLAYER_Opponents(&gPlayers[25]), &gTeams[0]);
    // Slot within the team first, then side: 18 + 20 * 1 = 38.
    EXPECT_EQ(GetPlayerRecord(18, 1), &gPlayers[38]);
    EXPECT_EQ(TEAM_Players(&gTeams[1]), &gPlayers[20]);
    EXPECT_EQ(gTeams[1].onIceLimit, 5);
    EXPECT_EQ(gTeams[0].goalie, -1);
    // The record's default tactics bytes.
    const uint8_t tactics[7] = {4, 5, 3, 4, 5, 3, 6};
    EXPECT_EQ(std::memcmp(gTeams[0].tactics, tactics, 7), 0);
    // Re-attaching: sides by slot, all seated, players back on the ice.
    ActorReattach(&gActors[42], 42);
    ActorReattach(&gActors[43], 43);
    ActorReattach(&gActors[25], 25);
    EXPECT_EQ(gActors[42].side, 0);
    EXPECT_EQ(gActors[43].side, 1);
    EXPECT_EQ(gActors[43].seated, 1);
    EXPECT_EQ(gActors[25].seated, 0);
    // The same slot had attackDir 0 after build(), so re-attaching does change it.
    EXPECT_EQ(gActors[25].attackDir, 1);
    EXPECT_EQ(gActors[25].active, 1);
}

TEST_F(Records, FrozenActorIgnoresTheSetters) {
    build();
    Actor* a = &gActors[5];
    ACTOR_SetPosition(a, 100.4f, -200.6f);
    ACTOR_SetHeading(a, 0.5f);
    ACTOR_SetSpeed(a, 10.0f);
    // Rounds to the nearest whole number, away from zero here: -200.6 becomes -201, where
    // truncation would give -200.
    EXPECT_EQ(a->trajectory->m_roundedX, 100);
    EXPECT_EQ(a->trajectory->m_roundedY, -201);
    // Velocity is derived from speed and heading, with the sine on x and the cosine on z, so
    // heading 0 points along z.
    EXPECT_FLOAT_EQ(a->trajectory->m_velocity.x, 10.0f * std::sin(0.5f));
    EXPECT_FLOAT_EQ(a->trajectory->m_velocity.z, 10.0f * std::cos(0.5f));
    // While frozen is set the three setters do nothing. The new values all differ from the old, so
    // a write that slipped through would show.
    a->frozen = 1;
    ACTOR_SetPosition(a, 7.0f, 8.0f);
    ACTOR_SetHeading(a, 2.0f);
    ACTOR_SetSpeed(a, 3.0f);
    EXPECT_FLOAT_EQ(a->trajectory->X(), 100.4f);
    EXPECT_EQ(a->trajectory->m_roundedX, 100);
    EXPECT_EQ(a->trajectory->m_roundedY, -201);
    EXPECT_FLOAT_EQ(a->trajectory->m_facing, 0.5f);
    EXPECT_FLOAT_EQ(a->trajectory->m_travelDir, 0.5f);
    EXPECT_FLOAT_EQ(a->trajectory->m_speed, 10.0f);
    // Setting a position clears the velocity.
    a->frozen = 0;
    // A caller that wants an actor to keep moving must therefore set the speed after the position.
    ACTOR_SetPosition(a, 1.0f, 1.0f);
    EXPECT_EQ(a->trajectory->m_velocity.x, 0.0f);
}

TEST_F(Records, SmallHelpers) {
    build();
    Actor* a = &gActors[3];
    Actor* b = &gActors[12];
    Actor* c = &gActors[30];
    EXPECT_FALSE(ACTOR_IsMirrorHanded(&gActors[41])); // no player record
    EXPECT_FALSE(ACTOR_IsPlainHanded(&gActors[41]));
    a->player->stickHand = 0;
    EXPECT_TRUE(ACTOR_IsMirrorHanded(a));
    EXPECT_TRUE(ACTOR_IsPlainHanded(b));
    ACTOR_MarkOffIce(a);
    EXPECT_FALSE(ACTOR_IsOnIce(a));
    ACTOR_MarkOnIce(a);
    EXPECT_TRUE(ACTOR_IsOnIce(a));
    EXPECT_FALSE(ACTOR_HasPuck(a));
    // With nobody holding the puck there is no carrier's side, so the answer is no even for a
    // teammate.
    EXPECT_FALSE(ACTOR_SameSideAsCarrier(b));
    // Records the taker's index in the puck's holder field. Actors 3 and 12 share side 0, while
    // actor 30 is on side 1.
    ACTOR_TakePuck(a);
    EXPECT_EQ(ACTOR_GetHolderIndex(gPuck), 3);
    EXPECT_TRUE(ACTOR_HasPuck(a));
    EXPECT_TRUE(ACTOR_SameSideAsCarrier(b));
    EXPECT_FALSE(ACTOR_SameSideAsCarrier(c));
    ACTOR_ReleasePuck(a, nullptr, 0);
    EXPECT_EQ(ACTOR_GetHolderIndex(gPuck), -1);
    ACTOR_TakePuck(gReferee); // the referee never takes the puck
    EXPECT_EQ(ACTOR_GetHolderIndex(gPuck), -1);
    ACTOR_SetPosition(gPuck, 0, 0);
    ACTOR_SetPosition(a, 0, 959);
    ACTOR_SetPosition(b, 0, 961);
    ACTOR_UpdatePuckDistance(a);
    ACTOR_UpdatePuckDistance(b);
    EXPECT_EQ(a->puckDistance, 959);
    // The flag marks an actor near the puck: set at a distance of 959 and clear at 961. It is
    // refreshed by ACTOR_UpdatePuckDistance, not by moving the actor.
    EXPECT_TRUE(a->actionState->flags & 0x10000u);
    EXPECT_FALSE(b->actionState->flags & 0x10000u);
    EXPECT_EQ(ACTOR_GetLinePosition(&gActors[44]), -1);
    USER_SetSideUserCount(1, 2);
    EXPECT_EQ(ACTOR_GetSideUserCount(c), 2);
}

} // namespace

namespace {

TEST_F(Records, SetUpSeedsBothGeneratorsAndTheHashSeesTheRecords) {
    setup().seed = 4242;
    build();
    EXPECT_EQ(gMatch.seed, 4242u);
    // Taken on a fresh build and compared after a free and rebuild, so the hash may depend only on
    // values that repeat from one build to the next.
    uint64_t h = MATCH_HashRecords();
    MATCH_FreeRecords();
    build();
    EXPECT_EQ(MATCH_HashRecords(), h);
    gTeams[1].shootoutGoals = 1;
    EXPECT_NE(MATCH_HashRecords(), h);
    // Each change is undone before the next, so every inequality rests on one field alone.
    gTeams[1].shootoutGoals = 0;
    gPlayers[7].ratings.traits[4] = 1;
    EXPECT_NE(MATCH_HashRecords(), h);
    gPlayers[7].ratings.traits[4] = 0;
    ACTOR_SetPosition(&gActors[9], 3.0f, 0.0f);
    EXPECT_NE(MATCH_HashRecords(), h);
    // Another seed, another match.
    MATCH_FreeRecords();
    setup().seed = 4243;
    build();
    EXPECT_NE(MATCH_HashRecords(), h);
}

TEST_F(Records, TheMatchLogFollowsItsEnvironmentVariable) {
    std::string dir = scratch("matchlog");
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/env.log";
    // The variable is needed only while build() runs; the log stays open after it is unset.
    setenv("HOCKEY_MATCH_LOG", path.c_str(), 1);
    build();
    unsetenv("HOCKEY_MATCH_LOG");
    ASSERT_TRUE(MATCHLOG_IsOpen());
    gMatch.tick = 12;
    GEVENT_Raise(50, &gPlayers[21], nullptr, 4, -3);
    GEVENT_Raise(152, nullptr, nullptr, 0, 0); // per tick: not logged
    GEVENT_Raise(6, &gPlayers[2], &gPlayers[38], 1, 0);
    // Freeing the records closes the log, so this has to come before the file is read.
    MATCH_FreeRecords();
    EXPECT_FALSE(MATCHLOG_IsOpen());
    // The goal's sound cue logs its crowd and sting after the event.
    // The log opens with the teams the set-up names.
    EXPECT_EQ(read_file(path), "0 teams 23 7 COLDSPRING - GREYHAVEN\n12 50 21 -1 4 -3\n12 6 2 38 1 0\n12 sound goal 0 crowd 500 100 sting 19\n");
    // Unset and not given: nothing is logged.
    build();
    EXPECT_FALSE(MATCHLOG_IsOpen());
    EXPECT_FALSE(MATCHLOG_Start(""));
    // Opening a log does not create folders, so the path fails.
    EXPECT_FALSE(MATCHLOG_Start((dir + "/no/such/folder/x.log").c_str()));
    std::error_code ec;
    // The error_code overload does not throw on a file system error, so failed cleanup does not
    // fail the test.
    stdfs::remove_all(dir, ec);
}

} // namespace
