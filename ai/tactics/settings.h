// A team's tactics settings and their automatic adjustment at every faceoff:
// two levels (how hard the team pushes) and four settings read by the
// defensive systems, moved by the score and the time left, drawn at random
// among the values a level allows when the game is lopsided.
#pragma once
#include <cstdint>

struct MatchTeam;

struct TacticsSettings {
    uint8_t autoFlags; // 0x01 level 1, 0x02 level 2, 0x04 S8, 0x08 S10, 0x10 S9, 0x20 S11 automatic
    uint8_t level1, level2;
    uint8_t allowed[4]; // masks of the settings' allowed values, S8, S9, S10, S11
    uint8_t s8, s9, s10, s11;
};
extern TacticsSettings gTacticsSettings[2];

// The side's tactics word: bits 27-29 the first level, 24-26 the second,
// 0-2 S8, 6-8 S9, 3-5 S10, 9-11 S11; a field of 0 is automatic. It comes
// with the side's team block of the set-up, from the team's roster.
uint32_t TEAM_TacticsWord(int side);
// From the side's tactics word (match start).
void TEAM_ResetTactics(MatchTeam* team);
// The team's own style bytes (the team record's seven tactics bytes, which
// follow the twelve of its settings block and so count from 12): 12 the
// offensive style (1..6, 6 a pick of the coach at each zone entry), 13 the
// point setting (4: a point man dumps the puck deep rather than in front),
// 14 the power-play style (1..4, 4 a pick), 18 the faceoff strategy. The
// record's defaults stand unless the team's style word names its own.
enum : int { TACTICS_OFFENSIVE = 12, TACTICS_POINT = 13, TACTICS_POWERPLAY = 14, TACTICS_FACEOFF = 18 };
// Tactics byte n of the team: 0 the automatic flags, 1 and 2 the levels,
// 4-7 the allowed masks, 8-11 S8-S11, 12-18 the style bytes; 0 outside.
int TEAM_TacticsByte(const MatchTeam* team, int n);
// The offence's depth entry (0..4): how far up the ice its points and its
// outlet stand, the first level (which the score and the clock move).
int TEAM_TacticsDepth(const MatchTeam* team);
// The side's style word, from its team's roster (the word the set-up copies
// beside the tactics word): bits 0-2 the offensive style, 3-5 the
// power-play style, 6-8 the point setting, 9-11 the faceoff strategy; a
// field of 0 keeps the record's default.
uint32_t TEAM_StyleWord(int side);
// The style word into the team's style bytes (match start).
void TEAM_ReadStyles(MatchTeam* team);
// At every faceoff: the levels by the score and the time left, the settings
// from the word (a close game) or drawn among the allowed values.
void TEAM_AdjustTactics(MatchTeam* team);
// The levels' shift for a goal difference (own minus the other's) at a
// period (0..2, 3 overtime) with the clock's seconds left.
int TEAM_TacticsShift(int difference, int period, int clockSeconds);

// Between plays before a period starts, for sides without users: a side
// trailing by more than m + 2 goals (m the set-up seed's size mod 3) whose
// goalie has let in m + 4 or more while the other one has let in fewer
// sends the other one in; he becomes the starter of the side's line-up.
// At most one change a call; true when one was made.
bool TEAM_CheckGoalieChange();
