/*
 * Decides whether a hit injures a player and carries the injury through the match. INJURY_CheckHit
 * gets a severity from INJURY_Roll, records it in gInjury and the player's set-up entry, raises
 * the events, then either substitutes him or calls a stoppage. INJURY_Tick later runs down his
 * clock and releases him if the injury was minor. The shared state field blocks any further injury
 * until INJURY_OnDrop clears it.
 */
#include "match/injury/injury.h"

#include "ai/team/team.h"
#include "broadcast/services.h"
#include "match/flow/flow.h"
#include "match/gevent/gevent.h"
#include "match/lineup/lineup.h"
#include "match/log/matchlog.h"
#include "match/penalty/penalty.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/run/runstate.h"
#include "match/state/state.h"
#include "match/stoppage/stoppage.h"
#include "shell/league/setup.h"

#include <cstdio>
#include <cstring>

// The arrays are indexed by player index, 0 to 39: twenty to a side, so player 27 is side 1, place
// 7.
InjuryRecord gInjury;

namespace {

// Handling kinds by severity, one of four drawn.
constexpr int kHandling[3][4] = {{1, 1, 1, 2}, {2, 2, 1, 3}, {3, 3, 2, 3}};

bool slots_changing() {
    for (int i = 0; i < SLOT_COUNT; ++i)
        if (gMatch.wantedSlots[i] != gMatch.actualSlots[i]) return true;
    return false;
}

SetupPlayerEntry& entry_of(const MatchPlayer* p) {
    return gGameSetup.setup.team[PLAYER_Side(p)].entries[PLAYER_Place(p)];
}

// The persistent bits: part 20-24, kind 25-27 (a minor's bit 26 at random).
void write_persistent(const MatchPlayer* p, int severity, int part) {
    uint32_t& w = entry_of(p).flags;
    // Severity 2 gives kind 3 and severity 3 gives kind 4. With part 5, severity 2 writes 5 << 20
    // | 3 << 25 = 0x06500000 and leaves the other flag bits as they were.
    uint32_t kind = severity == 1 ? (RAND_Next(2) ? 2u : 0u) : severity == 2 ? 3u : 4u;
    w = (w & ~INJURY_PERSISTENT_BITS) | (uint32_t(part & 31) << 20) | (kind << 25);
}

void hold_position(MatchPlayer* p) {
    if (PlayerAIRecord* ai = PLAYER_AI(p)) ai->lineChangeStep = 4;
}

} // namespace

void INJURY_Init() {
    std::memset(&gInjury, 0, sizeof gInjury);
    gInjury.captionVictim = gInjury.captionHitter = -1;
}

int INJURY_Roll(MatchPlayer* hit, int strength) {
    // These gates come before the draws below, so a hit they reject uses up none of them.
    if (gInjury.state || !hit || !SLOT_IsOnIce(hit) || strength <= 16 || slots_changing()) return 0;
    const int r = hit->ratings.effective[16];
    // A value of 60 passes on draws 0 to 20, about one hit in five; below 50 the left side is
    // negative and no hit passes.
    if (2 * r - 100 < RAND_Next(100)) return 0;
    if (RAND_Next(gFoulRules.injuryRate > 0 ? gFoulRules.injuryRate : 1) != 0) return 0;
    if (RAND_Next(100) < 50) return 1;
    // Half of the injuries are minor, 45 in 100 serious and 5 in 100 severe.
    return RAND_Next(100) < 10 ? 3 : 2;
}

int INJURY_CheckHit(Actor* hitterActor, Actor* hitActor, int strength) {
    MatchPlayer* hit = hitActor && hitActor->index < 40 ? hitActor->player : nullptr;
    MatchPlayer* hitter = hitterActor && hitterActor->index < 40 ? hitterActor->player : nullptr;
    if (!hit || MATCH_IsShootoutOrOver() || (gMatch.clockSeconds == 0 && gMatch.clockTicks == 0) ||
        !gFoulRules.injuries || gInjury.mustLeave[hit->index] || !TEAM_HasEnoughPlayers(hit))
        return 0;
    const int severity = INJURY_Roll(hit, strength);
    if (!severity) return 0;
    const int i = hit->index;
    gInjury.time[i] = 20 + RAND_Next(100);
    gInjury.part[i] = int((entry_of(hit).flags >> 18) & 31);
    GEVENT_Raise(46, hit, hitter, severity, gInjury.part[i]);
    gInjury.injuredFlag = 1;
    write_persistent(hit, severity, gInjury.part[i]);
    if (hitter) STORY_PostEvent(46, hitter->index, i);
    gInjury.mustLeave[i] = severity;
    ++gInjury.injuries;
    // A minor injury plays on in three draws of four, a serious one in one of four, and a severe
    // one never does.
    const int k = kHandling[severity - 1][RAND_Next(4)];
    // Set for play-on injuries too, so even without a stoppage no second injury can happen before
    // the next drop.
    gInjury.state = k;
    gInjury.handling[i] = k;
    char text[48];
    std::snprintf(text, sizeof text, "injury %d %d %d", i, severity, k);
    MATCHLOG_Text(gMatch.tick, text);
    if (k == 1) {
        // Play on: a teammate of his position takes his place.
        int slot = -1;
        // The slot is looked up before the substitution, while it still holds the injured player;
        // read again afterwards, it names his substitute.
        for (int n = 0; n < 12; ++n)
            if (gMatch.wantedSlots[n] == i) slot = n;
        // The substitute is shown in the inset.
        if (SLOT_Substitute(hit) && slot >= 0) DIR_ShowPlayerInsetBrief(gMatch.wantedSlots[slot]);
        STORY_PostEvent(47, i, 0);
        return 1;
    }
    MATCH_CallStoppage(hitActor, k == 2 ? 15 : 12);
    hold_position(hit);
    if (k == 2) DIR_ShowPlayerInsetBrief(i);
    // The caption's type is the kind read back from the set-up entry, so write_persistent must
    // have run; a hitter of -1 means none is known.
    INJURY_SetCaption(i, hitter ? hitter->index : -1, int(entry_of(hit).flags >> 25) & 7, gInjury.part[i]);
    STORY_PostEvent(46, i, 0);
    return 1;
}

void INJURY_Tick() {
    if (MATCH_IsShootoutOrOver() || (gMatch.clockSeconds == 0 && gMatch.clockTicks == 0) || !MATCH_IsPlayLive())
        return;
    // Passes only on a whole second divisible by ten, such as 4:30. It keeps no memory of the last
    // step, so a second call at the same clock reading would count twice.
    if (gMatch.clockTicks != 0 || (gMatch.clockSeconds % 60) % 10 != 0) return;
    for (int i = 0; i < 40; ++i) {
        if (gInjury.time[i] <= 0) continue;
        // Runs on only at the step that reaches 0; the test above then skips him, so his recovery
        // is announced once.
        if (--gInjury.time[i] > 0) continue;
        MatchPlayer* p = &gPlayers[i];
        const int severity = gInjury.mustLeave[i];
        UGIMAN_ShowInjuryCaption(i / 20, i % 20, gInjury.part[i], severity);
        GEVENT_Raise(173, p, nullptr, severity, gInjury.part[i]);
        gInjury.injuredFlag = 1;
        // Serious and severe injuries keep mustLeave after the clock runs out, which also bars
        // them from INJURY_CheckHit.
        if (severity == 1) {
            // A minor injury: cleared to play, he rests on the bench.
            gInjury.mustLeave[i] = 0;
            gInjury.handling[i] = 0;
            if (!SLOT_IsOnIce(p) && p->presence != 2 && p->presence != 3) {
                p->presence = 1;
                p->seatState = 1;
            }
            // Undoes hold_position only; a line change at another step is left alone.
            if (PlayerAIRecord* ai = PLAYER_AI(p); ai && ai->lineChangeStep == 4) ai->lineChangeStep = 0;
        }
        STORY_PostEvent(48, i, 0);
    }
}

// Clears the block on new injuries and nothing else: mustLeave and the clocks carry on.
void INJURY_OnDrop() {
    gInjury.state = 0;
}

int INJURY_GetInjuredFlag() {
    return gInjury.injuredFlag;
}
void INJURY_ClearInjuredFlag() {
    gInjury.injuredFlag = 0;
}
void INJURY_SetCaption(int victim, int hitter, int type, int part) {
    gInjury.captionVictim = victim, gInjury.captionHitter = hitter;
    gInjury.captionType = type, gInjury.captionPart = part;
}
void INJURY_ClearCaption() {
    INJURY_SetCaption(-1, -1, 0, 0);
}

int INJURY_IsMustLeave(const MatchPlayer* player) {
    return player && player->index < 40 ? gInjury.mustLeave[player->index] : 0;
}

// Returns the whole flags word, unmasked, or 0 for a null player or an index of 40 or more.
uint32_t INJURY_PersistentWord(const MatchPlayer* player) {
    return player && player->index < 40 ? entry_of(player).flags : 0;
}
