// The local-language speaker.
#include "sound/speech/local.h"

#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sound/game/aud.h"
#include "sound/game/internal.h"
#include "sound/speech/pbp.h"
#include "sound/speech/sched.h"
#include "sys/mem/mem.h"

#include <cstring>
#include <vector>

namespace {

struct Local {
    bool loaded = false;
    int db = 2;
    const LocalLanguage* language = nullptr;
    uint8_t* events = nullptr;
    int eventsize = 0;
    uint8_t* index = nullptr;
    int indexsize = 0;
    uint8_t* relocated = nullptr;
    std::vector<SpeechBankEntry> table;
    int keys[3] = {};
    int A = 0;
} l;

uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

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

bool LOCALPBP_Init(int db, int mode) {
    if (l.loaded) return true;
    if (mode == 1) return true;
    const LocalLanguage* lang = LOCALPBP_Language(gGameSettings.language);
    if (!lang) return false;
    l = Local{};
    l.db = db;
    l.language = lang;
    l.index = static_cast<uint8_t*>(SPEECH_LoadArchiveFile(lang->index, &l.indexsize));
    const char* why = l.index ? SPEECH_CheckIndex(l.index, size_t(l.indexsize)) : "missing";
    int a = *why ? 0 : int(u32(l.index) >= 2 ? u32(l.index + 8) : 0);
    if (*why || a < 0 || a > 4096) {
        aud::message("LOCALPBP_Init - %s refused: %s\n", lang->index, *why ? why : "bad bank count");
        LOCALPBP_Free();
        return false;
    }
    l.A = a;
    l.events = static_cast<uint8_t*>(SPEECH_LoadArchiveFile(lang->events, &l.eventsize));
    if (!l.events || !SPCH_registerdb(l.events, size_t(l.eventsize), db, lang->events)) {
        aud::message("LOCALPBP_Init - %s refused\n", lang->events);
        LOCALPBP_Free();
        return false;
    }
    l.loaded = true;
    return true;
}

void LOCALPBP_LoadBanks(int mode) {
    if (!l.loaded || mode != 0 || !l.index) return;
    const GameSetupRecord& s = gGameSetup.setup;
    l.keys[0] = 1 << 24 | int(s.team[0].word0 & 63);
    l.keys[1] = 1 << 24 | int(s.team[1].word0 & 63);
    l.keys[2] = 1 << 24 | (PBP_BothTeamsSpecial() ? 13 : s.homeTeam & 63);
    l.table.clear();
    auto add = [](int kind, int id) {
        SpeechBankEntry e{nullptr, -1, 0, nullptr};
        SPEECH_FindSample(l.index, size_t(l.indexsize), kind, id, &e);
        l.table.push_back(e);
    };
    for (int k : l.keys) add(1, k & 0xFFFFFF);
    for (int i = 0; i < l.A; ++i) add(2, i);
    SPEECH_RelocateHeaders(&l.relocated, l.table.data(), int(l.table.size()));
    MEM_free(l.index);
    l.index = nullptr;
}

void LOCALPBP_Free() {
    if (l.events) MEM_free(l.events);
    if (l.index) MEM_free(l.index);
    if (l.relocated) MEM_free(l.relocated);
    l.events = l.index = l.relocated = nullptr;
    l.table.clear();
    l.loaded = false;
}

bool LOCALPBP_IsLoaded() { return l.loaded; }
int LOCALPBP_Service() { return l.loaded ? (SPCH_service(l.db), 0) : -1; }

int LOCALPBP_Play(const SpeechPlayRecord* rec) {
    const SpeechBankEntry* e = nullptr;
    for (const SpeechBankEntry& b : l.table)
        if (b.header && b.len == rec->bank) e = &b;
    if (!e || !l.language) return -1;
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
    SPCH_dbids(l.events, &a, &b);
    return b;
}

int LOCALPBP_BankKey(int entry) { return entry >= 0 && entry < 3 ? l.keys[entry] : -1; }
const char* LOCALPBP_LoadedIndexName() { return l.loaded ? l.language->index : ""; }
const char* LOCALPBP_LoadedEventsName() { return l.loaded ? l.language->events : ""; }

void LOCALPBP_PostEvent(int kindFlags, int typeBit, int home, int away) {
    post(0x2048, {kindFlags, typeBit, 0, home, away});
}

void LOCALPBP_PostEvent2() { post(0x20B5, {}); }

int LOCALPBP_IntroCode() {
    switch (gGameSettings.language) {
    case 1: return gGameSettings.gameMode == 3 ? 0 : 2;
    case 3: return gGameSettings.gameMode == 3 ? 0 : 4;
    case 4: return 1;
    case 5: return 8;
    default: return 0;
    }
}
