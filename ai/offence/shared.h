// What the offence's helpers and roles share inside the folder.
#pragma once
#include <cstdint>

struct MatchPlayer;
struct MatchTeam;
struct PlayerAIRecord;
struct TeamAIRecord;

namespace offence {

int32_t half_width();
PlayerAIRecord* rec(const MatchPlayer* p);
const TeamAIRecord* opponents(const PlayerAIRecord* ai);
// Down, busy with a move, or off the play: he takes no part in a swap.
bool special_state(const MatchPlayer* p);
// Opponents (no goalie) within the square of half-size r round p, by
// direction class from p.
uint8_t opponent_mask(const PlayerAIRecord* ai, const int32_t p[2], int32_t r);
int32_t puck_x(const PlayerAIRecord* ai);
int32_t puck_y(const PlayerAIRecord* ai);
void velocity(const PlayerAIRecord* ai, float* vx, float* vy);
MatchTeam* team_of(const PlayerAIRecord* ai);
bool heading_into_boards(const PlayerAIRecord* ai);

} // namespace offence
