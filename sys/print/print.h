// Debug print channels and devices, and the library's own text formatter.
//
// Text goes through PRINT_printf to one of 64 channels; when the channel is
// enabled it reaches every enabled device. The environment variables
// PRINT_DEVICE and PRINT_CHANNEL pick devices and channels by name.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

constexpr int PRINT_MAXCHANNELS = 64;
constexpr int PRINT_MAXDEVICES = 8;
constexpr int PRINT_TEXTSIZE = 2048;

constexpr uint32_t PRINT_ENABLED = 1; // flags bit 0
constexpr uint32_t PRINT_REAL = 2;    // channel flags bit 1: member of the "real" group

using PRINT_OUTPUT = void (*)(int channel, const char* text);

struct PRINTCHANNEL {
    const char* name;
    uint32_t flags;
};

struct PRINTDEVICE {
    const char* name;
    PRINT_OUTPUT output;
    uint32_t flags;
};

void PRINT_init();
// Makes the next print call initialise again; returns whether it was initialised.
int PRINT_reset();

void PRINT_printf(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));

void PRINT_enabledevice(int slot, int on);
// Channel 0 switches every channel, channel 1 every channel of the "real" group.
void PRINT_enablechannel(int channel, int on);
int PRINT_isdeviceenabled(int slot);
int PRINT_ischannelenabled(int channel);
void PRINT_setdevice(int slot, const char* name, PRINT_OUTPUT output);
void PRINT_setchannel(int slot, const char* name);
// Calls the device's output whether it is enabled or not; 0 when it has none.
int PRINT_calldevice(int slot, int channel, const char* text);

// The library's own formatter (not the C library's): every argument is a
// 32-bit word except the pointers of %s and %p; %f prints 16.16 fixed point,
// %b binary, %c up to four characters packed in one word. Returns the
// terminating NUL written. PRINT_vformat has no length limit; the n forms
// write at most size bytes including the NUL and truncate the rest.
char* PRINT_vformat(char* dest, const char* format, va_list ap);
char* PRINT_format(char* dest, const char* format, ...);
char* PRINT_vformatn(char* dest, size_t size, const char* format, va_list ap);
char* PRINT_formatn(char* dest, size_t size, const char* format, ...);
