// The replay: every live tick is recorded into a frame store so that play can
// be shown again. The match's parts that must look the same in a replay
// register a channel (arena/services.h), write their own small records into
// the frame being recorded and get them handed back on playback.
//
// The store keeps a table of packed 12-byte frame entries linked in time
// order and a ring of data buffers; pins hold spans of frames against being
// overwritten. Players are playback cursors; the one replay object gReplay
// owns the store, the recorder, the main player and the pins, and its mode
// word tells live play (1) from the replay modes (2-5).
#pragma once
#include "arena/services.h"

#include <cstdint>

class CClock;
class CReplay;

constexpr int REPLAY_NONE = 2047;        // "no slot" of the 11-bit links
constexpr int REPLAY_TICKUNITS = 330;    // replay-clock units a tick
constexpr int REPLAY_BUFFERS = 32;
constexpr int REPLAY_BUFFERSIZE = 65536;
constexpr int REPLAY_STAGINGSIZE = 7000;
constexpr int REPLAY_MAXFRAMEBYTES = 8191;
constexpr int REPLAY_CHANNELS = 20;
constexpr int REPLAY_PINS = 8;

// One frame entry of the table, three packed words.
struct ReplayFrame {
    uint32_t w0 = 0, w1 = 0, w2 = 0;

    uint32_t Time() const { return w0 & 0x7FFFFFu; }
    int Records() const { return int(w0 >> 23 & 0x7F); }
    bool Valid() const { return (w0 >> 30 & 1) != 0; }
    int Offset() const { return int(w1 & 0xFFFF); }
    int Next() const { return int(w1 >> 16 & 0x7FF); }
    int Buffer() const { return int(w1 >> 27 & 0x1F); }
    int Length() const { return int(w2 & 0x1FFF); }
    uint32_t PinMask() const { return w2 >> 13 & 0xFF; }
    int Prev() const { return int(w2 >> 21 & 0x7FF); }

    void SetTime(uint32_t t) { w0 = (w0 & ~0x7FFFFFu) | (t & 0x7FFFFFu); }
    void SetRecords(int n) { w0 = (w0 & ~(0x7Fu << 23)) | (uint32_t(n) & 0x7F) << 23; }
    void SetValid(bool v) { w0 = (w0 & ~(1u << 30)) | uint32_t(v ? 1 : 0) << 30; }
    void SetOffset(int o) { w1 = (w1 & ~0xFFFFu) | (uint32_t(o) & 0xFFFF); }
    void SetNext(int s) { w1 = (w1 & ~(0x7FFu << 16)) | (uint32_t(s) & 0x7FF) << 16; }
    void SetBuffer(int b) { w1 = (w1 & ~(0x1Fu << 27)) | (uint32_t(b) & 0x1F) << 27; }
    void SetLength(int l) { w2 = (w2 & ~0x1FFFu) | (uint32_t(l) & 0x1FFF); }
    void SetPinMask(uint32_t m) { w2 = (w2 & ~(0xFFu << 13)) | (m & 0xFF) << 13; }
    void SetPrev(int s) { w2 = (w2 & ~(0x7FFu << 21)) | (uint32_t(s) & 0x7FF) << 21; }
    // Not valid, time 0, nothing in it, write position 0, no links.
    void Reset() {
        w0 = w1 = w2 = 0;
        SetNext(REPLAY_NONE);
        SetPrev(REPLAY_NONE);
    }
};
static_assert(sizeof(ReplayFrame) == 12);

// A record's header word: length, channel, state bit, the channel's kind.
constexpr uint32_t REPLAY_RecordHeader(int length, int channel, bool state, int subId) {
    return (uint32_t(length) & 0xFFFF) | (uint32_t(channel) & 31) << 16 | uint32_t(state ? 1 : 0) << 21 |
           (uint32_t(subId) & 63) << 22;
}

// One block of frame data ("DataBuffer"); the 6 flag bits beside the size
// are kept and never used.
struct CDataBuffer {
    uint8_t* data = nullptr;
    int32_t used = 0;
    uint32_t sizeFlags = 0;
    int Size() const { return int(sizeFlags & 0x3FFFFFF); }
    void SetSize(int s) { sizeFlags = (sizeFlags & ~0x3FFFFFFu) | (uint32_t(s) & 0x3FFFFFF); }
};

class CReplayStore {
  public:
    CReplayStore(int wantedBytes, int holdBytes, float maxPinnedRatio);
    ~CReplayStore();
    CReplayStore(const CReplayStore&) = delete;
    CReplayStore& operator=(const CReplayStore&) = delete;

    // Takes the data buffers from the memory pool (once).
    void AllocateBuffers();
    // Gives them back; forget drops them unfreed (the pool is already gone).
    void FreeBuffers(bool forget = false);
    void Clear();
    // Places the head's data (length bytes at staging) and moves the head
    // on; false when the frame cannot be placed (it is given up).
    bool CommitFrame(int slot, const uint8_t* staging);

    int FindFrame(int32_t time, bool headAllowed) const;
    bool HasTime(int32_t time) const;
    int FrameCount() const;
    int SpanBytes(int32_t t0, int32_t t1) const;
    void PinSpan(uint32_t mask, int32_t t0, int32_t t1);
    void Unpin(uint32_t mask);
    void TruncateTo(int32_t time);

    bool Empty() const { return oldest == head; }
    int32_t FrameTime(int slot) const { return int32_t(frames[slot].Time()) * REPLAY_TICKUNITS; }
    // The frame's data, null when it has none in a buffer.
    const uint8_t* FrameData(int slot) const;
    int Step(int slot) const { return slot + 1 >= int(frameCount) ? 0 : slot + 1; }
    int BufferCount() const { return bufferCount; }
    const CDataBuffer& Buffer(int n) const { return buffers[n]; }

    ReplayFrame* frames = nullptr;
    int32_t head = 0;
    int32_t oldest = 0;
    int32_t newest = REPLAY_NONE;
    int32_t cursor = REPLAY_NONE;
    uint32_t frameCount = 0;
    int32_t wraps = 0;
    int32_t wantedBytes = 0;
    int32_t allocatedBytes = 0;
    int32_t tableBytes = 0;
    int32_t pinnedBytes = 0;
    int32_t framesCommitted = 0, largestFrame = 0, totalBytes = 0;
    float averageFrame = 0;
    float maxPinnedRatio = 0.6f;
    int32_t holdBytes = 0;
    int32_t framesRefused = 0; // frames no place could be found for

  private:
    void MakeOldest(int slot);
    void Cut(int from, int to); // the link from -> to, both sides
    void ResetHead(int slot);

    CDataBuffer buffers[REPLAY_BUFFERS];
    int bufferCount = 0;
};

// The one playback record handed to every playback callback is
// ReplayPlayback (arena/services.h).

class CReplayRecorder {
  public:
    explicit CReplayRecorder(CReplayStore* store);
    ~CReplayRecorder();
    CReplayRecorder(const CReplayRecorder&) = delete;
    CReplayRecorder& operator=(const CReplayRecorder&) = delete;

    CReplayChannel* AddChannel(ReplayRecordFn record, ReplayPlaybackFn playback, ReplayNotifyFn notify,
                               const char* name);
    CReplayChannel* FindChannel(const char* name);
    // Appends a record to the frame being recorded; false when refused.
    bool WriteRecord(int channel, const void* data, int length, int subId);
    void RecordFrame();
    void PlayFrame(int slot, int nextSlot, bool final, bool entered, int fraction);
    // From inside the playback of a frame: the channel's records of the
    // frames recorded tick after tick before it (at most `frames` of them)
    // and of the frame itself, oldest first, each handed to fn as passed
    // through with the game clock at its frame's time; the clock is put
    // back after. The frames handed, 0 outside a frame's playback.
    int PlayEarlier(int channel, int frames, ReplayPlaybackFn fn);
    void NotifyChannels(int mode);
    void AddTimeCallback(void (*callback)(int32_t), int32_t time, int32_t user);
    void RemoveTimeCallback(void (*callback)(int32_t), int32_t user);
    void Restart();

    CReplayStore* store;
    CReplayChannel channels[REPLAY_CHANNELS];
    CDataBuffer staging;
    int32_t frame = 0; // the store's head slot
    struct TimeCallback {
        void (*callback)(int32_t) = nullptr;
        int32_t time = 0;
        int32_t user = 0;
    } timeCallback;
    int32_t timeCallbackCount = 0;
    int32_t capacity = REPLAY_CHANNELS;
    int32_t count = 0;
    int32_t recording = -1;
    int32_t recordsRefused = 0;
    int32_t playing = -1; // the slot whose records are being handed out
};

// A timer reader: the clock and its last reading.
struct ReplayTimer {
    const CClock* clock = nullptr;
    int32_t last = 0;
    void Restart();
    int32_t Elapsed(); // since the last reading, which becomes now
};

class CReplayPlayer {
  public:
    explicit CReplayPlayer(CReplay* owner);
    virtual ~CReplayPlayer() = default;
    virtual void StepBack(int n);

    bool SetRange(int32_t t0, int32_t t1, int speed);
    int SetStart(int32_t t);
    void SetEnd(int32_t t);
    void SeekTime(int32_t t);
    void SeekFrame(int n);
    void StepForward(int n);
    void ShowFrame();
    int FramesFromOldest() const;
    void Advance();

    int32_t start = 0, end = 0, current = 0, following = 0;
    int32_t speed = 100;
    CReplay* owner;
    ReplayTimer timer;
    int32_t lastShownTime = -1;
    int32_t fraction = 0;

  protected:
    CReplayStore* Store() const;
    CReplayRecorder* Recorder() const;
    int NextOf(int slot) const;
};

class CReplayPin : public CReplayPlayer {
  public:
    explicit CReplayPin(CReplay* owner) : CReplayPlayer(owner) {}
    void StepBack(int n) override;

    bool Start(int32_t t0, int32_t t1, void (*release)(int), int userId, int postFrames);
    void Release();
    void Extend(int slot);
    bool Active() const { return (pinFlags & 1) != 0; }
    int UserId() const { return int(pinFlags >> 1 & 0x3FF); }
    int PostFrames() const { return int(pinFlags >> 11 & 0xFF); }

    void (*release)(int) = nullptr;
    uint32_t mask = 0;
    uint32_t pinFlags = 0;
};

class CReplayPinManager {
  public:
    CReplayPinManager(CReplay* owner, CReplayStore* store);
    ~CReplayPinManager();
    CReplayPinManager(const CReplayPinManager&) = delete;
    CReplayPinManager& operator=(const CReplayPinManager&) = delete;

    CReplayPin* Pin(int32_t t0, int32_t t1, void (*release)(int), int userId, int postFrames);
    void ExtendPins(int newestSlot);
    void StopExtending();
    void ReleaseAll();
    void ReleaseAfter(int32_t t);
    float MaxPinnedRatio() const;
    int ActiveCount() const;
    CReplayPin& Get(int n) { return *pinArray[n]; }

    CReplayPin* pinArray[REPLAY_PINS] = {};
    CReplayStore* store;
};

class CReplay {
  public:
    CReplay() = default;
    ~CReplay();
    CReplay(const CReplay&) = delete;
    CReplay& operator=(const CReplay&) = delete;

    bool Create(int wantedBytes, int holdBytes, float maxPinnedRatio);
    void Ready();
    void RecordFrame();
    void Reset();
    void Destroy();

    void SetMode(int mode);
    void PlayRange(int32_t t0, int32_t t1, int speed);
    void PlayWith(CReplayPlayer* player);
    CReplayPin* Pin(int32_t t0, int32_t t1, void (*release)(int), int userId, int postFrames);
    void EnterHighlightMode();
    // A saved match state was restored: the frames at and after t go, and
    // the pins that reach them.
    void BackInTime(int32_t t);

    CReplayStore* store = nullptr;
    CReplayRecorder* recorder = nullptr;
    CReplayPlayer* savedPlayer = nullptr;
    CReplayPlayer* mainPlayer = nullptr;
    CReplayPlayer* currentPlayer = nullptr;
    CReplayPinManager* pins = nullptr;
    int32_t mode = 0;
    uint32_t flags = 0;
    // The clock swapped to replay time and the channels told: set by the
    // first switch into playback, cleared by the return to live play.
    bool switched = false;

  private:
    void Free(bool forget);
};

extern CReplay gReplay;
// The replay time of the tick being recorded (the match tick sets it).
extern int32_t gReplayTime;

// 1: the game clock keeps its live reading and runs on replay time; 0: it
// goes back to live time with the reading it kept.
void REPLAY_SwitchClock(int replay);
// The replay's debug trace (no output unless a test turns it on).
void REPLAY_Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void REPLAY_SetTraceSink(void (*sink)(const char* line));
