// The game's side of sound: the engine started for the front end and for
// each match, the system module and the banks, module events and tracked
// events, the listener, the crowd, the arena tune, the four stream channels
// and the arena's stings. Every engine call holds the engine lock.
#pragma once
#include <cstdint>

// ---- Stream channels -------------------------------------------------------
// 0 play-by-play speech, 1 rink announcer and front-end music, 2 music and
// stings, 3 other streams.
constexpr int AUD_STREAMCHANNELS = 4;

struct AudStreamInfo {
    int32_t count; // queued entries
    int32_t key;   // the first entry's key, -1 none
    int32_t position;
};

// Every call answers -1 (or false) while the channels are closed.
int AUD_StreamOpenChannels();
int AUD_StreamCloseChannels();
bool AUD_StreamChannelsOpen();
int AUD_StreamQueueFile(int channel, const char* path, uint32_t offset);
int AUD_StreamQueueRow(int channel, int row, uint32_t offset);
int AUD_StreamPlayNow(int channel, int row, uint32_t offset);
int AUD_StreamStop(int channel);
int AUD_StreamStopAll();
int AUD_StreamSetVolume(int channel, int percent);
int AUD_StreamFadeVolume(int channel, int percent, int ms);
int AUD_StreamGetVolume(int channel);
int AUD_StreamGetInfo(int channel, AudStreamInfo* info);
bool AUD_StreamIsBusy(int channel);
bool AUD_StreamIsNearlyDone(int channel);
int AUD_StreamPauseAll();
int AUD_StreamResumeAll();
// The engine's stream voice of a channel, -1 none (tests).
int AUD_StreamVoice(int channel);

// ---- Engine, banks, events -------------------------------------------------

int AUD_StartSoundLib(int match);
void AUD_StopSoundLib();
// 0, or -1 when a bank (or the module) is missing or refused; each refusal
// is reported with the file's name and the game plays on without it.
int AUD_LoadBanks(int match);
void AUD_UnloadBanks();
void AUD_GameSoundInit();
void AUD_GameSoundShutdown();
void AUD_FrontEndSoundInit();
void AUD_FrontEndSoundShutdown();
void AUD_SetEnabled(int flag);
int AUD_IsEnabled();
int AUD_BanksLoaded();

constexpr int AUD_MAXWORDS = 12;
constexpr int AUD_TRACKED = 10;
void AUD_PlayEvent(int event, int count = 0, const int32_t* words = nullptr);
// Slot 0-9, -1 refused by the engine, AUD_TRACKED when every slot is taken.
int AUD_StartTrackedEvent(int event, int count = 0, const int32_t* words = nullptr);
bool AUD_UpdateTrackedEvent(int slot, int count, const int32_t* words);
bool AUD_StopTrackedEvent(int slot, int count = 0, const int32_t* words = nullptr);
int AUD_SetModuleVar(int number, int value);
void AUD_RefreshModuleVars();
// The value last sent to a module variable, -1 before the first.
int AUD_ModuleVar(int number);

// Listener and sources.
void AUD_SetListener(const float* position, const float* target, float heading, float pitch);
void AUD_GetSourceAngleDistance(float x, float y, float z, int* angle, int* distance);
int AUD_EventIntensity(int value, int event);
int AUD_LevelCurve(int x);

// Master volume and pause.
void AUD_FadeMasterVolume(int percent);
int AUD_MasterLevel();
void AUD_Pause();
void AUD_Resume();
int AUD_IsPaused();

// Crowd and arena tune.
void AUD_StartCrowd();
void AUD_StopCrowd();
void AUD_UpdateCrowd();
void AUD_EnableCrowdUpdate(int flag);
int AUD_IsCrowdUpdateEnabled();
// The momentum balance the crowd follows (home less away), set by the
// match's momentum each tick (0 at start).
void AUD_SetMomentumBalance(int balance);
// Sends levels (0-511) to the crowd slot at once.
void AUD_SetCrowdLevels(int home, int away);
// The crowd slot's last levels (tests).
void AUD_CrowdLevels(int* home, int* away);
void AUD_StartArenaTune(int team);
void AUD_StopArenaTune();
int AUD_ArenaTunePlaying();
void AUD_StartEvent16();
void AUD_StopEvent16();
void AUD_StartEvent16Quiet();
void AUD_StopEvent16Quiet();
// The shell's ducking uses the quiet pair under these names.
void AUD_StartDuckEvent();
void AUD_StopDuckEvent();
void AUD_PlayEvent140(int argument);
// The crowd's answer to a player's deed: the home side's cheered; the
// visitors' drawing a gasp, or late in a period from a good player, more.
void AUD_CrowdReaction(int player);
// Forgets the presentation events' sounds, plays event 121 and tells the
// presentation listeners (type 42).
void AUD_ForgetPresentation();
void AUD_ResetMatchState();

// The home arena (0-63) whose bank and stings load; from the match set-up.
void AUD_SetHomeArena(int arena);
int AUD_HomeArena();
// The arena bank's file for a home arena ("ZH%02d.ABK", "HORNS.ABK"; the
// low-quality names with low set).
void AUD_ArenaBankName(int arena, int low, char* out, int size);

// The layer's volume timer (a periodic task every 10 ticks) and the tick
// source it and the event-43 throttle read (the timer's ticks unless a test
// sets another; null restores them).
int AUD_VolumeTask(int argument, int lateness);
void AUD_SetTickSource(uint32_t (*ticks)());

// What reached the engine (tests): events started, in order, with their words.
struct AudPlayed {
    int event;
    int32_t words[AUD_MAXWORDS];
    uint32_t tick;
};
int AUD_PlayedCount();
const AudPlayed* AUD_Played(int n);
void AUD_ClearPlayed();

// The puck's speed (units a tick) the sound cues read (null: the match's
// puck); tests.
void AUD_SetPuckSpeedSource(float (*unitsPerTick)());

// ---- Arena stings ----------------------------------------------------------

constexpr int DITTY_CATEGORIES = 43;
// 0, or -1 when "ditties.dat" is missing or bad (the game then plays no stings).
int DITTY_Load();
void DITTY_Unload();
int DITTY_Loaded();
// 1 when nothing played by rule, else 0.
int DITTY_Play(int category);
// The category the last DITTY_Play asked for, -1 none (tests).
int DITTY_LastCategory();
// The built-in sting index picked for a category, -1 none.
int DITTY_Pick(int category);
void DITTY_FadeOut();
// The stings queued by the last DITTY_Play: built-in ones as their offsets,
// user ones as their paths (tests).
int DITTY_QueuedCount();
const char* DITTY_Queued(int n);
int DITTY_UserCount(int category);
const char* DITTY_CategoryFolder(int category);

// ---- Play-by-play (sound/speech/pbp.h) --------------------------------------
// Started; the frame loop then services the commentator whenever channel 0
// is idle or nearly done (PBP_HasRequest).
bool PBP_IsEnabled();
bool PBP_HasRequest();
// The number of segments queued on channel 0.
int PBP_Service();
void PBP_InitDebugPanel();
