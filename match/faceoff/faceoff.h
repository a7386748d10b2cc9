// The faceoff: where play restarts after a whistle, where each player lines
// up for it, and the sequence that gathers the players, lets the referee
// drop the puck and hands the match back to live play once a centre has won
// the draw (ai/faceoff) or the puck lies loose.
//
// States: 0 none, 1 gathering, 2 settling, 3 drop ordered, 4 the referee
// dropping, 5 the puck falling, 6 the puck on the ice.
#pragma once
#include <cstdint>

struct MatchTeam;
struct PlayerAIRecord;

constexpr float FACEOFF_SPOT_X[3] = {-1056.0f, 0.0f, 1056.0f};
constexpr float FACEOFF_SPOT_Y[5] = {-3308.0f, -1152.0f, 0.0f, 1152.0f, 3308.0f};
constexpr uint8_t FACEOFF_CENTRE = 0x21; // x index 1, y index 2
// The goalies' spot in front of their own net.
constexpr float FACEOFF_GOALIE_Y = 4024.0f;

// The spot code for a stoppage: attackDir the offending team's direction (1
// attacking +y, 0 -y, -1 no team), the puck where the whistle went, the
// offside kind the play checks recorded, and whether the shootout runs or the
// game is over (everything restarts at centre ice then).
int FACEOFF_SpotFor(int code, int attackDir, float puckX, float puckY, int offsideKind, bool shootoutOrOver);
// The spot for a stoppage by the team (null none) with the code.
void FACEOFF_ChooseSpot(MatchTeam* team, int code);

// Formation rows (0..13) of both sides for the spot: the side attacking
// toward the spot's end decides by its faceoff strategy setting when it has
// five skaters or more; the neutral zone plays row 0.
void FACEOFF_ChooseRows(float spotX, float spotY, const int attackDir[2], const int skaters[2], const int strategy[2],
                        int16_t rows[2]);
// The target of a player in a position (0 the goalie .. 6) of a formation
// row, for his team's attack direction and on-ice skaters, about the spot.
void FACEOFF_TargetOf(int position, int row, int attackDir, int skaters, float spotX, float spotY, float* x, float* y);
// A player's target for the current spot, his position and his team's row.
void FACEOFF_SetPlayerTarget(PlayerAIRecord* ai, MatchTeam* team);
void FACEOFF_GetPlayerTarget(int playerIndex, float* x, float* y);

// Match set-up: centre ice, gathering, faceoff count 1.
void FACEOFF_Init();
// Every stop of play and every restore: the spot becomes centre ice unless
// kept; gathering; the draw record cleared; positions from the slots.
void FACEOFF_Start(bool keepSpot);
// After a restore: participants and ready counts cleared, the teams in
// faceoff mode, the formation rows chosen.
void FACEOFF_Prepare();
// Once a tick in the faceoff phase.
void FACEOFF_Update();
// Ends the faceoff: live play.
void FACEOFF_Reset();
void FACEOFF_ForceDrop();
bool FACEOFF_IsDropForced();
// The faceoff phase has begun (the players take their targets at once).
void FACEOFF_SetStarted();
bool FACEOFF_IsStarted();
// The puck at the spot, loose and still.
void FACEOFF_PlacePuck();
// The referee lets the puck go: it falls from where it is.
void FACEOFF_ReleasePuck();
void FACEOFF_SetRefereeReady(bool ready);
bool FACEOFF_IsRefereeReady();
// A player of the side reached his faceoff position this tick.
void FACEOFF_CountReady(int side);
int FACEOFF_GetReady(int side);
int FACEOFF_GetRow(int side);
// Asks every faceoff role to take its target again (after a violation).
void FACEOFF_RequestRetarget();
int FACEOFF_GetRetarget();

int FACEOFF_GetState();
void FACEOFF_SetState(int state);
int FACEOFF_GetStageTicks();
void FACEOFF_SetStageTicks(int ticks);
// Match ticks since the last faceoff ended.
int FACEOFF_GetAge();
int FACEOFF_GetCount();
void FACEOFF_CountFaceoff();
float FACEOFF_GetSpotX();
float FACEOFF_GetSpotY();
int FACEOFF_GetSpot();
void FACEOFF_SetSpot(int code);
// A team's faceoff strategy setting (0..7): the last of its tactics bytes.
// Below 2 the plain formation; 2, 3 and 4 or more the deciding team's three
// set formations in its zones.
constexpr int TEAM_FACEOFF_TACTIC = 6;
int TEAM_GetFaceoffStrategy(const MatchTeam* team);
