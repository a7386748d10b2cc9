#include "broadcast/services.h"

namespace {
int g_posts, g_note_kind = -1, g_captions, g_analyses;
StoryPost g_last{-1, -1, -1};
} // namespace

void STORY_PostEvent(int index, int a, int b) {
    g_last = {index, a, b};
    ++g_posts;
}

void STORY_NoteEventPositions(int kind, int, int, int, int) {
    g_note_kind = kind;
}

void STORY_NoteCarrierPosition(int) {}

int STORY_PostCount() {
    return g_posts;
}

StoryPost STORY_LastPost() {
    return g_last;
}

int STORY_LastNoteKind() {
    return g_note_kind;
}

void STORY_ResetStandIn() {
    g_posts = 0;
    g_note_kind = -1;
    g_last = {-1, -1, -1};
    g_captions = 0;
}

void UGIMAN_ShowGoalCaption(int, int, int, int, int, int) {
    ++g_captions;
}

int UGIMAN_GoalCaptionCount() {
    return g_captions;
}

int32_t PBP_AnalyseGameEvent(int id, int, int, int32_t, int32_t, const int32_t*, const void*, const void*) {
    ++g_analyses;
    return PBP_ANALYSIS_STANDIN | int32_t(id);
}

int PBP_AnalysisCount() {
    return g_analyses;
}

void PBP_ResetStandIn() {
    g_analyses = 0;
}
