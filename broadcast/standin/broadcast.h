// Stand-ins of the story builder, the goal caption and the commentary's
// analysis of game events, keeping the contract the match simulation relies
// on. Each remembers what reached it, for tests; none draws or speaks.
#pragma once
#include <cstdint>

// Story events (a numbering of their own) and noted positions.
void STORY_PostEvent(int index, int a, int b);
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
// strength flags, clock seconds).
void UGIMAN_ShowGoalCaption(int side, int scorer, int assist1, int assist2, int strengthFlags, int seconds);
int UGIMAN_GoalCaptionCount();

// The commentary's analysis of a game event; the answer is 0xA7000000 | id.
constexpr int32_t PBP_ANALYSIS_STANDIN = int32_t(0xA7000000u);
int32_t PBP_AnalyseGameEvent(int id, int player, int other, int32_t a, int32_t b, const int32_t* context,
                             const void* playerEntry, const void* otherEntry);
int PBP_AnalysisCount();
void PBP_ResetStandIn();
