// How the program is steered from outside while it runs: the orderly end
// that the close box, Ctrl+C and SIGTERM ask for; the test controls of a
// headless run (a match of a given number of ticks, the manual clock moved
// on by the program itself, so that every input frame runs exactly one tick
// and a run replays the same); and the step trace that shows the order of
// the start-up, the match set-up and the tick.
//
// Environment: HOCKEY_MATCH_TICKS=N ends each match after N simulation
// ticks; HOCKEY_MANUAL_CLOCK=1 runs the program on the manual clock;
// HOCKEY_TRACE=1 prints each step as "trace: <step>" on standard output;
// HOCKEY_DRAW_EVERY=N draws one match frame in N (0 none), so that long
// headless runs under the sanitizers spend their time on the simulation;
// HOCKEY_FRAMES_PER_TICK=N sets how the manual clock paces the match's
// frames (below).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The end of the program, asked for by the close box or a signal: the match
// in progress ends, the front end ends, the shutdown runs, status 0.
void APP_RequestQuit();
bool APP_QuitRequested();
void APP_ClearQuit();

// Reads the environment's controls (start-up does; tests may call again).
void APP_ReadRunControls();
// Simulation ticks a match runs before it ends; 0 no limit.
int APP_MatchTickLimit();
void APP_SetMatchTickLimit(int ticks);
// Match frames drawn: one in N, 0 none (1 by default).
int APP_DrawEvery();
void APP_SetDrawEvery(int n);
bool APP_ManualClock();
// Frames drawn for each simulation tick on the manual clock: -1 (unset) the
// loop's own pacing; 1-4 the frame that runs the tick and N-1 more, each a
// timer tick later, as the real clock draws between the 30 Hz ticks; 0 the
// ticks two to a frame, with no frame between them, as a slow machine
// catches up.
int APP_FramesPerTick();
void APP_SetFramesPerTick(int n);
// After a match frame on the manual clock with frames per tick set: moves
// the clock on for the next frame. False when it does not apply (the loop
// paces the frames itself).
bool APP_PaceManualFrame(bool ranTick);
// Switches to the manual clock when HOCKEY_MANUAL_CLOCK asks for it; the
// start-up's own waits then move it on.
void APP_StartManualClockIfAsked();
// On the manual clock: moves time on one timer tick, which the tick timer
// and the low timer have handled when it returns. False on the real clock or
// when no tick came.
bool APP_StepManualClock();

// The step trace: recorded in memory while on (tests), printed with
// HOCKEY_TRACE.
void RUNNER_Trace(const char* step);
void RUNNER_TraceRecord(bool on);
const std::vector<std::string>& RUNNER_TraceSteps();
void RUNNER_TraceClear();
