/*
 * Sizes and poses the collision hull of one skater or goalie from tables of constants. Build sets
 * the scales and the size of the primitive table, then fills it through BuildCapsules and AddBox,
 * so the scales and SetCount must come first. Update rewrites the same shapes in place from a
 * pose, asking Frame for the axes a box hangs on and PlaceExtra for the goalie's twelfth capsule.
 * A query stamps the hull with the current pass, and Update then leaves it alone for the rest of
 * that pass.
 */
#include "match/hull/bodyhull.h"

namespace {

// A trunk or limb capsule: from joint to joint, the start moved by `start`
// and the length changed by `grow` (both times the width scale), the radii
// at the two ends (times the size scale) for goalies in their gear and for
// skaters, and the kinds of the two ends.
struct CapsuleRow {
    int id;
    HullJoint from, to;
    float start, grow;
    float goalie[2], skater[2];
    int modes[2];
};

// A row's index is also its slot in the hull. Limbs run from the outer joint inward, so the first
// radius is the thinner one. Forearm, shin and belly end flat at a joint where the upper arm,
// thigh or chest starts with a sphere, which leaves one contact sphere there. Goalie radii exceed
// the skater's by 8 on the legs and 4 on the trunk.
constexpr CapsuleRow kCapsules[11] = {
    {HULL_LUPPERARM, HJ_LELBOW, HJ_LSHLDR, 0, 0, {13, 17}, {13, 17}, {2, 2}},
    {HULL_RUPPERARM, HJ_RELBOW, HJ_RSHLDR, 0, 0, {13, 17}, {13, 17}, {2, 2}},
    {HULL_LFOREARM, HJ_LWRIST, HJ_LELBOW, -10, 0, {9, 13}, {9, 13}, {2, 1}},
    {HULL_RFOREARM, HJ_RWRIST, HJ_RELBOW, -10, 0, {9, 13}, {9, 13}, {2, 1}},
    {HULL_LTHIGH, HJ_LKNEE, HJ_LHIP, 0, 0, {24, 29}, {16, 21}, {2, 2}},
    {HULL_RTHIGH, HJ_RKNEE, HJ_RHIP, 0, 0, {24, 29}, {16, 21}, {2, 2}},
    {HULL_LSHIN, HJ_LANKLE, HJ_LKNEE, -5, 0, {19, 24}, {11, 16}, {2, 1}},
    {HULL_RSHIN, HJ_RANKLE, HJ_RKNEE, -5, 0, {19, 24}, {11, 16}, {2, 1}},
    {HULL_BELLY, HJ_PELVIS, HJ_BACK, -10, 0, {28, 29}, {24, 25}, {2, 1}},
    {HULL_CHEST, HJ_BACK, HJ_NECK, 0, -10, {29, 30}, {25, 26}, {2, 2}},
    {HULL_HEAD, HJ_NECK, HJ_HEAD, 10, 14, {17, 18}, {17, 18}, {2, 2}},
};
// An index into kCapsules, not the part id, which is 0 for the head; it must follow the row if the
// table is reordered.
constexpr int HEAD_ROW = 10;
constexpr int STICKHAND_SLOT = 11;
constexpr float STICKHAND_RADII[2] = {19.411f, 20.0f};

// The stick-hand capsule's place in the stick hand's frame.
constexpr HullBoxRecord kStickHandRight = {{-9.803f, 8.823f, 20.588f}, {119.117f, -103.235f, 0}, {0, 0, 0}};
constexpr HullBoxRecord kStickHandLeft = {{7.843f, 10.784f, 23.529f}, {111.176f, 105.882f, 0}, {0, 0, 0}};

using Frame = int;
constexpr Frame OTHERHAND = CBodyHull::FRAME_OTHERHAND, STICKHAND = CBodyHull::FRAME_STICKHAND,
                LLEG = CBodyHull::FRAME_LLEG, RLEG = CBodyHull::FRAME_RLEG, STICK = CBodyHull::FRAME_STICK,
                LFOOT = CBodyHull::FRAME_LFOOT, RFOOT = CBodyHull::FRAME_RFOOT;

struct BoxRow {
    int slot, id;
    Frame frame;
    HullBoxRecord record;
};

// The goalie's blocker and glove by stick hand (right-handed first).
constexpr BoxRow kGoalieHands[2][2] = {
    {{12, HULL_OTHERHAND, OTHERHAND, {{-13.7254f, -0.9803f, 4.9019f}, {3.2352f, 0, -17.2549f}, {4.1176f, 17.0588f, 32.9411f}}},
     {13, HULL_STICKHAND, STICKHAND, {{-5.882f, 0, 1.96f}, {0, 15.882f, 5.294f}, {5.882f, 17.647f, 25.882f}}}},
    {{12, HULL_OTHERHAND, OTHERHAND, {{12.7451f, 1.9607f, -1.9607f}, {4.3137f, 0, 15.098f}, {4.1176f, 17.0588f, 32.9411f}}},
     {13, HULL_STICKHAND, STICKHAND, {{6.862f, 1.96f, 0}, {-2.647f, -13.235f, -5.294f}, {5.882f, 17.647f, 25.882f}}}},
};

// His pads, the wide paddle of his stick and his skates.
constexpr BoxRow kGoalieBoxes[7] = {
    {14, HULL_LPAD, LLEG, {{-6.8627f, -5.8823f, 11.764f}, {4.3137f, 0, 0}, {27.45f, 19.1176f, 47.549f}}},
    {15, HULL_RPAD, RLEG, {{5.882f, -10.784f, 11.765f}, {4.313f, 0, 0}, {27.45f, 19.1176f, 47.549f}}},
    {16, HULL_STICK0, STICK, {{-1.9607f, 176.47f, 0}, {0, 0, 0}, {2.5f, 68.6274f, 4.901f}}},
    {17, HULL_STICK1, STICK, {{-1.9607f, 63.7254f, 0}, {0, 0, 0}, {2.5f, 56.862f, 10.784f}}},
    {18, HULL_STICK2, STICK, {{-0.98f, 0, 21.5686f}, {21.1764f, 0, 0}, {2.5f, 9.8039f, 32.3594f}}},
    {19, HULL_LSKATE, LFOOT, {{-2.9411f, -19.6078f, 0}, {-47.647f, -10.5882f, 60.8823f}, {23.5294f, 17.647f, 10.0f}}},
    {20, HULL_RSKATE, RFOOT, {{2.9411f, -19.6078f, 0}, {-47.647f, 10.5882f, -60.8823f}, {23.5294f, 17.647f, 10.0f}}},
};

// A skater's stick and skates.
constexpr BoxRow kSkaterBoxes[4] = {
    {11, HULL_STICK0, STICK, {{0, -4.9019f, 17.647f}, {-52.9411f, 0, 0}, {1.1764f, 21.7647f, 5.8823f}}},
    {12, HULL_STICK2, STICK, {{0, 112.7451f, 0}, {0, 0, 0}, {1.1764f, 109.0f, 2.9441f}}},
    {13, HULL_LSKATE, LFOOT, {{-4.9019f, -19.6078f, -3.9215f}, {-37.0588f, -2.647f, -26.4705f}, {8.8235f, 24.1176f, 10.5882f}}},
    {14, HULL_RSKATE, RFOOT, {{4.9019f, -19.6078f, -3.9215f}, {-37.0588f, 2.647f, 26.4705f}, {8.8235f, 24.1176f, 10.5882f}}},
};

// A bone's frame: its axes, with the origin at a joint.
CMatrix4 bone_frame(const CMatrix3& r, const CVector3& at) {
    // The origin sits in the fourth row, so points multiply as row vectors and
    // local.Multiply(frame) applies the local transform first.
    return CMatrix4(r.m[0], r.m[1], r.m[2], 0, r.m[3], r.m[4], r.m[5], 0, r.m[6], r.m[7], r.m[8], 0, at.x, at.y,
                    at.z, 1);
}

} // namespace

// Width 1 and height 1 give 0.25 x 0.28 + 0.99 = 1.06; a height of 0.75 gives 0.99 of the width.
float HULL_HeightFactor(float width, float height) {
    return width * ((height - 0.75f) * 0.28f + 0.99f);
}

const CGeomCapsule* CBodyHull::Capsule(int slot) const {
    return slot >= 0 && slot < m_capsuleCount ? &m_capsules[slot] : nullptr;
}

// Boxes are stored from index 0 whatever their slot, so the slot has to be searched for: the
// goalie's slot 12 is m_boxes[0].
const CGeomBox* CBodyHull::Box(int slot) const {
    for (int i = 0; i < m_boxCount; ++i)
        if (m_boxSlots[i].slot == slot) return &m_boxes[i];
    return nullptr;
}

// SetPrimitive ignores a slot outside the table, so SetCount must have run. The table keeps
// pointers into this object's own arrays, which hold because a hull can't be copied. Zeroing the
// box count lets Build run again.
void CBodyHull::BuildCapsules() {
    m_capsuleCount = 11;
    for (int i = 0; i < 11; ++i) {
        m_capsuleEntries[i] = {kCapsules[i].id, &m_capsules[i]};
        SetPrimitive(&m_capsuleEntries[i], i);
    }
    m_boxCount = 0;
}

// Reads m_width, so the scale must be set. The arrays hold nine boxes, which the goalie's two hand
// boxes and seven others fill exactly; another row needs a larger BOXES.
void CBodyHull::AddBox(int slot, int id, int frame, const HullBoxRecord& record) {
    BoxSlot& b = m_boxSlots[m_boxCount];
    b.slot = slot, b.id = id, b.frame = frame, b.record = record;
    // The transforms are worked out once; only the frames move.
    b.local = BoxTransform(record, m_width);
    b.half = CVector3(record.half[0], record.half[1], record.half[2]) * m_width;
    m_boxes[m_boxCount] = CGeomBox(b.local, b.half);
    m_boxEntries[m_boxCount] = {id, &m_boxes[m_boxCount]};
    SetPrimitive(&m_boxEntries[m_boxCount], slot);
    ++m_boxCount;
}

CMatrix4 CBodyHull::Frame(int kind, const HullPose& pose) const {
    const bool left = m_body.leftHanded;
    switch (kind) {
    case FRAME_OTHERHAND:
        return left ? bone_frame(pose.bone[HB_RHAND], pose.joint[HJ_RWRIST])
                    : bone_frame(pose.bone[HB_LHAND], pose.joint[HJ_LWRIST]);
    case FRAME_STICKHAND:
        return left ? bone_frame(pose.bone[HB_LHAND], pose.joint[HJ_LWRIST])
                    : bone_frame(pose.bone[HB_RHAND], pose.joint[HJ_RWRIST]);
    case FRAME_LLEG:
        return JointFrame(pose.joint[HJ_LHIP], pose.joint[HJ_LKNEE], pose.joint[HJ_LANKLE], pose.right * -1.0f);
    case FRAME_RLEG:
        return JointFrame(pose.joint[HJ_RHIP], pose.joint[HJ_RKNEE], pose.joint[HJ_RANKLE], pose.right * -1.0f);
    case FRAME_STICK:
        return JointFrameMirrored(pose.joint[HJ_STIKBUTT], pose.joint[HJ_STIKHEEL], pose.joint[HJ_STIKTIP],
                                  pose.right);
    case FRAME_LFOOT:
        return bone_frame(pose.bone[HB_LFOOT], pose.joint[HJ_LANKLE]);
    default:
        return bone_frame(pose.bone[HB_RFOOT], pose.joint[HJ_RANKLE]);
    }
}

void CBodyHull::Update(const HullPose& pose) {
    if (m_stamp == HULL_CurrentPass()) return;
    const float s = m_width, h = m_size, b = m_bias;
    const CVector4 zero(0, 0, 0, 0);
    for (int i = 0; i < 11; ++i) {
        const CapsuleRow& row = kCapsules[i];
        CGeomCapsule& c = m_capsules[i];
        // Offsets scale with the width but radii with m_size, which for a goalie also follows the
        // height: at width and height 1 the knee end of his thigh is 24 x 1.06 = 25.44 plus the
        // bias.
        SetCapsuleExtended(c, pose.joint[row.from], pose.joint[row.to], row.start * s, row.grow * s);
        const float* r = m_goalie ? row.goalie : row.skater;
        // The head's far end takes the bias twice: with a bias of 3 it grows by 6 and the neck end
        // by 3.
        SetRadii(c, r[0] * h + b, r[1] * h + (i == HEAD_ROW ? 2.0f * b : b), row.modes[0], row.modes[1]);
        c.Translate(zero);
    }
    PlaceExtra(pose);
    for (int i = 0; i < m_boxCount; ++i) {
        BoxSlot& slot = m_boxSlots[i];
        // Starting from the stored local transform each time keeps one pose from piling up on the
        // last.
        m_boxes[i].m_local = slot.local.Multiply(Frame(slot.frame, pose));
        m_boxes[i].m_half = slot.half;
        m_boxes[i].Translate(zero);
    }
}

void CGoalieHull::Build(const HullBody& body) {
    m_goalie = true;
    m_body = body;
    m_width = body.width;
    m_size = HULL_HeightFactor(body.width, body.height);
    m_stamp = ~0u;
    SetCount(21);
    BuildCapsules();
    // BuildCapsules has just set the count to 11, so raising it to 12 must come after it;
    // otherwise Capsule(11) would return null.
    m_capsuleCount = CAPSULES;
    m_capsuleEntries[STICKHAND_SLOT] = {HULL_STICKHAND, &m_capsules[STICKHAND_SLOT]};
    SetPrimitive(&m_capsuleEntries[STICKHAND_SLOT], STICKHAND_SLOT);
    const int hand = body.leftHanded ? 1 : 0;
    for (const BoxRow& r : kGoalieHands[hand]) AddBox(r.slot, r.id, r.frame, r.record);
    for (const BoxRow& r : kGoalieBoxes) AddBox(r.slot, r.id, r.frame, r.record);
    m_stickHand = BoxTransform(body.leftHanded ? kStickHandLeft : kStickHandRight, m_width);
}

void CGoalieHull::PlaceExtra(const HullPose& pose) {
    const CMatrix4 f = m_stickHand.Multiply(Frame(FRAME_STICKHAND, pose));
    const CVector3 at = f.Row3(3);
    CGeomCapsule& c = m_capsules[STICKHAND_SLOT];
    // The second point lies one unit z axis from the first, so the capsule is 1 unit long at any
    // scale and its shape comes almost wholly from the radii.
    SetCapsule(c, at, at + f.Row3(2));
    SetRadii(c, STICKHAND_RADII[0] * m_size + m_bias, STICKHAND_RADII[1] * m_size + m_bias, 2, 1);
    c.Translate(CVector4(0, 0, 0, 0));
}

void CSkaterHull::Build(const HullBody& body) {
    m_goalie = false;
    m_body = body;
    m_width = m_size = body.width;
    m_stamp = ~0u;
    // Eleven capsules and four boxes; slot 11 is a stick box here but a capsule on a goalie.
    SetCount(15);
    BuildCapsules();
    for (const BoxRow& r : kSkaterBoxes) AddBox(r.slot, r.id, r.frame, r.record);
}
