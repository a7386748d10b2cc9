// The game sound layer: the engine for the front end and each match, the
// module and banks, events, the listener, master volume, crowd and tune.
#include "sound/game/aud.h"
#include "sound/services.h"
#include "sound/game/internal.h"

#include "engine/events/events.h"
#include "platform/clock/clock.h"
#include "shell/gamefile/gamefile.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sound/duck/duck.h"
#include "sound/speech/pbp.h"
#include "sound/speech/tokens.h"
#include "sound/vesk/module.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"
#include "sys/timer/timer.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

namespace aud {

namespace {
char g_message[256];
}

// Keeps the text for last_message as well as printing it; each call overwrites the one before, and
// text past 255 characters is cut.
void message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_message, sizeof g_message, format, args);
    va_end(args);
    std::fputs(g_message, stderr);
}

const char* last_message() { return g_message; }

int nearest(double x) { return int(std::lround(x)); }

namespace {
uint32_t g_random = 1;
}
void seed(uint32_t value) { g_random = value ? value : 1; }
int random(int n) {
    // The state advances even when n is 0 or less. The lowest eight bits are dropped because they
    // repeat quickly in a generator of this kind.
    g_random = g_random * 1103515245u + 12345u;
    return n > 0 ? int((g_random >> 8) % uint32_t(n)) : 0;
}

void wait_ticks(int n) {
    // The ticks pass on the game's timer; a bound in real time keeps a test
    // on a clock that nobody advances from waiting for ever.
    uint32_t start = TIMER_getticks();
    // Takes 120 ticks to a second and adds 200 ms of slack, so a wait of 6 ticks ends after 250 ms
    // at the latest.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(n * 1000 / 120 + 200);
    // The unsigned difference stays right when the tick counter wraps. Polling here runs the timer
    // tasks, volume_task among them, inside the wait.
    while (TIMER_getticks() - start < uint32_t(n) && std::chrono::steady_clock::now() < until) {
        TIMER_polltasks(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace aud

namespace {

constexpr int HEAPSIZE = 389120;
constexpr int POOLSIZE = 307200;
constexpr int SOUND_ARCHIVE = 17;
constexpr int FRONTEND_BANK_ROW = 252;
constexpr int BANKS = 7;

// Word 0 is the event number and the rest are its arguments, in the layout handed to the engine.
struct Request {
    int32_t w[1 + AUD_MAXWORDS];
};
// A running event that can be updated or stopped later. The key is the engine's handle, with -1
// marking a free slot; the request is kept so that a later call can change some words and send the
// others as they were.
struct Tracked {
    Request request;
    int32_t key = -1;
};

// What the layer remembers between calls. Fields that name a tracked event hold its index in the
// tracked array, or -1 for none, and must be cleared whenever that slot is stopped, because the
// slot is then reused.
struct State {
    int enabled = 1;
    int started = 0;
    int banksloaded = 0;
    int paused = 0;
    int crowdupdate = 1;
    int match = 0;
    int effectlevel = 70;
    void* heap = nullptr;
    void* pool = nullptr;
    void* module = nullptr;
    void* bank[BANKS] = {};
    int bankslot[BANKS] = {-1, -1, -1, -1, -1, -1, -1};
    void* fx = nullptr;
    Tracked tracked[AUD_TRACKED];
    // The last value the engine accepted for each module variable; -1 means none is known, so the
    // next set goes through.
    int modvar[4] = {-1, -1, -1, -1};
    // Listener.
    float cam[3] = {}, target[3] = {};
    float heading = 0, pitch = 0;
    // Event 43's throttle.
    uint32_t last43 = 0, mute43 = 0;
    int count43 = 0;
    bool seen43 = false;
    // Master volume.
    int mastertarget = 0, masterlevel = 0, masterfrom = 0;
    uint32_t rampstart = 0;
    bool ramping = false;
    uint32_t lastcrowd = 0;
    // Crowd.
    int crowdslot = -1;
    int home = -1, away = -1;
    int balance = 0;
    // Arena tune.
    int tuneslot = -1, tuneteam = 0, tuneposition = 0;
    bool tunetable = false, tuneexamined = false;
    int32_t tunelevels[128] = {};
    // Event 16.
    int ev16 = -1;
    bool ev16loud = false;
    // Pause.
    int pausevol[4] = {}, pausevar[2] = {};
    int pauseslot = -1;
    int presentslot = -1;
    int present[2] = {-1, -1};
    int ev15 = -1;
    int arena = 0;
};
State g;

uint32_t (*g_ticks)() = nullptr;
// A replaced tick source governs the ramps, the throttle and the crowd timing, but not wait_ticks,
// which reads the game's timer itself.
uint32_t ticks() { return g_ticks ? g_ticks() : TIMER_getticks(); }

constexpr int PLAYED_MAX = 512;
AudPlayed g_played[PLAYED_MAX];
int g_nplayed = 0;

void note_played(const Request& r) {
    // A full log keeps its oldest entries and drops new ones until AUD_ClearPlayed.
    if (g_nplayed >= PLAYED_MAX) return;
    AudPlayed& p = g_played[g_nplayed++];
    p.event = r.w[0];
    std::memcpy(p.words, r.w + 1, sizeof p.words);
    p.tick = ticks();
}

Request make(int event, int count, const int32_t* words) {
    // Words the caller does not give stay zero, and words past AUD_MAXWORDS are dropped.
    Request r{};
    r.w[0] = event;
    if (count > AUD_MAXWORDS) count = AUD_MAXWORDS;
    for (int i = 0; i < count && words; ++i) r.w[1 + i] = words[i];
    return r;
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// ---- Loading ----

const char* const kBanks[2][BANKS] = {
    {"CROWDS.ABK", "CAMERAAM.ABK", "CORESFX.ABK", "FIREWORKS.ABK", "HECKLE.ABK", "PLAYERYELLS.ABK", nullptr},
    {"CROWDS_LOW.ABK", "AMB_LOW.ABK", "CORESFX_LOW.ABK", "FIREWORKS_LOW.ABK", "HECKLE_LOW.ABK", "PLAYERYELLS_LOW.ABK",
     nullptr}};
// A row of -1 marks a bank that is registered without a stream file.
constexpr int kBankRows[2][BANKS] = {{248, 249, -1, -1, -1, -1, -1}, {250, 251, -1, -1, -1, -1, -1}};

// The archive is open only around this one read and is closed whether or not the file was found.
// The caller owns the returned block and must free it.
void* load_sound_file(const char* name, int* size) {
    GAMEFILE_OpenArchive(SOUND_ARCHIVE);
    void* b = FILE_tryloadwithsize(name, size, 0);
    GAMEFILE_OpenArchive(GAMEFILE_CLOSEARCHIVE);
    return b;
}

bool low_quality() { return gGameSettings.audioQuality == 0; }

int register_module(const char* name) {
    int size = 0;
    // The image stays allocated in g.module for as long as the module is registered;
    // AUD_UnloadBanks frees it, and a refusal frees it here.
    g.module = load_sound_file(name, &size);
    if (!g.module) {
        aud::message("AUD_LoadBanks - %s is missing\n", name);
        return -1;
    }
    int r;
    {
        aud::Lock lock;
        r = VESK_registermodule(g.module, uint32_t(size));
    }
    if (r < 0) {
        aud::message("AUD_LoadBanks - %s refused: %s\n", name, VESK_moduleerror());
        MEM_free(g.module);
        g.module = nullptr;
        return -1;
    }
    return 0;
}

// A bank into its own block, registered with its stream file's path.
int register_bank(int i, const char* name, void* image, int size, int row) {
    // Takes over the image: it is freed here on refusal, otherwise kept in g.bank until
    // AUD_UnloadBanks. Callers must not free it in either case.
    char path[GAMEFILE_PATHSIZE] = "";
    // A stream path that cannot be resolved does not stop the registration; the bank goes in with
    // an empty path. A row below 1 passes no path at all.
    if (row >= 1 && GAMEFILE_ResolvePath(path, sizeof path, row) < 0) path[0] = 0;
    int slot;
    {
        aud::Lock lock;
        slot = VESK_registerbank(image, uint32_t(size), row >= 1 ? path : nullptr, 0, nullptr);
    }
    if (slot < 0) {
        aud::message("AUD_LoadBanks - %s refused: %s\n", name, VESK_moduleerror());
        MEM_free(image);
        return -1;
    }
    g.bank[i] = image;
    g.bankslot[i] = slot;
    return 0;
}

// ---- Timers and callbacks ----

int volume_task(int, int) {
    // Run by the timer: moves the master level along its ramp, then refreshes the crowd when it is
    // due.
    uint32_t now = ticks();
    if (g.ramping) {
        uint32_t t = now - g.rampstart;
        // The last step sets the target itself, so rounding on the way never leaves the level
        // short.
        if (t >= 100) {
            g.masterlevel = g.mastertarget;
            g.ramping = false;
        } else {
            // A ramp takes 100 ticks whatever its height. From 27 to 127, 50 ticks in gives 27 +
            // 50 = 77.
            g.masterlevel = g.masterfrom + int(double(t) * 0.01 * (g.mastertarget - g.masterfrom));
        }
        if (g.started) {
            aud::Lock lock;
            VESK_setmastervolume(g.masterlevel);
        }
    }
    // The crowd is refreshed at most once in 50 ticks, and not while paused or when the master
    // volume is at, or heading for, zero.
    if (g.mastertarget != 0 && !g.paused && now - g.lastcrowd >= 50) {
        g.lastcrowd = now;
        AUD_UpdateCrowd();
    }
    return 0;
}

void tune_update() {
    if (g.tuneslot < 0 || !g.tunetable) return;
    // One table entry covers 100 units of position, and the entry sent is the one ahead: position
    // 200 reads entry 3. Positions past the table stay on entry 127.
    int i = clampi(g.tuneposition / 100 + 1, 0, 127);
    const int32_t w[4] = {g.tunelevels[i], g.tuneteam, 1, 127};
    AUD_UpdateTrackedEvent(g.tuneslot, 4, w);
}

void data_handler(const VeskDataRecord* r) {
    // Only the first record seen after a tune starts is examined, whether or not it holds a table;
    // AUD_StartArenaTune clears the flag for the next tune.
    if (g.tuneslot < 0 || g.tuneexamined) return;
    g.tuneexamined = true;
    // 516 bytes are the four-byte tag and 128 levels of four bytes each. Without a table of this
    // form the tune plays on and tune_update sends nothing.
    if (r->kind == 3 && r->data && r->size >= 516 && std::memcmp(r->data, "RMSc", 4) == 0) {
        const uint8_t* b = static_cast<const uint8_t*>(r->data) + 4;
        for (int i = 0; i < 128; ++i)
            g.tunelevels[i] = int32_t(uint32_t(b[i * 4]) | uint32_t(b[i * 4 + 1]) << 8 | uint32_t(b[i * 4 + 2]) << 16 |
                                      uint32_t(b[i * 4 + 3]) << 24);
        g.tunetable = true;
    }
}

void notify(uint32_t, const int32_t* request) {
    if (request[0] != 122) return;
    // Rounded down to a whole hundred: 1234 becomes 1200, which makes tune_update send entry 13.
    g.tuneposition = request[3] / 100 * 100;
    tune_update();
}

// ---- Broadcast listeners ----

void on_scene(int32_t, void*, int32_t a, int32_t) {
    // Values 4 and 5 share event 140 and differ in its first word; values without a case make no
    // sound.
    switch (a) {
    case 0: AUD_PlayEvent(125); break;
    case 1: AUD_PlayEvent(126); break;
    case 3: AUD_PlayEvent(58); break;
    case 4: {
        const int32_t w[2] = {0, 0};
        AUD_PlayEvent(140, 2, w);
        break;
    }
    case 5: {
        const int32_t w[2] = {1, 0};
        AUD_PlayEvent(140, 2, w);
        break;
    }
    default: break;
    }
}

void on_channel1(int32_t, void*, int32_t a, int32_t) {
    if (a == 9 || a == 10) {
        // Both values play event 77; the word tells them apart, 1 for 9 and 0 for 10.
        const int32_t w[1] = {a == 9 ? 1 : 0};
        AUD_PlayEvent(77, 1, w);
    }
}

// Presentation events: at most two of their sounds at once, the newest second.
constexpr int kPresentStart[15] = {90, 91, 93, 86, 89, 88, 87, 92, 108, 133, 132, 131, 130, 129, 128};

void present_start(int event, int value) {
    // The second place is filled only after the first, so a full second place means both are taken
    // and the new sound is dropped.
    if (g.present[1] >= 0) return;
    const int32_t w[2] = {value, 0};
    int s = AUD_StartTrackedEvent(event, 2, w);
    // Both failure results, -1 and AUD_TRACKED, are kept out of the list, since neither is a slot.
    if (s < 0 || s >= AUD_TRACKED) return;
    if (g.present[0] < 0)
        g.present[0] = s;
    else
        g.present[1] = s;
}

void present_stop(int value) {
    if (g.present[0] < 0) return;
    const int32_t w[2] = {0, value};
    AUD_StopTrackedEvent(g.present[0], 2, w);
    // The older sound was stopped, so the newer one moves to the front and the second place is
    // free again.
    g.present[0] = g.present[1];
    g.present[1] = -1;
}

void on_presentation(int32_t, void*, int32_t type, int32_t v) {
    // Picks a start or a stop by the type's range. Types 23 to 28 use the table from entry 9 on:
    // type 23 reads entry 9 and starts event 133. Types with other work are left to the switch
    // below.
    if (type >= 0 && type <= 8)
        present_start(kPresentStart[type], v);
    else if (type >= 23 && type <= 28)
        present_start(kPresentStart[type - 14], v);
    else if (type == 9)
        present_start(115, v);
    else if ((type >= 11 && type <= 20) || (type >= 29 && type <= 34))
        present_stop(v);
    switch (type) {
    case 10:
        if (g.presentslot < 0) {
            int s = AUD_StartTrackedEvent(111);
            g.presentslot = s >= 0 && s < AUD_TRACKED ? s : -1;
        }
        break;
    case 21:
        if (g.presentslot >= 0) AUD_StopTrackedEvent(g.presentslot);
        g.presentslot = -1;
        if (v == 1) {
            AUD_PlayEvent(1);
            AUD_PlayEvent(14);
        }
        break;
    case 22:
        AUD_PlayEvent(121);
        g.present[0] = g.present[1] = g.ev15 = -1;
        break;
    // Counts down from 119: type 35 plays event 119 and type 38 plays 116.
    case 35: case 36: case 37: case 38: AUD_PlayEvent(119 - (type - 35)); break;
    case 39: aud::raise_game_event(185); break;
    case 40: aud::raise_game_event(90); break;
    case 41:
        if (g.ev15 < 0) {
            int s = AUD_StartTrackedEvent(15);
            g.ev15 = s >= 0 && s < AUD_TRACKED ? s : -1;
        }
        break;
    case 42:
        if (g.ev15 >= 0) AUD_StopTrackedEvent(g.ev15);
        g.ev15 = -1;
        break;
    case 44:
        // The crowd event is stopped and started again with the levels it last had, so it does not
        // fall back to zero.
        if (g.crowdslot >= 0) AUD_StopTrackedEvent(g.crowdslot);
        {
            const int32_t w[2] = {g.home, g.away};
            int s = AUD_StartTrackedEvent(0, 2, w);
            g.crowdslot = s >= 0 && s < AUD_TRACKED ? s : -1;
        }
        break;
    case 45: AUD_PlayEvent(141); break;
    default: break;
    }
    // Reached for any type, even one without a case. It costs nothing once full volume is already
    // the target.
    AUD_FadeMasterVolume(100);
}

void on_actor(int32_t sender, void* data, int32_t type, int32_t value) {
    aud::actor_sound(sender, static_cast<const float*>(data), type, value);
}

} // namespace

// ---- Engine ----

int AUD_StartSoundLib(int match) {
    // A second start returns success and changes nothing, so the settings are read only when the
    // engine really starts. The steps are configuration, heap, engine, then a silent master volume
    // and the timer task that can raise it.
    if (g.started) return 0;
    VeskConfig c;
    if (VESK_getconfig(&c) < 0) return -1;
    c.set.softvoices = 32;
    c.set.samplebankslots = 24;
    c.set.allowsse = 1;
    c.set.channels = 2;
    c.set.hw3d = 0;
    c.set.speakerbuffers = 0;
    c.set.period = 10;
    g.effectlevel = 70;
    switch (gGameSettings.audioQuality) {
    case 0:
        // The lowest quality takes the least rate and channels the engine reports, with fewer
        // voices and a longer period.
        c.set.rate = c.minrate;
        c.set.channels = c.minchannels;
        c.set.period = 20;
        c.set.softvoices = 20;
        break;
    case 2: c.set.rate = match ? 22050 : 44100; break;
    default: c.set.rate = 22050; break;
    }
    bool surround = gGameSettings.speakerMode == 1 && gGameSettings.audioQuality == 2;
    // Four channels need both the speaker setting and the highest quality.
    if (surround) {
        c.set.channels = 4;
        g.effectlevel = 85;
    }
    VESK_setconfig(&c);
    g.heap = MEM_alloc("SND LIB HEAP", HEAPSIZE, 0);
    if (!g.heap) return -1;
    VESK_attachtimer(TIMER_getticks);
    if (VESK_init(g.heap, HEAPSIZE) < 0) {
        aud::message("AUD_StartSoundLib - the sound engine did not start\n");
        MEM_free(g.heap);
        g.heap = nullptr;
        return -1;
    }
    if (surround) {
        VeskConfig now;
        VESK_getconfig(&now);
        // The engine may come up with other than four channels; the setting is then put back so
        // that it agrees with what plays.
        if (now.set.channels != 4) gGameSettings.speakerMode = 0;
    }
    g.started = 1;
    g.match = match;
    // Each start draws the same numbers: a match's sound follows its events alone.
    VESK_randomseed();
    {
        aud::Lock lock;
        // The engine starts silent. The level and target are zeroed with it, so the first
        // AUD_FadeMasterVolume counts as a change and starts a ramp.
        VESK_setmastervolume(0);
    }
    g.masterlevel = 0;
    g.masterfrom = 0;
    g.mastertarget = 0;
    g.ramping = false;
    TIMER_addtask(volume_task, 10, 10);
    return 0;
}

void AUD_StopSoundLib() {
    // The task and the listeners go first, even if the engine never started, so that none of them
    // calls into an engine that is shutting down.
    TIMER_removetask(volume_task);
    for (int ch : {10, 12, 15, 1}) EVSetHandler(ch, nullptr);
    if (!g.started) return;
    VESK_shutdown();
    // The engine works inside this block, so it is freed only after the shutdown.
    if (g.heap) MEM_free(g.heap);
    g.heap = nullptr;
    g.started = 0;
    // A new engine knows none of the old values. Without this, AUD_SetModuleVar would take an
    // equal value as already set and not send it.
    for (int& v : g.modvar) v = -1;
}

int AUD_LoadBanks(int match) {
    // The engine must be running. A match gets a stream pool, the module and seven banks; the
    // front end gets the module and one bank.
    if (!g.started) return -1;
    bool low = low_quality();
    if (match) {
        g.pool = MEM_alloc("VESK stream buffer", POOLSIZE, 0);
        if (g.pool) {
            aud::Lock lock;
            VESK_openstreampool(g.pool, POOLSIZE, 2);
        }
    }
    // Without the module the load ends before banksloaded is set, so AUD_PlayEvent does nothing.
    // What was allocated so far waits for AUD_UnloadBanks.
    if (register_module(match && low ? "system_low.vsk" : "system.vsk") < 0) return -1;
    if (!match) {
        int size = 0;
        char path[GAMEFILE_PATHSIZE];
        void* b = nullptr;
        if (GAMEFILE_ResolvePath(path, sizeof path, FRONTEND_BANK_ROW) >= 0) b = FILE_tryloadwithsize(path, &size, 0);
        GAMEFILE_OpenArchive(GAMEFILE_CLOSEARCHIVE);
        if (!b) {
            aud::message("AUD_LoadBanks - the front end's bank is missing\n");
            return -1;
        }
        if (register_bank(0, "FEBANK.ABK", b, size, -1) < 0) return -1;
        g.banksloaded = 1;
        return 0;
    }
    // A missing or refused bank is reported and left out: the match plays
    // on without its sounds.
    int result = 0;
    for (int i = 0; i < BANKS; ++i) {
        char name[32];
        // The seventh entry of the table is null because that bank's name depends on the arena.
        if (i < 6)
            std::snprintf(name, sizeof name, "%s", kBanks[low][i]);
        else
            AUD_ArenaBankName(g.arena, low, name, sizeof name);
        int size = 0;
        void* b = load_sound_file(name, &size);
        if (!b) {
            aud::message("AUD_LoadBanks - %s is missing\n", name);
            // The result tells of the loss, but banksloaded is still set below, so -1 from a match
            // load does not mean silence.
            result = -1;
            continue;
        }
        if (register_bank(i, name, b, size, kBankRows[low][i]) < 0) result = -1;
    }
    // Set before the crowd starts, because AUD_StartTrackedEvent starts nothing while it is 0.
    g.banksloaded = 1;
    AUD_StartCrowd();
    return result;
}

void AUD_UnloadBanks() {
    // The crowd stops while its module and banks are still registered, since stopping an event
    // calls the engine.
    if (g.banksloaded && g.match) AUD_StopCrowd();
    g.banksloaded = 0;
    // The keys belong to the engine's loaded data, so all slots are emptied and each field that
    // names a slot is cleared with them.
    for (Tracked& t : g.tracked) t.key = -1;
    g.tuneslot = g.ev16 = g.presentslot = g.pauseslot = g.crowdslot = g.ev15 = -1;
    g.present[0] = g.present[1] = -1;
    {
        aud::Lock lock;
        for (int i = BANKS - 1; i >= 0; --i) {
            // Banks go in the reverse of their loading order, before the module. Each is
            // unregistered before its block is freed, because the engine was given the block by
            // pointer.
            if (g.bankslot[i] >= 0) VESK_unregisterbank(g.bankslot[i]);
            g.bankslot[i] = -1;
            if (g.bank[i]) MEM_free(g.bank[i]);
            g.bank[i] = nullptr;
        }
        if (g.module) {
            VESK_unregistermodule();
            MEM_free(g.module);
            g.module = nullptr;
        }
    }
    if (g.pool) {
        VESK_closestreampool();
        MEM_free(g.pool);
        g.pool = nullptr;
    }
}

void AUD_ArenaBankName(int h, int low, char* out, int size) {
    // Only the low six bits count, so 71 is taken as 7. Values 0 to 29 have their own file, as 5
    // gives ZH05.ABK; 30 to 33 share number 13, and 34 to 63 share the HORNS bank.
    h &= 63;
    if (h >= 34)
        std::snprintf(out, size_t(size), low ? "HORNS_LOW.ABK" : "HORNS.ABK");
    else
        std::snprintf(out, size_t(size), low ? "ZH%02d_LOW.ABK" : "ZH%02d.ABK", h >= 30 ? 13 : h);
}

void AUD_SetHomeArena(int arena) { g.arena = arena & 63; }
int AUD_HomeArena() { return g.arena; }

void AUD_GameSoundInit() {
    // Prepares the sound of one match. The arena is set before the banks load, because it chooses
    // the seventh one. With sound disabled or the engine not started, ducking and the listeners
    // are still set up, and AUD_PlayEvent returns at once for want of banks.
    g.arena = gGameSetup.setup.homeTeam & 63;
    aud::seed(gGameSetup.setup.seed);
    aud::reset_cues();
    aud::reset_match_view();
    if (g.enabled) {
        g.effectlevel = 70;
        if (AUD_StartSoundLib(1) == 0) {
            int size = 0;
            g.fx = load_sound_file("rink.fx", &size);
            if (g.fx) {
                aud::Lock lock;
                VESK_seteffectsize(uint32_t(size));
                // The block is handed over by pointer and must outlive the engine, so
                // AUD_GameSoundShutdown frees it after AUD_StopSoundLib.
                VESK_seteffect(0, g.effectlevel, 1, g.fx, -1);
            } else {
                aud::message("AUD_GameSoundInit - rink.fx is missing\n");
            }
            AUD_LoadBanks(1);
            AUD_StreamOpenChannels();
            AUD_StreamSetVolume(0, gGameSettings.pbpVolume);
            AUD_StreamSetVolume(1, gGameSettings.rinkSpeechVolume);
            AUD_StreamSetVolume(2, gGameSettings.musicVolume);
            DITTY_Load();
            SPEECH_Init(0);
            // The match's presentation fades the sound in with its first
            // event; until the director broadcasts them, the match does.
            AUD_FadeMasterVolume(100);
        }
    }
    DMAN_EnableDucking();
    SPEECH_EnableForwarding(gGameSetup.setup.gameMode != 4);
    // Each skater may be spotlighted once a match, this one included; the
    // match's reset event (23) goes out with it.
    PBP_ResetPlayerLines();
    EVSetHandler(10, on_scene);
    EVSetHandler(12, on_presentation);
    EVSetHandler(15, on_actor);
    EVSetHandler(1, on_channel1);
}

void AUD_GameSoundShutdown() {
    DITTY_Unload();
    // Ducking and the listeners are undone before the test for a running engine, because
    // AUD_GameSoundInit sets them up either way.
    DMAN_DisableDucking();
    for (int ch : {10, 12, 15, 1}) EVSetHandler(ch, nullptr);
    if (!g.started) return;
    SPEECH_Shutdown();
    // Speech, banks and channels are taken down while the engine still runs, in that order; the
    // engine itself goes last.
    AUD_UnloadBanks();
    AUD_StreamCloseChannels();
    AUD_StopSoundLib();
    if (g.fx) MEM_free(g.fx);
    g.fx = nullptr;
}

void AUD_FrontEndSoundInit() {
    if (!g.enabled) return;
    if (AUD_StartSoundLib(0) < 0) return;
    // The result is not used: with the bank missing the front end runs on without event sounds.
    AUD_LoadBanks(0);
    AUD_StreamOpenChannels();
    AUD_FadeMasterVolume(100);
}

void AUD_FrontEndSoundShutdown() {
    if (!g.started) return;
    AUD_UnloadBanks();
    AUD_StreamCloseChannels();
    AUD_StopSoundLib();
}

void AUD_SetEnabled(int flag) { g.enabled = flag ? 1 : 0; }
int AUD_IsEnabled() { return g.enabled; }
int AUD_BanksLoaded() { return g.banksloaded; }

// ---- Events ----

void AUD_PlayEvent(int event, int count, const int32_t* words) {
    // Plays an event that nobody will stop later. Events that need an update or a stop go through
    // AUD_StartTrackedEvent instead.
    if (!g.banksloaded) return;
    // Counts event 43 in a run while the gaps are 24 ticks or less; the fourth becomes event 37
    // and mutes 43 for 100 ticks. At ticks 0, 20, 40 and 60 three play as 43, the one at 60 as 37,
    // and further ones are dropped until 160.
    if (event == 43) {
        uint32_t t = ticks();
        // The signed difference keeps the order right when the tick counter wraps.
        if (g.mute43 && int32_t(t - g.mute43) < 0) return;
        if (!g.seen43 || t - g.last43 > 24) {
            g.count43 = 1;
            g.mute43 = 0;
        } else if (++g.count43 >= 4) {
            event = 37;
            g.mute43 = t + 100;
            // Zero stands for no mute, so an end time that lands on 0 is moved to 1.
            if (!g.mute43) g.mute43 = 1;
            g.count43 = 0;
        }
        g.seen43 = true;
        g.last43 = t;
    }
    Request r = make(event, count, words);
    // Logged as sent, after the throttle, so a fourth event 43 appears as 37. The engine may still
    // refuse it.
    note_played(r);
    // AUD_SetModuleVar takes the lock again while it is held here, so the lock must allow the same
    // thread to enter twice.
    aud::Lock lock;
    int32_t key = VESK_startevent(r.w);
    AUD_RefreshModuleVars();
    // No slot keeps the key, so the stop follows the start at once, with the same words.
    if (key >= 0) VESK_stopevent(key, r.w);
}

int AUD_StartTrackedEvent(int event, int count, const int32_t* words) {
    // Returns the slot, AUD_TRACKED when all are taken, or -1 when the event did not start.
    // Callers must test both ends of the range before they keep the number.
    int slot = 0;
    while (slot < AUD_TRACKED && g.tracked[slot].key != -1) ++slot;
    if (slot == AUD_TRACKED) return AUD_TRACKED;
    Request r = make(event, count, words);
    // Logged even when no banks are loaded or the engine refuses the event; a call that finds no
    // free slot is not logged.
    note_played(r);
    int32_t key;
    {
        aud::Lock lock;
        key = g.banksloaded ? VESK_startevent(r.w) : -1;
        AUD_RefreshModuleVars();
    }
    if (key < 0) return -1;
    g.tracked[slot].request = r;
    g.tracked[slot].key = key;
    return slot;
}

bool AUD_UpdateTrackedEvent(int slot, int count, const int32_t* words) {
    if (slot < 0 || slot >= AUD_TRACKED || g.tracked[slot].key < 0) return false;
    Tracked& t = g.tracked[slot];
    // Only the first words are replaced; the others keep what the start or an earlier update gave
    // them.
    for (int i = 0; i < count && i < AUD_MAXWORDS && words; ++i) t.request.w[1 + i] = words[i];
    aud::Lock lock;
    VESK_updateevent(t.key, t.request.w);
    return true;
}

bool AUD_StopTrackedEvent(int slot, int count, const int32_t* words) {
    if (slot < 0 || slot >= AUD_TRACKED || g.tracked[slot].key < 0) return false;
    Tracked& t = g.tracked[slot];
    for (int i = 0; i < count && i < AUD_MAXWORDS && words; ++i) t.request.w[1 + i] = words[i];
    {
        aud::Lock lock;
        VESK_stopevent(t.key, t.request.w);
    }
    // The slot is free for the next start from here on, so the caller must forget its number or it
    // may reach another event.
    t.key = -1;
    return true;
}

int AUD_SetModuleVar(int number, int value) {
    if (number < 0 || number > 3) return -8;
    // An unchanged value is not sent again, which makes it cheap for AUD_RefreshModuleVars to run
    // at each event.
    if (g.modvar[number] == value) return 0;
    aud::Lock lock;
    int r = VESK_setmodulevar(number, value);
    // A refused value is not remembered, so the next call tries it again.
    if (r >= 0) g.modvar[number] = value;
    return r;
}

int AUD_ModuleVar(int number) { return number >= 0 && number < 4 ? g.modvar[number] : -1; }

void AUD_RefreshModuleVars() {
    // Scales a percentage to 0 to 127, then weights and clamps it. Music at 100 gives 127 * 1.25,
    // about 159, and is held at 127; the crowd at 100 gives 65.
    auto level = [](int percent, double factor) { return clampi(aud::nearest(double(percent * 127 / 100) * factor), 0, 127); };
    int crowd = level(gGameSettings.crowdVolume, 0.5125);
    AUD_SetModuleVar(0, crowd);
    AUD_SetModuleVar(1, crowd);
    AUD_SetModuleVar(2, level(gGameSettings.soundVolume, 0.9));
    AUD_SetModuleVar(3, level(gGameSettings.musicVolume, 1.25));
}

// ---- Listener ----

void AUD_SetListener(const float* position, const float* target, float heading, float pitch) {
    if (position) std::memcpy(g.cam, position, sizeof g.cam);
    // A position without a target is used for both, which AUD_GetSourceAngleDistance meets as a
    // length of zero. With neither given, only the angles change.
    if (target)
        std::memcpy(g.target, target, sizeof g.target);
    else if (position)
        std::memcpy(g.target, position, sizeof g.target);
    g.heading = heading;
    g.pitch = pitch;
}

void AUD_GetSourceAngleDistance(float x, float y, float z, int* angle, int* distance) {
    const double twopi = 6.283185307179586;
    double d[3], len = 0;
    for (int i = 0; i < 3; ++i) {
        d[i] = double(g.cam[i]) - double(g.target[i]);
        len += d[i] * d[i];
    }
    len = std::sqrt(len);
    // The listening point lies on the line from the target to the camera, at the camera's distance
    // times the cosine of the pitch. With pitch 0 it is the camera itself; a steeper pitch draws
    // it towards the target.
    double at = len * std::cos(double(g.pitch));
    double p[3];
    // When camera and target coincide there is no direction to divide out, and the target itself
    // is the point.
    for (int i = 0; i < 3; ++i) p[i] = double(g.target[i]) + (len > 0 ? d[i] / len * at : 0);
    double v[3] = {double(x) - p[0], double(y) - p[1], double(z) - p[2]};
    // A full circle is 65536. The source's bearing is measured from the z axis towards x, where a
    // quarter turn is 16384, and the heading is added in nearly the same scale.
    int a = int(std::atan2(v[0], v[2]) * 65536 / twopi) + aud::nearest(double(g.heading) / twopi * 65535);
    // Five units of the world make one of distance: a source 500 away gives 100, and 5000 or more
    // gives the limit of 1000.
    int dist = aud::nearest(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])) / 5;
    // The mask brings sums below zero or past a full turn back into the circle: -1 becomes 65535.
    if (angle) *angle = a & 0xFFFF;
    if (distance) *distance = clampi(dist, 0, 1000);
}

int AUD_EventIntensity(int value, int event) {
    double f;
    switch (event) {
    // Each factor is one over the value that counts as full strength. For event 20 that is 60, so
    // a value of 30 gives 500. Events not listed get 1000 whatever the value.
    case 20: f = 1.0 / 60; break;
    case 24: case 28: case 32: case 38: case 42: case 43: case 44: case 54: case 62: case 78: case 79: case 100:
        f = 1.0 / 100;
        break;
    case 41: f = 1.0 / 10; break;
    case 52: f = 1.0 / 45; break;
    default: return 1000;
    }
    return clampi(aud::nearest(double(value) * 1000 * f), 0, 1000);
}

int AUD_LevelCurve(int x) {
    int v;
    // The pieces meet at their joints: -10 gives 300 by either of the first two, 0 gives 700 and
    // 30 gives 1000. From -25 down the result is 0.
    if (x < -10)
        v = 20 * x + 500;
    else if (x < 0)
        v = 40 * x + 700;
    else if (x < 30)
        v = 10 * x + 700;
    else
        v = 1000;
    return clampi(v, 0, 1000);
}

// ---- Master volume and pause ----

void AUD_FadeMasterVolume(int percent) {
    percent = clampi(percent, 0, 100);
    int target = percent * 127 / 100;
    // A repeated request must not restart a ramp that is already on its way, as on_presentation
    // asks for full volume at each event.
    if (target == g.mastertarget) return;
    // From the level now, so that lowering the volume never dips to silence.
    g.masterfrom = g.masterlevel;
    g.mastertarget = target;
    g.rampstart = ticks();
    g.ramping = true;
}

int AUD_MasterLevel() { return g.masterlevel; }

void AUD_Pause() {
    if (g.paused) return;
    // Volumes and variables are saved before anything is lowered, since AUD_Resume restores from
    // these copies.
    for (int c = 0; c < 4; ++c) g.pausevol[c] = AUD_StreamGetVolume(c);
    g.pausevar[0] = g.modvar[0];
    g.pausevar[1] = g.modvar[1];
    AUD_StreamFadeVolume(2, 0, 1);
    AUD_SetModuleVar(0, 0);
    AUD_SetModuleVar(1, 0);
    for (int c : {0, 1, 3}) AUD_StreamFadeVolume(c, 0, 1);
    // Set before the wait, because the wait runs timer tasks and volume_task must already see the
    // pause to leave the crowd alone.
    g.paused = 1;
    if (g.started) {
        // Gives the one-tick fades time to finish before the streams themselves are paused.
        aud::wait_ticks(6);
        g.pauseslot = AUD_StartTrackedEvent(143);
        AUD_StreamPauseAll();
    }
}

void AUD_Resume() {
    if (!g.paused) return;
    if (g.started) {
        // The streams run again before their volumes are faded back, the reverse of the order in
        // AUD_Pause.
        AUD_StreamResumeAll();
        if (g.pauseslot >= 0 && g.pauseslot < AUD_TRACKED) AUD_StopTrackedEvent(g.pauseslot);
        g.pauseslot = -1;
        aud::wait_ticks(6);
    }
    for (int c = 0; c < 4; ++c)
        if (g.pausevol[c] >= 0) AUD_StreamFadeVolume(c, g.pausevol[c], 1);
    // A saved -1 means no value was known at the pause, so there is nothing to put back.
    if (g.pausevar[0] >= 0) AUD_SetModuleVar(0, g.pausevar[0]);
    if (g.pausevar[1] >= 0) AUD_SetModuleVar(1, g.pausevar[1]);
    g.paused = 0;
}

int AUD_IsPaused() { return g.paused; }

// ---- Crowd ----

void AUD_StartCrowd() {
    const int32_t w[2] = {0, 0};
    g.home = g.away = 0;
    g.balance = 0;
    // Dated 50 ticks back so that volume_task finds the crowd due at its next run instead of
    // waiting out a full interval.
    g.lastcrowd = ticks() - 50;
    g.crowdslot = AUD_StartTrackedEvent(0, 2, w);
    aud::Lock lock;
    // These two feed the arena tune: one picks up its level table, the other follows its position.
    VESK_adddatahandler(data_handler);
    VESK_addnotify(notify);
}

void AUD_StopCrowd() {
    {
        // The callbacks go first, so none arrives while the crowd and the tune are being stopped.
        aud::Lock lock;
        VESK_removedatahandler(data_handler);
        VESK_removenotify(notify);
    }
    if (g.crowdslot >= 0 && g.crowdslot < AUD_TRACKED) AUD_StopTrackedEvent(g.crowdslot);
    g.crowdslot = -1;
    AUD_StopArenaTune();
}

void AUD_UpdateCrowd() {
    if (!g.crowdupdate || !g.banksloaded) return;
    // Done before the levels are compared, so the tune is refreshed even when the crowd has not
    // changed.
    tune_update();
    int b = g.balance, home, away;
    // A balance above zero raises the home level from its base of 120, and 1000 reaches 120 + 391
    // = 511. Zero or below keeps home at 120 and raises away, where -1000 reaches 511.
    if (b > 0) {
        home = 120 + aud::nearest(b * 0.001 * 391);
        away = 0;
    } else {
        home = 120;
        away = aud::nearest(-b * 0.001 * 511);
    }
    if (g.match) aud::holder_bonus(&home, &away);
    home = clampi(home, 0, 511);
    away = clampi(away, 0, 511);
    // Compares after the bonus and the clamp, so the engine hears only of real changes.
    if (home == g.home && away == g.away) return;
    AUD_SetCrowdLevels(home, away);
}

void AUD_SetCrowdLevels(int home, int away) {
    // The levels are kept even when no crowd event runs; the update then does nothing, and a
    // restart through on_presentation picks them up.
    g.home = clampi(home, 0, 511);
    g.away = clampi(away, 0, 511);
    const int32_t w[2] = {g.home, g.away};
    AUD_UpdateTrackedEvent(g.crowdslot, 2, w);
}

void AUD_EnableCrowdUpdate(int flag) { g.crowdupdate = flag ? 1 : 0; }
int AUD_IsCrowdUpdateEnabled() { return g.crowdupdate; }
void AUD_SetMomentumBalance(int balance) { g.balance = balance; }
void AUD_CrowdLevels(int* home, int* away) {
    if (home) *home = g.home;
    if (away) *away = g.away;
}

void AUD_StartArenaTune(int team) {
    if (g.tuneslot >= 0) return;
    const int32_t w[4] = {0, team, 0, 127};
    // Cleared so that data_handler examines the new tune's data and the last tune's table is not
    // used for it.
    g.tuneexamined = false;
    g.tunetable = false;
    g.tuneteam = team;
    g.tuneposition = 0;
    int s = AUD_StartTrackedEvent(17, 4, w);
    g.tuneslot = s >= 0 && s < AUD_TRACKED ? s : -1;
}

void AUD_StopArenaTune() {
    if (g.tuneslot >= 0) AUD_StopTrackedEvent(g.tuneslot);
    g.tuneslot = -1;
    g.tunetable = false;
}

int AUD_ArenaTunePlaying() { return g.tuneslot >= 0; }

void AUD_StartEvent16() {
    // A loud event 16 already playing is left alone; a quiet one is stopped and replaced by the
    // loud one.
    if (g.ev16 >= 0 && g.ev16loud) return;
    if (g.ev16 >= 0) AUD_StopTrackedEvent(g.ev16);
    const int32_t w[2] = {100, 30};
    int s = AUD_StartTrackedEvent(16, 2, w);
    g.ev16 = s >= 0 && s < AUD_TRACKED ? s : -1;
    g.ev16loud = g.ev16 >= 0;
}

void AUD_StopEvent16() {
    if (g.ev16 >= 0) AUD_StopTrackedEvent(g.ev16);
    g.ev16 = -1;
    g.ev16loud = false;
}

void AUD_StartEvent16Quiet() {
    // The quiet form gives way to whichever form is already playing.
    if (g.ev16 >= 0) return;
    const int32_t w[2] = {15, 30};
    int s = AUD_StartTrackedEvent(16, 2, w);
    g.ev16 = s >= 0 && s < AUD_TRACKED ? s : -1;
    g.ev16loud = false;
}

void AUD_StopEvent16Quiet() {
    // Leaves a loud event 16 running, so the end of ducking cannot cut off one that
    // AUD_StartEvent16 began.
    if (g.ev16 < 0 || g.ev16loud) return;
    AUD_StopTrackedEvent(g.ev16);
    g.ev16 = -1;
}

void AUD_StartDuckEvent() { AUD_StartEvent16Quiet(); }
void AUD_StopDuckEvent() { AUD_StopEvent16Quiet(); }

void AUD_PlayEvent140(int argument) {
    const int32_t w[2] = {argument, 1};
    AUD_PlayEvent(140, 2, w);
}

void AUD_ForgetPresentation() {
    g.present[0] = g.present[1] = -1;
    AUD_PlayEvent(121);
    // With the match's listener in place this comes back to on_presentation, which stops event 15
    // if it runs and, as for any type, asks for full master volume.
    EVBroadcast(0, nullptr, 12, 42, 0);
}

void AUD_ResetMatchState() {
    // Clears the throttle so that a run of event 43, or its mute, does not carry over the reset.
    g.count43 = 0;
    g.seen43 = false;
    g.mute43 = 0;
    AUD_StopEvent16();
    DITTY_FadeOut();
}

void SFX_ResetMatch() {
    AUD_ResetMatchState();
}

// ---- Test access ----

uint32_t aud::now() { return ticks(); }

int AUD_VolumeTask(int argument, int lateness) { return volume_task(argument, lateness); }
// Null goes back to the game's timer. With a source of its own, a test can step ramps by calling
// AUD_VolumeTask directly.
void AUD_SetTickSource(uint32_t (*source)()) { g_ticks = source; }

int AUD_PlayedCount() { return g_nplayed; }
// Points into the fixed log, so the entry is overwritten by new events once AUD_ClearPlayed has
// run.
const AudPlayed* AUD_Played(int n) { return n >= 0 && n < g_nplayed ? &g_played[n] : nullptr; }
void AUD_ClearPlayed() { g_nplayed = 0; }

// ---- Play-by-play: not built yet ----

void PBP_InitDebugPanel() {}
