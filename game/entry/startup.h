// The program's start-up and shutdown and the loop between the front end and
// the match, with the start-up's checks and their messages.
#pragma once
#include <cstdint>

// At most 30 entries: "hockey" and the first 29 blank-separated words of
// text, each ended in place. Only the space character separates.
constexpr int APP_MAXARGS = 30;
int APP_SplitCommandLine(char* text, char** argv);
// "-Rovevazid" or "/Rovevazid" (any case) sets game mode 9 and
// gLaunchedByRovevazid; other entries are ignored.
void APP_ParseCommandLine(int argc, char** argv);
extern int gLaunchedByRovevazid;
extern int64_t MachineHz; // Hz, -1 until measured
// Two rows of six ARGB colours for the front end's selection widgets.
extern uint32_t gWidgetColours[12];

// Free space in KB of the drive's root, or of the user folder's or the
// settings store's disk when either holds less (at most 2,097,151); 0 when
// the system kind has no such call. Tests may replace where it comes from.
int APP_GetFreeDiskSpace(char drive);
void APP_SetFreeSpaceSource(int (*source)(char drive));
// 3 for the old consumer family, 4 for the NT family (this system answers
// as one of those), 1 for any other; the version as major << 16 | minor.
int APP_GetOSKind(int* version);
// The message of a start-up failure (0 disk space, 1 installation, 2 3D card)
// in the language (part of the settings' language word).
const char* APP_FailureText(int failure, int language);
// Show their message (stderr, and a box where a display exists) and end the
// process with status 1.
[[noreturn]] void APP_FailNoDiskSpace();
[[noreturn]] void APP_FailNotInstalled();
[[noreturn]] void APP_FailNo3DCard();
// The disk check of the start-up: below 102,400 KB free (and above 0) fails.
void APP_CheckDiskSpace(int freeKB);
// The install check: the base league file exists, can be read, and its
// header and directory fit the file (a damaged one is reported on stderr).
bool APP_IsInstalled();

// The exit status of a run in which a player's file could not be saved (a
// full disk, a folder that cannot be written): the run ended in order, but
// what the player did is not all on disk.
constexpr int APP_SAVEFAILED = 2;

void APP_ResetSession();
void APP_MeasureMachineHz();
void APP_InitWidgetColours();
int APP_PlayOneMatch();
void PrepareMatch();

// The render start-up: system services, processor modes, the display through
// the render driver, font, keys, mouse, files and the vertex stages.
void REAL_init();
void FPU_setsimdmode();
