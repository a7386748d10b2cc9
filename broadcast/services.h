// What the match asks of the broadcast: story events and noted positions, the
// goal caption, overlay events, the commentary's analysis of a game event and the director's
// restart of play. The lower subsystems include this header and no other of
// the broadcast's. The stories remember the last post and note and the
// analysis counts its calls, so that the match's own checks can see what
// reached them.
#pragma once
#include <cstdint>

// Story events (a numbering of their own) and noted positions
// (broadcast/story).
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
void STORY_ResetPostLog();

// The goal caption (side, scorer place, assist places or 2,328 for none,
// strength flags, clock seconds): formatted, and the scorer's panel posted.
void UGIMAN_ShowGoalCaption(int side, int scorer, int assist1, int assist2, int strengthFlags, int seconds);
int UGIMAN_GoalCaptionCount();
// The fixed caption of a player on the ice (a fight's): his name, text 520 and 772.
void UGIMAN_ShowPlayerCaption(int team, int player);
// The injury caption of a player whose injury time has run out (his team
// and place, the body part and the severity 1-3), shown in the caption box.
void UGIMAN_ShowInjuryCaption(int team, int player, int part, int severity);
// Note i of the penalties called at this stoppage, for the caption box
// between plays; -1 past the list.
int UGIMAN_ShowPenaltyNote(int i);

// An overlay event (0-48) with its two values, queued in live play for the
// overlay manager's next update (at most 10 wait). The readouts: 23 and 24
// a home or away player's big hits (his player index, his count), 25 and 26
// a home or away shot's speed (the shooter's player index, miles an hour;
// shown in kilometres an hour outside English).
void OVMAN_PostEvent(int id, int value, int extra);
// The momentum meter's values: the leading side, its bars (0-6) and the
// trend (+1 rising, -1 falling).
void OVMAN_SetMomentumMeter(int team, int bars, int trend);

// The commentary's analysis of a game event (broadcast/analysis). Its answer,
// which no caller relies on, is 0xA7000000 | id, so that a check can tell the
// analysis column answered; the count of calls is kept likewise.
constexpr int32_t PBP_ANALYSIS_ANSWER = int32_t(0xA7000000u);
int32_t PBP_AnalyseGameEvent(int id, int player, int other, int32_t a, int32_t b, const int32_t* context,
                             const void* playerEntry, const void* otherEntry);
int PBP_AnalysisCount();
void PBP_ResetAnalysisCount();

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
// The main view on a camera between two players (the fighters), the inset
// stopped.
void DIR_ShowTwoShot(int a, int b);
// Entry i of the cameras' highlighted players (those the main view shows
// close: a two-player shot's, a close-up's), -1 outside the list; the game
// sound hears only their own sounds while play is stopped.
int DIR_GetHighlightedPlayer(int i);
// A player taken out of the scene (to a hidden seat, the dressing room)
// stays out when the display modes saved before a set play come back.
void DIR_MarkHidden(int actor);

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
// A scene runs (started and not yet over).
bool DIR_SceneRunning();
// The stories have an action to tell.
bool DIR_HasStoryLine();
int DIR_ScenesAsked();
