// Plays one take of a segment step by step and key by key: each key starts
// one or two motions of the bank's tables on the two channel players, on the
// objects its role list names, and fires its cue events as it progresses.
#pragma once
#include "engine/seq/motion.h"

#include <vector>

class CControlSegmentPlayer {
  public:
    CControlSegmentPlayer(CControlSegmentBank* bank, CControlChannelPlayer* channels[2]);
    virtual ~CControlSegmentPlayer() = default;
    CControlSegmentPlayer(const CControlSegmentPlayer&) = delete;
    CControlSegmentPlayer& operator=(const CControlSegmentPlayer&) = delete;

    // Binds the take's roles (one object per role of its segment) and cast
    // slots (one per cast slot of the bank); either array may be null.
    // Ignored while a take is loaded.
    void Load(const uint8_t* take, CControlTrackPlayer* const* roles, CControlTrackPlayer* const* cast);
    // Starts the next step; its definition, or null when there is none or
    // its chosen alternative has no keys (the step is then done at once).
    SbkStepDef* NextStep();
    SbkStepDef* PeekStepDef();
    static void SetChoice(SbkStepDef* def, int choice) {
        if (def) def->choice = int16_t(choice);
    }
    // 1 when the take has ended.
    int Tick();
    bool IsReady() const;
    void Stop();

    bool Loaded() const { return m_take != nullptr; }
    bool HasNextStep() const { return m_nextStep != nullptr; }
    bool Running() const { return m_running; }
    int KeyLength() const { return m_keyLength; }
    int Countdown() const { return m_countdown; }
    CControlSegmentBank* Bank() const { return m_bank; }

  protected:
    virtual void OnEvent(int /*a*/, int /*b*/, int /*c*/) {}
    virtual void OnCue(int /*value*/) {}
    virtual void OnKeyStart() {}
    virtual void OnStop() {}

  private:
    int StartKey(const uint8_t* key);
    int PlayMotion(int channel, int table, int32_t placement, int32_t subValue, const uint8_t* key, int& cursor);
    void FireEvents();

    CControlSegmentBank* m_bank;
    CControlChannelPlayer* m_channels[2];
    std::vector<CControlTrackPlayer*> m_roles;
    std::vector<CControlTrackPlayer*> m_cast;
    const uint8_t* m_take = nullptr;
    SbkSegment* m_segment = nullptr;
    const uint8_t* m_nextStep = nullptr;
    int m_nextIndex = 0;
    const uint8_t* m_step = nullptr;
    const uint8_t* m_alternative = nullptr;
    int16_t m_stepsLeft = 0;
    int16_t m_keysLeft = 0;
    int16_t m_countdown = 0;
    int16_t m_keyLength = -1;
    int32_t m_event = -1;
    const uint8_t* m_key = nullptr;
    const uint8_t* m_nextKey = nullptr;
    bool m_running = false;
    bool m_nearEnd = true;
};
