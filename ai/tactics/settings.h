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
