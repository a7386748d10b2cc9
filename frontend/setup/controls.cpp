/*
 * Edits the key and joypad button bindings of one user record in a dialog that shows them page by
 * page. CONTROLS_Open copies the record's bindings into a working set and a stored set; captures
 * and the defaults change the working set, and CONTROLS_Store writes it back to the record. One
 * dialog can be open at a time, reached through g_dialog from CONTROLS_Task until dialog_closed. A
 * click on a binding starts CONTROLS_CaptureTask, which polls the devices until something is
 * pressed, and highlight_task lights up the button for what is held whenever no capture runs. OK
 * first looks for missing bindings and then for changes, and asks before anything is stored.
 */
#include "frontend/setup/controls.h"

#include "frontend/data/ulist.h"
#include "frontend/dialogs/dialogs.h"
#include "frontend/menu/menu.h"
#include "frontend/setup/userrec.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/items.h"
#include "gfx/shape/shape.h"
#include "shell/ctrl/ctrl.h"
#include "sys/key/key.h"
#include "sys/mem/mem.h"

#include <cstdio>
#include <cstring>

namespace {

// Indexed by the same binding numbers as the spots in kPages; -1 is a binding without a key.
constexpr int16_t kDefaultKeys[CONTROLS_BINDINGS] = {200, 208, 203, 205, 57, 46, 45, 44, -1, -1, -1,
                                                     -1,  -1,  -1,  25,  32, 31, -1, 48, -1, -1};
// Button masks, not button numbers: 64 is the seventh button. The 0 of the first four is not the
// -1 of an unbound entry, so CONTROLS_Check does not count them as missing.
constexpr int16_t kDefaultPads[CONTROLS_BINDINGS] = {0,  0,   0,  0,  1,  2,   4,  8,  -1, 64, -1,
                                                     512, -1, -1, -1, 16, 128, -1, 32, -1, -1};

// A button and its label on a page. Several spots may share a binding, as binding 4 does on a
// number of pages, and a change then shows on all of them.
struct Spot {
    int binding, x, y, label, lx, ly;
};
struct Page {
    int title, count;
    Spot spots[6];
};
// Pages 2-10: their titles, binding buttons and labels (FRONT texts).
const Page kPages[9] = {
    {836, 4, {{4, 40, 80, 2002, 140, 87}, {5, 40, 110, 2001, 140, 117}, {6, 40, 140, 262, 140, 147}, {7, 40, 170, 2003, 140, 177}}},
    {837, 4, {{4, 40, 80, 825, 140, 87}, {5, 40, 110, 265, 140, 117}, {6, 40, 140, 631, 140, 147}, {7, 40, 170, 2004, 140, 177}}},
    {838, 2, {{4, 40, 80, 1325, 140, 87}, {5, 40, 110, 261, 140, 117}}},
    {839, 2, {{6, 40, 80, 826, 140, 87}, {16, 40, 110, 2319, 140, 117}}},
    {772, 2, {{5, 40, 80, 827, 140, 87}, {7, 40, 110, 2004, 140, 117}}},
    {16, 2, {{4, 40, 80, 2006, 140, 87}, {5, 40, 110, 2007, 140, 117}}},
    {786, 5, {{9, 40, 80, 191, 140, 87}, {10, 40, 110, 220, 140, 117}, {11, 40, 140, 830, 140, 147}, {8, 40, 170, 268, 140, 177}, {14, 40, 200, 835, 140, 207}}},
    {787, 6, {{12, 40, 80, 76, 140, 87}, {15, 40, 110, 2008, 140, 117}, {17, 40, 140, 2009, 140, 147}, {18, 40, 170, 704, 140, 177}, {19, 40, 200, 2239, 140, 207}, {20, 40, 230, 2240, 140, 237}}},
    {858, 4, {{0, 145, 100, 2322, 145, 75}, {3, 225, 160, 2320, 225, 135}, {1, 145, 220, 2323, 145, 195}, {2, 55, 160, 2321, 55, 135}}},
};

int16_t get_binding(const uint16_t* array, int16_t last, int n) {
    // The record keeps its last binding in a field apart from the array. The cast turns a stored
    // 0xFFFF back into -1.
    return n < ULIST_ASSIGNMENTS ? int16_t(array[n]) : last;
}
void set_binding(uint16_t* array, int16_t* last, int n, int16_t v) {
    if (n < ULIST_ASSIGNMENTS)
        array[n] = uint16_t(v);
    else
        *last = v;
}

// Buttons count from 1: a mask of 6 gives 2, and 0 means no button is set.
int lowest_button(int mask) {
    for (int b = 0; b < 16; ++b)
        if (mask & (1 << b)) return b + 1;
    return 0;
}

} // namespace

// The FRONT text for a key code: code 1 gives 269 and code 200 gives 340. A result of 0 means the
// key has no name, and CONTROLS_CaptureKey refuses such a key.
int CONTROLS_KeyName(int code) {
    if (code == 0) return 142;
    // Tested before the range below, which would otherwise give it 342.
    if (code == 74) return 280;
    if (code >= 1 && code <= 83) return 268 + code;
    switch (code) {
    case 87: return 356;
    case 88: return 357;
    case 156: return 296;
    case 157: return 297;
    case 181: return 321;
    case 184: return 324;
    case 199: case 200: case 201: case 203: case 205: case 207: case 208: case 209: case 210: case 211:
        return 140 + code;
    default:
        return 0;
    }
}

void CONTROLS_Defaults(int16_t keys[CONTROLS_BINDINGS], int16_t pads[CONTROLS_BINDINGS]) {
    std::memcpy(keys, kDefaultKeys, sizeof kDefaultKeys);
    std::memcpy(pads, kDefaultPads, sizeof kDefaultPads);
}

bool CONTROLS_PageOffered(int page, int kind, int buttons) {
    if (page < CONTROLS_FIRSTPAGE || page > CONTROLS_LASTPAGE) return false;
    if (kind == CONTROLS_KEYBOARD) return true;
    if (page == 10) return false;
    // A joypad with fewer than five buttons gets pages 2 to 7 and loses 8 and 9. Page 10, with
    // bindings 0 to 3, was ruled out above for every joypad.
    return buttons >= 5 || page < 8;
}

int CONTROLS_PageBindings(int page, int out[6]) {
    if (page < CONTROLS_FIRSTPAGE || page > CONTROLS_LASTPAGE) return 0;
    const Page& p = kPages[page - CONTROLS_FIRSTPAGE];
    // Only the first count entries of out are written, so callers have to go by the returned
    // number.
    for (int k = 0; k < p.count; ++k) out[k] = p.spots[k].binding;
    return p.count;
}

int CONTROLS_ButtonCount(int device) {
    if (device >= 1) return USERREC_ButtonCount(device);
    // The keyboard's joypad pages read the first present joypad.
    for (int d = 1; d <= USERREC_JOYPADS; ++d)
        if (USERREC_DevicePresent(d)) return USERREC_ButtonCount(d);
    // With no joypad present there are no buttons, and CONTROLS_Task then disables the switch to
    // the joypad pages.
    return 0;
}

bool CONTROLS_Open(ControlsState* s, int key, int device) {
    *s = ControlsState{};
    s->key = key;
    s->device = device;
    // Counted from 0 here, while devices and CTRL_Joypad count joypads from 1.
    s->joypad = device >= 1 ? device - 1 : 0;
    s->kind = device == 0 ? CONTROLS_KEYBOARD : CONTROLS_JOYPAD;
    s->page = CONTROLS_FIRSTPAGE;
    s->buttons = CONTROLS_ButtonCount(device);
    s->editable = key > 7;
    s->capture = -1;
    UserRecord r;
    // The state is already partly filled when this fails, so a caller must go by the result and
    // not use it.
    if (!ULIST_Get(key, &r)) return false;
    for (int n = 0; n < CONTROLS_BINDINGS; ++n) {
        // Both sets start out equal, so CONTROLS_Changed is false until a binding is edited.
        s->keys[n] = s->storedKeys[n] = get_binding(r.keys, r.keyValue, n);
        s->pads[n] = s->storedPads[n] = get_binding(r.buttons, r.buttonValue, n);
    }
    return true;
}

void CONTROLS_Text(const ControlsState* s, int binding, char out[20]) {
    out[0] = 0;
    if (binding < 0 || binding >= CONTROLS_BINDINGS) return;
    if (s->kind == CONTROLS_KEYBOARD) {
        const int code = s->keys[binding];
        // An unbound key is -1, fails the range test and leaves the text empty.
        const int text = code >= 0 && code < 224 ? CONTROLS_KeyName(code) : 0;
        if (text) std::snprintf(out, 20, "%s", WIDGETS_Front(text));
        return;
    }
    const int mask = s->pads[binding];
    // Only the lowest button of a mask is shown: 0x0C gives "3". The text stays empty for 0, for
    // -1 and for a button the joypad does not have.
    const int button = mask != 0 && mask != -1 ? lowest_button(mask & 0xFFFF) : 0;
    if (button && button <= s->buttons) std::snprintf(out, 20, "%d", button);
}

int CONTROLS_CaptureKey(ControlsState* s, int binding, int code) {
    // Returns 0 when nothing was to be bound, -1 for a key without a name and 1 when bound. Both
    // refusals come before any change, so the bindings are then untouched.
    if (code == CONTROLS_ESCAPE || binding < 0 || binding >= CONTROLS_BINDINGS) return 0;
    if (code < 0 || code >= 224 || CONTROLS_KeyName(code) == 0) return -1;
    // A key serves one binding at a time. Giving 57 to binding 5 while binding 4 has it sets
    // binding 4 to -1, which CONTROLS_Check may then report as missing.
    for (int n = 0; n < CONTROLS_BINDINGS; ++n)
        if (n != binding && s->keys[n] == code) s->keys[n] = -1;
    s->keys[binding] = int16_t(code);
    FELOG_Line("binding %d %d %d", s->key, binding, code);
    return 1;
}

int CONTROLS_CaptureButtons(ControlsState* s, int binding, int mask) {
    if (mask == 0 || binding < 0 || binding >= CONTROLS_BINDINGS) return 0;
    // Whole masks are compared: capturing two buttons held together as 3 does not clear a binding
    // of 1.
    for (int n = 0; n < CONTROLS_BINDINGS; ++n)
        if (n != binding && s->pads[n] == mask) s->pads[n] = -1;
    s->pads[binding] = int16_t(mask);
    FELOG_Line("binding %d %d %d", s->key, binding, mask);
    return 1;
}

int CONTROLS_Check(const ControlsState* s) {
    // A joypad with one to three buttons cannot fill all the bindings, so only its bindings 4 and
    // 5 are required and the keys are not looked at.
    if (s->buttons >= 1 && s->buttons <= 3) return s->pads[4] != -1 && s->pads[5] != -1 ? 0 : CONTROLS_MISSING;
    // Otherwise the first eight bindings are needed on both the keyboard and the joypad, whichever
    // of them is being shown.
    for (int n = 0; n < 8; ++n)
        if (s->keys[n] == -1 || s->pads[n] == -1) return CONTROLS_MISSING;
    return 0;
}

bool CONTROLS_Changed(const ControlsState* s) {
    return std::memcmp(s->keys, s->storedKeys, sizeof s->keys) != 0 ||
           std::memcmp(s->pads, s->storedPads, sizeof s->pads) != 0;
}

int CONTROLS_Store(ControlsState* s) {
    UserRecord r;
    // The record is read again, so that everything in it apart from the bindings is kept as it is
    // in the list now.
    if (!ULIST_Get(s->key, &r)) return -1;
    for (int n = 0; n < CONTROLS_BINDINGS; ++n) {
        set_binding(r.keys, &r.keyValue, n, s->keys[n]);
        set_binding(r.buttons, &r.buttonValue, n, s->pads[n]);
    }
    const int result = ULIST_Save(&r);
    // The stored set follows only a successful save; after a failure CONTROLS_Changed still
    // reports the edits.
    if (result == 0) {
        std::memcpy(s->storedKeys, s->keys, sizeof s->keys);
        std::memcpy(s->storedPads, s->pads, sizeof s->pads);
    }
    return result;
}

void CONTROLS_FixPage(ControlsState* s) {
    // Needed when the kind changes: page 10 exists for the keyboard only, so a switch to the
    // joypad from there goes to page 2.
    if (!CONTROLS_PageOffered(s->page, s->kind, s->buttons)) s->page = CONTROLS_FIRSTPAGE;
}

// ---- The dialog ----

namespace {

constexpr int DIALOG_X = 133, DIALOG_Y = 59, DIALOG_W = 375, DIALOG_H = 344;
// Has to equal the sum of the counts in kPages, 4+4+2+2+2+2+5+6+4, because it sizes the texts and
// the dialog's children.
constexpr int SPOTS = 31; // the binding buttons of all nine pages
constexpr int TASK_CAPTURE = 0x43415054, TASK_HIGHLIGHT = 0x48494C54;
constexpr int ROW_CONTROLS = 10;

// Indexes of the dialog's children. A spot's button and its label are SPOTS apart, at C_SPOTS + k
// and C_LABELS + k.
enum { C_SELECTOR, C_KEYBOARD, C_JOYPAD, C_KIND, C_DEFAULTS, C_SPOTS, C_LABELS = C_SPOTS + SPOTS,
       C_COUNT = C_LABELS + SPOTS };

struct Dialog {
    ControlsState state;
    MenuItem* items;
    MenuItem* children;
    SHAPEFILE* shapes;
    // The spot buttons show these buffers directly, so show_page changes a caption by writing here
    // and redrawing.
    char texts[SPOTS][20];
    const char* pageTitles[9];
    int pageOf[9]; // selector index -> page
    int pages;
    // Null when the message box could not be made; the capture runs without it and end_capture
    // then closes nothing.
    MenuItem* captureBox;
    int last;      // the capture's previous key
    // Set to -3, which neither a key nor a joypad reading can give, to make the next run of the
    // highlight task look afresh.
    int lastShown; // the highlight task's previous value
    int lit[2];    // the button lit by the key or buttons held, per page kind
};
// The open dialog's record lives here (g_dialog points at it while open).
Dialog g_dialogRecord;
Dialog* g_dialog = nullptr;

// Spots are numbered through all the pages in order: 0 to 3 are on page 2, 4 to 7 on page 3, and 8
// is the first of page 4.
int spot_page(int spot) {
    int at = 0;
    for (int p = 0; p < 9; ++p) {
        if (spot < at + kPages[p].count) return p + CONTROLS_FIRSTPAGE;
        at += kPages[p].count;
    }
    return -1;
}
// Needs a spot from 0 to SPOTS - 1; for any other, spot_page gives -1 and the index would lie
// outside kPages.
const Spot& spot_of(int spot) {
    const int page = spot_page(spot);
    int at = 0;
    for (int p = 0; p < page - CONTROLS_FIRSTPAGE; ++p) at += kPages[p].count;
    return kPages[page - CONTROLS_FIRSTPAGE].spots[spot - at];
}

void show_page() {
    Dialog& d = *g_dialog;
    MenuItem* c = d.children;
    for (int k = 0; k < SPOTS; ++k) {
        const bool on = spot_page(k) == d.state.page;
        // The texts of all spots are written, not just those of the page shown, because one
        // binding can be on several pages.
        CONTROLS_Text(&d.state, spot_of(k).binding, d.texts[k]);
        // A hidden page's buttons take no clicks.
        if (on)
            MENU_ShowItem(&c[C_SPOTS + k]);
        else
            MENU_DisableItem(&c[C_SPOTS + k]);
        MENU_SetItemVisible(&c[C_LABELS + k], on);
        MENU_RedrawItem(&c[C_SPOTS + k]);
    }
    MENU_SetItemVisible(&c[C_KEYBOARD], d.state.kind == CONTROLS_KEYBOARD);
    MENU_SetItemVisible(&c[C_JOYPAD], d.state.kind == CONTROLS_JOYPAD);
    // The selector lists the offered pages.
    d.pages = 0;
    // Which pages are offered depends on the kind, so the list is made again each time. pageOf
    // turns a place in the selector back into a page number.
    for (int page = CONTROLS_FIRSTPAGE; page <= CONTROLS_LASTPAGE; ++page)
        if (CONTROLS_PageOffered(page, d.state.kind, d.state.buttons)) {
            d.pageOf[d.pages] = page;
            d.pageTitles[d.pages++] = WIDGETS_Front(kPages[page - CONTROLS_FIRSTPAGE].title);
        }
    MenuItem* selector = &c[C_SELECTOR];
    for (int n = 0; n < d.pages; ++n)
        if (d.pageOf[n] == d.state.page) LDR_SetIndex(selector, n);
    MENU_RedrawItem(d.items);
}

int page_chosen(MenuItem* selector, int event) {
    if (event != ITEM_CHOSEN || !g_dialog) return 0;
    const int n = LDR_GetIndex(selector);
    if (n >= 0 && n < g_dialog->pages) g_dialog->state.page = g_dialog->pageOf[n];
    show_page();
    return 0;
}

int kind_chosen(MenuItem* toggle, int event) {
    if (event != ITEM_CHOSEN || !g_dialog) return 0;
    g_dialog->state.kind = g_dialog->state.kind == CONTROLS_KEYBOARD ? CONTROLS_JOYPAD : CONTROLS_KEYBOARD;
    (void)toggle;
    // The page shown may not exist for the new kind, so it is put right before the page is drawn.
    CONTROLS_FixPage(&g_dialog->state);
    show_page();
    return 0;
}

void defaults_answered(void*, int value) {
    // Only this answer acts, and only the working set changes; the record keeps its bindings until
    // OK stores them.
    if (value != 0x11 || !g_dialog) return;
    CONTROLS_Defaults(g_dialog->state.keys, g_dialog->state.pads);
    show_page();
}

int defaults_chosen(MenuItem*, int event) {
    if (event == ITEM_CHOSEN) DLG_Confirm(WIDGETS_Front(1119), nullptr, defaults_answered);
    return 0;
}

// The highest key down (1-255), -2 with none.
int highest_key() {
    // Having no key down is -2 and not -1, because -1 is the value of a binding without a key.
    auto* state = static_cast<KEYSTATE*>(KEY_getstate(6));
    if (!state) return -2;
    for (int code = 255; code >= 1; --code)
        if (state->keys[code] & 0x80) return code;
    return -2;
}

int joypad_mask(int joypad) {
    CTRL_PollJoypads();
    const CtrlJoypad* p = CTRL_Joypad(joypad + 1);
    // A joypad that is absent reads the same as one with no button down.
    return p && (p->present & 1) ? int(p->buttons & 0xFFFF) : 0;
}

// Keeps at most one lit button per kind: the old one goes back to its normal state before the new
// one is lit. A spot of -1 only puts the light out.
void light(int kind, int spot) {
    Dialog& d = *g_dialog;
    const int old = d.lit[kind];
    if (old == spot) return;
    if (old >= 0) {
        d.children[C_SPOTS + old].state = ITEM_SELECTABLE;
        MENU_RedrawItem(&d.children[C_SPOTS + old]);
    }
    d.lit[kind] = spot;
    if (spot >= 0) {
        d.children[C_SPOTS + spot].state = ITEM_FOCUSED;
        MENU_RedrawItem(&d.children[C_SPOTS + spot]);
    }
}

// The last button of the current page whose binding is value, -1 none.
int spot_bound_to(int value) {
    const Dialog& d = *g_dialog;
    int found = -1;
    for (int k = 0; k < SPOTS; ++k) {
        if (spot_page(k) != d.state.page) continue;
        const int b = spot_of(k).binding;
        const int bound = d.state.kind == CONTROLS_KEYBOARD ? d.state.keys[b] : d.state.pads[b];
        if (bound == value) found = k;
    }
    return found;
}

// Every menu frame while no capture runs: the button bound to what is held
// lights up.
int highlight_task(MenuTaskRecord*) {
    // A press that is meant for a capture must not light up a button as well.
    if (!g_dialog || g_dialog->state.capture >= 0) return 0;
    Dialog& d = *g_dialog;
    const int kind = d.state.kind;
    int value;
    if (kind == CONTROLS_KEYBOARD) {
        value = highest_key();
        if (value == CONTROLS_ESCAPE) value = -1;
    } else {
        value = KEY_getkey() ? -1 : joypad_mask(d.state.joypad);
    }
    // Held input is acted on when it changes and not on every frame.
    if (value == d.lastShown) return 0;
    d.lastShown = value;
    if (kind == CONTROLS_KEYBOARD) {
        // Letting go of all keys puts the light out. A key that has no button on this page leaves
        // the last light as it is.
        if (value == -2)
            light(kind, -1);
        else if (const int spot = spot_bound_to(value); spot >= 0)
            light(kind, spot);
        return 0;
    }
    // Unlike the keyboard, any change on the joypad puts out the light first.
    light(kind, -1);
    if (value != 0) light(kind, spot_bound_to(value));
    return 0;
}

// Undoes CONTROLS_StartCapture, so every way out of a capture has to come through here; without it
// the items' input would stay switched off.
void end_capture() {
    Dialog& d = *g_dialog;
    MENU_RemoveTask(CONTROLS_CaptureTask, TASK_CAPTURE);
    d.state.capture = -1;
    if (d.captureBox) {
        DLG_CloseTask();
        MOUSELIMIT_Pop();
        d.captureBox = nullptr;
    }
    WIDGETS_ItemInput(1);
    // The captured key or button is probably still held, and resetting this lets it light up its
    // new button.
    d.lastShown = -3;
    show_page();
}

void no_name_answered(void*, int) {
    KEY_flush();
}

// A click on a binding: its capture.
int spot_chosen(MenuItem* spot, int event) {
    // While one capture runs, clicks on other bindings are ignored.
    if (event != ITEM_ACTIVATED || !g_dialog || g_dialog->state.capture >= 0) return 0;
    CONTROLS_StartCapture(spot_of(spot->userValue).binding);
    return 0;
}

void capture_closed(void*, int) {}

void dialog_closed(void*, int) {
    // Runs both when the pushed dialog closes and as the cleanup when CONTROLS_Task gives up, so
    // it relies on nothing but g_dialog itself.
    if (!g_dialog) return;
    MENU_RemoveTask(CONTROLS_CaptureTask, TASK_CAPTURE);
    MENU_RemoveTask(highlight_task, TASK_HIGHLIGHT);
    if (g_dialog->shapes) MEM_free(g_dialog->shapes);
    g_dialog->shapes = nullptr;
    // From here on the tasks and the answer handlers do nothing, and CONTROLS_Task may open a new
    // dialog.
    g_dialog = nullptr;
    FELOG_Line("controls closed");
    USERREC_Refresh();
}

void store_answered(void*, int value) {
    if (!g_dialog) return;
    if (value == 0x3B) FELOG_Line("controls stored %d", CONTROLS_Store(&g_dialog->state));
    // 0x3B stores and closes and 0x3C closes without storing; any other answer leaves the dialog
    // open with its edits.
    if (value == 0x3B || value == 0x3C) {
        DLG_CloseTask();
        MOUSELIMIT_Pop();
    }
}

void missing_answered(void*, int) {
    if (!g_dialog) return;
    // The first page has bindings 4 to 7, which are among those CONTROLS_Check asks for.
    g_dialog->state.page = CONTROLS_FIRSTPAGE;
    show_page();
}

int ok_chosen(MenuItem* item, int event) {
    if (event != ITEM_CHOSEN || !g_dialog) return 0;
    // Three ways on: missing bindings keep the dialog open with an alert, changes bring up the
    // question whether to store them, and with neither the dialog closes as for any button.
    const int answer = CONTROLS_Ok();
    if (answer == CONTROLS_MISSING)
        DLG_Alert(WIDGETS_Front(CONTROLS_MISSING), nullptr, missing_answered);
    else if (answer == 1)
        DLG_ChooseTwo(nullptr, store_answered);
    else
        DLG_ButtonChosen(item, event);
    return 0;
}

void make_spot(MenuItem* item, int k, SHAPE* idle, SHAPE* lit) {
    const Spot& s = spot_of(k);
    // Three elements: one picture for the normal state, one for focused or pressed, and the text
    // over both. This is why light() needs to change only the item's state.
    ITEM_Init(item, s.x, s.y, 3, spot_chosen);
    item->kind = KIND_BTN;
    item->state = ITEM_SELECTABLE;
    item->soundSet = 1;
    // The spot's number, not its binding; spot_chosen looks the binding up through spot_of.
    item->userValue = k;
    item->actionHandler = spot_chosen;
    MenuElement* e = item->elements;
    if (!e) return;
    if (idle)
        ELEM_InitPicture(&e[0], ITEM_SELECTABLE, 1, 0, 0, 0, idle, 255, 1);
    else
        ELEM_InitBox(&e[0], ITEM_SELECTABLE, 1, 0, 0, 0, 86, 22, 0xFF304878u, 1);
    if (lit)
        ELEM_InitPicture(&e[1], ITEM_FOCUSED | ITEM_PRESSED, 1, 0, 0, 0, lit, 255, 1);
    else
        ELEM_InitBox(&e[1], ITEM_FOCUSED | ITEM_PRESSED, 1, 0, 0, 0, 86, 22, 0xFFF0B000u, 1);
    ELEM_InitText(&e[2], ELEM_ALWAYS, 0, ALIGN_HCENTRE, 43, 7, g_dialog->texts[k], 0, 0xFFFFFFFFu, 0, 0);
}

} // namespace


ControlsState* CONTROLS_Current() {
    return g_dialog ? &g_dialog->state : nullptr;
}

int CONTROLS_Ok() {
    if (!g_dialog) return 0;
    // Asked before the changes, so an incomplete record is reported even if nothing was edited.
    if (CONTROLS_Check(&g_dialog->state)) return CONTROLS_MISSING;
    return CONTROLS_Changed(&g_dialog->state) ? 1 : 0;
}

void CONTROLS_StartCapture(int binding) {
    if (!g_dialog) return;
    Dialog& d = *g_dialog;
    KEY_flush();
    d.state.capture = binding;
    // Item input is off while the capture waits, so that the key pressed for it does not also work
    // a button of the dialog.
    WIDGETS_ItemInput(0);
    MenuItem* items = MENU_AllocItems(1, 0);
    if (items) {
        int rect[4];
        MakeMsgDlg(items, 60, 60, 28, 6, nullptr, 0,
                   WIDGETS_Front(d.state.kind == CONTROLS_KEYBOARD ? 571 : 572), rect, nullptr, nullptr);
        DLG_Push(items, 1, rect, nullptr, capture_closed, "CAPTURE");
        d.captureBox = items;
    }
    d.last = highest_key(); // a key held from the click is not the answer
    MENU_AddTask(CONTROLS_CaptureTask, TASK_CAPTURE);
}

// Every frame while a capture runs.
int CONTROLS_CaptureTask(MenuTaskRecord*) {
    if (!g_dialog || g_dialog->state.capture < 0) return 0;
    Dialog& d = *g_dialog;
    const int binding = d.state.capture;
    if (d.state.kind == CONTROLS_KEYBOARD) {
        const int code = highest_key();
        // Waits for a change from the last key seen. With 28 held from the click, its release
        // gives -2, which is remembered but not taken, and a following 57 is captured.
        if (code == d.last) return 0;
        d.last = code;
        if (code < 0) return 0;
        // The result is kept until the capture has ended, so that the capture's box is closed
        // before an alert opens. Escape gives 0 and ends the capture without a change.
        const int result = CONTROLS_CaptureKey(&d.state, binding, code);
        end_capture();
        if (result < 0) DLG_Alert(WIDGETS_Front(CONTROLS_NONAME), nullptr, no_name_answered);
        return 0;
    }
    // A key on the keyboard calls off the wait for a joypad button.
    if (KEY_getkey()) {
        end_capture();
        return 0;
    }
    const int mask = joypad_mask(d.state.joypad);
    // With no button down the mask is 0 and the capture goes on waiting.
    if (mask && CONTROLS_CaptureButtons(&d.state, binding, mask)) end_capture();
    return 0;
}

int CONTROLS_Task(MenuTaskRecord* record) {
    const int key = record ? record->key : 0, device = record ? record->value1 : 0;
    // Runs once per request, and a request made while a dialog is open is dropped below.
    MENU_RemoveTask(CONTROLS_Task, key);
    if (g_dialog) return 0;
    KEY_flush();
    CTRL_PollJoypads();
    Dialog* d = &g_dialogRecord;
    *d = Dialog{};
    if (!CONTROLS_Open(&d->state, key, device)) return 0;
    // Set before the items are made, since make_spot and dialog_closed both work through g_dialog.
    g_dialog = d;
    d->lit[0] = d->lit[1] = -1;
    d->lastShown = -3;
    int size = 0;
    void* raw = FE_LoadGameFile(ROW_CONTROLS, &size);
    d->shapes = raw && size > 0 ? SHAPE_loadimage("controllers.fsh", raw, size_t(size), MEM_getdefaultflags(), 0)
                                : nullptr;
    if (raw) MEM_free(raw);
    auto shape = [d](const char* name) { return d->shapes ? SHAPE_find(d->shapes, name) : nullptr; };
    MenuItem* items = MENU_AllocItems(1, 0);
    MenuItem* c = items ? DLG_Make(items, DIALOG_X, DIALOG_Y, DIALOG_W, DIALOG_H, WIDGETS_Front(77), C_COUNT,
                                   ok_chosen, DLG_ButtonChosen)
                        : nullptr;
    if (!c) {
        if (items) MENU_FreeItems(items, 1);
        // Used directly as the cleanup: it frees the shapes and clears g_dialog although no dialog
        // was pushed.
        dialog_closed(nullptr, 0);
        return 0;
    }
    if (MenuItem* cancel = DLG_LastButton(items)) cancel->flags = (cancel->flags & ~0xFFu) | 0x12u;
    DLG_OpaqueBody(items); // over the user records, which would show through
    d->items = items;
    d->children = c;
    // All nine entries get a title first, so none is null when the offered pages are packed to the
    // front below.
    for (int n = 0; n < 9; ++n) d->pageTitles[n] = WIDGETS_Front(kPages[n].title), d->pageOf[n] = n + 2;
    CONTROLS_FixPage(&d->state);
    int offered = 0;
    for (int page = CONTROLS_FIRSTPAGE; page <= CONTROLS_LASTPAGE; ++page)
        if (CONTROLS_PageOffered(page, d->state.kind, d->state.buttons)) d->pageTitles[offered++] = WIDGETS_Front(kPages[page - 2].title);
    LDR_Make(&c[C_SELECTOR], d->pageTitles, WIDGETS_Front(111), 0, offered, 0, 0, 2, 0, 40, 40, page_chosen);
    for (int k = 0; k < 2; ++k) {
        SHAPE* picture = shape(k ? "J000" : "K000");
        MenuItem& it = c[k ? C_JOYPAD : C_KEYBOARD];
        if (picture)
            ITEM_MakeShape(&it, 307, 40, 0, picture, 0, 1, nullptr);
        else
            ITEM_Init(&it, 307, 40, 0, nullptr);
        it.flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
    }
    // Static because the toggle is handed the array itself, which must outlast this call.
    static const char* kKinds[2] = {nullptr, nullptr};
    kKinds[0] = WIDGETS_Front(79), kKinds[1] = WIDGETS_Front(78);
    TGL_Make(&c[C_KIND], kKinds, d->state.kind, nullptr, 0, 0, 335, 270, kind_chosen);
    // The switch between keyboard and joypad works only for an editable record, one with a key
    // above 7, and only if a joypad with buttons is present.
    if (!(d->state.editable && CONTROLS_ButtonCount(0) > 0)) MENU_DisableItem(&c[C_KIND]);
    BTN_MakePush(&c[C_DEFAULTS], 40, 270, WIDGETS_Front(27), 0, defaults_chosen);
    ITEM_SetHintId(&c[C_DEFAULTS], 1119);
    for (int k = 0; k < SPOTS; ++k) {
        make_spot(&c[C_SPOTS + k], k, shape("CF00"), shape("CF01"));
        const Spot& s = spot_of(k);
        ITEM_MakeText(&c[C_LABELS + k], s.lx, s.ly, 0, WIDGETS_Front(s.label), 1, 0, nullptr);
        c[C_LABELS + k].flags &= ~ITEM_HITTABLE;
    }
    MENU_LinkParents(c, C_COUNT + 2, items);
    // A joypad configuration of a joypad without buttons has nothing to show.
    if (d->state.kind == CONTROLS_JOYPAD && d->state.buttons == 0) {
        // Nothing has been pushed yet, so the items are freed here by hand before the common
        // cleanup.
        MENU_FreeItems(items, 1);
        dialog_closed(nullptr, 0);
        return 0;
    }
    FELOG_Line("controls %d %d %d", key, device, d->state.buttons);
    const int rect[4] = {DIALOG_X, DIALOG_Y, DIALOG_X + DIALOG_W, DIALOG_Y + DIALOG_H};
    // Once pushed, the dialog calls dialog_closed itself when it ends.
    DLG_Push(items, 1, rect, nullptr, dialog_closed, "CONTROLS");
    show_page();
    MENU_AddTask(highlight_task, TASK_HIGHLIGHT);
    return 0;
}
