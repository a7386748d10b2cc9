// Saved games and highlights: naming, the header fields around a write, the
// messages and the highlight-name dialog with its overwrite question and the
// replacement picker.
#include "frontend/ingame/screens/save.h"

#include "frontend/ingame/screens.h"
#include "frontend/ingame/screens/format.h"
#include "frontend/ingame/screens/listmenu.h"
#include "frontend/ingame/screens/replay.h"
#include "frontend/menu/kit.h"
#include "frontend/profile/profile.h"
#include "match/snapshot/snapshot.h"
#include "shell/gamefile/gamefile.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "shell/text/text.h"
#include "sys/key/key.h"
#include "sys/mem/mem.h"

#include <cstdio>
#include <cstring>

// Saves a game or highlight by picking a slot, building a numbered file name and path, writing
// while the match's setup header holds save values, then showing the result in a message box. The
// highlight dialog leads from name entry through GMFindHighlight to an overwrite question, a
// direct save or the picker. Those steps pass the typed name and the matched slot along in
// g_nameText and g_found. The slot indices in gGMSaved must be set before GMSaveFile or
// GMSaveHighlight runs; the dialog sets the highlight one itself.
GMSavedNames gGMSaved = [] {
    GMSavedNames s{};
    s.highlightIndex = s.gameIndex = -1;
    return s;
}();
// While this is null, write_highlight returns 0, so a highlight save ends with the failure
// message.
int (*gGMHighlightWriter)(const char* path) = nullptr;
// When set, this replaces the text bank for the strings game_text fetches.
const char* (*gGMSaveText)(int n) = nullptr;

namespace {

// Texts of the game-text bank.
enum : int {
    T_YES = 373, T_NO = 374, T_OVERWRITE = 748, T_PICK = 750, T_SAVED = 751, T_NAMEPROMPT = 757,
    T_HIGHLIGHTSAVED = 1067, T_SAVEFAILED = 1074
};
// Twice the kit's message time, in timer ticks.
constexpr int kMessageTicks = 2 * 180;

char g_message[128];
char g_savedFile[16];
// Outlives each dialog, so answering No or leaving the picker reopens the entry with the name
// already typed.
char g_nameText[GM_SAVENAMEBYTES];
const char* g_pickNames[GM_HIGHLIGHTS];
// Set by name_entered and read later by overwrite_answer, since the pop-up callback carries no
// slot number.
int g_found = -1;

const char* game_text(int n) {
    return gGMSaveText ? gGMSaveText(n) : TXT_Get(0, n);
}

// A bank text with the name put in for its "%s"; anything else prints as it
// stands.
void format_name(char* out, size_t size, const char* text, const char* name) {
    GMFormatText(out, size, text, {GMTextArg(name)});
}

// The box gets its own heap copy, so a later save can reuse g_message while the box is up. If the
// allocation fails no box appears, but g_message still holds the text.
void show_message(int x, int y, int width, int height) {
    const size_t size = std::strlen(g_message) + 1;
    auto* text = static_cast<char*>(MEM_alloc("MESS_STR", int(size), 0));
    if (!text) return;
    std::memcpy(text, g_message, size);
    GMMessageBox(x, y, width, height, text, 1, kMessageTicks);
}

// The entry is cleared before the copy, so name must not point into it. Null gives an empty entry,
// and a long name is cut to leave a terminating zero.
void copy_name(char (&entry)[GM_SAVENAMEBYTES], const char* name) {
    std::memset(entry, 0, sizeof entry);
    std::strncpy(entry, name ? name : "", sizeof entry - 1);
}

// The header fields a save sets; the running match's own go back after it.
struct KeptHeader {
    uint16_t version, state;
    uint32_t number;
    int32_t profiles[2];
};

// Returns the old values, which the caller must hand to restore_header once the write is over. The
// name given to SNAPSHOT_SetSaveName is not among them.
KeptHeader prepare_header(uint32_t tag, uint32_t number, const char* name) {
    GameSetupRecord& s = gGameSetup.setup;
    const KeptHeader kept{s.version, s.savedFileState, s.savedFileNumber, {s.word3456, s.word3460}};
    s.version = GAMESETUP_VERSION;
    s.savedFileNumber = number;
    s.savedFileState = tag == GM_TAG_GAME ? 1 : 2;
    // A side without a user (its profile slot empty) is saved as -1.
    s.word3456 = kept.profiles[0] == PROFILE_NONE ? -1 : kept.profiles[0];
    s.word3460 = kept.profiles[1] == PROFILE_NONE ? -1 : kept.profiles[1];
    SNAPSHOT_SetSaveName(name ? name : "");
    return kept;
}

// Profiles go back exactly as they were, so a side written as -1 is PROFILE_NONE again in the
// running match.
void restore_header(const KeptHeader& kept) {
    GameSetupRecord& s = gGameSetup.setup;
    s.version = kept.version;
    s.savedFileState = kept.state;
    s.savedFileNumber = kept.number;
    s.word3456 = kept.profiles[0];
    s.word3460 = kept.profiles[1];
}

bool save_path(const char* file, char* out, int size) {
    char folder[SETTINGS_PATHSIZE];
    if (GAMEFILE_FolderPath(folder, sizeof folder, 2, 0) != 0) return false;
    const int n = std::snprintf(out, size_t(size), "%s%s", folder, file);
    // snprintf returns the length it needed, so n >= size means the path was cut and must not be
    // used.
    return n > 0 && n < size;
}

int write_highlight(const char* path) {
    return gGMHighlightWriter ? gGMHighlightWriter(path) : 0;
}

// Called only after a successful write, so a later failed save leaves the previous file name in
// place.
void note_saved(const char* file) {
    std::snprintf(g_savedFile, sizeof g_savedFile, "%s", file);
    if (FELOG_On()) FELOG_Line("saved %s", file);
}

// ---- The name dialog's steps ----

void open_name_dialog();

void back_to_replay() {
    GMReplayResume();
}

void save_at(int index) {
    // GMSaveHighlight takes its slot from highlightIndex, so this has to come first.
    gGMSaved.highlightIndex = index;
    GMSaveHighlight(g_nameText);
    back_to_replay();
}

// The overwrite question's entries: 0 saves over the found entry, 1 goes back
// to the name dialog.
int overwrite_answer(MenuItem* item, int event) {
    if (event != GME_ACTIVATE) return 0;
    // Read the id before the pop-up is popped, because the item goes away with it.
    const int id = GMListEntryId(item);
    GMPopPopup(nullptr);
    if (id == 0 && g_found >= 0)
        save_at(g_found);
    else
        open_name_dialog();
    return 1; // the entry is gone
}

// The chosen slot is overwritten without a further question. highlightCount stays as it is, since
// the picker opens only when no slot is empty.
void picker_answer(int index, int accepted) {
    if (accepted && index >= 0 && index < GM_HIGHLIGHTS)
        save_at(index);
    else
        open_name_dialog();
}

void ask_overwrite() {
    // The pop-up's title points at the text while it is up.
    static char title[96];
    format_name(title, sizeof title, game_text(T_OVERWRITE), g_nameText);
    GMBeginPopup(340, -10, 300, 95, title, 0, 2, overwrite_answer);
    GMAddPopupEntry(0, game_text(T_YES), 0, 0);
    GMAddPopupEntry(1, game_text(T_NO), 0, 1);
    GMOpenPopup();
}

// The picker of the 50 names: a choice of names in a pop-up (the plain
// pop-up holds too few entries for all of them).
void open_picker() {
    for (int i = 0; i < GM_HIGHLIGHTS; ++i) g_pickNames[i] = gGMSaved.highlights[i];
    const int start =
        gGMSaved.highlightIndex >= 0 && gGMSaved.highlightIndex < GM_HIGHLIGHTS ? gGMSaved.highlightIndex : 0;
    GMChoiceDialog(340, -20, 300, 105, game_text(T_PICK), 0, g_pickNames, start, GM_HIGHLIGHTS, 0, picker_answer);
}

int name_entered(MenuItem*, int event) {
    if (event == GME_BACK) {
        GMPopPopup(nullptr);
        back_to_replay();
        return 1;
    }
    if (event != GME_CONFIRM) return 0;
    GMPopPopup(nullptr);
    KEY_flush();
    if (!g_nameText[0]) { // nothing to save under
        back_to_replay();
        return 1;
    }
    // Used only when no slot matches; it stays -1 when the table is full, which leads to the
    // picker.
    int empty = -1;
    g_found = GMFindHighlight(g_nameText, &empty);
    if (g_found >= 0) {
        ask_overwrite();
    } else if (empty >= 0) {
        // Counted here because GMSaveHighlight fills the slot without touching the count.
        ++gGMSaved.highlightCount;
        save_at(empty);
    } else {
        open_picker();
    }
    return 1;
}

void open_name_dialog() {
    GMTextEntry(340, 0, 300, 85, game_text(T_NAMEPROMPT), 0, g_nameText, GM_SAVENAMEBYTES - 1, name_entered);
}

} // namespace

void GMResetSavedNames() {
    std::memset(&gGMSaved, 0, sizeof gGMSaved);
    // Zero is a valid slot, so the cleared indices must be set to -1 to mean none.
    gGMSaved.highlightIndex = gGMSaved.gameIndex = -1;
}

void GMSetSavedName(uint32_t tag, int number, const char* name) {
    if (tag == GM_TAG_HLIT && number >= 0 && number < GM_HIGHLIGHTS) {
        // Only an empty slot receiving a real name raises the count; renaming a filled one does
        // not.
        if (!gGMSaved.highlights[number][0] && name && name[0]) ++gGMSaved.highlightCount;
        copy_name(gGMSaved.highlights[number], name);
    } else if (tag == GM_TAG_GAME && number >= 0 && number < GM_SAVEDGAMES) {
        copy_name(gGMSaved.games[number], name);
    }
}

// Highlight slot 12 gives KRVLG012.HLT. For any other tag a nonzero number is used directly, so 7
// gives KRVLG007.GAM, while 0 falls back to gameIndex + 100, so index 4 gives KRVLG104.GAM. The
// result needs 13 bytes with its terminator.
bool GMSaveFileName(uint32_t tag, int number, int gameIndex, int highlightIndex, char* out, int size,
                    int* fileNumber) {
    int k;
    const char* ext;
    if (tag == GM_TAG_HLIT) {
        k = highlightIndex, ext = "HLT";
        if (k < 0 || k >= GM_HIGHLIGHTS) return false;
    } else {
        k = number != 0 ? number : gameIndex + 100, ext = "GAM";
        if (number == 0 && (gameIndex < 0 || gameIndex >= GM_SAVEDGAMES)) return false;
        if (k < 0 || k > 999) return false;
    }
    if (fileNumber) *fileNumber = k;
    const int n = std::snprintf(out, size_t(size), "KRVLG%03d.%s", k, ext);
    return n > 0 && n < size;
}

// Returns 0 on success and 1 on failure. A game saved under a nonzero number leaves the name table
// alone, and for highlights number is ignored.
int GMSaveFile(const char* name, int number, uint32_t tag) {
    char file[16];
    int k = 0;
    bool ok = GMSaveFileName(tag, number, gGMSaved.gameIndex, gGMSaved.highlightIndex, file, sizeof file, &k);
    if (ok) {
        if (tag == GM_TAG_HLIT)
            copy_name(gGMSaved.highlights[k], name);
        else if (number == 0)
            copy_name(gGMSaved.games[gGMSaved.gameIndex], name);
    }
    char path[SETTINGS_PATHSIZE + 16];
    ok = ok && save_path(file, path, sizeof path);
    if (ok) {
        const KeptHeader kept = prepare_header(tag, uint32_t(k), name);
        // The snapshot writes a temporary file and renames it, so a failed
        // write leaves no partial file behind.
        ok = (tag == GM_TAG_GAME ? SNAPSHOT_WriteSaveGame(path) : write_highlight(path)) != 0;
        // Runs whether or not the write worked, or the match would go on with the save's header
        // values.
        restore_header(kept);
    }
    if (ok) {
        note_saved(file);
        format_name(g_message, sizeof g_message, game_text(T_SAVED), name);
    } else {
        TXT_CopyUpperNameN(g_message, sizeof g_message, game_text(T_SAVEFAILED));
    }
    show_message(0, 39, 393, 280);
    return ok ? 0 : 1;
}

void GMSaveHighlight(const char* name) {
    const int index = gGMSaved.highlightIndex;
    bool ok = index >= 0 && index < GM_HIGHLIGHTS;
    char file[16], path[SETTINGS_PATHSIZE + 16];
    if (ok) {
        copy_name(gGMSaved.highlights[index], name);
        // The path is built only if the file name succeeded, so file is never read unset.
        ok = GMSaveFileName(GM_TAG_HLIT, 0, 0, index, file, sizeof file, nullptr) && save_path(file, path, sizeof path);
    }
    if (ok) {
        const KeptHeader kept = prepare_header(GM_TAG_HLIT, uint32_t(index), name);
        ok = write_highlight(path) != 0;
        restore_header(kept);
    }
    // Success is claimed only when a file was written.
    if (ok) {
        note_saved(file);
        format_name(g_message, sizeof g_message, game_text(T_HIGHLIGHTSAVED), name);
    } else {
        format_name(g_message, sizeof g_message, game_text(T_SAVEFAILED), name);
    }
    show_message(340, 0, 300, 85);
}

// A slot that already has a name offers it for editing. Confirming it unchanged matches that same
// slot and brings up the overwrite question.
void GMHighlightNameDialog() {
    const int index = gGMSaved.highlightIndex;
    if (index >= 0 && index < GM_HIGHLIGHTS && gGMSaved.highlights[index][0])
        copy_name(g_nameText, gGMSaved.highlights[index]);
    else
        g_nameText[0] = 0;
    open_name_dialog();
}

// The current slot is tried first, so if slots 3 and 8 share a name and 8 is current, the result
// is 8. firstEmpty is dependable only when -1 is returned for a non-empty name, as a match ends
// the search early.
int GMFindHighlight(const char* name, int* firstEmpty) {
    if (firstEmpty) *firstEmpty = -1;
    if (!name || !name[0]) return -1;
    const int current = gGMSaved.highlightIndex;
    // Compares only as many characters as copy_name keeps, and case matters.
    auto same = [&](int i) { return std::strncmp(gGMSaved.highlights[i], name, GM_SAVENAMEBYTES - 1) == 0; };
    if (current >= 0 && current < GM_HIGHLIGHTS && same(current)) return current;
    for (int i = 0; i < GM_HIGHLIGHTS; ++i) {
        if (same(i)) return i;
        if (!gGMSaved.highlights[i][0] && firstEmpty && *firstEmpty < 0) *firstEmpty = i;
    }
    return -1;
}

// Points at the shared buffer, which the next save overwrites, whether it succeeds or fails.
const char* GMLastSaveMessage() {
    return g_message;
}

const char* GMLastSavedFile() {
    return g_savedFile;
}
