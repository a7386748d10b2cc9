// Player indicators: which players humans control. Under such a player a
// coloured ring lies on the ice (turning while a motion runs), optionally a
// second pulsing ring; his name is printed under him with small icons; when
// he is off the screen an arrow at the screen's edge points toward him; and
// for the player whose shot is being charged three meter bars fill. Thirteen
// slots, one a user and a common one; the ice's pass draws them. Game
// thread only.
#pragma once
#include "engine/math/vecmath.h"

#include <cstdint>

class CWorld;
struct FONT;

constexpr int IND_SLOTS = 13;
constexpr int IND_COMMON = 12; // the slot of a character with none of its own

// Slot flags: 0 off, else IND_ON and the others.
enum : int {
    IND_BIGH = 1,   // icon "bigh" (a physical player)
    IND_SECOND = 2, // the second ring
    IND_BIGS = 4,   // icon "bigs" (a hard shot)
    IND_ON = 8,
    IND_HERO = 16, // icon "hero" (the late-game boost)
    IND_ACUR = 32, // icon "acur" (an accurate shot)
    IND_RED = 64,  // the name in red
};

// A character's state word keeps its slot in bits 15-18 and the indicator
// flag in bit 19.
constexpr uint32_t IND_STATESHIFT = 15;
constexpr uint32_t IND_STATESLOT = 0xFu << IND_STATESHIFT;
constexpr uint32_t IND_STATEFLAG = 1u << 19;

struct IndicatorSlot {
    int slot = 0;
    int character = -1;
    uint32_t colour = 0; // 0xRRGGBB
    char name[20] = {};  // empty: none
    int flags = 0;
    float pulse = 0, pulseSpeed = 0;
    int pulseTime = -1;
    float opacity = 0;
    float angle = 0, previousAngle = 0;
    float motionLeft = 0, motionDistance = 0, motionAcceleration = 0;
    float lastTime = 0;
    char logo[8] = {};
};

struct IndicatorParams {
    int slot = -1;      // -1 the common slot
    int secondRing = 0;
    const char* name = nullptr;
    int bigh = 0;
    int iconType = 0;   // 1 "bigs", 2 "acur"
    int hero = 0;
    float opacity = 0;
    int redName = 0;
};

// The colour of slot i (0xRRGGBB).
uint32_t IND_SlotColour(int slot);

// From the render manager's set-up: the font "plyrind.ffn" and the shapes of
// "plyrind.fsh" from the arena pack; a missing file leaves its pieces out.
void RMSetupIndicators();
void RMFreeIndicators();
void RMClearIndicators();
void RMSetIndicator(int character, const IndicatorParams& params);
// The ring turns from angle d back to 0 over t seconds, slowing as it ends.
void RMSetIndicatorMotion(int slot, float d, float t);
void RMSetIndicatorLogo(int slot, const char* shape);
const char* RMGetIndicatorLogo(int slot);
// The ring under the puck, while the puck is shown (off until asked for:
// the puck's pictures are drawn without it).
void RMShowPuckRing(int on);
// Hides every indicator but the puck ring; names on or off.
void RMHideIndicators(int hidden);
void RMShowIndicatorNames(int on);
// The ice pass's entry: the puck ring, the slots, the shot meter.
void RMDrawIndicators();
// Hooks the ice pass: after the ice's logo layer, once the characters'
// shadows and reflections (and the ice laid over those) are drawn, in the
// main view. Call after the characters hook the same entry.
void RMHookIndicators(CWorld* world);
// The match's users to the slots: each shown entry of the users' list (the
// replay's recorded one during playback) sets its character's indicator.
void RMFeedIndicators();

const IndicatorSlot& RMGetIndicatorSlot(int slot);
FONT* RMIndicatorFont();

// ---- The pieces, for tests ----

// A point projected to the screen (w x h) more than 20 pixels outside it.
bool IND_OffScreen(float x, float y, int width, int height);
// The edge arrow toward a point (x, y) on a screen w x h: where the line from
// the centre toward it leaves the screen, the arrow's angle (atan2(-y, x) of
// the point relative to the centre) and its scale.
struct IndicatorArrow {
    float x, y, angle, scale;
};
IndicatorArrow IND_EdgeArrow(float x, float y, int width, int height);
// The ring's angle after dt seconds of a motion: angle = a c^2 / 2 while the
// time left c lasts, wrapped into [0, 2 pi).
void IND_StepMotion(IndicatorSlot& s, float dt);
// The pulse after the clock moved to now.
void IND_StepPulse(IndicatorSlot& s, int now);
// The fill widths of the meter's bars (blue, green, red) for the wrist and
// slap powers in percent; 0 for a bar not drawn.
struct MeterFill {
    float blue, green, red;
};
MeterFill IND_MeterFill(int wristPower, int slapPower);

// What the last RMDrawIndicators drew: rings, second rings, names, arrows,
// meters, and where slot i's ring or arrow went on the screen.
struct IndicatorFrame {
    int rings = 0, secondRings = 0, names = 0, arrows = 0, meters = 0, puckRings = 0;
    float screen[IND_SLOTS][2] = {};
    bool arrow[IND_SLOTS] = {};
};
const IndicatorFrame& RMIndicatorFrame();
