// The ready-made in-game controls: labels, pictures, text and arrow buttons,
// the choice toggle, the slider, the bar meter and the scrolling lists.
#include "engine/texpage/texpage.h"
#include "frontend/ingame/ingame.h"
#include "shell/text/text.h"

#include <algorithm>

namespace {

// Turns MenuItem records supplied by the caller into working controls by filling in their
// elements, child items and handlers. A control's state stays in the item: words[] holds counts,
// ranges and positions with a meaning that differs per control, and the user byte of an arrow
// holds the direction it sends. Input on an arrow, knob or row climbs the parent pointers to the
// owning control, changes the stored value there, redraws, and then runs the control's handlers.
// The init functions must therefore run before the setters and callbacks, which read those words
// and parents without checking that they were set.
constexpr int kDefaultLabel = 731;

// A missing shape measures 0, so the layout sums in the slider and meter still work without its
// art.
int shape_w(int slot) {
    const TexShapeEntry* s = GMShape(slot);
    return s ? s->Width() : 0;
}
int shape_h(int slot) {
    const TexShapeEntry* s = GMShape(slot);
    return s ? s->Height() : 0;
}
int side_of(const MenuItem* item) {
    return (item->flags & GMF_SIDE1) ? 1 : 0;
}
// Replaces only the GMF_USERBYTE bits and leaves the other flags alone; bits of the value outside
// that mask are dropped. The arrow callbacks read the result back as a direction.
void set_user_byte(MenuItem* item, int value) {
    item->flags = (item->flags & ~GMF_USERBYTE) | (uint32_t(value) & GMF_USERBYTE);
}
int user_byte(const MenuItem* item) {
    return int(item->flags & GMF_USERBYTE);
}
// Only a null pointer selects the default text; an empty string is kept as it is.
const char* label_or_default(const char* text) {
    return text ? text : TXT_Get(0, kDefaultLabel);
}

// Toggle: the choices, their count, the index; the change handler is the
// item's extra handler.
const char** choices_of(MenuItem* t) {
    return static_cast<const char**>(t->userData);
}
// Slider: maximum value, travel, value.
int& slider_max(MenuItem* s) {
    return s->words[0];
}
int& slider_travel(MenuItem* s) {
    return s->words[1];
}
// Lists: visible, total, maximum top, top; width and height; focused row.
int& list_visible(MenuItem* l) {
    return l->words[0];
}
int& list_total(MenuItem* l) {
    return l->words[1];
}
int& list_maxtop(MenuItem* l) {
    return l->words[2];
}
int& list_top(MenuItem* l) {
    return l->words[3];
}
// The window is child 0 and holds the rows; children 1 and 2 are the arrows. Null means the child
// items could not be allocated.
MenuItem* list_window(MenuItem* l) {
    return l->children ? &l->children[0] : nullptr;
}

// Runs the kind handler first, so the action handler already sees the updated value. Both run
// whatever the first returns, a missing one counts as 0, and the results are combined bit by bit.
int both(MenuItem* item, int event) {
    int r = item->kindHandler ? item->kindHandler(item, event) : 0;
    int u = item->actionHandler ? item->actionHandler(item, event) : 0;
    return r | u;
}

// The slider a knob or end arrow belongs to (through its track).
MenuItem* slider_of(MenuItem* part) {
    return part && part->parent ? part->parent->parent : nullptr;
}

// The value at a pointer x (relative to the track), clamped.
int slider_value_at(MenuItem* slider, int d) {
    // The knob's range starts 22 into the track and is travel long. Adding travel / 2 before the
    // division rounds to the nearest step: with travel 100 and max 10, d = 57 gives (350 + 50) /
    // 100 = 4, while d = 56 gives 390 / 100 = 3. The early returns also keep a zero travel out of
    // the division.
    const int travel = slider_travel(slider), max = slider_max(slider);
    if (travel <= 0 || d <= 22) return 0;
    if (d >= travel + 22) return max;
    return ((d - 22) * max + travel / 2) / travel;
}

// Shows the rows of [top, top + visible), hides the others, moves the window
// so the top row sits at the list's origin.
void show_rows(MenuItem* list) {
    MenuItem* window = list_window(list);
    if (!window || !window->children) return;
    const int top = list_top(list), visible = list_visible(list);
    for (int r = 0; r < window->childCount; ++r) {
        MenuItem& row = window->children[r];
        if (r >= top && r < top + visible) {
            row.flags = (row.flags | GMF_VISIBLE | GMF_ENABLED) & ~GMF_SCROLLEDOUT;
        } else {
            row.flags = (row.flags & ~(GMF_VISIBLE | GMF_ENABLED)) | GMF_SCROLLEDOUT;
        }
    }
    // Row positions are relative to the window, so moving the window by the negated position of
    // the top row brings that row to 0. A top row at posY 60 puts the window at -60. The rows
    // themselves are not moved.
    const MenuItem& first = window->children[std::min<int>(top, window->childCount - 1)];
    if (list->flags & GMF_VERTICAL)
        window->posY = int16_t(-first.posY);
    else
        window->posX = int16_t(-first.posX);
    GMMarkDirtyTree(list, 1);
    GMUpdateListArrows(list);
}

// Expects room for four elements: one shape for each state, then a rectangle that is present in
// all states. The two lit shapes may be the same, since the pressed one is also shifted by 1, 1.
void init_arrow_elements(MenuItem* item, int align, const TexShapeEntry* normal, const TexShapeEntry* focused,
                         const TexShapeEntry* pressed) {
    MenuElement* e = item->elements;
    if (!e) return;
    GMInitShape(&e[0], 0, 0, align, GMS_NORMAL, 0, normal, 0);
    GMInitShape(&e[1], 0, 0, align, GMS_FOCUSED, 0, focused, 0);
    GMInitShape(&e[2], 1, 1, align, GMS_PRESSED, 0, pressed, 0);
    // The rectangle is sized from the normal shape alone: a 20 by 16 shape gets 30 by 20, and a
    // missing shape leaves 10 by 4.
    const int w = normal ? normal->Width() : 0, h = normal ? normal->Height() : 0;
    const int dx = (align & 0x10) ? 0 : (align & 2) ? 5 : -5;
    const int dy = (align & 1) ? 0 : (align & 0x20) ? 2 : -2;
    GMInitRect(&e[3], dx, dy, align, ELEM_ALWAYS, 1, w + 10, h + 4, 0);
}

} // namespace

// ---- Common pieces ----

void GMInitItemText(MenuElement* e, int x, int y, int align, const char* text, GroverFont* font, int owned,
                    int mode) {
    // Mode 3 fills three elements, one per state; other modes fill two, the second serving both
    // focused and pressed. The caller must have that many. All of them point at the same text, so
    // only the first is given the owned flag and ownership is claimed once.
    if (!e) return;
    GMInitText(&e[0], x, y, align, GMS_NORMAL, 1, text, font, GM_TEXT_NORMAL, owned);
    GMInitText(&e[1], x, y, align, mode == 3 ? GMS_FOCUSED : GMS_FOCUSED | GMS_PRESSED, 1, text, font,
               GM_TEXT_FOCUSED, 0);
    if (mode == 3) GMInitText(&e[2], x, y, align, GMS_PRESSED, 1, text, font, GM_TEXT_PRESSED, 0);
}

void GMInitLabel(MenuItem* item, int x, int y, int align, const char* text, GroverFont* font, uint32_t colour,
                 int owned) {
    GMInitItem(item, x, y, 1, nullptr);
    item->kind = GMTAG_GLB;
    // Has to follow GMInitItem, which sets the item up; a label is shown but is not an enabled
    // item.
    item->flags &= ~GMF_ENABLED;
    if (item->elements) GMInitText(&item->elements[0], 0, 0, align, ELEM_ALWAYS, 0, text, font, colour, owned);
}

void GMSetLabelText(MenuItem* item, const char* text) {
    if (item->elements) GMSetText(&item->elements[0], text);
    GMMarkDirty(item);
}

void GMInitPicture(MenuItem* item, int x, int y, int align, const TexShapeEntry* shape) {
    GMInitItem(item, x, y, 1, nullptr);
    item->kind = GMTAG_GSH;
    if (item->elements) GMInitShape(&item->elements[0], 0, 0, align, ELEM_ALWAYS, 0, shape, 0);
}

void GMInitPictureSized(MenuItem* item, int x, int y, int align, const TexShapeEntry* shape, int width,
                        int height) {
    GMInitItem(item, x, y, 1, nullptr);
    item->kind = GMTAG_GSH;
    if (item->elements) GMInitShapeSized(&item->elements[0], 0, 0, align, ELEM_ALWAYS, 0, shape, width, height, 0);
}

// ---- Buttons ----

void GMInitButton(MenuItem* item, int x, int y, int align, int width, int height, const char* text, int owned,
                  MenuItemHandler handler) {
    // Four elements are needed: the three text states at 0 to 2 and the rectangle at 3.
    GMInitItem(item, x, y, 4, handler);
    item->kind = GMTAG_BTN;
    item->soundSet = GM_SOUNDS_BUTTON;
    if (!item->elements) return;
    GMInitItemText(item->elements, 0, 0, align, text, nullptr, owned, 3);
    const int h = align & 3, v = align & 0x30;
    // Pushes the rectangle outwards from the text's anchor on the aligned side, so the text keeps
    // a margin. Left-aligned text gets a rectangle starting 25 to its left, right-aligned text one
    // ending 25 to its right, and centred text no shift; the vertical shift of 2 works the same
    // way.
    const int dx = h == 0 ? -25 : h == 2 ? 25 : 0;
    const int dy = v == 0 ? -2 : v == 0x20 ? 2 : 0;
    GMInitRect(&item->elements[3], dx, dy, align, ELEM_ALWAYS, 1, width, height, 0);
}

void GMDisableButton(MenuItem* item) {
    item->flags &= ~GMF_ENABLED;
    // Only the text of the normal state is recoloured. Setting GMF_ENABLED again does not bring
    // the old colour back.
    if (item->elements) GMSetElementColour(&item->elements[0], GM_TEXT_DISABLED);
    GMMarkDirty(item);
}

void GMInitArrowButton(MenuItem* item, int x, int y, int align, const TexShapeEntry* normal,
                       const TexShapeEntry* focused, const TexShapeEntry* pressed, MenuItemHandler handler) {
    GMInitItem(item, x, y, 4, handler);
    item->kind = GMTAG_GSB;
    item->soundSet = GM_SOUNDS_BUTTON;
    init_arrow_elements(item, align, normal, focused, pressed);
}

void GMInitDirectionArrow(MenuItem* item, int x, int y, int align, int type, MenuItemHandler handler) {
    GMInitArrowButton(item, x, y, align, GMShape(GMSHAPE_AR00), GMShape(GMSHAPE_AR01), GMShape(GMSHAPE_AR01),
                      handler);
    // Indexed by type: the controls here use 0 and 1 for the choice toggle's back and forward
    // arrows, 2 and 3 for a list's up and down arrows. The mask keeps other values inside the
    // table, so type 5 acts as type 1.
    static const int kOrientation[4] = {0, 4, 1, 3};
    GMSetArrowOrientation(item, kOrientation[type & 3]);
}

void GMSetArrowOrientation(MenuItem* item, int code) {
    if (!item->elements) return;
    // Stops at 3 because the fourth element of an arrow is its rectangle, not a shape.
    for (int i = 0; i < 3; ++i) GMSetShapeOrientation(&item->elements[i], code);
}

// ---- Choice toggle ----

void GMInitChoiceEx(MenuItem* item, int x, int y, int labelAlign, const char* label, int valueX, int valueAlign,
                    const char** choices, int count, int index, int valueWidth, MenuItemHandler callback) {
    GMInitItem(item, x, y, 4, callback);
    item->kind = GMTAG_GTG;
    item->soundSet = GM_SOUNDS_TOGGLE;
    item->kindHandler = GMChoiceCallback;
    item->extraHandler = callback;
    // The array is kept by pointer and read again on every change, so it must outlive the item.
    item->userData = choices;
    item->words[0] = count;
    // The index is clamped before it is used to pick a text below. With no choices it becomes 0
    // and the value text stays null.
    item->words[2] = std::clamp(index, 0, std::max(0, count - 1));
    // Converts the anchor into the left edge of the value area. With valueX 300, width 120 and
    // centre alignment the area starts at 240, the value text is centred at 300 and the arrows sit
    // at 242 and 358.
    int area = valueX;
    if (valueAlign & 1)
        area -= valueWidth / 2;
    else if (valueAlign & 2)
        area -= valueWidth;
    item->words[1] = area;
    item->words[3] = valueWidth;
    if (item->elements) {
        GMInitItemText(item->elements, 0, 0, labelAlign, label_or_default(label), nullptr, 0, 2);
        const char* text = choices && count > 0 ? choices[item->words[2]] : nullptr;
        // Elements 0 and 1 carry the label, 2 and 3 the value. GMSetChoice and GMDisableChoice
        // depend on this order.
        GMInitItemText(item->elements + 2, area + valueWidth / 2, 0, 1 | (valueAlign & 0x30), text, nullptr, 0, 2);
    }
    // If the arrows cannot be allocated the toggle still works through its own left and right
    // events, which need no children.
    item->children = GMAllocItems(2, 0, side_of(item));
    if (!item->children) return;
    item->childCount = 2;
    MenuItem* a = item->children;
    GMInitDirectionArrow(&a[0], area + 2, 0, valueAlign & 0x30, 0, GMChoiceArrowCallback);
    // The byte is later handed to the toggle as an event, so 3 and 1 have to match GME_LEFT and
    // GME_RIGHT.
    set_user_byte(&a[0], 3);
    GMInitDirectionArrow(&a[1], area + valueWidth - 2, 0, (valueAlign & 0x30) | 2, 1, GMChoiceArrowCallback);
    set_user_byte(&a[1], 1);
    a[0].parent = a[1].parent = item;
}

void GMInitChoice(MenuItem* item, int x, int y, int valueAlign, const char** choices, int count, int index,
                  int width, MenuItemHandler callback) {
    // Passing a null label selects the default text, not an empty label.
    GMInitChoiceEx(item, x, y, 0, nullptr, 0, valueAlign, choices, count, index, width, callback);
}

void GMSetChoice(MenuItem* item, int index) {
    const int count = item->words[0];
    index = std::clamp(index, 0, std::max(0, count - 1));
    // An unchanged index skips the redraw. It also ends the call for an empty toggle, whose index
    // is already 0, before choices[0] could be read.
    if (index == item->words[2]) return;
    item->words[2] = index;
    const char** choices = choices_of(item);
    if (item->elements && choices) {
        // The two value elements belong to different states, so both need the new text or the old
        // one would reappear when focus changes. No handler is called from here; GMChoiceCallback
        // does that itself.
        GMSetText(&item->elements[2], choices[index]);
        GMSetText(&item->elements[3], choices[index]);
    }
    GMMarkDirty(item);
}

const char** GMGetChoices(MenuItem* item) {
    return choices_of(item);
}
// Serves the toggle and the slider alike, since both keep their current value in words[2].
int GMGetValue(const MenuItem* item) {
    return item->words[2];
}

void GMDisableChoice(MenuItem* item) {
    item->flags &= ~GMF_ENABLED;
    if (item->elements) {
        GMSetElementColour(&item->elements[0], GM_TEXT_DISABLED);
        GMSetElementColour(&item->elements[2], GM_TEXT_DISABLED);
    }
    // The arrows are separate items with their own handlers, so clearing the toggle's flag alone
    // would leave them on screen.
    if (item->children)
        for (int i = 0; i < item->childCount; ++i) GMHideItem(&item->children[i]);
    GMMarkDirty(item);
}

int GMChoiceCallback(MenuItem* item, int event) {
    const int count = item->words[0];
    // Fewer than two choices leave nothing to step to, and the test also keeps a count of 0 out of
    // the remainder below.
    if (count < 2 || (event != GME_RIGHT && event != GME_LEFT)) return 0;
    const int index = item->words[2];
    // Wraps at both ends. With three choices, right from 2 gives 3 % 3 = 0 and left from 0 gives 2
    // % 3 = 2; adding count - 1 avoids the remainder of a negative number.
    GMSetChoice(item, event == GME_RIGHT ? (index + 1) % count : (index + count - 1) % count);
    GMMarkDirty(item);
    // Called after the new index is stored, so the handler can read it with GMGetValue.
    if (item->extraHandler) item->extraHandler(item, event);
    return 1;
}

int GMChoiceArrowCallback(MenuItem* item, int event) {
    if (event != GME_ACTIVATE) return 0;
    const int dir = user_byte(item);
    MenuItem* toggle = item->parent;
    // The direction byte doubles as the event code, and goes through the toggle's kind handler so
    // that arrows and direct input share one path. Other byte values do nothing.
    if ((dir == 1 || dir == 3) && toggle && toggle->kindHandler) {
        toggle->kindHandler(toggle, dir);
        toggle->kindHandler(toggle, GME_ACTIVATE);
    }
    return 0;
}

// ---- Slider ----

void GMInitSlider(MenuItem* item, int x, int y, int align, const char* label, int trackX, int, int trackWidth,
                  int steps, int value, MenuItemHandler handler) {
    GMInitItem(item, x, y, 2, handler);
    item->kind = GMTAG_GVL;
    item->kindHandler = GMSliderOwnCallback;
    // Steps counts the positions, so 11 steps give the values 0 to 10. Zero or fewer steps leave 0
    // as the only value.
    slider_max(item) = std::max(0, steps - 1);
    slider_travel(item) = trackWidth - 45;
    if (item->elements) GMInitItemText(item->elements, 0, 0, align, label_or_default(label), nullptr, 0, 2);
    const int side = side_of(item);
    item->children = GMAllocItems(1, 0, side);
    if (item->children) {
        item->childCount = 1;
        MenuItem* track = item->children;
        GMInitItem(track, trackX, -2, 1, nullptr);
        track->parent = item;
        const int w0 = shape_w(GMSHAPE_VL00), w2 = shape_w(GMSHAPE_VL02);
        // The middle piece is stretched to fill what the two end pieces leave: a 145 wide track
        // with 20 wide ends gets a middle of 105 starting at 20.
        if (track->elements)
            GMInitShapeSized(&track->elements[0], w0, 0, 0, ELEM_ALWAYS, 0, GMShape(GMSHAPE_VL01),
                             trackWidth - w2 - w0, shape_h(GMSHAPE_VL01), 0);
        track->children = GMAllocItems(3, 0, side);
        if (track->children) {
            track->childCount = 3;
            MenuItem* p = track->children;
            struct Part {
                int x, y, normal, lit, align;
                uint32_t tag;
                MenuItemHandler handler;
            };
            // The order matters: GMSliderKnob expects the knob at index 2, and the user byte set
            // after the loop marks index 1 as the increasing end.
            const Part parts[3] = {
                {0, 0, GMSHAPE_VL00, GMSHAPE_VL03, 0, GMTAG_GVL, GMSliderEndCallback},
                {trackWidth - w2, 0, GMSHAPE_VL02, GMSHAPE_VL05, 0, GMTAG_GVL, GMSliderEndCallback},
                {0, 1, GMSHAPE_VK00, GMSHAPE_VK01, 1, GMTAG_GVK, GMSliderCallback},
            };
            for (int i = 0; i < 3; ++i) {
                GMInitItem(&p[i], parts[i].x, parts[i].y, 2, nullptr);
                p[i].kind = parts[i].tag;
                p[i].soundSet = GM_SOUNDS_BUTTON;
                p[i].kindHandler = parts[i].handler;
                // The handlers find the slider by going up two parents, from part to track to
                // slider, so this link and the track's own parent are both required.
                p[i].parent = track;
                if (p[i].elements) {
                    GMInitShape(&p[i].elements[0], 0, 0, parts[i].align, GMS_NORMAL, 1, GMShape(parts[i].normal), 0);
                    GMInitShape(&p[i].elements[1], 0, 0, parts[i].align, GMS_FOCUSED | GMS_PRESSED, 1,
                                GMShape(parts[i].lit), 0);
                }
            }
            set_user_byte(&p[1], 1);
        }
    }
    item->words[2] = -1;
    GMSetSliderValue(item, value);
}

MenuItem* GMSliderKnob(MenuItem* slider) {
    MenuItem* track = slider && slider->children ? &slider->children[0] : nullptr;
    // Requires all three parts, so a slider whose track or parts could not be allocated yields
    // null and the index never runs past the array.
    return track && track->childCount == 3 ? &track->children[2] : nullptr;
}

void GMSetSliderValue(MenuItem* item, int value) {
    const int max = slider_max(item), travel = slider_travel(item);
    value = std::clamp(value, 0, max);
    // Stored before the knob is looked up, so a slider without child items still keeps its value.
    // No handler is called.
    item->words[2] = value;
    MenuItem* knob = GMSliderKnob(item);
    if (!knob) return;
    // A track too short to travel keeps the knob at its start.
    const int x = max > 0 && travel > 0 ? 22 + (travel * value + max / 2) / max : 22;
    knob->posX = int16_t(x);
    GMMarkDirtyTree(item, 1);
}

void GMDisableSlider(MenuItem* item) {
    item->flags &= ~GMF_ENABLED;
    if (item->elements) GMSetElementColour(&item->elements[0], GM_TEXT_DISABLED);
    GMMarkDirty(item);
}

int GMSliderOwnCallback(MenuItem* item, int event) {
    // Steps past either end are clamped by GMSetSliderValue, so unlike the toggle the slider does
    // not wrap. The drag case sets the same value again, which puts the knob back on its step
    // position.
    if (event == GME_RIGHT) GMSetSliderValue(item, item->words[2] + 1);
    if (event == GME_LEFT) GMSetSliderValue(item, item->words[2] - 1);
    if (event == GME_DRAG) GMSetSliderValue(item, item->words[2]);
    return 0;
}

int GMSliderEndCallback(MenuItem* item, int event) {
    if (event != GME_ACTIVATE) return 0;
    MenuItem* slider = slider_of(item);
    // The press is sent on as a left or right event, so the value changes first and the slider's
    // action handler then sees the result. A byte other than 1 means left.
    if (slider) both(slider, user_byte(item) == 1 ? GME_RIGHT : GME_LEFT);
    return 0;
}

int GMSliderCallback(MenuItem* item, int event) {
    MenuItem* track = item->parent;
    MenuItem* slider = slider_of(item);
    if (!track || !slider) return 0;
    int origin[2] = {0, 0};
    // Pointer positions are compared with the track's origin, not the knob's, because the knob
    // moves during the drag.
    GMItemOrigin(track, origin);
    int px, py;
    if (!GMGetEventPointer(&px, &py)) return 0;
    const int d = px - origin[0], travel = slider_travel(slider);
    if (event == GME_POINTERPRESS) {
        item->flags |= GMF_CAPTURED;
    } else if (event == GME_DRAG) {
        // Beyond either end the knob is pinned to the limit without touching the value, which is
        // worked out again from the pointer on GME_ACTIVATE.
        if (travel <= 0 || d < 22) {
            item->posX = 22;
        } else if (d > travel + 22) {
            item->posX = int16_t(travel + 22);
        } else {
            GMSetSliderValue(slider, slider_value_at(slider, d));
            if (slider->actionHandler) both(slider, GME_DRAG);
            if (gGMEnv.playSound) gGMEnv.playSound(21);
            // Must come last: GMSetSliderValue and the drag event both put the knob on its step.
            // With travel 100 and max 10 a pointer at 57 selects value 4 and snaps the knob to 62;
            // this line returns it to 57 so it follows the pointer smoothly.
            item->posX = int16_t(d);
        }
        GMMarkDirtyTree(item, 1);
        GMMarkDirtyTree(track, 1);
    } else if (event == GME_ACTIVATE) {
        const int value = slider_value_at(slider, d);
        item->flags &= ~GMF_CAPTURED;
        // On release the knob is left on the exact position of the chosen step, and the action
        // handler runs afterwards with the final value.
        GMSetSliderValue(slider, value);
        if (slider->actionHandler) slider->actionHandler(slider, GME_ACTIVATE);
    }
    return 0;
}

// ---- Bar meter ----

uint32_t GMMeterColour(int percent) {
    // Each limit belongs to the lower band, so 25 takes the first colour and 26 the second. Values
    // below 0 or above 100 fall into the end bands, which is why callers need not clamp first.
    if (percent <= 25) return 0xffca0c07;
    if (percent <= 50) return 0xffff4f02;
    if (percent <= 75) return 0xffffe502;
    return 0xff02a906;
}

void GMInitBarMeter(MenuItem* item, int x, int y, int align, int width, int percent, MenuItemHandler handler) {
    GMInitItem(item, x, y, 7, handler);
    MenuElement* e = item->elements;
    if (!e) return;
    (void)align; // meters are placed by their top-left corner
    const int w0 = shape_w(GMSHAPE_PB00), w2 = shape_w(GMSHAPE_PB02), h1 = shape_h(GMSHAPE_PB01);
    GMInitShape(&e[0], 0, 0, 0, ELEM_ALWAYS, 0, GMShape(GMSHAPE_PB00), 0);
    GMInitShapeSized(&e[1], w0, 0, 0, ELEM_ALWAYS, 0, GMShape(GMSHAPE_PB01), width - w0 - w2, h1, 0);
    GMInitShape(&e[2], width - w2, 0, 0, ELEM_ALWAYS, 0, GMShape(GMSHAPE_PB02), 0);
    // The fill area lies between the end pieces with 1 spare on each side. With width 210 and 4
    // wide ends it is 200, so 40 percent fills 80 and the three dividers stand at 55, 105 and 155.
    const int inner = width - w0 - w2 - 2, fillH = h1 - 8;
    const int p = std::clamp(percent, 0, 100);
    GMInitRect(&e[3], w0 + 1, 4, 0, ELEM_ALWAYS, 0, inner * p / 100, fillH, GMMeterColour(percent));
    const int q = inner / 4;
    for (int k = 1; k <= 3; ++k) GMInitRect(&e[3 + k], w0 + 1 + k * q, 4, 0, ELEM_ALWAYS, 0, 1, fillH, 0xff000000);
    // Kept so that GMSetBarMeter can size the fill without measuring the shapes again.
    item->words[0] = inner;
}

void GMSetBarMeter(MenuItem* item, int percent) {
    MenuElement* e = item->elements;
    // The fill is element 3 of the seven made by GMInitBarMeter; an item with fewer is left
    // untouched.
    if (!e || item->elementCount < 7) return;
    e[3].width = int16_t(item->words[0] * std::clamp(percent, 0, 100) / 100);
    const uint32_t colour = GMMeterColour(percent);
    for (uint32_t& c : e[3].corners) c = colour;
    GMMarkDirty(item);
}

// ---- Lists ----

void GMInitList(MenuItem* item, MenuItem* rows, int total, int visible, int x, int y, int width, int height,
                MenuItemHandler handler) {
    // Limiting visible to total keeps the range of tops right: 10 rows with 4 visible can scroll
    // to top 6, and a list that fits entirely has a maximum top of 0.
    visible = std::min(visible, total);
    GMInitItem(item, x, y, 0, handler);
    item->kind = GMTAG_SCL;
    // GMF_VERTICAL makes show_rows scroll along posY; without it the window would move along posX.
    item->flags |= GMF_LEVEL | GMF_VERTICAL;
    list_visible(item) = visible;
    list_total(item) = total;
    list_maxtop(item) = std::max(0, total - visible);
    list_top(item) = 0;
    item->dragWords[0] = int16_t(width), item->dragWords[1] = int16_t(height);
    item->userValue = 0;
    item->children = GMAllocItems(3, 0, side_of(item));
    if (!item->children) return;
    item->childCount = 3;
    MenuItem* window = &item->children[0];
    GMInitItem(window, 0, 0, 0, nullptr);
    window->flags |= GMF_LEVEL | (item->flags & GMF_VERTICAL);
    window->parent = item;
    // The caller's row array is used directly, so it must outlive the list. Nothing here lays the
    // rows out; their positions have to be set by the caller, as scrolling relies on them.
    window->children = rows;
    window->childCount = uint16_t(total);
    // Empty placeholders, so that the three-child layout holds for a plain list too. The select
    // and page lists set both up again as real arrows.
    for (int i = 1; i < 3; ++i) {
        GMInitItem(&item->children[i], 0, 0, 0, nullptr);
        item->children[i].parent = item;
    }
    for (int r = 0; r < total; ++r) {
        if (r < visible)
            GMShowItem(&rows[r]);
        else
            GMHideItem(&rows[r]);
    }
}

void GMInitSelectList(MenuItem* item, MenuItem* rows, int total, int visible, int x, int y, int width, int height,
                      MenuItemHandler handler) {
    GMInitList(item, rows, total, visible, x, y, width, height, handler);
    if (!item->children) return;
    MenuItem* a = item->children;
    GMInitDirectionArrow(&a[1], -20, 0, 0, 2, GMListArrowCallback);
    // 0 and 2 are passed on as events by GMListArrowCallback, so they have to match GME_UP and
    // GME_DOWN.
    set_user_byte(&a[1], 0);
    GMInitDirectionArrow(&a[2], -20, height - 4, 0x20, 3, GMListArrowCallback);
    set_user_byte(&a[2], 2);
    a[1].parent = a[2].parent = item;
    for (int r = 0; r < total; ++r) {
        // The row callbacks reach the list through row, window and list, so they do nothing until
        // this parent is set.
        rows[r].parent = &a[0];
        rows[r].kindHandler = GMSelectListRowCallback;
        // Every row is linked to its neighbours, and the first and last rows end the chain instead
        // of wrapping.
        rows[r].links[GME_UP] = r > 0 ? &rows[r - 1] : nullptr;
        rows[r].links[GME_DOWN] = r + 1 < total ? &rows[r + 1] : nullptr;
    }
    GMUpdateListArrows(item);
}

void GMInitPageList(MenuItem* item, MenuItem* rows, int total, int visible, int x, int y, int width, int height,
                    MenuItemHandler handler) {
    GMInitList(item, rows, total, visible, x, y, width, height, handler);
    if (!item->children) return;
    MenuItem* a = item->children;
    GMInitDirectionArrow(&a[1], 0, -12, 0, 2, GMListArrowCallback);
    set_user_byte(&a[1], 0);
    GMInitDirectionArrow(&a[2], 0, height + 8, 0, 3, GMListArrowCallback);
    set_user_byte(&a[2], 2);
    a[1].parent = a[2].parent = item;
    const int maxTop = list_maxtop(item);
    for (int r = 0; r < total; ++r) {
        rows[r].parent = &a[0];
        rows[r].kindHandler = GMPageListRowCallback;
        // Only rows that can become the top row are linked. With 10 rows and 4 visible, maxTop is
        // 6 and the chain joins rows 0 to 6, leaving 7 to 9 without links from here. A visible
        // count of at least 1 keeps rows[r + 1] inside the array.
        if (r < maxTop) {
            rows[r].links[GME_DOWN] = &rows[r + 1];
            rows[r + 1].links[GME_UP] = &rows[r];
        }
    }
    GMUpdateListArrows(item);
}

void GMUpdateListArrows(MenuItem* list) {
    if (!list->children || list->childCount < 3) return;
    MenuItem* a = list->children;
    // The up arrow shows when rows lie above the view, the down arrow when rows lie below. With a
    // maximum top of 6, both show for tops 1 to 5; a list that fits shows neither.
    if (list_top(list) > 0)
        GMShowItem(&a[1]);
    else
        GMHideItem(&a[1]);
    if (list_top(list) < list_maxtop(list))
        GMShowItem(&a[2]);
    else
        GMHideItem(&a[2]);
    GMMarkDirty(&a[1]);
    GMMarkDirty(&a[2]);
}

void GMDisableList(MenuItem* list) {
    list->flags &= ~GMF_ENABLED;
    if (list->children && list->childCount >= 3) {
        GMHideItem(&list->children[1]);
        GMHideItem(&list->children[2]);
    }
}

void GMEnableList(MenuItem* list) {
    list->flags |= GMF_ENABLED;
    if (list->children && list->childCount >= 3) {
        GMShowItem(&list->children[1]);
        GMShowItem(&list->children[2]);
    }
    // Both arrows were just shown without regard to position; this hides the one that has nowhere
    // to scroll.
    GMUpdateListArrows(list);
}

void GMPlaceListArrows(MenuItem* list, int x, int upY, int downY) {
    if (!list->children || list->childCount < 3) return;
    // Positions are relative to the list, and both arrows share one x. Call this after the list's
    // init function, which sets its own positions.
    list->children[1].posX = list->children[2].posX = int16_t(x);
    list->children[1].posY = int16_t(upY);
    list->children[2].posY = int16_t(downY);
}

MenuItem* GMGetListArrows(MenuItem* list) {
    // Points at the first of two adjacent items: index 0 is the up arrow and index 1 the down
    // arrow.
    return list->children && list->childCount >= 3 ? &list->children[1] : nullptr;
}

void GMSetListTop(MenuItem* list, int top) {
    // Clamping lets callers pass any row number; with a maximum top of 6, asking for 9 scrolls to
    // 6. The focused row is not changed and no handler runs.
    top = std::clamp(top, 0, list_maxtop(list));
    if (top == list_top(list)) return;
    list_top(list) = top;
    // Rows brought into view come back enabled, as the lists' own scrolling
    // shows them.
    show_rows(list);
}

int GMListTop(const MenuItem* list) {
    // Reads the word directly because list_top takes a non-const item.
    return list->words[3];
}
int GMListFocusedRow(const MenuItem* list) {
    // Counts from the first row of the whole list, not from the top visible one.
    return list->userValue;
}
MenuItem* GMListRows(MenuItem* list) {
    MenuItem* w = list_window(list);
    return w ? w->children : nullptr;
}

int GMSelectListRowCallback(MenuItem* item, int event) {
    if (event != GME_UP && event != GME_DOWN) return 0;
    MenuItem* list = item->parent ? item->parent->parent : nullptr;
    if (!list) return 0;
    int& focused = list->userValue;
    const int top = list_top(list);
    if (event == GME_UP) {
        // The list scrolls only when the focused row is already at the edge of the view, and by a
        // single row. With 4 visible, top 2 and focus 5, down makes the top 3 and the focus 6,
        // which is again the last visible row.
        if (focused == top && top > 0) {
            list_top(list) = top - 1;
            show_rows(list);
        }
        if (focused > 0) --focused;
    } else {
        if (focused == top + list_visible(list) - 1 && top < list_maxtop(list)) {
            list_top(list) = top + 1;
            show_rows(list);
        }
        if (focused < list_total(list) - 1) ++focused;
    }
    // The list's handlers run even when the focus is already at the end and nothing moved.
    both(list, event);
    return 0;
}

int GMPageListRowCallback(MenuItem* item, int event) {
    // The row serves only to find the list, so any row will do; GMListArrowCallback relies on that
    // and passes row 0.
    MenuItem* list = item->parent ? item->parent->parent : nullptr;
    if (!list || (event != GME_UP && event != GME_DOWN)) return 0;
    const int top = list_top(list);
    bool scrolled = false;
    if (event == GME_DOWN && top < list_maxtop(list)) {
        list_top(list) = top + 1;
        scrolled = true;
    } else if (event == GME_UP && top > 0) {
        list_top(list) = top - 1;
        scrolled = true;
    }
    if (scrolled) {
        // In pointer mode the focused row follows the scroll and becomes the new top row.
        // Otherwise the stored focus is left as it was.
        if (GMIsPointerMode()) {
            list->userValue = list_top(list);
            if (MenuItem* rows = GMListRows(list)) GMSetCommandFocus(&rows[list_top(list)], 0);
        }
        show_rows(list);
    }
    both(list, event);
    return 0;
}

int GMListArrowCallback(MenuItem* item, int event) {
    if (event != GME_ACTIVATE || !item->parent) return 0;
    MenuItem* rows = GMListRows(item->parent);
    // Select lists use this path as well, so their arrows scroll the view by one row instead of
    // stepping the selection as GMSelectListRowCallback does.
    if (rows) GMPageListRowCallback(&rows[0], user_byte(item));
    return 0;
}
