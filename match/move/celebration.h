// The goal celebration a user plays with his scorer. The goal records the
// scorer; the goal's stoppage makes the celebration active; while it is, the
// scoring side's user picks one of three rows with his buttons, and each row
// plays the celebration his side's profile chose for it (1-15; 0 none).
#pragma once
#include <cstdint>

struct Actor;

constexpr int CELEBRATION_ANIMS = 15;
// Bank 0x15: the celebrations a profile can choose, by choice 1-15.
constexpr int32_t CELEBRATION_IDS[CELEBRATION_ANIMS] = {0x15004E, 0x15004F, 0x150052, 0x150053, 0x150058,
                                                        0x150059, 0x150028, 0x150051, 0x15004D, 0x150054,
                                                        0x150056, 0x15005A, 0x150055, 0x15005B, 0x150025};

class CGoalCelebration {
  public:
    // The match's start: no scorer, nothing active.
    void Clear();
    // The end of a goal: the actor who scored.
    void SetScorer(Actor* scorer);
    // The goal's stoppage: the scoring side's user may celebrate.
    void SetActive();
    // The stoppage over: no more celebrating (the scorer is kept).
    void ClearFlags();
    bool IsActive() const { return m_active != 0 && m_scorer != nullptr; }
    Actor* Scorer() const { return m_scorer; }
    // Row 1, 2 or 3 with the choice the scorer's side made for it: the
    // follow camera on the scorer (once a celebration), his animation, the
    // lights, and the stoppage's wait lengthened. The animation started, or
    // 0 (none chosen, or not active).
    int32_t Play(int row);
    // Rows played since the goal.
    int Played() const { return m_played; }

  private:
    Actor* m_scorer = nullptr;
    uint8_t m_active = 0, m_shown = 0;
    int m_played = 0;
};
extern CGoalCelebration gGoalCelebration;

// The animation of a choice 1-15; 0 for none or one out of range.
int32_t CELEBRATION_AnimOfChoice(int choice);
