// The skater's and the goalie's collision hulls: capsules along the limbs
// and trunk, oriented boxes on the stick and skates and, for the goalie, on
// his blocker, glove and pads. Build sizes them from body-proportion
// constants scaled by the character's width (and, for goalies, height);
// Update places them on a pose of the bones.
#pragma once
#include "match/hull/hull.h"

// The joints a hull follows.
enum HullJoint : int {
    HJ_LSHLDR, HJ_RSHLDR, HJ_LELBOW, HJ_RELBOW, HJ_LWRIST, HJ_RWRIST, HJ_LHIP, HJ_RHIP, HJ_LKNEE, HJ_RKNEE,
    HJ_LANKLE, HJ_RANKLE, HJ_PELVIS, HJ_BACK, HJ_NECK, HJ_HEAD, HJ_STIKBUTT, HJ_STIKHEEL, HJ_STIKTIP,
    HJ_COUNT
};
// The bones whose turn places a box.
enum HullBone : int { HB_LHAND, HB_RHAND, HB_LFOOT, HB_RFOOT, HB_COUNT };

// A pose of the bones in the world: joint positions, the bones' unit axes
// (rows), and the figure's right-hand side (for the frame of a limb held
// perfectly straight).
struct HullPose {
    CVector3 joint[HJ_COUNT];
    CMatrix3 bone[HB_COUNT];
    CVector3 right{1, 0, 0};
};

// What a hull is built from: the character's width scale, its height (the
// goalie's size follows it) and the stick hand.
struct HullBody {
    float width = 1.0f;
    float height = 1.0f;
    bool leftHanded = false;
};

// The body-scale height factor of a character: width x ((height - 0.75) x
// 0.28 + 0.99).
float HULL_HeightFactor(float width, float height);

// The base of the two: the eleven trunk and limb capsules and the boxes.
class CBodyHull : public CHullSet {
  public:
    virtual void Build(const HullBody& body) = 0;
    // Places every primitive on the pose; nothing while the stamp is the
    // current pass.
    void Update(const HullPose& pose);
    bool Goalie() const { return m_goalie; }
    bool LeftHanded() const { return m_body.leftHanded; }
    const HullBody& Body() const { return m_body; }
    // The capsule of a slot (0-11) and the box of a box slot, null when the
    // hull has none there.
    const CGeomCapsule* Capsule(int slot) const;
    const CGeomBox* Box(int slot) const;

  protected:
    struct BoxSlot {
        int slot;
        int id;
        int frame; // how the frame is found (below)
        HullBoxRecord record;
        CMatrix4 local;
        CVector3 half;
    };
    void BuildCapsules();
    void AddBox(int slot, int id, int frame, const HullBoxRecord& record);
    virtual void PlaceExtra(const HullPose&) {}
    CMatrix4 Frame(int kind, const HullPose& pose) const;

    bool m_goalie = false;
    HullBody m_body;
    static constexpr int CAPSULES = 12;
    CGeomCapsule m_capsules[CAPSULES];
    HullPrimitive m_capsuleEntries[CAPSULES];
    int m_capsuleCount = 0;
    static constexpr int BOXES = 9;
    CGeomBox m_boxes[BOXES];
    HullPrimitive m_boxEntries[BOXES];
    BoxSlot m_boxSlots[BOXES];
    int m_boxCount = 0;

  public:
    // Box frames.
    enum : int { FRAME_OTHERHAND, FRAME_STICKHAND, FRAME_LLEG, FRAME_RLEG, FRAME_STICK, FRAME_LFOOT, FRAME_RFOOT };
};

// A skater: 15 slots, capsules 0-10 and boxes 11-14 (his stick and skates).
class CSkaterHull : public CBodyHull {
  public:
    void Build(const HullBody& body) override;
};

// A goalie in his gear: 21 slots, capsules 0-10, the glove of the stick
// hand 11, boxes 12-20 (blocker and glove, pads, the stick's paddle and
// blade, the skates).
class CGoalieHull : public CBodyHull {
  public:
    void Build(const HullBody& body) override;

  private:
    void PlaceExtra(const HullPose& pose) override;
    CMatrix4 m_stickHand; // the stick-hand capsule's fixed transform
};
