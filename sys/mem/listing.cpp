// The heap listing on a print channel.
#include "sys/mem/block.h"

#include "sys/memview/memview.h"
#include "sys/print/print.h"

#include <cstdarg>
#include <cstdio>

using namespace memblk;

namespace {

// Prints one heap as a text table, a row per block in address order, then the sum of its free
// space. The walk formats through Out, which hands finished text and an opaque ctx to a callback,
// so the same listing can go somewhere other than a print channel. The MEM_ entry points fill in
// the channel, formats and heap index.
struct Out {
    ListOut out;
    void* ctx;
    // Formatted into 512 bytes, truncated when longer.
    void operator()(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
        char text[512];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
        out(ctx, text);
    }
};

const char RULE[] = "\n=====================================================\n";

// ctx is the channel number itself cast to a pointer, not an address. The text goes through "%s"
// so that a percent sign in a block name is not read as a format again.
void toprint(void* ctx, const char* text) {
    PRINT_printf((int)(intptr_t)ctx, "%s", text);
}

} // namespace

namespace memblk {

// lineformat must take, in order, a string, two unsigned longs, two unsigneds and a string; it is
// a run-time value, so the compiler cannot check it.
void listheap(int index, const char* lineformat, const char* fileformat, ListOut out, void* ctx) {
    Out print{out, ctx};
    print("%s", RULE);
    print("name          address        size  type  crc sentinel\n");
    print("-----------------------------------------------------\n");
    HEAP* h = heap(index);
    if (!h) {
        print("Not initialized\n");
        return;
    }
    // Null for a heap created without a lock. Otherwise it is held for the whole walk, so out runs
    // under it.
    LOCK* lk = heaplock(h);
    if (lk) LOCK_enter(lk);
    uint8_t* base = memblk::base(h);
    unsigned long total = 0;
    // Starts at the LOW boundary block and ends after HIGH, whose next link is null, so both get
    // rows.
    for (uint8_t* b = low(h); b; b = next(base, b)) {
        unsigned long addr = (unsigned long)(uintptr_t)data(b);
        unsigned fl = flags(b);
        const char* sentinel = MEMVIEW_sentineltext(MEM_checkblock(b));
        // Free blocks have no checksum.
        unsigned crc = isfree(b) ? 0 : MEM_blockcrc(data(b), (int)size(b));
        if (isfree(b)) {
            // A free block's size is its span, header included: one at offset 256 with its
            // neighbour at 512 adds 256, where MEM_totalfree counts 240.
            total += size(b);
            print(lineformat, "   SPACE ", addr, (unsigned long)size(b), fl, crc, sentinel);
        } else {
            // A stored name follows the data and the trailer; blocks allocated without one have
            // MEM_NAMED cleared.
            const char* name = (fl & MEM_NAMED) ? (const char*)data(b) + size(b) + h->trailersize : "";
            print(lineformat, name, addr, (unsigned long)size(b), fl, crc, sentinel);
            // Trailer bytes 4-7 held the caller's source file as a 32-bit
            // pointer; none can be read back here.
            if ((fl & MEM_CALLFILE) && h->trailersize >= 12 && rd32(data(b) + size(b) + 4)) {
                (void)fileformat;
                print("invalid callfile");
            }
        }
        print("\n");
    }
    if (lk) LOCK_leave(lk);
    print("\nTOTAL FREE MEMORY: %ld ($%08lx)\n", (long)total, total);
    print("%s", RULE);
}

} // namespace memblk

void MEM_listheap(int index, const char* lineformat, const char* fileformat, int channel) {
    listheap(index, lineformat, fileformat, toprint, (void*)(intptr_t)channel);
}

void MEM_listheapchannel(int index) {
    MEM_listheap(index, "%-12.12s %08lx %11lu %04x %04x %3s", " %s.%d", 2);
}

void MEM_listdefault() {
    MEM_listheapchannel(MEM_getdefaultflags() & MEM_HEAPMASK);
}
