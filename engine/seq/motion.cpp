/*
 * Runs a motion as nested players that advance one frame at a time. Play hands each track of the
 * motion to a slot object; after that a tick passes from the channel player to the track player,
 * to the layer of its current move and to that layer's channels. A move that ends reports false
 * upwards, which makes its track take the next move. The players keep pointers into the motion
 * record, so it must stay in memory while it plays.
 */
#include "engine/seq/motion.h"

#include <cstring>

void SbkReadPlacement(const uint8_t* motion, float out[6]) {
    for (int i = 0; i < 6; i++) out[i] = SbkF32(motion + 32 + 4 * i);
}

float EvalCubic(const float* k, float t) {
    // With k = {1, 2, 3, 4} and t = 2 the steps give 4, then 11, then 26.
    float v = k[0] * t + k[1];
    v = v * t + k[2];
    return v * t + k[3];
}

// ---- Channel player ----

CControlChannelPlayer::CControlChannelPlayer(int slots) : m_slotCount(slots < 0 ? SBK_MAXSLOTS : slots) {
    if (m_slotCount > SBK_MAXSLOTS) m_slotCount = SBK_MAXSLOTS;
    // At least one entry is allocated even for zero slots, and the trailing () sets them all to
    // null. The player owns this array but not the objects in it.
    m_slots = new CControlTrackPlayer*[size_t(m_slotCount ? m_slotCount : 1)]();
}

CControlChannelPlayer::~CControlChannelPlayer() {
    delete[] m_slots;
}

int CControlChannelPlayer::PickVariant(const uint8_t* track) {
    int n = SbkTrackVariants(track);
    // The -1 for a track without variants is the value that CControlTrackPlayer::Start reads as
    // "use the track's own default".
    return n ? SEQ_Random() % n : -1;
}

int CControlChannelPlayer::Play(const SbkPlayRequest& r) {
    const uint8_t* m = r.motion;
    // This test comes before any member is written, so a refused request leaves a running motion
    // as it was.
    if (!m || SbkMotionSlots(m) > m_slotCount) return 0;
    m_motion = m;
    m_start = r.startFrame;
    m_end = r.endFrame;
    m_frame = 0;
    m_outOfRange = false;
    int slots = SbkMotionSlots(m);
    for (int i = 0; i < m_slotCount; i++) m_slots[i] = i < slots && r.slots ? r.slots[i] : nullptr;
    uint32_t size = SbkU32(m);
    SbkCursor header{m + SBK_MOTIONHEAD, m + size};
    ReadMotionHeader(header);
    // The tracks start where the format puts them, whatever the header read.
    const uint8_t* track = m + SBK_MOTIONHEAD + SBK_MOTIONEXTRA;
    float placement[6];
    SbkReadPlacement(m, placement);
    int32_t mode = 0;
    // The hook may change placement, mode and slots, so it must run before the loop copies them
    // into the records.
    PlaceMotion(placement, mode, r.placementValue, m_slots);
    for (int i = 0; i < slots; i++) {
        SbkPlayRecord rec;
        rec.track = track;
        std::memcpy(rec.placement, placement, sizeof placement);
        rec.mode = mode;
        rec.subValue = r.subValue;
        rec.variant = -1;
        if (m_randomVariant && SbkTrackVariants(track)) rec.variant = PickVariant(track);
        CControlTrackPlayer* obj = m_slots[i];
        if (!obj) obj = CreateSlotObject(placement, mode, rec);
        // A busy object loses its slot here, so this player neither ticks nor stops the track it
        // is already on.
        if (obj && obj->Playing()) {
            m_slots[i] = nullptr; // it keeps its own track
        } else if (obj) {
            OnTrackStart(obj, rec);
            m_slots[i] = obj->Start(rec) ? obj : nullptr;
        } else {
            m_slots[i] = nullptr;
        }
        track += SbkU16(track);
    }
    return m_end - m_start;
}

int CControlChannelPlayer::Tick() {
    if (!m_motion) return 0;
    // The first tick catches up to the start, and the tick at the end frame runs out the tail.
    // With start 5, end 90 and length 100, the first call plays frames 0 to 5, the next ones a
    // single frame each, and the call at frame 90 plays 90 to 100. Frames 0 to 4 and 91 to 100 are
    // passed down as out of range.
    int frames = m_frame < m_start ? m_start - m_frame + 1 : m_frame < m_end ? 1 : SbkMotionLength(m_motion) - m_end + 1;
    for (int f = 0; f < frames; f++) {
        m_outOfRange = m_frame < m_start || m_frame > m_end;
        for (int i = 0; i < m_slotCount; i++)
            if (m_slots[i]) m_slots[i]->Tick(m_outOfRange);
        OnFrame();
        m_frame++;
    }
    if (m_frame > m_end) {
        Stop();
        return 0;
    }
    return m_end - m_frame + 1;
}

void CControlChannelPlayer::Stop() {
    if (!m_motion) return;
    // The hook runs while the motion, its range and its slots can still be read; Reset wipes them
    // below.
    OnStop();
    for (int i = 0; i < m_slotCount; i++)
        if (m_slots[i]) m_slots[i]->Stop();
    Reset();
}

void CControlChannelPlayer::Reset() {
    m_motion = nullptr;
    for (int i = 0; i < m_slotCount; i++) m_slots[i] = nullptr;
    m_frame = m_start = m_end = 0;
    m_outOfRange = false;
}

// ---- Track player ----

void CControlTrackPlayer::Clear() {
    m_track = nullptr;
    m_variant = nullptr;
    m_move = nullptr;
    m_moveIndex = -1;
    m_advance = false;
    for (int i = 0, n = GetLayerCount(); i < n; i++)
        if (CControlMovePlayer* l = GetLayer(i)) l->Reset();
}

bool CControlTrackPlayer::Start(const SbkPlayRecord& rec) {
    Clear();
    const uint8_t* t = rec.track;
    if (!t) return false;
    // Byte 19 of the track holds the default variant. It gets the same range check as a requested
    // one.
    int index = rec.variant == -1 ? t[19] : rec.variant;
    int variants = SbkTrackVariants(t);
    if (!variants || index < 0 || index >= variants) return false;
    OnPrepare();
    uint32_t size = SbkU16(t);
    SbkCursor header{t + SBK_TRACKHEAD, t + size};
    ReadTrackHeader(header);
    const uint8_t* v = t + SBK_TRACKHEAD + SBK_TrackExtra(SbkTrackClass(t));
    for (int i = 0; i < index; i++) v += SbkU16(v);
    if (!SbkU16(v + 2)) return false;
    m_track = t;
    m_variant = v;
    m_move = v + SBK_VARIANTHEAD;
    m_moveIndex = -1;
    // No move starts yet: index -1 with this flag set makes the first Tick call NextMove, which
    // takes the move m_move already points to.
    m_advance = true;
    OnTrackStart(rec, v);
    return true;
}

CControlMovePlayer* CControlTrackPlayer::MoveLayer() const {
    if (!m_move) return nullptr;
    int n = m_move[6];
    auto* self = const_cast<CControlTrackPlayer*>(this);
    return n < self->GetLayerCount() ? self->GetLayer(n) : nullptr;
}

bool CControlTrackPlayer::NextMove() {
    int moves = SbkU16(m_variant + 2);
    int extra = SBK_MoveExtra(SbkTrackClass(m_track));
    while (m_moveIndex + 1 < moves) {
        if (m_moveIndex == -1) {
            m_moveIndex = 0;
        } else {
            // A move that ran to its end has already reset its layer, so this does nothing then.
            // It ends a move whose BeginMove refused, which leaves the layer's m_move set.
            if (CControlMovePlayer* l = MoveLayer()) l->Stop(1);
            m_move += SbkU16(m_move);
            m_moveIndex++;
        }
        CControlMovePlayer* layer = MoveLayer();
        if (layer && layer->Start(m_move, m_moveIndex == 0, extra)) {
            OnMoveStart(layer);
            return true;
        }
    }
    // With no current move, Stop passes over the layer and goes on to OnTrackStop and Clear.
    m_move = nullptr;
    Stop();
    return false;
}

// Loops until a layer reports that its move goes on. The last tick of a move returns false, so the
// next move starts in the same call: after a move of 3 ticks without delay, the third call plays
// its tick 2 and then ticks the following move.
bool CControlTrackPlayer::Tick(bool outOfRange) {
    while (m_track) {
        if (m_advance) {
            m_advance = false;
            if (!NextMove()) break;
        }
        CControlMovePlayer* layer = MoveLayer();
        if (layer && layer->Tick(outOfRange)) return true;
        m_advance = true;
    }
    return false;
}

void CControlTrackPlayer::Stop() {
    if (!m_track) return;
    if (CControlMovePlayer* l = MoveLayer()) l->Stop(1);
    OnTrackStop();
    Clear();
}

// ---- Move player ----

void CControlMovePlayer::Reset() {
    m_move = nullptr;
    m_tick = -1;
    m_delay = 0;
    m_begun = false;
    m_first = false;
    m_events = {};
}

bool CControlMovePlayer::Start(const uint8_t* move, bool first, int extra) {
    Reset();
    // A move fits only a layer with exactly its channel count, and one of zero length is refused;
    // NextMove then tries the move after it.
    if (move[7] != GetChannelCount() || SbkI16(move + 4) == 0) return false;
    m_move = move;
    m_first = first;
    m_extra = extra;
    m_tick = 0;
    m_delay = SbkI16(move + 2);
    m_begun = false;
    return true;
}

bool CControlMovePlayer::Tick(bool outOfRange) {
    if (!m_move) return false;
    if (m_delay > 0) {
        m_delay--;
        return true;
    }
    const uint8_t* end = m_move + SbkU16(m_move);
    if (!m_begun) {
        m_begun = true;
        SbkCursor body{m_move + SBK_MOVEHEAD, end};
        if (!BeginMove(body)) return false;
        const uint8_t* block = m_move + SBK_MOVEHEAD + m_extra;
        m_events = {block + 4, block + SbkU32(block)};
        const uint8_t* stream = m_events.end;
        uint32_t mask = SbkU32(m_move + 8);
        for (int n = 0, count = GetChannelCount(); n < count; n++) {
            CControlChannel* c = GetChannel(n);
            // Streams are packed, one for each set bit. With mask 5, channel 0 takes the first
            // stream, channel 2 the second, and channel 1 idles. The pointer must advance even
            // when GetChannel gives null. Shifting by 32 or more would be undefined, hence the
            // bound.
            if (n < 32 && (mask >> n & 1)) {
                if (c) c->SetStream(stream);
                stream += SbkU32(stream);
            } else if (c) {
                c->SetStream(nullptr);
            }
        }
    }
    PreTick(outOfRange);
    while (m_events.Has(8) && SbkU16(m_events.p) <= m_tick) {
        int type = SbkU16(m_events.p + 2);
        if (type == SBK_EVENTEND) {
            m_events.p = m_events.end;
            break;
        }
        if (type == SBK_EVENTFIRE) OnEvent(m_events.p[4], m_events.p[5], SbkI16(m_events.p + 6));
        m_events.p += 8;
    }
    for (int n = 0, count = GetChannelCount(); n < count; n++)
        if (CControlChannel* c = GetChannel(n)) c->Tick();
    m_tick++;
    PostTick(outOfRange);
    // m_move is tested again because a hook may have stopped the move. A length of 3 plays ticks
    // 0, 1 and 2, the last returning false.
    if (m_move && m_tick < SbkI16(m_move + 4)) return true;
    Stop(0);
    return false;
}

void CControlMovePlayer::Stop(int reason) {
    if (!m_move) return;
    OnMoveStop(reason);
    Reset();
}

// ---- Channels ----

void CControlChannel::SetStream(const uint8_t* stream) {
    if (stream) {
        m_cursor = {stream + 4, stream + SbkU32(stream)};
        m_tick = 0;
    } else {
        m_cursor = {};
        m_tick = 0;
    }
    Reset();
}

void CControlChannel::Tick() {
    BeginTick();
    while (m_cursor.Has(4) && SbkU16(m_cursor.p) <= m_tick) {
        int type = SbkU16(m_cursor.p + 2);
        m_cursor.p += 4;
        // An end command or a refused one drops the rest of the stream, so the channel gets no
        // more commands in this move.
        if (type == SBK_END || !HandleCommand(type, m_cursor)) {
            m_cursor = {};
            break;
        }
    }
    if (m_cursor.p && !m_cursor.Has(4)) m_cursor = {};
    EndTick();
    m_tick++;
}

void CControlCurveChannel::Reset() {
    valueSet = false;
    value = delta = lastValue = 0;
    curve = false;
    curveStart = curveEnd = 0;
    active = false;
}

void CControlCurveChannel::BeginTick() {
    valueSet = false;
    value = 0;
}

bool CControlCurveChannel::HandleCommand(int type, SbkCursor& c) {
    if (type == SBK_SETVALUE) {
        if (!c.Has(4)) return false;
        valueSet = active = true;
        value = c.F32();
        curve = false;
        delta = 0;
        // A curve that follows measures its first delta from this value.
        lastValue = value;
        return true;
    }
    if (type == SBK_CURVE) {
        if (!c.Has(20)) return false;
        curveStart = m_tick;
        for (float& k : coefficients) k = c.F32();
        curveEnd = curveStart + c.I32();
        curve = true;
        delta = 0;
        active = true;
        return true;
    }
    return false;
}

void CControlCurveChannel::EndTick() {
    delta = 0;
    if (!curve) return;
    // The end tick is included. A curve begun at tick 5 with length 10 is evaluated on ticks 5 to
    // 15, with t from 1 to 11, and tick 16 switches it off.
    if (m_tick > curveEnd) {
        curve = false;
        return;
    }
    float v = EvalCubic(coefficients, float(m_tick - curveStart + 1));
    delta = v - lastValue;
    lastValue = v;
}

void CControlCurveChannel::AddDelta(float d) {
    // Ignored once a set value or a finished curve holds the channel. EndTick zeroes delta, so a
    // call counts only if it comes after the channel's tick.
    if (!active || curve) delta += d;
}

CControlChannel* CControlSegmentActor::GetChannel(int n) {
    return n >= 0 && n < GetChannelCount() ? &m_channels[n] : nullptr;
}
