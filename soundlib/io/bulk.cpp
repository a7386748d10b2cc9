// Large reads past the stream's read-ahead buffer.
#include <algorithm>
#include <cstring>

#include "soundlib/io/io.h"

int64_t SONDROI_readbulk(FSTREAM* s, void* destination, int64_t n) {
    if (!s || n <= 0) return 0;
    if (n < 4 * FSTREAM_BUFFER || s->console || s->writemode)
        return n > 0x7FFFFFFF ? 0 : FSTREAM_read(s, destination, (int)n);
    auto* d = static_cast<uint8_t*>(destination);
    // What the buffer holds first; the file stands just after it.
    int64_t done = std::min<int64_t>(n, s->endoffset - s->readoffset);
    if (done > 0) {
        std::memcpy(d, s->buffer + s->readoffset, (size_t)done);
        s->readoffset += (int32_t)done;
        s->position += done;
    }
    if (done == n) return n;
    const int64_t want = std::min(n - done, s->size - s->position);
    const size_t got = want > 0 ? std::fread(d + done, 1, (size_t)want, s->file) : 0;
    s->position += (int64_t)got;
    // The buffer no longer lies before the position: emptied, so that a
    // seek back does not take it for the bytes there.
    s->readoffset = s->endoffset = 0;
    return done + (int64_t)got;
}
