// The commentator's data: event tables (.evt), speech bank headers, speech
// indexes (.idx) and the speech bank file of formant-synthesised phrases.
#pragma once

#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/sound.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mkdata {

struct EvtCondition {
    int value = 0;       // request word 1..19, 254 set agreement, 255 match it
    int report = 255;    // parameter descriptor index, 255 none
    uint32_t allowed = 0xFFFFFFFF;
};
struct EvtSlot {
    int bank = 0; // bank key
    int word = 0;
    int choice = 0;
    std::vector<EvtCondition> conditions;
};
struct EvtVariant {
    int weightcode = 1;
    int care = 0, wanted = 0, mode = 0;
    std::vector<EvtSlot> slots;
};
struct EvtParam {
    int code, word, kind;
};
struct EvtEventDesc {
    int number;
    int lifetime = 0, priority = 10, repeat = 0, chance = 100, flags = 0;
    std::vector<EvtParam> params;
    std::vector<EvtVariant> variants;
    uint32_t conditionword = 0; // with flag bit 3
    std::vector<int> masks;     // one per variant
    std::vector<int> followups; // with flag bit 4
};
struct EvtTableDesc {
    int ida = 0, idb = 0;
    int shortlimit = 0, calm = 0;
    std::vector<EvtEventDesc> events;
};
Bytes evt_table(const EvtTableDesc& t);

struct BankHeaderDesc {
    int key = 1, subid = 0;
    int attrs = 0;
    std::vector<uint16_t> descriptors; // position << 13 | tag
    int partitions = 0;                // 0: not partitioned
    int ring = 0;
    int unit = 0;
    int total = 0; // group length in units
    int groups = 0xFFFF;
    // Start in units, or 0x8000 | target for an alias.
    std::vector<uint16_t> samples;
    std::vector<std::vector<uint8_t>> attributes; // per sample, attrs bytes (255 padded)
    std::vector<std::vector<int>> members;         // per group, its samples
};
Bytes bank_header(const BankHeaderDesc& b);

struct IndexEntry {
    int kind, id;
    Bytes header;
    uint32_t audio;
};
// Sorted by key; words[1..20] the speaker's counts, word 0 their number.
Bytes speech_index(const std::vector<uint32_t>& words, std::vector<IndexEntry> entries);

// A spoken-sounding phrase of formant-synthesised syllables, distinct per
// number: 16-bit mono at 22,050 Hz.
std::vector<int16_t> speech_phrase(int number);
// The peak of every phrase and how hard it is pressed towards it. Heard at
// the commentator's channel level over a goal's roar and horn, the mix stays
// below full scale.
constexpr double SPEECH_PEAK = 20000.0;
constexpr double SPEECH_PRESS = 6.0;

// The number of phrases of the generated commentator and the event numbers
// its table answers (0..SPEECH_EVENTS-1), each with one phrase.
constexpr int SPEECH_PHRASES = 24;
constexpr int SPEECH_EVENTS = 256;
// The generated commentator: one generic bank (kind 2, id 0, key 1) of the
// phrases, attribute 0 = phrase number, each event speaking phrase
// number % SPEECH_PHRASES. Offsets of each phrase's stream in the file.
struct SpeechData {
    Bytes evt, idx, big;
    std::vector<uint32_t> offsets;
};
SpeechData speech_data(int language);

// A speaker of the same make: its phrases spoken from voice number on, its
// index words (word 1 first) and the event numbers its table answers under
// its two id bytes.
// Bank keys are shared by all speakers: each speaker's bank has its own.
struct SpeakerDesc {
    int voice = 0;
    int bankkey = 1;
    int ida = 0, idb = 0;
    std::vector<uint32_t> words;
    std::vector<int> events;
};
SpeechData speaker_data(const SpeakerDesc& d);
// The rink announcer ("revente.evt", "audrinke.idx", row 234): events
// 0xE000-0xE016 under ids 7/7, phrase number - RINK_VOICE = event % 24.
constexpr int RINK_VOICE = 40;
SpeechData rink_data();
// A local-language speaker (events 0x2048 and 0x20B5 under ids 1/1).
constexpr int LOCAL_VOICE = 60;
SpeechData local_data(int language);

// "evente.evt"/"eventg.evt" and "audpbpe.idx"/"audpbpg.idx" in the sound
// archive; the speech bank files of rows 235 and 236; the rink announcer's
// and the local speakers' files.
bool build_speech(GameTree& tree, std::string* error);

} // namespace mkdata
