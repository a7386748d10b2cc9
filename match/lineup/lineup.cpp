#include "match/lineup/lineup.h"

#include "ai/slot/slot.h"
#include "ai/team/team.h"
#include "arena/services.h"
#include "engine/anim/playback.h"
#include "match/flow/flow.h"
#include "match/gevent/gevent.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/action/action.h"
#include "match/bench/bench.h"
#include "match/line/line.h"
#include "match/move/walks.h"
#include "match/choreo/choreo.h"
#include "broadcast/services.h"
#include "match/user/user.h"
#include "match/state/state.h"
#include "match/stoppage/stoppage.h"
#include "shell/league/setup.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace {

constexpr float PI = 3.14159265358979323846f;
constexpr float GOALIE_Y = 4024.0f;

MatchPlayer* player_at(int index) {
    return index >= 0 && index < 40 ? &gPlayers[index] : nullptr;
}

int slot_side(int slot) {
    return slot < 6 ? 0 : slot < 12 ? 1 : 2;
}

bool same_side(int a, int b) {
    return slot_side(a) == slot_side(b) && slot_side(a) < 2;
}

void place(Actor* a, float x, float y, float heading) {
    if (!a) return;
    ACTOR_SetPosition(a, x, y);
    ACTOR_SetHeading(a, heading);
    ACTOR_SetSpeed(a, 0.0f);
}

// While play is stopped a skater changed for another skates off to the bench
// door and walks onto the bench; the next faceoff seats whoever is still on
// his way.
bool skates_off(const MatchPlayer* p, const Actor* a) {
    return a && p->presence == 1 && !MATCH_IsPlayLive() && !MATCH_InShootout() &&
           MATCH_SetupRecord().gameMode != 4 && ACTOR_IsOnIce(a) && a->active && a->trajectory;
}

// A player leaves the ice for the bench (or the box).
void leave_ice(MatchPlayer* p) {
    if (p->presence == 0) p->presence = p->removed ? 3 : 1;
    TEAM_SetOnIceState(p, 1);
    LINE_ClearChangeState(p);
    if (Actor* a = PLAYER_Actor(p); skates_off(p, a)) {
        LINE_StartExitToBench(a);
    } else if (a) {
        if (p->presence == 2)
            BOX_SeatPlayer(a, true);
        else
            BENCH_SeatPlayer(a, true);
        ACTOR_MarkOffIce(a);
        a->active = 0;
    } else if (p->presence == 1) {
        p->seatState = 1;
    }
}

void go_on_ice(MatchPlayer* p, int code) {
    Actor* a = PLAYER_Actor(p);
    // Seated, or up from his seat and still behind the bench's boards.
    const bool fromBench = p->seatState == 1 || p->seatState == 2 || p->seatState == 5 ||
                           (a && a->trajectory && a->trajectory->X() < -float(RINK_GetWidth() / 2));
    const bool fromBox = p->seatState == 3;
    if (a) {
        // Wanted again on his way off: he plays on from where he is.
        if (AI_IsBehaviour(a, BEHAVIOUR_LEAVEICE)) {
            AI_SuspendBehaviour(a);
            a->behaviour.id = 0;
        }
        LINE_ForgetWayOff(a);
        if (MOVE_IsWalking(a)) {
            CHOREO_ReleaseToSkating(a);
            p->seatState = 0;
        }
        BENCH_Unseat(a, true);
        // During play a player out of the box walks out through its door.
        BOX_Unseat(a, !(fromBox && MATCH_IsPlayLive()));
        if (a->actionState && !MOVE_IsWalking(a)) a->actionState->flags &= ~uint32_t(ACT_UNCLAMPED);
        // During play a player from the bench comes on over the boards by
        // the bench door.
        if (fromBench && MATCH_IsPlayLive() && a->trajectory) {
            int32_t x, y;
            LINE_BenchDoor(PLAYER_Side(p), &x, &y);
            // Two coming on together do not stand in one spot: the first
            // free one along the boards toward centre ice.
            const float step = PLAYER_Side(p) == 0 ? 120.0f : -120.0f;
            float fy = float(y);
            for (int tries = 0; tries < 8; ++tries, fy += step) {
                bool clear = true;
                for (int i = 0; i < 40 && clear; ++i) {
                    const Actor& o = gActors[i];
                    if (&o == a || !o.active || !ACTOR_IsOnIce(&o) || !o.trajectory) continue;
                    const float dx = o.trajectory->X() - float(x), dy = o.trajectory->Y() - fy;
                    clear = dx * dx + dy * dy > 100.0f * 100.0f;
                }
                if (clear) break;
            }
            place(a, float(x), fy, PLAYER_Side(p) == 0 ? 0.0f : PI);
        }
    }
    p->presence = 0;
    if (p->seatState != 7) p->seatState = 0; // a walk out of the box goes on
    TEAM_PutOnIce(p, PLAYER_Team(p), code);
    if (a) a->active = 1;
}

// Bytes of the line-up block.
int lineup_byte(int side, int n) {
    uint8_t b = MATCH_SetupRecord().team[side].lineup[n];
    return b < 20 ? b : -1;
}

void place_officials() {
    place(&gActors[ACTOR_REFEREE], RINK_HALFWIDTH - 480.0f, 0.0f, 1.5f * PI);
    place(&gActors[42], -2304.0f, 252.0f, 0.5f * PI);
    place(&gActors[43], -2304.0f, -252.0f, 0.5f * PI);
}

} // namespace

void SLOT_Set(MatchPlayer* player, int slot, int code) {
    if (slot < 0 || slot >= SLOT_COUNT) return;
    gMatch.wantedSlots[slot] = int8_t(player ? player->index : -1);
    gMatch.wantedCodes[slot] = uint8_t(player ? code : 255);
    if (player && player->presence != 2 && player->presence != 3) player->presence = 0;
    gMatch.lineupDirty = 1;
}

void SLOT_CheckGoalieSubstitution() {
    for (int side = 0; side < 2; ++side) {
        const int starter = lineup_byte(side, 52);
        if (starter != 18 && starter != 19) continue;
        const int in = side * 20 + starter;
        int out = -1;
        for (int i = side * 6; i < side * 6 + 6; ++i)
            if (gMatch.actualSlots[i] >= 0 && gMatch.actualCodes[i] == 0) out = gMatch.actualSlots[i];
        if (out < 0 || out == in) continue;
        for (int i = side * 6; i < side * 6 + 6; ++i)
            if (gMatch.wantedSlots[i] == in && gMatch.actualSlots[i] != in) {
                MATCH_ConfirmSubstitution(&gPlayers[in], &gPlayers[out]);
                break;
            }
    }
}

void SLOT_Remove(MatchPlayer* player) {
    if (!player) return;
    for (int i = 0; i < SLOT_COUNT; ++i)
        if (gMatch.wantedSlots[i] == player->index) {
            gMatch.wantedSlots[i] = -1;
            gMatch.wantedCodes[i] = 255;
        }
    gMatch.lineupDirty = 1;
}

bool SLOT_IsWanted(const MatchPlayer* player) {
    for (int8_t s : gMatch.wantedSlots)
        if (player && s == player->index) return true;
    return false;
}

bool SLOT_IsOnIce(const MatchPlayer* player) {
    for (int8_t s : gMatch.actualSlots)
        if (player && s == player->index) return true;
    return false;
}

bool SLOT_AllSettled() {
    for (int i = 0; i < SLOT_COUNT; ++i)
        if (gMatch.wantedSlots[i] != gMatch.actualSlots[i]) return false;
    return true;
}

int SLOT_FindByCode(int side, int code) {
    if (side != 0 && side != 1) return -1;
    for (int i = side * 6; i < side * 6 + 6; ++i)
        if (gMatch.wantedSlots[i] >= 0 && gMatch.wantedCodes[i] == code) return gMatch.wantedSlots[i];
    return -1;
}

void SLOT_ReturnFromBox(MatchPlayer* player) {
    if (!player || player->index >= 40) return;
    int side = PLAYER_Side(player);
    int code = gTeams[side].onIceLimit == 4 ? 3 : 5;
    for (int i = side * 6; i < side * 6 + 6; ++i)
        if (gMatch.wantedSlots[i] < 0) {
            player->presence = 0;
            SLOT_Set(player, i, code);
            return;
        }
    std::printf("He's not allowed out of the penalty box -- his team has 5 guys\n");
}

void SLOT_ToBench(MatchPlayer* player) {
    if (player) player->presence = 1;
}

void SLOT_ToBox(MatchPlayer* player) {
    if (player) player->presence = 2;
}

void SLOT_Retire(MatchPlayer* player) {
    if (player) player->presence = 3;
}

void SLOT_Leave(MatchPlayer* player) {
    if (!player) return;
    SLOT_Remove(player);
    for (int i = 0; i < SLOT_COUNT; ++i)
        if (gMatch.actualSlots[i] == player->index) {
            gMatch.actualSlots[i] = -1;
            gMatch.actualCodes[i] = 255;
        }
    TEAM_SetOnIceState(player, 1);
    LINE_ClearChangeState(player);
    player->presence = 2;
    player->seatState = 3;
    if (Actor* a = PLAYER_Actor(player)) BOX_SeatPlayer(a, true);
}

bool PLAYER_IsAvailable(const MatchPlayer* player) {
    return player && player->presence == 1 && player->seatState == 0;
}

bool SLOT_Substitute(MatchPlayer* player) {
    if (!player || player->index >= 40) return false;
    int slot = -1;
    for (int i = 0; i < 12; ++i)
        if (gMatch.wantedSlots[i] == player->index) slot = i;
    if (slot < 0) return false;
    const int side = PLAYER_Side(player);
    const int code = gMatch.wantedCodes[slot];
    auto seated = [&](int place) {
        if (place < 0 || place > 17) return (MatchPlayer*)nullptr;
        MatchPlayer* p = &gPlayers[side * 20 + place];
        return p != player && (p->seatState == 1 || p->seatState == 2) && !SLOT_IsWanted(p) ? p : nullptr;
    };
    MatchPlayer* in = nullptr;
    if (code == 1 || code == 2) {
        for (int b = 12; b < 18 && !in; ++b) in = seated(lineup_byte(side, b));
    } else {
        for (int b = 0; b < 12 && !in; ++b) in = seated(lineup_byte(side, b));
    }
    for (int place = 0; place < 18 && !in; ++place) in = seated(place);
    if (!in) return false;
    SLOT_Set(in, slot, code);
    return true;
}

void SLOT_Update() {
    MatchBlock& m = gMatch;
    // 1. A wanted player already on the ice in another slot stays there: the
    // wanted entries swap instead.
    for (int i = 0; i < 12; ++i) {
        if (m.wantedSlots[i] < 0 || m.wantedSlots[i] == m.actualSlots[i]) continue;
        for (int j = 0; j < 12; ++j)
            if (j != i && same_side(i, j) && m.actualSlots[j] == m.wantedSlots[i]) {
                std::swap(m.wantedSlots[i], m.wantedSlots[j]);
                std::swap(m.wantedCodes[i], m.wantedCodes[j]);
                break;
            }
    }
    // 2. A position stays filled: the wanted entry with the actual code moves
    // into the slot of a player still on the ice.
    for (int i = 0; i < 12; ++i) {
        if (m.actualSlots[i] < 0 || m.wantedSlots[i] >= 0) continue;
        for (int j = 0; j < 12; ++j)
            if (j != i && same_side(i, j) && m.wantedSlots[j] >= 0 && m.wantedCodes[j] == m.actualCodes[i] &&
                m.wantedSlots[j] != m.actualSlots[j]) {
                std::swap(m.wantedSlots[i], m.wantedSlots[j]);
                std::swap(m.wantedCodes[i], m.wantedCodes[j]);
                break;
            }
    }
    // 3. Players leave and come on.
    for (int i = 0; i < 12; ++i) {
        MatchPlayer* want = player_at(m.wantedSlots[i]);
        MatchPlayer* have = player_at(m.actualSlots[i]);
        if (want == have) {
            if (have) {
                PlayerAIRecord* ai = PLAYER_AI(have);
                if (ai && (ai->lineChangeStep == 1 || ai->lineChangeStep == 2)) LINE_ClearChangeState(have);
            }
            continue;
        }
        if (have) {
            // During play a player goes only when the play lets him, and he
            // keeps his slot while he skates to the bench door (the
            // line-change step frees it there); the wanted player waits.
            const bool live = MATCH_IsPlayLive() && !m.clockHeld;
            if (live && !SLOT_IsWanted(have)) {
                if (!LINE_IsLeaving(have) && MATCH_GetCarrier() != have && TEAM_CanChangeLines(have))
                    LINE_NoteLeaving(have, true);
                continue;
            }
            m.actualSlots[i] = -1;
            m.actualCodes[i] = 255;
            if (!SLOT_IsOnIce(have)) {
                LINE_NoteLeaving(have, false);
                leave_ice(have);
            }
        }
        if (want && !SLOT_IsOnIce(want)) {
            m.actualSlots[i] = int8_t(want->index);
            m.actualCodes[i] = m.wantedCodes[i];
            go_on_ice(want, m.wantedCodes[i]);
            const MatchTeam& team = gTeams[PLAYER_Side(want)];
            if (m.wantedCodes[i] == 6 && team.pullState && MATCH_IsPlayLive() && !m.clockHeld)
                GEVENT_Raise(24, want, PLAYER_ByIndex(team.goalieOfRecord), 0, 0);
        }
    }
    // 4. Codes: the side's actual codes are permuted so that each slot gets
    // its wanted code.
    for (int i = 0; i < 12; ++i) {
        uint8_t want = m.wantedCodes[i];
        if (want == 255 || want == m.actualCodes[i] || m.actualSlots[i] < 0) continue;
        int j = -1;
        for (int k = 0; k < 12; ++k)
            if (k != i && same_side(i, k) && m.actualCodes[k] == want) j = k;
        if (j >= 0) std::swap(m.actualCodes[i], m.actualCodes[j]);
        else m.actualCodes[i] = want;
        m.lineRefresh = 1;
        gPossession.lineupDirty = 1;
    }
    // 5. A player in two actual slots keeps the one he is wanted in.
    for (int i = 0; i < SLOT_COUNT; ++i)
        for (int j = i + 1; j < SLOT_COUNT; ++j)
            if (m.actualSlots[i] >= 0 && m.actualSlots[i] == m.actualSlots[j]) {
                int drop = m.wantedSlots[i] != m.actualSlots[i] ? i : j;
                m.actualSlots[drop] = -1;
                m.actualCodes[drop] = 255;
            }
    // 6. The bench states follow the wanted table.
    if (m.lineupDirty) {
        for (int side = 0; side < 2; ++side)
            for (int place = 0; place < 20; ++place) {
                MatchPlayer* p = &gPlayers[side * 20 + place];
                bool wanted = false;
                for (int i = side * 6; i < side * 6 + 6; ++i) wanted = wanted || m.wantedSlots[i] == p->index;
                if (p->presence == 0 && !wanted) p->presence = 1;
            }
        m.lineupDirty = 0;
    }
}

void LINEUP_FaceoffTarget(const MatchPlayer* player, int code, float* x, float* y) {
    // The formation row of the player's team about the spot.
    const Actor* a = PLAYER_Actor(player);
    const int side = PLAYER_Side(player);
    FACEOFF_TargetOf(code >= 0 && code < 7 ? code : 4, FACEOFF_GetRow(side), a && a->attackDir ? 1 : 0,
                     gTeamAI[side].skaterCount, FACEOFF_GetSpotX(), FACEOFF_GetSpotY(), x, y);
}

void MATCH_PlaceNets() {
    if (!gActors) return;
    const float goal = float(RINK_GetGoalLine());
    Actor* nets[2] = {gNet44, gNet45};
    for (int end = 0; end < 2; ++end) {
        Actor* a = nets[end];
        ACTOR_SetPosition(a, 0.0f, end ? goal : -goal);
        ACTOR_SetSpeed(a, 0.0f);
        // Each net faces the ice from its end, as the arena turns it.
        ACTOR_SetHeading(a, ARENA_GetEndAngle(end));
    }
}

namespace {
// Where the player last stood on the ice surface, inside the boards (not on
// the bench or in the box); false elsewhere.
bool last_on_rink(const Actor* a, float* x, float* y) {
    if (!a->trajectory || !LINE_LastPosition(a->index, x, y)) return false;
    return std::fabs(*x) < float(RINK_GetWidth() / 2 - 24) && std::fabs(*y) < 4776.0f;
}

// Players skating off take animation states of the match's pool; the
// players on the ice keep this many free.
constexpr int POOL_KEPT_FOR_PLAY = 36;
} // namespace

void ACTOR_RefreshOnIce() {
    bool wayOff[40] = {};
    float from[40][2] = {};
    // During a stoppage in a period under way, a player changed for another
    // who still stands on the ice skates off to the bench door rather than
    // being put on the bench at once.
    const bool skateOff = gActors && MATCH_PeriodStarted() && !MATCH_IsPlayLive() && !MATCH_InShootout() &&
                          MATCH_SetupRecord().gameMode != 4;
    gMatch.lineRefresh = 1;
    MOVE_ResetSideDoors();
    CHARSET_SetDisplayMode(41, 1);
    for (int i = 0; i < 40; ++i) {
        MatchPlayer* p = &gPlayers[i];
        Actor* a = &gActors[i];
        CHARSET_SetDisplayMode(i, 1);
        a->active = 0;
        ACTOR_MarkOffIce(a);
        TEAM_SetOnIceState(p, 1);
        LINE_ClearChangeState(p);
        // Those the table puts on the ice go there below; the rest sit, but
        // for a player on his way to the bench door: he skates on.
        const bool onIce = SLOT_IsWanted(p);
        wayOff[i] = !onIce && p->presence != 2 && p->presence != 3 && !p->removed && p->seatState != 3 &&
                    p->seatState != 4 && (LINE_IsOnWayOff(a) || skateOff) && last_on_rink(a, &from[i][0], &from[i][1]);
        if (p->presence == 2) {
            if (p->seatState == 1 || p->seatState == 2) BENCH_Unseat(a, true);
            SLOT_Leave(p);
        } else if (p->presence == 3) {
            p->seatState = 4;
            BENCH_SeatPlayer(a, true);
        } else if (p->seatState != 3 && p->seatState != 4) {
            if (p->removed) {
                p->presence = 3;
                p->seatState = 4;
            } else {
                p->presence = 1;
                p->seatState = wayOff[i] ? 0 : 1;
            }
            if (!onIce && !wayOff[i]) BENCH_SeatPlayer(a, true);
        }
        a->active = 0;
        ACTOR_MarkOffIce(a);
    }
    for (int i = 0; i < SLOT_COUNT; ++i) {
        gMatch.actualSlots[i] = gMatch.wantedSlots[i];
        gMatch.actualCodes[i] = gMatch.wantedCodes[i];
    }
    for (int i = 0; i < SLOT_COUNT; ++i) {
        MatchPlayer* p = player_at(gMatch.actualSlots[i]);
        if (!p) continue;
        int code = gMatch.actualCodes[i];
        go_on_ice(p, code);
        Actor* a = PLAYER_Actor(p);
        ACTOR_MarkOnIce(a);
        // On the ice the figure is in the scene, shown in every frame.
        if (a) CHARSET_SetDisplayMode(a->index, 2);
        float x, y;
        LINEUP_FaceoffTarget(p, code, &x, &y);
        place(a, x, y, a->attackDir ? 0.0f : PI);
    }
    MATCH_PlaceNets();
    if (!(gMatch.clockHeld && MATCH_IsPlayLive()))
        place(gReferee, FACEOFF_GetSpotX() > 0 ? FACEOFF_GetSpotX() + 192.0f : FACEOFF_GetSpotX() - 192.0f,
              FACEOFF_GetSpotY(), FACEOFF_GetSpotX() > 0 ? 1.5f * PI : 0.5f * PI);
    CHARSET_SetDisplayMode(ACTOR_REFEREE, 2);
    CHARSET_SetDisplayMode(42, 2);
    CHARSET_SetDisplayMode(43, 2);
    CHARSET_SetDisplayMode(41, 1);
    for (int i = 0; i < 40; ++i)
        if (wayOff[i]) {
            Actor* a = &gActors[i];
            if (!LINE_IsOnWayOff(a)) LINE_NoteLeaving(&gPlayers[i], false);
            // From where he stood, in his standing pose (one state); with
            // the pool short he sits down at once.
            if (AnimState** chain = CHOREO_Chain(a))
                while (*chain) ANFreeState(chain, *chain);
            const bool pool = ANPool().states != nullptr;
            if (pool && ANPool().freeCount <= POOL_KEPT_FOR_PLAY) {
                BENCH_SeatPlayer(a, true);
                continue;
            }
            place(a, from[i][0], from[i][1], a->trajectory->m_facing.Get());
            if (pool) CHOREO_ResetToStand(a);
            ACTOR_MarkOnIce(a);
            CHARSET_SetDisplayMode(i, 2);
            LINE_StartExitToBench(a);
        }
    gPossession.lineupDirty = 1;
}

void LINEUP_Opening() {
    for (int side = 0; side < 2; ++side) LINE_ChooseAI(side);
    ACTOR_RefreshOnIce();
    for (int side = 0; side < 2; ++side) {
        float sign = side == 0 ? -1.0f : 1.0f;
        for (int i = side * 6; i < side * 6 + 6; ++i) {
            MatchPlayer* p = player_at(gMatch.actualSlots[i]);
            if (!p) continue;
            Actor* a = PLAYER_Actor(p);
            int code = gMatch.actualCodes[i];
            if (code == 0) {
                place(a, 0.0f, sign * GOALIE_Y, side == 0 ? 0.0f : PI);
            } else if (code >= 1 && code <= 5) {
                static const float kX[5] = {-1200, -600, 0, 600, 1200};
                place(a, kX[code - 1], sign * RINK_BLUELINE, side == 0 ? 0.0f : PI);
            }
        }
    }
    place_officials();
}

void LINEUP_ShootoutSide(int side) {
    if (side != 0 && side != 1) return;
    for (int i = 0; i < SLOT_COUNT; ++i) SLOT_Set(nullptr, i, 255);
    int shooters = 0;
    for (int b = 54; b < 59 && shooters < 5; ++b) {
        int place = lineup_byte(side, b);
        if (place < 0 || place > 17 || SLOT_IsWanted(&gPlayers[side * 20 + place])) continue;
        SLOT_Set(&gPlayers[side * 20 + place], side * 6 + shooters, shooters + 1);
        ++shooters;
    }
    for (int place = 0; place < 18 && shooters < 5; ++place) {
        MatchPlayer* p = &gPlayers[side * 20 + place];
        if (SLOT_IsWanted(p) || p->removed) continue;
        SLOT_Set(p, side * 6 + shooters, shooters + 1);
        ++shooters;
    }
    auto starter = [](int s) {
        int g = lineup_byte(s, 52);
        return &gPlayers[s * 20 + (g == 18 || g == 19 ? g : 18)];
    };
    SLOT_Set(starter(side), side * 6 + 5, 0);
    SLOT_Set(starter(1 - side), (1 - side) * 6, 0);
    ACTOR_RefreshOnIce();
    CHARSET_ResetDisplayModes();
}

void LINEUP_ShootoutAttempt(int attempt) {
    if (attempt < 0) return;
    const int side = attempt & 1;
    for (int i = 0; i < SLOT_COUNT; ++i) SLOT_Set(nullptr, i, 255);
    auto usable = [](const MatchPlayer* p) { return !p->removed && p->presence != 2 && p->presence != 3; };
    auto listed = [side](int place) {
        for (int b = 54; b < 59; ++b)
            if (lineup_byte(side, b) == place) return true;
        return false;
    };
    MatchPlayer* shooter = nullptr;
    const int first = lineup_byte(side, 54 + (attempt % 10) / 2);
    if (first >= 0 && first <= 17 && usable(&gPlayers[side * 20 + first])) shooter = &gPlayers[side * 20 + first];
    for (int place = 0; place < 18 && !shooter; ++place)
        if (!listed(place) && usable(&gPlayers[side * 20 + place])) shooter = &gPlayers[side * 20 + place];
    if (!shooter) shooter = &gPlayers[side * 20 + 18];
    // One shooter alone against the other side's starting goalie.
    SLOT_Set(shooter, side * 6 + 1, 4);
    const int g = lineup_byte(1 - side, 52);
    SLOT_Set(&gPlayers[(1 - side) * 20 + (g == 18 || g == 19 ? g : 18)], (1 - side) * 6, 0);
    ACTOR_RefreshOnIce();
    CHARSET_ResetDisplayModes();
}

void LINEUP_Shootout() {
    LINEUP_ShootoutSide(0);
    place_officials();
}
