// Saving games and highlights from the in-game menus: the numbered file
// names in the user's save folder, the header fields set around a save and
// put back after, the messages, and the highlight-name dialog that the
// replay screen's save button opens. Game thread only.
#pragma once
#include <cstdint>

constexpr int GM_HIGHLIGHTS = 50, GM_SAVEDGAMES = 99, GM_SAVENAMEBYTES = 13;
constexpr uint32_t GM_TAG_GAME = 0x47414D45, GM_TAG_HLIT = 0x484C4954; // 'GAME', 'HLIT'

// The name tables the saved-file scan fills at match set-up: 12 characters
// and a zero each, a current index (-1 none) and, for highlights, a count.
struct GMSavedNames {
    char highlights[GM_HIGHLIGHTS][GM_SAVENAMEBYTES];
    int32_t highlightIndex, highlightCount;
    char games[GM_SAVEDGAMES][GM_SAVENAMEBYTES];
    int32_t gameIndex;
};
extern GMSavedNames gGMSaved;
// Empties the tables (indexes -1).
void GMResetSavedNames();
// Enters a name read from a saved file's header (kind GM_TAG_GAME or
// GM_TAG_HLIT); numbers outside the table are ignored.
void GMSetSavedName(uint32_t tag, int number, const char* name);

// The file name of a save ("KRVLG107.GAM"): a highlight under the current
// highlight index, a game under number, or under game index + 100 when number
// is 0. The number used goes to *fileNumber. False when no number fits.
bool GMSaveFileName(uint32_t tag, int number, int gameIndex, int highlightIndex, char* out, int size,
                    int* fileNumber);

// Saves the running match as a game (or a highlight) file; 0 on success, 1
// on failure. Shows the message either way.
int GMSaveFile(const char* name, int number, uint32_t tag);
// The replay screen's save of a highlight under the current index.
void GMSaveHighlight(const char* name);
// The highlight-name dialog of the replay screen.
void GMHighlightNameDialog();

// The replay store's writer of a highlight file (path); 1 when written. None
// is set while the store cannot save highlights, so every highlight save
// reports failure.
extern int (*gGMHighlightWriter)(const char* path);

// Where the save's texts come from: the game-text bank unless a test gives
// its own (bank texts are data and may hold anything).
extern const char* (*gGMSaveText)(int n);

// The index of the entry called name (case counts): the current index first,
// then all entries in order; -1 when none. The first empty entry passed goes
// to *firstEmpty (-1 when none).
int GMFindHighlight(const char* name, int* firstEmpty);

// What the save shows and writes, for the match log and tests: the last
// message text and the last file written ("" none).
const char* GMLastSaveMessage();
const char* GMLastSavedFile();
