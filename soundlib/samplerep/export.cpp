// The export dispatcher and one exporter per samplerep: a run of a track's
// frames from its 16-bit channel buffers to a stream or into memory. The
// memory exporters write through a sink that knows the end of its block,
// so no exporter can write past it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "soundlib/adpcm/adpcm.h"
#include "soundlib/console/console.h"
#include "soundlib/error/error.h"
#include "soundlib/mpegenc/mpegenc.h"
#include "soundlib/samplerep/samplerep.h"
#include "sys/mem/mem.h"

namespace {

// The most bytes a speech-codec frame of the sample writer's settings can
// take: 64 coefficient bits, and per subframe 20 bits of pitch, gains and
// phase with 54 excitation values of at most 13 bits (magnitude 10).
constexpr int TXWORSTFRAME = (64 + 4 * (20 + 54 * 13) + 7) / 8;

// Once failed is set it stays set, and run then reports 0 whatever the exporter itself returned.
struct OUT {
    SSINK sink;
    uint8_t* end; // memory: the block's end; null for a stream
    bool failed;
};

// Nothing to write counts as success. In memory the end is checked before the write, so a refused
// write leaves the block and the cursor as they were.
bool put(OUT* o, const void* bytes, int64_t n) {
    if (n <= 0) return true;
    if (!o->sink.stream && o->sink.cursor + n > o->end) {
        SONDROI_seterror("Exported samples do not fit their memory block.");
        o->failed = true;
        return false;
    }
    if (SONDROI_sinkwrite(&o->sink, bytes, (int)n) != (int)n) {
        SONDROI_seterror("Couldn't write samples to file stream.");
        o->failed = true;
        return false;
    }
    return true;
}

int64_t align(OUT* o) {
    if (!o->sink.stream) {
        // Bytes up to the next multiple of 4: an address ending in 6 needs 2, an aligned one 0.
        // The caller adds the result to its running offset, and -1 means failure.
        int n = (int)((4 - ((uintptr_t)o->sink.cursor & 3)) & 3);
        static const uint8_t zeros[4] = {};
        return put(o, zeros, n) ? n : -1;
    }
    return SONDROI_sinkalign(&o->sink);
}

int64_t iopheader(OUT* o, const SSOUND* t) {
    if (!(t->playloc & SONDRO_PLAYLOC_IOPCPU)) return 0;
    // The header is written past put, so its room is checked here. When it does not fit, put is
    // called with a size that cannot fit either, purely for its failure path: it sets the message
    // and the failed flag before it would touch the null pointer.
    if (!o->sink.stream && o->sink.cursor + SONDRO_IOPHEADERSIZE > o->end) return put(o, nullptr, 1 << 30) ? 0 : -1;
    return SONDROI_putiopheader(&o->sink, t);
}

void progress(int64_t done, int64_t all) { SONDROI_progress(all > 0 ? (int)(done * 100 / all) : 100); }

// One export call as the exporters see it. first and last are inclusive track frames, while ch()
// already points at first, so it is indexed from 0 to n - 1.
struct RUN {
    OUT* o;
    int32_t first, last, n;
    int32_t* offsets;
    SCODECSTATE** st;
    int flags;
    SSOUND* t;
    int nch;
    const int16_t* ch(int c) const { return t->samples[c] + first; }
};

// Exporters share one convention for the result: 0 is failure, -1 says the byte count follows from
// the size rule in SONDROI_exportsize, and another value is the count of bytes written. Frames go
// out in chunks of 4096, which bounds the buffer and paces the progress calls.
int64_t interleaved(RUN& r) {
    const int rep = r.t->samplerep, width = rep == SONDRO_S16L_INT || rep == SONDRO_S16B_INT ? 2 : 1;
    constexpr int CHUNK = 4096;
    std::vector<uint8_t> buf((size_t)CHUNK * r.nch * width);
    for (int32_t done = 0; done < r.n;) {
        int n = std::min(CHUNK, r.n - done);
        uint8_t* p = buf.data();
        for (int i = 0; i < n; i++)
            for (int c = 0; c < r.nch; c++) {
                int v = r.ch(c)[done + i];
                switch (rep) {
                case SONDRO_S16L_INT: *p++ = (uint8_t)v, *p++ = (uint8_t)(v >> 8); break;
                case SONDRO_S16B_INT: *p++ = (uint8_t)(v >> 8), *p++ = (uint8_t)v; break;
                case SONDRO_S8_INT: *p++ = (uint8_t)(v >> 8); break;
                // Unsigned 8-bit keeps the high byte and moves the zero level to 128: -32768
                // becomes 0, 0 becomes 128 and 32767 becomes 255.
                default: *p++ = (uint8_t)((v >> 8) + 128); break;
                }
            }
        if (!put(r.o, buf.data(), p - buf.data())) return 0;
        done += n;
        progress(done, r.n);
    }
    return -1;
}

// Block PCM 7 and 9: each channel at i x n x width. An 8-bit track played
// by the I/O processor gets the alignment and channel header its reader
// skips (block8iop).
int64_t block8iop(RUN& r);
int64_t blockplain(RUN& r) {
    const int width = r.t->samplerep == SONDRO_S16B_BLK ? 2 : 1;
    if (width == 1 && (r.t->playloc & SONDRO_PLAYLOC_IOPCPU)) return block8iop(r);
    std::vector<uint8_t> buf((size_t)r.n * width);
    for (int c = 0; c < r.nch; c++) {
        r.offsets[c] = c * r.n * width;
        const int16_t* s = r.ch(c);
        for (int32_t i = 0; i < r.n; i++)
            if (width == 2) buf[2 * i] = (uint8_t)(s[i] >> 8), buf[2 * i + 1] = (uint8_t)s[i];
            else buf[i] = (uint8_t)(s[i] >> 8);
        if (!put(r.o, buf.data(), (int64_t)buf.size())) return 0;
    }
    return -1;
}

// The I/O processor's alignment and channel header before a channel; the
// channel's offset is where the header (or its data) starts.
bool channelstart(RUN& r, int c, int64_t& total) {
    // The padding is added to the total before the offset is taken, so the offset points past it.
    // The header is added afterwards, so the offset points at the header.
    if (r.t->playloc & SONDRO_PLAYLOC_IOPCPU) {
        int64_t a = align(r.o);
        if (a < 0) return false;
        total += a;
    }
    r.offsets[c] = (int32_t)total;
    int64_t h = iopheader(r.o, r.t);
    if (h < 0) return false;
    total += h;
    return true;
}

// Returns the real total instead of -1, because padding and headers depend on the play location
// and on where the output stands.
int64_t block16l(RUN& r) {
    int64_t total = 0;
    std::vector<uint8_t> buf((size_t)r.n * 2);
    for (int c = 0; c < r.nch; c++) {
        if (!channelstart(r, c, total)) return 0;
        const int16_t* s = r.ch(c);
        for (int32_t i = 0; i < r.n; i++) buf[2 * i] = (uint8_t)s[i], buf[2 * i + 1] = (uint8_t)(s[i] >> 8);
        if (!put(r.o, buf.data(), (int64_t)buf.size())) return 0;
        total += (int64_t)buf.size();
    }
    return total;
}

int64_t block8iop(RUN& r) {
    int64_t total = 0;
    std::vector<uint8_t> buf((size_t)r.n);
    for (int c = 0; c < r.nch; c++) {
        if (!channelstart(r, c, total)) return 0;
        const int16_t* s = r.ch(c);
        for (int32_t i = 0; i < r.n; i++) buf[i] = (uint8_t)(s[i] >> 8);
        if (!put(r.o, buf.data(), (int64_t)buf.size())) return 0;
        total += (int64_t)buf.size();
    }
    return total;
}

int64_t qvxablock(RUN& r) {
    int64_t total = 0;
    // A partial unit takes a whole one: with 28-frame units, 100 frames need 4.
    const int units = (r.n + SONDRO_UNITFRAMES - 1) / SONDRO_UNITFRAMES;
    std::vector<uint8_t> buf((size_t)units * SONDRO_QVXAUNIT);
    const bool header = r.flags & SONDRO_EXPORT_CODECHEADER;
    for (int c = 0; c < r.nch; c++) {
        if (!channelstart(r, c, total)) return 0;
        int64_t bytes = 0;
        // The header records the codec history at the start of the run, so it must be written
        // before the encoder below is handed the same state.
        if (header) {
            uint8_t h[4];
            for (int k = 0; k < 2; k++)
                if (r.flags & SONDRO_EXPORT_BIGENDIANHEADER) FSTREAM_putbigendian(h + 2 * k, (uint32_t)r.st[c]->xa.hist[k], 2);
                else FSTREAM_putlittleendian(h + 2 * k, (uint32_t)r.st[c]->xa.hist[k], 2);
            if (!put(r.o, h, 4)) return 0;
            bytes += 4;
        }
        SONDROI_qvxaencode(r.ch(c), buf.data(), r.n, &r.st[c]->xa, 15);
        if (!put(r.o, buf.data(), (int64_t)buf.size())) return 0;
        bytes += (int64_t)buf.size();
        // Keeps a channel with a header at an even length. At the size rule's 15 bytes a unit, one
        // unit gives 4 + 15 = 19 bytes and a pad byte makes 20.
        if (header && (bytes & 1)) {
            static const uint8_t zero = 0;
            if (!put(r.o, &zero, 1)) return 0;
            bytes++;
        }
        total += bytes;
    }
    // The size rule's value unless headers made it larger.
    return header || (r.t->playloc & SONDRO_PLAYLOC_IOPCPU) ? total : -1;
}

// The channels follow one another, each encoded frame by frame through a small buffer that emit
// drains after every encoder call. The encoder lives in the caller's codec state, so a run with
// first above 0 carries on where the previous run stopped.
int64_t tenvox(RUN& r) {
    int64_t total = 0;
    std::vector<uint8_t> buf(SONDRO_TXFRAMEBYTESMAX + 16);
    int16_t frame[SONDRO_TXFRAME];
    for (int c = 0; c < r.nch; c++) {
        r.offsets[c] = (int32_t)total;
        STXENCODER* e = &r.st[c]->txencoder;
        if (r.flags & SONDRO_EXPORT_CODECHEADER) {
            uint8_t b = r.first == 0 ? 1 : 0;
            if (!put(r.o, &b, 1)) return 0;
            total++;
        }
        if (r.first == 0) SONDROI_txencodestart(1, &SONDRO_TXDEFAULTS, buf.data(), (int32_t)buf.size(), e);
        // Sends the buffered bytes and resets the count, so the next call starts at the front of
        // the buffer. On overflow nothing is sent.
        auto emit = [&]() {
            bool ok = !e->overflow && put(r.o, buf.data(), e->written);
            total += e->written;
            e->written = 0;
            if (e->overflow) SONDROI_seterror("Couldn't write Ten-vox samples.");
            return ok;
        };
        // The buffer belongs to this call, so a resumed encoder has to be pointed at the new one.
        if (r.first != 0) {
            e->out = buf.data();
            e->capacity = (int32_t)buf.size();
            e->written = 0;
        }
        if (!emit()) return 0; // the stream header's whole bytes
        const int16_t* s = r.ch(c);
        for (int32_t done = 0; done < r.n; done += SONDRO_TXFRAME) {
            int n = std::min<int32_t>(SONDRO_TXFRAME, r.n - done);
            const int16_t* in = s + done;
            // The last frame of the run is filled up with zeros, since the encoder takes whole
            // frames.
            if (n < SONDRO_TXFRAME) {
                std::memset(frame, 0, sizeof frame);
                std::memcpy(frame, in, (size_t)n * 2);
                in = frame;
            }
            SONDROI_txencodeframe(in, e);
            if (!emit()) return 0;
        }
        SONDROI_txencodeflush(e);
        e->bits = 0;
        if (!emit()) return 0;
        // The state outlives this call but the buffer does not, so the pointer is cleared.
        e->out = nullptr;
        e->capacity = 0;
    }
    static const uint8_t end = 0;
    if (!put(r.o, &end, 1)) return 0;
    return total + 1;
}

int64_t vag(RUN& r) {
    int64_t total = 0;
    const int units = (r.n + SONDRO_UNITFRAMES - 1) / SONDRO_UNITFRAMES;
    std::vector<uint8_t> buf((size_t)units * SONDRO_VAGBLOCK);
    for (int c = 0; c < r.nch; c++) {
        const SCODECSTATE* s = r.st[c];
        r.offsets[c] = (int32_t)total;
        uint8_t blank[SONDRO_VAGBLOCK] = {};
        // A blank lead-in block, written when the run starts the track and the channel is not
        // streamed.
        if (r.first <= 0 && !s->streamed) {
            if (!put(r.o, blank, SONDRO_VAGBLOCK)) return 0;
            total += SONDRO_VAGBLOCK;
        }
        SONDROI_vagencode(r.ch(c), buf.data(), r.n, &r.st[c]->xa, 31);
        const bool looped = s->loopend > 0;
        // Flags go into the second byte of a block after encoding. With 28-frame blocks and a loop
        // at 56..111, the blocks at 0 and 28 get 2, the one at 56 gets 2 | 4 = 6, and the one at
        // 84 gets 2 | 3 = 3 because 84 >= 111 - 28. If one block holds both loop points, the start
        // flag wins.
        for (int u = 0; u < units; u++) {
            const int32_t f = r.first + u * SONDRO_UNITFRAMES;
            int flag = r.st[0]->streamed || looped ? 2 : 0;
            if (!s->streamed && looped) {
                if (s->loopstart >= f && s->loopstart < f + SONDRO_UNITFRAMES) flag |= 4;
                else if (f >= s->loopend - SONDRO_UNITFRAMES) flag |= 3;
            }
            buf[(size_t)u * SONDRO_VAGBLOCK + 1] = (uint8_t)flag;
        }
        if (!put(r.o, buf.data(), (int64_t)buf.size())) return 0;
        total += (int64_t)buf.size();
        // Without a loop the channel closes with a blank block flagged 1. With the lead-in, this
        // makes up the 32 bytes a channel that the size rule adds.
        if (!s->streamed && !looped) {
            blank[1] = 1;
            if (!put(r.o, blank, SONDRO_VAGBLOCK)) return 0;
            total += SONDRO_VAGBLOCK;
        }
        if (!r.st[0]->streamed || c == 0) progress(c + 1, r.nch);
    }
    return total;
}

// Replaces one of the track's side-data blocks.
bool setside(SSOUND* t, int pair, int c, const void* bytes, int size) {
    uint8_t* b = (uint8_t*)MEM_malloc((size_t)size);
    if (!b) {
        SONDROI_seterror("Couldn't allocate memory for audio samples.");
        return false;
    }
    // The new block is filled before the old one is freed, so a failed allocation leaves the
    // track's data in place.
    std::memcpy(b, bytes, (size_t)size);
    MEM_mfree(t->side[pair].data[c]);
    t->side[pair].data[c] = b;
    t->side[pair].size[c] = size;
    return true;
}

int64_t n64(RUN& r) {
    int64_t total = 0;
    uint8_t out[9];
    for (int c = 0; c < r.nch; c++) {
        r.offsets[c] = (int32_t)total;
        r.t->codecparam[0][c] = 2;
        r.t->codecparam[1][c] = 4;
        int32_t* table = nullptr;
        int16_t codebook[64];
        SONDROI_n64codebook(r.ch(c), r.n, &table, codebook);
        uint8_t be[128];
        // The 64 codebook values are kept big-endian in the channel's first side-data pair, 128
        // bytes in all.
        for (int i = 0; i < 64; i++) FSTREAM_putbigendian(be + 2 * i, (uint16_t)codebook[i], 2);
        if (!table || !setside(r.t, 0, c, be, 128)) {
            SONDROI_n64freecodebook(table);
            if (!table) SONDROI_seterror("Couldn't allocate memory for audio samples.");
            return 0;
        }
        int32_t state[16] = {};
        const int32_t loopstart = r.st[c]->loopstart, loopend = r.st[c]->loopend;
        for (int32_t done = 0; done < r.n; done += 16) {
            const int32_t f = r.first + done;
            // When this block holds the loop start, the 16 state values are saved to the second
            // side-data pair. It must happen before the block is encoded, since the encoder is
            // handed the same state array.
            if (loopend > 0 && loopstart >= f && loopstart < f + 16) {
                uint8_t ls[32];
                for (int i = 0; i < 16; i++)
                    FSTREAM_putbigendian(ls + 2 * i, (uint16_t)(int16_t)std::clamp(state[i], -32767, 32767), 2);
                if (!setside(r.t, 1, c, ls, 32)) {
                    SONDROI_n64freecodebook(table);
                    return 0;
                }
            }
            if (sencoden64(r.ch(c) + done, out, std::min<int32_t>(16, r.n - done), state, table) < 0 ||
                !put(r.o, out, 9)) {
                SONDROI_n64freecodebook(table);
                return 0;
            }
            total += 9;
        }
        SONDROI_n64freecodebook(table);
        // Channels have equal lengths, so dividing by the channels done gives the bytes of one: 32
        // frames give 18, then 36 / 2 = 18. The pair's data pointer is not set here, so this alone
        // does not lock the track.
        r.t->side[2].size[0] = (int32_t)(total / (c + 1));
    }
    return total;
}

int64_t gcadpcm(RUN& r) {
    int64_t total = 0;
    for (int c = 0; c < r.nch; c++) {
        r.offsets[c] = (int32_t)total;
        int16_t coefficients[16];
        const int16_t* s = r.ch(c);
        SONDROI_gccoefficients(s, r.n, coefficients);
        // The 16 coefficients in memory order, followed by the header byte of the channel's first
        // frame.
        uint8_t blockbytes[33] = {};
        std::memcpy(blockbytes, coefficients, 32);
        int16_t in[16] = {};
        uint8_t out[8];
        for (int32_t done = 0; done < r.n; done += 14) {
            int n = std::min<int32_t>(14, r.n - done);
            // A frame is encoded with the two source samples before it, or zeros at the start of
            // the run. The 14 slots after them are cleared first, so a short last frame ends in
            // zeros.
            in[0] = done >= 2 ? s[done - 2] : 0;
            in[1] = done >= 1 ? s[done - 1] : 0;
            std::memset(in + 2, 0, 28);
            std::memcpy(in + 2, s + done, (size_t)n * 2);
            int header = SONDROI_gcencodeframe(in, out, coefficients);
            if (done == 0) blockbytes[32] = (uint8_t)header;
            if (!put(r.o, out, 8)) return 0;
            total += 8;
        }
        if (!setside(r.t, 0, c, blockbytes, 33)) return 0;
        r.t->side[2].size[0] = (int32_t)(total / (c + 1));
    }
    return total;
}

int64_t dvi(RUN& r) {
    if (r.nch != 1 && r.nch != 2) {
        SONDROI_seterror("DVI exporter cannot handle this numchannels.");
        return 0;
    }
    std::vector<uint8_t> buf(r.nch == 1 ? ((size_t)r.n + 1) / 2 : (size_t)r.n);
    if (r.nch == 1) {
        const int16_t* s = r.ch(0);
        for (int32_t i = 0; i < r.n; i += 2) {
            // Both samples of a byte advance the same history, so the first must be encoded before
            // the second. An odd last sample leaves the low half 0: 5 frames take 3 bytes.
            int hi = SONDROI_dviencode(s[i], r.st[0]->xa.hist);
            int lo = i + 1 < r.n ? SONDROI_dviencode(s[i + 1], r.st[0]->xa.hist) : 0;
            buf[i / 2] = (uint8_t)(hi << 4 | lo);
        }
    } else {
        // Stereo needs no pairing of frames: one byte holds channel 0 in the high half and channel
        // 1 in the low half.
        for (int32_t i = 0; i < r.n; i++)
            buf[i] = (uint8_t)(SONDROI_dviencode(r.ch(0)[i], r.st[0]->xa.hist) << 4 |
                               SONDROI_dviencode(r.ch(1)[i], r.st[1]->xa.hist));
    }
    return put(r.o, buf.data(), (int64_t)buf.size()) ? -1 : 0;
}

// The encoder starts afresh with each sound, and layer 1 ends the sound
// with the frame that empties its 64-sample carry.
int64_t mpeg(RUN& r) {
    const int layer = r.t->samplerep == SONDRO_LAYER1 ? 1 : 2;
    // The channels share their frames, so both offsets are 0. Two entries are written even for
    // mono, so a caller's array needs room for two.
    r.offsets[0] = r.offsets[1] = 0;
    if (r.first == 0) SONDROI_mpegencodereset();
    int64_t total = 0;
    uint8_t frame[SONDRO_MPEGMAXFRAME];
    // Mono passes channel 0 twice, so both pointers are valid.
    const int16_t* ptr[2] = {r.ch(0), r.ch(r.nch > 1 ? 1 : 0)};
    const bool closing = layer == 1 && r.last + 1 >= r.t->numframes;
    auto encode = [&](int32_t done) -> int {
        const int16_t* p[2] = {ptr[0] + done, ptr[1] + done};
        int bytes = 0;
        // Taking no frames counts as a failure, which also keeps the loop below from running
        // forever.
        int used = SONDROI_mpegencodeframe(layer, r.n - done, r.nch, r.t->samplerate, r.t->bitrate, p, frame, &bytes);
        if (used <= 0 || !put(r.o, frame, bytes)) return -1;
        total += bytes;
        return used;
    };
    for (int32_t done = 0; done < r.n;) {
        int used = encode(done);
        if (used < 0) return 0;
        done += used;
    }
    // Called with zero frames left, so the encoder can give out what it still holds. It happens
    // just for layer 1, in the run that reaches the end of the track.
    if (closing && encode(r.n) < 0) return 0;
    return total;
}

int64_t cdxa(RUN& r) {
    const int per = SONDRO_XAUNITS * SONDRO_UNITFRAMES / r.nch;
    // Rounded up to whole sectors on the track's own frame numbers, so a run should start at a
    // multiple of per. The last sector is filled up with silence.
    const int64_t end = ((int64_t)r.last + 1 + per - 1) / per * per;
    uint8_t* units = (uint8_t*)MEM_malloc(SONDRO_XAUNITS * SONDRO_XAUNITSIZE);
    uint8_t* sector = (uint8_t*)MEM_malloc(SONDRO_XASECTORSIZE);
    if (!units || !sector) {
        MEM_mfree(units);
        MEM_mfree(sector);
        SONDROI_seterror("Couldn't allocate memory XA winding.");
        return 0;
    }
    int64_t result = -1;
    int16_t in[SONDRO_UNITFRAMES];
    for (int64_t f = r.first; f < end && result; f += per) {
        for (int u = 0; u < SONDRO_XAUNITS; u++) {
            // Stereo units alternate between the channels, and k counts units within one channel.
            // Unit 5 belongs to channel 1 with k = 2, which with 28-frame units covers frames
            // 56..83 of the sector.
            int c = r.nch == 2 ? u & 1 : 0, k = r.nch == 2 ? u / 2 : u;
            for (int i = 0; i < SONDRO_UNITFRAMES; i++) {
                int64_t at = f + (int64_t)k * SONDRO_UNITFRAMES + i;
                in[i] = at <= r.last ? r.t->samples[c][at] : 0;
            }
            SONDROI_cdxaencode(in, units + u * SONDRO_XAUNITSIZE, SONDRO_UNITFRAMES, &r.st[c]->xa, 15);
        }
        SONDROI_xainterleave(units, sector, r.nch, r.st[0]->xarate);
        // This write bypasses put, so failed is not set and the 0 result carries the failure. It
        // ends the loop, and both buffers are still freed below.
        if (!r.o->sink.stream || SONDROI_sinkwrite(&r.o->sink, sector, SONDRO_XASECTORSIZE) != SONDRO_XASECTORSIZE) {
            SONDROI_seterror("Couldn't write CD-XA samples to file stream.");
            result = 0;
        }
    }
    MEM_mfree(units);
    MEM_mfree(sector);
    return result;
}

using EXPORTER = int64_t (*)(RUN&);
// Indexed by samplerep, so the order must follow those values. A null entry is rejected in run as
// unsupported, except that CD-XA gets its exporter there when the output is a stream.
const EXPORTER g_exporters[SONDRO_SAMPLEREPS] = {
    interleaved, interleaved, interleaved, nullptr, tenvox, vag,    n64,     blockplain, block16l, blockplain,
    qvxablock,   interleaved, nullptr,     dvi,     mpeg,   mpeg,   nullptr, nullptr,    gcadpcm};

int64_t ceilk(int64_t n, int64_t k) { return (n + k - 1) / k * k; }

int64_t run(OUT* o, int32_t first, int32_t count, int flags, SCODECSTATE** states, int32_t* offsets, SSOUND* t) {
    if (count == 0) return 1;
    const int rep = t->samplerep;
    if (rep >= SONDRO_SAMPLEREPS) {
        SONDROI_seterror("Unsupported samplerep in export samples.");
        return 0;
    }
    const int nch = t->numchannels;
    EXPORTER e = g_exporters[rep];
    if (rep == SONDRO_CDXA && (nch == 1 || nch == 2) && o->sink.stream) e = cdxa;
    // The channel count is tested before the loop below indexes samples with it, and the end of
    // the run is added up in 64 bits so that a large first cannot wrap.
    bool valid = e && nch >= 1 && nch <= SONDRO_MAXCHANNELS && first >= 0 && count > 0 &&
                 (int64_t)first + count <= t->numframes;
    for (int c = 0; valid && c < nch; c++) valid = t->samples[c] != nullptr;
    if (!valid) {
        SONDROI_seterror("Unsupported sample format in isexportsamples.");
        return 0;
    }
    // Callers without codec states get fresh ones for this run.
    std::vector<SCODECSTATE> own;
    SCODECSTATE* local[SONDRO_MAXCHANNELS];
    if (!states) {
        own.resize(SONDRO_MAXCHANNELS);
        // The vector has its full size before addresses are taken, so the pointers stay valid. It
        // is local, so such callers cannot continue a stream in a later run.
        for (int c = 0; c < SONDRO_MAXCHANNELS; c++) {
            own[c].txresume = 0;
            SONDROI_initcodecstate(&own[c]);
            local[c] = &own[c];
        }
        states = local;
    }
    int32_t dummy[SONDRO_MAXCHANNELS];
    RUN r{o, first, first + count - 1, count, offsets ? offsets : dummy, states, flags, t, nch};
    int64_t result = e(r);
    return o->failed ? 0 : result;
}

} // namespace

// The size rule: the block size for a memory export, and the true count where an exporter returns
// -1. For the variable codecs it is an upper bound that SONDRO_exportmemory trims afterwards. An
// unsupported format gives 0 with a message.
int64_t SONDROI_exportsize(int32_t n, const SSOUND* t) {
    const int64_t c = t->numchannels;
    int64_t bytes;
    switch (t->samplerep) {
    case 0: case 1: case 7: case 8: bytes = (int64_t)n * c * 2; break;
    case 2: case 9: case 11: bytes = (int64_t)n * c; break;
    // Whole 28-frame units of 15 bytes: 100 frames round up to 112 and take 60 bytes a channel.
    case 3: case 10: bytes = c * (ceilk(n, 28) * 15 / 28); break;
    // The speech codec's worst case (the rule of 0.4 bytes a frame can be
    // passed): whole frames, the stream header, a flag byte and the last
    // pending byte per channel, and the closing byte.
    case 4: bytes = c * (ceilk(n, SONDRO_TXFRAME) / SONDRO_TXFRAME * TXWORSTFRAME + 4) + 1; break;
    // 16 bytes per 28 frames plus two blank blocks: 28 frames give (112 + 224) / 7 = 48 bytes.
    case 5: bytes = c * ((ceilk(n, 28) * 4 + 224) / 7); break;
    case 6: bytes = c * (ceilk(n, 16) * 9 / 16); break;
    case 12:
        if (c != 1 && c != 2) goto unsupported;
        bytes = ceilk(n, SONDRO_XAUNITS * SONDRO_UNITFRAMES / c) / (SONDRO_XAUNITS * SONDRO_UNITFRAMES / c) *
                SONDRO_XASECTORSIZE;
        break;
    case 13: bytes = c == 1 ? ceilk(n, 2) / 2 : (int64_t)n * c / 2; break;
    case 14:
    case 15: {
        // Whole frames at the longest frame for the rate and bit rate, with
        // layer 1's closing frame.
        const int layer = t->samplerep == 14 ? 1 : 2, spf = layer == 1 ? 384 : 1152;
        // Without a usable rate and bit rate, the largest frame size is assumed, so the block is
        // too large rather than too small.
        int frame = t->samplerate > 0 && t->bitrate > 0 ? SONDROI_mpegframebytes(layer, t->samplerate, t->bitrate, nullptr)
                                                        : 0;
        if (frame <= 0 || frame > SONDRO_MPEGMAXFRAME) frame = SONDRO_MPEGMAXFRAME;
        bytes = (ceilk(n, spf) / spf + (layer == 1 ? 1 : 0)) * frame;
        break;
    }
    case 18: bytes = c * (ceilk(n, 14) * 8 / 14); break;
    default:
    unsupported:
        SONDROI_seterror("Unsupported compression type in memory exporter.");
        return 0;
    }
    // Room per channel for the alignment bytes and the channel header.
    if (t->playloc & SONDRO_PLAYLOC_IOPCPU) bytes += 20 * c;
    return bytes;
}

int64_t SONDROI_exportsamples(FSTREAM* stream, uint8_t* cursor, int32_t first, int32_t count, int flags,
                              SCODECSTATE** states, int32_t* offsets, SSOUND* track) {
    // A bare memory cursor has no known end: trust the caller's block.
    OUT o{{stream, cursor}, stream ? nullptr : (uint8_t*)UINTPTR_MAX, false};
    return run(&o, first, count, flags, states, offsets, track);
}

int64_t SONDRO_exportstream(FSTREAM* stream, int32_t first, int32_t count, int flags, SCODECSTATE** states,
                            int32_t* offsets, SSOUND* track) {
    int64_t r = SONDROI_exportsamples(stream, nullptr, first, count, flags, states, offsets, track);
    // Stream callers get 1 in place of -1, so a positive result means success and 0 failure.
    return r == -1 ? 1 : r;
}

int64_t SONDRO_exportmemory(uint8_t** out, int32_t count, int flags, SCODECSTATE** states, int32_t* offsets,
                            SSOUND* track) {
    int64_t size = SONDROI_exportsize(count, track);
    if (size <= 0) return 0;
    // Room for the QV XA codec header (two values and a pad byte) per channel.
    if (track->samplerep == SONDRO_QVXA_BLK && (flags & SONDRO_EXPORT_CODECHEADER)) size += 5 * track->numchannels;
    // A size beyond 31 bits is treated like a failed allocation.
    uint8_t* block = size <= 0x7FFFFFFF ? (uint8_t*)MEM_malloc((size_t)size) : nullptr;
    if (!block) {
        SONDROI_seterror("Couldn't allocate memory for audio samples.");
        return 0;
    }
    *out = block;
    OUT o{{nullptr, block}, block + size, false};
    int64_t written = run(&o, 0, count, flags, states, offsets, track);
    if (written == -1 || written == size) return size;
    if (written == 0) return 0;
    // A count of 0 gets this far when the size rule has a fixed part, such as the 32 bytes a
    // channel of VAG. run then returns 1 as plain success, not as a byte count.
    if (written == 1 && count == 0) return 1;
    uint8_t* smaller = (uint8_t*)MEM_malloc((size_t)written);
    // Trimming just saves memory, so if it fails the larger block stays in *out with the same
    // valid bytes.
    if (!smaller) return written;
    std::memcpy(smaller, block, (size_t)written);
    MEM_mfree(block);
    *out = smaller;
    return written;
}
