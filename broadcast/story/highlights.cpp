/*
 * Keeps fixed pools of highlight shots, one pool per kind of play, and sets them up from the
 * latest events of the match. NoteEvent stores players and positions as things happen; Fill later
 * claims a free shot under an id and configures it from that memory, so the event has to be noted
 * first. An id of -1 marks a free entry, and Find and Free reach a claimed shot by its id.
 */
#include "broadcast/story/highlights.h"

#include "arena/replay/replay.h"
#include "broadcast/cutscene/cast.h"
#include "match/records/records.h"

namespace {

constexpr int kPuck = 46;
// Length of a second in replay time, so three seconds are 29700.
constexpr int32_t kSecond = 9900;


} // namespace

CStoryHighlights::CStoryHighlights() {
    // All shots are created once and then reused. The shot class is deduced from the pool, since
    // goals and saves use a different one from the rest.
    auto make = [](auto& pool, int kind) {
        using Shot = typename std::remove_reference_t<decltype(*pool.shots[0])>;
        for (int i = 0; i < STORY_POOLSHOTS; ++i) {
            pool.shots[i] = std::make_unique<Shot>(kind);
            pool.ids[i] = -1;
        }
    };
    make(m_goal, SHOTKIND_GOAL);
    make(m_save, SHOTKIND_SAVE);
    make(m_hit, SHOTKIND_HIT);
    make(m_penalty, SHOTKIND_PENALTY);
    make(m_injury, SHOTKIND_INJURY);
}

// The sequencer holds bare pointers, which would dangle once the pools are destroyed. Shots
// belonging to others are left in place.
CStoryHighlights::~CStoryHighlights() {
    if (Owns(gShotSequencer.current)) gShotSequencer.current = nullptr;
    if (Owns(gShotSequencer.pending)) gShotSequencer.pending = nullptr;
}

// Compares addresses only and ignores the ids, so an entry that has been freed still counts as
// owned.
bool CStoryHighlights::Owns(const CHighlightShot* shot) const {
    if (!shot) return false;
    auto in = [&](const auto& pool) {
        for (const auto& s : pool.shots)
            if (s.get() == shot) return true;
        return false;
    };
    return in(m_goal) || in(m_save) || in(m_hit) || in(m_penalty) || in(m_injury);
}

// A position source set in m_position replaces the actor table. Without one, a missing actor gives
// a default vector, so events may pass -1.
CVector3 CStoryHighlights::position(int actor) const {
    if (m_position) return m_position(actor);
    if (!gActors || actor < 0 || actor >= ACTOR_COUNT || !gActors[actor].trajectory) return CVector3();
    return gActors[actor].trajectory->m_position;
}

int32_t CStoryHighlights::now() const {
    return m_now ? m_now() : gReplayTime;
}

CHighlightShot* CStoryHighlights::Find(int id, char* letter) {
    // Free entries carry -1, so a negative id would otherwise match one of them.
    if (id < 0) return nullptr;
    auto look = [&](auto& pool, char l) -> CHighlightShot* {
        for (int i = 0; i < STORY_POOLSHOTS; ++i)
            if (pool.ids[i] == id) {
                if (letter) *letter = l;
                return pool.shots[i].get();
            }
        return nullptr;
    };
    if (CHighlightShot* s = look(m_goal, 'G')) return s;
    if (CHighlightShot* s = look(m_save, 'S')) return s;
    if (CHighlightShot* s = look(m_hit, 'H')) return s;
    if (CHighlightShot* s = look(m_injury, 'I')) return s;
    return look(m_penalty, 'P');
}

void CStoryHighlights::Free(int id) {
    if (id < 0) return;
    auto free = [&](auto& pool) {
        for (int i = 0; i < STORY_POOLSHOTS; ++i)
            if (pool.ids[i] == id) {
                pool.ids[i] = -1;
                return true;
            }
        return false;
    };
    // The chain stops at the first pool that had the id. Only the tag is reset; the shot object
    // stays for reuse.
    free(m_goal) || free(m_save) || free(m_hit) || free(m_penalty) || free(m_injury);
}

int CStoryHighlights::FreeShots(char letter) const {
    auto count = [](const auto& pool) {
        int n = 0;
        for (int id : pool.ids) n += id == -1;
        return n;
    };
    switch (letter) {
    case 'G': return count(m_goal);
    case 'S': return count(m_save);
    case 'H': return count(m_hit);
    case 'P': return count(m_penalty);
    case 'I': return count(m_injury);
    default: return 0;
    }
}

void CStoryHighlights::NoteEvent(int kind, int a, int b, int c) {
    Memory& m = m_last;
    switch (kind) {
    case 0:
        m.shooter = position(a);
        m.puckAtShot = position(kPuck);
        m.shotTime = now() - 1;
        break;
    case 1:
    case 5:
    case 6:
        m.puck = position(kPuck);
        m.positionA = position(a);
        m.goalA = a;
        // Kind 5 carries the second player in c instead of b.
        m.goalB = kind == 5 ? c : b;
        break;
    case 2:
    case 4:
        m.contactA = position(a);
        m.contactB = position(b);
        m.contactPlayerA = a;
        m.contactPlayerB = b;
        break;
    case 3:
        m.penaltyA = a;
        m.penaltyB = b;
        m.positionA = position(a);
        m.penaltyPositionB = position(b);
        break;
    default:
        break;
    }
}

bool CStoryHighlights::Fill(char letter, int id, CReplayPin* pin, int32_t end) {
    const Memory& m = m_last;
    auto take = [&](auto& pool) -> decltype(pool.shots[0].get()) {
        for (int i = 0; i < STORY_POOLSHOTS; ++i)
            if (pool.ids[i] == -1) {
                // Claimed at once and held until Free; a full pool makes Fill return false and
                // replaces nothing.
                pool.ids[i] = id;
                return pool.shots[i].get();
            }
        return nullptr;
    };
    // A goal or save the match noted no shot for (or an old one) replays
    // its last three seconds, so that the replay never starts at the
    // match's first frame.
    auto shot_start = [&] {
        // With an end of 100000, a shot at 60000 is 40000 old, under the limit of 49500, and is
        // used. One at 50000 is too old, and the replay starts at 70300.
        const bool recent = m.shotTime >= 0 && m.shotTime <= end && end - m.shotTime < 5 * kSecond;
        return recent ? m.shotTime : end - 3 * kSecond;
    };
    switch (letter) {
    case 'G':
    case 'S': {
        if (letter == 'S') CINE_SetLastHit(m.goalB, m.goalA, 1);
        CShotHighlight* s = take(letter == 'G' ? m_goal : m_save);
        if (!s) return false;
        s->Setup(end, shot_start(), m.goalA, m.goalB, m.puckAtShot, m.puck, m.shooter, m.positionA, pin);
        return true;
    }
    case 'H':
    case 'I': {
        // Hits and injuries draw on the same contact memory but on separate pools.
        CPlayHighlight* s = take(letter == 'H' ? m_hit : m_injury);
        if (!s) return false;
        s->Setup(end, m.contactPlayerA, m.contactPlayerB, m.contactA, m.contactB, pin);
        return true;
    }
    case 'P': {
        CPlayHighlight* s = take(m_penalty);
        if (!s) return false;
        s->Setup(end, m.penaltyA, m.penaltyB, m.positionA, m.penaltyPositionB, pin);
        return true;
    }
    default:
        return false;
    }
}
