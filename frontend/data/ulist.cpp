/*
 * Keeps the list of users in one file: a header followed by records of equal size, found by slot
 * number. ULIST_Open reads the whole file into memory, the record and header calls work on that
 * image, and ULIST_Close saves it if something changed and frees it. The calls that take a name or
 * a slot do all this themselves, so each starts from the file as it stands. A missing list is
 * created, and a damaged one set aside and replaced, inside ULIST_Open. ULIST_Find and
 * ULIST_FindNext share the name searched for.
 */
#include "frontend/data/ulist.h"

#include "shell/gamefile/gamefile.h"
#include "shell/settings/settings.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"
#include "platform/fs/playerfile.h"

#include <cstdio>
#include <cstring>
#include <string>

struct UserListFile {
    char path[GAMEFILE_PATHSIZE];
    uint8_t* image; // the whole file
    int size;
    bool dirty;
};

namespace {


const uint16_t kDefaultKeys[ULIST_ASSIGNMENTS] = {200, 208, 203, 205, 57, 46, 45, 44, 0xFFFF, 0xFFFF,
                                                  0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 25, 32, 31, 0xFFFF, 48, 0xFFFF};
const uint16_t kDefaultButtons[ULIST_ASSIGNMENTS] = {0, 0, 0, 0, 1, 2, 4, 8, 0xFFFF, 0x40,
                                                     0xFFFF, 0x200, 0xFFFF, 0xFFFF, 0xFFFF, 0x10, 0x80, 0xFFFF,
                                                     0x20, 0xFFFF};
// By language, in the text banks' 8-bit code pages.
const char* const kKeyboard[6] = {"Keyboard", "Tangentbord", "Tastatur", "N\xE4pp\xE4imist\xF6", "Clavier",
                                  "Kl\xE1vesnice"};
const char* const kJoypad[6] = {"Joypad", "Gamepad", "Gamepad", "Gamepad", "Manette", "Joypad"};

// Set by ULIST_Find and read by ULIST_FindNext. ULIST_Delete searches too, so it ends a search in
// progress.
char g_findName[ULIST_NAMESIZE];

void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

// Only a to z are folded; accented letters of the code pages have to match exactly.
bool names_equal(const char* a, const char* b) {
    for (int i = 0; i < ULIST_NAMESIZE; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
        if (!x) return true;
    }
    return true;
}

void copy_name(char* out, const char* name) {
    std::memset(out, 0, ULIST_NAMESIZE);
    if (name) std::memcpy(out, name, strnlen(name, ULIST_NAMESIZE - 1));
}

void set_defaults(UserRecord* r) {
    std::memcpy(r->keys, kDefaultKeys, sizeof r->keys);
    std::memcpy(r->buttons, kDefaultButtons, sizeof r->buttons);
    r->keyValue = -1;
    r->buttonValue = -1;
}

int language() {
    int l = gGameSettings.language;
    return l >= 0 && l < 6 ? l : 0;
}



bool save(const char* path, const void* bytes, int size) {
    std::string why;
    if (plat::save_player_file(path, bytes, size_t(size), &why)) return true;
    plat::report_player_file_failure("ULIST", plat::player_file_native_name(path), why);
    return false;
}

int record_offset(int slot) {
    return ULIST_HEADERSIZE + slot * ULIST_RECORDSIZE;
}

} // namespace



// With 7 joypads there are 8 slots: 0 reserved, 1 the keyboard, and 2 to 7 named with the numbers
// 1 to 6. Returns 0, or -1 when the count is out of range or the path, memory or save fails.
int ULIST_CreateDefault(int joypads) {
    if (joypads < 0 || joypads > 64) return -1;
    char path[GAMEFILE_PATHSIZE];
    if (GAMEFILE_ResolvePath(path, sizeof path, ULIST_ROW) != 0) return -1;
    const int slots = joypads + 1;
    const int size = record_offset(slots);
    auto* image = static_cast<uint8_t*>(MEM_alloc("USER.LOG", size, 0));
    if (!image) return -1;
    std::memset(image, 0, size_t(size));
    put32(image, uint32_t(ULIST_VERSION));
    put32(image + 4, uint32_t(ULIST_SIGNATURE));
    put32(image + 8, uint32_t(slots));
    // The reserved slot counts as in use here, so a fresh list has no free slot and ULIST_Add
    // appends.
    put32(image + 12, uint32_t(slots));
    const int lang = language();
    for (int slot = 0; slot < slots; ++slot) {
        UserRecord r{};
        r.slot = slot;
        set_defaults(&r);
        if (slot == 1) {
            r.state = ULIST_INUSE;
            copy_name(r.name, kKeyboard[lang]);
            r.device = 0;
        } else {
            char name[32];
            std::snprintf(name, sizeof name, "%s %d", kJoypad[lang], slot - 1);
            copy_name(r.name, name);
            r.state = slot == 0 ? ULIST_RESERVED : ULIST_INUSE;
            r.device = int16_t(slot == 0 ? 6 : slot - 1 < 6 ? slot - 1 : 6);
        }
        ULIST_Encode(&r, image + record_offset(slot));
    }
    bool ok = save(path, image, size);
    MEM_free(image);
    return ok ? 0 : -1;
}

// Returns 1 with a *file that must go to ULIST_Close, or 0 with *file null. *header is a copy:
// changes to it reach the image only through ULIST_WriteHeader.
int ULIST_Open(UserListHeader* header, UserListFile** file) {
    if (!header || !file) return 0;
    *file = nullptr;
    char path[GAMEFILE_PATHSIZE];
    if (GAMEFILE_ResolvePath(path, sizeof path, ULIST_ROW) != 0) return 0;
    if (!FILE_exists(path) && ULIST_CreateDefault(7) != 0) return 0;
    int size = 0;
    auto* image = static_cast<uint8_t*>(FILE_tryloadwithsize(path, &size, 0));
    // A file that has bytes but cannot be loaded stays where it is; the default list must not
    // replace a good one over a passing error.
    if (!image && FILE_trysize(path) > 0) {
        // There but unreadable now (memory, a read error): not damage.
        std::fprintf(stderr, "ULIST_Open - cannot read %s\n", plat::player_file_native_name(path).c_str());
        return 0;
    }
    UserListHeader h{};
    if (!image || !ULIST_CheckImage(image, size, &h)) {
        // A damaged list (cut short, overwritten, emptied) is kept aside for
        // the player and the default list takes its place, so that the
        // users' later matches are counted again.
        if (image) MEM_free(image);
        image = nullptr;
        const std::string opened = plat::player_file_native_name(path);
        // The old file has to be out of the way before ULIST_CreateDefault saves to the same path;
        // if it cannot be moved, the open fails rather than overwrite it.
        const std::string aside = plat::keep_damaged_file(path);
        if (aside.empty()) {
            std::fprintf(stderr,
                         "ULIST_Open - the user list %s is damaged and cannot be moved aside; it is left as it is\n",
                         opened.c_str());
            return 0;
        }
        std::fprintf(stderr,
                     "ULIST_Open - the user list %s is damaged; it is kept as %s and the default list is written "
                     "in its place\n",
                     opened.c_str(), aside.c_str());
        if (ULIST_CreateDefault(7) != 0) return 0;
        image = static_cast<uint8_t*>(FILE_tryloadwithsize(path, &size, 0));
        if (!image || !ULIST_CheckImage(image, size, &h)) {
            if (image) MEM_free(image);
            return 0;
        }
    }
    auto* f = static_cast<UserListFile*>(MEM_alloc("ULIST", int(sizeof(UserListFile)), 0));
    if (!f) {
        MEM_free(image);
        return 0;
    }
    std::snprintf(f->path, sizeof f->path, "%s", path);
    f->image = image;
    f->size = size;
    f->dirty = false;
    *header = h;
    *file = f;
    return 1;
}

// Returns 0 when nothing failed, 1 for a null list or a failed save. The memory goes either way,
// so after a failed save the changes are lost and f must not be used again.
int ULIST_Close(UserListFile* f) {
    if (!f) return 1;
    int result = f->dirty && !save(f->path, f->image, f->size) ? 1 : 0;
    MEM_free(f->image);
    MEM_free(f);
    return result;
}

int ULIST_ReadRecord(UserRecord* record, UserListFile* f, int offset) {
    if (!record || !f || offset < 0 || int64_t(offset) + ULIST_RECORDSIZE > f->size) return 1;
    uint8_t b[ULIST_RECORDSIZE];
    // Unscrambled in a copy, so the image keeps the bytes as the file has them.
    std::memcpy(b, f->image + offset, sizeof b);
    ULIST_Unscramble(b);
    std::memset(record, 0, sizeof *record);
    ULIST_Decode(b, record);
    record->name[ULIST_NAMESIZE - 1] = 0;
    return 0;
}

// The place comes from record->slot. One slot past the end makes the image grow and move; anything
// further is refused, since it would leave a gap. The header's counts are not touched: ULIST_Add
// raises them afterwards.
int ULIST_WriteRecord(const UserRecord* record, UserListFile* f) {
    if (!record || !f || record->slot < 0) return 1;
    const int64_t at = record_offset(0) + int64_t(record->slot) * ULIST_RECORDSIZE;
    if (at + ULIST_RECORDSIZE > f->size) {
        // A new slot at the end: the image grows by one record.
        if (at != f->size || at + ULIST_RECORDSIZE > 0x7FFFFFFF) return 1;
        auto* grown = static_cast<uint8_t*>(MEM_alloc("USER.LOG", int(at) + ULIST_RECORDSIZE, 0));
        if (!grown) return 1;
        std::memcpy(grown, f->image, size_t(f->size));
        MEM_free(f->image);
        f->image = grown;
        f->size = int(at) + ULIST_RECORDSIZE;
    }
    uint8_t b[ULIST_RECORDSIZE];
    ULIST_Encode(record, b);
    ULIST_Scramble(b);
    std::memcpy(f->image + at, b, sizeof b);
    f->dirty = true;
    return 0;
}

int ULIST_WriteHeader(const UserListHeader* h, UserListFile* f) {
    if (!h || !f || f->size < ULIST_HEADERSIZE) return 1;
    put32(f->image, uint32_t(h->version));
    put32(f->image + 4, uint32_t(h->signature));
    put32(f->image + 8, uint32_t(h->slots));
    put32(f->image + 12, uint32_t(h->inUse));
    f->dirty = true;
    return 0;
}

int ULIST_Save(const UserRecord* record) {
    UserListHeader h;
    UserListFile* f;
    if (!record || !ULIST_Open(&h, &f)) return -1;
    // Only a slot the header counts: a save never adds one.
    int result = record->slot >= 0 && record->slot < h.slots ? ULIST_WriteRecord(record, f) : 1;
    if (ULIST_Close(f) != 0) result = 1;
    return result;
}

// With no buffer the record is allocated and the caller frees it; with one, the result is the
// buffer itself. A slot that is free or reserved gives null, though the buffer may have been
// overwritten.
UserRecord* ULIST_Get(int slot, UserRecord* buffer) {
    UserListHeader h;
    UserListFile* f;
    if (!ULIST_Open(&h, &f)) return nullptr;
    UserRecord* out = nullptr;
    if (slot >= 0 && slot < h.slots) {
        UserRecord* r = buffer ? buffer : static_cast<UserRecord*>(MEM_alloc("newul", int(sizeof(UserRecord)), 0));
        if (r && ULIST_ReadRecord(r, f, record_offset(slot)) == 0 && r->state == ULIST_INUSE)
            out = r;
        else if (r && !buffer)
            MEM_free(r);
    }
    ULIST_Close(f);
    return out;
}

int ULIST_Add(UserRecord* record) {
    UserListHeader h;
    UserListFile* f;
    if (!record || !ULIST_Open(&h, &f)) return -1;
    int slot = -1;
    // The scan runs only when the header says a slot is spare. With 8 of 8 in use the new record
    // becomes slot 8 and the header goes to 9 and 9.
    if (h.inUse < h.slots) {
        UserRecord r;
        for (int s = 0; s < h.slots && slot < 0; ++s)
            if (ULIST_ReadRecord(&r, f, record_offset(s)) == 0 && r.state == ULIST_FREE) slot = s;
    }
    bool grows = slot < 0;
    if (grows) slot = h.slots;
    record->slot = slot;
    record->name[ULIST_NAMESIZE - 1] = 0;
    // A name is held to 12 characters, and the rest of the field is zeroed so that no leftover
    // bytes reach the file.
    if (std::strlen(record->name) > 12) record->name[12] = 0;
    std::memset(record->name + std::strlen(record->name), 0, ULIST_NAMESIZE - std::strlen(record->name));
    record->state = ULIST_INUSE;
    set_defaults(record);
    int result = ULIST_WriteRecord(record, f);
    if (result == 0) {
        if (grows) ++h.slots;
        ++h.inUse;
        ULIST_WriteHeader(&h, f);
    }
    if (ULIST_Close(f) != 0) result = 1;
    return result == 0 ? 0 : -1;
}

int ULIST_Find(const char* name, UserRecord* record) {
    copy_name(g_findName, name);
    UserListHeader h;
    UserListFile* f;
    if (!name || !record || !ULIST_Open(&h, &f)) return -1;
    int found = -1;
    // The caller's record serves as the work buffer: after a miss it holds the last slot read.
    // Unlike ULIST_FindNext, this scan does not skip free slots.
    for (int s = 0; s < h.slots && found < 0; ++s)
        if (ULIST_ReadRecord(record, f, record_offset(s)) == 0 && names_equal(record->name, g_findName)) found = s;
    ULIST_Close(f);
    return found;
}

int ULIST_FindNext(UserRecord* record) {
    UserListHeader h;
    UserListFile* f;
    if (!record || !ULIST_Open(&h, &f)) return -1;
    int found = -1;
    // Goes on from the slot number inside record, so the caller passes back what ULIST_Find filled
    // in.
    for (int s = record->slot + 1; s >= 0 && s < h.slots && found < 0; ++s)
        if (ULIST_ReadRecord(record, f, record_offset(s)) == 0 && record->state != ULIST_FREE &&
            names_equal(record->name, g_findName))
            found = s;
    ULIST_Close(f);
    return found;
}

// Names may repeat, so the search goes on until both the name and the slot fit. The file keeps its
// length: the slot is blanked and the in-use count falls.
int ULIST_Delete(const char* name, int slot) {
    UserRecord r;
    int at = ULIST_Find(name, &r);
    while (at >= 0 && !(at == slot && r.state == ULIST_INUSE)) at = ULIST_FindNext(&r);
    if (at < 0) return -1;
    UserListHeader h;
    UserListFile* f;
    if (!ULIST_Open(&h, &f)) return -1;
    // Zeros, unscrambled, with the slot number kept.
    uint8_t zero[ULIST_RECORDSIZE] = {};
    // ULIST_FindNext steps on from the slot number in the record it is given, so even a blank
    // record must carry its own.
    put32(zero, uint32_t(slot));
    std::memcpy(f->image + record_offset(slot), zero, sizeof zero);
    f->dirty = true;
    if (h.inUse > 0) --h.inUse;
    ULIST_WriteHeader(&h, f);
    return ULIST_Close(f) == 0 ? 0 : -1;
}

// The caller frees the returned array with MEM_free. Null goes with a count of 0, whether the list
// could not be opened, memory ran out or no slot is in use.
UserListEntry* ULIST_List(int* count) {
    if (count) *count = 0;
    UserListHeader h;
    UserListFile* f;
    if (!count || !ULIST_Open(&h, &f)) return nullptr;
    UserListEntry* entries = nullptr;
    if (h.inUse > 0)
        entries = static_cast<UserListEntry*>(MEM_alloc("ulentries", h.inUse * int(sizeof(UserListEntry)), 0));
    if (entries) std::memset(entries, 0, sizeof(UserListEntry) * size_t(h.inUse));
    int n = 0;
    UserRecord r;
    // The in-use count sizes the array and also bounds the loop, so more used records than the
    // header says cannot overrun it. Reserved slots are skipped, so *count may be lower.
    for (int s = 0; entries && s < h.slots && n < h.inUse; ++s) {
        if (ULIST_ReadRecord(&r, f, record_offset(s)) != 0 || r.state != ULIST_INUSE) continue;
        UserListEntry& e = entries[n++];
        e.slot = s;
        std::memcpy(e.name, r.name, ULIST_NAMESIZE);
        e.device = uint8_t(r.device);
    }
    ULIST_Close(f);
    *count = n;
    if (entries && n == 0) {
        MEM_free(entries);
        entries = nullptr;
    }
    return entries;
}
