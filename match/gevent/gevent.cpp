/*
 * Runs each match event through one row of a table built at compile time. GEVENT_Raise logs the
 * event, then calls the filled cells in order: reaction, context, statistics, cue and analysis.
 * Reactions change match state and feed momentum, stories, camera and highlights, so the later
 * columns see the changed state. The context is a local block handed by pointer from column to
 * column and copied at the end for GEVENT_LastContext. The last counted goal and the energy levels
 * outlive a raise, which is why GEVENT_Reset belongs at match set-up. GEVENT_RaiseLivePlay issues
 * the per-tick events.
 */
#include "match/gevent/gevent.h"

#include "match/goalie/goalie.h"
#include "arena/services.h"
#include "broadcast/services.h"
#include "match/log/eventfile.h"
#include "match/log/matchlog.h"
#include "match/momentum/momentum.h"
#include "match/pass/pass.h"
#include "match/play/play.h"
#include "match/rand/rand.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "match/shot/play.h"
#include "match/penalty/penalty.h"
#include "match/pull/pull.h"
#include "match/state/state.h"
#include "match/stats/stats.h"
#include "match/tuning/tuning.h"
#include "shell/league/setup.h"
#include "sound/services.h"
#include "sys/print/print.h"
#include "sys/timer/timer.h"

#include <array>
#include <cmath>
#include <cstring>

namespace {

// Written by context_goal when a goal counts and handed out again by context_resume, so event 8
// repeats the last counted goal. Before the first goal its words are zero.
GameEventContext g_last_goal;
GameEventContext g_last_context;
// The average energy of each side at the previous event 157, against which the next one looks for
// a crossed level. 4096 is both the starting value and the value used for a side with nobody on
// the ice.
int g_energy_kept[2] = {4096, 4096};
int g_line_kept[2];
int g_highlight_setting;
bool g_highlights_suppressed;
// Set at the first bad id so that later ones stay silent; GEVENT_Reset leaves it alone.
bool g_reported_bad_id;

int side_of(const MatchPlayer* p) {
    return p ? PLAYER_Side(p) : -1;
}

int index_of(const MatchPlayer* p) {
    return p ? p->index : -1;
}

// Drops any side but 0 and 1. The reactions rely on this: they pass on an event argument, the -1
// of a missing player, or one minus a side without testing it first.
void momentum(int id, int side) {
    if (side == 0 || side == 1) MOMENTUM_AddEvent(id, side);
}

// Indices 0 to 39 are the two rosters of 20, so other objects earn no momentum here.
void momentum_player(int id, const MatchPlayer* p) {
    if (p && p->index < 40) momentum(id, side_of(p));
}

float puck_height() {
    return gPuck && gPuck->trajectory ? gPuck->trajectory->H() : 0.0f;
}

bool replay_running() {
    return REPLAY_GetMode() >= 2;
}

// The presentation draw for the highlight setting.
bool highlight_draw() {
    // Settings 0 and 4 answer without drawing, so they leave the random sequence where it was.
    // Otherwise the remainder 0 to 99 must be below the chance: with setting 1, 24 passes and 25
    // does not.
    int chance;
    switch (g_highlight_setting) {
    case 0: return false;
    case 1: chance = 25; break;
    case 3: chance = 75; break;
    case 4: return true;
    default: chance = 50; break;
    }
    return PRAND_Next() % 100 < chance;
}

// Rounds the speed first, then multiplies before dividing, and the integer division truncates: 100
// units a tick give 10800000 / 253440 = 42. The result first reaches 10 at 24 units and 51 at 120
// units.
int mph(float unitsPerTick) {
    return int(std::lround(unitsPerTick)) * 108000 / 253440;
}

// Splits the player index into team and roster place: 27 is entry 7 of team 1. Null, negative and
// 40 or higher give null, which the analysis column receives as a missing entry.
const SetupPlayerEntry* entry_of(const MatchPlayer* p) {
    if (!p || p->index < 0 || p->index >= 40) return nullptr;
    return &MATCH_SetupRecord().team[p->index / 20].entries[p->index % 20];
}

// Column 0: reactions.

void react_empty(MatchPlayer*, MatchPlayer*, int32_t, int32_t) {}

// The counters move before the test of a, so a raise with a equal to 1 still counts the shot and
// the save but brings no momentum, story or highlight. The goalie is credited only while his team
// names him as its goalie; the shooter's team gets its shot either way.
void react_shot_on_goal(MatchPlayer* shooter, MatchPlayer* goalie, int32_t a, int32_t) {
    MatchTeam* team = PLAYER_Team(shooter);
    if (team) team->shotsOnGoal += 1;
    MatchTeam* gteam = PLAYER_Team(goalie);
    bool onIce = goalie && gteam && gteam->goalie == goalie->index;
    if (onIce) {
        goalie->statsShotsAgainst += 1;
        goalie->statsSaves[0] += 1;
        goalie->statsSaves[1] += 1;
    }
    if (a == 1) return;
    if (shooter) {
        // Up to attackY 1412 the shot earns event 25, whatever its kind. Beyond that a one-timer
        // earns 12 and another shot 11.
        int id = shooter->attackY <= 1412 ? 25 : SHOT_WasOneTimer() ? 12 : 11;
        momentum_player(id, shooter);
    }
    if (!goalie || goalie->index >= 40) return;
    GoalieSaveInfo info = GOALIE_GetSaveInfo(goalie->index);
    // The order of these tests decides. A margin above 20 makes a big save, state 1 takes that
    // back, and a save kind other than 0 and 3 grants it again: margin 25 with state 1 and kind 0
    // is ordinary, with kind 10 it is big.
    bool bigSave = info.reactionMargin > 20;
    if (info.state == 1) bigSave = false;
    if (info.saveKind != 0 && info.saveKind != 3) bigSave = true;
    int gs = side_of(goalie);
    STORY_NoteEventPositions(1, index_of(shooter), goalie->index, -1, -1);
    STORY_PostEvent(gs == 0 ? 2 : 3, goalie->index, index_of(shooter));
    if (bigSave) {
        momentum(14, gs);
        STORY_PostEvent(gs == 0 ? 15 : 16, goalie->index, index_of(shooter));
    } else {
        momentum(40, gs);
        STORY_PostEvent(gs == 0 ? 17 : 18, goalie->index, index_of(shooter));
    }
    // The save highlight.
    if (g_highlights_suppressed || g_highlight_setting <= 0 || replay_running()) return;
    // The speed is tested before the draw, so a slow shot uses up no random number. Passing takes
    // at least 120 units a tick, since 119 still truncates to 50.
    if (mph(GEVENT_PuckSpeed()) <= 50 || !highlight_draw()) return;
    int value = 0, point = 0;
    if (!CHAR_FindFrameEvent(goalie->index, 6, &value, &point) || value != 2) return;
    // Only a save the move itself made: the puck at the part of him the
    // move's event names, not somewhere else on his body.
    Actor* ga = PLAYER_Actor(goalie);
    float at[3];
    if (!gPuck || !gPuck->trajectory || !GOALIE_BodyPoint(ga, point, at)) return;
    const CVector3& puck = gPuck->trajectory->m_position;
    const float dx = at[0] - puck.x, dh = at[1] - puck.y, dy = at[2] - puck.z;
    if (dx * dx + dh * dh + dy * dy > 36.0f * 36.0f) return;
    HIGHLIGHT_Queue(15, goalie->index, -1, gPuck->trajectory->X(), gPuck->trajectory->Y());
}

void react_goal(MatchPlayer* scorer, MatchPlayer* goalie, int32_t a, int32_t) {
    ARENA_LightGoalLamp(gPuck && gPuck->trajectory && gPuck->trajectory->Y() > 0 ? 1 : 0, TIMER_getticks());
    MatchTeam* team = PLAYER_Team(scorer);
    if (a != 0 && team) {
        CAM_NotifyGoal(gMatch.shootout, team->side, index_of(scorer), index_of(goalie));
        // A shootout goal stays out of the team's goals, so the score comparison below sees the
        // score as it stood before the shootout.
        if (!MATCH_InShootout()) team->goals += 1;
        int g = team->goals, h = TEAM_Other(team)->goals;
        int id;
        // Compares the score with this goal already added. 1-0 gives 2, 3-2 gives 1, 3-1 gives 3,
        // 2-2 gives 6, 2-3 gives 4, 1-3 gives 5, and a gap of three or more gives 0. The first
        // test must come first, or 1-0 would count as a plain one-goal lead.
        if (g + h == 1)
            id = 2;
        else if (g > h)
            id = g == h + 1 ? 1 : g == h + 2 ? 3 : 0;
        else if (g < h)
            id = g == h - 1 ? 4 : g == h - 2 ? 5 : 0;
        else
            id = 6;
        momentum(id, team->side);
        // A second momentum event for uneven sides, seen from the scorer: limits of 5 against 4
        // give 1 and event 7, 4 against 5 give -1 and event 9. Equal limits add nothing.
        int diff = int(team->onIceLimit) - int(TEAM_Other(team)->onIceLimit);
        if (diff == 1) momentum(7, team->side);
        else if (diff >= 2) momentum(8, team->side);
        else if (diff == -1) momentum(9, team->side);
        else if (diff <= -2) momentum(10, team->side);
    }
    if (gMatch.shootout && team) team->shootoutGoals += 1;
}

void react_15(MatchPlayer*, MatchPlayer*, int32_t a, int32_t) { momentum(44, a); }
void react_19(MatchPlayer* p, MatchPlayer*, int32_t, int32_t) { momentum_player(36, p); }
void react_20(MatchPlayer* p, MatchPlayer*, int32_t, int32_t) {
    if (!PASS_IsOneTimerPending()) momentum_player(35, p);
}
void react_22(MatchPlayer* p, MatchPlayer*, int32_t, int32_t) { momentum_player(37, p); }
void react_23(MatchPlayer*, MatchPlayer*, int32_t, int32_t) {
    if (MATCH_GetPeriod() > 0) {
        momentum(33, 0);
        momentum(33, 1);
    }
}
void react_25(MatchPlayer* p, MatchPlayer*, int32_t, int32_t) { momentum_player(29, p); }
void react_26(MatchPlayer* p, MatchPlayer*, int32_t, int32_t) { momentum_player(39, p); }
void react_27(MatchPlayer* p, MatchPlayer*, int32_t, int32_t) { momentum_player(46, p); }
void react_28(MatchPlayer* p, MatchPlayer*, int32_t, int32_t) {
    // A nested raise: event 17 runs through its whole row before event 28 goes on to its own
    // context column. Event 28 is logged first, and its context is the one GEVENT_LastContext
    // returns afterwards.
    GEVENT_Raise(17, nullptr, nullptr, side_of(p), 0);
}
void react_32(MatchPlayer* p, MatchPlayer*, int32_t, int32_t) {
    // The gain goes to the opposing side, and only when the player's own side is not callTeam.
    if (p && p->index < 40 && side_of(p) != gPlayCheck.callTeam) momentum(22, 1 - side_of(p));
}
void react_33(MatchPlayer* p, MatchPlayer*, int32_t, int32_t) {
    momentum_player(38, p);
    Actor* a = PLAYER_Actor(p);
    if (!a || !a->trajectory || std::fabs(a->trajectory->m_prevPosition.x) >= 1056.0f) return;
    if (replay_running() || g_highlights_suppressed) return;
    if (p->index >= 40) return;
    int mine = USER_GetSideUserCount(side_of(p)), theirs = USER_GetSideUserCount(1 - side_of(p));
    // Coverage is requested in two cases: neither side has more than one user and this player is
    // controlled by one, or there are no users at all. With two users on a side the camera is left
    // alone.
    bool single = mine <= 1 && theirs <= 1 && a->user >= 0;
    bool none = mine == 0 && theirs == 0;
    if (single || none) CAM_RequestPlayerCoverage(a->index, a->trajectory->X(), a->trajectory->Y());
}
void react_34(MatchPlayer* p, MatchPlayer*, int32_t, int32_t) { momentum_player(47, p); }
void react_35(MatchPlayer*, MatchPlayer*, int32_t, int32_t) {
    MatchPlayer* c = MATCH_GetCarrier();
    if (c) momentum_player(48, c);
}
void react_42(MatchPlayer* p, MatchPlayer*, int32_t, int32_t) {
    if (p) momentum_player(p->attackY >= 0 ? 25 : 24, p);
}
void react_46(MatchPlayer* p, MatchPlayer*, int32_t, int32_t) {
    if (p) momentum_player(RATING_IsStarPlayer(p) ? 20 : 19, p);
}
void react_49(MatchPlayer* p, MatchPlayer*, int32_t a, int32_t) {
    if (a < 17 || !p || p->index >= 40) return;
    momentum(26, side_of(p));
    STORY_PostEvent(side_of(p) == 0 ? 35 : 36, p->index, 0);
}
void react_50(MatchPlayer* p, MatchPlayer*, int32_t, int32_t) { momentum_player(23, p); }
void react_70(MatchPlayer* p, MatchPlayer*, int32_t, int32_t) {
    Actor* a = PLAYER_Actor(p);
    if (replay_running() || !a || !a->trajectory) return;
    HIGHLIGHT_NoteShooter(a->index, a->trajectory->X(), a->trajectory->Y(), gMatch.tick * 330u);
}
void react_77(MatchPlayer* p, MatchPlayer*, int32_t, int32_t) {
    Actor* a = PLAYER_Actor(p);
    // Only a hit after the whistle is kept, in phase 4 or 5. A later one overwrites the earlier,
    // and without a trajectory the player is replaced while the old position stays.
    if (!a || !MATCH_IsPlayStopped() || (gMatch.phase != 4 && gMatch.phase != 5)) return;
    gMatch.lateHitPlayer = int8_t(a->index);
    if (a->trajectory) {
        gMatch.lateHitX = int16_t(a->trajectory->m_roundedX);
        gMatch.lateHitY = int16_t(a->trajectory->m_roundedY);
    }
}
void react_97(MatchPlayer* p, MatchPlayer*, int32_t, int32_t) { momentum_player(41, p); }
void react_118(MatchPlayer*, MatchPlayer*, int32_t a, int32_t) { momentum(42, a); }
void react_127(MatchPlayer* p, MatchPlayer*, int32_t, int32_t) { momentum_player(49, p); }
void react_132(MatchPlayer*, MatchPlayer*, int32_t a, int32_t) {
    if (a == 2) momentum(28, 0);
    if (a == 3) momentum(28, 1);
}
void react_134(MatchPlayer*, MatchPlayer*, int32_t a, int32_t) { momentum(21, a); }
void react_146(MatchPlayer* p, MatchPlayer* other, int32_t, int32_t) {
    if (!other) momentum_player(27, p);
}

// The draw comes before the tests on the actors, so a hit by a user-controlled checker can use up
// a random number although it is never queued.
void try_hit_highlight(MatchPlayer* checker, MatchPlayer* victim) {
    if (g_highlights_suppressed || g_highlight_setting <= 0 || replay_running() || !highlight_draw()) return;
    Actor* a = PLAYER_Actor(checker);
    Actor* v = PLAYER_Actor(victim);
    if (!a || a->user >= 0 || !v || !a->trajectory) return;
    int value = 0, strength = 0;
    if (!CHAR_FindFrameEvent(a->index, 6, &value, &strength) || value != 3) return;
    // The two low bits of the rules word, 0 to 3, are the least strength that qualifies; with 0
    // any strength from zero up passes.
    if (strength < int(MATCH_SetupRecord().rules & 3)) return;
    HIGHLIGHT_Queue(15, a->index, v->index, a->trajectory->X(), a->trajectory->Y());
}

void react_big_hit(MatchPlayer* checker, MatchPlayer* victim, int32_t, int32_t) {
    if (!MATCH_IsPlayLive() || !checker || checker->index >= 40) return;
    try_hit_highlight(checker, victim);
    uint32_t w = uint32_t(checker->statsHits);
    // The word packs two counters: bits 0-4 wrap after 31 and bits 5-11 wrap after 127. Each is
    // masked by itself so that neither carries into its neighbour, and the bits from 12 up are
    // kept: 0x1021 becomes 0x1042.
    uint32_t low = (w + 1) & 0x1F, count = (((w >> 5) & 0x7F) + 1) & 0x7F;
    checker->statsHits = int32_t((w & ~0xFFFu) | count << 5 | low);
    MatchTeam* t = PLAYER_Team(checker);
    int s = t->side;
    t->hitVictim = int16_t(index_of(victim));
    STORY_NoteEventPositions(4, checker->index, index_of(victim), -1, -1);
    STORY_PostEvent(s == 0 ? 30 : 31, checker->index, index_of(victim));
    // The leader changes only on a strictly higher count, so a tie keeps the earlier one. The
    // story is posted when the lead passes to another player, not when the leader extends his own.
    if (int(count) > t->bestHits) {
        if (t->hitLeader != checker->index) {
            t->hitLeader = int16_t(checker->index);
            STORY_PostEvent(s == 0 ? 32 : 33, checker->index, 0);
        }
        t->bestHits = int32_t(count);
    }
}

void react_check(MatchPlayer* checker, MatchPlayer* victim, int32_t a, int32_t b) {
    if (victim && victim->index < 40 && RATING_IsStarPlayer(victim) && a > 2) momentum(18, side_of(victim));
    // One momentum event at most for the checker: b of 3 wins over b of 6, and the value of a
    // matters only when b is neither.
    if (b == 3)
        momentum_player(17, checker);
    else if (b == 6)
        momentum_player(16, checker);
    else if (a > 2)
        momentum_player(15, checker);
    if (a > 4 && MATCH_IsPlayLive()) try_hit_highlight(checker, victim);
}

void react_minute(MatchPlayer*, MatchPlayer*, int32_t, int32_t) {
    STORY_PostEvent(11, 0, 0);
    PUSH_Update();
}

// Column 1: context.

void context_goal(MatchPlayer* scorer, MatchPlayer* goalie, int32_t a, int32_t, GameEventContext* c) {
    MatchTeam* team = PLAYER_Team(scorer);
    // A held clock marks a penalty-shot or shootout attempt, for which both assists are written as
    // -1 even if the team still has assist candidates.
    bool attempt = gMatch.clockHeld != 0;
    c->w[GC_SCORER] = index_of(scorer);
    c->w[GC_ASSIST1] = !attempt && team ? team->assistCandidate1 : -1;
    c->w[GC_ASSIST2] = !attempt && team ? team->assistCandidate2 : -1;
    c->w[GC_GOALIE] = index_of(goalie);
    int side = team ? team->side : 0;
    int strength = team && !MATCH_InShootout() ? int(team->onIceLimit) - int(TEAM_Other(team)->onIceLimit) : 0;
    // The strength is cut to one byte before it is shifted, so a negative one cannot spill over
    // the side byte. Side 1 scoring with 4 against 5 gives 0xFF01; a reader must sign-extend byte
    // 1.
    c->w[GC_SIDE_STRENGTH] = int32_t(uint32_t(side & 0xFF) | uint32_t(uint8_t(int8_t(strength))) << 8);
    c->w[GC_HIGHSHOT] = puck_height() > 96.0f ? 1 : 0;
    c->w[GC_ATTEMPT] = attempt ? 1 : 0;
    Actor* ga = PLAYER_Actor(goalie);
    if (ga && ga->trajectory && gPuck && gPuck->trajectory) {
        float dx = ga->trajectory->X() - gPuck->trajectory->X();
        float dy = ga->trajectory->Y() - gPuck->trajectory->Y();
        c->w[GC_GOALIEFAR] = dx * dx + dy * dy > 720.0f * 720.0f ? 1 : 0;
    }
    c->w[GC_GOALIESTATE] = goalie && GOALIE_GetSaveInfo(goalie->index).goalieTest ? 1 : 0;
    int speed = mph(GEVENT_PuckSpeed());
    c->w[GC_SLOWPUCK] = speed < 10 ? 1 : 0;
    c->w[GC_PUCKSPEED] = speed;
    if (team && team->goalie >= 0)
        c->w[GC_EXTRA] = 0;
    else
        c->w[GC_EXTRA] = team && TEAM_Other(team)->pullState ? 1 : 2;
    c->w[GC_EMPTYNET] = goalie ? 0 : 1;
    // With a equal to 0 the context is filled for the later columns, but no caption is shown and
    // the kept goal is not replaced.
    if (a != 0) {
        // The flags combine: 1 for more players than the other side, 2 for fewer, 4 for no goalie.
        // A short-handed goal into an empty net gives 6.
        int flags = (strength > 0 ? 1 : strength < 0 ? 2 : 0) | (goalie ? 0 : 4);
        if (!MATCH_InShootout() && scorer) {
            // The caption takes roster places, so index 27 becomes 7, and 2328 is passed where
            // there is no assist.
            auto place = [](int i) { return i < 0 ? 2328 : i % 20; };
            UGIMAN_ShowGoalCaption(side, scorer->index % 20, place(c->w[GC_ASSIST1]), place(c->w[GC_ASSIST2]), flags,
                                   gMatch.clockSeconds);
        }
        g_last_goal = *c;
    }
    STORY_NoteEventPositions(5, c->w[GC_SCORER], c->w[GC_ASSIST1], c->w[GC_ASSIST2], c->w[GC_GOALIE]);
}

void context_resume(MatchPlayer*, MatchPlayer*, int32_t, int32_t, GameEventContext* c) {
    *c = g_last_goal;
}

void context_penalty(MatchPlayer* p, MatchPlayer*, int32_t, int32_t, GameEventContext* c) {
    if (!p) return;
    for (const PendingPenalty& e : gPendingPenalties) {
        // The owner is stored as the player index plus one. There is no early exit, so with
        // several entries for one player the last one fills the words: offences in 0-3, severities
        // in 5-8, and word 4 stays zero.
        if (e.owner != p->index + 1) continue;
        for (int i = 0; i < 4; ++i) {
            c->w[i] = e.offence[i];
            c->w[5 + i] = e.severity[i];
        }
    }
}

// Reports in one word for each side when the average energy of its players on the ice crosses a
// level since the previous call; zero means no crossing. The averages are kept between calls, so
// it depends on being raised steadily.
void context_energy(MatchPlayer*, MatchPlayer*, int32_t, int32_t, GameEventContext* c) {
    for (int side = 0; side < 2; ++side) {
        int sum = 0, n = 0;
        for (int i = side * 20; i < side * 20 + 20; ++i) {
            const Actor* a = gActors ? &gActors[i] : nullptr;
            if (!a || !a->active || !ACTOR_IsOnIce(a)) continue;
            sum += gPlayers[i].energy;
            ++n;
        }
        int now = n ? sum / n : 4096;
        int line = gTeams[side].currentLine;
        // After a line change the old average belonged to other players. Taking the new one as the
        // previous value makes the difference zero, so the change itself reports nothing.
        if (line != g_line_kept[side]) g_energy_kept[side] = now;
        int before = g_energy_kept[side];
        // The first matching test wins. From 2300 to 3200 is a rise of 900 and gives 4096; from
        // 2200 to 1900 gives 2048; a drop from 3100 straight to 2000 gives 3072, not 2048.
        if (now - before > 819 && now > 3072)
            c->w[side] = 4096;
        else if (before > 3072 && now < 3072)
            c->w[side] = 3072;
        else if (before > 2048 && now < 2048)
            c->w[side] = 2048;
        else if (before > 819 && now < 819)
            c->w[side] = 819;
        g_energy_kept[side] = now;
        g_line_kept[side] = line;
    }
}

// Columns 3 and 4: the sound layer and the commentary.

int32_t cue(int id, MatchPlayer* p, MatchPlayer* o, int32_t a, int32_t b, GameEventContext* c) {
    AudGameEventCall call{id, index_of(p), index_of(o), a, b, {}};
    std::memcpy(call.context, c->w, sizeof call.context);
    return AUD_GameEventCue(call);
}

int32_t analysis(int id, MatchPlayer* p, MatchPlayer* o, int32_t a, int32_t b, GameEventContext* c,
                 const SetupPlayerEntry* pe, const SetupPlayerEntry* oe) {
    return PBP_AnalyseGameEvent(id, index_of(p), index_of(o), a, b, c->w, pe, oe);
}

// The table, built at compile time from the lists of which rows fill which cells.

constexpr int kNone[] = {1,   2,   11,  13,  16,  38,  40,  57,  59,  60,  61,  62,  81,  82,  83,  84,  85,
                         86,  87,  88,  89,  104, 105, 107, 108, 115, 116, 119, 120, 121, 122, 123, 124, 135,
                         138, 141, 147, 199};
// These rows get a cue cell and no analysis cell. An id must not also stand in kAnalysisOnly,
// since row_of would then leave both cells empty.
constexpr int kSoundOnly[] = {9,   12,  14,  17,  37,  48,  63,  92,  94,  98,  99,  100, 101, 103, 156, 159, 160,
                              161, 162, 163, 164, 165, 166, 167, 168, 176, 177, 178, 186, 191, 192, 193, 194, 195, 200};
constexpr int kAnalysisOnly[] = {0,   3,   4,   21,  24,  29,  30,  31,  36,  44,  47,  51,  53,  54,  56,  69,  72,
                                 90,  91,  93,  95,  96,  106, 110, 112, 113, 114, 117, 125, 129, 130, 133, 136, 139,
                                 140, 143, 144, 145, 148, 150, 151, 158, 169, 170, 171, 172, 173, 180, 181, 182, 183,
                                 185, 188, 196, 197, 198, 201, 202, 203};
// Independent of the other lists: a row here gets the statistics cell whatever it has for cue and
// analysis.
constexpr int kStatistics[] = {5,   6,   18,  19,  25,  43,  55,  58,  71,  74,
                               127, 142, 149, 152, 153, 154, 174, 175, 184, 187};

template <size_t N>
constexpr bool listed(const int (&ids)[N], int id) {
    for (int x : ids)
        if (x == id) return true;
    return false;
}

constexpr GeventReactFn react_of(int id) {
    switch (id) {
    case 5: return react_shot_on_goal;
    case 6: return react_goal;
    case 7: case 18: case 41: case 126: case 149: return react_empty;
    case 15: return react_15;
    case 19: return react_19;
    case 20: return react_20;
    case 22: return react_22;
    case 23: return react_23;
    case 25: return react_25;
    case 26: return react_26;
    case 27: return react_27;
    case 28: return react_28;
    case 32: return react_32;
    case 33: return react_33;
    case 34: return react_34;
    case 35: return react_35;
    case 42: return react_42;
    case 46: return react_46;
    case 49: return react_49;
    case 50: return react_50;
    case 70: return react_70;
    case 77: return react_77;
    case 97: return react_97;
    case 118: return react_118;
    case 127: return react_127;
    case 132: return react_132;
    case 134: return react_134;
    case 146: return react_146;
    case 184: return react_check;
    case 189: return react_minute;
    case 190: return react_big_hit;
    default: return nullptr;
    }
}

constexpr GeventContextFn context_of(int id) {
    switch (id) {
    case 6: return context_goal;
    case 8: return context_resume;
    case 142: return context_penalty;
    case 157: return context_energy;
    default: return nullptr;
    }
}

// An id in none of the three cue and analysis lists gets both cells, so a new event speaks and
// sounds unless it is listed. Event 6 has all five cells; event 17 has a cue alone.
constexpr GameEventRow row_of(int id) {
    GameEventRow r{react_of(id), context_of(id), nullptr, nullptr, nullptr};
    if (listed(kStatistics, id)) r.stats = STATS_GameEvent;
    if (listed(kNone, id)) return r;
    bool sound = !listed(kAnalysisOnly, id);
    bool speech = !listed(kSoundOnly, id);
    if (sound) r.cue = cue;
    if (speech) r.analysis = analysis;
    return r;
}

constexpr std::array<GameEventRow, GEVENT_COUNT> build_table() {
    std::array<GameEventRow, GEVENT_COUNT> t{};
    for (int id = 0; id < GEVENT_COUNT; ++id) t[size_t(id)] = row_of(id);
    return t;
}

constexpr std::array<GameEventRow, GEVENT_COUNT> kTable = build_table();

// These ids are kept out of both logs, which would otherwise gain several entries on each tick of
// live play.
bool per_tick(int id) {
    return id == 0 || id == 37 || id == 152 || id == 153 || id == 155 || id == 156 || id == 157;
}

} // namespace

const GameEventRow* GEVENT_Row(int id) {
    return id >= 0 && id < GEVENT_COUNT ? &kTable[size_t(id)] : nullptr;
}

int32_t GEVENT_Raise(int id, MatchPlayer* player, MatchPlayer* other, int32_t a, int32_t b) {
    const GameEventRow* row = GEVENT_Row(id);
    if (!row) {
        if (!g_reported_bad_id) PRINT_printf(4, "GEVENT_Raise: no game event %d\n", id);
        g_reported_bad_id = true;
        return 0;
    }
    if (!per_tick(id)) {
        MATCHLOG_Event(gMatch.tick, id, index_of(player), index_of(other), a, b);
        EVENTFILE_Event(gMatch.tick, id, index_of(player), index_of(other), a, b);
    }
    // The reaction runs before the context is built, so a goal is already in the team's score when
    // the later columns are called. The one context block then passes through them, and what one
    // handler writes the next can read.
    if (row->react) row->react(player, other, a, b);
    GameEventContext context{};
    if (row->context) row->context(player, other, a, b, &context);
    if (row->stats) row->stats(id, player, other, a, b, &context);
    int32_t sound = row->cue ? row->cue(id, player, other, a, b, &context) : 0;
    int32_t result = sound;
    // A filled analysis cell replaces the cue's answer even when it returns 0; the cue has still
    // been played.
    if (row->analysis) result = row->analysis(id, player, other, a, b, &context, entry_of(player), entry_of(other));
    g_last_context = context;
    return result;
}

int GEVENT_GetActorController(const MatchPlayer* p) {
    const Actor* a = PLAYER_Actor(p);
    if (a && a->user >= 0) return a->user;
    return p && p->index < 20 ? -1 : -2;
}

void GEVENT_RaiseLivePlay() {
    // Nothing is raised in a shootout or while play is stopped. Event 0 is also skipped when
    // nobody carries the puck, while the other five follow regardless.
    if (gMatch.shootout || MATCH_IsPlayStopped()) return;
    if (MatchPlayer* c = MATCH_GetCarrier()) GEVENT_Raise(0, c, nullptr, 0, 0);
    GEVENT_Raise(156, nullptr, nullptr, 0, 0);
    GEVENT_Raise(157, nullptr, nullptr, 0, 0);
    GEVENT_Raise(155, nullptr, nullptr, gMatch.period, gMatch.clockSeconds);
    GEVENT_Raise(152, nullptr, nullptr, 0, 0);
    GEVENT_Raise(153, nullptr, nullptr, 0, 0);
}

// The highlight setting and the suppression flag are not touched, so they carry over to the next
// match until their setters are called.
void GEVENT_Reset() {
    g_last_goal = {};
    g_last_context = {};
    g_energy_kept[0] = g_energy_kept[1] = 4096;
    g_line_kept[0] = g_line_kept[1] = 0;
}

const GameEventContext& GEVENT_LastContext() {
    return g_last_context;
}

void GEVENT_SetHighlightSetting(int setting) {
    g_highlight_setting = setting;
}

void GEVENT_SetHighlightsSuppressed(bool suppressed) {
    g_highlights_suppressed = suppressed;
}

bool GEVENT_HighlightsSuppressed() {
    return g_highlights_suppressed;
}

float GEVENT_PuckSpeed() {
    if (!gPuck || !gPuck->trajectory) return 0.0f;
    // The length of the whole velocity, so a rising or falling puck counts as faster than its
    // movement across the ice.
    return gPuck->trajectory->m_velocity.Length();
}
