/*
 * Turns the text of one story script into a diagram and later answers which transition a state
 * takes for a story event. STORY_ReadDiagram walks the sections in a fixed order through a Reader,
 * resolves names against earlier declarations or the fixed tables, and hands over a finished
 * diagram or nothing. Evaluation starts in CStoryState::FindTransition, which tries the exits
 * listed for the event; a decision passes the question on to its true or false places until a
 * transition answers with itself. That recursion ends only because the reader refuses decisions
 * that form a circle.
 */
#include "broadcast/story/diagram.h"

#include "broadcast/story/conditions.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

namespace {

// The position gives the id: entry 0 is event 1, so inserting or moving a name shifts the ids of
// those after it. The array must stay full, because STORY_EventId compares every entry and a
// missing one would be a null pointer.
const char* const kEventNames[STORY_EVENTS] = {
    "TEAM_GOAL_FOR", "TEAM_GOAL_AGAINST", "TEAM_SAVE_FOR", "TEAM_SAVE_AGAINST", "TEAM_GOALIE_SWAP",
    "TEAM_GOALIE_PULL", "TEAM_PENALTY_EXPIRE", "PLAYER_GOAL_FOR", "PLAYER_GOAL_AGAINST", "PLAYER_SAVE_FOR",
    "PLAYER_BIG_SAVE_FOR", "PLAYER_LITTLE_SAVE_FOR", "PLAYER_SAVE_AGAINST", "PLAYER_SWAPPED_OUT",
    "PLAYER_SWAPPED_IN", "PLAYER_PULLED", "PLAYER_ASSIST", "GAME_OVER", "PERIOD_OVER", "TIME_OVER",
    "MINUTE_ELAPSED", "STOPPAGE", "PERIOD_START", "STOPPAGE_OOP", "STOPPAGE_GLASSBREAK", "STOPPAGE_PUCKONNET",
    "STOPPAGE_NETLOOSE", "STOPPAGE_ICING", "STOPPAGE_2LINEPASS", "STOPPAGE_OFFSIDE", "GAME_START", "TEAM_BIG_HIT",
    "TEAM_RECEIVES_BIG_HIT", "PLAYER_BIG_HIT", "PLAYER_RECEIVES_BIG_HIT", "TEAM_NEW_GOON", "PLAYER_BECOMES_GOON",
    "PLAYER_FIGHT", "PLAYER_PENALTY", "PLAYER_HOLD_PUCK", "TEAM_TIMEOUT", "TEAM_LOSE_FIGHT", "TEAM_WIN_FIGHT",
    "TEAM_DRAW_FIGHT", "FIGHT_START", "PENALTY_SHOT", "MISCONDUCT", "PLAYER_INJURY_SERIOUS", "PLAYER_INJURY_MINOR",
    "PLAYER_INJURY_UPDATE", "PENALTY", "PEN_OVER_GOAL_AGAINST", "PEN_CONT_GOAL_AGAINST",
};

// The scene names of the set-play rows, with their rows.
const StoryNamedId kStoryScenes[] = {
    {"01_PNEOG", 0}, {"01_PNEOP", 1}, {"01_PNGLA", 2}, {"01_PNRCT", 3}, {"02_INBCK", 4}, {"02_INJRY", 5},
    {"02_INJWP", 6}, {"02_INNUP", 7}, {"02_INOUT", 8}, {"02_INSEV", 9}, {"03_PREPS", 10}, {"03_PSTPS", 11},
    {"04_TMOUT", 12}, {"05_GNIOB", 13}, {"05_GNSGF", 14}, {"05_GNSWP", 15}, {"05_GOONS", 16}, {"05_PREFT", 17},
    {"05_PSTFD", 18}, {"05_PSTFL", 19}, {"05_PSTFW", 20}, {"05_PTFWP", 21}, {"06_MISCN", 22}, {"07_2LNIC", 23},
    {"07_GLSPK", 25}, {"07_NTHST", 26}, {"07_NTLSE", 27}, {"07_OFFSD", 28}, {"07_PKNET", 29}, {"09_GCHNG", 34},
    {"09_GHEOG", 35}, {"09_GLBSV", 36}, {"09_GLHGA", 37}, {"09_GLHOT", 38}, {"09_GLHW2", 39}, {"09_GLHWG", 40},
    {"09_GLSGA", 41}, {"09_GLSIV", 42}, {"09_GLSSW", 43}, {"09_GPULL", 44}, {"09_GSAVE", 45}, {"09_GSEOG", 46},
    {"09_GSHNS", 47}, {"09_GSHUT", 48}, {"09_GSHWG", 49}, {"09_GSIGA", 50}, {"11_GLGOA", 55}, {"11_GLMLB", 56},
    {"11_GLMLM", 57}, {"11_GLNET", 58}, {"11_GLOEN", 59}, {"11_GLOWN", 60}, {"11_GOALH", 61}, {"11_GOALR", 62},
    {"11_MGL3P", 63}, {"11_MGLGF", 64}, {"11_MGLW2", 65}, {"11_MGLWP", 66}, {"11_MGOAL", 67}, {"12_SHOUT", 68},
    {"12_SOGLM", 69}, {"12_SOSAV", 70}, {"13_S2NDP", 71}, {"13_S3RDP", 72}, {"13_SOPAA", 73}, {"13_SROTP", 74},
    {"14_E1STP", 75}, {"14_E2NDP", 76}, {"14_E3RDP", 77}, {"14_EOPAA", 78}, {"15_STQGM", 79}, {"15_STSGM", 79},
    {"15_STGFO", 80}, {"16_EGCUP", 81}, {"16_EGTRN", 82}, {"16_NDGAM", 83}, {"19_EXEOG", 85}, {"19_EXPWA", 86},
    {"19_EXPWG", 87}, {"19_EXSOP", 88}, {"19_EXSTR", 89}, {"20_CBEOG", 90}, {"20_CBKGA", 91}, {"20_CBKGF", 92},
    {"20_CBKOT", 93}, {"20_CBKSO", 94}, {"20_CBKWP", 95}, {"20_CBSOP", 96}, {"21_DMEOG", 97}, {"21_DMEOP", 98},
    {"21_DMNGA", 99}, {"21_DMNGF", 100}, {"21_DMNTN", 101}, {"21_DMNWP", 102}, {"22_L5MGA", 103},
    {"22_L5MGF", 104}, {"22_L5MLS", 105}, {"22_L5MTI", 106}, {"22_L5MWN", 107}, {"22_L5MWP", 108},
    {"22_LAST5", 109},
};
// The story lines: name, variant, line id (-1 none).
const StoryLineName kStoryLines[] = {
    {"GSIEVE01", 2, 121}, {"GSIEVE02", 3, 122}, {"GSIEVE03", 0, 123}, {"GSIEVE04", 1, 124}, {"GSIEVE05", 1, 125},
    {"GSIEVE06", 0, 126}, {"GSIEVE07", 4, 127}, {"GSIEVE08", 2, 128}, {"GSIEVE09", 3, 129}, {"TIMEOUT", 0, -1},
    {"GOALIECH", 0, -1}, {"GOALIEPL", 0, -1}, {"HOLDSAVE", 0, -1}, {"BIGSAVE", 1, -1}, {"CMEBCK01 *", 0, 0},
    {"CMEBCK02", 5, 1}, {"CMEBCK03", 3, 2}, {"CMEBCK04 *", 1, 4}, {"CMBCK05M", 5, 5}, {"CMBCK06M", 1, 7},
    {"CMEBCK07", 0, 9}, {"CMEBCK08", 6, 10}, {"CMEBCK09", 0, 11}, {"CMBCK10M", 6, 12}, {"CMEBCK11", 4, 14},
    {"CMEBCK12 *", 5, 15}, {"CMEBCK13 *", 6, 16}, {"CMBCK14M", 0, 17}, {"CMEBCK15 *", 2, 19},
    {"CMEBCK16", 2, 20}, {"CMEBCK17", 2, 21}, {"CMEBCK18 *", 4, 22}, {"CMEBCK19", 2, 23}, {"CMBCK20M", 2, 24},
    {"CMEBCK21 *", 3, 26}, {"CMBCK22M", 4, 27}, {"CMEBCK23", 3, 29}, {"CMEBCK24 *", 4, 30}, {"CMEBCK25", 0, 31},
    {"CMEBCK26", 0, 32}, {"CMEBCK27 *", 3, 33}, {"CMEBCK28", 1, 34}, {"CMEBCK29 *", 2, 35},
    {"CMEBCK30 *", 1, -1}, {"CMEBCK31 *", 5, -1}, {"CMEBCK32", 1, -1}, {"CMEBCK33", 1, -1}, {"CMBCK05B", 0, 6},
    {"CMBCK06B", 5, 8}, {"CMBCK10B", 1, 13}, {"CMBCK14B", 4, 18}, {"CMBCK20B", 3, 25}, {"CMBCK22B", 2, 28},
    {"DOMNTN01 *", 3, 36}, {"DOMNTN02 *", 2, 38}, {"DOMNTN03 *", 3, 39}, {"DOMNTN04 *", 1, 40},
    {"DOMNTN05", 1, 42}, {"DOMNTN06 *", 0, 43}, {"DOMNTN07 *", 2, 44}, {"DOMNT08M *", 0, 46},
    {"DOMNT09M *", 1, 47}, {"DOMNTN10", 1, 49}, {"DOMNTN11", 0, 50}, {"DOMNTN12", 0, 51}, {"DOMNTN13", 0, 52},
    {"DOMNTN14", 2, 53}, {"DOMNT01B *", 2, 37}, {"DOMNT04B *", 1, 41}, {"DOMNT07B *", 0, 45},
    {"DOMNT09B *", 3, 48}, {"GSSWAP01", 1, 130}, {"GSSWAP02", 0, 131}, {"GSSWAP03", 0, 132},
    {"GSSWAP04", 3, 133}, {"GSSWAP05", 2, 134}, {"PENLTY01 *", 7, 100}, {"PENLTY02 *", 5, 101},
    {"PENLTY03 *", 1, 102}, {"PENLTY04 *", 2, 103}, {"PENLTY05", 0, 104}, {"PENLTY06 *", 4, 105},
    {"PENLTY07 *", 3, 106}, {"PENLTY08 *", 0, 107}, {"PENLTY09 *", 1, 108}, {"PENLTY10", 2, 109},
    {"PENLTY11 *", 1, 110}, {"PENLTY12 *", 2, 111}, {"PENLTY13 *", 4, 112}, {"PENLTY14", 3, 113},
    {"PENLTY15", 1, 114}, {"PENLTY16 *", 0, 115}, {"PENLTY17 *", 2, 116}, {"PENLTY18 *", 3, 117},
    {"PENLTY19 *", 5, 118}, {"PENLTY20 *", 6, 119}, {"PENLTY21 *", 0, 120}, {"GLHOT01", 0, 54},
    {"GLHOT02M", 2, 55}, {"GLHOT03M", 0, 57}, {"GLHOT04", 0, 59}, {"GLHOT05", 0, 60}, {"GLHOT02B", 0, 56},
    {"GLHOT03B", 0, 58}, {"MGOAL01M", 4, 87}, {"MGOALS02", 2, 89}, {"MGOALS03 *", 0, 90}, {"MGOAL04M", 0, 91},
    {"MGOAL05M", 1, 93}, {"MGOALS06", 0, 95}, {"MGOAL07M", 2, 96}, {"MGOAL08", 3, 98}, {"MGOALS09", 1, 99},
    {"MGOAL01B *", 1, 88}, {"MGOAL04B *", 0, 92}, {"MGOAL05B *", 1, 94}, {"MGOAL07B *", 0, 97},
    {"INJRY01M *", 0, 135}, {"INJRY02M *", 0, 137}, {"INJURY03", 0, 139}, {"INJURY04", 0, 140},
    {"INJURY06", 0, 142}, {"INJRY01B *", 1, 136}, {"INJRY02B *", 0, 138}, {"SHTOUT01", 0, 61},
    {"SHTOUT02", 2, 62}, {"SHTUT03M *", 3, 63}, {"SHTOUT04 *", 0, 65}, {"SHTOUT05", 3, 66}, {"SHTOUT06", 1, 67},
    {"SHTOUT07", 0, 68}, {"SHTOUT08 *", 0, 69}, {"SHTUT03B *", 0, 64}, {"PKOOPLAY *", 0, -1},
    {"BRKGLSPK *", 0, -1}, {"PUKONNET *", 0, -1}, {"NETLOOSE", 0, -1}, {"ICING *", 1, -1}, {"2LINEPSS *", 2, -1},
    {"OFFSDMUL *", 0, -1}, {"THRDSTPG", 0, -1}, {"FRTHSTPG", 1, -1}, {"QUIKGAME", 0, -1}, {"SEASON *", 0, -1},
    {"STGMFOFF", 0, -1}, {"TOURNEY *", 0, -1}, {"ENDGAME *", 0, -1}, {"VORRUND *", 0, -1}, {"HOMEGOAL", 0, -1},
    {"ROADGOAL", 0, -1}, {"MILESTNM", 0, -1}, {"MILESTNB", 0, -1}, {"EMPTYNET", 0, -1}, {"OWNEMPTY", 0, -1},
    {"OWNNET", 0, -1}, {"GLGOALIE", 0, -1}, {"ENDPRD", 0, -1}, {"ST2NDPRD", 0, -1}, {"ST3RDPRD", 0, -1},
    {"STROTPRD", 0, -1}, {"STRTPRD", 0, -1}, {"ND2NDPRD", 0, -1}, {"ND1STPRD", 0, -1}, {"ND3RDPRD", 0, -1},
    {"EXPECT01", 0, 144}, {"EXPCT02G", 3, 145}, {"EXPCT02A", 0, 146}, {"EXPCT03G", 6, 147}, {"EXPCT03A", 1, 148},
    {"EXPCT04G", 5, 149}, {"EXPCT04A", 2, 150}, {"EXPECT05", 5, 151}, {"EXPECT06", 2, 152}, {"EXPECT07", 1, 153},
    {"EXPCT08G", 4, 154}, {"EXPCT08A", 3, 155}, {"EXPCT09G", 7, 156}, {"EXPCT09A", 4, 157}, {"EXPCT10G", 2, 158},
    {"EXPCT10A", 5, 159}, {"EXPECT11", 4, 160}, {"EXPECT12", 0, 161}, {"EXPECT13", 3, 162}, {"EXPCT14G", 1, 163},
    {"EXPCT14A", 6, 164}, {"EXPCT15G", 0, 165}, {"EXPCT15A", 7, 166}, {"EXPCT16G", 8, 167}, {"EXPCT16A", 8, 168},
    {"EXPECT17", 0, 169}, {"EXPECT18", 2, 170}, {"EXPECT19", 1, 171}, {"GOONS01", 1, -1}, {"GOON02M", 1, -1},
    {"GOON03M", 0, -1}, {"GOONS04", 2, -1}, {"GOONS05", 3, -1}, {"GOONS06", 0, -1}, {"GOONS07", 1, -1},
    {"GOON08M", 3, -1}, {"GOONS09", 2, -1}, {"GOONS10", 0, -1}, {"GOONS11", 0, -1}, {"GOON02B", 4, -1},
    {"GOON03B", 1, -1}, {"GOON08B", 0, -1}, {"PREPNSHT", 0, -1}, {"PSTPNSHT", 0, -1}, {"MISCNDCT", 0, -1},
    {"SAVEMADE", 1, -1}, {"SVMD2SRV", 0, -1}, {"GOALMADE", 1, -1}, {"GLMD2SRV", 2, -1}, {"TIEDITUP", 3, -1},
    {"OVERTIME", 1, -1}, {"STNDALNE", 0, -1}, {"MISSNET", 0, -1}, {"PREFIGHT", 1, -1}, {"PSTFWNRM", 0, -1},
    {"PSTFLSRM", 0, -1}, {"PSTFTDRW", 0, -1}, {"PSTFLSRB", 1, -1}, {"PSTFWNRB", 0, -1}, {"LAST5M01", 2, 70},
    {"LAST5M02", 1, 71}, {"LAST5M03", 0, 72}, {"LAST5M04", 0, 73}, {"LAST5M05", 3, 74}, {"LST5M06M", 2, 75},
    {"LST5M07M", 0, 77}, {"LST5M08M", 4, 79}, {"LAST5M09", 1, 81}, {"LAST5M10", 3, 82}, {"LST5M11M", 2, 83},
    {"LAST5M12", 1, 85}, {"LAST5M13 *", 0, 86}, {"LAST5M14 *", 0, -1}, {"LAST5M15 *", 0, -1},
    {"LST5M06B *", 2, 76}, {"LST5M07B *", 1, 78}, {"LST5M08B *", 3, 80}, {"LST5M11B *", 0, 84},
};

// The reader over one script's text: fields end at a comma or a line feed,
// and the blanks, control characters and commas after a field are skipped.
// It never reads past the text's end; the first fault ends the script.
class Reader {
  public:
    // Script, text and error are kept as bare pointers, so all three must outlive the reader. The
    // text needs no terminating zero, since every loop is bounded by the size.
    Reader(const char* script, const char* text, size_t size, std::string* error)
        : m_script(script), m_text(text), m_size(size), m_error(error) {}

    // Start of the next unread field. Passing it to header() makes the search for the next section
    // begin behind what was already read.
    size_t pos() const { return m_pos; }

    // Returns false in every case, so a caller can return the result directly or use it before a
    // comma and then return null. A null error pointer drops the message but not the refusal.
    bool fail(size_t at, const std::string& what) {
        if (m_error) {
            int line = 1;
            for (size_t i = 0; i < at && i < m_size; ++i) line += m_text[i] == '\n';
            *m_error = std::string("CStoryScriptReader::LoadDiagram - ") + m_script + " line " + std::to_string(line) +
                       ": " + what;
        }
        return false;
    }

    // The header found from `from` on; reading goes on at the next line's
    // first printable character.
    bool header(const char* name, size_t from) {
        // The name is matched anywhere in the text, not just at the start of a line, and whatever
        // follows it on its line is ignored.
        const size_t len = std::strlen(name);
        size_t j = 0, i = from;
        // j counts how many characters of the name match so far and falls back to 0 on a mismatch.
        // When the loop ends with j equal to len, i stands just behind the name.
        for (; i < m_size && j < len; ++i) j = m_text[i] == name[j] ? j + 1 : 0;
        // The position is still unchanged here, and the message points at where the search began,
        // as there is no better place to show for something that was not found.
        if (j < len) return fail(from, std::string("no ") + name + " section after this line");
        while (i < m_size && m_text[i] != '\n') ++i;
        while (i < m_size && static_cast<unsigned char>(m_text[i]) <= 32) ++i;
        m_pos = i;
        return true;
    }

    // Hands out the next field and, in at, the offset where it starts, which callers keep so that
    // a later complaint about the value names the right line.
    bool field(std::string* out, size_t* at) {
        *at = m_pos;
        // A section that is never closed ends up here, because its loop keeps asking for fields
        // until the text runs out.
        if (m_pos >= m_size) return fail(m_pos, "the text ends where a field was expected");
        size_t end = m_pos;
        while (end < m_size && m_text[end] != ',' && m_text[end] != '\n') ++end;
        // The skipping after each field swallows runs of commas, so "a,,b" reads as "a" and "b".
        // This case is therefore left for a comma that comes first after a header line. It also
        // guarantees that a delivered field has at least one character.
        if (end == m_pos) return fail(m_pos, "an empty field");
        // 63 characters pass and 64 are refused.
        if (end - m_pos > size_t(STORY_FIELD)) return fail(m_pos, "a field longer than 63 characters");
        // Blanks inside a field are kept, which names such as "CMEBCK01 *" in the line table need
        // in order to match.
        out->assign(m_text + m_pos, end - m_pos);
        m_pos = end;
        // The cast to unsigned keeps bytes of 128 and above from counting as negative and being
        // skipped as blanks.
        while (m_pos < m_size && (static_cast<unsigned char>(m_text[m_pos]) <= 32 || m_text[m_pos] == ','))
            ++m_pos;
        return true;
    }

  private:
    const char* m_script;
    const char* m_text;
    size_t m_size;
    std::string* m_error;
    // Never goes beyond m_size; every advance is checked against it.
    size_t m_pos = 0;
};

// A plain decimal reader: optional sign, digits up to the first other
// character, none giving 0; clamped to 32 bits.
int to_number(const std::string& s) {
    // For example "-12x" gives -12, and "x" gives 0 without any complaint, so a misspelled number
    // in a script is not refused.
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    long long v = 0;
    // Clamping after each digit keeps v at INT_MAX at most, so the next multiplication by ten fits
    // easily in a long long however many digits follow. The lowest result is -INT_MAX.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<long long>(v * 10 + (s[i] - '0'), INT_MAX);
    return int(negative ? -v : v);
}

// Looks through the names in declaration order, so when a name is declared twice the first one is
// found. The tables hold at most 40 entries, which keeps a linear search cheap.
template <class T> T* find_named(const std::vector<std::pair<std::string, T*>>& list, const std::string& name) {
    for (const auto& [n, p] : list)
        if (n == name) return p;
    return nullptr;
}

// Any field starting with '>' ends a section, and by then it has been consumed. The next header is
// searched for behind it, so each section needs a closing line of its own. Reading f[0] relies on
// field() never delivering an empty string.
bool closes(const std::string& f) {
    return f[0] == '>';
}

} // namespace

// A side other than 0 or 1 makes the condition fail before it can index the two-sided arrays of
// the facts. The slot is passed on unchecked, so each condition has to cope with -1 for a team.
bool CStoryDecision::Test(const StoryFacts& facts, int side, int slot) const {
    if (side < 0 || side > 1 || !m_condition) return false;
    return m_condition->test(facts, side, slot, m_parameter);
}

// The two places of the chosen branch are tried in order, and the second gets its turn when the
// first is empty or leads to no transition. The other branch is never tried as a substitute.
const CStoryTransition* CStoryDecision::Evaluate(const StoryFacts& facts, int side, int slot) const {
    const CStoryNode* const* places = Test(facts, side, slot) ? m_true : m_false;
    for (int i = 0; i < 2; ++i)
        if (places[i])
            if (const CStoryTransition* t = places[i]->Evaluate(facts, side, slot)) return t;
    return nullptr;
}

// The first exit that yields a transition wins, so the order of the exits is their priority.
// Nothing is changed here; moving to the transition's target state is left to the caller.
const CStoryTransition* CStoryState::FindTransition(int event, const StoryFacts& facts, int side, int slot) const {
    for (int i = 0; i < eventCount && i < STORY_STATEEVENTS && events[i] != -1; ++i) {
        if (events[i] != event) continue;
        for (const CStoryNode* exit : exits[i])
            if (exit)
                if (const CStoryTransition* t = exit->Evaluate(facts, side, slot)) return t;
        // The reader keeps one row per event, so once the matching row has given no answer no
        // later row can hold one.
        return nullptr;
    }
    return nullptr;
}

// Ids start at 1 and the table at 0, hence the shift: id 1 gives "TEAM_GOAL_FOR", while 0 and 54
// give "NONE".
const char* STORY_EventName(int id) {
    return id >= 1 && id <= STORY_EVENTS ? kEventNames[id - 1] : "NONE";
}

// Returns the index plus one, which leaves 0 free to mean unknown. The comparison is exact,
// including case.
int STORY_EventId(const char* name) {
    for (int i = 0; i < STORY_EVENTS; ++i)
        if (!std::strcmp(kEventNames[i], name)) return i + 1;
    return 0;
}

// Unknown has to be -1 here because 0 is a real row. Two names may share a row, as "15_STQGM" and
// "15_STSGM" both give 79.
int STORY_SceneId(const char* name) {
    for (const StoryNamedId& s : kStoryScenes)
        if (!std::strcmp(s.name, name)) return s.id;
    return -1;
}

// The result points into the static table, so it stays valid and must not be freed. A found entry
// may still have the id -1, which is not the same as an unknown name.
const StoryLineName* STORY_FindLine(const char* name) {
    for (const StoryLineName& l : kStoryLines)
        if (!std::strcmp(l.name, name)) return &l;
    return nullptr;
}

int STORY_SceneCount() {
    return int(std::size(kStoryScenes)) + 1; // "05_PREFT" is registered twice
}

int STORY_LineCount() {
    return int(std::size(kStoryLines));
}

// Every refusal returns null, and the half-built diagram is then freed by its unique_ptr. The
// order of the sections matters: transitions look up sequences and states, and exits and actions
// look up decisions and transitions, so those must already have been read.
std::unique_ptr<CStoryDiagram> STORY_ReadDiagram(const char* script, const char* text, size_t size,
                                                 std::string* error) {
    Reader r(script, text, size, error);
    auto d = std::make_unique<CStoryDiagram>();
    d->script = script;
    // These lists pair names with bare pointers for lookup during reading, while the diagram owns
    // the objects. The pointers survive the growth of the vectors because each object is allocated
    // separately.
    std::vector<std::pair<std::string, CStoryState*>> states;
    std::vector<std::pair<std::string, CStoryDecision*>> decisions;
    // Offset of each decision's declaration, parallel to the decisions list, so that the loop
    // check at the end can still name a line.
    std::vector<size_t> decisionAt;
    std::vector<std::pair<std::string, CStorySequence*>> sequences;
    std::vector<std::pair<std::string, CStoryTransition*>> transitions;
    std::string f, g, h;
    size_t at = 0, at2 = 0, at3 = 0;

    // A decision or, failing that, a transition of that name.
    auto target = [&](const std::string& name) -> CStoryNode* {
        if (CStoryDecision* dn = find_named(decisions, name)) return dn;
        return find_named(transitions, name);
    };

    if (!r.header(">DIAGRAM", 0) || !r.field(&d->name, &at)) return nullptr;

    if (!r.header(">STATES", r.pos())) return nullptr;
    for (;;) {
        if (!r.field(&f, &at)) return nullptr;
        if (closes(f)) break;
        // Checked before adding, so the twentieth state is accepted and the twenty-first refused.
        // The other sections apply their limits in the same way.
        if (states.size() == size_t(STORY_MAXSTATES)) return r.fail(at, "more than 20 states"), nullptr;
        d->states.push_back(std::make_unique<CStoryState>());
        d->states.back()->name = f;
        states.emplace_back(f, d->states.back().get());
    }

    if (!r.header(">DECISIONS", r.pos())) return nullptr;
    for (;;) {
        if (!r.field(&f, &at)) return nullptr;
        if (closes(f)) break;
        // A decision takes three fields: its name, the condition and the parameter. What it leads
        // to follows later in the actions section, when all possible targets exist.
        if (!r.field(&g, &at2) || !r.field(&h, &at3)) return nullptr;
        if (decisions.size() == size_t(STORY_MAXDECISIONS)) return r.fail(at, "more than 16 decisions"), nullptr;
        const StoryCondition* c = STORY_FindCondition(g.c_str());
        if (!c) return r.fail(at2, "unknown condition \"" + g + "\""), nullptr;
        auto node = std::make_unique<CStoryDecision>(c, to_number(h));
        decisions.emplace_back(f, node.get());
        decisionAt.push_back(at);
        // Only nodes owns the decision; this list and the lookup list just point at it. The
        // pointers have to be taken before the move below empties the local unique_ptr.
        d->decisions.push_back(node.get());
        d->nodes.push_back(std::move(node));
    }

    if (!r.header(">SEQUENCES", r.pos())) return nullptr;
    for (;;) {
        if (!r.field(&f, &at)) return nullptr;
        if (closes(f)) break;
        std::string scene, line, human, computer, letter;
        size_t sceneAt, lineAt, skip;
        // The priorities and the letter are never refused for their value, so their offsets go
        // into a throwaway variable.
        if (!r.field(&scene, &sceneAt) || !r.field(&line, &lineAt) || !r.field(&human, &skip) ||
            !r.field(&computer, &skip) || !r.field(&letter, &skip))
            return nullptr;
        if (sequences.size() == size_t(STORY_MAXSEQUENCES)) return r.fail(at, "more than 40 sequences"), nullptr;
        auto q = std::make_unique<CStorySequence>();
        const int sceneId = STORY_SceneId(scene.c_str());
        if (sceneId < 0) return r.fail(sceneAt, "unknown scene \"" + scene + "\""), nullptr;
        const StoryLineName* l = STORY_FindLine(line.c_str());
        if (!l) return r.fail(lineAt, "unknown story line \"" + line + "\""), nullptr;
        q->scene = int16_t(sceneId);
        q->variant = int16_t(l->variant);
        q->line = int16_t(l->id);
        // Clamped before narrowing to 16 bits, so that 40000 becomes 32767 instead of wrapping to
        // a negative priority.
        q->humanPriority = int16_t(std::clamp(to_number(human), -32768, 32767));
        q->computerPriority = int16_t(std::clamp(to_number(computer), -32768, 32767));
        // Only the first character counts, and there always is one, since an empty field would
        // have been refused.
        q->letter = letter[0];
        q->name = f;
        sequences.emplace_back(f, q.get());
        d->sequences.push_back(std::move(q));
    }

    if (!r.header(">TRANSITIONS", r.pos())) return nullptr;
    for (;;) {
        if (!r.field(&f, &at)) return nullptr;
        if (closes(f)) break;
        std::string first, second, state;
        size_t firstAt, secondAt, stateAt;
        if (!r.field(&first, &firstAt) || !r.field(&second, &secondAt) || !r.field(&state, &stateAt)) return nullptr;
        if (transitions.size() == size_t(STORY_MAXTRANSITIONS))
            return r.fail(at, "more than 35 transitions"), nullptr;
        auto t = std::make_unique<CStoryTransition>();
        t->m_name = f;
        // "NONE" leaves the pointer null, so a transition may play two, one or no sequences. Any
        // other name must have been declared.
        if (first != "NONE" && !(t->m_first = find_named(sequences, first)))
            return r.fail(firstAt, "unknown sequence \"" + first + "\""), nullptr;
        if (second != "NONE" && !(t->m_second = find_named(sequences, second)))
            return r.fail(secondAt, "unknown sequence \"" + second + "\""), nullptr;
        // Unlike the sequences, the target state has no "NONE" exemption: a transition that stays
        // put has to name its own state.
        if (!(t->m_target = find_named(states, state)))
            return r.fail(stateAt, "a transition to a missing state \"" + state + "\""), nullptr;
        transitions.emplace_back(f, t.get());
        d->transitions.push_back(t.get());
        d->nodes.push_back(std::move(t));
    }

    if (!r.header(">EXITS", r.pos())) return nullptr;
    for (;;) {
        if (!r.field(&f, &at)) return nullptr;
        if (closes(f)) break;
        if (!r.field(&g, &at2) || !r.field(&h, &at3)) return nullptr;
        CStoryState* s = find_named(states, f);
        if (!s) return r.fail(at, "an exit of a missing state \"" + f + "\""), nullptr;
        const int event = STORY_EventId(g.c_str());
        if (!event) return r.fail(at2, "unknown story event \"" + g + "\""), nullptr;
        // Decisions and transitions share one name space here, and a decision hides a transition
        // of the same name.
        const CStoryNode* node = target(h);
        if (!node) return r.fail(at3, "unknown target \"" + h + "\""), nullptr;
        int row = 0;
        while (row < s->eventCount && s->events[row] != event) ++row;
        // A known event reuses its row, so several exit lines for one event gather there even when
        // others stand between them. Only a new event takes a fresh row, and the limit is tested
        // before writing to it.
        if (row == s->eventCount) {
            if (row == STORY_STATEEVENTS) return r.fail(at, "more than 10 events in state \"" + f + "\""), nullptr;
            s->events[s->eventCount++] = event;
        }
        // Exits fill the places in script order, which is also the order in which FindTransition
        // tries them.
        int place = 0;
        while (place < STORY_EXITPLACES && s->exits[row][place]) ++place;
        if (place == STORY_EXITPLACES) return r.fail(at, "more than 4 exits for " + g), nullptr;
        s->exits[row][place] = node;
    }

    if (!r.header(">ACTIONS", r.pos())) return nullptr;
    for (;;) {
        if (!r.field(&f, &at)) return nullptr;
        if (closes(f)) break;
        if (!r.field(&g, &at2) || !r.field(&h, &at3)) return nullptr;
        CStoryDecision* dn = find_named(decisions, f);
        if (!dn) return r.fail(at, "an action of a missing decision \"" + f + "\""), nullptr;
        const CStoryNode* node = target(g);
        if (!node) return r.fail(at2, "unknown target \"" + g + "\""), nullptr;
        // Any number other than 0 selects the true branch; "0" or a field without leading digits
        // selects the false one.
        const CStoryNode** places = to_number(h) ? dn->m_true : dn->m_false;
        if (places[0] && places[1]) return r.fail(at, "a third target for one branch of \"" + f + "\""), nullptr;
        // Fills the first place, then the second; the check above has made sure that one of them
        // is free.
        places[places[0] ? 1 : 0] = node;
    }

    // Searched from the start of the text, so this section may stand anywhere, even before the
    // states. It is read last because the states must be known to resolve it.
    if (!r.header(">INITIAL STATE", 0) || !r.field(&f, &at)) return nullptr;
    if (!(d->initial = find_named(states, f))) return r.fail(at, "a missing initial state \"" + f + "\""), nullptr;

    // Decisions that lead back to themselves would never give an answer.
    std::vector<int> mark(decisions.size(), 0); // 0 new, 1 on the path, 2 done
    // Gives -1 for transitions and for empty places, both of which end a path and so cannot be
    // part of a loop.
    auto index_of = [&](const CStoryNode* n) {
        for (size_t i = 0; i < decisions.size(); ++i)
            if (decisions[i].second == n) return int(i);
        return -1;
    };
    // Depth-first walk that returns false on meeting a decision still on the current path. If A
    // leads to B and B back to A, A is marked 1, then B, and B finds A at 1. A decision merely
    // shared by two others is already at 2 the second time and is skipped. It is a std::function
    // because it has to call itself.
    std::function<bool(int)> visit = [&](int i) {
        mark[size_t(i)] = 1;
        const CStoryDecision* dn = decisions[size_t(i)].second;
        for (const CStoryNode* n : {dn->m_true[0], dn->m_true[1], dn->m_false[0], dn->m_false[1]}) {
            const int j = index_of(n);
            if (j < 0 || mark[size_t(j)] == 2) continue;
            if (mark[size_t(j)] == 1 || !visit(j)) return false;
        }
        mark[size_t(i)] = 2;
        return true;
    };
    // Starting from every unmarked decision also covers those no exit reaches. The decision named
    // in the message is where the walk began, which may lead into the loop without being on it.
    for (size_t i = 0; i < decisions.size(); ++i)
        if (mark[i] == 0 && !visit(int(i)))
            return r.fail(decisionAt[i], "a loop without progress through decision \"" + decisions[i].first + "\""),
                   nullptr;

    // Merges the events of all states, so Listens tells whether the script reacts to an event in
    // some state, not in the current one. Event ids end at 53 and fit the 100 flags.
    for (const auto& s : d->states)
        for (int i = 0; i < s->eventCount; ++i) d->listen[s->events[i]] = 1;
    return d;
}
