// What the goalie AI tells the game events about a save, until the goalie AI
// is built: no reaction margin, state 0, save kind 0 (an ordinary save), and
// the goalie test of a goal does not hold. Tests may set the answers.
#pragma once

struct GoalieSaveInfo {
    int reactionMargin; // the AI match-block counters' margin
    int state;          // 1: the AI reports it was beaten
    int saveKind;       // 0 and 3 ordinary
    bool goalieTest;    // the goal's goalie test
};

GoalieSaveInfo GOALIE_GetSaveInfo(int goalieIndex);
void GOALIE_SetSaveInfo(const GoalieSaveInfo& info);
