// Scripted skating for headless runs: the scenario file (match/scenario) may
// send actors to targets and name actors whose every tick goes to the match
// log.
//
//   skate 3 0 2000 2 0           # actor 3 to (0, 2000), speed class 2, arrival class 0
//   skate 21 -500 -3000 3 1 hold # the same with the defensive hold
//   skate 18 300 -4172 1 0 mode 1
//   trace 3 21 18                # log "tick skate A x y facing state anim" for them
//   trace puck                   # log "tick trace puck x y h speed holder" each tick
//
// The requests are posted every tick (as roles repeat theirs), after the
// actors' own behaviours.
#pragma once
#include <cstdint>

struct Actor;

// Reads the scenario file (null: the one the environment names). The
// number of script lines taken; lines of other kinds are the scenario's.
int SKATESCRIPT_Load(const char* path = nullptr);
// One line; true when it is a script line that parsed.
bool SKATESCRIPT_ParseLine(const char* line);
void SKATESCRIPT_Clear();
// Per tick: the actor's scripted request, if it has one.
void SKATESCRIPT_Request(Actor* actor);
// Per tick after the move: the traced actor's log line.
void SKATESCRIPT_Trace(const Actor* actor);
// Per tick after the puck's move, when the puck is traced: its log line
// (rounded position and height, speed in units a tick to one decimal, the
// holder's actor index or -1).
void SKATESCRIPT_TracePuck(const Actor* puck);
bool SKATESCRIPT_IsScriptKey(const char* key);
