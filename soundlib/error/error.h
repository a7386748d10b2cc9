// The sound library's last error: one message text for the whole process,
// "No Error" until the first failure and never cleared afterwards. Every
// routine that fails stores its message here and returns its failure value.
#pragma once

constexpr int SONDRO_ERRORSIZE = 256;

// Stores the text, cut at 255 characters.
void SONDROI_seterror(const char* text);
// Formats a message from a caller's parameter into an 80-character buffer
// (cut, never overrun) and stores it.
void SONDROI_seterrorf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The last message; valid until the next failure.
const char* SONDRO_geterror();
