// In-process clipboard.
#include "platform/clipboard/clipboard.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

namespace {

// Lock guards the other fields for the length of one call; open and owner carry the hold from one
// call to the next.
struct Board {
    std::mutex lock;
    bool open = false;
    std::thread::id owner;
    bool available = true;
    std::map<unsigned, std::vector<uint8_t>> blocks;
};

Board& board() {
    static Board b;
    return b;
}

// The caller must hold b.lock. Closing leaves owner as it was, so owner means nothing unless open
// is set too.
bool held(Board& b) {
    return b.open && b.owner == std::this_thread::get_id();
}

} // namespace

bool clipboard_open() {
    Board& b = board();
    std::lock_guard<std::mutex> g(b.lock);
    // Opens do not nest: a second open by the thread that already holds it fails as well.
    if (!b.available || b.open) return false;
    b.open = true;
    b.owner = std::this_thread::get_id();
    return true;
}

void clipboard_close() {
    Board& b = board();
    std::lock_guard<std::mutex> g(b.lock);
    if (held(b)) b.open = false;
}

bool clipboard_empty() {
    Board& b = board();
    std::lock_guard<std::mutex> g(b.lock);
    if (!held(b)) return false;
    b.blocks.clear();
    return true;
}

bool clipboard_has(unsigned format) {
    Board& b = board();
    std::lock_guard<std::mutex> g(b.lock);
    return b.blocks.count(format) != 0;
}

const void* clipboard_get(unsigned format, size_t* size) {
    Board& b = board();
    std::lock_guard<std::mutex> g(b.lock);
    if (!held(b)) return nullptr;
    auto it = b.blocks.find(format);
    if (it == b.blocks.end()) return nullptr;
    // Size is written only when the block is found. A stored block of zero bytes may also give a
    // null pointer, so clipboard_has is the test for presence.
    if (size) *size = it->second.size();
    return it->second.data();
}

bool clipboard_set(unsigned format, const void* data, size_t size) {
    Board& b = board();
    std::lock_guard<std::mutex> g(b.lock);
    // Null data with size 0 passes and stores an empty block.
    if (!held(b) || (!data && size)) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    b.blocks[format].assign(p, p + size);
    return true;
}

void clipboard_available(bool on) {
    Board& b = board();
    std::lock_guard<std::mutex> g(b.lock);
    b.available = on;
}

} // namespace plat
