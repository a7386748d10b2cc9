// Set-play scripts: byte code that takes up to five players of a team (its
// cast) and makes them skate along points, pass, shoot and dump the puck,
// under conditions on positions, distances, opponents and random numbers.
//
// "scraiind.bin" (the index: a 32-bit count of at most 100 entries, then 36
// bytes an entry: the start address at 28, the cast size at 32) and
// "scrai.bin" (at most 90,000 bytes of code) are read once per match from
// the game folder. Multi-byte values are little-endian; addresses in the
// code are 32-bit offsets into it, immediates 16-bit signed. Coordinates are
// feet in the team's attacking frame.
//
// The coach calls a play (ai/setplay/starter.h), and a running one may start
// the next (header opcode 7); each start is a line of the match log
// ("setplay start SIDE N cast P..."). A script is refused (stopped, with a debug line) when it reads
// past the end of the code, jumps out of its block, uses a variable it has
// no room for, nests its ifs too deep or runs a tick without end.
#pragma once
#include <cstdint>

constexpr int SCRAI_MAXSCRIPTS = 100;
constexpr int SCRAI_CODEBYTES = 90000;
constexpr int SCRAI_ENTRYBYTES = 36;
constexpr int SCRAI_VARIABLES = 101;
constexpr int SCRAI_CASTSIZE = 5;
constexpr int SCRAI_IFDEPTH = 32;
// Statements one tick may run before the script counts as running away.
constexpr int SCRAI_TICKBUDGET = 10000;

struct ScraiEntry {
    int32_t start;    // offset of the script's first byte
    int32_t castSize; // the players it needs
};

// A team's script state.
struct ScraiTeamState {
    int32_t script = -1; // -1 none
    int32_t ticks = 0;
    uint8_t mode = 0;    // 1 header, 2 block
    int16_t variables[SCRAI_VARIABLES] = {};
    int32_t variableCount = 0;
    int32_t pc = 0;
    int32_t preamble = 0; // run at the start of every tick, 0 none
    int32_t castCount = 0;
    int32_t cast[SCRAI_CASTSIZE] = {}; // player indices 0..39
    int32_t blockReentry = 0, blockEnd = 0;
    uint8_t firstEntry = 0;
    uint8_t parameter = 0, parameterSet = 0;
    int32_t actionsRunning = 0; // actions holding the block in this pass
};

// A player's part in his team's script.
struct ScraiPlayerState {
    uint8_t inCast;
    uint8_t actionRunning;
    int32_t step; // the point reached by a multi-point skate
};

// What the interpreter asks of the match. Players are indices 0..39;
// positions are rink units in the player's attacking frame. The default
// world is the running match's; tests put their own in its place.
struct ScraiWorld {
    void (*position)(int player, int32_t* x, int32_t* y);
    int (*carrier)(); // the puck carrier's player index, -1 none
    int (*opponentsNear)(int player, int32_t range);
    // Opponents of the player inside the rectangle spanned by the two
    // points, given in the opponents' mirrored frame.
    int (*opponentsInRect)(int player, const int32_t p1[2], const int32_t p2[2]);
    int (*rating0)(int player);
    int (*random)(int n);
    int (*pass)(int from, int to);
    int (*shoot)(int player);
    int (*cornerDump)(int player);
    int (*dump)(int player);
    // Steers the player to (x, y) of his attacking frame at speed 2, radius
    // index 1, mode 0: -1 refused, 1 arrived, 0 on the way.
    int (*steer)(int player, int32_t x, int32_t y);
    // Stands still where he is.
    void (*stop)(int player);
    bool (*human)(int player);
    int32_t (*goalLine)();
};

extern ScraiTeamState gScraiTeams[2];
extern ScraiPlayerState gScraiPlayers[40];

// The running match's world (the default).
const ScraiWorld& SCRAI_MatchWorld();
// Replaces the world (null: the match's).
void SCRAI_SetWorld(const ScraiWorld* world);

// Reads both files from the game folder; 1 when both opened, else 0 (and no
// scripts). A file that is not sound is refused with a message: no scripts.
int SCRAI_Load();
// Takes the index and code from memory (the loader's second half, and
// tests); 1 when sound.
int SCRAI_LoadFrom(const uint8_t* index, int indexBytes, const uint8_t* code, int codeBytes);
void SCRAI_Unload();
int SCRAI_ScriptCount();

void SCRAI_InitState(ScraiTeamState* state);
// Starts script n with the cast given (null players, -1, are left out): 0
// when n is unknown or the cast size differs from the script's.
int SCRAI_Start(int n, ScraiTeamState* state, int side, int p1, int p2, int p3, int p4, int p5);
void SCRAI_Stop(ScraiTeamState* state);
// One tick of the team's script: 0 when none runs (or it was refused now).
int SCRAI_Run(ScraiTeamState* state, int side);
// 1 while the player is held by his team's running script (the team update
// then skips his roles); a stale cast mark is cleared.
int SCRAI_PlayerStep(int player);
// True while an action runs for a human-controlled cast member.
bool SCRAI_IsLocked();
