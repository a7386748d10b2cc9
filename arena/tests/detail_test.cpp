// The render-detail registry: ranks of the match's eight registrations
// against ranks computed here, the levels' edges, the registry's limit, the
// view flags' switches and the player detail factor, the presets, and the
// forced-detail players.
#include "arena/render/debugout.h"
#include "arena/chars/charset.h"
#include "arena/render/detail.h"
#include "arena/render/device.h"
#include "arena/render/setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// One row per call of CDETAIL_Register, with the cost fields in that call's order: base, cpu,
// vram, ram, poly. MachineRatings is filled in another order (ram, cpu, vram, polypixel), so
// values must not be copied across by position. Bit 0 of flags marks a player detail; the level
// test reads it to tell which level governs the row.
struct Reg {
    const char* name;
    float base, cpu, vram, ram, poly;
    int flags;
};
// The match's registrations, in order.
const Reg kMatch[8] = {{"ParticleSystem", 0.08f, 0.1f, 0, 0.1f, 0.1f, 0},
                       {"Player Reflections", 0.2f, 0.15f, 0, 0, 0.3f, 1},
                       {"Player Shadows", 0.2f, 0.15f, 0, 0, 0.2f, 1},
                       {"Bench Players", 0.25f, 0.2f, 0, 0, 0.3f, 1},
                       {"Scratch Texture", 0.2f, 0, 0, 0, 0.2f, 0},
                       {"Crowd LOD", 0.2f, 0.2f, 0.1f, 0, 0.3f, 0},
                       {"Arena Reflections", 0.1f, 0.1f, 0, 0, 0.1f, 0},
                       {"Glass Texture", 0.1f, 0, 0, 0, 0.1f, 0}};

// The registry and the ratings are global, so each test starts from an empty registry and puts the
// ratings back. CDETAIL_Apply writes through the pointers given at registration, which here point
// into flags_.
class Details : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = gMachineRatings;
        CDETAIL_ClearForcedDetails(); // whatever players an earlier test's shots forced
        CDETAIL_Reset();
        gDetailLevels = DetailLevels{};
        // The lambda can do without a capture because debug_ is static. The text is cleared after
        // the sink is set, so a test sees only what its own calls print.
        RM_SetDebugSink([](const char* t) { debug_ += t; });
        debug_.clear();
    }
    // The reset drops the entries that point into flags_ before the fixture is destroyed.
    void TearDown() override {
        gMachineRatings = saved_;
        CDETAIL_ClearForcedDetails();
        CDETAIL_Reset();
        RM_SetDebugSink(nullptr);
    }
    // Row i of kMatch becomes entry i of the registry and switches flags_[i]; the tests rely on
    // this shared index.
    void register_match() {
        for (int i = 0; i < 8; ++i) {
            const Reg& r = kMatch[i];
            CDETAIL_Register(r.name, &flags_[i], r.base, r.cpu, r.vram, r.ram, r.poly, r.flags);
        }
    }
    MachineRatings saved_;
    // More than the 32 entries the registry holds, so the refused 33rd registration has a real
    // flag to point at.
    int flags_[40] = {};
    static inline std::string debug_;
};

// Ranks as the rule gives them: cost over the largest cost, spread evenly by
// the order of those values.
std::vector<int> expected_ranks(const MachineRatings& m) {
    // With every rating 1 the costs are the bases. Divided by 0.25 and scaled to 255 they give 82,
    // 204, 204, 255, 204, 204, 102, 102, so the order is 0, 6, 7, 1, 2, 4, 5, 3 and the ranks run
    // 32, 64, 96, 128, 159, 191, 223, 255 along it.
    std::vector<float> cost;
    for (const Reg& r : kMatch)
        cost.push_back(r.base + (1 - m.cpu) * r.cpu + (1 - m.ram) * r.ram + (1 - m.vram) * r.vram +
                       (1 - m.polypixel) * r.poly);
    float mx = *std::max_element(cost.begin(), cost.end());
    std::vector<int> first, order(8);
    for (float c : cost) first.push_back(int(std::lround(c / mx * 255)));
    for (int i = 0; i < 8; ++i) order[i] = i;
    // The sort compares the rounded 0-255 values, not the raw costs, so nearly equal costs count
    // as ties and keep their order of registration.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return first[a] < first[b]; });
    std::vector<int> rank(8);
    // k starts at 1, so the cheapest detail gets 32 and not 0; a level of 0 can therefore switch
    // off every detail.
    for (int k = 1; k <= 8; ++k) rank[order[k - 1]] = int(std::lround(k * 255.0f / 8));
    return rank;
}

TEST_F(Details, RanksOfTheMatchRegistrations) {
    const MachineRatings machines[] = {{1, 1, 1, 1}, {0, 0, 0, 0}, {0.3f, 0.9f, 0.5f, 0.1f}, {1, 0, 1, 0.25f}};
    for (const MachineRatings& m : machines) {
        gMachineRatings = m;
        // Without the reset, the second machine's eight rows would be added behind the first's,
        // and entries 0 to 7 would be the old ones.
        CDETAIL_Reset();
        register_match();
        CDETAIL_Apply();
        std::vector<int> want = expected_ranks(m), got;
        for (int i = 0; i < 8; ++i) got.push_back(CDETAIL_Entry(i)->rank);
        // Equal costs may take their consecutive ranks in either order.
        std::vector<int> ws = want, gs = got;
        // Sorted, the two lists must match exactly, whichever way ties were broken.
        std::sort(ws.begin(), ws.end());
        std::sort(gs.begin(), gs.end());
        EXPECT_EQ(gs, ws) << m.cpu;
        // Neighbouring ranks are 31 or 32 apart, so this lets an entry sit one place from the
        // expected one, but not two.
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(got[i], want[i], 32) << kMatch[i].name;
        // The most expensive detail is ranked 255, the cheapest 255 / 8.
        EXPECT_EQ(gs.back(), 255);
        EXPECT_EQ(gs.front(), 32);
    }
    // With every rating 1 the costs are the bases: bench players cost most.
    gMachineRatings = {1, 1, 1, 1};
    CDETAIL_Reset();
    register_match();
    CDETAIL_Apply();
    // 0.25 is the only largest base and 0.08 the only smallest, so ties can't disturb these two
    // ranks.
    EXPECT_EQ(CDETAIL_Entry(3)->rank, 255);
    EXPECT_EQ(CDETAIL_Entry(0)->rank, 32);
}

TEST_F(Details, LevelsAllAndNoneByKindAndPlayState) {
    gMachineRatings = {0.5f, 0.5f, 0.5f, 0.5f};
    register_match();
    // All four levels are equal, so the play state doesn't matter here. The top rank is 255 and
    // must be on at level 255, so a detail is on when its rank equals the level.
    gDetailLevels = {255, 255, 255, 255};
    CDETAIL_Apply();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(flags_[i], 1) << i;
    gDetailLevels = {0, 0, 0, 0};
    CDETAIL_Apply();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(flags_[i], 0) << i;
    // Off-play: player details follow "Offplay Player", the rest "Offplay Arena".
    gDetailLevels = {0, 255, 255, 0};
    // The levels stand in the order play player, off-play player, play arena, off-play arena. Off
    // play, {0, 255, 255, 0} turns on just the player details; in play it turns on just the
    // others. The preset has to come before CDETAIL_Apply, which reads the play state.
    CDETAIL_PresetOffPlay(0);
    CDETAIL_Apply();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(flags_[i], kMatch[i].flags & 1) << i;
    CDETAIL_PresetGameCamera(0);
    CDETAIL_Apply();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(flags_[i], 1 - (kMatch[i].flags & 1)) << i;
}

TEST_F(Details, TheThirtyThirdIsRefusedAndKeepsItsFlag) {
    for (int i = 0; i < 32; ++i) CDETAIL_Register("d", &flags_[i], 0.5f, 0, 0, 0, 0, 0);
    // CDETAIL_Apply writes 0 or 1, so a 7 that survives shows the refused flag was not touched.
    flags_[32] = 7;
    CDETAIL_Register("refused", &flags_[32], 0.5f, 0, 0, 0, 0, 0);
    EXPECT_EQ(CDETAIL_Count(), 32);
    // The whole text is compared, so the 32 accepted registrations must have printed nothing.
    EXPECT_EQ(debug_, "CDETAIL: Cannot register detail because maximum is reached.  Increase MAX_REGISTERED_DETAILS.\n");
    CDETAIL_Apply();
    EXPECT_EQ(flags_[32], 7);
    // Costs and weights are clamped at registration.
    CDETAIL_Reset();
    // Base 3, vram 2 and poly 9 come down to 1, and cpu -1 comes up to 0.
    CDETAIL_Register("big", &flags_[0], 3, -1, 2, 0.5f, 9, CDETAIL_UNRANKED);
    const CDetailEntry* e = CDETAIL_Entry(0);
    EXPECT_EQ(e->base, 1);
    EXPECT_EQ(e->cpu, 0);
    EXPECT_EQ(e->vram, 1);
    EXPECT_EQ(e->polypixel, 1);
}

// Each row also expects the other switches to be off, so applying a view must rewrite them all and
// not add to the last view's. Bits 5 and 7 both give the box boards, bits 9 and 12 the crowd's
// entries 0 and 3, and bit 13 works in reverse: set, it forbids the covers.
TEST_F(Details, ViewFlagsSetTheSwitchesAndThePlayerFactor) {
    struct Case {
        uint32_t flags;
        int scoreboard, roof, bench, box, tunnel, crowd0, crowd3, covers;
    } cases[] = {{0, 0, 0, 0, 0, 0, 0, 0, 1},
                 {1u << 0, 1, 0, 0, 0, 0, 0, 0, 1},
                 {1u << 1, 0, 1, 0, 0, 0, 0, 0, 1},
                 {1u << 4, 0, 0, 1, 0, 0, 0, 0, 1},
                 {1u << 5, 0, 0, 0, 1, 0, 0, 0, 1},
                 {1u << 7, 0, 0, 0, 1, 0, 0, 0, 1},
                 {1u << 6, 0, 0, 0, 0, 1, 0, 0, 1},
                 {1u << 9 | 1u << 12, 0, 0, 0, 0, 0, 1, 1, 1},
                 {1u << 13, 0, 0, 0, 0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        CDETAIL_SetViewFlags(1, c.flags);
        CDETAIL_ApplyViewFlags(1);
        const ViewSwitches& s = gViewSwitches;
        EXPECT_EQ(s.scoreboard, c.scoreboard) << c.flags;
        EXPECT_EQ(s.roof, c.roof) << c.flags;
        EXPECT_EQ(s.benchBoards, c.bench) << c.flags;
        EXPECT_EQ(s.boxBoards, c.box) << c.flags;
        EXPECT_EQ(s.tunnel, c.tunnel) << c.flags;
        EXPECT_EQ(s.crowd[0], c.crowd0) << c.flags;
        EXPECT_EQ(s.crowd[3], c.crowd3) << c.flags;
        EXPECT_EQ(s.coversAllowed, c.covers) << c.flags;
    }
    gMachineRatings = {0.2f, 0.4f, 0.6f, 0.8f}; // ram, cpu, vram, polypixel
    // 204 / 255 is 0.8 for players in play and 102 / 255 is 0.4 off play. The weighted ratings sum
    // to 0.24 + 0.06 + 0.03 + 0.18 = 0.51, so the factor is 0.408 in play and 0.204 off play.
    gDetailLevels = {204, 102, 0, 0};
    CDETAIL_PresetGameCamera(0);
    CDETAIL_ApplyViewFlags(0);
    EXPECT_NEAR(gPlayerDetailFactor, 0.8f * (0.3f * 0.8f + 0.1f * 0.6f + 0.15f * 0.2f + 0.45f * 0.4f), 1e-5);
    EXPECT_EQ(gCharacterSet.m_detailQuality, gPlayerDetailFactor); // the characters draw at it
    CDETAIL_PresetOffPlay(0);
    CDETAIL_ApplyViewFlags(0);
    EXPECT_NEAR(gPlayerDetailFactor, 0.4f * (0.3f * 0.8f + 0.1f * 0.6f + 0.15f * 0.2f + 0.45f * 0.4f), 1e-5);
    EXPECT_EQ(gCharacterSet.m_detailQuality, gPlayerDetailFactor);
    // The fixture doesn't save the character set's quality, so it is put back by hand for later
    // tests.
    gCharacterSet.m_detailQuality = 1.0f;
}

TEST_F(Details, PresetsSetFlagsAndRowZeroClearsTheForcedPlayers) {
    struct Case {
        void (*preset)(int);
        uint32_t flags;
        int onPlay;
    } cases[] = {{CDETAIL_PresetNone, 0, 0},         {CDETAIL_PresetGameCamera, 0, 1}, {CDETAIL_PresetOffPlay, 0, 0},
                 {CDETAIL_PresetFollowCamera, 0, 1}, {CDETAIL_PresetShotA, 3, 0},      {CDETAIL_PresetShotB, 2, 0}};
    for (const Case& c : cases) {
        // Both rows start with all sixteen low bits set, so a preset that only added its bits
        // would show.
        CDETAIL_SetViewFlags(0, 0xFFFF);
        CDETAIL_SetViewFlags(1, 0xFFFF);
        CDETAIL_ForcePlayerDetail(4, 0.5f);
        // Row 1 leaves the play state and the list alone.
        int before = CDETAIL_OnPlay();
        // Row 1 goes first: the row 0 call empties the forced list, which must still hold one
        // player here.
        c.preset(1);
        EXPECT_EQ(CDETAIL_GetViewFlags(1), c.flags);
        EXPECT_EQ(CDETAIL_OnPlay(), before);
        EXPECT_EQ(CDETAIL_ForcedCount(), 1);
        c.preset(0);
        EXPECT_EQ(CDETAIL_GetViewFlags(0), c.flags);
        EXPECT_EQ(CDETAIL_OnPlay(), c.onPlay);
        EXPECT_EQ(CDETAIL_ForcedCount(), 0);
        // -1 is the value of a figure whose detail is not forced.
        EXPECT_EQ(CHARSET_GetFigure(4)->forcedDetail, -1.0f);
    }
}

TEST_F(Details, TheTwentyFirstForcedPlayerIsAppliedNotListed) {
    // Players 0 to 20 are forced. The list takes the first 20, while the value still reaches
    // figure 20 directly.
    for (int i = 0; i < 21; ++i) CDETAIL_ForcePlayerDetail(i, 0.25f);
    EXPECT_EQ(CDETAIL_ForcedCount(), 20);
    EXPECT_EQ(CDETAIL_GetForcedPlayer(19), 19);
    // An index past the list's end or below zero gives -1, which can't be mistaken for a player.
    EXPECT_EQ(CDETAIL_GetForcedPlayer(20), -1);
    EXPECT_EQ(CDETAIL_GetForcedPlayer(-1), -1);
    EXPECT_EQ(CHARSET_GetFigure(20)->forcedDetail, 0.25f);
    // Saved and restored: the list comes back, the 21st stays automatic.
    CDETAIL_SaveForcedDetails();
    CDETAIL_ClearForcedDetails();
    EXPECT_EQ(CHARSET_GetFigure(3)->forcedDetail, -1.0f);
    CDETAIL_RestoreForcedDetails();
    EXPECT_EQ(CDETAIL_ForcedCount(), 20);
    EXPECT_EQ(CHARSET_GetFigure(3)->forcedDetail, 0.25f);
    EXPECT_EQ(CHARSET_GetFigure(20)->forcedDetail, -1.0f);
}

} // namespace
