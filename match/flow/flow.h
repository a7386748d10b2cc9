// The match flow: the phase machine that carries a match from its opening
// through faceoffs, live play, stoppages, fights and the breaks between
// plays where periods end and intermissions run, to the end of the game; the
// stop-play routine every whistle ends in; the end-of-match rule; the three
// stars; the post-whistle delay; and the holds that freeze the simulation
// while a menu is open.
//
// Phases: 0 opening, 1 cut-scene before a faceoff, 2 line-up for the
// faceoff, 3 faceoff, 4 live play, 5 stoppage, 6 fight, 7 after a fight, 8
// end of game, 9 between plays; -1 before the first.
#pragma once
#include <cstdint>

struct MatchPlayer;

enum MatchPhase : int {
    PHASE_NONE = -1,
    PHASE_OPENING = 0,
    PHASE_CUTSCENE = 1,
    PHASE_LINEUP = 2,
    PHASE_FACEOFF = 3,
    PHASE_LIVE = 4,
    PHASE_STOPPAGE = 5,
    PHASE_FIGHT = 6,
    PHASE_AFTERFIGHT = 7,
    PHASE_ENDGAME = 8,
    PHASE_BREAK = 9,
};

struct MatchFlowState {
    int32_t phase;
    int32_t phaseTicks;
    int32_t stopReason;
    int32_t skipState;      // 0 none, 1 requested, 2 taken
    int32_t lineRequest[2];
    int32_t sideReady[2];
    int32_t afterReady;
    int32_t skipRequested;
    int32_t periodOver;
    int32_t intermission;
    int32_t lineOfferDelay;
    int32_t introShot;
    int32_t stoppageExtensions;
    uint8_t skipPending;
    uint8_t substitutionPending;
    uint8_t sceneEnded;
    uint8_t endViaBreak;
    int32_t deferredHold;
    uint8_t deferredHoldDue;
    uint8_t fallbackStarted;
    uint8_t side1MenuClosed;
    uint8_t side0MenuClosed;
    uint8_t fightHandled;
    int16_t substitutionIn, substitutionOut;
    int32_t hold;
    int32_t resumeCountdown;
    int32_t quitCode; // 2: leave the match
    int32_t pendingPause;
};

extern MatchFlowState gFlow;

void MATCH_SetPhase(int phase);
void MATCH_PhaseTick();
void MATCH_StopPlay(int reason);
// 0 the match is over, 1 play continues, 2 a shootout follows or goes on.
int MATCH_EvaluateEnd();
void MATCH_Setup();
void MATCH_Shutdown();
// A match started over after a restore or a reset: phase 2, period 0.
void MATCH_ResetFlow();
// The match state's reset in the runner: the skip state and the ready and
// request flags cleared, nothing entered (the set-up has started the
// opening already).
void MATCH_ResetFlowState();

bool MATCH_IsFaceoffPhase();
bool MATCH_IsBetweenPlays();
bool MATCH_IsStoppageOrFight();
int MATCH_GetStopReason();
bool MATCH_IsGoalStoppage();
bool MATCH_IsBreakPhase();
bool MATCH_PeriodStarted();
bool MATCH_IsEndViaBreak();
int MATCH_GetPhase();

void MATCH_StartLivePlay();
void MATCH_EndFight();
void MATCH_ToFaceoff();
void MATCH_ForceFaceoffPhase();
void MATCH_ExtendStoppage();
void MATCH_EndStoppageWait();
void MATCH_SetSideReady(int side);
int MATCH_TakeTeamRequest(int side);
void MATCH_RequestSkip();
void MATCH_ConfirmLine(MatchPlayer* player);
void MATCH_ConfirmSubstitution(MatchPlayer* in, MatchPlayer* out);
void MATCH_OfferLines();
// Whether the side's line choice has reached the simulation (it is ready).
bool MATCH_HasLineChoice(int side);
// A line message (types 2-6) of a side: entry 0-4 of its line menu.
void MATCH_TakeLineMessage(int side, int entry);
bool MATCH_CanSkipScene();
void MATCH_TakeSkip();
void MATCH_SkipBreak();
void MATCH_PresentationListener(int kind, int value);
// A body check outside the break phases: the next stoppage waits longer.
void MATCH_NoteBodyCheck();

// Holds: a pause message with value v holds the simulation; a resume message
// releases it after a countdown of 20 frames.
void MATCH_Hold(int value);
void MATCH_Resume();
// The restart message: releases the hold as a resume does, through the
// restart hook instead of the resume hook.
void MATCH_ResumeForRestart();
bool MATCH_IsHoldActive();
// Once a frame while a hold is active: the resume countdown.
void MATCH_HoldTick();
// A pause posted to the frame loop, and its application at the end of the
// play tick (the pause comes back as a control message of the next input
// frame once those are built).
void MATCH_PostPause(int kind);
int MATCH_PendingPause();
void MATCH_ApplyPendingPause();
// Ends every hold and drops a posted pause (the match state's reset).
void MATCH_ClearHold();
// Nonzero once the match is to be left (2).
int MATCH_GetQuitCode();

// The three stars of a finished match (player indices into gMatch.stars).
void MATCH_ChooseStars();
int MATCH_StarScore(const MatchPlayer* player);

// The flow's share of the state hash.
uint64_t MATCH_HashFlow(uint64_t hash);
