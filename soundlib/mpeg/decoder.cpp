// Frame headers, opening and the decode loop of the MPEG audio decoder.
#include <cstring>

#include "soundlib/mpeg/mpeg.h"

// Decodes MPEG audio frames, held in memory or pulled from a stream, into 16-bit PCM. Open parses
// the first header as a probe and FinishOpen derives the frame sizes from it and resets the state;
// the first frame is then read again as ordinary data. Decode asks DecodeFrame for one frame at a
// time, which gets header and body through the ReadNextHeader of the memory or stream decoder and
// passes them to the routine for the layer. PCM that does not fit the caller's buffer waits in
// pcm_ for the next call.
int32_t gMpegHalfRate = 0;

// Set this before Open: FinishOpen takes it over for the frame sizes, and later changes do not
// resize an open decoder.
void MpegSetHalfRate(int32_t flag) { gMpegHalfRate = flag; }
int32_t MpegGetHalfRate() { return gMpegHalfRate; }

namespace {

// Indexed by the header's rate code plus 3 for the low sampling rates, so code 0 means 44100 or
// 22050.
const int32_t kRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// kbit/s by [lsf][layer - 1][index]; MPEG-2 layers 2 and 3 share a row.
const int16_t kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

} // namespace

CMpegBitReservoir::CMpegBitReservoir() : written(0), bitpos(0) {
    // Cleared, so that a stream cut in the middle decodes alike every time.
    std::memset(ring, 0, sizeof ring);
}

CMpegDecoder::CMpegDecoder() {
    std::memset(&hist_, 0, sizeof hist_);
    std::memset(overlap_, 0, sizeof overlap_);
    std::memset(gi_, 0, sizeof gi_);
    std::memset(scalefac_l_, 0, sizeof scalefac_l_);
    std::memset(scalefac_s_, 0, sizeof scalefac_s_);
    codedcount_[0] = codedcount_[1] = 576;
}

int CMpegDecoder::ParseHeader(uint32_t word) {
    // All twelve sync bits must be set. MPEG 2.5 clears the last of them, so its frames are
    // refused here.
    if ((word >> 20) != 0xFFF) return -1;
    int layercode = (word >> 17) & 3, rate = (word >> 10) & 3, index = (word >> 12) & 15;
    // Reserved codes are refused like free format: layer 00, bitrate index
    // 15 and sampling-rate code 3 have no meaning.
    if (layercode == 0 || rate == 3 || index == 15) return -1;
    // The code counts backwards: 3 is layer 1 and 1 is layer 3. As an example, 0xFFFB9064 is
    // MPEG-1 layer 3 without CRC, bitrate index 9 (128 kbit/s), 44100 Hz, two channels.
    layer_ = (uint8_t)(4 - layercode);
    id_ = (word >> 19) & 1;
    protection_ = (word >> 16) & 1;
    bitrateindex_ = (uint8_t)index;
    padding_ = (word >> 9) & 1;
    mode_ = (word >> 6) & 3;
    modeext_ = (word >> 4) & 3;
    lsf_ = id_ ? 0 : 1;
    rateindex_ = (uint8_t)(rate + 3 * lsf_);
    sfbindex_ = (uint8_t)(id_ ? rate + 3 : rate);
    channels_ = mode_ == 3 ? 1 : 2;
    samplerate_ = kRates[rateindex_];
    outrate_ = gMpegHalfRate ? samplerate_ / 2 : samplerate_;
    // The fields above are already stored at this point, so a refused free-format header still
    // changes the decoder's members.
    if (index == 0) return -1; // free format
    bitrate_ = kBitrates[lsf_][layer_ - 1][index];
    if (layer_ == 1) {
        // Layer 1 counts in slots of four bytes, so rounding down and padding come before the
        // multiplication. 384 kbit/s at 44100 Hz gives 104 slots, or 412 bytes after the 4-byte
        // header; padding makes it 416.
        framelength_ = (12000 * bitrate_ / samplerate_ + padding_) * 4 - 4;
    } else {
        int n = 144000 * bitrate_ / samplerate_;
        // These frames hold 576 samples instead of 1152, hence half the bytes: 64 kbit/s at 22050
        // Hz gives 417, halved to 208, and a body of 204.
        if (layer_ == 3 && lsf_) n >>= 1;
        framelength_ = n + padding_ - 4;
    }
    return 0;
}

int CMpegDecoder::FinishOpen() {
    ClearHistory();
    halfrate_ = gMpegHalfRate ? 1 : 0;
    ring_ = 1;
    int samples = layer_ == 1 ? 384 : (layer_ == 3 && lsf_) ? 576 : 1152;
    // Bytes of PCM per frame: 1152 stereo samples make 4608, or 2304 at half rate.
    framebytes_ = samples * channels_ * 2;
    if (halfrate_) framebytes_ /= 2;
    stepvalues_ = (halfrate_ ? 16 : 32) * channels_;
    // Frame start and read position both move to the reservoir's write position, so reading
    // resumes where the new stream's bytes will go.
    framestart_ = res_.written;
    res_.bitpos = res_.written * 8;
    granules_ = lsf_ ? 1 : 2;
    codedcount_[0] = codedcount_[1] = 576;
    std::memset(overlap_, 0, sizeof overlap_);
    std::memset(scalefac_l_, 0, sizeof scalefac_l_);
    std::memset(scalefac_s_, 0, sizeof scalefac_s_);
    // Equal to framebytes_ means that pcm_ holds nothing undelivered, so the first Decode has to
    // decode a frame.
    delivered_ = framebytes_;
    bitpos_ = nextbitpos_ = endbit_ = 0;
    frames_ = 0;
    // DecodeFrame compares each later header with these four values.
    firstlayer_ = layer_;
    firstid_ = id_;
    firstrate_ = rateindex_;
    firstchannels_ = channels_;
    return 0;
}

int CMpegDecoder::Close() {
    // Only the flag changes. The data or stream belongs to the caller and is not released.
    open_ = 0;
    return 0;
}

int CMpegDecoder::DecodeFrame(int16_t* out) {
    if (ReadNextHeader() != 0) return -1;
    // The body into its own zero-padded buffer: the bit reader may look a
    // word ahead, and a body that promises more than it holds reads zeros.
    if (framelength_ < 0 || framelength_ > 2048) return -1;
    std::memcpy(body_, frame_, framelength_);
    std::memset(body_ + framelength_, 0, 16);
    bitpos_ = 0;
    endbit_ = framelength_ * 8;
    // The stream keeps the layer, rate and channels of its first frame.
    if (layer_ != firstlayer_ || id_ != firstid_ || rateindex_ != firstrate_ || channels_ != firstchannels_)
        return -1;
    // A clear protection bit means that a 16-bit CRC stands between the header and the rest of the
    // frame.
    if (!protection_) bitpos_ += 16; // the CRC word is not checked
    switch (layer_) {
    case 3: return DecodeLayer3(out);
    case 2: return DecodeLayer2(out);
    default: return DecodeLayer1(out);
    }
}

int CMpegDecoder::Decode(void* buffer, int bytes) {
    // A failed Open leaves open_ set but framebytes_ at 0, so this test covers that case too.
    if (!open_ || framebytes_ <= 0 || bytes <= 0) return 0;
    uint8_t* dst = (uint8_t*)buffer;
    int written = 0;
    while (written < bytes) {
        int rest = bytes - written;
        // Whole frames go straight into the caller's buffer when nothing is pending, a full frame
        // fits and the address is even, as int16_t needs. Asked for 10000 bytes at 4608 per frame,
        // two frames go direct; the third goes through pcm_, gives 784 bytes and leaves 3824 for
        // the next call.
        if (delivered_ == framebytes_ && rest >= framebytes_ && ((uintptr_t)(dst + written) & 1) == 0) {
            if (DecodeFrame((int16_t*)(dst + written)) != 0) break;
            frames_++;
            written += framebytes_;
            continue;
        }
        if (delivered_ >= framebytes_) {
            // Failure ends the loop with the bytes written so far, so the end of the data and a
            // damaged frame look the same to the caller. delivered_ is reset only after success,
            // so stale PCM is not handed out.
            if (DecodeFrame(pcm_) != 0) break;
            delivered_ = 0;
            frames_++;
        }
        int n = framebytes_ - delivered_;
        if (n > rest) n = rest;
        std::memcpy(dst + written, (const uint8_t*)pcm_ + delivered_, n);
        delivered_ += n;
        written += n;
    }
    return written;
}

// Memory decoder.

int CMpegMemoryDecoder::ReadFirstHeader() {
    if (size_ < 4) return -1;
    const uint8_t* p = data_;
    return ParseHeader((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]);
}

int CMpegMemoryDecoder::ReadNextHeader() {
    int64_t at = nextbitpos_ >> 3;
    // The normal end of the data is also found here, when fewer than four bytes remain for a
    // header.
    if (at < 0 || at + 4 > size_) return -1;
    const uint8_t* p = data_ + at;
    if (ParseHeader((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]) != 0) return -1;
    // A frame that would pass the end of the data fails: only whole frames
    // decode.
    if (at + 4 + framelength_ > size_) return -1;
    // Points into the caller's memory, which must therefore stay valid until decoding ends.
    frame_ = data_ + at + 4;
    nextbitpos_ = (int32_t)(at + 4 + framelength_) * 8;
    return 0;
}

int CMpegMemoryDecoder::Open(const void* data, int size) {
    if (open_) Close();
    open_ = 1;
    data_ = (const uint8_t*)data;
    // Null data counts as empty, so the first header read fails and Open returns -1.
    size_ = data ? size : 0;
    framebytes_ = 0;
    if (ReadFirstHeader() != 0) return -1;
    return FinishOpen();
}

// Stream decoder.

int CMpegStreamDecoder::ReadFirstHeader() {
    uint8_t p[4];
    if (size_ < 4 || stream_->Read(p, 4) != 4) return -1;
    return ParseHeader((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]);
}

int CMpegStreamDecoder::ReadNextHeader() {
    uint8_t p[4];
    if (consumed_ + 4 > size_ || stream_->Read(p, 4) != 4) return -1;
    consumed_ += 4;
    if (ParseHeader((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]) != 0) return -1;
    // The longest body that ParseHeader can produce is 1725 bytes (layer 2, 384 kbit/s at 32000
    // Hz, padded), so the 2048 limit turns no valid frame away.
    if (framelength_ < 0 || framelength_ > 2048 || consumed_ + framelength_ > size_) return -1;
    // A short read is a failure, so a partial body is not decoded.
    if (stream_->Read(buffer_, framelength_) != framelength_) return -1;
    consumed_ += framelength_;
    frame_ = buffer_;
    return 0;
}

int CMpegStreamDecoder::Open(CMpegInputStream* stream, int size) {
    if (open_) Close();
    open_ = 1;
    stream_ = stream;
    data_ = frame_ = buffer_;
    size_ = stream ? size : 0;
    consumed_ = 0;
    framebytes_ = 0;
    if (!stream || ReadFirstHeader() != 0) return -1;
    FinishOpen();
    // The probe took four bytes from the stream without adding them to consumed_. Rewinding brings
    // the two back in step, and ReadNextHeader then reads the same header as the first frame.
    stream_->Seek(0);
    return 0;
}

void CMpegStreamDecoder::Seek(int offset) {
    if (stream_) stream_->Seek(offset);
    // consumed_ must follow the stream, because the end of the data is judged from it. The offset
    // has to be that of a frame header, since ReadNextHeader does not search for the next sync.
    consumed_ = offset;
}
