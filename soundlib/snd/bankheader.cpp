// The platform part of a bank element's SND header, one writer per bank
// platform: the sample description, the playback word and where each
// channel's data lies in the bank.
#include <cstring>

#include "soundlib/error/error.h"
#include "soundlib/io/io.h"
#include "soundlib/samplerep/samplerep.h"
#include "soundlib/snd/snd.h"

namespace {

// Writes the tags that describe one track to a given platform. SONDROI_putbankheader picks the
// writer: four platforms share one, and GC, PSX and N64 have their own. Tags carry a default, and
// a value equal to it is left out, so the defaults are part of the format and differ by platform.
// The bank writer runs this twice, first with zero offsets, then with real ones. Offset tags
// therefore have a fixed 4-byte value and no default, which keeps the header's length the same.
constexpr int32_t NODEFAULT = INT32_MIN; // a tag default no value equals: always written

// Channel c's angle minus the default angle for the channel count.
int32_t angledifference(const SSOUND* t, int c) {
    SSOUND defaults = *t, mapped = *t;
    // Works on copies, so the track keeps its own angles. A track whose angles are all -1 gives 0
    // for each channel, the default of the angle tags.
    for (int32_t& a : defaults.angle) a = -1;
    SONDROI_defaultchannelmap(&defaults);
    SONDROI_defaultchannelmap(&mapped);
    return mapped.angle[c] - defaults.angle[c];
}

// Caps the count to the channel tags a platform has: 6 channels with a limit of 4 give 4.
int channels(const SSOUND* t, int most) {
    return t->numchannels < most ? t->numchannels : most;
}

// Filler to 2 modulo 4, then tag 138 as a 4-byte 0 (its value 4-byte aligned).
void endaligned(FSTREAM* s) {
    // The tag and length bytes take 2 bytes, so starting at 2 modulo 4 puts the value on a
    // multiple of 4.
    SONDROI_putfiller(s, 2, 4);
    SONDROI_puttagn(s, 138, NODEFAULT, 0, 4);
}

void putbig32(uint8_t* b, int32_t v) {
    FSTREAM_putbigendian(b, (uint32_t)v, 4);
}

// PC, XBOX, MAC and PS2.
void common(FSTREAM* s, const SSOUND* t, const int32_t* offsets, int platform) {
    const bool pc = platform == SONDRO_SND_PC, xbox = platform == SONDRO_SND_XBOX,
               mac = platform == SONDRO_SND_MAC, ps2 = platform == SONDRO_SND_PS2;
    const int32_t word = t->playloc | t->playlocflag | t->spatialize;
    SONDROI_puttag(s, 128, xbox ? 2 : 0, xbox || ps2 ? 2 : 1);
    SONDROI_puttag(s, 133, 0, t->numframes);
    SONDROI_puttag(s, 130, 1, t->numchannels);
    // The defaults are samplerep numbers: 8 is s16l_blk, 5 is vag_blk and 10 is qvxa_blk.
    SONDROI_puttag(s, 160, xbox ? 8 : ps2 ? 5 : 10, t->samplerep);
    SONDROI_puttag(s, 132, xbox ? 24000 : 22050, t->samplerate);
    SONDROI_puttag(s, 134, -1, t->loopstart);
    SONDROI_puttag(s, 135, -1, t->loopend);
    // For PS2 the word leaves out playlocflag and its default is 8.
    if (ps2) SONDROI_puttag(s, 140, 8, t->spatialize | t->playloc);
    else SONDROI_puttag(s, 140, 0, word);
    // The tag numbers jump after the second channel, so they are looked up, not computed from c.
    static const int offsettags[] = {136, 137, 148, 149}, zerotags[] = {138, 139, 150, 151};
    for (int c = 0; c < channels(t, mac ? 2 : 4); c++) {
        SONDROI_puttagn(s, offsettags[c], NODEFAULT, offsets[c], 4);
        if (pc || xbox) SONDROI_puttagn(s, zerotags[c], NODEFAULT, 0, 4);
        SONDROI_puttagdata(s, 152 + c, t->compressed[c], t->compsize);
        SONDROI_puttag(s, 156 + c, 0, angledifference(t, c));
    }
    if (ps2) endaligned(s);
}

void gc(FSTREAM* s, const SSOUND* t, const int32_t* offsets) {
    SONDROI_puttag(s, 128, 2, 2);
    SONDROI_puttag(s, 133, 0, t->numframes);
    SONDROI_puttag(s, 130, 1, t->numchannels);
    SONDROI_puttag(s, 160, 7, t->samplerep);
    SONDROI_puttag(s, 132, 24000, t->samplerate);
    SONDROI_puttag(s, 134, -1, t->loopstart);
    SONDROI_puttag(s, 135, -1, t->loopend);
    SONDROI_puttag(s, 140, 512, t->playloc | t->playlocflag | t->spatialize);
    for (int c = 0; c < channels(t, 2); c++) {
        SONDROI_puttagn(s, 136 + c, NODEFAULT, offsets[c], 4);
        SONDROI_puttagdata(s, 152 + c, t->compressed[c], t->compsize);
        SONDROI_puttag(s, 156 + c, 0, angledifference(t, c));
        const uint8_t* block = t->side[0].data[c];
        // The block is 16 coefficients of 2 bytes and one more byte, 33 in all; a shorter one is
        // not written.
        if (t->samplerep == SONDRO_GCADPCM && block && t->side[0].size[c] >= 33) {
            // The coefficients are kept in the machine's order; the file has them big-endian.
            uint8_t out[33];
            for (int i = 0; i < 16; i++) {
                int16_t v;
                std::memcpy(&v, block + 2 * i, 2);
                FSTREAM_putbigendian(out + 2 * i, (uint16_t)v, 2);
            }
            out[32] = block[32];
            SONDROI_puttagdata(s, 143 + c, out, 33);
        }
    }
    endaligned(s);
}

void psx(FSTREAM* s, const SSOUND* t, const int32_t* offsets) {
    SONDROI_puttag(s, 133, 0, t->numframes);
    SONDROI_puttag(s, 130, 1, t->numchannels);
    SONDROI_puttag(s, 132, 22050, t->samplerate);
    SONDROI_puttag(s, 140, 8, t->spatialize);
    // Just the first channel's offset is written.
    SONDROI_puttagn(s, 136, NODEFAULT, offsets[0], 4);
    endaligned(s);
}

// A tag whose length byte is given and whose value is written by the caller.
void starttag(FSTREAM* s, int tag, int length) {
    const uint8_t b[2] = {(uint8_t)tag, (uint8_t)length};
    FSTREAM_write(s, b, 2);
}

void n64(FSTREAM* s, const SSOUND* t, const int32_t* offsets) {
    const bool adpcm = t->samplerep == SONDRO_N64_BLK;
    SONDROI_puttag(s, 133, 0, t->numframes);
    SONDROI_puttag(s, 130, 1, t->numchannels);
    SONDROI_puttag(s, 132, 22050, t->samplerate);
    // The default is 5, so an N64 ADPCM track gets no tag 131, while 0 and 9 are written.
    if (t->samplerep == SONDRO_S16B_BLK) SONDROI_puttag(s, 131, 5, 0);
    else if (adpcm) SONDROI_puttag(s, 131, 5, 5);
    else if (t->samplerep == SONDRO_TX_BLK) SONDROI_puttag(s, 131, 5, 9);
    SONDROI_puttagn(s, 136, NODEFAULT, offsets[0], 4);
    endaligned(s);
    if (t->loopend > 0)
        for (int c = 0; c < channels(t, 2); c++) {
            int state = adpcm && t->side[1].data[c] ? t->side[1].size[c] : 0;
            // The length must fit in one byte. After the 12 bytes of loop words 243 remain, and a
            // longer state is dropped whole, not cut.
            if (state > 255 - 12) state = 0;
            SONDROI_putfiller(s, 2, 4);
            starttag(s, 141 + c, 12 + state);
            uint8_t b[12];
            putbig32(b, t->loopstart);
            putbig32(b + 4, t->loopend);
            putbig32(b + 8, -1);
            FSTREAM_write(s, b, 12);
            if (state) FSTREAM_write(s, t->side[1].data[c], state);
        }
    if (adpcm)
        for (int c = 0; c < channels(t, 2); c++) {
            int book = t->side[0].data[c] ? t->side[0].size[c] : 0;
            if (book > 255 - 8) book = 0;
            // At 6 modulo 8 the two bytes of tag and length end on a multiple of 8. From position
            // 9 the filler runs to 14 and the value starts at 16.
            SONDROI_putfiller(s, 6, 8);
            starttag(s, 143 + c, book + 8);
            uint8_t b[8];
            putbig32(b, t->codecparam[0][c]);
            putbig32(b + 4, t->codecparam[1][c]);
            FSTREAM_write(s, b, 8);
            if (book) FSTREAM_write(s, t->side[0].data[c], book);
        }
    // Here tag 140 carries a size, not the playback flags it holds on the other platforms. Without
    // ADPCM it is 2 bytes per frame, so 1000 frames give 2000; the product is taken in 64 bits
    // before it is narrowed.
    SONDROI_puttag(s, 140, 0, adpcm ? t->side[2].size[0] : (int32_t)((int64_t)t->numframes * 2));
}

} // namespace

int SONDROI_putbankheader(FSTREAM* s, const SSOUND* t, const int32_t* offsets, int platform) {
    switch (platform) {
    case SONDRO_SND_PC:
    case SONDRO_SND_XBOX:
    case SONDRO_SND_MAC:
    case SONDRO_SND_PS2: common(s, t, offsets, platform); return 1;
    case SONDRO_SND_GC: gc(s, t, offsets); return 1;
    case SONDRO_SND_PSX: psx(s, t, offsets); return 1;
    case SONDRO_SND_N64: n64(s, t, offsets); return 1;
    default: SONDROI_seterror("Unsupported bank platform in wclosebank."); return 0;
    }
}
