/*
 * Makes the start-up content in code and puts it into a GameTree: three short movies, two still
 * pictures, and the screen strings. build_startup writes movies and pictures, stopping at the
 * first empty result, while startup_front_strings separately patches a string table the caller
 * already holds. The movies share one encoded picture sequence, and one of them also gets a
 * synthesised fanfare, woven in chunk by chunk. An empty Bytes is how the builders here signal an
 * unknown row or name, or a failed encoding.
 */
#include "tools/mkdata/lib/startup.h"

#include "tools/mkdata/lib/movie.h"
#include "tools/mkdata/lib/shapes.h"
#include "tools/mkdata/lib/sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mkdata {

namespace {

constexpr int MOVIE_W = 320, MOVIE_H = 240, FPS = 15, SECONDS = 3;
// Milliseconds per picture in 16.16 fixed point, rounded to nearest: 65536007 / 15 gives 4369067,
// about 66.67 ms.
constexpr int32_t FRAME_DURATION = int32_t((1000LL * 65536 + FPS / 2) / FPS);
constexpr int SOUND_RATE = 22050;
constexpr int BG_VIV = 1;

// Little-endian whatever the host's byte order. The caller must make sure that four bytes exist
// from the offset on.
uint32_t u32at(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The chunks of a chunk stream: (offset, size).
std::vector<std::pair<size_t, size_t>> chunks_of(const Bytes& b) {
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t at = 0; at + 8 <= b.size();) {
        size_t size = u32at(b, at + 4);
        // The size counts the chunk's own 8-byte header, so a smaller one is malformed, and a zero
        // would keep the loop in place for good. The walk ends at the first bad or cut-off chunk,
        // and what follows it is left out of the list.
        if (size < 8 || at + size > b.size()) break;
        out.emplace_back(at, size);
        at += size;
    }
    return out;
}

// A fanfare: two rising tones over a soft noise swell, faded in and out.
std::vector<int16_t> intro_sound() {
    const int n = SOUND_RATE * SECONDS;
    std::vector<int16_t> s(static_cast<size_t>(n), 0);
    uint32_t noise = 12345;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / SOUND_RATE;
        // Rises over the first quarter second and falls over the last, so the sound starts and
        // ends without a click.
        const double env = std::min({1.0, t * 4, (SECONDS - t) * 4});
        // Because f itself grows with t, the phase f * t is quadratic and the pitch heard is 220 +
        // 220 * t: from 220 Hz up to 880 Hz after three seconds, with the second tone a fifth
        // above.
        const double f = 220 + 110 * t;
        noise = noise * 1103515245u + 12345u;
        const double hiss = (double((noise >> 16) & 0x7FFF) / 16384.0 - 1.0) * 0.1;
        const double v = 0.35 * std::sin(2 * M_PI * f * t) + 0.2 * std::sin(2 * M_PI * 1.5 * f * t) + hiss * t;
        s[size_t(i)] = int16_t(std::clamp(v * env, -1.0, 1.0) * 12000);
    }
    return s;
}

// A picture of the start-up screens: a dark gradient with a band of light
// and a framed panel where the text goes.
Bytes picture(const char* name, uint32_t top, uint32_t bottom, int panelX, int panelY, int panelW, int panelH) {
    FshShape s;
    s.name = name;
    s.type = 'x'; // 5-6-5
    s.width = 640, s.height = 480;
    s.pixels.resize(640 * 480 * 2);
    auto channel = [](uint32_t c, int shift) { return int((c >> shift) & 255); };
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // Divided by 479, not 480, so that the last row reaches the bottom colour exactly.
            const double t = y / 479.0;
            int rgb[3];
            for (int k = 0; k < 3; ++k) {
                const int shift = 16 - 8 * k;
                rgb[k] = int(channel(top, shift) * (1 - t) + channel(bottom, shift) * t);
            }
            // A diagonal band of light across the picture.
            if (std::abs((x - 2 * y) % 160) < 6)
                for (int& c : rgb) c = std::min(255, c + 40);
            // The frame is one pixel wide and belongs to the panel's own width and height. The
            // inside test leaves it out, and halving comes after the band of light, so the band is
            // dimmed within the panel too.
            const bool edge = x >= panelX && x < panelX + panelW && y >= panelY && y < panelY + panelH &&
                              (x == panelX || y == panelY || x == panelX + panelW - 1 || y == panelY + panelH - 1);
            const bool inside = x > panelX && x < panelX + panelW - 1 && y > panelY && y < panelY + panelH - 1;
            if (inside)
                for (int& c : rgb) c /= 2;
            if (edge) rgb[0] = rgb[1] = rgb[2] = 200;
            // The low bits of each channel are dropped: the frame's grey 200 becomes 25, 50, 25,
            // packed as 0xCE59 and stored low byte first, 59 CE.
            const uint16_t p = uint16_t((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | (rgb[2] >> 3));
            s.pixels[size_t(y * 640 + x) * 2] = uint8_t(p);
            s.pixels[size_t(y * 640 + x) * 2 + 1] = uint8_t(p >> 8);
        }
    return write_fsh(std::span<const FshShape>(&s, 1));
}

// The texts of the start-up screens: the legal lines (985-999), the title
// line (1000), the exit choices (2193, 574, 2317) and the exit button (1031).
struct StartupTexts {
    const char* legal[15];
    const char* title;
    const char* quit;
    const char* credits;
    const char* movie;
    const char* exit;
};

// Must keep all fifteen entries: a missing one would be a null pointer, which must not be assigned
// to a std::string.
const char* const kLegalEnglish[15] = {
    "KREVONA REVU", "Copyright (c) QV Ruru.", "All rights reserved.", "", "This program is a work of fiction.",
    "Every league, team and player in it", "is invented; any likeness to real", "ones is chance.", "",
    "Uses free software; see the notices", "Unauthorised copying, hiring,", "lending or public performance",
    "of this program is prohibited.", "", "Press no key: this screen goes by itself.",
};

// Indexed by language number. Accented letters are single code page bytes, not UTF-8. "Cr\xE9"
// "dits" is split because the d would otherwise be read as another hex digit of the escape.
const StartupTexts kTexts[6] = {
    {{}, "Ready for the face-off", "Quit", "Credits", "Movie", "Exit"},
    {{}, "Redo f\xF6r tekning", "Avsluta", "Medverkande", "Film", "Avsluta"},
    {{}, "Bereit zum Bully", "Beenden", "Mitwirkende", "Film", "Ende"},
    {{}, "Valmiina aloitukseen", "Lopeta", "Tekij\xE4t", "Elokuva", "Poistu"},
    {{}, "Pr\xEAt pour la mise au jeu", "Quitter", "Cr\xE9" "dits", "Film", "Sortie"},
    {{}, "P\xF8ipraveni na vhazov\xE1n\xED", "Konec", "Tv\xF9rci", "Film", "Konec"},
};

} // namespace

// Chunks are copied whole and each stream keeps its own order; only the sound's place among the
// pictures is chosen here. The sound must be at SOUND_RATE, since its lead is reckoned with that
// rate.
Bytes interleave_movie(const Bytes& video, const Bytes& sound, int32_t duration) {
    const auto frames = chunks_of(video), audio = chunks_of(sound);
    Bytes out;
    auto put = [&out](const Bytes& from, std::pair<size_t, size_t> c) {
        out.insert(out.end(), from.begin() + std::ptrdiff_t(c.first), from.begin() + std::ptrdiff_t(c.first + c.second));
    };
    // The sound's timing: each data chunk's first frame, from its frame count.
    size_t a = 0;
    int64_t soundFrames = 0;
    auto is_data = [&](size_t k) { return u32at(sound, audio[k].first) == 0x6C444353u; }; // "SCDl"
    while (a < audio.size() && !is_data(a)) put(sound, audio[a++]);
    for (size_t f = 0; f < frames.size(); ++f) {
        put(video, frames[f]);
        // The sound runs a frame ahead of the picture.
        const int64_t until = int64_t(f + 2) * duration / 65536 * SOUND_RATE / 1000;
        // Chunks without samples pass at once and add nothing to the count. With chunks of 2205
        // frames, picture 0 asks for 2932 frames and takes two chunks (4410), picture 1 asks for
        // 4410 and takes none, picture 2 asks for 5865 and takes one.
        while (a < audio.size() && (!is_data(a) || soundFrames < until)) {
            if (is_data(a)) soundFrames += u32at(sound, audio[a].first + 8);
            put(sound, audio[a++]);
        }
    }
    while (a < audio.size()) put(sound, audio[a++]);
    return out;
}

Bytes startup_movie(int row) {
    if (row < 262 || row > 264) return {};
    // One picture sequence serves the three movies: encoding is the data
    // builder's slowest step.
    static const Bytes video = [] {
        MovieOptions o;
        o.keyinterval = FPS;
        o.duration = FRAME_DURATION;
        o.droppable = true;
        o.frames.search = 0;
        return mad_movie(movie_pictures(MOVIE_W, MOVIE_H, FPS * SECONDS), o);
    }();
    // Only row 263 has sound; the others get the bare pictures. An empty video is passed on as it
    // is, so that the caller sees the failure.
    if (row != 263 || video.empty()) return video;
    PcmStreamOptions so;
    so.rate = SOUND_RATE;
    so.frames_per_chunk = SOUND_RATE / 10;
    return interleave_movie(video, snd_pcm_stream({intro_sound()}, so), FRAME_DURATION);
}

Bytes startup_picture(const std::string& name) {
    if (name == "LICENSE.FSH") return picture("LCNS", 0xFF101828, 0xFF203858, 250, 15, 370, 300);
    if (name == "TITLE.FSH") return picture("TITL", 0xFF0C2040, 0xFF4070B0, 20, 417, 420, 40);
    return {};
}

void startup_front_strings(std::vector<std::string>& s, int language) {
    // 2317 is the highest index written below, so a shorter table is left untouched rather than
    // partly filled.
    if (language < 0 || language > 5 || s.size() < 2318) return;
    const StartupTexts& t = kTexts[language];
    // The legal lines are English in every language.
    for (int n = 0; n < 15; ++n) s[size_t(985 + n)] = kLegalEnglish[n];
    s[1000] = t.title;
    s[2193] = t.quit;
    s[574] = t.credits;
    s[2317] = t.movie;
    s[1031] = t.exit;
}

// On failure, what was put into the tree before the failing item stays there. The error pointer
// may be null.
bool build_startup(GameTree& tree, std::string* error) {
    for (int row = 262; row <= 264; ++row) {
        Bytes movie = startup_movie(row);
        if (movie.empty()) {
            if (error) *error = "movie " + std::to_string(row) + " could not be written";
            return false;
        }
        tree.put_row(row, std::move(movie));
    }
    for (const char* name : {"LICENSE.FSH", "TITLE.FSH"}) {
        Bytes file = startup_picture(name);
        if (file.empty()) {
            if (error) *error = std::string(name) + " could not be written";
            return false;
        }
        tree.put_in_archive(BG_VIV, name, std::move(file));
    }
    return true;
}

} // namespace mkdata
