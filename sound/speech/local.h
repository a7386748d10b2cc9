// The local-language speaker: with Swedish, Finnish, French or Czech
// commentary, a third speaker (database 2) adds the match introduction and
// the arena line in that language, on the play-by-play's stream channel 0.
#pragma once
#include <cstdint>

struct SpeechPlayRecord;

// The files of a language (null for a language without a local speaker).
struct LocalLanguage {
    const char* index;
    const char* events;
    int row; // the speech file's game file row
};
const LocalLanguage* LOCALPBP_Language(int language);

// True when a local speaker is loaded or not wanted (mode 1); false for a
// language without one or missing files.
bool LOCALPBP_Init(int db, int mode);
void LOCALPBP_LoadBanks(int mode);
void LOCALPBP_Free();
bool LOCALPBP_IsLoaded();
int LOCALPBP_Service();
int LOCALPBP_Play(const SpeechPlayRecord* rec);
int LOCALPBP_BankCount();
int LOCALPBP_DbId();
// The bank keys (kind << 24 | id) of the table's first three entries (tests).
int LOCALPBP_BankKey(int entry);
const char* LOCALPBP_LoadedIndexName();
const char* LOCALPBP_LoadedEventsName();

// The match introduction and the arena line.
void LOCALPBP_PostEvent(int kindFlags, int typeBit, int home, int away);
void LOCALPBP_PostEvent2();
// The introduction's language code: Swedish 2, Finnish 4 (0 in "Current
// Mode" 3), French 1, Czech 8, others 0.
int LOCALPBP_IntroCode();
