/*
 * Describes the panel kinds (place, size, draw function and entry animation), works out how wide
 * their texts need them to be, and draws them through GROVER. The overlay manager measures a kind,
 * writes the width into its live descriptor and opens the panel; the draw function later reads
 * that descriptor back, and shared ones ask which kind is being drawn. Measuring and drawing
 * therefore have to follow the same texts, fonts and margins, or text would leave its box. Panels
 * draw in their own coordinates, from 0, 0 at the top left. At the end stands the word wrap that
 * the profile cards use.
 */
#include "broadcast/overlay/ovpanel.h"

#include "arena/camera/camcore.h"
#include "arena/camera/camman.h"
#include "broadcast/captions/format.h"
#include "broadcast/captions/ugiman.h"
#include "broadcast/overlay/ovman.h"
#include "broadcast/overlay/ovshapes.h"
#include "engine/texpage/texpage.h"
#include "frontend/services.h"
#include "match/clock/clock.h"
#include "match/fight/fight.h"
#include "match/penalty/penalty.h"
#include "match/records/records.h"
#include "match/run/runstate.h"
#include "match/state/state.h"
#include "match/stats/stats.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "shell/text/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Colours are alpha, red, green, blue from the top byte down; BACKGROUND and LIGHT are slightly
// see-through.
constexpr uint32_t BACKGROUND = 0xe6f0f0f0, BLUE = 0xff143d87, RED = 0xffa92812, AMBER = 0xffffb400,
                   GREY = 0xff686868, BLACK = 0xff000000, WHITE = 0xffffffff, LIGHT = 0xf08898b0;

// Entry animations: offsets, angles (1024 to a turn), glint, light, exponent,
// alpha and duration as the kinds' table gives them.
struct Anim {
    float w[12];
    int duration;
};
GroverTransition transition(const Anim& a) {
    // Turns table units into radians: 256 is a quarter turn, about 1.571.
    constexpr float turn = 6.28318530718f / 1024.0f;
    GroverTransition t{};
    t.x = a.w[0], t.y = a.w[1], t.z = a.w[2];
    t.angleX = a.w[3] * turn, t.angleY = a.w[4] * turn, t.angleZ = a.w[5] * turn;
    t.glint = a.w[6] != 0;
    t.lightX = a.w[7], t.lightY = a.w[8], t.lightZ = a.w[9];
    t.exponent = uint32_t(a.w[10]);
    t.alpha = a.w[11];
    t.duration = a.duration;
    return t;
}

// Rows are found by position through kAnimOf, and the note beside each names the kinds that use
// it, not its row number. A row put in the middle would shift the indices after it.
const Anim kAnims[] = {
    {{0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 25, 0.1f}, 100},            // 0
    {{0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 25, 0.1f}, 80},             // 1
    {{-165, 0, 0, 0, 0, 0, 0, 1, 1, 1, 25, 1}, 30},             // 2
    {{-165, 0, 0, 0, 0, 0, 1, 1, 0, -1, 25, 1}, 30},            // 3
    {{0, 0, 0, 0, 264, 0, 1, -1, 0, -1, 25, 0.1f}, 100},        // 4
    {{335, -1505, 7720, -120, 256, -8, 1, 1, 1, -1, 25, 0.2f}, 70}, // 5
    {{0, 25, 0, 248, 0, 0, 1, 0, 1, -1, 25, 1}, 40},            // 6, 7
    {{0, 0, 0, -256, 0, 0, 1, 0, -1, -1, 25, 0.1f}, 50},        // 9, 10, 13, 14
    {{0, 0, 0, 256, 0, 0, 1, 0, 1, -1, 25, 0.1f}, 50},          // 11, 12
    {{300, 0, 0, 0, 0, 0, 0, 1, 1, 1, 25, 0.1f}, 70},           // 15
    {{-300, 0, 0, 0, 0, 0, 0, 1, 1, 1, 25, 0.1f}, 70},          // 16
    {{0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 25, 0.1f}, 30},             // 17
    {{630, 0, 0, 0, 0, 0, 0, 1, 1, 1, 25, 0.1f}, 70},           // 18-20
    {{255, 0, 0, 256, 0, 0, 1, 0, 1, -1, 25, 0.8f}, 70},        // 21
    {{-255, 0, 0, -248, 0, 0, 1, 0, 1, -1, 25, 0.8f}, 70},      // 22
    {{-250, 105, -420, -80, -180, 88, 1, 0.4f, 0, -1, 25, 1}, 120}, // 23
    {{1145, 820, 2100, 328, 88, -544, 1, -0.4f, 0.4f, -0.8f, 20, 1}, 120}, // 24
    {{0, 0, 0, 256, 0, 0, 1, 1, 1, 1, 25, 1}, 60},              // 26
    {{0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 25, 0.1f}, 40},             // 27-33
    {{620, 0, 0, 0, 0, 400, 0, 1, 1, 1, 25, 0.1f}, 70},         // 36, 37
    {{0, 0, 4140, -120, 256, -8, 1, -1, 1, -1, 25, 0.1f}, 70},  // 38
};
// Each kind's animation in kAnims, -1 none.
const int8_t kAnimOf[OVPANEL_KINDS] = {0,  1,  2,  3,  4,  5,  6,  6,  -1, 7,  7,  8,  8,  7,  7,  9,  10, 11, 12, 12,
                                       12, 13, 14, 15, 16, -1, 17, 18, 18, 18, 18, 18, 18, 18, -1, -1, 19, 19, 20};
// The descriptors point into this array, so it has to outlive every open panel; resetting rewrites
// it in place and the pointers stay valid.
GroverTransition g_anims[sizeof kAnims / sizeof *kAnims];

// Indexed by kind: x, y, width, height, opacity, draw function, entry animation. The animation is
// null here because OVPANEL_ResetDescs fills it in from kAnimOf. For measured kinds the width is
// only a starting value.
const OvPanelDesc kDescs[OVPANEL_KINDS] = {
    {10, 10, 144, 69, 1, OVPANEL_DrawScoreClock, nullptr},   {450, 10, 180, 94, 1, OVPANEL_DrawMomentum, nullptr},
    {10, 79, 144, 26, 1, OVPANEL_DrawLabel, nullptr},        {10, 79, 144, 26, 1, OVPANEL_DrawLabel, nullptr},
    {10, 79, 144, 26, 1, OVPANEL_DrawLabel, nullptr},        {10, 79, 144, 26, 1, OVPANEL_DrawLabel, nullptr},
    {10, 79, 144, 26, 1, OVPANEL_DrawLabel, nullptr},        {10, 79, 144, 26, 1, OVPANEL_DrawLabel, nullptr},
    {10, 79, 144, 26, 1, OVPANEL_DrawLabel, nullptr},        {390, 10, 240, 54, 1, OVPANEL_DrawLineChange, nullptr},
    {10, 10, 240, 54, 1, OVPANEL_DrawLineChange, nullptr},   {390, 10, 240, 54, 1, OVPANEL_DrawLineBox, nullptr},
    {10, 10, 240, 54, 1, OVPANEL_DrawLineBox, nullptr},      {380, 402, 234, 58, 1, OVPANEL_DrawInfoBox, nullptr},
    {20, 402, 234, 58, 1, OVPANEL_DrawInfoBox, nullptr},     {380, 402, 234, 58, 1, OVPANEL_DrawInfoBox, nullptr},
    {20, 402, 234, 58, 1, OVPANEL_DrawInfoBox, nullptr},     {10, 324, 406, 88, 1, OVPANEL_DrawCaption, nullptr},
    {70, 270, 500, 146, 1, OVPANEL_DrawLineup, nullptr},     {110, 288, 420, 128, 1, OVPANEL_DrawLineup, nullptr},
    {110, 252, 420, 164, 1, OVPANEL_DrawShooters, nullptr},  {20, 398, 232, 72, 1, OVPANEL_DrawFighterCard, nullptr},
    {388, 398, 232, 72, 1, OVPANEL_DrawFighterCard, nullptr}, {70, 246, 500, 166, 1, OVPANEL_DrawSummary, nullptr},
    {30, 35, 580, 410, 1, OVPANEL_DrawNothing, nullptr},     {30, 370, 580, 100, 1, OVPANEL_DrawNothing, nullptr},
    {30, 344, 580, 72, 1, OVPANEL_DrawShootoutBoard, nullptr}, {20, 402, 234, 58, 1, OVPANEL_DrawInfoBox, nullptr},
    {380, 402, 234, 58, 1, OVPANEL_DrawInfoBox, nullptr},    {20, 402, 234, 58, 1, OVPANEL_DrawInfoBox, nullptr},
    {380, 402, 234, 58, 1, OVPANEL_DrawInfoBox, nullptr},    {20, 402, 234, 58, 1, OVPANEL_DrawInfoBox, nullptr},
    {20, 358, 234, 58, 1, OVPANEL_DrawInfoBox, nullptr},     {80, 334, 308, 70, 1, OVPANEL_DrawBanner, nullptr},
    {20, 346, 104, 104, 0, OVPANEL_DrawProfileCard, nullptr}, {20, 366, 104, 104, 0, OVPANEL_DrawProfileCard, nullptr},
    {20, 346, 105, 105, 0, OVPANEL_DrawProfileCard, nullptr}, {20, 366, 105, 105, 0, OVPANEL_DrawProfileCard, nullptr},
    {150, 300, 340, 62, 1, OVPANEL_DrawNotice, nullptr},
};
// The working copy: measuring changes widths and right-aligned x positions here, while kDescs
// keeps the values to go back to.
OvPanelDesc g_descs[OVPANEL_KINDS];

// Indexed by the banner number in the low 31 bits of the panel's parameter; readers have to check
// it against 36 first.
const int kBannerTexts[36] = {1003, 1022, 1023, 1024, 1004, 1005, 1007, 1025, 1006, 1026, 1027, 1008,
                              1009, 1010, 1011, 1012, 1013, 1037, 1038, 1028, 1014, 1029, 1030, 1031,
                              1032, 1015, 1033, 1016, 1017, 1018, 1019, 1034, 1035, 1020, 1021, 1036};

// The latest hit count and shot speed, kept between the event that reports them and the later
// measuring and drawing.
struct Recorded {
    int side = 0, player = 0, value = 0;
} g_hits, g_shot;

const char* text(int n) {
    return TXT_Get(0, n);
}

const TexShapeEntry* shape(int slot) {
    return OVSHAPES_Get(slot);
}

int shape_w(int slot) {
    const TexShapeEntry* s = shape(slot);
    // A shape that is not loaded counts as 0 wide, so layouts close up around it and draw_shape
    // skips it.
    return s ? s->Width() : 0;
}

void draw_shape(int x, int y, int slot, int orientation = 0) {
    if (const TexShapeEntry* s = shape(slot)) GROVER_DrawShape(x, y, s, orientation);
}

void draw_sized(int x, int y, int slot, int w, int h, int orientation = 0) {
    // Stretched pieces get their size by subtraction, which can reach zero or less in a narrow
    // panel; such a piece is left out.
    if (const TexShapeEntry* s = shape(slot); s && w > 0 && h > 0) GROVER_DrawShapeSized(x, y, s, w, h, orientation);
}

void small_font() {
    GROVER_SetFont(OVSHAPES_SmallFont());
}

void print(int flags, int x, int y, uint32_t colour, const char* s) {
    GROVER_SetColour(colour);
    GROVER_Print(flags, x, y, s);
}

int width_of(const char* s) {
    // Leaves the small font selected, so a caller working in the huge font has to select it again
    // after measuring here.
    small_font();
    return GROVER_TextWidth(s);
}

int logo_slot(int side) {
    return side == 0 ? OVS_HOME0 : OVS_AWAY0;
}

// A shape centred in a cell of the given width.
void centred(int slot, int x, int y, int cellWidth) {
    // A shape 40 wide in a cell of 62 starts 11 to the right of x.
    draw_shape(x + (cellWidth - shape_w(slot)) / 2, y, slot);
}

int emblem_slot(int emblem) {
    // Box emblem numbers: 1 the QV shape, 2 home, 3 away. Number 4, the portrait, is not a logo
    // and is handled in OVPANEL_DrawBox.
    return emblem == 1 ? OVS_QV00 : emblem == 2 ? OVS_HOME0 : emblem == 3 ? OVS_AWAY0 : -1;
}

int current_kind() {
    return OVMAN::CurrentKind();
}

const GameSetupRecord& setup() {
    return gGameSetup.setup;
}

} // namespace

OvPanelDesc& OVPANEL_Desc(int kind) {
    // The static initialiser fills the table on the first call, so descriptors can be read before
    // OVMAN::Init. An unknown kind gets kind 0's descriptor instead of an index past the end.
    static bool made = (OVPANEL_ResetDescs(), true);
    (void)made;
    return g_descs[kind < 0 || kind >= OVPANEL_KINDS ? 0 : kind];
}

void OVPANEL_ResetDescs() {
    // Also discards measured widths and positions, so panels have to be measured again after a
    // reset.
    for (size_t k = 0; k < sizeof kAnims / sizeof *kAnims; ++k) g_anims[k] = transition(kAnims[k]);
    for (int k = 0; k < OVPANEL_KINDS; ++k) {
        g_descs[k] = kDescs[k];
        g_descs[k].entry = kAnimOf[k] >= 0 ? &g_anims[kAnimOf[k]] : nullptr;
    }
}

const char* OVPANEL_TeamText(int side, int n) {
    // One buffer serves all calls: a second call overwrites the first result, so copy a text that
    // is needed beside another.
    static char out[36];
    if (side < 0 || side > 1) return "";
    const SetupTeamBlock& t = setup().team[side];
    const char* field = n == 0 ? t.city : n == 1 ? t.name : n == 2 ? t.shortName : n == 3 ? t.text3 : t.text4;
    const size_t room = n == 0 ? sizeof t.city : n == 1 ? sizeof t.name : n == 2 ? sizeof t.shortName
                      : n == 3 ? sizeof t.text3 : sizeof t.text4;
    // The precision stops the read at the field's own size, so a name that fills its field without
    // a closing zero is not overrun.
    std::snprintf(out, sizeof out, "%.*s", int(room), field);
    return out;
}

// ---- Texts ----

void OVPANEL_FormatClockFrom(char* buffer, size_t size, int seconds, int ticks, int tps) {
    int m = seconds / 60, s = seconds % 60;
    // Tenths are rounded up, so a running clock does not show 0.0 while ticks remain. At 60 ticks
    // a second, 59 seconds and 30 ticks gives 5, then 6: "59.6". With 55 ticks it carries to a
    // full minute: "1:00".
    int t = tps > 0 && ticks > 0 ? (ticks * 10) / tps : 0;
    if (ticks > 0) {
        if (++t >= 10) {
            t = 0;
            if (++s >= 60) s = 0, ++m;
        }
    }
    if (m > 0)
        std::snprintf(buffer, size, "%d:%02d", m, s);
    else
        std::snprintf(buffer, size, "%d.%d", s, t);
}

void OVPANEL_FormatClock(char* buffer, size_t size) {
    // A clock that counts up shows the time played, the period's length less what is left, without
    // tenths.
    if (CLOCK_CountsUp()) {
        std::snprintf(buffer, size, "%s", OVMAN::FormatMinutes(CLOCK_GetPeriodLength() - CLOCK_GetSeconds()));
        return;
    }
    OVPANEL_FormatClockFrom(buffer, size, CLOCK_GetSeconds(), gMatch.clockTicks, CLOCK_TicksPerSecond());
}

void OVPANEL_FormatPeriod(char* buffer, size_t size, int period) {
    // Periods 0 to 2 have texts of their own; period 3 becomes text 132 followed by 1, period 4 by
    // 2.
    if (period >= 0 && period <= 2)
        std::snprintf(buffer, size, "%s", text(129 + period));
    else
        std::snprintf(buffer, size, "%s%d", text(132), period - 2);
}

// Returns the side with more players, or -1 with an empty buffer when they are level, and callers
// use that as the test for a power play. Home 5, away 4 and 75 seconds gives side 0 and text 137
// followed by " - 1:15".
int OVPANEL_FormatPowerPlayFrom(char* buffer, size_t size, int longForm, int home, int away, int seconds) {
    buffer[0] = 0;
    if (home == away) return -1;
    const int side = home > away ? 0 : 1;
    const int more = std::max(home, away), fewer = std::min(home, away);
    // Five against four takes text 137, five against any other number 770, and every other uneven
    // count 771.
    const int label = more == 5 ? (fewer == 4 ? 137 : 770) : 771;
    const int m = std::max(seconds, 0) / 60, s = std::max(seconds, 0) % 60;
    if (!longForm) {
        std::snprintf(buffer, size, "%s - %d:%02d", text(label), m, s);
    } else {
        const int longLabel = label == 137 ? 976 : label == 770 ? 977 : 978;
        char head[96];
        UGIFMT_Format(head, sizeof head, text(longLabel), {UgiArg::Text(OVPANEL_TeamText(side, 2))});
        std::snprintf(buffer, size, "%s - %d:%02d", head, m, s);
    }
    return side;
}

int OVPANEL_FormatPowerPlay(char* buffer, size_t size, int longForm) {
    const int home = gTeams[0].onIceLimit, away = gTeams[1].onIceLimit;
    const int more = std::max(home, away), fewer = std::min(home, away);
    // Five against three shows the time left of the two-man advantage, not of the whole power
    // play.
    const int seconds = more == 5 && fewer == 3 ? PENALTY_GetTwoManAdvantageTime() : PENALTY_GetPowerPlayTime();
    return OVPANEL_FormatPowerPlayFrom(buffer, size, longForm, home, away, seconds);
}

void OVPANEL_FormatPlayer(char* buffer, size_t size, int kind, int* team) {
    int a = -1, b = -1;
    FIGHT_GetFighters(&a, &b);
    const int who = kind == 21 ? a : b;
    buffer[0] = 0;
    // With no such fighter the buffer is empty and *team keeps what the caller put there, so the
    // caller has to give it a starting value.
    if (who < 0 || who >= 40) return;
    UGIMAN_PlayerName(who / 20, who % 20, buffer, size);
    if (team) *team = who / 20;
}

void OVPANEL_SetHitsBox(int side, int player, int hits) {
    g_hits = {side, player, hits};
}

void OVPANEL_SetShotBox(int side, int player, int speed) {
    g_shot = {side, player, speed};
}

// ---- Width rules ----

int OVPANEL_LabelWidthFor(int textWidth) {
    // The 24 is the margin for both sides together. A text 130 wide gives 154; one 100 wide stays
    // at 144, the width of the score clock above it.
    return std::max(144, textWidth + 24);
}

int OVPANEL_LabelWidth(int kind) {
    // Has to hold the same texts in the same order as the table in OVPANEL_DrawLabel, or labels
    // are measured by one text and drawn with another.
    static const int texts[7] = {142, 143, 144, 21, 145, 146, 147};
    if (kind < 2 || kind > 8) return OVPANEL_Desc(kind).width;
    return OVPANEL_LabelWidthFor(width_of(text(texts[kind - 2])));
}

// The two texts of an info box.
void OVPANEL_InfoTexts(int kind, char* title, char* second, size_t size) {
    // Both texts start empty, so a kind without a case gives a blank box.
    title[0] = second[0] = 0;
    char name[64];
    switch (kind) {
    case 13: case 14: case 15: case 16: {
        const int side = kind == 13 || kind == 15 ? 0 : 1;
        std::snprintf(title, size, "%s", OVPANEL_TeamText(side, 2));
        // Kinds 13 and 14 have a fixed second line; 15 and 16 choose theirs by whether the side's
        // pullState is set at this moment.
        const int t = kind <= 14 ? 769 : (gTeams[side].pullState ? 527 : 526);
        std::snprintf(second, size, "%s", text(t));
        break;
    }
    case 27:
        std::snprintf(title, size, "%s", text(767));
        std::snprintf(second, size, "%s", text(768));
        break;
    case 28: case 29:
        UGIMAN_PlainName(g_hits.side, g_hits.player, name, sizeof name);
        std::snprintf(title, size, "%s", name);
        // Two or more hits are written as a number; otherwise the line is made from two texts
        // without one.
        if (g_hits.value > 1)
            std::snprintf(second, size, "%d %s", g_hits.value, text(953));
        else
            std::snprintf(second, size, "%s %s", text(123), text(860));
        break;
    case 30: case 31:
        UGIMAN_PlainName(g_shot.side, g_shot.player, name, sizeof name);
        std::snprintf(title, size, "%s", name);
        // Language 0 prints the stored speed as it is, the others 1.6 times it, cut to a whole
        // number: 100 becomes 160.
        if (gGameSettings.language == 0)
            std::snprintf(second, size, "%d %s", g_shot.value, text(954));
        else
            std::snprintf(second, size, "%d %s", int(float(g_shot.value) * 1.6f), text(955));
        break;
    case 32: {
        // The winner by goals; anything but a home lead counts as the away side, and info_emblem
        // makes the same choice so that name and emblem agree.
        const int side = gTeams[0].goals > gTeams[1].goals ? 0 : 1;
        std::snprintf(title, size, "%s", OVPANEL_TeamText(side, 0));
        const int y = 2027;
        UGIFMT_Format(second, size, text(970), {UgiArg::Int(y), UgiArg::Int(y + 1)});
        break;
    }
    default: break;
    }
}

namespace {

int info_emblem(int kind) {
    switch (kind) {
    case 27: return OVS_QV00;
    // Kinds 28 and 30 carry the home emblem by kind alone, which holds because events 23 and 25
    // record side 0 for them.
    case 13: case 15: case 28: case 30: return OVS_HOME0;
    case 32: return gTeams[0].goals > gTeams[1].goals ? OVS_HOME0 : OVS_AWAY0;
    default: return OVS_AWAY0;
    }
}

} // namespace

int OVPANEL_InfoBoxWidth(int kind) {
    char title[96], second[96];
    OVPANEL_InfoTexts(kind, title, second, sizeof title);
    const int emblem = shape_w(kind == 27 ? OVS_QV00 : OVS_AWAY0);
    // The 32 matches the drawing, where the text starts 16 past the emblem and 16 is left at the
    // right. An emblem of 50 and a text of 120 give 202.
    return std::max(180, std::max(width_of(title), width_of(second)) + emblem + 32);
}

int OVPANEL_BannerWidth(int param) {
    const int side = (uint32_t(param) >> 31) ? 1 : 0;
    // Clearing bit 31 leaves a number that cannot be negative, so the upper bound is the one check
    // the table needs.
    const int value = param & 0x7FFFFFFF;
    const int w = width_of(OVPANEL_TeamText(side, 0));
    GROVER_SetFont(OVSHAPES_HugeFont());
    // The banner line is drawn in the huge font and has to be measured in it; the small font is
    // then put back for whoever prints next.
    const int h = value < 36 ? GROVER_TextWidth(text(kBannerTexts[value])) : 0;
    small_font();
    return std::min(550, std::max(w, h) + 52);
}

int OVPANEL_FighterWidth(int kind) {
    char card[64];
    OVPANEL_FormatPlayer(card, sizeof card, kind, nullptr);
    const int w = width_of(card);
    return w > 144 ? w + 69 : 232;
}

int OVPANEL_CaptionLayout(const UgiCaption& c) {
    auto filled = [&](int l) { return c.lines[l][0] != 0; };
    if (filled(2)) return 6;
    if (filled(5)) return 5;
    if (filled(4)) return filled(1) ? 4 : 2;
    if (filled(1)) return 3;
    return filled(3) ? 1 : 0;
}

int OVPANEL_CaptionWidth(const UgiCaption& c) {
    int w[6];
    for (int l = 0; l < 6; ++l) w[l] = c.lines[l][0] ? width_of(c.lines[l]) : 0;
    // The wider of the two lines that share a column.
    auto col = [&](int k) { return std::max(w[k], w[k + 3]); };
    int L;
    const int layout = OVPANEL_CaptionLayout(c);
    switch (layout) {
    case 0: L = w[0]; break;
    case 1: L = std::max(w[0], w[3]); break;
    case 2: L = std::max(w[3] + w[4] + 10, w[0]); break;
    case 3: L = std::max(w[0] + w[1] + 4, w[3]); break;
    case 4: L = col(0) + col(1) + 10; break;
    // The middle text is centred, so both sides need the room of the wider one: middle 40 with
    // sides 30 and 50 takes 40 + 100 + 20 = 160.
    case 5: L = std::max(w[4] + 2 * std::max(w[3], w[5]) + 20, w[0]); break;
    default: L = col(1) + 2 * std::max(col(0), col(2)) + 20; break;
    }
    int W = L + 16;
    // The name shares its bar with the two gradient shapes at the right, so their widths count
    // with it.
    const int T = std::max(width_of(c.name) + shape_w(OVS_GR00) + shape_w(OVS_GR01), width_of(c.title) + 16);
    W = std::max(W, T) + 5 + (c.kind == UGI_TEAM ? 62 : 104);
    // Each layout has a least width. A lone line of 200 in a player caption gives 200 + 16 + 5 +
    // 104 = 325 when name and title are shorter, and is raised to 346.
    const int least = layout <= 1 ? 346 : layout <= 4 ? 376 : 406;
    return std::min(OVPANEL_RIGHT, std::max(W, least));
}

int OVPANEL_MeasureKind(int kind, int param) {
    if (kind >= 2 && kind <= 8) return OVPANEL_LabelWidth(kind);
    if ((kind >= 13 && kind <= 16) || (kind >= 27 && kind <= 32)) return OVPANEL_InfoBoxWidth(kind);
    if (kind == 33) return OVPANEL_BannerWidth(param);
    if (kind == 21 || kind == 22) return OVPANEL_FighterWidth(kind);
    if (kind == 17) {
        const UgiCaption* c = UGIMAN_GetCurrentCaption();
        // Without a caption to measure, the descriptor's present width stands; kinds with no width
        // rule return theirs the same way.
        return c ? OVPANEL_CaptionWidth(*c) : OVPANEL_Desc(kind).width;
    }
    return OVPANEL_Desc(kind).width;
}

// ---- Helpers ----

void OVPANEL_DrawFrame(int x, int y, int w, int h) {
    // Corners fix the frame's size: edges are one shape stretched between them, its height serving
    // as the thickness on all four sides, with orientation 3 for the upright ones. Corners come
    // last, over the joints.
    const int cw = shape_w(OVS_FR00), ch = shape(OVS_FR00) ? shape(OVS_FR00)->Height() : 0;
    const int ew = shape(OVS_FR04) ? shape(OVS_FR04)->Height() : 0;
    draw_sized(x + cw, y, OVS_FR04, w - 2 * cw, ew);
    draw_sized(x + cw, y + h - ew, OVS_FR04, w - 2 * cw, ew);
    draw_sized(x, y + ch, OVS_FR04, ew, h - 2 * ch, 3);
    draw_sized(x + w - ew, y + ch, OVS_FR04, ew, h - 2 * ch, 3);
    draw_shape(x, y, OVS_FR00);
    draw_shape(x + w - cw, y, OVS_FR01);
    draw_shape(x + w - cw, y + h - ch, OVS_FR03);
    draw_shape(x, y + h - ch, OVS_FR02);
}

void OVPANEL_DrawBox(int x, int y, int w, int h, int barHeight, int logoCell, int titleX, const char* title,
                     int stripWidth, int emblem) {
    // Everything inside keeps 5 px from the edge, the band that the frame covers.
    GROVER_FillRect(x + 5, y + 5, w - 10, h - 10, BACKGROUND);
    int barEnd = x + w - 5;
    if (logoCell == 1) {
        const int g1 = shape_w(OVS_GR01), g0 = shape_w(OVS_GR00);
        draw_shape(x + w - 5 - g1, y + 5, OVS_GR01);
        draw_shape(x + w - 5 - g1 - g0, y + 5, OVS_GR00);
        // The bar stops where the two gradient shapes begin, so that they show as its fading end.
        barEnd = x + w - 5 - g1 - g0;
    }
    GROVER_FillRect(x + 65, y + 5, barEnd - (x + 65), barHeight, BLUE);
    // The emblem's cell takes the first 60 px of the bar, which is why the plain bar starts at x +
    // 65.
    GROVER_DrawBox(x + 5, y + 5, 60, barHeight, LIGHT, BLUE, BLUE, LIGHT, BLUE, 0);
    if (stripWidth > 0) GROVER_FillRect(x + 5, y + 5 + barHeight, stripWidth, h - 10 - barHeight, 0x40143d87);
    if (emblem >= 1 && emblem <= 3) {
        centred(emblem_slot(emblem), x + 1, y + 6, 62);
    } else if (emblem == 4 && shape(OVS_PRIM)) {
        GROVER_SetFiltering(1);
        // The portrait stands on the bottom edge: its top is found from its own height, so
        // pictures of different heights share a base line.
        draw_shape(x + 6, y + h - 6 - shape(OVS_PRIM)->Height(), OVS_PRIM);
    }
    // The frame is drawn after the fills and the emblem so that it covers their edges; the title
    // follows on top.
    OVPANEL_DrawFrame(x, y, w, h);
    // A null title leaves the line free for the caller, as OVPANEL_DrawNotice does.
    if (title) {
        small_font();
        print(0x20, x + titleX, y + barHeight + 4, AMBER, title);
    }
}

void OVPANEL_DrawTitledBox(int x, int y, int w, int h, const char* title, const char* tab, int emblem) {
    // The box starts 12 px down to leave room for the tab. It is asked for no emblem, because the
    // emblem is drawn at the very end, over the tab's pieces.
    OVPANEL_DrawBox(x, y + 12, w, h - 12, 18, 0, 70, title, 0, 0);
    // A short or empty tab text still gets a tab 40 wide.
    const int tw = std::max(width_of(tab) + 16, 40);
    draw_shape(x + 70, y, OVS_TB00);
    draw_sized(x + 70 + shape_w(OVS_TB00), y, OVS_TB01, tw, shape(OVS_TB01) ? shape(OVS_TB01)->Height() : 0);
    draw_shape(x + 70 + shape_w(OVS_TB00) + tw, y, OVS_TB00, 4);
    draw_shape(x + 74, y + 1, OVS_DR00);
    draw_sized(x + 74 + shape_w(OVS_DR00), y + 1, OVS_DR01, tw - 8, shape(OVS_DR01) ? shape(OVS_DR01)->Height() : 0);
    // The inner strip is 8 narrower than the tab, so its end piece falls at 74 + (tw - 8), which
    // is the 66 + tw written here.
    draw_shape(x + 66 + shape_w(OVS_DR00) + tw, y + 1, OVS_DR02);
    print(0, x + 78, y + 1, WHITE, tab);
    if (emblem >= 1 && emblem <= 3) centred(emblem_slot(emblem), x + 1, y + 18, 62);
}

void OVPANEL_DrawSeparator(int x, int y, int length, int vertical) {
    static const uint32_t colours[4] = {BLACK, 0xff848cd2, 0xff0818a5, BLACK};
    // The line is four pixels thick, dark at both edges, and x, y is its first pixel, so callers
    // centre it by stepping back 2.
    for (int k = 0; k < 4; ++k) {
        if (vertical)
            GROVER_FillRect(x + k, y, 1, length, colours[k]);
        else
            GROVER_FillRect(x, y + k, length, 1, colours[k]);
    }
}

void OVPANEL_DrawMeter(int x, int y, int w, int h, int percent, uint32_t colour) {
    const int capL = shape_w(OVS_PB00), capR = shape_w(OVS_PB02);
    draw_shape(x, y, OVS_PB00);
    draw_sized(x + capL, y, OVS_PB01, w - capL - capR, h);
    draw_shape(x + w - capR, y, OVS_PB02);
    const int inner = w - capL - capR;
    // Percentages outside 0-100 are pulled in, so the fill cannot leave the bar.
    const int fill = std::clamp(percent, 0, 100) * (inner - 2) / 100;
    const int q = (inner - 2) / 4;
    // Colour 0 asks for one chosen by quarters. With w 120 and end caps of 4, inner is 112 and q
    // is 27; 50 percent fills 55, just past 54, and so takes the third colour.
    if (colour == 0) colour = fill <= q ? 0xffca0c07 : fill <= 2 * q ? 0xffff4f02 : fill <= 3 * q ? 0xffffe502 : 0xff02a906;
    GROVER_FillRect(x + capL + 1, y + 4, fill, h - 8, colour);
    // The quarter marks are drawn after the fill so that they stay visible on it.
    for (int k = 1; k <= 3; ++k) GROVER_FillRect(x + capL + 1 + k * q, y + 4, 1, h - 8, BLACK);
}

// ---- Panels ----

void OVPANEL_DrawNothing(int, int) {}

void OVPANEL_DrawScoreClock(int, int) {
    const OvPanelDesc& d = OVPANEL_Desc(0);
    const int w = d.width, h = d.height;
    small_font();
    GROVER_FillRect(5, 5, w - 10, h - 10, BACKGROUND);
    GROVER_DrawBox(5, 5, 49, 18, LIGHT, BLUE, BLUE, LIGHT, BLUE, 0);
    GROVER_FillRect(54, 5, w - 59, 18, BLUE);
    char pp[64];
    // This one result decides three things below: the bottom row's colour, its contents, and which
    // side gets the power-play mark.
    const int advantage = OVPANEL_FormatPowerPlay(pp, sizeof pp, 0);
    // With the panel 69 high the row starts at 51 and ends at 64, where the frame's 5 px begin.
    const int rowY = h - 18; // the bottom row, 13 high
    GROVER_FillRect(5, rowY, w - 10, 13, advantage >= 0 ? BLACK : WHITE);
    draw_shape(6, 6, OVS_QV00);
    char period[32], clock[32];
    OVPANEL_FormatPeriod(period, sizeof period, MATCH_GetPeriod());
    OVPANEL_FormatClock(clock, sizeof clock);
    print(0x20, shape_w(OVS_QV00) + 9, 19, AMBER, period);
    print(0x22, w - 10, 19, AMBER, clock);
    // Away on top, home below.
    for (int row = 0; row < 2; ++row) {
        const int side = row == 0 ? 1 : 0, top = row == 0 ? 24 : 37;
        print(0, 10, top, BLUE, OVPANEL_TeamText(side, 1));
        char goals[16];
        std::snprintf(goals, sizeof goals, "%d", gTeams[side].goals);
        print(2, w - 10, top, BLUE, goals);
        if (advantage == side) draw_shape(w - 30 - shape_w(OVS_PP00), top, OVS_PP00);
    }
    if (advantage >= 0) {
        print(0x11, w / 2, rowY + 6, AMBER, pp);
    } else {
        // With the sides level, the bottom row shows two shapes placed as one picture, centred by
        // their joint width.
        const int k0 = shape_w(OVS_KRV0), k1 = shape_w(OVS_KRV1);
        draw_shape((w - k0 - k1) / 2, rowY, OVS_KRV0);
        draw_shape((w - k0 - k1) / 2 + k0, rowY, OVS_KRV1);
    }
    OVPANEL_DrawFrame(0, 0, w, h);
}

void OVPANEL_DrawMomentum(int, int) {
    const OvPanelDesc& d = OVPANEL_Desc(1);
    const int w = d.width, h = d.height, cx = w / 2;
    small_font();
    // Two white halves over the yellow band, which ends 5 px above the bottom.
    GROVER_FillRect(5, 5, w - 10, h - 25, WHITE);
    OVPANEL_DrawSeparator(cx - 2, 5, h - 25, 1);
    GROVER_FillRect(5, h - 20, w - 10, 15, 0xffffcc00);
    print(0x11, cx, h - 20 + 7, BLACK, text(983));
    draw_shape(86 - shape_w(OVS_AWAY1), 8, OVS_AWAY1);
    print(2, 84, 32, BLUE, OVPANEL_TeamText(1, 1));
    draw_shape(w - 86, 8, OVS_HOME1);
    print(0, w - 86, 32, BLUE, OVPANEL_TeamText(0, 1));
    int team, bars, trend;
    OVMAN::GetMomentum(&team, &bars, &trend);
    const float fade = OVMAN::BlinkFade();
    static const int heights[6] = {6, 10, 15, 21, 29, 43};
    static const uint32_t colours[6] = {0x0f8e1a, 0x0f8e1a, 0xcd9b01, 0xcd9b01, 0xa92812, 0xa92812};
    for (int side = 0; side < 2; ++side)
        for (int b = 0; b < 6; ++b) {
            uint32_t alpha = 0x20;
            if (side == team && b < bars) alpha = 0xff;
            // A rising trend pulses the topmost lit bar. The fade starts at 1 and rests at 0, so
            // this bar goes from faint (50) to full (255) and stays lit.
            if (side == team && trend == 1 && b == bars - 1) alpha = uint32_t(50 + 205 * (1 - fade));
            // A falling trend pulses the bar just lost, the one above the lit ones, from full to
            // faint. With all six lit no bar matches and nothing pulses.
            if (side == team && trend == -1 && b == bars) alpha = uint32_t(50 + 205 * fade);
            // Home bars grow to the right and away bars to the left. Each is 7 wide, so 8 and -15
            // leave the same gap of 8 on both sides of the middle.
            const int x = side == 0 ? cx + 8 + 13 * b : cx - 15 - 13 * b;
            // The bar colours carry no alpha of their own; it is put into the top byte here.
            GROVER_FillRect(x, h - 27 - heights[b], 7, heights[b], alpha << 24 | colours[b]);
        }
    OVPANEL_DrawFrame(0, 0, w, h);
}

void OVPANEL_DrawLabel(int, int) {
    static const int texts[7] = {142, 143, 144, 21, 145, 146, 147};
    // The clamp keeps the table index valid even when no slot owns the panel being drawn and the
    // kind is -1.
    const int kind = std::clamp(current_kind(), 2, 8);
    const OvPanelDesc& d = OVPANEL_Desc(kind);
    GROVER_FillRect(0, 0, d.width, d.height, BLACK);
    OVPANEL_DrawFrame(0, 0, d.width, d.height);
    small_font();
    print(1, d.width / 2, 7, WHITE, text(texts[kind - 2]));
}

namespace {

void line_panel(bool change) {
    const int kind = current_kind();
    // Kinds 9 and 11 belong to the home side, 10 and 12 to the away side.
    const int side = kind == 9 || kind == 11 ? 0 : 1;
    const OvPanelDesc& d = OVPANEL_Desc(kind);
    char title[64];
    if (change)
        std::snprintf(title, sizeof title, "%s %s", OVPANEL_TeamText(side, 1), text(138));
    else
        std::snprintf(title, sizeof title, "%s", OVPANEL_TeamText(side, 2));
    OVPANEL_DrawBox(0, 0, d.width, d.height, 18, 0, 56, title, 0, side == 0 ? 2 : 3);
    const int line = gTeams[side].currentLine;
    const char* name = line >= 0 && line <= 3 ? text(110 + line) : text(980);
    print(0, 56, 32, GREY, name);
    // The line's energy: the mean of the side's players on the ice.
    int sum = 0, n = 0;
    // Places 18 and 19, the goalies, are left out; of the skaters only those with aiState 2 count.
    for (int k = 0; k < 18; ++k) {
        const MatchPlayer& p = gPlayers[side * 20 + k];
        if (p.aiState == 2) sum += p.energy, ++n;
    }
    // Full energy is 4096, and adding 2048 rounds to the nearest percent: a mean of 1020 gives 25
    // and not 24. With nobody counted the meter shows 100.
    const int percent = n ? (sum / n * 100 + 2048) / 4096 : 100;
    OVPANEL_DrawMeter(56 + width_of(name) + 68, 32, 100, 12, percent, 0);
}

} // namespace

void OVPANEL_DrawLineChange(int, int) {
    line_panel(true);
}

void OVPANEL_DrawLineBox(int, int) {
    line_panel(false);
}

void OVPANEL_DrawInfoBox(int, int) {
    const int kind = current_kind();
    const OvPanelDesc& d = OVPANEL_Desc(kind);
    char title[96], second[96];
    // The texts are made anew on each draw, so they follow the game while the box keeps the width
    // measured at its opening.
    OVPANEL_InfoTexts(kind, title, second, sizeof title);
    const int emblem = info_emblem(kind);
    // A missing or tiny emblem still keeps 24 px, so the title does not slide to the edge.
    const int ew = std::max(shape_w(emblem), 24);
    OVPANEL_DrawBox(0, 0, d.width, d.height, 18, 0, ew + 16, title, 0, 0);
    centred(emblem, 1, 6, ew + 10);
    print(0, ew + 16, 32, GREY, second);
}

void OVPANEL_DrawCaption(int, int) {
    const UgiCaption* c = UGIMAN_GetCurrentCaption();
    if (!c || c->kind < 0 || c->kind > 3) return;
    const OvPanelDesc& d = OVPANEL_Desc(17);
    const bool player = c->kind <= 2;
    // The left edge clears the portrait or the team emblem. The width is what remains less a right
    // margin of 16: 120 is 104 + 16, and 78 is 62 + 16.
    const int left = player ? 104 : 62, width = d.width - (player ? 120 : 78);
    if (player) {
        OVPANEL_DrawBox(0, 0, d.width, d.height, 18, 1, left, c->name, 0, 4);
        // The portrait fills the emblem's usual cell, so a player's team logo goes into a 40 px
        // cell that starts at x 60.
        if (c->team == 0 || c->team == 1) centred(logo_slot(c->team), 80 - 20, 8, 40);
    } else {
        OVPANEL_DrawBox(0, 0, d.width, d.height, 18, 1, left, c->name, 50, c->team == 0 ? 2 : 3);
    }
    small_font();
    print(0, left, 32 - 4, BLACK, c->title);
    // The value lines: two rows of three, laid out by which lines hold text.
    int w[6];
    for (int l = 0; l < 6; ++l) w[l] = c->lines[l][0] ? GROVER_TextWidth(c->lines[l]) : 0;
    const int rows[2] = {49 - 4, 66 - 4};
    const int layout = OVPANEL_CaptionLayout(*c);
    // Prints a line only if it has text and picks its row from its number, so the cases below give
    // columns alone. The x is the text's left edge, middle or right end to suit flags 0, 1 and 2.
    auto at = [&](int l, int flags, int x) {
        if (c->lines[l][0]) print(flags, x, rows[l / 3], GREY, c->lines[l]);
    };
    switch (layout) {
    case 0: case 1: at(0, 0, left), at(3, 0, left); break;
    case 2: at(0, 0, left), at(3, 0, left), at(1, 2, left + width), at(4, 2, left + width); break;
    case 3: at(0, 0, left), at(1, 0, left + w[0] + 4), at(4, 0, left + w[0] + 4); break;
    case 4: {
        const int c0 = std::max(w[0], w[3]), c1 = std::max(w[1], w[4]);
        // The free space is cut in three: before, between and after the columns. With width 300
        // and columns of 80 and 100 the gap is 40, and the centres fall 80 and 210 from the left.
        const int gap = std::max(0, width - c0 - c1) / 3;
        at(0, 1, left + gap + c0 / 2), at(3, 1, left + gap + c0 / 2);
        at(1, 1, left + 2 * gap + c0 + c1 / 2), at(4, 1, left + 2 * gap + c0 + c1 / 2);
        break;
    }
    case 5:
        at(0, 0, left), at(3, 0, left), at(1, 1, left + width / 2), at(4, 1, left + width / 2);
        at(2, 2, left + width), at(5, 2, left + width);
        break;
    default:
        // Three equal columns, each line centred in its own: with width 300 the centres are 50,
        // 150 and 250 from the left.
        for (int k = 0; k < 3; ++k) at(k, 1, left + width * (2 * k + 1) / 6), at(k + 3, 1, left + width * (2 * k + 1) / 6);
        break;
    }
}

void OVPANEL_DrawLineup(int, int param) {
    const int kind = current_kind();
    const OvPanelDesc& d = OVPANEL_Desc(kind);
    // The parameter comes from events 27 to 30, where 0x200 marks the away side and a low byte of
    // 1 the forwards.
    const int side = param & 0x200 ? 1 : 0;
    const bool forwards = (param & 0xFF) == 1;
    char title[96];
    std::snprintf(title, sizeof title, "%s %s", OVPANEL_TeamText(side, 0), text(forwards ? 225 : 226));
    OVPANEL_DrawTitledBox(0, 0, d.width, d.height, title, OVPANEL_TeamText(side, 2), side == 0 ? 2 : 3);
    static const int headsF[3] = {227, 228, 229}, headsD[2] = {227, 229};
    const int columns = forwards ? 3 : 2;
    // The 90 leaves the emblem's side and a right margin: three columns of 136 in the panel 500
    // wide, two of 165 in the one 420 wide.
    const int colWidth = (d.width - 90) / columns;
    const SetupTeamBlock& t = setup().team[side];
    for (int c = 0; c < columns; ++c) {
        const int x = 80 + c * colWidth;
        print(0, x, 48 - 4, BLACK, text(forwards ? headsF[c] : headsD[c]));
        for (int row = 0; row < (forwards ? 4 : 3); ++row) {
            // Forward lines are stored five to a line, of which the first three are shown; defence
            // pairs start at 20. Row 2, column 1 reads entry 11 for forwards and 25 for defence.
            const int at = forwards ? row * 5 + c : 20 + row * 2 + c;
            const uint8_t entry = at < 64 ? t.lineup[at] : 0xFF;
            // A side has entries 0 to 19; any other value marks an unfilled place and leaves its
            // cell blank.
            if (entry >= 20) continue;
            char name[20];
            // The precision caps the name at 16 characters, whether or not a closing zero follows
            // it in the player data.
            std::snprintf(name, sizeof name, "%.16s", reinterpret_cast<const char*>(t.entries[entry].player + 28));
            print(0, x, 68 + 18 * row - 4, BLUE, name);
        }
    }
}

void OVPANEL_DrawShooters(int, int) {
    const OvPanelDesc& d = OVPANEL_Desc(20);
    OVPANEL_DrawTitledBox(0, 0, d.width, d.height, text(752), "", 1);
    for (int side = 0; side < 2; ++side) {
        const int x = side == 0 ? 300 : 120;
        print(0, x, 48 - 4, BLACK, OVPANEL_TeamText(side, 2));
        const SetupTeamBlock& t = setup().team[side];
        for (int k = 0; k < 5; ++k) {
            // The five shooters follow the lines in the same table, at 40 to 44.
            const uint8_t entry = t.lineup[40 + k];
            if (entry >= 20) continue;
            char name[20];
            std::snprintf(name, sizeof name, "%.16s", reinterpret_cast<const char*>(t.entries[entry].player + 28));
            print(0, x, 68 + 18 * k - 4, BLUE, name);
        }
    }
}

void OVPANEL_DrawFighterCard(int, int) {
    const int kind = current_kind();
    const OvPanelDesc& d = OVPANEL_Desc(kind);
    char card[64];
    // A starting value for the emblem, because OVPANEL_FormatPlayer leaves team alone when there
    // is no fighter.
    int team = kind == 21 ? 0 : 1;
    OVPANEL_FormatPlayer(card, sizeof card, kind, &team);
    OVPANEL_DrawBox(0, 0, d.width, d.height, 18, 0, 56, card, 0, team == 0 ? 2 : 3);
    draw_shape(56, 32, OVS_FGT0);
    draw_shape(56, 49, OVS_FGT1);
    // The meters go by which of the two fighters this card shows, the emblem above by the team
    // that fighter plays for.
    const int side = kind == 21 ? 0 : 1;
    const int x = 56 + std::max(shape_w(OVS_FGT0), 16) + 6;
    OVPANEL_DrawMeter(x, 32, 120, 12, FIGHT_GetFighterHealth(side), 0);
    OVPANEL_DrawMeter(x, 49, 120, 12, FIGHT_GetFighterPower(side), 0xffbff058);
}

// The summary's two lines of a team's full name: most names split after
// their first word, a few longer ones later; custom teams after their
// nickname's length; the rest under the word "TEAM".
void OVPANEL_SplitTeamName(int side, char* first, char* rest, size_t size) {
    first[0] = rest[0] = 0;
    if (side < 0 || side > 1) return;
    // The low six bits hold the team number, 0 to 63.
    const int team = int(setup().team[side].word0 & 63);
    const int language = gGameSettings.language;
    // A copy is needed because the custom-team branch calls OVPANEL_TeamText again, which
    // overwrites the shared buffer.
    char full[40];
    std::snprintf(full, sizeof full, "%s", OVPANEL_TeamText(side, 0));
    if (team <= 33) {
        int words = 1;
        if (team == 0) words = 3;
        else if (team == 13 || team == 17 || team == 18 || team == 19 || (team >= 24 && team <= 26)) words = 2;
        else if ((team == 30 || team == 31) && language == 4) words = 2;
        else if (team == 32 && (language == 0 || language == 2 || language == 4)) words = 2;
        else if (team == 33 && (language == 1 || language == 4)) words = 2;
        size_t cut = 0;
        for (int w = 0; w < words; ++w) {
            const char* blank = std::strchr(full + cut, ' ');
            if (!blank) {
                cut = std::strlen(full);
                break;
            }
            // Between words the cut steps over the blank, so the next search finds the following
            // one; after the last word it stays on the blank. With two words "Aaa Bbb Ccc" goes
            // from 4 to 7 and splits into "Aaa Bbb" and "Ccc".
            cut = size_t(blank - full) + (w + 1 < words ? 1 : 0);
        }
        std::snprintf(first, size, "%.*s", int(cut), full);
        // When the name ran out of blanks the cut is at its end and the second line stays empty.
        std::snprintf(rest, size, "%s", full[cut] ? full + cut + 1 : "");
    } else if (team >= 54 && std::strncmp(full, "QV", 2) != 0) {
        // The cut is held to the full name's length, so a nickname longer than the name cannot
        // send it past the end.
        const size_t cut = std::min(std::strlen(OVPANEL_TeamText(side, 1)), std::strlen(full));
        std::snprintf(first, size, "%.*s", int(cut), full);
        std::snprintf(rest, size, "%s", cut < std::strlen(full) ? full + cut + 1 : "");
    } else {
        std::snprintf(first, size, "%s", text(800));
        std::snprintf(rest, size, "%s", full);
    }
}

void OVPANEL_DrawSummary(int, int) {
    const OvPanelDesc& d = OVPANEL_Desc(23);
    const int period = gMatch.periodCount;
    // The finished match is tested first, then the special count 255. Counts 0 and 1 take texts
    // 840 and 841, and anything higher 843.
    const int title = (MATCH_IsShootoutOrOver() && !MATCH_InShootout()) ? 41 : period == 255 ? 470 : period <= 1 ? 840 + std::max(period, 0) : 843;
    // The tab uses the home side's fourth text, or its fifth when that one is empty.
    const char* tab = OVPANEL_TeamText(0, 3)[0] ? OVPANEL_TeamText(0, 3) : OVPANEL_TeamText(0, 4);
    char tabCopy[40];
    // Kept apart from the shared buffer, which later OVPANEL_TeamText calls write over.
    std::snprintf(tabCopy, sizeof tabCopy, "%s", tab);
    OVPANEL_DrawTitledBox(0, 0, d.width, d.height, text(title), tabCopy, 1);
    OVPANEL_DrawSeparator(70, 92, d.width - 90, 0);
    centred(OVS_AWAY0, 0, 52, 70);
    centred(OVS_HOME0, 0, 114, 70);
    for (int row = 0; row < 2; ++row) {
        const int side = row == 0 ? 1 : 0;
        const int y1 = row == 0 ? 48 : 110, y2 = row == 0 ? 64 : 126;
        char first[40], rest[40];
        OVPANEL_SplitTeamName(side, first, rest, sizeof first);
        // Each row changes the font twice: small for the first part of the name, huge for the rest
        // and the goals.
        small_font();
        print(0, 70, y1 - 4, BLUE, first);
        GROVER_SetFont(OVSHAPES_HugeFont());
        print(0, 70, y2 - 4, BLUE, rest);
        char goals[16];
        std::snprintf(goals, sizeof goals, "%d", gTeams[side].goals);
        print(2, 464, y2 - 4, BLACK, goals);
        small_font();
    }
}

int OVPANEL_ShootoutRounds() {
    // A sixth column once either side has taken a sudden-death round.
    return STATS_GetShootoutMark(0, 5) != 0 || STATS_GetShootoutMark(1, 5) != 0 ? 6 : 5;
}

const char* OVPANEL_ShootoutCell(int side, int round) {
    const int mark = STATS_GetShootoutMark(side, round);
    // Mark 1 is a goal and 2 a miss; anything else shows as a round not yet taken.
    return mark == 1 ? "1" : mark == 2 ? "0" : "-";
}

void OVPANEL_DrawShootoutBoard(int, int) {
    const OvPanelDesc& d = OVPANEL_Desc(26);
    OVPANEL_DrawBox(0, 0, d.width, d.height, 18, 0, 56, text(470), 0, 1);
    // Six columns start further left so that they end before the total at 534: the last falls at
    // 294 + 190 = 484, against 328 + 152 = 480 for five.
    const int rounds = OVPANEL_ShootoutRounds(), x0 = rounds == 6 ? 294 : 328;
    static const int heads[6] = {148, 149, 150, 151, 152, 132};
    for (int r = 0; r < rounds; ++r) print(1, x0 + 38 * r, 6, AMBER, text(heads[r]));
    print(1, 534, 6, AMBER, text(133));
    for (int row = 0; row < 2; ++row) {
        const int side = row == 0 ? 1 : 0, y = (row == 0 ? 32 : 49) - 4;
        print(0, 56, y, BLUE, OVPANEL_TeamText(side, 2));
        for (int r = 0; r < rounds; ++r) print(1, x0 + 38 * r, y, BLACK, OVPANEL_ShootoutCell(side, r));
        char total[8];
        // Index 6 holds the side's total, not a seventh round.
        std::snprintf(total, sizeof total, "%d", STATS_GetShootoutMark(side, 6));
        print(1, 534, y, BLACK, total);
    }
}

void OVPANEL_DrawBanner(int, int param) {
    const OvPanelDesc& d = OVPANEL_Desc(33);
    // Unpacks the parameter as event 42 built it: 0x80000005 is side 1, banner 5.
    const int side = (uint32_t(param) >> 31) ? 1 : 0;
    const int value = param & 0x7FFFFFFF;
    GROVER_FillRect(5, 5, d.width - 10, d.height - 10, BACKGROUND);
    GROVER_FillRect(5, 5, d.width - 10, 18, BLUE);
    draw_shape(d.width - 5 - shape_w(OVS_GR01), 5, OVS_GR01);
    draw_shape(d.width - 5 - shape_w(OVS_GR01) - shape_w(OVS_GR00), 5, OVS_GR00);
    OVPANEL_DrawFrame(0, 0, d.width, d.height);
    small_font();
    print(0x20, 26, 22, AMBER, OVPANEL_TeamText(side, 0));
    // Values past the table show no banner text.
    if (value < 36) {
        GROVER_SetFont(OVSHAPES_HugeFont());
        print(0, 26, 30, BLACK, text(kBannerTexts[value]));
        small_font();
    }
}

void OVPANEL_DrawProfileCard(int, int) {
    const int kind = current_kind();
    const OvPanelDesc& d = OVPANEL_Desc(kind);
    const int side = kind == 34 || kind == 36 ? 0 : 1;
    // The side's challenge notices: their points and description, the
    // newest first; asking also moves the notices on, and may close this
    // panel for the next one.
    const int id = CHAL_UpdateNotice(side);
    // The call above may already have closed this panel or put another in slot 3; drawing on would
    // then paint a card that is no longer up.
    if (OVMAN::SlotKind(3) != kind) return;
    draw_shape(0, 0, OVS_REWA);
    centred(side == 0 ? OVS_HOME1 : OVS_AWAY1, 0, 8, d.width);
    if (kind >= 36) print(0x11, d.width / 2, d.height - 20, AMBER, OVPANEL_TeamText(side, 1));
    // Kinds 36 and 37 stop at the team's name; the others need a notice id from 0 to 83, the range
    // their descriptions cover.
    if (kind >= 36 || id < 0 || id >= 84) return;
    small_font();
    char points[96];
    UGIFMT_Format(points, sizeof points, "%d %s", {UgiArg::Int(CHAL_NoticePoints(side, id)), UgiArg::Text(text(1039))});
    // The black copy is drawn first, one right and two down, so the amber text lies over its own
    // shadow.
    auto shadowed = [](int x, int y, const char* line) {
        print(0x11, x + 1, y + 2, BLACK, line);
        print(0x11, x, y, AMBER, line);
    };
    shadowed(d.width / 2, 48, points);
    // The description wrapped into at most three lines the card holds.
    char wrapped[256];
    // Wrapping and the upper-casing below write into the string, so they work on a copy and not on
    // the text bank's own.
    std::snprintf(wrapped, sizeof wrapped, "%s", TXT_Get(2, 84 + id));
    OVPANEL_WrapText(wrapped, d.width - 8);
    char* line = wrapped;
    for (int row = 0; row < 3 && line; ++row) {
        char* end = std::strchr(line, '^');
        // Putting a zero in place of the break mark turns each line into a string of its own; the
        // last line has no mark and ends the loop.
        if (end) *end = 0;
        TXT_UpperName(line);
        shadowed(d.width / 2, 64 + 12 * row, line);
        line = end ? end + 1 : nullptr;
    }
}

void OVPANEL_DrawNotice(int, int) {
    const OvPanelDesc& d = OVPANEL_Desc(38);
    OVPANEL_DrawBox(0, 0, d.width, d.height, 18, 0, 70, nullptr, 0, 1);
    print(0, 70, 32 - 4, BLUE, text(547));
}

void OVPANEL_DrawCameraLabel(int, int user) {
    // The low 16 bits of the user value carry the label's height.
    const int height = user & 0xFFFF;
    const char* title = text(361);
    // The replay viewer's camera is the one row 0 shows now.
    const CMCamera* row0 = CMGetCamera(0);
    // With no camera in row 0 the label names the requested one.
    const char* name = OVPANEL_CameraName(row0 ? row0->CameraId() : CAMMAN_GetRequestedCamera());
    // The title stands beside the emblem as the name does, so the box makes
    // room for the emblem's cell before the wider of the two.
    const int w = std::max(width_of(title), width_of(name)) + 69;
    OVPANEL_DrawBox(0, 0, w, height, 18, 0, 56, title, 0, 1);
    print(0, 56, 32 - 4, GREY, name);
}

const char* OVPANEL_CameraName(int camera) {
    // Cameras 18 to 30 map to texts 639 to 651; any other has an empty name.
    return camera >= 18 && camera <= 30 ? text(639 + camera - 18) : "";
}

// ---- Word wrap ----

int OVPANEL_BreakLines(char* s, int lineWidth) {
    // Break marks from an earlier pass become blanks again, so the same string can be wrapped anew
    // at another width. It also means a caret cannot appear in the text itself.
    for (char* c = s; *c; ++c)
        if (*c == '^') *c = ' ';
    small_font();
    int breaks = 0;
    char* lineStart = s;
    char* lastBlank = nullptr;
    for (char* c = s;; ++c) {
        if (*c == ' ' || *c == 0) {
            // The text is cut short for a moment so that the line up to this word can be measured,
            // then the character is put back.
            const char end = *c;
            *c = 0;
            const int w = GROVER_TextWidth(lineStart);
            *c = end;
            // The word just ended does not fit: break at the blank before it.
            if (w > lineWidth && lastBlank) {
                *lastBlank = '^';
                ++breaks;
                // The next line starts at the word that did not fit. Stepping c back one lets the
                // loop's own increment land on its first letter. With 10 px a character and a
                // width of 50, "aa bb cc" becomes "aa bb^cc", one break.
                lineStart = lastBlank + 1;
                lastBlank = nullptr;
                c = lineStart - 1;
                continue;
            }
            if (end == 0) break;
            // Only a blank on the present line can become a break; a single word wider than the
            // line has none and stays whole.
            lastBlank = c;
        }
    }
    return breaks;
}

int OVPANEL_WrapText(char* s, int limit) {
    small_font();
    const int total = GROVER_TextWidth(s);
    if (limit <= 0) return 0;
    // Rounds up to the number of lines needed, then shares the width evenly so that the lines come
    // out about equal. A text of 250 with a limit of 96 gives 3 parts of 83.
    const int parts = std::max(1, (total + limit - 1) / limit);
    int lineWidth = total / parts;
    int breaks = OVPANEL_BreakLines(s, lineWidth);
    // Wider lines until at most two breaks; at the text's own width none remain.
    while (breaks > 2 && lineWidth < total) {
        // The number of lines matters more than the limit here: each step adds 20, and the lines
        // may grow wider than the limit to stay within three.
        lineWidth += 20;
        breaks = OVPANEL_BreakLines(s, lineWidth);
    }
    return breaks;
}
