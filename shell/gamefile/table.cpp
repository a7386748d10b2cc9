// The game's folders, archives and numbered files.
#include "shell/gamefile/gamefile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The position is the folder number, which kArchives, the enum below and the row locations all
// use, so the order is fixed.
const GameFolder kFolders[GAMEFILE_FOLDERS] = {
    {".", 0},        {"DB", 0},      {"USER", 0},    {"GAMEDATA", 1}, {"VIDEO", 1},    {"GUI", 1},
    {"UGI", 1},      {"LOCSPCH", 1}, {"RINKSPCH", 1}, {"FEAUDIO", 1}, {"FEFLUFF", 1},  {"PBP", 1},
    {"COLOUR", 1},   {"PHOTOS", 1},  {"REQUIRED", 0}, {"KRVCARDS", 1}, {"DITTIES", 1}, {"LAY", 1},
};

// Slot 0 is a filler so that a kind indexes the array directly: kind 12 is REQUIRED.VIV in folder
// 14.
const GameArchive kArchives[GAMEFILE_ARCHIVES + 1] = {
    {nullptr, 0},           {"BG.VIV", 5},       {"LAY.VIV", 17},    {"TEAMLOGO.VIV", 5}, {"TEAMPOG.VIV", 5},
    {"MISC.VIV", 5},        {"CUSTJERS.VIV", 5}, {"UGIALL.VIV", 6},  {"UGIFONT.VIV", 6},  {"UGIFACE.VIV", 6},
    {"UGITEAM.VIV", 6},     {"VFLUFF.VIV", 10},  {"REQUIRED.VIV", 14}, {"FONT.VIV", 14},  {"POTATO.VIV", 10},
    {"AUDGAME.VIV", 14},    {"DITTIES.VIV", 16}, {"SFX.VIV", 14},
};

// Folders by number and archives by kind, as locations.
enum : int {
    // These must match the positions in kFolders; 14 has to stay the slot of "REQUIRED".
    BASE = 0, USERDIR = 2, GAMEDATA = 3, VIDEO = 4, GUI = 5, LOCSPCH = 7, RINKSPCH = 8, FEAUDIO = 9, FEFLUFF = 10,
    PBP = 11, PHOTOS = 13, REQUIRED = 14, KRVCARDS = 15, DITTIES = 16,
    A = GAMEFILE_ARCHIVEBASE,
    // Archive locations start above the folder numbers, so one integer tells both apart: MISC_VIV
    // is 18 + 5 = 23, kind 5 in kArchives.
    MISC_VIV = A + 5, CUSTJERS_VIV = A + 6, UGIALL_VIV = A + 7, UGIFONT_VIV = A + 8, VFLUFF_VIV = A + 11,
    REQUIRED_VIV = A + 12, FONT_VIV = A + 13, POTATO_VIV = A + 14, SFX_VIV = A + 17,
};

// A row's number is just the order of the add calls. Inserting, removing or moving a name shifts
// every later row, so doubled names must stay too. The calls fill exactly the 302 slots (rows
// 0-301); one more name needs a larger GAMEFILE_ROWS.
struct Table {
    GameFileRow rows[GAMEFILE_ROWS];
    int n = 0;
    void add(const char* name, int location) {
        GameFileRow& r = rows[n];
        r.id = n;
        std::memset(r.name, 0, sizeof r.name);
        // At most 15 characters are copied, which leaves the last zero from the memset as
        // terminator. "gamesmall_$.ffn" and "controllers.fsh" use all 15.
        std::memcpy(r.name, name, std::min(std::strlen(name), sizeof r.name - 1));
        r.location = location;
        ++n;
    }
    void add(std::initializer_list<const char*> names, int location) {
        for (const char* name : names) add(name, location);
    }

    Table() {
        char name[32];
        // Location 18 is neither a folder (0-17) nor an archive: 18 - 18 gives kind 0, for which
        // GAMEFILE_Archive returns null.
        add("x", 18);
        add({"small_$.FFN", "standard_$.FFN", "standard_$.FFN", "title_$.FFN"}, FONT_VIV);
        add({"btnshape.fsh", "btnframe.fsh", "btnnavi.fsh", "cursor.fsh", "btnextra.fsh", "controllers.fsh",
             "loading.fsh"},
            REQUIRED_VIV);
        add({"cardbook.viv", "scard.viv", "cardbig.viv", "lcard.viv"}, KRVCARDS);
        add({"fe_home.fsh", "fe_away.fsh", "fe_logos.fsh", "pogmask.fsh", "logo_gs.fsh", "logo_gl.fsh"},
            CUSTJERS_VIV);
        // Rows 22-36, row = i - 58: "0080.FSH" is row 22.
        for (int i = 80; i <= 94; ++i) {
            std::snprintf(name, sizeof name, "%04d.FSH", i % 10000);
            add(name, CUSTJERS_VIV);
        }
        // Rows 37-78, row = i - 63: "tbar_100.FSH" is row 37.
        for (int i = 100; i <= 141; ++i) {
            std::snprintf(name, sizeof name, "tbar_%03d.FSH", i % 1000);
            add(name, CUSTJERS_VIV);
        }
        // Rows 79-186, two per team: row = 79 + 2 x team + d. Team 5 with d 1 is "crt0051.FSH",
        // row 90.
        for (int team = 0; team <= 53; ++team)
            for (int d = 0; d <= 1; ++d) {
                std::snprintf(name, sizeof name, "crt0%02d%d.FSH", team % 100, d % 10);
                add(name, CUSTJERS_VIV);
            }
        add({"ig_away.FSH", "ig_home.FSH", "ig_team.FSH"}, CUSTJERS_VIV);
        add("logoimp.FSH", MISC_VIV);
        add({"facegui0.FSH", "asian.FSH", "black1.FSH", "black2.FSH", "olive1.FSH", "olive2.FSH", "white1.FSH",
             "white2.FSH", "white3.FSH", "ball.FSH", "hair.FSH"},
            POTATO_VIV);
        // Rows 202-231, five texts in six languages each: row = 202 + 6 x text + language, so
        // GAMETEXT.GER is 202 + 6 + 2 = 210. French is FRA in the first two texts and FRE in the
        // others, so the ending does not follow from the language alone.
        add({"FRONT.ENG", "FRONT.SWE", "FRONT.GER", "FRONT.FIN", "FRONT.FRA", "FRONT.CZE",
             "GAMETEXT.ENG", "GAMETEXT.SWE", "GAMETEXT.GER", "GAMETEXT.FIN", "GAMETEXT.FRA", "GAMETEXT.CZE",
             "HINTTEXT.ENG", "HINTTEXT.SWE", "HINTTEXT.GER", "HINTTEXT.FIN", "HINTTEXT.FRE", "HINTTEXT.CZE",
             "TASKTEXT.ENG", "TASKTEXT.SWE", "TASKTEXT.GER", "TASKTEXT.FIN", "TASKTEXT.FRE", "TASKTEXT.CZE",
             "CARDTEXT.ENG", "CARDTEXT.SWE", "CARDTEXT.GER", "CARDTEXT.FIN", "CARDTEXT.FRE", "CARDTEXT.CZE"},
            REQUIRED);
        add("JERSEYS.VIV", GUI);
        add("GAMEDATA.TMP", BASE);
        add("AUDRINKE.BIG", RINKSPCH);
        add({"AUDPBPE.BIG", "AUDPBPG.BIG"}, PBP);
        add({"SWEDISH.BIG", "FRENCH.BIG", "CZECH.BIG", "FINNISH.BIG"}, LOCSPCH);
        // Six rows (241-246) share one name and place; each still takes its own number.
        for (int i = 0; i < 6; ++i) add("MENU1.ASF", FEAUDIO);
        add("DITTIES.VIV", DITTIES);
        add({"CROWDS.AST", "CAMERAAM.AST", "CROWDS_LOW.AST", "AMB_LOW.AST"}, REQUIRED);
        add("FEBANK.ABK", SFX_VIV);
        add({"SPHOTO.VIV", "BPHOTO.VIV"}, PHOTOS);
        add({"SCHED_S.DAT", "SCHED_M.DAT", "STRAT.FSH", "STRTANIM.TXT", "TWTREE.FSH", "AWARDS.FSH", "HOTSPOT.FSH"},
            MISC_VIV);
        add({"KRVINT.MAD", "QVRORURU.MAD", "XSELL.MAD"}, VIDEO);
        add("CITIES.FSH", VFLUFF_VIV);
        add({"DRILL.BIN", "anims.viv", "CREATE.VIV", "ARENA.VIV", "AICONS.VIV", "FACES01.VIV", "MASKS.VIV",
             "players.viv", "crowd.viv", "ARENAPC.VIV", "stories.viv", "scdata.sbk", "UNIFORMS.VIV"},
            GAMEDATA);
        // POTATO.VIV here is the archive file itself in folder 10, while rows 191-201 are entries
        // inside it.
        add({"CITYSHOT.VIV", "BGPHOTO.VIV", "CREDITS.VIV", "BIGBNR.VIV", "POTATO.VIV"}, FEFLUFF);
        add({"gamesmall_$.ffn", "gamelarge_$.ffn", "gamehuge_$.ffn", "gamechat_$.ffn"}, UGIFONT_VIV);
        add({"ovmouse.fsh", "common.fsh", "common4.fsh", "common5.fsh", "ovconset.fsh", "cardbook.fsh",
             "ovfaces.fsh", "replay.fsh", "network.fsh"},
            UGIALL_VIV);
        add("PSTATS.PC", FEFLUFF);
        add("USER.LOG", USERDIR);
        add({"GOALIE.UGG", "PLAYER.UGG", "TEAM.UGG"}, REQUIRED);
    }
};

// Built on the first call, once even with several threads, so lookups work during static
// initialisation of other modules as well.
const Table& table() {
    static const Table t;
    return t;
}

} // namespace

const GameFolder* GAMEFILE_Folder(int folder) {
    return folder >= 0 && folder < GAMEFILE_FOLDERS ? &kFolders[folder] : nullptr;
}

// Takes a kind, not a location: subtract 18 from a row's location first. Kind 18, the closing one,
// gives null like 0.
const GameArchive* GAMEFILE_Archive(int kind) {
    return kind >= 1 && kind <= GAMEFILE_ARCHIVES ? &kArchives[kind] : nullptr;
}

const GameFileRow* GAMEFILE_Row(int row) {
    const Table& t = table();
    return row >= 0 && row < t.n ? &t.rows[row] : nullptr;
}
