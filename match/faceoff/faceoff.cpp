/*
 * Runs a faceoff from the choice of the spot to live play, with its state in gMatch.faceoff and
 * the players' places in g_target. FACEOFF_Update steps through the states once per call: 1
 * gathers the players, 2 lets them settle, 3 starts the referee's drop, 4 waits for the release, 5
 * follows the falling puck, 6 is the draw, and FACEOFF_Reset returns to 0. The spot must be set
 * before FACEOFF_Prepare, which picks the formation rows from it, and the rows before
 * FACEOFF_SetPlayerTarget, which reads them. Shootouts, penalty shots and a finished game skip the
 * drop altogether.
 */
#include "match/faceoff/faceoff.h"

#include "ai/faceoff/draw.h"
#include "ai/team/team.h"
#include "match/choreo/choreo.h"
#include "match/flow/flow.h"
#include "match/gevent/gevent.h"
#include "match/lineup/lineup.h"
#include "match/log/matchlog.h"
#include "match/play/play.h"
#include "match/puck/puck.h"
#include "match/puck/puckphys.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/referee/referee.h"
#include "broadcast/services.h"
#include "match/user/user.h"
#include "match/state/state.h"
#include "match/run/runstate.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// A null team reads as strategy 0, which FACEOFF_ChooseRows treats like 1: the basic row.
int TEAM_GetFaceoffStrategy(const MatchTeam* team) {
    return team ? team->tactics[TEAM_FACEOFF_TACTIC] : 0;
}

namespace {

FaceoffRecord& F() {
    return gMatch.faceoff;
}

// Offsets from the spot in the attacking frame, and the formation rows:
// for each position 0..6 the offset it takes.
constexpr int16_t kOffsetX[11] = {0, -480, 480, -768, 0, 768, -912, 912, 0, -672, 672};
constexpr int16_t kOffsetY[11] = {0, -720, -720, -96, -144, -96, -96, -96, -864, -384, -384};
// Rows 0-6 and 7-13 are the same choices for opposite sides of the rink. Row 3, position 6 holds
// entry 9, the offset (-672, -384). Column 0 is not read, since FACEOFF_TargetOf answers position
// 0 before it gets here.
constexpr uint8_t kRows[14][7] = {
    {0, 1, 2, 3, 4, 5, 8}, {0, 1, 8, 3, 4, 5, 6}, {0, 8, 2, 3, 4, 5, 7}, {0, 8, 5, 3, 4, 6, 9},
    {0, 2, 7, 3, 4, 5, 10}, {0, 9, 8, 3, 4, 6, 1}, {0, 2, 7, 3, 4, 5, 10}, {0, 1, 2, 3, 4, 5, 8},
    {0, 8, 2, 3, 4, 5, 6}, {0, 1, 8, 3, 4, 5, 7}, {0, 3, 8, 7, 4, 5, 6}, {0, 6, 1, 3, 4, 5, 10},
    {0, 8, 10, 5, 4, 7, 2}, {0, 6, 1, 3, 4, 5, 10},
};

// Ticks the gathering waits for the players before every one of them is
// put at his place.
constexpr int GATHER_LIMIT = 201;
constexpr int SETTLE_TICKS = 60;
constexpr int DROP_COUNTER = 14;
// A drop that never lets the puck go, and a draw nobody wins, end this many
// ticks past their stage's start (the data may lack the events they wait on).
constexpr int DROP_LIMIT = 90;
constexpr int DRAW_LIMIT = 150;

// The x and y of each player by his index, 0-39. An entry keeps its old value until
// FACEOFF_SetPlayerTarget writes it again or FACEOFF_Init clears the table.
float g_target[40][2];

// 1 when the side attacks towards +y, 0 towards -y, read from the side's first actor. Without
// actors both sides answer 0.
int attack_dir(int side) {
    return gActors && gActors[side * 20].attackDir ? 1 : 0;
}

bool game_over() {
    return gMatch.period != 255 && MATCH_EvaluateEnd() == 0;
}

// A shootout or penalty-shot attempt, or the game over.
bool attempt_mode() {
    return gMatch.clockHeld || MATCH_InShootout() || MATCH_IsShootoutOrOver() || game_over();
}

int skaters(int side) {
    return gTeamAI[side].skaterCount;
}

MatchPlayer* centre_of(int side) {
    return gTeamAI[side].positions[4];
}

void choose_rows() {
    const int dir[2] = {attack_dir(0), attack_dir(1)};
    const int n[2] = {skaters(0), skaters(1)};
    const int s[2] = {TEAM_GetFaceoffStrategy(&gTeams[0]), TEAM_GetFaceoffStrategy(&gTeams[1])};
    FACEOFF_ChooseRows(FACEOFF_GetSpotX(), FACEOFF_GetSpotY(), dir, n, s, F().row);
}

// "tick faceoff S spot X Y": the faceoff reached state S.
void log_stage(int state) {
    if (!MATCHLOG_IsOpen()) return;
    char text[64];
    std::snprintf(text, sizeof text, "faceoff %d spot %d %d", state, int(FACEOFF_GetSpotX()), int(FACEOFF_GetSpotY()));
    MATCHLOG_Text(gMatch.tick, text);
}

// A draw repeated after a violation keeps the skaters it has; FACEOFF_Start leaves out the slot
// assignment for the same flag.
void refresh_on_ice() {
    if (!gMatch.draw.violation) ACTOR_RefreshOnIce();
}

} // namespace

// Packs the spot as column in the low four bits and row in the high four. The argument a is the
// attacking direction of the offending team, or -1 for none. With the default rule, a puck at
// (-300, 1500) and a = 1, the column is 0 and the row is 4, which the last step moves to 3, giving
// 3 << 4 = 48.
int FACEOFF_SpotFor(int code, int a, float puckX, float puckY, int offsideKind, bool shootoutOrOver) {
    if (code == 7 || code == 1 || code == 37 || shootoutOrOver) return FACEOFF_CENTRE;
    const int x = puckX < 0.0f ? 0 : 2;
    const int py = int(std::lround(puckY));
    int y;
    switch (code) {
    case 4:
    // The offending team's own end, whatever the puck's y; only its side of the rink still counts.
    case 6: y = a == 1 ? 0 : 4; break;
    case 5:
        if (a == 1)
            y = offsideKind == 0 ? 3 : offsideKind == 1 ? 1 : 0;
        else
            y = offsideKind == 0 ? 1 : offsideKind == 1 ? 3 : 4;
        break;
    case 10: y = py <= 0 ? 1 : 4; break;
    default: y = py > 1412 ? 4 : py > 0 ? 3 : py > -1412 ? 1 : 0; break;
    }
    // Never in the offending team's attacking end.
    if (a >= 0 && code != 3) {
        if (a == 1 && y == 4) y = 3;
        if (a == 0 && y == 0) y = 1;
    }
    return x | y << 4;
}

// Without a team, a is -1 and the attacking-end rule does not apply. Without a puck the position
// is (0, 0), which the default rule turns into column 2, row 1.
void FACEOFF_ChooseSpot(MatchTeam* team, int code) {
    const int a = team ? attack_dir(team->side & 1) : -1;
    float px = 0, py = 0;
    if (gPuck && gPuck->trajectory) px = gPuck->trajectory->X(), py = gPuck->trajectory->Y();
    // The play checks keep no kind of offside apart: a plain one (kind 0).
    FACEOFF_SetSpot(FACEOFF_SpotFor(code, a, px, py, 0, MATCH_InShootout() || MATCH_IsShootoutOrOver() || game_over()));
}

// Between the lines at y = -1412 and 1412 both sides use row 0. Beyond them the attackers'
// strategy sets both rows, and only with at least five skaters. For a spot at (500, 1500) with
// side 0 attacking +y on strategy 3, the rows are 3 and 4; at (-500, 1500) they become 10 and 11.
void FACEOFF_ChooseRows(float spotX, float spotY, const int attackDir[2], const int skaterCount[2],
                        const int strategy[2], int16_t rows[2]) {
    if (spotY >= -1412.0f && spotY <= 1412.0f) {
        rows[0] = rows[1] = 0;
        return;
    }
    // The end's attackers decide both rows.
    const int want = spotY > 1412.0f ? 1 : 0;
    const int d = attackDir[0] == want ? 0 : 1;
    int own = 0, opp = 0;
    if (skaterCount[d] >= 5) {
        const int s = strategy[d];
        if (s == 2)
            own = 1, opp = 2;
        else if (s == 3)
            own = 3, opp = 4;
        else if (s >= 4)
            own = 5, opp = 6;
    }
    // The far diagonal uses the second half of the table. The largest result is 6 + 7 = 13, the
    // last row of kRows.
    if ((spotY <= 0.0f && spotX > 0.0f) || (spotY > 0.0f && spotX <= 0.0f)) own += 7, opp += 7;
    rows[d] = int16_t(own);
    rows[1 - d] = int16_t(opp);
}

// Position 0 and those above 6 get the place in front of their own goal, whatever the spot. In row
// 0 with the spot at (0, 0), position 3 goes to (-768, -96) when attacking +y and to (768, 96)
// when attacking -y.
void FACEOFF_TargetOf(int position, int row, int attackDir, int skaterCount, float spotX, float spotY, float* x,
                      float* y) {
    if (position <= 0 || position > 6) {
        *x = 0.0f;
        *y = attackDir ? -FACEOFF_GOALIE_Y : FACEOFF_GOALIE_Y;
        return;
    }
    // A row outside the table would read past kRows, so it falls back to row 0.
    if (row < 0 || row > 13) row = 0;
    int pos = position;
    // Four skaters: the wing on the near side moves across.
    if (skaterCount == 4 && pos == 3 && ((spotX < 0.0f && attackDir == 1) || (spotX > 0.0f && attackDir == 0)))
        pos = 5;
    const int entry = kRows[row][pos];
    float ox = kOffsetX[entry], oy = kOffsetY[entry];
    // The offsets are written for a side attacking +y; negating both turns the formation half
    // round for the other side.
    if (!attackDir) ox = -ox, oy = -oy;
    *x = spotX + ox;
    *y = spotY + oy;
}

void FACEOFF_SetPlayerTarget(PlayerAIRecord* ai, MatchTeam* team) {
    if (!ai || !ai->owner || !team) return;
    const int index = ai->owner->index;
    if (index < 0 || index >= 40) return;
    const int side = team->side & 1;
    const Actor* a = PLAYER_Actor(ai->owner);
    const int dir = a ? (a->attackDir ? 1 : 0) : attack_dir(side);
    // A position outside 0-6 is placed as the centre, position 4.
    const int position = ai->position < 7 ? ai->position : 4;
    FACEOFF_TargetOf(position, F().row[side], dir, skaters(side), FACEOFF_GetSpotX(), FACEOFF_GetSpotY(),
                     &g_target[index][0], &g_target[index][1]);
}

void FACEOFF_GetPlayerTarget(int index, float* x, float* y) {
    const bool ok = index >= 0 && index < 40;
    *x = ok ? g_target[index][0] : 0.0f;
    *y = ok ? g_target[index][1] : 0.0f;
}

// After the clearing, 0 would name a real player and a real winner, so the takers are set to -1
// and the winner to 255, meaning nobody.
void FACEOFF_Init() {
    FaceoffRecord& f = F();
    std::memset(&f, 0, sizeof f);
    f.spot = f.previousSpot = FACEOFF_CENTRE;
    f.state = 1;
    f.count = 1;
    f.taker[0] = f.taker[1] = -1;
    std::memset(&gMatch.draw, 0, sizeof gMatch.draw);
    gMatch.draw.winner = 255;
    std::memset(g_target, 0, sizeof g_target);
    REFEREE_Setup();
}

// Without keepSpot any spot chosen earlier is replaced by centre ice. The violation flag is left
// alone, and while it is set the slots are not assigned again.
void FACEOFF_Start(bool keepSpot) {
    FaceoffRecord& f = F();
    if (!keepSpot) f.spot = FACEOFF_CENTRE;
    f.state = 1;
    f.forced = 0;
    f.ticks = 0;
    f.released = 0;
    FaceoffDrawRecord& d = gMatch.draw;
    d.winner = 255;
    d.attempts[0] = d.attempts[1] = 0;
    d.readyBits = 0;
    FACEOFF_ResetDraws();
    if (!d.violation)
        for (int side = 0; side < 2; ++side) TEAM_AssignSlots(&gTeams[side]);
}

// The rows are worked out from the spot, attacking directions, skater counts and tactics of this
// moment; a later change to them needs another call.
void FACEOFF_Prepare() {
    FaceoffRecord& f = F();
    for (int side = 0; side < 2; ++side) {
        f.taker[side] = -1;
        gTeamAI[side].mode |= TEAMMODE_FACEOFF;
        f.ready[side] = 0;
    }
    choose_rows();
    f.forced = 0;
    f.refereeReady = 0;
}

void FACEOFF_Update() {
    FaceoffRecord& f = F();
    FACEOFF_ServiceDraws();
    if (attempt_mode()) {
        // No drop takes place here: on the sixth update from a zero count, play simply goes live.
        if (++f.ticks > 5) FACEOFF_Reset();
        return;
    }
    switch (f.state) {
    case 1: {
        // A forced drop passes this test with players or the referee still on their way.
        const bool ready = f.ready[0] >= skaters(0) && f.ready[1] >= skaters(1) && f.refereeReady;
        if (ready || f.forced) {
            refresh_on_ice();
            f.state = 2;
            f.ticks = 0;
            MatchPlayer* c0 = centre_of(0);
            MatchPlayer* c1 = centre_of(1);
            GEVENT_Raise(43, c0, c1, 0, 0);
            GEVENT_Raise(82, nullptr, nullptr, 0, 0);
            PLAY_Reset();
            USER_EnableControl(1);
            log_stage(2);
            break;
        }
        // The counts do not add up over time. Everyone in place has to be counted again through
        // FACEOFF_CountReady between two updates, so a player who leaves his place stops counting.
        f.ready[0] = f.ready[1] = 0;
        // A faceoff is waiting: the referee heads for the dot whatever he was
        // doing, so that the first faceoff of a match does not wait on him.
        if (REFEREE_GetState() == REF_FOLLOW || REFEREE_GetState() == REF_KEEPAWAY) REFEREE_SetState(REF_GOTODOT);
        // The equality makes this happen once per gathering. The filled counts are tested by the
        // next update, which still needs the referee to be ready.
        if (++f.ticks == GATHER_LIMIT) {
            refresh_on_ice();
            f.ready[0] = int16_t(skaters(0));
            f.ready[1] = int16_t(skaters(1));
        }
        break;
    }
    case 2:
        f.forced = 0;
        // The stage ends on the 61st update.
        if (++f.ticks > SETTLE_TICKS) {
            f.state = 3;
            f.ticks = 0;
        }
        break;
    case 3:
        // The counter now runs down and goes below zero. If nothing has released the puck earlier,
        // state 4 does so on the 91st update, when it falls below 14 - 90 = -76.
        f.ticks = DROP_COUNTER;
        f.state = 4;
        log_stage(4);
        REFEREE_StartDrop();
        break;
    case 4:
        --f.ticks;
        if (f.state == 4 && f.ticks < DROP_COUNTER - DROP_LIMIT) FACEOFF_ReleasePuck();
        break;
    case 5: {
        --f.ticks;
        // A missing puck counts as height 0, so the stage moves on instead of waiting for ever.
        const float h = gPuck && gPuck->puckTrajectory ? gPuck->puckTrajectory->m_position.y : 0.0f;
        if (h < 24.0f) {
            f.state = 6;
            f.ticks = 0;
            log_stage(6);
        }
        break;
    }
    case 6:
        // Counting down from 0, the limit is passed on the 151st update. It applies only while the
        // winner is still 255.
        --f.ticks;
        // Nobody won the draw: the puck is left loose and play goes on.
        if (f.ticks < -DRAW_LIMIT && gMatch.draw.winner == 255) FACEOFF_Reset();
        break;
    default: break;
    }
}

// Ends the faceoff and starts live play. The takers are recorded only now, from whoever holds the
// centre position, with -1 for an empty one. The start tick set here is what FACEOFF_GetAge
// measures from.
void FACEOFF_Reset() {
    FaceoffRecord& f = F();
    f.previousSpot = f.spot;
    for (int side = 0; side < 2; ++side) {
        MatchPlayer* c = centre_of(side);
        f.taker[side] = int16_t(c ? c->index : -1);
    }
    f.state = 0;
    f.started = 0;
    f.startTick = int32_t(gMatch.tick);
    // Skaters still crouched in the stance leave the draw and skate into play.
    for (int i = 0; gActors && i < 40; ++i)
        if (ACTOR_IsOnIce(&gActors[i]) && i % 20 < 18 && CHOREO_CurrentId(&gActors[i]) == FACEOFF_STANCE)
            CHOREO_ReleaseToSkating(&gActors[i]);
    FACEOFF_ResetDraws();
    log_stage(0);
    MATCH_StartLivePlay();
    GEVENT_Raise(10, nullptr, nullptr, 0, 0);
    f.forced = 0;
    ++f.count;
}

// Lasts until state 2 clears it. FACEOFF_Start and FACEOFF_Prepare clear it as well, so a request
// made before them is lost.
void FACEOFF_ForceDrop() {
    F().forced = 1;
}
bool FACEOFF_IsDropForced() {
    return F().forced != 0;
}
void FACEOFF_SetStarted() {
    F().started = 1;
}
bool FACEOFF_IsStarted() {
    return F().started != 0;
}

// The touch lockout of 1000 is lifted by FACEOFF_ReleasePuck. With the clock held, FACEOFF_Update
// never gets as far as the release, so the puck is left free to touch from the start.
void FACEOFF_PlacePuck() {
    TEAM_LosePuck(1);
    if (!gPuck) return;
    ACTOR_SetPosition(gPuck, FACEOFF_GetSpotX(), FACEOFF_GetSpotY());
    ACTOR_SetSpeed(gPuck, 0.0f);
    ACTOR_SetHolderIndex(gPuck, -1);
    gMatch.carrier = -1;
    if (gPuck->trajectory) gPuck->trajectory->TRAJ_SetHeight(0.0f);
    if (gPuck->puckTrajectory) gPuck->puckTrajectory->m_velocity = CVector3(0.0f, 0.0f, 0.0f);
    // Nobody touches it until the referee lets it go.
    ACTOR_TouchLockout(gPuck) = gMatch.clockHeld ? 0 : 1000;
    gPuckState.onNetTop = false;
    PUCK_ResetScoringSide();
    PUCK_SetVisible(true);
}

void FACEOFF_ReleasePuck() {
    FaceoffRecord& f = F();
    // Only ever raised: a lockout of the referee longer than 30 stays.
    if (gReferee && ACTOR_TouchLockout(gReferee) < 30) ACTOR_TouchLockout(gReferee) = 30;
    f.released = 1;
    if (gPuck) {
        ACTOR_SetHolderIndex(gPuck, -1);
        // Unnamed in the rules: the drop's downward speed is a play chance.
        if (gPuck->puckTrajectory) gPuck->puckTrajectory->m_velocity.y = -float(5 + RAND_Next(8));
        ACTOR_TouchLockout(gPuck) = 0;
    }
    f.state = 5;
    log_stage(5);
}

void FACEOFF_SetRefereeReady(bool ready) {
    F().refereeReady = ready ? 1 : 0;
}
bool FACEOFF_IsRefereeReady() {
    return F().refereeReady != 0;
}
// Meant to be called anew for each update of the gathering, since state 1 clears the counts every
// time it keeps waiting.
void FACEOFF_CountReady(int side) {
    if (side == 0 || side == 1) ++F().ready[side];
}
int FACEOFF_GetReady(int side) {
    return side == 0 || side == 1 ? F().ready[side] : 0;
}
int FACEOFF_GetRow(int side) {
    return side == 0 || side == 1 ? F().row[side] : 0;
}
void FACEOFF_RequestRetarget() {
    ++F().retarget;
}
int FACEOFF_GetRetarget() {
    return F().retarget;
}
int FACEOFF_GetState() {
    return F().state;
}
// Leaves the stage ticks as they are, so entering a timed stage this way also needs
// FACEOFF_SetStageTicks.
void FACEOFF_SetState(int state) {
    F().state = uint8_t(state);
}
int FACEOFF_GetStageTicks() {
    return F().ticks;
}
void FACEOFF_SetStageTicks(int ticks) {
    F().ticks = ticks;
}
// Ticks since the last FACEOFF_Reset, not since the faceoff was called.
int FACEOFF_GetAge() {
    return int(gMatch.tick) - F().startTick;
}
int FACEOFF_GetCount() {
    return F().count;
}
void FACEOFF_CountFaceoff() {
    ++F().count;
}
// Column values 3-15 have no entry and read as the middle column, 1. Spot 48 is column 0 and, in
// FACEOFF_GetSpotY, row 3.
float FACEOFF_GetSpotX() {
    const int x = F().spot & 0x0F;
    return FACEOFF_SPOT_X[x < 3 ? x : 1];
}
// Rows from 5 up read as the middle row, 2.
float FACEOFF_GetSpotY() {
    const int y = F().spot >> 4;
    return FACEOFF_SPOT_Y[y < 5 ? y : 2];
}
int FACEOFF_GetSpot() {
    return F().spot;
}
void FACEOFF_SetSpot(int code) {
    F().spot = uint8_t(code);
}
