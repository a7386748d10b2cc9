// The actors' characters at match set-up: each player's character filled
// from the rosters of the game set-up record (name, number, skater or
// goalie, team), the officials' from theirs, each with a posed skeleton of
// the character set standing in the figure's first animation.
#pragma once

void ACTOR_Initialise();
