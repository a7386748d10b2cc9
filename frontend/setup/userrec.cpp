/*
 * Ties user records to input devices and shows them in the records dialog. A scan fills
 * gUserRecDevices and USERREC_LoadEntries takes a snapshot of the user list; the lookups between
 * key, device and slot word read these two, so load both before asking. The dialog reloads the
 * snapshot on each fill and builds one row per listed key, and a chosen row starts the controls
 * task for its record.
 */
#include "frontend/setup/userrec.h"

#include "frontend/dialogs/dialogs.h"
#include "frontend/menu/menu.h"
#include "frontend/setup/controls.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/items.h"
#include "frontend/widgets/scroll.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

UserRecDevices gUserRecDevices{};

namespace {

// Owned here and released with MEM_free; USERREC_LoadEntries replaces it, so a pointer from
// USERREC_Entry or USERREC_EntryName must not be kept across a reload.
UserListEntry* g_entries = nullptr;
int g_entryCount = 0;

// The open dialog: its items, the rows' block and their texts.
struct RecordsDialog {
    MenuItem* items;
    MenuItem* list;
    MenuItem* rows;
    int rowCount;
};
RecordsDialog g_dialog{};

constexpr int DIALOG_X = 160, DIALOG_Y = 91, DIALOG_W = 320, DIALOG_H = 280;

// presence is indexed by device, 0 for there and 2 for missing, so place n of the joypad list sits
// at 1 + n. The keyboard is taken as present: with joypads in places 0 and 2 alone, presence
// starts 0, 0, 2, 0 and count is 3.
void recount() {
    UserRecDevices& d = gUserRecDevices;
    d.presence[0] = 0;
    d.count = 1;
    for (int n = 0; n < USERREC_JOYPADS; ++n) {
        const bool present = d.list[n].number >= 0;
        d.presence[1 + n] = present ? 0 : 2;
        if (present) ++d.count;
    }
}

bool is_this_machines(uint32_t slotword) {
    return ((slotword >> 4) & 15) == 1;
}

} // namespace

// ---- Devices ----

void USERREC_ScanDevices(int rescan) {
    if (rescan) {
        CtrlJoypadListEntry list[USERREC_JOYPADS];
        // Number -1 marks an absent joypad, so places CTRL_ListJoypads leaves untouched count as
        // missing.
        for (CtrlJoypadListEntry& e : list) e = CtrlJoypadListEntry{-1, 0, {}};
        CTRL_ListJoypads(list);
        std::memcpy(gUserRecDevices.list, list, sizeof list);
    }
    recount();
}

void USERREC_SetJoypadList(const CtrlJoypadListEntry* list, int count) {
    for (int n = 0; n < USERREC_JOYPADS; ++n)
        gUserRecDevices.list[n] = list && n < count ? list[n] : CtrlJoypadListEntry{-1, 0, {}};
    recount();
}

int USERREC_DevicePresent(int device) {
    return device == 0 || (device >= 1 && device <= USERREC_JOYPADS && gUserRecDevices.presence[device] == 0);
}

int USERREC_ButtonCount(int device) {
    if (device < 1 || device > USERREC_JOYPADS || !USERREC_DevicePresent(device)) return 0;
    return gUserRecDevices.list[device - 1].buttonCount;
}

// The strict comparison keeps the lowest device on a tie, and a joypad with no buttons never beats
// the keyboard, device 0.
int USERREC_DefaultDevice() {
    int best = 0, most = 0;
    for (int device = 1; device <= 5; ++device)
        if (USERREC_DevicePresent(device) && USERREC_ButtonCount(device) > most) {
            most = USERREC_ButtonCount(device);
            best = device;
        }
    return best;
}

static_assert(ULIST_ASSIGNMENTS + 1 == CTRL_CONTROLS && CONTROLS_BINDINGS == CTRL_CONTROLS, "the value after each table is its last binding");

// Returns 0 for a null out, a missing record or a default record still at its defaults; in that
// last case out has already been filled.
int USERREC_Bindings(int key, CtrlUserBindings* out) {
    UserRecord r{};
    if (!out || !ULIST_Get(key, &r)) return 0;
    std::snprintf(out->name, sizeof out->name, "%s", r.name);
    for (int n = 0; n < ULIST_ASSIGNMENTS; ++n) {
        out->keys[n] = int16_t(r.keys[n]);
        out->buttons[n] = int16_t(r.buttons[n]);
    }
    out->keys[ULIST_ASSIGNMENTS] = r.keyValue;
    out->buttons[ULIST_ASSIGNMENTS] = r.buttonValue;
    // A device's own record as the list first wrote it leaves the device
    // its usual layout; once the player changed it, his bindings play.
    if (key >= 1 && key <= USERREC_DEFAULTS) {
        int16_t keys[CONTROLS_BINDINGS], pads[CONTROLS_BINDINGS];
        CONTROLS_Defaults(keys, pads);
        const bool keyboard = key == 1;
        // Key 1 is compared by its keys, the other default records by their joypad masks; sizeof
        // keys covers all 21 values, the last included.
        if (std::memcmp(keyboard ? out->keys : out->buttons, keyboard ? keys : pads, sizeof keys) == 0) return 0;
    }
    return 1;
}

// ---- Entries ----

void USERREC_FreeEntries() {
    if (g_entries) MEM_free(g_entries);
    g_entries = nullptr;
    g_entryCount = 0;
}

void USERREC_LoadEntries() {
    USERREC_FreeEntries();
    int count = 0;
    g_entries = ULIST_List(&count);
    g_entryCount = g_entries ? count : 0;
}

int USERREC_EntryCount() {
    return g_entryCount;
}

const UserListEntry* USERREC_Entry(int n) {
    return n >= 0 && n < g_entryCount ? &g_entries[n] : nullptr;
}

const char* USERREC_EntryName(int n) {
    const UserListEntry* e = USERREC_Entry(n);
    return e ? e->name : "";
}

int USERREC_IndexOf(int key) {
    for (int n = 0; n < g_entryCount; ++n)
        if (g_entries[n].slot == key) return n;
    return -1;
}

// Keys 1-6 map straight to devices 0-5, so key 3 gives device 2, without asking whether the device
// is there. A later key gives its assigned device only while that is present.
int USERREC_DeviceOf(int key) {
    if (key == 1) return 0;
    if (key >= 2 && key <= 6) return key - 1;
    if (key < 7) return USERREC_NODEVICE;
    for (int n = g_entryCount - 1; n >= 6; --n) {
        if (g_entries[n].slot != key) continue;
        const int device = g_entries[n].device;
        return device < USERREC_NODEVICE && USERREC_DevicePresent(device) ? device : USERREC_NODEVICE;
    }
    return USERREC_NODEVICE;
}

// The later entries are searched first, from the end, so an assigned record wins over the device's
// default one, and the last of several wins. 0 means no record.
int USERREC_KeyOfDevice(int device) {
    if (device < 0 || device >= USERREC_NODEVICE) return 0;
    for (int n = g_entryCount - 1; n >= 7; --n)
        if (g_entries[n].device == device) return g_entries[n].slot;
    for (int n = 0; n < std::min(g_entryCount, 6); ++n)
        if (g_entries[n].device == device) return g_entries[n].slot;
    return 0;
}

// Bits 4-7 hold the owner and bits 1-3 the device: 0x14 is owner 1, device 2, while an empty slot
// such as 0xFC has owner 15 and gives -1.
int USERREC_KeyOfSlot(uint32_t slotword) {
    if (!is_this_machines(slotword)) return -1;
    const int key = USERREC_KeyOfDevice(int((slotword >> 1) & 7));
    return key > 0 ? key : -1;
}

// ---- The dialog's rows ----

int USERREC_ListKeys(int* keys, int max) {
    int n = 0;
    for (int e = 0; e < g_entryCount && n < max; ++e) {
        // A default record is listed while its device is there (entry 6,
        // the sixth joypad entry, likewise).
        if (e < USERREC_DEFAULTS && gUserRecDevices.presence[e] != 0) continue;
        keys[n++] = g_entries[e].slot;
    }
    return n;
}

void USERREC_RowText(int key, char out[100]) {
    const int at = USERREC_IndexOf(key);
    const char* name = USERREC_EntryName(at);
    const int device = USERREC_DeviceOf(key);
    // A default record sits at the index of its device, so the device number doubles as the entry
    // whose name goes in brackets.
    if (key >= 7 && device != USERREC_NODEVICE)
        std::snprintf(out, 100, "%s (%s)", name, USERREC_EntryName(device));
    else
        std::snprintf(out, 100, "%s", name);
}

int USERREC_ConfigDevice(int key) {
    const int device = USERREC_DeviceOf(key);
    return device == USERREC_NODEVICE ? USERREC_DefaultDevice() : device;
}

// ---- The dialog ----

namespace {

// Each row owns its text; clearing userData keeps a second call from freeing it again.
void free_row_text(MenuItem* row) {
    if (row->userData) MEM_free(row->userData);
    row->userData = nullptr;
}

int row_chosen(MenuItem* row, int event) {
    if (event != ITEM_CHOSEN && event != ITEM_ACTIVATED) return 0;
    const int key = row->userValue;
    MENU_AddTask(CONTROLS_Task, key, USERREC_ConfigDevice(key));
    return 0;
}

// Forgetting the pointers turns USERREC_Refresh into a no-op and lets USERREC_OpenDialog open
// again.
void dialog_closed(void*, int) {
    g_dialog = RecordsDialog{};
}

// Builds the rows into the dialog's list (the old rows freed first).
void fill_list() {
    if (!g_dialog.list) return;
    USERREC_LoadEntries();
    int keys[256];
    const int count = USERREC_ListKeys(keys, 256);
    // With no keys or a failed allocation rows is null, and the list then gets 0 items.
    MenuItem* rows = count ? MENU_AllocItems(count, MEM_getdefaultflags()) : nullptr;
    for (int n = 0; rows && n < count; ++n) {
        char* text = static_cast<char*>(MEM_alloc("userlog_name", 100, MEM_getdefaultflags()));
        if (text) USERREC_RowText(keys[n], text);
        BTN_MakeText(&rows[n], 0, n * USERREC_ROWHEIGHT, text ? text : "", 1, row_chosen);
        rows[n].userData = text;
        rows[n].userValue = keys[n];
        rows[n].destroy = free_row_text;
    }
    MenuItem* list = g_dialog.list;
    if (list->childCount == 2) {
        // An open dialog's list gets the new rows in place of the old.
        SCL_FreeItems(list);
        SCL_SetItems(list, rows, rows ? count : 0, USERREC_SHOWN);
    } else {
        SCL_Make(list, rows, rows ? count : 0, 40, 40, DIALOG_W - 120, 180, 1, USERREC_SHOWN);
        MENU_LinkParents(list, 1, g_dialog.items);
    }
    g_dialog.rows = rows;
    g_dialog.rowCount = rows ? count : 0;
    MENU_LayoutItems(list, 1);
    MENU_RedrawItem(g_dialog.items);
}

} // namespace

int USERREC_OpenDialog(MenuTaskRecord* record) {
    // The task removes itself first, so one request opens the dialog at most once.
    MENU_RemoveTask(USERREC_OpenDialog, record ? record->key : 0);
    if (g_dialog.items) return 0;
    MenuItem* items = MENU_AllocItems(1, 0);
    if (!items) return 0;
    MenuItem* children = DLG_Make(items, DIALOG_X, DIALOG_Y, DIALOG_W, DIALOG_H, WIDGETS_Front(77), 1,
                                  DLG_ButtonChosen, nullptr);
    if (!children) {
        MENU_FreeItems(items, 1);
        return 0;
    }
    if (MenuItem* ok = DLG_FirstButton(items)) ok->flags = (ok->flags & ~0xFFu) | 0x11u;
    // Both pointers must be set before fill_list, which returns at once without a list and redraws
    // through items.
    g_dialog.items = &items[0];
    g_dialog.list = &children[0];
    fill_list();
    FELOG_Line("records %d", g_dialog.rowCount);
    const int rect[4] = {DIALOG_X, DIALOG_Y, DIALOG_X + DIALOG_W, DIALOG_Y + DIALOG_H};
    DLG_Push(items, 1, rect, nullptr, dialog_closed, "RECORDS");
    return 0;
}

void USERREC_Refresh() {
    if (g_dialog.items) fill_list();
}
