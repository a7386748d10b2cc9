// The sound engine: one set of engine globals behind one re-entrant lock,
// started on a heap block the caller supplies. This header holds the engine
// frame (lock, heap, configuration, start and stop, the periodic lists and
// callbacks), the device and its service thread, and the sample banks and
// platform streams.
//
// Operations return 0 or a negative code: -1 the device refused, -7 not
// available for this voice, -8 no such voice or slot, -9 no free slot, -10
// engine not running, -13 queue full, -15 argument missing, -18 in use.
#pragma once
#include <cstddef>
#include <cstdint>

struct STREAMTAP;

enum : int {
    VESK_ERR_DEVICE = -1,
    VESK_ERR_UNAVAILABLE = -7,
    VESK_ERR_NOSUCH = -8,
    VESK_ERR_NOSLOT = -9,
    VESK_ERR_NOTRUNNING = -10,
    VESK_ERR_FULL = -13,
    VESK_ERR_ARGUMENT = -15,
    VESK_ERR_INUSE = -18,
};

// Voice kinds: bit sets.
enum : uint16_t {
    VESK_KIND_PRELOADED = 0x01, // hardware voice on a device sample buffer
    VESK_KIND_STREAMED = 0x02,  // hardware voice fed by the engine's decoders
    VESK_KIND_SOFTWARE = 0x04,
    VESK_KIND_HARDWARE = 0x10,
    VESK_KIND_2D = 0x20,
    VESK_KIND_POSITIONAL = 0x40,
    VESK_KIND_3D = 0x80,
    VESK_KIND_IMPLMASK = 0x71C,
    VESK_KIND_POSMASK = 0xE0,
};

using VeskTimeSource = uint32_t (*)();
using VeskTickHook = void (*)();
using VeskPredicate = int (*)();

constexpr int VESK_MAXKINDS = 8;

// The part of the configuration a caller sets.
struct VeskSettings {
    uint16_t samplebankslots; // 16 after the first VESK_getconfig; the game uses 24
    uint16_t rate;            // output sample rate (22050)
    uint16_t voices;          // software + hardware, at most 256 (derived)
    uint8_t softvoices;       // 24
    uint8_t hardvoices;       // 0
    uint8_t period;           // service period in ms (10), 1..200
    uint8_t allowsse;         // use the processor's vector extensions in the mixer
    uint8_t hw3d;             // hardware 3D buffers to use (default: the device's count)
    uint8_t eaxwanted;
    uint8_t speakerbuffers;   // one mono hardware buffer per output channel (surround)
    uint8_t quality;          // resampling quality (25)
    uint8_t streamvoices;     // 16, at most 32
    uint8_t channels;         // output channels (2)
    uint8_t kindcount;        // selected kinds
    uint16_t kinds[VESK_MAXKINDS];
    // Panner speaker angles by output channel count (1..4), and the positions
    // of the per-speaker buffers, in 16-bit turns.
    uint16_t panangles[4][4];
    uint16_t speakerpos[4][4];
};

struct VeskConfig {
    // Reported by the device probe.
    uint16_t minrate;       // 11025
    uint16_t maxrate;       // 48000
    uint8_t minchannels;    // 1
    uint8_t maxchannels;    // 2, or 4 with more than 4 hardware 3D buffers
    uint8_t maxsoftvoices;  // 128
    uint8_t speakers;       // speaker count as reported (0: not reported)
    uint8_t hw3dbuffers;    // hardware 3D buffers of the device (low byte)
    uint8_t eaxavailable;
    uint8_t layout;         // 1, or 3 when the device reports speakers
    // Derived by validation.
    uint8_t anyhardware, streamedhardware, preloadedhardware;
    uint8_t offeredcount;
    uint16_t offered[VESK_MAXKINDS];
    VeskSettings set;
    // Installed by VESK_attachtimer.
    VeskTimeSource timesource;
    VeskTickHook tickhook;
};

// ---- Frame ----

void VESK_lock();
void VESK_unlock();
void* VESK_heapalloc(size_t size);
void VESK_heapfree(void* address);
// Free bytes of the engine heap now (0 when not running).
size_t VESK_heapavailable();
void VESK_memzero(void* address, size_t bytes);
int VESK_getconfig(VeskConfig* config);
int VESK_setconfig(const VeskConfig* config);
// The next VESK_getconfig probes the device again (after a device change).
void VESK_forgetconfig();
int VESK_init(void* heap, size_t size);
int VESK_shutdown();
int VESK_isinit();
// Stores the time source and the empty tick hook and, the first time only,
// adds the engine's timer task to the system timer. The predicate tells the
// stream feeders that the renderer holds the global lock (may be null).
void VESK_attachtimer(VeskTimeSource timesource, VeskPredicate globallocked = nullptr);
VeskPredicate VESK_globallockpredicate();

using VeskCallback = void (*)();
int VESK_addtick(VeskCallback fn);
void VESK_removetick(VeskCallback fn);
int VESK_addtimer(VeskCallback fn);
void VESK_removetimer(VeskCallback fn);
// Runs the timer-task callbacks (what the system timer's task does).
int VESK_timertask(int argument, int lateness);

// A notify callback gets the key of the instance whose event starter fired
// and the request it started: the event number, then VESK_NOTIFYWORDS - 1
// parameter words (0 past the starter's inputs).
constexpr int VESK_NOTIFYWORDS = 16;
using VeskNotify = void (*)(uint32_t key, const int32_t* request);
int VESK_addnotify(VeskNotify fn);
void VESK_removenotify(VeskNotify fn);
void VESK_notify(uint32_t key, const int32_t* request);

struct VeskDataRecord {
    int kind;           // 0 bank registered, 1 zone starts, 2 bank released, 3 stream header
    const void* data;
    uint32_t size;
    uint32_t request;   // kind 3: the stream request
};
using VeskDataHandler = void (*)(const VeskDataRecord* record);
int VESK_adddatahandler(VeskDataHandler fn);
void VESK_removedatahandler(VeskDataHandler fn);
void VESK_reportdata(const VeskDataRecord* record);

int VESK_setmastervolume(int level);
int VESK_mastervolume();

struct VeskEffectSlot {
    int id;              // 0 off, 1 the data's reverb, others the built-in one
    const void* data;
    uint32_t datasize;   // bytes at data (0: unknown, read as the counts say)
    int level[2];
    int setting[2];
};
int VESK_seteffect(int slotflags, int level, int on, const void* data, int setting);
int VESK_seteffectlevel(int slotflags, int level);
const VeskEffectSlot* VESK_effectslot();
// The effect data's size for the next VESK_seteffect (the bytes a file held).
void VESK_seteffectsize(uint32_t bytes);

// ---- Environment effects ----

// Applies the slot to the renderers the flags name (0x10 software reverb,
// 0x80 the hardware listener, which this device never offers).
int VESK_deviceeffect(int flags);
void VESK_applyeffect(int flags, int id);
// Builds the software reverb from effect data (null: the built-in data);
// refused data (more than 11 filters, records past its end) builds the
// built-in one. 0, or -1 when the heap cannot hold the delay lines.
int VESK_reverbbuild(int rate, const uint8_t* data, uint32_t size);
void VESK_reverbfree();
void VESK_reverbreset();
// Delay lengths of the built reverb's filters, in data order; their count.
int VESK_reverbdelays(int* lengths, int max);
int VESK_reverbidle();
// The EAX 1.0 listener: the reverb property set of a device that offers one
// (none here: the device layer installs none, so hardware voices play dry).
// support: bit 0 get, bit 1 set, for all the listener properties; set: one
// 4-byte property (1 environment, 2 volume, 3 decay time, 4 damping), 0 or -1.
struct VeskPropertySet {
    int (*support)(void* context);
    int (*set)(void* context, int property, const void* value, int bytes);
    void* context;
};
void VESK_seteaxdevice(const VeskPropertySet* set);
// 1 when the listener is on (wanted and fully supported); it then gets the
// last environment request again.
int VESK_eaxopen(int want);
void VESK_eaxclose();
// Stores the request; -1 while the listener is off or a property fails.
int VESK_eaxenvironment(int id, int decay, int damping);

// One engine tick: the tick callbacks, then every voice's per-tick step.
void VESK_enginetick();
uint32_t VESK_tickcount();

// ---- Device and service thread ----

// Ring state, all counts in frames.
struct VeskRing {
    int32_t L;     // buffer length
    int32_t W;     // write position
    int32_t P;     // last play position
    int32_t D;     // lead
    int32_t Dmax;
    int32_t Tw;    // written total
    int32_t Tp;    // played total
    int32_t M;     // smallest margin
    int32_t C;     // clean service steps
    int32_t S;     // steps with the cursor standing
    int32_t tickleft;   // frames until the next engine tick
    int32_t tickcount;
    int32_t issued;     // frames issued to ticks
};

int VESK_devicedefaults(VeskConfig* config);
int VESK_deviceprobe(int* hw3dbuffers, int* eax);
void VESK_validateconfig(VeskConfig* config);
int VESK_deviceopen();
void VESK_deviceclose();
void VESK_service();
// Renders frames into the output addresses (one per speaker buffer, or one
// interleaved), running engine ticks every 1/100 s of output.
void VESK_mixfill(int16_t* const* outputs, int frames);
void VESK_adjustlead();
int VESK_outputlatency();
const VeskRing* VESK_ring();
// Service steps run by the thread so far (tests wait on it).
uint32_t VESK_servicesteps();
// Which mixing buffers exist: 0 none, 1 one buffer, n per-speaker buffers.
int VESK_mixbuffers();

// Capture from the default recording device, mono, in blocks of b frames of
// 8- or 16-bit samples at the rate: 0, -1 (device failure), -10 (no capture
// device) or -18 (already open). A read copies the next block (0), or -1
// while less than a block has been captured. A reader that falls more than
// the buffer behind continues from the oldest block still held.
int VESK_capturestart(int blockframes, int bits, int rate);
int VESK_captureread(void* destination);
void VESK_capturestop();

struct VeskSampleKey {
    const void* key;
    int entry;
};
VeskSampleKey* VESK_samplekeyadd(const void* key);
VeskSampleKey* VESK_samplekeyfind(const void* key);
void VESK_samplekeyremove(const void* key);

// ---- Sample headers and sample banks ----

struct VeskUserData {
    const uint8_t* data;
    uint32_t size;
};

struct VeskZone {
    uint8_t minvel, maxvel, minnote, maxnote;
    uint8_t priority, rootnote;
    int8_t voicebyte;       // tag 8
    uint8_t envsegments;    // tag 9
    int8_t bendrange;
    uint8_t pan, panspread, volume, volspread;
    int16_t finetune, pitchspread, sharedspread;
    uint8_t send;
    uint8_t zonebyte37, zonebyte128;
    uint8_t initlevel;
    const uint8_t* volcurve;
    const uint8_t* bendcurve;
    const uint8_t* envelope;   // null: the built-in one
    const uint8_t* volmod;
    int32_t volmodlength, volmodrandom;
    const uint8_t* pitchmod;
    int32_t pitchmodlength, pitchmoddepth;
    uint8_t pitchmodrandom;
    uint8_t channels;
    uint16_t kind;
    uint32_t rate;
    int32_t length, loopstart, loopend;
    uint32_t dataoffset[4];
    const uint8_t* payload;    // tag 138
    const uint8_t* stretch[4]; // time-stretch tables (tags 152-155)
    uint32_t stretchlength[4];
    int16_t angle[4];          // angle offsets (tags 156-159)
    uint8_t codec;
    uint8_t usercount;
    VeskUserData user[4];
    const uint8_t* header;     // the sample key
    uint8_t valid;             // 0: the zone leaves its bank or has > 4 channels
};

struct VeskFormat {
    int16_t pitch;       // cents
    uint8_t priority;
    uint8_t volume;
    uint8_t pan;         // 64
    uint8_t send;
    int8_t bendrange;
    uint8_t byte128;
    uint16_t kind;
    int16_t angle[4];
    void* stretch[4];    // engine-heap copies
    uint32_t stretchlength[4];
    uint8_t usercount;
    VeskUserData user[4];
};

struct VeskRate {
    uint16_t rate;
    uint8_t channels;
    uint8_t codec;
};

struct VeskDataWords {
    int32_t length;
    uint32_t offset[4];
};

// Reads one tag-length-value record at *cursor within [*, end): the tag, and
// the payload and its length. False at the end of the list or of the bytes.
bool VESK_readtag(const uint8_t** cursor, const uint8_t* end, int* tag, const uint8_t** payload, uint32_t* length);
int32_t VESK_readint(const uint8_t* payload, uint32_t length);
// Parses one zone at *cursor (a header's list begins 4 bytes after the
// header's address); 1 when a further zone follows. base and size bound the
// sample bank: a zone reaching outside is marked invalid.
int VESK_parsezone(const uint8_t** cursor, VeskZone* zone, const uint8_t* base, uint32_t banksize);
// A stream header (the body of an 'SCHl' chunk after its "PT" prefix, which
// this skips) of size bytes.
int VESK_parseformat(const uint8_t* header, uint32_t size, VeskRate* rate, VeskFormat* format,
                     VeskDataWords* words);

const uint8_t* VESK_samplebankheader(const uint8_t* bank, int index);
// The sample bank's own size bound (the two size words), 0 when malformed.
uint32_t VESK_samplebankbytes(const uint8_t* bank);
int VESK_freesamplebankslot();
int VESK_checksamplebankslot(int slot);
int VESK_registersamplebank(int* slot, const void* bank);
int VESK_samplebanksize(int slot);
int VESK_movesamplebank(void* address, int slot);
int VESK_releasesamplebank(int slot);
const uint8_t* VESK_samplebank(int slot);
// Channel angles of an n-channel sample on the configured output.
const uint16_t* VESK_channelangles(int channels);

// ---- Platform streams ----

struct VeskStreamSlot {
    uint32_t id;
    uint32_t count;        // samples; the top bit marks the first chunk of an entry
    const uint8_t* data[4];
    const void* chunk;     // the chunk the data lies in (kept here, not in the ring)
    const uint8_t* end;    // the end of the chunk's data (null: unbounded)
    uint32_t key;          // the queue entry's key
};

using VeskReleaseFn = void (*)(const void* chunk, void* argument);
using VeskPlayedFn = void (*)(int stream, int samples, void* argument);

struct VeskPlatformStream {
    int32_t voicekey;      // -1 none
    uint32_t nextid;
    int16_t readindex[4];
    int16_t queuedcount[4];
    int32_t slots;
    int32_t accounting;    // the channel that accounts
    uint8_t datapresent;
    int32_t writeindex;
    int32_t queued;        // samples queued
    int32_t handedout;     // handed out, not yet reported played
    VeskReleaseFn release;
    VeskPlayedFn played;
    void* argument;
    int32_t releaseindex;
    VeskRate format;
    void* stretch[4];
    VeskStreamSlot* slot;  // the slots, after the header
};

size_t VESK_platformstreamsize(int slots);
int VESK_openplatformstream(VeskReleaseFn release, VeskPlayedFn played, void* argument, void* block, size_t size);
void VESK_closeplatformstream(int stream);
void VESK_stopplatformstream(int stream);
// Submits a chunk: its sample count and channel data; the submission id or -13.
int VESK_submitchunk(int stream, uint32_t count, const uint8_t* const data[4], const void* chunk, uint32_t key,
                     const uint8_t* end = nullptr);
int VESK_platformfree(int stream);
int VESK_platformqueued(int stream);
// Channel data of the next chunk, (const uint8_t*)-1 when the chunk has none
// for the channel, or null when nothing is queued.
const uint8_t* VESK_nextchunk(int stream, int channel, int* samples, int* first, const uint8_t** end = nullptr);
void VESK_chunkplayed(int stream, int channel, int samples);
VeskPlatformStream* VESK_platformstream(int stream);

// ---- Voices ----

// Voice parameters: what a stream voice keeps and hands to every platform
// voice it starts, and what a bank-sample start takes. VESK_initvoiceparams
// fills the defaults (the initialisers below).
struct VeskVoiceParams {
    uint8_t volume = 127;     // the starting fade level (the volume byte)
    uint8_t bend = 64;        // pitch-bend position, 64 the centre
    uint8_t send = 127;       // effect send
    uint8_t priority = 60;    // the stream pool's; voices of streams are never stolen, and
                              // a bank sample's zones bring their own
    uint8_t velocity = 127;   // the further level: a bank sample's velocity
    uint8_t note = 60;        // a bank sample's note (zone choice)
    uint16_t direction = 0;   // azimuth offset
    int16_t elevation = 0;    // the second position value
    uint16_t pitchmul = 4096; // pitch factor: 4096 the sample's or the stream's own rate, 0 halts
    uint16_t speed = 4096;    // second pitch factor: the time-stretch speed
    uint16_t filtera = 65535; // further control 1: one-pole cutoff in Hz, 65535 none
    uint16_t filterb = 0;     // further control 2: high-pass cutoff in Hz, 0 none
};
void VESK_initvoiceparams(VeskVoiceParams* params);

int VESK_voicealloc(int count, int priority, int32_t* key, int first, int end);
void VESK_voicerelease(int index);
int VESK_voiceindex(int32_t key);
int VESK_nextgroupvoice(int index, int* position);
int VESK_newgroupid();
uint16_t VESK_matchkind(uint16_t selected, uint16_t requested, int channels);
int32_t VESK_startsample(int slot, int sample, const VeskVoiceParams* params);
int32_t VESK_startstreamvoice(int stream, const VeskRate* rate, const VeskFormat* format,
                              const VeskVoiceParams* params);
int VESK_stopvoice(int32_t key);
int VESK_setsend(int32_t key, int slot, int level);
int VESK_fade(int32_t key, int ticks, int level);
int VESK_setgains(int32_t key, const uint8_t* gains);
int VESK_setpitchmul(int32_t key, int multiplier);
int VESK_setspeed(int32_t key, int speed);
int VESK_setfiltera(int32_t key, int value);
int VESK_setfilterb(int32_t key, int value);
int VESK_setdirection(int32_t key, int azimuth, int elevation);
int VESK_setlevel(int32_t key, int level);
int32_t VESK_remaining(int32_t key);
// Frames the voice's first channel has produced, or -8.
int32_t VESK_voiceposition(int32_t key);
void VESK_directionvector(uint16_t azimuth, int16_t elevation, int32_t* x, int32_t* y, int32_t* z);
// Read access for tests and tools.
const struct VeskVoice* VESK_voice(int index);
uint16_t VESK_panangle(int pan);
int32_t VESK_randomspread(int32_t range);

// The engine's random generator and its sine table (1024 steps a turn,
// values x 65536).
uint32_t VESK_random();
void VESK_randomseed();
int32_t VESK_sine(int k);
// 4096 x 2^(cents / 1200).
uint32_t VESK_centsratio(int cents);

// ---- Stream voices ----

struct VeskStreamStatus {
    int32_t state;     // 0 queued, 1 submitted (not first), 2 playing, 3 gone
    int32_t position;  // ms played
    int32_t remaining; // ms left
    int32_t submitted; // ms handed to the platform stream
};

// Bytes a stream voice needs besides its STREAM, and with the STREAM's
// header for the queue length + 2 requests it creates (add the ring's room).
size_t VESK_streamvoicebytes(int queue, int slots);
size_t VESK_streamvoicesize(int queue, int slots);
int VESK_openstreamvoice(const VeskVoiceParams* params, int queue, int slots, void* buffer, size_t size);
int VESK_openstreamvoiceon(STREAMTAP* stream, const VeskVoiceParams* params, int queue, int slots, void* buffer,
                           size_t size);
int VESK_closestreamvoice(int voice);
int VESK_stopstreamvoice(int voice);
// Entry key, -13 when the queue is full, -1 when the STREAM gave no request.
int32_t VESK_queuestreamfile(int voice, int threshold, const char* name, uint32_t offset);
int32_t VESK_queuestreammem(int voice, int threshold, const void* address, uint32_t size);
int32_t VESK_queuestreamrequest(int voice, int threshold, uint32_t request);
// Setters: each stores the value in the voice's parameters (so a platform
// voice started later gets it too) and passes it on to the playing voice.
int VESK_setstreamvolume(int voice, int fadems, int volume);
int VESK_setstreampitch(int voice, int pitch);
// Speaker levels (four bytes per stream channel, one per output), applied to
// every new platform voice until a direction is set.
int VESK_setstreamposition(int voice, const int32_t words[4]);
int VESK_setstreamlevel(int voice, int level);          // the volume byte, at once
int VESK_setstreamsend(int voice, int send);
int VESK_setstreamdirection(int voice, int direction, int elevation);
int VESK_setstreamspeed(int voice, int speed);          // the second pitch factor
int VESK_setstreamfilters(int voice, int filtera, int filterb); // the two further controls
int VESK_streamstatus(int32_t key, VeskStreamStatus* status);
inline int VeskStreamStatusOf(int32_t key, VeskStreamStatus* status) { return VESK_streamstatus(key, status); }
struct VeskStreamInfo {
    int32_t count;    // queued entries
    int32_t key;      // the first entry's key, -1 none
    int32_t position; // ms the platform stream has played
};
int VESK_streamvoiceinfo(int voice, VeskStreamInfo* info);

// ---- Stream pool (streamed bank samples) ----

// Splits the buffer into n stream voices (queue 2, 60 slots); the data room
// of each, or a negative error. An open pool is closed first.
int VESK_openstreampool(void* buffer, size_t size, int n);
int VESK_closestreampool();
// The pool's feeder (a timer task of the engine while the pool is open).
void VESK_streampoolfeeder();
// The pool voice a sample-player node holds, -1 none (tests).
int VESK_streampoolvoice(int index);
// The stream feeder (a timer task of the engine).
void VESK_streamfeeder();
int32_t VESK_streamvoicekey(int voice); // the platform voice's key, -1 none
