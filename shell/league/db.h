// The league database files: the base file (slot 0) and up to 99 saved
// leagues, "DB\krvlg%03d.dbf" under the game folder. Each holds a 48-byte
// header, a directory of 20 tables and the tables' data back to back.
//
// Functions return 0 for success, 2 for an error and 1 for a failed search
// unless said otherwise. A file is outside input: a header, directory or
// table that does not fit the file or the known record sizes is refused with
// a message, never read past. A table that changes size is written through a
// temporary file (slot 100) synced and renamed over the league file, so a
// crash at any moment leaves the old or the new file whole.
#pragma once
#include <cstdint>

constexpr int DB_SLOTS = 100;
constexpr int DB_TEMPSLOT = 100;
constexpr int DB_VERSION = 38;
constexpr int DB_HEADERSIZE = 48;
constexpr int DB_ENTRIES = 20;
constexpr int DB_ENTRYSIZE = 32;
constexpr int DB_DIRSIZE = DB_ENTRIES * DB_ENTRYSIZE; // 640, at offset 48
constexpr int DB_DATASTART = DB_HEADERSIZE + DB_DIRSIZE;  // 688

// Table keys.
enum : int {
    DBKEY_RAWTEAMS = 0,
    DBKEY_PLAYERS = 1,
    DBKEY_RATINGS = 2,
    DBKEY_PLAYERKEY = 3,
    DBKEY_CRTPLAYERS = 4,
    DBKEY_CRTRATINGS = 5,
    DBKEY_CRTKEY = 6,
    DBKEY_ROSTERS = 7,
    DBKEY_TEAMRECORDS = 8,
    DBKEY_CAREERS = 9,
    DBKEY_STATS = 10,
    DBKEY_CAREERSTATS = 11,
    DBKEY_EXHIBITION = 12,
    DBKEY_LEAGUE = 13,
    DBKEY_INJURIES = 14,
    DBKEY_SEASONGAMES = 15,
    DBKEY_PLAYOFFGAMES = 16,
    DBKEY_SEASONSUMMARIES = 17,
    DBKEY_PLAYOFFSUMMARIES = 18,
    DBKEY_TRADES = 19,
};

// The record size the game uses for a key, 0 for a key of no fixed size.
int DB_RecordSize(int key);

struct DbHeader {
    uint32_t size;     // of the whole file
    uint16_t word4;    // copied through
    uint16_t version;  // 38
    uint32_t count;    // directory entries in use, at most 20
    uint32_t word12;   // copied through
    char name[32];     // the league's name
};

struct DbTableEntry {
    uint32_t size;     // bytes of data, 0: absent
    uint32_t key;
    uint32_t count;    // records
    uint32_t recsize;  // bytes a record
    uint32_t offset;   // in the file
    uint8_t rest[12];  // copied through
};

// The file's bytes of a header and a directory, and back.
void DB_DecodeHeader(const uint8_t* bytes, DbHeader* out);
void DB_EncodeHeader(const DbHeader& h, uint8_t* bytes);
void DB_DecodeDirectory(const uint8_t* bytes, DbTableEntry* out);
void DB_EncodeDirectory(const DbTableEntry* dir, uint8_t* bytes);
// Whether a header and directory describe a file of file_size bytes that
// can be read safely; *why names the fault.
bool DB_CheckLayout(const DbHeader& h, const DbTableEntry* dir, uint64_t file_size, const char** why);

// The path of a slot's file ("krvlg*.dbf" pattern for a negative slot), in a
// buffer that stays valid until the next call; "" when it does not fit.
const char* DB_FileName(int slot);
int DB_ScanLeagues();
void DB_ReleaseAll();
int DB_ReadHeader(DbHeader* out, const char* path);
// The directory of a slot's file, checked against the file; null on failure
// (a given block is then freed).
DbTableEntry* DB_ReadDirectory(DbTableEntry* block, int slot);
int DB_FindLeague(const char** name, int* slot);
int DB_SelectLeague(const char* name, int slot);
// The records of a table in the current league; -1 absent, -2 not scanned.
int DB_TableCount(int key);
// One record (keys 12-14 refused); null on failure.
void* DB_ReadRecord(int key, int index, void* block);
// A whole table: into block (of blocksize bytes) or a new block named name.
void* DB_ReadTable(int key, int* size, int* count, void* block, int blocksize, const char* name);
void* DB_ReadTableNamed(int key, int* size, int* count, const char* name);
int DB_WriteTable(int key, const void* data, int size, int count);
// The current league's slot and name.
const char* DB_CurrentHeader(int* slot);
int DB_CurrentSlot();
// A table of the base file in the folder the game was installed from (the
// untouched base rosters); the scan state is left as it was.
void* DB_ReadInstalledBaseTable(int key, int* size, int* count, const char* name);
bool DB_IsScanned();

// For tests: the rewrite stops (as a crash would) after this many writes;
// negative: no limit.
void DB_SetWriteLimit(int writes);
