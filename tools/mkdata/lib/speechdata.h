// The speakers' data: event tables (.evt), speech bank headers, speech
// indexes (.idx) and the speech bank files of lines spoken by the speech
// synthesiser at build time.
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

// What the builder speaks names for: these teams and their players (empty:
// every team and rostered player of the league). Tests keep their trees
// small with it.
struct SpeechOptions {
    std::vector<int> teams;
    bool players = true; // false: the teams' names only
};

// One speaker's files: its event table, its speech index and its speech
// bank file.
struct SpeechFiles {
    Bytes evt, idx, big;
    // The words of each line piece and where its stream starts in big.
    std::vector<std::pair<std::string, uint32_t>> said;
};
// Every speaker: the commentators (English, German), the rink announcer and
// the local-language speakers (Swedish, French, Czech, Finnish).
struct SpeechSet {
    SpeechFiles pbp[2];
    SpeechFiles rink;
    SpeechFiles local[4];
};
constexpr int LOCAL_LANGUAGES[4] = {1, 4, 5, 3};

// Renders every line of the speakers' event tables, a name for every
// rostered player and every team, with the speech synthesiser. False with a
// message when the synthesiser or the sound processor is missing.
bool make_speech(SpeechSet* out, const SpeechOptions& options, std::string* error);

// The 16-bit samples of the stream that starts at offset in a speech bank
// file (empty when there is none there).
std::vector<int16_t> speech_stream_samples(const Bytes& big, uint32_t offset);

// The words of one line of a speaker's script as the builder speaks them:
// the text of each piece of event's lines (for listening checks).
std::vector<std::string> speech_line_texts(int event, int language);

// Every piece of the English commentators' and the announcer's lines as
// the banks hold it, one WAVE file each, and "lines.txt" listing the file,
// the speaker and the words (for the recogniser check).
bool write_speech_lines(const std::string& dir, std::string* error);

// "evente.evt"/"eventg.evt" and "audpbpe.idx"/"audpbpg.idx" in the sound
// archive; the speech bank files of rows 235 and 236; the rink announcer's
// and the local speakers' files.
bool build_speech(GameTree& tree, std::string* error, const SpeechOptions& options = {});

} // namespace mkdata
