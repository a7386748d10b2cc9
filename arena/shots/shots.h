// Highlight shots: short directed sequences that play a span of the replay
// store at a chosen speed while the main camera row moves through a few
// set-ups, then hand the view back. One sequencer runs at most one shot and
// holds one more waiting for its start; goals and saves, hits, injuries and
// penalties have shot classes of their own, and a big hit may be replayed at
// once with its tint and letterbox.
//
// Positions are camera coordinates (x across the rink, y up, z along it);
// times are replay-clock units (9,900 a second); speeds percent. Game
// thread only.
#pragma once
#include "arena/replay/replay.h"
#include "engine/math/vecmath.h"

#include <cstdint>

class CClock;

enum : int {
    SHOTKIND_HIT = 1,
    SHOTKIND_SAVE = 2,
    SHOTKIND_PENALTY = 3,
    SHOTKIND_INJURY = 4,
    SHOTKIND_GOAL = 5,
    SHOTKIND_HITREPLAY = 7,
};

// Timing of the story highlights (replay units, percent).
constexpr int32_t SHOT_LEADIN = 20000, SHOT_FOLLOW = 20000, SHOT_FOLLOW2 = 6000;
constexpr int SHOT_SPEED = 60;
constexpr int32_t SHOT_V3_LEADIN = 5000, SHOT_V3_SLOW = 1600, SHOT_V3_FOLLOW = 3000;
constexpr int SHOT_V3_SPEED = 50, SHOT_V3_SLOWSPEED = 10, SHOT_V3_PAUSE = 30;
constexpr int32_t SHOT_V4_LEADIN = 5000, SHOT_V4_SECOND = 2000, SHOT_V4_FOLLOW = 1332;
constexpr int SHOT_V4_SPEED = 50;
constexpr float SHOT_V4_FALL = 0.03f; // the puck's fall, units a timer tick squared
constexpr int32_t HIT_LEADIN = 20000, HIT_FOLLOW = 10000;
constexpr int HIT_SPEED = 40, PENALTY_SPEED = 50;
constexpr float HITREPLAY_RADIUS = 450, HITREPLAY_HEIGHT = 100;
constexpr int32_t HITREPLAY_INTERVAL = 100000, HITREPLAY_MAXAGE = 16500;
constexpr float HITREPLAY_BARS = 60, HITREPLAY_BARRATE = 120;
constexpr uint32_t HITREPLAY_TINT = 0x662DAB65; // alpha 102, red 45, green 171, blue 101

// Timer ticks (1/120 s, 83 replay units each) a camera path over span s at
// speed p takes, and the frames a step waits for it.
int SHOT_PathTicks(int32_t span, int speed);
int SHOT_SpanFrames(int32_t span, int speed);

class CHighlightShot {
  public:
    explicit CHighlightShot(int k) : kind(k) {}
    virtual ~CHighlightShot() = default;
    // Frames to wait before the next step; 0 or less ends the shot.
    virtual int Step(int variation, int step) = 0;
    virtual int Prepare() = 0;
    virtual void Stop() {}
    virtual void OnQueued(int) {}
    virtual void OnPendingTick() {}
    virtual bool IsReady() { return true; }
    virtual int32_t StartTime() { return 0; }

    int kind;
    int id0 = -1, id1 = -1;
    CReplayPin* pin = nullptr;
    uint32_t shotFlags = 0; // bit 0: the game camera comes back when the shot stops
    uint32_t savedFlags = 0;

  protected:
    // The common opening of a story highlight's first step: the shot camera
    // on row 0, the players highlighted, the wipe.
    void OpenShot(int player, int other);
    // Plays t0..t1 at speed (the pin's player when there is one, the end
    // never past the newest frame); the span played.
    int32_t Play(int32_t t0, int32_t t1, int speed);
};

// Goals (kind 5) and saves (kind 2).
class CShotHighlight : public CHighlightShot {
  public:
    explicit CShotHighlight(int k = SHOTKIND_GOAL) : CHighlightShot(k) {}
    void Setup(int32_t end, int32_t start, int player, int other, const CVector3& p1, const CVector3& p2,
               const CVector3& p3, const CVector3& p4, CReplayPin* pinPlayer);
    int Step(int variation, int step) override;
    int Prepare() override;
    bool IsReady() override;
    int32_t StartTime() override { return startTime; }

    int32_t endTime = 0, startTime = 0;
    int player = -1, otherPlayer = -1;
    int variationCount = 5;
    int flag = 0;
    int variation = 0;
    CVector3 p1, p2, p3, p4;

  private:
    int StepPlay(int variation, int step);
    int StepOrbit(int step);
    int StepAlong(int step);
};

// The variation the last goal or save shot chose (one memory for all).
int SHOT_LastVariation();
void SHOT_SetLastVariation(int v);

// Hits (kind 1), penalties (3) and injuries (4).
class CPlayHighlight : public CHighlightShot {
  public:
    explicit CPlayHighlight(int k) : CHighlightShot(k) {}
    void Setup(int32_t t, int player, int other, const CVector3& p1, const CVector3& p2, CReplayPin* pinPlayer);
    int Step(int variation, int step) override;
    int Prepare() override;
    bool IsReady() override;
    int32_t StartTime() override { return time; }

    int32_t time = 0;
    int player = -1, otherPlayer = -1;
    CVector3 p1, p2;
};

// The instant replay of a big hit (kind 7).
class CHitReplayShot : public CHighlightShot {
  public:
    CHitReplayShot() : CHighlightShot(SHOTKIND_HITREPLAY) {}
    void Setup(int32_t t, int player, int victim, const CVector3& a, const CVector3& b);
    void SetupFromPosition(int32_t t, int32_t otherTime, const CVector3& position);
    void Remember(int player, const CVector3& position, int32_t t);
    bool CanTrigger(int32_t now);
    bool CanTriggerRecent(int32_t now);

    int Step(int variation, int step) override;
    int Prepare() override { return 0; }
    void Stop() override;
    void OnQueued(int delay) override;
    void OnPendingTick() override;
    int32_t StartTime() override { return time; }

    int32_t time = 0, otherTime = 0;
    int player = -1, otherPlayer = -1;
    CVector3 head;
    CVector3 points[3];
    int32_t lastTrigger = 0;
    int savedTarget = 0;
    // Whether it holds the tint and the bars (while it waits or runs), and
    // whether its first step took row 0: what Stop gives back.
    bool armed = false, tookView = false;
    // Remembered by Remember: the shooter and where and when he shot.
    int rememberedPlayer = -1;
    CVector3 rememberedPosition;
    int32_t rememberedTime = -1;

    // Whether it could take the main view now: no coverage camera running
    // and no fixed camera holding row 0 (neither would show its cameras).
    static bool ViewFree();
    // The span of play its first step would show now (0 when the store
    // holds none of it).
    int32_t OpeningSpan() const;

  private:
    void Circle(const CVector3& centre, float angle);
    void Arm();
    void Disarm();
};

class CShotSequencer {
  public:
    void Reset();
    void Queue(CHighlightShot* shot, int delay);
    void Poll();
    void Start(CHighlightShot* shot);
    void Run();
    void Stop();
    void CancelPending();
    bool IsNotHitReplay() const;
    bool Running() const { return current != nullptr; }
    // Started, its first step not yet taken: it has not taken the screen.
    bool AwaitsFirstStep() const { return current != nullptr && step == -1; }

    // The timer reads this clock (milliseconds) from the match's start to its end.
    void AttachClock(const CClock* c);
    void DetachClock();
    const CClock* Clock() const { return clock; }
    void ClearFrameFlag() {}

    CHighlightShot* current = nullptr;
    CHighlightShot* pending = nullptr;
    ReplayTimer timer;
    const CClock* clock = nullptr;
    int32_t step = -1;
    int32_t variation = 0;
    int32_t wait = 0;
    int32_t carry = 0;
    int32_t firstRun = 0;
    int32_t delay = -1;
    // Row 0's camera when the current shot started, given back when a shot
    // that restores the view stops.
    int32_t viewMode = 0;
    uint8_t viewPlayerA = 0, viewPlayerB = 0;
    bool viewFixed = false;

    // Row 0 back to the camera it had when the shot started (the game
    // camera where that one cannot be entered again).
    void GiveBackView();
};
extern CShotSequencer gShotSequencer;

// The two instant hit replays: the hit reaction's and the save reaction's.
extern CHitReplayShot gHitReplay, gHitReplayRecent;

// Forgets the goal and shooter notes and the variation memory (the
// sequencer's reset at match set-up).
void SHOT_ResetNotes();
