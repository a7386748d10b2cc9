// Playing motions of the control-segment bank on their objects. A channel
// player takes one motion at a time and starts one track on each of its slot
// objects (track players); a track player plays its chosen variant's moves
// in order, each on one of its layers (move players); a move fires its timed
// events and feeds its command streams into the layer's channels, whose set
// values and cubic curves the script actors turn into motion. Everything
// advances once per simulation tick. The records come from a bank that was
// checked at load; the players read them in place and never write them.
#pragma once
#include "engine/seq/sbkbank.h"

#include <cstdint>

class CControlTrackPlayer;
class CControlMovePlayer;

// What the channel player hands to each slot object.
struct SbkPlayRecord {
    const uint8_t* track = nullptr;
    float placement[6] = {}; // position x, y, z; angles about x, y, z in degrees
    int32_t mode = 0;        // non-zero: the scene is mirrored along the rink's long axis
    int32_t subValue = -1;
    int32_t variant = -1;
};

// What the segment player hands to a channel player's Play.
struct SbkPlayRequest {
    const uint8_t* motion = nullptr;
    CControlTrackPlayer* const* slots = nullptr; // up to 64
    int32_t placementValue = 0;
    int32_t subValue = -1;
    int32_t startFrame = 0;
    int32_t endFrame = 0;
};

// Fields of a motion, track and variant.
inline int SbkMotionRoles(const uint8_t* m) { return m[4]; }
inline int SbkMotionSlots(const uint8_t* m) { return m[5]; }
inline int SbkMotionLength(const uint8_t* m) { return SbkU16(m + 6); }
inline int SbkTrackVariants(const uint8_t* t) { return SbkU16(t + 2); }
inline int SbkTrackClass(const uint8_t* t) { return t[16]; }
inline int SbkTrackKind(const uint8_t* t) { return t[17]; }
void SbkReadPlacement(const uint8_t* motion, float out[6]);

// ((a t + b) t + c) t + d in single precision.
float EvalCubic(const float* coefficients, float t);

class CControlChannelPlayer {
  public:
    explicit CControlChannelPlayer(int slots = -1);
    virtual ~CControlChannelPlayer();
    CControlChannelPlayer(const CControlChannelPlayer&) = delete;
    CControlChannelPlayer& operator=(const CControlChannelPlayer&) = delete;

    // Starts the motion's tracks; the motion length, 0 when it has more
    // tracks than this player has slots.
    int Play(const SbkPlayRequest& request);
    // Frames left, 0 when the motion has ended (or none plays).
    int Tick();
    void Stop();
    void SetRange(int start, int end) { m_start = start, m_end = end; }
    void Reset();

    const uint8_t* Motion() const { return m_motion; }
    int SlotCount() const { return m_slotCount; }
    CControlTrackPlayer* Slot(int n) const { return n >= 0 && n < m_slotCount ? m_slots[n] : nullptr; }
    int Frame() const { return m_frame; }

  protected:
    virtual void ReadMotionHeader(SbkCursor&) {}
    virtual void PlaceMotion(float* /*placement*/, int32_t& /*mode*/, int32_t /*value*/,
                             CControlTrackPlayer** /*slots*/) {}
    virtual void OnStop() {}
    virtual void OnFrame() {}
    virtual void OnTrackStart(CControlTrackPlayer*, const SbkPlayRecord&) {}
    virtual int PickVariant(const uint8_t* track);
    virtual CControlTrackPlayer* CreateSlotObject(const float* /*placement*/, int32_t /*mode*/,
                                                  const SbkPlayRecord&) {
        return nullptr;
    }

    int m_slotCount;
    CControlTrackPlayer** m_slots;
    const uint8_t* m_motion = nullptr;
    int32_t m_frame = 0, m_start = 0, m_end = 0;
    bool m_outOfRange = false;
    bool m_randomVariant = true;
};

class CControlTrackPlayer {
  public:
    CControlTrackPlayer() = default;
    virtual ~CControlTrackPlayer() = default;
    CControlTrackPlayer(const CControlTrackPlayer&) = delete;
    CControlTrackPlayer& operator=(const CControlTrackPlayer&) = delete;

    bool Start(const SbkPlayRecord& record);
    // Whether the track still runs.
    bool Tick(bool outOfRange);
    void Stop();
    void Clear();
    bool Playing() const { return m_track != nullptr; }
    const uint8_t* Track() const { return m_track; }
    const uint8_t* Variant() const { return m_variant; }
    int MoveIndex() const { return m_moveIndex; }

    virtual int GetLayerCount() = 0;
    virtual CControlMovePlayer* GetLayer(int n) = 0;

  protected:
    virtual void ReadTrackHeader(SbkCursor&) {}
    virtual void OnPrepare() {}
    virtual void OnTrackStart(const SbkPlayRecord&, const uint8_t* /*variant*/) {}
    virtual void OnMoveStart(CControlMovePlayer*) {}
    virtual void OnTrackStop() {}

  private:
    bool NextMove();
    CControlMovePlayer* MoveLayer() const;

    const uint8_t* m_track = nullptr;
    const uint8_t* m_variant = nullptr;
    int32_t m_moveIndex = -1;
    const uint8_t* m_move = nullptr;
    bool m_advance = false;
};

class CControlChannel {
  public:
    CControlChannel() = default;
    virtual ~CControlChannel() = default;
    // The stream (its size word first) and the end of its move; null idles.
    void SetStream(const uint8_t* stream);
    void Tick();
    int TickCount() const { return m_tick; }

  protected:
    virtual void Reset() {}
    virtual void BeginTick() {}
    virtual void EndTick() {}
    // Consumes the command's payload; false for a type it does not know,
    // which ends the stream.
    virtual bool HandleCommand(int type, SbkCursor& payload) = 0;

    SbkCursor m_cursor;
    int32_t m_tick = -1;
};

class CControlCurveChannel : public CControlChannel {
  public:
    void AddDelta(float d);

    bool valueSet = false;
    float value = 0;     // set this tick
    float delta = 0;     // change this tick
    float lastValue = 0;
    int32_t curveEnd = 0;
    int32_t curveStart = 0;
    bool curve = false;  // a curve runs
    float coefficients[4] = {};
    bool active = false;

  protected:
    void Reset() override;
    void BeginTick() override;
    void EndTick() override;
    bool HandleCommand(int type, SbkCursor& payload) override;
};

class CControlMovePlayer {
  public:
    explicit CControlMovePlayer(void* owner = nullptr) : m_owner(owner) {}
    virtual ~CControlMovePlayer() = default;
    CControlMovePlayer(const CControlMovePlayer&) = delete;
    CControlMovePlayer& operator=(const CControlMovePlayer&) = delete;

    // extra: the bytes of move header the track's class carries.
    bool Start(const uint8_t* move, bool first, int extra);
    bool Tick(bool outOfRange);
    void Stop(int reason); // 0 ended, 1 cut off
    const uint8_t* Move() const { return m_move; }
    bool FirstMove() const { return m_first; }
    int32_t CurrentTick() const { return m_tick; }

    virtual void Reset();
    virtual int GetChannelCount() = 0;
    virtual CControlChannel* GetChannel(int n) = 0;

  protected:
    virtual bool BeginMove(SbkCursor&) { return true; }
    virtual void OnMoveStop(int /*reason*/) {}
    virtual void OnEvent(int /*a*/, int /*b*/, int /*value*/) {}
    virtual void PreTick(bool /*outOfRange*/) {}
    virtual void PostTick(bool /*outOfRange*/) {}

    void* m_owner;
    const uint8_t* m_move = nullptr;
    int32_t m_tick = -1;
    int32_t m_delay = 0;
    bool m_begun = false;
    bool m_first = false;
    int m_extra = 0;
    SbkCursor m_events;
};

// The plain layer: six curve channels (seven with the seventh-channel flag).
class CControlSegmentActor : public CControlMovePlayer {
  public:
    explicit CControlSegmentActor(void* owner = nullptr) : CControlMovePlayer(owner) {}
    int GetChannelCount() override { return m_seventh ? 7 : 6; }
    CControlChannel* GetChannel(int n) override;
    CControlCurveChannel* Curve(int n) { return n >= 0 && n < 7 ? &m_channels[n] : nullptr; }

  protected:
    bool m_seventh = false;
    CControlCurveChannel m_channels[7];
};
