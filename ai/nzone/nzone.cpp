#include "ai/nzone/nzone.h"

#include "ai/check/aicheck.h"
#include "ai/defence/defence.h"
#include "ai/defence/defshared.h"
#include "ai/offence/offence.h"
#include "ai/role/role.h"
#include "ai/role/roleids.h"
#include "ai/steer/steer.h"
#include "ai/tactics/settings.h"
#include "ai/team/team.h"
#include "ai/zone/zone.h"
#include "match/records/records.h"

#include <cmath>
#include <cstring>
#include <utility>

using namespace defence;

NeutralZoneRecord gNeutralZone[2];

namespace {

// The team's depth moved by the player's own adjustment value.
int adjusted_depth(const Ctx& c) {
    return AI_AdjustDepth(gTacticsSettings[c.side & 1].level2, c.p ? c.p->signedAttr : 0);
}

int32_t lane_x(int slot) {
    if (slot == 1 || slot == 3) return 1056;
    if (slot == 2 || slot == 5) return -1056;
    return 0;
}

// The slow backcheck of a computer side at the lowest game-play level.
bool easy_side(int side) {
    return (AI_GetGameplayOptions() & 3) == 0 && !side_has_user(side);
}

int32_t at_least_blue(int32_t y) {
    return y < -kBlue ? -kBlue : y;
}

int normal(const Ctx& c) {
    const DefenceRecord& d = gDefence[c.side];
    int32_t y = (d.dzLine + c.py) / (adjusted_depth(c) + 1);
    if (TEAM_AI(c.team)->skaterCount < 5) y += 480;
    if (AI_PuckComingBack(c.side) && y < c.y) y = c.y;
    return skate(c, lane_x(c.ai->slot), at_least_blue(y), 3, 0, 4, nullptr);
}

int backcheck(const Ctx& c) {
    return skate(c, lane_x(c.ai->slot), kBlue + 288, easy_side(c.side) ? 1 : 3, 0, 4, nullptr);
}

int contain(const Ctx& c) {
    Actor* t = carrier_or_last(c.side);
    if (!t || !t->trajectory) return normal(c);
    int32_t pt[2];
    predicted(c.side, t, 10, pt);
    const int r = skate(c, pt[0], pt[1], 2, 0, 4, t);
    if (ACTOR_HasPuck(t)) AI_StartCheck(c.a, t, 480);
    return r;
}

int puck_sided(const Ctx& c) {
    const TeamAIRecord* o = attackers_of(c.side);
    if (o->listCount <= 0) return 0;
    // The attackers' deepest man: the tail of their rising-y list.
    Actor* deep = actor_of(o->lists[0][o->listCount - 1]);
    if (!deep || !deep->trajectory) return 0;
    const int depth = adjusted_depth(c);
    const int32_t b = 960 - 192 * depth;
    int32_t move = TEAM_AI(c.team)->skaterCount >= 5 ? b + 960 : b + 1200;
    if (c.py > kBlue)
        move = 0;
    else if (c.py >= 1)
        move = int32_t(int64_t(move) * (kBlue - c.py) / kBlue);
    int32_t pt[2];
    predicted(c.side, deep, 10, pt);
    if (pt[1] > 3784) return 0;
    toward_net(pt, move, pt);
    if (deep == reference_player(c.side)) pt[0] = 0;
    Actor* look = carrier_or_last(c.side);
    int speed = 3;
    if (AI_PuckComingBack(c.side) && pt[1] < c.y) {
        speed = 1;
        if (c.y <= kBlue) pt[1] = c.y, speed = 3;
    }
    pt[1] = at_least_blue(pt[1]);
    if (easy_side(c.side) && pt[1] > kBlue) pt[1] = kBlue - 480, speed = 1;
    return skate(c, pt[0], pt[1], speed, 0, 4, look);
}

int weak_sided(const Ctx& c) {
    const DefenceRecord& d = gDefence[c.side];
    const bool easy = easy_side(c.side);
    const int32_t b = d.dzLine + (easy ? 960 : 0);
    int speed = easy ? 1 : 3;
    Actor* t = carrier_or_last(c.side);
    if (!t || !t->trajectory) return normal(c);
    int32_t at[2], pt[2];
    pos_of(c.side, t, at);
    predicted(c.side, t, 10, pt);
    const int32_t den = b + kBlue;
    if (den != 0) toward_net(pt, int32_t(int64_t(b - at[1]) * 960 / den), pt);
    if (AI_PuckComingBack(c.side) && pt[1] < c.y) {
        if (c.y > d.dzLine)
            speed = 1;
        else
            pt[1] = c.y;
    }
    const int r = skate(c, pt[0], at_least_blue(pt[1]), speed, 0, 4, t);
    if (ACTOR_HasPuck(t)) AI_StartCheck(c.a, t, 480);
    return r;
}

int nz(const Ctx& c) {
    if (c.y < c.py - 336) return push(c, ROLE_DEF_NZ_BACKCHECK);
    const int slot = c.ai->slot;
    if (slot == 1 || slot == 2) {
        // The pair's sides are the sides of their slots (slot 1 plays at +x
        // of the attackers' frame, the lanes of the neutral-zone and
        // forecheck spots), not their x of the moment: the weak-side man
        // steps up on the carrier and the puck-side man drops to the middle,
        // so they cross, and sides taken from their x swapped the two roles
        // every few ticks with neither played out.
        const int side = gNeutralZone[c.side].puckSide;
        // Slot 2 lies at the smaller world x when the attackers' frame is
        // the world's, that is when this team attacks -y.
        const bool slot2Left = c.a->attackDir == 0;
        const bool f = slot2Left ? side <= 0 : side >= 0;
        const bool weak = slot == 1 ? f : !f;
        return push(c, weak ? ROLE_DEF_NZ_WEAKSIDED : ROLE_DEF_NZ_PUCKSIDED);
    }
    const TeamAIRecord* t = TEAM_AI(c.team);
    const bool heads = t->listCount > 0 && t->lists[1][0] == c.p;
    return push(c, heads ? ROLE_DEF_NZ_PUCKCONTAIN : ROLE_DEF_NZ_NORMAL);
}

} // namespace

void NZONE_Reset() {
    std::memset(gNeutralZone, 0, sizeof gNeutralZone);
}

int NZONE_GroupSize(int32_t puckY, int tactics9, int skaters) {
    int32_t d = puckY + kGoal;
    if (tactics9 == 2) d += 480;
    if (tactics9 == 0) d += 1200;
    const int size = d < 0 ? 0 : d < 960 ? 1 : d <= 1439 ? 2 : d <= 2159 ? 3 : d <= 2879 ? 4 : 5;
    return size < skaters ? size : skaters;
}

void AI_ChooseNeutralZoneGroup(MatchTeam* team) {
    if (!team || shot_attempt_mode()) return;
    const int side = team->side & 1;
    NeutralZoneRecord& z = gNeutralZone[side];
    z.puckSide = int8_t(ZONE_RefreshPuckSide(z.puckSide));
    const TeamAIRecord* t = TEAM_AI(team);
    int32_t puck[2];
    puck_of(side, puck);
    int size;
    const bool whole = puck[1] > -kBlue;
    if (whole)
        size = t->skaterCount;
    else
        size = NZONE_GroupSize(puck[1], gTacticsSettings[side].s9, t->skaterCount);
    if (size > 5) size = 5;
    if (size == z.size) return;
    z.size = uint8_t(size);
    std::memset(z.group, 0, sizeof z.group);
    MatchPlayer* list[ONICE_SLOTS] = {};
    int n = 0;
    for (int s = 1; s < ONICE_SLOTS; ++s)
        if (MatchPlayer* p = t->slots[s]; p && p->aiState == 2) list[n++] = p;
    if (!whole) {
        // Defencemen first, then by y in the attackers' frame less 96 for
        // each point of the player's adjustment value.
        auto key = [](const MatchPlayer* p) {
            const PlayerAIRecord* ai = PLAYER_AI(p);
            const int64_t y = int64_t(ai->mirrorY) - 96 * int64_t(p->signedAttr);
            return int64_t(ai->slot == 1 || ai->slot == 2 ? 0 : 1) << 40 | (y + (1 << 20));
        };
        for (int i = 1; i < n; ++i)
            for (int j = i; j > 0 && key(list[j]) < key(list[j - 1]); --j) std::swap(list[j], list[j - 1]);
    }
    for (int i = 0; i < size && i < n; ++i) z.group[i] = list[i];
}

bool NZONE_InGroup(const MatchPlayer* player) {
    if (!player || player->index >= 40) return false;
    const NeutralZoneRecord& z = gNeutralZone[player->index / 20];
    for (int i = 0; i < z.size && i < 5; ++i)
        if (z.group[i] == player) return true;
    return false;
}

bool AI_PuckComingBack(int defSide) {
    const Actor* a = carrier_actor();
    if (!a) a = gPuck;
    if (!a || !a->trajectory || !gActors) return false;
    const float vy = a->trajectory->m_speed * std::cos(a->trajectory->m_travelDir.Get());
    const bool attacksMinusY = gActors[(defSide & 1) * 20].attackDir == 0;
    return attacksMinusY ? vy >= 0.0f : vy <= 0.0f;
}

int NZONE_RoleUpdate(int id, RoleAgent* agent, void* data) {
    Ctx c;
    if (!make(agent, data, &c)) return 0;
    switch (id) {
    case ROLE_DEF_NZ: return nz(c);
    case ROLE_DEF_NZ_PUCKCONTAIN: return contain(c);
    case ROLE_DEF_NZ_BACKCHECK: return backcheck(c);
    case ROLE_DEF_NZ_NORMAL: return normal(c);
    case ROLE_DEF_NZ_PUCKSIDED: return puck_sided(c);
    case ROLE_DEF_NZ_WEAKSIDED: return weak_sided(c);
    default: return 0;
    }
}
