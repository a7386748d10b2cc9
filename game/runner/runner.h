// One match between two visits of the front end: the set-up of every
// per-match subsystem in its order under the loading screen, the frame loop,
// and the shutdown that takes it all down again and records the result.
#pragma once
#include <cstdint>

struct GroverFont;
struct RenderSetup;

// 0 while the match runs; the match flow, the in-game quit and the
// demonstration's key set it to end the frame loop.
extern int16_t gMatchQuit;
extern RenderSetup gRenderSetup;
// The two in-game fonts: 0 "tp12.ffn", 1 "bigger.ffn".
extern GroverFont* gInGameFonts[2];

#pragma pack(push, 1)
struct SavedFileEntry {
    uint32_t word12, word16, word20; // the header's words at bytes 12, 16, 20
    uint8_t zero;
};
#pragma pack(pop)
static_assert(sizeof(SavedFileEntry) == 13);
template <int N>
struct SavedFileList {
    int32_t count;
    int32_t selected; // -1 after a scan
    SavedFileEntry entries[N];
};
static_assert(sizeof(SavedFileList<99>) == 1296 && sizeof(SavedFileList<50>) == 660);
extern SavedFileList<99> gSavedGames;
extern SavedFileList<50> gSavedHighlights;

// A saved file's kind: its header's first four bytes, read as a little-endian
// word; the kinds are the four letters as a word, first letter highest (so a
// saved game begins with the bytes "EMAG").
constexpr uint32_t SAVEDFILE_TAG(const char (&t)[5]) {
    return uint32_t(uint8_t(t[3])) | uint32_t(uint8_t(t[2])) << 8 | uint32_t(uint8_t(t[1])) << 16 |
           uint32_t(uint8_t(t[0])) << 24;
}
constexpr uint32_t SAVEDFILE_GAME = SAVEDFILE_TAG("GAME");
constexpr uint32_t SAVEDFILE_HLIT = SAVEDFILE_TAG("HLIT");

void RunMatch();
void InitialiseGame();
void ShutdownGame();
// Fills the kind's list from the user folder; the files counted.
int ScanSavedFiles(uint32_t kind);
void ABLoad(int flag);
void ICInit();
void ICShutdown();
void MATCH_CopyRenderSettings();
void MATCH_PrepareSideWords();
// The match state hash of the last match, taken before its shutdown.
uint64_t MATCH_LastStateHash();
// The path of saved game number (0-999) in the user folder; 0 when the
// folder is unknown or the path does not fit.
int RUNNER_SavedGamePath(char* out, int size, int number);
// Saves the running match as saved game number under name, with the header
// fields the in-game menus give a saved game; 1 when written.
int RUNNER_SaveGame(int number, const char* name);
// Test runs: HOCKEY_SAVE_AT_FACEOFF=K saves the match as game 101 once its
// K-th faceoff from a save point is set up (checked after every tick).
void RUNNER_SaveAtFaceoffIfAsked();
