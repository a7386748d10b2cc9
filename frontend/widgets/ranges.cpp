/*
 * Holds the controls' arithmetic as functions of plain numbers, so the item code keeps the state
 * and passes it in. Indexes and positions are clamped before use, and products that could outgrow
 * an int are mostly taken in 64 bits. The slider functions share a SliderRange: SLD_MakeRange
 * derives it, and the thumb and position conversions read its maximum and travel.
 */
#include "frontend/widgets/ranges.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr uint32_t RAMP_FIRST = 0xFFFDC964u, RAMP_LAST = 0xFFF01010u;
}

uint32_t WIDGETS_RatingColour(int entry) {
    entry = std::clamp(entry, 0, RATING_COLOURS - 1);
    uint32_t colour = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int from = int((RAMP_FIRST >> shift) & 0xFF), to = int((RAMP_LAST >> shift) & 0xFF);
        // Blends each byte on its own, alpha included: at entry 25 green goes from 201 to 201 - 92
        // = 109, the division dropping the half.
        colour |= uint32_t(from + (to - from) * entry / 50) << shift;
    }
    return colour;
}

int WIDGETS_RatingEntry(int rating) {
    if (rating <= 50) return 0;
    if (rating <= 100) return rating - 50;
    return 50;
}

void WIDGETS_RatingText(int rating, char out[5]) {
    // The clamp keeps the text to four characters, which with the terminator fill the 5 bytes.
    std::snprintf(out, 5, "%d", std::clamp(rating, -999, 9999));
}

int TGL_ClampIndex(int index) {
    return std::clamp(index, 0, 1);
}

int LDR_ClampIndex(int index, int count) {
    return count > 0 ? std::clamp(index, 0, count - 1) : 0;
}

int LDR_StepIndex(int index, int count, int step) {
    if (count <= 0) return 0;
    // An index out of range is clamped before the step: 9 in a count of 4 becomes 3, and a forward
    // step then wraps to 0. A step of 0 counts as back.
    index = LDR_ClampIndex(index, count) + (step > 0 ? 1 : -1);
    if (index >= count) return 0;
    if (index < 0) return count - 1;
    return index;
}

PopupBox LDR_PlacePopup(int x, int y, int width, int height, int direction, int titleWidth, int widest,
                        int rowHeight, int rowsShown, int count) {
    PopupBox box{};
    box.rowsShown = std::clamp(rowsShown, 1, std::max(count, 1));
    box.scrolls = box.rowsShown < count;
    // Scrolling adds 36 pixels of width: a title of 150 and a widest label of 100 give max(150,
    // 220) + 36 = 256.
    box.width = std::max(titleWidth, widest + 120) + (box.scrolls ? 36 : 0);
    box.height = rowHeight * (box.rowsShown + 1) + 72;
    switch (direction) {
    case 0: box.x = x + width / 2 - box.width / 2, box.y = y - box.height; break;
    case 1: box.x = x + width, box.y = y; break;
    case 2: box.x = x + width / 2 - box.width / 2, box.y = y + height; break;
    default: box.x = x - box.width, box.y = y; break;
    }
    // Right and bottom first, so that a box larger than the screen keeps its
    // top left corner on it.
    box.x = std::max(std::min(box.x, 620 - box.width), 20);
    box.y = std::max(std::min(box.y, 460 - box.height), 70);
    return box;
}

int PWR_CoverWidth(int length, int maximum, int value) {
    if (maximum <= 0) return value > 0 ? 0 : length;
    value = std::clamp(value, 0, maximum);
    // The cover is the part not reached: length 100, maximum 50 and value 20 give 30 * 100 / 50 =
    // 60.
    return int(int64_t(maximum - value) * length / maximum);
}

uint32_t PWR_GradientColour(int i, int width) {
    int span = width - 19;
    if (span <= 0) return 0xFF000000u | (uint32_t((0 - 86) & 0xFF) << 16);
    // The mask wraps the negative sum into a byte, so red climbs from 170 (-86) at column 0 to 255
    // (-1) at column span.
    uint32_t red = uint32_t((85 * i / span - 86) & 0xFF);
    uint32_t green = uint32_t(255 * i / span) & 0xFF;
    uint32_t blue = uint32_t(80 * i / span) & 0xFF;
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

int SLD_ThumbLength(int trackLength, int total, int visible) {
    if (total <= 0) return 20;
    // Never longer than the track: a list that shows every row gets a thumb
    // as long as the track.
    int64_t length = std::min<int64_t>(int64_t(trackLength) * visible / total, trackLength);
    // The 20-pixel floor wins over the track's length, so a track under 20 gives a negative
    // travel, which the conversions below treat as no travel.
    return std::max(20, int(length));
}

SliderRange SLD_MakeRange(int trackLength, int total, int visible) {
    SliderRange s{};
    s.total = total;
    s.maximum = total - visible;
    s.travel = trackLength - SLD_ThumbLength(trackLength, total, visible);
    return s;
}

int SLD_Clamp(const SliderRange& s, int position) {
    return std::clamp(position, 0, std::max(s.maximum, 0));
}

int SLD_ThumbOffset(const SliderRange& s) {
    if (s.maximum <= 0 || s.travel <= 0) return 0;
    return int(int64_t(s.travel) * SLD_Clamp(s, s.position) / s.maximum);
}

int SLD_PositionAt(const SliderRange& s, int offset) {
    if (s.travel <= 0) return 0;
    offset = std::clamp(offset, 0, s.travel);
    // Adding half the travel rounds to the nearest position: with travel 160 and maximum 40,
    // offset 10 gives (400 + 80) / 160 = 3, offset 9 gives 2.
    return SLD_Clamp(s, int((int64_t(offset) * s.maximum + s.travel / 2) / s.travel));
}

int SLD_Page(const SliderRange& s, int visible, int direction) {
    int step = direction == 1 || direction == 2 ? visible : -visible;
    return SLD_Clamp(s, s.position + step);
}

int SLD_Percent(const SliderRange& s) {
    if (s.maximum <= 0) return 100;
    return SLD_Clamp(s, s.position) * 100 / s.maximum;
}

int SLD_ValueTravel(int trackLength, int thumbWidth) {
    return std::max(0, trackLength + 47 - thumbWidth);
}

int SCL_ClampFirst(const ScrollCounts& list, int row) {
    return std::clamp(row, 0, std::max(list.maxFirst, 0));
}

int SCL_ApplyCounts(ScrollCounts* list, int total, int shown) {
    if (total != list->total || shown != list->shown) {
        list->total = total;
        list->shown = std::min(shown, total);
        // Total 30 with 8 shown gives 22 as the last first row, so an earlier first of 25 is
        // pulled back to 22 below.
        list->maxFirst = total - list->shown;
    }
    list->first = SCL_ClampFirst(*list, list->first);
    return list->maxFirst >= 1;
}
