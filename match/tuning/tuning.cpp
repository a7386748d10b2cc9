/*
 * Turns packed 4-bit sliders into the numbers the simulation reads, then answers for one side at a
 * time. TUNING_Build unpacks the option words through the constant tables into a record. The
 * getters read the shared g_tuning, so it must be filled through TUNING_Get() before their results
 * mean anything. Most of them pass a user/computer pair through TUNING_PairValue, which picks by
 * the user counts of both sides; some then scale the result by a base value. Those counts live
 * apart from the record and are read again on each call.
 */
#include "match/tuning/tuning.h"

#include "match/state/state.h"
#include "shell/league/setup.h"

#include <cstring>

namespace {

TuningRecord g_tuning;
int g_side_users[2];

// A 4-bit slider at bit lo of a word.
unsigned slider(uint32_t word, int lo) {
    // With lo 8, the word 0x0300 gives 3.
    return (word >> lo) & 0xFu;
}

// An 8-entry table: slider values 8-15 read the last entry.
template <typename T>
T pick8(const T (&table)[8], uint32_t word, int lo) {
    unsigned i = slider(word, lo);
    // Four bits can reach 15, so without the cap the index would run past the eight entries.
    return table[i > 7 ? 7 : i];
}

// No cap is needed here: a 4-bit index covers the 16 entries exactly.
template <typename T>
T pick16(const T (&table)[16], uint32_t word, int lo) {
    return table[slider(word, lo)];
}

// The two halves come from separate fields, often in different words, and each is capped on its
// own.
template <typename T>
TuningPair<T> pair8(const T (&table)[8], uint32_t userWord, int userLo, uint32_t cpuWord, int cpuLo) {
    return {pick8(table, userWord, userLo), pick8(table, cpuWord, cpuLo)};
}

constexpr int32_t kChanceBase[8] = {4, 6, 8, 10, 20, 30, 40, 50};
// Values 0-3 are negative, so a product built on this scale can be negative too. Entries 8-15 are
// reachable because this table is read through pick16.
constexpr int32_t kCheckScale[16] = {-50, -35, -20, -5, 5, 20, 35, 50, 91, 89, 87, 85, 83, 81, 79, 77};
constexpr int32_t kPhysical[16] = {91, 89, 87, 85, 83, 81, 79, 77, 20, 60, 100, 150, 200, 250, 350, 500};
constexpr int32_t kMoveScaleA[8] = {20, 60, 100, 150, 200, 250, 350, 500};
constexpr float kPuckFriction[8] = {0.1f, 0.3f, 0.7f, 1.0f, 2.0f, 3.0f, 5.0f, 7.0f};
constexpr float kPassStrength[8] = {75, 90, 115, 121, 125, 130, 140, 150};
constexpr float kMoveScaleB[8] = {3.0f, 2.5f, 2.0f, 1.5f, 1.25f, 1.0f, 0.75f, 0.25f};
constexpr int32_t kLineChange[8] = {200, 75, 70, 60, 30, 20, 10, 5};
constexpr float kRestitution[8] = {0.05f, 0.1f, 0.25f, 0.3f, 0.45f, 0.6f, 0.75f, 0.95f};
constexpr float kPuckA[8] = {0.025f, 0.075f, 0.1f, 0.13f, 0.2f, 0.35f, 0.5f, 0.65f};
constexpr float kPuckB[8] = {0.7f, 0.8f, 0.9f, 0.93f, 0.945f, 0.96f, 0.975f, 0.99f};
constexpr int32_t kPuckC[8] = {0, 50, 75, 100, 125, 150, 175, 200};
constexpr float kPuckD[8] = {0.25f, 0.5f, 0.75f, 1.0f, 1.4f, 1.8f, 2.2f, 2.6f};
constexpr int32_t kEnergyA[8] = {30, 50, 60, 70, 80, 100, 120, 150};
constexpr int32_t kEnergyB[8] = {10, 25, 40, 55, 63, 85, 100, 115};
constexpr int32_t kCheckChanceBase[8] = {0, 10, 14, 30, 57, 71, 85, 100};
constexpr float kMaxSpeed[8] = {40, 50, 65, 72.5f, 75, 87.5f, 90, 95};
constexpr float kSkate[8] = {1.1f, 1.175f, 1.25f, 1.3f, 1.45f, 1.5f, 1.55f, 1.75f};
constexpr int32_t kPuckFactorBase[8] = {0, 25, 55, 65, 85, 90, 100, 110};
constexpr int32_t kAimSlider[8] = {0, 14, 28, 42, 57, 71, 100, 200};
constexpr int32_t kRoleSlider[8] = {0, 14, 28, 42, 57, 71, 85, 100};
constexpr float kBoard[8] = {0.33f, 0.66f, 1.0f, 1.25f, 1.3f, 2.0f, 5.0f, 100.0f};
// Value 8 is the neutral setting, 1.0; each step changes the factor by 0.05.
constexpr float kSide[16] = {0.6f, 0.65f, 0.7f, 0.75f, 0.8f, 0.85f, 0.9f, 0.95f,
                             1.0f, 1.05f, 1.1f, 1.15f, 1.2f, 1.25f, 1.3f, 1.35f};
// With a flat table the slider has no effect: whatever its value, the field reads 100. The other
// flat tables below work the same way.
constexpr int32_t kAll100[8] = {100, 100, 100, 100, 100, 100, 100, 100};
constexpr float kAllQuarter[8] = {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f};
constexpr float kCheckFactor[8] = {0.35f, 0.5f, 0.65f, 0.8f, 1.0f, 1.1f, 1.2f, 1.3f};
constexpr int32_t kMovePair[8] = {20, 40, 60, 80, 100, 120, 140, 160};
constexpr float kCheckChanceFactor[8] = {0.05f, 0.3f, 0.5f, 0.7f, 0.9f, 1.1f, 1.3f, 1.5f};
constexpr int32_t kTeamPairB[8] = {25, 35, 55, 70, 85, 92, 100, 120};
constexpr int32_t kAllZero[8] = {0, 0, 0, 0, 0, 0, 0, 0};
constexpr float kPuckFactor[8] = {0, 0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f};
constexpr int32_t kAll900[8] = {900, 900, 900, 900, 900, 900, 900, 900};
constexpr int32_t kAimPair[8] = {40, 60, 80, 95, 100, 120, 140, 160};
constexpr float kSpeedFactor[8] = {0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f, 1.3f};

} // namespace

// Some fields share a slider, so moving one slider can change several numbers together. Neither w
// nor c is range-checked; they must hold six and two words.
void TUNING_Build(TuningRecord* t, const uint32_t w[6], const uint32_t c[2]) {
    std::memset(t, 0, sizeof *t);
    t->chanceBase = pick8(kChanceBase, w[0], 8);
    t->chanceBase5 = t->chanceBase + 5;
    t->chanceBase10 = t->chanceBase + 10;
    // The same four bits feed this field and the next two, but the third reads an 8-entry table.
    // Slider 9 gives 89, 60 and, capped to entry 7, 500.
    t->checkScale = pick16(kCheckScale, w[0], 28);
    t->physicalThreshold = pick16(kPhysical, w[0], 28);
    t->moveScaleA = pick8(kMoveScaleA, w[0], 28);
    t->puckFrictionScale = pick8(kPuckFriction, w[1], 24);
    t->passStrength = pick8(kPassStrength, w[1], 12);
    t->moveScaleB = pick8(kMoveScaleB, w[1], 0);
    t->lineChangeValue = pick8(kLineChange, w[0], 24);
    // One slider drives the restitution and both fields after it: value 3 gives 0.3, 0.13 and
    // 0.93.
    t->puckRestitution = pick8(kRestitution, w[1], 20);
    t->puckSliderA = pick8(kPuckA, w[1], 20);
    t->puckSliderB = pick8(kPuckB, w[1], 20);
    t->puckSliderC = pick8(kPuckC, w[1], 28);
    t->puckSliderD = pick8(kPuckD, w[2], 0);
    // Any non-zero slider value counts as on.
    t->passFlag = slider(w[0], 0) != 0 ? 1 : 0;
    t->energySliderA = pick8(kEnergyA, w[0], 16);
    t->energySliderB = pick8(kEnergyB, w[2], 8);
    t->checkChanceBase = pick8(kCheckChanceBase, w[0], 20);
    t->maxSpeedBase = pick8(kMaxSpeed, w[0], 4);
    t->skateSlider = pick8(kSkate, w[0], 12);
    t->puckFactorBase = pick8(kPuckFactorBase, w[1], 8);
    t->aimSlider = pick8(kAimSlider, w[1], 16);
    t->roleSlider = pick8(kRoleSlider, w[1], 4);
    t->puckOptionFlag = int32_t((w[5] >> 20) & 1);
    t->boardSlider = pick8(kBoard, w[2], 12);
    for (int s = 0; s < 2; ++s) {
        // Each side has its own control word: the lowest four bits scale skating, the next four
        // aiming.
        t->sideSkate[s] = pick16(kSide, c[s], 0);
        t->sideAim[s] = pick16(kSide, c[s], 4);
    }
    // These are raw 2-bit fields, 0-3, used without a table.
    t->passStyle = {int32_t((w[5] >> 16) & 3), int32_t((w[5] >> 18) & 3)};
    // From here the user fields climb four bits at a time from bit 16 of w[2], and the computer
    // fields do the same from bit 0 of w[4].
    t->puckPair = pair8(kAll100, w[2], 16, w[4], 0);
    t->teamPairA = pair8(kAllQuarter, w[2], 20, w[4], 4);
    t->checkFactor = pair8(kCheckFactor, w[2], 24, w[4], 8);
    t->movePair = pair8(kMovePair, w[2], 28, w[4], 12);
    t->checkChanceFactor = pair8(kCheckChanceFactor, w[3], 0, w[4], 16);
    t->teamPairB = pair8(kTeamPairB, w[3], 4, w[4], 20);
    t->momentumFactor = pair8(kAll100, w[3], 8, w[4], 24);
    t->tacticPair = pair8(kAllZero, w[3], 12, w[4], 28);
    t->linePair = pair8(kAllZero, w[3], 16, w[5], 0);
    t->puckFactor = pair8(kPuckFactor, w[3], 20, w[5], 4);
    t->rolePair = pair8(kAll900, w[3], 24, w[5], 8);
    t->aimPair = pair8(kAimPair, w[3], 28, w[5], 12);
    // Reads the same two sliders as aimPair, so the two move together: value 4 gives 100 there and
    // 1.0 here.
    t->speedFactor = pair8(kSpeedFactor, w[3], 28, w[5], 12);
}

void TUNING_BuildFromSetup(TuningRecord* t) {
    const GameSetupRecord& s = MATCH_SetupRecord();
    uint32_t w[6];
    // Copies 24 bytes starting at periods, so that stretch of the record must keep the bit layout
    // TUNING_Build expects.
    std::memcpy(w, s.periods, sizeof w); // the six option words (little-endian host)
    TUNING_Build(t, w, s.teamWords);
}

TuningRecord& TUNING_Get() {
    return g_tuning;
}

int USER_GetSideUserCount(int side) {
    // Any other side counts as having no users, which keeps the array index in range.
    return side == 0 || side == 1 ? g_side_users[side] : 0;
}

void USER_SetSideUserCount(int side, int count) {
    if (side == 0 || side == 1) g_side_users[side] = count;
}

void USER_RecountSideUsers() {
    const GameSetupRecord& s = MATCH_SetupRecord();
    for (int side = 0; side < 2; ++side) {
        int n = 0;
        // Slots 0-5 belong to side 0 and 6-11 to side 1; any non-zero byte counts as one user.
        for (int i = 0; i < 6; ++i) n += s.slotUsers[6 * side + i] ? 1 : 0;
        g_side_users[side] = n;
    }
}

int TUNING_Matchup(int side) {
    bool mine = USER_GetSideUserCount(side) > 0;
    bool theirs = USER_GetSideUserCount(1 - side) > 0;
    if (mine && !theirs) return 0;
    if (!mine && theirs) return 1;
    // Both flags are equal by now, so one of them tells "both" from "neither".
    return mine ? 2 : 3;
}

int32_t TUNING_PairValue(const TuningPair<int32_t>& p, int side) {
    switch (TUNING_Matchup(side)) {
    case 0: return p.user;
    case 1: return p.cpu;
    // Integer halving drops the fraction: 25 and 120 give 72.
    default: return (p.user + p.cpu) / 2;
    }
}

float TUNING_PairValue(const TuningPair<float>& p, int side) {
    switch (TUNING_Matchup(side)) {
    case 0: return p.user;
    case 1: return p.cpu;
    default: return (p.user + p.cpu) / 2.0f;
    }
}

int32_t TUNING_GetPuckPair(int side) { return TUNING_PairValue(g_tuning.puckPair, side); }
float TUNING_GetTeamPairA(int side) { return TUNING_PairValue(g_tuning.teamPairA, side); }
int32_t TUNING_GetMovePair(int side) { return TUNING_PairValue(g_tuning.movePair, side); }
int32_t TUNING_GetTeamPairB(int side) { return TUNING_PairValue(g_tuning.teamPairB, side); }
int32_t TUNING_GetMomentumFactor(int side) { return TUNING_PairValue(g_tuning.momentumFactor, side); }
int32_t TUNING_GetTacticPair(int side) { return TUNING_PairValue(g_tuning.tacticPair, side); }
int32_t TUNING_GetLinePair(int side) { return TUNING_PairValue(g_tuning.linePair, side); }
int32_t TUNING_GetRolePair(int side) { return TUNING_PairValue(g_tuning.rolePair, side); }

// The sign of checkScale carries through: a factor of 1.0 with a scale of -50 gives -50.
float TUNING_GetBodyCheckFactor(int side) {
    return TUNING_PairValue(g_tuning.checkFactor, side) * float(g_tuning.checkScale);
}
// A factor of 0.9 on a base of 57 gives 51.3.
float TUNING_GetCheckChance(int side) {
    return TUNING_PairValue(g_tuning.checkChanceFactor, side) * float(g_tuning.checkChanceBase);
}
float TUNING_GetPuckFactor(int side) {
    return TUNING_PairValue(g_tuning.puckFactor, side) * float(g_tuning.puckFactorBase);
}
float TUNING_GetSpeedFactor(int side) {
    return TUNING_PairValue(g_tuning.speedFactor, side) * g_tuning.maxSpeedBase;
}
int32_t TUNING_GetAimFactor(int side) {
    int s = side == 1 ? 1 : 0;
    // The pair rule picks the aim value, then the side's own factor scales it and the cast drops
    // the fraction: 95 times 0.85 is 80.75, returned as 80. A side other than 1 uses side 0's
    // factor.
    return int32_t(float(TUNING_PairValue(g_tuning.aimPair, side)) * g_tuning.sideAim[s]);
}
int32_t TUNING_GetPassStyle(int side) {
    // Unlike the pair rule this looks at the side's own users alone, so the result is one of the
    // stored styles and not a mean.
    return USER_GetSideUserCount(side) > 0 ? g_tuning.passStyle.user : g_tuning.passStyle.cpu;
}
