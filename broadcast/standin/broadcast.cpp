#include "broadcast/services.h"

#include "broadcast/cutscene/cast.h"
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

// The match's kinds (1 save, 2 hit or injury, 3 penalty, 4 big hit, 5 goal,
// 6 shot attempt) become the highlights' (0 shot, 1 save, 2 and 4 contact, 3
// penalty, 5 goal naming its goalie last); the cast hears of checks and
// penalties.
void STORY_NoteEventPositions(int kind, int a, int b, int c, int d) {
    g_note_kind = kind;
    if (kind == 4) CINE_SetLastHit(a, b, 0);
    if (kind == 3) CINE_SetPenaltyPair(a, b);
    if (kind == 2) CINE_SetInjurer(a);
    CStoryBuilder* builder = STORY_Builder();
    if (!builder) return;
    if (kind == 6) builder->GetHighlights().NoteEvent(0, a, -1, -1);
    else if (kind == 5) builder->GetHighlights().NoteEvent(5, a, b, d);
    else if (kind >= 1 && kind <= 4) builder->GetHighlights().NoteEvent(kind, a, b, c);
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
