// The four stream channels: one engine stream voice each, in a block of its
// own, opened and closed as a whole.
#include "sound/game/aud.h"
#include "sound/game/internal.h"

#include "shell/gamefile/gamefile.h"
#include "shell/options/options.h"
#include "shell/settings/settings.h"
#include "sound/vesk/vesk.h"
#include "sys/mem/mem.h"
#include "sys/timer/timer.h"

#include <cstring>

namespace {

// The queue and slots figures go both to the size query and to the open call, so the two always
// agree; room is extra bytes added to the block on top of what the engine asks for.
struct ChannelShape {
    int queue, slots, room;
};
constexpr ChannelShape kShape[AUD_STREAMCHANNELS] = {
    {64, 300, 131072}, {16, 300, 131072}, {16, 500, 131072}, {8, 100, 65536}};

// Speaker levels with four speakers, one byte per output.
constexpr uint8_t kPlacement[3][8] = {
    {127, 0, 0, 127, 0, 0, 0, 0}, {127, 64, 64, 127, 0, 0, 0, 0}, {0, 0, 64, 127, 127, 64, 0, 0}};

// The block and the voice are held together or not at all: a channel that failed to open keeps a
// null block and voice -1, which valid() turns away. The volume is the last percentage asked for
// (0-100), not the engine's 0-127 level.
struct Channel {
    void* block = nullptr;
    int voice = -1;
    int volume = 0;
};
Channel g_ch[AUD_STREAMCHANNELS];
bool g_open = false;

bool valid(int channel) { return g_open && channel >= 0 && channel < AUD_STREAMCHANNELS && g_ch[channel].voice >= 0; }

// Option 6 wins when both are set. 4096 is the pitch the other channels resume at, so 3072 runs at
// three quarters of it.
int speech_pitch() {
    if (gGameOptionFlags.IsSet(6)) return 3072;
    if (gGameOptionFlags.IsSet(7)) return 5888;
    return 4096;
}

// kPlacement has rows for channels 0 to 2 only, hence the early return for channel 3. Each row
// packs into two words, lowest byte first: channel 1's first four levels 127, 64, 64, 127 become
// 0x7F40407F. The last two words stay zero.
void place(int channel) {
    if (gGameSettings.speakerMode != 1 || channel > 2) return;
    // One word per stream channel, one byte per output.
    int32_t words[4] = {};
    for (int i = 0; i < 2; ++i) {
        const uint8_t* b = &kPlacement[channel][i * 4];
        words[i] = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }
    VESK_setstreamposition(g_ch[channel].voice, words);
}

} // namespace

// One channel's failure doesn't stop the others: the result is -3, yet the set counts as open and
// the good channels work. A second call then returns 0 without retrying; only a close lets the
// failed ones be tried again. Voices start at volume 0, so a channel is silent until its volume is
// set.
int AUD_StreamOpenChannels() {
    if (g_open) return 0;
    int result = 0;
    for (int c = 0; c < AUD_STREAMCHANNELS; ++c) {
        Channel& ch = g_ch[c];
        ch.voice = -1;
        ch.volume = 0;
        size_t size = VESK_streamvoicesize(kShape[c].queue, kShape[c].slots) + size_t(kShape[c].room);
        ch.block = MEM_alloc("Stream buffer", int(size), 0);
        if (!ch.block) {
            result = -3;
            continue;
        }
        VeskVoiceParams p;
        VESK_initvoiceparams(&p);
        p.volume = 0;
        p.send = 127;
        aud::Lock lock;
        int v = VESK_openstreamvoice(&p, kShape[c].queue, kShape[c].slots, ch.block, size);
        if (v < 0) {
            MEM_free(ch.block);
            ch.block = nullptr;
            result = -3;
            continue;
        }
        ch.voice = v;
        VESK_setstreamvolume(v, 0, 0);
    }
    g_open = true;
    return result;
}

int AUD_StreamCloseChannels() {
    if (!g_open) return -1;
    AUD_StreamStopAll();
    aud::wait_ticks(20);
    for (Channel& ch : g_ch) {
        // Not under the engine lock: the close waits for its stream's read
        // in flight after leaving the lock itself.
        if (ch.voice >= 0) VESK_closestreamvoice(ch.voice);
        // Freed only after the voice is closed, since the voice was opened inside this block.
        if (ch.block) MEM_free(ch.block);
        ch = Channel{};
    }
    g_open = false;
    return 0;
}

bool AUD_StreamChannelsOpen() { return g_open; }

int AUD_StreamVoice(int channel) { return valid(channel) ? g_ch[channel].voice : -1; }

// Placement and speech pitch are applied again after each accepted entry, so a changed setting
// takes hold with the next file queued. -4 means the engine refused the file.
int AUD_StreamQueueFile(int channel, const char* path, uint32_t offset) {
    if (!valid(channel) || !path) return -1;
    aud::Lock lock;
    int voice = g_ch[channel].voice;
    int32_t key = VESK_queuestreamfile(voice, 0, path, offset);
    if (key < 0) return -4;
    place(channel);
    if (channel == 0) VESK_setstreampitch(voice, speech_pitch());
    return 0;
}

int AUD_StreamQueueRow(int channel, int row, uint32_t offset) {
    if (!valid(channel)) return -1;
    char path[GAMEFILE_PATHSIZE];
    if (GAMEFILE_ResolvePath(path, sizeof path, row) < 0) {
        aud::message("AUD_StreamQueueRow - no file for row %d\n", row);
        return -1;
    }
    return AUD_StreamQueueFile(channel, path, offset);
}

// A lone finished entry doesn't count as busy, so no stop is sent and the row is simply queued.
int AUD_StreamPlayNow(int channel, int row, uint32_t offset) {
    if (!valid(channel)) return -1;
    if (AUD_StreamIsBusy(channel)) AUD_StreamStop(channel);
    return AUD_StreamQueueRow(channel, row, offset);
}

int AUD_StreamStop(int channel) {
    if (!valid(channel)) return -1;
    aud::Lock lock;
    return VESK_stopstreamvoice(g_ch[channel].voice) < 0 ? -3 : 0;
}

int AUD_StreamStopAll() {
    if (!g_open) return -1;
    for (int c = 0; c < AUD_STREAMCHANNELS; ++c)
        if (valid(c)) AUD_StreamStop(c);
    return 0;
}

int AUD_StreamSetVolume(int channel, int percent) { return AUD_StreamFadeVolume(channel, percent, 250); }

// A negative time is refused before anything is stored; the percentage is clamped instead. 50
// percent becomes 50 * 127 / 100 = 63. The target is stored at once, so AUD_StreamGetVolume
// answers it even while the fade runs.
int AUD_StreamFadeVolume(int channel, int percent, int ms) {
    if (!valid(channel)) return -1;
    if (ms < 0) return -5;
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    g_ch[channel].volume = percent;
    aud::Lock lock;
    VESK_setstreamvolume(g_ch[channel].voice, ms, percent * 127 / 100);
    return 0;
}

int AUD_StreamGetVolume(int channel) { return valid(channel) ? g_ch[channel].volume : -1; }

// On failure the caller's struct is left unwritten, so check the result before reading it.
int AUD_StreamGetInfo(int channel, AudStreamInfo* info) {
    if (!valid(channel) || !info) return -1;
    VeskStreamInfo v{};
    aud::Lock lock;
    if (VESK_streamvoiceinfo(g_ch[channel].voice, &v) < 0) return -1;
    info->count = v.count;
    info->key = v.key;
    info->position = v.position;
    return 0;
}

// State 3 counts as finished even though the entry is still queued. Without a key or a status, the
// entry count decides.
bool AUD_StreamIsBusy(int channel) {
    AudStreamInfo info;
    if (AUD_StreamGetInfo(channel, &info) < 0) return false;
    if (info.count > 1) return true;
    if (info.key < 0) return info.count > 0;
    VeskStreamStatus s{};
    aud::Lock lock;
    if (VESK_streamstatus(info.key, &s) < 0) return info.count > 0;
    return s.state != 3;
}

// An open but empty channel answers true, as does an entry whose status can't be read; a second
// queued entry makes it false. In state 2, 499 remaining is nearly done and 500 is not.
bool AUD_StreamIsNearlyDone(int channel) {
    AudStreamInfo info;
    if (AUD_StreamGetInfo(channel, &info) < 0) return false;
    if (info.count == 0 || info.key < 0) return true;
    if (info.count > 1) return false;
    VeskStreamStatus s{};
    aud::Lock lock;
    if (VESK_streamstatus(info.key, &s) < 0) return true;
    if (s.state == 3) return true;
    if (s.state == 2) return s.remaining < 500;
    return false;
}

// Pausing sets the pitch to 0 and leaves queues and volumes as they are.
int AUD_StreamPauseAll() {
    if (!g_open) return -1;
    aud::Lock lock;
    for (int c = 0; c < AUD_STREAMCHANNELS; ++c)
        if (valid(c)) VESK_setstreampitch(g_ch[c].voice, 0);
    return 0;
}

// The speech pitch is worked out afresh, so an option changed during the pause applies on
// resuming.
int AUD_StreamResumeAll() {
    if (!g_open) return -1;
    aud::Lock lock;
    for (int c = 0; c < AUD_STREAMCHANNELS; ++c)
        if (valid(c)) VESK_setstreampitch(g_ch[c].voice, c == 0 ? speech_pitch() : 4096);
    return 0;
}
