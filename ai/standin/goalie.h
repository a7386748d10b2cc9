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
// The save decision of a goalie the puck reaches: a save kind 0..16, -1 no
// save, -2 the puck deflects straight on. Until the goalie AI is built: -1.
int GOALIE_DecideSave(int goalieIndex);
void GOALIE_SetSaveInfo(const GoalieSaveInfo& info);
