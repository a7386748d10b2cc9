// The story highlights: five pools of 32 highlight shots (goals, saves,
// hits, penalties, injuries), filled when a story action starts with a
// replay pin, and the memory of the last events the shots are made from.
// A shot's id is the pin's id; -1 marks a free shot. Game thread only.
#pragma once
#include "arena/shots/shots.h"
#include "engine/math/vecmath.h"

#include <cstdint>
#include <memory>

constexpr int STORY_POOLSHOTS = 32;

class CStoryHighlights {
  public:
    CStoryHighlights();
    // The sequencer lets go of a shot of ours it still holds.
    ~CStoryHighlights();
    CStoryHighlights(const CStoryHighlights&) = delete;
    CStoryHighlights& operator=(const CStoryHighlights&) = delete;

    // The shot of that id and its pool letter ('G', 'S', 'H', 'I', 'P'),
    // null when no pool holds it.
    CHighlightShot* Find(int id, char* letter = nullptr);
    void Free(int id);
    // The last events: kind 0 a shot by a; 1, 5 and 6 a goal or save (5
    // names the goalie in c); 2 and 4 a contact; 3 a penalty.
    void NoteEvent(int kind, int a, int b, int c);
    // Fills a free shot of the letter's pool with that id and pin; false
    // when the letter has no pool or the pool is full.
    bool Fill(char letter, int id, CReplayPin* pin, int32_t now);

    // Where the positions come from (null: the actors' trajectories; the
    // puck is actor 46).
    void SetPositionSource(CVector3 (*position)(int actor)) { m_position = position; }
    // The time the notes read (null: the replay clock).
    void SetClock(int32_t (*now)()) { m_now = now; }
    int FreeShots(char letter) const;
    bool Owns(const CHighlightShot* shot) const;

    struct Memory {
        CVector3 shooter, puckAtShot;
        int32_t shotTime = -1;
        CVector3 puck, positionA; // goal or save; a penalty's player a
        int goalA = -1, goalB = -1;
        CVector3 contactA, contactB;
        int contactPlayerA = -1, contactPlayerB = -1;
        int penaltyA = -1, penaltyB = -1;
        CVector3 penaltyPositionB;
    };
    const Memory& Last() const { return m_last; }

  private:
    template <class Shot> struct Pool {
        std::unique_ptr<Shot> shots[STORY_POOLSHOTS];
        int ids[STORY_POOLSHOTS];
    };
    CVector3 position(int actor) const;
    int32_t now() const;

    Pool<CShotHighlight> m_goal, m_save;
    Pool<CPlayHighlight> m_hit, m_penalty, m_injury;
    Memory m_last;
    CVector3 (*m_position)(int) = nullptr;
    int32_t (*m_now)() = nullptr;
};
