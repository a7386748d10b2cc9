// The builder's fight and bench animations as the match times them: each
// punch lands (the fist farthest out) on its hit frame, knock-downs end on
// the ice, and a bench player stands up from his seat; the off-play idles
// and the celebrations each move their own way.
#include "match/fight/fight.h"
#include "tools/mkdata/lib/characters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Gives the straight-line distance between two joints of one frame, or -1 when either joint cannot
// be found. A real distance is never negative, so -1 cannot be mistaken for a reach.
double joint_distance(const std::vector<int>& frame, const char* a, const char* b) {
    double pa[3], pb[3];
    if (!mkdata::frame_joint(frame, a, pa) || !mkdata::frame_joint(frame, b, pb)) return -1;
    return std::hypot(pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2]);
}

// The second coordinate is the height. A joint that is not found gives -1, which the comparisons
// below treat like any other number.
double joint_height(const std::vector<int>& frame, const char* name) {
    double p[3];
    return mkdata::frame_joint(frame, name, p) ? p[1] : -1;
}

// The banks are built on the first call and kept for the whole run, so the references the tests
// take into them stay valid.
const std::vector<mkdata::AnimBankDesc>& fight_banks() {
    static const std::vector<mkdata::AnimBankDesc> banks = mkdata::character_banks();
    return banks;
}

TEST(FightAnims, EachPunchLandsOnItsHitFrame) {
    const auto& punches = fight_banks()[0x09].anims;
    struct Row {
        int index, hitFrame;
        const char* wrist;
    };
    for (const Row& r : {Row{0x08, 5, "rwrist"}, Row{0x09, 4, "rwrist"}, Row{0x0A, 4, "lwrist"}, Row{0x0C, 8, "rwrist"}}) {
        SCOPED_TRACE(r.index);
        ASSERT_LT(size_t(r.index), punches.size());
        const auto& frames = punches[size_t(r.index)].frames;
        // At least two frames must follow the hit, leaving room for the arm to come back: a hit on
        // frame 5 needs 8 frames or more, numbered 0 to 7.
        ASSERT_GT(int(frames.size()), r.hitFrame + 2);
        int farthest = -1;
        double reach = -1;
        // The small margin keeps the first of several equally far frames, so rounding noise in a
        // held pose cannot move the hit later. A missing joint's -1 never beats the starting
        // reach, and farthest then stays -1.
        for (size_t f = 0; f < frames.size(); ++f)
            if (double d = joint_distance(frames[f], r.wrist, "neck"); d > reach + 1e-6) reach = d, farthest = int(f);
        EXPECT_EQ(farthest, r.hitFrame);
        // Back in the stance at the end.
        EXPECT_LT(joint_distance(frames.back(), r.wrist, "neck"), reach - 10);
    }
}

// The frames the fight waits for: each punch's hit event at its type's hit
// frame, each knock-down's thud at the frame of the punch that felled him.
TEST(FightAnims, PunchesAndKnockDownsCarryTheFightsFrameEvents) {
    // The builder and the match each define these event numbers; a mismatch stops the build here.
    static_assert(mkdata::FIGHT_HIT_EVENT == FIGHT_HIT_EVENT && mkdata::FIGHT_THUD_EVENT == FIGHT_THUD_EVENT);
    // An id holds the bank in its upper 16 bits and the animation's index in the lower 16:
    // 0x00090008 is animation 8 of bank 9. The first matching event's frame is returned, or -1 if
    // there is none.
    auto event_frame = [](int32_t id, int type) {
        const auto& anim = fight_banks()[size_t(id >> 16)].anims[size_t(id & 0xFFFF)];
        for (const auto& e : anim.events)
            if (e.channel == FIGHT_EVENT_CHANNEL && e.a == type) return int(e.frame);
        return -1;
    };
    for (int type = 1; type <= 4; ++type) {
        SCOPED_TRACE(type);
        const PunchType& p = FIGHT_Punch(type);
        EXPECT_EQ(event_frame(p.anim, FIGHT_HIT_EVENT), p.hitFrame);
        EXPECT_EQ(event_frame(p.downAnim, FIGHT_THUD_EVENT), p.knockDownSoundFrame);
        // Frames count from 0, so the thud's frame must be strictly below the frame count.
        EXPECT_LT(p.knockDownSoundFrame, int(fight_banks()[9].anims[size_t(p.downAnim & 0xFF)].frames.size()));
    }
    EXPECT_EQ(event_frame(FIGHT_STANCE_ANIM, FIGHT_HIT_EVENT), -1);
}

TEST(FightAnims, KnockDownsEndOnTheIceAndTheStanceLoops) {
    const auto& bank = fight_banks()[0x09].anims;
    for (int index : {0x07, 0x00, 0x0B}) {
        SCOPED_TRACE(index);
        const auto& frames = bank[size_t(index)].frames;
        EXPECT_LT(joint_height(frames.back(), "neck"), joint_height(frames.front(), "neck") - 40);
        EXPECT_TRUE(bank[size_t(index)].flags & 0x0020) << "held down";
    }
    EXPECT_TRUE(bank[0x05].flags & 0x0010) << "the stance loops";
    EXPECT_EQ(fight_banks()[0x07].anims.size(), 2u);
}

TEST(FightAnims, ABenchPlayerStandsUpAndTheDoorWalkReachesItsSeatingFrame) {
    const auto& up = fight_banks()[0x13].anims[0x39].frames;
    EXPECT_GT(joint_height(up.back(), "neck"), joint_height(up.front(), "neck") + 25);
    const auto& seated = fight_banks()[0x13].anims[0x5F].frames;
    // The seated pose and the first frame of standing up must agree in neck height, or the player
    // would jump when one follows the other.
    EXPECT_NEAR(joint_height(seated.front(), "neck"), joint_height(up.front(), "neck"), 2.0);
    // 51 frames are needed for frame 50 to exist.
    EXPECT_GE(fight_banks()[0x14].anims[0x27].frames.size(), 51u);
}

TEST(FightAnims, TheFiveIdlesLoopInPlaceEachItsOwnWay) {
    const auto& bank = fight_banks()[0x12].anims;
    const int idles[] = {0x11, 0x3B, 0x16, 0x3A, 0x31};
    const char* joints[] = {"head", "rwrist", "lwrist", "stiktip", "pelvis"};
    // Each idle's path of the joints, frame by frame.
    auto path = [&](int index) {
        std::vector<double> out;
        for (const auto& frame : bank[size_t(index)].frames)
            for (const char* j : joints) {
                double p[3] = {};
                mkdata::frame_joint(frame, j, p);
                out.insert(out.end(), p, p + 3);
            }
        return out;
    };
    for (int a : idles) {
        SCOPED_TRACE(a);
        ASSERT_LT(size_t(a), bank.size());
        EXPECT_TRUE(bank[size_t(a)].flags & 0x0010) << "loops until the match ends it";
        const auto pa = path(a);
        double moved = 0;
        // Compares each value with the same coordinate in frame 0, so the search starts at frame
        // 1. For example, i = 32 is the head's third coordinate in frame 2, and 32 % 15 = 2 finds
        // it in frame 0.
        for (size_t i = 15; i < pa.size(); ++i) moved = std::fmax(moved, std::fabs(pa[i] - pa[i % 15]));
        EXPECT_GT(moved, 8.0) << "something moves";
        for (int b : idles) {
            // Takes each pair once, from its smaller index, and never compares an idle with
            // itself.
            if (b <= a) continue;
            const auto pb = path(b);
            double apart = 0;
            // Idles may differ in length; only the frames both have are compared.
            for (size_t i = 0; i < pa.size() && i < pb.size(); ++i) apart = std::fmax(apart, std::fabs(pa[i] - pb[i]));
            EXPECT_GT(apart, 8.0) << "the same as " << b;
        }
    }
}

TEST(FightAnims, CelebrationsRaiseArmsPumpAFistOrLiftTheStick) {
    const auto& bank = fight_banks()[0x15].anims;
    const auto& arms = bank[0x20].frames;
    const auto& pump = bank[0x3A].frames;
    const auto& stick = bank[0x3E].frames;
    EXPECT_GT(joint_height(arms.back(), "rwrist"), joint_height(arms.back(), "head"));
    EXPECT_GT(joint_height(arms.back(), "lwrist"), joint_height(arms.back(), "head"));
    // The fist pump: the right fist goes up over the head twice, the left
    // stays low.
    int pumps = 0;
    bool up = false;
    for (const auto& f : pump) {
        const bool over = joint_height(f, "rwrist") > joint_height(f, "head");
        // Counts only the frames where the fist passes from below the head to above it, so a fist
        // held up for several frames is one pump: below, over, over, below, over counts 2.
        pumps += over && !up;
        up = over;
        EXPECT_LT(joint_height(f, "lwrist"), joint_height(f, "neck"));
    }
    EXPECT_EQ(pumps, 2);
    // The arms-up celebration serves as the measure here, so raised arms alone do not pass for a
    // lifted stick.
    EXPECT_GT(joint_height(stick.back(), "stiktip"), joint_height(arms.back(), "stiktip") + 40) << "the stick held high";
}

} // namespace
