/*
 * Runs one match from set-up to result. RunMatch calls InitialiseGame, then the frame loop, then
 * ShutdownGame, and the shut-down happens even when the loop is skipped. InitialiseGame brings the
 * subsystems up in a fixed order, reporting progress and free memory as it goes, and branches on
 * savedFileState: 0 is a new match, 1 a saved game, 2 a highlight. The same state steers the pause
 * menu's restart and what ShutdownGame records. Helpers here write saved games, scan the save
 * folder into lists, and load animations and in-game fonts.
 */
#include "game/runner/runner.h"

#include "ai/reception/receiver.h"
#include "ai/role/dispatch.h"
#include "ai/dist/dist.h"
#include "ai/steer/steer.h"
#include "match/rink/rink.h"
#include "arena/render/setup.h"
#include "broadcast/analysis/analysis.h"
#include "broadcast/director/director.h"
#include "engine/anim/banks.h"
#include "engine/events/events.h"
#include "engine/geomprim/geomprim.h"
#include "frontend/ingame/ingame.h"
#include "frontend/ingame/screens/save.h"
#include "frontend/profile/profilelist.h"
#include "frontend/loop/loop.h"
#include "frontend/menu/cursor.h"
#include "match/gevent/gevent.h"
#include "match/clock/clock.h"
#include "match/control/control.h"
#include "match/flow/flow.h"
#include "match/run/runstate.h"
#include "match/choreo/choreo.h"
#include "match/log/eventfile.h"
#include "match/actorinit/actorinit.h"
#include "match/records/records.h"
#include "match/scenario/scenario.h"
#include "match/snapshot/snapshot.h"
#include "match/state/state.h"
#include "match/shot/goalmouth.h"
#include "match/state/setup.h"
#include "platform/fs/fs.h"
#include "match/stats/stats.h"
#include "shell/clock/clock.h"
#include "shell/ctrl/ctrl.h"
#include "shell/focus/focus.h"
#include "shell/gamefile/gamefile.h"
#include "shell/insamp/insamp.h"
#include "shell/league/setup.h"
#include "shell/loader/fileloader.h"
#include "shell/options/options.h"
#include "shell/control/control.h"
#include "game/runner/frameloop.h"
#include "game/runner/reset.h"
#include "shell/settings/settings.h"
#include "sound/game/aud.h"
#include "sys/archive/archive.h"
#include "sys/fileload/fileload.h"
#include "sys/key/key.h"
#include "sys/mem/mem.h"
#include "sys/mouse/mouse.h"
#include "gfx/vortel/vortel.h"
#include "platform/env/env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int16_t gMatchQuit = 0;
RenderSetup gRenderSetup;
GroverFont* gInGameFonts[2];
SavedFileList<99> gSavedGames;
SavedFileList<50> gSavedHighlights;

namespace {

// Written at the start of ShutdownGame, so during a match it still holds the previous match's
// hash, or 0 if there was none.
uint64_t g_lastHash = 0;
// The extra 16 bytes hold the file name after the folder: a name such as KRVLG101.GAM takes 12
// characters and the end mark. It is empty when the match starts from no file.
char g_savedPath[SETTINGS_PATHSIZE + 16];
// Option flag 3 as it stood just before RMInit. InitialiseGame acts on this copy near its end, so
// a change in between has no effect on the match.
bool g_optionFlag3 = false;
// The game mode and league slot in force before a highlight was played.
int32_t g_modeBeforeHighlight = 0, g_leagueBeforeHighlight = 0;
// The faceoff of this match at which a saved game was written (test runs).
int g_savedAtFaceoff = 0;

void progress(int n) {
    ShowLoadingProgress(n);
}

int now_ms() {
    return gGameClock.milliseconds.Now();
}

// The log line of a set-up step: free memory, and the step's time when the
// format asks for it.
void logline(const char* format, int started = -1) {
    // The format must agree with the call: two %d without a start time, three with one. The
    // default of -1 means no timing, and a start time of 0 still counts as one.
    if (started >= 0)
        std::printf(format, MEM_totalfree(), MEM_largestfree(), now_ms() - started);
    else
        std::printf(format, MEM_totalfree(), MEM_largestfree());
    // Flushed line by line, so the log still shows the last finished step if the next one stops
    // the program.
    std::fflush(stdout);
}

void step(const char* name) {
    RUNNER_Trace(name);
}

// Bits 12-14 of a side's word, at most 1, plus 10 times the side: one of the
// set-up's user-file keys; a key the user file map knows names the side's
// custom texture file.
void custom_textures() {
    GameSetupRecord& s = gGameSetup.setup;
    for (int side = 0; side < 2; ++side) {
        // For side 1 with 3 in bits 12-14, pick is cut to 1 and the key read is number 11. Side 0
        // reads key 0 or 1, side 1 key 10 or 11.
        int pick = int((s.teamWords[side] >> 12) & 7);
        if (pick > 1) pick = 1;
        uint32_t key = s.userKeys[pick + 10 * side];
        // A zero key means no custom texture for this side, which then keeps its usual name entry.
        if (!key) continue;
        // Built at the first key that is not zero and then kept for both sides and for later
        // matches, so matches without custom textures never pay for it.
        static CUserFileMap map;
        static bool built = false;
        if (!built) {
            map.Init();
            built = true;
        }
        if (const char* name = map.FindByKey(int32_t(key))) gCharacterSet.SetNameEntry(side ? 4058 : 4057, name);
    }
}

} // namespace

// Rebuilds the render set-up from the settings and the match set-up. Everything but kept is zeroed
// first, characterCount included, which is why InitialiseGame fills that in after this call and
// before RMPreInit.
void MATCH_CopyRenderSettings() {
    int32_t kept = gRenderSetup.kept;
    std::memset(&gRenderSetup, 0, sizeof gRenderSetup);
    gRenderSetup.kept = kept;
    gRenderSetup.resolution = gGameSettings.resolution;
    const GameSetupRecord& s = gGameSetup.setup;
    gRenderSetup.homeUniform = FE_UniformNumber(s.homeTeam, 0);
    gRenderSetup.awayUniform = FE_UniformNumber(s.awayTeam, 1);
    gRenderSetup.arena = s.homeTeam;
    // A headless scenario may draw the match in another arena.
    if (SCENARIO_ArenaId() >= 0) gRenderSetup.arena = SCENARIO_ArenaId();
    gRenderSetup.internationalRink = IsInternationalRink();
    // Without hardware acceleration the driver name stays empty from the clearing above, and the
    // software detail is used instead; with it, the detail is 0.
    if (gGameSettings.hardwareAcceleration)
        std::snprintf(gRenderSetup.driverName, sizeof gRenderSetup.driverName, "%s", gGameSettings.driverName);
    gRenderSetup.softwareDetail = gGameSettings.hardwareAcceleration ? 0 : gGameSettings.softwareDetail;
    // Addresses, not values: whoever reads through them sees the game clock move without another
    // copy of the settings.
    gRenderSetup.tickClock = &gGameClock.tick;
    gRenderSetup.lastTickClock = &gGameClock.lastTick;
    gArenaDetails.reflections = gGameSettings.reflections;
    gArenaDetails.iceTexture = gGameSettings.iceTexture;
    gArenaDetails.puckShadow = gGameSettings.puckShadow;
    gArenaDetails.offplayArena = gGameSettings.offplayArena;
    gArenaDetails.offplayPlayer = gGameSettings.offplayPlayer;
    gArenaDetails.onplayArena = gGameSettings.onplayArena;
    gArenaDetails.onplayPlayer = gGameSettings.onplayPlayer;
    gArenaDetails.lighting = gGameSettings.lighting;
    gArenaDetails.windowSize = 3;
}

// Clears bit 11 and sets bit 19 in both sides' words, leaving the rest: 0x00000800 becomes
// 0x00080000. Running it twice gives the same result as once.
void MATCH_PrepareSideWords() {
    for (uint32_t& w : gGameSetup.setup.teamWords) w = (w & ~(1u << 11)) | (1u << 19);
}

uint64_t MATCH_LastStateHash() {
    return g_lastHash;
}

// Number 7 gives KRVLG007.GAM after the folder, and 1101 wraps to 101. The folder text must
// already end in its separator, since none is added. Returns 0 when the folder is unknown or the
// path would be cut short.
int RUNNER_SavedGamePath(char* out, int size, int number) {
    char folder[SETTINGS_PATHSIZE];
    if (GAMEFILE_FolderPath(folder, sizeof folder, 2, 0) != 0) return 0;
    return std::snprintf(out, size_t(size), "%sKRVLG%03d.GAM", folder, number % 1000) < size;
}

// Writes the running match to the numbered file, with the set-up record dressed as a saved game's
// header while the snapshot is written. A path that cannot be built returns 0 before anything is
// changed.
int RUNNER_SaveGame(int number, const char* name) {
    char path[SETTINGS_PATHSIZE + 16];
    if (!RUNNER_SavedGamePath(path, sizeof path, number)) return 0;
    // The header fields of a saved game, for the file; the running match's
    // own are put back after.
    GameSetupRecord& s = gGameSetup.setup;
    const uint16_t version = s.version, state = s.savedFileState;
    const uint32_t kept = s.savedFileNumber;
    s.version = GAMESETUP_VERSION;
    s.savedFileNumber = uint32_t(number);
    s.savedFileState = 1;
    SNAPSHOT_SetSaveName(name);
    const int written = SNAPSHOT_WriteSaveGame(path);
    // Put back whether or not the write worked. Left at 1, savedFileState would make ShutdownGame
    // skip STATS_EndOfMatch for a new match and would turn the pause menu's restart into nothing.
    s.version = version;
    s.savedFileState = state;
    s.savedFileNumber = kept;
    return written;
}

void RUNNER_SaveAtFaceoffIfAsked() {
    // The variable is read once per run. If it is unset or not a number the result is 0, which
    // switches the feature off.
    static const int at = [] {
        const char* v = plat::getenv("HOCKEY_SAVE_AT_FACEOFF");
        return v ? std::atoi(v) : 0;
    }();
    // The faceoff count can stay the same over many calls; remembering the number already served
    // keeps it to one attempt per match. InitialiseGame clears the memory, so the next match saves
    // again.
    if (at <= 0 || g_savedAtFaceoff == at || SNAPSHOT_FaceoffCount() != at) return;
    g_savedAtFaceoff = at;
    char name[32];
    std::snprintf(name, sizeof name, "Faceoff %d", at);
    // Number 101 lies in the 100-199 range that ScanSavedFiles looks for, so this file shows up as
    // entry 1 of the saved games.
    const int written = RUNNER_SaveGame(101, name);
    std::printf("saved game %d at faceoff %d tick %u: %s\n", 101, at, unsigned(gMatch.tick),
                written ? "written" : "failed");
    std::fflush(stdout);
}

// Takes the animation archive from the start-up loader, waiting if it is still on its way, and
// hands it to the bank list. Flag 1 also asks for the animation cache. Failure is not fatal: the
// function returns and the set-up goes on.
void ABLoad(int flag) {
    CFileLoader::LoadRequest* r = gStartupLoader ? gStartupLoader->Find("gamedata/anims.viv") : nullptr;
    if (r) gStartupLoader->Wait(r);
    // A missing or unreadable archive leaves the match without animations
    // instead of handing nothing to the bank list.
    if (!r || r->State() != CFileLoader::LOADED || !r->Data()) {
        std::fprintf(stderr, "ABLoad - gamedata/anims.viv did not load; the match runs without animations\n");
        return;
    }
    std::string opened;
    // The bank list is given the file's real path where one can be found, otherwise the path as it
    // was requested.
    if (!plat::native_path(r->path.c_str(), &opened)) opened = r->path;
    // Banks left from an earlier match are used again, so only the first match loads them. If that
    // load fails, no cache is built.
    if (gAnimBanks.Count() == 0 && !gAnimBanks.Load("krv.4dk", r->Data(), size_t(r->Size()), opened.c_str())) return;
    if (flag == 1 && !gAnimBanks.CacheBuilt()) gAnimBanks.BuildCache();
}

namespace {

// Returns the font's bytes in a fresh block that the caller then owns, or null. A failed load
// frees the block here.
void* load_font(const char* name) {
    // The unpacked size is asked for first because the buffer must hold the file after unpacking;
    // the plain size serves a file that is not packed. An empty file counts as missing.
    int size = FILE_tryunpacksize(name);
    if (size <= 0) size = FILE_trysize(name);
    if (size <= 0) return nullptr;
    void* data = MEM_alloc(name, size, 0);
    if (!data) return nullptr;
    if (FILE_tryloadpackat(name, data, size) <= 0) {
        MEM_free(data);
        return nullptr;
    }
    return data;
}

} // namespace

// Both fonts are read while arenapc.viv is the open archive, so the loads must stay between the
// two archive calls.
void ICInit() {
    GAMEFILE_OpenArchiveByName("arenapc.viv");
    static const char* const names[2] = {"tp12.ffn", "bigger.ffn"};
    for (int i = 0; i < 2; ++i) {
        void* data = load_font(names[i]);
        // A missing font leaves its slot empty rather than making a font of nothing.
        if (!data) std::fprintf(stderr, "ICInit - the in-game font %s did not load\n", names[i]);
        gInGameFonts[i] = data ? GROVER_CreateFont(data) : nullptr;
    }
    FILE_openarchive(nullptr);
}

void ICShutdown() {
    // The loop variable is a reference to the slot itself, so setting it to null clears
    // gInGameFonts and leaves no pointer to a freed font.
    for (GroverFont*& f : gInGameFonts) {
        GROVER_FreeFont(f);
        f = nullptr;
    }
}

// The pause menu stops the players' attached objects while it is up, and
// its restart plays the match again from the first save point.
namespace {
void restart_from_first_save_point() {
    // A match that itself came from a saved game is left as it is.
    if (gGameSetup.setup.savedFileState != 1) SNAPSHOT_RestoreFirst();
}
// Kept for the whole run because GMSetMatchHooks is handed its address.
const GMMatchHooks kPauseHooks{MATCH_SetPlayersRunning, restart_from_first_save_point};
} // namespace

// Refills one of the two lists from the save folder and returns how many files were accepted. A
// file's entry comes from its number and not from the search order, so gaps in the numbering leave
// zeroed entries between used ones.
int ScanSavedFiles(uint32_t kind) {
    bool game = kind == SAVEDFILE_GAME;
    int room = game ? 99 : 50;
    SavedFileEntry* entries = game ? gSavedGames.entries : gSavedHighlights.entries;
    // Clearing the whole list drops entries whose files have since gone, and leaves the count at 0
    // for the case where a buffer or the folder cannot be had.
    if (game)
        std::memset(&gSavedGames, 0, sizeof gSavedGames);
    else
        std::memset(&gSavedHighlights, 0, sizeof gSavedHighlights);
    int32_t* count = game ? &gSavedGames.count : &gSavedHighlights.count;
    (game ? gSavedGames.selected : gSavedHighlights.selected) = -1;
    auto* header = static_cast<uint8_t*>(MEM_alloc("GAMESET", 48, 1));
    auto* find = static_cast<FINDFILE*>(MEM_alloc("GAMESET", int(sizeof(FINDFILE)), 1));
    char folder[SETTINGS_PATHSIZE];
    if (header && find && GAMEFILE_FolderPath(folder, sizeof folder, 2, 0) == 0) {
        char pattern[SETTINGS_PATHSIZE + 16];
        // Saved games match only with a 1 as the first digit, so KRVLG042.GAM is not listed;
        // highlights match with any character there.
        std::snprintf(pattern, sizeof pattern, "%s%s", folder, game ? "KRVLG1??.GAM" : "KRVLG???.HLT");
        int n = 0;
        int first = FILE_findfirst(pattern, find);
        for (int more = first; more; more = FILE_findnext(find)) {
            const char* name = find->name;
            // Two digits at characters 7 and 8 name the entry; a name whose
            // number does not fit the list is skipped.
            if (std::strlen(name) < 9 || name[6] < '0' || name[6] > '9' || name[7] < '0' || name[7] > '9')
                continue;
            // KRVLG142.GAM has 4 and 2 in these places and becomes entry 42.
            int number = (name[6] - '0') * 10 + (name[7] - '0');
            // The lists hold 99 and 50 entries, so a game numbered 199 gives 99 and is passed
            // over, as is a highlight from 50 up.
            if (number >= room) continue;
            char path[2 * SETTINGS_PATHSIZE];
            std::snprintf(path, sizeof path, "%s%s", folder, name);
            // The extension alone is not enough: the file's header must also say it is of the kind
            // asked for.
            if (GAMESETUP_ReadFileHeader(path, header) != kind) continue;
            SavedFileEntry& e = entries[number];
            // Copied as bytes because the header is a plain byte buffer. These three words are the
            // first twelve bytes of the same text that goes to the save screens below.
            std::memcpy(&e.word12, header + 12, 4);
            std::memcpy(&e.word16, header + 16, 4);
            std::memcpy(&e.word20, header + 20, 4);
            e.zero = 0;
            // The in-game save screens keep their own name tables.
            char shown[GM_SAVENAMEBYTES] = {};
            // One byte less than the buffer, so the last zero stays and the name always ends.
            std::memcpy(shown, header + 12, GM_SAVENAMEBYTES - 1);
            GMSetSavedName(game ? GM_TAG_GAME : GM_TAG_HLIT, number, shown);
            ++n;
        }
        // A search that found nothing leaves the record as it was.
        if (first) FILE_findclose(find);
        *count = n;
    }
    // Either buffer can be missing if its allocation failed, so each is checked by itself.
    if (find) MEM_free(find);
    if (header) MEM_free(header);
    return *count;
}

// Brings up everything a match needs, in an order later steps rely on: clock and records first,
// then replay, rendering, sound, and last the saved file and the menu. ShutdownGame is its
// counterpart and undoes it.
void InitialiseGame() {
    GameSetupRecord& s = gGameSetup.setup;
    int t;
    step("DIR_ClearPlayFlag");
    DIR_ClearPlayFlag();
    step("overlays.viv");
    // The overlay archive is requested and waited for here, well ahead of OVMAN::Init. Without a
    // start-up loader the step is passed over.
    if (gStartupLoader) {
        if (CFileLoader::LoadRequest* r = gStartupLoader->Request("required/overlays.viv", 1))
            gStartupLoader->Wait(r);
    }
    progress(0);
    step("MEM_listdefault");
    MEM_listdefault();
    logline("** InitialiseGame! TOTAL FREE = %d LARGEST FREE = %d\n");
    step("CShotSequencer::Reset");
    gShotSequencer.Reset();
    step("ABLoad");
    t = now_ms();
    ABLoad(1);
    logline("ABLoad() TOTAL FREE = %d LARGEST FREE = %d (Time = %d)\n", t);
    step("game clock reset");
    // ABLoad is timed with this same clock, so its log line has to be printed before the reset.
    gGameClock.Reset();
    // The actors and the match's own records (InitAIObjects among them).
    step("InitAIObjects");
    t = now_ms();
    MATCH_InitRecords();
    FE_ActivateProfiles();
    logline("InitAIObjects TOTAL FREE = %d LARGEST FREE = %d (Time = %d)\n", t);
    step("CReplay::Create");
    gReplay.Create(2097152, 204800, 0.6f);
    // The records came first: the clock's channel registers now the replay exists.
    CLOCK_InitReplayChannel();
    MATCH_SetDrawHold(0);
    MATCH_CopyRenderSettings();
    step("EVInit");
    EVInit();
    logline("EVInit TOTAL FREE = %d LARGEST FREE = %d\n");
    step("EVEnable");
    EVEnable();
    logline("EVEnable TOTAL FREE = %d LARGEST FREE = %d\n");
    step("CHOREO_initialize");
    CHOREO_initialize();
    logline("CHOREO_initialize TOTAL FREE = %d LARGEST FREE = %d\n");
    step("SHOT_LoadReachTables");
    SHOT_LoadReachTables();
    if (std::string error; !ONETIMER_LoadTableFile(&error))
        std::fprintf(stderr, "%s; the match plans no one-timers\n", error.c_str());
    progress(3);
    step("RMPreInit");
    t = now_ms();
    // Comes after MATCH_CopyRenderSettings, which zeroes this field, and before RMPreInit, which
    // is given the set-up.
    gRenderSetup.characterCount = 65;
    RMPreInit(&gRenderSetup);
    logline("RMPreInit TOTAL FREE = %d LARGEST FREE = %d (Time = %d)\n", t);
    progress(16);
    step("UGIMAN_Init");
    t = now_ms();
    UGIMAN_Init();
    logline("UGIMAN_Init() TOTAL FREE = %d LARGEST FREE = %d (Time = %d)\n", t);
    progress(17);
    step("OVMAN::Init");
    t = now_ms();
    OVMAN::Init();
    logline("OVMAN::Init TOTAL FREE = %d LARGEST FREE = %d (Time = %d)\n", t);
    step("AllocateCAIPlayers");
    // The default animation can be found only because ABLoad has already filled the banks.
    AllocateCAIPlayers();
    logline("AllocateCAIPlayers TOTAL FREE = %d LARGEST FREE = %d\n");
    step("custom textures");
    // The name entries are changed before RMInit runs.
    custom_textures();
    progress(21);
    step("RMInit");
    t = now_ms();
    g_optionFlag3 = gGameOptionFlags.IsSet(3);
    // The first character record: the character set makes the crowd from it.
    RMInit(&gRenderSetup, CHARSET_GetFigure(0));
    logline("RMInit TOTAL FREE = %d LARGEST FREE = %d (Time = %d)\n", t);
    step("ACTOR_LoadFaces");
    t = now_ms();
    ACTOR_LoadFaces();
    progress(77);
    logline("ACTOR_LoadFaces TOTAL FREE = %d LARGEST FREE = %d (Time = %d)\n", t);
    progress(84);
    step("ACTOR_Initialise");
    t = now_ms();
    ACTOR_Initialise();
    logline("ACTOR_Initialise TOTAL FREE = %d LARGEST FREE = %d (Time = %d)\n", t);
    progress(85);
    step("ICInit");
    t = now_ms();
    ICInit();
    logline("ICInit TOTAL FREE = %d LARGEST FREE = %d (Time = %d)\n", t);
    progress(86);
    logline("TUNUI_InitTextures TOTAL FREE = %d LARGEST FREE = %d\n");
    step("RINK_Setup");
    RINK_Setup();
    // The camera gets the addresses of the settings, so values changed later in the match reach
    // it. The third argument is 1 only for a demonstration.
    CAMMAN_BindSettings(&gGameSettings.camera, &gGameSettings.autoZoom, gGameSettings.gameMode == 1 ? 1 : 0,
                        &gGameSettings.reverseCamera);
    RMSetDrawMode(1);
    step("saved file");
    g_savedPath[0] = 0;
    // Forgets the last match's test save, so the faceoff asked for is saved once in this match
    // too.
    g_savedAtFaceoff = 0;
    // Number 101 gives KRVLG101.GAM for a saved game and KRVLG101.HLT for a highlight. If the
    // folder is unknown the path stays empty.
    if (s.savedFileState != 0) {
        char folder[SETTINGS_PATHSIZE];
        if (GAMEFILE_FolderPath(folder, sizeof folder, 2, 0) == 0)
            std::snprintf(g_savedPath, sizeof g_savedPath, "%sKRVLG%03u.%s", folder, unsigned(s.savedFileNumber % 1000),
                          s.savedFileState == 1 ? "GAM" : "HLT");
    }
    if (s.savedFileState != 2) {
        step("ScanSavedFiles");
        GMResetSavedNames();
        // noScan leaves out the saved games only; the highlights are scanned either way.
        if (s.noScan == 0) ScanSavedFiles(SAVEDFILE_GAME);
        ScanSavedFiles(SAVEDFILE_HLIT);
    } else {
        // Noted only for a highlight, since that is the one case in which ShutdownGame puts them
        // back.
        g_modeBeforeHighlight = gGameSettings.gameMode;
        g_leagueBeforeHighlight = gGameSettings.leagueSlot;
    }
    // Each match starts with the camera the normal way round; CAMMAN_BindSettings was given this
    // field's address above.
    gGameSettings.reverseCamera = 0;
    progress(87);
    step("DIR_Init");
    t = now_ms();
    // The director is handed MATCH_ResetAll before its own start-up, so the reset is at hand from
    // DIR_Init on.
    DIR_SetMatchReset(MATCH_ResetAll);
    DIR_Init();
    logline("DIR_Init TOTAL FREE = %d LARGEST FREE = %d (Time = %d)\n", t);
    progress(88);
    logline("KRVCards Cardbook Init TOTAL FREE = %d LARGEST FREE = %d (Time = %d)\n", now_ms());
    progress(89);
    logline("KRVCards Card Init TOTAL FREE = %d LARGEST FREE = %d (Time = %d)\n", now_ms());
    progress(90);
    step("RMDoneCreatingTextures");
    RMDoneCreatingTextures();
    logline("RMDoneCreatingTextures TOTAL FREE = %d LARGEST FREE = %d\n");
    progress(93);
    step("AUD_GameSoundInit");
    t = now_ms();
    // The sound start-up raises the match's reset event through the
    // commentary's view of the match, so the view is in place first.
    ANAL_InstallMatchView();
    AUD_GameSoundInit();
    logline("AUD_GameSoundInit TOTAL FREE = %d LARGEST FREE = %d (Time = %d)\n", t);
    progress(99);
    step("DIR_Init2");
    DIR_Init2();
    logline("DIR_Init2 TOTAL FREE = %d LARGEST FREE = %d\n");
    step("game event 3");
    GEVENT_Raise(3, nullptr, nullptr, 0, 0);
    logline("ANAL_InitSpeechFlags TOTAL FREE = %d LARGEST FREE = %d\n");
    progress(100);
    step("RMInit2");
    RMInit2();
    logline("RMInit2 TOTAL FREE = %d LARGEST FREE = %d\n");
    step("FreeLoadingScreen");
    FreeLoadingScreen();
    logline("AMInitColors TOTAL FREE = %d LARGEST FREE = %d\n");
    step("MATCH_PrepareSideWords");
    MATCH_PrepareSideWords();
    // A highlight only sets its flag here, while a saved game is read from the path built above.
    // Both have the controllers assigned; a new match does neither.
    if (s.savedFileState == 2) {
        gPlayingHighlight = 1;
        CTRL_AssignControllers(1);
    } else if (s.savedFileState == 1) {
        SNAPSHOT_ReadSaveGame(g_savedPath);
        CTRL_AssignControllers(1);
        gPlayingHighlight = 0;
    } else {
        gPlayingHighlight = 0;
    }
    step("GMInitMENU");
    GMInitMENU();
    GMSetMatchHooks(&kPauseHooks);
    logline("GMInitMENU TOTAL FREE = %d LARGEST FREE = %d\n");
    if (gPBPdebug || gVESKdebug) PBP_InitDebugPanel();
    // If the program is in the background when the match is ready, it starts paused. A
    // demonstration is left to run.
    if (APP_IsInactive() && gGameSettings.gameMode != 1) CTRL_PostPause(1);
    step("INSAMP_Start");
    INSAMP_Start();
    // A highlight and a saved game both begin paused, after INSAMP_Start; a new match goes
    // straight on.
    if (s.savedFileState == 2) {
        CTRL_PostPause(1);
    } else if (s.savedFileState == 1) {
        AUD_FadeMasterVolume(100);
        CTRL_PostPause(1);
    }
    step("gPlayerDB.PostInit");
    gPlayerDB.PostInit();
    logline("gPlayerDB.PostInit TOTAL FREE = %d LARGEST FREE = %d\n");
    step("gReplay.Ready");
    if (g_optionFlag3) gGeomPrimRenderer.Init();
    gReplay.Ready();
    logline("gReplay.Ready TOTAL FREE = %d LARGEST FREE = %d\n");
    step("CAMMAN_SetGameCamera");
    CAMMAN_SetGameCamera(0);
}

// Takes the match down and records its result. The set-up record is still read after the
// subsystems are gone, to tell a new match from a saved game or highlight, and the match's records
// are freed only near the end.
void ShutdownGame() {
    GameSetupRecord& s = gGameSetup.setup;
    // Taken before anything is released, because the hash is folded from the match's own records.
    g_lastHash = MATCH_HashState();
    std::printf("match state hash %016llx after %u ticks\n", (unsigned long long)g_lastHash, MATCH_TickCount());
    std::printf("match frames %u drawn %u\n", gMatchFrame.frames, gMatchFrame.draws);
    std::fflush(stdout);
    step("SNAPSHOT_Clear");
    SNAPSHOT_Clear();
    step("ACTOR_FreeFaceObjects");
    ACTOR_FreeFaceObjects();
    step("CReplay::Destroy");
    gReplay.Destroy();
    step("AI_ReleaseRoleData");
    AI_ReleaseRoleData();
    step("FreeCAIPlayers");
    FreeCAIPlayers();
    step("FreeAllTextures");
    step("CHOREO_ReleaseAnims");
    CHOREO_FreeAnimations();
    step("INSAMP_Reset");
    INSAMP_Reset();
    step("DIR_Shutdown");
    DIR_Shutdown();
    OVMAN::Shutdown();
    UGIMAN_Shutdown();
    step("AUD_GameSoundShutdown");
    AUD_GameSoundShutdown();
    step("EVDisable");
    EVDisable();
    step("AUD_StopSoundLib");
    AUD_StopSoundLib();
    step("CHOREO_Shutdown");
    CHOREO_shutdown();
    step("ICShutdown");
    ICShutdown();
    step("RMShutdown");
    RMShutdown();
    // Asked first, so that a stream which has already stopped is not stopped a second time.
    if (!INSAMP_IsStopped()) INSAMP_Stop();
    step("APP_WaitWhileInactive");
    APP_WaitWhileInactive();
    FE_FreeFontList();
    GMShutdownMENU();
    step("CTRL_Shutdown");
    CTRL_Shutdown();
    // Gives the pointer the whole display again; a display request without a size counts as 640 by
    // 480.
    MOUSE_setlimits(0, 0, 0, DisplayRequest.width ? DisplayRequest.width : 640,
                    DisplayRequest.height ? DisplayRequest.height : 480, 1);
    // The result.
    step("result");
    // Playing a highlight must not leave its mode and league slot in the player's settings, so the
    // noted values go back and are written to disk.
    if (s.savedFileState == 2) {
        gGameSettings.gameMode = g_modeBeforeHighlight;
        gGameSettings.leagueSlot = g_leagueBeforeHighlight;
        SaveSettings(&gGameSettings);
    }
    STATS_WriteSummary();
    // Only a match started new counts here, and not in modes 3 and 4. A resumed saved game (state
    // 1) or a highlight (state 2) gets the summary above but not this step.
    if (s.savedFileState == 0 && s.gameMode != 3 && s.gameMode != 4) STATS_EndOfMatch();
    // Puts the field back to 2328 for the next match, and writes the settings only when that
    // changes something.
    if (gGameSettings.createdPlayer != 2328) {
        gGameSettings.createdPlayer = 2328;
        SaveSettings(&gGameSettings);
    }
    // The tick count and goals are read here, ahead of MATCH_FreeRecords.
    EVENTFILE_FinalScore(MATCH_TickCount(), gTeams[0].goals, gTeams[1].goals);
    step("FreeAIObjects");
    MATCH_FreeRecords();
    step("MATCH_Shutdown");
    MATCH_Shutdown();
    GAMEFILE_OpenArchiveByName(nullptr);
}

// Plays a match from start to finish and returns once it is shut down. Set-up and shut-down always
// come as a pair, even for a demonstration that ends before its first frame.
void RunMatch() {
    step("InitialiseGame");
    InitialiseGame();
    // Attached only now because InitialiseGame resets both the sequencer and the clock; it is
    // detached after ShutdownGame.
    gShotSequencer.AttachClock(&gGameClock.milliseconds);
    bool run = true;
    // A demonstration a press already ended does not start.
    if (gGameSettings.gameMode == 1) {
        int buttons = 0, x = 0, y = 0;
        // If the pointer cannot be read, no button counts as pressed.
        if (!CURSOR_ReadPointer(&buttons, &x, &y)) buttons = 0;
        const int key = KEY_getkey();
        FE_DemoInput(key, buttons & 3);
        // Only the two lowest button bits count: a value of 4 masks to 0 and the demonstration
        // starts, while 1, 2 or 3, or any key, skips the frame loop.
        run = key == 0 && (buttons & 3) == 0;
    }
    if (run) {
        step("MATCH_FrameLoop");
        MATCH_FrameLoop();
    }
    step("ShutdownGame");
    ShutdownGame();
    gShotSequencer.DetachClock();
    // Empties the key queue, so presses left over from the match do not reach whatever reads the
    // keyboard next.
    while (KEY_getkey() != 0) {
    }
}
