#include "arena/objects/scriptworld.h"

#include "arena/camera/camman.h"
#include "arena/camera/camparm.h"
#include "arena/chars/charset.h"
#include "arena/crowd/benchfig.h"
#include "arena/icespot/icespot.h"
#include "arena/lights/lightrig.h"
#include "arena/objects/arenaobj.h"
#include "arena/objects/doors.h"
#include "arena/render/manager.h"
#include "arena/scene/arena.h"
#include "arena/trans/trans.h"
#include "engine/anim/banks.h"
#include "engine/anim/playback.h"
#include "engine/seq/actors.h"
#include "engine/seq/world.h"
#include "match/choreo/choreo.h"
#include "match/faceoff/faceoff.h"
#include "match/records/records.h"
#include "match/traj/traj.h"

#include <algorithm>
#include <cmath>

namespace {

// Character records 44 and 45 are the nets, 46 the puck: scene nodes with
// a controller but no character, animation or display mode.
bool IsObjectRecord(int n) {
    return n >= ACTOR_NET0 && n <= ACTOR_PUCK;
}

CCharacter* CharacterOf(int n) {
    if (n < 0 || IsObjectRecord(n) || n >= gCharacterSet.CharacterCount()) return nullptr;
    return gCharacterSet.Get(n);
}

Actor* ActorOf(int n) {
    return gActors && n >= 0 && n < ACTOR_COUNT ? &gActors[n] : nullptr;
}

AnimState** ChainOf(int n) {
    return IsObjectRecord(n) ? nullptr : CHOREO_ChainOf(n);
}

AnimState* HeadOf(int n) {
    AnimState** chain = ChainOf(n);
    return chain ? *chain : nullptr;
}

// Each frame of a scene's animation hands its root motion to the layer that
// started it: the ground-plane step turned by the frame's direction, the
// turn, and the frame's time.
void SceneAnimFrame(AnimState* s) {
    auto* layer = static_cast<CControlSegmentAnimPlayer*>(s->ownerObject);
    if (!layer) return;
    float root[3];
    ANGetRootOffset(s, root);
    const float direction = root[0] * (6.2831853f / 65536.0f);
    const float dx = root[2] * std::sin(direction), dz = root[2] * std::cos(direction);
    layer->OnAnimFrame(dx, dz, root[1], float(s->frameDuration), (s->flags & ANS_ENDED) != 0);
}

class ArenaScriptWorld : public CSetPlayWorld {
  public:
    // ---- Character records ----
    int CharacterCount() override { return gCharacterSet.Count(); }
    CTrajectory* CharacterTrajectory(int n) override {
        if (CTrajectory* node = ARENA_ObjectNode(n)) return node;
        CAIPlayer* f = CHARSET_GetFigure(n);
        return f ? &f->trajectory : nullptr;
    }
    int CharacterTypeCode(int n) override {
        CCharacter* c = CharacterOf(n);
        return c ? int(c->m_kind & 15) : -1;
    }
    int DisplayMode(int n) override { return IsObjectRecord(n) ? 0 : CHARSET_GetDisplayMode(n); }
    void SetDisplayMode(int n, int mode) override {
        if (!IsObjectRecord(n)) CHARSET_SetDisplayMode(n, mode);
    }
    float WidthScale(int n) override {
        CCharacter* c = CharacterOf(n);
        return c ? c->m_width : 1.0f;
    }
    void ApplyBodyScale(int n, float width, float height) override {
        if (CCharacter* c = CharacterOf(n)) c->ApplyBodyScale(width, height);
    }
    // A person's chain is his animation state, playing or not: a player off
    // the ice has nothing playing until a scene starts him.
    bool HasAnimState(int n) override { return ChainOf(n) != nullptr; }
    bool AnimOwnedBy(int n, const void* owner) override {
        AnimState* head = HeadOf(n);
        return head && owner && head->ownerObject == owner;
    }
    bool StartAnim(int n, const SeqAnimStart& r) override {
        AnimState** chain = ChainOf(n);
        if (!chain) return false;
        CAnimRequest q;
        q.animation = gAnimBanks.GetAnim(r.id);
        if (!q.animation.base) return false;
        if (!r.blend) ANFreeLayers(chain);
        q.ownerWord = uint32_t(n);
        q.ownerObject = r.owner;
        q.flags = uint16_t(r.type);
        q.startFrame = int16_t(r.startFrame);
        q.scale = r.scale;
        q.rate = r.rate;
        q.callback = SceneAnimFrame;
        q.type = int16_t(r.blend ? 1 : 0);
        q.blendFrames = int16_t(r.blendFrames);
        return ANStart(chain, q) != nullptr;
    }
    bool AnimBankIsG(uint32_t id) override {
        const CAnimBanks::Entry* bank = gAnimBanks.GetBank(int(id >> 16));
        return bank && bank->name[0] == 'G';
    }
    bool AnimRunning(int n) override {
        AnimState* head = HeadOf(n);
        return head && ((head->flags & ANS_LOOP) || int(head->frame) + 2 < head->animation.Frames());
    }
    bool AdvanceAnim(int n) override {
        AnimState** chain = ChainOf(n);
        if (!chain || !*chain) return false;
        ANAdvanceAnims(chain);
        return *chain != nullptr;
    }
    // The layer lets go: its frames no longer come back to it.
    void ClearAnimOwner(int n) override {
        AnimState* head = HeadOf(n);
        if (!head || head->callback != SceneAnimFrame) return;
        head->ownerObject = nullptr;
        head->callback = nullptr;
    }

    // ---- The match's actors ----
    bool HasActor(int n) override { return ActorOf(n) && ActorOf(n)->trajectory; }
    CController* ActorController(int n) override {
        Actor* a = ActorOf(n);
        return a ? a->trajectory : nullptr;
    }
    void ReturnToActor(int n) override {
        Actor* a = ActorOf(n);
        if (!a) return;
        CController* second = a->moveTrajectory ? static_cast<CController*>(a->moveTrajectory) : a->trajectory;
        if (CTrajectory* t = CharacterTrajectory(n); t && second) second->AttachTrajectory(t);
        CHOREO_ResetToStand(a);
    }
    void SetScripted(int n, bool on) override {
        if (Actor* a = ActorOf(n)) a->scripted = on ? 1 : 0;
    }
    void ActorPosition(int n, float* x, float* z) override {
        Actor* a = ActorOf(n);
        *x = a && a->trajectory ? a->trajectory->X() : 0.0f;
        *z = a && a->trajectory ? a->trajectory->Y() : 0.0f;
    }
    float ActorFacing(int n) override {
        Actor* a = ActorOf(n);
        return a && a->trajectory ? a->trajectory->m_facing.Get() : 0.0f;
    }
    int AttackDirection(int n) override { return ActorOf(n) ? ActorOf(n)->attackDir : 0; }
    int Side(int n) override { return ActorOf(n) ? ActorOf(n)->side : 0; }

    // ---- The faceoff ----
    void FaceoffSpot(float* x, float* z) override {
        *x = FACEOFF_GetSpotX();
        *z = FACEOFF_GetSpotY();
    }
    // FaceoffStored: the faceoff record keeps no stored point or angle here, so
    // the base answer (centre ice, heading 0) stands.

    // ---- Scene objects ----
    int PuckRecord() override { return ACTOR_PUCK; }
    int NetRecord(int end) override { return end == 0 || end == 1 ? ACTOR_NET0 + end : -1; }
    CController* PuckController() override { return ActorController(ACTOR_PUCK); }
    CController* NetController(int end) override {
        return end == 0 || end == 1 ? ActorController(ACTOR_NET0 + end) : nullptr;
    }
    CTrajectory* IceSpot(int n) override { return ICESPOT_GetTrajectory(n); }
    CTrajectory* GroupObject(int group, int i) override { return BENCHFIG_Trajectory(group, i); }

    // ---- Lights, cameras, the arena ----
    CTrajectory* Light(int n) override { return LIGHTRIG_GetLight(n); }
    CController* LightController(int n) override { return LIGHTRIG_GetController(n); }
    void SetLightPreset(int preset, int option) override { LIGHTRIG_SetPreset(preset, option); }
    CTrajectory* CameraTrajectory(int row) override { return CAMMAN_GetTrajectory(row); }
    void SetFreeCamera(int row) override { CAMMAN_SetFreeCamera(row); }
    void SetInsetTag(int tag) override { CAMMAN_SetInsetTag(tag); }
    int CameraMode(int row) override { return CAMMAN_GetSlot(row).mode; }
    void StopCamera(int row) override { CAMMAN_Stop(row); }
    void SetCameraSceneFlags(int row, uint32_t flags) override { CAMMAN_SetRowSceneFlags(row, flags); }
    CTrajectory* ArenaObject(int n) override { return ARENAOBJ_Get(n); }
    void OperateDoor(int door, int open, int time) override { ARENA_OperateDoor(door, open, time); }
    void SetPresentationMode(int on) override { ARENA_SetPresentationMode(on); }
    bool International() override { return gRinkHalfWidth == 2424; }
    void SetParameters(int kind, int index, const float* values, const float* rates, int count) override {
        if (kind == 0) ARENAOBJ_SetLamp(index, values, count);
        if (kind == 1) SetLightParameters(index, values, count);
        if (kind == 2) SetCameraParameters(index, values, rates, count);
    }

    // ---- Cut-scene cues: the pending screen transition ----
    void SetWipeCue(int value) override { TRANS_SetPending(value); }
    void PlayWipeCue() override { TRANS_StartPending(); }

  private:
    // A light's tint (red, green, blue) is added to its preset colour scaled
    // by the level: a move's starting values (no tint, level 1) leave the
    // light as its preset has it.
    static void SetLightParameters(int n, const float* values, int count) {
        CArenaLight* light = LIGHTRIG_GetLight(n);
        CLightController* own = LIGHTRIG_GetController(n);
        if (!light || !own || count < 4) return;
        float colour[4];
        own->PresetColour(colour);
        for (int k = 1; k < 4; k++) colour[k] = std::clamp(colour[k] * values[3] + values[k - 1], 0.0f, 1.0f);
        std::copy(colour, colour + 4, light->m_colour);
        std::copy(colour, colour + 4, light->m_renderColour);
    }
    // The free camera's lens functions: zoom, the three lens values and the
    // effect value, each its value now and its rate a tick.
    static void SetCameraParameters(int row, const float* values, const float* rates, int count) {
        CCameraTrajectory* t = CAMMAN_GetTrajectory(row);
        if (!t) return;
        for (int i = 0; i < 5 && i < count; i++) t->m_lens[i] = {values[i], rates[i]};
        t->Evaluate(0.0f);
    }
};
ArenaScriptWorld g_world;
bool g_bound = false;

} // namespace

void ARENA_BindScriptWorld() {
    SP_SetWorld(&g_world);
    g_bound = true;
}

void ARENA_UnbindScriptWorld() {
    if (g_bound && SP_World() == &g_world) SP_SetWorld(nullptr);
    g_bound = false;
}
