// The output sink and the I/O-processor channel header.
#include <cstring>

#include "soundlib/io/io.h"

// In memory there is no bounds check: the caller provides room for everything written. A count of
// 0 or less leaves the cursor alone and is returned as it is.
int SONDROI_sinkwrite(SSINK* sink, const void* bytes, int count) {
    if (sink->stream) return FSTREAM_write(sink->stream, bytes, count);
    if (count > 0) {
        std::memcpy(sink->cursor, bytes, (size_t)count);
        sink->cursor += count;
    }
    return count;
}

int SONDROI_sinkalign(SSINK* sink) {
    static const uint8_t zeros[4] = {};
    uint64_t at = sink->stream ? (uint64_t)FSTREAM_tell(sink->stream) : (uint64_t)(uintptr_t)sink->cursor;
    // The outer mask turns 4 into 0 for an aligned position: 5 gives 3 zero bytes, 8 gives none.
    int n = (int)((4 - (at & 3)) & 3);
    if (n) SONDROI_sinkwrite(sink, zeros, n);
    return n;
}

// Writes no padding itself, while the skipping routine rounds up first; a writer therefore aligns
// the sink before calling this.
int SONDROI_putiopheader(SSINK* sink, const SSOUND* track) {
    if (!(track->playloc & SONDRO_PLAYLOC_IOPCPU)) return 0;
    uint8_t h[SONDRO_IOPHEADERSIZE] = {0, track->samplerep, 0, 0};
    FSTREAM_putlittleendian(h + 4, (uint32_t)track->loopstart, 4);
    FSTREAM_putlittleendian(h + 8, (uint32_t)track->loopend, 4);
    FSTREAM_putlittleendian(h + 12, (uint32_t)track->numframes, 4);
    SONDROI_sinkwrite(sink, h, sizeof h);
    return SONDRO_IOPHEADERSIZE;
}

int SONDROI_skipiopheader(FSTREAM* stream, const SSOUND* track) {
    if (!(track->playloc & SONDRO_PLAYLOC_IOPCPU)) return 1;
    // Rounds up, then passes the header: position 13 becomes 16, then 32.
    int64_t at = (FSTREAM_tell(stream) + 3) & ~(int64_t)3;
    at += SONDRO_IOPHEADERSIZE;
    return FSTREAM_seek(stream, (uint32_t)at, (int32_t)(at >> 32)) ? 1 : 0;
}
