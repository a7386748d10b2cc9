// Sound files written with the sound-file conversion library from
// synthesised sounds: a PC chunk stream and a PC bank, the fixtures on which
// the library's readers and the sound engine's readers are tested.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkdata {

constexpr int SNDFILE_RATE = 22050;

// The synthesised sounds (mono, SNDFILE_RATE).
std::vector<int16_t> snd_tone(int frames);        // two harmonics, faded in and out
std::vector<int16_t> snd_noiseburst(int frames);  // a decaying burst of noise
std::vector<int16_t> snd_vowel(int frames);       // a voiced, vowel-like sound

// The fixture bank's elements: the tone as 16-bit blocks, looped over its
// whole length; the noise burst in QV XA; the vowel in the speech codec.
enum : int { SNDBANK_TONE = 0, SNDBANK_NOISE = 1, SNDBANK_VOWEL = 2 };
constexpr int SNDBANK_TONEFRAMES = 11025, SNDBANK_NOISEFRAMES = 6615, SNDBANK_VOWELFRAMES = 12960;
bool write_snd_pc_bank(const std::string& path, std::string* error);

// The fixture stream: 1.5 s of stereo 16-bit blocks, the tone on the left,
// noise bursts on the right.
constexpr int SNDSTREAM_FRAMES = 33075;
std::vector<int16_t> snd_streamchannel(int channel);
bool write_snd_pc_stream(const std::string& path, std::string* error);

}  // namespace mkdata
