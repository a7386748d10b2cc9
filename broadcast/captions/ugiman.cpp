/*
 * Loads scripted captions for goalies, players and teams, chooses one whose condition holds, and
 * fills a single shared caption with its text. The loader copies the archive's scripts into a
 * fixed pool and keeps each class's records sorted by priority. To show one, UGIMAN_SetEntity
 * names the subject in g.current, UGIMAN_PickCaption tests the conditions, and
 * UGIMAN_FormatCaption runs the scripts and writes the lines. The captions for goals, injuries,
 * penalties and stars write the same g.current directly from game texts. UGIMAN_InitFromArchive
 * must come first, because it creates the machine that runs the scripts.
 */
#include "broadcast/captions/ugiman.h"

#include "broadcast/captions/format.h"
#include "broadcast/captions/ugivm.h"
#include "broadcast/overlay/ovman.h"
#include "match/clock/clock.h"
#include "match/penalty/penalty.h"
#include "match/run/runstate.h"
#include "match/stats/stats.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/loader/fileloader.h"
#include "shell/settings/settings.h"
#include "shell/text/text.h"
#include "sys/archive/archive.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"
#include "sys/pack/pack.h"
#include "platform/fs/fs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The order matches entity_class: 0 goalies, 1 skaters, 2 teams.
const char* const kFiles[UGIMAN_CLASSES] = {"GOALIE.UGG", "PLAYER.UGG", "TEAM.UGG"};
constexpr const char* kArchive = "required/overlays.viv";

struct State {
    // Holds the blob lists and script bytes that the records point into, so records are valid only
    // until used is reset.
    alignas(alignof(UgiBlobRef)) uint8_t pool[UGIMAN_POOLSIZE];
    size_t used = 0;
    std::vector<UgiRecord> records[UGIMAN_CLASSES];
    UGIVM vm;
    bool vmMade = false;
    UgiCaption current;
    int goals[2][20] = {};
    int goalCaptions = 0;
};
State g;

uint32_t word_at(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A bounded reader over one unpacked file.
struct Reader {
    const uint8_t* data;
    size_t size, pos = 0;
    bool ok = true;
    // A short read clears ok and yields 0, and later reads fail too, so a caller can read several
    // words and test ok once.
    uint32_t word() {
        if (!ok || size - pos < 4) return ok = false, 0;
        const uint32_t w = word_at(data + pos);
        pos += 4;
        return w;
    }
};

// Room in the pool for bytes on a boundary (4 for blob copies, the list
// records' own alignment for lists); null when full.
void* pool_take(size_t bytes, size_t align = 4) {
    // Rounds up to the boundary, which must be a power of two: used 13 with align 8 gives 16. The
    // room is tested by subtraction so that a huge bytes value cannot wrap.
    const size_t at = (g.used + align - 1) & ~(align - 1);
    if (at > sizeof g.pool || sizeof g.pool - at < bytes) return nullptr;
    g.used = at + bytes;
    return g.pool + at;
}

// Reads count blobs, each a size word followed by its bytes padded to four. False can leave pool
// bytes taken; UGIMAN_LoadCaptions rolls them back. An empty blob keeps its place in the list with
// null data.
bool read_blobs(Reader& r, uint32_t count, const UgiBlobRef** out) {
    *out = nullptr;
    if (count == 0) return true;
    // Each blob takes at least its size word.
    if (count > (r.size - r.pos) / 4) return false;
    auto* list = static_cast<UgiBlobRef*>(pool_take(sizeof(UgiBlobRef) * count, alignof(UgiBlobRef)));
    if (!list) return false;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t size = r.word();
        if (!r.ok || size > r.size - r.pos) return false;
        list[k].size = int32_t(size);
        list[k].data = nullptr;
        if (size) {
            auto* copy = static_cast<uint8_t*>(pool_take(size));
            if (!copy) return false;
            std::memcpy(copy, r.data + r.pos, size);
            list[k].data = copy;
        }
        // A 5-byte blob moves the reader 8; the minimum lets the last blob in a file lack its
        // padding.
        const size_t step = (size_t(size) + 3) & ~size_t(3);
        r.pos += std::min(step, r.size - r.pos);
    }
    *out = list;
    return true;
}

bool read_entry(Reader& r, UgiEntry* e) {
    e->text = int32_t(r.word());
    const uint32_t count = r.word();
    if (!r.ok) return false;
    e->count = int32_t(count);
    return read_blobs(r, count, &e->list);
}

bool run_blob(const UgiBlobRef& blob, UgiResult* out) {
    if (!g.vmMade || !blob.data) return false;
    if (UGIVM_Load(blob.data, size_t(blob.size), &g.vm) != 0) return false;
    return UGIVM_Run(&g.vm, out) == 0;
}

UgiArg as_arg(const UgiResult& r) {
    switch (r.type) {
    case UGIVM_FLOAT: return UgiArg::Float(r.f);
    case UGIVM_TRUTH: {
        // A truth value shown by "%s" or "%f" reads as the float of its bits.
        float f;
        std::memcpy(&f, &r.i, 4);
        // The bits survive the trip through float, so a truth of 1 still prints 1 under "%d".
        return UgiArg::Float(f);
    }
    case UGIVM_TEXT: return UgiArg::Text(r.text);
    default: return UgiArg::Int(r.i);
    }
}

// One entry: every blob's value fills the format's conversions in order, in
// one pass, so "%%" anywhere shows as "%" and no value is formatted twice.
bool format_entry(const UgiEntry& e, char* out) {
    out[0] = 0;
    // A negative text number marks an unused line, which counts as success and stays blank.
    if (e.text < 0) return true;
    if (e.text >= UGIMAN_MAXTEXT) return false;
    const char* format = TXT_Get(0, e.text);
    if (!format || format == TXT_PLACEHOLDER) return false;
    std::vector<UgiArg> args;
    std::vector<std::string> texts; // the heap is reused by the next load
    texts.reserve(size_t(std::max(e.count, 0)));
    bool ok = true;
    for (int k = 0; k < e.count; ++k) {
        UgiResult r;
        if (!e.list[k].data) return false;
        if (UGIVM_Load(e.list[k].data, size_t(e.list[k].size), &g.vm) != 0) return false;
        if (UGIVM_Run(&g.vm, &r) != 0) {
            ok = false; // the later blobs still run
            continue;
        }
        if (r.type == UGIVM_TEXT) {
            texts.emplace_back(r.text);
            r.text = nullptr;
        }
        args.push_back(as_arg(r));
    }
    if (!ok) return false;
    // The pointers are set only now, in the order the texts were stored, because a result's own
    // text does not outlast the next load.
    size_t t = 0;
    for (UgiArg& a : args)
        if (a.kind == UgiArg::TEXT) a.s = texts[t++].c_str();
    return UGIFMT_Format(out, UGIMAN_LINE, format, args) >= 0;
}

int entity_class(int entity) {
    return entity == UGIMAN_NOENTITY ? 2 : entity < 18 ? 1 : 0;
}

void write_name_line() {
    UgiCaption& c = g.current;
    if (c.team < 0 || c.team > 1) return;
    if (c.entity == UGIMAN_NOENTITY) {
        std::snprintf(c.name, sizeof c.name, "%.*s", 28, gGameSetup.setup.team[c.team].city);
    } else if (c.entity >= 0 && c.entity < 20) {
        UGIMAN_PlayerName(c.team, c.entity, c.name, sizeof c.name);
    }
}

void text_line(char* line, int text) {
    std::snprintf(line, UGIMAN_LINE, "%s", TXT_Get(0, text));
}

// A game text used as a format with the given values; empty when refused.
void format_line(char* line, int text, std::initializer_list<UgiArg> args) {
    UGIFMT_Format(line, UGIMAN_LINE, TXT_Get(0, text), args);
}

// Runs the whole scripted path. Returns 0 with a ready caption, or -1 with ready off when no
// record qualifies or its text cannot be formatted. The floor of -1 lets in priorities from 0 up.
int show_scripted(int team, int entity, int kind, int allowRepeat) {
    UGIMAN_SetEntity(team, entity, kind, 1);
    UgiRecord* r = UGIMAN_PickCaption(-1, allowRepeat);
    if (!r) {
        g.current.ready = false;
        return -1;
    }
    write_name_line();
    return UGIMAN_FormatCaption(r);
}

// Clears the caption and fills in the name; callers write their title and lines afterwards,
// because the clearing would wipe them.
void fixed_caption(int team, int player, int kind) {
    UGIMAN_SetEntity(team, player, kind, 1);
    write_name_line();
}

} // namespace

// The number after the # is bits 1-7 of flags: 198 gives 99. Each name stops at 16 bytes, with or
// without a NUL. A side or slot out of range leaves an empty string.
void UGIMAN_PlayerName(int team, int slot, char* out, size_t size) {
    out[0] = 0;
    if (team < 0 || team > 1 || slot < 0 || slot >= 20) return;
    const SetupPlayerEntry& e = gGameSetup.setup.team[team].entries[slot];
    std::snprintf(out, size, "#%d %.16s %.16s", int(e.flags >> 1 & 0x7F), reinterpret_cast<const char*>(e.player + 12),
                  reinterpret_cast<const char*>(e.player + 28));
}

void UGIMAN_PlainName(int team, int slot, char* out, size_t size) {
    out[0] = 0;
    if (team < 0 || team > 1 || slot < 0 || slot >= 20) return;
    const SetupPlayerEntry& e = gGameSetup.setup.team[team].entries[slot];
    std::snprintf(out, size, "%.16s %.16s", reinterpret_cast<const char*>(e.player + 12),
                  reinterpret_cast<const char*>(e.player + 28));
}

// Replaces one class's captions from an unpacked file: a word that is skipped, a count, then the
// records. It is all or nothing: on damage the class ends empty and the pool goes back to its
// mark. Returns the number of captions, or -1.
int UGIMAN_LoadCaptions(int cls, const void* data, size_t size) {
    if (cls < 0 || cls >= UGIMAN_CLASSES) return -1;
    std::vector<UgiRecord>& out = g.records[cls];
    out.clear();
    const size_t poolMark = g.used;
    Reader r{static_cast<const uint8_t*>(data), data ? size : 0};
    r.word();
    const uint32_t n = r.word();
    // A caption takes at least 17 words.
    bool ok = r.ok && n <= (r.size - r.pos) / 68;
    for (uint32_t k = 0; ok && k < n; ++k) {
        UgiRecord rec;
        rec.index = int(k);
        r.word();
        ok = read_entry(r, &rec.title);
        for (int l = 0; ok && l < 6; ++l) ok = read_entry(r, &rec.lines[l]);
        ok = ok && read_blobs(r, 1, &rec.condition);
        rec.priority = int32_t(r.word());
        ok = ok && r.ok;
        // An empty condition becomes null, which UGIMAN_TestCondition lets pass.
        if (rec.condition && rec.condition[0].size == 0) rec.condition = nullptr;
        if (ok) out.push_back(rec);
    }
    if (!ok) {
        std::fprintf(stderr, "UGIMAN_LoadCaptions - %s IS DAMAGED.\n", kFiles[cls]);
        out.clear();
        g.used = poolMark;
        return -1;
    }
    // UGIMAN_PickCaption takes the first match, so this order is what makes the highest priority
    // win; stable sorting leaves equal priorities in file order.
    std::stable_sort(out.begin(), out.end(),
                     [](const UgiRecord& a, const UgiRecord& b) { return a.priority > b.priority; });
    return int(out.size());
}

// Rebuilds the caption state from an archive image and returns how many classes loaded. A null
// archive leaves the classes empty but the machine is still set up. Blobs are copied to the pool,
// so the caller may free the archive on return. The match goal counts restart here too.
int UGIMAN_InitFromArchive(const void* archive, size_t size) {
    g.used = 0;
    std::memset(g.goals, 0, sizeof g.goals);
    g.goalCaptions = 0;
    int loaded = 0;
    for (int cls = 0; cls < UGIMAN_CLASSES; ++cls) {
        g.records[cls].clear();
        int offset = 0, length = 0;
        if (!archive || !BIG_findentryin(archive, size, kFiles[cls], 0, &offset, &length)) continue;
        const auto* entry = static_cast<const uint8_t*>(archive) + offset;
        long unpacked = PACK_unpacksizebuf(entry, size_t(length));
        // Without a positive unpacked size the entry is taken as stored plain and parsed as it
        // stands.
        if (unpacked <= 0) {
            loaded += UGIMAN_LoadCaptions(cls, entry, size_t(length)) >= 0;
            continue;
        }
        void* temp = MEM_alloc("tempugi", int(unpacked), 0);
        if (!temp) continue;
        const long got = PACK_unpackbuf(entry, size_t(length), temp, size_t(unpacked));
        if (got == PACK_BAD)
            std::fprintf(stderr, "UGIMAN_Init - %s IS DAMAGED.\n", kFiles[cls]);
        else
            loaded += UGIMAN_LoadCaptions(cls, temp, size_t(got)) >= 0;
        MEM_free(temp);
    }
    if (!g.vmMade) g.vmMade = UGIVM_Create(64, 128, 512, UGIMAN_GetValue, &g.vm) == 0;
    g.current = UgiCaption{};
    return loaded;
}

// Prefers the data the startup loader fetched, waiting for it if needed, else reads the file
// itself. An archive that fails BIG_whole is treated as none, which leaves the classes empty.
void UGIMAN_Init() {
    CFileLoader::LoadRequest* request = gStartupLoader ? gStartupLoader->Find(kArchive) : nullptr;
    if (request) gStartupLoader->Wait(request);
    std::string opened;
    if (!plat::native_path("REQUIRED\\overlays.viv", &opened)) opened = kArchive;
    if (request && request->Data() && request->Size() > 0) {
        if (BIG_whole(request->Data(), size_t(request->Size()))) {
            UGIMAN_InitFromArchive(request->Data(), size_t(request->Size()));
        } else {
            std::fprintf(stderr, "UGIMAN_Init - %s is damaged (no whole archive).\n", opened.c_str());
            UGIMAN_InitFromArchive(nullptr, 0);
        }
    } else {
        int size = 0;
        void* data = FILE_tryloadwithsize("REQUIRED\\overlays.viv", &size, 0);
        if (!data) {
            std::fprintf(stderr, "UGIMAN_Init - %s DID NOT LOAD.\n", opened.c_str());
        } else if (!BIG_whole(data, size_t(size))) {
            std::fprintf(stderr, "UGIMAN_Init - %s is damaged (no whole archive).\n", opened.c_str());
            MEM_free(data);
            data = nullptr;
        }
        UGIMAN_InitFromArchive(data, data ? size_t(size) : 0);
        if (data) MEM_free(data);
    }
    // Freed only here, as the archive was parsed straight from the request's data.
    if (request) gStartupLoader->Free(request);
}

void UGIMAN_Shutdown() {
    for (auto& r : g.records) r.clear();
    if (g.vmMade) UGIVM_Destroy(&g.vm);
    g.vmMade = false;
    g.current = UgiCaption{};
}

int UGIMAN_RecordCount(int cls) {
    return cls >= 0 && cls < UGIMAN_CLASSES ? int(g.records[cls].size()) : 0;
}

UgiRecord* UGIMAN_Record(int cls, int n) {
    if (n < 0 || n >= UGIMAN_RecordCount(cls)) return nullptr;
    return &g.records[cls][size_t(n)];
}

// Selects the subject the other caption functions work on. With clear 0 the name, title and lines
// stay, which lets UGIMAN_PickEntity try candidates without wiping text.
void UGIMAN_SetEntity(int team, int entity, int kind, int clear) {
    UgiCaption& c = g.current;
    c.kind = kind, c.team = team, c.entity = entity;
    if (clear) {
        c.name[0] = c.title[0] = 0;
        for (auto& l : c.lines) l[0] = 0;
    }
    c.entityClass = entity_class(entity);
    c.ready = true;
}

// No condition passes; one that cannot be loaded or run fails, so a broken script hides its
// caption.
bool UGIMAN_TestCondition(const UgiBlobRef* list) {
    if (!list || !list[0].data) return true;
    UgiResult r;
    if (!run_blob(list[0], &r)) return false;
    return r.i != 0;
}

// Returns the best record for the current subject, which must be set beforehand, or null. Its
// priority must be strictly above lowestPriority. With allowRepeat 0, records already shown for
// the subject are passed over; a team outside 0-1 has no such memory.
UgiRecord* UGIMAN_PickCaption(int lowestPriority, int allowRepeat) {
    const UgiCaption& c = g.current;
    const int cls = c.entityClass;
    const int team = c.team >= 0 && c.team <= 1 ? c.team : -1;
    for (UgiRecord& r : g.records[cls]) {
        if (r.priority <= lowestPriority) continue;
        if (!allowRepeat && team >= 0) {
            // The flags run 20 per side, so side 1 slot 3 is index 23. A team can look at slot 0
            // alone, as UGIMAN_FormatCaption marks all 20 of its side.
            const int slot = c.entity == UGIMAN_NOENTITY ? 0 : c.entity;
            if (slot >= 0 && slot < 20 && r.shown[team * 20 + slot]) continue;
        }
        if (!UGIMAN_TestCondition(r.condition)) continue;
        return &r;
    }
    return nullptr;
}

// Writes title and lines in turn and stops at the first that fails, which turns ready off. The
// record is marked as shown only after all seven worked, so a failed one stays eligible.
int UGIMAN_FormatCaption(UgiRecord* record) {
    UgiCaption& c = g.current;
    bool ok = format_entry(record->title, c.title);
    for (int l = 0; ok && l < 6; ++l) ok = format_entry(record->lines[l], c.lines[l]);
    if (!ok) {
        c.ready = false;
        return -1;
    }
    if (c.team >= 0 && c.team <= 1) {
        if (c.entity == UGIMAN_NOENTITY)
            std::memset(record->shown + c.team * 20, 1, 20);
        else if (c.entity >= 0 && c.entity < 20)
            record->shown[c.team * 20 + c.entity] = 1;
    }
    return 0;
}

int UGIMAN_ShowGoalieCaption(int team, int goalie, int allowRepeat) {
    return show_scripted(team, goalie + 18, UGI_GOALIE, allowRepeat);
}

int UGIMAN_ShowSkaterCaption(int team, int slot, int allowRepeat) {
    return show_scripted(team, slot, UGI_SKATER, allowRepeat);
}

int UGIMAN_ShowTeamCaption(int team, int allowRepeat) {
    return show_scripted(team, UGIMAN_NOENTITY, UGI_TEAM, allowRepeat);
}

// Looks for the subject with the highest-priority caption and formats nothing itself. A draw of
// 0-29 tries skaters, teams, goalies; 30-49 skaters, goalies; 50-79 teams, goalies; 80-99 goalies
// alone. The next group is tried only when the one before found nothing, and with no find at all
// the answers are UGIMAN_NOTEAM and UGIMAN_NOENTITY.
void UGIMAN_PickEntity(int* outTeam, int* outEntity, int allowRepeat) {
    UgiCaption saved = g.current;
    int answerTeam = UGIMAN_NOTEAM, answerEntity = UGIMAN_NOENTITY;
    const int r = std::rand() % 100;
    // Each hit raises best, so a later candidate must beat it strictly and ties stay with the
    // earlier one. The random starts therefore decide ties.
    auto search = [&](auto candidates) {
        int best = -1;
        bool found = false;
        candidates([&](int team, int entity) {
            UGIMAN_SetEntity(team, entity, g.current.kind, 0);
            if (UgiRecord* rec = UGIMAN_PickCaption(best, allowRepeat)) {
                best = rec->priority;
                answerTeam = team, answerEntity = entity;
                found = true;
            }
        });
        UGIMAN_SetEntity(saved.team, saved.entity, saved.kind, 0);
        return found;
    };
    // Three skaters a side, six slots apart: a start of 14 gives 14, 2 and 8.
    auto skaters = [&](auto try_one) {
        const int t0 = std::rand() % 2, s0 = std::rand() % 18;
        for (int t : {t0, 1 - t0})
            for (int k = 0; k < 3; ++k) try_one(t, (s0 + 6 * k) % 18);
    };
    auto teams = [&](auto try_one) {
        const int t0 = std::rand() % 2;
        for (int t : {t0, 1 - t0}) try_one(t, UGIMAN_NOENTITY);
    };
    auto goalies = [&](auto try_one) {
        const int t0 = std::rand() % 2;
        for (int t : {t0, 1 - t0}) {
            const int g0 = std::rand() % 2;
            for (int s : {g0, 1 - g0}) try_one(t, s + 18);
        }
    };
    bool done = false;
    if (r < 50) done = search(skaters);
    if (!done && (r < 30 || (r >= 50 && r < 80))) done = search(teams);
    if (!done) search(goalies);
    g.current = saved;
    g.current.ready = true;
    *outTeam = answerTeam, *outEntity = answerEntity;
}

const UgiCaption* UGIMAN_GetCurrentCaption() {
    return g.current.ready ? &g.current : nullptr;
}

UgiCaption* UGIMAN_GetCaptionRecord() {
    return &g.current;
}

void UGIMAN_SetCaptionReady(int ready) {
    g.current.ready = ready != 0;
}

// Counts goals announced through UGIMAN_ShowGoalCaption, not those in the statistics; an invalid
// side or slot gives 0.
int UGIMAN_MatchGoals(int team, int slot) {
    return team >= 0 && team <= 1 && slot >= 0 && slot < 20 ? g.goals[team][slot] : 0;
}

void UGIMAN_ShowPlayerCaption(int team, int player) {
    fixed_caption(team, player, UGI_SKATER);
    text_line(g.current.title, 520);
    text_line(g.current.lines[0], 772);
}

// severity counts on from text 772 and part from text 775, so severity has to stay within 0-2 to
// keep out of the part texts. The lines are written before the event is posted.
void UGIMAN_ShowInjuryCaption(int team, int player, int part, int severity) {
    fixed_caption(team, player, UGI_SKATER);
    text_line(g.current.title, 793);
    text_line(g.current.lines[0], 772 + severity);
    text_line(g.current.lines[3], 775 + part);
    OVMAN::PostEvent(32, 0, 0);
}

// The goal caption: the scorer's name with his goal count in the match, the
// assists, and the time into the period.
void UGIMAN_ShowGoalCaption(int side, int scorer, int assist1, int assist2, int strengthFlags, int seconds) {
    ++g.goalCaptions;
    if (side < 0 || side > 1 || scorer < 0 || scorer >= 20) return;
    fixed_caption(side, scorer, UGI_PENALTY);
    ++g.goals[side][scorer];
    // His count: this goal, his goals so far this match (the statistics
    // hear of this one after the caption) and, in a season's game, his
    // season's.
    const bool goalie = scorer >= 18;
    const StatsPlayer& m = gStats.player[side][scorer];
    // The 1 is this goal, so the call has to come before the statistics are updated: with 2 goals
    // stored the count is 3, and a later call would make it 4.
    int n = 1 + (goalie ? m.gk.goalsScored : m.sk.goals);
    const int mode = gGameSetup.setup.gameMode;
    if (mode != 4 && mode != 2 && !MATCH_IsShootoutOrOver() && !UGIMAN_IsAllStarGame())
        n += UGIMAN_GetValue(goalie ? 9 : 1);
    UgiCaption& c = g.current;
    static const int labels[3] = {202, 200, 201};
    // Flag values 0, 1 and 2 take texts 202, 200 and 201; 3 has no label and leaves the title
    // blank.
    if ((strengthFlags & 3) != 3)
        UGIFMT_Format(c.title, sizeof c.title, "%s (%d)",
                      {UgiArg::Text(TXT_Get(0, labels[strengthFlags & 3])), UgiArg::Int(n)});
    auto is_player = [](int p) { return p != UGIMAN_NOENTITY && p >= 0 && p < 20; };
    char a[UGIMAN_LINE], b[UGIMAN_LINE];
    UGIMAN_PlainName(side, assist1, a, sizeof a);
    UGIMAN_PlainName(side, assist2, b, sizeof b);
    if (is_player(assist1) && !is_player(assist2))
        format_line(c.lines[0], 204, {UgiArg::Text(a)});
    else if (!is_player(assist1) && !is_player(assist2))
        text_line(c.lines[0], 203);
    else
        format_line(c.lines[0], 205, {UgiArg::Text(a), UgiArg::Text(b)});
    // seconds is what remains of the period: with a length of 1200 and 754 left, 446 have gone and
    // the line reads 7:26. The floor at 0 covers a clock above the period length.
    const int elapsed = std::max(0, CLOCK_GetPeriodLength() - seconds);
    std::snprintf(c.lines[3], UGIMAN_LINE, "%d:%02d", elapsed / 60, elapsed % 60);
    // The scorer's panel.
    OVMAN::PostEvent(32, 0, 0);
}

bool UGIMAN_IsAllStarGame() {
    const int home = int(gGameSetup.setup.team[0].word0 & 63);
    return home >= 30 && home <= 33;
}

int UGIMAN_GoalCaptionCount() {
    return g.goalCaptions;
}

// goalie counts within the other side's pair, hence 1 - team and the shift by 18 to a line-up
// slot.
void UGIMAN_ShowShotCaption(int team, int player, int goalie) {
    fixed_caption(team, player, UGI_SKATER);
    text_line(g.current.title, 21);
    char a[UGIMAN_LINE], b[UGIMAN_LINE];
    UGIMAN_PlainName(team, player, a, sizeof a);
    UGIMAN_PlainName(1 - team, goalie + 18, b, sizeof b);
    format_line(g.current.lines[0], 1068, {UgiArg::Text(a), UgiArg::Text(b)});
}

// Note i of this stoppage's penalties: who, what for, and who serves it.
int UGIMAN_ShowPenaltyNote(int i) {
    const PenaltyRecord& r = gPenalty;
    if (i < 0 || i >= r.appliedCount || i >= PENDING_MAX) return -1;
    const AppliedEntry& e = r.applied[i];
    if (e.side > 1 || e.slot >= 20) return -1;
    fixed_caption(e.side, e.slot, UGI_SKATER);
    UgiCaption& c = g.current;
    text_line(c.title, 147);
    const int label = e.flags == PEN_MINOR ? 654 : e.flags == PEN_DOUBLE ? 655 : e.flags == PEN_MAJOR ? 656
                    : e.flags == PEN_MISCONDUCT ? 435 : -1;
    // Infraction codes start at 17; their names are texts 1 on.
    if (label >= 0 && e.type > 16) format_line(c.lines[0], label, {UgiArg::Text(TXT_Get(0, e.type - 16))});
    if (e.substitute != 255 && e.substitute < 20) {
        char name[UGIMAN_LINE];
        UGIMAN_PlainName(e.side, e.substitute, name, sizeof name);
        UGIFMT_Format(c.lines[3], UGIMAN_LINE, "%s %s", {UgiArg::Text(TXT_Get(0, 659)), UgiArg::Text(name)});
    }
    return 0;
}

void UGIMAN_ShowStarCaption(int team, int player, int star) {
    const bool goalie = player >= 18;
    fixed_caption(team, player, goalie ? UGI_GOALIE : UGI_SKATER);
    UgiCaption& c = g.current;
    text_line(c.title, 660 + star);
    // A player with star points of his own this season shows them alone.
    const int points = UGIMAN_GetValue(goalie ? 15 : 11);
    if (points != 0 && gGameSetup.setup.gameMode != 2) {
        UGIFMT_Format(c.lines[0], UGIMAN_LINE, "%s %d", {UgiArg::Text(TXT_Get(0, 467)), UgiArg::Int(points * 5)});
        return;
    }
    if (team < 0 || team > 1 || player < 0 || player >= 20) return;
    // Else this match's record.
    const StatsPlayer& m = gStats.player[team][player];
    if (goalie) {
        text_line(c.lines[0], 260);
        text_line(c.lines[1], 1070);
        std::snprintf(c.lines[3], UGIMAN_LINE, "%d", m.gk.goalsAgainst);
        std::snprintf(c.lines[4], UGIMAN_LINE, "%d", int(m.gk.shotsAgainst) - int(m.gk.goalsAgainst));
    } else {
        text_line(c.lines[0], 266);
        text_line(c.lines[1], 267);
        text_line(c.lines[2], 269);
        std::snprintf(c.lines[3], UGIMAN_LINE, "%d", m.sk.goals);
        std::snprintf(c.lines[4], UGIMAN_LINE, "%d", m.sk.assists);
        std::snprintf(c.lines[5], UGIMAN_LINE, "%d", m.sk.plusMinus);
    }
}
