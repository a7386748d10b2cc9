/*
 * Fills one table of shape files and shape pointers for all teams, then draws pictures from it
 * into new windows. LOGOS_Load reads each shipped archive once as a whole, cuts the team files out
 * of memory, and takes a custom team's files from the user folder; the look-ups give null until it
 * has run, and again after LOGOS_Free. LOGOS_MakePicture turns a shape into a window, and the Get
 * functions feed it from the table. The two functions that load a single file go past the table:
 * they read, draw and free it at once.
 */
#include "frontend/data/logos.h"

#include "gfx/draw2d/draw2d.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/window/window.h"
#include "shell/gamefile/gamefile.h"
#include "shell/league/league.h"
#include "sys/archive/archive.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int LOGO_KEY = 7, POG_KEY = 4; // custom-team settings naming the user files
constexpr uint32_t CUSTOM_TEAM = 0x200000;

struct State {
    bool loaded;
    SHAPEFILE* logoFile[LOGOS_TEAMS];
    SHAPE* logo[LOGOS_TEAMS][LOGOS_SIZES];
    SHAPEFILE* pogFile[LOGOS_TEAMS];
    SHAPE* pog[LOGOS_TEAMS];
    SHAPEFILE* shared;
    SHAPE* sharedTable[2][21]; // shapes 0-20 and 21-40
};
State g{};

bool custom_team(int team) {
    const uint8_t* raw = DB_GetRawTeam(team);
    return raw && (DB_Get32(raw) & CUSTOM_TEAM);
}

// A user file by its key, loaded with the archive closed; null when missing
// or no shape file.
SHAPEFILE* load_user_file(const CUserFileMap& map, int key) {
    const char* path = key ? map.FindByKey(key) : nullptr;
    if (!path) return nullptr;
    GAMEFILE_OpenArchive(GAMEFILE_CLOSEARCHIVE);
    return SHAPE_tryload(path, 0);
}

SHAPEFILE* load_team_file(int kind, const char* format, int team) {
    char name[16];
    std::snprintf(name, sizeof name, format, team);
    GAMEFILE_OpenArchive(kind);
    return SHAPE_tryload(name, 0);
}

// An archive read whole, its entries taken from memory: one file request for
// all the teams instead of one a team.
struct WholeArchive {
    uint8_t* data = nullptr;
    int size = 0;
};

// The archive is opened just to learn its path, which is copied before the archive is closed and
// the same file is read as plain bytes. A failed open, a path that does not fit or a failed read
// leaves data null, which sends entry_file to the archive itself.
WholeArchive load_whole(int kind) {
    WholeArchive a;
    char path[GAMEFILE_PATHSIZE];
    const char* current = GAMEFILE_OpenArchive(kind) ? FILE_archivename() : nullptr;
    if (!current || std::snprintf(path, sizeof path, "%s", current) >= int(sizeof path)) return a;
    GAMEFILE_OpenArchive(GAMEFILE_CLOSEARCHIVE);
    a.data = static_cast<uint8_t*>(FILE_tryloadwithsize(path, &a.size, 0));
    return a;
}

// Without the whole archive each entry is loaded on its own. With it, a name not found gives null
// at once, with no second try through the archive.
SHAPEFILE* entry_file(const WholeArchive& a, int kind, const char* format, int team) {
    if (!a.data) return load_team_file(kind, format, team);
    char name[16];
    std::snprintf(name, sizeof name, format, team);
    int offset = 0, size = 0;
    if (!BIG_findentryin(a.data, size_t(a.size), name, 0, &offset, &size)) return nullptr;
    return SHAPE_loadimage(name, a.data + offset, size_t(size), 0, 0);
}

SHAPE* shape_at(SHAPEFILE* file, int n) {
    return file && n >= 0 && n < SHAPE_count(file) ? SHAPE_get(file, n) : nullptr;
}

bool valid_team(int team) {
    return team >= 0 && team < LOGOS_TEAMS;
}

} // namespace

void LOGOS_Load() {
    LOGOS_Free();
    WholeArchive pogs = load_whole(LOGOS_POGARCHIVE);
    g.shared = entry_file(pogs, LOGOS_POGARCHIVE, "POG%02d.FSH", LOGOS_SHARED);
    if (!g.shared) std::fprintf(stderr, "LOGOS_Load - cannot load the shared pog file POG56.FSH\n");
    // Shape 25 goes to row 25 / 21 = 1, column 25 % 21 = 4; shape 40 lands at [1][19], so the last
    // cell stays null.
    for (int n = 0; n < LOGOS_SHAREDFRAMES; ++n) g.sharedTable[n / 21][n % 21] = shape_at(g.shared, n);
    bool custom[LOGOS_TEAMS];
    // Read once, since both archive passes, the user files and the choice of shapes below go by
    // it.
    for (int team = 0; team < LOGOS_TEAMS; ++team) custom[team] = custom_team(team);
    for (int team = 0; team < LOGOS_TEAMS; ++team)
        if (!custom[team]) g.pogFile[team] = entry_file(pogs, LOGOS_POGARCHIVE, "POG%02d.fsh", team);
    // The shape files stay in use after this, so none of them may lean on the archive's buffer.
    if (pogs.data) MEM_free(pogs.data);
    WholeArchive logos = load_whole(LOGOS_LOGOARCHIVE);
    for (int team = 0; team < LOGOS_TEAMS; ++team)
        if (!custom[team]) g.logoFile[team] = entry_file(logos, LOGOS_LOGOARCHIVE, "LOGO%02d.FSH", team);
    if (logos.data) MEM_free(logos.data);
    CUserFileMap map;
    bool mapped = false;
    for (int team = 0; team < LOGOS_TEAMS; ++team) {
        if (!custom[team]) continue;
        if (!mapped) {
            map.Init();
            mapped = true;
        }
        // A custom team shows its own pictures; a missing or unreadable one
        // leaves the picture empty, as a missing shipped file does.
        g.logoFile[team] = load_user_file(map, DB_GetCustomTeamSetting(team, LOGO_KEY));
        g.pogFile[team] = load_user_file(map, DB_GetCustomTeamSetting(team, POG_KEY));
    }
    for (int team = 0; team < LOGOS_TEAMS; ++team) {
        // A custom team's file gives its shape 0 for all five sizes; a shipped one gives shape n
        // for size n.
        for (int n = 0; n < LOGOS_SIZES; ++n) g.logo[team][n] = shape_at(g.logoFile[team], custom[team] ? 0 : n);
        g.pog[team] = shape_at(g.pogFile[team], 0);
    }
    g.loaded = true;
}

// Frees the files and resets the whole state, so a second call finds only nulls. LOGOS_Load starts
// with it, and shapes handed out earlier must not be used afterwards.
void LOGOS_Free() {
    for (int team = 0; team < LOGOS_TEAMS; ++team) {
        if (g.logoFile[team]) MEM_free(g.logoFile[team]);
        if (g.pogFile[team]) MEM_free(g.pogFile[team]);
    }
    if (g.shared) MEM_free(g.shared);
    g = State{};
}

int LOGOS_Loaded() {
    return g.loaded ? 1 : 0;
}

SHAPE* LOGOS_LogoShape(int team, int n) {
    return valid_team(team) && n >= 0 && n < LOGOS_SIZES ? g.logo[team][n] : nullptr;
}

SHAPE* LOGOS_PogShape(int team, int n) {
    if (team == LOGOS_SHARED) return n >= 0 && n < LOGOS_SHAREDFRAMES ? g.sharedTable[n / 21][n % 21] : nullptr;
    return valid_team(team) ? g.pog[team] : nullptr;
}

WINDOW* LOGOS_MakePicture(SHAPE* shape, float scale, bool keepCentre) {
    if (!shape || !(scale > 0)) return nullptr;
    // Sizes are cut, not rounded: width 50 at scale 0.25 gives 12, and width 3 gives 0, which
    // returns null.
    const int w = int(float(shape->width) * scale), h = int(float(shape->height) * scale);
    if (w <= 0 || h <= 0) return nullptr;
    WINDOW* window = WINDOW_create(w, h, 32, MEM_getdefaultflags());
    if (!window) return nullptr;
    WINDOW_set(window);
    WINDOW_clear(WINDOW_defaultdepth() == 8 ? 255 : 0);
    if (scale == 1.0f) {
        SHAPE_drawkeyed(shape, 0, 0);
        window->shape->centrex = shape->centrex;
        window->shape->centrey = shape->centrey;
    } else {
        SHAPE_drawfiltered(shape, 0, 0, w, h);
        // Without keepCentre the window keeps the centre WINDOW_create gave it; at scale 1 the
        // shape's centre is copied either way.
        if (keepCentre) {
            window->shape->centrex = int16_t(float(shape->centrex) * scale);
            window->shape->centrey = int16_t(float(shape->centrey) * scale);
        }
    }
    WINDOW_deselect();
    return window;
}

WINDOW* LOGOS_GetLogoShape(int team, float scale, int n) {
    WINDOW* window = LOGOS_MakePicture(LOGOS_LogoShape(team, n), scale, true);
    if (!window) return nullptr;
    // Faint edges go, and no colour is darker than 8, so nothing dark in a
    // logo reads as the key colour.
    for (int y = 0; y < window->height; ++y) {
        uint8_t* p = window->pixels + int64_t(y) * window->stride;
        for (int x = 0; x < window->width; ++x, p += 4) {
            // With alpha 5 the whole pixel becomes 0; an opaque 0, 3, 200 becomes 8, 8, 200.
            if (p[3] < 8) {
                std::memset(p, 0, 4);
                continue;
            }
            for (int c = 0; c < 3; ++c)
                if (p[c] < 8) p[c] = 8;
        }
    }
    return window;
}

WINDOW* LOGOS_GetLogo(int team, float scale) {
    return LOGOS_GetLogoShape(team, scale, 4);
}

WINDOW* LOGOS_GetPog(int team, float scale, int n) {
    return LOGOS_MakePicture(LOGOS_PogShape(team, n), scale, false);
}

// Works without LOGOS_Load and leaves the table alone. The file can be freed right after, because
// the window holds the drawn pixels; unlike LOGOS_GetLogoShape, it does not touch up faint edges
// or dark colours.
WINDOW* LOGOS_LoadLogo(int team, float scale) {
    if (!valid_team(team)) return nullptr;
    SHAPEFILE* file = load_team_file(LOGOS_LOGOARCHIVE, "LOGO%02d.FSH", team);
    WINDOW* window = LOGOS_MakePicture(shape_at(file, 4), scale, true);
    if (file) MEM_free(file);
    return window;
}

WINDOW* LOGOS_LoadUserPicture(int key, float scale) {
    CUserFileMap map;
    map.Init();
    SHAPEFILE* file = load_user_file(map, key);
    WINDOW* window = LOGOS_MakePicture(shape_at(file, 0), scale, true);
    if (file) MEM_free(file);
    return window;
}

// Team 0 stands for all teams here, so the table must be loaded first.
int LOGOS_GetLogoWidth() {
    SHAPE* s = LOGOS_LogoShape(0, 4);
    return s ? s->width : 0;
}

int LOGOS_GetLogoHeight() {
    SHAPE* s = LOGOS_LogoShape(0, 4);
    return s ? s->height : 0;
}
