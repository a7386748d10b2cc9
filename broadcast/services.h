// What the match asks of the broadcast: story events and noted positions, the
// goal caption, overlay events, the commentary's analysis of a game event and the director's
// restart of play. The lower subsystems include this header and no other of
// the broadcast's; the pieces not built yet stand behind it
// (broadcast/standin/), keeping the contract and remembering what reached
// them, for tests.
#pragma once
#include <cstdint>

// Story events (a numbering of their own) and noted positions.
void STORY_PostEvent(int index, int a, int b);
// The stories' state as a saved game carries it, in at most
// STORY_CARRIED_BYTES bytes (a builder without machines writes zeros).
constexpr int STORY_CARRIED_BYTES = 8192;
void STORY_GetCarried(uint8_t* out);
void STORY_SetCarried(const uint8_t* in);
// kind 1 save, 2 hit or injury, 3 penalty, 4 big hit, 5 goal, 6 shot attempt;
// the actors, -1 for none.
void STORY_NoteEventPositions(int kind, int a, int b, int c, int d);
// The puck carrier's position when he loses the puck.
void STORY_NoteCarrierPosition(int actor);
struct StoryPost {
    int index, a, b;
};
int STORY_PostCount();
StoryPost STORY_LastPost();
int STORY_LastNoteKind();
void STORY_ResetStandIn();

// The goal caption (side, scorer place, assist places or 2,328 for none,
// strength flags, clock seconds): formatted, and the scorer's panel posted.
void UGIMAN_ShowGoalCaption(int side, int scorer, int assist1, int assist2, int strengthFlags, int seconds);
int UGIMAN_GoalCaptionCount();
// The fixed caption of a player on the ice (a fight's): his name, text 520 and 772.
void UGIMAN_ShowPlayerCaption(int team, int player);
// Note i of the penalties called at this stoppage, for the caption box
// between plays; -1 past the list.
int UGIMAN_ShowPenaltyNote(int i);

// An overlay event (0-48) with its two values, queued in live play for the
// overlay manager's next update.
void OVMAN_PostEvent(int id, int value, int extra);
// The momentum meter's values: the leading side, its bars (0-6) and the
// trend (+1 rising, -1 falling).
void OVMAN_SetMomentumMeter(int team, int bars, int trend);

// The commentary's analysis of a game event (broadcast/analysis); the answer
// is 0xA7000000 | id, and the count of calls is kept for tests.
constexpr int32_t PBP_ANALYSIS_STANDIN = int32_t(0xA7000000u);
int32_t PBP_AnalyseGameEvent(int id, int player, int other, int32_t a, int32_t b, const int32_t* context,
                             const void* playerEntry, const void* otherEntry);
int PBP_AnalysisCount();
void PBP_ResetStandIn();

// Play restarts from a save point (the director): every character hears
// the restart on event channel 1, presentation lighting goes off, both
// camera rows stop and row 0 goes back on the game camera (zoom preset 0
// unless a stoppage is called), the stoppage's panels go and the score
// clock's count starts again.
void DIR_StartPlay();
// The score strip's other-game ticker: the display second it last drew at
// and the game it shows (a saved game carries both, as its draws take the
// presentation generator's numbers).
void DIR_TickerState(int32_t* lastSecond, int32_t* otherGame);
void DIR_SetTickerState(int32_t lastSecond, int32_t otherGame);
// A player's close-up in the inset view for that many game ticks (the
// brief one 90), asked for by the rules on hits, injuries, line changes and
// the penalty box.
void DIR_ShowPlayerInset(int player, int ticks);
void DIR_ShowPlayerInsetBrief(int player);

// The cut-scene director (broadcast/cutscene): the match flow's scenes. A
// story scene at a stoppage (the best story action it accepts, else with a
// chance above 0 the story fallback), the lead-in before a faceoff, the
// line-up fallback, the stored scene again, the end of the game; the scene
// ends (the stories purged); a user's skip ends the break's scene early.
void DIR_StartStoryScene(int chance);
void DIR_StartPreFaceoffScene();
void DIR_StartFallbackScene();
void DIR_StartEndScene();
void DIR_StartPeriodEndScene();
void DIR_EndScene();
void DIR_EndBreak();
void DIR_IdleUpdate();
// A scene runs (started and not yet over).
bool DIR_SceneRunning();
// The stories have an action to tell.
bool DIR_HasStoryLine();
int DIR_ScenesAsked();
