// The kit's buttons in the menu machinery: which push buttons come in with
// their entry animation, a click that plays the activation before the
// screen hears 17 (with no other item reacting meanwhile), and the arrow
// pair's wrapping value.
#include "frontend/tests/menu_fixture.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/items.h"

namespace {

using Buttons = menutest::Menu;

std::vector<int>& chosen() {
    static std::vector<int> c;
    return c;
}
int record(MenuItem* item, int event) {
    if (event == ITEM_CHOSEN || event == 1 || event == 3) chosen().push_back(event * 100 + int(item->flags & 0xFF));
    return 0;
}

TEST_F(Buttons, OnlySmallButtonsOfTheScreenComeInAnimated) {
    MenuItem* items = MENU_AllocItems(4, 0);
    for (int type = 0; type < 4; ++type) BTN_MakePush(&items[type], 100, 40 + 40 * type, "Go", type, record);
    MENU_OpenScreen(items, 4);
    const uint8_t want[4] = {ITEM_APPEARING, ITEM_APPEARING, ITEM_SELECTABLE, ITEM_SELECTABLE};
    for (int type = 0; type < 4; ++type) EXPECT_EQ(items[type].state, want[type]) << type;
    // The entry starts within 40 ticks and ends 8 frames of 3 ticks later.
    for (int n = 0; n < 80; ++n) frame(1);
    EXPECT_EQ(items[0].state, ITEM_SELECTABLE);
    EXPECT_EQ(items[1].state, ITEM_SELECTABLE);
    // Inside a dialog being built even small buttons are there at once.
    FE_AnimLevel = 129;
    MenuItem* popup = MENU_AllocItems(1, 0);
    BTN_MakePush(&popup[0], 100, 300, "In", 0, record);
    FE_AnimLevel = 128;
    EXPECT_EQ(popup[0].state, ITEM_SELECTABLE);
    MENU_FreeItems(popup, 1);
}

TEST_F(Buttons, AClickPlaysTheActivationWithoutOtherInputThenSends17) {
    chosen().clear();
    MenuItem* items = MENU_AllocItems(2, 0);
    BTN_MakePush(&items[0], 100, 100, "Large", 2, record);
    BTN_MakeOk(&items[1], 300, 100, record);
    items[1].flags |= 1;
    MENU_OpenScreen(items, 2);
    for (int n = 0; n < 40; ++n) frame(1); // OK's entry: 5 frames of 6 ticks
    EXPECT_EQ(items[1].state, ITEM_SELECTABLE);
    menutest::pointer(110, 110, 0);
    ASSERT_EQ(MENU_GetCurrentItem(), &items[0]);
    menutest::button(MENU_PRESS, 1, 110, 110);
    menutest::button(MENU_RELEASE, 1, 110, 110);
    EXPECT_EQ(items[0].state, ITEM_LEAVING);
    EXPECT_TRUE(chosen().empty());
    // While it plays, the pointer moves nothing.
    MENU_PostEvent(MENU_EVENT_POINTER, MENU_MOVE, 0, 310, 110);
    frame(1);
    EXPECT_NE(MENU_GetCurrentItem(), &items[1]);
    for (int n = 0; n < 40 && chosen().empty(); ++n) frame(1);
    ASSERT_EQ(chosen().size(), 1u);
    EXPECT_EQ(chosen()[0], ITEM_CHOSEN * 100);
    EXPECT_EQ(items[0].state, ITEM_APPEARING); // the entry plays again
    // Input is back: OK can take the focus and is chosen after its own activation.
    for (int n = 0; n < 40; ++n) frame(1);
    menutest::pointer(310, 110, 0);
    EXPECT_EQ(MENU_GetCurrentItem(), &items[1]);
    MENU_SendEvent(&items[1], ITEM_ACTIVATED);
    for (int n = 0; n < 40 && chosen().size() < 2; ++n) frame(1);
    ASSERT_EQ(chosen().size(), 2u);
    EXPECT_EQ(chosen()[1], ITEM_CHOSEN * 100 + 1);
    EXPECT_EQ(items[1].state, ITEM_SELECTABLE);
}

TEST_F(Buttons, ArrowPairWrapsAndTellsTheDirection) {
    chosen().clear();
    MenuItem* items = MENU_AllocItems(1, 0);
    ARR_MakePair(&items[0], 100, 100, 3, 7, 0, record);
    EXPECT_EQ(ARR_GetPairValue(&items[0]), 2); // clamped
    MENU_OpenScreen(items, 1);
    MENU_SendEvent(&items[0].children[1], ITEM_ACTIVATED);
    EXPECT_EQ(ARR_GetPairValue(&items[0]), 0);
    MENU_SendEvent(&items[0].children[0], ITEM_REPEAT);
    EXPECT_EQ(ARR_GetPairValue(&items[0]), 2);
    EXPECT_EQ(chosen(), (std::vector<int>{100, 1700, 300, 1700}));
    ARR_DisablePair(&items[0]);
    EXPECT_FALSE(items[0].children[0].flags & ITEM_HITTABLE);
}

} // namespace

#include "gfx/shape/shape.h"
#include "sys/mem/mem.h"

namespace {

// Shape buttons: each picture only when given, the pressed one shifted when
// it is the focus one; only the first drawn picture takes hits.
TEST_F(Buttons, ShapeButtonsDrawWhatTheyAreGiven) {
    SHAPE* a = SHAPE_create(30, 12, 16, 0);
    SHAPE* b = SHAPE_create(30, 12, 16, 0);
    ASSERT_TRUE(a && b);
    MenuItem* items = MENU_AllocItems(3, 0);
    BTN_MakeShape(&items[0], 100, 100, a, b, b, 0, 2, record);
    BTN_MakeShape(&items[1], 100, 140, nullptr, b, nullptr, 0, 2, record);
    BTN_MakeShape(&items[2], 100, 180, a, nullptr, a, 1, 2, record);
    ASSERT_EQ(items[0].elementCount, 3);
    EXPECT_EQ(items[0].elements[0].mask, ITEM_SELECTABLE);
    EXPECT_TRUE(items[0].elements[0].flags & ELEM_HIT);
    EXPECT_FALSE(items[0].elements[1].flags & ELEM_HIT);
    EXPECT_EQ(items[0].elements[2].x, 1); // the focus picture pressed
    EXPECT_EQ(items[0].elements[2].y, 1);
    ASSERT_EQ(items[1].elementCount, 1);
    EXPECT_TRUE(items[1].elements[0].flags & ELEM_HIT); // focus only: it takes the hits
    ASSERT_EQ(items[2].elementCount, 2);
    EXPECT_EQ(items[2].elements[0].mask, ELEM_ALWAYS);
    EXPECT_EQ(items[2].elements[1].x, 0); // a pressed picture of its own stays put
    MENU_OpenScreen(items, 3);
    chosen().clear();
    MENU_SendEvent(&items[1], ITEM_ACTIVATED);
    EXPECT_EQ(chosen(), std::vector<int>{ITEM_CHOSEN * 100 + 0});
    MENU_CloseScreen();
    MEM_free(a);
    MEM_free(b);
}

// A mirrored selector ends at its origin with the caption on the right;
// one of shape pairs shows the pair of its index and lists them as shape
// buttons a shape high plus 7.
TEST_F(Buttons, SelectorTypesPlaceTheirPartsAndShowShapePairs) {
    static const char* const labels[3] = {"Low", "Mid", "High"};
    SHAPE* pairs[4] = {SHAPE_create(40, 16, 16, 0), SHAPE_create(40, 16, 16, 0), SHAPE_create(40, 16, 16, 0),
                       SHAPE_create(40, 16, 16, 0)};
    MenuItem* items = MENU_AllocItems(3, 0);
    LDR_Make(&items[0], labels, "Speed", 70, 3, 0, 1, 2, 1, 400, 100, nullptr);
    LDR_Make(&items[1], pairs, nullptr, 0, 2, 0, 1, 2, 2, 100, 200, record);
    TGL_Make(&items[2], labels, 0, "Rules", 60, 1, 300, 300, nullptr);
    MenuItem* mirrored = &items[0];
    EXPECT_LT(mirrored->children[0].posX, mirrored->children[1].posX);
    EXPECT_LE(mirrored->children[1].posX, 0);
    const MenuElement* value = mirrored->children[2].elements;
    EXPECT_EQ(value[0].x, 70); // the caption on the right
    EXPECT_EQ(value[1].x, -56);
    EXPECT_EQ(value[1].align & ALIGN_RIGHT, ALIGN_RIGHT);
    EXPECT_STREQ(static_cast<const char*>(value[1].data), "Mid");
    EXPECT_EQ(items[2].elements[0].x, 60);
    EXPECT_EQ(items[2].elements[5].x, -56);
    const MenuElement* shapes = items[1].children[2].elements;
    EXPECT_EQ(shapes[1].data, pairs[2]);
    EXPECT_EQ(shapes[2].data, pairs[3]);
    MENU_OpenScreen(items, 3);
    ASSERT_EQ(LDR_OpenList(&items[1]), 1);
    MenuItem* rows = MENU_GetPopupItems()[0].children[0].children[0].children;
    EXPECT_EQ(rows[1].posY, 16 + 7);
    EXPECT_EQ(rows[1].elements[0].data, pairs[2]);
    // Picking the first pair sets the index and tells the screen.
    for (int n = 0; n < 40; ++n) frame(1);
    chosen().clear();
    MENU_SendEvent(&rows[0], ITEM_ACTIVATED);
    for (int n = 0; n < 60 && MENU_GetPopupDepth(); ++n) frame(1);
    EXPECT_EQ(LDR_GetIndex(&items[1]), 0);
    EXPECT_EQ(shapes[1].data, pairs[0]);
    EXPECT_EQ(chosen(), std::vector<int>{ITEM_CHOSEN * 100});
    MENU_CloseScreen();
    for (SHAPE* p : pairs) MEM_free(p);
}

} // namespace
