// Team logos and pogs: every team's logo file (five sizes of its emblem) and
// pog (its badge), the shared pog file with the turning league badge, and
// the two custom teams' own pictures from the user folder. Screens ask for
// a picture as a new 32-bit off-screen window at a scale; the caller owns
// the window (WINDOW_destroy).
#pragma once

struct WINDOW;
struct SHAPE;

constexpr int LOGOS_TEAMS = 56;
constexpr int LOGOS_SHARED = 56;  // the pog "team" of the shared pog file
constexpr int LOGOS_SIZES = 5;
constexpr int LOGOS_SHAREDFRAMES = 41;
constexpr int LOGOS_LOGOARCHIVE = 3; // "TEAMLOGO.VIV"
constexpr int LOGOS_POGARCHIVE = 4;  // "TEAMPOG.VIV"

// Loads everything, silently for the per-team files (a missing one leaves
// that team empty).
void LOGOS_Load();
void LOGOS_Free();
int LOGOS_Loaded();

// Logo shape n (0-4; 4 the largest) of the team at a scale; pixels whose
// alpha is below 8 become 0 and colour channels below 8 are raised to 8.
// Null when the team has no such shape.
WINDOW* LOGOS_GetLogoShape(int team, float scale, int n);
WINDOW* LOGOS_GetLogo(int team, float scale);
// The team's pog, or for team 56 the shared pog file's shape n (0-40).
WINDOW* LOGOS_GetPog(int team, float scale, int n);
// The loaded shapes themselves (null when missing).
SHAPE* LOGOS_LogoShape(int team, int n);
SHAPE* LOGOS_PogShape(int team, int n);
// Loads the team's logo file anew and returns a window of its shape 4.
WINDOW* LOGOS_LoadLogo(int team, float scale);
// The same for the first shape of the user file with that key.
WINDOW* LOGOS_LoadUserPicture(int key, float scale);
// Size of logo shape 4 of team 0 (0 when missing).
int LOGOS_GetLogoWidth();
int LOGOS_GetLogoHeight();

// A new 32-bit window holding the shape at the scale: drawn keyed with its
// centre at scale 1, else scaled with filtering (the centre scaled when
// keepCentre). Null for no shape or an empty size.
WINDOW* LOGOS_MakePicture(SHAPE* shape, float scale, bool keepCentre);
