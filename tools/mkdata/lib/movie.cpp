// The movie writer: frame encoder, video chunks and a drawn picture sequence.
//
// The encoder keeps the picture the decoder will show: after choosing the
// codes of a macroblock it decodes them with the game's own decoder, so that
// the next frame is predicted from exactly what the player holds.
#include "tools/mkdata/lib/movie.h"

#include "sys/movie/mad.h"
#include "sys/movie/madcodes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace mkdata {

namespace {

const double PI = 3.14159265358979323846;

// (run, magnitude) -> index into the code list, or -1.
struct CodeMap {
    // Covers runs 0 to 63 and magnitudes 0 to 40, so a larger magnitude must be turned away before
    // the lookup, as mad_putblock does.
    int16_t index[64][41];
    CodeMap() {
        for (auto& r : index)
            for (auto& e : r) e = -1;
        for (int i = 0; i < MAD_NCODES; i++) index[MAD_codes[i].run][MAD_codes[i].level] = int16_t(i);
    }
};

const CodeMap& codemap() {
    static const CodeMap map;
    return map;
}

int clampi(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// One word holds two neighbouring pixels: the left one's luma from bit 24, the right one's from
// bit 16, 7 bits each. Both share the chroma in the low half.
int lumaof(const Store& s, int x, int y) {
    uint32_t w = s.words[size_t(y) * size_t(s.stride()) + size_t(x >> 1)];
    return int(x & 1 ? w >> 16 & 0x7F : w >> 24 & 0x7F);
}

// Chroma byte (shift 8 Cb, 0 Cr) of the 2 x 2 area whose top-left pixel is
// (x, y), as the decoder copies it: from the word of the top row.
int chromaof(const Store& s, int x, int y, int shift) {
    uint32_t w = s.words[size_t(y) * size_t(s.stride()) + size_t(x >> 1)];
    return int(w >> shift & 0x7F);
}

// The six blocks of a macroblock as samples stored by columns (x * 8 + y).
// For a picture the chroma of the two rows is averaged; for a reference it
// is read as the decoder reads it.
void blocksof(const Store& s, int x, int y, bool reference, uint8_t out[6][64]) {
    for (int b = 0; b < 4; b++)
        for (int bx = 0; bx < 8; bx++)
            for (int by = 0; by < 8; by++)
                out[b][bx * 8 + by] = uint8_t(lumaof(s, x + (b & 1) * 8 + bx, y + (b >> 1) * 8 + by));
    for (int c = 0; c < 2; c++) {
        int shift = c == 0 ? 8 : 0;
        for (int cx = 0; cx < 8; cx++)
            for (int cy = 0; cy < 8; cy++) {
                int px = (x & ~1) + 2 * cx, py = y + 2 * cy;
                int v = chromaof(s, reference ? x + 2 * cx : px, py, shift);
                // The added 1 rounds a half upwards: 5 and 6 give 6.
                if (!reference) v = (v + chromaof(s, px, py + 1, shift) + 1) >> 1;
                out[4 + c][cx * 8 + cy] = uint8_t(v);
            }
    }
}

struct Transform {
    double forward[8][8]; // forward[u][x]: the analysis weights
    double inverse[8][8]; // inverse[u][x]: the decoder's basis
    Transform() {
        for (int u = 0; u < 8; u++)
            for (int x = 0; x < 8; x++) {
                double c = std::cos((2 * x + 1) * u * PI / 16);
                // Chosen so that the two tables undo each other: summed over x, forward times
                // inverse is 1 for every u. For u = 0 that is 8 * 1/8; for the others the squared
                // cosines add up to 4, and 4 * 2 / 8 is 1 because the cos(u * PI / 16) factors
                // cancel.
                forward[u][x] = u == 0 ? 1.0 / 8 : c / (8 * std::cos(u * PI / 16));
                inverse[u][x] = u == 0 ? 1.0 : 2 * std::cos(u * PI / 16) * c;
            }
    }
};

const Transform& transform() {
    static const Transform t;
    return t;
}

// A block's codes and the squared error of what the decoder will make of them.
struct Coded {
    int dc = 0;
    // Indexed by zigzag position, not by place in the block. Entry 0 stays zero, as that
    // coefficient is kept in dc.
    int levels[64] = {};
    long error = 0;
};

// Forward transform matching the decoder's inverse, then quantisation.
Coded quantise(const uint8_t samples[64], const int32_t quant[64]) {
    const Transform& t = transform();
    double g[64];
    for (int u = 0; u < 8; u++)
        for (int v = 0; v < 8; v++) {
            double s = 0;
            for (int x = 0; x < 8; x++)
                for (int y = 0; y < 8; y++)
                    s += (samples[x * 8 + y] - 64.0) * t.forward[u][x] * t.forward[v][y];
            g[u * 8 + v] = s;
        }
    Coded c;
    double q[64] = {};
    // The quantiser is fixed point with 16 fraction bits: with quant[0] at 131072, which is 2.0, a
    // g[0] of 16 becomes code 8. The limits are those of the signed 8 bits mad_putblock writes.
    c.dc = clampi(int(std::lround(g[0] * 65536.0 / quant[0])), -128, 127);
    q[0] = c.dc * quant[0] / 65536.0;
    for (int p = 1; p < 64; p++) {
        int rc = MAD_zigzag[p];
        // The zigzag entry has the row in its upper bits and the column in the lower three, while
        // blocks here are stored by columns, so the two are exchanged: entry 1 becomes index 8.
        int index = (rc & 7) * 8 + (rc >> 3);
        if (quant[index] <= 0) continue;
        // Kept within the signed 10 bits of an escape code, the widest form a level can be written
        // in.
        c.levels[p] = clampi(int(std::lround(g[index] * 65536.0 / quant[index])), -512, 511);
        q[index] = c.levels[p] * double(quant[index]) / 65536.0;
    }
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 8; y++) {
            double v = 0;
            for (int u = 0; u < 8; u++)
                for (int w = 0; w < 8; w++) v += q[u * 8 + w] * t.inverse[u][x] * t.inverse[w][y];
            // Adds back the 64 taken off before the transform and rounds to the nearest sample, so
            // the error includes rounding and clamping.
            int d = clampi(int(std::floor(v + 64.5)), 0, 127) - samples[x * 8 + y];
            c.error += d * d;
        }
    return c;
}

struct Choice {
    int offset = 0;
    long error = 0;
};

// The best brightness offset for copying ref over target, and its error.
Choice copychoice(const uint8_t* ref, const uint8_t* target) {
    int sum = 0;
    for (int i = 0; i < 64; i++) sum += target[i] - ref[i];
    Choice c;
    // The mean difference gives the least squared error: a sum of 100 over 64 samples is 1.56,
    // rounded to 2. The limit of 16 is the largest step MadBits::small can write.
    c.offset = clampi(int(std::lround(sum / 64.0)), -16, 16);
    for (int i = 0; i < 64; i++) {
        int d = clampi(ref[i] + c.offset, 0, 127) - target[i];
        c.error += d * d;
    }
    return c;
}

MADSTORE view(Store& s) {
    return MADSTORE{s.words.data(), s.stride(), s.width, s.height};
}

} // namespace

// The highest of the n bits goes first; bits of value above n are dropped.
void MadBits::put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; i--) bits_.push_back(uint8_t(value >> i & 1));
}

void MadBits::put(const std::string& bits) {
    for (char c : bits)
        if (c == '0' || c == '1') bits_.push_back(uint8_t(c - '0'));
}

// Zero takes one bit. Other values take six: a 1, a sign bit and four bits of size, so 1 is
// 100000, 16 is 101111, -16 is 110000 and -1 is 111111. The value must lie from -16 to 16, or it
// spills into the marker bits.
void MadBits::small(int v) {
    if (v == 0)
        put(0, 1);
    else if (v > 0)
        put(0x20 | uint32_t(v - 1), 6);
    else
        put(0x30 | uint32_t(v + 16), 6);
}

void MadBits::append(const MadBits& other) {
    bits_.insert(bits_.end(), other.bits_.begin(), other.bits_.end());
}

Bytes MadBits::bytes() const {
    // Rounds up to whole 16-bit words, padding with zeros: 17 bits take 4 bytes.
    Bytes out((bits_.size() + 15) / 16 * 2, 0);
    for (size_t i = 0; i < bits_.size(); i++) {
        if (!bits_[i]) continue;
        size_t word = i / 16;
        int bit = 15 - int(i % 16);
        // The first bit is the top bit of a word and words are stored low byte first, so a lone 1
        // comes out as 00 80.
        out[2 * word + (bit >> 3)] |= uint8_t(1 << (bit & 7));
    }
    return out;
}

// Writes the dc, then each nonzero level with the number of zeros before it, then the end code.
// With 3 at position 1 and -1 at position 4 the pairs are (0, 3) and (2, -1). Zeros after the last
// level are not written, as the end code covers them.
void mad_putblock(MadBits& out, int dc, const int levels[64], bool escape) {
    out.put(uint32_t(dc) & 0xFF, 8);
    int run = 0;
    for (int p = 1; p < 64; p++) {
        int level = levels[p];
        if (level == 0) {
            run++;
            continue;
        }
        int magnitude = std::abs(level);
        // A pair missing from the table, a magnitude above 40 or a set escape flag leads to the
        // long form. Table codes carry the sign in a bit of its own; the escape form holds it in
        // the 10-bit level.
        int code = !escape && magnitude <= 40 ? codemap().index[run][magnitude] : -1;
        if (code >= 0) {
            out.put(MAD_codes[code].bits);
            out.put(level < 0 ? 1 : 0, 1);
        } else {
            out.put(MAD_ESCCODE, MAD_ESCLEN);
            out.put(uint32_t(level) & 0x3FF, 10);
            out.put(uint32_t(run), 6);
        }
        run = 0;
    }
    out.put(MAD_EOBCODE, MAD_EOBLEN);
}

Store mad_store(const Picture& pic) {
    Store s;
    s.width = pic.width;
    s.height = pic.height;
    s.words.assign(size_t(s.stride()) * size_t(s.height), 0);
    // Maps 8-bit levels to 7 bits: 255 gives 127, 1 gives 0, and 0 would fall to -1 but is
    // clamped.
    auto seven = [](double level) { return uint32_t(clampi(int(std::lround((level - 1) / 2)), 0, 127)); };
    auto at = [&pic](int x, int y) { return pic.pixels[size_t(y) * size_t(pic.width) + size_t(x)]; };
    for (int y = 0; y < pic.height; y += 2)
        for (int x = 0; x < pic.width; x += 2) {
            double cb = 0, cr = 0, ys[2][2];
            for (int dy = 0; dy < 2; dy++)
                for (int dx = 0; dx < 2; dx++) {
                    // At an odd right or bottom edge the last pixel is repeated to fill the 2 x 2
                    // area.
                    Rgb p = at(std::min(x + dx, pic.width - 1), std::min(y + dy, pic.height - 1));
                    ys[dy][dx] = 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
                    cb += 128 - 0.168736 * p.r - 0.331264 * p.g + 0.5 * p.b;
                    cr += 128 + 0.5 * p.r - 0.418688 * p.g - 0.081312 * p.b;
                }
            // The four pixels share one averaged chroma pair, and the same value goes into the
            // words of both rows.
            uint32_t c = seven(cb / 4) << 8 | seven(cr / 4);
            for (int dy = 0; dy < 2 && y + dy < pic.height; dy++)
                s.words[size_t(y + dy) * size_t(s.stride()) + size_t(x / 2)] =
                    seven(ys[dy][0]) << 24 | seven(ys[dy][1]) << 16 | c;
        }
    return s;
}

MadEncoder::MadEncoder(int width, int height, MadOptions options)
    : width_(width), height_(height), options_(options) {
    reference_.width = decoded_.width = width;
    reference_.height = decoded_.height = height;
    // Every 7-bit field starts at 64, mid grey, so even a delta frame encoded first has a defined
    // picture to predict from.
    reference_.words.assign(size_t(width / 2) * size_t(height), 0x40404040);
    decoded_.words = reference_.words;
}

// Encodes one picture and returns its bits as bytes, or nothing on failure. A key frame codes
// every block; otherwise each macroblock picks one motion and decides block by block between
// copying and coding. keep makes the result the reference for later frames. A failure leaves the
// reference and the decoded picture as they were.
Bytes MadEncoder::encode(const Store& picture, bool key, bool keep) {
    if (picture.width != width_ || picture.height != height_ || width_ % 16 || height_ % 16 || width_ <= 0 ||
        height_ <= 0) {
        std::fprintf(stderr, "mad encoder: picture size %dx%d does not fit %dx%d\n", picture.width,
                     picture.height, width_, height_);
        return {};
    }
    int scale = clampi(options_.scale, 1, 255);
    int search = clampi(options_.search, 0, 16);
    static const uint8_t none[4] = {};
    // Called here just to set up the quantiser for this scale. The table is copied because the
    // decoder is started again for every macroblock below.
    MAD_beginframe(none, 4, 0, scale);
    int32_t quant[64];
    std::memcpy(quant, MAD_quantiser(), sizeof quant);

    Store out = reference_;
    // In place, predictions read the picture being written, so macroblocks finished earlier in
    // this frame already show their new content. Otherwise they read the untouched previous
    // picture.
    Store& ref = options_.inplace ? out : reference_;
    MADSTORE outview = view(out), refview = view(ref);
    MadBits frame;
    for (int y = 0; y < height_; y += 16)
        for (int x = 0; x < width_; x += 16) {
            uint8_t target[6][64];
            blocksof(picture, x, y, false, target);
            MadBits mb;
            if (key) {
                for (auto& b : target) {
                    Coded c = quantise(b, quant);
                    mad_putblock(mb, c.dc, c.levels);
                }
            } else {
                // The motion that lets the blocks be copied best.
                int bestx = 0, besty = 0;
                long best = -1;
                Choice choice[6];
                for (int my = -search; my <= search; my++)
                    for (int mx = -search; mx <= search; mx++) {
                        int rx = x + mx, ry = y + my;
                        // Skips motions that reach outside the picture. Zero motion stays inside,
                        // as the size is a multiple of 16, so a choice is found for every
                        // macroblock.
                        if (rx < 0 || ry < 0 || rx + 16 > width_ || ry + 16 > height_) continue;
                        uint8_t r[6][64];
                        blocksof(ref, rx, ry, true, r);
                        long cost = 0;
                        Choice c[6];
                        for (int b = 0; b < 6; b++) {
                            c[b] = copychoice(r[b], target[b]);
                            // The cap makes blocks that are too bad to copy cost the same, so one
                            // hopeless block cannot outweigh a good match in the others.
                            cost += std::min<long>(c[b].error, long(options_.copyerror) * 64 + 1);
                        }
                        bool zero = mx == 0 && my == 0;
                        // On a tie zero motion wins, since it takes one bit per direction and not
                        // six.
                        if (best < 0 || cost < best || (cost == best && zero)) {
                            best = cost;
                            bestx = mx;
                            besty = my;
                            std::copy(c, c + 6, choice);
                        }
                    }
                // A block is copied when the copy is good enough, or not much
                // worse than coding it would be.
                unsigned copied = 0;
                Coded coded[6];
                for (int b = 0; b < 6; b++) {
                    coded[b] = quantise(target[b], quant);
                    long limit =
                        std::max(long(options_.copyerror) * 64, coded[b].error + coded[b].error / 4 + 64);
                    if (choice[b].error <= limit) copied |= 1u << b;
                }
                // The prefix is 1 for all six copied, 01 and a 6-bit mask for some, and 00 for
                // none. The motion follows only if at least one block uses it.
                if (copied == 0x3F) {
                    mb.put(1, 1);
                } else if (copied) {
                    mb.put(1, 2);
                    mb.put(copied, 6);
                } else {
                    mb.put(0, 2);
                }
                if (copied) {
                    mb.small(bestx);
                    mb.small(besty);
                }
                for (int b = 0; b < 6; b++) {
                    if (copied >> b & 1)
                        mb.small(choice[b].offset);
                    else
                        mad_putblock(mb, coded[b].dc, coded[b].levels);
                }
            }
            // Decode what was written, where the player will decode it.
            Bytes bytes = mb.bytes();
            // Decodes this macroblock on its own into out. In-place prediction of the next
            // macroblocks depends on it, so it cannot wait until the frame is finished.
            if (MAD_beginframe(bytes.data(), ptrdiff_t(bytes.size()), key ? 0 : 1, scale) != MAD_OK ||
                MAD_macroblock(key ? nullptr : &refview, &outview, x, y) != MAD_OK) {
                std::fprintf(stderr, "mad encoder: macroblock (%d, %d) does not decode: %s\n", x, y,
                             MAD_error());
                return {};
            }
            // Joins the bits and not the padded bytes, so macroblocks follow one another without
            // gaps.
            frame.append(mb);
        }
    decoded_ = out;
    // A frame that is not kept still shows in decoded_, but the next frame is predicted from the
    // older reference.
    if (keep) reference_ = out;
    return frame.bytes();
}

Bytes mad_chunk(uint32_t tag, const Bytes& data, int width, int height, int scale, int32_t duration) {
    Bytes out(MAD_CHUNKHEADER, 0);
    auto u32 = [&out](int at, uint32_t v) {
        for (int i = 0; i < 4; i++) out[size_t(at + i)] = uint8_t(v >> (8 * i));
    };
    // Pads the data to an even length, 5 bytes to 6, and the size field counts the header and the
    // padding too.
    size_t padded = (data.size() + 1) & ~size_t(1);
    u32(0, tag);
    u32(4, uint32_t(MAD_CHUNKHEADER + padded));
    u32(12, uint32_t(duration));
    out[16] = uint8_t(width);
    out[17] = uint8_t(width >> 8);
    out[18] = uint8_t(height);
    out[19] = uint8_t(height >> 8);
    out[21] = uint8_t(scale);
    out.insert(out.end(), data.begin(), data.end());
    out.resize(MAD_CHUNKHEADER + padded, 0);
    return out;
}

Bytes mad_movie(const std::vector<Picture>& pictures, const MovieOptions& options) {
    Bytes movie;
    if (pictures.empty()) return movie;
    int w = pictures[0].width, h = pictures[0].height;
    MadEncoder encoder(w, h, options.frames);
    int sincekey = 0;
    for (size_t i = 0; i < pictures.size(); i++) {
        bool key = i == 0 || (options.keyinterval > 0 && i % size_t(options.keyinterval) == 0);
        sincekey = key ? 0 : sincekey + 1;
        // After a key frame the deltas alternate: the first is kept, the second is droppable, the
        // third is kept. Droppable frames are encoded with keep off, so a player can leave them
        // out without harming later ones.
        bool droppable = !key && options.droppable && sincekey % 2 == 0;
        uint32_t tag = key ? MAD_KEY : droppable ? MAD_EXTRA : MAD_DELTA;
        Bytes data = encoder.encode(mad_store(pictures[i]), key, !droppable);
        // One failed frame gives up the whole movie, so an empty result means failure or no
        // pictures.
        if (data.empty()) return {};
        // The scale is clamped the same way as in encode(), because the header must name the scale
        // the frame was coded with.
        Bytes chunk = mad_chunk(tag, data, w, h, std::clamp(options.frames.scale, 1, 255), options.duration);
        movie.insert(movie.end(), chunk.begin(), chunk.end());
    }
    return movie;
}

std::vector<Picture> movie_pictures(int width, int height, int count) {
    std::vector<Picture> out;
    for (int i = 0; i < count; i++) {
        Picture p;
        p.width = width;
        p.height = height;
        p.pixels.resize(size_t(width) * size_t(height));
        // Runs from 0 to just below 1, so the stick's full turn does not repeat its first position
        // in the last picture. The puck moves from a tenth of the width towards nine tenths.
        double t = double(i) / std::max(1, count);
        double puckx = width * (0.1 + 0.8 * t), pucky = height * (0.5 + 0.25 * std::sin(2 * PI * t));
        double puckr = std::max(3.0, height / 24.0);
        double angle = 2 * PI * t;
        double sx = width * 0.3, sy = height * 0.7;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                // Ice, slightly darker towards the bottom.
                int shade = 235 - 20 * y / std::max(1, height);
                // Each test below overwrites the colour set before it, so the order is the
                // stacking order: ice, circle, blue lines, centre line, stick and the puck on top.
                Rgb c{uint8_t(shade - 10), uint8_t(shade), uint8_t(std::min(255, shade + 12))};
                double dx = x - width / 2.0, dy = y - height / 2.0;
                double r = std::sqrt(dx * dx + dy * dy);
                if (std::abs(r - height / 5.0) < 1.5) c = {40, 70, 200};
                if (std::abs(x - width / 4) < 2 || std::abs(x - 3 * width / 4) < 2) c = {30, 60, 190};
                if (std::abs(x - width / 2) < 2) c = {200, 30, 40};
                // The stick: a bar turning about a point.
                double ux = std::cos(angle), uy = std::sin(angle);
                // Turns the pixel into the stick's own axes: distance along the bar from its
                // pivot, and distance to the side of it.
                double along = (x - sx) * ux + (y - sy) * uy, across = -(x - sx) * uy + (y - sy) * ux;
                if (along > 0 && along < height / 3.0 && std::abs(across) < 2.5) c = {150, 100, 50};
                double px = x - puckx, py = y - pucky;
                if (px * px + py * py < puckr * puckr) c = {15, 15, 20};
                p.pixels[size_t(y) * size_t(width) + size_t(x)] = c;
            }
        out.push_back(std::move(p));
    }
    return out;
}

bool write_movie(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (f) f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Catches a failed open as well as a failed write, since a stream that did not open skips the
    // write and stays in its failed state.
    if (!f) {
        std::fprintf(stderr, "mkdata: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace mkdata
