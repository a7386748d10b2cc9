/*
 * Moves game objects along scripted tracks by lending each object's trajectory to a layer that
 * acts as its controller. When a move begins, the layer clears its motion and waits for PreTick to
 * take the trajectory; PostTick turns curve channels into positions and rates, Integrate writes
 * them to the trajectory in the frame of m_base, and AdvanceTime lets go once a move has ended.
 * Actors set m_base from the track's placement and hand the object back when the track stops.
 * Channel players choose the actor for each track from the registry, and the game itself is
 * reached through SP_World().
 */
#include "engine/seq/actors.h"

#include "engine/events/events.h"
#include "shell/loader/tagged.h"

#include <cmath>
#include <cstring>

CScriptActorRegistry* gScriptActors = nullptr;

namespace {

// Both hooks may be null: PlaceMotion then leaves the placement to its own rule, and PickVariant
// draws a random variant.
SPPLACEHOOK g_place = nullptr;
SPVARIANTHOOK g_variant = nullptr;

constexpr float kDegToRad = 3.14159265358979f / 180.0f;

// The six floats are a position followed by three angles in degrees.
CMatrix4 EulerMatrix(const float* six) {
    CMatrix4 m;
    m.SetRotationEuler(six[3] * kDegToRad, six[4] * kDegToRad, six[5] * kDegToRad);
    m.SetTranslation(six[0], six[1], six[2]);
    return m;
}

CQuaternion QuatMul(const CQuaternion& a, const CQuaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}


} // namespace

void SP_SetPlacementHook(SPPLACEHOOK hook) {
    g_place = hook;
}

void SP_SetVariantHook(SPVARIANTHOOK hook) {
    g_variant = hook;
}

// ---- CControllerActor ----

CControllerActor::CControllerActor(CScriptActor* actor, int channels, bool seventh)
    : CControlSegmentActor(actor), m_actor(actor), m_count(channels) {
    m_seventh = seventh;
}

CControllerActor::~CControllerActor() {
    if (m_pTrajectory) m_pTrajectory->Detach();
}

// Channels 0 to 6 live in the base class and the rest in m_more, whose seven entries limit a layer
// to 14 channels. A layer with six channels gets null for channel 6, so callers of Curve must stay
// below m_count.
CControlChannel* CControllerActor::GetChannel(int n) {
    if (n < 0 || n >= m_count) return nullptr;
    return n < 7 ? static_cast<CControlChannel*>(&m_channels[n]) : &m_more[n - 7];
}

// The actor's Reset only wakes the controller: the move it holds stays, so
// a move that ended is cut off (and the object let go) when the next starts.
void CControllerActor::Reset() {
    Activate();
}

void CControllerActor::AttachTrajectory(CTrajectory* t) {
    if (!t) return;
    CController::AttachTrajectory(t);
    t->m_positionOrder = t->m_orientationOrder = 1;
    t->m_angleMode = 0;
}

int CControllerActor::ParameterIndex() const {
    return m_actor ? m_actor->m_index : 0;
}

// Clearing m_ended matters when one move follows another: if the new move begins before
// AdvanceTime has acted on the old one's end, the object is not let go in between. m_base and the
// added channels are left as they are.
bool CControllerActor::BeginMove(SbkCursor&) {
    m_position = m_velocity = CVector4(0, 0, 0, 1);
    for (int i = 0; i < 3; i++) m_rotation[i] = m_angularVelocity[i] = 0;
    m_angle = m_angleRate = 0;
    m_attachPending = true;
    m_ended = false;
    m_moved = false;
    return true;
}

// Reason 1 stops the object at once and detaches it. Any other reason only marks the end, so the
// last velocity still goes through Integrate before AdvanceTime lets go.
void CControllerActor::OnMoveStop(int reason) {
    if (reason == 1) {
        m_velocity = CVector4(0, 0, 0, 1);
        for (float& w : m_angularVelocity) w = 0;
        m_angleRate = 0;
        if (m_pTrajectory) m_pTrajectory->Detach();
        CController::SetActive(false);
    } else {
        m_ended = true;
    }
}

void CControllerActor::OnEvent(int a, int b, int value) {
    EVBroadcastFromSender(a, b, value);
}

void CControllerActor::PreTick(bool) {
    if (m_attachPending && m_actor && m_actor->m_ownerData) AttachTrajectory(m_actor->m_ownerData);
}

void CControllerActor::PostTick(bool outOfRange) {
    // The first tick of a move may have to place the object even if no channel sets a value.
    m_moved = m_attachPending && FirstMove();
    m_attachPending = false;
    float* pos[3] = {&m_position.x, &m_position.y, &m_position.z};
    float* vel[3] = {&m_velocity.x, &m_velocity.y, &m_velocity.z};
    for (int c = 0; c < 3; c++) {
        CControlCurveChannel* ch = Curve(c);
        // A set value replaces the position outright, while the delta becomes this tick's
        // velocity. m_moved tells Integrate to rebuild the trajectory's position from m_base
        // instead of only adding to it.
        if (ch->valueSet) *pos[c] = ch->value, m_moved = true;
        *vel[c] = ch->delta;
    }
    for (int c = 0; c < 3; c++) {
        CControlCurveChannel* ch = Curve(3 + c);
        // In the six-channel form these are angles in degrees. In the seven-channel form they are
        // the components of an axis, so they stay unscaled, and channel 6 holds the angle. Neither
        // sets m_moved, because Integrate writes the orientation on every run.
        if (!m_seventh) {
            if (ch->valueSet) m_rotation[c] = ch->value * kDegToRad;
            m_angularVelocity[c] = ch->delta * kDegToRad;
        } else {
            if (ch->valueSet) m_rotation[c] = ch->value;
            m_angularVelocity[c] = ch->delta;
        }
    }
    if (m_seventh) {
        CControlCurveChannel* ch = Curve(6);
        if (ch->valueSet) m_angle = ch->value * kDegToRad;
        m_angleRate = ch->delta * kDegToRad;
    }
    for (int c = 7; c < m_count; c++) {
        CControlCurveChannel* ch = Curve(c);
        if (ch->valueSet) m_added[c - 7] = ch->value * AddedScale(c), m_moved = true;
        // A zero delta keeps the earlier rate, unlike in the channels above. The arena layer
        // therefore clears its rates when a move stops, and the light layer when one begins.
        if (ch->delta != 0) m_addedRate[c - 7] = ch->delta * AddedScale(c);
    }
    // Integrate adds the trajectory's velocity to the position it has just placed, so the old
    // velocity must go or it would push the object past the new spot.
    if (m_moved && m_pTrajectory) m_pTrajectory->m_velocity = CVector4(0, 0, 0, 1);
    // With this flag the layer runs its own controller steps. AdvanceTime comes last because it
    // may detach the trajectory that Integrate writes to.
    if (outOfRange) {
        Commit();
        Integrate();
        AdvanceTime();
    }
}

// Turns the layer's rotation into a quaternion that includes m_base. A zero axis or angle skips
// the turn, which also keeps a zero vector from being normalised.
CQuaternion CControllerActor::Orientation(const float* rotation, float angle) const {
    CMatrix4 r;
    if (!m_seventh) {
        r.SetRotationEuler(rotation[0], rotation[1], rotation[2]);
    } else {
        CVector3 axis(rotation[0], rotation[1], rotation[2]);
        if (axis.LengthSquared() > 0 && angle != 0) {
            axis.Normalise();
            axis.RotationMatrix(angle, r);
        }
    }
    CMatrix4 m = r.Multiply(m_base);
    CMatrix3 m3;
    m3.SetFromMatrix4(m);
    CQuaternion q;
    q.SetFromMatrix3(m3);
    return q;
}

CMatrix4 CControllerActor::CurrentPose() const {
    float rot[3];
    for (int i = 0; i < 3; i++) rot[i] = m_rotation[i] + m_angularVelocity[i];
    CMatrix4 r;
    if (!m_seventh) {
        r.SetRotationEuler(rot[0], rot[1], rot[2]);
    } else {
        CVector3 axis(rot[0], rot[1], rot[2]);
        if (axis.LengthSquared() > 0 && m_angle + m_angleRate != 0) {
            axis.Normalise();
            axis.RotationMatrix(m_angle + m_angleRate, r);
        }
    }
    r.SetTranslation(m_position.x + m_velocity.x, m_position.y + m_velocity.y, m_position.z + m_velocity.z);
    return r;
}

// Gives the trajectory the current pose and this tick's rates, then moves the layer's own state
// one tick ahead. With an identity base, position 10 and velocity 2, the trajectory gets 10 and
// m_position becomes 12; the next run adds the stored velocity and the trajectory reaches 12 too.
// When Ready() is false nothing advances.
void CControllerActor::Integrate() {
    if (!Ready()) return;
    CTrajectory& t = *m_pTrajectory;
    bool mirrored = m_actor && m_actor->m_mode;
    if (m_moved) {
        CVector4 p = m_position.MulMatrix(m_base);
        // A nonzero track mode mirrors the object across z, so position and velocity must both be
        // flipped or it would drift away from its path.
        if (mirrored) p.z = -p.z;
        t.m_position = CVector4(p.x, p.y, p.z, 1);
    }
    t.m_position = t.m_position.Add(t.m_velocity);
    // Orientation now and after this tick's turn, in the base frame.
    float after[3];
    for (int i = 0; i < 3; i++) after[i] = m_rotation[i] + m_angularVelocity[i];
    CQuaternion q0 = Orientation(m_rotation, m_angle);
    CQuaternion q1 = Orientation(after, m_angle + m_angleRate);
    t.m_orientation = q0;
    // Multiplying by the conjugate of q0 leaves just the turn from q0 to q1. A quaternion and its
    // negative are the same rotation, so a negative w is flipped to take the shorter way round:
    // 350 degrees becomes 10 the other way.
    CQuaternion d = QuatMul(q1, CQuaternion(-q0.x, -q0.y, -q0.z, q0.w));
    if (d.w < 0) d = CQuaternion(-d.x, -d.y, -d.z, -d.w);
    float len = std::sqrt(d.Dot(d));
    if (len > 0.00001f) d = CQuaternion(d.x / len, d.y / len, d.z / len, d.w / len);
    // The clamp keeps rounding from handing acos a value outside -1 to 1. For a turn of 10
    // degrees, half is 0.0873 and w becomes the unit axis times 0.1745 radians. Turns under about
    // 0.06 degrees skip the division by a tiny sine.
    float half = std::acos(std::fmin(1.0f, std::fmax(-1.0f, d.w)));
    float s = std::sin(half);
    CVector3 w;
    if (s >= 0.0005f) w = CVector3(d.x / s, d.y / s, d.z / s) * (2 * half);
    t.m_angularVelocity = w;
    m_position = m_position.Add(m_velocity);
    for (int i = 0; i < 3; i++) m_rotation[i] += m_angularVelocity[i];
    m_angle += m_angleRate;
    // The fourth component is 0 so that the base's translation does not enter a direction.
    CVector4 v = CVector4(m_velocity.x, m_velocity.y, m_velocity.z, 0).MulMatrix(m_base);
    if (mirrored) v.z = -v.z;
    t.m_velocity = CVector4(v.x, v.y, v.z, 1);
    // Added values advance before they are sent, so the world gets the value after this tick along
    // with its rate. A ParameterKind of -1 sends nothing.
    for (int c = 7; c < m_count; c++) m_added[c - 7] += m_addedRate[c - 7];
    if (m_count > 7 && ParameterKind() >= 0)
        SP_World()->SetParameters(ParameterKind(), ParameterIndex(), m_added, m_addedRate, m_count - 7);
    m_moved = false;
}

void CControllerActor::AdvanceTime() {
    CController::AdvanceTime();
    if (m_ended) {
        m_velocity = CVector4(0, 0, 0, 1);
        for (float& w : m_angularVelocity) w = 0;
        if (m_pTrajectory) m_pTrajectory->Detach();
        CController::SetActive(false);
        m_ended = false;
    }
}

// ---- Added-channel layers ----

void CArenaControllerActor::OnMoveStop(int reason) {
    CControllerActor::OnMoveStop(reason);
    // PostTick overwrites a rate only with a nonzero delta, so without this the last rates would
    // go on changing the parameters.
    for (float& r : m_addedRate) r = 0;
}

// Channels 7 to 9 come in hundredths, so 50 means 0.5; channel 13 is an angle in degrees, and 10
// to 12 are used as they are.
float CArenaControllerActor::AddedScale(int n) const {
    return n <= 9 ? 0.01f : n == 13 ? kDegToRad : 1.0f;
}

bool CLightControllerActor::BeginMove(SbkCursor& c) {
    m_added[0] = m_added[1] = m_added[2] = 0;
    // Channels 7 to 9 start at 0 and channel 10 at 1 for each move, so values from an earlier move
    // do not linger where the new one sets none.
    m_added[3] = 1;
    for (float& r : m_addedRate) r = 0;
    return CControllerActor::BeginMove(c);
}

bool CCameraControllerActor::BeginMove(SbkCursor& c) {
    uint32_t flags = c.U32();
    auto* cam = static_cast<CScriptCameraActor*>(m_actor);
    SP_World()->SetCameraSceneFlags(cam ? cam->m_row : 0, flags);
    return CControllerActor::BeginMove(c);
}

// ---- The character layer ----

void CControlSegmentAnimPlayer::Reset() {
    CControllerActor::Reset();
    m_rootOff = false;
}

// Reads a 16-byte header: id, start frame, a skipped 16-bit value, blend length, flags, a skipped
// byte and the rate. The skipped fields must still be read to keep the cursor in step. Flag bit 0
// chooses the animation type, and bit 1 turns off root motion.
bool CControlSegmentAnimPlayer::BeginMove(SbkCursor& c) {
    auto* player = static_cast<CScriptPlayerActor*>(m_actor);
    CSetPlayWorld* w = SP_World();
    uint32_t id = c.U32();
    int start = c.U16();
    c.U16();
    int blend = c.U16();
    int flags = c.U8();
    c.U8();
    float rate = c.F32();
    CControllerActor::BeginMove(c);
    int n = player->m_record;
    m_g = w->AnimBankIsG(id);
    bool mirrored = player->m_mode != 0;
    SeqAnimStart& r = m_request;
    r = SeqAnimStart();
    r.id = id;
    r.startFrame = start;
    r.type = uint32_t(flags & 1 ? 'R' : 'P') | 0x8000 | 0x100;
    // The type goes up by one when exactly one of mirrored and m_g holds. With flag bit 0 clear
    // that gives 0x8151, while both together cancel out and leave 0x8150.
    if ((mirrored && !m_g) || (!mirrored && m_g)) r.type += 1;
    if (player->m_trackValue & 1) {
        r.scale = 1.0f;
        w->ApplyBodyScale(n, 1.0f, 1.0f);
    } else {
        r.scale = w->WidthScale(n);
    }
    r.rate = rate;
    r.owner = this;
    m_rootOff = (flags & 2) != 0;
    m_headingAcc = 0;
    m_dx = m_dz = m_heading = m_ticks = 0;
    if (!w->HasAnimState(n)) {
        FatalError("An actor's animstate became NULL\n");
        return false; // when the abort hook lets us go on, the move is dropped
    }
    // Blending needs an animation this layer already owns. OnTrackStop clears the owner, so a new
    // track's first animation starts without a blend.
    r.blend = w->AnimOwnedBy(n, this);
    r.blendFrames = r.blend ? blend : 0;
    if (!w->StartAnim(n, r)) return false;
    player->m_driven = true;
    return true;
}

void CControlSegmentAnimPlayer::OnAnimFrame(float dx, float dz, float heading, float timeStep, bool stateEnded) {
    if (stateEnded) {
        FatalError("CControlSegmentAnimPlayer::AnimCallback: a script allowed an animstate to become NULL!\n");
        return;
    }
    // For these animations both the step and the turn are reversed, before the heading is added
    // up.
    if (m_g) dx = -dx, dz = -dz, heading = -heading;
    // The 16-bit heading wraps at 65536, which is exactly one turn. The step is then rotated by it
    // into the move's frame: after a quarter turn, a step of 1 along z counts as 1 along x.
    m_headingAcc = int16_t(m_headingAcc + int(std::lround(heading)));
    float s, co;
    SinCosFixed(m_headingAcc, &s, &co);
    m_dx += dx * co + dz * s;
    m_dz += dz * co - dx * s;
    // This factor turns heading units into degrees, so 16384 gives 90. The next one makes about
    // 330 units of timeStep count as one tick.
    m_heading += heading * 0.005493248f;
    m_ticks += timeStep * 0.0030303f;
}

// Move events carry the character and where it stands in the world.
void* CControlSegmentAnimPlayer::SenderPosition() {
    return m_pTrajectory ? static_cast<void*>(&m_pTrajectory->m_position) : static_cast<void*>(&m_position);
}

void CControlSegmentAnimPlayer::PreTick(bool outOfRange) {
    auto* player = static_cast<CScriptPlayerActor*>(m_actor);
    EVSetSender(player->m_record, SenderPosition());
    CControllerActor::PreTick(outOfRange);
}

void CControlSegmentAnimPlayer::PostTick(bool outOfRange) {
    auto* player = static_cast<CScriptPlayerActor*>(m_actor);
    CSetPlayWorld* w = SP_World();
    // Set again because PreTick may have attached the trajectory since, and the sender's position
    // then lives there instead of in the layer.
    EVSetSender(player->m_record, SenderPosition());
    if (w->AnimRunning(player->m_record) && !w->AdvanceAnim(player->m_record))
        FatalError("Script allowed an animstate to become NULL");
    // The sums may cover more than one tick, so one tick's share is taken and the rest kept: 6
    // units over 1.5 ticks give 4 now and leave 2 for the remaining half. The shares must reach
    // the channels before the base PostTick reads their deltas.
    if (!m_rootOff && m_ticks >= 1.0f) {
        float dx = m_dx / m_ticks, dz = m_dz / m_ticks, dh = m_heading / m_ticks;
        m_dx -= dx, m_dz -= dz, m_heading -= dh;
        m_ticks -= 1.0f;
        Curve(0)->AddDelta(dx);
        Curve(2)->AddDelta(dz);
        Curve(4)->AddDelta(dh);
    }
    CControllerActor::PostTick(outOfRange);
}

void CControlSegmentAnimPlayer::OnMoveStop(int reason) {
    CControllerActor::OnMoveStop(reason);
    auto* player = static_cast<CScriptPlayerActor*>(m_actor);
    SP_World()->ApplyBodyScale(player->m_record, -1.0f, -1.0f);
}

// ---- Script actors ----

void CScriptActor::OnPrepare() {
    // A zero offset has no effect in OnMoveStart, so the placement alone counts unless a track
    // header supplies an offset.
    for (float& f : m_offset) f = 0;
}

void CScriptActor::OnTrackStart(const SbkPlayRecord& r, const uint8_t*) {
    m_placementPending = true;
    std::memcpy(m_placement, r.placement, sizeof m_placement);
    m_mode = r.mode;
}

void CScriptActor::OnMoveStart(CControlMovePlayer* layer) {
    CControllerActor* main = GetMainLayer();
    if (layer != main) return;
    // The first move of a track starts from its offset and placement. Later moves start where the
    // last one ended, which needs the old position and rotation, so this has to run before
    // BeginMove zeroes them.
    if (m_placementPending)
        main->m_base = EulerMatrix(m_offset).Multiply(EulerMatrix(m_placement));
    else
        main->m_base = main->CurrentPose().Multiply(main->m_base);
    m_placementPending = false;
}

void CScriptActor::OnTrackStop() {
    if (m_ownerController && m_ownerData) m_ownerController->AttachTrajectory(m_ownerData);
}

void CScriptPlayerActor::ReadTrackHeader(SbkCursor& c) {
    m_trackValue = c.U32();
    for (float& f : m_offset) f = c.F32();
}

// Display modes 1 and 3 are switched to 2 while the track runs. A saved mode of -1 means
// OnTrackStop has nothing to restore.
void CScriptPlayerActor::OnTrackStart(const SbkPlayRecord& r, const uint8_t* variant) {
    CScriptActor::OnTrackStart(r, variant);
    CSetPlayWorld* w = SP_World();
    int mode = w->DisplayMode(m_record);
    m_savedDisplayMode = -1;
    if (mode == 1 || mode == 3) {
        m_savedDisplayMode = mode;
        w->SetDisplayMode(m_record, 2);
    }
}

void CScriptPlayerActor::OnTrackStop() {
    CSetPlayWorld* w = SP_World();
    w->ClearAnimOwner(m_record);
    if (m_savedDisplayMode >= 0) w->SetDisplayMode(m_record, m_savedDisplayMode);
    m_savedDisplayMode = -1;
    CScriptActor::OnTrackStop();
}

CScriptCameraActor::CScriptCameraActor(int row, CScriptChannelPlayer* channel)
    : CScriptActorOf(SP_World()->CameraTrajectory(row), nullptr), m_row(row), m_channel(channel) {
    m_index = row;
}

void CScriptCameraActor::ReadTrackHeader(SbkCursor&) {
    SP_World()->SetFreeCamera(m_row);
    if (m_ownerData) m_ownerData->Reset();
}

void CScriptCameraActor::OnTrackStart(const SbkPlayRecord& r, const uint8_t* variant) {
    CScriptActor::OnTrackStart(r, variant);
    // Only camera 0 sets the channel's range and the lighting.
    if (m_row != 0) return;
    if (m_channel) m_channel->SetRange(SbkU16(variant + 4), SbkU16(variant + 6));
    CSetPlayWorld* w = SP_World();
    float line = w->International() ? 2424.0f : 2064.0f;
    float x = r.placement[0], z = r.placement[2];
    // With the 2064 line, x = 2100 picks preset 2 and x = -2100 preset 1; with the 2424 line both
    // fall in the middle, where z beyond 3000 either way gives 3 and anything else 0. Option is 1
    // for preset 3, and for 1 and 2 only when the mode is nonzero.
    int preset = x > line ? 2 : x < -line ? 1 : (z > 3000 || z < -3000) ? 3 : 0;
    int option = ((preset == 1 || preset == 2) && r.mode) || preset == 3 ? 1 : 0;
    w->SetLightPreset(preset, option);
}

void CScriptCameraActor::OnTrackStop() {
    CScriptActor::OnTrackStop();
    CSetPlayWorld* w = SP_World();
    if (w->CameraMode(m_row) == 4) w->StopCamera(m_row);
}

// ---- Channel and segment players ----

CScriptChannelPlayer::CScriptChannelPlayer(int channel) : CControlChannelPlayer(SBK_MAXSLOTS), m_channel(channel) {
    m_tickClock.Init(9900, 330);
    m_displayClock.Init(9900, 330);
}

void CScriptChannelPlayer::ReadMotionHeader(SbkCursor& c) {
    m_header = c.U32();
    m_tickClock.Set(0);
    m_displayClock.Set(0);
    m_cached = 0;
    m_frameFlag = true;
}

void CScriptChannelPlayer::PlaceMotion(float* placement, int32_t& mode, int32_t value, CControlTrackPlayer** slots) {
    if (g_place) g_place(m_motion, placement, mode, value, slots);
    // Runs after the hook, so it shifts the hook's placement too. The move is away from the
    // centre, taking x = 2064 to 2424; an x of 0 goes to -360.
    if (SP_World()->International() && (m_header & 1)) placement[0] += placement[0] > 0 ? 360.0f : -360.0f;
}

void CScriptChannelPlayer::OnStop() {
    for (int door = 0; door < 6; door++) SP_World()->OperateDoor(door, 0, 1);
}

void CScriptChannelPlayer::OnFrame() {
    m_tickClock.Add(m_tickClock.Unit());
    m_displayClock.Set(m_tickClock.Now());
    m_frameFlag = false;
    m_cached = m_tickClock.Now();
}

void CScriptChannelPlayer::OnTrackStart(CControlTrackPlayer* object, const SbkPlayRecord&) {
    if (auto* a = dynamic_cast<CScriptActor*>(object)) {
        CControllerActor* l = a->GetMainLayer();
        // The layer keeps pointers into this player, so the player has to outlive the actor.
        l->m_pTickClock = &m_tickClock;
        l->m_pDisplayClock = &m_displayClock;
    }
}

int CScriptChannelPlayer::PickVariant(const uint8_t* track) {
    int n = SbkTrackVariants(track);
    if (!n) return -1;
    // The hook's answer is used as it stands, without a check against the number of variants.
    if (g_variant) return g_variant(track);
    return SEQ_Random() % n;
}

// Finds the actor that plays a track, by class and kind. Null means that none fits or that those
// it looks for are busy.
CControlTrackPlayer* CScriptChannelPlayer::CreateSlotObject(const float* placement, int32_t mode,
                                                           const SbkPlayRecord& r) {
    CScriptActorRegistry* reg = gScriptActors;
    if (!reg) return nullptr;
    int cls = SbkTrackClass(r.track), kind = SbkTrackKind(r.track);
    CSetPlayWorld* w = SP_World();
    switch (cls) {
    case SBK_CHARACTER: {
        // Kinds 4 to 8 index this table of type codes, so kind 7 looks for a free character whose
        // low four bits are 6.
        static const int codes[5] = {2, 3, 4, 6, 7};
        if (kind < 4 || kind > 8) return nullptr;
        for (CScriptPlayerActor* p : reg->players)
            if (!p->Playing() && (w->CharacterTypeCode(p->m_record) & 15) == codes[kind - 4]) return p;
        return nullptr;
    }
    case SBK_CAMERA:
        if (r.subValue == -1) return reg->cameras[0];
        w->SetInsetTag(r.subValue);
        return reg->cameras[1];
    case SBK_LIGHT:
        return kind <= 4 ? reg->lights[kind] : nullptr;
    case SBK_SCENE:
        if (kind == 0) return reg->scene[0];
        // A nonzero mode swaps the two ends: z of 0 or more picks object 1 normally and object 2
        // when the mode is set.
        if (kind == 1) return reg->scene[((placement[2] >= 0) != (mode != 0)) ? 1 : 2];
        if (kind == 2) {
            for (int i = 3; i <= 6; i++)
                if (!reg->scene[i]->Playing()) return reg->scene[i];
            return nullptr;
        }
        if (kind <= 5) {
            // Each of these kinds has a first object and a spare: kind 4 uses scene[8], or
            // scene[11] while that is playing.
            CScriptSceneActor* a = reg->scene[7 + kind - 3];
            return a->Playing() ? reg->scene[10 + kind - 3] : a;
        }
        return nullptr;
    case SBK_ARENA:
        for (CScriptArenaActor* a : reg->arena)
            if (!a->Playing()) return a;
        return nullptr;
    default:
        return nullptr;
    }
}

void CScriptSegmentPlayer::OnEvent(int a, int b, int c) {
    // Segment events belong to no character, so the sender left by a character layer is replaced.
    EVSetSender(0, nullptr);
    EVBroadcastFromSender(a, b, c);
}

void CScriptSegmentPlayer::OnCue(int value) {
    SP_World()->SetWipeCue(value);
}

void CScriptSegmentPlayer::OnKeyStart() {
    CSetPlayWorld* w = SP_World();
    for (int i = 0, n = w->CharacterCount(); i < n; i++) EVBroadcast(i, nullptr, 1, 0, 0);
    w->PlayWipeCue();
}

// ---- Registry ----

CScriptActorRegistry::CScriptActorRegistry(CControlSegmentBank* bank) {
    CSetPlayWorld* w = SP_World();
    // The channel players come first because the cameras and the segment player are given pointers
    // to them.
    channels[0] = new CScriptChannelPlayer(0);
    channels[1] = new CScriptChannelPlayer(1);
    int count = w->CharacterCount();
    for (int n = 0; n < count; n++) {
        players.push_back(new CScriptPlayerActor(n, w->CharacterTrajectory(n)));
        players.back()->m_index = n;
    }
    for (int i = 0; i < 2; i++) cameras[i] = new CScriptCameraActor(i, channels[i]);
    for (int i = 0; i < 5; i++) {
        lights[i] = new CScriptLightActor(w->Light(i), w->LightController(i));
        lights[i]->m_index = i;
    }
    for (int i = 0; i < 13; i++) {
        CTrajectory* t = nullptr;
        // The order of this array is what CreateSlotObject relies on: puck, two nets, four ice
        // spots, then two groups of three. A negative record leaves the trajectory null, and
        // PreTick then attaches nothing.
        if (i == 0) t = w->PuckRecord() >= 0 ? w->CharacterTrajectory(w->PuckRecord()) : nullptr;
        else if (i <= 2) t = w->NetRecord(i - 1) >= 0 ? w->CharacterTrajectory(w->NetRecord(i - 1)) : nullptr;
        else if (i <= 6) t = w->IceSpot(i - 3);
        else if (i <= 9) t = w->GroupObject(i - 7, 0);
        else t = w->GroupObject(i - 10, 1);
        scene[i] = new CScriptSceneActor(t, nullptr);
        scene[i]->m_index = i;
    }
    for (int i = 0; i < 4; i++) {
        arena[i] = new CScriptArenaActor(w->ArenaObject(i), nullptr);
        arena[i]->m_index = i;
    }
    CControlChannelPlayer* ch[2] = {channels[0], channels[1]};
    segment = new CScriptSegmentPlayer(bank, ch);
}

CScriptActorRegistry::~CScriptActorRegistry() {
    // Tracks still running let their objects go before the actors vanish.
    for (CScriptChannelPlayer* c : channels) c->Stop();
    for (CScriptPlayerActor* p : players) delete p;
    for (auto* a : cameras) delete a;
    for (auto* a : lights) delete a;
    for (auto* a : scene) delete a;
    for (auto* a : arena) delete a;
    delete segment;
    // Deleted last, since the layers' clock pointers, the cameras and the segment player all refer
    // to them.
    for (auto* c : channels) delete c;
}

void SPCreateActors(CControlSegmentBank* bank) {
    // A second call keeps the existing registry and ignores its bank.
    if (!gScriptActors) gScriptActors = new CScriptActorRegistry(bank);
}

void SPDestroyActors() {
    delete gScriptActors;
    gScriptActors = nullptr;
}
