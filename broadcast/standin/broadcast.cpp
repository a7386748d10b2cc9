#include "broadcast/services.h"

#include "broadcast/story/story.h"

namespace {
int g_posts, g_note_kind = -1;
StoryPost g_last{-1, -1, -1};
} // namespace

// The posts are remembered for tests and go on to the match's stories.
void STORY_PostEvent(int index, int a, int b) {
    g_last = {index, a, b};
    ++g_posts;
    if (CStoryBuilder* builder = STORY_Builder()) builder->PostEvent(index, a, b);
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
}
