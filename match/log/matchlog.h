// The match log: one text line for each raised game event but the per-tick
// ones (0, 152, 153, 155, 156, 157): "tick id player other a b", players as
// their indices (-1 none). Written to the file named by HOCKEY_MATCH_LOG when
// it is set; later parts of the simulation add lines of their own kinds.
#pragma once
#include <cstdint>

// Opens the log for a match (a path overrides the environment; null or ""
// with the variable unset logs nothing). Returns true when a log is open.
bool MATCHLOG_Start(const char* path = nullptr);
void MATCHLOG_Stop();
bool MATCHLOG_IsOpen();
void MATCHLOG_Event(uint32_t tick, int id, int player, int other, int32_t a, int32_t b);
// While a place is set, event lines end in " at X Y H": the puck layer sets
// the puck's rounded position and height around the events it raises.
void MATCHLOG_SetPlace(int x, int y, int h);
void MATCHLOG_ClearPlace();
// The flow's lines: "tick phase N", "tick stop R" (a stop of play and its
// reason), "tick period P clock S ends E" (a period starts).
void MATCHLOG_Phase(uint32_t tick, int phase);
void MATCHLOG_Stop(uint32_t tick, int reason);
void MATCHLOG_PeriodStart(uint32_t tick, int period, int clockSeconds, int endsSwapped);
// The cameras' lines: "tick camera R mode O N id I" (row R changes from mode
// O to mode N, its camera id I) and "tick zoom R P start|end" (a zoom preset
// of row R starts, or its zoom-out has ended).
void MATCHLOG_Camera(uint32_t tick, int row, int oldMode, int newMode, int cameraId);
void MATCHLOG_Zoom(uint32_t tick, int row, int preset, bool start);
// A line of another part: "tick text".
void MATCHLOG_Text(uint32_t tick, const char* text);
// A traced actor's tick: "tick skate A x y facing state anim" (rounded
// position, facing in whole degrees, skating state, animation id in hex).
void MATCHLOG_Skate(uint32_t tick, int actor, int32_t x, int32_t y, int facing, int state, int32_t anim);
