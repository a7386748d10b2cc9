// The library's MPEG-1/MPEG-2 audio decoder (layers 1, 2 and 3): a decoder
// base holding the frame state, the layer decoders and the synthesis, and two
// frame sources, one reading frames in place from memory and one reading
// them frame by frame from a caller's stream. Output is interleaved signed
// 16-bit PCM. Failures are reported by return values only.
#pragma once
#include <cstdint>
#include <cstring>

// Process-wide switches. gMpegUseMmx selects the 16-bit fixed-point paths
// (1) or the floating-point paths (0); it is set by MpegStartup before any
// decoder exists. gMpegHalfRate makes decoders opened afterwards deliver
// every second output sample.
extern int32_t gMpegUseMmx;
extern int32_t gMpegHalfRate;
void MpegSetHalfRate(int32_t flag);
int32_t MpegGetHalfRate();

// 1 when the processor offers the fixed-point paths' instructions (MMX).
int MpegDetectMmx();
// Sets gMpegUseMmx from MpegDetectMmx. The program calls it once at start.
void MpegStartup();
// 1 when the processor has 256-bit vectors (AVX2). gMpegUseWide starts at
// that; when set, the synthesis and the hybrid filter bank work eight values
// a register, with the same results as four.
int MpegDetectWide();
extern int32_t gMpegUseWide;

// What the layer 1/2 encoder shares with the decoder, so both read the
// same tables. The synthesis window D[i] (i = 0..511) in units of 2^-16.
int MpegSynthesisWindow(int i);
// A layer 2 quantisation class (0..16): levels and bits per code; grouped
// classes carry three samples in one code.
struct SMpegLayer2Class {
    int levels, bits, grouped;
};
SMpegLayer2Class MpegLayer2Class(int cls);
// A layer 2 allocation table: 'A'..'D' (MPEG-1) or 'L' (the lower rates).
// For each sub-band below the limit: the allocation field's width and the
// class of each allocation value from 1 (values up to 2^nbal - 1).
struct SMpegLayer2Table {
    int sblimit;
    int nbal[32];
    int8_t cls[32][15];
};
const SMpegLayer2Table& MpegLayer2Table(char which);
// The table an MPEG-1 layer 2 decoder uses for the rate index (0..2),
// channel count and bit-rate index.
char MpegLayer2Choice(int rateindex, int channels, int bitrateindex);

// The caller's byte source for the stream decoder. Read returns the bytes
// read (fewer at the end); Seek sets the position from the stream's start.
class CMpegInputStream {
public:
    virtual int Read(void* buffer, int count) = 0;
    virtual void Seek(int offset) = 0;

protected:
    ~CMpegInputStream() = default;
};

// The main-data reservoir of layer 3: main-data bytes of the frames in
// arrival order, read bit by bit. Kept as a window of the newest bytes.
struct CMpegBitReservoir {
    static constexpr int kSize = 4096;
    uint8_t ring[kSize + 8]; // +8: the bit cache may look a word ahead
    int64_t written;         // bytes appended since construction
    int64_t bitpos;          // bits read since construction
    CMpegBitReservoir();
};

struct SMpegGranuleInfo {
    int part2_3_length, big_values, global_gain, scalefac_compress;
    int window_switching, block_type, mixed_block, table_select[3], subblock_gain[3];
    int region0_count, region1_count, preflag, scalefac_scale, count1table_select;
};

class CMpegDecoder {
public:
    CMpegDecoder(const CMpegDecoder&) = delete;
    CMpegDecoder& operator=(const CMpegDecoder&) = delete;

    int Close();
    // Up to bytes bytes of interleaved 16-bit PCM; the bytes written. Stops
    // early only when a frame fails (the end of the data, a refused or
    // changed header).
    int Decode(void* buffer, int bytes);

    int SampleRate() const { return samplerate_; }
    int OutputRate() const { return outrate_; }
    int Channels() const { return channels_; }
    int Layer() const { return layer_; }
    int Bitrate() const { return bitrate_; }
    // Output bytes of one decoded frame.
    int FrameBytes() const { return framebytes_; }
    int FramesDecoded() const { return frames_; }
    // The current frame's bytes after its 4-byte header.
    int FrameLength() const { return framelength_; }
    bool IsOpen() const { return open_ != 0; }

protected:
    CMpegDecoder();
    ~CMpegDecoder() = default;

    virtual int ReadNextHeader() = 0;
    virtual int ReadFirstHeader() = 0;

    // Unpacks a header word; 0 when accepted, -1 when refused.
    int ParseHeader(uint32_t word);
    // The steps of Open after the first header has been read.
    int FinishOpen();

    // The frame source's data and the current frame's body (set by
    // ReadNextHeader: a copy of the bytes after the header, zero-padded).
    const uint8_t* data_ = nullptr;
    const uint8_t* frame_ = nullptr; // the body in data_
    int32_t nextbitpos_ = 0;          // memory decoder: the next header, in bits from data_
    int32_t framelength_ = 0;         // bytes after the 4-byte header
    uint8_t open_ = 0;
    uint8_t protection_ = 1, layer_ = 0, id_ = 1, lsf_ = 0, bitrateindex_ = 0, rateindex_ = 0, padding_ = 0;
    uint8_t mode_ = 0, modeext_ = 0, sfbindex_ = 0, granules_ = 2;
    int32_t channels_ = 0, bitrate_ = 0, samplerate_ = 0, outrate_ = 0;
    // What the first header fixed; later frames must match.
    uint8_t firstlayer_ = 0, firstid_ = 0, firstrate_ = 0;
    int32_t firstchannels_ = 0;
    int32_t framebytes_ = 0;

private:
    int DecodeFrame(int16_t* out);

    // The next n (1..32) bits of the body, most significant first; bits past
    // its end read as zeros.
    uint32_t GetBits(int n) {
        uint32_t v = 0;
        if (bitpos_ < endbit_) {
            uint64_t w;
            std::memcpy(&w, body_ + (bitpos_ >> 3), 8);
            w = __builtin_bswap64(w) << (bitpos_ & 7);
            v = (uint32_t)(w >> (64 - n));
        }
        bitpos_ += n;
        return v;
    }
    int32_t bitpos_ = 0; // bits from the body's start
    int32_t endbit_ = 0;
    uint8_t body_[2048 + 16];
    void Synthesise(int16_t* out, const float* rows);
    void SynthesiseFixed(int16_t* out, const int16_t* rows);
    void ClearHistory();
    int DecodeLayer1(int16_t* out);
    int DecodeLayer2(int16_t* out);
    int DecodeLayer3(int16_t* out);

    // Synthesis history: per channel 16 slots of 64 matrixed values, one slot
    // per call, the newest at ring_.
    union {
        float f[2][16][64];
        int16_t i[2][16][64];
    } hist_;
    uint8_t ring_ = 0;
    int32_t stepvalues_ = 0; // output values per synthesis step
    int16_t pcm_[1152 * 2];
    int32_t delivered_ = 0, frames_ = 0;
    int32_t halfrate_ = 0;

    // Layer 3 state.
    CMpegBitReservoir res_;
    int64_t framestart_ = 0; // main-data bytes appended before the current frame
    float overlap_[2][576];
    int16_t codedcount_[2];
    int main_data_begin_ = 0, scfsi_[2] = {0, 0};
    SMpegGranuleInfo gi_[2][2];
    uint8_t scalefac_l_[2][23];
    uint8_t scalefac_s_[2][13][3];
    int sblimit_ = 0;
};

class CMpegMemoryDecoder final : public CMpegDecoder {
public:
    CMpegMemoryDecoder() = default;
    ~CMpegMemoryDecoder() { Close(); }
    // The data must begin with a frame header; size bytes of it are read at
    // most. 0, or -1 when the first header is refused.
    int Open(const void* data, int size);
    // Continues at a byte offset into the data.
    void Seek(int offset) { nextbitpos_ = offset * 8; }

private:
    int ReadNextHeader() override;
    int ReadFirstHeader() override;
    int32_t size_ = 0;
};

class CMpegStreamDecoder final : public CMpegDecoder {
public:
    CMpegStreamDecoder() = default;
    ~CMpegStreamDecoder() { Close(); }
    // Reads at most size bytes of the stream (from its start). 0 or -1.
    int Open(CMpegInputStream* stream, int size);
    void Seek(int offset);

private:
    int ReadNextHeader() override;
    int ReadFirstHeader() override;
    CMpegInputStream* stream_ = nullptr;
    int32_t size_ = 0, consumed_ = 0;
    uint8_t buffer_[2048];
};
