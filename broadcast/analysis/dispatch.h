// The commentary dispatch: the story line a cut-scene presents becomes one
// play-by-play token about the story behind it (story-line ids 0-171).
#pragma once
#include <cstdint>

// The director's first listener: side a, slot s of a's line-up, the story
// line (-1 none) and the key of the recalled incident (0 none).
void PBP_OnStoryLine(int side, int slot, int line, int key);
// The group handler of a story line, 0-10 in the table's order (-1 outside).
int PBP_StoryGroup(int line);
void PBP_SituationLine(int side, int view, int kind, int d, int e, int f, int g);
int PBP_SituationScoreFlags(int view, int side);
// The situation line (token 162) about a remembered goal (a commentary
// memory goal record): the scoring side's own line with the score and the
// period as they stood at the goal; served when asked.
void PBP_GoalSituationLine(const int32_t* goal, bool serve);
int PBP_PeriodClass();
