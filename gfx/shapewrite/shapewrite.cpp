// The shape-file writer. Records are laid down in the temporary file from its
// start, each on a multiple of 4 bytes; the directory stays in memory until
// the close, which reads the records back, writes the header, directory and
// records over the temporary file and renames it over the target.
#include "gfx/shapewrite/shapewrite.h"

#include "gfx/shape/shape.h"
#include "platform/fs/fs.h"
#include "sys/mem/mem.h"
#include "sys/print/print.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int CHANNEL_ALERT = 2;
constexpr int HEADER = 16, ENTRY = 8;
constexpr int32_t CHAIN_LIMIT = 1 << 23; // a chain offset is a signed 24-bit number
constexpr int MOST_HOTSPOTS = 1 << 20;

struct Kind {
    const char* extension;
    const char* tag;
    bool big;
    uint8_t imagetype; // 0: the shape's own
    int rowpad;
};
// The third kind names no palette record of its own: it takes the first
// kind's 24-bit one, with its header in the kind's big-endian order.
constexpr Kind KINDS[SHPW_KINDS] = {
    {".fsh", "SHPI", false, 0, 1},
    {".psh", "SHPP", false, SHPW_TYPE_PSH, 2},
    {".ssh", "SHPS", true, SHPW_TYPE_SSH, 8},
    {".3sh", "SHP3", true, 0, 1},
    {".fsh", "SHPI", false, 0, 1},
};

struct Entry {
    char name[4];
    uint32_t offset; // in the record area
};

struct Writer {
    bool open = false;
    int kind = 0;
    plat::File temp = nullptr;
    std::string target, tempname;
    char id[4] = {};
    std::vector<Entry> entries;
    uint32_t pos = 0;     // the end of the records written
    int64_t last = -1;    // the last record, for hot-spot chaining
    int32_t lastchain = 0; // its chain offset
    int64_t palette = -1; // the palette record
    bool failed = false;  // a write went wrong: the close fails
} g_writer;

void put4chars(char* out, const char* text) {
    std::memset(out, 0, 4);
    for (int i = 0; text && i < 4 && text[i]; ++i) out[i] = text[i];
}

void put16(uint8_t* p, uint32_t v, bool big) {
    if (big)
        p[0] = uint8_t(v >> 8), p[1] = uint8_t(v);
    else
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}

void put24(uint8_t* p, int32_t v, bool big) {
    if (big)
        p[0] = uint8_t(v >> 16), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v);
    else
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
}

void put32(uint8_t* p, uint32_t v, bool big) {
    if (big)
        p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
    else
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

bool big() {
    return KINDS[g_writer.kind].big;
}

// A record header in the kind's byte order. The position word is two
// 16-bit halves (x, y), each written in that order with its top 4 flag bits
// kept at the top.
void header(uint8_t* p, uint8_t type, int32_t chain, int width, int height, int centrex, int centrey,
            uint32_t position) {
    const bool b = big();
    p[0] = type;
    put24(p + 1, chain, b);
    put16(p + 4, uint32_t(width), b);
    put16(p + 6, uint32_t(height), b);
    put16(p + 8, uint32_t(centrex), b);
    put16(p + 10, uint32_t(centrey), b);
    put16(p + 12, position & 0xFFFF, b);
    put16(p + 14, position >> 16, b);
}

bool seek(uint32_t at) {
    return plat::file_seek(g_writer.temp, int32_t(at), plat::FILE_FROM_BEGIN) == at;
}

bool write(const void* data, uint32_t length) {
    if (g_writer.failed) return false;
    uint32_t done = 0;
    if (!plat::file_write(g_writer.temp, data, length, &done) || done != length) {
        g_writer.failed = true;
        return false;
    }
    g_writer.pos += length;
    return true;
}

// Zeros up to the next multiple of 4.
bool align() {
    static const uint8_t zeros[4] = {};
    return write(zeros, (4 - (g_writer.pos & 3)) & 3);
}

// Overwrites bytes already written and comes back to the end.
bool patch(uint32_t at, const void* data, uint32_t length) {
    if (g_writer.failed) return false;
    uint32_t done = 0;
    bool ok = seek(at) && plat::file_write(g_writer.temp, data, length, &done) && done == length && seek(g_writer.pos);
    if (!ok) g_writer.failed = true;
    return ok;
}

bool chainfits(int64_t distance) {
    return distance > -CHAIN_LIMIT && distance < CHAIN_LIMIT;
}

// Ends the writer: the temporary file closed and removed.
void abandon() {
    if (g_writer.temp) plat::file_close(g_writer.temp);
    if (g_writer.open) plat::file_delete(g_writer.tempname.c_str());
    g_writer = Writer{};
}

// 1 when the target could be written: an existing file opens for writing
// (and is left as it was); a new one is made and removed again.
bool targetwritable(const char* name) {
    const uint32_t attributes = plat::file_attributes(name);
    if (attributes != plat::FILE_ATTR_INVALID) {
        if (attributes & plat::FILE_ATTR_DIRECTORY) return false;
        plat::File f = plat::file_open(name, plat::FILE_ACCESS_WRITE, 0, plat::FILE_OPEN_EXISTING, 0);
        if (!f) return false;
        plat::file_close(f);
        return true;
    }
    plat::File f = plat::file_open(name, plat::FILE_ACCESS_WRITE, 0, plat::FILE_CREATE_NEW, 0);
    if (!f) return false;
    plat::file_close(f);
    plat::file_delete(name);
    return true;
}

} // namespace

const char* SHPW_Extension(int kind) {
    return kind >= 0 && kind < SHPW_KINDS ? KINDS[kind].extension : ".fsh";
}

int SHPW_Open(const char* path, const char* id, int kind) {
    abandon();
    if (!path || kind < 0 || kind >= SHPW_KINDS) return 0;
    std::string target = std::string(path) + KINDS[kind].extension;
    if (!targetwritable(target.c_str())) {
        PRINT_printf(CHANNEL_ALERT, "Could not open shape file: %s\n", target.c_str());
        return 0;
    }
    std::string tempname = target + ".tmp";
    plat::File temp = plat::file_open(tempname.c_str(), plat::FILE_ACCESS_READ | plat::FILE_ACCESS_WRITE, 0,
                                      plat::FILE_CREATE_ALWAYS, 0);
    if (!temp) {
        PRINT_printf(CHANNEL_ALERT, "Could not open temp file: %s\n", tempname.c_str());
        return 0;
    }
    g_writer.open = true;
    g_writer.kind = kind;
    g_writer.temp = temp;
    g_writer.target = std::move(target);
    g_writer.tempname = std::move(tempname);
    put4chars(g_writer.id, id);
    return 1;
}

int SHPW_BeginShape(const char* name) {
    if (!g_writer.open || !align()) return 0;
    Entry e;
    put4chars(e.name, name);
    e.offset = g_writer.pos;
    g_writer.entries.push_back(e);
    return 1;
}

int SHPW_WritePalette(const char* name, const uint8_t* palette) {
    if (!g_writer.open || !palette) return 0;
    if (name ? !SHPW_BeginShape(name) : !align()) return 0;
    const int kind = g_writer.kind;
    const bool wide = kind != SHPW_KIND_PSH && kind != SHPW_KIND_SSH;
    const int bytes = wide ? 768 : 512;
    auto* record = static_cast<uint8_t*>(MEM_alloc("PAL", HEADER + bytes, MEM_getdefaultflags()));
    if (!record) return 0;
    std::memset(record, 0, size_t(HEADER + bytes));
    const uint8_t type = wide ? SHPW_PAL24 : kind == SHPW_KIND_PSH ? SHPW_PAL16 : SHPW_PAL16BE;
    // One row of 256 entries whatever their size: the loader takes code 0x24
    // for a 24-bit picture of the header's size too, and three rows would
    // reach 1536 bytes past the record.
    header(record, type, 0, 256, 1, 256, 0, 0);
    if (wide) {
        std::memcpy(record + HEADER, palette, 768);
    } else {
        for (int i = 0; i < 256; ++i) {
            const uint8_t* e = palette + i * 3;
            const uint32_t v = uint32_t((e[2] >> 3) << 10 | (e[1] >> 3) << 5 | (e[0] >> 3));
            put16(record + HEADER + i * 2, v, kind == SHPW_KIND_SSH);
        }
    }
    const uint32_t at = g_writer.pos;
    const bool ok = write(record, uint32_t(HEADER + bytes));
    MEM_free(record);
    if (!ok) return 0;
    g_writer.palette = at;
    g_writer.last = at;
    g_writer.lastchain = 0;
    return 1;
}

int SHPW_WriteShape(const char* name, SHAPE* shape) {
    if (!g_writer.open || !shape || (shape->type & 0x7F) != SHAPE_TYPE8 || (shape->type & SHAPE_PACKED) ||
        shape->width < 0 || shape->height < 0)
        return -1;
    if (name ? !SHPW_BeginShape(name) : !align()) return -1;
    const Kind& k = KINDS[g_writer.kind];
    const uint32_t at = g_writer.pos;
    int32_t chain = 0;
    if (g_writer.palette >= 0) {
        const int64_t back = g_writer.palette - int64_t(at);
        if (!chainfits(back)) {
            g_writer.failed = true;
            return -1;
        }
        chain = int32_t(back);
    }
    uint8_t head[HEADER];
    header(head, k.imagetype ? k.imagetype : shape->type, chain, shape->width, shape->height, shape->centrex,
           shape->centrey, shape->position);
    if (!write(head, HEADER)) return -1;
    // Rows padded with the bytes that follow them in the image (zeros after
    // the last row).
    const int w = shape->width, h = shape->height;
    const int row = (w + k.rowpad - 1) / k.rowpad * k.rowpad;
    const size_t have = size_t(w) * size_t(h);
    const uint8_t* px = SHAPE_pixels(shape);
    std::vector<uint8_t> rows(size_t(row) * size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        const size_t from = size_t(y) * size_t(w);
        const size_t n = std::min(size_t(row), have - from);
        std::memcpy(rows.data() + size_t(y) * size_t(row), px + from, n);
    }
    if (!rows.empty() && !write(rows.data(), uint32_t(rows.size()))) return -1;
    SHAPE_setnextdistance(shape, chain);
    g_writer.last = at;
    g_writer.lastchain = chain;
    return int(g_writer.entries.size()) - 1;
}

int SHPW_AddHotSpots(int count, const int32_t* pairs) {
    if (!g_writer.open || g_writer.last < 0 || count < 1 || count > MOST_HOTSPOTS || !pairs || !align()) return 0;
    const bool b = big();
    const uint32_t at = g_writer.pos;
    // The new record comes between the last one and whatever it led to.
    const int64_t link = g_writer.last - int64_t(at);
    const int64_t onward = g_writer.lastchain ? g_writer.last + g_writer.lastchain - int64_t(at) : 0;
    if (!chainfits(link) || !chainfits(onward)) {
        g_writer.failed = true;
        return 0;
    }
    std::vector<uint8_t> record(8 + size_t(count) * 8);
    record[0] = SHPW_HOTSPOTS;
    put24(&record[1], int32_t(onward), b);
    put32(&record[4], uint32_t(count), b);
    for (int i = 0; i < count * 2; ++i) put32(&record[8 + size_t(i) * 4], uint32_t(pairs[i]), b);
    uint8_t forward[3];
    put24(forward, int32_t(-link), b);
    if (!write(record.data(), uint32_t(record.size())) || !patch(uint32_t(g_writer.last) + 1, forward, 3)) return 0;
    g_writer.last = at;
    g_writer.lastchain = int32_t(onward);
    return 1;
}

int SHPW_Close() {
    if (!g_writer.open) return 0;
    const bool b = big();
    const uint32_t records = g_writer.pos;
    const uint32_t count = uint32_t(g_writer.entries.size());
    const uint64_t start = HEADER + uint64_t(count) * ENTRY;
    bool ok = !g_writer.failed && start + records < 0x7FFFFFF0u;
    uint8_t* block = nullptr;
    if (ok) {
        block = static_cast<uint8_t*>(MEM_alloc("TEMP", int(records ? records : 1), MEM_getdefaultflags()));
        uint32_t done = 0;
        ok = block && seek(0) && (!records || (plat::file_read(g_writer.temp, block, records, &done) && done == records));
    }
    if (ok) {
        std::vector<uint8_t> head(static_cast<size_t>(start));
        std::memcpy(&head[0], KINDS[g_writer.kind].tag, 4);
        put32(&head[4], uint32_t(start + records), b);
        put32(&head[8], count, b);
        std::memcpy(&head[12], g_writer.id, 4);
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* e = &head[HEADER + size_t(i) * ENTRY];
            std::memcpy(e, g_writer.entries[i].name, 4);
            put32(e + 4, uint32_t(start + g_writer.entries[i].offset), b);
        }
        uint32_t done = 0, done2 = 0;
        ok = seek(0) && plat::file_write(g_writer.temp, head.data(), uint32_t(head.size()), &done) &&
             done == head.size() && (!records || (plat::file_write(g_writer.temp, block, records, &done2) && done2 == records));
    }
    if (block) MEM_free(block);
    ok = plat::file_close(g_writer.temp) && ok;
    g_writer.temp = nullptr;
    ok = ok && plat::file_replace(g_writer.tempname.c_str(), g_writer.target.c_str());
    abandon();
    return ok ? 1 : 0;
}
