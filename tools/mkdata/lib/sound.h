// Sound data of the data builder: tag-length-value headers, audio streams of
// chunks ('SCHl', 'SCCl', 'SCDl', 'SCEl') and sample banks ('BNKl').
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkdata {

using Bytes = std::vector<uint8_t>;

// A tag-length-value list: values big-endian in the fewest bytes that hold
// them (1 to 4), or raw payloads. long_lengths writes every length as 255 and
// a 4-byte big-endian length.
class SoundTags {
  public:
    explicit SoundTags(bool long_lengths = false) : long_(long_lengths) {}
    SoundTags& value(int tag, int64_t v);
    SoundTags& payload(int tag, const Bytes& bytes);
    SoundTags& pad(int count = 1);   // 252 fillers
    SoundTags& next_zone();          // 254
    Bytes finish() const;            // the list and its 255
    // Where the next tag's payload will start, from the list's start (for
    // self-relative offsets): the tag byte and the length field come first.
    size_t payload_at(uint32_t length) const;
    const Bytes& bytes() const { return out_; }

  private:
    bool long_;
    Bytes out_;
};

// One chunk: the tag, the size of the whole chunk, the body.
Bytes snd_chunk(const char* tag, const Bytes& body);
// 'SCHl' body: "PT", the platform byte, the flags byte (bit 1: four more bytes).
Bytes snd_header_chunk(const SoundTags& tags, int platform = 0, int flags = 0);
Bytes snd_count_chunk(uint32_t chunks);
// 'SCDl': the frame count, one offset per channel (from the first byte after
// the offsets), the channels' data, zero padding to a multiple of 4.
Bytes snd_data_chunk(uint32_t frames, const std::vector<Bytes>& channels);
Bytes snd_end_chunk();

// 16-bit little-endian PCM of samples.
Bytes pcm16(const std::vector<int16_t>& samples);

struct PcmStreamOptions {
    int rate = 22050;
    int frames_per_chunk = 2048;
    bool count_chunk = true;
    std::vector<std::pair<int, int64_t>> extra; // further header tags
};

// A whole PCM16 stream (codec 7) of one to four channels of equal length.
Bytes snd_pcm_stream(const std::vector<std::vector<int16_t>>& channels, const PcmStreamOptions& options = {});

// A sample bank. Each zone gives its tags (without the data offsets) and the
// data of each channel; the writer places the data and adds tags 136, 137,
// 148 and 149.
struct BankZone {
    std::vector<std::pair<int, int64_t>> tags;
    std::vector<std::pair<int, Bytes>> payloads;
    std::vector<Bytes> channels;
};
struct BankSample {
    std::vector<BankZone> zones; // empty: no sample (a zero offset)
};
struct BankOptions {
    bool long_lengths = false;
    int padding = 0; // fillers before every zone
};
Bytes sample_bank(const std::vector<BankSample>& samples, const BankOptions& options = {});

}  // namespace mkdata

namespace mkdata {

// QVXA ADPCM: 15-byte blocks of 28 samples; per block the filter and shift
// of least squared error, predicting from the decoder's own output. h1 and
// h2 carry the history (most recent first) in and out.
Bytes qvxa_encode(const std::vector<int16_t>& samples, float* h1 = nullptr, float* h2 = nullptr);

}  // namespace mkdata

namespace mkdata {

// A time-stretch table for segments of 2h frames: per segment the splice lag
// R = h + t (t in 0..h) where the signal best matches itself R frames on.
Bytes stretch_table(const std::vector<int16_t>& samples, int h);

}  // namespace mkdata

namespace mkdata {

// Tenvox test vectors: the fields are given, nothing is analysed.
struct TenvoxSubframe {
    int lag = 0, pitchgain = 0, gain = 0, grid = 0, quiet = 1;
    std::vector<int> values; // 54 (reduced layout) or 108 (full)
};
struct TenvoxFrame {
    int k[12] = {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}; // table indexes (all 0.0)
    TenvoxSubframe sub[4];
};
class TenvoxWriter {
  public:
    // threshold t = 32 - tcode; gain base (bcode + 1) x 8; ratio 1.04 + rcode / 1000.
    void header(int flag, int tcode, int bcode, int rcode);
    void frame(const TenvoxFrame& f, int threshold, bool fullband = false);
    void bits(uint32_t value, int count); // least significant first
    void code(const char* stream_order);  // '0'/'1' in stream order
    Bytes bytes() const;

  private:
    std::vector<uint8_t> bits_;
};

}  // namespace mkdata

namespace mkdata {

// A QVXA stream (codec 10) of one to four channels: each data chunk's
// channel starts with its two history samples, then the blocks.
Bytes snd_qvxa_stream(const std::vector<std::vector<int16_t>>& channels, int rate = 22050, int frames_per_chunk = 2016);

// Room-effect data: three stage counts, the decay, then per filter
// {delay ms, all-pass g, damping x} in data order.
struct FxFilter {
    int ms, g, x;
};
Bytes effect_data(const std::vector<FxFilter>& stage0, const std::vector<FxFilter>& stage1,
                  const std::vector<FxFilter>& stage2, int decay);

}  // namespace mkdata

namespace mkdata {

// Sound modules (.vsk) and banks (.abk), from a description in code.
// Node links name the destination by node index and input number.
struct VskLink {
    int node, input;
};
struct VskNode {
    uint32_t id = 0;
    int type = 1;
    int inputs = 0;
    std::vector<int32_t> params;            // words from byte 12
    std::vector<std::vector<VskLink>> outs; // one list per output
    Bytes table;                            // placed in the bank; its offset goes to
    int tableparam = -1;                    // the parameter at this byte (12, 16, 20)
    std::vector<uint16_t> samples;          // sample player: the sample list
};
struct VskObject {
    uint16_t id = 0;
    int16_t maxinstances = 1;
    int16_t mode = 1;
    uint32_t owner = 0;
    std::vector<VskNode> nodes;
};
// A streamed sample: the stream from start (and, looped, from loop on for
// ever) in the bank's stream file, offsets from the bank's base offset.
struct AbkStreamed {
    uint16_t threshold = 0; // ms buffered before it starts
    uint8_t priority = 50;
    bool looped = false;
    uint32_t start = 0, loop = 0;
};
struct AbkDesc {
    int version = 8;
    uint16_t id = 1;
    std::vector<VskObject> objects;
    Bytes samplebank;                  // empty: none
    std::vector<AbkStreamed> streamed; // version 5 and later; references 0xC000 + index
};
// Bytes of a node of each type in the image (12 for a type that has none).
int vsk_nodesize(int type);
Bytes abk_bank(const AbkDesc& desc);

struct VskTarget {
    int32_t min, max;
    uint16_t bank, object;
    uint32_t node;
};
struct VskAction {
    uint16_t bank, object;
    uint32_t node;
};
struct VskEvent {
    std::vector<std::vector<int32_t>> params; // per parameter: target numbers
    std::vector<int32_t> start, update, stop; // action numbers
};
struct VskModuleDesc {
    std::vector<VskTarget> targets;
    std::vector<VskAction> actions;
    std::vector<VskEvent> events;
    std::vector<std::vector<int32_t>> variables; // per variable: target numbers
};
Bytes vsk_module(const VskModuleDesc& desc);

}  // namespace mkdata
