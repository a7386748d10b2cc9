// Team-level steps between the match records and the AI of a whole side:
// switching a team's mode between attacking and defending, the loose-puck
// race that decides which side the possession state treats as in possession
// while the puck is loose, the player who chases a loose puck, the team's
// three ordered lists and the per-tick team step. (The tactics settings'
// adjustment and the CPU's goalie change come with the tactics.)
#pragma once

struct MatchTeam;

// Unless the mode has the no-possession bit: mode 2 (attacking) / 1
// (defending); then the positions follow the slots.
void TEAM_SetAttacking(MatchTeam* team);
void TEAM_SetDefending(MatchTeam* team);
// Mode 8; the team's set play stops.
void TEAM_SetNoPossession(MatchTeam* team);
// Every on-ice player's scratch block zeroed.
void TEAM_ResetScratch(MatchTeam* team);
// While the puck is loose (no carrier, pass or shot) and a side is in
// possession: possession passes to the other team when its nearest active
// skater (no goalie), not deep in his own zone, is nearer the puck than the
// possessing team's.
void TEAM_CheckLoosePuckRace();
// The team's tick: its systems by mode, its tick count, then the chaser.
void TEAM_Step(MatchTeam* team);
// Names the team's loose-puck chaser (speed class 2): the nearest active
// skater to the puck (no goalie; a defending team passes over a defenceman in
// slot 1 out of his own zone) when a user controls him, or in a shot attempt.
void TEAM_ChooseChaser(MatchTeam* team);
// Rebuilds the team's lists of its players in slots 0..6 (stable, slot
// order on ties): 0 by attacking-frame y ascending, 1 by squared distance to
// the puck, 2 by distance to the net it attacks (each player's depth score:
// the negated distance, plus 1000 for the carrier).
void TEAM_SortLists(MatchTeam* team);
