// The sound device: a primary buffer and looping 16-bit PCM buffers with play
// cursors, over one of three backends.
//
// - sdl: one streaming buffer is played by SDL's audio thread, whose callback
//   copies from the ring at the play cursor and advances the cursor;
// - null: no audio device; the play cursor follows platform/clock (on the
//   manual clock it moves only when a test advances time), and what it passes
//   can be appended to a WAVE file;
// - manual, for tests: the cursor moves only when the test says; the test can
//   lose or refuse buffers, report hardware 3D buffers and read back a ring.
//
// The backend is read from HOCKEY_AUDIO ("sdl", "null", "manual") when the
// first device is created; unset, SDL is tried and null taken when it has no
// audio. HOCKEY_AUDIO_WAV names the null device's WAVE file.
//
// Positions and sizes are in bytes. Calls on one device come from one thread
// at a time (the sound engine's lock); only the SDL callback runs beside them.
#pragma once
#include <cstdint>
#include <vector>

namespace plat::dsound {

enum Result : int {
    DS_OK = 0,
    DSERR_GENERIC = -1,
    DSERR_ALLOCATED = -2,   // the device is used by someone else
    DSERR_NODRIVER = -3,    // no device at all
    DSERR_BUFFERLOST = -4,  // the buffer's memory was taken; restore it
    DSERR_INVALIDPARAM = -5,
    DSERR_UNSUPPORTED = -6, // a buffer kind the device cannot make
};

// Buffer flags (our own values).
enum : uint32_t {
    DSB_PRIMARY = 0x0001,
    DSB_CTRL3D = 0x0010,
    DSB_CTRLFREQUENCY = 0x0020,
    DSB_CTRLVOLUME = 0x0080,
    DSB_LOCHARDWARE = 0x0004,
    DSB_GLOBALFOCUS = 0x8000,
    DSB_GETPOS2 = 0x10000,
    DSB_MUTE3DATMAX = 0x20000,
};

// Status bits.
enum : uint32_t {
    DSS_PLAYING = 1,
    DSS_LOST = 2,
    DSS_LOOPING = 4,
};

// Caps flags.
enum : uint32_t {
    DSC_EMULDRIVER = 0x20,
};

struct Caps {
    uint32_t flags;
    uint32_t hw3d_buffers; // hardware 3D buffers the device can mix
    uint32_t min_rate, max_rate; // of secondary buffers
};

struct Format {
    uint32_t rate;
    uint16_t channels; // 1, 2 or 4
    uint16_t bits;     // 16 (8 is accepted by the manual backend)
};

struct BufferDesc {
    uint32_t flags;
    uint32_t bytes; // 0 for the primary buffer
    Format format;
    // The most frames the device may take from the streaming buffer at once
    // (0: the backend's default); a writer keeping a lead of n frames asks
    // for n, so that the first period never reaches past what it wrote.
    uint32_t period = 0;
};

struct Device;
struct Buffer;

enum class Backend { automatic, sdl, null, manual };
// For the next device created; automatic reads the environment.
void set_backend(Backend backend);
// The backend of the last device created (or that the next will use).
Backend current_backend();

int device_create(Device** out);
// Releases the device and every buffer made on it.
void device_release(Device* device);
int device_caps(Device* device, Caps* caps);

int buffer_create(Device* device, const BufferDesc& desc, Buffer** out);
void buffer_release(Buffer* buffer);
// A second buffer playing the same data (a hardware buffer copy on the manual device).
int buffer_duplicate(Device* device, Buffer* source, Buffer** out);
// The primary buffer's output format (accepted and ignored by null and manual).
int buffer_set_format(Buffer* buffer, const Format& format);
int buffer_play(Buffer* buffer, bool looping);
int buffer_stop(Buffer* buffer);
int buffer_status(Buffer* buffer, uint32_t* status);
int buffer_restore(Buffer* buffer);
int buffer_position(Buffer* buffer, uint32_t* play, uint32_t* write);
int buffer_set_position(Buffer* buffer, uint32_t play);
// One or two regions (the second when the range wraps past the end).
int buffer_lock(Buffer* buffer, uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                uint32_t* n2);
int buffer_unlock(Buffer* buffer, void* p1, uint32_t n1, void* p2, uint32_t n2);
int buffer_set_frequency(Buffer* buffer, uint32_t rate);
int buffer_set_volume(Buffer* buffer, int32_t hundredths_db); // 0 .. -10000
int buffer_set_3dposition(Buffer* buffer, float x, float y, float z);
// Frames the device takes from the streaming buffer at once (SDL's period),
// 0 where the cursor moves frame by frame.
uint32_t buffer_period(Buffer* buffer);

// ---- Capture ----
// A looping capture buffer of `bytes` bytes (mono or stereo PCM) filled from
// the default recording device: SDL's where the backend is SDL (or
// automatic), DSERR_NODRIVER when SDL has none; silence on the null and
// manual backends, with the cursor following platform/clock.
struct Capture;
int capture_create(const Format& format, uint32_t bytes, Capture** out);
int capture_start(Capture* capture);
// Where the next captured byte goes (the bytes before it are complete).
int capture_position(Capture* capture, uint32_t* position);
int capture_lock(Capture* capture, uint32_t offset, uint32_t bytes, const void** p1, uint32_t* n1, const void** p2,
                 uint32_t* n2);
void capture_release(Capture* capture);

// ---- Manual backend (tests) ----
namespace manual {
// What the next devices' caps report, and whether creating one fails.
void set_hw3d_buffers(uint32_t count);
void set_emulated(bool on);
void set_create_result(int result);
// Buffer creations with any of these flags fail with DSERR_UNSUPPORTED.
void refuse_flags(uint32_t flags);
// The buffers of the newest device, in creation order (the primary first).
std::vector<Buffer*> buffers();
void set_play(Buffer* buffer, uint32_t play);
void lose(Buffer* buffer);
int restores(Buffer* buffer);
int plays(Buffer* buffer);
bool playing(Buffer* buffer);
uint32_t frequency(Buffer* buffer);
int32_t volume(Buffer* buffer);
// Ends a buffer that does not loop, as the hardware would at its end.
void finish(Buffer* buffer);
uint32_t flags(Buffer* buffer);
Format format(Buffer* buffer);
// The buffer's memory and size.
const uint8_t* data(Buffer* buffer, uint32_t* bytes);
void position3d(Buffer* buffer, float* x, float* y, float* z);
// Resets the manual settings above.
void reset();
}  // namespace manual

// ---- Null backend ----
// A WAVE file that receives every frame the play cursor of the first
// streaming buffer passes (null: HOCKEY_AUDIO_WAV, read at device creation).
void null_set_wave_file(const char* path);
// Frames written to the WAVE file so far (0 while none is written): lets a
// listening check place the game's moments in the recording.
uint64_t null_wave_frames();

}  // namespace plat::dsound
