// The analysis column: game events judged into commentary.
#include "broadcast/analysis/analysis.h"

#include "broadcast/analysis/dispatch.h"
#include "broadcast/services.h"
#include "match/gevent/gevent.h"
#include "match/injury/injury.h"
#include "match/log/matchlog.h"
#include "match/penalty/penalty.h"
#include "match/records/records.h"
#include "match/shot/play.h"
#include "match/state/state.h"
#include "match/stats/stats.h"
#include "match/traj/traj.h"
#include "match/tuning/tuning.h"
#include "shell/league/glean.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sound/game/aud.h"
#include "sound/game/internal.h"
#include "sound/speech/lines.h"
#include "sound/speech/local.h"
#include "sound/speech/memory.h"
#include "sound/speech/pbp.h"
#include "sound/speech/rink.h"
#include "sound/speech/sched.h"
#include "sound/speech/tokens.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Turns numbered game events into speech tokens. PBP_AnalyseGameEvent passes an event to analyse,
// which picks a handler by id; the handler judges the moment from the match state and queues a
// token with post, post_now or post_served. Facts that outlive an event, such as ticks, tallies, a
// pass not yet told or the last toucher, stay in m and g_lastToucher, so the order of events
// shapes the lines. ANAL_InitSpeechFlags, also run by event 3, clears that state, seeds the random
// choices and installs the callbacks through which the speech side reads the match.
AnalysisMemory m;
int g_analyses = 0;
int g_lastToucher = -1;
uint32_t (*g_ticks)() = nullptr;

// Ages are unsigned differences, such as t - m.saveTick < 300, which stay right when the counter
// wraps. Readings and stored ticks must come from the same source, so changing the source in
// mid-match upsets the windows.
uint32_t now() { return g_ticks ? g_ticks() : aud::now(); }
bool colour() { return gGameSettings.colour != 0; }
int current_mode() { return gGameSettings.gameMode; }
bool stopped() { return MATCH_IsPlayStopped(); }
bool game_over() { return gMatch.period == 255 && !MATCH_InShootout(); }
int zone() { return PBP_GetPlayZone(); }
int team(int side) { return PBP_TeamSpeechId(side); }
// Players 0 to 19 are side 0 and 20 to 39 side 1, so 23 gives 1. Anything else gives -1, and two
// unknown players therefore compare as the same side.
int side_of(int p) { return p >= 0 && p < 40 ? p / 20 : -1; }
int pid(int p) { return PBP_PlayerSpeechId(p); }
int score(int side) { return side == 0 || side == 1 ? gTeams[side].goals : 0; }
// For an unknown side of -1 both scores read 0, so the difference is 0 and no team array is
// indexed out of range.
int diff(int side) { return score(side) - score(1 - side); }

// On failure x and y are left untouched. Callers that ignore the result set them to 0 first and so
// fall back to the origin.
bool position(int p, int* x, int* y) {
    MatchPlayer* mp = PLAYER_ByIndex(p);
    Actor* a = mp ? PLAYER_Actor(mp) : nullptr;
    if (!a || !a->trajectory) return false;
    *x = int(std::lround(a->trajectory->X())), *y = int(std::lround(a->trajectory->Y()));
    return true;
}
bool attacks_up(int p) {
    MatchPlayer* mp = PLAYER_ByIndex(p);
    Actor* a = mp ? PLAYER_Actor(mp) : nullptr;
    return a ? a->attackDir != 0 : true;
}
bool puck(int* x, int* y, int* h) {
    if (!gPuck || !gPuck->trajectory) return false;
    *x = int(std::lround(gPuck->trajectory->X())), *y = int(std::lround(gPuck->trajectory->Y()));
    *h = int(std::lround(gPuck->trajectory->H()));
    return true;
}
float puck_speed() { return GEVENT_PuckSpeed(); }
// 0x80000 stands in when the player has no position; on_carrier sends the same value for an empty
// location field.
int loc(int p) {
    int x = 0, y = 0;
    return position(p, &x, &y) ? PBP_LocationFlags(attacks_up(p), x, y) : 0x80000;
}
// A player whose place is not known counts as at the play.
int to_puck(int p) {
    int x, y, px, py, ph;
    if (!position(p, &x, &y) || !puck(&px, &py, &ph)) return 0;
    return int(std::hypot(double(x - px), double(y - py)));
}


// The toucher is remembered even when he has no position; touchKnown tells view_last_touch whether
// the stored coordinates can be used.
void note_touch(int p) {
    g_lastToucher = p;
    m.touchKnown = position(p, &m.touchX, &m.touchY);
}

void post(uint32_t id, std::initializer_list<int32_t> args) { SPEECH_PostToken(id, args); }
// The token has to be queued first, since PBP_SpeakLatest is given no id and takes whatever was
// posted last.
void post_now(uint32_t id, std::initializer_list<int32_t> args) {
    SPEECH_PostToken(id, args);
    PBP_SpeakLatest();
}
void post_served(uint32_t id, std::initializer_list<int32_t> args) {
    SPEECH_PostToken(id, args);
    PBP_Service();
}
// A stream about to finish is left to end by itself; one with more to play is cut.
void stop_channel0() {
    if (!AUD_StreamIsNearlyDone(0)) AUD_StreamStop(0);
}

// ---- The match view ----

int view_seconds() { return gMatch.clockSeconds; }
void view_scores(int* h, int* a) { *h = gTeams[0].goals, *a = gTeams[1].goals; }
int view_period() { return gMatch.period; }
int view_starts() { return gMatch.periodCount; }
bool view_stopped() { return MATCH_IsPlayStopped(); }
int view_stop_reason() { return gMatch.stoppageReason; }
// Fields 0 to 2 come from the live team state, goals against being the other side's goals. Higher
// fields are 16-bit words of the statistics record, so the speech side can ask for one by number.
int view_team_stat(int side, int field) {
    if (side < 0 || side > 1) return 0;
    switch (field) {
    case 0: return gTeams[side].shotsOnGoal;
    case 1: return gTeams[side].goals;
    case 2: return gTeams[1 - side].goals;
    default: {
        // The other words of the side's statistics record, as they lie in it.
        if (field < 0 || 2 * field + 1 >= int(sizeof(StatsTeam))) return 0;
        // The word is built from its bytes, low byte first: field 5 reads bytes 10 and 11. The
        // check above makes sure that the second byte still lies inside the record.
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&gStats.team[side]) + 2 * field;
        return b[0] | b[1] << 8;
    }
    }
}
// Goals, assists and shots faced are the tallies that on_goal and on_save keep in m, so they
// restart with ANAL_InitSpeechFlags.
int view_player_stat(int p, int stat) {
    if (p < 0 || p >= 40) return 0;
    switch (stat) {
    case PBPSTAT_GOALS: return m.goals[p];
    case PBPSTAT_ASSISTS: return m.assists[p];
    case PBPSTAT_SHOTS_FACED: return m.shotsFaced[p];
    case PBPSTAT_GOALS_AGAINST: return m.goalsAgainst[p];
    case PBPSTAT_PLAYED: return gTeams[p / 20].goalie == p ? 1 : 0;
    case PBPSTAT_TIME: return m.shotsFaced[p];
    default: return 0;
    }
}
int view_users(int side) { return USER_GetSideUserCount(side); }
int view_attempts() { return gMatch.shootoutAttempts; }
uint32_t view_clock() { return gMatch.tick; }
bool view_puck(int* x, int* y) {
    int h;
    return puck(x, y, &h);
}
// Gives -1 when nobody carries the puck or the carrier has no position; the direction is then not
// written.
int view_carrier(int* x, int* y, bool* up) {
    MatchPlayer* c = MATCH_GetCarrier();
    if (!c || !position(c->index, x, y)) return -1;
    *up = attacks_up(c->index);
    return c->index;
}
bool view_last_touch(int* x, int* y) {
    if (!m.touchKnown) return false;
    *x = m.touchX, *y = m.touchY;
    return true;
}
void view_raise(int id, int a, int b) { GEVENT_Raise(id, nullptr, nullptr, a, b); }

void log_start(int db, int event, uint32_t offset) {
    static const char* const speakers[] = {"pbp", "rink", "local"};
    char line[96];
    std::snprintf(line, sizeof line, "speech %s %d at %u", db >= 0 && db < 3 ? speakers[db] : "other", event,
                  unsigned(offset));
    MATCHLOG_Text(gMatch.tick, line);
}

// ---- Passes ----

void pass_line(int passer, int receiver) {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int toucher = g_lastToucher >= 0 ? g_lastToucher : passer;
    position(toucher, &x1, &y1);
    position(receiver, &x2, &y2);
    PbpMovement mv = PBP_DescribeMovement(attacks_up(passer), x1, y1, x2, y2, m.passHeight);
    // Bit 1 is added to each mask so that none goes out empty: a direction of 0 becomes 1, and 4
    // becomes 5.
    mv.kind |= 1, mv.direction |= 1, mv.distance |= 1;
    // This replaces the mask built above. It needs a pass that was held back, so a pass told at
    // once keeps its described kind.
    if (m.receiverChosen && m.pendingPass) mv.kind = 0x100;
    int z = (mv.zone & 0x20000) || (mv.zone & 0x20) ? 2 : zone();
    // The class from on_pass becomes a mask, and bit 1 is then added: class 1 gives 41 and class 3
    // gives 5. Class 0 draws a random number, so it also moves the random sequence on.
    int speed = m.passSpeed == 0 ? ((PBP_Rand() & 1) ? 16 : 1) : m.passSpeed == 1 ? 40 : m.passSpeed == 2 ? 2 : 4;
    speed |= 1;
    m.passDeadline = now() + 150;
    m.passer = passer;
    // Slots 18 and 19 of each side are the goalies, whose passes use token 48 with fewer
    // arguments.
    int slot = passer % 20;
    if (slot == 18 || slot == 19)
        post(48, {z, pid(passer), pid(receiver)});
    else
        post(0, {pid(passer), pid(receiver), z, mv.kind, mv.direction, speed, mv.distance, mv.zone, m.pendingPass});
}

// Classes the pass by puck height and speed, then tells it or holds it for event 19. At speed 15
// and height 2 the height class is 2 and the speed class 3; at speed 25 the speed class is 1
// whatever the height. The height is read only when the puck was found.
void on_pass(int a, int b) {
    m.receiverChosen = false;
    int x, y, h;
    float speed = puck_speed();
    bool have = puck(&x, &y, &h);
    m.passHeight = have && h < 3 ? 2 : 0;
    m.passSpeed = speed >= 23 ? 1 : have && h < 16 ? 3 : 0;
    // Marks a pass back to the passer of the last told pass, once that pass's 150-tick deadline
    // has run out.
    if (now() > m.passDeadline && b == m.passer && b >= 0) m.receiverChosen = true;
    // Remainders 0 to 50 tell the pass now; 51 to 99 leave it pending until event 19 reports who
    // took the puck.
    if (PBP_Rand() % 100 <= 50) {
        m.pendingPass = false;
        pass_line(a, b);
        PBP_SpeakLatest();
    } else {
        m.pendingPass = true;
    }
    // Noted last, because pass_line reads the previous toucher. A pass told later is measured from
    // this passer instead.
    note_touch(a);
}

// ---- Checks ----

int g_checkKind = 0;
// Tells a check between opponents while play runs. g_checkKind is a hidden input, so on_check must
// set it before calling here.
void check_line(int a, int b, int value1, int flag) {
    if (a < 0 || b < 0 || stopped() || side_of(a) == side_of(b)) return;
    MatchPlayer* carrier = MATCH_GetCarrier();
    int px, py, ph;
    // One of these is enough: someone carries the puck, b touched it last, the puck is not known,
    // or its height is at least -96. The height is tested last because only a successful puck call
    // fills it.
    bool near = carrier || g_lastToucher == b || !puck(&px, &py, &ph) || ph >= -96;
    if (!near) return;
    // The check is dropped only when both players are more than 400 from the puck; one of them
    // close by keeps it.
    if (to_puck(a) > 400 && to_puck(b) > 400) return;
    post(6, {pid(a), pid(b), value1 > 5 || (flag & 0x10) ? 2 : 1, flag, loc(a)});
    if (colour()) {
        int f = 0;
        // The bits add up: value 6 by a player of side 0, with g_checkKind at 0, gives 1 | 4 = 5.
        // If no bit is set, 256 is sent.
        if (value1 == 6) f |= side_of(a) == 0 ? 1 : 2;
        if (g_checkKind || value1 > 5) f |= 4;
        if (value1 == 8) f |= 0x20;
        if (g_checkKind == 1) {
            // The pair is stored under the current tick, the key by which event 171 later finds
            // both players again.
            const int32_t pair[4] = {int32_t(now()), a, b, 0};
            PBP_Memory().AddPairRecord(pair);
            if ((gPlayers[0].statsHits >> 5 & 127) > 25 && (gPlayers[20].statsHits >> 5 & 127) > 25) f |= 0x40;
        }
        post(79, {f ? f : 256, pid(a), pid(b)});
    }
}

// Turns the event id into a flag for check_line. Each event overwrites g_checkKind with v2, except
// that event 190 forces it to 1, so that check is also kept as a pair record. Event 76 takes its
// flag from where b stands.
void on_check(int id, int a, int b, int32_t v1, int32_t v2) {
    g_checkKind = v2;
    int flag;
    switch (id) {
    case 76: {
        int x = 0, y = 0;
        position(b, &x, &y);
        flag = PBP_ShotRangeFlags(x, y);
        break;
    }
    case 77: flag = 16; break;
    case 78: flag = 32; break;
    case 79: flag = (PBP_Rand() & 1) ? 64 : 1; break;
    case 109: flag = 128; break;
    case 110: flag = 512; break;
    case 111: flag = 256; break;
    case 114: flag = 1024; break;
    case 190: g_checkKind = 1, flag = 1; break;
    default: flag = 1; break;
    }
    check_line(a, b, v1, flag);
}

// ---- Saves ----

void on_save(int id, int goalie, int other, int32_t v1) {
    // The shot's own record is preferred for the shooter; the event's other player is used only
    // when that record names nobody.
    Actor* sa = SHOT_GetShooter();
    int shooter = sa && sa->player ? sa->player->index : other;
    if (shooter < 0 || goalie < 0) return;
    uint32_t t = now();
    ++m.shotsFaced[goalie];
    // A save within 200 ticks of a rush counts as zone 2. The slow-puck test comes second so that
    // it can override this, and both precede the post, which reads zone().
    if (t - m.rushTick < 200) PBP_SetPlayZone(2);
    if (id == 30 && puck_speed() < 20) PBP_SetPlayZone(1);
    int kind = id == 29 ? 17 : id == 30 ? 129 : v1;
    // Shortly after event 80 the kinds for ids 29 and 30 gain 256: 17 becomes 273 and 129 becomes
    // 385. The switch below compares exact values, so these add no kind flag.
    if (t - m.event80Tick < 150 && m.event80Said) kind = id == 29 ? 273 : id == 30 ? 385 : 261;
    post(4, {pid(shooter), pid(goalie), pid(goalie), zone(), kind});
    if (colour()) {
        int flags = 256;
        if (t - m.saveTick < 300) flags |= 4;
        if (t - m.rushTick < 200) flags |= 0x40;
        if (t - m.event80Tick < 150 && m.event80Said) flags |= 8;
        if (m.value169 == 1024) flags |= 0x20;
        switch (kind) {
        case 3: flags |= 0x4000; break;
        case 8: flags |= 0x80; break;
        case 17: flags |= 0x8000; break;
        case 33: flags |= 0x10000; break;
        case 129: flags |= 0x20000; break;
        default: break;
        }
        // A once-a-match special line in place of the flags.
        int special = -1;
        // Special lines are considered only for an active shot saved by the goalie of the side
        // picked for the user.
        int picked = PBP_PickUserSide(nullptr, nullptr);
        if (SHOT_IsActive() && side_of(goalie) == picked && PBP_SpecialLinesOn()) {
            int period = gMatch.period, shotKind = SHOT_GetActiveKind();
            // The first match wins, so the order of the pick calls is their priority.
            auto pick = [&](int line, bool when) {
                if (special < 0 && when && PBP_SpecialLineUnsaid(line)) special = line;
            };
            if (period == 1) {
                pick(0, shotKind == 2);
                pick(1, shotKind == 1);
            } else if (period == 2) {
                pick(2, !SHOT_IsPuckReleased());
                pick(3, true);
                pick(4, shotKind == 2);
                if (gMatch.clockSeconds < 300) {
                    pick(5, diff(picked) <= 0);
                    pick(6, diff(picked) > 0);
                }
            }
        }
        // The offer can still be refused, and the ordinary flags are then posted. A special number
        // becomes one bit: 3 is sent as 8.
        if (special >= 0 && PBP_OfferSpecialLine(special, true))
            post_now(78, {0, 1 << special, 0});
        else
            post(78, {flags, 0, 0});
    }
    // Stored at the end so that the 300-tick test above compares with the previous save, not with
    // this one.
    m.saveTick = t;
    if (current_mode() == 3 || game_over()) PBP_Service();
}

// ---- Goals ----

// ---- Milestones ----

// A skater's totals as gleaned before the match (the season, or the
// playoffs while they run, and the career), with this match's goals and
// assists on top. False for goalies, whose statistics hold no goals, and
// for a slot without a league player.
struct MilestoneTotals {
    int seasonGoals, seasonPoints, careerGoals, careerAssists, careerPoints;
};
// Fills t only on success. It relies on on_goal having counted the current goal and its assists in
// m already.
bool milestone_totals(int player, MilestoneTotals* t) {
    if (player < 0 || player >= 40 || player % 20 >= 18) return false;
    const uint8_t* e = GLEAN_Stats(&gGameSetup)->players[player / 20][player % 20];
    if ((e[0] | e[1] << 8) >= 2328) return false;
    // Puts four bytes together, low byte first, so the packed record needs no alignment.
    auto word = [e](int offset) { return uint32_t(e[offset] | e[offset + 1] << 8 | e[offset + 2] << 16 | e[offset + 3] << 24); };
    const int goals = m.goals[player], assists = m.assists[player];
    // Goals sit in bits 12 to 25 of their word, assists in the low 14 bits of the next. A goals
    // word of 0x32000 holds 50, and one goal in this match makes 51.
    const int sg = int(word(4) >> 12 & 0x3FFF) + goals, sa = int(word(8) & 0x3FFF) + assists;
    const int cg = int(word(36) >> 12 & 0x3FFF) + goals, ca = int(word(40) & 0x3FFF) + assists;
    *t = {sg, sg + sa, cg, ca, cg + ca};
    return true;
}

// The marks a goal can bring up for its scorer or an assistant; each goal
// moves a total by one, so a mark is reached when the total equals it.
int milestone_flags(int player, bool scorer) {
    MilestoneTotals t;
    if (!milestone_totals(player, &t)) return 0;
    // Accepts round hundreds from 100 up to the top given: 300 passes for a top of 500, while 0,
    // 350 and 600 do not.
    auto hundred = [](int n, int top) { return n > 0 && n <= top && n % 100 == 0; };
    int f = 0;
    if (scorer && hundred(t.careerGoals, 500)) f |= 1;
    if (scorer && t.careerGoals == 895) f |= 2;
    if (scorer && t.seasonGoals == 50) f |= 4;
    // Points rise with a goal or an assist, so this mark and the season's 100 points are tested
    // for scorer and assistants alike.
    if (t.careerPoints > 0 && t.careerPoints <= 2000 && t.careerPoints % 1000 == 0) f |= 8;
    if (!scorer && hundred(t.careerAssists, 1000)) f |= 0x10;
    if (t.seasonPoints == 100) f |= 0x20;
    return f;
}

// A missing assistant is -1, for whom milestone_totals fails, so his flags are 0 and he gets no
// token. One goal can post up to three.
void post_milestones(int scorer, int a1, int a2) {
    if (!PBP_BothTeamsLeague() || PBP_BothTeamsSpecial()) return;
    const int who[3] = {scorer, a1, a2};
    for (int i = 0; i < 3; ++i)
        if (int f = milestone_flags(who[i], i == 0)) post(206, {f, pid(who[i]), 0});
}

// Tallies the goal, judges it into flags, tells it, stores it for later recall and then posts
// milestones and colour. The tallies come first because the first-goal test and the milestones
// read them. A goal without a scorer stops the music and channel 0 but changes nothing else.
void on_goal(int scorer, int goalie, const int32_t* c) {
    AUD_StopArenaTune();
    stop_channel0();
    int side = c[GC_SIDE_STRENGTH] & 0xFF;
    if (scorer < 0) return;
    int a1 = c[GC_ASSIST1], a2 = c[GC_ASSIST2];
    ++m.goals[scorer];
    for (int a : {a1, a2})
        if (a >= 0 && a < 40) ++m.assists[a];
    if (goalie >= 0 && goalie < 40) ++m.goalsAgainst[goalie], ++m.shotsFaced[goalie];
    // One word carries two values: the side in the low byte and a signed strength above it. 0xFF01
    // means side 1 with strength -1.
    int strength = int8_t(c[GC_SIDE_STRENGTH] >> 8 & 0xFF);
    int flags = 0;
    if (scorer % 20 >= 18) flags |= 1;
    if (gMatch.period > 2) flags |= 2;
    if (score(0) == score(1)) flags |= 4;
    if (now() - m.event80Tick < 200) flags |= 8;
    if (c[GC_EMPTYNET]) flags |= 0x10;
    if (strength > 0) flags |= 0x20;
    if (strength < 0) flags |= 0x40;
    int cls1 = c[GC_SLOWPUCK] ? 1 : 2, cls2 = c[GC_HIGHSHOT] ? 2 : 1;
    int toucher = g_lastToucher;
    // The puck was last touched by the side that did not score, so that player is named first,
    // with token 36 for a goalie and 35 for a skater. The scorer's line still follows.
    if (toucher >= 0 && side_of(toucher) != side) {
        if (toucher % 20 >= 18) post_now(36, {pid(toucher), 2});
        else post_now(35, {pid(toucher), -1, 2});
        SPCH_clearqueue();
    }
    // The scorer's first goal of the match is told with the fuller line.
    if (m.goals[scorer] == 1) {
        post_now(5, {pid(scorer), 2, flags, cls1, cls2});
        SPCH_clearqueue();
    } else {
        post(37, {pid(scorer), 2, team(side), score(side) < 4 ? 1 : 2});
    }
    int32_t key = int32_t(now());
    // Event 133 reads this record by position: word 1 is the scorer, 3 and 4 the classes, 7 and 8
    // the scores, 11 the side. Reordering it means changing that reader too.
    const int32_t record[CPBPMemory::GOALWORDS] = {key,         scorer,   flags,         cls1, cls2,
                                                   0,           0,        score(0),      score(1),
                                                   gMatch.period, gMatch.clockSeconds, side, a1 >= 0 ? (a2 >= 0 ? 2 : 1) : 0,
                                                   0};
    PBP_Memory().AddGoal(record);
    m.lastGoalKey = key;
    // Arms the next event 43 to recall this goal instead of giving the plain score line.
    m.goalArmed = true;
    post_milestones(scorer, a1, a2);
    if (colour()) {
        // The classes are 1 up to 50, 2 from 51 to 80 and 4 above 80.
        int speedClass = c[GC_PUCKSPEED] > 80 ? 4 : c[GC_PUCKSPEED] > 50 ? 2 : 1;
        post_served(77, {PBP_GoalKindFlags(strength > 0 ? 1 : strength < 0 ? 2 : 0),
                         a1 >= 0 ? (a2 >= 0 ? 2 : 1) : 0, speedClass, PBP_ScoreDiffFlags(score(side), score(1 - side)),
                         0, strength > 0 ? 1 : strength < 0 ? 2 : 0});
    }
}

// ---- Carrying ----

void on_carrier(int carrier) {
    // Tells a run with the puck once PBP_TrackCarrier has something to report; an unknown carrier
    // or puck position, or stopped play, ends it before the tracker is fed.
    if (carrier < 0 || stopped()) return;
    int x, y, px, py, ph;
    if (!position(carrier, &x, &y) || !puck(&px, &py, &ph)) return;
    PbpCarrierRun run{};
    if (!PBP_TrackCarrier(attacks_up(carrier), carrier, x, y, &run)) return;
    uint32_t clock = gMatch.tick;
    // At least 100 match ticks must pass between carrier lines. A stored clock of 0 means that
    // none has been told yet. This is gMatch.tick, not now().
    if (m.carrierClock && clock - m.carrierClock < 100) return;
    m.carrierClock = clock;
    int picked = PBP_PickUserSide(nullptr, nullptr);
    // Forward: the carrier skates toward the end he attacks.
    bool between = std::abs(py) < 1412, other = side_of(carrier) != picked;
    bool forward = run.kind != 8;
    int special = -1;
    if (PBP_SpecialLinesOn()) {
        auto pick = [&](int line, bool when) {
            if (special < 0 && when && PBP_SpecialLineUnsaid(line)) special = line;
        };
        switch (gMatch.period) {
        case 0:
            pick(9, forward && between);
            break;
        case 1:
            pick(11, forward);
            pick(12, between && other);
            pick(13, between && other);
            break;
        case 2: pick(15, between && other); break;
        default: break;
        }
    }
    int on = PBP_SpecialLinesOn() ? 1 : 0;
    if (special >= 0 && PBP_OfferSpecialLine(special, true)) {
        static const int bits[] = {1, 0, 2, 4, 8, 16, 0, 64};
        post_now(3, {-1, zone(), 0, 0, 0, 0, bits[special - 9 < 0 ? 0 : special - 9], on});
        return;
    }
    // Empty fields of the run get defaults: kind 1, length 4, and 0x80000 for the two locations.
    post(3, {pid(carrier), zone(), run.kind ? run.kind : 1, run.length ? run.length : 4,
             run.previous ? run.previous : 0x80000, run.zone ? run.zone : 0x80000, 0, on});
}

// ---- The penalties of a stoppage, told by their players ----

void on_penalties_applied() {
    // Gathers the applied penalties by player, then picks a token by how many players were called.
    // Entries with a side above 1 or a slot of 20 or more are skipped, and with none left nothing
    // is said.
    const PenaltyRecord& r = gPenalty;
    struct Called {
        int player, type, flags, count;
    } called[PENDING_MAX];
    // Capping the total at PENDING_MAX keeps called within bounds, since each entry adds at most
    // one player.
    int players = 0, total = std::min<int>(r.appliedCount, PENDING_MAX);
    bool sides[2] = {};
    for (int i = 0; i < total; ++i) {
        const AppliedEntry& e = r.applied[i];
        if (e.side > 1 || e.slot >= 20) continue;
        int p = e.side * 20 + e.slot, k = 0;
        while (k < players && called[k].player != p) ++k;
        // A new player keeps the type and flags of his first entry; later entries only raise his
        // count. Entries for players 3, 25 and 3 give two players, the first with a count of 2.
        if (k == players) called[players++] = {p, e.type, e.flags, 0};
        ++called[k].count;
        sides[e.side] = true;
    }
    if (!players) return;
    auto phrase = [](const Called& c) { return PBP_PenaltyPhraseFlags(c.type); };
    const Called& a = called[0];
    if (players == 1 && a.count == 1) {
        post(8, {zone(), pid(a.player), team(side_of(a.player)), phrase(a), a.flags});
    } else if (players == 1) {
        // Looks for this player's first penalty of another type. It stays 0 when all his penalties
        // are alike.
        int second = 0;
        for (int i = 0; i < total && !second; ++i)
            if (r.applied[i].side * 20 + r.applied[i].slot == a.player && r.applied[i].type != a.type)
                second = PBP_PenaltyPhraseFlags(r.applied[i].type);
        post(213, {pid(a.player), team(side_of(a.player)), phrase(a), second, a.count});
    } else if (players == 2) {
        const Called& b = called[1];
        post(211, {pid(a.player), team(side_of(a.player)), phrase(a), a.flags, pid(b.player), team(side_of(b.player)),
                   phrase(b), b.flags, a.type == b.type ? 1 : 2, zone()});
    } else {
        // With three or more players only the first three are named, while the total is passed
        // along for the rest.
        const Called& b = called[1];
        const Called& c = called[2];
        post(212, {pid(a.player), phrase(a), a.flags, pid(b.player), phrase(b), b.flags, pid(c.player), phrase(c),
                   c.flags, players, sides[0] && sides[1] ? 1 : 2, zone()});
    }
    // Whether the calls leave a side short-handed.
    post_served(160, {r.called[0] != r.called[1] ? 1 : 2});
}

// ---- Rink announcer events ----

void on_rink(int id, int p, int o, int32_t a, int32_t b, const int32_t* c) {
    // Only the goal and the penalty use the context words; the other announcements work from the
    // plain arguments. A star is player b when b is given, otherwise p.
    switch (id) {
    case 8: RINK_OnGoal({c[GC_SCORER], c[GC_ASSIST1], c[GC_ASSIST2], c[GC_SIDE_STRENGTH] & 0xFF,
                         int(int8_t(c[GC_SIDE_STRENGTH] >> 8 & 0xFF))});
        break;
    case 142: RINK_OnPenalty(p, c); break;
    case 137: RINK_OnStar(a, b >= 0 ? b : p); break;
    case 155: RINK_OnSecond(a, b); break;
    case 93: RINK_OnShootoutShooter(p); break;
    case 55: RINK_OnShooter(p, o); break;
    case 185: RINK_OnHomeTeam(); break;
    case 4: RINK_OnStoppage(); break;
    default: break;
    }
}

// ---- Match introduction ----

void on_intro() {
    // With an intro code and the local speech loaded, the local speaker introduces the match and
    // token 194 carries just the code. Otherwise token 72 describes it.
    int code = LOCALPBP_IntroCode();
    const GameSetupRecord& s = gGameSetup.setup;
    // The mode becomes a single bit, so mode 3 is sent as 8. Mode 7 is tested before the playoff
    // round and wins over it.
    int kind = s.gameMode == 7 ? 4 : s.playoffRound >= 2 ? 2 : 1, type = 1 << (s.gameMode & 7);
    int home = int(s.team[0].word0 & 63), away = int(s.team[1].word0 & 63);
    if (code && LOCALPBP_IsLoaded()) {
        LOCALPBP_PostEvent(kind, type, home, away);
        LOCALPBP_Service();
        post(194, {code});
    } else {
        // With colour on, both teams are sent as 255 instead of their numbers.
        post(72, {kind, type, colour() ? 1 : 0, colour() ? 255 : home, colour() ? 255 : away});
    }
    PBP_Service();
}

void analyse(int id, int a, int b, int32_t v1, int32_t v2, const int32_t* c) {
    // Read once so that the records and ticks stored by one event agree; event 46 depends on this
    // for its key.
    uint32_t t = now();
    switch (id) {
    case 0: on_carrier(a); break;
    case 3: ANAL_InitSpeechFlags(); break;
    case 4: case 8: case 55: case 93: case 137: case 142: case 155: case 185: on_rink(id, a, b, v1, v2, c); break;
    case 5: {
        // Looks back 300 ticks for the shot's own token 2, whose argument 5 holds the shot flags
        // and argument 2 the zone choice. Without one, the record gets 0 and the zone is left
        // alone.
        int r = SPEECH_FindToken(2, t - 300);
        const int32_t shot[CPBPMemory::SHOTWORDS] = {int32_t(t), a, r >= 0 ? SPEECH_GetTokenArg(r, 5) : 0, 0,
                                                      b, int32_t(m.event80Tick), int32_t(m.saveTick), int32_t(m.rushTick)};
        PBP_Memory().AddShotRecord(shot);
        if (r >= 0) PBP_SetPlayZone(SPEECH_GetTokenArg(r, 2) == 2 ? 2 : 1);
        break;
    }
    case 6: on_goal(a, b, c); break;
    case 19:
        // A held pass is told now that a has the puck, with b as passer. It is forgotten either
        // way, so a pass cut off by a stoppage is not told later.
        if (m.pendingPass && !stopped() && a != b) pass_line(b, a);
        m.pendingPass = false;
        note_touch(a);
        break;
    case 20: {
        if (to_puck(a) > 480) break;
        // The filters are pairs of argument index and value: argument 0 must be b as passer and
        // argument 1 a as receiver. The pass found is posted again with a fresh zone and its
        // pending mark cleared.
        const int32_t filters[4] = {0, pid(b), 1, pid(a)};
        int r = SPEECH_FindToken(0, t - 200, 2, filters);
        if (r < 0) break;
        int32_t args[9];
        for (int i = 0; i < 9; ++i) args[i] = SPEECH_GetTokenArg(r, i);
        args[2] = zone(), args[8] = 0;
        SPEECH_PostToken(0, 9, args);
        break;
    }
    case 21: {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        position(a, &x1, &y1), position(b, &x2, &y2);
        PbpMovement mv = PBP_DescribeMovement(attacks_up(a), x1, y1, x2, y2, 1);
        post(0, {pid(a), pid(b), zone(), mv.kind, gGameSettings.language == 2 ? 0 : mv.direction, 3, mv.distance,
                 mv.zone, 1});
        // Set here as in pass_line, so the return-pass test in on_pass also covers a pass told by
        // this event.
        m.passer = a, m.passDeadline = t + 150;
        break;
    }
    case 22:
        if (a >= 0) post(11, {zone(), pid(a), pid(b), team(side_of(a)), loc(a)});
        m.event22Tick = t;
        break;
    case 23:
        if (colour() && (current_mode() == 3 || game_over()))
            post_served(201, {16, 0, 0, 0, 0, team(PBP_PickUserSide(nullptr, nullptr)),
                              team(1 - PBP_PickUserSide(nullptr, nullptr))});
        break;
    case 26: m.event26Tick = t; break;
    case 27:
        note_touch(a);
        // Silent within 15 ticks of event 22, which has just posted a line of its own.
        if (a >= 0 && t - m.event22Tick >= 15) post(10, {pid(a), zone(), team(side_of(a))});
        break;
    case 29: case 30: case 31: on_save(id, a, b, v1); break;
    case 33:
        PBP_SetPlayZone(2);
        if (a >= 0) post(12, {pid(a), zone(), team(side_of(a))});
        break;
    case 35: {
        // Attackers against defenders select one bit: 2 on 1 gives 2, 3 on 0 gives 8. Combinations
        // not listed say nothing.
        int att = v1, def = v2, f = 0;
        if (att == 1 && def == 1) f = 4;
        else if (att == 2 && def == 0) f = 0x10;
        else if (att == 2 && def == 1) f = 2;
        else if (att == 3 && def == 0) f = 8;
        else if (att == 3 && def == 1) f = 1;
        if (!f) break;
        post(17, {f});
        // One on one is told but does not count as a rush, so a save soon after gains no rush
        // flag.
        if (f != 4) m.rushTick = t;
        break;
    }
    case 36:
        if (current_mode() != 3 && !game_over()) post(16, {zone()});
        break;
    case 39:
        PBP_SetPlayZone(2);
        post(20, {pid(b), pid(a), zone(), 1, team(side_of(a)), team(side_of(a)), 0});
        break;
    case 41: if (a >= 0) post(15, {pid(a), zone(), v1, team(side_of(a))}); break;
    case 42: if (a >= 0 && !stopped()) post(14, {pid(a), zone(), v1, team(side_of(a))}); break;
    case 43: {
        if (!colour()) break;
        // Event 136 sets this to swallow one summary, and it is cleared by the event it stops.
        if (m.skip43) {
            m.skip43 = false;
            break;
        }
        // Summaries are at least 1000 ticks apart; a lineTick of 0 lets the first one through.
        if (t - m.lineTick < 1000 && m.lineTick) break;
        m.lineTick = t;
        // A goal since the last summary is recalled as the scorers' own
        // situation line; the special lines go only with the summary, which
        // is what marks them said.
        if (const int32_t* g = m.goalArmed ? PBP_Memory().FindLatestGoal() : nullptr) {
            PBP_GoalSituationLine(g, false);
            m.goalArmed = false;
            break;
        }
        int special = 0;
        int goals = score(0) + score(1);
        if (goals == 1 && PBP_OfferSpecialLine(19, false)) special = 1;
        else if (gMatch.period == 0 && goals >= 2 && PBP_OfferSpecialLine(18, false)) special = 2;
        post(22, {team(0), team(1), -1, 0, PBP_ScoreDiffFlags(score(0), score(1)), 0, special, 1});
        break;
    }
    case 45: if (a >= 0) post_served(34, {pid(a), team(side_of(a)), 0, gMatch.clockSeconds < 120 ? 2 : 1}); break;
    case 46: {
        post(7, {zone(), pid(a), team(side_of(a))});
        if (colour()) post(163, {v2, 0, 1});
        // The tick in word 2 is the same value as fightKey, by which later penalties mark this
        // fight.
        const int32_t fight[CPBPMemory::FIGHTWORDS] = {0, a, int32_t(t), b};
        PBP_Memory().AddFight(fight);
        m.fight = true;
        m.fightKey = int32_t(t);
        break;
    }
    case 47: case 75: {
        int l = loc(a);
        post(2, {pid(a), pid(b), l & 0x100 ? 2 : 1, l, 1, id == 47 ? 32 : 1024, 1});
        break;
    }
    case 49: {
        // Kind 37 is told here and leaves no penalty record, so event 172 cannot recall it.
        if (v1 == 37) {
            post(31, {2, pid(a)});
            break;
        }
        const int32_t pen[CPBPMemory::PENALTYWORDS] = {a, v1, PBP_PenaltyPhraseFlags(v1), 0, int32_t(t)};
        PBP_Memory().AddPenalty(pen);
        // The fight's record learns what it cost, for the lines that recall it.
        if (m.fight) PBP_Memory().MarkFight(m.fightKey, PBP_PenaltyRecallFlags(v1));
        AUD_StopArenaTune();
        m.penaltyTick = t;
        break;
    }
    case 50:
        switch (v1) {
        // Kinds 5 and 6 are spoken at once and then clear the queue. The others set the play zone
        // before posting, because zone() reads it back for the arguments.
        case 5: post_now(29, {zone(), pid(a), team(side_of(a)), 1, 2}); SPCH_clearqueue(); break;
        case 6: post_now(32, {zone(), pid(a), 1}); SPCH_clearqueue(); break;
        case 8: PBP_SetPlayZone(2); post(27, {zone(), 2, pid(a)}); break;
        case 9: case 10: PBP_SetPlayZone(1); post(27, {zone(), v1 == 9 ? 1 : 4, pid(a)}); break;
        case 37: PBP_SetPlayZone(2); post(31, {zone(), 2, pid(a)}); break;
        default: break;
        }
        m.stopTick = t;
        break;
    case 51: on_penalties_applied(); break;
    case 65: {
        // The end of a period or of the game summed up from the user's side:
        // the period, the score, the shots and the hits compared.
        if (!colour()) break;
        int user = PBP_PickUserSide(nullptr, nullptr), other = 1 - user;
        auto compare = [](int own, int theirs) { return own > theirs ? 1 : own < theirs ? 2 : 4; };
        int hits[2] = {0, 0};
        // Hits lie in bits 5 to 11 of the packed word, so a value of 100 holds 3. The index i / 20
        // adds them up by side.
        for (int i = 0; i < 40; ++i) hits[i / 20] += gPlayers[i].statsHits >> 5 & 127;
        // Periods 0 to 3 become single bits, so 2 is sent as 4; anything else is sent as 16.
        int period = v1 >= 0 && v1 <= 3 ? 1 << v1 : 16;
        SPCH_clearqueue();
        post_served(201, {period, PBP_ScoreDiffFlags(score(user), score(other)),
                          compare(gTeams[user].shotsOnGoal, gTeams[other].shotsOnGoal), compare(hits[user], hits[other]),
                          0, team(user), team(other)});
        break;
    }
    case 66: case 67: PBP_ContextLine(); break;
    case 69: on_pass(a, b); break;
    case 70: {
        note_touch(a);
        m.shotTick = t;
        int speed = int(puck_speed() * 10);
        // The speed is scaled by ten first: 10.0 or less is class 2, 17.5 or more class 5, and
        // between them class 1.
        int cls = speed <= 100 ? 2 : speed >= 175 ? 5 : 1;
        int kind = SHOT_GetKind();
        int f = kind == 2 ? 3 : kind == 1 ? 5 : 1;
        if (SHOT_IsPuckReleased()) f |= 8;
        if (PBP_GetPlayState() == 2) f |= 1;
        int l = loc(a);
        post(2, {pid(a), pid(b), l & 0x100 ? 2 : 1, l, cls, f, v1 ? 3 : 1});
        break;
    }
    case 76: case 77: case 78: case 79: case 109: case 110: case 111: case 114: case 190: case 68:
        on_check(id, a, b, v1, v2);
        break;
    case 80: {
        // A repeat within 100 ticks is ignored. Once told, the event also colours saves for 150
        // ticks and goals for 200.
        if (m.event80Said && t - m.event80Tick < 100) break;
        int toucher = g_lastToucher;
        int special = 0;
        int picked = PBP_PickUserSide(nullptr, nullptr);
        if (gMatch.period == 2 && side_of(toucher) == picked && PBP_OfferSpecialLine(8, true)) special = 1;
        stop_channel0();
        if (special)
            post_now(20, {-1, -1, 0, 0, -1, -1, 1});
        else
            post_now(20, {pid(toucher), -1, 0, 8, team(side_of(toucher)), -1, 0});
        m.event80Tick = t, m.event80Said = true;
        break;
    }
    case 90: on_intro(); break;
    case 7: case 53: {
        // Power-play moments: value 1 is the time left of the penalty.
        int lo = id == 7 ? 6 : 30;
        // Event 7 speaks with 6 to 120 left, event 53 with 30 to 120.
        if (v1 < lo || v1 > 120) break;
        int user = PBP_PickUserSide(nullptr, nullptr);
        post(45, {id == 7 ? 1 : 0, score(0) == score(1), 1, id == 7 ? (v1 < 30 ? 2 : 1) : 1,
                  diff(user) > 0 ? 1 : diff(user) < 0 ? 2 : 4, team(user)});
        break;
    }
    // The full clock is 300 shifted left by bits 2 to 5 of the rules: a field of 2 gives 1200.
    case 15:
        // Not at a full or an empty period clock.
        if (stopped() && gMatch.clockSeconds > 0 && gMatch.clockSeconds < (300 << (gGameSetup.setup.rules >> 2 & 15)) &&
            a >= 0)
            post(19, {1, team(side_of(a)), 1, 1, pid(a), pid(b)});
        break;
    case 24: case 44: case 139:
        post(30, {1, team(side_of(a)), team(1 - side_of(a)), pid(b), pid(a), id == 24 ? 4 : id == 44 ? 2 : 1});
        break;
    case 25:
        // One time in ten a remark about the player replaces the usual face-off line.
        if (PBP_Rand() % 10 == 0) post(76, {pid(a), 64, 0});
        else post(21, {team(side_of(a)), 2, (PBP_Rand() & 1) ? 2 : 1, 0, colour() ? 1 : 0});
        m.faceoffTick = t;
        break;
    case 56:
        if (colour()) {
            int user = PBP_PickUserSide(nullptr, nullptr);
            post(25, {team(user), team(1 - user), 0, 1, 0, diff(user) > 0 ? 1 : 0});
        }
        break;
    case 95: if (a >= 0) post(42, {pid(a), 2}); break;
    case 132:
        if (colour()) {
            post(66, {(PBP_Rand() & 1) ? 16 : 12, 1, pid(a), pid(b)});
            post(80, {v2 > 1 ? 24 : v2 == 1 ? 8 : 12});
        }
        break;
    case 133:
        if (colour()) {
            if (const int32_t* g = PBP_Memory().FindGoal(v1)) {
                // The side picks the scorer's score first: for side 1, g[7 + s] is word 8 and g[8
                // - s] is word 7.
                int s = g[11];
                switch (PBP_Rand() % 3) {
                case 0: post_served(76, {pid(g[1]), 0, 0}); break;
                case 1:
                    post_served(164, {pid(g[1]), PBP_RemapFlags(g[13]), g[3], g[4], g[5], PBP_GoalKindFlags(g[6]),
                                      PBP_ScoreDiffFlags(g[7 + s], g[8 - s]), 0});
                    break;
                default:
                    PBP_GoalSituationLine(g, true);
                    break;
                }
            }
        }
        break;
    case 157:
        if (colour() && gMatch.clockSeconds > 44)
            for (int side = 0; side < 2; ++side) {
                // Without a context both words read as -1, which matches no level, so nothing is
                // posted.
                int32_t level = c[side];
                if (level == 819 || level == 2048 || level == 3072)
                    post(50, {level == 819 ? 8 : level == 2048 ? 4 : 2, 1, team(side), -1});
            }
        break;
    case 170:
        if (colour())
            if (const int32_t* r = PBP_Memory().FindShotRecord(v1)) post(167, {pid(r[1]), r[2], r[3], r[4], 0, 0, 1});
        break;
    case 171:
        if (const int32_t* r = PBP_Memory().FindPairRecord(v1)) {
            // Remainders 0 to 60 recall the stored pair; the others give a remark about player a.
            // Nothing is said when the key finds no record.
            if (PBP_Rand() % 100 < 61) post_served(79, {4, pid(r[1]), pid(r[2])});
            else post_served(76, {pid(a), 16, 0});
        }
        break;
    case 172:
        if (colour())
            if (const int32_t* r = PBP_Memory().FindPenalty(v1)) post(158, {r[2]});
        break;
    case 179:
        if (colour()) {
            SPCH_clearqueue();
            const GameSetupRecord& s = gGameSetup.setup;
            post_served(186, {team(0), team(1), 1, 1 << (s.playoffRound & 7), 1 << (s.gameMode & 7), 2});
        }
        break;
    case 181: case 182:
        post_now(id == 181 ? 192 : 193, {pid(a), pid(b), gTeams[0].shootoutGoals - gTeams[1].shootoutGoals, 1});
        break;
    case 188:
        PBP_SetPlayZone(2);
        if (PBP_OfferSpecialLine(8, false)) post(20, {-1, -1, 0, 0, -1, -1, 1});
        else post(20, {pid(a), -1, zone(), 8, team(side_of(a)), -1, 0});
        break;
    case 198: ANAL_RecallFight(v1, v2); break;
    case 106: post(39, {zone(), pid(a), pid(b), 1}); break;
    case 126:
        SPCH_clearqueue();
        stop_channel0();
        post_now(66, {int(PBP_Rand() & 1) + 1, 2, pid(a), pid(b)});
        break;
    case 128: if (colour()) post(80, {1}); break;
    case 136: post(51, {1, pid(a), team(side_of(a))}); m.skip43 = true; break;
    case 140: post(62, {1}); break;
    case 143: if (colour()) post(57, {zone(), pid(a), team(side_of(a))}); break;
    case 144: if (colour()) post(56, {zone(), pid(a)}); break;
    case 145: if (colour()) post(54, {1, pid(a), 2, team(side_of(a)), team(1 - side_of(a))}); break;
    case 146:
        // An opponent as b selects token 55 and a teammate token 53. With no b it is token 33, for
        // one language and value or one time in five when v1 is 0 or less, and otherwise token 54.
        if (b >= 0 && side_of(b) != side_of(a)) post(55, {pid(a), pid(b)});
        else if (b >= 0) post(53, {zone(), pid(a), pid(b), team(side_of(a))});
        else if ((gGameSettings.language == 2 && v2 == 5) || (v1 <= 0 && PBP_Rand() % 5 == 0))
            post(33, {zone(), team(side_of(a)), pid(a), 1});
        else
            post(54, {zone(), pid(a), 1, team(1 - side_of(a)), team(side_of(a))});
        break;
    case 169: m.value169 = v1; break;
    case 196: {
        int s = side_of(a);
        if (s < 0) break;
        CPBPMemory& mem = PBP_Memory();
        int ga = m.goalsAgainst[a];
        // The first condition that holds decides. A goalie with 3 goals against gets 8, unless his
        // side has had more than two of these events, which gives 0x800, or 0x1000 when both sides
        // have.
        int flags = mem.m_zero[0] > 2 && mem.m_zero[1] > 2 ? 0x1000
                    : mem.m_zero[s] > 2                    ? 0x800
                    : ga <= 2                              ? 1
                    : ga <= 4                              ? 8
                    : ga <= 8                              ? 2
                                                           : 4;
        post(207, {team(s), pid(a), pid(b), 0, flags});
        // Raised after the flags are chosen, so they count earlier events only; the fourth event
        // of a side is the first to pass the test.
        ++mem.m_zero[s];
        break;
    }
    case 197: if (colour() && v1 == 90) post(80, {2}); break;
    case 201: m.fight = true, m.penaltyFlag = true; break;
    case 202: m.fight = false, m.penaltyFlag = false; break;
    case 203: PBP_ArenaLine(); break;
    default: break;
    }
}

} // namespace

// Gives the speech side callbacks into the match instead of values, so each question is answered
// from the state at the time of asking.
void ANAL_InstallMatchView() {
    PbpMatchView view{};
    view.secondsLeft = view_seconds;
    view.scores = view_scores;
    view.period = view_period;
    view.periodStarts = view_starts;
    view.playStopped = view_stopped;
    view.stopReason = view_stop_reason;
    view.powerPlayTime = PENALTY_GetPowerPlayTime;
    view.teamStat = view_team_stat;
    view.playerStat = view_player_stat;
    view.sideUsers = view_users;
    view.shootoutAttempts = view_attempts;
    view.clock = view_clock;
    view.raise = view_raise;
    view.puck = view_puck;
    view.carrier = view_carrier;
    view.lastTouch = view_last_touch;
    PBP_SetMatchView(view);
    // When a phrase reaches its stream channel follows the sound threads, so
    // the lines are asked for: a log compared run to run stays without them.
    const char* want = std::getenv("HOCKEY_MATCH_SPEECH");
    // Logging needs a value that does not start with 0: "1" turns it on, while an unset, empty or
    // "0" value turns it off.
    SPEECH_SetStartLog(want && *want && *want != '0' ? log_start : nullptr);
    // Answers false without writing the outputs when there is no puck to read.
    SPEECH_SetPuckSource([](int32_t* x, int32_t* y) {
        int h;
        int px, py;
        if (!puck(&px, &py, &h)) return false;
        *x = px, *y = py;
        return true;
    });
}

// The seed comes from the match setup, so the same setup starts the same random sequence. The
// toucher is set to -1 separately because it lives outside m.
void ANAL_InitSpeechFlags() {
    m = AnalysisMemory{};
    g_lastToucher = -1;
    PBP_Memory().Clear();
    PBP_ClearPlayerLines();
    PBP_SeedRand(gGameSetup.setup.seed);
    ANAL_InstallMatchView();
    PBP_SetPlayZone(1);
}

const AnalysisMemory& ANAL_Memory() { return m; }

void ANAL_RecallFight(int32_t key, int32_t value) {
    if (!colour()) return;
    if (const int32_t* f = PBP_Memory().FindFight(key)) post(202, {pid(f[1]), 0, value});
}
void ANAL_SetTickSource(uint32_t (*ticks)()) { g_ticks = ticks; }

// Counts and answers every event, including ids that analyse ignores. The defaults let handlers
// index the context without a null test; the first four words are -1, the rest 0.
int32_t PBP_AnalyseGameEvent(int id, int player, int other, int32_t a, int32_t b, const int32_t* context,
                             const void*, const void*) {
    ++g_analyses;
    static const int32_t none[14] = {-1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    analyse(id, player, other, a, b, context ? context : none);
    return PBP_ANALYSIS_ANSWER | int32_t(id);
}

int PBP_AnalysisCount() { return g_analyses; }
void PBP_ResetAnalysisCount() { g_analyses = 0; }
