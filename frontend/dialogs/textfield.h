// The text field ("TXE") and its keyboard editor, a modal menu level that
// takes one key a frame; the name filter of the set-up screens.
#pragma once
#include "frontend/menu/types.h"

#include <cstdint>

constexpr uint32_t KIND_TXE = 'T' | 'X' << 8 | 'E' << 16;
// Character classes (bits of the field word).
enum : uint32_t {
    TXE_DIGITS = 1u << 19,
    TXE_LETTERS = 1u << 20, // letters, space, apostrophe, underscore, 128-255
    TXE_STOP = 1u << 21,
    TXE_ANY = 1u << 22,
};
// Extended keys as the key queue gives them.
enum : int { TXE_HOME = 0x4700, TXE_LEFT = 0x4B00, TXE_RIGHT = 0x4D00, TXE_END = 0x4F00, TXE_INSERT = 0x5200,
             TXE_DELETE = 0x5300 };

// A key filter: the key, changed, or 0 to swallow it; also called with 0
// after every accepted change.
using TextKeyFilter = int (*)(MenuItem* item, int key);

// The edit state the field and its editor share.
struct TextEdit {
    char* text;      // at least maxLength bytes
    uint32_t word;   // bits 0-5 maximum length - 1, 6-11 length, 12-17 cursor, 18 insert, 19-22 classes, 23-31 pixel limit
    TextKeyFilter filter;
    MenuItem* item;
};
uint32_t TXE_Word(int maxLength, int length, int cursor, int insert, uint32_t classes, int pixelLimit);
int TXE_MaxLength(uint32_t word);
int TXE_Length(uint32_t word);
int TXE_Cursor(uint32_t word);
int TXE_Insert(uint32_t word);
int TXE_PixelLimit(uint32_t word);

// One key: 0 refused or nothing, 1 a change (sound 9), 2 a move, 3 accept
// (Enter), 4 cancel (Escape).
enum { TXE_REFUSED, TXE_CHANGED, TXE_MOVED, TXE_ACCEPT, TXE_CANCEL };
int TXE_EditKey(TextEdit* edit, int key);
// The caret: visible 30 ticks, hidden 40; next is the tick of the next turn.
void TXE_CaretStep(uint32_t now, uint32_t* next, int* visible);

void TXE_Make(MenuItem* item, char* text, int maxLength, int pixelLimit, const char* caption, int captionOffset,
              int x, int y, int frameWidth, uint32_t classes, MenuItemHandler handler, TextKeyFilter filter);
void TXE_MakeSimple(MenuItem* item, char* text, int maxLength, int pixelLimit, const char* caption,
                    int captionOffset, int x, int y, int frameWidth, uint32_t classes, MenuItemHandler handler);
// Where the editor reads keys (KEY_getkey when null; tests give their own).
void TXE_SetKeySource(int (*source)());
// The editor open now (null when none).
MenuItem* TXE_Editor();

// Names: 0 for ! " $ & ; = @ _ ` { | }, else the character.
int FILTER_NameChar(int c);
