#include "match/actorinit/actorinit.h"

#include "arena/services.h"
#include "engine/anim/banks.h"
#include "engine/anim/playback.h"
#include "engine/skeleton/cpliskeleton.h"
#include "match/choreo/choreo.h"
#include "match/hull/actorhull.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "shell/clock/clock.h"
#include "shell/league/setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int ACTOR_PLAYERS = 40, ACTOR_OFFICIALS_END = 44;

// Starts the figure's animation on the character's skeleton, so that it is
// posed when drawn. The choreography makes the animation pool before the
// actors are initialised; until it does, a pool of the default size is made
// here, so that the characters stand posed.
void start_anim(CPliSkeletonInstance* skeleton, int32_t id) {
    if (!skeleton || !id) return;
    if (!ANPool().states && !ANInit(0, 0, &gGameClock.tick, &gGameClock.display)) return;
    if (ANPool().freeCount <= 2) return; // a full pool would be a fatal error
    AnimRecord r = gAnimBanks.GetAnim(uint32_t(id));
    if (!r.base) return;
    CAnimRequest q;
    q.animation = r;
    ANStart(&skeleton->Chain(), q);
}

} // namespace

void ACTOR_Initialise() {
    const GameSetupRecord& setup = MATCH_SetupRecord();
    const int count = CHARSET_CharacterCount();
    for (int i = 0; i < count && i < ACTOR_OFFICIALS_END; ++i) {
        if (i == 41) continue; // no official stands in slot 41
        CPliSkeletonInstance* skeleton = CHARSET_MakeSkeleton(i);
        if (!skeleton) continue;
        RosterEntry e{};
        e.widthScale = 1.0f;
        e.height = 1.0f;
        e.faceId = -1;
        if (i < ACTOR_PLAYERS) {
            const int side = i / 20, place = i % 20;
            const SetupPlayerEntry& p = setup.team[side].entries[place];
            // The last name, upper-cased by the set-up.
            std::memcpy(e.name, p.player + 28, 16);
            const bool goalie = place >= 18;
            // The roster's number, the one the announcer and the captions read.
            e.number = ACTOR_JerseyNumber(i);
            e.kindWord = (goalie ? KIND_GOALIE : KIND_SKATER) | uint32_t(side) << 4;
            if (i % 5 == 0 && !goalie) e.kindWord |= KINDW_CAPTAIN;
        } else {
            std::snprintf(e.name, sizeof e.name, "%s", i == 40 ? "REFEREE" : "LINESMAN");
            e.kindWord = KIND_REFEREE | 2u << 4;
        }
        CAIPlayer* figure = CHARSET_GetFigure(i);
        if (!CHARSET_InitCharacter(i, e, figure, skeleton)) continue;
        if (figure) start_anim(skeleton, figure->anim.anim);
        // Drawn, the figure shows what the match plays for him; his own
        // chain only while the match plays nothing (seated on the bench).
        skeleton->SetPoseSource(CHOREO_ChainOf(i));
        // The figure's display mode as the line-up left it; in the arena
        // world unless that is mode 1.
        if (figure) CHARSET_SetDisplayMode(i, CHARSET_GetDisplayMode(i));
    }
    // The players' faces, once their characters are made.
    ACTOR_LoadFaces();
    CHARSET_FreeStagingBlocks();
    HULL_BuildActors();
}

int ACTOR_JerseyNumber(int player) {
    if (player < 0 || player >= ACTOR_PLAYERS) return 0;
    return int(MATCH_SetupRecord().team[player / 20].entries[player % 20].flags >> 1 & 0x7F);
}

int ACTOR_FaceId(int player) {
    if (player < 0 || player >= ACTOR_PLAYERS) return -1;
    const uint8_t* r = MATCH_SetupRecord().team[player / 20].entries[player % 20].player;
    return int(uint32_t(r[8]) | uint32_t(r[9]) << 8);
}

void ACTOR_FreeFaceObjects() {
    CHARSET_FreeFaces();
}

void ACTOR_LoadFaces() {
    // In face order, so that players sharing a face read its file in turn.
    int order[ACTOR_PLAYERS];
    for (int i = 0; i < ACTOR_PLAYERS; ++i) order[i] = i;
    std::stable_sort(order, order + ACTOR_PLAYERS, [](int a, int b) { return ACTOR_FaceId(a) < ACTOR_FaceId(b); });
    for (int i : order) CHARSET_SetPlayerFace(i, ACTOR_FaceId(i));
}
