#include "ai/setplay/starter.h"

#include "ai/setplay/setplay.h"
#include "ai/tactics/tactics.h"
#include "ai/team/team.h"
#include "match/faceoff/faceoff.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/state/state.h"

namespace {

constexpr int32_t kBlue = 1412, kGoal = 4272;

// The possession a side last considered, so that each is considered once
// for each kind of play: the team in possession and its count of changes.
struct Tried {
    const MatchTeam* team = nullptr;
    uint32_t possession = 0;
    bool draw = false, breakout = false, powerPlay = false;
};
Tried g_tried[2];
uint32_t g_possessions = 0;
const MatchTeam* g_lastTeam = nullptr;

bool usable(const MatchPlayer* p) {
    const PlayerAIRecord* ai = p ? PLAYER_AI(p) : nullptr;
    return ai && ai->slot >= 1 && ai->slot <= 6 && p->aiState == 2 && ai->actor && ai->actor->user < 0;
}

// The defenceman (position 1 or 2) other than the carrier.
MatchPlayer* other_defenceman(const MatchTeam* team, const MatchPlayer* carrier) {
    for (int pos : {2, 1}) {
        MatchPlayer* p = TEAM_PositionHolder(team, pos);
        if (p != carrier && usable(p)) return p;
    }
    return nullptr;
}

// The most advanced forward (positions 3-5) other than the carrier.
MatchPlayer* front_forward(const MatchTeam* team, const MatchPlayer* carrier) {
    MatchPlayer* best = nullptr;
    for (int pos = 3; pos <= 5; ++pos) {
        MatchPlayer* p = TEAM_PositionHolder(team, pos);
        if (p == carrier || !usable(p)) continue;
        if (!best || PLAYER_AI(p)->attackY > PLAYER_AI(best)->attackY) best = p;
    }
    return best;
}

int start(int play, int side, const MatchPlayer* a, const MatchPlayer* b, const MatchPlayer* c) {
    if (!a || !b || !c || a == b || b == c || a == c) return -1;
    return SCRAI_Start(play, &gScraiTeams[side], side, a->index, b->index, c->index, -1, -1) ? play : -1;
}

} // namespace

void SCRAI_ResetPlays() {
    for (Tried& t : g_tried) t = Tried{};
    g_possessions = 0;
    g_lastTeam = nullptr;
}

int SCRAI_ConsiderPlay(MatchTeam* team) {
    if (!team || !gActors || SCRAI_ScriptCount() == 0) return -1;
    if (gPossession.team != g_lastTeam) {
        g_lastTeam = gPossession.team;
        ++g_possessions;
    }
    const int side = team->side & 1;
    Tried& tried = g_tried[side];
    if (tried.team != team || tried.possession != g_possessions) tried = Tried{team, g_possessions};
    if (gPossession.team != team || gScraiTeams[side].script >= 0) return -1;
    if (!MATCH_IsPlayLive() || gMatch.clockHeld || ACTOR_GetSideUserCount(&gActors[side * 20]) > 0) return -1;
    MatchPlayer* carrier = gPossession.carrier;
    if (!usable(carrier) || PLAYER_Team(carrier) != team) return -1;
    const PlayerAIRecord* ca = PLAYER_AI(carrier);
    const TeamAIRecord* own = TEAM_AI(team);
    const TeamAIRecord* opp = TEAM_AI(TEAM_Other(team));
    if (!own || !opp) return -1;

    // The draw play: the first carrier after a faceoff the team took in its
    // attacking zone.
    const float dir = gActors[side * 20].attackDir ? 1.0f : -1.0f;
    if (!tried.draw && FACEOFF_GetAge() <= 45 && FACEOFF_GetSpotY() * dir > float(kBlue) &&
        own->skaterCount >= 5) {
        tried.draw = true;
        if (RAND_Next(100) < 70) {
            MatchPlayer* shooter = other_defenceman(team, carrier);
            return start(SCRAI_PLAY_DRAW, side, carrier, front_forward(team, carrier), shooter);
        }
    }
    // The breakout: a defenceman with the puck behind his own net.
    if (!tried.breakout && (ca->position == 1 || ca->position == 2) && ca->attackY < -kGoal &&
        own->skaterCount >= 5) {
        tried.breakout = true;
        if (RAND_Next(100) < 50) {
            const bool left = ca->attackX < 0;
            MatchPlayer* wing = TEAM_PositionHolder(team, left ? 3 : 5);
            MatchPlayer* centre = TEAM_PositionHolder(team, 4);
            if (usable(wing) && usable(centre))
                return start(left ? SCRAI_PLAY_BREAKOUT_LEFT : SCRAI_PLAY_BREAKOUT_RIGHT, side, carrier, wing,
                             centre);
        }
    }
    // The power play's set-up: just over the blue line with more skaters.
    if (!tried.powerPlay && own->skaterCount > opp->skaterCount && ca->attackY >= kBlue &&
        ca->attackY < kBlue + 720) {
        tried.powerPlay = true;
        if (RAND_Next(100) < 60)
            return start(SCRAI_PLAY_POWERPLAY, side, carrier, front_forward(team, carrier),
                         other_defenceman(team, carrier));
    }
    return -1;
}
