// The league the game ships with and the text banks: the base league file
// ("DB\krvlg000.dbf": 56 teams, full rosters of invented players, every table
// a match and the league modes read) and the 30 text banks in six languages.
// The same seed gives the same bytes.
#pragma once

#include "tools/mkdata/lib/archive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mkdata {

class GameTree;

constexpr uint32_t LEAGUE_SEED = 0x4B52564Cu;

// Table key -> (records, record bytes, data) of the base league, in the file's order.
struct LeagueTable {
    uint32_t key;
    uint32_t count;
    uint32_t recsize;
    Bytes data;
};
std::vector<LeagueTable> league_tables(uint32_t seed);
// A league file of tables: header, directory and the tables back to back.
Bytes make_league_file(const std::vector<LeagueTable>& tables, const std::string& name);
Bytes make_base_league(uint32_t seed = LEAGUE_SEED);

// The strings of text bank file n (0-29: kind n / 6, language n % 6).
std::vector<std::string> bank_strings(int file);
// A bank: the offset table, then the strings with their NULs.
Bytes make_text_bank(const std::vector<std::string>& strings);

// The 48-byte head of a saved game or highlight: tag ('GAME' or 'HLIT' as
// text), version, the rest zero. For tests.
Bytes make_saved_header(const char tag[4], uint32_t version = 526);

// Writes the base league and the text banks where the game file table says.
bool build_league(GameTree& tree, std::string* error);

} // namespace mkdata
