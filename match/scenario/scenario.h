// A match scenario for headless runs: a small text file, named by the
// environment variable HOCKEY_MATCH_SCENARIO, that sets the game set-up's
// random seed, rules word, tuning option words and presentation byte before
// the match is built, so that a run can be repeated exactly.
//
//   # comment
//   seed 20261214
//   rules 0x200000          # overtime kind 4, 5 ticks a clock second, no cut-scenes
//   clock 5                 # ticks a clock second (5-20), the rest of the rules kept
//   period 40               # clock seconds of a period, overtime's too (10-1200),
//                           # for runs that play a whole evening in little time
//   option 3 0x12345678     # option word 0-5
//   tactics 1 0x18000123    # side 1's tactics word (levels, S8-S11)
//   styles 0 0x0C3          # side 0's style word (offensive, power-play
//                           # and point styles, faceoff strategy)
//   presentation 0
//   arena 12                # the arena (0-55) the match is drawn in
//   camera -3000 1500 0 0 0.3 0.72  # the fixed camera: eye x, height, y; heading, pitch, half view angle
//   screenshot 300          # a screenshot after the first frame drawn at or after tick 300
//   replay 400 90 100       # at tick 400 the last 90 ticks play again at 100 %,
//                           # then live play resumes
//   screenshot replay 350   # a screenshot of the first frame a replay draws at
//                           # (the nearest tick) 350 or later
//
// A screenshot goes through the screenshot key's own path (the next free
// "USER\KRV%03d.TGA") and the match log notes it with the camera and where
// the nets lie on screen; at most 32 are taken. The camera's heading turns
// about the vertical (0 looks along +x, across the rink; pi/2 along -y), its
// pitch tilts it down, both in radians.
//
// Lines "skate" and "trace" are the skating script's (match/skate/script.h).
// Numbers are decimal or 0x hexadecimal, unsigned 32-bit (the camera's are
// decimal numbers of any sign). A line that does
// not parse is reported on stderr ("Scenario: ...") and skipped; a file that
// cannot be read or is larger than 64 KB changes nothing.
//
// Timed commands act on the match at the start of the play tick whose match
// tick (the log's time) is T; positions are rink units, angles degrees from
// +y (90 is +x), speeds units a tick:
//
//   at T actor N X Y [FACING [SPEED]]   # actor N (0-45) placed
//   at T puck X Y H HEADING SPEED VSPEED # the puck, loose, set moving
//   at T give N                         # player N (0-39) takes the puck
//   at T release X Y SPEED [VSPEED]     # its carrier lets it go toward (X, Y)
//                                       # and cannot touch it for 10 ticks
//   at T faceoff                        # a faceoff under way ends: the puck
//                                       # lies at its spot and play is live
//   at T camera N                       # the game camera chosen becomes id N
//                                       # (0-34): a camera request, which sets
//                                       # the chosen camera setting
//   at T penalty N                      # a minor (type 19) called on player N
//                                       # (0-39) as the referee would call it:
//                                       # delayed while the other side has
//                                       # the puck, then served in the box
//   at T fight A B                      # players A (0-17) and B (20-37) start
//                                       # a fight in live play, whatever the
//                                       # rules and their tempers
//   at T inset N                        # the director's brief inset (90
//                                       # ticks) of player N (0-39)
//   highlight KIND T                    # a highlight shot of kind KIND (1 hit,
//                                       # 2 save, 3 penalty, 4 injury, 5 goal:
//                                       # the last goal's when there was one,
//                                       # 7 instant hit replay) made from the
//                                       # last seconds of play starts
#pragma once
#include <cstdint>

struct GameSetupRecord;

constexpr const char* SCENARIO_ENV = "HOCKEY_MATCH_SCENARIO";

// Applies the file at path (null: the one the environment names) to the
// set-up. Returns the number of settings applied, -1 when a named file could
// not be read, 0 when none is named.
int SCENARIO_Apply(GameSetupRecord* setup, const char* path = nullptr);

// The clock seconds of every period the last applied file asked for (0:
// the rules' own).
int SCENARIO_PeriodSeconds();
// What the last applied file asked of the picture: the arena id (-1 none);
// the fixed camera's placement (false when none: eye x, height, y,
// heading, pitch, half view angle).
int SCENARIO_ArenaId();
bool SCENARIO_CameraPlacement(float out[6]);
// True once for each screenshot tick at or before tick, earliest first.
bool SCENARIO_TakeScreenshotDue(uint32_t tick);
int SCENARIO_ScreenshotCount();
bool SCENARIO_TakeReplayScreenshotDue(uint32_t tick);
// True once for each replay line whose tick has come: how many ticks back
// it starts (1-2000) and its speed in percent (1-1000).
bool SCENARIO_ReplayDue(uint32_t tick, uint32_t* from, uint32_t* speed);
// Runs the timed commands due at the current match tick.
void SCENARIO_Tick();
// The timed commands the last SCENARIO_Apply read.
int SCENARIO_CommandCount();
