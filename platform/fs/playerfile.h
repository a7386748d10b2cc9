// The one write path for the files a player owns (the settings store, the
// user list, card files, saved games, highlights), and the one way a damaged
// one is put aside.
//
// A save writes the bytes to a temporary file beside the name, syncs it,
// renames it over the name and syncs the folder: a crash, a kill or a full
// disk leaves the old file or the new one, never a part of either. Before
// writing, the folder's free space is checked against the bytes. A failed
// save removes its temporary file, leaves the old file as it was, sets the
// last error (ERR_DISK_FULL for a full disk, ERR_ACCESS_DENIED,
// ERR_PATH_NOT_FOUND ...) and gives the system's text for the cause; the
// caller reports it in its own message form.
//
// The layer remembers which files' last save failed, so that the program's
// exit status can say a save was lost.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// name is a game path (platform/fs); *why (may be null) receives the cause.
bool save_player_file(const char* name, const void* data, size_t size, std::string* why);
// The same for a native path (the settings store lives outside the game paths).
bool save_player_file_native(const std::string& path, const void* data, size_t size, std::string* why);

// Moves a damaged player file aside, under name + ".bad" (".bad2" ... when
// that is taken), so that its default can be written in its place and the
// player can still recover what was in it. The native name it now has, or
// empty (last error set) when it cannot be moved.
std::string keep_damaged_file(const char* name);
std::string keep_damaged_file_native(const std::string& path);

// The native path a game path stands for, for messages that name a file as
// the program opened it; the name itself when it cannot be translated.
std::string player_file_native_name(const char* name);

// Tells the player that a save failed, in the system's message form
// ("who - cannot save path: why"): on stderr always, and in a message box
// when a screen is up.
void report_player_file_failure(const char* who, const std::string& path, const std::string& why);

// True while some player file's last save failed (a later good save of the
// same file clears it).
bool player_file_save_failed();

// Tests: the disk under every player file holds only this many more bytes
// (a save that needs more fails as on a full disk, part way through its
// write); a negative value lifts the limit. HOCKEY_TEST_DISK_FREE sets it for
// a whole-program run.
void set_player_disk_free_for_tests(int64_t bytes);

} // namespace plat
