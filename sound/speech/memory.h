// The commentary's memory of the match's incidents (goals, penalties,
// fights, shots, two-player incidents), looked up by key to refer back to
// them, and the marking of a team's star players.
#pragma once
#include <cstdint>

class CPBPMemory {
  public:
    static constexpr int GOALS = 30, GOALWORDS = 14;
    static constexpr int PENALTIES = 50, PENALTYWORDS = 5;
    static constexpr int FIGHTS = 20, FIGHTWORDS = 4;
    static constexpr int SHOTS = 50, SHOTWORDS = 8;
    static constexpr int PAIRS = 100, PAIRWORDS = 4;

    CPBPMemory();
    void Clear();
    void Reset();

    // True when stored in the table's first free record.
    bool AddGoal(const int32_t* record);
    bool AddPenalty(const int32_t* record); // words 0-3 and the key (word 4)
    bool AddFight(const int32_t* record);
    bool AddShotRecord(const int32_t* record);
    bool AddPairRecord(const int32_t* record);

    // The first record with the key, null for none or a negative key.
    const int32_t* FindGoal(int32_t key) const;
    const int32_t* FindPenalty(int32_t key) const;
    const int32_t* FindFight(int32_t key) const;
    const int32_t* FindShotRecord(int32_t key) const;
    const int32_t* FindPairRecord(int32_t key) const;
    const int32_t* FindLatestGoal() const;
    // Or's a penalty's recall flags into the first word of the fight with
    // the key; false when there is none.
    bool MarkFight(int32_t key, int32_t flags);

    // Further commentary state, kept here and only cleared here.
    int32_t m_header[4];
    int32_t m_group[4];
    int32_t m_zero[2];
    int32_t m_after;
    int8_t m_afterBytes[80];
    int32_t m_tail;
    uint8_t m_tailBytes[17];

  private:
    int32_t m_goals[GOALS][GOALWORDS];
    int32_t m_penalties[PENALTIES][PENALTYWORDS];
    int32_t m_fights[FIGHTS][FIGHTWORDS];
    int32_t m_shots[SHOTS][SHOTWORDS];
    int32_t m_pairs[PAIRS][PAIRWORDS];
};

// The match's commentary memory. Besides the incidents it keeps: m_header[0]
// the clock of the last special-line offer; m_group the story memory (come-back
// flag and side, domination flag and side); m_zero the sides' event-196
// counts; m_afterBytes[0..19] the special-line flags (-1 unsaid, 1 said) and
// m_after the pending special line (-1 none).
CPBPMemory& PBP_Memory();

// A team's roster record as the star marking reads it: the team index and
// the 37 roster slot words that are scored.
constexpr int32_t ROSTER_STAR = 0x2000000;
constexpr int ROSTER_SCORED_SLOTS = 37;
struct StarRoster {
    int team;
    int32_t slots[ROSTER_SCORED_SLOTS];
};
// One rating 0-50 of the player of a slot word (type 4, 5, 10, 11, 15).
using StarRatingFn = int (*)(int32_t slotword, int type);
// Active: position bits 12-14 not 0 and bit 22 (dressed); goalies (5) score 0.
void AUD_MarkStarPlayers(StarRoster* roster, StarRatingFn rating);
