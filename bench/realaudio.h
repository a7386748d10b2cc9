// Real recordings for the sound-file benchmarks: the speech and sound
// files of the Debian packages scripts/deps installs (alsa-utils,
// sound-icons), each converted by sox (without dither, so every run has the
// same samples) to 44.1 kHz 16-bit stereo and joined
// end to end, up to a minute. Empty when the files or sox are missing.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace benchaudio {

constexpr int kRate = 44100;

// Interleaved stereo samples.
inline const std::vector<int16_t>& stereo44k() {
    static std::vector<int16_t> pcm = [] {
        namespace fs = std::filesystem;
        std::vector<std::string> files;
        for (const char* dir : {"/usr/share/sounds/alsa", "/usr/share/sounds/sound-icons"}) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir, ec))
                if (e.path().extension() == ".wav") files.push_back(e.path().string());
        }
        std::sort(files.begin(), files.end());
        std::vector<int16_t> out;
        const std::string raw = (fs::temp_directory_path() / "hockey_bench_real.raw").string();
        for (const std::string& f : files) {
            std::string cmd = "sox -D '" + f + "' -r 44100 -c 2 -b 16 -e signed -t raw '" + raw + "' >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0) continue;
            if (FILE* in = std::fopen(raw.c_str(), "rb")) {
                int16_t buf[4096];
                size_t n;
                while ((n = std::fread(buf, 2, 4096, in)) > 0) out.insert(out.end(), buf, buf + n);
                std::fclose(in);
            }
            if (out.size() >= (size_t)kRate * 2 * 60) break;
        }
        std::remove(raw.c_str());
        out.resize(out.size() / 2 * 2);
        return out;
    }();
    return pcm;
}

inline std::string tempfile(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("hockey_bench_" + name)).string();
}

// The recordings as a 16-bit stereo WAVE file; its path, or empty.
inline std::string wavefile() {
    static std::string path = [] {
        const std::vector<int16_t>& pcm = stereo44k();
        if (pcm.empty()) return std::string();
        std::string p = tempfile("real.wav");
        FILE* f = std::fopen(p.c_str(), "wb");
        if (!f) return std::string();
        auto le = [&](uint32_t v, int n) {
            for (int i = 0; i < n; i++) std::fputc((int)(v >> (8 * i)) & 255, f);
        };
        const uint32_t bytes = (uint32_t)pcm.size() * 2;
        std::fputs("RIFF", f), le(36 + bytes, 4), std::fputs("WAVEfmt ", f), le(16, 4), le(1, 2), le(2, 2);
        le(kRate, 4), le(kRate * 4, 4), le(4, 2), le(16, 2), std::fputs("data", f), le(bytes, 4);
        std::fwrite(pcm.data(), 2, pcm.size(), f); // little-endian machine
        std::fclose(f);
        return p;
    }();
    return path;
}

} // namespace benchaudio
