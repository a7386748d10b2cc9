// The roles a player takes while play is stopped: goal celebrations (the
// scorer, his team-mates, the side scored on), the anthem, the fight (the
// fighters punch, the others stand off and watch), the basic off-play
// wander with its scrum rule around the player the whistle is about, and
// ambient idling.
#pragma once
#include <cstdint>

struct Actor;
struct RoleAgent;

bool OFFPLAY_IsRole(int id);
int OFFPLAY_RoleUpdate(int id, RoleAgent* agent, void* data);
int OFFPLAY_RoleEnter(int id, RoleAgent* agent, void* data);

// Celebrations the roles started since the match began (tests).
int OFFPLAY_CelebrationCount();

// A team-mate of the scorer at (x, y) facing the angle (degrees from +y,
// clockwise) skates toward centre ice before he celebrates: deep or by the
// side boards and facing away from centre.
bool OFFPLAY_FacingAwayFromCentre(int32_t x, int32_t y, int facingDegrees);
