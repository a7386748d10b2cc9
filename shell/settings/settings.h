// The user's settings: one record, gGameSettings, loaded from the settings
// store at start-up (every value clamped to its range, defaults for what is
// missing, the whole record written back when anything was missing) and
// saved at the end of the process and whenever a stored value changes.
//
// Paths in the record hold whole game paths ("C:\...\"), longer than the
// old 128-byte fields: a game folder whose path does not fit is refused
// with a message rather than cut.
#pragma once
#include <cstdint>

constexpr int SETTINGS_PATHSIZE = 260;
constexpr int SETTINGS_DRIVERSIZE = 16;
constexpr int SETTINGS_CHATSIZE = 16;
constexpr int SETTINGS_URLSIZE = 100;
// The created-player word when there is no created player.
constexpr int SETTINGS_NOPLAYER = 2328;

// The art and line-ups of a custom team, by the keys of the user file map.
struct CustomTeamSettings {
    int32_t homeJersey, awayJersey, homeLineup, awayLineup, pog, teamBarUgi, ingameLargeLogo, feLogo,
        ingameSmallHomeLogo, ingameSmallAwayLogo;
};

struct GameSettings {
    int32_t version;
    int32_t installType;
    int32_t language; // 0 English, 1 Swedish, 2 German, 3 Finnish, 4 French, 5 Czech
    int32_t gameMode;
    int32_t leagueSlot;
    char installedFrom[SETTINGS_PATHSIZE];
    char gameDirectory[SETTINGS_PATHSIZE]; // ends in '\'
    // Sound Settings
    int32_t dxSound, speakerMode, audioQuality, musicOn, musicVolume, soundOn, soundVolume, rinkSpeechVolume,
        frontendSpeechVolume, crowdVolume, pbpVolume, organVolume, colour, ditties;
    int32_t menuTune[5];
    int32_t customMenuTunes;
    int32_t pbpSeed;
    int32_t resolution; // display mode 0-4
    int32_t softwareDetail;
    int32_t windowSize;
    int32_t hardwareAcceleration;
    char driverName[SETTINGS_DRIVERSIZE];
    int32_t settingsChanged;
    // Details Settings
    int32_t reflections, iceTexture, names, indicatorDisplay, shotMeter, clock, momentum, puckShadow, autoZoom;
    int32_t offplayArena, offplayPlayer, offplayScript, onplayArena, onplayPlayer, lighting;
    // Camera Settings
    int32_t camera, reverseCamera, breakawayCamera, onplayCams;
    char chatName[SETTINGS_CHATSIZE];
    int32_t protocol;
    int32_t helpText;
    int32_t tauntName;
    char facesFolder[SETTINGS_PATHSIZE];
    int32_t createdPlayer;
    int32_t ipPort;
    char portalUrl[SETTINGS_URLSIZE];
    CustomTeamSettings blades, storm;
};

extern GameSettings gGameSettings;
// Read by LoadSettings, never written back.
extern int gDisplayInAWindow;
extern int gPBPdebug;
extern int gVESKdebug;

// Nonzero when any value was missing (the record was then written back).
int LoadSettings(GameSettings* settings);
// Nonzero when at least one value was written; flushes the store.
int SaveSettings(const GameSettings* settings);

// The driver a stored "Vortel Driver" text stands for: its last character
// dropped, a stem other than "brenka" or "brenka2" taken as "tsk", then "z"
// appended; empty or missing gives "tskz". out holds SETTINGS_DRIVERSIZE.
void SETTINGS_DriverName(const char* stored, char* out);

// The options menu's camera list.
int CameraIdFromMenuChoice(int choice);
int MenuChoiceFromCameraId(int camera);

// ---- The settings store, as the game calls it -----------------------------

// The key path (below the machine root) the other calls work on.
void REG_SetKey(const char* path);
// 0 read, 1 missing (no such key or value, another type, or a text longer
// than the buffer). A text read always ends in its NUL.
int REG_ReadDword(int32_t* out, const char* name);
int REG_ReadString(char* out, const char* name, uint32_t* size);
// 1 written, 0 failed; the key is created when missing.
int REG_WriteDword(int32_t value, const char* name);
int REG_WriteString(const char* text, const char* name);
// 1 flushed to the store's file, 0 failed.
int REG_FlushKey();

// ---- Display modes and default details (the arena's machine ratings) ------

// Display mode n (0-4): 640 x 480 up to 1600 x 1200; other n give mode 0.
int RMGetModeWidth(int mode);
int RMGetModeHeight(int mode);
// Default detail levels 0-255 from the processor's clock.
int RMDefaultOffplayDetail();
int RMDefaultOnplayPlayerDetail();
int RMDefaultOnplayArenaDetail();
// The same for a clock given in MHz.
int RMDefaultDetailForMHz(int mhz, int which); // which: 0 off-play, 1 on-play player, 2 on-play arena
