// Buffered byte streams over the C library's files, for the image and sound
// conversion libraries: a 4096-byte read-ahead of their own, 64-bit
// positions and sizes, and integers of 1 to 4 bytes in either byte order.
// The name "con:" stands for the console (standard input for reading,
// standard output for writing).
#pragma once
#include <cstdint>
#include <cstdio>

constexpr int FSTREAM_BUFFER = 4096;

struct FSTREAM {
    FILE* file;
    int32_t reserved;
    int64_t position;
    int64_t size;       // reading: measured at opening; writing: the furthest position written
    int32_t readoffset; // next unread byte in the buffer
    int32_t endoffset;  // end of the buffered bytes
    int32_t writemode;
    int32_t console; // the console: not closed, and read without a known size
    uint8_t buffer[FSTREAM_BUFFER];
};

// Null when the file cannot be opened or the record cannot be had.
FSTREAM* FSTREAM_openread(const char* name);
FSTREAM* FSTREAM_openwrite(const char* name);
// 1 when the file closed and the record was freed (null: 1).
int FSTREAM_close(FSTREAM* stream);
// The bytes copied: fewer at the end of the data, 0 when nothing is left.
int FSTREAM_read(FSTREAM* stream, void* destination, int length);
// The bytes the file accepted.
int FSTREAM_write(FSTREAM* stream, const void* source, int length);
// 1 when the position (low and high halves) was reached; a position before
// the start or (reading) past the end is clamped to it and gives 0.
int FSTREAM_seek(FSTREAM* stream, uint32_t low, int32_t high);
int64_t FSTREAM_size(FSTREAM* stream);
int64_t FSTREAM_tell(FSTREAM* stream);

// n of 1 to 4 bytes: below 1 none is used, above 4 only 4.
uint32_t FSTREAM_getbigendian(const void* bytes, int n);
uint32_t FSTREAM_getlittleendian(const void* bytes, int n);
// Stores the value's low n bytes; returns the byte after them.
void* FSTREAM_putbigendian(void* bytes, uint32_t value, int n);
void* FSTREAM_putlittleendian(void* bytes, uint32_t value, int n);
