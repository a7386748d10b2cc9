// When the computer's coach calls a set play. The builder's plays, by
// number: the draw play (just after an attacking-zone faceoff the team won,
// the point man steps into the middle and passes across for a shot through
// a screen), the breakout up the left or the right wall (a defenceman with
// the puck behind his own net), and the power play's set-up (the carrier of
// a team with more skaters has just crossed the blue line).
//
// A play is called at most once a possession, for a side without users,
// while play is live outside a penalty shot or shootout, with a chance per
// chance that it is called at all, so that teams do not always run it.
#pragma once

struct MatchTeam;

enum : int {
    SCRAI_PLAY_DRAW = 0,
    SCRAI_PLAY_BREAKOUT_LEFT = 1,
    SCRAI_PLAY_BREAKOUT_RIGHT = 2,
    SCRAI_PLAY_POWERPLAY = 3,
};

// Once a tick for each team, before its script runs: may start a play.
// The number of the play started, -1 none.
int SCRAI_ConsiderPlay(MatchTeam* team);
// Match start: no possession has called a play yet.
void SCRAI_ResetPlays();
