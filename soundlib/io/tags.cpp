// The tagged header fields of the container formats.
#include "soundlib/io/io.h"

namespace {

// The buffer has room for tag, length and four value bytes, so n must stay within 0..4; both
// callers see to that.
void puttagbytes(FSTREAM* stream, int tag, int32_t value, int n) {
    uint8_t b[6] = {(uint8_t)tag, (uint8_t)n};
    FSTREAM_putbigendian(b + 2, (uint32_t)value, n);
    FSTREAM_write(stream, b, 2 + n);
}

} // namespace

int SONDROI_puttag(FSTREAM* stream, int tag, int32_t defaultvalue, int32_t value) {
    if (value == defaultvalue) return 0;
    // The width is chosen for a signed value: 127 fits one byte, 200 needs two. Zero is written as
    // length 0 with no value bytes, which differs from writing nothing for the default.
    int n = 4;
    if (value == 0) n = 0;
    else if (value >= -128 && value <= 127) n = 1;
    else if (value >= -32768 && value <= 32767) n = 2;
    else if (value >= -8388608 && value <= 8388352) n = 3;
    puttagbytes(stream, tag, value, n);
    return 0;
}

int SONDROI_puttagn(FSTREAM* stream, int tag, int32_t defaultvalue, int32_t value, int n) {
    if (value == defaultvalue) return 0;
    if (n < 0) n = 0;
    if (n > 4) n = 4;
    puttagbytes(stream, tag, value, n);
    return 0;
}

int SONDROI_puttagdata(FSTREAM* stream, int tag, const void* block, int32_t length) {
    if (!block || length <= 0) return 0;
    uint8_t b[6] = {(uint8_t)tag};
    int n = 2;
    // 255 in the length byte marks the long form, so a block of exactly 255 bytes already needs
    // it: 255, then 0, 0, 0, 255.
    if (length <= 254) {
        b[1] = (uint8_t)length;
    } else {
        b[1] = 255;
        FSTREAM_putbigendian(b + 2, (uint32_t)length, 4);
        n = 6;
    }
    FSTREAM_write(stream, b, n);
    FSTREAM_write(stream, block, length);
    return 0;
}

int SONDROI_putbyte(FSTREAM* stream, int byte) {
    uint8_t b = (uint8_t)byte;
    FSTREAM_write(stream, &b, 1);
    return 0;
}
