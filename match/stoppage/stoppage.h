// The whistle. A stand-in until faceoffs and stoppage calls are built: a call
// stops play and keeps its reason; nothing else is decided here yet.
#pragma once

struct Actor;

void MATCH_CallStoppage(Actor* actor, int reason);
