// The arena's stings: pieces of one music stream at offsets that
// "ditties.dat" lists by category, and the user's own stings from folders
// named after the categories. They play on stream channel 2.
#include "sound/game/aud.h"
#include "sound/game/internal.h"

#include "platform/fs/fs.h"
#include "shell/gamefile/gamefile.h"
#include "shell/settings/settings.h"
#include "sound/duck/duck.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"
#include "sys/timer/timer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int MUSIC_ROW = 247;
constexpr int SOUND_ARCHIVE = 17;
constexpr int GENERIC = 18;

// The clubs' folders follow the arenas' home-club categories, arena by arena.
constexpr int kClubCategory[30] = {0,  2,  3,  4,  7,  5,  8,  9,  6,  11, 12, 13, 16, 20, 22,
                                   21, 23, 24, 25, 26, 27, 29, 31, 32, 36, 35, 37, 39, 41, 42};
// Parallel to kClubCategory: the same position in both tables belongs to one club, so an entry
// moved in one must move in the other. Category 7 sits at position 4 and so gives "LAK".
const char* const kClubCode[30] = {"POR", "ASH", "KEL", "NOR", "LAK", "BRI", "VEL", "GRE", "OST", "CAR",
                                   "STO", "MAR", "ELK", "DAL", "WES", "RIV", "FAL", "GLE", "IRO", "SUN",
                                   "BRA", "THO", "KIN", "COL", "HAV", "RED", "FRO", "OAK", "SIL", "WIN"};

struct UserSting {
    std::string path;
    bool used = false;
};

// The layer's one shared state. Each category owns a slice of offsets, count[c] entries starting
// at first[c], and used runs parallel to offsets. DITTY_Load fills it, and the picks change only
// the used flags.
struct Ditties {
    bool loaded = false;
    int count[DITTY_CATEGORIES] = {};
    int first[DITTY_CATEGORIES] = {};
    std::vector<uint32_t> offsets;
    std::vector<uint8_t> used; // "Used Ditty Flags"
    std::vector<UserSting> user[DITTY_CATEGORIES];
    // What the last DITTY_Play put on the channel, in order: a path for a user sting, the offset
    // in decimal for a built-in piece.
    std::vector<std::string> queued;
};
Ditties g;

const char* folder_of(int category) {
    switch (category) {
    case 10: return "CUP_PRESENTATION";
    case 14: return "END_OF_PERIOD";
    case 15: return "FIGHT";
    case 17: return "GOAL_AWAY";
    case 18: return "GENERIC";
    case 19: return "GOAL_HOME";
    case 28: return "PEN_AWAY";
    case 30: return "PEN_HOME";
    case 33: return "PLAYOFF_SERIES_WIN";
    case 34: return "PUCK_OVER";
    case 40: return "TIME_RUNNING_OUT";
    // These two have no folder, so scan_user leaves their user lists empty.
    case 1: case 38: return nullptr;
    default: break;
    }
    for (int a = 0; a < 30; ++a)
        if (kClubCategory[a] == category) return kClubCode[a];
    return nullptr;
}

// Reads the i-th 32-bit little-endian word byte by byte, so neither the buffer's alignment nor the
// machine's byte order matters.
uint32_t word(const uint8_t* b, size_t i) {
    return uint32_t(b[i * 4]) | uint32_t(b[i * 4 + 1]) << 8 | uint32_t(b[i * 4 + 2]) << 16 | uint32_t(b[i * 4 + 3]) << 24;
}

// A stream starts with its header chunk: the tag and a size of at least a
// header's. Anything else is not one of ours to play.
bool looks_like_stream(const std::string& path, std::string* why) {
    std::string native;
    // A path that can't be converted is tried as it stands.
    if (!plat::native_path(path.c_str(), &native)) native = path;
    FILE* f = std::fopen(native.c_str(), "rb");
    if (!f) {
        *why = "unreadable";
        return false;
    }
    uint8_t head[8] = {};
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n < 8 || std::memcmp(head, "SCHl", 4) != 0) {
        *why = "not a sound stream";
        return false;
    }
    uint32_t size = word(head, 1);
    // The size must lie between 8 and 16777215. A small size stored in the other byte order fails
    // here too: 0x28 would read as 0x28000000.
    if (size < 8 || size >= (1u << 24)) {
        *why = "a stream with a bad header size";
        return false;
    }
    return true;
}

// Appends to the category's list without clearing it, so the list must be empty beforehand;
// DITTY_Load sees to that by calling DITTY_Unload first.
void scan_user(int category) {
    const char* folder = folder_of(category);
    if (!folder) return;
    char base[GAMEFILE_PATHSIZE];
    if (GAMEFILE_FolderPath(base, sizeof base, 2, 0) < 0) return;
    std::string dir = std::string(base) + "ditties\\" + folder + "\\";
    plat::FindData fd;
    plat::Find f = plat::find_first((dir + "*.asf").c_str(), &fd);
    if (!f) return;
    do {
        // In a do-while, continue still evaluates the condition, so a skipped entry moves on to
        // the next find.
        if (fd.attributes & plat::FILE_ATTR_DIRECTORY) continue;
        std::string path = dir + fd.name, why;
        if (path.size() >= 512) {
            aud::message("DITTY_Load - %s: the path is too long, skipped\n", path.c_str());
            continue;
        }
        if (!looks_like_stream(path, &why)) {
            aud::message("DITTY_Load - %s is %s, skipped\n", path.c_str(), why.c_str());
            continue;
        }
        g.user[category].push_back({path, false});
    } while (plat::find_next(f, &fd));
    plat::find_close(f);
}

int rnd(int n) { return aud::random(n); }

// A user sting of the category (or of the generic one), "" for none.
std::string pick_user(int category) {
    std::vector<UserSting>* list = &g.user[category];
    if (list->empty()) {
        // These categories have no generic substitute: with no sting of their own the answer is
        // empty, and DITTY_Play decides what follows.
        if (category == 10 || category == 17 || category == GENERIC || category == 19) return "";
        list = &g.user[GENERIC];
        if (list->empty()) return "";
    }
    // Starts at a random entry and walks round to the first unused one, so no sting repeats until
    // the whole list has played. With n = 3 and start = 2, the order tried is 2, 0, 1.
    int n = int(list->size()), start = rnd(n);
    for (int i = 0; i < n; ++i) {
        UserSting& s = (*list)[size_t((start + i) % n)];
        if (!s.used) {
            s.used = true;
            return s.path;
        }
    }
    // All have played: a new round begins, with the random start already counted as used.
    for (UserSting& s : *list) s.used = false;
    (*list)[size_t(start)].used = true;
    return (*list)[size_t(start)].path;
}

// Sets channel 2 to 72% of the user's music volume, passed through the ducking; a setting of 50
// gives 36 before it. DITTY_FadeOut leaves the channel fading to 0, so each successful play has to
// call this.
void music_volume() {
    int v = DMAN_DuckedVolume(aud::nearest(gGameSettings.musicVolume * 0.72), 2);
    AUD_StreamFadeVolume(2, v, 200);
}

void queue_builtin(int index) {
    // DITTY_Pick answers -1 when it has nothing to offer; that is dropped here so that it never
    // indexes offsets.
    if (index < 0) return;
    AUD_StreamQueueRow(2, MUSIC_ROW, g.offsets[size_t(index)]);
    g.queued.push_back(std::to_string(g.offsets[size_t(index)]));
}

int fade_task(int, int) {
    AUD_StreamStop(2);
    // The task takes itself off the timer, so one fade stops the stream once.
    TIMER_removetask(fade_task);
    return 0;
}

} // namespace

int DITTY_Load() {
    DITTY_Unload();
    int size = 0;
    GAMEFILE_OpenArchive(SOUND_ARCHIVE);
    void* file = FILE_tryloadwithsize("ditties.dat", &size, 0);
    GAMEFILE_OpenArchive(GAMEFILE_CLOSEARCHIVE);
    if (!file) {
        aud::message("DITTY_Load - ditties.dat is missing\n");
        return -1;
    }
    const uint8_t* b = static_cast<const uint8_t*>(file);
    size_t words = size_t(size) / 4;
    // The layout is in 32-bit words: word 1 holds the number of categories, then comes one count
    // per category, then all the offsets in category order.
    bool bad = words < 2 + DITTY_CATEGORIES || word(b, 1) != DITTY_CATEGORIES;
    size_t total = 0;
    for (int c = 0; !bad && c < DITTY_CATEGORIES; ++c) {
        uint32_t n = word(b, size_t(2 + c));
        // Bounding each count by the file's word count keeps the running total small enough not to
        // wrap before it is checked against the file size below.
        if (n > words) bad = true;
        // The running total gives each slice its start: counts of 3, 2 and 4 give starts of 0, 3
        // and 5.
        g.first[c] = int(total);
        g.count[c] = int(n);
        total += n;
    }
    if (!bad && 2 + DITTY_CATEGORIES + total > words) bad = true;
    if (bad) {
        // The game plays on without stings.
        aud::message("DITTY_Load - ditties.dat file is bad\n");
        MEM_free(file);
        // The loop may have stored some counts before it found the fault. DITTY_Pick relies on the
        // counts and doesn't check loaded, so they must go back to zero.
        std::memset(g.count, 0, sizeof g.count);
        return -1;
    }
    g.offsets.resize(total);
    for (size_t i = 0; i < total; ++i) g.offsets[i] = word(b, 2 + DITTY_CATEGORIES + i);
    MEM_free(file);
    g.used.assign(total, 0);
    // Reached only with a valid ditties.dat; without one the user's stings stay off too.
    for (int c = 0; c < DITTY_CATEGORIES; ++c) scan_user(c);
    g.loaded = true;
    return 0;
}

void DITTY_Unload() {
    // A fade still waiting would otherwise stop channel 2 after the unload.
    TIMER_removetask(fade_task);
    g.loaded = false;
    g.offsets.clear();
    g.used.clear();
    std::memset(g.count, 0, sizeof g.count);
    for (auto& u : g.user) u.clear();
}

int DITTY_Loaded() { return g.loaded ? 1 : 0; }

// Returns an index into g.offsets, or -1. It walks from a random start as pick_user does, but over
// the category's slice of the used flags.
int DITTY_Pick(int category) {
    if (category < 0 || category >= DITTY_CATEGORIES) return -1;
    // An empty category borrows from the generic one and uses up its flags.
    if (g.count[category] == 0) category = GENERIC;
    int n = g.count[category];
    if (n == 0) return -1;
    uint8_t* used = g.used.data() + g.first[category];
    int start = rnd(n);
    for (int i = 0; i < n; ++i) {
        int k = (start + i) % n;
        if (!used[k]) {
            used[k] = 1;
            return g.first[category] + k;
        }
    }
    std::memset(used, 0, size_t(n));
    used[start] = 1;
    return g.first[category] + start;
}

namespace {
int g_lastCategory = -1;
} // namespace

int DITTY_LastCategory() {
    return g_lastCategory;
}

// Returns 1 when it declines and queues nothing. The category is recorded and the old queue list
// cleared even then.
int DITTY_Play(int category) {
    g_lastCategory = category;
    g.queued.clear();
    if (!g.loaded || category < 0 || category >= DITTY_CATEGORIES) return 1;
    // A busy channel 1 holds back the stings, except category 19, which cuts it off.
    if (AUD_StreamIsBusy(1)) {
        if (category != 19) return 1;
        AUD_StreamStop(1);
    }
    if (category == 1) {
        int h = AUD_HomeArena();
        int index = 19;
        if (h == 4 || h == 11 || h == 15 || h == 20 || h == 27 || h == 28 || h == 54 || h == 55)
            index = 2;
        else if ((h >= 34 && h <= 53) || h >= 56)
            index = h - 34;
        // Category 1 is chosen by home arena, not at random: arena 40 takes entry 6, arena 54
        // entry 2, arena 10 the default 19. A shorter list than the entry needs means no sting.
        if (index >= g.count[1]) return 1;
        queue_builtin(g.first[1] + index);
        music_volume();
        return 0;
    }
    int setting = gGameSettings.ditties;
    // Setting 1 always tries the user's stings; setting 2 does so for 6 to 9 out of 0 to 9, four
    // times in ten.
    if (setting == 1 || (setting == 2 && rnd(10) >= 6)) {
        std::string path = pick_user(category);
        if (!path.empty()) {
            AUD_StreamQueueFile(2, path.c_str(), 0);
            g.queued.push_back(path);
            music_volume();
            return 0;
        }
    }
    if (category == 17) return 1;
    // Under setting 1 only category 10 falls back to a built-in piece.
    if (setting == 1 && category != 10) return 1;
    int n = category == 10 ? 1 : category == 19 ? 3 : 4;
    int first = category;
    // One time in four, categories other than these three open with a generic piece.
    if (category != 10 && category != GENERIC && category != 19 && rnd(4) == 0) first = GENERIC;
    // Only the first piece comes from the chosen category; the rest are generic. Category 28
    // queues four: usually one of its own, then three generic.
    for (int i = 0; i < n; ++i) queue_builtin(DITTY_Pick(i == 0 ? first : GENERIC));
    music_volume();
    return 0;
}

void DITTY_FadeOut() {
    if (!AUD_StreamIsBusy(2)) return;
    AUD_StreamFadeVolume(2, 0, 500);
    // The stop is left to the timer so that the fade can be heard first.
    TIMER_addtask(fade_task, 60, 60);
}

int DITTY_QueuedCount() { return int(g.queued.size()); }
// The pointer reaches into g.queued, so it holds only until the next DITTY_Play.
const char* DITTY_Queued(int n) { return n >= 0 && n < int(g.queued.size()) ? g.queued[size_t(n)].c_str() : nullptr; }
int DITTY_UserCount(int category) {
    return category >= 0 && category < DITTY_CATEGORIES ? int(g.user[category].size()) : 0;
}
const char* DITTY_CategoryFolder(int category) {
    return category >= 0 && category < DITTY_CATEGORIES ? folder_of(category) : nullptr;
}
