// The system clipboard, as a small in-process stand-in: blocks of bytes by
// format number, held by one thread at a time between open and close. Tests
// can switch it off, so that opening fails as when another program holds it.
#pragma once
#include <cstddef>

namespace plat {

// The device-independent bitmap format: a BMP file without its file header.
constexpr unsigned CLIPBOARD_DIB = 8;

// Fails while another thread has the clipboard open or it is switched off.
bool clipboard_open();
// Closes it for the thread that opened it.
void clipboard_close();
// Removes every block; the caller must have it open.
bool clipboard_empty();
bool clipboard_has(unsigned format);
// The block of the format, valid until the clipboard is emptied, set or
// closed; null when there is none or the caller does not hold it open.
const void* clipboard_get(unsigned format, size_t* size);
// Stores a copy of the block under the format; the caller must hold it open.
bool clipboard_set(unsigned format, const void* data, size_t size);
// For tests: off makes every open fail.
void clipboard_available(bool on);

} // namespace plat
