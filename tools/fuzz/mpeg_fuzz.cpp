// libFuzzer target for the MPEG audio decoder.
//
// Byte 0 chooses the number path, half rate and the request size; the rest
// is the compressed data, copied into a buffer of its exact size so that any
// read past it is seen by the address sanitizer. The memory decoder and the
// stream decoder each decode until they stop.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "soundlib/mpeg/mpeg.h"

namespace {

struct BytesStream final : CMpegInputStream {
    const uint8_t* data;
    size_t size, pos = 0;
    BytesStream(const uint8_t* d, size_t n) : data(d), size(n) {}
    int Read(void* buffer, int count) override {
        size_t n = pos < size ? size - pos : 0;
        if ((size_t)count < n) n = (size_t)count;
        if (n) std::memcpy(buffer, data + pos, n);
        pos += n;
        return (int)n;
    }
    void Seek(int offset) override { pos = (size_t)offset; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1) return 0;
    const int choice = input[0];
    const size_t n = size - 1;
    std::unique_ptr<uint8_t[]> data(new uint8_t[n ? n : 1]);
    if (n) std::memcpy(data.get(), input + 1, n);
    gMpegUseMmx = choice & 1;
    MpegSetHalfRate((choice >> 1) & 1);
    static const int kRequests[4] = {100, 4608, 1536, 7};
    const int request = kRequests[(choice >> 2) & 3];
    std::vector<uint8_t> out(request);

    CMpegMemoryDecoder mem;
    if (mem.Open(data.get(), (int)n) == 0)
        while (mem.Decode(out.data(), request) == request) {
        }
    BytesStream s(data.get(), n);
    CMpegStreamDecoder stream;
    if (stream.Open(&s, (int)n) == 0)
        while (stream.Decode(out.data(), request) == request) {
        }
    return 0;
}
