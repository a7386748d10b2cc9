// The commentary dispatch: the story line a cut-scene presents becomes one
// play-by-play token about the story behind it (story-line ids 0-171).
#pragma once

// The director's first listener: side a, slot s of a's line-up, the story
// line (-1 none) and the key of the recalled incident (0 none).
void PBP_OnStoryLine(int side, int slot, int line, int key);
// The group handler of a story line, 0-10 in the table's order (-1 outside).
int PBP_StoryGroup(int line);
void PBP_SituationLine(int side, int view, int kind, int d, int e, int f, int g);
int PBP_SituationScoreFlags(int view, int side);
int PBP_PeriodClass();
