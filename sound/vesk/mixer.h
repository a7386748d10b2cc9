// The software mixer's records: processing stages, mixer channels, the
// panner and the effect hooks.
#pragma once
#include <cstdint>

struct VeskStage;
// Renders n frames into out (scratch is the stage's to use and the upstream's
// output): frames produced, 0 for nothing now, negative when the source ended.
using VeskRenderFn = int (*)(VeskStage* stage, int n, float* scratch, float* out, int tag);
using VeskDestroyFn = void (*)(VeskStage* stage);

struct VeskStage {
    VeskStage* next; // upstream
    VeskRenderFn render;
    VeskDestroyFn destroy;
    int16_t order;
    int16_t tag;
    uint8_t owned; // part of another record's memory: not freed with the chain
};

// Order keys of software channels.
enum : int16_t {
    VESK_ORDER_DECODER = 240,
    VESK_ORDER_STRETCH = 200,
    VESK_ORDER_RESAMPLER = 160,
    VESK_ORDER_HIGHPASS = 80,
    VESK_ORDER_ONEPOLE = 40,
};

constexpr int VESK_BLOCK = 256;
constexpr int VESK_RAMP = 32;
constexpr int VESK_WORKFLOATS = 8380 / 4;

struct VeskMixChannel {
    uint8_t state; // 0 idle, 1 prepared, 2 playing
    uint8_t ramp;
    int32_t sendlevel, sendgain;
    int32_t volume, target;
    int32_t gain[4], targetgain[4];
    uint16_t pan[4]; // panner gains stored for the channel
    VeskStage* chain;
    VeskStage* decoder;
    VeskStage* stretch;
    VeskStage* resampler;
    VeskStage* onepole;
    VeskStage* highpass;
    int (*position)(VeskStage* decoder); // frames produced
};

// The reverb takes each channel's send and adds its output to the buses.
using VeskSendHook = void (*)(const float* samples, int n, int gain, int offset);
using VeskProcessHook = void (*)(float* const* buses, int outputs, int n);
extern VeskSendHook VESK_sendhook;
extern VeskProcessHook VESK_processhook;

int VESK_cpuprobe();
void VESK_panbuild();
// Per output channel, gain x 258 (0..32766).
void VESK_pangains(uint16_t angle, uint16_t gains[4]);
int VESK_panposition(int position, int output); // the table's byte (0..127)

VeskMixChannel* VESK_mixchannel(int channel);
int VESK_mixchannels();
int VESK_mixoutputs();
using VeskVoiceEndFn = void (*)(int channel);
void VESK_setvoiceend(VeskVoiceEndFn fn);

void VESK_stageinsert(VeskStage** chain, VeskStage* stage);
void VESK_stageremove(VeskStage** chain, VeskStage* stage);
void VESK_chainfree(VeskStage** chain);
// Pulls n frames through a chain (out and scratch are work buffers).
int VESK_chainrender(VeskStage* chain, int n, float* scratch, float* out);

// A source stage for the codec and mode (0 whole, 1 looped, 2 streamed), null
// when the codec has none. stream is the platform stream (mode 2).
VeskStage* VESK_makesource(int codec, int mode, const uint8_t* data, int32_t length, int32_t loopstart,
                           int32_t loopend, int stream, int channel, const uint8_t* limit);
int VESK_sourceposition(VeskStage* source);

int VESK_channelprepare(int channel, int codec, const uint8_t* data, int32_t length, int32_t loopstart,
                        int32_t loopend, int stream, int channelnumber, const uint8_t* limit);
void VESK_channelstart(int channel);
void VESK_channelstop(int channel);
void VESK_channelgains(int channel, int32_t volume, const uint16_t gains[4]);
void VESK_channelsend(int channel, int32_t send);
void VESK_channelstep(int channel, uint32_t step);
void VESK_channelonepole(int channel, float coefficient);
void VESK_channelhighpass(int channel, float cutoff);
void VESK_mixblock(int16_t* const* outputs, int n);

// Filter designs and stages usable on their own (tests, hardware chains).
void VESK_highpassdesign(float cutoff, float rate, float taps[5]);
VeskStage* VESK_makeresampler(uint32_t step, int fourpoint);
void VESK_resamplerstep(VeskStage* stage, uint32_t step);
VeskStage* VESK_makeonepole(float coefficient);
VeskStage* VESK_makehighpass(float cutoff, float rate);
void VESK_stagefree(VeskStage* stage);
// The time-stretch stage over a table (refused tables pass the signal through);
// stream is the platform stream that feeds it, or -1.
VeskStage* VESK_makestretch(const uint8_t* table, uint32_t length, int stream);
void VESK_stretchfactor(VeskStage* stage, int speed);
int VESK_stretchremaining(VeskStage* stage);
void VESK_channelspeed(int channel, int speed);
void VESK_channelstretch(int channel, const uint8_t* table, uint32_t length, int stream);
