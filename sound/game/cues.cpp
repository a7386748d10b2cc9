// The sound cue of each game event: crowd noise and reactions, module
// events placed where the puck or the player is, organ stings and camera
// flashes, and the presentation side effects the game keeps in this column
// (the challenges, the match summary). The answer to the match stays the one
// it relies on (0x5C000000 | id), and the last call is kept for its tests.
#include "sound/services.h"

#include "arena/camera/camman.h"
#include "arena/crowd/crowd.h"
#include "arena/objects/lamps.h"
#include "arena/puck/puck.h"
#include "arena/scene/arena.h"
#include "arena/scoreboard/scoreboard.h"
#include "broadcast/services.h"
#include "frontend/services.h"
#include "match/clock/clock.h"
#include "match/flow/flow.h"
#include "match/pass/pass.h"
#include "match/gevent/gevent.h"
#include "match/log/matchlog.h"
#include "match/move/celebration.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/run/runstate.h"
#include "match/state/state.h"
#include "match/stats/stats.h"
#include "match/tuning/tuning.h"
#include "platform/dsound/dsound.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sound/game/aud.h"
#include "sound/game/internal.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace {

AudGameEventCall g_last{-1, -1, -1, 0, 0, {}};
int g_count;

constexpr int kPuck = 46;
// Where a source lies when its actor is not on the rink (tests, the
// referee's events): in front of the listener, at a middle distance.
constexpr int32_t kAngle = 0, kDistance = 120;

int rnd(int n) { return aud::random(n); }

void play(int event) { AUD_PlayEvent(event); }
void play(int event, std::initializer_list<int32_t> words) {
    AUD_PlayEvent(event, int(words.size()), words.begin());
}

// The angle and distance of an actor (the puck is 46) from the listener.
struct Source {
    int32_t angle = kAngle, distance = kDistance;
};
Source source_of(int actor) {
    Source s;
    if (!gActors || actor < 0 || actor >= ACTOR_COUNT || !gActors[actor].trajectory) return s;
    const CVector3& p = gActors[actor].trajectory->m_position;
    int angle = 0, distance = 0;
    AUD_GetSourceAngleDistance(p.x, p.y, p.z, &angle, &distance);
    s.angle = angle, s.distance = distance;
    return s;
}

float (*g_speed)() = nullptr;

// The puck's speed in miles an hour.
int puck_mph() {
    const float unitsPerTick = g_speed ? g_speed() : GEVENT_PuckSpeed();
    return int(unitsPerTick * 108000.0f / 253440.0f);
}
int intensity(int event) { return AUD_EventIntensity(puck_mph(), event); }

// A module event placed at the puck with its speed's force.
void at_puck(int event) {
    const Source p = source_of(kPuck);
    play(event, {p.angle, intensity(event), p.distance});
}

void crowd(float x) { CROWD_React(x); }
void crowd_standing(float x) {
    CROWD_React(x);
    CROWD_SetStanding(x);
}

bool is_goalie(int player) { return player >= 0 && player % 20 > 17; }

// The side of the event's player (0 home, 1 away), -1 none.
int side_of(const AudGameEventCall& c) { return c.player >= 0 && c.player < 40 ? c.player / 20 : -1; }

// How far up the ice the puck lies in a player's attacking frame (world
// units, his own goal line at -4272); 0 when unknown.
float attack_y(int player) {
    if (!gActors || player < 0 || player >= 40 || !gActors[kPuck].trajectory) return 0.0f;
    const float y = gActors[kPuck].trajectory->m_position.z;
    return gActors[player].attackDir ? y : -y;
}
constexpr float kUnitsPerFoot = 48.0f;
constexpr float kGoalLine = 4272.0f;

// A shot at goal: its crack by the shot's class (1-4), a goalie's own clear
// as his pass; one from close in front of the net draws a gasp first.
void shot(const AudGameEventCall& c) {
    const float y = attack_y(c.player), out = kGoalLine - y;
    if (y != 0.0f && out >= 240.0f && out <= 480.0f) {
        play(1);
        crowd(0.3f);
    }
    const Source p = source_of(kPuck);
    if (is_goalie(c.player)) {
        play(28, {p.angle, intensity(28), p.distance, 1});
        return;
    }
    static const int kShot[4] = {20, 28, 53, 101};
    const int event = kShot[std::clamp(c.b - 1, 0, 3)];
    play(event, {p.angle, intensity(event), p.distance});
}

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

// A goal: the home crowd's roar and horn with sting 19, or the quiet
// groan of an away goal with sting 17; the crowd levels mirror each other.
void goal(const AudGameEventCall& c) {
    if (gGameSettings.gameMode != 4) ARENA_SetCameraFlashes(0.09f);
    const int side = c.context[4] & 0xFF;
    if (side == 1) {
        play(10);
        AUD_SetCrowdLevels(100, 500);
        crowd_standing(0.1f);
        DITTY_Play(17);
    } else {
        crowd_standing(0.9f);
        play(5);
        AUD_SetCrowdLevels(500, 100);
        play(84, {rnd(200)});
        play(61);
        DITTY_Play(19);
    }
    if (MATCHLOG_IsOpen()) {
        int home = 0, away = 0;
        AUD_CrowdLevels(&home, &away);
        char text[64];
        std::snprintf(text, sizeof text, "sound goal %d crowd %d %d sting %d", side, home, away, DITTY_LastCategory());
        MATCHLOG_Text(gMatch.tick, text);
    }
    goal_challenges(c);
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

// The organ plays into the last period, a close finish, or while a side leads.
bool tune_time() {
    const int diff = gTeams[0].goals - gTeams[1].goals;
    if (gMatch.period == 3 || diff != 0) return true;
    return gMatch.period == 2 && (diff == 1 || diff == -1) && gMatch.clockSeconds < 90;
}

void upkeep() {
    if (rnd(400) == 0) play(84, {rnd(400)});
    uint32_t t = aud::now();
    if (!g_tune.known) {
        g_tune = TuneClock{t, t, 0, true};
        return;
    }
    if (AUD_ArenaTunePlaying()) {
        if (!MATCH_IsPlayStopped() && t - g_tune.started >= g_tune.span) {
            AUD_StopArenaTune();
            g_tune.stopped = t;
        }
    } else if (tune_time() && t - g_tune.stopped > 60 * 120) {
        AUD_StartArenaTune(AUD_HomeArena());
        g_tune.started = t;
        g_tune.span = uint32_t(10 + rnd(5)) * 120;
    }
    if (rnd(400) == 0) play(85);
}

// A possession streak: the crowd warms to a side that keeps the puck, and
// cheers it on past 100 ticks (once a streak).
struct Streak {
    int side = -1, ticks = 0;
};
Streak g_streak;

void streak() {
    const int h = aud::holder();
    const int side = h < 0 ? -1 : h / 20;
    if (side < 0 || side != g_streak.side) {
        g_streak = Streak{side, 0};
        return;
    }
    ++g_streak.ticks;
    if (g_streak.ticks == 60 || g_streak.ticks == 90) crowd(g_streak.ticks == 60 ? 0.25f : 0.3f);
    if (g_streak.ticks == 101) {
        play(7);
        crowd(0.4f);
    }
}

int boxed(int side) {
    int n = 0;
    for (int i = 0; i < 20; ++i) n += gPlayers[side * 20 + i].seatState == 3;
    return n;
}

// The sting of a stoppage by its type: penalties, icing, the home club's
// own now and then, the last minute of a close game.
void stoppage_sting(const AudGameEventCall& c) {
    const int type = c.a;
    if (type == -1) {
        DITTY_Play(10);
        return;
    }
    if (type == 7 || MATCH_EvaluateEnd() == 0) return;
    // The match's own event: drawn from the presentation generator, which
    // only the game tick moves.
    if (type == 1 || PRAND_Next() % 20 == 0) {
        GEVENT_Raise(4, nullptr, nullptr, 0, 0);
        return;
    }
    int category = 18;
    if (type == 8) {
        category = 34;
    } else if (type >= 17 && type <= 41 && rnd(10) >= 7) {
        const int home = boxed(0), away = boxed(1);
        category = home > away ? 28 : away > home ? 30 : 18;
    }
    const int arena = AUD_HomeArena();
    static const int kClub[30] = {0,  2,  3,  4,  7,  5,  8,  9,  6,  11, 12, 13, 16, 20, 22,
                                  21, 23, 24, 25, 26, 27, 29, 31, 32, 36, 35, 37, 39, 41, 42};
    if (arena < 30 && rnd(25) == 0) category = kClub[arena];
    if (gMatch.period == 2 && gTeams[1].goals < gTeams[0].goals && gMatch.clockSeconds < 60) category = 40;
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

// Events 178: the puck off the post, the glass, the boards and the rest by
// kind; a slap above 100 mph has its own crack.
void puck_hits(const AudGameEventCall& c) {
    static const int kKind[7] = {79, 62, 24, 54, 32, 100, 78};
    const int kind = c.a > 0 ? c.a % 7 : 0;
    const Source p = source_of(kPuck);
    if (puck_mph() > 100) {
        play(107, {kind, p.angle});
        return;
    }
    const int event = kKind[kind];
    play(event, {p.angle, intensity(event), kind});
    play(side_of(c) == 0 ? 14 : 1);
}

// Body contact: the thud by its force, and the crowd's reaction.
void contact(const AudGameEventCall& c, int event) {
    const Source s = source_of(c.player);
    play(event, {s.angle, AUD_LevelCurve(c.b >> 16), s.distance});
    crowd(0.6f);
    AUD_CrowdReaction(c.player);
}

// The stoppage's label under the score clock, by the whistle's reason
// (event 50) or the penalty's code (event 52).
void stoppage_label(const AudGameEventCall& c) {
    int event = -1;
    if (c.id == 50) {
        switch (c.a) {
        case 4: event = 9; break;
        case 5: event = 6; break;
        case 6: event = 10; break;
        case 10: event = 11; break;
        case 37: event = 8; break;
        default: break;
        }
    } else if (c.a == 37) {
        event = 8;
    } else if (c.a > 16) {
        event = 13;
    }
    if (event >= 0) OVMAN_PostEvent(event, 0, 0);
}

// A side's new line is shown to the users who play it, while the period runs.
void line_box(int side) {
    if ((side == 0 || side == 1) && USER_GetSideUserCount(side) > 0 && CLOCK_GetSeconds() > 0)
        OVMAN_PostEvent(side == 0 ? 17 : 18, 0, 0);
}

// While the match is recorded to a WAVE file, the log places the moments a
// listener checks (shots, goals, whistles and stoppages) in the recording;
// the log's ticks cannot, as they rewind at every faceoff.
void mark_in_recording(int id) {
    if (id != 5 && id != 6 && id != 9 && id != 50 && id != 70 && id != 94) return;
    if (!MATCHLOG_IsOpen()) return;
    const uint64_t frames = plat::dsound::null_wave_frames();
    if (frames == 0) return;
    char text[64];
    std::snprintf(text, sizeof text, "wav %llu cue %d", static_cast<unsigned long long>(frames), id);
    MATCHLOG_Text(gMatch.tick, text);
}

void cue(const AudGameEventCall& c) {
    mark_in_recording(c.id);
    summary(c);
    const int side = side_of(c);
    switch (c.id) {
    case 5:
        if (side == 0) {
            crowd(0.7f);
        } else {
            // A visitors' shot late in a period still draws a gasp.
            if (aud::player_value(c.player) > aud::clock_value()) play(1);
            crowd(0.1f);
        }
        break;
    case 6: goal(c); break;
    case 9: play(21, {0, 500, 0}); break;
    case 10: {
        // The drop: no more celebrating the last goal, its lamp out.
        gGoalCelebration.ClearFlags();
        ARENA_ClearGoalLamp();
        const Source p = source_of(kPuck);
        play(74, {p.angle, p.distance});
        break;
    }
    case 12: ARENA_SetCameraFlashes(0.04f); break;
    case 14: ARENA_SetCameraFlashes(0.001f); break;
    case 17: line_box(c.a); break;
    case 19: {
        const Source s = source_of(c.player);
        play(52, {s.angle, intensity(52), c.player, is_goalie(c.player)});
        break;
    }
    case 20: {
        // A pass gone astray in the passer's own end (30 feet back from
        // centre: inside his blue line) has the crowd gasp.
        const int passer = c.other >= 0 ? c.other : c.player;
        if (!PASS_IsOneTimerPending() && attack_y(passer) / kUnitsPerFoot < -30.0f) play(84, {rnd(200)});
        break;
    }
    case 23:
        // A period starts on clean ice: no trail from where the puck was,
        // the lamps out, the scoreboard drawn anew.
        SCOREBOARD_Invalidate();
        RMResetPuckTrail();
        ARENA_ClearReflectionsAndLamps();
        break;
    case 22: CHAL_OnEvent22(side, 1); break;
    case 25:
        // The faceoff's challenge belongs to the statistics column, which
        // has counted it by now.
        CHAL_OnEvent25(side);
        if (side == 0) {
            crowd(0.2f);
        } else {
            if (rnd(3) == 0) play(14);
            crowd(0.45f);
        }
        break;
    case 26: play(rnd(2) ? 12 : 1); break;
    case 27: {
        const Source s = source_of(c.player);
        play(52, {s.angle, 1000, c.player, is_goalie(c.player)});
        break;
    }
    case 32:
        if (gTeams[0].goals != gTeams[1].goals) {
            if (side == 1) {
                play(10);
                crowd(0.1f);
            } else {
                crowd(0.5f);
            }
        }
        break;
    case 33: play(3); crowd(0.8f); break;
    case 37: upkeep(); break;
    case 39: at_puck(78); break;
    case 41:
        if (gTeams[0].goals >= gTeams[1].goals) {
            play(14);
            crowd(0.45f);
        } else {
            play(13);
            crowd(0.1f);
        }
        break;
    case 46:
        play(1);
        crowd(0.1f);
        if (side >= 0) UGIMAN_ShowPlayerCaption(side, c.player % 20);
        if (side == 1) play(13);
        break;
    case 50: case 52: stoppage_label(c); break;
    case 98: OVMAN_PostEvent(4, 0, 0); break;
    case 100: OVMAN_PostEvent(5, 0, 0); break;
    case 99: case 101: OVMAN_PostEvent(14, 0, 0); break;
    case 157:
        // A side's line-change box when its line's energy fell past a
        // level (the context's word per side; 4096 is a fresh line).
        if (c.context[0] != 0 && c.context[0] != 4096) OVMAN_PostEvent(15, 0, 0);
        if (c.context[1] != 0 && c.context[1] != 4096) OVMAN_PostEvent(16, 0, 0);
        break;
    case 49:
        if (c.a >= 19) OVMAN_PostEvent(12, 0, 0);
        if (side == 1) {
            play(14);
            crowd(0.7f);
        } else {
            play(rnd(2) ? 13 : 10);
            crowd(c.a == 37 ? 0.8f : 0.1f);
        }
        if (c.a >= 19 && c.player >= 0 && c.player < 40) CHAL_OnPenalty(side, c.player % 20, 0);
        break;
    case 63:
        if (!MATCH_IsPlayStopped() && (gGameSetup.setup.rules & 0x8000)) {
            play(8);
            CROWD_SetStanding(1.0f);
            crowd(0.8f);
        }
        break;
    case 64: crowd(0.8f); play(121); break;
    case 65:
        AUD_StopArenaTune();
        // The period's end: the green lamps, out again when the next starts.
        ARENA_LightEndLamps();
        if (MATCH_EvaluateEnd() == 0) {
            // The game's end; the home crowd groans at a loss, as at the
            // final whistle's own cue (67).
            play(51);
            if (gTeams[0].goals < gTeams[1].goals) play(10);
        } else {
            play(61);
            play(14);
        }
        CHAL_OnEvent65();
        break;
    case 156: streak(); break;
    case 195: AUD_ForgetPresentation(); break;
    case 66: play(14); CHAL_OnGameEnd(MATCH_IsShootoutOrOver() ? 1 : 0); break;
    case 67:
        AUD_StopArenaTune();
        if (gTeams[0].goals > gTeams[1].goals) {
            play(6);
            AUD_SetCrowdLevels(500, 100);
        } else {
            play(gTeams[1].goals - gTeams[0].goals < 4 ? 13 : 10);
            AUD_SetCrowdLevels(100, 500);
        }
        CHAL_OnGameEnd(MATCH_IsShootoutOrOver() ? 1 : 0);
        break;
    case 68: case 77: case 78: case 79: case 109: case 111: contact(c, 45); break;
    case 70: shot(c); break;
    case 74: play(106, {source_of(c.player).angle, c.player}); break;
    case 76: contact(c, 47); break;
    case 80: play(1); at_puck(38); play(rnd(2) ? 1 : 12); break;
    case 92: {
        const Source p = source_of(kPuck);
        play(76, {p.angle, 0, p.distance});
        break;
    }
    case 94: {
        crowd(0.8f);
        DITTY_FadeOut();
        const Source p = source_of(kPuck);
        play(21, {p.angle, 1000, p.distance});
        break;
    }
    case 118:
        if (side == 0) {
            play(14);
            crowd(0.6f);
        } else {
            play(10);
            crowd(0.1f);
        }
        break;
    case 126: play(9); crowd(0.8f); if (rnd(10) == 0) DITTY_Play(15); break;
    case 127: play(9); break;
    case 131: play(36, {source_of(c.player).angle, rnd(1000), c.player, 2}); break;
    case 132:
        if (c.a == 2) {
            play(5);
            crowd(0.8f);
        } else if (c.a == 3) {
            play(10);
            crowd(0.1f);
        }
        CHAL_OnEvent132(side, c.player % 20, c.other >= 0 ? c.other % 20 : 20);
        break;
    case 137: if (c.player >= 0 && c.player < 20) play(14); else play(rnd(2) ? 13 : 10); break;
    // The game camera's auto-zoom: in on a hard slap shot and on a carrier
    // flattened, out again when the moment has passed.
    case 159: CAMMAN_StartZoom(0, 1 + rnd(2)); break;
    case 167: CAMMAN_StartZoom(0, 5); break;
    case 160: case 162: case 164: case 166: case 168: CAMMAN_EndZoom(0); break;
    case 176: stoppage_sting(c); break;
    case 177: DITTY_FadeOut(); break;
    case 178: puck_hits(c); break;
    case 179: DITTY_Play(10); play(6); break;
    case 184:
        if (c.a > 5) {
            crowd(0.6f);
            AUD_CrowdReaction(c.player);
        }
        break;
    case 186: at_puck(c.a > 168 ? 42 : c.a >= 24 ? 44 : 43); break;
    case 190:
        play(102, {source_of(c.player).angle, c.player});
        crowd(0.6f);
        AUD_CrowdReaction(c.player);
        play(1);
        CHAL_OnEvent190(side);
        break;
    case 191: CHAL_OnEvent191(c.a == 0 || c.a == 1 ? c.a : side, 1); break;
    case 192: at_puck(41); break;
    case 193: at_puck(40); break;
    case 194: play(77, {c.a}); break;
    case 200: {
        const Source s = source_of(c.player);
        play(28, {s.angle, intensity(28), s.distance, is_goalie(c.player)});
        break;
    }
    default: break;
    }
}

} // namespace

void aud::reset_cues() {
    g_tune = TuneClock{};
    g_streak = Streak{};
}

void AUD_SetPuckSpeedSource(float (*unitsPerTick)()) { g_speed = unitsPerTick; }

int32_t AUD_GameEventCue(const AudGameEventCall& call) {
    g_last = call;
    ++g_count;
    // What the statistics column does not count yet, the challenges count here.
    CHAL_NoteGameEvent(call.id, call.player, call.other, call.a, call.b, call.context);
    cue(call);
    return AUD_CUE_ANSWER | int32_t(call.id);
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
