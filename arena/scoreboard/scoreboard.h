// The scoreboard over centre ice: score, shots, the game clock, the period
// and the penalty timers drawn with digit shapes into its texture "SCOR" at
// the shape's hot spots, and two video screens ("VIDA", "VIDB") playing .bit
// animations. Fields are redrawn only when their value changed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CWorld;

constexpr int SCOREBOARD_INFOSIZE = 43;
constexpr int SCOREBOARD_HOTSPOTS = 30;
constexpr int SCOREBOARD_SCREEN = 64; // the video screens' side in pixels

// One character of a field: the font (0-2), the character ('0'-'9', 'B'
// blank, 'C' colon, 'P' point) and whether it is drawn or only moves the
// position on (by its width).
struct ScoreGlyph {
    int font;
    char ch;
    bool drawn;
    bool erase; // the blank goes down first
};
// The characters a hot spot shows for an info record, left to right; none
// for the hot spots without a field.
std::vector<ScoreGlyph> SCOREBOARD_Layout(int hotspot, const uint8_t* info);
// The values a hot spot's field shows (what the cache compares).
void SCOREBOARD_FieldValue(int hotspot, const uint8_t* info, int out[3]);

// A decoded .bit animation: width x height palette pixels per frame.
struct BitAnimation {
    int frames = 0;
    std::vector<uint8_t> file;
};
// The animation's checks: the header and frame table inside the file. False,
// with why, when not.
bool BIT_Check(const std::vector<uint8_t>& file, std::string* why);
// Frame n of an animation into width x height ARGB-1555 pixels; false (the
// pixels as far as they got) when the frame's data runs outside the file.
bool BIT_DecodeFrame(const std::vector<uint8_t>& file, int frame, int width, int height, uint16_t* out);
// Picture n of a picture set (64 x 32, one bit a pixel); false when outside.
bool BIT_Picture(const std::vector<uint8_t>& file, int n, uint8_t out[64 * 32]);
// The "half.bit" picture pair of an animation type 4-27; false for others.
bool BIT_HalfPair(int type, int* first, int* second);
// Picture-set frame a of slide style s into a 64 x 64 screen (0x8000 clear,
// 0xFFFF lit).
void BIT_DrawHalf(const std::vector<uint8_t>& file, int first, int second, int style, int a, uint16_t* screen);

void SCOREBOARD_Init(int arenaId);
void SCOREBOARD_Shutdown();
// The director's record: from the first one on, the scoreboard shows only
// what it is handed; before it, the match's score, shots, clock and period
// (SCOREBOARD_MatchInfo).
void ARENA_SetScoreboardInfo(const char* info);
void SCOREBOARD_MatchInfo(uint8_t out[SCOREBOARD_INFOSIZE]);
void SCOREBOARD_Invalidate();
void SCOREBOARD_PlayAnimation(int type, int screen);
void SCOREBOARD_ResetScreens();
// The per-frame work (the world callback).
void SCOREBOARD_Update();
// The arena's own animation file for an arena id ("logo_01.bit" ...).
std::string SCOREBOARD_ArenaAnimation(int arenaId);
// Hot spots redrawn by the last fields pass (tests).
int SCOREBOARD_LastRedrawn();
// The logo box that hot spot h and h + 1 span on the page (x1, y1 just
// outside it): false when there is none.
bool SCOREBOARD_LogoBox(int h, int* x0, int* y0, int* x1, int* y1);
// Where a hot spot lies on its texture page (tests): false when unknown.
bool SCOREBOARD_HotSpotTexel(int hotspot, int* x, int* y);
