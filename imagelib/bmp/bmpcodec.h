// The BMP codec, written once over a byte source and sink that are either a
// stream (a file with its 14-byte file header) or a block of memory (a
// device-independent bitmap that starts at its information header, as the
// clipboard holds it).
#pragma once
#include <cstddef>
#include <cstdint>

#include "imagelib/paldo/paldo.h"

namespace bmp {

struct Source {
    FSTREAM* stream = nullptr;
    const uint8_t* data = nullptr; // memory: never read past size
    size_t size = 0;
    size_t pos = 0;

    int read(void* to, int n);
    bool seek(uint32_t offset);
    // The information header's offset: 14 in a file, 0 in memory.
    uint32_t base() const { return stream ? 14u : 0u; }
};

struct Sink {
    FSTREAM* stream = nullptr;
    uint8_t* data = nullptr; // memory: never written past room
    size_t room = 0;
    size_t pos = 0;

    int write(const void* from, int n);
};

// The description of the image, or null for a header that cannot be read or
// describes an image this codec cannot decode.
PALDOINFO* info(Source& src, uint32_t id);
// 1 when every row was decoded; the description must match the file's.
int read(Source& src, const PALDOINFO* info, void* pixels, int pitch);
// The file with its 14-byte file header; returns the byte count of the last
// write, 0 when a write fails.
int write(Sink& sink, const PALDOINFO* info, const void* pixels, int pitch);

} // namespace bmp
