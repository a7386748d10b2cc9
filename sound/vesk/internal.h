// Engine globals shared by the engine's own files.
#pragma once
#include "sound/vesk/vesk.h"

#include "platform/dsound/dsound.h"
#include "platform/thread/thread.h"

#include <atomic>

struct LOCK;

constexpr int VESK_MAXCALLBACKS = 16;
constexpr int VESK_MAXNOTIFY = 8;
constexpr int VESK_MAXHANDLERS = 4;
constexpr int VESK_SAMPLEBUFFERS = 256;

// A voice of the voice table.
struct VeskVoice {
    int32_t key;            // -1 on a linked channel voice; 0 free
    int16_t chanvoice[4];   // own index first, then the linked voices
    int16_t sample, bankslot;
    int32_t length, loopend;
    uint16_t azimuth;
    int16_t elevation;
    uint16_t rate;
    uint8_t codec, channels;
    uint16_t kind;
    uint8_t anchor;
    int16_t master;
    uint8_t group, bend;
    uint32_t age;
    int32_t fadestep, fadetarget, fadelevel;
    int32_t envstep, envlevel, envticks;
    uint8_t samplevolume, outvolume;
    int16_t panangle;
    uint8_t priority;
    uint8_t envcount, envseg;
    int8_t byte8;
    int16_t chanangle[4];
    uint8_t samplesend, send, softsend, hardsend;
    uint8_t volmodlen, pitchmodlen, volmodpos, pitchmodpos;
    uint8_t state;          // 0 free, 1 playing, 2 held
    uint16_t speed;
    const uint8_t* envelope;  // null: the built-in one
    const uint8_t* volcurve;
    const uint8_t* bendcurve;
    const uint8_t* volmod;
    const uint8_t* pitchmod;
    const uint8_t* limit;     // end of the bank the tables lie in
    int16_t pitchmoddepth, bendrange;
    int16_t pitch;            // cents
    int16_t pitchratio;       // 4096 = 1.0; 0 = recompute
    uint16_t pitchmul;
    uint32_t playratio;       // 4096 = 1.0
    int stream;               // platform stream of a stream voice, -1 none
};

// The platform part of a voice: a software voice's mixer channels, or a
// hardware voice's buffer.
struct VeskPlatformVoice {
    plat::dsound::Buffer* buffer; // hardware voice
    uint32_t hwrate;              // the sample's rate (ratios of 4096 turn into Hz)
    uint8_t software;
    uint8_t channels;
    float rateratio;          // sample rate x 16 / output rate
    uint16_t gains[4][4];     // panner gains stored per channel
    int16_t angle[4];
};

struct VeskSampleBuffer {
    const void* data; // non-null: used
    plat::dsound::Buffer* buffer;
    int32_t frames, first, last;
    uint16_t rate;
    uint8_t codec, format;
};

struct VeskSampleBankSlot {
    const uint8_t* bank; // null: free
    uint8_t busy;
};

struct VeskEngine {
    int running;
    LOCK* lock;
    std::atomic<int> nesting;
    // Heap.
    uint8_t* heap;
    size_t heapsize;
    uint8_t* data;   // first byte of the data area
    size_t lowwater; // least free space seen
    // Configuration.
    int configured;  // VESK_getconfig has filled the record
    VeskConfig config;
    VeskSettings copy;
    // Lists.
    VeskCallback ticks[VESK_MAXCALLBACKS];
    int nticks;
    VeskCallback timers[VESK_MAXCALLBACKS];
    int ntimers;
    VeskNotify notify[VESK_MAXNOTIFY];
    int nnotify;
    VeskDataHandler handlers[VESK_MAXHANDLERS];
    int nhandlers;
    int timerattached;
    VeskPredicate globallocked;
    int master;
    VeskEffectSlot effect;
    int effectset;
    uint32_t ticks_run;
    VeskTickHook servicehook; // what the fill calls per tick
    // Tables.
    VeskVoice* voices;
    int nvoices;
    VeskPlatformVoice* platvoices;
    VeskSampleBankSlot* banks;
    int nbanks;
    int (*releasebanks)(int); // installed by the first bank registration
    uint16_t chanangles[4][4];
    VeskPlatformStream* streams[32];
};

struct VeskDevice {
    plat::dsound::Device* ds;
    plat::dsound::Buffer* primary;
    plat::dsound::Buffer* mix[4];
    int nmix;        // 1 or the speaker-buffer count; 0 closed
    int emulated;
    int eax;
    VeskRing ring;
    int fills;
    int minrate, maxrate;
    uint8_t* scratch[2];
    void* scratchblock[2];
    VeskSampleBuffer samplebuffers[VESK_SAMPLEBUFFERS];
    VeskSampleKey* keys;
    uint16_t keycapacity;
    // Thread.
    plat::Handle thread;
    plat::Handle wake;
    std::atomic<int> run, alive;
    std::atomic<uint32_t> steps;
    std::atomic<uint32_t> shot;
    int atexit;
};

extern VeskEngine g_vesk;
extern VeskDevice g_vdev;

// Device layer entry points used by the frame.
int VESK_platforminit();
void VESK_platformshutdown();
// Voice layer hooks (filled in by the voice and mixer files).
void VESK_stopallvoices();
void VESK_stepvoices();
void VESK_applymaster();
void VESK_applysends(int slot);
void VESK_stopbankvoices(int slot);
void VESK_voicesetup();
void VESK_pollhardware();
void VESK_closeallstreamvoices();
// Stream voices whose file reads are in flight (the caller holds the lock).
int VESK_streamsreading();
// Whether this thread holds the engine's lock.
bool VESK_lockheldhere();
// Device sample buffers of a bank's preloaded samples.
void VESK_bankbuffersload(const VeskZone* zone, const uint8_t* base, uint32_t banksize);
void VESK_bankbuffersfree(const VeskZone* zone);
int VESK_samplebuffercreate(int codec, int rate, int32_t frames, int32_t first, int32_t last, const uint8_t* data,
                            const uint8_t* limit);
int VESK_samplebufferfill(int entry, const uint8_t* limit);
void VESK_samplebufferfree(int entry);
plat::dsound::Buffer* VESK_samplebufferbuffer(int entry);
// Decodes a whole sample into 16-bit frames first..last (all when last < 1).
int VESK_decodewhole(const uint8_t* data, int codec, int32_t first, int32_t last, int32_t length, int16_t* dest,
                     const uint8_t* limit);
// The mixer: renders n frames of the software voices.
void VESK_mixersetup(int rate, int voices, int channels, int interleave);
void VESK_mixerfree();
void VESK_mixrender(int16_t* const* outputs, int frames);
// The stream pool, as the sample-player node uses it (under the engine
// lock). The holder is the node's state; a pool voice taken over by a holder
// of higher priority no longer answers to the old one.
int VESK_poolclaim(const void* holder, int priority);
int VESK_poolplay(int index, const void* holder, int threshold, const char* name, uint32_t start, int64_t loop);
int VESK_poolstreamvoice(int index, const void* holder);
void VESK_poolstop(int index, const void* holder);
// 1 while the holder's sample plays (remaining and position in ms, remaining
// INT_MAX while it cannot be told); 0 once it is gone or taken over.
int VESK_poolupdate(int index, const void* holder, int32_t* remaining, int32_t* position);
// Samples a stream voice has handed to its platform stream and not yet
// played (tests).
int VESK_streamvoicequeued(int voice);
