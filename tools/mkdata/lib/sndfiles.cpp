// The SND fixtures, written through the conversion library's dispatchers as
// any caller of the library writes them.
#include "tools/mkdata/lib/sndfiles.h"

#include <cmath>
#include <cstring>

#include "soundlib/error/error.h"
#include "soundlib/model/model.h"
#include "soundlib/samplerep/samplerep.h"
#include "sys/fstream/fstream.h"
#include "sys/mem/mem.h"

namespace mkdata {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int PCBANK = 7, PCSTREAM = 9;

// The static initialiser runs on the first call only. Writers call this before element, which
// allocates from the pool.
void pool() {
    static bool ready = MEM_init(64 << 20) > 0; // a pool of the builder's own unless one is there
    (void)ready;
}

// Limits before the cast, so a loud sample flattens instead of wrapping: -40000 becomes -32767.
int16_t clip(double v) {
    return (int16_t)std::lround(std::fmax(-32767.0, std::fmin(32767.0, v)));
}

// A new element of one track holding the channels.
SINFO* element(int samplerep, const std::vector<std::vector<int16_t>>& channels) {
    // Needs at least one channel, and all of them equally long, because the first one sets the
    // frame count for the whole track. The caller owns the result; null means an allocation
    // failed.
    SINFO* info = (SINFO*)MEM_malloc(sizeof(SINFO));
    if (!info) return nullptr;
    SONDRO_initsinfo(info);
    SSOUND* t = info->tracks[0];
    if (!t) {
        SONDRO_freesinfo(info);
        return nullptr;
    }
    t->samplerep = (uint8_t)samplerep;
    t->numchannels = (uint8_t)channels.size();
    t->numframes = (int32_t)channels[0].size();
    t->samplerate = SNDFILE_RATE;
    // The channel and frame counts must be set by now, as the track is all this call is given to
    // size the buffers.
    if (SONDROI_allocsamples(t) != 0) {
        SONDRO_freesinfo(info);
        return nullptr;
    }
    for (size_t c = 0; c < channels.size(); c++)
        std::memcpy(t->samples[c], channels[c].data(), channels[c].size() * 2);
    return info;
}

// Writes the elements (element number, SINFO) in the format and frees them.
bool writefile(const std::string& path, int format, std::vector<std::pair<int, SINFO*>> elements,
               std::string* error) {
    bool ok = true;
    // One missing element stops the job before the file is opened, so an existing file is left
    // alone.
    for (auto& e : elements)
        if (!e.second) ok = false;
    FSTREAM* s = ok ? FSTREAM_openwrite(path.c_str()) : nullptr;
    SINSTANCE* in = nullptr;
    if (!ok) SONDROI_seterror("Couldn't allocate memory for the sounds.");
    else if (!s) SONDROI_seterror("Couldn't open the file for writing.");
    else if (!SONDRO_create(s, &in, format)) ok = false;
    else {
        // After a failed write the remaining elements are skipped, but the close below still runs.
        for (auto& e : elements)
            if (ok && !SONDRO_write(in, e.second, e.first)) ok = false;
        if (!SONDRO_wclose(in)) ok = false; // frees the instance in every case
    }
    if (!s) ok = false;
    // Copied before the stream is closed and the elements are freed, so those calls cannot replace
    // the message.
    std::string message = SONDRO_geterror();
    if (s && !FSTREAM_close(s)) ok = false;
    for (auto& e : elements) SONDRO_freesinfo(e.second);
    if (!ok && error) *error = path + ": " + message;
    return ok;
}

}  // namespace

std::vector<int16_t> snd_tone(int frames) {
    std::vector<int16_t> out((size_t)frames);
    const int fade = SNDFILE_RATE / 50;
    for (int i = 0; i < frames; i++) {
        double t = (double)i / SNDFILE_RATE;
        // Fades linearly over 20 ms at both ends. The first and last samples are 0, so the tone
        // can be looped without a jump.
        double level = std::fmin(1.0, std::fmin((double)i / fade, (double)(frames - 1 - i) / fade));
        out[(size_t)i] = clip(level * (9000 * std::sin(2 * PI * 440 * t) + 3000 * std::sin(2 * PI * 880 * t)));
    }
    return out;
}

std::vector<int16_t> snd_noiseburst(int frames) {
    std::vector<int16_t> out((size_t)frames);
    uint32_t seed = 12345;
    for (int i = 0; i < frames; i++) {
        // A fixed seed and wrapping 32-bit arithmetic give the same noise on every run.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits, centred on zero, give a value from -1 to just under 1.
        double white = ((int32_t)(seed >> 8) - (1 << 23)) / (double)(1 << 23);
        // Falls to about e^-6, or 0.0025, by the end whatever the length, so the peak drops from
        // 14000 to about 35.
        double decay = std::exp(-6.0 * i / frames);
        out[(size_t)i] = clip(14000 * white * decay);
    }
    return out;
}

std::vector<int16_t> snd_vowel(int frames) {
    // A glottal pulse train at 120 Hz through three formant resonators (an "ah").
    struct Resonator {
        double a1, a2, gain, y1 = 0, y2 = 0;
        Resonator(double frequency, double bandwidth) {
            // The bandwidth sets the pole radius and the frequency its angle. The radius stays
            // below 1, so the ringing dies away.
            double r = std::exp(-PI * bandwidth / SNDFILE_RATE);
            a1 = 2 * r * std::cos(2 * PI * frequency / SNDFILE_RATE);
            a2 = -r * r;
            gain = 1 - r;
        }
        // Keeps the last two outputs, so it must run exactly once per sample and in order.
        double step(double x) {
            double y = gain * x + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    Resonator formants[3] = {{700, 110}, {1220, 120}, {2600, 160}};
    const double weights[3] = {1.0, 0.5, 0.25};
    std::vector<int16_t> out((size_t)frames);
    const int period = SNDFILE_RATE / 120, fade = SNDFILE_RATE / 40;
    for (int i = 0; i < frames; i++) {
        int phase = i % period;
        // A half sine over the first third of each period, then silence until the next pulse.
        double pulse = phase < period / 3 ? std::sin(PI * phase / (period / 3.0)) : 0; // open phase of the glottis
        double v = 0;
        for (int k = 0; k < 3; k++) v += weights[k] * formants[k].step(pulse);
        double level = std::fmin(1.0, std::fmin((double)i / fade, (double)(frames - 1 - i) / fade));
        out[(size_t)i] = clip(level * 60000 * v);
    }
    return out;
}

bool write_snd_pc_bank(const std::string& path, std::string* error) {
    pool();
    SINFO* tone = element(SONDRO_S16L_BLK, {snd_tone(SNDBANK_TONEFRAMES)});
    if (tone) {
        tone->tracks[0]->loopstart = 0;
        // The loop spans the whole tone, ending on the index of its last frame.
        tone->tracks[0]->loopend = SNDBANK_TONEFRAMES - 1;
    }
    SINFO* noise = element(SONDRO_QVXA_BLK, {snd_noiseburst(SNDBANK_NOISEFRAMES)});
    SINFO* vowel = element(SONDRO_TX_BLK, {snd_vowel(SNDBANK_VOWELFRAMES)});
    // Null elements may be passed on: writefile reports them as an error and takes over freeing
    // the lot.
    return writefile(path, PCBANK, {{SNDBANK_TONE, tone}, {SNDBANK_NOISE, noise}, {SNDBANK_VOWEL, vowel}}, error);
}

std::vector<int16_t> snd_streamchannel(int channel) {
    if (channel == 0) return snd_tone(SNDSTREAM_FRAMES);
    std::vector<int16_t> out((size_t)SNDSTREAM_FRAMES, 0);
    std::vector<int16_t> burst = snd_noiseburst(SNDFILE_RATE / 5);
    // A 0.2 s burst starts every 0.5 s over silence; one that would run past the end is left out
    // whole.
    for (int at = 0; at + (int)burst.size() <= SNDSTREAM_FRAMES; at += SNDFILE_RATE / 2)
        std::memcpy(&out[(size_t)at], burst.data(), burst.size() * 2);
    return out;
}

bool write_snd_pc_stream(const std::string& path, std::string* error) {
    pool();
    // Both channels are SNDSTREAM_FRAMES long, as element requires, and share a single track.
    SINFO* info = element(SONDRO_S16L_BLK, {snd_streamchannel(0), snd_streamchannel(1)});
    return writefile(path, PCSTREAM, {{0, info}}, error);
}

}  // namespace mkdata
