/*
 * Brings the match's global records from the shell's set-up record to a started first period,
 * releases them again, and folds them into one number for comparing runs. MATCH_InitRecords fixes
 * the order: scenario first, then seeds and the cleared match block, then actors, players and
 * teams, then the clock, statistics and logs that build on them. MATCH_HashRecords reads the same
 * globals and changes none of them, passing a running value through a small hasher, so the order
 * of its lines is part of the result.
 */
#include "match/state/setup.h"

#include "ai/team/team.h"
#include "match/bench/bench.h"
#include "match/check/checkmove.h"
#include "match/clock/clock.h"
#include "match/flow/flow.h"
#include "match/gevent/gevent.h"
#include "match/log/eventfile.h"
#include "match/line/line.h"
#include "match/log/matchlog.h"
#include "match/momentum/momentum.h"
#include "match/play/play.h"
#include "match/pull/pull.h"
#include "match/rating/rating.h"
#include "match/scenario/scenario.h"
#include "match/skate/script.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "match/stats/stats.h"
#include "match/tuning/tuning.h"
#include "shell/league/setup.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Running FNV-1a state: each byte is xored in before the multiply, so the same bytes in another
// order give another hash.
struct Hasher {
    uint64_t h;
    void bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    // Widening to 64 bits makes a scalar contribute eight bytes whatever its declared type, so
    // changing a field from int8_t to int16_t leaves the hash as it was for equal values.
    void i(int64_t v) { bytes(&v, sizeof v); }
    // Floats are rounded to sixteenths, so 1.5 goes in as 24 and tiny numeric differences mostly
    // vanish. Infinity and NaN get one fixed marker, since lround has no defined result for them.
    void f(float v) { i(std::isfinite(v) ? int64_t(std::lround(v * 16.0f)) : 0x7FFFFFFF); }
};

} // namespace

void MATCH_InitRecords() {
    // A headless run's scenario file sets the set-up's seed and rules first.
    SCENARIO_Apply(&gGameSetup.setup);
    SKATESCRIPT_Load();
    const GameSetupRecord& s = MATCH_SetupRecord();
    // Seeding may come before the reset because MATCH_ResetBlock carries gMatch.seed across its
    // clearing.
    MATCH_SeedFromSetup(s);
    MATCH_ResetBlock();
    TUNING_BuildFromSetup(&TUNING_Get());
    USER_RecountSideUsers();
    GEVENT_Reset();
    // No instant replays of its own in a saved highlight being played, nor
    // in a team's practice against itself (no crowd, no broadcast).
    GEVENT_SetHighlightsSuppressed(s.savedFileState == 2 || s.gameMode == 4);
    InitAIObjects();
    PLAYER_InitAll();
    for (int side = 0; side < 2; ++side) {
        TeamInit(side);
        TeamReset(side);
    }
    RATING_LoadAll();
    // Needs the array from InitAIObjects above; the index passed in is the actor's own place in
    // it.
    for (int i = 0; i < ACTOR_COUNT; ++i) ActorInit(&gActors[i], i);
    TEAM_ResetAI();
    BENCH_Init();
    LINE_ResetCounts();
    PULL_ResetCounts();
    CONTACT_ResetMatch();
    CLOCK_InitReplayChannel();
    // The clock fields live in gMatch, so the period can start only after MATCH_ResetBlock has
    // cleared the block.
    CLOCK_StartPeriod(CLOCK_GetPeriodLength());
    MOMENTUM_Init();
    STATS_Init();
    MATCHLOG_Start();
    // The log names the two teams the match was set up with.
    char cities[2][sizeof s.team[0].city + 1] = {};
    // The buffers are zero-filled and one byte longer than the city field, so a name that fills
    // the whole field still ends in a zero when printed.
    for (int side = 0; side < 2; ++side) std::memcpy(cities[side], s.team[side].city, sizeof s.team[side].city);
    char teams[96];
    std::snprintf(teams, sizeof teams, "teams %d %d %s - %s", s.homeTeam, s.awayTeam, cities[0], cities[1]);
    // Logged at tick 0, the value MATCH_ResetBlock gave the tick counter.
    MATCHLOG_Text(0, teams);
    EVENTFILE_Start();
}

// Closes both logs, then releases the actors that InitAIObjects made. The match block is not
// cleared here; the next MATCH_InitRecords does that.
void MATCH_FreeRecords() {
    MATCHLOG_Stop();
    EVENTFILE_Stop();
    FreeAIObjects();
}

// Passing an earlier result as the seed chains several hashes into one. Adding, dropping or moving
// a field changes the result, so hashes stored before such a change no longer compare.
uint64_t MATCH_HashRecords(uint64_t seed) {
    Hasher h{seed};
    const MatchBlock& m = gMatch;
    h.i(m.seed);
    h.i(m.clockSeconds);
    h.i(m.clockTicks);
    h.i(m.period);
    h.i(m.stopped);
    h.i(gPlayCheck.whistle);
    h.i(m.clockHeld);
    h.i(m.shootout);
    h.i(m.endsSwapped);
    h.i(m.phase);
    h.i(m.slowClock);
    h.i(m.stoppageReason);
    h.i(m.lateHitPlayer);
    h.i(m.lateHitX);
    h.i(m.lateHitY);
    h.i(gPlayCheck.callTeam);
    h.i(m.carrier);
    h.i(m.tick);
    h.i(m.postWhistleDelay);
    h.i(m.periodCount);
    h.i(m.shooterSide);
    h.i(m.shootoutAttempts);
    h.i(m.resultFlag);
    // Arrays go in as raw bytes without widening; their element type and length therefore do
    // affect the hash, unlike the scalars.
    h.bytes(m.wantedSlots, sizeof m.wantedSlots);
    h.bytes(m.actualSlots, sizeof m.actualSlots);
    h.bytes(m.wantedCodes, sizeof m.wantedCodes);
    h.bytes(m.actualCodes, sizeof m.actualCodes);
    h.bytes(m.stars, sizeof m.stars);
    h.i(m.faceoff.spot);
    h.i(m.faceoff.state);
    h.i(m.faceoff.ticks);
    h.i(m.faceoff.count);
    h.i(m.draw.winner);
    // The flow code continues from the running value and hands it back, so its state takes this
    // place in the sequence.
    h.h = MATCH_HashFlow(h.h);
    for (const MatchPlayer& p : gPlayers) {
        h.i(p.aiState);
        h.i(p.stickHand);
        h.i(p.index);
        h.i(p.teamSide);
        h.bytes(p.ratings.effective, sizeof p.ratings.effective);
        h.bytes(p.ratings.base, sizeof p.ratings.base);
        h.i(p.ratings.ratingsDirty);
        h.bytes(p.ratings.traits, sizeof p.ratings.traits);
        h.bytes(p.attr4, sizeof p.attr4);
        h.i(p.clutch);
        h.i(p.signedAttr);
        h.i(p.presence);
        h.i(p.seatState);
        h.i(p.removed);
        h.i(p.energy);
        h.i(p.line);
        h.i(p.lateBoost);
        h.i(p.statsHits);
        h.i(p.statsShotsAgainst);
        h.i(p.statsSaves[0]);
        h.i(p.statsSaves[1]);
        h.i(p.attackY);
        h.i(p.positionCode);
    }
    for (const MatchTeam& t : gTeams) {
        h.i(t.side);
        h.i(t.onIceLimit);
        h.bytes(t.tactics, sizeof t.tactics);
        h.i(t.penaltyByte);
        h.i(t.shotsOnGoal);
        h.i(t.goals);
        h.i(t.shootoutGoals);
        h.i(t.lastTouch);
        h.i(t.assistCandidate1);
        h.i(t.assistCandidate2);
        h.i(t.ratingMods[0]);
        h.i(t.ratingMods[1]);
        h.i(t.goalieOfRecord);
        h.i(t.goalie);
        h.i(t.hitVictim);
        h.i(t.hitLeader);
        h.i(t.bestHits);
        h.i(t.pullState);
        h.i(t.pullPending);
        h.i(t.pullForDelayed);
        h.i(t.push);
        h.i(t.pullForFaceoff);
        h.i(t.defencePair);
        h.bytes(t.lineTable, sizeof t.lineTable);
        h.bytes(t.penaltyState, sizeof t.penaltyState);
        h.i(t.currentLine);
    }
    // Skipped while no actors are allocated, so the hash can also be taken then.
    if (gActors)
        for (int n = 0; n < ACTOR_COUNT; ++n) {
            const Actor& a = gActors[n];
            h.i(a.index);
            h.i(a.attackDir);
            h.i(a.side);
            h.i(a.user);
            h.i(a.frozen);
            h.i(a.idle);
            h.i(a.active);
            h.i(a.puckDistance);
            h.i(a.seated);
            h.i(a.seatedToo);
            h.i(a.possessionFlag);
            h.i(a.holder);
            // A missing action state counts as flags 0, and a missing trajectory below adds
            // nothing at all.
            h.i(a.actionState ? a.actionState->flags : 0);
            if (a.trajectory) {
                h.i(a.trajectory->m_roundedX);
                h.i(a.trajectory->m_roundedY);
                h.f(a.trajectory->m_speed);
                h.f(a.trajectory->m_facing);
            }
        }
    return h.h;
}
