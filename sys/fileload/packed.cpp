// Loading packed files: a packed file is unpacked, a plain one kept as it is.
#include "sys/fileload/fileload.h"

#include "sys/abort/abort.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"
#include "sys/pack/pack.h"
#include "sys/print/print.h"

#include <algorithm>
#include <cstring>

namespace {

// Loads a file through the FILE layer, asks the PACK layer for its unpacked size and unpacks it
// when that size is positive; any other file passes through unchanged. One path returns a block
// that the caller then owns, the other copies into the caller's buffer through a temporary block.
// Both leave an Outcome beside the result, from which the public forms decide whether to print a
// line or call the abort hook. The size queries read only the head of the file.
constexpr int PRINT_FILECHANNEL = 7;
// The most that a size query reads of a file; the rest stays unread.
constexpr int HEADBYTES = 128;

enum Outcome { OK, NOFILE, NOMEMORY, CORRUPT };

// The unpacked block, or the plain file's block; null with the reason.
void* loadunpack(const char* name, int flags, Outcome* why) {
    int size = 0;
    void* block = FILE_tryloadwithsize(name, &size, flags);
    if (!block) {
        *why = NOFILE;
        return nullptr;
    }
    // An empty file never reaches the unpacker: it counts as plain and its block is returned with
    // OK.
    long unpacked = size > 0 ? PACK_unpacksizebuf(block, size_t(size)) : 0;
    if (unpacked <= 0) {
        *why = OK;
        return block;
    }
    // Move the packed copy to the other end of the heap, out of the way of
    // the result.
    void* packed = FILE_allocblock(name, size, flags ^ MEM_HIGHEND);
    // The move may fail without harm: the data is then unpacked from where it was loaded. Either
    // way packed names the one block to free afterwards.
    if (packed) {
        std::memcpy(packed, block, size_t(size));
        FILE_freeblock(block);
    } else {
        packed = block;
    }
    void* result = FILE_allocblock(name, int(unpacked), flags);
    if (!result) {
        FILE_freeblock(packed);
        *why = NOMEMORY;
        return nullptr;
    }
    long got = PACK_unpackbuf(packed, size_t(size), result, size_t(unpacked));
    FILE_freeblock(packed);
    // A count other than the announced one means corrupt data, so the partly filled result is
    // freed and never handed out.
    if (got != unpacked) {
        FILE_freeblock(result);
        *why = CORRUPT;
        return nullptr;
    }
    *why = OK;
    return result;
}

// Unpacks the whole file first and cuts afterwards: with 1000 unpacked bytes and a maximum of 300,
// 300 are copied and returned. A maximum of 0 or less sets no limit, so the buffer must then hold
// everything.
int loadpackat(const char* name, void* buffer, int maximum, Outcome* why) {
    int size = 0;
    auto* block = static_cast<uint8_t*>(FILE_tryloadwithsize(name, &size, MEM_HIGHEND));
    if (!block) {
        *why = NOFILE;
        return 0;
    }
    long unpacked = size > 0 ? PACK_unpacksizebuf(block, size_t(size)) : 0;
    long length = size;
    if (unpacked > 0) {
        auto* result = static_cast<uint8_t*>(FILE_allocblock(name, int(unpacked), MEM_HIGHEND));
        // A failed allocation takes the same exit as a failed unpacking; result, null or not, then
        // tells the two apart.
        long got = result ? PACK_unpackbuf(block, size_t(size), result, size_t(unpacked)) : PACK_BAD;
        FILE_freeblock(block);
        if (got != unpacked) {
            if (result) FILE_freeblock(result);
            *why = result ? CORRUPT : NOMEMORY;
            return 0;
        }
        // The packed block is already freed, so block now names the unpacked one and the copy and
        // free below serve both cases.
        block = result;
        length = unpacked;
    }
    long n = maximum > 0 ? std::min<long>(length, maximum) : length;
    if (n > 0) std::memcpy(buffer, block, size_t(n));
    FILE_freeblock(block);
    *why = OK;
    return int(n);
}

// The try forms stay silent towards the abort hook; corrupt data is still
// worth a line on the file channel.
void note_corrupt(const char* func, const char* name, Outcome why) {
    if (why == CORRUPT) PRINT_printf(PRINT_FILECHANNEL, "%s - corrupt packed data in file %s\n", func, name);
}

} // namespace

int FILE_tryunpacksize(const char* name) {
    uint8_t head[HEADBYTES];
    int n = FILE_tryloadat(name, head, HEADBYTES);
    return n > 0 ? int(PACK_unpacksizebuf(head, size_t(n))) : 0;
}

int FILE_unpacksize(const char* name) {
    uint8_t head[HEADBYTES];
    int n = FILE_tryloadat(name, head, HEADBYTES);
    if (n <= 0) {
        SYS_aborthook("FILE_unpacksize - unable to open file %s\n", name ? name : "(null)");
        return 0;
    }
    return int(PACK_unpacksizebuf(head, size_t(n)));
}

void* FILE_loadunpack(const char* name, int flags) {
    Outcome why;
    void* block = loadunpack(name, flags, &why);
    note_corrupt("FILE_loadunpack", name, why);
    return block;
}

// Unlike FILE_loadunpack, each null result also goes to the abort hook, after the line for corrupt
// data.
void* FILE_loadpack(const char* name, int flags) {
    Outcome why;
    void* block = loadunpack(name, flags, &why);
    note_corrupt("FILE_loadpack", name, why);
    if (!block) SYS_aborthook("FILE_loadpack - unable to unpack file %s\n", name ? name : "(null)");
    return block;
}

int FILE_tryloadpackat(const char* name, void* buffer, int maximum) {
    Outcome why;
    int n = loadpackat(name, buffer, maximum, &why);
    note_corrupt("FILE_tryloadpackat", name, why);
    return n;
}

int FILE_loadpackat(const char* name, void* buffer, int maximum) {
    Outcome why;
    int n = loadpackat(name, buffer, maximum, &why);
    note_corrupt("FILE_loadpackat", name, why);
    if (n == 0) SYS_aborthook("FILE_loadpackat - unable to unpack file %s\n", name ? name : "(null)");
    return n;
}
