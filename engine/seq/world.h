// What the set plays and script actors need of the match scene: character
// records and their animations, the match's actors, the cameras, lights,
// arena objects and the faceoff. The arena binds the match scene's world for
// a match (SP_SetWorld); this base class is the world with no scene loaded
// (tools, tests, and before the arena binds): it holds nothing, so a set play
// runs without moving anything.
#pragma once
#include <cstdint>

class CController;
class CTrajectory;

// A character animation request as the character layer builds it.
struct SeqAnimStart {
    uint32_t id = 0;        // bank << 16 | index
    int startFrame = 0;
    int blendFrames = 0;
    uint32_t type = 0;      // play letter | 0x8000 | 0x100, plus 1 mirrored
    float scale = 1.0f;
    float rate = 1.0f;
    bool blend = false;     // blend from the layer's own animation, else replace
    void* owner = nullptr;  // the layer; its frames come back through OnAnimFrame
};

class CSetPlayWorld {
  public:
    virtual ~CSetPlayWorld() = default;

    // ---- Character records (players, referee, officials, nets, puck) ----
    virtual int CharacterCount() { return 0; }
    virtual CTrajectory* CharacterTrajectory(int) { return nullptr; }
    virtual int CharacterTypeCode(int) { return 0; } // low 4 bits of the type byte
    virtual int DisplayMode(int) { return 0; }       // flag bits 2-3
    virtual void SetDisplayMode(int, int) {}
    virtual float WidthScale(int) { return 1.0f; }
    // Negative values restore the character's own scale.
    virtual void ApplyBodyScale(int, float, float) {}
    virtual bool HasAnimState(int) { return false; }
    virtual bool AnimOwnedBy(int, const void*) { return false; }
    // Starts the animation (freeing the layered states first when not
    // blending); false when the character has no animation state.
    virtual bool StartAnim(int, const SeqAnimStart&) { return false; }
    virtual bool AnimBankIsG(uint32_t) { return false; }
    // The animation loops, or its frame is more than 2 before its end.
    virtual bool AnimRunning(int) { return false; }
    // One animation step; false when the state went missing.
    virtual bool AdvanceAnim(int) { return true; }
    virtual void ClearAnimOwner(int) {}

    // ---- The match's actors (0-46) ----
    virtual bool HasActor(int) { return false; }
    virtual CController* ActorController(int) { return nullptr; }
    // The character's trajectory goes back to the actor's second controller
    // and the actor's default animation starts.
    virtual void ReturnToActor(int) {}
    virtual void SetScripted(int, bool) {}
    virtual void ActorPosition(int, float* x, float* z) { *x = 0, *z = 0; }
    virtual float ActorFacing(int) { return 0.0f; } // radians
    virtual int AttackDirection(int) { return 0; }
    virtual int Side(int) { return 0; }

    // ---- The faceoff ----
    virtual void FaceoffSpot(float* x, float* z) { *x = 0, *z = 0; }
    virtual void FaceoffStored(float* x, float* z, float* angle) { *x = 0, *z = 0, *angle = 0; }

    // ---- Scene objects ----
    virtual int PuckRecord() { return -1; }
    virtual int NetRecord(int) { return -1; }
    virtual CController* PuckController() { return nullptr; }
    virtual CController* NetController(int) { return nullptr; }
    virtual CTrajectory* IceSpot(int) { return nullptr; }
    // Object i (0, 1) of scene object group g (0-2).
    virtual CTrajectory* GroupObject(int, int) { return nullptr; }

    // ---- Lights, cameras, the arena ----
    virtual CTrajectory* Light(int) { return nullptr; }
    virtual CController* LightController(int) { return nullptr; }
    virtual void SetLightPreset(int, int) {}
    virtual CTrajectory* CameraTrajectory(int) { return nullptr; }
    virtual void SetFreeCamera(int) {}
    virtual void SetInsetTag(int) {}
    virtual int CameraMode(int) { return 0; } // the camera row's mode
    virtual void StopCamera(int) {}
    virtual void SetCameraSceneFlags(int, uint32_t) {}
    virtual CTrajectory* ArenaObject(int) { return nullptr; }
    virtual void OperateDoor(int, int, int) {}
    virtual void SetPresentationMode(int) {}
    virtual bool International() { return false; }
    // The added channels of an arena object (kind 0), light (1) or camera
    // (2) layer after a tick: values then rates, count each.
    virtual void SetParameters(int, int, const float*, const float*, int) {}

    // ---- Cut-scene cues ----
    virtual void SetWipeCue(int) {}
    virtual void PlayWipeCue() {}
};

// The world in use (never null: the empty world until one is set).
CSetPlayWorld* SP_World();
void SP_SetWorld(CSetPlayWorld* world); // null restores the empty world
