/*
 * Keeps the per-tick team state that the AI roles read: possession, slots and positions, the puck
 * in both frames, and zone counts. Lineup changes set gPossession.lineupDirty, and TEAM_Update
 * then rebuilds the slot, position and on-ice lists before it measures anybody. TEAM_UpdateAI
 * works from those measurements, running the two teams first and their players afterwards.
 * TEAM_EndTick drops the one-tick flags, so the three steps must run in that order. Possession
 * moves through TEAM_GivePuckTo, TEAM_SwitchPossession and TEAM_LosePuck, which also stop the
 * scripted play of a team that loses it.
 */
#include "ai/team/team.h"

#include "ai/carrier/carrier.h"
#include "ai/defence/defence.h"
#include "ai/role/dispatch.h"
#include "ai/role/role.h"
#include "ai/setplay/setplay.h"
#include "ai/setplay/starter.h"
#include "ai/steer/steer.h"
#include "ai/tactics/tactics.h"
#include "arena/services.h"
#include "match/teammode/teammode.h"
#include "match/clock/clock.h"
#include "match/gevent/gevent.h"
#include "match/injury/injury.h"
#include "match/penalty/penalty.h"
#include "match/goalie/goalie.h"
#include "match/line/line.h"
#include "match/lineup/lineup.h"
#include "match/log/matchlog.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "match/snapshot/snapshot.h"
#include "broadcast/services.h"
#include "match/user/user.h"
#include "match/momentum/momentum.h"
#include "match/state/state.h"
#include "shell/league/setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

TeamAIRecord gTeamAI[2];
// Indexed by player: 0-19 are side 0, 20-39 are side 1 and 40 is the referee, who belongs to no
// side.
PlayerAIRecord gPlayerAI[41];
// Players' puckAttack and puckMirror point into this object's two point arrays, so refreshing the
// arrays once a tick updates what the players see without touching their records.
PossessionState gPossession;

namespace {

Actor* g_onice_head;
bool g_setplay_lock;

// Gives -1 for null and for index 40, the referee; index 23, for example, gives 23 / 20 = 1.
int side_of(const MatchPlayer* p) {
    return p && p->index < 40 ? p->index / 20 : -1;
}

// The two puck-point pointers of a player by his side and the ends.
void point_frames(PlayerAIRecord* ai, int side) {
    const int32_t* direct = gPossession.puckPoint;
    const int32_t* mirrored = gPossession.mirroredPoint;
    if (side != 0 && side != 1) {
        ai->puckAttack = ai->puckMirror = nullptr;
        return;
    }
    // A side attacking -y sees the puck through the mirrored point.
    bool attacksMinusY = gMatch.endsSwapped == side;
    // The test must agree with the attackDir that MATCH_StartPeriod hands out: with endsSwapped 0,
    // side 0 gets attackDir 0, attacks -y and reads the mirrored point.
    ai->puckAttack = attacksMinusY ? mirrored : direct;
    ai->puckMirror = attacksMinusY ? direct : mirrored;
}

void clear_scratch(PlayerAIRecord* ai) {
    std::memset(ai->scratch, 0, sizeof ai->scratch);
    ai->spare = 0;
}

// Stops the team's script state and forgets its tactic. Null is accepted because possession may
// have belonged to nobody.
void stop_script(TeamAIRecord* t) {
    if (!t) return;
    t->scriptRunning = 0;
    SCRAI_Stop(&gScraiTeams[t == &gTeamAI[1] ? 1 : 0]);
    t->tactic = 0;
}

bool inside(int32_t x, int32_t y, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

float dist2(const Actor* a, const Actor* b) {
    // A missing actor or trajectory gives distance 0, which callers read as "close": hold_high
    // then leaves its flag off, and TEAM_Update counts the goalie as near his net.
    if (!a || !b || !a->trajectory || !b->trajectory) return 0.0f;
    float dx = a->trajectory->X() - b->trajectory->X(), dy = a->trajectory->Y() - b->trajectory->Y();
    return dx * dx + dy * dy;
}

void frame_positions(PlayerAIRecord* ai) {
    const Actor* a = ai->actor;
    if (!a || !a->trajectory) return;
    int32_t x = a->trajectory->m_roundedX, y = a->trajectory->m_roundedY;
    if (!a->attackDir) x = -x, y = -y;
    ai->attackX = x, ai->attackY = y;
    ai->mirrorX = -x, ai->mirrorY = -y;
}

// Refills both teams' slots from gMatch.actualSlots and actualCodes, then settles positions in two
// passes, lists the players on the ice and chains their actors. Slots written by TEAM_PutOnIce
// survive only if the match's slot table names the same player.
void rebuild_on_ice() {
    gPossession.lineupDirty = 0;
    for (TeamAIRecord& t : gTeamAI) {
        std::fill(std::begin(t.slots), std::end(t.slots), nullptr);
        std::fill(std::begin(t.positions), std::end(t.positions), nullptr);
    }
    for (int i = 0; i < SLOT_COUNT; ++i) {
        int idx = gMatch.actualSlots[i];
        int code = gMatch.actualCodes[i];
        // Table entries without a valid player, or with a code of 7 or more, have no on-ice slot
        // and are skipped.
        if (idx < 0 || idx >= 40 || code >= ONICE_SLOTS) continue;
        MatchPlayer* p = &gPlayers[idx];
        PlayerAIRecord& ai = gPlayerAI[idx];
        gTeamAI[idx / 20].slots[code] = p;
        ai.slot = ai.slotCopy = uint8_t(code);
        ai.lineChangeStep = 0;
    }
    for (int side = 0; side < 2; ++side) {
        TeamAIRecord& t = gTeamAI[side];
        // Positions follow the slots: the goalie's slot holds position 0 and
        // nobody else does.
        for (int s = 0; s < ONICE_SLOTS; ++s) {
            MatchPlayer* p = t.slots[s];
            if (!p) continue;
            PlayerAIRecord& ai = gPlayerAI[p->index];
            int pos = ai.position;
            // A player keeps his earlier position if it is valid and not yet claimed, so position
            // swaps outlive a rebuild. When two claim position 3, the one in the lower slot keeps
            // it and the other drops to 255. The range test comes first because 255 would index
            // past the array.
            bool ok = pos < ONICE_SLOTS && !t.positions[pos] && ((pos == 0) == (s == 0));
            // Position 6 may be kept only from slot 6, while the player in slot 6 may keep another
            // skater position.
            if (pos == 6 && s != 6) ok = false;
            if (ok)
                t.positions[pos] = p;
            else
                ai.position = 255;
        }
        // Runs after the first pass has settled the valid claims; assigning within that pass could
        // give away a position that a later slot still holds.
        for (int s = 0; s < ONICE_SLOTS; ++s)
            if (MatchPlayer* p = t.slots[s]; p && gPlayerAI[p->index].position == 255) TEAM_AssignPosition(p, s);
        t.onIceCount = 0;
        t.skaterCount = 0;
        for (int s = ONICE_SLOTS - 1; s >= 0; --s) {
            MatchPlayer* p = t.slots[s];
            // A player can fill a slot without being on the ice; aiState 2 is what counts him.
            // That is why TEAM_SetOnIceState marks the lineup dirty.
            if (!p || p->aiState != 2) continue;
            t.onIce[t.onIceCount++] = p;
            if (s != 0) ++t.skaterCount;
        }
    }
    // The actors on the ice, chained.
    g_onice_head = nullptr;
    if (!gActors) return;
    Actor** next = &g_onice_head;
    for (const TeamAIRecord& t : gTeamAI)
        for (int i = 0; i < t.onIceCount; ++i) {
            // Side 0's actors come before side 1's, each team in onIce order. The link after the
            // last actor is set to null, which cuts off links left from an earlier, longer chain.
            Actor* a = &gActors[t.onIce[i]->index];
            *next = a;
            next = &a->link2;
        }
    *next = nullptr;
}

// Compares the puck's previous y with its present one, in rink coordinates, from the view of the
// team in possession. A team attacking -y leaves its own zone at +1412, so a move from 1420 to
// 1400 gives 1.
void zone_crossing() {
    gPossession.zoneCrossing = 0;
    if (!gPossession.team || !gPuck || !gPuck->trajectory) return;
    const float prev = gPuck->trajectory->PrevY();
    const int32_t now = gPuck->trajectory->m_roundedY;
    uint8_t& z = gPossession.zoneCrossing;
    if (gMatch.endsSwapped == gPossession.team->side) {
        if (prev > 1412 && now <= 1412) z = 1;
        if (prev > 0 && now < 1) {
            // Returning here lets the centre line win when one tick's move also crosses a blue
            // line; otherwise the next test could replace 2 with 3.
            z = 2;
            return;
        }
        if (prev > -1412 && now <= -1412) z = 3;
    } else {
        if (prev < -1412 && now >= -1412) z = 1;
        if (prev < 0 && now >= 0) {
            z = 2;
            return;
        }
        if (prev < 1412 && now >= 1412) z = 3;
    }
}

// Flags a computer-controlled teammate of the carrying side who is far from the puck and should
// not close in on it. The flag is cleared first, so an early return leaves it off. It relies on
// attackY and the puck points that TEAM_Update stored earlier in the tick.
void hold_high(PlayerAIRecord& ai) {
    ai.holdHigh = 0;
    const MatchPlayer* p = ai.owner;
    const Actor* a = ai.actor;
    if (!a || !ai.puckAttack) return;
    const TeamAIRecord* t = TEAM_AI(PLAYER_Team(p));
    if (a->user >= 0 || (t && t->chaser == p) || MATCH_IsPlayStopped() || !gPossession.team ||
        side_of(p) != gPossession.team->side ||
        gPossession.carrier == p || dist2(a, gPuck) < 921600.0f)
        return;
    const int32_t my = ai.attackY, py = ai.puckAttack[1];
    // Three cases, in his attacking frame: a carried puck behind the attacked goal line; the puck
    // in his own zone while he is past the far blue line; or a neutral-zone puck with him ahead of
    // it but not over that line. With the puck at y = 0, a player at 700 is flagged and one at
    // 1500 is not.
    if ((py > 4272 && gPossession.carrier) || (py < -1412 && my > 1412) || (py > -1412 && py < 1412 && my > py && my <= 1412))
        ai.holdHigh = 1;
}

} // namespace

TeamAIRecord* TEAM_AI(const MatchTeam* t) {
    return t ? &gTeamAI[t->side & 1] : nullptr;
}

PlayerAIRecord* PLAYER_AI(const MatchPlayer* p) {
    return p && p->index >= 0 && p->index < 41 ? &gPlayerAI[p->index] : nullptr;
}

// A side other than 0 or 1 means the referee: he gets role 160 and null puck pointers, so code
// reading puckAttack must check it first.
void TEAM_ResetPlayerAI(PlayerAIRecord* ai, int side) {
    clear_scratch(ai);
    point_frames(ai, side);
    ai->agentRole = int16_t(side == 0 || side == 1 ? 1 : 160);
    ai->scriptCursor = 0;
}

namespace {
// The team and player AI records and possession cleared, each record pointed
// at its player and actor again; the decisions and goalie records with them.
void clear_ai_records() {
    // The wipe must come before the loop, which restores the owner and actor pointers and the
    // values where zero would mislead.
    std::memset(gPlayerAI, 0, sizeof gPlayerAI);
    std::memset(gTeamAI, 0, sizeof gTeamAI);
    // A restore asked for by an earlier match is dropped with the rest.
    std::memset(&gPossession, 0, sizeof gPossession);
    for (int i = 0; i < 41; ++i) {
        PlayerAIRecord& ai = gPlayerAI[i];
        ai.owner = &gPlayers[i];
        ai.actor = gActors ? &gActors[i] : nullptr;
        // 255 means none here; the zero left by the wipe would mean the goalie's slot and
        // position.
        ai.slot = ai.slotCopy = ai.position = 255;
        TEAM_ResetPlayerAI(&ai, i < 40 ? i / 20 : 2);
    }
    for (TeamAIRecord& t : gTeamAI) t.setUp = 1;
    TEAM_ClearPossession();
    g_onice_head = nullptr;
    g_setplay_lock = false;
    AI_ResetDecision();
    GOALIE_ResetAll();
}
} // namespace

// Full reset for a match. clear_ai_records does the part shared with TEAM_StartOver; the players'
// aiState, the tactics, the gameplay options and the script data are reset only on this path.
void TEAM_ResetAI() {
    for (int i = 0; i < 41; ++i) gPlayers[i].aiState = 1;
    gPlayers[40].positionCode = 10;
    clear_ai_records();
    TACTICS_Reset();
    // The game-play options are the rules word: its low two bits the AI
    // level, 0x40000000 the sprint (without it a skater told to burst
    // only skates, and a backchecker never gains on a carrier).
    AI_SetGameplayOptions(MATCH_SetupRecord().rules);
    DEFENCE_Reset();
    AI_InitRoles();
    SCRAI_Load();
    for (ScraiTeamState& s : gScraiTeams) SCRAI_InitState(&s);
    SCRAI_ResetPlays();
    std::memset(gScraiPlayers, 0, sizeof gScraiPlayers);
}

// Empties the lineup but keeps the rest of the AI records. The next rebuild refills the slots, yet
// a player enters onIce again only once his aiState is back at 2, as TEAM_PutOnIce makes it.
void TEAM_ResetLineup() {
    for (TeamAIRecord& t : gTeamAI) {
        for (int s = 0; s < ONICE_SLOTS; ++s) t.slots[s] = t.positions[s] = t.onIce[s] = nullptr;
        std::memset(t.lists, 0, sizeof t.lists);
        t.onIceCount = t.listCount = 0;
        t.skaterCount = 0;
    }
    for (int i = 0; i < 40; ++i) {
        PlayerAIRecord& ai = gPlayerAI[i];
        ai.slot = ai.slotCopy = ai.position = 255;
        if (gPlayers[i].aiState == 2) gPlayers[i].aiState = 1;
    }
    g_onice_head = nullptr;
    gPossession.lineupDirty = 1;
}

void AI_WatchFlaggedPlayers(const InputFrame*) {}

void TEAM_StartOver() {
    clear_ai_records();
    DEFENCE_Reset();
    RSUTIL_ResetAgents();
}

void TEAM_ClearPossession() {
    TEAM_SetNoPossession(&gTeams[0]);
    TEAM_SetNoPossession(&gTeams[1]);
    // Cleared last, so both calls above run with the old team still recorded.
    gPossession.team = nullptr;
}

// Makes the player the carrier and restarts the decision clock, also when a teammate had the puck
// before him. TEAM_SwitchPossession runs only if the team differs, so a completed pass keeps the
// team's tactic and script.
void TEAM_GivePuckTo(int /*reason*/, MatchPlayer* player) {
    if (gMatch.clockHeld) GEVENT_Raise(96, player, nullptr, 0, 0);
    gPossession.carrier = player;
    AI_ResetDecisionClock();
    MatchTeam* team = PLAYER_Team(player);
    if (team && team != gPossession.team) TEAM_SwitchPossession(team);
}

void TEAM_SwitchPossession(MatchTeam* team) {
    if (!team) return;
    gPossession.changed = 1;
    gPossession.side = team->side;
    TeamAIRecord& t = gTeamAI[team->side & 1];
    t.tactic = 0;
    // Must come before gPossession.team is overwritten, because it stops the script of the team
    // that is losing the puck.
    stop_script(TEAM_AI(gPossession.team));
    gPossession.team = team;
    // In live play a change of possession ends the no-possession mode of a
    // stoppage, so that the side without the puck defends again.
    if (MATCH_IsPlayLive())
        for (TeamAIRecord& r : gTeamAI) r.mode &= uint8_t(~(TEAMMODE_NOPOSSESSION | TEAMMODE_FACEOFF));
    TEAM_SetAttacking(team);
    TEAM_SetDefending(TEAM_Other(team));
    bool mirrored = gMatch.endsSwapped == team->side;
    // Set at once instead of waiting for the next TEAM_Update, so code later in this tick already
    // reads the puck in the new team's frame.
    gPossession.puckForPossession = mirrored ? gPossession.mirroredPoint : gPossession.puckPoint;
    gPossession.puckForOther = mirrored ? gPossession.puckPoint : gPossession.mirroredPoint;
}

void TEAM_LosePuck(int reason) {
    CAMMAN_CoverageLostPuck();
    // Only reason 1 takes possession from the team. After a pass or shot the team stays recorded,
    // so a teammate who picks the puck up causes no switch; after reason 1 even the same team's
    // pickup counts as one.
    if (reason == 1) {
        stop_script(TEAM_AI(gPossession.team));
        if (TeamAIRecord* t = TEAM_AI(gPossession.team)) t->tactic = 0;
        TEAM_ResetRush();
        gPossession.team = nullptr;
    }
    // Must be copied before carrier is cleared below.
    gPossession.lastCarrier = gPossession.carrier;
    gPossession.looseReason = uint8_t(reason);
    gPossession.carrier = nullptr;
}

int TEAM_GetPossessionSide() {
    return gPossession.team ? gPossession.team->side : -1;
}

void TEAM_GetPuckInAttackFrame(int32_t out[2]) {
    // Before the first possession the pointer is null and the plain rink point is used. After a
    // loose puck it still gives the frame of the team that had it last.
    const int32_t* p = gPossession.puckForPossession ? gPossession.puckForPossession : gPossession.puckPoint;
    out[0] = p[0], out[1] = p[1];
}

bool TEAM_IsPuckFree() {
    return !gPossession.carrier && !gPossession.passInFlight && !gPossession.shotInFlight;
}

void TEAM_PrepareShotAttempt(MatchPlayer* shooter) {
    // Assignment replaces the whole mode, so the no-possession and faceoff bits go too.
    if (TeamAIRecord* t = TEAM_AI(PLAYER_Team(shooter))) t->mode = TEAMMODE_DEFENDING;
    USER_EnableControl(1);
}

// Gives the player the position equal to his slot, or else the lowest free one of the same kind,
// goalie or skater. If none is free his record is left as it was. An older entry of his in
// positions is not removed, so the caller must have cleared it.
void TEAM_AssignPosition(MatchPlayer* p, int slot) {
    TeamAIRecord* t = TEAM_AI(PLAYER_Team(p));
    if (!t || slot < 0 || slot >= ONICE_SLOTS) return;
    PlayerAIRecord& ai = gPlayerAI[p->index];
    int pos = slot;
    if (t->positions[pos] && t->positions[pos] != p) {
        pos = -1;
        // For slot 4 with positions 1, 2 and 4 taken, the search starts at 1 and settles on 3. For
        // slot 0 only position 0 qualifies, so a second goalie gets nothing.
        for (int s = slot == 0 ? 0 : 1; s < ONICE_SLOTS && pos < 0; ++s)
            if (!t->positions[s] && (s == 0) == (slot == 0)) pos = s;
        if (pos < 0) return;
    }
    t->positions[pos] = p;
    ai.position = uint8_t(pos);
}

void TEAM_AssignSlots(MatchTeam* team) {
    TeamAIRecord* t = TEAM_AI(team);
    if (!t) return;
    for (int s = 0; s < ONICE_SLOTS; ++s) {
        t->positions[s] = t->slots[s];
        if (t->slots[s]) gPlayerAI[t->slots[s]->index].position = uint8_t(s);
    }
}

int TEAM_PutOnIce(MatchPlayer* player, MatchTeam* team, int slot) {
    if (!player || !team || slot < 0 || slot >= ONICE_SLOTS) return 1;
    TeamAIRecord& t = gTeamAI[team->side & 1];
    PlayerAIRecord& ai = gPlayerAI[player->index];
    MatchPlayer* previous = t.slots[slot];
    // The newcomer inherits the position of the man he replaces, not the slot's own: if the player
    // in slot 1 was playing position 3, his replacement plays 3 as well. 255 means there is nobody
    // to inherit from.
    int previousPosition = previous && previous != player ? gPlayerAI[previous->index].position : 255;
    if (slot == 0) {
        team->goalie = int16_t(player->index);
        // Filled only while negative, so a later change of goalie alters team->goalie but not
        // this.
        if (team->goalieOfRecord < 0) team->goalieOfRecord = int16_t(player->index);
    }
    gPossession.lineupDirty = 1;
    t.slots[slot] = player;
    player->aiState = 2;
    ai.slot = ai.slotCopy = uint8_t(slot);
    ai.lineChangeStep = 0;
    if (Actor* a = PLAYER_Actor(player)) ACTOR_MarkOnIce(a);
    if (previousPosition < ONICE_SLOTS) {
        t.positions[previousPosition] = player;
        ai.position = uint8_t(previousPosition);
    } else {
        TEAM_AssignPosition(player, slot);
    }
    clear_scratch(&ai);
    return 1;
}

// Takes a player out of state 2, and does nothing for one who is not in it; putting a player on
// the ice goes through TEAM_PutOnIce.
void TEAM_SetOnIceState(MatchPlayer* player, int state) {
    if (!player || player->aiState != 2) return;
    player->aiState = state;
    gPossession.lineupDirty = 1;
}

void MATCH_RequestSnapshot() {
    gPossession.snapshotRequest = 1;
}
void MATCH_RequestRestore() {
    gPossession.restoreRequest = 1;
}
bool MATCH_IsRestoreRequested() {
    return gPossession.restoreRequest != 0;
}
// Reads and clears in one step, so a request is acted on once.
int MATCH_TakeRestoreRequest() {
    int r = gPossession.restoreRequest;
    gPossession.restoreRequest = 0;
    return r;
}

// Tests boxes that overlap, so one position can set several flags: (0, 3800) gives crease,
// corridor, near slot and slot, 0x4D, and adds one to counts 0, 1 and 2. Box edges are inclusive.
// The counts are added to, not reset, so the caller zeroes them once per team.
uint32_t TEAM_ZoneFlags(int32_t x, int32_t y, int counts[4]) {
    uint32_t f = 0;
    if (inside(x, y, -240, 240, 3696, 4176)) f |= ZONE_CREASE;
    if (inside(x, y, -2400, 2400, 1296, 1920)) f |= ZONE_POINT;
    if (inside(x, y, -1200, 1200, -4176, 4176)) f |= ZONE_CORRIDOR;
    if (y > 4272) {
        f |= ZONE_BEHINDGOALLINE;
        ++counts[3];
    }
    // This box starts at 4176, before the goal line at 4272, so (0, 4200) is behind the net
    // without being behind the goal line.
    if (inside(x, y, -480, 480, 4176, 5760)) f |= ZONE_BEHINDNET;
    if (y > 1412) ++counts[2];
    if (inside(x, y, -624, 624, 3216, 4176)) {
        f |= ZONE_NEARSLOT;
        ++counts[0];
    }
    if (inside(x, y, -1200, 1200, 2496, 4176)) {
        f |= ZONE_SLOT;
        ++counts[1];
    }
    if (inside(x, y, -2016, -1104, 1680, 4176)) f |= ZONE_LEFTCIRCLE;
    if (inside(x, y, 1104, 2016, 1680, 4176)) f |= ZONE_RIGHTCIRCLE;
    if (inside(x, y, -1200, 1200, 1920, 3216)) f |= ZONE_HIGHSLOT;
    return f;
}

void TEAM_Update() {
    if (gPossession.snapshotRequest) {
        SNAPSHOT_Take();
        gPossession.snapshotRequest = 0;
    }
    if (gPossession.restoreRequest == 1) {
        // Cleared before the restore runs, so a request made during it is not wiped out.
        gPossession.restoreRequest = 0;
        SNAPSHOT_RestoreLatest();
    }
    if (gMatch.clockTicks == 0 && MATCH_IsPlayLive()) GEVENT_Raise(154, nullptr, nullptr, 0, 0);
    PENALTY_UpdateBox();
    INJURY_Tick();
    SLOT_Update();
    // Comes after the box, injury and slot updates, which may change the lineup, and before the
    // loops below that walk the slots.
    if (gPossession.lineupDirty) rebuild_on_ice();
    if (gPuck && gPuck->trajectory) {
        gPossession.puckPoint[0] = gPuck->trajectory->m_roundedX;
        gPossession.puckPoint[1] = gPuck->trajectory->m_roundedY;
        gPossession.mirroredPoint[0] = -gPossession.puckPoint[0];
        gPossession.mirroredPoint[1] = -gPossession.puckPoint[1];
    }
    if (gPossession.team) {
        // Worked out again each tick because MATCH_StartPeriod flips endsSwapped without touching
        // these two pointers.
        bool mirrored = gMatch.endsSwapped == gPossession.team->side;
        gPossession.puckForPossession = mirrored ? gPossession.mirroredPoint : gPossession.puckPoint;
        gPossession.puckForOther = mirrored ? gPossession.puckPoint : gPossession.mirroredPoint;
    }
    zone_crossing();
    for (int side = 0; side < 2; ++side) {
        TeamAIRecord& t = gTeamAI[side];
        t.shootingBonus = 0;
        t.nearSlotCount = t.slotCount = t.beyondBlueCount = t.behindGoalCount = 0;
        t.goalieNearNet = 1;
        if (MatchPlayer* g = t.slots[0]; g && gActors) {
            const Actor* a = PLAYER_Actor(g);
            const Actor* own = a->attackDir ? gNet44 : gNet45;
            // Compares squares to avoid a root: within 480 of his own net, that is up to 230400,
            // the value is 0. A team without a goalie keeps the 1 set above.
            t.goalieNearNet = dist2(a, own) <= 480.0f * 480.0f ? 0 : 1;
        }
        int counts[4] = {};
        // Walks the slots and not onIce, so the goalie and a slotted player in another aiState are
        // measured and counted as well.
        for (MatchPlayer* p : t.slots) {
            if (!p) continue;
            PlayerAIRecord& ai = gPlayerAI[p->index];
            ai.updated = 0;
            if (ai.swapCooldown > 0) --ai.swapCooldown;
            // A copy taken here: a mode change later in the tick reaches the players' records at
            // the next update.
            ai.teamMode = t.mode;
            frame_positions(&ai);
            ai.zoneFlags = TEAM_ZoneFlags(ai.attackX, ai.attackY, counts);
        }
        t.nearSlotCount = uint8_t(counts[0]);
        t.slotCount = uint8_t(counts[1]);
        t.beyondBlueCount = uint8_t(counts[2]);
        t.behindGoalCount = uint8_t(counts[3]);
        TEAM_SortLists(&gTeams[side]);
    }
    AI_DecisionTick();
}

// Decides in layers: match-wide tactics first, then each team's step and script, then each player,
// so a player's role acts on what his team chose this tick.
void TEAM_UpdateAI() {
    RATING_RecomputeNext();
    // The live-play events (each decides for itself whether play is live).
    GEVENT_RaiseLivePlay();
    if (MATCH_IsPlayLive()) {
        TEAM_UpdateTactics();
        TEAM_UpdateRush();
    }
    TEAM_CheckLoosePuckRace();
    for (int side = 0; side < 2; ++side) {
        TeamAIRecord& t = gTeamAI[side];
        if (!t.setUp) continue;
        if (t.countdown > 0) --t.countdown;
        ++t.lineChangeTicks;
        TEAM_Step(&gTeams[side]);
        SCRAI_ConsiderPlay(&gTeams[side]);
        SCRAI_Run(&gScraiTeams[side], side);
    }
    AI_CarrierPressureStep();
    RSUTIL_CheckExits();
    for (int side = 0; side < 2; ++side) {
        if (!gTeamAI[side].setUp) continue;
        // Visits the whole roster, not just the players on the ice, because the line-change step
        // also has states for players leaving or in the box.
        for (int place = 0; place < 20; ++place) {
            PlayerAIRecord& ai = gPlayerAI[side * 20 + place];
            const bool human = ai.actor && ai.actor->user >= 0;
            // Held for a user's player through his own turn and released at its end; a path that
            // skipped the release would block steering for the players after him.
            if (human) AI_SetSetPlayLock(true);
            ai.updated = 1;
            // The set-play step comes between the line change and the roles.
            if (!LINE_RunChangeStep(ai.owner) && !SCRAI_PlayerStep(side * 20 + place))
                RSUTIL_UpdateAgent(AI_AgentOf(&ai));
            hold_high(ai);
            if (human) AI_SetSetPlayLock(false);
        }
    }
    // The referee's record, index 40, lies outside the two blocks of 20 above and gets his turn
    // here.
    if (gReferee && ACTOR_IsOnIce(gReferee)) RSUTIL_UpdateAgent(AI_AgentOf(&gPlayerAI[ACTOR_REFEREE]));
}

void TEAM_EndTick() {
    // The next TEAM_Update recomputes zoneCrossing but not changed, so without this a switch would
    // look new on later ticks too.
    gPossession.changed = 0;
    gPossession.zoneCrossing = 0;
}

void MATCH_StartPeriod() {
    // period stops at 3, which stands for overtime, while periodCount goes on rising.
    if (gMatch.period < 3) ++gMatch.period;
    ++gMatch.periodCount;
    // Bits 19 to 21 of the rules hold the overtime kind: 0x200000 shifted right by 19 gives 4.
    const int kind = int((MATCH_SetupRecord().rules >> 19) & 7);
    // Ends are not swapped while periodCount is 0 or below, nor for overtime unless the kind is 1.
    // This must come before the attack directions and puck frames below, which are derived from
    // endsSwapped.
    if (gMatch.periodCount > 0 && (gMatch.period != 3 || kind == 1)) gMatch.endsSwapped ^= 1;
    // The period's length follows the clock's rule (a short overtime for
    // kinds 3-5).
    CLOCK_StartPeriod(CLOCK_GetPeriodLength());
    // Overtime of kind 4 is played four on four.
    if (gMatch.period == 3 && gMatch.periodCount == 3 && kind == 4) TEAM_RemoveSkaterBoth();
    if (gActors)
        for (int i = 0; i < 40; ++i) gActors[i].attackDir = uint8_t(i < 20 ? gMatch.endsSwapped : !gMatch.endsSwapped);
    for (int i = 0; i < 41; ++i) {
        point_frames(&gPlayerAI[i], i < 40 ? i / 20 : 2);
        clear_scratch(&gPlayerAI[i]);
    }
    MOMENTUM_StartPeriod();
    MATCHLOG_PeriodStart(gMatch.tick, gMatch.period, gMatch.clockSeconds, gMatch.endsSwapped);
}

void AI_SetSetPlayLock(bool on) {
    // A plain flag, not a counter: with nested use, the first release would unlock it for the
    // outer holder as well.
    g_setplay_lock = on;
}

bool AI_IsSetPlayLocked() {
    return g_setplay_lock;
}

// Changes only when TEAM_Update rebuilds the lineup or a reset empties it, so a player put on the
// ice or taken off later in a tick is reflected from the next update.
Actor* TEAM_OnIceList() {
    return g_onice_head;
}
