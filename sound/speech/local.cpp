// The local-language speaker.
#include "sound/speech/local.h"

#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sound/game/aud.h"
#include "sound/game/internal.h"
#include "sound/speech/pbp.h"
#include "sound/speech/sched.h"
#include "sound/speech/speaker.h"

#include <cstring>

namespace {

struct Local {
    bool loaded = false;
    int db = 2;
    const LocalLanguage* language = nullptr;
    SpeakerFiles f;
    int keys[3] = {};
    int A = 0;
} l;

// The key's ids are fixed at 1 and 1, above the event number: 0x20B5 becomes 0x010120B5. Unused
// words stay 0, and values beyond the request's length are dropped.
void post(uint32_t event, std::initializer_list<int32_t> values) {
    uint32_t req[SPCH_REQWORDS] = {};
    req[0] = 0x01010000u | event;
    int i = 1;
    for (int32_t v : values)
        if (i < SPCH_REQWORDS) req[i++] = uint32_t(v);
    SPCH_postevent(req);
}

} // namespace

const LocalLanguage* LOCALPBP_Language(int language) {
    // French has no event table of its own: it speaks by the Swedish one.
    static const LocalLanguage swedish{"swedish.idx", "swedish.evt", 237}, finnish{"finnish.idx", "finnish.evt", 240},
        french{"french.idx", "swedish.evt", 238}, czech{"czech.idx", "czech.evt", 239};
    switch (language) {
    case 1: return &swedish;
    case 3: return &finnish;
    case 4: return &french;
    case 5: return &czech;
    default: return nullptr;
    }
}

// True does not mean loaded: mode 1 returns it without reading the files, so LOCALPBP_IsLoaded is
// the test for that. The index loads first, as its word 2 gives the bank count, then the events; a
// failure at either step goes through LOCALPBP_Free.
bool LOCALPBP_Init(int db, int mode) {
    if (l.loaded) return true;
    if (mode == 1) return true;
    const LocalLanguage* lang = LOCALPBP_Language(gGameSettings.language);
    if (!lang) return false;
    l = Local{};
    l.db = db;
    l.language = lang;
    bool indexed = SPEAKER_LoadIndex(&l.f, lang->index, "LOCALPBP_Init");
    int a = indexed ? SPEAKER_IndexWord(l.f, 2) : 0;
    // The count later drives the loop in LOCALPBP_LoadBanks, so a negative or huge one is refused
    // here.
    if (!indexed || a < 0 || a > 4096) {
        if (indexed) aud::message("LOCALPBP_Init - %s refused: bad bank count\n", lang->index);
        LOCALPBP_Free();
        return false;
    }
    l.A = a;
    if (!SPEAKER_LoadEvents(&l.f, lang->events, db, "LOCALPBP_Init")) {
        LOCALPBP_Free();
        return false;
    }
    l.loaded = true;
    return true;
}

// Rebuilds the bank table in a fixed order: the two teams, the arena, then the kind 2 banks from 0
// to A - 1. That is why LOCALPBP_BankCount answers A + 3, so 13 when A is 10.
void LOCALPBP_LoadBanks(int mode) {
    if (!l.loaded || mode != 0 || !l.f.index) return;
    const GameSetupRecord& s = gGameSetup.setup;
    // Kind 1 goes in the top byte: team 5 gives 0x01000005. The mask in the loop below strips it
    // again for SPEAKER_AddBank.
    l.keys[0] = 1 << 24 | int(s.team[0].word0 & 63);
    l.keys[1] = 1 << 24 | int(s.team[1].word0 & 63);
    l.keys[2] = 1 << 24 | (PBP_BothTeamsSpecial() ? 13 : s.homeTeam & 63);
    l.f.table.clear();
    for (int k : l.keys) SPEAKER_AddBank(&l.f, 1, k & 0xFFFFFF);
    for (int i = 0; i < l.A; ++i) SPEAKER_AddBank(&l.f, 2, i);
    SPEAKER_FinishBanks(&l.f);
}

void LOCALPBP_Free() {
    SPEAKER_Free(&l.f);
    l.loaded = false;
}

bool LOCALPBP_IsLoaded() { return l.loaded; }
// The comma runs SPCH_service first and then yields 0; -1 means nothing is loaded.
int LOCALPBP_Service() { return l.loaded ? (SPCH_service(l.db), 0) : -1; }

int LOCALPBP_Play(const SpeechPlayRecord* rec) {
    const SpeechBankEntry* e = SPEAKER_Entry(l.f, rec->bank);
    if (!e || !l.language) return -1;
    // The bank's audio start plus the record's offset within it; the same number is queued, logged
    // and returned.
    uint32_t offset = e->audio + uint32_t(rec->offset);
    // Local lines play at full volume whatever the play-by-play's setting.
    AUD_StreamQueueRow(0, l.language->row, offset);
    AUD_StreamSetVolume(0, 100);
    SPEECH_LogStart(rec->db, int(rec->key & 0xFFFF), offset);
    return int(offset);
}

int LOCALPBP_BankCount() { return l.loaded ? l.A + 3 : 0; }

int LOCALPBP_DbId() {
    if (!l.loaded) return -1;
    int a = 0, b = 0;
    SPCH_dbids(l.f.events, &a, &b);
    return b;
}

int LOCALPBP_BankKey(int entry) { return entry >= 0 && entry < 3 ? l.keys[entry] : -1; }
const char* LOCALPBP_LoadedIndexName() { return l.loaded ? l.language->index : ""; }
const char* LOCALPBP_LoadedEventsName() { return l.loaded ? l.language->events : ""; }

void LOCALPBP_PostEvent(int kindFlags, int typeBit, int home, int away) {
    post(0x2048, {kindFlags, typeBit, 0, home, away});
}

void LOCALPBP_PostEvent2() { post(0x20B5, {}); }

// Languages 1 and 3 drop to 0 in mode 3, while 4 and 5 ignore the mode.
int LOCALPBP_IntroCode() {
    switch (gGameSettings.language) {
    case 1: return gGameSettings.gameMode == 3 ? 0 : 2;
    case 3: return gGameSettings.gameMode == 3 ? 0 : 4;
    case 4: return 1;
    case 5: return 8;
    default: return 0;
    }
}
