// The overlay panels: the 39 panel kinds the overlay manager opens (place,
// opacity, entry animation and draw routine on the 640 x 480 overlay
// screen), the width rules of the box kinds, and the texts they show.
#pragma once
#include "frontend/services.h"

#include <cstddef>
#include <cstdint>

constexpr int OVPANEL_KINDS = 39;
constexpr int OVPANEL_RIGHT = 620; // right-aligned boxes end here; captions are at most this wide

struct UgiCaption;

struct OvPanelDesc {
    int x, y, width, height;
    float opacity;
    GroverDrawFn draw;
    const GroverTransition* entry; // null: none
};

// The kind's descriptor as it stands (box kinds' widths and x are rewritten
// before they open).
OvPanelDesc& OVPANEL_Desc(int kind);
// Restores the table (match start).
void OVPANEL_ResetDescs();

// Width rules (small font).
int OVPANEL_LabelWidthFor(int textWidth);
int OVPANEL_LabelWidth(int kind);
int OVPANEL_InfoBoxWidth(int kind);
int OVPANEL_BannerWidth(int param);
int OVPANEL_FighterWidth(int kind);
int OVPANEL_CaptionLayout(const UgiCaption& caption);
int OVPANEL_CaptionWidth(const UgiCaption& caption);
// The width a kind takes before it opens (its descriptor's for fixed kinds).
int OVPANEL_MeasureKind(int kind, int param);

// Texts.
void OVPANEL_FormatClock(char* buffer, size_t size);
// Clock parts as the score clock shows them: seconds left and sub-second
// ticks of a clock second of tps ticks.
void OVPANEL_FormatClockFrom(char* buffer, size_t size, int seconds, int ticks, int tps);
void OVPANEL_FormatPeriod(char* buffer, size_t size, int period);
// The side with the advantage (0, 1) or -1 with an empty text.
int OVPANEL_FormatPowerPlay(char* buffer, size_t size, int longForm);
int OVPANEL_FormatPowerPlayFrom(char* buffer, size_t size, int longForm, int home, int away, int seconds);
void OVPANEL_FormatPlayer(char* buffer, size_t size, int kind, int* team);

// What the match recorded for the hits and shot-speed boxes.
void OVPANEL_SetHitsBox(int side, int player, int hits);
void OVPANEL_SetShotBox(int side, int player, int speed);
// The title and second line an info box (kinds 13-16, 27-32) shows.
void OVPANEL_InfoTexts(int kind, char* title, char* second, size_t size);

// The team whose texts a team-side panel shows.
const char* OVPANEL_TeamText(int side, int text);

// Draw routines (GROVER callbacks: flags, user value).
void OVPANEL_DrawScoreClock(int, int);
void OVPANEL_DrawMomentum(int, int);
void OVPANEL_DrawLabel(int, int);
void OVPANEL_DrawLineChange(int, int);
void OVPANEL_DrawLineBox(int, int);
void OVPANEL_DrawInfoBox(int, int);
void OVPANEL_DrawCaption(int, int);
void OVPANEL_DrawLineup(int, int);
void OVPANEL_DrawShooters(int, int);
void OVPANEL_DrawFighterCard(int, int);
void OVPANEL_DrawSummary(int, int);
void OVPANEL_DrawShootoutBoard(int, int);
void OVPANEL_DrawBanner(int, int);
void OVPANEL_DrawProfileCard(int, int);
void OVPANEL_DrawNotice(int, int);
void OVPANEL_DrawNothing(int, int);
// The replay screens' camera label (user value: its height in the low 16 bits).
void OVPANEL_DrawCameraLabel(int, int);
// The name of replay camera 18-30 (empty for others).
const char* OVPANEL_CameraName(int camera);

// Word wrap in the small font: breaks ('^') at blanks for lines of at most
// lineWidth px (a word wider than that stands alone); the count of breaks.
int OVPANEL_BreakLines(char* text, int lineWidth);
// Lines of equal parts of the text's width, at most limit wide to start
// with, widened 20 px a round until at most two breaks; the count (0-2).
int OVPANEL_WrapText(char* text, int limit);
// The shootout board: its round columns (5, or 6 after a sudden-death
// round) and a side's cell of a round ("1" scored, "0" missed, "-" not yet).
int OVPANEL_ShootoutRounds();
const char* OVPANEL_ShootoutCell(int side, int round);
// The summary's first and second line of a side's full name.
void OVPANEL_SplitTeamName(int side, char* first, char* rest, size_t size);

// Drawing helpers, panel-local.
void OVPANEL_DrawFrame(int x, int y, int w, int h);
void OVPANEL_DrawBox(int x, int y, int w, int h, int barHeight, int logoCell, int titleX, const char* title,
                     int stripWidth, int emblem);
void OVPANEL_DrawTitledBox(int x, int y, int w, int h, const char* title, const char* tab, int emblem);
void OVPANEL_DrawSeparator(int x, int y, int length, int vertical);
void OVPANEL_DrawMeter(int x, int y, int w, int h, int percent, uint32_t colour);
