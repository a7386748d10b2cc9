// Between the shape modules: the packed-data side of shapes.
#pragma once
#include <cstddef>

struct SHAPE;

namespace shpint {

// The unpacked size of a packed block of length bytes; 0 when not packed.
long packedsize(const void* data, size_t length);
// Unpacks a whole packed block; the unpacked size or -1.
long unpackbuf(const void* data, size_t length, void* out, size_t capacity);
// Checks the packed data of a shape whose data may use avail bytes after its
// header (every mip level included): the unpacked size of level 0, or -1 when
// the data do not unpack within those bytes.
long checkpacked(const SHAPE* shape, size_t avail);

} // namespace shpint
