// The arithmetic of the kit's controls: the rating ramp, toggle and selector
// indexes, the pop-up list's place and size, the meter, the sliders and the
// scroll list's counts. Every division by a range that can be empty is
// guarded: an empty range gives a full or empty bar and no thumb travel.
#pragma once
#include <cstdint>

constexpr int RATING_COLOURS = 51;
uint32_t WIDGETS_RatingColour(int entry);
// The ramp entry a rating shows: 0 up to 50, rating - 50 to 100, 50 above.
int WIDGETS_RatingEntry(int rating);
// The rating as "%d" in a 5-byte block: at most 4 digits.
void WIDGETS_RatingText(int rating, char out[5]);

// A toggle's starting index: negative 0, above 1 1.
int TGL_ClampIndex(int index);
// A selector's index stepped by +1 or -1, wrapping within 0..count-1.
int LDR_StepIndex(int index, int count, int step);
int LDR_ClampIndex(int index, int count);

// The pop-up list of a selector at screen (x, y) with a box width x height.
struct PopupBox {
    int x, y, width, height, rowsShown, scrolls;
};
// widest: the widest value label (b); rowHeight: tallest label + 7.
PopupBox LDR_PlacePopup(int x, int y, int width, int height, int direction, int titleWidth, int widest,
                        int rowHeight, int rowsShown, int count);

// Meter: the cover's width over a bar of length for value in 0..maximum.
int PWR_CoverWidth(int length, int maximum, int value);
// The gradient's colour at column i of a meter of the given width.
uint32_t PWR_GradientColour(int i, int width);

// Scroll bar slider positions.
struct SliderRange {
    int maximum, total, travel, position;
};
int SLD_ThumbLength(int trackLength, int total, int visible);
SliderRange SLD_MakeRange(int trackLength, int total, int visible);
int SLD_Clamp(const SliderRange& s, int position);
// Where the thumb sits along the track.
int SLD_ThumbOffset(const SliderRange& s);
// The position a thumb offset stands for (offsets are confined to the track).
int SLD_PositionAt(const SliderRange& s, int offset);
// Directions 1 and 2 forward by the visible count, 0 and 3 back.
int SLD_Page(const SliderRange& s, int visible, int direction);
// The percentage a drag reports: position x 100 / maximum, 100 for an empty range.
int SLD_Percent(const SliderRange& s);
// The value slider's travel: track + 47 - the thumb shape's width.
int SLD_ValueTravel(int trackLength, int thumbWidth);

// Scroll list counts.
struct ScrollCounts {
    int shown, total, first, maxFirst;
};
// New counts keep the first row where it can; 1 when the scroll bar shows.
int SCL_ApplyCounts(ScrollCounts* list, int total, int shown);
int SCL_ClampFirst(const ScrollCounts& list, int row);
