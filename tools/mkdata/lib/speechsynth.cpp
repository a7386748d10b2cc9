#include "tools/mkdata/lib/speechsynth.h"

#include <espeak-ng/speak_lib.h>
#include <flite/flite.h>
#include <samplerate.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

extern "C" {
cst_voice* register_cmu_us_rms(const char* voxdir);
cst_voice* register_cmu_us_awb(const char* voxdir);
cst_voice* register_cmu_us_slt(const char* voxdir);
}

namespace mkdata {

namespace {

constexpr int RATE = 22050;
// Every line is brought to one loudness (the root mean square of its
// spoken 20 ms stretches), as far as its peak stays below the ceiling.
constexpr double LOUD = 6000.0, CEILING = 30000.0;

bool g_started = false, g_failed = false;
std::vector<int16_t>* g_out = nullptr;
double g_seconds = 0;

int collect(short* wav, int count, espeak_EVENT*) {
    if (wav && count > 0 && g_out) g_out->insert(g_out->end(), wav, wav + count);
    return 0;
}

double cpu_now() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Keeps a short breath before and after the words.
void trim(std::vector<int16_t>& s) {
    const int quiet = 300;
    size_t a = 0, b = s.size();
    while (a < b && std::abs(s[a]) < quiet) ++a;
    while (b > a && std::abs(s[b - 1]) < quiet) --b;
    const size_t lead = RATE / 50, tail = RATE / 20;
    a = a > lead ? a - lead : 0;
    b = std::min(s.size(), b + tail);
    s = std::vector<int16_t>(s.begin() + long(a), s.begin() + long(b));
}

// Scaled as a whole, so that the consonants keep their shape.
void scale(std::vector<int16_t>& s) {
    int peak = 0;
    for (int16_t v : s) peak = std::max(peak, std::abs(int(v)));
    if (peak == 0) return;
    // The stretches more than 40 dB below the peak are pauses.
    const size_t frame = RATE / 50;
    double sum = 0;
    size_t spoken = 0;
    for (size_t at = 0; at < s.size(); at += frame) {
        const size_t end = std::min(s.size(), at + frame);
        double e = 0;
        for (size_t i = at; i < end; ++i) e += double(s[i]) * s[i];
        if (e > double(end - at) * (peak / 100.0) * (peak / 100.0)) sum += e, spoken += end - at;
    }
    const double loud = std::sqrt(sum / double(std::max<size_t>(spoken, 1)));
    const double k = std::min(LOUD / std::max(loud, 1.0), CEILING / peak);
    for (int16_t& v : s) v = int16_t(std::lround(k * v));
}

// flite's voices, each registered on first use.
cst_voice* flite_voice(const std::string& name) {
    static std::map<std::string, cst_voice*> voices;
    auto it = voices.find(name);
    if (it != voices.end()) return it->second;
    cst_voice* v = name == "rms" ? register_cmu_us_rms(nullptr)
                   : name == "awb" ? register_cmu_us_awb(nullptr)
                   : name == "slt" ? register_cmu_us_slt(nullptr)
                                   : nullptr;
    if (v) voices[name] = v;
    return v;
}

// flite reads plain ASCII: the league's accented letters lose their marks
// (a name is said as an English speaker would say it).
std::string ascii_letters(const std::string& text) {
    // Latin-1 letters from U+00C0 and Latin Extended-A from U+0100, each
    // by its base letter; '?' for what has none.
    static const char latin1[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
    static const char extA[] = "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiJjJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned cp = c;
        size_t len = 1;
        if (c >= 0xE0 && i + 2 < text.size()) {
            cp = (c & 0x0Fu) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                 (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            len = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            cp = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            len = 2;
        }
        i += len;
        if (cp < 0x80) out += char(cp);
        else if (cp >= 0xC0 && cp < 0x100) out += latin1[cp - 0xC0];
        else if (cp >= 0x100 && cp < 0x180) out += extA[cp - 0x100];
        else out += ' ';
    }
    // flite spells a word it cannot sound out letter by letter: "McSki"
    // would be "M C S K I". The prefix is said "Mac" anyway.
    for (size_t at = 0; (at = out.find("Mc", at)) != std::string::npos; at += 3)
        if (at == 0 || !std::isalpha(static_cast<unsigned char>(out[at - 1]))) out.insert(at + 1, 1, 'a');
    return out;
}

// flite's speech (16-bit mono at the voice's rate) brought to the game's
// rate.
std::vector<int16_t> flite_say(const SynthVoice& voice, const std::string& text) {
    std::vector<int16_t> out;
    cst_voice* v = flite_voice(voice.name);
    if (!v) return out;
    feat_set_float(v->features, "duration_stretch", voice.stretch);
    if (voice.f0 > 0) feat_set_float(v->features, "int_f0_target_mean", voice.f0);
    if (voice.f0spread > 0) feat_set_float(v->features, "int_f0_target_stddev", voice.f0spread);
    cst_wave* w = flite_text_to_wave(ascii_letters(text).c_str(), v);
    if (!w) return out;
    const int rate = w->sample_rate, frames = w->num_samples, channels = w->num_channels;
    if (rate > 0 && frames > 0 && channels == 1) {
        std::vector<float> in(size_t(frames), 0.0f);
        src_short_to_float_array(w->samples, in.data(), frames);
        const double ratio = double(RATE) / rate;
        std::vector<float> res(size_t(double(frames) * ratio) + 64);
        SRC_DATA d{};
        d.data_in = in.data(), d.input_frames = frames;
        d.data_out = res.data(), d.output_frames = long(res.size());
        d.src_ratio = ratio;
        if (src_simple(&d, SRC_SINC_MEDIUM_QUALITY, 1) == 0) {
            out.resize(size_t(d.output_frames_gen));
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = int16_t(std::lround(std::clamp(res[i] * 32768.0f, -32768.0f, 32767.0f)));
        }
    }
    delete_wave(w);
    return out;
}

} // namespace

bool synth_ready(std::string* error) {
    if (!g_started && !g_failed) {
        int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 500, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (rate != RATE) {
            g_failed = true;
        } else {
            espeak_SetSynthCallback(collect);
            flite_init();
            g_started = true;
        }
    }
    if (g_failed && error)
        *error = "the speech synthesiser (espeak-ng and its voice data) is not installed: run scripts/deps";
    return g_started;
}

std::vector<int16_t> synth_say(const SynthVoice& voice, const std::string& text) {
    std::vector<int16_t> out;
    if (!synth_ready(nullptr)) return out;
    double t0 = cpu_now();
    if (voice.flite) {
        out = flite_say(voice, text);
    } else {
        // Loading a voice reads its language's rules and dictionary: done
        // only when the speaker changes.
        static std::string current;
        if (current != voice.name) {
            current.clear();
            if (espeak_SetVoiceByName(voice.name) != EE_OK) return out;
            current = voice.name;
        }
        espeak_SetParameter(espeakRATE, voice.rate, 0);
        espeak_SetParameter(espeakPITCH, voice.pitch, 0);
        espeak_SetParameter(espeakRANGE, voice.range, 0);
        espeak_SetParameter(espeakVOLUME, 100, 0);
        g_out = &out;
        espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
        espeak_Synchronize();
        g_out = nullptr;
    }
    scale(out);
    trim(out);
    g_seconds += cpu_now() - t0;
    return out;
}

double synth_seconds() { return g_seconds; }

bool arena_reverb(std::vector<std::vector<int16_t>>& clips, std::string* error) {
    namespace fs = std::filesystem;
    const size_t gap = RATE * 6 / 5; // room for each tail
    std::vector<int16_t> all;
    std::vector<size_t> at;
    size_t frames = 0;
    for (const auto& c : clips) frames += c.size() + gap;
    all.reserve(frames);
    for (const auto& c : clips) {
        at.push_back(all.size());
        all.insert(all.end(), c.begin(), c.end());
        all.insert(all.end(), gap, 0);
    }
    std::string dir = (fs::temp_directory_path() / "mkdata-reverbXXXXXX").string();
    if (!mkdtemp(dir.data())) {
        if (error) *error = "no temporary folder for the announcer's room";
        return false;
    }
    const std::string in = dir + "/dry.raw", out = dir + "/wet.raw";
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(all.data()), std::streamsize(all.size() * 2));
    }
    // A large hall, its reverberation alone (sox will not set it lower
    // than 10 dB under the voice), mixed in below the dry voice here.
    const std::string cmd = "sox -D -t raw -r 22050 -e signed -b 16 -c 1 '" + in + "' -t raw -r 22050 -e signed -b 16 -c 1 '" +
                            out + "' gain -6 reverb -w 25 60 60 0 10 0 remix - 2>&1";
    int rc = std::system(cmd.c_str());
    std::vector<int16_t> wet(all.size());
    bool ok = false;
    if (rc == 0) {
        std::ifstream f(out, std::ios::binary);
        f.read(reinterpret_cast<char*>(wet.data()), std::streamsize(wet.size() * 2));
        ok = size_t(f.gcount()) == wet.size() * 2;
    }
    // The room some 18 dB under the voice: heard as a big hall's PA, light
    // enough that the words come through it.
    constexpr double DRY = 0.5, WET = 0.12;
    if (ok)
        for (size_t i = 0; i < wet.size(); ++i)
            wet[i] = int16_t(std::clamp(std::lround(DRY * all[i] + WET * wet[i]), -32768L, 32767L));
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!ok) {
        if (error) *error = "the sound processor (sox) could not give the announcer the arena's room: run scripts/deps";
        return false;
    }
    // Each clip keeps its tail until it falls 40 dB below its peak, at
    // most 150 ms past the dry voice (the announcer's pieces follow each
    // other, and the next one's room hides the cut), faded out over its
    // last 80 ms.
    const size_t most = RATE * 3 / 20, fade = RATE * 2 / 25;
    for (size_t i = 0; i < clips.size(); ++i) {
        const size_t dry = at[i] + clips[i].size();
        int peak = 1;
        for (size_t k = at[i]; k < dry; ++k) peak = std::max(peak, std::abs(int(wet[k])));
        size_t end = dry + most;
        while (end > dry && std::abs(int(wet[end - 1])) < peak / 100) --end;
        clips[i].assign(wet.begin() + long(at[i]), wet.begin() + long(end));
        for (size_t k = 0; k < fade && k < end - dry; ++k) {
            int16_t& v = clips[i][clips[i].size() - 1 - k];
            v = int16_t(v * double(k) / double(fade));
        }
        scale(clips[i]);
    }
    return true;
}

std::string cp_to_utf8(const std::string& text, bool central_european) {
    std::string out;
    auto put = [&out](unsigned cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | cp >> 6), out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xE0 | cp >> 12), out += char(0x80 | (cp >> 6 & 0x3F)), out += char(0x80 | (cp & 0x3F));
        }
    };
    for (unsigned char c : text) {
        unsigned cp = c;
        if (c == 0x8A) cp = 0x160;
        else if (c == 0x9A) cp = 0x161;
        else if (c == 0x8E) cp = 0x17D;
        else if (c == 0x9E) cp = 0x17E;
        else if (central_european) {
            switch (c) {
            case 0xC8: cp = 0x10C; break;
            case 0xE8: cp = 0x10D; break;
            case 0xEC: cp = 0x11B; break;
            case 0xCC: cp = 0x11A; break;
            case 0xF8: cp = 0x159; break;
            case 0xD8: cp = 0x158; break;
            case 0xF9: cp = 0x16F; break;
            case 0xEF: cp = 0x10F; break;
            case 0xF2: cp = 0x148; break;
            case 0x9D: cp = 0x165; break;
            default: break;
            }
        }
        put(cp);
    }
    return out;
}

} // namespace mkdata
