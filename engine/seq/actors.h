// The script actors: the game's side of the sequencer. One actor for every
// character record, two cameras, five arena lights, thirteen other scene
// objects and four animated arena objects; each plays tracks and owns one
// layer whose curve channels move its object, by taking the object's
// trajectory onto the layer's own controller for the length of a track.
// The registry also holds the two channel players and the segment player
// of the set-play layer.
#pragma once
#include "engine/seq/segplayer.h"
#include "engine/seq/world.h"
#include "engine/traj/trajectory.h"

#include <vector>

class CScriptActor;
class CScriptChannelPlayer;

// Hooks the set-play layer installs in the script channel players.
using SPPLACEHOOK = void (*)(const uint8_t* motion, float* placement, int32_t& mode, int32_t value,
                             CControlTrackPlayer** slots);
using SPVARIANTHOOK = int (*)(const uint8_t* track);
void SP_SetPlacementHook(SPPLACEHOOK hook);
void SP_SetVariantHook(SPVARIANTHOOK hook);

// ---- Layers ----

// Six curve channels (position x, y, z in rink units; angles about x, y, z
// in degrees) or, in the seven-channel form, position, an axis and an angle,
// plus the added channels of the arena, light and camera layers.
class CControllerActor : public CControlSegmentActor, public virtual CController {
  public:
    CControllerActor(CScriptActor* actor, int channels, bool seventh);
    // An object still attached is let go: it never points at a dead layer.
    ~CControllerActor() override;

    // Actor part.
    void Reset() override;
    int GetChannelCount() override { return m_count; }
    CControlChannel* GetChannel(int n) override;
    CControlCurveChannel* Curve(int n) { return static_cast<CControlCurveChannel*>(GetChannel(n)); }

    // Controller part.
    void AttachTrajectory(CTrajectory* t) override;
    void OnDetach() override { CController::SetActive(false); }
    void Integrate() override;
    void AdvanceTime() override;
    void Activate() override { CController::SetActive(true); }

    // The pose of the layer after this tick's velocity, in its base frame.
    CMatrix4 CurrentPose() const;

    CScriptActor* m_actor;
    bool m_moved = false;
    CVector4 m_position{0, 0, 0, 1}, m_velocity{0, 0, 0, 1};
    float m_rotation[3] = {}, m_angularVelocity[3] = {};
    float m_angle = 0, m_angleRate = 0;
    CMatrix4 m_base;
    bool m_attachPending = false;
    bool m_ended = false;
    // Added channels (from 7): value and rate, and their scale.
    float m_added[7] = {}, m_addedRate[7] = {};

  protected:
    bool BeginMove(SbkCursor& c) override;
    void OnMoveStop(int reason) override;
    void OnEvent(int a, int b, int value) override;
    void PreTick(bool outOfRange) override;
    void PostTick(bool outOfRange) override;
    virtual float AddedScale(int) const { return 1.0f; }
    virtual int ParameterKind() const { return -1; }
    int ParameterIndex() const;

  private:
    CQuaternion Orientation(const float* rotation, float angle) const;
    int m_count;
    CControlCurveChannel m_more[7];
};

// The character layer: starts the character's animations and feeds their
// root motion back into channels 0, 2 and 4.
class CControlSegmentAnimPlayer : public CControllerActor {
  public:
    explicit CControlSegmentAnimPlayer(CScriptActor* actor) : CControllerActor(actor, 6, false) {}
    void Reset() override;
    // One animation frame's root motion (heading in 65536 units a turn) and
    // time step; stateEnded: the state was flagged as freed.
    void OnAnimFrame(float dx, float dz, float heading, float timeStep, bool stateEnded);

    bool m_rootOff = false;
    int16_t m_headingAcc = 0;
    float m_dx = 0, m_dz = 0, m_heading = 0, m_ticks = 0;
    bool m_g = false;
    SeqAnimStart m_request;

  protected:
    bool BeginMove(SbkCursor& c) override;
    void OnMoveStop(int reason) override;
    void PreTick(bool outOfRange) override;
    void PostTick(bool outOfRange) override;

  private:
    void* SenderPosition();
};

class CArenaControllerActor : public CControllerActor {
  public:
    explicit CArenaControllerActor(CScriptActor* actor) : CControllerActor(actor, 14, true) {}

  protected:
    void OnMoveStop(int reason) override;
    float AddedScale(int n) const override;
    int ParameterKind() const override { return 0; }
};

class CLightControllerActor : public CControllerActor {
  public:
    explicit CLightControllerActor(CScriptActor* actor) : CControllerActor(actor, 11, true) {}

  protected:
    bool BeginMove(SbkCursor& c) override;
    float AddedScale(int n) const override { return n <= 9 ? 0.01f : 1.0f; }
    int ParameterKind() const override { return 1; }
};

class CCameraControllerActor : public CControllerActor {
  public:
    explicit CCameraControllerActor(CScriptActor* actor) : CControllerActor(actor, 12, true) {}

  protected:
    bool BeginMove(SbkCursor& c) override;
    float AddedScale(int n) const override { return n == 7 || n == 11 ? 0.01f : 1.0f; }
    int ParameterKind() const override { return 2; }
};

// ---- Actors ----

class CScriptActor : public CControlTrackPlayer {
  public:
    CScriptActor(CTrajectory* owner, CController* ownerController) : m_ownerData(owner), m_ownerController(ownerController) {}
    int GetLayerCount() override { return 1; }
    CControlMovePlayer* GetLayer(int) override { return GetMainLayer(); }
    virtual CControllerActor* GetMainLayer() = 0;

    CTrajectory* m_ownerData;
    CController* m_ownerController;
    bool m_placementPending = false;
    float m_placement[6] = {};
    float m_offset[6] = {};
    int32_t m_mode = 0;
    int m_index = 0; // within its kind

  protected:
    void OnPrepare() override;
    void OnTrackStart(const SbkPlayRecord& r, const uint8_t* variant) override;
    void OnMoveStart(CControlMovePlayer* layer) override;
    void OnTrackStop() override;
};

template <class Layer>
class CScriptActorOf : public CScriptActor {
  public:
    CScriptActorOf(CTrajectory* owner, CController* ownerController)
        : CScriptActor(owner, ownerController), m_layer(this) {}
    CControllerActor* GetMainLayer() override { return &m_layer; }
    Layer m_layer;
};

class CScriptPlayerActor : public CScriptActorOf<CControlSegmentAnimPlayer> {
  public:
    CScriptPlayerActor(int record, CTrajectory* owner) : CScriptActorOf(owner, nullptr), m_record(record) {}
    int m_record;
    uint32_t m_trackValue = 0;
    int m_savedDisplayMode = -1;
    bool m_driven = false; // a character animation was started on it

  protected:
    void ReadTrackHeader(SbkCursor& c) override;
    void OnTrackStart(const SbkPlayRecord& r, const uint8_t* variant) override;
    void OnTrackStop() override;
};

class CScriptCameraActor : public CScriptActorOf<CCameraControllerActor> {
  public:
    CScriptCameraActor(int row, CScriptChannelPlayer* channel);
    int m_row;
    CScriptChannelPlayer* m_channel;
    bool m_freeCamera = true, m_range = true;

  protected:
    void ReadTrackHeader(SbkCursor& c) override;
    void OnTrackStart(const SbkPlayRecord& r, const uint8_t* variant) override;
    void OnTrackStop() override;
};

using CScriptLightActor = CScriptActorOf<CLightControllerActor>;
using CScriptSceneActor = CScriptActorOf<CControllerActor>;
using CScriptArenaActor = CScriptActorOf<CArenaControllerActor>;

template <>
inline CScriptActorOf<CControllerActor>::CScriptActorOf(CTrajectory* owner, CController* ownerController)
    : CScriptActor(owner, ownerController), m_layer(this, 6, false) {}

// ---- Players ----

class CScriptChannelPlayer : public CControlChannelPlayer {
  public:
    explicit CScriptChannelPlayer(int channel);
    uint32_t m_header = 0;
    CHeldClock m_tickClock, m_displayClock;
    bool m_frameFlag = false;
    int m_cached = 0;
    int m_channel;

  protected:
    void ReadMotionHeader(SbkCursor& c) override;
    void PlaceMotion(float* placement, int32_t& mode, int32_t value, CControlTrackPlayer** slots) override;
    void OnStop() override;
    void OnFrame() override;
    void OnTrackStart(CControlTrackPlayer* object, const SbkPlayRecord& r) override;
    int PickVariant(const uint8_t* track) override;
    CControlTrackPlayer* CreateSlotObject(const float* placement, int32_t mode, const SbkPlayRecord& r) override;
};

class CScriptSegmentPlayer : public CControlSegmentPlayer {
  public:
    using CControlSegmentPlayer::CControlSegmentPlayer;

  protected:
    void OnEvent(int a, int b, int c) override;
    void OnCue(int value) override;
    void OnKeyStart() override;
};

class CScriptActorRegistry {
  public:
    explicit CScriptActorRegistry(CControlSegmentBank* bank);
    ~CScriptActorRegistry();
    CScriptActorRegistry(const CScriptActorRegistry&) = delete;
    CScriptActorRegistry& operator=(const CScriptActorRegistry&) = delete;

    std::vector<CScriptPlayerActor*> players;
    CScriptCameraActor* cameras[2] = {};
    CScriptLightActor* lights[5] = {};
    CScriptSceneActor* scene[13] = {};
    CScriptArenaActor* arena[4] = {};
    CScriptChannelPlayer* channels[2] = {};
    CScriptSegmentPlayer* segment = nullptr;
};

extern CScriptActorRegistry* gScriptActors;
void SPCreateActors(CControlSegmentBank* bank);
void SPDestroyActors();
