// The shape-file writer: one file at a time, in five kinds (the PC file, three
// others with their own tag and extension, two of them big-endian, and a
// second PC kind). Records go to "<target>.tmp"; closing
// puts the header and directory before them there and renames the finished
// file over the target, so an old target stays whole until then.
#pragma once
#include <cstdint>

struct SHAPE;

enum : int {
    SHPW_KIND_FSH = 0,  // ".fsh" "SHPI"
    SHPW_KIND_PSH = 1,  // ".psh" "SHPP", 16-bit palette, rows to 2 bytes
    SHPW_KIND_SSH = 2,  // ".ssh" "SHPS", big-endian, 16-bit palette, rows to 8 bytes
    SHPW_KIND_3SH = 3,  // ".3sh" "SHP3", big-endian
    SHPW_KIND_FSH2 = 4, // ".fsh" "SHPI"
    SHPW_KINDS = 5,
};

// Record codes the writer adds.
constexpr uint8_t SHPW_PAL24 = 0x24, SHPW_PAL16 = 0x23, SHPW_PAL16BE = 0x25, SHPW_HOTSPOTS = 0x7C;
constexpr uint8_t SHPW_TYPE_PSH = 0x41, SHPW_TYPE_SSH = 0x53;

// The extension of a kind (".fsh" for one out of range).
const char* SHPW_Extension(int kind);

// Starts a file: path without extension, the 4-character directory id, the
// kind. 1, or 0 after printing "Could not open shape file: %s" or "Could not
// open temp file: %s" (no file is left behind). A writer still open is
// abandoned.
int SHPW_Open(const char* path, const char* id, int kind);
// A new directory entry at the next record, on a multiple of 4 bytes.
int SHPW_BeginShape(const char* name);
// 256 entries of 3 bytes (red, green, blue); a name begins a directory entry.
// Later images chain back to this palette. 1, or 0 when nothing is open or
// a write failed.
int SHPW_WritePalette(const char* name, const uint8_t* palette);
// An 8-bit shape's record and rows; a name begins a directory entry. The
// shape's chain field takes the offset written. The shape's directory index,
// or -1 (nothing open, a write failed, or no entry yet).
int SHPW_WriteShape(const char* name, SHAPE* shape);
// A hot-spot record of count pairs (x, y) chained after the last record. 1,
// or 0 (nothing open, count below 1, a write failed).
int SHPW_AddHotSpots(int count, const int32_t* pairs);
// Finishes the file and renames it over the target. 1, or 0 when anything
// failed: then the temporary file is gone and an old target is untouched.
int SHPW_Close();
