#include "ai/standin/teamai.h"

#include "match/records/records.h"
#include "shell/league/setup.h"

#include <cmath>

namespace {
int g_width = 4080, g_goalline = 4272, g_blueline = 1412;
} // namespace

int AI_Distance(const Actor* a, const Actor* b) {
    if (!a || !b || !a->trajectory || !b->trajectory) return 0;
    float dx = a->trajectory->X() - b->trajectory->X();
    float dy = a->trajectory->Y() - b->trajectory->Y();
    return int(std::sqrt(dx * dx + dy * dy));
}

void AI_RunBehaviour(Actor*) {}
void AI_WatchFlaggedPlayers(const InputFrame*) {}
void AI_ReleaseRoleData() {}

int IsInternationalRink() {
    const GameSetupRecord& s = gGameSetup.setup;
    switch ((s.rules >> 17) & 3) {
    case 1:
        return 1;
    case 2:
        // National teams sit at 34-53 of the league's team list.
        return s.gameMode == 7 || (s.homeTeam >= 34 && s.homeTeam <= 53);
    default:
        return 0;
    }
}

void RINK_InitDimensions() {
    g_width = IsInternationalRink() ? 4800 : 4080;
    g_goalline = 4272;
    g_blueline = 1412;
}
int RINK_GetWidth() {
    return g_width;
}
int RINK_GetGoalLine() {
    return g_goalline;
}
int RINK_GetBlueLine() {
    return g_blueline;
}

void STEER_Update(Actor*) {}
void STEER_Reset() {}
void TEAM_ResetLineup() {}

int NullHandler(int, int key) {
    return key;
}
