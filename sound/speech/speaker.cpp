/*
 * Loads a speaker's index and event table into one SpeakerFiles, picks banks out of the index and
 * hands their headers on for relocation. The index must be loaded before the first
 * SPEAKER_AddBank, and SPEAKER_FinishBanks ends that stage by freeing it. A block that loads but
 * is then refused stays in the struct, so SPEAKER_Free is still owed after a false return.
 */
#include "sound/speech/speaker.h"

#include "sound/game/internal.h"
#include "sound/speech/evtdb.h"
#include "sys/mem/mem.h"

bool SPEAKER_LoadIndex(SpeakerFiles* s, const char* name, const char* who) {
    s->index = static_cast<uint8_t*>(SPEECH_LoadArchiveFile(name, &s->indexsize));
    if (!s->index) {
        aud::message("%s - %s is missing\n", who, name);
        return false;
    }
    if (const char* why = SPEECH_CheckIndex(s->index, size_t(s->indexsize)); *why) {
        aud::message("%s - %s refused: %s\n", who, name, why);
        return false;
    }
    return true;
}

bool SPEAKER_LoadEvents(SpeakerFiles* s, const char* name, int db, const char* who) {
    s->events = static_cast<uint8_t*>(SPEECH_LoadArchiveFile(name, &s->eventsize));
    if (!s->events) {
        aud::message("%s - %s is missing\n", who, name);
        return false;
    }
    if (!SPCH_registerdb(s->events, size_t(s->eventsize), db, name)) {
        aud::message("%s - %s refused\n", who, name);
        return false;
    }
    return true;
}

int SPEAKER_IndexWord(const SpeakerFiles& s, int w) {
    // Word w needs 4 * (w + 1) bytes, and word 0 must be at least w: word 3 needs 16 bytes and a
    // first word of 3 or more.
    if (!s.index || s.indexsize < 4 * (w + 1)) return 0;
    auto u32 = [&](int at) {
        const uint8_t* p = s.index + at;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    return u32(0) >= uint32_t(w) ? int(u32(4 * w)) : 0;
}

void SPEAKER_AddBank(SpeakerFiles* s, int kind, int id) {
    SpeechBankEntry e{nullptr, -1, 0, nullptr};
    SPEECH_FindSample(s->index, size_t(s->indexsize), kind, id, &e);
    s->table.push_back(e);
}

void SPEAKER_FinishBanks(SpeakerFiles* s) {
    SPEECH_RelocateHeaders(&s->relocated, s->table.data(), int(s->table.size()));
    MEM_free(s->index);
    s->index = nullptr;
}

const SpeechBankEntry* SPEAKER_Entry(const SpeakerFiles& s, int bank) {
    const SpeechBankEntry* found = nullptr;
    // The bank index is compared with len. The loop runs on after a match, so the last one wins.
    for (const SpeechBankEntry& b : s.table)
        if (b.header && b.len == bank) found = &b;
    return found;
}

void SPEAKER_Free(SpeakerFiles* s) {
    for (uint8_t* block : {s->events, s->index, s->relocated})
        if (block) MEM_free(block);
    s->events = s->index = s->relocated = nullptr;
    s->table.clear();
}
