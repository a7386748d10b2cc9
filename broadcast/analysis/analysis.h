// The analysis column of the game-event table: each game event the
// commentary follows is judged into speech tokens for the play-by-play, the
// rink announcer's requests and the local speaker's lines. The column is
// reached through PBP_AnalyseGameEvent (broadcast/services.h).
#pragma once
#include <cstdint>

// Event 3: resets the analysis memory and the commentary memory, and hands
// the commentary its view of the match.
void ANAL_InitSpeechFlags();
// Hands the commentary its view of the running match and logs each phrase
// start into the match log (done by ANAL_InitSpeechFlags).
void ANAL_InstallMatchView();

// The analysis memory (tests).
struct AnalysisMemory {
    bool pendingPass = false, receiverChosen = false;
    int passHeight = 0, passSpeed = 0;
    uint32_t passDeadline = 0;
    int passer = -1;
    uint32_t shotTick = 0, saveTick = 0, stopTick = 0, faceoffTick = 0, rushTick = 0, penaltyTick = 0;
    uint32_t event80Tick = 0, event22Tick = 0, event26Tick = 0, lineTick = 0;
    bool event80Said = false;
    bool goalArmed = false, skip43 = false;
    int lastGoalKey = -1;
    int value169 = 0;
    bool fight = false, penaltyFlag = false;
    int32_t fightKey = -1; // the marked fight's record
    uint32_t carrierClock = 0;
    bool touchKnown = false; // the last puck toucher's place at his touch
    int touchX = 0, touchY = 0;
    int goals[40] = {}, assists[40] = {}, shotsFaced[40] = {}, goalsAgainst[40] = {};
};
const AnalysisMemory& ANAL_Memory();
// The recall of the fight (an injury's record) of that key, with "Colour" on.
void ANAL_RecallFight(int32_t key, int32_t value);
// The tick the analysis reads (the sound layer's unless a test sets one).
void ANAL_SetTickSource(uint32_t (*ticks)());
