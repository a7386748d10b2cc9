#include "frontend/loop/loop.h"

#include "frontend/data/aiopt.h"
#include "frontend/data/logos.h"
#include "frontend/dialogs/backdrop.h"
#include "frontend/mainmenu/mainmenu.h"
#include "frontend/menu/menu.h"
#include "frontend/setup/conset.h"
#include "frontend/title/exit.h"
#include "frontend/title/title.h"
#include "frontend/widgets/items.h"
#include "platform/dinput/dinput.h"
#include "platform/env/env.h"
#include "platform/fs/fs.h"
#include "shell/control/control.h"
#include "shell/focus/focus.h"
#include "shell/gamefile/gamefile.h"
#include "shell/league/db.h"
#include "shell/league/glean.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "shell/text/text.h"
#include "sound/game/aud.h"
#include "sys/abort/abort.h"
#include "sys/math/math.h"
#include "sys/timer/timer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

int gFrontEndResult = 0;
int gPlayingHighlight = 0;
uint8_t DemoRunning = 0, DemoInterrupted = 0, DemoEndedByKey = 0;
uint8_t FE_StartupMessage = 0;

namespace {

int g_runs = 0;
void (*g_present)() = nullptr;
int g_entryMode = 0;
bool g_setupFirst = false;

// Offsets in the exhibition settings: the home and away team bytes.
constexpr int EXH_HOME = 140, EXH_AWAY = 141;
constexpr int EXH_HOMEDEFAULT = 23, EXH_AWAYDEFAULT = 7;
// The clubs a demonstration draws from.
constexpr int DEMO_CLUBS = 30;
// Stream channel 1 carries the menu music.
constexpr int MUSIC_CHANNEL = 1;
constexpr int MUSIC_PERIOD = 50;

void game_wait(int ticks) {
    if (APP_ManualClock()) {
        for (int n = 0; n < ticks; ++n) {
            TIMER_polltasks(0);
            if (!APP_StepManualClock()) break;
        }
        return;
    }
    const uint32_t end = TIMER_getticks() + uint32_t(ticks);
    while (int32_t(TIMER_getticks() - end) < 0) {
        TIMER_polltasks(0);
        TIMER_wait(1);
    }
}

const FeSoundOps kGameSound{
    AUD_IsEnabled,       AUD_FrontEndSoundInit, AUD_FrontEndSoundShutdown, AUD_StreamFadeVolume,
    AUD_StreamQueueFile, AUD_StreamQueueRow,    AUD_StreamGetInfo,         AUD_StreamCloseChannels,
    game_wait,
};
const FeSoundOps* g_sound = &kGameSound;

// The quick start runs the front end silent, as with the game sound off:
// the match's sound then starts on a device the menus never opened.
bool sound_on() {
    return g_sound->enabled() && !g_setupFirst;
}

int std_rand() {
    return std::rand();
}

// The exhibition settings of the base league, the teams 23 and 7.
bool load_exhibition() {
    if (DB_ScanLeagues() != 0) return false;
    if (GAMESETUP_LoadExhibition() != 0) return false;
    gExhibitionSettings[EXH_HOME] = EXH_HOMEDEFAULT;
    gExhibitionSettings[EXH_AWAY] = EXH_AWAYDEFAULT;
    return true;
}

void read_fixed_seed() {
    if (const char* seed = plat::getenv("HOCKEY_SEED")) {
        char* end = nullptr;
        unsigned long v = std::strtoul(seed, &end, 0);
        if (end && *end == 0 && v != 0) gFixedSeed = uint32_t(v);
    }
}

void make_setup() {
    MakeGameSetup(&gGameSetup.setup);
}

// One frame's wait: the next timer tick; on the manual clock the program
// moves time on itself, four ticks a frame, as a 30 Hz display would, and
// plays the input script's events that are due.
void wait_frame() {
    if (APP_ManualClock()) {
        // The input script's due events, on the clock that replays them.
        // The quick start leaves the script to the match, whose first
        // sample is then the script's time 0.
        if (!g_setupFirst) plat::input_script_pump();
        for (int n = 0; n < 4; ++n)
            if (!APP_StepManualClock()) break;
    } else {
        TIMER_wait(1);
    }
}

bool env_on(const char* name) {
    const char* v = plat::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

} // namespace

// ---- Small pieces ----

void FE_LanguageBanks(int language, int out[4]) {
    const int l = language >= 1 && language <= 5 ? language : 0;
    out[0] = l, out[1] = 12 + l, out[2] = 18 + l, out[3] = 24 + l;
}

void FE_DrawDemoTeams(int* home, int* away) {
    *home = int(MATH_rand() % DEMO_CLUBS);
    do {
        *away = int(MATH_rand() % DEMO_CLUBS);
    } while (*away == *home);
}

void FE_AdjustDemoSetup(uint8_t* record) {
    auto word = [record](int at) -> uint32_t {
        uint32_t v;
        std::memcpy(&v, record + at, 4);
        return v;
    };
    auto put = [record](int at, uint32_t v) { std::memcpy(record + at, &v, 4); };
    std::memset(record + 3624, 0, 12);
    std::memset(record + 3636, 0, 12);
    record[3362] = 0;
    put(3648, word(3648) & (0xFFFFu | 0xC0000000u));
    for (int side = 0; side < 2; ++side) {
        uint32_t w = word(3616 + 4 * side);
        w &= ~((1u << 9) | (7u << 12));
        w |= (1u << 8) | (1u << 10) | (uint32_t(side) << 12);
        put(3616 + 4 * side, w);
    }
    uint32_t rules = word(3612);
    rules &= ~((0x1FFFu << 1) | (1u << 17) | (1u << 18) | (0x1Fu << 23));
    rules |= 1u | (1u << 14) | (1u << 15) | (1u << 16) | (1u << 22);
    put(3612, rules);
}

int FE_DemoInput(int key, int button) {
    if (!DemoRunning || (!key && !button)) return 0;
    DemoInterrupted = 1;
    DemoEndedByKey = key == 13 || key == 27 || key == 32 ? 1 : 0;
    return 1;
}

// ---- Menu music ----

int FE_CollectTunes(MenuTune* table, int builtin, const char* folder, const char* const* names, int count) {
    std::memset(table, 0, sizeof(MenuTune) * FE_TUNES);
    int n = 0;
    if (builtin) table[n++].flags = TUNE_CHOOSABLE | uint32_t(FE_BUILTINTUNE) << 3;
    for (int i = 0; i < count && n < FE_TUNES; ++i) {
        const int w = std::snprintf(table[n].path, FE_TUNEPATH, "%s\\%s", folder, names[i]);
        if (w < 0 || w >= FE_TUNEPATH) continue; // a path that does not fit is no tune
        table[n++].flags = TUNE_FILE | TUNE_CHOOSABLE;
    }
    return n;
}

int FE_ChooseTune(MenuTune* table, int count, int (*rnd)()) {
    int choosable = 0;
    for (int i = 0; i < count; ++i)
        if ((table[i].flags & (TUNE_CHOOSABLE | TUNE_CHOSEN)) == TUNE_CHOOSABLE) ++choosable;
    if (choosable == 0) return -1;
    for (;;) {
        const int i = int(unsigned(rnd()) % unsigned(count));
        if ((table[i].flags & (TUNE_CHOOSABLE | TUNE_CHOSEN)) != TUNE_CHOOSABLE) continue;
        table[i].flags |= TUNE_CHOSEN;
        return i;
    }
}

void FE_StartMenuMusic(int watcher) {
    std::srand(unsigned(std::rand() % 16764924));
    std::vector<MenuTune> table(FE_TUNES);
    std::vector<std::string> names;
    std::string folder;
    if (gGameSettings.customMenuTunes) {
        char base[GAMEFILE_PATHSIZE];
        if (GAMEFILE_FolderPath(base, sizeof base, 2, 0) >= 0) {
            folder = std::string(base) + "menu tunes";
            plat::FindData fd;
            if (plat::Find f = plat::find_first((folder + "\\*.asf").c_str(), &fd)) {
                do {
                    if (!(fd.attributes & plat::FILE_ATTR_DIRECTORY)) names.push_back(fd.name);
                } while (names.size() < size_t(FE_TUNES) && plat::find_next(f, &fd));
                plat::find_close(f);
            }
        }
    }
    std::vector<const char*> raw;
    for (const std::string& s : names) raw.push_back(s.c_str());
    const int count = FE_CollectTunes(table.data(), gGameSettings.menuTune[0] != 0, folder.c_str(), raw.data(),
                                      int(raw.size()));
    FE_ChooseTune(table.data(), count, std_rand);
    int queued = 0;
    for (int i = 0; i < count && queued < 2; ++i) {
        const MenuTune& t = table[size_t(i)];
        if (!(t.flags & TUNE_CHOSEN)) continue;
        // Logged when the channel took it (a closed channel takes nothing).
        if (t.flags & TUNE_FILE) {
            if (g_sound->queueFile(MUSIC_CHANNEL, t.path, 0) >= 0) FELOG_Line("music %s", t.path);
        } else if (g_sound->queueRow(MUSIC_CHANNEL, int(t.flags >> 3), 0) >= 0) {
            FELOG_Line("music %d", int(t.flags >> 3));
        }
        if (queued++ == 0 && gGameSettings.musicVolume > 0)
            g_sound->fade(MUSIC_CHANNEL, gGameSettings.musicVolume, 100);
    }
    if (watcher) TIMER_addtask(FE_MenuMusicTask, MUSIC_PERIOD, MUSIC_PERIOD);
}

int FE_MenuMusicTask(int, int) {
    AudStreamInfo info{};
    // A closed channel answers -1 and plays nothing either.
    if (g_sound->info(MUSIC_CHANNEL, &info) < 0 || info.count == 0) FE_StartMenuMusic(0);
    return 0;
}

void FE_StopSound(int fade) {
    if (fade) {
        g_sound->fade(MUSIC_CHANNEL, 0, 50);
        g_sound->wait(55);
    }
    g_sound->shutdown();
}

void FE_StopSoundNow() {
    FE_StopSound(0);
}

void FE_SetSoundOps(const FeSoundOps* ops) {
    g_sound = ops ? ops : &kGameSound;
}

void FE_ReopenBaseLeague() {
    DB_CloseLeague();
    DB_SelectLeague(nullptr, 0);
    DB_OpenLeague();
}

// ---- Enter, run, leave ----

void FE_Enter() {
    if (sound_on()) g_sound->init();
    int banks[4];
    FE_LanguageBanks(gGameSettings.language, banks);
    for (int slot = 0; slot < 4; ++slot) TXT_LoadBank(slot, banks[slot]);
    for (int side = 0; side < 2; ++side)
        if (const char* marker = TXT_Get(0, 1015 + side)) {
            char m[4] = {};
            std::snprintf(m, sizeof m, "%s", marker);
            GAMESETUP_SetSideSuffix(side, m);
        }
    APP_WaitWhileInactive();
    MENU_Init();
    WIDGETS_Start();
    LOGOS_Load();
    APP_WaitWhileInactive();
    BACKDROP_Create();
    APP_WaitWhileInactive();
    // The last match's earnings, before the set-up is made again.
    FE_LoadProfiles();
}

void FE_Leave() {
    // The screen's leave, as a switch away would run it.
    MENU_RequestRefresh();
    MENU_Update();
    MAINMENU_LeaveIfOpen();
    CONSET_LeaveIfOpen();
    TIMER_removetask(FE_MenuMusicTask);
    BACKDROP_Free();
    FE_StoreProfiles();
    // The loading screen covers the match's set-up from here.
    if (gFrontEndResult == 1) LOADING_Create();
    LOGOS_Free();
    MENU_Shutdown();
    WIDGETS_Stop();
    if (gFrontEndResult == 2) FE_StopSound(1);
}

int FE_Run(int first) {
    ++g_runs;
    gFrontEndResult = 0;
    g_entryMode = gGameSettings.gameMode;
    if (first) g_setupFirst = env_on("HOCKEY_FE_SETUP_FIRST");
    FELOG_Open();
    // A fixed seed replays the menus' draws too (a demonstration's teams),
    // each entry's its own.
    read_fixed_seed();
    MATH_srand(gFixedSeed ? gFixedSeed + uint32_t(g_runs) : uint32_t(std::time(nullptr)));
    if (TXT_Count(0) == 0) TXT_LoadBank(0, gGameSettings.language);
    // Nothing to play and nothing else to offer: the player is told, and
    // whoever started the program sees a failure, not a normal end.
    if (!load_exhibition()) {
        SYS_aborthook("FE_Run - the exhibition set-up could not be made from the league\n");
        gFrontEndResult = 2;
        return 0;
    }
    // Every entry starts with the built-in tunes only.
    gGameSettings.customMenuTunes = 0;
    APP_WaitWhileInactive();
    FE_Enter();
    FE_ReopenBaseLeague();
    AIOPT_InitLevels(0);
    gGameSettings.gameMode = 2;
    gGameSettings.leagueSlot = 0;
    FE_SetKeyboardUser(FE_KeyboardUserSide());
    make_setup();
    if (first && g_setupFirst) {
        MENU_SwitchScreen(CONSET_Enter, 1);
    } else if (first || g_entryMode == 1) {
        // The main menu sees the demonstration it follows.
        if (g_entryMode == 1) gGameSettings.gameMode = 1;
        MENU_SwitchScreen(MAINMENU_Enter, 0);
    } else {
        // The picture screen has no chooser: the home side keeps the
        // current profile.
        const int current = gProfileList.Current();
        CONSET_ChooseHomeProfile(current >= 0 ? current : PROFILE_GUEST);
        MENU_SwitchScreen(PICTURE_Enter, 0);
    }
    std::srand(TIMER_getticks());
    FE_StartMenuMusic(1);
    while (gFrontEndResult == 0) {
        if (APP_QuitRequested()) {
            gFrontEndResult = 2;
            break;
        }
        TIMER_polltasks(0);
        MENU_Update();
        if (gFrontEndResult) break;
        MENU_Draw();
        wait_frame();
    }
    FELOG_Line("result %d", gFrontEndResult);
    FE_Leave();
    return gFrontEndResult == 1 ? 1 : 0;
}

void FE_StartMatch() {
    if (gGameSettings.gameMode == 1) {
        int home = 0, away = 0;
        FE_DrawDemoTeams(&home, &away);
        gExhibitionSettings[EXH_HOME] = uint8_t(home);
        gExhibitionSettings[EXH_AWAY] = uint8_t(away);
        FE_SetKeyboardUser(-1);
        MakeGameSetup(&gGameSetup.setup);
        GLEAN_Build(&gGameSetup);
        FE_AdjustDemoSetup(reinterpret_cast<uint8_t*>(&gGameSetup.setup));
        DemoRunning = 1;
        DemoInterrupted = 0;
        DemoEndedByKey = 0;
    } else {
        DemoRunning = 0;
        GLEAN_Build(&gGameSetup);
    }
    if (sound_on()) {
        g_sound->fade(MUSIC_CHANNEL, 0, 750);
        g_sound->wait(75);
        g_sound->closeChannels();
    }
    FE_StopSoundNow();
    FE_RequestMatch();
}

void FE_RequestQuit() {
    if (gFrontEndResult == 0) gFrontEndResult = 2;
}

void FE_RequestMatch() {
    if (gFrontEndResult == 0) gFrontEndResult = 1;
}

int FE_EntryMode() {
    return g_entryMode;
}

bool FE_SetupFirst() {
    return g_setupFirst;
}

// ---- The contract with the game shell ----

int FE_KeyboardUserSide() {
    const char* v = plat::getenv("HOCKEY_USERS");
    if (!v || !*v || std::strcmp(v, "home") == 0) return 0;
    if (std::strcmp(v, "away") == 0) return 1;
    return -1;
}

void FE_SetKeyboardUser(int side) {
    // The exhibition's twelve slots: the users (byte 116 on) and the
    // controllers they chose (byte 128 on); controller 0 is the keyboard.
    uint8_t* users = gExhibitionSettings + 116;
    uint8_t* controllers = gExhibitionSettings + 128;
    std::memset(users, 0, 12);
    std::memset(controllers, 0, 12);
    if (side == 0 || side == 1) users[6 * side] = 1;
}

void FE_SetPresentHook(void (*present)()) {
    g_present = present;
    MENU_SetPresentHook(present);
    TITLE_SetPresentHook(present);
}

void FE_Present() {
    if (g_present) g_present();
}

int FE_RunCount() {
    return g_runs;
}

void FE_ShowTitleScreens() {
    TITLE_Show();
}

void FreeLoadingScreen() {
    LOADING_Release();
}

void FE_FreeFontList() {}

void GROVER_DrawQueued() {}

int FE_UniformNumber(int team, int side) {
    return team * 2 + (side ? 1 : 0);
}
