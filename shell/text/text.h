// Text banks: numbered strings in six languages, up to four banks loaded at a
// time in numbered slots, and the upper-casing of names for captions and
// lists (accents folded by the language's code page, the Mac/Mc/Le/La
// prefixes left as written).
//
// A bank file is a table of 32-bit little-endian offsets, entry n the byte
// offset of string n, followed by the strings, each ending in a zero byte;
// the table ends where the first string begins. A bank is checked when it
// loads: a file whose table or strings run past its end is refused.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int TXT_SLOTS = 4;
constexpr int TXT_LANGUAGES = 6;
constexpr int TXT_BANKFILES = 30;
constexpr int TXT_FIRSTROW = 202; // bank file n is game file 202 + n
// Text kinds; bank file n is kind n / 6 in language n % 6.
enum : int { TXT_FRONT = 0, TXT_GAMETEXT = 1, TXT_HINTTEXT = 2, TXT_TASKTEXT = 3, TXT_CARDTEXT = 4 };

extern const char TXT_PLACEHOLDER[]; // "UNLOADED! TEXT!"

// 0, or -1 for a slot outside 0-3 or a file outside 0-29 (nothing changes).
// A file that fails to load or to check leaves the slot empty.
int TXT_LoadBank(int slot, int file);
void TXT_FreeBank(int slot);
void TXT_FreeAll();
// String n of the slot's bank in the current language; the placeholder for
// an empty slot or a number past the bank's last string.
const char* TXT_Get(int slot, int n);
// The number of strings in the slot's bank (0 when empty).
int TXT_Count(int slot);

char TXT_UpperChar(char c);
void TXT_UpperName(char* text);
void TXT_CopyUpperName(char* destination, const char* source);
// The same, writing at most size bytes with the NUL (the copy is cut).
void TXT_CopyUpperNameN(char* destination, size_t size, const char* source);

// The number of strings of a bank's bytes, or -1 when they do not form a bank.
int TXT_CheckBank(const void* data, size_t size);
