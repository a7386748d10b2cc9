/*
 * Plays the scorer's chosen celebration during a goal's stoppage. Play needs both a scorer and the
 * active flag, so SetScorer and SetActive must come first, in either order; Clear drops both,
 * while ClearFlags keeps the scorer.
 */
#include "match/move/celebration.h"

#include "arena/services.h"
#include "frontend/services.h"
#include "match/action/action.h"
#include "match/choreo/choreo.h"
#include "match/flow/flow.h"
#include "match/records/records.h"

CGoalCelebration gGoalCelebration;

int32_t CELEBRATION_AnimOfChoice(int choice) {
    return choice >= 1 && choice <= CELEBRATION_ANIMS ? CELEBRATION_IDS[choice - 1] : 0;
}

void CGoalCelebration::Clear() {
    m_scorer = nullptr;
    m_active = m_shown = 0;
    m_played = 0;
}

void CGoalCelebration::SetScorer(Actor* scorer) {
    m_scorer = scorer;
}

void CGoalCelebration::SetActive() {
    m_active = 1;
    m_shown = 0;
    m_played = 0;
}

void CGoalCelebration::ClearFlags() {
    m_active = m_shown = 0;
}

int32_t CGoalCelebration::Play(int row) {
    // An index below 40 keeps the side, index / 20, at 0 or 1.
    if (!IsActive() || row < 1 || row > 3 || m_scorer->index >= 40) return 0;
    Actor* a = m_scorer;
    if (!m_shown) {
        CAMMAN_SetFollowCamera(0, a->index);
        m_shown = 1;
    }
    const int choice = FE_CelebrationChoice(a->index / 20, row - 1);
    const int32_t id = CELEBRATION_AnimOfChoice(choice);
    // The user's choice takes over from the celebration the scorer shows.
    if (a->actionState) a->actionState->flags &= ~uint32_t(ACT_UNINTERRUPTIBLE);
    const bool started = id && CHOREO_StartAnim(a, id, 0x10, 0.8f, 0, false, false, nullptr, nullptr);
    // An earlier row may have bound a spot, so it is released before this choice decides whether
    // to bind one.
    ICESPOT_ReleaseAll();
    if (choice == 7) {
        ICESPOT_Bind(a->index, 0);
        ARENA_SetCameraFlashes(0.19f);
        LIGHTRIG_SetPreset(5);
    } else {
        ARENA_SetCameraFlashes(0.0f);
        LIGHTRIG_SetPreset(choice == 8 ? 5 : 4);
    }
    // Counts the row even when no animation started.
    ++m_played;
    MATCH_ExtendStoppage();
    return started ? id : 0;
}
