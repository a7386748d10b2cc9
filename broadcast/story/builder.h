// The story builder: the match's stories as small state machines. The match
// posts story codes (a goal by a side, a save, a big hit, a stoppage, a period
// start...); for each machine the builder translates a code into the story
// events of its side or player and lets the machine's diagram take a
// transition. A transition queues its sequences as actions, ordered by
// priority; an action that starts at once pins the replay around its moment
// and fills a highlight shot, and at a stoppage the cut-scene director plays
// the best one it accepts.
//
// Machines are made per match from the 24 scripts of "stories.viv": per
// goalie, per team, per skater, for the whole match, per goon and for each
// side's expected star. Random draws come from the builder's own generator,
// seeded from the match's seed, so that a match replays the same. Game
// thread only.
#pragma once
#include "broadcast/story/conditions.h"
#include "broadcast/story/diagram.h"
#include "broadcast/story/highlights.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int STORY_MACHINES = 166;
constexpr int STORY_DIAGRAMS = 30;
constexpr int STORY_QUEUE = 20;
constexpr int STORY_CODES = 53;
constexpr int STORY_SCRIPTS = 24;
constexpr int STORY_NOCURRENT = 19; // the current index that means none

// The scripts in load order.
extern const char* const kStoryScripts[STORY_SCRIPTS];

class CStoryBuilder;
class CReplayPin;

struct CStoryMachine {
    const CStoryDiagram* diagram = nullptr;
    const CStoryState* state = nullptr;
    CStoryBuilder* builder = nullptr;
    int slot = -1;
    int side = -1;
};

struct StoryAction {
    const CStorySequence* sequence = nullptr;
    const CStoryDiagram* diagram = nullptr;
    // The replay pin of an action that started (went to the head or was
    // kept), null otherwise; its id names the action's highlight shot.
    CReplayPin* pin = nullptr;
    int priority = 0, side = 0, slot = 0;
    bool kept = false;
};

// A transition a machine took (for the match log and tests).
struct StoryStep {
    int machine;
    const CStoryMachine* m;
    int event;
    const CStoryState* from;
    const CStoryState* to;
    int side, slot;           // the event's target
    int secondSide, secondSlot;
};

// What the expectation pick reads of a side's 18 skaters.
struct StoryPickInput {
    int points[18] = {};      // season goals + assists
    int ratingSum[18] = {};   // ratings 8, 7, 5, 4, 2 and 0
    int careerGames[18] = {};
    bool flagged[18] = {};    // the roster entry's flag bit 8
};

class CStoryManager {
  public:
    virtual ~CStoryManager() = default;
    virtual int TeamEvent(int code, int side) const = 0;
    virtual int PlayerEvent(int code, int role) const = 0;
    virtual CReplayPin* StartAction(int side, int slot, char letter) = 0;
    virtual void ReleaseAction(CReplayPin* pin) = 0;
    virtual bool IsHumanSide(int side) const = 0;

    // Every machine back in its initial state, the queue cleared with its
    // pins released (the current index stays).
    void Reset();
    const StoryAction* GetCurrentAction() const;
    int GetCurrentSide() const;
    int GetCurrentSlot() const;
    bool IsCurrentKept() const;
    CReplayPin* GetCurrentPin() const;
    void SkipAction();
    // The current action is used up: its pin released, its entry taken out
    // of the queue; the index stays, on the action that followed it.
    void AdvanceAction();
    int CurrentIndex() const { return m_current; }
    const StoryAction& QueueEntry(int i) const { return m_queue[i]; }

    int MachineCount() const;
    const CStoryMachine* Machine(int i) const { return m_machines[size_t(i)].get(); }
    int DiagramCount() const;
    const CStoryDiagram* Diagram(int i) const { return m_diagrams[size_t(i)].get(); }

  protected:
    std::unique_ptr<CStoryMachine> m_machines[STORY_MACHINES];
    std::unique_ptr<CStoryDiagram> m_diagrams[STORY_DIAGRAMS];
    StoryAction m_queue[STORY_QUEUE];
    int m_current = 0;
};

// What a saved game carries of the stories: each machine's state (its index
// in the diagram, 255 none) and what the builder counts and draws. The
// queued actions hold replay spans of the program that made them and stay
// behind.
struct StoryCarried {
    uint8_t state[STORY_MACHINES];
    StoryPlayerFacts counted[40];
    int32_t onTicks[40];
    int32_t goon[2], goalCodes[2];
    int32_t periodStarts, actionCounter;
    uint32_t seed;
    uint8_t gameStarted;
};

class CStoryBuilder : public CStoryManager {
  public:
    CStoryBuilder();
    // Loads the scripts from the story archive's bytes and makes the
    // machines. A refused or missing script is reported on stderr and left
    // out with its machines. Returns the number of scripts loaded.
    int Build(const void* archive, size_t size);
    // The same from texts given by name (tests): a null text is missing.
    int BuildFrom(const char* (*text)(const char* script, size_t* size));

    void PostEvent(int code, int a, int b);
    // Queues an action (sequence, side, slot, kept, the queuing diagram).
    void QueueAction(const CStorySequence* q, int side, int slot, bool kept, const CStoryDiagram* d);
    // Drops the actions that are not kept; the index goes back to 0.
    void PurgeActions();

    ~CStoryBuilder() override;
    CStoryBuilder(const CStoryBuilder&) = delete;
    CStoryBuilder& operator=(const CStoryBuilder&) = delete;

    int TeamEvent(int code, int side) const override;
    int PlayerEvent(int code, int role) const override;
    // Pins the replay a second either side of now (30 frames after) and
    // fills a highlight of the letter's pool; null for 'X' and '*' or when
    // the replay refuses the pin.
    CReplayPin* StartAction(int side, int slot, char letter) override;
    void ReleaseAction(CReplayPin* pin) override;
    bool IsHumanSide(int side) const override;

    CStoryHighlights& GetHighlights() { return m_highlights; }
    // Where pins come from (null: the match's replay) and the time now
    // (null: the replay clock), for tests.
    using PinSource = CReplayPin* (*)(int32_t t0, int32_t t1, void (*release)(int), int id, int postFrames);
    void SetPinSource(PinSource source) { m_pinSource = source; }
    void SetClock(int32_t (*now)()) {
        m_now = now;
        m_highlights.SetClock(now);
    }

    int GetExpectationPlayer(int side) const { return m_expect[side == 1 ? 1 : 0]; }
    int ActionCounter() const { return m_actionCounter; }

    // The generator of the builder's draws (the run-time's rand: 0-32767).
    void Seed(uint32_t seed) { m_seed = seed; }
    int Random();
    // The expectation pick over a side's skaters; -1 when there is no
    // candidate.
    int PickExpectation(int side, const StoryPickInput& in);

    // Where the builder reads the match (null: the match itself).
    void SetFactsSource(void (*source)(StoryFacts* out)) { m_source = source; }
    void SetPickSource(void (*source)(int side, StoryPickInput* out)) { m_pickSource = source; }
    void SetHumanSource(bool (*source)(int side)) { m_humanSource = source; }
    void SetGoonRating(int (*rating)(int player)) { m_goonRating = rating; }
    // Told of every transition taken.
    void SetStepListener(void (*listener)(const StoryStep& step)) { m_listener = listener; }

    // What the stories count per player, kept from the codes (and the
    // tick's on-ice time).
    StoryPlayerFacts& Counted(int player) { return m_counted[player]; }
    // One game tick of live play: on-ice time and shifts.
    void Tick(const bool onIce[40]);
    // The facts the conditions read now.
    const StoryFacts& Facts();
    int GoalCodes(int side) const { return m_goalCodes[side]; }
    void GetCarried(StoryCarried* out) const;
    // Out-of-range states and players (a file's) are taken as none.
    void SetCarried(const StoryCarried& in);
    // Whether a game start (code 29) has been posted.
    bool GameStarted() const { return m_gameStarted; }

  private:
    void make_machine(int diagram, int side, int slot);
    void count(int code, int a, int b);
    void step(int index, CStoryMachine& m, int code, int a, int b);
    void fire(int index, CStoryMachine& m, int event, const CStoryTransition* t, int ts, int tk, int us, int uk);

    static void pin_released(int id);
    void forget_pin(int id);

    CStoryHighlights m_highlights;
    PinSource m_pinSource = nullptr;
    int32_t (*m_now)() = nullptr;
    int m_actionCounter = 0;
    int m_expect[2] = {-1, -1};
    uint32_t m_seed = 1;
    StoryPlayerFacts m_counted[40];
    int m_goon[2] = {-1, -1};
    int m_periodStarts = -1;
    bool m_gameStarted = false;
    int m_goalCodes[2] = {};
    int m_onTicks[40] = {};
    StoryFacts m_facts;
    bool m_factsFresh = false;
    void (*m_source)(StoryFacts*) = nullptr;
    void (*m_pickSource)(int, StoryPickInput*) = nullptr;
    bool (*m_humanSource)(int) = nullptr;
    int (*m_goonRating)(int) = nullptr;
    void (*m_listener)(const StoryStep&) = nullptr;
};

// The facts of the running match (the builder's counts added).
void STORY_GatherFacts(StoryFacts* out);
