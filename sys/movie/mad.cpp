// The frame decoder: bit reader, coefficient tables, quantiser, inverse
// transform and macroblocks, and the video chunk header.
#include "sys/movie/mad.h"

#include "sys/movie/madcodes.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Table entries: level in bits 22-31 (signed), run in bits 16-21, code length
// in bits 0-5, and the kind of entry in bits 6-8.
enum : uint32_t {
    VLC_PLAIN = 0 << 6,
    VLC_EOB = 1 << 6,
    VLC_ESCAPE = 2 << 6,
    VLC_SECOND = 3 << 6, // six zeros then 001-111: the second table on the next 8 bits
    VLC_THIRD = 4 << 6,  // nine zeros: the third table on the next 8 bits
    // Left in every slot that no code reaches; codedblock refuses the frame when a lookup lands on
    // one.
    VLC_INVALID = 5 << 6,
    VLC_KIND = 7 << 6,
};

uint32_t vlc1[512], vlc2[256], vlc3[256];
// The cos(u pi/16) factor in here is divided out again by the matrix that MAD_beginframe builds,
// so the two must change together. Row 0 is all ones, which is why the transform adds frequency 0
// without multiplying.
float basis[8][8]; // basis[u][x]: the weight of frequency u at position x
std::once_flag tablesonce;

// A negative level wraps into the top ten bits, and codedblock gets it back with an arithmetic
// shift. The kind bits stay zero, which is VLC_PLAIN.
uint32_t entry(int level, int run, int length) {
    return uint32_t(level) << 22 | uint32_t(run) << 16 | uint32_t(length);
}

// Fills every entry of a table of 2^bits whose index starts with the code.
void fill(uint32_t* table, int bits, uint32_t code, int length, uint32_t value) {
    // The 2-bit end-of-block code 10b leaves 7 spare bits in the 9-bit table and fills entries 256
    // to 383, so the lookup finds it whatever bits follow.
    int spare = bits - length;
    for (uint32_t i = 0; i < (1u << spare); i++) table[code << spare | i] = value;
}

void buildtables() {
    // A zero entry would read as a plain code of length 0 that consumes nothing, so all slots are
    // marked invalid before the codes go in.
    for (auto& e : vlc1) e = VLC_INVALID;
    for (auto& e : vlc2) e = VLC_INVALID;
    for (auto& e : vlc3) e = VLC_INVALID;
    fill(vlc1, 9, MAD_EOBCODE, MAD_EOBLEN, VLC_EOB | MAD_EOBLEN);
    fill(vlc1, 9, MAD_ESCCODE, MAD_ESCLEN, VLC_ESCAPE | MAD_ESCLEN);
    fill(vlc1, 9, 0, 9, VLC_THIRD);
    for (uint32_t i = 1; i < 8; i++) vlc1[i] = VLC_SECOND;
    for (const MADCODE& c : MAD_codes) {
        int n = int(std::strlen(c.bits));
        uint32_t code = 0;
        for (int i = 0; i < n; i++) code = code << 1 | uint32_t(c.bits[i] - '0');
        for (int sign = 0; sign < 2; sign++) {
            uint32_t full = code << 1 | uint32_t(sign);
            int length = n + 1;
            int level = sign ? -int(c.level) : int(c.level);
            uint32_t e = entry(level, c.run, length);
            // Longer codes lose leading zeros to fit an 8-bit index. A 12-bit code with a one
            // among its first nine bits keeps 6 bits and fills 4 entries of vlc2; a 16-bit code
            // that opens with nine zeros keeps 7 and fills 2 of vlc3.
            if (length <= 9) {
                fill(vlc1, 9, full, length, e);
            } else if (full >> (length - 9) != 0) {
                // The length kept in the entry is the whole code's.
                fill(vlc2, 8, full & ((1u << (length - 6)) - 1), length - 6, e);
            } else {
                fill(vlc3, 8, full & ((1u << (length - 9)) - 1), length - 9, e);
            }
        }
    }
    const double pi = 3.14159265358979323846;
    for (int u = 0; u < 8; u++)
        for (int x = 0; x < 8; x++)
            basis[u][x] =
                u == 0 ? 1.0f : float(2.0 * std::cos(u * pi / 16) * std::cos((2 * x + 1) * u * pi / 16));
}

// The frame being decoded.
struct Frame {
    const uint8_t* data = nullptr;
    size_t words = 0;
    size_t next = 0;   // next 16-bit word to load
    uint64_t acc = 0;  // the next bits, most significant first
    int nbits = 0;     // bits held in acc
    // Counted in skip, not in refill, so bits loaded ahead do not show. It passes avail once zeros
    // beyond the end are consumed.
    int64_t used = 0;  // bits consumed
    int64_t avail = 0; // bits in the data
    int delta = 0;
    bool started = false;
    bool failed = false;
    int32_t quant[64] = {};
};

// The one decoder state: MAD_beginframe replaces it and each MAD_macroblock carries on where the
// last one stopped, so two frames cannot be decoded in turns.
Frame frame;
const char* lasterror = "";

// Tops acc up to at least 49 bits. Words are little-endian but read from their top bit: the bytes
// 12 34 (hex) make the word 3412, so the second byte's bits come first.
void refill() {
    while (frame.nbits <= 48) {
        uint32_t w = 0;
        if (frame.next < frame.words)
            w = uint32_t(frame.data[2 * frame.next]) | uint32_t(frame.data[2 * frame.next + 1]) << 8;
        frame.acc |= uint64_t(w) << (48 - frame.nbits);
        frame.nbits += 16;
        frame.next++;
    }
}

// At most 32 bits; past the end of the data the bits read as zeros, and the
// caller checks overrun() after consuming them.
uint32_t peek(int n) {
    if (frame.nbits < 32) refill();
    // n must be 1 to 32; n = 0 would shift by 64, which is undefined.
    return uint32_t(frame.acc >> (64 - n));
}

void skip(int n) {
    frame.acc <<= n;
    frame.nbits -= n;
    frame.used += n;
}

uint32_t get(int n) {
    uint32_t v = peek(n);
    skip(n);
    return v;
}

bool overrun() {
    return frame.used > frame.avail;
}

// 0b -> 0; 10b nnnn -> n + 1; 11b nnnn -> n - 16.
int smallsigned() {
    if (!get(1)) return 0;
    if (!get(1)) return int(get(4)) + 1;
    return int(get(4)) - 16;
}

uint8_t clampsample(float v) {
    // Adds the middle level 64 and a half for rounding: v = 0 gives 64, and v = 63.5 reaches 128
    // and is held to 127. The negated test below also sends a NaN to 0.
    float t = v + 64.5f;
    if (!(t >= 0.0f)) return 0;
    if (t >= 127.0f) return 127;
    return uint8_t(std::floor(t));
}

// The failure sticks until the next MAD_beginframe, because after a bad code the start of the next
// macroblock is unknown. The false result lets codedblock report and leave in one statement.
bool fail(const char* why) {
    frame.failed = true;
    lasterror = why;
    return false;
}

// Decodes one coded block into 64 samples stored by columns.
bool codedblock(uint8_t* out) {
    float coef[64] = {};
    bool ac = false;
    // The DC term is a signed byte and quant[0] halves it, so -128 to 127 becomes -64 to 63.5
    // around the middle level.
    int dc = int8_t(uint8_t(get(8)));
    coef[0] = float(dc * int64_t(frame.quant[0])) / 65536.0f;
    for (int p = 1;;) {
        uint32_t e = vlc1[peek(9)];
        // Peeking consumes nothing, so the second lookup starts again at the code's first bit and
        // keeps the last 8 of 14 or 17 bits. That is why an entry holds the whole code's length.
        if ((e & VLC_KIND) == VLC_SECOND)
            e = vlc2[peek(14) & 0xFF];
        else if ((e & VLC_KIND) == VLC_THIRD)
            e = vlc3[peek(17) & 0xFF];
        int level, run;
        switch (e & VLC_KIND) {
        case VLC_EOB:
            skip(2);
            if (overrun()) return fail("MAD_macroblock - frame data ends inside a macroblock");
            goto done;
        case VLC_ESCAPE:
            skip(MAD_ESCLEN);
            level = int(get(10));
            if (level >= 512) level -= 1024;
            run = int(get(6));
            break;
        case VLC_PLAIN:
            skip(int(e & 63));
            level = int32_t(e) >> 22;
            run = int(e >> 16 & 63);
            break;
        default:
            return fail("MAD_macroblock - bad coefficient code");
        }
        if (overrun()) return fail("MAD_macroblock - frame data ends inside a macroblock");
        // The run counts zero coefficients to step over: from p = 1 a run of 2 puts the level at
        // scan position 3. An escaped run can reach 63, so the check must come before the zig-zag
        // lookup.
        p += run;
        if (p > 63) return fail("MAD_macroblock - coefficient past the end of a block");
        int rc = MAD_zigzag[p];
        // Turns row x 8 + column into column x 8 + row: 17 (row 2, column 1) becomes 10.
        int index = (rc & 7) * 8 + (rc >> 3);
        coef[index] = float(level * int64_t(frame.quant[index])) / 65536.0f;
        ac = true;
        p++;
    }
done:
    // Without AC terms the full transform would give the DC value at every position, so one sample
    // fills the block.
    if (!ac) {
        uint8_t s = clampsample(coef[0]);
        std::memset(out, s, 64);
        return true;
    }
    // Along the stored columns (one horizontal frequency, eight vertical
    // ones), then along the rows.
    float mid[64];
    for (int c = 0; c < 8; c++) {
        const float* in = coef + c * 8;
        bool flat = true;
        for (int v = 1; v < 8 && flat; v++) flat = in[v] == 0.0f;
        for (int y = 0; y < 8; y++) {
            float s = in[0];
            if (!flat)
                for (int v = 1; v < 8; v++) s += in[v] * basis[v][y];
            mid[c * 8 + y] = s;
        }
    }
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            float s = mid[y];
            for (int u = 1; u < 8; u++) s += mid[u * 8 + y] * basis[u][x];
            out[x * 8 + y] = clampsample(s);
        }
    return true;
}

int luma(const MADSTORE* s, int x, int y) {
    uint32_t w = s->words[ptrdiff_t(y) * s->stride + (x >> 1)];
    return int(x & 1 ? w >> 16 & 0xFF : w >> 24);
}

bool storeok(const MADSTORE* s) {
    return s && s->words && s->stride > 0 && s->width >= 0 && s->height >= 0 && s->width <= 2 * s->stride;
}

} // namespace

int MAD_beginframe(const void* data, ptrdiff_t size, int32_t delta, int32_t scale) {
    std::call_once(tablesonce, buildtables);
    // The reset clears an earlier failure but leaves started false, so after a refused call
    // MAD_macroblock answers that no frame is started.
    frame = Frame{};
    if ((!data && size != 0) || size < 0) {
        frame.failed = true;
        lasterror = "MAD_beginframe - no frame data";
        return MAD_BAD;
    }
    frame.data = static_cast<const uint8_t*>(data);
    frame.words = size_t(size) / 2;
    frame.avail = int64_t(frame.words) * 16;
    frame.delta = delta != 0;
    frame.started = true;
    frame.quant[0] = 32768;
    if (scale < 0) scale = 0;
    if (scale > 255) scale = 255;
    const double pi = 3.14159265358979323846;
    for (int i = 1; i < 64; i++) {
        int u = i / 8, v = i % 8;
        double au = u ? std::sqrt(2.0) * std::cos(u * pi / 16) : 1.0;
        double av = v ? std::sqrt(2.0) * std::cos(v * pi / 16) : 1.0;
        // The inverse transform's 1/8 and the au and av factors are folded into the quantiser, so
        // codedblock needs one multiplication per coefficient. For i = 1, s is 5906; scale 16 and
        // a matrix entry of 16 then give 94496, about 1.44 in 16.16.
        double s = std::round(65536.0 / (8.0 * au * av));
        frame.quant[i] = int32_t(std::round(s * scale * MAD_intramatrix[i] / 16.0));
    }
    refill();
    lasterror = "";
    return MAD_OK;
}

int MAD_macroblock(const MADSTORE* ref, const MADSTORE* out, int32_t x, int32_t y) {
    if (!frame.started) {
        lasterror = "MAD_macroblock - no frame started";
        return MAD_BAD;
    }
    if (frame.failed) return MAD_BAD;
    if (!storeok(out) || x < 0 || y < 0 || (x & 1) || x > out->width - 16 || y > out->height - 16) {
        fail("MAD_macroblock - macroblock outside the frame store");
        return MAD_BAD;
    }
    unsigned copied = 0;
    int mx = 0, my = 0;
    // Prefix 1 copies all six blocks, 01 reads a 6-bit mask and 00 codes them all. Mask bits 0 to
    // 3 are the luminance blocks, 4 is Cb and 5 is Cr. A zero mask is still followed by a vector,
    // so 0x100 marks the case without one.
    if (frame.delta) {
        if (get(1))
            copied = 0x3F;
        else if (get(1))
            copied = get(6);
        else
            copied = 0x100; // all coded, no motion vector
        if (copied != 0x100) {
            mx = smallsigned();
            my = smallsigned();
        }
        copied &= 0x3F;
        if (overrun()) {
            fail("MAD_macroblock - frame data ends inside a macroblock");
            return MAD_BAD;
        }
    }
    int rx = x + mx, ry = y + my;
    if (copied) {
        if (!storeok(ref)) {
            fail("MAD_macroblock - no reference picture");
            return MAD_BAD;
        }
        // Checks the whole 16 x 16 area once, so the sample reads below need no checks of their
        // own.
        if (rx < 0 || ry < 0 || rx > ref->width - 16 || ry > ref->height - 16) {
            fail("MAD_macroblock - motion vector leaves the reference picture");
            return MAD_BAD;
        }
    }
    uint8_t block[6][64];
    for (int b = 0; b < 6; b++) {
        if (!(copied >> b & 1)) {
            if (!codedblock(block[b])) return MAD_BAD;
            continue;
        }
        int offset = smallsigned();
        if (overrun()) {
            fail("MAD_macroblock - frame data ends inside a macroblock");
            return MAD_BAD;
        }
        for (int bx = 0; bx < 8; bx++)
            for (int by = 0; by < 8; by++) {
                int s;
                if (b < 4) {
                    s = luma(ref, rx + (b & 1) * 8 + bx, ry + (b >> 1) * 8 + by);
                } else {
                    // Chroma has one sample per word and is taken from every second row. An odd rx
                    // rounds down to its pair: rx = 5 starts luminance at pixel 5 but chroma at
                    // word 2.
                    uint32_t w = ref->words[ptrdiff_t(ry + 2 * by) * ref->stride + (rx >> 1) + bx];
                    s = int(b == 4 ? w >> 8 & 0xFF : w & 0xFF);
                }
                s += offset;
                block[b][bx * 8 + by] = uint8_t(s < 0 ? 0 : s > 127 ? 127 : s);
            }
    }
    // Nothing can fail from here on and the prediction has been read in full, so ref and out may
    // be one store. Row 10, word 5 takes its pixels from block 3 at 18 and 26 and its chroma from
    // index 45.
    for (int r = 0; r < 16; r++) {
        uint32_t* row = out->words + ptrdiff_t(y + r) * out->stride + (x >> 1);
        const uint8_t* top = block[(r >> 3) * 2];
        int by = r & 7;
        for (int w = 0; w < 8; w++) {
            int px = 2 * w; // pixel within the macroblock
            const uint8_t* lb = px < 8 ? top : top + 64;
            int bx = px & 7;
            uint32_t y1 = lb[bx * 8 + by], y2 = lb[(bx + 1) * 8 + by];
            uint32_t cb = block[4][w * 8 + (r >> 1)], cr = block[5][w * 8 + (r >> 1)];
            row[w] = y1 << 24 | y2 << 16 | cb << 8 | cr;
        }
    }
    return MAD_OK;
}

int64_t MAD_bitsread() {
    return frame.used;
}
int64_t MAD_bitsavailable() {
    return frame.avail;
}
const char* MAD_error() {
    return lasterror;
}
const int32_t* MAD_quantiser() {
    return frame.quant;
}

int MAD_readchunk(const void* chunk, size_t available, MADCHUNK* out) {
    auto fault = [](const char* why) {
        lasterror = why;
        return MAD_BAD;
    };
    if (!chunk || !out) return fault("MAD_readchunk - no chunk");
    if (available < size_t(MAD_CHUNKHEADER)) return fault("MAD_readchunk - chunk shorter than its header");
    const uint8_t* p = static_cast<const uint8_t*>(chunk);
    auto u32 = [p](int o) {
        return uint32_t(p[o]) | uint32_t(p[o + 1]) << 8 | uint32_t(p[o + 2]) << 16 | uint32_t(p[o + 3]) << 24;
    };
    // Filled as a local, so a refused chunk leaves *out unchanged.
    MADCHUNK c{};
    c.tag = u32(0);
    if (c.tag != MAD_KEY && c.tag != MAD_DELTA && c.tag != MAD_EXTRA)
        return fault("MAD_readchunk - not a video chunk");
    c.size = u32(4);
    if (c.size < uint32_t(MAD_CHUNKHEADER)) return fault("MAD_readchunk - chunk shorter than its header");
    if (c.size > available) return fault("MAD_readchunk - chunk runs past the end of the data");
    c.duration = int32_t(u32(12));
    // A stored size above 32767 turns negative here and is refused below.
    c.width = int16_t(uint16_t(p[16] | p[17] << 8));
    c.height = int16_t(uint16_t(p[18] | p[19] << 8));
    if (c.width <= 0 || c.height <= 0) return fault("MAD_readchunk - bad picture size");
    c.scale = p[21];
    c.delta = c.tag != MAD_KEY;
    // Points into the caller's chunk, which must stay valid until the frame is decoded.
    c.data = p + MAD_CHUNKHEADER;
    c.datasize = c.size - MAD_CHUNKHEADER;
    *out = c;
    lasterror = "";
    return MAD_OK;
}

int MAD_decodeframe(const MADCHUNK* chunk, const MADSTORE* ref, const MADSTORE* out) {
    if (!chunk || !storeok(out)) {
        lasterror = "MAD_decodeframe - no frame store";
        return MAD_BAD;
    }
    // Rounds up to whole macroblocks: 330 becomes 336, 320 stays.
    int w = (chunk->width + 15) & ~15, h = (chunk->height + 15) & ~15;
    if (chunk->width <= 0 || chunk->height <= 0 || w > out->width || h > out->height ||
        (chunk->delta && (!storeok(ref) || w > ref->width || h > ref->height))) {
        lasterror = "MAD_decodeframe - picture larger than the frame store";
        return MAD_BAD;
    }
    if (MAD_beginframe(chunk->data, ptrdiff_t(chunk->datasize), chunk->delta, chunk->scale) != MAD_OK)
        return MAD_BAD;
    // The data holds no macroblock positions, so this order must match the stream. A key frame
    // gets a null ref, which no block asks for because delta is 0.
    for (int y = 0; y < h; y += 16)
        for (int x = 0; x < w; x += 16)
            if (MAD_macroblock(chunk->delta ? ref : nullptr, out, x, y) != MAD_OK) return MAD_BAD;
    return MAD_OK;
}
