// The one-timer table file: the 192 cells of the one-timer table (8 net
// octants x 8 rows x 3 columns, in that order), 20 bytes each,
// little-endian: the animation id (32 bits, bank << 16 | index, 0 for an
// empty cell), the contact and release frames (16 bits each), the blade's
// distance, its angle and the aim angle (32-bit floats, degrees).
#pragma once
#include "ai/reception/reception.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* OTTABLE_FILE = "gamedata/onetimer.tbl";
constexpr int OTTABLE_CELLS = 192;
constexpr int OTTABLE_RECORD = 20;
constexpr int OTTABLE_SIZE = OTTABLE_CELLS * OTTABLE_RECORD;
// Frames beyond this are no animation's.
constexpr int OTTABLE_MAX_FRAME = 60;

// Whether an animation id exists in the banks; null accepts every id.
using OtAnimCheck = bool (*)(uint32_t anim);

// Reads the table; false with the reason in error (naming the cell) for a
// wrong size, an animation the banks lack, a contact or release frame out of
// 1..60 or a release before the contact, or a blade value that is not a
// finite number within 0..1000 units (angles within -360..360). The table
// is all empty on failure.
bool OTTABLE_Read(const void* data, int size, OneTimerEntry out[192], OtAnimCheck check, std::string* error);
std::vector<uint8_t> OTTABLE_Write(const OneTimerEntry table[192]);
