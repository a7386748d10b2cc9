// The in-game menu kit without a display: item trees (drawing caught at the
// element operations), hit tests, the two sides' input through the
// controller layer's rings, side callbacks, popups and the controls.
#include "engine/texpage/texpage.h"
#include "sys/tests/test_pool.h"
#include "frontend/grover/grover.h"
#include "frontend/ingame/ingame.h"
#include "frontend/menu/elements.h"
#include "shell/ctrl/ctrl.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Filled by gm_record in the order the handlers run, so a comparison checks order as well as
// content. Item 0 hearing event 57 adds "0:57".
std::vector<std::string> gmHeard;   // "tag:event" of every handler call
std::vector<int> gmDrawn;           // element values drawn
// The pointer the kit polls through gm_read_mouse. Tests change it and then run a frame; click()
// also stamps its events with this position.
int gmMouseX = 0, gmMouseY = 0, gmMouseButtons = 0;

int gm_read_mouse(int* buttons, int* x, int* y) {
    *buttons = gmMouseButtons, *x = gmMouseX, *y = gmMouseY;
    return 1;
}

// Logs the element's value and ignores the position, so a test can check what was drawn and in
// which order.
void gm_count_draw(MenuElement* e, int, int) {
    gmDrawn.push_back(e->value);
}
int gm_no_hit(MenuElement*, int, int, int, int) {
    return 0;
}
int gm_no_extent(MenuElement*, int, int, int*) {
    return 0;
}
void gm_no_free(MenuElement*) {}
const MenuElementOps kGmCounter{gm_count_draw, gm_no_hit, gm_no_extent, gm_no_free};

int gm_record(MenuItem* item, int event) {
    gmHeard.push_back(std::to_string(item->userValue) + ":" + std::to_string(event));
    return 0;
}

// Runs the kit on plain global state, one GMUpdate per simulated frame. The helpers put input in
// place and then run that frame, so a test can check gGMSides and the items straight after the
// call.
class InGame : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_MemPool();
        GMInitMENU();
        GMEnableInput();
        gGMEnv.readMouse = gm_read_mouse;
        gGMEnv.moveMouse = nullptr;
        gGMEnv.playSound = nullptr;
        gmMouseX = gmMouseY = gmMouseButtons = 0;
        // The logs are globals and outlive a test, so without clearing, a test would compare
        // against entries of the one before it in the same process.
        gmHeard.clear();
        gmDrawn.clear();
        CTRL_FlushMenuInput();
        // Each shape lookup gives null, so no shape archive is needed. The one test that wants a
        // shape hands its own entry to the element.
        GMSetShapeSource([](int) -> const TexShapeEntry* { return nullptr; }, nullptr);
    }
    void TearDown() override {
        GMShutdownMENU();
        GMSetShapeSource(nullptr, nullptr);
        // Only the hit test installs a pixel reader. Removing it here also covers a test that
        // stops early, so it cannot leak into the next one.
        GMSetPixelReader(nullptr);
        GROVER_CloseAllPanels();
    }
    // count items in a column 30 apart, each with a 100 x 20 hit box and the
    // recording handler; item n carries n as its user value.
    MenuItem* column(int count, int side = 0) {
        MenuItem* items = GMAllocItems(count, 0, side);
        for (int i = 0; i < count; ++i) {
            // Item n covers x 10 to 110 and y 10 + 30n to 30 + 30n, with a 10 pixel gap below.
            // Item 2 spans y 70 to 90, which is why the tests point at 15,75 to reach it.
            GMInitItem(&items[i], 10, 10 + 30 * i, 1, gm_record);
            GMInitRect(&items[i].elements[0], 0, 0, 0, ELEM_ALWAYS, 1, 100, 20, 0xff000000);
            items[i].userValue = i;
        }
        // The last argument 0 leaves the column open at both ends; tests that want a ring pass 1.
        GMLinkColumn(items, count, 0);
        return items;
    }
    // Builds a column, opens it as the side's screen and focuses item 0. The items then belong to
    // the screen, so a caller that frees them itself must also clear the side's level.
    MenuItem* open(int count, int side = 0) {
        MenuItem* items = column(count, side);
        GMOpenScreen(items, count, side);
        GMSetFocus(&items[0], side);
        show(side);
        return items;
    }
    // A panel over the whole screen, so that panel and screen positions agree.
    static void show(int side) {
        GMSetPanel(side, GROVER_OpenPanel(0, 0, 640, 480, GMDrawPanel, nullptr, nullptr, nullptr, side,
                                          GROVER_KIND_WINDOW, 1.0f, 0));
    }
    // Queues one command and runs one frame. In these tests 0 moves up, 1 right, 2 down and 3
    // left.
    void command(int code) {
        CTRL_PushMenuCommand(code);
        GMUpdate();
    }
    // Changes only the polled position and queues no event, so this exercises movement apart from
    // the mouse event ring.
    void mouse(int x, int y) {
        gmMouseX = x, gmMouseY = y;
        GMUpdate();
    }
    // Queues a button event at the current pointer position, so call mouse() first to choose the
    // target. Event 57 is used as the press and 58 as the release.
    void click(int event, int buttons) {
        CTRL_PushMouseEvent(event, buttons, gmMouseX, gmMouseY);
        GMUpdate();
    }
};

// ---- Items ----

TEST_F(InGame, AnInvisibleParentHidesItsDirtyChildrenAndKeepsTheirBits) {
    MenuItem* parent = GMAllocItems(1, 0, 0);
    GMInitItem(parent, 0, 0, 1, nullptr);
    parent->children = GMAllocItems(2, 0, 0);
    parent->childCount = 2;
    for (int i = 0; i < 2; ++i) {
        GMInitItem(&parent->children[i], 0, 0, 1, nullptr);
        GMInitElement(&parent->children[i].elements[0], 0, 0, 0, ELEM_ALWAYS, 0);
        // The table goes in after GMInitElement, so that initialising the element cannot replace
        // it.
        parent->children[i].elements[0].ops = &kGmCounter;
        parent->children[i].elements[0].value = i + 1;
    }
    GMMarkDirtyTree(parent, 1);
    // Hidden only after the whole tree is marked. Neither the dirty nor the full draw may reach
    // the children, and their dirty bits must survive, or they would not be repainted once the
    // parent is shown again.
    parent->flags &= ~GMF_VISIBLE;
    GMDrawDirtyItems(parent, 1, 0, 0);
    GMDrawItems(parent, 1, 0, 0);
    EXPECT_TRUE(gmDrawn.empty());
    EXPECT_TRUE(parent->children[0].flags & GMF_DIRTY);
    EXPECT_TRUE(parent->children[1].flags & GMF_DIRTY);
    // Shown again: a dirty redraw draws and clears them, a second one nothing.
    parent->flags |= GMF_VISIBLE;
    GMDrawDirtyItems(parent, 1, 0, 0);
    EXPECT_EQ(gmDrawn, (std::vector<int>{1, 2}));
    GMDrawDirtyItems(parent, 1, 0, 0);
    EXPECT_EQ(gmDrawn.size(), 2u);
    GMFreeItems(parent, 1);
}

TEST_F(InGame, HitTestsSkipDisabledSubtreesTextsAndClearPixels) {
    // A disabled parent hides its enabled child from the pointer.
    MenuItem* items = column(2);
    items[0].children = column(1);
    items[0].childCount = 1;
    items[0].flags &= ~GMF_ENABLED;
    // The point 25,25 lies in the boxes of both the parent and the child, so the null result below
    // comes from the cleared flag and not from a miss.
    gGMKit.eventX = 25, gGMKit.eventY = 25;
    EXPECT_EQ(GMHitTestItems(items, 2, 0, 0), nullptr);
    items[0].flags |= GMF_ENABLED;
    EXPECT_EQ(GMHitTestItems(items, 2, 0, 0), &items[0].children[0]) << "children first";

    // A button: its text is never hit, its invisible box is (centred here).
    MenuItem* button = GMAllocItems(1, 0, 0);
    GMInitButton(button, 200, 200, 0x11, 60, 20, "GO", 0, nullptr);
    // Element 3 is the button's invisible box. With its hit flag off only the other elements
    // remain, and a point in the middle of the text must find nothing.
    button->elements[3].flags &= ~ELEM_HIT;
    gGMKit.eventX = 200, gGMKit.eventY = 200;
    EXPECT_EQ(GMHitTestItems(button, 1, 0, 0), nullptr);
    button->elements[3].flags |= ELEM_HIT;
    EXPECT_EQ(GMHitTestItems(button, 1, 0, 0), button);

    // A per-pixel shape: pixel 255 is no hit inside its rectangle.
    TexShapeEntry shape;
    const int16_t w = 8, h = 8;
    // The width is a 16-bit value at header byte 4 and the height one at byte 6; memcpy stores
    // them without assuming any alignment.
    std::memcpy(shape.header + 4, &w, 2);
    std::memcpy(shape.header + 6, &h, 2);
    // Columns 0 to 3 of the shape read as 255 and the rest as 7, so its left half is clear and its
    // right half solid.
    GMSetPixelReader([](const TexShapeEntry*, int x, int) { return x < 4 ? 255 : 7; });
    MenuItem* picture = GMAllocItems(1, 0, 0);
    GMInitItem(picture, 300, 300, 1, nullptr);
    GMInitShape(&picture->elements[0], 0, 0, 0, ELEM_ALWAYS, 2, &shape, 0);
    // With the shape at 300,300 and 8 x 8 in size, x 301 is column 1 and clear, 305 is column 5
    // and solid, 309 is past the width, and y 308 is row 8, just past the last row.
    const struct {
        int x, y;
        bool hit;
    } cases[] = {{301, 301, false}, {305, 301, true}, {309, 301, false}, {305, 308, false}};
    for (const auto& c : cases) {
        gGMKit.eventX = c.x, gGMKit.eventY = c.y;
        EXPECT_EQ(GMHitTestItems(picture, 1, 0, 0) != nullptr, c.hit) << c.x << "," << c.y;
    }
    GMFreeItems(items, 2);
    GMFreeItems(button, 1);
    GMFreeItems(picture, 1);
}

TEST_F(InGame, FreeingTheFocusClearsTheSideAndAOneItemRingLinksToItself) {
    MenuItem* items = open(3);
    GMNavigate(&items[0], GME_DOWN);
    // The command focus and the pointer item are set to different members of the array, so that
    // freeing it has to clear both.
    GMSetCommandFocus(&items[1], 0);
    gGMSides[0].pointerItem = &items[2];
    GMFreeItems(items, 3);
    EXPECT_EQ(gGMSides[0].pointerItem, nullptr);
    EXPECT_EQ(gGMSides[0].commandFocus, nullptr);
    // The screen level still refers to the freed array. Clearing it keeps the shutdown in TearDown
    // from reaching those items again.
    gGMSides[0].levels[0].children = nullptr;

    MenuItem one{};
    GMLinkColumn(&one, 1, 1);
    EXPECT_EQ(one.links[GME_UP], &one);
    EXPECT_EQ(one.links[GME_DOWN], &one);
}

// ---- Side callbacks ----

std::vector<std::string> gmRan;
void gm_cb_a(MenuTaskRecord* d) {
    gmRan.push_back("a" + std::to_string(d->key));
}
void gm_cb_b(MenuTaskRecord* d) {
    gmRan.push_back("b" + std::to_string(d->key));
}
// Registers another callback from inside the visit, to show that the visit picks up entries added
// behind the current one.
void gm_cb_adder(MenuTaskRecord*) {
    gmRan.push_back("adder");
    GMAddSideCallbackEx(0, gm_cb_b, 7, 0, 0, 0);
}
void gm_cb_closer(MenuTaskRecord*) {
    gmRan.push_back("closer");
    GMRequestClose(0);
}
// Logs a field of the context given to GMSetCloseHandler, which shows that the handler gets that
// context's contents: a zero value3 gives "closed0".
void gm_cb_closed(MenuTaskRecord* context) {
    gmRan.push_back("closed" + std::to_string(context->value3));
}

TEST_F(InGame, SideCallbacks) {
    // Each case fills the callback slots in setup, and ran is the exact log expected after a
    // single frame.
    struct Case {
        const char* name;
        void (*setup)();
        std::vector<std::string> ran;
    };
    const Case cases[] = {
        {"slot 19 taken refuses until the frame compacts",
         [] {
             // Slot 19 is filled directly while slots 0 to 18 stay empty. The add is still
             // refused, so a free slot lower down does not help until compaction moves the entries
             // together.
             gGMSides[0].callbacks[19] = gm_cb_a;
             gGMSides[0].callbackData[19].key = 19;
             GMAddSideCallbackEx(0, gm_cb_b, 1, 0, 0, 0);
         },
         {"a19"}},
        {"the same function and key once; other keys both",
         [] {
             GMAddSideCallbackEx(0, gm_cb_a, 1, 0, 0, 0);
             GMAddSideCallbackEx(0, gm_cb_a, 1, 0, 0, 0);
             GMAddSideCallbackEx(0, gm_cb_a, 2, 0, 0, 0);
         },
         {"a1", "a2"}},
        {"added during the visit runs in the same frame",
         [] { GMAddSideCallbackEx(0, gm_cb_adder, 0, 0, 0, 0); },
         {"adder", "b7"}},
        {"a close request stops the side's visit and runs the close handler",
         [] {
             MenuTaskRecord context{0, 0, 0, 0};
             GMSetCloseHandler(gm_cb_closed, &context);
             // Three callbacks over two sides: the closer on side 0 keeps a3 from running, the
             // close handler follows, and side 1 still gets its own visit, hence b4 at the end.
             GMAddSideCallbackEx(0, gm_cb_closer, 0, 0, 0, 0);
             GMAddSideCallbackEx(0, gm_cb_a, 3, 0, 0, 0);
             GMAddSideCallbackEx(1, gm_cb_b, 4, 0, 0, 0);
         },
         {"closer", "closed0", "b4"}},
    };
    for (const Case& c : cases) {
        // Wipes both the slots and any close handler state held in the sides, so no case sees the
        // one before. The cast to void* keeps compilers from warning about memset on a class type.
        std::memset(static_cast<void*>(gGMSides), 0, sizeof gGMSides);
        gmRan.clear();
        c.setup();
        GMUpdate();
        EXPECT_EQ(gmRan, c.ran) << c.name;
    }
    // After compaction the slot-19 case accepts the call.
    std::memset(static_cast<void*>(gGMSides), 0, sizeof gGMSides);
    gGMSides[0].callbacks[19] = gm_cb_a;
    GMCompactSideCallbacks();
    GMAddSideCallbackEx(0, gm_cb_b, 1, 0, 0, 0);
    // Compaction moved the entry from slot 19 to slot 0, so the new one lands in slot 1.
    EXPECT_EQ(gGMSides[0].callbacks[0], gm_cb_a);
    EXPECT_EQ(gGMSides[0].callbacks[1], gm_cb_b);
}

// ---- Input ----

TEST_F(InGame, NavigationSkipsDisabledNeighboursAndStopsAfterALap) {
    MenuItem* items = open(4);
    items[1].flags &= ~GMF_ENABLED;
    command(2);
    EXPECT_EQ(gGMSides[0].commandFocus, &items[2]) << "item 1 skipped";
    EXPECT_EQ(items[2].state, GMS_FOCUSED);
    EXPECT_EQ(items[0].state, GMS_NORMAL);
    command(1);
    EXPECT_EQ(gGMSides[0].commandFocus, &items[2]) << "no link to the right";
    // A ring whose other members are all disabled: one lap, no move.
    GMLinkColumn(items, 4, 1);
    for (int i : {0, 1, 3}) items[i].flags &= ~GMF_ENABLED;
    command(2);
    EXPECT_EQ(gGMSides[0].commandFocus, &items[2]);
    // With the starting item disabled too, nothing in the ring can take the focus. The search must
    // end with null instead of circling.
    items[2].flags &= ~GMF_ENABLED;
    EXPECT_EQ(GMNavigate(&items[2], GME_DOWN), nullptr);
}

TEST_F(InGame, MouseAfterCommandsAndBack) {
    MenuItem* items = open(3);
    // Parks the pointer away from all items and lets one frame take that move in, so that the
    // command after it is the only new input.
    gmMouseX = 500, gmMouseY = 400;
    GMUpdate();
    command(2);
    ASSERT_EQ(gGMSides[0].commandFocus, &items[1]);
    // The mouse moves over item 2: pointer mode, the command focus loses its
    // highlight but stays stored.
    mouse(15, 75);
    EXPECT_TRUE(GMIsPointerMode());
    EXPECT_EQ(items[1].state, GMS_NORMAL);
    EXPECT_EQ(items[2].state, GMS_FOCUSED);
    EXPECT_EQ(gGMSides[0].pointerItem, &items[2]);
    EXPECT_EQ(gGMSides[0].commandFocus, &items[2]) << "a linked item under the pointer takes the command focus";
    // Separates the command focus from the item under the pointer. The up command below must then
    // start from item 1 and reach item 0; starting from item 2 it would end on item 1.
    GMSetCommandFocus(&items[1], 0);
    // The first command ends pointer mode, highlights the command focus and
    // acts on it.
    command(0);
    EXPECT_FALSE(GMIsPointerMode());
    EXPECT_EQ(items[2].state, GMS_NORMAL);
    EXPECT_EQ(gGMSides[0].commandFocus, &items[0]);
    EXPECT_EQ(items[0].state, GMS_FOCUSED);
    // A command in the frame of a mouse event only ends pointer mode.
    mouse(16, 76);
    ASSERT_TRUE(GMIsPointerMode());
    GMSetCommandFocus(&items[0], 0);
    CTRL_PushMouseEvent(56, 0, 15, 75);
    // Both inputs are queued before a single GMUpdate. Had the down command also been carried out,
    // the focus would have gone to item 1.
    CTRL_PushMenuCommand(2);
    GMUpdate();
    EXPECT_FALSE(GMIsPointerMode());
    EXPECT_EQ(gGMSides[0].commandFocus, &items[0]);
    EXPECT_EQ(items[0].state, GMS_FOCUSED);
}

TEST_F(InGame, ReleaseOverAnUnpressedItemHighlightsWithoutActivating) {
    MenuItem* items = open(2);
    mouse(15, 15);
    ASSERT_EQ(gGMSides[0].pointerItem, &items[0]);
    // Drops whatever the item heard when the pointer arrived, so that only the button events are
    // compared.
    gmHeard.clear();
    click(58, 1);
    EXPECT_EQ(items[0].state, GMS_FOCUSED);
    EXPECT_TRUE(gmHeard.empty());
    // A release counts only after a press on the same item: the press is heard as 57 and the
    // release then as 12, where the lone release before it was not heard.
    click(57, 1);
    click(58, 1);
    EXPECT_EQ(gmHeard, (std::vector<std::string>{"0:57", "0:12"}));
}

TEST_F(InGame, PopupsStopAtDepthFiveAndGiveTheFocusBack) {
    MenuItem* items = open(2);
    MenuItem* popups[6];
    // Six pushes against a limit of five. Level 0 is the screen and popup n takes level n + 1, so
    // popups[4] ends up in levels[5], and the refused sixth leaves the depth and focus alone.
    for (int n = 0; n < 6; ++n) {
        popups[n] = column(1);
        GMPushPopup(popups[n], 1, &popups[n][0], n, nullptr);
    }
    EXPECT_EQ(gGMSides[0].popupDepth, 5);
    EXPECT_EQ(gGMSides[0].commandFocus, &popups[4][0]) << "the sixth changed nothing";
    EXPECT_EQ(gGMSides[0].levels[5].children, popups[4]);
    GMFreeItems(popups[5], 1); // still the caller's
    // Only the top level takes input: each push disables the level beneath it, and popping back
    // down enables the screen again.
    EXPECT_FALSE(gGMSides[0].levels[4].flags & GMF_ENABLED);
    for (int n = 0; n < 5; ++n) GMPopPopup(nullptr);
    EXPECT_EQ(gGMSides[0].popupDepth, 0);
    EXPECT_EQ(gGMSides[0].commandFocus, &items[0]);
    EXPECT_EQ(items[0].state, GMS_FOCUSED);
    EXPECT_TRUE(gGMSides[0].levels[0].flags & GMF_ENABLED);
}

// ---- Controls ----

TEST_F(InGame, AOneChoiceToggleLetsTheFocusLeaveMoreChoicesCycle) {
    MenuItem* items = open(3);
    static const char* choices[3] = {"A", "B", "C"};
    for (int count : {1, 2, 3}) {
        MenuItem& t = items[1];
        // The item is rebuilt in place for each count, so its old children and elements are
        // released first. The first round releases those made by column().
        GMFreeItems(t.children, t.childCount);
        ELEM_Free(t.elements, t.elementCount);
        GMInitChoiceEx(&t, 10, 40, 0, "L", 60, 1, choices, count, 0, 40, nullptr);
        // Gives the focus somewhere to go. With one choice the right command follows this link;
        // with more it changes the value and the focus stays.
        t.links[GME_RIGHT] = &items[2];
        GMSetFocus(&t, 0);
        command(1);
        if (count == 1) {
            EXPECT_EQ(gGMSides[0].commandFocus, &items[2]);
        } else {
            EXPECT_EQ(gGMSides[0].commandFocus, &t) << count;
            EXPECT_EQ(GMGetValue(&t), 1);
            // Two steps left from value 1 pass 0 and wrap to the last choice: with three choices
            // the value goes 1, 0, 2, and with two it goes 1, 0, 1.
            command(3);
            command(3);
            EXPECT_EQ(GMGetValue(&t), count - 1) << "wraps";
            EXPECT_STREQ(GMGetElementText(&t.elements[2]), choices[count - 1]);
        }
    }
}

TEST_F(InGame, SliderKnob) {
    MenuItem* items = open(1);
    MenuItem* slider = GMAllocItems(1, 0, 0);
    GMInitSlider(slider, 40, 100, 0, "S", 100, 0, 125, 16, 0, nullptr);
    MenuItem* knob = GMSliderKnob(slider);
    ASSERT_NE(knob, nullptr);
    // The knob starts at 22 and travels the track length less 45: 125 - 45 = 80 pixels. The 16
    // values make 15 steps, so value 15 puts it at 22 + 80 = 102.
    EXPECT_EQ(knob->posX, 22);
    GMSetSliderValue(slider, 15);
    EXPECT_EQ(knob->posX, 102);
    GMSetSliderValue(slider, 99);
    EXPECT_EQ(GMGetValue(slider), 15) << "clamped";
    // Dragging (the track sits at x 140 in the panel): beyond the ends the
    // knob pins and the value stays; released outside, the value clamps.
    gGMKit.pointerMode = 1;
    GMSetSliderValue(slider, 7);
    // A knobX of -1 means the position is not checked. At x 202 the knob sits at 202 - 140 = 62,
    // which is 40 of 80 pixels along; 40 * 15 / 80 = 7.5 gives value 8.
    const struct {
        int event, x, knobX, value;
    } steps[] = {{GME_POINTERPRESS, 190, -1, 7}, {GME_DRAG, 100, 22, 7},   {GME_DRAG, 400, 102, 7},
                 {GME_DRAG, 202, 62, 8},         {GME_ACTIVATE, 5, 22, 0}, {GME_ACTIVATE, 900, 102, 15}};
    for (const auto& s : steps) {
        gGMKit.eventX = s.x, gGMKit.eventY = 100;
        GMSliderCallback(knob, s.event);
        if (s.knobX >= 0) {
            EXPECT_EQ(knob->posX, s.knobX) << s.event << " at " << s.x;
        }
        EXPECT_EQ(GMGetValue(slider), s.value) << s.event << " at " << s.x;
    }
    EXPECT_FALSE(knob->flags & GMF_CAPTURED);
    // A track of 45 px has no travel: the knob stays at its start.
    MenuItem* flat = GMAllocItems(1, 0, 0);
    GMInitSlider(flat, 0, 0, 0, "F", 0, 0, 45, 16, 9, nullptr);
    EXPECT_EQ(GMSliderKnob(flat)->posX, 22);
    // Dragging and releasing with zero travel must cope with having no pixels to divide by when
    // turning a position into a value.
    gGMKit.eventX = 80;
    GMSliderCallback(GMSliderKnob(flat), GME_DRAG);
    GMSliderCallback(GMSliderKnob(flat), GME_ACTIVATE);
    EXPECT_EQ(GMSliderKnob(flat)->posX, 22);
    GMFreeItems(slider, 1);
    GMFreeItems(flat, 1);
    (void)items;
}

TEST_F(InGame, MeterColoursByPercent) {
    // The percentages sit on both sides of each colour change: 25 and 26, 50 and 51, 75 and 76,
    // plus the two ends.
    const struct {
        int percent;
        uint32_t colour;
    } cases[] = {{0, 0xffca0c07}, {25, 0xffca0c07}, {26, 0xffff4f02}, {50, 0xffff4f02},
                 {51, 0xffffe502}, {75, 0xffffe502}, {76, 0xff02a906}, {100, 0xff02a906}};
    MenuItem* meter = GMAllocItems(1, 0, 0);
    for (const auto& c : cases) {
        GMInitBarMeter(meter, 0, 0, 0, 102, c.percent, nullptr);
        EXPECT_EQ(meter->elements[3].corners[0], c.colour) << c.percent;
        // A meter 102 wide has 100 pixels of fill, so each percent is one pixel.
        EXPECT_EQ(meter->elements[3].width, 100 * c.percent / 100) << c.percent;
        ELEM_Free(meter->elements, meter->elementCount);
        // GMInitBarMeter makes new elements on each round. The pointer is cleared after freeing
        // them so that GMFreeItems below does not free the last set twice.
        meter->elements = nullptr;
    }
    GMFreeItems(meter, 1);
}

TEST_F(InGame, APageListKeepsTheFocusOnItsTopRowAtTheEnd) {
    MenuItem* screen = GMAllocItems(1, 0, 0);
    MenuItem* rows = column(6);
    // Without links between the rows, up and down cannot simply step along the column and are left
    // to the list's own scrolling.
    for (int r = 0; r < 6; ++r) rows[r].links[GME_UP] = rows[r].links[GME_DOWN] = nullptr;
    GMInitPageList(&screen[0], rows, 6, 3, 0, 0, 100, 90, nullptr);
    GMOpenScreen(screen, 1, 0);
    show(0);
    GMSetFocus(&rows[0], 0);
    // Two more steps than the list can scroll: six rows with three shown put the last possible top
    // row at 6 - 3 = 3, and the extra commands must leave it there.
    for (int n = 0; n < 5; ++n) command(2);
    EXPECT_EQ(GMListTop(&screen[0]), 3);
    EXPECT_EQ(gGMSides[0].commandFocus, &rows[3]) << "the top row at the end";
    EXPECT_TRUE(rows[5].flags & GMF_VISIBLE);
    EXPECT_FALSE(rows[0].flags & GMF_VISIBLE);
    // GMSetListTop brings rows back enabled.
    GMSetListTop(&screen[0], 0);
    for (int r = 0; r < 3; ++r) EXPECT_TRUE(rows[r].flags & GMF_ENABLED) << r;
    EXPECT_TRUE(rows[3].flags & GMF_SCROLLEDOUT);
}

struct GmTable {
    int values[6];
};
void gm_format(void* data, int row, char* text, int size) {
    std::snprintf(text, size_t(size), "%d", static_cast<GmTable*>(data)->values[row]);
}
// Negative puts row a first, and zero marks a tie that the sort must leave in its old order. The
// plain difference cannot overflow with values this small.
int gm_compare(void* data, int a, int b) {
    const GmTable* t = static_cast<GmTable*>(data);
    return t->values[a] - t->values[b];
}

TEST_F(InGame, TheGridSortsStablyAndKeepsItsSelectionOnAHeader) {
    GmTable table{{3, 1, 3, 1, 2, 3}};
    // Sorting rearranges these row numbers in place and leaves the table alone, so the test can
    // read the result straight from the array.
    int16_t order[6] = {0, 1, 2, 3, 4, 5};
    MenuItem* screen = GMAllocItems(1, 0, 0);
    GMInitGrid(screen, 6, 4, 3, 2, 100, 40, 16, order, 0, 0, nullptr);
    GMSetGridLabelColumn(screen, "NAME", &table, gm_format, nullptr);
    GMSetGridColumn(screen, 1, "V", &table, 0, gm_format, gm_compare);
    // A column without a compare function can be selected but not sorted.
    GMSetGridColumn(screen, 2, "N", &table, 0, gm_format, nullptr);
    GMSetGridColumn(screen, 3, "W", &table, 0, gm_format, gm_compare);
    GMSetGridColumn(screen, 4, "X", &table, 0, gm_format, gm_compare);
    GMRefreshGrid(screen);
    GMOpenScreen(screen, 1, 0);
    // Scrolled down one row, activating the header without a compare selects
    // it but neither sorts nor returns to the first row.
    GMGridCellCallback(GMGridCell(screen, 1, 0), GME_DOWN);
    GMGridCellCallback(GMGridCell(screen, 2, 0), GME_ACTIVATE);
    EXPECT_EQ(GMGridSelected(screen), 2);
    EXPECT_EQ(GMGridFirstRow(screen), 1);
    EXPECT_EQ(std::vector<int16_t>(order, order + 6), (std::vector<int16_t>{0, 1, 2, 3, 4, 5}));
    // Column 1 sorts: ties keep their order.
    GMGridCellCallback(GMGridCell(screen, 1, 0), GME_ACTIVATE);
    EXPECT_EQ(GMGridFirstRow(screen), 0);
    // The values are 3, 1, 3, 1, 2, 3. Rows 1 and 3 hold 1, row 4 holds 2, and rows 0, 2 and 5
    // hold 3, each group in its original order.
    EXPECT_EQ(std::vector<int16_t>(order, order + 6), (std::vector<int16_t>{1, 3, 4, 0, 2, 5}));
    EXPECT_STREQ(GMGetElementText(&GMGridCell(screen, 0, 1)->elements[0]), "1");
    EXPECT_EQ(GMGridCell(screen, 1, 1)->state, GMS_FOCUSED) << "the selected column is lit";
    // Right past the visible columns scrolls them; the label header then
    // returns to the first columns, so the selection keeps a header cell.
    for (int n = 0; n < 5; ++n) GMGridArrowCallback(&screen->children[(3 + 1) * (2 + 1) + 3], GME_ACTIVATE);
    EXPECT_EQ(GMGridSelected(screen), 4);
    EXPECT_EQ(GMGridFirstColumn(screen), 2);
    GMGridCellCallback(GMGridCell(screen, 0, 0), GME_ACTIVATE);
    EXPECT_EQ(GMGridFirstColumn(screen), 0);
    EXPECT_EQ(GMGridSelected(screen), 0);
    // The selection is already on the label column, so further moves left must leave it at 0.
    for (int n = 0; n < 3; ++n) GMGridCellCallback(GMGridCell(screen, 1, 0), GME_LEFT);
    EXPECT_EQ(GMGridSelected(screen), 0);
}

} // namespace

namespace {

std::vector<std::string> gmOpened;
// Logs side, the three arguments and whether the side still has a screen. "1:456:0" means side 1,
// arguments 4, 5 and 6, and the old items already gone.
void gm_next_screen(int side, int a, int b, int c) {
    gmOpened.push_back(std::to_string(side) + ":" + std::to_string(a) + std::to_string(b) + std::to_string(c) + ":" +
                       std::to_string(GMGetScreenItems(side) != nullptr));
}

// The next screen opens once the side's panel has gone, the old screen freed.
TEST_F(InGame, NextScreenOpensAfterThePanelHasGone) {
    gmOpened.clear();
    MenuItem* items = column(2, 1);
    GMOpenScreen(items, 2, 1);
    // GMFreeScreenPanel1 goes in as a panel callback so that the screen is freed with its panel;
    // the 0 at the end of the logged entry depends on that.
    GMSetPanel(1, GROVER_OpenPanel(0, 0, 640, 480, GMDrawPanel, nullptr, nullptr, GMFreeScreenPanel1, 1,
                                   GROVER_KIND_WINDOW, 1.0f, 0));
    GMNextScreen(1, gm_next_screen, 4, 5, 6);
    // The call itself must not open anything; the request waits for the next GMUpdate.
    EXPECT_TRUE(gmOpened.empty());
    GMUpdate();
    EXPECT_EQ(gmOpened, (std::vector<std::string>{"1:456:0"}));
    EXPECT_EQ(GMGetPanel(1), -1);
    // A second frame shows that the request was used up and does not open the screen again.
    GMUpdate();
    EXPECT_EQ(gmOpened.size(), 1u) << "once";
    // Without a screen it opens on the next frame.
    GMNextScreen(0, gm_next_screen, 7, 8, 9);
    GMUpdate();
    EXPECT_EQ(gmOpened.back(), "0:789:0");
}

} // namespace
