// Buffered byte streams.
#include "sys/fstream/fstream.h"

#include "platform/fs/fs.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstring>
#include <cctype>
#include <string>

namespace {

// Puts a read buffer over a C library file, while writes go straight to fwrite and bypass it. The
// position is the caller's: while reading, the file itself stands at the end of the buffered
// bytes, so the two differ until the buffer is used up or a seek leaves it. The open calls pick a
// file or a console stream and wrap it in a record, which closing frees again. The byte order
// functions keep no state. Console names are matched by their first four characters in either
// case, so longer names with that prefix match too.
bool is_console(const char* name) {
    const char* con = "con:";
    for (int i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != con[i]) return false;
    return true;
}

// The native path of a game path; the name as given when it cannot be told.
std::string native(const char* name) {
    std::string p;
    return plat::native_path(name, &p) ? p : std::string(name);
}

// On failure the file is left open, since it may be a console stream; an opener that made the file
// itself must close it.
FSTREAM* make(FILE* file, bool write, bool console) {
    auto* s = static_cast<FSTREAM*>(MEM_malloc(sizeof(FSTREAM)));
    if (!s) return nullptr;
    // Clears only the fields before the buffer, whose bytes do not matter while both offsets are
    // 0. This works only as long as the buffer stays the last member.
    std::memset(static_cast<void*>(s), 0, sizeof(FSTREAM) - FSTREAM_BUFFER);
    s->file = file;
    s->writemode = write ? 1 : 0;
    s->console = console ? 1 : 0;
    return s;
}

// Equal offsets mean that nothing is buffered, so the next read refills.
void empty(FSTREAM* s) {
    s->readoffset = s->endoffset = 0;
}

int clamp_n(int n) {
    return n < 0 ? 0 : n > 4 ? 4 : n;
}

} // namespace

FSTREAM* FSTREAM_openread(const char* name) {
    if (!name) return nullptr;
    if (is_console(name)) return make(stdin, false, true);
    std::string path = native(name);
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    FSTREAM* s = make(f, false, false);
    if (!s) {
        std::fclose(f);
        return nullptr;
    }
    // Measured once: reads stop at this size even if the file grows later. The seek back to the
    // start is needed because reading begins at position 0.
    std::fseek(f, 0, SEEK_END);
    s->size = int64_t(std::ftell(f));
    if (s->size < 0) s->size = 0;
    std::fseek(f, 0, SEEK_SET);
    return s;
}

FSTREAM* FSTREAM_openwrite(const char* name) {
    if (!name) return nullptr;
    if (is_console(name)) return make(stdout, true, true);
    std::string path = native(name);
    FILE* f = std::fopen(path.c_str(), "w+b");
    if (!f) f = std::fopen(path.c_str(), "wb");
    if (!f) return nullptr;
    FSTREAM* s = make(f, true, false);
    if (!s) std::fclose(f);
    return s;
}

int FSTREAM_close(FSTREAM* s) {
    if (!s) return 1;
    // The console belongs to the process: flushed, never closed.
    int closed = s->console ? std::fflush(s->file) == 0 : std::fclose(s->file) == 0;
    // The record is freed even when the close failed, so the stream must not be used again
    // whatever the result.
    int freed = MEM_free(s);
    return closed && freed ? 1 : 0;
}

int FSTREAM_read(FSTREAM* s, void* destination, int length) {
    if (!s || length <= 0) return 0;
    auto* d = static_cast<uint8_t*>(destination);
    int copied = 0;
    while (length > 0) {
        // A read of 5000 bytes from a fresh 10000-byte file finds nothing buffered, refills 4096
        // and copies them, refills 4096 more and copies 904. That leaves the position at 5000 and
        // 3192 bytes for the next call.
        int n = std::min(length, s->endoffset - s->readoffset);
        if (n > 0) {
            std::memcpy(d, s->buffer + s->readoffset, size_t(n));
            s->readoffset += n;
            s->position += n;
            d += n;
            copied += n;
            length -= n;
        }
        if (length == 0) break;
        // Refill: at most what the file still holds (the console: what comes).
        int64_t remaining = s->console ? FSTREAM_BUFFER : s->size - s->position;
        // The buffer is used up at this point, so the position equals the file's own offset and
        // the difference is what is still unread.
        if (remaining <= 0) break;
        size_t want = size_t(std::min<int64_t>(remaining, FSTREAM_BUFFER));
        size_t got = std::fread(s->buffer, 1, want, s->file);
        s->readoffset = 0;
        s->endoffset = int(got);
        // Only an empty refill ends the loop; a short one is copied and another is tried.
        if (got == 0) break;
    }
    return copied;
}

int FSTREAM_write(FSTREAM* s, const void* source, int length) {
    if (!s || length <= 0) return 0;
    size_t written = std::fwrite(source, 1, size_t(length), s->file);
    // The position follows the bytes the file took.
    s->position += int64_t(written);
    s->size = std::max(s->size, s->position);
    return int(written);
}

int FSTREAM_seek(FSTREAM* s, uint32_t low, int32_t high) {
    if (!s) return 0;
    // Joins the halves: high 1 and low 16 give 4294967312. A negative high half makes the target
    // negative, which is clamped to 0 below.
    int64_t target = int64_t((uint64_t(uint32_t(high)) << 32) | low);
    int result = 1;
    if (target < 0) {
        target = 0;
        result = 0;
    } else if (!s->writemode && !s->console && target > s->size) {
        target = s->size;
        result = 0;
    }
    // A writing stream may go past its end; its size grows only when bytes are written there.
    if (s->writemode) {
        s->position = target;
        empty(s);
        return std::fseek(s->file, long(target), SEEK_SET) == 0 ? result : 0;
    }
    // Inside the buffered bytes: only the read offset moves.
    int64_t offset = int64_t(s->readoffset) + (target - s->position);
    // With read offset 100 at position 5100, a target of 5050 gives offset 50, still buffered, so
    // going back works too. A clamped target skips this shortcut, as it must return 0.
    if (result && offset >= 0 && offset < s->endoffset) {
        s->readoffset = int32_t(offset);
        s->position = target;
        return 1;
    }
    // The old bytes belong to another place in the file, so they are dropped and the next read
    // starts at the target.
    empty(s);
    s->position = target;
    if (std::fseek(s->file, long(target), SEEK_SET) != 0) return 0;
    return result;
}

int64_t FSTREAM_size(FSTREAM* s) {
    return s ? s->size : 0;
}

int64_t FSTREAM_tell(FSTREAM* s) {
    return s ? s->position : 0;
}

// The first byte ends up highest: bytes 0x12 0x34 with n 2 give 0x1234.
uint32_t FSTREAM_getbigendian(const void* bytes, int n) {
    auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t v = 0;
    for (int i = 0; i < clamp_n(n); ++i) v = v << 8 | p[i];
    return v;
}

// Runs from the last byte down, so the same two bytes give 0x3412.
uint32_t FSTREAM_getlittleendian(const void* bytes, int n) {
    auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t v = 0;
    for (int i = clamp_n(n) - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Fills from the last byte backwards: 0x123456 with n 2 stores 0x34 0x56 and drops the rest. The
// returned pointer lets fields be written one after another.
void* FSTREAM_putbigendian(void* bytes, uint32_t value, int n) {
    auto* p = static_cast<uint8_t*>(bytes);
    n = clamp_n(n);
    for (int i = n - 1; i >= 0; --i, value >>= 8) p[i] = uint8_t(value);
    return p + n;
}

// Fills forwards, so the same value with n 2 is stored as 0x56 0x34.
void* FSTREAM_putlittleendian(void* bytes, uint32_t value, int n) {
    auto* p = static_cast<uint8_t*>(bytes);
    n = clamp_n(n);
    for (int i = 0; i < n; ++i, value >>= 8) p[i] = uint8_t(value);
    return p + n;
}
