// The viewer's block list, its current heap and number mode, and the memory
// map file.
#include "platform/fs/fs.h"
#include "sys/memview/memview.h"
#include "sys/memview/viewint.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace memblk;

namespace {

std::atomic<int> g_heap{-1}; // -1: the default heap
std::atomic<int> g_hex{0};

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    out += text;
}

bool exists(const char* name) {
    return plat::file_attributes(name) != plat::FILE_ATTR_INVALID;
}

// The whole text to a temporary file beside the target, then renamed over
// it, so that the map is never seen half written.
bool writefile(const char* name, const std::string& text) {
    std::string tmpname = std::string(name) + ".tmp";
    plat::File f = plat::file_open(tmpname.c_str(), plat::FILE_ACCESS_WRITE, 0, plat::FILE_CREATE_ALWAYS, 0);
    if (!f) return false;
    uint32_t done = 0;
    bool ok = plat::file_write(f, text.data(), (uint32_t)text.size(), &done) && done == text.size();
    ok = plat::file_close(f) && ok;
    std::string from, to;
    if (ok && plat::native_path(tmpname.c_str(), &from) && plat::native_path(name, &to) &&
        std::rename(from.c_str(), to.c_str()) == 0)
        return true;
    plat::file_delete(tmpname.c_str());
    return false;
}

} // namespace

namespace memview {

bool alias(int index) {
    HEAP* h = heap(index);
    for (int j = 0; j < index; j++)
        if (h && heap(j) == h) return true;
    return false;
}

Snapshot snapshot(int index) {
    Snapshot s;
    HEAP* h = heap(index);
    if (!h) return s;
    s.index = index;
    s.name.assign(h->name, strnlen(h->name, sizeof h->name));
    s.total = heapareasize(h);
    LOCK* lk = heaplock(h);
    if (lk) LOCK_enter(lk);
    uint8_t* b0 = base(h);
    const uint8_t* end = b0 + heapareasize(h);
    // Bounded by what the area can hold, in case the links are broken.
    size_t limit = heapareasize(h) / MEM_HEADERSIZE + 2;
    for (uint8_t* b = low(h); b && b >= b0 && b + MEM_HEADERSIZE <= end && s.blocks.size() < limit;) {
        Entry e{b, 0, (uint8_t)MEM_checkblock(b), 0};
        if (isfree(b)) {
            s.free += size(b);
            if (size(b) > s.largest) s.largest = size(b);
            // Past its links a free block holds nothing (and is poisoned
            // under the sanitizer).
            e.length = size(b) >= FREEBLOCK ? FREEBLOCK - MEM_HEADERSIZE : 0;
        } else if (tag(b) == TAG_USED && size(b) < heapareasize(h) && b + MEM_HEADERSIZE + size(b) <= end) {
            e.crc = MEM_blockcrc(data(b), (int)size(b));
            e.length = size(b);
        }
        s.blocks.push_back(e);
        uint8_t* n = next(b0, b);
        if (n && n <= b) break;
        b = n;
    }
    if (lk) LOCK_leave(lk);
    s.used = s.total > s.free ? s.total - s.free : 0;
    return s;
}

std::string flagstext(const uint8_t* header) {
    std::string t(7, ' ');
    unsigned f = flags(header);
    if (f & MEM_SENTINEL) t[0] = 'e';
    if (f & MEM_HIGHEND) t[1] = 'h';
    if (f & MEM_ALIGNLARGE) t[5] = 'a';
    if (f & MEM_BOUNDARY) t[6] = 's';
    return t;
}

bool isfreeentry(const Entry& e) {
    return isfree(e.header);
}

std::string blockname(const Snapshot& s, const Entry& e) {
    if (isfreeentry(e)) return "     SPACE ";
    if (!(flags(e.header) & MEM_NAMED)) return "";
    HEAP* h = heap(s.index);
    if (!h) return "";
    const char* n = (const char*)data(e.header) + size(e.header) + h->trailersize;
    return std::string(n, strnlen(n, 64));
}

std::string infoname(const Snapshot& s, const Entry& e) {
    if (isfreeentry(e)) return "FREE SPACE";
    std::string n = blockname(s, e);
    if (!n.empty()) return n;
    unsigned f = flags(e.header);
    if (f & MEM_BOUNDARY)
        return (f & MEM_HIGHEND) ? "UNKNOWN BLOCK TYPE - HIGH BLOCK" : "UNKNOWN BLOCK TYPE - LOW BLOCK";
    // In a heap that keeps names, an unnamed block is one the system made.
    HEAP* h = heap(s.index);
    if (h && (h->flags & MEM_NAMED)) return "SYSTEM BLOCK";
    return "UNKNOWN";
}

} // namespace memview

using namespace memview;

int MEMVIEW_getheap() {
    int i = g_heap.load(std::memory_order_relaxed);
    return i < 0 ? MEM_getdefaultflags() & MEM_HEAPMASK : i;
}

void MEMVIEW_setheap(int index) {
    g_heap.store(index & MEM_HEAPMASK, std::memory_order_relaxed);
}

int MEMVIEW_gethex() {
    return g_hex.load(std::memory_order_relaxed);
}

void MEMVIEW_sethex(int hex) {
    g_hex.store(hex ? 1 : 0, std::memory_order_relaxed);
}

int memsizedumpname(char* outname) {
    char name[16];
    std::snprintf(name, sizeof name, "MEMMAPxx.TXT");
    for (int i = 0; i < 100; i++) {
        char n[16] = "MEMMAP00.TXT";
        n[6] = (char)('0' + i / 10);
        n[7] = (char)('0' + i % 10);
        if (!exists(n)) {
            std::memcpy(name, n, sizeof name);
            break;
        }
    }
    if (outname) std::memcpy(outname, name, sizeof name);

    bool hex = MEMVIEW_gethex();
    Snapshot s = snapshot(MEMVIEW_getheap());
    std::string text;
    if (hex) {
        appendf(text, "Total memory = %8.8x\n", s.total);
        appendf(text, "Used memory  = %8.8x\n", s.used);
        appendf(text, "Free memory  = %10.10x\n", s.free);
        appendf(text, "Largest free space = %10.10x\n\n", s.largest);
    } else {
        appendf(text, "Total memory = %-8.8u\n", s.total);
        appendf(text, "Used memory  = %-8.8u\n", s.used);
        appendf(text, "Free memory  = %-8.8u\n", s.free);
        appendf(text, "Largest free space = %-10.10u\n\n", s.largest);
    }
    text += "IDX NAME              SIZE  ADDRESS FLAGS   FILE               LINE CRC  SNTL\n";
    text += std::string(77, '*') + "\n";
    int idx = 0;
    for (const Entry& e : s.blocks) {
        bool fr = isfreeentry(e);
        appendf(text, "%3.3d %-12.12s", idx++, fr ? "     SPACE      " : blockname(s, e).c_str());
        appendf(text,
                hex ? "%10x %8lx %7.7s %-16.16s %6d %04x %4s\n" : "%10u %8lx %7.7s %-16.16s %6d %04x %4s\n",
                size(e.header), (unsigned long)(uintptr_t)data(e.header), flagstext(e.header).c_str(), "-", 0,
                fr ? 0u : (unsigned)e.crc, MEMVIEW_sentineltext(e.state));
    }
    return writefile(name, text) ? 1 : 0;
}

int memsizedump() {
    return memsizedumpname(nullptr);
}
