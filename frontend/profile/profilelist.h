// The profile list: the ten saved profiles of the running program, each in
// its card file "USER\krvcards\krvcards%03d.ncp" (the packed 1336-byte raw
// image), and the two match profiles, one per side. Loaded at start-up,
// handed to the match as match profiles (the saved ones wait packed), folded
// back after a completed match and written again on each entry of the front
// end.
#pragma once
#include "frontend/profile/profile.h"

#include <string>

struct GameSetupRecord;

// The card file's name of a slot (in the game folder's user folder); false
// when it does not fit.
bool CARDFILE_Name(int slot, char* out, int size);

// Reads a slot's card file. Status 0 done, 1 no such file, 2 unreadable or
// not a packed image of 1336 bytes.
class CCardFileReader {
  public:
    explicit CCardFileReader(int slot);
    ~CCardFileReader();
    int m_slot;
    int m_status = 1;
    void* m_data = nullptr; // the whole file, owned by the reader
    int m_length = 0;
};

// Writes a slot's card file whole, through the player files' write path.
// Status 0 done, 1 no data given, 2 the write failed (the old file stays;
// m_why says why).
class CCardFileWriter {
  public:
    CCardFileWriter(int slot, const void* data, int length);
    int m_slot;
    int m_status = 0;
    std::string m_path; // the file as written (native)
    std::string m_why;
};

class CProfileList {
  public:
    CProfileList();
    ~CProfileList();
    // A damaged card file is kept beside it as ".bad" and named in one
    // message; its slot stays free.
    void LoadAll();
    // A failed save is reported to the player once for all the cards.
    void SaveAll();
    void DeleteAll();
    // The program's exit (the same as DeleteAll).
    void FreeAll() { DeleteAll(); }
    CSavedProfile* CreateProfile(int slot, const char* name);
    void PackAll();
    void UnpackAll();
    // Folds the match profiles back into the saved ones after a match played
    // to its end (a guest becomes a new profile); rewrites the set-up's
    // profile words of a side that changed.
    void CommitMatch(GameSetupRecord& setup);
    CSavedProfile* GetSavedProfile(int slot);
    CMatchProfile* GetProfile(int side);
    void LoadMatchProfiles(int homeSlot, int awaySlot, const GameSetupRecord& setup);
    // Tracking on for a side with users and a profile, off without users
    // (the match's side user counts when none are given).
    void ActivateForMatch();
    void ActivateForMatch(int homeUsers, int awayUsers);
    void ApplyUnlocks();
    void SetCurrent(int slot) { m_current = slot; }
    int Current() const { return m_current; }
    bool IsEmpty() const;
    int FindFreeSlot() const;
    // 1 after LoadAll until the exit.
    int Loaded() const { return m_loaded; }

  private:
    CSavedProfile* m_saved[PROFILE_SLOTS] = {};
    CMatchProfile m_match[2];
    void* m_packed[PROFILE_SLOTS] = {};
    int m_packedLength[PROFILE_SLOTS] = {};
    int m_current = -1;
    int m_loaded = 0;
    bool m_blocked[PROFILE_SLOTS] = {}; // a damaged card that could not be moved aside

    void KeepDamagedCard(int slot);
};

extern CProfileList gProfileList;

// The front end's entry and leave: the users' counters back into their
// records, unpack, commit and save the profiles and clear the match options;
// on leaving for a match, the sides' match profiles, their slots into the
// set-up, the users' counters from their records, the unlocks, everything
// packed.
void FE_LoadProfiles();
void FE_StoreProfiles();
// A side's profile earns challenges only while users play that side: the
// match's users, once its records are made, decide.
void FE_ActivateProfiles();
