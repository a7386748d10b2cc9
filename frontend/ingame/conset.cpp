// The in-game controller set-up: during a pause the players see, and when
// allowed change, which controller plays for which team and in which player
// slot. The keyboard and the joypads are read directly (not through menu
// commands); a changed assignment reaches the match as control message 18,
// and the pause screen opens again.
#include "broadcast/overlay/ovshapes.h"
#include "frontend/grover/grover.h"
#include "frontend/ingame/screens.h"
#include "frontend/menu/kit.h"
#include "ai/slot/slot.h"
#include "shell/ctrl/ctrl.h"
#include "shell/league/setup.h"
#include "shell/text/text.h"
#include "sound/game/aud.h"
#include "sys/key/key.h"
#include "sys/mem/mem.h"

#include <cstdio>
#include <cstring>

namespace {

// Shows which controller plays in which of the twelve slots and lets the players move them while
// the game is paused. GMControllerScreen copies the match's assignment into g_cs.work and builds
// the rows; when editing is allowed, editing_task reads the inputs, passes them to edit_controller
// and redraws from the working copy. GMConsetLeave posts the copy if it differs from the match's,
// and finish_leave waits a few frames before closing. The texts live until panel_done, which must
// remove the callbacks that write to them before freeing them.
enum : int {
    CS_WINDOW, CS_AWAYLOGO, CS_HOMELOGO, CS_AWAYROWS, CS_PADROWS = CS_AWAYROWS + 6, CS_HOMEROWS = CS_PADROWS + 6,
    CS_LOCK0 = CS_HOMEROWS + 6, CS_LOCK1, CS_BUTTON, CS_COUNT
};
static_assert(CS_COUNT == 24);
// The values are distinct bits, but a controller reports one code at a time and the codes are
// compared for equality.
enum : int { IN_UP = 1, IN_DOWN = 2, IN_RIGHT = 4, IN_LEFT = 8, IN_FIRE = 16 };
// The first two values are also team numbers, so a column can be used directly to work out a slot
// index.
enum : int { COL_HOME = 0, COL_AWAY = 1, COL_NONE = 2 };
constexpr int kNameBytes = 13, kStatusBytes = 20, kSlotBytes = kNameBytes + kStatusBytes;
constexpr int kPanelX = 30, kPanelY = 35, kPanelW = 580, kPanelH = 410;

// The working assignment: ids, owner markers, and the lock flags in bits
// 16-27 of the last word.
struct Assignment {
    // Bytes 0 to 11 are the ids, 12 to 23 the owners and 24 to 27 the flag word. The index is team
    // * 6 + slot, so slot 2 of team 1 is 8 and its lock is bit 24. The other flag bits pass
    // through unchanged.
    uint8_t bytes[28];
    uint8_t& id(int index) { return bytes[index]; }
    uint8_t& owner(int index) { return bytes[12 + index]; }
    uint32_t flags() const {
        uint32_t f;
        std::memcpy(&f, bytes + 24, 4);
        return f;
    }
    void set_flags(uint32_t f) { std::memcpy(bytes + 24, &f, 4); }
    bool locked(int index) const { return flags() >> (16 + index) & 1; }
    void set_lock(int index, bool on) {
        const uint32_t bit = 1u << (16 + index);
        set_flags(on ? flags() | bit : flags() & ~bit);
    }
};

// The count in rows is the highest present controller plus one, so there can be gaps below it and
// loops must still test present. The second lockText entry holds the window title, so that
// free_texts releases it too.
struct ConsetScreen {
    Assignment work;
    GMConsetController pads[CTRL_CONTROLLERS];
    int rows;
    int editing;
    uint8_t firstRun;
    char* text[2]; // "GMCONSET": per slot a name and a status
    char* lockText[2];
    MenuItem* items;
    int leaveFrames;
};
ConsetScreen g_cs;

GameSetupRecord& setup() {
    return gGameSetup.setup;
}
const char* game_text(int n) {
    return TXT_Get(0, n);
}
// Each slot has 33 bytes, 13 for the name and 20 for the status: slot 2 has its name at 66 and its
// status at 79.
char* slot_name(int team, int slot) {
    return g_cs.text[team] + slot * kSlotBytes;
}
char* slot_status(int team, int slot) {
    return slot_name(team, slot) + kNameBytes;
}
uint32_t slot_colour(int index) {
    uint32_t c;
    std::memcpy(&c, setup().kept + 4 * index, 4);
    return c;
}

// ---- Rows ----

enum : int { R_LOCKED, R_UNLOCKED, R_KEYBOARD, R_JOYPAD, R_BAR, R_NAME, R_STATUS };

void init_slot_row(MenuItem* row, int team, int slot, int x, int y) {
    GMInitItem(row, x, y, 7, nullptr);
    row->kind = GMTAG_BTN;
    // Slot rows are display only, so they are disabled as menu items; the controllers act on them
    // through edit_controller.
    row->flags &= ~GMF_ENABLED;
    MenuElement* e = row->elements;
    if (!e) return;
    // Away rows run left to right from the left edge; home rows mirror them.
    const bool home = team == 0;
    const int m = home ? -1 : 1;
    const uint8_t right = home ? ALIGN_RIGHT : 0;
    const int shapeSlot = home ? slot : slot + 6;
    // The clear end keeps the same red, green and blue with alpha 0, so the bar fades out without
    // changing hue. Swapping the corners turns the fade round for the home side.
    const uint32_t colour = slot_colour(team * 6 + slot), clear = colour & 0x00ffffffu;
    GMInitShape(&e[R_LOCKED], m * 35, 10, ALIGN_BOTTOM | right, 0, 0, GMShape(79 + shapeSlot), 0);
    GMInitShape(&e[R_UNLOCKED], m * 35, 10, ALIGN_BOTTOM | right, 0, 0, GMShape(91 + shapeSlot), 0);
    GMInitShape(&e[R_KEYBOARD], m * 58, 0, ALIGN_VCENTRE | right, 0, 0, GMShape(66 + shapeSlot), 0);
    GMInitShape(&e[R_JOYPAD], m * 58, 0, ALIGN_VCENTRE | right, 0, 0, GMShape(53 + shapeSlot), 0);
    GMInitGradient(&e[R_BAR], m * 83, 0, ALIGN_VCENTRE | right, 0, 0, 100, 19, home ? clear : colour,
                   home ? colour : clear, home ? colour : clear, home ? clear : colour);
    GMInitText(&e[R_NAME], m * 94, 1, ALIGN_VCENTRE | right, 0, 0, slot_name(team, slot), nullptr, 0xff000000, 0);
    GMInitText(&e[R_STATUS], m * 22, 1, ALIGN_HCENTRE | ALIGN_VCENTRE, 0, 0, slot_status(team, slot), nullptr,
               0xff000000, 0);
}

void fill_team(int team) {
    static const int kPositions[6] = {283, 284, 285, 521, 522, 287};
    for (int slot = 0; slot < 6; ++slot) {
        const int index = team * 6 + slot;
        char* name = slot_name(team, slot);
        char* status = slot_status(team, slot);
        // Both texts are written first, so an empty or unlocked slot does not keep what it showed
        // before.
        std::snprintf(name, kNameBytes, "%s", game_text(731));
        std::snprintf(status, kStatusBytes, "%s", game_text(731));
        const int id = g_cs.work.id(index);
        const int controller = setup().slotControllers[index];
        const bool locked = g_cs.work.locked(index);
        if (id) {
            // Ids from 7 up show the name stored for the controller. Lower ids show a general
            // label, with the number added for a joypad; controller 0 is the keyboard.
            if (id >= 7 && controller < CTRL_CONTROLLERS)
                std::snprintf(name, kNameBytes, "%s", gCtrlConfigs[controller].name);
            else if (controller)
                std::snprintf(name, kNameBytes, "%s %d", game_text(737), controller);
            else
                std::snprintf(name, kNameBytes, "%s", game_text(736));
        }
        if (locked) std::snprintf(status, kStatusBytes, "%s", game_text(kPositions[slot]));
        if (!g_cs.items) continue;
        MenuItem* row = &g_cs.items[(team == 0 ? CS_HOMEROWS : CS_AWAYROWS) + slot];
        MenuElement* e = row->elements;
        if (!e) continue;
        auto show = [e](int k, bool on) { e[k].mask = on ? ELEM_ALWAYS : 0; };
        show(R_KEYBOARD, id && controller == 0);
        show(R_JOYPAD, id && controller != 0);
        show(R_BAR, id != 0);
        show(R_NAME, id != 0);
        show(R_LOCKED, locked);
        show(R_UNLOCKED, !locked);
        show(R_STATUS, locked);
        GMSetText(&e[R_NAME], name);
        GMSetText(&e[R_STATUS], status);
        GMMarkDirty(row);
    }
}

void fill_rows() {
    fill_team(0);
    fill_team(1);
    if (!g_cs.items) return;
    for (int c = 0; c < g_cs.rows; ++c) {
        MenuItem* row = &g_cs.items[CS_PADROWS + c];
        if (row->elements && g_cs.pads[c].present) {
            // The middle column shows a controller here while it belongs to no team.
            row->elements[0].mask = g_cs.pads[c].column == COL_NONE ? ELEM_ALWAYS : 0;
            GMMarkDirty(row);
        }
    }
}

// ---- Editing ----

void clear_slot(int index) {
    g_cs.work.id(index) = 0;
    g_cs.work.owner(index) = 0;
    g_cs.work.set_lock(index, false);
}

void take_slot(int c, int team, int slot) {
    GMConsetController& p = g_cs.pads[c];
    const int index = team * 6 + slot;
    g_cs.work.id(index) = p.id;
    g_cs.work.owner(index) = setup().machine;
    // The controller number goes straight into the match set-up, not the working copy; fill_team
    // looks it up there to choose the icon and the name.
    setup().slotControllers[index] = uint8_t(c);
    p.column = uint8_t(team);
    p.slot = uint8_t(slot);
    if (slot == 5) p.locked = 1; // the goalie's slot always keeps its player
    g_cs.work.set_lock(index, p.locked);
}

bool slot_free(int team, int slot) {
    return g_cs.work.id(team * 6 + slot) == 0;
}

void move_within(int c, int step) {
    GMConsetController& p = g_cs.pads[c];
    const int team = p.column;
    for (int k = 1; k < 6; ++k) {
        // The + 6 keeps the sum positive when stepping up: from slot 1 the order is 0, 5, 4, 3, 2.
        // Stopping at k = 5 leaves out the slot the controller already has. With none free,
        // nothing moves and no sound plays.
        const int to = (p.slot + step * k + 6) % 6;
        if (!slot_free(team, to)) continue;
        AUD_PlayEvent(57);
        // The old slot must be cleared first, because take_slot overwrites p.slot and the old
        // place would be lost. The lock travels along in p.locked.
        clear_slot(team * 6 + p.slot);
        take_slot(c, team, to);
        return;
    }
}

void leave_team(int c) {
    GMConsetController& p = g_cs.pads[c];
    // Done while column and slot still name the place being left.
    clear_slot(p.column * 6 + p.slot);
    p.column = COL_NONE;
    p.slot = 0;
    AUD_PlayEvent(57);
}

void join_team(int c, int team) {
    const GameSetupRecord& s = setup();
    if (!s.teamFlag[team]) return;
    // With bit 0 of the flags set, machine 1 can join only team 0 and any other machine only team
    // 1.
    if ((s.flags & 1) && (s.machine == 1) != (team == 0)) return;
    // The free slot nearest the controller's own number, downward first.
    int to = -1;
    // Controller 3 tries slots 3, 2, 1, 0; if all are taken, the second loop searches upward and
    // finds 4 or 5. Controller numbers above 5 start at 5.
    for (int k = c < 5 ? c : 5; k >= 0 && to < 0; --k)
        if (slot_free(team, k)) to = k;
    for (int k = 0; k < 6 && to < 0; ++k)
        if (slot_free(team, k)) to = k;
    if (to < 0) return;
    take_slot(c, team, to);
    AUD_PlayEvent(57);
}

void edit_controller(int c, int code) {
    GMConsetController& p = g_cs.pads[c];
    const bool assigned = p.column != COL_NONE;
    // Acts on the change of code, so a direction held down counts once.
    auto pressed = [&](int bit) { return code == bit && p.last != bit; };
    if (pressed(IN_UP) && assigned) {
        move_within(c, -1);
    } else if (pressed(IN_DOWN) && assigned) {
        move_within(c, 1);
    } else if (pressed(IN_LEFT)) {
        // Away lies to the left, home to the right and no team between them, so crossing from one
        // team to the other takes two presses.
        if (p.column == COL_NONE)
            join_team(c, COL_AWAY);
        else if (p.column == COL_HOME)
            leave_team(c);
    } else if (pressed(IN_RIGHT)) {
        if (p.column == COL_NONE)
            join_team(c, COL_HOME);
        else if (p.column == COL_AWAY)
            leave_team(c);
    } else if (pressed(IN_FIRE) && assigned && p.slot != 5 && setup().gameMode != 3) {
        // The goalie's slot never gets here, so its lock cannot be switched off with fire, and in
        // game mode 3 no lock can be switched.
        p.locked ^= 1;
        g_cs.work.set_lock(p.column * 6 + p.slot, p.locked);
    }
    // Recorded even when the code had no effect, since the next call compares against it.
    p.last = uint8_t(code);
}

void editing_task(MenuTaskRecord*) {
    int codes[CTRL_CONTROLLERS];
    GMConsetReadInputs(codes);
    GMConsetStep(codes);
}

// ---- Leaving ----

void finish_leave(MenuTaskRecord* data) {
    // The first seven calls only count; the eighth closes the screen.
    if (++g_cs.leaveFrames < 8) return;
    GMRemoveSideCallback(0, finish_leave, data->key);
    // Puts back the handler that GMConsetLeave took away.
    GMSetInputHandler(GMInputHandler);
    GMRequestClose(0);
    GMSetFollowUp(GMReopenPauseMenu, 2, 0, 0, 0);
}

int on_button(MenuItem*, int event) {
    // Activating the button counts only in pointer mode, while back leaves in either mode.
    if ((event == GME_ACTIVATE && GMIsPointerMode()) || event == GME_BACK) GMConsetLeave();
    return event == GME_BACK;
}

void close_screen(MenuTaskRecord*) {
    GMCloseScreen(0);
}

void free_texts() {
    for (char*& t : g_cs.text)
        if (t) MEM_free(t), t = nullptr;
    for (char*& t : g_cs.lockText)
        if (t) MEM_free(t), t = nullptr;
}

void panel_done(int code) {
    if (code != GROVER_GONE) return;
    // The callbacks go before the texts: fill_team writes names and statuses even when there are
    // no items, so a late editing_task would write through the cleared pointers.
    GMRemoveSideCallbacks(0, editing_task);
    GMRemoveSideCallbacks(0, finish_leave);
    free_texts();
    g_cs.items = nullptr;
    GMFreeScreenPanel0(code);
    GMRequestFollowUp(0);
}

} // namespace

void GMConsetReadInputs(int codes[CTRL_CONTROLLERS]) {
    // Controllers that are absent or cannot be read keep code 0, which means nothing pressed.
    std::memset(codes, 0, sizeof(int) * CTRL_CONTROLLERS);
    if (const auto* state = static_cast<const KEYSTATE*>(KEY_getstate(6))) {
        auto down = [state](int k) { return (state->keys[k] & 0x80) != 0; };
        // Later tests win: left and right override up and down, and fire overrides them all. When
        // both of a pair are held, up beats down and left beats right.
        int code = down(0xC8) ? IN_UP : down(0xD0) ? IN_DOWN : 0;
        if (down(0xCB))
            code = IN_LEFT;
        else if (down(0xCD))
            code = IN_RIGHT;
        if (down(28) || down(0x39)) code = IN_FIRE;
        codes[0] = code;
    }
    if (g_cs.rows <= 1) return;
    CTRL_PollJoypads();
    for (int c = 1; c < g_cs.rows; ++c) {
        const CtrlJoypad* pad = g_cs.pads[c].present ? CTRL_Joypad(c) : nullptr;
        if (!pad) continue;
        int code = 0;
        // The stick is measured from its rest position and must move more than 8192 either way.
        // Here the vertical tests come last, so dx = 9000 with dy = -9000 reads as up.
        const int dx = pad->x - pad->restX, dy = pad->y - pad->restY;
        if (dx > 8192) code = IN_RIGHT;
        if (dx < -8192) code = IN_LEFT;
        if (dy > 8192) code = IN_DOWN;
        if (dy < -8192) code = IN_UP;
        // The binding serves as a mask on the buttons; zero or a negative value means there is no
        // fire button to test.
        const int16_t select = gCtrlConfigs[c].bindings[8];
        if (select > 0 && (uint32_t(select) & pad->buttons)) code = IN_FIRE;
        codes[c] = code;
    }
}

void GMConsetStep(const int codes[CTRL_CONTROLLERS]) {
    if (g_cs.firstRun) {
        g_cs.firstRun = 0;
        for (GMConsetController& p : g_cs.pads) p.last = 0;
    }
    for (int c = 0; c < g_cs.rows; ++c)
        if (g_cs.pads[c].present) edit_controller(c, codes[c]);
    // Drawn once, after every controller has moved, so the rows show the final state of the step.
    fill_rows();
}

void GMConsetLeave() {
    GMRemoveSideCallbacks(0, editing_task);
    // Menu input stays off until finish_leave restores it, so presses during the wait do not reach
    // the menu.
    GMClearInputHandler(GMInputHandler);
    // The comparison covers all 28 bytes: ids, owners and flags. An unchanged assignment sends
    // nothing, nor does a screen opened for viewing only.
    if (g_cs.editing && std::memcmp(g_cs.work.bytes, setup().slotUsers, 28) != 0)
        CTRL_PostMessage(0, 18, g_cs.work.bytes, 28);
    g_cs.leaveFrames = 0;
    GMAddSideCallback(0, finish_leave, 0, 0, 0);
}

const uint8_t* GMConsetAssignment() {
    return g_cs.work.bytes;
}
const GMConsetController* GMConsetControllers() {
    return g_cs.pads;
}

void GMControllerScreen(const MenuTaskRecord* context) {
    if (GMGetScreenItems(0)) return;
    // Must come before the reset, which would lose the old pointers.
    free_texts();
    g_cs = ConsetScreen{};
    g_cs.editing = context && context->value2 != 0;
    g_cs.firstRun = 1;
    GameSetupRecord& s = setup();
    // The copy takes 28 bytes starting at slotUsers, so this checks that they end exactly where
    // the next field it names begins.
    static_assert(offsetof(GameSetupRecord, slotUsers) + 28 == offsetof(GameSetupRecord, offplayScript));
    std::memcpy(g_cs.work.bytes, s.slotUsers, 28);
    for (char*& t : g_cs.text) {
        t = static_cast<char*>(MEM_alloc("GMCONSET", 6 * kSlotBytes, 0));
        if (!t) {
            free_texts();
            return;
        }
        std::memset(t, 0, 6 * kSlotBytes);
    }
    // Controllers: the keyboard always, a joypad when its entry is there.
    CtrlJoypadListEntry list[6]; // the layer writes six entries
    // Entries start with number -1, so any that the call leaves untouched count as absent.
    for (CtrlJoypadListEntry& entry : list) entry = CtrlJoypadListEntry{-1, 0, {}};
    CTRL_ListJoypads(list);
    for (int c = 0; c < CTRL_CONTROLLERS; ++c) {
        GMConsetController& p = g_cs.pads[c];
        // The list holds joypads only, so controller c is entry c - 1. With joypads 1 and 3
        // present, rows becomes 4 and controller 2 is a gap.
        p.present = c == 0 || list[c - 1].number >= 0;
        p.id = uint8_t(gCtrlConfigs[c].userId);
        p.column = COL_NONE;
        if (p.present) g_cs.rows = c + 1;
    }
    for (int index = 0; index < 12; ++index) {
        // Slots held by other machines appear in the rows but are not tied to a controller here.
        if (!g_cs.work.id(index) || g_cs.work.owner(index) != s.machine) continue;
        const int c = s.slotControllers[index];
        if (c >= CTRL_CONTROLLERS) continue;
        GMConsetController& p = g_cs.pads[c];
        p.id = g_cs.work.id(index);
        // Index 8 becomes column 1, slot 2.
        p.column = uint8_t(index / 6);
        p.slot = uint8_t(index % 6);
        // Locks are taken over only when the low two bits of the rules are not both zero;
        // otherwise the controller starts unlocked.
        if (s.rules & 3) p.locked = g_cs.work.locked(index);
    }

    if (FELOG_On()) {
        char columns[32] = "";
        for (int c = 0; c < g_cs.rows; ++c)
            std::snprintf(columns + 2 * c, sizeof columns - size_t(2 * c), " %d", g_cs.pads[c].column);
        FELOG_Line("gm controllers%s", columns);
    }
    MenuItem* items = GMAllocItems(CS_COUNT, 0, 0);
    if (!items) {
        free_texts();
        return;
    }
    g_cs.items = items;
    char title[96];
    if (g_cs.editing)
        std::snprintf(title, sizeof title, "%s", game_text(365));
    else
        std::snprintf(title, sizeof title, "%s (%s)", game_text(365), game_text(730));
    const size_t titleSize = std::strlen(title) + 1;
    // The local title ends with this function, so the window gets a copy on the heap. If that
    // fails the title is empty and the screen still opens.
    char* ownedTitle = static_cast<char*>(MEM_alloc("GMCONSET", int(titleSize), 0));
    if (ownedTitle) std::memcpy(ownedTitle, title, titleSize);
    GMInitWindow(&items[CS_WINDOW], 0, 0, kPanelW, kPanelH, ownedTitle ? ownedTitle : "", nullptr, 0, 0, 0);
    g_cs.lockText[1] = ownedTitle; // freed with the screen's texts
    GMInitPicture(&items[CS_AWAYLOGO], 110, 44, ALIGN_HCENTRE | ALIGN_VCENTRE, GMShape(OVS_AWAY0));
    GMInitPicture(&items[CS_HOMELOGO], 283, 44, ALIGN_HCENTRE | ALIGN_VCENTRE, GMShape(OVS_HOME0));
    for (int slot = 0; slot < 6; ++slot) {
        init_slot_row(&items[CS_AWAYROWS + slot], 1, slot, 0, 100 + slot * 28);
        init_slot_row(&items[CS_HOMEROWS + slot], 0, slot, 393, 100 + slot * 28);
    }
    for (int c = 0; c < 6; ++c) {
        MenuItem* row = &items[CS_PADROWS + c];
        // Absent controllers get a row without elements, which keeps the six row positions fixed.
        GMInitItem(row, 196, 100 + c * 28, c < g_cs.rows && g_cs.pads[c].present ? 2 : 0, nullptr);
        row->flags &= ~GMF_ENABLED;
        if (!row->elements) continue;
        const int base = c == 0 ? 66 : 53;
        GMInitShape(&row->elements[0], 0, 0, ALIGN_HCENTRE | ALIGN_VCENTRE, ELEM_ALWAYS, 0, GMShape(base + 11), 0);
        GMInitShape(&row->elements[1], 0, 0, ALIGN_HCENTRE | ALIGN_VCENTRE, ELEM_ALWAYS, 0, GMShape(base + 12), 0);
    }
    // The lock help, wrapped into two lines.
    g_cs.lockText[0] = static_cast<char*>(MEM_alloc("LOCK_TEXT", 2 * 34, 0));
    if (char* t = g_cs.lockText[0]) {
        std::memset(t, 0, 68);
        // The buffer holds two lines of 33 characters, each with its terminator. The second line
        // is wrapped only if text is left over, and its label is hidden when it stays empty.
        const char* rest = WordWrapLine(t, 34, game_text(738), 33);
        if (rest && *rest) WordWrapLine(t + 34, 34, rest, 33);
        GMInitLabel(&items[CS_LOCK0], 195, 256, ALIGN_HCENTRE, t, nullptr, 0xff000000, 0);
        GMInitLabel(&items[CS_LOCK1], 195, 271, ALIGN_HCENTRE, t + 34, nullptr, 0xff000000, 0);
        if (!t[34]) items[CS_LOCK1].flags &= ~GMF_VISIBLE;
    }
    GMInitButton(&items[CS_BUTTON], 195, 295, 300, 20, game_text(334), 0, ALIGN_HCENTRE, on_button);
    GMLinkColumn(&items[CS_BUTTON], 1, 1);
    // Runs after g_cs.items is set, because without it only the texts would be filled and no row
    // would change.
    fill_rows();

    MenuTaskRecord close{0, 0, 0, 0};
    GMSetCloseHandler(close_screen, &close);
    GMOpenScreen(items, CS_COUNT, 0);
    GMSetFocus(&items[CS_BUTTON], 0);
    GMMarkDirtyTree(items, CS_COUNT);
    GMSetPanel(0, GROVER_OpenPanel(kPanelX, kPanelY, kPanelW, kPanelH, GMDrawPanel, nullptr, nullptr, panel_done, 0,
                                   GROVER_KIND_WINDOW, 1.0f, 0));
    // For viewing only, the task is not added: the rows stay as filled above and the button is the
    // way out.
    if (g_cs.editing) GMAddSideCallback(0, editing_task, 0, 0, 0);
}

void GMOpenControllerScreen(int, int value1, int value2, int value3) {
    MenuTaskRecord context{0, value1, value2, value3};
    GMControllerScreen(&context);
}
