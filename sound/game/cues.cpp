// The sound cue of each game event: crowd, module events and stings. The
// answer to the match stays the one it relies on (0x5C000000 | id), and the
// last call is kept for its tests.
#include "sound/services.h"

#include "frontend/services.h"
#include "match/records/records.h"
#include "match/run/runstate.h"
#include "match/state/state.h"
#include "match/stats/stats.h"
#include "sound/game/aud.h"
#include "sound/game/internal.h"

#include <initializer_list>

namespace {

AudGameEventCall g_last{-1, -1, -1, 0, 0, {}};
int g_count;

// Where the event's source lies is not handed over with the call yet: it
// plays in front of the listener, at a middle distance, at a middle force.
constexpr int32_t kAngle = 0, kDistance = 120, kIntensity = 600;

int rnd(int n) { return aud::random(n); }

void play(int event) { AUD_PlayEvent(event); }
void play(int event, std::initializer_list<int32_t> words) {
    AUD_PlayEvent(event, int(words.size()), words.begin());
}
void positional(int event) { play(event, {kAngle, kIntensity, kDistance}); }

// The side of the event's player (0 home, 1 away), -1 none.
int side_of(const AudGameEventCall& c) { return c.player >= 0 ? c.player / 20 : -1; }

// The goal's facts for the challenges; what the match does not tell yet (a
// rebound, a deflection, a rush, the blue line) counts as not so.
void goal_challenges(const AudGameEventCall& c) {
    if (c.a == 0 || c.player < 0 || c.player >= 40) return;
    auto slot = [](int index) { return index >= 0 && index < 40 ? index % 20 : -1; };
    ChalGoalFacts f{};
    f.side = c.context[4] & 0xFF;
    f.scorer = c.player % 20;
    f.assist1 = slot(c.context[1]);
    f.assist2 = slot(c.context[2]);
    f.strength = int8_t(uint8_t(uint32_t(c.context[4]) >> 8));
    f.emptyNet = c.context[13];
    f.shootoutOrOver = MATCH_IsShootoutOrOver() ? 1 : 0;
    f.shootoutGoals = (f.side == 0 || f.side == 1) ? gTeams[f.side].shootoutGoals : 0;
    f.secondsLeft = gMatch.clockSeconds;
    CHAL_OnGoal(f);
}

void goal(const AudGameEventCall& c) {
    goal_challenges(c);
    int side = c.context[4] & 0xFF;
    if (side == 1) {
        play(10);
        AUD_SetCrowdLevels(100, 500);
        DITTY_Play(17);
    } else {
        play(5);
        AUD_SetCrowdLevels(500, 100);
        play(84, {rnd(200)});
        play(61);
        DITTY_Play(19);
    }
}

// Crowd and arena-tune upkeep while a player carries the puck: now and then
// a shout; every minute of carrying play the home arena's tune plays for a
// span of 10 to 14 seconds.
struct TuneClock {
    uint32_t started = 0, stopped = 0;
    uint32_t span = 0;
    bool known = false;
};
TuneClock g_tune;

void upkeep() {
    if (rnd(400) == 0) play(84, {rnd(400)});
    uint32_t t = aud::now();
    if (!g_tune.known) {
        g_tune = TuneClock{t, t, 0, true};
        return;
    }
    if (AUD_ArenaTunePlaying()) {
        if (t - g_tune.started >= g_tune.span) {
            AUD_StopArenaTune();
            g_tune.stopped = t;
        }
    } else if (t - g_tune.stopped > 60 * 120) {
        AUD_StartArenaTune(AUD_HomeArena());
        g_tune.started = t;
        g_tune.span = uint32_t(10 + rnd(5)) * 120;
    }
}

void stoppage_sting(const AudGameEventCall& c) {
    int type = c.a;
    if (type == -1) {
        DITTY_Play(10);
        return;
    }
    if (type == 7 || type == 1) return;
    int category = 18;
    if (type == 8)
        category = 34;
    else if (type >= 17 && type <= 41)
        category = rnd(10) < 7 ? 18 : 30;
    int arena = AUD_HomeArena();
    static const int kClub[30] = {0,  2,  3,  4,  7,  5,  8,  9,  6,  11, 12, 13, 16, 20, 22,
                                  21, 23, 24, 25, 26, 27, 29, 31, 32, 36, 35, 37, 39, 41, 42};
    if (arena < 30 && rnd(25) == 0) category = kClub[arena];
    DITTY_Play(category);
}

// The match's summary log: goals, penalties and period starts.
void summary(const AudGameEventCall& c) {
    auto place = [](int index) { return index >= 0 && index < 40 ? index % 20 : 255; };
    switch (c.id) {
    case 6: {
        if (c.a == 0 || c.player < 0 || c.player >= 40) break;
        const int strength = int8_t(uint8_t(uint32_t(c.context[4]) >> 8));
        const int flags = (strength > 0 ? 1 : strength < 0 ? 2 : 0) | (c.context[13] ? 4 : 0);
        SUMMARY_AddGoal(gMatch.clockSeconds, gMatch.periodCount, c.context[4] & 0xFF, place(c.player),
                        place(c.context[1]), place(c.context[2]), flags);
        break;
    }
    case 142:
        if (c.player < 0 || c.player >= 40) break;
        for (int i = 0; i < 5; ++i)
            if (c.context[i] != 0)
                SUMMARY_AddPenalty(gMatch.clockSeconds, gMatch.periodCount, c.player / 20, c.player % 20,
                                   c.context[i], c.context[5 + i]);
        break;
    case 23: SUMMARY_AddMarker(gMatch.periodCount, 0); break;
    default: break;
    }
}

void cue(const AudGameEventCall& c) {
    summary(c);
    switch (c.id) {
    case 5:
        if (side_of(c) != 0) play(1);
        break;
    case 6: goal(c); break;
    case 9: play(21, {0, 500, 0}); break;
    case 10: play(74, {kAngle, kDistance}); break;
    case 19: play(52, {kAngle, kIntensity, c.player, c.player % 20 > 17}); break;
    case 20: if (rnd(3) == 0) play(84, {rnd(200)}); break;
    case 22: CHAL_OnEvent22(side_of(c), 1); break;
    case 25:
        // The faceoff's challenge belongs to the statistics column, which
        // has counted it by now.
        CHAL_OnEvent25(side_of(c));
        if (side_of(c) == 1 && rnd(3) == 0) play(14);
        break;
    case 26: play(rnd(2) ? 12 : 1); break;
    case 27: play(52, {kAngle, 1000, c.player, c.player % 20 > 17}); break;
    case 33: play(3); break;
    case 37: upkeep(); break;
    case 39: play(78, {kAngle, kIntensity, kDistance}); break;
    case 46: play(1); if (side_of(c) == 1) play(13); break;
    case 49:
        if (side_of(c) == 0) play(14); else play(rnd(2) ? 13 : 10);
        if (c.a >= 19 && c.player >= 0 && c.player < 40) CHAL_OnPenalty(side_of(c), c.player % 20, 0);
        break;
    case 64: play(121); break;
    case 65: AUD_StopArenaTune(); play(61); CHAL_OnEvent65(); break;
    case 67: AUD_StopArenaTune(); play(61); CHAL_OnGameEnd(MATCH_IsShootoutOrOver() ? 1 : 0); break;
    case 66: play(14); CHAL_OnGameEnd(MATCH_IsShootoutOrOver() ? 1 : 0); break;
    case 68: case 77: case 78: case 79: case 109: case 111:
        play(45, {kAngle, AUD_LevelCurve(c.b >> 16), kDistance});
        break;
    case 70: {
        static const int kShot[4] = {20, 28, 53, 101};
        positional(kShot[(c.a > 0 ? c.a : 0) & 3]);
        break;
    }
    case 74: play(106, {kAngle, c.player}); break;
    case 76: play(47, {kAngle, 700, kDistance}); break;
    case 80: play(1); positional(38); break;
    case 92: play(76, {kAngle, 0, kDistance}); break;
    case 94: DITTY_FadeOut(); play(21, {kAngle, 1000, kDistance}); break;
    case 126: play(9); if (rnd(10) == 0) DITTY_Play(15); break;
    case 127: play(9); break;
    case 176: stoppage_sting(c); break;
    case 177: DITTY_FadeOut(); break;
    case 178: {
        static const int kKind[7] = {79, 62, 24, 54, 32, 100, 78};
        positional(kKind[(c.a > 0 ? c.a : 0) % 7]);
        break;
    }
    case 179: DITTY_Play(10); play(6); break;
    case 186: positional(c.a > 168 ? 42 : c.a >= 24 ? 44 : 43); break;
    case 132: CHAL_OnEvent132(side_of(c), c.player % 20, c.other >= 0 ? c.other % 20 : 20); break;
    case 190: play(102, {kAngle, c.player}); play(1); CHAL_OnEvent190(side_of(c)); break;
    case 191: CHAL_OnEvent191(c.a == 0 || c.a == 1 ? c.a : side_of(c), 1); break;
    case 192: positional(41); break;
    case 193: positional(40); break;
    case 194: play(77, {c.a}); break;
    case 200: play(28, {kAngle, kIntensity, kDistance, c.player % 20 > 17}); break;
    default: break;
    }
}

} // namespace

void aud::reset_cues() { g_tune = TuneClock{}; }

int32_t AUD_GameEventCue(const AudGameEventCall& call) {
    g_last = call;
    ++g_count;
    // What the statistics column does not count yet, the challenges count here.
    CHAL_NoteGameEvent(call.id, call.player, call.other, call.a, call.b, call.context);
    cue(call);
    return AUD_CUE_STANDIN | int32_t(call.id);
}

const AudGameEventCall& AUD_LastGameEventCue() {
    return g_last;
}

int AUD_GameEventCueCount() {
    return g_count;
}

void AUD_ResetGameEventCues() {
    g_last = AudGameEventCall{-1, -1, -1, 0, 0, {}};
    g_count = 0;
}
