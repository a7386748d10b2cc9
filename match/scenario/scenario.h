// A match scenario for headless runs: a small text file, named by the
// environment variable HOCKEY_MATCH_SCENARIO, that sets the game set-up's
// random seed, rules word, tuning option words and presentation byte before
// the match is built, so that a run can be repeated exactly.
//
//   # comment
//   seed 20261214
//   rules 0x200000          # overtime kind 4, 5 ticks a clock second, no cut-scenes
//   option 3 0x12345678     # option word 0-5
//   presentation 0
//
// Lines "skate" and "trace" are the skating script's (match/skate/script.h).
// Numbers are decimal or 0x hexadecimal, unsigned 32-bit. A line that does
// not parse is reported on stderr ("Scenario: ...") and skipped; a file that
// cannot be read or is larger than 64 KB changes nothing.
#pragma once

struct GameSetupRecord;

constexpr const char* SCENARIO_ENV = "HOCKEY_MATCH_SCENARIO";

// Applies the file at path (null: the one the environment names) to the
// set-up. Returns the number of settings applied, -1 when a named file could
// not be read, 0 when none is named.
int SCENARIO_Apply(GameSetupRecord* setup, const char* path = nullptr);
