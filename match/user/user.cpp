/*
 * Keeps the match between human users and actors. Controller input sets each user's side and
 * position lock, a pick then chooses his actor, and USER_Take writes the link into both the user's
 * record and the actor's user byte, which must agree. The order within a tick matters:
 * USER_UpdateControl reads the controllers before USER_AssignSkaters makes the picks, and
 * USER_EndTick then builds the indicator list from the result. That list also goes through a
 * replay channel, so a playback shows the recorded rings instead of live ones. Possession changes,
 * goalie releases and switch presses move users between ticks through the same take and release
 * calls.
 */
#include "match/user/user.h"

#include "ai/dist/dist.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "arena/services.h"
#include "engine/math/vecmath.h"
#include "match/faceoff/faceoff.h"
#include "match/fight/fight.h"
#include "match/log/matchlog.h"
#include "match/pass/pass.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "match/tuning/tuning.h"
#include "match/user/control.h"
#include "shell/insamp/insamp.h"
#include "shell/league/setup.h"
#include "shell/tick/tick.h"

#include <cstdio>
#include <cstring>

UserRecord gUsers[USER_COUNT];
UserMatchState gUserMatch;

namespace {

CReplayChannel* g_channel = nullptr;
// The limit of 64 is shared with the buffer in record_channel and the loop in play_channel; change
// all of them together.
UserIndicator g_indicators[64];
int g_indicatorCount = 0;
char g_lastAct[USER_COUNT][48];
// Kept apart from the records, which a save point's restore clears: an idle
// user stays idle across faceoffs.
int g_idleTicks[USER_COUNT];

constexpr uint32_t SWITCH_DOUBLE = 15; // ticks: a second switch press within them

bool valid_user(int u) {
    return u >= 0 && u < USER_COUNT;
}
Actor* actor_at(int index) {
    return gActors && index >= 0 && index < ACTOR_COUNT ? &gActors[index] : nullptr;
}
bool is_player(const Actor* a) {
    return a && a->index < 40;
}
// Each side has twenty actor indices, so index / 20 is the side and index % 20 the place in it.
// Goalies are 18 and 19 for side 0, 38 and 39 for side 1.
bool is_goalie(const Actor* a) {
    return is_player(a) && a->index % 20 >= 18;
}
MatchTeam* team_of(const UserRecord& u) {
    return u.side == 0 || u.side == 1 ? &gTeams[u.side] : nullptr;
}
// The player in the on-ice slot of the side (0 the goalie .. 5), null none.
Actor* slot_actor(int side, int slot) {
    if (side < 0 || side > 1 || slot < 0 || slot >= ONICE_SLOTS) return nullptr;
    MatchPlayer* p = gTeamAI[side].slots[slot];
    return p ? PLAYER_Actor(p) : nullptr;
}
Actor* position_actor(int side, int position) {
    if (side < 0 || side > 1 || position < 0 || position >= ONICE_SLOTS) return nullptr;
    MatchPlayer* p = gTeamAI[side].positions[position];
    return p ? PLAYER_Actor(p) : nullptr;
}
// The subtraction is widened to 64 bits first, so the squares cannot overflow an int. A missing
// actor or trajectory gives 0, which reads as no distance at all.
int64_t distance_sq(const Actor* a, const Actor* b) {
    if (!a || !b || !a->trajectory || !b->trajectory) return 0;
    const int64_t dx = int64_t(a->trajectory->m_roundedX) - b->trajectory->m_roundedX;
    const int64_t dy = int64_t(a->trajectory->m_roundedY) - b->trajectory->m_roundedY;
    return dx * dx + dy * dy;
}
// Three turns of the user's ring over two seconds, slowing to a stop.
void spin_indicator(Actor* actor) {
    if (actor && actor->user >= 0) RMSetIndicatorMotion(actor->user, 6 * 3.14159265f, 2.0f);
}

// The context picks of USER_Refresh.
Actor* fighter_pick(const UserRecord& u) {
    const int8_t d = gUserMatch.designatedUser[u.side];
    if (d != -1 && d != int8_t(u.index)) return nullptr;
    return actor_at(FIGHT_GetFighterActor(u.side));
}
// USER_Take refuses a player another user holds, so users refreshed one after the other fall
// through to later positions in the order. Positions whose player is not in AI state 2 are passed
// over.
bool faceoff_pick(int user) {
    const UserRecord& u = gUsers[user];
    for (int position : USER_FACEOFFORDER) {
        Actor* a = position_actor(u.side, position);
        if (!a || !a->player || a->player->aiState != 2) continue;
        if (USER_Take(user, a)) return true;
    }
    return false;
}
// The designated user counts only outside a shootout; in a shootout the rotation decides who comes
// first.
Actor* attempt_pick(const UserRecord& u) {
    const bool shootout = MATCH_InShootout();
    const int8_t d = gUserMatch.designatedUser[u.side];
    if (!shootout && d != -1 && d != int8_t(u.index)) return nullptr;
    // In an attempt the shooter is his side's only skater on the ice.
    if (gMatch.shooterSide == u.side) return USER_NearestFreeSkater(team_of(u));
    // Only a shootout gives the side that is not shooting its goalie. In other attempts its users
    // get no pick here.
    if (shootout && gTeams[u.side].goalie >= 0) return actor_at(gTeams[u.side].goalie);
    return nullptr;
}

// The users of a side in record order, those from k on refreshed first.
void rotate(int k, int side) {
    int j = 0;
    for (int u = 0; u < USER_COUNT; ++u) {
        if (gUsers[u].side != side) continue;
        if (j++ >= k) USER_Refresh(u);
    }
}

// Two passes share out the picks. The first refreshes the users from k on, the second everyone,
// and since USER_Refresh keeps an active actor, the second only fills in the users before k.
void rotation(bool faceoff) {
    for (int side = 0; side < 2; ++side) {
        const int n = USER_GetSideUserCount(side);
        if (n <= 0) continue;
        // With three users and a faceoff count of 5, k is 2, so the third user picks first. In a
        // shootout k moves on after every two attempts: 0 and 1 give 0, 2 and 3 give 1.
        const int k = faceoff ? FACEOFF_GetCount() % n : (gMatch.shootoutAttempts / 2) % n;
        rotate(k, side);
    }
    for (int u = 0; u < USER_COUNT; ++u) {
        if (gUsers[u].side < 0)
            USER_Reset(u);
        else
            USER_Refresh(u);
    }
}

void record_channel() {
    if (!g_channel) return;
    // One count byte, then four bytes an entry, at most 257 in all. A user of -1 is stored as 255
    // and comes back as -1 through the int8_t cast in play_channel.
    uint8_t rec[1 + 4 * 64];
    const int n = g_indicatorCount;
    rec[0] = uint8_t(n);
    for (int i = 0; i < n; ++i) {
        rec[1 + 4 * i] = uint8_t(g_indicators[i].user);
        rec[2 + 4 * i] = g_indicators[i].actor;
        rec[3 + 4 * i] = g_indicators[i].secondRing;
        rec[4 + 4 * i] = g_indicators[i].opacity;
    }
    g_channel->Write(rec, 1 + 4 * n, 0);
}

void play_channel(const ReplayPlayback* p) {
    if (!p || p->length < 1) return;
    const int n = p->data[0];
    // A record shorter than its count says keeps the entries it holds.
    const int have = (p->length - 1) / 4;
    g_indicatorCount = 0;
    for (int i = 0; i < n && i < have && i < 64; ++i) {
        UserIndicator& e = g_indicators[g_indicatorCount++];
        e.user = int8_t(p->data[1 + 4 * i]);
        e.actor = p->data[2 + 4 * i];
        e.secondRing = p->data[3 + 4 * i];
        e.opacity = p->data[4 + 4 * i];
    }
}

} // namespace

// ---- Records ------------------------------------------------------------------

void USER_Init() {
    g_channel = REPLAY_FindChannel("Userass");
    // The channel is looked up first, so running this again at each records reset does not add a
    // second one.
    if (!g_channel) g_channel = REPLAY_AddChannel(record_channel, play_channel, nullptr, "Userass");
    // Control starts disabled: until USER_EnableControl turns it on, USER_Update only releases
    // users.
    gUserMatch = UserMatchState{0, {-1, -1}};
    for (int u = 0; u < USER_COUNT; ++u) {
        gUsers[u] = UserRecord{};
        gUsers[u].index = uint8_t(u);
        // A zeroed record would mean actor 0, so this is set to -1 before USER_Reset, which would
        // otherwise release that actor. The reset then puts the side and lock to -1 as well.
        gUsers[u].actor = -1;
        USER_Reset(u);
    }
    if (gActors)
        for (int i = 0; i < ACTOR_COUNT; ++i) gActors[i].user = -1;
    g_indicatorCount = 0;
    std::memset(g_lastAct, 0, sizeof g_lastAct);
    std::memset(g_idleTicks, 0, sizeof g_idleTicks);
}

void USER_Reset(int user) {
    if (!valid_user(user)) return;
    USER_Release(user);
    UserRecord& u = gUsers[user];
    u.side = -1;
    u.actor = -1;
    u.lockSlot = -1;
    u.flags = 0;
}

void USER_Release(int user) {
    if (!valid_user(user)) return;
    UserRecord& u = gUsers[user];
    // The actor goes first, while the record still names him; clearing u.actor earlier would leave
    // his user byte set.
    if (Actor* a = actor_at(u.actor)) USER_ReleaseActor(a);
    u.flags = 0;
    u.actor = -1;
    u.lockSlot = -1;
}

// Clears both ends of the link. The record is searched by the actor's user byte, so that byte may
// be cleared only after the loop. Resetting the action request keeps the user's last request from
// staying on the actor.
void USER_ReleaseActor(Actor* actor) {
    if (!actor || actor->user < 0) return;
    for (UserRecord& u : gUsers)
        if (u.index == uint8_t(actor->user) && u.actor == int8_t(actor->index)) u.actor = -1;
    actor->user = -1;
    AI_ResetActionRequest(actor);
    AI_SetControlMode(actor, 0);
}

void USER_ReleaseAll() {
    for (int u = 0; u < USER_COUNT; ++u)
        if (gUsers[u].actor >= 0) USER_Release(u);
}

void USER_ResetOrder() {
    for (int u = 0; u < USER_COUNT; ++u) gUsers[u].index = uint8_t(u);
}

// Turning control off releases nobody at once; the next USER_Update does that.
void USER_EnableControl(int on) {
    gUserMatch.controlEnabled = uint8_t(on ? 1 : 0);
    if (on) USER_ResetOrder();
}

void USER_SetDesignated(int user, int side) {
    if (side < 0 || side > 1) return;
    // A user from the other side is not accepted and leaves the side open to any: user 7 for side
    // 0 gives 7 / 6 = 1, so -1 is stored.
    gUserMatch.designatedUser[side] = valid_user(user) && user / 6 == side ? int8_t(user) : int8_t(-1);
}

Actor* USER_Actor(int user) {
    return valid_user(user) ? actor_at(gUsers[user].actor) : nullptr;
}

int USER_IdleTicks(int user) {
    return valid_user(user) ? g_idleTicks[user] : 0;
}
bool USER_IsIdle(int user) {
    return USER_IdleTicks(user) >= USER_IDLE_LIMIT;
}

// ---- Picks ---------------------------------------------------------------------

int USER_Take(int user, Actor* actor) {
    // All refusals come before the old actor is let go, so a refused take changes nothing. Taking
    // the actor he already has succeeds without a log line.
    if (!valid_user(user) || !actor) return 0;
    UserRecord& u = gUsers[user];
    if (actor->user >= 0 && actor->user != int8_t(u.index)) return 0;
    if (FIGHT_IsActive()) {
        int a = -1, b = -1;
        FIGHT_GetFighters(&a, &b);
        if (actor->index != a && actor->index != b) return 0;
    }
    if (u.actor >= 0 && u.actor != int8_t(actor->index)) {
        USER_ReleaseActor(actor_at(u.actor));
        u.flags = 0;
    }
    const bool changed = u.actor != int8_t(actor->index);
    actor->user = int8_t(u.index);
    u.actor = int8_t(actor->index);
    if (changed) USER_Log(user, "takes", actor->index);
    return 1;
}

// The old actor is released before the take, so if USER_Take refuses, the user has no actor until
// a later refresh finds him one.
void USER_SwitchTo(int user, Actor* actor) {
    if (!valid_user(user)) return;
    if (Actor* a = actor_at(gUsers[user].actor); a && a != actor) USER_ReleaseActor(a);
    USER_Take(user, actor);
}

// The order of the tests is the priority: idleness, then a position lock, then the actor he
// already has, and only then a pick by context. A user with an active actor therefore never
// reaches the context picks.
int USER_Refresh(int user) {
    if (!valid_user(user)) return 0;
    UserRecord& u = gUsers[user];
    if (u.side < 0) return 0;
    if (USER_IsIdle(user)) {
        if (u.actor >= 0) {
            USER_Log(user, "idles", u.actor);
            USER_Release(user);
        }
        return 0;
    }
    if (u.lockSlot >= 0) {
        // An empty slot falls through to the ordinary picks, so a locked user can still play
        // someone else for the time being.
        if (Actor* a = slot_actor(u.side, u.lockSlot)) return USER_Take(user, a);
    }
    if (Actor* a = actor_at(u.actor); a && a->active) return 1;
    Actor* pick = nullptr;
    if (FIGHT_IsActive()) {
        pick = fighter_pick(u);
    } else if (FACEOFF_GetState() != 0) {
        if (faceoff_pick(user)) return 1;
    } else if (gMatch.clockHeld) {
        pick = attempt_pick(u);
    } else {
        pick = USER_NearestFreeSkater(team_of(u));
    }
    if (pick && USER_Take(user, pick)) return 1;
    // No pick worked, so an actor who is no longer active is handed back instead of staying tied
    // to the user.
    if (Actor* a = actor_at(u.actor)) USER_ReleaseActor(a);
    u.actor = -1;
    return 0;
}

Actor* USER_NearestFreeSkater(const MatchTeam* team) {
    if (!team || !gPuck) return nullptr;
    const TeamAIRecord& t = gTeamAI[team->side & 1];
    Actor* best = nullptr;
    int bestD = 0;
    for (int i = 0; i < t.onIceCount && i < ONICE_SLOTS; ++i) {
        MatchPlayer* p = t.onIce[i];
        if (!p || p == t.slots[0]) continue;
        Actor* a = PLAYER_Actor(p);
        if (!a || is_goalie(a) || a->user >= 0 || !AI_IsActiveSkater(a)) continue;
        const int d = AI_DistanceSquared(a, gPuck);
        // The strict comparison keeps the earlier player in the on-ice list when two are equally
        // near.
        if (!best || d < bestD) best = a, bestD = d;
    }
    return best;
}

void USER_OnPossession(Actor* actor) {
    if (!is_player(actor)) return;
    if (actor->user >= 0) {
        spin_indicator(actor);
        return;
    }
    // The user whose actor is farthest from the new carrier gives him up, so the users nearer the
    // play keep theirs. Locked users and users without an actor are left out. Starting at -1 lets
    // even a distance of 0 be chosen.
    int chosen = -1;
    int64_t farthest = -1;
    for (int u = 0; u < USER_COUNT; ++u) {
        const UserRecord& r = gUsers[u];
        if (r.side != actor->index / 20 || r.actor < 0 || r.lockSlot >= 0) continue;
        const int64_t d = distance_sq(actor_at(r.actor), actor);
        if (d > farthest) farthest = d, chosen = u;
    }
    if (chosen < 0) return;
    // A full release, not just a switch, also clears the carrier flags, so a charge or pending
    // pass does not pass to the new actor.
    USER_Release(chosen);
    if (USER_Take(chosen, actor)) spin_indicator(actor);
}

void USER_OnGoalieRelease(Actor* actor) {
    if (!is_goalie(actor) || actor->user < 0) return;
    for (int u = 0; u < USER_COUNT; ++u)
        if (gUsers[u].actor == int8_t(actor->index)) {
            USER_SwitchToReceiver(u);
            return;
        }
}

void USER_SwitchToReceiver(int user) {
    if (!valid_user(user)) return;
    UserRecord& u = gUsers[user];
    if (u.lockSlot >= 0 || u.side < 0) return;
    Actor* target = PASS_GetReceiver();
    // The receiver of a pass is taken only when he is a free player of the user's own side;
    // otherwise the free skater nearest the puck is.
    if (!target || target->user >= 0 || !is_player(target) || target->index / 20 != u.side)
        target = USER_NearestFreeSkater(team_of(u));
    if (!target) return;
    USER_SwitchTo(user, target);
}

void USER_RequestSwitch(int user) {
    if (!valid_user(user)) return;
    UserRecord& u = gUsers[user];
    if (u.lockSlot >= 0 || u.side < 0) return;
    const uint32_t now = gMatch.tick;
    // The puck deep in the own half while the other side has it: a second
    // press soon after the first takes the defender farthest back.
    const bool otherHasIt = gPossession.team && gPossession.side != u.side;
    const bool deep = otherHasIt && gPossession.puckForPossession && gPossession.puckForPossession[1] > 0;
    // A first press at tick 100 and a second at 110 are 10 apart and count as double; at 115 the
    // gap is 15 and it is a plain switch. A time of 0 means no first press.
    if (deep && u.lastSwitchTime != 0 && now - u.lastSwitchTime < SWITCH_DOUBLE) {
        USER_TakeFirstFree(user);
        // Cleared so that a third press starts a new pair instead of pairing with the second.
        u.lastSwitchTime = 0;
        return;
    }
    USER_SwitchToReceiver(user);
    u.lastSwitchTime = now;
}

void USER_TakeFirstFree(int user) {
    if (!valid_user(user)) return;
    UserRecord& u = gUsers[user];
    if (u.lockSlot >= 0 || u.side < 0) return;
    const TeamAIRecord& t = gTeamAI[u.side];
    for (int i = 0; i < t.listCount && i < ONICE_SLOTS; ++i) {
        MatchPlayer* p = t.lists[0][i];
        // Slot 0 holds the goalie, who is reached through USER_TakeGoalie instead.
        if (!p || p == t.slots[0]) continue;
        Actor* a = PLAYER_Actor(p);
        if (!a || is_goalie(a) || a->user >= 0) continue;
        USER_SwitchTo(user, a);
        return;
    }
}

void USER_TakeGoalie(int user) {
    if (!valid_user(user)) return;
    UserRecord& u = gUsers[user];
    if (u.lockSlot >= 0 || u.side < 0) return;
    if (Actor* g = slot_actor(u.side, 0)) USER_SwitchTo(user, g);
}

// ---- Per tick -------------------------------------------------------------------

void USER_ReadControllers(const InputFrame* frame) {
    const bool live = MATCH_IsPlayLive();
    for (int u = 0; u < USER_COUNT; ++u) {
        UserRecord& r = gUsers[u];
        if (frame && (frame->active & (1u << u))) {
            r.side = int8_t(u / 6);
            // The lock is read again each tick, so it lasts only while its bit is set. User 8 is
            // place 2 of side 1 and locks to slot 5.
            r.lockSlot = (frame->words[u] & UWORD_LOCK) ? USER_LOCKSLOT[u % 6] : int8_t(-1);
            // Only the stick level and the twelve buttons count as a touch; the stick angle, the
            // aim byte and the lock bit do not wake an idle user.
            const uint32_t touched = UWORD_LEVEL | (0xFFFu << UWORD_BUTTONSHIFT);
            if (frame->words[u] & touched)
                g_idleTicks[u] = 0;
            else if (live && g_idleTicks[u] < USER_IDLE_LIMIT)
                ++g_idleTicks[u];
        } else {
            USER_Reset(u);
            g_idleTicks[u] = 0;
        }
    }
}

void USER_Update() {
    if (!gUserMatch.controlEnabled) {
        for (int u = 0; u < USER_COUNT; ++u) USER_Release(u);
        return;
    }
    // Locked users go first, so that an unlocked user's pick cannot take the player in their slot
    // before them.
    for (int u = 0; u < USER_COUNT; ++u)
        if (gUsers[u].lockSlot >= 0) USER_Refresh(u);
    if (FACEOFF_GetState() != 0) {
        rotation(true);
    } else if (MATCH_InShootout()) {
        rotation(false);
    } else {
        for (int u = 0; u < USER_COUNT; ++u) {
            if (gUsers[u].side < 0)
                USER_Reset(u);
            else
                USER_Refresh(u);
        }
    }
}

void USER_UpdateIndicators() {
    if (REPLAY_GetMode() != 1) return; // a replay shows the recorded list
    g_indicatorCount = 0;
    if (!gActors) return;
    for (int side = 0; side < 2; ++side) {
        const TeamAIRecord& t = gTeamAI[side];
        for (int i = 0; i < t.onIceCount && i < ONICE_SLOTS; ++i) {
            Actor* a = PLAYER_Actor(t.onIce[i]);
            if (!a) continue;
            const bool ring = ACTOR_HasPuck(a);
            // The puck carrier is listed even without a user, with user -1 and only the second
            // ring set.
            if (a->user < 0 && !ring) continue;
            if (g_indicatorCount >= 64) break;
            UserIndicator& e = g_indicators[g_indicatorCount++];
            e.user = a->user;
            e.actor = a->index;
            e.secondRing = ring ? 1 : 0;
            e.opacity = 0;
        }
    }
}

int USER_IndicatorCount() {
    return g_indicatorCount;
}
const UserIndicator* USER_Indicators() {
    return g_indicators;
}

// Without users or a puck the result is the origin. The mean has height 0, while the puck's
// position keeps its own height.
void USER_MeanPosition(CVector3* out) {
    if (!out) return;
    *out = CVector3();
    if (!gActors) return;
    float x = 0, z = 0;
    int n = 0;
    for (int i = 0; i < ACTOR_COUNT; ++i) {
        const Actor& a = gActors[i];
        if (a.user < 0 || !a.trajectory) continue;
        x += a.trajectory->m_position.x, z += a.trajectory->m_position.z;
        ++n;
    }
    if (n > 0) {
        *out = CVector3(x / float(n), 0.0f, z / float(n));
    } else if (gPuck && gPuck->trajectory) {
        const auto& p = gPuck->trajectory->m_position;
        *out = CVector3(p.x, p.y, p.z);
    }
}

void USER_Log(int user, const char* what, int actor) {
    // The last act is kept even when the match log is closed, cut to 47 characters if longer.
    if (valid_user(user)) std::snprintf(g_lastAct[user], sizeof g_lastAct[user], "%s", what);
    if (!MATCHLOG_IsOpen()) return;
    char line[64];
    std::snprintf(line, sizeof line, "user %d %s %d", user, what, actor);
    MATCHLOG_Text(gMatch.tick, line);
}

// ---- The runner's steps -------------------------------------------------------------

void USER_UpdateControl() {
    USER_CheckSkipButtons(&gMatchFrame.frame);
    USER_ReadControllers(&gMatchFrame.frame);
}
void USER_AssignSkaters() {
    USER_Update();
}
void USER_UpdateSkaterControl() {}
void USER_EndTick() {
    USER_UpdateIndicators();
}
const char* USER_LastAct(int user) {
    return valid_user(user) ? g_lastAct[user] : "";
}

void USER_ResetRecords() {
    USER_Init();
}
