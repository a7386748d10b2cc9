// The whistle: a stoppage call turns a reason code into the whistle state
// the play checks act on (PLAY_RecordCall): a call to stop now is made by
// the play checks' tick of the same tick, a delayed one (a penalty, an
// injury) once the offending side's opponents carry the puck. A penalty is
// queued for the box and the referee's arm goes up. The stop with a spot
// chooses where the faceoff restarts play and stops it.
#pragma once
#include "match/faceoff/faceoff.h"

struct Actor;
struct MatchTeam;

// Codes: 1 end of period, 3 an attempt over, 4 icing, 5 offside, 6 an
// illegal pass, 7 goal, 8 out of play, 9 a goalie holds the puck, 10 the net
// knocked loose, 12 an injury (now), 15 an injury (delayed), 16 a fight,
// 17..29 penalties, 31 and 32 the fight penalties, 37 a penalty shot.
// Penalty flag 16 assesses the penalty twice (flags less 16, then 16 alone).
void MATCH_CallStoppage(Actor* actor, int reason, int penaltyFlags = 0);
void MATCH_StopWithSpot(MatchTeam* team, int code);

// Once a play tick: the delayed-penalty whistle. While a delayed penalty
// stands against a side and play is live, the call is made (with its own
// reason, by the play checks of the same tick) once that side has the puck:
// one of its players holds it, or it played a loose puck after the call and
// the puck travels up the ice toward the end that side attacks.
// During a shootout attempt the defending side stands in the penalised
// side's place: once it has the puck (its goalie holds it, or the loose puck
// travels back out the way the shooter came) the attempt is over, missed
// (events 182 and 175).
void MATCH_CheckDelayedPenalty();
// The delayed calls this check has made (over the program's run).
int MATCH_DelayedWhistleCount();
