// The set-up state behind the controller and side set-up screen: the twelve
// controller slots, this machine's id and the waiting state, reset each
// time the screen opens, when both teams are loaded from the league into
// the game set-up (their star players marked first).
#pragma once
#include <cstdint>

struct GameSetupRecord;

constexpr int SETUPSTATE_WAITING = 3;
constexpr int CONSET_SLOTS = 12;

struct SetupState {
    int variant;  // 0: this machine only
    int state, subState, previousState, previousSubState;
    int machine;  // this machine's id: 1
    uint32_t slots[CONSET_SLOTS];
    int columns;  // the columns' redraw level
    int teamChanged[2];
};
extern SetupState gSetupState;

// An empty slot word: device 6, owner 15, its number.
constexpr uint32_t SETUPSTATE_EmptySlot(int n) {
    return 0xFCu | uint32_t(n & 15) << 9;
}

// The reset when the screen opens (game type 1): the exhibition defaults
// into the set-up, both teams loaded, every slot empty, state 3.
void SETUPSTATE_Reset(int gameType);
// The exhibition settings' rules, sides, teams and lock bits into the set-up.
void SETUPSTATE_ApplyTypeDefaults(GameSetupRecord* setup);
// Marks the team's star players (roster bit 25) and loads side s's block.
void SETUPSTATE_LoadTeam(GameSetupRecord* setup, int side, int team);
// Sets bit 25 on the roster slots of the team's star players (the
// commentary's choice), clearing it on the others.
void SETUPSTATE_MarkStars(int team);
void SETUPSTATE_SetState(int state);
