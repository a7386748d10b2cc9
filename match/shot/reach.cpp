/*
 * Decodes a goaltender reach table from raw bytes, looks up its cells and encodes entries back
 * into the same layout. REACH_Read builds the entries aside and moves them into the caller's table
 * only after the last one passes, so REACH_Entry sees either a full table or an empty one. Nothing
 * is kept between calls.
 */
#include "match/shot/reach.h"

#include <cstddef>

namespace {

// Built byte by byte, so neither the machine's byte order nor the data's alignment matters. The
// cast comes before the shift because a byte of 128 or more does not fit a signed int at bit 24.
uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Undoes REACH_Entry's index from the innermost field outward: 213 is outcome 1, type 1, row 1,
// column 1.
std::string where(int i) {
    const int outcome = i % REACH_OUTCOMES, type = i / REACH_OUTCOMES % REACH_TYPES;
    const int row = i / (REACH_OUTCOMES * REACH_TYPES) % REACH_ROWS;
    const int column = i / (REACH_OUTCOMES * REACH_TYPES * REACH_ROWS);
    return "entry " + std::to_string(i) + " (column " + std::to_string(column) + ", row " + std::to_string(row) +
           ", type " + std::to_string(type) + ", outcome " + std::to_string(outcome) + ")";
}

} // namespace

bool REACH_Read(const void* data, int size, ReachTable* table, ReachAnimCheck check, std::string* error) {
    table->entries.clear();
    if (!data || size != REACH_FILE_SIZE) {
        *error = "reach table is " + std::to_string(size) + " bytes, not " + std::to_string(REACH_FILE_SIZE);
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    std::vector<ReachEntry> entries(REACH_ENTRIES);
    for (int i = 0; i < REACH_ENTRIES; ++i, p += 8) {
        ReachEntry& e = entries[static_cast<size_t>(i)];
        e.move = rd32(p);
        e.ticks = rd16(p + 4);
        e.quality = rd16(p + 6);
        if (e.ticks > REACH_MAX_TICKS) {
            *error = "reach table " + where(i) + " has a tick count of " + std::to_string(e.ticks);
            return false;
        }
        // Move 0 means none, so it is not looked up in the banks.
        if (e.move != 0 && check && !check(e.move)) {
            *error = "reach table " + where(i) + " names save move " + std::to_string(e.move >> 16) + ":" +
                     std::to_string(e.move & 0xFFFF) + ", which the banks lack";
            return false;
        }
    }
    table->entries = std::move(entries);
    return true;
}

const ReachEntry* REACH_Entry(const ReachTable& table, int column, int row, int type, int outcome) {
    if (column < 0 || column >= REACH_COLUMNS || row < 0 || row >= REACH_ROWS || type < 0 || type >= REACH_TYPES ||
        outcome < 0 || outcome >= REACH_OUTCOMES || table.entries.size() != size_t{REACH_ENTRIES})
        return nullptr;
    // Must keep the file's order and agree with where(): all four at 1 give ((20 + 1) * 5 + 1) * 2
    // + 1 = 213.
    const int i = ((column * REACH_ROWS + row) * REACH_TYPES + type) * REACH_OUTCOMES + outcome;
    return &table.entries[static_cast<size_t>(i)];
}

std::vector<uint8_t> REACH_Write(const std::vector<ReachEntry>& entries) {
    // Cells past the end of a short list stay zero and read back as no save; surplus entries are
    // dropped.
    std::vector<uint8_t> out(REACH_FILE_SIZE, 0);
    for (size_t i = 0; i < entries.size() && i < size_t{REACH_ENTRIES}; ++i) {
        uint8_t* p = &out[i * 8];
        const ReachEntry& e = entries[i];
        for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(e.move >> (8 * b));
        p[4] = static_cast<uint8_t>(e.ticks), p[5] = static_cast<uint8_t>(e.ticks >> 8);
        p[6] = static_cast<uint8_t>(e.quality), p[7] = static_cast<uint8_t>(e.quality >> 8);
    }
    return out;
}
