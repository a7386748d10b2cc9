/*
 * Turns commentary scripts into spoken game data: an event table, a bank index and one audio file
 * for each speaker. Each script line is split into fixed texts and slots for names, teams, numbers
 * or choices; the texts are synthesised into phrase banks, and the slots refer to banks by key.
 * The banks are then laid end to end in the audio file while their headers go into the index, so
 * keys, sample order and offsets must agree across all three outputs. The finished set goes into
 * the game tree, or is read back from its audio file and written as WAV files for listening.
 */
#include "tools/mkdata/lib/speechdata.h"

#include "tools/mkdata/lib/league.h"
#include "tools/mkdata/lib/speechlines.h"
#include "tools/mkdata/lib/speechsynth.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>

namespace mkdata {

namespace {

// Appends integers low byte first, except be16, which puts the high byte first. Padding counts
// from the start of the buffer, so blocks that begin on a multiple of four keep their inner
// offsets divisible by four.
struct Writer {
    Bytes b;
    void u8(int v) { b.push_back(uint8_t(v)); }
    void u16(int v) { u8(v & 0xFF), u8(v >> 8 & 0xFF); }
    void be16(int v) { u8(v >> 8 & 0xFF), u8(v & 0xFF); }
    void u32(uint32_t v) { u16(int(v & 0xFFFF)), u16(int(v >> 16)); }
    void pad() {
        while (b.size() % 4) u8(0);
    }
    // Overwrites two bytes reserved earlier, for offsets known only once the data behind them is
    // placed.
    void at16(size_t pos, int v) { b[pos] = uint8_t(v & 0xFF), b[pos + 1] = uint8_t(v >> 8 & 0xFF); }
};


} // namespace

// Lays out a 24-byte header, a table of event offsets and then the events, each with its variants
// and their slots. Offsets are reserved as zeros and patched when their target is reached. They
// count in units of four bytes, which is why each block is padded before the next starts.
Bytes evt_table(const EvtTableDesc& t) {
    Writer w;
    w.u8(3), w.u8(8);
    for (int i = 0; i < 6; ++i) w.u8(0);
    w.u8(t.ida), w.u8(t.idb);
    for (int i = 0; i < 6; ++i) w.u8(0);
    w.u16(int(t.events.size())), w.u16(0), w.u16(t.shortlimit), w.u16(t.calm);
    size_t table = w.b.size();
    for (size_t i = 0; i < t.events.size(); ++i) w.u16(0);
    w.pad();
    for (size_t n = 0; n < t.events.size(); ++n) {
        const EvtEventDesc& ev = t.events[n];
        size_t start = w.b.size();
        // Counted from the start of the table file: an event at byte 64 is stored as 16.
        w.at16(table + 2 * n, int(start / 4));
        w.u16(ev.number), w.u16(ev.lifetime), w.u16(ev.priority), w.u8(int(ev.variants.size())),
            w.u8(int(ev.params.size())), w.u8(ev.repeat), w.u8(ev.chance), w.u8(ev.flags), w.u8(0);
        size_t offsets = w.b.size();
        for (size_t v = 0; v < ev.variants.size(); ++v) w.u16(0);
        w.pad();
        for (const EvtParam& p : ev.params) w.u8(p.code), w.u8(p.word), w.u8(p.kind);
        w.pad();
        // The condition word and the masks exist in the file only when flag 8 is set. There is one
        // mask per variant, and a variant without one gets 0.
        if (ev.flags & 8) {
            w.u32(ev.conditionword);
            for (size_t v = 0; v < ev.variants.size(); ++v) w.u16(v < ev.masks.size() ? ev.masks[v] : 0);
            w.pad();
        }
        // The follow-up list is likewise written only under its flag, so filling followups without
        // setting 16 has no effect.
        if (ev.flags & 16) {
            w.u8(int(ev.followups.size())), w.u8(0);
            for (int f : ev.followups) w.u16(f);
            w.pad();
        }
        for (size_t v = 0; v < ev.variants.size(); ++v) {
            const EvtVariant& var = ev.variants[v];
            size_t vs = w.b.size();
            // Variant offsets are relative to their event, not to the file.
            w.at16(offsets + 2 * v, int((vs - start) / 4));
            // Slot count and mode share a byte, with the mode in the low two bits: three slots in
            // mode 1 give 13.
            w.u8(var.weightcode), w.u8(var.care), w.u8(var.wanted), w.u8(int(var.slots.size()) << 2 | var.mode);
            size_t slotoffs = w.b.size();
            for (size_t s = 0; s < var.slots.size(); ++s) w.u8(0);
            w.pad();
            for (size_t s = 0; s < var.slots.size(); ++s) {
                const EvtSlot& sl = var.slots[s];
                // Slot offsets are single bytes relative to the variant. A slot takes 32 bytes, so
                // with three slots the 4-byte head and padded offsets fill 8 bytes and the slots
                // are stored as 2, 10 and 18.
                w.b[slotoffs + s] = uint8_t((w.b.size() - vs) / 4);
                w.u16(sl.bank), w.u8(sl.word), w.u8(sl.choice), w.u8(int(sl.conditions.size())), w.u8(0), w.u8(0),
                    w.u8(0);
                // A slot has room for exactly four conditions, stored as columns: all values, then
                // all reports, then all masks. Unused places get 0, 255 and 0.
                for (int j = 0; j < 4; ++j) w.u8(j < int(sl.conditions.size()) ? sl.conditions[size_t(j)].value : 0);
                for (int j = 0; j < 4; ++j)
                    w.u8(j < int(sl.conditions.size()) ? sl.conditions[size_t(j)].report : 255);
                for (int j = 0; j < 4; ++j)
                    w.u32(j < int(sl.conditions.size()) ? sl.conditions[size_t(j)].allowed : 0);
            }
        }
    }
    return w.b;
}

// Optional parts follow the sample list in a fixed order, and each one's presence shows in the
// fixed fields before it. The sample count is stored in one byte.
Bytes bank_header(const BankHeaderDesc& b) {
    Writer w;
    int n = int(b.samples.size());
    w.u16(b.key), w.u16(b.subid);
    // One byte packs the attribute count in the low bits, the descriptor count from bit 4 and the
    // partition flag in bit 7.
    w.u8(b.attrs | int(b.descriptors.size()) << 4 | (b.partitions ? 0x80 : 0));
    w.u8(n), w.u8(b.ring), w.u8(b.unit), w.u16(b.total), w.u16(b.groups);
    for (int i = 0; i < n; ++i) {
        // Sample offsets and descriptors have their high byte first, unlike the other 16-bit
        // fields. The sample's attribute bytes come right after its offset, with 255 for any that
        // were not given.
        w.be16(b.samples[size_t(i)]);
        for (int j = 0; j < b.attrs; ++j) {
            const auto* a = size_t(i) < b.attributes.size() ? &b.attributes[size_t(i)] : nullptr;
            w.u8(a && size_t(j) < a->size() ? (*a)[size_t(j)] : 255);
        }
    }
    for (uint16_t d : b.descriptors) w.be16(d);
    if (b.partitions) {
        w.u8(b.partitions);
        for (int i = 0; i < (n + 7) / 8; ++i) w.u8(0);
    }
    if (b.ring) {
        w.u8(0);
        for (int i = 0; i < b.ring; ++i) w.u8(255);
    }
    // Group membership is a bit matrix with one row of n bits per group, not padded between rows;
    // 0xFFFF means no matrix. With five samples, sample 3 of group 1 is bit 8, the lowest bit of
    // the second byte.
    if (b.groups != 0xFFFF) {
        size_t at = w.b.size();
        w.b.resize(at + (size_t(b.groups) * size_t(n) + 7) / 8);
        for (size_t g = 0; g < b.members.size(); ++g)
            for (int s : b.members[g]) {
                size_t bit = g * size_t(n) + size_t(s);
                w.b[at + bit / 8] |= uint8_t(1 << (bit % 8));
            }
    }
    return w.b;
}

// The entries are taken by value because they are sorted here by kind, then id. The file holds the
// word count, twenty words, the entry count, a directory of 16-byte records from byte 88, and then
// the padded bank headers.
Bytes speech_index(const std::vector<uint32_t>& words, std::vector<IndexEntry> entries) {
    std::sort(entries.begin(), entries.end(), [](const IndexEntry& a, const IndexEntry& b) {
        return (uint32_t(a.kind) << 24 | uint32_t(a.id)) < (uint32_t(b.kind) << 24 | uint32_t(b.id));
    });
    Writer w;
    w.u32(uint32_t(words.size()));
    // Twenty words are written whatever the count says: missing ones as 0, while any beyond twenty
    // would be left out.
    for (int i = 1; i <= 20; ++i) w.u32(size_t(i) <= words.size() ? words[size_t(i - 1)] : 0);
    w.u32(uint32_t(entries.size()));
    size_t dir = w.b.size();
    for (size_t i = 0; i < entries.size() * 4; ++i) w.u32(0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const IndexEntry& e = entries[i];
        uint32_t off = uint32_t(w.b.size());
        w.b.insert(w.b.end(), e.header.begin(), e.header.end());
        w.pad();
        // The header size is the one before padding. The audio offset points into the separate
        // bank file, the header offset into this index.
        const uint32_t v[4] = {uint32_t(e.kind) << 24 | uint32_t(e.id), uint32_t(e.header.size()), off, e.audio};
        for (int k = 0; k < 4; ++k)
            for (int by = 0; by < 4; ++by) w.b[dir + 16 * i + 4 * size_t(k) + size_t(by)] = uint8_t(v[k] >> (8 * by));
    }
    return w.b;
}

namespace {

// Bank keys shared by every speaker's own banks; the phrase banks take keys
// from FIRST_PHRASE_KEY on.
constexpr int NAME_KEY = 1, TEAM_KEY = 2, NUMBER_KEY = 3, PENALTY_KEY = 4, FIRST_PHRASE_KEY = 16;

// One bank before it is written out. Samples are kept in order, since a sample's position becomes
// its attribute and so the bit that selects it. Only phrase banks fill texts, which then run
// parallel to samples.
struct Bank {
    int kind, id, key, subid;
    bool attributed; // one attribute byte per sample: its piece number
    std::vector<std::vector<int16_t>> samples;
    std::vector<std::string> texts = {}; // what each sample says
};

// A piece of a line: text spoken by the line's voice, or a slot filled from
// a request word.
struct Piece {
    char kind; // 's' text, 'p' name, 't' team, 'n' number, 'k' penalty, 'b' chosen by bits
    std::string text;
    // Number after the tag's letter: the request word that fills or selects this piece.
    int word = 0;
    std::vector<std::string> choices;
};

// Splits a script line at its braces. "Shot by {p3}, he scores." becomes the text "Shot by", a
// name from word 3 and the text "he scores.". A tag must not be empty and each opening brace needs
// its closing one, since parsing resumes just after it.
std::vector<Piece> parse_line(const std::string& line) {
    std::vector<Piece> out;
    auto add_text = [&out](std::string t) {
        // Leading commas and full stops belong to the tag before and are cut; at the end only
        // spaces go, so a closing full stop reaches the synthesiser.
        size_t a = t.find_first_not_of(" ,."), b = t.find_last_not_of(' ');
        if (a == std::string::npos) return;
        t = t.substr(a, b - a + 1);
        bool words = false;
        // A fragment without a letter, such as a lone "!", is dropped. Bytes above 127 count as
        // letters so that UTF-8 text passes.
        for (char c : t) words = words || std::isalpha(static_cast<unsigned char>(c)) || (c & 0x80);
        if (words) out.push_back({'s', t, 0, {}});
    };
    size_t i = 0;
    while (i < line.size()) {
        size_t open = line.find('{', i);
        if (open == std::string::npos) {
            add_text(line.substr(i));
            break;
        }
        add_text(line.substr(i, open - i));
        size_t close = line.find('}', open);
        std::string tag = line.substr(open + 1, close - open - 1);
        // The number ends at the first character that is not a digit, so "b2:left|right" gives
        // word 2.
        Piece p{tag[0], "", std::atoi(tag.c_str() + 1), {}};
        if (p.kind == 'b') {
            size_t colon = tag.find(':');
            std::string rest = tag.substr(colon + 1);
            // The order of the choices matters: the first becomes sample 0 and bit 0 in the
            // chooser's bank.
            for (size_t at = 0;;) {
                size_t bar = rest.find('|', at);
                p.choices.push_back(rest.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
                if (bar == std::string::npos) break;
                at = bar + 1;
            }
        }
        out.push_back(p);
        i = close + 1;
    }
    return out;
}

// The league's players and teams that the speakers name.
struct Roster {
    std::vector<std::pair<int, std::string>> players; // speech id, name
    std::vector<int> teams;
};

// Collects the wanted teams, an empty list meaning all 56, and the players on their rosters.
// Without the players option no league tables are built and only team numbers come back.
Roster league_roster(const SpeechOptions& options) {
    Roster r;
    std::vector<LeagueTable> tables;
    if (options.players) tables = league_tables(LEAGUE_SEED);
    const LeagueTable *players = nullptr, *rosters = nullptr;
    for (const LeagueTable& t : tables) {
        if (t.key == 1) players = &t;
        if (t.key == 7) rosters = &t;
    }
    auto text = [](const Bytes& b, size_t at, size_t room) {
        std::string s;
        for (size_t i = 0; i < room && b[at + i]; ++i) s += char(b[at + i]);
        return s;
    };
    // Players already taken, by player id, so that someone on several rosters is spoken once.
    std::vector<bool> seen(players ? players->count : 0);
    for (int team = 0; team < 56; ++team) {
        bool wanted = options.teams.empty() ||
                      std::find(options.teams.begin(), options.teams.end(), team) != options.teams.end();
        if (!wanted) continue;
        r.teams.push_back(team);
        if (!rosters || !players || !options.players) continue;
        for (int s = 0; s < 20; ++s) {
            // A team's number is its row in the roster table; its twenty 4-byte player entries
            // begin at byte 80 of the record.
            size_t at = size_t(team) * rosters->recsize + 80 + 4 * size_t(s);
            // The player id is the low 12 bits of the entry. Ids beyond the player table are
            // skipped.
            uint32_t id = uint32_t(rosters->data[at] | rosters->data[at + 1] << 8) & 0xFFF;
            if (id >= players->count || seen[id]) continue;
            seen[id] = true;
            size_t p = size_t(id) * players->recsize;
            uint32_t word = uint32_t(players->data[p + 4] | players->data[p + 5] << 8 | players->data[p + 6] << 16);
            // The speech id is bits 5 to 20 of the word, so 0x6400 gives 800. Players whose id is
            // 0 get no name bank.
            int speech = int(word >> 5 & 0xFFFF);
            if (speech) r.players.push_back({speech, cp_to_utf8(text(players->data, p + 12, 16) + " " +
                                                                     text(players->data, p + 28, 16), false)});
        }
    }
    return r;
}

// A team's name as a speaker of the language says it.
std::string team_name(int team, int language) {
    static std::map<int, std::vector<std::string>> banks;
    auto& s = banks[language];
    // The string bank of a language is loaded on first use and kept for the other teams.
    if (s.empty()) s = bank_strings(language);
    // 141 and 142 are additional bank ids that speak the names of teams 19 and 18.
    if (team == 141) team = 19;
    if (team == 142) team = 18;
    std::string city = s[size_t(2328 + team)], name = s[size_t(2384 + team)];
    // Teams 0-29 are said as city and name, 30-33 as city and "All-Stars", 34-53 as the city alone
    // and the last two as the name alone.
    std::string said = team < 30 ? city + " " + name : team < 34 ? city + " All-Stars" : team < 54 ? city : name;
    return cp_to_utf8(said, language == 5);
}

struct VoiceSet {
    SynthVoice play, colour;
};

const SynthVoice& voice_of(Speaker who, int language) {
    // Two commentators apart in accent, pitch and pace; the announcer at
    // his own pace under the roof; the local commentators in their own
    // languages.
    static const SynthVoice enPlay{.name = "rms", .flite = true, .stretch = 0.8f};
    static const SynthVoice enColour{.name = "awb", .flite = true, .stretch = 0.8f};
    static const SynthVoice rink{.name = "slt", .flite = true, .stretch = 1.0f};
    static const SynthVoice dePlay{"de+klatt", 170, 50, 60}, deColour{"de+klatt3", 155, 30, 40};
    static const SynthVoice sv{"sv+klatt", 155, 50, 55}, fi{"fi+klatt", 155, 50, 55}, fr{"fr+klatt", 155, 50, 55},
        cs{"cs+klatt", 155, 50, 55};
    // The role decides first, then the language. Any local language other than 1, 3 and 4 gets the
    // Czech voice, and play and colour are English unless the language is 2. The voices are
    // static, so callers may hold the returned reference.
    switch (who) {
    case Speaker::Rink: return rink;
    case Speaker::Local: return language == 1 ? sv : language == 3 ? fi : language == 4 ? fr : cs;
    case Speaker::Colour: return language == 2 ? deColour : enColour;
    default: return language == 2 ? dePlay : enPlay;
    }
}

// Builds one speaker: its phrase banks and event table from the script, its
// name, team, number and penalty banks, then its index and bank file.
struct SpeakerPlan {
    // Not owned: the script must outlive the build.
    const std::vector<ScriptEvent>* script;
    int language;
    int ida, idb;
    Speaker names;     // the voice that says the names
    int nameKind;      // 0: kind 1 (3 above 800); else this kind
    int teamKind;      // kind of the team banks
    bool numbers;      // number (kind 4) and penalty (kind 6) banks
    bool reverb;
    bool colourFollows; // the colour lines follow the play lines
    // The speakers share the scheduler's bank table: each keys its banks
    // from its own base.
    int keyBase;
};

// Works in stages that depend on each other: phrase banks and events from the script, shared name
// banks, a check for silence, the optional reverb, and last the audio file with its offsets. On
// failure it returns false and out may be partly filled.
bool build_speaker(const SpeakerPlan& plan, const Roster& roster, SpeechFiles* out, std::string* error) {
    std::vector<Bank> banks;
    std::vector<Bank> phrase;
    EvtTableDesc table;
    table.ida = plan.ida, table.idb = plan.idb;
    // While an attack builds up (play state 1) the minor lines about passes,
    // carries and loose pucks wait for the shot, and what is said then is
    // short.
    table.shortlimit = 1500, table.calm = kCalmPriority;
    for (const ScriptEvent& se : *plan.script) {
        EvtEventDesc ev;
        ev.number = se.number, ev.lifetime = se.lifetime, ev.priority = se.priority, ev.chance = se.chance;
        // A play is not told twice in a row (a second save in a scramble
        // goes unsaid); a goal may be.
        ev.repeat = se.priority >= kGoalPriority ? 2 : 1;
        if (se.who == Speaker::Play && se.lifetime > 0 && se.priority < kCalmPriority) ev.flags |= 1;
        if (plan.colourFollows) {
            // A play line names its colour line as its follow-up, so that
            // the colour line is said next even when newer lines of higher
            // priority are waiting.
            static const std::map<int, int> follow = {{4, 78}, {6, 79}, {7, 163}, {8, 160}, {210, 160},
                                                      {211, 160}, {212, 160}, {5, 77}, {37, 77}};
            auto f = follow.find(se.number);
            // The flag goes with the list, because evt_table writes follow-ups only when it is
            // set.
            if (f != follow.end()) ev.followups = {f->second}, ev.flags |= 16;
        }
        // A phrase bank's id is its position in phrase, and its key follows from it: the fourth
        // bank of a speaker based at 0x1000 gets 0x1013. Choosers added below take positions from
        // the same run.
        Bank own{2, int(phrase.size()), plan.keyBase + FIRST_PHRASE_KEY + int(phrase.size()), 0, true, {}};
        std::vector<std::string> texts;
        std::vector<std::pair<std::vector<std::string>, int>> choosers; // choices, bank index in phrase
        // Returns the sample number of a text, adding it if new, so that a piece repeated in
        // several variants of the event is synthesised and stored once.
        auto text_index = [&texts](const std::string& t) {
            auto it = std::find(texts.begin(), texts.end(), t);
            if (it != texts.end()) return int(it - texts.begin());
            texts.push_back(t);
            return int(texts.size()) - 1;
        };
        // The bank is reached by index from here on, since adding a chooser can reallocate phrase
        // and would invalidate a reference.
        const size_t ownAt = phrase.size();
        phrase.push_back(own);
        bool anyNamed = false;
        std::vector<std::vector<Piece>> lines;
        for (const char* l : se.lines) {
            lines.push_back(parse_line(l));
            // All lines are parsed before any variant is made, because a variant's weight depends
            // on whether some other line of the event names someone.
            for (const Piece& p : lines.back()) anyNamed = anyNamed || (p.kind != 's' && p.kind != 'b');
        }
        for (const auto& pieces : lines) {
            EvtVariant var;
            // Together with anyNamed this sets the weight code: 0 for a nameless line beside named
            // ones, and for all lines of an ordered event, otherwise 1.
            bool named = false;
            for (const Piece& p : pieces) {
                EvtSlot slot;
                switch (p.kind) {
                case 's':
                    slot.bank = phrase[ownAt].key;
                    // A mask with a single bit ties the slot to one sample: the third text gives 1
                    // << 2, or 4. This matches the attribute byte written later, which is the
                    // sample's position.
                    slot.conditions.push_back({0, 255, 1u << text_index(p.text)});
                    break;
                case 'b': {
                    // Each choice piece gets a bank of its own, as its bits number the choices
                    // from 0 and would clash with the event's own texts.
                    size_t at = phrase.size();
                    Bank chooser{2, int(at), plan.keyBase + FIRST_PHRASE_KEY + int(at), 0, true, {}};
                    phrase.push_back(chooser);
                    choosers.push_back({p.choices, int(at)});
                    slot.bank = chooser.key;
                    // The mask admits all the choices, three of them giving 7, and the request
                    // word picks among them.
                    slot.conditions.push_back({p.word, 255, (1u << p.choices.size()) - 1});
                    break;
                }
                default:
                    named = true;
                    // Names, teams, numbers and penalties each share one key per speaker, so these
                    // banks are told apart by their subid.
                    slot.bank = plan.keyBase +
                                (p.kind == 'p' ? NAME_KEY : p.kind == 't' ? TEAM_KEY : p.kind == 'n' ? NUMBER_KEY : PENALTY_KEY);
                    slot.word = p.word;
                    slot.choice = p.word ? 1 : 0;
                    break;
                }
                var.slots.push_back(slot);
            }
            // Lines that name someone are drawn among themselves; a line
            // without names stands behind them for requests that lack one.
            var.weightcode = se.ordered || (anyNamed && !named) ? 0 : 1;
            ev.variants.push_back(var);
        }
        // Each text needs its own bit in a 32-bit mask, which caps an event at 32 different texts.
        // Choices do not count, as they have their own banks.
        if (texts.size() > 32) {
            if (error) *error = "speech event " + std::to_string(se.number) + " has more than 32 pieces";
            return false;
        }
        const SynthVoice& v = voice_of(se.who, plan.language);
        for (const std::string& t : texts) phrase[ownAt].samples.push_back(synth_say(v, t));
        phrase[ownAt].texts = texts;
        // Choices are spoken by the same voice as the event's texts, in script order, so that
        // sample i stays choice i.
        for (const auto& c : choosers)
            for (const std::string& t : c.first) {
                phrase[size_t(c.second)].samples.push_back(synth_say(v, t));
                phrase[size_t(c.second)].texts.push_back(t);
            }
        table.events.push_back(ev);
    }
    banks = phrase;
    // Taken before the name banks are added; the index stores this number of phrase banks.
    const int phraseBanks = int(phrase.size());
    const SynthVoice& nameVoice = voice_of(plan.names, plan.language);
    for (const auto& p : roster.players) {
        // Without a fixed kind, speech ids up to 800 go under kind 1 and higher ones under kind 3.
        int kind = plan.nameKind ? plan.nameKind : p.first > 800 ? 3 : 1;
        banks.push_back({kind, p.first, plan.keyBase + NAME_KEY, p.first, false, {synth_say(nameVoice, p.second)}});
    }
    std::vector<int> teams = roster.teams;
    // The two additional ids are added only when both teams they borrow their names from are
    // wanted.
    if (std::find(teams.begin(), teams.end(), 18) != teams.end() && std::find(teams.begin(), teams.end(), 19) != teams.end())
        teams.push_back(141), teams.push_back(142);
    for (int t : teams)
        banks.push_back({plan.teamKind, t, plan.keyBase + TEAM_KEY, t, false, {synth_say(nameVoice, team_name(t, plan.language))}});
    int numbers = 0, penalties = 0;
    if (plan.numbers) {
        // Numbers 0 to 99 and penalties 0 to 54. The counts stay 0 for speakers without these
        // banks.
        numbers = 100, penalties = 55;
        for (int n = 0; n < numbers; ++n)
            banks.push_back({4, n, plan.keyBase + NUMBER_KEY, n, false, {synth_say(nameVoice, std::to_string(n))}});
        for (int k = 0; k < penalties; ++k)
            banks.push_back({6, k, plan.keyBase + PENALTY_KEY, k, false, {synth_say(nameVoice, penalty_phrase(k))}});
    }
    for (const Bank& b : banks)
        for (const auto& s : b.samples)
            if (s.empty()) {
                // One silent sample fails the whole speaker, before any audio is written.
                if (error) *error = "the speech synthesiser said nothing for a line";
                return false;
            }
    if (plan.reverb) {
        // All samples pass through the reverb in one call and are moved back in the same bank and
        // sample order, so the call must keep their number and order.
        std::vector<std::vector<int16_t>> all;
        for (const Bank& b : banks) all.insert(all.end(), b.samples.begin(), b.samples.end());
        if (!arena_reverb(all, error)) return false;
        size_t i = 0;
        for (Bank& b : banks)
            for (auto& s : b.samples) s = std::move(all[i++]);
    }
    std::vector<IndexEntry> entries;
    size_t bytes = 0;
    // An estimate to avoid repeated reallocation: two bytes per sample value plus 512 for stream
    // headers and padding.
    for (const Bank& b : banks)
        for (const auto& smp : b.samples) bytes += smp.size() * 2 + 512;
    out->big.reserve(bytes);
    for (const Bank& b : banks) {
        BankHeaderDesc h;
        // Only a bank with several samples gets a ring, of four entries, as a single sample leaves
        // nothing to vary.
        h.key = b.key, h.subid = b.subid, h.attrs = b.attributed ? 1 : 0, h.ring = b.samples.size() > 1 ? 4 : 0;
        const uint32_t audio = uint32_t(out->big.size());
        for (size_t i = 0; i < b.samples.size(); ++i) {
            // Offsets count 256-byte blocks from the start of this bank's audio. A stream of 1000
            // bytes is padded to 1024, so the next sample is at 4.
            h.samples.push_back(uint16_t((out->big.size() - audio) / 256));
            if (b.attributed) h.attributes.push_back({uint8_t(i)});
            // Keeps the text with its absolute byte offset in the bank file, which
            // write_speech_lines uses to find the sample again.
            if (i < b.texts.size()) out->said.push_back({b.texts[i], uint32_t(out->big.size())});
            Bytes stream = snd_pcm_stream({b.samples[i]});
            out->big.insert(out->big.end(), stream.begin(), stream.end());
            out->big.resize((out->big.size() + 255) / 256 * 256, 0);
        }
        h.total = int((out->big.size() - audio) / 256);
        // The limit is 32767 blocks, or 8388352 bytes of audio per bank. It also keeps the 16-bit
        // sample offsets above from wrapping in a bank that is accepted.
        if (h.total > 0x7FFF) {
            if (error) *error = "a speech bank is longer than its header can say";
            return false;
        }
        entries.push_back({b.kind, b.id, bank_header(h), audio});
    }
    // Places count kinds from 1: phrase banks are kind 2 and stand second, numbers are kind 4 and
    // penalties kind 6. The places of the name and team kinds hold 0.
    std::vector<uint32_t> words = {0, uint32_t(phraseBanks)};
    if (plan.numbers) words = {0, uint32_t(phraseBanks), 0, uint32_t(numbers), 0, uint32_t(penalties)};
    out->idx = speech_index(words, entries);
    out->evt = evt_table(table);
    return true;
}

} // namespace

bool make_speech(SpeechSet* out, const SpeechOptions& options, std::string* error) {
    // Spoken once per process for each choice of teams: the tests that
    // build several small trees share the voices.
    static std::map<std::pair<std::vector<int>, bool>, SpeechSet> made;
    // Looked up before the synthesiser is checked, so a set already made needs no voices.
    auto known = made.find({options.teams, options.players});
    if (known != made.end()) {
        *out = known->second;
        return true;
    }
    if (!synth_ready(error)) return false;
    const Roster roster = league_roster(options);
    // Play-by-play comes in two languages, 0 and then 2, which take the same key base.
    for (int l = 0; l < 2; ++l) {
        SpeakerPlan plan{&play_script(l ? 2 : 0), l ? 2 : 0, 0, 0, Speaker::Play, 0, 4, false, false, true, 0x1000};
        if (!build_speaker(plan, roster, &out->pbp[l], error)) return false;
    }
    // The announcer speaks only language 0, and is the one speaker with number and penalty banks
    // and with reverb.
    SpeakerPlan rink{&rink_script(), 0, 7, 7, Speaker::Rink, 5, 1, true, true, false, 0x2000};
    if (!build_speaker(rink, roster, &out->rink, error)) return false;
    // The local commentators name only the teams.
    Roster teams;
    teams.teams = roster.teams;
    for (int i = 0; i < 4; ++i) {
        int language = LOCAL_LANGUAGES[i];
        SpeakerPlan plan{&local_script(language), language, 1, 1, Speaker::Local, 0, 1, false, false, false, 0x3000};
        if (!build_speaker(plan, teams, &out->local[i], error)) return false;
    }
    // Only sets for a chosen list of teams are kept; the full set is large and is spoken again on
    // each call.
    if (!options.teams.empty()) made[{options.teams, options.players}] = *out;
    return true;
}

// Reads back the samples of one stream by walking its chunks from the given offset. A chunk has a
// 4-byte tag and a size that includes those 8 bytes; unknown tags are skipped by size.
std::vector<int16_t> speech_stream_samples(const Bytes& big, uint32_t offset) {
    std::vector<int16_t> out;
    size_t at = offset;
    auto u32 = [&big](size_t p) { return uint32_t(big[p] | big[p + 1] << 8 | big[p + 2] << 16 | uint32_t(big[p + 3]) << 24); };
    while (at + 8 <= big.size()) {
        std::string tag(reinterpret_cast<const char*>(&big[at]), 4);
        uint32_t size = u32(at + 4);
        // A size below 8 could stop the walk from advancing, and one past the end would read
        // outside the file, so either ends it.
        if (size < 8 || at + size > big.size()) break;
        if (tag == "SCDl" && size >= 16) {
            uint32_t frames = u32(at + 8), first = u32(at + 12);
            size_t data = at + 16 + first;
            // Stops at the frame count or the chunk's end, whichever comes first: a 24-byte chunk
            // with first at 0 yields at most four samples even if it claims ten.
            for (uint32_t i = 0; i < frames && data + 2 * i + 1 < at + size; ++i)
                out.push_back(int16_t(big[data + 2 * i] | big[data + 2 * i + 1] << 8));
        }
        if (tag == "SCEl") break;
        at += size;
    }
    return out;
}

// Gives one string per script line of the event, with its fixed texts joined by spaces and the
// slots left out: "Shot by {p3}, he scores." gives "Shot by he scores.". Events from 0xE000 on
// come from the announcer's script, whatever the language.
std::vector<std::string> speech_line_texts(int event, int language) {
    std::vector<std::string> out;
    const auto& script = event >= 0xE000 ? rink_script() : play_script(language);
    for (const ScriptEvent& se : script)
        if (se.number == event)
            for (const char* l : se.lines) {
                std::string said;
                for (const Piece& p : parse_line(l))
                    if (p.kind == 's') said += (said.empty() ? "" : " ") + p.text;
                out.push_back(said);
            }
    return out;
}

bool build_speech(GameTree& tree, std::string* error, const SpeechOptions& options) {
    SpeechSet set;
    if (!make_speech(&set, options, error)) return false;
    // Reported only for the full set, so builds with a few teams stay quiet.
    if (options.teams.empty()) std::printf("mkdata: speech spoken in %.1f s of processor time\n", synth_seconds());
    for (int l = 0; l < 2; ++l) {
        tree.put_in_archive(17, l ? "eventg.evt" : "evente.evt", set.pbp[l].evt);
        tree.put_in_archive(17, l ? "audpbpg.idx" : "audpbpe.idx", set.pbp[l].idx);
        tree.put_row(l ? 236 : 235, set.pbp[l].big);
    }
    tree.put_in_archive(17, "revente.evt", set.rink.evt);
    tree.put_in_archive(17, "audrinke.idx", set.rink.idx);
    tree.put_row(234, set.rink.big);
    // Swedish, French, Czech and Finnish (rows 237-240); French speaks by
    // the Swedish event table.
    static const struct {
        int row;
        const char *index, *events;
    } locals[] = {{237, "swedish.idx", "swedish.evt"}, {238, "french.idx", nullptr}, {239, "czech.idx", "czech.evt"},
                  {240, "finnish.idx", "finnish.evt"}};
    // Row i of the table belongs to local[i], so its order must follow LOCAL_LANGUAGES.
    for (int i = 0; i < 4; ++i) {
        tree.put_in_archive(17, locals[i].index, set.local[i].idx);
        // As French uses the Swedish table, its script has to produce phrase banks and pieces in
        // the same order, or the shared keys and masks would select other samples.
        if (locals[i].events) tree.put_in_archive(17, locals[i].events, set.local[i].evt);
        tree.put_row(locals[i].row, set.local[i].big);
    }
    return true;
}

} // namespace mkdata

namespace mkdata {

bool write_speech_lines(const std::string& dir, std::string* error) {
    SpeechSet set;
    // Team 0 with its players is enough here, since only phrase banks record their texts.
    if (!make_speech(&set, SpeechOptions{{0}, true}, error)) return false;
    std::fprintf(stderr, "mkdata: speech spoken in %.1f s of processor time\n", synth_seconds());
    // The directory must already exist, as opening a file does not create it.
    std::FILE* list = std::fopen((dir + "/lines.txt").c_str(), "w");
    if (!list) {
        if (error) *error = "cannot write " + dir + "/lines.txt";
        return false;
    }
    int n = 0;
    for (const SpeechFiles* f : {&set.pbp[0], &set.rink}) {
        for (const auto& [text, offset] : f->said) {
            // The sound is taken from the finished bank file rather than from the synthesiser, so
            // the WAV holds what is stored there, reverb included.
            std::vector<int16_t> pcm = speech_stream_samples(f->big, offset);
            char name[32];
            // Numbering runs on from the play-by-play to the announcer, so names do not collide.
            std::snprintf(name, sizeof name, "line%04d.wav", n++);
            Bytes wav;
            auto u32 = [&wav](uint32_t v) {
                for (int i = 0; i < 4; ++i) wav.push_back(uint8_t(v >> (8 * i)));
            };
            auto tag = [&wav](const char* t) { wav.insert(wav.end(), t, t + 4); };
            const uint32_t bytes = uint32_t(pcm.size() * 2);
            // A 44-byte WAV header, in which some words pack two 16-bit fields: PCM format with
            // one channel, then 2 bytes per frame with 16 bits. The byte rate is 22050 times 2,
            // and the RIFF size is the data plus the 36 header bytes after that field.
            tag("RIFF"), u32(36 + bytes), tag("WAVE"), tag("fmt "), u32(16), u32(1 | 1 << 16), u32(22050), u32(44100),
                u32(2 | 16 << 16), tag("data"), u32(bytes);
            Bytes body = pcm16(pcm);
            wav.insert(wav.end(), body.begin(), body.end());
            std::FILE* w = std::fopen((dir + "/" + name).c_str(), "wb");
            // A short write counts as a failure too, and both files are closed before returning.
            if (!w || std::fwrite(wav.data(), 1, wav.size(), w) != wav.size()) {
                if (w) std::fclose(w);
                std::fclose(list);
                if (error) *error = std::string("cannot write ") + name;
                return false;
            }
            std::fclose(w);
            std::fprintf(list, "%s\t%s\t%s\n", name, f == &set.rink ? "rink" : "pbp", text.c_str());
        }
    }
    std::fclose(list);
    return true;
}

} // namespace mkdata
