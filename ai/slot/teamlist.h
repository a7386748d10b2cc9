// The front end's team list utilities that live beside the AI helpers: a
// list of team codes with their texts (the extra entries 256 and 512 first,
// then the teams), the index of a code in it, and the number of players of
// the league on a team.
#pragma once
#include <cstdint>

constexpr int TEAMLIST_MAX = 57;

struct TeamList {
    int32_t count;
    int32_t current; // the entry of the home side's team, else 0
    int32_t codes[TEAMLIST_MAX];
    const char* texts[TEAMLIST_MAX];
};

// A zeroed list in a block tagged "RSUTIL" (freed with MEM_free): extras
// bit 0x100 adds entry 256, bit 0x200 entry 512; kind 1 lists the teams 3,
// 7, 9 and 10, any other kind 23 and 7; the run of league teams (codes 34 to
// 53 with a roster) sorted by city, ignoring case. Null when memory is
// short.
TeamList* TEAMLIST_Build(int kind, int unused, int extras);
// The first entry with the code, 0 when none has it.
int TEAMLIST_IndexOf(const TeamList* list, int code);
// Players of the league database on the team.
int DB_CountTeamPlayers(int code);
