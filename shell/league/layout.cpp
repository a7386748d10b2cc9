// The league file's header and directory: their bytes, and the check that
// they describe a file that can be read safely. No file access here.
#include "shell/league/db.h"

#include <cstring>

namespace {

// Builds the value byte by byte, lowest first, so neither the host's byte order nor the alignment
// of p matters: 78 56 34 12 gives 0x12345678. Each byte is widened before its shift, because a top
// byte of 0x80 or more would overflow a signed int.
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

} // namespace

// Gives 0 for a key it does not know; DB_CheckLayout then skips the size comparison and does not
// refuse the file.
int DB_RecordSize(int key) {
    switch (key) {
    case DBKEY_RAWTEAMS: return 120;
    case DBKEY_PLAYERS:
    case DBKEY_CRTPLAYERS: return 44;
    case DBKEY_RATINGS:
    case DBKEY_CRTRATINGS: return 20;
    case DBKEY_ROSTERS: return 240;
    case DBKEY_TEAMRECORDS: return 64;
    case DBKEY_CAREERS: return 8;
    case DBKEY_STATS: return 68;
    case DBKEY_CAREERSTATS: return 80;
    case DBKEY_EXHIBITION: return 148;
    case DBKEY_LEAGUE: return 12524;
    case DBKEY_INJURIES: return 9312;
    case DBKEY_SEASONGAMES:
    case DBKEY_PLAYOFFGAMES: return 8;
    case DBKEY_SEASONSUMMARIES:
    case DBKEY_PLAYOFFSUMMARIES: return 1096;
    case DBKEY_TRADES: return 73728;
    default: return 0;
    }
}

void DB_DecodeHeader(const uint8_t* b, DbHeader* h) {
    h->size = get32(b);
    h->word4 = get16(b + 4);
    h->version = get16(b + 6);
    h->count = get32(b + 8);
    h->word12 = get32(b + 12);
    std::memcpy(h->name, b + 16, 32);
    h->name[31] = 0; // a name that fills its field is cut at the field's end
}

void DB_EncodeHeader(const DbHeader& h, uint8_t* b) {
    put32(b, h.size);
    put16(b + 4, h.word4);
    put16(b + 6, h.version);
    put32(b + 8, h.count);
    put32(b + 12, h.word12);
    std::memcpy(b + 16, h.name, 32);
}

// Decodes all DB_ENTRIES entries whatever the header's count, so dir must hold the full directory.
// The last 12 bytes of an entry are kept as they are, so that encoding puts them back unchanged.
void DB_DecodeDirectory(const uint8_t* b, DbTableEntry* dir) {
    for (int i = 0; i < DB_ENTRIES; ++i, b += DB_ENTRYSIZE) {
        dir[i].size = get32(b);
        dir[i].key = get32(b + 4);
        dir[i].count = get32(b + 8);
        dir[i].recsize = get32(b + 12);
        dir[i].offset = get32(b + 16);
        std::memcpy(dir[i].rest, b + 20, 12);
    }
}

void DB_EncodeDirectory(const DbTableEntry* dir, uint8_t* b) {
    for (int i = 0; i < DB_ENTRIES; ++i, b += DB_ENTRYSIZE) {
        put32(b, dir[i].size);
        put32(b + 4, dir[i].key);
        put32(b + 8, dir[i].count);
        put32(b + 12, dir[i].recsize);
        put32(b + 16, dir[i].offset);
        std::memcpy(b + 20, dir[i].rest, 12);
    }
}

// The count is bounded before it is used to index dir. why may be null; it is set only on failure,
// to a string literal that needs no freeing.
bool DB_CheckLayout(const DbHeader& h, const DbTableEntry* dir, uint64_t file_size, const char** why) {
    auto fail = [why](const char* w) {
        if (why) *why = w;
        return false;
    };
    if (h.version != DB_VERSION) return fail("not format version 38");
    if (h.count > DB_ENTRIES) return fail("more than 20 tables");
    if (h.size != file_size) return fail("its header gives another length than the file has");
    uint64_t next = 0;
    for (uint32_t i = 0; i < h.count; ++i) {
        const DbTableEntry& e = dir[i];
        if (e.size == 0) continue;
        // The product is taken in 64 bits: 65536 records of 65536 bytes would wrap to 0 in 32.
        if (e.recsize == 0 || uint64_t(e.count) * e.recsize != e.size) return fail("a table whose records do not add up");
        int known = DB_RecordSize(int(e.key));
        if (known && e.recsize != uint32_t(known)) return fail("a table with records of the wrong size");
        if (e.offset < DB_DATASTART) return fail("a table inside the header");
        // next stays 0 until the first used table, which may start anywhere from DB_DATASTART on.
        // After that the used entries must stand in file order, without gaps or overlaps.
        if (next && e.offset != next) return fail("tables that do not follow one another");
        if (uint64_t(e.offset) + e.size > file_size) return fail("a table past the end of the file");
        next = uint64_t(e.offset) + e.size;
    }
    return true;
}

