// The pop-up dialog builder and the carousel: sizes and placement, pages
// that scroll, tabs that switch pages, the yes/no answer, and the
// carousel's turning.
#include "frontend/dialogs/dialogs.h"
#include "frontend/dialogs/popup.h"
#include "frontend/tests/menu_fixture.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/items.h"

#include <cmath>

namespace {

using Popup = menutest::Menu;

std::vector<int> g_said;
void said(CPopupDialog* d, int value) {
    g_said.push_back(value);
    d->Close();
}

TEST_F(Popup, YesNoOfTwoLinesIs286WideAndCentredAndAnswers) {
    g_said.clear();
    auto* popup = new CYesNoPopup("Do you really want to quit the game now?", said, said);
    ASSERT_TRUE(popup->Show());
    MenuItem* box = popup->Items();
    ASSERT_NE(box, nullptr);
    // Two text lines, the spacer and the yes button: 76 + 14 under the margins.
    const int width = 45 + 40 + 1 + 200, height = 62 + 36 + 90;
    EXPECT_EQ(box->words[0], width);
    EXPECT_EQ(box->words[1], height);
    EXPECT_EQ(box->posX, (640 - width) / 2);
    EXPECT_EQ(box->posY, (480 - height) / 2);
    MenuItem* list = popup->PageList(0);
    ASSERT_NE(list, nullptr);
    MenuItem* rows = list->children[0].children;
    ASSERT_EQ(list->children[0].childCount, 5);
    EXPECT_EQ(rows[0].kind, KIND_TXT);
    EXPECT_EQ(rows[4].userValue, 101); // no
    MENU_SendEvent(&rows[4], ITEM_ACTIVATED);
    for (int n = 0; n < 60 && MENU_GetPopupDepth(); ++n) frame(1);
    EXPECT_EQ(g_said, std::vector<int>{101});
    EXPECT_EQ(MENU_GetPopupDepth(), 0);
}

TEST_F(Popup, ATallPageScrollsAndShowsWhatFits) {
    CPopupDialog d;
    // 19 x 20 + 40 + 14 = 434 high (the last line is left out): over 300.
    for (int n = 0; n < 19; ++n) d.AddText("line", n);
    d.AddSpacer(40, 0);
    d.AddText("last", 0);
    ASSERT_TRUE(d.Show());
    MenuItem* box = d.Items();
    EXPECT_EQ(box->words[0], 45 + 40 + 400 + 32);
    EXPECT_EQ(box->words[1], 62 + 36 + 300);
    MenuItem* list = d.PageList(0);
    // Rows whose heights stay below 300: 14 (15 would reach it).
    EXPECT_EQ(list->words[0], 14);
    EXPECT_TRUE(list->children[1].flags & ITEM_VISIBLE); // the scroll bar
    d.Close();
    for (int n = 0; n < 5; ++n) frame(1);
}

TEST_F(Popup, TabsShowTheirOwnPage) {
    CPopupDialog d;
    for (const char* tab : {"One", "Two", "Three"}) {
        d.AddTab(tab);
        d.AddText(tab, 0);
        d.AddText(tab, 1);
    }
    ASSERT_TRUE(d.Show());
    EXPECT_EQ(d.TabCount(), 3);
    auto shown = [&](int j) { return bool(d.PageList(j)->flags & ITEM_VISIBLE); };
    EXPECT_TRUE(shown(0));
    EXPECT_FALSE(shown(1));
    EXPECT_FALSE(shown(2));
    MenuItem* tab3 = &d.Items()->children[4];
    EXPECT_FALSE(d.Items()->children[0].flags & ITEM_HITTABLE); // the active tab
    MENU_SendEvent(tab3, ITEM_ACTIVATED);
    EXPECT_FALSE(shown(0));
    EXPECT_FALSE(shown(1));
    EXPECT_TRUE(shown(2));
    EXPECT_TRUE(d.Items()->children[0].flags & ITEM_HITTABLE);
    d.Close();
    for (int n = 0; n < 5; ++n) frame(1);
}

TEST_F(Popup, CarouselTurns) {
    MenuItem* items = MENU_AllocItems(1, 0);
    CCarousel c(&items[0], 320, 240, 100, 7, nullptr, -10.0f);
    EXPECT_NEAR(c.Offset(1) - c.Offset(0), 51.43f, 0.01f);
    EXPECT_NEAR(c.Offset(6), 308.57f, 0.01f);
    // Item 0 at the top.
    EXPECT_EQ(c.Item(0)->posX, 0);
    EXPECT_EQ(c.Item(0)->posY, -100);
    c.Step(1);
    EXPECT_NEAR(c.m_angle, 360.0f - 0.03f, 1e-3f);
    float before = c.m_angle;
    c.Update(1000);
    c.Update(1120); // a second's pause: only 15 ticks count
    EXPECT_NEAR(before - c.m_angle, 15 * 0.03f, 1e-3f);
    MENU_FreeItems(items, 1);
}

} // namespace
