// The in-game settings: a list of three pages (game play, render details,
// sound) whose controls change the settings record and the running match at
// once; the store is written when the program ends, as for every setting.
// And the user-profile menu that leads to the challenge points.
#include "arena/camera/camman.h"
#include "arena/render/detail.h"
#include "arena/render/setup.h"
#include "frontend/grover/grover.h"
#include "frontend/ingame/screens.h"
#include "frontend/ingame/screens/listmenu.h"
#include "frontend/menu/kit.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "shell/text/text.h"
#include "sound/game/aud.h"

#include <algorithm>

namespace {

constexpr int kPanelX = 30, kPanelY = 35, kPanelW = 580, kPanelH = 410;
// Bounds the arrays in OpenPage, so it must be at least the line count of the longest page, which
// is the first with nine.
constexpr int kLines = 9;

// The order matters: is_detail and is_volume test ranges, so the four detail fields and the five
// volume fields must stay together.
enum Field : int {
    F_CAMERA, F_AUTOZOOM, F_BREAKAWAY, F_ONPLAYCAMS, F_NAMES, F_CLOCK, F_MOMENTUM, F_SHOTMETER, F_PUCKSHADOW,
    F_ONPLAYPLAYER, F_OFFPLAYPLAYER, F_ONPLAYARENA, F_OFFPLAYARENA, F_MUSIC, F_SOUND, F_CROWD, F_PBP, F_RINK,
    F_COLOUR,
};

// A page line: its label, its field, and for a choice its texts (none: a slider).
struct Line {
    int label;
    Field field;
    const int* texts;
    // Number of positions, from 0 to count - 1, for sliders as well as choices.
    int count;
};
// Indexed by the stored value, so text 58 stands for 0 and 57 for 1.
const int kOffOn[2] = {58, 57};
const int kCameraTexts[5] = {851, 415, 414, 856, 420};
const int kNameTexts[4] = {109, 360, 696, 697};
const Line kPage0[] = {
    {412, F_CAMERA, kCameraTexts, 5}, {795, F_AUTOZOOM, kOffOn, 2}, {974, F_BREAKAWAY, kOffOn, 2},
    {1042, F_ONPLAYCAMS, nullptr, 5}, {796, F_NAMES, kNameTexts, 4}, {636, F_CLOCK, kOffOn, 2},
    {983, F_MOMENTUM, kOffOn, 2},     {747, F_SHOTMETER, kOffOn, 2},  {540, F_PUCKSHADOW, kOffOn, 2},
};
const Line kPage1[] = {
    {699, F_ONPLAYPLAYER, nullptr, 16}, {700, F_OFFPLAYPLAYER, nullptr, 16},
    {701, F_ONPLAYARENA, nullptr, 16},  {702, F_OFFPLAYARENA, nullptr, 16},
};
const Line kPage2[] = {
    {59, F_MUSIC, nullptr, 11}, {60, F_SOUND, nullptr, 11}, {61, F_CROWD, nullptr, 11},
    {709, F_PBP, nullptr, 11},  {965, F_RINK, nullptr, 11}, {710, F_COLOUR, kOffOn, 2},
};
struct Page {
    const Line* lines;
    int count, title, labelWidth, valueWidth;
};
// The line counts are written by hand and must match the arrays above; on_line and
// GMOpenSettingsPage index by them.
const Page kPages[3] = {{kPage0, 9, 766, 205, 150}, {kPage1, 4, 765, 230, 125}, {kPage2, 6, 764, 205, 150}};

// The open page: its lines' choice texts and last values.
struct OpenPage {
    int page;
    const char* texts[kLines][5];
    // The position last applied for a line, which lets on_line ignore events that leave the
    // control where it was.
    int values[kLines];
};
OpenPage g_open;

bool special_match() {
    return GMGetPauseState().specialMatch != 0;
}
bool shootout() {
    return gGameSetup.setup.gameMode == 3;
}

// Returns a reference, so position_of reads and apply writes through one mapping. A new field
// without a case here would land on the colour setting.
int32_t& stored(Field f) {
    GameSettings& s = gGameSettings;
    switch (f) {
    case F_CAMERA: return s.camera;
    case F_AUTOZOOM: return s.autoZoom;
    case F_BREAKAWAY: return s.breakawayCamera;
    case F_ONPLAYCAMS: return s.onplayCams;
    case F_NAMES: return s.names;
    case F_CLOCK: return s.clock;
    case F_MOMENTUM: return s.momentum;
    case F_SHOTMETER: return s.shotMeter;
    case F_PUCKSHADOW: return s.puckShadow;
    case F_ONPLAYPLAYER: return s.onplayPlayer;
    case F_OFFPLAYPLAYER: return s.offplayPlayer;
    case F_ONPLAYARENA: return s.onplayArena;
    case F_OFFPLAYARENA: return s.offplayArena;
    case F_MUSIC: return s.musicVolume;
    case F_SOUND: return s.soundVolume;
    case F_CROWD: return s.crowdVolume;
    case F_PBP: return s.pbpVolume;
    case F_RINK: return s.rinkSpeechVolume;
    default: return s.colour;
    }
}

bool is_detail(Field f) {
    return f >= F_ONPLAYPLAYER && f <= F_OFFPLAYARENA;
}
bool is_volume(Field f) {
    return f >= F_MUSIC && f <= F_RINK;
}

// The control's position for the stored value, and back.
int position_of(Field f, int max) {
    const int v = stored(f);
    if (f == F_CAMERA) return MenuChoiceFromCameraId(v);
    // Sixteen steps of 17 cover 0 to 255: a stored 100 shows as position 5, which apply would
    // write back as 85.
    if (is_detail(f)) return std::clamp(v, 0, 255) / 17;
    // Rounds to the nearest ten: 74 gives position 7 and 75 gives 8.
    if (is_volume(f)) return std::clamp((v + 5) / 10, 0, 10);
    return std::clamp(v, 0, max);
}

// Turns the position into the stored unit, records it, then passes it to the running match. Detail
// position 7 becomes 119 and volume position 7 becomes 70.
void apply(Field f, int position) {
    int value = position;
    if (f == F_CAMERA) value = CameraIdFromMenuChoice(position);
    if (is_detail(f)) value = position * 17;
    if (is_volume(f)) value = position * 10;
    stored(f) = value;
    gGameSettings.settingsChanged = 1;
    switch (f) {
    case F_CAMERA: CAMMAN_RequestCamera(value); break;
    case F_PUCKSHADOW: gArenaDetails.puckShadow = value; break;
    case F_ONPLAYPLAYER: gDetailLevels.onplayPlayer = value; break;
    case F_OFFPLAYPLAYER: gDetailLevels.offplayPlayer = value; break;
    case F_ONPLAYARENA: gDetailLevels.onplayArena = value; break;
    case F_OFFPLAYARENA: gDetailLevels.offplayArena = value; break;
    case F_MUSIC: AUD_StreamSetVolume(2, value); break;
    // Scales percent to a range ending at 127; 70 becomes 88, as the division drops the fraction.
    case F_SOUND: AUD_SetModuleVar(2, value * 127 / 100); break;
    case F_CROWD:
        AUD_SetModuleVar(0, value * 127 / 100);
        AUD_SetModuleVar(1, value * 127 / 100);
        break;
    case F_PBP: AUD_StreamSetVolume(0, value); break;
    case F_RINK: AUD_StreamSetVolume(1, value); break;
    // The other fields need no push from here; storing them is the whole change.
    default: break;
    }
    if (FELOG_On()) FELOG_Line("gm setting %d %d", int(f), value);
}

// Greyed and fixed in the shootout or a special match.
bool fixed(Field f) {
    switch (f) {
    case F_AUTOZOOM:
    case F_CLOCK:
    case F_MOMENTUM: return shootout();
    case F_BREAKAWAY: return special_match();
    case F_ONPLAYCAMS: return special_match() || shootout();
    default: return false;
    }
}

// Asks for the close and names the settings menu as what comes next. The menu is requested in
// page_gone, after the panel has gone.
void leave_page() {
    GMRequestClose(0);
    GMSetFollowUp(GMOpenSettingsMenu, 0, 0, 0, 0);
}

int on_done(MenuItem*, int event) {
    if (event != GME_ACTIVATE && event != GME_BACK) return 0;
    leave_page();
    return 1;
}

int on_line(MenuItem* item, int event) {
    MenuItem* items = GMGetScreenItems(0);
    const int line = items ? int(item - items) - 1 : -1;
    const Page& page = kPages[g_open.page];
    if (line < 0 || line >= page.count) return 0;
    // Without a pointer, activating a line leaves the page. With one, the activation may have
    // moved the control, so it goes on to the value check.
    if (event == GME_BACK || (event == GME_ACTIVATE && !GMIsPointerMode())) {
        leave_page();
        return 1;
    }
    if (event == GME_LEFT || event == GME_RIGHT || event == GME_DRAG || event == GME_ACTIVATE ||
        event == GME_CAPTUREMOVE || event == GME_CAPTUREEND) {
        const int value = GMGetValue(item);
        // Dragging sends events without a change of position; comparing first keeps apply from
        // repeating camera requests and volume calls.
        if (value != g_open.values[line]) {
            g_open.values[line] = value;
            apply(page.lines[line].field, value);
        }
    }
    return 0;
}

void close_screen(MenuTaskRecord*) {
    GMCloseScreen(0);
}

// Waits for the final code, frees the panel's screen, and then asks for the follow-up set by
// leave_page. GMOpenSettingsPage refuses to open while side 0 still has items, so the order
// counts.
void page_gone(int code) {
    if (code != GROVER_GONE) return;
    GMFreeScreenPanel0(code);
    GMRequestFollowUp(0);
}

int on_settings_entry(MenuItem* item, int event) {
    if (event != GME_ACTIVATE) return 0;
    const int id = GMListEntryId(item);
    // Entries 1 to 3 open pages 0 to 2; entry 0 has no page.
    if (id >= 1 && id <= 3) GMNextScreen(0, GMOpenSettingsPage, id - 1, 0, 0);
    return 0;
}

int on_profile_entry(MenuItem* item, int event) {
    if (event == GME_ACTIVATE && GMListEntryId(item) == 0) GMNextScreen(0, GMOpenChallengeScreen, 0, 0, 0);
    return 0;
}

} // namespace

// The shootout drops entry 0 and uses another title. The remaining ids are the same in both forms,
// so on_settings_entry needs no special case.
void GMOpenSettingsMenu(MenuTaskRecord*) {
    const bool so = shootout();
    GMBeginListMenu(TXT_Get(0, so ? 69 : 763), 0, nullptr, 0, 0, so ? 3 : 4, 1, on_settings_entry);
    if (!so) GMAddListEntry(0, TXT_Get(0, 367), 0);
    GMAddListEntry(1, TXT_Get(0, 766), 0);
    GMAddListEntry(2, TXT_Get(0, 765), 0);
    GMAddListEntry(3, TXT_Get(0, 764), 0);
    if (!so) GMGreyListEntry(0);
    GMEndListMenu();
}

// Builds one page from its kPages row: the window, a control per line and the closing button. Does
// nothing if side 0 already has a screen or the items cannot be had.
void GMOpenSettingsPage(int, int pageNumber, int, int) {
    if (GMGetScreenItems(0)) return;
    const int p = std::clamp(pageNumber, 0, 2);
    const Page& page = kPages[p];
    // Window plus lines plus button: the nine-line page needs 11 items.
    const int total = page.count + 2;
    MenuItem* items = GMNewItems(total, "SETTINGSPAGE");
    if (!items) return;
    g_open = OpenPage{};
    g_open.page = p;
    GMInitWindow(&items[0], 0, 0, kPanelW, kPanelH, TXT_Get(0, page.title), nullptr, 0, 0, 0);
    for (int i = 0; i < page.count; ++i) {
        const Line& line = page.lines[i];
        MenuItem* item = &items[1 + i];
        // Rows are 22 apart, so the ninth sits at 226, above the button at 285.
        const int y = 50 + 22 * i;
        const int max = line.count - 1;
        const int position = position_of(line.field, max);
        // Recorded in control units, not stored units, because on_line compares it with
        // GMGetValue.
        g_open.values[i] = position;
        if (line.texts) {
            for (int c = 0; c < line.count; ++c) g_open.texts[i][c] = TXT_Get(0, line.texts[c]);
            GMInitChoiceEx(item, 20, y, 0, TXT_Get(0, line.label), page.labelWidth, 0, g_open.texts[i], line.count,
                           position, page.valueWidth, on_line);
        } else {
            GMInitSlider(item, 20, y, 0, TXT_Get(0, line.label), page.labelWidth, 0, page.valueWidth, line.count,
                         position, on_line);
        }
        if (fixed(line.field)) GMGreyItem(item);
    }
    MenuItem* done = &items[total - 1];
    GMInitButton(done, 195, 285, 300, 20, TXT_Get(0, 334), 0, 0, on_done);
    // Starts at item 1 to leave the window out, and counts one extra to take in the button.
    GMLinkColumn(&items[1], page.count + 1, 1);
    // Focus goes to the first line that is not greyed, or to the button if there is none.
    MenuItem* focus = done;
    for (int i = 0; i < page.count; ++i)
        if (items[1 + i].flags & GMF_ENABLED) {
            focus = &items[1 + i];
            break;
        }
    MenuTaskRecord close{0, 0, 0, 0};
    GMSetCloseHandler(close_screen, &close);
    GMSetInputHandler(GMInputHandler);
    GMOpenScreen(items, total, 0);
    GMSetFocus(focus, 0);
    GMMarkDirtyTree(items, total);
    GMAttachPanel(0, GROVER_OpenPanel(kPanelX, kPanelY, kPanelW, kPanelH, GMDrawPanel, nullptr, nullptr, page_gone,
                                      0, GROVER_KIND_WINDOW, 1.0f, 0));
}

void GMProfileMenu(MenuTaskRecord*) {
    GMBeginListMenu(TXT_Get(0, 992), 0, nullptr, 0, 0, 1, 1, on_profile_entry);
    GMAddListEntry(0, TXT_Get(0, 985), 0);
    GMEndListMenu();
}
