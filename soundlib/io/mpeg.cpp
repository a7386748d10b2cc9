// MPEG audio frame headers (ISO/IEC 11172-3, and 13818-3 for the lower
// sampling frequencies) and the frame-sync search.
#include "soundlib/io/io.h"

namespace {

// Bit rates in kbit/s by bit-rate index 1..14.
const int16_t g_bitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG-1 layer 1
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG-1 layer 2
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG-1 layer 3
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG-2 layer 1
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG-2 layers 2, 3
};

// The MPEG-1 rates by rate index; the decoder halves them for MPEG-2, so index 0 means 44100 or
// 22050 Hz.
const int32_t g_samplerates[3] = {44100, 48000, 32000};

} // namespace

int SONDROI_mpegheader(uint32_t h, SMPEGHEADER* r) {
    if ((h & 0xFFF00000u) != 0xFFF00000u) return 0;
    int version = (h >> 19) & 3; // bit 20 is set: 2 or 3
    // The layer code runs backwards: 3, 2 and 1 give layers 1, 2 and 3, and the reserved code 0
    // gives 4, which is rejected below.
    int layer = 4 - ((h >> 17) & 3);
    int brindex = (h >> 12) & 15;
    int srindex = (h >> 10) & 3;
    if (layer == 4 || brindex == 15 || version == 1 || srindex == 3 || brindex == 0) return 0;

    // The record is filled only from here on. After a return of 0 it holds whatever it held
    // before, so callers test the result first.
    r->version = (uint8_t)version;
    r->layer = (uint8_t)layer;
    r->crc = !((h >> 16) & 1);
    r->padding = (h >> 9) & 1;
    r->mode = (h >> 6) & 3;
    r->modeext = (h >> 4) & 3;
    r->bitrateindex = (uint8_t)brindex;
    r->samplerateindex = (uint8_t)srindex;
    r->channels = r->mode == 3 ? 1 : 2;
    int32_t rate = g_samplerates[srindex];
    if (version == 2) rate /= 2;
    r->samplerate = (uint16_t)rate;
    int table = version == 3 ? layer - 1 : (layer == 1 ? 3 : 4);
    int32_t bitrate = g_bitrates[table][brindex];
    r->bitrate = bitrate;

    int32_t length;
    if (layer == 1) {
        r->samples = 384;
        // Layer 1 counts in slots of 4 bytes, so the division is cut before the multiplication and
        // padding adds a whole slot: 384 kbit/s at 44100 Hz gives 104 slots, 416 bytes, body 412.
        length = (r->padding + bitrate * 12000 / rate) * 4;
    } else {
        r->samples = 1152;
        // Here a slot is one byte: 128 kbit/s at 44100 Hz gives 417 bytes, or 418 with padding,
        // hence a body of 413 or 414.
        length = bitrate * 144000 / rate;
        if (layer == 3 && version == 2) {
            r->samples = 576;
            length /= 2;
        }
        length += r->padding;
    }
    r->bodylength = (uint16_t)(length - 4);
    return length - 4;
}

int64_t SONDROI_mpegsync(FSTREAM* stream) {
    for (int64_t offset = 0;; offset++) {
        if (!FSTREAM_seek(stream, (uint32_t)offset, (int32_t)(offset >> 32))) return -1;
        int64_t at = offset;
        int frames = 0;
        // A bit pattern like a header can occur by chance, so each body length must lead to
        // another usable header, seven in a row. On success the stream stands behind the seventh
        // header, not at the returned offset.
        for (; frames < 7; frames++) {
            uint8_t b[4];
            if (FSTREAM_read(stream, b, 4) != 4) return -1;
            SMPEGHEADER h;
            int body = SONDROI_mpegheader(FSTREAM_getbigendian(b, 4), &h);
            if (!body) break;
            at += 4 + body;
            if (frames < 6) FSTREAM_seek(stream, (uint32_t)at, (int32_t)(at >> 32));
        }
        if (frames == 7) return offset;
    }
}
