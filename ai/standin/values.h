// Stand-ins for values whose parts are not built yet, read by the
// puck-carrier decision and the offence: tactics byte 13 (the dump's depth)
// is 0 and the offence's tactics depth entry is 2.
#pragma once

struct MatchTeam;

int AISTANDIN_TacticsByte(const MatchTeam* team, int n);
// The tactics depth entry (0..4) of the goalie's outlet pass: 2.
int AISTANDIN_TacticsDepth(const MatchTeam* team);
