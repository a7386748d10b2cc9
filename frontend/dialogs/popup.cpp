/*
 * Collects texts, spacers, buttons and tabs in a linked list of lines, and on Show sorts them into
 * pages, sizes and centres the dialog and has each line build its own menu item. Clicks find their
 * way back through userData: a row or tab item points to its line, and the root item to the
 * dialog. Close only queues the closing of the menu level, forgets the items and may delete the
 * dialog. The rotators at the end are separate: a task per slot of a small table advances each one
 * by the ticks passed, and the carousel places its pictures on a circle from the resulting angle.
 */
#include "frontend/dialogs/popup.h"

#include "frontend/dialogs/dialogs.h"
#include "frontend/menu/cursor.h"
#include "frontend/menu/elements.h"
#include "frontend/menu/items.h"
#include "frontend/menu/kit.h"
#include "frontend/menu/machine.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/items.h"
#include "frontend/widgets/scroll.h"
#include "gfx/shape/shape.h"
#include "gfx/window/window.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int CLOSE_KEY = 0x504F5055;

// One row of a text. The rows of one text point into a single buffer that one of them frees, so
// they must be destroyed together, as the dialog's destructor does.
class CDialogTextLine : public CDialogLine {
  public:
    CDialogTextLine(char* text, bool owns) : m_text(text), m_owns(owns) {}
    ~CDialogTextLine() override {
        if (m_owns && m_text) MEM_free(m_text);
    }
    int Height() const override { return 20; }
    void Build(MenuItem* item, int x, int y, int a, int b) override {
        ITEM_MakeText(item, x, y, 0, m_text, 0, a + b, nullptr);
        item->userData = this;
        item->userValue = m_value;
        m_item = item;
    }

  private:
    char* m_text;
    bool m_owns;
};

class CDialogSpacer : public CDialogLine {
  public:
    explicit CDialogSpacer(int height) : m_height(height) {}
    int Height() const override { return m_height; }
    // The item only keeps its place in the row array, so it takes no pointer or focus and has no
    // userData.
    void Build(MenuItem* item, int x, int y, int, int) override {
        ITEM_Init(item, x, y, 0, nullptr);
        item->flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
        m_item = item;
    }

  private:
    int m_height;
};

int button_line_chosen(MenuItem* item, int event);

// Keeps the text pointer without a copy, unlike AddText, so the string must outlive the dialog.
class CDialogButtonLine : public CDialogLine {
  public:
    CDialogButtonLine(const char* text, PopupHandler handler, bool small, int hint)
        : m_handler(handler), m_text(text), m_small(small), m_hint(hint) {}
    int Height() const override { return m_small ? 32 : 20; }
    int IsButton() const override { return 1; }
    void Build(MenuItem* item, int x, int y, int, int) override {
        BTN_MakePush(item, x, y, m_text, m_small ? 0 : 2, button_line_chosen);
        item->userData = this;
        item->userValue = m_value;
        if (m_hint != -1) item->hint = WIDGETS_Front(m_hint);
        m_item = item;
    }
    PopupHandler m_handler;

  private:
    const char* m_text;
    bool m_small;
    int m_hint;
};

int tab_chosen(MenuItem* item, int event);

// A separator in the line list: the content lines after it, up to the next tab, form its page. It
// takes no height in a page because its button sits in the tab bar.
class CDialogTab : public CDialogLine {
  public:
    CDialogTab(const char* name, int index) : m_name(name), m_index(index) {}
    int IsContent() const override { return 0; }
    int Height() const override { return 0; }
    int IsButton() const override { return 1; }
    void Build(MenuItem* item, int x, int y, int a, int) override {
        BTN_MakeTab(item, m_name, a, x, y, tab_chosen);
        item->userData = this;
        m_item = item;
    }
    const char* m_name;
    int m_index;
};

// The handler may close a dialog that deletes itself, and this line with it, so nothing may touch
// the line after the call.
int button_line_chosen(MenuItem* item, int event) {
    if (event != ITEM_CHOSEN) return 0;
    auto* line = static_cast<CDialogButtonLine*>(item->userData);
    if (line && line->m_handler) line->m_handler(line->m_dialog, line->m_value);
    return 0;
}

int tab_chosen(MenuItem* item, int event) {
    if (event != ITEM_CHOSEN) return 0;
    auto* tab = static_cast<CDialogTab*>(item->userData);
    if (tab && tab->m_dialog) tab->m_dialog->SelectTab(tab->m_index);
    return 0;
}

// Climbs to the root item, where Show stored the dialog; it must not be used on items of other
// levels, whose root userData is something else.
CPopupDialog* dialog_of(MenuItem* item) {
    while (item && item->parent) item = item->parent;
    return item ? static_cast<CPopupDialog*>(item->userData) : nullptr;
}

int ok_chosen(MenuItem* item, int event) {
    CPopupDialog* d = event == ITEM_CHOSEN ? dialog_of(item) : nullptr;
    if (d && d->m_ok) d->m_ok(d, 0);
    return 0;
}
int cancel_chosen(MenuItem* item, int event) {
    CPopupDialog* d = event == ITEM_CHOSEN ? dialog_of(item) : nullptr;
    if (d && d->m_cancel) d->m_cancel(d, 0);
    return 0;
}

} // namespace

CPopupDialog::CPopupDialog() = default;

// Deletes the lines, which the dialog owns, reading each link before its line goes. The menu items
// are not freed here.
CPopupDialog::~CPopupDialog() {
    for (CDialogLine* l = m_first; l;) {
        CDialogLine* next = l->m_next;
        delete l;
        l = next;
    }
}

// Takes ownership of the line. The order of appending is the order of rows, and it decides which
// tab a line belongs to.
void CPopupDialog::Append(CDialogLine* line) {
    line->m_dialog = this;
    line->m_prev = m_last;
    (m_last ? m_last->m_next : m_first) = line;
    m_last = line;
    ++m_lines;
}

// Wraps with the columns as they are now, so SetSize must come first: the default 200 + 200 gives
// 66 characters a line. A null text makes one empty row, and a failed allocation adds nothing.
void CPopupDialog::AddText(const char* text, int value) {
    size_t n = std::strlen(text ? text : "") + 1;
    char* copy = static_cast<char*>(MEM_alloc("POPUPTEXT", int(n), 0));
    if (!copy) return;
    std::memcpy(copy, text ? text : "", n);
    ELEM_WrapText(copy, (m_columnA + m_columnB) / 6);
    // One line per piece; the first owns the copy.
    char* piece = copy;
    // Each '^' ends a piece, so "Save^Quit" becomes two rows with the same value. A '^' in the
    // caller's text breaks the line too.
    for (bool first = true;; first = false) {
        char* hat = std::strchr(piece, '^');
        if (hat) *hat = 0;
        auto* line = new CDialogTextLine(piece, first);
        line->m_value = value;
        Append(line);
        if (!hat) break;
        piece = hat + 1;
    }
}

void CPopupDialog::AddSpacer(int height, int value) {
    auto* line = new CDialogSpacer(height);
    line->m_value = value;
    Append(line);
}

void CPopupDialog::AddButton(const char* text, PopupHandler handler, int value, int small, int hint) {
    auto* line = new CDialogButtonLine(text, handler, small != 0, hint);
    line->m_value = value;
    Append(line);
}

// The count is taken before the tab is appended, so the first tab gets index 0.
void CPopupDialog::AddTab(const char* name) {
    Append(new CDialogTab(name, TabCount()));
}

int CPopupDialog::TabCount() const {
    int n = 0;
    for (CDialogLine* l = m_first; l; l = l->m_next) n += !l->IsContent();
    return n;
}

// The root's children alternate between tab and list, so page 1 has its tab at 2 and its list at
// 3. Null while closed or for a page past the end.
MenuItem* CPopupDialog::PageList(int j) const {
    if (!m_items || !m_items[0].children) return nullptr;
    int at = 2 * j + 1;
    return at < m_items[0].childCount ? &m_items[0].children[at] : nullptr;
}

// Shows page j and hides the others. Without tabs there is one page, and its tab place is a bare
// item, so TAB_SetActive is skipped.
void CPopupDialog::SelectTab(int j) {
    if (!m_items) return;
    int pages = std::max(TabCount(), 1);
    for (int k = 0; k < pages; ++k) {
        MenuItem* tab = &m_items[0].children[2 * k];
        MenuItem* list = &m_items[0].children[2 * k + 1];
        if (TabCount()) TAB_SetActive(tab, k == j);
        ITEM_SetVisible(list, k == j);
        ITEM_SetEnabled(list, k == j);
        for (int n = 0; n < list->childCount; ++n) MENU_SetItemVisible(&list->children[n], k == j);
    }
    MENU_LayoutAll();
}

// Fails without lines, when already shown or when allocation fails. Set the handlers first:
// DLG_Make gets an ok or cancel callback only for those present now.
bool CPopupDialog::Show() {
    if (!m_first || m_items) return false;
    const int tabs = TabCount(), pages = std::max(tabs, 1);
    // The content lines of each page.
    std::vector<std::vector<CDialogLine*>> page(static_cast<size_t>(pages));
    // With tabs the count starts at -1, so lines added before the first tab belong to no page and
    // are not built.
    int current = tabs ? -1 : 0;
    for (CDialogLine* l = m_first; l; l = l->m_next) {
        if (!l->IsContent()) {
            ++current;
            continue;
        }
        if (current >= 0) page[size_t(current)].push_back(l);
    }
    // H is the tallest page: 14 pixels plus its lines, leaving out the dialog's last line. A
    // yes/no pop-up with one row of text has 14 + 20 + 16 + 20 = 70.
    int H = 0;
    std::vector<int> heights;
    for (auto& p : page) {
        int h = 14;
        for (CDialogLine* l : p)
            if (l != m_last) h += l->Height();
        heights.push_back(h);
        H = std::max(H, h);
    }
    const int tabBar = tabs ? m_tabBar : 0;
    // For that pop-up the height is 62 + 36 + 70 = 168 and the width 45 + 40 + 1 + 200 = 286,
    // which puts it at (177, 156) on the 640 by 480 screen.
    int height = std::max(m_bottom + m_top + tabBar + std::min(m_maxContent, H), m_minHeight);
    int width = m_right + m_left + m_columnB + m_columnA + (H > m_maxContent ? m_scrollAllowance : 0);
    int x = (640 - width) / 2, y = (480 - height) / 2;
    m_items = MENU_AllocItems(1, 0);
    if (!m_items) return false;
    m_items[0].userData = this;
    MenuItem* children = DLG_Make(m_items, x, y, width, height, m_title, 2 * pages, m_ok ? ok_chosen : nullptr,
                                  m_cancel ? cancel_chosen : nullptr);
    // Stored again after DLG_Make, so that dialog_of finds the dialog whatever that call left in
    // the item.
    m_items[0].userData = this;
    if (!children) {
        MENU_FreeItems(m_items, 1);
        m_items = nullptr;
        return false;
    }
    // The tabs and the rectangle below use the width found in the item after DLG_Make, not the one
    // asked for.
    width = m_items[0].words[0];
    // Tab buttons, or an empty hidden place.
    int j = 0;
    for (CDialogLine* l = m_first; l; l = l->m_next) {
        if (l->IsContent()) continue;
        // Tabs share the width less 48 pixels and 2 per tab; half the remainder goes to the left.
        // With width 485 and three tabs, 431 gives 143 each, at x 27, 172 and 317.
        int tabWidth = (width - (2 * tabs + 48)) / tabs;
        int rest = (width - (2 * tabs + 48)) % tabs;
        l->Build(&children[2 * j], rest / 2 + j * (tabWidth + 2) + 26, 30, tabWidth, 0);
        ++j;
    }
    if (!tabs) {
        ITEM_Init(&children[0], 0, 0, 0, nullptr);
        children[0].flags &= ~(ITEM_VISIBLE | ITEM_HITTABLE | ITEM_ENABLED);
    }
    for (int p = 0; p < pages; ++p) {
        auto& lines = page[size_t(p)];
        int count = int(lines.size());
        MenuItem* rows = count ? MENU_AllocItems(count, 0) : nullptr;
        int running = 0, shown = count, sum = 0;
        // A page too tall for the content area shows the whole rows that stay below the limit:
        // with 20-pixel rows 14 fit, as a fifteenth would reach 300.
        if (heights[size_t(p)] > m_maxContent) {
            shown = 0;
            for (CDialogLine* l : lines) {
                if (sum + l->Height() >= m_maxContent) break;
                sum += l->Height();
                ++shown;
            }
        }
        for (int n = 0; n < count && rows; ++n) {
            // The list sits at m_left + A + B, so the negative x brings the rows back to the
            // dialog's left margin.
            lines[size_t(n)]->Build(&rows[n], -(m_columnA + m_columnB), running, m_columnA, m_columnB);
            running += lines[size_t(n)]->Height();
            if (lines[size_t(n)]->IsButton()) m_hasButtons = true;
        }
        MenuItem* list = &children[2 * p + 1];
        SCL_Make(list, rows, rows ? count : 0, m_left + m_columnA + m_columnB, m_top + tabBar, 10, m_maxContent, 1,
                 std::max(shown, 1));
        // Each list starts hidden; SelectTab(0) at the end turns on the first page.
        list->flags &= ~(ITEM_VISIBLE | ITEM_HITTABLE | ITEM_ENABLED);
    }
    const int rect[4] = {x, y, x + width, y + height};
    DLG_Push(m_items, 1, rect, nullptr, nullptr, "POPUP");
    SelectTab(0);
    return true;
}

// Clearing m_items first makes a second call return 0. The lines drop their item pointers because
// the level is about to go. With auto-delete the dialog no longer exists on return, so callers
// must not use it again.
int CPopupDialog::Close() {
    if (!m_items) return 0;
    m_items = nullptr;
    MENU_AddTask(MENU_ClosePopup, CLOSE_KEY);
    MOUSELIMIT_Pop();
    for (CDialogLine* l = m_first; l; l = l->m_next) l->Reset();
    if (m_autoDelete) delete this;
    return 1;
}

void POPUP_CloseHandler(CPopupDialog* dialog, int) {
    if (dialog) dialog->Close();
}

// Must be created with new, since closing deletes it. SetSize precedes AddText so that the text
// wraps at 201 / 6 = 33 characters. A button only runs its handler, so yes and no must close the
// dialog themselves.
CYesNoPopup::CYesNoPopup(const char* text, PopupHandler yes, PopupHandler no) {
    SetSize(200, 1);
    SetAutoDelete(true);
    AddText(text, 0);
    AddSpacer(16, 0);
    AddButton(WIDGETS_Front(108), yes, 100, 0, -1);
    AddButton(WIDGETS_Front(109), no, 101, 0, -1);
}

// ---- The carousel ----

namespace {
constexpr int ROTATORS = 8, ROTATOR_KEY = 0x524F5441;
CRotator* g_rotators[ROTATORS];

// The slot is recovered from the task's key, so each rotator has a task of its own.
int rotator_task(MenuTaskRecord* record) {
    int slot = record->key - ROTATOR_KEY;
    if (slot >= 0 && slot < ROTATORS && g_rotators[slot]) g_rotators[slot]->Update(MENU_Now());
    return 0;
}
} // namespace

// Removes the task and empties the slot, so that no later tick reaches a deleted object.
CRotator::~CRotator() {
    if (m_slot >= 0) {
        MENU_RemoveTask(rotator_task, ROTATOR_KEY + m_slot);
        g_rotators[m_slot] = nullptr;
    }
}

// Advances by c ticks. The impulse feeds the speed and fades, the speed is pulled 1% a tick
// towards its target, and the angle follows: at a steady speed of 10, 5 ticks turn it by 0.15. A
// long pause counts as 15 ticks.
void CRotator::Step(int c) {
    c = std::min(c, 15);
    if (c <= 0) return;
    float t = float(c);
    m_speed += t * 0.09f * m_impulse;
    m_impulse -= t * m_impulse * 0.004f;
    m_speed += (m_targetSpeed - m_speed) * t * 0.01f;
    m_angle += t * m_speed * 0.003f;
    // Keeps the angle from 0 up to the period for either direction: -30 becomes 330.
    m_angle = std::fmod(m_angle, m_period);
    if (m_angle < 0) m_angle += m_period;
    Layout();
}

// m_last is -1 before the first run, which therefore only records the time.
void CRotator::Update(uint32_t now) {
    if (m_last > 0) Step(int(now - uint32_t(m_last)));
    m_last = int32_t(now);
}

CCarousel::CCarousel(MenuItem* bar, int x, int y, int radius, int count, SHAPE* shape, float targetSpeed)
    : m_bar(bar), m_radius(radius), m_count(std::max(count, 0)) {
    m_targetSpeed = m_speed = targetSpeed;
    // Takes the first free slot. When all are taken m_slot stays -1 and no task turns the ring.
    for (int s = 0; s < ROTATORS; ++s)
        if (!g_rotators[s]) {
            g_rotators[s] = this;
            m_slot = s;
            MENU_AddTask(rotator_task, ROTATOR_KEY + s);
            break;
        }
    m_items = m_count ? MENU_AllocItems(m_count, 0) : nullptr;
    m_offsets = new float[size_t(std::max(m_count, 1))];
    ITEM_Init(bar, x, y, 0, nullptr);
    bar->flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
    for (int n = 0; n < m_count && m_items; ++n) {
        // Spreads the pictures evenly: four stand at 0, 90, 180 and 270 degrees.
        m_offsets[n] = float(n) * 360.0f / float(m_count);
        MenuItem* it = &m_items[n];
        it->parent = bar;
        ITEM_MakeShape(it, 0, 0, ALIGN_HCENTRE | ALIGN_VCENTRE, shape, 0, 2, nullptr);
        it->flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
    }
    if (m_items) bar->children = m_items, bar->childCount = uint16_t(m_count);
    Layout();
}

CCarousel::~CCarousel() {
    delete[] m_offsets;
    // The items go with the screen's item array through the bar.
}

// Angle 0 is the top and angles grow clockwise, as y points down: with radius 100, 90 degrees
// gives (100, 0).
void CCarousel::Layout() {
    for (int n = 0; n < m_count && m_items; ++n) {
        double a = double(m_angle + m_offsets[n]) * 3.14159265358979323846 / 180.0;
        m_items[n].posX = int16_t(std::lround(m_radius * std::sin(a)));
        m_items[n].posY = int16_t(std::lround(-m_radius * std::cos(a)));
        MENU_LayoutItem(&m_items[n]);
    }
}
