// Debug print channels and devices.
#pragma once

void PRINT_printf(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
