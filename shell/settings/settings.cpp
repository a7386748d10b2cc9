/*
 * Moves the settings record between memory and the registry, driven by one table, kItems, whose
 * rows tie a stored name to a field, a kind, a default and a clamp. LoadSettings and SaveSettings
 * walk that table and point the shared path g_key at each row's key before they use the REG_
 * functions, which open and close the key on each call. Loading settles the language and the
 * folder paths first, then reads the rows, and ends in SaveSettings if something was missing.
 * Because the path is shared state, it must be set before the REG_ call that relies on it.
 */
#include "shell/settings/settings.h"

#include "platform/fs/fs.h"
#include "platform/error/error.h"
#include "platform/registry/registry.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

// Static storage, so it holds zeros, not the defaults, until LoadSettings has run on it.
GameSettings gGameSettings;
int gDisplayInAWindow;
int gPBPdebug;
int gVESKdebug;

namespace {

constexpr const char* kMainKey = "SOFTWARE\\QV RORURU\\KREVONA REVU";

// Selects the branch taken in both LoadSettings and SaveSettings, so a new kind needs a case in
// each switch.
enum class Kind {
    Dword,
    Text,       // read and written as text of `size` bytes
    LanguageId, // written as a number; read from the text "Language"
    Path,       // written only
    Resolution, // text "WxH" <-> display mode index
    Driver,     // text, read through the driver-name rule
};

// Applied to Dword rows while loading, to stored numbers and defaults alike. SaveSettings writes
// the field as it stands, without these rules.
enum class Clamp { None, Version, Bit0, Bits01, Bit1Only, Bits02, Mod3, Percent, Upto1, Upto2, Upto255, Mode, Port };

// Value takes the number in the row. The others depend on the processor's clock, so they are
// worked out during the load and the row's number is ignored.
enum class Default { Value, Offplay, OnplayPlayer, OnplayArena };

// The kind must suit the field at offset, because word() and text() cast the raw address and
// nothing checks the type. Only Dword rows use value, clamp and dflt.
struct Item {
    const char* subkey; // below the main key, or null
    const char* name;
    Kind kind;
    size_t offset;
    int size; // texts: the read buffer's bytes
    int32_t value;
    Clamp clamp = Clamp::None;
    Default dflt = Default::Value;
};

// Byte offsets into GameSettings. The team forms add the offset inside the nested record, which
// lets one TEAM list produce the rows of both teams.
#define F(field) offsetof(GameSettings, field)
#define BLADES(field) offsetof(GameSettings, blades) + offsetof(CustomTeamSettings, field)
#define STORM(field) offsetof(GameSettings, storm) + offsetof(CustomTeamSettings, field)

constexpr const char* SND = "Sound Settings";
constexpr const char* DET = "Details Settings";
constexpr const char* CAM = "Camera Settings";
constexpr const char* BLA = "Custom Teams\\Blades";
constexpr const char* STO = "Custom Teams\\Storm";

// Every stored value, in the order SaveSettings writes them.
const Item kItems[] = {
    {nullptr, "Version", Kind::Dword, F(version), 0, 4, Clamp::Version},
    {nullptr, "Install Type", Kind::Dword, F(installType), 0, 1},
    {nullptr, "Language ID", Kind::LanguageId, F(language), 13, 0},
    {nullptr, "QVCOM Url", Kind::Text, F(portalUrl), SETTINGS_URLSIZE, 0},
    {nullptr, "Current Mode", Kind::Dword, F(gameMode), 0, 2, Clamp::Mode},
    {nullptr, "Current League", Kind::Dword, F(leagueSlot), 0, 0},
    {nullptr, "Installed From", Kind::Path, F(installedFrom), SETTINGS_PATHSIZE, 0},
    {nullptr, "Game Directory", Kind::Path, F(gameDirectory), SETTINGS_PATHSIZE, 0},
    {SND, "DX Sound", Kind::Dword, F(dxSound), 0, 1, Clamp::Bit0},
    {SND, "Speaker Mode", Kind::Dword, F(speakerMode), 0, 0, Clamp::Bit0},
    {SND, "Audio Quality", Kind::Dword, F(audioQuality), 0, 2, Clamp::Mod3},
    {SND, "Music On/Off", Kind::Dword, F(musicOn), 0, 1, Clamp::Bit0},
    {SND, "Music Volume", Kind::Dword, F(musicVolume), 0, 100, Clamp::Percent},
    {SND, "Sound On/Off", Kind::Dword, F(soundOn), 0, 1, Clamp::Bit0},
    {SND, "Sound Volume", Kind::Dword, F(soundVolume), 0, 100, Clamp::Percent},
    {SND, "Rink Speech Volume", Kind::Dword, F(rinkSpeechVolume), 0, 100, Clamp::Percent},
    {SND, "Frontend Speech Volume", Kind::Dword, F(frontendSpeechVolume), 0, 100, Clamp::Percent},
    {SND, "Crowd Volume", Kind::Dword, F(crowdVolume), 0, 100, Clamp::Percent},
    {SND, "PBP Volume", Kind::Dword, F(pbpVolume), 0, 100, Clamp::Percent},
    {SND, "Organ Volume", Kind::Dword, F(organVolume), 0, 100, Clamp::Percent},
    {SND, "Colour", Kind::Dword, F(colour), 0, 1, Clamp::Bit0},
    {SND, "Ditties", Kind::Dword, F(ditties), 0, 0, Clamp::Upto2},
    {SND, "Menu Tune 0", Kind::Dword, F(menuTune[0]), 0, 1, Clamp::Upto1},
    {SND, "Menu Tune 1", Kind::Dword, F(menuTune[1]), 0, 1, Clamp::Upto1},
    {SND, "Menu Tune 2", Kind::Dword, F(menuTune[2]), 0, 1, Clamp::Upto1},
    {SND, "Menu Tune 3", Kind::Dword, F(menuTune[3]), 0, 1, Clamp::Upto1},
    {SND, "Menu Tune 4", Kind::Dword, F(menuTune[4]), 0, 1, Clamp::Upto1},
    {SND, "Custom Menu Tunes", Kind::Dword, F(customMenuTunes), 0, 1, Clamp::Upto1},
    {SND, "PBP Seed", Kind::Dword, F(pbpSeed), 0, 0},
    {nullptr, "Vortel Resolution", Kind::Resolution, F(resolution), 10, 0},
    {nullptr, "Window Size", Kind::Dword, F(windowSize), 0, 3},
    {nullptr, "Hardware Acceleration", Kind::Dword, F(hardwareAcceleration), 0, 1},
    {nullptr, "Vortel Driver", Kind::Driver, F(driverName), SETTINGS_DRIVERSIZE, 0},
    {DET, "Reflections Enable", Kind::Dword, F(reflections), 0, 1, Clamp::Bit0},
    {DET, "Ice Texture", Kind::Dword, F(iceTexture), 0, 1, Clamp::Bit0},
    {DET, "Names", Kind::Dword, F(names), 0, 1, Clamp::Bits01},
    {DET, "Indicator Display", Kind::Dword, F(indicatorDisplay), 0, 0, Clamp::Bit1Only},
    {DET, "Shot Meter", Kind::Dword, F(shotMeter), 0, 1, Clamp::Bit0},
    {DET, "Clock", Kind::Dword, F(clock), 0, 1, Clamp::Bit0},
    {DET, "Momentum", Kind::Dword, F(momentum), 0, 1, Clamp::Bit0},
    {DET, "Puck Shadow", Kind::Dword, F(puckShadow), 0, 1, Clamp::Bit0},
    {DET, "AutoZoom", Kind::Dword, F(autoZoom), 0, 0, Clamp::Bit0},
    {DET, "Offplay Arena", Kind::Dword, F(offplayArena), 0, 0, Clamp::Upto255, Default::Offplay},
    {DET, "Offplay Player", Kind::Dword, F(offplayPlayer), 0, 0, Clamp::Upto255, Default::Offplay},
    {DET, "Offplay Script", Kind::Dword, F(offplayScript), 0, 0},
    {DET, "Onplay Arena", Kind::Dword, F(onplayArena), 0, 0, Clamp::Upto255, Default::OnplayArena},
    {DET, "Onplay Player", Kind::Dword, F(onplayPlayer), 0, 0, Clamp::Upto255, Default::OnplayPlayer},
    {DET, "Lighting Enable", Kind::Dword, F(lighting), 0, 1, Clamp::Bit0},
    {CAM, "Camera", Kind::Dword, F(camera), 0, 5},
    {CAM, "Reverse Cam", Kind::Dword, F(reverseCamera), 0, 0, Clamp::Bit0},
    {CAM, "BreakAway Cam", Kind::Dword, F(breakawayCamera), 0, 1, Clamp::Bit0},
    {CAM, "OnPlay Cams", Kind::Dword, F(onplayCams), 0, 4, Clamp::Bits02},
    {nullptr, "Chat Name", Kind::Text, F(chatName), 13, 0},
    {nullptr, "Protocol", Kind::Dword, F(protocol), 0, 0},
    {nullptr, "Help Text", Kind::Dword, F(helpText), 0, 1, Clamp::Bit0},
    {nullptr, "IP Port", Kind::Dword, F(ipPort), 0, 0, Clamp::Port},
    {nullptr, "Taunt Name", Kind::Dword, F(tauntName), 0, 0},
#define TEAM(KEY, M)                                                                                           \
    {KEY, "Custom Home Jersey", Kind::Dword, M(homeJersey), 0, 0},                                             \
        {KEY, "Custom Away Jersey", Kind::Dword, M(awayJersey), 0, 0},                                         \
        {KEY, "Custom Home Lineup", Kind::Dword, M(homeLineup), 0, 0},                                         \
        {KEY, "Custom Away Lineup", Kind::Dword, M(awayLineup), 0, 0},                                         \
        {KEY, "Custom Pog", Kind::Dword, M(pog), 0, 0},                                                        \
        {KEY, "Custom Team Bar Ugi", Kind::Dword, M(teamBarUgi), 0, 0},                                        \
        {KEY, "Custom Ingame Large Logo", Kind::Dword, M(ingameLargeLogo), 0, 0},                              \
        {KEY, "Custom FE Logo", Kind::Dword, M(feLogo), 0, 0},                                                 \
        {KEY, "Custom Ingame Small Home Logo", Kind::Dword, M(ingameSmallHomeLogo), 0, 0},                     \
        {KEY, "Custom Ingame Small Away Logo", Kind::Dword, M(ingameSmallAwayLogo), 0, 0}
    TEAM(BLA, BLADES),
    TEAM(STO, STORM),
#undef TEAM
};

#undef F
#undef BLADES
#undef STORM

// The index is the language number kept in the record, and kPortal must keep the same order. Each
// name needs its capital first letter, since language_of compares against that form.
const char* const kLanguageNames[6] = {"English", "Swedish", "German", "Finnish", "French", "Czech"};

// Any address per language serves: the portal itself is not part of the game.
const char* const kPortal[6] = {
    "http://www.qvroruru.example/krevona/en/", "http://www.qvroruru.example/krevona/se/",
    "http://www.qvroruru.example/krevona/de/", "http://www.qvroruru.example/krevona/fi/",
    "http://www.qvroruru.example/krevona/fr/", "http://www.qvroruru.example/krevona/cz/",
};

// The path the REG_ functions open below the machine root. It starts as the main key, so it is
// usable before the first set_subkey.
char g_key[192] = "SOFTWARE\\QV RORURU\\KREVONA REVU";

// Builds the path from kMainKey each time rather than extending g_key, so repeated calls do not
// pile up subkeys. Null selects the main key itself.
void set_subkey(const char* subkey) {
    if (subkey)
        std::snprintf(g_key, sizeof g_key, "%s\\%s", kMainKey, subkey);
    else
        std::snprintf(g_key, sizeof g_key, "%s", kMainKey);
}

// Valid only for rows whose field is an int32_t: the Dword, LanguageId and Resolution kinds.
int32_t& word(GameSettings* s, const Item& it) {
    return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(s) + it.offset);
}
const int32_t& word(const GameSettings* s, const Item& it) {
    return *reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(s) + it.offset);
}
// Gives the start of the row's char array. The length does not travel with it, so callers limit
// themselves by it.size or the field's known size.
char* text(GameSettings* s, const Item& it) {
    return reinterpret_cast<char*>(s) + it.offset;
}
const char* text(const GameSettings* s, const Item& it) {
    return reinterpret_cast<const char*>(s) + it.offset;
}

// At 400 MHz, for example, Offplay gives 255, OnplayPlayer 128 and OnplayArena 192.
int32_t default_of(const Item& it) {
    switch (it.dflt) {
    case Default::Offplay: return RMDefaultOffplayDetail();
    case Default::OnplayPlayer: return RMDefaultOnplayPlayerDetail();
    case Default::OnplayArena: return RMDefaultOnplayArenaDetail();
    default: return it.value;
    }
}

int32_t range(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The clamp; *missing is set when the value does not count as read.
int32_t clamp(const Item& it, int32_t v, int* missing) {
    // The Bit rules are masks, not limits: 2 under Bit0 becomes 0, not 1. The Percent and Upto
    // rules move a value to the nearest end, so 130 percent becomes 100.
    switch (it.clamp) {
    case Clamp::None: return v;
    case Clamp::Version:
        // A record of another version still has its other values read and kept, but it counts as
        // missing, so LoadSettings writes everything back under version 4.
        if (v != 4) *missing = 1;
        return 4;
    case Clamp::Bit0: return v & 1;
    case Clamp::Bits01: return v & 3;
    case Clamp::Bit1Only: return v & 2;
    // Keeps bits 0 and 2, so the results are 0, 1, 4 or 5; a stored 7 becomes 5.
    case Clamp::Bits02: return v & 5;
    // A stored -1 is taken as 4294967295 and gives 0, where a signed remainder would give -1.
    case Clamp::Mod3: return int32_t(uint32_t(v) % 3u); // a stored number is unsigned
    case Clamp::Percent: return range(v, 0, 100);
    case Clamp::Upto1: return range(v, 0, 1);
    case Clamp::Upto2: return range(v, 0, 2);
    case Clamp::Upto255: return range(v, 0, 255);
    // An unknown mode falls back to 2, the row's default, instead of the nearest end: 8 gives 2,
    // not 7.
    case Clamp::Mode: return v < 0 || v > 7 ? 2 : v;
    case Clamp::Port: return v < 1024 ? 0 : v;
    }
    return v;
}

// The match is exact, so an empty or unknown text gives mode 0. The order must agree with the
// width and height tables behind RMGetModeWidth and RMGetModeHeight, from which SaveSettings
// builds the text.
int resolution_of(const char* stored) {
    static const char* const modes[5] = {"640x480", "800x600", "1024x768", "1280x1024", "1600x1200"};
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(stored, modes[i]) == 0) return i;
    return 0;
}

// Only the first letter's case is forgiven: "german" gives 2, but "GERMAN" matches nothing and
// gives 0, English. Cutting a long text to 15 characters cannot create a match, as the names are
// shorter.
int language_of(const char* stored) {
    char t[16];
    std::snprintf(t, sizeof t, "%s", stored);
    if (t[0] >= 'a' && t[0] <= 'z') t[0] = char(t[0] - 'a' + 'A');
    for (int i = 0; i < 6; ++i)
        if (std::strcmp(t, kLanguageNames[i]) == 0) return i;
    return 0;
}

// The game folder as a game path ending in '\', and the folders made from it.
void fill_paths(GameSettings* s) {
    char dir[SETTINGS_PATHSIZE];
    uint32_t n = plat::get_current_directory(sizeof dir, dir);
    const char* faces = "user\\faces";
    // A length of zero, or one that does not leave room for the NUL, is treated as a failed query.
    bool fits = n > 0 && n < sizeof dir;
    if (fits) {
        if (dir[n - 1] != '\\') {
            // The added backslash and the NUL both need room: of 260 bytes, a length of 258 still
            // fits and 259 does not.
            if (n + 1 >= sizeof dir) fits = false;
            else {
                dir[n++] = '\\';
                dir[n] = 0;
            }
        }
        // The faces folder is the longest path made from dir, so it sets the limit. "user\faces"
        // has 10 characters, which leaves at most 249 for the folder with its backslash.
        if (n + std::strlen(faces) >= sizeof dir) fits = false;
    }
    if (!fits) {
        std::fprintf(stderr,
                     "LoadSettings - the game folder's path is too long (at most %d characters); "
                     "game files are looked up relative to the game folder\n",
                     SETTINGS_PATHSIZE - 1 - int(std::strlen(faces)));
        // With an empty folder both directory fields become empty and facesFolder becomes the
        // relative "user\faces".
        dir[0] = 0;
    }
    std::snprintf(s->gameDirectory, sizeof s->gameDirectory, "%s", dir);
    std::snprintf(s->installedFrom, sizeof s->installedFrom, "%s", dir);
    // Checked above to fit whole.
    size_t d = std::strlen(dir);
    std::memcpy(s->facesFolder, dir, d);
    std::memcpy(s->facesFolder + d, faces, std::strlen(faces) + 1);
}

} // namespace

// ---- The store as the game calls it ------------------------------------------

void REG_SetKey(const char* path) {
    // Replaces the whole path and does not put the main key in front. Null gives an empty path,
    // and the next set_subkey overwrites whatever was set here.
    std::snprintf(g_key, sizeof g_key, "%s", path ? path : "");
}

namespace {

// On entry *size is the room in out, and afterwards the byte count from the query. A value of the
// wrong type may already have been copied when 1 is returned, which is why the callers read into a
// local first.
int read_value(const char* name, uint32_t want, void* out, uint32_t* size) {
    plat::RegKey k = 0;
    if (plat::reg_open_key(plat::REG_LOCAL_MACHINE, g_key, &k) != plat::ERR_SUCCESS) return 1;
    uint32_t type = 0;
    uint32_t r = plat::reg_query_value(k, name, &type, out, size);
    plat::reg_close_key(k);
    return r != plat::ERR_SUCCESS || type != want;
}

// Returns 1 for success, the opposite sense to read_value, so the two results must not be combined
// as if they meant the same.
int write_value(const char* name, uint32_t type, const void* data, uint32_t size) {
    plat::RegKey k = 0;
    if (plat::reg_create_key(plat::REG_LOCAL_MACHINE, g_key, &k, nullptr) != plat::ERR_SUCCESS) return 0;
    uint32_t r = plat::reg_set_value(k, name, type, data, size);
    plat::reg_close_key(k);
    return r == plat::ERR_SUCCESS;
}

} // namespace

// *out changes only on success, so a default placed there beforehand survives a failed read.
int REG_ReadDword(int32_t* out, const char* name) {
    int32_t v = 0;
    uint32_t size = 4;
    if (read_value(name, plat::REG_DWORD, &v, &size) || size != 4) return 1;
    *out = v;
    return 0;
}

int REG_ReadString(char* out, const char* name, uint32_t* size) {
    if (!out || !size || *size == 0) return 1;
    char buf[SETTINGS_PATHSIZE + 4];
    // The smaller of the caller's room and the local buffer limits the read, so a text accepted
    // below also fits in out.
    uint32_t n = *size < sizeof buf ? *size : uint32_t(sizeof buf);
    if (read_value(name, plat::REG_SZ, buf, &n)) return 1;
    // Only a text that ends inside the buffer counts as read.
    const void* nul = std::memchr(buf, 0, n);
    if (!nul) return 1;
    // Copies through the first NUL and ignores bytes after it. *size then receives the stored byte
    // count, which can be larger than the copied text.
    std::memcpy(out, buf, size_t(static_cast<const char*>(nul) - buf) + 1);
    *size = n;
    return 0;
}

int REG_WriteDword(int32_t value, const char* name) {
    return write_value(name, plat::REG_DWORD, &value, 4);
}

int REG_WriteString(const char* text, const char* name) {
    // The NUL is stored too, because REG_ReadString rejects a text without one: "KREVONA" goes out
    // as 8 bytes.
    return write_value(name, plat::REG_SZ, text, uint32_t(std::strlen(text) + 1));
}

// Works on the key g_key names at that moment and, unlike a write, does not create it.
int REG_FlushKey() {
    plat::RegKey k = 0;
    if (plat::reg_open_key(plat::REG_LOCAL_MACHINE, g_key, &k) != plat::ERR_SUCCESS) return 0;
    uint32_t r = plat::reg_flush_key(k);
    plat::reg_close_key(k);
    return r == plat::ERR_SUCCESS;
}

// ---- Load and save ---------------------------------------------------------------

void SETTINGS_DriverName(const char* stored, char* out) {
    char stem[SETTINGS_DRIVERSIZE] = "";
    size_t n = stored ? std::strlen(stored) : 0;
    if (n == 0 || n >= SETTINGS_DRIVERSIZE) {
        std::snprintf(out, SETTINGS_DRIVERSIZE, "tskz");
        return;
    }
    // Drops the last character: "brenka2x" leaves "brenka2" and ends as "brenka2z", while "x"
    // leaves nothing and ends as "tskz". Feeding a result back in gives the same name, so saving
    // and loading again does not alter it.
    std::memcpy(stem, stored, n - 1);
    stem[n - 1] = 0;
    if (std::strcmp(stem, "brenka") != 0 && std::strcmp(stem, "brenka2") != 0) std::strcpy(stem, "tsk");
    size_t m = std::strlen(stem); // at most 14: the name fitted 16 bytes with its NUL
    std::memcpy(out, stem, m);
    out[m] = 'z';
    out[m + 1] = 0;
}

// If nothing was missing, g_key is left on the last row's key; otherwise SaveSettings puts it back
// on the main key. Code that uses the REG_ functions afterwards should set its own path.
int LoadSettings(GameSettings* s) {
    // Fields without a table row, such as softwareDetail and settingsChanged, get their starting 0
    // here.
    std::memset(s, 0, sizeof *s);
    int missing = 0;

    // The language comes first: the portal's default depends on it.
    set_subkey(nullptr);
    char lang[13] = "";
    uint32_t size = sizeof lang;
    // This text is a separate value from the number "Language ID", which is written but not read.
    if (REG_ReadString(lang, "Language", &size)) {
        missing = 1;
        lang[0] = 0;
    }
    s->language = language_of(lang);
    fill_paths(s);

    // These three have no row in kItems, so the write-back does not create them, though an absent
    // one still makes the result nonzero.
    gDisplayInAWindow = gPBPdebug = gVESKdebug = 0;
    int32_t dbg = 0;
    missing |= REG_ReadDword(&dbg, "DisplayInAWindow");
    gDisplayInAWindow = dbg;
    dbg = 0;
    missing |= REG_ReadDword(&dbg, "PBPdebug");
    gPBPdebug = dbg;
    dbg = 0;
    missing |= REG_ReadDword(&dbg, "VESKdebug");
    gVESKdebug = dbg;

    for (const Item& it : kItems) {
        set_subkey(it.subkey);
        switch (it.kind) {
        case Kind::Dword: {
            int32_t v = default_of(it);
            int m = REG_ReadDword(&v, it.name);
            if (m) v = default_of(it);
            missing |= m;
            // The clamp can raise missing as well, through the Version rule, even when the read
            // itself succeeded.
            word(s, it) = clamp(it, v, &missing);
            break;
        }
        case Kind::Text: {
            char* t = text(s, it);
            // The portal address is told apart by its offset. Another Text row added to the table
            // would get "KREVONA" as its default unless it is handled here.
            const char* dflt = it.offset == offsetof(GameSettings, portalUrl) ? kPortal[s->language] : "KREVONA";
            uint32_t n = uint32_t(it.size);
            if (REG_ReadString(t, it.name, &n)) {
                missing = 1;
                std::snprintf(t, size_t(it.size), "%s", dflt);
            }
            break;
        }
        case Kind::Resolution: {
            // Ten bytes hold the longest mode text, "1600x1200", with its NUL. A longer stored
            // text counts as missing and gives mode 0.
            char t[10] = "";
            uint32_t n = sizeof t;
            if (REG_ReadString(t, it.name, &n)) {
                missing = 1;
                t[0] = 0;
            }
            word(s, it) = resolution_of(t);
            break;
        }
        case Kind::Driver: {
            char t[SETTINGS_DRIVERSIZE] = "";
            uint32_t n = sizeof t;
            if (REG_ReadString(t, it.name, &n)) {
                missing = 1;
                t[0] = 0;
            }
            // An empty text is passed on deliberately as the missing case and yields "tskz".
            SETTINGS_DriverName(t, text(s, it));
            break;
        }
        case Kind::LanguageId:
        case Kind::Path: break; // written only
        }
    }
    // Zero from the memset would not mean "no created player", so the marker is set explicitly.
    s->createdPlayer = SETTINGS_NOPLAYER;
    // missing is already nonzero here, so a save that writes nothing cannot turn the result back
    // to 0.
    if (missing) missing |= SaveSettings(s);
    return missing;
}

int SaveSettings(const GameSettings* s) {
    // Results are combined with OR and the loop carries on after a failed write, so one bad value
    // does not keep the others from being stored.
    int written = 0;
    for (const Item& it : kItems) {
        set_subkey(it.subkey);
        switch (it.kind) {
        case Kind::Dword:
        case Kind::LanguageId: written |= REG_WriteDword(word(s, it), it.name); break;
        case Kind::Text:
        case Kind::Path:
        case Kind::Driver: {
            // The record's texts are always terminated; a cut-off one is written to its field's end.
            char t[SETTINGS_PATHSIZE];
            // The precision keeps one byte for the NUL, so the text fits the buffer used to read
            // it back: the chat name, with size 13, is cut to 12 characters.
            std::snprintf(t, sizeof t, "%.*s", it.size - 1, text(s, it));
            written |= REG_WriteString(t, it.name);
            break;
        }
        case Kind::Resolution: {
            char t[16];
            // The reverse of resolution_of: mode 2 becomes "1024x768". A mode outside 0-4 is
            // written as "640x480".
            std::snprintf(t, sizeof t, "%dx%d", RMGetModeWidth(word(s, it)), RMGetModeHeight(word(s, it)));
            written |= REG_WriteString(t, it.name);
            break;
        }
        }
    }
    // Must come before the flush, which would otherwise open the last row's key instead of the
    // main key.
    set_subkey(nullptr);
    REG_FlushKey();
    return written;
}

// Choices outside 0-4 give camera 1, which no listed choice uses.
int CameraIdFromMenuChoice(int choice) {
    switch (choice) {
    case 0: return 5;
    case 1: return 4;
    case 2: return 3;
    case 3: return 9;
    case 4: return 11;
    default: return 1;
    }
}

// Undoes CameraIdFromMenuChoice for choices 0-4: choice 3 gives camera 9, which gives 3 again.
// Camera 5 has no case because the default already returns its choice, 0; unlisted cameras such as
// 1 also show as 0.
int MenuChoiceFromCameraId(int camera) {
    switch (camera) {
    case 3: return 2;
    case 4: return 1;
    case 9: return 3;
    case 11: return 4;
    default: return 0;
    }
}
