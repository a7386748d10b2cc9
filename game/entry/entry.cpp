#include "game/entry/entry.h"

#include "arena/render/setup.h"
#include "engine/geomlib/cgeometrybase.h"
#include "engine/geomprim/geomprim.h"
#include "engine/texpage/texpage.h"
#include "frontend/ingame/ingame.h"
#include "frontend/ingame/screens.h"
#include "frontend/loop/loop.h"
#include "frontend/menu/machine.h"
#include "frontend/menu/tiles.h"
#include "gfx/vortel/vortel.h"
#include "match/rand/rand.h"
#include "match/snapshot/snapshot.h"
#include "platform/env/env.h"
#include "platform/fs/fs.h"
#include "platform/fs/playerfile.h"
#include "platform/process/process.h"
#include "platform/process/signals.h"
#include "platform/registry/registry.h"
#include "shell/clock/clock.h"
#include "game/display/present.h"
#include "game/entry/startup.h"
#include "shell/focus/focus.h"
#include "shell/league/db.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/loader/fileloader.h"
#include "shell/loader/loadtable.h"
#include "shell/control/control.h"
#include "game/runner/runner.h"
#include "shell/settings/settings.h"
#include "sound/game/aud.h"
#include "sound/vesk/vesk.h"
#include "sys/abort/abort.h"
#include "sys/cpu/cpu.h"
#include "sys/graph/graph.h"
#include "sys/math/math.h"
#include "sys/mem/mem.h"
#include "sys/timer/timer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <cinttypes>
#include <ctime>
#include <string>

int gLaunchedByRovevazid = 0;
int64_t MachineHz = -1;
uint32_t gWidgetColours[12];

namespace {

constexpr int kPoolSize = 54000000;
// The game's title: the single-instance name and the window's caption.
constexpr const char* kTitle = "KREVONA Demo";
constexpr int kIcon = 101;
constexpr int kMinimumFreeKB = 102400;

void step(const char* name) {
    RUNNER_Trace(name);
}

int default_free_space(char drive) {
    char root[4];
    std::snprintf(root, sizeof root, "%c:\\", drive >= 'a' && drive <= 'z' ? drive - 32 : drive);
    int version = 0;
    int kind = APP_GetOSKind(&version);
    if (kind != 3 && kind != 4) return 0;
    plat::DiskFree32 d{};
    if (!plat::disk_free_space(root, &d)) return 0;
    uint64_t bytes = uint64_t(d.free_clusters) * d.sectors_per_cluster * d.bytes_per_sector;
    // The player's files may live on other disks than the game (the user
    // folder, the settings store): the game writes there, so the disk with
    // the least room is the one that counts.
    const std::string store = plat::reg_store_path();
    const size_t slash = store.rfind('/');
    const std::string folders[2] = {"user", slash == std::string::npos ? std::string() : store.substr(0, slash)};
    for (std::string folder : folders) {
        // A folder not made yet is on its parent's disk.
        uint64_t avail = 0;
        while (!folder.empty() && !plat::disk_free_space_ex(folder.c_str(), &avail, nullptr, nullptr)) {
            size_t cut = folder.find_last_of("/\\");
            folder = cut == std::string::npos || cut == 0 ? std::string() : folder.substr(0, cut);
        }
        if (!folder.empty()) bytes = std::min<uint64_t>(bytes, avail);
    }
    uint64_t kb = bytes / 1024;
    return kb > 2097151 ? 2097151 : int(kb);
}

int (*g_freeSpace)(char) = default_free_space;

// The start-up's failure messages, as UTF-8 (the terminal's code page).
const char* const kTexts[3][6] = {
    {"There is not enough space on your hard drive to run\nthe game.  Please free some space and try again.\n\n",
     "Det finns inte tillräckligt med plats på din hårddisk\nför att kunna köra spelet. Frigör plats och försök igen.\n\n",
     "Sie haben nicht genug freien Speicher auf Ihrer Festplatte um das Spiel\nzu spielen. Bitte verschaffen Sie sich "
     "mehr Platz, und versuchen Sie es erneut.\n\n",
     "Kovalevyasemallasi ei ole tarpeeksi tilaa voidaksesi\npelata peliä. Vapauta vähän tilaa ja yritä uudelleen.\n\n",
     "Il n'y a pas assez d'espace disponible sur le disque\ndur pour lancer le jeu. Veuillez libérer de l'espace et "
     "réessayer.\n\n",
     "Na pevném disku není dost volného míst pro\nspuštení hry. Prosím uvolnete více místa a zkuste to znovu.\n\n"},
    {"The game is not properly installed on the \nhard drive.  Please reinstall and try again.\n",
     "KREVONA har inte installerats ordentligt. \nInstallera om och försök igen.\n",
     "KREVONA wurde nicht ordnungsgemäß auf Ihrem \nPC installiert. Bitte installieren Sie das Spiel \nerneut und "
     "versuchen es dann noch einmal.\n",
     "KREVONA ei ole asennettu kunnolla levylle. \nAsenna uudelleen ja yritä sitten.\n",
     "Le jeu n'est pas installé correctement\nsur le disque dur. Veuillez le \nréinstaller et réessayer.\n",
     "Hra není na pevném disku správne \nnainstalovaná. Prosím preinstalujte ji a zkuste to znovu.\n"},
    {"Your 3D accelerator card and/or your video card could not be initialized properly.  Please update the drivers "
     "for your 3D and/or video card.  Contact your manufacturer to obtain the latest drivers.\n",
     "Din 3D accelerator och/eller grafikkort kunde inte initieras korrekt. Var god uppdatera drivrutinerna för dessa "
     "enheter. Kontakta tillverkarna av enheterna för att få tag i de senaste drivrutinerna.\n",
     "Ihre 3D-Beschleuniger-Karte und/oder Ihre Grafikkarte konnten nicht korrekt initialisiert werden. Bitte "
     "installieren Sie die neuesten Treiber - kontaktieren Sie Ihren Händler, um die neuesten Treiber zu bekommen.\n",
     "3D-korttisi ja/tai näytönohjaimesi alustus ei onnistunut. Päivitä 3D-kortin ja/tai näytönohjaimen ajurit. Ota "
     "yhteyttä valmistajaan saadaksesi uusimmat ajurit.\n",
     "Votre carte accélératrice 3D et/ou votre carte vidéo ne peut être initialisée correctement. Veuillez mettre à "
     "jour les drivers de votre carte accélératrice et/ou votre carte vidéo. Contactez votre distributeur afin "
     "d'obtenir les derniers drivers\n",
     "Váš 3D akcelerátor prípadne vaše videokarta nemuže být správne inicializována. Prosím aktualizujte ovladace pro "
     "váš 3D akcelerátor anebo videokartu. Kontaktujte výrobce vaší karty, abyse získali nejnovejší ovladace.\n"},
};

[[noreturn]] void fail(int failure) {
    plat::message_box("KREVONA", APP_FailureText(failure, gGameSettings.language));
    plat::exit(1);
}

// A driver that does not load is reported and the next one tried, instead
// of ending the program through the abort hook.
int report_only(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    return 0;
}

void load_driver() {
    SYS_ABORTHOOK fatal = SYS_aborthook;
    SYS_aborthook = report_only;
    gGameSettings.settingsChanged = 0;
    int loaded = VORTEL_loaddriver(gGameSettings.driverName);
    if (!loaded) {
        std::snprintf(gGameSettings.driverName, sizeof gGameSettings.driverName, "tskz");
        gGameSettings.settingsChanged = 1;
        loaded = VORTEL_loaddriver(gGameSettings.driverName);
    }
    SYS_aborthook = fatal;
    if (!loaded || !VORTEL.is || VORTEL.is() == 0) APP_FailNo3DCard();
}

} // namespace

// ---- The command line ------------------------------------------------------------

int APP_SplitCommandLine(char* text, char** argv) {
    static char name[] = "hockey";
    int argc = 0;
    argv[argc++] = name;
    char* p = text;
    while (p && argc < APP_MAXARGS) {
        while (*p == ' ') ++p;
        if (!*p) break;
        argv[argc++] = p;
        while (*p && *p != ' ') ++p;
        if (*p) *p++ = 0;
    }
    return argc;
}

void APP_ParseCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!a || (a[0] != '-' && a[0] != '/')) continue;
        const char* want = "rovevazid";
        const char* p = a + 1;
        while (*p && *want && std::tolower(uint8_t(*p)) == *want) ++p, ++want;
        if (*p || *want) continue;
        gGameSettings.gameMode = 9;
        gLaunchedByRovevazid = 1;
    }
}

// ---- Checks -------------------------------------------------------------------

int APP_GetOSKind(int* version) {
    // The free-space call of the NT family is the one this system answers.
    if (version) *version = 4 << 16;
    return 4;
}

int APP_GetFreeDiskSpace(char drive) {
    return g_freeSpace(drive);
}

void APP_SetFreeSpaceSource(int (*source)(char)) {
    g_freeSpace = source ? source : default_free_space;
}

const char* APP_FailureText(int failure, int language) {
    if (failure < 0 || failure > 2) failure = 1;
    if (language < 1 || language > 5) language = 0;
    return kTexts[failure][language];
}

void APP_FailNoDiskSpace() {
    fail(0);
}
void APP_FailNotInstalled() {
    fail(1);
}
void APP_FailNo3DCard() {
    fail(2);
}

void APP_CheckDiskSpace(int freeKB) {
    if (freeKB > 0 && freeKB < kMinimumFreeKB) APP_FailNoDiskSpace();
}

bool APP_IsInstalled() {
    const char* name = DB_FileName(0);
    if (!name || !*name) return false;
    uint32_t a = plat::file_attributes(name);
    if (a == plat::FILE_ATTR_INVALID || (a & plat::FILE_ATTR_DIRECTORY)) return false;
    plat::File f = plat::file_open(name, plat::FILE_ACCESS_READ, plat::FILE_SHARE_READ, plat::FILE_OPEN_EXISTING, 0);
    if (!f) return false;
    // A base league that is empty, damaged or cut short is no installation
    // either: the front end could make nothing of it.
    uint32_t high = 0;
    uint64_t size = plat::file_size(f, &high);
    size |= uint64_t(high) << 32;
    uint8_t bytes[DB_DATASTART];
    uint32_t got = 0;
    bool whole = size >= DB_DATASTART && plat::file_read(f, bytes, sizeof bytes, &got) && got == sizeof bytes;
    plat::file_close(f);
    const char* why = "shorter than its header and directory";
    if (whole) {
        DbHeader header;
        DbTableEntry dir[DB_ENTRIES];
        DB_DecodeHeader(bytes, &header);
        DB_DecodeDirectory(bytes + DB_HEADERSIZE, dir);
        if (DB_CheckLayout(header, dir, size, &why)) return true;
    }
    // Named by the file read, not by its game path.
    std::string native;
    if (!plat::native_path(name, &native)) native = name;
    std::fprintf(stderr, "APP_IsInstalled - league file %s refused: %s\n", native.c_str(), why);
    std::fflush(stderr);
    return false;
}

// ---- Start-up steps -------------------------------------------------------------

void APP_ResetSession() {
    DisplayRequest.buffers = 1;
    DisplayRequest.flags |= VORTELREQUEST_FULLSCREEN;
    gDisplayInAWindow = 0;
    gPBPdebug = 0;
    gArenaLowDetailState = 0;
}

void APP_MeasureMachineHz() {
    // Clock rates above 2^31 Hz are common: printed whole and unsigned.
    MachineHz = CPU_identify();
    std::printf("MachineHz = %" PRIu64 "\n", uint64_t(MachineHz));
    std::fflush(stdout);
}

void APP_InitWidgetColours() {
    static const uint32_t colours[12] = {0xFF0000FF, 0xFF00AF00, 0xFF00AFFF, 0xFF7F005F, 0xFF7F00FF, 0xFF202020,
                                         0xFFCF0000, 0xFFFFFF00, 0xFFFF007F, 0xFFFFAF7F, 0xFFFF4F00, 0xFF202020};
    std::memcpy(gWidgetColours, colours, sizeof colours);
}

namespace {

// A test run may load a saved game as the load screen would: its set-up
// becomes the match's, which then resumes at the saved faceoff.
void load_saved_game_if_asked() {
    const char* v = plat::getenv("HOCKEY_LOAD_GAME");
    if (!v) return;
    const int number = std::atoi(v);
    char path[SETTINGS_PATHSIZE + 16];
    if (number <= 0 || !RUNNER_SavedGamePath(path, sizeof path, number)) return;
    if (!SNAPSHOT_ReadSaveGameSetup(path, &gGameSetup)) return;
    gGameSetup.setup.savedFileState = 1;
    gGameSetup.setup.savedFileNumber = uint32_t(number);
}

} // namespace

void PrepareMatch() {
    load_saved_game_if_asked();
    RAND_SetSeed(gGameSetup.setup.seed);
    if (gGameSetup.setup.savedFileState != 1) GAMESETUP_ClearLineState(&gGameSetup);
    DB_CloseLeague();
    DB_ReleaseAll();
}

int APP_PlayOneMatch() {
    step("PrepareMatch");
    PrepareMatch();
    step("RunMatch");
    RunMatch();
    return 0;
}

// ---- Usage ----------------------------------------------------------------------

namespace {

constexpr const char* kUsage =
    "Usage: hockey [-Rovevazid] [--help]\n"
    "\n"
    "Plays the game: the front end's menus, then a match, then the menus again.\n"
    "\n"
    "Options:\n"
    "  -Rovevazid      start in the network-launch game mode\n"
    "  --help, -h      print this text and exit\n"
    "\n"
    "Settings live in $XDG_CONFIG_HOME (default ~/.config); profiles, saved games\n"
    "and screenshots in the game folder's \"user\" folder.\n"
    "\n"
    "Environment:\n"
    "  SDL_VIDEODRIVER=dummy    run without a window (tests, recordings)\n"
    "  SDL_AUDIODRIVER=dummy    run without a sound device\n"
    "  HOCKEY_AUDIO=null        play sound to no device (with HOCKEY_AUDIO_WAV=file.wav,\n"
    "                           record what it plays)\n"
    "  HOCKEY_USER_DIR=/path    keep profiles, saves and screenshots there\n"
    "  VORTEL_DRIVERNAME=name   the renderer driver to choose when none is stored\n"
    "  HOCKEY_TRACE=1           print each step of start-up, match set-up and shutdown\n"
    "Test runs use more (docs/testing.md).\n";

bool asks_for_help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a && (!std::strcmp(a, "--help") || !std::strcmp(a, "-h") || !std::strcmp(a, "-?")))
            return true;
    }
    return false;
}

} // namespace

// ---- The program --------------------------------------------------------------

namespace {

// What a switch away from the program and back asks of the game: the
// demonstration plays on, the in-game menu's screen closes for the pause,
// the sound rests while the front end is away, the texture pages are made
// anew, and the front end is drawn whole again.
void bind_focus_hooks() {
    gFocusHooks.isDemo = [] { return int(DemoRunning); };
    gFocusHooks.closeMenuScreen = [] {
        for (int side = 0; side < 2; ++side)
            if (GMGetScreenItems(side)) GMCloseScreen(side);
    };
    gFocusHooks.pauseSound = AUD_Pause;
    gFocusHooks.resumeSound = AUD_Resume;
    gFocusHooks.setTexturePages = [](int on) { gTexPageManager.SetFlag(on); };
    gFocusHooks.texturePages = [] { return gTexPageManager.Flag(); };
    gFocusHooks.frontEndShown = [] { return MENU_IsRunning(0) & 1; };
    gFocusHooks.redrawFrontEnd = [] { TILES_MarkAll(TILE_REDRAW); };
    gFocusHooks.reactivated = [] {
        if (gGameSettings.gameMode != 1 && !(MENU_IsRunning(0) & 1) && GMIsMenuActive()) GMOnReactivate();
        if (MENU_IsRunning(0) & 1) TILES_MarkAll(TILE_REDRAW);
    };
}

} // namespace

int hockey_main(int argc, char** argv) {
    // Asked only for its usage, the program opens no window and touches nothing.
    if (asks_for_help(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    plat::set_program_path(argc > 0 ? argv[0] : "hockey");
    APP_ReadRunControls();
    // Ctrl+C and SIGTERM end the program in order, as its close box does.
    plat::catch_termination_signals();
    // A headless test run may ask for the manual clock: from here on time
    // moves only when the program moves it.
    APP_StartManualClockIfAsked();
    step("time");
    std::time_t started = std::time(nullptr);
    step("SYS_singleinstance");
    SYS_singleinstance(kTitle);
    GRAPH_seticon(kIcon);
    step("CPU_identify");
    CPU_identify();
    MEM_setdefaultflags(1);
    step("APP_ResetSession");
    APP_ResetSession();
    step("LoadSettings");
    LoadSettings(&gGameSettings);
    step("APP_ParseCommandLine");
    APP_ParseCommandLine(argc, argv);
    step("start-up loader");
    // Never destroyed: at exit its requests are cancelled by a handler that
    // runs while the file system and the memory pool are still there (below),
    // never by a destructor that runs after them.
    static CFileLoader* startup = new CFileLoader(gGameSettings.gameDirectory, gGameSettings.installedFrom);
    gStartupLoader = startup;
    step("free space");
    int freeKB = APP_GetFreeDiskSpace('C');
    std::tm local{};
    if (started != std::time_t(-1) && localtime_r(&started, &local))
        MATH_srand(uint32_t(freeKB + 100) * uint32_t(local.tm_min));
    else
        MATH_srand(uint32_t(freeKB + 100));
    APP_CheckDiskSpace(freeKB);
    step("MEM_init");
    if (!MEM_init(kPoolSize)) {
        SYS_abort("main - unable to reserve the memory pool of %d bytes\n", kPoolSize);
        return 1;
    }
    gGameSettings.hardwareAcceleration = 1;
    step("install check");
    if (!APP_IsInstalled()) APP_FailNotInstalled();
    step("render driver");
    load_driver();
    step("display request");
    DisplayRequest.frequency = 120;
    DisplayRequest.width = 640;
    DisplayRequest.height = 480;
    DisplayRequest.bpp = 16;
    DisplayRequest.buffers = 2;
    DisplayRequest.depth = 1;
    if (gDisplayInAWindow)
        DisplayRequest.flags &= ~VORTELREQUEST_FULLSCREEN;
    // The close box asks for the orderly end (the front end's menus would),
    // from the moment the render start-up opens the window.
    gFocusHooks.closeBox = APP_RequestQuit;
    bind_focus_hooks();
    step("REAL_init");
    REAL_init();
    step("start-up loads");
    // Registered after the memory pool and the file system registered their
    // own: an exit from here on (a fatal abort, a failed check) stops the
    // loads before those go.
    static const bool cancelAtExit = SYS_atexit([] {
        if (gStartupLoader) gStartupLoader->CancelAll();
    }) == 0;
    (void)cancelAtExit;
    gStartupLoader->Request("gamedata/anims.viv", 1);
    gStartupLoader->Request("gamedata/scdata.sbk", 1);
    step("APP_InstallFocusHandlers");
    APP_InstallFocusHandlers(1);
    step("resolution");
    if (!RMIsModeSupported(gGameSettings.resolution)) gGameSettings.resolution = 0;
    step("sound configuration");
    VeskConfig sound{};
    if (VESK_getconfig(&sound) < 0) AUD_SetEnabled(0);
    if (VORTEL_getmode() == 0) SYS_exit();
    step("APP_MeasureMachineHz");
    APP_MeasureMachineHz();
    step("title screens");
    GRAPH_trapsyskeys(1, nullptr);
    if (!gLaunchedByRovevazid) {
        step("FE_ShowTitleScreens");
        FE_ShowTitleScreens();
    }
    GRAPH_releasesyskeys();
    step("game mode");
    if (gGameSettings.gameMode != 9) gGameSettings.gameMode = 0;
    gGameSettings.leagueSlot = 0;
    step("game clock");
    gGameClock.Init();
    step("GEOM_InitTables");
    GEOM_InitTables();
    step("CGeomPrimRenderer::Init");
    gGeomPrimRenderer.Init();
    step("CProfileList::LoadAll");
    gProfileList.LoadAll();
    step("APP_InitWidgetColours");
    APP_InitWidgetColours();

    step("FE_Run");
    int more = APP_QuitRequested() ? 0 : FE_Run(1);
    while (more) {
        gFrontEndResult = 0;
        GRAPH_trapsyskeys(1, nullptr);
        APP_PlayOneMatch();
        APP_WaitWhileInactive();
        if (gGameSettings.resolution != 0) {
            int inactiveBefore = inactive.load();
            if (VORTEL.flushwindow) VORTEL.flushwindow();
            DisplayRequest.width = 640;
            DisplayRequest.height = 480;
            DisplayRequest.bpp = 16;
            DisplayRequest.buffers = 2;
            DisplayRequest.depth = 1;
            if (VORTEL.setvideomode) VORTEL.setvideomode(1, 2, 1);
            inactive.store(inactiveBefore);
        }
        GRAPH_releasesyskeys();
        step("FE_Run");
        more = APP_QuitRequested() ? 0 : FE_Run(0);
    }

    step("shutdown");
    DB_CloseLeague();
    DB_ReleaseAll();
    // The start-up loads stop while the file system can still finish or
    // cancel their operations: after it has stopped they never come back.
    step("CFileLoader::CancelAll");
    gStartupLoader->CancelAll();
    step("GAMEFILE_ShutdownFileSystem");
    GAMEFILE_ShutdownFileSystem();
    step("SaveSettings");
    SaveSettings(&gGameSettings);
    step("CGeomPrimRenderer::Shutdown");
    gGeomPrimRenderer.Shutdown();
    step("CProfileList::FreeAll");
    gProfileList.FreeAll();
    step("SYS_exit");
    // A player's file whose save failed (each was reported as it failed):
    // whoever started the program learns that work was lost.
    if (plat::player_file_save_failed()) {
        std::fprintf(stderr, "main - a player's file could not be saved; the status is %d\n", APP_SAVEFAILED);
        plat::exit(APP_SAVEFAILED);
    }
    SYS_exit();
}
