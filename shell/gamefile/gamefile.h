// Game folders, archive kinds and the numbered game files: game code names a
// file by its row, and this module turns the row into a path under the game
// folder (or the folder the game was installed from), makes the right archive
// current when the file lives in one, and puts the language into names that
// carry "$" placeholders.
//
// Paths are game paths ('\' separates) built in caller buffers with their
// size; a path that does not fit is refused with a message, never cut.
#pragma once
#include <cstdint>
#include <vector>

constexpr int GAMEFILE_FOLDERS = 18;
constexpr int GAMEFILE_ARCHIVES = 17; // kinds 1-17
constexpr int GAMEFILE_CLOSEARCHIVE = 18; // the kind that closes the current archive
constexpr int GAMEFILE_ROWS = 302;
constexpr int GAMEFILE_PATHSIZE = 260;
// A row's location: 0-17 a folder (0 the base folder itself), 19 and up archive kind location - 18.
constexpr int GAMEFILE_ARCHIVEBASE = 18;

struct GameFolder {
    const char* name;
    int flag; // 1: may fall back to the "Installed From" folder
};

struct GameArchive {
    const char* name;
    int folder;
};

// The table's row as the game keeps it (24 bytes).
struct GameFileRow {
    int32_t id; // the row number
    char name[16];
    int32_t location;
};
static_assert(sizeof(GameFileRow) == 24);

// Null outside the table.
const GameFolder* GAMEFILE_Folder(int folder);
const GameArchive* GAMEFILE_Archive(int kind);
const GameFileRow* GAMEFILE_Row(int row);

// The name with its first placeholder replaced for the language (0-5): "$$$"
// by three letters (ENG SWE GER FIN FRE CZE), else "$" by one (E S G F R C).
// Another language leaves it. 0, or -1 when out (of size bytes) is too small.
int GAMEFILE_SubstituteLanguage(const char* name, int language, char* out, int size);

// Base + folder name + '\': the base is "Installed From" when allow is set and
// the install type is not 0, else the game folder. 0, or -1 when it does not fit.
int GAMEFILE_FolderPath(char* out, int size, int folder, int allow);
// Prefixes the game folder; with flag set and no such file there, the
// "Installed From" folder instead. 0, or -1 (path unchanged) when it does not fit.
int GAMEFILE_MakePath(char* path, int size, int flag);
bool GAMEFILE_Exists(const char* path);
// The path of archive location (kind + 18), with the language put in; no
// existence test. 0, or -1.
int GAMEFILE_ArchivePath(char* out, int size, int location);
// 1: out is an entry name inside the current archive, which the call made
// current; 0: out is a plain path; -1: no such row, or the path does not fit.
int GAMEFILE_ResolvePath(char* out, int size, int row);
// The row's file loaded whole (FILE_load), or null.
void* GAMEFILE_Open(int row, int flags);
// Kind 18 closes the current archive; else archive kind becomes current.
// 1 when an archive is current afterwards (0 for kind 18).
int GAMEFILE_OpenArchive(int kind);
// Makes the archive of the row current (row 0: only closes it). 1 when the
// row's archive is current afterwards.
int GAMEFILE_SelectArchiveOf(int row);
// No name closes the current archive; else the first row called name (case
// ignored) is resolved and, when it exists, opened as the current archive.
int GAMEFILE_OpenArchiveByName(const char* name);
// 1 moved, -1 failed (also when to exists).
int GAMEFILE_MoveFile(const char* from, const char* to);

// While on, resolving an archive row keeps the archive's path.
void GAMEFILE_RememberPaths(int on);
const char* GAMEFILE_RememberedPath();

// The user's own files (faces, teams, taunts below "user\") by a content key,
// so that a game set-up can name a custom logo or face by its key.
class CUserFileMap {
  public:
    enum { KIND_FACES = 0, KIND_TEAMS = 1, KIND_TAUNTS = 2, KIND_OTHER = 3 };
    // Files of this size or more get no key.
    static constexpr int MAXFILE = 512000;

    CUserFileMap();
    void Init();
    void Rebuild();
    const char* FindByKey(int32_t key) const;
    const char* FindByKeyAndKind(int32_t key, int kind) const;
    // size x CRC-32/BZIP2 of the contents (19,990,930 for a CRC of 0), or 0.
    int32_t KeyOfFile(const char* path) const;
    int Count() const { return int(m_entries.size()); }

  private:
    struct Entry {
        int32_t key;
        int32_t kind;
        char path[GAMEFILE_PATHSIZE];
    };
    int Walk(const char* directory, const char* name, bool add, int depth);
    void Add(const char* path, int kind);

    char m_root[GAMEFILE_PATHSIZE];
    uint32_t m_crc[256];
    std::vector<Entry> m_entries;
};

// The checksum the keys use: CRC-32/BZIP2 (most significant bit first,
// polynomial 0x04C11DB7, initial value and final XOR all ones).
uint32_t GAMEFILE_Crc32(const void* data, int size);
