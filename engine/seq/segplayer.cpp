/*
 * Walks one take of a bank image. Load binds the objects, NextStep moves to a step and its chosen
 * alternative, and each Tick counts the current key down, fires due events and starts the next key
 * when the count runs out. Progress is kept as pointers into the image plus counters. Tick does
 * not go on to the next step by itself: the caller asks IsReady, then calls NextStep.
 */
#include "engine/seq/segplayer.h"

CControlSegmentPlayer::CControlSegmentPlayer(CControlSegmentBank* bank, CControlChannelPlayer* channels[2])
    : m_bank(bank), m_channels{channels[0], channels[1]} {
    m_roles.assign(size_t(bank->MaxRoles()), nullptr);
    m_cast.assign(size_t(bank->GetCastCount()), nullptr);
}

void CControlSegmentPlayer::Load(const uint8_t* take, CControlTrackPlayer* const* roles,
                                 CControlTrackPlayer* const* cast) {
    if (m_take || !take) return;
    SbkSegment* seg = m_bank->SegmentOfTake(take);
    if (!seg) return;
    // m_roles is sized for the bank's largest segment, so entries past this segment's roles become
    // null.
    for (size_t r = 0; r < m_roles.size(); r++) m_roles[r] = roles && r < seg->roles ? roles[r] : nullptr;
    for (size_t c = 0; c < m_cast.size(); c++) m_cast[c] = cast ? cast[c] : nullptr;
    m_take = take;
    m_segment = seg;
    m_nextStep = seg->steps ? take + SBK_TAKEHEAD : nullptr;
    m_nextIndex = 0;
    m_stepsLeft = int16_t(seg->steps);
    m_step = nullptr;
    m_running = false;
}

SbkStepDef* CControlSegmentPlayer::PeekStepDef() {
    if (!m_take || !m_nextStep) return nullptr;
    return &m_segment->defs[size_t(m_nextIndex)];
}

SbkStepDef* CControlSegmentPlayer::NextStep() {
    if (!m_take || !m_nextStep) return nullptr;
    SbkStepDef* def = &m_segment->defs[size_t(m_nextIndex)];
    m_stepsLeft--;
    m_step = m_nextStep;
    m_nextIndex++;
    m_nextStep = m_stepsLeft > 0 ? m_step + SbkU32(m_step) : nullptr;
    // An unset (-1) or too large choice becomes alternative 0: with 3 alternatives, 3 turns into
    // 0.
    if (def->choice < 0 || uint32_t(def->choice) >= def->alternatives) def->choice = 0;
    m_alternative = nullptr;
    m_running = true;
    m_nearEnd = false;
    m_key = nullptr;
    m_keysLeft = 0;
    m_nextKey = nullptr;
    if (def->alternatives) {
        const uint8_t* a = m_step + 8;
        for (int i = 0; i < def->choice; i++) a += SbkU32(a);
        m_alternative = a;
        m_keysLeft = int16_t(SbkU16(a + 8));
        m_nextKey = a + 12;
    }
    // Zero makes the next Tick start the first key.
    m_countdown = 0;
    m_keyLength = -1;
    m_event = -1;
    // m_running stays set, so the next Tick ends the empty step, and the take too if no step
    // follows.
    if (m_keysLeft <= 0) {
        m_step = nullptr;
        return nullptr;
    }
    return def;
}

void CControlSegmentPlayer::FireEvents() {
    if (!m_key || m_event < 0) return;
    uint32_t count = SbkU32(m_key + 32);
    // The level climbs from 0 at the key's start to 255 at its end: with length 60 and countdown
    // 45 it is 255 - 191 = 64. Events fire in stored order, so one not yet due holds back those
    // behind it.
    while (uint32_t(m_event) < count) {
        int level = m_keyLength == 0 ? 255 : 255 - (m_countdown * 255) / m_keyLength;
        const uint8_t* e = m_key + SBK_KEYHEAD + 4 * m_event;
        if (e[0] > level) break;
        OnEvent(e[1], e[2], e[3]);
        m_event++;
    }
}

int CControlSegmentPlayer::Tick() {
    if (!m_running) return 0;
    m_countdown--;
    FireEvents();
    // IsReady holds from three ticks before the last key ends, so the next step can start early.
    if (m_countdown <= 3 && m_keysLeft <= 0) m_nearEnd = true;
    if (m_countdown <= 0) {
        for (;;) {
            if (m_keysLeft > 0) {
                const uint8_t* key = m_nextKey;
                int length = StartKey(key);
                m_keysLeft--;
                m_countdown = m_keyLength = int16_t(length);
                m_event = 0;
                m_key = key;
                m_nextKey = key + SbkU16(key);
                if (length > 0) break;
                continue;
            }
            m_running = false;
            m_nearEnd = true;
            m_step = nullptr;
            if (m_nextStep) return 0;
            Stop();
            return 1;
        }
    }
    // A key just started has level 0, so its events with threshold 0 fire now.
    FireEvents();
    return 0;
}

int CControlSegmentPlayer::PlayMotion(int channel, int table, int32_t placement, int32_t subValue,
                                      const uint8_t* key, int& cursor) {
    const uint8_t* motion = m_bank->NextMotion(table);
    if (!motion) return 0;
    CControlTrackPlayer* slots[SBK_MAXSLOTS] = {};
    // The role list is what is left of the key after its cue events.
    int listed = int((SbkU16(key) - SBK_KEYHEAD - 4 * SbkU32(key + 32)) / 2);
    const uint8_t* list = key + SBK_KEYHEAD + 4 * SbkU32(key + 32);
    int roles = SbkMotionRoles(motion);
    // The cursor belongs to the key, not the motion: if the first motion has 3 roles, the second
    // reads from entry 3.
    for (int i = 0; i < roles; i++, cursor++) {
        if (cursor >= listed) continue; // a short list binds nothing more
        int entry = SbkI16(list + 2 * cursor);
        // 10002 names cast slot 2. Entries outside both ranges leave the slot null.
        if (entry >= SBK_CASTBASE) {
            int n = entry - SBK_CASTBASE;
            if (n < int(m_cast.size())) slots[i] = m_cast[size_t(n)];
        } else if (entry >= 0 && entry < m_segment->roles) {
            slots[i] = m_roles[size_t(entry)];
        }
    }
    SbkPlayRequest r;
    r.motion = motion;
    r.slots = slots;
    r.placementValue = placement;
    r.subValue = subValue;
    r.startFrame = 0;
    r.endFrame = SbkMotionLength(motion);
    return m_channels[channel] ? m_channels[channel]->Play(r) : 0;
}

int CControlSegmentPlayer::StartKey(const uint8_t* key) {
    OnKeyStart();
    for (CControlChannelPlayer* c : m_channels)
        if (c) c->Stop();
    // Bits 0 to 3 are the cue and bits 4 to 14 the table: 0x0123 gives cue 3 and table 18. Only
    // this first motion's length times the key.
    uint16_t first = SbkU16(key + 2);
    int cursor = 0;
    int length = PlayMotion(0, first >> 4 & 0x7FF, SbkI32(key + 8), -1, key, cursor);
    uint16_t second = SbkU16(key + 16);
    if (second & 1) PlayMotion(1, second >> 5 & 0x3FF, SbkI32(key + 24), second >> 1 & 0xF, key, cursor);
    OnCue(first & 0xF);
    return length;
}

// Called while a key runs, it fires the events still pending, since countdown 0 gives level 255;
// OnStop comes before them. The channel players are left alone, so the caller has to stop them.
void CControlSegmentPlayer::Stop() {
    if (!m_take) return;
    OnStop();
    if (m_running) {
        m_countdown = 0;
        FireEvents();
        m_running = false;
        m_nearEnd = true;
    }
    m_take = nullptr;
    m_segment = nullptr;
    m_nextStep = nullptr;
    m_step = nullptr;
    m_alternative = nullptr;
    m_key = nullptr;
    m_stepsLeft = 0;
    for (auto& r : m_roles) r = nullptr;
    for (auto& c : m_cast) c = nullptr;
}

bool CControlSegmentPlayer::IsReady() const {
    return !m_step || (m_keysLeft <= 0 && m_nearEnd);
}
