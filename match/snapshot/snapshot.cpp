#include "match/snapshot/snapshot.h"

#include "ai/carrier/carrier.h"
#include "ai/defence/defence.h"
#include "ai/tactics/settings.h"
#include "ai/tactics/tactics.h"
#include "ai/team/team.h"
#include "arena/services.h"
#include "broadcast/services.h"
#include "frontend/services.h"
#include "match/bench/bench.h"
#include "match/choreo/choreo.h"
#include "match/control/control.h"
#include "match/fight/fight.h"
#include "match/move/walks.h"
#include "match/flow/flow.h"
#include "match/injury/injury.h"
#include "match/penalty/penalty.h"
#include "match/line/line.h"
#include "match/lineup/lineup.h"
#include "match/log/matchlog.h"
#include "match/momentum/momentum.h"
#include "match/puck/puck.h"
#include "match/rand/rand.h"
#include "match/rating/rating.h"
#include "match/referee/referee.h"
#include "match/records/records.h"
#include "match/shot/goalmouth.h"
#include "match/state/state.h"
#include "match/stats/stats.h"
#include "match/stoppage/stoppage.h"
#include "sound/services.h"
#include "ai/steer/steer.h"
#include "match/user/user.h"
#include "shell/clock/clock.h"
#include "shell/gamefile/gamefile.h"
#include "shell/league/setup.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// The records a save point keeps, in image order. Each is plain numbers
// (links are indices), so a copy of its bytes is the whole of it. A block
// added here (statistics, momentum) is saved, restored and written with the
// others; its id and size enter the saved game's block table, so files of
// an older table are refused rather than misread.
struct Block {
    uint32_t id;
    void* data;
    uint32_t size;
};
constexpr Block kBlocks[] = {
    {0x4B434C42, &gMatch, sizeof gMatch},       // "BLCK"
    {0x53524C50, gPlayers, sizeof gPlayers},     // "PLRS"
    {0x534D4154, gTeams, sizeof gTeams},         // "TAMS"
    {0x54415453, &gStats, sizeof gStats},        // "STAT"
    {0x544D4F4D, &gMomentum, sizeof gMomentum},  // "MOMT"
    {0x43544853, gShotTypeCounters, sizeof gShotTypeCounters}, // "SHTC"
    {0x4D525355, &gUserMatch, sizeof gUserMatch}, // "USRM"
    {0x54414553, &gSeating, sizeof gSeating},     // "SEAT"
};
constexpr int kBlockCount = int(sizeof kBlocks / sizeof kBlocks[0]);
static_assert(std::is_trivially_copyable_v<MatchBlock> && std::is_trivially_copyable_v<MatchPlayer> &&
              std::is_trivially_copyable_v<MatchTeam> && std::is_trivially_copyable_v<PracticeRecord> &&
              std::is_trivially_copyable_v<StatsBlock> && std::is_trivially_copyable_v<MomentumBlock> &&
              std::is_trivially_copyable_v<UserMatchState> && std::is_trivially_copyable_v<SeatingTable>);

uint32_t offset_of(uint32_t id) {
    uint32_t at = 0;
    for (const Block& b : kBlocks) {
        if (b.id == id) return at;
        at += b.size;
    }
    return at;
}

uint32_t image_bytes() {
    return offset_of(0);
}

int g_restores, g_takes, g_faceoffs;

// What a saved game carries from its faceoff besides the save point: what
// the faceoff read that the save point's blocks do not hold, as it was when
// the faceoff was set up.
struct Carried {
    uint32_t present;
    int32_t tickerSecond, tickerGame;
    MatchFlowState flow;
    LineCarried line;
    // Calls, the box, fights and injuries as they stood.
    PenaltyRecord penalty;
    PendingPenalty pendingPenalties[PENDING_MAX];
    FightRecord fight;
    InjuryRecord injury;
    uint8_t stories[STORY_CARRIED_BYTES];
    // The sides' tactics as the last faceoff drew them.
    TacticsSettings tacticsSettings[2];
    TeamTactics tactics[2];
};
static_assert(std::is_trivially_copyable_v<Carried>);
constexpr int kCarriedBytes = int(sizeof(Carried));

struct Image {
    int32_t faceoffTime = 0;
    std::vector<uint8_t> bytes;
    // Which save point it is: copies of one (the first and the latest) share
    // what its faceoff read.
    int id = 0;
    // What its faceoff read, taken when the faceoff is first set up from it
    // (or read with a saved game) and put back at every later restore of it,
    // so that play after a restore never keeps calls, fights or injuries
    // from the play it undoes.
    bool hasCarried = false;
    Carried carried{};
    // The injury bits of the set-up's player entries: an injury undone is
    // not kept in the league's record either.
    uint32_t injuryBits[2][20]{};
};

Image g_first, g_previous, g_latest;
bool g_have_first, g_have_previous, g_have_latest;
int g_imageIds;
// A loaded game's faceoffs start play over.
bool g_loadedGame;

void capture_injury_bits(uint32_t (&bits)[2][20]) {
    for (int side = 0; side < 2; ++side)
        for (int place = 0; place < 20; ++place)
            bits[side][place] = gGameSetup.setup.team[side].entries[place].flags & INJURY_PERSISTENT_BITS;
}

void put_back_injury_bits(const uint32_t (&bits)[2][20], GameSetupBlock& setup) {
    for (int side = 0; side < 2; ++side)
        for (int place = 0; place < 20; ++place) {
            uint32_t& w = setup.setup.team[side].entries[place].flags;
            w = (w & ~INJURY_PERSISTENT_BITS) | (bits[side][place] & INJURY_PERSISTENT_BITS);
        }
}

void capture_carried(Image& image) {
    Carried& c = image.carried;
    c = Carried{};
    c.present = PRAND_State();
    DIR_TickerState(&c.tickerSecond, &c.tickerGame);
    c.flow = gFlow;
    LINE_GetCarried(&c.line);
    c.penalty = gPenalty;
    std::memcpy(static_cast<void*>(c.pendingPenalties), gPendingPenalties, sizeof gPendingPenalties);
    c.fight = gFight;
    c.injury = gInjury;
    STORY_GetCarried(c.stories);
    std::memcpy(static_cast<void*>(c.tacticsSettings), gTacticsSettings, sizeof gTacticsSettings);
    std::memcpy(static_cast<void*>(c.tactics), gTactics, sizeof gTactics);
    capture_injury_bits(image.injuryBits);
    image.hasCarried = true;
    // The other copies of this save point.
    for (Image* other : {&g_first, &g_previous, &g_latest})
        if (other != &image && other->id == image.id) {
            other->hasCarried = true;
            other->carried = image.carried;
            std::memcpy(other->injuryBits, image.injuryBits, sizeof image.injuryBits);
        }
}

void put_back_carried(const Image& image) {
    const Carried& c = image.carried;
    PRAND_SetState(c.present);
    DIR_SetTickerState(c.tickerSecond, c.tickerGame);
    // The pause and quit requests are this program's own.
    const MatchFlowState live = gFlow;
    gFlow = c.flow;
    gFlow.hold = live.hold;
    gFlow.resumeCountdown = live.resumeCountdown;
    gFlow.quitCode = live.quitCode;
    gFlow.pendingPause = live.pendingPause;
    LINE_SetCarried(c.line);
    gPenalty = c.penalty;
    std::memcpy(static_cast<void*>(gPendingPenalties), c.pendingPenalties, sizeof gPendingPenalties);
    gFight = c.fight;
    gInjury = c.injury;
    put_back_injury_bits(image.injuryBits, gGameSetup);
    STORY_SetCarried(c.stories);
    std::memcpy(static_cast<void*>(gTacticsSettings), c.tacticsSettings, sizeof gTacticsSettings);
    std::memcpy(static_cast<void*>(gTactics), c.tactics, sizeof gTactics);
    // The line choices for this faceoff were made before it was saved: a
    // line menu offered on the way here closes unanswered.
    GMCloseLineMenus();
}

// A faceoff set up from a save point: the first reads the records as they
// stand and keeps them with it; every later one (a restore in this program,
// a loaded game) puts them back.
void set_up_carried(Image& image) {
    if (image.hasCarried)
        put_back_carried(image);
    else
        capture_carried(image);
}

// A carried record read from a file: its counts and player indices lie in
// their ranges (they index the match's tables).
bool carried_sound(const Carried& c) {
    if (c.flow.phase < PHASE_OPENING || c.flow.phase > PHASE_BREAK) return false;
    const PenaltyRecord& p = c.penalty;
    if (p.pendingCount > PENDING_MAX || p.appliedCount > PENDING_MAX) return false;
    for (int i = 0; i < PENDING_MAX; ++i) {
        if (p.pending[i].side > 1 || p.pending[i].slot >= 20) return false;
        if (p.applied[i].side > 1 || p.applied[i].slot >= 20) return false;
        if (c.pendingPenalties[i].owner > 40) return false;
    }
    auto player = [](int v, int lo) { return v >= lo && v < 40; };
    if (!player(p.shotShooter, -1) || !player(p.lastSubstitute, -1)) return false;
    for (int16_t h : p.hudPlayers)
        if (!player(h, -1)) return false;
    for (const FighterRecord& f : c.fight.fighter)
        if (!player(f.actor, -1)) return false;
    for (int side = 0; side < 2; ++side) {
        const TacticsSettings& t = c.tacticsSettings[side];
        // Levels come from 3-bit fields: up to 6 until the first faceoff adjusts them.
        if (t.level1 > 7 || t.level2 > 7 || t.s8 > 7 || t.s9 > 7 || t.s10 > 7 || t.s11 > 7) return false;
        const TeamTactics& k = c.tactics[side];
        if (k.tacticClass > 2 || k.puckSide > 1 || k.umbrellaSide > 1 || k.offensiveStyle > 6 || k.powerPlayStyle > 4)
            return false;
    }
    return c.fight.phase <= 7;
}

// A loaded game's first faceoff restarts the game clock at the saved time.
bool g_keepStamp;
char g_saveName[SNAPSHOT_NAMEBYTES];

void capture(Image& image) {
    image.id = ++g_imageIds;
    image.hasCarried = false;
    image.bytes.resize(image_bytes());
    uint8_t* at = image.bytes.data();
    for (const Block& b : kBlocks) {
        std::memcpy(at, b.data, b.size);
        at += b.size;
    }
}

void put_back(const Image& image) {
    if (image.bytes.size() != image_bytes()) return;
    const uint8_t* at = image.bytes.data();
    for (const Block& b : kBlocks) {
        std::memcpy(b.data, at, b.size);
        at += b.size;
    }
}

// A record of the latest image, to edit it between take and restore.
template <typename T>
T* latest_record(uint32_t block, size_t offset) {
    if (!g_have_latest || g_latest.bytes.size() != image_bytes()) return nullptr;
    static_assert(alignof(T) == 1, "records in an image are edited as bytes");
    return reinterpret_cast<T*>(g_latest.bytes.data() + offset_of(block) + offset);
}

constexpr uint32_t kMatchBlock = kBlocks[0].id, kPlayerBlock = kBlocks[1].id, kTeamBlock = kBlocks[2].id,
                   kStatsBlock = kBlocks[3].id;

// One block of an image copied to or from its live record.
void copy_block(Image& image, uint32_t id, bool toLive) {
    if (image.bytes.size() != image_bytes()) return;
    for (const Block& b : kBlocks) {
        if (b.id != id) continue;
        uint8_t* at = image.bytes.data() + offset_of(id);
        if (toLive)
            std::memcpy(b.data, at, b.size);
        else
            std::memcpy(at, b.data, b.size);
    }
}

// startOver: play went on before this faceoff (a restore after the opening
// faceoff, or a loaded game's first): nothing of it may carry over, so that
// a saved game loaded in another program sets the faceoff up alike.
void rebuild(bool startOver) {
    if (startOver) USER_ReleaseAll();
    for (int i = 0; i < ACTOR_COUNT; ++i) ActorInit(&gActors[i], i);
    if (startOver) {
        CHOREO_ResetActors();
        STEER_Reset();
        REFEREE_Setup();
        RATING_ResetCursor();
        TEAM_StartOver();
    }
    gReferee->side = 2;
    gReferee->active = 1;
    for (int i : {42, 43}) {
        gActors[i].active = 1;
        ACTOR_SetPosition(&gActors[i], -2282.0f, i == 42 ? -186.0f : 186.0f);
        ACTOR_SetSpeed(&gActors[i], 0.0f);
    }
    gActors[41].active = 0;
    ACTOR_SetPosition(&gActors[41], 0.0f, 0.0f);
    gPuck->active = 1;
    MATCH_PlaceNets();
    FACEOFF_PlacePuck();
    for (TeamAIRecord& t : gTeamAI) {
        t.mode = TEAMMODE_FACEOFF;
        for (MatchPlayer*& s : t.slots) s = nullptr;
    }
    MATCH_ForceFaceoffPhase();
    for (int i = 0; i < 40; ++i) {
        gPlayerAI[i].actor = &gActors[i];
        gPlayerAI[i].slot = gPlayerAI[i].slotCopy = gPlayerAI[i].position = 255;
        TEAM_ResetPlayerAI(&gPlayerAI[i], i / 20);
    }
    ACTOR_RefreshOnIce();
    ACTOR_SetPosition(gReferee, 0.0f, 0.0f);
    FACEOFF_Start(true);
    FACEOFF_Prepare();
    FACEOFF_SetStarted();
    // The skaters stand where the faceoff put them until they are wanted.
    MOVE_StandAfterRestore();
    // The save point's own control state is put back with it; the faceoff it
    // sets up lets the users play from its start, as the faceoff phase does.
    USER_EnableControl(1);
}

void restore(Image& image, bool startOver) {
    gGameClock.Restart(image.faceoffTime);
    REPLAY_BackInTime(image.faceoffTime);
    if (!gMatch.stopped) MATCH_StopPlay(0);
    put_back(image);
    set_up_carried(image);
    TEAM_TacticsRestored();
    if (gMatch.clockSeconds == 0 && gMatch.clockTicks == 0 && gMatch.period >= 0) {
        int end = MATCH_EvaluateEnd();
        if (end == 2) {
            gMatch.shootout = 1;
            gMatch.clockHeld = 1;
            gMatch.period = gMatch.periodCount = 255;
            gMatch.clockSeconds = 1;
            gMatch.shootoutAttempts = 0;
            gMatch.shooterSide = 0;
        } else if (end == 1) {
            MATCH_StartPeriod();
            SUMMARY_AddMarker(gMatch.periodCount, 0);
            // The cameras change ends with the teams: not in the rules
            // group 3, nor for an overtime of a kind other than 1.
            const uint32_t rules = MATCH_SetupRecord().rules;
            const uint32_t overtime = (rules >> 19) & 7;
            if ((rules & 3) != 3 && gMatch.period != 0 && (gMatch.period != 3 || overtime == 1)) CAMMAN_FlipEnds();
        }
    }
    // A shootout's faceoff is its attempt: one shooter against the other
    // side's goalie, whatever line-up the save point was taken with (the
    // shootout's own, or the period's as it ran out).
    if (gMatch.shootout && gMatch.clockHeld) {
        gMatch.shooterSide = uint8_t(gMatch.shootoutAttempts & 1);
        LINE_SetShootoutShooter(gMatch.shootoutAttempts);
    }
    rebuild(startOver);
    DIR_StartPlay();
}

// ---- The saved-game file ----

constexpr int kSetupBytes = int(sizeof(GameSetupBlock));
static_assert(kSetupBytes == 19048);
constexpr int kPracticeBytes = int(sizeof(PracticeRecord));

int payload_head_bytes() {
    return 12 + 8 * kBlockCount + 4; // tag, version, count, the table, faceoff time
}

int file_bytes() {
    return SNAPSHOT_HEADERBYTES + kSetupBytes + payload_head_bytes() + int(image_bytes()) + kPracticeBytes + 4 +
           kCarriedBytes + 4;
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Why a loaded file cannot be taken, or null when it is sound.
const char* check_file(const uint8_t* f, int size) {
    if (size != file_bytes()) return size < file_bytes() ? "the file is too short" : "the file is too long";
    if (get32(f) != SNAPSHOT_FILETAG) return "not a saved game";
    if ((f[4] | f[5] << 8) != SNAPSHOT_FILEVERSION) return "a saved game of another version";
    const uint8_t* p = f + SNAPSHOT_HEADERBYTES + kSetupBytes;
    if (get32(p) != SNAPSHOT_PAYLOADTAG || get32(p + 4) != SNAPSHOT_PAYLOADVERSION ||
        get32(p + 8) != uint32_t(kBlockCount))
        return "a saved game of another version";
    for (int i = 0; i < kBlockCount; ++i)
        if (get32(p + 12 + 8 * i) != kBlocks[i].id || get32(p + 16 + 8 * i) != kBlocks[i].size)
            return "a saved game of another version";
    if (get32(f + size - 4) != GAMEFILE_Crc32(f, size - 4)) return "the checksum does not match";
    // What the game carries was taken as a faceoff was set up.
    const uint8_t* carried = p + payload_head_bytes() + image_bytes() + kPracticeBytes;
    if (get32(carried) == 1) {
        Carried c;
        std::memcpy(static_cast<void*>(&c), carried + 4, sizeof c);
        if (!carried_sound(c)) return "the faceoff it carries is damaged";
    }
    return nullptr;
}

// The whole file, checked; null (with the message) when it cannot be taken.
uint8_t* load_checked(const char* path, const char* caller) {
    int size = 0;
    auto* f = static_cast<uint8_t*>(FILE_tryloadwithsize(path, &size, 0));
    if (!f) {
        std::fprintf(stderr, "%s - saved game %s cannot be read\n", caller, path ? path : "(null)");
        return nullptr;
    }
    if (const char* why = check_file(f, size)) {
        std::fprintf(stderr, "%s - saved game %s refused: %s\n", caller, path, why);
        MEM_free(f);
        return nullptr;
    }
    return f;
}

} // namespace

void SNAPSHOT_StampFaceoffTime() {
    if (g_keepStamp) {
        g_keepStamp = false;
        return;
    }
    g_latest.faceoffTime = gGameClock.tick.Now();
}

void SNAPSHOT_Take() {
    if (g_have_latest) {
        g_previous = g_latest;
        g_have_previous = true;
    }
    capture(g_latest);
    if (!g_have_first) {
        g_first = g_latest;
        g_have_first = true;
    }
    g_have_latest = true;
    g_restores = 0;
    ++g_takes;
}

void SNAPSHOT_RestoreLatest() {
    if (!g_have_latest) {
        rebuild(false);
        return;
    }
    // The same save point restored over and over (a faceoff that keeps
    // failing) gives way to the one before it.
    if (g_restores++ > 4 && g_have_previous) {
        g_latest = g_previous;
        g_have_previous = false;
    }
    const bool startOver = g_faceoffs > 0 || g_loadedGame;
    restore(g_latest, startOver);
    ++g_faceoffs;
    MATCHLOG_Text(gMatch.tick, "restore");
}

void SNAPSHOT_RestoreFirst() {
    if (g_have_first) restore(g_first, true);
}

void SNAPSHOT_Forget() {
    g_have_first = g_have_previous = g_have_latest = false;
    g_restores = g_takes = g_faceoffs = 0;
    g_latest.faceoffTime = 0;
    g_keepStamp = false;
    g_loadedGame = false;
    g_first.hasCarried = g_previous.hasCarried = g_latest.hasCarried = false;
}

void SNAPSHOT_Clear() {
    SNAPSHOT_Forget();
}

bool SNAPSHOT_HaveLatest() {
    return g_have_latest;
}
int SNAPSHOT_RestoreCount() {
    return g_restores;
}
int SNAPSHOT_TakeCount() {
    return g_takes;
}
int SNAPSHOT_FaceoffCount() {
    return g_faceoffs;
}
int32_t SNAPSHOT_LatestFaceoffTime() {
    return g_latest.faceoffTime;
}

void SNAPSHOT_StoreLineChoice() {
    auto* saved = latest_record<uint8_t>(kMatchBlock, 0);
    auto* teams = latest_record<uint8_t>(kTeamBlock, 0);
    if (!saved || !teams) return;
    // The fields of the line choice, copied from the live records.
    auto copy = [](uint8_t* image, const void* live, size_t offset, size_t bytes) {
        std::memcpy(image + offset, static_cast<const uint8_t*>(live) + offset, bytes);
    };
    const size_t slots = offsetof(MatchBlock, wantedSlots);
    copy(saved, &gMatch, slots, offsetof(MatchBlock, stars) - slots);
    for (int side = 0; side < 2; ++side) {
        uint8_t* team = teams + side * sizeof(MatchTeam);
        copy(team, &gTeams[side], offsetof(MatchTeam, lineTable), sizeof gTeams[side].lineTable);
        copy(team, &gTeams[side], offsetof(MatchTeam, currentLine), sizeof gTeams[side].currentLine);
    }
}

void SNAPSHOT_SetTeamLine(int side, int line) {
    auto* team = latest_record<uint8_t>(kTeamBlock, 0);
    if (!team || side < 0 || side > 1) return;
    const int32_t v = line;
    std::memcpy(team + side * sizeof(MatchTeam) + offsetof(MatchTeam, currentLine), &v, sizeof v);
    if (auto* block = latest_record<uint8_t>(kMatchBlock, offsetof(MatchBlock, currentLine)))
        block[side] = uint8_t(line);
}

void SNAPSHOT_StoreGoalieChange(int side) {
    if (side < 0 || side > 1) return;
    uint8_t* saved = latest_record<uint8_t>(kMatchBlock, 0);
    uint8_t* team = latest_record<uint8_t>(kTeamBlock, side * sizeof(MatchTeam));
    if (!saved || !team) return;
    const size_t slot = size_t(side) * 6;
    std::memcpy(saved + offsetof(MatchBlock, wantedSlots) + slot, &gMatch.wantedSlots[slot], 1);
    std::memcpy(saved + offsetof(MatchBlock, wantedCodes) + slot, &gMatch.wantedCodes[slot], 1);
    std::memcpy(team + offsetof(MatchTeam, goalie), &gTeams[side].goalie, sizeof gTeams[side].goalie);
}

void SNAPSHOT_AdjustOnIceLimit(int side, bool fewer) {
    if (side < 0 || side > 1) return;
    uint8_t* limit = latest_record<uint8_t>(kTeamBlock, side * sizeof(MatchTeam) + offsetof(MatchTeam, onIceLimit));
    if (!limit) return;
    if (fewer) {
        if (*limit > 3) --*limit;
    } else if (*limit < 5) {
        ++*limit;
    }
}

void SNAPSHOT_SetSaveName(const char* name) {
    std::memset(g_saveName, 0, sizeof g_saveName);
    if (name) std::strncpy(g_saveName, name, sizeof g_saveName - 1);
}

int SNAPSHOT_FileBytes() {
    return file_bytes();
}

int SNAPSHOT_CarriedOffset() {
    return SNAPSHOT_HEADERBYTES + kSetupBytes + payload_head_bytes() + int(image_bytes()) + kPracticeBytes;
}

int SNAPSHOT_WriteSaveGame(const char* path) {
    if (!g_have_latest || !path) return 0;
    const int size = file_bytes();
    auto* f = static_cast<uint8_t*>(MEM_alloc("savegame", size, 0));
    if (!f) return 0;
    std::memset(f, 0, size_t(size));
    put32(f, SNAPSHOT_FILETAG);
    f[4] = uint8_t(SNAPSHOT_FILEVERSION);
    f[5] = uint8_t(SNAPSHOT_FILEVERSION >> 8);
    std::memcpy(f + 12, g_saveName, sizeof g_saveName - 1);
    uint8_t* p = f + SNAPSHOT_HEADERBYTES;
    std::memcpy(p, &gGameSetup, size_t(kSetupBytes));
    p += kSetupBytes;
    put32(p, SNAPSHOT_PAYLOADTAG);
    put32(p + 4, SNAPSHOT_PAYLOADVERSION);
    put32(p + 8, uint32_t(kBlockCount));
    for (int i = 0; i < kBlockCount; ++i) {
        put32(p + 12 + 8 * i, kBlocks[i].id);
        put32(p + 16 + 8 * i, kBlocks[i].size);
    }
    put32(p + 12 + 8 * kBlockCount, uint32_t(g_latest.faceoffTime));
    p += payload_head_bytes();
    std::memcpy(p, g_latest.bytes.data(), image_bytes());
    p += image_bytes();
    std::memcpy(p, &gPractice, size_t(kPracticeBytes));
    p += kPracticeBytes;
    // Saved between a save point and its faceoff, the game has nothing of
    // that faceoff to carry. Its set-up keeps the injuries as they stood at
    // the faceoff, as the record it carries does.
    if (g_latest.hasCarried) {
        put32(p, 1);
        std::memcpy(p + 4, &g_latest.carried, size_t(kCarriedBytes));
        GameSetupBlock setup;
        std::memcpy(static_cast<void*>(&setup), &gGameSetup, size_t(kSetupBytes));
        put_back_injury_bits(g_latest.injuryBits, setup);
        std::memcpy(f + SNAPSHOT_HEADERBYTES, &setup, size_t(kSetupBytes));
    }
    put32(f + size - 4, GAMEFILE_Crc32(f, size - 4));
    const int written = FILE_trysave(path, f, size);
    MEM_free(f);
    return written ? 1 : 0;
}

int SNAPSHOT_ReadSaveGameSetup(const char* path, GameSetupBlock* out) {
    uint8_t* f = load_checked(path, "SNAPSHOT_ReadSaveGameSetup");
    if (!f) return 0;
    if (out) std::memcpy(static_cast<void*>(out), f + SNAPSHOT_HEADERBYTES, size_t(kSetupBytes));
    MEM_free(f);
    return 1;
}

int SNAPSHOT_ReadSaveGame(const char* path) {
    uint8_t* f = load_checked(path, "SNAPSHOT_ReadSaveGame");
    if (!f) return 0;
    // The running match's own save state stays: it says a loaded game runs.
    const uint16_t state = gGameSetup.setup.savedFileState;
    const uint32_t number = gGameSetup.setup.savedFileNumber;
    std::memcpy(static_cast<void*>(&gGameSetup), f + SNAPSHOT_HEADERBYTES, size_t(kSetupBytes));
    capture_injury_bits(g_latest.injuryBits);
    const uint8_t* p = f + SNAPSHOT_HEADERBYTES + kSetupBytes;
    g_latest.faceoffTime = int32_t(get32(p + 12 + 8 * kBlockCount));
    p += payload_head_bytes();
    g_latest.bytes.assign(p, p + image_bytes());
    p += image_bytes();
    PracticeRecord practice;
    std::memcpy(static_cast<void*>(&practice), p, size_t(kPracticeBytes));
    p += kPracticeBytes;
    g_latest.id = ++g_imageIds;
    g_latest.hasCarried = get32(p) == 1;
    if (g_latest.hasCarried) std::memcpy(static_cast<void*>(&g_latest.carried), p + 4, size_t(kCarriedBytes));
    MEM_free(f);
    g_have_latest = true;
    g_restores = 0;
    g_keepStamp = true;
    g_loadedGame = true;
    // The statistics screens show the loaded game's before its faceoff.
    copy_block(g_latest, kStatsBlock, true);

    // The flow's reset clears the practice record: the saved one goes in after.
    MATCH_ResetFlow();
    gPractice = practice;
    MatchBlock saved;
    std::memcpy(static_cast<void*>(&saved), g_latest.bytes.data() + offset_of(kMatchBlock), sizeof saved);
    gMatch.clockSeconds = saved.clockSeconds;
    gMatch.clockTicks = saved.clockTicks;
    gMatch.period = saved.period;
    gMatch.periodCount = saved.periodCount;
    // A side whose net was empty at the save plays on without its goalie.
    for (int side = 0; side < 2; ++side) {
        MatchTeam team;
        std::memcpy(static_cast<void*>(&team), g_latest.bytes.data() + offset_of(kTeamBlock) + side * sizeof team,
                    sizeof team);
        uint32_t& word = gGameSetup.setup.teamWords[side];
        word = team.goalie < 0 ? word | 1u << 11 : word & ~(1u << 11);
    }
    gGameSetup.setup.savedFileState = state;
    gGameSetup.setup.savedFileNumber = number;
    return 1;
}

void SNAPSHOT_ResetMatch() {
    if (gGameSetup.setup.savedFileState == 1 || !g_have_first) return;
    g_latest = g_first;
    g_have_latest = true;
    g_have_previous = false;
    g_restores = 0;
    // Statistics of a fresh match: the team and player records, the stars
    // and the summary log, which starts with the first period's entry. The
    // restart's restore brings them back from the save points.
    std::memset(gStats.team, 0, sizeof gStats.team);
    std::memset(gStats.player, 0, sizeof gStats.player);
    gStats.stars[0] = gStats.stars[1] = gStats.stars[2] = -1;
    std::memset(gStats.log, 0, sizeof gStats.log);
    gStats.logCount = 0;
    SUMMARY_AddMarker(0, 0);
    STATS_ResetShootout();
    copy_block(g_first, kStatsBlock, false);
    copy_block(g_latest, kStatsBlock, false);
    for (uint32_t& w : gGameSetup.setup.teamWords) w = (w & ~(1u << 11)) | 1u << 19;
    MATCH_ResetFlow();
    // The commentator may say his once-a-match lines again; the arena's
    // music and stings start over.
    PBP_ResetPlayerLines();
    AUD_ResetMatchState();
}

void SNAPSHOT_Restart() {
    if (gGameSetup.setup.savedFileState == 1) return;
    SNAPSHOT_ResetMatch();
    SNAPSHOT_RestoreFirst();
}
