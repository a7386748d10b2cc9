/*
 * Implements a text entry field and the editor that opens over it. TXE_Make ties a menu item to
 * the caller's buffer; activating it opens a one-item level holding a copy of the text, which
 * editor_task changes key by key through TXE_EditKey. Closing runs editor_closed, which copies an
 * accepted text back to the field and then reports the result as an event. Limits, length, cursor
 * and insert mode travel packed in one 32-bit word, used by field and editor alike. The editor's
 * state is a single global, so one edit runs at a time.
 */
#include "frontend/dialogs/textfield.h"

#include "frontend/dialogs/dialogs.h"
#include "frontend/menu/elements.h"
#include "frontend/menu/items.h"
#include "frontend/menu/kit.h"
#include "frontend/menu/machine.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/items.h"
#include "frontend/widgets/sounds.h"
#include "gfx/window/window.h"
#include "sys/key/key.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstring>

namespace {

// Counts the terminating zero, so a text has at most 63 characters and its length and cursor fit
// in six bits.
constexpr int MAXTEXT = 64;
constexpr int CAPS[2][3] = {{275, 276, 277}, {278, 279, 280}};
// The label takes three elements, hence the + 3. F_LIT must directly follow F_NORMAL, because
// TXE_Make indexes them as F_NORMAL + lit.
enum { F_CAPTION, F_NORMAL, F_LIT, F_HIT, F_LABEL, F_COUNT = F_LABEL + 3 };
enum { E_FRAME, E_TEXT, E_CARET, E_COUNT };
constexpr int EDITOR_KEY = 0x54584545;

uint32_t field(uint32_t word, int shift, int bits) {
    return (word >> shift) & ((1u << bits) - 1);
}
// Replaces one bit field and cuts the value to its width, so that it cannot spill into its
// neighbours: with(0, 6, 6, 5) gives 320.
uint32_t with(uint32_t word, int shift, int bits, int value) {
    uint32_t mask = ((1u << bits) - 1) << shift;
    return (word & ~mask) | ((uint32_t(value) << shift) & mask);
}
void set_length(TextEdit* e, int length, int cursor) {
    e->word = with(with(e->word, 6, 6, length), 12, 6, cursor);
}

int text_width(const char* text) {
    int w = 0, h = 0;
    FE_MeasureText(0, &w, &h, text);
    return w;
}

// TXE_ANY overrides the other classes. Space, apostrophe, underscore and codes from 128 up count
// as letters.
bool allowed(uint32_t word, int c) {
    if (word & TXE_ANY) return c >= 1 && c <= 255;
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' || c == '\'' || c == '_' ||
                  (c >= 128 && c <= 255);
    if (letter) return word & TXE_LETTERS;
    if (c >= '0' && c <= '9') return word & TXE_DIGITS;
    if (c == '.') return word & TXE_STOP;
    return false;
}

// ---- The field ----

struct Field {
    // The text pointer in here is the caller's buffer, which must live as long as the item.
    TextEdit edit;
    uint32_t caretTick;
};
// Null for an item of another kind or a field whose allocation failed; callers rely on this check.
Field* field_of(MenuItem* item) {
    return item && item->kind == KIND_TXE ? static_cast<Field*>(item->userData) : nullptr;
}

void field_free(MenuItem* item) {
    if (item->userData) MEM_free(item->userData);
    item->userData = nullptr;
}

// ---- The editor ----

struct Editor {
    MenuItem* field;   // the text field being edited
    MenuItem* level;   // the editor's one-item level
    // Working copy of the text; edit.text points to it, so the field is unchanged until the edit
    // is accepted.
    char* block;       // "TextEntryDialog"
    TextEdit edit;
    uint32_t caretTick;
    int caretOn;
    int accepted;
    // Set once the left button is seen down, so that its release can accept the edit.
    int pressed;
};
// A null level means that no editor is open.
Editor g_editor{};
int (*g_keySource)() = nullptr;

int read_key() {
    return g_keySource ? g_keySource() : KEY_getkey();
}

// Puts the caret after the width of the text before the cursor. It is 2 pixels wide in insert
// mode; in overwrite mode it covers the character under it, or a space at the end.
void place_caret() {
    MenuItem* item = g_editor.level;
    if (!item || item->elementCount != E_COUNT) return;
    const TextEdit& e = g_editor.edit;
    int cursor = TXE_Cursor(e.word);
    char before[MAXTEXT];
    std::memcpy(before, g_editor.block, size_t(cursor));
    before[cursor] = 0;
    MenuElement& caret = item->elements[E_CARET];
    caret.x = int16_t(text_width(before) + 21);
    int width = 2;
    if (!TXE_Insert(e.word)) {
        char under[2] = {g_editor.block[cursor] ? g_editor.block[cursor] : ' ', 0};
        width = text_width(under) + 2;
    }
    caret.width = int16_t(width);
    ELEM_SetMask(&caret, g_editor.caretOn ? ELEM_ALWAYS : 0);
    MENU_LayoutItem(item);
}

// Only records the outcome and queues the closing; the text is copied later, in editor_closed.
void close_editor(int accept) {
    g_editor.accepted = accept;
    FE_PlaySound(accept ? 0 : 1);
    MENU_AddTask(MENU_ClosePopup, EDITOR_KEY);
}

int editor_task(MenuTaskRecord*) {
    // Keys are left unread while another pop-up lies over the editor.
    if (!g_editor.level || MENU_GetPopupItems() != g_editor.level) return 0;
    uint32_t now = MENU_Now();
    int was = g_editor.caretOn;
    TXE_CaretStep(now, &g_editor.caretTick, &g_editor.caretOn);
    int key = read_key();
    if (key) {
        int r = TXE_EditKey(&g_editor.edit, key);
        if (r == TXE_ACCEPT || r == TXE_CANCEL) {
            close_editor(r == TXE_ACCEPT);
            return 0;
        }
        if (r == TXE_CHANGED) FE_PlaySound(9);
        // Moves and changes both shift the caret, while a refused key leaves it as it was.
        if (r != TXE_REFUSED) place_caret();
    } else {
        // A left click accepts once the button is released.
        int buttons = 0, x = 0, y = 0;
        MENU_ReadPointer(&buttons, &x, &y);
        if (buttons & 1)
            g_editor.pressed = 1;
        else if (g_editor.pressed) {
            g_editor.pressed = 0;
            close_editor(1);
            return 0;
        }
    }
    if (was != g_editor.caretOn) place_caret();
    return 0;
}
int editor_kind(MenuItem*, int) {
    return 1;
}

// Called in stages. With value3 at 0 it stops the task, stores an accepted text and frees the
// block; otherwise it resets the state, enables the field and sends the result.
void editor_closed(int32_t, MenuTaskRecord* record) {
    MenuItem* f = g_editor.field;
    Field* fd = field_of(f);
    if (record->value3 == 0) {
        MENU_RemoveTask(editor_task, EDITOR_KEY);
        if (g_editor.accepted && fd) {
            // Fits because the block was allocated at the field's maximum, which the caller's
            // buffer must also hold. Copying the word as well keeps the cursor and insert mode for
            // the next edit.
            std::strcpy(fd->edit.text, g_editor.block);
            fd->edit.word = g_editor.edit.word;
            // The label shows the new text.
            MENU_LayoutItem(f);
        }
        // The text element points into the block, so it is detached before the block is freed.
        if (g_editor.level && g_editor.level->elementCount) g_editor.level->elements[E_TEXT].data = nullptr;
        if (g_editor.block) MEM_free(g_editor.block);
        g_editor.block = nullptr;
        return;
    }
    int accepted = g_editor.accepted;
    // Reset before the event goes out, so that a handler may open an editor again; open_editor
    // refuses while level is set.
    g_editor = Editor{};
    DLG_Log(0, "TEXT");
    WIDGETS_ItemInput(1);
    if (!f) return;
    ITEM_SetEnabled(f, 1);
    if (accepted && FELOG_On() && fd) {
        char path[64];
        MENU_ItemLevel(f, path, sizeof path);
        FELOG_Line("text %s \"%s\"", path, fd->edit.text);
    }
    MENU_SendEvent(f, accepted ? ITEM_CHOSEN : 18);
}

// Opens the editor on a copy of the text. Each failure path frees the level and block and enables
// the field again.
void open_editor(MenuItem* f) {
    Field* fd = field_of(f);
    if (!fd || g_editor.level) return;
    ITEM_SetEnabled(f, 0);
    int max = TXE_MaxLength(fd->edit.word);
    MenuItem* level = MENU_AllocItems(1, 0);
    char* block = static_cast<char*>(MEM_alloc("TextEntryDialog", max, 0));
    if (!level || !block) {
        if (level) MENU_FreeItems(level, 1);
        if (block) MEM_free(block);
        ITEM_SetEnabled(f, 1);
        return;
    }
    std::strncpy(block, fd->edit.text, size_t(max - 1));
    // strncpy adds no zero when the text fills the space.
    block[max - 1] = 0;
    MenuItem* ed = &level[0];
    ITEM_Init(ed, f->x, f->y, E_COUNT, nullptr);
    ed->kind = KIND_TXE;
    ed->kindHandler = editor_kind;
    ed->userValue = f->userValue;
    if (ed->elementCount == E_COUNT) {
        MenuElement& lit = f->elements[F_LIT];
        ed->elements[E_FRAME] = lit;
        ed->elements[E_FRAME].mask = ELEM_ALWAYS;
        // The frame is copied from the field and shares its window, so the editor must not own it,
        // or closing would destroy a window the field still draws.
        ed->elements[E_FRAME].flags &= ~(ELEM_DESTROYWINDOW | ELEM_HIT); // the field's window
        ELEM_InitText(&ed->elements[E_TEXT], ELEM_ALWAYS, 0, 0, 20, 13, block, 0, 0xFFFFFF50u, 0, 0);
        ELEM_InitBox(&ed->elements[E_CARET], ELEM_ALWAYS, 1, 0, 21, 13, 2, 14, 0xFFFFCD41u, 0);
    }
    // Filled in before the event, so that the screen can already reach the editor through
    // TXE_Editor. The filter will be passed the editor's item, not the field's.
    g_editor = Editor{f, ed, block, TextEdit{block, fd->edit.word, fd->edit.filter, ed}, MENU_Now() + 30, 1, 0, 0};
    // The screen may veto the edit.
    if (MENU_SendEvent(f, 64)) {
        g_editor = Editor{};
        MENU_FreeItems(level, 1);
        MEM_free(block);
        ITEM_SetEnabled(f, 1); // never left disabled
        return;
    }
    int length = int(std::strlen(block));
    // Measured after the event, so the length is right even if the block was changed during it;
    // the cursor is held inside the text.
    set_length(&g_editor.edit, length, std::min(TXE_Cursor(g_editor.edit.word), length));
    // Drops keys pressed before the editor opened, which would otherwise be typed into the text.
    KEY_flush();
    MENU_SetPopupCue(-1);
    if (!MENU_OpenPopup(level, 1, 0, 0, editor_closed)) {
        g_editor = Editor{};
        MENU_FreeItems(level, 1);
        MEM_free(block);
        ITEM_SetEnabled(f, 1);
        return;
    }
    DLG_Log(1, "TEXT");
    SetCurrentItem(ed);
    ed->state = ITEM_FOCUSED;
    WIDGETS_ItemInput(0);
    place_caret();
    MENU_AddTask(editor_task, EDITOR_KEY);
}

int field_kind(MenuItem* item, int event) {
    if (event == ITEM_ACTIVATED) open_editor(item);
    return 0;
}

} // namespace

uint32_t TXE_Word(int maxLength, int length, int cursor, int insert, uint32_t classes, int pixelLimit) {
    uint32_t w = 0;
    // Stored less one, so that 64 fits in six bits as 63; TXE_MaxLength adds it back. The length
    // takes bits 6 to 11, the cursor 12 to 17, insert mode 18 and the pixel limit 23 to 31.
    w = with(w, 0, 6, std::clamp(maxLength, 1, MAXTEXT) - 1);
    w = with(w, 6, 6, length);
    w = with(w, 12, 6, cursor);
    w = with(w, 18, 1, insert ? 1 : 0);
    w |= classes & (TXE_DIGITS | TXE_LETTERS | TXE_STOP | TXE_ANY);
    return with(w, 23, 9, std::clamp(pixelLimit, 0, 511));
}
int TXE_MaxLength(uint32_t word) {
    return int(field(word, 0, 6)) + 1;
}
int TXE_Length(uint32_t word) {
    return int(field(word, 6, 6));
}
int TXE_Cursor(uint32_t word) {
    return int(field(word, 12, 6));
}
int TXE_Insert(uint32_t word) {
    return int(field(word, 18, 1));
}
int TXE_PixelLimit(uint32_t word) {
    return int(field(word, 23, 9));
}

// Applies one key to the text and says whether it changed, moved, was refused or ends the edit.
// The buffer must hold the maximum length, and a refused key leaves the text as it was.
int TXE_EditKey(TextEdit* e, int key) {
    // Backslash and vertical bar never reach the text.
    if (key == '\\' || key == '|') return TXE_REFUSED;
    // The filter may replace the key, or refuse it by returning 0. It is called with key 0 after a
    // change, as a notice.
    if (e->filter && key) {
        key = e->filter(e->item, key);
        if (!key) return TXE_REFUSED;
    }
    char* t = e->text;
    // The length comes from the text itself, not from the word, and the cursor is held to it.
    int length = int(std::strlen(t)), cursor = std::min(TXE_Cursor(e->word), length);
    const int max = TXE_MaxLength(e->word);
    auto changed = [&](int newLength, int newCursor) {
        set_length(e, newLength, newCursor);
        if (e->filter) e->filter(e->item, 0);
        return TXE_CHANGED;
    };
    // Moving past either end stops there and still counts as a move, not a refusal.
    auto moved = [&](int newCursor) {
        set_length(e, length, std::clamp(newCursor, 0, length));
        return TXE_MOVED;
    };
    switch (key) {
    case 8:
        if (cursor <= 0) return TXE_REFUSED;
        // The extra byte carries the zero along: in "abcd" with the cursor at 2, three bytes move
        // down and leave "acd".
        std::memmove(t + cursor - 1, t + cursor, size_t(length - cursor + 1));
        return changed(length - 1, cursor - 1);
    case 13:
        return TXE_ACCEPT;
    case 27:
        return TXE_CANCEL;
    case TXE_HOME:
        return moved(0);
    case TXE_LEFT:
        return moved(cursor - 1);
    case TXE_RIGHT:
        return moved(cursor + 1);
    case TXE_END:
        return moved(length);
    case TXE_INSERT:
        e->word ^= 1u << 18;
        return TXE_MOVED;
    case TXE_DELETE:
        if (cursor >= length) return TXE_REFUSED;
        std::memmove(t + cursor, t + cursor + 1, size_t(length - cursor));
        return changed(length - 1, cursor);
    default:
        break;
    }
    // Tab types a space, so it follows the rules for spaces below.
    if (key == 9) key = ' ';
    if (key < 1 || key > 255 || !allowed(e->word, key)) return TXE_REFUSED;
    char saved[MAXTEXT + 1];
    // Kept for undoing the edit, as the width can be measured only once the character is in.
    std::memcpy(saved, t, size_t(length + 1));
    int newLength = length;
    if (TXE_Insert(e->word)) {
        // One place stays free for the zero, and a text cannot be given a leading space.
        if (length >= max - 1 || (key == ' ' && cursor == 0)) return TXE_REFUSED;
        std::memmove(t + cursor + 1, t + cursor, size_t(length - cursor + 1));
        t[cursor] = char(key);
        ++newLength;
    } else if (key == ' ' && cursor == 0) {
        // A space at the start of an overwrite deletes the first character.
        if (length == 0) return TXE_REFUSED;
        std::memmove(t, t + 1, size_t(length));
        return changed(length - 1, 0);
    } else {
        // Overwriting inside a full text is allowed because its length stays the same; at the end
        // it would grow.
        if (cursor >= length && length >= max - 1) return TXE_REFUSED;
        t[cursor] = char(key);
        if (cursor == length) t[++newLength] = 0;
    }
    // The count limit alone is not enough, as characters may differ in width; a text too wide for
    // the field is put back.
    if (text_width(t) > TXE_PixelLimit(e->word)) {
        std::memcpy(t, saved, size_t(length + 1));
        return TXE_REFUSED;
    }
    return changed(newLength, cursor + 1);
}

// Toggles until next lies in the future, so late runs catch up. The caret shows for 30 ticks and
// hides for 40: visible with next at 100, it is hidden at 135 and shown again from 140. The signed
// difference survives a wrap of the tick counter.
void TXE_CaretStep(uint32_t now, uint32_t* next, int* visible) {
    while (int32_t(now - *next) >= 0) {
        *visible = !*visible;
        *next += *visible ? 30 : 40;
    }
}

// The buffer must hold maxLength bytes, 64 at most, and is cut in place if its text is longer. The
// field keeps the pointer and writes accepted text there.
void TXE_Make(MenuItem* item, char* text, int maxLength, int pixelLimit, const char* caption, int captionOffset,
              int x, int y, int frameWidth, uint32_t classes, MenuItemHandler handler, TextKeyFilter filter) {
    ITEM_Init(item, x, y, F_COUNT, handler);
    item->kind = KIND_TXE;
    item->soundSet = 1;
    item->kindHandler = field_kind;
    item->destroy = field_free;
    // The frame: both caps and a whole number of middle tiles.
    int left = WIDGETS_ShapeWidth(275), middle = WIDGETS_ShapeWidth(276), right = WIDGETS_ShapeWidth(277);
    if (middle > 0) {
        // Rounds the middle up to whole tiles: with caps of 10 and tiles of 8, a width of 101
        // leaves 81, needs 11 tiles and becomes 108.
        int rest = std::max(frameWidth - left - right, 0);
        frameWidth = left + right + (rest + middle - 1) / middle * middle;
    }
    // A missing limit, or one wider than the frame less 40 pixels, becomes that width: 68 for a
    // frame of 108.
    int limit = pixelLimit > 0 && pixelLimit <= frameWidth - 40 ? pixelLimit : frameWidth - 40;
    maxLength = std::clamp(maxLength, 1, MAXTEXT);
    Field* fd = static_cast<Field*>(MEM_alloc("TXE", int(sizeof(Field)), 0));
    if (fd) {
        // With maxLength 16 at most 15 characters stay, leaving room for the zero.
        int length = int(strnlen(text, size_t(maxLength - 1)));
        text[length] = 0;
        *fd = Field{TextEdit{text, TXE_Word(maxLength, length, length, 1, classes, limit), filter, item}, 0};
    }
    item->userData = fd;
    if (item->elementCount != F_COUNT) return;
    MenuElement* e = item->elements;
    // Without a caption the element is still set up, with a mask of 0 so that it does not draw.
    ELEM_InitText(&e[F_CAPTION], caption ? ELEM_ALWAYS : 0, 0, 0, -captionOffset, 10,
                  caption ? caption : WIDGETS_Front(705), 1, 0xFFFFFFFFu, 0, 0);
    for (int lit = 0; lit < 2; ++lit) {
        // A plain box of the same width takes over when the row cannot be composed.
        WINDOW* w = WIDGETS_ComposeRow(CAPS[lit][0], CAPS[lit][1], CAPS[lit][2], frameWidth);
        uint16_t mask = lit ? uint16_t(ITEM_FOCUSED | ITEM_PRESSED) : uint16_t(ITEM_SELECTABLE);
        if (w)
            ELEM_InitWindowPicture(&e[F_NORMAL + lit], mask, 0, 0, 0, 6, w, 255, 0);
        else
            ELEM_InitBox(&e[F_NORMAL + lit], mask, 0, 0, 0, 6, frameWidth, 28, lit ? 0xFF303848u : 0xFF101018u, 0);
    }
    ELEM_InitBox(&e[F_HIT], ELEM_ALWAYS, 1, 0, 0, 6, frameWidth, 28, 0, 0);
    BTN_TripleText(&e[F_LABEL], frameWidth / 2, 13, ALIGN_HCENTRE, text, 0, 0);
}

void TXE_MakeSimple(MenuItem* item, char* text, int maxLength, int pixelLimit, const char* caption,
                    int captionOffset, int x, int y, int frameWidth, uint32_t classes, MenuItemHandler handler) {
    TXE_Make(item, text, maxLength, pixelLimit, caption, captionOffset, x, y, frameWidth, classes, handler, nullptr);
}

// A null source returns to reading the keyboard through KEY_getkey.
void TXE_SetKeySource(int (*source)()) {
    g_keySource = source;
}

MenuItem* TXE_Editor() {
    return g_editor.level;
}

// Answers as a key filter does, with 0 for refused and otherwise the key itself. Key 0 stays 0.
int FILTER_NameChar(int c) {
    switch (c) {
    case '!': case '"': case '$': case '&': case ';': case '=': case '@': case '_': case '`': case '{': case '|':
    case '}':
        return 0;
    default:
        return c;
    }
}
