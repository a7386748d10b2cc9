// The user list "USER.LOG" (game file 298, in the user folder): a 48-byte
// header and fixed 296-byte records, one per named controller user (the
// keyboard, the joypads and the users the player adds), each with a name and
// the user's key and button assignments. Records are stored scrambled after
// their first 36 bytes, with a check sum.
//
// The file is outside input: its counts are checked against its size and
// every name must end within its 13 bytes. A file that fails (cut short,
// overwritten, empty) is kept beside it as "USER.LOG.bad", named in one
// message, and the default list is written in its place. It is read whole
// and written whole through the player files' write path (a temporary file,
// synced and renamed over it), so a crash never leaves half a record; a
// failed write is reported to the player and leaves the old file.
#pragma once
#include <cstdint>

constexpr int ULIST_ROW = 298;
constexpr int ULIST_HEADERSIZE = 48;
constexpr int ULIST_RECORDSIZE = 296;
constexpr int32_t ULIST_VERSION = 525;
constexpr int32_t ULIST_SIGNATURE = 0xBEEF;
constexpr int ULIST_NAMESIZE = 13; // 12 characters and a zero
constexpr int ULIST_ASSIGNMENTS = 20;

enum : int16_t { ULIST_FREE = 0, ULIST_INUSE = 1, ULIST_RESERVED = 2 };
enum : uint8_t { ULIST_SCRAMBLED = 1, ULIST_BADSUM = 2 };

struct UserListHeader {
    int32_t version, signature, slots, inUse;
};

// A record as the program holds it; the file's 296 bytes are read and
// written field by field.
struct UserRecord {
    int32_t slot;
    int16_t state;
    uint8_t flags;
    char name[ULIST_NAMESIZE];
    uint8_t data[187]; // the user's own data, kept as it stands
    uint16_t keys[ULIST_ASSIGNMENTS]; // key codes, 0xFFFF none
    int16_t keyValue;
    uint16_t buttons[ULIST_ASSIGNMENTS]; // joypad button masks, 0xFFFF none
    int16_t buttonValue;
    int16_t device;
    uint16_t sum;
};

// An entry of ULIST_List (20 bytes).
struct UserListEntry {
    int32_t slot;
    char name[ULIST_NAMESIZE];
    uint8_t device;
    uint8_t padding[2];
};
static_assert(sizeof(UserListEntry) == 20);

struct UserListFile;

// Opens the file (a missing or damaged one is first made with the keyboard
// and six joypads); 1 with the header filled and the file open, 0 when it
// cannot be read or replaced.
int ULIST_Open(UserListHeader* header, UserListFile** file);
// Writes the file back when a record or the header changed; 0, or 1 when
// the write failed (the old file stays).
int ULIST_Close(UserListFile* file);
// 1 when the 296 bytes at offset are not in the file; else 0, unscrambled.
int ULIST_ReadRecord(UserRecord* record, UserListFile* file, int offset);
// At 48 + slot x 296, scrambled; 0, or 1 when the slot lies outside the file.
int ULIST_WriteRecord(const UserRecord* record, UserListFile* file);
int ULIST_WriteHeader(const UserListHeader* header, UserListFile* file);
// 0 saved; 1 the write failed; -1 no usable file.
int ULIST_Save(const UserRecord* record);
// The record of a user in the slot (state 1): into buffer, or a new block
// "newul" the caller frees (MEM_free) when buffer is null; else null.
UserRecord* ULIST_Get(int slot, UserRecord* buffer);
// Takes the first free slot (or a new one at the end): the name cut to 12
// characters, the default assignments; record->slot says where. 0, or -1.
int ULIST_Add(UserRecord* record);
// Frees the user of that name (case ignored) in that slot; 0, or -1.
int ULIST_Delete(const char* name, int slot);
// The first slot whose name is name (case ignored), any state; -1 none.
int ULIST_Find(const char* name, UserRecord* record);
// The next slot after record's that is not free with the same name; -1 none.
int ULIST_FindNext(UserRecord* record);
// The users in slot order, in a block "ulentries" the caller frees
// (MEM_free); null with *count 0 when there are none.
UserListEntry* ULIST_List(int* count);
// Writes the default file: joypads + 1 slots, all in use. 0, or -1.
int ULIST_CreateDefault(int joypads);

// Whether a whole file's bytes are a user list this program can use (its
// header's counts against the size, every name ending in its field); the
// header goes to *header.
bool ULIST_CheckImage(const uint8_t* image, int size, UserListHeader* header);

// The record's 296 bytes, and back (false when the name does not end
// within its 13 bytes).
void ULIST_Encode(const UserRecord* record, uint8_t out[ULIST_RECORDSIZE]);
bool ULIST_Decode(const uint8_t in[ULIST_RECORDSIZE], UserRecord* record);
// In place on the file's bytes: scrambling sets the sum and flag 1;
// unscrambling (when flag 1 is set) clears it and sets flag 2 on a sum
// that does not match.
void ULIST_Scramble(uint8_t bytes[ULIST_RECORDSIZE]);
void ULIST_Unscramble(uint8_t bytes[ULIST_RECORDSIZE]);
