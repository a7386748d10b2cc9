// What every speaker of the speech system holds: its event table, its
// speech index until the banks are picked, and its bank table with the
// relocated headers.
#pragma once
#include "sound/speech/pbp.h"

#include <cstdint>
#include <vector>

struct SpeakerFiles {
    uint8_t* events = nullptr;
    int eventsize = 0;
    uint8_t* index = nullptr;
    int indexsize = 0;
    uint8_t* relocated = nullptr;
    std::vector<SpeechBankEntry> table;
};

// Loads the speech index and checks it; loads the event table and registers
// it under db. False (reported as who's) when missing or refused.
bool SPEAKER_LoadIndex(SpeakerFiles* s, const char* name, const char* who);
bool SPEAKER_LoadEvents(SpeakerFiles* s, const char* name, int db, const char* who);
// Word w of the speech index's header (0 when the header holds fewer words).
int SPEAKER_IndexWord(const SpeakerFiles& s, int w);
// Appends the index's bank (kind, id), an empty entry when it has none.
void SPEAKER_AddBank(SpeakerFiles* s, int kind, int id);
// Relocates and registers the table's headers and frees the index.
void SPEAKER_FinishBanks(SpeakerFiles* s);
// The entry registered as bank index bank, null for none.
const SpeechBankEntry* SPEAKER_Entry(const SpeakerFiles& s, int bank);
void SPEAKER_Free(SpeakerFiles* s);
