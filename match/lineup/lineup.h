// Who is on the ice. The match block holds two tables of 13 slots, the
// wanted line-up and the actual one, each a player and a position code (0
// goalie, 1-2 defence, 3-5 forwards, 6 extra attacker); slots 0-5 are side
// 0's, 6-11 side 1's, 12 takes part in the duplicate check only. The line,
// penalty and goalie logic write the wanted table; once a team update the
// actual table is brought in line with it, moving players on and off.
//
// Presence (MatchPlayer): 0 on the ice, 1 on the bench, 2 in the box, 3
// removed. Seat state: 0 not seated, 1-2 on the bench, 3 in the box, 4 out
// of the game, 7 leaving the box.
#pragma once
#include <cstdint>

struct MatchPlayer;

void SLOT_Set(MatchPlayer* player, int slot, int code);
void SLOT_Remove(MatchPlayer* player);
bool SLOT_IsWanted(const MatchPlayer* player);
bool SLOT_IsOnIce(const MatchPlayer* player);
bool SLOT_AllSettled();
// The player index in the side's wanted slot with that code, -1 none.
int SLOT_FindByCode(int side, int code);
void SLOT_ReturnFromBox(MatchPlayer* player);
void SLOT_ToBench(MatchPlayer* player);
void SLOT_ToBox(MatchPlayer* player);
void SLOT_Retire(MatchPlayer* player);
void SLOT_Leave(MatchPlayer* player);
// A replacement of the same kind takes the player's wanted slot; false when
// he holds none or nobody is free.
bool SLOT_Substitute(MatchPlayer* player);
void SLOT_Update();
// For each side whose goalie on the ice is not its line-up's starter while
// the starter waits in a wanted slot he does not hold yet: the substitution
// is confirmed for the pair.
void SLOT_CheckGoalieSubstitution();
bool PLAYER_IsAvailable(const MatchPlayer* player);

// Match start, faceoffs and restores: the actual table becomes the wanted
// one and everybody goes where it puts him.
void ACTOR_RefreshOnIce();
// Net 44 at (0, -goal line), net 45 at (0, +goal line), standing, each
// turned to the angle the arena gives its end.
void MATCH_PlaceNets();
void LINEUP_Opening();
void LINEUP_Shootout();
void LINEUP_ShootoutSide(int side);
// Attempt k of a shootout: side k & 1's shooter (its listed shooter
// (k mod 10) / 2, else the first free skater not listed, else player 18)
// alone against the other side's starting goalie.
void LINEUP_ShootoutAttempt(int attempt);

// The faceoff position of an on-ice player (his team's slot code): x, y.
void LINEUP_FaceoffTarget(const MatchPlayer* player, int code, float* x, float* y);

// Rink measures the line-ups use.
constexpr float RINK_GOALLINE = 4272.0f;
constexpr float RINK_BLUELINE = 1412.0f;
constexpr float RINK_HALFWIDTH = 2040.0f;
