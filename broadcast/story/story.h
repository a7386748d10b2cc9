// The match's story builder: made at match set-up from "stories.viv", fed
// the story codes the match posts (broadcast/services.h's STORY_PostEvent),
// and run once a game tick by the director: the stories count each player's
// time on the ice and a goal the match has not told them of is told. The
// cut-scene director (broadcast/cutscene) tells the queued stories at the
// stoppages. The match log gets "tick story M SCRIPT SIDE SLOT EVENT FROM
// TO" for each transition a machine takes.
#pragma once
#include "broadcast/story/builder.h"

// Match set-up (the director's start) and shutdown.
void STORY_Init();
// The same on a story archive's bytes (none: a builder without machines).
void STORY_InitFrom(const void* archive, size_t size);
void STORY_Shutdown();
// The builder of the running match, null outside one.
CStoryBuilder* STORY_Builder();
// Once a game tick (the director's update).
void STORY_Update();
