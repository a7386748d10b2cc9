// The commentary's summing-up lines: the context line at the end of a game,
// the arena line, the period line after a pause, the once-a-match spotlight
// on a skater, the score and time-left lines, and the once-a-match special
// lines that some plays may offer. All are tokens into the play-by-play.
#pragma once

// a / b as a real number (0 for b = 0).
double CalcRatio(int a, int b);
int PBP_SeriesWins(int side);
// The flag words of the context line for side b (tests).
int PBP_TeamStatWordC(int b);
int PBP_TeamStatWordE(int b);
int PBP_ScoreClass(int diff);

void PBP_ContextLine();
void PBP_ArenaLine();
void PBP_PeriodLine();
// (side, slot) of a skater whose caption shows; (62, 2328) asks for a
// statistics line. 1 when a line was posted.
int PBP_PlayerSpotlight(int side, int slot);
// Clears the spotlight state at the start of a match (and raises game
// event 23 through the match view's raise).
void PBP_ResetPlayerLines();
// The same state cleared without the raise (the analysis column's reset,
// itself inside a raise).
void PBP_ClearPlayerLines();

// Once-a-match special lines 0-19.
bool PBP_SpecialLinesOn();                 // rules-word bits 0-1 clear
bool PBP_SpecialLineUnsaid(int line);
// Marks the line pending; with the clock gate only when the game clock has
// moved on more than 10 since the last gated offer. False when refused.
bool PBP_OfferSpecialLine(int line, bool gated);
int PBP_PendingSpecialLine();
// The play-by-play spoke a line that carries the pending special line.
void PBP_SpecialLineSaid();
