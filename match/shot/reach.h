// The goaltender reach tables: for each spot of the goal mouth (a lateral
// column 0..39 and a height row 0..19), each of the 5 save types and each
// outcome (0 saved, 1 scored), the save move handed to the goaltender, the
// ticks he needs to reach the spot (0 and 100: no save) and a quality. Two
// tables, one for a goaltender in his set stance 3 and one for the others,
// each a data file of 64,000 bytes read at match set-up: entries in the
// order column, row, save type, outcome, each 8 bytes little-endian: the
// save move (32 bits, bank << 16 | index, 0 none), ticks and quality (16
// bits each).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int REACH_COLUMNS = 40, REACH_ROWS = 20, REACH_TYPES = 5, REACH_OUTCOMES = 2;
constexpr int REACH_ENTRIES = REACH_COLUMNS * REACH_ROWS * REACH_TYPES * REACH_OUTCOMES;
constexpr int REACH_FILE_SIZE = REACH_ENTRIES * 8;
// Ticks above this are not a table value.
constexpr int REACH_MAX_TICKS = 100;

struct ReachEntry {
    uint32_t move;
    uint16_t ticks;
    uint16_t quality;
};
struct ReachTable {
    std::vector<ReachEntry> entries; // REACH_ENTRIES once read
};

// Whether an animation id exists in the banks; null accepts every id.
using ReachAnimCheck = bool (*)(uint32_t anim);

// Reads a table; false with the reason in error (naming the entry) for a
// wrong size, a save move the banks lack or a tick count above 100. The
// table is left empty on failure.
bool REACH_Read(const void* data, int size, ReachTable* table, ReachAnimCheck check, std::string* error);
// The entry of a cell; null outside the table or for an unread table.
const ReachEntry* REACH_Entry(const ReachTable& table, int column, int row, int type, int outcome);
// A valid table from entries in the same order (the data builder's and the
// tests' writer).
std::vector<uint8_t> REACH_Write(const std::vector<ReachEntry>& entries);
