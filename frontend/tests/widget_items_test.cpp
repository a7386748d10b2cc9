// The kit's items inside the menu machinery: re-initialising keeps the
// parent, disabled items stay silent, hints, the toggle and the selector.
#include "gfx/window/window.h"
#include "frontend/tests/menu_fixture.h"
#include "frontend/widgets/items.h"
#include "frontend/widgets/meter.h"
#include "frontend/widgets/scroll.h"
#include "frontend/widgets/slider.h"
#include "frontend/widgets/sounds.h"

namespace widget_items_test {

namespace {

using menutest::boxes;
using menutest::button;
using menutest::pointer;
using WidgetItems = menutest::Menu;

int g_chosen = 0;
int count_chosen(MenuItem*, int event) {
    if (event == ITEM_CHOSEN) ++g_chosen;
    return 0;
}

TEST_F(WidgetItems, InitKeepsTheParentAndDisabledItemsStaySilent) {
    MenuItem* items = boxes(2, 100, 100, 100, 20, 50);
    items[1].parent = &items[0];
    ITEM_Init(&items[1], 100, 150, 1, nullptr);
    EXPECT_EQ(items[1].parent, &items[0]);
    EXPECT_EQ(items[1].kind, KIND_SYS);
    EXPECT_EQ(items[1].state, ITEM_SELECTABLE);
    EXPECT_EQ(items[1].flags & (ITEM_VISIBLE | ITEM_HITTABLE | ITEM_ENABLED),
              uint32_t(ITEM_VISIBLE | ITEM_HITTABLE | ITEM_ENABLED));
    ELEM_InitBox(&items[1].elements[0], ELEM_ALWAYS, 1, 0, 0, 0, 100, 20, 0xFF204060, 0);
    items[1].parent = nullptr;
    MENU_OpenScreen(items, 2);
    items[0].soundSet = 8; // focus and press both sound
    ITEM_SetEnabled(&items[0], 0);
    FE_PlayCue_Clear();
    pointer(110, 105, 0);
    button(MENU_PRESS, 1, 110, 105);
    button(MENU_RELEASE, 1, 110, 105);
    EXPECT_EQ(MENU_GetCurrentItem(), nullptr);
    EXPECT_EQ(FE_PlayCue_Count(), 0);
    ITEM_SetEnabled(&items[0], 1);
    pointer(111, 105, 0);
    EXPECT_EQ(MENU_GetCurrentItem(), &items[0]);
    ASSERT_EQ(FE_PlayCue_Count(), 1);
    EXPECT_EQ(FE_PlayCue_At(0), 12);
}

TEST_F(WidgetItems, HintsShowUnderThePointerAtOnceElsewhereOnFocus) {
    MenuItem* items = boxes(2, 100, 100, 100, 20, 50);
    MENU_OpenScreen(items, 2);
    pointer(110, 105, 0);
    ITEM_SetHint(&items[0], "first");
    EXPECT_STREQ(MENU_GetHint(), "first");
    ITEM_SetHint(&items[1], "second");
    EXPECT_STREQ(MENU_GetHint(), "first");
    pointer(110, 155, 0);
    EXPECT_STREQ(MENU_GetHint(), "second");
}

// The hint by FRONT number: set shows it at once on the current item, the
// stored form waits for the focus; -1 is no hint.
TEST_F(WidgetItems, HintsByNumberShowOrWaitForTheFocus) {
    MenuItem* items = boxes(2, 100, 100, 100, 20, 50);
    MENU_OpenScreen(items, 2);
    pointer(110, 105, 0);
    ITEM_StoreHintId(&items[0], 1119);
    EXPECT_STRNE(MENU_GetHint(), WIDGETS_Front(1119)) << "stored, not shown";
    ITEM_SetHintId(&items[0], 1119);
    EXPECT_STREQ(MENU_GetHint(), WIDGETS_Front(1119));
    ITEM_StoreHintId(&items[1], 27);
    pointer(110, 155, 0);
    EXPECT_STREQ(MENU_GetHint(), WIDGETS_Front(27));
    ITEM_SetHintId(&items[1], -1);
    EXPECT_EQ(items[1].hint, nullptr);
}

// The one-element items and the first element's setters: a divider's four
// rows, an opaque window, a text's colour beside its font and a box's in its
// value.
TEST_F(WidgetItems, MadeItemsAndTheirFirstElement) {
    MenuItem* items = MENU_AllocItems(4, 0);
    ITEM_MakeDivider(&items[0], 10, 20, 0, 200);
    ASSERT_EQ(items[0].elementCount, 4);
    const uint32_t rows[4] = {0xFF000000u, 0xFFFFFFFFu, 0xFF9CA5C6u, 0xFF000000u};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(items[0].elements[r].y, r);
        EXPECT_EQ(items[0].elements[r].width, 200);
        EXPECT_EQ(items[0].elements[r].height, 1);
        EXPECT_EQ(uint32_t(items[0].elements[r].value), rows[r]);
    }
    EXPECT_FALSE(items[0].flags & ITEM_ENABLED);
    ITEM_MakeOpaqueWindow(&items[1], 0, 0, 0, WINDOW_create(8, 8, 16, 0), 1, 0, nullptr);
    EXPECT_EQ(items[1].elements[0].extra, 255u);
    EXPECT_EQ(items[1].kind, KIND_SYS);
    ITEM_MakeText(&items[2], 0, 0, 0, "name", 1, 0, nullptr);
    ITEM_SetElementColour(&items[2], 0xFF606060u);
    ITEM_SetElementFont(&items[2], 2);
    static char owned[] = "other";
    ITEM_SetElementData(&items[2], owned);
    EXPECT_EQ(items[2].elements[0].extra, 0xFF606060u);
    EXPECT_EQ(items[2].elements[0].font, 2);
    EXPECT_EQ(items[2].elements[0].data, owned);
    ITEM_SetElementOwnsData(&items[2], 1);
    EXPECT_TRUE(items[2].elements[0].flags & ELEM_OWNSTEXT);
    ITEM_SetElementOwnsData(&items[2], 0); // the static text is not freed with it
    ITEM_MakeRect(&items[3], 0, 0, 0, 20, 20, 0xFF102030u, 1, 0, nullptr);
    ITEM_SetElementColour(&items[3], 0xFF405060u);
    EXPECT_EQ(uint32_t(items[3].elements[0].value), 0xFF405060u);
    MENU_FreeItems(items, 4);
}

TEST_F(WidgetItems, ToggleStartsClampedAndFlipsOnAClick) {
    static const char* const labels[2] = {"Off", "On"};
    MenuItem* items = MENU_AllocItems(2, 0);
    TGL_Make(&items[0], labels, 5, nullptr, 0, 0, 100, 100, count_chosen);
    TGL_Make(&items[1], labels, -3, "Second", 60, 1, 100, 150, count_chosen);
    EXPECT_EQ(LDR_GetIndex(&items[0]), 1);
    EXPECT_EQ(LDR_GetIndex(&items[1]), 0);
    EXPECT_EQ(items[0].kind, KIND_TGL);
    MENU_OpenScreen(items, 2);
    g_chosen = 0;
    MENU_SendEvent(&items[0], ITEM_ACTIVATED);
    EXPECT_EQ(LDR_GetIndex(&items[0]), 0);
    EXPECT_STREQ(static_cast<const char*>(items[0].elements[5].data), "Off");
    // Chosen once the switch has played back (five frames of 4 ticks).
    EXPECT_EQ(g_chosen, 0);
    for (int n = 0; n < 30 && !g_chosen; ++n) frame(1);
    EXPECT_EQ(g_chosen, 1);
}

TEST_F(WidgetItems, SelectorWrapsBothWaysAndRepeatsWhileHeld) {
    static const char* const values[12] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"};
    MenuItem* items = MENU_AllocItems(1, 0);
    LDR_Make(&items[0], values, nullptr, 0, 12, 0, 40, 2, 0, 100, 100, count_chosen);
    EXPECT_EQ(LDR_GetIndex(&items[0]), 11); // clamped
    MENU_OpenScreen(items, 1);
    MenuItem* left = &items[0].children[0];
    MenuItem* right = &items[0].children[1];
    EXPECT_TRUE(right->flags & ITEM_AUTOREPEAT);
    g_chosen = 0;
    MENU_SendEvent(right, ITEM_ACTIVATED);
    EXPECT_EQ(LDR_GetIndex(&items[0]), 0);
    MENU_SendEvent(left, ITEM_ACTIVATED);
    EXPECT_EQ(LDR_GetIndex(&items[0]), 11);
    MENU_SendEvent(right, ITEM_REPEAT);
    MENU_SendEvent(right, ITEM_REPEAT);
    EXPECT_EQ(LDR_GetIndex(&items[0]), 1);
    EXPECT_STREQ(static_cast<const char*>(items[0].children[2].elements[1].data), "1");
    EXPECT_EQ(g_chosen, 4);
}

TEST_F(WidgetItems, ButtonShapeSetNamesEveryEntryOnce) {
    struct Case {
        int entry;
        const char* name;
        int file;
    } cases[] = {{0, "SB00", 0},   {23, "SB23", 0},  {54, "SS30", 0},  {162, "RT00", 0}, {190, "SB00", 1},
                 {202, "CN00", 1}, {459, "CN00", 2}, {274, "VDFT", 0}, {538, "QT19", 2}, {100, "", -1},
                 {300, "", -1},  {339, "MD00", 2}, {578, "XT19", 2}};
    for (const Case& c : cases) {
        char name[8];
        EXPECT_EQ(WIDGETS_ShapeName(c.entry, name), c.file) << c.entry;
        EXPECT_STREQ(name, c.name) << c.entry;
    }
    // Without the files every entry is empty, and stopping frees the set.
    EXPECT_EQ(WIDGETS_Start(), 3);
    EXPECT_EQ(WIDGETS_Shape(0), nullptr);
    EXPECT_EQ(WIDGETS_Shape(BUTTON_SHAPES), nullptr);
    WIDGETS_Stop();
}

} // namespace

namespace {

uint16_t at(const WINDOW* w, int x, int y) {
    uint16_t v;
    std::memcpy(&v, w->pixels + y * w->stride + x * 2, 2);
    return v;
}

TEST_F(WidgetItems, MeterComposesItsGradientAndCoversAboveTheValue) {
    MenuItem* items = MENU_AllocItems(2, 0);
    PWR_Make(&items[0], 100, 100, 118, 0, 10, 5, 0);
    PWR_Make(&items[1], 300, 100, 19, 0, 0, 0, 2); // width 19, maximum 0: guarded
    const WINDOW* w = static_cast<const WINDOW*>(items[0].elements[0].data);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->bpp, 16);
    // Column 9 is the gradient's dark red, column 108 its yellow end.
    auto rgb = [](uint32_t c) { return uint16_t(((c >> 19) & 31) << 11 | ((c >> 10) & 63) << 5 | ((c >> 3) & 31)); };
    EXPECT_EQ(at(w, 9, 4), rgb(0xFFAA0000u));
    EXPECT_EQ(at(w, 108, 4), rgb(0xFFFFFF50u));
    EXPECT_EQ(at(w, 9, 0), 0); // above the gradient: cleared black
    // Bar length 100: half covered, over the maximum bare, negative covered.
    EXPECT_EQ(items[0].elements[1].width, 50);
    PWR_SetValue(&items[0], 15);
    EXPECT_EQ(items[0].elements[1].width, 0);
    PWR_SetValue(&items[0], -2);
    EXPECT_EQ(items[0].elements[1].width, 100);
    EXPECT_EQ(items[1].posX, 319);
    EXPECT_EQ(items[1].elements[1].width, 1); // a bar of length 1 with nothing to show
    MENU_FreeItems(items, 2);
}

} // namespace

namespace {

TEST_F(WidgetItems, SliderStepsPagesAndDragsWithinItsTrack) {
    MenuItem* items = MENU_AllocItems(1, 0);
    // Length 142: track 112; 20 rows, 5 visible: thumb 28, travel 84, maximum 15.
    SLD_Make(&items[0], 0, 100, 100, 142, 20, 5, nullptr);
    MENU_OpenScreen(items, 1);
    MenuItem* s = &items[0];
    ASSERT_EQ(s->childCount, 6);
    EXPECT_EQ(SLD_GetMaximum(s), 15);
    SLD_SetPosition(s, 13);
    SLD_PageStep(s, 1);
    EXPECT_EQ(SLD_GetPosition(s), 15); // paging stops at the maximum
    // Forward at the end: nothing moves and nothing sounds; back steps and sounds.
    FE_SoundsPlayedClear();
    MENU_SendEvent(&s->children[1], ITEM_ACTIVATED);
    EXPECT_EQ(SLD_GetPosition(s), 15);
    EXPECT_EQ(FE_SoundsPlayedCount(), 0);
    MENU_SendEvent(&s->children[0], ITEM_REPEAT);
    EXPECT_EQ(SLD_GetPosition(s), 14);
    ASSERT_EQ(FE_SoundsPlayedCount(), 1);
    EXPECT_EQ(FE_SoundsPlayedAt(0), 6050);
    // Drag the thumb from position 0 far past the track's end.
    SLD_SetPosition(s, 0);
    MenuItem* thumb = &s->children[4];
    int tx = thumb->x + 5, ty = thumb->y + 5;
    menutest::fake().x = tx, menutest::fake().y = ty;
    pointer(tx, ty, 0);
    ASSERT_EQ(MENU_GetCurrentItem(), thumb);
    FE_SoundsPlayedClear();
    button(MENU_PRESS, 1, tx, ty);
    EXPECT_EQ(FE_SoundsPlayedAt(0), 8000); // 0 percent
    menutest::fake().x = 600;
    pointer(600, ty, 1);
    EXPECT_EQ(SLD_GetPosition(s), 15);
    EXPECT_EQ(FE_SoundsPlayedAt(FE_SoundsPlayedCount() - 1), 8100);
    button(MENU_RELEASE, 1, 600, ty);
    EXPECT_EQ(SLD_GetPosition(s), 15);
    EXPECT_FALSE(thumb->flags & ITEM_CAPTURED);
    EXPECT_EQ(thumb->posX - s->children[2].posX, 84); // snapped to the end of the travel
    // A range that shows everything: no travel, position 0.
    SLD_SetRange(s, 3, 5);
    EXPECT_EQ(SLD_GetPosition(s), 0);
    EXPECT_EQ(thumb->elements[0].width, 112);
}

// The value slider: width 200 less two 36-pixel arrows leaves a track of
// 128, its thumb (24 wide) travelling 128 + 47 - 24 = 151 pixels.
TEST_F(WidgetItems, ValueSliderClampsStepsDragsAndMarksItsDefault) {
    MenuItem* items = MENU_AllocItems(2, 0);
    SLD_MakeValue(&items[0], 200, 100, 200, 11, 15, "Volume", 90, nullptr);
    SLD_MakeValue(&items[1], 200, 200, 66, 1, 0, nullptr, 0, nullptr); // no track, one step
    MENU_OpenScreen(items, 2);
    MenuItem* s = &items[0];
    MenuItem* track = &s->children[2];
    MenuItem* thumb = &s->children[4];
    EXPECT_EQ(SLD_GetPosition(s), 10); // clamped to steps - 1
    EXPECT_EQ(thumb->posX - track->posX, 151);
    EXPECT_TRUE(s->children[5].flags & ITEM_VISIBLE);
    EXPECT_FALSE(items[1].children[5].flags & ITEM_VISIBLE);
    EXPECT_EQ(SLD_GetPosition(&items[1]), 0);
    FE_SoundsPlayedClear();
    MENU_SendEvent(&s->children[1], ITEM_ACTIVATED); // at the end: nothing
    MENU_SendEvent(&s->children[0], ITEM_REPEAT);
    EXPECT_EQ(SLD_GetPosition(s), 9);
    EXPECT_EQ(FE_SoundsPlayedCount(), 1);
    // Dragged from 0 past the end: the last value, the thumb at the travel's end.
    SLD_SetValue(s, 0);
    int tx = thumb->x + 6, ty = thumb->y + 6;
    menutest::fake().x = tx, menutest::fake().y = ty;
    pointer(tx, ty, 0);
    ASSERT_EQ(MENU_GetCurrentItem(), thumb);
    button(MENU_PRESS, 1, tx, ty);
    menutest::fake().x = 630;
    pointer(630, ty, 1);
    button(MENU_RELEASE, 1, 630, ty);
    EXPECT_EQ(SLD_GetPosition(s), 10);
    EXPECT_EQ(thumb->posX - track->posX, 151);
    // The default marker: hidden until set, at its value's place, clamped.
    MenuItem* marker = &s->children[3];
    EXPECT_FALSE(marker->flags & ITEM_VISIBLE);
    struct Case {
        int value, offset;
    } cases[] = {{0, 0}, {5, 75}, {40, 151}};
    for (const Case& c : cases) {
        SLD_SetDefault(s, c.value);
        EXPECT_TRUE(marker->flags & ITEM_VISIBLE);
        EXPECT_EQ(marker->posX - track->posX, c.offset) << c.value;
    }
    SLD_SetDefault(&items[1], 0);
    EXPECT_EQ(items[1].children[3].posX - items[1].children[2].posX, 2); // no range: 2 in
    SLD_SetDefault(s, -1);
    EXPECT_FALSE(marker->flags & ITEM_VISIBLE);
    SLD_Disable(s);
    EXPECT_FALSE(thumb->flags & ITEM_HITTABLE);
    EXPECT_EQ(s->children[5].elements[0].extra, 0xFF606060u);
}

} // namespace

namespace {

TEST_F(WidgetItems, ScrollListShowsAWindowOfRowsAndKeepsDisabledRowsDisabled) {
    MenuItem* rows = boxes(12, 0, 0, 100, 20, 20);
    ITEM_SetEnabled(&rows[1], 0);
    MenuItem* items = MENU_AllocItems(1, 0);
    ASSERT_EQ(SCL_Make(&items[0], rows, 12, 100, 100, 120, 100, 1, 5), 0);
    EXPECT_EQ(SCL_Make(nullptr, rows, 12, 0, 0, 1, 1, 1, 5), 1);
    MENU_OpenScreen(items, 1);
    MenuItem* list = &items[0];
    auto shown = [&] {
        std::string s;
        for (int n = 0; n < 12; ++n) s += (rows[n].flags & ITEM_VISIBLE) ? ((rows[n].flags & ITEM_HITTABLE) ? 'o' : 'x') : '.';
        return s;
    };
    EXPECT_EQ(shown(), "oxooo.......");
    EXPECT_TRUE(list->children[1].flags & ITEM_VISIBLE);
    SCL_SetFirst(list, 4);
    EXPECT_EQ(shown(), "....ooooo...");
    EXPECT_EQ(list->children[0].posY, -80);
    EXPECT_EQ(SLD_GetPosition(&list->children[1]), 4);
    SCL_SetFirst(list, 0);
    EXPECT_EQ(shown(), "oxooo.......") << "the disabled row stays disabled";
    SCL_SetFirst(list, 50);
    EXPECT_EQ(SCL_GetFirst(list), 7);
    // Same counts: nothing moves; new counts keep the first row where they can.
    SCL_SetFirst(list, 3);
    SCL_SetCounts(list, 12, 5);
    EXPECT_EQ(SCL_GetFirst(list), 3);
    SCL_SetCounts(list, 12, 6);
    EXPECT_EQ(SCL_GetFirst(list), 3);
    EXPECT_EQ(shown(), "...oooooo...");
    SCL_SetCounts(list, 12, 12);
    EXPECT_EQ(SCL_GetFirst(list), 0);
    EXPECT_FALSE(list->children[1].flags & ITEM_VISIBLE) << "everything shows: no scroll bar";
    // The slider's thumb drives the list.
    SCL_SetCounts(list, 12, 5);
    MENU_SendEvent(&list->children[1].children[1], ITEM_ACTIVATED);
    EXPECT_EQ(SCL_GetFirst(list), 1);
}

// A list given new rows (a refreshed list of records) starts again at its
// first row with the counts and the bar of the new rows; the old rows are
// freed with the list's own call.
TEST_F(WidgetItems, AScrollListTakesNewRowsInPlaceOfTheOld) {
    MenuItem* rows = boxes(12, 0, 0, 100, 20, 20);
    MenuItem* items = MENU_AllocItems(1, 0);
    ASSERT_EQ(SCL_Make(&items[0], rows, 12, 100, 100, 120, 100, 1, 5), 0);
    MENU_OpenScreen(items, 1);
    MenuItem* list = &items[0];
    SCL_SetFirst(list, 4);
    struct Case {
        int count;
        const char* shown;
        bool bar;
    } const cases[] = {{3, "ooo", false}, {8, "ooooo...", true}, {0, "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        SCL_FreeItems(list);
        EXPECT_EQ(list->children[0].childCount, 0);
        MenuItem* fresh = c.count ? boxes(c.count, 0, 0, 100, 20, 20) : nullptr;
        SCL_SetItems(list, fresh, c.count, 5);
        std::string s;
        for (int n = 0; n < c.count; ++n) {
            EXPECT_EQ(fresh[n].parent, &list->children[0]);
            s += (fresh[n].flags & ITEM_VISIBLE) ? 'o' : '.';
        }
        EXPECT_EQ(s, c.shown);
        EXPECT_EQ(SCL_GetFirst(list), 0);
        EXPECT_EQ(list->children[0].posY, 0);
        EXPECT_EQ((list->children[1].flags & ITEM_VISIBLE) != 0, c.bar);
        if (c.bar) {
            SCL_SetFirst(list, 2);
            EXPECT_EQ(SLD_GetPosition(&list->children[1]), 2);
        }
    }
}

// However the list scrolls, each shown row's box (what the redraw marks and
// clips by) is the place it is shown at, and the pointer there finds it.
TEST_F(WidgetItems, ScrolledRowsTakeTheirShownPlaces) {
    MenuItem* rows = boxes(12, 0, 0, 100, 20, 20);
    MenuItem* items = MENU_AllocItems(1, 0);
    ASSERT_EQ(SCL_Make(&items[0], rows, 12, 100, 100, 120, 100, 1, 5), 0);
    MENU_OpenScreen(items, 1);
    MenuItem* list = &items[0];
    struct Move {
        const char* how;
        void (*apply)(MenuItem* list);
        int first, shown;
    };
    const Move moves[] = {
        {"bar forward", [](MenuItem* l) { MENU_SendEvent(&l->children[1].children[1], ITEM_ACTIVATED); }, 1, 5},
        {"set first", [](MenuItem* l) { SCL_SetFirst(l, 4); }, 4, 5},
        {"past the end", [](MenuItem* l) { SCL_SetFirst(l, 50); }, 7, 5},
        {"bar back", [](MenuItem* l) { MENU_SendEvent(&l->children[1].children[0], ITEM_ACTIVATED); }, 6, 5},
        {"new counts", [](MenuItem* l) { SCL_SetCounts(l, 12, 3); }, 6, 3},
        {"back to the top", [](MenuItem* l) { SCL_SetFirst(l, 0); }, 0, 3},
    };
    int nudge = 0; // the pointer moves every time, so each look is a fresh hit
    for (const Move& m : moves) {
        m.apply(list);
        ASSERT_EQ(SCL_GetFirst(list), m.first) << m.how;
        for (int k = 0; k < m.shown; ++k) {
            MenuItem& row = rows[m.first + k];
            ASSERT_TRUE(row.flags & ITEM_VISIBLE) << m.how << " row " << m.first + k;
            EXPECT_EQ(row.x, 100) << m.how << " row " << m.first + k;
            EXPECT_EQ(row.y, 100 + 20 * k) << m.how << " row " << m.first + k;
            EXPECT_EQ(row.width, 100) << m.how;
            EXPECT_EQ(row.height, 20) << m.how;
            pointer(150 + (++nudge & 1), 110 + 20 * k, 0);
            EXPECT_EQ(MENU_GetCurrentItem(), &row) << m.how << " row " << m.first + k;
        }
    }
}

} // namespace

namespace {

std::vector<int> g_events;
int record_events(MenuItem*, int event) {
    g_events.push_back(event);
    return 0;
}

TEST_F(WidgetItems, SelectorListOpensOnScreenAndChoosesOrCancels) {
    static const char* const values[12] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"};
    MenuItem* items = MENU_AllocItems(1, 0);
    // To the right, five rows shown.
    LDR_Make(&items[0], values, "Period length", 40, 12, 5, 0, 1, 0, 560, 80, record_events);
    MENU_OpenScreen(items, 1);
    MenuItem* selector = &items[0];
    g_events.clear();
    MENU_SendEvent(&selector->children[2], ITEM_ACTIVATED);
    ASSERT_EQ(MENU_GetPopupDepth(), 1);
    PopupBox box = LDR_ListBox();
    EXPECT_EQ(box.x + box.width, 620);
    EXPECT_GE(box.y, 70);
    EXPECT_LE(box.y + box.height, 460);
    EXPECT_TRUE(box.scrolls);
    // Row 11 is chosen: the level closes and the selector takes the index.
    // The level: a dialog frame holding the scroll list and a cancel button.
    MenuItem* list = &MENU_GetPopupItems()[0].children[0];
    MenuItem* row = &list->children[0].children[11];
    SCL_SetFirst(list, 7);
    ASSERT_TRUE(row->flags & ITEM_VISIBLE);
    MENU_SendEvent(row, ITEM_ACTIVATED); // chosen once the row's activation has played
    for (int n = 0; n < 60 && MENU_GetPopupDepth(); ++n) frame(1);
    EXPECT_EQ(MENU_GetPopupDepth(), 0);
    EXPECT_EQ(LDR_GetIndex(selector), 11);
    EXPECT_EQ(g_events, std::vector<int>{ITEM_CHOSEN});
    // Cancelled: the index stays, the selector hears 18.
    g_events.clear();
    MENU_SendEvent(&selector->children[2], ITEM_ACTIVATED);
    ASSERT_EQ(MENU_GetPopupDepth(), 1);
    for (int n = 0; n < 40; ++n) frame(1); // the cancel button comes in
    MENU_SendEvent(&MENU_GetPopupItems()[0].children[1], ITEM_ACTIVATED);
    for (int n = 0; n < 60 && MENU_GetPopupDepth(); ++n) frame(1);
    EXPECT_EQ(MENU_GetPopupDepth(), 0);
    EXPECT_EQ(LDR_GetIndex(selector), 11);
    EXPECT_EQ(g_events, std::vector<int>{18});
}

} // namespace

namespace {

TEST_F(WidgetItems, RatingButtonTakesTheRampColourAndFourDigits) {
    MenuItem* items = MENU_AllocItems(1, 0);
    BTN_MakeRating(&items[0], 120, 100, 100, nullptr);
    MENU_OpenScreen(items, 1);
    const MenuElement& label = items[0].elements[1];
    EXPECT_STREQ(static_cast<const char*>(label.data), "120");
    EXPECT_EQ(label.extra, 0xFFF01010u);
    BTN_SetRating(&items[0], 40);
    EXPECT_EQ(label.extra, 0xFFFDC964u);
    BTN_SetRating(&items[0], 1234567);
    EXPECT_STREQ(static_cast<const char*>(label.data), "9999");
    CURSOR_Disable();
    MENU_Draw(); // drawn through the renderer without fault
    CURSOR_Enable();
}

} // namespace

}  // namespace widget_items_test
