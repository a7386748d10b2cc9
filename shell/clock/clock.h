// The match's notions of time behind one interface, the one game clock that
// holds them with its smoothing rule, and a few helpers every part of the
// game shares.
#pragma once
#include <atomic>
#include <cstdint>

// A clock: Now in its own units, rate units a second, unit units a step.
class CClock {
  public:
    virtual ~CClock() = default;
    virtual int Now() const = 0;
    // value x Now / rate, in integers.
    virtual int Scale(int value) const;
    // Now / unit.
    virtual float Seconds() const;
    virtual void Init(int rate, int unit);

    int Rate() const { return m_rate; }
    int Unit() const { return m_unit; }

  protected:
    int m_rate = 1;
    int m_unit = 1;
};

// A reading the game sets; read from other threads, so atomic.
class CHeldClock : public CClock {
  public:
    int Now() const override { return m_reading.load(std::memory_order_acquire); }
    void Init(int rate, int unit) override;
    void Set(int reading) { m_reading.store(reading, std::memory_order_release); }
    void Add(int units) { m_reading.fetch_add(units, std::memory_order_acq_rel); }

  protected:
    std::atomic<int> m_reading{0};
};

// The simulation's time, with the flag that holds the display at it until
// the first tick after a restart.
class CTickClock : public CHeldClock {
  public:
    void Init(int rate, int unit) override;
    bool Restarting() const { return m_restart.load(std::memory_order_acquire) != 0; }
    void SetRestart(bool on) { m_restart.store(on ? 1 : 0, std::memory_order_release); }

  private:
    std::atomic<uint8_t> m_restart{1};
};

// The system timer's ticks.
class CTimerClock : public CClock {
  public:
    int Now() const override;
    void Init(int rate, int unit) override;
};

// Wall-clock milliseconds (the platform's tick count); always 1000 a second.
class CMillisecondClock : public CClock {
  public:
    int Now() const override;
    void Init(int rate, int unit) override;
};

// The one game clock (gGameClock).
class CGameClock {
  public:
    static constexpr int TICKRATE = 9900; // simulation units a second
    static constexpr int TICKUNIT = 330;  // units a tick (1/30 s)

    void Init();
    void Reset();
    void Snapshot();
    void Restart(int value);
    void UpdatePlain();
    // Once a drawn frame, after the ticks: the display time between the last
    // tick and the next; returns the display reading.
    int UpdateSmoothed();
    // One simulation tick (the match's tick does this).
    void Tick();

    // Mode 0 smooths; 2 while a replay drives the clock (any other value as 2).
    int mode = 0;
    std::atomic<int> snapshot{0};
    std::atomic<int> lastTickTime{0}; // milliseconds of the last tick's input frame
    int interval = 33;                // milliseconds a tick
    std::atomic<int> lastFrameTime{0};
    CTickClock tick;
    CHeldClock display;
    CHeldClock lastTick;
    CTimerClock timer;
    CMillisecondClock milliseconds;
};

extern CGameClock gGameClock;

// ---- Small shared helpers ----------------------------------------------------

// 0 for a null pointer; else frees the block (MEM_free), clears the pointer
// and returns the free's result.
int FreeAndNull(void** block);
template <typename T>
int FreeAndNull(T*& block) {
    void* p = block;
    int r = FreeAndNull(&p);
    block = static_cast<T*>(p);
    return r;
}
// low when the range is empty; else low + random mod (high - low + 1), the
// random number from the library's generator (MATH_rand) or the C library's.
int RandomInRange(int low, int high, int useLibrary);
// on == 1 sets bit n (mod 32) of word, any other value clears it.
void SetFlagBit(uint32_t* word, int n, int on);

// ---- The story builder's reaction that picks an overlay ----------------------

// For a story event, picks an overlay variant at random and keeps it with the
// value as the pending overlay; other events leave nothing pending and give
// event - 12. Returns the variant for the events it knows.
int STORY_ReactToOverlay(int value, int unused, int event);
// Posts the pending overlay (overlay event 42, variant and value) through the
// overlay manager's post (set by the overlay manager) and clears it.
void STORY_PostPendingOverlay();
using STORY_OVERLAYPOST = void (*)(int event, int variant, int value);
void STORY_SetOverlayPoster(STORY_OVERLAYPOST post);
// The pending variant (-1 none) and its value.
int STORY_PendingOverlay(int* value);
