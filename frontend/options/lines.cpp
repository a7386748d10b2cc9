// The five pages of the options dialog: each line's control, label, hint
// and the field of a working copy it edits, and the pages built as scroll
// lists of those lines.
#include "frontend/options/options.h"

#include "arena/render/device.h"
#include "frontend/menu/menu.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/items.h"
#include "frontend/widgets/scroll.h"
#include "frontend/widgets/slider.h"
#include "shell/league/db.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace {

using K = OptLineKind;

// Where a line's value lives.
enum class Src : uint8_t { Rules, Setting, Camera, Ai, Level, Resolution, None };

// Fixed part of one options line. What depends on the running game, such as greyness, presence or
// a shorter choice list, is laid over it by OPTIONS_Line, so code that needs those must ask there.
struct LineDef {
    K kind;
    // Values run from 0 to count - 1. Headings and buttons have 0, which count_of raises to 1.
    int count;
    int label, hint;
    Src src;
    int a;     // rules: first bit; setting: field offset; AI: field
    int width; // rules: bits
    int scale; // setting: stored = value x scale
    // Meant for two-value lines: reading turns any non-zero field into 0 and zero into 1, so a
    // wider field would lose its value.
    bool invert;
    // Points at an array that OPTIONS_LoadTexts fills in place, so the tables can hold the address
    // before any text exists.
    const char* const* texts;
};

// ---- Value texts ----

struct TextSet {
    const int* numbers;
    int count;
    // Seven slots match the longest list, T_RULES9. A longer list needs more room here.
    const char* texts[7];
};
constexpr int T_TOGGLE[] = {24, 23}, T_RULES7[] = {616, 124, 96}, T_RULES9[] = {96, 741, 742, 743, 1886, 1887, 142},
              T_RULES10[] = {901, 902}, T_CAMERA[] = {2194, 378, 377, 2237, 383}, T_NAMES[] = {2743, 49, 126, 162},
              T_DISPLAY8[] = {24, 2753, 2747}, T_QUALITY[] = {2753, 2750, 2747}, T_SPEAKER[] = {193, 195},
              T_DITTIES[] = {2059, 2060, 2061};
TextSet g_toggle{T_TOGGLE, 2, {}}, g_rules7{T_RULES7, 3, {}}, g_rules9{T_RULES9, 7, {}}, g_rules10{T_RULES10, 2, {}},
    g_camera{T_CAMERA, 5, {}}, g_names{T_NAMES, 4, {}}, g_display8{T_DISPLAY8, 3, {}}, g_quality{T_QUALITY, 3, {}},
    g_speaker{T_SPEAKER, 2, {}}, g_ditties{T_DITTIES, 3, {}};
// OPTIONS_LoadTexts walks this list, so a new set must be added here or its texts stay null.
TextSet* const kTextSets[] = {&g_toggle, &g_rules7,  &g_rules9,   &g_rules10, &g_camera,
                              &g_names,  &g_display8, &g_quality, &g_speaker, &g_ditties};
// The AI levels are shown as their numbers.
const char* const kLevels[4] = {"1", "2", "3", "4"};
// The entries point into the options state's resText and hold no text of their own. Only the first
// resCount are current.
const char* g_resLabels[OPTIONS_RESLINES] = {};
// Rules line 0's label: "%s: %d %s".
char g_periodLabel[96] = "";

// Expands to two initialisers, src and a, so the next number in a row is width. The field must be
// 32 bits wide, because setting() reads and writes it as int32_t.
#define SETTING(field) Src::Setting, int(offsetof(GameSettings, field))

// ---- The pages ----

const LineDef kRules[] = {
    {K::Spinner, 16, 1455, 1056, Src::Rules, 2, 4, 1, false, nullptr},
    {K::Spinner, 6, 94, 1057, Src::Rules, 6, 3, 1, false, nullptr},
    {K::Spinner, 4, 16, 1058, Src::Rules, 24, 2, 1, false, nullptr},
    {K::Toggle, 2, 17, 1059, Src::Rules, 9, 1, 1, false, g_toggle.texts},
    {K::Toggle, 2, 18, 1060, Src::Rules, 10, 1, 1, false, g_toggle.texts},
    {K::Toggle, 2, 19, 1061, Src::Rules, 11, 1, 1, false, g_toggle.texts},
    {K::Toggle, 2, 20, 1062, Src::Rules, 12, 1, 1, false, g_toggle.texts},
    {K::Choice, 3, 707, 1069, Src::Rules, 26, 2, 1, false, g_rules7.texts},
    {K::Choice, 3, 706, 1070, Src::Rules, 17, 2, 1, false, g_rules7.texts},
    {K::Choice, 7, 740, 1071, Src::Rules, 19, 3, 1, false, g_rules9.texts},
    {K::Toggle, 2, 900, 1072, Src::Rules, 23, 1, 1, false, g_rules10.texts},
};

// The computer-opponent page: line 0 the level, then the list of 25.
struct AiRow {
    int hint, field; // field -1: a heading
};
const AiRow kAiRows[25] = {{0, -1},    {2790, 18}, {0, -1},    {2261, 1},  {2262, 2},  {2263, 3},  {2264, 4},
                           {2819, 5},  {0, -1},    {2265, 6},  {2266, 7},  {2267, 8},  {2268, 9},  {2269, 10},
                           {0, -1},    {2270, 11}, {2271, 0},  {2272, 12}, {2273, 13}, {0, -1},    {2274, 14},
                           {2275, 15}, {2276, 16}, {2277, 17}, {2789, 19}};
constexpr int AI_VALUES = 8;

const LineDef kDisplay[] = {
    {K::Choice, 5, 266, 1080, Src::Camera, 0, 0, 1, false, g_camera.texts},
    {K::Toggle, 2, 1819, 1878, SETTING(autoZoom), 0, 1, false, g_toggle.texts},
    {K::Toggle, 2, 2547, 2548, SETTING(breakawayCamera), 0, 1, false, g_toggle.texts},
    {K::Spinner, 5, 2636, 2637, SETTING(onplayCams), 0, 1, false, nullptr},
    {K::Choice, 4, 1312, 1081, SETTING(names), 0, 1, false, g_names.texts},
    {K::Toggle, 2, 1008, 1079, SETTING(clock), 0, 1, false, g_toggle.texts},
    {K::Toggle, 2, 2645, 2259, SETTING(momentum), 0, 1, false, g_toggle.texts},
    {K::Toggle, 2, 1251, 1252, SETTING(shotMeter), 0, 1, false, g_toggle.texts},
    {K::Choice, 3, 22, 1066, Src::Rules, 13, 2, 1, false, g_display8.texts},
    {K::Toggle, 2, 745, 1067, Src::Rules, 15, 1, 1, false, g_toggle.texts},
    {K::Toggle, 2, 693, 1068, Src::Rules, 16, 1, 1, true, g_toggle.texts},
    {K::Toggle, 2, 663, 1088, SETTING(puckShadow), 0, 1, false, g_toggle.texts},
};

// Scale 17 spreads the 16 steps over 0 to 255, as 15 x 17 = 255.
const LineDef kDetails[] = {
    {K::Spinner, 16, 977, 1090, SETTING(onplayPlayer), 0, 17, false, nullptr},
    {K::Spinner, 16, 978, 1091, SETTING(offplayPlayer), 0, 17, false, nullptr},
    {K::Spinner, 16, 979, 1092, SETTING(onplayArena), 0, 17, false, nullptr},
    {K::Spinner, 16, 980, 1093, SETTING(offplayArena), 0, 17, false, nullptr},
    {K::Choice, OPTIONS_RESLINES, 1208, 1085, Src::Resolution, 0, 0, 1, false, g_resLabels},
};

const LineDef kSound[] = {
    {K::Spinner, 11, 52, 1094, SETTING(musicVolume), 0, 10, false, nullptr},
    {K::Spinner, 11, 51, 1095, SETTING(soundVolume), 0, 10, false, nullptr},
    {K::Spinner, 11, 53, 1096, SETTING(crowdVolume), 0, 10, false, nullptr},
    {K::Spinner, 11, 56, 1099, SETTING(pbpVolume), 0, 10, false, nullptr},
    {K::Spinner, 11, 55, 1098, SETTING(rinkSpeechVolume), 0, 10, false, nullptr},
    {K::Toggle, 2, 575, 1824, SETTING(colour), 0, 1, false, g_toggle.texts},
    {K::Choice, 3, 613, 1087, SETTING(audioQuality), 0, 1, false, g_quality.texts},
    {K::Toggle, 2, 1818, 1078, SETTING(speakerMode), 0, 1, false, g_speaker.texts},
    {K::Choice, 3, 2058, 2062, SETTING(ditties), 0, 1, false, g_ditties.texts},
    {K::Button, 0, 2077, 2078, Src::None, 0, 0, 1, false, nullptr},
};

#undef SETTING

// Controls sit at x 0 of their row and captions reach CAPTION to the left, which is why headings
// start at -CAPTION. With LIST_X at 240 the captions begin at 20.
constexpr int LINE_STEP = 34, LIST_X = 240, LIST_Y = 70, LIST_W = 340, CAPTION = 220, CONTROL_W = 200;
constexpr int32_t ROW_TAG = 0x4F500000;

// Does not test for null, so callers make sure first that OPTIONS_State() gives a state.
OptionsState& S() {
    return *OPTIONS_State();
}
bool league_open() {
    return gDbTables.leagueSettings && gDbTables.leagueCount > 0;
}

// Line n of a page as its definition; the AI page's lines made up.
LineDef def(int tab, int line) {
    // The line indexes the tables unchecked; callers keep it below OPTIONS_LineCount(tab).
    switch (tab) {
    case OPT_TAB_RULES: return kRules[line];
    case OPT_TAB_DISPLAY: return kDisplay[line];
    case OPT_TAB_DETAILS: return kDetails[line];
    case OPT_TAB_SOUND: return kSound[line];
    default: break;
    }
    if (line == 0) return {K::Choice, 4, 583, 1049, Src::Level, 0, 0, 1, false, kLevels};
    const AiRow& r = kAiRows[line - 1];
    if (r.field < 0) return {K::Heading, 0, 0, 0, Src::None, 0, 0, 1, false, nullptr};
    return {K::Spinner, AI_VALUES, r.hint, r.hint, Src::Ai, r.field, 0, 1, false, nullptr};
}

// The order of the tests counts: S() may be dereferenced only once OPTIONS_State() is known to be
// non-null.
bool valid(int tab, int line) {
    return tab >= 0 && tab < OPTIONS_TABS && line >= 0 && line < OPTIONS_LineCount(tab) && OPTIONS_State() &&
           S().settings;
}

int32_t& setting(int offset) {
    return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(S().settings) + offset);
}

// Width 3 gives 7. Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
uint32_t field_mask(int width) {
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

// Asks OPTIONS_Line and not the table, so the overtime and resolution lines use their current
// counts. The minimum of 1 keeps the upper bound of the callers' std::clamp from falling below 0.
int count_of(int tab, int line) {
    const OptLineInfo info = OPTIONS_Line(tab, line);
    return std::max(info.count, 1);
}

// ---- The page items ----

struct PageItems {
    MenuItem* page;
    MenuItem* rows;   // the list's rows (the AI page: its 25)
    int lines[26];    // the line of each row
    int rowCount;
    MenuItem* level;  // the AI page's level choice
    MenuItem* list;   // the scroll list of the rows
    int shown;        // rows the list shows at once
};
// Borrowed pointers into the built pages. Once OPTIONS_ForgetPages has cleared them, lookups give
// null, and refilling or revealing a line touches no item.
PageItems g_pages[OPTIONS_TABS];

// Null for a line that was left out or a page not built. The tab must already be in range.
MenuItem* control_of(int tab, int line) {
    PageItems& p = g_pages[tab];
    if (tab == OPT_TAB_AI && line == 0) return p.level;
    for (int n = 0; n < p.rowCount; ++n)
        if (p.lines[n] == line) return &p.rows[n];
    return nullptr;
}

// The row an item belongs to (a slider's part hands in itself).
MenuItem* row_of(MenuItem* item) {
    // Looks at the item itself and at most three parents, stopping at the first one that carries
    // ROW_TAG.
    for (int up = 0; item && up < 4; ++up, item = item->parent)
        if ((item->userValue & 0xFFFF0000) == ROW_TAG) return item;
    return nullptr;
}

// Shared callback of the controls. It finds the line from the row's userValue, reads the control's
// new position and hands it to OPTIONS_ApplyLine.
int line_changed(MenuItem* item, int event) {
    MenuItem* row = row_of(item);
    if (!row || !OPTIONS_State()) return 0;
    const int tab = row->userValue >> 8 & 0xFF, line = row->userValue & 0xFF;
    const OptLineInfo info = OPTIONS_Line(tab, line);
    // Greyness is worked out afresh, so a line that became grey after its page was built takes no
    // more changes.
    if (info.grey) return 0;
    // Stays -1 for events that do not settle a value, and then nothing is applied.
    int value = -1;
    switch (info.kind) {
    case K::Spinner:
        // Applied when the arrows step it, the thumb is let go or dragged.
        if (event == ITEM_ACTIVATED || event == ITEM_CHOSEN || event == ITEM_REPEAT || event == ITEM_DRAG)
            value = SLD_GetPosition(row);
        break;
    case K::Choice:
    case K::Toggle:
        if (event == ITEM_CHOSEN) value = LDR_GetIndex(row);
        break;
    case K::Button:
        // A button has no value, so it queues its task and leaves before the comparison below.
        if (event == ITEM_CHOSEN) MENU_AddTask(TUNES_Enter, 0);
        return 0;
    default: return 0;
    }
    // An unchanged position is not applied, so it neither marks the options as changed nor rounds
    // the stored number: a volume of 75 reads as 7, and an event still at 7 leaves the 75 alone.
    if (value >= 0 && value != OPTIONS_LineValue(tab, line)) OPTIONS_ApplyLine(tab, line, value);
    return 0;
}

// Builds the control for one line at height y. Count and greyness come from OPTIONS_Line; the
// texts and the value's source come from the definition.
void make_control(MenuItem* row, int tab, int line, int y) {
    const OptLineInfo info = OPTIONS_Line(tab, line);
    const LineDef d = def(tab, line);
    const char* label = info.label ? WIDGETS_Front(info.label) : "";
    if (tab == OPT_TAB_RULES && line == 0) label = g_periodLabel;
    const int value = OPTIONS_LineValue(tab, line);
    switch (info.kind) {
    case K::Spinner:
        SLD_MakeValue(row, 0, y, CONTROL_W, info.count, value, label, CAPTION, line_changed);
        SLD_SetHints(row, info.hint);
        // The default belongs to the current level, so OPTIONS_RefillPage has to set it again when
        // the level changes.
        if (d.src == Src::Ai) SLD_SetDefault(row, AIOPT_GetDefault(d.a, S().level));
        if (info.grey) SLD_Disable(row);
        break;
    case K::Choice:
        LDR_Make(row, d.texts, label, CAPTION, info.count, 0, value, 2, 0, 0, y, line_changed);
        LDR_SetHints(row, info.hint, info.hint, info.hint);
        if (info.grey) LDR_Disable(row);
        break;
    case K::Toggle:
        TGL_Make(row, d.texts, value, label, CAPTION, 0, 0, y, line_changed);
        ITEM_SetHintId(row, info.hint);
        if (info.grey) TGL_Disable(row);
        break;
    case K::Button:
        BTN_MakeText(row, -CAPTION, y + 6, label, 1, line_changed);
        ITEM_SetHint(row, WIDGETS_Front(info.hint));
        break;
    case K::Heading:
        ITEM_MakeRect(row, -CAPTION, y + 16, 0, CAPTION + CONTROL_W, 2, 0xFF8090C0u, 0, 0, nullptr);
        // A heading is just a thin bar across caption and control, so it must not take the pointer
        // or the focus.
        row->flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
        break;
    }
    row->userValue = ROW_TAG | tab << 8 | line;
}

void format_period_label() {
    // Stored values 0 to 15 stand for 5 to 20 minutes. The rules pointer is tested here because
    // OPTIONS_LineValue reads through it.
    const int minutes = OPTIONS_State() && S().rules ? OPTIONS_LineValue(OPT_TAB_RULES, 0) + 5 : 5;
    std::snprintf(g_periodLabel, sizeof g_periodLabel, "%s: %d %s", WIDGETS_Front(1455), minutes, WIDGETS_Front(421));
}

// Collects the present lines first, then builds one row for each, so rows close up over absent
// lines.
void build_list(MenuItem* list, int tab, int first, int last, int y, int shown) {
    PageItems& p = g_pages[tab];
    int lines[26], count = 0;
    for (int line = first; line <= last; ++line)
        if (OPTIONS_Line(tab, line).present) lines[count++] = line;
    p.rows = MENU_AllocItems(count, 0);
    // If the allocation fails the page gets an empty list, and the loop below never touches the
    // null rows.
    p.rowCount = p.rows ? count : 0;
    for (int n = 0; n < p.rowCount; ++n) {
        p.lines[n] = lines[n];
        make_control(&p.rows[n], tab, lines[n], n * LINE_STEP);
    }
    SCL_Make(list, p.rows, p.rowCount, LIST_X, y, LIST_W, shown * LINE_STEP, 1, shown);
    p.list = list;
    p.shown = shown;
}

} // namespace

// Call it before OPTIONS_BuildPages, which takes the resolution count and the period label from
// here. A null supported asks the render driver. The texts are loaded even without an options
// state; only the resolutions need one.
void OPTIONS_LoadTexts(bool (*supported)(int mode)) {
    for (TextSet* t : kTextSets)
        for (int n = 0; n < t->count; ++n) t->texts[n] = WIDGETS_Front(t->numbers[n]);
    format_period_label();
    OptionsState* s = OPTIONS_State();
    if (!s || !s->resText) return;
    s->resCount = 0;
    for (int mode = 0; mode < OPTIONS_RESLINES; ++mode) {
        if (!(supported ? supported(mode) : RMIsModeSupported(mode))) continue;
        // Each label has a 20-byte slot, so resText must hold 20 x OPTIONS_RESLINES bytes. Slots
        // are packed by supported mode, not by mode number.
        char* text = s->resText + 20 * s->resCount;
        std::snprintf(text, 20, "%d x %d", RMGetModeWidth(mode), RMGetModeHeight(mode));
        // Maps the list position back to the mode. If modes 0, 2 and 3 are supported, position 1
        // means mode 2.
        s->resModes[s->resCount] = mode;
        g_resLabels[s->resCount++] = text;
    }
    // No supported mode: the first one still has a line to show.
    if (s->resCount == 0) {
        std::snprintf(s->resText, 20, "%d x %d", RMGetModeWidth(0), RMGetModeHeight(0));
        s->resModes[0] = 0;
        g_resLabels[0] = s->resText;
        s->resCount = 1;
    }
}

const char* OPTIONS_ResolutionText(int n) {
    OptionsState* s = OPTIONS_State();
    return s && n >= 0 && n < s->resCount ? g_resLabels[n] : "";
}

// Must agree with the page tables and the tab numbering; the AI page's 26 are the level plus
// kAiRows. A bad tab gives 0, so each range test against it fails.
int OPTIONS_LineCount(int tab) {
    static const int counts[OPTIONS_TABS] = {11, 26, 12, 5, 10};
    return tab >= 0 && tab < OPTIONS_TABS ? counts[tab] : 0;
}

// Five choices drop the last two texts of g_rules9. This happens only in game modes 5 to 7 during
// playoffs, which an open league decides by a flag in its settings and otherwise the set-up's
// playoff round.
int OPTIONS_OvertimeChoices() {
    const int mode = gGameSettings.gameMode;
    if (mode < 5 || mode > 7) return 7;
    const bool playoffs = league_open() ? (DB_Get32(gDbTables.leagueSettings, 36) & 0x20) != 0
                                        : gGameSetup.setup.playoffRound > 1;
    return playoffs ? 5 : 7;
}

// Lays the present state of the game over the fixed definition. Building, reading, applying and
// events all ask here again, and nothing is cached. It must not call OPTIONS_LineValue, which
// comes back here through count_of. A bad tab or line gives a grey, absent heading.
OptLineInfo OPTIONS_Line(int tab, int line) {
    if (tab < 0 || tab >= OPTIONS_TABS || line < 0 || line >= OPTIONS_LineCount(tab))
        return {K::Heading, 0, 0, 0, true, false};
    const LineDef d = def(tab, line);
    OptLineInfo info{d.kind, d.count, d.label, d.hint, false, true};
    const int mode = OPTIONS_State() ? S().mode : 0;
    switch (tab) {
    case OPT_TAB_RULES:
        // The whole page is for looking only. Grey stops line_changed, but OPTIONS_ApplyLine does
        // not test it, so code can still set these lines.
        info.grey = true;
        if (line == 9) info.count = OPTIONS_OvertimeChoices();
        break;
    case OPT_TAB_AI:
        // Only the level can be worked by the user, and only in dialog mode 0 or 1 with no league
        // open. The sliders below it are grey; headings are left alone.
        if (line > 0)
            info.grey = d.kind != K::Heading;
        else
            info.grey = (mode != 0 && mode != 1) || league_open() ||
                        (mode == 4 && (gGameSetup.setup.flags & 8));
        break;
    case OPT_TAB_DISPLAY:
        // This tests the game's mode, while the next test uses the dialog's own mode; the two are
        // separate numbers. An absent line gets no row but can still be read and applied.
        if ((line == 9 || line == 10) && gGameSettings.gameMode == 4) info.present = false;
        if ((line == 2 || line == 3) && (mode == 4 || mode == 5)) info.grey = true;
        break;
    case OPT_TAB_DETAILS:
        if (line == 4) info.count = OPTIONS_State() ? std::max(S().resCount, 1) : 1;
        break;
    case OPT_TAB_SOUND:
        info.grey = line >= 6 && line <= 8;
        break;
    }
    return info;
}

// Turns the stored form into a control position from 0 to count - 1. A bad line or a missing state
// reads as 0.
int OPTIONS_LineValue(int tab, int line) {
    if (!valid(tab, line)) return 0;
    const LineDef d = def(tab, line);
    OptionsState& s = S();
    const int count = count_of(tab, line);
    int v = 0;
    // Grey camera lines of the dialog's modes 4 and 5 show off and 0.
    if (tab == OPT_TAB_DISPLAY && (line == 2 || line == 3) && (s.mode == 4 || s.mode == 5)) return 0;
    switch (d.src) {
    case Src::Rules:
        // Shifts the field down and cuts it to its width. For the overtime line, first bit 19 and
        // width 3, a rules word of 0x280000 gives 5.
        v = int(*s.rules >> d.a & field_mask(d.width));
        if (d.invert) v = v ? 0 : 1;
        break;
    case Src::Setting:
        // Integer division rounds down: a stored 100 at scale 17 reads as 5, and applying 5 would
        // store 85.
        v = setting(d.a) / d.scale;
        if (d.kind == K::Toggle) v = v ? 1 : 0;
        break;
    case Src::Camera: v = MenuChoiceFromCameraId(s.settings->camera); break;
    // Each level has its own set of values, so the same line reads differently after a level
    // change.
    case Src::Ai: v = AIOPT_Get(s.ai[s.level], d.a); break;
    case Src::Level: v = s.level; break;
    case Src::Resolution:
        // A resolution the display lacks shows the first line.
        for (int n = 0; n < s.resCount; ++n)
            if (s.resModes[n] == s.settings->resolution) v = n;
        break;
    case Src::None: return 0;
    }
    return std::clamp(v, 0, count - 1);
}

// The reverse of OPTIONS_LineValue, plus the side effects of certain lines. It does not compare
// with the old value: each accepted call sets changed and writes a log line.
void OPTIONS_ApplyLine(int tab, int line, int value) {
    if (!valid(tab, line)) return;
    const LineDef d = def(tab, line);
    OptionsState& s = S();
    // Besides limiting the value, this keeps the index into resModes within the filled entries.
    value = std::clamp(value, 0, count_of(tab, line) - 1);
    int stored = value;
    switch (d.src) {
    case Src::Rules: {
        const uint32_t bits = uint32_t(d.invert ? !value : value) & field_mask(d.width);
        *s.rules = (*s.rules & ~(field_mask(d.width) << d.a)) | bits << d.a;
        stored = int(bits);
        break;
    }
    case Src::Setting: setting(d.a) = stored = value * d.scale; break;
    case Src::Camera: s.settings->camera = stored = CameraIdFromMenuChoice(value); break;
    case Src::Ai: AIOPT_Set(s.ai[s.level], d.a, value); break;
    case Src::Level:
        // The level is kept twice, here and in the two lowest bits of the rules word, and both
        // must change together. Reading uses this copy.
        s.level = value;
        *s.rules = (*s.rules & ~3u) | uint32_t(value);
        break;
    case Src::Resolution:
        stored = s.resCount > 0 ? s.resModes[value] : 0;
        s.settings->resolution = stored;
        break;
    case Src::None: return;
    }
    s.changed = 1;
    FELOG_Line("option %d %d %d", tab, line, stored);
    if (tab == OPT_TAB_SOUND && line == 0) {
        // Volumes for music and sound act at once: music goes to channels 1 and 2, sound straight
        // into gGameSettings, while other lines change only the state's own data.
        OPTIONS_SetChannelVolume(1, stored);
        OPTIONS_SetChannelVolume(2, stored);
    } else if (tab == OPT_TAB_SOUND && line == 1) {
        gGameSettings.soundVolume = stored;
    } else if (tab == OPT_TAB_AI && line == 0) {
        // The sliders still show the previous level's values and defaults, so they are loaded
        // again.
        OPTIONS_RefillPage(OPT_TAB_AI);
    } else if (tab == OPT_TAB_RULES && line == 0) {
        format_period_label();
    }
}

// Expects an array of OPTIONS_TABS items. Every record is reset first, so a page whose allocation
// fails is left empty and not pointing at old rows.
void OPTIONS_BuildPages(MenuItem* pages) {
    for (int t = 0; t < OPTIONS_TABS; ++t) {
        g_pages[t] = PageItems{};
        g_pages[t].page = &pages[t];
        ITEM_Init(&pages[t], 0, 0, 0, nullptr);
    }
    // Returns null when no items could be had; the page then has a child count of 0 and its list
    // is not built.
    auto container = [](MenuItem* page, int children) {
        page->children = MENU_AllocItems(children, 0);
        page->childCount = page->children ? uint16_t(children) : 0;
        return page->children;
    };
    if (MenuItem* c = container(&pages[OPT_TAB_RULES], 1)) build_list(&c[0], OPT_TAB_RULES, 0, 10, LIST_Y, 9);
    if (MenuItem* c = container(&pages[OPT_TAB_AI], 2)) {
        PageItems& p = g_pages[OPT_TAB_AI];
        p.level = &c[0];
        make_control(p.level, OPT_TAB_AI, 0, LIST_Y);
        // make_control puts controls at x 0, as rows in a list need. The level stands directly on
        // the page, so it is moved to the list's x.
        p.level->posX = LIST_X;
        // The list starts two steps down, at 70 + 68 = 138, to leave room for the level, and shows
        // 8 of its 25 rows.
        build_list(&c[1], OPT_TAB_AI, 1, 25, LIST_Y + 2 * LINE_STEP, 8);
    }
    if (MenuItem* c = container(&pages[OPT_TAB_DISPLAY], 1)) build_list(&c[0], OPT_TAB_DISPLAY, 0, 11, LIST_Y, 9);
    if (MenuItem* c = container(&pages[OPT_TAB_DETAILS], 1)) build_list(&c[0], OPT_TAB_DETAILS, 0, 4, LIST_Y, 5);
    if (MenuItem* c = container(&pages[OPT_TAB_SOUND], 1)) build_list(&c[0], OPT_TAB_SOUND, 0, 9, LIST_Y, 9);
}

MenuItem* OPTIONS_LineItem(int tab, int line) {
    return tab >= 0 && tab < OPTIONS_TABS ? control_of(tab, line) : nullptr;
}

// Scrolls no further than needed. With 9 rows shown from row 0, revealing row 10 makes row 2 the
// first. A line without a row changes nothing.
void OPTIONS_RevealLine(int tab, int line) {
    if (tab < 0 || tab >= OPTIONS_TABS) return;
    PageItems& p = g_pages[tab];
    if (!p.list || p.shown <= 0) return;
    for (int n = 0; n < p.rowCount; ++n) {
        if (p.lines[n] != line) continue;
        const int first = SCL_GetFirst(p.list);
        if (n < first) SCL_SetFirst(p.list, n);
        else if (n >= first + p.shown) SCL_SetFirst(p.list, n - p.shown + 1);
        return;
    }
}

// Frees nothing; it only drops the pointers. Call it when the page items go away, so that later
// lookups cannot reach them.
void OPTIONS_ForgetPages() {
    for (PageItems& p : g_pages) p = PageItems{};
}

// Loads current values into the existing controls. Greyness, counts and absent lines stay as they
// were built; changing those takes OPTIONS_BuildPages.
void OPTIONS_RefillPage(int tab) {
    if (tab < 0 || tab >= OPTIONS_TABS || !OPTIONS_State()) return;
    for (int line = 0; line < OPTIONS_LineCount(tab); ++line) {
        MenuItem* item = control_of(tab, line);
        if (!item || !item->userValue) continue;
        const OptLineInfo info = OPTIONS_Line(tab, line);
        const int value = OPTIONS_LineValue(tab, line);
        switch (info.kind) {
        case K::Spinner:
            SLD_SetValue(item, value);
            if (def(tab, line).src == Src::Ai) SLD_SetDefault(item, AIOPT_GetDefault(def(tab, line).a, S().level));
            break;
        case K::Choice: LDR_SetIndex(item, value); break;
        case K::Toggle: TGL_Select(item, value); break;
        default: break;
        }
        MENU_RedrawItem(item);
    }
    if (tab == OPT_TAB_RULES) format_period_label();
}
