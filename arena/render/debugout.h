// The render manager's debug output: the rating lines, the detail registry's
// refusals and the arena's missing names. Standard error unless a test or a
// tool takes the lines.
#pragma once

using RMDebugSink = void (*)(const char* text);
void RM_SetDebugSink(RMDebugSink sink); // null: standard error
void RM_Debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
