// The actors' characters at match set-up: each player's character filled
// from the rosters of the game set-up record (name, number, skater or
// goalie, team), the officials' from theirs, each with a posed skeleton of
// the character set standing in the figure's first animation.
#pragma once

void ACTOR_Initialise();

// Player n's (0-39) jersey number from the set-up record (the roster's,
// which the announcer and the captions read too) and his face id (the
// player record's word at +8; 0 the default face).
int ACTOR_JerseyNumber(int player);
int ACTOR_FaceId(int player);
// Each player with a character gets the face of his face id, the players
// taken in face order; a player whose character is not made yet is passed.
void ACTOR_LoadFaces();
// The match's face objects destroyed (the players', the crowd's and their
// three packs) and the character set's face data released, at shutdown.
void ACTOR_FreeFaceObjects();
