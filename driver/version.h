// Judging the board library's version string, as text from its first digit.
#pragma once

// The text from the first decimal digit on; null when there is none.
const char* DRV_fromdigit(const char* s);
// 0 below "3.01" (or without a digit), 100 up to "3.10.9", 95 after it.
int DRV_versionscore(const char* version);
// Before "3.10": such a library is shut down with every window it closes.
int DRV_isoldglide(const char* version);
