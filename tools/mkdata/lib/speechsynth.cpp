#include "tools/mkdata/lib/speechsynth.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace mkdata {

namespace {

constexpr int RATE = 22050;
// Every line peaks here, pressed softly so that quiet syllables carry.
constexpr double PEAK = 20000.0;
constexpr double PRESS = 2.0;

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
    const size_t lead = RATE / 50, tail = RATE / 12;
    a = a > lead ? a - lead : 0;
    b = std::min(s.size(), b + tail);
    s = std::vector<int16_t>(s.begin() + long(a), s.begin() + long(b));
}

void press(std::vector<int16_t>& s) {
    int peak = 0;
    for (int16_t v : s) peak = std::max(peak, std::abs(int(v)));
    if (peak == 0) return;
    const double k = PRESS / peak, norm = PEAK / std::tanh(PRESS);
    for (int16_t& v : s) v = int16_t(std::lround(norm * std::tanh(k * v)));
}

} // namespace

bool synth_ready(std::string* error) {
    if (!g_started && !g_failed) {
        int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 500, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (rate != RATE) {
            g_failed = true;
        } else {
            espeak_SetSynthCallback(collect);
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
    // Loading a voice reads its language's rules and dictionary: done only
    // when the speaker changes.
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
    trim(out);
    press(out);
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
    // A large hall: long, fairly bright reverberation behind the dry voice.
    const std::string cmd = "sox -D -t raw -r 22050 -e signed -b 16 -c 1 '" + in + "' -t raw -r 22050 -e signed -b 16 -c 1 '" +
                            out + "' gain -6 reverb 70 40 100 0 30 -2 remix - 2>&1";
    int rc = std::system(cmd.c_str());
    std::vector<int16_t> wet(all.size());
    bool ok = false;
    if (rc == 0) {
        std::ifstream f(out, std::ios::binary);
        f.read(reinterpret_cast<char*>(wet.data()), std::streamsize(wet.size() * 2));
        ok = size_t(f.gcount()) == wet.size() * 2;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!ok) {
        if (error) *error = "the sound processor (sox) could not give the announcer the arena's room: run scripts/deps";
        return false;
    }
    // Each clip keeps its tail until it falls 40 dB below its peak, at
    // most a quarter second past the dry voice (the announcer's pieces
    // follow each other, and the next one's room hides the cut), faded out
    // over its last 80 ms.
    const size_t most = RATE / 4, fade = RATE * 2 / 25;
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
        press(clips[i]);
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
