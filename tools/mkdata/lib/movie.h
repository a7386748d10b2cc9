// The movie writer of the data builder: an encoder for the movie frame format
// (key frames of coded blocks, delta frames of block copies with motion and a
// brightness offset), the video chunks around the frames, and a procedurally
// drawn picture sequence to feed it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkdata {

using Bytes = std::vector<uint8_t>;

// Bits, most significant first, packed into 16-bit little-endian words: the
// order the frame decoder reads.
class MadBits {
  public:
    void put(uint32_t value, int n);
    // A string of '0' and '1'; other characters (spaces) are skipped.
    void put(const std::string& bits);
    // A small signed number -16..16 (motion vectors, brightness offsets).
    void small(int value);
    void append(const MadBits& other);
    size_t size() const { return bits_.size(); }
    // Padded with zero bits to a whole word.
    Bytes bytes() const;

  private:
    std::vector<uint8_t> bits_;
};

// One coded block: the DC value (-128..127) and the levels by scan position
// (entry 0 unused). Runs and levels the code table holds use it, the others
// the escape; escape forces the escape for every coefficient.
void mad_putblock(MadBits& out, int dc, const int levels[64], bool escape = false);

struct Rgb {
    uint8_t r, g, b;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels; // rows top to bottom
};

// A frame store (7-bit samples, one word per two pixels) and its size.
struct Store {
    int width = 0, height = 0; // pixels
    std::vector<uint32_t> words;
    int stride() const { return width / 2; }
};

// Full-range luminance and chroma of each pixel, chroma averaged over 2 x 2
// pixels, halved to 7 bits. Width and height must be even.
Store mad_store(const Picture& picture);

struct MadOptions {
    int scale = 3;     // quantiser scale of every frame (1-255)
    int search = 4;    // motion search range, pixels each way (0-16)
    int copyerror = 3; // largest mean squared sample error a copied block may have
    // The decoder the movie is made for: false when it decodes each frame
    // into a buffer apart from its reference (the movie player), true when it
    // decodes in place (copies then see the macroblocks already decoded).
    bool inplace = false;
};

// Encodes pictures of one size (multiples of 16) into frame data, keeping the
// decoder's own reconstruction as the reference of the next frame.
class MadEncoder {
  public:
    MadEncoder(int width, int height, MadOptions options = {});
    // A key frame, or a delta frame against the reference. With keep false
    // (a droppable frame) the reference stays as it was.
    Bytes encode(const Store& picture, bool key, bool keep = true);
    // What the decoder shows for the last frame encoded, and the reference.
    const Store& decoded() const { return decoded_; }
    const Store& reference() const { return reference_; }

  private:
    int width_, height_;
    MadOptions options_;
    Store reference_, decoded_;
};

// A video chunk: tag, size, four zero bytes, frame duration (ms x 65536),
// width, height, a zero byte, the quantiser scale, two zero bytes, then the
// frame data padded to a whole word.
Bytes mad_chunk(uint32_t tag, const Bytes& data, int width, int height, int scale, int32_t duration);

struct MovieOptions {
    MadOptions frames;
    int keyinterval = 30;       // a key frame every n frames (and first)
    bool droppable = false;     // every second predicted frame is a 'MADe'
    int32_t duration = 2184533; // 33.3 ms per frame
};

// A movie file: one video chunk per picture.
Bytes mad_movie(const std::vector<Picture>& pictures, const MovieOptions& options = {});

// A sequence drawn from code: a rink surface with its lines, a puck sliding
// across and a turning stick; sizes multiples of 16.
std::vector<Picture> movie_pictures(int width, int height, int count);

// Writes a file; false with a message on stderr on failure.
bool write_movie(const std::string& path, const Bytes& bytes);

} // namespace mkdata
