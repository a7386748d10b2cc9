// Inside the memory viewer: the block list of a heap and the texts of its
// columns, shared by the browser and the memory map.
#pragma once
#include "sys/mem/block.h"

#include <cstdint>
#include <string>
#include <vector>

namespace memview {

struct Entry {
    uint8_t* header;
    uint16_t crc;    // 0 for free blocks
    uint8_t state;   // MEM_checkblock's result
    uint32_t length; // bytes of the block the tools may read
};

struct Snapshot {
    int index = -1;     // heap slot, -1 when the slot is empty
    std::string name;   // the heap's name
    uint32_t total = 0; // bytes of the heap's area
    uint32_t used = 0;
    uint32_t free = 0;
    uint32_t largest = 0;
    std::vector<Entry> blocks;
};

// The blocks of a heap in address order, taken under the heap's lock.
Snapshot snapshot(int index);

// Column texts of one block.
std::string flagstext(const uint8_t* header);
std::string blockname(const Snapshot& s, const Entry& e); // list name
std::string infoname(const Snapshot& s, const Entry& e);  // name in the information line
bool isfreeentry(const Entry& e);

// Whether another slot before index names the same heap.
bool alias(int index);

} // namespace memview
