// What the arena asks of the front end: the loading screen's progress while
// the match loads, and the 2D panels queued for the frame, drawn before each
// page flip. The lower subsystems include this header and no other of the
// front end's.
#pragma once
// The panel layer and its drawing calls, which the broadcast overlays draw with.
#include "frontend/grover/grover.h"

#include <cstdint>

// 0-100 draws the loading screen's stage; above 100 releases it. The page
// flip's result, 0 when nothing was drawn.
int ShowLoadingProgress(int percent);
void GROVER_DrawQueued();
// The panel layer: reset by the match's scene set-up, emptied by its
// shutdown, drawn by the render manager's overlay pass after the 3D scene on
// a screen of the given size.
void GROVER_Init();
void GROVER_CloseAllPanels();
void GROVER_SetScreenSize(int width, int height);
void GROVER_Render();

// The challenge trackers of the profiles (frontend/profile/challenge.h): the
// game events' handlers hand them the facts of an event. Slots are line-up
// slots 0-19 (18 and 19 the goalies), -1 none.
struct ChalGoalFacts {
    int side;
    int scorer;
    int assist1, assist2;
    int strength; // above 0 a power play, below 0 short-handed, -2 two short
    int blueLine;
    int deflection;
    int emptyNet;
    int unused;
    int rebound;
    int shootoutOrOver;
    int shootoutGoals;
    int twoOnOne;
    int threeOnOne;
    int secondsLeft;
};
void CHAL_OnGoal(const ChalGoalFacts& facts);
void CHAL_OnEvent25(int side);
void CHAL_OnEvent132(int side, int slotA, int slotB);
void CHAL_OnEvent22(int side, int flag);
void CHAL_OnGameEnd(int shootoutOrOver);
void CHAL_OnEvent65();
void CHAL_OnEvent191(int side, int flag);
void CHAL_OnPenalty(int side, int slot, int extra);
void CHAL_OnEvent190(int side);
// Watches a game event, before its sound cue, for what the trackers read
// beside the statistics block (passes, big hits, the facts of a goal).
void CHAL_NoteGameEvent(int id, int player, int other, int32_t a, int32_t b, const int32_t* context);
// The notice panels of a side (0 home, 1 away) ask, each time they draw,
// which challenge to show: its id, 84 for none yet; and its points.
int CHAL_UpdateNotice(int side);
int CHAL_NoticePoints(int side, int id);

// The match's profiles follow the side users when a controller reassignment
// reaches the match (frontend/profile/profilelist.h).
void FE_ActivateProfiles();
// The celebration (1-15, 0 none) the side's match profile chose for row 0-2.
int FE_CelebrationChoice(int side, int row);

// The line-change menus (frontend/ingame/screens.h): the match flow opens a
// side's menu at a stoppage and closes it with the focused line as the puck
// drop nears; the choice comes back as control message 2-6. Bit s of the
// bits: side s's menu opened and its choice not yet posted.
int GMOpenLineMenu(int side);
void GMCloseLineMenu(int side);
int GMIsLineMenuOpen(int side);
void GMCloseLineMenus();
int GMLineMenuBits();

// The pointer sprite over the match (a CCursor, frontend/menu/cursor.h): the
// overlays make it from their mouse shapes with a shape chosen, choose
// another for the replay screens, and free it; null when nothing loads. The
// one handed to FE_SetMatchCursor is drawn by the overlay pass, over
// everything, where the in-game menus' pointer is while they show it (their
// 640 x 480 places scaled to the screen).
class CCursor;
struct SHAPEFILE;
CCursor* FE_CreateCursor(SHAPEFILE* shapes, int shape);
void FE_SetCursorShape(CCursor* cursor, int shape);
void FE_DestroyCursor(CCursor* cursor);
void FE_SetMatchCursor(CCursor* cursor);
CCursor* FE_MatchCursor();
void FE_DrawMatchCursor(int screenWidth, int screenHeight);
