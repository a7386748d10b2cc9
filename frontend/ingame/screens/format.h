// Game-bank texts used as formats. A bank file is outside input, so a text is
// never handed to printf: each call names the arguments it passes, a
// directive is filled only when it asks for the next argument's kind ("%d"
// style for numbers, "%s" for texts, with plain flags, width and precision),
// and any other directive ("%n", "%ls", "%*d", a "%s" with no text left)
// is printed as it stands. "%%" prints one '%'.
#pragma once
#include <cstddef>
#include <initializer_list>

struct GMTextArg {
    const char* text; // null: a number
    int number;
    GMTextArg(int n) : text(nullptr), number(n) {}
    GMTextArg(const char* s) : text(s ? s : ""), number(0) {}
};

// Writes at most size - 1 characters and a terminating zero; returns the
// length written.
size_t GMFormatText(char* out, size_t size, const char* format, std::initializer_list<GMTextArg> args);
// The same into a new memory block of the given name and size (the caller
// frees it, or hands it to an element that owns its text); null when the
// block cannot be had.
char* GMFormatBlock(const char* blockName, int size, const char* format, std::initializer_list<GMTextArg> args);
