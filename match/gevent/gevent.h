// The one door through which every happening of a match is announced:
// GEVENT_Raise with an event id 0..203. A fixed table gives each id up to five
// handlers, called in a fixed order: reactions (column 0), context (1),
// statistics (2), sound cue (3) and analysis (4). The raiser does not know who
// listens; a listener is a filled table cell.
#pragma once
#include <cstdint>

struct MatchPlayer;
struct SetupPlayerEntry;

constexpr int GEVENT_COUNT = 204;

// Shared by columns 1-4 of one raise; zeroed before column 1. Player words
// hold player indices (-1 none).
struct GameEventContext {
    int32_t w[14];
};
enum GoalContextWord : int {
    GC_SCORER = 0,
    GC_ASSIST1 = 1,
    GC_ASSIST2 = 2,
    GC_GOALIE = 3,
    GC_SIDE_STRENGTH = 4, // byte 0 side, byte 1 signed strength
    GC_HIGHSHOT = 5,
    GC_ATTEMPT = 6,
    GC_GOALIEFAR = 7,
    GC_GOALIESTATE = 9,
    GC_SLOWPUCK = 10,
    GC_PUCKSPEED = 11,
    GC_EXTRA = 12,
    GC_EMPTYNET = 13,
};

using GeventReactFn = void (*)(MatchPlayer* player, MatchPlayer* other, int32_t a, int32_t b);
using GeventContextFn = void (*)(MatchPlayer* player, MatchPlayer* other, int32_t a, int32_t b,
                                 GameEventContext* context);
using GeventStatsFn = void (*)(int id, MatchPlayer* player, MatchPlayer* other, int32_t a, int32_t b,
                               GameEventContext* context);
using GeventCueFn = int32_t (*)(int id, MatchPlayer* player, MatchPlayer* other, int32_t a, int32_t b,
                                GameEventContext* context);
using GeventAnalysisFn = int32_t (*)(int id, MatchPlayer* player, MatchPlayer* other, int32_t a, int32_t b,
                                     GameEventContext* context, const SetupPlayerEntry* playerEntry,
                                     const SetupPlayerEntry* otherEntry);

struct GameEventRow {
    GeventReactFn react;
    GeventContextFn context;
    GeventStatsFn stats;
    GeventCueFn cue;
    GeventAnalysisFn analysis;
};

// The row of an id (null outside 0..203).
const GameEventRow* GEVENT_Row(int id);

// Calls the row's columns; returns the analysis cell's answer, else the sound
// cue's, else 0. An id outside 0..203 returns 0 (reported once).
int32_t GEVENT_Raise(int id, MatchPlayer* player, MatchPlayer* other, int32_t a, int32_t b);
// The human user controlling the player's actor (0..11); without one -1 for
// side 0 and -2 otherwise.
int GEVENT_GetActorController(const MatchPlayer* player);
// Every live tick: events 0 (with the carrier), 156, 157, 155, 152, 153.
void GEVENT_RaiseLivePlay();
// Clears the dispatcher's kept state (the last goal's context, the energy
// levels of event 157) at match set-up.
void GEVENT_Reset();
// The context of the last raise (for tests and the log).
const GameEventContext& GEVENT_LastContext();

// The highlight setting (0 never, 1 a quarter, 3 three quarters, 4 always,
// else half) and whether highlights are suppressed for this match.
void GEVENT_SetHighlightSetting(int setting);
void GEVENT_SetHighlightsSuppressed(bool suppressed);
bool GEVENT_HighlightsSuppressed();
// The puck's speed in units a tick and its height (the goal context reads them).
float GEVENT_PuckSpeed();
