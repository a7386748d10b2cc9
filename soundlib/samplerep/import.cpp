// The import dispatcher: one reader per samplerep, each reading a run of
// frames from a stream into the track's 16-bit channel buffers. Readers
// write the frames asked for and no more; a last partial codec unit or
// sector is decoded through a scratch buffer.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "soundlib/adpcm/adpcm.h"
#include "soundlib/error/error.h"
#include "soundlib/io/io.h"
#include "soundlib/mpeg/mpeg.h"
#include "soundlib/samplerep/samplerep.h"
#include "sys/mem/mem.h"

// Decodes a run of stored frames into signed 16-bit samples, one buffer per channel.
// SONDROI_importsamples checks the arguments, works out the first file position, seeks there and
// hands over to the reader for the samplerep. The readers loop over bounded chunks and write at
// first + done, so first is an index into the buffers and not a file offset. A reader that fails
// goes through fail, and chunks already written stay in the buffers. The ADPCM and Ten-vox readers
// carry their history in SCODECSTATE, so consecutive runs need the same states and must come in
// order.
SONDRO_IMPORTHOOK SONDRO_importhook = nullptr;

namespace {

// A length of zero or less succeeds without touching the stream; a short read counts as failure.
bool readfull(FSTREAM* s, void* to, int64_t n) { return n <= 0 || SONDROI_readbulk(s, to, n) == n; }

// The 64-bit offset is handed over as a low and a high 32-bit half, and a negative one is refused
// before the seek.
bool seekto(FSTREAM* s, int64_t at) { return at >= 0 && FSTREAM_seek(s, (uint32_t)at, (int32_t)(at >> 32)); }

// A channel's own file position, when given.
bool channelseek(FSTREAM* s, int32_t pos) { return pos == 0 || seekto(s, (uint32_t)pos); }

// Returning 0 lets a reader set the message and leave in one statement.
int fail(const char* message) {
    SONDROI_seterror(message);
    return 0;
}

// The product is taken in 64 bits, so done * 100 cannot overflow for large runs; a total of zero
// reports 100.
void progress(int64_t done, int64_t last) { SONDROI_progress(last > 0 ? (int)(done * 100 / last) : 100); }

constexpr int CHUNK = 4096; // frames a read for plain PCM

// 16-bit PCM is read in blocks of 1 MB, straight from the file, and each
// block goes through one pass that swaps and splits the channels.
constexpr int PCM16BLOCK = 1 << 20;

// In each 16-bit lane 0x1234 becomes 0x3400 | 0x0012 = 0x3412.
inline __m128i swapbytes(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }

// n frames of 16-bit samples to the channel buffers, at o.
void split16(const uint8_t* p, int n, int nch, bool big, int16_t** out, int32_t o) {
    // i is shared by the vector loops and the scalar loop at the end, which takes over where they
    // stop. With more than two channels it stays 0 and the scalar loop does all the work.
    int i = 0;
    if (nch == 1) {
        int16_t* a = out[0] + o;
        // SSE2 implies a little-endian machine, so little-endian mono is already in memory order.
        if (!big) {
            std::memcpy(a, p, (size_t)n * 2);
            return;
        }
        for (; i + 8 <= n; i += 8)
            _mm_storeu_si128((__m128i*)(a + i), swapbytes(_mm_loadu_si128((const __m128i*)(p + 2 * i))));
    } else if (nch == 2) {
        int16_t *a = out[0] + o, *b = out[1] + o;
        // Eight stereo frames are 32 bytes, hence two loads a step; the bound keeps both loads and
        // stores inside the n frames.
        for (; i + 8 <= n; i += 8) {
            __m128i x = _mm_loadu_si128((const __m128i*)(p + 4 * i)), y = _mm_loadu_si128((const __m128i*)(p + 4 * i + 16));
            if (big) x = swapbytes(x), y = swapbytes(y);
            // Each 32-bit lane holds a frame: the first channel low, the second high.
            __m128i l = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(x, 16), 16), _mm_srai_epi32(_mm_slli_epi32(y, 16), 16));
            // The arithmetic shifts sign-extend each sample to 32 bits, so the saturating pack
            // finds values that already fit and changes none.
            __m128i r = _mm_packs_epi32(_mm_srai_epi32(x, 16), _mm_srai_epi32(y, 16));
            _mm_storeu_si128((__m128i*)(a + i), l);
            _mm_storeu_si128((__m128i*)(b + i), r);
        }
    }
    // Skips the frames the vector loops have done: for 10 stereo frames i is 8, q starts at byte
    // 32, and frames 8 and 9 remain.
    const uint8_t* q = p + (size_t)i * nch * 2;
    for (; i < n; i++)
        for (int c = 0; c < nch; c++, q += 2) out[c][o + i] = (int16_t)(big ? q[0] << 8 | q[1] : q[1] << 8 | q[0]);
}

int interleaved16(FSTREAM* s, int32_t first, int32_t count, int nch, bool big, int16_t** out) {
    // The block is rounded down to whole frames, 262144 for stereo, and a short run allocates only
    // what it needs. count is above zero here because the dispatcher returns early on 0.
    const int per = std::min(PCM16BLOCK / (nch * 2), count);
    // A plain new[] leaves the bytes uninitialised, which a vector would first fill with zeros;
    // readfull overwrites the part that is used.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[(size_t)per * nch * 2]);
    for (int32_t done = 0; done < count;) {
        int n = std::min(per, count - done);
        if (!readfull(s, buf.get(), (int64_t)n * nch * 2)) return fail("Couldn't read 16-bit samples from file.");
        split16(buf.get(), n, nch, big, out, first + done);
        done += n;
        progress(done, count);
    }
    return 1;
}

int interleaved8(FSTREAM* s, int32_t first, int32_t count, int nch, bool isunsigned, int16_t** out) {
    std::vector<uint8_t> buf((size_t)CHUNK * nch);
    for (int32_t done = 0; done < count;) {
        int n = std::min(CHUNK, count - done);
        if (!readfull(s, buf.data(), (int64_t)n * nch)) return fail("Couldn't read 8-bit samples from file.");
        const uint8_t* p = buf.data();
        // Both forms scale to the full 16-bit range: unsigned 0, 128 and 255 give -32768, 0 and
        // 32512, and signed -128 gives -32768.
        for (int i = 0; i < n; i++)
            for (int c = 0; c < nch; c++, p++)
                out[c][first + done + i] = (int16_t)(isunsigned ? *p * 256 - 32768 : (int8_t)*p * 256);
        done += n;
        progress(done, count);
    }
    return 1;
}

// Block PCM: width 2 (big or little endian) or 1 byte a sample.
int block(FSTREAM* s, const int32_t* pos, int32_t first, int32_t count, int nch, int width, bool big, bool iop,
          int16_t** out, const SSOUND* track) {
    std::vector<uint8_t> buf((size_t)CHUNK * width);
    const char* msg = width == 2 ? "Couldn't read 16-bit samples from file." : "Couldn't read 8-bit samples from file.";
    for (int c = 0; c < nch; c++) {
        // A position of 0 leaves the stream where the previous channel ended, so channels stored
        // back to back need no positions of their own. For channel 0 that is where the dispatcher
        // has already seeked.
        if (!channelseek(s, pos[c])) return fail(msg);
        // The header stands before each channel's samples, so it is skipped after the seek and
        // once per channel.
        if (iop && !SONDROI_skipiopheader(s, track)) return fail(msg);
        for (int32_t done = 0; done < count;) {
            int n = std::min(CHUNK, count - done);
            if (!readfull(s, buf.data(), (int64_t)n * width)) return fail(msg);
            int16_t* o = out[c] + first + done;
            const uint8_t* p = buf.data();
            // big has no meaning for single bytes, which are taken as signed.
            if (width == 1)
                for (int i = 0; i < n; i++) o[i] = (int16_t)((int8_t)p[i] * 256);
            else
                for (int i = 0; i < n; i++, p += 2) o[i] = (int16_t)(big ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
            done += n;
        }
    }
    return 1;
}

constexpr int XACHUNKUNITS = 64; // 1792 frames a read

// QV XA units of one channel (15 bytes per 28 frames); the last r frames
// take 1 + ceil(r / 2) bytes.
int qvxamono(FSTREAM* s, int32_t first, int32_t count, SCODECSTATE* st, int16_t* out) {
    uint8_t buf[XACHUNKUNITS * SONDRO_QVXAUNIT];
    for (int32_t done = 0; done < count;) {
        int n = std::min(XACHUNKUNITS * SONDRO_UNITFRAMES, count - done);
        // The chunk size is a multiple of the unit, so only the last chunk can have a remainder. A
        // run of 1800 frames is read as 1792 and then 8, the latter as whole = 0, r = 8 and 1 + 4
        // = 5 bytes.
        int whole = n / SONDRO_UNITFRAMES, r = n % SONDRO_UNITFRAMES;
        if (!readfull(s, buf, whole * SONDRO_QVXAUNIT + (r ? 1 + (r + 1) / 2 : 0)))
            return fail("Couldn't read XA samples.");
        // The two history words live in the channel's state, so the prediction runs on across
        // chunks and across calls. No place within a unit is kept, so a run has to begin at a
        // unit's start.
        SONDROI_qvxadecode(n, &st->xa.hist[0], &st->xa.hist[1], buf, out + first + done);
        done += n;
    }
    return 1;
}

int qvxastereo(FSTREAM* s, int32_t first, int32_t count, SCODECSTATE** st, int16_t** out) {
    uint8_t buf[XACHUNKUNITS * SONDRO_QVXASTEREOUNIT];
    for (int32_t done = 0; done < count;) {
        int n = std::min(XACHUNKUNITS * SONDRO_UNITFRAMES, count - done);
        int whole = n / SONDRO_UNITFRAMES, r = n % SONDRO_UNITFRAMES;
        // A partial stereo unit takes two bytes and then one for each frame: 5 frames left over
        // take 7 bytes.
        if (!readfull(s, buf, whole * SONDRO_QVXASTEREOUNIT + (r ? 2 + r : 0)))
            return fail("Couldn't read XA samples.");
        SONDROI_qvxadecodestereo(n, &st[0]->xa.hist[0], &st[0]->xa.hist[1], &st[1]->xa.hist[0], &st[1]->xa.hist[1],
                                 buf, out[0] + first + done, out[1] + first + done);
        done += n;
    }
    return 1;
}

int qvxablock(FSTREAM* s, const int32_t* pos, int32_t first, int32_t count, int nch, SCODECSTATE** st,
              int16_t** out, const SSOUND* track) {
    for (int c = 0; c < nch; c++) {
        if (!channelseek(s, pos[c]) || !SONDROI_skipiopheader(s, track)) return fail("Couldn't read XA samples.");
        // qvxamono has already set the message, so the failure is only passed on.
        if (!qvxamono(s, first, count, st[c], out[c])) return 0;
    }
    return 1;
}

int vag(FSTREAM* s, const int32_t* pos, int32_t first, int32_t count, int nch, SCODECSTATE** st, int16_t** out) {
    uint8_t buf[XACHUNKUNITS * SONDRO_VAGBLOCK];
    int16_t scratch[SONDRO_UNITFRAMES];
    for (int c = 0; c < nch; c++) {
        if (!channelseek(s, pos[c])) return fail("Couldn't read VAG samples.");
        for (int32_t done = 0; done < count;) {
            int n = std::min(XACHUNKUNITS * SONDRO_UNITFRAMES, count - done);
            // Rounded up, because a partial block is still stored in full: 30 frames need 2
            // blocks.
            int units = (n + SONDRO_UNITFRAMES - 1) / SONDRO_UNITFRAMES;
            if (!readfull(s, buf, units * SONDRO_VAGBLOCK)) return fail("Couldn't read VAG samples.");
            int whole = n / SONDRO_UNITFRAMES, r = n % SONDRO_UNITFRAMES;
            // Frame indices of the loop marks, with -1 for none; ls and le count from the start of
            // this chunk, ls2 and le2 from the start of the scratch block.
            int32_t ls = -1, le = -1, ls2 = -1, le2 = -1;
            int32_t* h = st[c]->xa.hist;
            // The history words go in with hist[1] first, the reverse of the QV XA calls.
            if (whole) SONDROI_vagdecode(whole * SONDRO_UNITFRAMES, &h[1], &h[0], buf, out[c] + first + done, &ls, &le);
            // The decoder is asked for a full block, which would run past the end of the caller's
            // run, so the last one goes to scratch and only r frames are copied.
            if (r) {
                SONDROI_vagdecode(SONDRO_UNITFRAMES, &h[1], &h[0], buf + whole * SONDRO_VAGBLOCK, scratch, &ls2, &le2);
                std::memcpy(out[c] + first + done + whole * SONDRO_UNITFRAMES, scratch, (size_t)r * 2);
                // Moves a mark from scratch to chunk indices: with 2 whole blocks before it, mark
                // 5 becomes 56 + 5 = 61.
                if (ls2 >= 0) ls = whole * SONDRO_UNITFRAMES + ls2;
                if (le2 >= 0) le = whole * SONDRO_UNITFRAMES + le2;
            }
            const int32_t at = first + done;
            // Marks of every channel go to the first channel's state, and the first one found is
            // kept. The fields must be negative on entry for a mark to be recorded.
            if (ls >= 0 && st[0]->loopstart < 0) st[0]->loopstart = at + ls;
            // le is one past the last looped frame and loopend is the last frame itself: at = 1792
            // and le = 56 give 1847.
            if (le >= 0 && st[0]->loopend < 0) st[0]->loopend = at + le - 1;
            done += n;
        }
    }
    return 1;
}

// Whole sectors from the stream; each decoded into scratch, the frames of
// the run copied out.
int cdxa(FSTREAM* s, int32_t first, int32_t count, int nch, SCODECSTATE** st, int16_t** out) {
    uint8_t* sector = (uint8_t*)MEM_malloc(SONDRO_XASECTORSIZE);
    uint8_t* units = (uint8_t*)MEM_malloc(SONDRO_XAUNITS * SONDRO_XAUNITSIZE);
    if (!sector || !units) {
        MEM_mfree(sector);
        MEM_mfree(units);
        return fail("Couldn't allocate memory for XA decompression.");
    }
    // Two channels share the units of a sector, so each gets half the frames.
    const int per = SONDRO_XAUNITS * SONDRO_UNITFRAMES / nch; // frames a sector
    int16_t scratch[2][SONDRO_XAUNITS * SONDRO_UNITFRAMES];
    int ok = 1;
    for (int32_t done = 0; done < count && ok;) {
        if (!readfull(s, sector, SONDRO_XASECTORSIZE)) {
            ok = fail("Couldn't read XA samples.");
            break;
        }
        SONDROI_xadeinterleave(sector, units);
        for (int u = 0; u < SONDRO_XAUNITS; u++) {
            // Stereo units alternate between the channels: unit 5 is channel 1, slot 2, frames 56
            // to 83 of its scratch. In mono the units simply follow one another.
            int c = nch == 2 ? u & 1 : 0, k = nch == 2 ? u / 2 : u;
            int32_t* h = st[c]->xa.hist;
            SONDROI_cdxadecodeunit(&h[1], &h[0], units + u * SONDRO_XAUNITSIZE, scratch[c] + k * SONDRO_UNITFRAMES);
        }
        // Only the copy is trimmed. A run that ends inside a sector has still consumed that whole
        // sector from the stream and advanced the histories over it.
        int n = std::min(per, count - done);
        for (int c = 0; c < nch; c++) std::memcpy(out[c] + first + done, scratch[c], (size_t)n * 2);
        done += n;
    }
    MEM_mfree(sector);
    MEM_mfree(units);
    return ok;
}

int dvi(FSTREAM* s, int32_t first, int32_t count, int nch, SCODECSTATE** st, int16_t** out) {
    uint8_t buf[512];
    for (int32_t done = 0; done < count;) {
        if (nch == 1) {
            int n = std::min(1024, count - done);
            // Two mono samples share a byte, so an odd count rounds up: 5 samples take 3 bytes.
            // The even chunk size of 1024 keeps every chunk but the last ending on a byte
            // boundary.
            if (!readfull(s, buf, (n + 1) / 2)) return fail("Couldn't read DVI samples.");
            // The high nibble is the earlier sample.
            for (int i = 0; i < n; i++)
                out[0][first + done + i] =
                    (int16_t)SONDROI_dvidecode(i & 1 ? buf[i / 2] & 15 : buf[i / 2] >> 4, st[0]->xa.hist);
            done += n;
        } else {
            int n = std::min(512, count - done);
            if (!readfull(s, buf, n)) return fail("Couldn't read DVI samples.");
            // In stereo one byte is one frame, the first channel in the high nibble, and each
            // channel keeps its own predictor state.
            for (int i = 0; i < n; i++) {
                out[0][first + done + i] = (int16_t)SONDROI_dvidecode(buf[i] >> 4, st[0]->xa.hist);
                out[1][first + done + i] = (int16_t)SONDROI_dvidecode(buf[i] & 15, st[1]->xa.hist);
            }
            done += n;
        }
    }
    return 1;
}

// The Tenvox decoder's place between calls lives in the channel's codec
// state: the resume position (the byte holding the next bit), and in its
// companion word the bit within that byte (bits 0-2) and the samples of
// the last decoded frame not yet delivered (bits 8 and up).
int tenvoxchannel(FSTREAM* s, int32_t pos, int32_t first, int32_t count, SCODECSTATE* st, int16_t* out) {
    if (!channelseek(s, pos)) return fail("Couldn't read Ten-vox samples.");
    // A run at frame 0 starts the channel afresh and notes where its data begins. Later runs
    // ignore pos in favour of the saved resume position.
    if (first == 0) {
        st->txresume = (int32_t)FSTREAM_tell(s);
        st->txword = 0;
    }
    if (FSTREAM_tell(s) != st->txresume && !seekto(s, (uint32_t)st->txresume))
        return fail("Couldn't read Ten-vox samples.");
    // All that is left of the stream is loaded, since the decoder reads bits from memory and the
    // compressed length of the run is not known beforehand.
    int64_t size = FSTREAM_size(s) - st->txresume;
    if (size < 0) size = 0;
    if (size > 0x7FFFFFF0) return fail("Couldn't read Ten-vox samples.");
    // The extra byte keeps the request above zero when nothing is left in the stream.
    uint8_t* buf = (uint8_t*)MEM_malloc((size_t)size + 1);
    if (!buf) return fail("Couldn't allocate memory for Ten-vox buffer.");
    if (!readfull(s, buf, size)) {
        MEM_mfree(buf);
        return fail("Couldn't read Ten-vox samples.");
    }
    STXDECODER* d = &st->txdecoder;
    int leftover = 0;
    if (first == 0) {
        if (!SONDROI_txdecodestart(buf, (uint32_t)size, d)) {
            MEM_mfree(buf);
            return fail("Couldn't read Ten-vox samples.");
        }
    } else {
        // The decoder's filter state and last frame survive in st, but its buffer was freed by the
        // previous call. The new buffer starts at the resume byte, so only the bit within that
        // byte is restored.
        d->reader.data = buf;
        d->reader.length = (uint32_t)size;
        d->reader.bitpos = (uint32_t)(st->txword & 7);
        d->reader.overrun = 0;
        leftover = st->txword >> 8;
        // A count larger than a frame would index before the start of d->frame, so it is dropped.
        if (leftover > SONDRO_TXFRAME) leftover = 0;
    }
    // Damaged data can make the synthesis filter blow up: not-a-number is 0.
    auto put = [](float v) -> int16_t {
        // Clamping comes first because converting an out-of-range float to an integer is
        // undefined. Not-a-number fails both comparisons and also v == v, which leads to the 0.
        return v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : v == v ? (int16_t)v : 0;
    };
    int32_t done = 0;
    // The undelivered samples are the tail of the last frame, so they go out first, starting
    // leftover places before its end.
    while (done < count && leftover > 0) {
        out[first + done++] = put(d->frame[SONDRO_TXFRAME - leftover]);
        leftover--;
    }
    while (done < count) {
        if (!SONDROI_txdecodeframe(d, 0)) {
            MEM_mfree(buf);
            return fail("Couldn't read Ten-vox samples.");
        }
        int n = std::min<int32_t>(SONDRO_TXFRAME, count - done);
        for (int i = 0; i < n; i++) out[first + done + i] = put(d->frame[i]);
        done += n;
        // Zero after a full frame; after the last, cut one it is what the next run must deliver
        // before decoding again.
        leftover = SONDRO_TXFRAME - n;
    }
    // bitpos counts from the resume byte. At 1003 the position moves on by 125 bytes and bit 3 is
    // kept; with 132 samples left over, txword is 3 + 132 * 256 = 33795. If leftovers alone
    // covered the run, bitpos is still below 8 and the position stays.
    st->txresume += (int32_t)(d->reader.bitpos >> 3);
    st->txword = (int32_t)(d->reader.bitpos & 7) | leftover << 8;
    // The decoder outlives this call and the buffer does not, so the pointer is cleared before the
    // free.
    d->reader.data = nullptr;
    d->reader.length = 0;
    MEM_mfree(buf);
    return 1;
}

// MPEG: whole frames are counted from the current position until they
// cover the run; a refused header, a change of layer, rate or channels, or
// the data ending inside a frame fails the import.
int mpeg(FSTREAM* s, int32_t first, int32_t count, int nch, int16_t** out) {
    const char* msg = "Couldn't read MPEG samples.";
    // The first pass only measures and checks; the stream comes back here to load the frames as
    // one block.
    const int64_t start = FSTREAM_tell(s);
    int64_t bytes = 0, frames = 0;
    SMPEGHEADER h0{}, h{};
    uint8_t body[2048];
    while (frames < count) {
        uint8_t w[4];
        if (!readfull(s, w, 4)) return fail(msg);
        int len = SONDROI_mpegheader(FSTREAM_getbigendian(w, 4), &h);
        // len excludes the four header bytes and must fit body, which the next read fills.
        if (len <= 0 || len > (int)sizeof body) return fail(msg);
        // No bytes counted yet marks the first frame, whose header becomes the reference for the
        // rest.
        if (bytes == 0) {
            h0 = h;
            if (h.channels != nch) return fail(msg);
        } else if (h.layer != h0.layer || h.version != h0.version || h.samplerate != h0.samplerate ||
                   h.channels != h0.channels)
            return fail(msg);
        // The body is read rather than skipped, so a truncated frame is found here.
        if (!readfull(s, body, len)) return fail(msg);
        bytes += 4 + len;
        frames += h.samples;
        // Keeps the total within the int that Open takes.
        if (bytes > 0x7FFFFFF0) return fail(msg);
    }
    uint8_t* block = (uint8_t*)MEM_malloc((size_t)bytes);
    if (!block) return fail("Couldn't allocate memory for MPEG decompression.");
    int ok = 1;
    if (!seekto(s, start) || !readfull(s, block, bytes)) ok = fail(msg);
    if (ok) {
        auto* dec = new CMpegMemoryDecoder;
        int16_t pcm[1152 * 2];
        if (dec->Open(block, (int)bytes) != 0 || dec->Channels() != nch) ok = fail(msg);
        for (int32_t done = 0; ok && done < count;) {
            // Decode returns bytes, which are divided by the size of an interleaved 16-bit frame.
            int got = dec->Decode(pcm, dec->FrameBytes()) / (2 * nch);
            if (got <= 0) {
                ok = fail(msg);
                break;
            }
            // The last decoded frame may reach past the run: at 1152 samples a frame, a run of
            // 3000 uses 696 of the third.
            int n = std::min<int32_t>(got, count - done);
            for (int i = 0; i < n; i++)
                for (int c = 0; c < nch; c++) out[c][first + done + i] = pcm[i * nch + c];
            done += n;
            progress(done, count);
        }
        // The decoder is closed and deleted before the block it was opened on is freed.
        dec->Close();
        delete dec;
    }
    MEM_mfree(block);
    return ok;
}

} // namespace

int SONDROI_importsamples(FSTREAM* stream, const int32_t* positions, int32_t diskstart, int32_t first,
                          int32_t count, int channels, int samplerep, void* extra, SCODECSTATE** states,
                          int16_t** buffers, SSOUND* track) {
    if (channels < 1 || channels > SONDRO_MAXCHANNELS || first < 0 || count < 0)
        return fail("Unsupported sample import format.");
    int32_t pos[SONDRO_MAXCHANNELS] = {};
    // The hook's samplerep needs only one position; every other one needs an array with an entry
    // for each channel.
    std::memcpy(pos, positions, sizeof(int32_t) * (size_t)(samplerep == SONDRO_HOOKREP ? 1 : channels));
    // A start frame turns into a byte offset only where every frame has the same size: frame 1000
    // in stereo is 4000 bytes on for s16b_int and 2000 for s8_int. Any other samplerep fails with
    // a nonzero diskstart, the hook's included.
    if (diskstart != 0) {
        int64_t skip;
        if (samplerep == SONDRO_S16B_INT) skip = (int64_t)diskstart * channels * 2;
        else if (samplerep == SONDRO_S8_INT) skip = (int64_t)diskstart * channels;
        else return fail("Unsupported sample representation for computing startframedisk.");
        // Positions are unsigned 32-bit offsets kept in signed fields, so the sum is made unsigned
        // and wraps at 32 bits.
        pos[0] = (int32_t)(uint32_t)((uint32_t)pos[0] + (uint64_t)skip);
    }
    // A position past the end leaves the stream at its end: the reader
    // reports the short read.
    seekto(stream, (uint32_t)pos[0]);
    // An empty run succeeds with nothing read, and the readers can count on at least one frame.
    // The hook is still called for a count of 0.
    if (count == 0 && samplerep != SONDRO_HOOKREP) return 1;
    // True for mono as well as for two channels.
    const bool stereo = channels == 1 || channels == 2;
    switch (samplerep) {
    case SONDRO_S16L_INT: return interleaved16(stream, first, count, channels, false, buffers);
    case SONDRO_S16B_INT: return interleaved16(stream, first, count, channels, true, buffers);
    case SONDRO_S8_INT: return interleaved8(stream, first, count, channels, false, buffers);
    case SONDRO_U8_INT: return interleaved8(stream, first, count, channels, true, buffers);
    case SONDRO_S16B_BLK: return block(stream, pos, first, count, channels, 2, true, false, buffers, track);
    case SONDRO_S16L_BLK: return block(stream, pos, first, count, channels, 2, false, true, buffers, track);
    case SONDRO_S8_BLK: return block(stream, pos, first, count, channels, 1, false, true, buffers, track);
    case SONDRO_QVXA_BLK: return qvxablock(stream, pos, first, count, channels, states, buffers, track);
    case SONDRO_QVXA_INT:
        if (channels == 1) return qvxamono(stream, first, count, states[0], buffers[0]);
        if (channels == 2) return qvxastereo(stream, first, count, states, buffers);
        break;
    case SONDRO_TX_BLK:
        // Channels are decoded one after another, each with its own state; the first failure ends
        // the import with its message already set.
        for (int c = 0; c < channels; c++)
            if (!tenvoxchannel(stream, pos[c], first, count, states[c], buffers[c])) return 0;
        return 1;
    case SONDRO_VAG_BLK: return vag(stream, pos, first, count, channels, states, buffers);
    case SONDRO_CDXA:
        if (stereo) return cdxa(stream, first, count, channels, states, buffers);
        break;
    case SONDRO_DVI_INT:
        if (stereo) return dvi(stream, first, count, channels, states, buffers);
        break;
    case SONDRO_LAYER1:
    case SONDRO_LAYER2:
    case SONDRO_LAYER3:
        if (stereo) return mpeg(stream, first, count, channels, buffers);
        break;
    case SONDRO_HOOKREP:
        // The hook gets the caller's own positions, with the stream already moved to the first
        // one. With no hook set the import succeeds and leaves the buffers untouched.
        return SONDRO_importhook ? SONDRO_importhook(stream, positions, diskstart, first, count, channels, samplerep,
                                                     extra, states, buffers, track)
                                 : 1;
    default: break;
    }
    // Reached by samplereps without a case, such as SONDRO_N64_BLK and SONDRO_GCADPCM, and by
    // channel counts the chosen codec does not take.
    return fail("Unsupported sample import format.");
}
