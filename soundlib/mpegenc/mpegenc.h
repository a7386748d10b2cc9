// The MPEG audio layer 1 and 2 encoder behind the MPEG sample exporters: a
// polyphase analysis filterbank, scale factors, a psychoacoustic model that
// gives each sub-band's signal-to-mask ratio, bit allocation by the lowest
// mask-to-noise ratio, and the frame writer. One frame per call, stereo or
// single channel, no CRC, no joint stereo.
//
// The filterbank histories and the layer 1 carry are process-wide: one
// sound is encoded at a time, and the exporter resets them at the start of
// each sound.
#pragma once
#include <cstdint>

// The largest frame: layer 2 at 384 kbit/s and 32 kHz, with padding.
constexpr int SONDRO_MPEGMAXFRAME = 1729;

// Encodes one frame from up to frames samples of channels[0] (and
// channels[1] for 2 channels); missing samples are zero. The frame's bytes go
// to out (SONDRO_MPEGMAXFRAME bytes suffice), their count to *outbytes.
// Returns the samples per channel the frame covers (384 for layer 1, 1152
// for layer 2), or -1 with the library's error set:
// "Invalid sample rate for MPEG." (not 16000, 22050, 24000, 32000, 44100 or
// 48000 Hz; also for a channel count other than 1 or 2),
// "Invalid bitrate for MPEG type." (bitrate / 1000 not in the version's and
// layer's table, a layer other than 1 or 2, or a layer 1 rate too small to
// hold the header and the allocation fields),
// "Invalid sample rate for MPEG type.".
int SONDROI_mpegencodeframe(int layer, int frames, int channels, int samplerate, int bitrate,
                            const int16_t* const* channelpointers, uint8_t* out, int* outbytes);

// Clears the filterbank histories and the layer 1 carry, so that the next
// frame starts a sound of its own.
void SONDROI_mpegencodereset();

// The encoder's pieces, for its tests.
// Bytes of a frame and whether it is padded.
int SONDROI_mpegframebytes(int layer, int samplerate, int bitrate, int* padding);
// The scale-factor index of a sub-band's largest magnitude: the largest
// index whose table entry 2^(1 - i/3) is not smaller (0..62).
int SONDROI_mpegscalefactor(double maxabs);
// The layer 2 scale-factor selection information of three scale-factor
// indices; the indices are replaced by the ones transmitted.
int SONDROI_mpegscfsi(int* scf);
// Psychoacoustic model: each sub-band's signal-to-mask ratio in dB for the
// block of n samples (n = 512 or 1024, scaled to -1..1) at the rate. past
// holds the channel's two previous spectra, which predict this one (null:
// none, every line unpredictable); it is updated.
struct SMPEGPSYCHO {
    int n;                // the block size the spectra belong to; 0 when none
    float r[2][513];      // magnitudes of the last and the one before
    float u[2][513][2];   // their unit phasors (cos, sin of the phase)
};
void SONDROI_mpegpsycho(const float* block, int n, int samplerate, double* smr, SMPEGPSYCHO* past);
