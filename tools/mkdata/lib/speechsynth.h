// Speech rendered at build time: words spoken by a speech synthesiser
// library (flite for the English speakers, espeak-ng for the other
// languages) into 16-bit mono samples at 22,050 Hz, and the arena's room
// given to a speaker by the sound processor program. The game itself only
// plays what is written here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkdata {

// A speaker. An espeak-ng voice is named "language+variant" and set by its
// speed in words a minute and its pitch and pitch range (0-100). A flite
// voice ("rms", "awb" or "slt") is set by how long it draws its sounds out
// (1 its own pace, above 1 slower) and by its mean pitch and the spread of
// its pitch in Hz (0 keeps the voice's own).
struct SynthVoice {
    const char* name;
    int rate = 160;
    int pitch = 50;
    int range = 50;
    bool flite = false;
    float stretch = 1.0f;
    float f0 = 0, f0spread = 0;
};

// Starts the synthesisers once for the process; false with a message naming
// what is missing when they cannot speak.
bool synth_ready(std::string* error);
// The text spoken by the voice, silence trimmed at both ends, scaled so that
// every line is heard at one loudness. Empty when the synthesiser fails.
std::vector<int16_t> synth_say(const SynthVoice& voice, const std::string& text);
// The total processor time spent speaking, in seconds (for the builder's
// report).
double synth_seconds();

// Each clip given the arena's long reverberation, its tail kept; done in one
// pass of the sound processor over all of them. False with a message when
// the program is missing or fails.
bool arena_reverb(std::vector<std::vector<int16_t>>& clips, std::string* error);

// Text in a Windows code page (1250 for Czech, 1252 otherwise) as UTF-8.
std::string cp_to_utf8(const std::string& text, bool central_european);

} // namespace mkdata
