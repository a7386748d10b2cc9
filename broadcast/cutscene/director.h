// The cut-scene director: at stoppages it decides which set play presents
// the moment: the best story action the story builder queued and accepts
// (with a replay of what started the story), or a fixed scene for the
// situation (a lead-in before play, the end of a period, a fallback). It
// fills the set play's step choices and its cast, starts it and follows it
// through its stages: stage 0, then stage 1 with overlay event 3 and the
// story's highlight replay, then stage 2 once the replay is over. Its
// listeners hear which story is being told. The match flow reaches it
// through broadcast/services.h (DIR_StartStoryScene and the rest). Game
// thread only.
#pragma once
#include <cstdint>

class CReplayPin;
class CStoryBuilder;

using CutsceneListener = void (*)(int side, int slot, int line, int32_t highlightTime);

class CCutsceneDirector {
  public:
    explicit CCutsceneDirector(CStoryBuilder* builder) : m_builder(builder) {}

    void StartStoryScene(int chance);
    void StartLeadInScene();
    void StartPeriodEndScene();
    void StartFallbackScene();
    void RestartScene();
    // Per tick while a scene runs: true while it goes on.
    bool Update();
    void EndScene();
    bool HasStory() const;
    void Stop();
    // The place taken (0-2), 3 when all three are.
    int AddListener(CutsceneListener listener);

    int State() const { return m_state; }
    bool StoryFlag() const { return m_story; }
    int SetPlay() const { return m_setPlay; }
    int Variant() const { return m_variant; }
    int Side() const { return m_side; }
    int Slot() const { return m_slot; }
    CReplayPin* Pin() const { return m_pin; }

  private:
    void select(int setPlay, int variant, int side, int slot);
    void decide_steps(int slot);
    void begin(int slot);
    void finish();
    bool replay_allowed() const;

    CStoryBuilder* m_builder;
    int m_state = -1;
    bool m_story = false;
    int m_setPlay = -1, m_variant = 0, m_side = 0, m_slot = -1;
    int m_leadInMode = 0;
    CReplayPin* m_pin = nullptr;
    CutsceneListener m_listeners[3] = {};
};

// The match's director, made with the story builder at match set-up.
void CUTSCENE_Init();
void CUTSCENE_Shutdown();
CCutsceneDirector* CUTSCENE_Director();
// Once a game tick, after the set plays' tick.
void CUTSCENE_Update();
// The draws of the director (null: the presentation generator); tests.
void CUTSCENE_SetRandom(int (*draw)());
// Whether a story highlight may be replayed now (null: a drawn match in
// live replay mode with no shot running); tests.
void CUTSCENE_SetReplayTest(bool (*allowed)());
// Where the director's game events go (null: the match's dispatcher); tests.
void CUTSCENE_SetEventSink(void (*raise)(int id, int32_t a));
