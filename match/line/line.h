// Lines and energy. Each side plays its 20 players in units built from the
// line-up block of the game set-up (four forward lines with three defence
// pairs, power-play, four-on-three, penalty-kill and three-skater units, an
// extra unit), chooses the next line by quality, score and fatigue with a
// weighted draw, puts it into the side's six wanted on-ice slots, lets
// players skate off to the bench during live play when the puck allows it,
// pulls and returns the goalie, and keeps every player's energy (0..4096):
// skating drains it and rest restores it, and energy scales skating speed.
//
// Wanted slot entries of a side: side x 6 + 0 the goalie (or, while he is
// pulled, the extra attacker with code 6), side x 6 + 1..5 positions 1..5.
#pragma once
#include <cstdint>

struct Actor;
struct MatchPlayer;

constexpr int LINE_COUNT = 5;  // lines 0..3 and the extra line 4
constexpr int LINE_SLOTS = 7;  // 0 goalie, 1..5 positions, 6 extra attacker
constexpr int ENERGY_FULL = 4096;

// A side's line table: player places 0..19 of the side, -1 empty.
struct LineTable {
    int8_t place[LINE_COUNT][LINE_SLOTS];
};

// The side's line-change mode (control word bits 8-9): 0 no fatigue and no
// automatic changes, 1 automatic while no user plays for the side, 2 always.
int LINE_Mode(int side);
// True when the side's lines change by themselves now.
bool LINE_IsAutomatic(int side);

void LINE_BuildTable(int side);
const LineTable& LINE_GetTable(int side);
int LINE_ChooseNext(int side);
// Puts the line into the side's wanted slots; a change request also resets
// the side's change counter, records the defence pair and raises events 17
// and 15.
void LINE_Apply(int side, int line, bool request = false);
// The AI's choice at a stoppage: the next line applied, the side ready.
void LINE_ChooseAI(int side);
// Average energy of a line's skaters (line 5: the skaters on the ice but the
// extra attacker); 4096 for an empty line.
int LINE_GetAverageEnergy(int side, int line);
// Sum of the line's skaters' averages of the rating set (0 or 1).
int LINE_GetQuality(int side, int line, int set);
int LINE_FreshestPair(int side);
// A player's average of the five base ratings of a set.
int LINE_PlayerValue(const MatchPlayer* p, int set);

// Pulls the goalie for an extra attacker, or returns him. While play is
// live a goalie more than 1900 units out of his goal line is only marked to
// be pulled (pending); with the goalie out a pending mark is just cleared.
void LINE_ToggleGoalie(int side, bool announce);
// The shootout attempt k: the shooting side's listed shooter alone against
// the other side's starting goalie.
void LINE_SetShootoutShooter(int attempt);
// A penalty shot: the shooter alone against the other side's current goalie
// (the starter's place when the net is empty).
void LINE_SetPenaltyShooter(MatchPlayer* shooter);

// The line-select hot keys, installed at match set-up, the keys the line
// menus label: F5-F8 and F12 choose entry 0-4 for the home side, F1-F4 and
// F11 for the away side. A side with users answers the stoppage's line
// offer with it when the match waits for one (its menu closes), else asks
// for that line on the fly; a computer side's keys do nothing.
void LINE_InitHotkeys();
// The side (0, 1) and entry (0-4) of a hot key's code; false for another.
bool LINE_HotkeyEntry(int code, int* side, int* entry);
// One hot key pressed: the entry chosen, or -1 when nothing was asked.
int LINE_HotkeyPressed(int code);

void LINE_RecoverEnergy();
void LINE_DrainEnergy(Actor* actor);
void LINE_ResetEnergy();

// Line-change steps of a player's AI record: 0 none, 1 leave the ice, 2 in
// the box, 4 hold position.
void LINE_SetChangeStep(MatchPlayer* player, int step);
void LINE_ClearChangeState(MatchPlayer* player);
// Nonzero when the step handled the player this tick (the roles then skip).
bool LINE_RunChangeStep(MatchPlayer* player);
// Whether the player may leave the ice now.
bool TEAM_CanChangeLines(const MatchPlayer* player);
// The team AI tick's part: the on-ice skaters tire, and a tired line is
// changed when the side changes automatically.
void LINE_TeamTick(int side);

// Ticks a player skating off may take before he is taken off at once.
constexpr int LINE_EXIT_TICKS = 450;

// The bench door a player leaves the ice by.
void LINE_BenchDoor(int side, int32_t* x, int32_t* y);

// Off the ice, a player skates to the bench door and walks through it onto
// the bench (the behaviour LINE_ExitToBench). He takes no part in play on
// the way: not in the team's lists, not active.
void LINE_StartExitToBench(Actor* actor);
void LINE_ExitToBench(Actor* actor);
// A player on his way to the bench door keeps going when the actors are
// rebuilt for a faceoff; a player wanted again is no longer on his way.
bool LINE_IsOnWayOff(const Actor* actor);
// Where the player stood at his last team step (false before the first).
bool LINE_LastPosition(int index, float* x, float* y);
void LINE_ForgetWayOff(const Actor* actor);
// How near the door's point (on both axes) the walk through it starts.
constexpr float LINE_DOOR_REACH = 96.0f;

// Counts for the match's summary and the tests.
struct LineCounts {
    int changes[2];   // lines applied as change requests that changed the line-up
    int onTheFly[2];  // players who skated off during live play
    int atStoppage[2];
    int shifts[2][LINE_COUNT];
    int bodies[2]; // the last count of the side's players on the ice
};
// The side's players on the ice (in play, not seated), those skating off
// included.
int LINE_BodiesOnIce(int side);
// A player leaves the ice: let go to skate off during play (counted once,
// given step 1), or taken off at a stoppage.
void LINE_NoteLeaving(MatchPlayer* player, bool onTheFly);
bool LINE_IsLeaving(const MatchPlayer* player);
const LineCounts& LINE_GetCounts();
void LINE_ResetCounts();
// The module's own record of players leaving and where each last stood, as
// a saved game carries it from its faceoff: the faceoff's refresh of the
// line-up sends players off from there.
struct LineCarried {
    LineCounts counts;
    float lastPos[40][2];
    int32_t way[40];
    uint8_t leaving[40], wayOff[40], havePos[40];
    uint8_t pad[4];
};
void LINE_GetCarried(LineCarried* out);
void LINE_SetCarried(const LineCarried& in);
