/*
 * Builds the overlay's art from two archives in memory: texture groups, a table from slot numbers
 * to shapes, a packed portrait for each of 40 players, two fonts and a mouse cursor.
 * OVSHAPES_LoadFrom frees what was loaded before, makes the groups and the empty table, then fills
 * the groups and only after that looks shapes up in them. Everything lives in one static state
 * that OVSHAPES_Free releases, and the getters hand out pointers into it, so those end with the
 * next load or free. Portraits stay packed until OVSHAPES_DrawFace unpacks one into a shared
 * buffer and draws it into a texture page.
 */
#include "broadcast/overlay/ovshapes.h"

#include "arena/services.h"
#include "engine/texpage/texpage.h"
#include "frontend/services.h"
#include "gfx/shape/shape.h"
#include "shell/gamefile/gamefile.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sys/archive/archive.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"
#include "sys/pack/pack.h"
#include "platform/fs/fs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Size of the one buffer portraits are unpacked into; OVSHAPES_DrawFace draws nothing for a
// portrait that would need more bytes.
constexpr int FACEBUF = 5460;
constexpr int NOFACE = 9999;
constexpr int FONT_SMALL_ROW = 284, FONT_HUGE_ROW = 286;

struct GroupDef {
    const char* name;
    uint32_t flags;
};
// Indexed by the OVG_ constants in OVSHAPES_LoadFrom, so the rows must stay in the order of that
// enum.
const GroupDef kGroups[OVG_COUNT] = {
    {"OVSHAPES_COMN4", 0x20002c}, {"OVSHAPES_HOME", 0x20002c}, {"OVSHAPES_AWAY", 0x20002c},
    {"OVSHAPES_COMN5", 0x20004c}, {"OVSHAPES_REPL", 0x20004c}, {"OVSHAPES_NET", 0x20004c},
};

// A run of slots named from one group: first slot, the names in order.
struct SlotRun {
    // The group the names are looked up in, and the table slot the first name goes to.
    int group, first;
    const char* names; // 4 characters each, back to back
};
// The run at 43 holds 12 characters, so three names, and fills slots 43, 44 and 45. Slots that no
// run covers stay null unless load_logo sets them. Each name must be exactly four characters, or
// all names after it in the run shift.
const SlotRun kSlots[] = {
    {OVG_COMN4, 0, "FR00FR01FR02FR03FR04TB00TB01DR00DR01DR02AR00AR01VL00VL01VL02VL03VL04VL05VK00VK01"},
    {OVG_COMN4, 22, "PP00PB00PB01PB02QV00KRVC"},
    {OVG_COMN4, 32, "MALDFGT0FGT0FGT1KRV0KRV1CHECREWADIAGRINGCBCR"},
    {OVG_COMN4, 53, "J000J001J002J003J004J005J006J007J008J009J010J011J012"},
    {OVG_COMN4, 66, "K000K001K002K003K004K005K006K007K008K009K010K011K012"},
    {OVG_COMN4, 79, "LL00LL01LL02LL03LL04LL05LL06LL07LL08LL09LL10LL11"},
    {OVG_COMN4, 91, "LU00LU01LU02LU03LU04LU05LU06LU07LU08LU09LU10LU11"},
    {OVG_COMN5, 20, "GR00GR01"},
    {OVG_COMN5, 43, "PRIMSCNDTERT"},
    {OVG_NET, 46, "CH00CH01CH02CH03SP00SP01SP02"},
    {OVG_REPL, 103, "EXT1EXT2EXT3SNP1SNP2SNP3SAV1SAV2SAV3XXX1XXX2XXX3ALT1ALT2ALT3ALT4ORB1ORB2ORB3ORB4ZUM1ZUM2ZUM3"
                    "ZUM4TAR1TAR2TAR3CAM1CAM2CAM3END1END2END3FFW1FFW2FFW3PLA1PLA2PLA3SLO1SLO2SLO3SFW1SFW2SFW3"
                    "SBK1SBK2SBK3REW1REW2REW3RST1RST2RST3FRSLFRALFRMDFRSRFRAROUTNOUTHOUTSOTXNOTXHOTBNOTBHBCRN"
                    "BTOPBSIDARWUARWDARWLARWR"},
};

struct Face {
    int id = NOFACE, team = 0, player = 0;
    uint8_t* block = nullptr;
    int size = 0;
};

// Owns the groups, table, blocks, fonts and cursor. The table's entries only point into the
// groups, so they are of no use once the groups are freed.
struct State {
    CTexGroup* groups[OVG_COUNT] = {};
    const TexShapeEntry** table = nullptr; // the "OVSHAPES" block
    Face faces[40];
    uint8_t* defaultFace = nullptr;
    int defaultSize = 0;
    uint8_t* faceBuffer = nullptr;
    int faceReads = 0;
    GroverFont* small = nullptr;
    GroverFont* huge = nullptr;
    CCursor* cursor = nullptr;
    int missing = 0;
};
State g;

// An entry of an archive in memory, unpacked into a block of its own, or null.
void* unpack_entry(const void* archive, size_t size, const char* name, const char* block, int* outSize) {
    // The caller must free the result with MEM_free. An unpacked size of zero or less is taken to
    // mean the entry is stored plain, and it is copied as it is.
    int offset = 0, length = 0;
    if (!archive || !BIG_findentryin(archive, size, name, 0, &offset, &length) || length <= 0) return nullptr;
    const auto* entry = static_cast<const uint8_t*>(archive) + offset;
    const long unpacked = PACK_unpacksizebuf(entry, size_t(length));
    const long bytes = unpacked > 0 ? unpacked : length;
    // The limit is 64 MiB (67,108,864 bytes). It stops an absurd size in a damaged entry from
    // being allocated and keeps the casts to int below in range.
    if (bytes > (64 << 20)) return nullptr;
    void* out = MEM_alloc(block, int(bytes), 0);
    if (!out) return nullptr;
    if (unpacked > 0) {
        // A result of another length than announced counts as damage, and the half-filled block is
        // given back.
        if (PACK_unpackbuf(entry, size_t(length), out, size_t(bytes)) != unpacked) {
            MEM_free(out);
            return nullptr;
        }
    } else {
        std::memcpy(out, entry, size_t(bytes));
    }
    if (outSize) *outSize = int(bytes);
    return out;
}

// Returns the same pointer after the check, not a copy, so the caller still owns and frees the
// block.
SHAPEFILE* shape_file(void* data, int size) {
    const char* why = nullptr;
    if (!data || SHAPE_checkfile(data, size_t(size), &why) != 1) return nullptr;
    return static_cast<SHAPEFILE*>(data);
}

// Adds the archive's shape files to a group and builds it; the files are
// freed after the build.
void build_group(int group, const void* archive, size_t size, std::initializer_list<const char*> files) {
    // Room for four files a call; a longer list would write past the array.
    CTexGroup* grp = g.groups[group];
    void* blocks[4] = {};
    int n = 0;
    for (const char* name : files) {
        int bytes = 0;
        void* data = unpack_entry(archive, size, name, "TTshape_file", &bytes);
        // A null block fails this check too, so absent and damaged files share one path: a
        // message, one more in the missing count, and on to the next file.
        if (!shape_file(data, bytes)) {
            if (data) MEM_free(data);
            std::fprintf(stderr, "OVSHAPES_Load - %s IS MISSING OR DAMAGED.\n", name);
            ++g.missing;
            continue;
        }
        if (grp) grp->AddShapes(static_cast<SHAPEFILE*>(data));
        blocks[n++] = data;
    }
    // The blocks must outlive BuildPages, as the group was given pointers to them. DropFiles comes
    // before they are freed so that the group lets go of them first.
    if (grp) {
        grp->BuildPages();
        grp->DropFiles();
    }
    for (int k = 0; k < n; ++k) MEM_free(blocks[k]);
}

// The competition stamp drawn over the league emblem: INTL in game mode 7.
// (The set-up carries no series word yet, so no cup stamp is chosen.)
void stamp_page() {
    CTexGroup* grp = g.groups[OVG_COMN4];
    const TexShapeEntry* emblem = grp ? grp->FindShape("QV00") : nullptr;
    if (!emblem) return;
    const char* name = gGameSettings.gameMode == 7 ? "INTL" : nullptr;
    SHAPE* stamp = name ? grp->LocateShape(name) : nullptr;
    CTexPage* page = grp->GetPage(emblem->page);
    if (!stamp || !page) return;
    // The entry's left and top are fractions of the page, so they are scaled by its size to get
    // pixels: 0.25 on a page of 256 is pixel 64.
    const int size = page->Size();
    const int x = int(emblem->left * float(size)), y = int(emblem->top * float(size));
    if (!page->Lock()) return;
    // Clears the emblem's whole rectangle first, so nothing of it shows around a smaller stamp.
    page->FillRect(x, y, emblem->Width(), emblem->Height(), 0);
    page->DrawShape(stamp, x, y);
    page->Unlock();
}

void load_logo(int side, const void* archive, size_t size) {
    const int group = side == 0 ? OVG_HOME : OVG_AWAY;
    // The team number is the low six bits, 0 to 63. Team 7 on side 0 gives "home4_07.fsh", on side
    // 1 "away4_07.fsh".
    const int team = int(gGameSetup.setup.team[side].word0 & 63);
    char name[32];
    std::snprintf(name, sizeof name, "%s_%02d.fsh", side == 0 ? "home4" : "away4", team % 100);
    build_group(group, archive, size, {name});
    // The two logo shapes: after the palette carrier when the file starts with one.
    CTexGroup* grp = g.groups[group];
    if (!grp || !g.table) return;
    const TexShapeEntry* first = grp->GetShape(0);
    const int base = first && std::memcmp(first->name, "!PAL", 4) == 0 ? 1 : 0;
    const int slot = side == 0 ? OVS_HOME0 : OVS_AWAY0;
    g.table[slot] = grp->GetShape(base);
    g.table[slot + 1] = grp->GetShape(base + 1);
}

// Needs the groups built and the table allocated; the caller checks the table. A group that could
// not be made leaves its slots null.
void fill_table() {
    for (const SlotRun& run : kSlots) {
        CTexGroup* grp = g.groups[run.group];
        if (!grp) continue;
        const size_t count = std::strlen(run.names) / 4;
        for (size_t k = 0; k < count; ++k) {
            // Zero-filled with a fifth byte, so the four copied characters end in a terminator.
            char name[5] = {};
            std::memcpy(name, run.names + 4 * k, 4);
            g.table[size_t(run.first) + k] = grp->FindShape(name);
        }
    }
}

void load_faces(const void* archive, size_t size) {
    struct Want {
        int id, team, player;
    } wants[40];
    // Entry 27 is team 1, player 7.
    for (int n = 0; n < 40; ++n) wants[n] = {OVSHAPES_FaceId(n / 20, n % 20), n / 20, n % 20};
    // Sorting by id puts the players without a portrait last, since NOFACE is above any real id.
    // The sort is stable, so equal ids keep team and player order.
    std::stable_sort(std::begin(wants), std::end(wants), [](const Want& a, const Want& b) { return a.id < b.id; });
    uint8_t* shared = nullptr;
    int sharedSize = 0;
    for (int n = 0; n < 40; ++n) {
        Face& f = g.faces[n];
        f = Face{wants[n].id, wants[n].team, wants[n].player};
        char name[16];
        // Padded to four digits: id 42 becomes "0042.fsh".
        std::snprintf(name, sizeof name, "%04d.fsh", f.id % 10000);
        int offset = 0, length = 0;
        if (!archive || !BIG_findentryin(archive, size, name, 0, &offset, &length)) {
            f.id = NOFACE;
            if (!archive || !BIG_findentryin(archive, size, "9999.fsh", 0, &offset, &length)) continue;
        }
        if (length <= 0) continue;
        f.block = static_cast<uint8_t*>(MEM_alloc("OVShapes-Faces", length, 0));
        if (!f.block) continue;
        f.size = length;
        if (f.id == NOFACE && shared) {
            std::memcpy(f.block, shared, size_t(std::min(length, sharedSize)));
            continue;
        }
        std::memcpy(f.block, static_cast<const uint8_t*>(archive) + offset, size_t(length));
        ++g.faceReads;
        // Borrowed from this entry, not owned.
        if (f.id == NOFACE) shared = f.block, sharedSize = length;
    }
    int offset = 0, length = 0;
    if (shared) {
        // A separate copy, as the shared block belongs to a player's entry and would otherwise be
        // freed twice.
        g.defaultFace = static_cast<uint8_t*>(MEM_alloc("OVShapes-default", sharedSize, 0));
        if (g.defaultFace) std::memcpy(g.defaultFace, shared, size_t(sharedSize)), g.defaultSize = sharedSize;
    } else if (archive && BIG_findentryin(archive, size, "9999.fsh", 0, &offset, &length) && length > 0) {
        g.defaultFace = static_cast<uint8_t*>(MEM_alloc("OVShapes-default", length, 0));
        if (g.defaultFace) {
            std::memcpy(g.defaultFace, static_cast<const uint8_t*>(archive) + offset, size_t(length));
            g.defaultSize = length;
            ++g.faceReads;
        }
    }
    g.faceBuffer = static_cast<uint8_t*>(MEM_alloc("OVSHAPES FACEBUF", FACEBUF, 0));
}

GroverFont* load_font(const void* archive, size_t size, int row) {
    char name[32];
    const GameFileRow* r = GAMEFILE_Row(row);
    if (!r || GAMEFILE_SubstituteLanguage(r->name, gGameSettings.language, name, sizeof name) != 0) return nullptr;
    int bytes = 0;
    void* data = unpack_entry(archive, size, name, name, &bytes);
    // The overlay archive comes first; only when it lacks the font is the file sought through its
    // game-file row.
    if (!data) {
        char path[GAMEFILE_PATHSIZE];
        const int where = GAMEFILE_ResolvePath(path, sizeof path, row);
        if (where >= 0) data = FILE_tryloadwithsize(path, &bytes, 0);
        // Must follow the read, since the path may lie in the archive this closes.
        if (where == 1) GAMEFILE_OpenArchive(GAMEFILE_CLOSEARCHIVE);
    }
    if (!data) {
        std::fprintf(stderr, "OVSHAPES_Load - %s IS MISSING.\n", name);
        ++g.missing;
        return nullptr;
    }
    return GROVER_CreateFont(data);
}

// The pointer over the match, drawn with the overlay mouse shapes.
void load_cursor(const void* archive, size_t size) {
    int bytes = 0;
    void* data = unpack_entry(archive, size, "ovmouse.fsh", "ovmouse.fsh", &bytes);
    SHAPEFILE* file = shape_file(data, bytes);
    g.cursor = file ? FE_CreateCursor(file, 0) : nullptr;
    // Freed as soon as the cursor is made, so the cursor must not go on using this block.
    if (data) MEM_free(data);
    if (!g.cursor) {
        std::fprintf(stderr, "OVSHAPES_Load - ovmouse.fsh IS MISSING OR DAMAGED.\n");
        ++g.missing;
        return;
    }
    FE_SetMatchCursor(g.cursor);
}

void* load_archive(int location, int* size) {
    char path[GAMEFILE_PATHSIZE];
    if (GAMEFILE_ArchivePath(path, sizeof path, location) != 0) return nullptr;
    std::string opened;
    // The native path is used for the messages only; the load takes the game's own path.
    if (!plat::native_path(path, &opened)) opened = path;
    void* data = FILE_tryloadwithsize(path, size, 0);
    if (!data) {
        std::fprintf(stderr, "OVSHAPES_Load - %s DID NOT LOAD.\n", opened.c_str());
    } else if (!BIG_whole(data, size_t(*size))) {
        // Cut short or garbled: named once here, and none of its entries is used.
        std::fprintf(stderr, "OVSHAPES_Load - %s is damaged (no whole archive).\n", opened.c_str());
        // The size is zeroed along with the pointer, so callers see the same as for an empty
        // archive and every lookup in it fails.
        MEM_free(data);
        data = nullptr;
        *size = 0;
    }
    return data;
}

} // namespace

int OVSHAPES_FaceId(int team, int player) {
    if (team < 0 || team > 1 || player < 0 || player >= 20) return NOFACE;
    const SetupPlayerEntry& e = gGameSetup.setup.team[team].entries[player];
    // Either of flag bits 22 and 23 is enough to deny the player a portrait.
    if (e.flags & (3u << 22)) return NOFACE;
    // The low 12 bits of the player record's first word: 0x5002A gives 0x02A, which is 42. Zero
    // means no portrait.
    const int id = int(DB_Get32(e.player) & 0xFFF);
    return id ? id : NOFACE;
}

// Returns how many shape files, fonts and cursors failed; missing portraits are not counted.
// Either archive may be null. Both stay the caller's and can be freed afterwards, as what is kept
// has been copied out or built into the groups.
int OVSHAPES_LoadFrom(const void* overlays, size_t overlaysSize, const void* faces, size_t facesSize) {
    OVSHAPES_Free();
    // OVSHAPES_Free leaves this count alone, so it is reset here.
    g.missing = 0;
    for (int k = 0; k < OVG_COUNT; ++k) g.groups[k] = gTexPageManager.NewGroup(kGroups[k].name, kGroups[k].flags);
    g.table = static_cast<const TexShapeEntry**>(MEM_alloc("OVSHAPES", OVSHAPES_SLOTS * int(sizeof(void*)), 0));
    // Nulls every slot, so OVSHAPES_Get gives null for a slot that is not filled later.
    if (g.table) std::memset(g.table, 0, OVSHAPES_SLOTS * sizeof(void*));
    build_group(OVG_COMN4, overlays, overlaysSize, {"common4.fsh", "ovconset.fsh", "cardbook.fsh"});
    stamp_page();
    build_group(OVG_COMN5, overlays, overlaysSize, {"common5.fsh", "ovfaces.fsh"});
    build_group(OVG_REPL, overlays, overlaysSize, {"replay.fsh"});
    build_group(OVG_NET, overlays, overlaysSize, {"network.fsh"});
    if (g.table) fill_table();
    load_logo(0, overlays, overlaysSize);
    load_logo(1, overlays, overlaysSize);
    ShowLoadingProgress(19);
    load_faces(faces, facesSize);
    ShowLoadingProgress(20);
    g.small = load_font(overlays, overlaysSize, FONT_SMALL_ROW);
    g.huge = load_font(overlays, overlaysSize, FONT_HUGE_ROW);
    GROVER_SetFont(g.small);
    load_cursor(overlays, overlaysSize);
    return g.missing;
}

int OVSHAPES_Load() {
    int overlaysSize = 0, facesSize = 0;
    // Both archives are held in memory together until the load is done. A failed one comes back
    // null with size 0, and the load goes on without it.
    void* overlays = load_archive(GAMEFILE_ARCHIVEBASE + 7, &overlaysSize);
    void* faces = load_archive(GAMEFILE_ARCHIVEBASE + 9, &facesSize);
    const int missing = OVSHAPES_LoadFrom(overlays, size_t(overlaysSize), faces, size_t(facesSize));
    if (overlays) MEM_free(overlays);
    if (faces) MEM_free(faces);
    return missing;
}

// Pointers are cleared as they are freed, so a second call finds nothing left. OVSHAPES_LoadFrom
// calls this before the first load too, when the fonts and the cursor are still null.
void OVSHAPES_Free() {
    for (CTexGroup*& grp : g.groups) {
        if (grp) gTexPageManager.FreeGroup(grp);
        grp = nullptr;
    }
    if (g.table) MEM_free(g.table);
    g.table = nullptr;
    for (Face& f : g.faces) {
        if (f.block) MEM_free(f.block);
        f = Face{};
    }
    if (g.defaultFace) MEM_free(g.defaultFace);
    if (g.faceBuffer) MEM_free(g.faceBuffer);
    g.defaultFace = g.faceBuffer = nullptr;
    g.defaultSize = g.faceReads = 0;
    GROVER_FreeFont(g.small);
    GROVER_FreeFont(g.huge);
    g.small = g.huge = nullptr;
    FE_DestroyCursor(g.cursor);
    g.cursor = nullptr;
}

void OVSHAPES_SetCursorShape(int n) {
    FE_SetCursorShape(g.cursor, n);
}

CCursor* OVSHAPES_Cursor() {
    return g.cursor;
}

// Null for a slot out of range, for one not filled, and before any load, so callers must check.
const TexShapeEntry* OVSHAPES_Get(int slot) {
    return g.table && slot >= 0 && slot < OVSHAPES_SLOTS ? g.table[slot] : nullptr;
}

CTexGroup* OVSHAPES_Group(int group) {
    return group >= 0 && group < OVG_COUNT ? g.groups[group] : nullptr;
}

GroverFont* OVSHAPES_SmallFont() {
    return g.small;
}

GroverFont* OVSHAPES_HugeFont() {
    return g.huge;
}

int OVSHAPES_FaceReads() {
    return g.faceReads;
}

void OVSHAPES_DrawFace(int team, int player, int frame) {
    // Draws only in replay mode 1, and only into frames 0 to 2.
    if (REPLAY_GetMode() != 1 || !g.faceBuffer || frame < 0 || frame > 2) return;
    const uint8_t* block = g.defaultFace;
    int size = g.defaultSize;
    for (const Face& f : g.faces)
        if (team >= 0 && f.team == team && f.player == player && f.block) block = f.block, size = f.size;
    if (!block || size <= 0) return;
    // The same rule as in unpack_entry: a size above zero means packed, otherwise the bytes are
    // copied plain. Both branches check against the buffer size before writing.
    const long unpacked = PACK_unpacksizebuf(block, size_t(size));
    long bytes;
    if (unpacked > 0) {
        if (unpacked > FACEBUF) return;
        bytes = PACK_unpackbuf(block, size_t(size), g.faceBuffer, FACEBUF);
        if (bytes == PACK_BAD) return;
    } else {
        if (size > FACEBUF) return;
        std::memcpy(g.faceBuffer, block, size_t(size));
        bytes = size;
    }
    // The shape lies inside the shared buffer, which the next call overwrites, so it must be drawn
    // before this call ends.
    SHAPEFILE* file = shape_file(g.faceBuffer, int(bytes));
    SHAPE* face = file ? SHAPE_get(file, 0) : nullptr;
    const TexShapeEntry* frameShape = OVSHAPES_Get(OVS_PRIM + frame);
    if (!face || !frameShape || !frameShape->group) return;
    CTexPage* page = frameShape->group->GetPage(frameShape->page);
    if (!page) return;
    const int pageSize = page->Size();
    // Adding 0.5 rounds to the nearest pixel: a product of 50.9999 gives 51, where plain
    // truncation would give 50 and shift the portrait.
    const int x = int(frameShape->left * float(pageSize) + 0.5f), y = int(frameShape->top * float(pageSize) + 0.5f);
    // All checks that can return come before the lock, so a locked page always reaches the unlock.
    if (!page->Lock()) return;
    // The clear is held to this frame: the page holds the other face frames
    // too, and the stars screen fills all three before it is drawn.
    page->SetClip(x, y, frameShape->Width(), frameShape->Height());
    page->SetColour(0);
    page->DrawShapeTransparent(face, 0, 0);
    page->Unlock();
}
