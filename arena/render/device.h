// The render device at match start: the driver's name, the display mode, the
// driver's fixed render states and the machine's four ratings (0 to 1) that
// rank the optional details. Also the display modes the driver can show and
// the black background of a view that does not touch the screen's top-left.
#pragma once
#include <cstdint>

struct RenderSetup;
struct VORTELINFO;

struct MachineRatings {
    float ram = 0, cpu = 0, vram = 0, polypixel = 0;
};
extern MachineRatings gMachineRatings;

// Step 1 of the match's render start: driver name ("tskz" when empty), the
// device, the ratings and the "ScreenWipes" detail.
void RMStartDevice(RenderSetup* setup);
void RMSetUpDevice(RenderSetup* setup);
void RMRateMachine();
// The fill test: 500 batches of 100 large triangles; the POLYPIXEL rating.
float RMMeasureFillRate();

// The ratings by their formulas, clamped to [0, 1].
float RMRateRAM(double bytes);
float RMRateCPU(double hz);
float RMRateVRAM(double bytes);
float RMRatePolypixel(double ticks);

// The first 15- or 16-bit driver mode of display mode n's size; -1 none.
int RMFindDriverMode(int mode);
int RMFindDriverModeIn(const VORTELINFO* info, int mode);
// Whether the loaded driver (named by the "Vortel Driver" setting) can show
// display mode n; mode 0 always, modes outside 0-4 never.
bool RMIsModeSupported(int mode);
bool RMIsModeSupportedBy(const VORTELINFO* info, const char* driverSetting, int mode);
// The resolution index a match runs at: outside 0-4 or not supported by the
// driver gives 0 (640 x 480), with a message.
int RMCheckResolution(int mode);

void RMFillViewBackground(float x0, float y0, float x1, float y1);

// The screen size of the running match (640 x 480 outside one).
extern int gScreenWidth, gScreenHeight;
// The "ScreenWipes" detail's flag: the screen-grab transitions run.
int RMScreenWipesOn();
