/*
 * Keeps each saved profile in one of two forms, a live object in m_saved or a packed image in
 * m_packed, and moves its data between card files, the two match copies and the game set-up.
 * Leaving for a match copies the chosen profiles into m_match and then packs the saved ones.
 * Coming back unpacks them, folds the match earnings in and writes the cards. Code that looks at
 * m_saved therefore has to run while the list is unpacked, because a packed slot looks empty
 * there.
 */
#include "frontend/profile/profilelist.h"

#include "frontend/profile/challenge.h"
#include "frontend/profile/counters.h"
#include "frontend/services.h"
#include "match/tuning/tuning.h"
#include "platform/fs/fs.h"
#include "platform/fs/playerfile.h"
#include "shell/gamefile/gamefile.h"
#include "shell/league/setup.h"
#include "shell/options/options.h"
#include "shell/text/text.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"
#include "sys/pack/pack.h"

#include <cstdio>
#include <cstring>
#include <string>

CProfileList gProfileList;

namespace {

// A card file is a 5-byte header and the packed image, far below this; a
// larger file is not one.
constexpr int kLargestCardFile = 1 << 16;

bool folder(char* out, int size) {
    return GAMEFILE_FolderPath(out, size, 2, 0) == 0;
}

// Returns a reference so that CommitMatch can write a guest's new slot straight into the set-up.
int32_t& profile_word(GameSetupRecord& setup, int side) {
    return side == 0 ? setup.word3456 : setup.word3460;
}

} // namespace

// Nothing is put between the folder and "krvcards", so the folder path must already end with its
// separator. Slot 3 gives the folder followed by krvcards\krvcards003.ncp.
bool CARDFILE_Name(int slot, char* out, int size) {
    char base[512];
    if (!folder(base, sizeof base)) return false;
    const int n = std::snprintf(out, size_t(size), "%skrvcards\\krvcards%03d.ncp", base, slot);
    // snprintf returns the length the whole name needs, so a result equal to size already means a
    // cut name: the ending zero had no room.
    return n > 0 && n < size;
}

CCardFileReader::CCardFileReader(int slot) : m_slot(slot) {
    char name[600];
    if (!CARDFILE_Name(slot, name, sizeof name) || !GAMEFILE_Exists(name)) {
        m_status = 1;
        return;
    }
    // Set ahead of the checks, so that every early return below reports an unreadable card; only
    // the trial unpack at the end turns it into 0.
    m_status = 2;
    const int size = FILE_trysize(name);
    if (size <= 0 || size > kLargestCardFile) return;
    m_data = FILE_tryloadwithsize(name, &m_length, 0);
    if (!m_data || PACK_unpacksizebuf(m_data, size_t(m_length)) != PROFILE_IMAGESIZE) return;
    // The packed data must unpack to a whole image within its bounds.
    auto* image = static_cast<uint8_t*>(MEM_alloc("TEMP_PROF", PROFILE_IMAGESIZE, 0));
    if (!image) return;
    if (PACK_unpackbuf(m_data, size_t(m_length), image, PROFILE_IMAGESIZE) == PROFILE_IMAGESIZE) m_status = 0;
    MEM_free(image);
}

CCardFileReader::~CCardFileReader() {
    if (m_data) MEM_free(m_data);
}

// The whole write happens in the constructor, so the caller may free data as soon as the writer
// exists.
CCardFileWriter::CCardFileWriter(int slot, const void* data, int length) : m_slot(slot) {
    if (!data || length <= 0) {
        m_status = 1;
        return;
    }
    char base[512], sub[600], name[600];
    if (!folder(base, sizeof base) || !CARDFILE_Name(slot, name, sizeof name)) {
        m_status = 2;
        return;
    }
    std::snprintf(sub, sizeof sub, "%skrvcards", base);
    // The outer folder comes first, since krvcards is created inside it.
    if (plat::file_attributes(base) == plat::FILE_ATTR_INVALID) plat::create_directory(base);
    if (plat::file_attributes(sub) == plat::FILE_ATTR_INVALID) plat::create_directory(sub);
    m_path = plat::player_file_native_name(name);
    m_status = plat::save_player_file(name, data, size_t(length), &m_why) ? 0 : 2;
}

CProfileList::CProfileList() {
    for (int side = 0; side < 2; ++side) {
        m_match[side].m_slot = side;
        m_match[side].m_block.side = side;
    }
}

CProfileList::~CProfileList() {
    // The packed images lived in the memory pool, which is gone by now.
    for (void*& p : m_packed) p = nullptr;
    DeleteAll();
}

// A missing file leaves its slot as it was; a file that fails the reader's checks or the profile's
// own goes to KeepDamagedCard. The current slot, if still -1, becomes the lowest one loaded.
void CProfileList::LoadAll() {
    for (int slot = 0; slot < PROFILE_SLOTS; ++slot) {
        CCardFileReader reader(slot);
        if (reader.m_status == 1) continue;
        CSavedProfile* profile = nullptr;
        if (reader.m_status == 0) {
            profile = new CSavedProfile(slot, reader.m_data, reader.m_length);
            if (!profile->Valid()) {
                delete profile;
                profile = nullptr;
            }
        }
        if (!profile) {
            KeepDamagedCard(slot);
            continue;
        }
        delete m_saved[slot];
        m_saved[slot] = profile;
        if (m_current == -1) m_current = slot;
    }
    m_loaded = 1;
}

void CProfileList::KeepDamagedCard(int slot) {
    // Never overwritten silently: the damaged card goes aside for the
    // player, and its slot is free as on a fresh machine.
    char name[600];
    if (!CARDFILE_Name(slot, name, sizeof name)) return;
    // Taken before the file is moved, so the message can name the place where it was found.
    const std::string opened = plat::player_file_native_name(name);
    const std::string aside = plat::keep_damaged_file(name);
    if (aside.empty()) {
        // Left where it is, it must not be written over either.
        m_blocked[slot] = true;
        std::fprintf(stderr,
                     "CProfileList - the card file %s is damaged and cannot be moved aside; it is left as it is\n",
                     opened.c_str());
        return;
    }
    std::fprintf(stderr, "CProfileList - the card file %s is damaged; it is kept as %s and its slot is free\n",
                 opened.c_str(), aside.c_str());
}

void CProfileList::SaveAll() {
    int failed = 0;
    std::string first, why;
    for (CSavedProfile* p : m_saved) {
        // A blocked slot still has its damaged file in place, and writing here would replace it.
        if (!p || m_blocked[p->m_slot]) continue;
        int length = 0;
        void* packed = p->Pack(&length);
        CCardFileWriter writer(p->m_slot, packed, length);
        if (packed) MEM_free(packed);
        // The comma joins both assignments under the one if, so path and reason stay those of the
        // first failure. With three failures the message names the first and adds "(and 2 more
        // card files)".
        if (writer.m_status == 2 && failed++ == 0) first = writer.m_path, why = writer.m_why;
    }
    // One message for the lot: a full disk fails every card alike.
    if (failed > 1) why += " (and " + std::to_string(failed - 1) + " more card files)";
    if (failed) plat::report_player_file_failure("CProfileList", first, why);
}

void CProfileList::DeleteAll() {
    for (CSavedProfile*& p : m_saved) {
        delete p;
        p = nullptr;
    }
    for (int slot = 0; slot < PROFILE_SLOTS; ++slot) {
        if (m_packed[slot]) MEM_free(m_packed[slot]);
        m_packed[slot] = nullptr;
    }
    m_loaded = 0;
}

// The list owns the new profile. A taken slot is refused rather than replaced, and the -1 that
// FindFreeSlot gives when nothing is free also yields null.
CSavedProfile* CProfileList::CreateProfile(int slot, const char* name) {
    if (slot < 0 || slot >= PROFILE_SLOTS || m_saved[slot]) return nullptr;
    auto* p = new CSavedProfile(slot);
    p->SetName(name);
    p->AssignUniqueId();
    m_saved[slot] = p;
    return p;
}

// Deletes the live objects, so a pointer from GetSavedProfile must not be kept across this call.
void CProfileList::PackAll() {
    for (int slot = 0; slot < PROFILE_SLOTS; ++slot) {
        if (m_packed[slot]) MEM_free(m_packed[slot]);
        m_packed[slot] = nullptr;
        m_packedLength[slot] = 0;
        if (!m_saved[slot]) continue;
        m_packed[slot] = m_saved[slot]->Pack(&m_packedLength[slot]);
        delete m_saved[slot];
        m_saved[slot] = nullptr;
    }
}

void CProfileList::UnpackAll() {
    for (int slot = 0; slot < PROFILE_SLOTS; ++slot) {
        // Without a packed image the live profile stays untouched, so calling this before anything
        // was packed, or twice in a row, does no harm.
        if (!m_packed[slot]) continue;
        auto* p = new CSavedProfile(slot, m_packed[slot], m_packedLength[slot]);
        if (p->Valid()) {
            delete m_saved[slot];
            m_saved[slot] = p;
        } else {
            delete p;
        }
        MEM_free(m_packed[slot]);
        m_packed[slot] = nullptr;
        m_packedLength[slot] = 0;
    }
}

// The resets at the end of the loop run for both sides whether or not anything was folded back, so
// a second call finds PROFILE_NONE and adds nothing twice.
void CProfileList::CommitMatch(GameSetupRecord& setup) {
    // The low two bits give 0-3, which matches the four challenge blocks of a saved profile.
    const int difficulty = int(setup.rules & 3);
    for (int side = 0; side < 2; ++side) {
        CMatchProfile& m = m_match[side];
        if (setup.savedFileState == 0 && m.m_profileSlot != PROFILE_NONE) {
            CSavedProfile* saved = nullptr;
            if (m.m_profileSlot == PROFILE_GUEST) {
                const int slot = FindFreeSlot();
                saved = CreateProfile(slot, m.m_name);
                m_current = slot;
                m.m_profileSlot = slot;
                profile_word(setup, side) = slot;
            } else {
                saved = GetSavedProfile(m.m_profileSlot);
            }
            if (saved) {
                ChallengeBlock& b = saved->m_blocks[difficulty];
                // The block is replaced whole, not merged; the blocks of the other three
                // difficulties stay as they were.
                b = m.m_block;
                // Only the match's gain is passed on: a copy that started at 2000 and ended at
                // 2600 adds 600.
                saved->AddPoints(m.m_points - m.m_pointsAtStart);
                for (int card = 0; card < PROFILE_CARDS; ++card)
                    for (int kind = 0; kind < PROFILE_KINDS; ++kind)
                        for (int n = m.m_cardUses[card][kind]; n > 0; --n) saved->UseCard(card, kind);
            }
        }
        m.ClearCardUses();
        m.SetTracking(0);
        m.SetProfileSlot(PROFILE_NONE);
    }
}

CSavedProfile* CProfileList::GetSavedProfile(int slot) {
    return slot >= 0 && slot < PROFILE_SLOTS ? m_saved[slot] : nullptr;
}

CMatchProfile* CProfileList::GetProfile(int side) {
    return side == 0 || side == 1 ? &m_match[side] : nullptr;
}

void CProfileList::LoadMatchProfiles(int homeSlot, int awaySlot, const GameSetupRecord& setup) {
    const int slots[2] = {homeSlot, awaySlot};
    for (int side = 0; side < 2; ++side) {
        CMatchProfile& m = m_match[side];
        m.m_slot = side;
        m.m_block.side = side;
        if (slots[side] == PROFILE_GUEST)
            m.LoadGuest(TXT_Get(0, 2817));
        else
            m.LoadFromSaved(GetSavedProfile(slots[side]), int(setup.rules & 3), setup);
        // The slot is recorded only after loading, and a slot without a saved profile then falls
        // back to PROFILE_NONE, so later checks need to test just that one value.
        m.SetProfileSlot(slots[side]);
        if (slots[side] != PROFILE_GUEST && !GetSavedProfile(slots[side])) m.SetProfileSlot(PROFILE_NONE);
        // Written again because loading can replace the block, a guest's being cleared.
        m.m_block.side = side;
    }
    // A new match: the trackers' totals start again from nothing.
    CHAL_StartMatch();
}

void CProfileList::ActivateForMatch() {
    ActivateForMatch(USER_GetSideUserCount(0), USER_GetSideUserCount(1));
}

// No users wins over having a profile. A side with users but no profile keeps the tracking value
// it had.
void CProfileList::ActivateForMatch(int homeUsers, int awayUsers) {
    const int users[2] = {homeUsers, awayUsers};
    for (int side = 0; side < 2; ++side) {
        CMatchProfile& m = m_match[side];
        if (users[side] == 0)
            m.SetTracking(0);
        else if (m.m_profileSlot != PROFILE_NONE)
            m.SetTracking(1);
    }
}

// All flags are cleared before either side is looked at, so an option is on when at least one side
// has it: home 1 and away 0 gives 1. A guest's flags count too, as only PROFILE_NONE is left out.
void CProfileList::ApplyUnlocks() {
    for (int i = 0; i < PROFILE_UNLOCKS; ++i) gGameOptionFlags.Set(i, 0);
    for (int i = 0; i < PROFILE_UNLOCKS; ++i)
        for (const CMatchProfile& m : m_match)
            if (m.m_profileSlot != PROFILE_NONE && m.m_unlocks[i] == 1) gGameOptionFlags.Set(i, 1);
}

bool CProfileList::IsEmpty() const {
    for (const CSavedProfile* p : m_saved)
        if (p) return false;
    return true;
}

// Gives the lowest slot that is neither in use nor blocked. Call it only while the profiles are
// unpacked, or occupied slots are taken for free ones.
int CProfileList::FindFreeSlot() const {
    for (int slot = 0; slot < PROFILE_SLOTS; ++slot)
        if (!m_saved[slot] && !m_blocked[slot]) return slot;
    return -1;
}

// Unpacking must come before CommitMatch, which looks up its targets among the live profiles, and
// saving after it, so that the cards include the match's earnings.
void FE_LoadProfiles() {
    PROFCOUNT_WriteBack(gGameSetup.setup);
    gProfileList.UnpackAll();
    gProfileList.CommitMatch(gGameSetup.setup);
    gProfileList.SaveAll();
    for (int i = 0; i < PROFILE_UNLOCKS; ++i) gGameOptionFlags.Set(i, 0);
}

void FE_ActivateProfiles() {
    gProfileList.ActivateForMatch();
}

int FE_CelebrationChoice(int side, int row) {
    const CMatchProfile* p = gProfileList.GetProfile(side);
    return p ? p->GetCelebration(row) : 0;
}

void FE_StoreProfiles() {
    GameSetupRecord& s = gGameSetup.setup;
    int home = PROFILE_NONE, away = PROFILE_NONE;
    // When noScan is set both sides stay at PROFILE_NONE, so the match runs without profiles and
    // ApplyUnlocks leaves every option off.
    if (s.noScan == 0) {
        home = gProfileList.GetProfile(0)->m_profileSlot;
        away = gProfileList.GetProfile(1)->m_profileSlot;
    }
    gProfileList.LoadMatchProfiles(home, away, s);
    PROFCOUNT_Activate(s);
    s.word3456 = home;
    s.word3460 = away;
    gProfileList.ApplyUnlocks();
    // Packing comes last because LoadMatchProfiles still reads the live saved profiles, which this
    // call deletes.
    gProfileList.PackAll();
}
