// The set-up screen's items: the team panels, the device column, the two
// slot columns, the profile cyclers, the difficulty and the navigation bar;
// its input task (arrow keys, sticks, pending arrow clicks) and its refresh.
#include "frontend/setup/conset.h"

#include "frontend/data/layout.h"
#include "frontend/data/logos.h"
#include "frontend/dialogs/backdrop.h"
#include "frontend/dialogs/dialogs.h"
#include "frontend/dialogs/dragdrop.h"
#include "frontend/loop/loop.h"
#include "frontend/mainmenu/lists.h"
#include "frontend/menu/menu.h"
#include "frontend/profile/profwidget.h"
#include "frontend/setup/controls.h"
#include "frontend/setup/userrec.h"
#include "frontend/title/exit.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/items.h"
#include "gfx/shape/shape.h"
#include "shell/ctrl/ctrl.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "shell/text/text.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Indexes into g.items. Numbers 8 to 11 and 18 have no name, but build_items initialises them as
// blank items too, because the whole array of I_COUNT entries is handed to the menu.
enum {
    I_BANNER = 0, I_LEVEL = 1, I_HOME = 2, I_AWAY = 3, I_LEGEND = 4, I_DEVICES = 5, I_HTEAM = 6, I_ATEAM = 7,
    I_SWAP = 12, I_HCOL = 13,
    I_ACOL = 14, I_HPROFILE = 15, I_APROFILE = 16, I_CARDS = 17, I_NAV = 19, I_COUNT = 20,
};
constexpr int ROW_CONTROLLERS = 10, DRAG_GROUP = 3;
// Slots run from 0 to 11, so 100 cannot be taken for one.
constexpr int DEVICE_BOX = 100; // a drop box's value: the device column
// The bit lies above the device number, so masking with 7 still gives the device: 0x102 is free
// device 2.
constexpr int FREE_DEVICE = 0x100; // a device button's value: in no slot
// The logo animation runs one task per side under KEY_LOGO + side, so the value after KEY_LOGO is
// in use as well.
constexpr int KEY_INPUT = 0x43534950, KEY_REFRESH = 0x43535246, KEY_LOGO = 0x43534C47;
// The first index is 0 for a locked slot and 1 for an unlocked one, the second is the row in the
// column.
constexpr int kRowHints[2][6] = {{2012, 2014, 2013, 2016, 2015, 705}, {1042, 1044, 1043, 1046, 1045, 705}};
constexpr int kPositions[6] = {178, 179, 180, 181, 182, 184};

// One side's logo change. shrink counts down from 4 to 0 and grow counts up from 0 to 5, both used
// as size variants by logo_task; team 62 stands for no logo.
struct Logo {
    int previous, shrink, current, grow;
};

// All state that lives as long as the screen. CONSET_Enter resets it as a whole, and a null items
// pointer is what the tasks and the key handler test before they touch anything.
struct Screen {
    MenuItem* items;
    SHAPEFILE* shapes;
    // One waiting move per device, 0 for none. The key handler and the arrow clicks write it, a
    // later one replacing an earlier one, and CONSET_InputTask empties it.
    int pending[CONSET_DEVICES];
    // The MENU_Now time before which the device's next move is dropped. It is pushed forward only
    // when CONSET_Move accepts a move.
    uint32_t repeatAt[CONSET_DEVICES];
    bool enumerated;
    // The difficulty and teams last shown. CONSET_Enter sets them to -1, which no real value
    // equals, so the first refresh fills the selector and builds both panels.
    int lastLevel;
    int lastTeam[2];
    int readyFrame; // the ready animations' start frame
    Logo logo[2];
    // Looked up once in CONSET_Enter. All are null when the shape file did not load, and
    // build_slots then leaves the animation out.
    SHAPE* ready[13];
    SHAPE* notReady[13];
    // The text of each overall rating is kept here and not in build_panel's own variables, so that
    // it outlives the call that hands it to the text item.
    char overall[2][12];
    uint32_t padButtons[CONSET_DEVICES]; // the joypads' buttons last seen
};
Screen g{};
// Makes the teardown in CONSET_Leave run once per opening; a second call finds it false and
// returns.
bool g_open = false;

// Null when the shape file did not load, and callers then draw a box or text instead or leave the
// picture out. The remainder by 100 keeps the number to two digits, so "LU%02d" with 7 gives
// "LU07" and fits the buffer.
SHAPE* shape(const char* format, int n) {
    if (!g.shapes) return nullptr;
    char name[8];
    std::snprintf(name, sizeof name, format, n % 100);
    return SHAPE_find(g.shapes, name);
}

const char* front(int n) {
    return WIDGETS_Front(n);
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};
// The layout's objects, read once when the screen opens.
constexpr const char* kObjects[] = {"BNFRAME", "LEVEL", "HMARQ", "AMARQ", "HTEXT", "ATEXT", "HMASK", "AMASK",
                                    "HOVER", "AOVER", "HRATN", "ARATN", "RATINGS", "DEVICES", "HLOGO", "ALOGO",
                                    "HCONT", "ACONT", "HPROFILE", "APROFILE", "KRVCARDS", "ATBTN"};
constexpr int OBJECTS = int(sizeof kObjects / sizeof kObjects[0]);
// Parallel to kObjects: entry n is the rectangle of name n.
Rect g_rects[OBJECTS];

void read_layout() {
    for (int n = 0; n < OBJECTS; ++n) {
        // Cleared first, so that no rectangle from an earlier opening can remain if the read
        // writes nothing.
        g_rects[n] = Rect{};
        LAYOUT_GetRect(kObjects[n], &g_rects[n].x, &g_rects[n].y, &g_rects[n].w, &g_rects[n].h);
    }
}

// A name that is not in kObjects gives an empty rectangle at 0, 0 and no error, so a new layout
// object must be added to the table before it is asked for here.
Rect rect_of(const char* name) {
    for (int n = 0; n < OBJECTS; ++n)
        if (std::strcmp(kObjects[n], name) == 0) return g_rects[n];
    return Rect{};
}

void free_children(MenuItem* item) {
    if (item->children) MENU_FreeItems(item->children, item->childCount);
    // Clearing both fields matters because the column builders return early when the next
    // allocation fails; the column is then empty and does not point at freed items.
    item->children = nullptr;
    item->childCount = 0;
}

void give_children(MenuItem* item, MenuItem* children, int count) {
    item->children = children;
    item->childCount = children ? uint16_t(count) : 0;
    // The children get their parent here, so this has to come before the column or panel is laid
    // out.
    if (children) MENU_LinkParents(children, count, item);
}

// For items that are looked at but take no clicks or focus.
void plain(MenuItem* item) {
    item->flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
}

void picture(MenuItem* item, int x, int y, SHAPE* s) {
    // Without a shape the item gets no elements; it still exists and fills its place in the array.
    ITEM_Init(item, x, y, s ? 1 : 0, nullptr);
    plain(item);
    if (s && item->elements) ELEM_InitPicture(&item->elements[0], ELEM_ALWAYS, 0, 0, 0, 0, s, 255, 1);
}

// ---- Handlers ----

int arrow_clicked(MenuItem* item, int event) {
    if (event != ITEM_CHOSEN) return 0;
    // Unpacks what make_arrow packed. The click only queues the move, so CONSET_InputTask carries
    // it out under the same repeat limit as keys and sticks.
    const int device = item->userValue & 7, move = item->userValue >> 8;
    if (device < CONSET_DEVICES) g.pending[device] = move;
    return 0;
}

int lock_clicked(MenuItem* item, int event) {
    if (event == ITEM_CHOSEN) CONSET_Command(item, CONSET_LOCK, item->userValue);
    return 0;
}

int record_clicked(MenuItem* item, int event) {
    if (event != ITEM_CHOSEN) return 0;
    const int key = item->userValue;
    // The record's key serves as the task's key and the device goes along as value1, which is
    // where CONTROLS_Task reads them. A key of 0 or less means there is no record to open.
    if (key > 0) MENU_AddTask(CONTROLS_Task, key, USERREC_ConfigDevice(key));
    return 0;
}

// A drop box: refuses a side that may not take controllers.
int box_event(MenuItem* box, int event) {
    if (event != DRG_ASK) return 0;
    const int slot = box->userValue;
    if (slot == DEVICE_BOX) return 0;
    // Returning 1 refuses the drop. Slot / 6 is the side: slot 7 gives 1, the away side. The
    // device column was let through above, as taking a device out of its slot needs no such check.
    return CONSET_SideChoosable(slot / 6) ? 0 : 1;
}

// A device let go over a box: into that slot, or out of its slot.
int device_dropped(MenuItem* item, int event) {
    // A free device's arrows (the two items after its button) hide while it
    // is held.
    if (event == ITEM_PRESS && (item->userValue & FREE_DEVICE)) {
        // This counts on the row order of build_devices, where the button is followed by its two
        // arrows. A device in a slot lacks the FREE_DEVICE bit, so its neighbours, which are other
        // things, are left alone.
        MENU_HideItem(item + 1);
        MENU_HideItem(item + 2);
        return 0;
    }
    if (event != DRG_DONE) return 0;
    const int device = item->userValue & 7;
    // The box the device was let go over, or null when it was over none. A redraw is then
    // requested, as the press may have hidden the arrows.
    MenuItem* target = item->links[2];
    if (!target) {
        CONSET_Command(item, CONSET_REDRAW, 0);
        return 0;
    }
    if (target->userValue == DEVICE_BOX)
        CONSET_Command(item, CONSET_REMOVE, 0, device);
    else
        CONSET_Command(item, CONSET_ASSIGN, target->userValue, device);
    return 0;
}

// value is what device_dropped later reads from the target: a slot number or DEVICE_BOX.
void make_box(MenuItem* item, int x, int y, int w, int h, int value) {
    ITEM_Init(item, x, y, 1, nullptr);
    if (item->elements) ELEM_InitBox(&item->elements[0], ELEM_ALWAYS, 1, 0, 0, 0, w, h, 0x40FFFFFFu, 1);
    item->userValue = value;
    item->actionHandler = box_event;
    DRG_MakeTarget(item, DRAG_GROUP, 0, 0);
    item->flags &= ~ITEM_HITTABLE; // a place to drop on, not a control
}

void make_arrow(MenuItem* item, int x, int y, bool left, int device, int move, int hint) {
    SHAPE* still = shape(left ? "CL%02d" : "CR%02d", 7);
    BTN_MakeShape(item, x, y, still, shape(left ? "CL%02d" : "CR%02d", 0), nullptr, 1, 1, arrow_clicked);
    // Without a picture the button is set up again as a text arrow, so the kind and sound have to
    // be set by hand. The value and hint come after this, so that they hold for both forms.
    if (!still) {
        ITEM_Init(item, x, y, 1, arrow_clicked);
        item->kind = KIND_BTN;
        item->soundSet = 1;
        if (item->elements)
            ELEM_InitText(&item->elements[0], ELEM_ALWAYS, 1, 0, 0, 0, left ? "<" : ">", 1, 0xFFFFFFFFu, 0, 0);
    }
    // The shift binds tighter than the or: device 3 with move 2 gives 0x203, which arrow_clicked
    // splits back into 3 and 2.
    item->userValue = device | move << 8;
    ITEM_SetHint(item, front(hint));
}

void make_draggable_device(MenuItem* item, int x, int y, SHAPE* s, int device) {
    ITEM_Init(item, x, y, 1, device_dropped);
    if (item->elements) {
        // Without a picture a coloured box stands in, one colour for the keyboard (device 0) and
        // another for the joypads.
        if (s)
            ELEM_InitPicture(&item->elements[0], ELEM_ALWAYS, 1, 0, 0, 0, s, 255, 1);
        else
            ELEM_InitBox(&item->elements[0], ELEM_ALWAYS, 1, 0, 0, 0, 40, 22, device ? 0xFF40A040u : 0xFFA04040u, 0);
    }
    // The bare device number. build_devices adds FREE_DEVICE afterwards, build_slots leaves it as
    // it is.
    item->userValue = device;
    ITEM_SetHint(item, front(1041));
    DRG_MakeDraggable(item, DRAG_GROUP, 0, 0);
}

// ---- The columns ----

void build_devices() {
    MenuItem& column = g.items[I_DEVICES];
    free_children(&column);
    const Rect r = rect_of("DEVICES");
    // Four items per device, in a fixed order: the picture, the button or drop box, the left arrow
    // and the right arrow. device_dropped relies on this order.
    MenuItem* c = MENU_AllocItems(CONSET_DEVICES * 4, MEM_getdefaultflags());
    if (!c) return;
    // A sixth of the area's height per row: 180 gives rows 30 apart. The minimum of 1 covers an
    // empty rectangle.
    const int step = std::max(r.h / 6, 1);
    for (int d = 0; d < CONSET_DEVICES; ++d) {
        MenuItem* row = &c[d * 4];
        const int y = d * step;
        // Every item is made a blank first, because an absent device skips the rest of its row and
        // the menu still gets the full array.
        for (int k = 0; k < 4; ++k) ITEM_Init(&row[k], 0, y, 0, nullptr), plain(&row[k]);
        if (!USERREC_DevicePresent(d)) continue;
        const char* row12 = d == 0 ? "K0%02d" : "J0%02d";
        picture(&row[0], 0, y, shape(row12, 12));
        // A device that sits in a slot leaves its row here as a place to drop on. Each such box
        // has the same value, since the device comes from the dragged item and not from the box.
        if (CONSET_DeviceSlot(d) >= 0) {
            make_box(&row[1], -5, y, 90, 25, DEVICE_BOX);
            continue;
        }
        make_draggable_device(&row[1], 0, y, shape(row12, 13), d);
        row[1].userValue |= FREE_DEVICE;
        // At least 40, the width of the box drawn when there is no picture, so that the right
        // arrow stays clear of the button.
        const int width = row[1].elements ? std::max<int>(row[1].elements[0].width, 40) : 40;
        make_arrow(&row[2], -12, y, true, d, CONSET_TOAWAY, 2795);
        make_arrow(&row[3], width + 11, y, false, d, CONSET_TOHOME, 2794);
        // The arrows follow the drop boxes' rule: a side that may not take controllers cannot be
        // reached by its arrow either.
        if (!CONSET_SideChoosable(1)) MENU_DisableItem(&row[2]);
        if (!CONSET_SideChoosable(0)) MENU_DisableItem(&row[3]);
    }
    give_children(&column, c, CONSET_DEVICES * 4);
}

void build_slots(int side) {
    MenuItem& column = g.items[side ? I_ACOL : I_HCOL];
    free_children(&column);
    const Rect r = rect_of(side ? "ACONT" : "HCONT");
    constexpr int PER_ROW = 6;
    // Six items per row: the lock, the position's name, the device or drop box, the ready
    // animation, the user record's name and the arrow out.
    MenuItem* c = MENU_AllocItems(6 * PER_ROW, MEM_getdefaultflags());
    if (!c) return;
    const int step = std::max(r.h / 6, 1);
    for (int row = 0; row < 6; ++row) {
        // The home side has slots 0 to 5 and the away side 6 to 11, so row 2 of the away column is
        // slot 8.
        const int slot = side * 6 + row, y = row * step;
        const uint32_t w = gSetupState.slots[slot];
        MenuItem* it = &c[row * PER_ROW];
        for (int k = 0; k < PER_ROW; ++k) ITEM_Init(&it[k], 0, y, 0, nullptr), plain(&it[k]);
        const bool locked = CONSET_SlotLocked(w), empty = CONSET_SlotEmpty(w);
        // The owner is looked at only for a filled slot. A slot of another machine gets pictures
        // where one of our own gets the lock button, the draggable device and the arrow.
        const bool mine = !empty && CONSET_SlotOwner(w) == gSetupState.machine;
        SHAPE* slotPicture = shape(locked ? "LL%02d" : "LU%02d", slot);
        if (mine) {
            BTN_MakeShape(&it[0], 0, y, slotPicture, nullptr, nullptr, 1, 1, lock_clicked);
            if (!slotPicture) {
                ITEM_Init(&it[0], 0, y, 1, lock_clicked);
                it[0].kind = KIND_BTN;
                if (it[0].elements)
                    ELEM_InitBox(&it[0].elements[0], ELEM_ALWAYS, 1, 0, 0, 0, 24, 22, locked ? 0xFFF0B000u : 0xFF607080u, 1);
            }
            it[0].userValue = slot;
            ITEM_SetHint(&it[0], front(kRowHints[locked ? 0 : 1][row]));
        } else {
            picture(&it[0], 0, y, slotPicture);
        }
        // The position's name is shown for a locked slot only; an unlocked one keeps the blank
        // item.
        if (locked) ITEM_MakeText(&it[1], 8, y + 2, 0, front(kPositions[row]), 0, 0, nullptr), plain(&it[1]);
        // An empty slot has a drop box right of the lock picture, and the rest of its row stays
        // blank.
        if (empty) {
            make_box(&it[2], 28, y, 190 - 28, 25, slot);
            continue;
        }
        const int device = CONSET_SlotDevice(w);
        // The picture is chosen by the slot and not by the device number: the keyboard in slot 7
        // is "K007", and any joypad there "J007".
        SHAPE* devicePicture = shape(device == 0 ? "K0%02d" : "J0%02d", slot);
        if (mine)
            make_draggable_device(&it[2], 30, y, devicePicture, device);
        else
            picture(&it[2], 30, y, devicePicture);
        // The ready animation loops; its first frame moves on each time the
        // row is rebuilt.
        SHAPE** frames = (w & 0x100) ? g.ready : g.notReady;
        // Bit 0x100 of the slot's word has picked the frames. If the first frame was not found the
        // item gets no element and nothing is animated.
        ITEM_Init(&it[3], 76, y, frames[0] ? 1 : 0, nullptr);
        plain(&it[3]);
        if (frames[0] && it[3].elements) {
            ELEM_InitAnimation(&it[3].elements[0], ELEM_ALWAYS, 0, 0, 0, 0, 13, 0, frames, 8, nullptr, &it[3],
                               FE_AnimLevel, 255, 2);
            ELEM_SetFrame(&it[3].elements[0], g.readyFrame);
            ELEM_StartLoop(&it[3].elements[0], 0);
        }
        // A key without an entry gives index -1 and an empty name. The key goes into userValue,
        // from which record_clicked opens the controls dialog.
        const int key = USERREC_KeyOfSlot(w);
        const int at = USERREC_IndexOf(key);
        BTN_MakeText(&it[4], 100, y + 4, at >= 0 ? USERREC_EntryName(at) : "", 0, record_clicked);
        it[4].userValue = key;
        ITEM_SetHint(&it[4], front(1047));
        // The arrow points the way the device leaves: left of a home slot, towards away, and right
        // of an away slot, towards home.
        if (mine) make_arrow(&it[5], side ? 170 : -21, y, side == 0, device, side ? CONSET_TOHOME : CONSET_TOAWAY, 2796);
    }
    give_children(&column, c, 6 * PER_ROW);
}

// The screen area of a layout object with room for the arrows beside it.
void mark(const char* name, int margin) {
    const Rect r = rect_of(name);
    // A margin of 40 adds 80 to both the width and the height, as it counts on either side.
    MENU_MarkRedraw(r.x - margin, r.y - margin, r.w + 2 * margin, r.h + 2 * margin);
}

void build_columns() {
    // Runs from 0 to 12 and round again, for the 13 frames.
    g.readyFrame = (g.readyFrame + 1) % 13;
    for (const char* name : {"DEVICES", "HCONT", "ACONT"}) mark(name, 40);
    build_devices();
    build_slots(0);
    build_slots(1);
    for (int i : {I_DEVICES, I_HCOL, I_ACOL}) MENU_LayoutItems(&g.items[i], 1);
    for (const char* name : {"DEVICES", "HCONT", "ACONT"}) mark(name, 40);
    FELOG_Line("columns %s", CONSET_SlotsText());
    // The items under the pointer have just been freed and replaced, so the menu is made to look
    // at the pointer's position again although the mouse did not move.
    MENU_PostPointerMove();
}

// ---- The team panels ----

// The five ratings of a side's team and its overall rating: the dressed
// skaters' averages of the first four rating fields, the goalies' first.
void team_ratings(int side, int out[5], int* overall) {
    const SetupTeamBlock& b = gGameSetup.setup.team[side];
    int sums[5] = {}, counts[5] = {};
    for (int e = 0; e < 20; ++e) {
        const SetupPlayerEntry& p = b.entries[e];
        // An entry is empty, and kept out of the averages, when the low twelve bits of its first
        // word and its byte 12 are all zero.
        if (!(DB_Get32(p.player) & 0xFFF) && !p.player[12]) continue;
        // The last two of the twenty entries are the goalies. They count towards the fifth rating
        // only.
        if (e >= 18) {
            sums[4] += DB_RatingField(p.rating, true, 0), ++counts[4];
            continue;
        }
        for (int t = 0; t < 4; ++t) sums[t] += DB_RatingField(p.rating, false, t), ++counts[t];
    }
    int total = 0;
    for (int t = 0; t < 5; ++t) {
        // Twice the average, multiplied before the division so that a half is kept: two goalies
        // with 40 and 41 give 81 * 2 / 2 = 81. A group without players gives 0 and still counts in
        // the overall rating.
        out[t] = counts[t] ? sums[t] * 2 / counts[t] : 0;
        total += out[t];
    }
    *overall = total / 5;
}

WINDOW* logo_window(int team, int variant) {
    // The minimum of 1 keeps the divisions below from dividing by zero.
    const int lw = std::max(LOGOS_GetLogoWidth(), 1), lh = std::max(LOGOS_GetLogoHeight(), 1);
    const Rect box = rect_of("HLOGO");
    // The smaller of the two ratios keeps the whole logo inside the box without distortion. The
    // home box is used for both sides, so their logos have the same scale.
    const float fit = std::min(float(box.w) / float(lw), float(box.h) / float(lh));
    // Variant 4 is the full size and variant 0 a fifth of it.
    return LOGOS_GetLogo(team, fit * float(variant + 1) / 5.0f);
}

void show_logo(int side, int team, int variant) {
    MenuItem& panel = g.items[side ? I_AWAY : I_HOME];
    // The logo is child 2 of the panel that build_panel makes; without a built panel there is
    // nothing to fill.
    if (!panel.children || panel.childCount < 3) return;
    MenuItem* logo = &panel.children[2];
    // Marked before the old logo is released and again once the new one is laid out. Without the
    // first, the rim of a larger old logo would stay on the screen while it shrinks.
    MENU_RedrawItem(logo);
    MENU_ReleaseItems(logo, 1);
    const Rect box = rect_of(side ? "ALOGO" : "HLOGO");
    // Team 62 and negative numbers have no logo; the item is then left empty in its place.
    WINDOW* w = team >= 0 && team != 62 ? logo_window(team, variant) : nullptr;
    if (w)
        ITEM_MakeWindow(logo, box.x + box.w / 2, box.y + box.h / 2, ALIGN_HCENTRE | ALIGN_VCENTRE, w, 0, 255, 0,
                        nullptr);
    else
        ITEM_Init(logo, box.x + box.w / 2, box.y + box.h / 2, 0, nullptr);
    plain(logo);
    MENU_LayoutItem(logo);
    MENU_RedrawItem(logo);
}

// The old logo shrinks (variants 4, 4, 3, 2, 1), the new one grows (0-4).
int logo_task(MenuTaskRecord* record) {
    const int side = record->key - KEY_LOGO;
    if (side < 0 || side > 1 || !g.items) return 0;
    Logo& l = g.logo[side];
    // With no previous logo the shrinking is skipped, even though shrink still holds 4, and the
    // new logo starts to grow at once.
    if (l.shrink > 0 && l.previous != 62) {
        show_logo(side, l.previous, l.shrink);
        --l.shrink;
        return 0;
    }
    show_logo(side, l.current, l.grow);
    if (++l.grow >= 5) MENU_RemoveTask(logo_task, record->key);
    return 0;
}

void build_panel(int side) {
    // The running animation is stopped before its panel is freed, and started again at the end for
    // the new panel.
    MENU_RemoveTask(logo_task, KEY_LOGO + side);
    MenuItem& panel = g.items[side ? I_AWAY : I_HOME];
    MENU_MarkRedraw(side ? 320 : 0, 100, 320, 180);
    free_children(&panel);
    const int team = side ? gGameSetup.setup.awayTeam : gGameSetup.setup.homeTeam;
    Logo& l = g.logo[side];
    // A change of team lets the old logo shrink from variant 4 and the new one grow from 0.
    if (team != l.current) {
        l.previous = l.current;
        l.shrink = 4;
        l.current = team;
        l.grow = 0;
    }
    MenuItem* c = MENU_AllocItems(10, MEM_getdefaultflags());
    if (!c) return;
    const char* s = side ? "A" : "H";
    char key[12];
    // Builds the layout name from the side's letter: "H" and "MARQ" give "HMARQ".
    auto obj = [&](const char* suffix) {
        std::snprintf(key, sizeof key, "%s%s", s, suffix);
        return rect_of(key);
    };
    const Rect marquee = obj("MARQ");
    MMQ_Make(&c[0], gGameSetup.setup.team[side].city, marquee.x, marquee.y, marquee.w, marquee.h, 1);
    MMQ_Start(&c[0]);
    const Rect mask = obj("MASK");
    picture(&c[1], mask.x, mask.y, nullptr);
    // A blank in the logo's place; show_logo fills it once the panel is attached and laid out.
    ITEM_Init(&c[2], 0, 0, 0, nullptr);
    plain(&c[2]);
    const Rect text = obj("TEXT");
    char* upper = static_cast<char*>(MEM_alloc("TEAMNAME", 40, MEM_getdefaultflags()));
    if (upper) TXT_CopyUpperNameN(upper, 40, gGameSetup.setup.team[side].city);
    ITEM_MakeText(&c[3], text.x, text.y, 0, upper ? upper : "", 2, 0, nullptr);
    // The element takes over the allocated name and frees it with the item. If the item has no
    // element nobody would own the text, so it is freed here.
    if (c[3].elements && upper) c[3].elements[0].flags |= ELEM_OWNSTEXT;
    else if (upper) MEM_free(upper);
    plain(&c[3]);
    int ratings[5], overall = 0;
    team_ratings(side, ratings, &overall);
    std::snprintf(g.overall[side], sizeof g.overall[side], "%d", overall);
    const Rect over = obj("OVER");
    ITEM_MakeText(&c[4], over.x + over.w / 2, over.y + over.h / 2, ALIGN_HCENTRE | ALIGN_VCENTRE, g.overall[side], 2, 0,
                  nullptr);
    plain(&c[4]);
    const Rect bars = obj("RATN");
    // The first rating is made here to learn a button's height; the loop makes it again in its
    // final place.
    BTN_MakeRating(&c[5], ratings[0], bars.x, bars.y, nullptr);
    const int buttonHeight = std::max<int>(c[5].height, 16);
    // Spreads the ratings over the area. With a height of 112 and buttons of 20, spare is 10, the
    // gap is 2 and the remainder 2 moves the top to 2, so the buttons start at 2, 24, 46, 68 and
    // 90. Adding 4 before the second remainder keeps it from going negative when the buttons are
    // too tall.
    const int spare = bars.h - 5 * buttonHeight - 2;
    const int top = bars.y + ((spare % 4) + 4) % 4 / 2 + 1;
    for (int i = 0; i < 5; ++i) {
        BTN_MakeRating(&c[5 + i], ratings[i], bars.x, top + i * (buttonHeight + spare / 4), nullptr);
        plain(&c[5 + i]);
    }
    give_children(&panel, c, 10);
    MENU_LayoutItems(&panel, 1);
    MENU_MarkRedraw(side ? 320 : 0, 100, 320, 180);
    // Shows the animation's first picture at once: the old logo at full size if it still has to
    // shrink, otherwise the new one at its smallest.
    show_logo(side, l.shrink > 0 && l.previous != 62 ? l.previous : team, l.shrink > 0 && l.previous != 62 ? 4 : 0);
    MENU_AddTask(logo_task, KEY_LOGO + side);
}

// ---- Input ----

int keys(MenuEvent* e) {
    // Only key presses count, and none while a popup is open. The arrow keys queue moves for
    // device 0, the keyboard, whatever item has the focus.
    if (e->type != MENU_EVENT_KEY || e->code != MENU_PRESS || !g.items || MENU_GetPopupDepth()) return 0;
    switch (e->value) {
    case MENU_KEY_UP: g.pending[0] = CONSET_UP; break;
    case MENU_KEY_DOWN: g.pending[0] = CONSET_DOWN; break;
    case MENU_KEY_LEFT: g.pending[0] = CONSET_TOAWAY; break;
    case MENU_KEY_RIGHT: g.pending[0] = CONSET_TOHOME; break;
    // The keyboard's side chooses its team.
    case MENU_KEY_PAGEUP:
    case MENU_KEY_PAGEDOWN:
        // The result is negative while the keyboard is in no side's slot, and the key then does
        // nothing.
        if (const int side = CONSET_TeamSideOf(0); side >= 0)
            CONSET_StepTeam(side, e->value == MENU_KEY_PAGEDOWN ? 1 : -1);
        break;
    case MENU_KEY_ENTER:
        // Enter plays (or activates the item with the focus).
        if (MenuItem* current = MENU_GetCurrentItem())
            MENU_SendEvent(current, ITEM_ACTIVATED);
        else
            CONSET_Command(nullptr, CONSET_PLAY, 0);
        break;
    default: break;
    }
    return 0;
}

// The arrows beside a team's name step through the league's teams.
int team_arrows(MenuItem* item, int event) {
    // Event 1 steps forward and event 3 back.
    if (event != 1 && event != 3) return 0;
    if (item == &g.items[I_HTEAM] || item == &g.items[I_ATEAM])
        CONSET_StepTeam(item == &g.items[I_ATEAM] ? 1 : 0, event == 1 ? 1 : -1);
    return 0;
}

int swap_chosen(MenuItem* item, int event) {
    if (event == ITEM_CHOSEN) CONSET_Command(item, CONSET_SWAP, 0);
    return 0;
}

int play_chosen(MenuItem*, int event) {
    if (event == ITEM_CHOSEN) CONSET_Command(nullptr, CONSET_PLAY, 0);
    return 0;
}

int records_chosen(MenuItem*, int event) {
    if (event == ITEM_CHOSEN) MENU_AddTask(USERREC_OpenDialog, 1, 0, 6);
    return 0;
}

// The options entry: the main menu's, with type 2 and value 2.
MMenuOptionsEntry g_options;

int level_chosen(MenuItem* item, int event) {
    if (event == ITEM_CHOSEN) CONSET_Command(item, CONSET_LEVEL, LDR_GetIndex(item));
    return 0;
}

// Kept outside build_items because the selector is handed the array itself.
const char* g_levels[4];

void build_items() {
    MenuItem* items = g.items;
    GameSetupRecord& s = gGameSetup.setup;
    // Modes 5 to 7 get no banner, no difficulty and no profile cyclers; the items in their places
    // stay blank.
    const bool league = gGameSettings.gameMode >= 5 && gGameSettings.gameMode <= 7;
    for (int i = 0; i < I_COUNT; ++i) ITEM_Init(&items[i], 0, 0, 0, nullptr), plain(&items[i]);
    if (!league) {
        const Rect banner = rect_of("BNFRAME");
        DLG_MakeBanner(&items[I_BANNER], banner.x, banner.y, banner.w);
        for (int n = 0; n < 4; ++n) g_levels[n] = front(2570 + n);
        const Rect level = rect_of("LEVEL");
        LDR_Make(&items[I_LEVEL], g_levels, front(583), 0, 4, 0, int(s.rules & 3), 2, 0, level.x, level.y, level_chosen);
        LDR_SetHints(&items[I_LEVEL], 1049, -1, -1);
        if (s.flags & 8) LDR_Disable(&items[I_LEVEL]);
    }
    const Rect legend = rect_of("RATINGS");
    MenuItem* rows = MENU_AllocItems(5, MEM_getdefaultflags());
    if (rows) {
        const int texts[5] = {113, 114, 116, 115, 117};
        for (int n = 0; n < 5; ++n) {
            ITEM_MakeText(&rows[n], legend.x, legend.y + n * std::max(legend.h / 5, 1), 0, front(texts[n]), 0, 0, nullptr);
            plain(&rows[n]);
        }
        give_children(&items[I_LEGEND], rows, 5);
    }
    // Flag 2 fixes the home team and flag 4 the away team. Either one rules out a swap, while
    // below each takes away the arrows of its own side only.
    if (!(s.flags & 6)) {
        const Rect swap = rect_of("ATBTN");
        SWP_Make(&items[I_SWAP], swap.x, swap.y, swap_chosen);
        ITEM_SetHint(&items[I_SWAP], front(1048));
    }
    // A team's arrows: either side of its logo, as a selector's.
    int teams[64];
    const int count = CONSET_TeamList(teams);
    for (int side = 0; side < 2; ++side) {
        if (s.flags & (side ? 4u : 2u)) continue; // a fixed team
        const Rect logo = rect_of(side ? "ALOGO" : "HLOGO");
        int width = WIDGETS_ShapeWidth(62), height = WIDGETS_ShapeHeight(62);
        if (!width) width = 16, height = 16;
        MenuItem* pair = &items[side ? I_ATEAM : I_HTEAM];
        ARR_MakePair(pair, logo.x - width - 2, logo.y + (logo.h - height) / 2, std::max(count, 1), 0, 0, team_arrows);
        // The position counts from the pair, not from the screen. With a logo at 100, 80 wide, and
        // arrows 16 wide, the pair is at 82 and the second arrow at 82 + 100 = 182, 2 beyond the
        // logo's right edge.
        if (pair->childCount == 2) pair->children[1].posX = int16_t(logo.w + width + 4);
        ITEM_SetHint(pair, front(1053));
    }
    for (int side = 0; side < 2; ++side) {
        const Rect col = rect_of(side ? "ACONT" : "HCONT");
        items[side ? I_ACOL : I_HCOL].posX = int16_t(col.x), items[side ? I_ACOL : I_HCOL].posY = int16_t(col.y);
        // The loop at the start took these flags from every item. The columns and panels hold
        // controls, so they get them back.
        items[side ? I_ACOL : I_HCOL].flags |= ITEM_HITTABLE | ITEM_ENABLED;
        items[side ? I_AWAY : I_HOME].flags |= ITEM_HITTABLE | ITEM_ENABLED;
    }
    const Rect devices = rect_of("DEVICES");
    items[I_DEVICES].posX = int16_t(devices.x), items[I_DEVICES].posY = int16_t(devices.y);
    items[I_DEVICES].flags |= ITEM_HITTABLE | ITEM_ENABLED;
    MenuItem* cyclers[2] = {nullptr, nullptr};
    if (!league) {
        for (int side = 0; side < 2; ++side) {
            const Rect at = rect_of(side ? "APROFILE" : "HPROFILE");
            MenuItem* c = &items[side ? I_APROFILE : I_HPROFILE];
            PROFWIDGET_MakeCycler(c, at.x, at.y, PROFILE_NONE, 0, CONSET_ProfileEvent);
            cyclers[side] = c;
        }
    }
    // Also called without cyclers, so that none from an earlier opening is kept in a league mode.
    CONSET_SetCyclers(cyclers[0], cyclers[1]);
    const bool shootout = gGameSettings.gameMode == 3;
    NAV_Reset();
    NAV_AddEntry(0, play_chosen, shootout ? 1036 : 1961);
    NAV_AddEntry(7, records_chosen, 1848);
    // Has to come before the next line, which reads the handler and hint from g_options.
    MMENU_SetOptionsEntry(&g_options, 2, 2);
    if (!shootout) NAV_AddEntry(4, g_options.handler, g_options.hint);
    NAV_AddEntry(EXIT_BUTTONSLOT, EXIT_ButtonHandler, -1);
    NAV_Build(&items[I_NAV]);
}

} // namespace

int CONSET_Enter(MenuTaskRecord* record) {
    MENU_RemoveTask(CONSET_Enter, record ? record->key : 0);
    FELOG_Line("screen conset");
    USERREC_LoadEntries();
    g = Screen{};
    // Starting from 62 means the first team has no old logo to shrink away.
    for (Logo& l : g.logo) l = Logo{62, 0, 62, 0};
    int size = 0;
    void* raw = FE_LoadGameFile(ROW_CONTROLLERS, &size);
    g.shapes = raw && size > 0 ? SHAPE_loadimage("controllers.fsh", raw, size_t(size), MEM_getdefaultflags(), 0)
                               : nullptr;
    if (raw) MEM_free(raw);
    for (int f = 0; f < 13; ++f) g.ready[f] = shape("RD%02d", f), g.notReady[f] = shape("NR%02d", f);
    SETUPSTATE_Reset(record ? record->key : 1);
    USERREC_ScanDevices(1);
    LAYOUT_Load("conset.lay");
    // The rectangles are copied while the layout is loaded; build_items and every later rebuild
    // read the copies.
    read_layout();
    BACKDROP_SetScreen("conset.fsh", front(0), 0, nullptr, 3, 1);
    MenuItem* items = MENU_AllocItems(I_COUNT, MEM_getdefaultflags());
    if (!items) {
        LAYOUT_Free();
        FE_RequestQuit();
        return 0;
    }
    g.items = items;
    g_open = true;
    build_items();
    g.lastLevel = -1;
    g.lastTeam[0] = g.lastTeam[1] = -1;
    MENU_OpenScreen(items, I_COUNT);
    MENU_SetLeaveCallback(CONSET_Leave);
    // A league mode leaves these two items blank, without user data, and they are passed over.
    for (MenuItem* c : {&items[I_HPROFILE], &items[I_APROFILE]})
        if (c->userData) {
            PROFWIDGET_SelectProfile(c, PROFILE_NONE);
            PROFWIDGET_Disable(c);
        }
    MENU_AddInputHandler(keys);
    MENU_AddTask(CONSET_InputTask, KEY_INPUT);
    MENU_AddTask(CONSET_RefreshTask, KEY_REFRESH);
    // Makes the first refresh build the columns: above 0 rebuilds them, 2 also reloads the user
    // records and 3 also refreshes the records' own display.
    gSetupState.columns = 2;
    // The quick start of the program's tests: the keyboard where the
    // environment puts it, and the match after 3 s.
    if (FE_SetupFirst()) {
        // The home side plays the current profile (or a guest) with or
        // without a controller, as the program's tests expect.
        const int current = gProfileList.Current();
        CONSET_ChooseHomeProfile(current >= 0 ? current : PROFILE_GUEST);
        const int side = FE_KeyboardUserSide();
        // The first slot of the chosen side, 0 or 6, for device 0, the keyboard.
        if (side == 0 || side == 1) CONSET_Command(nullptr, CONSET_ASSIGN, 6 * side, 0);
        MENU_SetIdleTimer(3, [] { CONSET_Command(nullptr, CONSET_PLAY, 0); });
    }
    return 0;
}

int CONSET_InputTask(MenuTaskRecord*) {
    // Waiting moves are not cleared here, so one queued just before a popup or a drag is carried
    // out afterwards.
    if (!g.items || MENU_GetPopupDepth() || MENU_GetDragItem()) return 0;
    if (!g.enumerated) {
        g.enumerated = true;
        CTRL_EnumerateJoypads();
        for (uint32_t& t : g.repeatAt) t = 0;
    }
    int moves[CONSET_DEVICES];
    // Taken and cleared before any move is made, so that each queued move is tried once.
    std::copy(g.pending, g.pending + CONSET_DEVICES, moves);
    std::fill(g.pending, g.pending + CONSET_DEVICES, 0);
    if (gUserRecDevices.count > 1) {
        CTRL_PollJoypads();
        for (int n = 0; n < 5; ++n) {
            const CtrlJoypad* p = CTRL_Joypad(n + 1);
            if (!p || !(p->present & 1)) continue;
            // The axes rest at 0x8000. A stick must go 0x6000 away from there to count: 0xF000 is
            // 0x7000 off and moves, 0xC000 is 0x4000 off and does not. The vertical tests come
            // last, so on a diagonal up or down wins.
            const int dx = p->x - 0x8000, dy = p->y - 0x8000;
            int move = 0;
            if (dx > 0x6000) move = CONSET_TOHOME;
            if (dx < -0x6000) move = CONSET_TOAWAY;
            if (dy > 0x6000) move = CONSET_DOWN;
            if (dy < -0x6000) move = CONSET_UP;
            // A stick held over replaces an arrow click waiting for the same joypad.
            if (move) moves[n + 1] = move;
            // A joypad in a side's slot chooses that side's team with its
            // first two buttons (previous, next).
            const uint32_t pressed = p->buttons & ~g.padButtons[n + 1];
            // Remembered even for a joypad without a side, so that a button already down when it
            // enters a slot is not taken for a new press. Going from 1 to 3 leaves 3 & ~1 = 2 as
            // newly pressed, which steps to the next team.
            g.padButtons[n + 1] = p->buttons;
            const int side = CONSET_TeamSideOf(n + 1);
            if (side >= 0 && (pressed & 3u)) CONSET_StepTeam(side, pressed & 2u ? 1 : -1);
        }
    }
    const uint32_t now = MENU_Now();
    for (int d = 0; d < CONSET_DEVICES; ++d) {
        // The signed difference stays right when the clock wraps: at time 5 with a limit of
        // 0xFFFFFFF0 it is 21, so the move is allowed. A held stick thus moves once per
        // CONSET_REPEAT, while a refused move starts no wait.
        if (!moves[d] || int32_t(now - g.repeatAt[d]) < 0) continue;
        if (CONSET_Move(d, moves[d])) g.repeatAt[d] = now + CONSET_REPEAT;
    }
    return 0;
}

int CONSET_RefreshTask(MenuTaskRecord*) {
    // No rebuild during a drag, because build_columns frees the items and with them the one being
    // held.
    if (!g.items || gSetupState.state != SETUPSTATE_WAITING || MENU_GetDragItem()) return 0;
    const int level = int(gGameSetup.setup.rules & 3);
    if (level != g.lastLevel) {
        g.lastLevel = level;
        // In a league mode the item is a blank and not a selector, hence the test of its kind.
        if (g.items[I_LEVEL].kind == KIND_LDR) LDR_SetIndex(&g.items[I_LEVEL], level);
    }
    for (int side = 0; side < 2; ++side) {
        const int team = side ? gGameSetup.setup.awayTeam : gGameSetup.setup.homeTeam;
        // teamChanged forces a rebuild when the side's team number is the same but its contents
        // are not.
        if (team != g.lastTeam[side] || gSetupState.teamChanged[side]) {
            g.lastTeam[side] = team;
            gSetupState.teamChanged[side] = 0;
            build_panel(side);
        }
    }
    if (gSetupState.columns > 0) {
        // The records are brought up to date before the columns are built, as the rows take their
        // names from them.
        if (gSetupState.columns >= 2) USERREC_LoadEntries();
        if (gSetupState.columns >= 3) USERREC_Refresh();
        build_columns();
        gSetupState.columns = 0;
    }
    return 0;
}

int CONSET_Leave(MenuTaskRecord*) {
    if (!g_open) return 0;
    g_open = false;
    // The handler, tasks and timer go first, since they all work on items that are freed further
    // down.
    MENU_RemoveInputHandler(keys);
    MENU_RemoveTask(CONSET_InputTask, KEY_INPUT);
    MENU_RemoveTask(CONSET_RefreshTask, KEY_REFRESH);
    MENU_RemoveTask(logo_task, KEY_LOGO);
    MENU_RemoveTask(logo_task, KEY_LOGO + 1);
    MENU_SetIdleTimer(3, nullptr);
    // The teams shown become the exhibition's.
    gExhibitionSettings[140] = gGameSetup.setup.homeTeam;
    gExhibitionSettings[141] = gGameSetup.setup.awayTeam;
    MENU_ShowStatusText(nullptr);
    // A device still being dragged is let go before its item disappears with the screen.
    if (MENU_GetDragItem()) MENU_EndDrag(-1, -1);
    // The cyclers are items of this screen, so the pointers to them are dropped before it closes.
    CONSET_SetCyclers(nullptr, nullptr);
    NAV_Reset();
    MENU_CloseScreen();
    g.items = nullptr;
    // Freed after the screen is closed, because the items show pictures from this file.
    if (g.shapes) MEM_free(g.shapes);
    g.shapes = nullptr;
    USERREC_FreeEntries();
    LAYOUT_Free();
    return 0;
}

void CONSET_LeaveIfOpen() {
    CONSET_Leave(nullptr);
}
