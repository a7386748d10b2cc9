// What the game sound reads of the match: the puck's holder and the crowd's
// bonus for him, the crowd's answer to a player, the actors' own sounds
// (event channel 15) and the game events the presentation raises.
#include "sound/game/aud.h"
#include "sound/game/internal.h"

#include "arena/services.h"
#include "broadcast/services.h"
#include "match/clock/clock.h"
#include "match/gevent/gevent.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "shell/settings/settings.h"

#include <initializer_list>

namespace {

// The holder whose flag events have played, -1 none.
int g_cheered = -1;

const MatchPlayer* player_of(int index) {
    return index >= 0 && index < 40 ? &gPlayers[index] : nullptr;
}

void play(int event) { AUD_PlayEvent(event); }

// The player a side's user controls, -1 none.
int followed(int side) {
    if (!gActors) return -1;
    for (int a = side * 20; a < side * 20 + 20 && a < ACTOR_COUNT; ++a)
        if (gActors[a].user >= 0 && gActors[a].player) return a;
    return -1;
}

} // namespace

int aud::player_value(int player) {
    const MatchPlayer* p = player_of(player);
    if (!p) return 0;
    // The ratings that make a star, as the crowd knows him.
    static const int kSkater[4] = {12, 2, 7, 5}, kGoalie[4] = {12, 0, 3, 2};
    const int* r = player % 20 < 18 ? kSkater : kGoalie;
    int sum = 0;
    for (int i = 0; i < 4; ++i) sum += RATING_Get(p, r[i], 0);
    return sum / 4;
}

int aud::clock_value() { return CLOCK_GetSeconds(); }

int aud::holder() {
    if (!gActors) return -1;
    const int a = gActors[ACTOR_PUCK].holder;
    if (a < 0 || a >= ACTOR_COUNT || !gActors[a].player) return -1;
    const int index = gActors[a].player->index;
    return index >= 0 && index < 40 ? index : -1;
}

void aud::holder_bonus(int* home, int* away) {
    const int h = holder();
    if (h < 0) {
        g_cheered = -1;
        return;
    }
    // A good player on the puck as the period runs out: the crowd rises with
    // every second less. An empty clock gives nothing (no division by 0).
    const int c = clock_value(), value = player_value(h);
    if (c <= 0 || value <= c) return;
    const int bonus = nearest(double(value - c) / double(c) * 100);
    const int side = h / 20;
    (side == 0 ? *home : *away) += bonus;
    // His flags' shouts once a possession, not at every crowd update.
    if (g_cheered == h) return;
    g_cheered = h;
    const MatchPlayer* p = player_of(h);
    if (RATING_IsStarPlayer(p)) play(side == 0 ? 14 : 12);
    if (gTeams[side].hitLeader == h) play(side == 0 ? 7 : 13);
}

void aud::reset_match_view() { g_cheered = -1; }

void AUD_CrowdReaction(int player) {
    if (player >= 0 && player < 20) {
        play(14);
    } else if (aud::clock_value() >= aud::player_value(player)) {
        play(aud::random(2) ? 1 : 12);
    } else if (aud::random(2)) {
        play(1);
    } else {
        const int32_t w[2] = {1, 0};
        AUD_PlayEvent(2, 2, w);
    }
}

void aud::raise_game_event(int id) { GEVENT_Raise(id, nullptr, nullptr, 0, 0); }

void aud::actor_sound(int actor, const float* position, int type, int value) {
    if (REPLAY_GetMode() != 1) return;
    const bool player = actor >= 0 && actor < 40;
    if (MATCH_IsPlayStopped()) {
        if (actor != DIR_GetHighlightedPlayer(0) && actor != DIR_GetHighlightedPlayer(1)) return;
    } else {
        if (gGameSettings.gameMode == 4) return;
        const int first = followed(0), second = followed(1);
        if (player && actor < 20 && first < 0) return;
        if (actor >= 20 && second < 0) return;
    }
    int angle = 0, distance = 0;
    if (position) AUD_GetSourceAngleDistance(position[0], position[1], position[2], &angle, &distance);
    if (!MATCH_IsPlayStopped() && actor != followed(0) && actor != followed(1) && distance > 288) return;
    auto p = [&](std::initializer_list<int32_t> w) { AUD_PlayEvent(type, int(w.size()), w.begin()); };
    switch (type) {
    case 22: case 137: play(type); break;
    case 23: case 26: case 27: case 35: case 48: case 49: case 64: case 75: case 79: case 106:
        p({angle, distance});
        break;
    case 25: case 40: case 44: case 45: case 47: case 62: case 100: p({angle, value, distance}); break;
    case 29: case 30: case 31: case 33: case 34: case 55: p({angle, distance, value}); break;
    case 28: p({angle, 900, distance, value}); break;
    case 36: p({angle, value, distance, 2}); break;
    case 46: p({angle, 900, distance, 0}); break;
    case 77: case 81: case 134: p({value}); break;
    case 109: case 110: p({distance, angle}); break;
    case 136: p({distance}); break;
    case 138: p({0}); break;
    default: break;
    }
}
