// The game-play tuning record: the sliders of the set-up's six option words
// and the two side control words, translated once at match set-up into the
// plain numbers the simulation reads. Many values come as a pair (one for
// sides played by users, one for sides played by the computer); the value a
// side reads depends on who plays it and who plays the other side.
#pragma once
#include <cstdint>

template <typename T>
struct TuningPair {
    T user;
    T cpu;
};

struct TuningRecord {
    int32_t chanceBase;
    int32_t chanceBase5;
    int32_t chanceBase10;
    int32_t checkScale;
    int32_t physicalThreshold;
    int32_t moveScaleA;
    float puckFrictionScale;
    float passStrength;
    float moveScaleB;
    int32_t lineChangeValue;
    float puckRestitution;
    float puckSliderA;
    float puckSliderB;
    int32_t puckSliderC;
    float puckSliderD;
    int32_t passFlag;
    int32_t energySliderA;
    int32_t energySliderB;
    int32_t checkChanceBase;
    float maxSpeedBase;
    float skateSlider;
    int32_t puckFactorBase;
    int32_t aimSlider;
    int32_t roleSlider;
    int32_t puckOptionFlag;
    float boardSlider;
    float sideSkate[2];
    float sideAim[2];
    TuningPair<int32_t> passStyle;
    TuningPair<int32_t> puckPair;
    TuningPair<float> teamPairA;
    TuningPair<float> checkFactor;
    TuningPair<int32_t> movePair;
    TuningPair<float> checkChanceFactor;
    TuningPair<int32_t> teamPairB;
    TuningPair<int32_t> momentumFactor;
    TuningPair<int32_t> tacticPair;
    TuningPair<int32_t> linePair;
    TuningPair<float> puckFactor;
    TuningPair<int32_t> rolePair;
    TuningPair<int32_t> aimPair;
    TuningPair<float> speedFactor;
};

// Fills the record from the six option words and the two side control words.
// A slider is a 4-bit field; on the 8-entry tables values 8-15 count as 7.
void TUNING_Build(TuningRecord* record, const uint32_t options[6], const uint32_t sideWords[2]);
// The same from the set-up record (its option words and side words).
void TUNING_BuildFromSetup(TuningRecord* record);
TuningRecord& TUNING_Get();

// 0: side has users and the other none; 1: the other way round; 2: both have
// users; 3: neither has.
int TUNING_Matchup(int side);
// The pair rule: user value for matchup 0, computer value for 1, their mean
// otherwise (integers halved toward zero).
int32_t TUNING_PairValue(const TuningPair<int32_t>& pair, int side);
float TUNING_PairValue(const TuningPair<float>& pair, int side);

int32_t TUNING_GetPuckPair(int side);
float TUNING_GetTeamPairA(int side);
int32_t TUNING_GetMovePair(int side);
int32_t TUNING_GetTeamPairB(int side);
int32_t TUNING_GetMomentumFactor(int side);
int32_t TUNING_GetTacticPair(int side);
int32_t TUNING_GetLinePair(int side);
int32_t TUNING_GetRolePair(int side);

float TUNING_GetBodyCheckFactor(int side);
float TUNING_GetCheckChance(int side);
float TUNING_GetPuckFactor(int side);
float TUNING_GetSpeedFactor(int side);
int32_t TUNING_GetAimFactor(int side);
int32_t TUNING_GetPassStyle(int side);

// Human users on each side (counted from the set-up's controller bytes by
// USER_RecountSideUsers, or set directly).
int USER_GetSideUserCount(int side);
void USER_SetSideUserCount(int side, int count);
void USER_RecountSideUsers();
