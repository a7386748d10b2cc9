// The image library's shared records and module tables.
//
// Every format module is a table of nine entry points with one calling
// convention. The records that cross the module boundary are laid out byte
// for byte as the library publishes them (checked by the tests); the handle
// alone holds pointers, so its stream and module words are pointer-sized.
// Pixels: 8-bit images hold one palette index per byte, 32-bit images the
// bytes blue, green, red, alpha; rows run top down, a caller-given pitch apart.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>

#include "sys/fstream/fstream.h"

// Four-character codes: the first character in the most significant byte.
constexpr uint32_t PALDO_code(const char* s) {
    uint32_t v = 0;
    for (int i = 0; s[i]; ++i) v = (v << 8) | uint8_t(s[i]);
    return v;
}

constexpr int PALDO_VERSION = 322;
constexpr int PALDO_ABOUTSIZE = 224;
constexpr int PALDO_INFOSIZE = 10384;
constexpr int PALDO_HANDLESIZE = 24; // the size word the handle carries
constexpr int PALDO_MAXCOLOURS = 256;
constexpr int PALDO_MAXPOINTS = 1024;

struct PALDOABOUT {
    uint32_t id;
    int32_t size;
    int32_t version;
    uint32_t caps;
    int32_t reserved;
    int32_t limit;
    int32_t quality;
    uint32_t types[8];
    char extensions[8][8];
    char author[32];
    char versiontext[8];
    char shortid[8];
    char shortname[16];
    char longname[36];
};
static_assert(sizeof(PALDOABOUT) == PALDO_ABOUTSIZE);

struct PALDOINFO {
    uint32_t id;
    int32_t size;
    int32_t version;
    int32_t frame;
    int32_t width;
    int32_t height;
    int32_t depth;    // delivered: 8 or 32
    int32_t srcdepth; // bits per pixel in the file
    int32_t reserved;
    int32_t numcolours;
    uint8_t palette[256][4]; // blue, green, red, alpha
    int32_t subtype;
    int32_t compression;
    int32_t quality;
    int32_t own;
    int32_t alphabits;
    int32_t redbits;
    int32_t greenbits;
    int32_t bluebits;
    int32_t centrex;
    int32_t centrey;
    int32_t posx;
    int32_t posy;
    int32_t numpoints;
    char name[32];
    char comment[1024];
    int32_t points[PALDO_MAXPOINTS][2];
    float dpi;
    uint8_t reserved2[16];
};
static_assert(sizeof(PALDOINFO) == PALDO_INFOSIZE);

struct PALDOHANDLE {
    uint32_t id;
    int32_t size;
    int32_t count;   // images in the file (read) or announced (write)
    int32_t written; // images written so far
    FSTREAM* stream;
    void* module; // the module's own state
};

struct PALDOMODULE {
    PALDOABOUT* (*about)();
    int (*is)(FSTREAM* stream);
    int (*open)(PALDOHANDLE** handle, FSTREAM* stream, int, int);
    PALDOINFO* (*info)(PALDOHANDLE* handle, int frame);
    int (*read)(PALDOHANDLE* handle, const PALDOINFO* info, void* pixels, int pitch);
    int (*close)(PALDOHANDLE* handle);
    int (*wopen)(PALDOHANDLE** handle, FSTREAM* stream, int, int count);
    int (*write)(PALDOHANDLE* handle, const PALDOINFO* info, const void* pixels, int pitch);
    int (*wclose)(PALDOHANDLE* handle);
};

extern const PALDOMODULE PALDO_nilmodule;
extern const PALDOMODULE PALDO_bmpmodule;
extern const PALDOMODULE PALDO_clipmodule;
extern const PALDOMODULE PALDO_pngmodule;
extern const PALDOMODULE PALDO_jpegmodule;

// Shared entries: frees a handle (0 for a null one); a zeroed write handle
// holding the stream (0 when memory runs out).
int PALDO_close(PALDOHANDLE* handle);
int PALDO_wopen(PALDOHANDLE** handle, FSTREAM* stream, int, int count);

// Helpers the modules share.
namespace paldo {

struct AboutText {
    uint32_t id;
    uint32_t caps;
    int limit;
    int quality;
    uint32_t types[8];
    const char* extensions[8];
    const char* version;
    const char* shortid;
    const char* shortname;
    const char* longname;
};
PALDOABOUT* make_about(const AboutText& text);

// A zeroed description of the common size with id, size and version set.
PALDOINFO* new_info(uint32_t id, size_t size = PALDO_INFOSIZE);
// A read handle of the module (id, size 24, one image, the stream).
PALDOHANDLE* new_handle(uint32_t id, FSTREAM* stream, int count = 1);
// Copies text into a fixed field, always terminated and zero-padded.
void put_text(char* field, size_t room, const char* text);
// The caller's palette count held to the palette's room.
int colours(const PALDOINFO* info);
// True when width x height items of unit bytes each take at most limit
// bytes; compared by division, so that no product can overflow.
constexpr bool fits(uint64_t width, uint64_t height, uint64_t unit, uint64_t limit = INT_MAX) {
    return width > 0 && height > 0 && unit > 0 && width <= limit / unit && height <= limit / unit / width;
}

} // namespace paldo
